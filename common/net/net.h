// The network subsystem's public face. The message half: the message buffer in byte
// and bit mode with its static Huffman code, the adaptive Huffman coder of connect
// requests, and the delta coders of user commands, entity states and player states.
#pragma once

#include "api/base.h"
#include "api/entity_state.h"
#include "common/core/common.h"

// ---------------------------------------------------------------- message buffer
#define MAX_MSGLEN 16384
// Every message buffer is allocated with this much room behind the size it declares:
// a bit-mode write that starts inside the buffer stores all its bits (up to 44 for a
// 32-bit value) before the overflow is noticed.
#define MSG_SPARE_BYTES 16

typedef struct {
  qboolean overflowed;  // a write went past maxbits; every later write does nothing
  qboolean oob;         // 1 = byte mode, 0 = bit mode
  byte *data;           // owned by the caller
  int32_t maxsize;      // usable bytes
  int32_t maxbits;      // 8 * maxsize
  int32_t cursize;      // bytes written, or received
  int32_t readcount;    // bytes consumed
  int32_t bit;          // absolute bit position in data
} msg_t;

void MSG_Init(msg_t *msg, byte *data, int length);
void MSG_InitOOB(msg_t *msg, byte *data, int length);
void MSG_Clear(msg_t *msg);
void MSG_Bitstream(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
void MSG_Copy(msg_t *dst, byte *data, int length, const msg_t *src);

// bits: 1..32 unsigned, -1..-31 signed (the sign only matters when reading).
void MSG_WriteBits(msg_t *msg, int value, int bits);
// Appends count bits another bit-stream message holds from bits[0] on (lowest first), as
// the writes that made them would have.
void MSG_WriteCodedBits(msg_t *msg, const byte *bits, int count);
void MSG_WriteByte(msg_t *msg, int c);
void MSG_WriteShort(msg_t *msg, int c);
void MSG_WriteLong(msg_t *msg, int c);
void MSG_WriteData(msg_t *msg, const void *data, int length);
void MSG_WriteString(msg_t *msg, const char *s);
void MSG_WriteBigString(msg_t *msg, const char *s);

int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadByte(msg_t *msg);   // -1 past the end
int MSG_ReadShort(msg_t *msg);  // -1 past the end (also a legal value)
int MSG_ReadLong(msg_t *msg);   // -1 past the end (also a legal value)
void MSG_ReadData(msg_t *msg, void *data, int length);
// The string readers return static buffers overwritten by the next call.
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadBigString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);

// "changeVectors": prints the static code's use counters that are not zero.
void MSG_ChangeVectors_f(void);

// ---------------------------------------------------------------- message opcodes
// What each byte that starts a piece of a sequenced message means, server to client
// and client to server.
enum svc_ops_e {
  svc_bad = 0,
  svc_nop = 1,
  svc_gamestate = 2,
  svc_configstring = 3,
  svc_baseline = 4,
  svc_serverCommand = 5,
  svc_download = 6,
  svc_snapshot = 7,
  svc_EOF = 8,
  svc_voipSpeex = 9,
  svc_voipOpus = 10
};

enum clc_ops_e {
  clc_bad = 0,
  clc_nop = 1,
  clc_move = 2,
  clc_moveNoDelta = 3,
  clc_clientCommand = 4,
  clc_EOF = 5
};

#define MAX_PACKET_USERCMDS 32

// ---------------------------------------------------------------- adaptive Huffman
// Compresses bytes offset..cursize-1 in place. Returns false, leaving the message
// as it was, when the compressed region would not fit in maxsize; the caller then
// sends the bytes uncompressed or refuses.
bool Huff_Compress(msg_t *msg, int offset);
// Expands the compressed region from offset in place; never fails (a corrupt region
// becomes bytes the caller's parser rejects).
void Huff_Decompress(msg_t *msg, int offset);

// ---------------------------------------------------------------- delta coding
int MSG_HashKey(const char *string, int maxlen);

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

// from and to may be null (to null: the entity was removed).
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to,
                          bool force);
// The caller has read the 10-bit entity number already.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);

// A null from stands for a player state of all zeros.
void MSG_WriteDeltaPlayerState(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerState(msg_t *msg, const playerState_t *from, playerState_t *to);

// ================================================================ addresses, sockets, channel
// The socket half: network addresses, the UDP sockets with the optional SOCKS 5 relay,
// and the net channel with the loopback queues and the packet-delay queue.

typedef enum {
  ADR_BAD = 0,
  ADR_BOT = 1,        // a bot: nothing is ever sent
  ADR_LOOPBACK = 2,   // the other side inside this process
  ADR_BROADCAST = 3,  // IPv4 255.255.255.255
  ADR_IP = 4,
  ADR_IP6 = 5,
  ADR_MULTICAST6 = 6,  // the configured IPv6 multicast group
  ADR_UNSPEC = 7       // only as a request to the resolver: either family
} netadrtype_t;

typedef struct {
  netadrtype_t type;
  union {
    byte ip[4];
    byte ip6[16];
  };
  uint16_t port;  // network byte order
  uint32_t scope_id;
} netadr_t;

typedef enum { NETSRC_CLIENT = 0, NETSRC_SERVER = 1 } netsrc_t;

#define PORT_SERVER 27960
#define NUM_SERVER_PORTS 10  // ports tried from "net_port" / "net_port6" on
#define MAX_PACKETLEN 1400
#define FRAGMENT_SIZE (MAX_PACKETLEN - 100)
#define MAX_LOOPBACK 16

// "net_enabled" bits
#define NET_ENABLEV4 0x01
#define NET_ENABLEV6 0x02
#define NET_PRIOV6 0x04
#define NET_DISABLEMCAST 0x08

// Addresses
int NET_StringToAdr(const char *s, netadr_t *a, netadrtype_t family);  // 0, 1 port given, 2 default port
bool Sys_StringToAdr(const char *s, netadr_t *a, netadrtype_t family);
const char *NET_AdrToString(const netadr_t *a);
const char *NET_AdrToStringWithPort(const netadr_t *a);
bool NET_CompareBaseAdrMask(const netadr_t *a, const netadr_t *b, int netmask);
bool NET_CompareBaseAdr(const netadr_t *a, const netadr_t *b);
bool NET_CompareAdr(const netadr_t *a, const netadr_t *b);
bool NET_IsLocalAddress(const netadr_t *a);
bool NET_IsLANAddress(const netadr_t *a);
void NET_ShowIP(void);

// Sockets and traffic
void NET_Init(void);
void NET_Config(bool enableNetworking);
void NET_Restart_f(void);
// Waits up to the time for a packet and delivers every waiting one: 0 when packets
// were delivered, 1 otherwise.
int NET_Sleep(int microseconds);
void Sys_SendPacket(int length, const void *data, const netadr_t *to);
void NET_JoinMulticast6(void);
void NET_LeaveMulticast6(void);
const char *NET_ErrorString(void);

// Where arriving packets go (the server's timed entry and the client's handler).
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg);
void CL_PacketEvent(const netadr_t *from, msg_t *msg);

// ---------------------------------------------------------------- net channel
typedef struct {
  netsrc_t sock;
  int32_t dropped;  // packets lost before the last accepted one
  netadr_t remoteAddress;
  int32_t qport;
  int32_t incomingSequence;
  int32_t outgoingSequence;
  int32_t fragmentSequence;
  int32_t fragmentLength;
  byte fragmentBuffer[MAX_MSGLEN];
  qboolean unsentFragments;
  int32_t unsentFragmentStart;
  int32_t unsentLength;
  byte unsentBuffer[MAX_MSGLEN];
  int32_t challenge;
  int32_t lastSentTime;
  int32_t lastSentSize;
  qboolean compat;  // the peer speaks protocol 68: no check word
  qboolean isLANAddress;
} netchan_t;

void Netchan_Init(int port);
void Netchan_Setup(netsrc_t sock, netchan_t *chan, const netadr_t *adr, int qport, int challenge,
                   bool compat);
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);
void Netchan_TransmitNextFragment(netchan_t *chan);
bool Netchan_Process(netchan_t *chan, msg_t *msg);

void NET_SendPacket(netsrc_t sock, int length, const void *data, const netadr_t *to);
bool NET_GetLoopPacket(netsrc_t sock, netadr_t *from, msg_t *msg);
void NET_QueuePacket(int length, const void *data, const netadr_t *to, int delay);
void NET_FlushPacketQueue(void);
void NET_OutOfBandPrint(netsrc_t sock, const netadr_t *adr, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void NET_OutOfBandData(netsrc_t sock, const netadr_t *adr, const byte *data, int len);

// ---- Test seams: tests and fuzz targets use these; the programs never do. ----
// Datagrams (and proxy connections) sent to any address outside 127.0.0.0/8 and ::1.
int NET_NonLoopbackSends(void);
// Receives every packet NET_Sleep hands on, in place of the server and the client
// (null restores them).
typedef void (*netPacketHook_t)(netsrc_t to, const netadr_t *from, msg_t *msg);
void NET_SetPacketHook(netPacketHook_t hook);
// Receives every datagram to the IPv4 broadcast or the IPv6 multicast group in place of
// the network, so that a test's scan never leaves the machine (null restores sending).
typedef void (*netSendHook_t)(const netadr_t *to, const void *data, int length);
void NET_SetSendHook(netSendHook_t hook);
// Frees the delay queue and empties both loopback rings.
void NET_ResetQueues(void);
// Resolves only numeric addresses, so that a test never asks a name server.
void NET_SetNumericResolver(bool numericOnly);
