// The client as the programs, the platform layer, the window layer and the renderer
// reach it: its entry table for the common runtime, the renderer binding, the video
// modes and the few services other parts call directly.
#pragma once

#include "api/renderer_abi.h"
#include "common/core/common.h"

typedef const rendererExports_t *(*rendererEntry_t)(int apiVersion,
                                                   const rendererImports_t *imports);

// The entry through which the client binds its renderer at every renderer start;
// the null renderer's until a program names another.
void CL_SetRendererEntry(const rendererExports_t *(*entry)(int apiVersion,
                                                          const rendererImports_t *imports));
// The Vulkan program hands the renderer all 56 import slots; the OpenGL program
// leaves the four Vulkan slots empty (the default).
void CL_SetVulkanImports(bool vulkan);
// The window layer's services for import slots 46 to 55 (the rest of the table is
// ignored); null leaves the windowless stand-ins. The table must outlive the client.
void CL_SetWindowImports(const rendererImports_t *window);
// The bound renderer's export table (its slots null while none is bound); the window
// layer calls slots 33 and 34 of it.
const rendererExports_t *CL_RendererExports(void);

// The table the client programs hand Com_SetClient.
const comClient_t *CL_ClientTable(void);

void CL_Init(void);
void CL_Frame(int msec, int realMsec);
void CL_Shutdown(const char *finalmsg, bool quit);
int CL_Disconnect(bool showMainMenu);
int CL_DisconnectIfRunning(bool showMainMenu);
void CL_FlushMemory(void);
void CL_ShutdownAll(void);
void CL_StartSubsystemsIfRunning(void);
void CL_MapLoading(void);
void CL_DownloadsComplete(void);
void CL_ClearHunk(void);
// True while the main loop must not sleep: video capture, or a timedemo playing.
bool CL_NoDelay(void);
bool CL_GameDirRestarting(void);
void CL_ForgetGameDirChange(void);
bool CL_CheckPaused(void);

// The window layer's question: the size and window aspect of a video mode; false for
// a mode outside -2..24 (the outputs are then left alone).
bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS,
                    int dw, int dh, bool fullscreen);

// Sound's marks in the client's record: the client sets them before S_Init and
// S_BeginRegistration; sound clears them when it stops or resets its registration.
void CL_SetSoundStarted(bool started);
bool CL_SoundStarted(void);
void CL_SetSoundRegistered(bool registered);
bool CL_SoundRegistered(void);

// Releases every key held down (the window layer calls it when the window loses focus).
void Key_ClearStates(void);
// The key catcher bits; bit 1 is the console.
int Key_GetCatcher(void);

// Renderer import 0: the renderer's printing by level (1 developer only, 2 warning,
// 3 error, anything else plain).
void CL_RendererPrint(int32_t level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Renderer import 42: the scale of the rendered image and the capture size.
void CL_SetScreenScale(float scale, int32_t width, int32_t height);
