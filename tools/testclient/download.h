// Archives fetched from the server over the connection, as a client does when its
// gamestate names archives it lacks: "download" for each name in turn, the blocks
// checked against the number expected (16 bits, as on the wire), each acknowledged
// with "nextdl", and "donedl" after the last one so that the server sends the gamestate
// again. While it downloads the client stays connected and sends no user commands.
// The files are kept in memory; a refusal ends the whole list with the server's text.
#pragma once

#include <string>
#include <vector>

#include "testclient.h"

namespace testclient {

struct DownloadedFile {
  std::string remoteName;
  int32_t announcedSize = 0;
  std::string data;
};

class Downloader {
 public:
  // Takes over the client's svc_download handling for as long as it lives.
  explicit Downloader(Client *client);
  ~Downloader();
  Downloader(const Downloader &) = delete;
  Downloader &operator=(const Downloader &) = delete;

  // Starts on the list (remote names such as "yxdv4/map.pk3"); the client must have its
  // channel open. An empty list only sends "donedl".
  void Begin(const std::vector<std::string> &remoteNames);

  // Every file arrived and "donedl" is queued.
  bool complete() const { return complete_; }
  // The server refused: its text, as the client's error would show it.
  bool refused() const { return !refusal_.empty(); }
  const std::string &refusal() const { return refusal_; }
  // A file did not start with an archive signature; it was stopped with "stopdl".
  const std::string &failure() const { return failure_; }
  const std::vector<DownloadedFile> &files() const { return files_; }
  // Blocks thrown away because another number was expected (lost ones before them).
  int outOfOrderBlocks() const { return outOfOrder_; }
  int blocksReceived() const { return blocks_; }
  // Download messages that arrived while nothing was requested.
  int unrequested() const { return unrequested_; }

 private:
  static bool Handle(Client *client, msg_t *msg, void *context);
  bool Parse(msg_t *msg);
  void Next();

  Client *client_;
  std::vector<std::string> pending_;
  bool active_ = false;
  int32_t block_ = 0;  // the next block expected, counted in full
  bool complete_ = false;
  std::string refusal_;
  std::string failure_;
  std::vector<DownloadedFile> files_;
  int outOfOrder_ = 0;
  int blocks_ = 0;
  int unrequested_ = 0;
};

}  // namespace testclient
