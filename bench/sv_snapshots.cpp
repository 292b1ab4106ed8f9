// The server's snapshot work under full load: 64 test clients on loopback addresses,
// all active, against the play level with 512 moving entities (the snapshot test
// module, the door open). Each iteration is one 25 ms server frame: outside the
// timing the clients read what arrived and send their acknowledgements and user
// commands, the server takes them in and the module moves its entities; timed, on the
// thread's CPU clock, is the rest of the frame: ending the frame's snapshot storage,
// building and sending all 64 snapshots, and sending the fragments they left behind.
// Goal: 1.2 ms or less per frame on one core.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "playlevel.h"
#include "server/sv_local.h"
#include "testclient.h"
#include "tests/modules/snapgame/snapgame.h"

namespace {

constexpr int kClients = 64;
constexpr int kMovers = 512;
constexpr int kFrameMsec = 25;

int g_clock = 1000;
int BenchClock(void) { return g_clock; }
void BenchSleep(int) {}

std::vector<std::unique_ptr<testclient::Client>> g_clients;

int LoopbackPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    return -1;
  }
  close(fd);
  return ntohs(a.sin_port);
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void DeliverPackets() {
  for (int i = 0; i < 100000 && NET_Sleep(0) == 0; i++) {
  }
}

// Fragments and queued messages still due go out; the clock does not move.
void FlushQueues() {
  for (int i = 0; i < 1000 && SV_MsecUntilNextPacket() == 0; i++) {
  }
}

void ClientsTakeTheirFrame() {
  for (auto &c : g_clients) {
    c->Poll(0);
    c->Frame();
  }
}

// The part of a server frame before the snapshots: packets in, the game frame.
void GameFrame() {
  g_clock += kFrameMsec;
  DeliverPackets();
  svs.time += kFrameMsec;
  level.time += kFrameMsec;
  VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
}

bool StartServer() {
  Fuzz_QuietPlatform();
  Sys_SetTestClock(BenchClock);
  Com_SetFrameSleepHook(BenchSleep);
  NET_SetNumericResolver(true);
  char home[] = "/tmp/dv_bench_snapshots_XXXXXX";
  if (!mkdtemp(home)) return false;
  std::string error;
  if (!testclient::WritePlayLevel(std::string(home) + "/snapdv/maps/play.bsp", &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  const int port = LoopbackPort();
  if (port <= 0) return false;
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set fs_game snapdv +set net_enabled 1 "
           "+set net_ip 127.0.0.1 +set net_port %d +set net_socksEnabled 0 +set sv_pure 0 "
           "+set com_hunkMegs 128 +set com_zoneMegs 64 +set dedicated 1 +set sv_maxclients 64 "
           "+set sv_fps 40",
           DV_BINARY_DIR, home, port);
  Com_Init(commandLine);
  NET_Init();
  Cvar_Set("vm_game", "0");
  Cmd_ExecuteString("map play");
  if (level.state != LEVEL_RUNNING) return false;
  Cmd_ExecuteString(("snap_movers " + std::to_string(kMovers)).c_str());
  Cmd_ExecuteString("snap_door 1");
  for (int i = 0; i < kClients; i++) {
    g_clients.push_back(
        std::make_unique<testclient::Client>(("127.0.50." + std::to_string(i + 1)).c_str()));
    g_clients.back()->Connect(port, "\\name\\bench" + std::to_string(i) + "\\snaps\\40");
  }
  for (int step = 0; step < 400; step++) {
    ClientsTakeTheirFrame();
    g_clock += kFrameMsec;
    DeliverPackets();
    FlushQueues();
    SV_Frame(kFrameMsec);
    int active = 0;
    for (auto &c : g_clients) active += c->state() == testclient::TC_ACTIVE;
    if (active == kClients) {
      std::filesystem::remove_all(home);
      return true;
    }
  }
  fprintf(stderr, "sv_snapshots: not every client became active\n");
  return false;
}

void BM_SnapshotsFor64ClientsAnd512Movers(benchmark::State &state) {
  static const bool ready = StartServer();
  if (!ready) {
    state.SkipWithError("the server or its clients did not start");
    return;
  }
  int64_t bytesBefore = 0, snapshotsBefore = 0;
  for (auto &c : g_clients) {
    bytesBefore += c->counters().bytesReceived;
    snapshotsBefore += c->counters().snapshots;
  }
  int64_t sent = 0;
  double cpu = 0;
  for (auto _ : state) {
    ClientsTakeTheirFrame();
    GameFrame();
    const double start = ThreadCpuSeconds();
    SV_EndSnapshotFrame();
    SV_SendSnapshots();
    FlushQueues();
    const double elapsed = ThreadCpuSeconds() - start;
    cpu += elapsed;
    state.SetIterationTime(elapsed);
    for (int i = 0; i < SV_ClientCount(); i++) {
      sent += svs.clients[i].state == CS_ACTIVE && svs.clients[i].lastSnapshotTime == svs.time;
    }
  }
  ClientsTakeTheirFrame();
  int64_t bytes = 0, snapshots = 0;
  for (auto &c : g_clients) {
    bytes += c->counters().bytesReceived;
    snapshots += c->counters().snapshots;
  }
  bytes -= bytesBefore;
  snapshots -= snapshotsBefore;
  const double frames = (double)state.iterations();
  state.counters["ms_per_frame"] = frames > 0 ? cpu * 1000.0 / frames : 0;
  state.counters["snapshots_per_frame"] = frames > 0 ? (double)sent / frames : 0;
  state.counters["bytes_per_snapshot"] = snapshots ? (double)bytes / (double)snapshots : 0;
}
BENCHMARK(BM_SnapshotsFor64ClientsAnd512Movers)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
