/*
 * Answers geometric questions by walking the plane tree in aasworld, where a positive number is an
 * inner node, a negative one is an area number negated, and zero is solid. A point follows one
 * branch; segments and boxes that straddle a plane put both branches on a small local stack.
 * Entity links sit in two lists at once, one per area and one per entity, and come from a fixed
 * heap. AAS_InitLinkHeap and AAS_InitAreaEntityLists must both have run before entities are
 * linked, and box traces read the same area lists.
 */
#include "botlib/be_aas_sample.h"

#include <cmath>
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

// The walks below keep their work on a stack of this many entries; a tree deep enough
// to fill it stops the walk with a message.
#define AAS_WALK_STACK 127
// How far a blocked box trace stays short of the plane that stopped it.
#define TRACEPLANE_EPSILON 0.125f

// Kept equal to the length of the aasworld.freeLinks list: AAS_AllocLink lowers it,
// AAS_DeAllocLink raises it and the heap setup resets it.
static int numFreeLinks;

static float Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static float Distance(const vec3_t a, const vec3_t b) {
  const vec3_t d = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(Dot(d, d));
}
static void Copy(const vec3_t from, vec3_t to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}
// A file without a tree (fewer than two nodes) is solid everywhere.
static int AAS_RootNode(void) { return aasworld.numNodes > 1 ? 1 : 0; }
static bool ValidArea(int areaNum) { return areaNum > 0 && areaNum < aasworld.numAreas; }

// ---------------------------------------------------------------- points and areas

int AAS_PointAreaNum(const vec3_t point) {
  if (!aasworld.loaded) {
    botimport.Print(PRT_ERROR, "AAS_PointAreaNum: aas not loaded\n");
    return 0;
  }
  if (aasworld.numNodes < 2) {
    return 0;
  }
  // the load refused trees with loops, so every walk ends at a leaf
  int nodeNum = 1;
  // A point exactly on a plane goes to child 1, the back. With normal (0,0,1) and dist 64, a point
  // at z 64 goes back and one at z 65 goes front. A leaf of -7 then gives area 7.
  while (nodeNum > 0) {
    const aasNode_t &node = aasworld.nodes[nodeNum];
    const aasPlane_t &plane = aasworld.planes[node.planeNum];
    nodeNum = node.children[Dot(point, plane.normal) - plane.dist > 0 ? 0 : 1];
  }
  return -nodeNum;
}

// The type is compared as a whole value and not as bits, so a mask with both types set lands in
// the error branch. That branch goes on with the crouch box, so mins and maxs are still filled.
void AAS_PresenceTypeBoundingBox(int presenceType, vec3_t mins, vec3_t maxs) {
  static const vec3_t boxMins[2] = {{-15, -15, -24}, {-15, -15, -24}};
  static const vec3_t boxMaxs[2] = {{15, 15, 32}, {15, 15, 8}};
  int index;
  if (presenceType == PRES_NORMAL) {
    index = 0;
  } else if (presenceType == PRES_CROUCH) {
    index = 1;
  } else {
    botimport.Print(PRT_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
    index = 1;
  }
  Copy(boxMins[index], mins);
  Copy(boxMaxs[index], maxs);
}

int AAS_AreaCluster(int areaNum) {
  if (!ValidArea(areaNum)) {
    botimport.Print(PRT_ERROR, "AAS_AreaCluster: invalid area number\n");
    return 0;
  }
  return aasworld.areaSettings[areaNum].cluster;
}

int AAS_AreaPresenceType(int areaNum) {
  if (!aasworld.loaded) {
    return 0;
  }
  if (!ValidArea(areaNum)) {
    botimport.Print(PRT_ERROR, "AAS_AreaPresenceType: invalid area number\n");
    return 0;
  }
  return aasworld.areaSettings[areaNum].presenceType;
}

// A point in solid gives 1 and not 0; an unloaded world gives 0.
int AAS_PresenceAtPoint(const vec3_t point) {
  if (!aasworld.loaded) {
    return 0;
  }
  const int areaNum = AAS_PointAreaNum(point);
  return areaNum ? aasworld.areaSettings[areaNum].presenceType : 1;
}

aasPlane_t *AAS_PlaneByNum(int planeNum) {
  if (!aasworld.loaded) {
    return nullptr;
  }
  return &aasworld.planes[planeNum];
}

// Numbers the reachability areas of all clusters in one run: the counts of the clusters before
// this one plus the area's number in its own cluster. With 10 such areas in cluster 1, the area
// numbered 3 in cluster 2 gets 13. A null point asks for the total instead.
int AAS_PointReachabilityAreaIndex(const vec3_t point) {
  if (!aasworld.initialized) {
    return 0;
  }
  int64_t index = 0;
  if (!point) {
    for (int i = 1; i < aasworld.numClusters; i++) {
      index += aasworld.clusters[i].numReachabilityAreas;
    }
    return (int)index;
  }
  const int areaNum = AAS_PointAreaNum(point);
  if (!areaNum) {
    return 0;
  }
  int cluster = aasworld.areaSettings[areaNum].cluster;
  int clusterAreaNum = aasworld.areaSettings[areaNum].clusterAreaNum;
  if (cluster < 0) {
    // a portal area counts in its portal's front cluster
    const aasPortal_t &portal = aasworld.portals[-cluster];
    cluster = portal.frontCluster;
    clusterAreaNum = portal.clusterAreaNum[0];
  }
  // Areas with reachabilities have the lowest numbers in their cluster, so a number at or past
  // their count has no index.
  if (clusterAreaNum >= aasworld.clusters[cluster].numReachabilityAreas) {
    return 0;
  }
  for (int i = 1; i < cluster; i++) {
    index += aasworld.clusters[i].numReachabilityAreas;
  }
  return (int)(index + clusterAreaNum);
}

int AAS_AreaInfo(int areaNum, aasAreaInfo_t *info) {
  if (!info) {
    return 0;
  }
  if (!ValidArea(areaNum)) {
    botimport.Print(PRT_ERROR, "AAS_AreaInfo: areanum %d out of range\n", areaNum);
    return 0;
  }
  const aasAreaSettings_t &s = aasworld.areaSettings[areaNum];
  const aasArea_t &a = aasworld.areas[areaNum];
  info->cluster = s.cluster;
  info->contents = s.contents;
  info->flags = s.areaFlags;
  info->presenceType = s.presenceType;
  Copy(a.mins, info->mins);
  Copy(a.maxs, info->maxs);
  Copy(a.center, info->center);
  return (int)sizeof(aasAreaInfo_t);
}

int AAS_PointInFace(int faceNum, const vec3_t point, float epsilon) {
  if (!aasworld.loaded) {
    return 0;
  }
  const aasFace_t &face = aasworld.faces[faceNum];
  const aasPlane_t &plane = aasworld.planes[face.planeNum];
  for (int i = 0; i < face.numEdges; i++) {
    // A negative edge number means the face runs along the edge backwards, so the vertexes swap to
    // keep one winding direction.
    const int32_t edgeNum = aasworld.edgeIndex[face.firstEdge + i];
    const aasEdge_t &edge = aasworld.edges[edgeNum < 0 ? -edgeNum : edgeNum];
    const float *v1 = aasworld.vertexes[edge.v[edgeNum < 0 ? 1 : 0]].xyz;
    const float *v2 = aasworld.vertexes[edge.v[edgeNum < 0 ? 0 : 1]].xyz;
    const vec3_t along = {v2[0] - v1[0], v2[1] - v1[1], v2[2] - v1[2]};
    // Edge cross normal points into the face. For normal (0,0,1) and an edge from (0,0,0) to
    // (0,10,0) it is (10,0,0), so positive x is inside. It is not scaled to length 1: with this
    // edge an epsilon of 1 lets a point lie 0.1 outside.
    const vec3_t sep = {along[1] * plane.normal[2] - along[2] * plane.normal[1],
                        along[2] * plane.normal[0] - along[0] * plane.normal[2],
                        along[0] * plane.normal[1] - along[1] * plane.normal[0]};
    const vec3_t to = {point[0] - v1[0], point[1] - v1[1], point[2] - v1[2]};
    if (Dot(to, sep) < -epsilon) {
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- traces

struct aasTraceStack_t {
  vec3_t start, end;
  // The plane crossed to reach start, or 0 for the part at the trace's own start; a blocked part
  // reports it.
  int planeNum;
  int nodeNum;
};

// Entities linked in the area, other than the pass entity, traced with the presence
// box along the segment; the nearest hit fills the trace.
static bool AAS_EntityHitInArea(int areaNum, const vec3_t segStart, const vec3_t segEnd,
                                int presenceType, int passEnt, const vec3_t start,
                                const vec3_t end, aasTrace_t *trace) {
  vec3_t mins, maxs;
  AAS_PresenceTypeBoundingBox(presenceType, mins, maxs);
  botTrace_t bsp;
  memset(&bsp, 0, sizeof(bsp));
  bsp.fraction = 1;
  bool hit = false;
  for (aasAreaLink_t *link = aasworld.areaEntityLists[areaNum]; link; link = link->nextArea) {
    if (link->entNum == passEnt) {
      continue;
    }
    if (AAS_EntityTrace(link->entNum, segStart, mins, maxs, segEnd, 0x10001, &bsp)) {
      hit = true;
    }
  }
  if (!hit) {
    return false;
  }
  trace->startSolid = bsp.startSolid;
  Copy(bsp.endPos, trace->endPos);
  trace->ent = bsp.entityNum;
  trace->area = 0;
  trace->planeNum = 0;
  trace->fraction = 0;
  if (!trace->startSolid) {
    // The fraction is measured again over the whole trace, since the segment is just the part
    // inside this area. A hit 50 units along a trace of 100 gives 0.5. A length of 0 keeps 0 and
    // avoids dividing by zero.
    const float whole = Distance(end, start);
    trace->fraction = whole ? Distance(trace->endPos, start) / whole : 0;
  }
  return true;
}

// Walks the origin as a point and asks each area whether it allows presenceType; the box
// dimensions matter just for the entity tests. Parts are taken in order from start to end, so the
// first one blocked is the nearest. An unloaded world gives a zeroed trace.
aasTrace_t AAS_TraceBoundingBox(const vec3_t start, const vec3_t end, int presenceType, int passEnt) {
  aasTrace_t trace;
  memset(&trace, 0, sizeof(trace));
  if (!aasworld.loaded) {
    return trace;
  }
  aasTraceStack_t stack[AAS_WALK_STACK];
  int depth = 0;
  Copy(start, stack[0].start);
  Copy(end, stack[0].end);
  stack[0].planeNum = 0;
  stack[0].nodeNum = AAS_RootNode();
  depth = 1;
  while (true) {
    if (depth == 0) {
      trace.startSolid = 0;
      trace.fraction = 1;
      Copy(end, trace.endPos);
      trace.ent = 0;
      trace.area = 0;
      trace.planeNum = 0;
      return trace;
    }
    const aasTraceStack_t seg = stack[--depth];
    int blockedArea = -1;
    if (seg.nodeNum < 0) {
      const int areaNum = -seg.nodeNum;
      if (!(aasworld.areaSettings[areaNum].presenceType & presenceType)) {
        blockedArea = areaNum;
      } else {
        // A negative passEnt switches the entity tests off altogether; it does not mean that no
        // entity is passed over.
        if (passEnt >= 0 && AAS_EntityHitInArea(areaNum, seg.start, seg.end, presenceType, passEnt,
                                                start, end, &trace)) {
          return trace;
        }
        trace.lastArea = areaNum;
        continue;
      }
    } else if (seg.nodeNum == 0) {
      blockedArea = 0;
    }
    if (blockedArea >= 0) {
      // The first part keeps the exact coordinates of start through the splits, so an exact
      // comparison finds it. Being blocked there means the trace began where its presence type may
      // not be.
      if (seg.start[0] == start[0] && seg.start[1] == start[1] && seg.start[2] == start[2]) {
        trace.startSolid = 1;
        trace.fraction = 0;
        Copy(start, trace.endPos);
        trace.planeNum = seg.planeNum;
      } else {
        trace.startSolid = 0;
        const float whole = Distance(end, start);
        trace.fraction = Distance(seg.start, start) / whole;
        vec3_t dir = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        for (float &c : dir) c /= whole;
        for (int i = 0; i < 3; i++) trace.endPos[i] = seg.start[i] - dir[i] * TRACEPLANE_EPSILON;
        trace.planeNum = seg.planeNum;
        // Planes come in pairs of opposite facing that differ in the lowest bit, so the flip
        // yields a normal pointing against the move.
        if (Dot(dir, aasworld.planes[seg.planeNum].normal) > 0) {
          trace.planeNum ^= 1;
        }
      }
      trace.ent = 0;
      trace.area = blockedArea;
      return trace;
    }
    const aasNode_t &node = aasworld.nodes[seg.nodeNum];
    const aasPlane_t &plane = aasworld.planes[node.planeNum];
    float front = Dot(seg.start, plane.normal) - plane.dist;
    const float back = Dot(seg.end, plane.normal) - plane.dist;
    if (front >= 0 && back >= 0) {
      stack[depth] = seg;
      stack[depth++].nodeNum = node.children[0];
    } else if (front < 0 && back < 0) {
      stack[depth] = seg;
      stack[depth++].nodeNum = node.children[1];
    } else {
      if (front == back) {
        front -= 0.001f;
      }
      // Splits 0.125 short of the plane, on the side of the start and measured along the normal.
      // With front 10 and back -10 this is 9.875 / 20 = 0.49375 instead of 0.5.
      float frac = front < 0 ? (front + TRACEPLANE_EPSILON) / (front - back)
                             : (front - TRACEPLANE_EPSILON) / (front - back);
      // A start nearer than 0.125 would put the split before it: front 0.1 and back -9.9 give
      // -0.0025. The small step of 0.001 keeps mid apart from start, which the startSolid test
      // relies on.
      if (frac < 0) {
        frac = 0.001f;
      } else if (frac > 1) {
        frac = 0.999f;
      }
      vec3_t mid;
      for (int i = 0; i < 3; i++) mid[i] = seg.start[i] + (seg.end[i] - seg.start[i]) * frac;
      const int side = front < 0;
      // The far part is pushed first so that the near part is popped first. It carries this node's
      // plane, through which it is entered, while the near part keeps the plane it came with.
      aasTraceStack_t &far = stack[depth++];
      Copy(mid, far.start);
      Copy(seg.end, far.end);
      far.planeNum = node.planeNum;
      far.nodeNum = node.children[!side];
      if (depth < AAS_WALK_STACK) {
        aasTraceStack_t &near = stack[depth++];
        Copy(seg.start, near.start);
        Copy(mid, near.end);
        near.planeNum = seg.planeNum;
        near.nodeNum = node.children[side];
      }
    }
    if (depth >= AAS_WALK_STACK) {
      botimport.Print(PRT_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
      const int lastArea = trace.lastArea;
      memset(&trace, 0, sizeof(trace));
      trace.lastArea = lastArea;
      return trace;
    }
  }
}

// Lists the areas along the line from start to end, with the point where each is entered when
// points is given. Solid is passed over and does not end the walk. Repeats are not filtered, so an
// area reached through two leaves is listed twice.
int AAS_TraceAreas(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxAreas) {
  // a caller's maximum of 0 gets nothing written
  if (maxAreas < 1) {
    return 0;
  }
  areas[0] = 0;
  if (!aasworld.loaded) {
    return 0;
  }
  aasTraceStack_t stack[AAS_WALK_STACK];
  Copy(start, stack[0].start);
  Copy(end, stack[0].end);
  stack[0].planeNum = 0;
  stack[0].nodeNum = AAS_RootNode();
  int depth = 1, numAreas = 0;
  while (depth > 0) {
    const aasTraceStack_t seg = stack[--depth];
    if (seg.nodeNum < 0) {
      areas[numAreas] = -seg.nodeNum;
      if (points) {
        Copy(seg.start, points[numAreas]);
      }
      if (++numAreas >= maxAreas) {
        break;
      }
      continue;
    }
    if (seg.nodeNum == 0) {
      continue;
    }
    const aasNode_t &node = aasworld.nodes[seg.nodeNum];
    const aasPlane_t &plane = aasworld.planes[node.planeNum];
    const float front = Dot(seg.start, plane.normal) - plane.dist;
    const float back = Dot(seg.end, plane.normal) - plane.dist;
    if (front > 0 && back > 0) {
      stack[depth] = seg;
      stack[depth++].nodeNum = node.children[0];
    } else if (front <= 0 && back <= 0) {
      stack[depth] = seg;
      stack[depth++].nodeNum = node.children[1];
    } else {
      // The exact crossing, with no epsilon: front 10 and back -30 give 0.25.
      float frac = front / (front - back);
      if (frac < 0) {
        frac = 0;
      } else if (frac > 1) {
        frac = 1;
      }
      vec3_t mid;
      for (int i = 0; i < 3; i++) mid[i] = seg.start[i] + (seg.end[i] - seg.start[i]) * frac;
      // a start on the plane is behind it, as for a point: the near part goes back
      const int side = !(front > 0);
      aasTraceStack_t &far = stack[depth++];
      Copy(mid, far.start);
      Copy(seg.end, far.end);
      far.nodeNum = node.children[!side];
      if (depth < AAS_WALK_STACK) {
        aasTraceStack_t &near = stack[depth++];
        Copy(seg.start, near.start);
        Copy(mid, near.end);
        near.nodeNum = node.children[side];
      }
    }
    if (depth >= AAS_WALK_STACK) {
      botimport.Print(PRT_ERROR, "AAS_TraceAreas: stack overflow\n");
      return numAreas;
    }
  }
  return numAreas;
}

// ---------------------------------------------------------------- entity links

void AAS_InitLinkHeap(void) {
  // The size is read when the heap is made, so a changed max_aaslinks waits for AAS_FreeLinkHeap.
  // A repeated call puts each link back on the free list, even those still in area or entity
  // lists, so those lists must be dropped too.
  if (!aasworld.linkHeap) {
    int size = (int)LibVarGetOrCreateValue("max_aaslinks", "6144");
    if (size < 0) {
      size = 0;
    }
    aasworld.linkHeapSize = size;
    aasworld.linkHeap = (aasAreaLink_t *)BotHunkAllocCleared((uint32_t)(size ? size : 1) * sizeof(aasAreaLink_t));
  }
  // every link free again, threaded through the area-list links
  aasAreaLink_t *heap = aasworld.linkHeap;
  const int size = aasworld.linkHeapSize;
  for (int i = 0; i < size; i++) {
    heap[i].prevArea = i > 0 ? &heap[i - 1] : nullptr;
    heap[i].nextArea = i + 1 < size ? &heap[i + 1] : nullptr;
  }
  aasworld.freeLinks = size ? &heap[0] : nullptr;
  numFreeLinks = size;
}

void AAS_FreeLinkHeap(void) {
  if (aasworld.linkHeap) {
    BotMemoryFree(aasworld.linkHeap);
  }
  aasworld.linkHeap = nullptr;
  aasworld.linkHeapSize = 0;
  aasworld.freeLinks = nullptr;
  numFreeLinks = 0;
}

int AAS_FreeLinkCount(void) { return numFreeLinks; }

void AAS_InitAreaEntityLists(void) {
  AAS_FreeAreaEntityLists();
  const int heads = aasworld.numAreas > 0 ? aasworld.numAreas : 1;
  aasworld.areaEntityLists = (aasAreaLink_t **)BotMemoryAllocCleared((uint32_t)heads * sizeof(aasAreaLink_t *));
}

void AAS_FreeAreaEntityLists(void) {
  if (aasworld.areaEntityLists) {
    BotMemoryFree(aasworld.areaEntityLists);
  }
  aasworld.areaEntityLists = nullptr;
}

// Hands out the first free link with its old contents, so the caller must set both numbers and all
// four pointers. Null means the heap is used up.
static aasAreaLink_t *AAS_AllocLink(void) {
  aasAreaLink_t *link = aasworld.freeLinks;
  if (!link) {
    if (botDeveloper) {
      botimport.Print(PRT_FATAL, "empty aas link heap\n");
    }
    return nullptr;
  }
  aasworld.freeLinks = link->nextArea;
  if (aasworld.freeLinks) {
    aasworld.freeLinks->prevArea = nullptr;
  }
  numFreeLinks--;
  return link;
}

// The free list reuses nextArea and prevArea, so the link must already be out of its area's list.
static void AAS_DeAllocLink(aasAreaLink_t *link) {
  link->prevArea = nullptr;
  link->nextArea = aasworld.freeLinks;
  if (aasworld.freeLinks) {
    aasworld.freeLinks->prevArea = link;
  }
  aasworld.freeLinks = link;
  numFreeLinks++;
}

void AAS_UnlinkAreaList(aasAreaLink_t *list) {
  for (aasAreaLink_t *link = list, *next; link; link = next) {
    next = link->nextEntity;
    // Without a previous link this one heads its area's list, so the head must move on or it would
    // point at a freed link.
    if (link->prevArea) {
      link->prevArea->nextArea = link->nextArea;
    } else {
      aasworld.areaEntityLists[link->areaNum] = link->nextArea;
    }
    if (link->nextArea) {
      link->nextArea->prevArea = link->prevArea;
    }
    AAS_DeAllocLink(link);
  }
}

// Bit 1: part of the box is in front of the plane; bit 2: part is behind it.
static int AAS_BoxPlaneSides(const vec3_t absMins, const vec3_t absMaxs, const aasPlane_t &plane) {
  vec3_t largest, smallest;
  // Picks the corners farthest along and against the normal; if both lie on one side, so does the
  // whole box. With normal (1,0,0) and dist 5, a box with x from 0 to 10 gives 3. One from 5 to 10
  // gives 1, as touching the plane does not count as behind.
  for (int i = 0; i < 3; i++) {
    largest[i] = plane.normal[i] >= 0 ? absMaxs[i] : absMins[i];
    smallest[i] = plane.normal[i] >= 0 ? absMins[i] : absMaxs[i];
  }
  int sides = 0;
  if (Dot(plane.normal, largest) - plane.dist >= 0) sides |= 1;
  if (Dot(plane.normal, smallest) - plane.dist < 0) sides |= 2;
  return sides;
}

// Returns the entity's list, which the caller keeps and later hands to AAS_UnlinkAreaList. Unlink
// an entity before linking it at a new place: areas that still hold a link for its number are
// skipped and would be missing from the new list. A full stack or empty heap gives a partial list.
aasAreaLink_t *AAS_LinkEntity(const vec3_t absMins, const vec3_t absMaxs, int entNum) {
  if (!aasworld.loaded) {
    botimport.Print(PRT_ERROR, "AAS_LinkEntity: aas not loaded\n");
    return nullptr;
  }
  aasAreaLink_t *list = nullptr;
  if (aasworld.numNodes < 2) {
    return nullptr;
  }
  int stack[AAS_WALK_STACK];
  int depth = 0;
  stack[depth++] = 1;
  while (depth > 0) {
    const int nodeNum = stack[--depth];
    if (nodeNum < 0) {
      const int areaNum = -nodeNum;
      bool already = false;
      // Several leaves may lead to one area; without this check it would be linked twice.
      for (aasAreaLink_t *l = aasworld.areaEntityLists[areaNum]; l; l = l->nextArea) {
        if (l->entNum == entNum) {
          already = true;
          break;
        }
      }
      if (already) {
        continue;
      }
      aasAreaLink_t *link = AAS_AllocLink();
      if (!link) {
        return list;
      }
      link->entNum = entNum;
      link->areaNum = areaNum;
      link->prevEntity = nullptr;
      link->nextEntity = list;
      if (list) {
        list->prevEntity = link;
      }
      list = link;
      link->prevArea = nullptr;
      link->nextArea = aasworld.areaEntityLists[areaNum];
      if (link->nextArea) {
        link->nextArea->prevArea = link;
      }
      aasworld.areaEntityLists[areaNum] = link;
      continue;
    }
    if (nodeNum == 0) {
      continue;
    }
    const aasNode_t &node = aasworld.nodes[nodeNum];
    const int sides = AAS_BoxPlaneSides(absMins, absMaxs, aasworld.planes[node.planeNum]);
    for (int side = 0; side < 2; side++) {
      if (!(sides & (1 << side))) {
        continue;
      }
      stack[depth++] = node.children[side];
      if (depth >= AAS_WALK_STACK) {
        botimport.Print(PRT_ERROR, "AAS_LinkEntity: stack overflow\n");
        return list;
      }
    }
  }
  return list;
}

// Grows the box by the presence box turned around, so it covers the origins from which such a box
// would touch the entity. With the normal box, z from 0 to 56 becomes -32 to 80.
aasAreaLink_t *AAS_LinkEntityBox(const vec3_t absMins, const vec3_t absMaxs, int entNum,
                                 int presenceType) {
  vec3_t mins, maxs, boxMins, boxMaxs;
  AAS_PresenceTypeBoundingBox(presenceType, mins, maxs);
  for (int i = 0; i < 3; i++) {
    boxMins[i] = absMins[i] - maxs[i];
    boxMaxs[i] = absMaxs[i] - mins[i];
  }
  return AAS_LinkEntity(boxMins, boxMaxs, entNum);
}

// Borrows entity links under number -1 to collect the areas and gives them back before returning,
// so the list can come back short when the heap runs out. Areas beyond maxAreas are dropped
// without notice.
int AAS_BBoxAreas(const vec3_t absMins, const vec3_t absMaxs, int *areas, int maxAreas) {
  aasAreaLink_t *list = AAS_LinkEntity(absMins, absMaxs, -1);
  int num = 0;
  // the maximum is checked before each copy, so a maximum of 0 writes nothing
  for (aasAreaLink_t *link = list; link && num < maxAreas; link = link->nextEntity) {
    areas[num++] = link->areaNum;
  }
  AAS_UnlinkAreaList(list);
  return num;
}
