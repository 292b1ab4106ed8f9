// The parts of the library that are not built yet, in one place that shrinks as they
// land. Their export slots answer as the library does before it is set up: nothing
// loaded, no states, nothing written. The module set-ups do the least the set-up
// order needs: movement creates its library variables.
#pragma once

#include "api/botlib_abi.h"

// ---------------------------------------------------------------- module set-ups
int BotSetupMovement(void);
void BotShutdownMovement(void);
void BotSetMoverModelTypes(void);

// ---------------------------------------------------------------- export slots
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

// ================================================================ for the goal code
// The movement's reachability area, declared as that module gives it. The stand-in
// in be_pending.cpp answers as with nothing loaded; delete it when the module lands.
int BotReachabilityArea(const vec3_t origin, int client);
