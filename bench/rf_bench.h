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
  static rendererImports_t imports;
  static const rendererExports_t *re = [] {
    Fuzz_QuietPlatform();
    Harness_InitCore("64", "96");
    R_SetBackEnd(RB_NullBackEnd());
    imports = refimports::Imports();
    // No file system runs here: the shader scripts come from memory.
    memscripts::Install(&imports);
    const rendererExports_t *exports = R_GetRefInterface(REF_API_VERSION, &imports);
    rendererConfig_t config;
    exports->StartRegistration(&config);
    return exports;
  }();
  return re;
}
