// What the files of the Windows window layer share: the game window's record, the
// window and display state, and the loaders of the graphics libraries.
#pragma once

#include <windows.h>

#include <cstdint>

#include "api/renderer_abi.h"
#include "common/core/window_flow.h"
#include "common/core/window_rules.h"

typedef struct cvar_s cvar_t;

// The game window, shared by the window, mouse and key code.
typedef struct {
  HWND hWnd;                // the game window; null when none exists
  HINSTANCE hInstance;      // the program instance
  int borderless;           // the windowed window was made without a frame ("r_noborder")
  int sysMsgTime;           // Sys_Milliseconds of the message being dispatched
  RECT conRect;             // the system console window's screen rectangle
  RECT winRect;             // the game window's screen rectangle
  int winRectValid;
  int rawMouseX, rawMouseY; // raw-input motion while "in_lagged" is set
  int lastMouseX, lastMouseY;
} winVars_t;

typedef struct {
  HDC hDC;                  // of the game window, OpenGL only
  HGLRC hGLRC;
  HMODULE openGLLib;        // the OpenGL driver library
  HMODULE vulkanLib;        // the Vulkan loader
  int pixelFormatSet;       // a window takes one pixel format in its life
  int fullscreen;           // the window was made for a fullscreen display mode
  rendererConfig_t *config;
  PIXELFORMATDESCRIPTOR pfd;  // the requested, then the chosen format
  cvar_t *maskMinidriver;
  cvar_t *stereoEnabled;
  cvar_t *verbose;
  int classRegistered;

  // The monitor under the window.
  int monitorWidth;
  int monitorHeight;
  int monitorX;
  int monitorY;
  HMONITOR hMonitor;
  char displayName[32];     // empty: the primary display, through the desktop window
  int desktopBitsPixel;
  RECT workArea;
  int monitorCount;

  DEVMODEA desktopMode;     // read after the last reset
  int desktopModeKnown;
  DEVMODEA appliedMode;     // the last mode set or found in place
  int appliedModeKnown;

  uint16_t savedRamp[3][256];
  bool gammaUsable;         // the saved ramp may be written back
  bool gammaSet;            // a ramp of ours is on the display
} glwState_t;

extern winVars_t g_wv;
extern glwState_t glw_state;

#define WINDOW_CLASS_NAME "Dravik Velt"

// ---------------------------------------------------------------- display (win_display.cpp)

// The monitor's current mode; false when it cannot be read.
bool GLW_CurrentMode(DEVMODEA *mode);
// A device context for the monitor (released with GLW_ReleaseMonitorDC).
HDC GLW_MonitorDC(void);
void GLW_ReleaseMonitorDC(HDC dc);

// ---------------------------------------------------------------- pixel formats (win_glimp.cpp)

// The best of formats[0..count-1] (format number = index + 1) for the request, by the
// flags, type, depth and stencil gates and the colour, depth, stencil order; a request
// for composition that nothing meets is walked again without it. 0 when none fits.
int GLW_ChoosePixelFormat(const PIXELFORMATDESCRIPTOR *formats, int count,
                          const PIXELFORMATDESCRIPTOR *request, bool allowSoftware, bool verbose);

// ---------------------------------------------------------------- loaders (win_qgl.cpp)

bool YGL_Init(const char *driverName);
void YGL_Shutdown(bool unload);
bool YGL_Loaded(void);  // the make-current entry is known

typedef HGLRC(WINAPI *ywglCreateContext_t)(HDC);
typedef BOOL(WINAPI *ywglDeleteContext_t)(HGLRC);
typedef HGLRC(WINAPI *ywglGetCurrentContext_t)(void);
typedef PROC(WINAPI *ywglGetProcAddress_t)(LPCSTR);
typedef BOOL(WINAPI *ywglMakeCurrent_t)(HDC, HGLRC);
typedef BOOL(WINAPI *ywglSwapIntervalEXT_t)(int);

extern ywglCreateContext_t ywglCreateContext;
extern ywglDeleteContext_t ywglDeleteContext;
extern ywglGetCurrentContext_t ywglGetCurrentContext;
extern ywglGetProcAddress_t ywglGetProcAddress;
extern ywglMakeCurrent_t ywglMakeCurrent;
extern ywglSwapIntervalEXT_t ywglSwapIntervalEXT;

// ---------------------------------------------------------------- window procedure (win_wndproc.cpp)

LRESULT WINAPI WIN_WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
