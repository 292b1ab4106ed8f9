// The movement through the real area system on area-writer levels: the test stands in
// for the game module, integrating the bot's position from the elementary actions each
// frame (a small movement model over the fake import table's boxes) and handing it back
// through the entity update and the move state, and counts the frames each way takes
// against a budget worked out from the distance and the running speed.
#include <cmath>
#include <set>
#include <string>

#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_route_fixture.h"

namespace {

constexpr float kFrame = 0.1f;       // a think every tenth of a second
constexpr float kRunSpeed = 320;     // what a full forward press gives on the ground
constexpr float kLadderSpeed = 200;  // climbing speed on a ladder
constexpr float kSwimSpeed = 0.6f * kRunSpeed;
constexpr float kGravity = 800, kJumpVelocity = 270, kStepHeight = 18, kWaterJumpVelocity = 350;
constexpr int kLadderSurface = 0x8;
// The lift of "move_lift": model 1 as entity 5, its box at the top of its travel.
constexpr int kPlatEntity = 5, kPlatModel = 1;
constexpr float kPlatBottom = 176, kPlatTop = 192, kPlatHeight = 192, kPlatSpeed = 200;
const vec3_t kMins = {-15, -15, -24}, kMaxs = {15, 15, 32};
// What a bot on foot may use: the ways of moving a game module allows by default.
constexpr int kTravelFlags = TFLAG_WALK | TFLAG_CROUCH | TFLAG_BARRIERJUMP | TFLAG_JUMP | TFLAG_LADDER |
                             TFLAG_WALKOFFLEDGE | TFLAG_SWIM | TFLAG_WATERJUMP | TFLAG_TELEPORT |
                             TFLAG_ELEVATOR | TFLAG_JUMPPAD | TFLAG_FUNCBOB | TFLAG_AIR | TFLAG_WATER;

// The frames a way of this length needs at running speed, with a quarter more for the
// turns and starts, and a few for what the route adds.
int FrameBudget(float distance, int extra = 10) {
  return (int)std::ceil(distance / (kRunSpeed * kFrame) * 1.25f) + extra;
}

class MoveWorld : public AasRouteTest {
 protected:
  void SetUp() override {
    AasRouteTest::SetUp();
    handle = be->BotAllocMoveState();
    ASSERT_EQ(handle, 1);
  }
  // Loads the level and gives the fake's traces its solids: under each cell's floor
  // down to the next cell below (or far down) and above its ceiling up to the next one
  // above, a wall along each side with no cell beside (but for the sides facing a gap
  // between cells `gap` apart along x), and on a ladder cell's -x side a ladder surface
  // from its floor up to the floor beside it; water fills a water cell.
  void LoadWorld(const aaswriter::Level &l, int gap = 0) {
    level = l;
    Load(level);
    const float s = level.cellSize;
    for (const aaswriter::Cell &c : level.cells) {
      float below = -4096, above = 4096;
      for (const aaswriter::Cell &o : level.cells) {
        if (o.x != c.x || o.y != c.y) continue;
        if (o.ceiling <= c.floor) below = std::max(below, o.ceiling);
        if (o.floor >= c.ceiling) above = std::min(above, o.floor);
      }
      // (a cell right on top of another has no slab between them)
      const float lo[3] = {c.x * s, c.y * s, below}, hi[3] = {(c.x + 1) * s, (c.y + 1) * s, c.floor};
      if (below < c.floor) fake.addBox(lo, hi, CONTENTS_SOLID);
      const float lo2[3] = {c.x * s, c.y * s, c.ceiling}, hi2[3] = {(c.x + 1) * s, (c.y + 1) * s, above};
      if (above > c.ceiling) fake.addBox(lo2, hi2, CONTENTS_SOLID);
      for (int side = 0; side < 4; side++) {
        const int dx = side == 0 ? -1 : side == 1 ? 1 : 0, dy = side == 2 ? -1 : side == 3 ? 1 : 0;
        bool open = false;
        for (const aaswriter::Cell &o : level.cells) {
          open |= o.x == c.x + dx && o.y == c.y + dy;
          open |= gap && dx && o.x == c.x + gap * dx && o.y == c.y;
        }
        if (open) continue;
        float wl[3] = {c.x * s, c.y * s, c.floor}, wh[3] = {(c.x + 1) * s, (c.y + 1) * s, c.ceiling};
        if (dx) (dx < 0 ? wh[0] : wl[0]) = dx < 0 ? c.x * s : (c.x + 1) * s;
        if (dx) (dx < 0 ? wl[0] : wh[0]) = dx < 0 ? c.x * s - 16 : (c.x + 1) * s + 16;
        if (dy) (dy < 0 ? wh[1] : wl[1]) = dy < 0 ? c.y * s : (c.y + 1) * s;
        if (dy) (dy < 0 ? wl[1] : wh[1]) = dy < 0 ? c.y * s - 16 : (c.y + 1) * s + 16;
        fake.addBox(wl, wh, CONTENTS_SOLID);
      }
      if (c.contents & AREACONT_WATER) {
        const float wl[3] = {c.x * s, c.y * s, c.floor}, wh[3] = {(c.x + 1) * s, (c.y + 1) * s, c.ceiling};
        fake.addBox(wl, wh, CONTENTS_WATER);
      }
      if (c.ladder) {
        float top = c.ceiling;
        for (const aaswriter::Cell &o : level.cells) {
          if (o.x == c.x - 1 && o.y == c.y && o.floor > c.floor) top = std::min(top, o.floor);
        }
        const float ll[3] = {c.x * s - 1, c.y * s, c.floor}, lh[3] = {c.x * s, (c.y + 1) * s, top};
        fake.addBox(ll, lh, CONTENTS_SOLID, 1022, kLadderSurface);
      }
    }
  }
  void Load(const aaswriter::Level &level) {
    const std::vector<uint8_t> bytes = aaswriter::Serialize(aaswriter::BuildWorld(level), 0);
    fake.files["maps/" + level.name + ".aas"] = std::string(bytes.begin(), bytes.end());
    ASSERT_EQ(be->BotLoadMap((void *)level.name.c_str()), BL_OK);
    Frame();
    fake.prints.clear();
  }

  botTrace_t Trace(const vec3_t from, const vec3_t to) {
    botTrace_t t{};
    fake.table()->Trace(&t, from, kMins, kMaxs, to, 1, CONTENTS_SOLID);
    return t;
  }
  bool GroundBelow() {
    const vec3_t down = {origin[0], origin[1], origin[2] - 0.25f};
    const botTrace_t t = Trace(origin, down);
    return t.fraction < 1 && t.planeNormal[2] > 0.7f;
  }
  bool AgainstLadder(const vec3_t dir) {
    const vec3_t to = {origin[0] + dir[0], origin[1] + dir[1], origin[2]};
    const botTrace_t t = Trace(origin, to);
    return t.fraction < 1 && (t.surfaceFlags & kLadderSurface);
  }
  bool AgainstWall(const vec3_t dir) {
    const vec3_t to = {origin[0] + dir[0], origin[1] + dir[1], origin[2]};
    return Trace(origin, to).fraction < 1;
  }
  // Moves the box along the velocity for one frame, sliding along what it hits and
  // stepping up onto what is low enough.
  void SlideMove() {
    vec3_t move;
    VectorScale(velocity, kFrame, move);
    for (int bump = 0; bump < 3 && VectorLength(move) > 0.01f; bump++) {
      const vec3_t to = {origin[0] + move[0], origin[1] + move[1], origin[2] + move[2]};
      botTrace_t t = Trace(origin, to);
      if (t.fraction < 1 && t.planeNormal[2] == 0 && onGround) {
        // try the same move a step higher, then down onto the step
        const vec3_t up = {origin[0], origin[1], origin[2] + kStepHeight};
        const botTrace_t tu = Trace(origin, up);
        const vec3_t across = {tu.endPos[0] + move[0], tu.endPos[1] + move[1], tu.endPos[2]};
        const botTrace_t ta = Trace(tu.endPos, across);
        const vec3_t down = {ta.endPos[0], ta.endPos[1], origin[2]};
        const botTrace_t td = Trace(ta.endPos, down);
        if (ta.fraction > t.fraction && td.planeNormal[2] > 0.7f) {
          VectorCopy(td.endPos, origin);
          return;
        }
      }
      VectorCopy(t.endPos, origin);
      if (t.fraction >= 1) return;
      const float into = DotProduct(velocity, t.planeNormal);
      VectorMA(velocity, -into, t.planeNormal, velocity);
      const float left = 1 - t.fraction, intoMove = DotProduct(move, t.planeNormal);
      VectorMA(move, -intoMove, t.planeNormal, move);
      VectorScale(move, left, move);
    }
  }
  // One frame of the game module: the bot's input becomes velocity and position.
  void Integrate(const botInput_t &in, const botMoveResult_t &res) {
    vec3_t wish = {0, 0, 0};
    vec3_t view;
    VectorCopy((res.flags & MOVERESULT_MOVEMENTVIEW) ? res.idealViewAngles : in.viewAngles, view);
    if (in.actionFlags & ACT_MOVE_FORWARD) {
      AngleVectors(view, wish, nullptr, nullptr);
      VectorScale(wish, kRunSpeed, wish);
    } else {
      // the game module reads the direction as a unit vector and the speed up to 400
      VectorNormalize2(in.dir, wish);
      VectorScale(wish, kRunSpeed * std::min(in.speed, 400.0f) / 400, wish);
    }
    vec3_t flat = {wish[0], wish[1], 0};
    VectorNormalize(flat);
    MovePlatform();
    const int touched = Touch();
    if (touched == 1) return;
    onGround = touched ? false : GroundBelow();
    const bool inWater = fake.table()->PointContents(origin) & CONTENTS_WATER;
    if (inWater) {
      // swimming: the press moves the bot in three dimensions; up against a wall it
      // climbs out as the game's water jump does
      VectorScale(wish, kSwimSpeed / kRunSpeed, velocity);
      if (in.actionFlags & ACT_MOVE_UP) {
        velocity[2] = kSwimSpeed;
        if (AgainstWall(flat)) velocity[2] = kWaterJumpVelocity;
      }
      onGround = false;
    } else if (AgainstLadder(flat) && VectorLength(wish) > 0) {
      VectorNormalize(wish);
      VectorScale(wish, kLadderSpeed, velocity);
      onGround = false;
    } else if (touched) {
      velocity[2] -= kGravity * kFrame;  // thrown: the push alone moves the bot
    } else if (onGround) {
      velocity[0] = wish[0];
      velocity[1] = wish[1];
      velocity[2] = 0;
      if (in.actionFlags & (ACT_JUMP | ACT_DELAYED_JUMP)) {
        velocity[2] = kJumpVelocity;
        onGround = false;
      }
    } else {
      // a little steering in the air
      for (int i = 0; i < 2; i++) velocity[i] += (wish[i] - velocity[i]) * 0.1f;
      velocity[2] -= kGravity * kFrame;
    }
    SlideMove();
    if (GroundBelow() && velocity[2] <= 0) velocity[2] = 0;
  }
  // The lift, when the level has one: it rises at 200 a second while the bot stands on
  // it, carrying it, and goes back down two seconds after the bot left it at the top.
  void MovePlatform() {
    if (platBox < 0) return;
    const vec3_t down = {origin[0], origin[1], origin[2] - 0.25f};
    const bool riding = Trace(origin, down).entityNum == kPlatEntity;
    float dz = 0;
    platIdle = riding ? 0 : platIdle + kFrame;
    if (riding && platZ < 0) {
      dz = std::min(kPlatSpeed * kFrame, -platZ);
    } else if (!riding && platIdle > 2 && platZ > -kPlatHeight) {
      dz = -std::min(kPlatSpeed * kFrame, platZ + kPlatHeight);
    }
    platZ += dz;
    fake.boxes[platBox].mins[2] = kPlatBottom + platZ;
    fake.boxes[platBox].maxs[2] = kPlatTop + platZ;
    if (riding) origin[2] += dz;
  }
  // The level's triggers, as the game module runs them when the bot's box touches one.
  // Answers 1 for a teleport, 2 for a push.
  int Touch() {
    for (const aaswriter::BrushEntity &e : level.brushEntities) {
      bool touching = true;
      for (int i = 0; i < 3; i++) {
        touching &= origin[i] + kMaxs[i] > e.mins[i] && origin[i] + kMins[i] < e.maxs[i];
      }
      if (!touching) continue;
      if (e.classname == "trigger_teleport") {
        // to the destination, standing still (its angle is 0)
        VectorCopy(teleportDest, origin);
        VectorClear(velocity);
        teleported = true;
        return 1;
      } else if (e.classname == "trigger_push") {
        // up to the target's height in the time gravity allows, and across in that time
        vec3_t centre, d;
        for (int i = 0; i < 3; i++) centre[i] = (e.mins[i] + e.maxs[i]) * 0.5f;
        VectorSubtract(pushTarget, centre, d);
        const float t = std::sqrt(2 * d[2] / kGravity);
        VectorSet(velocity, 1.1f * d[0] / t, 1.1f * d[1] / t, t * kGravity);
        return 2;
      }
    }
    return 0;
  }
  // Hands the position to the library as the game module does each frame.
  void Feed() {
    botEntityState_t state{};
    state.type = 1;
    VectorCopy(origin, state.origin);
    VectorCopy(lastOrigin, state.oldOrigin);
    VectorCopy(kMins, state.mins);
    VectorCopy(kMaxs, state.maxs);
    state.solid = 2;
    ASSERT_EQ(be->BotUpdateEntity(1, &state), BL_OK);
    if (platBox >= 0) {
      botEntityState_t plat{};
      plat.type = 4;  // a mover
      VectorSet(plat.origin, 0, 0, platZ);
      VectorSet(plat.oldOrigin, 0, 0, platZ);
      plat.solid = 3;  // its brush model
      plat.modelIndex = kPlatModel;
      ASSERT_EQ(be->BotUpdateEntity(kPlatEntity, &plat), BL_OK);
    }
    botInitMove_t init{};
    VectorCopy(origin, init.origin);
    VectorCopy(velocity, init.velocity);
    VectorSet(init.viewOffset, 0, 0, 26);
    init.entityNum = 1;
    init.client = 0;
    init.thinkTime = kFrame;
    init.presenceType = PRES_NORMAL;
    init.orMoveFlags = (GroundBelow() ? MFL_ONGROUND : 0) | (teleported ? MFL_TELEPORTED : 0);
    teleported = false;
    be->BotInitMoveState(handle, &init);
  }
  // Runs the bot toward the goal point until it stands within 16 of it in the goal's
  // area; the frames it took, or -1 past the limit.
  int Run(const vec3_t start, const vec3_t goalPoint, int limit, int travelFlags = kTravelFlags) {
    VectorCopy(start, origin);
    VectorCopy(start, lastOrigin);
    VectorClear(velocity);
    botGoal_t goal{};
    VectorCopy(goalPoint, goal.origin);
    goal.areanum = be->AAS_PointAreaNum((void *)goalPoint);
    VectorSet(goal.mins, -8, -8, -8);
    VectorSet(goal.maxs, 8, 8, 8);
    EXPECT_NE(goal.areanum, 0);
    for (int frame = 0; frame < limit; frame++) {
      Frame();
      Feed();
      const float dx = origin[0] - goalPoint[0], dy = origin[1] - goalPoint[1];
      if (dx * dx + dy * dy < 16 * 16 && be->AAS_PointAreaNum(origin) == goal.areanum) return frame;
      botMoveResult_t res{};
      be->BotMoveToGoal(&res, handle, &goal, travelFlags);
      botInput_t in{};
      EA_GetInput(0, kFrame, &in);
      EA_ResetInput(0);
      VectorCopy(origin, lastOrigin);
      Integrate(in, res);
      visited.insert(be->AAS_PointAreaNum(origin));
      trail += "(" + std::to_string((int)origin[0]) + " " + std::to_string((int)origin[1]) + " " +
               std::to_string((int)origin[2]) + ")";
    }
    return -1;
  }

  int handle = 0;
  vec3_t origin = {0, 0, 0}, velocity = {0, 0, 0}, lastOrigin = {0, 0, 0};
  bool onGround = true;
  aaswriter::Level level;
  vec3_t teleportDest = {0, 0, 0}, pushTarget = {0, 0, 0};  // from the level's entities
  bool teleported = false;                                   // a teleport since the last think
  int platBox = -1;                                          // the lift's box among the fake's
  float platZ = 0, platIdle = 0;                             // its origin's height, its time unused
  std::string trail;      // where the bot went, for a failure's message
  std::set<int> visited;  // the areas it was in
};

TEST_F(MoveWorld, WalksFromOneCornerOfTheGridToTheOther) {
  LoadWorld(aaswriter::MovementLevel("move_grid20"));
  const vec3_t start = {32, 32, 24}, goal = {19 * 64 + 32, 19 * 64 + 32, 24};
  // the walks cross the cells' shared edges at their middles: the way runs in steps
  // across the grid's diagonal
  const int budget = FrameBudget(2 * 19 * 64 * 0.75f);
  const int frames = Run(start, goal, budget);
  EXPECT_GE(frames, 0) << trail;
  EXPECT_GE(frames, (int)(19 * 64 * std::sqrt(2.0f) / (kRunSpeed * kFrame)));  // no faster than running
}

TEST_F(MoveWorld, TheViewTargetFollowsTheRouteByTheLookAhead) {
  LoadWorld(aaswriter::MovementLevel("move_grid20"));
  VectorSet(origin, 32, 32, 24);
  Frame();
  Feed();
  botGoal_t goal{};
  VectorSet(goal.origin, 19 * 64 + 32, 32, 24);  // along the first row
  goal.areanum = be->AAS_PointAreaNum(goal.origin);
  botMoveResult_t res{};
  be->BotMoveToGoal(&res, handle, &goal, kTravelFlags);
  ASSERT_EQ(res.failure, 0);
  // the way runs down from the bot's origin to the first edge walk's start on the
  // floor (32.1 across, 24 down), then along the row's floor from walk to walk: the
  // target is the look-ahead along that line
  const float first = std::sqrt(32.1f * 32.1f + 24 * 24);
  for (const float ahead : {10.0f, 100.0f, 300.0f}) {
    vec3_t target;
    ASSERT_EQ(BotMovementViewTarget(handle, &goal, kTravelFlags, ahead, target), 1) << ahead;
    const float x = ahead < first ? 32 + ahead * 32.1f / first : 64.1f + (ahead - first);
    EXPECT_NEAR(target[0], x, 0.1f) << ahead;
    EXPECT_NEAR(target[1], 32, 0.01f) << ahead;
  }
  // past the goal the way ends there
  vec3_t target;
  EXPECT_EQ(BotMovementViewTarget(handle, &goal, kTravelFlags, 5000, target), 1);
  EXPECT_NEAR(target[0], goal.origin[0], 1);
}

TEST_F(MoveWorld, ClimbsTheStepsAndComesDown) {
  LoadWorld(aaswriter::MovementLevel("move_step"));
  const vec3_t bottom = {20, 32, 24}, top = {160, 32, 32 + 24};
  const int budget = FrameBudget(140);
  int frames = Run(bottom, top, budget);
  EXPECT_GE(frames, 0) << trail;
  trail.clear();
  frames = Run(top, bottom, budget);
  EXPECT_GE(frames, 0) << trail;
}

TEST_F(MoveWorld, JumpsTheGap) {
  LoadWorld(aaswriter::MovementLevel("move_gap"), 2);
  const vec3_t here = {16, 32, 24}, there = {176, 32, 24};
  const int budget = FrameBudget(160);
  int frames = Run(here, there, budget);
  EXPECT_GE(frames, 0) << trail;
  trail.clear();
  frames = Run(there, here, budget);
  EXPECT_GE(frames, 0) << trail;
}

TEST_F(MoveWorld, ClimbsTheLadderToTheLedge) {
  LoadWorld(aaswriter::MovementLevel("move_ladder"));
  const vec3_t floor = {40, 32, 24}, ledge = {-32, 32, 192 + 24};
  // across the shaft looking steeply up the ladder (the ladder's start is 160 up: the
  // bot runs at a fifth of its speed), up at climbing speed, onto the ledge
  const int budget = FrameBudget(5 * 25 + 32 + 32) + (int)std::ceil(192 / (kLadderSpeed * kFrame) * 1.25f);
  const int frames = Run(floor, ledge, budget);
  EXPECT_GE(frames, 0) << trail;
}

TEST_F(MoveWorld, SwimsThroughThePoolAndJumpsOut) {
  LoadWorld(aaswriter::MovementLevel("move_water"));
  const vec3_t here = {24, 32, 24}, there = {176, 32, 24};
  // to the edge and down, across the pool at swimming speed, up and out
  const float swim = 64 + 104;
  const int budget = FrameBudget(72 - 24 + 104 + swim * kRunSpeed / kSwimSpeed + 24 + 48);
  const int frames = Run(here, there, budget);
  EXPECT_GE(frames, 0) << trail;
  EXPECT_TRUE(visited.count(2)) << "the bot never entered the pool: " << trail;
}

TEST_F(MoveWorld, TakesTheTeleporterAcrossTheGap) {
  LoadWorld(aaswriter::MovementLevel("move_teleporter"), 2);
  VectorSet(teleportDest, 224, 32, 24);
  const vec3_t here = {24, 32, 24}, there = {232, 32, 24};
  // to the trigger; the teleport takes no time
  const int frames = Run(here, there, FrameBudget(96 - 15 - 24 + 8));
  EXPECT_GE(frames, 0) << trail;
  EXPECT_FALSE(visited.count(0)) << "the bot fell into the gap: " << trail;
}

TEST_F(MoveWorld, RidesTheJumpPadUp) {
  LoadWorld(aaswriter::MovementLevel("move_jumppad"));
  VectorSet(pushTarget, 96, 32, 288);
  const vec3_t here = {-40, 32, 24}, there = {100, 32, 192 + 24};
  // onto the pad, then the flight: the rise and the fall
  const float rise = std::sqrt(2 * (288 - 8) / kGravity), fall = std::sqrt(2 * (288 - 216) / kGravity);
  const int frames = Run(here, there, FrameBudget(40 + 16 - 15) + (int)std::ceil((rise + fall) / kFrame));
  EXPECT_GE(frames, 0) << trail;
}

class MoveWorldLift : public MoveWorld {
 protected:
  void SetUp() override {
    MoveWorld::SetUp();
    fake.entityText =
        "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n"
        "\"height\" \"192\"\n}\n";
    fake.inlineModels[kPlatModel] = {{0, 0, kPlatBottom}, {64, 64, kPlatTop}};
    LoadWorld(aaswriter::MovementLevel("move_lift"));
    // the platform is the lift cell's floor: down at the bottom, its top at 0
    for (size_t i = 0; i < fake.boxes.size(); i++) {
      const dvtest::FakeBotImports::MapBox &b = fake.boxes[i];
      if (b.mins[0] == 0 && b.maxs[0] == 64 && b.maxs[2] == 0) fake.boxes.erase(fake.boxes.begin() + (long)i);
    }
    platZ = -kPlatHeight;
    const float pmins[3] = {0, 0, kPlatBottom + platZ}, pmaxs[3] = {64, 64, kPlatTop + platZ};
    fake.addBox(pmins, pmaxs, CONTENTS_SOLID, kPlatEntity);
    platBox = (int)fake.boxes.size() - 1;
  }
};

TEST_F(MoveWorldLift, TheReachabilityAreaOnTheLiftIsWhereItGoes) {
  VectorSet(origin, 32, 32, 24);
  Frame();
  Feed();
  // on the platform: the elevator's destination, not the lift cell the bot is in
  EXPECT_EQ(be->AAS_PointAreaNum(origin), 2);
  EXPECT_EQ(BotReachabilityArea(origin, 1), 3);
  // on the floor beside it: the floor's own area
  const vec3_t floor = {-32, 32, 24};
  EXPECT_EQ(BotReachabilityArea(floor, 1), 1);
  // a point in no area, just outside the level's wall: the area the probes reach
  const vec3_t wall = {-66, 32, 24};
  EXPECT_EQ(be->AAS_PointAreaNum((void *)wall), 0);
  EXPECT_EQ(BotNearestRoutableArea(wall), 1);
}

TEST_F(MoveWorldLift, RidesTheLiftUp) {
  const vec3_t here = {-40, 32, 24}, there = {100, 32, 192 + 24};
  // onto the platform, up at its speed, off onto the upper floor
  const int frames = Run(here, there, FrameBudget(40 + 32 + 68) + (int)std::ceil(kPlatHeight / (kPlatSpeed * kFrame)));
  EXPECT_GE(frames, 0) << trail;
  EXPECT_EQ(platZ, 0) << "the platform did not carry the bot up: " << trail;
}

}  // namespace
