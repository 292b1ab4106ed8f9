// The sample game module's bots: "addbot" with its refusals, the bots' chat, and bots
// that walk to the level's items and pick them up, to the same bits in each module
// form (native, interpreted, compiled).
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "server/sv_local.h"
#include "testclient.h"
#include "tests/modules/game/ybgame.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace {

// An open grid of 64-unit cells with a spawn point and items about it.
aaswriter::Level BotLevel() {
  aaswriter::Level l = aaswriter::MovementLevel("move_grid20");
  l.name = "botgrid";
  l.entities =
      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"160 160 8\"\n}\n"
      "{\n\"classname\" \"item_health\"\n\"origin\" \"608 224 -8\"\n}\n"
      "{\n\"classname\" \"item_armor\"\n\"origin\" \"992 864 -8\"\n}\n"
      "{\n\"classname\" \"weapon_blaster\"\n\"origin\" \"224 1056 -8\"\n}\n"
      "{\n\"classname\" \"item_cells\"\n\"origin\" \"1120 160 -8\"\n}\n"
      "{\n\"classname\" \"info_notnull\"\n\"origin\" \"32 32 0\"\n}\n";
  return l;
}

class BotEnvironment : public dvtest::ServerEnvironment {
 public:
  BotEnvironment() : ServerEnvironment(Options()) {}

 private:
  static dvtest::ServerOptions Options() {
    dvtest::ServerOptions o;
    o.settings = "+set bot_enable 1";
    return o;
  }
  // The level under the name, its area file with or without reachabilities.
  static void Write(const std::string &name, bool reach) {
    aaswriter::Level level = BotLevel();
    level.name = name;
    const std::string maps = dvtest::ServerHome().str() + "/yxdv4/maps/";
    std::filesystem::create_directories(maps);
    const std::vector<uint8_t> map = mapwriter::Serialize(aaswriter::BuildMap(level));
    ASSERT_TRUE(dvtest::WriteFile(maps + name + ".bsp", std::string(map.begin(), map.end())));
    const int32_t checksum = (int32_t)Com_BlockChecksum(map.data(), (int)map.size());
    aaswriter::World world = aaswriter::BuildWorld(level);
    if (!reach) aaswriter::DropReachabilities(world);
    const std::vector<uint8_t> aas = aaswriter::Serialize(world, checksum);
    ASSERT_TRUE(dvtest::WriteFile(maps + name + ".aas", std::string(aas.begin(), aas.end())));
  }
  void Prepare() override {
    Write("botgrid", true);
    Write("botreach", false);
    // Characters whose item weights, or chat, are missing.
    const std::string bots = dvtest::ServerHome().str() + "/yxdv4/botfiles/bots/";
    std::filesystem::create_directories(bots);
    ASSERT_TRUE(dvtest::WriteFile(bots + "broken_c.c", "skill 4\n{\n  2 \"bots/missing_i.c\"\n}\n"));
    ASSERT_TRUE(dvtest::WriteFile(bots + "mute_c.c", "skill 4\n{\n  4 \"bots/missing_chat.c\"\n}\n"));
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new BotEnvironment);

int UsedSlots() {
  int n = 0;
  for (int i = 0; i < SV_ClientCount(); i++) n += svs.clients[i].state != CS_FREE;
  return n;
}

class Bots : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dvtest::clockNow += 120000;
    dvtest::FreeSlots(true);
  }
  void TearDown() override { dvtest::FreeSlots(true); }
  std::string Start(const char *map) {
    Cvar_Set("vm_game", std::to_string(GetParam()).c_str());
    const std::string out = dvtest::Console(std::string("map ") + map);
    EXPECT_EQ(level.state, LEVEL_RUNNING) << out;
    return out;
  }
};

TEST_P(Bots, TwoBotsWalkToItemsPickThemUpAndMoveToTheSameBitsInEveryForm) {
  // The library draws its random numbers from the engine's generator: each form
  // starts it from the same seed.
  Com_SeedRand15(69);
  Start("bots");
  std::string out = dvtest::Console("addbot nova 4");
  out += dvtest::Console("addbot rook 1");
  ASSERT_NE(out.find("addbot: nova entered the game\n"), std::string::npos) << out;
  ASSERT_NE(out.find("addbot: rook entered the game\n"), std::string::npos) << out;
  ASSERT_EQ(UsedSlots(), 2);
  int bots[2] = {-1, -1};
  for (int i = 0, k = 0; i < SV_ClientCount(); i++)
    if (svs.clients[i].state != CS_FREE) bots[k++] = i;
  dvtest::PrintCapture capture;
  float travelled[2] = {0, 0};
  std::vector<float> track;  // both bots' origins, frame by frame
  for (int f = 0; f < 600; f++) {
    dvtest::ServerStep(50);
    for (int b = 0; b < 2; b++) {
      const float *o = SV_PlayerStateForClient(bots[b])->origin;
      if (f) {
        const float *was = &track[track.size() - 6];
        travelled[b] += std::hypot(o[0] - was[0], o[1] - was[1]);
      }
      track.insert(track.end(), o, o + 3);
    }
  }
  const std::string frames = capture.text();
  for (const char *bot : {"nova", "rook"}) {
    EXPECT_NE(frames.find(std::string(bot) + " picked up "), std::string::npos) << frames;
  }
  EXPECT_GT(travelled[0], 512.0f);
  EXPECT_GT(travelled[1], 512.0f);
  // Picked up: gone from the world and from snapshots.
  int taken = 0;
  for (int i = YB_FIRST_ITEM; i < YB_FIRST_ITEM + YB_MAX_ITEMS; i++) {
    const gameEntity_t *e = SV_GentityForNumber(i);
    if (e->s.eType == YB_ET_ITEM && !e->r.linked) taken++;
  }
  EXPECT_GT(taken, 1);
  static std::vector<float> nativeTrack;
  if (GetParam() == 0) {
    nativeTrack = track;
  } else {
    ASSERT_FALSE(nativeTrack.empty()) << "run with the native form first";
    EXPECT_EQ(track, nativeTrack);
  }
}

// Each refusal says why and leaves every slot free.
TEST_P(Bots, AddbotRefusesBadArgumentsUnknownBotsAndBrokenCharacters) {
  Start("botgrid");
  const struct {
    const char *line, *says;
  } cases[] = {
      {"addbot", "usage: addbot NAME SKILL (NAME of letters, digits and _)\n"},
      {"addbot ../nova 4", "usage: addbot NAME SKILL"},
      {"addbot \"no va\" 4", "usage: addbot NAME SKILL"},
      {"addbot nova", "addbot: SKILL is 1 to 5\n"},
      {"addbot nova 0", "addbot: SKILL is 1 to 5\n"},
      {"addbot nova 6", "addbot: SKILL is 1 to 5\n"},
      {"addbot nova 44", "addbot: SKILL is 1 to 5\n"},
      {"addbot nova -4", "addbot: SKILL is 1 to 5\n"},
      {"addbot ghost 4", "addbot: no bot character bots/ghost_c.c\n"},
      {"addbot broken 4", "addbot: broken has no item weights or chat\n"},
      {"addbot mute 4", "addbot: mute has no item weights or chat\n"},
  };
  for (const auto &c : cases) {
    const std::string out = dvtest::Console(c.line);
    EXPECT_NE(out.find(c.says), std::string::npos) << c.line << "\n" << out;
    EXPECT_EQ(out.find("entered the game"), std::string::npos) << c.line;
    EXPECT_EQ(UsedSlots(), 0) << c.line;
  }
  // A slot given back is the next bot's, until the server is full.
  EXPECT_NE(dvtest::Console("addbot nova 5").find("addbot: nova entered the game\n"),
            std::string::npos);
  EXPECT_EQ(UsedSlots(), 1);
  while (UsedSlots() < SV_ClientCount()) {
    ASSERT_NE(dvtest::Console("addbot rook 1").find("entered the game"), std::string::npos);
  }
  EXPECT_EQ(dvtest::Console("addbot rook 1"), "addbot: no free client slot\n");
  EXPECT_EQ(UsedSlots(), SV_ClientCount());
}

// A restart keeps the library with the level: the items come back and bots can be
// added again; the bots of before, whose states went with the module's, are dropped.
TEST_P(Bots, ARestartDropsTheBotsAndBringsTheItemsBack) {
  Start("botgrid");
  ASSERT_NE(dvtest::Console("addbot nova 4").find("entered the game"), std::string::npos);
  for (int f = 0; f < 200; f++) dvtest::ServerStep(50);
  ASSERT_FALSE(SV_GentityForNumber(YB_FIRST_ITEM)->r.linked) << "not picked up";
  com_frameTime++;  // not in the frame the level started in
  const std::string out = dvtest::Console("map_restart 0");
  EXPECT_NE(out.find("bots do not stay over a new level"), std::string::npos) << out;
  EXPECT_EQ(UsedSlots(), 0);
  for (int i = YB_FIRST_ITEM; i < YB_FIRST_ITEM + 4; i++) {
    EXPECT_TRUE(SV_GentityForNumber(i)->r.linked) << i;
  }
  EXPECT_EQ(SV_GentityForNumber(YB_FIRST_ITEM + 4)->s.eType, 0);
  ASSERT_NE(dvtest::Console("addbot rook 1").find("entered the game"), std::string::npos);
  EXPECT_EQ(SV_PlayerStateForClient(0)->origin[0], 160.0f);
  EXPECT_EQ(SV_PlayerStateForClient(0)->origin[1], 160.0f);
}

// Without reachabilities in the area file the library computes them over the frames;
// the bot waits for them (the library takes no entities meanwhile), then moves.
TEST(BotsCompute, ABotWaitsForTheReachabilitiesThenMoves) {
  dvtest::FreeSlots(true);
  Cvar_Set("vm_game", "0");
  std::string out = dvtest::Console("map botreach");
  ASSERT_EQ(level.state, LEVEL_RUNNING) << out;
  EXPECT_EQ(out.find("AAS initialized."), std::string::npos) << out;
  out += dvtest::Console("addbot nova 4");
  ASSERT_NE(out.find("entered the game"), std::string::npos) << out;
  dvtest::PrintCapture capture;
  const float start = SV_PlayerStateForClient(0)->origin[0];
  int frames = 0;
  while (frames < 2000 && capture.text().find(" picked up ") == std::string::npos) {
    dvtest::ServerStep(50);
    frames++;
  }
  const std::string text = capture.text();
  EXPECT_NE(text.find("AAS initialized."), std::string::npos) << text;
  EXPECT_NE(text.find("nova picked up "), std::string::npos);
  EXPECT_EQ(text.find("Fatal"), std::string::npos) << text;
  EXPECT_NE(SV_PlayerStateForClient(0)->origin[0], start);
  dvtest::FreeSlots(true);
}

// A level without an area file has no bots, and says so.
TEST_P(Bots, AddbotOnALevelWithoutAreaFileSaysThereAreNone) {
  const std::string out = Start("sample");
  EXPECT_EQ(out.find("BotLib"), std::string::npos) << out;
  EXPECT_EQ(dvtest::Console("addbot nova 4"),
            "addbot: no bots on this level (no bot library or area file)\n");
  EXPECT_EQ(UsedSlots(), 0);
}

// A player sees the level's items in its snapshots and the chat of everyone: the bot's
// entering chat and its own "say", as `chat "NAME: TEXT"`.
TEST_P(Bots, PlayersSeeItemsAndTheChatOfBotsAndPlayers) {
  Cvar_Set("sv_lanForceRate", "1");
  Start("botgrid");
  testclient::Client c("127.0.69.1");
  ASSERT_TRUE(c.Ok());
  c.Connect(dvtest::ServerPort(), "\\name\\walker\\rate\\25000");
  auto run = [&](int steps, auto done) {
    for (int i = 0; i < steps; i++) {
      c.Frame();
      dvtest::ServerStep(50);
      c.Poll(0);
      if (done()) return true;
    }
    return false;
  };
  ASSERT_TRUE(run(200, [&] { return c.state() == testclient::TC_ACTIVE && c.snap().valid; }))
      << c.error();
  const entityState_t *item = c.FindEntity(c.snap(), YB_FIRST_ITEM);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->eType, YB_ET_ITEM);
  EXPECT_GT(item->modelindex, 0);
  EXPECT_EQ(item->pos.trBase[0], 608.0f);
  auto heard = [&](const std::string &prefix) {
    for (const std::string &cmd : c.serverCommands())
      if (cmd.rfind(prefix, 0) == 0) return true;
    return false;
  };
  ASSERT_NE(dvtest::Console("addbot nova 4").find("entered the game"), std::string::npos);
  EXPECT_TRUE(run(40, [&] { return heard("chat \"nova: "); }));
  c.AddReliableCommand("say hello \"bots\" again");
  EXPECT_TRUE(run(40, [&] { return heard("chat \"walker: hello bots again\""); }));
  c.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modules, Bots, ::testing::Values(0, 1, 2));

}  // namespace
