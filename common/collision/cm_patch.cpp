// Curved patch collision: each patch mesh becomes a set of planar facets bounded by
// border and bevel planes at load time; traces and position tests then treat facets
// like small convex brushes. Facet and winding arithmetic runs in double precision so
// neighbouring facets of large curved surfaces find the same bevel planes; the planes
// kept for collision are stored in single precision.
#include <cmath>

#include <cstdarg>
#include <cstdio>

#include "common/collision/cm_local.h"

#define POINT_EPSILON 0.1
#define SUBDIVIDE_DISTANCE 16.0
#define PLANE_TRI_EPSILON 0.1
#define NORMAL_EPSILON 0.0001
#define DIST_EPSILON 0.02
#define EDGE_LIFT 4.0f
#define CHOP_EPSILON 0.1
#define MAP_BOUND 65535.0
// This bound serves two measures in CM_AddFacetBevels: the shortest edge, in units, that gets
// bevels, and the smallest length of the cross product of two unit vectors. Changing it moves both
// limits.
#define BEVEL_EDGE_LENGTH 0.5
#define AXIAL_SNAP 0.0001
#define SURFACE_CLIP_EPSILON 0.125f
#define NO_INTERSECTION 99999.0f
#define DWINDING_MAX_POINTS (MAX_POINTS_ON_WINDING + 4)

// Points are stored by column first, so column operations work on the first index. The array is
// square, which lets CM_TransposeGrid swap it in place.
typedef struct {
  int width, height;
  int wrapWidth, wrapHeight;
  vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [column][row]
} cmGrid_t;

// A winding on the stack, in double precision.
typedef struct {
  int numPoints;
  double p[DWINDING_MAX_POINTS][3];
} dWinding_t;

// A candidate plane before it is stored.
typedef struct {
  double n[3];
  double d;
} dPlane_t;

enum { EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT, EDGE_DIAG0, EDGE_DIAG1 };

// Scratch space for building one patch at a time, so the builder is not reentrant;
// CM_GeneratePatchFacets copies the finished tables out. The debug pointers refer to a built
// patch's own storage and must be cleared with CM_ClearPatchDebug before that storage goes away.
static struct {
  cmGrid_t grid;
  facetPlane_t planes[MAX_PATCH_PLANES];
  int numPlanes;
  patchFacet_t facets[MAX_FACETS];
  int numFacets;
  // Indices into planes for the two triangles of each cell, or -1 for a triangle without area.
  // Triangle 0 is (i,j), (i+1,j), (i+1,j+1) and triangle 1 is (i+1,j+1), (i,j+1), (i,j).
  int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];
  const patchCollision_t *debugPatch;
  const patchFacet_t *debugFacet;
  bool debugBlock;
  vec3_t debugBlockPoints[4];
  cvar_t *debugSurfaceUpdate;
  cvar_t *debugSurface;
  cvar_t *debugSize;
  // per-plane distances and crossings of one point trace
  float pointD1[MAX_PATCH_PLANES], pointD2[MAX_PATCH_PLANES], pointCross[MAX_PATCH_PLANES];
  int pointFront[MAX_PATCH_PLANES];
} cmp;

// ---------------------------------------------------------------- grid

static bool CM_PointsClose(const float *a, const float *b) {
  for (int k = 0; k < 3; k++) {
    if (fabs((double)a[k] - b[k]) > POINT_EPSILON) return false;
  }
  return true;
}

// The grid wraps only if the first and last columns agree within POINT_EPSILON at every row; the
// first mismatch leaves the flag at 0. CM_FacetsForGrid uses the flag to take a neighbour from the
// opposite end of the grid.
static void CM_DetectGridWrap(cmGrid_t *g) {
  g->wrapWidth = 0;
  for (int j = 0; j < g->height; j++) {
    if (!CM_PointsClose(g->points[0][j], g->points[g->width - 1][j])) return;
  }
  g->wrapWidth = 1;
}

// Compares the midpoint of the quadratic curve with the midpoint of its chord. The curve lies half
// as far out as the control point b, so a b that is 32 units off the chord's midpoint gives 16
// units, a squared distance of 256, which is just enough to subdivide.
static bool CM_RowNeedsSubdivision(const float *a, const float *b, const float *c) {
  double dist2 = 0;
  for (int k = 0; k < 3; k++) {
    const double curve = ((double)a[k] + 2.0 * b[k] + c[k]) * 0.25;
    const double chord = ((double)a[k] + c[k]) * 0.5;
    dist2 += (curve - chord) * (curve - chord);
  }
  return dist2 >= SUBDIVIDE_DISTANCE * SUBDIVIDE_DISTANCE;
}

static void CM_RemoveColumn(cmGrid_t *g, int col) {
  for (int j = 0; j < g->height; j++) {
    for (int k = col; k < g->width - 1; k++) VectorCopy(g->points[k + 1][j], g->points[k][j]);
  }
  g->width--;
}

// Walks the control triples i, i+1, i+2. A flat triple loses its middle control point and the walk
// moves on; a curved one is split in two and its left half is tested again. In the end the columns
// are points of the curve, joined by chords. For one coordinate running 0, 64, 0 with the others
// evenly spaced, the split gives 0, 32, 32, 32, 0; both halves then deviate by 8 and lose their
// middles, which leaves 0, 32, 0.
static void CM_RefineGridColumns(cmGrid_t *g) {
  bool limited = false;
  for (int i = 0; i < g->width - 2;) {
    bool need = false;
    for (int j = 0; j < g->height && !need; j++) {
      need = CM_RowNeedsSubdivision(g->points[i][j], g->points[i + 1][j], g->points[i + 2][j]);
    }
    // the grid's arrays hold 129 columns: past that the rest of the curve is taken
    // by its chords instead of growing the grid out of its arrays
    if (need && g->width + 2 > MAX_GRID_SIZE) {
      if (!limited) {
        Com_Printf(S_COLOR_YELLOW "WARNING: CM_RefineGridColumns: subdivision stopped at "
                                  "MAX_GRID_SIZE\n");
      }
      limited = true;
      need = false;
    }
    if (!need) {
      // Column i+1 is a control point that need not lie on the curve, so it must not stay as a
      // vertex. After the removal the old column i+2 sits at i+1, and the increment makes it the
      // start of the next triple.
      CM_RemoveColumn(g, i + 1);
      i++;
      continue;
    }
    for (int j = 0; j < g->height; j++) {
      vec3_t a, b, c, ab, bc;
      VectorCopy(g->points[i][j], a);
      VectorCopy(g->points[i + 1][j], b);
      VectorCopy(g->points[i + 2][j], c);
      // The three control points are saved above because the shift and the new points overwrite
      // them. The shift runs from the last column downwards, so no column is overwritten before it
      // has moved; the old column i+2 ends up at i+4.
      for (int k = g->width - 1; k > i + 1; k--) VectorCopy(g->points[k][j], g->points[k + 2][j]);
      for (int k = 0; k < 3; k++) {
        ab[k] = (a[k] + b[k]) * 0.5f;
        bc[k] = (b[k] + c[k]) * 0.5f;
      }
      VectorCopy(ab, g->points[i + 1][j]);
      VectorCopy(bc, g->points[i + 3][j]);
      // The middle point belongs to both halves: i to i+2 is the first quadratic and i+2 to i+4
      // the second. Together they trace the same curve as the original triple.
      for (int k = 0; k < 3; k++) g->points[i + 2][j][k] = (ab[k] + bc[k]) * 0.5f;
    }
    g->width += 2;
  }
}

// Each column is compared with the last one kept, not with the one just removed, so a run of tiny
// steps cannot collapse further than POINT_EPSILON per axis from the kept column. A grid whose
// columns all coincide shrinks to width 1 and yields no facets.
static void CM_DropDegenerateColumns(cmGrid_t *g) {
  for (int i = 0; i < g->width - 1;) {
    bool same = true;
    for (int j = 0; j < g->height && same; j++) {
      same = CM_PointsClose(g->points[i][j], g->points[i + 1][j]);
    }
    if (same) {
      CM_RemoveColumn(g, i + 1);
    } else {
      i++;
    }
  }
}

// Lets the column routines serve the rows as well. The swap covers the larger of the two sizes
// squared, because a non-square grid needs cells outside its current rectangle. The wrap flag
// moves with its direction, and wrapWidth is cleared until CM_DetectGridWrap runs again.
static void CM_TransposeGrid(cmGrid_t *g) {
  const int n = g->width > g->height ? g->width : g->height;
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      vec3_t t;
      VectorCopy(g->points[i][j], t);
      VectorCopy(g->points[j][i], g->points[i][j]);
      VectorCopy(t, g->points[j][i]);
    }
  }
  const int w = g->width;
  g->width = g->height;
  g->height = w;
  g->wrapHeight = g->wrapWidth;
  g->wrapWidth = 0;
}

// ---------------------------------------------------------------- planes

static int CM_SignbitsForNormal(const float *n) {
  int bits = 0;
  for (int k = 0; k < 3; k++) {
    if (n[k] < 0) bits |= 1 << k;
  }
  return bits;
}

// Refusals of the builder end the level load: the loader first gives back the map
// file it was reading, which the error path would otherwise leave on the hunk.
[[noreturn]] static void CM_PatchRefuse(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] static void CM_PatchRefuse(const char *fmt, ...) {
  char text[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  CMod_ReleaseFile();
  Com_Error(ERR_DROP, "%s", text);
}

static double CM_PlaneDistance(const facetPlane_t *p, const double *point) {
  return (double)p->plane[0] * point[0] + (double)p->plane[1] * point[1] +
         (double)p->plane[2] * point[2] - p->plane[3];
}

// The sign bits are taken from the stored single precision normal, so they agree with the values
// the traces read. A full table ends the load instead of returning an index.
static int CM_AppendPlane(const dPlane_t *pl) {
  if (cmp.numPlanes >= MAX_PATCH_PLANES) CM_PatchRefuse("MAX_PATCH_PLANES");
  facetPlane_t *p = &cmp.planes[cmp.numPlanes];
  for (int k = 0; k < 3; k++) p->plane[k] = (float)pl->n[k];
  p->plane[3] = (float)pl->d;
  p->signbits = CM_SignbitsForNormal(p->plane);
  return cmp.numPlanes++;
}

static void CM_ToDouble(const float *in, double *out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

// Returns the index of a plane through the three points, or -1 if they span no area. The order of
// the points sets the facing: (0,0,0), (64,0,0), (0,64,0) gives the normal (0,0,-1), and swapping
// the last two gives (0,0,1).
static int CM_PatchPlaneFromPoints(const float *p1f, const float *p2f, const float *p3f) {
  double p1[3], p2[3], p3[3], a[3], b[3];
  CM_ToDouble(p1f, p1);
  CM_ToDouble(p2f, p2);
  CM_ToDouble(p3f, p3);
  for (int k = 0; k < 3; k++) {
    a[k] = p3[k] - p1[k];
    b[k] = p2[k] - p1[k];
  }
  dPlane_t pl;
  pl.n[0] = a[1] * b[2] - a[2] * b[1];
  pl.n[1] = a[2] * b[0] - a[0] * b[2];
  pl.n[2] = a[0] * b[1] - a[1] * b[0];
  const double len = sqrt(pl.n[0] * pl.n[0] + pl.n[1] * pl.n[1] + pl.n[2] * pl.n[2]);
  if (len == 0) return -1;
  for (int k = 0; k < 3; k++) pl.n[k] /= len;
  pl.d = p1[0] * pl.n[0] + p1[1] * pl.n[1] + p1[2] * pl.n[2];
  // Reuse is judged by the points, not by comparing normals: an earlier plane facing the same half
  // space with all three points within 0.1 unit is taken, and the lowest index wins. This gives
  // nearly coplanar triangles one index, which CM_FacetsForGrid relies on to merge them. A plane
  // facing the other way is skipped because the facing of a surface plane matters.
  for (int i = 0; i < cmp.numPlanes; i++) {
    const facetPlane_t *t = &cmp.planes[i];
    if ((double)t->plane[0] * pl.n[0] + (double)t->plane[1] * pl.n[1] +
            (double)t->plane[2] * pl.n[2] < 0) {
      continue;
    }
    if (fabs(CM_PlaneDistance(t, p1)) > PLANE_TRI_EPSILON) continue;
    if (fabs(CM_PlaneDistance(t, p2)) > PLANE_TRI_EPSILON) continue;
    if (fabs(CM_PlaneDistance(t, p3)) > PLANE_TRI_EPSILON) continue;
    return i;
  }
  return CM_AppendPlane(&pl);
}

static bool CM_PlaneEqual(const facetPlane_t *t, const dPlane_t *pl, double sign) {
  for (int k = 0; k < 3; k++) {
    if (fabs((double)t->plane[k] - sign * pl->n[k]) >= NORMAL_EPSILON) return false;
  }
  return fabs((double)t->plane[3] - sign * pl->d) < DIST_EPSILON;
}

// The same plane with its normal and distance negated also counts as a match, and flipped reports
// which form was found. On a false return flipped is left unwritten.
static bool CM_PlanesMatch(const facetPlane_t *t, const dPlane_t *pl, int *flipped) {
  if (CM_PlaneEqual(t, pl, 1)) {
    *flipped = 0;
    return true;
  }
  if (CM_PlaneEqual(t, pl, -1)) {
    *flipped = 1;
    return true;
  }
  return false;
}

// Unlike CM_PatchPlaneFromPoints, this accepts a stored plane that faces the other way. The caller
// must keep flipped as borderInward, since that flag turns the plane back to the wanted side.
static int CM_FindOrAddPatchPlane(const dPlane_t *pl, int *flipped) {
  for (int i = 0; i < cmp.numPlanes; i++) {
    if (CM_PlanesMatch(&cmp.planes[i], pl, flipped)) return i;
  }
  *flipped = 0;
  return CM_AppendPlane(pl);
}

// ---------------------------------------------------------------- windings

static void CM_BaseWinding(const dPlane_t *pl, dWinding_t *w) {
  int x = 0;
  for (int k = 1; k < 3; k++) {
    if (fabs(pl->n[k]) > fabs(pl->n[x])) x = k;
  }
  double up[3] = {0, 0, 0};
  if (x == 2) {
    up[0] = 1;
  } else {
    up[2] = 1;
  }
  const double v = up[0] * pl->n[0] + up[1] * pl->n[1] + up[2] * pl->n[2];
  for (int k = 0; k < 3; k++) up[k] -= v * pl->n[k];
  const double len = sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  for (int k = 0; k < 3; k++) up[k] /= len;
  double right[3] = {up[1] * pl->n[2] - up[2] * pl->n[1], up[2] * pl->n[0] - up[0] * pl->n[2],
                     up[0] * pl->n[1] - up[1] * pl->n[0]};
  double org[3];
  for (int k = 0; k < 3; k++) {
    org[k] = pl->n[k] * pl->d;
    up[k] *= MAP_BOUND;
    right[k] *= MAP_BOUND;
  }
  for (int k = 0; k < 3; k++) {
    w->p[0][k] = org[k] - right[k] + up[k];
    w->p[1][k] = org[k] + right[k] + up[k];
    w->p[2][k] = org[k] + right[k] - up[k];
    w->p[3][k] = org[k] - right[k] - up[k];
  }
  w->numPoints = 4;
}

// Keeps the part of w in front of the plane; false when nothing remains.
static bool CM_ChopWinding(dWinding_t *w, const dPlane_t *pl, double epsilon) {
  double dists[DWINDING_MAX_POINTS + 1];
  int sides[DWINDING_MAX_POINTS + 1];
  int front = 0, back = 0;
  for (int i = 0; i < w->numPoints; i++) {
    const double d = w->p[i][0] * pl->n[0] + w->p[i][1] * pl->n[1] + w->p[i][2] * pl->n[2] - pl->d;
    dists[i] = d;
    sides[i] = d > epsilon ? 0 : d < -epsilon ? 1 : 2;
    if (sides[i] == 0) front++;
    if (sides[i] == 1) back++;
  }
  // A winding lying in the plane has no point in front either, so it is treated as cut away
  // completely. Callers therefore skip planes that coincide with the winding's own.
  if (!front) {
    w->numPoints = 0;
    return false;
  }
  if (!back) return true;
  dWinding_t out;
  out.numPoints = 0;
  for (int i = 0; i < w->numPoints; i++) {
    // a convex polygon gains at most one point per chop; the cap keeps a degenerate
    // one inside its array
    if (out.numPoints >= DWINDING_MAX_POINTS - 1) break;
    const double *p1 = w->p[i];
    if (sides[i] != 1) {
      memcpy(out.p[out.numPoints++], p1, sizeof(out.p[0]));
      // A point on the plane is already the place where the outline meets it, so adding a crossing
      // as well would double the vertex.
      if (sides[i] == 2) continue;
    }
    const int next = (i + 1) % w->numPoints;
    if (sides[next] == 2 || sides[next] == sides[i]) continue;
    const double *p2 = w->p[next];
    // A crossing is added only between a point clearly in front and one clearly behind, so the
    // divisor is not zero. Distances 3 and -1 give t = 0.75.
    const double t = dists[i] / (dists[i] - dists[next]);
    double *mid = out.p[out.numPoints++];
    for (int k = 0; k < 3; k++) {
      // For an exactly axial plane the coordinate is taken from the plane itself, which keeps
      // interpolation error out of the winding bounds and the bevels made from them.
      if (pl->n[k] == 1) {
        mid[k] = pl->d;
      } else if (pl->n[k] == -1) {
        mid[k] = -pl->d;
      } else {
        mid[k] = p1[k] + t * (p2[k] - p1[k]);
      }
    }
  }
  *w = out;
  return w->numPoints > 0;
}

// The bounds start inside out at the map limits, and a winding wholly beyond a limit leaves one of
// them there. CM_CheckFacetValid detects that case.
static void CM_WindingBounds(const dWinding_t *w, double *mins, double *maxs) {
  for (int k = 0; k < 3; k++) {
    mins[k] = MAP_BOUND;
    maxs[k] = -MAP_BOUND;
  }
  for (int i = 0; i < w->numPoints; i++) {
    for (int k = 0; k < 3; k++) {
      if (w->p[i][k] < mins[k]) mins[k] = w->p[i][k];
      if (w->p[i][k] > maxs[k]) maxs[k] = w->p[i][k];
    }
  }
}

static void CM_TablePlane(int index, double sign, dPlane_t *pl) {
  const facetPlane_t *t = &cmp.planes[index];
  for (int k = 0; k < 3; k++) pl->n[k] = sign * t->plane[k];
  pl->d = sign * t->plane[3];
}

// The border oriented with the facet in front of it.
static void CM_BorderChopPlane(const patchFacet_t *f, int b, dPlane_t *pl) {
  CM_TablePlane(f->borderPlanes[b], f->borderInward[b] ? 1.0 : -1.0, pl);
}

// ---------------------------------------------------------------- facets

static int CM_GridPlane(int i, int j, int tri) {
  int p = cmp.gridPlanes[i][j][tri];
  if (p != -1) return p;
  p = cmp.gridPlanes[i][j][!tri];
  if (p != -1) return p;
  Com_Printf("WARNING: CM_GridPlane unresolvable\n");
  return -1;
}

// Makes a plane through one edge of a cell, perpendicular to the triangle that owns the edge, by
// lifting a point of the edge 4 units along the triangle's normal. An edge from (0,0,0) to
// (64,0,0) on a face with normal (0,0,1) gives (0,1,0) with distance 0. An edge without length
// gives -1.
static int CM_EdgePlaneNum(const cmGrid_t *g, int i, int j, int edge) {
  static const int tris[6] = {0, 0, 1, 1, 0, 1};
  const int p = CM_GridPlane(i, j, tris[edge]);
  if (p == -1) return -1;
  const float *n = cmp.planes[p].plane;
  const float *p00 = g->points[i][j], *p10 = g->points[i + 1][j];
  const float *p11 = g->points[i + 1][j + 1], *p01 = g->points[i][j + 1];
  const float *a, *b;
  switch (edge) {
    case EDGE_TOP: a = p00; b = p10; break;
    case EDGE_RIGHT: a = p10; b = p11; break;
    case EDGE_BOTTOM: a = p11; b = p01; break;
    case EDGE_LEFT: a = p01; b = p00; break;
    case EDGE_DIAG0: a = p11; b = p00; break;
    default: a = p00; b = p11; break;
  }
  // the base point is the edge's own first point except for the bottom and left edges,
  // which lift the cell corner they start from
  const float *base = edge == EDGE_BOTTOM ? p01 : edge == EDGE_LEFT ? p00 : a;
  vec3_t up;
  VectorMA(base, EDGE_LIFT, n, up);
  return CM_PatchPlaneFromPoints(a, b, up);
}

// Finds on which side of each border the facet's own corners lie; which selects the whole cell
// (0), triangle 0 (1) or triangle 1 (2). Corners within 0.1 unit count for neither side, since the
// facet's own edge normally lies on its border.
static void CM_SetBorderInward(patchFacet_t *f, const cmGrid_t *g, int i, int j, int which) {
  const float *pts[4];
  int n;
  switch (which) {
    case 0:
      pts[0] = g->points[i][j];
      pts[1] = g->points[i + 1][j];
      pts[2] = g->points[i + 1][j + 1];
      pts[3] = g->points[i][j + 1];
      n = 4;
      break;
    case 1:
      pts[0] = g->points[i][j];
      pts[1] = g->points[i + 1][j];
      pts[2] = g->points[i + 1][j + 1];
      n = 3;
      break;
    default:
      pts[0] = g->points[i + 1][j + 1];
      pts[1] = g->points[i][j + 1];
      pts[2] = g->points[i][j];
      n = 3;
      break;
  }
  for (int k = 0; k < f->numBorders; k++) {
    int front = 0, back = 0;
    if (f->borderPlanes[k] != -1) {
      const facetPlane_t *p = &cmp.planes[f->borderPlanes[k]];
      for (int l = 0; l < n; l++) {
        double pd[3];
        CM_ToDouble(pts[l], pd);
        const double d = CM_PlaneDistance(p, pd);
        if (d > PLANE_TRI_EPSILON) front++;
        if (d < -PLANE_TRI_EPSILON) back++;
      }
    }
    if (front && !back) {
      f->borderInward[k] = 1;
    } else if (back && !front) {
      f->borderInward[k] = 0;
    } else if (!front && !back) {
      // A border that touches every corner bounds nothing, and one that was already -1 ends up
      // here too. The -1 makes CM_CheckFacetValid reject the whole facet.
      f->borderPlanes[k] = -1;
    } else {
      Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
      f->borderInward[k] = 0;
      // Only the first cell with mixed sides is kept for CM_DebugDrawSurfaces; later ones do not
      // replace it.
      if (!cmp.debugBlock) {
        cmp.debugBlock = true;
        VectorCopy(g->points[i][j], cmp.debugBlockPoints[0]);
        VectorCopy(g->points[i + 1][j], cmp.debugBlockPoints[1]);
        VectorCopy(g->points[i + 1][j + 1], cmp.debugBlockPoints[2]);
        VectorCopy(g->points[i][j + 1], cmp.debugBlockPoints[3]);
      }
    }
  }
}

// Cuts a huge winding on the surface plane by every border and accepts the facet only if a bounded
// piece remains. Its success also guarantees that no plane index is -1, which CM_AddFacetBevels
// and the traces need because they index the tables without checking.
static bool CM_CheckFacetValid(const patchFacet_t *f) {
  if (f->surfacePlane == -1) return false;
  dPlane_t pl;
  dWinding_t w;
  CM_TablePlane(f->surfacePlane, 1, &pl);
  CM_BaseWinding(&pl, &w);
  for (int b = 0; b < f->numBorders; b++) {
    if (f->borderPlanes[b] == -1) return false;
    CM_BorderChopPlane(f, b, &pl);
    if (!CM_ChopWinding(&w, &pl, CHOP_EPSILON)) return false;
  }
  double mins[3], maxs[3];
  CM_WindingBounds(&w, mins, maxs);
  for (int k = 0; k < 3; k++) {
    // A facet this wide was not closed off by its borders: an uncut winding on an axial plane
    // spans 131070 units.
    if (maxs[k] - mins[k] > MAP_BOUND) return false;
    if (mins[k] >= MAP_BOUND || maxs[k] <= -MAP_BOUND) return false;
  }
  return true;
}

// A match in either direction counts. The surface plane and all borders must be valid indices
// here.
static bool CM_MatchesFacet(const patchFacet_t *f, const dPlane_t *pl) {
  int flipped;
  if (CM_PlanesMatch(&cmp.planes[f->surfacePlane], pl, &flipped)) return true;
  for (int b = 0; b < f->numBorders; b++) {
    if (CM_PlanesMatch(&cmp.planes[f->borderPlanes[b]], pl, &flipped)) return true;
  }
  return false;
}

// Pushing planes outward by a box's reach makes them meet far beyond a sharp corner, so a box
// would strike empty space there. The bevels cut those corners off: first the facet's bounding
// box, then planes through each slanted edge, tilted along the axes. They are derived from the
// facet's winding, so the borders must already be oriented.
static void CM_AddFacetBevels(patchFacet_t *f) {
  dPlane_t pl;
  dWinding_t w;
  CM_TablePlane(f->surfacePlane, 1, &pl);
  CM_BaseWinding(&pl, &w);
  for (int b = 0; b < f->numBorders; b++) {
    // The winding lies in the surface plane, so cutting by it would leave nothing.
    if (f->borderPlanes[b] == f->surfacePlane) continue;
    CM_BorderChopPlane(f, b, &pl);
    if (!CM_ChopWinding(&w, &pl, CHOP_EPSILON)) return;
  }
  double mins[3], maxs[3];
  CM_WindingBounds(&w, mins, maxs);

  // axial bevels
  for (int axis = 0; axis < 3; axis++) {
    for (int dir = -1; dir <= 1; dir += 2) {
      dPlane_t bevel = {{0, 0, 0}, 0};
      bevel.n[axis] = dir;
      // For the negative direction both normal and distance are negated: a minimum x of 32 gives
      // the normal (-1,0,0) with distance -32, which is the plane x = 32 facing away from the
      // facet.
      bevel.d = dir > 0 ? maxs[axis] : -mins[axis];
      if (CM_MatchesFacet(f, &bevel)) continue;
      if (f->numBorders >= MAX_FACET_BORDERS) {
        Com_Printf("ERROR: too many bevels\n");
        continue;
      }
      int flipped;
      f->borderPlanes[f->numBorders] = CM_FindOrAddPatchPlane(&bevel, &flipped);
      f->borderInward[f->numBorders] = flipped;
      f->borderNoAdjust[f->numBorders] = 0;
      f->numBorders++;
    }
  }

  // edge bevels
  for (int j = 0; j < w.numPoints; j++) {
    const int k = (j + 1) % w.numPoints;
    double v[3];
    for (int a = 0; a < 3; a++) v[a] = w.p[j][a] - w.p[k][a];
    const double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The direction of a very short edge is mostly rounding error and would give meaningless
    // bevels.
    if (len < BEVEL_EDGE_LENGTH) continue;
    for (int a = 0; a < 3; a++) v[a] /= len;
    for (int a = 0; a < 3; a++) {
      if (fabs(v[a] - 1) < AXIAL_SNAP || fabs(v[a] + 1) < AXIAL_SNAP) {
        const double s = v[a] > 0 ? 1 : -1;
        v[0] = v[1] = v[2] = 0;
        v[a] = s;
        break;
      }
    }
    // Crossing an axial edge with an axis gives only axial directions or zero, and the axial
    // bevels already cover those.
    if (v[0] == 1 || v[0] == -1 || v[1] == 1 || v[1] == -1 || v[2] == 1 || v[2] == -1) continue;
    for (int axis = 0; axis < 3; axis++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        double u[3] = {0, 0, 0};
        u[axis] = dir;
        dPlane_t bevel;
        bevel.n[0] = v[1] * u[2] - v[2] * u[1];
        bevel.n[1] = v[2] * u[0] - v[0] * u[2];
        bevel.n[2] = v[0] * u[1] - v[1] * u[0];
        const double nl =
            sqrt(bevel.n[0] * bevel.n[0] + bevel.n[1] * bevel.n[1] + bevel.n[2] * bevel.n[2]);
        // For two unit vectors this length is the sine of the angle between them, so an edge
        // within 30 degrees of the axis gets no bevel from it.
        if (nl < BEVEL_EDGE_LENGTH) continue;
        for (int a = 0; a < 3; a++) bevel.n[a] /= nl;
        bevel.d = w.p[j][0] * bevel.n[0] + w.p[j][1] * bevel.n[1] + w.p[j][2] * bevel.n[2];
        // The facet must lie entirely behind a bevel. If a winding point is more than 0.1 unit in
        // front, the plane would cut into the facet itself.
        bool outside = false;
        for (int l = 0; l < w.numPoints && !outside; l++) {
          const double d = w.p[l][0] * bevel.n[0] + w.p[l][1] * bevel.n[1] +
                           w.p[l][2] * bevel.n[2] - bevel.d;
          outside = d > CHOP_EPSILON;
        }
        if (outside) continue;
        if (CM_MatchesFacet(f, &bevel)) continue;
        if (f->numBorders >= MAX_FACET_BORDERS) {
          Com_Printf("ERROR: too many bevels\n");
          continue;
        }
        int flipped;
        const int index = CM_FindOrAddPatchPlane(&bevel, &flipped);
        for (int b = 0; b < f->numBorders; b++) {
          if (f->borderPlanes[b] == index) Com_Printf("WARNING: bevel plane already used\n");
        }
        const int nb = f->numBorders;
        f->borderPlanes[nb] = index;
        f->borderInward[nb] = flipped;
        f->borderNoAdjust[nb] = 0;
        // The new border is written just past the counted ones and tried on a copy, so the winding
        // used for the remaining edges is unchanged. If the trial fails, the count stays and the
        // next bevel overwrites the slot.
        dWinding_t copy = w;
        CM_BorderChopPlane(f, nb, &pl);
        if (!CM_ChopWinding(&copy, &pl, CHOP_EPSILON)) {
          Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
          continue;
        }
        f->numBorders++;
      }
    }
  }

  if (f->numBorders >= MAX_FACET_BORDERS) {
    Com_Printf("ERROR: too many bevels\n");
    return;
  }
  // The surface plane used inward forms the facet's back, so a swept volume meets a thin closed
  // slab. It has to be appended last, because CM_TraceAgainstPatch recognises an entry through the
  // back by this position.
  f->borderPlanes[f->numBorders] = f->surfacePlane;
  f->borderInward[f->numBorders] = 1;
  f->borderNoAdjust[f->numBorders] = 0;
  f->numBorders++;
}

// Hands out the next slot without counting it. CM_FinishFacet raises the count only for a valid
// facet, so a rejected one is cleared and reused by the next call; each facet must be finished
// before another is started.
static patchFacet_t *CM_StartFacet(void) {
  if (cmp.numFacets >= MAX_FACETS) CM_PatchRefuse("MAX_FACETS");
  patchFacet_t *f = &cmp.facets[cmp.numFacets];
  memset(f, 0, sizeof(*f));
  return f;
}

static void CM_FinishFacet(patchFacet_t *f) {
  if (CM_CheckFacetValid(f)) {
    CM_AddFacetBevels(f);
    cmp.numFacets++;
  }
}

// Works in two passes, because the borders of a cell come from the planes of neighbours on all
// four sides, including those further on in the grid. Resetting the counts discards the tables of
// the previous patch.
static void CM_FacetsForGrid(const cmGrid_t *g) {
  cmp.numPlanes = 0;
  cmp.numFacets = 0;
  for (int i = 0; i < g->width - 1; i++) {
    for (int j = 0; j < g->height - 1; j++) {
      cmp.gridPlanes[i][j][0] =
          CM_PatchPlaneFromPoints(g->points[i][j], g->points[i + 1][j], g->points[i + 1][j + 1]);
      cmp.gridPlanes[i][j][1] =
          CM_PatchPlaneFromPoints(g->points[i + 1][j + 1], g->points[i][j + 1], g->points[i][j]);
    }
  }
  for (int i = 0; i < g->width - 1; i++) {
    for (int j = 0; j < g->height - 1; j++) {
      int border[4], noAdjust[4];
      const int *cell = cmp.gridPlanes[i][j];
      // The neighbour above touches this edge with its triangle 1, so that triangle's surface
      // plane becomes the border. On the first row a wrapped grid takes the neighbour from the
      // last row of cells; an open edge gets -1.
      border[EDGE_TOP] = j > 0 ? cmp.gridPlanes[i][j - 1][1]
                         : g->wrapHeight ? cmp.gridPlanes[i][g->height - 2][1] : -1;
      noAdjust[EDGE_TOP] = border[EDGE_TOP] == cell[0];
      border[EDGE_BOTTOM] = j < g->height - 2 ? cmp.gridPlanes[i][j + 1][0]
                            : g->wrapHeight ? cmp.gridPlanes[i][0][0] : -1;
      noAdjust[EDGE_BOTTOM] = border[EDGE_BOTTOM] == cell[1];
      border[EDGE_LEFT] = i > 0 ? cmp.gridPlanes[i - 1][j][0]
                          : g->wrapWidth ? cmp.gridPlanes[g->width - 2][j][0] : -1;
      noAdjust[EDGE_LEFT] = border[EDGE_LEFT] == cell[1];
      border[EDGE_RIGHT] = i < g->width - 2 ? cmp.gridPlanes[i + 1][j][1]
                           : g->wrapWidth ? cmp.gridPlanes[0][j][1] : -1;
      noAdjust[EDGE_RIGHT] = border[EDGE_RIGHT] == cell[0];
      for (int e = 0; e < 4; e++) {
        // A neighbour in the same plane as this cell cannot bound it, and an open edge has no
        // neighbour at all. Both get a plane standing upright on the edge instead.
        if (border[e] == -1 || noAdjust[e]) border[e] = CM_EdgePlaneNum(g, i, j, e);
      }

      // Equal indices mean the two triangles share a plane, so one four-sided facet replaces them.
      // If both are -1 the cell has no area and is skipped.
      if (cell[0] == cell[1]) {
        if (cell[0] == -1) continue;
        patchFacet_t *f = CM_StartFacet();
        f->surfacePlane = cell[0];
        f->numBorders = 4;
        static const int order[4] = {EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT};
        for (int k = 0; k < 4; k++) {
          f->borderPlanes[k] = border[order[k]];
          f->borderNoAdjust[k] = noAdjust[order[k]];
        }
        CM_SetBorderInward(f, g, i, j, 0);
        CM_FinishFacet(f);
        continue;
      }

      patchFacet_t *f = CM_StartFacet();
      f->surfacePlane = cell[0];
      f->numBorders = 3;
      f->borderPlanes[0] = border[EDGE_TOP];
      f->borderNoAdjust[0] = noAdjust[EDGE_TOP];
      f->borderPlanes[1] = border[EDGE_RIGHT];
      f->borderNoAdjust[1] = noAdjust[EDGE_RIGHT];
      // The two triangles bound each other along the diagonal. If the other one has no area, the
      // border across its remaining edge takes over, and an upright plane on the diagonal is the
      // last resort.
      f->borderPlanes[2] = cell[1];
      if (f->borderPlanes[2] == -1) {
        f->borderPlanes[2] = border[EDGE_BOTTOM];
        if (f->borderPlanes[2] == -1) f->borderPlanes[2] = CM_EdgePlaneNum(g, i, j, EDGE_DIAG0);
      }
      CM_SetBorderInward(f, g, i, j, 1);
      CM_FinishFacet(f);

      f = CM_StartFacet();
      // When this triangle has no area the surface plane is -1 and CM_FinishFacet drops the facet.
      // The slot may be the one triangle 0 used, if that facet was rejected.
      f->surfacePlane = cell[1];
      f->numBorders = 3;
      f->borderPlanes[0] = border[EDGE_BOTTOM];
      f->borderNoAdjust[0] = noAdjust[EDGE_BOTTOM];
      f->borderPlanes[1] = border[EDGE_LEFT];
      f->borderNoAdjust[1] = noAdjust[EDGE_LEFT];
      f->borderPlanes[2] = cell[0];
      if (f->borderPlanes[2] == -1) {
        f->borderPlanes[2] = border[EDGE_TOP];
        if (f->borderPlanes[2] == -1) f->borderPlanes[2] = CM_EdgePlaneNum(g, i, j, EDGE_DIAG1);
      }
      CM_SetBorderInward(f, g, i, j, 2);
      CM_FinishFacet(f);
    }
  }
}

// Takes a row by row mesh of quadratic control points; both sizes must be odd and from 3 to 129.
// Columns are flattened first, then the grid is transposed so that the same steps flatten the
// rows, and it stays transposed. The result is copied from the shared scratch tables to the high
// hunk.
patchCollision_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points) {
  if (width < 3 || height < 3 || !points) {
    CM_PatchRefuse("CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                   (const void *)points);
  }
  if (!(width & 1) || !(height & 1)) {
    CM_PatchRefuse("CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
  }
  if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) {
    CM_PatchRefuse("CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
  }
  cmGrid_t *g = &cmp.grid;
  g->width = width;
  g->height = height;
  g->wrapWidth = g->wrapHeight = 0;
  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++) VectorCopy(points[j * width + i], g->points[i][j]);
  }
  CM_DetectGridWrap(g);
  CM_RefineGridColumns(g);
  CM_DropDegenerateColumns(g);
  CM_TransposeGrid(g);
  CM_DetectGridWrap(g);
  CM_RefineGridColumns(g);
  CM_DropDegenerateColumns(g);

  patchCollision_t *pc = (patchCollision_t *)Hunk_Alloc(sizeof(*pc), h_high);
  ClearBounds(pc->bounds[0], pc->bounds[1]);
  for (int i = 0; i < g->width; i++) {
    for (int j = 0; j < g->height; j++) {
      // The bounds are taken from the refined points, which the facets are built on, and not from
      // the control points, which can lie well outside the curve.
      AddPointToBounds(g->points[i][j], pc->bounds[0], pc->bounds[1]);
    }
  }
  CM_FacetsForGrid(g);
  pc->numPlanes = cmp.numPlanes;
  pc->numFacets = cmp.numFacets;
  // A patch without planes or facets still gets room for one entry, so no allocation has size
  // zero; the stored counts remain 0.
  const int planeCount = cmp.numPlanes ? cmp.numPlanes : 1;
  const int facetCount = cmp.numFacets ? cmp.numFacets : 1;
  pc->planes = (facetPlane_t *)Hunk_Alloc((int)sizeof(facetPlane_t) * planeCount, h_high);
  memcpy(pc->planes, cmp.planes, sizeof(facetPlane_t) * (size_t)cmp.numPlanes);
  pc->facets = (patchFacet_t *)Hunk_Alloc((int)sizeof(patchFacet_t) * facetCount, h_high);
  memcpy(pc->facets, cmp.facets, sizeof(patchFacet_t) * (size_t)cmp.numFacets);
  for (int k = 0; k < 3; k++) {
    pc->bounds[0][k] -= 1;
    pc->bounds[1][k] += 1;
  }
  return pc;
}

// ---------------------------------------------------------------- traces

static void CM_DebugRemember(const patchCollision_t *pc, const patchFacet_t *f) {
  if (!cmp.debugSurfaceUpdate) cmp.debugSurfaceUpdate = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
  if (cmp.debugSurfaceUpdate->integer) {
    cmp.debugPatch = pc;
    cmp.debugFacet = f;
  }
}

void CM_ClearPatchDebug(void) {
  cmp.debugPatch = nullptr;
  cmp.debugFacet = nullptr;
}

// The plane of a facet as the moving volume meets it. border: the plane is a border,
// negated when inward and pushed out by the box's reach; otherwise the surface plane.
static void CM_SetupFacetPlane(const traceState_t *tw, const facetPlane_t *p, bool border,
                               bool inward, float *out, vec3_t start, vec3_t end) {
  const float s = inward ? -1.0f : 1.0f;
  out[0] = s * p->plane[0];
  out[1] = s * p->plane[1];
  out[2] = s * p->plane[2];
  out[3] = s * p->plane[3];
  VectorCopy(tw->start, start);
  VectorCopy(tw->end, end);
  // A capsule is handled as a sphere: the plane moves out by the radius, and the path shifts to
  // the end of the capsule that reaches the plane first. If the normal points along the offset,
  // that is the end at minus offset.
  if (tw->sphere.use) {
    out[3] += tw->sphere.radius;
    if (DotProduct(out, tw->sphere.offset) > 0) {
      VectorSubtract(tw->start, tw->sphere.offset, start);
      VectorSubtract(tw->end, tw->sphere.offset, end);
    } else {
      VectorAdd(tw->start, tw->sphere.offset, start);
      VectorAdd(tw->end, tw->sphere.offset, end);
    }
  } else {
    // The corner is chosen by the sign bits of the stored plane, even when out is negated. With
    // normal (0,0,1) and the corner (-15,-15,-24) the product is -24 and the surface moves out by
    // 24. For the same plane used inward the product is +24, so a border takes the absolute value
    // to move outward in both cases.
    const float offset = DotProduct(tw->offsets[p->signbits], out);
    if (border) {
      out[3] += fabsf(offset);
    } else {
      out[3] -= offset;
    }
  }
}

// False when the move misses the facet in front of this plane.
static bool CM_ClipAgainstFacetPlane(const float *plane, const vec3_t start, const vec3_t end,
                                     float *enterFrac, float *leaveFrac, bool *hit) {
  *hit = false;
  const float d1 = DotProduct(start, plane) - plane[3];
  const float d2 = DotProduct(end, plane) - plane[3];
  // The move misses if it starts in front and either ends at least 0.125 in front or does not
  // approach. Together with the next test this rules out d1 == d2, so the divisions below cannot
  // be by zero.
  if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1)) return false;
  if (d1 <= 0 && d2 <= 0) return true;
  if (d1 > d2) {
    // The entry is moved back so that the volume stops 0.125 short of the plane: d1 = 10 and d2 =
    // -10 give 9.875 / 20 = 0.49375. Only a later entry than the current one counts as a hit,
    // since a convex volume is entered at its last entering plane.
    float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (f < 0) f = 0;
    if (f > *enterFrac) {
      *enterFrac = f;
      *hit = true;
    }
  } else {
    float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (f > 1) f = 1;
    if (f < *leaveFrac) *leaveFrac = f;
  }
  return true;
}

// Facets are one-sided for points: the start must be in front of the surface plane. Distances and
// crossing fractions are worked out once per plane, because facets share planes, and then each
// facet only compares fractions. It does nothing unless cm_playerCurveClip is on.
void CM_TracePointAgainstPatch(traceState_t *tw, const patchCollision_t *pc) {
  if (!cm_playerCurveClip || !cm_playerCurveClip->integer || !tw->isPoint) return;
  float *d1s = cmp.pointD1, *d2s = cmp.pointD2, *cross = cmp.pointCross;
  int *frontFacing = cmp.pointFront;
  const int n = pc->numPlanes < MAX_PATCH_PLANES ? pc->numPlanes : MAX_PATCH_PLANES;
  for (int i = 0; i < n; i++) {
    const facetPlane_t *p = &pc->planes[i];
    const float offset = DotProduct(tw->offsets[p->signbits], p->plane);
    const float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
    const float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
    d1s[i] = d1;
    d2s[i] = d2;
    frontFacing[i] = d1 > 0;
    if (d1 == d2) {
      cross[i] = NO_INTERSECTION;
    } else {
      cross[i] = d1 / (d1 - d2);
      // Crossings at or behind the start become the same large value as parallel paths. It exceeds
      // the trace fraction, so such a surface plane is passed over, and as a border it means the
      // path never crosses.
      if (cross[i] <= 0) cross[i] = NO_INTERSECTION;
    }
  }
  for (int k = 0; k < pc->numFacets; k++) {
    const patchFacet_t *f = &pc->facets[k];
    const int sp = f->surfacePlane;
    if (!frontFacing[sp]) continue;
    const float t = cross[sp];
    if (t < 0 || t > tw->trace.fraction) continue;
    bool missed = false;
    for (int b = 0; b < f->numBorders && !missed; b++) {
      const int bp = f->borderPlanes[b];
      // If the start is outside this border, the path must cross it before reaching the surface at
      // t; if it is inside, it must not leave before t. The surface plane stored as the last
      // border has a crossing equal to t and so does not reject the facet.
      if (frontFacing[bp] != f->borderInward[b]) {
        missed = cross[bp] > t;
      } else {
        missed = cross[bp] < t;
      }
    }
    if (missed) continue;
    CM_DebugRemember(pc, f);
    const float d1 = d1s[sp], d2 = d2s[sp];
    float frac = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (frac < 0) frac = 0;
    tw->trace.fraction = frac;
    VectorCopy(pc->planes[sp].plane, tw->trace.plane.normal);
    tw->trace.plane.dist = pc->planes[sp].plane[3];
  }
}

// Treats each facet as a convex brush: the move hits if it passes its last entering plane before
// its first leaving one. Only the fraction and plane are written; surface flags and contents
// belong to cmPatchSurface_t, which is not passed in.
void CM_TraceAgainstPatch(traceState_t *tw, const patchCollision_t *pc) {
  if (!CM_BoundsTouch(tw->bounds[0], tw->bounds[1], pc->bounds[0], pc->bounds[1])) return;
  if (tw->isPoint) {
    CM_TracePointAgainstPatch(tw, pc);
    return;
  }
  for (int k = 0; k < pc->numFacets; k++) {
    const patchFacet_t *f = &pc->facets[k];
    float enterFrac = -1, leaveFrac = 1, plane[4], best[4] = {0, 0, 0, 0};
    int hitBorder = -1;
    vec3_t start, end;
    bool hit;
    CM_SetupFacetPlane(tw, &pc->planes[f->surfacePlane], false, false, plane, start, end);
    if (!CM_ClipAgainstFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit)) continue;
    if (hit) memcpy(best, plane, sizeof(best));
    bool missed = false;
    for (int b = 0; b < f->numBorders; b++) {
      CM_SetupFacetPlane(tw, &pc->planes[f->borderPlanes[b]], true, f->borderInward[b] != 0,
                         plane, start, end);
      if (!CM_ClipAgainstFacetPlane(plane, start, end, &enterFrac, &leaveFrac, &hit)) {
        missed = true;
        break;
      }
      if (hit) {
        hitBorder = b;
        memcpy(best, plane, sizeof(best));
      }
    }
    if (missed) continue;
    // entering through the facet's back is not a hit
    if (hitBorder == f->numBorders - 1) continue;
    // enterFrac is still -1 if the volume began behind every plane, so starting inside a facet is
    // not reported as a hit; CM_TestPositionInPatch covers that case. The strict comparison keeps
    // the earlier facet when two are hit at the same fraction.
    if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
      CM_DebugRemember(pc, f);
      tw->trace.fraction = enterFrac;
      VectorCopy(best, tw->trace.plane.normal);
      // best holds the plane after it was pushed out, so this distance includes the volume's
      // reach, while the point trace reports the stored distance.
      tw->trace.plane.dist = best[3];
    }
  }
}

// The volume is in the patch if its start lies on or behind every expanded plane of one facet;
// exact contact counts as inside. A point is never inside, since the facets have no thickness of
// their own.
bool CM_TestPositionInPatch(traceState_t *tw, const patchCollision_t *pc) {
  if (tw->isPoint) return false;
  for (int k = 0; k < pc->numFacets; k++) {
    const patchFacet_t *f = &pc->facets[k];
    float plane[4];
    vec3_t start, end;
    CM_SetupFacetPlane(tw, &pc->planes[f->surfacePlane], false, false, plane, start, end);
    if (DotProduct(start, plane) - plane[3] > 0) continue;
    bool outside = false;
    for (int b = 0; b < f->numBorders && !outside; b++) {
      CM_SetupFacetPlane(tw, &pc->planes[f->borderPlanes[b]], true, f->borderInward[b] != 0,
                         plane, start, end);
      outside = DotProduct(start, plane) - plane[3] > 0;
    }
    if (!outside) return true;
  }
  return false;
}

// ---------------------------------------------------------------- debug drawing

// Drawn only by programs that link the bot library's debug polygons.
void SV_DrawBotDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points))
    __attribute__((weak));

// The facet plane k (k == numBorders: the surface plane) oriented by `sign`, pushed out
// by the player box and by the debug size.
static void CM_DebugPlane(const patchFacet_t *f, int k, bool outward, dPlane_t *pl) {
  static const double bmins[3] = {-15, -15, -28}, bmaxs[3] = {15, 15, 28};
  const bool surface = k == f->numBorders;
  const int index = surface ? f->surfacePlane : f->borderPlanes[k];
  const bool inward = surface ? false : f->borderInward[k] != 0;
  CM_TablePlane(index, 1, pl);
  const double size = cmp.debugSize->value;
  if (outward) {
    if (inward) {
      for (int a = 0; a < 3; a++) pl->n[a] = -pl->n[a];
      pl->d = -pl->d;
    }
  } else if (!inward) {
    for (int a = 0; a < 3; a++) pl->n[a] = -pl->n[a];
    pl->d = -pl->d;
  }
  double v[3], dot = 0;
  for (int a = 0; a < 3; a++) {
    // Picks the box corner farthest along the normal, so the size of the product is the box's
    // reach. For the normal (0,0,1) that is 28, and the default cm_debugSize of 2 makes the push
    // 30.
    v[a] = pl->n[a] > 0 ? bmaxs[a] : bmins[a];
    dot += v[a] * -pl->n[a];
  }
  // The two orientations are negatives of each other, so adding here and subtracting there moves
  // both to the same place, away from the facet.
  if (outward) {
    pl->d += size + fabs(dot);
  } else {
    pl->d -= size + fabs(dot);
  }
}

// Draws every facet of the last remembered patch as a solid grown by the player box: each plane
// becomes a winding, cut by all the other planes turned inward. The facet that was hit gets colour
// 4 and the others 1.
void CM_DebugDrawSurfaces(void (*drawPoly)(int color, int numPoints, float *points)) {
  if (!drawPoly) return;
  if (!cmp.debugSurface) cmp.debugSurface = Cvar_Get("r_debugSurface", "0", 0);
  if (!cmp.debugSize) cmp.debugSize = Cvar_Get("cm_debugSize", "2", 0);
  if (cmp.debugSurface->integer != 1) {
    // A weak function that no linked code defines has a null address, so it has to be tested
    // before the call.
    if (SV_DrawBotDebugPolygons) SV_DrawBotDebugPolygons(drawPoly);
    return;
  }
  const patchCollision_t *pc = cmp.debugPatch;
  if (!pc) return;
  for (int n = 0; n < pc->numFacets; n++) {
    const patchFacet_t *f = &pc->facets[n];
    for (int k = 0; k <= f->numBorders; k++) {
      const int index = k == f->numBorders ? f->surfacePlane : f->borderPlanes[k];
      dPlane_t pl;
      dWinding_t w;
      CM_DebugPlane(f, k, true, &pl);
      CM_BaseWinding(&pl, &w);
      bool kept = true;
      for (int l = 0; l <= f->numBorders && kept; l++) {
        const int other = l == f->numBorders ? f->surfacePlane : f->borderPlanes[l];
        // Indices are compared instead of loop positions because the surface plane appears both as
        // itself and as the last border, and cutting a winding by its own plane would remove it.
        if (other == index) continue;
        dPlane_t cut;
        CM_DebugPlane(f, l, false, &cut);
        kept = CM_ChopWinding(&w, &cut, CHOP_EPSILON);
      }
      if (!kept) {
        Com_Printf("winding chopped away by border planes\n");
        continue;
      }
      float pts[DWINDING_MAX_POINTS][3];
      for (int p = 0; p < w.numPoints; p++) {
        for (int a = 0; a < 3; a++) pts[p][a] = (float)w.p[p][a];
      }
      drawPoly(f == cmp.debugFacet ? 4 : 1, w.numPoints, pts[0]);
    }
  }
  if (cmp.debugBlock) {
    float tri[3][3];
    // The four corners of the remembered cell go around its outline, so these two triangles share
    // the diagonal from corner 0 to corner 2.
    static const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int t = 0; t < 2; t++) {
      for (int p = 0; p < 3; p++) VectorCopy(cmp.debugBlockPoints[order[t][p]], tri[p]);
      drawPoly(2, 3, tri[0]);
    }
  }
}
