// The tessellator's hot paths on the null back end: appending world faces, grids and
// interpolated MD3 meshes to the batch, and the stage iterator over full batches of a
// two-stage shader whose colours and coordinates are computed, into a back end that
// only counts its draws.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/rf_bench.h"
#include "renderer/rf_tess.h"

namespace {

// Running sum of batch vertices over the draws made in this process; nothing here sets it back to
// zero between runs.
int64_t drawn;
void CountDraw(const struct tessBatch_s *batch, int32_t, qboolean) { drawn += batch->numVertexes; }

// A shader the device draws whole, so appending is all that is measured.
shader_t *PlainShader() {
  // Static storage starts zeroed, so apart from its name this shader has no stages, no iterator
  // and no flags.
  static shader_t shader;
  strcpy(shader.name, "bench");
  return &shader;
}

// Readies the renderer, routes draws to the counter and opens a batch on the world entity.
void Begin(shader_t *shader) {
  BenchRenderer();
  be.Draw = CountDraw;
  backEnd.currentEntity = &backEnd.worldEntity;
  RB_BeginSurface(shader, 0);
}

// Appends one 32-vertex, 30-triangle face again and again. The batch is not emptied inside the
// loop, so whatever the append does when it fills up is part of the time.
void BM_AppendFaces(benchmark::State &state) {
  Begin(PlainShader());
  const int n = 32;
  // The face finds its indexes by a byte offset from its own start, so they must lie in the same
  // object; face comes first, which makes the offset within rec the right one.
  struct {
    faceSurface_t face;
    int32_t indexes[3 * (n - 2)];
  } rec;
  std::vector<float> points(8 * n, 1.0f);
  memset(&rec.face, 0, sizeof(rec.face));
  rec.face.surfaceType = SF_FACE;
  rec.face.numVerts = n;
  rec.face.numIndexes = 3 * (n - 2);
  rec.face.ofsIndexes = (int32_t)offsetof(decltype(rec), indexes);
  rec.face.points = points.data();
  // A fan around vertex 0: i = 0 gives 0, 1, 2 and i = 29 gives 0, 30, 31, the last vertex.
  for (int i = 0; i < n - 2; i++) {
    rec.indexes[3 * i] = 0;
    rec.indexes[3 * i + 1] = i + 1;
    rec.indexes[3 * i + 2] = i + 2;
  }
  for (auto _ : state) {
    rb_surfaceTable[SF_FACE](&rec.face);
  }
  tess.numVertexes = tess.numIndexes = 0;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendFaces);

void BM_AppendGrids(benchmark::State &state) {
  Begin(PlainShader());
  const int w = 17, h = 17;
  std::vector<drawVert_t> verts(w * h);
  memset(verts.data(), 0, verts.size() * sizeof(drawVert_t));
  // One array of 17 zeros serves both columns and rows, which works only while w equals h.
  std::vector<float> errors(w, 0.0f);
  gridSurface_t grid;
  memset(&grid, 0, sizeof(grid));
  grid.surfaceType = SF_GRID;
  grid.width = w;
  grid.height = h;
  grid.widthLodError = errors.data();
  grid.heightLodError = errors.data();
  grid.verts = verts.data();
  for (auto _ : state) {
    rb_surfaceTable[SF_GRID](&grid);
  }
  tess.numVertexes = tess.numIndexes = 0;
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_AppendGrids);

void BM_AppendMd3Interpolated(benchmark::State &state) {
  Begin(PlainShader());
  const int32_t verts = 400, tris = 700;
  // The surface is laid out by hand: a 108-byte header, triangles at 108, texture coordinates at
  // 8508, and two frames of 8-byte vertices from 11708 to 18108.
  const int32_t ofsTris = 108, ofsSt = ofsTris + 12 * tris, ofsXyz = ofsSt + 8 * verts;
  std::vector<byte> data(ofsXyz + 2 * 8 * verts, 0);
  auto put = [&](int ofs, int32_t v) { memcpy(data.data() + ofs, &v, 4); };
  put(0, SF_MD3);
  put(72, 2);
  put(80, verts);
  put(84, tris);
  put(88, ofsTris);
  put(96, ofsSt);
  put(100, ofsXyz);
  // The modulo keeps each index below 400: the last one, 2099, becomes 99.
  for (int32_t i = 0; i < 3 * tris; i++) put(ofsTris + 4 * i, i % verts);
  // Both frames are filled in one run, so frame 1 begins at i = 400. The largest product, 799 * 37
  // = 29563, still fits 16 bits.
  for (int32_t i = 0; i < 2 * verts; i++) {
    const int16_t v[4] = {(int16_t)i, (int16_t)(2 * i), (int16_t)-i, (int16_t)(i * 37)};
    memcpy(data.data() + ofsXyz + 8 * i, v, 8);
  }
  sceneEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  // Two different frames and a fraction between 0 and 1 call for blending. With 0.6 of frame 1 and
  // 0.4 of frame 0, the first coordinate comes to i + 240 before scaling.
  ent.e.frame = 1;
  ent.e.prevFrame = 0;
  ent.e.backLerp = 0.4f;
  for (auto _ : state) {
    backEnd.currentEntity = &ent;
    rb_surfaceTable[SF_MD3](data.data());
    // Emptied on each pass, so one mesh of 400 vertices and 2100 indexes is all the batch ever
    // holds here.
    tess.numVertexes = tess.numIndexes = 0;
  }
  // ent is a local, so the global pointer must leave it before the function returns.
  backEnd.currentEntity = &backEnd.worldEntity;
  state.SetItemsProcessed(state.iterations() * verts);
}
BENCHMARK(BM_AppendMd3Interpolated);

void BM_IterateTwoStages(benchmark::State &state) {
  static shader_t shader;
  static shaderStage_t stages[2];
  static tcMod_t mods[2][TR_MAX_TEXMODS];
  memset(&shader, 0, sizeof(shader));
  memset(stages, 0, sizeof(stages));
  memset(mods, 0, sizeof(mods));
  strcpy(shader.name, "bench2");
  // Zero would name the first stage; -1 names none.
  shader.dlightStage = -1;
  Begin(&shader);
  for (int i = 0; i < 2; i++) {
    stages[i].active = 1;
    stages[i].numTexBundles = 1;
    stages[i].bundle[0].images[0] = trImages.whiteImage;
    stages[i].bundle[0].texMods = mods[i];
    stages[i].vertexInputs = VI_POSITIONS | VI_COLORS0 | VI_TEXCOORDS0;
    shader.stages[i] = &stages[i];
  }
  shader.stageCount = 2;
  shader.stageIterator = RB_IterateStages;
  stageBundle_t &a = stages[0].bundle[0];
  a.tcGen = 3;
  a.numTexMods = 1;
  mods[0][0].type = 3;
  mods[0][0].scroll[0] = 0.5f;
  a.rgbGen = 8;
  a.rgbWave = {0.5f, 0.5f, 0.0f, 1.0f, GF_SIN};
  a.alphaGen = 0;
  stageBundle_t &b = stages[1].bundle[0];
  b.tcGen = 4;
  b.numTexMods = 1;
  mods[1][0].type = 6;
  mods[1][0].rotateSpeed = 30.0f;
  b.rgbGen = 6;
  b.alphaGen = 7;
  b.alphaWave = {0.5f, 0.5f, 0.0f, 2.0f, GF_TRIANGLE};
  // Begin opened the batch while the shader had no stages; it is opened again now that the stage
  // count and iterator are set.
  RB_BeginSurface(&shader, 0);
  // 996 is 3 * 332, so the indexes form whole triangles and each vertex is used once.
  const int n = 996;
  for (int i = 0; i < n; i++) {
    tess.xyz[i][0] = (float)i;
    tess.xyz[i][1] = (float)(i % 7);
    tess.xyz[i][2] = 3.0f;
    tess.normal[i][2] = 1.0f;
    tess.indexes[i] = (uint32_t)i;
  }
  tess.numVertexes = n;
  tess.numIndexes = n;
  for (auto _ : state) {
    // Time moves on 1 ms a pass, so the waves, the scroll and the rotation get a new input while
    // the geometry stays the same.
    tess.shaderTime += 0.001;
    RB_IterateStages();
  }
  tess.numVertexes = tess.numIndexes = 0;
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["drawn"] = (double)drawn;
}
BENCHMARK(BM_IterateTwoStages);

}  // namespace

BENCHMARK_MAIN();
