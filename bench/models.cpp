// Skinning on the null back end: a 999-vertex IQM surface on 128 joints, each vertex
// with its own blend of four, and a 999-vertex MDR surface with four weights a vertex,
// both between two frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench/rf_bench.h"
#include "renderer/rf_model.h"
#include "tools/modelwriter/modelwriter.h"

namespace {

namespace mw = modelwriter;

mw::Bytes served;
const char *servedName;

// Only the model's own file exists.
int32_t Serve(const char *path, void **buffer) {
  if (buffer) *buffer = nullptr;
  if (strcmp(path, servedName)) return -1;
  if (buffer) {
    char *copy = (char *)Z_Malloc((int)served.size());
    memcpy(copy, served.data(), served.size());
    *buffer = copy;
  }
  return (int32_t)served.size();
}

const model_t *Load(const mw::Bytes &file, const char *name) {
  BenchRenderer();
  served = file;
  servedName = name;
  int32_t (*real)(const char *, void **) = ri.FS_ReadFile;
  ri.FS_ReadFile = Serve;
  const model_t *m = R_ModelForHandle(RE_RegisterModel(name));
  ri.FS_ReadFile = real;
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

}  // namespace

BENCHMARK_MAIN();
