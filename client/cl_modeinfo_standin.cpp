// Stand-in for the client's video-mode answers and key release (see the header).
#include "client/cl_modeinfo_standin.h"

#include <cstdlib>

#include "common/core/common.h"

namespace {

// Turns a video mode number into a width, height and window aspect, taking them from a fixed
// table, the desktop size or the custom cvars. CL_GetModeInfo picks the source by number; the
// desktop and custom cases share CL_CustomPixelAspect, while table rows carry their own pixel
// aspect. No state is kept between calls, and the key release has an empty body.
struct vidMode_t {
  const char *description;
  int width;
  int height;
  float pixelAspect;
};

const vidMode_t cl_vidModes[] = {
    {"Mode  0: 320x240", 320, 240, 1},
    {"Mode  1: 400x300", 400, 300, 1},
    {"Mode  2: 512x384", 512, 384, 1},
    {"Mode  3: 640x480", 640, 480, 1},
    {"Mode  4: 800x600", 800, 600, 1},
    {"Mode  5: 960x720", 960, 720, 1},
    {"Mode  6: 1024x768", 1024, 768, 1},
    {"Mode  7: 1152x864", 1152, 864, 1},
    {"Mode  8: 1280x1024 (5:4)", 1280, 1024, 1},
    {"Mode  9: 1600x1200", 1600, 1200, 1},
    {"Mode 10: 2048x1536", 2048, 1536, 1},
    {"Mode 11: 856x480 (wide)", 856, 480, 1},
    {"Mode 12: 1280x960", 1280, 960, 1},
    {"Mode 13: 1280x720", 1280, 720, 1},
    {"Mode 14: 1280x800 (16:10)", 1280, 800, 1},
    {"Mode 15: 1366x768", 1366, 768, 1},
    {"Mode 16: 1440x900 (16:10)", 1440, 900, 1},
    {"Mode 17: 1600x900", 1600, 900, 1},
    {"Mode 18: 1680x1050 (16:10)", 1680, 1050, 1},
    {"Mode 19: 1920x1080", 1920, 1080, 1},
    {"Mode 20: 1920x1200 (16:10)", 1920, 1200, 1},
    {"Mode 21: 2560x1080 (21:9)", 2560, 1080, 1},
    {"Mode 22: 3440x1440 (21:9)", 3440, 1440, 1},
    {"Mode 23: 3840x2160", 3840, 2160, 1},
    {"Mode 24: 4096x2160 (4K)", 4096, 2160, 1},
};
// Derived from the array, so a new row widens the accepted range by itself; the 25 rows here make
// 24 the highest mode.
const int cl_numVidModes = int(sizeof(cl_vidModes) / sizeof(cl_vidModes[0]));

// An unregistered aspect cvar reads 0; the registered default is 1.
float CL_CustomPixelAspect(void) {
  cvar_t *cv = Cvar_FindVar("r_customPixelAspect");
  return cv ? cv->value : 1.0f;
}

}  // namespace

bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS,
                    int dw, int dh, bool fullscreen) {
  // The text replaces mode before the range check, so "30" is refused like any number past the
  // table. Text without a leading number reads as 0 and selects mode 0.
  if (fullscreen && modeFS && *modeFS) {
    mode = atoi(modeFS);
  }
  if (mode < -2 || mode >= cl_numVidModes) {
    return false;
  }
  if (mode == -2) {
    if (dw && dh) {
      *width = dw;
      *height = dh;
      *windowAspect = float(dw) / (float(dh) * CL_CustomPixelAspect());
    } else {
      *width = 640;
      *height = 480;
      *windowAspect = 640.0f / 480.0f;
    }
    return true;
  }
  if (mode == -1) {
    *width = Cvar_VariableIntegerValue("r_customWidth");
    *height = Cvar_VariableIntegerValue("r_customHeight");
    *windowAspect = float(*width) / (float(*height) * CL_CustomPixelAspect());
    return true;
  }
  // The checks above leave only 0..24 here. A row's position is its mode number, so rows must keep
  // their order: 19 gives 1920x1080 and an aspect of about 1.78.
  const vidMode_t &vm = cl_vidModes[mode];
  *width = vm.width;
  *height = vm.height;
  *windowAspect = float(vm.width) / (float(vm.height) * vm.pixelAspect);
  return true;
}

void Key_ClearStates(void) {}
