/*
 * Runs the shared engine for the play tests and checks what test clients decode against what the
 * game module held. The environment writes the level file and confirms that the module started.
 * RunUntil in the header then calls Record after each server step, which copies the sendable
 * entities and the player states under the current level time. The Compare functions look a
 * snapshot up by its server time, so it can be checked only while the recorder still holds that
 * time.
 */
#include "tests/server/play/play_env.h"

#include <cstdio>
#include <cstring>

#include "playlevel.h"

namespace play {

namespace {

class PlayEnvironment : public dvtest::ServerEnvironment {
 public:
  PlayEnvironment()
      : ServerEnvironment({.hunkMegs = 128,
                           .zoneMegs = 64,
                           .settings = "+set fs_game snapdv +set sv_maxclients 64 +set sv_fps 40",
                           .vmGame = 0,
                           .map = "play"}) {}

 protected:
  void Prepare() override {
    std::string error;
    // The path must agree with the settings above: fs_game snapdv and map play lead to
    // snapdv/maps/play.bsp under the home directory.
    ASSERT_TRUE(testclient::WritePlayLevel(
        dvtest::ServerHome().str() + "/snapdv/maps/play.bsp", &error))
        << error;
  }
  void Started() override {
    ASSERT_NE(StartText().find("snapgame: started"), std::string::npos) << StartText();
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new PlayEnvironment);

}  // namespace

void Recorder::Record() {
  Frame &f = states_[level.time];
  f.entities.clear();
  for (int i = 0; i < level.numEntities; i++) {
    const gameEntity_t *ent = SV_GentityForNumber(i);
    if (ent->r.linked && !(ent->r.serverFlags & SVF_NOTSENT)) {
      entityState_t s = ent->s;
      // CompareSnapshot compares whole structs, so the number is set from the index, whatever the
      // module left there.
      s.number = i;
      f.entities[i] = s;
    }
  }
  // Slots past the client count keep a zeroed state, so Player returns null only for an unrecorded
  // time or a client number out of range.
  f.players.assign(MAX_GAME_CLIENTS, playerState_t{});
  for (int i = 0; i < MAX_GAME_CLIENTS && i < SV_ClientCount(); i++) {
    f.players[(size_t)i] = *SV_PlayerStateForClient(i);
  }
  // At 25 ms a frame, 80 frames reach back 2 seconds. The map is ordered by time, so the lowest
  // time goes first, and pointers that Entity and Player gave into that frame die with it.
  while (states_.size() > 80) {
    states_.erase(states_.begin());
  }
}

const entityState_t *Recorder::Entity(int time, int number) const {
  auto f = states_.find(time);
  if (f == states_.end()) return nullptr;
  auto e = f->second.entities.find(number);
  return e == f->second.entities.end() ? nullptr : &e->second;
}

const playerState_t *Recorder::Player(int time, int client) const {
  auto f = states_.find(time);
  if (f == states_.end() || client < 0 || client >= (int)f->second.players.size()) return nullptr;
  return &f->second.players[(size_t)client];
}

bool ConnectActive(testclient::Client *client, const std::string &userinfo, int protocol,
                   Recorder *rec, int maxSteps) {
  client->Connect(ServerPort(), userinfo, protocol);
  return RunUntil({client}, rec, maxSteps,
                  [&] { return client->state() == testclient::TC_ACTIVE; });
}

std::string CompareSnapshot(const testclient::Client &client, const testclient::Snapshot &s,
                            const Recorder &rec) {
  char buf[256];
  if (!rec.Has(s.serverTime)) {
    snprintf(buf, sizeof(buf), "snapshot %d: no record of server time %d", s.messageNum,
             s.serverTime);
    return buf;
  }
  // This goes from the snapshot to the record only: an entity the module held but the server did
  // not send is no difference, as it may be out of the client's sight.
  for (int k = 0; k < s.numEntities; k++) {
    const entityState_t &got = client.SnapshotEntity(s, k);
    const entityState_t *want = rec.Entity(s.serverTime, got.number);
    if (!want) {
      snprintf(buf, sizeof(buf), "snapshot %d: entity %d was not linked at %d", s.messageNum,
               got.number, s.serverTime);
      return buf;
    }
    if (memcmp(&got, want, sizeof(got)) != 0) {
      snprintf(buf, sizeof(buf),
               "snapshot %d: entity %d differs at %d (z %g, want %g; eType %d, want %d)",
               s.messageNum, got.number, s.serverTime, (double)got.pos.trBase[2],
               (double)want->pos.trBase[2], got.eType, want->eType);
      return buf;
    }
    // Numbers must rise strictly, so a repeated entity fails as well as a swapped pair.
    if (k > 0 && client.SnapshotEntity(s, k - 1).number >= got.number) {
      snprintf(buf, sizeof(buf), "snapshot %d: entities out of order at %d", s.messageNum, k);
      return buf;
    }
  }
  const playerState_t *ps = rec.Player(s.serverTime, client.clientNum());
  if (!ps) return "no player state recorded";
  if (s.ps.clientNum != ps->clientNum || s.ps.commandTime != ps->commandTime ||
      memcmp(s.ps.origin, ps->origin, sizeof(ps->origin)) != 0 ||
      memcmp(s.ps.stats, ps->stats, sizeof(ps->stats)) != 0) {
    snprintf(buf, sizeof(buf),
             "snapshot %d: player state differs at %d (commandTime %d, want %d; thinks %d, "
             "want %d)",
             s.messageNum, s.serverTime, s.ps.commandTime, ps->commandTime, s.ps.stats[4],
             ps->stats[4]);
    return buf;
  }
  return "";
}

std::string CompareNewSnapshots(const testclient::Client &client, size_t *logIndex,
                                const Recorder &rec, int *compared) {
  const auto &log = client.snapshotLog();
  std::string result;
  for (; *logIndex < log.size(); (*logIndex)++) {
    const testclient::SnapshotRecord &r = log[*logIndex];
    if (!r.valid) continue;
    const testclient::Snapshot *s = client.SnapshotFor(r.messageNum);
    if (!s) continue;
    const std::string diff = CompareSnapshot(client, *s, rec);
    if (compared) (*compared)++;
    // Only the first mismatch is kept, yet the loop runs on so that the index and the count cover
    // the whole log.
    if (!diff.empty() && result.empty()) result = diff;
  }
  return result;
}

void Play::SetUp() {
  clockNow += 120000;  // every limiter has drained
  dvtest::FreeSlots(true);
  // All tests share one engine, so a value changed by one test, such as sv_lanForceRate 0 in the
  // rate test, would otherwise last into the next.
  Cvar_Set("sv_lanForceRate", "1");
  Cvar_Set("sv_minRate", "0");
  Cvar_Set("sv_maxRate", "0");
  Cvar_Set("sv_reconnectlimit", "0");
  Cmd_ExecuteString("snap_door 0");
  Cmd_ExecuteString("snap_movers 0");
}

void Play::TearDown() { dvtest::FreeSlots(true); }

std::string Play::Settle(testclient::Client &c, Recorder &rec, int steps) {
  // The condition never holds, so all steps are used; the default 8 make 200 ms of server time.
  RunUntil({&c}, &rec, steps, [] { return false; });
  return CompareSnapshot(c, c.snap(), rec);
}

serverClient_t *SlotOf(const testclient::Client &client) {
  return dvtest::SlotOf(client.Address(), CS_ZOMBIE);
}

}  // namespace play
