/*
 * Plays the server's side of a connection over loopback to the client in the same process. Plain
 * datagrams go straight to the client's port. Framed messages take a detour: the engine's channel
 * sends them to this server's own socket, and Forward resends them so that they arrive from the
 * server's address. Call Open before SendMessage or Process, since both use the channel it sets
 * up.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/core/common.h"
#include "tests/support/dvtest.h"

namespace dvtest {

namespace {

const std::string kOOB(4, '\xff');

void RunNetSleep(void *) { NET_Sleep(0); }

}  // namespace

int ClientPort() { return Cvar_VariableIntegerValue("net_port"); }

void PumpClient() {
  // the packets are on the socket at once, but give the kernel a moment to hand them on
  usleep(1000);
  RunUnderRecoveryPoint(RunNetSleep, nullptr);
}

std::string ExpandConnect(const std::string &datagram) {
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  if (datagram.size() < 4 || datagram.size() > MAX_MSGLEN) return "";
  msg_t msg;
  MSG_InitOOB(&msg, data, MAX_MSGLEN);
  memcpy(data, datagram.data(), datagram.size());
  msg.cursize = (int)datagram.size();
  // The first 12 bytes, the four-byte marker and "connect ", travel uncompressed, so only longer
  // datagrams have anything to expand.
  if (msg.cursize > 12) Huff_Decompress(&msg, 12);
  return std::string(reinterpret_cast<char *>(data) + 4, strnlen((char *)data + 4, msg.cursize - 4));
}

ScriptedServer::ScriptedServer() : chan_(std::make_unique<netchan_t>()) {}

std::string ScriptedServer::AddressText() const {
  return "127.0.0.1:" + std::to_string(ntohs(adr().port));
}

std::vector<std::string> ScriptedServer::ReceiveTexts(int waitMs) const {
  std::vector<std::string> out;
  for (const std::string &d : Receive(waitMs)) {
    if (d.size() < 4 || d.compare(0, 4, kOOB) != 0) {
      // The placeholder keeps sequenced packets countable and in their place among the texts.
      out.push_back("(sequenced)");
    } else if (d.size() > 12 && d.compare(4, 8, "connect ") == 0) {
      out.push_back(ExpandConnect(d));
    } else {
      // The copy ends at the first zero byte, so anything after one is left out.
      out.push_back(std::string(d.c_str() + 4));
    }
  }
  return out;
}

bool ScriptedServer::SendRaw(const std::string &bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(ClientPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                sizeof(to)) == static_cast<ssize_t>(bytes.size());
}

bool ScriptedServer::SendOOB(const std::string &text) const { return SendRaw(kOOB + text); }

void ScriptedServer::Open(int qport, int challenge, bool compat) {
  // the channel addresses this server's own socket: the engine frames each message and
  // sends it here, and the server passes the packet on from its own address
  Netchan_Setup(NETSRC_SERVER, chan_.get(), &adr(), qport, challenge, compat);
}

bool ScriptedServer::SendMessage(const msg_t *msg) {
  // Forward expects exactly one waiting packet, so older ones must be drained before transmitting.
  Receive(0);  // whatever the client sent before is not the framed packet
  Netchan_Transmit(chan_.get(), msg->cursize, msg->data);
  return Forward();
}

bool ScriptedServer::Forward() {
  const std::vector<std::string> framed = Receive(200);
  if (framed.size() != 1) {
    ADD_FAILURE() << "the framed message did not come back (" << framed.size() << ")";
    return false;
  }
  return SendRaw(framed[0]);
}

bool ScriptedServer::Process(const std::string &datagram, byte *data, msg_t *msg) {
  // Oversized datagrams would overrun data, which must hold MAX_MSGLEN bytes, and out-of-band ones
  // carry no channel header to process.
  if (datagram.size() > MAX_MSGLEN || (datagram.size() >= 4 && datagram.compare(0, 4, kOOB) == 0)) {
    return false;
  }
  MSG_Init(msg, data, MAX_MSGLEN);
  memcpy(data, datagram.data(), datagram.size());
  msg->cursize = static_cast<int>(datagram.size());
  return Netchan_Process(chan_.get(), msg);
}

}  // namespace dvtest
