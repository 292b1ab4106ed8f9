// What the model fuzz targets share: the input served as the one model (or skin) file
// there is, a fresh registration per run, and drawing whatever loaded: every surface of
// the model tessellated into the batch for frames the input picks, its tags asked for
// and its bounds read. Nothing may crash or read past the file.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz/memscripts.h"
#include "renderer/rf_model.h"

namespace modelfuzz {

inline const uint8_t *input;
inline size_t inputSize;
inline const char *inputName;
inline const rendererExports_t *re;

// Only the input's name exists.
inline int32_t ReadInput(const char *path, void **buffer) {
  if (buffer) *buffer = nullptr;
  if (strcmp(path, inputName)) return -1;
  if (buffer) {
    char *copy = (char *)Z_Malloc((int)inputSize + 1);
    memcpy(copy, input, inputSize);
    copy[inputSize] = '\0';
    *buffer = copy;
  }
  return (int32_t)inputSize;
}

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
  }
  return 0;
}

}  // namespace modelfuzz
