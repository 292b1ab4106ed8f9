// What a client program installs before the engine starts, the same on every
// platform: the client's table, this program's renderer back end behind the one front
// end, and the platform's window layer as the renderer's window imports. Included by
// the programs' entry points only, which are built once for each program.
#pragma once

#include "client/client.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "renderer/backend.h"
#include "renderer/renderer.h"
#if defined(DV_RENDERER_VK)
#include "renderer_vk/vk_backend.h"
#else
#include "renderer_gl/gl_backend.h"
#endif

inline void CL_InstallProgram(void) {
  Com_SetClient(CL_ClientTable());
#if defined(DV_RENDERER_VK)
  CL_SetVulkanImports(true);
  R_SetBackEnd(RB_VulkanBackEnd());
#else
  R_SetBackEnd(RB_OpenGLBackEnd());
#endif
  CL_SetRendererEntry(R_GetRefInterface);
  static rendererImports_t windowImports;
  windowImports.GLW_StartOpenGL = GLW_StartOpenGL;
  windowImports.GLW_ShutdownOpenGL = GLW_ShutdownOpenGL;
  windowImports.GLimp_EndFrame = GLimp_EndFrame;
  windowImports.GLW_SaveGammaRamp = GLW_SaveGammaRamp;
  windowImports.GLW_SetGammaRamp = GLW_SetGammaRamp;
  windowImports.GLW_GetProcAddress = GLW_GetProcAddress;
  windowImports.GLW_StartVulkan = GLW_StartVulkan;
  windowImports.GLW_ShutdownVulkan = GLW_ShutdownVulkan;
  windowImports.GLW_VkGetInstanceProcAddr = GLW_VkGetInstanceProcAddr;
  windowImports.GLW_CreateVulkanSurface = GLW_CreateVulkanSurface;
  CL_SetWindowImports(&windowImports);
  Sys_SetWindowServices(WIN_PumpMessages, WIN_GetClipboardText);
}
