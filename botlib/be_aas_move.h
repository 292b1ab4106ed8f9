// The library's model of player physics: the settings read at each map load, a
// frame-by-frame prediction of a player box under gravity, friction, acceleration,
// stepping and sliding that stops at the first requested event, and the ground,
// ladder, swimming and jump tests that reachability and bot movement share.
#pragma once

#include "api/botlib_abi.h"

typedef struct aasPhysicsSettings_s {
  float phys_friction;
  float phys_stopspeed;
  float phys_gravity;
  float phys_waterfriction;
  float phys_watergravity;
  float phys_maxvelocity;
  float phys_maxwalkvelocity;
  float phys_maxcrouchvelocity;
  float phys_maxswimvelocity;
  float phys_walkaccelerate;
  float phys_airaccelerate;
  float phys_swimaccelerate;
  float phys_maxstep;
  float phys_maxsteepness;  // least normal z of walkable ground
  float phys_maxwaterjump;
  float phys_maxbarrier;
  float phys_jumpvel;
  float phys_falldelta5;
  float phys_falldelta10;
  // travel-time terms of the reachability computation
  float rs_waterjump;
  float rs_teleport;
  float rs_barrierjump;
  float rs_startcrouch;
  float rs_startgrapple;
  float rs_startwalkoffledge;
  float rs_startjump;
  float rs_rocketjump;
  float rs_hvxjump;
  float rs_jumppad;
  float rs_aircontrolledjumppad;
  float rs_funcbob;
  float rs_startelevator;
  float rs_falldamage5;
  float rs_falldamage10;
  float rs_maxfallheight;
  float rs_maxjumpfallheight;
} aasPhysicsSettings_t;

extern aasPhysicsSettings_t aassettings;

// From the library variables (created with their defaults): at every map load.
void AAS_ReadPhysicsSettings(void);

// mins and maxs are the absolute box of PSTOP_HITBOX. 1 when the prediction ran to a
// stop event or the frame limit, 0 when a frame needed more than 20 collision steps.
int PredictMovement(aasPredictedMove_t *move, int entNum, const vec3_t origin, int presenceType,
                    int onGround, const vec3_t velocity, const vec3_t cmdMove, int cmdFrames,
                    int maxFrames, float frameTime, int stopEvent, int stopAreaNum,
                    const vec3_t mins, const vec3_t maxs, int visualize);
int AAS_PredictClientMovement(aasPredictedMove_t *move, int entNum, const vec3_t origin,
                              int presenceType, int onGround, const vec3_t velocity,
                              const vec3_t cmdMove, int cmdFrames, int maxFrames, float frameTime,
                              int stopEvent, int stopAreaNum, int visualize);
int AAS_PredictMovementToBox(aasPredictedMove_t *move, int entNum, const vec3_t origin,
                             int presenceType, int onGround, const vec3_t velocity,
                             const vec3_t cmdMove, int cmdFrames, int maxFrames, float frameTime,
                             const vec3_t mins, const vec3_t maxs, int visualize);

// Where the run-up of a jump reachability begins.
void AAS_JumpRunStart(const aasReachability_t *reach, vec3_t runStart);
int AAS_OnGround(const vec3_t origin, int presenceType, int passEnt);
int AAS_Swimming(const vec3_t origin);
int AAS_AgainstLadder(const vec3_t origin);
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs);
int AAS_HorizontalVelocityForJump(float zVelocity, const vec3_t start, const vec3_t end,
                                  float *velocity);
float AAS_WeaponJumpVelocityZ(const vec3_t origin, float radiusDamage);
float AAS_RocketJumpVelocityZ(const vec3_t origin);
