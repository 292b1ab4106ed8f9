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
#include "tests/support/svpeer.h"

namespace svdownload {

// What Sys_Milliseconds answers while the tests hold the clock.
using dvtest::clockNow;
using dvtest::FreeSlots;
using dvtest::PumpServer;
using dvtest::ServerHome;
using dvtest::ServerPort;
// The archive the level references, as it lies in the home directory.
std::string MapArchivePath();
// "sv_referencedPakNames" as the level start set it.
std::string LevelReferencedPaks();

// One server step as the main frame runs it, download blocks included.
inline void ServerStep(int msec = 50) { dvtest::ServerStep(msec); }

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
class DownloadClient : public dvtest::JoinedPeer {
 public:
  explicit DownloadClient(const std::string &ip, int qport = 1234);
  bool ok() const { return joined(); }

  // The download messages waiting now, read through the client's channel. A block 0
  // carries the size while expectBlock is 0, as the client expects it.
  std::vector<DownloadMsg> Receive(int expectBlock = 0, int waitMs = 50);
  // Reads one sequenced packet already accepted by the channel.
  static DownloadMsg Decode(msg_t *msg, bool expectSize);
};

// Runs a client command on the slot as the server's command table would.
void RunCommand(serverClient_t *cl, const std::string &text);


}  // namespace svdownload
