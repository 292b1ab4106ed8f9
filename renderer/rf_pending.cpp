// Operations whose systems (the light grid's sampling) come later. Until then they
// give the safe answers: nothing found.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"

qboolean RE_SampleLightAtPoint(const vec3_t, vec3_t ambientLight, vec3_t directedLight,
                               vec3_t lightDir) {
  for (int i = 0; i < 3; i++) {
    if (ambientLight) ambientLight[i] = 0.0f;
    if (directedLight) directedLight[i] = 0.0f;
    if (lightDir) lightDir[i] = 0.0f;
  }
  return qfalse;
}
