// Temporary weak stand-ins for services of other areas that the platform layer
// calls, so its tests link before those areas land. A real definition wins.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"

#define DV_WEAK __attribute__((weak))

DV_WEAK sigjmp_buf errorRecoveryPoint;
DV_WEAK bool errorRecoveryArmed;

// Drop errors print their banner and resume at the recovery point; the rest end
// through Sys_Error, as the runtime's own error path does.
DV_WEAK void Com_Error(int level, const char *fmt, ...) {
  char text[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  if (level == ERR_FATAL) {
    Sys_Error("%s", text);
  }
  char banner[MAXPRINTMSG + 64];
  snprintf(banner, sizeof(banner), "********************\nERROR: %s\n********************\n", text);
  Sys_Print(banner);
  siglongjmp(errorRecoveryPoint, 1);
}

DV_WEAK void Com_Printf(const char *fmt, ...) {
  char text[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  Sys_Print(text);
}

DV_WEAK void Com_DPrintf(const char *fmt, ...) { (void)fmt; }

DV_WEAK void *Z_Malloc(int size) { return calloc(1, (size_t)size); }
DV_WEAK void Z_Free(void *ptr) { free(ptr); }
DV_WEAK char *FS_CopyString(const char *in) {
  char *out = (char *)Z_Malloc((int)strlen(in) + 1);
  strcpy(out, in);
  return out;
}

DV_WEAK int NET_Sleep(int microseconds) {
  (void)microseconds;
  return 1;
}
