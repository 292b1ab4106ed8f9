// The graphics libraries loaded at run time: the OpenGL driver named by "r_glDriver"
// with the WGL entry points the window layer calls, and the Vulkan loader.
#include <cstring>

#define VK_USE_PLATFORM_WIN32_KHR
#include "win32/window/win_glw.h"
#include <vulkan/vulkan.h>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "win32/win_local.h"

// Loads the graphics DLLs and hands out pointers into them. YGL_Init fills the core ywgl pointers
// from the driver held in glw_state.openGLLib, and GLW_GetProcAddress then finds further names by
// the same route. YVK_Init keeps just the loader's vkGetInstanceProcAddr, through which other
// Vulkan functions are fetched on request. Either shutdown can leave its DLL loaded, and the next
// init then skips the load step.
ywglCreateContext_t ywglCreateContext;
ywglDeleteContext_t ywglDeleteContext;
ywglGetCurrentContext_t ywglGetCurrentContext;
ywglGetProcAddress_t ywglGetProcAddress;
ywglMakeCurrent_t ywglMakeCurrent;
ywglSwapIntervalEXT_t ywglSwapIntervalEXT;

typedef PFN_vkVoidFunction(VKAPI_PTR *yvkGetInstanceProcAddr_t)(VkInstance, const char *);
static yvkGetInstanceProcAddr_t yvkGetInstanceProcAddr;
static PFN_vkCreateWin32SurfaceKHR yvkCreateWin32SurfaceKHR;

// The result may point to the static buffer, so it holds only until the next call.
static const char *YGL_ModulePath(HMODULE module, const char *fallback) {
  static char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, sizeof(path) - 1);
  // A path that fills the whole size given may have been cut short, so it counts as a failure too.
  if (n == 0 || n >= sizeof(path) - 1) {
    return fallback;
  }
  path[n] = '\0';
  return path;
}

// An export of the driver, else what its WGL look-up finds for the current context.
static void *YGL_Resolve(const char *name) {
  void *p = (void *)GetProcAddress(glw_state.openGLLib, name);
  if (!p && ywglGetProcAddress) {
    p = (void *)ywglGetProcAddress(name);
  }
  return p;
}

// With a library already loaded, driverName is ignored and only the pointers are looked up again.
// A failed look-up returns false with the library still loaded; YGL_Shutdown(true) frees it.
bool YGL_Init(const char *driverName) {
  Com_Printf("...initializing YGL\n");
  if (!glw_state.openGLLib) {
    char name[1024];
    Y_strncpyz(name, driverName, sizeof(name));
    Y_strcat(name, sizeof(name), ".dll");
    glw_state.openGLLib = (HMODULE)Sys_LoadLibrary(name);
    if (!glw_state.openGLLib) {
      Com_Printf("...loading '%s' : ^3failed\n", name);
      return false;
    }
    Com_Printf("...loading '%s' : succeeded\n", YGL_ModulePath(glw_state.openGLLib, name));
  }
  Sys_TakeLoadErrors();
  // Cleared first so that the look-ups up to wglGetProcAddress itself use the DLL's exports alone,
  // not a pointer kept from an earlier init.
  ywglGetProcAddress = nullptr;
  void *found[5];
  static const char *const names[5] = {"wglCreateContext", "wglDeleteContext",
                                       "wglGetCurrentContext", "wglGetProcAddress",
                                       "wglMakeCurrent"};
  for (int i = 0; i < 5; i++) {
    found[i] = YGL_Resolve(names[i]);
    if (!found[i]) {
      Com_Printf("Error resolving core Win32 functions\n");
      return false;
    }
    // Stored at once, not after the loop, so that YGL_Resolve can already fall back on it for the
    // last name, wglMakeCurrent.
    if (i == 3) {
      ywglGetProcAddress = (ywglGetProcAddress_t)found[3];
    }
  }
  ywglCreateContext = (ywglCreateContext_t)found[0];
  ywglDeleteContext = (ywglDeleteContext_t)found[1];
  ywglGetCurrentContext = (ywglGetCurrentContext_t)found[2];
  ywglMakeCurrent = (ywglMakeCurrent_t)found[4];
  return true;
}

// The pointers are dropped even when the DLL stays, so YGL_Init must run again before any ywgl
// call.
void YGL_Shutdown(bool unload) {
  Com_Printf("...shutting down YGL\n");
  if (glw_state.openGLLib && unload) {
    Com_Printf("...unloading OpenGL DLL\n");
    FreeLibrary(glw_state.openGLLib);
    glw_state.openGLLib = nullptr;
  }
  ywglCreateContext = nullptr;
  ywglDeleteContext = nullptr;
  ywglGetCurrentContext = nullptr;
  ywglGetProcAddress = nullptr;
  ywglMakeCurrent = nullptr;
  ywglSwapIntervalEXT = nullptr;
}

// YGL_Init sets this pointer last, after all five names were found, so it stands for the whole
// set.
bool YGL_Loaded(void) { return ywglMakeCurrent != nullptr; }

// For names the DLL does not export, WGL needs a current context, so extension look-ups belong
// after ywglMakeCurrent.
void *GLW_GetProcAddress(const char *name) {
  if (!glw_state.openGLLib || !name || !*name) {
    return nullptr;
  }
  return YGL_Resolve(name);
}

bool YVK_Init(void) {
  Com_Printf("...initializing YVK\n");
  if (!glw_state.vulkanLib) {
    // Tried in order; the first library that exports vkGetInstanceProcAddr is kept, and one that
    // loads without it is freed before the next try.
    static const char *const loaders[] = {"vulkan-1.dll", "amdvlk64.dll", "igvk64.dll"};
    for (const char *loader : loaders) {
      HMODULE lib = (HMODULE)Sys_LoadLibrary(loader);
      void *entry = lib ? (void *)GetProcAddress(lib, "vkGetInstanceProcAddr") : nullptr;
      if (entry) {
        glw_state.vulkanLib = lib;
        yvkGetInstanceProcAddr = (yvkGetInstanceProcAddr_t)entry;
        Com_Printf("...loading '%s' : %s\n", YGL_ModulePath(lib, loader), "succeeded");
        break;
      }
      if (lib) {
        FreeLibrary(lib);
      }
      Com_Printf("...loading '%s' : %s\n", loader, "failed");
    }
    if (!glw_state.vulkanLib) {
      return false;
    }
  }
  Sys_TakeLoadErrors();
  return true;
}

void YVK_Shutdown(bool unload) {
  Com_Printf("...shutting down YVK\n");
  if (glw_state.vulkanLib && unload) {
    Com_Printf("...unloading Vulkan DLL\n");
    FreeLibrary(glw_state.vulkanLib);
    glw_state.vulkanLib = nullptr;
    // Cleared only together with the library: YVK_Init sets it only while loading, so clearing it
    // for a kept DLL would leave it null after the next init.
    yvkGetInstanceProcAddr = nullptr;
  }
  yvkCreateWin32SurfaceKHR = nullptr;
}

// A null instance is let through, because Vulkan looks up global functions such as
// vkCreateInstance that way.
rvkVoidFunction_t GLW_VkGetInstanceProcAddr(void *instance, const char *name) {
  if (!yvkGetInstanceProcAddr || !name) {
    return nullptr;
  }
  return (rvkVoidFunction_t)yvkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

// Needs the game window to exist already, and writes *surface only on success.
bool GLW_CreateVulkanSurface(void *instance, uint64_t *surface) {
  if (!yvkGetInstanceProcAddr || !instance || !surface) {
    return false;
  }
  // Fetched anew on each call, since the pointer is obtained for the instance passed in.
  yvkCreateWin32SurfaceKHR = (PFN_vkCreateWin32SurfaceKHR)yvkGetInstanceProcAddr(
      static_cast<VkInstance>(instance), "vkCreateWin32SurfaceKHR");
  if (!yvkCreateWin32SurfaceKHR) {
    return false;
  }
  VkWin32SurfaceCreateInfoKHR desc;
  // Zeroing also gives pNext and flags the empty values Vulkan expects.
  memset(&desc, 0, sizeof(desc));
  desc.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
  desc.hinstance = g_wv.hInstance;
  desc.hwnd = g_wv.hWnd;
  VkSurfaceKHR made = VK_NULL_HANDLE;
  if (yvkCreateWin32SurfaceKHR(static_cast<VkInstance>(instance), &desc, nullptr, &made) !=
      VK_SUCCESS) {
    return false;
  }
  *surface = (uint64_t)made;
  return true;
}
