// Operations whose systems (models, skins, the world, marks, the batch, the sky) come
// later. Until then they give the safe answers: default handles, nothing loaded,
// nothing found.
#include <cstring>

#include "renderer/rf_local.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_view.h"

// The generic stage iterator comes with the batch, the sky's with the sky; finishing
// installs them already.
void RB_SkyIterator(void) {}
void R_PrepareSkyTexCoords(float) {}

rhandle_t RE_RegisterModel(const char *) { return 0; }
rhandle_t RE_RegisterSkin(const char *) { return 0; }
void RE_LoadWorldMap(const char *) {}
void RE_SetExternalVis(const byte *) {}

int32_t RE_BuildMarkFragments(int32_t, const vec3_t *, const vec3_t, int32_t, vec3_t *, int32_t,
                              markFragmentSpan_t *) {
  return 0;
}

qboolean RE_InterpolateTag(tagOrientation_t *, rhandle_t, int32_t, int32_t, float, const char *) {
  return qfalse;
}

void RE_GetModelBounds(rhandle_t, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    if (mins) mins[i] = 0.0f;
    if (maxs) maxs[i] = 0.0f;
  }
}

qboolean RE_NextEntityToken(char *buffer, int32_t size) {
  if (buffer && size > 0) {
    buffer[0] = '\0';
  }
  return qfalse;
}
qboolean RE_PointInPVS(const vec3_t, const vec3_t) { return qfalse; }

// Until the model table lands every handle is the bad model, drawn as the placeholder;
// the model kinds and the world add nothing.
int32_t R_ModelKindForHandle(rhandle_t) { return MODEL_KIND_BAD; }
void R_AddBrushEntitySurfaces(sceneEntity_t *) {}
void R_AddMD3Surfaces(sceneEntity_t *) {}
void R_AddMDRSurfaces(sceneEntity_t *) {}
void R_AddIQMSurfaces(sceneEntity_t *) {}
void R_AddWorldSurfacesForView(void) {}

// The sun, the stencil-shadow darkening and the flares come with their parts.
void RB_DrawSunQuad(float, shader_t *) {}
void RB_ShadowDarkenPass(void) {}
void RB_DrawFlares(void) {}
