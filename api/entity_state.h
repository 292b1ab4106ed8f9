// The records that travel between server, client and game modules as deltas: the
// player's movement command, an entity's state and the player's own state, plus the
// configstrings as the client holds them. Modules lay these out in their own memory
// and the engine reads them there, so every field keeps its place.
#pragma once

#include <cstddef>

#include "api/base.h"

#define MAX_GENTITYBITS 10                      // entity numbers travel in 10 bits
#define MAX_GENTITIES (1 << MAX_GENTITYBITS)    // 1024
#define ENTITYNUM_NONE (MAX_GENTITIES - 1)      // 1023: "no entity", and a removed one

#define MAX_STATS 16
#define MAX_PERSISTANT 16
#define MAX_POWERUPS 16
#define MAX_WEAPONS 16
#define MAX_PS_EVENTS 2

#define MAX_CONFIGSTRINGS 1024
#define MAX_GAMESTATE_CHARS 16000

// One movement command from the client.
typedef struct usercmd_s {
  int32_t serverTime;  // server time in milliseconds the command belongs to
  int32_t angles[3];   // pitch, yaw, roll in 16-bit angle units
  int32_t buttons;
  uint8_t weapon;
  int8_t forwardmove;  // -127..127
  int8_t rightmove;
  int8_t upmove;
} usercmd_t;
static_assert(sizeof(usercmd_t) == 24, "usercmd_t is part of the module ABI");
static_assert(offsetof(usercmd_t, buttons) == 16, "usercmd_t layout");
static_assert(offsetof(usercmd_t, weapon) == 20, "usercmd_t layout");
static_assert(offsetof(usercmd_t, upmove) == 23, "usercmd_t layout");

typedef struct {
  int32_t trType;
  int32_t trTime;
  int32_t trDuration;
  vec3_t trBase;
  vec3_t trDelta;
} trajectory_t;
static_assert(sizeof(trajectory_t) == 36, "trajectory_t is part of the module ABI");
static_assert(offsetof(trajectory_t, trBase) == 12, "trajectory_t layout");
static_assert(offsetof(trajectory_t, trDelta) == 24, "trajectory_t layout");

typedef struct entityState_s {
  int32_t number;  // entity number 0..1023
  int32_t eType;
  int32_t eFlags;
  trajectory_t pos;
  trajectory_t apos;
  int32_t time;
  int32_t time2;
  vec3_t origin;
  vec3_t origin2;
  vec3_t angles;
  vec3_t angles2;
  int32_t otherEntityNum;
  int32_t otherEntityNum2;
  int32_t groundEntityNum;
  int32_t constantLight;
  int32_t loopSound;
  int32_t modelindex;
  int32_t modelindex2;
  int32_t clientNum;
  int32_t frame;
  int32_t solid;
  int32_t event;
  int32_t eventParm;
  int32_t powerups;
  int32_t weapon;
  int32_t legsAnim;
  int32_t torsoAnim;
  int32_t generic1;
} entityState_t;
static_assert(sizeof(entityState_t) == 208, "entityState_t is part of the module ABI");
static_assert(offsetof(entityState_t, pos) == 12, "entityState_t layout");
static_assert(offsetof(entityState_t, apos) == 48, "entityState_t layout");
static_assert(offsetof(entityState_t, time) == 84, "entityState_t layout");
static_assert(offsetof(entityState_t, origin) == 92, "entityState_t layout");
static_assert(offsetof(entityState_t, angles2) == 128, "entityState_t layout");
static_assert(offsetof(entityState_t, otherEntityNum) == 140, "entityState_t layout");
static_assert(offsetof(entityState_t, constantLight) == 152, "entityState_t layout");
static_assert(offsetof(entityState_t, frame) == 172, "entityState_t layout");
static_assert(offsetof(entityState_t, event) == 180, "entityState_t layout");
static_assert(offsetof(entityState_t, generic1) == 204, "entityState_t layout");

typedef struct playerState_s {
  int32_t commandTime;
  int32_t pm_type;
  int32_t bobCycle;
  int32_t pm_flags;
  int32_t pm_time;
  vec3_t origin;
  vec3_t velocity;
  int32_t weaponTime;
  int32_t gravity;
  int32_t speed;
  int32_t delta_angles[3];
  int32_t groundEntityNum;
  int32_t legsTimer;
  int32_t legsAnim;
  int32_t torsoTimer;
  int32_t torsoAnim;
  int32_t movementDir;
  vec3_t grapplePoint;
  int32_t eFlags;
  int32_t eventSequence;
  int32_t events[MAX_PS_EVENTS];
  int32_t eventParms[MAX_PS_EVENTS];
  int32_t externalEvent;
  int32_t externalEventParm;
  int32_t moduleData0;  // the game module's own; not carried by the delta
  int32_t clientNum;
  int32_t weapon;
  int32_t weaponstate;
  vec3_t viewangles;
  int32_t viewheight;
  int32_t damageEvent;
  int32_t damageYaw;
  int32_t damagePitch;
  int32_t damageCount;
  int32_t stats[MAX_STATS];
  int32_t persistant[MAX_PERSISTANT];
  int32_t powerups[MAX_POWERUPS];
  int32_t ammo[MAX_WEAPONS];
  int32_t generic1;
  int32_t loopSound;
  int32_t jumppad_ent;
  int32_t ping;  // written by the server every frame; not carried by the delta
  int32_t moduleData1;
  int32_t moduleData2;
  int32_t moduleData3;
} playerState_t;
static_assert(sizeof(playerState_t) == 468, "playerState_t is part of the module ABI");
static_assert(offsetof(playerState_t, origin) == 20, "playerState_t layout");
static_assert(offsetof(playerState_t, delta_angles) == 56, "playerState_t layout");
static_assert(offsetof(playerState_t, grapplePoint) == 92, "playerState_t layout");
static_assert(offsetof(playerState_t, events) == 112, "playerState_t layout");
static_assert(offsetof(playerState_t, moduleData0) == 136, "playerState_t layout");
static_assert(offsetof(playerState_t, viewangles) == 152, "playerState_t layout");
static_assert(offsetof(playerState_t, damageCount) == 180, "playerState_t layout");
static_assert(offsetof(playerState_t, stats) == 184, "playerState_t layout");
static_assert(offsetof(playerState_t, persistant) == 248, "playerState_t layout");
static_assert(offsetof(playerState_t, powerups) == 312, "playerState_t layout");
static_assert(offsetof(playerState_t, ammo) == 376, "playerState_t layout");
static_assert(offsetof(playerState_t, generic1) == 440, "playerState_t layout");
static_assert(offsetof(playerState_t, jumppad_ent) == 448, "playerState_t layout");
static_assert(offsetof(playerState_t, ping) == 452, "playerState_t layout");

// The configstrings as the client holds them; offset 0 always names an empty string.
typedef struct {
  int32_t stringOffsets[MAX_CONFIGSTRINGS];
  char stringData[MAX_GAMESTATE_CHARS];
  int32_t dataCount;
} gameState_t;
static_assert(sizeof(gameState_t) == 20100, "gameState_t is part of the module ABI");
static_assert(offsetof(gameState_t, stringData) == 4096, "gameState_t layout");
static_assert(offsetof(gameState_t, dataCount) == 20096, "gameState_t layout");
