// Windings: convex polygons in a plane, used to measure and trim patch facets.
#include <cmath>

#include "common/collision/cm_local.h"

// Half the side of the squares BaseWindingForPlane builds, and the start value for WindingExtents,
// so coordinates are expected to lie within plus or minus 65535.
#define WINDING_BOUND 65535.0f

// The point array is cut to the size asked for, so a block has room only for the points it was
// allocated with.
static int WindingBytes(int points) {
  return (int)(offsetof(polyWinding_t, p) + (size_t)points * sizeof(vec3_t));
}

// Returns a zeroed winding: numPoints starts at 0, whatever room was asked for, and the caller
// sets or counts it up. The caller owns the block. A request for 0 points still gets room for one.
polyWinding_t *NewWinding(int points) {
  if (points < 0 || points > MAX_POINTS_ON_WINDING + 4) {
    Com_Error(ERR_DROP, "NewWinding: %i points", points);
  }
  polyWinding_t *w = (polyWinding_t *)Z_Malloc(WindingBytes(points > 0 ? points : 1));
  memset(w, 0, (size_t)WindingBytes(points > 0 ? points : 1));
  return w;
}

void FreeWinding(polyWinding_t *w) {
  if (w->numPoints == WINDING_FREED_MARK) {
    Com_Error(ERR_FATAL, "FreeWinding: freed a freed winding");
  }
  // Mark before releasing, because the block may not be written once Z_Free has it.
  w->numPoints = WINDING_FREED_MARK;
  Z_Free(w);
}

polyWinding_t *DuplicateWinding(const polyWinding_t *w) {
  polyWinding_t *c = NewWinding(w->numPoints);
  memcpy(c, w, (size_t)WindingBytes(w->numPoints));
  return c;
}

polyWinding_t *BaseWindingForPlane(const vec3_t normal, float dist) {
  float max = -WINDING_BOUND;
  int x = -1;
  for (int i = 0; i < 3; i++) {
    const float v = fabsf(normal[i]);
    if (v > max) {
      x = i;
      max = v;
    }
  }
  // Comparisons with NaN are false, so an all-NaN normal leaves x at -1.
  if (x == -1) Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");
  vec3_t vup = {0, 0, 0};
  // Start from an axis other than the dominant one, so that removing its part along the normal
  // cannot reduce it to nothing.
  if (x == 0 || x == 1) {
    vup[2] = 1;
  } else {
    vup[0] = 1;
  }
  const float v = DotProduct(vup, normal);
  VectorMA(vup, -v, normal, vup);
  VectorNormalize2(vup, vup);
  vec3_t org, vright;
  VectorScale(normal, dist, org);
  CrossProduct(vup, normal, vright);
  VectorScale(vup, WINDING_BOUND, vup);
  VectorScale(vright, WINDING_BOUND, vright);
  // The corners run around the square. For normal (0,0,1) and dist 8 they are (B,B,8), (B,-B,8),
  // (-B,-B,8) and (-B,B,8), with B the bound.
  polyWinding_t *w = NewWinding(4);
  VectorSubtract(org, vright, w->p[0]);
  VectorAdd(w->p[0], vup, w->p[0]);
  VectorAdd(org, vright, w->p[1]);
  VectorAdd(w->p[1], vup, w->p[1]);
  VectorAdd(org, vright, w->p[2]);
  VectorSubtract(w->p[2], vup, w->p[2]);
  VectorSubtract(org, vright, w->p[3]);
  VectorSubtract(w->p[3], vup, w->p[3]);
  w->numPoints = 4;
  return w;
}

void WindingExtents(const polyWinding_t *w, vec3_t mins, vec3_t maxs) {
  mins[0] = mins[1] = mins[2] = WINDING_BOUND;
  maxs[0] = maxs[1] = maxs[2] = -WINDING_BOUND;
  for (int i = 0; i < w->numPoints; i++) {
    for (int j = 0; j < 3; j++) {
      const float v = w->p[i][j];
      // The negated test also lets a NaN into mins, where the next vertex replaces it.
      if (!(v >= mins[j])) mins[j] = v;
      if (v > maxs[j]) maxs[j] = v;
    }
  }
}

enum { SIDE_FRONT, SIDE_BACK, SIDE_ON };

// Keeps the part in front of the plane. The input is freed when it is cut or vanishes, so callers
// must go on with *inout, which is null if no vertex lies in front.
void ChopWindingByPlane(polyWinding_t **inout, const vec3_t normal, float dist, float epsilon) {
  polyWinding_t *in = *inout;
  double dists[MAX_POINTS_ON_WINDING + 5];
  int sides[MAX_POINTS_ON_WINDING + 5];
  int counts[3] = {0, 0, 0};
  if (in->numPoints < 0 || in->numPoints > MAX_POINTS_ON_WINDING + 4) {
    Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
  }
  for (int i = 0; i < in->numPoints; i++) {
    const double d = (double)DotProduct(in->p[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
    counts[sides[i]]++;
  }
  if (!counts[SIDE_FRONT]) {
    FreeWinding(in);
    *inout = nullptr;
    return;
  }
  if (!counts[SIDE_BACK]) return;
  const int maxpts = in->numPoints + 4;
  polyWinding_t *f = NewWinding(maxpts);
  for (int i = 0; i < in->numPoints; i++) {
    const float *p1 = in->p[i];
    if (sides[i] == SIDE_ON) {
      if (f->numPoints >= maxpts) Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
      VectorCopy(p1, f->p[f->numPoints]);
      f->numPoints++;
      continue;
    }
    if (sides[i] == SIDE_FRONT) {
      if (f->numPoints >= maxpts) Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
      VectorCopy(p1, f->p[f->numPoints]);
      f->numPoints++;
    }
    const int next = (i + 1) % in->numPoints;
    if (sides[next] == SIDE_ON || sides[next] == sides[i]) continue;
    if (f->numPoints >= maxpts) Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
    const float *p2 = in->p[next];
    // Distances 3 and -1 give 3 / (3 + 1) = 0.75, so the cut is three quarters of the way to p2.
    const double dot = dists[i] / (dists[i] - dists[next]);
    float *mid = f->p[f->numPoints];
    for (int j = 0; j < 3; j++) {
      // On an axial plane the coordinate is known exactly, so take it from dist and avoid
      // rounding.
      if (normal[j] == 1) {
        mid[j] = dist;
      } else if (normal[j] == -1) {
        mid[j] = -dist;
      } else {
        mid[j] = (float)(p1[j] + dot * (p2[j] - p1[j]));
      }
    }
    f->numPoints++;
  }
  if (f->numPoints > maxpts) Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
  if (f->numPoints > MAX_POINTS_ON_WINDING) {
    Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
  }
  FreeWinding(in);
  *inout = f;
}
