/*
 * Starts one server for the whole test program and supplies the two sides the tests need: a client
 * that decodes packets, and direct setup of slots and entities. A packet goes through Feed, which
 * runs the client's channel and undoes the legacy scrambling, then to Parse and ParseSnapshot,
 * which leave their results in the reader. A reader understands a slot only if both were given the
 * same qport, challenge and protocol. SetUpSlot and TestWorld write straight into the global svs
 * and level, so a TestWorld has to put the level's pointers back before its arrays go away.
 */
#include <cstdio>
#include <cstring>

#include "tests/server/netsnap/netsnap_test.h"

namespace netsnap {

namespace {

// Registered during static initialisation so that it is in place before the tests run. GoogleTest
// takes ownership of the object. Both masters are blank, so the server starts without anyone to
// send heartbeats to.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new dvtest::ServerEnvironment(
    {.settings = "+set sv_maxclients 8 +set sv_master1 \"\" +set sv_master2 \"\"",
     .vmGame = 0,
     .map = "sample"}));

}  // namespace

// ---------------------------------------------------------------- client reader

ClientReader::ClientReader(int qport, int challenge, bool compat) {
  const netadr_t server = ServerAdr();
  Netchan_Setup(NETSRC_CLIENT, &chan, &server, qport, challenge, compat);
}

// Returns true only when a whole message has been accepted and parsed. Connectionless packets,
// oversized ones, those the channel refuses and fragments that do not yet complete a message
// return false and leave the results as they were.
bool ClientReader::Feed(const std::string &packet) {
  // Shared by all readers and overwritten by the next packet, so whatever must last is copied out,
  // as into lastBody.
  static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  if (packet.size() > MAX_MSGLEN) return false;
  memcpy(data, packet.data(), packet.size());
  msg.cursize = static_cast<int>(packet.size());
  if (packet.size() >= 4 && Com_ReadLE32(data) == 0xffffffffu) return false;
  if (!Netchan_Process(&chan, &msg)) return false;
  if (chan.compat) {
    // A legacy server scrambles what follows the first word; the key is the message's
    // sequence, the challenge and the client command the server last acknowledged.
    const int readcount = msg.readcount;
    // The acknowledge is needed for the key but belongs to the message. Byte and bit position are
    // saved so that Parse can read it again.
    const int bit = msg.bit;
    msg.oob = qfalse;
    const int ack = MSG_ReadLong(&msg);
    msg.readcount = readcount;
    msg.bit = bit;
    const std::string &text = commands[ack & (MAX_RELIABLE_COMMANDS - 1)];
    int key = (static_cast<int>(Com_ReadLE32(data)) ^ chan.challenge) & 0xff;
    size_t index = 0;
    // The first word is skipped because it is sent in the clear: it names the command whose text
    // makes the key.
    for (int i = readcount + 4; i < msg.cursize; i++) {
      if (index >= text.size()) index = 0;
      int c = index < text.size() ? static_cast<byte>(text[index++]) : 0;
      if (c >= 128 || c == '%') c = '.';
      // Here i counts from the start of the packet, the server's index from the start of the
      // message. The 4-byte header between them is even, so the shift falls on the same bytes.
      key = (key ^ (c << (i & 1))) & 0xff;
      data[i] = static_cast<byte>(data[i] ^ key);
    }
  }
  lastBody.assign(data + msg.readcount, data + msg.cursize);
  Parse(&msg);
  return true;
}

int ClientReader::FeedAll(const Peer &peer, int waitMs) {
  int n = 0;
  for (const std::string &p : peer.ReceiveRaw(waitMs)) {
    if (Feed(p)) n++;
  }
  return n;
}

// Reads the acknowledge, then operations up to svc_EOF. An unknown operation ends the parse with
// an error because its length, and so the start of the next one, cannot be known.
void ClientReader::Parse(msg_t *msg) {
  MSG_Bitstream(msg);
  reliableAcknowledge = MSG_ReadLong(msg);
  for (;;) {
    // Tested before each operation, so that a message without an end byte stops here instead of
    // being read past its end.
    if (msg->readcount > msg->cursize) {
      parseError = true;
      return;
    }
    const int op = MSG_ReadByte(msg);
    if (op == svc_EOF) return;
    if (op == svc_nop) continue;
    if (op == svc_serverCommand) {
      const int seq = MSG_ReadLong(msg);
      const std::string text = MSG_ReadString(msg);
      // The server repeats commands until they are acknowledged. If 1 and 2 are known and a
      // message carries 1, 2 and 3, only 3 is added to texts.
      if (seq > serverCommandSequence) {
        serverCommandSequence = seq;
        texts.push_back(text);
      }
      continue;
    }
    if (op == svc_snapshot) {
      ParseSnapshot(msg);
      continue;
    }
    parseError = true;
    return;
  }
}

void ClientReader::ParseSnapshot(msg_t *msg) {
  Snapshot s;
  s.messageNum = chan.incomingSequence;
  s.serverTime = MSG_ReadLong(msg);
  s.deltaNum = MSG_ReadByte(msg);
  s.flags = MSG_ReadByte(msg);
  const Snapshot *base = nullptr;
  if (s.deltaNum == 0) {
    s.valid = true;
  } else {
    // Message 20 with a delta of 3 builds on snapshot 17. If that one is missing or was itself
    // invalid, this one stays invalid too, but it is still read through so that the operations
    // after it are found.
    auto it = snapshots.find(s.messageNum - s.deltaNum);
    if (it != snapshots.end() && it->second.valid) {
      base = &it->second;
      s.valid = true;
    }
  }
  const int areabytes = MSG_ReadByte(msg);
  if (areabytes < 0 || areabytes > MAX_MAP_AREA_BYTES) {
    parseError = true;
    return;
  }
  s.areabits.resize(static_cast<size_t>(areabytes));
  MSG_ReadData(msg, s.areabits.data(), areabytes);
  MSG_ReadDeltaPlayerState(msg, base ? &base->ps : nullptr, &s.ps);
  size_t oldIndex = 0;
  auto oldNum = [&]() {
    // The number of the next entity in the base, or a value above any entity number when none is
    // left, so that the comparisons below need no separate end test.
    return base && oldIndex < base->entities.size() ? base->entities[oldIndex].number : 99999;
  };
  for (;;) {
    // Entity numbers arrive in rising order, which lets one pass merge them with the base. With 1,
    // 4 and 9 in the base and only 4 in the message, 1 is copied, 4 is read as a change, and 9 is
    // copied after the loop.
    const int n = MSG_ReadBits(msg, MAX_GENTITYBITS);
    if (n == ENTITYNUM_NONE) break;
    if (msg->readcount > msg->cursize) {
      parseError = true;
      return;
    }
    while (oldNum() < n) s.entities.push_back(base->entities[oldIndex++]);
    entityState_t es;
    if (oldNum() == n) {
      MSG_ReadDeltaEntity(msg, &base->entities[oldIndex++], &es, n);
    } else {
      // An entity the base does not have is read as a change from the level's baseline, the same
      // start the server uses.
      MSG_ReadDeltaEntity(msg, &level.svEntities[n].baseline, &es, n);
    }
    // A removed entity comes back with the number ENTITYNUM_NONE and is left out of the new list.
    if (es.number != ENTITYNUM_NONE) s.entities.push_back(es);
  }
  while (base && oldIndex < base->entities.size()) s.entities.push_back(base->entities[oldIndex++]);
  snapshots[s.messageNum] = s;
  last = s;
}

// ---------------------------------------------------------------- slots

serverClient_t *SetUpSlot(int slot, const Peer &peer, serverClientState_t state, int qport,
                          int challenge, bool compat) {
  serverClient_t *cl = &svs.clients[slot];
  // Must come before the memset, which would wipe the pointers to anything the slot still holds,
  // such as queued messages.
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  // An empty queue has its tail pointing at its own head; the null left by the memset would break
  // the first append.
  cl->queueTail = &cl->queueHead;
  cl->challenge = challenge;
  cl->compat = compat ? 1 : 0;
  Netchan_Setup(NETSRC_SERVER, &cl->netchan, &peer.adr(), qport, challenge, compat);
  snprintf(cl->name, sizeof(cl->name), "viewer%d", slot);
  cl->state = state;
  cl->rate = 0;
  cl->snapshotMsec = 50;
  // Far enough back that a snapshot is due at once. The zero rate above means that no packet has
  // to wait.
  cl->lastSnapshotTime = svs.time - 9999;
  cl->lastPacketTime = svs.time;
  // One message further back than the server keeps, so no base is usable and the first snapshot is
  // sent whole.
  cl->deltaMessage = cl->netchan.outgoingSequence - (PACKET_BACKUP + 1);
  if (state >= CS_PRIMED) cl->gentity = SV_GentityForNumber(slot);
  return cl;
}

// ---------------------------------------------------------------- world

TestWorld::TestWorld()
    : entities_(MAX_GENTITIES), players_(MAX_GAME_CLIENTS), savedEntities_(level.gentities),
      savedSize_(level.gentitySize), savedCount_(level.numEntities),
      savedPlayers_(level.gameClients), savedPlayerSize_(level.gameClientSize) {
  memset(entities_.data(), 0, entities_.size() * sizeof(gameEntity_t));
  memset(players_.data(), 0, players_.size() * sizeof(playerState_t));
  for (int i = 0; i < MAX_GENTITIES; i++) entities_[i].s.number = i;
  for (int i = 0; i < MAX_GAME_CLIENTS; i++) players_[i].clientNum = i;
  level.gentities = entities_.data();
  level.gentitySize = sizeof(gameEntity_t);
  level.numEntities = MAX_GENTITIES;
  level.gameClients = players_.data();
  level.gameClientSize = sizeof(playerState_t);
  // A frame built from the replaced entities must not be used with these; the destructor clears it
  // for the same reason.
  svs.currentFrame = nullptr;
}

TestWorld::~TestWorld() {
  if (forgotten_) return;
  // Linked entities are known to the server's world by address, so they have to be unlinked before
  // the vector frees them.
  for (gameEntity_t &e : entities_) {
    if (e.r.linked) SV_UnlinkEntity(&e);
  }
  for (int i = 0; i < svs.numClients; i++) {
    gameEntity_t *g = svs.clients[i].gentity;
    // Only slots pointing into this world's array are cleared; one that refers to the real game's
    // entities keeps its pointer.
    if (g >= entities_.data() && g < entities_.data() + entities_.size()) {
      svs.clients[i].gentity = nullptr;
    }
  }
  level.gentities = savedEntities_;
  level.gentitySize = savedSize_;
  level.numEntities = savedCount_;
  level.gameClients = savedPlayers_;
  level.gameClientSize = savedPlayerSize_;
  svs.currentFrame = nullptr;
}

// The position is stored in three places, the two in the entity state and the one in r.origin, and
// all must agree. The box is a cube of 8 units. Linking comes last because it works from these
// values.
gameEntity_t *TestWorld::Place(int n, float x, float y, float z, int serverFlags) {
  gameEntity_t *e = &entities_[n];
  e->s.number = n;
  e->s.origin[0] = x;
  e->s.origin[1] = y;
  e->s.origin[2] = z;
  e->s.pos.trBase[0] = x;
  e->s.pos.trBase[1] = y;
  e->s.pos.trBase[2] = z;
  for (int i = 0; i < 3; i++) {
    e->r.mins[i] = -4.0f;
    e->r.maxs[i] = 4.0f;
  }
  e->r.origin[0] = x;
  e->r.origin[1] = y;
  e->r.origin[2] = z;
  e->r.serverFlags = serverFlags;
  SV_LinkEntity(e);
  return e;
}

void TestWorld::Stand(int slot, float x, float y, float z) {
  playerState_t *ps = &players_[slot];
  ps->clientNum = slot;
  ps->origin[0] = x;
  ps->origin[1] = y;
  ps->origin[2] = z;
  // With no view height the eye is exactly at the given point, which keeps visibility easy to work
  // out.
  ps->viewheight = 0;
  Place(slot, x, y, z);
  svs.clients[slot].gentity = &entities_[slot];
}

// No end byte is written, since SV_Netchan_Transmit adds it. The buffer belongs to the caller,
// needs room for MAX_MSGLEN bytes and must live as long as the message.
msg_t LargeMessage(byte *data, int lastCommand, int nops) {
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_WriteLong(&msg, lastCommand);
  for (int i = 0; i < nops; i++) MSG_WriteByte(&msg, svc_nop);
  return msg;
}

std::vector<int> Numbers(const Snapshot &s) {
  std::vector<int> out;
  for (const entityState_t &e : s.entities) out.push_back(e.number);
  return out;
}

}  // namespace netsnap
