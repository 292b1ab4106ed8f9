// The test client's socket, handshake and channel: connectionless requests and
// replies, the channel header it writes itself (the engine's Netchan_Transmit would
// send through the engine's own socket), the legacy scrambling, the loss simulation,
// and the client message with its acknowledgements, reliable commands and keyed user
// commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/sys.h"
#include "tc_local.h"

namespace testclient {

namespace {

const char kGameName[] = "Yorvel3Brask";
const char kClientName[] = "DvkVelt-YXr";
const int kResendMsec = 1000;

// Written byte by byte so the wire layout depends on neither the host's byte order nor the
// alignment of p: 0x80000001 goes out as 01 00 00 80.
void PutLE32(byte *p, uint32_t v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}

void PutLE16(byte *p, int v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
}

uint32_t GetLE32(const byte *p) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Unsigned arithmetic lets the product wrap harmlessly. Challenge 5 with sequence 3 gives 5 ^ 15 =
// 10.
uint32_t CheckWord(int32_t challenge, uint32_t sequence) {
  const uint32_t c = (uint32_t)challenge;
  return c ^ (c * sequence);
}

// Settings survive a new connection; everything else starts from zero.
void ResetConnection(ClientData *d) {
  const int32_t dropIn = d->dropInEvery, dropOut = d->dropOutEvery;
  const int32_t dup = d->packetDup, noDelta = d->noDelta;
  const DownloadHandler handler = d->downloadHandler;
  void *context = d->downloadContext;
  const int32_t forward = d->forward, right = d->right, up = d->up, buttons = d->buttons;
  // Clears the counters, rings and error text as well. A setting added to ClientData must be both
  // saved above and restored below, or Connect loses it. The record has to stay plain data for
  // this and for the calloc in the constructor.
  memset(d, 0, sizeof(*d));
  d->dropInEvery = dropIn;
  d->dropOutEvery = dropOut;
  d->packetDup = dup;
  d->noDelta = noDelta;
  d->downloadHandler = handler;
  d->downloadContext = context;
  d->forward = forward;
  d->right = right;
  d->up = up;
  d->buttons = buttons;
}

}  // namespace

// Failure is not thrown: a failed allocation leaves d_ null and a failed socket or bind leaves fd_
// at -1, and Ok reports both.
Client::Client(const char *bindAddress) {
  d_ = static_cast<ClientData *>(calloc(1, sizeof(ClientData)));
  if (d_) {
    d_->packetDup = 1;
  }
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) {
    return;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (inet_pton(AF_INET, bindAddress, &a.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  // Room for a burst of fragments while the test runs the server's frame.
  int size = 1 << 20;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  socklen_t len = sizeof(a);
  // The bind used port 0, so the port the system chose is known only after asking for it. It stays
  // in network byte order in self_.
  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
  self_.type = ADR_IP;
  memcpy(self_.ip, &a.sin_addr, 4);
  self_.port = a.sin_port;
}

Client::~Client() {
  if (fd_ >= 0) {
    close(fd_);
  }
  free(d_);
}

bool Client::Ok() const { return fd_ >= 0 && d_; }
const netadr_t &Client::Address() const { return self_; }

void Client::Connect(int port, const std::string &userinfo, int protocol, int qport) {
  if (!Ok()) {
    return;
  }
  ResetConnection(d_);
  serverCommandLog_.clear();
  snapshotLog_.clear();
  lastPrint_.clear();
  disconnectReason_.clear();
  userinfo_ = userinfo;
  memset(&server_, 0, sizeof(server_));
  server_.type = ADR_IP;
  server_.ip[0] = 127;
  server_.ip[3] = 1;
  // Kept in network byte order, because Poll compares it directly with the sender's port and
  // SendDatagram copies it unchanged.
  server_.port = htons((uint16_t)port);
  d_->serverPort = port;
  d_->protocol = protocol;
  d_->compat = protocol == 68;
  // A negative qport asks for one derived from the local port: the product wraps at 32 bits and
  // its upper half is kept, so neighbouring ports land far apart. Port 1 gives 40503 and port 2
  // gives 15470.
  d_->qport = qport >= 0 ? (qport & 0xffff) : ((ntohs(self_.port) * 2654435761u) >> 16) & 0xffff;
  byte r[4];
  Com_RandomBytes(r, sizeof(r));
  // The sign bit is cleared so the number is never negative. This is the client's own challenge,
  // which the server's replaces once challengeResponse is accepted.
  d_->challenge = (int32_t)(GetLE32(r) & 0x7fffffff);
  // Set before SendHandshake, which picks the request to send from the state.
  d_->state = TC_CONNECTING;
  SendHandshake();
}

void Client::SendDatagram(const byte *data, int length) {
  // Connectionless packets, marked by four 0xff bytes, are neither dropped nor counted, so the
  // handshake is spared the simulated loss. With dropOutEvery 3, sequenced packets 3, 6 and 9
  // vanish. Each fragment counts as a packet of its own.
  if (GetLE32(data) != 0xffffffffu && d_->dropOutEvery > 0 &&
      ++d_->sequencedOut % d_->dropOutEvery == 0) {
    d_->counters.droppedOut++;
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  memcpy(&to.sin_addr, server_.ip, 4);
  to.sin_port = server_.port;
  if (sendto(fd_, data, (size_t)length, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) ==
      (ssize_t)length) {
    d_->counters.packetsSent++;
    d_->counters.bytesSent += length;
  }
}

void Client::SendHandshake() {
  // Restarts the resend timer that Frame checks, whichever request goes out.
  d_->connectTime = Sys_Milliseconds();
  if (d_->state == TC_CONNECTING) {
    char text[128];
    // The last \xff ends at the "g" only because that is no hex digit; a command starting with a
    // to f would be read as part of the escape.
    const int n = snprintf(text, sizeof(text), "\xff\xff\xff\xffgetchallenge %d %s", d_->challenge,
                           kGameName);
    SendDatagram(reinterpret_cast<const byte *>(text), n);
    return;
  }
  if (d_->state != TC_CHALLENGING) {
    return;
  }
  char info[MAX_INFO_STRING];
  // Works on a copy, so a resend starts again from the caller's own keys.
  snprintf(info, sizeof(info), "%s", userinfo_.c_str());
  Info_SetValueForKey(info, sizeof(info), "protocol", d_->compat ? "68" : "71");
  char number[16];
  snprintf(number, sizeof(number), "%i", d_->qport);
  Info_SetValueForKey(info, sizeof(info), "qport", number);
  // By now d_->challenge holds the server's number, taken from its challengeResponse.
  snprintf(number, sizeof(number), "%i", d_->challenge);
  Info_SetValueForKey(info, sizeof(info), "challenge", number);
  if (!d_->compat) {
    Info_SetValueForKey(info, sizeof(info), "client", kClientName);
  }
  byte data[2048 + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_InitOOB(&msg, data, 2048);
  MSG_WriteLong(&msg, -1);
  char text[MAX_STRING_CHARS + 16];
  const int n = snprintf(text, sizeof(text), "connect \"%s\"", info);
  // The terminating zero is sent too, unlike in the getchallenge request.
  MSG_WriteData(&msg, text, n + 1);
  // The first 12 bytes stay uncompressed: the 4 marker bytes and the 8 characters of "connect ",
  // which leaves the command word readable.
  if (!Huff_Compress(&msg, 12)) {
    snprintf(d_->error, sizeof(d_->error), "connect request does not compress");
    return;
  }
  SendDatagram(data, msg.cursize);
}

void Client::HandleConnectionless(msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  MSG_ReadLong(msg);
  const std::string line = MSG_ReadStringLine(msg);
  const size_t space = line.find(' ');
  // Without a space, find returns npos and substr yields the whole line, so a bare "disconnect"
  // still matches.
  const std::string command = line.substr(0, space);
  if (command == "challengeResponse") {
    // Resent requests can bring several answers; those after the first are ignored here, so they
    // cannot replace the challenge in use.
    if (d_->state != TC_CONNECTING) {
      return;
    }
    int serverChallenge = 0, clientChallenge = 0, protocol = 0;
    const int got = sscanf(line.c_str(), "challengeResponse %d %d %d", &serverChallenge,
                           &clientChallenge, &protocol);
    // The legacy form needs only the server's number. Otherwise the reply must also echo the
    // client's own challenge, or it is ignored and Frame asks again later.
    if (got < 1 || (!d_->compat && (got < 2 || clientChallenge != d_->challenge))) {
      return;
    }
    d_->challenge = serverChallenge;
    d_->state = TC_CHALLENGING;
    SendHandshake();
  } else if (command == "connectResponse") {
    // A repeated connectResponse must not reach Netchan_Setup, which would set up the open channel
    // afresh.
    if (d_->state != TC_CHALLENGING) {
      return;
    }
    int challenge = 0;
    if (!d_->compat &&
        (sscanf(line.c_str(), "connectResponse %d", &challenge) != 1 || challenge != d_->challenge)) {
      return;
    }
    Netchan_Setup(NETSRC_CLIENT, &d_->netchan, &server_, d_->qport, d_->challenge, d_->compat != 0);
    d_->state = TC_CONNECTED;
  } else if (command == "print") {
    lastPrint_ = MSG_ReadString(msg);
  } else if (command == "disconnect") {
    disconnectReason_ = "disconnect";
    d_->state = TC_DISCONNECTED;
  }
}

void Client::HandleSequenced(msg_t *msg) {
  if (d_->state < TC_CONNECTED) {
    return;
  }
  // Dropped before the channel sees the packet, so Netchan_Process meets the same sequence gap
  // that real loss would cause.
  if (d_->dropInEvery > 0 && ++d_->sequencedIn % d_->dropInEvery == 0) {
    d_->counters.droppedIn++;
    return;
  }
  if (!Netchan_Process(&d_->netchan, msg)) {
    return;
  }
  if (d_->compat) {
    // The key comes from the message's sequence and the client command the server
    // acknowledges in it, read before anything is descrambled.
    msg_t peek = *msg;
    peek.oob = qfalse;
    const int ack = MSG_ReadLong(&peek);
    d_->counters.unscrambledBytes +=
        TC_Scramble(msg->data, msg->readcount + 4, msg->cursize,
                    (int)(GetLE32(msg->data) ^ (uint32_t)d_->challenge),
                    d_->reliableCommands[ack & TC_RELIABLE_MASK]);
  }
  d_->serverMessageSequence = (int32_t)GetLE32(msg->data);
  d_->lastMessageBytes = msg->cursize;
  d_->counters.messagesParsed++;
  const int commandsBefore = d_->serverCommandSequence;
  d_->newSnapshot = 0;
  TC_ParseServerMessage(this, d_, msg);
  int64_t first = (int64_t)commandsBefore + 1;
  // The ring keeps 128 commands, so after a larger jump the oldest are already overwritten. Going
  // from 10 to 200, first moves from 11 to 73 and the log gains 73 to 200. The 64-bit arithmetic
  // keeps the sums from overflowing.
  if (d_->serverCommandSequence - first >= TC_MAX_RELIABLE) {
    first = (int64_t)d_->serverCommandSequence - TC_MAX_RELIABLE + 1;
  }
  for (int64_t s = first; s <= d_->serverCommandSequence; s++) {
    serverCommandLog_.push_back(d_->serverCommands[s & TC_RELIABLE_MASK]);
  }
  // Cleared just before parsing, so it tells whether this very message held a snapshot. Invalid
  // ones are logged too.
  if (d_->newSnapshot) {
    const Snapshot &p = d_->parsed;
    snapshotLog_.push_back({p.serverTime, p.messageNum, p.deltaNum, p.snapFlags, p.numEntities,
                            msg->cursize, Sys_Milliseconds(), p.valid != 0});
  }
  // Handled last, so commands and a snapshot in the final message still reach the logs.
  if (d_->gotDisconnect) {
    d_->gotDisconnect = 0;
    disconnectReason_ = d_->disconnectReason;
    d_->state = TC_DISCONNECTED;
  }
}

int Client::Poll(int waitMs) {
  if (!Ok()) {
    return 0;
  }
  pollfd p{fd_, POLLIN, 0};
  // A negative timeout would make poll wait forever, so it counts as no wait.
  if (poll(&p, 1, waitMs < 0 ? 0 : waitMs) <= 0) {
    return 0;
  }
  // Shared by all clients, and msg points into it during parsing: Poll must not run on two
  // threads, nor be called from a download handler. It is larger than a datagram to leave room for
  // a whole reassembled message.
  static byte buffer[MAX_MSGLEN + 4 + MSG_SPARE_BYTES];
  int count = 0;
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t n = recvfrom(fd_, buffer, MAX_PACKETLEN + 64, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (n < 0) {
      break;
    }
    count++;
    d_->counters.packetsReceived++;
    d_->counters.bytesReceived += n;
    // Strangers' packets and those too short for a sequence number are skipped, though already
    // counted as received.
    if (from.sin_port != server_.port || memcmp(&from.sin_addr, server_.ip, 4) != 0 || n < 4) {
      continue;
    }
    msg_t msg;
    MSG_Init(&msg, buffer, MAX_MSGLEN + 4);
    msg.cursize = (int)n;
    if (GetLE32(buffer) == 0xffffffffu) {
      HandleConnectionless(&msg);
    } else {
      HandleSequenced(&msg);
    }
  }
  return count;
}

void Client::TransmitMessage(msg_t *msg) {
  MSG_WriteByte(msg, clc_EOF);
  // Returns before the sequence advances, so the next message reuses this number.
  if (msg->overflowed) {
    snprintf(d_->error, sizeof(d_->error), "CL_Netchan_Transmit: message overflowed");
    return;
  }
  netchan_t *chan = &d_->netchan;
  // Must follow the clc_EOF write, so that byte is scrambled too. The three leading longs, 12
  // bytes, stay plain because the receiver needs them to build the same key.
  if (d_->compat && msg->cursize > 12) {
    msg_t peek = *msg;
    peek.readcount = 0;
    peek.bit = 0;
    peek.oob = qfalse;
    const int serverId = MSG_ReadLong(&peek);
    const int messageAck = MSG_ReadLong(&peek);
    const int reliableAck = MSG_ReadLong(&peek);
    TC_Scramble(msg->data, 12, msg->cursize, serverId ^ messageAck ^ d_->challenge,
                d_->serverCommands[reliableAck & TC_RELIABLE_MASK]);
  }
  byte packet[MAX_PACKETLEN + 16];
  const uint32_t sequence = (uint32_t)chan->outgoingSequence;
  const int length = msg->cursize;
  // Writes the channel header and returns its length: 6 bytes for the legacy form, 10 with the
  // check word. The check word uses the sequence without the fragment bit.
  auto header = [&](uint32_t first) {
    int n = 0;
    PutLE32(packet, first);
    n = 4;
    PutLE16(packet + n, chan->qport);
    n += 2;
    if (!d_->compat) {
      PutLE32(packet + n, CheckWord(chan->challenge, sequence));
      n += 4;
    }
    return n;
  };
  if (length >= FRAGMENT_SIZE) {
    int start = 0;
    for (;;) {
      const int fragment = length - start < FRAGMENT_SIZE ? length - start : FRAGMENT_SIZE;
      // All fragments of a message share one sequence number; the top bit marks them as fragments.
      int n = header(sequence | 0x80000000u);
      PutLE16(packet + n, start);
      PutLE16(packet + n + 2, fragment);
      n += 4;
      memcpy(packet + n, msg->data + start, (size_t)fragment);
      SendDatagram(packet, n + fragment);
      start += fragment;
      // A fragment shorter than FRAGMENT_SIZE marks the end. A message of exactly twice that size
      // therefore goes out as two full fragments and an empty third.
      if (start == length && fragment != FRAGMENT_SIZE) {
        break;
      }
    }
  } else {
    const int n = header(sequence);
    memcpy(packet + n, msg->data, (size_t)length);
    SendDatagram(packet, n + length);
  }
  chan->lastSentTime = Sys_Milliseconds();
  chan->lastSentSize = length;
  // Advances once per message, even if the loss simulation dropped it, so the server sees a gap.
  chan->outgoingSequence++;
}

void Client::SendPacket() {
  if (!Ok() || d_->state < TC_CONNECTED) {
    return;
  }
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  // TransmitMessage reads these three longs back in this order to build the legacy key.
  MSG_WriteLong(&msg, d_->serverId);
  MSG_WriteLong(&msg, d_->serverMessageSequence);
  MSG_WriteLong(&msg, d_->serverCommandSequence);
  // Every unacknowledged command is repeated in each message until the server confirms it, which
  // is how they survive loss.
  for (int i = d_->reliableAcknowledge + 1; i <= d_->reliableSequence; i++) {
    MSG_WriteByte(&msg, clc_clientCommand);
    MSG_WriteLong(&msg, i);
    MSG_WriteString(&msg, d_->reliableCommands[i & TC_RELIABLE_MASK]);
  }
  const int outgoing = d_->netchan.outgoingSequence;
  int lastServerTime = 0;
  if (d_->state >= TC_PRIMED) {
    // Goes back packetDup packets beyond the previous one and sends all commands made since. With
    // packetDup 1 and outgoing 10, it looks at packet 8; if that ended at command 18 and the
    // newest is 20, commands 19 and 20 go out.
    const OutPacket &old = d_->outPackets[(outgoing - 1 - d_->packetDup) & TC_PACKET_MASK];
    int count = d_->cmdNumber - old.cmdNumber;
    if (count > MAX_PACKET_USERCMDS) {
      count = MAX_PACKET_USERCMDS;
    }
    if (count >= 1) {
      // A delta is requested only if the message being acknowledged held a usable snapshot, since
      // the server would build on that one.
      const bool delta = !d_->noDelta && d_->snap.valid &&
                         d_->snap.messageNum == d_->serverMessageSequence;
      MSG_WriteByte(&msg, delta ? clc_move : clc_moveNoDelta);
      MSG_WriteByte(&msg, count);
      // Built from the acknowledged message and server command, whose numbers lead this message,
      // so the server can derive the same key.
      const int key =
          d_->checksumFeed ^ d_->serverMessageSequence ^
          MSG_HashKey(d_->serverCommands[d_->serverCommandSequence & TC_RELIABLE_MASK], 32);
      usercmd_t from;
      memset(&from, 0, sizeof(from));
      // Oldest first: the first command is coded against zeros and each later one against its
      // predecessor.
      for (int i = 0; i < count; i++) {
        const usercmd_t *cmd = &d_->cmds[(d_->cmdNumber - count + 1 + i) & TC_CMD_MASK];
        MSG_WriteDeltaUsercmdKey(&msg, key, &from, cmd);
        from = *cmd;
      }
      lastServerTime = from.serverTime;
    }
  }
  OutPacket &out = d_->outPackets[outgoing & TC_PACKET_MASK];
  out.realtime = Sys_Milliseconds();
  out.serverTime = lastServerTime;
  out.cmdNumber = d_->cmdNumber;
  TransmitMessage(&msg);
}

void Client::Frame() {
  if (!Ok()) {
    return;
  }
  if (d_->state == TC_CONNECTING || d_->state == TC_CHALLENGING) {
    if (Sys_Milliseconds() - d_->connectTime >= kResendMsec) {
      SendHandshake();
    }
    return;
  }
  if (d_->state < TC_CONNECTED) {
    return;
  }
  if (d_->state >= TC_PRIMED) {
    const usercmd_t &last = d_->cmds[d_->cmdNumber & TC_CMD_MASK];
    // Command times rise by at least 1 even when no new snapshot arrives. After a command at 500,
    // a snapshot at 550 gives 550, and the next frame gives 551. The sum is 64-bit so the cap
    // below can catch an overflow.
    int64_t serverTime = (int64_t)last.serverTime + 1;
    if (d_->snap.serverTime > serverTime) {
      serverTime = d_->snap.serverTime;
    }
    if (serverTime > 0x7fffffff) {
      serverTime = 0x7fffffff;
    }
    d_->cmdNumber++;
    usercmd_t *cmd = &d_->cmds[d_->cmdNumber & TC_CMD_MASK];
    memset(cmd, 0, sizeof(*cmd));
    cmd->serverTime = (int32_t)serverTime;
    // Narrowed to 8 bits, so SetMove values belong in -128..127.
    cmd->forwardmove = (int8_t)d_->forward;
    cmd->rightmove = (int8_t)d_->right;
    cmd->upmove = (int8_t)d_->up;
    cmd->buttons = d_->buttons;
  }
  SendPacket();
}

void Client::AddReliableCommand(const std::string &text) {
  // Refuses a 129th unacknowledged command, which would overwrite the ring slot of one still being
  // resent.
  if ((int64_t)d_->reliableSequence - d_->reliableAcknowledge >= TC_MAX_RELIABLE) {
    snprintf(d_->error, sizeof(d_->error), "Client command overflow");
    return;
  }
  d_->reliableSequence++;
  snprintf(d_->reliableCommands[d_->reliableSequence & TC_RELIABLE_MASK], MAX_STRING_CHARS, "%s",
           text.c_str());
}

void Client::Disconnect() {
  if (d_->state < TC_CONNECTED) {
    d_->state = TC_DISCONNECTED;
    return;
  }
  // Queued once, so the three packets repeat one command number. The state changes only
  // afterwards, because SendPacket sends nothing below TC_CONNECTED.
  AddReliableCommand("disconnect");
  for (int i = 0; i < 3; i++) {
    SendPacket();
  }
  d_->state = TC_DISCONNECTED;
}

void Client::SetMove(int forward, int right, int up, int buttons) {
  d_->forward = forward;
  d_->right = right;
  d_->up = up;
  d_->buttons = buttons;
}

void Client::SetLoss(int dropIncomingEvery, int dropOutgoingEvery) {
  d_->dropInEvery = dropIncomingEvery > 0 ? dropIncomingEvery : 0;
  d_->dropOutEvery = dropOutgoingEvery > 0 ? dropOutgoingEvery : 0;
  // Restarts both counts, so with N = 3 the third sequenced packet after this call is the first
  // one dropped.
  d_->sequencedIn = d_->sequencedOut = 0;
}

void Client::SetNoDelta(bool noDelta) { d_->noDelta = noDelta; }

void Client::SetPacketDup(int dup) { d_->packetDup = dup < 0 ? 0 : dup > 5 ? 5 : dup; }

void Client::SetDownloadHandler(DownloadHandler handler, void *context) {
  d_->downloadHandler = handler;
  d_->downloadContext = context;
}

State Client::state() const { return d_->state; }
const Counters &Client::counters() const { return d_->counters; }
const char *Client::error() const { return d_->error; }
int Client::clientNum() const { return d_->clientNum; }
int Client::serverId() const { return d_->serverId; }
int Client::checksumFeed() const { return d_->checksumFeed; }
int Client::challenge() const { return d_->challenge; }
const std::string &Client::lastPrint() const { return lastPrint_; }
const std::string &Client::disconnectReason() const { return disconnectReason_; }
const Snapshot &Client::snap() const { return d_->snap; }

const Snapshot *Client::SnapshotFor(int messageNum) const {
  const Snapshot &s = d_->snapshots[messageNum & TC_PACKET_MASK];
  // Slots are reused every 32 messages: 5 and 37 share one, so the stored number must match as
  // well.
  return s.valid && s.messageNum == messageNum ? &s : nullptr;
}

const entityState_t &Client::SnapshotEntity(const Snapshot &s, int k) const {
  // The index wraps at 8192: start 8190 with k = 3 reads slot 1. Later snapshots overwrite these
  // slots, so the reference should not be kept across Poll.
  return d_->parseEntities[(s.parseEntitiesNum + k) & TC_PARSE_MASK];
}

const entityState_t *Client::FindEntity(const Snapshot &s, int number) const {
  for (int k = 0; k < s.numEntities; k++) {
    const entityState_t &e = SnapshotEntity(s, k);
    if (e.number == number) {
      return &e;
    }
  }
  return nullptr;
}

const entityState_t &Client::Baseline(int number) const {
  return d_->baselines[number & (MAX_GENTITIES - 1)];
}

const char *Client::Configstring(int index) const {
  if (index < 0 || index >= MAX_CONFIGSTRINGS) {
    return "";
  }
  const int offset = d_->gameState.stringOffsets[index];
  // Offset 0 stands for a string that was not set.
  if (offset <= 0 || offset >= MAX_GAMESTATE_CHARS) {
    return "";
  }
  return d_->gameState.stringData + offset;
}

const std::vector<std::string> &Client::serverCommands() const { return serverCommandLog_; }
const std::vector<SnapshotRecord> &Client::snapshotLog() const { return snapshotLog_; }
void Client::ClearSnapshotLog() { snapshotLog_.clear(); }
const netchan_t &Client::netchan() const { return d_->netchan; }
int Client::serverMessageSequence() const { return d_->serverMessageSequence; }
int Client::serverCommandSequence() const { return d_->serverCommandSequence; }

}  // namespace testclient
