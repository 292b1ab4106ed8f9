// The modules' script calls: the bot library's global defines and source handles,
// reached through the export table the server bound. Without a library (it refused
// the interface version) they answer as a failed call does.
#include "client/cl_local.h"
#include "server/sv_botlib.h"

int CL_PC_AddGlobalDefine(const char *define) {
  botExportTable_t *be = SV_BotExportTable();
  return be ? be->PC_AddGlobalDefine((void *)define) : 0;
}

int CL_PC_LoadSource(const char *name) {
  botExportTable_t *be = SV_BotExportTable();
  return be ? be->PC_LoadSourceHandle((void *)name) : 0;
}

int CL_PC_FreeSource(int handle) {
  botExportTable_t *be = SV_BotExportTable();
  return be ? be->PC_FreeSourceHandle(handle) : 0;
}

// The token record was checked for CL_PC_TOKEN_SIZE bytes, the file name for MAX_YPATH.
int CL_PC_ReadToken(int handle, void *token) {
  botExportTable_t *be = SV_BotExportTable();
  return be ? be->PC_ReadTokenHandle(handle, token) : 0;
}

int CL_PC_SourceFileAndLine(int handle, void *fileName, int32_t *line) {
  botExportTable_t *be = SV_BotExportTable();
  return be ? be->PC_SourceFileAndLine(handle, fileName, line) : 0;
}
