// The minimise hotkey texts and what they give, for the hotkey parser's tests in both
// programs (parsed through a cvar named "test_hotkey").
#pragma once

struct hotkeyCase_t {
  const char *text;
  int want;
  const char *message;  // a part of what is printed; null: nothing is
};

inline const hotkeyCase_t hotkeyCases[] = {
    {"LCTRL+LALT+M", 0x534D, nullptr},
    {"ctrl m", 0x24D, nullptr},
    {"CTRL+M", 0x24D, nullptr},
    {"A+B", 0, "test_hotkey:^3 invalid token B\n"},
    {"ALT ENTER", 0, "test_hotkey:^3 invalid hotkey ALT ENTER\n"},
    {"CTRL ALT SHIFT WIN M", 0xF00, nullptr},  // four tokens, then the rest ignored
    {"ALT ALT", 0, "invalid token ALT\n"},
    {"WIN LWIN", 0, "invalid token LWIN\n"},  // the same key twice
    {"CTRL+NOSUCHKEY", 0, "invalid token NOSUCHKEY\n"},
    {"`", 0, "invalid hotkey `\n"},
    {"RWIN", 0, "invalid hotkey RWIN\n"},
    {"CTRL+PAUSE", 0, "invalid hotkey CTRL+PAUSE\n"},
    {"ENTER", 0, "invalid hotkey ENTER\n"},
    {"WIN", 0, "invalid hotkey WIN\n"},
    {"LWIN", 0, "invalid hotkey LWIN\n"},
    {"CTRL+DELETE", 0x22E, nullptr},
    {"CTRL+DELELE", 0x22E, nullptr},  // the old spelling still works
    {"RSHIFT+F19", 0x20482, nullptr},
    {"LWIN+KP_9", 0x40869, nullptr},
    {"rctrl+ralt+\"", 0xA3DE, nullptr},
    {"  + \t", 0, nullptr},
    {"", 0, nullptr},
};
