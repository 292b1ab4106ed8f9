// What the renderer benchmarks share: the core and the renderer started once on the
// null back end, with the import table the tests use (scripts served from memory).
#pragma once

#include "fuzz/rf_fuzz.h"

inline const rendererExports_t *BenchRenderer() { return Fuzz_StartRenderer(); }
