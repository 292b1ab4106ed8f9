// Basic types and limits shared by the engine and the game modules. Everything here
// has a fixed meaning across the module boundary; module code includes only api/.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char byte;
// The module ABI's boolean is a 32-bit integer.
typedef int32_t qboolean;
enum { qfalse = 0, qtrue = 1 };

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t vec5_t[5];

typedef int32_t fileHandle_t;
typedef int32_t clipHandle_t;

// Modules pass any number as a mode: the type holds every int, and the open refuses
// what is none of these.
typedef enum : int32_t { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 } fsMode_t;

#define MAX_STRING_CHARS 1024   // longest command line or cvar text
#define MAX_STRING_TOKENS 1024  // most tokens in one command line
#define MAX_TOKEN_CHARS 1024    // longest token
#define MAX_INFO_STRING 1024
#define MAX_INFO_KEY 1024
#define MAX_INFO_VALUE 1024
#define BIG_INFO_STRING 8192
#define BIG_INFO_KEY 8192
#define BIG_INFO_VALUE 8192
#define MAX_YPATH 64            // game paths
#define MAX_OSPATH 256          // operating-system paths
#define MAX_CVAR_VALUE_STRING 256

// Cvar flags ("cvarlist" letters in brackets).
#define CVAR_ARCHIVE 0x0001        // [A] written to the configuration file
#define CVAR_USERINFO 0x0002       // [U] sent in the user info
#define CVAR_SERVERINFO 0x0004     // [S] sent in the server info
#define CVAR_SYSTEMINFO 0x0008     // [s] copied to every client
#define CVAR_INIT 0x0010           // [I] only settable from the command line
#define CVAR_LATCH 0x0020          // [L] new value takes effect on restart
#define CVAR_ROM 0x0040            // [R] read-only for the user
#define CVAR_USER_CREATED 0x0080   // [?] created by a set command
#define CVAR_TEMP 0x0100           // not archived
#define CVAR_CHEAT 0x0200          // [C] needs sv_cheats
#define CVAR_NORESTART 0x0400      // survives cvar_restart
#define CVAR_SERVER_CREATED 0x0800
#define CVAR_VM_CREATED 0x1000
#define CVAR_PROTECTED 0x2000      // modules and servers may not set or register it
#define CVAR_NODEFAULT 0x4000      // archived only while it differs from the default
#define CVAR_PRIVATE 0x8000        // like protected, and hidden from modules
#define CVAR_DEVELOPER 0x10000     // users set it only while developer is non-zero
#define CVAR_NOTABCOMPLETE 0x20000 // left out of name completion
// Archived, but only while it differs from the default.
#define CVAR_ARCHIVE_ND (CVAR_ARCHIVE | CVAR_NODEFAULT)
#define CVAR_MODIFIED 0x40000000
#define CVAR_NONEXISTENT 0x80000000u

// A module's copy of a cvar, refreshed by Cvar_Update.
typedef struct {
  int32_t handle;
  int32_t modificationCount;
  float value;
  int32_t integer;
  char string[MAX_CVAR_VALUE_STRING];
} vmCvar_t;
static_assert(sizeof(vmCvar_t) == 272, "vmCvar_t is part of the module ABI");

// The broken-down local time handed to the modules by the real-time call.
typedef struct {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;   // 0..11
  int32_t tm_year;  // years since 1900
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
} qtime_t;
static_assert(sizeof(qtime_t) == 36, "qtime_t is part of the module ABI");
