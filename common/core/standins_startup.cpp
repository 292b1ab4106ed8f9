// Stand-ins for the server's entry points that start-up and the frame call, until the
// server exists. Each answers as a server that is not running. Delete each one when
// the server provides it.
#include "common/core/startup_local.h"

// ---- go when the server lands: no server, no level, nothing to send
void SV_Init(void) {}
void SV_Frame(int msec) { (void)msec; }
// No "sv_fps" exists without a server: the dedicated program waits 1 ms at a time.
int SV_MsecUntilNextFrame(void) {
  const cvar_t *fps = Cvar_FindVar("sv_fps");
  if (!fps || fps->value <= 0.0f) {
    return 1;
  }
  return (int)(1000.0 / fps->value);
}
int SV_MsecUntilNextPacket(void) { return 0x7fffffff; }
void SV_RegisterDedicatedCommands(void) {}
void SV_UnregisterDedicatedCommands(void) {}
