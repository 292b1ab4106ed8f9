// The game window and its graphics context on SDL2: the video mode with its fullscreen
// fallbacks, the window, the OpenGL visual and context or the Vulkan-capable window,
// presenting frames and shutting it all down again.
#include "client/client.h"
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "common/core/window_flow.h"
#include "linux/sdl/glw_local.h"

// Builds the game window with its OpenGL context or Vulkan support, presents OpenGL frames and
// takes everything down in reverse. GLW_StartOpenGL registers these cvars and stores the
// renderer's config before the driver is loaded, because later steps read the cvars and write
// their results through the config pointer. GLW_CreateWindow places the window on the monitor
// found for it, asks for a visual, falls back to a simpler one if needed, and reports what it got.
// Shutting down releases the gamma ramp, context, window and library in that order, and SDL's
// video last, once neither graphics library needs it.
static struct {
  cvar_t *maskMinidriver;
  cvar_t *stereoEnabled;
  cvar_t *verbose;
} glw_cvars;

// Has to run before GLW_LoadOpenGL, which uses maskMinidriver without a null test;
// GLW_StereoWanted does test its pointer and answers false before registration.
static void GLW_RegisterCvars(void) {
  glw_cvars.maskMinidriver = Cvar_Get("r_maskMinidriver", "0", CVAR_LATCH);
  glw_cvars.stereoEnabled = Cvar_Get("r_stereoEnabled", "0", CVAR_ARCHIVE_ND | CVAR_LATCH);
  glw_cvars.verbose = Cvar_Get("r_verbose", "0", 0);
}

static bool GLW_StereoWanted(void) {
  return glw_cvars.stereoEnabled && glw_cvars.stereoEnabled->integer;
}

// The records are cleared even when there is no window. An OpenGL context has to be deleted before
// this, since releasing it still uses the window.
void GLW_DestroyWindow(void) {
  if (g_wv.window) {
    SDL_DestroyWindow(g_wv.window);
    g_wv.window = nullptr;
  }
  g_wv.windowRectValid = 0;
  g_wv.borderless = 0;
  glw_state.pixelFormatSet = 0;
}

static void GLW_DeleteContext(void) {
  if (glw_state.glContext) {
    // The context is made not current first, so that it is not in use when it is deleted.
    YGL_MakeCurrent(g_wv.window, nullptr);
    YGL_DeleteContext(glw_state.glContext);
    glw_state.glContext = nullptr;
  }
}

// The OpenGL visual asked of SDL; X picks it when the window is made, so this comes
// before the window rather than after it.
static void GLW_RequestVisual(int colorBits, int depth, int stencil) {
  rendererConfig_t *config = glw_state.config;
  // Attributes persist between requests in SDL; without the reset, a stereo or accelerated setting
  // from an earlier attempt would carry over into this one.
  SDL_GL_ResetAttributes();
  // Up to 16 bits asks for 5+6+5, anything above for 8+8+8. SDL treats these sizes as minimums, so
  // the visual may have more.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, colorBits <= 16 ? 5 : 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colorBits <= 16 ? 6 : 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, colorBits <= 16 ? 5 : 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  if (GLW_StereoWanted()) {
    Com_Printf("...attempting to use stereo\n");
    SDL_GL_SetAttribute(SDL_GL_STEREO, 1);
    // Provisional: GLW_CreateWindow sets it back to 0 if the finished context turns out to have no
    // stereo.
    config->stereoEnabled = 1;
  } else {
    config->stereoEnabled = 0;
  }
  if (!Cvar_VariableIntegerValue("r_allowSoftwareGL")) {
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
  }
  Com_Printf("...GLW_ChoosePFD( %d, %d, %d )\n", colorBits, depth, stencil);
}

// SDL answers these queries from the current context, so this has to follow GLW_MakeContext. The
// sum leaves out alpha: 8+8+8 is stored as 24 even when 32 was asked for.
static void GLW_ReadVisualBits(rendererConfig_t *config) {
  int r = 0, g = 0, b = 0, depth = 0, stencil = 0;
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
  config->colorBits = r + g + b;
  config->depthBits = depth;
  config->stencilBits = stencil;
}

// The context on the window's visual: 0 success, 2 no context.
static int GLW_MakeContext(void) {
  Com_Printf("...creating GL context: ");
  glw_state.glContext = YGL_CreateContext(g_wv.window);
  if (!glw_state.glContext) {
    Com_Printf("failed\n");
    return 2;
  }
  Com_Printf("succeeded\n");
  Com_Printf("...making context current: ");
  if (!YGL_MakeCurrent(g_wv.window, glw_state.glContext)) {
    // A context that cannot be made current is deleted at once, so glContext is never left
    // pointing to an unusable one.
    YGL_DeleteContext(glw_state.glContext);
    glw_state.glContext = nullptr;
    Com_Printf("failed\n");
    return 2;
  }
  Com_Printf("succeeded\n");
  return 0;
}

// Returns false only for OpenGL, so that the caller can try other settings; for Vulkan a missing
// window is raised as a fatal error. The config must be stored beforehand.
bool GLW_CreateWindow(int width, int height, int colorBits, bool fullscreen, bool vulkan) {
  rendererConfig_t *config = glw_state.config;
  if (!GLW_StartVideo()) {
    Com_Error(ERR_FATAL, "%s: could not register window class", "GLW_CreateWindow");
  }
  int x = Cvar_VariableIntegerValue("vid_xpos");
  int y = Cvar_VariableIntegerValue("vid_ypos");
  int rect[4] = {x, y, width, height};
  // Comes first because the placement and the default colour depth below depend on the monitor
  // found here.
  GLW_UpdateMonitor(rect);

  if (colorBits == 0) {
    colorBits = glw_state.desktopBitsPerPixel;
  }
  int depth, stencil;
  GLW_DepthStencilBits(colorBits, Cvar_VariableIntegerValue("r_depthbits"),
                       Cvar_VariableIntegerValue("r_stencilbits"), &depth, &stencil);

  // A window that exists is kept as it is: the new size, position and fullscreen choice are not
  // applied to it, and vidWidth and vidHeight stay unchanged.
  if (g_wv.window) {
    Com_Printf("...window already present, CreateWindowEx skipped\n");
  } else {
    // The window stays hidden until GLW_ShowWindow, after its mode and context are settled. SDL
    // needs to know the graphics library at creation, so that flag cannot be added later.
    Uint32 flags = SDL_WINDOW_HIDDEN | (vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL);
    SDL_Rect monitor = {glw_state.monitorX, glw_state.monitorY, glw_state.monitorWidth,
                        glw_state.monitorHeight};
    if (fullscreen) {
      flags |= SDL_WINDOW_FULLSCREEN;
      x = monitor.x;
      y = monitor.y;
    } else {
      if (Cvar_VariableIntegerValue("r_noborder")) {
        flags |= SDL_WINDOW_BORDERLESS;
        g_wv.borderless = 1;
      }
      GLW_PlaceWindow(&x, &y, width, height, &monitor);
    }
    if (!vulkan) {
      Com_Printf("Initializing OpenGL driver\n");
      GLW_RequestVisual(colorBits, depth, stencil);
    }
    // Kept so the flag can be put back if no window is made; GLW_CloseWindow relies on it to
    // decide whether the desktop needs restoring.
    int wasFullscreen = glw_state.fullscreen;
    glw_state.fullscreen = fullscreen;
    g_wv.window = SDL_CreateWindow(Sys_GameWindowTitle, x, y, width, height, flags);
    if (!g_wv.window && !vulkan &&
        (Cvar_VariableIntegerValue("r_colorbits") != glw_state.desktopBitsPerPixel || stencil)) {
      // One more try with what the desktop surely has.
      if (colorBits > glw_state.desktopBitsPerPixel) {
        colorBits = glw_state.desktopBitsPerPixel;
      }
      // With a 16-bit desktop, a failed request for 32 colour, 24 depth and 8 stencil bits is
      // repeated as 16, 24 and 0. The depth is left as it was.
      stencil = 0;
      GLW_RequestVisual(colorBits, depth, stencil);
      g_wv.window = SDL_CreateWindow(Sys_GameWindowTitle, x, y, width, height, flags);
    }
    // A window that cannot take the applied mode is destroyed and then handled below like one that
    // was never created.
    if (g_wv.window && fullscreen && glw_state.appliedModeKnown &&
        SDL_SetWindowDisplayMode(g_wv.window, &glw_state.appliedMode) != 0) {
      GLW_DestroyWindow();
    }
    if (!g_wv.window) {
      glw_state.fullscreen = wasFullscreen;
      if (vulkan) {
        Com_Error(ERR_FATAL, "GLW_CreateWindow() - Couldn't create window");
      }
      Com_Printf("...failed to find an appropriate PIXELFORMAT\n");
      return false;
    }
    g_wv.windowRect = SDL_Rect{x, y, width, height};
    g_wv.windowRectValid = 1;
    if (fullscreen) {
      // A larger display mode keeps the asked-for picture in its top-left corner.
      config->vidWidth = width;
      config->vidHeight = height;
    } else {
      // Read back from SDL, since the windowed size it gives may differ from the size asked for.
      SDL_GetWindowSize(g_wv.window, &config->vidWidth, &config->vidHeight);
    }
    Com_Printf("...created window@%d,%d (%dx%d)\n", x, y, width, height);
  }

  // Vulkan windows have no OpenGL visual to query, so the requested bits, with defaults filled in,
  // are what gets reported.
  if (vulkan) {
    config->colorBits = colorBits;
    config->depthBits = depth;
    config->stencilBits = stencil;
    return true;
  }
  // A kept window that already has its context only needs its visual read again; making a second
  // context would lose track of the first.
  if (glw_state.pixelFormatSet && glw_state.glContext) {
    GLW_ReadVisualBits(config);
    return true;
  }
  if (GLW_MakeContext() != 0) {
    Com_Printf("^3...failed hard\n");
    // The visual is fixed to the window, so the window goes too, and another attempt can start
    // with a different request.
    GLW_DestroyWindow();
    return false;
  }
  glw_state.pixelFormatSet = 1;
  int accelerated = 0;
  SDL_GL_GetAttribute(SDL_GL_ACCELERATED_VISUAL, &accelerated);
  Com_Printf(accelerated ? "...hardware acceleration found\n" : "...using software emulation\n");
  int stereo = 0;
  SDL_GL_GetAttribute(SDL_GL_STEREO, &stereo);
  // Stereo was asked for but not granted, so the provisional setting from GLW_RequestVisual is
  // withdrawn.
  if (!stereo && GLW_StereoWanted()) {
    Com_Printf("...failed to select stereo pixel format\n");
    config->stereoEnabled = 0;
  }
  GLW_ReadVisualBits(config);
  return true;
}

void GLW_RestoreDesktop(void) {
  Com_Printf("...restoring display settings\n");
  GLW_ResetDisplaySettings();
  // Cleared so that a later GLW_CloseWindow does not restore the desktop a second time.
  glw_state.fullscreen = 0;
}

// A desktop of low depth is no obstacle to SDL's windows.
bool GLW_ConfirmLowDepth(void) { return true; }

rendererConfig_t *GLW_Config(void) { return glw_state.config; }
// Only the pointer is kept, so the caller's record has to outlive its use here.
void GLW_KeepConfig(rendererConfig_t *config) { glw_state.config = config; }

void GLW_MonitorMetrics(int *width, int *height, int *desktopBits) {
  *width = glw_state.monitorWidth;
  *height = glw_state.monitorHeight;
  *desktopBits = glw_state.desktopBitsPerPixel;
}

bool GLW_DesktopModeKnown(void) { return glw_state.desktopModeKnown != 0; }
bool GLW_FullscreenInForce(void) { return glw_state.fullscreen != 0; }

bool GLW_CurrentModeInfo(glwModeInfo_t *info) {
  SDL_DisplayMode current;
  // Before a monitor is chosen the index is -1, which SDL rejects; the result is then false and
  // info is not written.
  if (SDL_GetCurrentDisplayMode(glw_state.monitorIndex, &current) != 0) {
    return false;
  }
  *info = glwModeInfo_t{current.w, current.h, GLW_ModeBits(&current), current.refresh_rate};
  return true;
}

// Unlike GLW_AbandonOpenGL, this leaves the OpenGL library loaded, so a new window can be made
// straight away.
void GLW_DropWindow(void) {
  GLW_DeleteContext();
  GLW_DestroyWindow();
}

// A failed start leaves neither a context of the library about to go nor its window.
void GLW_AbandonOpenGL(void) {
  GLW_DeleteContext();
  GLW_DestroyWindow();
  YGL_Shutdown(true);
}

// The shutdowns' end of the window: gone, and the desktop's display mode back.
static void GLW_CloseWindow(void) {
  if (g_wv.window) {
    Com_Printf("...destroying window\n");
    GLW_DestroyWindow();
  }
  // The window is already gone here, so restoring only reads the desktop mode afresh and clears
  // the fullscreen flag.
  if (glw_state.fullscreen) {
    GLW_RestoreDesktop();
  }
}

bool GLW_LoadOpenGL(const char *driverName) {
  rendererConfig_t *config = glw_state.config;
  char name[256];
  // The name goes to the loader as given: library names here are case-sensitive.
  Y_strncpyz(name, driverName, sizeof(name));
  // Kind 0 stands for the system's OpenGL library, or for any name while r_maskMinidriver is set;
  // other names are kind 1.
  if (Y_stricmp(name, "opengl32") == 0 || glw_cvars.maskMinidriver->integer) {
    config->driverKind = 0;
  } else {
    config->driverKind = 1;
    Com_Printf("...assuming '%s' is a standalone driver\n", name);
  }
  if (!YGL_Init(name)) {
    // Clears the entry points as well, so YGL_Loaded answers false after a failed load.
    YGL_Shutdown(true);
    return false;
  }

  return GLW_SetOpenGLMode();
}

// The window comes up and takes the input.
void GLW_ShowWindow(void) {
  SDL_ShowWindow(g_wv.window);
  // Messages caused by showing the window are pumped before the key states are cleared, so keys
  // they may have marked as down do not linger when input starts.
  WIN_PumpMessages();
  Key_ClearStates();
  IN_Init();
}

void GLW_StartOpenGL(rendererConfig_t *config) {
  Com_Printf("Initializing OpenGL subsystem\n");
  GLW_RegisterCvars();
  glw_state.config = config;

  GLW_LoadOpenGLDriver();
  config->hardwareClass = 0;

  // Needs the current context made during the driver load. Marking the cvar as modified makes the
  // first GLimp_EndFrame apply the interval.
  if (YGL_FindSwapInterval()) {
    Com_Printf("...using WGL_EXT_swap_control\n");
    Cvar_SetModified("r_swapInterval", true);
  } else {
    Com_Printf("...WGL_EXT_swap_control not found\n");
  }
  GLW_ShowWindow();
}

void GLimp_EndFrame(void) {
  cvar_t *swap = Cvar_FindVar("r_swapInterval");
  if (swap && swap->modified) {
    // The mark is cleared even when no swap control was found; the request is then simply dropped.
    swap->modified = false;
    YGL_ApplySwapInterval(swap->integer);
  }
  // Drawing to GL_FRONT goes straight to the visible buffer, so there is nothing to swap.
  if (g_wv.window && Y_stricmp(Cvar_VariableString("r_drawBuffer"), "GL_FRONT") != 0) {
    SDL_GL_SwapWindow(g_wv.window);
  }
}

void GLW_ShutdownOpenGL(qboolean unloadDriver) {
  // YGL_Shutdown clears the entry points, so a second shutdown in a row ends here.
  if (!YGL_Loaded()) {
    return;
  }
  IN_Shutdown();
  Com_Printf("Shutting down OpenGL subsystem\n");
  // The ramp is set through the window, so it has to be restored while the window still exists.
  GLW_RestoreGammaRamp();
  bool released = YGL_MakeCurrent(g_wv.window, nullptr);
  Com_Printf("...wglMakeCurrent( NULL, NULL ): %s\n", released ? "success" : "failed");
  if (glw_state.glContext) {
    YGL_DeleteContext(glw_state.glContext);
    glw_state.glContext = nullptr;
    Com_Printf("...deleting GL context: %s\n", "success");
  }
  GLW_CloseWindow();
  // With unloadDriver false the library stays loaded, and the next YGL_Init only fills in the
  // entry points again.
  YGL_Shutdown(unloadDriver);
  // Both graphics libraries share SDL's video subsystem, so it stops only when the Vulkan loader
  // is not held either.
  if (unloadDriver && !glw_state.vulkanLoaded) {
    GLW_StopVideo();
  }
}

void GLW_ShutdownVulkan(qboolean unloadLoader) {
  IN_Shutdown();
  Com_Printf("Shutting down Vulkan subsystem\n");
  GLW_RestoreGammaRamp();
  GLW_CloseWindow();
  YVK_Shutdown(unloadLoader);
  // The counterpart of the test in GLW_ShutdownOpenGL: whichever library is unloaded last also
  // stops the video subsystem.
  if (unloadLoader && !glw_state.driverLoaded) {
    GLW_StopVideo();
  }
}
