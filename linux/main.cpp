// Program entry point of the three programs on Linux: joins the command line, takes
// the early settings off it, starts the engine and runs frames until "quit".
#include <unistd.h>

#include <cstdio>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "common/net/net.h"
#include "linux/linux_local.h"
#include "linux/tty_console.h"

#if defined(DV_CLIENT)
#include "client/client.h"
#include "renderer/backend.h"
#include "renderer/renderer.h"
#include "common/core/sys_window.h"
#include "linux/sdl/in_local.h"
#if defined(DV_RENDERER_VK)
#include "renderer_vk/vk_backend.h"
#else
#include "renderer_gl/gl_backend.h"
#endif
#endif

int main(int argc, char **argv) {
  static char commandLine[MAX_SYS_CMDLINE];
  if (!Sys_JoinCommandLine(argc, argv, commandLine, sizeof(commandLine))) {
    std::fprintf(stderr, "dravik: the command line is longer than %d characters; the rest is ignored\n",
                 MAX_SYS_CMDLINE - 1);
  }
#if defined(DV_CLIENT)
  Com_SetClient(CL_ClientTable());
#if defined(DV_RENDERER_VK)
  // The Vulkan program draws through the renderer front end on the Vulkan back end.
  CL_SetVulkanImports(true);
  R_SetBackEnd(RB_VulkanBackEnd());
  CL_SetRendererEntry(R_GetRefInterface);
#else
  // The OpenGL program draws through the same front end on the OpenGL back end.
  R_SetBackEnd(RB_OpenGLBackEnd());
  CL_SetRendererEntry(R_GetRefInterface);
#endif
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
#endif
  Sys_Init();
  Sys_InitQuitSignals();
  Sys_Milliseconds();  // starts the clock at 0

  static char consoleTitle[256];
  int xpos = 0, ypos = 0;
  Com_EarlyParseCmdLine(commandLine, consoleTitle, sizeof(consoleTitle), &xpos, &ypos);

  // The edit line is for a person at a terminal; a pipe or /dev/null (a service
  // manager) is read line by line.
  if (isatty(0) && isatty(1)) {
    Tty_Init();
  }

  Com_Init(commandLine);
  NET_Init();
  {
    char cwd[MAX_OSPATH];
    Com_Printf("Working directory: %s\n", getcwd(cwd, sizeof(cwd)) ? cwd : "?");
  }
  for (;;) {
    Tty_Poll();
#if defined(DV_CLIENT)
    IN_Frame();
    Com_Frame(CL_NoDelay());
#else
    Com_Frame(false);
#endif
  }
}
