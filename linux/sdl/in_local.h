// Input of the game window on SDL2: the rules as plain functions (no display needed)
// and the services the window's event pump and the main loop call.
#pragma once

#include <SDL.h>

// The virtual keys of keypad 8 and 2 with NumLock on, as the key rule knows them.
enum { VK_NUMPAD2 = 0x62, VK_NUMPAD8 = 0x68 };

// Key number of a PC scan code 0 to 127 from the scan-code table; 0 is no key.
int IN_ScanCodeKey(int scanCode);
// Key number of a key message: the scan code in bits 16 to 23 of lParam, the extended
// bit 24; virtualKey tells keypad 8 and 2 with NumLock on. 0 is no key event.
int IN_MapScanCode(int virtualKey, int lParam);
// The lParam IN_MapScanCode reads for a scan code.
int IN_KeyParam(int scanCode, bool extended);
// The PC scan code of an SDL key, and whether it is one of the extended keys; 0 for
// keys a PC keyboard has no code for.
int IN_PCScanCode(SDL_Scancode sc, bool *extended);
// The character to queue for a character typed on a scan code, by "in_forceCharset";
// 0 drops it.
int WIN_TranslateChar(int ch, int scanCode, int forceCharset, bool shift, bool capsLock);
// Key events of a wheel amount (120 a notch): keys[] and downs[] filled, their count
// returned (at most max). With the Logitech workaround each notch is one event whose
// state alternates through *toggle.
int IN_WheelEvents(int amount, int logitechBug, int *toggle, int *keys, int *downs, int max);
// Whether the game may capture the mouse now.
bool IN_GameMayOwnMouse(bool consoleOpen, bool fullscreen, int monitorCount, bool active,
                        bool minimized, bool noGrab);

// Once per loop before the frame: captures or releases the mouse and queues the
// frame's summed motion.
void IN_Frame(void);
void IN_Activate(bool active);
bool IN_MouseActive(void);
