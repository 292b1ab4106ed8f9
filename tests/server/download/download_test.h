// Shared by the download tests: one dedicated engine in this process on the sample
// level, whose map comes from an archive "yxdv4/sample.pk3" in the home directory (so
// the level references it and may offer it), its socket on 127.0.0.1, a clock the tests
// set by hand, and download clients of our own: UDP sockets on 127.x.y.z that connect
// through the server's door and read what arrives with the engine's channel code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"

namespace svdownload {

// What Sys_Milliseconds answers while the tests hold the clock.
extern int clockNow;
int ServerPort();
const dvtest::TempDir &Home();
// The archive the level references, as it lies in the home directory.
std::string MapArchivePath();
// "sv_referencedPakNames" as the level start set it.
std::string LevelReferencedPaks();

// Hands every packet waiting on the server socket to the server.
void PumpServer();

// One server step as the main frame runs it: the clock moves on through the waits the
// server asks for, packets are delivered, due fragments, queued messages and download
// blocks go out, and the frame runs.
void ServerStep(int msec = 50);

// One download message as the client reads it.
struct DownloadMsg {
  int reliableAck = 0;
  int block = -1;       // the 16 bits on the wire, unsigned
  bool hasSize = false;  // the 32-bit size followed the block number
  int size = 0;
  std::string refusal;  // the server's text when size is -1
  std::string data;
  bool ended = false;  // the message closed with the end opcode
};

// A client socket that has connected (getchallenge, connect) and holds a slot.
class DownloadClient {
 public:
  explicit DownloadClient(const std::string &ip, int qport = 1234);
  ~DownloadClient();
  DownloadClient(const DownloadClient &) = delete;
  DownloadClient &operator=(const DownloadClient &) = delete;

  bool ok() const { return slot_ != nullptr; }
  serverClient_t *slot() const { return slot_; }
  netchan_t &chan() { return chan_; }
  int challenge() const { return challenge_; }

  // Every datagram waiting now, after up to waitMs for the first.
  std::vector<std::string> ReceiveRaw(int waitMs = 50) const;
  bool SendRaw(const std::string &bytes) const;
  // The download messages waiting now, read through the client's channel. A block 0
  // carries the size while expectBlock is 0, as the client expects it.
  std::vector<DownloadMsg> Receive(int expectBlock = 0, int waitMs = 50);
  // Reads one sequenced packet already accepted by the channel.
  static DownloadMsg Decode(msg_t *msg, bool expectSize);

 private:
  int fd_ = -1;
  serverClient_t *slot_ = nullptr;
  netchan_t chan_{};
  int challenge_ = 0;
};

// Runs a client command on the slot as the server's command table would.
void RunCommand(serverClient_t *cl, const std::string &text);

// Frees every slot, as a fresh server would have them.
void ClearSlots();

}  // namespace svdownload
