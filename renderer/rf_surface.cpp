// Surface tessellation: every drawable record begins with its surface type, which picks
// the routine here that turns it into triangles in the batch.
#include <cmath>
#include <cstring>

#include "renderer/rf_effects.h"
#include "renderer/rf_model.h"

namespace {

// Far beyond any world: module positions are clamped to this before they become counts.
constexpr float MAX_BEAM_LENGTH = 65536.0f;

// The fourth component is set to 1 so that xyz works as a homogeneous position. Only slot v is
// written: the caller has already made room and advances tess.numVertexes itself.
inline void SetVertex(int32_t v, const float *xyz) {
  tess.xyz[v][0] = xyz[0];
  tess.xyz[v][1] = xyz[1];
  tess.xyz[v][2] = xyz[2];
  tess.xyz[v][3] = 1.0f;
}

// The quad routines' own room test: a full batch is drawn and begun again.
void QuadRoom(void) {
  // Queued static-buffer items and copied vertexes do not share a batch, so a static batch is
  // ended before the counts are tested.
  R_VBOEndBatch();
  // With >= a quad that would exactly fill either array also flushes, which leaves a slot spare.
  // Shader and fog are saved first because the new batch has to begin with the same pair.
  if (tess.numVertexes + 4 >= SHADER_MAX_VERTEXES || tess.numIndexes + 6 >= SHADER_MAX_INDEXES) {
    shader_t *shader = tess.shader;
    const int32_t fog = tess.fogNum;
    RB_EndSurface();
    RB_BeginSurface(shader, fog);
  }
}

// The order holds corner numbers 0 to 3 relative to the quad's first vertex. With v = 100, the
// order {0, 1, 3, 3, 1, 2} is stored as 100, 101, 103, 103, 101, 102.
inline void AddQuadIndexes(int32_t v, const int32_t order[6]) {
  for (int32_t i = 0; i < 6; i++) tess.indexes[tess.numIndexes + i] = (uint32_t)(v + order[i]);
  tess.numIndexes += 6;
}

// Both triangles share the diagonal between corners 1 and 3, so this order suits corners that are
// stored going round the quad.
const int32_t billboardOrder[6] = {0, 1, 3, 3, 1, 2};

// Normalizes v in place and returns its former length, at most MAX_BEAM_LENGTH. Callers cast the
// result to int32_t, and the clamp keeps that cast in range even for an infinite length.
float ClampedLength(vec3_t v) {
  const float len = VectorNormalize(v);
  if (!(len > 0.0f)) return 0.0f;  // NaN too
  return len > MAX_BEAM_LENGTH ? MAX_BEAM_LENGTH : len;
}

// Falls back to the world entity when no entity is current, so callers can use the result without
// a null test.
const sceneEntity_t *Entity() { return backEnd.currentEntity ? backEnd.currentEntity : &backEnd.worldEntity; }

// The batch mask gathers the lights of its surfaces, while each vertex keeps just its own
// surface's mask. Surfaces with bits 1 and 4 give a batch mask of 5, yet their vertexes still hold
// 1 and 4.
void AddDlightBits(int32_t first, int32_t count, int32_t bits) {
  tess.dlightBits |= bits;
  for (int32_t i = 0; i < count; i++) tess.vertexDlightBits[first + i] = bits;
}

// A record of type 0 is reported and adds nothing to the batch, so the frame goes on.
void RB_TessBad(void *) { ri.Print(PRINT_ALL, "Bad surface tesselated.\n"); }
void RB_TessSkip(void *) {}

// Takes the static-buffer path when R_VBOQueueSurface accepts the item, and nothing is copied
// then. Otherwise a static batch is ended, room is made and the face is appended with its indexes
// moved to the batch's numbering.
void RB_TessFace(void *surface) {
  const faceSurface_t *face = (const faceSurface_t *)surface;
  if (face->numVerts <= 0 || face->numIndexes <= 0) return;
  if (R_VBOQueueSurface(face->vboItem, face->dlightBits)) return;
  R_VBOEndBatch();
  RB_CheckOverflow(face->numVerts, face->numIndexes);
  // Read only after the overflow check, since a flush there changes the fill. Adding it turns the
  // face's own vertex numbers into batch numbers: with 200 vertexes present, index 3 becomes 203.
  const int32_t base = tess.numVertexes;
  // The offset counts bytes from the start of the record, hence the cast to byte before adding it.
  const int32_t *indexes = (const int32_t *)((const byte *)face + face->ofsIndexes);
  for (int32_t i = 0; i < face->numIndexes; i++) {
    tess.indexes[tess.numIndexes + i] = (uint32_t)(indexes[i] + base);
  }
  tess.numIndexes += face->numIndexes;
  for (int32_t i = 0; i < face->numVerts; i++) {
    const float *p = face->points + 8 * i;
    const int32_t v = base + i;
    SetVertex(v, p);
    // Without a normal array, the first three plane values serve as one flat normal for the whole
    // face.
    const float *n = face->normals ? face->normals + 3 * i : face->plane;
    VectorCopy(n, tess.normal[v]);
    tess.st[v][0] = p[3];
    tess.st[v][1] = p[4];
    tess.lightSt[v][0] = p[5];
    tess.lightSt[v][1] = p[6];
    // The eighth float of a point is really four colour bytes, so it is copied as raw bytes and
    // never read as a number.
    memcpy(tess.color[v], p + 7, 4);
  }
  AddDlightBits(base, face->numVerts, face->dlightBits);
  tess.numVertexes += face->numVerts;
}

// Shared by triangle soups and grids. Light bits are not part of a drawVert_t, so callers mark
// them separately.
void CopyDrawVert(int32_t v, const drawVert_t *dv) {
  SetVertex(v, dv->xyz);
  VectorCopy(dv->normal, tess.normal[v]);
  tess.st[v][0] = dv->st[0];
  tess.st[v][1] = dv->st[1];
  tess.lightSt[v][0] = dv->lightmap[0];
  tess.lightSt[v][1] = dv->lightmap[1];
  memcpy(tess.color[v], dv->color, 4);
}

// Follows the same order as RB_TessFace: try the static queue, end a static batch, make room, and
// only then read the base. The counts advance after the copying, because the writes are placed
// relative to the old counts.
void RB_TessTriangles(void *surface) {
  const triangleSurface_t *tri = (const triangleSurface_t *)surface;
  if (tri->numVerts <= 0 || tri->numIndexes <= 0) return;
  if (R_VBOQueueSurface(tri->vboItem, tri->dlightBits)) return;
  R_VBOEndBatch();
  RB_CheckOverflow(tri->numVerts, tri->numIndexes);
  const int32_t base = tess.numVertexes;
  for (int32_t i = 0; i < tri->numIndexes; i++) {
    tess.indexes[tess.numIndexes + i] = (uint32_t)(tri->indexes[i] + base);
  }
  tess.numIndexes += tri->numIndexes;
  for (int32_t i = 0; i < tri->numVerts; i++) CopyDrawVert(base + i, &tri->verts[i]);
  AddDlightBits(base, tri->numVerts, tri->dlightBits);
  tess.numVertexes += tri->numVerts;
}

// Draws a convex polygon as a fan around its first vertex. Five vertexes give the triangles 0-1-2,
// 0-2-3 and 0-3-4, which are the 3 * (5 - 2) = 9 indexes reserved below.
void RB_TessPolygon(void *surface) {
  const scenePoly_t *p = (const scenePoly_t *)surface;
  if (p->numVerts < 3) return;
  R_VBOEndBatch();
  RB_CheckOverflow(p->numVerts, 3 * (p->numVerts - 2));
  const int32_t base = tess.numVertexes;
  for (int32_t i = 0; i < p->numVerts; i++) {
    const polyVertex_t *pv = &p->verts[i];
    SetVertex(base + i, pv->xyz);
    tess.st[base + i][0] = pv->st[0];
    tess.st[base + i][1] = pv->st[1];
    memcpy(tess.color[base + i], pv->color, 4);
  }
  for (int32_t i = 1; i < p->numVerts - 1; i++) {
    tess.indexes[tess.numIndexes++] = (uint32_t)base;
    tess.indexes[tess.numIndexes++] = (uint32_t)(base + i);
    tess.indexes[tess.numIndexes++] = (uint32_t)(base + i + 1);
  }
  tess.numVertexes += p->numVerts;
}

// ---------------------------------------------------------------- MD3

inline void DecodeNormal(uint16_t packed, float *out) {
  // Each angle is one byte, and multiplying by 4 spreads it over the sine table as 0 to 1020. The
  // high byte turns around the z axis and the low byte tilts away from it, so a packed value of 0
  // decodes to (0, 0, 1).
  const int32_t lat = ((packed >> 8) & 255) * 4;
  const int32_t lng = (packed & 255) * 4;
  const float sinLng = tr_sinTable[lng];
  // The cosine is read from the sine table a quarter period, 256 entries, further on. The mask
  // wraps the sum, as 1020 + 256 would run past the end.
  out[0] = tr_sinTable[(lat + 256) & FUNCTABLE_MASK] * sinLng;
  out[1] = tr_sinTable[lat] * sinLng;
  out[2] = tr_sinTable[(lng + 256) & FUNCTABLE_MASK];
}

// Positions are fixed point in 1/64 units and the normal is two packed angle bytes. Frames lie
// back to back, so the size of this struct also sets the stride from one frame to the next.
struct md3Vertex {
  int16_t xyz[3];
  uint16_t normal;
};
static_assert(sizeof(md3Vertex) == 8, "an MD3 vertex is 8 bytes");

// Adds no geometry to the batch. The flare is handed to its own queue along with the batch's
// current fog number.
void RB_TessFlare(void *surface) {
  if (!r_flares->integer) return;
  // The batch is kept apart from static runs.
  R_VBOEndBatch();
  const flareSurface_t *flare = (const flareSurface_t *)surface;
  RB_QueueFlare(flare, tess.fogNum, flare->origin, flare->color, flare->normal);
}

// ---------------------------------------------------------------- grids

// The columns (or rows) a grid is drawn with at an allowed error.
int32_t GridLodTable(int32_t size, const float *errors, float allowed, int32_t *out) {
  // The first and last entries are kept whatever their error, so the grid's edges stay in place.
  // For size 5 with inner errors 2, 0.5 and 3 and 1 allowed, the result is 0, 2, 4. A larger
  // allowed value keeps more entries. The size must be at least 2.
  int32_t n = 0;
  out[n++] = 0;
  for (int32_t j = 1; j < size - 1; j++) {
    if (errors[j] <= allowed) out[n++] = j;
  }
  out[n++] = size - 1;
  return n;
}

// Gives the threshold that GridLodTable compares with: the console value divided by the distance
// from the eye, so near grids keep more rows and columns.
float GridAllowedError(const gridSurface_t *cv) {
  const float value = r_lodCurveError->value;
  // Static-buffer geometry cannot depend on the view, so it uses the undivided value.
  // R_GridTessellatedSize passes the same value, which keeps its counts in step with what is
  // emitted during loading.
  if (cv->vboItem && (trImages.worldMapLoading || (tess.dlightPass && tess.allowVBO))) {
    return value;
  }
  if (value < 0.0f) return 0.0f;
  const coordFrame_t &o = backEnd.ori;
  const viewOrientation_t &view = backEnd.viewParms.orientation;
  vec3_t world;
  for (int k = 0; k < 3; k++) {
    // The LOD origin is in the entity's space and is carried through its axes into the world
    // before being compared with the eye.
    world[k] = o.origin[k] + cv->lodOrigin[0] * o.axis[0][k] + cv->lodOrigin[1] * o.axis[1][k] +
               cv->lodOrigin[2] * o.axis[2][k];
  }
  vec3_t local;
  VectorSubtract(world, view.origin, local);
  // Depth along the view direction is used, not true distance, and the radius brings it to the
  // near side of the grid. With a value of 250, a depth of 600 and a radius of 100, the allowed
  // error is 250 / 500 = 0.5.
  float d = std::fabs(DotProduct(local, view.axis[0])) - cv->lodRadius;
  // Inside the radius the divisor stays at 1, so the result never exceeds the console value. The
  // negated test also catches NaN.
  if (!(d >= 1.0f)) d = 1.0f;
  return value / d;
}

// Emits (or, with emit false, only counts) a grid's chosen rows in chunks the batch can
// hold, beginning at the batch's current fill. Returns false when a chunk cannot fit.
bool GridChunks(const gridSurface_t *cv, const int32_t *cols, int32_t numCols,
                const int32_t *rows, int32_t numRows, bool emit, int32_t *totalVerts,
                int32_t *totalIndexes) {
  int32_t used = 0;
  // Counts strips between neighbouring rows, not rows: numRows rows make numRows - 1 strips.
  while (used < numRows - 1) {
    // One strip needs two rows of vertexes, so vrows rows allow vrows - 1 strips. The index bound
    // divides by numCols cells although a strip has one fewer, which errs on the small side.
    const int32_t vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / numCols;
    const int32_t irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (numCols * 6);
    if (vrows < 2 || irows < 1) {
      if (tess.numVertexes == 0 && tess.numIndexes == 0) {
        // Too wide for an empty batch: flushing again would change nothing.
        ri.Print(PRINT_WARNING, "grid of %d columns does not fit a batch\n", numCols);
        return false;
      }
      // A counting pass only imitates the flush by zeroing the fill, so it splits the grid at the
      // same rows as an emitting pass with the same starting fill.
      if (!emit) {
        tess.numVertexes = 0;
        tess.numIndexes = 0;
      } else if (trImages.worldMapLoading && cv->vboItem) {
        // the static-buffer builder takes the batch so far as a piece of this item
        R_VBOPushSurface(cv->vboItem);
        tess.numVertexes = 0;
        tess.numIndexes = 0;
      } else if (trImages.worldMapLoading) {
        // While the map loads, a full batch can only be emptied into a static item, so a grid
        // without one cannot be split here.
        ri.Error(ERR_DROP, "Unexpected grid flush during map loading!\n");
        return false;
      } else {
        shader_t *shader = tess.shader;
        const int32_t fog = tess.fogNum;
        RB_EndSurface();
        RB_BeginSurface(shader, fog);
      }
      // Nothing was added in this turn: the room is measured again with the emptied batch.
      continue;
    }
    // With 10 columns, room for 95 vertexes and 600 indexes, vrows is 9 and irows is 10, so n is 8
    // strips. They take 9 * 10 = 90 vertexes and 8 * 9 * 6 = 432 indexes.
    int32_t n = irows < vrows - 1 ? irows : vrows - 1;
    if (n > numRows - 1 - used) n = numRows - 1 - used;
    const int32_t base = tess.numVertexes;
    if (emit) {
      for (int32_t i = 0; i <= n; i++) {
        // The vertex array keeps its full width, so a chosen row is found by cv->width, while the
        // batch packs the chosen columns numCols to a row.
        const drawVert_t *row = cv->verts + rows[used + i] * cv->width;
        for (int32_t j = 0; j < numCols; j++) {
          const int32_t v = base + i * numCols + j;
          CopyDrawVert(v, &row[cols[j]]);
          tess.vertexDlightBits[v] = cv->dlightBits;
        }
      }
      int32_t ni = tess.numIndexes;
      for (int32_t i = 0; i < n; i++) {
        for (int32_t j = 0; j < numCols - 1; j++) {
          const uint32_t v = (uint32_t)(base + i * numCols + j);
          // Each cell becomes two triangles sharing the diagonal from the next column to the next
          // row. With 3 columns and base 0, the first cell gives 0, 3, 1 and 1, 3, 4.
          tess.indexes[ni++] = v;
          tess.indexes[ni++] = v + (uint32_t)numCols;
          tess.indexes[ni++] = v + 1;
          tess.indexes[ni++] = v + 1;
          tess.indexes[ni++] = v + (uint32_t)numCols;
          tess.indexes[ni++] = v + (uint32_t)numCols + 1;
        }
      }
    }
    // The counts advance in counting mode too, because the room test of the next turn depends on
    // them.
    const int32_t addVerts = (n + 1) * numCols;
    const int32_t addIndexes = n * (numCols - 1) * 6;
    tess.numVertexes += addVerts;
    tess.numIndexes += addIndexes;
    *totalVerts += addVerts;
    *totalIndexes += addIndexes;
    // Moves on by strips, so the last row of this chunk is emitted again as the first row of the
    // next. That lets each chunk be drawn alone, and the vertex total includes the repeated rows.
    used += n;
  }
  return true;
}

// Below 2 in either direction there is no cell to draw. The upper limits keep the row and column
// tables of GridEmit within their arrays, so this must pass before GridEmit is called.
bool GridFits(const gridSurface_t *cv) {
  return cv->width >= 2 && cv->height >= 2 && cv->width <= SHADER_MAX_VERTEXES &&
         cv->height <= SHADER_MAX_VERTEXES;
}

// The grid's rows and columns at an allowed error, emitted or counted.
void GridEmit(const gridSurface_t *cv, float allowed, bool emit, int32_t *verts, int32_t *indexes) {
  // Both tables are static and overwritten by each call, so this must not run on two threads at
  // once.
  static int32_t cols[SHADER_MAX_VERTEXES], rows[SHADER_MAX_VERTEXES];
  const int32_t numCols = GridLodTable(cv->width, cv->widthLodError, allowed, cols);
  const int32_t numRows = GridLodTable(cv->height, cv->heightLodError, allowed, rows);
  GridChunks(cv, cols, numCols, rows, numRows, emit, verts, indexes);
}

// ---------------------------------------------------------------- entities

void DrawLines(int32_t pipelineTable, int32_t count, uint32_t inputs) {
  trImages.currentTextureUnit = 0;
  GL_Bind(trImages.whiteImage);
  tess.numVertexes = count;
  tess.numIndexes = 0;
  be.BindPipeline(be.StandardPipeline(pipelineTable, 0, 0, 0, 0));
  be.BindGeometry(&tess, inputs);
  be.Draw(&tess, 0, qfalse);
  tess.numVertexes = 0;
}

// Builds a quad facing the view from the view's left and up axes, scaled to the radius, which is
// thus half the quad's side.
void TessSprite(const refEntity_t *e) {
  vec3_t left, up;
  const viewOrientation_t &view = backEnd.viewParms.orientation;
  if (e->rotation == 0.0f) {
    VectorScale(view.axis[1], e->radius, left);
    VectorScale(view.axis[2], e->radius, up);
  } else {
    const float ang = e->rotation * (float)(M_PI / 180.0);
    const float s = std::sin(ang) * e->radius, c = std::cos(ang) * e->radius;
    for (int k = 0; k < 3; k++) {
      // Turns both axes within the view plane. At 90 degrees left becomes minus the view's up axis
      // and up becomes the view's left axis, each times the radius.
      left[k] = view.axis[1][k] * c - view.axis[2][k] * s;
      up[k] = view.axis[2][k] * c + view.axis[1][k] * s;
    }
  }
  // A mirrored view reverses handedness, so one axis is negated to restore the quad's winding.
  if (backEnd.viewParms.isMirror) VectorSubtract(vec3_origin, left, left);
  RB_AddBillboardQuad(e->origin, left, up, e->color);
}

// Draws a six-sided tube through DrawLines instead of adding to the batch. Ends that coincide give
// no direction to turn around, so nothing is drawn.
void TessBeam(const refEntity_t *e) {
  vec3_t direction, normalized, perp;
  VectorSubtract(e->prevOrigin, e->origin, direction);
  VectorCopy(direction, normalized);
  if (ClampedLength(normalized) == 0.0f) return;
  PerpendicularVector(perp, normalized);
  VectorScale(perp, 4.0f, perp);
  tess.numVertexes = 0;
  tess.numIndexes = 0;
  // Seven pairs at 60 degree steps run from 0 to 360, so the last pair repeats the first and
  // closes the tube. Even slots hold the near end and odd slots the far end.
  for (int32_t i = 0; i < 7; i++) {
    vec3_t start;
    RotatePointAroundVector(start, normalized, perp, (float)(60 * i));
    SetVertex(2 * i, start);
    vec3_t end;
    VectorAdd(start, direction, end);
    SetVertex(2 * i + 1, end);
  }
  static const byte red[4] = {255, 0, 0, 255};
  for (int32_t i = 0; i < 14; i++) memcpy(tess.color[i], red, 4);
  DrawLines(DRAW_PIPELINE_BEAM, 14, VI_POSITIONS | VI_COLORS0);
  tess.numIndexes = 0;
}

// The strip's side: across both ends as the eye sees them.
void RailRight(const vec3_t start, const vec3_t end, vec3_t right) {
  vec3_t v1, v2;
  VectorSubtract(start, backEnd.viewParms.orientation.origin, v1);
  VectorNormalize(v1);
  VectorSubtract(end, backEnd.viewParms.orientation.origin, v2);
  VectorNormalize(v2);
  // The cross product is perpendicular to the plane through the eye and both ends, so a strip
  // widened along it faces the viewer. If the eye is in line with the ends it is zero and the
  // strip has no width.
  CrossProduct(v1, v2, right);
  VectorNormalize(right);
}

// A strip's ends, its direction, whole length and side.
int32_t StripFrame(const vec3_t from, const vec3_t to, vec3_t start, vec3_t end, vec3_t vec,
                   vec3_t right) {
  VectorCopy(from, start);
  VectorCopy(to, end);
  VectorSubtract(end, start, vec);
  // ClampedLength also turns vec into a unit direction, which TessLightning needs as its rotation
  // axis. The ends themselves are not shortened; the length serves texture repeat only.
  const int32_t len = (int32_t)ClampedLength(vec);
  RailRight(start, end, right);
  return len;
}

void TessRailCore(const refEntity_t *e) {
  vec3_t start, end, vec, right;
  const int32_t len = StripFrame(e->prevOrigin, e->origin, start, end, vec, right);
  RB_AddRailCoreStrip(start, end, right, (float)len, r_railCoreWidth->integer);
}

// Places square quads across the beam at regular steps, each in the plane spanned by right and up,
// and checks for room before each one.
void TessRailRings(const refEntity_t *e) {
  vec3_t start, vec, right, up;
  VectorCopy(e->prevOrigin, start);
  VectorSubtract(e->origin, e->prevOrigin, vec);
  const int32_t len = (int32_t)ClampedLength(vec);
  if (len <= 0) return;
  MakeNormalVectors(vec, right, up);
  // A segment shorter than a unit would make numberless rings.
  float segment = r_railSegmentLength->value;
  if (!(segment >= 1.0f)) segment = 1.0f;
  // Length 100 and segment 32 give 3, reduced to 2. The corners then start one step along, so the
  // rings lie at 32 and 64 and none at the ends. A single ring stays at the start.
  int32_t numSegs = (int32_t)((float)len / segment);
  if (numSegs <= 0) numSegs = 1;
  if (numSegs > 1) numSegs--;
  VectorScale(vec, segment, vec);
  vec3_t pos[4];
  const float radius = r_railWidth->value * 0.25f;
  for (int32_t i = 0; i < 4; i++) {
    // The corners sit at 45, 135, 225 and 315 degrees, so radius reaches to a corner and not to
    // the middle of a side.
    const float c = (float)((45.0 + 90.0 * i) * M_PI / 180.0);
    for (int k = 0; k < 3; k++) {
      pos[i][k] = start[k] + (right[k] * std::cos(c) + up[k] * std::sin(c)) * radius;
    }
    if (numSegs > 1) VectorAdd(pos[i], vec, pos[i]);
  }
  static const float ss[4] = {1, 1, 0, 0}, ts[4] = {0, 1, 1, 0};
  for (int32_t seg = 0; seg < numSegs; seg++) {
    QuadRoom();
    // Read after QuadRoom, which may have started a new batch with a different fill.
    const int32_t v = tess.numVertexes;
    for (int32_t j = 0; j < 4; j++) {
      SetVertex(v + j, pos[j]);
      tess.st[v + j][0] = ss[j];
      tess.st[v + j][1] = ts[j];
      memcpy(tess.color[v + j], e->color, 3);
      VectorAdd(pos[j], vec, pos[j]);
    }
    tess.numVertexes += 4;
    AddQuadIndexes(v, billboardOrder);
  }
}

// Crosses four strips through the same line, at 0, 45, 90 and 135 degrees, so the bolt keeps some
// width from any side. Only the first is turned to face the eye.
void TessLightning(const refEntity_t *e) {
  vec3_t start, end, vec, right;
  const int32_t len = StripFrame(e->origin, e->prevOrigin, start, end, vec, right);
  for (int32_t i = 0; i < 4; i++) {
    RB_AddRailCoreStrip(start, end, right, (float)len, 8);
    vec3_t temp;
    RotatePointAroundVector(temp, vec, right, 45.0f);
    VectorCopy(temp, right);
  }
}

// Draws three 16-unit lines from the entity's origin: red along x, green along y and blue along z.
void TessAxis(const refEntity_t *e) {
  shader_t *shader = tess.shader;
  const int32_t fog = tess.fogNum;
  // The pending geometry is drawn first, because the lines below overwrite vertex slots 0 to 5.
  RB_EndSurface();
  if (shader) RB_BeginSurface(shader, fog);
  static const byte colors[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int32_t k = 0; k < 3; k++) {
    vec3_t end;
    VectorCopy(e->origin, end);
    end[k] += 16.0f;
    SetVertex(2 * k, e->origin);
    SetVertex(2 * k + 1, end);
    memcpy(tess.color[2 * k], colors[k], 4);
    memcpy(tess.color[2 * k + 1], colors[k], 4);
    tess.st[2 * k][0] = tess.st[2 * k][1] = tess.st[2 * k + 1][0] = tess.st[2 * k + 1][1] = 0.0f;
  }
  // The line draw asks for texture coordinates of bundle 0, so the pointer has to lead to the
  // zeros just written.
  tess.svars.texcoordPtr[0] = tess.st;
  DrawLines(DRAW_PIPELINE_AXIS, 6, VI_POSITIONS | VI_COLORS0 | VI_TEXCOORDS0);
}

}  // namespace

// ---------------------------------------------------------------- routines others call

void RB_TessMesh(void *surface) {
  const byte *surf = (const byte *)surface;
  const int32_t numVerts = R_GetInt32(surf, MD3S_VERTS);
  const int32_t numTriangles = R_GetInt32(surf, MD3S_TRIANGLES);
  // The upper limit on vertexes protects the two local arrays below, which hold
  // SHADER_MAX_VERTEXES entries each.
  if (numVerts <= 0 || numTriangles <= 0 || numVerts > SHADER_MAX_VERTEXES) return;
  R_VBOEndBatch();
  RB_CheckOverflow(numVerts, numTriangles * 3);
  const sceneEntity_t *ent = Entity();
  const int32_t numFrames = R_GetInt32(surf, MD3S_FRAMES);
  int32_t frame = ent->e.frame, oldFrame = ent->e.prevFrame;
  // The loader keeps the frame count; an entity's frame outside it reads frame 0.
  if (frame < 0 || frame >= numFrames) frame = 0;
  if (oldFrame < 0 || oldFrame >= numFrames) oldFrame = 0;
  const float backLerp = ent->e.backLerp;
  // The file puts its vertexes at any offset: they are read by copy, not in place.
  const byte *verts = surf + R_GetInt32(surf, MD3S_OFS_XYZ);
  const byte *newBytes = verts + (size_t)frame * (size_t)numVerts * sizeof(md3Vertex);
  const byte *oldBytes = verts + (size_t)oldFrame * (size_t)numVerts * sizeof(md3Vertex);
  md3Vertex newV[SHADER_MAX_VERTEXES], oldV[SHADER_MAX_VERTEXES];
  memcpy(newV, newBytes, (size_t)numVerts * sizeof(md3Vertex));
  memcpy(oldV, oldBytes, (size_t)numVerts * sizeof(md3Vertex));
  const int32_t base = tess.numVertexes;
  const float scale = 1.0f / 64.0f;
  // With one frame, or no weight on the old one, the new frame is used directly and neither
  // blending nor renormalizing is needed.
  if (frame == oldFrame || backLerp == 0.0f) {
    for (int32_t i = 0; i < numVerts; i++) {
      float *xyz = tess.xyz[base + i];
      for (int k = 0; k < 3; k++) xyz[k] = newV[i].xyz[k] * scale;
      xyz[3] = 1.0f;
      DecodeNormal(newV[i].normal, tess.normal[base + i]);
    }
  } else {
    // The 1/64 scale is folded into both weights. With backLerp 0.25, an old value of 64 and a new
    // one of 128 give 64 * 0.25 / 64 + 128 * 0.75 / 64 = 1.75.
    const float oldScale = backLerp * scale, newScale = (1.0f - backLerp) * scale;
    for (int32_t i = 0; i < numVerts; i++) {
      float *xyz = tess.xyz[base + i];
      for (int k = 0; k < 3; k++) xyz[k] = oldV[i].xyz[k] * oldScale + newV[i].xyz[k] * newScale;
      xyz[3] = 1.0f;
      vec3_t on, nn;
      DecodeNormal(oldV[i].normal, on);
      DecodeNormal(newV[i].normal, nn);
      float *n = tess.normal[base + i];
      for (int k = 0; k < 3; k++) n[k] = on[k] * backLerp + nn[k] * (1.0f - backLerp);
      // A blend of two unit normals is shorter than 1 unless they agree, so it is scaled back to
      // unit length.
      const float r = Y_rsqrt(DotProduct(n, n));
      VectorScale(n, r, n);
    }
  }
  const byte *tris = surf + R_GetInt32(surf, MD3S_OFS_TRIANGLES);
  for (int32_t i = 0; i < numTriangles * 3; i++) {
    tess.indexes[tess.numIndexes + i] = (uint32_t)(R_GetInt32(tris, 4 * i) + base);
  }
  tess.numIndexes += numTriangles * 3;
  // Texture coordinates are two floats a vertex in both places, so they are copied in one block of
  // 8 bytes each.
  memcpy(tess.st[base], surf + R_GetInt32(surf, MD3S_OFS_ST), (size_t)numVerts * 8);
  tess.numVertexes += numVerts;
}

// Room is not reserved up front as for faces, since a grid may exceed one batch: GridChunks splits
// it by rows and flushes as it goes.
void RB_TessGrid(void *surface) {
  const gridSurface_t *cv = (const gridSurface_t *)surface;
  if (!GridFits(cv)) return;
  if (R_VBOQueueSurface(cv->vboItem, cv->dlightBits)) return;
  R_VBOEndBatch();
  tess.dlightBits |= cv->dlightBits;
  int32_t v = 0, i = 0;
  GridEmit(cv, GridAllowedError(cv), true, &v, &i);
}

// Runs the emitting walk without writing vertexes and returns its totals. The walk uses the
// batch's own counts, which are zeroed at the end, so no unfinished batch may be open when this is
// called.
void R_GridTessellatedSize(const gridSurface_t *grid, int32_t *numVertexes, int32_t *numIndexes) {
  *numVertexes = 0;
  *numIndexes = 0;
  if (!GridFits(grid)) return;
  GridEmit(grid, r_lodCurveError->value, false, numVertexes, numIndexes);
  tess.numVertexes = 0;
  tess.numIndexes = 0;
}

// The surface pointer is ignored, as the data comes from the current entity. Types outside 2 to 6
// are drawn as axes.
void RB_TessEntity(void *) {
  const refEntity_t *e = &Entity()->e;
  switch (e->reType) {
    case 2: TessSprite(e); break;
    case 3: TessBeam(e); break;
    case 4: TessRailCore(e); break;
    case 5: TessRailRings(e); break;
    case 6: TessLightning(e); break;
    default: TessAxis(e); break;
  }
}

// left and up are half extents, so the quad spans twice each. The corner at +left +up takes (s1,
// t1) and the opposite one (s2, t2).
void RB_AddBillboardQuadTexCoords(const vec3_t origin, const vec3_t left, const vec3_t up,
                                  const byte color[4], float s1, float t1, float s2, float t2) {
  QuadRoom();
  const int32_t v = tess.numVertexes;
  for (int k = 0; k < 3; k++) {
    tess.xyz[v][k] = origin[k] + left[k] + up[k];
    tess.xyz[v + 1][k] = origin[k] - left[k] + up[k];
    tess.xyz[v + 2][k] = origin[k] - left[k] - up[k];
    tess.xyz[v + 3][k] = origin[k] + left[k] - up[k];
  }
  const float ss[4] = {s1, s2, s2, s1}, ts[4] = {t1, t1, t2, t2};
  const float *forward = backEnd.viewParms.orientation.axis[0];
  for (int32_t i = 0; i < 4; i++) {
    tess.xyz[v + i][3] = 1.0f;
    tess.st[v + i][0] = ss[i];
    tess.st[v + i][1] = ts[i];
    // The normal is the reversed view direction, so each corner faces the viewer.
    VectorSubtract(vec3_origin, forward, tess.normal[v + i]);
    memcpy(tess.color[v + i], color, 4);
  }
  AddQuadIndexes(v, billboardOrder);
  tess.numVertexes += 4;
}

void RB_AddBillboardQuad(const vec3_t origin, const vec3_t left, const vec3_t up,
                         const byte color[4]) {
  RB_AddBillboardQuadTexCoords(origin, left, up, color, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Lays a rectangle at z = 0 from its top-left corner. With x 10, y 20, w 100 and h 50 the corners
// are (10, 20), (110, 20), (110, 70) and (10, 70).
void RB_AddStretchQuad(float x, float y, float w, float h, float s1, float t1, float s2,
                       float t2, const byte color[4]) {
  QuadRoom();
  const int32_t v = tess.numVertexes;
  static const int32_t order[6] = {3, 0, 2, 2, 0, 1};
  AddQuadIndexes(v, order);
  const float xs[4] = {x, x + w, x + w, x};
  const float ys[4] = {y, y, y + h, y + h};
  const float ss[4] = {s1, s2, s2, s1};
  const float ts[4] = {t1, t1, t2, t2};
  for (int32_t i = 0; i < 4; i++) {
    const vec3_t p = {xs[i], ys[i], 0.0f};
    SetVertex(v + i, p);
    tess.st[v + i][0] = ss[i];
    tess.st[v + i][1] = ts[i];
    memcpy(tess.color[v + i], color, 4);
  }
  tess.numVertexes += 4;
}

// up is the sideways direction and width reaches out to both sides, so the strip is 2 * width
// across. The colour comes from the current entity.
void RB_AddRailCoreStrip(const vec3_t start, const vec3_t end, const vec3_t up, float length,
                         int32_t width) {
  RB_CheckOverflow(4, 6);
  const refEntity_t *e = &Entity()->e;
  const int32_t v = tess.numVertexes;
  // The texture repeats once every 256 units along the beam, so a length of 512 runs from 0 to 2.
  const float t = length / 256.0f;
  const float w = (float)width;
  const float *points[4] = {start, start, end, end};
  const float sides[4] = {w, -w, w, -w};
  const float ss[4] = {0.0f, 0.0f, t, t}, ts[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  for (int32_t i = 0; i < 4; i++) {
    vec3_t p;
    VectorMA(points[i], sides[i], up, p);
    SetVertex(v + i, p);
    tess.st[v + i][0] = ss[i];
    tess.st[v + i][1] = ts[i];
    for (int k = 0; k < 3; k++) {
      // Only the first corner is darkened to a quarter, and interpolation carries that fade across
      // the strip.
      tess.color[v + i][k] = i == 0 ? (byte)(e->color[k] / 4) : e->color[k];
    }
  }
  static const int32_t order[6] = {0, 1, 2, 2, 1, 3};
  AddQuadIndexes(v, order);
  tess.numVertexes += 4;
}

// Indexed by surface type, so the order must match the SF_ enum: entry 9 is SF_FLARE and holds
// RB_TessFlare. A new type needs its routine at the same place here.
tessRoutine_t rb_surfaceTable[SF_NUM_SURFACE_TYPES] = {
    RB_TessBad,  RB_TessSkip,       RB_TessFace,       RB_TessGrid,  RB_TessTriangles, RB_TessPolygon,
    RB_TessMesh, RB_TessMDRSurface, RB_TessIQMSurface, RB_TessFlare, RB_TessEntity,
};
