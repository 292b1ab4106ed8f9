// The area system on the 40 x 40 grid of the area writer: point lookups, box traces and
// line traces through the areas, per second, and a frame of 1,000 moving entities
// relinked into the areas their boxes touch (goal: under 0.5 ms a frame).
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/l_libvar.h"
#include "fuzz/botlib_fuzz.h"

namespace {

constexpr float kSide = 40 * 64;  // the grid's cells are 64 units wide

int NoContents(const vec3_t) { return 0; }

// Loads the grid once for the whole run.
void LoadGrid() {
  static std::vector<uint8_t> file;
  if (!file.empty()) {
    return;
  }
  botfuzz::Init();
  botimport.PointContents = NoContents;
  file = aaswriter::Serialize(aaswriter::BuildWorld(aaswriter::CatalogueLevel("grid40")), 0);
  botfuzz::State &s = botfuzz::S();
  s.fileName = "maps/grid40.aas";
  s.fileData = file.data();
  s.fileSize = file.size();
  AAS_Setup();
  if (AAS_LoadMap("grid40") != 0) {
    abort();
  }
  AAS_StartFrame(0.05f);
}

std::vector<std::array<float, 3>> RandomPoints(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> xy(-20, kSide + 20), z(-10, 138);
  std::vector<std::array<float, 3>> points((size_t)count);
  for (auto &p : points) p = {xy(rng), xy(rng), z(rng)};
  return points;
}

void BM_PointAreaNum(benchmark::State &state) {
  LoadGrid();
  const auto points = RandomPoints(4096, 1);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AAS_PointAreaNum(points[i++ & 4095].data()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointAreaNum);

// Box traces of up to 512 units in the open, as a prediction's moves are.
void BM_TraceBoundingBox(benchmark::State &state) {
  LoadGrid();
  const auto starts = RandomPoints(4096, 2);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-256, 256);
  std::vector<std::array<float, 3>> ends(starts.size());
  for (size_t k = 0; k < starts.size(); k++) {
    ends[k] = {starts[k][0] + d(rng), starts[k][1] + d(rng), 64};
  }
  std::vector<std::array<float, 3>> open(starts.size());
  for (size_t k = 0; k < starts.size(); k++) open[k] = {starts[k][0], starts[k][1], 64};
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & 4095;
    benchmark::DoNotOptimize(AAS_TraceBoundingBox(open[k].data(), ends[k].data(), PRES_NORMAL, -1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceBoundingBox);

void BM_TraceAreas(benchmark::State &state) {
  LoadGrid();
  const auto starts = RandomPoints(4096, 4), ends = RandomPoints(4096, 5);
  int areas[64];
  vec3_t points[64];
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & 4095;
    benchmark::DoNotOptimize(AAS_TraceAreas(starts[k].data(), ends[k].data(), areas, points, 64));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceAreas);

// A frame: the frame step, then every entity moved a little and updated.
void BM_RelinkMovingEntities(benchmark::State &state) {
  LoadGrid();
  constexpr int kEntities = 1000;
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> xy(32, kSide - 32), step(-12, 12);
  std::vector<botEntityState_t> ents(kEntities);
  for (auto &e : ents) {
    e = botEntityState_t{};
    e.type = 1;
    e.solid = 2;
    e.origin[0] = xy(rng);
    e.origin[1] = xy(rng);
    e.origin[2] = 24;
    e.mins[0] = e.mins[1] = -15;
    e.mins[2] = -24;
    e.maxs[0] = e.maxs[1] = 15;
    e.maxs[2] = 32;
  }
  // the moves of 64 frames, replayed
  std::vector<float> moves(64 * kEntities * 2);
  for (float &m : moves) m = step(rng);
  float time = 1;
  size_t frame = 0;
  for (auto _ : state) {
    AAS_StartFrame(time += 0.05f);
    const float *m = &moves[(frame++ & 63) * kEntities * 2];
    for (int e = 0; e < kEntities; e++) {
      botEntityState_t &s = ents[(size_t)e];
      for (int a = 0; a < 2; a++) {
        s.origin[a] += m[2 * e + a];
        if (s.origin[a] < 32 || s.origin[a] > kSide - 32) s.origin[a] -= 2 * m[2 * e + a];
      }
      AAS_UpdateEntity(e + 1, &s);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.counters["links_free"] = AAS_FreeLinkCount();
}
BENCHMARK(BM_RelinkMovingEntities)->Unit(benchmark::kMicrosecond);

// A second of a bot walking across the grid, predicted frame by frame.
void BM_PredictWalk(benchmark::State &state) {
  LoadGrid();
  const vec3_t origin = {100, 100, 0}, vel = {320, 0, 0}, cmd = {320, 40, 0};
  aasPredictedMove_t move;
  for (auto _ : state) {
    AAS_PredictClientMovement(&move, -1, origin, PRES_NORMAL, 1, vel, cmd, 10, 10, 0.1f,
                              PSTOP_GAP | PSTOP_ENTERWATER, 0, 0);
    benchmark::DoNotOptimize(move.endPos[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PredictWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
