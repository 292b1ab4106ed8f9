// What the files of the SDL2 window layer share: the window and display records, and
// the rules of the layer as plain functions that need no display.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "api/renderer_abi.h"
#include "common/core/window_flow.h"
#include "common/core/window_rules.h"

// ---------------------------------------------------------------- rules

// Moves a window of w x h at *x, *y left and up so that it ends inside the monitor
// when it fits, and never starts left of or above the monitor.
void GLW_PlaceWindow(int *x, int *y, int w, int h, const SDL_Rect *monitor);
// The display holding most of the rectangle, else the nearest one; -1 without any.
int GLW_NearestDisplay(const SDL_Rect *displays, int count, const SDL_Rect *rect);

// ---------------------------------------------------------------- state

typedef struct {
  SDL_Window *window;       // the game window; null when none exists
  int borderless;           // the windowed window was made without a frame
  SDL_Rect windowRect;      // screen rectangle of the game window
  int windowRectValid;
  int sysMsgTime;           // Sys_Milliseconds when the event being handled was taken
  int rawMouseX, rawMouseY; // relative motion summed over a frame ("in_lagged" 1)
  int lastMouseX, lastMouseY;  // the cursor at the last absolute motion
} winVars_t;

typedef struct {
  SDL_GLContext glContext;
  int driverLoaded;         // our reference on SDL's OpenGL library
  int vulkanLoaded;         // our reference on SDL's Vulkan loader
  int pixelFormatSet;       // the window was made with an OpenGL visual
  int fullscreen;           // the window was made for a fullscreen display mode
  int videoStarted;         // SDL's video subsystem runs for us
  rendererConfig_t *config;

  // The monitor under the window.
  int monitorWidth;
  int monitorHeight;
  int monitorX;
  int monitorY;
  int monitorIndex;         // SDL display index; -1 before the first look
  char monitorName[32];
  int desktopBitsPerPixel;
  SDL_Rect workArea;
  int monitorCount;

  SDL_DisplayMode desktopMode;
  int desktopModeKnown;
  SDL_DisplayMode appliedMode;
  int appliedModeKnown;

  uint16_t savedRamp[3][256];
  bool gammaUsable;
  bool gammaSet;
} glwState_t;

extern winVars_t g_wv;
extern glwState_t glw_state;

// Starts SDL's video subsystem once; false when there is no display to open.
bool GLW_StartVideo(void);
void GLW_StopVideo(void);
// Bits per pixel of an SDL mode: its bytes times 8, since SDL counts the X server's
// 32-bit pixels as 24.
int GLW_ModeBits(const SDL_DisplayMode *mode);

bool YGL_Init(const char *driverName);
void YGL_Shutdown(bool unload);
bool YGL_Loaded(void);  // the context entry points are known
bool YGL_FindSwapInterval(void);
void YGL_ApplySwapInterval(int interval);
SDL_GLContext YGL_CreateContext(SDL_Window *window);
void YGL_DeleteContext(SDL_GLContext context);
bool YGL_MakeCurrent(SDL_Window *window, SDL_GLContext context);
