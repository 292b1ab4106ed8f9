// A server the client tests script by hand: one UDP socket on 127.0.0.1 that hears
// what the client sends (connectionless texts, the compressed connect request, channel
// messages) and answers with whatever the test writes, malformed messages included.
// Once opened, its channel frames server messages as a server's channel does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/net/net.h"
#include "tests/support/svpeer.h"

namespace dvtest {

// The socket is a test peer's; what it sends goes to the client's port.
class ScriptedServer : public Peer {
 public:
  ScriptedServer();
  // "127.0.0.1:port", as typed after "connect".
  std::string AddressText() const;

  // Every datagram the client sent since the last call, after up to waitMs for the first.
  std::vector<std::string> Receive(int waitMs = 50) const { return ReceiveRaw(waitMs); }
  // The same as texts: connectionless ones after their four 0xff bytes, a compressed
  // connect request expanded, a sequenced one as "(sequenced)".
  std::vector<std::string> ReceiveTexts(int waitMs = 50) const;
  // Sends to the client's socket from this server's address.
  bool SendRaw(const std::string &bytes) const;
  bool SendOOB(const std::string &text) const;

  // The server side of a channel to the client, with the client's qport.
  void Open(int qport, int challenge, bool compat);
  // Frames the message (its bytes as written) as the next sequenced packet and sends it.
  bool SendMessage(const msg_t *msg);
  // Passes the one packet the engine sent to this server's address on to the client, as
  // if this server had sent it (a channel of the engine's server addresses it here).
  bool Forward();
  // Reads a sequenced datagram from the client through the channel: true when the
  // channel accepts it, and then *msg (over data of MAX_MSGLEN + MSG_SPARE_BYTES)
  // stands after the channel's header.
  bool Process(const std::string &datagram, byte *data, msg_t *msg);

 private:
  std::unique_ptr<netchan_t> chan_;
};

// The client's socket port ("net_port" as bound).
int ClientPort();
// Delivers every packet waiting on the engine's sockets and loopback to the client.
void PumpClient();
// The expanded text of a compressed connectionless packet ("connect \"...\"").
std::string ExpandConnect(const std::string &datagram);

}  // namespace dvtest
