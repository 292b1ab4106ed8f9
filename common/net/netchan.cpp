// The net channel (sequencing, the check word, fragmentation and reassembly), the
// sending side of every packet with the loopback rings of a local game, the delay
// queue for testing, and connectionless packets.
#include <cstring>

#include "common/core/sys.h"
#include "common/net/net.h"

// Weak until the client exists in every program: without it, loopback packets for the
// client are dropped.
extern void CL_PacketEvent(const netadr_t *from, msg_t *msg) __attribute__((weak));

#define MAX_DELAY_MSEC 999
#define OOB_BUFFER 2048

typedef struct {
  byte data[MAX_PACKETLEN];
  int32_t datalen;
} loopmsg_t;

// The counters get and send run freely and are masked only when a slot is picked, so send - get is
// the number of waiting packets even after the unsigned values wrap. The masking needs
// MAX_LOOPBACK to be a power of two.
typedef struct {
  loopmsg_t msgs[MAX_LOOPBACK];
  uint32_t get;
  uint32_t send;
} loopback_t;

// A node of a first-in, first-out list. The node and its data are two separate allocations, and
// whoever unlinks a node frees both.
typedef struct packetQueue_s {
  struct packetQueue_s *next;
  int length;
  byte *data;
  netadr_t to;
  int release;
} packetQueue_t;

// Starts zeroed: the rings and the queue are empty, and the cvar pointers are null until
// Netchan_Init has run.
static struct {
  cvar_t *showpackets;
  cvar_t *showdrop;
  cvar_t *qport;
  loopback_t loopbacks[2];  // indexed by the side that receives
  packetQueue_t *queueHead;
  packetQueue_t *queueTail;
  // Shared by both loops of Com_DeliverLoopback, so a message's bytes last only until the next
  // packet is fetched.
  byte deliverBuffer[MAX_MSGLEN + MSG_SPARE_BYTES];
} nc;

static const char *const netsrcString[2] = {"client", "server"};

// The null test lets packets be sent and processed before Netchan_Init has registered the cvars.
static bool Netchan_Show(const cvar_t *cv) { return cv && cv->integer; }
static bool Netchan_ShowDrop(void) {
  return Netchan_Show(nc.showdrop) || Netchan_Show(nc.showpackets);
}

// Written byte by byte, so neither the host's byte order nor the alignment of p matters. Only the
// low 16 bits of v survive.
static inline void Netchan_PutLE16(byte *p, int v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
}
static inline void Netchan_PutLE32(byte *p, uint32_t v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}
static inline uint32_t Netchan_GetLE32(const byte *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
// The cast through int16_t keeps the sign: bytes FF FF give -1, not 65535. Netchan_Process relies
// on this to refuse negative fragment lengths.
static inline int Netchan_GetLE16Signed(const byte *p) {
  return (int16_t)(uint16_t)((uint32_t)p[0] | (uint32_t)p[1] << 8);
}

// Derived from the connection's challenge so that a third party that does not know it
// cannot inject packets; 32-bit wrapping arithmetic.
static uint32_t Netchan_CheckWord(int challenge, int sequence) {
  // Unsigned, because an overflowing signed multiplication would be undefined. Challenge 5 with
  // sequence 3 gives 5 ^ 15 = 10.
  const uint32_t c = (uint32_t)challenge;
  return c ^ (c * (uint32_t)sequence);
}

void Netchan_Init(int port) {
  // The packet header carries the port in 16 bits, so 65537 becomes 1 here.
  port &= 0xFFFF;
  nc.showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
  nc.showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
  nc.qport = Cvar_Get("net_qport", Com_TempFormat("%i", port), CVAR_INIT);
}

// Clearing the whole channel also discards unsent fragments and any half-received message.
// Outgoing numbers start at 1 because the receiver starts at 0 and refuses every sequence that is
// not above its last one.
void Netchan_Setup(netsrc_t sock, netchan_t *chan, const netadr_t *adr, int qport, int challenge,
                   bool compat) {
  memset(chan, 0, sizeof(*chan));
  chan->sock = sock;
  chan->remoteAddress = *adr;
  chan->qport = qport;
  chan->incomingSequence = 0;
  chan->outgoingSequence = 1;
  chan->challenge = challenge;
  chan->compat = compat;
  chan->isLANAddress = NET_IsLANAddress(adr);
}

// The header every packet of the channel starts with; returns its length.
static int Netchan_WriteHeader(const netchan_t *chan, byte *out, uint32_t sequenceField) {
  int n = 0;
  Netchan_PutLE32(out, sequenceField);
  n += 4;
  // Only the client sends its qport, and Netchan_Process skips these two bytes only on the
  // server's side. Both must change together. A client's header is 10 bytes with the check word, a
  // server's is 8.
  if (chan->sock == NETSRC_CLIENT) {
    Netchan_PutLE16(out + n, chan->qport);
    n += 2;
  }
  if (!chan->compat) {
    // Computed from the plain sequence, without the fragment bit, so the header must be written
    // before outgoingSequence moves on.
    Netchan_PutLE32(out + n, Netchan_CheckWord(chan->challenge, chan->outgoingSequence));
    n += 4;
  }
  return n;
}

// Sends one piece per call. Netchan_Transmit sends the first; the rest need further calls while
// unsentFragments is set. All pieces carry the same sequence number, which advances only after the
// last one.
void Netchan_TransmitNextFragment(netchan_t *chan) {
  byte packet[MAX_PACKETLEN];
  int n = Netchan_WriteHeader(chan, packet, (uint32_t)chan->outgoingSequence | 0x80000000u);
  // Reaches 0 when the message is an exact multiple of FRAGMENT_SIZE: a message of two full pieces
  // goes out as full, full, empty.
  int fragmentLength = chan->unsentLength - chan->unsentFragmentStart;
  if (fragmentLength > FRAGMENT_SIZE) {
    fragmentLength = FRAGMENT_SIZE;
  }
  if (fragmentLength < 0) {
    fragmentLength = 0;
  }
  // The receiver reads both fields as signed 16-bit values, so offsets must not exceed 32767.
  Netchan_PutLE16(packet + n, chan->unsentFragmentStart);
  Netchan_PutLE16(packet + n + 2, fragmentLength);
  n += 4;
  memcpy(packet + n, chan->unsentBuffer + chan->unsentFragmentStart, (size_t)fragmentLength);
  n += fragmentLength;

  NET_SendPacket(chan->sock, n, packet, &chan->remoteAddress);
  chan->lastSentTime = Sys_Milliseconds();
  chan->lastSentSize = n;
  if (Netchan_Show(nc.showpackets)) {
    Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", netsrcString[chan->sock], n,
               chan->outgoingSequence, chan->unsentFragmentStart, fragmentLength);
  }
  chan->unsentFragmentStart += fragmentLength;
  // A full-sized fragment always needs a follower, even an empty one, so that the
  // receiver knows where the message ends.
  if (chan->unsentFragmentStart == chan->unsentLength && fragmentLength != FRAGMENT_SIZE) {
    chan->outgoingSequence++;
    chan->unsentFragments = qfalse;
  }
}

// A short message goes out at once. A longer one is copied into the channel, so data need not
// outlive the call. Finish a pending fragmented message first: unsentFragmentStart is reset here
// in either case.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data) {
  // The copies below rely on Com_Error not returning.
  if (length > MAX_MSGLEN || length < 0) {
    Com_Error(ERR_DROP, "Netchan_Transmit: length = %i", length);
  }
  chan->unsentFragmentStart = 0;
  // A message of exactly FRAGMENT_SIZE takes this path too, and needs a second, empty fragment to
  // end it.
  if (length >= FRAGMENT_SIZE) {
    chan->unsentFragments = qtrue;
    chan->unsentLength = length;
    memcpy(chan->unsentBuffer, data, (size_t)length);
    Netchan_TransmitNextFragment(chan);
    return;
  }
  byte packet[MAX_PACKETLEN];
  int n = Netchan_WriteHeader(chan, packet, (uint32_t)chan->outgoingSequence & 0x7FFFFFFFu);
  chan->outgoingSequence++;
  if (length > 0) {
    memcpy(packet + n, data, (size_t)length);
  }
  n += length;
  NET_SendPacket(chan->sock, n, packet, &chan->remoteAddress);
  chan->lastSentTime = Sys_Milliseconds();
  chan->lastSentSize = n;
  if (Netchan_Show(nc.showpackets)) {
    Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcString[chan->sock], n,
               chan->outgoingSequence - 1, chan->incomingSequence);
  }
}

// Returns true only when msg holds a whole message, and only then does incomingSequence advance.
// False covers malformed and old packets as well as a fragment stored while more are to come.
bool Netchan_Process(netchan_t *chan, msg_t *msg) {
  // Every field is read from inside the packet only: a short packet is no message.
  const int size = msg->cursize;
  const byte *d = msg->data;
  if (size < 0 || size > msg->maxsize) {
    return false;
  }
  int pos = 0;
  if (size < 4) {
    return false;
  }
  uint32_t sequence = Netchan_GetLE32(d);
  pos = 4;
  if (chan->sock == NETSRC_SERVER) {
    // The qport is only stepped over; it is not compared here.
    if (size < pos + 2) return false;
    pos += 2;
  }
  const bool fragmented = (sequence & 0x80000000u) != 0;
  // The fragment bit must go before the check word is compared, since the sender computed it
  // without that bit.
  sequence &= 0x7FFFFFFFu;
  if (!chan->compat) {
    if (size < pos + 4) return false;
    if (Netchan_GetLE32(d + pos) != Netchan_CheckWord(chan->challenge, (int)sequence)) {
      return false;
    }
    pos += 4;
  }
  int fragmentStart = 0;
  int fragmentLength = 0;
  if (fragmented) {
    if (size < pos + 4) return false;
    fragmentStart = Netchan_GetLE16Signed(d + pos);
    fragmentLength = Netchan_GetLE16Signed(d + pos + 2);
    pos += 4;
  }
  msg->oob = qtrue;
  msg->readcount = pos;
  msg->bit = pos * 8;

  const int seq = (int)sequence;
  if (Netchan_Show(nc.showpackets)) {
    if (fragmented) {
      Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", netsrcString[chan->sock], size, seq,
                 fragmentStart, fragmentLength);
    } else {
      Com_Printf("%s recv %4i : s=%i\n", netsrcString[chan->sock], size, seq);
    }
  }
  // Catches duplicates as well as late packets. Further fragments of a message still pass, because
  // incomingSequence stays put until the last one is in.
  if (seq <= chan->incomingSequence) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(&chan->remoteAddress), seq,
                 chan->incomingSequence);
    }
    return false;
  }
  // With 10 received last, sequence 13 gives 2 dropped packets.
  chan->dropped = seq - (chan->incomingSequence + 1);
  if (chan->dropped > 0 && Netchan_ShowDrop()) {
    Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(&chan->remoteAddress),
               chan->dropped, seq);
  }
  if (!fragmented) {
    chan->incomingSequence = seq;
    return true;
  }

  // A fragment with another sequence number abandons whatever was gathered so far.
  if (seq != chan->fragmentSequence) {
    chan->fragmentSequence = seq;
    chan->fragmentLength = 0;
  }
  // Fragments are accepted strictly in order. A repeated one is refused without harm to the
  // gathered part, but after a lost one the later pieces no longer match, and the message is lost
  // as a whole.
  if (fragmentStart != chan->fragmentLength) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(&chan->remoteAddress));
    }
    return false;
  }
  // A negative length would become a huge size_t in memcpy. Zero is valid: it is the empty closing
  // fragment.
  if (fragmentLength < 0 || pos + fragmentLength > size ||
      chan->fragmentLength + fragmentLength > (int)sizeof(chan->fragmentBuffer)) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s:illegal fragment length\n", NET_AdrToString(&chan->remoteAddress));
    }
    return false;
  }
  memcpy(chan->fragmentBuffer + chan->fragmentLength, d + pos, (size_t)fragmentLength);
  chan->fragmentLength += fragmentLength;
  // A full piece means more will follow; only a shorter one completes the message.
  if (fragmentLength == FRAGMENT_SIZE) {
    return false;
  }
  // The sequence in front may use the spare room every message buffer keeps behind its
  // size, so a message of the buffer's full size is taken whole.
  static_assert(MSG_SPARE_BYTES >= 4, "room for the sequence in front of the message");
  if (chan->fragmentLength > msg->maxsize) {
    Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(&chan->remoteAddress),
               chan->fragmentLength);
    return false;
  }
  Netchan_PutLE32(msg->data, sequence);
  memcpy(msg->data + 4, chan->fragmentBuffer, (size_t)chan->fragmentLength);
  // Counts the sequence too, so cursize can exceed maxsize by up to four bytes.
  msg->cursize = chan->fragmentLength + 4;
  chan->fragmentLength = 0;
  msg->readcount = 4;
  msg->bit = 32;
  chan->incomingSequence = seq;
  return true;
}

// ---------------------------------------------------------------- loopback
static void NET_SendLoopPacket(netsrc_t sock, int length, const void *data) {
  if (length < 0 || length > MAX_PACKETLEN) {
    // Nothing in the system builds such a packet; refuse it rather than cut it.
    Com_DPrintf("NET_SendLoopPacket: dropped a packet of %i bytes\n", length);
    return;
  }
  // Flipping the lowest bit selects the receiving side's ring, which needs the two netsrc_t values
  // to be 0 and 1.
  loopback_t *loop = &nc.loopbacks[sock ^ 1];
  // A full ring is not refused: the oldest packet is overwritten, and NET_GetLoopPacket makes up
  // for it.
  loopmsg_t *m = &loop->msgs[loop->send & (MAX_LOOPBACK - 1)];
  loop->send++;
  if (length > 0) {
    memcpy(m->data, data, (size_t)length);
  }
  m->datalen = length;
}

bool NET_GetLoopPacket(netsrc_t sock, netadr_t *from, msg_t *msg) {
  loopback_t *loop = &nc.loopbacks[sock];
  // Skips packets already overwritten. In a ring of 16 with send at 20 and get at 0, reading
  // resumes at 4.
  if (loop->send - loop->get > MAX_LOOPBACK) {
    loop->get = loop->send - MAX_LOOPBACK;
  }
  while (loop->get != loop->send) {
    const loopmsg_t *m = &loop->msgs[loop->get & (MAX_LOOPBACK - 1)];
    loop->get++;
    if (m->datalen > msg->maxsize) {
      continue;  // does not fit the caller's buffer
    }
    memcpy(msg->data, m->data, (size_t)m->datalen);
    msg->cursize = m->datalen;
    msg->readcount = 0;
    msg->bit = 0;
    memset(from, 0, sizeof(*from));
    from->type = ADR_LOOPBACK;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- delay queue
void NET_QueuePacket(int length, const void *data, const netadr_t *to, int delay) {
  if (length < 0) {
    return;
  }
  if (delay > MAX_DELAY_MSEC) {
    delay = MAX_DELAY_MSEC;
  }
  // A timescale of 0 (or below) would make the release time infinite or negative:
  // hold the packet for its delay in real time instead.
  const cvar_t *ts = Cvar_FindVar("timescale");
  float timescale = ts ? ts->value : 1.0f;
  // Written as a negated comparison so that a NaN is caught as well.
  if (!(timescale > 0.0f)) {
    timescale = 1.0f;
  }
  // A delay of 200 waits 100 ms of real time at timescale 2 and 400 ms at 0.5. The cap was applied
  // before this division, so the real wait can exceed it.
  float wait = (float)delay / timescale;
  // Keeps the conversion to int below in range for tiny timescales.
  if (wait > 1e9f) {
    wait = 1e9f;
  }
  packetQueue_t *node = (packetQueue_t *)Z_Malloc((int)sizeof(packetQueue_t));
  node->data = (byte *)Z_Malloc(length > 0 ? length : 1);
  if (length > 0) {
    memcpy(node->data, data, (size_t)length);
  }
  node->length = length;
  node->to = *to;
  node->release = Sys_Milliseconds() + (int)wait;
  node->next = nullptr;
  if (nc.queueTail) {
    nc.queueTail->next = node;
  } else {
    nc.queueHead = node;
  }
  nc.queueTail = node;
}

// Stops at the first packet that is not yet due, so sending order is kept even if a later packet
// had a shorter delay. It calls Sys_SendPacket directly, as NET_SendPacket could queue the packet
// again.
void NET_FlushPacketQueue(void) {
  const int now = Sys_Milliseconds();
  while (nc.queueHead && nc.queueHead->release < now) {
    packetQueue_t *node = nc.queueHead;
    nc.queueHead = node->next;
    if (!nc.queueHead) {
      nc.queueTail = nullptr;
    }
    Sys_SendPacket(node->length, node->data, &node->to);
    Z_Free(node->data);
    Z_Free(node);
  }
}

// Queued packets are freed without being sent. Zeroing the rings makes get equal send, which is
// the empty state.
void NET_ResetQueues(void) {
  while (nc.queueHead) {
    packetQueue_t *node = nc.queueHead;
    nc.queueHead = node->next;
    Z_Free(node->data);
    Z_Free(node);
  }
  nc.queueTail = nullptr;
  memset(nc.loopbacks, 0, sizeof(nc.loopbacks));
}

// ---------------------------------------------------------------- sending
void NET_SendPacket(netsrc_t sock, int length, const void *data, const netadr_t *to) {
  // Four 0xFF bytes in front mark a connectionless packet. The length test comes first so that the
  // read stays inside data.
  if (Netchan_Show(nc.showpackets) && length >= 4 && Netchan_GetLE32((const byte *)data) == 0xFFFFFFFFu) {
    Com_Printf("send packet %4i\n", length);
  }
  // Handled before the delay cvars are looked up, so loopback packets are never delayed.
  if (to->type == ADR_LOOPBACK) {
    NET_SendLoopPacket(sock, length, data);
    return;
  }
  if (to->type == ADR_BOT || to->type == ADR_BAD) {
    return;
  }
  const cvar_t *delay = nullptr;
  if (sock == NETSRC_CLIENT) {
    if (!Cvar_VariableIntegerValue("dedicated")) {
      delay = Cvar_FindVar("cl_packetdelay");
    }
  } else {
    delay = Cvar_FindVar("sv_packetdelay");
  }
  if (delay && delay->integer > 0) {
    NET_QueuePacket(length, data, to, delay->integer);
  } else {
    Sys_SendPacket(length, data, to);
  }
}

void NET_OutOfBandPrint(netsrc_t sock, const netadr_t *adr, const char *format, ...) {
  char string[MAX_PACKETLEN];
  string[0] = (char)0xFF;
  string[1] = (char)0xFF;
  string[2] = (char)0xFF;
  string[3] = (char)0xFF;
  va_list args;
  va_start(args, format);
  int len = Y_vsnprintf(string + 4, MAX_PACKETLEN - 4, format, args);
  va_end(args);
  if (len >= MAX_PACKETLEN - 4) {
    // cut to what fits and sent with its terminator
    NET_SendPacket(sock, MAX_PACKETLEN, string, adr);
    return;
  }
  // The terminator is not counted here: the text "hi" goes out as 6 bytes.
  NET_SendPacket(sock, len + 4, string, adr);
}

void NET_OutOfBandData(netsrc_t sock, const netadr_t *adr, const byte *data, int len) {
  byte string[OOB_BUFFER + MSG_SPARE_BYTES];
  if (len < 0 || len > OOB_BUFFER - 4) {
    Com_Printf("NET_OutOfBandData: %i bytes do not fit a packet\n", len);
    return;
  }
  string[0] = 0xFF;
  string[1] = 0xFF;
  string[2] = 0xFF;
  string[3] = 0xFF;
  if (len > 0) {
    memcpy(string + 4, data, (size_t)len);
  }
  msg_t mbuf;
  MSG_InitOOB(&mbuf, string, OOB_BUFFER);
  mbuf.cursize = len + 4;
  // Packets of up to 12 bytes, the marker and 8 bytes of data, go out uncompressed. The send below
  // uses mbuf.cursize because compression changes the length.
  if (mbuf.cursize > 12 && !Huff_Compress(&mbuf, 12)) {
    Com_Printf("NET_OutOfBandData: %i bytes do not fit a packet\n", len);
    return;
  }
  NET_SendPacket(sock, mbuf.cursize, mbuf.data, adr);
}

// ---------------------------------------------------------------- delivery
void Com_DeliverLoopback(void) {
  netadr_t from;
  msg_t msg;
  // Bounded by the ring: a handler that answers into its own side's ring cannot keep
  // this loop going.
  for (int i = 0; i < MAX_LOOPBACK; i++) {
    // Set up anew each time, since a handler may have changed the message's state and
    // NET_GetLoopPacket sets only part of it.
    MSG_Init(&msg, nc.deliverBuffer, MAX_MSGLEN);
    if (!NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) break;
    // The address of a weak function is null when no client is linked in. The packet has left the
    // ring by then either way.
    if (CL_PacketEvent) CL_PacketEvent(&from, &msg);
  }
  // The server's ring comes second, so what the client sends while handling its packets is
  // delivered in this same call. The server's answers wait for the next one.
  for (int i = 0; i < MAX_LOOPBACK; i++) {
    MSG_Init(&msg, nc.deliverBuffer, MAX_MSGLEN);
    if (!NET_GetLoopPacket(NETSRC_SERVER, &from, &msg)) break;
    // With no server running, packets are still taken out and discarded, so stale ones do not pile
    // up for a later server.
    if (Cvar_VariableIntegerValue("sv_running")) {
      Com_RunAndTimeServerPacket(&from, &msg);
    }
  }
}
