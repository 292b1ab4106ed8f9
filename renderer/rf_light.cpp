// Lighting of entities: the world's light grid sampled at the entity, the sun without a
// grid, the scene's dynamic lights added; the same sampling answers the game module's
// questions, and lights are carried into an entity's space.
#include <cmath>
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_view.h"

namespace {

// Both the grid sampling and the dynamic lights measure from this point, so an entity with its own
// lighting origin is lit consistently by the two.
const float *LightOrigin(const sceneEntity_t *ent) {
  return (ent->e.renderFlags & RF_LIGHTING_ORIGIN) ? ent->e.lightOrigin : ent->e.origin;
}

// Adds the scene's lights to a lit entity; the shadow vector instead in the mode that
// keeps lights out of the colours.
void AddDynamicLights(const renderDef_t *refdef, sceneEntity_t *ent, vec3_t scaledDir,
                      vec3_t shadow) {
  const float *origin = LightOrigin(ent);
  const bool shadowOnly = r_dlightMode->integer == 2;
  // In this mode the lights feed only the shadow vector, which the caller reads only when
  // cg_shadows is 2.
  if (shadowOnly && cg_shadows->integer != 2) return;
  for (int32_t i = 0; i < refdef->numLights; i++) {
    const sceneLight_t *dl = &refdef->lights[i];
    if (shadowOnly && dl->linear) continue;
    vec3_t dir;
    VectorSubtract(dl->origin, origin, dir);
    float d = VectorNormalize(dir);
    // The clamp bounds the weight close to the light, where dividing by d squared would blow up. A
    // radius of 200 at distance 400 gives 16 * 40000 / 160000 = 4; anywhere within 16 units it
    // gives 2500.
    if (d < 16.0f) d = 16.0f;
    const float weight = 16.0f * dl->radius * dl->radius / (d * d);
    if (shadowOnly) {
      VectorMA(shadow, weight, dir, shadow);
    } else {
      VectorMA(ent->directedLight, weight, dl->color, ent->directedLight);
      VectorMA(scaledDir, weight, dir, scaledDir);
    }
  }
}

// The largest of a colour's channels as the debug line prints it.
int32_t DebugChannel(const vec3_t c) {
  int32_t v = (int32_t)c[0];
  if (c[1] > c[0]) v = (int32_t)c[1];
  else if (c[2] > c[0]) v = (int32_t)c[2];
  return v;
}

}  // namespace

// Blends the eight grid points around the lighting origin into colours and a world-space
// direction. The outputs are cleared first, so the early return leaves them zero, not stale.
void R_SampleLightGrid(sceneEntity_t *ent) {
  const lightGrid_t *g = R_CurrentLightGrid();
  const float *origin = LightOrigin(ent);
  VectorClear(ent->ambientLight);
  VectorClear(ent->directedLight);
  VectorClear(ent->lightDir);
  if (!g || !g->data || g->bounds[0] <= 0 || g->bounds[1] <= 0 || g->bounds[2] <= 0) {
    return;  // a grid of no points lights nothing
  }
  int32_t pos[3];
  float frac[3];
  for (int k = 0; k < 3; k++) {
    // Position in cells: 160 units from the grid's origin with an invSize of 1/64 gives 2.5, so
    // cell 2 and fraction 0.5.
    const float v = (origin[k] - g->origin[k]) * g->invSize[k];
    const float fl = floorf(v);
    frac[k] = v - fl;
    // Far outside (or not a number) still lands on the edge cell.
    int32_t p = fl > 1e9f ? g->bounds[k] - 1 : (fl > -1e9f ? (int32_t)fl : 0);
    if (p < 0) p = 0;
    if (p > g->bounds[k] - 1) p = g->bounds[k] - 1;
    pos[k] = p;
  }
  vec3_t direction = {0, 0, 0};
  float total = 0.0f;
  // Eight bytes a point, x running fastest: bounds of 10 by 20 points give steps of 8, 80 and 1600
  // bytes.
  const int32_t step[3] = {8, 8 * g->bounds[0], 8 * g->bounds[0] * g->bounds[1]};
  const byte *base = g->data + pos[0] * step[0] + pos[1] * step[1] + pos[2] * step[2];
  for (int32_t corner = 0; corner < 8; corner++) {
    float weight = 1.0f;
    const byte *data = base;
    int k = 0;
    for (; k < 3; k++) {
      // Each bit of corner picks the near or far point on one axis. Corner 5 is far in x and z, so
      // it weighs frac[0] * (1 - frac[1]) * frac[2].
      if (corner & (1 << k)) {
        // Leaving early keeps k below 3, which skips the corner below; its data would lie past the
        // grid's edge.
        if (pos[k] + 1 > g->bounds[k] - 1) break;
        weight *= frac[k];
        data += step[k];
      } else {
        weight *= 1.0f - frac[k];
      }
    }
    if (k < 3) continue;
    // A point with black ambient is left out of total as well, so it does not darken the blend.
    if (data[0] + data[1] + data[2] == 0) continue;
    total += weight;
    for (int c = 0; c < 3; c++) {
      ent->ambientLight[c] += weight * data[c];
      ent->directedLight[c] += weight * data[3 + c];
    }
    // Byte angles scale to table indexes of at most 1020. Adding 256, a quarter turn for the
    // cosine, can pass the end, hence the mask: 1020 + 256 wraps to 252.
    const int32_t lng = data[6] * 4, lat = data[7] * 4;
    vec3_t normal = {tr_sinTable[(lat + 256) & FUNCTABLE_MASK] * tr_sinTable[lng],
                     tr_sinTable[lat] * tr_sinTable[lng], tr_sinTable[(lng + 256) & FUNCTABLE_MASK]};
    VectorMA(direction, weight, normal, direction);
  }
  // Makes up for skipped corners: if those used weigh 0.5 together, the colours are doubled. The
  // direction needs no such step, as it is normalized at the end.
  if (total > 0.0f && total < 0.99f) {
    VectorScale(ent->ambientLight, 1.0f / total, ent->ambientLight);
    VectorScale(ent->directedLight, 1.0f / total, ent->directedLight);
  }
  VectorScale(ent->ambientLight, r_ambientScale->value, ent->ambientLight);
  VectorScale(ent->directedLight, r_directedScale->value, ent->directedLight);
  VectorNormalize2(direction, ent->lightDir);
}

void R_ComputeEntityLighting(const renderDef_t *refdef, sceneEntity_t *ent) {
  // Computed once until the flag is cleared; later calls reuse the stored result.
  if (ent->lightingCalculated) {
    return;
  }
  ent->lightingCalculated = qtrue;
  const float L = trImages.identityLight;
  if ((refdef->flags & RDF_NOWORLDMODEL) || !R_CurrentLightGrid()) {
    VectorCopy(sunDirection, ent->lightDir);
    for (int c = 0; c < 3; c++) ent->ambientLight[c] = ent->directedLight[c] = L * 150.0f;
  } else {
    R_SampleLightGrid(ent);
  }
  for (int c = 0; c < 3; c++) ent->ambientLight[c] += L * 32.0f;
  vec3_t scaledDir, shadow;
  // The grid's direction is weighted by the strength of its directed light, so the dynamic lights
  // added next pull it round in proportion.
  VectorScale(ent->lightDir, VectorLength(ent->directedLight), scaledDir);
  VectorCopy(scaledDir, shadow);
  AddDynamicLights(refdef, ent, scaledDir, shadow);
  const float limit = (float)trImages.identityLightByte;
  // The cap has to precede the conversion to bytes below, which cannot hold more than 255.
  // Directed light is not capped.
  for (int c = 0; c < 3; c++) {
    if (ent->ambientLight[c] > limit) ent->ambientLight[c] = limit;
  }
  if (r_debuglight->integer && (ent->e.renderFlags & RF_NOT_IN_PORTALS)) {
    ri.Print(PRINT_ALL, "amb:%i  dir:%i\n", DebugChannel(ent->ambientLight),
             DebugChannel(ent->directedLight));
  }
  for (int c = 0; c < 3; c++) ent->ambientLightRGBA[c] = (byte)(int32_t)ent->ambientLight[c];
  ent->ambientLightRGBA[3] = 255;
  VectorNormalize(scaledDir);
  // Up to here lightDir was in world space; the dot products turn it into the entity's own axes.
  for (int i = 0; i < 3; i++) ent->lightDir[i] = DotProduct(scaledDir, ent->e.axis[i]);
  if (cg_shadows->integer == 2 && r_dlightMode->integer == 2) {
    VectorNormalize(shadow);
    for (int i = 0; i < 3; i++) ent->shadowLightDir[i] = DotProduct(shadow, ent->e.axis[i]);
  }
}

// Samples through a zeroed probe entity, whose clear flags make its origin the lighting origin.
// Dynamic lights and the ambient minimum are not included. On qfalse the outputs are untouched; a
// null output is skipped.
qboolean RE_SampleLightAtPoint(const vec3_t point, vec3_t ambientLight, vec3_t directedLight,
                               vec3_t lightDir) {
  if (!rl.registered || !R_CurrentLightGrid() || !point) {
    return qfalse;
  }
  sceneEntity_t probe;
  memset(&probe, 0, sizeof(probe));
  VectorCopy(point, probe.e.origin);
  R_SampleLightGrid(&probe);
  if (ambientLight) VectorCopy(probe.ambientLight, ambientLight);
  if (directedLight) VectorCopy(probe.directedLight, directedLight);
  if (lightDir) VectorCopy(probe.lightDir, lightDir);
  return qtrue;
}

// Only the transformed fields are written, so the call can be repeated for each entity; they hold
// until the next call overwrites them.
void R_DlightsToLocalSpace(int32_t count, sceneLight_t *lights, const coordFrame_t *ori) {
  for (int32_t i = 0; i < count; i++) {
    sceneLight_t *dl = &lights[i];
    vec3_t delta;
    VectorSubtract(dl->origin, ori->origin, delta);
    for (int k = 0; k < 3; k++) dl->transformed[k] = DotProduct(delta, ori->axis[k]);
    if (dl->linear) {
      VectorSubtract(dl->origin2, ori->origin, delta);
      for (int k = 0; k < 3; k++) dl->transformed2[k] = DotProduct(delta, ori->axis[k]);
    }
  }
}

// The bounds are in the entity's space, so trv.ori must already be set for this entity.
uint32_t R_MarkBrushModelLights(sceneEntity_t *ent, const vec3_t bounds[2]) {
  R_DlightsToLocalSpace(tr.refdef.numLights, tr.refdef.lights, &trv.ori);
  uint32_t mask = 0;
  // The mask has a bit for each of the first 32 lights; later ones (only without the
  // world's walk, which keeps 32) do not light brush models rather than borrow a bit.
  for (int32_t i = 0; i < tr.refdef.numLights && i < 32; i++) {
    const sceneLight_t *dl = &tr.refdef.lights[i];
    int k = 0;
    for (; k < 3; k++) {
      // One separating axis is enough to reject a light. At x 100 with radius 50 it reaches down
      // to 50: bounds ending at 40 are missed, while bounds ending at exactly 50 still count on
      // that axis.
      if (dl->transformed[k] - dl->radius > bounds[1][k] ||
          dl->transformed[k] + dl->radius < bounds[0][k]) break;
    }
    if (k == 3) mask |= 1u << i;
  }
  ent->needDlights = mask != 0 ? qtrue : qfalse;
  return mask;
}
