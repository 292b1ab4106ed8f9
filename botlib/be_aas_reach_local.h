// Small helpers the reachability passes share: area and face access by the numbers
// the area file uses, and making one working link at the head of its source's list.
#pragma once

#include <cstdlib>

#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reachability.h"
#include "common/core/shared.h"

namespace aasreach {

inline const aasArea_t &Area(int a) { return aasworld.areas[a]; }
inline const aasAreaSettings_t &Settings(int a) { return aasworld.areaSettings[a]; }
inline bool Flags(int a, int bits) { return (aasworld.areaSettings[a].areaFlags & bits) != 0; }
inline bool Contents(int a, int bits) { return (aasworld.areaSettings[a].contents & bits) != 0; }
inline bool Standing(int a) { return (aasworld.areaSettings[a].presenceType & PRES_NORMAL) != 0; }
// The signed face number at position i of an area's face list.
inline int AreaFace(int a, int i) { return aasworld.faceIndex[aasworld.areas[a].firstFace + i]; }
inline const aasFace_t &Face(int signedFace) { return aasworld.faces[std::abs(signedFace)]; }
inline int FaceEdge(const aasFace_t &f, int i) { return aasworld.edgeIndex[f.firstEdge + i]; }
inline const aasPlane_t &Plane(int num) { return aasworld.planes[num]; }
// An edge's first and second vertex in the order its signed number gives.
inline void EdgeVerts(int signedEdge, const float **first, const float **second) {
  const aasEdge_t &e = aasworld.edges[std::abs(signedEdge)];
  const int swap = signedEdge < 0;
  *first = aasworld.vertexes[e.v[swap]].xyz;
  *second = aasworld.vertexes[e.v[!swap]].xyz;
}
// Boxes of two areas overlapping within `margin` on the first `axes` axes.
inline bool BoxesNear(int a, int b, float margin, int axes) {
  for (int i = 0; i < axes; i++) {
    if (Area(b).maxs[i] + margin < Area(a).mins[i] || Area(a).maxs[i] < Area(b).mins[i] - margin) {
      return false;
    }
  }
  return true;
}

// Calls fn(f1, edge1, f2, edge2) for every edge of every ground face of area a and
// every edge of every ground face of area b (edges as the faces list them, signed).
template <typename F>
void ForGroundEdgePairs(int a, int b, F &&fn) {
  for (int i = 0; i < Area(a).numFaces; i++) {
    const aasFace_t &f1 = Face(AreaFace(a, i));
    if (!(f1.faceFlags & FACEFL_GROUND)) continue;
    for (int j = 0; j < Area(b).numFaces; j++) {
      const aasFace_t &f2 = Face(AreaFace(b, j));
      if (!(f2.faceFlags & FACEFL_GROUND)) continue;
      for (int k = 0; k < f1.numEdges; k++) {
        for (int l = 0; l < f2.numEdges; l++) fn(f1, FaceEdge(f1, k), f2, FaceEdge(f2, l));
      }
    }
  }
}

// A new link from area `from`, or false when the pool is spent.
inline bool AddLink(int from, int to, int faceNum, int edgeNum, const vec3_t start, const vec3_t end,
                    int travelType, float travelTime) {
  aasReachLink_t *l = AAS_AllocReachLink();
  if (!l) return false;
  l->areaNum = to;
  l->faceNum = faceNum;
  l->edgeNum = edgeNum;
  VectorCopy(start, l->start);
  VectorCopy(end, l->end);
  l->travelType = travelType;
  l->travelTime = (uint16_t)(int)travelTime;
  AAS_AddReachLink(from, l);
  return true;
}

}  // namespace aasreach
