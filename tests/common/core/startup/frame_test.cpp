// The main frame with the test clock: the client's frame-rate limit and its bias,
// the dedicated program's sleep, the frame length rules and the hitch warning.
#include "common/collision/cm.h"
#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "tests/common/core/startup/startup_env.h"

namespace {

void Force(const char *name, const char *value) { Cvar_SetEx(name, value, true); }

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    Force("com_maxfps", "125");
    Force("com_maxfpsUnfocused", "60");
    Force("timescale", "1");
    Force("fixedtime", "0");
    Force("com_cameraMode", "0");
    Force("sv_running", "0");
    windowFocused = 1;
    windowMinimized = 0;
    com_frameBias = 0;
  }
  // The minimum frame length after a frame that lasted last ms.
  int MinMsecAfter(int last) {
    com_previousFrameStartTime = 5000;
    com_frameStartTime = 5000 + last;
    bool wait;
    return Com_FrameMinMsec(false, &wait);
  }
};

TEST_F(Frame, FrameRateLimitGivesMinimumLength) {
  struct {
    const char *maxfps, *unfocusedFps;
    int focused;
    int want;
  } cases[] = {{"125", "60", 1, 8}, {"0", "60", 1, 1}, {"125", "60", 0, 16},
               {"125", "0", 0, 8},  {"1000", "60", 1, 1}};
  for (const auto &c : cases) {
    Force("com_maxfps", c.maxfps);
    Force("com_maxfpsUnfocused", c.unfocusedFps);
    windowFocused = c.focused;
    com_frameBias = 0;
    // a frame of exactly the limit leaves the bias at 0
    int first = MinMsecAfter(c.want);
    EXPECT_EQ(first, c.want) << c.maxfps << " " << c.unfocusedFps << " " << c.focused;
  }
}

TEST_F(Frame, BiasShortensTheWaitAfterALateFrame) {
  EXPECT_EQ(MinMsecAfter(30), 0);  // late by 22: the bias is capped at the whole wait
  EXPECT_EQ(com_frameBias, 8);
  EXPECT_EQ(MinMsecAfter(2), 6);  // 8 + (2 - 8) = 2
  EXPECT_EQ(com_frameBias, 2);
  EXPECT_EQ(MinMsecAfter(4), 8 - (2 + 4 - 8));  // an early frame lengthens the wait
}

TEST_F(Frame, NoDelayMeansNoWait) {
  com_frameBias = 5;
  bool wait = true;
  EXPECT_EQ(Com_FrameMinMsec(true, &wait), 0);
  EXPECT_FALSE(wait);
  EXPECT_EQ(com_frameBias, 0);
}

TEST_F(Frame, LengthFromTimescaleFixedtimeAndCameraMode) {
  struct {
    const char *timescale, *fixedtime, *camera;
    int real, want;
  } cases[] = {{"1", "0", "0", 17, 17},  {"0.5", "0", "0", 3, 1}, {"0.5", "0", "0", 1, 1},
               {"2", "0", "0", 7, 14},   {"1", "16", "0", 3, 16}, {"0", "0", "1", 9, 0},
               {"0", "0", "0", 9, 9},    {"1", "0", "0", 0, 1}};
  for (const auto &c : cases) {
    Force("timescale", c.timescale);
    Force("fixedtime", c.fixedtime);
    Force("com_cameraMode", c.camera);
    EXPECT_EQ(Com_ModifyMsec(c.real), c.want)
        << c.timescale << " " << c.fixedtime << " " << c.camera << " " << c.real;
  }
}

TEST_F(Frame, ClampsByModeAndWarnsOfHitchesOnADedicatedServer) {
  dvtest::PrintCapture cap;
  Force("sv_running", "1");
  EXPECT_EQ(Com_ModifyMsec(300), 200);  // a client with a listen server
  Force("sv_running", "0");
  EXPECT_EQ(Com_ModifyMsec(300), 300);
  EXPECT_EQ(Com_ModifyMsec(7000), 5000);
  EXPECT_EQ(cap.text().find("Hitch"), std::string::npos);

  Force("dedicated", "1");
  com_dedicated->integer = 1;  // as the latched value would be once applied
  Force("sv_running", "1");
  EXPECT_EQ(Com_ModifyMsec(600), 600);
  EXPECT_NE(cap.text().find("Hitch warning: 600 msec frame time\n"), std::string::npos);
  cap.clear();
  EXPECT_EQ(Com_ModifyMsec(500), 500);
  EXPECT_EQ(cap.text().find("Hitch"), std::string::npos);
  Force("sv_running", "0");
  Force("dedicated", "0");
}

// Whole frames on the test clock: the client paces itself to com_maxfps, and after
// "dedicated 1" the frame switches mode and sleeps until the server frame is due.
TEST_F(Frame, RunsPacedFramesAndSwitchesToDedicatedSleep) {
  dvtest::PrintCapture cap;
  startup::SetClock(20000);
  // the jump to the new clock is a late frame: the next one does not wait, and the
  // bias it leaves evens out again in the frame after
  for (int i = 0; i < 4 && (i < 2 || com_frameBias != 0); i++) {
    Com_Frame(false);
  }
  EXPECT_EQ(com_frameBias, 0);
  const int start = com_frameStartTime;
  for (int i = 0; i < 5; i++) {
    Com_Frame(false);
  }
  EXPECT_EQ(com_frameStartTime - start, 5 * 8);
  EXPECT_EQ(Com_LastFrameMsec(), 8);

  auto &calls = startup::ClientCalls();
  calls.clear();
  Cbuf_AddText("set dedicated 1\n");
  Com_Frame(false);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "Shutdown");
  EXPECT_EQ(calls[1], "ClearHunk");
  EXPECT_EQ(com_dedicated->integer, 1);
  EXPECT_EQ(windowMinimized, 1);

  // a dedicated frame sleeps in one piece until the server says its frame is due
  Com_Frame(false);
  const int due = SV_MsecUntilNextFrame();
  ASSERT_GT(due, 0);
  startup::Sleeps().clear();
  const int before = com_frameStartTime;
  Com_Frame(false);
  EXPECT_EQ(com_frameStartTime - before, due);
  EXPECT_EQ(startup::Sleeps(), std::vector<int>{due * 1000 - 500});

  calls.clear();
  Cbuf_AddText("set dedicated 0\n");
  Com_Frame(false);
  EXPECT_EQ(com_dedicated->integer, 0);
  EXPECT_EQ(windowMinimized, 0);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "Init");
  EXPECT_EQ(calls[1], "StartSubsystems");
}

TEST_F(Frame, SpeedsLineReportsTheFrame) {
  dvtest::PrintCapture cap;
  Force("com_speeds", "1");
  const int count = com_frameCount;
  Com_Frame(false);
  Force("com_speeds", "0");
  char want[64];
  snprintf(want, sizeof(want), "frame:%i all:", count);
  EXPECT_NE(cap.text().find(want), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find(" gm:  0 rf:  0 bk:  0\n"), std::string::npos) << cap.text();
}

// The collision model's counters of the frame are printed and start again from zero.
TEST_F(Frame, ShowtracePrintsAndResetsTheCollisionCounters) {
  dvtest::PrintCapture cap;
  Force("com_showtrace", "1");
  cm_stats = {12, 3, 2, 45};
  Com_Frame(false);
  EXPECT_NE(cap.text().find("  12 traces  (3b 2p)   45 points\n"), std::string::npos) << cap.text();
  EXPECT_EQ(cm_stats.traceCount + cm_stats.brushTraceCount + cm_stats.patchTraceCount +
                cm_stats.pointLeafLookups,
            0);
  cap.clear();
  Com_Frame(false);
  Force("com_showtrace", "0");
  EXPECT_NE(cap.text().find("   0 traces  (0b 0p)    0 points\n"), std::string::npos) << cap.text();
}

void RaiseDrop() { Com_Error(ERR_DROP, "startup test drop"); }

TEST_F(Frame, ADropErrorAbandonsTheRestOfTheFrameOnly) {
  dvtest::PrintCapture cap;
  Cmd_AddCommand("startup_drop", RaiseDrop);
  const int count = com_frameCount;
  Cbuf_AddText("startup_drop\necho not reached\n");
  Com_Frame(false);  // returns through the frame's recovery point
  EXPECT_EQ(com_frameCount, count);
  EXPECT_NE(cap.text().find("ERROR: startup test drop"), std::string::npos);
  EXPECT_EQ(cap.text().find("not reached"), std::string::npos);
  Cbuf_AddText("echo next frame runs\n");
  Com_Frame(false);
  EXPECT_EQ(com_frameCount, count + 1);
  EXPECT_NE(cap.text().find("next frame runs"), std::string::npos);
  Cmd_RemoveCommand("startup_drop");
}

}  // namespace
