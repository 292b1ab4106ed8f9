// Shared by fuzz targets and benchmarks: quiet printing and exits that abort loudly
// (a fuzz input must never reach Sys_Error).
#include "fuzz/support/harness.h"

#include <cstdio>
#include <cstdlib>

#include "common/core/common.h"
#include "common/core/sys.h"

namespace {
void QuietPrint(const char *) {}
[[noreturn]] void AbortOnExit(int status, const char *message) {
  // Goes straight to stderr, since the print hook swallows normal output. A null message would be
  // undefined for %s.
  std::fprintf(stderr, "fuzz: program exit %d: %s\n", status, message ? message : "");
  std::abort();
}
}  // namespace

void Fuzz_QuietPlatform(void) {
  Sys_SetPrintHook(QuietPrint);
  Sys_SetExitHook(AbortOnExit);
}

void Harness_InitCore(const char *zoneMegs, const char *hunkMegs) {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Cbuf_Init();
  if (zoneMegs) {
    // Must come after Cvar_Init and before the zone is set up, so the size is registered by then.
    Cvar_Get("com_zoneMegs", zoneMegs, CVAR_ARCHIVE | CVAR_LATCH);
  }
  Com_InitZoneMemory();
  Cmd_Init();
  if (hunkMegs) {
    Cvar_Get("com_hunkMegs", hunkMegs, CVAR_ARCHIVE | CVAR_LATCH);
    Com_InitHunkMemory();
  }
}

void Fuzz_PatchBytes(uint8_t *file, size_t fileSize, const uint8_t *data, size_t size) {
  // Guards the modulo below against zero.
  if (!fileSize) return;
  // An incomplete last triple is ignored. In a 500-byte file, offset bytes 0x10, 0x02 make 528,
  // which wraps to 28.
  for (size_t i = 1; i + 2 < size; i += 3) {
    const size_t at = ((size_t)data[i] | ((size_t)data[i + 1] << 8)) % fileSize;
    file[at] = data[i + 2];
  }
}
