// The input rules of the game window as plain functions: PC scan codes from SDL's,
// scan codes to key numbers, the forced US character set, wheel notches and when the
// game may own the mouse.
#include "client/client.h"
#include "common/core/keys.h"
#include "linux/sdl/in_local.h"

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

// Codes outside the table give 0, the same answer as its gaps and the zero-filled tail after 0x5D,
// so a caller has a single value to test for no key.
int IN_ScanCodeKey(int scanCode) {
  return scanCode >= 0 && scanCode < 128 ? scanToKey[scanCode] : 0;
}

// Takes its argument in the layout IN_KeyParam packs: scan code in bits 16 to 23, extended flag in
// bit 24. The table holds one key per code, so the flag tells keypad and separate keys apart:
// 0x01480000 is the arrow key and gives K_UPARROW, 0x00480000 is keypad 8 and gives K_KP_UPARROW.
// A result of 0 means no key, and IN_QueueKey drops it.
int IN_MapScanCode(int virtualKey, int lParam) {
  const int scanCode = (lParam >> 16) & 0xFF;
  // The masked code can reach 255 but the table ends at 127, so this test must come before the
  // lookup.
  if (scanCode >= 128) {
    return 0;
  }
  const int key = scanToKey[scanCode];
  if (lParam & (1 << 24)) {  // extended: the keys that share a code with the keypad
    switch (key) {
      case K_PAUSE: return K_KP_NUMLOCK;
      case K_ENTER: return K_KP_ENTER;
      case '/': return K_KP_SLASH;
      // Home, the arrows, Delete and their like keep their plain table key here; it is the codes
      // without the flag that turn into keypad keys below.
      default: return key;
    }
  }
  switch (key) {
    // With NumLock on keypad 8 and 2 type digits; a catcher wants only the characters.
    case K_UPARROW:
      // WIN_KeyEvent passes this virtual key only while NumLock is on. Press and release are both
      // dropped as long as the catcher stays set, while the digit itself still arrives as a text
      // event.
      return (Key_GetCatcher() && virtualKey == VK_NUMPAD8) ? 0 : K_KP_UPARROW;
    case K_DOWNARROW:
      return (Key_GetCatcher() && virtualKey == VK_NUMPAD2) ? 0 : K_KP_DOWNARROW;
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
  // The mask keeps a larger code from spilling into the extended bit. Keypad Enter, 0x1C and
  // extended, becomes 0x011C0000.
  return ((scanCode & 0xFF) << 16) | (extended ? 1 << 24 : 0);
}

// Looks the key up by linear search. The flag is cleared first, so it is defined even when nothing
// matches and 0 is returned. Pairs that share a code, such as Return and keypad Enter at 0x1C,
// differ only in the flag, so both results have to be passed on together.
int IN_PCScanCode(SDL_Scancode sc, bool *extended) {
  *extended = false;
  // Letters, digits and the punctuation rows.
  static const struct {
    SDL_Scancode sdl;
    unsigned char pc;
    bool ext;
  } table[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_1, 0x02, false},
      {SDL_SCANCODE_2, 0x03, false}, {SDL_SCANCODE_3, 0x04, false},
      {SDL_SCANCODE_4, 0x05, false}, {SDL_SCANCODE_5, 0x06, false},
      {SDL_SCANCODE_6, 0x07, false}, {SDL_SCANCODE_7, 0x08, false},
      {SDL_SCANCODE_8, 0x09, false}, {SDL_SCANCODE_9, 0x0A, false},
      {SDL_SCANCODE_0, 0x0B, false}, {SDL_SCANCODE_MINUS, 0x0C, false},
      {SDL_SCANCODE_EQUALS, 0x0D, false}, {SDL_SCANCODE_BACKSPACE, 0x0E, false},
      {SDL_SCANCODE_TAB, 0x0F, false}, {SDL_SCANCODE_Q, 0x10, false},
      {SDL_SCANCODE_W, 0x11, false}, {SDL_SCANCODE_E, 0x12, false},
      {SDL_SCANCODE_R, 0x13, false}, {SDL_SCANCODE_T, 0x14, false},
      {SDL_SCANCODE_Y, 0x15, false}, {SDL_SCANCODE_U, 0x16, false},
      {SDL_SCANCODE_I, 0x17, false}, {SDL_SCANCODE_O, 0x18, false},
      {SDL_SCANCODE_P, 0x19, false}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x1C, false},
      {SDL_SCANCODE_LCTRL, 0x1D, false}, {SDL_SCANCODE_A, 0x1E, false},
      {SDL_SCANCODE_S, 0x1F, false}, {SDL_SCANCODE_D, 0x20, false},
      {SDL_SCANCODE_F, 0x21, false}, {SDL_SCANCODE_G, 0x22, false},
      {SDL_SCANCODE_H, 0x23, false}, {SDL_SCANCODE_J, 0x24, false},
      {SDL_SCANCODE_K, 0x25, false}, {SDL_SCANCODE_L, 0x26, false},
      {SDL_SCANCODE_SEMICOLON, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, 0x28, false},
      {SDL_SCANCODE_GRAVE, 0x29, false}, {SDL_SCANCODE_LSHIFT, 0x2A, false},
      {SDL_SCANCODE_BACKSLASH, 0x2B, false}, {SDL_SCANCODE_NONUSHASH, 0x2B, false},
      {SDL_SCANCODE_Z, 0x2C, false}, {SDL_SCANCODE_X, 0x2D, false},
      {SDL_SCANCODE_C, 0x2E, false}, {SDL_SCANCODE_V, 0x2F, false},
      {SDL_SCANCODE_B, 0x30, false}, {SDL_SCANCODE_N, 0x31, false},
      {SDL_SCANCODE_M, 0x32, false}, {SDL_SCANCODE_COMMA, 0x33, false},
      {SDL_SCANCODE_PERIOD, 0x34, false}, {SDL_SCANCODE_SLASH, 0x35, false},
      {SDL_SCANCODE_RSHIFT, 0x36, false}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
      {SDL_SCANCODE_LALT, 0x38, false}, {SDL_SCANCODE_SPACE, 0x39, false},
      {SDL_SCANCODE_CAPSLOCK, 0x3A, false}, {SDL_SCANCODE_F1, 0x3B, false},
      {SDL_SCANCODE_F2, 0x3C, false}, {SDL_SCANCODE_F3, 0x3D, false},
      {SDL_SCANCODE_F4, 0x3E, false}, {SDL_SCANCODE_F5, 0x3F, false},
      {SDL_SCANCODE_F6, 0x40, false}, {SDL_SCANCODE_F7, 0x41, false},
      {SDL_SCANCODE_F8, 0x42, false}, {SDL_SCANCODE_F9, 0x43, false},
      {SDL_SCANCODE_F10, 0x44, false}, {SDL_SCANCODE_PAUSE, 0x45, false},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
      {SDL_SCANCODE_KP_7, 0x47, false}, {SDL_SCANCODE_KP_8, 0x48, false},
      {SDL_SCANCODE_KP_9, 0x49, false}, {SDL_SCANCODE_KP_MINUS, 0x4A, false},
      {SDL_SCANCODE_KP_4, 0x4B, false}, {SDL_SCANCODE_KP_5, 0x4C, false},
      {SDL_SCANCODE_KP_6, 0x4D, false}, {SDL_SCANCODE_KP_PLUS, 0x4E, false},
      {SDL_SCANCODE_KP_1, 0x4F, false}, {SDL_SCANCODE_KP_2, 0x50, false},
      {SDL_SCANCODE_KP_3, 0x51, false}, {SDL_SCANCODE_KP_0, 0x52, false},
      {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
      {SDL_SCANCODE_F11, 0x57, false}, {SDL_SCANCODE_F12, 0x58, false},
      {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_RCTRL, 0x1D, true},
      {SDL_SCANCODE_KP_DIVIDE, 0x35, true}, {SDL_SCANCODE_PRINTSCREEN, 0x37, true},
      {SDL_SCANCODE_RALT, 0x38, true}, {SDL_SCANCODE_HOME, 0x47, true},
      {SDL_SCANCODE_UP, 0x48, true}, {SDL_SCANCODE_PAGEUP, 0x49, true},
      {SDL_SCANCODE_LEFT, 0x4B, true}, {SDL_SCANCODE_RIGHT, 0x4D, true},
      {SDL_SCANCODE_END, 0x4F, true}, {SDL_SCANCODE_DOWN, 0x50, true},
      {SDL_SCANCODE_PAGEDOWN, 0x51, true}, {SDL_SCANCODE_INSERT, 0x52, true},
      {SDL_SCANCODE_DELETE, 0x53, true}, {SDL_SCANCODE_LGUI, 0x5B, true},
      {SDL_SCANCODE_RGUI, 0x5C, true}, {SDL_SCANCODE_APPLICATION, 0x5D, true},
  };
  for (const auto &e : table) {
    if (e.sdl == sc) {
      *extended = e.ext;
      return e.pc;
    }
  }
  return 0;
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

// Returns the character to type, or 0 for none; WIN_CharEvent queues only 1 to 255. The scan code
// is that of the last key pressed. With forceCharset 0 the character passes unchanged, with 1
// control characters and those above 127 are replaced by the US character of the key, and above 1
// printable ASCII is replaced too.
int WIN_TranslateChar(int ch, int scanCode, int forceCharset, bool shift, bool capsLock) {
  if (ch == '`' || scanCode == 0x29) {
    return 0;  // the console key toggles the console and types nothing
  }
  // Has to precede the range test below, which would hand back the layout's own character because
  // 0x53 lies above 0x39.
  if (scanCode == 0x53) {
    return '.';  // keypad decimal, whatever the layout's separator
  }
  // Space at 0x39 is the last key with an entry in usChars, and this limit also keeps the index
  // inside its 64 columns.
  if (!forceCharset || scanCode < 0 || scanCode > 0x39) {
    return ch;
  }
  bool replace;
  if (ch <= 22) {
    // The control characters the edit lines act on stay as typed.
    replace = ch != 1 && ch != 3 && ch != 5 && ch != 8 && ch != 12 && ch != 14 && ch != 16 &&
              ch != 22;
  } else if (ch <= 31 || ch > 127) {
    // Character 228 typed on scan code 0x28 becomes an apostrophe, or a double quote with Shift.
    // Escape, 27, finds a 0 in the table and so types nothing.
    replace = true;
  } else {
    // At level 2 a 'z' typed on scan code 0x15 becomes 'y', the US letter of that position; at
    // level 1 it stays 'z'.
    replace = forceCharset > 1;
  }
  if (!replace) {
    return ch;
  }
  const int lower = usChars[0][scanCode];
  if (lower >= 'a' && lower <= 'z') {
    // Shift and Caps Lock cancel each other out, so both together give the small letter. Caps Lock
    // counts for letters only; the other keys look at Shift alone.
    return shift != capsLock ? lower - 'a' + 'A' : lower;
  }
  return usChars[shift ? 1 : 0][scanCode];
}

// Fills keys and downs in parallel and returns the number of entries. An amount of -250 is two
// notches down: press, release, press, release of K_MWHEELDOWN. With logitechBug each notch makes
// one entry, and the caller must keep toggle between calls so that a press in one call can be
// followed by its release in the next.
int IN_WheelEvents(int amount, int logitechBug, int *toggle, int *keys, int *downs, int max) {
  const int key = amount > 0 ? K_MWHEELUP : K_MWHEELDOWN;
  int steps = (amount < 0 ? -amount : amount) / 120;  // whole notches, towards zero
  int n = 0;
  // Room for two entries is required before every notch, so the normal branch can't store a press
  // without its release. Notches that don't fit are dropped: 64 slots hold 32 normal notches.
  for (int i = 0; i < steps && n + 2 <= max; i++) {
    if (logitechBug) {
      // Such a mouse sends one message per notch: alternate the state it stands for.
      keys[n] = key;
      downs[n++] = *toggle;
      *toggle ^= 1;
    } else {
      // A notch has no held state, so the release follows at once and the key doesn't stay down.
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
  // An open console frees the mouse, except in fullscreen with one monitor, where there is no
  // other screen to move to. A monitor count of 0 is treated as one. The remaining conditions
  // apply in either case, so an inactive or minimized window never owns the mouse.
  const bool singleFullscreen = fullscreen && monitorCount <= 1;
  return (!consoleOpen || singleFullscreen) && active && !minimized && !noGrab;
}
