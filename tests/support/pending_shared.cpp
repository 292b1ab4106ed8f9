// Stand-ins for the error and printing entry points while the common runtime is
// being written; the real definitions replace these weak ones at link time.
#include <cstdio>
#include <cstdlib>

#include "common/core/common.h"

__attribute__((weak)) void Com_Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
}

__attribute__((weak)) void Com_Error(int level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  fprintf(stderr, "Com_Error(%d): ", level);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputc('\n', stderr);
  abort();
}
