/*
 * Works out sizes, centres, fall and jump figures and the nearest stretches of edges from the
 * loaded faces, edges and planes, and finds the area a player box belongs to. The world's index
 * entries are signed, so lookups through them take the absolute value; for an edge the sign gives
 * its direction. Volumes and ground sums build on the face area. The edge search keeps its result
 * in the caller's ranges, so many edge pairs can be folded into one answer. The area lookup falls
 * back step by step from the exact point to the areas the box touches.
 */
#include "botlib/be_aas_reachgeom.h"

#include <cmath>
#include <cstdlib>

#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "common/core/shared.h"

// The vertex at one end of an edge-index entry, in the order its sign gives.
static const float *AAS_EdgeVertex(int32_t edgeIndexEntry, int end) {
  // A negative entry runs the edge backwards: for -7, end 0 is v[1] of edge 7 and end 1 is v[0].
  const aasEdge_t &edge = aasworld.edges[std::abs(edgeIndexEntry)];
  return aasworld.vertexes[edge.v[edgeIndexEntry < 0 ? !end : end]].xyz;
}

// Cuts the face into a fan of triangles around its first vertex and adds half the length of each
// cross product, which holds for convex faces with their edges in order.
float AAS_FaceArea(const aasFace_t *face) {
  if (face->numEdges < 3) {
    return 0;
  }
  const float *apex = AAS_EdgeVertex(aasworld.edgeIndex[face->firstEdge], 0);
  float total = 0;
  // The first and last edges touch the apex and would add nothing. A square of side 64 gets two
  // triangles of 2048, together 4096.
  for (int i = 1; i < face->numEdges - 1; i++) {
    const int32_t entry = aasworld.edgeIndex[face->firstEdge + i];
    vec3_t d1, d2, cross;
    VectorSubtract(AAS_EdgeVertex(entry, 0), apex, d1);
    VectorSubtract(AAS_EdgeVertex(entry, 1), apex, d2);
    CrossProduct(d1, d2, cross);
    total += 0.5f * VectorLength(cross);
  }
  return total;
}

// Adds up pyramids from one vertex to each face, height times base, and divides by 3 at the end.
// In a cube of side 64 the three faces at the apex add 0 and the others 64 * 4096 each, so the
// result is 262144.
float AAS_AreaVolume(int areaNum) {
  const aasArea_t &area = aasworld.areas[areaNum];
  if (area.numFaces < 1) {
    return 0;
  }
  const aasFace_t &first = aasworld.faces[std::abs(aasworld.faceIndex[area.firstFace])];
  const aasEdge_t &edge = aasworld.edges[std::abs(aasworld.edgeIndex[first.firstEdge])];
  const float *apex = aasworld.vertexes[edge.v[0]].xyz;
  float volume = 0;
  for (int i = 0; i < area.numFaces; i++) {
    // Planes come in pairs with opposite normals whose numbers differ in the lowest bit, so ^ 1
    // below turns the plane round.
    const aasFace_t &face = aasworld.faces[std::abs(aasworld.faceIndex[area.firstFace + i])];
    // the side of the face's plane that faces out of the area
    const aasPlane_t &plane = aasworld.planes[face.backArea == areaNum ? face.planeNum : face.planeNum ^ 1];
    volume += (plane.dist - DotProduct(plane.normal, apex)) * AAS_FaceArea(&face);
  }
  return volume / 3;
}

float AAS_AreaGroundFaceArea(int areaNum) {
  const aasArea_t &area = aasworld.areas[areaNum];
  float total = 0;
  for (int i = 0; i < area.numFaces; i++) {
    const aasFace_t &face = aasworld.faces[std::abs(aasworld.faceIndex[area.firstFace + i])];
    if (face.faceFlags & FACEFL_GROUND) {
      total += AAS_FaceArea(&face);
    }
  }
  return total;
}

// Averages the end points of the edges. In a closed face a vertex is shared by two edges and
// counts twice, which leaves the average where it is. A face without edges gives the origin.
void AAS_FaceCenter(int faceNum, vec3_t center) {
  const aasFace_t &face = aasworld.faces[faceNum];
  VectorClear(center);
  if (face.numEdges < 1) {
    return;
  }
  for (int i = 0; i < face.numEdges; i++) {
    const aasEdge_t &edge = aasworld.edges[std::abs(aasworld.edgeIndex[face.firstEdge + i])];
    VectorAdd(center, aasworld.vertexes[edge.v[0]].xyz, center);
    VectorAdd(center, aasworld.vertexes[edge.v[1]].xyz, center);
  }
  const float scale = 0.5f / (float)face.numEdges;
  VectorScale(center, scale, center);
}

float AAS_PointDistance(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(b, a, d);
  return VectorLength(d);
}

// A fall takes sqrt(2d / g) seconds and ends at that time times g; the measure is this speed
// squared, scaled down. With gravity 800, a drop of 200 ends at about 566 and gives 32. The sign
// of the distance does not matter.
float AAS_FallDelta(float distance) {
  const float g = aassettings.phys_gravity;
  const float t = std::sqrt(std::fabs(distance) * 2 / g);
  const float delta = t * g;
  return delta * delta * 0.0001f;
}

float AAS_JumpApexHeight(float zVelocity) {
  const float g = aassettings.phys_gravity;
  const float t = zVelocity / g;
  return 0.5f * g * t * t;
}

float AAS_JumpReachDistance(float zVelocity) {
  const float g = aassettings.phys_gravity;
  // up to the peak, then down at most the greatest fall a jump may end in
  const float t = zVelocity / g + std::sqrt(aassettings.rs_maxjumpfallheight / (0.5f * g));
  return t * aassettings.phys_maxvelocity;
}

// ---------------------------------------------------------------- nearest edge points

// The point p taken onto the horizontal line through a and b, its height from the plane.
static void AAS_MapOntoEdgeLine(const vec3_t p, const vec3_t a, const vec3_t b,
                                const aasPlane_t *plane, vec3_t out) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  // A line along y has no slope to divide by, so x is the line's and y is the point's own.
  if (dx == 0) {
    out[0] = a[0];
    out[1] = p[1];
  } else {
    const float m = dy / dx, c = a[1] - a[0] * m;
    out[0] = ((p[0] * dx + p[1] * dy) - (dx * m + dy * c)) / dx;
    out[1] = m * out[0] + c;
  }
  // The plane equation solved for z, so the plane must not be vertical.
  out[2] = (plane->dist - plane->normal[0] * out[0] - plane->normal[1] * out[1]) / plane->normal[2];
}

// The vectors to both ends point opposite ways when p lies between them. On an edge from 0 to 10,
// 4 gives 4 * -6 and is on it, 12 gives 12 * 2 and is not.
static bool AAS_PointOnEdge(const vec3_t p, const vec3_t a, const vec3_t b) {
  vec3_t pa, pb;
  VectorSubtract(p, a, pa);
  VectorSubtract(p, b, pb);
  return DotProduct(pa, pb) <= 0;
}

// A point as near as the best widens the range r1..r2 when it lies beyond either end.
static void AAS_ExtendRange(const vec3_t p, vec3_t r1, vec3_t r2) {
  // With a range from 0 to 10, a point at 14 moves r2, one at -3 moves r1, and one at 6 changes
  // nothing.
  const float toR1 = AAS_PointDistance(p, r1), toR2 = AAS_PointDistance(p, r2);
  const float span = AAS_PointDistance(r1, r2);
  if (toR1 > toR2 && toR1 > span) {
    VectorCopy(p, r2);
  } else if (toR2 > span) {
    VectorCopy(p, r1);
  }
}

float AAS_NearestEdgePoints(const vec3_t p1, const vec3_t p2, const vec3_t p3, const vec3_t p4,
                            const aasPlane_t *plane1, const aasPlane_t *plane2, vec3_t s1,
                            vec3_t s2, vec3_t e1, vec3_t e2, float bestDist) {
  vec3_t q1, q2, r1, r2;
  AAS_MapOntoEdgeLine(p1, p3, p4, plane2, q1);
  AAS_MapOntoEdgeLine(p2, p3, p4, plane2, q2);
  AAS_MapOntoEdgeLine(p3, p1, p2, plane1, r1);
  AAS_MapOntoEdgeLine(p4, p1, p2, plane1, r2);
  const bool q1On = AAS_PointOnEdge(q1, p3, p4), q2On = AAS_PointOnEdge(q2, p3, p4);
  const bool r1On = AAS_PointOnEdge(r1, p1, p2), r2On = AAS_PointOnEdge(r2, p1, p2);
  const struct {
    bool use;
    const float *on1, *on2;
  } candidates[4] = {{q1On, p1, q1}, {q2On, p2, q2}, {r1On, r1, p3}, {r2On, r2, p4}};
  for (const auto &c : candidates) {
    if (!c.use) {
      continue;
    }
    const float d = AAS_PointDistance(c.on1, c.on2);
    // This test comes first: a tie within half a unit widens the ranges and keeps bestDist, so
    // parallel edges give a stretch and not a single point. With a best of 16, 15.8 widens and
    // 15.2 starts afresh.
    if (std::fabs(d - bestDist) < 0.5f) {
      AAS_ExtendRange(c.on1, s1, s2);
      AAS_ExtendRange(c.on2, e1, e2);
    } else if (d < bestDist) {
      VectorCopy(c.on1, s1);
      VectorCopy(c.on1, s2);
      VectorCopy(c.on2, e1);
      VectorCopy(c.on2, e2);
      bestDist = d;
    }
  }
  if (!r1On && !r2On && !q1On && !q2On) {
    // no end point faces the other edge: the nearest pair of end points
    const float *pairs[4][2] = {{p1, p3}, {p1, p4}, {p2, p3}, {p2, p4}};
    for (const auto &pair : pairs) {
      const float d = AAS_PointDistance(pair[0], pair[1]);
      if (d < bestDist) {
        VectorCopy(pair[0], s1);
        VectorCopy(pair[0], s2);
        VectorCopy(pair[1], e1);
        VectorCopy(pair[1], e2);
        bestDist = d;
      }
    }
  }
  return bestDist;
}

// ---------------------------------------------------------------- best reachable area

static int AAS_FindBestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                                     vec3_t goalOrigin) {
  vec3_t point;
  VectorCopy(origin, point);
  int areaNum = AAS_PointAreaNum(point);
  // a point just in solid: look a little around and above it
  for (int i = 0; i <= 4 && !areaNum; i++) {
    // i lifts the probe in steps of 4 and j moves it outwards in steps of 4, so the lowest height
    // with the smallest offset wins; the first hit ends all four loops.
    for (int j = 0; j <= 4 && !areaNum; j++) {
      for (int k = -1; k <= 1 && !areaNum; k++) {
        for (int l = -1; l <= 1 && !areaNum; l++) {
          const vec3_t p = {origin[0] + 4.0f * j * k, origin[1] + 4.0f * j * l, origin[2] + 4.0f * i};
          areaNum = AAS_PointAreaNum(p);
          if (areaNum) {
            VectorCopy(p, point);
          }
        }
      }
    }
  }
  if (areaNum) {
    // down to what the player stands on
    const vec3_t start = {point[0], point[1], point[2] + 0.25f};
    const vec3_t end = {point[0], point[1], point[2] - 50};
    const aasTrace_t trace = AAS_TraceBoundingBox(start, end, PRES_CROUCH, -1);
    if (trace.startSolid) {
      VectorCopy(start, goalOrigin);
      return areaNum;
    }
    VectorCopy(trace.endPos, goalOrigin);
    // The floor may belong to another area than the point above it, and then that area is the
    // answer.
    const int landed = AAS_PointAreaNum(goalOrigin);
    if (landed) {
      return landed;
    }
  }
  // the areas the box touches: a grounded or liquid one first
  VectorCopy(origin, goalOrigin);
  vec3_t absMins, absMaxs;
  VectorAdd(origin, mins, absMins);
  VectorAdd(origin, maxs, absMaxs);
  aasAreaLink_t *list = AAS_LinkEntityBox(absMins, absMaxs, -1, PRES_CROUCH);
  int best = 0;
  for (aasAreaLink_t *link = list; link; link = link->nextEntity) {
    if (aasworld.areaSettings[link->areaNum].areaFlags & (AREAFL_GROUNDED | AREAFL_LIQUID)) {
      best = link->areaNum;
      break;
    }
  }
  for (aasAreaLink_t *link = list; link && !best; link = link->nextEntity) {
    best = link->areaNum;
  }
  // The links were made for this lookup alone and have to be given back.
  AAS_UnlinkAreaList(list);
  return best;
}

int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                          vec3_t goalOrigin) {
  if (!aasworld.loaded) {
    botimport.Print(PRT_ERROR, "AAS_BestReachableArea: aas not loaded\n");
    return 0;
  }
  return AAS_FindBestReachableArea(origin, mins, maxs, goalOrigin);
}
