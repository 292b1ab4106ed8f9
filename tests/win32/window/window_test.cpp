// The game window layer on Windows under Wine: the pixel-format chooser over format
// lists the test builds and over the driver's own list, the gamma failure path of a
// display that refuses ramps, start and shutdown cycles of both graphics interfaces,
// and the display-mode ladder inside a virtual desktop of its own.
#include <gtest/gtest.h>

#define VK_USE_PLATFORM_WIN32_KHR
#include "win32/window/win_glw.h"
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "tests/win32/win_test.h"

namespace {

// ---------------------------------------------------------------- printing and settings

std::string &printed = winTestPrinted;
using PrintCapture = WinTestPrintCapture;

// The settings the client registers and the window layer reads, for a window of mode 3.
void WindowSettings(const char *mode, const char *fullscreen) {
  // Every pair is registered and then set. The second step matters because the tests share one
  // process: a test that left r_customWidth at 4000 or changed r_glDriver would otherwise pass
  // that value on. For the same reason a test makes its own Cvar_Set calls after this function,
  // never before it.
  static const char *const defaults[][2] = {
      {"r_glDriver", "opengl32"}, {"r_colorbits", "0"},     {"r_depthbits", "0"},
      {"r_stencilbits", "8"},     {"r_noborder", "0"},      {"vid_xpos", "3"},
      {"vid_ypos", "22"},         {"r_displayRefresh", "0"}, {"r_modeFullscreen", ""},
      {"r_swapInterval", "0"},    {"r_drawBuffer", "GL_BACK"}, {"r_allowSoftwareGL", "0"},
      {"r_customWidth", "1600"},  {"r_customHeight", "1024"}};
  for (const auto &d : defaults) {
    Cvar_Get(d[0], d[1], 0);
    Cvar_Set(d[0], d[1]);
  }
  Cvar_Get("r_mode", mode, 0);
  Cvar_Set("r_mode", mode);
  Cvar_Get("r_fullscreen", fullscreen, 0);
  Cvar_Set("r_fullscreen", fullscreen);
}

// A fatal error's text from fn, or "" when it returned.
template <typename F>
std::string FatalText(F fn) {
  // The error state is cleared on both sides of the call, so neither an earlier failure nor the
  // one provoked here leaks into the next start. The status of -1 marks a plain return, since fn
  // may come back without any exit.
  Com_ResetErrorState();
  Sys_SetExitHook(WinTest_CatchExit);
  winTestExitStatus = -1;
  winTestExitMessage.clear();
  // The jump point has to be set before fn runs, because the exit hook comes back here instead of
  // ending the process. On that second return the condition is false and fn is not called again.
  // Mask argument 1 restores the signal mask too.
  if (sigsetjmp(winTestExitJump, 1) == 0) {
    fn();
  }
  Sys_SetExitHook(WinTest_UnexpectedExit);
  Com_ResetErrorState();
  // Only status 1 counts as a fatal error and yields its text. A plain return leaves -1 and gives
  // the empty string that the successful starts compare with.
  return winTestExitStatus == 1 ? winTestExitMessage : "";
}

// The null title matches any caption, so the class name alone decides. The result is null when no
// such top-level window exists, which is how the tests check that a shutdown or failed start left
// nothing behind.
HWND GameWindow() { return FindWindowA(WINDOW_CLASS_NAME, nullptr); }

// ---------------------------------------------------------------- pixel formats

const DWORD kWindowFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

// Fields not named here stay zero. The sizes are cut to a byte, so they must lie in 0 to 255. The
// defaults describe a format the chooser accepts, and a case overrides flags or type only to make
// it unacceptable or to ask for composition.
PIXELFORMATDESCRIPTOR Format(int color, int depth, int stencil, DWORD flags = kWindowFlags,
                             BYTE type = PFD_TYPE_RGBA) {
  PIXELFORMATDESCRIPTOR f = {};
  f.nSize = sizeof(f);
  f.nVersion = 1;
  f.dwFlags = flags;
  f.iPixelType = type;
  f.cColorBits = BYTE(color);
  f.cDepthBits = BYTE(depth);
  f.cStencilBits = BYTE(stencil);
  return f;
}

// Each row is a list walked in order against one request, so the order of the formats is part of
// the case. For example, with 32/16/0 as the best so far and 16/24/0 asked, 24/24/0 has neither
// the exact colour nor more than the best. Colour then leaves the decision open, the exact depth
// of 24 settles it, and the answer is 2.
TEST(PixelFormat, ChooserTable) {
  const DWORD composed = kWindowFlags | PFD_SUPPORT_COMPOSITION;
  const struct {
    const char *what;
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    PIXELFORMATDESCRIPTOR request;
    bool allowSoftware;
    // Counted from 1, as Windows numbers pixel formats; 0 means that no format was acceptable.
    int chosen;
  } cases[] = {
      {"the exact format after a larger one", {Format(32, 32, 8), Format(32, 24, 8)},
       Format(32, 24, 8), false, 2},
      {"the first of equal formats stays", {Format(32, 24, 8), Format(32, 24, 8)},
       Format(32, 24, 8), false, 1},
      {"colour decides before depth", {Format(16, 24, 8), Format(32, 16, 8)}, Format(32, 24, 8),
       false, 2},
      {"more colour than the best wins while none is exact", {Format(16, 24, 0), Format(24, 24, 0)},
       Format(32, 24, 0), false, 2},
      {"fewer colours than the best leave it to depth", {Format(32, 16, 0), Format(24, 24, 0)},
       Format(16, 24, 0), false, 2},
      {"a best with the exact depth is not replaced for more", {Format(32, 24, 0), Format(32, 32, 0)},
       Format(32, 24, 0), false, 1},
      {"stencil asked: more than the best counts", {Format(32, 24, 4), Format(32, 24, 8)},
       Format(32, 24, 2), false, 2},
      {"stencil not asked: more does not count", {Format(32, 24, 4), Format(32, 24, 8)},
       Format(32, 24, 0), false, 1},
      {"stencil not asked: the exact none wins", {Format(32, 24, 8), Format(32, 24, 0)},
       Format(32, 24, 0), false, 2},
      {"software formats refused", {Format(32, 24, 8, kWindowFlags | PFD_GENERIC_FORMAT)},
       Format(32, 24, 8), false, 0},
      {"software formats when allowed", {Format(32, 24, 8, kWindowFlags | PFD_GENERIC_FORMAT)},
       Format(32, 24, 8), true, 1},
      {"colour-index formats refused", {Format(32, 24, 8, kWindowFlags, PFD_TYPE_COLORINDEX)},
       Format(32, 24, 8), false, 0},
      {"a missing flag refuses", {Format(32, 24, 8, PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL)},
       Format(32, 24, 8), false, 0},
      {"depth below 15 skipped", {Format(32, 14, 8), Format(16, 15, 8)}, Format(32, 24, 8), false, 2},
      {"stencil below 4 skipped when asked", {Format(32, 24, 3), Format(16, 16, 4)},
       Format(32, 24, 8), false, 2},
      {"no stencil is fine when none is asked", {Format(32, 24, 0)}, Format(32, 24, 0), false, 1},
      {"composition asked: a composing format first", {Format(32, 24, 8), Format(32, 16, 8, composed)},
       Format(32, 24, 8, composed), false, 2},
      {"composition asked but absent: walked again without", {Format(16, 16, 0), Format(32, 24, 8)},
       Format(32, 24, 8, composed), false, 2},
      {"nothing at all", {}, Format(32, 24, 8, composed), false, 0},
  };
  for (const auto &c : cases) {
    // For the row without formats data() may be null, so the count of 0 is what has to keep the
    // chooser from reading the list. The row's text is printed on failure because the loop would
    // otherwise not tell which case broke.
    EXPECT_EQ(GLW_ChoosePixelFormat(c.formats.data(), int(c.formats.size()), &c.request,
                                    c.allowSoftware, false),
              c.chosen)
        << c.what;
  }
}

// The same three unacceptable formats are offered twice, first quietly and then with the last
// argument true, so the reasons are shown to depend on that argument while the result stays 0.
TEST(PixelFormat, VerboseRejectionsSayWhy) {
  const PIXELFORMATDESCRIPTOR formats[] = {
      Format(32, 24, 8, kWindowFlags | PFD_GENERIC_FORMAT),
      Format(32, 24, 8, kWindowFlags, PFD_TYPE_COLORINDEX),
      Format(32, 24, 8, PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL)};
  const PIXELFORMATDESCRIPTOR request = Format(32, 24, 8);
  {
    PrintCapture capture;
    EXPECT_EQ(GLW_ChoosePixelFormat(formats, 3, &request, false, false), 0);
    EXPECT_EQ(printed, "");
  }
  PrintCapture capture;
  EXPECT_EQ(GLW_ChoosePixelFormat(formats, 3, &request, false, true), 0);
  // The flags are printed in hexadecimal: window drawing is 4, OpenGL support 20 and double
  // buffering 1. The third format lacks double buffering and so has 24 where 25 is required. The
  // match is exact, so a change to the wording or numbering fails here.
  EXPECT_EQ(printed,
            "...PFD 1 rejected, software acceleration\n"
            "...PFD 2 rejected, not RGBA\n"
            "...PFD 3 rejected, improper flags (24 instead of 25)\n");
}

TEST(PixelFormat, WinesOwnListGivesThirtyTwoBitColourDepth24Stencil8) {
  HWND window = CreateWindowExA(0, "STATIC", "formats", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  // With a null descriptor the call only returns the highest format index, which is also the
  // number of formats, since they are numbered from 1.
  const int count = DescribePixelFormat(dc, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
  ASSERT_GT(count, 0);
  std::vector<PIXELFORMATDESCRIPTOR> formats((size_t)count);
  for (int i = 1; i <= count; i++) {
    // Index i goes into element i - 1. The chooser's result has the same offset, so a result of 1
    // means formats[0]. The descriptors are copies, and the window and its device context can go
    // before the choice is made.
    ASSERT_TRUE(DescribePixelFormat(dc, i, sizeof(PIXELFORMATDESCRIPTOR), &formats[size_t(i - 1)]));
  }
  ReleaseDC(window, dc);
  DestroyWindow(window);
  // What a window of a 32-bit desktop asks for with the default settings.
  const PIXELFORMATDESCRIPTOR request = Format(32, 24, 8, kWindowFlags | PFD_SUPPORT_COMPOSITION);
  const int chosen = GLW_ChoosePixelFormat(formats.data(), count, &request, false, false);
  // This has to stop the test on 0, because the next line subtracts 1 and would index far outside
  // the list.
  ASSERT_GT(chosen, 0) << count << " formats";
  const PIXELFORMATDESCRIPTOR &f = formats[size_t(chosen - 1)];
  EXPECT_EQ(f.cColorBits, 32);
  EXPECT_EQ(f.cDepthBits, 24);
  EXPECT_EQ(f.cStencilBits, 8);
  EXPECT_EQ(f.dwFlags & kWindowFlags, kWindowFlags);
  std::printf("Wine lists %d pixel formats; format %d chosen\n", count, chosen);
}

// ---------------------------------------------------------------- gamma

TEST(Gamma, ADisplayThatRefusesRampsReportsNoHardwareGammaAndSaysSo) {
  rendererConfig_t config = {};
  // Set to 1 first, so that the 0 expected below can only come from the call and not from the
  // zeroed structure.
  config.hardwareGamma = 1;
  GLW_UpdateMonitor(nullptr);
  EXPECT_FALSE(GLW_SaveGammaRamp(&config));
  EXPECT_EQ(config.hardwareGamma, 0);
  // An identity ramp, each level mapped to itself. It would leave the picture unchanged even on a
  // display that accepted it.
  byte linear[256];
  for (int i = 0; i < 256; i++) linear[i] = byte(i);
  {
    PrintCapture capture;
    GLW_SetGammaRamp(linear, linear, linear);
    EXPECT_EQ(printed, "^3SetDeviceGammaRamp failed.\n");
  }
  EXPECT_FALSE(glw_state.gammaSet);
  // An inactive window leaves the display alone.
  gw_active = 0;
  {
    PrintCapture capture;
    GLW_SetGammaRamp(linear, linear, linear);
    EXPECT_EQ(printed, "");
  }
  // This flag is global and outlives the test, so it is put back before the window tests that
  // follow.
  gw_active = 1;
}

// ---------------------------------------------------------------- start and shutdown

typedef HGLRC(WINAPI *currentContext_t)(void);

// Repeating the cycle in one process shows up state that a single start and shutdown would hide,
// such as a handle left set or a library reference never given back.
TEST(StartAndShutdown, TenOpenGLCyclesLeaveNoWindowOrContext) {
  WindowSettings("3", "0");
  for (int cycle = 0; cycle < 10; cycle++) {
    SCOPED_TRACE(cycle);
    rendererConfig_t config = {};
    PrintCapture capture;
    EXPECT_EQ(FatalText([&] { GLW_StartOpenGL(&config); }), "") << printed;
    // A missing window ends the test here, since the title and size checks below need a real
    // handle.
    ASSERT_NE(GameWindow(), nullptr) << printed;
    ASSERT_NE(ywglGetCurrentContext, nullptr);
    EXPECT_NE(ywglGetCurrentContext(), nullptr);
    EXPECT_NE(printed.find("...PIXELFORMAT "), std::string::npos) << printed;
    EXPECT_NE(printed.find("...creating GL context: succeeded\n...making context current: succeeded\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_EQ(config.vidHeight, 480);
    EXPECT_EQ(config.colorBits, 32);
    EXPECT_EQ(config.depthBits, 24);
    EXPECT_EQ(config.stencilBits, 8);
    EXPECT_EQ(config.isFullscreen, 0);
    char title[64] = {};
    GetWindowTextA(GameWindow(), title, sizeof(title));
    EXPECT_STREQ(title, "Dravik Velt");
    RECT client;
    // The client area is measured rather than the whole window, because the caption and borders of
    // a windowed mode lie outside the 640 x 480 picture.
    GetClientRect(GameWindow(), &client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    GLimp_EndFrame();
    // every other cycle keeps the driver loaded, as a renderer restart does
    const bool unload = cycle % 2 == 1;
    // Even cycles keep the library and odd ones free it. Cycle 0 leaves it loaded, cycle 1 starts
    // with it in place and then unloads it, and cycle 2 has to load it again, so both kinds of
    // start are covered.
    GLW_ShutdownOpenGL(unload);
    EXPECT_EQ(GameWindow(), nullptr);
    EXPECT_FALSE(YGL_Loaded());
    // The library handle is null exactly when unloading was asked for, whereas the function table
    // counts as not loaded in both cases.
    EXPECT_EQ(glw_state.openGLLib == nullptr, unload);
    EXPECT_EQ(glw_state.hGLRC, nullptr);
    EXPECT_EQ(glw_state.hDC, nullptr);
    // The layer's own function pointers are no longer loaded at this point, so the question goes
    // straight to the system library if it is still in the process. When the function cannot be
    // found, the check is left out.
    currentContext_t current =
        (currentContext_t)(void *)GetProcAddress(GetModuleHandleA("opengl32.dll"), "wglGetCurrentContext");
    if (current) {
      EXPECT_EQ(current(), nullptr);
    }
    // The three steps are matched as one string, which fixes their order: the context goes before
    // the device context it was made on, and the window that owns both goes last.
    EXPECT_NE(printed.find("...deleting GL context: success\n...releasing DC: success\n"
                           "...destroying window\n"),
              std::string::npos)
        << printed;
  }
}

TEST(StartAndShutdown, AMissingDriverFallsBackToTheSystemsOpenGL) {
  WindowSettings("3", "0");
  Cvar_Set("r_glDriver", "opengl32.dll");  // gets a second ".dll" and cannot load
  rendererConfig_t config = {};
  PrintCapture capture;
  EXPECT_EQ(FatalText([&] { GLW_StartOpenGL(&config); }), "") << printed;
  EXPECT_NE(printed.find("...assuming 'opengl32.dll' is a standalone driver\n...initializing YGL\n"
                         "...loading 'opengl32.dll.dll' : ^3failed\n"),
            std::string::npos)
      << printed;
  // The fallback rewrites the setting itself, so a later start in the same process would not try
  // the missing driver again.
  EXPECT_STREQ(Cvar_VariableString("r_glDriver"), "opengl32");
  EXPECT_EQ(config.driverKind, 0);
  EXPECT_NE(GameWindow(), nullptr);
  GLW_ShutdownOpenGL(true);
  EXPECT_EQ(GameWindow(), nullptr);
}

typedef VkResult(VKAPI_PTR *createInstance_t)(const VkInstanceCreateInfo *, const VkAllocationCallbacks *,
                                              VkInstance *);

TEST(StartAndShutdown, TenVulkanCyclesLeaveNoWindowOrLoader) {
  WindowSettings("3", "0");
  for (int cycle = 0; cycle < 10; cycle++) {
    SCOPED_TRACE(cycle);
    rendererConfig_t config = {};
    PrintCapture capture;
    EXPECT_EQ(FatalText([&] { GLW_StartVulkan(&config); }), "") << printed;
    ASSERT_NE(GameWindow(), nullptr) << printed;
    EXPECT_NE(printed.find("...loading '"), std::string::npos);
    EXPECT_NE(printed.find("vulkan-1.dll' : succeeded\n"), std::string::npos) << printed;
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_EQ(config.vidHeight, 480);
    EXPECT_EQ(config.depthBits, 24);
    EXPECT_EQ(config.stencilBits, 8);

    // A surface on the window, through the loader the layer hands the renderer.
    createInstance_t create = (createInstance_t)GLW_VkGetInstanceProcAddr(nullptr, "vkCreateInstance");
    ASSERT_NE(create, nullptr);
    // Both names are required: the Win32 surface extension builds on the general surface
    // extension, and without them no surface can be made for the window.
    const char *extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
    VkInstanceCreateInfo desc = {};
    desc.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    desc.enabledExtensionCount = 2;
    desc.ppEnabledExtensionNames = extensions;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(create(&desc, nullptr, &instance), VK_SUCCESS);
    uint64_t surface = 0;
    EXPECT_TRUE(GLW_CreateVulkanSurface(instance, &surface));
    EXPECT_NE(surface, 0u);
    auto destroySurface =
        (PFN_vkDestroySurfaceKHR)GLW_VkGetInstanceProcAddr(instance, "vkDestroySurfaceKHR");
    auto destroyInstance =
        (PFN_vkDestroyInstance)GLW_VkGetInstanceProcAddr(instance, "vkDestroyInstance");
    // The order is fixed: the surface belongs to the instance and goes first, and both must go
    // before the shutdown unloads the loader that these function pointers lead into.
    destroySurface(instance, (VkSurfaceKHR)surface, nullptr);
    destroyInstance(instance, nullptr);

    GLW_ShutdownVulkan(true);
    EXPECT_EQ(GameWindow(), nullptr);
    // A null handle means the last reference to the loader is gone. One extra load without a
    // matching free in any cycle would keep the module in the process and fail here.
    EXPECT_EQ(GetModuleHandleA("vulkan-1.dll"), nullptr);
    EXPECT_EQ(GLW_VkGetInstanceProcAddr(nullptr, "vkCreateInstance"), nullptr);
  }
}

TEST(StartAndShutdown, ASurfaceWithoutALoaderIsRefused) {
  uint64_t surface = 0;
  // The value 1 is not a real instance, merely one that is not null. The refusal therefore has to
  // come from the absent loader, before the handle is used for anything.
  EXPECT_FALSE(GLW_CreateVulkanSurface(reinterpret_cast<void *>(1), &surface));
}

// ---------------------------------------------------------------- the mode ladder

// The tests below run in a child inside a virtual desktop of 1024 x 768, which offers
// many modes where the plain display offers one.
bool InVirtualDesktop() { return std::getenv("DV_VIRTUAL_DESKTOP") != nullptr; }

// Windows requires dmSize to be filled in before the call. If the call fails, the sizes stay 0 and
// the comparisons in the callers fail rather than read stray values.
DEVMODEA CurrentMode() {
  DEVMODEA mode = {};
  mode.dmSize = sizeof(mode);
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  return mode;
}

TEST(DisplayModes, TheLadderRunsInsideAVirtualDesktop) {
  if (InVirtualDesktop()) GTEST_SKIP() << "the child itself";
  // Wine makes the desktop a window of this size the first time a program names it.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Explorer\\Desktops", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  static const char size[] = "1024x768";
  // The value's name has to equal the desktop name given in lpDesktop below, or the size would not
  // apply to it. The size passed includes the terminating zero, which a REG_SZ value is expected
  // to carry.
  RegSetValueExA(key, "dvmodes", 0, REG_SZ, (const BYTE *)size, sizeof(size));
  RegCloseKey(key);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof(self));
  // The path is quoted because it may contain spaces. The filter selects only the VirtualDesktop
  // suite, so the child does not run this test and start a child of its own.
  std::string command = std::string("\"") + self + "\" --gtest_brief=1 --gtest_filter=VirtualDesktop.*";
  // The child gets a copy of this environment when it is created, so the variable is set just
  // before and removed just after. Left in place, it would make the VirtualDesktop tests run in
  // the parent as well, on the plain display.
  SetEnvironmentVariableA("DV_VIRTUAL_DESKTOP", "1");
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.lpDesktop = const_cast<char *>("dvmodes");
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // The command line must be a writable buffer, hence data() on a string that is not const.
  // Handles are inherited so that the child's test output reaches the same place as the parent's.
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableA("DV_VIRTUAL_DESKTOP", nullptr);
  ASSERT_TRUE(started);
  std::fflush(stdout);
  // The wait is limited to two minutes so that a hung child cannot block the run. It is an EXPECT
  // so that the handles below are closed even after a time-out.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  // Starts at a value other than 0, so a failed query is not mistaken for success. A child still
  // running reports a nonzero status as well.
  DWORD status = 99;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(status, 0u) << "the virtual desktop's tests failed (their output is above)";
}

class VirtualDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so in the parent process no test of this
    // suite touches the real display mode.
    if (!InVirtualDesktop()) GTEST_SKIP() << "runs inside the virtual desktop only";
  }
};

TEST_F(VirtualDesktop, OffersManyModes) {
  const DEVMODEA desk = CurrentMode();
  EXPECT_EQ(desk.dmPelsWidth, 1024u);
  EXPECT_EQ(desk.dmPelsHeight, 768u);
  int count = 0;
  DEVMODEA mode = {};
  mode.dmSize = sizeof(mode);
  while (EnumDisplaySettingsA(nullptr, DWORD(count), &mode)) count++;
  EXPECT_GT(count, 1);
  std::printf("the virtual desktop offers %d modes\n", count);
}

TEST_F(VirtualDesktop, FullscreenSwitchesTo640x480AndBack) {
  // The second argument asks for fullscreen, which makes the start change the mode of the whole
  // desktop. The size of 1024 x 768 must therefore be back before the test ends, or the next one
  // starts from the wrong mode.
  WindowSettings("3", "1");
  rendererConfig_t config = {};
  {
    PrintCapture capture;
    EXPECT_EQ(FatalText([&] { GLW_StartVulkan(&config); }), "") << printed;
    EXPECT_NE(printed.find("...setting mode 3: 640 480 FS\n...using desktop display depth of 32\n"
                           "...calling CDS: ok\n"),
              std::string::npos)
        << printed;
  }
  DEVMODEA now = CurrentMode();
  EXPECT_EQ(now.dmPelsWidth, 640u);
  EXPECT_EQ(now.dmPelsHeight, 480u);
  EXPECT_EQ(config.isFullscreen, 1);
  EXPECT_EQ(config.vidWidth, 640);
  // The window rectangle, not the client area, has to equal the mode, which shows that the window
  // has no border and sits exactly at the origin.
  RECT r;
  GetWindowRect(GameWindow(), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  // Switching back to the desktop and to the game again, as focus changes do.
  GLW_ResetDisplaySettings();
  EXPECT_EQ(CurrentMode().dmPelsWidth, 1024u);
  EXPECT_EQ(GLW_ReapplyDisplayMode(), 0);
  EXPECT_EQ(CurrentMode().dmPelsWidth, 640u);
  {
    PrintCapture capture;
    GLW_ShutdownVulkan(true);
    // The window is destroyed before the mode is restored, and the single matched string holds the
    // two steps to that order.
    EXPECT_NE(printed.find("...destroying window\n...restoring display settings\n"), std::string::npos)
        << printed;
  }
  now = CurrentMode();
  EXPECT_EQ(now.dmPelsWidth, 1024u);
  EXPECT_EQ(now.dmPelsHeight, 768u);
  EXPECT_EQ(GameWindow(), nullptr);
}

TEST_F(VirtualDesktop, AnUnlistedSizeTakesTheNextLargerMode) {
  WindowSettings("-1", "1");
  // taller than the modes of its width: the next mode must be larger both ways
  Cvar_Set("r_customWidth", "720");
  Cvar_Set("r_customHeight", "700");
  glwModeInfo_t larger = {};
  // The expected mode is asked of the layer instead of being written down, since the list depends
  // on Wine. The start below must then arrive at the same mode by its own path.
  ASSERT_TRUE(GLW_FindLargerMode(720, 700, &larger));
  EXPECT_GE(larger.width, 720);
  EXPECT_GE(larger.height, 700);
  EXPECT_GT(larger.bitsPerPixel, 14);
  rendererConfig_t config = {};
  {
    PrintCapture capture;
    EXPECT_EQ(FatalText([&] { GLW_StartVulkan(&config); }), "") << printed;
    EXPECT_NE(printed.find("...calling CDS: failed, bad mode\n...trying next higher resolution: ok\n"),
              std::string::npos)
        << printed;
  }
  EXPECT_EQ(int(CurrentMode().dmPelsWidth), larger.width);
  EXPECT_EQ(int(CurrentMode().dmPelsHeight), larger.height);
  // the picture keeps its size in the top-left corner of the larger mode
  EXPECT_EQ(config.vidWidth, 720);
  // The configuration keeps the requested 720 x 700 although the display runs at the larger size,
  // so code that draws must not take the display mode for the picture size.
  EXPECT_EQ(config.vidHeight, 700);
  GLW_ShutdownVulkan(true);
  EXPECT_EQ(CurrentMode().dmPelsWidth, 1024u);
}

TEST_F(VirtualDesktop, ASizeBeyondEveryModeIsAWindowWhichVulkanRefuses) {
  WindowSettings("-1", "1");
  Cvar_Set("r_customWidth", "4000");
  Cvar_Set("r_customHeight", "3000");
  rendererConfig_t config = {};
  PrintCapture capture;
  // The error comes after the whole ladder has failed: the exact mode, then the next larger one,
  // then a window in place of fullscreen. Vulkan does not accept that last step, so the start is
  // fatal.
  EXPECT_EQ(FatalText([&] { GLW_StartVulkan(&config); }),
            "GLW_StartVulkan() - could not load Vulkan subsystem\n");
  EXPECT_NE(printed.find("...calling CDS: failed, bad mode\n...trying next higher resolution: failed, "
                         "bad mode\n...restoring display settings\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("...WARNING: fullscreen unavailable in this mode\n"), std::string::npos);
  // No shutdown is called in this test. The window, the desktop mode and the loader must all have
  // been released by the failing start itself.
  EXPECT_EQ(GameWindow(), nullptr);
  EXPECT_EQ(CurrentMode().dmPelsWidth, 1024u);
  EXPECT_EQ(glw_state.vulkanLib, nullptr);
}

// The request is the same as in the Vulkan test before, but here the start makes a second attempt
// with mode 3 and 16 bits. It returns normally, so this test has to shut down itself.
TEST_F(VirtualDesktop, OpenGLFallsBackToMode3FullscreenAt16Bits) {
  WindowSettings("-1", "1");
  Cvar_Set("r_customWidth", "4000");
  Cvar_Set("r_customHeight", "3000");
  rendererConfig_t config = {};
  {
    PrintCapture capture;
    EXPECT_EQ(FatalText([&] { GLW_StartOpenGL(&config); }), "") << printed;
    EXPECT_NE(printed.find("...WARNING: fullscreen unavailable in this mode\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("...setting mode 3: 640 480 FS\n...using colorsbits of 16\n"),
              std::string::npos)
        << printed;
  }
  EXPECT_NE(GameWindow(), nullptr);
  EXPECT_EQ(config.vidWidth, 640);
  RECT r;
  GetWindowRect(GameWindow(), &r);
  // A window of 640 x 480 with a border would be wider than 640 here, so the width tells a
  // fullscreen window from an ordinary one.
  EXPECT_EQ(r.right - r.left, 640) << "the fallback's own fullscreen window";
  GLW_ShutdownOpenGL(true);
  EXPECT_EQ(GameWindow(), nullptr);
  EXPECT_EQ(CurrentMode().dmPelsWidth, 1024u);
}

}  // namespace
