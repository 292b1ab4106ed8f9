// Operations whose systems (marks, the light grid's sampling, the sky) come later.
// Until then they give the safe answers: nothing loaded, nothing found.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"

// The generic stage iterator comes with the batch, the sky's with the sky; finishing
// installs them already.
void RB_SkyIterator(void) {}
void R_PrepareSkyTexCoords(float) {}

qboolean RE_SampleLightAtPoint(const vec3_t, vec3_t ambientLight, vec3_t directedLight,
                               vec3_t lightDir) {
  for (int i = 0; i < 3; i++) {
    if (ambientLight) ambientLight[i] = 0.0f;
    if (directedLight) directedLight[i] = 0.0f;
    if (lightDir) lightDir[i] = 0.0f;
  }
  return qfalse;
}


int32_t RE_BuildMarkFragments(int32_t, const vec3_t *, const vec3_t, int32_t, vec3_t *, int32_t,
                              markFragmentSpan_t *) {
  return 0;
}
