// The effects' hot paths on the null back end: clipping a frame's sky triangles onto
// the cube sides, and mark fragments on a generated world.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bench/rf_bench.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_effects.h"
#include "tests/support/quadface.h"

namespace {

// 500 sky triangles on a dome around the viewer, as a sky shader's batch would hold.
void BM_ClipSkyTriangles(benchmark::State &state) {
  BenchRenderer();
  static tessBatch_t batch;
  memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
  backEnd.viewParms.zFar = 4096.0f;
  // A strip along a spiral over the whole sphere: triangle t is vertexes t, t+1, t+2.
  const int triangles = 500;
  batch.numVertexes = triangles + 2;
  for (int i = 0; i < batch.numVertexes; i++) {
    const float y = (float)i * 0.35f, p = -1.5f + 3.0f * (float)i / (float)batch.numVertexes;
    float *v = batch.xyz[i];
    v[0] = 2000.0f * cosf(p) * cosf(y);
    v[1] = 2000.0f * cosf(p) * sinf(y);
    v[2] = 2000.0f * sinf(p);
    v[3] = 1.0f;
  }
  batch.numIndexes = 0;
  for (int t = 0; t < triangles; t++) {
    for (int k = 0; k < 3; k++) batch.indexes[batch.numIndexes++] = (uint32_t)(t + k);
  }
  for (auto _ : state) {
    RB_ClipSkyTriangles(&batch);
    int32_t mins[2], maxs[2];
    benchmark::DoNotOptimize(RB_SkySideRange(4, mins, maxs));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipSkyTriangles)->Unit(benchmark::kMicrosecond);

// A floor of 1000 tiles of 32 x 32 units (40 x 25), each its own two-triangle face in
// its own leaf of a balanced tree of axial planes, as a loaded world would hold it.
struct MarkWorld {
  std::vector<QuadFace> faces = std::vector<QuadFace>(1000);
  std::vector<worldSurface_t> surfaces = std::vector<worldSurface_t>(1000);
  std::vector<worldSurface_t *> leafSurfaces = std::vector<worldSurface_t *>(1000);
  std::vector<worldNode_t> nodes = std::vector<worldNode_t>(2000);
  std::vector<plane_t> planes = std::vector<plane_t>(1000);
  int usedNodes = 0, usedPlanes = 0;
  shader_t shader{};
  world_t world{};

  // Tiles x0..x1, y0..y1 (exclusive) under one node.
  worldNode_t *Build(int x0, int x1, int y0, int y1) {
    worldNode_t *node = &nodes[usedNodes++];
    memset(node, 0, sizeof(*node));
    if (x1 - x0 == 1 && y1 - y0 == 1) {
      const int tile = y0 * 40 + x0;
      node->firstMarkSurface = &leafSurfaces[tile];
      node->numMarkSurfaces = 1;
      return node;
    }
    plane_t *plane = &planes[usedPlanes++];
    memset(plane, 0, sizeof(*plane));
    node->contents = -1;
    node->plane = plane;
    // Split the longer side in half; the upper half is in front.
    const int axis = x1 - x0 >= y1 - y0 ? 0 : 1;
    const int lo[2] = {x0, y0}, hi[2] = {x1, y1};
    const int mid = (lo[axis] + hi[axis]) / 2;
    plane->type = (byte)axis;
    plane->normal[axis] = 1.0f;
    plane->dist = (float)(mid * 32);
    int front[4] = {x0, x1, y0, y1}, back[4] = {x0, x1, y0, y1};
    front[axis * 2] = mid;
    back[axis * 2 + 1] = mid;
    node->children[0] = Build(front[0], front[1], front[2], front[3]);
    node->children[1] = Build(back[0], back[1], back[2], back[3]);
    SetPlaneSignbits(plane);
    return node;
  }

  MarkWorld() {
    strcpy(shader.name, "floor");
    for (int t = 0; t < 1000; t++) {
      QuadFace &f = faces[t];
      const float x = (float)(t % 40 * 32), y = (float)(t / 40 * 32);
      FillQuadFace(f, x, y, x + 32, y + 32, 0.0f);
      surfaces[t] = worldSurface_t{};
      surfaces[t].shader = &shader;
      surfaces[t].data = (surfaceType_t *)&f.face;
      leafSurfaces[t] = &surfaces[t];
    }
    world.nodes = Build(0, 40, 0, 25);
    world.numNodes = usedNodes;
  }
};

// A 16 x 16 scorch at a different spot of the floor each call.
void BM_MarkFragments(benchmark::State &state) {
  BenchRenderer();
  static MarkWorld *w = new MarkWorld;
  trw.current = &w->world;
  vec3_t points[64];
  markFragmentSpan_t fragments[128];
  int64_t made = 0;
  int spot = 0;
  for (auto _ : state) {
    const float cx = 20.0f + (float)(spot * 37 % 1240), cy = 20.0f + (float)(spot * 53 % 760);
    spot++;
    const vec3_t square[4] = {{cx - 8, cy - 8, 1}, {cx - 8, cy + 8, 1}, {cx + 8, cy + 8, 1},
                              {cx + 8, cy - 8, 1}};
    const vec3_t down = {0, 0, -20};
    made += RE_BuildMarkFragments(4, square, down, 64, points, 128, fragments);
  }
  trw.current = nullptr;
  state.SetItemsProcessed(state.iterations());
  state.counters["fragments"] = benchmark::Counter((double)made, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MarkFragments);

}  // namespace

BENCHMARK_MAIN();
