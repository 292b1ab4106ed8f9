// The monitor under the game window, its display modes and its gamma ramp, on SDL2.
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"

// Tracks which SDL display lies under the game window and handles that display's modes and gamma
// ramp. GLW_StartVideo has to succeed before the rest can learn anything from SDL;
// GLW_UpdateMonitor then picks the display, and the mode functions work on the index it stores in
// glw_state. A mode that was accepted is remembered there as the applied mode, so it can be given
// to a window made later or asked for again. The gamma functions form a chain: a ramp is saved
// first, and only a usable saved one is put back.
winVars_t g_wv;
// Index -1 means no display has been chosen yet: GLW_ChangeDisplaySettings refuses it, while
// GLW_ResetDisplaySettings takes display 0 instead.
glwState_t glw_state = {.monitorIndex = -1};
// While this is zero, GLW_SetGammaRamp leaves the display's ramp alone.
int gw_active = 1;

bool GLW_StartVideo(void) {
  if (glw_state.videoStarted) {
    return true;
  }
  // The engine keeps its own signal handlers; SDL must not replace them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Com_Printf("...SDL video: %s\n", SDL_GetError());
    return false;
  }
  // Without a display SDL falls back to drawing nowhere; a window nobody sees is no
  // window, unless that driver was asked for by name.
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy")) &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    Com_Printf("...SDL video: no display to open\n");
    // The subsystem did start, so it has to be released here; videoStarted is still 0, and
    // GLW_StopVideo would skip it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  glw_state.videoStarted = 1;
  return true;
}

void GLW_StopVideo(void) {
  if (!glw_state.videoStarted) {
    return;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  glw_state.videoStarted = 0;
  // The next start may find another display set-up.
  glw_state.monitorIndex = -1;
  // With the index and size cleared, the next GLW_UpdateMonitor sees a change and fills in the
  // whole monitor record again. The remembered modes go too, since they belong to the old set-up.
  glw_state.monitorWidth = glw_state.monitorHeight = 0;
  glw_state.desktopModeKnown = 0;
  glw_state.appliedModeKnown = 0;
}

// The result depends on storage size, not colour depth: RGB565 takes 2 bytes and gives 16, RGB888
// takes 4 bytes and gives 32. Requests are compared with this number, so a request for 24 does not
// match a mode stored in 4 bytes.
int GLW_ModeBits(const SDL_DisplayMode *mode) { return SDL_BYTESPERPIXEL(mode->format) * 8; }

// The rectangle is x, y, width, height. Null means the game window's last known rectangle, or one
// pixel at the origin when there is none.
void GLW_UpdateMonitor(const int *rect) {
  SDL_Rect want = {0, 0, 1, 1};
  if (rect) {
    want = SDL_Rect{rect[0], rect[1], rect[2], rect[3]};
  } else if (g_wv.windowRectValid) {
    want = g_wv.windowRect;
  }

  enum { MAX_DISPLAYS = 16 };
  SDL_Rect bounds[MAX_DISPLAYS];
  int count = SDL_GetNumVideoDisplays();
  if (count > MAX_DISPLAYS) {
    count = MAX_DISPLAYS;
  }
  int n = 0;
  // Stopping at the first unreadable display keeps positions in bounds equal to SDL's display
  // indices; only the first n entries are filled and searched.
  for (; n < count; n++) {
    if (SDL_GetDisplayBounds(n, &bounds[n]) != 0) {
      break;
    }
  }
  // SDL reports failure as a negative count, which is stored as no monitors.
  glw_state.monitorCount = count < 0 ? 0 : count;
  int index = GLW_NearestDisplay(bounds, n, &want);
  SDL_DisplayMode mode;
  if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) {
    // Nothing readable: the primary display's desktop size at the origin.
    SDL_DisplayMode desk = {};
    SDL_GetDesktopDisplayMode(0, &desk);
    glw_state.monitorX = glw_state.monitorY = 0;
    glw_state.monitorWidth = desk.w;
    glw_state.monitorHeight = desk.h;
    glw_state.monitorIndex = 0;
    glw_state.monitorName[0] = '\0';
    glw_state.workArea = SDL_Rect{0, 0, desk.w, desk.h};
    return;
  }

  const SDL_Rect &b = bounds[index];
  int width = b.w;
  int height = b.h;
  // A nonzero scale means the bounds are not in the mode's pixels, so the size comes from the
  // mode; the position still comes from the bounds.
  int scale = GLW_DesktopScale(mode.w, mode.h, b.w, b.h);
  if (scale) {
    Com_Printf("^3...detected DPI scale: %i%%\n", scale);
    width = mode.w;
    height = mode.h;
  }

  if (width != glw_state.monitorWidth || height != glw_state.monitorHeight ||
      b.x != glw_state.monitorX || b.y != glw_state.monitorY || index != glw_state.monitorIndex) {
    // The old ramp goes back before the record moves on to the new monitor data.
    GLW_RestoreGammaRamp();
    glw_state.monitorWidth = width;
    glw_state.monitorHeight = height;
    glw_state.monitorX = b.x;
    glw_state.monitorY = b.y;
    glw_state.monitorIndex = index;
    glw_state.desktopBitsPerPixel = GLW_ModeBits(&mode);
    const char *name = SDL_GetDisplayName(index);
    Y_strncpyz(glw_state.monitorName, name ? name : "", sizeof(glw_state.monitorName));
    Com_Printf("...current monitor: %ix%i@%i,%i %s\n", width, height, b.x, b.y,
               glw_state.monitorName);
  }

  // Read on each call, outside the change test, because a desktop panel can alter the work area
  // while the monitor stays the same.
  if (SDL_GetDisplayUsableBounds(index, &glw_state.workArea) != 0) {
    glw_state.workArea = b;
  }
}

// Listed modes of the monitor, as the rules see them.
static int GLW_ListModes(glwModeInfo_t *out, SDL_DisplayMode *sdlModes, int max) {
  int count = SDL_GetNumDisplayModes(glw_state.monitorIndex);
  int n = 0;
  // An unreadable mode is skipped in both arrays at once, so out[i] and sdlModes[i] describe the
  // same mode even when i is not SDL's own mode number.
  for (int i = 0; i < count && n < max; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(glw_state.monitorIndex, i, &m) != 0) {
      continue;
    }
    sdlModes[n] = m;
    out[n] = glwModeInfo_t{m.w, m.h, GLW_ModeBits(&m), m.refresh_rate};
    n++;
  }
  return n;
}

// Makes the mode the applied one, switching a fullscreen window's display over to it.
static int GLW_ApplyMode(const SDL_DisplayMode *mode) {
  // Without a fullscreen window the mode is only recorded, and GLW_CreateWindow hands it to the
  // next fullscreen window. If SDL refuses the switch, the previously applied mode stays on
  // record.
  if (g_wv.window && glw_state.fullscreen && SDL_SetWindowDisplayMode(g_wv.window, mode) != 0) {
    return -1;
  }
  glw_state.appliedMode = *mode;
  glw_state.appliedModeKnown = 1;
  return 0;
}

// Returns 0 on success, -1 when the current mode cannot be read or SDL refuses the switch, and -2
// when no listed mode fits. Zero bits or refresh rate match anything: 1280x720 with 0 and 60
// accepts any depth at 60 Hz.
int GLW_ChangeDisplaySettings(const glwModeInfo_t *request) {
  SDL_DisplayMode current;
  if (glw_state.monitorIndex < 0 || SDL_GetCurrentDisplayMode(glw_state.monitorIndex, &current) != 0) {
    return -1;
  }
  glwModeInfo_t want = *request;
  // A current mode that already fits is recorded without a search. A refresh rate of 0 is SDL's
  // "unspecified", so such a mode goes through the list instead.
  if (current.refresh_rate && current.w == want.width && current.h == want.height &&
      (!want.bitsPerPixel || want.bitsPerPixel == GLW_ModeBits(&current)) &&
      (!want.refreshRate || want.refreshRate == current.refresh_rate)) {
    glw_state.appliedMode = current;
    glw_state.appliedModeKnown = 1;
    return 0;
  }
  // An all-zero request asks for the desktop mode, which is known once GLW_ResetDisplaySettings
  // has read it.
  if (!want.width && !want.height && !want.bitsPerPixel && !want.refreshRate &&
      glw_state.desktopModeKnown) {
    const SDL_DisplayMode &d = glw_state.desktopMode;
    want = glwModeInfo_t{d.w, d.h, GLW_ModeBits(&d), d.refresh_rate};
  }

  // SDL changes modes only to ones the display lists.
  enum { MAX_MODES = 256 };
  static glwModeInfo_t modes[MAX_MODES];
  static SDL_DisplayMode sdlModes[MAX_MODES];
  int n = GLW_ListModes(modes, sdlModes, MAX_MODES);
  // The first match wins. SDL lists deeper colour and higher refresh rates first among modes of
  // one size, so fields left at 0 get the best the display lists.
  for (int i = 0; i < n; i++) {
    if (modes[i].width == want.width && modes[i].height == want.height &&
        (!want.bitsPerPixel || want.bitsPerPixel == modes[i].bitsPerPixel) &&
        (!want.refreshRate || want.refreshRate == modes[i].refreshRate)) {
      return GLW_ApplyMode(&sdlModes[i]);
    }
  }
  return -2;
}

// The smallest listed mode at least w x h; false when the display has none.
bool GLW_FindLargerMode(int w, int h, glwModeInfo_t *found) {
  enum { MAX_MODES = 256 };
  static glwModeInfo_t modes[MAX_MODES];
  static SDL_DisplayMode sdlModes[MAX_MODES];
  int n = GLW_ListModes(modes, sdlModes, MAX_MODES);
  int best = GLW_LargerMode(modes, n, w, h);
  // On failure the caller's record is left unwritten.
  if (best < 0) {
    return false;
  }
  *found = modes[best];
  return true;
}

int GLW_ReapplyDisplayMode(void) {
  if (!glw_state.appliedModeKnown) {
    return -1;
  }
  const SDL_DisplayMode &m = glw_state.appliedMode;
  // Copied by value first, because the call below may overwrite the applied mode that m refers to.
  glwModeInfo_t want = {m.w, m.h, GLW_ModeBits(&m), m.refresh_rate};
  return GLW_ChangeDisplaySettings(&want);
}

void GLW_ResetDisplaySettings(void) {
  // Leaving fullscreen gives the display its desktop mode back.
  if (g_wv.window && (SDL_GetWindowFlags(g_wv.window) & SDL_WINDOW_FULLSCREEN)) {
    SDL_SetWindowFullscreen(g_wv.window, 0);
  }
  int index = glw_state.monitorIndex < 0 ? 0 : glw_state.monitorIndex;
  // Read after fullscreen is left. The applied mode is kept, so GLW_ReapplyDisplayMode can still
  // return to it.
  glw_state.desktopModeKnown = SDL_GetDesktopDisplayMode(index, &glw_state.desktopMode) == 0;
}

bool GLW_SaveGammaRamp(rendererConfig_t *config) {
  // Cleared before anything can fail, so an early return leaves GLW_RestoreGammaRamp with nothing
  // to do.
  config->hardwareGamma = 0;
  glw_state.gammaUsable = false;
  glw_state.gammaSet = false;
  if (!g_wv.window) {
    return false;
  }
  uint16_t(*r)[256] = glw_state.savedRamp;
  // Only a ramp that can be read and written back unchanged may be restored later.
  if (SDL_GetWindowGammaRamp(g_wv.window, r[0], r[1], r[2]) != 0 ||
      SDL_SetWindowGammaRamp(g_wv.window, r[0], r[1], r[2]) != 0) {
    return false;
  }
  config->hardwareGamma = GLW_CheckSavedRamp(glw_state.savedRamp) ? 1 : 0;
  glw_state.gammaUsable = config->hardwareGamma != 0;
  return glw_state.gammaUsable;
}

void GLW_SetGammaRamp(const byte *red, const byte *green, const byte *blue) {
  if (!gw_active || !g_wv.window) {
    return;
  }
  static uint16_t ramp[3][256];
  Com_DPrintf("performing gamma clamp.\n");
  GLW_BuildGammaRamp(red, green, blue, ramp);
  // gammaSet records that the display now differs from the saved ramp; a failed call leaves its
  // earlier value.
  if (SDL_SetWindowGammaRamp(g_wv.window, ramp[0], ramp[1], ramp[2]) == 0) {
    glw_state.gammaSet = true;
  } else {
    Com_Printf("^3SetDeviceGammaRamp failed.\n");
  }
}

void GLW_RestoreGammaRamp(void) {
  if (!glw_state.gammaSet || !glw_state.gammaUsable || !g_wv.window) {
    return;
  }
  uint16_t(*r)[256] = glw_state.savedRamp;
  // If SDL refuses, gammaSet stays true and a later call tries again.
  if (SDL_SetWindowGammaRamp(g_wv.window, r[0], r[1], r[2]) == 0) {
    glw_state.gammaSet = false;
  }
}
