// A scripted stand-in for the area system as the movement code sees it: areas are
// boxes of origins, the ground is a height function that vertical traces stop on,
// segments can be answered with a given trace, contents come from boxes, predictions
// from a function the test gives, routes from the reachabilities and travel times the
// test lists. While one lives, the movement code asks it instead of the library.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "botlib/be_ai_moveaas.h"

namespace dvtest {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

class ScriptedAreas {
 public:
  ScriptedAreas();
  ~ScriptedAreas();
  ScriptedAreas(const ScriptedAreas &) = delete;
  ScriptedAreas &operator=(const ScriptedAreas &) = delete;

  float now = 0;

  // ---- areas: the first box holding a point gives its area
  struct Area {
    int num;
    Vec3 mins, maxs;
    int presence = PRES_NORMAL | PRES_CROUCH;
    int contentsTravelFlags = TFLAG_AIR;
    bool jumpPad = false, doNotEnter = false;
    int reachCount = -1;  // -1: as many as were added from it
  };
  std::vector<Area> areas;
  Area &addArea(int num, Vec3 mins, Vec3 maxs);
  Area *area(int num);

  // ---- ground and traces
  // Floor height under (x, y); NAN for none. Downward vertical traces stop with the
  // box's bottom on it (world entity); every other trace runs free unless a rule says.
  std::function<float(float x, float y)> floorAt = [](float, float) { return 0.0f; };
  struct TraceRule {
    Vec3 start, end;
    botTrace_t result;
  };
  std::vector<TraceRule> traceRules;  // the engine's traces (AAS_Trace)
  struct BoxTraceRule {
    Vec3 start, end;
    aasTrace_t result;
  };
  std::vector<BoxTraceRule> boxTraceRules;  // traces through the areas
  // Entities for the engine's traces: the swept box stops at the nearest of these boxes
  // (absolute) that it enters, before the floor is looked at.
  struct EntityBox {
    int entityNum;
    Vec3 mins, maxs;
  };
  std::vector<EntityBox> entityBoxes;
  int traces = 0, boxTraces = 0;

  // ---- contents: ORed over the boxes holding the point
  struct ContentsBox {
    Vec3 mins, maxs;
    int contents;
  };
  std::vector<ContentsBox> contents;

  // ---- physics
  bool onGround = true, swimming = false, againstLadder = false;
  struct PredictCall {
    Vec3 origin, velocity, cmdMove;
    int entNum, presence, onGround, cmdFrames, maxFrames, stopEvent;
    float frameTime;
  };
  std::vector<PredictCall> predictCalls;
  // Default: the command movement for every frame on flat ground, no stop event.
  std::function<aasPredictedMove_t(const PredictCall &)> predict;
  // Default: 16 units behind the start, away from the end.
  std::function<Vec3(const aasReachability_t &)> jumpRunStart;

  // ---- routes
  // Reachabilities are numbered from 1 in the order added.
  int addReach(const aasReachability_t &reach, int fromArea);
  std::vector<aasReachability_t> reaches{aasReachability_t{}};
  std::map<int, std::vector<int>> areaReaches;
  // Travel time from (area, goal area); a missing pair has no route; an area to itself 1.
  std::map<std::pair<int, int>, int> travelTimes;

  // ---- entities
  std::map<int, aasEntityInfo_t> entities;
  aasEntityInfo_t &addEntity(int num, int type, int modelIndex, Vec3 origin);

  static ScriptedAreas *active;
};

aasReachability_t MakeReach(int travelType, int areaNum, Vec3 start, Vec3 end, int travelTime = 100);

}  // namespace dvtest
