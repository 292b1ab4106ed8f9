// The monitor under the game window, its display modes through GDI and its gamma ramp.
#include <cstring>

#include "client/client.h"
#include "common/core/common.h"
#include "common/core/sys_window.h"
#include "common/core/window_flow.h"
#include "win32/win_local.h"
#include "win32/window/win_glw.h"

// Keeps glw_state in step with the monitor under the game window and changes that monitor's mode
// and gamma ramp. GLW_UpdateMonitor picks the monitor, and the device name it stores steers the
// later mode and ramp calls; an empty name stands for the primary display. Mode requests pass
// through GLW_ChangeDisplayMode, which records the mode in force so that it can be applied again.
// GLW_SaveGammaRamp must have succeeded before GLW_RestoreGammaRamp writes anything back.
winVars_t g_wv;
glwState_t glw_state;

static const char *GLW_DeviceName(void) {
  return glw_state.displayName[0] ? glw_state.displayName : nullptr;
}

static bool GLW_ReadMode(const char *device, DEVMODEA *mode) {
  memset(mode, 0, sizeof(*mode));
  mode->dmSize = sizeof(*mode);
  return EnumDisplaySettingsA(device, ENUM_CURRENT_SETTINGS, mode) != 0;
}

bool GLW_CurrentMode(DEVMODEA *mode) { return GLW_ReadMode(GLW_DeviceName(), mode); }

// The caller hands the DC back through GLW_ReleaseMonitorDC before displayName changes: the name
// decides there between DeleteDC for a created DC and ReleaseDC for a borrowed one.
HDC GLW_MonitorDC(void) {
  if (glw_state.displayName[0]) {
    return CreateDCA(glw_state.displayName, nullptr, nullptr, nullptr);
  }
  return GetDC(GetDesktopWindow());
}

void GLW_ReleaseMonitorDC(HDC dc) {
  if (!dc) {
    return;
  }
  if (glw_state.displayName[0]) {
    DeleteDC(dc);
  } else {
    ReleaseDC(GetDesktopWindow(), dc);
  }
}

// The rectangle is x, y, width, height. With null the last window rectangle serves, then the
// console's, so there is a position to go by before the game window exists.
void GLW_UpdateMonitor(const int *rect) {
  glw_state.monitorCount = GetSystemMetrics(SM_CMONITORS);
  RECT want;
  if (rect) {
    // Turned into edges: 100, 50, 640, 480 becomes left 100, top 50, right 740, bottom 530.
    want = RECT{rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]};
  } else if (g_wv.winRectValid) {
    want = g_wv.winRect;
  } else {
    HWND console = Sys_ConsoleControl(0);
    if (console) {
      GetWindowRect(console, &g_wv.conRect);
    }
    want = g_wv.conRect;
  }

  HMONITOR monitor = MonitorFromRect(&want, MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXA info;
  memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  DEVMODEA mode;
  if (!monitor || !GetMonitorInfoA(monitor, &info) || !GLW_ReadMode(info.szDevice, &mode)) {
    // Nothing readable: the desktop's size at the origin, the primary display.
    HDC dc = GetDC(GetDesktopWindow());
    glw_state.monitorX = glw_state.monitorY = 0;
    glw_state.monitorWidth = GetDeviceCaps(dc, HORZRES);
    glw_state.monitorHeight = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(GetDesktopWindow(), dc);
    glw_state.displayName[0] = '\0';
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &glw_state.workArea, 0);
    return;
  }

  const RECT &r = info.rcMonitor;
  int width = r.right - r.left;
  int height = r.bottom - r.top;
  // On a scaled desktop the monitor rectangle can be smaller than the real mode, such as 1536x864
  // for 1920x1080. A nonzero scale makes the mode's pixels the size; the origin still comes from
  // the rectangle.
  const int scale = GLW_DesktopScale(int(mode.dmPelsWidth), int(mode.dmPelsHeight), width, height);
  if (scale) {
    Com_Printf("^3...detected DPI scale: %i%%\n", scale);
    width = int(mode.dmPelsWidth);
    height = int(mode.dmPelsHeight);
  }

  if (width != glw_state.monitorWidth || height != glw_state.monitorHeight ||
      r.left != glw_state.monitorX || r.top != glw_state.monitorY ||
      monitor != glw_state.hMonitor) {
    // Noted first, because a successful restore clears gammaSet. The restore must also run before
    // displayName is overwritten, since it opens the old monitor by that name.
    const bool hadRamp = glw_state.gammaSet;
    GLW_RestoreGammaRamp();
    glw_state.monitorWidth = width;
    glw_state.monitorHeight = height;
    glw_state.monitorX = r.left;
    glw_state.monitorY = r.top;
    glw_state.hMonitor = monitor;
    glw_state.desktopBitsPixel = int(mode.dmBitsPerPel);
    Y_strncpyz(glw_state.displayName, info.szDevice, sizeof(glw_state.displayName));
    Com_Printf("...current monitor: %ix%i@%i,%i %s\n", width, height, int(r.left), int(r.top),
               glw_state.displayName);
    const rendererExports_t *re = CL_RendererExports();
    // The old monitor has its own ramp back; the renderer now puts the game's ramp on the new one.
    if (hadRamp && re && re->ReapplyGamma) {
      re->ReapplyGamma();
    }
  }
  // Refreshed even when the monitor is the same, since a moved or resized taskbar changes only the
  // work area.
  glw_state.workArea = info.rcWork;
}

// Returns 0 for success, -1 when the current mode can't be read, otherwise the DISP_CHANGE code.
static int GLW_ChangeDisplayMode(DEVMODEA *request) {
  DEVMODEA current;
  if (!GLW_CurrentMode(&current)) {
    return -1;
  }
  // A mode already in force is not set again. Zero depth or rate in the request matches anything:
  // 1920x1080 with rate 0 is met by 1920x1080 at 144 Hz, and the full current mode is recorded as
  // applied.
  if (current.dmDisplayFrequency && current.dmPelsWidth == request->dmPelsWidth &&
      current.dmPelsHeight == request->dmPelsHeight &&
      (!request->dmBitsPerPel || current.dmBitsPerPel == request->dmBitsPerPel) &&
      (!request->dmDisplayFrequency || current.dmDisplayFrequency == request->dmDisplayFrequency)) {
    glw_state.appliedMode = current;
    glw_state.appliedModeKnown = 1;
    return 0;
  }
  DEVMODEA want = *request;
  // An all-zero request means the desktop's mode. The recursion goes one level deep, as a mode
  // that was read has a size.
  if (!want.dmDisplayFrequency && !want.dmPelsWidth && !want.dmPelsHeight && !want.dmBitsPerPel &&
      glw_state.desktopModeKnown) {
    return GLW_ChangeDisplayMode(&glw_state.desktopMode);
  }
  LONG result;
  // CDS_FULLSCREEN marks the change as temporary, so it is not stored as the user's setting.
  if (glw_state.displayName[0]) {
    result = ChangeDisplaySettingsExA(glw_state.displayName, &want, nullptr, CDS_FULLSCREEN,
                                      nullptr);
  } else {
    result = ChangeDisplaySettingsA(&want, 0);
  }
  if (result != DISP_CHANGE_SUCCESSFUL) {
    return int(result);
  }
  glw_state.appliedMode = want;
  glw_state.appliedModeKnown = 1;
  return 0;
}

int GLW_ChangeDisplaySettings(const glwModeInfo_t *request) {
  DEVMODEA mode;
  memset(&mode, 0, sizeof(mode));
  mode.dmSize = sizeof(mode);
  mode.dmPelsWidth = DWORD(request->width);
  mode.dmPelsHeight = DWORD(request->height);
  // Windows heeds only the members named in dmFields, so a zero depth or rate is left out instead
  // of being asked for as 0.
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  if (request->bitsPerPixel) {
    mode.dmBitsPerPel = DWORD(request->bitsPerPixel);
    mode.dmFields |= DM_BITSPERPEL;
  }
  if (request->refreshRate) {
    mode.dmDisplayFrequency = DWORD(request->refreshRate);
    mode.dmFields |= DM_DISPLAYFREQUENCY;
  }
  return GLW_ChangeDisplayMode(&mode);
}

bool GLW_CurrentModeInfo(glwModeInfo_t *info) {
  DEVMODEA mode;
  if (!GLW_CurrentMode(&mode)) {
    return false;
  }
  *info = glwModeInfo_t{int(mode.dmPelsWidth), int(mode.dmPelsHeight), int(mode.dmBitsPerPel),
                        int(mode.dmDisplayFrequency)};
  return true;
}

int GLW_ReapplyDisplayMode(void) {
  if (!glw_state.appliedModeKnown) {
    return -1;
  }
  // A copy, because GLW_ChangeDisplayMode writes appliedMode while it works from the request.
  DEVMODEA mode = glw_state.appliedMode;
  return GLW_ChangeDisplayMode(&mode);
}

// A null mode returns the display to the settings stored in the registry. Reading the mode
// afterwards makes desktopMode the user's own, not the game's.
void GLW_ResetDisplaySettings(void) {
  if (glw_state.displayName[0]) {
    ChangeDisplaySettingsExA(glw_state.displayName, nullptr, nullptr, 0, nullptr);
  } else {
    ChangeDisplaySettingsA(nullptr, 0);
  }
  glw_state.desktopModeKnown = GLW_CurrentMode(&glw_state.desktopMode);
}

// Takes the first mode in the driver's order that is wide and tall enough, not the closest one.
// The depth test admits 15 bits and more. Enumeration past the last mode fails, which ends the
// loop with found untouched.
bool GLW_FindLargerMode(int w, int h, glwModeInfo_t *found) {
  const char *device = GLW_DeviceName();
  for (DWORD i = 0;; i++) {
    DEVMODEA mode;
    memset(&mode, 0, sizeof(mode));
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(device, i, &mode)) {
      return false;
    }
    if (int(mode.dmPelsWidth) >= w && int(mode.dmPelsHeight) >= h && mode.dmBitsPerPel > 14) {
      *found = glwModeInfo_t{int(mode.dmPelsWidth), int(mode.dmPelsHeight), int(mode.dmBitsPerPel),
                             int(mode.dmDisplayFrequency)};
      return true;
    }
  }
}

// A remote session, or a session other than the console's, must not take the
// display's ramp.
static bool GLW_ForeignSession(void) {
  if (GetSystemMetrics(SM_REMOTESESSION)) {
    return true;
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Terminal Server\\", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    // Without the key there is nothing to compare with, and the session counts as the console's
    // own.
    return false;
  }
  DWORD glass = 0, size = sizeof(glass), type = 0;
  const bool haveGlass = RegQueryValueExA(key, "GlassSessionId", nullptr, &type,
                                          reinterpret_cast<BYTE *>(&glass), &size) == ERROR_SUCCESS &&
                         size == sizeof(glass);
  RegCloseKey(key);
  DWORD session = 0;
  // A missing value or a failed session query also counts as not foreign; only two known and
  // different ids do.
  return haveGlass && ProcessIdToSessionId(GetCurrentProcessId(), &session) && session != glass;
}

bool GLW_SaveGammaRamp(rendererConfig_t *config) {
  config->hardwareGamma = 0;
  // Cleared before the early returns, so that after a failed save GLW_RestoreGammaRamp does
  // nothing.
  glw_state.gammaUsable = false;
  glw_state.gammaSet = false;
  if (GLW_ForeignSession()) {
    return false;
  }
  HDC dc = GLW_MonitorDC();
  // Only a ramp that can be read and written back unchanged may be restored later.
  const bool works = dc && GetDeviceGammaRamp(dc, glw_state.savedRamp) &&
                     SetDeviceGammaRamp(dc, glw_state.savedRamp);
  GLW_ReleaseMonitorDC(dc);
  if (!works) {
    return false;
  }
  // A ramp can pass the round trip and still be refused by GLW_CheckSavedRamp; hardware gamma then
  // stays off and nothing is restored later.
  config->hardwareGamma = GLW_CheckSavedRamp(glw_state.savedRamp) ? 1 : 0;
  glw_state.gammaUsable = config->hardwareGamma != 0;
  return glw_state.gammaUsable;
}

void GLW_SetGammaRamp(const byte *red, const byte *green, const byte *blue) {
  if (!gw_active) {
    return;
  }
  static uint16_t ramp[3][256];
  Com_DPrintf("performing gamma clamp.\n");
  GLW_BuildGammaRamp(red, green, blue, ramp);
  HDC dc = GLW_MonitorDC();
  if (dc && SetDeviceGammaRamp(dc, ramp)) {
    // Tells GLW_RestoreGammaRamp and GLW_UpdateMonitor that the display carries the game's ramp.
    glw_state.gammaSet = true;
  } else {
    Com_Printf("^3SetDeviceGammaRamp failed.\n");
  }
  GLW_ReleaseMonitorDC(dc);
}

void GLW_RestoreGammaRamp(void) {
  if (!glw_state.gammaSet || !glw_state.gammaUsable) {
    return;
  }
  HDC dc = GLW_MonitorDC();
  if (dc && SetDeviceGammaRamp(dc, glw_state.savedRamp)) {
    // Cleared only on success, so a failed restore is tried again at the next call.
    glw_state.gammaSet = false;
  }
  GLW_ReleaseMonitorDC(dc);
}
