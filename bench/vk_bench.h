// Starts the renderer with the Vulkan back end on Mesa's software driver in a window,
// once per benchmark program or once per window size; false without an X display or a
// device.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "bench/rf_bench.h"
#include "common/core/sys_window.h"
#include "renderer_gl/gl_backend.h"
#include "renderer_gl/gl_local.h"
#include "renderer_vk/vk_backend.h"
#include "renderer_vk/vk_local.h"

// The window settings the client registers, for a window of width x height.
inline void SetVulkanWindowCvars(int width, int height) {
  char w[16], h[16];
  snprintf(w, sizeof(w), "%d", width);
  snprintf(h, sizeof(h), "%d", height);
  const struct {
    const char *name, *value;
  } cvars[] = {{"r_allowSoftwareGL", "0"}, {"r_swapInterval", "0"}, {"r_displayRefresh", "0"},
               {"vid_xpos", "3"},          {"vid_ypos", "22"},      {"r_noborder", "0"},
               {"r_mode", "-1"},           {"r_modeFullscreen", "-2"}, {"r_fullscreen", "0"},
               {"r_customPixelAspect", "1"}, {"r_customWidth", w},  {"r_customHeight", h},
               {"r_colorbits", "0"},       {"r_depthbits", "0"},    {"r_drawBuffer", "GL_BACK"},
               {"r_glDriver", "opengl32"}};
  for (const auto &c : cvars) {
    Cvar_Get(c.name, c.value, CVAR_LATCH);
    Cvar_SetEx(c.name, c.value, true);
  }
}

// The import table of the window layer's Vulkan services; files through adjust.
inline const rendererExports_t *BindVulkanOnWindow(void (*adjust)(rendererImports_t *)) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  R_SetBackEnd(RB_VulkanBackEnd());
  static rendererImports_t imports;
  imports = refimports::Imports();
  adjust(&imports);
  imports.GLW_StartVulkan = GLW_StartVulkan;
  imports.GLW_ShutdownVulkan = GLW_ShutdownVulkan;
  imports.GLW_VkGetInstanceProcAddr = GLW_VkGetInstanceProcAddr;
  imports.GLW_CreateVulkanSurface = GLW_CreateVulkanSurface;
  gw_active = 1;
  return R_GetRefInterface(REF_API_VERSION, &imports);
}

// The same for the OpenGL back end through the window layer's OpenGL services.
inline const rendererExports_t *BindOpenGLOnWindow(void (*adjust)(rendererImports_t *)) {
  R_SetBackEnd(RB_OpenGLBackEnd());
  static rendererImports_t imports;
  imports = refimports::Imports();
  adjust(&imports);
  imports.GLW_StartOpenGL = GLW_StartOpenGL;
  imports.GLW_ShutdownOpenGL = GLW_ShutdownOpenGL;
  imports.GLimp_EndFrame = GLimp_EndFrame;
  imports.GLW_SaveGammaRamp = GLW_SaveGammaRamp;
  imports.GLW_SetGammaRamp = GLW_SetGammaRamp;
  imports.GLW_GetProcAddress = GLW_GetProcAddress;
  gw_active = 1;
  return R_GetRefInterface(REF_API_VERSION, &imports);
}

inline bool StartVulkanOnWindow() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  if (!getenv("DISPLAY")) return false;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "96");
  SetVulkanWindowCvars(640, 480);
  const rendererExports_t *re = BindVulkanOnWindow(memscripts::Install);
  static rendererConfig_t config;
  re->StartRegistration(&config);
  ok = vk.active != 0;
  return ok;
}
