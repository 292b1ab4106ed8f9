// The library's binding, its export table and its entries: setup, shutdown, library
// variables, map loading, the frame and entity updates, on the fake import table.
#include <cstring>
#include <ctime>
#include <string>

#include "botlib/be_aas_main.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Drives the library as a server would: binds it to a fake import table and calls it through the
// export table it gets back. Each test has its own fake with empty weapon and item configurations,
// the two files without which setup fails. The library's own state is global, so TearDown has to
// undo it in order: shutdown, then the variables, then the import table. Results are read from
// return codes, from the fake's recorded prints (a number, a colon, the text) and from its counts
// of zone and hunk blocks.
class BotLib : public ::testing::Test {
 protected:
  void SetUp() override {
    be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
    ASSERT_NE(be, nullptr);
    fake.files["botfiles/weapons.c"] = "";
    fake.files["botfiles/items.c"] = "";
  }
  void TearDown() override {
    be->BotLibShutdown();
    // Variables set without a setup live on until a shutdown; none follows here.
    LibVarFreeAll();
    // Cleared last, because freeing the variables still returns their blocks through this table.
    memset(&botimport, 0, sizeof(botimport));
  }
  std::string Var(const char *name) {
    // The filler shows that the entry writes the buffer itself: for a missing variable it must
    // leave an empty string, not "junk".
    char value[64] = "junk";
    EXPECT_EQ(be->BotLibVarGet((void *)name, value, sizeof(value)), 0);
    return value;
  }
  dvtest::FakeBotImports fake;
  botExportTable_t *be = nullptr;
};

TEST_F(BotLib, OtherVersionsAreRefusedThroughTheCopiedPrint) {
  EXPECT_EQ(BotLibGetAPI(1, fake.table()), nullptr);
  EXPECT_EQ(fake.allPrinted(), "3:Mismatched BOTLIB_API_VERSION: expected 2, got 1\n");
  // The mismatch clears the table the server may still hold.
  void *slots[134];
  memcpy(slots, be, sizeof(slots));
  for (int i = 0; i < 134; i++) {
    ASSERT_EQ(slots[i], nullptr) << "slot " << i;
  }
  // The refused call left every slot null, and TearDown calls shutdown through this table, so it
  // has to be filled again before the test ends.
  be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
}

TEST_F(BotLib, EverySlotIsFilledInItsPlace) {
  void *slots[134];
  // Copying the table into plain pointers lets the test walk entries of different function types
  // by index. The server finds an entry by its position, so a slot that moves breaks it even when
  // every slot is filled.
  memcpy(slots, be, sizeof(slots));
  for (int i = 0; i < 134; i++) {
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }
  // The operations that fill their slot without translation show where they sit.
  const struct {
    int slot;
    void *fn;
  } placed[] = {
      {25, (void *)EA_Action},          {26, (void *)EA_ActionBit20000},
      {27, (void *)EA_ActionBit10000},  {28, (void *)EA_Attack},
      {29, (void *)EA_ActionBit2},      {30, (void *)EA_ActionBit8},
      {31, (void *)EA_MoveUp},          {32, (void *)EA_ActionBit100},
      {33, (void *)EA_MoveForward},     {34, (void *)EA_ActionBit800},
      {35, (void *)EA_ActionBit1000},   {36, (void *)EA_ActionBit2000},
      {37, (void *)EA_Crouch},          {38, (void *)EA_SelectWeapon},
      {39, (void *)EA_Jump},            {40, (void *)EA_DelayedJump},
      {45, (void *)EA_ResetInput},      {93, (void *)BotInitLevelItems},
      {121, (void *)BotLibSetup},       {122, (void *)BotLibShutdown},
      {130, (void *)BotStartFrame},     {1, (void *)AAS_Initialized},
      {3, (void *)AAS_Time},
  };
  for (const auto &p : placed) {
    EXPECT_EQ(slots[p.slot], p.fn) << "slot " << p.slot;
  }
  // The translated ones by what they do.
  ASSERT_EQ(be->BotLibSetup(), 0);
  be->EA_Command(3, (void *)"kill");
  be->EA_Say(3, (void *)"hello");
  be->EA_SayTeam(3, (void *)"regroup");
  // Fatal on a mismatch, since the next lines index the list. The command goes out as given, while
  // the two chat calls put "say " or "say_team " in front of the text.
  ASSERT_EQ(fake.clientCommands.size(), 3u);
  EXPECT_EQ(fake.clientCommands[0].text, "kill");
  EXPECT_EQ(fake.clientCommands[1].client, 3);
  EXPECT_EQ(fake.clientCommands[1].text, "say hello");
  EXPECT_EQ(fake.clientCommands[2].text, "say_team regroup");
  const vec3_t dir = {1, 0, 0}, view = {10, 20, 0};
  // The speed is capped: 1000 goes in and 400 comes out below.
  be->EA_Move(3, (void *)dir, 1000);
  be->EA_View(3, (void *)view);
  be->EA_Nop(3, 0.5f);
  botInput_t in;
  // The think time read back is this call's 0.25, not the 0.5 passed to EA_Nop.
  be->EA_GetInput(3, 0.25f, &in);
  EXPECT_EQ(in.speed, 400);
  EXPECT_EQ(in.viewAngles[1], 20);
  EXPECT_EQ(in.thinkTime, 0.25f);
  EXPECT_EQ(be->BotLibVarSet((void *)"weaponconfig", (void *)"mine.c"), 0);
  EXPECT_EQ(Var("weaponconfig"), "mine.c");
  EXPECT_EQ(be->BotLibTest(1, nullptr, nullptr, nullptr), 0);
  fake.prints.clear();
  // No area file for the map: the load stops there with its code.
  EXPECT_EQ(be->BotLoadMap((void *)"sample"), BL_AAS_OPEN);
  // With no map loaded the call answers 3 even for a null state; the entity number 5 has passed
  // the range check by then.
  EXPECT_EQ(be->BotUpdateEntity(5, nullptr), 3);
  EXPECT_EQ(fake.allPrinted(),
            "1:------------ Map Loading ------------\n"
            "1:trying to load maps/sample.aas\n"
            "4:can't open maps/sample.aas\n"
            "1:AAS_UpdateEntity: not loaded\n");
}

TEST_F(BotLib, MapLoadingHandsTheEntityTextToTheStoreAndShutdownEmptiesIt) {
  fake.entityText =
      "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n";
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(be->AAS_NextBSPEntity(0), 0);
  // A null map name counts as success but loads nothing, so the entity walk on the next line still
  // ends at once.
  EXPECT_EQ(be->BotLoadMap(nullptr), 0);
  EXPECT_EQ(be->AAS_NextBSPEntity(0), 0);
  // The entities come before the area file, which this map lacks.
  EXPECT_EQ(be->BotLoadMap((void *)"sample"), BL_AAS_OPEN);
  // Entity numbers start at 1; 0 both starts the walk and marks its end. Here it runs 0, 1, 2, 0,
  // although the load itself returned an error.
  EXPECT_EQ(be->AAS_NextBSPEntity(0), 1);
  EXPECT_EQ(be->AAS_NextBSPEntity(1), 2);
  EXPECT_EQ(be->AAS_NextBSPEntity(2), 0);
  char value[16] = "";
  EXPECT_EQ(be->AAS_BSPEntityString(2, (void *)"model", value, sizeof(value)), 1);
  EXPECT_STREQ(value, "*1");
  be->BotLibShutdown();
  EXPECT_EQ(be->AAS_NextBSPEntity(0), 0);
}

TEST_F(BotLib, EntriesThatNeedSetupSayWhoWasCalledTooEarly) {
  const botEntityState_t state{};
  EXPECT_EQ(be->BotLoadMap((void *)"sample"), 1);
  EXPECT_EQ(be->BotStartFrame(1.5f), 1);
  EXPECT_EQ(be->BotUpdateEntity(3, (void *)&state), 1);
  // Shutdown without a setup returns 1 like the others but prints nothing, which is why the
  // expected text has three lines for four calls.
  EXPECT_EQ(be->BotLibShutdown(), 1);
  EXPECT_EQ(fake.allPrinted(),
            "3:BotLoadMap: bot library used before being setup\n"
            "3:BotStartFrame: bot library used before being setup\n"
            "3:BotUpdateEntity: bot library used before being setup\n");
  // The parts still to come answer as before setup.
  EXPECT_EQ(be->AAS_Initialized(), 0);
  EXPECT_EQ(be->AAS_Time(), 0.0f);
  EXPECT_EQ(be->PC_LoadSourceHandle((void *)"x.c"), 0);
  // Variables and actions need no setup; actions without their array do nothing.
  EXPECT_EQ(Var("missing"), "");
  be->EA_Attack(0);
  // Chat goes straight out as a client command and needs no action array, so this is the one
  // command counted below; the attack before it leaves no trace.
  be->EA_Say(0, (void *)"early");
  EXPECT_EQ(fake.clientCommands.size(), 1u);
}

TEST_F(BotLib, SetupRunsTheModulesInOrderAndStopsAtTheFirstFailure) {
  fake.files.erase("botfiles/items.c");
  // Each module has its own failure code: 10 for the items, 12 for the weapons further down.
  EXPECT_EQ(be->BotLibSetup(), 10);
  EXPECT_EQ(fake.allPrinted(),
            "1:------- BotLib Initialization -------\n"
            "1:loaded weapons.c\n"
            "3:couldn't load items.c\n"
            "4:couldn't load item config\n");
  // Chat and movement never ran, and the library counts as not set up.
  EXPECT_EQ(Var("synfile"), "");
  EXPECT_EQ(Var("sv_step"), "");
  // The item module creates its variable before it tries the file, so the variable's presence
  // shows that the module was reached.
  EXPECT_EQ(Var("itemconfig"), "items.c");
  fake.prints.clear();
  EXPECT_EQ(be->BotLoadMap((void *)"sample"), 1);
  EXPECT_EQ(fake.allPrinted(), "3:BotLoadMap: bot library used before being setup\n");

  // The weapon configuration fails before the items are tried.
  EXPECT_EQ(be->BotLibShutdown(), 0);
  fake.files.erase("botfiles/weapons.c");
  fake.prints.clear();
  EXPECT_EQ(be->BotLibSetup(), 12);
  EXPECT_EQ(fake.printed(3) + fake.printed(4),
            "couldn't load weapons.c\ncouldn't load the weapon config\n");
  EXPECT_EQ(Var("itemconfig"), "");
}

TEST_F(BotLib, SetupCreatesTheLimitsAndTheActionArrayHoldsMaxclients) {
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(Var("maxclients"), "64");
  EXPECT_EQ(Var("maxentities"), "1024");
  EXPECT_EQ(Var("synfile"), "syn.c");
  EXPECT_EQ(Var("cmd_grappleoff"), "grappleoff");
  EXPECT_EQ(botlibglobals.maxclients, 64);
  botInput_t in;
  // The first and the last client number that fit an array for 64 clients.
  for (int client : {0, 63}) {
    be->EA_Attack(client);
    memset(&in, 0, sizeof(in));
    be->EA_GetInput(client, 0, &in);
    EXPECT_EQ(in.actionFlags, 1) << client;
  }
  be->EA_Attack(64);
  // The pattern shows whether the buffer was written. For client 64, one past the end, both calls
  // must do nothing, so the flags keep their four 0x55 bytes.
  memset(&in, 0x55, sizeof(in));
  be->EA_GetInput(64, 0, &in);
  EXPECT_EQ(in.actionFlags, 0x55555555);
}

TEST_F(BotLib, EntityNumbersOutsideTheTableAreRefused) {
  ASSERT_EQ(be->BotLibSetup(), 0);
  const botEntityState_t state{};
  // The printed range ends with the limit itself, but that number is refused: with 1024 entities,
  // 1023 passes and goes on to the missing map (3), while 1024 stops at the check (2).
  const struct {
    int ent, result;
    const char *printed;
  } cases[] = {
      {0, 3, "1:AAS_UpdateEntity: not loaded\n"},
      {1023, 3, "1:AAS_UpdateEntity: not loaded\n"},
      {1024, 2, "3:BotUpdateEntity: invalid entity number 1024, [0, 1024]\n"},
      {-1, 2, "3:BotUpdateEntity: invalid entity number -1, [0, 1024]\n"},
  };
  for (const auto &c : cases) {
    fake.prints.clear();
    EXPECT_EQ(be->BotUpdateEntity(c.ent, (void *)&state), c.result) << c.ent;
    EXPECT_EQ(fake.allPrinted(), c.printed) << c.ent;
  }
  // The limit is the variable's at setup.
  be->BotLibShutdown();
  // Set between shutdown and setup: shutdown frees the variables, so an earlier value would be
  // lost, and setup keeps a value it finds instead of the default 1024.
  be->BotLibVarSet((void *)"maxentities", (void *)"8");
  ASSERT_EQ(be->BotLibSetup(), 0);
  fake.prints.clear();
  EXPECT_EQ(be->BotUpdateEntity(8, (void *)&state), 2);
  EXPECT_EQ(fake.allPrinted(), "3:BotUpdateEntity: invalid entity number 8, [0, 8]\n");
}

TEST_F(BotLib, ShutdownFreesTheVariablesSoTheNextSetupStartsFromDefaults) {
  be->BotLibVarSet((void *)"maxclients", (void *)"8");
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(botlibglobals.maxclients, 8);
  EXPECT_EQ(be->BotStartFrame(0.05f), 0);
  EXPECT_EQ(be->BotLibShutdown(), 0);
  EXPECT_EQ(be->BotLibShutdown(), 1);
  // Reading does not bring the variable back, so the zone count below is still that of the
  // shutdown.
  EXPECT_EQ(Var("maxclients"), "");
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(Var("maxclients"), "64");
  // The action array is a hunk block: shutdown leaves it to the engine.
  EXPECT_EQ(be->BotLibShutdown(), 0);
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  // Compares totals over both rounds of setup and shutdown, so a block freed twice in one round
  // cannot hide one leaked in another.
  EXPECT_EQ(fake.zoneFrees, fake.zoneAllocs);
}

TEST_F(BotLib, ASecondSetupIsRefusedAndAFailedOneIsReleasedByShutdown) {
  ASSERT_EQ(be->BotLibSetup(), 0);
  const int hunk = fake.hunkAllocs;
  fake.prints.clear();
  EXPECT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(fake.allPrinted(), "3:BotLibSetup: bot library already set up\n");
  // An unchanged hunk count shows that the refused call did not allocate a second action array.
  EXPECT_EQ(fake.hunkAllocs, hunk);
  EXPECT_EQ(be->BotLibShutdown(), 0);

  // What a failed setup allocated goes at the next shutdown.
  fake.files.erase("botfiles/items.c");
  EXPECT_EQ(be->BotLibSetup(), 10);
  EXPECT_GT(fake.zoneOutstanding(), 0u);
  fake.prints.clear();
  // The refused call answers 0 after a good setup but 1 after a failed one. The failed library
  // stays occupied until a shutdown, so setup cannot simply be tried again.
  EXPECT_EQ(be->BotLibSetup(), 1);
  EXPECT_EQ(fake.allPrinted(), "3:BotLibSetup: bot library already set up\n");
  EXPECT_EQ(be->BotLibShutdown(), 0);
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  EXPECT_EQ(be->BotLibShutdown(), 1);
}

TEST_F(BotLib, VariableCopiesRespectTheModulesBuffer) {
  be->BotLibVarSet((void *)"name", (void *)"abcdef");
  char value[8] = "junk";
  // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
  EXPECT_EQ(be->BotLibVarGet((void *)"name", value, 4), 0);
  EXPECT_STREQ(value, "abc");
  // A size below 1 writes nothing (and does not stop the server).
  for (int size : {0, -1}) {
    memcpy(value, "junk", 5);
    EXPECT_EQ(be->BotLibVarGet((void *)"name", value, size), 0);
    EXPECT_STREQ(value, "junk");
  }
  // The cut copies did not touch the stored text, and the name is found in another letter case.
  EXPECT_EQ(Var("NAME"), "abcdef");
}

TEST_F(BotLib, ClockIsProcessorTimeNotTheEnginesClock) {
  fake.clockMs = 2000000000;  // far beyond the processor time a test uses
  // Two readings of the processor clock bracket the call, so the test needs no fixed value or
  // tolerance.
  const clock_t before = clock();
  const int now = BotLibClock();
  EXPECT_GE(now, (int)before);
  EXPECT_LE(now, (int)clock());
}

}  // namespace
