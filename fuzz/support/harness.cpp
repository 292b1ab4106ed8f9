// Shared by fuzz targets and benchmarks: quiet printing and exits that abort loudly
// (a fuzz input must never reach Sys_Error).
#include "fuzz/support/harness.h"

#include <cstdio>
#include <cstdlib>

#include "common/core/sys.h"

namespace {
void QuietPrint(const char *) {}
[[noreturn]] void AbortOnExit(int status, const char *message) {
  std::fprintf(stderr, "fuzz: program exit %d: %s\n", status, message ? message : "");
  std::abort();
}
}  // namespace

void Fuzz_QuietPlatform(void) {
  Sys_SetPrintHook(QuietPrint);
  Sys_SetExitHook(AbortOnExit);
}
