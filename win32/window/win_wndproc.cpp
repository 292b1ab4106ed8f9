// The game window's procedure: window life (creation, moves, activation with the mouse,
// hooks, z-order, display mode, gamma and sound, closing), keys through the scan-code
// table, characters with the forced character set, mouse, raw input and the wheel, the
// minimise hotkey and its timers; the message pump and the clipboard text.
#include <windowsx.h>

#include "client/client.h"
#include "client/in_rules.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "sound/snddma.h"
#include "win32/sound/snd_win.h"
#include "win32/win_local.h"
#include "win32/window/win_glw.h"
#include "win32/window/win_input.h"

namespace {

// Turns the messages of the game window into queued key and character events, mouse calls and
// changes of window state. WIN_PumpMessages stamps each message with a time and dispatches it to
// WIN_WndProc, whose queued events carry that stamp. The active, focused and minimised flags set
// by some messages decide whether later moves and sizes are recorded. WIN_Activated does the work
// of gaining or losing activation, part of which finishes later through a timer message.
constexpr int kCatchConsole = 1;
cvar_t *in_forceCharset;
int wheelToggle = 1;  // "in_logitechbug": the state the next notch stands for

// The high bit means the key is down as of the message being handled, not at this instant.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool SingleMonitorFullscreen(void) { return glw_state.fullscreen && glw_state.monitorCount <= 1; }

// Key 0 stands for no key and queues nothing.
void WIN_QueueKey(int key, bool down) {
  if (key) {
    Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, key, down, 0, nullptr);
  }
}

// If the query fails, the last good rectangle stays in place.
void WIN_StoreRect(HWND hWnd) {
  if (GetWindowRect(hWnd, &g_wv.winRect)) {
    g_wv.winRectValid = 1;
  }
}

// Activation of a window that is still minimised only sets the flag; hooks, mouse and display wait
// for an activation that finds it restored.
void WIN_Activated(HWND hWnd, bool activated, bool minimized) {
  if (activated && minimized) {
    windowMinimized = 1;
    return;
  }
  gw_active = activated;
  windowMinimized = minimized;
  // A key held while the window loses activation may be released over another window, so its
  // key-up would not arrive here.
  Key_ClearStates();
  IN_Activate(activated);
  if (!activated) {
    WIN_RemoveKeyboardHook();
    // Leaves the topmost band so that other windows can cover this one; SWP_NOACTIVATE keeps the
    // call from activating it again.
    SetWindowPos(hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    WIN_InstallKeyboardHook();
    SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  WIN_RegisterHotkey();
  const rendererExports_t *re = CL_RendererExports();
  // The steps come back as a bit mask. The last argument tells whether the renderer can reapply
  // gamma, and the call through re below relies on WA_REAPPLY_GAMMA being set only when it was
  // true.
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
    // Topmost again shortly, once the activation has settled.
    if (win_topmostTimer) {
      KillTimer(hWnd, win_topmostTimer);
    }
    // The 20 ms timer ends in WM_TIMER, which checks the state again before making the window
    // topmost.
    win_topmostTimer = SetTimer(hWnd, WIN_TOPMOST_TIMER, 20, nullptr);
  }
  if (steps & WA_RESTORE_GAMMA) {
    GLW_RestoreGammaRamp();
  }
  // Minimising itself deactivates the window and leads back here, so one already under way must
  // not be started again.
  if ((steps & WA_MINIMIZE) && !WIN_MinimizeUnderWay()) {
    WIN_Minimize();
  }
  if (steps & WA_RESET_MODE) {
    GLW_ResetDisplaySettings();
  }
  SNDDMA_Activate();
}

// A borderless window dragged near its monitor's work area snaps to its edges.
void WIN_SnapBorderless(WINDOWPOS *pos) {
  // The monitor is picked by the proposed rectangle, so a window dragged across to another monitor
  // snaps to that one's edges.
  RECT want = {pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy};
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  if (!GetMonitorInfoA(MonitorFromRect(&want, MONITOR_DEFAULTTONEAREST), &mi)) {
    return;
  }
  const RECT &work = mi.rcWork;
  // The near edge wins if both are within 10 pixels. With a work area from 0 to 1920 and a width
  // of 800, x = 1115 puts the right edge at 1915, so x becomes 1120.
  if (abs(pos->x - work.left) <= 10) {
    pos->x = work.left;
  } else if (abs(pos->x + pos->cx - work.right) <= 10) {
    pos->x = work.right - pos->cx;
  }
  if (abs(pos->y - work.top) <= 10) {
    pos->y = work.top;
  } else if (abs(pos->y + pos->cy - work.bottom) <= 10) {
    pos->y = work.bottom - pos->cy;
  }
}

// Gives the state of all five buttons, not just the one that changed: left and middle held give 1
// | 4 = 5.
int WIN_MouseButtons(WPARAM wParam) {
  return ((wParam & MK_LBUTTON) ? 1 : 0) | ((wParam & MK_RBUTTON) ? 2 : 0) |
         ((wParam & MK_MBUTTON) ? 4 : 0) | ((wParam & MK_XBUTTON1) ? 8 : 0) |
         ((wParam & MK_XBUTTON2) ? 16 : 0);
}

}  // namespace

// A case that returns ends the message there; one that breaks also gets the default Windows
// handling.
LRESULT WINAPI WIN_WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      WIN_InstallKeyboardHook();
      WIN_InstallSwitchHook();
      // WM_CREATE arrives before the window creation call returns, so the handle is stored here
      // for code that runs in between.
      g_wv.hWnd = hWnd;
      WIN_StoreRect(hWnd);
      windowMinimized = 0;
      win_minimizeTimer = win_topmostTimer = 0;
      in_forceCharset = Cvar_Get("in_forceCharset", "1", CVAR_ARCHIVE_ND);
      Sys_SetClipboardWindow(hWnd);
      break;

    case WM_DESTROY:
      WIN_UnregisterHotkey();
      WIN_RemoveSwitchHook();
      if (win_minimizeTimer) {
        KillTimer(hWnd, win_minimizeTimer);
        win_minimizeTimer = 0;
      }
      if (win_topmostTimer) {
        KillTimer(hWnd, win_topmostTimer);
        win_topmostTimer = 0;
      }
      WIN_RemoveKeyboardHook();
      Sys_SetClipboardWindow(nullptr);
      // Only cleared if it still names this window, so the handle of a newer one survives.
      if (g_wv.hWnd == hWnd) {
        g_wv.hWnd = nullptr;
      }
      gw_active = 0;
      g_wv.winRectValid = 0;
      return 0;

    case WM_MOVE:
      // Windows parks a minimised window far off the screen, and such a position must not be saved
      // as vid_xpos and vid_ypos.
      if (gw_active && !windowMinimized && windowFocused) {
        WIN_StoreRect(hWnd);
        GLW_UpdateMonitor(nullptr);
        IN_UpdateClipRect(nullptr, true);
        IN_Activate(gw_active != 0);
        if (!glw_state.fullscreen) {
          Cvar_SetValue("vid_xpos", float(g_wv.winRect.left));
          Cvar_SetValue("vid_ypos", float(g_wv.winRect.top));
          // The window is already there, so the new values are not left marked as changes still to
          // be applied.
          Cvar_SetModified("vid_xpos", false);
          Cvar_SetModified("vid_ypos", false);
        }
      }
      break;

    case WM_SIZE:
      if (gw_active && windowFocused && !windowMinimized) {
        WIN_StoreRect(hWnd);
        GLW_UpdateMonitor(nullptr);
        IN_UpdateClipRect(nullptr, true);
      }
      break;

    case WM_ACTIVATE:
      // The low word is nonzero for activation by click or otherwise; the high word tells whether
      // the window is minimised.
      WIN_Activated(hWnd, LOWORD(wParam) != WA_INACTIVE, HIWORD(wParam) != 0);
      break;

    case WM_SETFOCUS:
      windowFocused = 1;
      break;
    case WM_KILLFOCUS:
      windowFocused = 0;
      break;

    case WM_CLOSE:
      // Returning 0 keeps the default handling from destroying the window at once; the queued
      // command does the closing.
      Cbuf_ExecuteText(EXEC_APPEND, "quit\n");
      return 0;

    case WM_ERASEBKGND:
      // Nonzero claims the background is erased, so Windows does not paint over the rendered
      // picture.
      return 1;

    case WM_WINDOWPOSCHANGING: {
      WINDOWPLACEMENT placement = {};
      placement.length = sizeof(placement);
      if (GetWindowPlacement(hWnd, &placement) && placement.showCmd == SW_SHOWMINIMIZED) {
        // Only ever set here; WIN_Activated clears it when the window is activated unminimised.
        windowMinimized = 1;
      }
      if (g_wv.borderless) {
        WINDOWPOS *pos = (WINDOWPOS *)lParam;
        // With SWP_NOMOVE the x and y fields are ignored. Otherwise Windows takes the position as
        // changed in this structure.
        if (!(pos->flags & SWP_NOMOVE)) {
          WIN_SnapBorderless(pos);
        }
        return 0;
      }
      break;
    }

    case WM_CONTEXTMENU:
      return 0;

    case WM_NCHITTEST:
      if (g_wv.borderless && KeyDown(VK_MENU)) {
        return HTCAPTION;  // Alt and a drag move a window without a frame
      }
      break;

    case WM_INPUT:
      if (IN_MouseActive()) {
        IN_RawMouseEvent((HRAWINPUT)lParam);
      }
      return 0;

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Alt+Enter normally comes as WM_SYSKEYDOWN, but where right Alt acts as AltGr it implies
      // Ctrl and the key comes as WM_KEYDOWN, hence the extra check.
      if (wParam == VK_RETURN && (msg == WM_SYSKEYDOWN || KeyDown(VK_RMENU))) {
        Cvar_Set("r_fullscreen", glw_state.fullscreen ? "0" : "1");
        Cbuf_ExecuteText(EXEC_APPEND, "vid_restart\n");
        return 0;
      }
      WIN_QueueKey(IN_MapScanCode(int(wParam), int(lParam)), true);
      // Going on to the default handling keeps system keys such as Alt+F4 working.
      break;

    case WM_KEYUP:
    case WM_SYSKEYUP:
      WIN_QueueKey(IN_MapScanCode(int(wParam), int(lParam)), false);
      break;

    case WM_CHAR: {
      // Bits 16 to 23 hold the scan code: an lParam of 0x001E0001 gives 0x1E.
      const int scanCode = (lParam >> 16) & 0xFF;
      // Until WM_CREATE has fetched the setting, its default of 1 applies.
      const int force = in_forceCharset ? in_forceCharset->integer : 1;
      const int ch = WIN_TranslateChar(int(wParam), scanCode, force, KeyDown(VK_SHIFT),
                                       (GetKeyState(VK_CAPITAL) & 1) != 0);
      if (ch) {
        Sys_QueEvent(g_wv.sysMsgTime, SE_CHAR, ch, 0, 0, nullptr);
      }
      return 0;
    }

    case WM_SYSCOMMAND:
      if (wParam == 0xF093 || wParam == 0xF063) {
        return 0;  // the window menu opened by a click and the close by a double click
      }
      // Windows uses the low four bits itself, so they are masked off to match the SC_ names.
      // 0xF012 would become 0xF010, the plain move command, which is why the drag test below uses
      // the full value.
      switch (wParam & 0xFFF0) {
        // Swallowed so that Alt does not enter the window menu, and the screen saver and monitor
        // power-off do not start.
        case SC_KEYMENU:
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          return 0;
        case SC_MINIMIZE:
          if (!IN_MayMinimize()) {
            return 0;
          }
          break;
        default:
          break;
      }
      if (wParam == 0xF012) {
        // A caption drag starts only after the mouse moves: nudge it there and back.
        mouse_event(MOUSEEVENTF_MOVE, 7, 0, 0, 0);
        mouse_event(MOUSEEVENTF_MOVE, DWORD(-7), 0, 0, 0);
      }
      break;

    case WM_TIMER:
      if (wParam == WIN_MINIMIZE_TIMER) {
        // A window timer repeats until killed, so each of the two is stopped on its first tick.
        KillTimer(hWnd, WIN_MINIMIZE_TIMER);
        win_minimizeTimer = 0;
        ShowWindow(hWnd, SW_MINIMIZE);
        return 0;
      }
      if (wParam == WIN_TOPMOST_TIMER) {
        KillTimer(hWnd, WIN_TOPMOST_TIMER);
        win_topmostTimer = 0;
        // The window may have been deactivated or left fullscreen since the timer was set.
        if (gw_active && glw_state.fullscreen) {
          SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        }
        return 0;
      }
      break;

    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (IN_MouseActive()) {
        // The macros keep the sign, so a position left of or above the client area stays negative.
        IN_Win32MouseEvent(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), WIN_MouseButtons(wParam));
        return 0;
      }
      break;

    case WM_MOUSEWHEEL:
      // The wheel is taken from messages when the mouse source is -1, or while the console is open
      // unless the game is fullscreen on a single monitor.
      if (IN_MouseSource() == -1 ||
          ((Key_GetCatcher() & kCatchConsole) && !SingleMonitorFullscreen())) {
        int keys[64], downs[64];
        // One message may hold several notches or none; the return value counts the key and down
        // pairs filled in, up to 64.
        const int n = IN_WheelEvents(GET_WHEEL_DELTA_WPARAM(wParam), IN_LogitechBug(),
                                     &wheelToggle, keys, downs, 64);
        for (int i = 0; i < n; i++) {
          WIN_QueueKey(keys[i], downs[i] != 0);
        }
        return 0;
      }
      break;

    case WM_HOTKEY:
      // The hotkey works both ways: it minimises the active window and brings an inactive one back
      // to the front.
      if (WIN_HotkeyModifiersDown()) {
        if (gw_active) {
          if (IN_MayMinimize() && !WIN_MinimizeUnderWay()) {
            WIN_Minimize();
          }
        } else {
          SetForegroundWindow(hWnd);
          SetFocus(hWnd);
          ShowWindow(hWnd, SW_RESTORE);
        }
        return 0;
      }
      break;

    default:
      break;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

void WIN_PumpMessages(void) {
  MSG msg;
  // Peeking without removing means GetMessageA is called only when something waits, so the loop
  // does not block the game.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    // 0 means WM_QUIT and -1 an error; both end the program.
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
      Cmd_Clear();
      Com_Quit_f();
    }
    // Set before dispatch, because the key and character events queued by the window procedure
    // read it.
    g_wv.sysMsgTime = Sys_Milliseconds();
    // Posts a WM_CHAR for a key press that makes a character; a later pass of this loop picks it
    // up.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Returns a Z_Malloc copy that the caller owns, or null if the clipboard cannot be opened or holds
// no text. The copy is needed because the data handle belongs to the clipboard.
char *WIN_GetClipboardText(void) {
  if (!OpenClipboard(nullptr)) {
    return nullptr;
  }
  char *text = nullptr;
  HANDLE data = GetClipboardData(CF_TEXT);
  if (data) {
    const char *chars = (const char *)GlobalLock(data);
    if (chars) {
      // The copy is bounded by the data's memory block, whatever it holds.
      const size_t size = GlobalSize(data);
      text = (char *)Z_Malloc(int(size) + 1);
      memcpy(text, chars, size);
      text[size] = '\0';
      // Keeps only the first line, also cut at a backspace: "say hi\r\nquit" gives "say hi".
      text[strcspn(text, "\n\r\b")] = '\0';
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}
