// Route prediction along a level with water, a barrier jump under a room and a drop,
// and alternative route goals round a block, against times worked out here.
#include <set>

#include "botlib/be_aas_routealt.h"
#include "tests/botlib/aas_route_fixture.h"

namespace {

using AasPredict = AasRouteTest;

constexpr int kFlags = TFLAG_WALK | TFLAG_BARRIERJUMP | TFLAG_WALKOFFLEDGE | TFLAG_AIR | TFLAG_WATER;
// barrier_row: 1 water, 2 the low cell, 3 the room above it, 4 the high cell
constexpr int kWater = 1, kLow = 2, kRoom = 3, kHigh = 4;

const aasReachability_t *ReachTo(int from, int to) {
  const aasAreaSettings_t &s = aasworld.areaSettings[from];
  for (int i = 0; i < s.numReachableAreas; i++) {
    if (aasworld.reachability[s.firstReachableArea + i].areaNum == to) return &aasworld.reachability[s.firstReachableArea + i];
  }
  return nullptr;
}

struct Prediction {
  aasPredictedRoute_t route;
  int result;
};

class AasPredictRoute : public AasPredict {
 protected:
  void SetUp() override {
    AasPredict::SetUp();
    Load("barrier_row");
    ASSERT_TRUE(AAS_Initialized());
  }
  Prediction Predict(int from, const float *origin, int to, int maxAreas, int maxTime, int stopEvent,
                     int stopContents, int stopTflags, int stopArea, int flags = kFlags) {
    Prediction p;
    memset(&p.route, 0x55, sizeof(p.route));
    p.result = be->AAS_PredictRoute(&p.route, from, (void *)origin, to, flags, maxAreas, maxTime, stopEvent,
                                    stopContents, stopTflags, stopArea);
    return p;
  }
  const float origin[3] = {-32, 32, 0};  // in the water cell
};

void ExpectAt(const float *got, const float *want) {
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
}

TEST_F(AasPredictRoute, EndsAtOnceWhenStartIsTheGoalOrThereIsNoRoute) {
  Prediction p = Predict(kLow, origin, kLow, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.route.endArea, kLow);
  EXPECT_EQ(p.route.time, 0);
  EXPECT_EQ(p.route.stopEvent, 0);
  ExpectAt(p.route.endPos, origin);
  // the room above has no reachabilities; without the barrier jump the high cell can't be reached
  for (const auto &[goal, flags] : {std::pair{kRoom, kFlags}, std::pair{kHigh, kFlags & ~TFLAG_BARRIERJUMP}}) {
    p = Predict(kWater, origin, goal, 0, 0, RSTOP_AREA, 0, 0, 0, flags);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.route.stopEvent, RSTOP_NOROUTE);
  }
  EXPECT_EQ(Predict(kWater, origin, kHigh, -1, 0, 0, 0, 0, 0).result, 0);
}

TEST_F(AasPredictRoute, FollowsTheRouteLegByLegAndStopsWhereAsked) {
  const aasReachability_t &walk = *ReachTo(kWater, kLow), &jump = *ReachTo(kLow, kHigh);
  const int leg1 = InAreaTime(origin, walk.start, 1.0f) + walk.travelTime;  // across water
  const int leg2 = InAreaTime(walk.end, jump.start) + jump.travelTime;
  // the whole way
  Prediction p = Predict(kWater, origin, kHigh, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.route.endArea, kHigh);
  EXPECT_EQ(p.route.time, leg1 + leg2);
  EXPECT_EQ(p.route.endTravelFlags, TFLAG_BARRIERJUMP);
  ExpectAt(p.route.endPos, jump.end);
  EXPECT_EQ(be->AAS_AreaTravelTime(kWater, (void *)origin, kHigh, kFlags), p.route.time + 1);
  // the room above the low cell is one of the barrier jump's pass areas
  p = Predict(kWater, origin, kHigh, 0, 0, RSTOP_AREA, 0, 0, kRoom);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.route.stopEvent, RSTOP_AREA);
  EXPECT_EQ(p.route.endArea, kRoom);
  EXPECT_EQ(p.route.time, leg1);
  ExpectAt(p.route.endPos, jump.start);
  // a time limit: the first leg that passes it ends the prediction short of the goal
  p = Predict(kWater, origin, kHigh, 0, leg1 - 1, 0, 0, 0, 0);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.route.endArea, kLow);
  EXPECT_EQ(p.route.time, leg1);
  ExpectAt(p.route.endPos, walk.end);
  // an area limit
  EXPECT_EQ(Predict(kWater, origin, kHigh, 1, 0, 0, 0, 0, 0).result, 0);
  // the travel type of the next leg
  p = Predict(kWater, origin, kHigh, 0, 0, RSTOP_TRAVELTYPE, 0, TFLAG_BARRIERJUMP, 0);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.route.stopEvent, RSTOP_TRAVELTYPE);
  EXPECT_EQ(p.route.endArea, kLow);
  EXPECT_EQ(p.route.endTravelFlags, TFLAG_BARRIERJUMP);
  EXPECT_EQ(p.route.time, leg1);
  ExpectAt(p.route.endPos, jump.start);
}

TEST_F(AasPredictRoute, StopsOnEnteringWaterByContentsOrByItsTravelFlag) {
  const float high[3] = {96, 32, 72};
  const aasReachability_t &drop = *ReachTo(kHigh, kLow), &walk = *ReachTo(kLow, kWater);
  const int legs = InAreaTime(high, drop.start) + drop.travelTime + InAreaTime(drop.end, walk.start) + walk.travelTime;
  Prediction p = Predict(kHigh, high, kWater, 0, 0, RSTOP_TRAVELTYPE, 0, TFLAG_WATER, 0);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.route.stopEvent, RSTOP_TRAVELTYPE);
  EXPECT_EQ(p.route.endArea, kWater);
  EXPECT_EQ(p.route.endContents, AREACONT_WATER);
  EXPECT_EQ(p.route.endTravelFlags, TFLAG_WATER);
  EXPECT_EQ(p.route.time, legs);
  ExpectAt(p.route.endPos, walk.end);
  p = Predict(kHigh, high, kWater, 0, 0, RSTOP_CONTENTS, AREACONT_WATER, 0, 0);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.route.stopEvent, RSTOP_CONTENTS);
  EXPECT_EQ(p.route.endArea, kWater);
  EXPECT_EQ(p.route.time, legs);
  // the drop passes the room too
  p = Predict(kHigh, high, kWater, 0, 0, RSTOP_AREA, 0, 0, kRoom);
  EXPECT_EQ(p.route.stopEvent, RSTOP_AREA);
  ExpectAt(p.route.endPos, drop.start);
}

// ---------------------------------------------------------------- alternative goals

using AasAltRoute = AasRouteTest;

// ring8's areas by cell: 1 (0,0), 2 (1,0), 3 (2,0), 4 (0,1), 5 (2,1), 6 (0,2), 7 (1,2), 8 (2,2)
bool RingNeighbours(int a, int b) {
  static const int xy[9][2] = {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  return std::abs(xy[a][0] - xy[b][0]) + std::abs(xy[a][1] - xy[b][1]) == 1;
}

TEST_F(AasAltRoute, TheWayRoundTheOtherSideOfTheBlockIsOffered) {
  Load("ring8");
  const aasWorld_t &w = aasworld;
  const int start = 1, goal = 8;
  const float *origin = w.areas[start].center;
  // the middle cells separate the corners
  for (int a : {2, 4, 5, 7}) EXPECT_LT(w.areaSettings[a].cluster, 0) << a;
  const int direct = be->AAS_AreaTravelTime(start, (void *)origin, goal, kWalkFlags);
  ASSERT_GT(direct, 0);
  for (int type : {ALTROUTE_CLUSTERPORTALS, ALTROUTE_ALL}) {
    SCOPED_TRACE(type);
    // the areas within reach of both ends, grouped by shared faces
    std::set<int> near;
    for (int x = 1; x < w.numAreas; x++) {
      if (type == ALTROUTE_CLUSTERPORTALS && !(w.areaSettings[x].contents & AREACONT_CLUSTERPORTAL)) continue;
      const int s = be->AAS_AreaTravelTime(start, (void *)origin, x, kWalkFlags);
      const int g = be->AAS_AreaTravelTime(x, nullptr, goal, kWalkFlags);
      if (s && g && s <= 1.1f * direct && g <= 0.8f * direct) near.insert(x);
    }
    std::vector<std::vector<int>> groups;
    std::set<int> left = near;
    while (!left.empty()) {
      std::vector<int> group = {*left.begin()};
      left.erase(left.begin());
      for (size_t i = 0; i < group.size(); i++) {
        for (auto it = left.begin(); it != left.end();) {
          if (RingNeighbours(group[i], *it)) {
            group.push_back(*it);
            it = left.erase(it);
          } else {
            ++it;
          }
        }
      }
      groups.push_back(group);
    }
    aasAltRouteGoal_t goals[8];
    const int n = be->AAS_AlternativeRouteGoals((void *)origin, start, (void *)w.areas[goal].center, goal, kWalkFlags,
                                                goals, 8, type);
    ASSERT_EQ(n, (int)groups.size());
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++) {
      const aasAltRouteGoal_t &g = goals[i];
      const std::vector<int> *group = nullptr;
      for (const auto &gr : groups) {
        if (std::find(gr.begin(), gr.end(), g.areaNum) != gr.end()) group = &gr;
      }
      ASSERT_NE(group, nullptr) << g.areaNum;
      const int s = be->AAS_AreaTravelTime(start, (void *)origin, g.areaNum, kWalkFlags);
      const int t = be->AAS_AreaTravelTime(g.areaNum, nullptr, goal, kWalkFlags);
      EXPECT_EQ(g.startTravelTime, s);
      EXPECT_EQ(g.goalTravelTime, t);
      // an alternative measured shorter than the direct route adds nothing
      EXPECT_EQ(g.extraTravelTime, std::max(0, s + t - direct));
      for (int k = 0; k < 3; k++) EXPECT_EQ(g.origin[k], w.areas[g.areaNum].center[k]);
    }
    if (type == ALTROUTE_CLUSTERPORTALS) {
      // the four middles, two on each side of the block: whichever side the direct route
      // takes, the other side's are offered with the time they add
      ASSERT_EQ(n, 4);
      const int middles[4] = {2, 4, 5, 7};
      for (int i = 0; i < 4; i++) EXPECT_EQ(goals[i].areaNum, middles[i]);
      aasPredictedRoute_t route;
      be->AAS_PredictRoute(&route, start, (void *)origin, goal, kWalkFlags, 0, 0, RSTOP_AREA, 0, 0, 5);
      const bool eastSide = route.stopEvent == RSTOP_AREA;
      const aasAltRouteGoal_t &far = goals[eastSide ? 3 : 2];
      EXPECT_LT(far.extraTravelTime, direct / 2) << far.areaNum;
    }
  }
  // no direct route, no alternative
  aasAltRouteGoal_t goals[4];
  EXPECT_EQ(be->AAS_AlternativeRouteGoals((void *)origin, start, nullptr, goal, TFLAG_WALK, goals, 4, ALTROUTE_ALL), 0);
  EXPECT_EQ(be->AAS_AlternativeRouteGoals((void *)origin, 0, nullptr, goal, kWalkFlags, goals, 4, ALTROUTE_ALL), 0);
  // the maximum is kept
  EXPECT_EQ(be->AAS_AlternativeRouteGoals((void *)origin, start, nullptr, goal, kWalkFlags, goals, 1,
                                          ALTROUTE_CLUSTERPORTALS),
            1);
}

}  // namespace
