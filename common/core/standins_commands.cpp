// Stand-ins for the client, server and journal entry points that command dispatch and
// the event loop call, until those subsystems exist. Each gives the answer of a
// subsystem that is not running. Delete each one when its subsystem provides it.
#include "common/core/common.h"
#include "common/net/net.h"

// ---- the client programs' own definitions replace these; the dedicated program keeps
// them (client game, forwarding to the server, mouse and joystick)
__attribute__((weak)) bool CL_CGameConsoleCommand(void) { return false; }
__attribute__((weak)) void CL_ForwardCommandToServer(const char *string) {
  (void)string;
  const char *name = Cmd_Argv(0);
  if (name[0] == '-' || !Y_stricmp(name, "userinfo")) {
    return;  // key releases and user info never reach a server as typed text
  }
  // not connected: what the client prints for a command nobody takes
  Com_Printf("Unknown command \"%s^7\"\n", name);
}

// ---- go when the client's input handling lands: no client takes input
__attribute__((weak)) void CL_MouseEvent(int dx, int dy) {
  (void)dx;
  (void)dy;
}
__attribute__((weak)) void CL_JoystickEvent(int axis, int value, int time) {
  (void)axis;
  (void)value;
  (void)time;
}

