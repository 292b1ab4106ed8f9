// Entity shadows: stencil volumes extruded from a model's silhouette edges away from
// its light, the screen darkening where they left stencil marks, and the projection
// shadow that flattens a copy of the model onto the ground.
#include <cstring>

#include "renderer/rf_effects.h"

namespace {

constexpr int32_t kMaxEdgesPerVertex = 32;
constexpr double kExtrude = 512.0;

// One directed edge leaving the vertex whose list holds it: the vertex it runs to, and whether its
// triangle faces the light.
typedef struct {
  int32_t other;
  int32_t facing;
} shadowEdge_t;

shadowEdge_t edges[SHADER_MAX_VERTEXES][kMaxEdgesPerVertex];
// Entries in use per vertex. Slots in edges past this count are stale from earlier models and must
// not be read, which is why only the counts are cleared between builds.
int32_t edgeCounts[SHADER_MAX_VERTEXES];
int32_t facing[SHADER_MAX_INDEXES / 3];

const sceneEntity_t *Entity(void) {
  return backEnd.currentEntity ? backEnd.currentEntity : &backEnd.worldEntity;
}

void LightDirection(vec3_t out) {
  const sceneEntity_t *ent = Entity();
  const bool useShadowLight = r_dlightMode->integer == 2 && cg_shadows->integer == 2;
  VectorCopy(useShadowLight ? ent->shadowLightDir : ent->lightDir, out);
}

void AddEdge(int32_t from, int32_t to, int32_t isFacing) {
  const int32_t c = edgeCounts[from];
  if (c >= kMaxEdgesPerVertex) return;  // very busy vertexes lose the extra edges
  edges[from][c].other = to;
  edges[from][c].facing = isFacing;
  edgeCounts[from] = c + 1;
}

void BindWhite(void) {
  trImages.currentTextureUnit = 0;
  GL_Bind(trImages.whiteImage);
}

// Shadow volumes need stencil bits and the device's shadow pipelines.
bool CanDrawShadows(void) { return glConfig.stencilBits >= 4 && be.EffectPipeline; }

}  // namespace

// The vector is scaled as a whole, so its direction holds while its upward part is capped at 0.1.
// For example (0.6, 0, 0.8) becomes (0.075, 0, 0.1), and an extrusion of 512 then drops a vertex
// 51.2 units instead of 409.6.
void RB_ShadowLightDirection(vec3_t out) {
  LightDirection(out);
  if ((double)out[2] > 0.1) {
    VectorScale(out, (float)(0.1 / (double)out[2]), out);
  }
}

// Replaces the model's triangles in tess with side quads. Vertex i gets an extruded twin at i + n,
// so the arrays need room for twice numVertexes. The caller must raise numVertexes itself before
// drawing.
void RB_BuildShadowVolume(const vec3_t light, qboolean extrudedFirst) {
  const int32_t n = tess.numVertexes;
  for (int32_t i = 0; i < n; i++) {
    for (int32_t k = 0; k < 3; k++) {
      // The light vector points towards the light, so subtracting it pushes the twin away from the
      // light.
      tess.xyz[i + n][k] = (float)((double)tess.xyz[i][k] - kExtrude * (double)light[k]);
    }
    tess.xyz[i + n][3] = 1.0f;
  }

  memset(edgeCounts, 0, sizeof(edgeCounts[0]) * (size_t)n);
  const int32_t numTris = tess.numIndexes / 3;
  for (int32_t t = 0; t < numTris; t++) {
    const int32_t i1 = (int32_t)tess.indexes[t * 3 + 0];
    const int32_t i2 = (int32_t)tess.indexes[t * 3 + 1];
    const int32_t i3 = (int32_t)tess.indexes[t * 3 + 2];
    vec3_t d1, d2, normal;
    VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
    VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
    CrossProduct(d1, d2, normal);
    // Strictly greater than zero, so degenerate triangles, whose normal is zero, count as facing
    // away and cast no edges.
    facing[t] = DotProduct(normal, light) > 0.0f ? 1 : 0;
    AddEdge(i1, i2, facing[t]);
    AddEdge(i2, i3, facing[t]);
    AddEdge(i3, i1, facing[t]);
  }

  // An edge is on the silhouette when the triangle on its other side does not face the
  // light, or there is none.
  tess.numIndexes = 0;
  bool full = false;
  for (int32_t i = 0; i < n && !full; i++) {
    for (int32_t e = 0; e < edgeCounts[i]; e++) {
      if (!edges[i][e].facing) continue;
      const int32_t j = edges[i][e].other;
      bool shared = false;
      for (int32_t k = 0; k < edgeCounts[j]; k++) {
        // Neighbours with the same winding run along their common edge in opposite directions.
        // Triangles (0,1,2) and (2,1,3) store 1 to 2 and 2 to 1; if both face the light, neither
        // entry yields a quad.
        if (edges[j][k].other == i && edges[j][k].facing) {
          shared = true;
          break;
        }
      }
      if (shared) continue;
      // A quad needs six free indexes. When they no longer fit, both loops end and the volume
      // keeps the quads made so far.
      if (tess.numIndexes > SHADER_MAX_INDEXES - 6) {
        full = true;
        break;
      }
      const uint32_t a = (uint32_t)i, b = (uint32_t)j, a2 = (uint32_t)(i + n), b2 = (uint32_t)(j + n);
      const uint32_t plain[6] = {a, b, a2, b, b2, a2};
      // Same quad with the opposite winding. With n = 100, edge 3 to 7 gives (3,7,103) (7,107,103)
      // plain and (3,103,7) (7,103,107) flipped.
      const uint32_t flipped[6] = {a, a2, b, b, a2, b2};
      const uint32_t *quad = extrudedFirst ? flipped : plain;
      for (int32_t k = 0; k < 6; k++) tess.indexes[tess.numIndexes++] = quad[k];
    }
  }
}

void RB_StencilShadowVolume(void) {
  if (!CanDrawShadows()) return;
  const int32_t n = tess.numVertexes;
  vec3_t light;
  RB_ShadowLightDirection(light);
  RB_BuildShadowVolume(light, qfalse);

  tess.numVertexes = 2 * n;
  for (int32_t i = 0; i < 2 * n; i++) {
    tess.color[i][0] = tess.color[i][1] = tess.color[i][2] = 50;
    tess.color[i][3] = 255;
  }
  BindWhite();
  const int32_t mirror = backEnd.viewParms.isMirror ? 1 : 0;
  be.BindPipeline(be.EffectPipeline(EFFECT_PIPELINE_SHADOW_EDGES, 0, mirror));
  be.BindIndexes(&tess);
  be.BindGeometry(&tess, VI_POSITIONS | VI_COLORS0);
  be.Draw(&tess, 0, qtrue);
  // The second pass draws the same bound geometry again; just the pipeline variant changes.
  be.BindPipeline(be.EffectPipeline(EFFECT_PIPELINE_SHADOW_EDGES, 1, mirror));
  be.Draw(&tess, 0, qtrue);

  // The original triangles are gone by now, so no indexes are left for a later draw, while the
  // vertex count returns to that of the model.
  tess.numIndexes = 0;
  tess.numVertexes = n;
  rbEffects.shadowsDrawn = qtrue;
}

void RB_ShadowDarkenPass(void) {
  if (!rbEffects.shadowsDrawn) return;
  // Cleared before the other tests, so a mark from this frame cannot trigger darkening later when
  // the pass is skipped now.
  rbEffects.shadowsDrawn = qfalse;
  if (cg_shadows->integer != 2 || !CanDrawShadows()) return;
  BindWhite();
  static const float corners[4][3] = {
      {-100, 100, -10}, {100, 100, -10}, {-100, -100, -10}, {100, -100, -10}};
  tess.numIndexes = 0;
  for (int32_t i = 0; i < 4; i++) {
    VectorCopy(corners[i], tess.xyz[i]);
    tess.xyz[i][3] = 1.0f;
    tess.color[i][0] = tess.color[i][1] = tess.color[i][2] = 153;
    tess.color[i][3] = 255;
  }
  tess.numVertexes = 4;
  // The quad covers the screen in eye space, whatever the view looks at.
  if (be.UpdateMVP) be.UpdateMVP(nullptr);
  be.BindPipeline(be.EffectPipeline(EFFECT_PIPELINE_SHADOW_DARKEN, 0, 0));
  be.BindGeometry(&tess, VI_POSITIONS | VI_COLORS0);
  be.Draw(&tess, 0, qfalse);
  tess.numVertexes = 0;
  tess.numIndexes = 0;
  // Puts back the entity's matrix that the eye-space quad displaced.
  if (be.UpdateMVP) be.UpdateMVP(backEnd.ori.modelMatrix);
}

// Moves the vertexes in tess along the light until they lie on the plane at shadowHeight. It works
// in model space and overwrites the positions.
void RB_FlattenToShadowPlane(void) {
  const sceneEntity_t *ent = Entity();
  const coordFrame_t *ori = &backEnd.ori;
  // The vertical parts of the three axes form the world's up direction as seen from the model.
  const vec3_t ground = {ori->axis[0][2], ori->axis[1][2], ori->axis[2][2]};
  const float groundDist = ori->origin[2] - ent->e.shadowHeight;
  vec3_t l;
  LightDirection(l);
  float m = DotProduct(l, ground);
  if (m < 0.5f) {
    // Keep the light from grazing the ground: the shadow would stretch to infinity.
    VectorMA(l, 0.5f - m, ground, l);
    m = DotProduct(l, ground);
  }
  vec3_t light;
  // After this division light rises by exactly 1 along ground, so subtracting h times light takes
  // away the whole height h. For an unrotated entity at height 40, with shadowHeight 10 and a
  // vertex at z 5, h is 35 and z becomes -30, which is 10 in the world.
  VectorScale(l, 1.0f / m, light);
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    const float h = DotProduct(tess.xyz[i], ground) + groundDist;
    VectorMA(tess.xyz[i], -h, light, tess.xyz[i]);
  }
}
