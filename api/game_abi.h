// What the server game module sees of the engine: its entry numbers, its system-call
// numbers, the part of every game entity the engine reads and writes in module
// memory, and the server flags of an entity. The byte layout is fixed: the module
// lays its entities out and the engine reads them at these offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/base.h"
#include "api/cm_types.h"
#include "api/entity_state.h"

#define ENTITYNUM_WORLD (MAX_GENTITIES - 2)  // 1022
#define MAX_GAME_CLIENTS 64  // the client array is always checked for this many records

// Server flags of a game entity (gameEntityShared_t.serverFlags).
typedef enum {
  SVF_NOTSENT = 0x1,
  SVF_CLIENTMASK = 0x2,
  SVF_BOTCLIENT = 0x8,
  SVF_SENDALWAYS = 0x20,
  SVF_PORTALVIEW = 0x40,
  SVF_ONLYTARGET = 0x100,
  SVF_SKIPCONFIGSTRINGS = 0x200,
  SVF_CAPSULEBOX = 0x400,
  SVF_EXCEPTTARGET = 0x800,
  SVF_SELF_PORTAL2_YXR = 0x20000
} entityServerFlags_t;

// The engine's part of an entity, following its entityState_t.
typedef struct {
  entityState_t portalState;  // origin2 is the second view point of a self portal
  qboolean linked;
  int32_t linkCount;
  int32_t serverFlags;
  int32_t targetClient;
  qboolean isBrushModel;
  vec3_t mins;
  vec3_t maxs;
  int32_t contents;
  vec3_t absMins;
  vec3_t absMaxs;
  vec3_t origin;
  vec3_t angles;
  int32_t ownerNum;
} gameEntityShared_t;

typedef struct {
  entityState_t s;
  gameEntityShared_t r;
} gameEntity_t;

static_assert(sizeof(gameEntityShared_t) == 308, "gameEntityShared_t is part of the module ABI");
static_assert(sizeof(gameEntity_t) == 516, "gameEntity_t is part of the module ABI");
static_assert(offsetof(gameEntity_t, s.modelindex) == 160, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.portalState.origin2) == 312, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.linked) == 416, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.linkCount) == 420, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.serverFlags) == 424, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.targetClient) == 428, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.isBrushModel) == 432, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.mins) == 436, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.maxs) == 448, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.contents) == 460, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.absMins) == 464, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.absMaxs) == 476, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.origin) == 488, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.angles) == 500, "gameEntity_t layout");
static_assert(offsetof(gameEntity_t, r.ownerNum) == 512, "gameEntity_t layout");

// Entries of the module, called with at most three integer arguments.
typedef enum {
  GE_INIT = 0,                    // level time, random seed, restart flag
  GE_SHUTDOWN = 1,                // restart flag
  GE_CLIENT_CONNECT = 2,          // client, first time, is bot -> 0 or refusal text address
  GE_CLIENT_BEGIN = 3,            // client
  GE_CLIENT_USERINFO_CHANGED = 4, // client
  GE_CLIENT_DISCONNECT = 5,       // client
  GE_CLIENT_COMMAND = 6,          // client; the command is in the tokenizer
  GE_CLIENT_THINK = 7,            // client
  GE_RUN_FRAME = 8,               // level time
  GE_CONSOLE_COMMAND = 9,         // -> non-zero when handled
  GE_BOT_START_FRAME = 10,        // time
  GE_HEARTBEAT = 11,
  GE_FINAL_HEARTBEAT = 12,
  GE_AUTH_PACKET = 13
} gameExport_t;

// System calls of the server game module.
typedef enum {
  G_PRINT = 0,
  G_ERROR = 1,
  G_MILLISECONDS = 2,
  G_CVAR_REGISTER = 3,
  G_CVAR_UPDATE = 4,
  G_CVAR_SET = 5,
  G_CVAR_VARIABLE_INTEGER_VALUE = 6,
  G_CVAR_VARIABLE_STRING_BUFFER = 7,
  G_ARGC = 8,
  G_ARGV = 9,
  G_FS_FOPEN_FILE = 10,
  G_FS_READ = 11,
  G_FS_WRITE = 12,
  G_FS_FCLOSE_FILE = 13,
  G_SEND_CONSOLE_COMMAND = 14,
  G_LOCATE_GAME_DATA = 15,
  G_DROP_CLIENT = 16,
  G_SEND_SERVER_COMMAND = 17,
  G_SET_CONFIGSTRING = 18,
  G_GET_CONFIGSTRING = 19,
  G_GET_USERINFO = 20,
  G_SET_USERINFO = 21,
  G_GET_SERVERINFO = 22,
  G_SET_BRUSH_MODEL = 23,
  G_TRACE = 24,
  G_POINT_CONTENTS = 25,
  G_IN_PVS = 26,
  G_IN_PVS_IGNORE_PORTALS = 27,
  G_ADJUST_AREA_PORTAL_STATE = 28,
  G_AREAS_CONNECTED = 29,
  G_LINKENTITY = 30,
  G_UNLINKENTITY = 31,
  G_ENTITIES_IN_BOX = 32,
  G_ENTITY_CONTACT = 33,
  G_BOT_ALLOCATE_CLIENT = 34,
  G_BOT_FREE_CLIENT = 35,
  G_GET_USERCMD = 36,
  G_GET_ENTITY_TOKEN = 37,
  G_FS_GETFILELIST = 38,
  G_DEBUG_POLYGON_CREATE = 39,
  G_DEBUG_POLYGON_DELETE = 40,
  G_REAL_TIME = 41,
  G_SNAPVECTOR = 42,
  G_TRACECAPSULE = 43,
  G_ENTITY_CONTACTCAPSULE = 44,
  G_FS_SEEK = 45,

  G_MEMSET = 100,
  G_MEMCPY = 101,
  G_STRNCPY = 102,
  G_SIN = 103,
  G_COS = 104,
  G_ATAN2 = 105,
  G_SQRT = 106,
  G_MATRIXMULTIPLY = 107,
  G_ANGLEVECTORS = 108,
  G_PERPENDICULARVECTOR = 109,
  G_FLOOR = 110,
  G_CEIL = 111,
  G_TESTPRINTINT = 112,
  G_TESTPRINTFLOAT = 113,

  BOTLIB_SETUP = 200,
  BOTLIB_SHUTDOWN = 201,
  BOTLIB_LIBVAR_SET = 202,
  BOTLIB_LIBVAR_GET = 203,
  BOTLIB_PC_ADD_GLOBAL_DEFINE = 204,
  BOTLIB_START_FRAME = 205,
  BOTLIB_LOAD_MAP = 206,
  BOTLIB_UPDATENTITY = 207,
  BOTLIB_TEST = 208,
  BOTLIB_GET_SNAPSHOT_ENTITY = 209,
  BOTLIB_GET_CONSOLE_MESSAGE = 210,
  BOTLIB_USER_COMMAND = 211,

  BOTLIB_AAS_FIRST = 300,
  BOTLIB_AAS_LAST = 318,
  BOTLIB_EA_FIRST = 400,
  BOTLIB_EA_LAST = 423,
  BOTLIB_AI_FIRST = 500,
  BOTLIB_AI_LAST = 581,

  G_NET_STRING_TO_ADR = 600,
  G_NET_SEND_PACKET = 601,
  G_DROP_CLIENT_WITH_REASON = 603,

  G_EXTENSION_VALUE = 700
} gameTrap_t;
