// Walking the sample game module's player end to end: a test client on 127.0.0.1 sends
// user commands and reads its own player state back from the server's snapshots, in
// each module form (native, interpreted, compiled), which move players to the same
// bits.
#include <filesystem>
#include <string>
#include <vector>

#include "mapwriter.h"
#include "server/sv_local.h"
#include "testclient.h"
#include "tests/modules/game/ybgame.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace {

using testclient::Client;

class WalkEnvironment : public dvtest::ServerEnvironment {
 public:
  WalkEnvironment() : ServerEnvironment({}) {}

 protected:
  // A floor, a 16-unit ledge from x = 0 and a 40-unit wall on it from x = 256; no
  // inline models.
  void Prepare() override {
    mapwriter::Builder b;
    const int solid = b.AddShader("textures/common/solid", 0, CONTENTS_SOLID);
    const float floorMins[3] = {-512, -256, -16}, floorMaxs[3] = {512, 256, 0};
    const float ledgeMins[3] = {0, -256, 0}, ledgeMaxs[3] = {512, 256, 16};
    const float wallMins[3] = {256, -256, 16}, wallMaxs[3] = {512, 256, 56};
    b.AddBox(floorMins, floorMaxs, solid);
    b.AddBox(ledgeMins, ledgeMaxs, solid);
    b.AddBox(wallMins, wallMaxs, solid);
    b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    std::filesystem::create_directories(dvtest::ServerHome().path() / "yxdv4/maps");
    ASSERT_TRUE(mapwriter::WriteFile(dvtest::ServerHome().str() + "/yxdv4/maps/steps.bsp",
                                     b.Build(2)));
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new WalkEnvironment);

constexpr int kFrameMsec = 50;  // "sv_fps" 20

// One client frame, one server step, and what came back.
void Step(Client &c) {
  c.Frame();
  dvtest::ServerStep(kFrameMsec);
  c.Poll(0);
}

// Steps until done() holds; false when the budget ran out.
template <typename Done>
bool RunUntil(Client &c, int maxSteps, Done done) {
  for (int i = 0; i < maxSteps; i++) {
    Step(c);
    if (done()) return true;
  }
  return false;
}

// The player's origin in the newest valid snapshot, each step, for a number of steps.
std::vector<std::vector<float>> Track(Client &c, int steps) {
  std::vector<std::vector<float>> out;
  for (int i = 0; i < steps; i++) {
    Step(c);
    if (c.snap().valid) {
      const float *o = c.snap().ps.origin;
      out.push_back({o[0], o[1], o[2]});
    }
  }
  return out;
}

// The feet rest on a floor at height h: the box reaches 24 units below the origin and
// stops a little short of the surface.
bool StandsOn(const float *origin, float h) {
  return origin[2] >= h + 24.0f && origin[2] < h + 24.25f;
}

class Walk : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dvtest::clockNow += 120000;
    dvtest::FreeSlots(true);
    Cvar_Set("sv_lanForceRate", "1");
  }
  void TearDown() override { dvtest::FreeSlots(true); }
  // Starts the map and a client, active and standing where it fell.
  void Join(Client &c, const char *map) {
    Cvar_Set("vm_game", std::to_string(GetParam()).c_str());
    const std::string out = dvtest::Console(std::string("map ") + map);
    ASSERT_EQ(level.state, LEVEL_RUNNING) << out;
    ASSERT_TRUE(c.Ok());
    c.Connect(dvtest::ServerPort(), "\\name\\walker");
    ASSERT_TRUE(RunUntil(c, 200, [&] { return c.state() == testclient::TC_ACTIVE; }))
        << c.error();
    ASSERT_EQ(c.clientNum(), 0);
  }
};

TEST_P(Walk, PlayerFallsToTheFloorWalksForwardAndStopsAtTheWall) {
  Client c("127.0.30.1");
  ASSERT_NO_FATAL_FAILURE(Join(c, "sample"));
  // Dropped 40 units above the floor of the first room, it falls and stays down.
  const auto fall = Track(c, 30);
  ASSERT_GE(fall.size(), 20u);
  EXPECT_GT(fall.front()[2], 24.5f) << "already down in the first snapshot";
  for (size_t i = 1; i < fall.size(); i++) {
    EXPECT_LE(fall[i][2], fall[i - 1][2]) << i;
    EXPECT_EQ(fall[i][0], (float)YB_SPAWN_X);
    EXPECT_EQ(fall[i][1], (float)YB_SPAWN_Y);
  }
  EXPECT_TRUE(StandsOn(c.snap().ps.origin, 0.0f)) << c.snap().ps.origin[2];
  EXPECT_EQ(c.snap().ps.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(c.snap().ps.velocity[2], 0.0f);

  // Forward along +x (yaw 0) until the wall of the doorway at x = -8 stops the box.
  c.SetMove(127, 0, 0, 0);
  const auto walk = Track(c, 40);
  ASSERT_GE(walk.size(), 30u);
  EXPECT_GT(walk[2][0], (float)YB_SPAWN_X + 10.0f) << "not moving";
  for (size_t i = 1; i < walk.size(); i++) EXPECT_GE(walk[i][0], walk[i - 1][0]) << i;
  const float *at = c.snap().ps.origin;
  EXPECT_LT(at[0], -23.0f);
  EXPECT_GT(at[0], -23.25f) << "stopped short of the wall";
  EXPECT_EQ(at[1], (float)YB_SPAWN_Y);
  EXPECT_TRUE(StandsOn(at, 0.0f)) << at[2];
  EXPECT_EQ(walk[walk.size() - 1][0], walk[walk.size() - 5][0]) << "still moving";
  // The entity others see follows the player.
  EXPECT_EQ(SV_GentityForNumber(0)->r.origin[0], SV_PlayerStateForClient(0)->origin[0]);

  // The up stick jumps: up and down again to the same floor.
  c.SetMove(0, 0, 127, 0);
  Step(c);
  c.SetMove(0, 0, 0, 0);
  float top = 0;
  const auto jump = Track(c, 30);
  for (const auto &o : jump) top = o[2] > top ? o[2] : top;
  EXPECT_GT(top, 60.0f);
  EXPECT_LT(top, 75.0f);
  EXPECT_TRUE(StandsOn(c.snap().ps.origin, 0.0f)) << c.snap().ps.origin[2];

  // The bytecode moves the player to the same bits as the native library.
  static std::vector<std::vector<float>> nativeTrack;
  std::vector<std::vector<float>> track = fall;
  track.insert(track.end(), walk.begin(), walk.end());
  track.insert(track.end(), jump.begin(), jump.end());
  if (GetParam() == 0) {
    nativeTrack = track;
  } else if (!nativeTrack.empty()) {
    EXPECT_EQ(track, nativeTrack);
  }
}

TEST_P(Walk, MapWithoutInlineModelsRunsAndLedgesAreClimbed) {
  Client c("127.0.30.2");
  ASSERT_NO_FATAL_FAILURE(Join(c, "steps"));
  for (int i = YB_FIRST_MODEL; i < YB_MAX_ENTITIES; i++) {
    EXPECT_FALSE(SV_GentityForNumber(i)->r.linked) << i;
  }
  Track(c, 30);
  ASSERT_TRUE(StandsOn(c.snap().ps.origin, 0.0f)) << c.snap().ps.origin[2];
  c.SetMove(127, 0, 0, 0);
  bool onLedge = false;
  for (const auto &o : Track(c, 60)) {
    const float feet[3] = {o[0], o[1], o[2]};
    if (o[0] > 20.0f && StandsOn(feet, 16.0f)) onLedge = true;
  }
  EXPECT_TRUE(onLedge) << "the 16-unit ledge was not climbed";
  // The 40-unit wall is too high to step onto.
  const float *at = c.snap().ps.origin;
  EXPECT_LT(at[0], 241.0f);
  EXPECT_GT(at[0], 240.75f);
  EXPECT_TRUE(StandsOn(at, 16.0f)) << at[2];
}

INSTANTIATE_TEST_SUITE_P(Modules, Walk, ::testing::Values(0, 1, 2));

}  // namespace
