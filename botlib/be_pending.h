// The parts of the library that are not built yet, in one place that shrinks as they
// land. The reachability computation's passes are declared with its driver
// (be_aas_reachability.h); the stand-ins here make nothing.
#pragma once

#include "api/botlib_abi.h"

// ================================================================ for the goal code
// The jump pads' best area, declared as the jump pad pass will give it. The stand-in
// finds none; delete both when the pass lands.
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs);
