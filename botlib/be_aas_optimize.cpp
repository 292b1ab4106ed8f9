// Shrinking the stored geometry to the ladder faces. Planes, nodes, area settings,
// portals, clusters and the box lump stay as they are.
#include "botlib/be_aas_optimize.h"

#include <cstdlib>

#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

namespace {

// Arrays of at least one element, so an empty lump still has its placeholder.
void *ClearedArray(int32_t count, uint32_t elementSize) {
  return BotMemoryAllocCleared((uint32_t)(count > 0 ? count : 1) * elementSize);
}

struct Optimized {
  aasVertex_t *vertexes;
  aasEdge_t *edges;
  aasEdgeIndex_t *edgeIndex;
  aasFace_t *faces;
  aasFaceIndex_t *faceIndex;
  aasArea_t *areas;
  int32_t numVertexes, numEdges, edgeIndexSize, numFaces, faceIndexSize;
  // old number -> new number + 1; 0 is "not copied yet". Kept vertexes are numbered
  // from 0, so the stored number is one past it: a plain table would take vertex 0 for
  // uncopied and store it again.
  int32_t *vertexMap, *edgeMap, *faceMap;
};

int32_t KeepVertex(Optimized &o, int32_t v) {
  if (!o.vertexMap[v]) {
    o.vertexes[o.numVertexes] = aasworld.vertexes[v];
    o.vertexMap[v] = ++o.numVertexes;
  }
  return o.vertexMap[v] - 1;
}

int32_t KeepEdge(Optimized &o, int32_t e) {
  if (!o.edgeMap[e]) {
    aasEdge_t &edge = o.edges[o.numEdges];
    edge.v[0] = KeepVertex(o, aasworld.edges[e].v[0]);
    edge.v[1] = KeepVertex(o, aasworld.edges[e].v[1]);
    o.edgeMap[e] = ++o.numEdges;
  }
  return o.edgeMap[e] - 1;
}

int32_t KeepFace(Optimized &o, int32_t f) {
  if (!o.faceMap[f]) {
    const aasFace_t &old = aasworld.faces[f];
    aasFace_t &face = o.faces[o.numFaces];
    face = old;
    face.firstEdge = o.edgeIndexSize;
    for (int32_t i = 0; i < old.numEdges; i++) {
      const int32_t entry = aasworld.edgeIndex[old.firstEdge + i];
      const int32_t kept = KeepEdge(o, abs(entry));
      o.edgeIndex[o.edgeIndexSize++] = entry < 0 ? -kept : kept;
    }
    o.faceMap[f] = ++o.numFaces;
  }
  return o.faceMap[f] - 1;
}

// The new number of an old signed reference, sign kept; 0 for one that was dropped.
int32_t Renumbered(const int32_t *map, int32_t ref) {
  const int32_t kept = map[abs(ref)] ? map[abs(ref)] - 1 : 0;
  return ref < 0 ? -kept : kept;
}

}  // namespace

void AAS_OptimizeData(void) {
  aasWorld_t &w = aasworld;
  Optimized o = {};
  o.vertexes = (aasVertex_t *)ClearedArray(w.numVertexes, sizeof(aasVertex_t));
  o.edges = (aasEdge_t *)ClearedArray(w.numEdges, sizeof(aasEdge_t));
  o.edgeIndex = (aasEdgeIndex_t *)ClearedArray(w.edgeIndexSize, sizeof(aasEdgeIndex_t));
  o.faces = (aasFace_t *)ClearedArray(w.numFaces, sizeof(aasFace_t));
  o.faceIndex = (aasFaceIndex_t *)ClearedArray(w.faceIndexSize, sizeof(aasFaceIndex_t));
  o.areas = (aasArea_t *)ClearedArray(w.numAreas, sizeof(aasArea_t));
  o.vertexMap = (int32_t *)ClearedArray(w.numVertexes, sizeof(int32_t));
  o.edgeMap = (int32_t *)ClearedArray(w.numEdges, sizeof(int32_t));
  o.faceMap = (int32_t *)ClearedArray(w.numFaces, sizeof(int32_t));
  // edge 0 and face 0 stay placeholders
  o.numEdges = 1;
  o.numFaces = 1;
  if (w.numAreas > 0) {
    o.areas[0] = w.areas[0];
  }
  for (int32_t a = 1; a < w.numAreas; a++) {
    const aasArea_t &old = w.areas[a];
    aasArea_t &area = o.areas[a];
    area = old;
    area.firstFace = o.faceIndexSize;
    area.numFaces = 0;
    for (int32_t i = 0; i < old.numFaces; i++) {
      const int32_t entry = w.faceIndex[old.firstFace + i];
      if (!(w.faces[abs(entry)].faceFlags & FACEFL_LADDER)) {
        continue;
      }
      const int32_t kept = KeepFace(o, abs(entry));
      o.faceIndex[o.faceIndexSize++] = entry < 0 ? -kept : kept;
      area.numFaces++;
    }
  }
  for (int32_t r = 0; r < w.reachabilitySize; r++) {
    aasReachability_t &reach = w.reachability[r];
    const int32_t type = reach.travelType & TRAVELTYPE_MASK;
    // these keep other data in their face and edge fields
    if (type == TRAV_ELEVATOR || type == TRAV_JUMPPAD || type == TRAV_FUNCBOB) {
      continue;
    }
    reach.faceNum = Renumbered(o.faceMap, reach.faceNum);
    reach.edgeNum = Renumbered(o.edgeMap, reach.edgeNum);
  }
  BotMemoryFree(w.vertexes);
  BotMemoryFree(w.edges);
  BotMemoryFree(w.edgeIndex);
  BotMemoryFree(w.faces);
  BotMemoryFree(w.faceIndex);
  BotMemoryFree(w.areas);
  w.vertexes = o.vertexes;
  w.numVertexes = o.numVertexes;
  w.edges = o.edges;
  w.numEdges = o.numEdges;
  w.edgeIndex = o.edgeIndex;
  w.edgeIndexSize = o.edgeIndexSize;
  w.faces = o.faces;
  w.numFaces = o.numFaces;
  w.faceIndex = o.faceIndex;
  w.faceIndexSize = o.faceIndexSize;
  w.areas = o.areas;
  BotMemoryFree(o.vertexMap);
  BotMemoryFree(o.edgeMap);
  BotMemoryFree(o.faceMap);
  botimport.Print(PRT_MESSAGE, "AAS data optimized.\n");
}
