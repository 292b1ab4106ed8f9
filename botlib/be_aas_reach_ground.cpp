// The reachability passes that connect neighbouring areas on foot or in liquid:
// swimming, walking across a shared floor edge, steps up and down, barrier jumps,
// water jumps, walking off a ledge and jumping a gap. The per-pair ones run in the
// driver's chain for each ordered pair of areas; the ledge drops run once per area in
// the storing frame.
#include <cmath>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach_local.h"
#include "botlib/be_aas_reachgeom.h"
#include "botlib/be_aas_sample.h"

using namespace aasreach;

namespace {

// Lava, slime and water in the world's contents.
const int kWorldLiquid = 8 | 16 | 32;

// The buffer holds ten areas, so the first ten on the line are looked at. The drop passes use this
// to refuse falls that cross a cluster portal.
bool AnyClusterPortal(const vec3_t start, const vec3_t end) {
  int areas[10];
  const int n = AAS_TraceAreas(start, end, areas, nullptr, 10);
  for (int i = 0; i < n; i++) {
    if (Contents(areas[i], AREACONT_CLUSTERPORTAL)) return true;
  }
  return false;
}

// The fall costs the jump and ledge passes add: the lighter one, else the heavier.
float FallCost(float height) {
  const float delta = AAS_FallDelta(height);
  if (delta > aassettings.phys_falldelta5) return aassettings.rs_falldamage5;
  if (delta > aassettings.phys_falldelta10) return aassettings.rs_falldamage10;
  return 0;
}

// Position along an edge in the vertical plane with horizontal normal n.
float AlongPlane(const vec3_t n, const float *x) {
  // Dividing by the squared length lets n have any length, but its x and y must not both be 0. For
  // n = (1, 0) and the point (3, 7) the result is 7.
  return (-n[1] * x[0] + n[0] * x[1]) / (n[0] * n[0] + n[1] * n[1]);
}

// The point of edge lo..hi at position s (height interpolated), x and y from `at`.
void PointAt(const vec3_t n, const float *lo, const float *hi, float s, const float *at, vec3_t out) {
  // For an edge rising from height 0 at position 0 to 16 at position 64, s = 16 gives f = 0.25 and
  // a height of 4. If both ends share one position, lo's height is used instead of dividing by
  // zero.
  const float slo = AlongPlane(n, lo), shi = AlongPlane(n, hi);
  const float f = shi != slo ? (s - slo) / (shi - slo) : 0;
  out[0] = at[0];
  out[1] = at[1];
  out[2] = lo[2] + (hi[2] - lo[2]) * f;
}

// The best edge pair so far for one kind of departure, from floor or from a water surface. diff is
// the rise from a to b, negative for a drop, and its huge first value lets the first pair win. n
// is horizontal and points from a towards b.
struct StepCandidate {
  bool found = false;
  float diff = 99999;
  float length = 0;
  vec3_t start{}, end{}, n{};
  int edge = 0;
};

}  // namespace

// Links two touching liquid areas through the first shared face whose centre is in liquid. The
// boxes are compared on all three axes because swimming also goes up and down.
int AAS_ReachSwim(int a, int b) {
  if (!Flags(a, AREAFL_LIQUID) || !Flags(b, AREAFL_LIQUID) || !Standing(b)) return 0;
  if (!BoxesNear(a, b, 10, 3)) return 0;
  for (int i = 0; i < Area(a).numFaces; i++) {
    const int fa = AreaFace(a, i);
    for (int j = 0; j < Area(b).numFaces; j++) {
      if (std::abs(AreaFace(b, j)) != std::abs(fa)) continue;
      vec3_t center;
      AAS_FaceCenter(std::abs(fa), center);
      if (!(AAS_PointContents(center) & kWorldLiquid)) continue;
      // The sign of the face number tells on which side of the face a lies, and flipping the last
      // bit picks the opposite plane of the pair. The normal then points into a, so -2 along it
      // puts the end 2 units inside b.
      const aasPlane_t &plane = Plane(Face(fa).planeNum ^ (fa < 0 ? 1 : 0));
      vec3_t end;
      VectorMA(center, -2, plane.normal, end);
      AddLink(a, b, std::abs(fa), 0, center, end, TRAV_SWIM, AAS_AreaVolume(b) < 800 ? 201 : 1);
      return 1;
    }
  }
  return 0;
}

// Looks for edges that belong to ground faces of both areas and links across the best one. A
// shared edge has one height, so neither step nor jump is involved.
int AAS_ReachEqualFloor(int a, int b) {
  if (!Flags(a, AREAFL_GROUNDED) || !Flags(b, AREAFL_GROUNDED)) return 0;
  if (!BoxesNear(a, b, 10, 2) || Area(b).mins[2] > Area(a).maxs[2]) return 0;
  float bestHeight = 99999, bestLength = 0;
  int bestEdge = 0;
  vec3_t bestMid{}, bestDir{};
  ForGroundEdgePairs(a, b, [&](const aasFace_t &, int e1, const aasFace_t &f2, int e2) {
    if (std::abs(e2) != std::abs(e1)) return;
    const float *va, *vb;
    EdgeVerts(e1, &va, &vb);
    vec3_t along, dir, mid;
    VectorSubtract(va, vb, along);
    // e1 keeps the sign under which a's face lists it, so the cross product points over the edge
    // into b. With the vertexes swapped, start and end would be moved back into a.
    CrossProduct(along, Plane(f2.planeNum).normal, dir);
    VectorNormalize(dir);
    for (int c = 0; c < 3; c++) mid[c] = (va[c] + vb[c]) * 0.5f;
    const float h = mid[2] + 0.1f * dir[2];
    const float length = VectorLength(along);
    // A lower edge wins, and within 1 unit of height a longer one. With a best of height 24 and
    // length 32, an edge at 24.5 with length 64 replaces it, and 24.5 becomes the height to beat.
    if (h < bestHeight || (h < bestHeight + 1 && length > bestLength)) {
      bestHeight = h;
      bestLength = length;
      bestEdge = e1;
      VectorCopy(mid, bestMid);
      VectorCopy(dir, bestDir);
    }
  });
  if (!bestEdge) return 0;
  vec3_t start, end;
  start[0] = bestMid[0] + 0.1f * bestDir[0];
  start[1] = bestMid[1] + 0.1f * bestDir[1];
  start[2] = bestHeight;
  VectorMA(bestMid, 5, bestDir, end);
  end[2] += 0.125f;
  float time = 1;
  if (Standing(a) && !Standing(b)) time += (int)aassettings.rs_startcrouch;
  return AddLink(a, b, 0, bestEdge, start, end, TRAV_WALK, time) ? 1 : 0;
}

// Compares a's floor edges, and its surface edges if it holds liquid, with b's floor edges in the
// same vertical plane. The lowest rise of each kind then decides the move, tested in a fixed
// order: step up, water jump, barrier jump, step down, fall. A call adds one link at most, so the
// order sets which move wins.
int AAS_ReachStepBarrierOrDrop(int a, int b) {
  const int walkable = AREAFL_GROUNDED | AREAFL_LIQUID;
  if (!Flags(a, walkable) || !Flags(b, walkable)) return 0;
  if (!BoxesNear(a, b, 10, 2) || Area(a).numFaces <= 0) return 0;
  StepCandidate ground, water;
  const bool liquidA = Flags(a, AREAFL_LIQUID);
  for (int i = 0; i < Area(a).numFaces; i++) {
    const int fa = AreaFace(a, i);
    const aasFace_t &f1 = Face(fa);
    const bool isGround = (f1.faceFlags & FACEFL_GROUND) != 0;
    bool isSurface = false;
    if (!isGround && liquidA) {
      // The plane chosen by the face's sign points into a; the second flip turns it outwards. If
      // that side faces up by 0.7 or more, the face closes a off at the top and is taken as the
      // water surface.
      const int outer = (f1.planeNum ^ (fa < 0 ? 1 : 0)) ^ 1;
      isSurface = Plane(outer).normal[2] >= 0.7f;
    }
    if (!isGround && !isSurface) continue;
    for (int k = 0; k < f1.numEdges; k++) {
      const int e1 = FaceEdge(f1, k);
      const float *p, *q;
      if (isGround) {
        EdgeVerts(e1, &p, &q);
      } else {
        // A surface is seen from beneath, so the vertex order follows the sign of the face as well
        // as that of the edge. With neither negative p is the second vertex, with one negative the
        // first; this keeps n pointing out of a.
        const aasEdge_t &e = aasworld.edges[std::abs(e1)];
        const bool same = (fa < 0) == (e1 < 0);
        p = aasworld.vertexes[e.v[same ? 1 : 0]].xyz;
        q = aasworld.vertexes[e.v[same ? 0 : 1]].xyz;
      }
      // The edge direction turned a quarter in the horizontal plane: from p = (0, 0) to q = (64,
      // 0) it becomes (0, 1) after normalizing.
      vec3_t n = {p[1] - q[1], q[0] - p[0], 0};
      VectorNormalize(n);
      if (n[0] == 0 && n[1] == 0) continue;  // a vertical edge has no plane of its own
      const float d = DotProduct(n, q);
      for (int j = 0; j < Area(b).numFaces; j++) {
        const aasFace_t &f2 = Face(AreaFace(b, j));
        if (!(f2.faceFlags & FACEFL_GROUND)) continue;
        for (int l = 0; l < f2.numEdges; l++) {
          const aasEdge_t &e2 = aasworld.edges[std::abs(FaceEdge(f2, l))];
          const float *r = aasworld.vertexes[e2.v[0]].xyz, *s = aasworld.vertexes[e2.v[1]].xyz;
          if (std::fabs(DotProduct(n, r) - d) >= 0.1f || std::fabs(DotProduct(n, s) - d) >= 0.1f) continue;
          const float *lo1 = p, *hi1 = q, *lo2 = r, *hi2 = s;
          if (AlongPlane(n, hi1) < AlongPlane(n, lo1)) std::swap(lo1, hi1);
          if (AlongPlane(n, hi2) < AlongPlane(n, lo2)) std::swap(lo2, hi2);
          const float sl1 = AlongPlane(n, lo1), sh1 = AlongPlane(n, hi1);
          const float sl2 = AlongPlane(n, lo2), sh2 = AlongPlane(n, hi2);
          // The comparison is strict, so edges that merely meet do not count: 0..64 and 64..128
          // fail at 64 < 64.
          if (!(sl2 < sh1 && sl1 < sh2)) continue;
          vec3_t l1, h1, l2, h2;
          VectorCopy(lo1, l1);
          VectorCopy(hi1, h1);
          VectorCopy(lo2, l2);
          VectorCopy(hi2, h2);
          // Cuts both edges to their common stretch unless the ends already agree within 0.5. With
          // a's edge at 0..64 and b's at 32..96, l1 moves to position 32 on a's edge and h2 to 64
          // on b's.
          if (!(std::fabs(sl1 - sl2) < 0.5f && std::fabs(sh1 - sh2) < 0.5f)) {
            if (std::fabs(sl1 - sl2) >= 0.1f) {
              if (sl2 < sl1) {
                PointAt(n, lo2, hi2, sl1, lo1, l2);
              } else {
                PointAt(n, lo1, hi1, sl2, lo2, l1);
              }
            }
            if (std::fabs(sh1 - sh2) >= 0.1f) {
              if (sh2 < sh1) {
                PointAt(n, lo1, hi1, sh2, hi2, h1);
              } else {
                PointAt(n, lo2, hi2, sh1, hi1, h2);
              }
            }
          }
          const float dl = l2[2] - l1[2], dh = h2[2] - h1[2];
          vec3_t start, end;
          float diff;
          // Edges with nearly the same rise at both ends are crossed in the middle, others at the
          // end with the smaller rise: dl = 4 and dh = 20 give the low end and a rise of 4.
          if (std::fabs(dl - dh) < 1) {
            for (int c = 0; c < 3; c++) {
              start[c] = (l1[c] + h1[c]) * 0.5f;
              end[c] = (l2[c] + h2[c]) * 0.5f;
            }
            diff = dl;
          } else if (dl < dh) {
            VectorCopy(l1, start);
            VectorCopy(l2, end);
            diff = dl;
          } else {
            VectorCopy(h1, start);
            VectorCopy(h2, end);
            diff = dh;
          }
          vec3_t span;
          VectorSubtract(l2, h2, span);
          const float length = VectorLength(span);
          StepCandidate &best = isGround ? ground : water;
          if (diff < best.diff || (diff < best.diff + 1 && length > best.length)) {
            best.found = true;
            best.diff = diff;
            best.length = length;
            VectorCopy(start, best.start);
            VectorCopy(end, best.end);
            VectorCopy(n, best.n);
            best.edge = std::abs(e1);
          }
        }
      }
    }
  }
  const aasPhysicsSettings_t &ps = aassettings;
  vec3_t start{}, end{};
  if (ground.found) {
    VectorMA(ground.start, 0.1f, ground.n, start);
    VectorMA(ground.end, 5, ground.n, end);
  }
  const float dg = ground.diff, dw = water.diff;
  // Tested first, so a low step out of shallow water stays a walk and does not become a jump.
  if (ground.found && dg >= 0 && dg < ps.phys_maxstep) {
    const float time = Standing(a) && !Standing(b) ? (float)(int)ps.rs_startcrouch : 0;
    return AddLink(a, b, 0, ground.edge, start, end, TRAV_WALK, time) ? 1 : 0;
  }
  // The probe lies 2 units back from the shore and phys_maxwaterjump below b's floor. If it is not
  // in liquid, the surface is too far down to jump from, even when dw passes its own limit.
  if (water.found) {
    vec3_t below;
    VectorMA(water.end, -2, water.n, below);
    below[2] -= ps.phys_maxwaterjump;
    const int under = AAS_PointAreaNum(below);
    if (under && Flags(under, AREAFL_LIQUID) && dw < ps.phys_maxwaterjump + 24 && Standing(a) &&
        Standing(b)) {
      vec3_t shore;
      VectorMA(water.end, 15, water.n, shore);
      return AddLink(a, b, 0, water.edge, water.start, shore, TRAV_WATERJUMP, (int)ps.rs_waterjump) ? 1 : 0;
    }
  }
  if (!ground.found) return 0;
  // dg - dw is the depth of the water at this edge, so the jump needs less than 16. A rise of 40
  // from the floor and 30 from the surface means a depth of 10, which passes.
  if (dg > 0 && dg < ps.phys_maxbarrier && (!water.found || dg - dw < 16) && Standing(a) && Standing(b)) {
    return AddLink(a, b, 0, ground.edge, start, end, TRAV_BARRIERJUMP, (int)ps.rs_barrierjump) ? 1 : 0;
  }
  if (dg < 0 && dg > -ps.phys_maxstep) {
    return AddLink(a, b, 0, ground.edge, start, end, TRAV_WALK, 1) ? 1 : 0;
  }
  // A rs_maxfallheight of 0 means that falls have no limit.
  if (dg < 0 && (ps.rs_maxfallheight == 0 || std::fabs(dg) < ps.rs_maxfallheight)) {
    vec3_t landing, from, to;
    VectorMA(ground.end, 2, ground.n, landing);
    VectorSet(from, landing[0], landing[1], ground.start[2]);
    VectorSet(to, landing[0], landing[1], landing[2] + 4);
    // Lowers a standing box 2 units beyond the edge, from a's floor height to 4 above b's floor.
    // It must arrive unhindered and inside b, otherwise the fall leads somewhere else.
    const aasTrace_t tr = AAS_TraceBoundingBox(from, to, PRES_NORMAL, -1);
    if (tr.startSolid || tr.fraction < 1) return 0;
    vec3_t above;
    VectorCopy(tr.endPos, above);
    above[2] += 1;
    if (AAS_PointAreaNum(above) != b) return 0;
    if (AnyClusterPortal(from, to)) return 0;
    float time = std::fabs(dg) * 50 / ps.phys_gravity + ps.rs_startwalkoffledge;
    // The two limits are tested one by one, so a fall beyond both pays both costs, where FallCost
    // returns a single one.
    if (!Flags(b, AREAFL_LIQUID) && !Contents(b, AREACONT_JUMPPAD)) {
      const float delta = AAS_FallDelta(dg);
      if (delta > ps.phys_falldelta5) time += ps.rs_falldamage5;
      if (delta > ps.phys_falldelta10) time += ps.rs_falldamage10;
    }
    return AddLink(a, b, 0, ground.edge, ground.start, landing, TRAV_WALKOFFLEDGE, time) ? 1 : 0;
  }
  return 0;
}

// Finds the closest points between the floors of two areas, picks a move that can cross the gap
// and proves it by predicting the flight. The result is 0 even after a link was added, so it does
// not tell success.
int AAS_ReachJump(int a, int b) {
  const aasPhysicsSettings_t &ps = aassettings;
  if (!Flags(a, AREAFL_GROUNDED) || !Flags(b, AREAFL_GROUNDED) || !Standing(a) || !Standing(b)) return 0;
  const float reach = 2 * AAS_JumpReachDistance(ps.phys_jumpvel);
  if (!BoxesNear(a, b, reach, 2) || Area(b).mins[2] > Area(a).maxs[2] + AAS_JumpApexHeight(ps.phys_jumpvel)) {
    return 0;
  }
  float best = 999999;
  vec3_t s1{}, s2{}, e1v{}, e2v{};
  ForGroundEdgePairs(a, b, [&](const aasFace_t &f1, int e1, const aasFace_t &f2, int e2) {
    const aasEdge_t &ea = aasworld.edges[std::abs(e1)], &eb = aasworld.edges[std::abs(e2)];
    best = AAS_NearestEdgePoints(aasworld.vertexes[ea.v[0]].xyz, aasworld.vertexes[ea.v[1]].xyz,
                                 aasworld.vertexes[eb.v[0]].xyz, aasworld.vertexes[eb.v[1]].xyz,
                                 &Plane(f1.planeNum), &Plane(f2.planeNum), s1, s2, e1v, e2v, best);
  });
  vec3_t start, end;
  for (int c = 0; c < 3; c++) {
    start[c] = (s1[c] + s2[c]) * 0.5f;
    end[c] = (e1v[c] + e2v[c]) * 0.5f;
  }
  if (!(best > 4 && best < reach)) return 0;
  int type;
  float speed;
  // The easiest move comes first: a small, nearly level gap at 400, then a fall across without a
  // jump, then a jump. The factors 1.2 and 1.05 give the flight some speed beyond what the
  // distance needs.
  if (best <= 48 && std::fabs(start[2] - end[2]) < 8) {
    type = TRAV_WALKOFFLEDGE;
    speed = 400;
  } else if (AAS_HorizontalVelocityForJump(0, start, end, &speed)) {
    type = TRAV_WALKOFFLEDGE;
    speed *= 1.2f;
  } else if (AAS_HorizontalVelocityForJump(ps.phys_jumpvel, start, end, &speed)) {
    type = TRAV_JUMP;
    speed *= 1.05f;
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    if (dx * dx + dy * dy < 99.99999f) return 0;
  } else {
    return 0;
  }
  // a real gap next to both edges
  vec3_t u;
  VectorSubtract(end, start, u);
  VectorNormalize(u);
  // Drops a standing box 1 unit beyond the start and 1 unit before the end. Walkable ground at
  // most phys_maxbarrier down, on either side, means there is no real gap. Such ground in lava or
  // slime still counts as one.
  for (int side = 0; side < 2; side++) {
    vec3_t from, to;
    if (side == 0) {
      VectorAdd(start, u, from);
    } else {
      VectorSubtract(end, u, from);
    }
    VectorCopy(from, to);
    to[2] -= 100;
    const aasTrace_t tr = AAS_TraceBoundingBox(from, to, PRES_NORMAL, -1);
    if (tr.startSolid) return 0;
    if (tr.fraction < 1 && Plane(tr.planeNum).normal[2] >= 0.7f) {
      vec3_t below;
      VectorCopy(tr.endPos, below);
      below[2] -= 1;
      if (!(AAS_PointContents(below) & (8 | 16)) && from[2] - tr.endPos[2] <= ps.phys_maxbarrier) return 0;
    }
  }
  vec3_t h = {end[0] - start[0], end[1] - start[1], 0};
  VectorNormalize(h);
  const bool portal = Contents(a, AREACONT_CLUSTERPORTAL) || Contents(b, AREACONT_CLUSTERPORTAL);
  int stops = PSTOP_HITGROUND | PSTOP_ENTERWATER | PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE;
  if (!portal) stops |= PSTOP_TOUCHCLUSTERPORTAL;
  bool landed = false;
  // Aims straight, then 1 unit to the right, then to the left. Another aim is tried when a landing
  // missed b; running out of frames or meeting lava, slime or a stopping portal ends the whole
  // attempt.
  for (int tryNum = 0; tryNum < 3 && !landed; tryNum++) {
    vec3_t aim;
    VectorCopy(end, aim);
    const float side = tryNum == 0 ? 0 : tryNum == 1 ? 1.0f : -1.0f;
    aim[0] += side * h[1];
    aim[1] -= side * h[0];
    vec3_t dir = {aim[0] - start[0], aim[1] - start[1], 0};
    VectorNormalize(dir);
    vec3_t velocity, cmd = {0, 0, type == TRAV_JUMP ? ps.phys_jumpvel : 0};
    VectorScale(dir, speed, velocity);
    aasPredictedMove_t move;
    AAS_PredictClientMovement(&move, -1, start, PRES_NORMAL, 1, velocity, cmd, 3, 30, 0.1f, stops, 0, 0);
    if (move.frames > 29 || (move.stopEvent & (PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_TOUCHCLUSTERPORTAL))) {
      return 0;
    }
    vec3_t back;
    // b may lie up to 64 units back along the flight, so overshooting a narrow area still counts
    // as landing there.
    VectorMA(move.endPos, -64, dir, back);
    back[2] += 1;
    int areas[10];
    const int n = AAS_TraceAreas(move.endPos, back, areas, nullptr, 10);
    for (int i = 0; i < n; i++) {
      if (areas[i] == b) landed = true;
    }
  }
  if (!landed) return 0;
  const float horizontal = std::sqrt((end[0] - start[0]) * (end[0] - start[0]) + (end[1] - start[1]) * (end[1] - start[1]));
  float time;
  if (type == TRAV_JUMP || end[2] - start[2] <= horizontal) {
    time = AAS_PointDistance(start, end) * 240 / ps.phys_maxwalkvelocity + ps.rs_startjump;
  } else {
    time = (end[2] - start[2]) * 50 / ps.phys_gravity + ps.rs_startwalkoffledge;
  }
  if (!Contents(b, AREACONT_JUMPPAD)) time += FallCost(start[2] - end[2]);
  AddLink(a, b, 0, 0, start, end, type, time);
  return 0;
}

// Works from a alone, so the area below needs no edge in line with a's floor. It looks for floor
// edges that are open to the side, drops a crouching box beyond them and links to the area where
// the box lands.
void AAS_ReachLedgeDrops(int a) {
  const aasPhysicsSettings_t &ps = aassettings;
  if (!Flags(a, AREAFL_GROUNDED) || Flags(a, AREAFL_LIQUID)) return;
  for (int i = 0; i < Area(a).numFaces; i++) {
    const aasFace_t &f1 = Face(AreaFace(a, i));
    if (!(f1.faceFlags & FACEFL_GROUND)) continue;
    for (int k = 0; k < f1.numEdges; k++) {
      const int e1 = FaceEdge(f1, k);
      for (int j = 0; j < Area(a).numFaces; j++) {
        const int f2num = std::abs(AreaFace(a, j));
        const aasFace_t &f2 = aasworld.faces[f2num];
        if (f2.faceFlags & FACEFL_GROUND) continue;
        bool shares = false;
        for (int l = 0; l < f2.numEdges; l++) {
          if (std::abs(FaceEdge(f2, l)) == std::abs(e1)) shares = true;
        }
        if (!shares) continue;
        const int other = f2.frontArea == a ? f2.backArea : f2.frontArea;
        if (Flags(other, AREAFL_GROUNDED)) {
          // a ledge only when the other side's face on this edge is not its floor
          bool open = false, found = false;
          for (int m = 0; m < Area(other).numFaces && !found; m++) {
            const int fo = std::abs(AreaFace(other, m));
            if (fo == f2num) continue;
            const aasFace_t &f3 = aasworld.faces[fo];
            for (int l = 0; l < f3.numEdges; l++) {
              if (std::abs(FaceEdge(f3, l)) == std::abs(e1)) {
                found = true;
                // A face that is both solid and ground carries the floor on past the edge; lacking
                // either flag, the edge is open.
                open = (f3.faceFlags & (FACEFL_SOLID | FACEFL_GROUND)) != (FACEFL_SOLID | FACEFL_GROUND);
                break;
              }
            }
          }
          if (!found || !open) continue;
        }
        const float *va, *vb;
        EdgeVerts(e1, &va, &vb);
        vec3_t along, n, s, down;
        VectorSubtract(vb, va, along);
        CrossProduct(Plane(f1.planeNum).normal, along, n);
        VectorNormalize(n);
        // The point lies 8 units beyond the middle of the edge, out over the drop.
        for (int c = 0; c < 3; c++) s[c] = (va[c] + vb[c]) * 0.5f + 8 * n[c];
        VectorCopy(s, down);
        down[2] -= 1000;
        const aasTrace_t tr = AAS_TraceBoundingBox(s, down, PRES_CROUCH, -1);
        if (tr.startSolid) continue;
        const int below = AAS_PointAreaNum(tr.endPos);
        // Several edges can lead down to the same area, and the first one to get a link is kept.
        if (below == a || AAS_ReachLinkExists(a, below)) continue;
        if (!Flags(below, AREAFL_GROUNDED | AREAFL_LIQUID) || Contents(below, AREACONT_LAVA | AREACONT_SLIME)) continue;
        if (AnyClusterPortal(s, down)) continue;
        const float fall = std::fabs(s[2] - tr.endPos[2]);
        if (ps.rs_maxfallheight != 0 && fall > ps.rs_maxfallheight) continue;
        float time = fall * 50 / ps.phys_gravity + ps.rs_startwalkoffledge;
        if (!Flags(below, AREAFL_LIQUID) && !Contents(below, AREACONT_JUMPPAD)) time += FallCost(fall);
        // False means the pool is spent, so the remaining edges could not be linked either.
        if (!AddLink(a, below, 0, e1, s, tr.endPos, TRAV_WALKOFFLEDGE, time)) return;
      }
    }
  }
}
