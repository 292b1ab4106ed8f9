// Skinning on the null back end: a 999-vertex IQM surface on 128 joints, each vertex
// with its own blend of four, and a 999-vertex MDR surface with four weights a vertex,
// both between two frames (goal: 10 million vertexes a second). And the entity pass of
// 200 MD3 entities of three levels on the sample level: culled, lit from its light
// grid, given a level and queued (goal: under 0.5 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/rf_bench.h"
#include "fuzz/model_fuzz.h"
#include "renderer/rf_model.h"
#include "renderer/rf_view.h"
#include "tools/modelwriter/modelwriter.h"

namespace {

namespace mw = modelwriter;

// The files a benchmark serves; any other name does not exist.
std::vector<std::pair<std::string, mw::Bytes>> served;

int32_t Serve(const char *path, void **buffer) {
  if (buffer) *buffer = nullptr;
  for (const auto &f : served) {
    if (f.first != path) continue;
    if (buffer) {
      char *copy = (char *)Z_Malloc((int)f.second.size() + 1);
      memcpy(copy, f.second.data(), f.second.size());
      copy[f.second.size()] = '\0';
      *buffer = copy;
    }
    return (int32_t)f.second.size();
  }
  return -1;
}

// Runs fn with the files above served in place of the renderer's own.
template <typename F>
void Serving(std::vector<std::pair<std::string, mw::Bytes>> files, F &&fn) {
  BenchRenderer();
  served = std::move(files);
  int32_t (*real)(const char *, void **) = ri.FS_ReadFile;
  ri.FS_ReadFile = Serve;
  fn();
  ri.FS_ReadFile = real;
}

const model_t *Load(const mw::Bytes &file, const char *name) {
  const model_t *m = nullptr;
  Serving({{name, file}}, [&] { m = R_ModelForHandle(RE_RegisterModel(name)); });
  return m;
}

sceneEntity_t entity;

void Draw(benchmark::State &state, void *surface, int32_t verts) {
  entity.e.frame = 1;
  entity.e.prevFrame = 0;
  entity.e.backLerp = 0.3f;
  backEnd.currentEntity = &entity;
  RB_BeginSurface(tr.defaultShader, 0);
  for (auto _ : state) {
    tess.numVertexes = tess.numIndexes = 0;
    rb_surfaceTable[*(const int32_t *)surface](surface);
  }
  tess.numVertexes = tess.numIndexes = 0;
  backEnd.currentEntity = &backEnd.worldEntity;
  state.SetItemsProcessed(state.iterations() * verts);
}

void BM_SkinIQM(benchmark::State &state) {
  mw::IqmModel m;
  const int joints = 128, verts = 999;
  for (int j = 0; j < joints; j++) {
    m.joints.push_back({"j" + std::to_string(j), j - 1, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}});
    mw::IqmPose p;
    p.parent = j - 1;
    p.offset = {0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    p.mask = 0x7f;
    p.scale = {0.01f, 0.01f, 0, 0.0001f, 0.0001f, 0.0001f, -0.0001f, 0, 0, 0};
    m.poses.push_back(p);
  }
  m.numFrames = 2;
  for (int f = 0; f < 2; f++) {
    for (int j = 0; j < joints; j++) {
      for (int k = 0; k < 7; k++) m.frameData.push_back((uint16_t)(f * 100 + j + k));
    }
  }
  for (int v = 0; v < verts; v++) {
    m.positions.push_back({(float)(v % 10), (float)(v / 10), 0});
    m.normals.push_back({0, 0, 1});
    m.texcoords.push_back({0, 0});
    m.blendIndexes.push_back({(uint8_t)(v % 128), (uint8_t)((v + 1) % 128), (uint8_t)((v + 2) % 128), (uint8_t)((v + 3) % 128)});
    const float w = 0.1f + (float)(v % 50) / 100.0f;
    m.blendWeights.push_back({w, (1 - w) / 3, (1 - w) / 3, (1 - w) / 3});
  }
  for (int t = 0; t + 2 < verts; t += 3) m.triangles.insert(m.triangles.end(), {t, t + 1, t + 2});
  m.meshes = {{"body", "bench", 0, verts, 0, (int32_t)(m.triangles.size() / 3)}};
  const model_t *mod = Load(mw::WriteIQM(m), "bench/skin.iqm");
  if (mod->type != MOD_IQM) {
    state.SkipWithError("the model did not load");
    return;
  }
  Draw(state, &((iqmModelData_t *)mod->modelData)->surfaces[0], verts);
}
BENCHMARK(BM_SkinIQM);

void BM_SkinMDR(benchmark::State &state) {
  mw::MdrModel m;
  m.numBones = 128;
  m.frames.resize(2);
  for (int f = 0; f < 2; f++) {
    for (int b = 0; b < 128; b++) {
      const float a = 0.01f * (float)(b + f);
      m.frames[f].push_back({std::cos(a), -std::sin(a), 0, (float)b, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, (float)f});
    }
  }
  mw::MdrSurface s;
  s.name = "body";
  s.shader = "bench";
  for (int v = 0; v < 999; v++) {
    mw::MdrVertex vert;
    for (int k = 0; k < 4; k++) vert.weights.push_back({(v + k) % 128, 0.25f, {(float)k, (float)(v % 7), 1}});
    s.verts.push_back(vert);
  }
  for (int t = 0; t + 2 < 999; t += 3) s.triangles.insert(s.triangles.end(), {t, t + 1, t + 2});
  m.lods = {{s}};
  const model_t *mod = Load(mw::WriteMDR(m), "bench/skin.mdr");
  if (mod->type != MOD_MDR) {
    state.SkipWithError("the model did not load");
    return;
  }
  byte *mdr = (byte *)mod->modelData;
  byte *lod = mdr + R_GetInt32(mdr, MDRH_OFS_LODS);
  Draw(state, lod + R_GetInt32(lod, 4), 999);
}
BENCHMARK(BM_SkinMDR);

// 200 entities of a three-level MD3 in a 20 x 10 block ahead of the viewer, who stands
// at the west end of the sample level looking east: from 20 to 1460 units away, across
// the level's width, so that the near ones at the sides are culled, some stand in the
// fog and the far ones draw coarser levels. The view is set up once by a scene; the
// pass is timed alone.
void BM_EntityPassMD3(benchmark::State &state) {
  static bool worldLoaded = false;
  const rendererExports_t *re = BenchRenderer();
  const mw::Bytes map = modelfuzz::ReadBuildFile(DV_BINARY_DIR "/yxdv4/maps/sample.bsp");
  if (map.empty()) {
    state.SkipWithError("no sample level: build the sample_map target first");
    return;
  }
  const mw::Bytes md3 = mw::WriteMD3(mw::SampleMD3(3, 200, 300));
  rhandle_t model = 0;
  Serving({{"maps/sample.bsp", map}, {"bench/e.md3", md3}, {"bench/e_1.md3", md3}, {"bench/e_2.md3", md3}}, [&] {
    if (!worldLoaded) re->LoadWorldMap("maps/sample.bsp");
    worldLoaded = true;
    model = RE_RegisterModel("bench/e.md3");
  });
  if (!tr.world || R_ModelForHandle(model)->numLods != 3) {
    state.SkipWithError("the sample level or the model did not load");
    return;
  }
  re->BeginFrame(0);
  for (int i = 0; i < 200; i++) {
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = RT_MODEL;
    e.model = model;
    e.origin[0] = -460.0f + (float)(i / 20) * 160.0f;
    e.origin[1] = ((float)(i % 20) - 9.5f) * 25.0f;
    e.origin[2] = 24.0f;
    e.frame = i % 3;
    e.prevFrame = (i + 1) % 3;
    e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
    re->AddRefEntityToScene(&e, qfalse);
  }
  const sceneDef_t s = modelfuzz::SampleLevelView();
  re->RenderScene(&s);
  const int32_t first = tr.refdef.numDrawSurfs;
  int32_t queued = 0;
  for (auto _ : state) {
    tr.refdef.numDrawSurfs = first;
    for (int32_t i = 0; i < tr.refdef.numEntities; i++) tr.refdef.entities[i].lightingCalculated = qfalse;
    R_AddEntitySurfaces();
    queued = tr.refdef.numDrawSurfs - first;
  }
  tr.refdef.numDrawSurfs = first;
  re->EndFrame(nullptr, nullptr);
  state.counters["entities"] = 200;
  state.counters["queued"] = queued;
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_EntityPassMD3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
