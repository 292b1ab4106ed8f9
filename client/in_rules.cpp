// The input rules of the game window as plain functions, the same on every platform:
// scan codes to key numbers, the forced US character set, wheel notches, when the game
// may own the mouse, and the minimise hotkey's text.
#include "client/in_rules.h"

#include "client/cl_avi.h"
#include "client/client.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/sys.h"
#include "common/core/sys_window.h"

// Key numbers by PC scan code 0 to 127; 0 is no key.
static const int scanToKey[128] = {
    0, K_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', K_BACKSPACE,
    K_TAB,  // 0x0F
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', K_ENTER, K_CTRL,  // 0x1D
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', K_CONSOLE, K_SHIFT,  // 0x2A
    '\\', 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', K_SHIFT, '*', K_ALT,  // 0x38
    K_SPACE, K_CAPSLOCK, K_F1, K_F1 + 1, K_F1 + 2, K_F1 + 3, K_F1 + 4, K_F1 + 5, K_F1 + 6,
    K_F1 + 7, K_F1 + 8, K_F1 + 9,  // 0x44: F10
    K_PAUSE, 239 /* SCROLLOCK */, K_HOME, K_UPARROW, K_PGUP, K_KP_MINUS, K_LEFTARROW,
    K_KP_5, K_RIGHTARROW, K_KP_PLUS, K_END, K_DOWNARROW, K_PGDN, K_INS, K_DEL,  // 0x53
    0, 0, 0, K_F1 + 10, K_F1 + 11,  // 0x58: F12
    0, 0, 0, 0, 241 /* MENU */,     // 0x5D
};

int IN_ScanCodeKey(int scanCode) {
  return scanCode >= 0 && scanCode < 128 ? scanToKey[scanCode] : 0;
}

int IN_MapScanCode(int virtualKey, int lParam) {
  const int scanCode = (lParam >> 16) & 0xFF;
  if (scanCode >= 128) {
    return 0;
  }
  const int key = scanToKey[scanCode];
  if (lParam & (1 << 24)) {  // extended: the keys that share a code with the keypad
    switch (key) {
      case K_PAUSE: return K_KP_NUMLOCK;
      case K_ENTER: return K_KP_ENTER;
      case '/': return K_KP_SLASH;
      default: return key;
    }
  }
  switch (key) {
    // With NumLock on keypad 8 and 2 type digits; a catcher wants only the characters.
    case K_UPARROW:
      return (Key_GetCatcher() && virtualKey == IN_VK_NUMPAD8) ? 0 : K_KP_UPARROW;
    case K_DOWNARROW:
      return (Key_GetCatcher() && virtualKey == IN_VK_NUMPAD2) ? 0 : K_KP_DOWNARROW;
    case K_LEFTARROW: return K_KP_LEFTARROW;
    case K_RIGHTARROW: return K_KP_RIGHTARROW;
    case K_INS: return K_KP_INS;
    case K_DEL: return K_KP_DEL;
    case K_PGDN: return K_KP_PGDN;
    case K_PGUP: return K_KP_PGUP;
    case K_HOME: return K_KP_HOME;
    case K_END: return K_KP_END;
    default: return key;
  }
}

int IN_KeyParam(int scanCode, bool extended) {
  return ((scanCode & 0xFF) << 16) | (extended ? 1 << 24 : 0);
}

// The characters of a US keyboard by scan code, without and with Shift.
static const char usChars[2][64] = {
    {0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8, 9,
     'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13, 0, 'a', 's',
     'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', 0, 0, '\\', 'z', 'x', 'c', 'v',
     'b', 'n', 'm', ',', '.', '/', 0, '*', 0, ' ', 0, 0, 0, 0, 0, 0},
    {0, 0, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8, 9,
     'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13, 0, 'A', 'S',
     'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', 0, 0, '|', 'Z', 'X', 'C', 'V',
     'B', 'N', 'M', '<', '>', '?', 0, '*', 0, ' ', 0, 0, 0, 0, 0, 0},
};

int WIN_TranslateChar(int ch, int scanCode, int forceCharset, bool shift, bool capsLock) {
  if (ch == '`' || scanCode == 0x29) {
    return 0;  // the console key toggles the console and types nothing
  }
  if (scanCode == 0x53) {
    return '.';  // keypad decimal, whatever the layout's separator
  }
  if (!forceCharset || scanCode < 0 || scanCode > 0x39) {
    return ch;
  }
  bool replace;
  if (ch <= 22) {
    // The control characters the edit lines act on stay as typed.
    replace = ch != 1 && ch != 3 && ch != 5 && ch != 8 && ch != 12 && ch != 14 && ch != 16 &&
              ch != 22;
  } else if (ch <= 31 || ch > 127) {
    replace = true;
  } else {
    replace = forceCharset > 1;
  }
  if (!replace) {
    return ch;
  }
  const int lower = usChars[0][scanCode];
  if (lower >= 'a' && lower <= 'z') {
    return shift != capsLock ? lower - 'a' + 'A' : lower;
  }
  return usChars[shift ? 1 : 0][scanCode];
}

int IN_WheelEvents(int amount, int logitechBug, int *toggle, int *keys, int *downs, int max) {
  const int key = amount > 0 ? K_MWHEELUP : K_MWHEELDOWN;
  int steps = (amount < 0 ? -amount : amount) / 120;  // whole notches, towards zero
  int n = 0;
  for (int i = 0; i < steps && n + 2 <= max; i++) {
    if (logitechBug) {
      // Such a mouse sends one message per notch: alternate the state it stands for.
      keys[n] = key;
      downs[n++] = *toggle;
      *toggle ^= 1;
    } else {
      keys[n] = key;
      downs[n++] = 1;
      keys[n] = key;
      downs[n++] = 0;
    }
  }
  return n;
}

bool IN_GameMayOwnMouse(bool consoleOpen, bool fullscreen, int monitorCount, bool active,
                        bool minimized, bool noGrab) {
  const bool singleFullscreen = fullscreen && monitorCount <= 1;
  return (!consoleOpen || singleFullscreen) && active && !minimized && !noGrab;
}

int IN_RawWheelEvents(int amount, int *keys, int *downs, int max) {
  const int key = amount > 0 ? K_MWHEELUP : K_MWHEELDOWN;
  int left = amount < 0 ? -amount : amount;
  int n = 0;
  while (left > 0 && n + 2 <= max) {  // every started notch counts
    keys[n] = key;
    downs[n++] = 1;
    keys[n] = key;
    downs[n++] = 0;
    left -= 120;
  }
  return n;
}

// ---------------------------------------------------------------- the minimise hotkey

namespace {

struct hotkeyName_t {
  const char *name;
  int value;
};

// Virtual-key codes by name, searched in this order; the Windows keys carry their side.
// "DELELE" is an old misspelling that stays accepted beside "DELETE".
const hotkeyName_t hotkeyNames[] = {
    {"BS", 8}, {"BACK", 8}, {"BACKSPACE", 8}, {"UP", 38}, {"ESC", 27}, {"ESCAPE", 27},
    {"TAB", 9}, {"CTL", 17}, {"CTRL", 17}, {"CONTROL", 17}, {"LCTL", 162}, {"LCTRL", 162},
    {"LCONTROL", 162}, {"RCTL", 163}, {"RCTRL", 163}, {"RCONTROL", 163}, {"ALT", 18},
    {"LALT", 164}, {"RALT", 165}, {"SHIFT", 16}, {"LSHIFT", 160}, {"RSHIFT", 161},
    {"WIN", 91}, {"END", 35}, {"INS", 45}, {"INSERT", 45}, {"DEL", 46}, {"DELELE", 46},
    {"DELETE", 46}, {"ADD", 107}, {"PLUS", 107}, {"SUB", 109}, {"SUBTRACT", 109},
    {"MINUS", 109}, {"DIV", 111}, {"DIVIDE", 111}, {"MUL", 106}, {"MULTIPLY", 106},
    {"NUM", 144}, {"NUMLOCK", 144}, {"NUM_LOCK", 144}, {"DOT", 12}, {"CLEAR", 12},
    {"CAPS", 20}, {"CAPITAL", 20}, {"CAPSLOCK", 20}, {"CAPS_LOCK", 20}, {"HOME", 36},
    {"MENU", 93}, {"PGUP", 33}, {"PAGEUP", 33}, {"PAGE_UP", 33}, {"PGDN", 34},
    {"PAGEDOWN", 34}, {"PAGE_DOWN", 34}, {"LEFT", 37}, {"RIGHT", 39}, {"DOWN", 40},
    {"LWIN", 0x4005B}, {"RWIN", 0x8005C}, {"SPACE", 32}, {"PAUSE", 19}, {"ENTER", 13},
    {"RETURN", 13}, {"PRINT", 42}, {"SYSRQ", 42}, {"SCROLL", 145}, {"-", 189}, {"_", 189},
    {"=", 187}, {"\\", 220}, {"|", 220}, {"[", 219}, {"{", 219}, {"]", 221}, {"}", 221},
    {";", 186}, {":", 186}, {"'", 222}, {"\"", 222}, {",", 188}, {"<", 188}, {".", 190},
    {">", 190}, {"?", 191}, {"/", 191}, {"`", 192}, {"~", 192}, {"!", 49}, {"@", 50},
    {"#", 51}, {"$", 52}, {"%", 53}, {"^", 54}, {"&", 55}, {"*", 56}, {"(", 57}, {")", 48},
    {"F1", 112}, {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116}, {"F6", 117},
    {"F7", 118}, {"F8", 119}, {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123},
    {"F13", 124}, {"F14", 125}, {"F15", 126}, {"F16", 127}, {"F17", 128}, {"F18", 129},
    {"F19", 130}, {"KP_0", 96}, {"KP_1", 97}, {"KP_2", 98}, {"KP_3", 99}, {"KP_4", 100},
    {"KP_5", 101}, {"KP_6", 102}, {"KP_7", 103}, {"KP_8", 104}, {"KP_9", 105},
};

bool IsHotkeySeparator(char c) { return c == ' ' || c == '\t' || c == '+'; }

// What an accepted modifier token adds; 0 for a key.
int HotkeyModifierBits(int value) {
  switch (value) {
    case 18: return HK_ALT;
    case 17: return HK_CTRL;
    case 16: return HK_SHIFT;
    case 91: return HK_WIN;
    case 164: return HK_ALT | HK_LALT;
    case 165: return HK_ALT | HK_RALT;
    case 162: return HK_CTRL | HK_LCTRL;
    case 163: return HK_CTRL | HK_RCTRL;
    case 160: return HK_SHIFT | HK_LSHIFT;
    case 161: return HK_SHIFT | HK_RSHIFT;
    case 0x4005B: return HK_WIN | HK_LWIN;
    case 0x8005C: return HK_WIN | HK_RWIN;
    default: return 0;
  }
}

}  // namespace

int IN_HotkeyToken(const char **text, char *buf, int size) {
  const char *s = *text;
  while (*s && IsHotkeySeparator(*s)) {
    s++;
  }
  if (!*s) {
    *text = s;
    return 0;
  }
  int n = 0;
  while (*s && !IsHotkeySeparator(*s)) {
    if (n < size - 1) {
      char c = *s;
      buf[n++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    s++;
  }
  buf[size > 0 ? n : 0] = '\0';
  *text = s;
  if (n == 1 && ((buf[0] >= 'A' && buf[0] <= 'Z') || (buf[0] >= '0' && buf[0] <= '9'))) {
    return buf[0];
  }
  for (const hotkeyName_t &row : hotkeyNames) {
    if (!strcmp(row.name, buf)) {
      return row.value;
    }
  }
  return -1;
}

int IN_ParseHotkey(const cvar_t *cv) {
  if (!cv || !cv->string[0]) {
    return 0;
  }
  const char *text = cv->string;
  char token[64];
  bool used[256] = {};
  int hotkey = 0, accepted = 0;
  while (accepted < 4) {
    const int value = IN_HotkeyToken(&text, token, sizeof(token));
    if (value == 0) {
      break;
    }
    const int modifier = value > 0 ? HotkeyModifierBits(value) : 0;
    if (value < 0 || used[value & 0xFF] || (!modifier && (hotkey & 0xFF))) {
      Com_Printf("%s:^3 invalid token %s\n", cv->name, token);
      return 0;
    }
    used[value & 0xFF] = true;
    hotkey |= modifier ? modifier : (value & 0xFF);
    accepted++;
  }
  switch (hotkey) {
    case 0xC0:     // the console key
    case 0x80800:  // the right Windows key
    case 0x213:    // Ctrl+Pause
    case 0x0D:     // Enter
    case 0x10D:    // Alt+Enter
    case 0x800:    // the Windows key
    case 0x40800:
      Com_Printf("%s:^3 invalid hotkey %s\n", cv->name, cv->string);
      return 0;
    default:
      return hotkey;
  }
}

// ---------------------------------------------------------------- window rules

bool IN_MayMinimize(void) {
  if (!CL_AviCapturing()) {
    return true;
  }
  const rendererExports_t *re = CL_RendererExports();
  return re && re->CanMinimizeWindow && re->CanMinimizeWindow();
}

bool IN_MouseOwnable(bool fullscreen, int monitorCount, bool noGrab) {
  const bool consoleOpen = (Key_GetCatcher() & 1) != 0;  // the console's catcher bit
  return IN_GameMayOwnMouse(consoleOpen, fullscreen, monitorCount, gw_active != 0,
                            windowMinimized != 0, noGrab);
}

int WIN_ActivationSteps(bool activated, bool fullscreen, int monitorCount, bool minimized,
                        bool canReapplyGamma) {
  const int gamma = canReapplyGamma ? WA_REAPPLY_GAMMA : 0;
  if (!fullscreen) {
    return activated ? gamma : WA_RESTORE_GAMMA;
  }
  if (activated) {
    return WA_REAPPLY_MODE | gamma | WA_RAISE;
  }
  if (monitorCount > 1) {
    // Another monitor keeps the desktop usable: the mode stays unless minimised.
    return minimized ? WA_RESTORE_GAMMA : 0;
  }
  // On one monitor the desktop comes back, unless a capture the renderer cannot keep
  // up while minimised is running.
  if (!IN_MayMinimize()) {
    return WA_RESTORE_GAMMA;
  }
  return WA_RESTORE_GAMMA | (minimized ? 0 : WA_MINIMIZE) | WA_RESET_MODE;
}

void IN_RegisterCvars(inCvars_t *cvars) {
  cvars->in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE | CVAR_LATCH);
  Cvar_CheckRange(cvars->in_mouse, "-1", "1", CV_INTEGER);
  Cvar_SetDescription(cvars->in_mouse,
                      "Mouse data input source:\n  0 - disable mouse input\n  1 - di/raw mouse\n"
                      " -1 - win32 mouse");
  cvars->in_nograb = Cvar_Get("in_nograb", "0", 0);
  cvars->in_lagged = Cvar_Get("in_lagged", "0", 0);
  Cvar_SetDescription(cvars->in_lagged,
                      "Mouse movement processing order:\n 0 - before rendering\n 1 - before "
                      "framerate limiter");
  cvars->in_logitechbug = Cvar_Get("in_logitechbug", "0", CVAR_ARCHIVE_ND);
  cvars->in_minimize = Cvar_Get("in_minimize", "", CVAR_ARCHIVE | CVAR_LATCH);
}
