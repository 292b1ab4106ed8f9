// The sample bot files, as the build copies them under yxdv4/botfiles, read by the bot
// library on the fake import table: each must load without a warning, and a few of
// its values must come out as the game module expects them, so a typo in any of them
// fails here rather than in a running server.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// The characteristics, inventory slots and contexts the files define (chars.h, inv.h,
// match.h).
enum { kName, kGender, kItemWeights, kWeaponWeights, kChatFile, kChatName, kAttackSkill };
// A second enum jumps past indices 7 to 10, which the tests don't use; the first one counts from
// 0, so kAttackSkill is 6.
enum { kChatCpm = 11, kJumper = 12 };
// Slots count from 1, so element 0 of an inventory stays unused. kInventorySize comes out as 7 and
// sizes the arrays below; a new slot has to go before it.
enum { kHealth = 1, kArmor, kBlaster, kLauncher, kCells, kRockets, kInventorySize };
constexpr int kContextNormal = 1, kContextReply = 2;
constexpr int kMsgHello = 1, kMsgWhere = 2, kMsgSay = 3;

using dvtest::ReadFile;

// Each test gets a freshly set-up library that reads the built files from memory, through the map
// in the fake. A file that sets off a warning during set-up therefore fails every test here, not
// just the one about its contents.
class SampleBotFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path root = std::filesystem::path(DV_BINARY_DIR) / "yxdv4" / "botfiles";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      // Keys are the paths as the library asks for them, with forward slashes on any platform:
      // bots/nova_c.c under the root becomes botfiles/bots/nova_c.c, while the tests name it
      // without the botfiles/ prefix. The map must be full before BotLibSetup, which already reads
      // the item, weapon and chat files.
      fake.files["botfiles/" + std::filesystem::relative(e.path(), root).generic_string()] = ReadFile(e.path());
    }
    be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
    ASSERT_NE(be, nullptr);
    ASSERT_EQ(be->BotLibSetup(), BL_OK) << fake.allPrinted();
    // Saved before the clear below, because the first test looks in it for the "loaded" lines;
    // clearing lets ExpectQuiet judge only what a test itself causes.
    setupPrints = fake.allPrinted();
    EXPECT_EQ(fake.printed(PRT_WARNING) + fake.printed(PRT_ERROR) + fake.printed(PRT_FATAL), "");
    fake.prints.clear();
  }
  void TearDown() override {
    be->BotLibShutdown();
    // The import table is a global that outlives the fixture, while the fake dies with it. It is
    // zeroed only after the shutdown, during which the library may still call its imports.
    memset(&botimport, 0, sizeof(botimport));
  }
  // Nothing but plain messages since the last clear.
  void ExpectQuiet(const std::string &what) {
    // The three severities are joined so that one comparison covers them and a failure shows the
    // offending text. The clear afterwards makes each call answer for the stretch since the
    // previous one.
    EXPECT_EQ(fake.printed(PRT_WARNING) + fake.printed(PRT_ERROR) + fake.printed(PRT_FATAL), "") << what;
    fake.prints.clear();
  }
  // Returns the characteristic as a string, cut to 127 characters by the buffer; the buffer starts
  // empty, so a call that writes nothing gives "" and fails the comparison.
  std::string Characteristic(int ch, int index) {
    char buf[128] = "";
    be->BotCharacteristicString(ch, index, buf, sizeof(buf));
    return buf;
  }

  dvtest::FakeBotImports fake;
  botExportTable_t *be = nullptr;
  std::string setupPrints;
};

TEST_F(SampleBotFiles, SetUpReadsTheItemWeaponAndChatFiles) {
  for (const char *f : {"items.c", "weapons.c", "syn.c", "rnd.c", "match.c", "rchat.c"}) {
    // The line break is part of the search, so the file name has to end the printed line.
    EXPECT_NE(setupPrints.find(std::string("loaded ") + f + "\n"), std::string::npos) << f << "\n" << setupPrints;
  }
  // the item kinds: the model index is the kind's place in the file, from 1
  const itemConfig_t *ic = BotItemConfig();
  ASSERT_NE(ic, nullptr);
  const char *classes[] = {"item_health", "item_health_mega", "item_armor", "weapon_blaster",
                           "weapon_launcher", "item_cells", "item_rockets"};
  // Stops the test on any other count, since the loop indexes classes, which has exactly seven
  // entries, by numiteminfo.
  ASSERT_EQ(ic->numiteminfo, 7);
  for (int i = 0; i < ic->numiteminfo; i++) {
    EXPECT_STREQ(ic->iteminfo[i].classname, classes[i]);
    // The position decides the index: item_health is 1 and item_rockets 7. Inserting a kind in the
    // middle of the file shifts those after it, and classes has to follow the same order.
    EXPECT_EQ(ic->iteminfo[i].modelindex, i + 1) << classes[i];
    EXPECT_GT(ic->iteminfo[i].respawntime, 0) << classes[i];
    EXPECT_EQ(ic->iteminfo[i].mins[2], -15) << classes[i];
    EXPECT_EQ(ic->iteminfo[i].maxs[0], 15) << classes[i];
  }
  // the weapons, each with its projectile copied in
  const int ws = be->BotAllocWeaponState();
  // The ammo column holds inventory slots, not amounts: kCells is 5 and kRockets 6, the places the
  // weapon weights look at when a bot counts its ammunition.
  struct {
    int number;
    const char *name, *projectile;
    int damage, ammo;
  } weapons[] = {{1, "Blaster", "bolt", 15, kCells}, {2, "Launcher", "rocket", 100, kRockets}};
  for (const auto &w : weapons) {
    // Zeroed for each weapon, so nothing left from the previous one can satisfy the checks.
    weaponInfo_t wi{};
    be->BotGetWeaponInfo(ws, w.number, &wi);
    EXPECT_EQ(wi.valid, 1) << w.name;
    EXPECT_EQ(wi.number, w.number);
    EXPECT_STREQ(wi.name, w.name);
    EXPECT_STREQ(wi.proj.name, w.projectile);
    EXPECT_EQ(wi.proj.damage, w.damage) << w.name;
    EXPECT_EQ(wi.ammoindex, w.ammo) << w.name;
  }
  // Number 3 is one past the last weapon in the file and must come back as not valid.
  weaponInfo_t none{};
  be->BotGetWeaponInfo(ws, 3, &none);
  EXPECT_EQ(none.valid, 0);
  be->BotFreeWeaponState(ws);
}

TEST_F(SampleBotFiles, EachCharacterLoadsAtEachSkillWithTheDefaultsFilledIn) {
  struct Row {
    const char *file, *name, *gender, *items, *weapons, *chat;
    // Indexed by s together with skills and defaultCpm, so the three arrays must keep the same
    // length and order: for Nova, s = 1 means skill 4, attack 0.6 and, by default, 300 characters
    // a minute.
    float attack[3];  // at skills 1, 4 and 5
  } rows[] = {
      {"bots/nova_c.c", "Nova", "female", "bots/nova_i.c", "bots/default_w.c", "nova", {0.2f, 0.6f, 0.9f}},
      {"bots/rook_c.c", "Rook", "male", "bots/default_i.c", "bots/rook_w.c", "rook", {0.3f, 0.65f, 0.85f}},
      {"bots/default_c.c", "Default", "it", "bots/default_i.c", "bots/default_w.c", "default", {0.1f, 0.5f, 0.8f}},
  };
  const int skills[] = {1, 4, 5};
  const int defaultCpm[] = {200, 300, 400};
  for (const Row &r : rows) {
    for (int s = 0; s < 3; s++) {
      const int ch = be->BotLoadCharacter((void *)r.file, (float)skills[s]);
      // A handle of 0 means the load failed, and nothing read through it would mean anything, so
      // the test stops here.
      ASSERT_NE(ch, 0) << r.file << " " << skills[s];
      EXPECT_EQ(Characteristic(ch, kName), r.name);
      EXPECT_EQ(Characteristic(ch, kGender), r.gender);
      EXPECT_EQ(Characteristic(ch, kItemWeights), r.items);
      EXPECT_EQ(Characteristic(ch, kWeaponWeights), r.weapons);
      EXPECT_EQ(Characteristic(ch, kChatFile), "bots/chat.c");
      EXPECT_EQ(Characteristic(ch, kChatName), r.chat);
      EXPECT_FLOAT_EQ(be->BotCharacteristicFloat(ch, kAttackSkill), r.attack[s]) << r.file << " " << skills[s];
      // a missing block would warn and fall back to another skill or the default
      ExpectQuiet(std::string(r.file) + " skill " + std::to_string(skills[s]));
      be->BotFreeCharacter(ch);
    }
  }
  // Nova leaves her typing speed to the default character; Rook sets his own
  for (int s = 0; s < 3; s++) {
    const int nova = be->BotLoadCharacter((void *)"bots/nova_c.c", (float)skills[s]);
    // Nova's file has no value of its own for this index, so 200, 300 and 400 can only come from
    // the default character at the same skill.
    EXPECT_EQ(be->BotCharacteristicInt(nova, kChatCpm), defaultCpm[s]);
    const int rook = be->BotLoadCharacter((void *)"bots/rook_c.c", (float)skills[s]);
    // Only the difference from the default is checked, so Rook's speed can be tuned without
    // touching this test, as long as it never equals the default at that skill.
    EXPECT_NE(be->BotCharacteristicInt(rook, kChatCpm), defaultCpm[s]);
  }
  // a skill between the files' blocks is interpolated from skills 1 and 4
  const int two = be->BotLoadCharacter((void *)"bots/nova_c.c", 2);
  ASSERT_NE(two, 0);
  // Skill 2 lies a third of the way from 1 to 4: attack is 0.2 + 0.4 / 3, about 0.333, and the
  // jumper value below is 0.2 + 0.3 / 3 = 0.3.
  EXPECT_NEAR(be->BotCharacteristicFloat(two, kAttackSkill), 0.2f + (0.6f - 0.2f) / 3, 1e-5f);
  EXPECT_NEAR(be->BotCharacteristicFloat(two, kJumper), 0.2f + (0.5f - 0.2f) / 3, 1e-5f);
  ExpectQuiet("skill 2");
}

TEST_F(SampleBotFiles, TheWeightFilesRateEveryItemAndChooseWeaponsByAmmunition) {
  const itemConfig_t *ic = BotItemConfig();
  ASSERT_NE(ic, nullptr);
  const int empty[kInventorySize] = {};
  for (const char *file : {"bots/default_i.c", "bots/nova_i.c"}) {
    const int gs = be->BotAllocGoalState(0);
    ASSERT_EQ(be->BotLoadItemWeights(gs, (void *)file), BL_OK) << file;
    // The goal state keeps its weights to itself, so the file is loaded a second time as a plain
    // configuration that the test can evaluate directly.
    weightConfig_t *wc = LoadWeightFile(file);
    ASSERT_NE(wc, nullptr);
    for (int i = 0; i < ic->numiteminfo; i++) {
      // A negative index means the file has no weight by that class name, which happens when an
      // item is added to the item file but not to this one.
      const int w = WeightIndexByName(wc, ic->iteminfo[i].classname);
      ASSERT_GE(w, 0) << file << " has no weight for " << ic->iteminfo[i].classname;
      // a bot with nothing wants everything
      EXPECT_GT(EvaluateWeight(empty, wc, w), 0) << file << " " << ic->iteminfo[i].classname;
    }
    // health is worth less the more of it the bot has
    int inv[kInventorySize] = {};
    const int h = WeightIndexByName(wc, "item_health");
    // Only the health slot changes between the two evaluations, 20 and then 120, so the drop in
    // weight can come from nothing else.
    inv[kHealth] = 20;
    const float low = EvaluateWeight(inv, wc, h);
    inv[kHealth] = 120;
    EXPECT_LT(EvaluateWeight(inv, wc, h), low) << file;
    ReleaseWeightConfig(wc);
    be->BotFreeGoalState(gs);
    ExpectQuiet(file);
  }
  // The best column is a weapon number, 0 for none. With the default weights a blaster without
  // cells gives 0, with 10 cells 1, and the launcher wins once it has rockets. Rook's weights turn
  // that round at 100 cells, where the blaster beats a loaded launcher, but not at 10; without the
  // blaster, 100 cells don't help and the answer is 2.
  struct Row {
    const char *file;
    int blaster, launcher, cells, rockets, best;
  } rows[] = {
      {"bots/default_w.c", 0, 0, 0, 0, 0},   {"bots/default_w.c", 1, 0, 0, 0, 0},
      {"bots/default_w.c", 1, 0, 10, 0, 1},  {"bots/default_w.c", 1, 1, 10, 5, 2},
      {"bots/default_w.c", 1, 1, 10, 0, 1},  {"bots/rook_w.c", 1, 1, 100, 5, 1},
      {"bots/rook_w.c", 1, 1, 10, 5, 2},     {"bots/rook_w.c", 0, 1, 100, 5, 2},
  };
  for (const Row &r : rows) {
    const int ws = be->BotAllocWeaponState();
    ASSERT_EQ(be->BotLoadWeaponWeights(ws, (void *)r.file), BL_OK) << r.file;
    int inv[kInventorySize] = {};
    inv[kBlaster] = r.blaster;
    inv[kLauncher] = r.launcher;
    inv[kCells] = r.cells;
    inv[kRockets] = r.rockets;
    EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inv), r.best)
        << r.file << " blaster " << r.blaster << " launcher " << r.launcher << " cells " << r.cells
        << " rockets " << r.rockets;
    be->BotFreeWeaponState(ws);
  }
  ExpectQuiet("weapon weights");
}

TEST_F(SampleBotFiles, EachChatSaysItsGameEnterLineWithTheRandomPartsFilledIn) {
  for (const char *chat : {"default", "nova", "rook"}) {
    const int cs = be->BotAllocChatState();
    // The three characters share one file, and the chat name picks the part of it to load.
    ASSERT_EQ(be->BotLoadChatFile(cs, (void *)"bots/chat.c", (void *)chat), BL_OK) << chat << fake.allPrinted();
    EXPECT_GE(be->BotNumInitialChats(cs, (void *)"game_enter"), 1) << chat;
    EXPECT_GE(be->BotNumInitialChats(cs, (void *)"game_exit"), 1) << chat;
    // every message of the type in turn: a used one waits 20 seconds
    for (int i = 0; i < be->BotNumInitialChats(cs, (void *)"game_enter"); i++) {
      // Emptied each time round, so the size check below proves that one BotEnterChat sends
      // exactly one command.
      fake.clientCommands.clear();
      // Only composes the message inside the chat state; BotEnterChat then sends it. The null
      // arguments are the variables a message could quote, of which none are given here.
      be->BotInitialChat(cs, (void *)"game_enter", kContextNormal, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
      be->BotEnterChat(cs, 0, 0);
      ASSERT_EQ(fake.clientCommands.size(), 1u) << chat;
      const std::string said = fake.clientCommands[0].text;
      // rfind from position 0 matches only a prefix. The size check after it asks for more than
      // four characters behind "say ", so an empty or nearly empty message fails.
      EXPECT_EQ(said.rfind("say ", 0), 0u) << said;
      EXPECT_GT(said.size(), 8u) << said;
      EXPECT_EQ(said.find('\x01'), std::string::npos) << "an escape left in: " << said;
    }
    ExpectQuiet(chat);
    be->BotFreeChatState(cs);
  }
}

TEST_F(SampleBotFiles, MatchTemplatesSynonymsAndRepliesReadWhatPlayersSay) {
  // Variable 0 is the speaker and variable 1 the text left over. The space after a matched word
  // belongs to the rest, hence " there", while the one after the colon does not, hence "nice run".
  struct Row {
    const char *message;
    int type;
    const char *speaker, *rest;
  } rows[] = {
      {"Rook: hello there", kMsgHello, "Rook", " there"},
      {"Nova: where are the rockets", kMsgWhere, "Nova", " are the rockets"},
      {"Player: nice run", kMsgSay, "Player", "nice run"},
  };
  for (const Row &r : rows) {
    botMatch_t m{};
    ASSERT_EQ(be->BotFindMatch((void *)r.message, &m, kContextNormal), 1) << r.message;
    EXPECT_EQ(m.type, r.type) << r.message;
    char var[256];
    be->BotMatchVariable(&m, 0, var, sizeof(var));
    EXPECT_STREQ(var, r.speaker);
    be->BotMatchVariable(&m, 1, var, sizeof(var));
    EXPECT_STREQ(var, r.rest);
  }
  botMatch_t m{};
  // Without a speaker and colon no template fits, and the result is 0.
  EXPECT_EQ(be->BotFindMatch((void *)"no speaker here", &m, kContextNormal), 0);

  // Replacement happens in place and can lengthen the text, here from 13 to 18 characters, so the
  // buffer is larger than its first contents and its size is passed along.
  char text[256] = "hey, hi there";
  be->BotReplaceSynonyms(text, sizeof(text), kContextNormal);
  EXPECT_STREQ(text, "hello, hello there");
  char yes[256] = "yeah sure";
  be->BotReplaceSynonyms(yes, sizeof(yes), kContextReply);
  EXPECT_STREQ(yes, "yes yes");

  const int cs = be->BotAllocChatState();
  // The replies depend on the bot's own name: two of the messages below address it as nova, in
  // lower case.
  be->BotSetChatName(cs, (void *)"Nova", 1);
  struct Reply {
    const char *message;
    std::vector<std::string> answers;
  } replies[] = {
      {"where are you nova", {"right here.", "close by."}},
      {"hi all", {"hi yourself"}},  // or the greeting with the speaker
      {"nova?", {"you called?", "yes?"}},
  };
  for (const Reply &r : replies) {
    // The reply is left in the chat state for BotGetChatMessage instead of being sent. "Rook" is
    // the first variable, which the greeting quotes.
    ASSERT_EQ(be->BotReplyChat(cs, (void *)r.message, kContextReply, kContextReply, (void *)"Rook", nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1)
        << r.message;
    char said[256];
    be->BotGetChatMessage(cs, said, sizeof(said));
    // The library picks among several replies at random, so any listed answer passes; "hi all" may
    // also draw the greeting, recognised by its ", Rook." ending.
    bool known = false;
    for (const std::string &a : r.answers) known |= a == said;
    if (!strcmp(r.message, "hi all")) known |= std::string(said).find(", Rook.") != std::string::npos;
    EXPECT_TRUE(known) << r.message << " -> " << said;
  }
  // A message that no reply key fits must give 0, so the bot stays silent rather than answering
  // everything.
  EXPECT_EQ(be->BotReplyChat(cs, (void *)"nothing to answer", kContextReply, kContextReply, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  be->BotFreeChatState(cs);
  ExpectQuiet("replies");
}

}  // namespace
