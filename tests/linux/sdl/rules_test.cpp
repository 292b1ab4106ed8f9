// The window layer's rules, without a display: gamma ramps, depth and stencil, the
// display-change texts, desktop scaling, window placement and mode choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"
#include "tests/support/dvtest.h"

namespace {

// Calls the window layer's calculations with made-up ramps, rectangles and mode lists, and
// compares the results with values worked out in the tests. Ramp carries a full set of three
// channels, so that Build can return what GLW_BuildGammaRamp writes. Where a function reports
// through the console, a PrintCapture is opened just before the call and its text compared whole.
// No state passes from one test to the next.
struct Ramp {
  uint16_t v[3][256];
};

// The ramp is not initialised here, so the builder has to write all 768 entries.
Ramp Build(const byte *r, const byte *g, const byte *b) {
  Ramp out;
  GLW_BuildGammaRamp(r, g, b, out.v);
  return out;
}

// Entry i below 127 is capped at 32768 + 256 * i. Entry 127 has its own cap of 65024, the same as
// entry 126, where the formula would give 65280. From 128 on there is no cap, and 255 * 257 =
// 65535 comes through.
TEST(GammaRamp, FullRequestIsClampedInTheLowerHalfOnly) {
  byte full[256];
  std::fill(full, full + 256, byte(255));
  Ramp r = Build(full, full, full);
  for (int c = 0; c < 3; c++) {
    for (int i = 0; i < 127; i++) {
      ASSERT_EQ(r.v[c][i], 32768 + 256 * i) << c << " " << i;
    }
    EXPECT_EQ(r.v[c][127], 65024);
    for (int i = 128; i < 256; i++) {
      ASSERT_EQ(r.v[c][i], 65535) << c << " " << i;
    }
  }
}

// Red meets the cap up to entry 63 and is below it from entry 64, where 191 * 257 = 49087 becomes
// the peak held to the end. Blue peaks at entry 199 with 51143 and holds that. Green stays under
// the cap throughout.
TEST(GammaRamp, FallingRequestRisesToItsRunningMaximum) {
  byte red[256], green[256], blue[256];
  for (int i = 0; i < 256; i++) {
    red[i] = byte(255 - i);                     // falls everywhere
    green[i] = byte(i);                         // the identity
    blue[i] = byte(i < 200 ? i : 200 - i / 2);  // rises, then falls
  }
  Ramp r = Build(red, green, blue);
  const byte *in[3] = {red, green, blue};
  for (int c = 0; c < 3; c++) {
    unsigned running = 0;
    for (int i = 0; i < 256; i++) {
      unsigned v = in[c][i] * 257u;
      if (i < 128) {
        v = std::min(v, i == 127 ? 0xFE00u : 32768u + 256u * unsigned(i));
      }
      // The cap applies before the maximum is taken. The other way round, red's first request of
      // 65535 would be remembered and come back in full at entry 128.
      running = std::max(running, v);
      ASSERT_EQ(r.v[c][i], running) << c << " " << i;
    }
  }
  EXPECT_EQ(r.v[1][200], 200 * 257);
}

// One entry of a linear ramp is overwritten per case. A channel whose first and last entries share
// a high byte is refused: green then starts and ends with 0xFF, blue with 0x00. Red 181 at 0xFF00
// is accepted, but the saved ramp is replaced.
TEST(GammaRamp, SavedRampChecks) {
  struct Case {
    const char *what;
    int channel, entry;
    uint16_t value;
    bool usable;
    const char *printed;
    bool linearAfter;
  } const cases[] = {
      {"linear", 0, 0, 0, true, "", false},
      {"green starts at its end's high byte", 1, 0, 0xFF00, false,
       "^3WARNING: device has broken gamma support\n", false},
      {"blue ends at its start's high byte", 2, 255, 0x0080, false,
       "^3WARNING: device has broken gamma support\n", false},
      {"red 181 at full", 0, 181, 0xFF00, true,
       "^3WARNING: suspicious gamma tables, using linear ramp for restoration\n", true},
  };
  for (const Case &c : cases) {
    Ramp r;
    for (int ch = 0; ch < 3; ch++) {
      for (int i = 0; i < 256; i++) {
        r.v[ch][i] = uint16_t(i * 257);
      }
    }
    r.v[c.channel][c.entry] = c.value;
    dvtest::PrintCapture cap;
    EXPECT_EQ(GLW_CheckSavedRamp(r.v), c.usable) << c.what;
    EXPECT_EQ(cap.text(), c.printed) << c.what;
    if (c.linearAfter) {
      for (int ch = 0; ch < 3; ch++) {
        for (int i = 0; i < 256; i++) {
          // The replacement steps by 256 while the ramp filled in above steps by 257, so an
          // untouched ramp fails from entry 1.
          ASSERT_EQ(r.v[ch][i], 256 * i) << c.what;
        }
      }
    }
  }
}

// A depth cvar of 0 takes the depth from the colour bits: 16 for 16, 24 for 32. Stencil is granted
// only when the resulting depth is above 16.
TEST(VisualRequest, DepthAndStencilFollowTheCvarsAndColourBits) {
  struct Case {
    int color, depthCvar, stencilCvar, depth, stencil;
  } const cases[] = {
      {32, 16, 8, 16, 0},  // a shallow depth buffer gets no stencil
      {16, 0, 8, 16, 0},
      {32, 0, 8, 24, 8},
      {32, 0, 4, 24, 4},
      {32, 24, 8, 24, 8},
      {16, 32, 8, 32, 8},
  };
  for (const Case &c : cases) {
    // No case expects -1, so an output left unwritten shows up.
    int depth = -1, stencil = -1;
    GLW_DepthStencilBits(c.color, c.depthCvar, c.stencilCvar, &depth, &stencil);
    EXPECT_EQ(depth, c.depth) << c.color << " " << c.depthCvar;
    EXPECT_EQ(stencil, c.stencil) << c.color << " " << c.depthCvar;
  }
}

TEST(DisplayChange, ResultTexts) {
  struct Case {
    int code;
    const char *text;
  } const cases[] = {
      {1, "restart required\n"}, {-1, "DISP_CHANGE_FAILED\n"}, {-2, "bad mode\n"},
      {-3, "not updated\n"},     {-4, "bad flags\n"},          {-5, "bad param\n"},
      {0, "unknown error 0\n"},  {-6, "unknown error -6\n"},
  };
  for (const Case &c : cases) {
    dvtest::PrintCapture cap;
    GLW_PrintCDSError(c.code);
    EXPECT_EQ(cap.text(), c.text) << c.code;
  }
}

TEST(Monitor, DesktopScaleNeedsBothDirectionsToAgree) {
  EXPECT_EQ(GLW_DesktopScale(3840, 2160, 2560, 1440), 150);
  EXPECT_EQ(GLW_DesktopScale(1920, 1080, 1920, 1080), 0);
  EXPECT_EQ(GLW_DesktopScale(3840, 2160, 2560, 1080), 0);
  EXPECT_EQ(GLW_DesktopScale(1920, 1080, 0, 0), 0);
}

// The first rectangle spans x 1800 to 2440: 120 columns on display 0 and 520 on display 1. The
// next two touch no display and go to the closest; an empty list gives -1.
TEST(Monitor, NearestDisplayHoldsMostOfTheRectangle) {
  const SDL_Rect displays[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  SDL_Rect mostlyRight = {1800, 100, 640, 480};
  SDL_Rect offLeft = {-5000, 10, 100, 100};
  SDL_Rect offRight = {9000, 10, 100, 100};
  EXPECT_EQ(GLW_NearestDisplay(displays, 2, &mostlyRight), 1);
  EXPECT_EQ(GLW_NearestDisplay(displays, 2, &offLeft), 0);
  EXPECT_EQ(GLW_NearestDisplay(displays, 2, &offRight), 1);
  EXPECT_EQ(GLW_NearestDisplay(displays, 0, &offRight), -1);
}

TEST(WindowPlacement, KeepsTheWindowOnItsMonitor) {
  struct Case {
    int x, y, w, h, wantX, wantY;
  } const cases[] = {
      {1923, 22, 640, 480, 1923, 22},      // fits where asked
      {3000, 900, 640, 480, 2560, 544},    // crosses the right and bottom edges
      {2000, 22, 2560, 480, 2000, 22},     // wider than the monitor: not moved left...
      {100, 22, 2560, 480, 1920, 22},      // ... but never left of its left edge
      {1500, -50, 640, 480, 1920, 0},      // left of and above the monitor
  };
  // The monitor spans x 1920 to 3200 and y 0 to 1024, so a 640 x 480 window can start no further
  // than 2560, 544.
  const SDL_Rect monitor = {1920, 0, 1280, 1024};
  for (const Case &c : cases) {
    int x = c.x, y = c.y;
    GLW_PlaceWindow(&x, &y, c.w, c.h, &monitor);
    EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
  }
}

// The result is an index into the list, or -1 when nothing is large enough. The list runs from
// large to small, so taking the first mode that fits would give 1920 x 1200 for 640 x 480.
TEST(DisplayChange, LargerModeIsTheSmallestThatHoldsTheRequest) {
  const glwModeInfo_t modes[] = {
      {1920, 1200, 32, 60}, {1280, 1024, 32, 60}, {1024, 768, 8, 60},
      {1024, 768, 32, 75},  {800, 600, 32, 60},
  };
  EXPECT_EQ(GLW_LargerMode(modes, 5, 640, 480), 4);
  EXPECT_EQ(GLW_LargerMode(modes, 5, 900, 700), 3);  // not the 8-bit one
  EXPECT_EQ(GLW_LargerMode(modes, 5, 1280, 1000), 1);
  EXPECT_EQ(GLW_LargerMode(modes, 5, 2048, 1536), -1);
}

}  // namespace
