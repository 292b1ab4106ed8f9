// The game window's input on Windows under Wine: crafted messages through the window
// procedure (keys, characters, Alt+Enter, closing, snapping, activation), the clipboard,
// the hotkey text, and real input sent with SendInput: raw mouse motion, buttons and
// the wheel, the mouse's ownership, the DirectInput fall-back, the registered hotkey
// and the keyboard hook.
#include <gtest/gtest.h>

#include "win32/window/win_glw.h"
#include "win32/window/win_input.h"
#include "win32/window/win_window.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/client.h"
#include "client/in_rules.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "tests/support/hotkey_cases.h"
#include "tests/win32/win_test.h"
#include "win32/win_local.h"

namespace {

// Drives the one game window that the fixture opens for the whole suite, then reads the outcome
// from three places: the engine's event queue, the pending command text and the state variables of
// the window and input code. Crafted messages go straight to the window procedure through Send, so
// their effect is there when the call returns. Input made with SendInput travels through the
// system, so the messages have to be pumped before anything is checked. Events are turned into a
// short text by Describe, and the tests compare that text. The tests share the window, the cvars
// and the key state, so SetUp puts these back to a known start and a test that changes anything
// else restores it itself.
std::string &printed = winTestPrinted;
using PrintCapture = WinTestPrintCapture;

// Registers the cvar first, so that the value can be set even when no engine code has created it
// yet.
void Set(const char *name, const char *value) {
  Cvar_Get(name, value, 0);
  Cvar_Set(name, value);
}

// The text is copied by its length, so the result does not depend on a terminator in the command
// buffer.
std::string Pending() {
  const char *text;
  const int n = Cbuf_PendingText(&text);
  return std::string(text, size_t(n));
}

// Empties the command buffer by running it. The two commands the window procedure queues are first
// replaced with ones that do nothing, since running the real ones would end the program or rebuild
// the window under the test. The replacements stay registered for the tests that follow.
void ClearPending() {
  Cmd_RemoveCommand("quit");
  Cmd_RemoveCommand("vid_restart");
  Cmd_AddCommand("quit", [] {});
  Cmd_AddCommand("vid_restart", [] {});
  Cbuf_Execute();
}

// The engine events queued, taken straight off the queue (the pump runs first).
std::vector<sysEvent_t> Drain() {
  // Events are taken until the queue answers SE_NONE, so a second call straight afterwards
  // normally gives an empty list.
  std::vector<sysEvent_t> out;
  for (;;) {
    sysEvent_t ev = Com_GetSystemEvent();
    if (ev.evType == SE_NONE) {
      return out;
    }
    out.push_back(ev);
  }
}

// Writes events as text in their order: a key as its number with d for down or u for up, a
// character with a leading c, a motion as m with both distances. Pressing and releasing q gives
// "113d 113u ". Other event types are passed over, so they cannot upset a comparison.
std::string Describe(const std::vector<sysEvent_t> &events) {
  std::string out;
  for (const auto &ev : events) {
    if (ev.evType == SE_KEY) {
      out += std::to_string(ev.evValue) + (ev.evValue2 ? "d " : "u ");
    } else if (ev.evType == SE_CHAR) {
      out += "c" + std::to_string(ev.evValue) + " ";
    } else if (ev.evType == SE_MOUSE) {
      out += "m" + std::to_string(ev.evValue) + "," + std::to_string(ev.evValue2) + " ";
    }
  }
  return out;
}

// Pumps the window's messages for a while, for input that arrives through the server.
void PumpFor(int ms) {
  const DWORD end = GetTickCount() + DWORD(ms);
  // The pump runs over and over with short sleeps, because input from the server may arrive at any
  // moment of the span, not just at its start.
  while (GetTickCount() < end) {
    WIN_PumpMessages();
    Sleep(5);
  }
}

// Holds one OpenGL window for all its tests, since opening one is slow and the code under test
// keeps its state in globals. Each test starts in a window, in the foreground, with no key held,
// no catcher and both queues empty.
class WinInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // These cvars are set before the window is opened, because GLW_StartOpenGL has to find them in
    // place.
    static const char *const settings[][2] = {
        {"r_glDriver", "opengl32"}, {"r_colorbits", "0"},     {"r_depthbits", "0"},
        {"r_stencilbits", "8"},     {"r_noborder", "0"},      {"vid_xpos", "40"},
        {"vid_ypos", "40"},         {"r_displayRefresh", "0"}, {"r_modeFullscreen", ""},
        {"r_swapInterval", "0"},    {"r_drawBuffer", "GL_BACK"}, {"r_allowSoftwareGL", "0"},
        {"r_customWidth", "1600"},  {"r_customHeight", "1024"}, {"r_mode", "3"},
        {"r_fullscreen", "0"},      {"in_mouse", "1"}, {"in_minimize", ""}};
    for (const auto &s : settings) {
      Set(s[0], s[1]);
    }
    // Wine doubles pointer moves above 6 pixels while acceleration is on.
    int mouse[3] = {0, 0, 0};
    // The three numbers are the two thresholds and the acceleration switch. With all at zero a
    // move of 5 is reported as 5, which the exact sums in the motion tests rely on.
    SystemParametersInfoA(SPI_SETMOUSE, 0, mouse, 0);
    // Hooks up the pump and the clipboard reader that the engine calls through its window
    // services; TearDownTestSuite takes them out again once the window is gone.
    Sys_SetWindowServices(WIN_PumpMessages, WIN_GetClipboardText);
    static rendererConfig_t config;
    GLW_StartOpenGL(&config);
  }
  static void TearDownTestSuite() {
    GLW_ShutdownOpenGL(true);
    Sys_SetWindowServices(nullptr, nullptr);
  }
  void SetUp() override {
    ASSERT_NE(g_wv.hWnd, nullptr);
    Key_SetCatcher(0);
    Set("in_lagged", "0");
    Set("in_nograb", "0");
    Set("in_logitechbug", "0");
    glw_state.fullscreen = 0;
    g_wv.borderless = 0;
    BYTE state[256] = {};
    // Clears this thread's key table, so that a Shift or Alt left held by an earlier test does not
    // change how the next message is read.
    SetKeyboardState(state);
    SetForegroundWindow(g_wv.hWnd);
    // The order matters: the focus change brings messages of its own, so they are pumped first,
    // and only then are the events and commands they caused thrown away.
    PumpFor(20);
    Drain();
    ClearPending();
  }
  void TearDown() override {
    // Gives up the mouse even if the test stopped early at a failed assertion, so that the next
    // one does not begin with it captured.
    IN_Activate(false);
    Key_SetCatcher(0);
  }
  static LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessageA(g_wv.hWnd, msg, w, l); }
  // Builds the lParam of a key message: repeat count 1 in the low bits, the scan code from bit 16,
  // the extended flag in bit 24. Scan code 0x1C with the flag gives 0x011C0001.
  static LPARAM KeyParam(int scan, bool extended) {
    return LPARAM(1 | (scan << 16) | (extended ? 1 << 24 : 0));
  }
  // Changes one key in this thread's key table, where the high bit 0x80 means held. No message is
  // sent, so the window procedure sees the key only when it asks for the state.
  static void Hold(int vk, bool down) {
    BYTE state[256];
    GetKeyboardState(state);
    state[vk] = down ? 0x80 : 0;
    SetKeyboardState(state);
  }
  // Takes the mouse the way the main loop does before a frame.
  static void Capture() {
    // Restarting the input picks up cvars the test has set; the mouse itself is taken in IN_Frame,
    // which needs the window in the foreground. The last pump and drain drop motion caused by
    // taking it, which would otherwise be added to the test's own.
    Cmd_ExecuteString("in_restart");
    SetForegroundWindow(g_wv.hWnd);
    PumpFor(20);
    IN_Frame();
    ASSERT_TRUE(IN_MouseActive());
    PumpFor(20);
    Drain();
  }
  // Puts one mouse event into the system's input stream. It reaches the window only when messages
  // are pumped, so callers follow with PumpFor.
  static void SendMouse(DWORD flags, int dx = 0, int dy = 0, DWORD data = 0) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.mouseData = data;
    in.mi.dwFlags = flags;
    ASSERT_EQ(SendInput(1, &in, sizeof(in)), 1u);
  }
};

// ---------------------------------------------------------------- keys and characters

TEST_F(WinInput, KeyMessagesGoThroughTheScanCodeTable) {
  // Each row is pressed and released once. The extended flag tells apart keys that share a scan
  // code: 0x1C is Enter without it and the keypad's Enter with it. A catcher of 1 stands for the
  // open console, where keypad 8 and 2 give no key event while keypad 4 still does. A wanted 0
  // means that no event may appear.
  const struct {
    int vk, scan;
    bool extended;
    int catcher;
    int want;
  } cases[] = {
      {VK_RETURN, 0x1C, false, 0, K_ENTER},     {VK_RETURN, 0x1C, true, 0, K_KP_ENTER},
      {VK_DIVIDE, 0x35, true, 0, K_KP_SLASH},   {'/', 0x35, false, 0, '/'},
      {VK_NUMLOCK, 0x45, true, 0, K_KP_NUMLOCK}, {VK_PAUSE, 0x45, false, 0, K_PAUSE},
      {VK_UP, 0x48, true, 0, K_UPARROW},        {VK_NUMPAD8, 0x48, false, 0, K_KP_UPARROW},
      {VK_NUMPAD8, 0x48, false, 1, 0},          {VK_NUMPAD2, 0x50, false, 1, 0},
      {VK_DOWN, 0x50, false, 1, K_KP_DOWNARROW}, {VK_NUMPAD4, 0x4B, false, 1, K_KP_LEFTARROW},
      {VK_DELETE, 0x53, true, 0, K_DEL},        {VK_DECIMAL, 0x53, false, 0, K_KP_DEL},
      {VK_OEM_3, 0x29, false, 0, K_CONSOLE},    {'Q', 0x10, false, 0, 'q'},
      {VK_F12, 0x58, false, 0, K_F1 + 11},      {0, 0x59, false, 0, 0},
      {0, 0x80, false, 0, 0},                   {VK_RMENU, 0x38, true, 0, K_ALT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scan);
    Key_SetCatcher(c.catcher);
    Send(WM_KEYDOWN, WPARAM(c.vk), KeyParam(c.scan, c.extended));
    // A release carries bits 30 and 31: the key was down before, and it is now going up.
    Send(WM_KEYUP, WPARAM(c.vk), KeyParam(c.scan, c.extended) | LPARAM(0xC0000000));
    const std::string want =
        c.want ? std::to_string(c.want) + "d " + std::to_string(c.want) + "u " : "";
    EXPECT_EQ(Describe(Drain()), want);
  }
}

TEST_F(WinInput, CharactersFollowTheForcedCharsetRules) {
  // With in_forceCharset at 1, a character outside ASCII is replaced by what the scan code gives
  // on a US keyboard: 0x444 on scan 0x10 becomes q, or Q with Shift or Caps Lock. A plain z stays
  // as it is. With 2 the scan code also decides for ASCII, so z on scan 0x15 becomes y. With 0 the
  // character passes unchanged.
  const struct {
    int ch, scan;
    const char *force;
    bool shift, caps;
    int want;
  } cases[] = {
      {0x444, 0x10, "1", false, false, 'q'},  // a layout's own letter on the Q key
      {0x444, 0x10, "1", true, false, 'Q'},
      {0x444, 0x10, "1", false, true, 'Q'},
      {0x444, 0x10, "0", false, false, 0x444},
      {'`', 0x10, "0", false, false, 0},       // the backquote is dropped
      {'x', 0x29, "0", false, false, 0},       // so is anything on the console key
      {',', 0x53, "1", false, false, '.'},     // keypad decimal
      {'z', 0x15, "1", false, false, 'z'},
      {'z', 0x15, "2", false, false, 'y'},
      {0xE9, 0x03, "1", true, false, '@'},
      {3, 0x2E, "1", false, false, 3},         // Ctrl+C stays
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ch);
    Set("in_forceCharset", c.force);
    Hold(VK_SHIFT, c.shift);
    BYTE state[256];
    GetKeyboardState(state);
    // Caps Lock counts as on through the low bit, its toggle state, and not through the 0x80 that
    // marks a held key.
    state[VK_CAPITAL] = c.caps ? 1 : 0;
    SetKeyboardState(state);
    EXPECT_EQ(Send(WM_CHAR, WPARAM(c.ch), KeyParam(c.scan, false)), 0);
    EXPECT_EQ(Describe(Drain()), c.want ? "c" + std::to_string(c.want) + " " : "");
  }
  // SetUp does not reset this cvar, so the last row's value is replaced here for the tests that
  // follow.
  Set("in_forceCharset", "1");
}

TEST_F(WinInput, AltEnterAndAltGrEnterRestartVideoAndCloseQuits) {
  // Bit 29 of the lParam says that Alt is held, as it is in a real WM_SYSKEYDOWN for Alt+Enter.
  EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_RETURN, KeyParam(0x1C, false) | LPARAM(1 << 29)), 0);
  EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "1");
  EXPECT_EQ(Pending(), "vid_restart\n");
  ClearPending();
  // Back to 0, so that the second way of switching has to turn the cvar to 1 again by itself.
  Set("r_fullscreen", "0");
  // AltGr+Enter arrives as an ordinary WM_KEYDOWN, so here the right Alt key must be found in the
  // key table, not in the message.
  Hold(VK_RMENU, true);
  EXPECT_EQ(Send(WM_KEYDOWN, VK_RETURN, KeyParam(0x1C, false)), 0);
  Hold(VK_RMENU, false);
  EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "1");
  EXPECT_EQ(Pending(), "vid_restart\n");
  EXPECT_EQ(Describe(Drain()), "");  // no Enter key event
  ClearPending();
  Set("r_fullscreen", "0");
  EXPECT_EQ(Send(WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(Pending(), "quit\n");
  ClearPending();
}

TEST_F(WinInput, ABorderlessWindowSnapsToTheWorkAreaWithinTenPixels) {
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoA(MonitorFromWindow(g_wv.hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT work = mi.rcWork;
  // The window is 200 by 100, and its far edges are tested as well as its near ones. At right -
  // 207 its right edge lies 7 pixels short of the work area, so it moves to right - 200. The last
  // row lies 7 pixels past the bottom and is pulled back. A gap of 11 is left alone.
  const struct {
    int x, y;
    int wantX, wantY;
  } cases[] = {
      {work.left + 7, work.top + 50, work.left, work.top + 50},
      {work.left + 11, work.top + 50, work.left + 11, work.top + 50},
      {work.right - 200 - 7, work.top + 7, work.right - 200, work.top},
      {work.left + 50, work.bottom - 100 + 7, work.left + 50, work.bottom - 100},
  };
  for (const auto &c : cases) {
    // The procedure answers by changing this structure in place, so the position is written afresh
    // before the second message.
    WINDOWPOS pos = {g_wv.hWnd, nullptr, c.x, c.y, 200, 100, 0};
    g_wv.borderless = 1;
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGING, 0, LPARAM(&pos)), 0);
    EXPECT_EQ(pos.x, c.wantX) << c.x;
    EXPECT_EQ(pos.y, c.wantY) << c.y;
    g_wv.borderless = 0;
    pos.x = c.x;
    pos.y = c.y;
    Send(WM_WINDOWPOSCHANGING, 0, LPARAM(&pos));
    EXPECT_EQ(pos.x, c.x);  // a framed window is left alone
  }
}

TEST_F(WinInput, ActivationTable) {
  Cmd_ExecuteString("bind x +forward");
  // The key is marked as held directly, without a message, so that losing the focus has something
  // to release.
  keys['x'].down = true;
  // Deactivated: keys released, the flag cleared.
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(gw_active, 0);
  EXPECT_FALSE(keys['x'].down);
  // Activated while minimised: only the minimised flag.
  windowMinimized = 0;
  // The high word of wParam is not zero when the window is minimised, and this outranks the
  // WA_ACTIVE in the low word.
  Send(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
  EXPECT_EQ(gw_active, 0);
  EXPECT_EQ(windowMinimized, 1);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(gw_active, 1);
  EXPECT_EQ(windowMinimized, 0);
  // A fullscreen window on two monitors keeps its place when deactivated; on one it
  // minimises through the timer.
  glw_state.fullscreen = 1;
  // The real monitor count is kept, because the test overwrites it with 2 and then 1 to reach both
  // branches on whatever desktop it runs.
  const int monitors = glw_state.monitorCount;
  glw_state.monitorCount = 2;
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(win_minimizeTimer, 0u);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_NE(win_topmostTimer, 0u);  // brought to the top shortly
  glw_state.monitorCount = 1;
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_NE(win_minimizeTimer, 0u);
  // The timer is stopped before it fires; otherwise a later pump would minimise the window in the
  // middle of another test. The variable is cleared by hand because KillTimer knows nothing of it.
  KillTimer(g_wv.hWnd, WIN_MINIMIZE_TIMER);
  win_minimizeTimer = 0;
  glw_state.monitorCount = monitors;
  glw_state.fullscreen = 0;
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(gw_active, 1);
  Cmd_ExecuteString("unbind x");
}

TEST_F(WinInput, WheelMessagesCountOnlyForTheConsoleInAWindowOrWindowMessageMice) {
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
  EXPECT_EQ(Describe(Drain()), "");  // the game's own mouse reads the wheel
  Key_SetCatcher(1);
  EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0), 0);
  EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0), 0);  // less than a notch
  // The amount sits in the high word as a signed 16-bit number, hence the cast of -120 to WORD.
  EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0), 0);
  // Key 184 is the wheel turned up and 183 the wheel turned down. 240 is two notches of 120, 60
  // gives nothing and -120 is one notch down.
  EXPECT_EQ(Describe(Drain()), "184d 184u 184d 184u 183d 183u ");
  Set("in_logitechbug", "1");
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 360), 0);
  Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  EXPECT_EQ(Describe(Drain()), "184d 184u 184d 183u ");
  Set("in_logitechbug", "0");
}

// ---------------------------------------------------------------- clipboard

TEST_F(WinInput, ClipboardTextStopsAtTheLineBreakAndABitmapReadsBackAsADib) {
  ASSERT_TRUE(OpenClipboard(g_wv.hWnd));
  EmptyClipboard();
  // Seven bytes hold the six characters and the terminator. The clipboard requires a movable
  // block, and after SetClipboardData the block belongs to the system, so it is not freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 7);
  memcpy(GlobalLock(block), "ab\r\ncd", 7);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
  char *text = Sys_GetClipboardText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ab");
  // The text handed back is a zone copy that belongs to the caller.
  Z_Free(text);

  // A 2 x 2 picture of 24 bits, as a screenshot gives it.
  std::vector<unsigned char> dib(sizeof(BITMAPINFOHEADER) + 16);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = 2;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = 16;
  memcpy(dib.data(), &header, sizeof(header));
  for (size_t i = sizeof(header); i < dib.size(); i++) {
    dib[i] = (unsigned char)(i * 13);
  }
  Sys_SetClipboardBitmap(dib.data(), int(dib.size()));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(data, nullptr);
  // The system may round a block up, so its size may exceed the picture's, and only the picture's
  // own bytes are compared.
  ASSERT_GE(GlobalSize(data), dib.size());
  EXPECT_EQ(memcmp(GlobalLock(data), dib.data(), dib.size()), 0);
  GlobalUnlock(data);
  CloseClipboard();
}

// ---------------------------------------------------------------- the hotkey

TEST(WinHotkey, TextsGiveTheirHotkeyOrTheirMessage) {
  cvar_t *cv = Cvar_Get("test_hotkey", "", 0);
  for (const auto &c : hotkeyCases) {
    Cvar_Set("test_hotkey", c.text);
    // A fresh capture for each text clears what the one before printed, so a text without an
    // expected message must leave the output empty.
    PrintCapture capture;
    EXPECT_EQ(IN_ParseHotkey(cv), c.want) << c.text;
    if (c.message) {
      EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << ": " << printed;
    } else {
      EXPECT_EQ(printed, "") << c.text;
    }
  }
}

TEST_F(WinInput, ARegisteredHotkeyMinimisesTheWindow) {
  Set("in_minimize", "CTRL+SHIFT+F9");
  Cmd_ExecuteString("in_restart");
  // The low byte 0x78 is VK_F9, and the 6 above it is MOD_CONTROL (2) together with MOD_SHIFT (4).
  ASSERT_EQ(in_hotkey, 0x678);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  ASSERT_FALSE(IsIconic(g_wv.hWnd));
  INPUT keys[6] = {};
  const WORD vks[3] = {VK_CONTROL, VK_SHIFT, VK_F9};
  for (int i = 0; i < 3; i++) {
    // Fills the array from both ends: the presses run Ctrl, Shift, F9 and the releases run F9,
    // Shift, Ctrl, so both modifiers are still held when F9 goes down.
    keys[i].type = keys[5 - i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = keys[5 - i].ki.wVk = vks[i];
    keys[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(SendInput(6, keys, sizeof(INPUT)), 6u);
  // Waits about a second at most, since the hotkey message comes from the system in its own time.
  for (int i = 0; i < 100 && !IsIconic(g_wv.hWnd); i++) {
    PumpFor(10);
  }
  EXPECT_TRUE(IsIconic(g_wv.hWnd));
  // Restarting with an empty text drops the hotkey, and the window is restored because the
  // remaining tests need it visible and in the foreground.
  Set("in_minimize", "");
  Cmd_ExecuteString("in_restart");
  ShowWindow(g_wv.hWnd, SW_RESTORE);
  windowMinimized = 0;
  SetForegroundWindow(g_wv.hWnd);
  PumpFor(50);
}

// ---------------------------------------------------------------- the keyboard hook

DWORD WINAPI TypeKeys(void *arg) {
  // The list ends at a zero entry. It must outlive the thread, which holds because
  // TypeThroughTheHook waits for the thread to end before it returns.
  const WORD *vks = (const WORD *)arg;
  for (; *vks; vks++) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = *vks;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
  }
  return 0;
}

// The hook runs on the main thread while it pumps; the keys come from another thread.
std::string TypeThroughTheHook(const WORD *vks) {
  HANDLE thread = CreateThread(nullptr, 0, TypeKeys, (void *)vks, 0, nullptr);
  while (WaitForSingleObject(thread, 5) == WAIT_TIMEOUT) {
    WIN_PumpMessages();
  }
  CloseHandle(thread);
  PumpFor(50);
  std::string out;
  for (const auto &ev : Drain()) {
    // Keeps just the two keys the hook is responsible for, so other key events made by the same
    // typing do not count.
    if (ev.evType == SE_KEY && (ev.evValue == K_WINDOWS || ev.evValue == K_PRINT)) {
      out += std::to_string(ev.evValue) + (ev.evValue2 ? "d " : "u ");
    }
  }
  return out;
}

TEST_F(WinInput, TheHookMakesPrintScreenAndTheWindowsKeyGameKeys) {
  WIN_InstallKeyboardHook();
  static const WORD keysTyped[] = {VK_SNAPSHOT, VK_LWIN, VK_RWIN, 0};
  // Print Screen arrives as 237, and the left and right Windows keys both as 233.
  EXPECT_EQ(TypeThroughTheHook(keysTyped), "237d 237u 233d 233u 233d 233u ");
  Key_SetCatcher(1);  // the console leaves the Windows keys to the system
  EXPECT_EQ(TypeThroughTheHook(keysTyped), "237d 237u ");
}

// ---------------------------------------------------------------- the mouse

TEST_F(WinInput, RawMotionArrivesPerReportOrOncePerFrameWhenLagged) {
  Capture();
  for (int i = 0; i < 3; i++) {
    SendMouse(MOUSEEVENTF_MOVE, 5, 3);
  }
  PumpFor(50);
  std::string got = Describe(Drain());
  // Three moves of 5,3 add up to 15,9.
  EXPECT_EQ(got, "m15,9 ") << "consecutive reports are merged in the queue";
  Set("in_lagged", "1");
  for (int i = 0; i < 3; i++) {
    SendMouse(MOUSEEVENTF_MOVE, 4, -2);
  }
  PumpFor(50);
  // In the lagged mode the sum, 3 times 4, waits in rawMouseX and no event is queued until
  // IN_Frame sends it as one.
  EXPECT_EQ(g_wv.rawMouseX, 12);
  IN_Frame();
  const std::vector<sysEvent_t> events = Drain();
  EXPECT_EQ(Describe(events), "m12,-6 ");
}

TEST_F(WinInput, RawButtonsGiveMouse1To5AndTheWheelItsNotches) {
  Capture();
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  SendMouse(MOUSEEVENTF_LEFTUP);
  SendMouse(MOUSEEVENTF_RIGHTDOWN);
  SendMouse(MOUSEEVENTF_MIDDLEDOWN);
  SendMouse(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON1);
  SendMouse(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2);
  SendMouse(MOUSEEVENTF_XUP, 0, 0, XBUTTON2);
  PumpFor(50);
  EXPECT_EQ(Describe(Drain()), "178d 178u 179d 180d 181d 182d 182u ");
  // Raw wheel amounts are rounded up to whole notches: 60 gives one and 121 gives two. This
  // differs from the wheel messages above, where 60 gives none.
  const struct {
    int amount;
    const char *want;
  } wheel[] = {
      {240, "184d 184u 184d 184u "}, {60, "184d 184u "}, {121, "184d 184u 184d 184u "},
      {-120, "183d 183u "},
  };
  for (const auto &w : wheel) {
    SendMouse(MOUSEEVENTF_WHEEL, 0, 0, DWORD(w.amount));
    PumpFor(30);
    EXPECT_EQ(Describe(Drain()), w.want) << w.amount;
  }
}

TEST_F(WinInput, OwnershipFollowsTheConsoleTheGrabSettingAndActivation) {
  Capture();
  Key_SetCatcher(1);  // console open in a window
  IN_Frame();
  EXPECT_FALSE(IN_MouseActive());
  Key_SetCatcher(0);
  IN_Frame();
  EXPECT_TRUE(IN_MouseActive());
  // Losing the focus releases the mouse at once, within the message; the console and in_nograb
  // take effect at the next IN_Frame.
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(IN_MouseActive());
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  Set("in_nograb", "1");
  IN_Frame();
  EXPECT_FALSE(IN_MouseActive());
  Set("in_nograb", "0");
  IN_Frame();
  EXPECT_TRUE(IN_MouseActive());
}

TEST_F(WinInput, DirectInputFailuresSayWhichStepAndFallBackToWindowMessages) {
  Set("developer", "1");
  // Raw input is switched off for the test, so that in_restart goes on to DirectInput.
  IN_SetTestNoRawInput(true);
  const char *const texts[] = {"Couldn't load dinput.dll\n", "Couldn't get DI proc addr\n",
                               "iDirectInputCreate failed\n", "Couldn't open DI mouse device\n",
                               "Couldn't set DI mouse format\n", "Couldn't set DI coop level\n",
                               "Couldn't set DI buffersize\n"};
  // Step n makes the n-th stage of the start-up fail, so its message is texts[n - 1]. The search
  // is for one unbroken piece of text, which means the fall-back line must come directly after the
  // failure.
  for (int step = 1; step <= 7; step++) {
    IN_SetTestDirectInputFailure(step);
    PrintCapture capture;
    Cmd_ExecuteString("in_restart");
    const std::string want = std::string("^5Initializing DirectInput...\n^5") + texts[step - 1] +
                             "^5Falling back to Win32 mouse support...\n";
    EXPECT_NE(printed.find(want), std::string::npos) << step << ": " << printed;
  }
  IN_SetTestDirectInputFailure(0);
  {
    PrintCapture capture;
    Cmd_ExecuteString("in_restart");
    EXPECT_NE(printed.find("^5DirectInput initialized.\n"), std::string::npos) << printed;
  }
  // Raw input is allowed again and the input restarted, so that the tests after this one get the
  // usual mouse back.
  IN_SetTestNoRawInput(false);
  Cmd_ExecuteString("in_restart");
  Set("developer", "0");
}

}  // namespace
