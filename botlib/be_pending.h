// The parts of the library that are not built yet, in one place that shrinks as they
// land. Their export slots answer as the library does before it is set up: nothing
// loaded, no states, nothing written. The module set-ups do the least the set-up
// order needs: the item set-up checks that its configuration file opens
// (the only way it fails), movement creates its library variables.
#pragma once

#include "api/botlib_abi.h"

// ---------------------------------------------------------------- module set-ups
// Routing's route cache file: written by nothing until routing is built.
int AAS_SaveRouteCache(void);
int BotSetupGoals(void);
void BotShutdownGoals(void);
void BotInitLevelItems(void);
int BotSetupMovement(void);
void BotShutdownMovement(void);
void BotSetMoverModelTypes(void);

// ---------------------------------------------------------------- export slots
int Unbuilt_AAS_AreaTravelTime(int, void *, int, int);
int Unbuilt_AAS_EnableRoutingArea(int, int);
int Unbuilt_AAS_PredictRoute(void *, int, void *, int, int, int, int, int, int, int, int);
int Unbuilt_AAS_AlternativeRouteGoals(void *, int, void *, int, int, void *, int, int);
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
void Unbuilt_BotResetMoveState(int);
void Unbuilt_BotMoveToGoal(void *, int, void *, int);
int Unbuilt_BotMoveInDirection(int, void *, float, int);
void Unbuilt_BotResetAvoidReach(int);
void Unbuilt_BotResetLastAvoidReach(int);
int Unbuilt_BotReachabilityArea(void *, int);
int Unbuilt_BotMovementViewTarget(int, void *, int, float, void *);
int Unbuilt_BotPredictVisiblePosition(void *, int, void *, int, void *);
int Unbuilt_BotAllocMoveState(void);
void Unbuilt_BotFreeMoveState(int);
void Unbuilt_BotInitMoveState(int, void *);
void Unbuilt_BotAddAvoidSpot(int, void *, float, int);
