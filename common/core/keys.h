// The key table: 270 key states with their bindings, the key names, and the binding
// commands. The dedicated program has them too (it runs "bind" from configurations)
// but writes no bindings; routing key events is the client's.
#pragma once

#include "common/core/common.h"

// Printable keys are the codes of their unshifted characters (letters lower case).
typedef enum {
  K_TAB = 9,
  K_ENTER = 13,
  K_ESCAPE = 27,
  K_SPACE = 32,
  K_BACKSPACE = 127,
  K_COMMAND = 128,
  K_CAPSLOCK = 129,
  K_POWER = 130,
  K_PAUSE = 131,
  K_UPARROW = 132,
  K_DOWNARROW = 133,
  K_LEFTARROW = 134,
  K_RIGHTARROW = 135,
  K_ALT = 136,
  K_CTRL = 137,
  K_SHIFT = 138,
  K_INS = 139,
  K_DEL = 140,
  K_PGDN = 141,
  K_PGUP = 142,
  K_HOME = 143,
  K_END = 144,
  K_F1 = 145,
  K_F15 = 159,
  K_KP_HOME = 160,
  K_KP_UPARROW = 161,
  K_KP_PGUP = 162,
  K_KP_LEFTARROW = 163,
  K_KP_5 = 164,
  K_KP_RIGHTARROW = 165,
  K_KP_END = 166,
  K_KP_DOWNARROW = 167,
  K_KP_PGDN = 168,
  K_KP_ENTER = 169,
  K_KP_INS = 170,
  K_KP_DEL = 171,
  K_KP_SLASH = 172,
  K_KP_MINUS = 173,
  K_KP_PLUS = 174,
  K_KP_NUMLOCK = 175,
  K_KP_EQUALS = 177,
  K_MOUSE1 = 178,
  K_MOUSE2 = 179,
  K_MOUSE5 = 182,
  K_MWHEELDOWN = 183,
  K_MWHEELUP = 184,
  K_JOY1 = 185,
  K_AUX1 = 217,
  K_WINDOWS = 233,
  K_PRINT = 237,
  K_EURO = 242,
  K_UNDO = 243,
  K_PAD0_A = 244,
  K_PAD0_RIGHTTRIGGER = 268,
  K_CONSOLE = 269,  // the key left of "1"; it has no name
  MAX_KEYS = 270
} keyNum_t;

typedef struct {
  int32_t down;
  int32_t repeats;  // presses since the last release, auto-repeat included
  char *binding;    // zone copy owned by the table, or null
} keyState_t;

extern keyState_t keys[MAX_KEYS];
extern int32_t anykeydown;  // keys that are down, never below 0

bool Key_IsDown(int keynum);
const char *Key_GetBinding(int keynum);
void Key_SetBinding(int keynum, const char *binding);
int Key_GetKey(const char *binding);
int Key_StringToKeyNumber(const char *str);
const char *Key_KeyNumberToString(int keynum);
void Key_WriteBindings(fileHandle_t f);
void Key_ForEachKeyName(void (*callback)(const char *name));
bool Key_GetOverstrikeMode(void);
void Key_SetOverstrikeMode(bool state);
void Key_RegisterCommands(void);
