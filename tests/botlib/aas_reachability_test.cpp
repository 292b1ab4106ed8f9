// The reachability computation's framework: when it runs, its progress frame by
// frame, storing the work lists into the world, the fixed pool, and giving everything
// back when a load or a shutdown cuts a computation off.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_fixture.h"

namespace {

// Installs made-up levels with matching checksums, steps the library one frame at a time and
// compares what it prints. Link stands in for the passes that find reachabilities, so a test knows
// exactly which records must come out in the world.
class ReachabilityComputation : public AasLibraryTest {
 protected:
  void TearDown() override {
    // The pool size is not part of the fixture, so a size of 3 or 1 set by one test has to be
    // undone here before the next one runs.
    AAS_SetReachLinkPoolSize(0);
    AasLibraryTest::TearDown();
  }
  // A catalogue level as maps/<name>.aas; `empty` leaves its reachability lump empty.
  void Install(const char *name, bool empty) {
    const aaswriter::Level level = aaswriter::CatalogueLevel(name);
    aaswriter::World w = aaswriter::BuildWorld(level);
    // Has to happen before Serialize, because the file's bytes are taken from w there.
    if (empty) aaswriter::DropReachabilities(w);
    const std::vector<uint8_t> map = mapwriter::Serialize(aaswriter::BuildMap(level));
    // The checksum is taken over the serialized map. The same number goes into the .aas file and
    // into sv_mapChecksum, so the two agree when the level is loaded.
    const int32_t checksum = (int32_t)Com_BlockChecksum(map.data(), (int)map.size());
    const std::vector<uint8_t> file = aaswriter::Serialize(w, checksum);
    fake.files[std::string("maps/") + name + ".aas"] = std::string(file.begin(), file.end());
    checksums[name] = checksum;
    // Each Install overwrites this variable, so after two of them only the last level matches.
    // Load puts back the checksum of the level it is given.
    be->BotLibVarSet((void *)"sv_mapChecksum", (void *)std::to_string(checksum).c_str());
  }
  int Load(const char *name) {
    be->BotLibVarSet((void *)"sv_mapChecksum", (void *)std::to_string(checksums[name]).c_str());
    return be->BotLoadMap((void *)name);
  }
  std::map<std::string, int32_t> checksums;
  // What one frame printed.
  std::string Frame() {
    fake.prints.clear();
    be->BotStartFrame(0.1f);
    return fake.allPrinted();
  }
  // Returns 0 when the pool has no link left. The time encodes the pair, 100 * from + to, so a
  // stored record can be traced back to its link: 1 to 3 gives 103, 2 to 1 gives 201.
  int Link(int from, int to, int type) {
    aasReachLink_t *l = AAS_AllocReachLink();
    if (!l) return 0;
    l->areaNum = to;
    l->travelType = type;
    l->travelTime = (uint16_t)(100 * from + to);
    l->start[0] = (float)from;
    l->end[0] = (float)to;
    AAS_AddReachLink(from, l);
    return 1;
  }
};

TEST_F(ReachabilityComputation, AFileWithReachabilitiesIsNotRecomputed) {
  Install("row3", false);
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  EXPECT_EQ(Frame(), "1:AAS initialized.\n");
  EXPECT_EQ(AAS_ContinueReachability(), 0);
  // unless forced
  be->BotLibVarSet((void *)"forcereachability", (void *)"1");
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  // The level has 4 areas counting area 0, and the figure is one ahead of the area just done:
  // after area 1 it is 2 of 4, or 50%.
  EXPECT_EQ(Frame(), "1:calculating reachability...\n1:\r  50.0%");
}

TEST_F(ReachabilityComputation, AnEmptyLumpIsComputedOverFramesThenStoredAndWritten) {
  Install("row3", true);  // areas 1 to 3
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  // areas that are neither grounded nor liquid give the passes nothing: only the links
  // below are stored
  for (int a = 0; a < aasworld.numAreas; a++) aasworld.areaSettings[a].areaFlags = 0;
  // the passes' links, as they would make them: two from area 1, one from area 2
  ASSERT_TRUE(Link(1, 2, TRAV_WALK));
  ASSERT_TRUE(Link(1, 3, TRAV_JUMP));
  ASSERT_TRUE(Link(2, 1, TRAV_WALK | TRAV_NOTTEAM2));
  EXPECT_TRUE(AAS_ReachLinkExists(1, 3));
  // Links run one way: 1 to 3 says nothing about 3 to 1.
  EXPECT_FALSE(AAS_ReachLinkExists(3, 1));
  // one per-mille step a frame: areas 1, 2 and 3 of 4
  EXPECT_EQ(Frame(), "1:calculating reachability...\n1:\r  50.0%");
  EXPECT_EQ(Frame(), "1:\r  75.0%");
  // The last area and the storing share a frame. Clustering and writing then take one frame each,
  // and the library counts as initialized only after the fifth.
  EXPECT_EQ(Frame(), "1:\r 100.0%1:\nplease wait while storing reachability...\n");
  EXPECT_EQ(be->AAS_Initialized(), 0);
  EXPECT_EQ(Frame(), "1:calculating clusters...\n");
  EXPECT_EQ(Frame(),
            "1:writing maps/row3.aas\n1:maps/row3.aas written successfully\n1:AAS initialized.\n");
  EXPECT_EQ(be->AAS_Initialized(), 1);

  // stored newest first per area, record 0 all zero, the count one past the records
  const aasWorld_t &w = aasworld;
  // Three links plus the zero record.
  ASSERT_EQ(w.reachabilitySize, 4);
  const aasReachability_t zero{};
  EXPECT_EQ(memcmp(&w.reachability[0], &zero, sizeof(zero)), 0);
  EXPECT_EQ(w.areaSettings[1].firstReachableArea, 1);
  EXPECT_EQ(w.areaSettings[1].numReachableAreas, 2);
  // The link to area 3 was added after the one to area 2, so it comes first.
  EXPECT_EQ(w.reachability[1].areaNum, 3);
  EXPECT_EQ(w.reachability[1].travelType, TRAV_JUMP);
  EXPECT_EQ(w.reachability[1].travelTime, 103);
  EXPECT_EQ(w.reachability[1].start[0], 1.0f);
  EXPECT_EQ(w.reachability[1].end[0], 3.0f);
  EXPECT_EQ(w.reachability[2].areaNum, 2);
  EXPECT_EQ(w.areaSettings[2].firstReachableArea, 3);
  EXPECT_EQ(w.areaSettings[2].numReachableAreas, 1);
  EXPECT_EQ(w.reachability[3].travelType, TRAV_WALK | TRAV_NOTTEAM2);
  // An area without links still gets the running index, here 4, which is one past the last record.
  // It must not be read unless the count is above 0.
  EXPECT_EQ(w.areaSettings[3].firstReachableArea, 4);
  EXPECT_EQ(w.areaSettings[3].numReachableAreas, 0);
  EXPECT_EQ(be->AAS_AreaReachability(1), 2);
  EXPECT_EQ(be->AAS_AreaReachability(3), 0);

  // the written file carries them: it loads without a new computation
  be->BotLibVarSet((void *)"forcewrite", (void *)"0");
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  EXPECT_EQ(Frame(), "1:AAS initialized.\n");
  EXPECT_EQ(aasworld.reachabilitySize, 4);
  EXPECT_EQ(aasworld.reachability[3].travelTime, 201);
}

TEST_F(ReachabilityComputation, ASpentPoolSaysSoOnceAndStoresWhatItHolds) {
  AAS_SetReachLinkPoolSize(3);
  Install("row3", true);
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  fake.prints.clear();
  EXPECT_TRUE(Link(1, 2, TRAV_WALK));
  EXPECT_TRUE(Link(1, 3, TRAV_WALK));
  EXPECT_TRUE(Link(2, 1, TRAV_WALK));
  EXPECT_EQ(fake.allPrinted(), "");
  // The fourth link finds the pool of 3 empty and prints the message; the fifth fails too, but
  // silently.
  EXPECT_FALSE(Link(2, 3, TRAV_WALK));
  EXPECT_FALSE(Link(3, 1, TRAV_WALK));
  EXPECT_EQ(fake.allPrinted(), "4:AAS_MAX_REACHABILITYSIZE\n");
  EXPECT_EQ(AAS_AllocReachLink(), nullptr);
  EXPECT_EQ(fake.allPrinted(), "4:AAS_MAX_REACHABILITYSIZE\n");
  // Three frames for the areas, one for clusters, one for writing. The area flags are left alone
  // here, yet the size stays at 4 because the passes can get no links either.
  for (int i = 0; i < 5; i++) Frame();
  EXPECT_EQ(be->AAS_Initialized(), 1);
  EXPECT_EQ(aasworld.reachabilitySize, 4);
}

TEST_F(ReachabilityComputation, ALinkGivenBackIsClearedAndTakenAgain) {
  // With a single link in the pool, the second allocation can only succeed by reusing the one
  // given back.
  AAS_SetReachLinkPoolSize(1);
  Install("row3", true);
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  aasReachLink_t *l = AAS_AllocReachLink();
  ASSERT_NE(l, nullptr);
  l->areaNum = 3;
  l->travelTime = 7;
  EXPECT_EQ(AAS_AllocReachLink(), nullptr);
  AAS_FreeReachLink(l);
  aasReachLink_t *again = AAS_AllocReachLink();
  ASSERT_EQ(again, l);
  EXPECT_EQ(again->areaNum, 0);
  EXPECT_EQ(again->travelTime, 0);
}

TEST_F(ReachabilityComputation, ACutOffComputationGivesItsMemoryBack) {
  Install("row3", true);
  Install("block2x2", false);
  // Measured after both installs and before any load, so it holds nothing of a computation.
  const size_t before = fake.zoneOutstanding();
  // a load in the middle of a computation
  ASSERT_EQ(Load("row3"), BL_OK);
  Frame();
  EXPECT_GT(fake.zoneOutstanding(), before);
  ASSERT_EQ(Load("block2x2"), BL_OK);
  // One frame is enough, since block2x2 keeps its reachabilities and needs no computation.
  Frame();
  EXPECT_EQ(be->AAS_Initialized(), 1);
  const size_t loaded = fake.zoneOutstanding();
  // a failed load, and a shutdown, in the middle of one
  ASSERT_EQ(Load("row3"), BL_OK);
  Frame();
  EXPECT_NE(be->BotLoadMap((void *)"missing"), BL_OK);
  // An upper bound only, as the figure comes from a different level, block2x2, fully loaded.
  EXPECT_LE(fake.zoneOutstanding(), loaded);
  ASSERT_EQ(Load("row3"), BL_OK);
  Frame();
  be->BotLibShutdown();
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  // Shutdown was part of the test, so the library is brought up again for TearDown to find it as
  // after the other tests.
  ASSERT_EQ(be->BotLibSetup(), 0);
}

TEST_F(ReachabilityComputation, AreaQueriesAndTeamBits) {
  Install("water_row", false);
  ASSERT_EQ(be->BotLoadMap((void *)"water_row"), BL_OK);
  fake.prints.clear();
  // One number below the range and two above it. No frame has run since the load; the queries
  // answer without one.
  for (int area : {-1, 4, 1000}) {
    EXPECT_EQ(be->AAS_AreaReachability(area), 0);
  }
  EXPECT_EQ(fake.allPrinted(),
            "4:AAS_AreaReachability: areanum -1 out of range\n"
            "4:AAS_AreaReachability: areanum 4 out of range\n"
            "4:AAS_AreaReachability: areanum 1000 out of range\n");
  EXPECT_FALSE(AAS_AreaLiquid(1));
  EXPECT_TRUE(AAS_AreaLiquid(2));
  EXPECT_FALSE(AAS_AreaCrouchOnly(2));

  fake.entityText =
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"a\"\n\"bot_notteam\" \"1\"\n}\n"
      "{\n\"classname\" \"b\"\n\"bot_notteam\" \"2\"\n}\n"
      "{\n\"classname\" \"c\"\n\"bot_notteam\" \"3\"\n}\n"
      "{\n\"classname\" \"d\"\n}\n";
  ASSERT_EQ(AAS_LoadBSPFile(), 0);
  // Only the values 1 and 2 give a bit. A value of 3, like a missing key, gives 0.
  const int want[] = {TRAV_NOTTEAM1, TRAV_NOTTEAM2, 0, 0};
  int i = 0;
  // The inner call returns worldspawn and the outer one steps past it, so the loop starts at
  // entity "a". A return of 0 ends the list.
  for (int ent = AAS_NextBSPEntity(AAS_NextBSPEntity(0)); ent; ent = AAS_NextBSPEntity(ent), i++) {
    // Stops the test before want is read past its four entries.
    ASSERT_LT(i, 4);
    EXPECT_EQ(AAS_NotTeamTravelBits(ent), want[i]) << i;
  }
  // Without this, a walk that ended early would pass with entities unchecked.
  EXPECT_EQ(i, 4);
}

}  // namespace
