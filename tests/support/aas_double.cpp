/*
 * Answers the movement code's questions about areas, traces, entities and routes from data that a
 * test fills in. Constructing a ScriptedAreas publishes it through a static pointer and installs a
 * table of plain functions; those functions reach the test's data through A(), so they need a
 * living instance. Traces look for a matching scripted rule first and then work the answer out
 * from boxes and the floor function, while the other queries search the instance's vectors and
 * maps. Trace counters and recorded predictions let a test check what was asked.
 */
#include "tests/support/aas_double.h"

#include <algorithm>
#include <cstring>

#include "botlib/be_aas_sample.h"
#include "common/core/shared.h"

namespace dvtest {

ScriptedAreas *ScriptedAreas::active = nullptr;

namespace {

ScriptedAreas &A() { return *ScriptedAreas::active; }

// The tolerance lets a point that went through float arithmetic still match a rule written in
// round numbers: 10.005 matches 10, while 10.02 does not.
bool Near(const float *a, const Vec3 &b) {
  return fabsf(a[0] - b.x) < 0.01f && fabsf(a[1] - b.y) < 0.01f && fabsf(a[2] - b.z) < 0.01f;
}
// Faces count as inside, so a point on a face shared by two boxes is in both. PointAreaNum then
// takes the one added first, and PointContents combines the two.
bool Inside(const float *p, const Vec3 &mins, const Vec3 &maxs) {
  return p[0] >= mins.x && p[0] <= maxs.x && p[1] >= mins.y && p[1] <= maxs.y && p[2] >= mins.z &&
         p[2] <= maxs.z;
}

// Where a downward vertical trace of a box with this bottom stops on the floor: the
// fraction, or -1 for no stop.
float FloorStop(const float *start, const float *end, float boxBottom, float *stopZ) {
  // The x and y comparisons are exact: a trace that drifts sideways at all, or is level or rising,
  // gets no floor.
  if (start[0] != end[0] || start[1] != end[1] || end[2] >= start[2]) {
    return -1;
  }
  float floor = A().floorAt(start[0], start[1]);
  // NaN has to be caught here, because both comparisons in the range check below are false for it
  // and would let it through.
  if (std::isnan(floor)) {
    return -1;
  }
  *stopZ = floor - boxBottom;
  // The stop height is that of the trace's origin with the box bottom on the floor. With the floor
  // at 0 and a bottom of -24 it is 24, so a trace from 64 down to 0 returns (64 - 24) / 64 =
  // 0.625. An origin up to 0.01 too low still counts as standing, and the clamp below turns that
  // into fraction 0 instead of a negative one.
  if (*stopZ > start[2] + 0.01f || *stopZ < end[2]) {
    return -1;
  }
  *stopZ = std::min(*stopZ, start[2]);
  return (start[2] - *stopZ) / (start[2] - end[2]);
}

// Where a segment enters a box: the fraction, or -1 when it misses.
float SegmentEntersBox(const float *start, const float *end, const float *lo, const float *hi) {
  // t0 and t1 bound the part of the segment that lies within the box on the axes seen so far. From
  // x = 0 to 100 against a box from 40 to 60 they become 0.4 and 0.6, and 0.4 is returned. A start
  // inside the box leaves t0 at 0.
  float t0 = 0, t1 = 1;
  for (int i = 0; i < 3; i++) {
    float d = end[i] - start[i];
    // With almost no movement on this axis the division below would blow up, so the start position
    // alone decides whether the segment can meet the box.
    if (fabsf(d) < 1e-6f) {
      if (start[i] < lo[i] || start[i] > hi[i]) {
        return -1;
      }
      continue;
    }
    float u = (lo[i] - start[i]) / d, v = (hi[i] - start[i]) / d;
    // Moving towards lower coordinates meets the high face first, so the two fractions arrive in
    // reverse order.
    if (u > v) {
      std::swap(u, v);
    }
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    if (!(t0 <= t1)) {
      return -1;
    }
  }
  return t0;
}

float Time() { return A().now; }

// Answers in order of priority: a scripted rule, then the nearest entity box, then the floor. The
// two unnamed arguments have no effect on the result, and the call is counted even when a rule
// answers it.
botTrace_t Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int,
                 int) {
  ScriptedAreas &a = A();
  a.traces++;
  // The first matching rule wins and its result is returned whole, so the test must fill in the
  // end position and entity number itself.
  for (const auto &rule : a.traceRules) {
    if (Near(start, rule.start) && Near(end, rule.end)) {
      return rule.result;
    }
  }
  botTrace_t t{};
  t.fraction = 1;
  VectorCopy(end, t.endPos);
  t.entityNum = 1023;
  // entity boxes: the swept box against each, grown by the trace's box
  float best = 2;
  for (const auto &box : a.entityBoxes) {
    // Growing the box lets the swept box be treated as a single point. A box from 100 to 132 on x
    // and a trace box from -15 to 15 give 85 to 147, so an origin coming from the low side stops
    // at 85.
    const float lo[3] = {box.mins.x - maxs[0], box.mins.y - maxs[1], box.mins.z - maxs[2]};
    const float hi[3] = {box.maxs.x - mins[0], box.maxs.y - mins[1], box.maxs.z - mins[2]};
    float t0 = SegmentEntersBox(start, end, lo, hi);
    // The strict comparison keeps the box added first when two are entered at the same fraction.
    if (t0 >= 0 && t0 < best) {
      best = t0;
      t.fraction = t0;
      for (int i = 0; i < 3; i++) {
        t.endPos[i] = start[i] + (end[i] - start[i]) * t0;
      }
      t.entityNum = box.entityNum;
    }
  }
  // best starts at 2, above the 0 to 1 that SegmentEntersBox gives for a hit, so a value up to 1
  // means an entity box stopped the trace. The floor is then skipped, even if it is nearer.
  if (best <= 1) {
    return t;
  }
  float stopZ;
  float f = FloorStop(start, end, mins[2], &stopZ);
  if (f >= 0) {
    t.fraction = f;
    t.endPos[2] = stopZ;
    t.entityNum = 1022;
    t.planeNormal[2] = 1;
  }
  return t;
}

int PointContents(const vec3_t point) {
  int c = 0;
  for (const auto &box : A().contents) {
    if (Inside(point, box.mins, box.maxs)) {
      c |= box.contents;
    }
  }
  return c;
}

int PointAreaNum(const vec3_t point) {
  for (const auto &area : A().areas) {
    if (Inside(point, area.mins, area.maxs)) {
      return area.num;
    }
  }
  // 0 is the answer for no area, so a scripted area numbered 0 could not be told from a miss.
  return 0;
}

int TraceAreas(const vec3_t start, const vec3_t end, int *areasOut, vec3_t *points, int maxAreas) {
  struct Hit {
    float t;
    int num;
  };
  std::vector<Hit> hits;
  for (const auto &area : A().areas) {
    const float lo[3] = {area.mins.x, area.mins.y, area.mins.z};
    const float hi[3] = {area.maxs.x, area.maxs.y, area.maxs.z};
    float t0 = SegmentEntersBox(start, end, lo, hi);
    if (t0 >= 0) {
      hits.push_back({t0, area.num});
    }
  }
  // Sorting before the cut at maxAreas keeps the areas met first along the segment, not those
  // added first. Boxes that both hold the start have fraction 0, and the stable sort leaves them
  // in the order they were added.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit &x, const Hit &y) { return x.t < y.t; });
  int n = 0;
  for (const auto &h : hits) {
    if (n >= maxAreas) {
      break;
    }
    areasOut[n] = h.num;
    if (points) {
      for (int i = 0; i < 3; i++) {
        points[n][i] = start[i] + (end[i] - start[i]) * h.t;
      }
    }
    n++;
  }
  return n;
}

// Works like Trace but ignores entity boxes. The presence type supplies the box, of which just the
// bottom matters, since the floor is the one thing that can stop it.
aasTrace_t TraceBoundingBox(const vec3_t start, const vec3_t end, int presenceType, int) {
  ScriptedAreas &a = A();
  a.boxTraces++;
  for (const auto &rule : a.boxTraceRules) {
    if (Near(start, rule.start) && Near(end, rule.end)) {
      return rule.result;
    }
  }
  aasTrace_t t{};
  t.fraction = 1;
  VectorCopy(end, t.endPos);
  vec3_t mins, maxs;
  AAS_PresenceTypeBoundingBox(presenceType, mins, maxs);
  float stopZ;
  float f = FloorStop(start, end, mins[2], &stopZ);
  if (f >= 0) {
    t.fraction = f;
    t.endPos[2] = stopZ;
    t.planeNum = 1;
  }
  return t;
}

int AreaPresenceType(int num) {
  ScriptedAreas::Area *area = A().area(num);
  return area ? area->presence : (PRES_NORMAL | PRES_CROUCH);
}
// A reachCount of 0 or more overrides the real list, so a test can claim reachabilities it did not
// add. An area number without a box is still counted through addReach.
int AreaReachability(int num) {
  ScriptedAreas::Area *area = A().area(num);
  if (area && area->reachCount >= 0) {
    return area->reachCount;
  }
  auto it = A().areaReaches.find(num);
  return it == A().areaReaches.end() ? 0 : (int)it->second.size();
}
int AreaJumpPad(int num) {
  ScriptedAreas::Area *area = A().area(num);
  return area && area->jumpPad;
}
int AreaDoNotEnter(int num) {
  ScriptedAreas::Area *area = A().area(num);
  return area && area->doNotEnter;
}

void EntityInfo(int num, aasEntityInfo_t *info) {
  auto it = A().entities.find(num);
  if (it == A().entities.end()) {
    // Zeroing the whole record leaves valid at 0, which is how an unknown entity shows.
    memset(info, 0, sizeof(*info));
  } else {
    *info = it->second;
  }
}
int NextEntity(int num) {
  // upper_bound finds the next higher number in the ordered map. With entities 3 and 7, -1 gives
  // 3, 3 gives 7, and 7 gives 0 to end the walk.
  auto it = A().entities.upper_bound(num < 0 ? -1 : num);
  return it == A().entities.end() ? 0 : it->first;
}
int EntityModelindex(int num) {
  auto it = A().entities.find(num);
  return it == A().entities.end() ? 0 : it->second.modelIndex;
}
// Returns the lowest numbered match of type 4. When there is none, origin is left untouched.
int MoverOriginByModel(int model, vec3_t origin) {
  for (const auto &e : A().entities) {
    if (e.second.type == 4 && e.second.modelIndex == model) {
      VectorCopy(e.second.origin, origin);
      return 1;
    }
  }
  return 0;
}

int OnGround(const vec3_t, int, int) { return A().onGround; }
int Swimming(const vec3_t) { return A().swimming; }
int AgainstLadder(const vec3_t) { return A().againstLadder; }

int PredictClientMovement(aasPredictedMove_t *move, int entNum, const vec3_t origin, int presence,
                          int onGround, const vec3_t velocity, const vec3_t cmdMove, int cmdFrames,
                          int maxFrames, float frameTime, int stopEvent, int, int) {
  // The values are matched to PredictCall's fields by position, so a change to the field order
  // there must be repeated here. The call is recorded before it is answered, whichever answer
  // follows.
  ScriptedAreas::PredictCall call{{origin[0], origin[1], origin[2]},
                                  {velocity[0], velocity[1], velocity[2]},
                                  {cmdMove[0], cmdMove[1], cmdMove[2]},
                                  entNum,
                                  presence,
                                  onGround,
                                  cmdFrames,
                                  maxFrames,
                                  stopEvent,
                                  frameTime};
  A().predictCalls.push_back(call);
  if (A().predict) {
    *move = A().predict(call);
    return 1;
  }
  memset(move, 0, sizeof(*move));
  // A cmdMove of 400 with 0.1 second frames and maxFrames of 5 moves 400 * 0.1 * 5 = 200 units.
  // Height stays as it was, and cmdFrames does not shorten the move.
  for (int i = 0; i < 2; i++) {
    move->endPos[i] = origin[i] + cmdMove[i] * frameTime * maxFrames;
    move->velocity[i] = cmdMove[i];
  }
  move->endPos[2] = origin[2];
  move->frames = maxFrames;
  move->time = maxFrames * frameTime;
  move->presenceType = presence;
  return 1;
}

void JumpRunStart(const aasReachability_t *reach, vec3_t runStart) {
  if (A().jumpRunStart) {
    Vec3 v = A().jumpRunStart(*reach);
    VectorSet(runStart, v.x, v.y, v.z);
    return;
  }
  vec3_t dir;
  VectorSubtract(reach->start, reach->end, dir);
  // Height is dropped before normalizing so that the full 16 units lie in the horizontal plane. A
  // jump from (0, 0, 0) to (100, 0, 50) gets a run start of (-16, 0, 0).
  dir[2] = 0;
  VectorNormalize(dir);
  VectorMA(reach->start, 16, dir, runStart);
}

int HorizontalVelocityForJump(float zvel, const vec3_t start, const vec3_t end, float *velocity) {
  const float g = 800, maxvel = 320;
  // h is the drop from the top of the jump to the landing height, so a negative value means the
  // target is out of reach. With zvel 270 on level ground it is 45.5625; rise and fall take 0.3375
  // seconds each, and covering 135 units in 0.675 seconds needs a speed of 200. Each failing path
  // returns 0 with velocity left at the maximum.
  float h = zvel * zvel / (2 * g) + start[2] - end[2];
  *velocity = maxvel;
  if (h < 0) {
    return 0;
  }
  float t = sqrtf(2 * h / g) + zvel / g;
  // Happens with no upward speed and equal heights; the division below needs a time above zero.
  if (t == 0) {
    return 0;
  }
  float dx = end[0] - start[0], dy = end[1] - start[1];
  float speed = sqrtf(dx * dx + dy * dy) / t;
  if (speed > maxvel) {
    return 0;
  }
  *velocity = speed;
  return 1;
}

int AreaTravelTime(int num, const vec3_t, int goal, int) {
  if (num == goal) {
    return 1;
  }
  auto it = A().travelTimes.find({num, goal});
  return it == A().travelTimes.end() ? 0 : it->second;
}

int TravelFlagForType(int travelType) {
  // Indexed by travel type, so the order of the entries matters. Types past the end count as
  // invalid, and the team bits, which the mask strips off, are added back as flags afterwards.
  static const int flags[] = {TFLAG_INVALID, TFLAG_INVALID, TFLAG_WALK, TFLAG_CROUCH,
                              TFLAG_BARRIERJUMP, TFLAG_JUMP, TFLAG_LADDER, TFLAG_WALKOFFLEDGE,
                              TFLAG_SWIM, TFLAG_WATERJUMP, TFLAG_TELEPORT, TFLAG_ELEVATOR,
                              TFLAG_ROCKETJUMP, TFLAG_HVXJUMP, TFLAG_GRAPPLEHOOK, TFLAG_TYPE15,
                              TFLAG_TYPE16, TFLAG_TYPE17, TFLAG_JUMPPAD, TFLAG_FUNCBOB};
  int type = travelType & TRAVELTYPE_MASK;
  int f = type < (int)(sizeof(flags) / sizeof(flags[0])) ? flags[type] : TFLAG_INVALID;
  if (travelType & TRAV_NOTTEAM1) {
    f |= TFLAG_NOTTEAM1;
  }
  if (travelType & TRAV_NOTTEAM2) {
    f |= TFLAG_NOTTEAM2;
  }
  return f;
}
int AreaContentsTravelFlags(int num) {
  ScriptedAreas::Area *area = A().area(num);
  return area ? area->contentsTravelFlags : TFLAG_AIR;
}
void ReachabilityFromNum(int num, aasReachability_t *reach) {
  // Slot 0 holds a blank entry, so 0 gives a zeroed reachability just as a number out of range
  // does.
  if (num < 0 || num >= (int)A().reaches.size()) {
    memset(reach, 0, sizeof(*reach));
  } else {
    *reach = A().reaches[num];
  }
}
// 0 asks for the first entry and is also the end mark, which works because real numbers start at
// 1. For a list of 1 and 4 the walk goes 0, 1, 4, 0.
int NextAreaReachability(int area, int num) {
  auto it = A().areaReaches.find(area);
  if (it == A().areaReaches.end() || it->second.empty()) {
    return 0;
  }
  const std::vector<int> &list = it->second;
  if (num == 0) {
    return list[0];
  }
  auto pos = std::find(list.begin(), list.end(), num);
  return (pos == list.end() || pos + 1 == list.end()) ? 0 : *(pos + 1);
}
int NextModelReachability(int num, int model) {
  const auto &reaches = A().reaches;
  // Starting no lower than 1 passes over the blank slot. An elevator is matched on the whole
  // faceNum, a bobbing platform on its low 16 bits alone.
  for (int i = std::max(num + 1, 1); i < (int)reaches.size(); i++) {
    int type = reaches[i].travelType & TRAVELTYPE_MASK;
    if ((type == TRAV_ELEVATOR && reaches[i].faceNum == model) ||
        (type == TRAV_FUNCBOB && (reaches[i].faceNum & 0xffff) == model)) {
      return i;
    }
  }
  return 0;
}

// Filled by position, so the entries must keep the order of the members in botMoveAreaServices_t.
// EntityModelindex serves two neighbouring slots.
const botMoveAreaServices_t scripted = {
    Time,
    Trace,
    PointContents,
    PointAreaNum,
    TraceAreas,
    TraceBoundingBox,
    AreaPresenceType,
    AreaReachability,
    AreaJumpPad,
    AreaDoNotEnter,
    EntityInfo,
    NextEntity,
    EntityModelindex,
    EntityModelindex,
    MoverOriginByModel,
    OnGround,
    Swimming,
    AgainstLadder,
    PredictClientMovement,
    JumpRunStart,
    HorizontalVelocityForJump,
    AreaTravelTime,
    TravelFlagForType,
    AreaContentsTravelFlags,
    ReachabilityFromNum,
    NextAreaReachability,
    NextModelReachability,
};

}  // namespace

// The pointer is set before the table goes in, and the destructor undoes the two in reverse, so
// the table is not installed while active is null.
ScriptedAreas::ScriptedAreas() {
  active = this;
  BotSetMoveAreaServices(&scripted);
}

ScriptedAreas::~ScriptedAreas() {
  BotSetMoveAreaServices(nullptr);
  active = nullptr;
}

ScriptedAreas::Area &ScriptedAreas::addArea(int num, Vec3 mins, Vec3 maxs) {
  Area area{};
  area.num = num;
  area.mins = mins;
  area.maxs = maxs;
  area.presence = PRES_NORMAL | PRES_CROUCH;
  area.contentsTravelFlags = TFLAG_AIR;
  area.reachCount = -1;
  areas.push_back(area);
  // The reference points into the vector and goes stale when a later addArea makes it grow, so
  // adjust the area before adding another.
  return areas.back();
}

ScriptedAreas::Area *ScriptedAreas::area(int num) {
  for (auto &a : areas) {
    if (a.num == num) {
      return &a;
    }
  }
  return nullptr;
}

// The number is the index in reaches, and the blank slot 0 makes the first one 1. It is listed
// under fromArea, which needs no box of its own.
int ScriptedAreas::addReach(const aasReachability_t &reach, int fromArea) {
  reaches.push_back(reach);
  int num = (int)reaches.size() - 1;
  areaReaches[fromArea].push_back(num);
  return num;
}

aasEntityInfo_t &ScriptedAreas::addEntity(int num, int type, int modelIndex, Vec3 origin) {
  aasEntityInfo_t info{};
  info.valid = 1;
  info.type = type;
  info.number = num;
  info.modelIndex = modelIndex;
  VectorSet(info.origin, origin.x, origin.y, origin.z);
  // A repeated number replaces the earlier entity. The returned reference stays good while others
  // are added, since map entries do not move.
  entities[num] = info;
  return entities[num];
}

aasReachability_t MakeReach(int travelType, int areaNum, Vec3 start, Vec3 end, int travelTime) {
  aasReachability_t r{};
  r.areaNum = areaNum;
  r.travelType = travelType;
  VectorSet(r.start, start.x, start.y, start.z);
  VectorSet(r.end, end.x, end.y, end.z);
  // The time is kept in 16 bits, so it should not exceed 65535. Fields not set here stay zero,
  // such as the faceNum that NextModelReachability compares.
  r.travelTime = (uint16_t)travelTime;
  return r;
}

}  // namespace dvtest
