// What the stage iterator computes on the processor for a batch: wave values and noise,
// vertex deforms, per-vertex colours and alphas, fog coordinates and texture coordinates.
#include <cmath>
#include <cstring>

#include "renderer/rf_effects.h"
#include "renderer/rf_tess.h"

namespace {

// Works on the batch held in the global tess. RB_DeformGeometry rewrites positions and normals in
// place and can replace the quads, so it has to run before the colour, fog and texture coordinate
// functions that read them. Those write into arrays the caller passes, one entry per tess vertex.
// Periodic effects turn shader time into an index into shared wave tables, while noise reads two
// tables that R_BuildNoiseTables must have filled first. Fog on the processor and the parameters
// handed out for a fog pass come from the same vectors, so both agree.
float noiseTable[256];
// Lattice hash values from 0 to 255. Each is drawn independently, so duplicates can occur and this
// is not a true permutation.
int32_t noisePerm[256];

// A table index from a value already in table steps. Long levels and script frequencies
// make the value huge, so it is reduced in double before it becomes an integer.
inline int32_t TableIndex(double steps) {
  // Infinity and NaN have no defined integer conversion, so they select entry 0.
  if (!std::isfinite(steps)) {
    return 0;
  }
  // fmod keeps the sign, and the mask then wraps a negative remainder to the table's end: -1
  // becomes the last entry. This needs a table size that is a power of two.
  return (int32_t)std::fmod(steps, (double)FUNCTABLE_SIZE) & FUNCTABLE_MASK;
}

// The coordinate's lattice cell, only ever used modulo 256.
inline int32_t LatticeCell(double v, double *fraction) {
  if (!std::isfinite(v)) {
    *fraction = 0.0;
    return 0;
  }
  // Floor rather than truncation keeps the fraction in 0 to 1 below zero as well: -1.25 gives
  // floor -2, fraction 0.75 and cell 254.
  const double f = std::floor(v);
  *fraction = v - f;
  return (int32_t)std::fmod(f, 256.0) & 255;
}

// Hashes four coordinates by feeding each lookup into the next. Every sum is masked, so callers
// may pass cell + 1 even for cell 255 and get cell 0.
inline int32_t NoiseIndex(int32_t x, int32_t y, int32_t z, int32_t t) {
  return noisePerm[(x + noisePerm[(y + noisePerm[(z + noisePerm[t & 255]) & 255]) & 255]) & 255];
}

inline float Lerp(float a, float b, float f) { return a * (1.0f - f) + b * f; }

// GF_NOISE has no table and no case here; RB_ColorFromWave branches to R_NoiseValue before it
// would reach this lookup.
const float *TableForFunc(genFunc_t func) {
  switch (func) {
    case GF_SIN: return tr_sinTable;
    case GF_SQUARE: return tr_squareTable;
    case GF_TRIANGLE: return tr_triangleTable;
    case GF_SAWTOOTH: return tr_sawToothTable;
    case GF_INVERSE_SAWTOOTH: return tr_inverseSawToothTable;
    default: break;
  }
  ri.Error(ERR_DROP, "TableForFunc called with invalid function '%d' in shader '%s'", (int)func,
           tess.shader ? tess.shader->name : "");
  return tr_sinTable;
}

// May be null, so callers test the result before reading it.
const sceneEntity_t *Entity() { return backEnd.currentEntity; }

// No current entity counts as the world, which lets callers treat coordinates as world space in
// both cases.
bool IsWorldEntity() {
  return !backEnd.currentEntity || backEnd.currentEntity == &backEnd.worldEntity;
}

byte ClampByte(float v) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return (byte)(int32_t)v;
}

// ---------------------------------------------------------------- deforms

void DeformWave(const deform_t *ds) {
  const waveForm_t *wf = &ds->deformationWave;
  // Without a frequency the whole batch moves by one common scale and the spread is not consulted.
  if (wf->frequency == 0.0f) {
    const float scale = RB_WaveValue(wf);
    for (int32_t i = 0; i < tess.numVertexes; i++) {
      VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
    }
    return;
  }
  const float *table = TableForFunc(wf->func);
  // Kept in double so that a long running shaderTime does not swallow the small per-vertex
  // offsets.
  const double now = (double)wf->phase + tess.shaderTime * (double)wf->frequency;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float *xyz = tess.xyz[i];
    // Position shifts the phase, which makes the wave travel across the surface: vertices whose
    // coordinate sums differ by 1 / deformationSpread move together.
    const double off = (double)((xyz[0] + xyz[1] + xyz[2]) * ds->deformationSpread);
    const float scale = wf->base + wf->amplitude * table[TableIndex((off + now) * FUNCTABLE_SIZE)];
    VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
  }
}

void DeformNormals(const deform_t *ds) {
  const double s = (double)ds->deformationWave.frequency * tess.shaderTime;
  const float amp = ds->deformationWave.amplitude;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    // The 0.98 scale moves most whole-unit coordinates off the noise lattice points, where no
    // blending would take place; 10 becomes 9.8.
    const float x = tess.xyz[i][0] * 0.98f, y = tess.xyz[i][1] * 0.98f, z = tess.xyz[i][2] * 0.98f;
    float *n = tess.normal[i];
    n[0] += R_NoiseValue(x, y, z, s) * amp;
    // The 100 and 200 unit shifts in x sample distant parts of the same noise field, so the three
    // components do not move in step.
    n[1] += R_NoiseValue(x + 100.0f, y, z, s) * amp;
    n[2] += R_NoiseValue(x + 200.0f, y, z, s) * amp;
    // The noise changes the length, and later deforms and the lighting code expect unit normals.
    const float r = Y_rsqrt(DotProduct(n, n));
    VectorScale(n, r, n);
  }
}

void DeformBulge(const deform_t *ds) {
  // On the view's own clock in seconds, as the scene gave it.
  const double now = (double)ds->bulgeSpeed * ((double)backEnd.refdef.time * 0.001);
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    // 162.97466 is 1024 / (2 * pi), so the sum of texture coordinate and time is an angle in
    // radians, converted here to table steps.
    const double steps = ((double)(tess.st[i][0] * ds->bulgeWidth) + now) * 162.97466f;
    const float scale = tr_sinTable[TableIndex(std::trunc(steps))] * ds->bulgeHeight;
    VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
  }
}

void DeformMove(const deform_t *ds) {
  const float scale = RB_WaveValue(&ds->deformationWave);
  vec3_t offset;
  VectorScale(ds->moveVector, scale, offset);
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    VectorAdd(tess.xyz[i], offset, tess.xyz[i]);
  }
}

// The view's axes in the current entity's space (unchanged for the world).
void ViewAxisLocal(int32_t k, vec3_t out) {
  if (IsWorldEntity()) {
    VectorCopy(backEnd.viewParms.orientation.axis[k], out);
  } else {
    // The axes are in world space while tess positions are in the entity's space, so they must be
    // turned before being added to vertices.
    R_WorldVectorToLocal(backEnd.viewParms.orientation.axis[k], out);
  }
}

// Whole groups of four; a trailing partial group is left out.
int32_t CheckSpriteCounts(const char *what) {
  // Bad counts only produce a warning. With 10 vertices the caller gets 2 groups, and the last 2
  // vertices are ignored.
  if (tess.numVertexes & 3) {
    ri.Print(PRINT_WARNING, "%s shader %s had odd vertex count\n", what, tess.shader->name);
  }
  if (tess.numIndexes != (tess.numVertexes >> 2) * 6) {
    ri.Print(PRINT_WARNING, "%s shader %s had odd index count\n", what, tess.shader->name);
  }
  return tess.numVertexes >> 2;
}

void AutospriteDeform(void) {
  const int32_t groups = CheckSpriteCounts("Autosprite");
  const int32_t oldVerts = groups * 4;
  // The batch is emptied because RB_AddBillboardQuad adds the new quads to it; oldVerts keeps the
  // old count for the loop.
  tess.numVertexes = 0;
  tess.numIndexes = 0;
  vec3_t leftDir, upDir;
  ViewAxisLocal(1, leftDir);
  ViewAxisLocal(2, upDir);
  // The quads are rebuilt from the positions of the old ones, which they overwrite
  // group by group only after each group was read.
  static float xyz[SHADER_MAX_VERTEXES][4];
  static byte colors[SHADER_MAX_VERTEXES][4];
  memcpy(xyz, tess.xyz, sizeof(float) * 4 * (size_t)oldVerts);
  memcpy(colors, tess.color, 4 * (size_t)oldVerts);
  const sceneEntity_t *ent = Entity();
  for (int32_t i = 0; i < oldVerts; i += 4) {
    vec3_t mid, delta, left, up;
    for (int k = 0; k < 3; k++) {
      mid[k] = 0.25f * (xyz[i][k] + xyz[i + 1][k] + xyz[i + 2][k] + xyz[i + 3][k]);
    }
    VectorSubtract(xyz[i], mid, delta);
    // The distance from centre to corner is half the diagonal, and 0.707 turns it into half a
    // side. A square of side 2 has a corner distance of 1.414, giving 1.0.
    const float radius = VectorLength(delta) * 0.707f;
    VectorScale(leftDir, radius, left);
    VectorScale(upDir, radius, up);
    // A mirror view reverses handedness, so the left vector is flipped to keep the quad's winding
    // facing the viewer.
    if (backEnd.viewParms.isMirror) {
      VectorSubtract(vec3_origin, left, left);
    }
    // Turning a unit vector into scaled axes multiplies its length by the scale, which is divided
    // out here. Only axis[0] is measured, so the scale is taken as uniform; a zero axis collapses
    // the quad to its centre.
    if (ent && !IsWorldEntity() && ent->e.scaledAxes) {
      const float len = VectorLength(ent->e.axis[0]);
      const float axisLength = len != 0.0f ? 1.0f / len : 0.0f;
      VectorScale(left, axisLength, left);
      VectorScale(up, axisLength, up);
    }
    RB_AddBillboardQuad(mid, left, up, colors[i]);
  }
}

// The six vertex pairs of a quad, four sides and two diagonals, so the edge search needs no
// assumption about corner order.
const int32_t edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Turns long strips towards the viewer about their own length. The two shortest edges are taken as
// the strip's ends, and the line between their midpoints stays fixed. Vertices are rewritten in
// place and the indexes are kept.
void Autosprite2Deform(void) {
  int32_t groups = CheckSpriteCounts("Autosprite2");
  if (groups > tess.numIndexes / 6) {
    groups = tess.numIndexes / 6;  // each group reads its own six indexes
  }
  vec3_t forward;
  ViewAxisLocal(0, forward);
  for (int32_t g = 0; g < groups; g++) {
    const int32_t i = g * 4;
    const uint32_t *idx = tess.indexes + g * 6;
    float *xyz = tess.xyz[i];
    float lengths[2] = {999999.0f, 999999.0f};
    int32_t nums[2] = {0, 0};
    for (int32_t j = 0; j < 6; j++) {
      vec3_t temp;
      const float *v1 = xyz + 4 * edgeVerts[j][0];
      const float *v2 = xyz + 4 * edgeVerts[j][1];
      VectorSubtract(v1, v2, temp);
      // Squared lengths are enough for ranking. A 2 by 10 strip gives 4 and 4 for the ends, 100
      // for the sides and 104 for the diagonals.
      const float l = DotProduct(temp, temp);
      if (l < lengths[0]) {
        // The former shortest edge moves to second place before it is replaced, otherwise it would
        // be lost.
        nums[1] = nums[0];
        lengths[1] = lengths[0];
        nums[0] = j;
        lengths[0] = l;
      } else if (l < lengths[1]) {
        nums[1] = j;
        lengths[1] = l;
      }
    }
    vec3_t mid[2];
    // Both midpoints are found before any corner is written, because the second loop overwrites
    // the positions they come from.
    for (int32_t j = 0; j < 2; j++) {
      const float *v1 = xyz + 4 * edgeVerts[nums[j]][0];
      const float *v2 = xyz + 4 * edgeVerts[nums[j]][1];
      for (int k = 0; k < 3; k++) mid[j][k] = 0.5f * (v1[k] + v2[k]);
    }
    vec3_t major, minor;
    VectorSubtract(mid[1], mid[0], major);
    // Perpendicular to both the strip and the view direction, so widening the ends along it shows
    // the strip at full width.
    CrossProduct(major, forward, minor);
    VectorNormalize(minor);
    for (int32_t j = 0; j < 2; j++) {
      const int32_t a = edgeVerts[nums[j]][0], b = edgeVerts[nums[j]][1];
      float *v1 = xyz + 4 * a;
      float *v2 = xyz + 4 * b;
      // The stored value is still squared. An end of squared length 4 gives 1, so its corners land
      // 1 unit either side of the midpoint.
      float l = 0.5f * std::sqrt(lengths[j]);
      // The winding the group's indexes give decides which side goes which way.
      for (int32_t k = 0; k < 5; k++) {
        // Adjacent indexes naming a and then b mean the edge runs in that direction, and the sign
        // is reversed to preserve the facing.
        if (idx[k] == (uint32_t)(i + a) && idx[k + 1] == (uint32_t)(i + b)) {
          l = -l;
          break;
        }
      }
      VectorMA(mid[j], l, minor, v1);
      VectorMA(mid[j], -l, minor, v2);
    }
  }
}

// Replaces the batch with a line of characters centred on its first four vertices, upright along z
// and facing along the first normal. An empty slot leaves an empty batch.
void DeformText(const char *slot) {
  if (tess.numVertexes < 4) {
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    return;
  }
  float bottom = 999999.0f, top = -999999.0f;
  vec3_t mid = {0, 0, 0};
  for (int32_t i = 0; i < 4; i++) {
    const float z = tess.xyz[i][2];
    if (z < bottom) bottom = z;
    if (z > top) top = z;
    for (int k = 0; k < 3; k++) mid[k] += 0.25f * tess.xyz[i][k];
  }
  const float height = (top - bottom) * 0.5f;
  // The normal turned a quarter in the xy plane, giving half a character's width as 0.75 of half
  // its height. It must be read before new quads overwrite normal[0].
  const vec3_t width = {tess.normal[0][1] * 0.75f * height, -tess.normal[0][0] * 0.75f * height,
                        0.0f};
  const vec3_t up = {0.0f, 0.0f, height};
  tess.numVertexes = 0;
  tess.numIndexes = 0;
  static const byte white[4] = {255, 255, 255, 255};
  // The module fills the slot; it need not end in a terminator.
  int32_t len = 0;
  while (len < 32 && slot[len]) len++;
  vec3_t origin;
  // Characters are two widths apart, so starting len - 1 widths out centres the line: three
  // characters sit at +2, 0 and -2 widths.
  VectorMA(mid, (float)(len - 1), width, origin);
  for (int32_t i = 0; i < len; i++) {
    // The byte cast keeps codes above 127 positive, so the row and column below stay within 0 to
    // 15.
    const int32_t ch = (byte)slot[i];
    if (ch != ' ') {
      // The font image is a 16 by 16 grid, with the low four bits as column and the high four as
      // row. Code 65 is column 1, row 4, so s is 0.0625 and t is 0.25.
      const float s = (float)(ch & 15) * 0.0625f;
      const float t = (float)(ch >> 4) * 0.0625f;
      RB_AddBillboardQuadTexCoords(origin, width, up, white, s, t, s + 0.0625f, t + 0.0625f);
    }
    VectorMA(origin, -2.0f, width, origin);
  }
}

}  // namespace

// ---------------------------------------------------------------- waves and noise

int32_t RB_WaveIndex(double periods) { return TableIndex(std::trunc(periods * FUNCTABLE_SIZE)); }

float RB_WaveValue(const waveForm_t *wave) {
  const float *table = TableForFunc(wave->func);
  // Phase is in whole periods and is added after time is scaled, so a phase of 0.25 starts a
  // quarter of the way through the table.
  const double periods = (double)wave->phase + tess.shaderTime * (double)wave->frequency;
  return wave->base + wave->amplitude * table[RB_WaveIndex(periods)];
}

void R_BuildNoiseTables(void) {
  for (int32_t i = 0; i < 256; i++) {
    // Maps a 15-bit random number to -1 to 1: 0 gives -1 and 32767 gives 1. The two tables draw
    // alternately, so changing the order of calls changes the noise for a given seed.
    noiseTable[i] = (float)Com_Rand15() * 3.0518509e-05f * 2.0f - 1.0f;
    noisePerm[i] = (int32_t)((float)Com_Rand15() * 0.00778222f) & 255;
  }
}

// Blends the 16 corners of a four-dimensional cell: along x as they are fetched, then y, z and
// finally t. As blends of table values, results stay within about -1 to 1.
float R_NoiseValue(float x, float y, float z, double t) {
  double fx, fy, fz, ft;
  const int32_t ix = LatticeCell(x, &fx), iy = LatticeCell(y, &fy), iz = LatticeCell(z, &fz);
  const int32_t it = LatticeCell(t, &ft);
  float v[2];
  for (int32_t k = 0; k < 2; k++) {
    float c[2][2];
    for (int32_t dz = 0; dz < 2; dz++) {
      for (int32_t dy = 0; dy < 2; dy++) {
        c[dz][dy] = Lerp(noiseTable[NoiseIndex(ix, iy + dy, iz + dz, it + k)],
                         noiseTable[NoiseIndex(ix + 1, iy + dy, iz + dz, it + k)], (float)fx);
      }
    }
    v[k] = Lerp(Lerp(c[0][0], c[0][1], (float)fy), Lerp(c[1][0], c[1][1], (float)fy), (float)fz);
  }
  return Lerp(v[0], v[1], (float)ft);
}

// Rotates only and adds no origin, so it suits directions and not positions.
void R_WorldVectorToLocal(const vec3_t world, vec3_t local) {
  for (int k = 0; k < 3; k++) {
    local[k] = DotProduct(world, backEnd.ori.axis[k]);
  }
}

void RB_DeformGeometry(void) {
  shader_t *shader = tess.shader;
  // Deforms run in script order, each on the result of the one before, so a normal deform changes
  // where a later wave pushes the vertices.
  for (int32_t i = 0; i < shader->numDeforms && i < MAX_SHADER_DEFORMS; i++) {
    const deform_t *ds = &shader->deforms[i];
    switch (ds->deformation) {
      case 0: break;
      case 1: DeformWave(ds); break;
      case 2: DeformNormals(ds); break;
      case 3: DeformBulge(ds); break;
      case 4: DeformMove(ds); break;
      case 5: RB_FlattenToShadowPlane(); break;
      case 6: AutospriteDeform(); break;
      case 7: Autosprite2Deform(); break;
      default:
        // Values 8 to 15 select text slots 0 to 7.
        if (ds->deformation >= 8 && ds->deformation <= 15) {
          DeformText(backEnd.refdef.text[ds->deformation - 8]);
        }
        break;
    }
  }
}

// ---------------------------------------------------------------- colours

void RB_ColorFromEntity(byte (*colors)[4]) {
  const sceneEntity_t *ent = Entity();
  // Without an entity the caller's colours are left as they were; the other entity generators do
  // the same.
  if (!ent) return;
  for (int32_t i = 0; i < tess.numVertexes; i++) memcpy(colors[i], ent->e.color, 4);
}

void RB_ColorFromOneMinusEntity(byte (*colors)[4]) {
  const sceneEntity_t *ent = Entity();
  if (!ent) return;
  byte c[4];
  for (int k = 0; k < 4; k++) c[k] = (byte)(255 - ent->e.color[k]);
  for (int32_t i = 0; i < tess.numVertexes; i++) memcpy(colors[i], c, 4);
}

void RB_AlphaFromEntity(byte (*colors)[4]) {
  const sceneEntity_t *ent = Entity();
  if (!ent) return;
  for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = ent->e.color[3];
}

void RB_AlphaFromOneMinusEntity(byte (*colors)[4]) {
  const sceneEntity_t *ent = Entity();
  if (!ent) return;
  for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = (byte)(255 - ent->e.color[3]);
}

void RB_ColorFromWave(const waveForm_t *wave, byte (*colors)[4]) {
  float glow;
  if (wave->func == GF_NOISE) {
    // Here phase is added to time before the frequency scales both, unlike table waves. The noise
    // result is also not scaled by identityLight.
    glow = wave->base + R_NoiseValue(0, 0, 0, ((double)wave->phase + tess.shaderTime) *
                                                  (double)wave->frequency) * wave->amplitude;
  } else {
    glow = RB_WaveValue(wave) * trImages.identityLight;
  }
  // Truncated and then clamped, so a glow of 0.5 gives 127 and values beyond the range saturate
  // rather than wrap.
  const byte v = ClampByte(std::trunc(glow * 255.0f));
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    colors[i][0] = colors[i][1] = colors[i][2] = v;
    colors[i][3] = 255;
  }
}

void RB_AlphaFromWave(const waveForm_t *wave, byte (*colors)[4]) {
  // Script waves may hold any float, NaN included: ClampByte takes them all.
  const byte v = ClampByte(RB_WaveValue(wave) * 255.0f);
  for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = v;
}

void RB_DiffuseLightingColors(byte (*colors)[4]) {
  const sceneEntity_t *ent = Entity();
  if (!ent) return;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float d = DotProduct(tess.normal[i], ent->lightDir);
    // A normal facing away from the light takes the packed ambient colour, including its alpha,
    // while the lit path below sets alpha to 255.
    if (d <= 0.0f) {
      memcpy(colors[i], ent->ambientLightRGBA, 4);
      continue;
    }
    for (int k = 0; k < 3; k++) {
      // The light values are already on the 0 to 255 scale; strong light saturates at 255.
      colors[i][k] = ClampByte(ent->ambientLight[k] + d * ent->directedLight[k]);
    }
    colors[i][3] = 255;
  }
}

void RB_SpecularAlpha(byte (*colors)[4]) {
  static const vec3_t lightOrigin = {-960.0f, 1980.0f, 96.0f};
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float *v = tess.xyz[i];
    const float *normal = tess.normal[i];
    vec3_t lightDir, reflected, viewer;
    VectorSubtract(lightOrigin, v, lightDir);
    const float ilength = Y_rsqrt(DotProduct(lightDir, lightDir));
    VectorScale(lightDir, ilength, lightDir);
    // Reflects the light direction about the normal as 2(N.L)N - L.
    const float d = 2.0f * DotProduct(normal, lightDir);
    for (int k = 0; k < 3; k++) reflected[k] = normal[k] * d - lightDir[k];
    VectorSubtract(backEnd.ori.viewOrigin, v, viewer);
    const float len = VectorLength(viewer);
    // A vertex at the eye has no direction to it: no highlight.
    const float l = len > 0.0f ? DotProduct(reflected, viewer) / len : -1.0f;
    // Negated so that NaN as well as a reflection pointing away from the eye gives no highlight.
    if (!(l >= 0.0f)) {
      colors[i][3] = 0;
      continue;
    }
    // The fourth power narrows the highlight: 0.8 becomes 0.4096, an alpha of 104. The clamp below
    // catches values slightly over 1 from the approximate square root.
    const float l4 = l * l * l * l * 255.0f;
    colors[i][3] = l4 >= 255.0f ? 255 : (byte)(int32_t)l4;
  }
}

// ---------------------------------------------------------------- fog

const worldFog_t *RB_BatchFog(void) {
  // Fog number 0 means no fog, so entry 0 of the array is not used here.
  if (tess.fogNum <= 0 || !tr.fogs || tess.fogNum >= tr.numFogs) {
    return nullptr;
  }
  return &tr.fogs[tess.fogNum];
}

namespace {

// One shared record: the pointer RB_SetupFogPassParams returns shows the newest batch's values
// after the next call.
fogPassParams_t fogParams;

// The distance and depth vectors of the batch's fog in the current orientation.
void FogVectors(const worldFog_t *fog, fogPassParams_t *p) {
  memset(p->fogDistanceVector, 0, sizeof(p->fogDistanceVector));
  memset(p->fogDepthVector, 0, sizeof(p->fogDepthVector));
  // These defaults stand for a fog without a surface. Depth is then 0 for each vertex with the eye
  // inside, so RB_FogTexCoords treats the whole batch as fogged.
  p->eyeT = 1.0f;
  p->eyeOutside = 0;
  p->fogColor = fog->color;
  const coordFrame_t &ori = backEnd.ori;
  const viewOrientation_t &view = backEnd.viewParms.orientation;
  const float scale = fog->tcScale;
  // Elements 2, 6 and 10 form the matrix row giving view-space z, which is negative ahead of the
  // viewer; negating makes distance grow forwards.
  p->fogDistanceVector[0] = -ori.modelMatrix[2] * scale;
  p->fogDistanceVector[1] = -ori.modelMatrix[6] * scale;
  p->fogDistanceVector[2] = -ori.modelMatrix[10] * scale;
  vec3_t local;
  VectorSubtract(ori.origin, view.origin, local);
  p->fogDistanceVector[3] = DotProduct(local, view.axis[0]) * scale + 1.0f / 512.0f;
  if (fog->hasSurface) {
    // Brings the world-space fog plane into the batch's space so it can be applied to tess
    // positions directly. Positive depth lies on the fogged side.
    for (int k = 0; k < 3; k++) p->fogDepthVector[k] = DotProduct(ori.axis[k], fog->surface);
    p->fogDepthVector[3] = DotProduct(ori.origin, fog->surface) - fog->surface[3];
    p->eyeT = DotProduct(ori.viewOrigin, p->fogDepthVector) + p->fogDepthVector[3];
    p->eyeOutside = p->eyeT < 0.0f ? 1u : 0u;
  }
}

// Fades channels first to last by the fog's opacity: 0 to 2 is colour, 3 is alpha. Meant for
// batches with a fog, since RB_FogTexCoords writes nothing into st without one.
void FogModulate(byte (*colors)[4], int32_t first, int32_t last) {
  static float st[SHADER_MAX_VERTEXES][2];
  RB_FogTexCoords(st);
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float f = 1.0f - R_FogOpacity(st[i][0], st[i][1]);
    for (int32_t k = first; k <= last; k++) colors[i][k] = (byte)(int32_t)((float)colors[i][k] * f);
  }
}

}  // namespace

void RB_FogTexCoords(float (*st)[2]) {
  const worldFog_t *fog = RB_BatchFog();
  if (!fog) return;
  fogPassParams_t p;
  FogVectors(fog, &p);
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float *v = tess.xyz[i];
    const float s = DotProduct(v, p.fogDistanceVector) + p.fogDistanceVector[3];
    const float depth = DotProduct(v, p.fogDepthVector) + p.fogDepthVector[3];
    float t;
    if (!p.eyeOutside) {
      // With the eye in the fog, t has two values: the low one for vertices beyond the surface and
      // the high one for those in the fog.
      t = depth < 0.0f ? 0.03125f : 0.96875f;
    } else if (depth < 1.0f) {
      t = 0.03125f;
    } else {
      // The share of the line from eye to vertex that lies in the fog. With eyeT -30 and depth 10
      // it is 10 / 40, so t is 0.265625. eyeT is negative and depth at least 1 here, so the
      // divisor cannot reach zero.
      t = depth * 0.9375f / (depth - p.eyeT) + 0.03125f;
    }
    st[i][0] = s;
    st[i][1] = t;
  }
}

void RB_FogModulateColors(byte (*colors)[4]) { FogModulate(colors, 0, 2); }
void RB_FogModulateRGBA(byte (*colors)[4]) { FogModulate(colors, 0, 3); }
void RB_FogModulateAlphas(byte (*colors)[4]) { FogModulate(colors, 3, 3); }

const fogPassParams_t *RB_SetupFogPassParams(void) {
  // Cleared first so that a batch without fog gets zero vectors instead of the previous batch's.
  memset(&fogParams, 0, sizeof(fogParams));
  fogParams.eyeT = 1.0f;
  const worldFog_t *fog = RB_BatchFog();
  if (fog) {
    FogVectors(fog, &fogParams);
  }
  return &fogParams;
}

// ---------------------------------------------------------------- texture coordinates

namespace {

// The reflection of the view direction about a vertex normal, and what it was made of.
inline void Reflect(int32_t i, vec3_t viewer, float *d, vec3_t reflected) {
  VectorSubtract(backEnd.ori.viewOrigin, tess.xyz[i], viewer);
  const float il = Y_rsqrt(DotProduct(viewer, viewer));
  VectorScale(viewer, il, viewer);
  const float *n = tess.normal[i];
  *d = DotProduct(n, viewer);
  for (int k = 0; k < 3; k++) reflected[k] = n[k] * 2.0f * *d - viewer[k];
}

inline float InverseDistance(const float *a, const float *p) {
  vec3_t d;
  VectorSubtract(a, p, d);
  return Y_rsqrt(DotProduct(d, d));
}

}  // namespace

void RB_EnvironmentTexCoords(float (*st)[2]) {
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    vec3_t viewer, r;
    float d;
    Reflect(i, viewer, &d, r);
    // Maps reflected y and z from -1 to 1 into 0 to 1, with z flipped because t runs downwards. A
    // reflection of y 0.5 and z 0.5 gives 0.75 and 0.25.
    st[i][0] = 0.5f + r[1] * 0.5f;
    st[i][1] = 0.5f - r[2] * 0.5f;
  }
}

void RB_EnvironmentTexCoordsFirstPerson(float (*st)[2], int32_t isScreenMap) {
  const sceneEntity_t *ent = Entity();
  // Without this flag, or without an entity, the ordinary environment mapping is used.
  if (!ent || !(ent->e.renderFlags & 0x10)) {
    RB_EnvironmentTexCoords(st);
    return;
  }
  if (isScreenMap && backEnd.viewParms.frameSceneNum == 1) {
    for (int32_t i = 0; i < tess.numVertexes; i++) {
      vec3_t viewer, r;
      float d;
      Reflect(i, viewer, &d, r);
      // Both signs are the reverse of RB_EnvironmentTexCoords, which turns the image by half a
      // turn.
      st[i][0] = 0.5f - r[1] * 0.5f;
      st[i][1] = 0.5f + r[2] * 0.5f;
    }
    return;
  }
  const coordFrame_t &o = backEnd.ori;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    vec3_t viewer, r;
    float d;
    Reflect(i, viewer, &d, r);
    const float *p = tess.xyz[i];
    const float *n = tess.normal[i];
    // The origin and two axes are used as points here. Multiplying an offset by its inverse
    // distance gives a unit direction component, so these terms shift the reflection by bounded
    // amounts as the model moves.
    const float B = InverseDistance(o.origin, p);
    const float C = InverseDistance(o.axis[1], p);
    const float D = InverseDistance(o.axis[2], p);
    st[i][0] = (2.0f * d * n[1] + 4.0f * C * (o.axis[1][1] - p[1]) - 5.0f * B * (o.origin[1] - p[1]) -
                viewer[1] + 1.0f) * 0.33f;
    st[i][1] = (1.0f - (2.0f * d * n[2] + 4.0f * D * (o.axis[2][2] - p[2]) -
                        5.0f * B * (o.origin[2] - p[2]) - viewer[2])) * 0.33f;
  }
}

void RB_TurbTexCoords(const waveForm_t *wave, float (*in)[2], float (*out)[2]) {
  const double now = (double)wave->phase + tess.shaderTime * (double)wave->frequency;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float *v = tess.xyz[i];
    // One period spans 1024 units. s follows x + z and t follows y, so the two waver independently
    // across a surface.
    const double a = (double)((v[0] + v[2]) * (1.0f / 1024.0f)) + now;
    const double b = (double)(v[1] * (1.0f / 1024.0f)) + now;
    // Both inputs are read before either output is written, so in and out may be the same array.
    const float s = in[i][0], t = in[i][1];
    out[i][0] = s + tr_sinTable[RB_WaveIndex(a)] * wave->amplitude;
    out[i][1] = t + tr_sinTable[RB_WaveIndex(b)] * wave->amplitude;
  }
}

void RB_ScaleTexCoords(const float scale[2], float (*in)[2], float (*out)[2]) {
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    out[i][0] = in[i][0] * scale[0];
    out[i][1] = in[i][1] * scale[1];
  }
}

void RB_ScrollTexCoords(const float speed[2], float (*in)[2], float (*out)[2]) {
  const double a = (double)speed[0] * tess.shaderTime;
  const double b = (double)speed[1] * tess.shaderTime;
  // Only the fraction is kept, which looks the same on a repeating texture and preserves float
  // precision. Floor also handles negative scrolling: -0.25 becomes 0.75.
  const float fa = std::isfinite(a) ? (float)(a - std::floor(a)) : 0.0f;
  const float fb = std::isfinite(b) ? (float)(b - std::floor(b)) : 0.0f;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    out[i][0] = in[i][0] + fa;
    out[i][1] = in[i][1] + fb;
  }
}

void RB_TransformTexCoords(const tcMod_t *mod, float (*in)[2], float (*out)[2]) {
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    // Each output needs both inputs, so they are copied first to allow transforming an array in
    // place.
    const float s = in[i][0], t = in[i][1];
    out[i][0] = s * mod->matrix[0][0] + t * mod->matrix[1][0] + mod->translate[0];
    out[i][1] = s * mod->matrix[0][1] + t * mod->matrix[1][1] + mod->translate[1];
  }
}

void RB_StretchTexCoords(const waveForm_t *wave, float (*in)[2], float (*out)[2]) {
  // The inverse is used because larger coordinates shrink the image. A wave value of 2 gives p 0.5
  // and translate 0.25, so 0 to 1 becomes 0.25 to 0.75, a doubled image about its centre.
  const float p = 1.0f / RB_WaveValue(wave);
  tcMod_t mod;
  memset(&mod, 0, sizeof(mod));
  mod.matrix[0][0] = p;
  mod.matrix[1][1] = p;
  mod.translate[0] = 0.5f - 0.5f * p;
  mod.translate[1] = 0.5f - 0.5f * p;
  RB_TransformTexCoords(&mod, in, out);
}

void RB_RotateTexCoords(float degsPerSecond, float (*in)[2], float (*out)[2]) {
  // 2.8444445 is 1024 / 360, converting degrees to table steps; the sign is reversed because
  // turning the coordinates one way turns the image the other.
  const double steps = 2.8444445 * tess.shaderTime * -(double)degsPerSecond;
  const int32_t i = TableIndex(std::trunc(steps));
  const float sn = tr_sinTable[i & FUNCTABLE_MASK];
  // Cosine is read from the sine table a quarter period ahead, masked because the sum can pass the
  // end.
  const float cs = tr_sinTable[(i + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
  tcMod_t mod;
  memset(&mod, 0, sizeof(mod));
  mod.matrix[0][0] = cs;
  mod.matrix[0][1] = sn;
  mod.matrix[1][0] = -sn;
  mod.matrix[1][1] = cs;
  // These offsets keep the point (0.5, 0.5) where it is, so the texture turns about its centre and
  // not its corner.
  mod.translate[0] = 0.5f - 0.5f * cs + 0.5f * sn;
  mod.translate[1] = 0.5f - 0.5f * sn - 0.5f * cs;
  RB_TransformTexCoords(&mod, in, out);
}
