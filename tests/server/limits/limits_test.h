// Shared by the rate-limit and query tests: one dedicated engine in this process on
// the sample level, its IPv4 socket on 127.0.0.1, a clock the tests set by hand, and
// peers of their own: UDP sockets bound to any 127.x.y.z source address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"

namespace svlimits {

// What Sys_Milliseconds answers while the tests hold the clock.
extern int clockNow;
// The engine's server port on 127.0.0.1.
int ServerPort();

// An IPv4 or IPv6 address from its text (numeric only).
netadr_t Adr(const char *text);

// A peer socket bound to one loopback source address with a port of its own.
class Peer {
 public:
  explicit Peer(const std::string &ip);
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  bool ok() const { return fd_ >= 0; }
  // The peer's address as the server sees it.
  const netadr_t &adr() const { return adr_; }
  // Sends a connectionless packet (the four 0xff bytes, then text) to the server.
  bool SendOOB(const std::string &text) const;
  // Sends the bytes as they are.
  bool SendRaw(const std::string &bytes) const;
  // Every datagram waiting now, after up to waitMs for the first one.
  std::vector<std::string> Receive(int waitMs = 50) const;

 private:
  int fd_ = -1;
  netadr_t adr_{};
};

// Hands every packet waiting on the server socket to the server.
void PumpServer();

// A "connect" request with the user info, compressed as a client sends it.
std::string ConnectPacket(const std::string &userinfo);

// The connectionless payload of a reply: its text after the four 0xff bytes.
std::string Payload(const std::string &datagram);

}  // namespace svlimits
