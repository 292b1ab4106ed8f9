/*
 * Finds how long a bot needs from one area to another and which reachability it takes first.
 * Searches run backwards from the goal, and their results are kept as caches. An area cache holds
 * the times to a goal inside one cluster; a portal cache joins area caches into times from the
 * portals to a goal in any cluster. Initialization builds the lookup tables, then loads saved
 * caches; queries make the missing ones and evict old ones. A time of 0 means no route, so goals
 * start at 1. A cache sits in two lists, one for its goal and one in order of use.
 */
#include "botlib/be_aas_route.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_crc.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "common/core/shared.h"

// One entry of the breadth-first work queues.
typedef struct aasRoutingUpdate_s {
  // Used by the portal search; the area search stays within one cluster and leaves it alone.
  int32_t cluster;
  int32_t areaNum;
  uint16_t time;
  const uint16_t *row;  // the within-area times to use when leaving this area
  // Set while the entry waits in a queue. A better time found meanwhile is written into the
  // waiting entry.
  int32_t inList;
  struct aasRoutingUpdate_s *next;
} aasRoutingUpdate_t;

// A reachability seen from its destination: its number and the area it leaves from.
typedef struct {
  int32_t reachNum;
  int32_t sourceArea;
} aasReversedLink_t;

// The links leading into one area. A link's position here is also its column in the travel time
// rows, so the order must stay fixed once the rows are built.
typedef struct {
  int32_t numLinks;
  aasReversedLink_t *links;
} aasReversedReachability_t;

// The whole routing state of the loaded level. Freeing sets it to zero, so null tables and
// initialized 0 mean that nothing is built.
static struct {
  int32_t initialized;
  int32_t numClusters;  // the tables below have one entry for each
  int32_t *areaContentsTravelFlags;
  aasRoutingUpdate_t *areaUpdate;  // one per number inside the largest cluster
  aasRoutingUpdate_t *portalUpdate;  // numPortals + 1
  aasReversedReachability_t *reversed;
  aasReversedLink_t *linkPool;
  const uint16_t **rowOfReach;  // by reachability number: times from each entering link
  uint16_t *rowPool;
  // Zeros for the goal area, where the route ends at arrival and no walk inside the area is added.
  uint16_t *zeroRow;
  // By portal number: the longest walk through the portal's area.
  int32_t *portalMaxTravelTimes;
  int32_t *passFirst, *passCount;  // by reachability number
  int32_t *passPool;
  aasRoutingCache_t ***clusterAreaCache;  // by cluster, then number inside it
  aasRoutingCache_t **portalCache;        // by goal area
  // The ends of the use order; a cache moves to the newest end at each use.
  aasRoutingCache_t *oldest, *newest;
  int32_t totalCacheBytes;
  int32_t areaCacheUpdates, portalCacheUpdates;
  int32_t maxRoutingCacheSize;
} route;

// Far beyond any real level (a few entries for each reachability): more means a damaged
// file whose rows would take gigabytes.
#define AAS_MAX_TRAVELTIME_ENTRIES (16u * 1024 * 1024)

// ---------------------------------------------------------------- small helpers

static inline uint16_t *CacheTimes(aasRoutingCache_t *c) { return (uint16_t *)((uint8_t *)c + 80); }

// Times are 16-bit: a long route stays at the largest time instead of wrapping round
// to a short one or to 0 ("no route").
static inline uint16_t AddTimes(int a, int b) {
  // 65000 + 1000 stays at 65535, where a bare cast would give 464.
  const int t = a + b;
  return (uint16_t)(t > 0xFFFF ? 0xFFFF : t);
}

static inline bool ValidArea(int a) { return a > 0 && a < aasworld.numAreas; }

// The area's number inside the cluster (by the side for a portal area); -1 when the
// area is not in it.
static int AAS_ClusterAreaNum(int cluster, int areaNum) {
  // A positive cluster in the settings is the one the area lies in. A negative one is a portal
  // number, and the portal's area then has a separate number in each of its two clusters: with -3,
  // front cluster 5 and back cluster 7, asking for 7 gives clusterAreaNum[1] of portal 3.
  const aasWorld_t &w = aasworld;
  if (cluster <= 0 || cluster >= w.numClusters) return -1;
  const aasAreaSettings_t &s = w.areaSettings[areaNum];
  int num;
  if (s.cluster > 0) {
    if (s.cluster != cluster) return -1;
    num = s.clusterAreaNum;
  } else if (s.cluster < 0 && -s.cluster < w.numPortals) {
    const aasPortal_t &p = w.portals[-s.cluster];
    if (p.frontCluster == cluster) {
      num = p.clusterAreaNum[0];
    } else if (p.backCluster == cluster) {
      num = p.clusterAreaNum[1];
    } else {
      return -1;
    }
  } else {
    return -1;
  }
  // Callers index the cluster's cache table with this number, so one outside the table counts as
  // not in the cluster.
  return num >= 0 && num < w.clusters[cluster].numAreas ? num : -1;
}

int AAS_RoutingInitialized(void) { return route.initialized; }
int AAS_AreaCacheUpdates(void) { return route.areaCacheUpdates; }
int AAS_PortalCacheUpdates(void) { return route.portalCacheUpdates; }
int AAS_RoutingCacheBytes(void) { return route.totalCacheBytes; }

// ---------------------------------------------------------------- flags and times

// Travel flag by travel type; the types without a flag of their own count as invalid.
static constexpr struct TravelFlagTable {
  int32_t flag[32];
  constexpr TravelFlagTable() : flag() {
    const int32_t byType[] = {TFLAG_INVALID,      TFLAG_INVALID,    TFLAG_WALK,       TFLAG_CROUCH,
                              TFLAG_BARRIERJUMP,  TFLAG_JUMP,       TFLAG_LADDER,     TFLAG_WALKOFFLEDGE,
                              TFLAG_SWIM,         TFLAG_WATERJUMP,  TFLAG_TELEPORT,   TFLAG_ELEVATOR,
                              TFLAG_ROCKETJUMP,   TFLAG_HVXJUMP,    TFLAG_GRAPPLEHOOK, TFLAG_TYPE15,
                              TFLAG_TYPE16,       TFLAG_TYPE17,     TFLAG_JUMPPAD,    TFLAG_FUNCBOB};
    // The list has 20 entries, so types 20 to 31 must not read from it.
    for (int i = 0; i < 32; i++) flag[i] = i < 20 ? byType[i] : TFLAG_INVALID;
  }
} travelFlagTable;
// Stops the build when an entry added or left out has shifted the list.
static_assert(travelFlagTable.flag[TRAV_WALK] == TFLAG_WALK && travelFlagTable.flag[TRAV_FUNCBOB] == TFLAG_FUNCBOB &&
                  travelFlagTable.flag[20] == TFLAG_INVALID,
              "travel flag table");

// The team bits come on top of the type's own flag. A walk with TRAV_NOTTEAM1 gives TFLAG_WALK and
// TFLAG_NOTTEAM1, and the searches take a link when the traveller's flags include all of its bits.
int AAS_TravelFlagForType(int travelType) {
  const int type = travelType & TRAVELTYPE_MASK;
  if (type >= 32) return TFLAG_INVALID;
  int flags = travelFlagTable.flag[type];
  if (travelType & TRAV_NOTTEAM1) flags |= TFLAG_NOTTEAM1;
  if (travelType & TRAV_NOTTEAM2) flags |= TFLAG_NOTTEAM2;
  return flags;
}

// One medium is chosen, in the order water, slime, lava, air, so water with lava in it counts as
// water. The remaining flags are added to it.
static int AAS_ComputeContentsTravelFlags(int areaNum) {
  const aasAreaSettings_t &s = aasworld.areaSettings[areaNum];
  int flags;
  if (s.contents & AREACONT_WATER) {
    flags = TFLAG_WATER;
  } else if (s.contents & AREACONT_SLIME) {
    flags = TFLAG_SLIME;
  } else if (s.contents & AREACONT_LAVA) {
    flags = TFLAG_LAVA;
  } else {
    flags = TFLAG_AIR;
  }
  if (s.contents & AREACONT_DONOTENTER) flags |= TFLAG_DONOTENTER;
  if (s.contents & AREACONT_NOTTEAM1) flags |= TFLAG_NOTTEAM1;
  if (s.contents & AREACONT_NOTTEAM2) flags |= TFLAG_NOTTEAM2;
  if (s.areaFlags & AREAFL_BRIDGE) flags |= TFLAG_BRIDGE;
  return flags;
}

// Reads the table when there is one and works the flags out otherwise, so it also answers before
// routing is set up. A number out of range has no flags.
int AAS_AreaContentsTravelFlags(int areaNum) {
  if (!ValidArea(areaNum)) return 0;
  if (route.areaContentsTravelFlags) return route.areaContentsTravelFlags[areaNum];
  return AAS_ComputeContentsTravelFlags(areaNum);
}

// The time is the distance scaled by how the area is crossed: 100 units take 33 on foot, 100 in
// liquid, and 130 where the player cannot stand upright.
uint16_t AAS_TravelTimeInArea(int areaNum, const vec3_t from, const vec3_t to) {
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (ValidArea(areaNum)) {
    const aasAreaSettings_t &s = aasworld.areaSettings[areaNum];
    if (!(s.presenceType & PRES_NORMAL)) {
      dist *= 1.3f;
    } else if (!(s.areaFlags & AREAFL_LIQUID)) {
      dist *= 0.33f;
    }
  }
  // Written as a negation so that a distance that is not a number also ends here and not in the
  // cast.
  if (!(dist < 65535.0f)) return 0xFFFF;
  const int t = (int)dist;
  // At least 1, because 0 would read as no route.
  return (uint16_t)(t <= 0 ? 1 : t);
}

// ---------------------------------------------------------------- the tables

static void AAS_InitReversedReachability(void) {
  // Counts the links into each area in the first pass, then gives each area a slice of one pool
  // and fills it in the second. Both passes must skip the same links, or the slices would not fit.
  const aasWorld_t &w = aasworld;
  route.reversed = (aasReversedReachability_t *)BotMemoryAllocCleared((uint32_t)w.numAreas * sizeof(aasReversedReachability_t));
  int total = 0;
  for (int pass = 0; pass < 2; pass++) {
    int *filled = nullptr;
    if (pass == 1) {
      route.linkPool = (aasReversedLink_t *)BotMemoryAlloc((uint32_t)(total + 1) * sizeof(aasReversedLink_t));
      int at = 0;
      for (int a = 0; a < w.numAreas; a++) {
        // Counts of 2, 0 and 3 start their slices at 0, 2 and 2.
        route.reversed[a].links = route.linkPool + at;
        at += route.reversed[a].numLinks;
      }
      filled = (int *)BotMemoryAllocCleared((uint32_t)w.numAreas * sizeof(int));
    }
    for (int a = 1; a < w.numAreas; a++) {
      const aasAreaSettings_t &s = w.areaSettings[a];
      if (pass == 0 && s.numReachableAreas > AAS_MAX_REVERSED_REACH) {
        botimport.Print(PRT_WARNING, "area %d has more than %d reachabilities\n", a, AAS_MAX_REVERSED_REACH);
      }
      // Links past the limit are left out of the reversed lists, so the searches do not use them.
      const int n = s.numReachableAreas < AAS_MAX_REVERSED_REACH ? s.numReachableAreas : AAS_MAX_REVERSED_REACH;
      for (int i = 0; i < n; i++) {
        const int r = s.firstReachableArea + i;
        const int dest = w.reachability[r].areaNum;
        if (!ValidArea(dest)) continue;
        if (pass == 0) {
          route.reversed[dest].numLinks++;
          total++;
        } else {
          // newest first
          aasReversedReachability_t &rev = route.reversed[dest];
          // Slots fill from the back: of three links, the first found goes to slot 2 and the last
          // to slot 0.
          rev.links[rev.numLinks - 1 - filled[dest]++] = {r, a};
        }
      }
    }
    if (filled) BotMemoryFree(filled);
  }
}

// Builds, for each reachability that leaves an area, a row of walking times from the arrival point
// of each entering link to its start. It needs the reversed links. With 5 links in and 3 out, an
// area takes three rows of 8 entries.
static bool AAS_InitAreaTravelTimes(void) {
  const aasWorld_t &w = aasworld;
  size_t total = 0;
  int maxLinks = 0;
  for (int a = 1; a < w.numAreas; a++) {
    const int links = route.reversed[a].numLinks;
    if (links > maxLinks) maxLinks = links;
    total += (size_t)w.areaSettings[a].numReachableAreas * (size_t)((links + 3) & ~3);
  }
  // Tested before the big blocks are allocated; the caller frees what was built up to here.
  if (total > AAS_MAX_TRAVELTIME_ENTRIES) {
    AAS_ErrorPrint("the areas' travel times would need %zu entries: no routing\n", total);
    return false;
  }
  route.rowOfReach = (const uint16_t **)BotMemoryAllocCleared((uint32_t)(w.reachabilitySize + 1) * sizeof(uint16_t *));
  route.rowPool = (uint16_t *)BotMemoryAllocCleared((uint32_t)(total + 4) * sizeof(uint16_t));
  route.zeroRow = (uint16_t *)BotMemoryAllocCleared((uint32_t)(maxLinks + 4) * sizeof(uint16_t));
  size_t at = 0;
  for (int a = 1; a < w.numAreas; a++) {
    const aasAreaSettings_t &s = w.areaSettings[a];
    const aasReversedReachability_t &rev = route.reversed[a];
    for (int i = 0; i < s.numReachableAreas; i++) {
      const aasReachability_t &leave = w.reachability[s.firstReachableArea + i];
      uint16_t *row = route.rowPool + at;
      route.rowOfReach[s.firstReachableArea + i] = row;
      for (int k = 0; k < rev.numLinks; k++) {
        // Column k belongs to rev.links[k], and the area search reads the row by that same
        // position.
        row[k] = AAS_TravelTimeInArea(a, w.reachability[rev.links[k].reachNum].end, leave.start);
      }
      at += (size_t)((rev.numLinks + 3) & ~3);  // rows padded to 8 bytes
    }
  }
  return true;
}

// Takes the longest time in the rows of each portal's area. A portal cache does not record by
// which link a route enters the portal area, so the worst crossing stands in for the real one. The
// rows must be filled before this runs.
static void AAS_InitPortalMaxTravelTimes(void) {
  const aasWorld_t &w = aasworld;
  route.portalMaxTravelTimes = (int32_t *)BotMemoryAllocCleared((uint32_t)(w.numPortals + 1) * sizeof(int32_t));
  for (int p = 1; p < w.numPortals; p++) {
    const int a = w.portals[p].areaNum;
    if (!ValidArea(a)) continue;
    const aasAreaSettings_t &s = w.areaSettings[a];
    int best = 0;
    for (int i = 0; i < s.numReachableAreas; i++) {
      const uint16_t *row = route.rowOfReach[s.firstReachableArea + i];
      for (int k = 0; k < route.reversed[a].numLinks; k++) {
        if (row[k] > best) best = row[k];
      }
    }
    route.portalMaxTravelTimes[p] = best;
  }
}

// Lists the areas that jumps, drops and grapples pass over, so that route prediction can stop in
// them. Types without such a path keep the count 0 from the cleared table.
static void AAS_InitReachabilityAreas(void) {
  const aasWorld_t &w = aasworld;
  route.passFirst = (int32_t *)BotMemoryAllocCleared((uint32_t)(w.reachabilitySize + 1) * sizeof(int32_t));
  route.passCount = (int32_t *)BotMemoryAllocCleared((uint32_t)(w.reachabilitySize + 1) * sizeof(int32_t));
  int withAreas = 0;
  for (int r = 0; r < w.reachabilitySize; r++) {
    const int type = w.reachability[r].travelType & TRAVELTYPE_MASK;
    if (type == TRAV_BARRIERJUMP || type == TRAV_WATERJUMP || type == TRAV_WALKOFFLEDGE ||
        type == TRAV_GRAPPLEHOOK) {
      // Counted first so that the pool has room for a full list for each of these links.
      withAreas++;
    }
  }
  route.passPool = (int32_t *)BotMemoryAllocCleared((uint32_t)(withAreas * AAS_MAX_REACHABILITYPASSAREAS + 1) * sizeof(int32_t));
  int at = 0;
  vec3_t points[AAS_MAX_REACHABILITYPASSAREAS];
  for (int r = 0; r < w.reachabilitySize; r++) {
    const aasReachability_t &reach = w.reachability[r];
    vec3_t start, end;
    switch (reach.travelType & TRAVELTYPE_MASK) {
      case TRAV_BARRIERJUMP:
      case TRAV_WATERJUMP:
        // A jump up is traced straight up over its start: from (0, 0, 0) to (40, 0, 32) the line
        // goes from (0, 0, 0) to (0, 0, 32).
        VectorCopy(reach.start, start);
        VectorCopy(reach.start, end);
        end[2] = reach.end[2];
        break;
      case TRAV_WALKOFFLEDGE:
        // A drop is traced straight down over its landing point: from height 100 to (60, 0, 0) the
        // line goes from (60, 0, 100) to (60, 0, 0).
        VectorCopy(reach.end, start);
        start[2] = reach.start[2];
        VectorCopy(reach.end, end);
        break;
      case TRAV_GRAPPLEHOOK:
        VectorCopy(reach.start, start);
        VectorCopy(reach.end, end);
        break;
      default:
        continue;
    }
    route.passFirst[r] = at;
    route.passCount[r] = AAS_TraceAreas(start, end, route.passPool + at, points, AAS_MAX_REACHABILITYPASSAREAS);
    at += route.passCount[r];
  }
}

// The list points into the shared pool and lasts until the routing data is freed. A bad number
// gives a null list and 0.
int AAS_ReachabilityPassAreas(int reachNum, const int **areas) {
  if (!route.initialized || reachNum < 0 || reachNum >= aasworld.reachabilitySize) {
    *areas = nullptr;
    return 0;
  }
  *areas = route.passPool + route.passFirst[reachNum];
  return route.passCount[reachNum];
}

// The sizes routing allocates by come from the file: a cluster larger than the level,
// or in-area time rows beyond any real level's, mean a damaged file.
static bool AAS_RoutingSizesHold(void) {
  const aasWorld_t &w = aasworld;
  for (int c = 1; c < w.numClusters; c++) {
    if (w.clusters[c].numAreas > w.numAreas) {
      AAS_ErrorPrint("cluster %d has more areas than the level: no routing\n", c);
      return false;
    }
  }
  return true;
}

// Frees the old data, then builds in order of need: reversed links, time rows, portal times, and
// the cache tables before the load that fills them. The result is that of loading the cache file,
// so 0 can also mean that routing works but no saved caches were taken; AAS_RoutingInitialized
// tells the two apart.
int AAS_InitRoutingData(void) {
  const aasWorld_t &w = aasworld;
  AAS_FreeRoutingData();
  if (!AAS_RoutingSizesHold()) return 0;
  route.numClusters = w.numClusters;
  route.areaContentsTravelFlags = (int32_t *)BotMemoryAllocCleared((uint32_t)(w.numAreas + 1) * sizeof(int32_t));
  for (int a = 1; a < w.numAreas; a++) route.areaContentsTravelFlags[a] = AAS_ComputeContentsTravelFlags(a);
  // The area search handles the numbers below a cluster's numReachabilityAreas, so one array of
  // the largest such count serves all clusters in turn.
  int maxReach = 0;
  for (int c = 1; c < w.numClusters; c++) {
    if (w.clusters[c].numReachabilityAreas > maxReach) maxReach = w.clusters[c].numReachabilityAreas;
  }
  route.areaUpdate = (aasRoutingUpdate_t *)BotMemoryAllocCleared((uint32_t)(maxReach + 1) * sizeof(aasRoutingUpdate_t));
  route.portalUpdate = (aasRoutingUpdate_t *)BotMemoryAllocCleared((uint32_t)(w.numPortals + 1) * sizeof(aasRoutingUpdate_t));
  AAS_InitReversedReachability();
  route.clusterAreaCache = (aasRoutingCache_t ***)BotMemoryAllocCleared((uint32_t)(w.numClusters + 1) * sizeof(void *));
  for (int c = 1; c < w.numClusters; c++) {
    route.clusterAreaCache[c] = (aasRoutingCache_t **)BotMemoryAllocCleared((uint32_t)(w.clusters[c].numAreas + 1) * sizeof(void *));
  }
  route.portalCache = (aasRoutingCache_t **)BotMemoryAllocCleared((uint32_t)(w.numAreas + 1) * sizeof(void *));
  if (!AAS_InitAreaTravelTimes()) {
    AAS_FreeRoutingData();
    return 0;
  }
  AAS_InitPortalMaxTravelTimes();
  route.initialized = 1;  // the pass areas are traced with the tables above in place
  AAS_InitReachabilityAreas();
  route.areaCacheUpdates = 0;
  route.portalCacheUpdates = 0;
  // Has to be reset before the load at the end, which adds the sizes of the caches it takes.
  route.totalCacheBytes = 0;
  route.maxRoutingCacheSize = (int32_t)LibVarGetOrCreateValue("max_routingcache", "4096") * 1024;
  if (w.numClusters <= 1 && w.reachabilitySize > 1) {
    botimport.Print(PRT_WARNING, "the level has no clusters: bots find no routes on it\n");
  }
  return AAS_LoadRouteCache();
}

// ---------------------------------------------------------------- cache lists

static void AAS_LinkCache(aasRoutingCache_t *c) {
  // Appends at the newest end. The cache must not be in the list already.
  c->timeNext = nullptr;
  c->timePrev = route.newest;
  if (route.newest) {
    route.newest->timeNext = c;
  } else {
    route.oldest = c;
  }
  route.newest = c;
}

// A missing neighbour means that the cache is at an end, so that end moves. Calling this for a
// cache outside the list would empty the list, since both its links are null.
static void AAS_UnlinkCache(aasRoutingCache_t *c) {
  if (c->timeNext) {
    c->timeNext->timePrev = c->timePrev;
  } else {
    route.newest = c->timePrev;
  }
  if (c->timePrev) {
    c->timePrev->timeNext = c->timeNext;
  } else {
    route.oldest = c->timeNext;
  }
  c->timeNext = c->timePrev = nullptr;
}

// The head of the list the cache belongs to.
static aasRoutingCache_t **AAS_CacheListHead(const aasRoutingCache_t *c) {
  if (c->type == CACHE_AREA) {
    // An area cache is filed under its goal's number in the cluster, a portal cache under the goal
    // area itself. A goal outside the cluster has no list.
    const int num = AAS_ClusterAreaNum(c->cluster, c->areaNum);
    return num < 0 ? nullptr : &route.clusterAreaCache[c->cluster][num];
  }
  return &route.portalCache[c->areaNum];
}

static void AAS_PushCache(aasRoutingCache_t **head, aasRoutingCache_t *c) {
  c->prev = nullptr;
  c->next = *head;
  if (*head) (*head)->prev = c;
  *head = c;
}

// Takes the cache out of both its lists and out of the byte total before the memory goes. The head
// is moved when the cache is the first of its goal's list.
static void AAS_FreeCache(aasRoutingCache_t *c) {
  aasRoutingCache_t **head = AAS_CacheListHead(c);
  if (c->next) c->next->prev = c->prev;
  if (c->prev) {
    c->prev->next = c->next;
  } else if (head && *head == c) {
    *head = c->next;
  }
  AAS_UnlinkCache(c);
  route.totalCacheBytes -= c->size;
  BotMemoryFree(c);
}

// One block holds the head, the times from offset 80, and after them one reachability byte for
// each time. For 10 times the size is 118 and the bytes fill offsets 108 to 117.
static aasRoutingCache_t *AAS_AllocRoutingCache(int numTimes) {
  const int size = 88 + 3 * numTimes;
  aasRoutingCache_t *c = (aasRoutingCache_t *)BotMemoryAllocCleared((uint32_t)size);
  c->size = size;
  c->reachabilities = (uint8_t *)c + 88 + 2 * numTimes;
  route.totalCacheBytes += size;
  return c;
}

// AAS_FreeCache moves the head on to the next cache, which is what ends the loop.
static void AAS_FreeCacheList(aasRoutingCache_t **head) {
  while (*head) AAS_FreeCache(*head);
}

static void AAS_RemoveRoutingCacheInCluster(int cluster) {
  if (cluster <= 0 || cluster >= aasworld.numClusters || !route.clusterAreaCache) return;
  for (int i = 0; i < aasworld.clusters[cluster].numAreas; i++) {
    AAS_FreeCacheList(&route.clusterAreaCache[cluster][i]);
  }
}

// A portal cache can depend on times in any cluster, so a change in one area drops them all.
static void AAS_RemoveAllPortalCache(void) {
  for (int a = 0; a < aasworld.numAreas; a++) AAS_FreeCacheList(&route.portalCache[a]);
}

// Frees the least recently used cache that may go and returns 1. The 0 when none is left lets a
// caller's loop end even if the total is still too high.
int AAS_EvictOldestCache(void) {
  for (aasRoutingCache_t *c = route.oldest; c; c = c->timeNext) {
    // an area cache towards a portal is what every portal cache is made of
    if (c->type == CACHE_AREA && aasworld.areaSettings[c->areaNum].cluster < 0) continue;
    AAS_FreeCache(c);
    return 1;
  }
  return 0;
}

void AAS_FreeRoutingData(void) {
  // every cache is in the use-ordered list, the loaded ones too
  while (route.oldest) {
    aasRoutingCache_t *c = route.oldest;
    // Unlinking moves route.oldest on. The lists by goal are not kept up here, since their heads
    // are freed further down.
    AAS_UnlinkCache(c);
    BotMemoryFree(c);
  }
  if (route.clusterAreaCache) {
    for (int c = 1; c < route.numClusters; c++) {
      if (route.clusterAreaCache[c]) BotMemoryFree(route.clusterAreaCache[c]);
    }
  }
  void *blocks[] = {route.areaContentsTravelFlags, route.areaUpdate, route.portalUpdate, route.reversed,
                    route.linkPool, route.rowOfReach, route.rowPool, route.zeroRow,
                    route.portalMaxTravelTimes, route.passFirst, route.passCount, route.passPool,
                    route.clusterAreaCache, route.portalCache};
  for (void *b : blocks) {
    if (b) BotMemoryFree(b);
  }
  // Leaves null pointers and counts of 0, so a second call finds nothing to free and queries see
  // routing as not initialized.
  memset(&route, 0, sizeof(route));
}

// ---------------------------------------------------------------- computing caches

// The first-in first-out work queue of a cache computation; an entry is in it once.
typedef struct {
  aasRoutingUpdate_t *first, *last;
} aasUpdateQueue_t;

static void AAS_QueuePush(aasUpdateQueue_t *q, aasRoutingUpdate_t *u) {
  // A waiting entry keeps its place; the caller has already put the better time into it, and the
  // pop will see that one.
  if (u->inList) return;
  u->inList = 1;
  u->next = nullptr;
  if (q->last) {
    q->last->next = u;
  } else {
    q->first = u;
  }
  q->last = u;
}

static aasRoutingUpdate_t *AAS_QueuePop(aasUpdateQueue_t *q) {
  aasRoutingUpdate_t *u = q->first;
  if (!u) return nullptr;
  q->first = u->next;
  // Without this, the next push would hang its entry behind one that has left the queue.
  if (!q->first) q->last = nullptr;
  // From here on the entry can be queued again when a shorter time turns up.
  u->inList = 0;
  return u;
}

// Starts at the goal and goes backwards: for each area taken from the queue, the links into it
// offer their source areas a time. An area is queued again whenever its time drops, so the search
// ends when nothing improves.
static void AAS_UpdateAreaRoutingCache(aasRoutingCache_t *cache) {
  const aasWorld_t &w = aasworld;
  route.areaCacheUpdates++;
  const int k = cache->cluster;
  const aasCluster_t &cluster = w.clusters[k];
  const int g = AAS_ClusterAreaNum(k, cache->areaNum);
  // A goal not among the cluster's reachability areas leaves the cache at zero, which reads as no
  // route from anywhere.
  if (g < 0 || g >= cluster.numReachabilityAreas) return;
  uint16_t *times = CacheTimes(cache);
  times[g] = (uint16_t)cache->startTravelTime;
  aasUpdateQueue_t queue = {nullptr, nullptr};
  aasRoutingUpdate_t *start = &route.areaUpdate[g];
  start->areaNum = cache->areaNum;
  start->time = (uint16_t)cache->startTravelTime;
  start->row = route.zeroRow;
  start->inList = 0;
  AAS_QueuePush(&queue, start);
  while (aasRoutingUpdate_t *cur = AAS_QueuePop(&queue)) {
    const int c = cur->areaNum;
    // Such an area keeps the time it was given but passes none on, so no route leads through it.
    // If it is the goal, the other areas get no time.
    if ((w.areaSettings[c].areaFlags & AREAFL_DISABLED) ||
        (route.areaContentsTravelFlags[c] & ~cache->travelFlags)) {
      continue;
    }
    const aasReversedReachability_t &rev = route.reversed[c];
    for (int i = 0; i < rev.numLinks; i++) {
      const aasReversedLink_t &link = rev.links[i];
      const aasReachability_t &r = w.reachability[link.reachNum];
      if (AAS_TravelFlagForType(r.travelType) & ~cache->travelFlags) continue;
      const int s = AAS_ClusterAreaNum(k, link.sourceArea);
      // Links from other clusters are left to the portal search.
      if (s < 0 || s >= cluster.numReachabilityAreas) continue;
      // The time so far, the walk inside the area and the link itself add up. A link of 50 into
      // the goal gives 1 + 0 + 50 = 51; a link of 10 into that area with a walk of 30 gives 91.
      const uint16_t t = AddTimes(AddTimes(cur->time, cur->row[i]), r.travelTime);
      if (!times[s] || times[s] > t) {
        times[s] = t;
        // Kept as an offset from the source area's first reachability so that it fits a byte: link
        // 123 of an area whose first is 120 becomes 3, and readers add the 120 again.
        cache->reachabilities[s] =
            (uint8_t)(link.reachNum - w.areaSettings[link.sourceArea].firstReachableArea);
        aasRoutingUpdate_t *next = &route.areaUpdate[s];
        next->areaNum = link.sourceArea;
        next->time = t;
        // The route leaves the source area by this link, so its row gives the walks from the links
        // that enter there.
        next->row = route.rowOfReach[link.reachNum];
        AAS_QueuePush(&queue, next);
      }
    }
  }
}

static void AAS_FillCache(aasRoutingCache_t *c, int type, int cluster, int areaNum, int travelFlags) {
  c->type = (uint8_t)type;
  c->cluster = cluster;
  c->areaNum = areaNum;
  VectorCopy(aasworld.areas[areaNum].center, c->origin);
  // The goal's own time; 0 would mark it as not reached.
  c->startTravelTime = 1;
  c->travelFlags = travelFlags;
}

// Finds or computes the cache for a goal inside one cluster; the travel flags must match exactly.
// A goal that is not in the cluster gives null.
static aasRoutingCache_t *AAS_GetAreaRoutingCache(int cluster, int areaNum, int travelFlags) {
  const int num = AAS_ClusterAreaNum(cluster, areaNum);
  if (num < 0) return nullptr;
  aasRoutingCache_t **head = &route.clusterAreaCache[cluster][num];
  aasRoutingCache_t *c;
  for (c = *head; c; c = c->next) {
    if (c->travelFlags == travelFlags) break;
  }
  if (c) {
    // Taken out here so that the link step below can put it at the newest end; a new cache is not
    // in that list yet.
    AAS_UnlinkCache(c);
  } else {
    c = AAS_AllocRoutingCache(aasworld.clusters[cluster].numReachabilityAreas);
    AAS_FillCache(c, CACHE_AREA, cluster, areaNum, travelFlags);
    AAS_PushCache(head, c);
    AAS_UpdateAreaRoutingCache(c);
  }
  c->type = CACHE_AREA;
  c->lastUse = AAS_Time();
  AAS_LinkCache(c);
  return c;
}

// Steps from portal to portal, away from the goal. For each queued area it fetches the area cache
// in one cluster, offers the cluster's other portals a time through it, and queues an improved
// portal for the cluster on its far side.
static void AAS_UpdatePortalRoutingCache(aasRoutingCache_t *cache) {
  const aasWorld_t &w = aasworld;
  route.portalCacheUpdates++;
  uint16_t *times = CacheTimes(cache);
  const int goalCluster = w.areaSettings[cache->areaNum].cluster;
  // A goal that is a portal itself has its time from the start and no reachability to take.
  if (goalCluster < 0 && -goalCluster < w.numPortals) times[-goalCluster] = (uint16_t)cache->startTravelTime;
  aasUpdateQueue_t queue = {nullptr, nullptr};
  // The goal need not be a portal, so it uses the entry after the last portal's.
  aasRoutingUpdate_t *start = &route.portalUpdate[w.numPortals];
  start->cluster = cache->cluster;
  start->areaNum = cache->areaNum;
  start->time = (uint16_t)cache->startTravelTime;
  start->inList = 0;
  AAS_QueuePush(&queue, start);
  while (aasRoutingUpdate_t *cur = AAS_QueuePop(&queue)) {
    const int q = cur->cluster;
    // This may run a whole area search in the middle of the portal search, so the two need
    // separate arrays of entries.
    aasRoutingCache_t *areaCache = AAS_GetAreaRoutingCache(q, cur->areaNum, cache->travelFlags);
    if (!areaCache) continue;
    const aasCluster_t &cluster = w.clusters[q];
    const uint16_t *areaTimes = CacheTimes(areaCache);
    for (int k = 0; k < cluster.numPortals; k++) {
      const int p = w.portalIndex[cluster.firstPortal + k];
      const aasPortal_t &portal = w.portals[p];
      if (portal.areaNum == cur->areaNum) continue;
      const int c = AAS_ClusterAreaNum(q, portal.areaNum);
      if (c < 0 || c >= cluster.numReachabilityAreas || !areaTimes[c]) continue;
      const uint16_t t = AddTimes(areaTimes[c], cur->time);
      if (!times[p] || times[p] > t) {
        times[p] = t;
        // Both bytes count from the first reachability of the same portal area, so the value can
        // be copied as it is.
        cache->reachabilities[p] = areaCache->reachabilities[c];
        aasRoutingUpdate_t *next = &route.portalUpdate[p];
        next->cluster = portal.frontCluster == q ? portal.backCluster : portal.frontCluster;
        next->areaNum = portal.areaNum;
        // The queued time includes the worst crossing of the portal area, the stored one does not.
        // With t 52 and a crossing of 40, times[p] is 52 and the search goes on with 92; a query
        // adds the crossing itself.
        next->time = AddTimes(t, route.portalMaxTravelTimes[p]);
        AAS_QueuePush(&queue, next);
      }
    }
  }
}

// The goal area and the flags identify the cache; the cluster is merely recorded in a new one and
// is where its search starts.
static aasRoutingCache_t *AAS_GetPortalRoutingCache(int cluster, int areaNum, int travelFlags) {
  aasRoutingCache_t *c;
  for (c = route.portalCache[areaNum]; c; c = c->next) {
    if (c->travelFlags == travelFlags) break;
  }
  if (c) {
    AAS_UnlinkCache(c);
  } else {
    c = AAS_AllocRoutingCache(aasworld.numPortals);
    AAS_FillCache(c, CACHE_PORTAL, cluster, areaNum, travelFlags);
    AAS_PushCache(&route.portalCache[areaNum], c);
    AAS_UpdatePortalRoutingCache(c);
  }
  c->type = CACHE_PORTAL;
  c->lastUse = AAS_Time();
  // Linked after the update, so a new portal cache counts as newer than the area caches it was
  // made from.
  AAS_LinkCache(c);
  return c;
}

// ---------------------------------------------------------------- route queries

int AAS_AreaTravelTimeToGoalArea(int areaNum, const vec3_t origin, int goalAreaNum, int travelFlags,
                                 int *travelTime, int *reachNum) {
  // Gives the time and the first reachability towards the goal and returns 1, or 0 without a
  // route. When both areas lie in one cluster, an area cache answers; otherwise, or when that
  // fails, the way goes over portals.
  const aasWorld_t &w = aasworld;
  if (!route.initialized) return 0;
  if (!ValidArea(areaNum)) {
    if (botDeveloper) botimport.Print(PRT_ERROR, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n", areaNum);
    return 0;
  }
  if (!ValidArea(goalAreaNum)) {
    if (botDeveloper) {
      botimport.Print(PRT_ERROR, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n", goalAreaNum);
    }
    return 0;
  }
  const aasAreaSettings_t &as = w.areaSettings[areaNum], &gs = w.areaSettings[goalAreaNum];
  if (!as.numReachableAreas || !gs.numReachableAreas) return 0;
  // Room is made before any cache is fetched. Evicting later could free a cache that this query
  // still points to.
  while (route.totalCacheBytes > AAS_CACHE_SIZE_BOUND) {
    if (!AAS_EvictOldestCache()) break;
  }
  // An end in a do-not-enter area would rule itself out, so the whole query is allowed to enter
  // such areas.
  if ((as.contents | gs.contents) & AREACONT_DONOTENTER) travelFlags |= TFLAG_DONOTENTER;
  const int ca = as.cluster, cg = gs.cluster;
  // a portal number stored in an area is checked once here
  if ((ca < 0 && -ca >= w.numPortals) || (cg < 0 && -cg >= w.numPortals)) return 0;
  int sameCluster = 0;  // the cluster of the one-level path, or 0 for the portal path
  // A goal that is a portal is searched from its front cluster; the check on loaded records
  // expects the same choice.
  int goalCluster = cg > 0 ? cg : (cg < 0 ? w.portals[-cg].frontCluster : 0);
  // A portal counts as part of both its clusters. When both ends are portals, no shared cluster is
  // looked for and the portal cache answers.
  if (ca < 0 && cg > 0) {
    const aasPortal_t &p = w.portals[-ca];
    if (p.frontCluster == cg || p.backCluster == cg) sameCluster = cg;
  } else if (cg < 0 && ca > 0) {
    const aasPortal_t &p = w.portals[-cg];
    if (p.frontCluster == ca || p.backCluster == ca) sameCluster = ca;
  } else if (ca > 0 && ca == cg) {
    sameCluster = ca;
  }
  if (sameCluster) {
    aasRoutingCache_t *cache = AAS_GetAreaRoutingCache(sameCluster, goalAreaNum, travelFlags);
    const int a = AAS_ClusterAreaNum(sameCluster, areaNum);
    // No time here is not the end: a route may leave the cluster and come back, so the portal path
    // is tried next.
    if (cache && a >= 0 && a < w.clusters[sameCluster].numReachabilityAreas && CacheTimes(cache)[a] &&
        cache->reachabilities[a] < as.numReachableAreas) {
      const int r = as.firstReachableArea + cache->reachabilities[a];
      int t = CacheTimes(cache)[a];
      // The cached time begins at the reachability's start, so the walk from the origin to it is
      // added.
      if (origin) t = AddTimes(t, AAS_TravelTimeInArea(areaNum, origin, w.reachability[r].start));
      *reachNum = r;
      *travelTime = t;
      return 1;
    }
  }
  if (goalCluster <= 0 || goalCluster >= w.numClusters) return 0;
  aasRoutingCache_t *portalCache = AAS_GetPortalRoutingCache(goalCluster, goalAreaNum, travelFlags);
  const uint16_t *portalTimes = CacheTimes(portalCache);
  if (ca < 0) {
    // a portal with no time has no route: its reachability byte means nothing
    if (!portalTimes[-ca] || portalCache->reachabilities[-ca] >= as.numReachableAreas) return 0;
    *travelTime = portalTimes[-ca];
    *reachNum = as.firstReachableArea + portalCache->reachabilities[-ca];
    return 1;
  }
  if (ca == 0 || ca >= w.numClusters) return 0;
  const aasCluster_t &cluster = w.clusters[ca];
  int bestTime = 0, bestReach = 0;
  // Tries each portal of the start's cluster that has a route to the goal and keeps the fastest.
  for (int k = 0; k < cluster.numPortals; k++) {
    const int p = w.portalIndex[cluster.firstPortal + k];
    if (!portalTimes[p]) continue;
    aasRoutingCache_t *cache = AAS_GetAreaRoutingCache(ca, w.portals[p].areaNum, travelFlags);
    if (!cache) continue;
    const int a = AAS_ClusterAreaNum(ca, areaNum);
    if (a < 0 || a >= cluster.numReachabilityAreas || !CacheTimes(cache)[a]) continue;
    if (cache->reachabilities[a] >= as.numReachableAreas) continue;
    // The time to the portal, its worst crossing and the time from there to the goal: 30, 40 and
    // 52 make 122.
    int t = AddTimes(AddTimes(CacheTimes(cache)[a], route.portalMaxTravelTimes[p]), portalTimes[p]);
    int r = 0;
    if (origin) {
      r = as.firstReachableArea + cache->reachabilities[a];
      t = AddTimes(t, AAS_TravelTimeInArea(areaNum, origin, w.reachability[r].start));
    }
    if (!bestTime || t < bestTime) {
      bestTime = t;
      bestReach = r;
    }
  }
  if (!bestTime) return 0;
  // Without an origin no reachability is worked out on this path, and the caller's variable stays
  // as it was.
  if (origin) *reachNum = bestReach;
  *travelTime = bestTime;
  return 1;
}

// The time alone, 0 for no route. Being in the goal area already counts as 1 to stay apart from
// that.
int AAS_AreaTravelTime(int areaNum, const vec3_t origin, int goalAreaNum, int travelFlags) {
  if (!aasworld.initialized) return 0;
  if (areaNum == goalAreaNum) return 1;
  int time = 0, reach = 0;
  if (AAS_AreaTravelTimeToGoalArea(areaNum, origin, goalAreaNum, travelFlags, &time, &reach)) return time;
  return 0;
}

// Returns whether the area was enabled before the call. A negative value asks without changing
// anything.
int AAS_EnableRoutingArea(int areaNum, int enable) {
  aasWorld_t &w = aasworld;
  if (!ValidArea(areaNum)) {
    if (botDeveloper) botimport.Print(PRT_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areaNum);
    return 0;
  }
  int &flags = w.areaSettings[areaNum].areaFlags;
  const int before = flags & AREAFL_DISABLED;
  if (enable < 0) return !before;
  if (enable) {
    flags &= ~AREAFL_DISABLED;
  } else {
    flags |= AREAFL_DISABLED;
  }
  // The disabled flag is read while a cache is computed, so finished caches would go on using the
  // old state. Setting the state it already has drops nothing.
  if ((flags & AREAFL_DISABLED) != before && route.initialized) {
    // the times through this area may no longer hold
    const int cluster = w.areaSettings[areaNum].cluster;
    if (cluster > 0) {
      AAS_RemoveRoutingCacheInCluster(cluster);
    } else if (cluster < 0 && -cluster < w.numPortals) {
      AAS_RemoveRoutingCacheInCluster(w.portals[-cluster].frontCluster);
      AAS_RemoveRoutingCacheInCluster(w.portals[-cluster].backCluster);
    }
    AAS_RemoveAllPortalCache();
  }
  return !before;
}

// ---------------------------------------------------------------- reachabilities

void AAS_ReachabilityFromNum(int num, aasReachability_t *reach) {
  // A bad number gives a cleared reachability, so the caller does not read what was in the struct
  // before.
  if (!aasworld.initialized || num < 0 || num >= aasworld.reachabilitySize) {
    memset(reach, 0, sizeof(*reach));
    return;
  }
  memcpy(reach, &aasworld.reachability[num], sizeof(*reach));
}

// Steps through an area's reachabilities: start with 0 and pass each result back in. With the
// first at 10 and three in the area, the results are 10, 11, 12 and then 0.
int AAS_NextAreaReachability(int areaNum, int reachNum) {
  if (!aasworld.initialized) return 0;
  if (!ValidArea(areaNum)) {
    botimport.Print(PRT_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areaNum);
    return 0;
  }
  const aasAreaSettings_t &s = aasworld.areaSettings[areaNum];
  if (!reachNum) return s.firstReachableArea;
  if (reachNum < s.firstReachableArea) {
    botimport.Print(PRT_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
    return 0;
  }
  reachNum++;
  return reachNum < s.firstReachableArea + s.numReachableAreas ? reachNum : 0;
}

// Finds the next elevator or bobbing reachability of a model after num, or 0 at the end. A start
// of 0 begins at entry 1.
int AAS_NextModelReachability(int num, int modelNum) {
  const aasWorld_t &w = aasworld;
  if (num <= 0) {
    num = 1;
  } else if (num >= w.reachabilitySize) {
    return 0;
  } else {
    num++;
  }
  for (int i = num; i < w.reachabilitySize; i++) {
    const aasReachability_t &r = w.reachability[i];
    const int type = r.travelType & TRAVELTYPE_MASK;
    // An elevator has the model number as its whole faceNum, a bobbing platform in the low 16
    // bits, so the upper bits are masked off for the latter.
    if ((type == TRAV_ELEVATOR && r.faceNum == modelNum) ||
        (type == TRAV_FUNCBOB && (r.faceNum & 0x0000FFFF) == modelNum)) {
      return i;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- the route cache file

// The area check covers the settings and the reachabilities too: a file made before
// the reachabilities or the area flags changed must not pass.
static uint16_t AAS_AreasCrc(void) {
  const aasWorld_t &w = aasworld;
  // Each sum continues from the one before, so the order is part of the result; saving and loading
  // both go through here.
  uint16_t crc = CRC_ProcessString((const unsigned char *)w.areas, w.numAreas * (int)sizeof(aasArea_t));
  crc = CRC_ContinueProcessString(crc, (const unsigned char *)w.areaSettings,
                                  w.numAreaSettings * (int)sizeof(aasAreaSettings_t));
  return CRC_ContinueProcessString(crc, (const unsigned char *)w.reachability,
                                   w.reachabilitySize * (int)sizeof(aasReachability_t));
}

static uint16_t AAS_ClustersCrc(void) {
  return CRC_ProcessString((const unsigned char *)aasworld.clusters, aasworld.numClusters * (int)sizeof(aasCluster_t));
}

static void AAS_RouteCacheName(char *name, int size) {
  snprintf(name, (size_t)size, "maps/%s.rcd", aasworld.mapName);
}

static void AAS_WriteCache(const aasRoutingCache_t *c, fileHandle_t fp) {
  // the link fields are addresses in this process: they go out as zeros
  aasRoutingCache_t head;
  memcpy(&head, c, sizeof(head));
  head.prev = head.next = head.timePrev = head.timeNext = nullptr;
  head.reachabilities = nullptr;
  botimport.FS_Write(&head, (int)sizeof(head), fp);
  // The cleared head and this remainder together make up the size bytes that the record states.
  botimport.FS_Write((const uint8_t *)c + sizeof(head), c->size - (int)sizeof(head), fp);
}

// Writes a 32-byte header, the portal caches and then the area caches. The header carries the
// counts, so the lists are walked once to count and once to write.
int AAS_SaveRouteCache(void) {
  const aasWorld_t &w = aasworld;
  if (!route.initialized) return 0;
  int numPortalCaches = 0, numAreaCaches = 0;
  for (int a = 0; a < w.numAreas; a++) {
    for (aasRoutingCache_t *c = route.portalCache[a]; c; c = c->next) numPortalCaches++;
  }
  for (int k = 0; k < w.numClusters; k++) {
    // Cluster 0 has no cache table.
    if (!route.clusterAreaCache[k]) continue;
    for (int i = 0; i < w.clusters[k].numAreas; i++) {
      for (aasRoutingCache_t *c = route.clusterAreaCache[k][i]; c; c = c->next) numAreaCaches++;
    }
  }
  char name[64];
  AAS_RouteCacheName(name, (int)sizeof(name));
  fileHandle_t fp;
  botimport.FS_FOpenFile(name, &fp, FS_WRITE);
  if (!fp) {
    AAS_ErrorPrint("Unable to open file: %s\n", name);
    return 0;
  }
  uint8_t header[32];
  memcpy(header, AAS_ROUTECACHE_IDENT, 4);
  Com_WriteLE32(header + 4, AAS_ROUTECACHE_VERSION);
  Com_WriteLE32(header + 8, (uint32_t)w.numAreas);
  Com_WriteLE32(header + 12, (uint32_t)w.numClusters);
  Com_WriteLE32(header + 16, AAS_AreasCrc());
  Com_WriteLE32(header + 20, AAS_ClustersCrc());
  Com_WriteLE32(header + 24, (uint32_t)numPortalCaches);
  Com_WriteLE32(header + 28, (uint32_t)numAreaCaches);
  botimport.FS_Write(header, (int)sizeof(header), fp);
  int bytes = 0;
  // The portal caches must come first: the loader tells the kind of a record from its position.
  for (int a = 0; a < w.numAreas; a++) {
    for (aasRoutingCache_t *c = route.portalCache[a]; c; c = c->next) {
      AAS_WriteCache(c, fp);
      bytes += c->size;
    }
  }
  for (int k = 0; k < w.numClusters; k++) {
    if (!route.clusterAreaCache[k]) continue;
    for (int i = 0; i < w.clusters[k].numAreas; i++) {
      for (aasRoutingCache_t *c = route.clusterAreaCache[k][i]; c; c = c->next) {
        AAS_WriteCache(c, fp);
        bytes += c->size;
      }
    }
  }
  botimport.FS_FCloseFile(fp);
  botimport.Print(PRT_MESSAGE, "\nroute cache written to %s\n", name);
  botimport.Print(PRT_MESSAGE, "written %d bytes of routing cache\n", bytes);
  return 1;
}

// The area with each number of a cluster, so a record's reachability bytes can be
// checked against the area they belong to.
static int *AAS_ClusterAreaTable(int **starts) {
  // Builds one flat table with the clusters one after another, and start gives where each begins.
  // With 10 areas in cluster 1, number 3 of cluster 2 is at 13. The caller frees both arrays.
  const aasWorld_t &w = aasworld;
  int *start = (int *)BotMemoryAllocCleared((uint32_t)(w.numClusters + 1) * sizeof(int));
  int total = 0;
  for (int k = 1; k < w.numClusters; k++) {
    start[k] = total;
    total += w.clusters[k].numAreas;
  }
  int *table = (int *)BotMemoryAllocCleared((uint32_t)(total + 1) * sizeof(int));
  for (int a = 1; a < w.numAreas; a++) {
    const aasAreaSettings_t &s = w.areaSettings[a];
    if (s.cluster > 0) {
      const int n = AAS_ClusterAreaNum(s.cluster, a);
      if (n >= 0) table[start[s.cluster] + n] = a;
    } else if (s.cluster < 0 && -s.cluster < w.numPortals) {
      const aasPortal_t &p = w.portals[-s.cluster];
      const int sides[2] = {p.frontCluster, p.backCluster};
      // A portal's area is entered once for each side, under its number there.
      for (int side : sides) {
        const int n = AAS_ClusterAreaNum(side, a);
        if (n >= 0) table[start[side] + n] = a;
      }
    }
  }
  *starts = start;
  return table;
}

// What is wrong with a record, or null when it is sound.
static const char *AAS_CheckCacheRecord(const aasRoutingCache_t *c, int kind, const int *table, const int *start) {
  const aasWorld_t &w = aasworld;
  if (c->type != kind) return "wrong kind";
  if (!ValidArea(c->areaNum)) return "goal area out of range";
  if (c->cluster <= 0 || c->cluster >= w.numClusters) return "cluster out of range";
  const int n = kind == CACHE_AREA ? w.clusters[c->cluster].numReachabilityAreas : w.numPortals;
  // Settled before the loop below, which reads n times and n bytes from the block.
  if (c->size != 88 + 3 * n) return "wrong size";
  const int goalCluster = w.areaSettings[c->areaNum].cluster;
  if (kind == CACHE_AREA) {
    if (AAS_ClusterAreaNum(c->cluster, c->areaNum) < 0) return "goal area not in its cluster";
  } else {
    const int expected = goalCluster > 0 ? goalCluster : (goalCluster < 0 ? w.portals[-goalCluster].frontCluster : 0);
    if (c->cluster != expected) return "goal area not in its cluster";
  }
  const uint16_t *times = (const uint16_t *)((const uint8_t *)c + 80);
  const uint8_t *reach = (const uint8_t *)c + 88 + 2 * n;
  for (int i = 0; i < n; i++) {
    // Without a time the byte has no meaning and is not checked.
    if (!times[i]) continue;
    const int area = kind == CACHE_AREA ? table[start[c->cluster] + i] : w.portals[i].areaNum;
    if (!ValidArea(area) || reach[i] >= w.areaSettings[area].numReachableAreas) {
      // a portal that is the goal itself has a time and no reachability to take
      if (kind == CACHE_PORTAL && area == c->areaNum) continue;
      return "reachability out of range";
    }
  }
  return nullptr;
}

// Takes the whole file or nothing: records are read and checked first and join the lists when all
// are sound. The cache tables must exist by now. Returns 1 when the file was taken; a missing file
// gives 0 without a message.
int AAS_LoadRouteCache(void) {
  const aasWorld_t &w = aasworld;
  char name[64];
  AAS_RouteCacheName(name, (int)sizeof(name));
  fileHandle_t fp;
  const int length = botimport.FS_FOpenFile(name, &fp, FS_READ);
  if (!fp) return 0;
  uint8_t header[32];
  if (length < (int)sizeof(header) || botimport.FS_Read(header, (int)sizeof(header), fp) != (int)sizeof(header) ||
      memcmp(header, AAS_ROUTECACHE_IDENT, 4)) {
    AAS_ErrorPrint("%s is not a route cache dump\n", name);
    botimport.FS_FCloseFile(fp);
    return 0;
  }
  const int32_t version = (int32_t)Com_ReadLE32(header + 4);
  if (version != AAS_ROUTECACHE_VERSION) {
    AAS_ErrorPrint("route cache dump has wrong version %d, should be %d\n", version, AAS_ROUTECACHE_VERSION);
    botimport.FS_FCloseFile(fp);
    return 0;
  }
  // The file was made for another state of the level. That is no error, and the caches are
  // computed anew as queries need them.
  if ((int32_t)Com_ReadLE32(header + 8) != w.numAreas || (int32_t)Com_ReadLE32(header + 12) != w.numClusters ||
      Com_ReadLE32(header + 16) != AAS_AreasCrc() || Com_ReadLE32(header + 20) != AAS_ClustersCrc()) {
    botimport.FS_FCloseFile(fp);
    return 0;
  }
  const int32_t counts[2] = {(int32_t)Com_ReadLE32(header + 24), (int32_t)Com_ReadLE32(header + 28)};
  // A record has at least 88 bytes, so the file's length limits the counts before memory is taken
  // for them: 880 bytes of records allow 10. The second test subtracts because adding the two
  // counts could overflow.
  const int most = (length - (int)sizeof(header)) / 88;
  if (counts[0] < 0 || counts[1] < 0 || counts[0] > most || counts[1] > most - counts[0]) {
    AAS_ErrorPrint("%s: bad route cache counts\n", name);
    botimport.FS_FCloseFile(fp);
    return 0;
  }
  const int total = counts[0] + counts[1];
  aasRoutingCache_t **read = (aasRoutingCache_t **)BotMemoryAllocCleared((uint32_t)(total + 1) * sizeof(void *));
  int *start;
  int *table = AAS_ClusterAreaTable(&start);
  int numRead = 0, remaining = length - (int)sizeof(header);
  const char *bad = nullptr;
  int badRecord = 0;
  for (int i = 0; i < total && !bad; i++) {
    badRecord = i;
    const int kind = i < counts[0] ? CACHE_PORTAL : CACHE_AREA;
    aasRoutingCache_t head;
    if (remaining < (int)sizeof(head) || botimport.FS_Read(&head, (int)sizeof(head), fp) != (int)sizeof(head)) {
      bad = "cut short";
      break;
    }
    remaining -= (int)sizeof(head);
    // Also catches a negative size, before it is used for the allocation.
    if (head.size < 88) {
      bad = "wrong size";
      break;
    }
    if (head.size - (int)sizeof(head) > remaining) {
      bad = "cut short";
      break;
    }
    aasRoutingCache_t *c = (aasRoutingCache_t *)BotMemoryAllocCleared((uint32_t)head.size);
    memcpy(c, &head, sizeof(head));
    // Noted before the rest is read, so that a failure there still frees the block.
    read[numRead++] = c;
    if (botimport.FS_Read((uint8_t *)c + sizeof(head), head.size - (int)sizeof(head), fp) !=
        head.size - (int)sizeof(head)) {
      bad = "cut short";
      break;
    }
    remaining -= head.size - (int)sizeof(head);
    bad = AAS_CheckCacheRecord(c, kind, table, start);
  }
  if (bad) AAS_ErrorPrint("%s: route cache record %d: %s\n", name, badRecord, bad);
  botimport.FS_FCloseFile(fp);
  BotMemoryFree(table);
  BotMemoryFree(start);
  if (bad) {
    for (int i = 0; i < numRead; i++) BotMemoryFree(read[i]);
    BotMemoryFree(read);
    return 0;
  }
  for (int i = 0; i < numRead; i++) {
    aasRoutingCache_t *c = read[i];
    // Undoes the size formula: 118 gives 10. The pointers in the file are zeros, so they are set
    // up again from it.
    const int n = (c->size - 88) / 3;
    c->reachabilities = (uint8_t *)c + 88 + 2 * n;
    c->prev = c->next = c->timePrev = c->timeNext = nullptr;
    // The check has shown that the goal lies in its cluster, so there is a list head to push to.
    AAS_PushCache(AAS_CacheListHead(c), c);
    // loaded caches take their place in the use order, so they can be evicted and
    // taken out of that order at their first use
    AAS_LinkCache(c);
    route.totalCacheBytes += c->size;
  }
  BotMemoryFree(read);
  return 1;
}

void AAS_PrintRoutingInfo(void) {
  botimport.Print(PRT_MESSAGE, "%d area cache updates\n", route.areaCacheUpdates);
  botimport.Print(PRT_MESSAGE, "%d portal cache updates\n", route.portalCacheUpdates);
  botimport.Print(PRT_MESSAGE, "%d bytes routing cache\n", route.totalCacheBytes);
}

// ---------------------------------------------------------------- route prediction

// Ends a prediction at a stop event: where, in what, and why.
static int AAS_PredictStop(aasPredictedRoute_t *out, int event, int area, int travelFlags, const vec3_t pos) {
  // The reported contents are those of the stop area. The time is left to the caller, which adds
  // the leg or not before it gets here.
  out->stopEvent = event;
  out->endArea = area;
  out->endContents = aasworld.areaSettings[area].contents;
  out->endTravelFlags = travelFlags;
  VectorCopy(pos, out->endPos);
  return 1;
}

// Follows the route leg by leg, asking for the next reachability from each arrival point. Returns
// 1 at the goal or at a requested stop, and 0 without a route or when a limit ends it first; after
// a leg, the result describes where that leg ended.
int AAS_PredictRoute(aasPredictedRoute_t *route_, int areaNum, const vec3_t origin, int goalAreaNum,
                     int travelFlags, int maxAreas, int maxTime, int stopEvent, int stopContents,
                     int stopTflags, int stopAreaNum) {
  const aasWorld_t &w = aasworld;
  aasPredictedRoute_t &out = *route_;
  VectorCopy(origin, out.endPos);
  out.endArea = goalAreaNum;
  out.stopEvent = 0;
  out.endContents = 0;
  out.endTravelFlags = 0;
  out.time = 0;
  if (areaNum == goalAreaNum) return 1;
  // A limit of 0 areas means no limit; a negative one allows no leg.
  if (maxAreas < 0) return 0;
  int cur = areaNum;
  vec3_t point;
  VectorCopy(origin, point);
  for (int step = 0;; step++) {
    // A route with more legs than the level has areas is going in circles.
    if (step >= w.numAreas) return 0;
    int time = 0, reachNum = 0;
    if (!route.initialized ||
        !AAS_AreaTravelTimeToGoalArea(cur, point, goalAreaNum, travelFlags, &time, &reachNum) || !reachNum) {
      out.stopEvent = RSTOP_NOROUTE;
      return 0;
    }
    const aasReachability_t &r = w.reachability[reachNum];
    const int dest = r.areaNum;
    // The walk to the reachability plus its own travel time, which is this leg's share of the
    // route.
    const int legTime = AAS_TravelTimeInArea(cur, point, r.start) + r.travelTime;
    if (stopEvent & RSTOP_TRAVELTYPE) {
      const int flag = AAS_TravelFlagForType(r.travelType);
      // The way of travelling stops the route before the leg: the position is its start and its
      // time is not counted. A stop for the destination's contents, below, comes after the leg and
      // counts it.
      if (flag & stopTflags) return AAS_PredictStop(&out, RSTOP_TRAVELTYPE, cur, flag, r.start);
      const int contentsFlags = AAS_AreaContentsTravelFlags(dest);
      if (contentsFlags & stopTflags) {
        out.time += legTime;
        return AAS_PredictStop(&out, RSTOP_TRAVELTYPE, dest, contentsFlags, r.end);
      }
    }
    const int *pass;
    const int numPass = AAS_ReachabilityPassAreas(reachNum, &pass);
    // The areas passed over are looked at first, in order, and the destination last, at i equal to
    // numPass.
    for (int i = 0; i <= numPass; i++) {
      const int x = i < numPass ? pass[i] : dest;
      if (!ValidArea(x)) continue;
      // the travel flags keep what the last leg left in them
      if ((stopEvent & RSTOP_CONTENTS) && (w.areaSettings[x].contents & stopContents)) {
        out.time += legTime;
        return AAS_PredictStop(&out, RSTOP_CONTENTS, x, out.endTravelFlags, r.end);
      }
      // Unlike a contents stop, this one reports the leg's start and leaves its time out, even
      // when the area is the destination.
      if ((stopEvent & RSTOP_AREA) && x == stopAreaNum) {
        return AAS_PredictStop(&out, RSTOP_AREA, x, out.endTravelFlags, r.start);
      }
    }
    out.time += legTime;
    cur = dest;
    VectorCopy(r.end, point);
    out.endArea = dest;
    out.endContents = w.areaSettings[dest].contents;
    out.endTravelFlags = AAS_TravelFlagForType(r.travelType);
    VectorCopy(r.end, out.endPos);
    // Tested after the leg, so the time may exceed the limit by part of it. Reaching the goal with
    // that leg still succeeds.
    if (maxTime && out.time > maxTime) return cur == goalAreaNum ? 1 : 0;
    if (cur == goalAreaNum) return 1;
    // With a limit of 1, the route ends after the first leg, at step 0.
    if (maxAreas && step + 1 >= maxAreas) return 0;
  }
}
