// Input of the game window on SDL2: the rules as plain functions (no display needed)
// and the services the window's event pump and the main loop call.
#pragma once

#include <SDL.h>

#include "client/in_rules.h"

// The virtual keys of keypad 8 and 2 with NumLock on.
enum { VK_NUMPAD2 = IN_VK_NUMPAD2, VK_NUMPAD8 = IN_VK_NUMPAD8 };

// The PC scan code of an SDL key, and whether it is one of the extended keys; 0 for
// keys a PC keyboard has no code for.
int IN_PCScanCode(SDL_Scancode sc, bool *extended);

// Once per loop before the frame: captures or releases the mouse and queues the
// frame's summed motion.
void IN_Frame(void);
void IN_Activate(bool active);
bool IN_MouseActive(void);
