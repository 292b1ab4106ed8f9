// The parts of the library that are not built yet, in one place that shrinks as they
// land. Their export slots answer as the library does before it is set up: nothing
// loaded, no states, nothing written. The module set-ups do the least the set-up
// order needs: the item set-up checks that its configuration file opens
// (the only way it fails).
#pragma once

#include "api/botlib_abi.h"

// ================================================================ area services
// The entity table, physics and movement prediction, routing and the reachability
// queries that the movement code calls, declared as those modules will give them;
// be_pending.cpp answers for them until they land (nothing loaded, no route, no
// entity, no ground). Delete this section and its stand-ins when they do.

// Movement prediction result and stop events.
typedef struct {
  vec3_t endPos;
  int32_t endArea;
  vec3_t velocity;
  aasTrace_t trace;
  int32_t presenceType;
  int32_t stopEvent;
  int32_t endContents;
  float time;
  int32_t frames;
} aasPredictedMove_t;
static_assert(sizeof(aasPredictedMove_t) == 84 && offsetof(aasPredictedMove_t, trace) == 28 &&
                  offsetof(aasPredictedMove_t, frames) == 80,
              "aasPredictedMove_t layout");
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

// Travel flags of the routing.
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

// Entity table.
void AAS_EntityInfo(int entNum, aasEntityInfo_t *info);
int AAS_EntityModelindex(int entNum);
int AAS_EntityModelNum(int entNum);
int AAS_MoverOriginByModel(int modelNum, vec3_t origin);
int AAS_NextEntity(int entNum);
// Physics and movement prediction.
int AAS_OnGround(const vec3_t origin, int presenceType, int passEnt);
int AAS_Swimming(const vec3_t origin);
int AAS_AgainstLadder(const vec3_t origin);
int AAS_PredictClientMovement(aasPredictedMove_t *move, int entNum, const vec3_t origin,
                              int presenceType, int onGround, const vec3_t velocity,
                              const vec3_t cmdMove, int cmdFrames, int maxFrames, float frameTime,
                              int stopEvent, int stopAreaNum, int visualize);
void AAS_JumpRunStart(const aasReachability_t *reach, vec3_t runStart);
int AAS_HorizontalVelocityForJump(float zVelocity, const vec3_t start, const vec3_t end,
                                  float *velocity);
// Routing.
int AAS_AreaTravelTime(int areaNum, const vec3_t origin, int goalAreaNum, int travelFlags);
int AAS_TravelFlagForType(int travelType);
int AAS_AreaContentsTravelFlags(int areaNum);
void AAS_ReachabilityFromNum(int num, aasReachability_t *reach);
int AAS_NextAreaReachability(int areaNum, int reachNum);
int AAS_NextModelReachability(int num, int modelNum);
// Reachability queries.
int AAS_AreaReachability(int areaNum);
int AAS_AreaJumpPad(int areaNum);
int AAS_AreaDoNotEnter(int areaNum);
// ================================================================ end of area services

// ---------------------------------------------------------------- module set-ups
int AAS_UpdateEntity(int ent, const botEntityState_t *state);
int BotSetupGoals(void);
void BotShutdownGoals(void);
void BotInitLevelItems(void);

// ---------------------------------------------------------------- export slots
void Unbuilt_AAS_EntityInfo(int, void *);
int Unbuilt_AAS_AreaReachability(int);
int Unbuilt_AAS_AreaTravelTime(int, void *, int, int);
int Unbuilt_AAS_EnableRoutingArea(int, int);
int Unbuilt_AAS_PredictRoute(void *, int, void *, int, int, int, int, int, int, int, int);
int Unbuilt_AAS_AlternativeRouteGoals(void *, int, void *, int, int, void *, int, int);
int Unbuilt_AAS_Swimming(void *);
int Unbuilt_AAS_PredictClientMovement(void *, int, void *, int, int, void *, void *, int, int, float, int, int, int);
void Unbuilt_BotResetGoalState(int);
void Unbuilt_BotResetAvoidGoals(int);
void Unbuilt_BotRemoveFromAvoidGoals(int, int);
void Unbuilt_BotPushGoal(int, void *);
void Unbuilt_BotPopGoal(int);
void Unbuilt_BotEmptyGoalStack(int);
void Unbuilt_BotDumpAvoidGoals(int);
void Unbuilt_BotDumpGoalStack(int);
void Unbuilt_BotGoalName(int, void *, int);
int Unbuilt_BotGetTopGoal(int, void *);
int Unbuilt_BotGetSecondGoal(int, void *);
int Unbuilt_BotChooseLongTermItemGoal(int, void *, void *, int);
int Unbuilt_BotChooseNearbyItemGoal(int, void *, void *, int, void *, float);
int Unbuilt_BotTouchingGoal(void *, void *);
int Unbuilt_BotItemGoalSeenButAbsent(int, void *, void *, void *);
int Unbuilt_BotGetLevelItemGoal(int, void *, void *);
int Unbuilt_BotGetNextCampSpotGoal(int, void *);
int Unbuilt_BotGetMapLocationGoal(void *, void *);
float Unbuilt_BotAvoidGoalTime(int, int);
void Unbuilt_BotSetAvoidGoalTime(int, int, float);
void Unbuilt_BotUpdateEntityItems(void);
int Unbuilt_BotLoadItemWeights(int, void *);
void Unbuilt_BotFreeItemWeights(int);
void Unbuilt_BotInterbreedGoalFuzzyLogic(int, int, int);
void Unbuilt_BotGoalFuzzyLogicNop(int, void *);
void Unbuilt_BotMutateGoalFuzzyLogic(int, float);
int Unbuilt_BotAllocGoalState(int);
void Unbuilt_BotFreeGoalState(int);
