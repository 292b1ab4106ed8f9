// The input rules without a display: scan codes to key numbers, SDL's keys to PC scan
// codes, the forced US character set, wheel notches, mouse ownership and the minimise
// hotkey's text.
#include <gtest/gtest.h>

#include <string>

#include "client/cl_local.h"
#include "common/core/keys.h"
#include "linux/sdl/in_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/hotkey_cases.h"

namespace {

// Feeds tables of values to the input functions and compares what comes back, with no window or
// event loop. MapSdl joins three steps: IN_PCScanCode turns an SDL key into a PC scan code and an
// extended flag, IN_KeyParam packs the two, and IN_MapScanCode gives the key number. The other
// groups call their function directly. State that outlives a call is small: the key catcher, which
// the fixture clears, the wheel toggle that one test carries from call to call, and the
// test_hotkey cvar, which Hotkey rewrites before it parses.
int MapSdl(SDL_Scancode sc, int virtualKey = 0) {
  bool extended;
  const int pc = IN_PCScanCode(sc, &extended);
  return IN_MapScanCode(virtualKey, IN_KeyParam(pc, extended));
}

// The catcher lives outside the fixture. Left set, it would make keypad 8 and 2 give 0 in a later
// test that passes their NumLock virtual keys, so it is cleared after each test.
class KeyRules : public ::testing::Test {
 protected:
  void TearDown() override { Key_SetCatcher(0); }
};

// Several rows come in pairs that share one PC scan code and differ only in the extended flag,
// such as keypad 8 and the up arrow, or Return and keypad Enter. Losing the flag on the way
// through MapSdl would merge them. A key with no number, such as Mute, must give 0.
TEST_F(KeyRules, SdlKeysMapToTheirKeyNumbers) {
  const struct {
    SDL_Scancode sc;
    int key;
  } cases[] = {
      {SDL_SCANCODE_GRAVE, 269},          {SDL_SCANCODE_KP_ENTER, K_KP_ENTER},
      {SDL_SCANCODE_RETURN, K_ENTER},     {SDL_SCANCODE_KP_DIVIDE, K_KP_SLASH},
      {SDL_SCANCODE_SLASH, '/'},          {SDL_SCANCODE_NUMLOCKCLEAR, K_KP_NUMLOCK},
      {SDL_SCANCODE_PAUSE, K_PAUSE},      {SDL_SCANCODE_UP, K_UPARROW},
      {SDL_SCANCODE_KP_8, K_KP_UPARROW},  {SDL_SCANCODE_KP_4, K_KP_LEFTARROW},
      {SDL_SCANCODE_LEFT, K_LEFTARROW},   {SDL_SCANCODE_KP_0, K_KP_INS},
      {SDL_SCANCODE_DELETE, K_DEL},       {SDL_SCANCODE_KP_PERIOD, K_KP_DEL},
      {SDL_SCANCODE_HOME, K_HOME},        {SDL_SCANCODE_KP_7, K_KP_HOME},
      {SDL_SCANCODE_RALT, K_ALT},         {SDL_SCANCODE_RCTRL, K_CTRL},
      {SDL_SCANCODE_Q, 'q'},              {SDL_SCANCODE_F11, K_F1 + 10},
      {SDL_SCANCODE_F12, K_F1 + 11},      {SDL_SCANCODE_SCROLLLOCK, 239},
      {SDL_SCANCODE_APPLICATION, 241},    {SDL_SCANCODE_KP_MULTIPLY, '*'},
      {SDL_SCANCODE_ESCAPE, K_ESCAPE},    {SDL_SCANCODE_BACKSPACE, K_BACKSPACE},
      {SDL_SCANCODE_KP_5, K_KP_5},        {SDL_SCANCODE_MUTE, 0},
      {SDL_SCANCODE_KP_9, K_KP_PGUP},     {SDL_SCANCODE_PAGEUP, K_PGUP},
      {SDL_SCANCODE_KP_3, K_KP_PGDN},     {SDL_SCANCODE_PAGEDOWN, K_PGDN},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MapSdl(c.sc), c.key) << SDL_GetScancodeName(c.sc);
  }
}

// The virtual key is what tells keypad 8 with NumLock on from the same key with it off, as the
// scan code is equal in both cases. The result is 0 only when the catcher is set and the numpad
// virtual key is passed.
TEST_F(KeyRules, KeypadEightAndTwoGiveNoKeyToACatcherWithNumLock) {
  EXPECT_EQ(MapSdl(SDL_SCANCODE_KP_8, VK_NUMPAD8), K_KP_UPARROW);
  Key_SetCatcher(1);
  EXPECT_EQ(MapSdl(SDL_SCANCODE_KP_8, VK_NUMPAD8), 0);
  EXPECT_EQ(MapSdl(SDL_SCANCODE_KP_2, VK_NUMPAD2), 0);
  EXPECT_EQ(MapSdl(SDL_SCANCODE_KP_8), K_KP_UPARROW);  // NumLock off: the arrow
  // 0x64 is VK_NUMPAD4: with NumLock on and a catcher set, keypad 4 still gives its arrow, so the
  // exception does not cover the whole keypad.
  EXPECT_EQ(MapSdl(SDL_SCANCODE_KP_4, 0x64), K_KP_LEFTARROW);
  EXPECT_EQ(MapSdl(SDL_SCANCODE_UP), K_UPARROW);
}

// 0x80 is the first code out of range and 0xFF with the extended flag the last. 0x58 shows that a
// high code inside the range still maps, and 0x59 that a code inside it may have no key.
TEST_F(KeyRules, ScanCodesOf128AndAboveAreNoKey) {
  EXPECT_EQ(IN_MapScanCode(0, IN_KeyParam(0x80, false)), 0);
  EXPECT_EQ(IN_MapScanCode(0, IN_KeyParam(0xFF, true)), 0);
  EXPECT_EQ(IN_MapScanCode(0, IN_KeyParam(0x58, false)), K_F1 + 11);
  EXPECT_EQ(IN_ScanCodeKey(0x59), 0);
}

// The scan code picks the US character and shift and caps cancel out, so 0x444 on scan 0x10 gives
// 'Q' with either one and 'q' with both. Some rows hold even with force 0: scan 0x29 gives no
// character, and a comma on scan 0x53 becomes a full stop.
TEST(CharacterRules, ForcedCharsetReplacesOnlyWhatTheRuleSays) {
  const struct {
    int ch, scan, force;
    bool shift, caps;
    int want;
  } cases[] = {
      {0x444, 0x10, 1, false, false, 'q'},  // a non-US layout's letter on the Q key
      {0x444, 0x10, 1, true, false, 'Q'},
      {0x444, 0x10, 1, false, true, 'Q'},
      {0x444, 0x10, 1, true, true, 'q'},
      {0x444, 0x10, 0, false, false, 0x444},
      {0x444, 0x3A, 1, false, false, 0x444},  // beyond the table's keys
      {'`', 0x10, 1, false, false, 0},
      {'x', 0x29, 0, false, false, 0},
      {',', 0x53, 1, false, false, '.'},
      {',', 0x53, 0, false, false, '.'},
      {'y', 0x15, 1, false, false, 'y'},  // printable stays unless the setting is 2
      {'z', 0x15, 2, false, false, 'y'},
      {'z', 0x02, 2, true, false, '!'},
      {2, 0x30, 1, false, false, 'b'},   // Ctrl+B
      {9, 0x0F, 1, false, false, 9},
      {27, 0x01, 1, false, false, 0},
      {0xE9, 0x03, 1, true, false, '@'},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(WIN_TranslateChar(c.ch, c.scan, c.force, c.shift, c.caps), c.want)
        << c.ch << " on " << c.scan;
  }
  // These control codes pass through unchanged although scan 0x10 would have given 'q', unlike
  // code 2 in the table, which is replaced by its key's letter.
  for (int ch : {1, 3, 5, 8, 12, 14, 16, 22}) {
    EXPECT_EQ(WIN_TranslateChar(ch, 0x10, 1, false, false), ch);
  }
}

TEST(WheelRules, NotchesGivePairsOrAlternatingEvents) {
  int keys[16], downs[16], toggle = 1;
  // With mode 0 a notch of 120 gives a press and a release, so 240 gives four events.
  ASSERT_EQ(IN_WheelEvents(240, 0, &toggle, keys, downs, 16), 4);
  EXPECT_EQ(keys[0], K_MWHEELUP);
  // The weights put each flag in its own decimal digit: 11 means events 0 and 2 are presses and
  // events 1 and 3 releases.
  EXPECT_EQ(downs[0] * 10 + downs[1] * 100 + downs[2] + downs[3] * 1000, 10 + 1);
  ASSERT_EQ(IN_WheelEvents(-359, 0, &toggle, keys, downs, 16), 4);  // towards zero
  EXPECT_EQ(keys[3], K_MWHEELDOWN);
  EXPECT_EQ(IN_WheelEvents(60, 0, &toggle, keys, downs, 16), 0);
  // Raw input counts every started notch.
  EXPECT_EQ(IN_RawWheelEvents(240, keys, downs, 16), 4);
  // Half a notch already counts here, and 121 counts as two, where IN_WheelEvents gave nothing for
  // 60.
  EXPECT_EQ(IN_RawWheelEvents(60, keys, downs, 16), 2);
  EXPECT_EQ(IN_RawWheelEvents(121, keys, downs, 16), 4);
  ASSERT_EQ(IN_RawWheelEvents(-120, keys, downs, 16), 2);
  EXPECT_EQ(keys[0], K_MWHEELDOWN);
  EXPECT_EQ(downs[0] * 10 + downs[1], 10);
  // With mode 1 a notch gives one event whose state alternates. The toggle must still be 1 after
  // the mode 0 calls above; three notches then give 1, 0, 1, which leaves 0 for the next call.
  ASSERT_EQ(IN_WheelEvents(360, 1, &toggle, keys, downs, 16), 3);
  EXPECT_EQ(downs[0], 1);
  EXPECT_EQ(downs[1], 0);
  EXPECT_EQ(downs[2], 1);
  ASSERT_EQ(IN_WheelEvents(-120, 1, &toggle, keys, downs, 16), 1);
  EXPECT_EQ(keys[0], K_MWHEELDOWN);
  EXPECT_EQ(downs[0], 0);  // one toggle for both directions
}

TEST(MouseRules, OwnershipFollowsConsoleFocusAndGrabSetting) {
  // console open, fullscreen, monitors, active, minimised, nograb
  EXPECT_TRUE(IN_GameMayOwnMouse(false, false, 1, true, false, false));
  EXPECT_FALSE(IN_GameMayOwnMouse(true, false, 1, true, false, false));
  EXPECT_TRUE(IN_GameMayOwnMouse(true, true, 1, true, false, false));
  // An open console keeps the mouse only in fullscreen on a single monitor; with a second one the
  // mouse is given up.
  EXPECT_FALSE(IN_GameMayOwnMouse(true, true, 2, true, false, false));
  EXPECT_FALSE(IN_GameMayOwnMouse(false, true, 1, true, false, true));
  EXPECT_FALSE(IN_GameMayOwnMouse(false, false, 1, false, false, false));
  EXPECT_FALSE(IN_GameMayOwnMouse(false, true, 1, true, true, false));
}

}  // namespace

namespace {

// The hotkey the text gives through a cvar of that name, and what was printed.
int Hotkey(const char *text, std::string *printed = nullptr) {
  cvar_t *cv = Cvar_Get("test_hotkey", "", 0);
  Cvar_Set("test_hotkey", text);
  // The capture starts after Cvar_Set, so it holds only what the parser prints.
  dvtest::PrintCapture capture;
  const int value = IN_ParseHotkey(cv);
  if (printed) {
    *printed = capture.text();
  }
  return value;
}

TEST(HotkeyRules, TextsGiveTheirHotkeyOrTheirMessage) {
  for (const auto &c : hotkeyCases) {
    std::string printed;
    EXPECT_EQ(Hotkey(c.text, &printed), c.want) << c.text;
    if (c.message) {
      EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << ": " << printed;
    } else {
      EXPECT_EQ(printed, "") << c.text;
    }
  }
  EXPECT_EQ(IN_ParseHotkey(nullptr), 0);
}

// The buffer holds five letters and the terminator, so "SHIFT" just fits and "averylongname" is
// cut to "AVERY". The text still moves past the whole name, or its tail would come back as another
// token. An unknown name gives -1 and the end of the text 0.
TEST(HotkeyRules, TokensAreCutToTheBufferAndAdvanceTheText) {
  const char *text = " +shift+averylongname";
  char buf[6];
  EXPECT_EQ(IN_HotkeyToken(&text, buf, sizeof(buf)), 16);
  EXPECT_STREQ(buf, "SHIFT");
  EXPECT_EQ(IN_HotkeyToken(&text, buf, sizeof(buf)), -1);
  EXPECT_STREQ(buf, "AVERY");
  EXPECT_EQ(*text, '\0');
  EXPECT_EQ(IN_HotkeyToken(&text, buf, sizeof(buf)), 0);
}

}  // namespace

namespace {

TEST(WindowRules, ActivationStepsTable) {
  const struct {
    bool activated, fullscreen;
    int monitors;
    bool minimized, canReapplyGamma;
    int want;
  } cases[] = {
      {true, false, 1, false, true, WA_REAPPLY_GAMMA},
      {true, false, 1, false, false, 0},
      {false, false, 2, false, true, WA_RESTORE_GAMMA},
      {true, true, 1, false, true, WA_REAPPLY_MODE | WA_REAPPLY_GAMMA | WA_RAISE},
      {true, true, 2, false, false, WA_REAPPLY_MODE | WA_RAISE},
      // Deactivated fullscreen on one monitor: the desktop comes back.
      {false, true, 1, false, true, WA_RESTORE_GAMMA | WA_MINIMIZE | WA_RESET_MODE},
      {false, true, 1, true, true, WA_RESTORE_GAMMA | WA_RESET_MODE},
      // On two monitors the mode and gamma stay unless the window was minimised.
      {false, true, 2, false, true, 0},
      {false, true, 2, true, true, WA_RESTORE_GAMMA},
  };
  for (const auto &c : cases) {
    // Fullscreen on one monitor is the case that touches the display mode, both ways; a window
    // that is already minimised is not minimised again.
    EXPECT_EQ(WIN_ActivationSteps(c.activated, c.fullscreen, c.monitors, c.minimized,
                                  c.canReapplyGamma),
              c.want)
        << c.activated << c.fullscreen << c.monitors << c.minimized;
  }
}

}  // namespace
