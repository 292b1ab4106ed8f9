// The back end on Mesa's software OpenGL under a virtual X display, through the window
// layer: what the frames leave on the screen, read from the X server, and the state
// cache checked against the driver after every frame.
#include <unistd.h>

#include "common/core/sys_window.h"
#include "tests/renderer_gl/gl_fixture.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GLWindow : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    gl_verifyState = qtrue;
  }
  void TearDown() override {
    gl_verifyState = qfalse;
    GLWindowTest::TearDown();
  }
  // The screen's pixel as 0xRRGGBB.
  static uint32_t ScreenPixel(int x, int y) {
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0);
    auto channel = [&](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
      }
      return (uint32_t)((p >> shift) & 0xFF);
    };
    const uint32_t rgb = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
    XDestroyImage(image);
    return rgb;
  }
  // Waits until the screen's centre shows the colour within 2 per channel.
  static bool AwaitCentre(const float rgb[3], uint32_t *seen) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    for (int i = 0; i < 40; i++) {
      *seen = ScreenPixel(width / 2, height / 2);
      bool near = true;
      for (int c = 0; c < 3; c++) {
        const int want = (int)(rgb[c] * 255.0f + 0.5f);
        const int got = (int)((*seen >> (16 - 8 * c)) & 0xFF);
        near = near && std::abs(want - got) <= 2;
      }
      if (near) return true;
      usleep(50000);
    }
    return false;
  }
};

TEST_F(GLWindow, TheStartFindsTheSoftwareDriverWithEveryFeature) {
  const std::string out = StartOnWindow();
  EXPECT_THAT(out, HasSubstr("GL_RENDERER: llvmpipe"));
  EXPECT_THAT(out, HasSubstr("...using GL_ARB_multitexture\n"));
  EXPECT_THAT(out, HasSubstr("...using ARB vertex/fragment programs\n"));
  EXPECT_THAT(out, HasSubstr("GL_MAX_TEXTURE_UNITS_ARB: 8\n"));
  EXPECT_THAT(out, HasSubstr("multitexture: enabled\ncompiled vertex arrays: enabled\ntexenv add: enabled\n"));
  EXPECT_TRUE(glExt.framebuffers);
  EXPECT_EQ(GL_VerifyState(), nullptr);
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

TEST_F(GLWindow, EachFrameClearsTheScreenAndKeepsTheCacheTrue) {
  Set("r_clear", "1");
  StartOnWindow();
  std::string printed;
  for (int i = 0; i < 3; i++) printed += Frame();
  EXPECT_THAT(printed, Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  const float debugColour[3] = {1.0f, 0.0f, 0.5f};
  uint32_t seen = 0;
  EXPECT_TRUE(AwaitCentre(debugColour, &seen)) << std::hex << seen;
  // the state word and the bindings a frame left behind, then a 2D clear to black
  GL_BindToUnit(1, 0);
  GL_State(0x122);
  Set("r_clear", "0");
  Set("r_fastsky", "1");
  printed = Frame();
  EXPECT_THAT(printed, Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  const float black[3] = {0, 0, 0};
  EXPECT_TRUE(AwaitCentre(black, &seen)) << std::hex << seen;
}

TEST_F(GLWindow, RestartsKeepingAndClosingTheWindowStartClean) {
  StartOnWindow();
  Frame();
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(1);
  }
  const std::string again = StartOnWindow();
  EXPECT_THAT(again, Not(HasSubstr("Initializing OpenGL subsystem")));
  EXPECT_THAT(again, HasSubstr("GL_RENDERER: llvmpipe"));
  EXPECT_THAT(Frame(), Not(HasSubstr("differs from the cache")));
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(2);
  }
  EXPECT_THAT(StartOnWindow(), HasSubstr("Initializing OpenGL subsystem"));
  EXPECT_THAT(Frame(), Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace gltest
