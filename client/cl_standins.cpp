// Stand-ins for the client parts still to come: input and user commands, connecting,
// the client game module, downloads, demos and video capture.
// Each answers as a part that is not there. Delete each one when its part lands.
#include "client/cl_local.h"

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

// ---- go when downloads land: no map download runs, so none shows progress
bool CL_MapDownloadInProgress(void) { return false; }
void Com_DL_Cleanup(void) {}
const char *CL_DownloadProgressText(void) { return ""; }

// ---- go when demos and video capture land: nothing recorded
bool CL_VideoRecording(void) { return false; }
void CL_CloseAVI(void) {}
void CL_StopRecord(void) {}
void CL_DrawDemoRecording(void) {}
