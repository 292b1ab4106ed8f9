// The game window on a virtual X display, driven through the functions the renderer
// imports: OpenGL and Vulkan starts, presenting, fullscreen modes and their
// fallbacks, gamma, and repeated starts and shutdowns.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <vulkan/vulkan.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/core/common.h"
#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"
#include "tests/support/dvtest.h"

namespace {

// Starts and stops the real window layer and checks it from several sides: the config that a start
// fills in, the shared g_wv and glw_state, the console text, and the pixels the X server holds.
// The GameWindow fixture sets the cvars before a start reads them, and afterwards shuts down both
// OpenGL and Vulkan, whichever ran. Starts that must fail run inside ExpectExit, which hands back
// the exit message. The small helpers count text matches and open file descriptors, the latter to
// show that repeated starts leak none.
int OpenDescriptors() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (dirent *e = readdir(d)) {
    // Skips "." and "..". The descriptor opendir holds is itself listed, which adds the same one
    // to every count, so comparing two counts stays fair.
    n += e->d_name[0] != '.';
  }
  closedir(d);
  return n;
}

// Cvars such as r_mode are registered with CVAR_LATCH, yet the tests need the new value to count
// at the very next start.
void Set(const char *name, const char *value) { Cvar_SetEx(name, value, true); }

// The pixel the X server shows at (x, y) of the game window, as 0xRRGGBB.
unsigned long WindowPixel(int x, int y) {
  SDL_SysWMinfo info;
  // SDL reads the version field to know the structure's layout, so it must be filled in before the
  // call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(g_wv.window, &info) || info.subsystem != SDL_SYSWM_X11) {
    // A pixel is masked to 24 bits below, so all bits set cannot be mistaken for a colour.
    return ~0ul;
  }
  // Waits until the server has handled the requests sent so far on this connection, so the image
  // is not read ahead of them; False leaves queued events alone.
  XSync(info.info.x11.display, False);
  XImage *image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes,
                            ZPixmap);
  if (!image) {
    return ~0ul;
  }
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

int Count(const std::string &text, const std::string &part) {
  int n = 0;
  // The search goes on one character after each match, not after its end, so overlapping matches
  // count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    n++;
  }
  return n;
}

// Cvars and globals outlive a test, so SetUp puts back the ones listed in it. A test that changes
// another cvar, such as vid_xpos or r_stereoEnabled, has to restore it itself.
class GameWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) {
      // Skipping here keeps the test body from running, but googletest still calls TearDown, so
      // the shutdowns must cope with nothing having been started.
      GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
    }
    Set("r_mode", "3");
    Set("r_modeFullscreen", "");
    Set("r_fullscreen", "0");
    Set("r_colorbits", "0");
    Set("r_depthbits", "0");
    Set("r_stencilbits", "8");
    Set("r_glDriver", "opengl32");
    Set("r_drawBuffer", "GL_BACK");
    Set("r_swapInterval", "0");
    Set("r_noborder", "0");
    // Gamma changes are applied only while this is set; the gamma test turns it off for a moment.
    gw_active = 1;
    config = {};
  }
  // Runs after tests that have already shut down or whose start failed, so a second shutdown must
  // do no harm. qtrue unloads the library as well, and the next test loads it afresh.
  void TearDown() override {
    GLW_ShutdownOpenGL(qtrue);
    GLW_ShutdownVulkan(qtrue);
    Com_ResetErrorState();
  }

  // T must match the real signature of the named function, as the cast checks nothing. The pointer
  // is good only while the library stays loaded.
  template <typename T>
  T Gl(const char *name) {
    return reinterpret_cast<T>(GLW_GetProcAddress(name));
  }

  rendererConfig_t config;
};

// Position 3,22 comes from the vid_xpos and vid_ypos defaults set by the test environment, and 640
// x 480 from mode 3. The request of 32, 24, 8 is what the depth and stencil rules give for 32-bit
// colour with r_depthbits 0 and r_stencilbits 8.
TEST_F(GameWindow, OpenGLStartsWindowedInMode3AndPresents) {
  dvtest::PrintCapture cap;
  GLW_StartOpenGL(&config);
  ASSERT_NE(g_wv.window, nullptr);
  EXPECT_EQ(config.vidWidth, 640);
  EXPECT_EQ(config.vidHeight, 480);
  EXPECT_FLOAT_EQ(config.windowAspect, 640.0f / 480.0f);
  EXPECT_EQ(config.isFullscreen, 0);
  EXPECT_EQ(config.driverKind, 0);
  EXPECT_EQ(config.colorBits, 32);  // the X server's 32-bit pixels
  EXPECT_TRUE(Contains(cap.text(), "Initializing OpenGL subsystem\n"));
  EXPECT_TRUE(Contains(cap.text(), "...setting mode 3: 640 480 W\n"));
  EXPECT_TRUE(Contains(cap.text(), "...created window@3,22 (640x480)\n"));
  EXPECT_TRUE(Contains(cap.text(), std::string("...current monitor: 1280x1024@0,0 ") +
                                       SDL_GetDisplayName(0) + "\n"));
  EXPECT_EQ(glw_state.workArea.w, 1280);
  EXPECT_EQ(glw_state.workArea.h, 1024);
  EXPECT_TRUE(Contains(cap.text(), "...GLW_ChoosePFD( 32, 24, 8 )\n"));
  EXPECT_STREQ(SDL_GetWindowTitle(g_wv.window), "Dravik Velt");
  EXPECT_TRUE(SDL_GetWindowFlags(g_wv.window) & SDL_WINDOW_SHOWN);

  auto getString = Gl<const GLubyte *(*)(GLenum)>("glGetString");
  auto getIntegerv = Gl<void (*)(GLenum, GLint *)>("glGetIntegerv");
  ASSERT_NE(getString, nullptr);
  ASSERT_NE(getIntegerv, nullptr);
  EXPECT_TRUE(Contains(reinterpret_cast<const char *>(getString(GL_RENDERER)), "llvmpipe"));
  GLint depth = 0, stencil = 0;
  getIntegerv(GL_DEPTH_BITS, &depth);
  getIntegerv(GL_STENCIL_BITS, &stencil);
  // The config must report what the context really has, which may be more than was asked for; the
  // two checks below set the lower limit.
  EXPECT_EQ(config.depthBits, depth);
  EXPECT_EQ(config.stencilBits, stencil);
  EXPECT_GE(depth, 24);
  EXPECT_GE(stencil, 8);

  // Presenting puts the back buffer on the window; with "GL_FRONT" nothing is swapped.
  auto clearColor = Gl<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
  auto clear = Gl<void (*)(GLbitfield)>("glClear");
  auto finish = Gl<void (*)(void)>("glFinish");
  clearColor(1, 0, 0, 1);
  clear(GL_COLOR_BUFFER_BIT);
  GLimp_EndFrame();
  // Waits for the drawing to complete before the pixel is read back through X.
  finish();
  EXPECT_EQ(WindowPixel(320, 240), 0xff0000u);
  // Written in lower case to show that the value is compared without regard to case.
  Set("r_drawBuffer", "gl_front");
  clearColor(0, 0, 1, 1);
  clear(GL_COLOR_BUFFER_BIT);
  GLimp_EndFrame();
  finish();
  // Still red: the blue clear went to the back buffer, and that was not swapped in.
  EXPECT_EQ(WindowPixel(320, 240), 0xff0000u);

  // Xvfb's software OpenGL has no swap control; the mark is cleared all the same.
  EXPECT_TRUE(Contains(cap.text(), "...WGL_EXT_swap_control not found\n"));
  Set("r_swapInterval", "1");
  GLimp_EndFrame();
  EXPECT_FALSE(Cvar_FindVar("r_swapInterval")->modified);

  // Drops the start's messages so that the whole text can be compared. This fixes the order as
  // well: the context is released and deleted before its window goes, and the library is unloaded
  // last.
  cap.clear();
  GLW_ShutdownOpenGL(qtrue);
  EXPECT_EQ(g_wv.window, nullptr);
  EXPECT_EQ(cap.text(),
            "Shutting down OpenGL subsystem\n"
            "...wglMakeCurrent( NULL, NULL ): success\n"
            "...deleting GL context: success\n"
            "...destroying window\n"
            "...shutting down YGL\n"
            "...unloading OpenGL DLL\n");
}

// After the named library fails to load, the start writes "opengl32" back into r_glDriver and
// clears its modified mark, and the config reports driver kind 0, as for a default start.
TEST_F(GameWindow, UnknownDriverFallsBackToTheSystemLibrary) {
  Set("r_glDriver", "libdravik-no-such-gl.so");
  dvtest::PrintCapture cap;
  GLW_StartOpenGL(&config);
  ASSERT_NE(g_wv.window, nullptr);
  EXPECT_TRUE(Contains(cap.text(),
                       "...assuming 'libdravik-no-such-gl.so' is a standalone driver\n"
                       "...initializing YGL\n"
                       "...loading 'libdravik-no-such-gl.so' : ^3failed\n"
                       "...shutting down YGL\n"));
  EXPECT_STREQ(Cvar_VariableString("r_glDriver"), "opengl32");
  EXPECT_FALSE(Cvar_FindVar("r_glDriver")->modified);
  EXPECT_EQ(config.driverKind, 0);
}

TEST_F(GameWindow, NamedDriverIsLoadedAsGivenAndCountsAsStandalone) {
  Set("r_glDriver", "libGL.so.1");
  dvtest::PrintCapture cap;
  GLW_StartOpenGL(&config);
  ASSERT_NE(g_wv.window, nullptr);
  EXPECT_TRUE(Contains(cap.text(), "...assuming 'libGL.so.1' is a standalone driver\n"));
  EXPECT_FALSE(Contains(cap.text(), "^3failed"));
  EXPECT_STREQ(Cvar_VariableString("r_glDriver"), "libGL.so.1");
  EXPECT_EQ(config.driverKind, 1);
}

// On the 1280-wide monitor a 640-wide window can start no further right than 640, so 1000 becomes
// 640, and -40 becomes 0.
TEST_F(GameWindow, BorderlessWindowIsMovedBackOntoTheMonitor) {
  Set("r_noborder", "1");
  Set("vid_xpos", "1000");
  Set("vid_ypos", "-40");
  dvtest::PrintCapture cap;
  GLW_StartOpenGL(&config);
  // SetUp does not reset these two and another test expects 3,22. They go back before the first
  // ASSERT, which could leave the test early.
  Set("vid_xpos", "3");
  Set("vid_ypos", "22");
  ASSERT_NE(g_wv.window, nullptr);
  EXPECT_TRUE(Contains(cap.text(), "...created window@640,0 (640x480)\n"));
  EXPECT_TRUE(SDL_GetWindowFlags(g_wv.window) & SDL_WINDOW_BORDERLESS);
  EXPECT_EQ(g_wv.borderless, 1);
}

// Xvfb's software OpenGL has no stereo visual: each attempt asks once more without
// stencil, then the start gives up.
TEST_F(GameWindow, VisualThatCannotBeHadIsAskedForOnceMoreWithoutStencil) {
  Set("r_stereoEnabled", "1");
  dvtest::PrintCapture cap;
  dvtest::SysExit e = dvtest::ExpectExit([&] { GLW_StartOpenGL(&config); });
  // Turned off again at once, since SetUp does not do it and later starts would ask for stereo
  // too.
  Set("r_stereoEnabled", "0");
  EXPECT_TRUE(Contains(e.message, "GLW_StartOpenGL() - could not load OpenGL subsystem"));
  EXPECT_TRUE(Contains(cap.text(),
                       "...setting mode 3: 640 480 W\n"
                       "Initializing OpenGL driver\n"
                       "...attempting to use stereo\n"
                       "...GLW_ChoosePFD( 32, 24, 8 )\n"
                       "...attempting to use stereo\n"
                       "...GLW_ChoosePFD( 32, 24, 0 )\n"
                       "...failed to find an appropriate PIXELFORMAT\n"
                       "...WARNING: could not set the given mode (3)\n"));
  // The second attempt uses 16-bit colour, which brings a 16-bit depth buffer and no stencil, so
  // there is nothing left to drop.
  EXPECT_TRUE(Contains(cap.text(), "...GLW_ChoosePFD( 16, 16, 0 )\n"));
  EXPECT_EQ(g_wv.window, nullptr);
}

TEST_F(GameWindow, VulkanSurfaceOnTheWindow) {
  dvtest::PrintCapture cap;
  GLW_StartVulkan(&config);
  ASSERT_NE(g_wv.window, nullptr);
  EXPECT_EQ(config.vidWidth, 640);
  EXPECT_EQ(config.vidHeight, 480);
  EXPECT_EQ(config.colorBits, 32);
  EXPECT_EQ(config.depthBits, 24);
  EXPECT_EQ(config.stencilBits, 8);
  EXPECT_TRUE(Contains(cap.text(), "Initializing Vulkan subsystem\n...initializing YVK\n"));
  EXPECT_TRUE(Contains(cap.text(), "...setting mode 3: 640 480 W\n"));

  unsigned count = 0;
  // The first call, with no array, only reports the count; the count is checked against the
  // array's eight places before the second call fills it.
  ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(g_wv.window, &count, nullptr));
  const char *extensions[8];
  ASSERT_LE(count, 8u);
  ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(g_wv.window, &count, extensions));
  std::string names;
  for (unsigned i = 0; i < count; i++) {
    names += std::string(extensions[i]) + " ";
  }
  EXPECT_EQ(names, "VK_KHR_surface VK_KHR_xlib_surface ");

  // vkCreateInstance is looked up without an instance, as none exists yet; the destroy functions
  // below are looked up through the instance they work on.
  auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(
      GLW_VkGetInstanceProcAddr(nullptr, "vkCreateInstance"));
  ASSERT_NE(createInstance, nullptr);
  VkInstanceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // The instance must enable the extensions SDL listed, or no surface could be made for the
  // window.
  info.enabledExtensionCount = count;
  info.ppEnabledExtensionNames = extensions;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(createInstance(&info, nullptr, &instance), VK_SUCCESS);
  uint64_t surface = 0;
  EXPECT_TRUE(GLW_CreateVulkanSurface(instance, &surface));
  EXPECT_NE(surface, 0u);
  auto destroySurface = reinterpret_cast<PFN_vkDestroySurfaceKHR>(
      GLW_VkGetInstanceProcAddr(instance, "vkDestroySurfaceKHR"));
  auto destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(
      GLW_VkGetInstanceProcAddr(instance, "vkDestroyInstance"));
  // Vulkan wants the surface gone before its instance, and both must go before the shutdown below
  // destroys the window and unloads the library these pointers lead into.
  destroySurface(instance, reinterpret_cast<VkSurfaceKHR>(surface), nullptr);
  destroyInstance(instance, nullptr);

  cap.clear();
  GLW_ShutdownVulkan(qtrue);
  EXPECT_EQ(g_wv.window, nullptr);
  EXPECT_EQ(cap.text(),
            "Shutting down Vulkan subsystem\n"
            "...destroying window\n"
            "...shutting down YVK\n"
            "...unloading Vulkan DLL\n");
}

// Xvfb lists one mode, 1280x1024.
TEST_F(GameWindow, FullscreenModesOnASingleModeDisplay) {
  // The three blocks ask for a mode the display has, one smaller than it has, and one larger. The
  // first two shut down with qfalse, so the library stays loaded for the next start.
  Set("r_fullscreen", "1");
  Set("r_mode", "8");
  {
    dvtest::PrintCapture cap;
    GLW_StartOpenGL(&config);
    EXPECT_TRUE(Contains(cap.text(),
                         "...setting mode 8: 1280 1024 FS\n"
                         "...using desktop display depth of 32\n"
                         "...calling CDS: ok\n"));
    EXPECT_EQ(config.isFullscreen, 1);
    EXPECT_EQ(config.colorBits, 32);
    EXPECT_EQ(config.vidWidth, 1280);
    EXPECT_TRUE(SDL_GetWindowFlags(g_wv.window) & SDL_WINDOW_FULLSCREEN);
    GLW_ShutdownOpenGL(qfalse);
    EXPECT_TRUE(Contains(cap.text(), "...destroying window\n...restoring display settings\n"));
  }
  {
    Set("r_mode", "3");
    dvtest::PrintCapture cap;
    GLW_StartOpenGL(&config);
    EXPECT_TRUE(Contains(cap.text(),
                         "...setting mode 3: 640 480 FS\n"
                         "...using desktop display depth of 32\n"
                         "...calling CDS: failed, bad mode\n"
                         "...trying next higher resolution: ok\n"));
    // The display runs at 1280 x 1024 while the config keeps the 640 x 480 that was asked for, so
    // the two sizes must not be taken for one another.
    EXPECT_EQ(glw_state.appliedMode.w, 1280);
    EXPECT_EQ(glw_state.appliedMode.h, 1024);
    EXPECT_EQ(config.isFullscreen, 1);
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_EQ(config.vidHeight, 480);
    GLW_ShutdownOpenGL(qfalse);
  }
  {
    // 1600 x 1200 exceeds the only mode, so the search for a larger one fails too and the display
    // settings are put back before the fallback begins.
    Set("r_mode", "9");
    dvtest::PrintCapture cap;
    GLW_StartOpenGL(&config);
    EXPECT_TRUE(Contains(cap.text(),
                         "...setting mode 9: 1600 1200 FS\n"
                         "...using desktop display depth of 32\n"
                         "...calling CDS: failed, bad mode\n"
                         "...trying next higher resolution: failed, bad mode\n"
                         "...restoring display settings\n"));
    // A window stands in, then the start makes its mode-3 attempt.
    EXPECT_TRUE(Contains(cap.text(),
                         "...WARNING: fullscreen unavailable in this mode\n"
                         "...setting mode 3: 640 480 FS\n"
                         "...using colorsbits of 16\n"));
    // The stand-in window goes: the mode-3 attempt makes its own fullscreen window
    // (kept, the windowed one would show a 640 x 480 picture in 1600 x 1200 as if
    // fullscreen were unavailable).
    ASSERT_NE(g_wv.window, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(g_wv.window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(config.isFullscreen, 1);
    EXPECT_EQ(config.vidWidth, 640);
    // The fallback asks for 16 bits, but the desktop has 32, so there is no ground for a warning
    // about the desktop's depth.
    EXPECT_FALSE(Contains(cap.text(), "Low Desktop Color Depth"));
  }
}

TEST_F(GameWindow, FallbackSettingsThatFailLeaveNoWindowBehind) {
  // Mode 3 at 16 bits fullscreen is the fallback itself; a fullscreen mode text no
  // table holds makes that first attempt impossible.
  Set("r_fullscreen", "1");
  Set("r_colorbits", "16");
  // In fullscreen this cvar takes the place of r_mode, though the message still names mode 3 from
  // r_mode.
  Set("r_modeFullscreen", "99");
  dvtest::PrintCapture cap;
  dvtest::SysExit e = dvtest::ExpectExit([&] { GLW_StartOpenGL(&config); });
  EXPECT_TRUE(Contains(e.message, "GLW_StartOpenGL() - could not load OpenGL subsystem"));
  EXPECT_TRUE(Contains(cap.text(),
                       "...setting mode 3: invalid mode\n"
                       "...WARNING: could not set the given mode (3)\n"));
  EXPECT_EQ(Count(cap.text(), "...setting mode"), 1);  // no second attempt
  EXPECT_EQ(g_wv.window, nullptr);
  // The failed start must also have let go of the library, so lookups find nothing.
  EXPECT_EQ(GLW_GetProcAddress("glGetString"), nullptr);
}

// The settings already equal the fallback's mode 3 at 16 bits, so there is no different attempt to
// make. The 1600 x 1200 mode cannot be set, and the window that stands in for it is kept; with
// other settings it would have given way to the fallback.
TEST_F(GameWindow, FallbackSettingsWithAWindowInsteadOfFullscreenStart) {
  Set("r_fullscreen", "1");
  Set("r_colorbits", "16");
  Set("r_modeFullscreen", "9");
  dvtest::PrintCapture cap;
  GLW_StartOpenGL(&config);
  ASSERT_NE(g_wv.window, nullptr);
  EXPECT_TRUE(Contains(cap.text(), "...WARNING: fullscreen unavailable in this mode\n"));
  EXPECT_EQ(Count(cap.text(), "...setting mode"), 1);
  EXPECT_EQ(config.isFullscreen, 0);
}

TEST_F(GameWindow, VulkanRefusesAWindowInPlaceOfFullscreen) {
  Set("r_fullscreen", "1");
  Set("r_mode", "9");
  dvtest::PrintCapture cap;
  dvtest::SysExit e = dvtest::ExpectExit([&] { GLW_StartVulkan(&config); });
  EXPECT_TRUE(Contains(e.message, "GLW_StartVulkan() - could not load Vulkan subsystem"));
  EXPECT_TRUE(Contains(cap.text(), "...WARNING: fullscreen unavailable in this mode\n"));
  EXPECT_EQ(g_wv.window, nullptr);
  EXPECT_EQ(GLW_VkGetInstanceProcAddr(nullptr, "vkCreateInstance"), nullptr);
}

// SDL gives the ramp through the window's colour map, which Xvfb's DirectColor
// visuals carry: the ramp reads as linear and writes back.
TEST_F(GameWindow, GammaFollowsTheActiveWindow) {
  GLW_StartOpenGL(&config);
  dvtest::PrintCapture cap;
  // The save has to come before any change, as GLW_RestoreGammaRamp writes back what was stored
  // here.
  EXPECT_TRUE(GLW_SaveGammaRamp(&config));
  EXPECT_EQ(config.hardwareGamma, 1);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(glw_state.savedRamp[1][255], 0xffff);

  byte ramp[256];
  memset(ramp, 255, sizeof(ramp));
  // While the window is inactive the request is dropped and gammaSet stays false, so there is
  // nothing to restore.
  gw_active = 0;
  GLW_SetGammaRamp(ramp, ramp, ramp);
  EXPECT_FALSE(glw_state.gammaSet);
  gw_active = 1;
  GLW_SetGammaRamp(ramp, ramp, ramp);
  EXPECT_TRUE(glw_state.gammaSet);
  Uint16 r[256], g[256], b[256];
  ASSERT_EQ(SDL_GetWindowGammaRamp(g_wv.window, r, g, b), 0);
  EXPECT_EQ(r[0], 32768);  // the clamped ramp went to the display
  EXPECT_EQ(g[127], 65024);
  EXPECT_EQ(b[200], 65535);
  GLW_RestoreGammaRamp();
  EXPECT_FALSE(glw_state.gammaSet);
  ASSERT_EQ(SDL_GetWindowGammaRamp(g_wv.window, r, g, b), 0);
  // This entry was 65535 under the full ramp, so a restore that did nothing would be noticed.
  EXPECT_EQ(r[128], glw_state.savedRamp[0][128]);
}

TEST_F(GameWindow, RepeatedStartsAndShutdownsLeaveNothingBehind) {
  struct Kind {
    void (*start)(rendererConfig_t *);
    void (*shutdown)(qboolean);
  } const kinds[] = {{GLW_StartOpenGL, GLW_ShutdownOpenGL},
                     {GLW_StartVulkan, GLW_ShutdownVulkan}};
  for (const Kind &k : kinds) {
    // The first round may open what stays for the program's life.
    k.start(&config);
    k.shutdown(qtrue);
    // Taken after one full round that ended with the library unloaded. The ten rounds below end
    // the same way, so any rise in the count is a leak and not a library still in memory.
    int baseline = OpenDescriptors();
    dvtest::PrintCapture quiet;
    for (int i = 0; i < 10; i++) {
      k.start(&config);
      ASSERT_NE(g_wv.window, nullptr);
      // A video restart keeps the library between rounds, the last one unloads it.
      k.shutdown(i == 9 ? qtrue : qfalse);
      ASSERT_EQ(g_wv.window, nullptr);
      // Holds for both kinds: OpenGL must have dropped its context, and Vulkan must not have left
      // one.
      ASSERT_EQ(glw_state.glContext, nullptr);
    }
    EXPECT_EQ(OpenDescriptors(), baseline);
    EXPECT_FALSE(glw_state.videoStarted);
  }
}

}  // namespace
