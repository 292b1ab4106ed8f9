// The bot levels as the build writes them into yxdv4/maps: the collision model loads
// each map and computes the checksum the server announces, which the area file must
// carry; the bot library loads the area file against the map (traces through the
// collision model, entities from the map's text) with the sample bot files and finds
// every item placed in it reachable on foot from the spawn point, both with the
// reachabilities the file carries and with those it computes itself for a file
// written without them.
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_interface.h"
#include "common/collision/cm.h"
#include "api/game_abi.h"
#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dvtest::PrintCapture quiet;
    Harness_InitCore("32", "64");
  }
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// What a bot on foot uses: no ladders, lifts, pads, teleporters or water.
constexpr int kWalker = TFLAG_WALK | TFLAG_AIR | TFLAG_WALKOFFLEDGE | TFLAG_BARRIERJUMP | TFLAG_JUMP;
constexpr int kEverything = kWalker | TFLAG_CROUCH | TFLAG_LADDER | TFLAG_SWIM | TFLAG_WATERJUMP | TFLAG_TELEPORT |
                            TFLAG_ELEVATOR | TFLAG_JUMPPAD | TFLAG_FUNCBOB | TFLAG_WATER;

using dvtest::ReadFile;
std::filesystem::path Yxdv4() { return std::filesystem::path(DV_BINARY_DIR) / "yxdv4"; }

// The server's map services over the collision model's world.
void WorldTrace(botTrace_t *bt, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                int passent, int contentmask) {
  (void)passent;
  const vec3_t zero = {0, 0, 0};
  traceResult_t t;
  CM_TraceBox(&t, start, end, mins ? mins : zero, maxs ? maxs : zero, 0, contentmask, false);
  memset(bt, 0, sizeof(*bt));
  bt->allSolid = t.allSolid;
  bt->startSolid = t.startSolid;
  bt->fraction = t.fraction;
  VectorCopy(t.endPos, bt->endPos);
  VectorCopy(t.plane.normal, bt->planeNormal);
  bt->planeDist = t.plane.dist;
  bt->surfaceFlags = t.surfaceFlags;
  bt->entityNum = t.fraction < 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
}
int WorldContents(const vec3_t p) { return CM_ContentsAtPoint(p, 0); }
const char *WorldEntities(void) { return CM_EntityText(); }
void ModelBounds(int model, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
  vec3_t lo, hi;
  CM_GetModelBounds(CM_InlineModel(model), lo, hi);
  if (mins) VectorCopy(lo, mins);
  if (maxs) VectorCopy(hi, maxs);
  if (origin) VectorClear(origin);
}

class BotLevel : public ::testing::Test {
 protected:
  void TearDown() override {
    if (be) be->BotLibShutdown();
    memset(&botimport, 0, sizeof(botimport));
    CM_UnloadMap();
  }
  // The map through the collision model; its checksum as the server prints it.
  int LoadMap(const std::string &name) {
    bsp = ReadFile(Yxdv4() / "maps" / (name + ".bsp"));
    EXPECT_FALSE(bsp.empty()) << name;
    dvtest::PrintCapture quiet;
    CM_UnloadMap();
    Hunk_Clear();
    static int checksum;
    static const std::string *bytes;
    static std::string mapName;
    bytes = &bsp;
    mapName = "maps/" + name + ".bsp";
    auto load = [] { CM_LoadMapFromBuffer(mapName.c_str(), bytes->data(), (int)bytes->size(), false, &checksum); };
    EXPECT_EQ(dvtest::CatchDropMessage(load), "(no error)") << name;
    return checksum;
  }
  // Sets the library up with the sample bot files and loads the level's area file
  // (without its reachabilities when asked), running frames until the set-up is done.
  void LoadLevel(const std::string &name, bool computed) {
    const int checksum = LoadMap(name);
    const std::filesystem::path root = Yxdv4() / "botfiles";
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_regular_file())
        fake.files["botfiles/" + std::filesystem::relative(e.path(), root).generic_string()] = ReadFile(e.path());
    }
    std::string aas = ReadFile(Yxdv4() / "maps" / (name + ".aas"));
    if (computed) {
      aaswriter::World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel(name));
      aaswriter::DropReachabilities(w);
      const std::vector<uint8_t> bytes = aaswriter::Serialize(w, checksum);
      aas.assign(bytes.begin(), bytes.end());
    }
    fake.files["maps/" + name + ".aas"] = aas;
    imports = *fake.table();
    imports.Trace = WorldTrace;
    imports.PointContents = WorldContents;
    imports.BSPEntityData = WorldEntities;
    imports.BSPModelMinsMaxsOrigin = ModelBounds;
    be = BotLibGetAPI(BOTLIB_API_VERSION, &imports);
    ASSERT_NE(be, nullptr);
    ASSERT_EQ(be->BotLibSetup(), BL_OK) << fake.allPrinted();
    be->BotLibVarSet((void *)"sv_mapChecksum", (void *)std::to_string(checksum).c_str());
    ASSERT_EQ(be->BotLoadMap((void *)name.c_str()), BL_OK) << fake.allPrinted();
    for (int frame = 1; frame < 5000 && fake.allPrinted().find("AAS initialized.") == std::string::npos; frame++) {
      fake.clockMs += 100;
      be->BotStartFrame(frame * 0.1f);
    }
    ASSERT_NE(fake.allPrinted().find("AAS initialized."), std::string::npos) << fake.allPrinted();
  }
  // The travel types of the world's reachabilities, counted.
  std::map<int, int> TravelTypes() const {
    std::map<int, int> n;
    for (int i = 1; i < aasworld.reachabilitySize; i++) n[aasworld.reachability[i].travelType & 0xffffff]++;
    return n;
  }
  // Every level item has a goal area the spawn point reaches with the flags; the
  // number of items.
  int ExpectItemsReached(const vec3_t spawn, int flags) {
    const int from = be->AAS_PointAreaNum((void *)spawn);
    EXPECT_NE(from, 0);
    int items = 0;
    for (const levelItem_t *li = BotLevelItems(); li; li = li->next) {
      items++;
      char name[80];
      be->BotGoalName(li->number, name, sizeof(name));
      EXPECT_NE(li->goalareanum, 0) << name << " at " << li->origin[0] << " " << li->origin[1];
      EXPECT_GT(be->AAS_AreaTravelTime(from, (void *)spawn, li->goalareanum, flags), 0)
          << name << " at " << li->origin[0] << " " << li->origin[1] << " flags " << flags;
    }
    return items;
  }
  // A bot that fell into the corridor's pit walks out of it to either side of the gap,
  // without a barrier jump: the bodies of the sample bots stop short of where one starts.
  void ExpectThePitLeftByWalking() {
    const vec3_t pit = {17 * 64 + 32, 4 * 64 + 32, -18 + 24};
    const int from = be->AAS_PointAreaNum((void *)pit);
    ASSERT_NE(from, 0);
    for (const int x : {16, 18}) {
      const vec3_t side = {x * 64 + 32.0f, 4 * 64 + 32, 16 + 24};
      const int to = be->AAS_PointAreaNum((void *)side);
      ASSERT_NE(to, 0) << x;
      EXPECT_GT(be->AAS_AreaTravelTime(from, (void *)pit, to, kWalker & ~TFLAG_BARRIERJUMP), 0) << "to cell " << x;
    }
  }

  dvtest::FakeBotImports fake;
  botImportTable_t imports{};
  botExportTable_t *be = nullptr;
  std::string bsp;
};

TEST_F(BotLevel, TheAreaFileCarriesTheChecksumTheServerComputesForTheMap) {
  for (const std::string &name : aaswriter::BotLevelNames()) {
    const int checksum = LoadMap(name);
    const std::string aas = ReadFile(Yxdv4() / "maps" / (name + ".aas"));
    ASSERT_GE(aas.size(), sizeof(aasHeader_t)) << name;
    EXPECT_EQ((int32_t)Com_ReadLE32((const byte *)aas.data() + 8), checksum) << name;
    EXPECT_NE(checksum, 0) << name;
    // the map's entities are the level's: the spawn point and the items
    const std::string text = CM_EntityText();
    EXPECT_NE(text.find("\"classname\" \"info_player_start\""), std::string::npos) << name;
    EXPECT_EQ(text, aaswriter::EntityText(aaswriter::CatalogueLevel(name))) << name;
  }
}

// Where cells of different heights meet, the map is open over their common heights: a
// player box passes over the step, up the stairs, across the pit and up out of it; the
// shaft's west wall is a ladder up to room U's floor; the pool under the open air is
// water to its top.
TEST_F(BotLevel, TheMapIsOpenWhereCellsOfOtherFloorsMeet) {
  LoadMap("bots");
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  struct {
    const char *what;
    vec3_t from, to;
  } open[] = {
      {"over the corridor's step", {14 * 64 + 32, 288, 41}, {15 * 64 + 32, 288, 41}},
      {"across the pit", {16 * 64 + 32, 288, 41}, {18 * 64 + 32, 288, 41}},
      {"out of the pit into its alcove", {17 * 64 + 32, 288, 23}, {17 * 64 + 32, 224, 23}},
      {"up the alcove's west step", {17 * 64 + 32, 224, 39}, {16 * 64 + 32, 224, 39}},
      {"up the alcove's east step", {17 * 64 + 32, 224, 39}, {18 * 64 + 32, 224, 39}},
      {"off the top stair into room U", {6 * 64 + 32, 32, 64 + 25}, {3 * 64 + 32, 32, 64 + 25}},
      {"off room A onto the first stair", {9 * 64 + 32, 32, 16 + 25}, {8 * 64 + 32, 32, 16 + 25}},
      {"from room U over the shaft", {4 * 64 + 32, 2 * 64 + 32, 89}, {6 * 64 + 32, 2 * 64 + 32, 89}},
  };
  for (const auto &o : open) {
    traceResult_t t;
    CM_TraceBox(&t, o.from, o.to, mins, maxs, 0, CONTENTS_SOLID, false);
    EXPECT_EQ(t.fraction, 1.0f) << o.what;
    EXPECT_FALSE(t.startSolid) << o.what;
  }
  // the shaft's west wall below room U's floor
  for (const float z : {8.0f, 40.0f}) {
    const vec3_t from = {5 * 64 + 32, 2 * 64 + 32, z}, to = {5 * 64 - 8, 2 * 64 + 32, z};
    traceResult_t t;
    CM_TraceBox(&t, from, to, nullptr, nullptr, 0, CONTENTS_SOLID, false);
    EXPECT_LT(t.fraction, 1.0f) << z;
    EXPECT_TRUE(t.surfaceFlags & 0x8) << "no ladder at " << z;
  }
  const vec3_t nearTop = {25 * 64 + 32, 4 * 64 + 32, 12}, bottom = {25 * 64 + 32, 4 * 64 + 32, -100};
  EXPECT_TRUE(CM_ContentsAtPoint(nearTop, 0) & CONTENTS_WATER);
  EXPECT_TRUE(CM_ContentsAtPoint(bottom, 0) & CONTENTS_WATER);
}

TEST_F(BotLevel, EveryItemOfTheBotLevelIsReachedOnFootFromTheSpawnPoint) {
  LoadLevel("bots", false);
  EXPECT_NE(fake.allPrinted().find("found 10 level items"), std::string::npos) << fake.allPrinted();
  const vec3_t spawn = {11 * 64 + 32, 4 * 64 + 32, 24};
  EXPECT_EQ(ExpectItemsReached(spawn, kWalker), 10);
  ExpectItemsReached(spawn, kEverything);
  // several of them a few hundred units away
  int near = 0;
  for (const levelItem_t *li = BotLevelItems(); li; li = li->next) {
    const vec3_t d = {li->origin[0] - spawn[0], li->origin[1] - spawn[1], 0};
    near += VectorLength(d) < 300;
  }
  EXPECT_GE(near, 4);
  ExpectThePitLeftByWalking();
  // every kind of movement the sample bots make is in it
  std::map<int, int> types = TravelTypes();
  for (int t : {TRAV_WALK, TRAV_JUMP, TRAV_LADDER, TRAV_WALKOFFLEDGE, TRAV_WATERJUMP, TRAV_TELEPORT,
                TRAV_ELEVATOR, TRAV_JUMPPAD}) {
    EXPECT_GT(types[t], 0) << "travel type " << t;
  }
}

TEST_F(BotLevel, TheLibraryComputesReachabilitiesThatReachEveryItemToo) {
  LoadLevel("bots", true);
  EXPECT_NE(fake.allPrinted().find("calculating reachability..."), std::string::npos);
  const vec3_t spawn = {11 * 64 + 32, 4 * 64 + 32, 24};
  EXPECT_EQ(ExpectItemsReached(spawn, kWalker), 10);
  ExpectThePitLeftByWalking();
  std::map<int, int> types = TravelTypes();
  std::ostringstream found;
  for (const auto &t : types) found << " " << t.first << ":" << t.second;
  // the computation makes the steps, the pit's ledges, the jumps across it, the water
  // jump, and from the map's entities the teleporter, the jump pad and the lift (the
  // trigger boxes reach into the cells beside theirs: each entity's every area counts)
  for (int t : {TRAV_WALK, TRAV_WALKOFFLEDGE, TRAV_JUMP, TRAV_WATERJUMP, TRAV_TELEPORT, TRAV_JUMPPAD,
                TRAV_ELEVATOR}) {
    EXPECT_GT(types[t], 0) << "travel type " << t << ", found" << found.str();
  }
}

TEST_F(BotLevel, TheBenchLevelsItemsAreAllReached) {
  LoadLevel("bots40", false);
  EXPECT_NE(fake.allPrinted().find("found 25 level items"), std::string::npos);
  const vec3_t spawn = {2 * 64 + 32, 18 * 64 + 32, 24};
  EXPECT_EQ(ExpectItemsReached(spawn, kWalker), 25);
}

}  // namespace
