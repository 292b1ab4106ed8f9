// What the renderer benchmarks share: the core and the renderer started once on the
// null back end, with the import table the tests use (scripts served from memory).
#pragma once

#include "common/core/common.h"
#include "fuzz/memscripts.h"
#include "fuzz/support/harness.h"
#include "renderer/backend.h"
#include "renderer/renderer.h"
#include "tests/support/refimports.h"

inline const rendererExports_t *BenchRenderer() {
  static const rendererExports_t *re = [] {
    // No file system runs here: the shader scripts come from memory.
    const rendererExports_t *exports = memscripts::BindRenderer(RB_NullBackEnd());
    rendererConfig_t config;
    exports->StartRegistration(&config);
    return exports;
  }();
  return re;
}
