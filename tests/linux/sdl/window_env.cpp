// The runtime the window layer leans on in this program: zone memory and cvars, with
// the window and video-mode cvars the client registers, at the client's defaults.
#include <gtest/gtest.h>
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>

#include <cstdlib>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

namespace {

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Harness_InitCore(nullptr, nullptr);
    Com_ResetErrorState();
    struct {
      const char *name, *value;
      unsigned flags;
    } const cvars[] = {
        {"r_allowSoftwareGL", "0", CVAR_LATCH},
        {"r_swapInterval", "0", CVAR_ARCHIVE_ND},
        {"r_glDriver", "opengl32", CVAR_ARCHIVE_ND | CVAR_LATCH},
        {"r_displayRefresh", "0", CVAR_LATCH},
        {"vid_xpos", "3", CVAR_ARCHIVE},
        {"vid_ypos", "22", CVAR_ARCHIVE},
        {"r_noborder", "0", CVAR_ARCHIVE_ND | CVAR_LATCH},
        {"r_mode", "-2", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_modeFullscreen", "-2", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_customPixelAspect", "1", CVAR_ARCHIVE_ND | CVAR_LATCH},
        {"r_customWidth", "1600", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_customHeight", "1024", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_colorbits", "0", CVAR_ARCHIVE_ND | CVAR_LATCH},
        {"r_stencilbits", "8", CVAR_ARCHIVE_ND | CVAR_LATCH},
        {"r_depthbits", "0", CVAR_ARCHIVE_ND | CVAR_LATCH},
        {"r_drawBuffer", "GL_BACK", CVAR_CHEAT},
    };
    for (const auto &c : cvars) {
      Cvar_Get(c.name, c.value, c.flags);
    }
    // An X server resets when its last client leaves, and refuses connections while
    // it does; the window layer closes its connection at every unloading shutdown.
    if (getenv("DISPLAY")) {
      keepDisplay_ = XOpenDisplay(nullptr);
    }
  }
  void TearDown() override {
    if (keepDisplay_) {
      XCloseDisplay(keepDisplay_);
    }
  }

 private:
  Display *keepDisplay_ = nullptr;
};

::testing::Environment *const windowEnvironment =
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace
