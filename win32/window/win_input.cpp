// The mouse of the client programs on Windows: Raw Input first, DirectInput when Raw
// Input is missing, window messages last; capture and release as focus, the console and
// "in_nograb" say; device data into motion, button and wheel events; the input settings
// and the "minimize" and "in_restart" commands.
#define DIRECTINPUT_VERSION 0x0300
#include "win32/window/win_input.h"

#include <dinput.h>

#include "client/client.h"
#include "client/in_rules.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "win32/window/win_glw.h"

// Feeds mouse motion, buttons and the wheel into the engine's event queue. IN_Init reads the
// settings and picks a source; from then on IN_Frame captures or releases the mouse as the
// ownership rule says and queues the motion that has to be polled, while IN_RawMouseEvent and
// IN_Win32MouseEvent queue what arrives by message. They share the state in "in" and the motion
// fields of g_wv. IN_UpdateClipRect must run before a capture, because it works out the centre to
// which the cursor is moved.
int gw_active = 1;

namespace {


// These entry points are looked up at run time, so the program still starts where one of them does
// not exist.
typedef UINT(WINAPI *getRegisteredRawInputDevices_t)(PRAWINPUTDEVICE, PUINT, UINT);
typedef BOOL(WINAPI *registerRawInputDevices_t)(PCRAWINPUTDEVICE, UINT, UINT);
typedef UINT(WINAPI *getRawInputData_t)(HRAWINPUT, UINT, LPVOID, PUINT, UINT);
typedef HRESULT(WINAPI *directInputCreate_t)(HINSTANCE, DWORD, LPDIRECTINPUTA *, LPUNKNOWN);

struct inState_t {
  bool initialized;
  bool active;
  // Says that the entry points were found; rawRegistered says that the mouse is registered with
  // the system at present.
  bool rawAvailable;
  bool rawRegistered;
  getRegisteredRawInputDevices_t getRegistered;
  registerRawInputDevices_t registerDevices;
  getRawInputData_t getRawData;
  HMODULE dinputLib;
  directInputCreate_t directInputCreate;
  LPDIRECTINPUTA di;
  LPDIRECTINPUTDEVICEA mouse;
  // Button state of the last window message, bit 0 for K_MOUSE1; IN_Win32MouseEvent compares
  // against it to find changes.
  int buttons;
  RECT clipRect;
  // The same point as screenCenter, counted from the client area's origin.
  POINT clientCenter;
  POINT screenCenter;
  int wheelToggle;
  cvar_t *in_mouse;
  cvar_t *in_nograb;
  cvar_t *in_lagged;
  cvar_t *in_logitechbug;
  cvar_t *in_minimize;
};

inState_t in = {};
int testDiFailure;
bool testNoRaw;

// The mouse's data as DirectInput's standard mouse format lays it out: relative X, Y and
// wheel, four buttons, 16 bytes.
const GUID kXAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kYAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kSysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The second number is the byte offset that comes back as dwOfs in IN_ReadDirectInput, so the two
// must agree. X, Y and the first button are required; a mouse without a wheel or further buttons
// still fits the format.
DIOBJECTDATAFORMAT mouseObjects[] = {
    {&kXAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&kYAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&kZAxis, 8, DIDFT_AXIS | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 12, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {nullptr, 13, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 14, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
    {nullptr, 15, DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0},
};
// The 16 bytes are three 4-byte axes and four button bytes, the size of DIMOUSESTATE; the 7 must
// match the entries of mouseObjects.
DIDATAFORMAT mouseFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 16,
                            7, mouseObjects};

void IN_QueueKey(int time, int key, bool down) {
  Sys_QueEvent(time, SE_KEY, key, down, 0, nullptr);
}

void IN_HideCursor(void) {
  CURSORINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetCursorInfo(&info)) {
    ShowCursor(FALSE);
    return;
  }
  // ShowCursor moves a counter, and the cursor is hidden only below zero. From 1 the calls return
  // 0 and then -1, so two are needed.
  while (ShowCursor(FALSE) >= 0) {
  }
}

void IN_ShowCursor(void) {
  while (ShowCursor(TRUE) < 0) {
  }
}

// Takes the rectangle in screen coordinates, with in.screenCenter already brought up to date by
// IN_UpdateClipRect.
void IN_CaptureMouse(const RECT *rect) {
  ClipCursor(rect);
  SetCursorPos(in.screenCenter.x, in.screenCenter.y);
  SetCapture(g_wv.hWnd);
  IN_HideCursor();
}

void IN_DeactivateMouse(void) {
  in.active = false;
  // With the buttons forgotten, one still held counts as a new press at the next window message.
  in.buttons = 0;
  if (in.mouse) {
    in.mouse->Unacquire();
  }
  if (in.rawRegistered) {
    // Usage page 1, usage 2 is the generic mouse. RIDEV_REMOVE demands a null window.
    RAWINPUTDEVICE dev = {1, 2, RIDEV_REMOVE, nullptr};
    if (in.registerDevices(&dev, 1, sizeof(dev))) {
      in.rawRegistered = false;
    } else {
      Com_Printf("^3Error removing raw input device\n");
    }
  }
  // A minimised window has no useful client area to centre on, so the cursor then stays where it
  // is.
  if (!windowMinimized) {
    IN_UpdateClipRect(nullptr, false);
    SetCursorPos(in.screenCenter.x, in.screenCenter.y);
  }
  ReleaseCapture();
  ClipCursor(nullptr);
  IN_ShowCursor();
}

bool IN_FindRawInput(void) {
  if (testNoRaw) {
    return false;
  }
  if (in.getRegistered && in.registerDevices && in.getRawData) {
    return true;
  }
  // The library is already loaded in a program with windows, so the handle is borrowed and not
  // freed.
  HMODULE user = GetModuleHandleA("user32");
  if (!user) {
    return false;
  }
  in.getRegistered = (getRegisteredRawInputDevices_t)(void *)GetProcAddress(
      user, "GetRegisteredRawInputDevices");
  in.registerDevices =
      (registerRawInputDevices_t)(void *)GetProcAddress(user, "RegisterRawInputDevices");
  in.getRawData = (getRawInputData_t)(void *)GetProcAddress(user, "GetRawInputData");
  return in.getRegistered && in.registerDevices && in.getRawData;
}

// A step of the DirectInput start; a test may make step n fail.
bool IN_DiStep(int step, bool ok) { return ok && testDiFailure != step; }

// The device goes before the object that created it. Both pointers are cleared, so a repeated call
// is harmless; the library and its entry point stay loaded for the next start.
void IN_ReleaseDirectInput(void) {
  if (in.mouse) {
    in.mouse->Unacquire();
    in.mouse->Release();
    in.mouse = nullptr;
  }
  if (in.di) {
    in.di->Release();
    in.di = nullptr;
  }
}

bool IN_InitDirectInput(void) {
  Com_DPrintf("Initializing DirectInput...\n");
  if (!in.dinputLib || testDiFailure == 1) {
    in.dinputLib = testDiFailure == 1 ? nullptr : LoadLibraryA("dinput.dll");
    if (!in.dinputLib) {
      Com_DPrintf("Couldn't load dinput.dll\n");
      return false;
    }
  }
  if (!in.directInputCreate || testDiFailure == 2) {
    in.directInputCreate = testDiFailure == 2 ? nullptr
                                              : (directInputCreate_t)(void *)GetProcAddress(
                                                    in.dinputLib, "DirectInputCreateA");
    if (!in.directInputCreate) {
      Com_DPrintf("Couldn't get DI proc addr\n");
      return false;
    }
  }
  // IN_ActivateMouse comes back here when the device cannot be acquired, so leftovers of an
  // earlier start are dropped first.
  IN_ReleaseDirectInput();
  // The real call has run by the time IN_DiStep judges it. A failure forced by a test can
  // therefore leave live objects behind, and each exit from here on releases them.
  if (!IN_DiStep(3, SUCCEEDED(in.directInputCreate(g_wv.hInstance ? g_wv.hInstance
                                                                   : GetModuleHandleA(nullptr),
                                                   0x0300, &in.di, nullptr)))) {
    Com_DPrintf("iDirectInputCreate failed\n");
    IN_ReleaseDirectInput();
    return false;
  }
  if (!IN_DiStep(4, SUCCEEDED(in.di->CreateDevice(kSysMouse, &in.mouse, nullptr)))) {
    Com_DPrintf("Couldn't open DI mouse device\n");
    IN_ReleaseDirectInput();
    return false;
  }
  if (!IN_DiStep(5, SUCCEEDED(in.mouse->SetDataFormat(&mouseFormat)))) {
    Com_DPrintf("Couldn't set DI mouse format\n");
    IN_ReleaseDirectInput();
    return false;
  }
  // In exclusive foreground mode the device is lost when the window leaves the foreground;
  // IN_ReadDirectInput acquires it again.
  if (!IN_DiStep(6, SUCCEEDED(in.mouse->SetCooperativeLevel(
                        g_wv.hWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))) {
    Com_DPrintf("Couldn't set DI coop level\n");
    IN_ReleaseDirectInput();
    return false;
  }
  DIPROPDWORD size = {};
  size.diph.dwSize = sizeof(size);
  size.diph.dwHeaderSize = sizeof(size.diph);
  size.diph.dwHow = DIPH_DEVICE;
  // Room for 64 events between two reads. The default size is 0, with which GetDeviceData fails,
  // and the size can be set only while the device is not acquired.
  size.dwData = 64;
  if (!IN_DiStep(7, SUCCEEDED(in.mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph)))) {
    Com_DPrintf("Couldn't set DI buffersize\n");
    IN_ReleaseDirectInput();
    return false;
  }
  int dx, dy;
  // The first read finds the device not acquired, acquires it and returns; the second drains the
  // buffer and throws away the first motion.
  IN_ReadDirectInput(&dx, &dy);
  IN_ReadDirectInput(&dx, &dy);
  Com_DPrintf("DirectInput initialized.\n");
  return true;
}

// Chooses the source by "in_mouse": 0 leaves initialized false, which keeps IN_Frame idle; -1 goes
// straight to window messages; other values try Raw Input and then DirectInput.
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
    if (!g_wv.hWnd) {
      Com_Error(ERR_FATAL, "No window for mouse init");
    }
    in.rawAvailable = IN_FindRawInput();
    if (in.rawAvailable) {
      Com_DPrintf("Raw mouse input initialized.\n");
    } else if (!IN_InitDirectInput()) {
      Com_DPrintf("Falling back to Win32 mouse support...\n");
    }
    in.initialized = true;
  }
  Com_DPrintf("------------------------------------\n");
  in.in_mouse->modified = false;
}

void IN_ActivateMouse(void) {
  if (in.in_mouse->integer == -1) {
    IN_UpdateClipRect(&in.clipRect, false);
    in.active = true;
    IN_CaptureMouse(&in.clipRect);
    return;
  }
  if (!in.rawAvailable) {
    if (in.mouse) {
      // A failed Acquire rebuilds the whole device; only when that fails too is the setting
      // changed to window messages.
      if (FAILED(in.mouse->Acquire()) && !IN_InitDirectInput()) {
        Com_DPrintf("Falling back to Win32 mouse support...\n");
        Cvar_Set("in_mouse", "-1");
      }
      in.active = true;
      IN_HideCursor();
    }
    return;
  }
  if (in.rawRegistered) {
    in.active = true;
    return;
  }
  RAWINPUTDEVICE dev = {};
  // There is room for one record only, so the query fails if more devices are registered. A
  // failure just prints a warning and goes on to the comparison below.
  UINT count = 1;
  if (in.getRegistered(&dev, &count, sizeof(dev)) == (UINT)-1) {
    Com_Printf("^3Error getting registered raw input devices\n");
  }
  IN_UpdateClipRect(&in.clipRect, false);
  // The mouse is already registered for this window, so that registration is adopted and not made
  // again.
  if (dev.usUsagePage == 1 && dev.usUsage == 2 && dev.hwndTarget == g_wv.hWnd) {
    in.rawRegistered = true;
    in.active = true;
    IN_CaptureMouse(&in.clipRect);
    return;
  }
  // RIDEV_NOLEGACY stops the ordinary mouse messages, so buttons and wheel then have to come from
  // IN_RawMouseEvent. RIDEV_CAPTUREMOUSE keeps a click from activating another window and is valid
  // only together with it.
  dev = {1, 2, RIDEV_NOLEGACY | RIDEV_CAPTUREMOUSE, g_wv.hWnd};
  if (!in.registerDevices(&dev, 1, sizeof(dev))) {
    Com_Printf("^3Error registering raw input device\n");
    // in.active is still false here, so IN_Frame tries again on its next call.
    return;
  }
  in.rawRegistered = true;
  in.active = true;
  IN_CaptureMouse(&in.clipRect);
}

void IN_Minimize_f(void) {
  if (IN_MayMinimize()) {
    WIN_RequestMinimize();
  }
}

// Shutting down also removes the command that is running; IN_Init adds it again and parses the
// minimise hotkey anew.
void IN_Restart_f(void) {
  IN_Shutdown();
  IN_Init();
}

}  // namespace

// Buttons and wheel come from the buffered events, in order; motion comes from the device state as
// the sum since the last state read. Buffered X and Y events fall through to the default case, so
// motion is not counted twice.
void IN_ReadDirectInput(int *dx, int *dy) {
  *dx = *dy = 0;
  if (!in.mouse) {
    return;
  }
  for (;;) {
    DIDEVICEOBJECTDATA data;
    DWORD count = 1;
    const HRESULT hr = in.mouse->GetDeviceData(sizeof(data), &data, &count, 0);
    // This call reports no motion; a later one reads on once the device is acquired. An overflowed
    // buffer, by contrast, returns a success code and does not stop the loop.
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
      in.mouse->Acquire();
      return;
    }
    if (FAILED(hr) || count == 0) {
      break;
    }
    const int time = int(data.dwTimeStamp);
    switch (data.dwOfs) {
      case 8: {  // the wheel
        // The data is a signed amount in an unsigned field: 0xFFFFFF88 is -120 and gives
        // K_MWHEELDOWN. Press and release are queued together because a wheel has no held state.
        const int key = int(data.dwData) < 0 ? K_MWHEELDOWN : K_MWHEELUP;
        IN_QueueKey(time, key, true);
        IN_QueueKey(time, key, false);
        break;
      }
      case 12: case 13: case 14: case 15:
        // Offset 14 gives K_MOUSE1 + 2; the high bit of the byte means pressed.
        IN_QueueKey(time, K_MOUSE1 + int(data.dwOfs - 12), (data.dwData & 0x80) != 0);
        break;
      default:
        break;
    }
  }
  DIMOUSESTATE state;
  if (SUCCEEDED(in.mouse->GetDeviceState(sizeof(state), &state))) {
    *dx = state.lX;
    *dy = state.lY;
  }
}

void IN_SetTestDirectInputFailure(int step) { testDiFailure = step; }
void IN_SetTestNoRawInput(bool missing) { testNoRaw = missing; }

int IN_MouseSource(void) { return in.in_mouse ? in.in_mouse->integer : 0; }
int IN_LogitechBug(void) { return in.in_logitechbug ? in.in_logitechbug->integer : 0; }

// Works out the client area on the screen and both centres, and confines the cursor only when
// asked to and while the mouse is held by an active window. Without a client area it falls back to
// the window rectangle, or to zeros when there is no window.
void IN_UpdateClipRect(RECT *out, bool clip) {
  RECT r;
  if (!g_wv.hWnd || !GetClientRect(g_wv.hWnd, &r)) {
    RECT w = {};
    if (g_wv.hWnd) {
      GetWindowRect(g_wv.hWnd, &w);
    }
    in.screenCenter.x = (w.left + w.right) / 2;
    in.screenCenter.y = (w.top + w.bottom) / 2;
    in.clientCenter = in.screenCenter;
    if (out) {
      *out = w;
    }
    return;
  }
  POINT tl = {r.left, r.top}, br = {r.right, r.bottom};
  ClientToScreen(g_wv.hWnd, &tl);
  ClientToScreen(g_wv.hWnd, &br);
  RECT area = {tl.x, tl.y, br.x, br.y};
  const RECT &work = glw_state.workArea;
  // An empty work area counts as unknown and trims nothing.
  if (work.right > work.left && work.bottom > work.top) {
    if (area.right > work.right) area.right = work.right;
    if (area.bottom > work.bottom) area.bottom = work.bottom;
  }
  // The centre of the visible part, counted from the client area's origin.
  const int left = (work.right > work.left && area.left < work.left) ? work.left : area.left;
  const int top = (work.bottom > work.top && area.top < work.top) ? work.top : area.top;
  // A 1000 by 800 client area at screen (-200, 100), with a work area of 1920 by 1040 from (0, 0),
  // has left 0 and right 800. That gives x = 200 + 400 = 600 and y = 0 + 400 = 400, which is (400,
  // 500) on the screen.
  in.clientCenter.x = (left - area.left) + (area.right - left) / 2;
  in.clientCenter.y = (top - area.top) + (area.bottom - top) / 2;
  in.screenCenter = in.clientCenter;
  ClientToScreen(g_wv.hWnd, &in.screenCenter);
  if (out) {
    *out = area;
  }
  if (clip && in.active && gw_active) {
    ClipCursor(&area);
  }
}

void IN_Init(void) {
  inCvars_t cvars;
  // This comes first: the hotkey and the choice of source below both read these settings.
  IN_RegisterCvars(&cvars);
  in.in_mouse = cvars.in_mouse;
  in.in_nograb = cvars.in_nograb;
  in.in_lagged = cvars.in_lagged;
  in.in_logitechbug = cvars.in_logitechbug;
  in.in_minimize = cvars.in_minimize;
  Cmd_AddCommand("minimize", IN_Minimize_f);
  Cmd_AddCommand("in_restart", IN_Restart_f);
  in.wheelToggle = 1;
  in_hotkey = IN_ParseHotkey(in.in_minimize);
  // WIN_RegisterHotkey returns at once while a hotkey is registered, so the old one must go before
  // a changed combination can take effect.
  WIN_UnregisterHotkey();
  WIN_RegisterHotkey();
  IN_StartupMouse();
}

void IN_Shutdown(void) {
  if (in.active) {
    IN_DeactivateMouse();
  }
  IN_ReleaseDirectInput();
  in.initialized = false;
  // A null pointer means that IN_Init has not run, so there are no commands to remove.
  if (in.in_mouse) {
    Cmd_RemoveCommand("minimize");
    Cmd_RemoveCommand("in_restart");
  }
}

bool IN_MouseActive(void) { return in.active && in.in_nograb && !in.in_nograb->integer; }

// Only the loss of activity is handled here; after a return IN_Frame captures the mouse again.
void IN_Activate(bool active) {
  if (!active && in.active && in.initialized) {
    IN_DeactivateMouse();
  }
}

void IN_Win32MouseEvent(int x, int y, int buttons) {
  if (!in.in_lagged->integer) {
    // The coordinates are positions in the client area, and IN_Frame resets the last one to the
    // centre. From (400, 300) a message at (410, 295) queues 10, -5, and a following one at (412,
    // 295) queues 2, 0.
    const int dx = x - g_wv.lastMouseX, dy = y - g_wv.lastMouseY;
    if (dx || dy) {
      Sys_QueEvent(g_wv.sysMsgTime, SE_MOUSE, dx, dy, 0, nullptr);
    }
    g_wv.lastMouseX = x;
    g_wv.lastMouseY = y;
  }
  for (int i = 0; i < 5; i++) {
    const int mask = 1 << i;
    // Only changed bits make events: going from 1 to 3 queues a press of K_MOUSE1 + 1 and nothing
    // for the first button.
    if ((buttons & mask) != (in.buttons & mask)) {
      IN_QueueKey(g_wv.sysMsgTime, K_MOUSE1 + i, (buttons & mask) != 0);
    }
  }
  in.buttons = buttons;
}

void IN_RawMouseEvent(HRAWINPUT handle) {
  RAWINPUT raw;
  UINT size = sizeof(raw);
  if (!in.getRawData ||
      in.getRawData(handle, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)) == (UINT)-1) {
    return;
  }
  // Absolute packets carry positions, which would be wrong as relative motion.
  if (raw.header.dwType != RIM_TYPEMOUSE || (raw.data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) {
    return;
  }
  const int dx = raw.data.mouse.lLastX, dy = raw.data.mouse.lLastY;
  if (in.in_lagged->integer) {
    // Summed here until IN_Frame queues the total and clears it; buttons and wheel below are still
    // queued at once.
    g_wv.rawMouseX += dx;
    g_wv.rawMouseY += dy;
  } else if (dx || dy) {
    // The event queue merges consecutive motion, so a fast mouse cannot flood it.
    Sys_QueEvent(g_wv.sysMsgTime, SE_MOUSE, dx, dy, 0, nullptr);
  }
  const USHORT flags = raw.data.mouse.usButtonFlags;
  static const USHORT downs[5] = {RI_MOUSE_BUTTON_1_DOWN, RI_MOUSE_BUTTON_2_DOWN,
                                  RI_MOUSE_BUTTON_3_DOWN, RI_MOUSE_BUTTON_4_DOWN,
                                  RI_MOUSE_BUTTON_5_DOWN};
  static const USHORT ups[5] = {RI_MOUSE_BUTTON_1_UP, RI_MOUSE_BUTTON_2_UP, RI_MOUSE_BUTTON_3_UP,
                                RI_MOUSE_BUTTON_4_UP, RI_MOUSE_BUTTON_5_UP};
  // One packet can carry several changes. With both flags of a button set, the press is queued
  // before the release.
  for (int i = 0; i < 5; i++) {
    if (flags & downs[i]) {
      IN_QueueKey(g_wv.sysMsgTime, K_MOUSE1 + i, true);
    }
    if (flags & ups[i]) {
      IN_QueueKey(g_wv.sysMsgTime, K_MOUSE1 + i, false);
    }
  }
  if (flags & RI_MOUSE_WHEEL) {
    int keys[64], downsOut[64];
    // The wheel amount is signed but sits in an unsigned field; the cast turns 0xFF88 into -120.
    const int n = IN_RawWheelEvents(short(raw.data.mouse.usButtonData), keys, downsOut, 64);
    for (int i = 0; i < n; i++) {
      IN_QueueKey(g_wv.sysMsgTime, keys[i], downsOut[i] != 0);
    }
  }
}

void IN_Frame(void) {
  if (!in.initialized || !g_wv.hWnd) {
    return;
  }
  // Asked on each frame, so a change of window mode, monitor count or "in_nograb" takes or frees
  // the mouse without a restart.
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
  // Costs nothing when repeated, since an installed hook is left alone.
  WIN_InstallKeyboardHook();
  int dx = 0, dy = 0;
  // With neither DirectInput nor "in_lagged", dx and dy stay 0 here because the message handlers
  // have already queued the motion.
  if (in.mouse) {
    IN_ReadDirectInput(&dx, &dy);
  } else if (in.in_lagged->integer) {
    if (in.rawRegistered) {
      dx = g_wv.rawMouseX;
      dy = g_wv.rawMouseY;
    } else {
      POINT p;
      GetCursorPos(&p);
      // The distance from the centre is the motion of the frame, as the cursor is put back there
      // below.
      dx = p.x - in.screenCenter.x;
      dy = p.y - in.screenCenter.y;
    }
  }
  g_wv.rawMouseX = g_wv.rawMouseY = 0;
  // Moving the cursor back each frame keeps it from running into the edge, where motion would
  // stop.
  if (in.in_mouse->integer == -1 && in.active) {
    SetCursorPos(in.screenCenter.x, in.screenCenter.y);
  }
  // Matches the recentred cursor, so the message caused by SetCursorPos yields a difference of
  // zero.
  g_wv.lastMouseX = in.clientCenter.x;
  g_wv.lastMouseY = in.clientCenter.y;
  if (dx || dy) {
    Sys_QueEvent(0, SE_MOUSE, dx, dy, 0, nullptr);
  }
}
