// Stand-ins for the error and printing entry points while the common runtime is
// being written; the real definitions replace these weak ones at link time.
#include <cstdio>
#include <cstdlib>

#include "common/core/common.h"
#include "common/core/sys.h"

__attribute__((weak)) void Com_Printf(const char *fmt, ...) {
  char text[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  Sys_Print(text);
}

__attribute__((weak)) void Com_Error(int level, const char *fmt, ...) {
  char text[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  fprintf(stderr, "Com_Error(%d): %s\n", level, text);
  abort();
}

__attribute__((weak)) sigjmp_buf errorRecoveryPoint;
__attribute__((weak)) bool errorRecoveryArmed;
