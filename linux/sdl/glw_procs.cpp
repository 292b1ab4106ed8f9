// Loading the graphics libraries at run time through SDL2: the OpenGL library named by
// "r_glDriver" and the Vulkan loader, and looking up their entry points.
#include <dlfcn.h>

#include <SDL_vulkan.h>

#include "common/core/common.h"
#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"

// The context entry points the window layer uses, null while no library is loaded;
// "opengl32" keeps its historic meaning: the system's libGL.
static struct {
  SDL_GLContext (*createContext)(SDL_Window *window);
  void (*deleteContext)(SDL_GLContext context);
  SDL_GLContext (*getCurrentContext)(void);
  void *(*getProcAddress)(const char *name);
  int (*makeCurrent)(SDL_Window *window, SDL_GLContext context);
  int (*swapInterval)(int interval);
} ygl;

// SDL's Vulkan header names the handles only, so the loader's look-up is typed here.
typedef rvkVoidFunction_t (*yvkGetInstanceProcAddr_t)(VkInstance instance, const char *name);

static struct {
  yvkGetInstanceProcAddr_t getInstanceProcAddr;
} yvk;

// The file a symbol was found in, for the loading message; the fallback otherwise.
static const char *YGL_ModulePath(void *symbol, const char *fallback) {
  Dl_info info;
  if (symbol && dladdr(symbol, &info) && info.dli_fname) {
    return info.dli_fname;
  }
  return fallback;
}

bool YGL_Init(const char *driverName) {
  Com_Printf("...initializing YGL\n");
  if (!glw_state.driverLoaded) {
    const char *path = Y_stricmp(driverName, "opengl32") == 0 ? nullptr : driverName;
    if (!GLW_StartVideo() || SDL_GL_LoadLibrary(path) != 0) {
      Com_Printf("...loading '%s' : ^3failed\n", path ? path : "libGL.so.1");
      return false;
    }
    glw_state.driverLoaded = 1;
    Com_Printf("...loading '%s' : succeeded\n",
               YGL_ModulePath(SDL_GL_GetProcAddress("glGetString"), path ? path : "libGL.so.1"));
  }
  ygl.createContext = SDL_GL_CreateContext;
  ygl.deleteContext = SDL_GL_DeleteContext;
  ygl.getCurrentContext = SDL_GL_GetCurrentContext;
  ygl.getProcAddress = SDL_GL_GetProcAddress;
  ygl.makeCurrent = SDL_GL_MakeCurrent;
  return true;
}

void YGL_Shutdown(bool unload) {
  Com_Printf("...shutting down YGL\n");
  if (glw_state.driverLoaded && unload) {
    Com_Printf("...unloading OpenGL DLL\n");
    SDL_GL_UnloadLibrary();
    glw_state.driverLoaded = 0;
  }
  ygl = {};
}

bool YGL_Loaded(void) { return ygl.makeCurrent != nullptr; }

void *GLW_GetProcAddress(const char *name) {
  if (!ygl.getProcAddress || !name || !*name) {
    return nullptr;
  }
  return ygl.getProcAddress(name);
}

bool YVK_Init(void) {
  Com_Printf("...initializing YVK\n");
  if (!glw_state.vulkanLoaded) {
    if (!GLW_StartVideo() || SDL_Vulkan_LoadLibrary(nullptr) != 0) {
      Com_Printf("...loading '%s' : %s\n", "libvulkan.so.1", "failed");
      return false;
    }
    yvk.getInstanceProcAddr =
        reinterpret_cast<yvkGetInstanceProcAddr_t>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!yvk.getInstanceProcAddr) {
      SDL_Vulkan_UnloadLibrary();
      Com_Printf("...loading '%s' : %s\n", "libvulkan.so.1", "failed");
      return false;
    }
    glw_state.vulkanLoaded = 1;
    Com_Printf("...loading '%s' : %s\n",
               YGL_ModulePath(reinterpret_cast<void *>(yvk.getInstanceProcAddr), "libvulkan.so.1"),
               "succeeded");
  }
  return true;
}

void YVK_Shutdown(bool unload) {
  Com_Printf("...shutting down YVK\n");
  if (glw_state.vulkanLoaded && unload) {
    Com_Printf("...unloading Vulkan DLL\n");
    SDL_Vulkan_UnloadLibrary();
    glw_state.vulkanLoaded = 0;
    yvk.getInstanceProcAddr = nullptr;
  }
}

rvkVoidFunction_t GLW_VkGetInstanceProcAddr(void *instance, const char *name) {
  if (!yvk.getInstanceProcAddr || !name) {
    return nullptr;
  }
  return yvk.getInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

bool GLW_CreateVulkanSurface(void *instance, uint64_t *surface) {
  if (!g_wv.window || !instance || !surface) {
    return false;
  }
  VkSurfaceKHR made{};
  // SDL looks the platform's surface function up through the instance and calls it.
  if (SDL_Vulkan_CreateSurface(g_wv.window, static_cast<VkInstance>(instance), &made) != SDL_TRUE) {
    return false;
  }
  *surface = (uint64_t)made;
  return true;
}

// SDL answers for the context's swap control only when asked to set it, so the
// current interval is set again to find out.
bool YGL_FindSwapInterval(void) {
  ygl.swapInterval = nullptr;
  if (ygl.makeCurrent && SDL_GL_GetCurrentContext() &&
      SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0) {
    ygl.swapInterval = SDL_GL_SetSwapInterval;
  }
  return ygl.swapInterval != nullptr;
}
void YGL_ApplySwapInterval(int interval) {
  if (ygl.swapInterval) {
    ygl.swapInterval(interval);
  }
}

SDL_GLContext YGL_CreateContext(SDL_Window *window) {
  return ygl.createContext ? ygl.createContext(window) : nullptr;
}
void YGL_DeleteContext(SDL_GLContext context) {
  if (ygl.deleteContext) {
    ygl.deleteContext(context);
  }
}
bool YGL_MakeCurrent(SDL_Window *window, SDL_GLContext context) {
  return ygl.makeCurrent && ygl.makeCurrent(window, context) == 0;
}
