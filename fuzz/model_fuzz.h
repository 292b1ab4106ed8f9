// What the model fuzz targets share: the input served as the one model (or skin) file
// there is beside the sample level (and the sample model), a fresh registration and
// level per run, and drawing whatever loaded: every surface of the model tessellated
// into the batch for frames the input picks, its tags asked for, its bounds read, and
// the model drawn once as an entity on the sample level. Nothing may crash or read
// past the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/memscripts.h"
#include "renderer/rf_model.h"
#include "tests/support/refimports.h"

namespace modelfuzz {

inline const uint8_t *input;
inline size_t inputSize;
inline const char *inputName;
inline const rendererExports_t *re;

// A file the build wrote (the sample content below the base game folder); empty when
// it is missing.
inline std::vector<uint8_t> ReadBuildFile(const char *path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path, "rb");
  if (!f) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

// A full 640 x 480 view from the west end of the sample level's first room, looking
// east along the level.
inline sceneDef_t SampleLevelView() {
  sceneDef_t s = refimports::FullScene(0);
  s.viewOrigin[0] = -480;
  s.viewOrigin[2] = 48;
  return s;
}

struct servedFile_t {
  const char *name;
  const char *path;
  std::vector<uint8_t> bytes;
};
// Read at the first run; a missing one stops the target, which then has nothing to
// draw on.
inline servedFile_t *SampleFiles() {
  static servedFile_t files[] = {
      {"maps/sample.bsp", DV_BINARY_DIR "/yxdv4/maps/sample.bsp", {}},
      {"models/sample/crate.md3", DV_BINARY_DIR "/yxdv4/models/sample/crate.md3", {}},
  };
  static const bool read = [] {
    for (servedFile_t &f : files) {
      f.bytes = ReadBuildFile(f.path);
      if (f.bytes.empty()) {
        fprintf(stderr, "no %s: build the sample content first\n", f.path);
        abort();
      }
    }
    return true;
  }();
  (void)read;
  return files;
}
constexpr int NUM_SAMPLE_FILES = 2;

inline int32_t Serve(const void *data, size_t size, void **buffer) {
  if (buffer) {
    char *copy = (char *)Z_Malloc((int)size + 1);
    if (size) memcpy(copy, data, size);
    copy[size] = '\0';
    *buffer = copy;
  }
  return (int32_t)size;
}

// Only the input's name and the sample files exist.
inline int32_t ReadInput(const char *path, void **buffer) {
  if (buffer) *buffer = nullptr;
  if (!strcmp(path, inputName)) return Serve(input, inputSize, buffer);
  const servedFile_t *files = SampleFiles();
  for (int i = 0; i < NUM_SAMPLE_FILES; i++) {
    if (!strcmp(path, files[i].name)) return Serve(files[i].bytes.data(), files[i].bytes.size(), buffer);
  }
  return -1;
}

// A fresh renderer with the sample level loaded; the input is served from now on.
inline void Start(const char *name, const uint8_t *data, size_t size) {
  if (!re) {
    re = memscripts::BindRenderer(RB_NullBackEnd(), [](rendererImports_t *imports) { imports->FS_ReadFile = ReadInput; });
  } else {
    re->Shutdown(0);
  }
  input = data;
  inputSize = size;
  inputName = name;
  Hunk_Clear();
  rendererConfig_t config;
  re->StartRegistration(&config);
  re->LoadWorldMap("maps/sample.bsp");
  if (!tr.world) __builtin_trap();
}

// Draws a model once as an entity at the sample level's start, in the view above:
// culled, lit, fogged, queued with its shadows, sorted and tessellated.
// The input's choice picks the frame flags, shadows and skin.
inline void DrawEntity(rhandle_t model, rhandle_t skin, int32_t frame, int32_t oldFrame, uint8_t choice) {
  Cvar_Set("cg_shadows", (choice & 1) ? "2" : (choice & 2) ? "3" : "1");
  re->BeginFrame(0);
  refEntity_t e;
  memset(&e, 0, sizeof(e));
  e.reType = RT_MODEL;
  e.model = model;
  e.skin = (choice & 4) ? skin : 0;
  e.skinIndex = (int8_t)choice >> 3;
  e.renderFlags = ((choice & 8) ? RF_WRAP_FRAMES : 0) | ((choice & 16) ? RF_PROJECTION_SHADOW : 0) |
                  ((choice & 32) ? RF_MIRROR_ONLY : 0);
  e.frame = frame;
  e.prevFrame = oldFrame;
  e.backLerp = 0.25f;
  e.origin[0] = -256;
  e.origin[2] = 24;
  e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
  re->AddRefEntityToScene(&e, qfalse);
  const sceneDef_t s = SampleLevelView();
  re->RenderScene(&s);
  re->EndFrame(nullptr, nullptr);
}

inline void DrawSurface(void *surface) {
  RB_BeginSurface(tr.defaultShader, 0);
  rb_surfaceTable[*(const int32_t *)surface](surface);
  if (tess.numVertexes > SHADER_MAX_VERTEXES || tess.numIndexes > SHADER_MAX_INDEXES) __builtin_trap();
  for (int32_t i = 0; i < tess.numIndexes; i++) {
    if (tess.indexes[i] >= (uint32_t)tess.numVertexes) __builtin_trap();
  }
  tess.numVertexes = tess.numIndexes = 0;
}

// Draws every surface of a loaded model once as an entity at the frames given.
inline void Draw(rhandle_t handle, int32_t frame, int32_t oldFrame) {
  static sceneEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  ent.e.frame = frame;
  ent.e.prevFrame = oldFrame;
  ent.e.backLerp = 0.5f;
  backEnd.currentEntity = &ent;
  const model_t *m = R_ModelForHandle(handle);
  if (m->type == MOD_MESH) {
    for (int lod = 0; lod < m->numLods; lod++) {
      byte *md3 = (byte *)m->md3[lod];
      byte *surf = md3 + R_GetInt32(md3, MD3H_OFS_SURFACES);
      for (int32_t i = 0; i < R_GetInt32(md3, MD3H_SURFACES); i++) {
        DrawSurface(surf);
        surf += R_GetInt32(surf, MD3S_OFS_END);
      }
    }
  } else if (m->type == MOD_MDR) {
    byte *mdr = (byte *)m->modelData;
    byte *lod = mdr + R_GetInt32(mdr, MDRH_OFS_LODS);
    for (int32_t l = 0; l < R_GetInt32(mdr, MDRH_LODS); l++) {
      byte *surf = lod + R_GetInt32(lod, 4);
      for (int32_t i = 0; i < R_GetInt32(lod, 0); i++) {
        DrawSurface(surf);
        surf += R_GetInt32(surf, MDRS_OFS_END);
      }
      lod += R_GetInt32(lod, 8);
    }
  } else if (m->type == MOD_IQM) {
    iqmModelData_t *d = (iqmModelData_t *)m->modelData;
    for (int32_t i = 0; i < d->numSurfaces; i++) DrawSurface(&d->surfaces[i]);
  }
  backEnd.currentEntity = &backEnd.worldEntity;
  tagOrientation_t tag;
  re->InterpolateTag(&tag, handle, frame, oldFrame, 0.5f, "tag_weapon");
  vec3_t mins, maxs;
  re->GetModelBounds(handle, mins, maxs);
}

inline int LoadAndDraw(const char *name, const uint8_t *data, size_t size) {
  if (size > (1 << 20)) return 0;
  Start(name, data, size);
  const rhandle_t h = re->RegisterModel(name);
  if (h) {
    // Frames from the input's last bytes: inside, beyond and below the model's.
    int32_t frame = 0, oldFrame = 0;
    if (size >= 8) {
      memcpy(&frame, data + size - 8, 4);
      memcpy(&oldFrame, data + size - 4, 4);
    }
    Draw(h, frame, oldFrame);
    Draw(h, 0, 1);
    DrawEntity(h, 0, frame, oldFrame, size >= 9 ? data[size - 9] : 0);
  }
  return 0;
}

}  // namespace modelfuzz
