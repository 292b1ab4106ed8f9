// The minimise hotkey ("in_minimize") registered with the system under a global atom,
// minimising (a fullscreen window through a short timer), the low-level keyboard hook
// that makes the Windows keys and Print Screen game keys, and the task-switch hook that
// keeps a fullscreen window in front while the user switches tasks.
#include "client/client.h"
#include "client/in_rules.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "win32/window/win_glw.h"
#include "win32/window/win_input.h"

// Turns the packed key combination in in_hotkey into a system hotkey and gives the client its
// minimising and two system hooks. WIN_RegisterHotkey and WIN_UnregisterHotkey bracket the
// hotkey's life on the game window, and WIN_HotkeyModifiersDown adds the left or right test that
// the system's own modifiers lack. Installing or removing a hook twice does nothing, since the
// stored handle is the guard.
int in_hotkey;
UINT_PTR win_minimizeTimer, win_topmostTimer;

namespace {

constexpr int kCatchConsole = 1;
const char kHotkeyAtom[] = "YXMinimizeHotkey";

bool hotkeyRegistered;
bool minimizeUnderWay;
HHOOK keyboardHook;
HWINEVENTHOOK switchHook;

// The game window is raised first and the switcher's window made foreground after it, so the
// switcher ends up in front.
void CALLBACK WIN_SwitchStartHook(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
  if (!gw_active || !g_wv.hWnd) {
    return;
  }
  if (glw_state.fullscreen) {
    SetWindowPos(g_wv.hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  SetForegroundWindow(window);
}

}  // namespace

void WIN_RegisterHotkey(void) {
  if (!in_hotkey || !g_wv.hWnd || hotkeyRegistered) {
    return;
  }
  const ATOM atom = GlobalAddAtomA(kHotkeyAtom);
  // The low byte is the virtual key, bits 8 to 11 the modifiers: 0x0273 asks for modifier 2
  // (MOD_CONTROL) with key 0x73 (F4). On failure the atom reference just added is given back.
  if (!RegisterHotKey(g_wv.hWnd, atom, (in_hotkey >> 8) & 0xF, in_hotkey & 0xFF)) {
    GlobalDeleteAtom(atom);
    return;
  }
  hotkeyRegistered = true;
}

void WIN_UnregisterHotkey(void) {
  if (!g_wv.hWnd || !hotkeyRegistered) {
    return;
  }
  // Finding an atom adds no reference, so one delete balances the add made at registration.
  const ATOM atom = GlobalFindAtomA(kHotkeyAtom);
  if (atom) {
    UnregisterHotKey(g_wv.hWnd, atom);
    GlobalDeleteAtom(atom);
    hotkeyRegistered = false;
  }
}

bool WIN_HotkeyModifiersDown(void) {
  if (!(in_hotkey & HK_SIDES)) {
    return true;
  }
  static const struct {
    int bit, vk;
  } sides[] = {{HK_LALT, VK_LMENU},     {HK_RALT, VK_RMENU},   {HK_LSHIFT, VK_LSHIFT},
               {HK_RSHIFT, VK_RSHIFT},  {HK_LCTRL, VK_LCONTROL}, {HK_RCTRL, VK_RCONTROL},
               {HK_LWIN, VK_LWIN},      {HK_RWIN, VK_RWIN}};
  for (const auto &s : sides) {
    if ((in_hotkey & s.bit) && !GetAsyncKeyState(s.vk)) {
      return false;
    }
  }
  return true;
}

void WIN_Minimize(void) {
  // ShowWindow sends messages to the window procedure before it returns; the flag makes a
  // WIN_RequestMinimize from inside them do nothing.
  minimizeUnderWay = true;
  if (!glw_state.fullscreen) {
    ShowWindow(g_wv.hWnd, SW_MINIMIZE);
  } else {
    if (gw_active) {
      SetForegroundWindow(GetDesktopWindow());
    }
    // Setting a pending timer again would restart its 50 ms.
    if (!win_minimizeTimer) {
      win_minimizeTimer = SetTimer(g_wv.hWnd, WIN_MINIMIZE_TIMER, 50, nullptr);
    }
  }
  minimizeUnderWay = false;
}

void WIN_RequestMinimize(void) {
  if (!minimizeUnderWay && g_wv.hWnd) {
    WIN_Minimize();
  }
}

bool WIN_MinimizeUnderWay(void) { return minimizeUnderWay; }

void WIN_InstallKeyboardHook(void) {
  if (!keyboardHook) {
    keyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, WIN_KeyboardHookProc,
                                     g_wv.hInstance ? g_wv.hInstance : GetModuleHandleA(nullptr), 0);
  }
}

void WIN_RemoveKeyboardHook(void) {
  if (keyboardHook) {
    UnhookWindowsHookEx(keyboardHook);
    keyboardHook = nullptr;
  }
}

void WIN_InstallSwitchHook(void) {
  if (!switchHook) {
    // An out-of-context callback arrives through the installing thread's message loop and needs no
    // DLL.
    switchHook = SetWinEventHook(EVENT_SYSTEM_SWITCHSTART, EVENT_SYSTEM_SWITCHSTART, nullptr,
                                 WIN_SwitchStartHook, 0, 0,
                                 WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  }
}

void WIN_RemoveSwitchHook(void) {
  if (switchHook) {
    UnhookWinEvent(switchHook);
    switchHook = nullptr;
  }
}

LRESULT CALLBACK WIN_KeyboardHookProc(int code, WPARAM message, LPARAM record) {
  if (code == HC_ACTION) {
    const KBDLLHOOKSTRUCT *key = (const KBDLLHOOKSTRUCT *)record;
    // The SYSKEY messages come while Alt is held, so Alt with Print Screen is caught too.
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    if ((key->vkCode == VK_LWIN || key->vkCode == VK_RWIN) && (down || up)) {
      // With the console open the desktop keeps its Windows keys.
      if (!(Key_GetCatcher() & kCatchConsole)) {
        Sys_QueEvent(0, SE_KEY, K_WINDOWS, down, 0, nullptr);
        // A nonzero return swallows the key, so the Start menu stays shut.
        return 1;
      }
    } else if (key->vkCode == VK_SNAPSHOT && (down || up)) {
      Sys_QueEvent(0, SE_KEY, K_PRINT, down, 0, nullptr);
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, message, record);
}
