// The screen as the null renderer's call log shows it: the UI entries by state, the
// side fill, the refresh limiter, strings with colour codes and the debug graph.
#include <cstdio>

#include "renderer/renderer_standin.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Count;
using cltest::LinesStartingWith;

// One refresh as a new client frame; what the UI module printed.
std::string Refresh() {
  dvtest::PrintCapture cap;
  cls.framecount++;
  SCR_UpdateScreen();
  return cap.text();
}

std::string Pic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                int shader) {
  char line[256];
  std::snprintf(line, sizeof(line), "DrawStretchPic %g %g %g %g %g %g %g %g %d\n", x, y, w, h, s1,
                t1, s2, t2, shader);
  return line;
}

// The character set cell of c, drawn at (x, y) with size 8 on the 640x480 screen.
std::string CharPic(int x, int y, int c) {
  const float row = (float)(c >> 4) * 0.0625f, col = (float)(c & 15) * 0.0625f;
  return Pic((float)x, (float)y, 8, 8, col, row, col + 0.0625f, row + 0.0625f,
             cls.charSetShader);
}

TEST(Screen, CallsTheUIEntriesOfEachState) {
  cls.realtime = 5000;
  struct {
    connectionState_t state;
    const char *ui;
  } cases[] = {
      {CONN_DISCONNECTED, "ui: fullscreen\nui: menu 1\n"},
      {CONN_CONNECTING, "ui: fullscreen\nui: refresh 5000\nui: connect screen 0 state 3\n"},
      {CONN_CHALLENGING, "ui: fullscreen\nui: refresh 5000\nui: connect screen 0 state 4\n"},
      {CONN_CONNECTED, "ui: fullscreen\nui: refresh 5000\nui: connect screen 0 state 5\n"},
      {CONN_LOADING, "ui: fullscreen\nui: refresh 5000\nui: connect screen 1 state 6\n"},
      {CONN_ACTIVE, "ui: fullscreen\n"},
      {CONN_CINEMATIC, "ui: fullscreen\n"},
  };
  for (const auto &c : cases) {
    cls.state = c.state;
    dvtest::ClearCallLog();
    EXPECT_EQ(LinesStartingWith(Refresh(), "ui: "), c.ui) << c.state;
    const std::string log = dvtest::CallLog();
    EXPECT_EQ(log.rfind("BeginFrame 0\n", 0), 0u) << log;
    EXPECT_EQ(Count(log, "EndFrame"), 1);
  }
  cls.state = CONN_DISCONNECTED;
}

TEST(Screen, StatesZeroAndTwoAreFatal) {
  for (int state : {0, 2}) {
    cls.state = (connectionState_t)state;
    dvtest::PrintCapture quiet;
    const dvtest::SysExit e = dvtest::ExpectExit([] { Refresh(); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "SCR_DrawScreenField: bad cls.state");
    cltest::RestartClientAfterFatal();
  }
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

TEST(Screen, ARefreshForcedAgainWithin16MsIsDiscarded) {
  cls.framecount += 100;  // surely a frame the limiter has not seen
  dvtest::ClearCallLog();
  SCR_UpdateScreen();  // a new client frame: shown
  SCR_UpdateScreen();  // forced within the frame: shown, the next one due in 16 ms
  EXPECT_EQ(Count(dvtest::CallLog(), "DiscardFrame"), 0);
  dvtest::clockNow += 15;
  SCR_UpdateScreen();  // too soon: built, then dropped
  const std::string log = dvtest::CallLog();
  EXPECT_EQ(Count(log, "DiscardFrame\n"), 1);
  EXPECT_GT(log.find("DiscardFrame\n"), log.find("EndFrame", log.find("EndFrame") + 1));
  EXPECT_EQ(Count(log, "BeginFrame"), 3);
  dvtest::clockNow += 1;
  dvtest::ClearCallLog();
  SCR_UpdateScreen();  // 16 ms on: shown again
  EXPECT_EQ(Count(dvtest::CallLog(), "DiscardFrame"), 0);
}

TEST(Screen, ColourCodesAtTheEndAndDoubledCaretsDrawAsCarets) {
  const vec4_t white = {1, 1, 1, 1};
  struct {
    const char *text;
    std::string expected;
  } cases[] = {
      {"^1a^^",
       "SetDrawColor 0 0 0 1\n" + CharPic(2, 2, 'a') + CharPic(10, 2, '^') + CharPic(18, 2, '^') +
           "SetDrawColor 1 1 1 1\nSetDrawColor 1 0 0 1\n" + CharPic(0, 0, 'a') +
           CharPic(8, 0, '^') + CharPic(16, 0, '^') + "SetDrawColor none\n"},
      {"b^", "SetDrawColor 0 0 0 1\n" + CharPic(2, 2, 'b') + CharPic(10, 2, '^') +
                 "SetDrawColor 1 1 1 1\n" + CharPic(0, 0, 'b') + CharPic(8, 0, '^') +
                 "SetDrawColor none\n"},
  };
  for (const auto &c : cases) {
    dvtest::ClearCallLog();
    SCR_DrawStringExt(0, 0, 8, c.text, white, false, false);
    EXPECT_EQ(dvtest::CallLog(), c.expected) << c.text;
  }
  // a blank advances but draws nothing; forced colour ignores the codes
  dvtest::ClearCallLog();
  SCR_DrawStringExt(0, 0, 8, " ^2x", white, true, false);
  EXPECT_EQ(dvtest::CallLog(), "SetDrawColor 0 0 0 1\n" + CharPic(10, 2, 'x') +
                                   "SetDrawColor 1 1 1 1\n" + CharPic(8, 0, 'x') +
                                   "SetDrawColor none\n");
}

TEST(Screen, DebugGraphDrawsAValueModuloItsHeight) {
  Cvar_Set("graphheight", "32");
  Cvar_Set("graphscale", "1");
  Cvar_Set("graphshift", "0");
  Cvar_Set("debuggraph", "1");
  SCR_DebugGraph(40);
  dvtest::ClearCallLog();
  Refresh();
  const std::string log = dvtest::CallLog();
  const int white = cls.whiteShader;
  EXPECT_NE(log.find("SetDrawColor 0 0 0 1\n" + Pic(0, 448, 640, 32, 0, 0, 0, 0, white) +
                     "SetDrawColor none\n" + Pic(639, 472, 1, 8, 0, 0, 0, 0, white)),
            std::string::npos)
      << log;
  // a height of 0 would divide by zero: it is held at 1
  Cvar_Set("graphheight", "0");
  EXPECT_GE(Cvar_VariableIntegerValue("graphheight"), 1);
  dvtest::ClearCallLog();
  Refresh();
  EXPECT_EQ(Count(dvtest::CallLog(), "EndFrame"), 1);
  Cvar_Set("debuggraph", "0");
  Cvar_Set("graphheight", "32");
}

// The calls of every frame print only in developer mode: a player reads no stream of
// them; the menu a state change asks for prints either way.
TEST(Screen, TheUIPrintsItsFrameCallsOnlyInDeveloperMode) {
  cls.realtime = 5000;
  Cvar_Set("ui_printFrames", "0");
  cls.state = CONN_CONNECTING;
  EXPECT_EQ(LinesStartingWith(Refresh(), "ui: "), "");
  cls.state = CONN_DISCONNECTED;
  EXPECT_EQ(LinesStartingWith(Refresh(), "ui: "), "ui: menu 1\n");
  Cvar_Set("developer", "1");
  cls.state = CONN_CONNECTING;
  EXPECT_EQ(LinesStartingWith(Refresh(), "ui: "),
            "ui: fullscreen\nui: refresh 5000\nui: connect screen 0 state 3\n");
  Cvar_Set("developer", "0");
  Cvar_Set("ui_printFrames", "1");
  cls.state = CONN_DISCONNECTED;
}

TEST(Screen, AFullscreenMenuOnAWideWindowClearsItBlack) {
  cltest::RestartRenderer(1280, 720);
  Cvar_Set("ui_testFullscreen", "1");
  const std::string fill = "SetDrawColor 0 0 0 1\n" +
                           Pic(0, 0, 1280, 720, 0, 0, 0, 0, cls.whiteShader) +
                           "SetDrawColor none\n";
  for (connectionState_t state : {CONN_ACTIVE, CONN_DISCONNECTED}) {
    cls.state = state;
    dvtest::ClearCallLog();
    // a fullscreen menu is asked nothing else
    EXPECT_EQ(LinesStartingWith(Refresh(), "ui: "), "ui: fullscreen\n");
    // the fill comes first; only the console draws after it
    const std::string log = dvtest::CallLog();
    EXPECT_EQ(log.rfind("BeginFrame 0\n" + fill, 0), 0u) << state;
    EXPECT_EQ(Count(log, Pic(0, 0, 1280, 720, 0, 0, 0, 0, cls.whiteShader)), 1) << state;
  }
  // not fullscreen: only the states below loading clear the sides
  Cvar_Set("ui_testFullscreen", "0");
  cls.state = CONN_ACTIVE;
  dvtest::ClearCallLog();
  Refresh();
  EXPECT_EQ(Count(dvtest::CallLog(), Pic(0, 0, 1280, 720, 0, 0, 0, 0, cls.whiteShader)), 0);
  cls.state = CONN_DISCONNECTED;
  cltest::RestartRenderer(640, 480);
}

}  // namespace
