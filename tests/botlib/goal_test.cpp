// Goals: the item configuration, level items built from the map's entities and linked
// to live item entities, map locations and camp spots, goal states with their item
// weights, the goal stack, avoided goals and the item choice. The entity table, the
// floor, the best reachable area and the routes are scripted by each test through the
// goal code's area services; areas, traces and entity keys are the library's own on
// area-writer levels.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reachgeom.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/common.h"
#include "common/core/shared.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Kinds are numbered by their order here, 0 to 3, and have model indexes 3 to 6, which is what
// AddEntity uses to pick a kind. The gun and the roam item give no respawn time, which reads as 0.
const char *kItems =
    "iteminfo \"item_armor\" { name \"Armor\" model \"models/armor.md3\" modelindex 3\n"
    "  respawntime 25 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
    "iteminfo \"item_health\" { name \"Health\" modelindex 4 respawntime 5\n"
    "  mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
    "iteminfo \"weapon_gun\" { name \"Gun\" modelindex 5 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
    "iteminfo \"item_botroam\" { name \"Roam\" modelindex 6 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n";

// Armor and health weigh the same, so travel time decides between them. The roam item's 2 is
// further multiplied by the weight key of its map entity.
const char *kWeights =
    "weight \"item_armor\" return 100;\n"
    "weight \"item_health\" return 100;\n"
    "weight \"weapon_gun\" return 1;\n"
    "weight \"item_botroam\" return 2;\n";

// One map entity's text.
std::string Entity(const std::string &keys) { return "{\n" + keys + "}\n"; }
// Text passed in more must end with its own newline, because the closing brace is appended
// straight after it.
std::string Item(const char *cls, const char *origin, const std::string &more = "") {
  return Entity(std::string("\"classname\" \"") + cls + "\"\n\"origin\" \"" + origin + "\"\n" + more);
}

// Fixture that runs the library on fake imports and a scripted world. The goal services are plain
// function pointers without a context argument, so they are static members that reach the running
// test through current. A test changes entities, routes, botArea or jumpPadArea, and the next
// library call sees the change.
class Goals : public ::testing::Test {
 protected:
  void SetUp() override {
    current = this;
    be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
    ASSERT_NE(be, nullptr);
    // The files are just put in place here. SetUpLibrary is what reads them, so a test may still
    // replace a file or set a library variable before it calls Load.
    fake.files["botfiles/weapons.c"] = "";
    fake.files["botfiles/items.c"] = kItems;
    fake.files["botfiles/itemw.c"] = kWeights;
    botGoalServices_t s{};
    s.NextEntity = NextEntity;
    s.EntityInfo = EntityInfo;
    s.DropToFloor = DropToFloor;
    s.BestReachableArea = BestReachableArea;
    s.BestReachableFromJumpPadArea = JumpPadArea;
    s.AreaTravelTime = TravelTime;
    s.ReachabilityArea = ReachabilityArea;
    BotSetGoalServices(&s);
  }
  void TearDown() override {
    BotSetGoalServices(nullptr);
    // Some tests have already shut the library down by this point, so this can be a second call.
    // The zone check after it makes every test a leak test as well.
    be->BotLibShutdown();
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "something of the goal code was not freed";
    memset(&botimport, 0, sizeof(botimport));
    current = nullptr;
  }
  int SetUpLibrary() {
    const int r = be->BotLibSetup();
    // Drops the setup's own messages, so that tests comparing printed text exactly see just what
    // they caused.
    fake.prints.clear();
    return r;
  }
  // Sets up the library and loads a writer level with the given entities; the floor
  // and the cells' walls become the trace world.
  void Load(const std::string &entities, const char *name = "row3") {
    // An ASSERT in this helper returns from the helper and not from the test, although the test is
    // still marked as failed. Library variables that matter at setup or during the item build must
    // be set before Load is called.
    ASSERT_EQ(SetUpLibrary(), BL_OK);
    const aaswriter::Level level = aaswriter::CatalogueLevel(name);
    const aaswriter::World w = aaswriter::BuildWorld(level);
    const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
    fake.files[std::string("maps/") + name + ".aas"] = std::string(bytes.begin(), bytes.end());
    for (const aaswriter::Cell &c : level.cells) {
      const float s = level.cellSize;
      // A slab 16 units thick under the cell: with its floor at 0 it fills z -16 to 0. An item
      // placed at z -8 therefore starts in solid.
      const float lo[3] = {c.x * s, c.y * s, c.floor - 16}, hi[3] = {(c.x + 1) * s, (c.y + 1) * s, c.floor};
      fake.addBox(lo, hi, CONTENTS_SOLID);
    }
    fake.entityText = Entity("\"classname\" \"worldspawn\"\n") + entities;
    ASSERT_EQ(be->BotLoadMap((void *)name), BL_OK);
    // The clock starts at 1, so tests that need another time move it forward with Frame.
    ASSERT_EQ(be->BotStartFrame(1), BL_OK);
  }
  // Needs a library that is set up. Tests do not free the state they get here, so the zone check
  // in TearDown also covers its release at shutdown.
  int NewState(int client = 0) {
    const int gs = be->BotAllocGoalState(client);
    EXPECT_EQ(be->BotLoadItemWeights(gs, (void *)"itemw.c"), BL_OK);
    return gs;
  }
  void Frame(float time) { ASSERT_EQ(be->BotStartFrame(time), BL_OK); }
  // Map items are numbered from 1 in the order they are placed. A dropped item gets the number of
  // map items plus its entity number, so with two map items entity 9 becomes item 11.
  levelItem_t *ItemNumbered(int number) {
    for (levelItem_t *li = BotLevelItems(); li; li = li->next)
      if (li->number == number) return li;
    return nullptr;
  }
  // A live item entity at rest.
  void AddEntity(int ent, int model, float x, float y, float z) {
    // Equal origin and lastOrigin mean the entity is at rest, and a test makes it move by changing
    // one of them. The update time is the current one, so call Frame first when the age matters.
    // Adding the same number again replaces the entity.
    aasEntityInfo_t e{};
    e.valid = 1;
    e.type = 2;
    e.number = ent;
    e.modelIndex = model;
    e.origin[0] = e.lastOrigin[0] = x;
    e.origin[1] = e.lastOrigin[1] = y;
    e.origin[2] = e.lastOrigin[2] = z;
    e.lastUpdateTime = AAS_Time();
    entities[ent] = e;
  }

  // ---- the scripted services
  static int NextEntity(int ent) {
    // Walks the table in rising order, with 0 as both start and end: entities 7 and 9 are visited
    // as 0, 7, 9, 0. Number 0 can therefore not be used for an entity.
    auto it = current->entities.upper_bound(ent);
    return it == current->entities.end() ? 0 : it->first;
  }
  static void EntityInfo(int ent, aasEntityInfo_t *info) {
    auto it = current->entities.find(ent);
    if (it == current->entities.end()) {
      // An unknown entity reads as all zeros, so its valid field is 0.
      memset(info, 0, sizeof(*info));
    } else {
      *info = it->second;
    }
  }
  // The floor as the movement code finds it: the box traced 100 units down.
  static int DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs) {
    current->drops++;
    // The result is written back into origin. An item at z 60 whose box reaches 15 down is traced
    // towards -40 and comes to rest at about 15 over a floor at 0. When the box starts in solid,
    // origin is left as it was.
    vec3_t end = {origin[0], origin[1], origin[2] - 100};
    const botTrace_t t = AAS_Trace(origin, mins, maxs, end, 0, CONTENTS_SOLID);
    if (t.startSolid) return 0;
    VectorCopy(t.endPos, origin);
    return 1;
  }
  // The area holding the point, with the point itself as the goal origin, unless the
  // test scripted another answer.
  static int BestReachableArea(const vec3_t origin, const vec3_t, const vec3_t, vec3_t goal) {
    current->bestAreaCalls++;
    // Written before either return, so the goal origin is the item's own place whichever way the
    // area is found.
    VectorCopy(origin, goal);
    if (current->bestArea >= 0) return current->bestArea;
    return AAS_PointAreaNum(origin);
  }
  static int JumpPadArea(const vec3_t, const vec3_t, const vec3_t) { return current->jumpPadArea; }
  // A scripted route, else 1 within an area and none between areas.
  static int TravelTime(int area, const vec3_t, int goal, int) {
    // A scripted 0 differs from a missing entry: without an entry an area reaches itself in 1,
    // while {3, 3} = 0 makes even the bot's own area unreachable.
    auto it = current->routes.find({area, goal});
    if (it != current->routes.end()) return it->second;
    return area == goal ? 1 : 0;
  }
  static int ReachabilityArea(const vec3_t, int) { return current->botArea; }

  static Goals *current;
  dvtest::FakeBotImports fake;
  botExportTable_t *be = nullptr;
  std::map<int, aasEntityInfo_t> entities;
  // Routes are one way: {3, 1} says nothing about the way back, which {1, 3} has to give.
  std::map<std::pair<int, int>, int> routes;  // (from area, goal area) -> travel time
  int botArea = 1;
  int bestArea = -1;
  int jumpPadArea = 0;
  int drops = 0, bestAreaCalls = 0;
  int inventory[256] = {};
};
Goals *Goals::current;

// ---------------------------------------------------------------- item configuration

TEST_F(Goals, TheItemFileGivesNumberedKindsWithTheirFields) {
  ASSERT_EQ(SetUpLibrary(), BL_OK);
  const itemConfig_t *ic = BotItemConfig();
  ASSERT_NE(ic, nullptr);
  ASSERT_EQ(ic->numiteminfo, 4);
  // Items and goals refer to their kind by this number, so later tests expect iteminfo 0 for an
  // armor and 1 for a health.
  for (int i = 0; i < 4; i++) EXPECT_EQ(ic->iteminfo[i].number, i);
  const itemInfo_t &a = ic->iteminfo[0];
  EXPECT_STREQ(a.classname, "item_armor");
  EXPECT_STREQ(a.name, "Armor");
  EXPECT_STREQ(a.model, "models/armor.md3");
  EXPECT_EQ(a.modelindex, 3);
  EXPECT_EQ(a.respawntime, 25);
  EXPECT_EQ(a.mins[2], -15);
  EXPECT_EQ(a.maxs[0], 15);
  EXPECT_STREQ(ic->iteminfo[3].model, "") << "a field the body does not give stays empty";
  EXPECT_EQ(ic->iteminfo[3].respawntime, 0);
}

TEST_F(Goals, ItemFilesThatFailTheSetUp) {
  const struct {
    const char *text;  // null: no file
    const char *maxInfo;
    int result;
    const char *printed;
  } cases[] = {
      {"iteminfo \"a\" { name \"A\" }\niteminfo \"b\" { name \"B\" }\n", "2", BL_OK,
       "1:loaded items.c\n"},
      {"iteminfo \"a\" { }\niteminfo \"b\" { }\niteminfo \"c\" { }\n", "2", BL_ITEM_CONFIG,
       "3:file items.c, line 3: more than 2 item info defined\n4:couldn't load item config\n"},
      {"ItemInfo \"a\" { }\n", "256", BL_ITEM_CONFIG,
       "3:file items.c, line 1: unknown definition ItemInfo\n4:couldn't load item config\n"},
      {"iteminfo a { }\n", "256", BL_ITEM_CONFIG, "couldn't load item config\n"},
      {"iteminfo \"a\" { bogus 1 }\n", "256", BL_ITEM_CONFIG, "couldn't load item config\n"},
      {nullptr, "256", BL_ITEM_CONFIG, "3:couldn't load items.c\n4:couldn't load item config\n"},
      {"", "256", BL_OK, "2:no item info loaded\n1:loaded items.c\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    if (c.text) {
      fake.files["botfiles/items.c"] = c.text;
    } else {
      fake.files.erase("botfiles/items.c");
    }
    // Must come before the setup, which reads the item file and applies the limit.
    be->BotLibVarSet((void *)"max_iteminfo", (void *)c.maxInfo);
    fake.prints.clear();
    EXPECT_EQ(be->BotLibSetup(), c.result);
    const std::string printed = fake.allPrinted();
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    // Each case needs a fresh setup to read its own file. After the shutdown a map load has to
    // report that the library is not set up.
    be->BotLibShutdown();
    if (c.result == BL_OK) {
      EXPECT_EQ(be->BotLoadMap((void *)"x"), BL_NOT_SET_UP);
    }
  }
}

// ---------------------------------------------------------------- level items

TEST_F(Goals, LevelItemsFromTheMapDropToTheFloorAndFindTheirAreas) {
  // Six item entities, but the health without an origin is skipped and takes no number, so the
  // items run from 1 to 5.
  Load(Item("item_armor", "64 64 60") + Entity("\"classname\" \"item_health\"\n") +
       Item("item_health", "192 64 40", "\"spawnflags\" \"1\"\n") +
       Item("weapon_gun", "320 64 50", "\"notsingle\" \"1\"\n\"notbot\" \"1\"\n") +
       Item("item_botroam", "192 64 40", "\"weight\" \"3.5\"\n") +
       Item("item_armor", "64 64 -8"));
  // build again with nothing else printed around it
  fake.prints.clear();
  // Load has already built the items once. Restarting the counter makes 4 the drops of a single
  // build: five placed items less the floating one.
  drops = 0;
  be->BotInitLevelItems();
  EXPECT_EQ(fake.printed(PRT_ERROR), "item item_health without origin\n");
  // the armor below the floor starts in solid: it is kept where it is, with no area
  EXPECT_EQ(fake.printed(PRT_MESSAGE),
            "item_armor in solid at (64.0 64.0 -8.0)\n"
            "item_armor not reachable for bots at (64.0 64.0 -8.0)\n"
            "found 5 level items\n");
  EXPECT_EQ(drops, 4) << "the item with spawn flag 1 floats where it was placed";
  // Expected values by item number. Where z is 15 the item was dropped until its box, reaching 15
  // down, met the floor at 0. The last one started inside the floor slab, so it keeps -8 and has
  // area 0.
  struct {
    int number;
    float z;
    int area;
    int flags;
  } want[] = {
      {1, 15, 1, 0},                                     // dropped: the box rests on the floor
      {2, 40, 2, 0},                                     // spawn flag 1: not dropped
      {3, 15, 3, IFL_NOTSINGLE | IFL_NOTBOT},
      {4, 15, 2, IFL_ROAM},
      {5, -8, 0, 0},
  };
  for (const auto &w : want) {
    SCOPED_TRACE(w.number);
    const levelItem_t *li = ItemNumbered(w.number);
    ASSERT_NE(li, nullptr);
    // The tolerance allows for a trace that ends slightly off the surface.
    EXPECT_NEAR(li->origin[2], w.z, 0.2f);
    EXPECT_EQ(li->goalareanum, w.area);
    EXPECT_EQ(li->flags, w.flags);
    // Entity 0 means that no live entity is linked yet, and timeout 0 marks an item that does not
    // expire.
    EXPECT_EQ(li->entitynum, 0);
    EXPECT_EQ(li->timeout, 0);
  }
  EXPECT_EQ(ItemNumbered(4)->weight, 3.5f);
  EXPECT_EQ(BotLevelItems()->number, 5) << "the list runs from the newest";
}

TEST_F(Goals, AFloatingItemOverNothingIsReachedOnlyFromAJumpPad) {
  // the health floats above the second cell's floor with 80 units of air below it
  const std::string text = Item("item_health", "192 64 100", "\"spawnflags\" \"1\"\n");
  // Set before Load, because loading the map already builds the items and asks for a jump pad.
  jumpPadArea = 0;
  Load(text);
  EXPECT_EQ(BotLevelItems(), nullptr) << "no pad reaches it";
  jumpPadArea = 1;
  fake.prints.clear();
  // Rebuilds the list for the level already loaded, so the changed pad answer takes effect without
  // another map load.
  be->BotInitLevelItems();
  ASSERT_NE(BotLevelItems(), nullptr);
  EXPECT_EQ(BotLevelItems()->goalareanum, 1);
  EXPECT_EQ(BotLevelItems()->goalorigin[2], 100);
  // in water it swims up to it instead
  jumpPadArea = 0;
  // The water fills the second cell, x 128 to 256, up to z 128 and so surrounds the health at z
  // 100. With no pad scripted, the water alone must account for area 2.
  const float lo[3] = {128, 0, 0}, hi[3] = {256, 128, 128};
  fake.addBox(lo, hi, CONTENTS_WATER);
  be->BotInitLevelItems();
  ASSERT_NE(BotLevelItems(), nullptr);
  EXPECT_EQ(BotLevelItems()->goalareanum, 2);
  // Takes the water away again, so the last case depends on nothing but the distance to the floor.
  fake.boxes.pop_back();
  // close enough to the floor the trace hits it: an ordinary item
  fake.entityText = Entity("\"classname\" \"worldspawn\"\n") +
                    Item("item_health", "192 64 20", "\"spawnflags\" \"1\"\n");
  // Loading the map again brings in the new entity text. At z 20 the bottom of the item's box is 5
  // units above the floor.
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  ASSERT_NE(BotLevelItems(), nullptr);
  EXPECT_EQ(BotLevelItems()->goalareanum, 2);
}

TEST_F(Goals, AFullPoolEndsTheBuildWithoutItsSummary) {
  be->BotLibVarSet((void *)"max_levelitems", (void *)"2");
  // Load still expects BL_OK here: running out of level items is reported but does not fail the
  // map load.
  Load(Item("item_armor", "64 64 20") + Item("item_armor", "192 64 20") +
       Item("item_armor", "320 64 20"));
  fake.prints.clear();
  be->BotInitLevelItems();
  EXPECT_EQ(fake.printed(PRT_FATAL), "out of level items\n");
  EXPECT_EQ(fake.allPrinted().find("found"), std::string::npos);
  EXPECT_EQ(BotLevelItems()->number, 2);
  // The limit is read again at the next build, without a new setup. A value of 0 still leaves room
  // for one item, so the second armor is the one that runs out.
  be->BotLibVarSet((void *)"max_levelitems", (void *)"0");
  fake.prints.clear();
  be->BotInitLevelItems();
  EXPECT_EQ(fake.printed(PRT_FATAL), "out of level items\n") << "a pool of one record";
  EXPECT_EQ(BotLevelItems()->number, 1);
}

TEST_F(Goals, LevelItemGoalsByNameNewestFirstAndByGameType) {
  Load(Item("item_armor", "64 64 20") + Item("item_armor", "192 64 20", "\"notsingle\" \"1\"\n") +
       Item("weapon_gun", "320 64 20", "\"notbot\" \"1\"\n"));
  botGoal_t g{};
  // Starting from -1 searches from the head of the list, and passing the returned number on
  // continues with older items: 2, then 1, then -1 at the end. The name compared is the item
  // file's name field, not the classname.
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, (void *)"armor", &g), 2) << "names match in any case";
  EXPECT_EQ(g.flags, GFL_ITEM);
  EXPECT_EQ(g.areanum, 2);
  EXPECT_EQ(g.mins[0], -15);
  EXPECT_EQ(g.iteminfo, 0);
  EXPECT_EQ(be->BotGetLevelItemGoal(2, (void *)"Armor", &g), 1);
  EXPECT_EQ(be->BotGetLevelItemGoal(1, (void *)"Armor", &g), -1);
  // A number no item has ends the search as well, instead of starting over.
  EXPECT_EQ(be->BotGetLevelItemGoal(77, (void *)"Armor", &g), -1);
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, (void *)"Gun", &g), -1) << "never offered to bots";
  // the game type is read once, at setup
  for (const char *type : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(type);
    // Since the game type is read at setup, changing the variable on a running library would have
    // no effect here. Load then sets the library up again.
    be->BotLibShutdown();
    be->BotLibVarSet((void *)"g_gametype", (void *)type);
    Load(Item("item_armor", "192 64 20", "\"notsingle\" \"1\"\n"));
    // strcmp gives 0 just for type 2, so that is the one type in which the item marked notsingle
    // must not be offered.
    EXPECT_EQ(be->BotGetLevelItemGoal(-1, (void *)"Armor", &g), strcmp(type, "2") ? 1 : -1);
  }
}

TEST_F(Goals, GoalNamesCampSpotsAndMapLocations) {
  Load(Item("item_armor", "64 64 20") +
       Entity("\"classname\" \"info_camp\"\n\"origin\" \"64 64 30\"\n\"message\" \"first\"\n") +
       Entity("\"classname\" \"info_camp\"\n\"origin\" \"192 64 30\"\n\"message\" \"second\"\n") +
       Entity("\"classname\" \"info_camp\"\n\"origin\" \"64 64 -50\"\n") +
       Entity("\"classname\" \"target_location\"\n\"origin\" \"320 64 30\"\n\"message\" \"Hall\"\n"));
  char name[32];
  memset(name, 'x', sizeof(name));
  be->BotGoalName(1, name, sizeof(name));
  EXPECT_STREQ(name, "Armor");
  be->BotGoalName(9, name, sizeof(name));
  EXPECT_STREQ(name, "");
  // The size counts the terminator: 3 bytes hold two letters and the closing zero.
  be->BotGoalName(1, name, 3);
  EXPECT_STREQ(name, "Ar");
  // a buffer of no size takes nothing
  memset(name, 'x', sizeof(name));
  be->BotGoalName(1, name, 0);
  be->BotGoalName(1, name, -4);
  EXPECT_EQ(name[0], 'x');

  botGoal_t g{};
  // The return value is the start for the next call: 1 after the first spot, 2 after the second,
  // then 0 when none is left. A negative start begins at the first spot.
  EXPECT_EQ(be->BotGetNextCampSpotGoal(-5, &g), 1);
  EXPECT_EQ(g.origin[0], 192) << "the newest camp spot comes first";
  EXPECT_EQ(g.areanum, 2);
  EXPECT_EQ(g.maxs[2], 8);
  EXPECT_EQ(g.number, 0);
  EXPECT_EQ(be->BotGetNextCampSpotGoal(1, &g), 2);
  EXPECT_EQ(g.origin[0], 64);
  // With the fill, a call that finds nothing must leave the pattern, which shows that a goal is
  // written on success alone.
  memset(&g, 0x55, sizeof(g));
  EXPECT_EQ(be->BotGetNextCampSpotGoal(2, &g), 0) << "the spot in solid was discarded";
  EXPECT_EQ(g.areanum, 0x55555555) << "nothing written";
  EXPECT_EQ(be->BotGetMapLocationGoal((void *)"hall", &g), 1);
  EXPECT_EQ(g.areanum, 3);
  EXPECT_EQ(g.mins[1], -8);
  EXPECT_EQ(be->BotGetMapLocationGoal((void *)"cellar", &g), 0);
}

// ---------------------------------------------------------------- items from live entities

TEST_F(Goals, AnEntityWithin30UnitsOfAMapItemIsLinkedToIt) {
  Load(Item("item_armor", "64 64 20") + Item("item_armor", "192 64 20"));
  // 29 units from the first item: linked, the item takes its place
  AddEntity(7, 3, 64 + 29, 64, 15);
  // 31 units from the second: a new dropped item
  AddEntity(9, 3, 192 + 31, 64, 15);
  Frame(2);
  be->BotUpdateEntityItems();
  const levelItem_t *first = ItemNumbered(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->entitynum, 7);
  EXPECT_EQ(first->origin[0], 93);
  EXPECT_EQ(first->goalorigin[0], 93) << "the goal follows";
  EXPECT_EQ(first->timeout, 0);
  EXPECT_EQ(ItemNumbered(2)->entitynum, 0);
  // Two map items plus entity number 9 make item 11. Its x of 223 is still inside the second cell,
  // hence area 2.
  const levelItem_t *dropped = ItemNumbered(2 + 9);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->entitynum, 9);
  EXPECT_EQ(dropped->goalareanum, 2);
  // Made at time 2 and kept for 30 seconds.
  EXPECT_EQ(dropped->timeout, 32);
  EXPECT_EQ(BotLevelItems(), dropped);
  // a second pass finds both linked and adds nothing
  be->BotUpdateEntityItems();
  int count = 0;
  for (levelItem_t *li = BotLevelItems(); li; li = li->next) count++;
  // Two map items and the one dropped item. A second record for entity 7 or 9 would raise the
  // count.
  EXPECT_EQ(count, 3);
}

TEST_F(Goals, ADroppedItemTimesOutAfter30Seconds) {
  Load(Item("item_armor", "64 64 20"));
  Frame(100);
  AddEntity(12, 4, 192, 64, 15);
  be->BotUpdateEntityItems();
  botGoal_t g{};
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, (void *)"Health", &g), 1 + 12);
  EXPECT_EQ(g.flags, GFL_ITEM | GFL_DROPPED);
  EXPECT_EQ(g.entitynum, 12);
  EXPECT_EQ(ItemNumbered(13)->timeout, 130);
  // The timeout is 100 + 30, and an item goes when the time is past it, so at exactly 130 it is
  // still there.
  Frame(130);
  be->BotUpdateEntityItems();
  EXPECT_NE(ItemNumbered(13), nullptr) << "not yet past its time";
  // With the entity gone, the pass that removes the old item has nothing from which to make a new
  // one.
  entities.clear();
  Frame(130.5f);
  be->BotUpdateEntityItems();
  EXPECT_EQ(ItemNumbered(13), nullptr);
  EXPECT_EQ(be->BotGetLevelItemGoal(-1, (void *)"Health", &g), -1);
  EXPECT_NE(ItemNumbered(1), nullptr) << "map items never time out";
}

TEST_F(Goals, EntitiesThatAreNotTakenAsItems) {
  Load(Item("item_armor", "64 64 20"), "jump_pad");
  AddEntity(3, 3, 64, 64, 15);
  // The origin now differs from lastOrigin, which marks the entity as moving. It would otherwise
  // match the armor item at the same spot.
  entities[3].origin[0] += 4;  // moved this frame
  AddEntity(4, 9, 192, 64, 200);  // a model no kind has
  AddEntity(5, 0, 192, 64, 200);  // no model
  AddEntity(6, 4, 192, 64, 200);
  entities[6].type = 1;  // not an item entity
  AddEntity(8, 4, 64, 64, 15);  // a health dropped on the jump pad
  be->BotUpdateEntityItems();
  int count = 0;
  for (levelItem_t *li = BotLevelItems(); li; li = li->next) count++;
  // Just the map's armor remains, so none of the five entities has made an item.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ItemNumbered(1)->entitynum, 0);
  // once at rest the armor entity is linked
  entities[3].lastOrigin[0] = entities[3].origin[0];
  be->BotUpdateEntityItems();
  EXPECT_EQ(ItemNumbered(1)->entitynum, 3);
  // the slot re-used for a health, off the pad: the armor item goes, a dropped health comes
  entities[3].modelIndex = 4;
  entities[3].origin[0] = entities[3].lastOrigin[0] = 192;
  entities[3].origin[2] = entities[3].lastOrigin[2] = 207;
  be->BotUpdateEntityItems();
  EXPECT_EQ(ItemNumbered(1), nullptr);
  ASSERT_NE(ItemNumbered(1 + 3), nullptr);
  EXPECT_EQ(ItemNumbered(1 + 3)->iteminfo, 1);
}

TEST_F(Goals, APoolSpentByDroppedItemsSkipsTheEntity) {
  // The map's armor takes one of the two records and entity 20 the other, so entity 21 finds the
  // pool empty.
  be->BotLibVarSet((void *)"max_levelitems", (void *)"2");
  Load(Item("item_armor", "64 64 20"));
  AddEntity(20, 4, 192, 64, 15);
  AddEntity(21, 4, 320, 64, 15);
  be->BotUpdateEntityItems();
  EXPECT_EQ(fake.printed(PRT_FATAL), "out of level items\n");
  // These are item numbers, not entity numbers: 21 is 1 + 20, the entity that got a record, and 22
  // is 1 + 21, the one that was skipped.
  EXPECT_NE(ItemNumbered(21), nullptr);
  EXPECT_EQ(ItemNumbered(22), nullptr);
}

// With the library's own entity table, floor and best reachable area: the same level
// items and links. Until those modules are in the library this waits.
TEST_F(Goals, TheLibrarysOwnEntityTableFloorAndAreasGiveTheSameItems) {
  // Passing null takes out the scripted services that SetUp installed. It has to happen before
  // Load, which already uses them to build the items.
  BotSetGoalServices(nullptr);
  Load(Item("item_armor", "64 64 60") + Item("item_health", "192 64 40", "\"spawnflags\" \"1\"\n"));
  const vec3_t probe = {64, 64, 15}, box = {-15, -15, -15}, box2 = {15, 15, 15};
  vec3_t out;
  // Area 0 for a point resting on the first cell's floor means there is no answer to test yet, so
  // the test is skipped rather than failed.
  if (!AAS_BestReachableArea(probe, box, box2, out)) {
    GTEST_SKIP() << "waits for the best reachable area";
  }
  const levelItem_t *armor = ItemNumbered(1), *health = ItemNumbered(2);
  ASSERT_NE(armor, nullptr);
  ASSERT_NE(health, nullptr);
  EXPECT_NEAR(armor->origin[2], 15, 0.2f) << "dropped onto the floor";
  EXPECT_EQ(armor->goalareanum, 1);
  EXPECT_EQ(AAS_PointAreaNum(armor->goalorigin), 1);
  EXPECT_EQ(health->origin[2], 40) << "spawn flag 1: where it was placed";
  EXPECT_EQ(health->goalareanum, 2);

  botEntityState_t near{}, far{};
  near.type = far.type = 2;
  near.solid = far.solid = 2;
  near.modelIndex = 3;
  far.modelIndex = 4;
  for (int i = 0; i < 3; i++) {
    near.mins[i] = far.mins[i] = -15;
    near.maxs[i] = far.maxs[i] = 15;
  }
  VectorSet(near.origin, 64 + 29, 64, 15);
  // The height of 40 equals that of the floating health, so the distance is the 31 units along x,
  // just too far to link.
  VectorSet(far.origin, 192 + 31, 64, 40);
  if (be->BotUpdateEntity(7, &near) == BL_NO_AREAS) {
    GTEST_SKIP() << "waits for the entity table";
  }
  be->BotUpdateEntity(9, &far);
  // Rest is judged by comparing two updates, so one update would not be enough for the entities to
  // be taken as items.
  Frame(2);  // a second update at the same place: the entities rest
  be->BotUpdateEntity(7, &near);
  be->BotUpdateEntity(9, &far);
  be->BotUpdateEntityItems();
  EXPECT_EQ(ItemNumbered(1)->entitynum, 7);
  EXPECT_EQ(ItemNumbered(2)->entitynum, 0);
  ASSERT_NE(ItemNumbered(2 + 9), nullptr);
  EXPECT_EQ(ItemNumbered(2 + 9)->timeout, 32);
  EXPECT_EQ(ItemNumbered(2 + 9)->goalareanum, 2);
}

TEST_F(Goals, TheDevelopersLogAndCounts) {
  // The log is written below the home path, which is pointed at a temporary directory so that the
  // test can read it back.
  dvtest::TempDir home;
  Cvar_Set("fs_homepath", home.str().c_str());
  // Both variables are set before Load so that setup and the item build already run with logging
  // on.
  be->BotLibVarSet((void *)"log", (void *)"1");
  be->BotLibVarSet((void *)"bot_developer", (void *)"1");
  // A fifth kind with no model index, to draw the warning about it. Its index 4 also appears among
  // the kinds without a weight.
  fake.files["botfiles/items.c"] = std::string(kItems) + "iteminfo \"item_key\" { name \"Key\" }\n";
  // Needed for the health floating at z 100: with no pad area it would be left out and its log
  // line would be missing.
  jumpPadArea = 1;
  Load(Item("item_armor", "64 64 20") + Item("item_health", "192 64 100", "\"spawnflags\" \"1\"\n") +
       Entity("\"classname\" \"target_location\"\n\"origin\" \"320 64 30\"\n"));
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("1 map locations\n0 camp spots\n"), std::string::npos);
  fake.files["botfiles/armorw.c"] = "weight \"item_armor\" return 100;\n";
  const int gs = be->BotAllocGoalState(0);
  ASSERT_EQ(be->BotLoadItemWeights(gs, (void *)"armorw.c"), BL_OK);
  botGoal_t g{};
  g.number = 1;
  be->BotPushGoal(gs, &g);
  g.number = 2;
  be->BotPushGoal(gs, &g);
  be->BotDumpGoalStack(gs);
  // A time of -1 takes the armor's respawn time, which gives the 25 seconds expected in the log.
  be->BotSetAvoidGoalTime(gs, 1, -1);
  be->BotDumpAvoidGoals(gs);
  be->BotLibShutdown();
  const std::string log = home.read("botlib.log");
  for (const char *line : {"item item_key has modelindex 0\n", "entity worldspawn unknown item\r\n",
                           "entity target_location unknown item\r\n",
                           "item item_health reachable from jumppad area 1\r\n",
                           "item info 1 \"item_health\" has no fuzzy weight\r\n",
                           "item info 4 \"item_key\" has no fuzzy weight\r\n",
                           "1: Armor2: Health", "avoid goal Armor, number 1 for 25.000000 seconds"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
  // The armor, kind 0, is the one kind that armorw.c gives a weight, so no complaint about it may
  // appear.
  EXPECT_EQ(log.find("item info 0 "), std::string::npos);
}

// ---------------------------------------------------------------- goal states

TEST_F(Goals, GoalStateHandlesAndTheirMessages) {
  ASSERT_EQ(SetUpLibrary(), BL_OK);
  // Handles run from 1 to 64 in slot order, whatever client number is passed. With all slots taken
  // the result is 0 and nothing is printed.
  for (int i = 1; i <= 64; i++) ASSERT_EQ(be->BotAllocGoalState(i), i);
  EXPECT_EQ(be->BotAllocGoalState(65), 0);
  EXPECT_EQ(fake.allPrinted(), "");
  be->BotFreeGoalState(0);
  be->BotFreeGoalState(65);
  be->BotFreeGoalState(5);
  // The second free finds handle 5 in range but empty, which is reported differently from a handle
  // outside the range.
  be->BotFreeGoalState(5);
  EXPECT_EQ(fake.allPrinted(),
            "4:goal state handle 0 out of range\n4:goal state handle 65 out of range\n"
            "4:invalid goal state handle 5\n");
  fake.prints.clear();
  // Handle 5 is still the freed one. Calls on it and on out of range handles must print one
  // message each and return their failure value.
  EXPECT_EQ(be->BotLoadItemWeights(5, (void *)"itemw.c"), BL_ITEM_WEIGHTS);
  EXPECT_EQ(be->BotLoadItemWeights(-1, (void *)"itemw.c"), BL_ITEM_WEIGHTS);
  botGoal_t g{};
  be->BotPushGoal(5, &g);
  EXPECT_EQ(be->BotGetTopGoal(5, &g), 0);
  EXPECT_EQ(be->BotAvoidGoalTime(99, 1), 0);
  EXPECT_EQ(be->BotChooseLongTermItemGoal(5, (void *)g.origin, inventory, 0), 0);
  EXPECT_EQ(fake.allPrinted(),
            "4:invalid goal state 5\n4:goal state handle -1 out of range\n"
            "4:invalid goal state 5\n4:invalid goal state 5\n"
            "4:goal state handle 99 out of range\n4:invalid goal state 5\n");
  EXPECT_EQ(be->BotAllocGoalState(3), 5) << "the first empty slot";
}

TEST_F(Goals, ItemWeightsLoadAndFreeOnce) {
  fake.files["botfiles/partw.c"] = "weight \"item_armor\" return 5;\n";
  ASSERT_EQ(SetUpLibrary(), BL_OK);
  const int gs = be->BotAllocGoalState(0);
  // A failed load must leave the state usable, since the same handle is loaded again below.
  EXPECT_EQ(be->BotLoadItemWeights(gs, (void *)"missing.c"), BL_ITEM_WEIGHTS);
  EXPECT_NE(fake.printed(PRT_FATAL).find("couldn't load weights\n"), std::string::npos);
  EXPECT_EQ(be->BotLoadItemWeights(gs, (void *)"partw.c"), BL_OK);
  // Blocks left over from the first load would show up in the zone check of TearDown.
  EXPECT_EQ(be->BotLoadItemWeights(gs, (void *)"itemw.c"), BL_OK) << "a second load replaces";
  const size_t held = fake.zoneOutstanding();
  be->BotFreeItemWeights(gs);
  EXPECT_LT(fake.zoneOutstanding(), held) << "the index array went";
  const size_t after = fake.zoneOutstanding();
  be->BotFreeGoalState(gs);
  // The weights are already gone, so freeing the state must release exactly one more block and not
  // the weights a second time.
  EXPECT_EQ(fake.zoneOutstanding(), after - 1) << "only the state itself is left to free";
}

// ---------------------------------------------------------------- goal stack

TEST_F(Goals, TheStackHoldsSevenGoals) {
  ASSERT_EQ(SetUpLibrary(), BL_OK);
  const int gs = be->BotAllocGoalState(0);
  botGoal_t g{};
  EXPECT_EQ(be->BotGetTopGoal(gs, &g), 0);
  // One push more than fits. The eighth goal is refused with a message and nothing below it is
  // lost, so the top stays 7.
  for (int i = 1; i <= 8; i++) {
    g.number = i;
    be->BotPushGoal(gs, &g);
  }
  EXPECT_EQ(fake.allPrinted(), "3:goal heap overflow\n");
  EXPECT_EQ(be->BotGetTopGoal(gs, &g), 1);
  EXPECT_EQ(g.number, 7);
  be->BotPopGoal(gs);
  // After one pop the top is 6, which makes 5 the second goal.
  EXPECT_EQ(be->BotGetSecondGoal(gs, &g), 1);
  EXPECT_EQ(g.number, 5);
  be->BotEmptyGoalStack(gs);
  EXPECT_EQ(be->BotGetTopGoal(gs, &g), 0);
  g.number = 42;
  be->BotPushGoal(gs, &g);
  botGoal_t out;
  memset(&out, 0x55, sizeof(out));
  EXPECT_EQ(be->BotGetSecondGoal(gs, &out), 0);
  EXPECT_EQ(out.number, 0x55555555) << "the output stays untouched";
  // Far more pops than goals. If the depth went below empty, the goal pushed next would not come
  // back as the top.
  for (int i = 0; i < 20; i++) be->BotPopGoal(gs);
  be->BotPushGoal(gs, &g);
  EXPECT_EQ(be->BotGetSecondGoal(gs, &out), 0) << "popping stops at empty";
  EXPECT_EQ(be->BotGetTopGoal(gs, &out), 1);
  be->BotResetGoalState(gs);
  EXPECT_EQ(be->BotGetTopGoal(gs, &out), 0);
}

// ---------------------------------------------------------------- avoided goals

TEST_F(Goals, AvoidedGoalsAndTheirTimes) {
  Load(Item("item_armor", "64 64 20") + Item("item_health", "192 64 20") +
       Item("weapon_gun", "320 64 20"));
  Frame(50);
  const int gs = NewState();
  // This function takes the state itself, so the handle is turned into a pointer first. The
  // library's other calls here take the handle.
  BotAvoidGoalFor(BotGoalStateForHandle(gs), 1, 10);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 10);
  be->BotRemoveFromAvoidGoals(gs, 1);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 0);
  // times from the item: respawn 25, 5 raised to 10, none becomes 30
  const struct {
    int number;
    float seconds;
  } fromItem[] = {{1, 25}, {2, 10}, {3, 30}};
  for (const auto &c : fromItem) {
    be->BotSetAvoidGoalTime(gs, c.number, -1);
    EXPECT_EQ(be->BotAvoidGoalTime(gs, c.number), c.seconds) << c.number;
  }
  be->BotSetAvoidGoalTime(gs, 77, -1);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 77), 0) << "no such item";
  // With an explicit time no level item is needed, so number 77 can be avoided although -1 did
  // nothing for it.
  be->BotSetAvoidGoalTime(gs, 77, 4);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 77), 4);
  // Avoided from 50 for 4 seconds, the goal ends at 54: 0.5 is left at 53.5, and at 54.5 the
  // answer is 0 rather than a negative time.
  Frame(53.5f);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 77), 0.5f);
  Frame(54.5f);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 77), 0);
  // Also empties the list for the next part, which has to fill every one of its MAX_AVOIDGOALS
  // places.
  be->BotResetAvoidGoals(gs);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 0);
  // a full list records nothing more
  for (int n = 100; n < 100 + MAX_AVOIDGOALS; n++) be->BotSetAvoidGoalTime(gs, n, 5);
  be->BotSetAvoidGoalTime(gs, 1, 5);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 0);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 100 + MAX_AVOIDGOALS - 1), 5);
}

// ---------------------------------------------------------------- goal choice

class GoalChoice : public Goals {
 protected:
  // An armor (item 1, area 1), a health (item 2, area 2) and a gun (item 3, area 3),
  // all seen as live entities; the bot stands in area 1... routes are set per test.
  void SetUp() override {
    // The base fixture installs the services and files. Load depends on them, so this comes first.
    Goals::SetUp();
    // The roam item shares the gun's place. Entity 12 has the gun's model and links to the gun, so
    // the roam item stays without a live entity.
    Load(Item("item_armor", "64 64 20") + Item("item_health", "192 64 20") +
         Item("weapon_gun", "320 64 20") + Item("item_botroam", "320 64 20", "\"weight\" \"0.25\"\n"));
    AddEntity(10, 3, 64, 64, 15);
    AddEntity(11, 4, 192, 64, 15);
    AddEntity(12, 5, 320, 64, 15);
    // Tests count their times from 10, which is why they write Frame(10 + 20).
    Frame(10);
    be->BotUpdateEntityItems();
    gs = NewState();
    // The choices start from area 3, so the tests script their routes from there.
    botArea = 3;
  }
  int ChooseLongTerm(botGoal_t *goal) {
    const int r = be->BotChooseLongTermItemGoal(gs, (void *)origin, inventory, TFLAG_WALK);
    if (r) be->BotGetTopGoal(gs, goal);
    // Empties the stack but leaves the avoid list alone. An item once chosen is therefore still
    // avoided at the next call, unless the test resets it.
    be->BotEmptyGoalStack(gs);
    return r;
  }
  // A null ltg means there is no long-term goal to stay on the way to. The maximum time uses the
  // same unit as the routes.
  int ChooseNearby(const botGoal_t *ltg, float maxtime, botGoal_t *goal) {
    const int r = be->BotChooseNearbyItemGoal(gs, (void *)origin, inventory, TFLAG_WALK,
                                              (void *)ltg, maxtime);
    if (r) be->BotGetTopGoal(gs, goal);
    be->BotEmptyGoalStack(gs);
    return r;
  }
  int gs = 0;
  vec3_t origin = {320, 64, 30};
};

TEST_F(GoalChoice, TheBestWeightOverTravelTimeIsPushedAndAvoided) {
  // Weight over time gives the armor 100 / 400 = 0.25 and the health 100 / 200 = 0.5.
  routes[{3, 1}] = 400;
  routes[{3, 2}] = 200;
  routes[{3, 3}] = 0;  // the gun and the roam item out of reach
  botGoal_t g{};
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 2) << "100 / 200 beats 100 / 400";
  EXPECT_EQ(g.flags, GFL_ITEM);
  EXPECT_EQ(g.areanum, 2);
  EXPECT_EQ(g.entitynum, 11);
  EXPECT_EQ(g.iteminfo, 1);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 2), 10) << "the health's respawn time, at least 10";
  // the health is now avoided: the armor next
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 1);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 25);
  // the picked-up armor stays out of the choice until its respawn time has nearly passed
  routes[{3, 2}] = 0;
  routes[{3, 3}] = 400;
  // The armor is avoided from 10 to 35, which leaves 5 seconds. Its travel time of 400 counts as
  // 400 x 0.009 = 3.6 seconds, and 5 - 3.6 is above 0, so it stays out.
  Frame(10 + 20);
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 3) << "the gun's 1 / 400 beats the roam item's 0.5 / 400";
  // With 2 seconds left, 2 - 3.6 is below 0: the armor will be back before the bot arrives and may
  // be chosen again.
  Frame(10 + 23);  // 2 seconds left, 4 seconds of travel
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 1);
}

TEST_F(GoalChoice, AnAvoidedItemWaitsUntilMostOfTheWayIsShorter) {
  // An item may be chosen when the avoid time left, less the travel time x 0.009, is not above 0.
  // Here 300 x 0.009 = 2.7 exceeds the 2 seconds.
  routes[{3, 1}] = 300;
  BotAvoidGoalFor(BotGoalStateForHandle(gs), 1, 2);
  // health and gun without weight for this test
  fake.files["botfiles/armorw.c"] = "weight \"item_armor\" return 100;\n";
  ASSERT_EQ(be->BotLoadItemWeights(gs, (void *)"armorw.c"), BL_OK);
  botGoal_t g{};
  ASSERT_EQ(ChooseLongTerm(&g), 1) << "2 - 2.7 <= 0";
  EXPECT_EQ(g.number, 1);
  // The choice above put the armor on the avoid list for its respawn time, so the 2 seconds are
  // set once more for the shorter route.
  BotAvoidGoalFor(BotGoalStateForHandle(gs), 1, 2);
  routes[{3, 1}] = 200;
  EXPECT_EQ(ChooseLongTerm(&g), 0) << "2 - 1.8 > 0";
}

TEST_F(GoalChoice, DroppedRoamAndUnlinkedItems) {
  // a gun dropped in area 2: weight 1 + 1000 at any time beats the armor's 100
  AddEntity(30, 5, 192, 64 + 40, 15);
  be->BotUpdateEntityItems();
  const levelItem_t *dropped = ItemNumbered(4 + 30);
  ASSERT_NE(dropped, nullptr);
  routes[{3, 1}] = 100;
  // The margin is narrow on purpose of the numbers: (1 + 1000) / 1000 = 1.001 against the armor's
  // 100 / 100 = 1.
  routes[{3, 2}] = 1000;
  routes[{3, 3}] = 0;
  botGoal_t g{};
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 34);
  EXPECT_EQ(g.flags, GFL_ITEM | GFL_DROPPED);
  EXPECT_EQ(be->BotAvoidGoalTime(gs, 34), 10) << "dropped items are avoided for 10 seconds";
  be->BotLibVarSet((void *)"droppedweight", (void *)"0");
  // Item 34 would otherwise still be avoided, and the armor would win whatever droppedweight was.
  be->BotResetAvoidGoals(gs);
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 1) << "droppedweight is read at every choice";

  // map items no live entity was ever seen for: only a roam item is chosen
  entities.clear();
  // Rebuilding with an empty entity table leaves every item unlinked. The gun's 1 / 50 would beat
  // the roam item's 0.5 / 50, so choosing item 4 shows that unlinked ordinary items are passed
  // over.
  be->BotInitLevelItems();
  be->BotResetAvoidGoals(gs);
  routes[{3, 3}] = 50;
  ASSERT_EQ(ChooseLongTerm(&g), 1);
  EXPECT_EQ(g.number, 4) << "the roam item, weight 2 x 0.25";
  EXPECT_EQ(g.flags, GFL_ITEM | GFL_ROAM);
  be->BotResetAvoidGoals(gs);
  // Area 0 has no scripted route to area 3, so a choice can succeed just because area 3, where the
  // bot last was, is used instead.
  botArea = 0;
  ASSERT_EQ(ChooseLongTerm(&g), 1) << "the last area with reachabilities stands in";
  // A valid area replaces the remembered one, so the route from 3 no longer helps.
  botArea = 2;
  routes[{2, 3}] = 0;
  be->BotResetAvoidGoals(gs);
  EXPECT_EQ(ChooseLongTerm(&g), 0) << "no route to the roam item";
}

TEST_F(GoalChoice, ItemsBotsNeverUseAreNotChosen) {
  fake.entityText = Entity("\"classname\" \"worldspawn\"\n") +
                    Item("item_armor", "64 64 20", "\"notbot\" \"1\"\n");
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  // Leaves the armor as the one live entity, so no dropped health or gun can be chosen in its
  // place.
  entities.erase(11);
  entities.erase(12);
  be->BotUpdateEntityItems();
  // The notbot item is still linked to its entity. It is the choice that leaves it out, not the
  // linking.
  ASSERT_EQ(ItemNumbered(1)->entitynum, 10);
  routes[{3, 1}] = 100;
  botGoal_t g{};
  EXPECT_EQ(ChooseLongTerm(&g), 0);
  // Changes the live record directly: with the flag gone and nothing else altered the armor is
  // chosen, so the flag alone kept it out.
  ItemNumbered(1)->flags = 0;
  EXPECT_EQ(ChooseLongTerm(&g), 1);
}

TEST_F(GoalChoice, TheNearbyChoiceStaysWithinItsTimeAndOnTheWay) {
  // Gun and roam item get no weight here, which leaves the armor and the health as the candidates.
  fake.files["botfiles/twow.c"] = "weight \"item_armor\" return 100;\nweight \"item_health\" return 100;\n";
  ASSERT_EQ(be->BotLoadItemWeights(gs, (void *)"twow.c"), BL_OK);
  routes[{3, 1}] = 199;
  routes[{3, 2}] = 200;
  botGoal_t g{};
  ASSERT_EQ(ChooseNearby(nullptr, 200, &g), 1);
  EXPECT_EQ(g.number, 1) << "200 is not below the maximum of 200";
  // The armor chosen above is on the avoid list. Without this reset the next call could return 0
  // for that reason instead of its travel time of 199.
  be->BotResetAvoidGoals(gs);
  EXPECT_EQ(ChooseNearby(nullptr, 199, &g), 0);

  // with a long-term goal in area 3 the health (back time 50) is on the way, the
  // armor (back time 500) leads away
  routes[{3, 1}] = 100;
  // On weight alone the armor would win, 100 / 100 against 100 / 150. The health is chosen because
  // the armor's way on to the goal, 500, is longer than the direct 300.
  routes[{3, 2}] = 150;
  routes[{1, 3}] = 500;
  routes[{2, 3}] = 300;  // as long as going straight there: still on the way
  botGoal_t ltg{};
  ltg.areanum = 3;
  routes[{3, 3}] = 300;  // the bot's way to the long-term goal
  ASSERT_EQ(ChooseNearby(&ltg, 1000, &g), 1);
  EXPECT_EQ(g.number, 2);
  // the way back one longer leads away
  be->BotResetAvoidGoals(gs);
  // Now 301 is more than 300, and the armor's 500 is still too long, so neither item is left.
  routes[{2, 3}] = 301;
  EXPECT_EQ(ChooseNearby(&ltg, 1000, &g), 0);
  // no way back from the armor counts as on the way
  be->BotResetAvoidGoals(gs);
  // A travel time of 0 means no route, and 0 is not longer than 300, so the armor passes and wins.
  // The health stays out with its 301.
  routes[{1, 3}] = 0;
  ASSERT_EQ(ChooseNearby(&ltg, 1000, &g), 1);
  EXPECT_EQ(g.number, 1);
}

TEST_F(Goals, TouchingAGoalAndSeeingItsPlaceEmpty) {
  // A level without items: the goal below is made by hand and has no level item behind it.
  Load("");
  botGoal_t g{};
  g.origin[0] = 100;
  g.origin[2] = 50;
  for (int i = 0; i < 3; i++) {
    g.mins[i] = -15;
    g.maxs[i] = 15;
  }
  // The goal's box reaches 15 units to each side and contact is allowed for 15 more, so an offset
  // of 30 still touches and 30.5 does not. The loop tries the same offsets along x and along y.
  const struct {
    float dx;
    int touching;
  } cases[] = {{0, 1}, {30, 1}, {-30, 1}, {30.5f, 0}, {-30.5f, 0}};
  for (const auto &c : cases) {
    const vec3_t o = {100 + c.dx, 0, 50};
    EXPECT_EQ(be->BotTouchingGoal((void *)o, &g), c.touching) << c.dx;
    const vec3_t o2 = {100, c.dx, 50};
    EXPECT_EQ(be->BotTouchingGoal((void *)o2, &g), c.touching) << c.dx;
  }

  const vec3_t eye = {0, 0, 50};
  // Without GFL_ITEM the answer must come before any trace is made, even though an entity number
  // is given.
  g.flags = GFL_DROPPED;
  g.entitynum = 5;
  const int traces = fake.traceCalls;
  EXPECT_EQ(be->BotItemGoalSeenButAbsent(1, (void *)eye, nullptr, &g), 0);
  EXPECT_EQ(fake.traceCalls, traces) << "not an item: no trace";
  g.flags = GFL_ITEM;
  Frame(5);
  AddEntity(5, 3, 100, 0, 0);
  // At time 5 an update at 4.5 is half a second old, which still counts as present. The 4.25 below
  // makes it 0.75 and the item counts as absent.
  entities[5].lastUpdateTime = 4.5f;
  EXPECT_EQ(be->BotItemGoalSeenButAbsent(1, (void *)eye, nullptr, &g), 0) << "seen 0.5 s ago";
  // The viewer's own number is passed to the trace, so that the bot does not block its own view.
  EXPECT_EQ(fake.lastPassEnt, 1);
  entities[5].lastUpdateTime = 4.25f;
  EXPECT_EQ(be->BotItemGoalSeenButAbsent(1, (void *)eye, nullptr, &g), 1);
  // The wall stands at x 40 to 50, between the eye at 0 and the goal at 100. The entity is still
  // out of date, so the changed answer comes from the blocked view alone.
  const float lo[3] = {40, -100, -100}, hi[3] = {50, 100, 100};
  fake.addBox(lo, hi, CONTENTS_SOLID);
  EXPECT_EQ(be->BotItemGoalSeenButAbsent(1, (void *)eye, nullptr, &g), 0) << "a wall between";
}

}  // namespace
