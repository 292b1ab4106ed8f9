#include "botlib/be_pending.h"

#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_precomp.h"
#include "common/core/shared.h"

// ================================================================ area services
// Until the entity table, prediction and routing land: no entity, no ground, no
// liquid, no ladder, no route and no reachability. Delete with their declarations.
void AAS_EntityInfo(int, aasEntityInfo_t *info) { memset(info, 0, sizeof(*info)); }
int AAS_EntityModelindex(int) { return 0; }
int AAS_EntityModelNum(int) { return 0; }
int AAS_MoverOriginByModel(int, vec3_t) { return 0; }
int AAS_NextEntity(int) { return 0; }
int AAS_OnGround(const vec3_t, int, int) { return 0; }
int AAS_Swimming(const vec3_t) { return 0; }
int AAS_AgainstLadder(const vec3_t) { return 0; }
int AAS_PredictClientMovement(aasPredictedMove_t *move, int, const vec3_t, int, int, const vec3_t,
                              const vec3_t, int, int, float, int, int, int) {
  memset(move, 0, sizeof(*move));
  return 0;
}
void AAS_JumpRunStart(const aasReachability_t *reach, vec3_t runStart) {
  VectorCopy(reach->start, runStart);
}
int AAS_HorizontalVelocityForJump(float, const vec3_t, const vec3_t, float *velocity) {
  *velocity = 0;
  return 0;
}
int AAS_AreaTravelTime(int, const vec3_t, int, int) { return 0; }
int AAS_TravelFlagForType(int) { return TFLAG_INVALID; }
int AAS_AreaContentsTravelFlags(int) { return 0; }
void AAS_ReachabilityFromNum(int, aasReachability_t *reach) { memset(reach, 0, sizeof(*reach)); }
int AAS_NextAreaReachability(int, int) { return 0; }
int AAS_NextModelReachability(int, int) { return 0; }
int AAS_AreaReachability(int) { return 0; }
int AAS_AreaJumpPad(int) { return 0; }
int AAS_AreaDoNotEnter(int) { return 0; }
// ================================================================ end of area services

// ---------------------------------------------------------------- module set-ups

// Configuration files are sources below "botfiles"; one that opens is taken as loaded.
static bool BotConfigFileOpens(const char *filename) {
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile(filename);
  if (!source) {
    botimport.Print(PRT_ERROR, "couldn't load %s\n", filename);
    return false;
  }
  PC_FreeSource(source);
  return true;
}

int AAS_UpdateEntity(int ent, const botEntityState_t *state) {
  (void)ent;
  (void)state;
  botimport.Print(PRT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
  return BL_NO_AREAS;
}

int BotSetupGoals(void) {
  if (!BotConfigFileOpens(LibVarGetOrCreateString("itemconfig", "items.c"))) {
    botimport.Print(PRT_FATAL, "couldn't load item config\n");
    return BL_ITEM_CONFIG;
  }
  return BL_OK;
}
void BotShutdownGoals(void) {}
void BotInitLevelItems(void) {}



// ---------------------------------------------------------------- export slots
// The parameters are unnamed: these read none of them.
void Unbuilt_AAS_EntityInfo(int, void *) {}
int Unbuilt_AAS_AreaReachability(int) {
  return 0;
}
int Unbuilt_AAS_AreaTravelTime(int, void *, int, int) {
  return 0;
}
int Unbuilt_AAS_EnableRoutingArea(int, int) {
  return 0;
}
int Unbuilt_AAS_PredictRoute(void *, int, void *, int, int, int, int, int, int, int, int) {
  return 0;
}
int Unbuilt_AAS_AlternativeRouteGoals(void *, int, void *, int, int, void *, int, int) {
  return 0;
}
int Unbuilt_AAS_Swimming(void *) {
  return 0;
}
int Unbuilt_AAS_PredictClientMovement(void *, int, void *, int, int, void *, void *, int, int, float, int, int, int) {
  return 0;
}
void Unbuilt_BotResetGoalState(int) {}
void Unbuilt_BotResetAvoidGoals(int) {}
void Unbuilt_BotRemoveFromAvoidGoals(int, int) {}
void Unbuilt_BotPushGoal(int, void *) {}
void Unbuilt_BotPopGoal(int) {}
void Unbuilt_BotEmptyGoalStack(int) {}
void Unbuilt_BotDumpAvoidGoals(int) {}
void Unbuilt_BotDumpGoalStack(int) {}
void Unbuilt_BotGoalName(int, void *, int) {}
int Unbuilt_BotGetTopGoal(int, void *) {
  return 0;
}
int Unbuilt_BotGetSecondGoal(int, void *) {
  return 0;
}
int Unbuilt_BotChooseLongTermItemGoal(int, void *, void *, int) {
  return 0;
}
int Unbuilt_BotChooseNearbyItemGoal(int, void *, void *, int, void *, float) {
  return 0;
}
int Unbuilt_BotTouchingGoal(void *, void *) {
  return 0;
}
int Unbuilt_BotItemGoalSeenButAbsent(int, void *, void *, void *) {
  return 0;
}
int Unbuilt_BotGetLevelItemGoal(int, void *, void *) {
  return 0;
}
int Unbuilt_BotGetNextCampSpotGoal(int, void *) {
  return 0;
}
int Unbuilt_BotGetMapLocationGoal(void *, void *) {
  return 0;
}
float Unbuilt_BotAvoidGoalTime(int, int) {
  return 0.0f;
}
void Unbuilt_BotSetAvoidGoalTime(int, int, float) {}
void Unbuilt_BotUpdateEntityItems(void) {}
int Unbuilt_BotLoadItemWeights(int, void *) {
  return 0;
}
void Unbuilt_BotFreeItemWeights(int) {}
void Unbuilt_BotInterbreedGoalFuzzyLogic(int, int, int) {}
void Unbuilt_BotGoalFuzzyLogicNop(int, void *) {}
void Unbuilt_BotMutateGoalFuzzyLogic(int, float) {}
int Unbuilt_BotAllocGoalState(int) {
  return 0;
}
void Unbuilt_BotFreeGoalState(int) {}
