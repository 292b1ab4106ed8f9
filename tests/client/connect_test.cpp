// Joining a game: the local level through the loopback, the handshake states, the
// snapshots the client game module receives and the render entities it submits.
#include <cstdio>
#include <cstring>

#include "server/sv_local.h"
#include "tests/client/client_env.h"

using cltest::Console;

namespace {

struct FrameArgs {
  bool noDelay;
};

void RunGameFrame(void *arg) { Com_Frame(static_cast<FrameArgs *>(arg)->noDelay); }

}  // namespace

namespace cltest {

std::string GameFrame(int msec) {
  dvtest::PrintCapture capture;
  dvtest::clockNow += msec;
  FrameArgs args{true};
  // the frame arms its own recovery point; the outer one comes back afterwards
  if (!dvtest::RunUnderRecoveryPoint(RunGameFrame, &args)) {
    return capture.text() + "ERROR: " + dvtest::LastDropMessage();
  }
  return capture.text();
}

std::string FramesUntilActive(int limit) {
  std::string out;
  for (int i = 0; i < limit && cls.state != CONN_ACTIVE; i++) {
    out += GameFrame(16);
  }
  return out;
}

}  // namespace cltest

namespace {

using cltest::FramesUntilActive;
using cltest::GameFrame;

TEST(ListenServer, TheLocalLevelIsJoinedWithoutAChallengeAndReachesActive) {
  Console("map sample");
  ASSERT_EQ(cls.state, CONN_CHALLENGING);
  std::string states;
  std::string out;
  for (int i = 0; i < 200 && cls.state != CONN_ACTIVE; i++) {
    out += GameFrame(16);
    const char s = (char)('0' + cls.state);
    if (states.empty() || states.back() != s) states += s;
  }
  ASSERT_EQ(cls.state, CONN_ACTIVE) << out;
  EXPECT_EQ(out.find("getchallenge"), std::string::npos);
  EXPECT_EQ(states.find('3'), std::string::npos) << states;
  EXPECT_EQ(states.back(), '8') << states;
  EXPECT_NE(out.find("cgame: init"), std::string::npos) << out;
  EXPECT_NE(out.find("CL_InitCGame: "), std::string::npos) << out;

  // from now on every snapshot the module prints carries the server game's entities
  int snapshots = 0;
  int compared = 0;
  for (int frame = 0; frame < 400 && snapshots < 100; frame++) {
    dvtest::ClearCallLog();
    const std::string text = GameFrame(16);
    ASSERT_EQ(text.find("ERROR"), std::string::npos) << text;
    ASSERT_TRUE(cl.snap.valid);
    const int printed = cltest::Count(text, "cgame: snapshot ");
    snapshots += printed;
    if (!printed || cl.snap.serverTime != level.time) continue;
    // the newest snapshot is the server game's entities of this very frame
    char line[128];
    std::snprintf(line, sizeof(line), "cgame: snapshot %d %d %d\n", cl.snap.serverTime,
                  cl.snap.numEntities, cl.snap.ps.commandTime);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    ASSERT_GT(cl.snap.numEntities, 0);
    const std::string log = dvtest::CallLog();
    for (int i = 0; i < cl.snap.numEntities; i++) {
      const entityState_t &e =
          cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
      ASSERT_EQ(memcmp(&e, &SV_GentityForNumber(e.number)->s, sizeof(e)), 0) << e.number;
      std::snprintf(line, sizeof(line), "AddRefEntityToScene 0 0 %g %g %g\n",
                    (double)e.pos.trBase[0], (double)e.pos.trBase[1], (double)e.pos.trBase[2]);
      EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    EXPECT_NE(log.find("RenderScene"), std::string::npos);
    compared++;
  }
  EXPECT_GE(snapshots, 100);
  EXPECT_GE(compared, 90);

  // the server reads the very commands the client made
  Console("+forward");
  Console("+attack");
  cl.viewangles[YAW] = 90.0f;
  GameFrame(16);
  GameFrame(16);
  const serverClient_t &slot = svs.clients[clc.clientNum];
  const usercmd_t &sent = cl.cmds[(cl.cmdNumber - 1) & (CMD_BACKUP - 1)];
  EXPECT_EQ(sent.forwardmove, 127);
  EXPECT_EQ(sent.buttons & 1, 1);
  EXPECT_EQ(sent.angles[YAW], 16384);
  EXPECT_EQ(memcmp(&slot.lastUsercmd, &sent, sizeof(sent)), 0)
      << slot.lastUsercmd.serverTime << " " << sent.serverTime;
  Console("-forward");
  Console("-attack");

  // a player reads the lines of every frame only in developer mode
  Console("set cg_printFrames 0");
  std::string quiet;
  for (int i = 0; i < 10; i++) quiet += GameFrame(16);
  EXPECT_EQ(quiet.find("cgame: snapshot "), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("cgame: usercmd "), std::string::npos) << quiet;
  Console("set developer 1");
  std::string loud;
  for (int i = 0; i < 10; i++) loud += GameFrame(16);
  EXPECT_NE(loud.find("cgame: snapshot "), std::string::npos);
  EXPECT_NE(loud.find("cgame: usercmd "), std::string::npos);
  Console("set developer 0");
  Console("set cg_printFrames 1");
  Console("disconnect");
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

}  // namespace
