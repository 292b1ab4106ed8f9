// The window layers' mode flow, the same on every platform: the video mode resolved,
// the display switched for fullscreen with its fallbacks, the window made, and the
// OpenGL start's fallbacks between modes and drivers. Each platform's window layer
// gives the flow the operations below it.
#pragma once

#include "api/renderer_abi.h"
#include "common/core/window_rules.h"

// 0 success, 1 fullscreen unavailable (a window was made), 2 mode impossible.
int GLW_SetMode(int mode, const char *modeFS, int colorBits, bool fullscreen, bool vulkan);
void GLW_PrintModeWarning(int result, int mode);
// The OpenGL start's mode from the settings, then mode 3 fullscreen at 16 bits; false
// (the driver abandoned) when neither works.
bool GLW_SetOpenGLMode(void);
// The configured driver, else "opengl32" (which then becomes the setting); fatal
// when neither loads.
void GLW_LoadOpenGLDriver(void);

// ---------------------------------------------------------------- given by the platform

// The renderer configuration of the running start.
rendererConfig_t *GLW_Config(void);
void GLW_KeepConfig(rendererConfig_t *config);
// The current monitor's size and the desktop's bits per pixel.
void GLW_MonitorMetrics(int *width, int *height, int *desktopBits);
bool GLW_DesktopModeKnown(void);
// A fullscreen display mode of ours is in force.
bool GLW_FullscreenInForce(void);
// Prints "...restoring display settings", gives the display its registry mode back
// and clears the fullscreen flag.
void GLW_RestoreDesktop(void);
bool GLW_CreateWindow(int width, int height, int colorBits, bool fullscreen, bool vulkan);
// A display-change result code (0 success).
int GLW_ChangeDisplaySettings(const glwModeInfo_t *request);
// The mode to try when the asked one is refused (the smallest at least w x h on SDL,
// the first the display lists on Windows); false when the monitor has none.
bool GLW_FindLargerMode(int w, int h, glwModeInfo_t *found);
bool GLW_CurrentModeInfo(glwModeInfo_t *mode);
// Asked before a window on a desktop of low colour depth; false gives up the mode.
bool GLW_ConfirmLowDepth(void);
// The window of a failed attempt goes, with its context.
void GLW_DropWindow(void);
// A failed OpenGL start: context, window and driver gone.
void GLW_AbandonOpenGL(void);
// The driver by name with the start's first mode and its fallbacks.
bool GLW_LoadOpenGL(const char *driverName);
// The window without messages, and its pixel-format mark cleared.
void GLW_DestroyWindow(void);
// The window comes up and takes the input.
void GLW_ShowWindow(void);
bool YVK_Init(void);
void YVK_Shutdown(bool unload);
