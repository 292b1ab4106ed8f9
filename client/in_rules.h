// Input rules both platforms' window layers share: key numbers of PC scan codes, the
// forced US character set, wheel notches, when the game may own the mouse, and the
// minimise hotkey's text. They touch no system, so they are written once here.
#pragma once

typedef struct cvar_s cvar_t;

// The virtual keys of keypad 8 and 2 with NumLock on, as the key rule knows them.
enum { IN_VK_NUMPAD2 = 0x62, IN_VK_NUMPAD8 = 0x68 };

// Key number of a PC scan code 0 to 127 from the scan-code table; 0 is no key.
int IN_ScanCodeKey(int scanCode);
// Key number of a key message: the scan code in bits 16 to 23 of lParam, the extended
// bit 24; virtualKey tells keypad 8 and 2 with NumLock on. 0 is no key event.
int IN_MapScanCode(int virtualKey, int lParam);
// The lParam IN_MapScanCode reads for a scan code.
int IN_KeyParam(int scanCode, bool extended);
// The character to queue for a character typed on a scan code, by "in_forceCharset";
// 0 drops it.
int WIN_TranslateChar(int ch, int scanCode, int forceCharset, bool shift, bool capsLock);
// Key events of a wheel amount (120 a notch, rounded towards zero): keys[] and downs[]
// filled, their count returned (at most max). With the Logitech workaround each notch
// is one event whose state alternates through *toggle.
int IN_WheelEvents(int amount, int logitechBug, int *toggle, int *keys, int *downs, int max);
// Key events of a raw wheel amount: one press and release per started 120 units.
int IN_RawWheelEvents(int amount, int *keys, int *downs, int max);
// Whether the game may capture the mouse now.
bool IN_GameMayOwnMouse(bool consoleOpen, bool fullscreen, int monitorCount, bool active,
                        bool minimized, bool noGrab);

// The minimise hotkey value: the key's virtual-key code in bits 0 to 7, the system's
// modifiers in bits 8 to 11, the sides that must be down above them.
enum {
  HK_ALT = 0x100, HK_CTRL = 0x200, HK_SHIFT = 0x400, HK_WIN = 0x800,
  HK_LALT = 0x1000, HK_RALT = 0x2000, HK_LCTRL = 0x4000, HK_RCTRL = 0x8000,
  HK_LSHIFT = 0x10000, HK_RSHIFT = 0x20000, HK_LWIN = 0x40000, HK_RWIN = 0x80000,
  HK_SIDES = 0xFF000,
};

// The next token of a hotkey text: spaces, tabs and '+' separate them. *text advances;
// the token is copied upper-case into buf. The token's value, 0 at the end, -1 for a
// name not in the table.
int IN_HotkeyToken(const char **text, char *buf, int size);
// The hotkey the cvar's text names, 0 for none; invalid text prints its message and
// gives 0. The caller drops the old registration and registers a value that is not 0.
int IN_ParseHotkey(const cvar_t *cv);

// Whether a minimise may happen now: a running video capture needs the renderer's
// consent (a minimised window would lose its frames).
bool IN_MayMinimize(void);
// Whether the game may own the mouse this frame: the console, activation, minimising
// and "in_nograb" as they stand.
bool IN_MouseOwnable(bool fullscreen, int monitorCount, bool noGrab);

// What the game window does when it is activated or deactivated (after releasing the
// keys and the mouse), as flags; the window layer carries them out in this order.
enum {
  WA_REAPPLY_MODE = 1,    // set the display mode again
  WA_REAPPLY_GAMMA = 2,   // let the renderer load its gamma again
  WA_RAISE = 4,           // bring the fullscreen window back to the top
  WA_RESTORE_GAMMA = 8,   // give the desktop its gamma ramp back
  WA_MINIMIZE = 16,       // minimise the window
  WA_RESET_MODE = 32,     // give the desktop its display mode back
};
int WIN_ActivationSteps(bool activated, bool fullscreen, int monitorCount, bool minimized,
                        bool canReapplyGamma);

// The input settings both window layers register, with their ranges and descriptions.
struct inCvars_t {
  cvar_t *in_mouse;
  cvar_t *in_nograb;
  cvar_t *in_lagged;
  cvar_t *in_logitechbug;
  cvar_t *in_minimize;
};
void IN_RegisterCvars(inCvars_t *cvars);
