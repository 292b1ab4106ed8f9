/*
 * Runs renderer tests against a real window and reads the result back from the X server. The suite
 * registers the cvars and opens one shared display connection, and each test is skipped when there
 * is none. A test then calls StartOnWindow to bring the renderer up through the window layer,
 * draws, and checks pixels with ScreenPixel.
 */
#include "common/core/sys_window.h"
#include "tests/renderer_gl/gl_fixture.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gltest {

Display *GLWindowTest::display;

void GLWindowTest::SetUpTestSuite() {
  const struct {
    const char *name, *value;
  } cvars[] = {{"r_allowSoftwareGL", "0"}, {"r_swapInterval", "0"},  {"r_glDriver", "opengl32"},
               {"r_displayRefresh", "0"},  {"vid_xpos", "0"},        {"vid_ypos", "0"},
               {"r_noborder", "0"},        {"r_mode", "-2"},         {"r_modeFullscreen", "-2"},
               {"r_fullscreen", "1"},      {"r_customPixelAspect", "1"}, {"r_colorbits", "0"},
               {"r_depthbits", "0"},       {"r_drawBuffer", "GL_BACK"}};
  for (const auto &c : cvars) Cvar_Get(c.name, c.value, CVAR_LATCH);
  // Kept open for the whole program: a server between two suites could be resetting.
  if (!display && getenv("DISPLAY")) display = XOpenDisplay(nullptr);
}

void GLWindowTest::SetUp() {
  if (!display) {
    GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
  }
  OpenGLTest::SetUp();
  gw_active = 1;
}

void GLWindowTest::TearDown() {
  // gtest runs TearDown even after a skip in SetUp, when the base SetUp never ran.
  if (display) OpenGLTest::TearDown();
}

// The screen's pixel as 0xRRGGBB.
uint32_t GLWindowTest::ScreenPixel(int x, int y) {
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  // The set top byte marks a failed read, since a real result stays within 0xFFFFFF.
  if (!image) return 0xFFFFFFFF;
  const unsigned long p = XGetPixel(image, 0, 0);
  auto channel = [&](unsigned long mask) {
    int shift = 0;
    // A mask of 0xFF00 gives shift 8, so pixel 0x123456 yields 0x34. The test for zero keeps an
    // empty mask from looping forever.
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

std::string GLWindowTest::StartOnWindow() {
  // Starts from a fresh table, so a repeated start inherits no earlier overrides.
  imports = refimports::Imports();
  imports.GLW_StartOpenGL = GLW_StartOpenGL;
  imports.GLW_ShutdownOpenGL = GLW_ShutdownOpenGL;
  imports.GLimp_EndFrame = GLimp_EndFrame;
  imports.GLW_SaveGammaRamp = GLW_SaveGammaRamp;
  imports.GLW_SetGammaRamp = GLW_SetGammaRamp;
  imports.GLW_GetProcAddress = GLW_GetProcAddress;
  imports.GLW_StartVulkan = nullptr;
  imports.GLW_ShutdownVulkan = nullptr;
  imports.GLW_VkGetInstanceProcAddr = nullptr;
  imports.GLW_CreateVulkanSurface = nullptr;
  re = R_GetRefInterface(REF_API_VERSION, &imports);
  // Capturing begins here, so the returned text covers StartRegistration alone.
  dvtest::PrintCapture capture;
  re->StartRegistration(&config);
  return capture.text();
}

}  // namespace gltest
