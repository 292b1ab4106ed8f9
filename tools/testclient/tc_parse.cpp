// The test client's reading of server messages: the reliable acknowledgement, server
// commands, the gamestate (configstrings and baselines) and snapshots decoded against
// an older snapshot into the snapshot and parse-entity rings. A message that does not
// parse is thrown away with the reason kept in the client's error text; the checks in
// front of the delta readers keep the engine's own error path (which would also stop
// the server running in this process) out of reach.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tc_local.h"

namespace testclient {

namespace {

const entityState_t kZeroEntity = {};

void Fail(ClientData *d, const char *text) {
  if (!d->error[0]) {
    snprintf(d->error, sizeof(d->error), "%s", text);
  }
}

bool PastEnd(const msg_t *msg) { return msg->readcount > msg->cursize; }

// Peeks at an entity delta's header: false when its field count would be refused.
bool EntityDeltaReadable(const msg_t *msg) {
  msg_t peek = *msg;
  if (MSG_ReadBits(&peek, 1) == 1) return true;  // removal
  if (MSG_ReadBits(&peek, 1) == 0) return true;  // unchanged
  const int lc = MSG_ReadBits(&peek, 8);
  return lc <= 51 && !PastEnd(&peek);
}

bool PlayerStateDeltaReadable(const msg_t *msg) {
  msg_t peek = *msg;
  const int lc = MSG_ReadBits(&peek, 8);
  return lc <= 48 && !PastEnd(&peek);
}

void ParseServerCommand(ClientData *d, msg_t *msg) {
  const int seq = MSG_ReadLong(msg);
  const char *text = MSG_ReadString(msg);
  if (seq <= d->serverCommandSequence) {
    return;  // a repeat
  }
  d->serverCommandSequence = seq;
  snprintf(d->serverCommands[seq & TC_RELIABLE_MASK], MAX_STRING_CHARS, "%s", text);
  if (!strncmp(text, "disconnect", 10) && (text[10] == 0 || text[10] == ' ')) {
    const char *reason = text + 10;
    while (*reason == ' ') reason++;
    size_t n = strlen(reason);
    if (n >= 2 && reason[0] == '"' && reason[n - 1] == '"') {
      snprintf(d->disconnectReason, sizeof(d->disconnectReason), "%.*s", (int)(n - 2), reason + 1);
    } else {
      snprintf(d->disconnectReason, sizeof(d->disconnectReason), "%s", reason);
    }
    d->gotDisconnect = 1;
  }
}

bool ParseGamestate(ClientData *d, msg_t *msg) {
  memset(&d->gameState, 0, sizeof(d->gameState));
  memset(d->baselines, 0, sizeof(d->baselines));
  memset(d->baselineUsed, 0, sizeof(d->baselineUsed));
  memset(d->snapshots, 0, sizeof(d->snapshots));
  memset(&d->snap, 0, sizeof(d->snap));
  d->parseEntitiesNum = 0;
  d->serverCommandSequence = MSG_ReadLong(msg);
  d->gameState.dataCount = 1;
  for (;;) {
    if (PastEnd(msg)) {
      Fail(d, "gamestate: read past end of server message");
      return false;
    }
    const int cmd = MSG_ReadByte(msg);
    if (cmd == svc_EOF) {
      break;
    }
    if (cmd == svc_configstring) {
      const int index = MSG_ReadShort(msg);
      if (index < 0 || index >= MAX_CONFIGSTRINGS) {
        Fail(d, "configstring > MAX_CONFIGSTRINGS");
        return false;
      }
      const char *s = MSG_ReadBigString(msg);
      const int len = (int)strlen(s);
      if (d->gameState.dataCount + len + 1 > MAX_GAMESTATE_CHARS) {
        Fail(d, "MAX_GAMESTATE_CHARS exceeded");
        return false;
      }
      d->gameState.stringOffsets[index] = d->gameState.dataCount;
      memcpy(d->gameState.stringData + d->gameState.dataCount, s, (size_t)len + 1);
      d->gameState.dataCount += len + 1;
    } else if (cmd == svc_baseline) {
      const int number = MSG_ReadBits(msg, MAX_GENTITYBITS);
      if (!EntityDeltaReadable(msg)) {
        Fail(d, "baseline: invalid entityState field count");
        return false;
      }
      MSG_ReadDeltaEntity(msg, &kZeroEntity, &d->baselines[number], number);
      d->baselineUsed[number] = 1;
    } else {
      Fail(d, "CL_ParseGamestate: bad command byte");
      return false;
    }
  }
  d->clientNum = MSG_ReadLong(msg);
  d->checksumFeed = MSG_ReadLong(msg);
  const int sys = d->gameState.stringOffsets[1];
  d->serverId = sys ? atoi(Info_ValueForKey(d->gameState.stringData + sys, "sv_serverid")) : 0;
  d->counters.gamestates++;
  d->state = TC_PRIMED;
  return true;
}

// Stores one entity of the new snapshot, read as a delta from `from` or copied.
bool AddEntity(ClientData *d, Snapshot *frame, msg_t *msg, const entityState_t *from, int number,
               bool unchanged) {
  entityState_t *to = &d->parseEntities[d->parseEntitiesNum & TC_PARSE_MASK];
  const entityState_t base = *from;  // the base may sit in the slot being written
  if (unchanged) {
    *to = base;
  } else {
    if (!EntityDeltaReadable(msg)) {
      Fail(d, "snapshot: invalid entityState field count");
      return false;
    }
    MSG_ReadDeltaEntity(msg, &base, to, number);
  }
  if (to->number == ENTITYNUM_NONE) {
    return true;  // removed
  }
  d->parseEntitiesNum++;
  frame->numEntities++;
  return true;
}

bool ParsePacketEntities(ClientData *d, msg_t *msg, const Snapshot *oldframe, Snapshot *frame) {
  frame->parseEntitiesNum = d->parseEntitiesNum;
  frame->numEntities = 0;
  int oldindex = 0;
  const entityState_t *oldstate = nullptr;
  int oldnum = 1025;
  auto nextOld = [&]() {
    if (!oldframe || oldindex >= oldframe->numEntities) {
      oldnum = 1025;
      return;
    }
    oldstate = &d->parseEntities[(oldframe->parseEntitiesNum + oldindex) & TC_PARSE_MASK];
    oldnum = oldstate->number;
  };
  nextOld();
  for (;;) {
    const int newnum = MSG_ReadBits(msg, MAX_GENTITYBITS);
    if (newnum == ENTITYNUM_NONE) {
      break;
    }
    if (PastEnd(msg)) {
      Fail(d, "CL_ParsePacketEntities: end of message");
      return false;
    }
    while (oldnum < newnum) {
      if (!AddEntity(d, frame, msg, oldstate, oldnum, true)) return false;
      oldindex++;
      nextOld();
    }
    if (oldnum == newnum) {
      if (!AddEntity(d, frame, msg, oldstate, newnum, false)) return false;
      oldindex++;
      nextOld();
    } else {
      if (!AddEntity(d, frame, msg, &d->baselines[newnum], newnum, false)) return false;
    }
  }
  while (oldnum != 1025) {
    if (!AddEntity(d, frame, msg, oldstate, oldnum, true)) return false;
    oldindex++;
    nextOld();
  }
  return true;
}

bool ParseSnapshot(ClientData *d, msg_t *msg) {
  Snapshot frame;
  memset(&frame, 0, sizeof(frame));
  frame.serverCommandNum = d->serverCommandSequence;
  frame.serverTime = MSG_ReadLong(msg);
  frame.messageNum = d->serverMessageSequence;
  const int deltaNum = MSG_ReadByte(msg);
  frame.deltaNum = deltaNum ? frame.messageNum - deltaNum : -1;
  frame.snapFlags = MSG_ReadByte(msg);

  const Snapshot *old = nullptr;
  if (frame.deltaNum <= 0) {
    frame.valid = 1;
  } else {
    old = &d->snapshots[frame.deltaNum & TC_PACKET_MASK];
    // A missing base is no parse error: the snapshot is read and left invalid, and
    // the next message asks for an uncompressed one.
    frame.valid = old->valid && old->messageNum == frame.deltaNum &&
                  (int64_t)d->parseEntitiesNum - old->parseEntitiesNum <=
                      TC_MAX_PARSE_ENTITIES - 256;
  }

  const int areabytes = MSG_ReadByte(msg);
  if (areabytes < 0 || areabytes > (int)sizeof(frame.areamask)) {
    Fail(d, "CL_ParseSnapshot: Invalid size for areamask");
    return false;
  }
  frame.areabytes = areabytes;
  MSG_ReadData(msg, frame.areamask, areabytes);

  if (!PlayerStateDeltaReadable(msg)) {
    Fail(d, "snapshot: invalid playerState field count");
    return false;
  }
  MSG_ReadDeltaPlayerState(msg, old ? &old->ps : nullptr, &frame.ps);
  if (!ParsePacketEntities(d, msg, old, &frame)) {
    return false;
  }

  d->counters.snapshots++;
  d->newSnapshot = 1;
  d->parsed = frame;
  if (!frame.valid) {
    return true;  // read, but nothing refers to it
  }
  // Snapshots skipped since the last one cannot serve as bases any more.
  int64_t oldMessageNum = (int64_t)d->snap.messageNum + 1;
  if (frame.messageNum - oldMessageNum >= TC_PACKET_BACKUP) {
    oldMessageNum = (int64_t)frame.messageNum - (TC_PACKET_BACKUP - 1);
  }
  for (; oldMessageNum < frame.messageNum; oldMessageNum++) {
    d->snapshots[oldMessageNum & TC_PACKET_MASK].valid = 0;
  }
  d->snap = frame;
  d->snapshots[frame.messageNum & TC_PACKET_MASK] = frame;
  d->counters.validSnapshots++;
  if (frame.deltaNum < 0) {
    d->counters.fullSnapshots++;
  }
  if (d->state == TC_PRIMED && !(frame.snapFlags & TC_SNAPFLAG_NOT_ACTIVE)) {
    d->state = TC_ACTIVE;
  }
  return true;
}

}  // namespace

int TC_Scramble(byte *data, int start, int end, int seed, const char *keyText) {
  byte key = (byte)seed;
  int index = 0;
  int changed = 0;
  for (int i = start; i < end; i++) {
    if (!keyText[index]) {
      index = 0;
    }
    byte c = (byte)keyText[index];
    if (c >= 128 || c == '%') {
      c = '.';
    }
    key = (byte)(key ^ (c << (i & 1)));
    index++;
    if (key) {
      changed++;
    }
    data[i] ^= key;
  }
  return changed;
}

void TC_ParseServerMessage(Client *client, ClientData *d, msg_t *msg) {
  MSG_Bitstream(msg);
  d->reliableAcknowledge = MSG_ReadLong(msg);
  // Differences of values from the wire are taken wide: they may lie far apart.
  const int64_t unacknowledged = (int64_t)d->reliableSequence - d->reliableAcknowledge;
  if (unacknowledged > TC_MAX_RELIABLE) {
    d->reliableAcknowledge = d->reliableSequence;
  } else if (unacknowledged < 0) {
    Fail(d, "CL_ParseServerMessage: incorrect reliable sequence acknowledge number");
    d->reliableAcknowledge = d->reliableSequence;
    return;
  }
  for (;;) {
    if (PastEnd(msg)) {
      Fail(d, "CL_ParseServerMessage: read past end of server message");
      return;
    }
    const int cmd = MSG_ReadByte(msg);
    switch (cmd) {
      case svc_EOF:
        return;
      case svc_nop:
        break;
      case svc_serverCommand:
        ParseServerCommand(d, msg);
        break;
      case svc_gamestate:
        if (!ParseGamestate(d, msg)) return;
        break;
      case svc_snapshot:
        if (!ParseSnapshot(d, msg)) return;
        break;
      case svc_download:
        if (!d->downloadHandler) {
          Fail(d, "svc_download without a download handler");
          return;
        }
        if (!d->downloadHandler(client, msg, d->downloadContext)) return;
        break;
      case svc_voipSpeex:
      case svc_voipOpus:
        return;  // never decoded: the rest of the message is lost
      default:
        Fail(d, "CL_ParseServerMessage: Illegible server message");
        return;
    }
  }
}

}  // namespace testclient
