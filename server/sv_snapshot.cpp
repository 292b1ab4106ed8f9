// Snapshots: what each client sees of the world, delta-compressed against what it has.
// The entity states of one server frame are copied once into the shared ring; a client's
// snapshot frame only points into it, so building 64 snapshots costs one copy and one
// pass over the frame's list per client.
#include "common/core/sys.h"
#include "server/sv_local.h"

#define SNAPFLAG_RATE_DELAYED 1
#define SNAPFLAG_NOT_ACTIVE 2

// A delta base may be at most this many sequences old: the client keeps 32 snapshots,
// and the frame ring of a client is reused after 32 sequences.
#define MAX_DELTA_AGE 28
// What stands for an exhausted list while merging; ENTITYNUM_NONE ends the entities.
#define ENTITYNUM_EXHAUSTED (MAX_GENTITIES + 1)

// The entities one snapshot will hold, as indexes into the current global frame.
typedef struct {
  int32_t count;
  int32_t indexes[MAX_SNAPSHOT_ENTITIES];
  int32_t portal;  // a portal added entities: the list must be sorted
} snapshotEntityNumbers_t;

// Entity deltas of this server frame, encoded once for all the clients that need the
// same one. An entry is known by the two states' places: the current frame's copies,
// the earlier frames' copies and the baselines stay as they are until the next frame
// is copied into the ring or a level spawns, which forget the entries. What is written
// depends on nothing else (the legacy scrambling comes after, the viewer's own entity
// is never sent).
#define DELTA_ENTRIES 4096
#define DELTA_BYTES (256 * 1024)

typedef struct {
  const entityState_t *from;
  const entityState_t *to;
  int32_t force;
  int32_t start;  // first byte in the pool; the bits begin at its lowest
  int32_t bits;
  int32_t next;  // the next entry of the same entity number, -1 ends
} snapshotDelta_t;

typedef struct {
  cvar_t *padPackets;
  bool unshared;        // the test seam: every delta encoded where it goes
  int32_t generation;   // entries serve while an entity number's stamp holds it
  int32_t count;
  int32_t used;
  int32_t stamp[MAX_GENTITIES];
  int32_t first[MAX_GENTITIES];
  snapshotDelta_t entries[DELTA_ENTRIES];
  byte pool[DELTA_BYTES + MSG_SPARE_BYTES];
} snapshotState_t;

static snapshotState_t snap;

static int SV_Developer(void) { return com_developer ? com_developer->integer : 0; }

// ---------------------------------------------------------------- shared storage

void SV_ForgetEntityDeltas(void) {
  snap.generation++;
  snap.count = 0;
  snap.used = 0;
}

void SV_ShareEntityDeltas(bool share) { snap.unshared = !share; }

void SV_ResetSnapshotStorage(void) {
  SV_ForgetEntityDeltas();
  memset(svs.snapshotFrames, 0, sizeof(svs.snapshotFrames));
  svs.nextSnapshotEntity = 0;
  svs.nextFrameNum = 0;
  svs.zombieFrameNum = 0;
  svs.oldestFrameNum = 0;
  svs.freeSnapshotEntities = svs.numSnapshotEntities;
  svs.currentFrame = nullptr;
  // The clients' frames still point into the previous level's ring, which the spawn has
  // just released: none of them may serve as a delta base again.
  if (svs.clients) {
    for (int i = 0; i < svs.numClients; i++) {
      for (int f = 0; f < PACKET_BACKUP; f++) {
        svs.clients[i].frames[f].frameNum = -1;
        svs.clients[i].frames[f].num_entities = 0;
      }
    }
  }
}

void SV_EndSnapshotFrame(void) {
  svs.currentFrame = nullptr;
  svs.zombieFrameNum = svs.nextFrameNum;
}

// The game entity of an entity number, or none when the module's array does not hold it.
static gameEntity_t *SV_SnapshotGentity(int num) {
  if (!level.gentities || num < 0 || num >= level.numEntities) {
    return nullptr;
  }
  return SV_GentityForNumber(num);
}

// The viewer's own game entity, trusted only while it lies inside the running module's
// array: a slot kept over a level spawn may still hold the old module's pointer.
static gameEntity_t *SV_ViewerGentity(const serverClient_t *cl) {
  if (!cl->gentity || !level.gentities || level.gentitySize <= 0) {
    return nullptr;
  }
  const intptr_t offset = (const byte *)cl->gentity - (const byte *)level.gentities;
  if (offset < 0 || offset % level.gentitySize ||
      offset / level.gentitySize >= level.numEntities) {
    return nullptr;
  }
  return cl->gentity;
}

// Copies the linked entities of this server frame into the ring once, for every client.
static void SV_BuildSnapshotFrame(void) {
  static int32_t list[MAX_GENTITIES];
  int count = 0;
  const int numEntities = level.gentities ? level.numEntities : 0;
  for (int i = 0; i < numEntities && i < MAX_GENTITIES; i++) {
    gameEntity_t *ent = SV_GentityForNumber(i);
    if (!ent->r.linked) {
      continue;
    }
    if (ent->s.number != i) {
      Com_DPrintf("FIXING ENT->S.NUMBER %i => %i\n", ent->s.number, i);
      ent->s.number = i;
    }
    if (ent->r.serverFlags & SVF_NOTSENT) {
      continue;
    }
    list[count++] = i;
    level.svEntities[i].snapshotCounter = -1;
  }

  level.snapshotCounter = -1;
  const int f = svs.nextFrameNum;
  snapshotFrame_t *sf = &svs.snapshotFrames[f % SNAPSHOT_FRAMES];
  if (f - svs.oldestFrameNum > SNAPSHOT_FRAMES - 1) {
    svs.oldestFrameNum = f - (SNAPSHOT_FRAMES - 1);
    svs.freeSnapshotEntities += sf->count;
    sf->count = 0;
  }
  // Not enough room: give up the oldest frames until there is.
  while (count > svs.freeSnapshotEntities && svs.oldestFrameNum < f) {
    snapshotFrame_t *old = &svs.snapshotFrames[svs.oldestFrameNum % SNAPSHOT_FRAMES];
    svs.freeSnapshotEntities += old->count;
    old->count = 0;
    svs.oldestFrameNum++;
  }
  if (count > svs.freeSnapshotEntities) {
    Com_Error(ERR_DROP, "Not enough snapshot storage: %i < %i", svs.freeSnapshotEntities, count);
  }

  SV_ForgetEntityDeltas();  // the copies below may take the places of older ones
  svs.currentFrame = sf;
  svs.freeSnapshotEntities -= count;
  sf->frameNum = f;
  sf->count = count;
  sf->start = svs.nextSnapshotEntity;
  svs.nextFrameNum = f + 1;
  int pos = svs.nextSnapshotEntity;
  for (int k = 0; k < count; k++) {
    entityState_t *slot = &svs.snapshotEntities[pos];
    *slot = SV_GentityForNumber(list[k])->s;
    sf->entities[k] = slot;
    if (++pos >= svs.numSnapshotEntities) {
      pos = 0;
    }
  }
  svs.nextSnapshotEntity = pos;
  level.snapshotCounter = 0;
}

// ---------------------------------------------------------------- visibility

static bool SV_ClusterVisible(const serverEntity_t *svEnt, const byte *pvs) {
  for (int i = 0; i < svEnt->numClusters; i++) {
    const int c = svEnt->clusternums[i];
    if (pvs[c >> 3] & (1 << (c & 7))) {
      return true;
    }
  }
  // An entity in more clusters than it stores: the ones after the last stored up to
  // the last it touched.
  if (svEnt->lastCluster) {
    for (int c = svEnt->clusternums[svEnt->numClusters - 1] + 1; c <= svEnt->lastCluster; c++) {
      if (pvs[c >> 3] & (1 << (c & 7))) {
        return true;
      }
    }
  }
  return false;
}

static inline bool SV_AreaConnected(const byte *connected, int area) {
  return area >= 0 && area < 8 * MAX_MAP_AREA_BYTES && (connected[area >> 3] & (1 << (area & 7)));
}

static void SV_AddVisibleEntities(const serverClient_t *cl, const vec3_t origin,
                                  clientFrame_t *frame, snapshotEntityNumbers_t *numbers,
                                  int portal) {
  if (level.state == LEVEL_DEAD) {
    return;
  }
  const int leafnum = CM_LeafForPoint(origin);
  const int clientArea = CM_LeafArea(leafnum);
  const int clientCluster = CM_LeafCluster(leafnum);
  // The areas connected to the viewer's, once: the same answer CM_AreasLinked gives
  // for each entity, without asking for every one.
  byte connected[MAX_MAP_AREA_BYTES];
  memset(connected, 0, sizeof(connected));
  frame->areabytes = CM_ConnectedAreaBits(connected, clientArea);
  for (int i = 0; i < frame->areabytes && i < MAX_MAP_AREA_BYTES; i++) {
    frame->areabits[i] |= connected[i];
  }
  const bool allLinked = CM_AreasLinked(-1, -1);  // only while areas are switched off
  const bool noneLinked = !allLinked && clientArea < 0;
  const byte *pvs = CM_PVSForCluster(clientCluster);
  const int clientNum = frame->ps.clientNum;
  const snapshotFrame_t *sf = svs.currentFrame;

  for (int k = 0; k < sf->count; k++) {
    const entityState_t *es = sf->entities[k];
    const gameEntity_t *ent = SV_SnapshotGentity(es->number);
    if (!ent) {
      continue;  // the module's array no longer holds it
    }
    serverEntity_t *svEnt = &level.svEntities[es->number];
    const int flags = ent->r.serverFlags;

    if (flags & SVF_ONLYTARGET) {
      if (clientNum != ent->r.targetClient || (flags & SVF_EXCEPTTARGET)) {
        continue;
      }
    } else if ((flags & SVF_EXCEPTTARGET) && clientNum == ent->r.targetClient) {
      continue;
    }
    if (flags & SVF_CLIENTMASK) {
      if (clientNum > 63) {
        Com_Error(ERR_DROP, "SVF_CLIENTMASK: clientNum >= 64");
      }
      // The mask is one 32-bit word: clients 0..31 are matched by their bit, clients
      // 32..63 have no bit in it and are never matched.
      if (clientNum >= 32 || !((uint32_t)ent->r.targetClient & (1u << clientNum))) {
        continue;
      }
    }
    if (svEnt->snapshotCounter == level.snapshotCounter) {
      continue;
    }
    if (!(flags & SVF_SENDALWAYS)) {
      if (!allLinked && (noneLinked || (!SV_AreaConnected(connected, svEnt->areanum) &&
                                        !SV_AreaConnected(connected, svEnt->areanum2)))) {
        continue;  // behind a closed door
      }
      if (!svEnt->numClusters || !SV_ClusterVisible(svEnt, pvs)) {
        continue;
      }
    }

    svEnt->snapshotCounter = level.snapshotCounter;
    if (numbers->count < MAX_SNAPSHOT_ENTITIES) {
      numbers->indexes[numbers->count++] = k;
    }

    if ((flags & SVF_SENDALWAYS) || !(flags & SVF_PORTALVIEW) || portal) {
      continue;
    }
    if (es->generic1) {
      vec3_t dir;
      VectorSubtract(es->origin, origin, dir);
      if (DotProduct(dir, dir) > (float)es->generic1 * (float)es->generic1) {
        continue;
      }
    }
    numbers->portal = 1;
    SV_AddVisibleEntities(cl, es->origin2, frame, numbers, 0);
  }

  const gameEntity_t *self = SV_ViewerGentity(cl);
  if (!portal && self && (self->r.serverFlags & SVF_SELF_PORTAL2_YXR)) {
    SV_AddVisibleEntities(cl, self->r.portalState.origin2, frame, numbers, 1);
    numbers->portal = 1;
  }
}

static void SV_SortEntityNumbers(int32_t *nums, int count) {
  for (int i = 1; i < count; i++) {
    const int32_t v = nums[i];
    int j = i - 1;
    for (; j >= 0 && nums[j] > v; j--) {
      nums[j + 1] = nums[j];
    }
    nums[j + 1] = v;
  }
  for (int i = 1; i < count; i++) {
    if (nums[i - 1] >= nums[i]) {
      Com_Error(ERR_DROP, "%s: invalid entity number %i", "SV_SortEntityNumbers", nums[i]);
    }
  }
}

static void SV_BuildSnapshot(serverClient_t *cl) {
  clientFrame_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  memset(frame->areabits, 0, sizeof(frame->areabits));
  frame->areabytes = 0;
  frame->num_entities = 0;
  frame->frameNum = svs.zombieFrameNum;
  if (cl->state == CS_ZOMBIE) {
    return;
  }

  const int slot = (int)(cl - svs.clients);
  const playerState_t *ps = level.gameClients ? SV_PlayerStateForClient(slot) : nullptr;
  if (ps) {
    frame->ps = *ps;
  } else {
    memset(&frame->ps, 0, sizeof(frame->ps));
  }
  if ((unsigned)frame->ps.clientNum >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  if (!cl->gentity) {
    return;
  }

  if (!svs.currentFrame) {
    SV_BuildSnapshotFrame();
  } else {
    level.snapshotCounter++;
  }
  frame->frameNum = svs.currentFrame->frameNum;
  // A client never receives its own entity.
  level.svEntities[frame->ps.clientNum].snapshotCounter = level.snapshotCounter;

  vec3_t org;
  VectorCopy(frame->ps.origin, org);
  org[2] += (float)frame->ps.viewheight;

  static snapshotEntityNumbers_t numbers;
  numbers.count = 0;
  numbers.portal = 0;
  SV_AddVisibleEntities(cl, org, frame, &numbers, 0);
  if (numbers.portal) {
    SV_SortEntityNumbers(numbers.indexes, numbers.count);
  }

  for (int i = 0; i < MAX_MAP_AREA_BYTES; i++) {
    frame->areabits[i] = (byte)~frame->areabits[i];
  }
  frame->num_entities = numbers.count;
  for (int k = 0; k < numbers.count; k++) {
    frame->entities[k] = svs.currentFrame->entities[numbers.indexes[k]];
  }
}

// ---------------------------------------------------------------- sending

void SV_WritePendingCommands(msg_t *msg, const serverClient_t *cl) {
  // At most the ring's worth: older numbers would only repeat texts of newer ones.
  int64_t first = (int64_t)cl->reliableAcknowledge + 1;
  const int64_t last = cl->reliableSequence;
  if (last - first >= MAX_RELIABLE_COMMANDS) {
    first = last - (MAX_RELIABLE_COMMANDS - 1);
  }
  for (int64_t n = first; n <= last; n++) {
    MSG_WriteByte(msg, svc_serverCommand);
    MSG_WriteLong(msg, (int)n);
    MSG_WriteString(msg, cl->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)]);
  }
}

// One entity's delta: from the entries of this frame, encoded there first when it is
// new. A delta that finds no room is written where it goes.
static void SV_WriteEntityDelta(msg_t *msg, const entityState_t *from, const entityState_t *to,
                                bool force) {
  const int num = to->number;
  if (snap.unshared || num < 0 || num >= MAX_GENTITIES) {
    MSG_WriteDeltaEntity(msg, from, to, force);
    return;
  }
  if (snap.generation == 0) {
    SV_ForgetEntityDeltas();  // no stamp holds a generation yet
  }
  if (snap.stamp[num] != snap.generation) {
    snap.stamp[num] = snap.generation;
    snap.first[num] = -1;
  }
  for (int e = snap.first[num]; e >= 0; e = snap.entries[e].next) {
    const snapshotDelta_t *d = &snap.entries[e];
    if (d->from == from && d->to == to && d->force == (int32_t)force) {
      MSG_WriteCodedBits(msg, snap.pool + d->start, d->bits);
      return;
    }
  }
  if (snap.count >= DELTA_ENTRIES) {
    MSG_WriteDeltaEntity(msg, from, to, force);
    return;
  }
  msg_t coded;
  MSG_Init(&coded, snap.pool + snap.used, DELTA_BYTES - snap.used);
  MSG_WriteDeltaEntity(&coded, from, to, force);
  if (coded.overflowed) {
    MSG_WriteDeltaEntity(msg, from, to, force);
    return;
  }
  snapshotDelta_t *d = &snap.entries[snap.count];
  d->from = from;
  d->to = to;
  d->force = (int32_t)force;
  d->start = snap.used;
  d->bits = coded.bit;
  d->next = snap.first[num];
  snap.first[num] = snap.count++;
  snap.used += (coded.bit + 7) >> 3;
  MSG_WriteCodedBits(msg, snap.pool + d->start, d->bits);
}

static void SV_WriteEntities(msg_t *msg, const clientFrame_t *from, const clientFrame_t *to) {
  const int fromCount = from ? from->num_entities : 0;
  int oldIndex = 0;
  int newIndex = 0;
  while (newIndex < to->num_entities || oldIndex < fromCount) {
    const entityState_t *newEnt = newIndex < to->num_entities ? to->entities[newIndex] : nullptr;
    const entityState_t *oldEnt = oldIndex < fromCount ? from->entities[oldIndex] : nullptr;
    const int newNum = newEnt ? newEnt->number : ENTITYNUM_EXHAUSTED;
    const int oldNum = oldEnt ? oldEnt->number : ENTITYNUM_EXHAUSTED;
    if (newNum == oldNum) {
      SV_WriteEntityDelta(msg, oldEnt, newEnt, false);
      oldIndex++;
      newIndex++;
    } else if (newNum < oldNum) {
      SV_WriteEntityDelta(msg, &level.svEntities[newNum].baseline, newEnt, true);
      newIndex++;
    } else {
      MSG_WriteDeltaEntity(msg, oldEnt, nullptr, true);
      oldIndex++;
    }
  }
  MSG_WriteBits(msg, ENTITYNUM_NONE, MAX_GENTITYBITS);
}

void SV_WriteSnapshot(msg_t *msg, serverClient_t *cl, int outgoing) {
  MSG_WriteLong(msg, cl->lastClientCommand);
  SV_WritePendingCommands(msg, cl);

  const clientFrame_t *frame = &cl->frames[outgoing & PACKET_MASK];
  const clientFrame_t *base = nullptr;
  int deltaNum = 0;
  if (cl->state == CS_ACTIVE) {
    const int64_t age = (int64_t)outgoing - cl->deltaMessage;
    if (age <= 0 || age > MAX_DELTA_AGE) {
      if (SV_Developer() && age != PACKET_BACKUP + 1) {
        Com_Printf("%s: Delta request from out of date packet.\n", cl->name);
      }
    } else {
      const clientFrame_t *candidate = &cl->frames[cl->deltaMessage & PACKET_MASK];
      if (candidate->frameNum < svs.oldestFrameNum) {
        Com_DPrintf("%s: Delta request from out of date frame.\n", cl->name);
      } else {
        base = candidate;
        deltaNum = (int)age;
      }
    }
  }

  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, (int)((uint32_t)level.time + (uint32_t)cl->timeOffset));
  MSG_WriteByte(msg, deltaNum);
  int flags = svs.snapFlagServerCount;
  if (cl->rateDelayed) {
    flags |= SNAPFLAG_RATE_DELAYED;
  }
  if (cl->state != CS_ACTIVE) {
    flags |= SNAPFLAG_NOT_ACTIVE;
  }
  MSG_WriteByte(msg, flags);
  MSG_WriteByte(msg, frame->areabytes);
  MSG_WriteData(msg, frame->areabits, frame->areabytes);

  if (cl->state == CS_ZOMBIE) {
    MSG_WriteByte(msg, 0);  // an unchanged player state: no fields, no arrays
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, ENTITYNUM_NONE, MAX_GENTITYBITS);
  } else {
    MSG_WriteDeltaPlayerState(msg, base ? &base->ps : nullptr, &frame->ps);
    SV_WriteEntities(msg, base, frame);
  }

  if (!snap.padPackets) {
    snap.padPackets = Cvar_Get("sv_padPackets", "0", CVAR_DEVELOPER);
  }
  for (int i = 0; i < snap.padPackets->integer && !msg->overflowed; i++) {
    MSG_WriteByte(msg, svc_nop);
  }
}

static void SV_SendSnapshot(serverClient_t *cl) {
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  const int outgoing = cl->netchan.outgoingSequence;
  SV_WriteSnapshot(&msg, cl, outgoing);

  if (msg.overflowed) {
    Com_Printf("WARNING: msg overflowed for %s\n", cl->name);
    MSG_Clear(&msg);
  }
  clientFrame_t *frame = &cl->frames[outgoing & PACKET_MASK];
  frame->messageSize = msg.cursize;
  frame->messageAcked = 0;
  frame->messageSent = svs.msgTime;
  SV_Netchan_Transmit(cl, &msg);
}

void SV_BuildAndSendSnapshot(serverClient_t *cl) {
  SV_BuildSnapshot(cl);
  if (cl->netchan.remoteAddress.type != ADR_BOT) {
    SV_SendSnapshot(cl);
  }
}

void SV_SendGamestateMessage(msg_t *msg, serverClient_t *cl) {
  clientFrame_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  frame->messageAcked = 0;
  frame->messageSize = msg->cursize;
  frame->messageSent = svs.msgTime;
  SV_Netchan_Transmit(cl, msg);
}

void SV_SendSnapshots(void) {
  svs.msgTime = Sys_Milliseconds();
  if (!svs.clients) {
    return;
  }
  const float timescale = com_timescale ? com_timescale->value : 1.0f;
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE || cl->downloadName[0]) {
      continue;
    }
    const float since = (float)((int64_t)svs.time - cl->lastSnapshotTime);
    if ((float)cl->snapshotMsec * timescale > since) {
      continue;
    }
    if (cl->netchan.unsentFragments || cl->queueHead || SV_MsecUntilRateAllows(cl) > 0) {
      cl->rateDelayed = 1;
      continue;
    }
    SV_BuildAndSendSnapshot(cl);
    cl->rateDelayed = 0;
    cl->lastSnapshotTime = svs.time;
  }
}
