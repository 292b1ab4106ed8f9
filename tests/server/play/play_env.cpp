#include "tests/server/play/play_env.h"

#include <cstdio>
#include <cstring>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "playlevel.h"

namespace play {

int clockNow = 1000;

namespace {

int g_port = 0;
dvtest::TempDir *g_home;

int TestClock() { return clockNow; }
void TestSleep(int) {}

class PlayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_home = new dvtest::TempDir();
    std::string error;
    ASSERT_TRUE(testclient::WritePlayLevel(g_home->str() + "/snapdv/maps/play.bsp", &error))
        << error;
    Sys_SetTestClock(TestClock);
    Com_SetFrameSleepHook(TestSleep);
    NET_SetNumericResolver(true);
    g_port = dvtest::FreeLoopbackPort();
    ASSERT_GT(g_port, 0);
    static char commandLine[MAX_SYS_CMDLINE];
    std::snprintf(commandLine, sizeof(commandLine),
                  "+set fs_basepath %s +set fs_homepath %s +set fs_game snapdv "
                  "+set net_enabled 1 +set net_ip 127.0.0.1 +set net_port %d "
                  "+set net_socksEnabled 0 +set sv_pure 0 +set com_hunkMegs 128 "
                  "+set com_zoneMegs 64 +set dedicated 1 +set sv_maxclients 64 +set sv_fps 40",
                  dvtest::BinaryDir().c_str(), g_home->str().c_str(), g_port);
    dvtest::PrintCapture quiet;
    Com_Init(commandLine);
    NET_Init();
    Cvar_Set("vm_game", "0");
    Cmd_ExecuteString("map play");
    ASSERT_EQ(level.state, LEVEL_RUNNING) << quiet.text();
    ASSERT_NE(quiet.text().find("snapgame: started"), std::string::npos) << quiet.text();
  }
  void TearDown() override {
    EXPECT_EQ(NET_NonLoopbackSends(), 0) << "the tests sent packets off this machine";
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new PlayEnvironment);

}  // namespace

int ServerPort() { return g_port; }

namespace {
void DeliverPackets() {
  for (int i = 0; i < 10000 && NET_Sleep(0) == 0; i++) {
  }
}
}  // namespace

void ServerStep(int msec) {
  // Between frames the main frame sleeps until the next packet is due; the clock
  // moves through those waits.
  int elapsed = 0;
  for (int guard = 0; elapsed < msec && guard < 10000; guard++) {
    DeliverPackets();
    const int wait = SV_MsecUntilNextPacket();
    if (wait <= 0) continue;
    const int step = wait < msec - elapsed ? wait : msec - elapsed;
    clockNow += step;
    elapsed += step;
  }
  clockNow += msec - elapsed;
  DeliverPackets();
  SV_Frame(msec);
}

void Recorder::Record() {
  Frame &f = states_[level.time];
  f.entities.clear();
  for (int i = 0; i < level.numEntities; i++) {
    const gameEntity_t *ent = SV_GentityForNumber(i);
    if (ent->r.linked && !(ent->r.serverFlags & SVF_NOTSENT)) {
      entityState_t s = ent->s;
      s.number = i;
      f.entities[i] = s;
    }
  }
  f.players.assign(MAX_GAME_CLIENTS, playerState_t{});
  for (int i = 0; i < MAX_GAME_CLIENTS && i < SV_ClientCount(); i++) {
    f.players[(size_t)i] = *SV_PlayerStateForClient(i);
  }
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
    if (!diff.empty() && result.empty()) result = diff;
  }
  return result;
}

namespace {
void FreeSlots() {
  for (int i = 0; i < svs.numClients; i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED) SV_DisconnectClient(cl, nullptr);
    SV_FreeClient(cl);
    memset(cl, 0, sizeof(*cl));
  }
}
}  // namespace

void Play::SetUp() {
  clockNow += 120000;  // every limiter has drained
  FreeSlots();
  Cvar_Set("sv_lanForceRate", "1");
  Cvar_Set("sv_minRate", "0");
  Cvar_Set("sv_maxRate", "0");
  Cvar_Set("sv_reconnectlimit", "0");
  Cmd_ExecuteString("snap_door 0");
  Cmd_ExecuteString("snap_movers 0");
}

void Play::TearDown() { FreeSlots(); }

std::string Play::Settle(testclient::Client &c, Recorder &rec, int steps) {
  RunUntil({&c}, &rec, steps, [] { return false; });
  return CompareSnapshot(c, c.snap(), rec);
}

serverClient_t *SlotOf(const testclient::Client &client) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state != CS_FREE && NET_CompareAdr(&cl->netchan.remoteAddress, &client.Address())) {
      return cl;
    }
  }
  return nullptr;
}

}  // namespace play
