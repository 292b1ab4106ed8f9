// Marks, the sky, shadows and flares: the decals the client game lays onto the world,
// the sky box with its cloud layer and the sun, stencil and projected shadows, and the
// light flares that fade by their depth test.
#pragma once

#include "renderer/rf_tess.h"

// What the view drawing and these effects share in the back end.
typedef struct {
  qboolean skyDrawn;      // the sky was drawn in the current view; the sun needs it
  qboolean shadowsDrawn;  // a shadow volume was drawn since the last darkening
  qboolean screenMapPass; // the view drawing is in the screen-map pass: no flares
} effectsState_t;

extern effectsState_t rbEffects;

// The view drawing calls this as each view begins.
void RB_BeginViewEffects(void);

// ---------------------------------------------------------------- sky
void RB_SkyIterator(void);
void R_PrepareSkyTexCoords(float cloudHeight);
void RB_ClipSkyTriangles(const tessBatch_t *batch);
void ClipSkyPolygon(int32_t count, const vec3_t *points, int32_t stage);
void RB_SkyVertexForGrid(float s, float t, int32_t side, float out[3]);
void RB_FillSkySide(const int32_t mins[2], const int32_t maxs[2], const float (*table)[9][2]);
void RB_BuildSkySides(void);
void RB_DrawSunQuad(float scale, shader_t *shader);
// The visible range of a side after the last clip: false when it draws nothing.
qboolean RB_SkySideRange(int32_t side, int32_t mins[2], int32_t maxs[2]);
// The sky vectors of a side's grid points in the range, for RB_FillSkySide.
void RB_SkyGridPoints(int32_t side, const int32_t mins[2], const int32_t maxs[2]);
// The outer box's texture coordinates by grid point [t + 4][s + 4].
const float (*RB_SkyBoxTexCoords(void))[9][2];
// The outer-box image drawn on a side (0..5); the images are stored rt, bk, lf, ft, up, dn.
image_t *RB_SkyBoxImage(const shader_t *shader, int32_t side);
// The cloud coordinates of a side at grid point (s, t), each -4..4.
const float *RB_CloudTexCoord(int32_t side, int32_t s, int32_t t);

// ---------------------------------------------------------------- shadows
void RB_StencilShadowVolume(void);
// The light direction of the current entity's shadow, its z at most 0.1.
void RB_ShadowLightDirection(vec3_t out);
// The batch's positions extruded away from the light after its own (vertex i + count),
// and its indexes replaced by the silhouette quads, each as two triangles: (i, j, i',
// j, j', i') or, with extrudedFirst, (i, i', j, j, i', j'). Edges past 32 a vertex
// are dropped; quads stop before the batch's index limit.
void RB_BuildShadowVolume(const vec3_t light, qboolean extrudedFirst);
void RB_ShadowDarkenPass(void);
void RB_FlattenToShadowPlane(void);

// ---------------------------------------------------------------- flares
#define MAX_FLARES 256

typedef struct lensFlare_s {
  struct lensFlare_s *next;
  int32_t addedFrame;
  int32_t testCount;
  int32_t portalKind;
  int32_t frameSceneNum;
  const void *surface;
  int32_t fogNum;
  int32_t fadeTime;
  qboolean visible;
  float drawIntensity;
  int32_t windowX, windowY;
  float eyeZ;
  float drawZ;
  float clipZ, clipW;  // of the point when it was last added
  vec3_t origin;
  vec3_t color;
} lensFlare_t;

typedef struct {
  lensFlare_t flares[MAX_FLARES];
  lensFlare_t *active;
  lensFlare_t *free;
} flareList_t;

extern flareList_t r_flareList;

void R_ResetFlares(void);
void RB_QueueFlare(const void *surface, int32_t fogNum, const float point[3],
                   const float color[3], const float *normal);
void RB_DrawFlares(void);
// A flare's draw intensity from its visibility now, "r_flareFade" and the scene time;
// a change of visibility restarts its fade.
void RB_FadeFlare(lensFlare_t *f, qboolean visible);
// The flare's glow as a screen quad of the flare shader, fogged at its origin, under
// a projection in window coordinates.
void RB_DrawFlareQuad(const lensFlare_t *f);

// ---------------------------------------------------------------- marks
int32_t RE_BuildMarkFragments(int32_t numPoints, const vec3_t *points, const vec3_t projection,
                              int32_t maxPoints, vec3_t *pointBuffer, int32_t maxFragments,
                              markFragmentSpan_t *fragments);
void R_ClipPolyToPlane(int32_t numIn, const vec3_t *in, int32_t *numOut, vec3_t *out,
                       const vec3_t normal, float dist);
