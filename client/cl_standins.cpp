// Stand-ins for the client parts still to come: keys, the console, input and user
// commands, connecting, the client game module, demos and video capture.
// Each answers as a part that is not there. Delete each one when its part lands.
#include "client/cl_local.h"

// ---- go when keys land: no key is down and nothing catches keys
int Key_GetCatcher(void) { return 0; }
void Key_SetCatcher(int catcher) { (void)catcher; }
void Key_ClearStates(void) {}

// ---- go when the console lands: its character metrics at scale 1, nothing drawn
int smallCharWidth = 8;
int smallCharHeight = 16;
void Con_Init(void) {}
void Con_Shutdown(void) {}
void Con_Close(void) {}
void Con_DrawConsole(void) {}
void Con_RunConsole(void) {}
void Con_SetWidths(int widthInChars) { (void)widthInChars; }

// ---- go when input and user commands land: nothing to send
void CL_InitInput(void) {}
void CL_ShutdownInput(void) {}
void CL_SendCmd(void) {}
void CL_WritePacket(void) {}

// ---- go when connecting lands: no server to talk to
void CL_CheckForResend(void) {}
void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd) {
  (void)cmd;
  (void)isDisconnectCmd;
}
void CL_SendPureChecksums(void) {}

// ---- go when the client game module lands: none runs
virtualMachine_t *cgvm;
void CL_SetCGameTime(void) {}
void CL_InitCGame(void) {}
void CL_ShutdownCGame(void) {
  Key_SetCatcher(Key_GetCatcher() & ~CATCH_CGAME);
  cls.cgameStarted = 0;
}
void CL_CGameRendering(int stereoFrame) { (void)stereoFrame; }

// ---- go when demos and video capture land: nothing recorded
bool CL_VideoRecording(void) { return false; }
void CL_CloseAVI(void) {}
void CL_StopRecord(void) {}
void CL_DrawDemoRecording(void) {}
