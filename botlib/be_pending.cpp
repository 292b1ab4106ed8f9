#include "botlib/be_pending.h"

#include "botlib/be_aas_reachability.h"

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

// ---------------------------------------------------------------- for the goal code
// No jump pad area found.
int AAS_BestReachableFromJumpPadArea(const vec3_t, const vec3_t, const vec3_t) { return 0; }
