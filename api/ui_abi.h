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

// System-call numbers the module calls.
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
  UI_FS_FOPENFILE = 13,
  UI_FS_READ = 14,
  UI_FS_WRITE = 15,
  UI_FS_FCLOSEFILE = 16,
  UI_FS_GETFILELIST = 17,
  UI_R_REGISTERMODEL = 18,
  UI_R_REGISTERSKIN = 19,
  UI_R_REGISTERSHADERNOMIP = 20,
  UI_R_CLEARSCENE = 21,
  UI_R_ADDREFENTITYTOSCENE = 22,
  UI_R_ADDPOLYTOSCENE = 23,
  UI_R_ADDLIGHTTOSCENE = 24,
  UI_R_RENDERSCENE = 25,
  UI_R_SETCOLOR = 26,
  UI_R_DRAWSTRETCHPIC = 27,
  UI_UPDATESCREEN = 28,
  UI_CM_LERPTAG = 29,
  UI_S_REGISTERSOUND = 31,
  UI_S_STARTLOCALSOUND = 32,
  UI_KEY_KEYNUMTOSTRINGBUF = 33,
  UI_KEY_GETBINDINGBUF = 34,
  UI_KEY_SETBINDING = 35,
  UI_KEY_ISDOWN = 36,
  UI_KEY_GETOVERSTRIKEMODE = 37,
  UI_KEY_SETOVERSTRIKEMODE = 38,
  UI_KEY_CLEARSTATES = 39,
  UI_KEY_GETCATCHER = 40,
  UI_KEY_SETCATCHER = 41,
  UI_GETCLIPBOARDDATA = 42,
  UI_GETGLCONFIG = 43,             // the whole renderer configuration record
  UI_GETCLIENTSTATE = 44,          // a uiClientState_t
  UI_GETCONFIGSTRING = 45,
  UI_LAN_GETPINGQUEUECOUNT = 46,
  UI_LAN_CLEARPING = 47,
  UI_LAN_GETPING = 48,
  UI_LAN_GETPINGINFO = 49,
  UI_CVAR_REGISTER = 50,
  UI_CVAR_UPDATE = 51,
  UI_MEMORY_REMAINING = 52,
  UI_R_REGISTERFONT = 55,
  UI_R_MODELBOUNDS = 56,
  UI_PC_ADD_GLOBAL_DEFINE = 57,
  UI_PC_LOAD_SOURCE = 58,
  UI_PC_FREE_SOURCE = 59,
  UI_PC_READ_TOKEN = 60,
  UI_PC_SOURCE_FILE_AND_LINE = 61,
  UI_S_STOPBACKGROUNDTRACK = 62,
  UI_S_STARTBACKGROUNDTRACK = 63,
  UI_REAL_TIME = 64,
  UI_LAN_GETSERVERCOUNT = 65,
  UI_LAN_GETSERVERADDRESSSTRING = 66,
  UI_LAN_GETSERVERINFO = 67,
  UI_LAN_MARKSERVERVISIBLE = 68,
  UI_LAN_UPDATEVISIBLEPINGS = 69,
  UI_LAN_RESETPINGS = 70,
  UI_LAN_LOADCACHEDSERVERS = 71,
  UI_LAN_SAVECACHEDSERVERS = 72,
  UI_LAN_ADDSERVER = 73,
  UI_LAN_REMOVESERVER = 74,
  UI_CIN_PLAYCINEMATIC = 75,
  UI_CIN_STOPCINEMATIC = 76,
  UI_CIN_RUNCINEMATIC = 77,
  UI_CIN_DRAWCINEMATIC = 78,
  UI_CIN_SETEXTENTS = 79,
  UI_R_REMAP_SHADER = 80,
  UI_LAN_SERVERSTATUS = 82,
  UI_LAN_GETSERVERPING = 83,
  UI_LAN_SERVERISVISIBLE = 84,
  UI_LAN_COMPARESERVERS = 85,
  UI_FS_SEEK = 86,
  UI_RESERVED_87 = 87,
  UI_NET_STRINGTOADR = 88,         // writes a 28-byte address record
  UI_Q_VSNPRINTF = 89,             // native modules only
  UI_NET_SENDPACKET = 90,
  UI_RESERVED_91 = 91,
  UI_MEMSET = 100,
  UI_MEMCPY = 101,
  UI_STRNCPY = 102,
  UI_SIN = 103,
  UI_COS = 104,
  UI_ATAN2 = 105,
  UI_SQRT = 106,
  UI_FLOOR = 107,
  UI_CEIL = 108,
  UI_R_ADDREFENTITYTOSCENE2 = 109,
  UI_R_ADDLINEARLIGHTTOSCENE = 110,
  UI_TRAP_GETVALUE = 700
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
