// Loads arbitrary bytes as the renderer's world, and a generated map with bytes of the
// input laid over it, each after a fresh registration; then asks what a client asks of
// a loaded world: leaves, visibility, entity tokens, model bounds, and views of it with
// an entity, a sprite, a polygon and lights.
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "fuzz/memscripts.h"
#include "mapwriter.h"
#include "renderer/rf_bsp.h"

namespace {

std::vector<uint8_t> g_base;
std::vector<uint8_t> g_map;  // the file "maps/fuzz.bsp" serves
const rendererExports_t *g_re;

int32_t ReadFile(const char *path, void **buffer) {
  if (strcmp(path, "maps/fuzz.bsp")) return memscripts::ReadFile(path, buffer);
  char *copy = (char *)Z_Malloc((int)g_map.size() + 1);
  if (!g_map.empty()) memcpy(copy, g_map.data(), g_map.size());
  copy[g_map.size()] = 0;
  *buffer = copy;
  return (int32_t)g_map.size();
}

void Init() {
  g_re = memscripts::BindRenderer(RB_NullBackEnd(),
                                  [](rendererImports_t *imports) { imports->FS_ReadFile = ReadFile; });

  mapwriter::Builder b;
  b.AddShader("textures/fuzz/floor", 0, 1);
  b.AddShader("textures/fuzz/hidden", 0x80, 1);
  for (int i = 0; i < 8; i++) {
    const float lo[3] = {(float)(i * 60 - 240), (float)(i % 3 * 50), 0};
    const float hi[3] = {lo[0] + 40, lo[1] + 40, (float)(24 + i * 8)};
    b.AddBox(lo, hi, 0);
  }
  const float f0[3] = {-200, 0, 0}, f1[3] = {-100, 40, 30};
  b.AddFog("textures/fuzz/fog", f0, f1, 3);
  std::vector<float> arch, flat, bowl;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      arch.insert(arch.end(), {0.0f + i * 32, 100.0f + j * 32, i == 1 ? 60.0f : 0});
      flat.insert(flat.end(), {64.0f + i * 16, 100.0f + j * 32, 0});
    }
  }
  for (int j = 0; j < 5; j++) {
    for (int i = 0; i < 5; i++) {
      bowl.insert(bowl.end(), {-200.0f + i * 40, 300.0f + j * 40, (float)((i - 2) * (i - 2)) * 30});
    }
  }
  b.AddPatch(0, 3, 3, arch);
  b.AddPatch(0, 3, 3, flat);
  b.AddPatch(0, 5, 5, bowl);
  b.AddPatch(1, 3, 3, flat);
  mapwriter::DrawSurface soup;
  soup.surface.type = 3;
  soup.surface.fog = 0;
  for (int i = 0; i < 4; i++) {
    mapwriter::DrawVert v;
    v.xyz[0] = (float)(i * 10);
    v.xyz[1] = (float)(i & 1) * 10;
    soup.verts.push_back(v);
  }
  soup.indexes = {0, 1, 2, 1, 3, 2};
  b.AddSurface(soup);
  mapwriter::DrawSurface flare;
  flare.surface.type = 4;
  b.AddSurface(flare);
  b.DrawBrushFaces();
  b.SetLightmaps(2);
  const float grid[3] = {64, 64, 128};
  b.SetLightGrid(grid);
  b.SetAreaSplitsX({0});
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"64 64 128\"\n}\n{\n}\n");
  b.BeginModel();
  const float d0[3] = {0, 0, 0}, d1[3] = {16, 64, 96};
  b.AddBox(d0, d1, 0);
  g_base = mapwriter::Serialize(b.Build(2, true));
}

void Exercise() {
  if (!trw.current) return;
  const vec3_t pts[4] = {{-230, 10, 5}, {0, 0, 0}, {1e6f, -1e6f, 3}, {20, 120, 10}};
  for (int i = 0; i < 4; i++) {
    R_PointInLeaf(pts[i]);
    g_re->PointInPVS(pts[i], pts[(i + 1) & 3]);
  }
  char token[64];
  for (int i = 0; i < 64 && g_re->NextEntityToken(token, sizeof(token)); i++) {
  }
  vec3_t mins, maxs;
  for (int m = 0; m < 4; m++) g_re->GetModelBounds(m, mins, maxs);

  // Views from points of what was loaded, with a brush model, a sprite and lights.
  const brushModel_t *world = trw.current->numBrushModels > 0 ? &trw.current->brushModels[0] : nullptr;
  for (int i = 0; i < 4; i++) {
    sceneDef_t scene;
    memset(&scene, 0, sizeof(scene));
    scene.width = 64;
    scene.height = 48;
    scene.fovX = 90;
    scene.fovY = 73.74f;
    scene.time = 1000 * i;
    VectorCopy(pts[i], scene.viewOrigin);
    if (i == 1 && world) {
      for (int k = 0; k < 3; k++) scene.viewOrigin[k] = (world->bounds[0][k] + world->bounds[1][k]) * 0.5f;
    }
    const float yaw = (float)i * 1.6f;
    scene.viewAxis[0][0] = cosf(yaw);
    scene.viewAxis[0][1] = sinf(yaw);
    scene.viewAxis[1][0] = -sinf(yaw);
    scene.viewAxis[1][1] = cosf(yaw);
    scene.viewAxis[2][2] = 1;
    if (i == 2) memset(scene.areaMask, 0xAA, sizeof(scene.areaMask));
    g_re->BeginFrame(0);
    refEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.reType = RT_MODEL;
    ent.model = 2;
    ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
    VectorCopy(scene.viewOrigin, ent.origin);
    ent.origin[0] += 50;
    g_re->AddRefEntityToScene(&ent, qfalse);
    ent.reType = RT_SPRITE;
    ent.radius = 8;
    g_re->AddRefEntityToScene(&ent, qfalse);
    // a mark's polygon, which looks its fog volume up in the loaded fogs
    polyVertex_t poly[3];
    memset(poly, 0, sizeof(poly));
    for (int v = 0; v < 3; v++) {
      VectorCopy(ent.origin, poly[v].xyz);
      poly[v].xyz[v] += 16;
    }
    g_re->AddPolyToScene(0, 3, poly, 1);
    for (int l = 0; l < 3; l++) {
      g_re->AddLightToScene(ent.origin, 200, 1, 0.5f, 0.25f);
    }
    g_re->RenderScene(&scene);
    g_re->EndFrame(nullptr, nullptr);
  }
}

void Load() {
  Hunk_Clear();
  Com_ResetErrorState();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    g_re->StartRegistration(nullptr);
    g_re->LoadWorldMap("maps/fuzz.bsp");
    Exercise();
  }
  errorRecoveryArmed = false;
  Com_ResetErrorState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  // Maximally subdivided patches cost 190 KB of zone each; the bound keeps a run's
  // memory inside the fuzzing limits.
  if (size > (1 << 14)) return 0;
  if (size > 0 && (data[0] & 1)) {
    // pairs of (offset, byte) patch the generated map
    g_map = g_base;
    Fuzz_PatchBytes(g_map.data(), g_map.size(), data, size);
  } else {
    g_map.assign(data, data + size);
  }
  Load();
  return 0;
}
