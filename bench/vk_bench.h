// Starts the renderer with the Vulkan back end on Mesa's software driver in a small
// window, once per benchmark program; false without an X display or a device.
#pragma once

#include <cstdlib>

#include "bench/rf_bench.h"
#include "common/core/sys_window.h"
#include "renderer_vk/vk_backend.h"
#include "renderer_vk/vk_local.h"

inline bool StartVulkanOnWindow() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  if (!getenv("DISPLAY")) return false;
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "96");
  // The window settings the client registers, a small window.
  const struct {
    const char *name, *value;
  } cvars[] = {{"r_allowSoftwareGL", "0"}, {"r_swapInterval", "0"}, {"r_displayRefresh", "0"},
               {"vid_xpos", "3"},          {"vid_ypos", "22"},      {"r_noborder", "0"},
               {"r_mode", "3"},            {"r_modeFullscreen", "-2"}, {"r_fullscreen", "0"},
               {"r_customPixelAspect", "1"}, {"r_customWidth", "640"}, {"r_customHeight", "480"},
               {"r_colorbits", "0"},       {"r_depthbits", "0"},    {"r_drawBuffer", "GL_BACK"},
               {"r_glDriver", "opengl32"}};
  for (const auto &c : cvars) Cvar_Get(c.name, c.value, CVAR_LATCH);
  R_SetBackEnd(RB_VulkanBackEnd());
  static rendererImports_t imports = refimports::Imports();
  memscripts::Install(&imports);
  imports.GLW_StartVulkan = GLW_StartVulkan;
  imports.GLW_ShutdownVulkan = GLW_ShutdownVulkan;
  imports.GLW_VkGetInstanceProcAddr = GLW_VkGetInstanceProcAddr;
  imports.GLW_CreateVulkanSurface = GLW_CreateVulkanSurface;
  gw_active = 1;
  const rendererExports_t *re = R_GetRefInterface(REF_API_VERSION, &imports);
  static rendererConfig_t config;
  re->StartRegistration(&config);
  ok = vk.active != 0;
  return ok;
}
