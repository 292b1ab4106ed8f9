// Marks: the pieces of world geometry a polygon covers when projected along a vector,
// clipped to the polygon's outline, for the client game to draw as its decals.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_effects.h"

namespace {

constexpr int32_t kMaxVerts = 64;          // work polygon size and edge planes at most
// The two extra slots hold the near and far planes, which limit depth along the projection.
constexpr int32_t kMaxPlanes = kMaxVerts + 2;
// Once this many surfaces are collected, later ones in the tree walk are ignored.
constexpr int32_t kMaxCandidates = 64;
// Points within half a unit of a plane count as lying on it, so a fragment may overhang the
// outline by that much.
constexpr float kClipEpsilon = 0.5f;

enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// State of one query. The planes face inward, so a point is kept where its dot product with the
// normal exceeds the distance. The buffers belong to the caller, and the two returned counters are
// also the next free index in each.
typedef struct {
  int32_t numPlanes;
  vec3_t normals[kMaxPlanes];
  float dists[kMaxPlanes];
  int32_t maxPoints;
  vec3_t *pointBuffer;
  int32_t maxFragments;
  markFragmentSpan_t *fragments;
  int32_t returnedPoints;
  int32_t returnedFragments;
} markClip_t;

bool Listed(worldSurface_t *const *list, int32_t count, const worldSurface_t *surface) {
  for (int32_t i = 0; i < count; i++) {
    if (list[i] == surface) return true;
  }
  return false;
}

void FacePlane(const faceSurface_t *face, plane_t *plane) {
  VectorCopy(face->plane, plane->normal);
  plane->dist = face->plane[3];
  plane->type = 3;  // tested on all three axes
  // The sign bits are derived from the normal, so this has to follow the copy.
  SetPlaneSignbits(plane);
}

// The surface passes over (never receives marks) for its shader or its facing.
bool PassOver(const worldSurface_t *surface, const vec3_t mins, const vec3_t maxs,
              const vec3_t dir) {
  const shader_t *shader = surface->shader;
  if (shader && ((shader->surfaceFlags & (0x10 | 0x20)) || (shader->contentFlags & 0x40))) {
    return true;  // "noimpact", "nomarks" or fog
  }
  const int32_t type = *surface->data;
  if (type == SF_FACE) {
    const faceSurface_t *face = (const faceSurface_t *)surface->data;
    plane_t plane;
    FacePlane(face, &plane);
    const int side = BoxOnPlaneSide(mins, maxs, &plane);
    // A side of 1 or 2 means the box lies wholly on one side and cannot touch the face. The dot
    // test keeps faces whose normal is within 60 degrees of pointing straight against the
    // projection.
    return side == 1 || side == 2 || DotProduct(plane.normal, dir) > -0.5f;
  }
  return type != SF_GRID && type != SF_TRIANGLES;
}

// Gathers candidates from the leaves the box touches. Where the box straddles a split, it recurses
// into the first child and loops on into the second, so first-child surfaces get list slots first.
void CollectMarkSurfaces(const worldNode_t *node, const vec3_t mins, const vec3_t maxs,
                         worldSurface_t **list, int32_t listSize, int32_t *count,
                         const vec3_t dir) {
  // Contents of -1 mark an inner node; any other value ends the descent at a leaf.
  while (node->contents == -1) {
    const int side = BoxOnPlaneSide(mins, maxs, node->plane);
    if (side == 1) {
      node = node->children[0];
    } else if (side == 2) {
      node = node->children[1];
    } else {
      CollectMarkSurfaces(node->children[0], mins, maxs, list, listSize, count, dir);
      node = node->children[1];
    }
  }
  for (int32_t i = 0; i < node->numMarkSurfaces; i++) {
    if (*count >= listSize) return;
    worldSurface_t *surface = node->firstMarkSurface[i];
    if (PassOver(surface, mins, maxs, dir)) continue;
    // A surface in several leaves is a candidate once.
    if (!Listed(list, *count, surface)) list[(*count)++] = surface;
  }
}

// Clips one triangle by every plane and keeps what is left, when it fits.
void ClipMarkFragment(markClip_t *mc, const float *a, const float *b, const float *c) {
  vec3_t polys[2][kMaxVerts];
  VectorCopy(a, polys[0][0]);
  VectorCopy(b, polys[0][1]);
  VectorCopy(c, polys[0][2]);
  int32_t numPoints = 3;
  int32_t ping = 0;
  for (int32_t i = 0; i < mc->numPlanes; i++) {
    // The count can be both input and output because it is passed in by value. The two buffers
    // swap roles after each plane, so polys[ping] holds the latest result.
    R_ClipPolyToPlane(numPoints, polys[ping], &numPoints, polys[ping ^ 1], mc->normals[i],
                      mc->dists[i]);
    ping ^= 1;
    if (numPoints == 0) return;
  }
  // With 10 of 12 points used, a triangle is dropped whole, yet the counters stay put.
  if (mc->returnedPoints + numPoints > mc->maxPoints) return;  // no room: the search goes on
  markFragmentSpan_t *fragment = &mc->fragments[mc->returnedFragments];
  fragment->firstPoint = mc->returnedPoints;
  fragment->numPoints = numPoints;
  memcpy(mc->pointBuffer[mc->returnedPoints], polys[ping], sizeof(vec3_t) * (size_t)numPoints);
  mc->returnedPoints += numPoints;
  mc->returnedFragments++;
}

// Has to be tested after each clipped triangle, before the next one could write past the fragment
// array.
bool Full(const markClip_t *mc) { return mc->returnedFragments == mc->maxFragments; }

// The triangles of one candidate; true when the fragment limit was reached.
bool ClipSurface(markClip_t *mc, const worldSurface_t *surface, const vec3_t dir) {
  const int32_t type = *surface->data;
  if (type == SF_FACE) {
    faceSurface_t *face = (faceSurface_t *)surface->data;
    if (DotProduct(face->plane, dir) > -0.5f) return false;
    const int32_t *indexes = R_FaceIndexes(face);
    for (int32_t i = 0; i + 2 < face->numIndexes; i += 3) {
      const float *p = face->points;
      ClipMarkFragment(mc, p + indexes[i] * FACE_POINT_FLOATS, p + indexes[i + 1] * FACE_POINT_FLOATS,
                       p + indexes[i + 2] * FACE_POINT_FLOATS);
      if (Full(mc)) return true;
    }
  } else if (type == SF_TRIANGLES) {
    const triangleSurface_t *mesh = (const triangleSurface_t *)surface->data;
    // Triangle meshes pass the candidate test regardless of this setting, so they still take up
    // list slots when it is off.
    if (!r_marksOnTriangleMeshes->integer || !mesh->indexes) return false;
    for (int32_t i = 0; i + 2 < mesh->numIndexes; i += 3) {
      const drawVert_t *v = mesh->verts;
      ClipMarkFragment(mc, v[mesh->indexes[i]].xyz, v[mesh->indexes[i + 1]].xyz,
                       v[mesh->indexes[i + 2]].xyz);
      if (Full(mc)) return true;
    }
  } else if (type == SF_GRID) {
    const gridSurface_t *grid = (const gridSurface_t *)surface->data;
    if (grid->height <= 1) return false;
    const int32_t w = grid->width;
    for (int32_t r = 0; r < grid->height - 1; r++) {
      for (int32_t c = 0; c < w - 1; c++) {
        const float *v00 = grid->verts[r * w + c].xyz;
        const float *v01 = grid->verts[r * w + c + 1].xyz;
        const float *v10 = grid->verts[(r + 1) * w + c].xyz;
        const float *v11 = grid->verts[(r + 1) * w + c + 1].xyz;
        // Each grid cell splits along the v10 to v01 diagonal, and both halves wind the same way
        // so their normals agree.
        const float *tris[2][3] = {{v00, v10, v01}, {v01, v10, v11}};
        const double limits[2] = {-0.1, -0.05};
        for (int32_t k = 0; k < 2; k++) {
          vec3_t e1, e2, normal;
          VectorSubtract(tris[k][0], tris[k][1], e1);
          VectorSubtract(tris[k][2], tris[k][1], e2);
          CrossProduct(e1, e2, normal);
          VectorScale(normal, Y_rsqrt(DotProduct(normal, normal)), normal);
          // The two halves have different limits: at a dot product of -0.08 the first triangle is
          // skipped and the second is clipped.
          if ((double)DotProduct(normal, dir) >= limits[k]) continue;
          ClipMarkFragment(mc, tris[k][0], tris[k][1], tris[k][2]);
          if (Full(mc)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// Keeps the part of a convex polygon in front of the plane. The input and output must be separate
// arrays, because the cutting loop writes output while still reading input.
void R_ClipPolyToPlane(int32_t numIn, const vec3_t *in, int32_t *numOut, vec3_t *out,
                       const vec3_t normal, float dist) {
  *numOut = 0;
  // A cut adds at most one point to a convex polygon, so this leaves room to spare; larger input
  // yields an empty result.
  if (numIn >= kMaxVerts - 2) return;
  float dists[kMaxVerts];
  int32_t sides[kMaxVerts];
  bool front = false, back = false;
  for (int32_t i = 0; i < numIn; i++) {
    const float d = DotProduct(in[i], normal) - dist;
    dists[i] = d;
    if (d > kClipEpsilon) {
      sides[i] = SIDE_FRONT;
      front = true;
    } else if (d < -kClipEpsilon) {
      sides[i] = SIDE_BACK;
      back = true;
    } else {
      sides[i] = SIDE_ON;
    }
  }
  // A polygon with no point clearly in front is dropped, even if it lies entirely on the plane.
  if (!front) return;
  if (!back) {
    memmove(out, in, sizeof(vec3_t) * (size_t)numIn);
    *numOut = numIn;
    return;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < numIn && n < kMaxVerts; i++) {
    const float *p = in[i];
    if (sides[i] == SIDE_ON) {
      VectorCopy(p, out[n]);
      n++;
      continue;
    }
    if (sides[i] == SIDE_FRONT) {
      VectorCopy(p, out[n]);
      n++;
    }
    const int32_t next = (i + 1) % numIn;
    // A new point is needed only where the edge runs from front to back or back to front; an
    // endpoint on the plane is already emitted as itself.
    if (sides[next] == SIDE_ON || sides[next] == sides[i] || n >= kMaxVerts) continue;
    const float *q = in[next];
    const float diff = dists[i] - dists[next];
    // Distances of 3 and -1 give 3 / 4, so the cut falls three quarters of the way to the next
    // point.
    const float t = diff == 0.0f ? 0.0f : dists[i] / diff;
    for (int32_t k = 0; k < 3; k++) out[n][k] = p[k] + (q[k] - p[k]) * t;
    n++;
  }
  *numOut = n;
}

// Returns the number of fragments written. The points must form a convex outline running clockwise
// when seen along the projection; the opposite order turns the edge planes outward and cuts away
// the inside.
int32_t RE_BuildMarkFragments(int32_t numPoints, const vec3_t *points, const vec3_t projection,
                              int32_t maxPoints, vec3_t *pointBuffer, int32_t maxFragments,
                              markFragmentSpan_t *fragments) {
  // No room for one fragment: nothing may be written at all.
  if (numPoints <= 0 || maxFragments <= 0) return 0;
  const world_t *world = trw.current;
  if (!world || world->numNodes <= 0) return 0;

  vec3_t dir;
  // The facing limits and depth distances below assume unit length, while the box still needs the
  // full projection.
  VectorNormalize2(projection, dir);
  vec3_t mins, maxs;
  ClearBounds(mins, maxs);
  // The search box spans the polygon, its projected copy and a copy pulled back 20 units.
  for (int32_t i = 0; i < numPoints; i++) {
    vec3_t p;
    AddPointToBounds(points[i], mins, maxs);
    VectorAdd(points[i], projection, p);
    AddPointToBounds(p, mins, maxs);
    VectorMA(points[i], -20.0f, dir, p);
    AddPointToBounds(p, mins, maxs);
  }

  // Being static, this is shared between calls, so two must not overlap; each call refills what it
  // uses.
  static markClip_t mc;
  // Points past the limit add no edge planes, and the outline closes from the last kept point to
  // the first.
  const int32_t n = numPoints < kMaxVerts ? numPoints : kMaxVerts;
  for (int32_t i = 0; i < n; i++) {
    vec3_t edge;
    VectorSubtract(points[i], points[(i + 1) % n], edge);
    CrossProduct(edge, projection, mc.normals[i]);
    VectorScale(mc.normals[i], Y_rsqrt(DotProduct(mc.normals[i], mc.normals[i])), mc.normals[i]);
    mc.dists[i] = DotProduct(mc.normals[i], points[i]);
  }
  // These two planes bound depth from the first point, whatever the projection's length. If its
  // dot product with dir is 100, the distances are 68 and -120, keeping geometry between 68 and
  // 120.
  VectorCopy(dir, mc.normals[n]);
  mc.dists[n] = DotProduct(dir, points[0]) - 32.0f;
  VectorNegate(dir, mc.normals[n + 1]);
  mc.dists[n + 1] = -DotProduct(dir, points[0]) - 20.0f;
  mc.numPlanes = n + 2;
  mc.maxPoints = maxPoints;
  mc.pointBuffer = pointBuffer;
  mc.maxFragments = maxFragments;
  mc.fragments = fragments;
  mc.returnedPoints = 0;
  mc.returnedFragments = 0;

  worldSurface_t *candidates[kMaxCandidates];
  int32_t count = 0;
  CollectMarkSurfaces(world->nodes, mins, maxs, candidates, kMaxCandidates, &count, dir);
  for (int32_t i = 0; i < count; i++) {
    if (ClipSurface(&mc, candidates[i], dir)) break;
  }
  return mc.returnedFragments;
}
