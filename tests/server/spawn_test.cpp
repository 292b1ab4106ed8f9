// Level spawn, frames, configstrings, user info and shutdown, driven as an operator
// would: "map sample" on the in-process dedicated engine.
#include <cstring>
#include <sstream>

#include "tests/modules/game/ybgame.h"
#include "tests/server/server_env.h"

namespace {

using svtest::CatchDrop;
using svtest::SpawnSample;

// The parameter is the vm_game mode. The same expectations hold for all three values, so the
// module has to behave alike in each.
class SpawnModes : public ::testing::TestWithParam<int> {};

TEST_P(SpawnModes, MapStartsTheModuleLinksItsEntitiesAndRunsFrames) {
  // Starts from a stopped server, so that the clocks expected below do not depend on the test that
  // ran before.
  SV_Shutdown("test");
  const std::string out = SpawnSample(GetParam());
  const size_t banner = out.find("------ Server Initialization ------\nServer: sample\n");
  const size_t started = out.find("ybgame: started\n");
  // Although this search starts at the top, it cannot hit the banner, whose runs of dashes are
  // much shorter than this line.
  const size_t done = out.find("-----------------------------------\n");
  ASSERT_NE(banner, std::string::npos) << out;
  ASSERT_NE(started, std::string::npos) << out;
  ASSERT_NE(done, std::string::npos) << out;
  EXPECT_LT(banner, started);
  EXPECT_LT(started, done);
  EXPECT_EQ(level.state, LEVEL_RUNNING);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
  EXPECT_STREQ(Cvar_VariableString("mapname"), "sample");
  // From 8: three settling frames and one more of 100 ms each.
  EXPECT_EQ(level.time, 408);
  // The level clock took all four steps, 8 + 4 * 100 = 408, but svs.time counts only one of them.
  EXPECT_EQ(svs.time, 100);
  EXPECT_EQ(level.numEntities, YB_MAX_ENTITIES);

  gameEntity_t *mover = SV_GentityForNumber(YB_MOVER);
  EXPECT_TRUE(mover->r.linked);
  EXPECT_TRUE(level.baselineUsed[YB_MOVER]);
  EXPECT_TRUE(level.baselineUsed[YB_DOOR]);
  gameEntity_t *door = SV_GentityForNumber(YB_DOOR);
  EXPECT_TRUE(door->r.isBrushModel);
  EXPECT_EQ(door->s.modelindex, 1);
  EXPECT_EQ(door->r.contents, -1);
  EXPECT_EQ(door->s.solid, 0xffffff);
  // Every inline model the map's entities name gets an entity, in order.
  gameEntity_t *platform = SV_GentityForNumber(YB_FIRST_MODEL + 1);
  EXPECT_TRUE(platform->r.isBrushModel);
  EXPECT_EQ(platform->s.modelindex, 2);
  EXPECT_FALSE(SV_GentityForNumber(YB_FIRST_MODEL + 2)->r.linked);

  // Four frames at the default 20 per second: 200 ms, and the mover follows the clock.
  for (int i = 0; i < 4; i++) {
    SV_Frame(50);
  }
  EXPECT_EQ(level.time, 608);
  // The mover advances one unit every 8 ms and wraps after 128 units: at 608 ms, 608 >> 3 is 76,
  // and the mask leaves it at 76.
  EXPECT_EQ(mover->r.origin[0], (float)((608 >> 3) & 127));

  dvtest::PrintCapture capture;
  SV_Shutdown("Server quit");
  // the sample level has no area file, so no bot library was set up to close
  EXPECT_EQ(capture.text(), "----- Server Shutdown (Server quit) -----\n---------------------------\n");
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
  EXPECT_FALSE(SV_GameModuleRunning());
}

INSTANTIATE_TEST_SUITE_P(Server, SpawnModes, ::testing::Values(0, 1, 2));

TEST(Spawn, SectorListPrintsEverySectorWithTheUnusedOnesEmpty) {
  SpawnSample(0);
  dvtest::PrintCapture capture;
  Cmd_ExecuteString("sectorlist");
  std::istringstream lines(capture.text());
  std::string line;
  int n = 0, linked = 0;
  while (std::getline(lines, line)) {
    int sector = -1, count = -1;
    ASSERT_EQ(sscanf(line.c_str(), "sector %i: %i entities", &sector, &count), 2) << line;
    EXPECT_EQ(sector, n);
    // Sectors 31 to 63 are the unused ones; they are still printed, but nothing may be linked
    // there.
    if (n >= 31) {
      EXPECT_EQ(count, 0) << line;
    }
    linked += count;
    n++;
  }
  EXPECT_EQ(n, 64);
  EXPECT_EQ(linked, 3);  // the mover, the door and the platform
}

TEST(Spawn, EmptyServerRestartsTheMapBeforeTheLevelClockGrowsTooLarge) {
  SpawnSample(0);
  // Empties the command buffer first, so that the later Cbuf_Execute runs only what the frame
  // below queues.
  Cbuf_Execute();
  // One millisecond past twelve hours. The frame only zeroes the level clock and queues the map
  // command; the restart itself happens when the buffer is executed.
  level.time = 43200001;
  SV_Frame(50);
  EXPECT_EQ(level.time, 0);
  dvtest::PrintCapture capture;
  Cbuf_Execute();  // the queued "map sample"
  EXPECT_NE(capture.text().find("Server: sample\n"), std::string::npos);
  EXPECT_EQ(level.time, 408);
}

TEST(Spawn, MissingMapIsRefusedAndNothingStarts) {
  // With a level still running from an earlier test, sv_running would be 1 and the last check
  // would prove nothing.
  SV_Shutdown("test");
  dvtest::PrintCapture capture;
  Cmd_ExecuteString("map nosuchmap");
  EXPECT_NE(capture.text().find("Can't find map maps/nosuchmap.bsp"), std::string::npos);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
}

// ---------------------------------------------------------------- configstrings

std::vector<std::string> Commands(const serverClient_t *cl, int from) {
  std::vector<std::string> out;
  // Sequence numbers keep growing while the commands sit in a ring, so the mask picks the slot.
  // The caller must read them before MAX_RELIABLE_COMMANDS newer ones overwrite the oldest.
  for (int s = from + 1; s <= cl->reliableSequence; s++) {
    out.push_back(cl->reliableCommands[s & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  return out;
}

// The piece lengths add up to the text length. Up to 999 characters go as one "cs"; beyond that
// "bcs0" opens, "bcs1" repeats as needed and "bcs2" closes, as in 2998 = 3 * 999 + 1.
struct ChunkCase {
  int length;
  std::vector<std::pair<std::string, int>> pieces;  // command, characters
};

TEST(Configstrings, LongTextsTravelInPiecesOf999) {
  const ChunkCase cases[] = {
      {999, {{"cs", 999}}},
      {1000, {{"bcs0", 999}, {"bcs2", 1}}},
      {2000, {{"bcs0", 999}, {"bcs1", 999}, {"bcs2", 2}}},
      {2998, {{"bcs0", 999}, {"bcs1", 999}, {"bcs1", 999}, {"bcs2", 1}}},
  };
  SpawnSample(0);
  serverClient_t *cl = &svs.clients[0];
  cl->state = CS_ACTIVE;
  for (const ChunkCase &c : cases) {
    std::string text;
    // The alphabet does not divide 999 evenly, so successive pieces begin with different letters
    // ('a', 'l', 'w') and one cut at the wrong offset shows up.
    for (int i = 0; i < c.length; i++) text += (char)('a' + i % 26);
    // No real client is there to acknowledge anything, so this keeps the commands of earlier cases
    // from piling up as outstanding.
    cl->reliableAcknowledge = cl->reliableSequence;
    const int from = cl->reliableSequence;
    SV_SetConfigstring(600, text.c_str());
    const auto cmds = Commands(cl, from);
    ASSERT_EQ(cmds.size(), c.pieces.size()) << c.length;
    size_t at = 0;
    for (size_t i = 0; i < cmds.size(); i++) {
      const std::string expect = c.pieces[i].first + " 600 \"" +
                                 text.substr(at, (size_t)c.pieces[i].second) + "\"";
      EXPECT_EQ(cmds[i], expect) << c.length << " piece " << i;
      at += (size_t)c.pieces[i].second;
    }
    // The same text again sends nothing.
    SV_SetConfigstring(600, text.c_str());
    EXPECT_EQ(cl->reliableSequence, from + (int)cmds.size());
  }
  cl->state = CS_FREE;
}

TEST(Configstrings, PrimedClientsGetPendingFlagsAndSkippersMissServerInfo) {
  SpawnSample(0);
  serverClient_t *primed = &svs.clients[1];
  serverClient_t *active = &svs.clients[2];
  primed->state = CS_PRIMED;
  active->state = CS_ACTIVE;
  gameEntity_t *ent = SV_GentityForNumber(2);
  // The slot was made active by hand and never entered the game, so its entity has to be attached
  // here for the skip flag to be found.
  active->gentity = ent;
  ent->r.serverFlags |= SVF_SKIPCONFIGSTRINGS;
  const int activeFrom = active->reliableSequence;
  SV_SetConfigstring(0, "\\hostname\\changed");
  SV_SetConfigstring(700, "x");
  // A primed client is sent nothing yet; the changes are only marked, and
  // SV_SendPendingConfigstrings later sends them in index order.
  EXPECT_EQ(primed->reliableSequence, 0);
  EXPECT_TRUE(primed->csUpdated[0]);
  EXPECT_TRUE(primed->csUpdated[700]);
  EXPECT_EQ(Commands(active, activeFrom), std::vector<std::string>{"cs 700 \"x\""});

  SV_SendPendingConfigstrings(primed);
  EXPECT_EQ(Commands(primed, 0),
            (std::vector<std::string>{"cs 0 \"\\hostname\\changed\"", "cs 700 \"x\""}));
  // A skipper keeps its server-info flag for later.
  active->csUpdated[0] = 1;
  SV_SendPendingConfigstrings(active);
  EXPECT_TRUE(active->csUpdated[0]);
  ent->r.serverFlags &= ~SVF_SKIPCONFIGSTRINGS;
  // Slots and entities belong to the shared engine, so what was set by hand is undone for the
  // tests that follow.
  primed->state = active->state = CS_FREE;
  active->gentity = nullptr;
}

struct DropCase {
  void (*fn)(void *);
  const char *error;
};

TEST(Configstrings, BadIndexesAndSizesAreDropErrorsNamingTheRoutine) {
  // Static, because a lambda that converts to a plain function pointer cannot capture a local
  // buffer.
  static char buf[16];
  const DropCase cases[] = {
      {[](void *) { SV_SetConfigstring(1024, "x"); }, "SV_SetConfigstring: bad index 1024"},
      {[](void *) { SV_SetConfigstring(-1, "x"); }, "SV_SetConfigstring: bad index -1"},
      {[](void *) { SV_GetConfigstring(-1, buf, 16); }, "SV_GetConfigstring: bad index -1"},
      {[](void *) { SV_GetConfigstring(3, buf, 0); }, "SV_GetConfigstring: bufferSize == 0"},
      {[](void *) { SV_SetUserinfo(8, "x"); }, "SV_SetUserinfo: bad index 8"},
      {[](void *) { SV_GetUserinfo(-1, buf, 16); }, "SV_GetUserinfo: bad index -1"},
      {[](void *) { SV_GetUserinfo(0, buf, 0); }, "SV_GetUserinfo: bufferSize == 0"},
  };
  for (const DropCase &c : cases) {
    // A fresh level for each case, so none depends on what the previous drop error left behind.
    SpawnSample(0);
    EXPECT_EQ(CatchDrop(c.fn, nullptr), c.error);
  }
}

TEST(Userinfo, SetKeepsTheTextAndTakesTheName) {
  SpawnSample(0);
  const std::string longName(40, 'n');
  SV_SetUserinfo(3, ("\\name\\" + longName + "\\rate\\25000").c_str());
  // Room for 11 characters and the terminator: "\name\" takes 6, which leaves 5 of the 40 letters.
  // The slot's own name is cut separately, at 31.
  char buf[12];
  SV_GetUserinfo(3, buf, sizeof(buf));
  EXPECT_STREQ(buf, "\\name\\nnnnn");
  EXPECT_EQ(std::string(svs.clients[3].name), longName.substr(0, 31));
  SV_SetUserinfo(3, nullptr);
  SV_GetUserinfo(3, buf, sizeof(buf));
  EXPECT_STREQ(buf, "");
}

TEST(Spawn, LevelTimeCarriesOverWhileClientsStayConnected) {
  struct Case {
    int reset;
    bool connected;
    int levelTime;   // after the spawn
    int timeOffset;  // the connected client's
  };
  // With nobody connected the second spawn starts its clock afresh and ends at 408. With a client
  // it goes on from 408 and adds the four 100 ms steps, giving 808. With the reset on, the clock
  // starts afresh and the old 408 goes into the client's timeOffset.
  const Case cases[] = {{0, false, 408, 0}, {0, true, 408 + 400, 0}, {1, true, 408, 408}};
  for (const Case &c : cases) {
    SV_Shutdown("test");
    SpawnSample(0);
    Cvar_Set("sv_levelTimeReset", std::to_string(c.reset).c_str());
    // Set between the two spawns, since it is the second one that decides whether to carry the
    // clock over.
    svs.clients[0].state = c.connected ? CS_CONNECTED : CS_FREE;
    SpawnSample(0);
    EXPECT_EQ(level.time, c.levelTime) << c.reset << c.connected;
    EXPECT_EQ(svs.clients[0].timeOffset, c.timeOffset);
    svs.clients[0].state = CS_FREE;
  }
  Cvar_Set("sv_levelTimeReset", "0");
}

TEST(Spawn, LoweredMaxClientsKeepsTheHighestOccupiedSlot) {
  SV_Shutdown("test");
  SpawnSample(0);
  svs.clients[5].state = CS_CONNECTED;
  Cvar_Set("sv_maxclients", "2");
  SpawnSample(0);
  // Two slots were asked for, but slot 5 is occupied, so slots 0 to 5 must remain, which makes 6.
  EXPECT_EQ(sv_maxclients->integer, 6);
  EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
  // The slot is freed before the shutdown, and the limit goes back to 8 because later tests use
  // the same engine.
  svs.clients[5].state = CS_FREE;
  SV_Shutdown("test");
  Cvar_Set("sv_maxclients", "8");
}

}  // namespace
