// The movement step on the area writer's 40 x 40 grid (1,600 areas, walks across every
// shared edge): 64 bots standing about the grid, each heading for a goal of its own
// across it, one `BotMoveToGoal` each a frame with the route caches warm (goal: all 64
// under 1 ms a frame).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "fuzz/botlib_fuzz.h"

namespace {

constexpr int kBots = 64;
constexpr int kFlags = TFLAG_WALK | TFLAG_AIR | TFLAG_JUMP | TFLAG_WALKOFFLEDGE;
std::vector<uint8_t> aasFile;

// The grid's floor at height 0, as the server's traces would find it; nothing else.
void FloorTrace(botTrace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t,
                const vec3_t end, int, int) {
  memset(trace, 0, sizeof(*trace));
  const float low = mins ? mins[2] : 0;
  float fraction = 1;
  if (end[2] + low < 0 && start[2] + low >= 0) fraction = (start[2] + low) / (start[2] - end[2]);
  trace->fraction = fraction;
  for (int i = 0; i < 3; i++) trace->endPos[i] = start[i] + fraction * (end[i] - start[i]);
  trace->planeNormal[2] = 1;
  trace->entityNum = fraction < 1 ? BOTLIB_ENTITY_WORLD : BOTLIB_ENTITY_NONE;
}
int NoContents(const vec3_t) { return 0; }

struct Bots {
  int handles[kBots];
  botGoal_t goals[kBots];
  botInitMove_t init[kBots];
};

Bots &Level() {
  static Bots bots;
  static bool loaded = false;
  if (loaded) return bots;
  loaded = true;
  botfuzz::Init();
  botimport.Trace = FloorTrace;
  botimport.PointContents = NoContents;
  aasFile = aaswriter::Serialize(aaswriter::BuildWorld(aaswriter::MovementLevel("move_grid40")), 0);
  botfuzz::State &s = botfuzz::S();
  s.fileName = "maps/move_grid40.aas";
  s.fileData = aasFile.data();
  s.fileSize = aasFile.size();
  botlibglobals.maxclients = kBots;
  AAS_Setup();
  if (AAS_LoadMap("move_grid40") != BL_OK) abort();
  AAS_StartFrame(0.1f);
  if (!AAS_Initialized()) abort();
  EA_Setup();
  BotSetupMovement();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(20, 40 * 64 - 20);
  for (int b = 0; b < kBots; b++) {
    bots.handles[b] = BotAllocMoveState();
    if (!bots.handles[b]) abort();
    botInitMove_t &init = bots.init[b];
    memset(&init, 0, sizeof(init));
    VectorSet(init.origin, xy(rng), xy(rng), 24);
    VectorSet(init.viewOffset, 0, 0, 26);
    init.entityNum = b + 1;
    init.client = b;
    init.thinkTime = 0.1f;
    init.presenceType = PRES_NORMAL;
    init.orMoveFlags = MFL_ONGROUND;
    botGoal_t &goal = bots.goals[b];
    memset(&goal, 0, sizeof(goal));
    VectorSet(goal.origin, xy(rng), xy(rng), 24);
    goal.areanum = AAS_PointAreaNum(goal.origin);
    VectorSet(goal.mins, -8, -8, -8);
    VectorSet(goal.maxs, 8, 8, 8);
  }
  return bots;
}

// One frame: every bot thinks once.
int Frame(Bots &bots) {
  int moved = 0;
  for (int b = 0; b < kBots; b++) {
    BotInitMoveState(bots.handles[b], &bots.init[b]);
    botMoveResult_t res;
    BotMoveToGoal(&res, bots.handles[b], &bots.goals[b], kFlags);
    moved += !res.failure;
    EA_ResetInput(b);
  }
  return moved;
}

void BM_SixtyFourBotsMoveAFrame(benchmark::State &state) {
  Bots &bots = Level();
  if (Frame(bots) != kBots) abort();  // every bot has a way; the route caches are warm
  for (auto _ : state) benchmark::DoNotOptimize(Frame(bots));
  state.SetItemsProcessed(state.iterations() * kBots);
  state.counters["us_per_move"] =
      benchmark::Counter((double)kBots * (double)state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cache_bytes"] = AAS_RoutingCacheBytes();
}
BENCHMARK(BM_SixtyFourBotsMoveAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
