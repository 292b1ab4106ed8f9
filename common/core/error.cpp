// Com_Error: the fatal level ends the program; every other level shuts the server
// down, disconnects the client and resumes at the frame's recovery point.
#include <csetjmp>
#include <cstdio>

#include "common/core/common.h"
#include "common/core/neighbours.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "common/vm/vm.h"

sigjmp_buf errorRecoveryPoint;
bool errorRecoveryArmed;
int errorEntered;
int fatalExitStarted;

namespace {

struct errorState_t {
  int previousErrorTime;
  int errorCount;
  char errorMessage[MAXPRINTMSG];
  char shutdownText[MAXPRINTMSG];
};

errorState_t er;

[[noreturn]] void Com_FatalExit(void) {
  VM_BeginForcedUnload();
  Com_sprintf(er.shutdownText, sizeof(er.shutdownText), "Server fatal crashed: %s",
              er.errorMessage);
  Com_ClientShutdown(er.shutdownText, true);
  SV_Shutdown(er.shutdownText);
  Com_EndRedirect();
  VM_EndForcedUnload();
  Com_Shutdown();
  fatalExitStarted = 1;
  Sys_Error("%s", er.errorMessage);
}

}  // namespace

void Com_Error(int level, const char *fmt, ...) {
  if (fatalExitStarted) {
    // The program is on its way out: a further error (a shutdown routine failing,
    // say) must never jump back into a frame, so it ends the program at once.
    char msg[MAXPRINTMSG];
    va_list args;
    va_start(args, fmt);
    Y_vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    Sys_Error("%s", msg);
  }
  if (errorEntered) {
    fatalExitStarted = 1;
    Sys_Error("recursive error after: %s", er.errorMessage);
  }
  errorEntered = 1;

  char code[16];
  Com_sprintf(code, sizeof(code), "%i", level);
  Cvar_SetEx("com_errorCode", code, true);

  const cvar_t *buildScript = Cvar_FindVar("com_buildScript");
  if (buildScript && buildScript->integer) {
    level = ERR_FATAL;
  }

  const int now = Sys_Milliseconds();
  if (now - er.previousErrorTime < 100) {
    er.errorCount++;
  } else {
    er.errorCount = 0;
  }
  er.previousErrorTime = now;

  va_list args;
  va_start(args, fmt);
  Y_vsnprintf(er.errorMessage, sizeof(er.errorMessage), fmt, args);
  va_end(args);

  if (er.errorCount > 3) {
    level = ERR_FATAL;
  } else if (level != ERR_FATAL && level != ERR_DISCONNECTED) {
    Cvar_SetEx("com_errorMessage", er.errorMessage, true);
  }

  Cbuf_Init();

  if (level == ERR_SERVER_DISCONNECTED || level == ERR_DISCONNECTED) {
    VM_BeginForcedUnload();
    SV_Shutdown("Server disconnected");
    Com_EndRedirect();
    Com_ClientDisconnectAndFlush();
    VM_EndForcedUnload();
  } else if (level == ERR_DROP) {
    Com_Printf("********************\nERROR: %s\n********************\n", er.errorMessage);
    VM_BeginForcedUnload();
    Com_sprintf(er.shutdownText, sizeof(er.shutdownText), "Server crashed: %s",
                er.errorMessage);
    SV_Shutdown(er.shutdownText);
    Com_EndRedirect();
    Com_ClientDisconnectAndFlush();
    VM_EndForcedUnload();
  } else {
    Com_FatalExit();
  }

  FS_SetPureList("", "");
  errorEntered = 0;
  if (!errorRecoveryArmed) {
    // nothing armed yet: the error came before start-up could catch it
    fatalExitStarted = 1;
    Sys_Error("Error during initialization");
  }
  // Module calls the error cut short never return: faults from here on are the engine's.
  Sys_LeaveAllModuleCode();
  siglongjmp(errorRecoveryPoint, 1);
}

void Com_ResetErrorState(void) {
  errorEntered = 0;
  fatalExitStarted = 0;
  er.errorCount = 0;
  er.previousErrorTime = -1000;
}
