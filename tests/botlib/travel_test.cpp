// Travel routines on the scripted areas: for each travel type, the elementary actions a
// bot presses (direction, speed, jump, crouch, view) and the result it reports, with the
// shared gap, barrier, walking and air-steering tests, movers, the grapple and weapon
// jumps.
#include <cmath>

#include "botlib/l_random.h"
#include "tests/botlib/move_fixture.h"

namespace {

using dvtest::MakeReach;

// Adds nothing to MoveTest; it only gives the routines on foot, in water and in the air a suite
// name of their own.
class Travel : public MoveTest {};

TEST_F(Travel, WalkTurnsTowardTheEndNearTheStartAndSlowsForAGap) {
  // 5 units beside the start: head for the end
  aasReachability_t r = MakeReach(TRAV_WALK, 2, V(0, 5, 24), V(100, 0, 24));
  botMoveResult_t res = BotTravelWalk(ms, &r);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  // Moving to the next frame drops the presses made so far, so that the next Input() shows only
  // what the following call does.
  NextFrame();

  // the floor ends 12 units ahead: the first probe beyond it is at 16
  areas.floorAt = [](float x, float) { return x < 12 ? 0.0f : NAN; };
  r = MakeReach(TRAV_WALK, 2, V(200, 0, 24), V(300, 0, 24));
  BotTravelWalk(ms, &r);
  botInput_t in = Input();
  EXPECT_FLOAT_EQ(in.speed, 72);
  EXPECT_FALSE(in.actionFlags & ACT_BIT80000);
  NextFrame();
  // The flag stays set for the rest of the test. It halves the open-floor speed from 400 to 200
  // and also lowers the speed before the gap from 72 to 36.
  ms->moveFlags |= MFL_WALK;
  BotTravelWalk(ms, &r);
  in = Input();
  EXPECT_FLOAT_EQ(in.speed, 36);
  EXPECT_TRUE(in.actionFlags & ACT_BIT80000);
  NextFrame();
  areas.floorAt = [](float, float) { return 0.0f; };
  BotTravelWalk(ms, &r);
  in = Input();
  EXPECT_FLOAT_EQ(in.speed, 200);
  EXPECT_TRUE(in.actionFlags & ACT_BIT80000);
}

TEST_F(Travel, WalkCrouchesNearTheStartOfACrouchOnlyArea) {
  // Area 2 is the area the reachability leads to, and it admits only the crouched presence. The
  // bot crouches 15 units from the start but not yet at 25, so the limit lies between them.
  areas.addArea(2, V(100, -50, 0), V(200, 50, 100)).presence = PRES_CROUCH;
  aasReachability_t r = MakeReach(TRAV_WALK, 2, V(15, 0, 24), V(100, 0, 24));
  BotTravelWalk(ms, &r);
  EXPECT_TRUE(Input().actionFlags & ACT_CROUCH);
  NextFrame();
  r = MakeReach(TRAV_WALK, 2, V(25, 0, 24), V(100, 0, 24));
  BotTravelWalk(ms, &r);
  EXPECT_FALSE(Input().actionFlags & ACT_CROUCH);
}

TEST_F(Travel, CrouchAndBarrierJump) {
  // Start and end lie in different directions, and the expected (0, 1, 0) shows that crouch travel
  // heads for the end and ignores the start.
  aasReachability_t r = MakeReach(TRAV_CROUCH, 2, V(10, 0, 24), V(0, 80, 24));
  BotTravelCrouch(ms, &r);
  botInput_t in = Input();
  EXPECT_TRUE(in.actionFlags & ACT_CROUCH);
  EXPECT_FLOAT_EQ(in.speed, 400);
  EXPECT_VEC3_NEAR(in.dir, 0, 1, 0, 1e-5);
  NextFrame();

  const struct {
    float dist;
    bool jumps;
    float speed;
  } cases[] = {{8, true, 0}, {30, false, 180}, {100, false, 360}};
  // The approach speeds fit 6 times the distance with a ceiling of 360: 30 units give 180, while
  // 100 units would give 600 and are held at 360. At 8 units the bot jumps and no longer moves.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dist);
    r = MakeReach(TRAV_BARRIERJUMP, 2, V(c.dist, 0, 24), V(c.dist + 20, 0, 64));
    botMoveResult_t res = BotTravelBarrierJump(ms, &r);
    in = Input();
    EXPECT_EQ((in.actionFlags & ACT_JUMP) != 0, c.jumps);
    EXPECT_FLOAT_EQ(in.speed, c.speed);
    EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
    NextFrame();
    NextFrame();  // two resets: a jump may be pressed again
  }

  // still rising onto the barrier: nothing at all
  Place(V(0, 0, 24), V(0, 0, 300), 0);
  // Start and bot share one position, so only the vertical speed differs between the two calls: at
  // 300 the routine waits, at 200 it steers for the end.
  r = MakeReach(TRAV_BARRIERJUMP, 2, V(0, 0, 24), V(20, 0, 64));
  botMoveResult_t res = BotCompleteBarrierJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 0, 0, 0);
  Place(V(0, 0, 24), V(0, 0, 200), 0);
  res = BotCompleteBarrierJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  EXPECT_VEC3_NEAR(res.moveDir, 20, 0, 0, 1e-4);  // not normalised
}

TEST_F(Travel, JumpRunsUpThenJumpsDelaysOrKeepsRunningByDistance) {
  // run-up area behind the jump point at x = 0, toward -x; the end lies ahead at +x
  areas.addArea(1, V(-1000, -100, -100), V(0.5f, 100, 200));
  ms->reachAreaNum = 1;
  // A recognisable number: the routine copies it into jumpReach when the run toward the end
  // begins, and BotCompleteJump steers only when jumpReach is set.
  ms->lastReachNum = 7;
  aasReachability_t r = MakeReach(TRAV_JUMP, 2, V(0, 0, 24), V(200, 0, 24));
  const struct {
    float x;
    int bits;
    float speed;
    float dirX;
  } cases[] = {
      {-20, ACT_JUMP, 400, 1},          // between the run-up start and the jump point
      {-28, ACT_DELAYED_JUMP, 400, 1},  // a little farther: the jump waits
      {-31, ACT_DELAYED_JUMP, 400, 1},
      {-32, 0, 400, 1},
      {-40, 0, 400, 1},                 // no jump this frame, still toward the end
      {-82, 0, 400, 1},                 // within 5 of the run-up start (-80)
      {-100, 0, 100, 1},                // behind the run-up start: back to it at 5 x 20
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    Place(V(c.x, 0, 24));
    // Cleared for each case, or the 7 from the previous one would hide that the last case leaves
    // it alone.
    ms->jumpReach = 0;
    botMoveResult_t res = BotTravelJump(ms, &r);
    botInput_t in = Input();
    EXPECT_EQ(in.actionFlags & (ACT_JUMP | ACT_DELAYED_JUMP), c.bits);
    EXPECT_FLOAT_EQ(in.speed, c.speed);
    EXPECT_NEAR(res.moveDir[0], c.dirX, 1e-5);
    // The -90 only separates the last case from the others. At -100 the bot is still walking to
    // the run-up start, so the jump has not begun and jumpReach stays 0.
    EXPECT_EQ(ms->jumpReach, c.x > -90 ? 7 : 0);
    NextFrame();
    NextFrame();
  }
}

TEST_F(Travel, CompleteJumpSteersOnlyAfterTheJumpAndUntilPastTheEnd) {
  aasReachability_t r = MakeReach(TRAV_JUMP, 2, V(-100, 0, 24), V(100, 0, 24));
  // In the air and moving, but with jumpReach still 0: the bot has not jumped for this
  // reachability, so the routine presses nothing.
  Place(V(0, 0, 60), V(300, 0, 0), 0);
  botMoveResult_t res = BotCompleteJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 0, 0, 0);
  ms->jumpReach = 3;
  res = BotCompleteJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  NextFrame();
  // 10 units past the end at x = 100 and still moving away. Steering on would only carry the bot
  // farther or turn it round, so nothing is pressed.
  Place(V(110, 0, 24), V(300, 0, 0), 0);
  res = BotCompleteJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
}

TEST_F(Travel, MovingWithinTheGoalAreaSlowsToAStop) {
  const struct {
    float dist, speed;
  } cases[] = {{2, 0}, {50, 200}, {300, 400}};
  // The speeds fit 4 times the distance up to 400: 50 units give 200, and 300 units reach the
  // ceiling. At 2 units the product would be 8, but the bot stops altogether.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dist);
    botGoal_t goal{};
    // The goal is 16 units above the bot, so a direction with no vertical part shows that height
    // is ignored while walking.
    VectorSet(goal.origin, c.dist, 0, 40);
    goal.areanum = 5;
    // Stale values from an earlier route. Inside the goal area no reachability is being followed,
    // so the routine has to clear both and remember the goal's area instead.
    ms->lastReachNum = 9;
    ms->lastAreaNum = 4;
    botMoveResult_t res = BotMoveWithinGoalArea(ms, &goal);
    EXPECT_FLOAT_EQ(Input().speed, c.speed);
    EXPECT_EQ(res.travelType, TRAV_WALK);
    EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);  // flat while walking
    EXPECT_EQ(ms->lastReachNum, 0);
    EXPECT_EQ(ms->lastAreaNum, 0);
    EXPECT_EQ(ms->lastGoalAreaNum, 5);
    NextFrame();
  }
  // swimming: toward the goal in three dimensions, with the swimming view
  ms->moveFlags |= MFL_SWIMMING;
  botGoal_t goal{};
  // Exactly 100 units above the bot, which gives the direction straight up and a view pitch of
  // -90, since negative pitch looks up.
  VectorSet(goal.origin, 0, 0, 124);
  botMoveResult_t res = BotMoveWithinGoalArea(ms, &goal);
  EXPECT_EQ(res.travelType, TRAV_SWIM);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 0, 1, 1e-5);
  EXPECT_TRUE(res.flags & MOVERESULT_SWIMVIEW);
  EXPECT_NEAR(res.idealViewAngles[0], -90, 1e-3);
}

TEST_F(Travel, GapAheadFindsTheFirstDrySampleBeyondTheEdge) {
  vec3_t origin = {0, 0, 24}, ahead = {1, 0, 0};
  areas.floorAt = [](float x, float) { return x < 20 ? 0.0f : -200.0f; };
  // The probes at 8 and 16 still find floor, and the one at 24 is the first beyond the edge at 20.
  // The result is that probe distance, not the edge itself.
  EXPECT_FLOAT_EQ(BotGapAhead(origin, ahead, 1), 24);
  // a drop no deeper than a step and a bit is no gap
  areas.floorAt = [](float x, float) { return x < 20 ? 0.0f : -25.0f; };
  EXPECT_FLOAT_EQ(BotGapAhead(origin, ahead, 1), 0);
  areas.floorAt = [](float x, float) { return x < 20 ? 0.0f : -27.0f; };
  EXPECT_FLOAT_EQ(BotGapAhead(origin, ahead, 1), 24);
  // the probe ends 20 units above water: the fall is broken
  areas.floorAt = [](float x, float) { return x < 20 ? 0.0f : NAN; };
  areas.contents.push_back({V(20, -100, -200), V(200, 100, -45), CONTENTS_WATER});
  EXPECT_FLOAT_EQ(BotGapAhead(origin, ahead, 1), 0);
  // nothing below the bot at all
  areas.floorAt = [](float, float) { return NAN; };
  // This 1 is no probe distance, as those are multiples of 8. It only tells callers that the
  // result is not 0, so there is a gap.
  EXPECT_FLOAT_EQ(BotGapAhead(origin, ahead, 1), 1);
}

TEST_F(Travel, WalkTowardRefusesLavaFallsAndBeingHeldUp) {
  vec3_t dir = {1, 0, 0};
  const struct {
    int stopEvent;
    float moved;
    int result;
  } cases[] = {
      {PSTOP_ENTERLAVA, 40, 0}, {PSTOP_ENTERSLIME, 40, 0}, {PSTOP_GROUNDDAMAGE, 40, 0},
      {PSTOP_ENTERWATER, 40, 1}, {0, 19, 0},  // under half of think time x speed
      {0, 21, 1},
  };
  // With a think time of 0.1 and a speed of 400 a free walk covers 40 units, so half is 20: 19
  // counts as held up and 21 as moved. The hazards are refused even at the full 40, whereas
  // entering water is accepted.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stopEvent);
    SCOPED_TRACE(c.moved);
    // The scripted prediction stands in for the physics, so each case decides how far the bot gets
    // and what stops it.
    areas.predict = [&](const dvtest::ScriptedAreas::PredictCall &call) {
      aasPredictedMove_t m{};
      VectorSet(m.endPos, call.origin.x + c.moved, call.origin.y, call.origin.z);
      m.stopEvent = c.stopEvent;
      m.frames = 2;
      return m;
    };
    EXPECT_EQ(BotWalkToward(ms, dir, 400, 0), c.result);
    botInput_t in = Input();
    // A refused walk must press nothing, since callers may then try another direction in the same
    // frame.
    EXPECT_FLOAT_EQ(in.speed, c.result ? 400 : 0);
    // The marker for a jump in the previous frame is masked out because it is bookkeeping, not an
    // action of this call.
    EXPECT_EQ(in.actionFlags & ~ACT_JUMPED_LAST_FRAME, 0);
    NextFrame();
  }
  // the prediction asked: two frames of the command movement from half a unit up
  const auto &call = areas.predictCalls.back();
  EXPECT_EQ(call.cmdFrames, 2);
  EXPECT_EQ(call.maxFrames, 2);
  EXPECT_EQ(call.stopEvent, 0x3C);
  // The bot's origin is at 24, and the half unit keeps the predicted box from starting in contact
  // with the floor.
  EXPECT_FLOAT_EQ(call.origin.z, 24.5f);
  EXPECT_FLOAT_EQ(call.cmdMove.x, 400);
  EXPECT_FLOAT_EQ(call.frameTime, 0.1f);
}

TEST_F(Travel, WalkTowardJumpsGapsAndCrouchesWhenAsked) {
  vec3_t dir = {1, 0, 0};
  // a gap ahead turns the walk into a jump, predicted for up to 30 frames
  areas.floorAt = [](float x, float) { return x < 12 ? 0.0f : NAN; };
  // Landing after 8 of the 30 allowed frames is what makes this jump acceptable; the distance of
  // 100 also clears the test for being held up.
  areas.predict = [](const dvtest::ScriptedAreas::PredictCall &call) {
    aasPredictedMove_t m{};
    VectorSet(m.endPos, call.origin.x + 100, call.origin.y, call.origin.z);
    m.frames = 8;
    return m;
  };
  EXPECT_EQ(BotWalkToward(ms, dir, 400, 0), 1);
  EXPECT_TRUE(Input().actionFlags & ACT_JUMP);
  EXPECT_EQ(areas.predictCalls.back().maxFrames, 30);
  // The same stop bits as for a walk, 0x3C, plus the bit 0x01, which is asked for only when the
  // prediction starts with a jump.
  EXPECT_EQ(areas.predictCalls.back().stopEvent, 0x3D);
  EXPECT_FLOAT_EQ(areas.predictCalls.back().cmdMove.z, 400);
  NextFrame();
  NextFrame();
  // a jump that never lands is refused
  areas.predict = [](const dvtest::ScriptedAreas::PredictCall &call) {
    aasPredictedMove_t m{};
    VectorSet(m.endPos, call.origin.x + 100, call.origin.y, call.origin.z);
    // Using up all 30 frames means the prediction ran out before a landing, so the distance gained
    // does not count.
    m.frames = 30;
    return m;
  };
  EXPECT_EQ(BotWalkToward(ms, dir, 400, 0), 0);
  NextFrame();
  areas.floorAt = [](float, float) { return 0.0f; };
  // Without a script the fake answers by itself and still records the call, so the presence asked
  // for can be checked below.
  areas.predict = nullptr;
  EXPECT_EQ(BotWalkToward(ms, dir, 400, MOVE_CROUCH), 1);
  EXPECT_TRUE(Input().actionFlags & ACT_CROUCH);
  EXPECT_EQ(areas.predictCalls.back().presence, PRES_CROUCH);
  // in the air without a barrier jump: nothing pressed, but it counts as moved
  NextFrame();
  // The ground state exists twice, in the scripted world and in the bot's move flags, and both are
  // changed so that they agree.
  areas.onGround = false;
  ms->moveFlags &= ~MFL_ONGROUND;
  EXPECT_EQ(BotWalkToward(ms, dir, 400, 0), 1);
  EXPECT_FLOAT_EQ(Input().speed, 0);
}

TEST_F(Travel, BarrierJumpNeedsABarrierHigherThanAStep) {
  vec3_t dir = {1, 0, 0};
  // the barrier's top lies under the point half a think step ahead (5 units at 100)
  for (float height : {17.0f, 20.0f, 31.0f}) {
    SCOPED_TRACE(height);
    // At speed 100 and a think time of 0.1 a step is 10 units, so the probe lies at x = 5. The
    // rise begins at x = 2, which puts the probe on top of the barrier.
    areas.floorAt = [height](float x, float) { return x > 2 ? height : 0.0f; };
    int jumped = BotTryBarrierJump(ms, dir, 100);
    // 17 can be walked up and needs no jump; 20 and 31 are above the step height of 18 and do.
    EXPECT_EQ(jumped, height >= 18 ? 1 : 0);
    EXPECT_EQ((ms->moveFlags & MFL_BARRIERJUMP) != 0, jumped == 1);
    botInput_t in = Input();
    EXPECT_EQ((in.actionFlags & ACT_JUMP) != 0, jumped == 1);
    // The routine sets this flag and does not take it back here, so it is cleared by hand;
    // otherwise the next height would start as if already jumping.
    ms->moveFlags &= ~MFL_BARRIERJUMP;
    NextFrame();
    NextFrame();
  }
}

TEST_F(Travel, SteerInAirAimsAtTheLandingAndGivesUpWhileStillRising) {
  vec3_t origin = {0, 0, 100}, target = {10, 0, 0}, dir;
  vec3_t still = {0, 0, 0};
  float speed;
  // Without horizontal speed the bot would land directly below itself, so the whole 10 units to
  // the target are left to steer.
  ASSERT_EQ(BotSteerInAir(origin, still, target, dir, &speed), 1);
  EXPECT_VEC3_NEAR(dir, 1, 0, 0, 1e-5);
  EXPECT_FLOAT_EQ(speed, 130);  // 13 x the 10 units left
  vec3_t rising = {0, 0, 5000};
  // When the landing cannot be predicted the routine returns 0 with a zero direction and the speed
  // 400. Callers must then choose a direction of their own, as the jump pad's completion does.
  EXPECT_EQ(BotSteerInAir(origin, rising, target, dir, &speed), 0);
  EXPECT_VEC3_NEAR(dir, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(speed, 400);
  // the jump pad's completion falls back to straight movement toward the end
  Place(V(0, 0, 100), V(0, 0, 5000), 0);
  aasReachability_t r = MakeReach(TRAV_JUMPPAD, 2, V(0, 0, 24), V(0, 300, 0));
  botMoveResult_t res = BotCompleteJumpPad(ms, &r);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 1, 0, 1e-5);
  EXPECT_FLOAT_EQ(Input().speed, 400);
}

TEST_F(Travel, WalkOffLedgeSpeeds) {
  const struct {
    const char *what;
    dvtest::Vec3 start, end;
    float speed;
  } cases[] = {
      {"near the edge, short span", V(30, 0, 24), V(40, 0, -100), 100},
      {"near the edge, the jump speed", V(10, 0, 24), V(110, 0, -76), 200},
      {"near the edge, too far to jump", V(10, 0, 24), V(410, 0, 200), 400},
      {"far from the edge, short span", V(60, 0, 24), V(70, 0, -100), 384},
      {"far from the edge, long span", V(60, 0, 24), V(160, 0, -100), 400},
  };
  // The bot stands at x = 0, so the start's x is its distance from the edge: 30 and 10 count as
  // near, 60 as far. For the 200 in the second case, a fall of 100 units takes half a second at a
  // gravity of 800, and a span of 100 in that time needs 200 units a second.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    aasReachability_t r = MakeReach(TRAV_WALKOFFLEDGE, 2, c.start, c.end);
    botMoveResult_t res = BotTravelWalkOffLedge(ms, &r);
    EXPECT_NEAR(Input().speed, c.speed, 1e-3);
    EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
    NextFrame();
  }
  // in the air: toward a point 16 units beyond the end (36), landing at 27
  Place(V(0, 0, 100), V(60, 0, 0), 0);
  aasReachability_t r = MakeReach(TRAV_WALKOFFLEDGE, 2, V(-10, 0, 24), V(20, 0, 0));
  botMoveResult_t res = BotCompleteWalkOffLedge(ms, &r);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  EXPECT_NEAR(Input().speed, 13 * 9, 1e-3);
}

TEST_F(Travel, LadderSwimWaterJumpTeleportAndJumpPad) {
  aasReachability_t r = MakeReach(TRAV_LADDER, 2, V(0, 0, 24), V(0, 100, 124));
  botMoveResult_t res = BotTravelLadder(ms, &r);
  botInput_t in = Input();
  EXPECT_TRUE(in.actionFlags & ACT_MOVE_FORWARD);
  EXPECT_FLOAT_EQ(in.speed, 0);
  EXPECT_EQ(res.flags, MOVERESULT_MOVEMENTVIEW);
  // The end is 100 units to the side and 100 up, so both normalised parts are the square root of
  // one half. The upward part counts three times for the view, which gives a pitch of about -71.6
  // instead of -45.
  EXPECT_NEAR(res.idealViewAngles[0], -RAD2DEG(atan2(3 * M_SQRT1_2, M_SQRT1_2)), 1e-3);
  EXPECT_NEAR(res.idealViewAngles[1], 90, 1e-3);
  NextFrame();

  r = MakeReach(TRAV_SWIM, 2, V(0, 0, 124), V(0, 0, 200));
  res = BotTravelSwim(ms, &r);
  EXPECT_EQ(res.flags, MOVERESULT_SWIMVIEW);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 0, 1, 1e-5);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  NextFrame();

  // the random climb: a draw of 0.5 adds 15 units
  BotSetRandomSource([] { return 16384; });
  r = MakeReach(TRAV_WATERJUMP, 2, V(0, 0, 24), V(30, 0, 24));
  res = BotTravelWaterJump(ms, &r);
  in = Input();
  EXPECT_TRUE(in.actionFlags & ACT_MOVE_FORWARD);
  EXPECT_TRUE(in.actionFlags & ACT_MOVE_UP);
  EXPECT_EQ(res.flags, MOVERESULT_MOVEMENTVIEW);
  // Compares the ratio of the two parts, 15 up for 30 ahead, so the length of the direction does
  // not matter.
  EXPECT_NEAR(res.moveDir[2] / res.moveDir[0], 15.0f / 30.0f, 1e-3);
  NextFrame();
  // completing it: nothing while the game says the water jump runs, nor out of water
  ms->moveFlags |= MFL_WATERJUMP;
  BotCompleteWaterJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  ms->moveFlags &= ~MFL_WATERJUMP;
  BotCompleteWaterJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  // The box ends at z = 0, under the bot's origin. Its presence is the only change from the call
  // before, so the water is what makes the completion act.
  areas.contents.push_back({V(-100, -100, -100), V(100, 100, 0), CONTENTS_WATER});
  res = BotCompleteWaterJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  // The end is level with the bot, so the 70 is purely an added climb. The tolerance is wide
  // because the draw of 16384 is only nearly one half.
  EXPECT_VEC3_NEAR(res.moveDir, 30, 0, 70, 1e-2);  // not normalised
  // The replaced random source is library state and would stay in force for later tests.
  BotSetRandomSource(nullptr);
  NextFrame();

  r = MakeReach(TRAV_TELEPORT, 2, V(20, 0, 24), V(1000, 0, 24));
  // Once the bot has been teleported the start lies behind it in another place, so the routine
  // must not walk on toward it.
  ms->moveFlags |= MFL_TELEPORTED;
  res = BotTravelTeleport(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  ms->moveFlags &= ~MFL_TELEPORTED;
  res = BotTravelTeleport(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 200);
  NextFrame();

  r = MakeReach(TRAV_JUMPPAD, 2, V(20, 0, 24), V(1000, 0, 24));
  res = BotTravelJumpPad(ms, &r);
  EXPECT_VEC3_NEAR(res.moveDir, 20, 0, 0, 1e-4);  // not normalised
  EXPECT_FLOAT_EQ(Input().speed, 400);
}

TEST_F(Travel, TestBlockedReportsEntitiesInTheWayAndUnderARouteless) {
  botMoveResult_t res{};
  vec3_t dir = {1, 0, 0};
  // The box begins 16 units ahead in the direction of travel, so the forward test finds it and
  // reports it without the on-top flag.
  areas.entityBoxes.push_back({7, V(16, -16, 0), V(48, 16, 60)});
  BotTestBlocked(ms, dir, 1, &res);
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 7);
  EXPECT_EQ(res.flags, 0);
  // standing on an entity in an area without reachabilities
  areas.entityBoxes = {{8, V(-20, -20, -10), V(20, 20, 0)}};
  // Emptied so that the entity found in the first part cannot be mistaken for a result of the
  // second.
  res = {};
  // The third argument decides whether the ground under the bot is examined: with 0 entity 8 goes
  // unnoticed, with 1 the same scene reports it.
  BotTestBlocked(ms, dir, 0, &res);
  EXPECT_EQ(res.blocked, 0);
  BotTestBlocked(ms, dir, 1, &res);
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 8);
  EXPECT_EQ(res.flags, MOVERESULT_ONTOPOFOBSTACLE);
}

// A null routine means there is nothing to run for that type or phase, so callers have to test for
// it. The last case checks that a team restriction added to the type is masked off before the
// lookup.
TEST_F(Travel, DispatchTables) {
  const struct {
    int type;
    botTravelRoutine_t step, completion;
  } cases[] = {
      {TRAV_WALK, BotTravelWalk, BotTravelWalk},
      {TRAV_CROUCH, BotTravelCrouch, nullptr},
      {TRAV_BARRIERJUMP, BotTravelBarrierJump, BotCompleteBarrierJump},
      {TRAV_JUMP, BotTravelJump, BotCompleteJump},
      {TRAV_LADDER, BotTravelLadder, BotTravelLadder},
      {TRAV_WALKOFFLEDGE, BotTravelWalkOffLedge, BotCompleteWalkOffLedge},
      {TRAV_SWIM, BotTravelSwim, BotTravelSwim},
      {TRAV_WATERJUMP, BotTravelWaterJump, BotCompleteWaterJump},
      {TRAV_TELEPORT, BotTravelTeleport, nullptr},
      {TRAV_ELEVATOR, BotTravelElevator, BotCompleteElevator},
      {TRAV_ROCKETJUMP, BotTravelRocketJump, BotCompleteWeaponJump},
      {TRAV_HVXJUMP, BotTravelHvxJump, BotCompleteWeaponJump},
      {TRAV_GRAPPLEHOOK, BotTravelGrapple, BotTravelGrapple},
      {TRAV_TYPE15, nullptr, nullptr},
      {TRAV_TYPE17, nullptr, nullptr},
      {TRAV_JUMPPAD, BotTravelJumpPad, BotCompleteJumpPad},
      {TRAV_FUNCBOB, BotTravelBobbing, BotCompleteBobbing},
      {TRAV_INVALID, nullptr, nullptr},
      {20, nullptr, nullptr},
      {TRAV_WALK | TRAV_NOTTEAM2, BotTravelWalk, BotTravelWalk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(BotTravelStepRoutine(c.type), c.step);
    EXPECT_EQ(BotTravelCompletionRoutine(c.type), c.completion);
  }
}

TEST(AngleDelta, WrapsAroundHalfATurn) {
  const struct {
    float a, b, delta;
  } cases[] = {
      {45, 30, 15}, {30, 45, -15}, {10, 350, 20}, {350, 10, -20},
      {180, 0, 180}, {0, 180, -180}, {190, 0, -170}, {0, 190, 170}, {90, 90, 0},
  };
  // Only differences beyond half a turn wrap: 10 - 350 = -340 becomes 20, and 190 becomes -170.
  // Exactly 180 and -180 keep their sign, so the result depends on the order of the arguments.
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(BotAngleDelta(c.a, c.b), c.delta) << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------- movers

class Movers : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    // The box has its top at 0 and is 8 units thick, so the height of an entity with this model is
    // the height of the platform's surface.
    fake.inlineModels[3] = {{-32, -32, -8}, {32, 32, 0}};
  }
  // The platform entity 50 of model 3 with its top at the given height.
  void Platform(float top, bool standing) {
    areas.addEntity(50, 4, 3, V(0, 0, top));
    // Old boxes go first, so that a platform placed with standing false cannot still be felt under
    // the bot from an earlier call.
    areas.entityBoxes.clear();
    if (standing) {
      // The entity alone can be found by its model, but standing on it is detected through this
      // solid box under the bot's feet.
      areas.entityBoxes.push_back({50, V(-32, -32, top - 8), V(32, 32, top)});
    }
  }
  aasReachability_t Lift(dvtest::Vec3 start, dvtest::Vec3 end) {
    aasReachability_t r = MakeReach(TRAV_ELEVATOR, 2, start, end);
    // For an elevator the face number carries the model number, which is how the routines find the
    // platform's entity.
    r.faceNum = 3;
    return r;
  }
};

TEST_F(Movers, ElevatorRideWalksOffAtTheTopAndWaitsInTheMiddle) {
  Platform(100, true);
  // 24 units above the platform's top, the height at which the bot's origin rests on a floor, and
  // 20 units off its middle.
  Place(V(20, 0, 124));
  // 20 below the top: off toward the end
  aasReachability_t r = Lift(V(0, 0, 24), V(120, 0, 144));
  ASSERT_EQ(BotStandsOnMover(ms, &r), 1);
  botMoveResult_t res = BotTravelElevator(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  NextFrame();
  // 100 below: to the platform's middle
  r = Lift(V(0, 0, 24), V(120, 0, 224));
  res = BotTravelElevator(ms, &r);
  // 4 times the 20 units to the middle. Staying there keeps the bot clear of the shaft's edges
  // during the ride.
  EXPECT_FLOAT_EQ(Input().speed, 80);
  EXPECT_VEC3_NEAR(res.moveDir, -1, 0, 0, 1e-5);
  NextFrame();
  // within 10 units of it: stand still
  Place(V(8, 0, 124));
  res = BotTravelElevator(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 0, 0, 0);
}

TEST_F(Movers, ElevatorBoardingWaitsWhileThePlatformIsUp) {
  Platform(300, false);
  // 30 units from the boarding point. The bot still walks up to it while waiting, at 6 x 30 = 180,
  // the same speed as when it boards below.
  Place(V(-30, 0, 24));
  aasReachability_t r = Lift(V(0, 0, 24), V(200, 0, 324));
  botMoveResult_t res = BotTravelElevator(ms, &r);
  EXPECT_EQ(res.type, MOVERESULT_WAITELEVATOR);
  EXPECT_TRUE(res.flags & MOVERESULT_WAITING);
  EXPECT_FLOAT_EQ(Input().speed, 180);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  NextFrame();
  // the platform down (its top below the boarding height): board it, no waiting
  Platform(10, false);
  res = BotTravelElevator(ms, &r);
  EXPECT_EQ(res.type, 0);
  EXPECT_FALSE(res.flags & MOVERESULT_WAITING);
  EXPECT_FLOAT_EQ(Input().speed, 180);
  NextFrame();
  // 50 from the end, not on it: toward the end, and the reachability is chosen anew
  ms->reachabilityTime = 99;
  Place(V(150, 0, 324));
  res = BotTravelElevator(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 300);
  EXPECT_VEC3_NEAR(res.moveDir, 50, 0, 0, 1e-3);
  EXPECT_FLOAT_EQ(ms->reachabilityTime, 0);
}

TEST_F(Movers, MissingMoverIsReportedOncePerModelAndLevel) {
  aasReachability_t r = Lift(V(0, 0, 24), V(200, 0, 324));
  // Both functions look up the same missing model, six times in all, yet one line is expected, so
  // the memory of what was reported is shared between them.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(BotStandsOnMover(ms, &r), 0);
    EXPECT_EQ(BotMoverAtBottom(&r), 0);
  }
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "no entity with model 3\n");
  r.faceNum = 4;
  BotMoverAtBottom(&r);
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "no entity with model 3\nno entity with model 4\n");
  // a new level asks again
  fake.prints.clear();
  BotSetMoverModelTypes();
  BotMoverAtBottom(&r);
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "no entity with model 4\n");
}

TEST_F(Movers, BobbingStartEndAlongTheSpawnAxis) {
  fake.inlineModels[4] = {{-32, -32, -8}, {32, 32, 0}};
  areas.addEntity(60, 4, 4, V(0, 10, 0));
  aasReachability_t r = MakeReach(TRAV_FUNCBOB, 2, V(0, 0, 24), V(0, 300, 24));
  // The low 16 bits hold the model number and the high bits the spawn flags; the 2 selects
  // movement along y.
  r.faceNum = 4 | (2 << 16);
  // Packs the start position -200 into the high half and the end position 100 into the low half.
  // Going through uint16_t turns -200 into 0xFF38, so the whole is 0xFF380064, and the reader has
  // to extend the sign of each half again.
  r.edgeNum = (int32_t)((uint32_t)(uint16_t)-200 << 16 | (uint16_t)100);
  vec3_t start, end, origin;
  BotFuncBobStartEnd(&r, start, end, origin);
  // The positions along the axis are absolute: y is -200, not the entity's 10 plus -200. The -4 is
  // the middle of the model's box between -8 and 0.
  EXPECT_VEC3_NEAR(start, 0, -200, -4, 0);
  EXPECT_VEC3_NEAR(end, 0, 100, -4, 0);
  EXPECT_VEC3_NEAR(origin, 0, 10, -4, 0);
  // no mover: zero positions and its own message
  r.faceNum = 5 | (2 << 16);
  BotFuncBobStartEnd(&r, start, end, origin);
  EXPECT_VEC3_NEAR(start, 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(end, 0, 0, 0, 0);
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "BotFuncBobStartEnd: no entity with model 5\n");
}

TEST_F(Movers, BobbingWaitsUntilThePlatformIsNearItsStart) {
  fake.inlineModels[4] = {{-32, -32, -8}, {32, 32, 0}};
  aasReachability_t r = MakeReach(TRAV_FUNCBOB, 2, V(0, 0, 24), V(300, 0, 24));
  r.faceNum = 4;  // moves along z
  r.edgeNum = (0 << 16) | 200;
  Place(V(-100, 0, 24));
  // middle 20 units from its start position: wait
  areas.addEntity(60, 4, 4, V(0, 0, 24));
  botMoveResult_t res = BotTravelBobbing(ms, &r);
  EXPECT_EQ(res.type, MOVERESULT_WAITFUNCBOB);
  EXPECT_TRUE(res.flags & MOVERESULT_WAITING);
  NextFrame();
  // 10 units: board
  areas.addEntity(60, 4, 4, V(0, 0, 14));
  res = BotTravelBobbing(ms, &r);
  EXPECT_EQ(res.type, 0);
  EXPECT_FALSE(res.flags & MOVERESULT_WAITING);
  EXPECT_FLOAT_EQ(Input().speed, 360);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
}

// ---------------------------------------------------------------- grapple

class Grapple : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    r = MakeReach(TRAV_GRAPPLEHOOK, 2, V(0, 0, 24), V(300, 0, 124));
    // looking from the eye at the end
    vec3_t view = {300, 0, 124 - 50};
    VectorToAngles(view, ms->viewAngles);
    ms->reachAreaNum = 0;
  }
  void HookInFlight() {
    // The 10 marks the missile as a grapple hook. It equals the weapon number the routine asks
    // for, and a missile with 9 is not counted.
    areas.addEntity(200, 3, 0, V(100, 0, 100)).further[3] = 10;
  }
  aasReachability_t r;
};

TEST_F(Grapple, FiresWithTheWeaponOrTheCommandOnceAimedAtTheStart) {
  botMoveResult_t res = BotTravelGrapple(ms, &r);
  EXPECT_EQ(res.weapon, 10);
  EXPECT_TRUE(res.flags & MOVERESULT_MOVEMENTWEAPON);
  EXPECT_TRUE(res.flags & MOVERESULT_MOVEMENTVIEW);
  EXPECT_TRUE(Input().actionFlags & ACT_ATTACK);
  EXPECT_TRUE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  // A distance larger than any real one, so that the first comparison after firing counts as
  // closing in.
  EXPECT_FLOAT_EQ(ms->lastGrappleDist, 999999);
  EXPECT_TRUE(fake.clientCommands.empty());

  // off-hand: the commands, no weapon and no attack
  NextFrame();
  // Cleared so that the second half fires afresh instead of continuing the grapple begun above.
  ms->moveFlags &= ~MFL_ACTIVEGRAPPLE;
  LibVarSet("offhandgrapple", "1");
  res = BotTravelGrapple(ms, &r);
  EXPECT_EQ(res.weapon, 0);
  EXPECT_FALSE(res.flags & MOVERESULT_MOVEMENTWEAPON);
  EXPECT_FALSE(Input().actionFlags & ACT_ATTACK);
  ASSERT_EQ(fake.clientCommands.size(), 1u);
  EXPECT_EQ(fake.clientCommands[0].text, "grappleon");
  // released when the bot follows something else
  ms->lastReachNum = 0;
  BotReleaseGrapple(ms);
  ASSERT_EQ(fake.clientCommands.size(), 2u);
  EXPECT_EQ(fake.clientCommands[1].text, "grappleoff");
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  EXPECT_FLOAT_EQ(ms->grappleVisibleTime, 0);
}

TEST_F(Grapple, WalksToTheStartUntilAimedAndFailsOnABlockedPath) {
  // At the start but 3 degrees off, the bot must keep turning and not fire yet.
  ms->viewAngles[1] += 3;  // aim off by 3 degrees
  BotTravelGrapple(ms, &r);
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  NextFrame();
  Place(V(-50, 0, 24));
  botMoveResult_t res = BotTravelGrapple(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 200);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  NextFrame();
  // aimed, but the hook would stop short of the end
  Place(V(0, 0, 24));
  vec3_t view = {300, 0, 124 - 50};
  VectorToAngles(view, ms->viewAngles);
  botTrace_t blocked{};
  blocked.fraction = 0.5f;
  VectorSet(blocked.endPos, 150, 0, 87);
  // The rule is keyed to the exact line from the eye to the end. The blocked trace stops halfway,
  // at height (50 + 124) / 2 = 87, far short of the end.
  areas.traceRules.push_back({V(0, 0, 50), V(300, 0, 124), blocked});
  res = BotTravelGrapple(ms, &r);
  EXPECT_EQ(res.failure, 1);
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  EXPECT_FALSE(Input().actionFlags & ACT_ATTACK);
}

TEST_F(Grapple, EndsWhenNoLongerClosingInNearTheEndOrWhenTheHookIsLost) {
  HookInFlight();
  ms->moveFlags |= MFL_ACTIVEGRAPPLE;
  r = MakeReach(TRAV_GRAPPLEHOOK, 2, V(0, 0, 24), V(40, 0, 124));
  // The distance is measured flat, so it is 40 although the end is 100 higher. 45 before and 40
  // now means the bot is closing in, and the hook is held.
  ms->lastGrappleDist = 45;
  ms->reachabilityTime = 50;
  BotTravelGrapple(ms, &r);
  EXPECT_TRUE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  EXPECT_FLOAT_EQ(ms->lastGrappleDist, 40);
  EXPECT_TRUE(Input().actionFlags & ACT_ATTACK);
  NextFrame();
  // the distance stays at 40: released, to be reset
  BotTravelGrapple(ms, &r);
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  EXPECT_TRUE(ms->moveFlags & MFL_GRAPPLERESET);
  EXPECT_FLOAT_EQ(ms->reachabilityTime, 0);
  EXPECT_FALSE(Input().actionFlags & ACT_ATTACK);

  // far from the end with no hook seen for more than 0.4 seconds
  areas.entities.clear();
  ms->moveFlags = MFL_ACTIVEGRAPPLE;
  r = MakeReach(TRAV_GRAPPLEHOOK, 2, V(0, 0, 24), V(300, 0, 124));
  areas.now = 10;
  ms->grappleVisibleTime = 9.7f;
  BotTravelGrapple(ms, &r);
  EXPECT_TRUE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  ms->grappleVisibleTime = 9.5f;
  BotTravelGrapple(ms, &r);
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  EXPECT_TRUE(ms->moveFlags & MFL_GRAPPLERESET);
  // pulled by the game's word and closing in: the hook counts as seen
  ms->moveFlags = MFL_ACTIVEGRAPPLE | MFL_GRAPPLEPULL;
  // Above the present distance of 300, so this call counts as closing in and may renew the time to
  // the current 10.
  ms->lastGrappleDist = 310;
  BotTravelGrapple(ms, &r);
  EXPECT_FLOAT_EQ(ms->grappleVisibleTime, 10);
  // reset: the reachability is given up, with the off command when off-hand
  LibVarSet("offhandgrapple", "1");
  ms->moveFlags = MFL_ACTIVEGRAPPLE | MFL_GRAPPLERESET;
  botMoveResult_t res = BotTravelGrapple(ms, &r);
  EXPECT_EQ(res.flags, 0);
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  ASSERT_EQ(fake.clientCommands.size(), 1u);
  EXPECT_EQ(fake.clientCommands[0].text, "grappleoff");
}

// The states are 0 for no hook, 1 for a hook in flight and 2 for a pull. The pull comes from the
// move flag and outranks the hook that is still in the list.
TEST_F(Grapple, StateCountsAnyHookInFlight) {
  EXPECT_EQ(BotGrappleState(ms), 0);
  areas.addEntity(300, 3, 0, V(0, 0, 0)).further[3] = 9;  // another missile
  EXPECT_EQ(BotGrappleState(ms), 0);
  HookInFlight();
  EXPECT_EQ(BotGrappleState(ms), 1);
  ms->moveFlags |= MFL_GRAPPLEPULL;
  EXPECT_EQ(BotGrappleState(ms), 2);
}

// ---------------------------------------------------------------- weapon jumps

TEST_F(Travel, RocketJumpFiresOnlyAtTheStartLookingDown) {
  ms->lastReachNum = 4;
  aasReachability_t r = MakeReach(TRAV_ROCKETJUMP, 2, V(2, 0, 24), V(0, 400, 300));
  const struct {
    float pitch, yaw;
    bool fires;
  } cases[] = {{90, 0, true}, {86, 4, true}, {85.5f, -4.5f, true}, {84, 0, false},
               {85, 0, false}, {90, 5, false},
               {90, 6, false}, {90, 354, false}, {94.9f, 0, true}};
  // Firing needs both angles less than 5 degrees from their targets, pitch 90 and yaw 0 toward the
  // start: 85 and a yaw of 5 already fail, 85.5 and 94.9 pass. A yaw of 354 counts as -6, so it
  // fails by wrapping and not by its size.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pitch);
    SCOPED_TRACE(c.yaw);
    ms->jumpReach = 0;
    VectorSet(ms->viewAngles, c.pitch, c.yaw, 0);
    botMoveResult_t res = BotTravelRocketJump(ms, &r);
    botInput_t in = Input();
    EXPECT_EQ((in.actionFlags & (ACT_JUMP | ACT_ATTACK)) == (ACT_JUMP | ACT_ATTACK), c.fires);
    // Firing copies lastReachNum into jumpReach, which is what later allows BotCompleteWeaponJump
    // to steer.
    EXPECT_EQ(ms->jumpReach, c.fires ? 4 : 0);
    // The start is 2 units away, so until the aim fits the bot creeps at 5 x 2 = 10.
    EXPECT_FLOAT_EQ(in.speed, c.fires ? 400 : 10);
    EXPECT_EQ(in.weapon, 5);
    EXPECT_EQ(res.weapon, 5);
    EXPECT_EQ(res.flags, MOVERESULT_MOVEMENTVIEWSET | MOVERESULT_MOVEMENTWEAPON);
    EXPECT_FLOAT_EQ(in.viewAngles[0], 90);
    // The commanded yaw changes at the moment of firing: before it the view follows the start at
    // yaw 0, afterwards the end at yaw 90.
    EXPECT_NEAR(in.viewAngles[1], c.fires ? 90 : 0, 1e-3);
    NextFrame();
    NextFrame();
  }
  // far from the start: walk there at 5 x dist, at most 400
  r = MakeReach(TRAV_HVXJUMP, 2, V(0, 60, 24), V(0, 400, 300));
  botMoveResult_t res = BotTravelHvxJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 300);
  EXPECT_EQ(res.weapon, 9);
  EXPECT_NEAR(Input().viewAngles[1], 90, 1e-3);
  // the completion steers only after the jump
  NextFrame();
  ms->jumpReach = 0;
  res = BotCompleteWeaponJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  ms->jumpReach = 4;
  // The huge upward speed makes the air steering give up, so this checks the fallback: full speed
  // straight toward the end.
  Place(V(0, 0, 200), V(0, 0, 5000), 0);
  res = BotCompleteWeaponJump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 1, 0, 1e-5);
}

}  // namespace
