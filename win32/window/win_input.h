// The game window's input on Windows, shared by the mouse code, the window procedure and
// the hotkey and hook code.
#pragma once

#include <windows.h>

extern int gw_active;  // the game window is the active window (initially 1)

void IN_Init(void);
void IN_Shutdown(void);
void IN_Activate(bool active);
bool IN_MouseActive(void);
// Window-message mouse data: position in client coordinates and the five button bits.
void IN_Win32MouseEvent(int x, int y, int buttons);
void IN_RawMouseEvent(HRAWINPUT handle);
// DirectInput's buffered buttons and wheel queued, the motion since the last read out.
void IN_ReadDirectInput(int *dx, int *dy);
// The clip rectangle and centre points; with clip set also clips a captured cursor.
void IN_UpdateClipRect(RECT *out, bool clip);
// "in_mouse" and the other input settings as registered.
int IN_MouseSource(void);
int IN_LogitechBug(void);

// The minimise hotkey and the hooks (win_hotkey.cpp).
void WIN_RegisterHotkey(void);
void WIN_UnregisterHotkey(void);
bool WIN_HotkeyModifiersDown(void);
void WIN_Minimize(void);
void WIN_RequestMinimize(void);
bool WIN_MinimizeUnderWay(void);
void WIN_InstallKeyboardHook(void);
void WIN_RemoveKeyboardHook(void);
void WIN_InstallSwitchHook(void);
void WIN_RemoveSwitchHook(void);
LRESULT CALLBACK WIN_KeyboardHookProc(int code, WPARAM message, LPARAM record);
// The parsed "in_minimize" value (0: none).
extern int in_hotkey;

enum { WIN_MINIMIZE_TIMER = 11, WIN_TOPMOST_TIMER = 12 };
extern UINT_PTR win_minimizeTimer, win_topmostTimer;

// Test seams: the DirectInput start fails at the step given (1 the library ... 7 the
// buffer size; 0 none), and raw input is taken as missing.
void IN_SetTestDirectInputFailure(int step);
void IN_SetTestNoRawInput(bool missing);
