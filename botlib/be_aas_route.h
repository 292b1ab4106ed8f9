// Routing over the clusters: travel times and first reachabilities from every area to a
// goal area, from caches computed on demand (one for each goal within its cluster, one
// for each goal over the portals), evicted oldest first, and kept across loads of the
// same map in the route cache file "maps/<name>.rcd".
#pragma once

#include "api/botlib_abi.h"

#define CACHE_PORTAL 0
#define CACHE_AREA 1
#define AAS_MAX_REVERSED_REACH 128      // reachabilities of one area that routing uses
#define AAS_CACHE_SIZE_BOUND 0xC00000   // total bytes of caches kept before eviction
#define AAS_MAX_REACHABILITYPASSAREAS 32
#define AAS_ROUTECACHE_IDENT "MERC"
#define AAS_ROUTECACHE_VERSION 2

// A cache record's first 80 bytes; the travel times follow, then 8 unused bytes, then
// one reachability byte per entry. Its byte layout is also the route cache file's.
typedef struct aasRoutingCache_s {
  uint8_t type;
  uint8_t padding[3];
  float lastUse;
  int32_t size;  // 88 + 3n
  int32_t cluster;
  int32_t areaNum;
  float origin[3];
  float startTravelTime;
  int32_t travelFlags;
  struct aasRoutingCache_s *prev, *next;          // in its list
  struct aasRoutingCache_s *timePrev, *timeNext;  // in the use-ordered list
  uint8_t *reachabilities;
} aasRoutingCache_t;
static_assert(sizeof(aasRoutingCache_t) == 80 && offsetof(aasRoutingCache_t, travelFlags) == 36 &&
                  offsetof(aasRoutingCache_t, prev) == 40 && offsetof(aasRoutingCache_t, reachabilities) == 72,
              "route cache record layout");

int AAS_InitRoutingData(void);
void AAS_FreeRoutingData(void);
int AAS_RoutingInitialized(void);

int AAS_TravelFlagForType(int travelType);
int AAS_AreaContentsTravelFlags(int areaNum);
uint16_t AAS_TravelTimeInArea(int areaNum, const vec3_t from, const vec3_t to);

int AAS_AreaTravelTimeToGoalArea(int areaNum, const vec3_t origin, int goalAreaNum, int travelFlags,
                                 int *travelTime, int *reachNum);
int AAS_AreaTravelTime(int areaNum, const vec3_t origin, int goalAreaNum, int travelFlags);
int AAS_EnableRoutingArea(int areaNum, int enable);

void AAS_ReachabilityFromNum(int num, aasReachability_t *reach);
int AAS_NextAreaReachability(int areaNum, int reachNum);
int AAS_NextModelReachability(int num, int modelNum);
// The areas a reachability passes through (jumps and drops), at most 32.
int AAS_ReachabilityPassAreas(int reachNum, const int **areas);

int AAS_SaveRouteCache(void);
int AAS_LoadRouteCache(void);
void AAS_PrintRoutingInfo(void);

int AAS_PredictRoute(aasPredictedRoute_t *route, int areaNum, const vec3_t origin, int goalAreaNum,
                     int travelFlags, int maxAreas, int maxTime, int stopEvent, int stopContents,
                     int stopTflags, int stopAreaNum);

// For tests and statistics: the computation counters and the caches' total size.
int AAS_AreaCacheUpdates(void);
int AAS_PortalCacheUpdates(void);
int AAS_RoutingCacheBytes(void);
