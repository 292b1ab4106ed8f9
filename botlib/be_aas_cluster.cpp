/*
 * Divides the areas of a loaded map into clusters joined by portal areas. AAS_BuildClusters drives
 * it: it marks portal areas, lists them as portals, floods clusters between them and checks that
 * each portal has a cluster on both sides. A portal that fails loses its flag and the division
 * starts over with fewer portals, until it succeeds or an attempt removes none. The work happens
 * in the shared aasworld arrays, which are enlarged for the attempts and cut to size afterwards.
 * In an area's settings, a positive cluster is a cluster number, a negative one is a portal number
 * negated, and 0 means unassigned.
 */
#include "botlib/be_aas_cluster.h"

#include <cstdlib>
#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

// The explicit stack of the cluster flood: one frame per area being flooded (an area
// enters at most once per flood), so a long chain of areas cannot exhaust the
// program's stack.
struct aasFloodFrame_t {
  int32_t area;
  int32_t next;  // the next reachability of the area to follow
};
// Allocated by AAS_BuildClusters for the length of its attempts and null again afterwards, so the
// flood may run only in between.
static aasFloodFrame_t *floodStack;

static bool AAS_IsPortal(int area) {
  return (aasworld.areaSettings[area].contents & AREACONT_CLUSTERPORTAL) != 0;
}

// Records that the flood of clusterNum has met this portal area. Returns 0 only when a third
// cluster touches the portal; the area then loses its portal flag, which fails this attempt and
// lets the next treat it as an ordinary area. A second meeting with the same cluster changes
// nothing.
int AAS_JoinPortalToCluster(int areaNum, int clusterNum) {
  aasWorld_t &w = aasworld;
  int p;
  // Portal 0 is never used, as its negated number could not be told from an unassigned area.
  for (p = 1; p < w.numPortals; p++) {
    if (w.portals[p].areaNum == areaNum) break;
  }
  if (p >= w.numPortals) {
    AAS_ErrorPrint("no portal of area %d\n", areaNum);
    return 1;
  }
  aasPortal_t *portal = &w.portals[p];
  if (portal->frontCluster == clusterNum || portal->backCluster == clusterNum) {
    return 1;
  }
  // Clusters are numbered from 1, so 0 marks a side still open. The first cluster to arrive
  // becomes the front and the second the back.
  if (!portal->frontCluster) {
    portal->frontCluster = clusterNum;
  } else if (!portal->backCluster) {
    portal->backCluster = clusterNum;
  } else {
    w.areaSettings[areaNum].contents &= ~AREACONT_CLUSTERPORTAL;
    Log_Write("portal area %d is separating more than two clusters\r\n", areaNum);
    return 0;
  }
  if (w.portalIndexSize >= AAS_MAX_PORTALINDEXSIZE) {
    AAS_ErrorPrint("AAS_MAX_PORTALINDEXSIZE\n");
    return 1;
  }
  aasCluster_t *cluster = &w.clusters[clusterNum];
  // Portal 5, for example, stores -5 here. The value is the same whichever of its two clusters is
  // being flooded.
  w.areaSettings[areaNum].cluster = -p;
  // Appending works because clusters are formed one after another: the entries of the current
  // cluster are the last ones in portalIndex and stay contiguous from firstPortal.
  w.portalIndex[cluster->firstPortal + cluster->numPortals] = p;
  w.portalIndexSize++;
  cluster->numPortals++;
  return 1;
}

// Enters one area into the flood: 1 when the flood may go on, 0 on a failure; *push
// tells whether the area's reachabilities are to be followed.
static int AAS_FloodEnter(int areaNum, int clusterNum, bool *push) {
  aasWorld_t &w = aasworld;
  *push = false;
  aasAreaSettings_t *s = &w.areaSettings[areaNum];
  // An area already in this cluster ends the branch quietly, while one in another cluster is an
  // error: two clusters may meet only through a portal. A portal area's negative number falls
  // through to the portal case below.
  if (s->cluster > 0) {
    if (s->cluster == clusterNum) return 1;
    AAS_ErrorPrint("cluster %d touched cluster %d at area %d\n", clusterNum, s->cluster, areaNum);
    return 0;
  }
  if (s->contents & AREACONT_CLUSTERPORTAL) {
    // The portal is noted but push stays false, so the flood stops here and doesn't leak to the
    // far side.
    return AAS_JoinPortalToCluster(areaNum, clusterNum);
  }
  s->cluster = clusterNum;
  // This number is provisional: AAS_OrderClusterAreas renumbers the whole cluster once the flood
  // is complete.
  s->clusterAreaNum = w.clusters[clusterNum].numAreas++;
  *push = true;
  return 1;
}

// Grows the cluster along reachabilities only, depth first in reachability order.
int AAS_FloodClusterAreas_r(int areaNum, int clusterNum) {
  aasWorld_t &w = aasworld;
  bool push;
  if (!AAS_FloodEnter(areaNum, clusterNum, &push)) return 0;
  if (!push) return 1;
  int depth = 0;
  // An area is pushed only just after it got its cluster number, and never again in the same
  // attempt, so the stack's numAreas + 1 frames are enough.
  floodStack[depth++] = {areaNum, 0};
  while (depth > 0) {
    aasFloodFrame_t *f = &floodStack[depth - 1];
    const aasAreaSettings_t &s = w.areaSettings[f->area];
    if (f->next >= s.numReachableAreas) {
      depth--;
      continue;
    }
    // The position is advanced before the destination is pushed, so the area resumes at its next
    // reachability when the flood returns to it. With firstReachableArea 40 and next 2, entry 42
    // is followed and next becomes 3.
    const int dest = w.reachability[s.firstReachableArea + f->next++].areaNum;
    // A reachability that leads to area 0 leads nowhere and is passed over.
    if (!dest) continue;
    if (dest < 1 || dest >= w.numAreas) {
      AAS_ErrorPrint("AAS_FloodClusterAreas_r: areanum out of range\n");
      return 0;
    }
    if (!AAS_FloodEnter(dest, clusterNum, &push)) return 0;
    if (push) floodStack[depth++] = {dest, 0};
  }
  return 1;
}

// Adds the areas that reach the cluster but that no area of the cluster reaches.
int AAS_FloodClusterByReachability(int clusterNum) {
  aasWorld_t &w = aasworld;
  for (int i = 1; i < w.numAreas; i++) {
    const aasAreaSettings_t &s = w.areaSettings[i];
    if (s.cluster || (s.contents & AREACONT_CLUSTERPORTAL)) continue;
    for (int j = 0; j < s.numReachableAreas; j++) {
      const int dest = w.reachability[s.firstReachableArea + j].areaNum;
      if (dest < 1 || dest >= w.numAreas) continue;
      // Portal destinations don't count: an area that merely leads into a portal may belong to a
      // cluster on either side. Any other numbered destination pulls the area in.
      if (AAS_IsPortal(dest) || !w.areaSettings[dest].cluster) continue;
      if (!AAS_FloodClusterAreas_r(i, clusterNum)) return 0;
      // An area skipped earlier may lead to one just added. The loop's increment makes the next
      // area 1, and each restart follows at least one newly numbered area, so the scan ends.
      i = 0;  // scan again from the first area
      break;
    }
  }
  return 1;
}

// Numbers the cluster's areas so that those with reachabilities come first: the
// routing caches hold an entry for each of those only.
void AAS_OrderClusterAreas(int clusterNum) {
  aasWorld_t &w = aasworld;
  aasCluster_t *c = &w.clusters[clusterNum];
  c->numAreas = 0;
  c->numReachabilityAreas = 0;
  // The first pass takes what has reachabilities, the second the rest, and within a pass ordinary
  // areas come before portals. If areas 3 and 7 and one portal have reachabilities and area 5 has
  // none, they get 0, 1, 2 and 3 in that order, and numReachabilityAreas is 3.
  for (int pass = 0; pass < 2; pass++) {
    const bool withReach = pass == 0;
    for (int i = 1; i < w.numAreas; i++) {
      aasAreaSettings_t *s = &w.areaSettings[i];
      if (s->cluster != clusterNum || (s->numReachableAreas > 0) != withReach) continue;
      s->clusterAreaNum = c->numAreas++;
      if (withReach) c->numReachabilityAreas++;
    }
    for (int k = 0; k < c->numPortals; k++) {
      aasPortal_t *p = &w.portals[w.portalIndex[c->firstPortal + k]];
      if ((w.areaSettings[p->areaNum].numReachableAreas > 0) != withReach) continue;
      // A portal lies in two clusters and so has a number in each: slot 0 for its front cluster,
      // slot 1 for its back cluster.
      p->clusterAreaNum[p->frontCluster == clusterNum ? 0 : 1] = c->numAreas++;
      if (withReach) c->numReachabilityAreas++;
    }
  }
}

// Expects a fresh portal list and numClusters at 1. Returns 0 as soon as a flood fails, leaving
// half-formed clusters for the next attempt to overwrite.
int AAS_FormClusters(void) {
  aasWorld_t &w = aasworld;
  if (w.numAreas < 2) return 1;
  // Also wipes the negated portal numbers of the previous attempt, whose portal list no longer
  // holds.
  for (int i = 1; i < w.numAreas; i++) w.areaSettings[i].cluster = 0;
  for (int i = 1; i < w.numAreas; i++) {
    const aasAreaSettings_t &s = w.areaSettings[i];
    // An area without reachabilities doesn't start a cluster, though a flood may still take it in.
    // One that is never reached stays at 0.
    if (s.cluster || !s.numReachableAreas || (s.contents & AREACONT_CLUSTERPORTAL)) continue;
    if (w.numClusters >= AAS_MAX_CLUSTERS) {
      AAS_ErrorPrint("AAS_MAX_CLUSTERS\n");
      return 0;
    }
    aasCluster_t *c = &w.clusters[w.numClusters];
    c->numAreas = 0;
    c->numReachabilityAreas = 0;
    c->numPortals = 0;
    // The cluster's portals begin where the previous cluster's end, and the flood appends to them.
    c->firstPortal = w.portalIndexSize;
    if (!AAS_FloodClusterAreas_r(i, w.numClusters)) return 0;
    if (!AAS_FloodClusterByReachability(w.numClusters)) return 0;
    AAS_OrderClusterAreas(w.numClusters);
    w.numClusters++;
  }
  return 1;
}

// Lists the flagged areas as portals in area order, both sides cleared to 0. It must run before
// AAS_FormClusters, which looks them up by area.
void AAS_MakePortals(void) {
  aasWorld_t &w = aasworld;
  for (int i = 1; i < w.numAreas; i++) {
    if (!AAS_IsPortal(i)) continue;
    if (w.numPortals >= AAS_MAX_PORTALS) {
      AAS_ErrorPrint("AAS_MAX_PORTALS\n");
      return;
    }
    aasPortal_t *p = &w.portals[w.numPortals++];
    memset(p, 0, sizeof(*p));
    p->areaNum = i;
  }
}

// A portal with a cluster on just one side separates nothing. The first such portal loses its flag
// and the attempt fails, so the next one floods straight through that area.
int AAS_CheckPortalSides(void) {
  aasWorld_t &w = aasworld;
  for (int i = 1; i < w.numPortals; i++) {
    const aasPortal_t &p = w.portals[i];
    const char *missing = !p.frontCluster ? "front" : !p.backCluster ? "back" : nullptr;
    if (missing) {
      w.areaSettings[p.areaNum].contents &= ~AREACONT_CLUSTERPORTAL;
      Log_Write("portal area %d has no %s cluster\r\n", p.areaNum, missing);
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- possible portals

static int AAS_FaceOtherArea(const aasFace_t &f, int area) {
  // For a face on the outside of the map this can be 0, which callers have to allow for.
  return f.frontArea == area ? f.backArea : f.frontArea;
}

static bool AAS_InList(const int *list, int n, int area) {
  for (int i = 0; i < n; i++) {
    if (list[i] == area) return true;
  }
  return false;
}

// Adds the neighbours across open faces whose presence types are a proper subset of
// this area's: a crouch passage beside a standing room belongs to the room's side.
void AAS_CollectLesserPresenceAreas(int areaNum, int *areas, int *numAreas, bool *full) {
  aasWorld_t &w = aasworld;
  // Once the group is full, this lets the recursion unwind without repeating the error.
  if (*full) return;
  if (*numAreas >= MAX_PORTALAREAS) {
    AAS_ErrorPrint("MAX_PORTALAREAS\n");
    *full = true;
    return;
  }
  areas[(*numAreas)++] = areaNum;
  const int pres = w.areaSettings[areaNum].presenceType;
  const aasArea_t &a = w.areas[areaNum];
  for (int i = 0; i < a.numFaces; i++) {
    const aasFace_t &f = w.faces[std::abs(w.faceIndex[a.firstFace + i])];
    if (f.faceFlags & FACEFL_SOLID) continue;
    const int other = AAS_FaceOtherArea(f, areaNum);
    if (other <= 0 || AAS_InList(areas, *numAreas, other)) continue;
    const int op = w.areaSettings[other].presenceType;
    // With presence bits 6 here and 4 next door, the neighbour is taken: it lacks a bit and adds
    // none. Equal sets, or 4 beside 6, are left out. Each step loses at least one bit, which also
    // limits the depth of the recursion.
    if ((pres & ~op) && !(op & ~pres)) {
      AAS_CollectLesserPresenceAreas(other, areas, numAreas, full);
    }
  }
}

// Tells whether the listed areas hang together through open faces without passing through an area
// outside the list. An empty list counts as unconnected, a single area as connected.
int AAS_AreasConnected(const int *areas, int numAreas) {
  aasWorld_t &w = aasworld;
  if (numAreas < 1) return 0;
  if (numAreas == 1) return 1;
  int reached[MAX_PORTALAREAS];
  int numReached = 0;
  reached[numReached++] = areas[0];
  // The reached list doubles as the queue: areas appended inside the loop extend it until no new
  // neighbour turns up.
  for (int k = 0; k < numReached; k++) {
    const aasArea_t &a = w.areas[reached[k]];
    for (int i = 0; i < a.numFaces; i++) {
      const aasFace_t &f = w.faces[std::abs(w.faceIndex[a.firstFace + i])];
      if (f.faceFlags & FACEFL_SOLID) continue;
      const int other = AAS_FaceOtherArea(f, reached[k]);
      if (AAS_InList(areas, numAreas, other) && !AAS_InList(reached, numReached, other) &&
          numReached < MAX_PORTALAREAS) {
        reached[numReached++] = other;
      }
    }
  }
  return numReached >= numAreas;
}

static bool AAS_FacesShareEdge(const aasFace_t &a, const aasFace_t &b) {
  const aasWorld_t &w = aasworld;
  for (int i = 0; i < a.numEdges; i++) {
    // The sign of an edge index is dropped, so an edge matches whichever way round the two faces
    // use it.
    const int ea = std::abs(w.edgeIndex[a.firstEdge + i]);
    for (int j = 0; j < b.numEdges; j++) {
      if (ea == std::abs(w.edgeIndex[b.firstEdge + j])) return true;
    }
  }
  return false;
}

// A group of areas between two plane pairs, with one connected set of areas on each
// side and no edge common to both sides, can separate two clusters.
int AAS_TestPossiblePortal(int areaNum) {
  aasWorld_t &w = aasworld;
  int group[MAX_PORTALAREAS], numGroup = 0;
  bool full = false;
  AAS_CollectLesserPresenceAreas(areaNum, group, &numGroup, &full);
  int frontAreas[MAX_PORTALAREAS], backAreas[MAX_PORTALAREAS];
  int numFrontAreas = 0, numBackAreas = 0;
  int frontPlane = -1, backPlane = -1;
  // the faces of each side, kept to compare their edges
  int faceCount = 0;
  for (int g = 0; g < numGroup; g++) faceCount += w.areas[group[g]].numFaces;
  // One block serves both lists. Each half has room for every face of the group, and the extra
  // entry keeps the size above zero for a group without faces. Freeing frontFaces therefore
  // releases backFaces too.
  int *frontFaces = (int *)BotMemoryAlloc((uint32_t)(2 * faceCount + 2) * sizeof(int));
  int *backFaces = frontFaces + faceCount + 1;
  int numFrontFaces = 0, numBackFaces = 0;
  int ok = 1;
  for (int g = 0; g < numGroup && ok; g++) {
    const aasArea_t &a = w.areas[group[g]];
    int front = 0, back = 0;
    for (int i = 0; i < a.numFaces && ok; i++) {
      const int faceNum = std::abs(w.faceIndex[a.firstFace + i]);
      const aasFace_t &f = w.faces[faceNum];
      if (f.faceFlags & FACEFL_SOLID) continue;
      const int other = AAS_FaceOtherArea(f, group[g]);
      // Faces onto nothing or between areas of the group are inside the portal and say nothing
      // about its sides.
      if (other <= 0 || AAS_InList(group, numGroup, other)) continue;
      if (AAS_IsPortal(other)) {
        // A portal may not border another portal, so candidates next to one already marked are
        // refused. The order in which areas are tried thus affects which become portals.
        ok = 0;
        break;
      }
      // The two planes of a pair differ in the lowest bit, so 6 and 7 both become 6 and faces
      // looking either way fall on the same side. The first pair met becomes the front, the second
      // the back, and a third rules the group out.
      const int pair = f.planeNum & ~1;
      if (frontPlane < 0) frontPlane = pair;
      if (pair != frontPlane && backPlane < 0) backPlane = pair;
      if (pair == frontPlane) {
        frontFaces[numFrontFaces++] = faceNum;
        if (!AAS_InList(frontAreas, numFrontAreas, other) && numFrontAreas < MAX_PORTALAREAS) {
          frontAreas[numFrontAreas++] = other;
        }
        front++;
      } else if (pair == backPlane) {
        backFaces[numBackFaces++] = faceNum;
        if (!AAS_InList(backAreas, numBackAreas, other) && numBackAreas < MAX_PORTALAREAS) {
          backAreas[numBackAreas++] = other;
        }
        back++;
      } else {
        ok = 0;
      }
    }
    // Every area of the group has to touch both sides by itself; an area open to one side only
    // fails the whole group.
    if (ok && (!front || !back)) ok = 0;
  }
  if (ok && (!AAS_AreasConnected(frontAreas, numFrontAreas) ||
             !AAS_AreasConnected(backAreas, numBackAreas))) {
    ok = 0;
  }
  for (int i = 0; i < numFrontFaces && ok; i++) {
    for (int j = 0; j < numBackFaces && ok; j++) {
      // Opposite sides that meet at an edge would let the two neighbouring regions touch around
      // the portal.
      if (AAS_FacesShareEdge(w.faces[frontFaces[i]], w.faces[backFaces[j]])) ok = 0;
    }
  }
  BotMemoryFree(frontFaces);
  if (!ok) return 0;
  for (int g = 0; g < numGroup; g++) {
    // The whole group is marked at once, and nothing is marked when any test failed.
    w.areaSettings[group[g]].contents |= AREACONT_CLUSTERPORTAL | AREACONT_ROUTEPORTAL;
    Log_Write("possible portal: %d\r\n", group[g]);
  }
  return numGroup;
}

// Areas marked as part of an earlier group are skipped. Others qualify only when grounded.
void AAS_MarkPossiblePortals(void) {
  aasWorld_t &w = aasworld;
  int num = 0;
  for (int i = 1; i < w.numAreas; i++) {
    if (AAS_IsPortal(i) || !(w.areaSettings[i].areaFlags & AREAFL_GROUNDED)) continue;
    num += AAS_TestPossiblePortal(i);
  }
  botimport.Print(PRT_MESSAGE, "\r%6d possible portal areas\n", num);
}

void AAS_CountForcedPortals(void) {
  aasWorld_t &w = aasworld;
  int num = 0;
  for (int i = 1; i < w.numAreas; i++) {
    if (AAS_IsPortal(i)) {
      Log_Write("area %d is a forced portal area\r\n", i);
      num++;
    }
  }
  botimport.Print(PRT_MESSAGE, "%6d forced portal areas\n", num);
}

static int AAS_CountPortalAreas(void) {
  int num = 0;
  for (int i = 1; i < aasworld.numAreas; i++) num += AAS_IsPortal(i) ? 1 : 0;
  return num;
}

// Replaces a lump array by a zone block of its own (the old one, perhaps on the hunk,
// is released).
static void *AAS_ReplaceArray(void *old, uint32_t bytes) {
  if (old) BotMemoryFree(old);
  return BotMemoryAllocCleared(bytes);
}

// The division is done in arrays of the largest sizes; what is kept is cut to size.
static void *AAS_ShrinkArray(void *big, int count, uint32_t elementSize) {
  // A count of 0 still keeps one element, so the array pointer stays usable.
  const uint32_t bytes = (uint32_t)(count > 0 ? count : 1) * elementSize;
  void *kept = BotMemoryAlloc(bytes);
  memcpy(kept, big, bytes);
  BotMemoryFree(big);
  return kept;
}

// Runs once the areas and reachabilities are in place. A map that already has clusters is left
// alone unless one of the two force variables is set.
void AAS_BuildClusters(void) {
  aasWorld_t &w = aasworld;
  if (!w.loaded) return;
  if (w.numClusters > 1 && !LibVarGetValue("forceclustering") && !LibVarGetValue("forcereachability")) {
    return;
  }
  for (int i = 1; i < w.numAreas; i++) {
    if (w.areaSettings[i].contents & AREACONT_VIEWPORTAL) {
      // View portals given with the map are forced portals. They are promoted first, so that the
      // search for possible portals sees them as taken.
      w.areaSettings[i].contents |= AREACONT_CLUSTERPORTAL;
    }
  }
  AAS_CountForcedPortals();
  for (int i = 1; i < w.numAreas; i++) w.areaSettings[i].cluster = 0;
  AAS_MarkPossiblePortals();
  for (int i = 1; i < w.numAreas; i++) {
    if (w.areaSettings[i].contents & AREACONT_CLUSTERPORTAL) {
      // Copied back before the attempts begin, which clear only the cluster portal flag: a portal
      // dropped there still counts as a view portal.
      w.areaSettings[i].contents |= AREACONT_VIEWPORTAL;
    }
  }
  w.portals = (aasPortal_t *)AAS_ReplaceArray(w.portals, AAS_MAX_PORTALS * sizeof(aasPortal_t));
  w.portalIndex =
      (aasPortalIndex_t *)AAS_ReplaceArray(w.portalIndex, AAS_MAX_PORTALINDEXSIZE * sizeof(aasPortalIndex_t));
  w.clusters = (aasCluster_t *)AAS_ReplaceArray(w.clusters, AAS_MAX_CLUSTERS * sizeof(aasCluster_t));
  floodStack = (aasFloodFrame_t *)BotMemoryAlloc((uint32_t)(w.numAreas + 1) * sizeof(aasFloodFrame_t));

  botimport.Print(PRT_MESSAGE, "\r%6d removed portal areas", 0);
  bool formed = false;
  for (int attempt = 0;; attempt++) {
    botimport.Print(PRT_MESSAGE, "\r%6d", attempt);
    // Entry 0 of the portals and clusters stays unused, so both counts start at 1; the index list
    // really starts empty.
    w.numPortals = 1;
    w.portalIndexSize = 0;
    w.numClusters = 1;
    // Counted before the attempt to show afterwards whether it removed a portal. As every retry
    // has fewer portals than the one before, the loop must end.
    const int portalsBefore = AAS_CountPortalAreas();
    AAS_MakePortals();
    if (AAS_FormClusters() && AAS_CheckPortalSides()) {
      formed = true;
      break;
    }
    // Only an attempt that took a portal away can end differently the next time.
    if (AAS_CountPortalAreas() >= portalsBefore) {
      botimport.Print(PRT_MESSAGE, "\n");
      botimport.Print(PRT_ERROR, "clustering failed after %d attempts: the level has no clusters and bots find no routes on it\n",
                      attempt + 1);
      break;
    }
  }
  BotMemoryFree(floodStack);
  floodStack = nullptr;
  // Nothing of the last failed attempt may remain, so areas and counts go back to the empty state.
  // The zeroed entry 0 is all that is kept of the portals and clusters below.
  if (!formed) {
    for (int i = 1; i < w.numAreas; i++) {
      w.areaSettings[i].cluster = 0;
      w.areaSettings[i].clusterAreaNum = 0;
    }
    w.numPortals = 1;
    w.portalIndexSize = 0;
    w.numClusters = 1;
    memset(&w.portals[0], 0, sizeof(w.portals[0]));
    memset(&w.clusters[0], 0, sizeof(w.clusters[0]));
  }
  w.portals = (aasPortal_t *)AAS_ShrinkArray(w.portals, w.numPortals, sizeof(aasPortal_t));
  w.portalIndex = (aasPortalIndex_t *)AAS_ShrinkArray(w.portalIndex, w.portalIndexSize, sizeof(aasPortalIndex_t));
  w.clusters = (aasCluster_t *)AAS_ShrinkArray(w.clusters, w.numClusters, sizeof(aasCluster_t));
  if (!formed) return;

  botimport.Print(PRT_MESSAGE, "\n");
  // Requests saving only after a successful division; the failure path has returned above.
  w.saveFile = 1;
  for (int i = 1; i < w.numPortals; i++) {
    Log_Write("portal %d: area %d\r\n", i, w.portals[i].areaNum);
  }
  botimport.Print(PRT_MESSAGE, "%6d portals created\n", w.numPortals);
  botimport.Print(PRT_MESSAGE, "%6d clusters created\n", w.numClusters);
  for (int i = 1; i < w.numClusters; i++) {
    botimport.Print(PRT_MESSAGE, "cluster %d has %d reachability areas\n", i, w.clusters[i].numReachabilityAreas);
  }
  // Sums in 64 bits, since squared area counts quickly outgrow an int. For clusters of 10 and 20
  // reachability areas and numPortals 3, the usage figure is 3 * 500 + 3 * 30 * 3 = 1770, so a few
  // large clusters cost more than many small ones.
  long long total = 0, squares = 0;
  for (int i = 1; i < w.numClusters; i++) {
    const long long n = w.clusters[i].numReachabilityAreas;
    total += n;
    squares += n * n;
  }
  botimport.Print(PRT_MESSAGE, "%6i total reachability areas\n", (int)total);
  botimport.Print(PRT_MESSAGE, "%6i AAS memory/CPU usage (the lower the better)\n",
                  (int)(3 * squares + 3 * total * w.numPortals));
}
