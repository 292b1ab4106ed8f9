// Input pushed into SDL's queue reaches the client through the engine's event loop:
// keys and characters into the console, Alt+Enter, closing, focus, mouse motion,
// buttons, the wheel and pasting from the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"
#include "linux/sdl/glw_local.h"
#include "linux/sdl/in_local.h"
#include "tests/support/clenv.h"

namespace {

// Registered while globals are initialised, before the tests run; the framework owns the
// environment and deletes it.
const auto *const g_env =
    ::testing::AddGlobalTestEnvironment(new dvtest::ClientEnvironment(dvtest::ClientOptions{}));

// Runs before the window opens: the programs' null renderer starts no video.
TEST(WindowlessPump, StartsNoVideoAndReturnsAtOnce) {
  // The services are set although no window exists, so the calls below go through the window code
  // and must come back with nothing.
  Sys_SetWindowServices(WIN_PumpMessages, WIN_GetClipboardText);
  Sys_PumpEvents();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(Sys_GetClipboardText(), nullptr);
  const sysEvent_t ev = Com_GetSystemEvent();
  EXPECT_EQ(ev.evType, SE_NONE);
}

// Log shared by the command handlers below, which take no arguments. The order of its entries is
// the order in which the commands ran; SetUp empties it.
std::vector<std::string> g_holds;
void HoldOn(void) { g_holds.push_back("+"); }
void HoldOff(void) { g_holds.push_back("-"); }
void NoQuit(void) { g_holds.push_back("quit"); }

// Copies the queued command text without running it. The length comes from the return value, so no
// terminator is relied on.
std::string Pending() {
  const char *text;
  const int n = Cbuf_PendingText(&text);
  return std::string(text, size_t(n));
}

// Runs what input queued, with "quit" caught so the test program goes on.
void RunCommands() {
  // Each add comes after a remove so that the name is free; the last pair puts Com_Quit_f back for
  // later tests.
  Cmd_RemoveCommand("quit");
  Cmd_AddCommand("quit", NoQuit);
  Cbuf_Execute();
  Cmd_RemoveCommand("quit");
  Cmd_AddCommand("quit", Com_Quit_f);
}

class WindowInput : public ::testing::Test {
 protected:
  // The window and the two hold commands live for the whole suite. Without a display nothing is
  // set up and SetUp skips each test, so TearDownTestSuite checks the same variable before it
  // undoes anything.
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) {
      return;
    }
    Sys_SetWindowServices(WIN_PumpMessages, WIN_GetClipboardText);
    Cvar_Set("r_mode", "3");
    Cvar_Set("r_fullscreen", "1");
    // Static, so the address given to GLW_StartOpenGL stays valid after this function returns.
    static rendererConfig_t config;
    GLW_StartOpenGL(&config);
    Cmd_AddCommand("+hold", HoldOn);
    Cmd_AddCommand("-hold", HoldOff);
  }
  static void TearDownTestSuite() {
    if (getenv("DISPLAY")) {
      GLW_ShutdownOpenGL(qtrue);
      Cmd_RemoveCommand("+hold");
      Cmd_RemoveCommand("-hold");
    }
  }
  // Brings the state shared by the tests to a known start: window active and in focus, input cvars
  // off, queues empty. The log, the catcher and the console line are reset last because the
  // commands run just before can change them.
  void SetUp() override {
    if (!getenv("DISPLAY")) {
      GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
    }
    ASSERT_TRUE(g_wv.window);
    gw_active = 1;
    windowFocused = 1;
    windowMinimized = 0;
    Cvar_Set("in_lagged", "0");
    Cvar_Set("in_logitechbug", "0");
    Cvar_Set("in_nograb", "0");
    Drain();
    RunCommands();  // a restart of the renderer may open the menu
    g_holds.clear();
    Key_SetCatcher(0);
    Field_Clear(&g_consoleField);
  }
  void TearDown() override { IN_Activate(false); }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // Builds a key event with the symbol the current layout gives that position. The modifiers
  // travel in the event alone; SDL's own modifier state is not set.
  static void Key(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    Push(e);
  }
  // SDL sends typed characters apart from key presses, so a test that types pushes both. The
  // zeroed event keeps a terminator even when the text is cut.
  static void Text(const char *text) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    Push(e);
  }
  static void Window(SDL_WindowEventID id) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = Uint8(id);
    e.window.windowID = SDL_GetWindowID(g_wv.window);
    Push(e);
  }
  static void Button(Uint8 button, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    Push(e);
  }
  static void Wheel(int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(e);
  }
  static void Motion(int dx, int dy) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    Push(e);
  }
  // The engine's own loop: the pump, the queue and the client's handlers.
  static void Loop() { Com_EventLoop(); }
  // The engine events queued, taken straight off the queue.
  static std::vector<sysEvent_t> Drain() {
    // Ends at the first SE_NONE, which stands for an empty queue. What is drained here does not
    // reach the client's handlers, so a test picks either this or Loop for the same input.
    std::vector<sysEvent_t> out;
    for (;;) {
      sysEvent_t ev = Com_GetSystemEvent();
      if (ev.evType == SE_NONE) {
        return out;
      }
      out.push_back(ev);
    }
  }
  // Writes key events as a number with d or u, so key 233 pressed and released gives 233d 233u,
  // with a space after each. Other event types are left out.
  static std::string Keys(const std::vector<sysEvent_t> &events) {
    std::string out;
    for (const auto &ev : events) {
      if (ev.evType == SE_KEY) {
        out += std::to_string(ev.evValue) + (ev.evValue2 ? "d " : "u ");
      }
    }
    return out;
  }
  static std::string Line() { return g_consoleField.buffer; }
  // Captures the mouse the way the main loop does before a frame.
  static void Capture(const char *source) {
    // in_restart makes the new in_mouse value take effect, and IN_Frame then does the capture, so
    // the check has to come last.
    Cvar_Set("in_mouse", source);
    Cmd_ExecuteString("in_restart");
    IN_Frame();
    ASSERT_TRUE(IN_MouseActive());
  }
};

TEST_F(WindowInput, GraveOpensTheConsoleAndTypesNothing) {
  Key(SDL_SCANCODE_GRAVE, true);
  Text("`");
  Key(SDL_SCANCODE_GRAVE, false);
  Loop();
  EXPECT_TRUE(Key_GetCatcher() & CATCH_CONSOLE);
  EXPECT_EQ(Line(), "");
}

TEST_F(WindowInput, TypedTextLandsInTheConsoleLine) {
  Key_SetCatcher(CATCH_CONSOLE);
  Key(SDL_SCANCODE_A, true);
  Text("a");
  Key(SDL_SCANCODE_A, false);
  // The key decides here, not the text: the keypad period typed as a comma still gives a full
  // stop.
  Key(SDL_SCANCODE_KP_PERIOD, true);
  Text(",");  // a layout with a decimal comma
  Loop();
  EXPECT_EQ(Line(), "a.");
  Key(SDL_SCANCODE_BACKSPACE, true);
  Loop();
  EXPECT_EQ(Line(), "a");
}

TEST_F(WindowInput, KeypadArrowsGiveDigitsOnlyToTheConsoleWithNumLock) {
  Key_SetCatcher(CATCH_CONSOLE);
  Cmd_ExecuteString("bind KP_UPARROW +hold");
  // The 8 must land as a character without the bound arrow key going down. The 4, which gets no
  // text event here, still counts as its arrow key.
  Key(SDL_SCANCODE_KP_8, true, KMOD_NUM);
  Text("8");
  Loop();
  EXPECT_EQ(Line(), "8");
  EXPECT_FALSE(keys[K_KP_UPARROW].down);
  Key(SDL_SCANCODE_KP_8, false, KMOD_NUM);
  Key(SDL_SCANCODE_KP_4, true, KMOD_NUM);
  Loop();
  EXPECT_TRUE(keys[K_KP_LEFTARROW].down);
  Key(SDL_SCANCODE_KP_4, false, KMOD_NUM);
  Loop();
  Cmd_ExecuteString("unbind KP_UPARROW");
}

TEST_F(WindowInput, AltEnterFlipsFullscreenAndRestartsVideo) {
  ASSERT_TRUE(glw_state.fullscreen) << "the virtual display should take the mode";
  Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
  Key(SDL_SCANCODE_RETURN, false, KMOD_LALT);
  Loop();
  EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "0");
  EXPECT_NE(Pending().find("vid_restart\n"), std::string::npos) << Pending();
  // The Enter press is used up by the switch and does not reach the key state.
  EXPECT_FALSE(keys[K_ENTER].down);
  // Right Alt (AltGr) with the keypad's Enter too; the window is still fullscreen
  // until the restart runs.
  Cvar_Set("r_fullscreen", "1");
  Key(SDL_SCANCODE_KP_ENTER, true, KMOD_RALT);
  Loop();
  EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "0");
  EXPECT_FALSE(keys[K_KP_ENTER].down);
  Cvar_Set("r_fullscreen", "1");
}

TEST_F(WindowInput, WindowsAndPrintKeysAreGameKeysTheWindowsKeysNotInTheConsole) {
  Key(SDL_SCANCODE_LGUI, true);
  // A release with no press of its own: the right key shares number 233 with the left one, so the
  // pair reads as one press and release.
  Key(SDL_SCANCODE_RGUI, false);
  Key(SDL_SCANCODE_PRINTSCREEN, true);
  Key(SDL_SCANCODE_PRINTSCREEN, false);
  SDL_PumpEvents();
  WIN_PumpMessages();
  EXPECT_EQ(Keys(Drain()), "233d 233u 237d 237u ");
  Key_SetCatcher(CATCH_CONSOLE);
  Key(SDL_SCANCODE_LGUI, true);
  Key(SDL_SCANCODE_PRINTSCREEN, true);
  WIN_PumpMessages();
  // Only Print comes through; the Windows key is dropped while the console has the keys.
  EXPECT_EQ(Keys(Drain()), "237d ");
}

TEST_F(WindowInput, MovesSetThePositionOnlyOfAWindow) {
  Cvar_Set("vid_xpos", "3");
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MOVED;
  e.window.data1 = 40;
  e.window.data2 = 50;
  Push(e);
  Loop();
  EXPECT_STREQ(Cvar_VariableString("vid_xpos"), "3");  // fullscreen: not a window place
  // The same move of a window (the record says windowed; the display stays as it is).
  glw_state.fullscreen = 0;
  Push(e);
  Loop();
  glw_state.fullscreen = 1;
  EXPECT_STREQ(Cvar_VariableString("vid_xpos"), "40");
  EXPECT_STREQ(Cvar_VariableString("vid_ypos"), "50");
}

TEST_F(WindowInput, ClosingTheWindowQueuesQuit) {
  Window(SDL_WINDOWEVENT_CLOSE);
  Loop();
  EXPECT_EQ(Pending(), "quit\n");
  RunCommands();
  EXPECT_EQ(g_holds, std::vector<std::string>{"quit"});
}

TEST_F(WindowInput, LosingFocusReleasesHeldKeysAndTheMouse) {
  Cmd_ExecuteString("bind w +hold");
  // Bindings run while in a game; disconnected, keys go to the console.
  const auto state = cls.state;
  cls.state = CONN_ACTIVE;
  Capture("1");
  Key(SDL_SCANCODE_W, true);
  Loop();
  RunCommands();
  ASSERT_EQ(g_holds, std::vector<std::string>{"+"});
  // No release of w has been pushed, so the "-" must come from the loss of focus itself.
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Loop();
  RunCommands();
  EXPECT_EQ(g_holds, (std::vector<std::string>{"+", "-"}));
  EXPECT_FALSE(keys['w'].down);
  EXPECT_FALSE(IN_MouseActive());
  EXPECT_EQ(gw_active, 0);
  // Inactive, the game does not take the mouse back.
  IN_Frame();
  EXPECT_FALSE(IN_MouseActive());
  Window(SDL_WINDOWEVENT_FOCUS_GAINED);
  Loop();
  EXPECT_EQ(gw_active, 1);
  cls.state = state;
  Cmd_ExecuteString("unbind w");
}

// The three moves add up to 3 + 4 - 2 = 5 across and -1 + 2 + 5 = 6 down. With in_lagged set the
// sum is sent by IN_Frame, so the pump has to run first.
TEST_F(WindowInput, LaggedMotionArrivesAsOneSumFromTheFrame) {
  Capture("1");
  Cvar_Set("in_lagged", "1");
  Motion(3, -1);
  Motion(4, 2);
  Key(SDL_SCANCODE_SPACE, true);  // between them: no merging in the queue would help
  Motion(-2, 5);
  WIN_PumpMessages();
  IN_Frame();
  std::vector<sysEvent_t> events = Drain();
  int mice = 0;
  for (const auto &ev : events) {
    if (ev.evType == SE_MOUSE) {
      mice++;
      EXPECT_EQ(ev.evValue, 5);
      EXPECT_EQ(ev.evValue2, 6);
    }
  }
  EXPECT_EQ(mice, 1);
  Key(SDL_SCANCODE_SPACE, false);
  Loop();
}

TEST_F(WindowInput, AFloodOfMotionIsMergedIntoOneEvent) {
  Capture("1");
  dvtest::PrintCapture capture;
  // Merged, the moves give 500 * 1 = 500 across and 500 * -2 = -1000 down; the captured output
  // must not report an overflow.
  for (int i = 0; i < 500; i++) {
    Motion(1, -2);
  }
  WIN_PumpMessages();
  std::vector<sysEvent_t> events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].evType, SE_MOUSE);
  EXPECT_EQ(events[0].evValue, 500);
  EXPECT_EQ(events[0].evValue2, -1000);
  EXPECT_EQ(capture.text().find("overflow"), std::string::npos);
}

// The expected numbers 178 to 182 follow the order of the list, not SDL's own numbering, in which
// the middle button is 2 and the right one 3.
TEST_F(WindowInput, FiveButtonsGiveMouse1To5) {
  Capture("1");
  // SDL's left, right, middle, first and second extra buttons.
  for (Uint8 b : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                  SDL_BUTTON_X2}) {
    Button(b, true);
    Button(b, false);
  }
  WIN_PumpMessages();
  EXPECT_EQ(Keys(Drain()), "178d 178u 179d 179u 180d 180u 181d 181u 182d 182u ");
}

TEST_F(WindowInput, WheelNotchesGivePairsOrAlternatingEvents) {
  Capture("1");
  // Each notch is a press and a release: two up give key 184 twice, two down give key 183 twice.
  Wheel(2);
  Wheel(-2);
  WIN_PumpMessages();
  EXPECT_EQ(Keys(Drain()), "184d 184u 184d 184u 183d 183u 183d 183u ");
  // The cursor-message mouse with the workaround: one event a notch, alternating.
  Capture("-1");
  Cvar_Set("in_logitechbug", "1");
  // Press and release take turns: two notches up give 184d then 184u, and one notch down leaves
  // 183 pressed.
  Wheel(2);
  Wheel(-1);
  WIN_PumpMessages();
  EXPECT_EQ(Keys(Drain()), "184d 184u 183d ");
  Cvar_Set("in_mouse", "1");
  Cmd_ExecuteString("in_restart");
}

TEST_F(WindowInput, PastesTheClipboardUpToTheLineBreak) {
  Key_SetCatcher(CATCH_CONSOLE);
  ASSERT_EQ(SDL_SetClipboardText("ab\r\ncd"), 0) << SDL_GetError();
  // The paste stops at the carriage return, so cd on the next line is left out.
  Key(SDL_SCANCODE_V, true, KMOD_LCTRL);
  Key(SDL_SCANCODE_V, false, KMOD_LCTRL);
  Loop();
  EXPECT_EQ(Line(), "ab");
  Field_Clear(&g_consoleField);
  // Shift+Insert is the second way to paste; an empty clipboard has to leave the line empty.
  ASSERT_EQ(SDL_SetClipboardText(""), 0);
  Key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
  Key(SDL_SCANCODE_INSERT, true, KMOD_LSHIFT);
  Loop();
  EXPECT_EQ(Line(), "");
  Key(SDL_SCANCODE_INSERT, false, KMOD_LSHIFT);
  Key(SDL_SCANCODE_LSHIFT, false);
  Loop();
}

}  // namespace
