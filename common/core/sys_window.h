// The window layer's services, declared once; linux/sdl (and win32/) implement them.
// The renderer reaches most of them through its import table; the client and the
// window procedure call the rest.
#pragma once

#include <cstdint>

#include "api/renderer_abi.h"

// Start the platform for a renderer: the window in the configured mode with its OpenGL
// context or Vulkan surface, the window fields of the configuration filled. Failure
// is a fatal error.
void GLW_StartOpenGL(rendererConfig_t *config);
void GLW_ShutdownOpenGL(qboolean unloadDriver);
void GLW_StartVulkan(rendererConfig_t *config);
void GLW_ShutdownVulkan(qboolean unloadLoader);
// Applies a changed "r_swapInterval" and presents the back buffer.
void GLimp_EndFrame(void);

// Hardware gamma: the display's ramp is saved once per renderer start and written
// back on shutdown.
bool GLW_SaveGammaRamp(rendererConfig_t *config);
void GLW_SetGammaRamp(const byte *red, const byte *green, const byte *blue);
void GLW_RestoreGammaRamp(void);

// Entry points of the loaded graphics libraries.
void *GLW_GetProcAddress(const char *name);
rvkVoidFunction_t GLW_VkGetInstanceProcAddr(void *instance, const char *name);
bool GLW_CreateVulkanSurface(void *instance, uint64_t *surface);

// The monitor under a rectangle (x, y, width, height), or under the window when null.
void GLW_UpdateMonitor(const int *rect);
// Switches back to the display mode last applied, for a fullscreen window that comes
// back to the front; a display-change result code.
int GLW_ReapplyDisplayMode(void);
void GLW_ResetDisplaySettings(void);
// Prints the text of a display-change result code.
void GLW_PrintCDSError(int code);

// Dispatches the game window's pending messages.
void WIN_PumpMessages(void);
// The clipboard's text up to the first line break, as a zone copy; null without any.
char *WIN_GetClipboardText(void);
void IN_Init(void);
void IN_Shutdown(void);

// The game window has the focus of the desktop; gamma and input follow it. Starts 1.
extern int gw_active;
