// The reachability passes on levels from the area writer, each file written with an
// empty reachability lump and computed over frames as after a level load. The
// expectations are worked by hand from the levels' cells (128 units a side unless
// said otherwise) and the default physics settings.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reachability.h"
#include "tests/botlib/aas_fixture.h"

namespace {

using aaswriter::Cell;
using aaswriter::Level;

class ReachPasses : public AasLibraryTest {
 protected:
  // Writes the level without reachabilities, gives the fake its entity text, inline
  // models and liquid contents, loads it and runs frames until the area data is ready.
  // Returns what the frames printed.
  std::string Compute(const Level &level, const std::function<void(aaswriter::World &)> &change = {}) {
    WriteWithoutReachabilities(level, change);
    fake.entityText = aaswriter::EntityText(level);
    for (size_t i = 0; i < level.brushEntities.size(); i++) {
      dvtest::FakeBotImports::ModelBounds &m = fake.inlineModels[(int)i + 1];
      memcpy(m.mins, level.brushEntities[i].mins, sizeof(m.mins));
      memcpy(m.maxs, level.brushEntities[i].maxs, sizeof(m.maxs));
    }
    fake.boxes.clear();
    for (const aaswriter::ContentBox &b : aaswriter::MapBoxes(level)) fake.addBox(b.mins, b.maxs, b.contents);
    fake.prints.clear();
    EXPECT_EQ(be->BotLoadMap((void *)level.name.c_str()), BL_OK);
    for (int i = 0; i < 5000 && !be->AAS_Initialized(); i++) be->BotStartFrame(0.1f * i);
    EXPECT_EQ(be->AAS_Initialized(), 1);
    return fake.allPrinted();
  }
  // maps/<name>.aas with an empty reachability lump, changed first when asked.
  void WriteWithoutReachabilities(const Level &level, const std::function<void(aaswriter::World &)> &change = {}) {
    aaswriter::World w = aaswriter::BuildWorld(level);
    aaswriter::DropReachabilities(w);
    if (change) change(w);
    const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
    fake.files["maps/" + level.name + ".aas"] = std::string(bytes.begin(), bytes.end());
  }
  // The stored reachabilities from one area to another.
  static std::vector<aasReachability_t> From(int from, int to) {
    std::vector<aasReachability_t> out;
    const aasAreaSettings_t &s = aasworld.areaSettings[from];
    for (int i = 0; i < s.numReachableAreas; i++) {
      const aasReachability_t &r = aasworld.reachability[s.firstReachableArea + i];
      if (r.areaNum == to) out.push_back(r);
    }
    return out;
  }
  static int CountType(int type) {
    int n = 0;
    for (int i = 1; i < aasworld.reachabilitySize; i++) {
      if ((aasworld.reachability[i].travelType & 0xffffff) == type) n++;
    }
    return n;
  }
  static Level Cells(const char *name, const std::vector<Cell> &cells, float cellSize = 128) {
    Level l;
    l.name = name;
    l.cellSize = cellSize;
    l.cells = cells;
    return l;
  }
  static Cell C(int x, float floor, float ceiling, int contents = 0) {
    Cell c;
    c.x = x;
    c.floor = floor;
    c.ceiling = ceiling;
    c.contents = contents;
    return c;
  }
};

void ExpectPoint(const float *got, float x, float y, float z, const char *what) {
  EXPECT_NEAR(got[0], x, 1e-3) << what;
  EXPECT_NEAR(got[1], y, 1e-3) << what;
  EXPECT_NEAR(got[2], z, 1e-3) << what;
}

TEST_F(ReachPasses, ThreeCellsInARowGetExactlyTheirFourWalks) {
  WriteWithoutReachabilities(aaswriter::CatalogueLevel("row3"));
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  std::vector<std::string> frames;
  for (int i = 0; i < 6; i++) {
    fake.prints.clear();
    be->BotStartFrame(0.1f * i);
    frames.push_back(fake.allPrinted());
  }
  // areas 1 to 3 of 4: one per-mille step a frame, the storing frame, then clusters
  EXPECT_EQ(frames[0], "1:calculating reachability...\n1:\r  50.0%");
  EXPECT_EQ(frames[1], "1:\r  75.0%");
  EXPECT_EQ(frames[2], "1:\r 100.0%1:\nplease wait while storing reachability...\n");
  EXPECT_EQ(frames[3], "1:calculating clusters...\n");
  EXPECT_NE(frames[4].find("1:AAS initialized.\n"), std::string::npos) << frames[4];
  EXPECT_EQ(be->AAS_Initialized(), 1);

  ASSERT_EQ(aasworld.reachabilitySize, 5);
  struct Want {
    int from, to;
    float start[3], end[3];
  } const want[] = {
      // area 2's list newest first: to 3, then to 1
      {1, 2, {128.1f, 64, 0}, {133, 64, 0.125f}},
      {2, 3, {256.1f, 64, 0}, {261, 64, 0.125f}},
      {2, 1, {127.9f, 64, 0}, {123, 64, 0.125f}},
      {3, 2, {255.9f, 64, 0}, {251, 64, 0.125f}},
  };
  for (int i = 0; i < 4; i++) {
    const aasReachability_t &r = aasworld.reachability[i + 1];
    EXPECT_EQ(r.areaNum, want[i].to) << i;
    EXPECT_EQ(r.travelType, TRAV_WALK) << i;
    EXPECT_EQ(r.travelTime, 1) << i;
    EXPECT_EQ(r.faceNum, 0) << i;
    EXPECT_NE(r.edgeNum, 0) << i;
    ExpectPoint(r.start, want[i].start[0], want[i].start[1], want[i].start[2], "start");
    ExpectPoint(r.end, want[i].end[0], want[i].end[1], want[i].end[2], "end");
  }
  EXPECT_EQ(aasworld.areaSettings[1].numReachableAreas, 1);
  EXPECT_EQ(aasworld.areaSettings[2].numReachableAreas, 2);
  EXPECT_EQ(aasworld.areaSettings[3].numReachableAreas, 1);
}

TEST_F(ReachPasses, StepsBarriersDropsAndSwimsBetweenTwoCells) {
  struct Row {
    const char *name;
    Cell a, b;
    int type;  // 0: no reachability from the first cell to the second
    int time;
    float start[3], end[3];
  } const rows[] = {
      {"step16", C(0, 0, 192), C(1, 16, 192), TRAV_WALK, 0, {128.1f, 64, 0}, {133, 64, 16}},
      {"step18", C(0, 0, 192), C(1, 18, 192), TRAV_WALK, 0, {128.1f, 64, 0}, {133, 64, 18}},
      // 19 is "phys_maxstep" itself: no longer a step
      {"step19", C(0, 0, 192), C(1, 19, 192), TRAV_BARRIERJUMP, 100, {128.1f, 64, 0}, {133, 64, 19}},
      {"step20", C(0, 0, 192), C(1, 20, 192), TRAV_BARRIERJUMP, 100, {128.1f, 64, 0}, {133, 64, 20}},
      {"barrier32", C(0, 0, 192), C(1, 32, 192), TRAV_BARRIERJUMP, 100, {128.1f, 64, 0}, {133, 64, 32}},
      {"barrier33", C(0, 0, 192), C(1, 33, 192), 0, 0, {}, {}},
      {"down10", C(0, 10, 192), C(1, 0, 192), TRAV_WALK, 1, {128.1f, 64, 10}, {133, 64, 0}},
      // 300 x 50 / 800 + 70, and 300 for a fall delta of 48
      {"drop300", C(0, 0, 128), C(1, -300, 128), TRAV_WALKOFFLEDGE, 388, {128, 64, 0}, {130, 64, -300}},
      // 25 + 70, and both costs for a fall delta of 64
      {"drop400", C(0, 0, 128), C(1, -400, 128), TRAV_WALKOFFLEDGE, 895, {128, 64, 0}, {130, 64, -400}},
      // into a crouch-only cell across a shared floor edge, and up a step into one
      {"crouchwalk", C(0, 0, 128), C(1, 0, 48), TRAV_WALK, 301, {128.1f, 64, 0}, {133, 64, 0.125f}},
      {"crouchstep", C(0, 0, 128), C(1, 16, 64), TRAV_WALK, 300, {128.1f, 64, 0}, {133, 64, 16}},
      // through the shared face of two water cells, 2 units past its centre
      {"swim", C(0, 0, 128, AREACONT_WATER), C(1, 0, 128, AREACONT_WATER), TRAV_SWIM, 1, {128, 64, 64},
       {130, 64, 64}},
      // out of a pool whose surface is level with the shore
      {"waterjump", C(0, -128, 0, AREACONT_WATER), C(1, 0, 128), TRAV_WATERJUMP, 400, {128, 64, 0},
       {143, 64, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Compute(Cells(row.name, {row.a, row.b}));
    const std::vector<aasReachability_t> got = From(1, 2);
    if (!row.type) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].travelType, row.type);
    EXPECT_EQ(got[0].travelTime, row.time);
    ExpectPoint(got[0].start, row.start[0], row.start[1], row.start[2], "start");
    ExpectPoint(got[0].end, row.end[0], row.end[1], row.end[2], "end");
  }
}

TEST_F(ReachPasses, AnAirPocketBetweenWaterCellsIsNoSwim) {
  const Level level = Cells("pocket", {C(0, 0, 128, AREACONT_WATER), C(1, 0, 128, AREACONT_WATER)});
  Compute(level);
  ASSERT_EQ(From(1, 2).size(), 1u);
  EXPECT_EQ(From(1, 2)[0].travelType, TRAV_SWIM);
  // liquid only away from the shared face
  fake.boxes.clear();
  const float lo[3] = {0, 0, 0}, hi[3] = {100, 128, 128};
  fake.addBox(lo, hi, 32);
  // recompute with the pocket
  be->BotLibVarSet((void *)"forcereachability", (void *)"1");
  ASSERT_EQ(be->BotLoadMap((void *)"pocket"), BL_OK);
  for (int i = 0; i < 10 && !be->AAS_Initialized(); i++) be->BotStartFrame(0.1f * i);
  EXPECT_EQ(CountType(TRAV_SWIM), 0);
}

TEST_F(ReachPasses, ASpentPoolStopsThePassesAfterOneMessage) {
  AAS_SetReachLinkPoolSize(5);
  const std::string printed = Compute(aaswriter::CatalogueLevel("grid20"));
  AAS_SetReachLinkPoolSize(0);
  size_t count = 0;
  for (size_t at = printed.find("AAS_MAX_REACHABILITYSIZE"); at != std::string::npos;
       at = printed.find("AAS_MAX_REACHABILITYSIZE", at + 1)) {
    count++;
  }
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(aasworld.reachabilitySize, 1 + 5);
}

TEST_F(ReachPasses, AFallTooDeepForTheLimitGivesNothing) {
  be->BotLibVarSet((void *)"rs_maxfallheight", (void *)"200");
  Compute(Cells("deep", {C(0, 0, 128), C(1, -300, 128)}));
  EXPECT_TRUE(From(1, 2).empty());
  be->BotLibVarSet((void *)"rs_maxfallheight", (void *)"400");
  Compute(Cells("deep2", {C(0, 0, 128), C(1, -300, 128)}));
  ASSERT_EQ(From(1, 2).size(), 1u);
  EXPECT_EQ(From(1, 2)[0].travelType, TRAV_WALKOFFLEDGE);
}

TEST_F(ReachPasses, TheLedgePassDropsOffAnEdgeIntoTheAreaBelow) {
  // before the per-pair passes have run, so nothing reaches the low cell yet
  WriteWithoutReachabilities(Cells("ledge", {C(0, 0, 128), C(1, -300, 128)}));
  ASSERT_EQ(be->BotLoadMap((void *)"ledge"), BL_OK);
  AAS_ReachLedgeDrops(1);
  const aasReachLink_t *l = AAS_AreaReachLinks(1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->next, nullptr);  // the walls beside nothing lead nowhere
  EXPECT_EQ(l->areaNum, 2);
  EXPECT_EQ(l->travelType, TRAV_WALKOFFLEDGE);
  // 8 past the edge's middle, straight down onto the low floor (the box trace stops a
  // quarter unit above it): 299.75 x 50 / 800 + 70, and 300 for a fall delta of 48
  ExpectPoint(l->start, 136, 64, 0, "start");
  ExpectPoint(l->end, 136, 64, -299.75f, "end");
  EXPECT_EQ(l->travelTime, 388);
  EXPECT_NE(l->edgeNum, 0);
  // a second run finds the area reached already
  AAS_ReachLedgeDrops(1);
  EXPECT_EQ(AAS_AreaReachLinks(1)->next, nullptr);
  // the low cell has no ledge: its edges face walls
  AAS_ReachLedgeDrops(2);
  EXPECT_EQ(AAS_AreaReachLinks(2), nullptr);
}

TEST_F(ReachPasses, GapsThatCanAndCannotBeJumped) {
  // 1 and 3 floors at 0 on either side of a pit (2) 512 deep
  struct Row {
    const char *name;
    float cellSize;
    int farX;
    int type;
  } const rows[] = {
      // 16 units: walked off at 400 (friction on the first frame leaves 160 units a
      // second; the far floor is reached by stepping up within that frame)
      {"gap16", 16, 2, TRAV_WALKOFFLEDGE},
      // 128 units wants a jump, whose prediction lands on the far floor
      {"gap128", 128, 2, TRAV_JUMP},
      // 384 units is past any jump
      {"gap384", 128, 4, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Cell> cells = {C(0, 0, 256), C(1, -512, 256)};
    for (int x = 2; x < row.farX; x++) cells.push_back(C(x, -512, 256));
    cells.push_back(C(row.farX, 0, 256));
    const int far = (int)cells.size();
    Compute(Cells(row.name, cells, row.cellSize));
    const std::vector<aasReachability_t> got = From(1, far);
    if (!row.type) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].travelType, row.type);
    const float gap = row.cellSize * (row.farX - 1);
    ExpectPoint(got[0].start, row.cellSize, row.cellSize / 2, 0, "start");
    ExpectPoint(got[0].end, row.cellSize + gap, row.cellSize / 2, 0, "end");
    // the distance at walking speed plus the start cost; level, so no fall cost
    EXPECT_EQ(got[0].travelTime, (int)(gap * 240 / 320 + 300));
  }
}

TEST_F(ReachPasses, LadderStackAndLadderAboveGround) {
  Compute(aaswriter::CatalogueLevel("ladder_pair"));
  // the edge both ladder walls share: x 0, z 128; the ladder's normal is +x
  std::vector<aasReachability_t> up = From(1, 2), down = From(2, 1);
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(up[0].travelType, TRAV_LADDER);
  EXPECT_EQ(down[0].travelType, TRAV_LADDER);
  EXPECT_EQ(up[0].travelTime, 10);
  EXPECT_EQ(down[0].travelTime, 10);
  EXPECT_EQ(up[0].edgeNum, down[0].edgeNum);
  const aasEdge_t &e = aasworld.edges[up[0].edgeNum];
  EXPECT_EQ(aasworld.vertexes[e.v[0]].xyz[2], 128);
  EXPECT_EQ(aasworld.vertexes[e.v[1]].xyz[2], 128);
  EXPECT_EQ(aasworld.vertexes[e.v[0]].xyz[0], 0);
  ExpectPoint(up[0].start, 0, 64, 96, "up start");
  ExpectPoint(up[0].end, -3, 64, 160, "up end");
  ExpectPoint(down[0].start, 0, 64, 160, "down start");
  ExpectPoint(down[0].end, -3, 64, 96, "down end");
  EXPECT_NE(up[0].faceNum, 0);
  EXPECT_NE(down[0].faceNum, up[0].faceNum);

  // the upper cell's floor carries the ladder's top: climb up, walk off down
  Level above = aaswriter::CatalogueLevel("ladder_pair");
  above.name = "ladder_floor";
  above.cells[1].ladder = false;
  Compute(above, [](aaswriter::World &w) {
    w.settings[2].areaFlags |= AREAFL_LADDER;
    const aasArea_t &a = w.areas[2];
    for (int i = 0; i < a.numFaces; i++) {
      aasFace_t &f = w.faces[std::abs(w.faceIndex[a.firstFace + i])];
      if (f.faceFlags & FACEFL_GROUND) f.faceFlags |= FACEFL_LADDER;
    }
  });
  up = From(1, 2);
  down = From(2, 1);
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(up[0].travelType, TRAV_LADDER);
  EXPECT_EQ(down[0].travelType, TRAV_WALKOFFLEDGE);
  EXPECT_EQ(up[0].travelTime, 10);
  EXPECT_EQ(down[0].travelTime, 10);
  ExpectPoint(up[0].start, 0, 64, 96, "up start");
  ExpectPoint(up[0].end, -15, 64, 176, "up end");
  ExpectPoint(down[0].start, 0, 64, 160, "down start");
  ExpectPoint(down[0].end, 0, 64, 96, "down end");
}

TEST_F(ReachPasses, TeleportersWithAndWithoutDestination) {
  const std::string printed = Compute(aaswriter::CatalogueLevel("teleporter_angle90"));
  EXPECT_NE(printed.find("1:trigger_teleport model = \"*1\"\n"), std::string::npos) << printed;
  const std::vector<aasReachability_t> got = From(1, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].travelType, TRAV_TELEPORT | TRAV_NOTTEAM2);
  EXPECT_EQ(got[0].travelTime, 50);
  ExpectPoint(got[0].start, 64, 64, 32, "trigger centre");
  // launched along +y from (320, 40, 24), it lands further along y
  EXPECT_FLOAT_EQ(got[0].end[0], 320);
  EXPECT_GT(got[0].end[1], 40 + 10);
  EXPECT_LT(got[0].end[2], 24);
  // the teleporter area reaches nothing else
  EXPECT_EQ(aasworld.areaSettings[1].numReachableAreas, 1);

  // a destination in a jump pad area is used as it stands, without the drop
  Level pad = aaswriter::CatalogueLevel("teleporter_angle90");
  pad.name = "teleporter_onpad";
  pad.cells[1].contents = AREACONT_JUMPPAD;
  Compute(pad);
  ASSERT_EQ(From(1, 2).size(), 1u);
  ExpectPoint(From(1, 2)[0].end, 320, 40, 24, "destination");

  const std::string none = Compute(aaswriter::CatalogueLevel("teleporter_nodest"));
  EXPECT_NE(none.find("3:teleporter without misc_teleporter_dest (nowhere)\n"), std::string::npos) << none;
  EXPECT_EQ(CountType(TRAV_TELEPORT), 0);
}

// A trigger near its cell's side, its box grown by the crouch box, lies in the cell
// beside too: every area of the box is looked at, not just the one listed first (the
// cell beside, further along y).
TEST_F(ReachPasses, ATriggerReachingIntoTheNextCellStillFindsItsOwnArea) {
  Cell beside = C(0, 0, 128);
  beside.y = 1;
  Level tele = aaswriter::CatalogueLevel("teleporter");
  tele.name = "teleporter_edge";
  tele.cells.push_back(beside);  // area 3
  tele.brushEntities[0].mins[1] = 88;
  tele.brushEntities[0].maxs[1] = 128;
  Compute(tele);
  ASSERT_EQ(From(1, 2).size(), 1u);
  EXPECT_EQ(From(1, 2)[0].travelType & 0xffffff, TRAV_TELEPORT);
  EXPECT_TRUE(From(3, 2).empty());  // the area beside is no teleporter

  Level pad = aaswriter::CatalogueLevel("jump_pad_up");
  pad.name = "jump_pad_edge";
  beside.ceiling = 64;
  pad.cells.push_back(beside);  // area 4, beside the pad's shallow area
  pad.brushEntities[0].mins[1] = 88;
  pad.brushEntities[0].maxs[1] = 128;
  const std::string printed = Compute(pad);
  EXPECT_EQ(printed.find("trigger_push not in any jump pad area"), std::string::npos) << printed;
  EXPECT_EQ(CountType(TRAV_JUMPPAD), 1);
  EXPECT_EQ(From(1, 3).size(), 1u);
}

TEST_F(ReachPasses, ALiftOfHeight128WithoutSpeed) {
  Compute(aaswriter::CatalogueLevel("lift128"));
  // from the shaft (area 2) to the cell 128 up (area 3): 128 x 100 / 200 + 50
  const std::vector<aasReachability_t> got = From(2, 3);
  int lifts = 0;
  for (const aasReachability_t &r : got) {
    if (r.travelType != TRAV_ELEVATOR) continue;
    lifts++;
    EXPECT_EQ(r.travelTime, 114);
    EXPECT_EQ(r.faceNum, 1);   // the model
    EXPECT_EQ(r.edgeNum, 128);  // the height
    // the top sample beside the plat's top, 18 up
    EXPECT_FLOAT_EQ(r.end[2], 146);
  }
  EXPECT_EQ(lifts, 1);
  EXPECT_EQ(CountType(TRAV_ELEVATOR), 1);
}

TEST_F(ReachPasses, BobbingPlatformsOneWayUpAndBothWaysAcross) {
  Compute(aaswriter::CatalogueLevel("bobbing_up"));
  // low position z -72 (centre -8 lowered by 64), high 56: packed without overflow
  const int32_t packed = (int32_t)(((uint32_t)(int32_t)-72 << 16) | (56u & 0xffff));
  bool upward = false;
  for (const aasReachability_t &r : From(1, 3)) {
    if (r.travelType != TRAV_FUNCBOB) continue;
    upward = true;
    EXPECT_EQ(r.faceNum, 1);  // spawnflags 0, model 1
    EXPECT_EQ(r.edgeNum, packed);
    EXPECT_EQ(r.travelTime, 300);
  }
  EXPECT_TRUE(upward);
  for (const aasReachability_t &r : From(3, 1)) EXPECT_NE(r.travelType, TRAV_FUNCBOB);
  EXPECT_GT(fake.debugLinesCreated, 0);

  Compute(aaswriter::CatalogueLevel("bobbing_x"));
  bool there = false, back = false;
  for (const aasReachability_t &r : From(1, 3)) there |= r.travelType == TRAV_FUNCBOB;
  for (const aasReachability_t &r : From(3, 1)) {
    if (r.travelType != TRAV_FUNCBOB) continue;
    back = true;
    EXPECT_EQ(r.faceNum, (1 << 16) | 1);
  }
  EXPECT_TRUE(there);
  EXPECT_TRUE(back);
}

TEST_F(ReachPasses, AJumpPadLaunchesByItsTargetAndRefusesATargetBelow) {
  const std::string printed = Compute(aaswriter::CatalogueLevel("jump_pad_up"));
  // pad box (32..96, 32..96, 0..16), centre (64, 64, 8); target (192, 64, 320)
  const double g = 800, t = std::sqrt(2 * (320.0 - 8) / g);
  const double vx = 1.1 * 128 / t, vz = t * g;
  float got[3] = {0, 0, 0};
  const size_t at = printed.find("found a trigger_push with velocity ");
  ASSERT_NE(at, std::string::npos) << printed;
  ASSERT_EQ(sscanf(printed.c_str() + at, "found a trigger_push with velocity %f %f %f", &got[0], &got[1], &got[2]), 3);
  EXPECT_NEAR(got[0], vx, 1e-3);
  EXPECT_NEAR(got[1], 0, 1e-3);
  EXPECT_NEAR(got[2], vz, 1e-3);
  const std::vector<aasReachability_t> pad = From(1, 3);
  ASSERT_EQ(pad.size(), 1u);
  EXPECT_EQ(pad[0].travelType, TRAV_JUMPPAD);
  EXPECT_EQ(pad[0].travelTime, 250);
  EXPECT_EQ(pad[0].faceNum, (int)vz);
  EXPECT_EQ(pad[0].edgeNum, (int)vx);
  ExpectPoint(pad[0].start, 64, 64, 8.125f, "launch");
  // the pad area gets nothing from the per-area passes
  EXPECT_EQ(aasworld.areaSettings[1].numReachableAreas, 1);
  // the goal code's query: the pad carries a player onto the high cell
  const vec3_t origin = {192, 64, 240}, mins = {-64, -64, -64}, maxs = {64, 64, 64};
  EXPECT_EQ(AAS_BestReachableFromJumpPadArea(origin, mins, maxs), 1);

  const std::string low = Compute(aaswriter::CatalogueLevel("jump_pad_low"));
  EXPECT_NE(low.find("1:trigger_push without time\n"), std::string::npos) << low;
  EXPECT_EQ(CountType(TRAV_JUMPPAD), 0);
}

TEST_F(ReachPasses, ARocketLauncherOnALedgeGivesOneRocketJump) {
  const std::string printed = Compute(aaswriter::CatalogueLevel("rocket_ledge"));
  EXPECT_NE(printed.find("1 weapon jump areas\n"), std::string::npos) << printed;
  EXPECT_TRUE(aasworld.areaSettings[2].areaFlags & AREAFL_WEAPONJUMP);
  EXPECT_EQ(CountType(TRAV_ROCKETJUMP), 1);
  const std::vector<aasReachability_t> got = From(1, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].travelType, TRAV_ROCKETJUMP);
  EXPECT_EQ(got[0].travelTime, 500);
  // from the ground under the low cell's centre to the ledge's floor centre
  ExpectPoint(got[0].end, 192, 64, 128, "end");
  EXPECT_FLOAT_EQ(got[0].start[0], 64);
  EXPECT_FLOAT_EQ(got[0].start[1], 64);
}

TEST_F(ReachPasses, NoGrappleWhenGrappleReachIsOff) {
  Compute(aaswriter::CatalogueLevel("rocket_ledge"));
  EXPECT_EQ(AAS_GrappleReachEnabled(), 0);
  EXPECT_EQ(CountType(TRAV_GRAPPLEHOOK), 0);
}

}  // namespace
