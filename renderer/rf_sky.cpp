// The sky: the batched sky triangles only say which parts of a cube around the viewer
// are visible; the visible grid cells of the six outer-box images and of the cloud layer
// are drawn instead, and the sun as a quad behind everything.
#include <cmath>

#include "renderer/rf_effects.h"

// Projects the sky batch's triangles onto a cube centred on the viewer, and turns the covered part
// of each side into grid cells that replace the triangles. RB_ClipSkyTriangles resets and fills
// the per-side bounds, RB_SkySideRange rounds them to grid steps, FillGridPoints computes the
// points and RB_FillSkySide appends them to the shared batch. These steps depend on that order,
// because the point array holds one side at a time. R_PrepareSkyTexCoords must have filled both
// coordinate tables first. RB_SkyIterator sets skyDrawn at its end, and RB_DrawSunQuad draws
// nothing until it is set.
effectsState_t rbEffects;

namespace {

constexpr int32_t kMaxClipVerts = 64;
// A cube corner lies sqrt(3) half-sizes away, so 0.5714 * 1.732 = 0.99 of the far distance: even
// the corners stay just inside it.
constexpr double kBoxScale = 0.5714285714285714;  // half-size over the far distance

// Side coordinate to world axis (1 s, 2 t, 3 half-size; negative flips).
const int32_t stToVec[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2},
                               {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};
// World direction to side coordinates: s, t, depth.
const int32_t vecToSt[6][3] = {{-2, 3, 1}, {2, 3, -1}, {1, 3, 2},
                               {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3}};
// Each plane passes through the viewer along a diagonal between cube sides, so a polygon cut by
// all six falls into one side's pyramid. The normals are not unit length; distances taken with
// them are scaled by sqrt(2).
const float clipPlanes[6][3] = {{1, 1, 0}, {1, -1, 0}, {0, -1, 1},
                                {0, 1, 1}, {1, 0, 1}, {-1, 0, 1}};
// The outer-box images are stored rt, bk, lf, ft, up, dn.
const int32_t boxImageForSide[6] = {0, 2, 1, 3, 4, 5};

// Indexed by axis (0 for s, 1 for t), then side. A side that no polygon touched keeps a minimum
// above its maximum, which RB_SkySideRange reads as empty.
float skyMins[2][6], skyMaxs[2][6];
// Points relative to the viewer, indexed [t + 4][s + 4]. Each side overwrites the last one's, so
// they must be used before the next fill.
float skyPoints[9][9][3];
float cloudTexCoords[6][9][9][2];
float boxTexCoords[9][9][2];

// Codes count from 1 so that the first component can carry a sign too: -3 gives -v[2]. Zero is not
// a valid code.
float Signed(const float *v, int32_t code) { return code < 0 ? -v[-code - 1] : v[code - 1]; }

double HalfSize(void) { return (double)backEnd.viewParms.zFar * kBoxScale; }

// Widens the bounds of the one side the polygon faces. The sum of the points stands in for their
// average, as only its direction matters. For example, a sum of (10, -3, 2) picks side 0, and a
// point with those values gives s = 3 / 10 = 0.3 and t = 2 / 10 = 0.2.
void AddSkyPolygon(int32_t count, const vec3_t *points) {
  vec3_t sum = {0, 0, 0};
  for (int32_t i = 0; i < count; i++) VectorAdd(sum, points[i], sum);
  const float ax = fabsf(sum[0]), ay = fabsf(sum[1]), az = fabsf(sum[2]);
  int32_t side;
  if (ax > ay && ax > az) {
    side = sum[0] < 0 ? 1 : 0;
  } else if (ay > az && ay > ax) {
    side = sum[1] < 0 ? 3 : 2;
  } else {
    side = sum[2] < 0 ? 5 : 4;
  }
  for (int32_t i = 0; i < count; i++) {
    const float dv = Signed(points[i], vecToSt[side][2]);
    // The division below also needs this: a depth near zero would blow s and t up, and a negative
    // one would mirror them.
    if (dv < 0.001f) continue;  // behind the side's plane
    const float s = Signed(points[i], vecToSt[side][0]) / dv;
    const float t = Signed(points[i], vecToSt[side][1]) / dv;
    if (s < skyMins[0][side]) skyMins[0][side] = s;
    if (t < skyMins[1][side]) skyMins[1][side] = t;
    if (s > skyMaxs[0][side]) skyMaxs[0][side] = s;
    if (t > skyMaxs[1][side]) skyMaxs[1][side] = t;
  }
}

void FillGridPoints(int32_t side, const int32_t mins[2], const int32_t maxs[2]) {
  for (int32_t t = mins[1]; t <= maxs[1]; t++) {
    for (int32_t s = mins[0]; s <= maxs[0]; s++) {
      RB_SkyVertexForGrid((float)s / 4.0f, (float)t / 4.0f, side, skyPoints[t + 4][s + 4]);
    }
  }
}

void EmptyBatch(void) {
  tess.numIndexes = 0;
  tess.numVertexes = 0;
}

void DrawOuterBox(const shader_t *shader) {
  for (int32_t side = 0; side < 6; side++) {
    int32_t mins[2], maxs[2];
    if (!RB_SkySideRange(side, mins, maxs)) continue;
    FillGridPoints(side, mins, maxs);
    EmptyBatch();
    RB_FillSkySide(mins, maxs, boxTexCoords);
    if (tess.numIndexes) {
      trImages.currentTextureUnit = 0;
      GL_Bind(shader->outerBox[boxImageForSide[side]]);
      tess.svars.texcoordPtr[0] = tess.st;
      be.BindPipeline(be.EffectPipeline(EFFECT_PIPELINE_SKY, 0, 0));
      be.BindIndexes(&tess);
      be.BindGeometry(&tess, VI_POSITIONS | VI_TEXCOORDS0);
      be.Draw(&tess, tess.depthRange, qtrue);
    }
    EmptyBatch();
  }
}

}  // namespace

// Run before a view is drawn, so that a sky from an earlier view does not bring the sun into one
// without sky.
void RB_BeginViewEffects(void) { rbEffects.skyDrawn = qfalse; }

void RB_SkyGridPoints(int32_t side, const int32_t mins[2], const int32_t maxs[2]) {
  FillGridPoints(side, mins, maxs);
}

const float (*RB_SkyBoxTexCoords(void))[9][2] { return boxTexCoords; }

image_t *RB_SkyBoxImage(const shader_t *shader, int32_t side) {
  return shader->outerBox[boxImageForSide[side]];
}

// Scales the side coordinates to the cube and swaps them onto world axes, the inverse of the
// projection in AddSkyPolygon. With a half-size of 100, side 0, s = 0.5 and t = -1 give (100, -50,
// -100). The result is relative to the viewer.
void RB_SkyVertexForGrid(float s, float t, int32_t side, float out[3]) {
  const float h = (float)HalfSize();
  const float b[3] = {s * h, t * h, h};
  for (int32_t j = 0; j < 3; j++) out[j] = Signed(b, stToVec[side][j]);
}

// Cuts the polygon by the planes from stage on. A polygon wholly on one side of a plane moves on
// in the loop; a cut one is handed over as two pieces that resume at the next plane. Points must
// be relative to the viewer, since the planes pass through the origin.
void ClipSkyPolygon(int32_t count, const vec3_t *points, int32_t stage) {
  // The two slots held back are for the points that cutting a convex polygon can add.
  if (count > kMaxClipVerts - 2) {
    ri.Error(ERR_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
    return;
  }
  for (; stage < 6; stage++) {
    const float *normal = clipPlanes[stage];
    float dists[kMaxClipVerts];
    int32_t sides[kMaxClipVerts];
    bool front = false, back = false;
    for (int32_t i = 0; i < count; i++) {
      const float d = DotProduct(points[i], normal);
      dists[i] = d;
      if (d > 0.1f) {
        front = true;
        sides[i] = 0;
      } else if (d < -0.1f) {
        back = true;
        sides[i] = 1;
      } else {
        // Points within the tolerance count as on the plane and go into both pieces, which avoids
        // cutting off slivers.
        sides[i] = 2;
      }
    }
    if (!front || !back) continue;
    vec3_t pieces[2][kMaxClipVerts];
    int32_t counts[2] = {0, 0};
    for (int32_t i = 0; i < count; i++) {
      const int32_t next = (i + 1) % count;
      for (int32_t p = 0; p < 2; p++) {
        if (sides[i] == 1 - p) continue;  // front points stay out of the back piece
        VectorCopy(points[i], pieces[p][counts[p]]);
        counts[p]++;
      }
      if (sides[i] == 2 || sides[next] == 2 || sides[next] == sides[i]) continue;
      // The distances have opposite signs here, so the divisor cannot be zero. Distances 3 and -1
      // give f = 3 / 4, three quarters of the way to the next point.
      const float f = dists[i] / (dists[i] - dists[next]);
      for (int32_t p = 0; p < 2; p++) {
        float *o = pieces[p][counts[p]++];
        for (int32_t k = 0; k < 3; k++) o[k] = points[i][k] + f * (points[next][k] - points[i][k]);
      }
    }
    ClipSkyPolygon(counts[0], pieces[0], stage + 1);
    ClipSkyPolygon(counts[1], pieces[1], stage + 1);
    // The pieces have already been added by the calls above; going on would add the uncut polygon
    // as well.
    return;
  }
  AddSkyPolygon(count, points);
}

void RB_ClipSkyTriangles(const tessBatch_t *batch) {
  for (int32_t i = 0; i < 6; i++) {
    skyMins[0][i] = skyMins[1][i] = 9999.0f;
    skyMaxs[0][i] = skyMaxs[1][i] = -9999.0f;
  }
  const float *origin = backEnd.viewParms.orientation.origin;
  for (int32_t i = 0; i + 2 < batch->numIndexes; i += 3) {
    vec3_t p[3];
    for (int32_t j = 0; j < 3; j++) VectorSubtract(batch->xyz[batch->indexes[i + j]], origin, p[j]);
    ClipSkyPolygon(3, p, 0);
  }
}

// Rounds the bounds outward to quarter steps: s from -0.3 to 0.1 becomes grid lines -2 to 1. When
// it returns qfalse, mins and maxs are left unwritten.
qboolean RB_SkySideRange(int32_t side, int32_t mins[2], int32_t maxs[2]) {
  float lo[2], hi[2];
  for (int32_t k = 0; k < 2; k++) {
    lo[k] = floorf(skyMins[k][side] * 4.0f) / 4.0f;
    hi[k] = ceilf(skyMaxs[k][side] * 4.0f) / 4.0f;
  }
  if (lo[0] >= hi[0] || lo[1] >= hi[1]) return qfalse;
  for (int32_t k = 0; k < 2; k++) {
    mins[k] = (int32_t)(lo[k] * 4.0f);
    maxs[k] = (int32_t)(hi[k] * 4.0f);
    // Clip tolerance can push bounds slightly past the side's edge. A range lying wholly beyond it
    // collapses to one grid line, which yields points but no triangles.
    if (mins[k] < -4) mins[k] = -4;
    if (mins[k] > 4) mins[k] = 4;
    if (maxs[k] < -4) maxs[k] = -4;
    if (maxs[k] > 4) maxs[k] = 4;
  }
  return qtrue;
}

// Appends one side's grid to the batch. skyPoints must already hold this side for the same range.
void RB_FillSkySide(const int32_t mins[2], const int32_t maxs[2], const float (*table)[9][2]) {
  const float *origin = backEnd.viewParms.orientation.origin;
  if (!r_nocull->integer) {
    const int32_t corners[4][2] = {{mins[0], mins[1]}, {maxs[0], mins[1]},
                                   {mins[0], maxs[1]}, {maxs[0], maxs[1]}};
    // The side is flat, so if its four corners are behind one plane, everything between them is
    // too.
    for (int32_t f = 0; f < 5; f++) {
      const plane_t *plane = &backEnd.viewParms.frustum[f];
      int32_t behind = 0;
      for (int32_t c = 0; c < 4; c++) {
        vec3_t p;
        VectorAdd(skyPoints[corners[c][1] + 4][corners[c][0] + 4], origin, p);
        if (DotProduct(plane->normal, p) - plane->dist < 0.0f) behind++;
      }
      if (behind == 4) return;  // the whole side lies outside the view
    }
  }
  // These count points, not cells: grid lines -2 to 1 make 4 points and 3 cells.
  const int32_t width = maxs[0] - mins[0] + 1;
  const int32_t height = maxs[1] - mins[1] + 1;
  // Six sides of 81 points fit the batch, so there is no overflow to check for.
  const int32_t first = tess.numVertexes;
  for (int32_t t = mins[1]; t <= maxs[1]; t++) {
    for (int32_t s = mins[0]; s <= maxs[0]; s++) {
      float *v = tess.xyz[tess.numVertexes];
      VectorAdd(skyPoints[t + 4][s + 4], origin, v);
      v[3] = 1.0f;
      tess.st[tess.numVertexes][0] = table[t + 4][s + 4][0];
      tess.st[tess.numVertexes][1] = table[t + 4][s + 4][1];
      tess.numVertexes++;
    }
  }
  for (int32_t t = 0; t < height - 1; t++) {
    for (int32_t s = 0; s < width - 1; s++) {
      const uint32_t a = (uint32_t)(first + t * width + s);
      const uint32_t b = a + (uint32_t)width;
      // Splits the cell along the diagonal from b to a + 1. With first 0 and width 3, the first
      // cell gives 0, 3, 1 and 3, 4, 1.
      const uint32_t tri[6] = {a, b, a + 1, b, b + 1, a + 1};
      for (int32_t k = 0; k < 6; k++) tess.indexes[tess.numIndexes++] = tri[k];
    }
  }
}

// Gathers the cloud layer's sides into a single batch without emptying it between them, so the
// caller must have emptied it.
void RB_BuildSkySides(void) {
  for (int32_t side = 0; side < 5; side++) {  // the bottom never has clouds
    int32_t mins[2], maxs[2];
    if (!RB_SkySideRange(side, mins, maxs)) continue;
    FillGridPoints(side, mins, maxs);
    RB_FillSkySide(mins, maxs, cloudTexCoords[side]);
  }
}

const float *RB_CloudTexCoord(int32_t side, int32_t s, int32_t t) {
  return cloudTexCoords[side][t + 4][s + 4];
}

void R_PrepareSkyTexCoords(float cloudHeight) {
  // Grid points need a far distance before any world is drawn.
  backEnd.viewParms.zFar = 1024.0f;
  const double r = 4096.0, h = cloudHeight;
  for (int32_t side = 0; side < 6; side++) {
    for (int32_t t = -4; t <= 4; t++) {
      for (int32_t s = -4; s <= 4; s++) {
        float v[3];
        RB_SkyVertexForGrid((float)s / 4.0f, (float)t / 4.0f, side, v);
        const double x = v[0], y = v[1], z = v[2];
        const double len2 = x * x + y * y + z * z;
        // The distance along v to a sphere of radius r + h centred r below the viewer.
        const double root = 2.0 * r * h * len2 + z * z * (r * r + h * h) + h * h * (x * x + y * y);
        // The positive root of the quadratic for where v meets the sphere. Straight up, z * p
        // comes out as exactly h, the cloud height.
        const double p = (2.0 * sqrt(root) - 2.0 * r * z) / (2.0 * len2);
        vec3_t w = {(float)(x * p), (float)(y * p), (float)(z * p + r)};
        VectorNormalize(w);
        // The coordinates are angles in radians, from 0 to pi. Straight up, the direction from the
        // sphere's centre is (0, 0, 1) and both are pi / 2.
        cloudTexCoords[side][t + 4][s + 4][0] = acosf(w[0]);
        cloudTexCoords[side][t + 4][s + 4][1] = acosf(w[1]);
      }
    }
  }
  for (int32_t t = 0; t < 9; t++) {
    for (int32_t s = 0; s < 9; s++) {
      boxTexCoords[t][s][0] = (float)s / 8.0f;
      boxTexCoords[t][s][1] = 1.0f - (float)t / 8.0f;
    }
  }
}

void RB_SkyIterator(void) {
  shader_t *shader = tess.shader;
  // This leaves skyDrawn unset, so the sun is not drawn either.
  if (r_fastsky->integer && be.status->fastClear) return;  // the clear paints the sky
  // Sky geometry is always built here, never drawn from the static world buffer.
  tess.vboMark = 0;
  // Must come before the batch is emptied, because it reads the sky triangles from it.
  RB_ClipSkyTriangles(&tess);
  tess.depthRange = r_showsky->integer ? 1 : 2;
  // A device without the sky pipeline draws the clouds only.
  if (shader->outerBox[0] && shader->outerBox[0] != trImages.defaultImage && be.EffectPipeline) {
    DrawOuterBox(shader);
  }
  // If the box was skipped, the batch still holds the original sky triangles, which would
  // otherwise be drawn along with the clouds.
  EmptyBatch();
  if (shader->cloudHeight != 0.0f && shader->stages[0]) {
    RB_BuildSkySides();
    if (tess.numVertexes) RB_IterateStages();
  }
  tess.depthRange = 0;
  rbEffects.skyDrawn = qtrue;
}

void RB_DrawSunQuad(float scale, shader_t *shader) {
  if (!rbEffects.skyDrawn || !shader) return;
  if (be.UpdateMVP) be.UpdateMVP(backEnd.viewParms.world.modelMatrix);
  const float dist = (float)HalfSize();
  // Size grows with distance, so the sun's apparent size depends on scale alone and not on the far
  // distance.
  const float size = dist * scale;
  const float *dir = sunDirection;  // the world's, or a sky shader's
  vec3_t centre, u, v, perp;
  VectorMA(backEnd.viewParms.orientation.origin, dist, dir, centre);
  // Both axes are unit vectors perpendicular to the sun, scaled by the size once.
  PerpendicularVector(perp, dir);
  CrossProduct(dir, perp, v);
  VectorScale(perp, size, u);
  VectorScale(v, size, v);
  static const byte white[4] = {255, 255, 255, 255};
  // Has to stay set until RB_EndSurface has run; it is put back to 0 afterwards for later batches.
  tess.depthRange = 2;
  RB_BeginSurface(shader, 0);
  RB_AddBillboardQuad(centre, u, v, white);
  RB_EndSurface();
  tess.depthRange = 0;
}
