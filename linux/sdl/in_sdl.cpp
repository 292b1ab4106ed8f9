// Input of the game window on SDL2: the event pump that turns SDL's window, key, text
// and mouse events into engine events, the mouse capture that follows focus and the
// console, and the clipboard text.
#include "client/client.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"
#include "linux/sdl/in_local.h"
#include "sound/snddma.h"

namespace {

constexpr int kCatchConsole = 1;  // the console's bit of the key catcher

struct inState_t {
  bool initialized;   // a mouse source was chosen
  bool active;        // the mouse is captured for the game
  bool relative;      // captured through SDL's relative mode ("in_mouse" 1)
  int buttons;        // buttons down as last reported, bits for MOUSE1 to MOUSE5
  int wheelToggle;    // "in_logitechbug": the state the next notch stands for
  int lastScanCode;   // of the last key press: the key a character was typed on
  cvar_t *in_mouse;
  cvar_t *in_nograb;
  cvar_t *in_lagged;
  cvar_t *in_logitechbug;
  cvar_t *in_minimize;
  cvar_t *in_forceCharset;
  int hotkey;         // "in_minimize" as parsed; SDL has no system-wide hotkey to register
};

inState_t in = {false, false, false, 0, 1, 0, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, 0};

void IN_DeactivateMouse(void);

void IN_QueueKey(int key, bool down) {
  if (key) {
    Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, key, down, 0, nullptr);
  }
}

void IN_Minimize_f(void) {
  if (g_wv.window && IN_MayMinimize()) {
    SDL_MinimizeWindow(g_wv.window);
  }
}

void IN_Restart_f(void) {
  IN_Shutdown();
  IN_Init();
}

void IN_StartupMouse(void) {
  Com_DPrintf("\n------- Input Initialization -------\n");
  in.initialized = false;
  const int source = in.in_mouse->integer;
  if (source == 0) {
    Com_DPrintf("Mouse control not active.\n");
  } else if (source == -1) {
    Com_DPrintf("Skipping check for Raw/DirectInput\n");
    in.initialized = true;
  } else {
    if (!g_wv.window) {
      Com_Error(ERR_FATAL, "No window for mouse init");
    }
    // SDL's relative mode stands for raw input: unaccelerated motion, cursor hidden.
    Com_DPrintf("Raw mouse input initialized.\n");
    in.initialized = true;
  }
  Com_DPrintf("------------------------------------\n");
  in.in_mouse->modified = false;
}

void IN_CenterCursor(void) {
  int w = 0, h = 0;
  SDL_GetWindowSize(g_wv.window, &w, &h);
  SDL_WarpMouseInWindow(g_wv.window, w / 2, h / 2);
  g_wv.lastMouseX = w / 2;
  g_wv.lastMouseY = h / 2;
}

void IN_ActivateMouse(void) {
  if (in.in_mouse->integer == 1) {
    if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) {
      in.relative = true;
      in.active = true;
      return;
    }
    Com_DPrintf("Falling back to Win32 mouse support...\n");
    Cvar_Set("in_mouse", "-1");
  }
  SDL_SetWindowGrab(g_wv.window, SDL_TRUE);
  IN_CenterCursor();
  SDL_ShowCursor(SDL_DISABLE);
  in.relative = false;
  in.active = true;
}

void IN_DeactivateMouse(void) {
  in.active = false;
  in.buttons = 0;
  if (in.relative) {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    in.relative = false;
  }
  if (g_wv.window) {
    if (!windowMinimized) {
      IN_CenterCursor();
    }
    SDL_SetWindowGrab(g_wv.window, SDL_FALSE);
  }
  SDL_ShowCursor(SDL_ENABLE);
}

void IN_ButtonEvent(int bit, bool down) {
  const int mask = 1 << bit;
  if (((in.buttons & mask) != 0) == down) {
    return;  // already in that state
  }
  in.buttons ^= mask;
  IN_QueueKey(K_MOUSE1 + bit, down);
}

void IN_MotionEvent(const SDL_MouseMotionEvent &m) {
  if (!IN_MouseActive()) {
    return;
  }
  int dx, dy;
  if (in.relative) {
    dx = m.xrel;
    dy = m.yrel;
  } else {
    dx = m.x - g_wv.lastMouseX;
    dy = m.y - g_wv.lastMouseY;
    g_wv.lastMouseX = m.x;
    g_wv.lastMouseY = m.y;
  }
  if (in.in_lagged->integer) {
    if (in.relative) {
      g_wv.rawMouseX += dx;
      g_wv.rawMouseY += dy;
    }
    return;  // IN_Frame takes the frame's motion in one piece
  }
  if (dx || dy) {
    // The event queue merges consecutive motion, so a fast mouse cannot flood it.
    Sys_QueEvent(g_wv.sysMsgTime, SE_MOUSE, dx, dy, 0, nullptr);
  }
}

void IN_WheelEvent(const SDL_MouseWheelEvent &w) {
  int notches = w.y;
  if (w.direction == SDL_MOUSEWHEEL_FLIPPED) {
    notches = -notches;
  }
  if (!notches) {
    return;
  }
  const bool captured = IN_MouseActive() && in.relative;
  const bool consoleOpen = (Key_GetCatcher() & kCatchConsole) != 0;
  const bool singleFullscreen = glw_state.fullscreen && glw_state.monitorCount <= 1;
  // The captured mouse's wheel is read as raw input; otherwise only where the
  // window would take wheel messages.
  if (!captured && in.in_mouse->integer != -1 && !(consoleOpen && !singleFullscreen)) {
    return;
  }
  int keys[64], downs[64];
  const int n = IN_WheelEvents(notches * 120, captured ? 0 : in.in_logitechbug->integer,
                               &in.wheelToggle, keys, downs, 64);
  for (int i = 0; i < n; i++) {
    IN_QueueKey(keys[i], downs[i] != 0);
  }
}

// Window activation: keys released, the mouse, the display mode and gamma, the sound.
void WIN_Activate(bool activated) {
  if (activated && windowMinimized) {
    return;
  }
  gw_active = activated;
  if (!activated && g_wv.window && (SDL_GetWindowFlags(g_wv.window) & SDL_WINDOW_MINIMIZED)) {
    windowMinimized = 1;
  }
  Key_ClearStates();
  IN_Activate(activated);
  const rendererExports_t *re = CL_RendererExports();
  const int steps = WIN_ActivationSteps(activated, glw_state.fullscreen != 0,
                                        glw_state.monitorCount, windowMinimized != 0,
                                        re && re->ReapplyGamma);
  if (steps & WA_REAPPLY_MODE) {
    GLW_ReapplyDisplayMode();
  }
  if (steps & WA_REAPPLY_GAMMA) {
    re->ReapplyGamma();
  }
  if (steps & WA_RAISE) {
    SDL_RaiseWindow(g_wv.window);
  }
  if (steps & WA_RESTORE_GAMMA) {
    GLW_RestoreGammaRamp();
  }
  if (steps & WA_MINIMIZE) {
    SDL_MinimizeWindow(g_wv.window);
  }
  if (steps & WA_RESET_MODE) {
    GLW_ResetDisplaySettings();
  }
  SNDDMA_Activate();
}

void WIN_WindowEvent(const SDL_WindowEvent &w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_MOVED:
      if (gw_active && !windowMinimized && windowFocused) {
        SDL_GetWindowPosition(g_wv.window, &g_wv.windowRect.x, &g_wv.windowRect.y);
        SDL_GetWindowSize(g_wv.window, &g_wv.windowRect.w, &g_wv.windowRect.h);
        g_wv.windowRectValid = 1;
        GLW_UpdateMonitor(nullptr);
        IN_Activate(gw_active);
        if (!glw_state.fullscreen) {
          Cvar_SetValue("vid_xpos", float(w.data1));
          Cvar_SetValue("vid_ypos", float(w.data2));
          Cvar_SetModified("vid_xpos", false);
          Cvar_SetModified("vid_ypos", false);
        }
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (gw_active && !windowMinimized && windowFocused) {
        SDL_GetWindowPosition(g_wv.window, &g_wv.windowRect.x, &g_wv.windowRect.y);
        g_wv.windowRect.w = w.data1;
        g_wv.windowRect.h = w.data2;
        g_wv.windowRectValid = 1;
        GLW_UpdateMonitor(nullptr);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      windowFocused = 1;
      WIN_Activate(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      windowFocused = 0;
      WIN_Activate(false);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      windowMinimized = 1;
      if (gw_active) {
        WIN_Activate(false);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      windowMinimized = 0;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      Cbuf_ExecuteText(EXEC_APPEND, "quit\n");
      break;
    default:
      break;
  }
}

void WIN_CharEvent(int ch) {
  const SDL_Keymod mod = SDL_GetModState();
  ch = WIN_TranslateChar(ch, in.lastScanCode, in.in_forceCharset ? in.in_forceCharset->integer : 1,
                         (mod & KMOD_SHIFT) != 0, (mod & KMOD_CAPS) != 0);
  if (ch > 0 && ch < 256) {
    Sys_QueEvent(g_wv.sysMsgTime, SE_CHAR, ch, 0, 0, nullptr);
  }
}

// The characters Windows makes from key presses; SDL's text input leaves them out.
int WIN_KeyChar(const SDL_KeyboardEvent &k) {
  switch (k.keysym.scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: break;
  }
  if ((k.keysym.mod & KMOD_CTRL) && !(k.keysym.mod & KMOD_ALT) && k.keysym.sym >= 'a' &&
      k.keysym.sym <= 'z') {
    return int(k.keysym.sym - 'a' + 1);
  }
  return 0;
}

// The Windows keys and Print Screen are game keys, as the Windows program's keyboard hook
// makes them: the Windows keys only while the console is closed (the console leaves them
// to the desktop), Print Screen always. True when the key was taken here.
bool WIN_HookKey(const SDL_KeyboardEvent &k) {
  const bool down = k.type == SDL_KEYDOWN;
  switch (k.keysym.scancode) {
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
      if (Key_GetCatcher() & kCatchConsole) {
        return true;
      }
      Sys_QueEvent(0, SE_KEY, K_WINDOWS, down, 0, nullptr);
      return true;
    case SDL_SCANCODE_PRINTSCREEN:
      Sys_QueEvent(0, SE_KEY, K_PRINT, down, 0, nullptr);
      return true;
    default:
      return false;
  }
}

void WIN_KeyEvent(const SDL_KeyboardEvent &k) {
  if (WIN_HookKey(k)) {
    return;
  }
  bool extended;
  const int scanCode = IN_PCScanCode(k.keysym.scancode, &extended);
  const bool down = k.type == SDL_KEYDOWN;
  if (down && scanCode == 0x1C && (k.keysym.mod & KMOD_ALT)) {
    // Alt+Enter flips between window and fullscreen.
    Cvar_Set("r_fullscreen", glw_state.fullscreen ? "0" : "1");
    Cbuf_ExecuteText(EXEC_APPEND, "vid_restart\n");
    return;
  }
  int virtualKey = 0;
  if (k.keysym.mod & KMOD_NUM) {
    if (k.keysym.scancode == SDL_SCANCODE_KP_8) {
      virtualKey = VK_NUMPAD8;
    } else if (k.keysym.scancode == SDL_SCANCODE_KP_2) {
      virtualKey = VK_NUMPAD2;
    }
  }
  IN_QueueKey(IN_MapScanCode(virtualKey, IN_KeyParam(scanCode, extended)), down);
  if (down) {
    in.lastScanCode = scanCode;
    if (int ch = WIN_KeyChar(k)) {
      WIN_CharEvent(ch);
    }
  }
}

void WIN_TextEvent(const char *text) {
  // UTF-8 to code points; a broken sequence gives nothing.
  const unsigned char *p = (const unsigned char *)text;
  while (*p) {
    int ch, more;
    if (*p < 0x80) {
      ch = *p;
      more = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      ch = *p & 0x1F;
      more = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      ch = *p & 0x0F;
      more = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      ch = *p & 0x07;
      more = 3;
    } else {
      p++;
      continue;
    }
    p++;
    bool ok = true;
    for (int i = 0; i < more; i++) {
      if ((p[0] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      ch = (ch << 6) | (*p++ & 0x3F);
    }
    if (ok) {
      WIN_CharEvent(ch);
    }
  }
}

void WIN_HandleEvent(const SDL_Event &e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      WIN_WindowEvent(e.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      WIN_KeyEvent(e.key);
      break;
    case SDL_TEXTINPUT:
      WIN_TextEvent(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      IN_MotionEvent(e.motion);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (IN_MouseActive()) {
        // SDL counts left, middle, right; the engine left, right, middle.
        static const int bits[] = {-1, 0, 2, 1, 3, 4};
        if (e.button.button >= 1 && e.button.button <= 5) {
          IN_ButtonEvent(bits[e.button.button], e.type == SDL_MOUSEBUTTONDOWN);
        }
      }
      break;
    case SDL_MOUSEWHEEL:
      IN_WheelEvent(e.wheel);
      break;
    default:
      // SDL_QUIT follows closing the last window, which already queued "quit"; the
      // process's signals are the platform layer's own.
      break;
  }
}

}  // namespace

void IN_Init(void) {
  inCvars_t cvars;
  IN_RegisterCvars(&cvars);
  in.in_mouse = cvars.in_mouse;
  in.in_nograb = cvars.in_nograb;
  in.in_lagged = cvars.in_lagged;
  in.in_logitechbug = cvars.in_logitechbug;
  in.in_minimize = cvars.in_minimize;
  in.in_forceCharset = Cvar_Get("in_forceCharset", "1", CVAR_ARCHIVE_ND);
  // The text is checked (and a bad one reported) as on Windows; SDL gives no hotkey
  // outside the window to register it with.
  in.hotkey = IN_ParseHotkey(in.in_minimize);
  Cmd_AddCommand("minimize", IN_Minimize_f);
  Cmd_AddCommand("in_restart", IN_Restart_f);
  in.wheelToggle = 1;
  if (g_wv.window) {
    SDL_StartTextInput();
  }
  IN_StartupMouse();
}

void IN_Shutdown(void) {
  if (in.active) {
    IN_DeactivateMouse();
  }
  in.initialized = false;
  SDL_StopTextInput();
  if (in.in_mouse) {
    Cmd_RemoveCommand("minimize");
    Cmd_RemoveCommand("in_restart");
  }
}

bool IN_MouseActive(void) { return in.active && in.in_nograb && !in.in_nograb->integer; }

void IN_Activate(bool active) {
  if (!active && in.active && in.initialized) {
    IN_DeactivateMouse();
  }
}

void IN_Frame(void) {
  if (!in.initialized || !g_wv.window) {
    return;
  }
  if (!IN_MouseOwnable(glw_state.fullscreen != 0, glw_state.monitorCount,
                       in.in_nograb->integer != 0)) {
    if (in.active) {
      IN_DeactivateMouse();
    }
    return;
  }
  if (!in.active) {
    IN_ActivateMouse();
  }
  int dx = 0, dy = 0;
  if (in.in_lagged->integer) {
    if (in.relative) {
      dx = g_wv.rawMouseX;
      dy = g_wv.rawMouseY;
    } else {
      int x, y, w, h;
      SDL_GetMouseState(&x, &y);
      SDL_GetWindowSize(g_wv.window, &w, &h);
      dx = x - w / 2;
      dy = y - h / 2;
    }
  }
  g_wv.rawMouseX = g_wv.rawMouseY = 0;
  if (!in.relative) {
    IN_CenterCursor();
  }
  if (dx || dy) {
    Sys_QueEvent(0, SE_MOUSE, dx, dy, 0, nullptr);
  }
}

void WIN_PumpMessages(void) {
  if (!glw_state.videoStarted) {
    return;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    g_wv.sysMsgTime = Sys_Milliseconds();
    WIN_HandleEvent(e);
  }
}

char *WIN_GetClipboardText(void) {
  if (!glw_state.videoStarted || !SDL_HasClipboardText()) {
    return nullptr;
  }
  char *text = SDL_GetClipboardText();
  if (!text) {
    return nullptr;
  }
  char *copy = Sys_ClipboardCopy(text);
  SDL_free(text);
  return copy;
}
