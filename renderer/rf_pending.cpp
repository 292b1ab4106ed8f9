// Operations whose systems (models and skins) come
// later. Until then they give the safe answers: default handles, nothing loaded,
// nothing found.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_view.h"

rhandle_t RE_RegisterModel(const char *) { return 0; }
rhandle_t RE_RegisterSkin(const char *) { return 0; }

qboolean RE_InterpolateTag(tagOrientation_t *, rhandle_t, int32_t, int32_t, float, const char *) {
  return qfalse;
}

// Brush models answer their bounds; model files come later.
void RE_GetModelBounds(rhandle_t handle, vec3_t mins, vec3_t maxs) {
  const model_t *model = R_ModelForHandle(handle);
  for (int i = 0; i < 3; i++) {
    const bool brush = model->type == MOD_BRUSH && model->bmodel;
    if (mins) mins[i] = brush ? model->bmodel->bounds[0][i] : 0.0f;
    if (maxs) maxs[i] = brush ? model->bmodel->bounds[1][i] : 0.0f;
  }
}

// The mesh model kinds come with their loaders.
void R_AddMD3Surfaces(sceneEntity_t *) {}
void R_AddMDRSurfaces(sceneEntity_t *) {}
void R_AddIQMSurfaces(sceneEntity_t *) {}
