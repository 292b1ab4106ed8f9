// The video-mode table: "modelist" and the window layer's CL_GetModeInfo.
#include "tests/client/client_env.h"

namespace {

// The whole console text is compared, so a changed row, a missing aspect note or a lost blank line
// at either end fails the test.
TEST(VideoModes, ModelistPrintsTheTwentyFiveModes) {
  const std::string expected =
      "\n"
      "Mode  0: 320x240\nMode  1: 400x300\nMode  2: 512x384\nMode  3: 640x480\n"
      "Mode  4: 800x600\nMode  5: 960x720\nMode  6: 1024x768\nMode  7: 1152x864\n"
      "Mode  8: 1280x1024 (5:4)\nMode  9: 1600x1200\nMode 10: 2048x1536\n"
      "Mode 11: 856x480 (wide)\nMode 12: 1280x960\nMode 13: 1280x720\n"
      "Mode 14: 1280x800 (16:10)\nMode 15: 1366x768\nMode 16: 1440x900 (16:10)\n"
      "Mode 17: 1600x900\nMode 18: 1680x1050 (16:10)\nMode 19: 1920x1080\n"
      "Mode 20: 1920x1200 (16:10)\nMode 21: 2560x1080 (21:9)\nMode 22: 3440x1440 (21:9)\n"
      "Mode 23: 3840x2160\nMode 24: 4096x2160 (4K)\n"
      "\n";
  EXPECT_EQ(cltest::Console("modelist"), expected);
}

// A row with valid false expects -7 in all three outputs, the value they start with: a refused
// mode must leave them untouched.
TEST(VideoModes, ModeInfoAnswersEachKindOfMode) {
  // Mode -1 reads these three: 1000 / (500 * 2) gives the aspect 1.0 its row expects. The pixel
  // aspect also divides the 2560x1080 row of mode -2.
  Cvar_Set("r_customWidth", "1000");
  Cvar_Set("r_customHeight", "500");
  Cvar_Set("r_customPixelAspect", "2");
  struct {
    int mode;
    const char *modeFS;
    int dw, dh;
    bool fullscreen;
    bool valid;
    int w, h;
    float aspect;
  } cases[] = {
      {25, "", 0, 0, false, false, -7, -7, -7.0f},
      {-3, "", 0, 0, false, false, -7, -7, -7.0f},
      {-2, "", 0, 0, false, true, 640, 480, 640.0f / 480.0f},
      {-2, "", 2560, 0, false, true, 640, 480, 640.0f / 480.0f},
      {-2, "", 2560, 1080, false, true, 2560, 1080, 2560.0f / (1080.0f * 2.0f)},
      {-1, "", 0, 0, false, true, 1000, 500, 1.0f},
      {13, "", 0, 0, false, true, 1280, 720, 1280.0f / 720.0f},
      {13, "", 0, 0, true, true, 1280, 720, 1280.0f / 720.0f},    // empty text: mode kept
      {13, "3", 0, 0, true, true, 640, 480, 640.0f / 480.0f},     // the text replaces it
      {13, "3", 0, 0, false, true, 1280, 720, 1280.0f / 720.0f},  // ignored in a window
      {13, "30", 0, 0, true, false, -7, -7, -7.0f},
      {0, "", 0, 0, false, true, 320, 240, 320.0f / 240.0f},
      {24, "", 0, 0, false, true, 4096, 2160, 4096.0f / 2160.0f},
  };
  for (const auto &c : cases) {
    // Set afresh for each row, or a refused mode would show the size of the row before it.
    int w = -7, h = -7;
    float aspect = -7.0f;
    EXPECT_EQ(CL_GetModeInfo(&w, &h, &aspect, c.mode, c.modeFS, c.dw, c.dh, c.fullscreen),
              c.valid)
        << c.mode << " '" << c.modeFS << "'";
    EXPECT_EQ(w, c.w) << c.mode;
    EXPECT_EQ(h, c.h) << c.mode;
    EXPECT_FLOAT_EQ(aspect, c.aspect) << c.mode;
  }
  // With square pixels the same call must give the plain 2560 / 1080, which shows that the halved
  // aspect in the table came from this cvar.
  Cvar_Set("r_customPixelAspect", "1");
  int w = 0, h = 0;
  float aspect = 0;
  ASSERT_TRUE(CL_GetModeInfo(&w, &h, &aspect, -2, "", 2560, 1080, false));
  EXPECT_FLOAT_EQ(aspect, 2560.0f / 1080.0f);
  // Cvars outlive the test, so the custom size does not stay at 1000x500 for tests that run later
  // in the same process.
  Cvar_Set("r_customWidth", "1600");
  Cvar_Set("r_customHeight", "1024");
}

}  // namespace
