// Move states and the movement step on the scripted areas: handles and their checks,
// what the game module's record sets, the areas a bot is in, what it stands on, the
// choice of a reachability toward a goal and how long it is kept, avoided reachabilities
// and spots, the step in the air, looking along the route and the mover model table.
#include "botlib/be_aas_bsp.h"
#include "tests/botlib/move_fixture.h"

namespace {

using dvtest::MakeReach;

// Runs the movement code on scripted areas whose boxes, links and travel times each test sets by
// hand. A test places the bot, runs one or more movement steps, and then looks at the result
// record, the move state and the input the bot pressed. The move state carries over between steps,
// holding the chosen reachability, its expiry time and what to avoid, so the order of steps
// matters. Tests often zero lastReachNum to force a new choice.
TEST_F(MoveTest, HandlesAreCheckedAndTheTableHoldsSixtyFour) {
  BotResetMoveState(0);
  BotResetMoveState(65);
  BotFreeMoveState(-3);
  // Handle 2 is in range but not allocated yet, which gives a different message from a number
  // outside 1 to 64.
  EXPECT_EQ(BotMoveInDirection(2, vec3_origin, 100, 0), 0);
  EXPECT_EQ(fake.printed(PRT_FATAL),
            "move state handle 0 out of range\nmove state handle 65 out of range\n"
            "move state handle -3 out of range\ninvalid move state 2\n");
  // The fixture already holds handle 1, so 63 more fill the table and the next request gets 0.
  for (int i = 2; i <= 64; i++) {
    ASSERT_EQ(BotAllocMoveState(), i);
  }
  EXPECT_EQ(BotAllocMoveState(), 0);
  fake.prints.clear();
  BotResetMoveState(64);
  EXPECT_EQ(fake.allPrinted(), "");
  BotFreeMoveState(30);
  // A freed handle is given out again.
  EXPECT_EQ(BotAllocMoveState(), 30);
  // a bad handle through the export table does nothing
  fake.prints.clear();
  botMoveResult_t res{};
  // A marker: if the call touched the result despite the bad handle, the 77 would be gone.
  res.weapon = 77;
  botGoal_t goal{};
  be->BotMoveToGoal(&res, 99, &goal, TFLAG_WALK);
  EXPECT_EQ(res.weapon, 77);
  EXPECT_EQ(res.failure, 0);
  EXPECT_EQ(fake.printed(PRT_FATAL), "move state handle 99 out of range\n");
  // shutdown frees them all; none until movement is set up again
  be->BotLibShutdown();
  EXPECT_EQ(BotAllocMoveState(), 0);
  fake.prints.clear();
  // Handle 1 was valid before the shutdown; now it is in range but unallocated.
  BotResetMoveState(1);
  EXPECT_EQ(fake.printed(PRT_FATAL), "invalid move state 1\n");
  ASSERT_EQ(be->BotLibSetup(), 0);
}

TEST_F(MoveTest, InitSetsTheGameFlagsAndKeepsTheLibrarysOwn) {
  // Three of these flags belong to the library and must survive the call. MFL_TELEPORTED belongs
  // to the game module, so it goes when the record does not carry it.
  ms->moveFlags = MFL_BARRIERJUMP | MFL_ACTIVEGRAPPLE | MFL_GRAPPLERESET | MFL_TELEPORTED;
  botInitMove_t init{};
  init.client = 3;
  init.entityNum = 4;
  init.thinkTime = 0.05f;
  init.presenceType = PRES_CROUCH;
  VectorSet(init.origin, 1, 2, 3);
  VectorSet(init.viewAngles, 10, 20, 0);
  // MFL_SWIMMING is not among the flags taken from the record, so it is missing from the expected
  // set.
  init.orMoveFlags = MFL_ONGROUND | MFL_WALK | MFL_GRAPPLEPULL | MFL_SWIMMING;
  be->BotInitMoveState(handle, &init);
  EXPECT_EQ(ms->moveFlags, MFL_BARRIERJUMP | MFL_ACTIVEGRAPPLE | MFL_GRAPPLERESET | MFL_ONGROUND |
                               MFL_WALK | MFL_GRAPPLEPULL);
  EXPECT_EQ(ms->client, 3);
  EXPECT_EQ(ms->entityNum, 4);
  EXPECT_EQ(ms->presenceType, PRES_CROUCH);
  EXPECT_FLOAT_EQ(ms->thinkTime, 0.05f);
  EXPECT_VEC3_NEAR(ms->origin, 1, 2, 3, 0);
  EXPECT_FLOAT_EQ(ms->viewAngles[1], 20);
  // Game flags are replaced, not added: those of the first record are gone afterwards, while the
  // library's three are still there.
  init.orMoveFlags = MFL_TELEPORTED | MFL_WATERJUMP;
  be->BotInitMoveState(handle, &init);
  EXPECT_EQ(ms->moveFlags, MFL_BARRIERJUMP | MFL_ACTIVEGRAPPLE | MFL_GRAPPLERESET |
                               MFL_TELEPORTED | MFL_WATERJUMP);
  BotResetMoveState(handle);
  EXPECT_EQ(ms->moveFlags, 0);
  EXPECT_EQ(ms->client, 0);
}

TEST_F(MoveTest, InitRefusesAClientNumberOutsideTheClients) {
  for (int client : {-1, 64, 100000}) {
    fake.prints.clear();
    botInitMove_t init{};
    init.client = client;
    // A marker position: the refused call must change nothing, so the origin keeps the 0 from the
    // fixture.
    VectorSet(init.origin, 500, 0, 0);
    BotInitMoveState(handle, &init);
    EXPECT_EQ(ms->client, 0);
    EXPECT_FLOAT_EQ(ms->origin[0], 0);
    EXPECT_EQ(fake.printed(PRT_FATAL),
              std::string("BotInitMoveState: client ") + std::to_string(client) + " out of range\n");
  }
  botInitMove_t init{};
  init.client = 63;
  BotInitMoveState(handle, &init);
  EXPECT_EQ(ms->client, 63);
}

// A bot in area 1 and a goal in area 3, reached through area 2 or area 4.
class Route : public MoveTest {
 protected:
  // Both ways out of area 1 start 100 units from the bot and have the same travel time of their
  // own, so the remaining times to area 3 decide: 50 from area 2 against 80 from area 4. The link
  // from area 2 back to area 1 exists to tempt the bot into turning round.
  void SetUp() override {
    MoveTest::SetUp();
    areas.addArea(1, V(-100, -100, 0), V(100, 100, 100));
    areas.addArea(2, V(100, -100, 0), V(300, 100, 100));
    areas.addArea(3, V(300, -100, 0), V(500, 100, 100));
    areas.addArea(4, V(-100, 100, 0), V(100, 300, 100));
    via2 = areas.addReach(MakeReach(TRAV_WALK, 2, V(100, 0, 24), V(110, 0, 24), 100), 1);
    via4 = areas.addReach(MakeReach(TRAV_WALK, 4, V(0, 100, 24), V(0, 110, 24), 100), 1);
    areas.addReach(MakeReach(TRAV_WALK, 3, V(300, 0, 24), V(310, 0, 24), 100), 2);
    areas.addReach(MakeReach(TRAV_WALK, 3, V(100, 200, 24), V(310, 200, 24), 100), 4);
    areas.addReach(MakeReach(TRAV_WALK, 1, V(100, 0, 24), V(90, 0, 24), 100), 2);
    areas.travelTimes[{2, 3}] = 50;
    areas.travelTimes[{4, 3}] = 80;
    VectorSet(goal.origin, 400, 0, 24);
    goal.areanum = 3;
    areas.now = 1;
  }
  botMoveResult_t Step(int travelFlags = TFLAG_WALK | TFLAG_AIR) {
    botMoveResult_t res{};
    // Clears what the previous step pressed, so that Input() shows this step alone. The move state
    // is left as it is.
    EA_ResetInput(0);
    BotMoveToGoal(&res, handle, &goal, travelFlags);
    return res;
  }
  botGoal_t goal{};
  int via2 = 0, via4 = 0;
};

TEST_F(Route, NoGoalFailsAndSolidFailsBlocked) {
  botMoveResult_t res{};
  res.weapon = 5;
  res.moveDir[0] = 1;
  BotMoveToGoal(&res, handle, nullptr, TFLAG_WALK);
  EXPECT_EQ(res.failure, 1);
  EXPECT_EQ(res.type, 0);
  EXPECT_EQ(res.blocked, 0);
  EXPECT_EQ(res.weapon, 5);  // kept: no routine ran
  EXPECT_FLOAT_EQ(res.moveDir[0], 1);
  // in solid: no area around
  Place(V(0, 0, -500));
  res = Step();
  EXPECT_EQ(res.failure, 1);
  EXPECT_EQ(res.type, MOVERESULT_INSOLID);
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 0);
}

TEST_F(Route, ChoosesTheQuickestReachabilityAndWalksIt) {
  botMoveResult_t res = Step();
  EXPECT_EQ(res.failure, 0);
  EXPECT_EQ(res.travelType, TRAV_WALK);
  EXPECT_EQ(ms->lastReachNum, via2);
  EXPECT_EQ(ms->lastAreaNum, 1);
  EXPECT_EQ(ms->lastGoalAreaNum, 3);
  EXPECT_EQ(ms->reachAreaNum, 1);
  // Chosen at time 1 with the 5 seconds allowed for walking, so it expires at 6.
  EXPECT_FLOAT_EQ(ms->reachabilityTime, 6);
  EXPECT_VEC3_NEAR(res.moveDir, 1, 0, 0, 1e-5);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  EXPECT_VEC3_NEAR(ms->lastOrigin, 0, 0, 24, 0);
  // a reachability whose travel flag is not allowed is passed over
  areas.reaches[via2].travelType = TRAV_CROUCH;
  ms->lastReachNum = 0;
  res = Step();
  EXPECT_EQ(ms->lastReachNum, via4);
  // an area whose contents are not allowed is passed over too
  areas.area(4)->contentsTravelFlags = TFLAG_LAVA;
  ms->lastReachNum = 0;
  res = Step();
  EXPECT_EQ(res.failure, 1);
  EXPECT_EQ(ms->lastReachNum, 0);
}

TEST_F(Route, KeepsTheReachabilityUntilAreaGoalOrTimeChanges) {
  Step();
  ASSERT_EQ(ms->lastReachNum, via2);
  // the other way has become quicker, but the chosen one stays while nothing changes
  areas.travelTimes[{4, 3}] = 10;
  areas.now = 5.5f;
  Step();
  EXPECT_EQ(ms->lastReachNum, via2);
  // 5 seconds without arriving
  areas.now = 6.5f;
  Step();
  EXPECT_EQ(ms->lastReachNum, via4);
  // a changed goal area
  areas.travelTimes[{4, 3}] = 80;
  areas.addArea(5, V(600, -100, 0), V(800, 100, 100));
  // Toward area 5 the way through area 2 is the quicker one again, 10 against 90, so a switch back
  // to via2 shows that the new goal led to a new choice.
  areas.travelTimes[{2, 5}] = 10;
  areas.travelTimes[{4, 5}] = 90;
  goal.areanum = 5;
  Step();
  EXPECT_EQ(ms->lastReachNum, via2);
  // another area: chosen from there, and not back into the area it came from
  Place(V(150, 0, 24));
  areas.addReach(MakeReach(TRAV_WALK, 5, V(300, 0, 24), V(610, 0, 24), 100), 2);
  // Makes the way back through area 1 look by far the quickest. The bot has just come from there,
  // so it must take the direct link to area 5 instead.
  areas.travelTimes[{1, 5}] = 1;
  Step();
  aasReachability_t r;
  moveaas.AAS_ReachabilityFromNum(ms->lastReachNum, &r);
  EXPECT_EQ(r.areaNum, 5);
}

TEST_F(Route, AReachabilityChosenFiveTimesInAWhileIsRefusedTheSixth) {
  // Leaves one way out of area 1, so refusing it means failing.
  areas.areaReaches[1] = {via2};
  for (int i = 0; i < 5; i++) {
    // Forces a new choice each time round; a reachability that is merely kept does not count as a
    // try.
    ms->lastReachNum = 0;
    botMoveResult_t res = Step();
    ASSERT_EQ(ms->lastReachNum, via2) << i;
    EXPECT_EQ(res.failure, 0);
    areas.now += 1;
  }
  EXPECT_EQ(ms->avoidReach.tries, 5);
  ms->lastReachNum = 0;
  botMoveResult_t res = Step();
  EXPECT_EQ(res.failure, 1);
  // until its avoid time passes
  areas.now = ms->avoidReach.time + 0.5f;
  ms->lastReachNum = 0;
  res = Step();
  EXPECT_EQ(ms->lastReachNum, via2);
  EXPECT_EQ(ms->avoidReach.tries, 1);
  // resetting the last one gives a try back; resetting all clears the slot
  BotResetLastAvoidReach(handle);
  EXPECT_FLOAT_EQ(ms->avoidReach.time, 0);
  EXPECT_EQ(ms->avoidReach.tries, 0);
  BotAvoidReachFor(ms, via2, 6);
  // The full reset clears the reachability number too, where the reset of the last one gave back a
  // time and a try.
  BotResetAvoidReach(handle);
  EXPECT_EQ(ms->avoidReach.number, 0);
  EXPECT_EQ(ms->avoidReach.tries, 0);
}

TEST_F(Route, AvoidSpotsRefuseReachabilitiesOnTheirPath) {
  // Halfway along the line to via2's start. It is also 50 units from the bot, inside the radius of
  // 64, yet via4 stays open: its path leads away at a right angle and comes no nearer to the spot.
  vec3_t spot = {50, 0, 24};
  BotAddAvoidSpot(handle, spot, 64, AVOID_ALWAYS);
  botMoveResult_t res = Step();
  EXPECT_EQ(ms->lastReachNum, via4);
  // The flag tells that some way was refused, even though the step found another and succeeded.
  EXPECT_TRUE(res.flags & MOVERESULT_BLOCKEDBYAVOIDSPOT);
  // both ways blocked: failure, with the flag
  vec3_t spot2 = {0, 50, 24};
  BotAddAvoidSpot(handle, spot2, 64, AVOID_DONTBLOCK);
  ms->lastReachNum = 0;
  res = Step();
  EXPECT_EQ(res.failure, 1);
  EXPECT_TRUE(res.flags & MOVERESULT_BLOCKEDBYAVOIDSPOT);
  // type 0 clears them all
  BotAddAvoidSpot(handle, spot, 0, AVOID_CLEAR);
  EXPECT_EQ(ms->numAvoidSpots, 0);
  ms->lastReachNum = 0;
  res = Step();
  EXPECT_EQ(ms->lastReachNum, via2);
  EXPECT_FALSE(res.flags & MOVERESULT_BLOCKEDBYAVOIDSPOT);
  // The 33rd spot is dropped and does not push out an older one: the last slot keeps x = 1031,
  // from i = 31.
  for (int i = 0; i < 33; i++) {
    vec3_t far = {(float)(1000 + i), 0, 0};
    BotAddAvoidSpot(handle, far, 1, AVOID_ALWAYS);
  }
  EXPECT_EQ(ms->numAvoidSpots, 32);
  EXPECT_FLOAT_EQ(ms->avoidSpots[31].origin[0], 1031);
}

TEST_F(Route, AvoidSpotTypesOnAPath) {
  vec3_t origin = {0, 0, 0};
  // Same points, different travel types: the stretch from start to end is tested for walking but
  // not for jumping, where the bot flies over it.
  aasReachability_t walk = MakeReach(TRAV_WALK, 2, V(100, 0, 0), V(200, 0, 0));
  aasReachability_t jump = MakeReach(TRAV_JUMP, 2, V(100, 0, 0), V(200, 0, 0));
  const struct {
    const char *what;
    dvtest::Vec3 spot;
    float radius;
    int walkType, jumpType;
  } cases[] = {
      {"between the bot and the start", V(50, 10, 0), 64, 1, 1},
      {"behind the bot", V(-80, 0, 0), 64, 0, 0},
      {"between start and end: only with the between test", V(150, 10, 0), 20, 1, 0},
      {"beyond the end", V(300, 0, 0), 64, 0, 0},
      {"round the start, reached along the way", V(110, 0, 0), 64, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    botAvoidSpot_t s{{c.spot.x, c.spot.y, c.spot.z}, c.radius, AVOID_ALWAYS};
    EXPECT_EQ(BotAvoidSpotTypeOnPath(origin, &walk, &s, 1), c.walkType);
    EXPECT_EQ(BotAvoidSpotTypeOnPath(origin, &jump, &s, 1), c.jumpType);
  }
  // the type of the last spot that matched, unless one says always
  botAvoidSpot_t spots[3] = {{{50, 0, 0}, 64, 2}, {{60, 0, 0}, 64, 3}, {{-500, 0, 0}, 1, 1}};
  EXPECT_EQ(BotAvoidSpotTypeOnPath(origin, &walk, spots, 3), 3);
  spots[0].type = 1;
  EXPECT_EQ(BotAvoidSpotTypeOnPath(origin, &walk, spots, 3), 1);
}

TEST_F(Route, GoalInTheBotsAreaMovesStraightAtIt) {
  goal.areanum = 1;
  VectorSet(goal.origin, 0, 50, 24);
  // A leftover reachability, to show that a goal in the bot's own area makes the step drop it.
  ms->lastReachNum = via2;
  botMoveResult_t res = Step();
  EXPECT_EQ(res.travelType, TRAV_WALK);
  EXPECT_VEC3_NEAR(res.moveDir, 0, 1, 0, 1e-5);
  // At 50 units from the goal the bot moves at 200, half the speed it has along a route.
  EXPECT_FLOAT_EQ(Input().speed, 200);
  EXPECT_EQ(ms->lastReachNum, 0);
  EXPECT_EQ(ms->lastAreaNum, 0);
}

TEST_F(Route, StandingOnAnotherPlayerBlocks) {
  areas.addEntity(9, 1, 0, V(0, 0, -30));
  // The box ends at z = 0, 24 units below the bot's origin, so the bot stands on it.
  areas.entityBoxes.push_back({9, V(-16, -16, -40), V(16, 16, 0)});
  botMoveResult_t res = Step();
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 9);
  EXPECT_EQ(res.flags, MOVERESULT_ONTOPOFOBSTACLE);
  // Blocked is not failed: the step reports the obstacle, presses no movement and chooses no
  // reachability.
  EXPECT_EQ(res.failure, 0);
  EXPECT_FLOAT_EQ(Input().speed, 0);
  EXPECT_EQ(ms->lastReachNum, 0);
}

class MoverRoute : public Route {
 protected:
  void SetUp() override {
    Route::SetUp();
    fake.entityText =
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"FUNC_PLAT\"\n\"model\" \"*3\"\n}\n"
        "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*4\"\n}\n"
        "{\n\"classname\" \"func_door\"\n\"model\" \"*5\"\n}\n"
        "{\n\"classname\" \"func_plat\"\n\"model\" \"*300\"\n}\n";
    // The mover table is built from the stored entity text, so the text must be loaded first.
    // Clearing the prints in between keeps just the messages of the table itself.
    ASSERT_EQ(AAS_LoadBSPFile(), 0);
    fake.prints.clear();
    BotSetMoverModelTypes();
    fake.inlineModels[3] = {{-32, -32, -8}, {32, 32, 0}};
    areas.addEntity(50, 4, 3, V(0, 0, 0));
    areas.entityBoxes.push_back({50, V(-32, -32, -8), V(32, 32, 0)});
    aasReachability_t lift = MakeReach(TRAV_ELEVATOR, 2, V(0, 0, 24), V(120, 0, 224));
    // Ties the reachability to model 3, the platform. It is listed under area 4 while the bot
    // stands in area 1, so a step that takes it must have found it through the platform underfoot.
    lift.faceNum = 3;
    liftReach = areas.addReach(lift, 4);
  }
  int liftReach = 0;
};

TEST_F(MoverRoute, MoverModelTypesComeFromTheMapEntities) {
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "entity func_plat model number out of range\n");
  // The class name matches in capitals too. Model numbers without a mover, or outside the table
  // such as 300 and -1, give 0.
  EXPECT_EQ(BotMoverModelType(3), 1);
  EXPECT_EQ(BotMoverModelType(4), 2);
  EXPECT_EQ(BotMoverModelType(5), 3);
  EXPECT_EQ(BotMoverModelType(0), 0);
  EXPECT_EQ(BotMoverModelType(300), 0);
  EXPECT_EQ(BotMoverModelType(-1), 0);
}

TEST_F(MoverRoute, RidingAnElevatorKeepsItsReachabilityAndRenewsItsTime) {
  const int flags = TFLAG_WALK | TFLAG_ELEVATOR | TFLAG_AIR;
  botMoveResult_t res = Step(flags);
  EXPECT_EQ(ms->lastReachNum, liftReach);
  EXPECT_TRUE(res.flags & MOVERESULT_ONTOPOF_ELEVATOR);
  EXPECT_EQ(res.travelType, TRAV_ELEVATOR);
  // Renewed with 5 seconds at each step on the platform, not the elevator's own 10: 1 + 5 = 6 here
  // and 3 + 5 = 8 below.
  EXPECT_FLOAT_EQ(ms->reachabilityTime, 6);
  areas.now = 3;
  res = Step(flags);
  EXPECT_TRUE(res.flags & MOVERESULT_ONTOPOF_ELEVATOR);
  EXPECT_EQ(ms->lastReachNum, liftReach);
  EXPECT_FLOAT_EQ(ms->reachabilityTime, 8);
  // on the platform of a model without reachability: blocked
  areas.reaches[liftReach].travelType = TRAV_WALK;
  ms->lastReachNum = 0;
  res = Step(flags);
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 50);
  EXPECT_EQ(res.flags, MOVERESULT_ONTOPOFOBSTACLE);
  fake.prints.clear();
  Step(flags);
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "");
  botDeveloper = 1;
  Step(flags);
  botDeveloper = 0;
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "client 0: on func_plat without reachability\n");
  // the bot's area is the elevator's destination
  areas.reaches[liftReach].travelType = TRAV_ELEVATOR;
  vec3_t origin = {0, 0, 24};
  // On the platform the answer is area 2, where the lift leads, although the origin lies in area
  // 1. With the box gone, the origin's own area counts again.
  EXPECT_EQ(BotReachabilityArea(origin, 1), 2);
  areas.entityBoxes.clear();
  EXPECT_EQ(BotReachabilityArea(origin, 1), 1);
}

TEST_F(MoverRoute, ADoorUnderfootBlocksOnlyOutsideTheRouteNetwork) {
  // Replaces the platform's box, so the door is the one thing underfoot.
  areas.entityBoxes = {{51, V(-32, -32, -8), V(32, 32, 0)}};
  areas.addEntity(51, 4, 5, V(0, 0, 0));
  botMoveResult_t res = Step();
  EXPECT_EQ(res.blocked, 0);
  EXPECT_EQ(ms->lastReachNum, via2);
  // Without reachabilities in these areas the bot no longer counts as being on the network, and
  // the same door now blocks it.
  areas.area(1)->reachCount = 0;
  areas.area(2)->reachCount = 0;
  areas.area(4)->reachCount = 0;
  res = Step();
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 51);
  EXPECT_EQ(res.flags, MOVERESULT_ONTOPOFOBSTACLE);
}

TEST_F(Route, UntypedTravelIsReportedAndTheResultCarriesOnlyTheType) {
  // Both ways get the type, so no ordinary reachability is left to choose.
  areas.reaches[via2].travelType = TRAV_TYPE15;
  areas.reaches[via4].travelType = TRAV_TYPE15;
  botMoveResult_t res = Step(TFLAG_TYPE15 | TFLAG_AIR);
  EXPECT_EQ(res.travelType, TRAV_TYPE15);
  EXPECT_EQ(res.failure, 0);
  EXPECT_EQ(fake.printed(PRT_FATAL), "travel type 15 not implemented yet\n");
  EXPECT_EQ(fake.printed(PRT_ERROR), "travel type 15 not implemented yet\n");  // its time-out
}

TEST_F(Route, ReachabilityTimeouts) {
  const struct {
    int type;
    float seconds;
  } cases[] = {{TRAV_WALK, 5},     {TRAV_JUMP, 5},       {TRAV_TELEPORT, 5},   {TRAV_LADDER, 6},
               {TRAV_ROCKETJUMP, 6}, {TRAV_HVXJUMP, 6},  {TRAV_ELEVATOR, 10},  {TRAV_JUMPPAD, 10},
               {TRAV_FUNCBOB, 10}, {TRAV_GRAPPLEHOOK, 8}, {TRAV_WALK | TRAV_NOTTEAM1, 5}};
  for (const auto &c : cases) {
    aasReachability_t r = MakeReach(c.type, 1, V(0, 0, 0), V(0, 0, 0));
    EXPECT_FLOAT_EQ(BotReachTimeout(&r), c.seconds) << c.type;
  }
  EXPECT_EQ(fake.printed(PRT_ERROR), "");
  aasReachability_t r = MakeReach(TRAV_TYPE16 | TRAV_NOTTEAM1, 1, V(0, 0, 0), V(0, 0, 0));
  // An unknown type still gets 8 seconds, so the caller has a usable time. The message shows the
  // number with its flag: 16777232 is 2^24 + 16.
  EXPECT_FLOAT_EQ(BotReachTimeout(&r), 8);
  EXPECT_EQ(fake.printed(PRT_ERROR), "travel type 16777232 not implemented yet\n");
}

TEST_F(Route, InTheAirTheFollowedReachabilityCompletesTheMove) {
  ms->lastReachNum = areas.addReach(MakeReach(TRAV_BARRIERJUMP, 2, V(50, 0, 24), V(90, 0, 64)), 1);
  areas.onGround = false;
  // No ground flag, and still rising: the bot is in the middle of the jump it chose.
  Place(V(60, 0, 60), V(0, 0, 100), 0);
  botMoveResult_t res = Step();
  EXPECT_EQ(res.travelType, TRAV_BARRIERJUMP);
  // The horizontal rest of the way to the end, 90 - 60 = 30. It is not scaled to length 1, unlike
  // the direction of a walk, and the height is left out.
  EXPECT_VEC3_NEAR(res.moveDir, 30, 0, 0, 1e-4);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  // flying back over a jump pad: its reachability takes over
  areas.area(1)->jumpPad = true;
  int pad = areas.addReach(MakeReach(TRAV_JUMPPAD, 2, V(0, 0, 24), V(200, 0, 24)), 1);
  res = Step();
  EXPECT_EQ(ms->lastReachNum, pad);
  EXPECT_EQ(res.travelType, TRAV_JUMPPAD);
  // a jump-pad area without a jump-pad reachability: said with the developer flag
  areas.reaches[pad].travelType = TRAV_WALK;
  ms->lastReachNum = 0;
  botDeveloper = 1;
  res = Step();
  botDeveloper = 0;
  EXPECT_EQ(ms->lastReachNum, 0);
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "client 0 didn't find jumppad reachability\n");
}

TEST_F(Route, BlockedLowersTheReachabilityTime) {
  // The box begins 16 units ahead of the bot on its way to via2.
  areas.entityBoxes.push_back({7, V(16, -16, 0), V(48, 16, 60)});
  botMoveResult_t res = Step();
  EXPECT_EQ(res.blocked, 1);
  EXPECT_EQ(res.blockEntity, 7);
  // A blocked step takes ten think times off the expiry: 6 - 10 * 0.1 = 5. A bot that stays
  // blocked thus gives up its reachability sooner.
  EXPECT_FLOAT_EQ(ms->reachabilityTime, 6 - 10 * 0.1f);
}

TEST_F(Route, NearestRoutableAreaLooksAroundTheOrigin) {
  vec3_t origin = {0, 0, 24};
  EXPECT_EQ(BotNearestRoutableArea(origin), 1);
  // in an area without reachabilities, 6 units from one with them
  areas.areas.insert(areas.areas.begin(), dvtest::ScriptedAreas::Area{});
  areas.areas[0].num = 7;
  areas.areas[0].mins = V(-6, -6, 20);
  areas.areas[0].maxs = V(6, 6, 30);
  areas.areas[0].reachCount = -1;
  areas.areas[0].presence = PRES_NORMAL;
  EXPECT_EQ(BotNearestRoutableArea(origin), 1);
  // nothing with reachabilities around: the origin's own area
  areas.areaReaches.clear();
  EXPECT_EQ(BotNearestRoutableArea(origin), 7);
}

TEST_F(Route, ViewTargetLooksAheadAlongTheRoute) {
  Place(V(60, 0, 24));
  areas.reaches[via2] = MakeReach(TRAV_WALK, 2, V(100, 0, 24), V(200, 0, 24));
  Step();
  ASSERT_EQ(ms->lastReachNum, via2);
  vec3_t target;
  ASSERT_EQ(BotMovementViewTarget(handle, &goal, TFLAG_WALK | TFLAG_AIR, 100, target), 1);
  // The distance is used up along the route: 40 units from the bot to the start at x = 100, then
  // 60 more toward the end, which gives 160.
  EXPECT_VEC3_NEAR(target, 160, 0, 24, 1e-3);
  // the view stops at a teleporter
  areas.reaches[via2].travelType = TRAV_TELEPORT;
  ASSERT_EQ(BotMovementViewTarget(handle, &goal, TFLAG_WALK | TFLAG_TELEPORT | TFLAG_AIR, 100, target), 1);
  EXPECT_VEC3_NEAR(target, 100, 0, 24, 1e-3);
  EXPECT_EQ(BotMovementViewTarget(handle, nullptr, TFLAG_WALK, 100, target), 0);
}

TEST_F(Route, PredictVisiblePositionFollowsTheRouteUntilSeenAndGivesUpAfterTwenty) {
  // the goal sees the second reachability's start
  botTrace_t hidden{};
  hidden.fraction = 0.5f;
  // The goal cannot see either end of the first link, at x = 100 and 110, so the search goes on to
  // the next start, at 300.
  areas.traceRules.push_back({V(400, 0, 24), V(100, 0, 24), hidden});
  areas.traceRules.push_back({V(400, 0, 24), V(110, 0, 24), hidden});
  vec3_t origin = {0, 0, 24}, target;
  ASSERT_EQ(BotPredictVisiblePosition(origin, 1, &goal, TFLAG_WALK | TFLAG_AIR, target), 1);
  EXPECT_VEC3_NEAR(target, 300, 0, 24, 1e-3);
  // a chain of 25 areas with nothing seen on the way
  dvtest::ScriptedAreas chain;
  for (int i = 1; i <= 25; i++) {
    chain.addArea(i, V(i * 100.0f, 0, 0), V(i * 100.0f + 99, 99, 99));
    chain.addReach(MakeReach(TRAV_WALK, i + 1, V(i * 100.0f + 99, 50, 24), V(i * 100.0f + 100, 50, 24)), i);
    for (int j = i + 1; j <= 26; j++) {
      chain.travelTimes[{i, j}] = 100 * (j - i);
    }
  }
  // One box round everything blocks the view from everywhere, so the search can end only by
  // arriving or by giving up.
  chain.entityBoxes.push_back({5, V(-99999, -99999, -99999), V(99999, 99999, 99999)});
  botGoal_t far{};
  far.areanum = 26;
  VectorSet(far.origin, 2650, 50, 24);
  vec3_t start = {150, 50, 24};
  // Area 26 is 25 links away, beyond the limit of twenty, while area 20 below is 19 links away and
  // is reached.
  EXPECT_EQ(BotPredictVisiblePosition(start, 1, &far, TFLAG_WALK | TFLAG_AIR, target), 0);
  far.areanum = 20;
  EXPECT_EQ(BotPredictVisiblePosition(start, 1, &far, TFLAG_WALK | TFLAG_AIR, target), 1);
  // The point where link 19 enters area 20, 19 * 100 + 100. The goal's own origin still lies at
  // 2650 and is not used.
  EXPECT_VEC3_NEAR(target, 2000, 50, 24, 1e-3);
}

TEST_F(Route, MoveInDirectionSwimsInLiquidAndWalksElsewhere) {
  // Length 5, so swimming gives (0, 0.6, 0.8). Walking drops the height first and then scales,
  // which leaves (0, 1, 0).
  vec3_t dir = {0, 3, 4};
  areas.swimming = true;
  EXPECT_EQ(be->BotMoveInDirection(handle, dir, 300, 0), 1);
  botInput_t in = Input();
  EXPECT_VEC3_NEAR(in.dir, 0, 0.6f, 0.8f, 1e-5);
  EXPECT_FLOAT_EQ(in.speed, 300);
  // Without this the input of the swimming move would still be there when the walking one is read.
  NextFrame();
  areas.swimming = false;
  EXPECT_EQ(be->BotMoveInDirection(handle, dir, 300, MOVE_CROUCH), 1);
  in = Input();
  EXPECT_VEC3_NEAR(in.dir, 0, 1, 0, 1e-5);
  EXPECT_TRUE(in.actionFlags & ACT_CROUCH);
}

TEST_F(Route, TheStepReleasesAGrappleNoLongerFollowed) {
  // A grapple is marked as out, but the step follows a walking reachability, so it has to be let
  // go.
  ms->moveFlags |= MFL_ACTIVEGRAPPLE;
  ms->grappleVisibleTime = 0.5f;
  // With this set, the release goes out as a client command, whose text is the default of
  // "cmd_grappleoff".
  LibVarSet("offhandgrapple", "1");
  Step();
  EXPECT_FALSE(ms->moveFlags & MFL_ACTIVEGRAPPLE);
  EXPECT_FLOAT_EQ(ms->grappleVisibleTime, 0);
  ASSERT_EQ(fake.clientCommands.size(), 1u);
  EXPECT_EQ(fake.clientCommands[0].text, "grappleoff");
}

}  // namespace
