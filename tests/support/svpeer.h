// Shared by the server test programs: one dedicated engine started in this process
// (temporary home, a clock in the tests' hands, sockets on loopback only), test
// clients of our own on 127.x.y.z that speak the connectionless texts and the
// compressed connect, and the steps that move the server on. Nothing here runs by
// itself: a test program registers a ServerEnvironment of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"

namespace dvtest {

// The hand-set clock: what Sys_Milliseconds answers unless a start names its own.
extern int clockNow;

// How a test program's engine starts. The common part of the command line is always
// there (base path = the build tree, home = ServerHome(), no pure check, dedicated);
// the rest is the program's own.
struct ServerOptions {
  int (*clock)() = nullptr;           // null: answers clockNow
  void (*sleep)(int usec) = nullptr;  // the frame's wait; null: returns at once
  int clockStart = 1000;              // clockNow before the start
  bool network = true;                // a socket on 127.0.0.1 at a free port
  int hunkMegs = 64;
  int zoneMegs = 32;
  std::string settings;  // more "+set name value" pairs, after the common ones
  int vmGame = -1;       // "vm_game" before the level starts; -1 leaves it
  std::string map;       // the level started at once; "" for none
  bool quiet = true;     // the start's printing is kept (StartText) instead of shown
};

// Starts the engine before the first test and checks afterwards that nothing was sent
// off this machine. Register one with ::testing::AddGlobalTestEnvironment.
class ServerEnvironment : public ::testing::Environment {
 public:
  explicit ServerEnvironment(ServerOptions options) : options_(std::move(options)) {}
  void SetUp() override;
  void TearDown() override;

 protected:
  // Before the start: files the start needs go into ServerHome() here.
  virtual void Prepare() {}
  // After the start (and the level, when one was named).
  virtual void Started() {}
  // What the start printed while it was quiet.
  const std::string &StartText() const { return startText_; }

 private:
  ServerOptions options_;
  std::string startText_;
};

// The engine's home directory ("fs_homepath"), made on first use.
const TempDir &ServerHome();
// The server's UDP port on 127.0.0.1 (0 while the network is off).
int ServerPort();
// The server's address as a client sends to it.
netadr_t ServerAdr();

// Runs one console line; everything it printed.
std::string Console(const std::string &line);
// Hands every packet waiting on the server socket to the server.
void PumpServer(int rounds = 1000);
// One server step as the main frame runs it: clockNow moves on through the waits the
// server asks for, packets are delivered, due fragments and queued messages go out,
// and the frame runs.
void ServerStep(int msec);
// Frees every slot as a fresh server has them; disconnects the connected ones first
// when asked, so the game module hears of it.
void FreeSlots(bool disconnect = false);
// The first slot of the address in at least the given state, or null.
serverClient_t *SlotOf(const netadr_t &adr, serverClientState_t atLeast = CS_CONNECTED);

// The user info of a connect request.
std::string ConnectUserinfo(int challenge, int qport, const std::string &name = "tester",
                            int protocol = 71, int rate = 25000);
// A "connect" request with the user info, compressed as a client sends it; "" when it
// does not fit.
std::string ConnectPacket(const std::string &userinfo);
// The connectionless payload of a datagram: its text after the four 0xff bytes.
std::string Payload(const std::string &datagram);
bool IsConnectionless(const std::string &datagram);

// A test client: one UDP socket bound to a loopback source address (a port of its own)
// that sends to the server.
class Peer {
 public:
  // Fails the test when the address cannot be bound.
  explicit Peer(const std::string &ip = "127.0.0.1");
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  bool ok() const { return fd_ >= 0; }
  // The peer's address as the server sees it.
  const netadr_t &adr() const { return adr_; }

  // False when the datagram did not go out whole.
  bool SendRaw(const std::string &bytes) const;
  // A connectionless packet: the four 0xff bytes, then the text.
  bool SendOOB(const std::string &text) const;
  bool SendConnect(const std::string &userinfo) const;
  // Every datagram waiting now, after up to waitMs for the first.
  std::vector<std::string> ReceiveRaw(int waitMs = 50) const;
  // The same as connectionless texts; a sequenced datagram shows as "(sequenced)".
  std::vector<std::string> ReceiveTexts(int waitMs = 50) const;

  // Sends the text, lets the server read it; its first reply, or "(nothing)".
  std::string Exchange(const std::string &text) const;
  // Sends the connect request, lets the server read it; its first reply, or "(nothing)".
  std::string Connect(const std::string &userinfo) const;
  // The challenge the server gives this address now.
  int ChallengeNow() const;
  // Asks for a challenge on the wire ("getchallenge"); the number, or -1.
  int RequestChallenge() const;

 protected:
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  netadr_t adr_{};
};

// A peer that came in through the door and holds a slot, with the client's side of the
// channel to read what the server sends.
class JoinedPeer : public Peer {
 public:
  explicit JoinedPeer(const std::string &ip);
  // Connects with the challenge and the user info (which carries the same qport); fails
  // the test unless the one reply is "connectResponse <challenge>" and a slot holds
  // the peer.
  bool Join(int challenge, int qport, const std::string &userinfo);
  bool joined() const { return slot_ != nullptr; }
  serverClient_t *slot() const { return slot_; }
  netchan_t &chan() { return *chan_; }
  int challenge() const { return challenge_; }
  // Hands a sequenced datagram to the client's channel: true when it accepted it, and
  // then *msg (over data, MAX_MSGLEN + MSG_SPARE_BYTES long) stands after the header.
  bool Process(const std::string &datagram, byte *data, msg_t *msg);

 private:
  serverClient_t *slot_ = nullptr;
  int challenge_ = 0;
  std::unique_ptr<netchan_t> chan_;  // 32 KB of buffers: not on the stack
};

}  // namespace dvtest
