// Stand-ins for the client parts still to come: the bot library's script calls.
// Each answers as a part that is not there. Delete each one when its part lands.
#include "client/cl_local.h"

// ---- go when the bot library lands: no script source opens
int CL_PC_AddGlobalDefine(const char *define) {
  (void)define;
  return 0;
}
int CL_PC_LoadSource(const char *name) {
  (void)name;
  return 0;
}
int CL_PC_FreeSource(int handle) {
  (void)handle;
  return 0;
}
int CL_PC_ReadToken(int handle, void *token) {
  (void)handle, (void)token;
  return 0;
}
int CL_PC_SourceFileAndLine(int handle, void *fileName, int32_t *line) {
  (void)handle, (void)fileName, (void)line;
  return 0;
}
