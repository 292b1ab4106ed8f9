// Stand-ins for the server's entry points that start-up and the frame call, until the
// server exists. Each answers as a server that is not running. Delete each one when
// the server provides it.
#include "common/core/startup_local.h"

// ---- go when the server lands: no server, no level, nothing to send
void SV_RegisterDedicatedCommands(void) {}
void SV_UnregisterDedicatedCommands(void) {}
