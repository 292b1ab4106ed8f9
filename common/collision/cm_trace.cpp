// Swept box, point and capsule traces through the clip map, and position tests.
// Client prediction and the server must get the same answers bit for bit, so the
// arithmetic follows one fixed order and the build forbids contraction.
#include <cmath>

#include "common/collision/cm_local.h"

// Moves a box, point or capsule through the clip map and records the earliest hit as a fraction of
// the move. CM_TraceCore centres the shape, then picks a position test when start equals end, or a
// sweep otherwise; the world goes through the BSP tree, while a model goes straight to its leaf or
// to the capsule code. The helpers share one traceState_t and only ever shorten its fraction, so
// the nearest hit wins. Brushes and patches are stamped with cm.checkCount in the shared map, so
// traces on it cannot run side by side.
#define SURFACE_CLIP_EPSILON 0.125f
// Added to the radius when solving for a sphere or cylinder hit, so the capsule stops that far
// short of contact.
#define RADIUS_EPSILON 1.0f
#define MAX_POSITION_LEAFS 1024


// A null cvar counts as off, so patches are tested.
static bool CM_NoCurves(void) { return cm_noCurves && cm_noCurves->integer; }

// The capsule moves its end spheres so the side planes are met by the nearer one.
static void CM_CapsulePoint(const traceState_t *tw, const plane_t *plane, const vec3_t in,
                            vec3_t out) {
  // For a floor with normal (0,0,1) and offset (0,0,12) the product is positive, so the lower
  // sphere centre, 12 below, is returned.
  if (DotProduct(plane->normal, tw->sphere.offset) > 0) {
    VectorSubtract(in, tw->sphere.offset, out);
  } else {
    VectorAdd(in, tw->sphere.offset, out);
  }
}

// The brush is solid for this shape only if no face has the whole shape in front of it. Merely
// touching a face counts as solid, since only a distance above zero returns.
static void CM_TestBoxInBrush(traceState_t *tw, const cmBrush_t *brush) {
  if (!brush->numSides) return;
  // exact overlap of the swept bounds, no tolerance here
  for (int i = 0; i < 3; i++) {
    if (tw->bounds[0][i] > brush->bounds[1][i] || tw->bounds[1][i] < brush->bounds[0][i]) return;
  }
  // the first six sides are the brush's bounds, already tested; brushes with fewer
  // sides have no such bounds and test every side
  const int first = brush->numSides >= 6 ? 6 : 0;
  for (int i = first; i < brush->numSides; i++) {
    const plane_t *plane = brush->sides[i].plane;
    float dist;
    vec3_t p;
    if (tw->sphere.use) {
      // Pushing the plane out by the radius reduces the sphere to its centre point.
      dist = plane->dist + tw->sphere.radius;
      CM_CapsulePoint(tw, plane, tw->start, p);
    } else {
      // Pushes the plane out by the box corner that reaches it first, so the box can be treated as
      // a point. With normal (1,0,0), dist 64 and a half width of 16, the corner is at -16 and
      // dist becomes 80.
      dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
      VectorCopy(tw->start, p);
    }
    if (DotProduct(p, plane->normal) - dist > 0) return;
  }
  tw->trace.startSolid = tw->trace.allSolid = qtrue;
  tw->trace.fraction = 0;
  tw->trace.contents = brush->contents;
}

// Stops at the first solid brush or patch, because a position test needs no nearest hit.
static void CM_TestPositionInLeaf(traceState_t *tw, const cmLeaf_t *leaf) {
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    cmBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
    // A brush can be listed in several leaves. The stamp makes it tested once per query, which
    // relies on cm.checkCount being raised before each query.
    if (b->checkCount == cm.checkCount) continue;
    b->checkCount = cm.checkCount;
    if (!(b->contents & tw->contents)) continue;
    CM_TestBoxInBrush(tw, b);
    if (tw->trace.allSolid) return;
  }
  if (CM_NoCurves()) return;
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    cmPatchSurface_t *patch = cm.surfaces[cm.leafSurfaces[leaf->firstLeafSurface + k]];
    if (!patch || patch->checkCount == cm.checkCount) continue;
    patch->checkCount = cm.checkCount;
    if (!(patch->contents & tw->contents)) continue;
    if (CM_TestPositionInPatch(tw, patch->collision)) {
      tw->trace.startSolid = tw->trace.allSolid = qtrue;
      tw->trace.fraction = 0;
      tw->trace.contents = patch->contents;
      return;
    }
  }
}

// Clips the move against each face in turn, keeping the latest entry and the earliest exit. The
// brush is hit if the last face is entered before the first one is left.
static void CM_TraceThroughBrush(traceState_t *tw, const cmBrush_t *brush) {
  float enterFrac = -1.0f, leaveFrac = 1.0f;
  const plane_t *clipPlane = nullptr;
  const cmBrushSide_t *leadSide = nullptr;
  bool getOut = false, startOut = false;
  for (int i = 0; i < brush->numSides; i++) {
    const cmBrushSide_t *side = &brush->sides[i];
    const plane_t *plane = side->plane;
    float dist, d1, d2;
    if (tw->sphere.use) {
      vec3_t s, e;
      dist = plane->dist + tw->sphere.radius;
      CM_CapsulePoint(tw, plane, tw->start, s);
      CM_CapsulePoint(tw, plane, tw->end, e);
      d1 = DotProduct(s, plane->normal) - dist;
      d2 = DotProduct(e, plane->normal) - dist;
    } else {
      dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
      d1 = DotProduct(tw->start, plane->normal) - dist;
      d2 = DotProduct(tw->end, plane->normal) - dist;
    }
    if (d2 > 0) getOut = true;
    if (d1 > 0) startOut = true;
    // in front of this face and not coming near it: the move misses the brush
    if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1)) return;
    // Behind this face for the whole move, so it limits neither entry nor exit. After this and the
    // test above, d1 and d2 cannot be equal, so the divisions below are never by zero.
    if (d1 <= 0 && d2 <= 0) continue;
    if (d1 > d2) {
      // Stops the move an eighth of a unit in front of the face. With d1 = 10 and d2 = -10, f is
      // 9.875 / 20 = 0.49375.
      float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
      // The start may already be within that eighth of a unit, which would give a negative
      // fraction.
      if (f < 0) f = 0;
      if (f > enterFrac) {
        enterFrac = f;
        clipPlane = plane;
        leadSide = side;
      }
    } else {
      // Both terms are negative for a start more than an eighth behind the face, so f is positive
      // and the exit is taken slightly early.
      float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
      if (f > 1) f = 1;
      if (f < leaveFrac) leaveFrac = f;
    }
  }
  // The start was behind every face, so it is inside the brush. If the end leaves it, only
  // startSolid is set and the fraction is kept, which lets a stuck mover get out.
  if (!startOut) {
    tw->trace.startSolid = qtrue;
    if (!getOut) {
      tw->trace.allSolid = qtrue;
      tw->trace.fraction = 0;
      tw->trace.contents = brush->contents;
    }
    return;
  }
  // An enterFrac still at -1 means no face was entered. The strict comparison with the current
  // fraction keeps the earlier brush on a tie.
  if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
    tw->trace.fraction = enterFrac < 0 ? 0 : enterFrac;
    if (clipPlane) tw->trace.plane = *clipPlane;
    tw->trace.surfaceFlags = leadSide ? leadSide->surfaceFlags : 0;
    tw->trace.contents = brush->contents;
  }
}

// Tests a leaf's brushes, then its patches, against the fraction reached so far, and returns early
// once that is zero because nothing can be nearer.
static void CM_TraceInLeaf(traceState_t *tw, const cmLeaf_t *leaf) {
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    cmBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
    if (b->checkCount == cm.checkCount) continue;
    b->checkCount = cm.checkCount;
    if (!(b->contents & tw->contents)) continue;
    // The swept bounds reject brushes far from the move before the costlier face loop.
    if (!CM_BoundsTouch(tw->bounds[0], tw->bounds[1], b->bounds[0], b->bounds[1])) continue;
    if (!b->numSides) continue;
    cm_stats.brushTraceCount++;
    CM_TraceThroughBrush(tw, b);
    if (!tw->trace.fraction) return;
  }
  if (CM_NoCurves()) return;
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    cmPatchSurface_t *patch = cm.surfaces[cm.leafSurfaces[leaf->firstLeafSurface + k]];
    if (!patch || patch->checkCount == cm.checkCount) continue;
    patch->checkCount = cm.checkCount;
    if (!(patch->contents & tw->contents)) continue;
    cm_stats.patchTraceCount++;
    // CM_TraceAgainstPatch gets only the collision data, so the flags and contents are filled in
    // here, and only if this patch shortened the move.
    const float before = tw->trace.fraction;
    CM_TraceAgainstPatch(tw, patch->collision);
    if (tw->trace.fraction < before) {
      tw->trace.surfaceFlags = patch->surfaceFlags;
      tw->trace.contents = patch->contents;
    }
    if (!tw->trace.fraction) return;
  }
}

// Visits the leaves the move may touch, near side first. p1f and p2f are the fractions of the
// whole move at p1 and p2. The near child recurses and the loop takes the far one.
static void CM_TraceNode_r(traceState_t *tw, int num, float p1f, float p2f, const vec3_t p1,
                           const vec3_t p2) {
  vec3_t a, b;
  VectorCopy(p1, a);
  VectorCopy(p2, b);
  for (;;) {
    // This piece starts at p1f, so a hit already found at or before it cannot be beaten. The
    // near-first order makes this cut off most of the work.
    if (tw->trace.fraction <= p1f) return;
    if (num < 0) {
      CM_TraceInLeaf(tw, &cm.leafs[-1 - num]);
      return;
    }
    const cmNode_t *node = &cm.nodes[num];
    const plane_t *plane = node->plane;
    double t1, t2, offset;
    if (plane->type < 3) {
      t1 = (double)a[plane->type] - plane->dist;
      t2 = (double)b[plane->type] - plane->dist;
      // Along an axis the half size is the exact reach of the box.
      offset = tw->extents[plane->type];
    } else {
      t1 = (double)plane->normal[0] * a[0] + (double)plane->normal[1] * a[1] +
           (double)plane->normal[2] * a[2] - plane->dist;
      t2 = (double)plane->normal[0] * b[0] + (double)plane->normal[1] * b[1] +
           (double)plane->normal[2] * b[2] - plane->dist;
      // On a sloping plane a box or capsule gets a fixed wide margin instead of its own reach, so
      // both children are visited more often than strictly needed. A point needs no margin.
      offset = tw->isPoint ? 0 : 2048;
    }
    // the whole segment on one side: go on without recursing
    if (t1 >= offset + 1 && t2 >= offset + 1) {
      // The extra unit beyond the margin keeps moves that only just clear the plane from skipping
      // a side.
      num = node->children[0];
      continue;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
      num = node->children[1];
      continue;
    }
    int side;
    float frac, frac2;
    if (t1 < t2) {
      const float idist = (float)(1.0 / (t1 - t2));
      side = 1;
      frac2 = (float)((t1 + offset + SURFACE_CLIP_EPSILON) * idist);
      frac = (float)((t1 - offset + SURFACE_CLIP_EPSILON) * idist);
    } else if (t1 > t2) {
      const float idist = (float)(1.0 / (t1 - t2));
      // The two pieces overlap by the shape's reach around the plane. With t1 = 100, t2 = -100 and
      // an offset of 16, the near child gets 0 to 116.125 / 200 = 0.580625, and the far child
      // starts at 83.875 / 200 = 0.419375.
      side = 0;
      frac2 = (float)((t1 - offset - SURFACE_CLIP_EPSILON) * idist);
      frac = (float)((t1 + offset + SURFACE_CLIP_EPSILON) * idist);
    } else {
      side = 0;
      // The move runs parallel to the plane within the margin, so both children get the whole
      // segment.
      frac = 1;
      frac2 = 0;
    }
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    if (frac2 < 0) frac2 = 0;
    if (frac2 > 1) frac2 = 1;
    vec3_t mid;
    float midf = p1f + (p2f - p1f) * frac;
    for (int i = 0; i < 3; i++) mid[i] = a[i] + frac * (b[i] - a[i]);
    // Must run before a is moved below: both fractions are measured from the old start of the
    // segment.
    CM_TraceNode_r(tw, node->children[side], p1f, midf, a, mid);
    midf = p1f + (p2f - p1f) * frac2;
    for (int i = 0; i < 3; i++) a[i] = a[i] + frac2 * (b[i] - a[i]);
    // The far piece now starts here, so the test at the top of the loop can drop it if the near
    // side was hit earlier.
    p1f = midf;
    num = node->children[side ^ 1];
  }
}

// Squared distance from p to the segment a..b (dir: its unit direction).
static float CM_SegmentDistanceSquared(const vec3_t p, const vec3_t a, const vec3_t b,
                                       const vec3_t dir) {
  vec3_t v, proj;
  VectorSubtract(p, a, v);
  // The projection length is right only for a unit dir, and it is not clamped to the segment.
  const float t = DotProduct(v, dir);
  VectorMA(a, t, dir, proj);
  for (int j = 0; j < 3; j++) {
    // A projection beyond both ends on some axis lies outside the segment, so the nearer end gives
    // the distance.
    if ((proj[j] > a[j] && proj[j] > b[j]) || (proj[j] < a[j] && proj[j] < b[j])) {
      const float da = fabsf(proj[j] - a[j]), db = fabsf(proj[j] - b[j]);
      return da < db ? DistanceSquared(p, a) : DistanceSquared(p, b);
    }
  }
  return DistanceSquared(p, proj);
}

// The square root the sphere trace has always used: the bit-pattern estimate of the
// inverse square root refined by two Newton steps, times d.
static float CM_SphereSqrt(float d) {
  uint32_t bits;
  // Copying the bytes reads the float's bits without breaking the aliasing rules.
  memcpy(&bits, &d, 4);
  bits = 0x5f3759df - (bits >> 1);
  float y;
  memcpy(&y, &bits, 4);
  y = y * (1.5f - 0.5f * d * y * y);
  y = y * (1.5f - 0.5f * d * y * y);
  return d * y;
}

// Sweeps a point against a sphere that already includes the moving capsule's radius. Start and end
// must differ, because the hit distance is divided by the length of the move.
static void CM_TraceAgainstSphere(traceState_t *tw, const vec3_t origin, float radius,
                                  const vec3_t start, const vec3_t end) {
  // Uses the true radius, not the enlarged one, so a start within the added unit is not reported
  // as solid.
  if (DistanceSquared(start, origin) < radius * radius) {
    tw->trace.fraction = 0;
    tw->trace.startSolid = qtrue;
    if (DistanceSquared(end, origin) < radius * radius) tw->trace.allSolid = qtrue;
    return;
  }
  vec3_t dir;
  VectorSubtract(end, start, dir);
  const float length = VectorNormalize(dir);
  const float l1 = CM_SegmentDistanceSquared(origin, start, end, dir);
  vec3_t v;
  VectorSubtract(end, origin, v);
  const float l2 = VectorLengthSquared(v);
  // Leaves unless the path enters the sphere or ends almost on it. Without this, a move away from
  // a nearby sphere could have only negative roots, which the clamp below would turn into a block
  // at fraction 0.
  if (l1 >= radius * radius &&
      l2 > (radius + SURFACE_CLIP_EPSILON) * (radius + SURFACE_CLIP_EPSILON)) {
    return;
  }
  const float r = radius + RADIUS_EPSILON;
  VectorSubtract(start, origin, v);
  // With dir of unit length the quadratic's first factor is 1, so it drops out of the formulas for
  // d and t.
  const float b = 2.0f * DotProduct(dir, v);
  const float c = DotProduct(v, v) - r * r;
  const float d = b * b - 4.0f * c;
  if (d <= 0) return;
  const float sqrtd = CM_SphereSqrt(d);
  // The smaller root is the entry point. From 100 units away, heading for the centre with radius
  // 15, r is 16, b is -200, c is 9744 and d is 1024. Its root is about 32, so t is about 84, or
  // 0.84 of a 100-unit move.
  float t = (-b - sqrtd) * 0.5f;
  t = t < 0 ? 0 : t / length;
  if (t < tw->trace.fraction) {
    tw->trace.fraction = t;
    vec3_t hit, dir2;
    VectorSubtract(end, start, dir2);
    VectorMA(start, t, dir2, hit);
    VectorSubtract(hit, origin, v);
    // A hit on the enlarged sphere lies r from the centre, so this scale gives a unit normal.
    VectorScale(v, 1.0f / r, tw->trace.plane.normal);
    // Moves the hit out of the model's local space before the plane distance is taken.
    VectorAdd(hit, tw->modelOrigin, hit);
    tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, hit);
    tw->trace.contents = CONTENTS_BODY;
  }
}

// Handles the straight middle of a capsule; hits beyond its ends are left to the end spheres. The
// move needs a horizontal part, as its flat length is the divisor.
static void CM_TraceAgainstVerticalCylinder(traceState_t *tw, const vec3_t origin, float radius,
                                            float halfHeight, const vec3_t start,
                                            const vec3_t end) {
  vec3_t s, e, o;
  // Dropping the height turns the cylinder into a circle and the rest into the sphere solution in
  // two dimensions.
  VectorSet(s, start[0], start[1], 0);
  VectorSet(e, end[0], end[1], 0);
  VectorSet(o, origin[0], origin[1], 0);
  // A start inside the circle but above or below the cylinder is not solid here.
  if (start[2] <= origin[2] + halfHeight && start[2] >= origin[2] - halfHeight &&
      DistanceSquared(s, o) < radius * radius) {
    tw->trace.fraction = 0;
    tw->trace.startSolid = qtrue;
    if (DistanceSquared(e, o) < radius * radius) tw->trace.allSolid = qtrue;
    return;
  }
  vec3_t dir;
  VectorSubtract(e, s, dir);
  const float length = VectorNormalize(dir);
  const float l1 = CM_SegmentDistanceSquared(o, s, e, dir);
  const float l2 = DistanceSquared(e, o);
  if (l1 >= radius * radius &&
      l2 > (radius + SURFACE_CLIP_EPSILON) * (radius + SURFACE_CLIP_EPSILON)) {
    return;
  }
  const float r = radius + RADIUS_EPSILON;
  vec3_t v;
  VectorSubtract(s, o, v);
  const float b = 2.0f * DotProduct(v, dir);
  const float c = DotProduct(v, v) - r * r;
  const float d = b * b - 4.0f * c;
  if (d <= 0) return;
  const float sqrtd = CM_SphereSqrt(d);
  float t = (-b - sqrtd) * 0.5f;
  // The share of the flat length equals the share of the whole move, so t can be applied to the
  // full three-dimensional segment below.
  t = t < 0 ? 0 : t / length;
  if (t < tw->trace.fraction) {
    vec3_t hit, dir2;
    VectorSubtract(end, start, dir2);
    VectorMA(start, t, dir2, hit);
    // The flat solution ignores height, so the hit counts only if it falls between the cylinder's
    // ends.
    if (hit[2] <= origin[2] + halfHeight && hit[2] >= origin[2] - halfHeight) {
      tw->trace.fraction = t;
      VectorSubtract(hit, origin, v);
      // A cylinder's side normal is horizontal.
      v[2] = 0;
      VectorScale(v, 1.0f / r, tw->trace.plane.normal);
      VectorAdd(hit, tw->modelOrigin, hit);
      tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, hit);
      tw->trace.contents = CONTENTS_BODY;
    }
  }
}

// The fixed capsule (the temporary model's bounds): centre, half height and radius.
static void CM_FixedCapsule(const cmModel_t *cmod, vec3_t centre, float *halfHeight,
                            float *radius) {
  vec3_t size;
  for (int i = 0; i < 3; i++) {
    centre[i] = (cmod->mins[i] + cmod->maxs[i]) * 0.5f;
    size[i] = cmod->maxs[i] - centre[i];
  }
  *halfHeight = size[2];
  *radius = size[2] < size[0] ? size[2] : size[0];
}

static void CM_TestCapsuleInCapsule(traceState_t *tw, clipModelHandle_t model) {
  vec3_t c, top, bottom, p1, p2, tmp;
  float h, r;
  CM_FixedCapsule(CM_ClipHandleToModel(model), c, &h, &r);
  VectorCopy(c, top);
  VectorCopy(c, bottom);
  // End sphere centres sit h - r from the middle: a half height of 28 and a radius of 16 put them
  // 12 above and 12 below.
  top[2] += h - r;
  bottom[2] -= h - r;
  VectorAdd(tw->start, tw->sphere.offset, p1);
  VectorSubtract(tw->start, tw->sphere.offset, p2);
  // Two spheres overlap when their centres are closer than the sum of their radii; comparing
  // squares avoids a root.
  const float sum = r + tw->sphere.radius;
  const float R = sum * sum;
  const float *pairs[4][2] = {{p1, top}, {p1, bottom}, {p2, top}, {p2, bottom}};
  for (int i = 0; i < 4; i++) {
    VectorSubtract(pairs[i][0], pairs[i][1], tmp);
    if (VectorLengthSquared(tmp) < R) {
      tw->trace.startSolid = tw->trace.allSolid = qtrue;
      tw->trace.fraction = 0;
    }
  }
  // An end of the moving capsule level with the fixed one's straight part may be far from both end
  // spheres, so the horizontal distance is tested as well.
  if ((p1[2] >= bottom[2] && p1[2] <= top[2]) || (p2[2] >= bottom[2] && p2[2] <= top[2])) {
    VectorSubtract(p1, c, tmp);
    tmp[2] = 0;
    if (VectorLengthSquared(tmp) < R) {
      tw->trace.startSolid = tw->trace.allSolid = qtrue;
      tw->trace.fraction = 0;
    }
  }
}

// Adds the moving capsule's size to the fixed one, so the sweep becomes a point against a larger
// capsule: one cylinder and two end spheres.
static void CM_TraceCapsuleThroughCapsule(traceState_t *tw, clipModelHandle_t model) {
  const cmModel_t *cmod = CM_ClipHandleToModel(model);
  for (int i = 0; i < 3; i++) {
    // Widened by the same unit as the hit radius, so the cheap rejection does not discard a move
    // that the enlarged shapes would stop.
    if (tw->bounds[0][i] > cmod->maxs[i] + RADIUS_EPSILON ||
        tw->bounds[1][i] < cmod->mins[i] - RADIUS_EPSILON) {
      return;
    }
  }
  vec3_t c, top, bottom, startTop, startBottom, endTop, endBottom;
  float h, r;
  CM_FixedCapsule(cmod, c, &h, &r);
  VectorAdd(tw->start, tw->sphere.offset, startTop);
  VectorSubtract(tw->start, tw->sphere.offset, startBottom);
  VectorAdd(tw->end, tw->sphere.offset, endTop);
  VectorSubtract(tw->end, tw->sphere.offset, endBottom);
  VectorCopy(c, top);
  VectorCopy(c, bottom);
  top[2] += h - r;
  bottom[2] -= h - r;
  const float radius = r + tw->sphere.radius;
  // A purely vertical move can only meet the end spheres and has no flat direction to normalize.
  if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
    // This is the sum of both capsules' straight halves. Two of half height 28 and radius 16 give
    // 28 + 28 - 32 = 24, or 12 from each. If both are plain spheres it is zero and there is no
    // cylinder.
    const float hh = h + tw->sphere.halfHeight - radius;
    if (hh > 0) CM_TraceAgainstVerticalCylinder(tw, c, radius, hh, tw->start, tw->end);
  }
  // Coming from above, the moving capsule's lower end meets the fixed top, so opposite ends are
  // paired.
  CM_TraceAgainstSphere(tw, top, radius, startBottom, endBottom);
  CM_TraceAgainstSphere(tw, bottom, radius, startTop, endTop);
}

// A box against the temporary capsule: the roles swap, and the fixed capsule moves as
// a capsule shape against a box of the moving box's size.
static void CM_BoxAgainstCapsule(traceState_t *tw, clipModelHandle_t model, bool position) {
  vec3_t c, size, mins, maxs;
  const cmModel_t *cmod = CM_ClipHandleToModel(model);
  for (int i = 0; i < 3; i++) {
    c[i] = (cmod->mins[i] + cmod->maxs[i]) * 0.5f;
    size[i] = cmod->maxs[i] - c[i];
  }
  // Only the relative position matters, and both shapes are symmetric about their centres. The
  // capsule can therefore take the box's path, shifted so that the box stands at the origin.
  VectorSubtract(tw->start, c, tw->start);
  VectorSubtract(tw->end, c, tw->end);
  tw->sphere.use = qtrue;
  tw->sphere.radius = size[2] <= size[0] ? size[2] : size[0];
  tw->sphere.halfHeight = size[2];
  VectorSet(tw->sphere.offset, 0, 0, size[2] - tw->sphere.radius);
  // the swept bounds follow the swap: the capsule's, around the shifted positions, so
  // the brush bounds test looks where the box now stands
  for (int i = 0; i < 3; i++) {
    const float lo = tw->start[i] < tw->end[i] ? tw->start[i] : tw->end[i];
    const float hi = tw->start[i] < tw->end[i] ? tw->end[i] : tw->start[i];
    tw->bounds[0][i] = lo - fabsf(tw->sphere.offset[i]) - tw->sphere.radius;
    tw->bounds[1][i] = hi + fabsf(tw->sphere.offset[i]) + tw->sphere.radius;
  }
  VectorCopy(tw->size[0], mins);
  VectorCopy(tw->size[1], maxs);
  const clipModelHandle_t h = CM_BoxModelForBounds(mins, maxs, false);
  const cmModel_t *box = CM_ClipHandleToModel(h);
  if (position) {
    CM_TestPositionInLeaf(tw, &box->leaf);
  } else {
    CM_TraceInLeaf(tw, &box->leaf);
  }
}

// Fills results for one query in the space of the given model. A non-null shape replaces the
// capsule built from the box, and the capsule argument is then ignored.
void CM_TraceCore(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                  const vec3_t maxs, clipModelHandle_t model, const vec3_t modelOrigin,
                  int contentsMask, bool capsule, const capsuleShape_t *shape) {
  traceState_t tw;
  memset(&tw, 0, sizeof(tw));
  tw.trace.fraction = 1;
  // nothing loaded: an untouched result, whatever the handle (there are no models)
  if (!cm.numNodes) {
    cm_stats.traceCount++;
    *results = tw.trace;
    return;
  }
  const cmModel_t *cmod = CM_ClipHandleToModel(model);
  cm_stats.traceCount++;
  // A new number makes all earlier stamps on brushes and patches stale without clearing them.
  cm.checkCount++;
  VectorCopy(modelOrigin ? modelOrigin : vec3_origin, tw.modelOrigin);
  if (!mins) mins = vec3_origin;
  if (!maxs) maxs = vec3_origin;
  tw.contents = contentsMask;
  for (int i = 0; i < 3; i++) {
    // Moves the box's centre into the path so the size is symmetric. Heights from -24 to 32 give a
    // centre of 4 and a half height of 28, and the path is raised by 4.
    const float centre = (mins[i] + maxs[i]) * 0.5f;
    tw.size[0][i] = mins[i] - centre;
    tw.size[1][i] = maxs[i] - centre;
    tw.start[i] = start[i] + centre;
    tw.end[i] = end[i] + centre;
  }
  if (shape) {
    // The rotated caller supplies an offset in the model's axes; rebuilding it here would make the
    // capsule upright again.
    tw.sphere = *shape;
  } else {
    tw.sphere.use = capsule ? qtrue : qfalse;
    tw.sphere.radius = tw.size[1][2] <= tw.size[1][0] ? tw.size[1][2] : tw.size[1][0];
    tw.sphere.halfHeight = tw.size[1][2];
    VectorSet(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
  }
  for (int s = 0; s < 8; s++) {
    // Bit i of s picks the max side on axis i, so corner 5 is max x, min y, max z. The plane's
    // signbits index this table directly, so the bit order must match.
    for (int i = 0; i < 3; i++) tw.offsets[s][i] = tw.size[(s >> i) & 1][i];
  }
  for (int i = 0; i < 3; i++) {
    const float lo = tw.start[i] < tw.end[i] ? tw.start[i] : tw.end[i];
    const float hi = tw.start[i] < tw.end[i] ? tw.end[i] : tw.start[i];
    if (tw.sphere.use) {
      tw.bounds[0][i] = lo - fabsf(tw.sphere.offset[i]) - tw.sphere.radius;
      tw.bounds[1][i] = hi + fabsf(tw.sphere.offset[i]) + tw.sphere.radius;
    } else {
      tw.bounds[0][i] = lo + tw.size[0][i];
      tw.bounds[1][i] = hi + tw.size[1][i];
    }
  }
  // A zero-length move has no direction to clip along, so it is answered as a position test.
  if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2]) {
    if (model == 0) {
      int leafs[MAX_POSITION_LEAFS];
      int count = 0;
      vec3_t lo, hi;
      for (int i = 0; i < 3; i++) {
        // One unit of slack also gathers the leaves the box only touches.
        lo[i] = tw.start[i] + tw.size[0][i] - 1;
        hi[i] = tw.start[i] + tw.size[1][i] + 1;
      }
      CM_CollectBoxLeaves(lo, hi, leafs, MAX_POSITION_LEAFS, &count, nullptr, nullptr);
      cm.checkCount++;
      for (int i = 0; i < count; i++) {
        CM_TestPositionInLeaf(&tw, &cm.leafs[leafs[i]]);
        if (tw.trace.allSolid) break;
      }
    } else if (model == CM_CAPSULE_MODEL_HANDLE && model >= cm.numSubmodels) {
      // The capsule handle gets this treatment only when it is not also the number of a real
      // submodel, which would be tested as an ordinary leaf.
      if (tw.sphere.use) {
        CM_TestCapsuleInCapsule(&tw, model);
      } else {
        CM_BoxAgainstCapsule(&tw, model, true);
      }
    } else {
      CM_TestPositionInLeaf(&tw, &cmod->leaf);
    }
  } else {
    // Equal mins and maxs end up as zero size after centring, even if they were not zero, and are
    // traced as a point.
    if (tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0) {
      tw.isPoint = qtrue;
      VectorClear(tw.extents);
    } else {
      tw.isPoint = qfalse;
      VectorCopy(tw.size[1], tw.extents);
    }
    if (model == 0) {
      CM_TraceNode_r(&tw, 0, 0, 1, tw.start, tw.end);
    } else if (model == CM_CAPSULE_MODEL_HANDLE && model >= cm.numSubmodels) {
      if (tw.sphere.use) {
        CM_TraceCapsuleThroughCapsule(&tw, model);
      } else {
        CM_BoxAgainstCapsule(&tw, model, false);
      }
    } else {
      CM_TraceInLeaf(&tw, &cmod->leaf);
    }
  }
  if (tw.trace.fraction == 1) {
    // Copies the end exactly; start + (end - start) can differ from it by rounding.
    VectorCopy(end, tw.trace.endPos);
  } else {
    for (int i = 0; i < 3; i++) {
      // Uses the caller's path, not the centred one in tw, which the box against capsule case also
      // shifts.
      tw.trace.endPos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
  }
  *results = tw.trace;
}

void CM_TraceBox(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipModelHandle_t model, int contentsMask, bool capsule) {
  CM_TraceCore(results, start, end, mins, maxs, model, vec3_origin, contentsMask, capsule,
               nullptr);
}

static void CM_RotatePoint(vec3_t point, const vec3_t matrix[3]) {
  vec3_t tvec;
  VectorCopy(point, tvec);
  point[0] = DotProduct(matrix[0], tvec);
  point[1] = DotProduct(matrix[1], tvec);
  point[2] = DotProduct(matrix[2], tvec);
}

// Carries the move into the model's space, traces it there, then brings the normal and end
// position back to the caller's space.
void CM_TraceBoxTransformed(traceResult_t *results, const vec3_t start, const vec3_t end,
                            const vec3_t mins, const vec3_t maxs, clipModelHandle_t model,
                            int contentsMask, const vec3_t origin, const vec3_t angles,
                            bool capsule) {
  if (!mins) mins = vec3_origin;
  if (!maxs) maxs = vec3_origin;
  vec3_t size[2], startL, endL, offset;
  for (int i = 0; i < 3; i++) {
    offset[i] = (mins[i] + maxs[i]) * 0.5f;
    size[0][i] = mins[i] - offset[i];
    size[1][i] = maxs[i] - offset[i];
    // The origin is subtracted before any rotation, so the turn is around the model's own origin.
    startL[i] = start[i] + offset[i] - origin[i];
    endL[i] = end[i] + offset[i] - origin[i];
  }
  const bool rotated =
      model != CM_BOX_MODEL_HANDLE && (angles[0] != 0 || angles[1] != 0 || angles[2] != 0);
  capsuleShape_t shape;
  memset(&shape, 0, sizeof(shape));
  shape.use = capsule ? qtrue : qfalse;
  shape.radius = size[1][2] <= size[1][0] ? size[1][2] : size[1][0];
  shape.halfHeight = size[1][2];
  const float t = shape.halfHeight - shape.radius;
  vec3_t matrix[3];
  if (rotated) {
    vec3_t right;
    // The rows are forward, left and up, so multiplying by the matrix projects a vector onto the
    // model's axes. AngleVectors gives right, hence the negation.
    AngleVectors(angles, matrix[0], right, matrix[2]);
    VectorNegate(right, matrix[1]);
    CM_RotatePoint(startL, matrix);
    CM_RotatePoint(endL, matrix);
    shape.offset[0] = matrix[0][2] * t;
    shape.offset[1] = right[2] * t;
    shape.offset[2] = matrix[2][2] * t;
  } else {
    VectorSet(shape.offset, 0, 0, t);
  }
  traceResult_t trace;
  CM_TraceCore(&trace, startL, endL, size[0], size[1], model, origin, contentsMask, capsule,
               &shape);
  if (rotated && trace.fraction != 1.0f) {
    // The transpose of a rotation is its inverse, so it turns the normal back out of the model's
    // space.
    vec3_t transposed[3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) transposed[i][j] = matrix[j][i];
    }
    CM_RotatePoint(trace.plane.normal, transposed);
  }
  // The fraction is the same in both spaces, but the traced end position is local and has to be
  // replaced.
  for (int i = 0; i < 3; i++) trace.endPos[i] = start[i] + trace.fraction * (end[i] - start[i]);
  *results = trace;
}
