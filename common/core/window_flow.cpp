// The window layers' mode flow over the operations each platform gives it.
#include "common/core/window_flow.h"

#include "client/client.h"
#include "common/core/common.h"
#include "common/core/sys_window.h"

// Turns the mode settings into a window and, for fullscreen, a switched display, then records in
// the renderer configuration what was really reached. GLW_SetMode is the core; the OpenGL and
// Vulkan starts call it and judge its result code differently. OpenGL accepts a substitute window
// only when no further fallback is left to try, while Vulkan treats any code but 0 as fatal. The
// configuration must be registered with GLW_KeepConfig first, because GLW_SetMode fetches it
// through GLW_Config. Failure paths restore the desktop before they give up.
int GLW_SetMode(int mode, const char *modeFS, int colorBits, bool fullscreen, bool vulkan) {
  rendererConfig_t *config = GLW_Config();
  // A 320 x 240 probe at the configured position picks the monitor, since the real size is not
  // resolved yet and depends on that monitor.
  int rect[4] = {Cvar_VariableIntegerValue("vid_xpos"), Cvar_VariableIntegerValue("vid_ypos"), 320,
                 240};
  GLW_UpdateMonitor(rect);
  if (!GLW_DesktopModeKnown()) {
    GLW_ResetDisplaySettings();
  }
  int monitorWidth, monitorHeight, desktopBits;
  GLW_MonitorMetrics(&monitorWidth, &monitorHeight, &desktopBits);

  Com_Printf("...setting mode %d:", mode);
  if (!CL_GetModeInfo(&config->vidWidth, &config->vidHeight, &config->windowAspect, mode, modeFS,
                      monitorWidth, monitorHeight, fullscreen)) {
    Com_Printf(" invalid mode\n");
    return 2;
  }
  const int width = config->vidWidth;
  const int height = config->vidHeight;
  Com_Printf(" %d %d %s\n", width, height, fullscreen ? "FS" : "W");

  // Asks only when the window would have to live with the desktop's depth. On a 24-bit desktop,
  // colorBits 0 asks in either case and 16 asks only when windowed, as fullscreen then requests
  // its own depth. A 32-bit desktop never asks.
  if ((desktopBits <= 14 || desktopBits == 24) &&
      (colorBits == 0 || (!fullscreen && colorBits > 14)) && !GLW_ConfirmLowDepth()) {
    return 2;
  }

  if (!fullscreen) {
    if (GLW_FullscreenInForce()) {
      GLW_RestoreDesktop();
    }
    if (!GLW_CreateWindow(width, height, colorBits, false, vulkan)) {
      return 2;
    }
  } else {
    // Depth 0 stays in the request as "any" unless colorBits replaces it below.
    glwModeInfo_t want = {width, height, 0, Cvar_VariableIntegerValue("r_displayRefresh")};
    if (colorBits) {
      want.bitsPerPixel = colorBits;
      Com_Printf("...using colorsbits of %d\n", colorBits);
    } else {
      Com_Printf("...using desktop display depth of %d\n", desktopBits);
    }
    if (GLW_FullscreenInForce()) {
      Com_Printf("...already fullscreen, avoiding redundant CDS\n");
    } else {
      Com_Printf("...calling CDS: ");
      int result = GLW_ChangeDisplaySettings(&want);
      if (result == 0) {
        Com_Printf("ok\n");
      } else {
        Com_Printf("failed, ");
        GLW_PrintCDSError(result);
        Com_Printf("...trying next higher resolution:");
        glwModeInfo_t larger;
        bool changed = false;
        // Only the display gets the larger mode; the window is still made with the width and
        // height first asked for.
        if (GLW_FindLargerMode(width, height, &larger)) {
          const int second = GLW_ChangeDisplaySettings(&larger);
          if (second == 0) {
            Com_Printf(" ok\n");
            changed = true;
          } else {
            // The text printed below then belongs to the last attempt; without a larger mode it is
            // the first refusal.
            result = second;
          }
        }
        if (!changed) {
          Com_Printf(" failed, ");
          GLW_PrintCDSError(result);
          GLW_RestoreDesktop();
          // Set here because this path returns before the flag is taken from the real state at the
          // end.
          config->isFullscreen = 0;
          return GLW_CreateWindow(width, height, colorBits, false, vulkan) ? 1 : 2;
        }
      }
    }
    if (!GLW_CreateWindow(width, height, colorBits, true, vulkan)) {
      // The display was switched before the window failed, so it has to go back here.
      GLW_RestoreDesktop();
      return 2;
    }
  }

  glwModeInfo_t current;
  // Reads back what the display really runs at, which may differ from the request. On failure
  // displayFrequency keeps its old value.
  if (GLW_CurrentModeInfo(&current)) {
    config->displayFrequency = current.refreshRate;
    config->colorBits = current.bitsPerPixel;
  } else {
    config->colorBits = 0;
  }
  config->isFullscreen = GLW_FullscreenInForce();
  return 0;
}

void GLW_PrintModeWarning(int result, int mode) {
  if (result == 1) {
    Com_Printf("...WARNING: fullscreen unavailable in this mode\n");
  } else if (result == 2) {
    Com_Printf("...WARNING: could not set the given mode (%d)\n", mode);
  }
}

// Tries the user's settings, then one fixed fallback. Result 1 from the fallback counts as
// failure, though the same result is accepted when the user's own settings equal the fallback.
bool GLW_SetOpenGLMode(void) {
  const int mode = Cvar_VariableIntegerValue("r_mode");
  const int colorBits = Cvar_VariableIntegerValue("r_colorbits");
  const bool fullscreen = Cvar_VariableIntegerValue("r_fullscreen") != 0;
  int result = GLW_SetMode(mode, Cvar_VariableString("r_modeFullscreen"), colorBits, fullscreen,
                           false);
  if (result == 0) {
    return true;
  }
  GLW_PrintModeWarning(result, mode);
  if (colorBits == 16 && fullscreen && mode == 3) {
    // The settings were the fallback already. After a 1 a window exists; after a 2
    // none does, and the renderer must not go on as if it had one.
    if (result == 1) {
      return true;
    }
    GLW_AbandonOpenGL();
    return false;
  }
  if (result == 1) {
    // The window in place of fullscreen goes: kept, it would stand as the fallback's
    // fullscreen window with its frame and size, and the display mode the fallback
    // sets would not be restored at shutdown.
    GLW_DropWindow();
  }
  result = GLW_SetMode(3, "", 16, true, false);
  if (result == 0) {
    return true;
  }
  GLW_PrintModeWarning(result, 3);
  GLW_AbandonOpenGL();
  return false;
}

void GLW_LoadOpenGLDriver(void) {
  char driver[256];
  Cvar_VariableStringBuffer("r_glDriver", driver, sizeof(driver));
  if (GLW_LoadOpenGL(driver)) {
    return;
  }
  // A second try is pointless when the setting already names this driver, in whatever letter case.
  if (Y_stricmp(driver, "opengl32") != 0 && GLW_LoadOpenGL("opengl32")) {
    Cvar_SetEx("r_glDriver", "opengl32", true);
    // Clears the modified mark so that this replacement does not look like a pending change.
    Cvar_SetModified("r_glDriver", false);
    return;
  }
  Com_Error(ERR_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
}

void GLW_StartVulkan(rendererConfig_t *config) {
  Com_Printf("Initializing Vulkan subsystem\n");
  GLW_KeepConfig(config);
  // Starting from 2 sends a failed YVK_Init through the same cleanup as a failed mode.
  int result = 2;
  if (YVK_Init()) {
    const int mode = Cvar_VariableIntegerValue("r_mode");
    result = GLW_SetMode(mode, Cvar_VariableString("r_modeFullscreen"),
                         Cvar_VariableIntegerValue("r_colorbits"),
                         Cvar_VariableIntegerValue("r_fullscreen") != 0, true);
    GLW_PrintModeWarning(result, mode);
  }
  if (result != 0) {
    // Vulkan has no fallback: even a window in place of fullscreen is a failure.
    GLW_DestroyWindow();
    // All cleanup comes before the fatal error: the window goes first, then the display mode, then
    // the Vulkan library.
    if (GLW_FullscreenInForce()) {
      GLW_RestoreDesktop();
    }
    YVK_Shutdown(true);
    Com_Error(ERR_FATAL, "GLW_StartVulkan() - could not load Vulkan subsystem\n");
  }
  config->driverKind = 0;
  config->hardwareClass = 0;
  // Shown only once the configuration is complete.
  GLW_ShowWindow();
}
