// Stand-ins for the client parts still to come: keys, the console, demos, downloads,
// video capture, cinematics and the bot library's script calls. Each answers as a part
// that is not there. Delete each one when its part lands.
#include "client/cl_local.h"

// ---- go when keys land: no key is down and nothing catches keys
int Key_GetCatcher(void) { return 0; }
void Key_SetCatcher(int catcher) { (void)catcher; }
void Key_ClearStates(void) {}
int Key_IsDown(int key) {
  (void)key;
  return 0;
}
int Key_GetKey(const char *binding) {
  (void)binding;
  return -1;
}
int anykeydown;

// ---- go when the console lands: its character metrics at scale 1, nothing drawn
int smallCharWidth = 8;
int smallCharHeight = 16;
void Con_Init(void) {}
void Con_Shutdown(void) {}
void Con_Close(void) {}
void Con_ClearNotify(void) {}
void Con_DrawConsole(void) {}
void Con_RunConsole(void) {}
void Con_SetWidths(int widthInChars) { (void)widthInChars; }

// ---- go when demos and video capture land: nothing recorded, nothing played
bool CL_VideoRecording(void) { return false; }
void CL_CloseAVI(void) {}
void CL_StopRecord(void) {}
void CL_DrawDemoRecording(void) {}
void CL_DemoMayStart(void) {}
bool CL_DemoWaiting(void) { return false; }
void CL_ReadDemoMessage(void) {}

// ---- go when downloads land: nothing is missing, and a download message ends the
// message it came in (its length is the download part's to read)
void CL_InitDownloads(void) { CL_DownloadsComplete(); }
void CL_ParseDownload(msg_t *msg) { msg->readcount = msg->cursize; msg->bit = msg->cursize * 8; }

// ---- go when cinematics land: none play
void SCR_RunCinematic(void) {}
void SCR_DrawCinematic(void) {}
void CIN_CloseAllVideos(void) {}
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags) {
  (void)name, (void)x, (void)y, (void)w, (void)h, (void)flags;
  return -1;
}
int CIN_StopHandle(int handle) {
  (void)handle;
  return 0;
}
int CIN_RunCinematic(int handle) {
  (void)handle;
  return 0;
}
void CIN_DrawFrame(int handle) { (void)handle; }
void CIN_SetPlacement(int handle, int x, int y, int w, int h) {
  (void)handle, (void)x, (void)y, (void)w, (void)h;
}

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
