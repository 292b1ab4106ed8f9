// The game window and its graphics context on Windows: the video mode with its
// fullscreen fallbacks, the window, the pixel format and WGL context or the window a
// Vulkan surface is made on, presenting frames and shutting it all down again.
#include <cstring>

#include "client/client.h"
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "common/core/window_flow.h"
#include "win32/sound/snd_win.h"
#include "win32/win_local.h"
#include "win32/window/win_glw.h"

// Brings up and takes down the game window, with a WGL context for OpenGL or bare for Vulkan.
// GLW_StartOpenGL registers the cvars and stores the renderer's config first, because the later
// steps read both from glw_state. GLW_CreateWindow makes the window and, for OpenGL, its DC, pixel
// format and context in that order. A step whose result glw_state or g_wv already holds is
// skipped. Shutdown runs the other way: context, DC, window, desktop mode, library.
static void GLW_RegisterCvars(void) {
  glw_state.maskMinidriver = Cvar_Get("r_maskMinidriver", "0", CVAR_LATCH);
  glw_state.stereoEnabled = Cvar_Get("r_stereoEnabled", "0", CVAR_ARCHIVE_ND | CVAR_LATCH);
  glw_state.verbose = Cvar_Get("r_verbose", "0", 0);
}

static bool GLW_StereoWanted(void) {
  // The pointer is null until GLW_RegisterCvars has run, which counts as not wanted.
  return glw_state.stereoEnabled && glw_state.stereoEnabled->integer;
}

// ---------------------------------------------------------------- pixel formats

// Whether the candidate beats the best for the request, quantity by quantity: a best
// that already has the asked value leaves the choice to the next quantity.
static bool GLW_BetterFormat(const PIXELFORMATDESCRIPTOR &cand, const PIXELFORMATDESCRIPTOR &best,
                             const PIXELFORMATDESCRIPTOR &req) {
  // With 24 asked and a best of 16, a candidate of 32 wins for having more. Once the best has 24,
  // colour no longer decides.
  if (best.cColorBits != req.cColorBits &&
      (cand.cColorBits == req.cColorBits || cand.cColorBits > best.cColorBits)) {
    return true;
  }
  if (best.cDepthBits != req.cDepthBits &&
      (cand.cDepthBits == req.cDepthBits || cand.cDepthBits > best.cDepthBits)) {
    return true;
  }
  // More stencil is a gain only when stencil was asked for; with a request of 0 only a candidate
  // of exactly 0 wins here.
  if (best.cStencilBits != req.cStencilBits &&
      (cand.cStencilBits == req.cStencilBits ||
       (req.cStencilBits > 0 && cand.cStencilBits > best.cStencilBits))) {
    return true;
  }
  return false;
}

// Returns a pixel format number, which counts from 1, so format i lies in formats[i - 1] and 0
// means none fits.
int GLW_ChoosePixelFormat(const PIXELFORMATDESCRIPTOR *formats, int count,
                          const PIXELFORMATDESCRIPTOR *request, bool allowSoftware, bool verbose) {
  DWORD wanted = request->dwFlags;
  // Runs at most twice: the second pass gives up desktop composition when no format offered it
  // together with the rest.
  for (;;) {
    int best = 0;
    for (int i = 1; i <= count; i++) {
      const PIXELFORMATDESCRIPTOR &f = formats[i - 1];
      if ((f.dwFlags & PFD_GENERIC_FORMAT) && !allowSoftware) {
        if (verbose) {
          Com_Printf("...PFD %d rejected, software acceleration\n", i);
        }
        continue;
      }
      if (f.iPixelType != PFD_TYPE_RGBA) {
        if (verbose) {
          Com_Printf("...PFD %d rejected, not RGBA\n", i);
        }
        continue;
      }
      // Every wanted flag must be there; further flags do no harm.
      if ((f.dwFlags & wanted) != wanted) {
        if (verbose) {
          Com_Printf("...PFD %d rejected, improper flags (%lx instead of %lx)\n", i,
                     (unsigned long)f.dwFlags, (unsigned long)wanted);
        }
        continue;
      }
      // The floor holds whatever depth was requested. Likewise any stencil request, even for 1
      // bit, demands at least 4 below.
      if (f.cDepthBits < 15) {
        continue;
      }
      if (request->cStencilBits && f.cStencilBits < 4) {
        continue;
      }
      // The first acceptable format becomes the best. An equal one never replaces it, so the lower
      // number wins a tie.
      if (!best || GLW_BetterFormat(f, formats[best - 1], *request)) {
        best = i;
      }
    }
    if (best || !(wanted & PFD_SUPPORT_COMPOSITION)) {
      return best;
    }
    wanted &= ~DWORD(PFD_SUPPORT_COMPOSITION);
  }
}

// 0 success, 1 no pixel format, 2 no context.
static int GLW_ChoosePFD(void) {
  // The shared descriptor goes in as the request and is overwritten with the selected format, so
  // GLW_RequestFormat must fill it again before another attempt.
  PIXELFORMATDESCRIPTOR &pfd = glw_state.pfd;
  if (!glw_state.pixelFormatSet) {
    Com_Printf("...GLW_ChoosePFD( %d, %d, %d )\n", pfd.cColorBits, pfd.cDepthBits,
               pfd.cStencilBits);
    // With a null descriptor the call only returns the highest format number, or 0 on failure.
    const int highest = DescribePixelFormat(glw_state.hDC, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
    Com_Printf("...%d PFDs found\n", highest - 1);
    if (highest <= 0) {
      Com_Printf("...GLW_ChoosePFD failed\n");
      return 1;
    }
    PIXELFORMATDESCRIPTOR *formats =
        (PIXELFORMATDESCRIPTOR *)Z_Malloc(int(sizeof(PIXELFORMATDESCRIPTOR)) * highest);
    for (int i = 1; i <= highest; i++) {
      if (!DescribePixelFormat(glw_state.hDC, i, sizeof(PIXELFORMATDESCRIPTOR), &formats[i - 1])) {
        // A zeroed entry still reads as RGBA, because PFD_TYPE_RGBA is 0, but it lacks the wanted
        // flags and is rejected for that.
        memset(&formats[i - 1], 0, sizeof(formats[i - 1]));
      }
    }
    const bool allowSoftware = Cvar_VariableIntegerValue("r_allowSoftwareGL") != 0;
    const int chosen = GLW_ChoosePixelFormat(formats, highest, &pfd, allowSoftware,
                                             glw_state.verbose && glw_state.verbose->integer);
    const DWORD flags = chosen ? formats[chosen - 1].dwFlags : 0;
    Z_Free(formats);
    if (!chosen) {
      Com_Printf("...GLW_ChoosePFD failed\n");
      return 1;
    }
    if (flags & PFD_GENERIC_FORMAT) {
      if (!allowSoftware) {
        Com_Printf("...no hardware acceleration found\n");
        return 1;
      }
      Com_Printf("...using software emulation\n");
    } else if (flags & PFD_GENERIC_ACCELERATED) {
      Com_Printf("...MCD acceleration found\n");
    } else {
      Com_Printf("...hardware acceleration found\n");
    }
    Com_Printf("...PIXELFORMAT %d selected\n", chosen);
    DescribePixelFormat(glw_state.hDC, chosen, sizeof(PIXELFORMATDESCRIPTOR), &pfd);
    if (!SetPixelFormat(glw_state.hDC, chosen, &pfd)) {
      Com_Printf("...SetPixelFormat failed\n");
      return 1;
    }
    // Windows lets a window's pixel format be set only once. The mark keeps later calls from
    // trying again until GLW_DestroyWindow clears it.
    glw_state.pixelFormatSet = 1;
  }
  if (!glw_state.hGLRC) {
    Com_Printf("...creating GL context: ");
    glw_state.hGLRC = ywglCreateContext(glw_state.hDC);
    if (!glw_state.hGLRC) {
      Com_Printf("failed\n");
      return 2;
    }
    Com_Printf("succeeded\n");
    Com_Printf("...making context current: ");
    if (!ywglMakeCurrent(glw_state.hDC, glw_state.hGLRC)) {
      // A context that can't be made current is deleted at once, so a later call creates a new one
      // instead of taking this one for usable.
      ywglDeleteContext(glw_state.hGLRC);
      glw_state.hGLRC = nullptr;
      Com_Printf("failed\n");
      return 2;
    }
    Com_Printf("succeeded\n");
  }
  return 0;
}

// The request for the window's pixel format.
static void GLW_RequestFormat(int colorBits, int depth, int stencil, bool fullscreen) {
  PIXELFORMATDESCRIPTOR &pfd = glw_state.pfd;
  memset(&pfd, 0, sizeof(pfd));
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  // Only a window shares the screen with the desktop, so composition is not asked for in
  // fullscreen.
  if (!fullscreen) {
    pfd.dwFlags |= PFD_SUPPORT_COMPOSITION;
  }
  if (GLW_StereoWanted()) {
    Com_Printf("...attempting to use stereo\n");
    pfd.dwFlags |= PFD_STEREO;
    // Set on the strength of the request alone; GLW_CreateWindow takes it back if the selected
    // format has no stereo.
    glw_state.config->stereoEnabled = 1;
  } else {
    glw_state.config->stereoEnabled = 0;
  }
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = BYTE(colorBits);
  pfd.cDepthBits = BYTE(depth);
  pfd.cStencilBits = BYTE(stencil);
  pfd.iLayerType = PFD_MAIN_PLANE;
}

static void GLW_CopyFormatBits(void) {
  glw_state.config->colorBits = glw_state.pfd.cColorBits;
  glw_state.config->depthBits = glw_state.pfd.cDepthBits;
  glw_state.config->stencilBits = glw_state.pfd.cStencilBits;
}

// ---------------------------------------------------------------- the window

void GLW_DestroyWindow(void) {
  // The DC goes back while its window still exists.
  if (glw_state.hDC && g_wv.hWnd) {
    ReleaseDC(g_wv.hWnd, glw_state.hDC);
  }
  glw_state.hDC = nullptr;
  if (g_wv.hWnd) {
    // The sound code lets go of the handle before it becomes invalid.
    SNDDMA_SetGameWindow(nullptr);
    DestroyWindow(g_wv.hWnd);
    g_wv.hWnd = nullptr;
  }
  // From here GLW_UpdateMonitor without a rectangle goes by the console window again.
  g_wv.winRectValid = 0;
  g_wv.borderless = 0;
  // The format belonged to the window; the next one starts without any.
  glw_state.pixelFormatSet = 0;
}

static void GLW_RegisterClass(void) {
  // The class outlives its windows. Registering the same name again would fail and end in the
  // fatal error below.
  if (glw_state.classRegistered) {
    return;
  }
  if (!g_wv.hInstance) {
    g_wv.hInstance = GetModuleHandleA(nullptr);
  }
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = WIN_WndProc;
  wc.hInstance = g_wv.hInstance;
  wc.hIcon = LoadIconA(g_wv.hInstance, MAKEINTRESOURCEA(1));
  wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(INT_PTR)17;
  wc.lpszClassName = WINDOW_CLASS_NAME;
  if (!RegisterClassA(&wc)) {
    Com_Error(ERR_FATAL, "%s: could not register window class", "GLW_CreateWindow");
  }
  glw_state.classRegistered = 1;
}

// A window already present is kept as it is, without a new size or style. For Vulkan the work ends
// with the window and the bit counts. When an OpenGL step fails the window is destroyed and false
// returned, so the caller can try another mode.
bool GLW_CreateWindow(int width, int height, int colorBits, bool fullscreen, bool vulkan) {
  rendererConfig_t *config = glw_state.config;
  GLW_RegisterClass();
  const int xpos = Cvar_VariableIntegerValue("vid_xpos");
  const int ypos = Cvar_VariableIntegerValue("vid_ypos");
  int rect[4] = {xpos, ypos, width, height};
  GLW_UpdateMonitor(rect);

  if (g_wv.hWnd) {
    Com_Printf("...window already present, CreateWindowEx skipped\n");
  } else {
    DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (!fullscreen && Cvar_VariableIntegerValue("r_noborder")) {
      g_wv.borderless = 1;
    } else if (!fullscreen) {
      style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    }
    RECT r = {0, 0, width, height};
    if (!fullscreen && !g_wv.borderless) {
      // Width and height mean the client area, so a framed window is made larger by its caption
      // and borders. Popup windows have no frame and keep the size.
      AdjustWindowRect(&r, style, FALSE);
    }
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    int outer[4] = {xpos, ypos, w, h};
    // Looked up again with the outer size, as the frame can move the larger part of the window
    // onto another monitor.
    GLW_UpdateMonitor(outer);
    int x = xpos, y = ypos;
    if (fullscreen) {
      x = glw_state.monitorX;
      y = glw_state.monitorY;
    } else {
      GLW_PlaceWindowOn(&x, &y, w, h, glw_state.monitorX, glw_state.monitorY,
                        glw_state.monitorWidth, glw_state.monitorHeight);
    }
    // CreateWindowExA sends messages to WIN_WndProc before it returns, so the new state is in
    // place first and the old one put back on failure.
    const int wasFullscreen = glw_state.fullscreen;
    glw_state.fullscreen = fullscreen;
    g_wv.hWnd = CreateWindowExA(0, WINDOW_CLASS_NAME, Sys_GameWindowTitle, style, x, y, w, h,
                                nullptr, nullptr, g_wv.hInstance, nullptr);
    if (!g_wv.hWnd) {
      glw_state.fullscreen = wasFullscreen;
      Com_Error(ERR_FATAL, "GLW_CreateWindow() - Couldn't create window");
    }
    GetWindowRect(g_wv.hWnd, &g_wv.winRect);
    g_wv.winRectValid = 1;
    SNDDMA_SetGameWindow(g_wv.hWnd);
    RECT client;
    GetClientRect(g_wv.hWnd, &client);
    // Read back from the window, because Windows may grant another size than the one asked for.
    config->vidWidth = client.right - client.left;
    config->vidHeight = client.bottom - client.top;
    Com_Printf("...created window@%d,%d (%dx%d)\n", x, y, w, h);
  }

  // Colour depth 0 stands for the desktop's own.
  if (colorBits == 0) {
    colorBits = glw_state.desktopBitsPixel;
  }
  int depth, stencil;
  GLW_DepthStencilBits(colorBits, Cvar_VariableIntegerValue("r_depthbits"),
                       Cvar_VariableIntegerValue("r_stencilbits"), &depth, &stencil);
  // No DC or GDI pixel format is made on this path, so the config gets the requested bits, not
  // those of a selected format.
  if (vulkan) {
    config->colorBits = colorBits;
    config->depthBits = depth;
    config->stencilBits = stencil;
    return true;
  }

  Com_Printf("Initializing OpenGL driver\n");
  if (!glw_state.hDC) {
    Com_Printf("...getting DC: ");
    glw_state.hDC = GetDC(g_wv.hWnd);
    if (!glw_state.hDC) {
      Com_Printf("failed\n");
      GLW_DestroyWindow();
      return false;
    }
    Com_Printf("succeeded\n");
  }
  if (glw_state.pixelFormatSet) {
    // The format can't be changed on this window, so the config gets the bits it really has.
    GLW_CopyFormatBits();
    return true;
  }
  GLW_RequestFormat(colorBits, depth, stencil, fullscreen);
  int result = GLW_ChoosePFD();
  // Only a missing format is worth a second try, not a failed context. With r_colorbits at the
  // desktop's depth and no stencil the second request would repeat the first.
  if (result == 1 && (Cvar_VariableIntegerValue("r_colorbits") != glw_state.desktopBitsPixel ||
                      stencil != 0)) {
    // Once more with what the desktop surely has.
    GLW_RequestFormat(colorBits < glw_state.desktopBitsPixel ? colorBits : glw_state.desktopBitsPixel,
                      depth, 0, fullscreen);
    result = GLW_ChoosePFD();
  }
  if (result != 0) {
    if (result == 2) {
      Com_Printf("^3...failed hard\n");
    } else {
      Com_Printf("...failed to find an appropriate PIXELFORMAT\n");
    }
    GLW_DestroyWindow();
    return false;
  }
  if (!(glw_state.pfd.dwFlags & PFD_STEREO) && GLW_StereoWanted()) {
    Com_Printf("...failed to select stereo pixel format\n");
    config->stereoEnabled = 0;
  }
  // The descriptor now describes the selected format, so these are the bits obtained, not those
  // requested.
  GLW_CopyFormatBits();
  return true;
}

void GLW_RestoreDesktop(void) {
  Com_Printf("...restoring display settings\n");
  GLW_ResetDisplaySettings();
  glw_state.fullscreen = 0;
}

static const char kLowDepthText[] =
    "It is highly unlikely that a correct\nwindowed display can be initialized with\nthe current "
    "desktop display depth.  Select\n'OK' to try anyway.  Press 'Cancel' if you\nhave a 3Dfx "
    "Voodoo, Voodoo-2, or Voodoo Rush\n3D accelerator installed, or if you otherwise\nwish to "
    "quit.";

bool GLW_ConfirmLowDepth(void) {
  // Closing the box counts as Cancel and gives false.
  return MessageBoxA(nullptr, kLowDepthText, "Low Desktop Color Depth",
                     MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

rendererConfig_t *GLW_Config(void) { return glw_state.config; }
// Only the pointer is kept, so the config must live as long as the window code uses it.
void GLW_KeepConfig(rendererConfig_t *config) { glw_state.config = config; }

void GLW_MonitorMetrics(int *width, int *height, int *desktopBits) {
  *width = glw_state.monitorWidth;
  *height = glw_state.monitorHeight;
  *desktopBits = glw_state.desktopBitsPixel;
}

bool GLW_DesktopModeKnown(void) { return glw_state.desktopModeKnown != 0; }
bool GLW_FullscreenInForce(void) { return glw_state.fullscreen != 0; }

static void GLW_DeleteContext(void) {
  // The ywgl pointers can be null when no library is loaded; the handle is then just forgotten.
  if (glw_state.hGLRC && ywglDeleteContext) {
    if (ywglMakeCurrent) {
      // Released from this thread first, so the context is not deleted while current.
      ywglMakeCurrent(nullptr, nullptr);
    }
    ywglDeleteContext(glw_state.hGLRC);
  }
  glw_state.hGLRC = nullptr;
}

void GLW_DropWindow(void) {
  GLW_DeleteContext();
  GLW_DestroyWindow();
}

// A failed start leaves neither a context of the library about to go nor its window.
void GLW_AbandonOpenGL(void) {
  // The context has to go before YGL_Shutdown, as the function that deletes it belongs to the
  // library being unloaded.
  GLW_DeleteContext();
  GLW_DestroyWindow();
  if (glw_state.fullscreen) {
    GLW_RestoreDesktop();
  }
  YGL_Shutdown(true);
}

bool GLW_LoadOpenGL(const char *driverName) {
  rendererConfig_t *config = glw_state.config;
  char name[256];
  Y_strncpyz(name, driverName, sizeof(name));
  // Lower case lets "OpenGL32" match the comparison below. YGL_Init gets the lowered name as well.
  Y_strlwr(name);
  // GLW_RegisterCvars must have run, for maskMinidriver is read without a null check. When set, it
  // has any driver name treated as the system's own.
  if (strcmp(name, "opengl32") == 0 || glw_state.maskMinidriver->integer) {
    config->driverKind = 0;
  } else {
    config->driverKind = 1;
    Com_Printf("...assuming '%s' is a standalone driver\n", name);
  }
  if (!YGL_Init(name)) {
    YGL_Shutdown(true);
    return false;
  }

  return GLW_SetOpenGLMode();
}

// The window comes up and takes the input.
void GLW_ShowWindow(void) {
  ShowWindow(g_wv.hWnd, SW_SHOW);
  UpdateWindow(g_wv.hWnd);
  SetForegroundWindow(g_wv.hWnd);
  SetFocus(g_wv.hWnd);
  // Messages queued while the window came up are handled first, then the key states are cleared,
  // so no key from before stays held when input starts.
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

  // WGL extension functions can be looked up only with a context current, so this follows the
  // driver start.
  ywglSwapIntervalEXT = (ywglSwapIntervalEXT_t)GLW_GetProcAddress("wglSwapIntervalEXT");
  if (ywglSwapIntervalEXT) {
    Com_Printf("...using WGL_EXT_swap_control\n");
    // Marked as modified so that the first GLimp_EndFrame applies the interval to the new context.
    Cvar_SetModified("r_swapInterval", true);
  } else {
    Com_Printf("...WGL_EXT_swap_control not found\n");
  }
  GLW_ShowWindow();
}

void GLimp_EndFrame(void) {
  cvar_t *swap = Cvar_FindVar("r_swapInterval");
  if (swap && swap->modified) {
    // Cleared even without the extension, so the change is looked at once and not every frame.
    swap->modified = false;
    if (ywglSwapIntervalEXT) {
      ywglSwapIntervalEXT(swap->integer);
    }
  }
  // Drawing to the front buffer is visible already and needs no swap.
  if (Y_stricmp(Cvar_VariableString("r_drawBuffer"), "GL_FRONT") != 0) {
    if (!SwapBuffers(glw_state.hDC)) {
      Com_Error(ERR_FATAL, "GLimp_EndFrame() - SwapBuffers() failed!\n");
    }
  }
}

// The shutdowns' end of the window: gone, and the desktop's display mode back.
static void GLW_CloseWindow(void) {
  if (g_wv.hWnd) {
    Com_Printf("...destroying window\n");
  }
  GLW_DestroyWindow();
  // The flag outlives the window and tells that the display mode still has to go back.
  // GLW_RestoreDesktop clears it, so a second call leaves the mode alone.
  if (glw_state.fullscreen) {
    GLW_RestoreDesktop();
  }
}

void GLW_ShutdownOpenGL(qboolean unloadDriver) {
  // Without a loaded library the ywgl calls below have nothing to call, so a repeated shutdown
  // ends here.
  if (!YGL_Loaded()) {
    return;
  }
  IN_Shutdown();
  Com_Printf("Shutting down OpenGL subsystem\n");
  GLW_RestoreGammaRamp();
  const bool released = ywglMakeCurrent(nullptr, nullptr) != FALSE;
  Com_Printf("...wglMakeCurrent( NULL, NULL ): %s\n", released ? "success" : "failed");
  if (glw_state.hGLRC) {
    const bool deleted = ywglDeleteContext(glw_state.hGLRC) != FALSE;
    Com_Printf("...deleting GL context: %s\n", deleted ? "success" : "failed");
    glw_state.hGLRC = nullptr;
  }
  if (glw_state.hDC) {
    const bool releasedDC = ReleaseDC(g_wv.hWnd, glw_state.hDC) != 0;
    Com_Printf("...releasing DC: %s\n", releasedDC ? "success" : "failed");
    // Forgotten here so that GLW_DestroyWindow doesn't release it a second time.
    glw_state.hDC = nullptr;
  }
  GLW_CloseWindow();
  // Comes last, because the context calls above run in the library.
  YGL_Shutdown(unloadDriver);
}

// GLW_CreateWindow makes neither a context nor a DC for Vulkan, so only input, gamma, window and
// display mode are undone before the loader.
void GLW_ShutdownVulkan(qboolean unloadLoader) {
  IN_Shutdown();
  Com_Printf("Shutting down Vulkan subsystem\n");
  GLW_RestoreGammaRamp();
  GLW_CloseWindow();
  YVK_Shutdown(unloadLoader);
}
