// Light flares: every world flare in view is tested against the depth buffer by one
// point whose fragment records that it passed; the answer is read a frame later and
// the flare fades in or out, drawn as a screen-space glow.
#include <cmath>
#include <cstring>

#include "renderer/rf_effects.h"

// Keeps a fixed pool of flare records on an active and a free list. RB_QueueFlare projects a point
// into the window and finds or takes the record for its surface and view. RB_DrawFlares then walks
// the active list: it frees stale records, has TestFlare read the last answer and draw a new test
// point, lets RB_FadeFlare set the intensity, and finally draws the glows. A record's place in the
// array is also its visibility slot, so records change lists but never move in memory.
// R_ResetFlares has to fill the free list before anything can be queued.
flareList_t r_flareList;

namespace {

// Back ends without the visibility slots cannot test flares.
bool CanTestFlares(void) {
  if (rf && rf->readsFlareDepth) return true;
  return be.EffectPipeline && be.BindFlareVisibility && be.ReadFlareVisibility &&
         be.ZeroFlareVisibility;
}

int32_t RecordNumber(const lensFlare_t *f) { return (int32_t)(f - r_flareList.flares); }

// Column-major [c * 4 + r].
void Transform(const float *m, const float in[4], float out[4]) {
  for (int32_t r = 0; r < 4; r++) {
    out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
  }
}

// Takes the address of the pointer that leads to the record, so the list head needs no special
// case. Afterwards *link already holds the next record, and the caller must not advance it.
void Free(lensFlare_t **link) {
  lensFlare_t *f = *link;
  *link = f->next;
  f->next = r_flareList.free;
  r_flareList.free = f;
}

// A surface seen in two views, such as a portal and the main view, has a record for each, with its
// own test and fade.
bool OfThisView(const lensFlare_t *f) {
  return f->frameSceneNum == backEnd.viewParms.frameSceneNum &&
         f->portalKind == backEnd.viewParms.portalKind;
}

void TestFlare(lensFlare_t *f) {
  backEnd.pc.c_flareTests++;
  const int32_t record = RecordNumber(f);
  // The first test of a record is still on its way: it counts as hidden.
  const bool visible = f->testCount != 0 && be.ReadFlareVisibility(record) != 0;
  // The slot is cleared after its answer is read and before the new point is drawn; otherwise an
  // old pass would keep a hidden flare lit.
  be.ZeroFlareVisibility(record);
  tess.xyz[0][0] = (float)f->windowX;
  tess.xyz[0][1] = (float)f->windowY;
  tess.xyz[0][2] = -f->drawZ;
  tess.xyz[0][3] = 1.0f;
  tess.numVertexes = 1;
  tess.numIndexes = 0;
  be.BindPipeline(be.EffectPipeline(EFFECT_PIPELINE_POINT, 0, 0));
  be.BindFlareVisibility(record);
  be.BindGeometry(&tess, VI_POSITIONS);
  be.Draw(&tess, 0, qfalse);
  tess.numVertexes = 0;

  RB_FadeFlare(f, visible ? qtrue : qfalse);
}

byte FlareByte(float v) {
  // Bright flares saturate instead of wrapping round to dark.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : (byte)(int32_t)v;
}

}  // namespace

void RB_DrawFlareQuad(const lensFlare_t *f) {
  backEnd.pc.c_flareRenders++;
  const float width = (float)backEnd.viewParms.viewport[2];
  // Eye z is negative in front of the viewer. The distance is at least 1, which bounds the 8 /
  // distance term of the size.
  const float distance = f->eyeZ > -1.0f ? 1.0f : -f->eyeZ;
  const float size = width * (r_flareSize->value / 640.0f + 8.0f / distance);
  const float coeff = r_flareCoeff->value;
  const float factor = distance + size * sqrtf(coeff);
  // The ratio nears 1 close up and falls with distance: coefficient 150, size 91 and distance 100
  // give about 0.84 before the fade.
  const float intensity = coeff * size * size / (factor * factor) * f->drawIntensity;

  byte fog[4] = {255, 255, 255, 255};
  if (tr.world && f->fogNum > 0 && f->fogNum < tr.numFogs) {
    tess.numVertexes = 1;
    VectorCopy(f->origin, tess.xyz[0]);
    tess.fogNum = f->fogNum;
    RB_FogModulateColors(&fog);
    tess.numVertexes = 0;
    if (!fog[0] && !fog[1] && !fog[2]) return;  // lost in the fog
  }
  byte color[4];
  for (int32_t k = 0; k < 3; k++) color[k] = FlareByte((float)fog[k] * f->color[k] * intensity);
  color[3] = 255;
  RB_BeginSurface(tr.flareShader, f->fogNum);
  RB_AddStretchQuad((float)f->windowX - size, (float)f->windowY - size, 2.0f * size, 2.0f * size,
                    0.0f, 0.0f, 1.0f, 1.0f, color);
  RB_EndSurface();
}


void RB_FadeFlare(lensFlare_t *f, qboolean visible) {
  const int32_t t = backEnd.refdef.time;
  const float rate = r_flareFade->value;
  float fade;
  if (visible) {
    if (!f->visible) {
      f->visible = qtrue;
      // Starting one millisecond back makes the first visible step greater than zero (0.007 at
      // rate 7), so RB_DrawFlares does not free the record as faded out.
      f->fadeTime = t - 1;
    }
    fade = (float)(t - f->fadeTime) * 0.001f * rate;
  } else {
    if (f->visible) {
      f->visible = qfalse;
      f->fadeTime = t - 1;
    }
    fade = 1.0f - (float)(t - f->fadeTime) * 0.001f * rate;
  }
  f->drawIntensity = fade < 0.0f ? 0.0f : fade > 1.0f ? 1.0f : fade;
}

void R_ResetFlares(void) {
  memset(&r_flareList, 0, sizeof(r_flareList));
  if (!CanTestFlares()) return;  // the list stays empty: nothing is ever queued
  for (int32_t i = 0; i < MAX_FLARES; i++) {
    r_flareList.flares[i].next = i > 0 ? &r_flareList.flares[i - 1] : nullptr;
  }
  r_flareList.free = &r_flareList.flares[MAX_FLARES - 1];
}

void RB_QueueFlare(const void *surface, int32_t fogNum, const float point[3],
                   const float color[3], const float *normal) {
  backEnd.pc.c_flareAdds++;
  float d = 1.0f;
  // Without a normal, or with a zero one, d stays 1 and the flare is equally bright from all
  // sides; otherwise it dims with the cosine of the viewing angle.
  if (normal && (normal[0] || normal[1] || normal[2])) {
    vec3_t local;
    VectorSubtract(backEnd.ori.viewOrigin, point, local);
    d = DotProduct(local, normal) * Y_rsqrt(DotProduct(local, local));
    if (d < 0.0f) return;  // seen from behind
  }
  const float p[4] = {point[0], point[1], point[2], 1.0f};
  float eye[4], clip[4];
  Transform(backEnd.ori.modelMatrix, p, eye);
  Transform(backEnd.viewParms.projectionMatrix, eye, clip);
  for (int32_t k = 0; k < 3; k++) {
    // This also rejects a w of zero or less, so the divisions below have a positive divisor.
    if (clip[k] >= clip[3] || clip[k] <= -clip[3]) return;
  }
  const int32_t *viewport = backEnd.viewParms.viewport;
  const float wx = (float)(int32_t)(0.5f * (1.0f + clip[0] / clip[3]) * (float)viewport[2] + 0.5f);
  const float wy = (float)(int32_t)(0.5f * (1.0f + clip[1] / clip[3]) * (float)viewport[3] + 0.5f);
  // Rounding can reach the far edge: at width 640 a clip ratio of 0.999 gives pixel 640, which is
  // outside.
  if (wx < 0.0f || wx >= (float)viewport[2] || wy < 0.0f || wy >= (float)viewport[3]) return;

  lensFlare_t *f;
  for (f = r_flareList.active; f; f = f->next) {
    if (f->surface == surface && OfThisView(f)) break;
  }
  if (f) {
    f->testCount++;
  } else {
    f = r_flareList.free;
    if (!f) return;  // all records in use
    r_flareList.free = f->next;
    f->next = r_flareList.active;
    r_flareList.active = f;
    f->surface = surface;
    f->frameSceneNum = backEnd.viewParms.frameSceneNum;
    f->portalKind = backEnd.viewParms.portalKind;
    f->visible = qfalse;
    f->fadeTime = backEnd.refdef.time - 2000;
    // Zero marks the slot's content as belonging to the record's previous user; TestFlare ignores
    // it until the flare is queued again.
    f->testCount = 0;
  }
  f->addedFrame = backEnd.viewParms.frameCount;
  f->fogNum = fogNum;
  VectorCopy(point, f->origin);
  VectorScale(color, d, f->color);
  f->windowX = (int32_t)((float)viewport[0] + wx);
  f->windowY = (int32_t)((float)viewport[1] + wy);
  f->eyeZ = eye[2];
  f->drawZ = (clip[2] + 0.2f) / clip[3];
  f->clipZ = clip[2];
  f->clipW = clip[3];
}

void RB_DrawFlares(void) {
  if (!r_flares->integer || rbEffects.screenMapPass || (backEnd.refdef.flags & RDF_HYPERSPACE)) {
    return;
  }
  if (!r_flareList.active || !CanTestFlares()) return;
  backEnd.currentEntity = &backEnd.worldEntity;
  backEnd.ori = backEnd.viewParms.world;

  const int32_t *viewport = backEnd.viewParms.viewport;
  if (be.SetOrthoProjection) be.SetOrthoProjection(viewport, -1.0f, 0.0f);
  if (be.UpdateMVP) be.UpdateMVP(nullptr);
  bool draw = false;
  for (lensFlare_t **link = &r_flareList.active; *link;) {
    lensFlare_t *f = *link;
    // A record added in frame 10 survives frame 11 and is freed in frame 12, whichever view it
    // belongs to.
    if (backEnd.viewParms.frameCount - f->addedFrame >= 2) {
      Free(link);  // not queued last frame: gone from view
      continue;
    }
    f->drawIntensity = 0.0f;
    if (!OfThisView(f)) {
      link = &f->next;
      continue;
    }
    TestFlare(f);
    // A new record has no intensity yet but must stay, or its first test could never be read.
    if (f->testCount == 0 || f->drawIntensity > 0.0f) {
      if (f->testCount != 0) draw = true;
      link = &f->next;
    } else {
      Free(link);  // faded out
    }
  }

  if (draw) {
    if (be.SetOrthoProjection) be.SetOrthoProjection(viewport, 1.0f, 1.0f);
    for (lensFlare_t *f = r_flareList.active; f; f = f->next) {
      if (OfThisView(f) && f->drawIntensity > 0.0f) RB_DrawFlareQuad(f);
    }
  }
  // Puts back the view's projection and the world's model matrix for whatever is drawn next.
  if (be.ProjectView) be.ProjectView();
  if (be.UpdateMVP) be.UpdateMVP(backEnd.ori.modelMatrix);
}
