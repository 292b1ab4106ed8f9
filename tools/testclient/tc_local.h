// What the test client's files share: the plain records of one client (no standard
// containers, so that nothing needs unwinding) and the parser's entry.
#pragma once

#include "testclient.h"

namespace testclient {

// One sent message, for the user-command repeats.
struct OutPacket {
  int32_t realtime;
  int32_t serverTime;
  int32_t cmdNumber;
};

struct ClientData {
  State state;
  int32_t protocol;
  int32_t compat;  // legacy channel: scrambled bodies, no check word
  int32_t challenge;
  int32_t qport;
  int32_t serverPort;
  int32_t connectTime;  // Sys_Milliseconds of the last handshake request
  netchan_t netchan;

  // server-to-client side
  int32_t serverMessageSequence;
  int32_t serverCommandSequence;
  char serverCommands[TC_MAX_RELIABLE][MAX_STRING_CHARS];
  int32_t serverId;
  int32_t clientNum;
  int32_t checksumFeed;
  gameState_t gameState;
  entityState_t baselines[MAX_GENTITIES];
  byte baselineUsed[MAX_GENTITIES];
  Snapshot snap;    // the newest valid snapshot
  Snapshot parsed;  // the snapshot read last, valid or not
  Snapshot snapshots[TC_PACKET_BACKUP];
  entityState_t parseEntities[TC_MAX_PARSE_ENTITIES];
  int32_t parseEntitiesNum;
  int32_t newSnapshot;        // set by the parser when a snapshot was read
  int32_t lastMessageBytes;   // size of the message being parsed
  char disconnectReason[MAX_STRING_CHARS];
  int32_t gotDisconnect;

  // client-to-server side
  int32_t reliableSequence;
  int32_t reliableAcknowledge;
  char reliableCommands[TC_MAX_RELIABLE][MAX_STRING_CHARS];
  usercmd_t cmds[TC_CMD_BACKUP];
  int32_t cmdNumber;
  OutPacket outPackets[TC_PACKET_BACKUP];
  int32_t forward, right, up, buttons;
  int32_t noDelta;
  int32_t packetDup;

  // loss simulation
  int32_t dropInEvery, dropOutEvery;
  int64_t sequencedIn, sequencedOut;

  DownloadHandler downloadHandler;
  void *downloadContext;

  Counters counters;
  char error[256];
};

// Parses one sequenced server message whose payload starts at the read position.
// Malformed input stops the parse with d->error set; nothing in here reaches an
// engine error.
void TC_ParseServerMessage(Client *client, ClientData *d, msg_t *msg);

// The legacy protocol's scrambling of a message body: bytes from
// start to the end of msg, key seeded with the low byte of seed, key text cycled.
// Returns how many bytes changed.
int TC_Scramble(byte *data, int start, int end, int seed, const char *keyText);

}  // namespace testclient
