/*
 * Registers the movement settings with their default texts and otherwise gives inert answers: the
 * void entries do nothing, and the rest return 0 without touching the pointers they are handed.
 * Nothing here keeps state of its own, so the entries may be called in any order. The one lasting
 * effect is the set of library variables that BotSetupMovement adds to the shared list.
 */
#include "botlib/be_pending.h"

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_precomp.h"

// ---------------------------------------------------------------- module set-ups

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
    // A variable the server set earlier keeps its value, since the default text is used just when
    // the name is missing; a second set-up therefore changes nothing.
    LibVarGetOrCreate(v[0], v[1]);
  }
  return BL_OK;
}
void BotShutdownMovement(void) {}
void BotSetMoverModelTypes(void) {}

// ---------------------------------------------------------------- export slots
// The parameters are unnamed: these read none of them.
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

// ---------------------------------------------------------------- for the goal code
// No reachability area found.
int BotReachabilityArea(const vec3_t, int) { return 0; }
