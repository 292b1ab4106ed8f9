// The bot library's contracts with the engine: the import table of engine services
// the server hands over, the trace record the library fills through it, the export
// table of 134 operations and the library's result codes and print types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/base.h"
#include "api/cm_types.h"

// Print types of the import table's print service.
enum { PRT_MESSAGE = 1, PRT_WARNING = 2, PRT_ERROR = 3, PRT_FATAL = 4, PRT_EXIT = 5 };

// Result codes of the library entries and loaders; the game module sees them as they are.
enum {
  BL_OK = 0,
  BL_NOT_SET_UP = 1,
  BL_BAD_ENTITY = 2,
  BL_NO_AREAS = 3,
  BL_AAS_OPEN = 4,
  BL_AAS_IDENT = 5,
  BL_AAS_VERSION = 6,
  BL_AAS_LUMP = 7,
  BL_CHAT_FILE = 8,
  BL_ITEM_WEIGHTS = 9,
  BL_ITEM_CONFIG = 10,
  BL_WEAPON_WEIGHTS = 11,
  BL_WEAPON_CONFIG = 12,
};

// Action bits of botInput_t.actionFlags.
#define ACT_ATTACK 0x00000001
#define ACT_BIT2 0x00000002
#define ACT_BIT8 0x00000008
#define ACT_JUMP 0x00000010
#define ACT_MOVE_UP 0x00000020
#define ACT_CROUCH 0x00000080
#define ACT_BIT100 0x00000100
#define ACT_MOVE_FORWARD 0x00000200
#define ACT_BIT800 0x00000800
#define ACT_BIT1000 0x00001000
#define ACT_BIT2000 0x00002000
#define ACT_DELAYED_JUMP 0x00008000
#define ACT_BIT10000 0x00010000
#define ACT_BIT20000 0x00020000
#define ACT_BIT80000 0x00080000
#define ACT_JUMPED_LAST_FRAME 0x10000000

// One bot's input for a frame, copied whole into the game module's memory.
typedef struct {
  float thinkTime;
  vec3_t dir;
  float speed;
  vec3_t viewAngles;
  int32_t actionFlags;
  int32_t weapon;
} botInput_t;
static_assert(sizeof(botInput_t) == 40, "botInput_t layout");
static_assert(offsetof(botInput_t, speed) == 16 && offsetof(botInput_t, viewAngles) == 20 &&
                  offsetof(botInput_t, actionFlags) == 32 && offsetof(botInput_t, weapon) == 36,
              "botInput_t layout");

// An entity's state as the game module hands it to the library each frame.
typedef struct {
  int32_t type;
  int32_t flags;
  vec3_t origin;
  vec3_t angles;
  vec3_t oldOrigin;
  vec3_t mins;
  vec3_t maxs;
  int32_t groundEnt;
  int32_t solid;  // 2 box, 3 brush model
  int32_t modelIndex;
  int32_t modelIndex2;
  int32_t frame;
  int32_t further[6];  // the library keeps them as they come
} botEntityState_t;
static_assert(sizeof(botEntityState_t) == 112, "botEntityState_t layout");

// A console message as the game module receives it from BotNextConsoleMessage.
typedef struct {
  int32_t handle;
  float time;
  int32_t type;
  char message[256];
} botConsoleMessage_t;
static_assert(sizeof(botConsoleMessage_t) == 268, "botConsoleMessage_t layout");

// The match record of BotFindMatch and BotMatchVariable, in the game module's memory.
// A variable's offset is a signed byte: -1 (or any negative value) means unset.
typedef struct {
  int8_t offset;
  uint8_t pad[3];
  int32_t length;
} botMatchVariable_t;
typedef struct {
  char string[256];
  int32_t type;
  int32_t subtype;
  botMatchVariable_t variables[8];
} botMatch_t;
static_assert(sizeof(botMatch_t) == 328 && offsetof(botMatch_t, type) == 256 &&
                  offsetof(botMatch_t, variables) == 264 && sizeof(botMatchVariable_t) == 8,
              "botMatch_t layout");
static_assert(offsetof(botEntityState_t, origin) == 8 && offsetof(botEntityState_t, oldOrigin) == 32 &&
                  offsetof(botEntityState_t, groundEnt) == 68 &&
                  offsetof(botEntityState_t, frame) == 84 && offsetof(botEntityState_t, further) == 88,
              "botEntityState_t layout");

// The library's record of one entity, copied whole to the game module.
typedef struct {
  int32_t valid;
  int32_t type;
  int32_t flags;
  float lastUpdateTime;
  float updateInterval;
  int32_t number;
  vec3_t origin;
  vec3_t angles;
  vec3_t oldOrigin;
  vec3_t lastOrigin;
  vec3_t mins;
  vec3_t maxs;
  int32_t groundEnt;
  int32_t solid;
  int32_t modelIndex;
  int32_t modelIndex2;
  int32_t frame;
  int32_t further[6];  // copied from the state's last six fields
} aasEntityInfo_t;
static_assert(sizeof(aasEntityInfo_t) == 140, "aasEntityInfo_t layout");
static_assert(offsetof(aasEntityInfo_t, number) == 20 && offsetof(aasEntityInfo_t, lastOrigin) == 60 &&
                  offsetof(aasEntityInfo_t, groundEnt) == 96 &&
                  offsetof(aasEntityInfo_t, frame) == 112 && offsetof(aasEntityInfo_t, further) == 116,
              "aasEntityInfo_t layout");

typedef struct {
  qboolean allSolid;
  qboolean startSolid;
  float fraction;
  vec3_t endPos;
  vec3_t planeNormal;
  float planeDist;
  uint8_t planeType;
  uint8_t planeSignBits;
  uint8_t pad[2];
  int32_t exp_dist;
  int32_t sidenum;
  uint8_t surface[16];  // the library's own; the engine leaves it alone
  int32_t surfaceFlags;
  int32_t surfaceValue;
  int32_t contents;
  int32_t entityNum;
} botTrace_t;
static_assert(sizeof(botTrace_t) == 84, "botTrace_t layout");
static_assert(offsetof(botTrace_t, exp_dist) == 44 && offsetof(botTrace_t, surface) == 52 &&
                  offsetof(botTrace_t, surfaceFlags) == 68 && offsetof(botTrace_t, entityNum) == 80,
              "botTrace_t layout");

// A goal as the game module hands it to the goal and movement entries.
typedef struct {
  vec3_t origin;
  int32_t areanum;  // the routing goal area
  vec3_t mins, maxs;
  int32_t entitynum;
  int32_t number;
  int32_t flags;
  int32_t iteminfo;
} botGoal_t;
static_assert(sizeof(botGoal_t) == 56 && offsetof(botGoal_t, entitynum) == 40 &&
                  offsetof(botGoal_t, iteminfo) == 52,
              "botGoal_t layout");

// What the game module writes into a move state each think step (BotInitMoveState).
typedef struct {
  vec3_t origin;
  vec3_t velocity;
  vec3_t viewOffset;
  int32_t entityNum;
  int32_t client;
  float thinkTime;
  int32_t presenceType;
  vec3_t viewAngles;
  int32_t orMoveFlags;  // MFL_ONGROUND, MFL_TELEPORTED, MFL_WATERJUMP, MFL_WALK, MFL_GRAPPLEPULL
} botInitMove_t;
static_assert(sizeof(botInitMove_t) == 68 && offsetof(botInitMove_t, thinkTime) == 44 &&
                  offsetof(botInitMove_t, orMoveFlags) == 64,
              "botInitMove_t layout");

// Move flags of a move state.
#define MFL_BARRIERJUMP 0x1
#define MFL_ONGROUND 0x2
#define MFL_SWIMMING 0x4
#define MFL_AGAINSTLADDER 0x8
#define MFL_WATERJUMP 0x10
#define MFL_TELEPORTED 0x20
#define MFL_GRAPPLEPULL 0x40
#define MFL_ACTIVEGRAPPLE 0x80
#define MFL_GRAPPLERESET 0x100
#define MFL_WALK 0x200

// The result of one movement step.
typedef struct {
  int32_t failure;
  int32_t type;  // MOVERESULT_WAIT* or MOVERESULT_INSOLID
  int32_t blocked;
  int32_t blockEntity;
  int32_t travelType;
  int32_t flags;
  int32_t weapon;
  vec3_t moveDir;
  vec3_t idealViewAngles;
} botMoveResult_t;
static_assert(sizeof(botMoveResult_t) == 52 && offsetof(botMoveResult_t, moveDir) == 28 &&
                  offsetof(botMoveResult_t, idealViewAngles) == 40,
              "botMoveResult_t layout");

// Result types and flags.
#define MOVERESULT_WAITELEVATOR 1
#define MOVERESULT_WAITFUNCBOB 2
#define MOVERESULT_INSOLID 8
#define MOVERESULT_MOVEMENTVIEW 0x1
#define MOVERESULT_SWIMVIEW 0x2
#define MOVERESULT_WAITING 0x4
#define MOVERESULT_MOVEMENTVIEWSET 0x8
#define MOVERESULT_MOVEMENTWEAPON 0x10
#define MOVERESULT_ONTOPOFOBSTACLE 0x20
#define MOVERESULT_ONTOPOF_FUNCBOB 0x40
#define MOVERESULT_ONTOPOF_ELEVATOR 0x80
#define MOVERESULT_BLOCKEDBYAVOIDSPOT 0x100

// Avoid spot types of BotAddAvoidSpot.
#define AVOID_CLEAR 0
#define AVOID_ALWAYS 1
#define AVOID_DONTBLOCK 2

// Move type bits of BotMoveInDirection.
#define MOVE_CROUCH 0x2
#define MOVE_JUMP 0x4

// A projectile of the weapon configuration; part of the weapon record below.
typedef struct {
  char name[80];
  char model[80];
  int32_t flags;
  float gravity;
  int32_t damage;
  float radius;
  int32_t visdamage;
  int32_t damagetype;
  int32_t healthinc;
  float push;
  float detonation;
  float bounce;
  float bouncefric;
  float bouncestop;
} projectileInfo_t;
static_assert(sizeof(projectileInfo_t) == 208, "projectileInfo_t layout");

// One weapon as BotGetWeaponInfo (slot 115) copies it into the game module's memory.
typedef struct {
  int32_t valid;  // 1 when the weapon file defined this weapon
  int32_t number;
  char name[80];
  char model[80];
  int32_t level;
  int32_t weaponindex;
  int32_t flags;
  char projectile[80];
  int32_t numprojectiles;
  float hspread;
  float vspread;
  float speed;
  float acceleration;
  float recoil[3];
  float offset[3];
  float angleoffset[3];
  float extrazvelocity;
  int32_t ammoamount;
  int32_t ammoindex;
  float activate;
  float reload;
  float spinup;
  float spindown;
  projectileInfo_t proj;
} weaponInfo_t;
static_assert(sizeof(weaponInfo_t) == 552, "weaponInfo_t layout");
static_assert(offsetof(weaponInfo_t, projectile) == 180 && offsetof(weaponInfo_t, recoil) == 280 &&
                  offsetof(weaponInfo_t, spindown) == 340 && offsetof(weaponInfo_t, proj) == 344,
              "weaponInfo_t field places");

typedef struct {
  void (*Print)(int type, const char *fmt, ...);
  void (*Trace)(botTrace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                const vec3_t end, int passent, int contentmask);
  void (*EntityTrace)(botTrace_t *trace, const vec3_t start, const vec3_t mins,
                      const vec3_t maxs, const vec3_t end, int entnum, int contentmask);
  int (*PointContents)(const vec3_t point);
  int (*inPVS)(const vec3_t p1, const vec3_t p2);
  const char *(*BSPEntityData)(void);
  void (*BSPModelMinsMaxsOrigin)(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs,
                                 vec3_t origin);
  void (*BotClientCommand)(int client, const char *command);
  void *(*GetMemory)(int size);
  void (*FreeMemory)(void *ptr);
  int (*AvailableMemory)(void);
  void *(*HunkAlloc)(int size);
  int (*FS_FOpenFile)(const char *qpath, fileHandle_t *file, fsMode_t mode);
  int (*FS_Read)(void *buffer, int len, fileHandle_t f);
  int (*FS_Write)(const void *buffer, int len, fileHandle_t f);
  void (*FS_FCloseFile)(fileHandle_t f);
  int (*FS_Seek)(fileHandle_t f, long offset, int origin);
  int (*DebugLineCreate)(void);
  void (*DebugLineDelete)(int line);
  void (*DebugLineShow)(int line, const vec3_t start, const vec3_t end, int color);
  int (*DebugPolygonCreate)(int color, int numPoints, const vec3_t *points);
  void (*DebugPolygonDelete)(int id);
  int (*Sys_Milliseconds)(void);
} botImportTable_t;
static_assert(sizeof(botImportTable_t) == 23 * sizeof(void *), "23 import slots");

#define BOTLIB_API_VERSION 2

// Slots in their fixed order; arguments as the game module passes them (module
// addresses already translated by the dispatcher).
typedef struct {
  void (*AAS_EntityInfo)(int, void *);  // 0
  int (*AAS_Initialized)(void);  // 1
  void (*AAS_PresenceTypeBoundingBox)(int, void *, void *);  // 2
  float (*AAS_Time)(void);  // 3
  int (*AAS_PointAreaNum)(void *);  // 4
  int (*AAS_PointReachabilityAreaIndex)(void *);  // 5
  int (*AAS_TraceAreas)(void *, void *, void *, void *, int);  // 6
  int (*AAS_BBoxAreas)(void *, void *, void *, int);  // 7
  int (*AAS_AreaInfo)(int, void *);  // 8
  int (*AAS_PointContents)(void *);  // 9
  int (*AAS_NextBSPEntity)(int);  // 10
  int (*AAS_BSPEntityString)(int, void *, void *, int);  // 11
  int (*AAS_BSPEntityVector)(int, void *, void *);  // 12
  int (*AAS_BSPEntityFloat)(int, void *, void *);  // 13
  int (*AAS_BSPEntityInt)(int, void *, void *);  // 14
  int (*AAS_AreaReachability)(int);  // 15
  int (*AAS_AreaTravelTime)(int, void *, int, int);  // 16
  int (*AAS_EnableRoutingArea)(int, int);  // 17
  int (*AAS_PredictRoute)(void *, int, void *, int, int, int, int, int, int, int, int);  // 18
  int (*AAS_AlternativeRouteGoals)(void *, int, void *, int, int, void *, int, int);  // 19
  int (*AAS_Swimming)(void *);  // 20
  int (*AAS_PredictClientMovement)(void *, int, void *, int, int, void *, void *, int, int, float, int, int, int);  // 21
  void (*EA_Command)(int, void *);  // 22
  void (*EA_Say)(int, void *);  // 23
  void (*EA_SayTeam)(int, void *);  // 24
  void (*EA_Action)(int, int);  // 25
  void (*EA_ActionBit20000)(int);  // 26
  void (*EA_ActionBit10000)(int);  // 27
  void (*EA_Attack)(int);  // 28
  void (*EA_ActionBit2)(int);  // 29
  void (*EA_ActionBit8)(int);  // 30
  void (*EA_MoveUp)(int);  // 31
  void (*EA_ActionBit100)(int);  // 32
  void (*EA_MoveForward)(int);  // 33
  void (*EA_ActionBit800)(int);  // 34
  void (*EA_ActionBit1000)(int);  // 35
  void (*EA_ActionBit2000)(int);  // 36
  void (*EA_Crouch)(int);  // 37
  void (*EA_SelectWeapon)(int, int);  // 38
  void (*EA_Jump)(int);  // 39
  void (*EA_DelayedJump)(int);  // 40
  void (*EA_Move)(int, void *, float);  // 41
  void (*EA_View)(int, void *);  // 42
  void (*EA_Nop)(int, float);  // 43
  void (*EA_GetInput)(int, float, void *);  // 44
  void (*EA_ResetInput)(int);  // 45
  int (*BotLoadCharacter)(void *, float);  // 46
  void (*BotFreeCharacter)(int);  // 47
  float (*BotCharacteristicFloat)(int, int);  // 48
  float (*BotCharacteristicBoundedFloat)(int, int, float, float);  // 49
  int (*BotCharacteristicInt)(int, int);  // 50
  int (*BotCharacteristicBoundedInt)(int, int, int, int);  // 51
  void (*BotCharacteristicString)(int, int, void *, int);  // 52
  int (*BotAllocChatState)(void);  // 53
  void (*BotFreeChatState)(int);  // 54
  void (*BotQueueConsoleMessage)(int, int, void *);  // 55
  void (*BotRemoveConsoleMessage)(int, int);  // 56
  int (*BotNextConsoleMessage)(int, void *);  // 57
  int (*BotNumConsoleMessages)(int);  // 58
  void (*BotInitialChat)(int, void *, int, void *, void *, void *, void *, void *, void *, void *, void *);  // 59
  int (*BotNumInitialChats)(int, void *);  // 60
  int (*BotReplyChat)(int, void *, int, int, void *, void *, void *, void *, void *, void *, void *, void *);  // 61
  int (*BotChatLength)(int);  // 62
  void (*BotEnterChat)(int, int, int);  // 63
  void (*BotGetChatMessage)(int, void *, int);  // 64
  int (*BotFindSubstring)(void *, void *, int);  // 65
  int (*BotFindMatch)(void *, void *, int);  // 66
  void (*BotMatchVariable)(void *, int, void *, int);  // 67
  void (*BotUnifyWhiteSpace)(void *);  // 68
  void (*BotReplaceSynonyms)(void *, int, int);  // 69
  int (*BotLoadChatFile)(int, void *, void *);  // 70
  void (*BotSetChatGender)(int, int);  // 71
  void (*BotSetChatName)(int, void *, int);  // 72
  void (*BotResetGoalState)(int);  // 73
  void (*BotResetAvoidGoals)(int);  // 74
  void (*BotRemoveFromAvoidGoals)(int, int);  // 75
  void (*BotPushGoal)(int, void *);  // 76
  void (*BotPopGoal)(int);  // 77
  void (*BotEmptyGoalStack)(int);  // 78
  void (*BotDumpAvoidGoals)(int);  // 79
  void (*BotDumpGoalStack)(int);  // 80
  void (*BotGoalName)(int, void *, int);  // 81
  int (*BotGetTopGoal)(int, void *);  // 82
  int (*BotGetSecondGoal)(int, void *);  // 83
  int (*BotChooseLongTermItemGoal)(int, void *, void *, int);  // 84
  int (*BotChooseNearbyItemGoal)(int, void *, void *, int, void *, float);  // 85
  int (*BotTouchingGoal)(void *, void *);  // 86
  int (*BotItemGoalSeenButAbsent)(int, void *, void *, void *);  // 87
  int (*BotGetLevelItemGoal)(int, void *, void *);  // 88
  int (*BotGetNextCampSpotGoal)(int, void *);  // 89
  int (*BotGetMapLocationGoal)(void *, void *);  // 90
  float (*BotAvoidGoalTime)(int, int);  // 91
  void (*BotSetAvoidGoalTime)(int, int, float);  // 92
  void (*BotInitLevelItems)(void);  // 93
  void (*BotUpdateEntityItems)(void);  // 94
  int (*BotLoadItemWeights)(int, void *);  // 95
  void (*BotFreeItemWeights)(int);  // 96
  void (*BotInterbreedGoalFuzzyLogic)(int, int, int);  // 97
  void (*BotGoalFuzzyLogicNop)(int, void *);  // 98
  void (*BotMutateGoalFuzzyLogic)(int, float);  // 99
  int (*BotAllocGoalState)(int);  // 100
  void (*BotFreeGoalState)(int);  // 101
  void (*BotResetMoveState)(int);  // 102
  void (*BotMoveToGoal)(void *, int, void *, int);  // 103
  int (*BotMoveInDirection)(int, void *, float, int);  // 104
  void (*BotResetAvoidReach)(int);  // 105
  void (*BotResetLastAvoidReach)(int);  // 106
  int (*BotReachabilityArea)(void *, int);  // 107
  int (*BotMovementViewTarget)(int, void *, int, float, void *);  // 108
  int (*BotPredictVisiblePosition)(void *, int, void *, int, void *);  // 109
  int (*BotAllocMoveState)(void);  // 110
  void (*BotFreeMoveState)(int);  // 111
  void (*BotInitMoveState)(int, void *);  // 112
  void (*BotAddAvoidSpot)(int, void *, float, int);  // 113
  int (*BotChooseBestFightWeapon)(int, void *);  // 114
  void (*BotGetWeaponInfo)(int, int, void *);  // 115
  int (*BotLoadWeaponWeights)(int, void *);  // 116
  int (*BotAllocWeaponState)(void);  // 117
  void (*BotFreeWeaponState)(int);  // 118
  void (*BotWeaponStateNop)(int);  // 119
  int (*GeneticParentsAndChildSelection)(int, void *, void *, void *, void *);  // 120
  int (*BotLibSetup)(void);  // 121
  int (*BotLibShutdown)(void);  // 122
  int (*BotLibVarSet)(void *, void *);  // 123
  int (*BotLibVarGet)(void *, void *, int);  // 124
  int (*PC_AddGlobalDefine)(void *);  // 125
  int (*PC_LoadSourceHandle)(void *);  // 126
  int (*PC_FreeSourceHandle)(int);  // 127
  int (*PC_ReadTokenHandle)(int, void *);  // 128
  int (*PC_SourceFileAndLine)(int, void *, void *);  // 129
  int (*BotStartFrame)(float);  // 130
  int (*BotLoadMap)(void *);  // 131
  int (*BotUpdateEntity)(int, void *);  // 132
  int (*BotLibTest)(int, void *, void *, void *);  // 133
} botExportTable_t;
static_assert(sizeof(botExportTable_t) == 134 * sizeof(void *), "134 slots");

// The bot library's entry: keeps its own copy of the import table (slot 0 prints
// the version mismatch) and gives its export table; any version but 2 gives null.
botExportTable_t *BotLibGetAPI(int apiVersion, const botImportTable_t *import);

// ---------------------------------------------------------------- area files
// The area awareness file "maps/%s.aas": a 124-byte header and 14 lumps of the
// records below, all little-endian. Element 0 of areas, settings, faces, edges,
// nodes, portals and clusters is a placeholder; their numbers count from 1.
#define AASID (('S' << 24) + ('A' << 16) + ('A' << 8) + 'E')  // "EAAS" read as one value
#define AASVERSION_OLD 4
#define AASVERSION 5

enum {
  AASLUMP_BBOXES = 0,
  AASLUMP_VERTEXES,
  AASLUMP_PLANES,
  AASLUMP_EDGES,
  AASLUMP_EDGEINDEX,
  AASLUMP_FACES,
  AASLUMP_FACEINDEX,
  AASLUMP_AREAS,
  AASLUMP_AREASETTINGS,
  AASLUMP_REACHABILITY,
  AASLUMP_NODES,
  AASLUMP_PORTALS,
  AASLUMP_PORTALINDEX,
  AASLUMP_CLUSTERS,
  AAS_LUMPS
};

typedef struct {
  int32_t fileOffset;
  int32_t fileLength;
} aasLump_t;
typedef struct {
  int32_t ident;
  int32_t version;
  int32_t bspChecksum;
  aasLump_t lumps[AAS_LUMPS];
} aasHeader_t;
static_assert(sizeof(aasHeader_t) == 124 && offsetof(aasHeader_t, lumps) == 12, "aasHeader_t layout");

// Travel types (low 24 bits of a reachability's travelType) and the team bits.
enum {
  TRAV_INVALID = 1,
  TRAV_WALK,
  TRAV_CROUCH,
  TRAV_BARRIERJUMP,
  TRAV_JUMP,
  TRAV_LADDER,
  TRAV_WALKOFFLEDGE,
  TRAV_SWIM,
  TRAV_WATERJUMP,
  TRAV_TELEPORT,
  TRAV_ELEVATOR,
  TRAV_ROCKETJUMP,
  TRAV_HVXJUMP,
  TRAV_GRAPPLEHOOK,
  TRAV_TYPE15,
  TRAV_TYPE16,
  TRAV_TYPE17,
  TRAV_JUMPPAD,
  TRAV_FUNCBOB,
};
#define TRAVELTYPE_MASK 0xFFFFFF
#define TRAV_NOTTEAM1 0x01000000
#define TRAV_NOTTEAM2 0x02000000

#define FACEFL_SOLID 0x1
#define FACEFL_LADDER 0x2
#define FACEFL_GROUND 0x4

#define AREACONT_WATER 0x1
#define AREACONT_LAVA 0x2
#define AREACONT_SLIME 0x4
#define AREACONT_CLUSTERPORTAL 0x8
#define AREACONT_ROUTEPORTAL 0x20
#define AREACONT_TELEPORTER 0x40
#define AREACONT_JUMPPAD 0x80
#define AREACONT_DONOTENTER 0x100
#define AREACONT_VIEWPORTAL 0x200
#define AREACONT_NOTTEAM1 0x800
#define AREACONT_NOTTEAM2 0x1000

#define AREAFL_GROUNDED 0x1
#define AREAFL_LADDER 0x2
#define AREAFL_LIQUID 0x4
#define AREAFL_DISABLED 0x8
#define AREAFL_BRIDGE 0x10
#define AREAFL_WEAPONJUMP 0x2000  // a weapon jump may land here

#define PRES_NORMAL 2
#define PRES_CROUCH 4

typedef struct {
  uint8_t data[32];  // kept and written back; never read
} aasBBox_t;
typedef struct {
  float xyz[3];
} aasVertex_t;
typedef struct {
  float normal[3];
  float dist;
  int32_t type;
} aasPlane_t;
typedef struct {
  int32_t v[2];
} aasEdge_t;
typedef int32_t aasEdgeIndex_t;
typedef struct {
  int32_t planeNum;
  int32_t faceFlags;
  int32_t numEdges;
  int32_t firstEdge;
  int32_t frontArea;
  int32_t backArea;
} aasFace_t;
typedef int32_t aasFaceIndex_t;
typedef struct {
  int32_t areaNum;
  int32_t numFaces;
  int32_t firstFace;
  float mins[3];
  float maxs[3];
  float center[3];
} aasArea_t;
typedef struct {
  int32_t contents;
  int32_t areaFlags;
  int32_t presenceType;
  int32_t cluster;
  int32_t clusterAreaNum;
  int32_t numReachableAreas;
  int32_t firstReachableArea;
} aasAreaSettings_t;
typedef struct {
  int32_t areaNum;
  int32_t faceNum;
  int32_t edgeNum;
  float start[3];
  float end[3];
  int32_t travelType;
  uint16_t travelTime;
  uint16_t padding;
} aasReachability_t;
typedef struct {
  int32_t planeNum;
  int32_t children[2];  // > 0 node, < 0 minus an area number, 0 solid
} aasNode_t;
typedef struct {
  int32_t areaNum;
  int32_t frontCluster;
  int32_t backCluster;
  int32_t clusterAreaNum[2];
} aasPortal_t;
typedef int32_t aasPortalIndex_t;
typedef struct {
  int32_t numAreas;
  int32_t numReachabilityAreas;
  int32_t numPortals;
  int32_t firstPortal;
} aasCluster_t;
static_assert(sizeof(aasBBox_t) == 32 && sizeof(aasVertex_t) == 12 && sizeof(aasPlane_t) == 20 &&
                  sizeof(aasEdge_t) == 8 && sizeof(aasFace_t) == 24 && sizeof(aasArea_t) == 48 &&
                  sizeof(aasAreaSettings_t) == 28 && sizeof(aasReachability_t) == 44 &&
                  sizeof(aasNode_t) == 12 && sizeof(aasPortal_t) == 20 && sizeof(aasCluster_t) == 16,
              "area file record sizes");
static_assert(offsetof(aasArea_t, mins) == 12 && offsetof(aasArea_t, center) == 36 &&
                  offsetof(aasReachability_t, start) == 12 && offsetof(aasReachability_t, travelType) == 36 &&
                  offsetof(aasReachability_t, travelTime) == 40,
              "area file record layout");
// Element size of each lump, in directory order.
static const int aasLumpElementSize[AAS_LUMPS] = {32, 12, 20, 8, 4, 24, 4, 48, 28, 44, 12, 20, 4, 16};
// Version 5 headers: byte 8 + i is exclusive-ored with the low 8 bits of i * this.
#define AAS_HEADER_SCRAMBLE 119

// A box trace through the areas (embedded in the movement prediction result).
typedef struct {
  int32_t startSolid;
  float fraction;
  vec3_t endPos;
  int32_t ent;       // entity hit, or 0
  int32_t lastArea;  // last area the box was allowed in
  int32_t area;      // the area that stopped the box; 0 for solid or an entity
  int32_t planeNum;  // the plane hit, turned to face the trace start
} aasTrace_t;
static_assert(sizeof(aasTrace_t) == 36 && offsetof(aasTrace_t, ent) == 20 &&
                  offsetof(aasTrace_t, planeNum) == 32,
              "aasTrace_t layout");

// Where a predicted movement ended and why (returned to the game module).
typedef struct {
  vec3_t endPos;
  int32_t endArea;
  vec3_t velocity;  // units per second (per frame for a stop on fall damage)
  aasTrace_t trace;
  int32_t presenceType;
  int32_t stopEvent;
  int32_t endContents;
  float time;  // seconds
  int32_t frames;
} aasPredictedMove_t;
static_assert(sizeof(aasPredictedMove_t) == 84 && offsetof(aasPredictedMove_t, trace) == 28 &&
                  offsetof(aasPredictedMove_t, presenceType) == 64 &&
                  offsetof(aasPredictedMove_t, frames) == 80,
              "aasPredictedMove_t layout");

// Events that stop a movement prediction (bits of the requested set and of stopEvent).
#define PSTOP_HITGROUND 0x1
#define PSTOP_LEAVEGROUND 0x2
#define PSTOP_ENTERWATER 0x4
#define PSTOP_ENTERSLIME 0x8
#define PSTOP_ENTERLAVA 0x10
#define PSTOP_GROUNDDAMAGE 0x20
#define PSTOP_GAP 0x40
#define PSTOP_TOUCHJUMPPAD 0x80
#define PSTOP_TOUCHTELEPORTER 0x100
#define PSTOP_ENTERAREA 0x200
#define PSTOP_HITGROUNDAREA 0x400
#define PSTOP_HITBOX 0x800
#define PSTOP_TOUCHCLUSTERPORTAL 0x1000

// What the game module learns of an area.
typedef struct {
  int32_t contents;
  int32_t flags;
  int32_t presenceType;
  int32_t cluster;
  vec3_t mins;
  vec3_t maxs;
  vec3_t center;
} aasAreaInfo_t;
static_assert(sizeof(aasAreaInfo_t) == 52 && offsetof(aasAreaInfo_t, mins) == 16 &&
                  offsetof(aasAreaInfo_t, center) == 40,
              "aasAreaInfo_t layout");

// Travel flags: what a route may use, by travel type and by the contents it enters.
#define TFLAG_INVALID 0x1
#define TFLAG_WALK 0x2
#define TFLAG_CROUCH 0x4
#define TFLAG_BARRIERJUMP 0x8
#define TFLAG_JUMP 0x10
#define TFLAG_LADDER 0x20
#define TFLAG_WALKOFFLEDGE 0x80
#define TFLAG_SWIM 0x100
#define TFLAG_WATERJUMP 0x200
#define TFLAG_TELEPORT 0x400
#define TFLAG_ELEVATOR 0x800
#define TFLAG_ROCKETJUMP 0x1000
#define TFLAG_HVXJUMP 0x2000
#define TFLAG_GRAPPLEHOOK 0x4000
#define TFLAG_TYPE15 0x8000
#define TFLAG_TYPE16 0x10000
#define TFLAG_TYPE17 0x20000
#define TFLAG_JUMPPAD 0x40000
#define TFLAG_AIR 0x80000
#define TFLAG_WATER 0x100000
#define TFLAG_SLIME 0x200000
#define TFLAG_LAVA 0x400000
#define TFLAG_DONOTENTER 0x800000
#define TFLAG_FUNCBOB 0x1000000
#define TFLAG_BRIDGE 0x4000000
#define TFLAG_NOTTEAM1 0x8000000
#define TFLAG_NOTTEAM2 0x10000000

// Route prediction: why it stopped, and where.
#define RSTOP_NOROUTE 1
#define RSTOP_TRAVELTYPE 2
#define RSTOP_CONTENTS 4
#define RSTOP_AREA 8
typedef struct {
  vec3_t endPos;
  int32_t endArea;
  int32_t stopEvent;
  int32_t endContents;
  int32_t endTravelFlags;
  int32_t numAreas;
  int32_t time;
} aasPredictedRoute_t;
static_assert(sizeof(aasPredictedRoute_t) == 36 && offsetof(aasPredictedRoute_t, endArea) == 12 &&
                  offsetof(aasPredictedRoute_t, time) == 32,
              "aasPredictedRoute_t layout");

// Alternative route goals and the areas they may be chosen from.
#define ALTROUTE_ALL 1
#define ALTROUTE_CLUSTERPORTALS 2
#define ALTROUTE_VIEWPORTALS 4
typedef struct {
  vec3_t origin;
  int32_t areaNum;
  uint16_t startTravelTime;
  uint16_t goalTravelTime;
  uint16_t extraTravelTime;
} aasAltRouteGoal_t;
static_assert(sizeof(aasAltRouteGoal_t) == 24 && offsetof(aasAltRouteGoal_t, startTravelTime) == 16 &&
                  offsetof(aasAltRouteGoal_t, extraTravelTime) == 20,
              "aasAltRouteGoal_t layout");
