#include "botlib/be_pending.h"

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_precomp.h"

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

int AAS_SaveRouteCache(void) { return 0; }

int BotSetupGoals(void) {
  if (!BotConfigFileOpens(LibVarGetOrCreateString("itemconfig", "items.c"))) {
    botimport.Print(PRT_FATAL, "couldn't load item config\n");
    return BL_ITEM_CONFIG;
  }
  return BL_OK;
}
void BotShutdownGoals(void) {}
void BotInitLevelItems(void) {}


int BotSetupMovement(void) {
  static const char *const vars[][2] = {
      {"sv_step", "18"},
      {"sv_maxbarrier", "32"},
      {"sv_gravity", "800"},
      {"weapindex_rocketlauncher", "5"},
      {"weapindex_hvx10k", "9"},
      {"weapindex_grapple", "10"},
      {"entitytypemissile", "3"},
      {"offhandgrapple", "0"},
      {"cmd_grappleon", "grappleon"},
      {"cmd_grappleoff", "grappleoff"},
  };
  for (const auto &v : vars) {
    LibVarGetOrCreate(v[0], v[1]);
  }
  return BL_OK;
}
void BotShutdownMovement(void) {}
void BotSetMoverModelTypes(void) {}

// ---------------------------------------------------------------- reachability passes
// The computation's driver runs these; until they are built they make nothing, so a
// file without reachabilities is stored and written back without any.
int AAS_ReachSwim(int, int) { return 0; }
int AAS_ReachEqualFloor(int, int) { return 0; }
int AAS_ReachStepBarrierOrDrop(int, int) { return 0; }
int AAS_ReachLadder(int, int) { return 0; }
int AAS_ReachJump(int, int) { return 0; }
int AAS_ReachGrapple(int, int) { return 0; }
int AAS_ReachWeaponJump(int, int) { return 0; }
void AAS_ReachLedgeDrops(int) {}
void AAS_ReachJumpPads(void) {}
void AAS_ReachTeleporters(void) {}
void AAS_ReachElevators(void) {}
void AAS_ReachFuncBobbing(void) {}
void AAS_MarkWeaponJumpAreas(void) {}

// ---------------------------------------------------------------- export slots
// The parameters are unnamed: these read none of them.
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
void Unbuilt_BotResetMoveState(int) {}
void Unbuilt_BotMoveToGoal(void *, int, void *, int) {}
int Unbuilt_BotMoveInDirection(int, void *, float, int) {
  return 0;
}
void Unbuilt_BotResetAvoidReach(int) {}
void Unbuilt_BotResetLastAvoidReach(int) {}
int Unbuilt_BotReachabilityArea(void *, int) {
  return 0;
}
int Unbuilt_BotMovementViewTarget(int, void *, int, float, void *) {
  return 0;
}
int Unbuilt_BotPredictVisiblePosition(void *, int, void *, int, void *) {
  return 0;
}
int Unbuilt_BotAllocMoveState(void) {
  return 0;
}
void Unbuilt_BotFreeMoveState(int) {}
void Unbuilt_BotInitMoveState(int, void *) {}
void Unbuilt_BotAddAvoidSpot(int, void *, float, int) {}
