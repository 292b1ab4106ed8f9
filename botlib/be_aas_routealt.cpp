/*
 * Finds places a bot could travel through to reach a goal by a different way than the direct
 * route. Areas whose travel times from the start and to the goal are short enough against the
 * direct time are marked, then joined into groups across shared faces, and each group gives one
 * goal at its most central area. The two tables are shared by these steps, so AAS_InitAltRouting
 * must run after the world's area count is set; until then the search returns 0.
 */
#include "botlib/be_aas_routealt.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "common/core/shared.h"

typedef struct {
  int32_t marked;
  uint16_t startTime;
  uint16_t goalTime;
} midRangeArea_t;
static_assert(sizeof(midRangeArea_t) == 8, "mid-range entry");

static midRangeArea_t *midRangeAreas;
// Holds one group at a time. An area is unmarked as it joins, so none enters twice and one slot
// per area is enough.
static int *clusterAreas;
static int numClusterAreas;
static int altAreas;  // the area count the tables were made for

void AAS_InitAltRouting(void) {
  // Frees the tables of an earlier call first, so repeated initialisation does not leak them.
  AAS_ShutdownAltRouting();
  altAreas = aasworld.numAreas;
  midRangeAreas = (midRangeArea_t *)BotMemoryAllocCleared((uint32_t)(altAreas + 1) * sizeof(midRangeArea_t));
  clusterAreas = (int *)BotMemoryAllocCleared((uint32_t)(altAreas + 1) * sizeof(int));
}

void AAS_ShutdownAltRouting(void) {
  if (midRangeAreas) BotMemoryFree(midRangeAreas);
  if (clusterAreas) BotMemoryFree(clusterAreas);
  midRangeAreas = nullptr;
  clusterAreas = nullptr;
  numClusterAreas = 0;
  altAreas = 0;
}

// Collects the marked areas face-connected to this one, unmarking each as it joins.
static void AAS_FloodMidRangeGroup(int first) {
  const aasWorld_t &w = aasworld;
  midRangeAreas[first].marked = 0;
  clusterAreas[numClusterAreas++] = first;
  // The list doubles as the work queue: areas appended below extend the loop until no marked
  // neighbour is left.
  for (int k = numClusterAreas - 1; k < numClusterAreas; k++) {
    const aasArea_t &a = w.areas[clusterAreas[k]];
    for (int i = 0; i < a.numFaces; i++) {
      // Face indices can be negative, so the sign is dropped before the lookup.
      const aasFace_t &f = w.faces[std::abs(w.faceIndex[a.firstFace + i])];
      const int other = f.frontArea == clusterAreas[k] ? f.backArea : f.frontArea;
      if (other <= 0 || other >= altAreas || !midRangeAreas[other].marked) continue;
      midRangeAreas[other].marked = 0;
      clusterAreas[numClusterAreas++] = other;
    }
  }
}

int AAS_AlternativeRouteGoals(const vec3_t start, int startAreaNum, const vec3_t goal, int goalAreaNum,
                              int travelFlags, aasAltRouteGoal_t *altRouteGoals, int maxAltRouteGoals,
                              int type) {
  (void)goal;
  const aasWorld_t &w = aasworld;
  // Tables sized for another area count are refused, since the loops below index them by area
  // number.
  if (!startAreaNum || !goalAreaNum || !midRangeAreas || altAreas != w.numAreas) return 0;
  const int direct = AAS_AreaTravelTime(startAreaNum, start, goalAreaNum, travelFlags);
  memset(midRangeAreas, 0, (size_t)altAreas * sizeof(midRangeArea_t));
  int numMarked = 0;
  for (int x = 1; x < w.numAreas; x++) {
    const aasAreaSettings_t &s = w.areaSettings[x];
    if (!(type & ALTROUTE_ALL) && !((type & ALTROUTE_CLUSTERPORTALS) && (s.contents & AREACONT_CLUSTERPORTAL)) &&
        !((type & ALTROUTE_VIEWPORTALS) && (s.contents & AREACONT_VIEWPORTAL))) {
      continue;
    }
    if (!s.numReachableAreas) continue;
    const int st = AAS_AreaTravelTime(startAreaNum, start, x, travelFlags);
    // With a direct time of 1000, an area passes at up to about 1100 from the start and 800 to the
    // goal. A direct time of 0 rejects every area.
    if (!st || (float)st > 1.1f * (float)direct) continue;
    const int gt = AAS_AreaTravelTime(x, nullptr, goalAreaNum, travelFlags);
    if (!gt || (float)gt > 0.8f * (float)direct) continue;
    midRangeAreas[x].marked = 1;
    midRangeAreas[x].startTime = (uint16_t)st;
    midRangeAreas[x].goalTime = (uint16_t)gt;
    Log_Write("%d midrange area %d", numMarked, x);
    numMarked++;
  }
  int numGoals = 0;
  // Groups are found in order of their lowest area number, so a small maxAltRouteGoals drops the
  // later ones.
  for (int k = 1; k < w.numAreas && numGoals < maxAltRouteGoals; k++) {
    if (!midRangeAreas[k].marked) continue;
    numClusterAreas = 0;
    AAS_FloodMidRangeGroup(k);
    // The mean of the centers may lie outside the group, so the member nearest to it stands for
    // the group.
    vec3_t mid = {0, 0, 0};
    for (int i = 0; i < numClusterAreas; i++) VectorAdd(mid, w.areas[clusterAreas[i]].center, mid);
    VectorScale(mid, 1.0f / (float)numClusterAreas, mid);
    float best = 999999;
    int bestArea = clusterAreas[0];
    for (int i = 0; i < numClusterAreas; i++) {
      vec3_t d;
      VectorSubtract(w.areas[clusterAreas[i]].center, mid, d);
      const float dist = VectorLength(d);
      if (dist < best) {
        best = dist;
        bestArea = clusterAreas[i];
      }
    }
    aasAltRouteGoal_t &g = altRouteGoals[numGoals++];
    VectorCopy(w.areas[bestArea].center, g.origin);
    g.areaNum = bestArea;
    // Flooding cleared only the mark, so the stored times are still valid here.
    g.startTravelTime = midRangeAreas[bestArea].startTime;
    g.goalTravelTime = midRangeAreas[bestArea].goalTime;
    // the two halves are measured from different points and can come out shorter than
    // the direct route: that adds no time, rather than wrapping to a huge one
    const int extra = g.startTravelTime + g.goalTravelTime - direct;
    g.extraTravelTime = (uint16_t)(extra < 0 ? 0 : extra > 0xFFFF ? 0xFFFF : extra);
  }
  return numGoals;
}
