// What the user-interface module and the engine agree on: the entry numbers the engine
// calls, the system-call numbers the module calls and the client-state record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/base.h"

#define UI_API_VERSION 6

// Entry numbers the engine calls.
typedef enum {
  UI_GETAPIVERSION = 0,        // -> 4 or 6
  UI_INIT = 1,                 // 1 while a connection is being made
  UI_SHUTDOWN = 2,
  UI_KEY_EVENT = 3,            // key (a character as character + 1024), down
  UI_MOUSE_EVENT = 4,          // dx, dy
  UI_REFRESH = 5,              // the client's real time
  UI_IS_FULLSCREEN = 6,        // -> non-zero: the menu covers the screen
  UI_SET_ACTIVE_MENU = 7,      // 0 none, 1 main menu, 2 in-game menu
  UI_CONSOLE_COMMAND = 8,      // the client's real time -> non-zero: handled
  UI_DRAW_CONNECT_SCREEN = 9,  // 1 as an overlay over the game
  UI_AUTH_REPLY = 11
} uiExport_t;

// System-call numbers the module calls (the ones the engine answers so far).
typedef enum {
  UI_ERROR = 0,
  UI_PRINT = 1,
  UI_MILLISECONDS = 2,
  UI_CVAR_SET = 3,
  UI_CVAR_VARIABLEVALUE = 4,       // the float comes back as its bit pattern
  UI_CVAR_VARIABLESTRINGBUFFER = 5,
  UI_CVAR_SETVALUE = 6,
  UI_CVAR_RESET = 7,
  UI_CVAR_CREATE = 8,
  UI_CVAR_INFOSTRINGBUFFER = 9,
  UI_ARGC = 10,
  UI_ARGV = 11,
  UI_CMD_EXECUTETEXT = 12,
  UI_UPDATESCREEN = 28,
  UI_GETGLCONFIG = 43,             // the whole renderer configuration record
  UI_GETCLIENTSTATE = 44           // a uiClientState_t
} uiImport_t;

// What call 44 fills.
typedef struct {
  int32_t connState;           // the client's connection state
  int32_t connectPacketCount;
  int32_t clientNum;
  char servername[MAX_STRING_CHARS];
  char updateInfoString[MAX_STRING_CHARS];
  char messageString[MAX_STRING_CHARS];   // the server's last "print"
  char serverAddress[MAX_STRING_CHARS];   // with the port
} uiClientState_t;
static_assert(sizeof(uiClientState_t) == 4108, "uiClientState_t is part of the module ABI");
static_assert(offsetof(uiClientState_t, servername) == 12 &&
                  offsetof(uiClientState_t, updateInfoString) == 1036 &&
                  offsetof(uiClientState_t, messageString) == 2060 &&
                  offsetof(uiClientState_t, serverAddress) == 3084,
              "uiClientState_t field offsets");
