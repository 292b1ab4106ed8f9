// Stand-ins for the server, client and console entry points that the error path,
// the printing and the hunk call, until those subsystems exist. Each gives the answer
// of a subsystem that is not running. Delete each one when its subsystem provides it.
#include "common/core/common.h"
#include "common/core/neighbours.h"

// ---- go when the client lands: no client runs, nothing to disconnect or free
void CL_Shutdown(const char *finalmsg, bool quit) {
  (void)finalmsg;
  (void)quit;
}
void CL_DisconnectIfRunning(bool showMainMenu) { (void)showMainMenu; }
void CL_FlushMemory(void) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
clientSoundFlags_t cls;

// ---- goes when the cinematics land: none play
void CIN_StopAll(void) {}

// ---- goes when the in-game console lands: there is none to print to
void Con_Print(const char *text) { (void)text; }
