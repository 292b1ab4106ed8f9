// Bot movement: the move states the game module keeps per bot, the step that moves a
// bot toward a goal along the area system's routes (finding its area, keeping or
// choosing the reachability to follow, running that travel type's routine), and the
// travel routines themselves, movers, the grapple hook and weapon jumps included.
#pragma once

#include "api/botlib_abi.h"

// Entity numbers the traces report for the world and for no entity at all.
#define BOTLIB_ENTITY_WORLD 1022
#define BOTLIB_ENTITY_NONE 1023

#define MAX_AVOIDSPOTS 32
#define MAX_MOVESTATES 64

typedef struct {
  vec3_t origin;
  float radius;
  int32_t type;
} botAvoidSpot_t;

// The one avoided reachability of a move state: a reachability chosen five times within
// its avoid times is refused until its time passes.
typedef struct {
  int32_t number;
  float time;
  int32_t tries;
} botAvoidReach_t;

typedef struct {
  // written by BotInitMoveState
  vec3_t origin;
  vec3_t velocity;
  vec3_t viewOffset;
  int32_t entityNum;
  int32_t client;
  float thinkTime;
  int32_t presenceType;
  vec3_t viewAngles;
  // kept between frames
  int32_t areaNum;
  int32_t lastAreaNum;
  int32_t lastGoalAreaNum;
  int32_t lastReachNum;
  vec3_t lastOrigin;
  int32_t reachAreaNum;
  int32_t moveFlags;
  int32_t jumpReach;
  float grappleVisibleTime;
  float lastGrappleDist;
  float reachabilityTime;
  botAvoidReach_t avoidReach;
  botAvoidSpot_t avoidSpots[MAX_AVOIDSPOTS];
  int32_t numAvoidSpots;
} botMoveState_t;

// ---- export entries
void BotResetMoveState(int handle);
void BotMoveToGoal(botMoveResult_t *result, int handle, const botGoal_t *goal, int travelFlags);
int BotMoveInDirection(int handle, const vec3_t dir, float speed, int type);
void BotResetAvoidReach(int handle);
void BotResetLastAvoidReach(int handle);
int BotReachabilityArea(const vec3_t origin, int client);
int BotMovementViewTarget(int handle, const botGoal_t *goal, int travelFlags, float lookAhead,
                          vec3_t target);
int BotPredictVisiblePosition(const vec3_t origin, int areaNum, const botGoal_t *goal,
                              int travelFlags, vec3_t target);
int BotAllocMoveState(void);
void BotFreeMoveState(int handle);
void BotInitMoveState(int handle, const botInitMove_t *initMove);
void BotAddAvoidSpot(int handle, const vec3_t origin, float radius, int type);

// ---- library
int BotSetupMovement(void);
void BotShutdownMovement(void);
void BotSetMoverModelTypes(void);
botMoveState_t *BotMoveStateForHandle(int handle);
int BotNearestRoutableArea(const vec3_t origin);
int BotEntityUnderfoot(botMoveState_t *ms);
int BotNextReachToGoal(const vec3_t origin, int areaNum, int lastGoalAreaNum, int lastAreaNum,
                       const botAvoidReach_t *avoid, const botGoal_t *goal, int travelFlags,
                       const botAvoidSpot_t *spots, int numSpots, int *choiceFlags);
int BotAvoidSpotTypeOnPath(const vec3_t origin, const aasReachability_t *reach,
                           const botAvoidSpot_t *spots, int numSpots);
void BotAvoidReachFor(botMoveState_t *ms, int reachNum, float seconds);
float BotReachTimeout(const aasReachability_t *reach);
// The mover type of an inline model (0 none, 1 elevator, 2 bobbing platform, 3 door,
// 4 static); 0 outside 0 to 255.
int BotMoverModelType(int modelNum);

// ---- travel routines and what they share
typedef botMoveResult_t (*botTravelRoutine_t)(botMoveState_t *ms, const aasReachability_t *reach);
// The step and completion routines of a travel type (low 24 bits), null for none.
botTravelRoutine_t BotTravelStepRoutine(int travelType);
botTravelRoutine_t BotTravelCompletionRoutine(int travelType);

botMoveResult_t BotMoveWithinGoalArea(botMoveState_t *ms, const botGoal_t *goal);
void BotTestBlocked(botMoveState_t *ms, const vec3_t dir, int checkBottom, botMoveResult_t *result);
float BotGapAhead(const vec3_t origin, const vec3_t hordir, int entNum);
int BotTryBarrierJump(botMoveState_t *ms, const vec3_t dir, float speed);
int BotWalkToward(botMoveState_t *ms, const vec3_t dir, float speed, int type);
int BotSwimToward(botMoveState_t *ms, const vec3_t dir, float speed);
int BotSteerInAir(const vec3_t origin, const vec3_t velocity, const vec3_t target, vec3_t dir,
                  float *speed);

botMoveResult_t BotTravelWalk(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelCrouch(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelBarrierJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteBarrierJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelLadder(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelWalkOffLedge(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteWalkOffLedge(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelSwim(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelWaterJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteWaterJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelTeleport(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelJumpPad(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteJumpPad(botMoveState_t *ms, const aasReachability_t *reach);

// movers, grapple, weapon jumps
botMoveResult_t BotTravelElevator(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteElevator(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelBobbing(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteBobbing(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelGrapple(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelRocketJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotTravelHvxJump(botMoveState_t *ms, const aasReachability_t *reach);
botMoveResult_t BotCompleteWeaponJump(botMoveState_t *ms, const aasReachability_t *reach);
void BotReleaseGrapple(botMoveState_t *ms);
int BotGrappleState(botMoveState_t *ms);
int BotStandsOnMover(botMoveState_t *ms, const aasReachability_t *reach);
int BotMoverAtBottom(const aasReachability_t *reach);
void BotMoverBaseCentre(const aasReachability_t *reach, vec3_t out);
void BotFuncBobStartEnd(const aasReachability_t *reach, vec3_t start, vec3_t end, vec3_t origin);
float BotAngleDelta(float a, float b);
// Forgets which mover models were reported missing (at every map load).
void BotResetMissingMoverReports(void);
