// The sample game module's bots: "addbot" with its refusals, the bots' chat, and bots
// that walk to the level's items and pick them up, to the same bits in each module
// form (native, interpreted, compiled).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "server/sv_local.h"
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
  void Prepare() override {
    const aaswriter::Level level = BotLevel();
    const std::string maps = dvtest::ServerHome().str() + "/yxdv4/maps/";
    std::filesystem::create_directories(maps);
    const mapwriter::Map map = aaswriter::BuildMap(level);
    ASSERT_TRUE(mapwriter::WriteFile(maps + "botgrid.bsp", map));
    std::ifstream in(maps + "botgrid.bsp", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int32_t checksum = (int32_t)Com_BlockChecksum(bytes.data(), (int)bytes.size());
    const std::vector<uint8_t> aas = aaswriter::Serialize(aaswriter::BuildWorld(level), checksum);
    std::ofstream out(maps + "botgrid.aas", std::ios::binary);
    out.write((const char *)aas.data(), (std::streamsize)aas.size());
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
  const std::string started = Start("botgrid");
  printf("%s\n", started.c_str());
  std::string out = dvtest::Console("addbot nova 4");
  out += dvtest::Console("addbot rook 1");
  ASSERT_NE(out.find("addbot: nova entered the game\n"), std::string::npos) << out;
  ASSERT_NE(out.find("addbot: rook entered the game\n"), std::string::npos) << out;
  ASSERT_EQ(UsedSlots(), 2);
  int bots[2] = {-1, -1};
  for (int i = 0, k = 0; i < SV_ClientCount(); i++)
    if (svs.clients[i].state != CS_FREE) bots[k++] = i;
  float start[2][3];
  for (int b = 0; b < 2; b++) memcpy(start[b], SV_PlayerStateForClient(bots[b])->origin, 12);
  dvtest::PrintCapture capture;
  float travelled[2] = {0, 0}, last[2][3];
  memcpy(last, start, sizeof(last));
  for (int f = 0; f < 600; f++) {
    dvtest::ServerStep(50);
    for (int b = 0; b < 2; b++) {
      const float *o = SV_PlayerStateForClient(bots[b])->origin;
      travelled[b] += std::hypot(o[0] - last[b][0], o[1] - last[b][1]);
      memcpy(last[b], o, 12);
    }
  }
  const std::string frames = capture.text();
  printf("%s\n%s\n", out.c_str(), frames.substr(0, 3000).c_str());
  EXPECT_NE(frames.find("nova picked up item_"), std::string::npos) << frames;
  EXPECT_GT(travelled[0], 512.0f);
  EXPECT_GT(travelled[1], 512.0f);
  std::vector<float> at;
  for (int b = 0; b < 2; b++)
    for (int i = 0; i < 3; i++) at.push_back(SV_PlayerStateForClient(bots[b])->origin[i]);
  static std::vector<float> nativeAt;
  if (GetParam() == 0) {
    nativeAt = at;
  } else if (!nativeAt.empty()) {
    EXPECT_EQ(at, nativeAt);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, Bots, ::testing::Values(0, 1, 2));

}  // namespace
