// What the collision benchmarks share: loading a map written in memory as the level's
// clip map, under a recovery point so that a refusal stops the benchmark plainly.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/collision/cm_local.h"
#include "common/core/common.h"

inline void BenchLoadClipMap(const std::vector<uint8_t> &bytes) {
  CM_UnloadMap();
  Hunk_Clear();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    int sum;
    CM_LoadMapFromBuffer("maps/bench.bsp", bytes.data(), (int)bytes.size(), false, &sum);
  } else {
    abort();
  }
  errorRecoveryArmed = false;
}
