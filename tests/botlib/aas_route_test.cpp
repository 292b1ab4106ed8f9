// Routing on area-writer levels: travel times against the rules worked out here (the
// in-area times, a shortest-path search of our own inside clusters, the portal sum
// between them), the travel flags, disabling areas, eviction, the route cache file
// and its checks.
#include <deque>
#include <map>
#include <tuple>
#include <set>
#include <vector>

#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_route_fixture.h"

namespace {

using AasRoute = AasRouteTest;

int ReachIndex(int from, int to) {
  const aasAreaSettings_t &s = aasworld.areaSettings[from];
  for (int i = 0; i < s.numReachableAreas; i++) {
    if (aasworld.reachability[s.firstReachableArea + i].areaNum == to) return s.firstReachableArea + i;
  }
  return -1;
}
const aasReachability_t &Reach(int from, int to) { return aasworld.reachability[ReachIndex(from, to)]; }

// The largest time across a portal area: from any way in to any way out.
int PortalMax(int area) {
  const aasWorld_t &w = aasworld;
  int best = 0;
  const aasAreaSettings_t &s = w.areaSettings[area];
  for (int src = 1; src < w.numAreas; src++) {
    const aasAreaSettings_t &ss = w.areaSettings[src];
    for (int i = 0; i < ss.numReachableAreas; i++) {
      const aasReachability_t &in = w.reachability[ss.firstReachableArea + i];
      if (in.areaNum != area) continue;
      for (int k = 0; k < s.numReachableAreas; k++) {
        best = std::max(best, InAreaTime(in.end, w.reachability[s.firstReachableArea + k].start));
      }
    }
  }
  return best;
}

TEST_F(AasRoute, ThreeCellsGiveTheTimesOfTheRules) {
  Load("row3_route");
  const aasReachability_t &r12 = Reach(1, 2), &r23 = Reach(2, 3);
  const int portalMax = PortalMax(2);
  EXPECT_EQ(portalMax, InAreaTime(r12.end, r23.start));  // straight across is the longest
  // goal start 1 + the walk into the portal; the portal's largest crossing; then the
  // portal's own time to the goal (start 1 + walk 1) plus the portal cache's start 1
  const int across = (1 + r12.travelTime) + portalMax + (1 + r23.travelTime + 1);
  EXPECT_EQ(across, 24);
  EXPECT_EQ(Time(1, 3), across);
  const float origin[3] = {32, 32, 0};
  EXPECT_EQ(Time(1, 3, kWalkFlags, origin), across + InAreaTime(origin, r12.start));
  EXPECT_EQ(Time(1, 3, kWalkFlags, origin), 34);
  EXPECT_EQ(Time(1, 2), 2);
  EXPECT_EQ(Time(2, 3), 2);
  EXPECT_EQ(Time(3, 3), 1);
  EXPECT_EQ(Time(3, 1), across);
  int time = 0, reach = -7;
  ASSERT_EQ(AAS_AreaTravelTimeToGoalArea(1, origin, 3, kWalkFlags, &time, &reach), 1);
  EXPECT_EQ(reach, ReachIndex(1, 2));
  EXPECT_EQ(time, 34);
  // without an origin the way between clusters names no reachability
  reach = -7;
  ASSERT_EQ(AAS_AreaTravelTimeToGoalArea(1, nullptr, 3, kWalkFlags, &time, &reach), 1);
  EXPECT_EQ(reach, -7);
  // every area is air: without the air flag nothing can be entered
  EXPECT_EQ(Time(1, 3, TFLAG_WALK), 0);
  EXPECT_EQ(Time(1, 2, TFLAG_WALK), 0);
  EXPECT_EQ(Time(1, 3, TFLAG_AIR | TFLAG_JUMP), 0);
  // out of range
  EXPECT_EQ(Time(0, 3), 0);
  EXPECT_EQ(Time(1, 4), 0);
  EXPECT_EQ(Time(-1, 3), 0);
}

TEST_F(AasRoute, LongRoutesStayAtTheLargestTimeInsteadOfWrapping) {
  Load("row3_route", [](aaswriter::World &w) {
    for (aasReachability_t &r : w.reachability) r.travelTime = 40000;
  });
  EXPECT_EQ(Time(1, 2), 40001);
  EXPECT_EQ(Time(1, 3), 0xFFFF);
  const float origin[3] = {32, 32, 0};
  EXPECT_EQ(Time(1, 3, kWalkFlags, origin), 0xFFFF);
}

TEST_F(AasRoute, AClusterLargerThanTheLevelLeavesTheLevelWithoutRoutes) {
  // the sizes of routing's tables come from the file
  Load("row3", [](aaswriter::World &w) { w.clusters[1].numAreas = 1 << 30; });
  EXPECT_NE(fake.printed(PRT_FATAL).find("cluster 1 has more areas than the level: no routing\n"), std::string::npos);
  EXPECT_TRUE(AAS_Initialized());
  EXPECT_EQ(Time(1, 3), 0);
  aasPredictedRoute_t route;
  const float origin[3] = {64, 64, 0};
  EXPECT_EQ(be->AAS_PredictRoute(&route, 1, (void *)origin, 3, kWalkFlags, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(route.stopEvent, RSTOP_NOROUTE);
}

TEST_F(AasRoute, TravelFlagsByTypeTeamBitsAndContents) {
  const struct {
    int type, flags;
  } types[] = {{0, TFLAG_INVALID},
               {TRAV_WALK, TFLAG_WALK},
               {TRAV_WALKOFFLEDGE, TFLAG_WALKOFFLEDGE},
               {TRAV_JUMPPAD, TFLAG_JUMPPAD},
               {TRAV_FUNCBOB, TFLAG_FUNCBOB},
               {20, TFLAG_INVALID},
               {31, TFLAG_INVALID},
               {32, TFLAG_INVALID},
               {TRAV_WALK | TRAV_NOTTEAM1, TFLAG_WALK | TFLAG_NOTTEAM1},
               {TRAV_SWIM | TRAV_NOTTEAM2, TFLAG_SWIM | TFLAG_NOTTEAM2},
               {40 | TRAV_NOTTEAM2, TFLAG_INVALID}};
  for (const auto &t : types) EXPECT_EQ(AAS_TravelFlagForType(t.type), t.flags) << t.type;
  Load("row3_route", [](aaswriter::World &w) {
    w.settings[1].contents = AREACONT_WATER | AREACONT_LAVA | AREACONT_NOTTEAM2;
    w.settings[2].contents = AREACONT_SLIME | AREACONT_DONOTENTER;
    w.settings[3].areaFlags |= AREAFL_BRIDGE;
  });
  EXPECT_EQ(AAS_AreaContentsTravelFlags(1), TFLAG_WATER | TFLAG_NOTTEAM2);
  EXPECT_EQ(AAS_AreaContentsTravelFlags(2), TFLAG_SLIME | TFLAG_DONOTENTER);
  EXPECT_EQ(AAS_AreaContentsTravelFlags(3), TFLAG_AIR | TFLAG_BRIDGE);
  // a goal that must not be entered may still be the goal; passing one needs the flag
  const int flags = kWalkFlags | TFLAG_SLIME | TFLAG_WATER | TFLAG_NOTTEAM2;
  EXPECT_EQ(Time(3, 2, flags), 2);
  EXPECT_EQ(Time(3, 1, flags), 0);
  EXPECT_EQ(Time(3, 1, flags | TFLAG_DONOTENTER), 24);
  EXPECT_EQ(Time(3, 1, kWalkFlags | TFLAG_DONOTENTER), 0);
}

TEST_F(AasRoute, ReachabilitiesAreWalkedAreaByAreaAndCopiedByNumber) {
  Load("row3_route");
  const aasAreaSettings_t &s = aasworld.areaSettings[2];
  ASSERT_EQ(s.numReachableAreas, 2);
  EXPECT_EQ(AAS_NextAreaReachability(2, 0), s.firstReachableArea);
  EXPECT_EQ(AAS_NextAreaReachability(2, s.firstReachableArea), s.firstReachableArea + 1);
  EXPECT_EQ(AAS_NextAreaReachability(2, s.firstReachableArea + 1), 0);
  fake.prints.clear();
  EXPECT_EQ(AAS_NextAreaReachability(2, s.firstReachableArea - 1), 0);
  EXPECT_EQ(AAS_NextAreaReachability(4, 0), 0);
  EXPECT_EQ(fake.allPrinted(),
            "4:AAS_NextAreaReachability: reachnum < settings->firstreachableara"
            "3:AAS_NextAreaReachability: areanum 4 out of range\n");
  aasReachability_t r;
  AAS_ReachabilityFromNum(s.firstReachableArea, &r);
  EXPECT_EQ(memcmp(&r, &aasworld.reachability[s.firstReachableArea], sizeof(r)), 0);
  AAS_ReachabilityFromNum(aasworld.reachabilitySize, &r);
  EXPECT_EQ(r.areaNum, 0);
  EXPECT_EQ(r.travelTime, 0);
  EXPECT_EQ(AAS_NextModelReachability(0, 1), 0);
}

// ---------------------------------------------------------------- the 20 x 20 grid

bool InCluster(int area, int cluster) {
  const aasAreaSettings_t &s = aasworld.areaSettings[area];
  if (s.cluster > 0) return s.cluster == cluster;
  if (s.cluster < 0) {
    const aasPortal_t &p = aasworld.portals[-s.cluster];
    return p.frontCluster == cluster || p.backCluster == cluster;
  }
  return false;
}

// Times to the goal from every area of the cluster: an area's time is the best over its
// ways out of the time of the area entered, plus the way's time, plus the time across
// that area from where the way enters it to where the area's own best way out starts
// (nothing across the goal, which counts 1). Areas are taken first in, first out, and
// the ways into an area newest first (sources from the last, their ways from the
// last): a search that always took the nearest area first would find some routes a
// little shorter than the library's caches hold.
std::map<int, int> ClusterSearch(int cluster, int goal) {
  const aasWorld_t &w = aasworld;
  std::map<int, int> time, leave;
  std::deque<int> queue = {goal};
  std::set<int> queued = {goal};
  time[goal] = 1;
  leave[goal] = -1;
  while (!queue.empty()) {
    const int c = queue.front();
    queue.pop_front();
    queued.erase(c);
    for (int s = w.numAreas - 1; s >= 1; s--) {
      if (!InCluster(s, cluster)) continue;
      const aasAreaSettings_t &ss = w.areaSettings[s];
      for (int i = ss.numReachableAreas - 1; i >= 0; i--) {
        const int r = ss.firstReachableArea + i;
        if (w.reachability[r].areaNum != c) continue;
        const int across = leave[c] < 0 ? 0 : InAreaTime(w.reachability[r].end, w.reachability[leave[c]].start);
        const int t = time[c] + across + w.reachability[r].travelTime;
        if (!time.count(s) || t < time[s]) {
          time[s] = t;
          leave[s] = r;
          if (!queued.count(s)) {
            queued.insert(s);
            queue.push_back(s);
          }
        }
      }
    }
  }
  return time;
}

TEST_F(AasRoute, TheGridAgreesWithASearchInsideClustersAndThePortalSumBetweenThem) {
  Load("grid20_portals");
  const aasWorld_t &w = aasworld;
  ASSERT_EQ(w.numClusters, 4);
  ASSERT_EQ(w.numPortals, 41);
  // the portal sum for each goal: the best over the goal cluster's portal caches
  std::map<std::pair<int, int>, std::map<int, int>> searches;
  auto search = [&](int cluster, int goal) -> const std::map<int, int> & {
    auto key = std::make_pair(cluster, goal);
    auto it = searches.find(key);
    if (it == searches.end()) it = searches.emplace(key, ClusterSearch(cluster, goal)).first;
    return it->second;
  };
  int checked = 0, acrossChecked = 0;
  for (int goal = 1; goal < w.numAreas; goal++) {
    if (w.areaSettings[goal].cluster <= 0) continue;
    const int gc = w.areaSettings[goal].cluster;
    // times from every portal towards the goal, spread out from the goal's cluster
    std::map<int, int> portalTime;
    std::deque<std::tuple<int, int, int>> queue = {{gc, goal, 1}};
    while (!queue.empty()) {
      const auto [q, area, t0] = queue.front();
      queue.pop_front();
      const std::map<int, int> &inside = search(q, area);
      for (int p = 1; p < w.numPortals; p++) {
        const aasPortal_t &portal = w.portals[p];
        if (portal.areaNum == area || !InCluster(portal.areaNum, q) || !inside.count(portal.areaNum)) continue;
        const int t = inside.at(portal.areaNum) + t0;
        if (!portalTime.count(p) || portalTime[p] > t) {
          portalTime[p] = t;
          const int other = portal.frontCluster == q ? portal.backCluster : portal.frontCluster;
          queue.push_back({other, portal.areaNum, t + PortalMax(portal.areaNum)});
        }
      }
    }
    for (int from = 1; from < w.numAreas; from += (goal % 7 == 0 ? 1 : 13)) {
      const int fc = w.areaSettings[from].cluster;
      if (fc <= 0 || from == goal) continue;
      int expected = 0;
      if (fc == gc) {
        expected = search(gc, goal).at(from);
        checked++;
      } else {
        for (const auto &[p, pt] : portalTime) {
          const aasPortal_t &portal = w.portals[p];
          if (!InCluster(portal.areaNum, fc)) continue;
          const std::map<int, int> &inside = search(fc, portal.areaNum);
          if (!inside.count(from)) continue;
          const int t = inside.at(from) + PortalMax(portal.areaNum) + pt;
          if (!expected || t < expected) expected = t;
        }
        acrossChecked++;
      }
      ASSERT_EQ(Time(from, goal), expected) << from << " -> " << goal;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(acrossChecked, 1000);
}

// ---------------------------------------------------------------- caches

TEST_F(AasRoute, DisablingAnAreaFreesItsClustersCachesAndEveryPortalCache) {
  Load("row3_route");
  ASSERT_EQ(Time(1, 3), 24);
  ASSERT_EQ(Time(3, 1), 24);
  ASSERT_EQ(Time(3, 2), 2);  // an area cache in cluster 2
  const int updates = AAS_AreaCacheUpdates();
  const int freesBefore = fake.zoneFrees;
  const int bytes = AAS_RoutingCacheBytes();
  EXPECT_EQ(be->AAS_EnableRoutingArea(1, -1), 1);  // only asks
  EXPECT_EQ(fake.zoneFrees, freesBefore);
  EXPECT_EQ(be->AAS_EnableRoutingArea(1, 0), 1);
  // cluster 1 (area 1) had the caches towards areas 1 and 2; two portal caches
  EXPECT_EQ(fake.zoneFrees - freesBefore, 4);
  EXPECT_LT(AAS_RoutingCacheBytes(), bytes);
  EXPECT_EQ(be->AAS_EnableRoutingArea(1, -1), 0);
  EXPECT_EQ(be->AAS_EnableRoutingArea(1, 0), 0);  // no change: nothing freed
  EXPECT_EQ(fake.zoneFrees - freesBefore, 4);
  EXPECT_EQ(Time(3, 1), 0);  // the goal can't be entered
  EXPECT_EQ(Time(3, 2), 2);  // cluster 2 kept its cache
  EXPECT_EQ(AAS_AreaCacheUpdates(), updates + 1);  // area cache (1, 1) computed again
  EXPECT_EQ(be->AAS_EnableRoutingArea(1, 1), 0);
  EXPECT_EQ(Time(3, 1), 24);
  EXPECT_EQ(be->AAS_EnableRoutingArea(4, 1), 0);
  EXPECT_EQ(be->AAS_EnableRoutingArea(0, 1), 0);
}

TEST_F(AasRoute, PastTheByteBoundTheOldestCachesGoFirstAndPortalGoalCachesStay) {
  Load("grid20_portals");
  const aasWorld_t &w = aasworld;
  const int portalArea = w.portals[1].areaNum;
  const int firstGoal = 1;
  // travel flags that change nothing here make caches of their own
  int variant = 0;
  const int spare[] = {0x40, TFLAG_INVALID, TFLAG_CROUCH, TFLAG_LADDER, TFLAG_SWIM, TFLAG_TELEPORT,
                       TFLAG_ELEVATOR, TFLAG_ROCKETJUMP, TFLAG_HVXJUMP, TFLAG_GRAPPLEHOOK, TFLAG_TYPE15,
                       TFLAG_TYPE16, TFLAG_TYPE17, TFLAG_JUMPPAD, TFLAG_WATER, TFLAG_SLIME};
  auto variantFlags = [&](int v) {
    int f = kWalkFlags;
    for (int b = 0; b < 16; b++) {
      if (v & (1 << b)) f |= spare[b];
    }
    return f;
  };
  ASSERT_GT(Time(2, firstGoal, variantFlags(0)), 0);
  ASSERT_GT(Time(2, portalArea, variantFlags(0)), 0);
  while (AAS_RoutingCacheBytes() <= AAS_CACHE_SIZE_BOUND) {
    variant++;
    for (int g = 1; g < w.numAreas && AAS_RoutingCacheBytes() <= AAS_CACHE_SIZE_BOUND; g += 3) {
      ASSERT_GT(Time(400, g, variantFlags(variant)), 0);
    }
    ASSERT_LT(variant, 1000);
  }
  const int freesBefore = fake.zoneFrees;
  const int areaUpdates = AAS_AreaCacheUpdates();
  ASSERT_GT(Time(400, 399, variantFlags(variant)), 0);  // this query evicts first
  EXPECT_GT(fake.zoneFrees, freesBefore);
  EXPECT_LE(AAS_RoutingCacheBytes(), AAS_CACHE_SIZE_BOUND + 88 + 3 * 400);
  const int afterQuery = AAS_AreaCacheUpdates();
  EXPECT_GE(afterQuery, areaUpdates + 1);
  // the cache towards the portal, from the first query, is still there ...
  ASSERT_GT(Time(2, portalArea, variantFlags(0)), 0);
  EXPECT_EQ(AAS_AreaCacheUpdates(), afterQuery);
  // ... the first query's cache towards an ordinary area was the oldest and is gone
  ASSERT_GT(Time(2, firstGoal, variantFlags(0)), 0);
  EXPECT_EQ(AAS_AreaCacheUpdates(), afterQuery + 1);
}

// ---------------------------------------------------------------- the route cache file

class AasRouteCache : public AasRouteTest {
 protected:
  // Answers for every pair, with the row3 portal between clusters.
  std::vector<int> Answers() {
    std::vector<int> out;
    const float origin[3] = {20, 40, 0};
    for (int a = 1; a < aasworld.numAreas; a++) {
      for (int g = 1; g < aasworld.numAreas; g++) {
        out.push_back(Time(a, g));
        out.push_back(Time(a, g, kWalkFlags, origin));
      }
    }
    return out;
  }
  std::string Saved() {
    LibVarSet("saveroutingcache", "1");
    fake.prints.clear();
    Frame();
    EXPECT_EQ(LibVarGetValue("saveroutingcache"), 0);
    return fake.files["maps/row3_route.rcd"];
  }
  // Loads the level again with this route cache file in place.
  void Reload(const std::string &file) {
    fake.files["maps/row3_route.rcd"] = file;
    fake.prints.clear();
    ASSERT_EQ(be->BotLoadMap((void *)"row3_route"), BL_OK);
    Frame();
  }
};

TEST_F(AasRouteCache, ARoundTripGivesTheSameAnswersWithNothingComputed) {
  Load("row3_route");
  const std::vector<int> answers = Answers();
  const std::string file = Saved();
  ASSERT_GE(file.size(), 32u);
  EXPECT_EQ(file.substr(0, 4), "MERC");
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("\nroute cache written to maps/row3_route.rcd\n"), std::string::npos);
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("written " + std::to_string(file.size() - 32) + " bytes of routing cache\n"),
            std::string::npos)
      << fake.printed(PRT_MESSAGE);
  // no heap address goes into the file
  const int numRecords = (int)Com_ReadLE32((const uint8_t *)file.data() + 24) +
                         (int)Com_ReadLE32((const uint8_t *)file.data() + 28);
  size_t at = 32;
  for (int i = 0; i < numRecords; i++) {
    for (size_t k = 40; k < 80; k++) ASSERT_EQ(file[at + k], 0) << "record " << i << " byte " << k;
    at += Com_ReadLE32((const uint8_t *)file.data() + at + 8);
  }
  EXPECT_EQ(at, file.size());
  Reload(file);
  EXPECT_EQ(AAS_RoutingCacheBytes(), (int)file.size() - 32);
  EXPECT_EQ(Answers(), answers);
  EXPECT_EQ(AAS_AreaCacheUpdates(), 0);
  EXPECT_EQ(AAS_PortalCacheUpdates(), 0);
  // the loaded caches are in the use order: a new load frees every one (the zone is
  // checked at the end), and disabling an area frees them safely
  Reload(file);
  EXPECT_EQ(be->AAS_EnableRoutingArea(2, 0), 1);
  EXPECT_EQ(be->AAS_EnableRoutingArea(2, 1), 0);
  EXPECT_EQ(Answers(), answers);
}

TEST_F(AasRouteCache, ADamagedFileIsRefusedWithItsMessageAndTheAnswersStayRight) {
  Load("row3_route");
  const std::vector<int> answers = Answers();
  const std::string file = Saved();
  const uint32_t portalCaches = Com_ReadLE32((const uint8_t *)file.data() + 24);
  ASSERT_GT(portalCaches, 0u);
  const size_t first = 32;  // a portal cache record
  const size_t second = first + Com_ReadLE32((const uint8_t *)file.data() + first + 8);
  size_t areaRecord = 32;
  for (uint32_t i = 0; i < portalCaches; i++) areaRecord += Com_ReadLE32((const uint8_t *)file.data() + areaRecord + 8);
  auto put32 = [](std::string &f, size_t at, uint32_t v) { Com_WriteLE32((uint8_t *)&f[at], v); };
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    const char *message;
  };
  const uint32_t portalSize = Com_ReadLE32((const uint8_t *)file.data() + first + 8);
  const uint32_t areaSize = Com_ReadLE32((const uint8_t *)file.data() + areaRecord + 8);
  const int areaN = ((int)areaSize - 88) / 3;
  const Case cases[] = {
      {"ident", [&](std::string &f) { f[0] = 'X'; }, "maps/row3_route.rcd is not a route cache dump\n"},
      {"version", [&](std::string &f) { put32(f, 4, 3); }, "route cache dump has wrong version 3, should be 2\n"},
      {"portal kind", [&](std::string &f) { f[first] = CACHE_AREA; }, "route cache record 0: wrong kind\n"},
      {"portal size", [&](std::string &f) { put32(f, first + 8, portalSize + 3); }, "route cache record 0: wrong size\n"},
      {"huge size", [&](std::string &f) { put32(f, first + 8, 0x7fffffff); }, "route cache record 0: cut short\n"},
      {"negative size", [&](std::string &f) { put32(f, first + 8, 0xfffffff0u); }, "route cache record 0: wrong size\n"},
      {"portal cluster", [&](std::string &f) { put32(f, first + 12, 9); }, "route cache record 0: cluster out of range\n"},
      {"portal area", [&](std::string &f) { put32(f, first + 16, 4); }, "route cache record 0: goal area out of range\n"},
      {"portal goal's cluster", [&](std::string &f) {
         const uint32_t c = Com_ReadLE32((const uint8_t *)f.data() + first + 12);
         put32(f, first + 12, c == 1 ? 2 : 1);
       }, "route cache record 0: goal area not in its cluster\n"},
      {"area kind", [&](std::string &f) { f[areaRecord] = CACHE_PORTAL; }, "wrong kind\n"},
      {"area size", [&](std::string &f) { put32(f, areaRecord + 8, areaSize - 3); }, "wrong size\n"},
      {"area cluster", [&](std::string &f) { put32(f, areaRecord + 12, 0); }, "cluster out of range\n"},
      {"area goal", [&](std::string &f) { put32(f, areaRecord + 16, 0); }, "goal area out of range\n"},
      {"area reachability", [&](std::string &f) {
         // every entry with a time gets a first reachability past its area's own
         for (int i = 0; i < areaN; i++) f[areaRecord + 88 + 2 * areaN + i] = (char)200;
       }, "reachability out of range\n"},
      {"cut short", [&](std::string &f) { f.resize(f.size() - 5); }, "cut short\n"},
      {"counts", [&](std::string &f) { put32(f, 28, 100000); }, "bad route cache counts\n"},
  };
  (void)second;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = file;
    c.damage(damaged);
    Reload(damaged);
    EXPECT_NE(fake.printed(PRT_FATAL).find(c.message), std::string::npos) << fake.printed(PRT_FATAL);
    EXPECT_EQ(AAS_RoutingCacheBytes(), 0);
    EXPECT_EQ(Answers(), answers);
  }
  // a file for other areas or other reachabilities is passed over without a word
  std::string other = file;
  put32(other, 8, 7);
  Reload(other);
  EXPECT_EQ(fake.printed(PRT_FATAL), "");
  EXPECT_EQ(AAS_RoutingCacheBytes(), 0);
  fake.files["maps/row3_route.rcd"] = file;
  aaswriter::World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel("row3_route"));
  w.reachability[1].travelTime = 9;  // as after a new reachability computation
  const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
  fake.files["maps/row3_route.aas"] = std::string(bytes.begin(), bytes.end());
  ASSERT_EQ(be->BotLoadMap((void *)"row3_route"), BL_OK);
  Frame();
  EXPECT_EQ(AAS_RoutingCacheBytes(), 0);
}

}  // namespace
