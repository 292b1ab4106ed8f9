// What the client's own files share: the three records, the renderer's operations,
// the screen, the UI module and the services of client parts still to come.
#pragma once

#include <cstdlib>
#include <cstring>

#include "api/cgame_abi.h"
#include "api/entity_state.h"
#include "api/renderer_abi.h"
#include "api/ui_abi.h"
#include "client/client.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/net/net.h"
#include "common/vm/vm.h"

typedef enum {
  CONN_UNINITIALIZED = 0,
  CONN_DISCONNECTED = 1,
  // 2 is never entered
  CONN_CONNECTING = 3,
  CONN_CHALLENGING = 4,
  CONN_CONNECTED = 5,
  CONN_LOADING = 6,
  CONN_PRIMED = 7,
  CONN_ACTIVE = 8,
  CONN_CINEMATIC = 9
} connectionState_t;

#define CATCH_CONSOLE 0x0001
#define CATCH_UI 0x0002
#define CATCH_MESSAGE 0x0004
#define CATCH_CGAME 0x0008

#define MAX_RELIABLE_COMMANDS 128
#define PACKET_BACKUP 32
#define MAX_PARSE_ENTITIES 8192
#define CMD_BACKUP 64

// The configstrings the engine itself reads.
#define CS_SERVERINFO 0
#define CS_SYSTEMINFO 1

// Button bits of a user command besides the 16 buttons' own.
#define BUTTON_TALK 2        // a key catcher is active
#define BUTTON_WALKING 0x10
#define BUTTON_ANY 0x800     // some key is down and nothing catches keys

// Sequence numbers and times from the server or a module wrap around: their
// differences are taken modulo 2^32.
inline int32_t CL_Diff(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

#define PITCH 0
#define YAW 1
#define ROLL 2
#define SHORT2ANGLE(x) ((float)(x) * (360.0f / 65536.0f))

// 16-bit angle units from degrees, with the single-precision factor 65536 / 360.
#define ANGLE2SHORT_CMD(x) ((int)((x) * 182.04445f) & 65535)

// One input button: the keys holding it and how long it was held this frame.
typedef struct {
  int32_t down[2];      // key numbers holding it; 0 free, -1 typed at the console
  uint32_t downtime;    // ms when it went down
  uint32_t msec;        // ms held during this frame before it came up
  int32_t active;
  int32_t wasPressed;   // pressed at least once since the last command
} kbutton_t;

// The 640x480 screen the modules draw in.
#define SCREEN_WIDTH 640
#define SCREEN_HEIGHT 480
#define BIGCHAR_WIDTH 16
#define BIGCHAR_HEIGHT 16

// One parsed snapshot.
typedef struct {
  int32_t valid;
  int32_t snapFlags;
  int32_t serverTime;
  int32_t messageNum;
  int32_t deltaNum;
  int32_t ping;
  int32_t areabytes;
  byte areamask[32];
  int32_t cmdNum;
  playerState_t ps;
  int32_t numEntities;
  int32_t parseEntitiesNum;
  int32_t serverCommandNum;
} clientSnapshot_t;

// What outlives a connection; zeroed by CL_Shutdown.
typedef struct {
  connectionState_t state;
  int32_t gameDirRestarting;
  char servername[260];
  int32_t rendererStarted;
  int32_t soundStarted;
  int32_t soundRegistered;
  int32_t uiStarted;
  int32_t cgameStarted;
  int32_t framecount;
  int32_t frametime;
  int32_t realtime;
  int32_t realFrametime;
  char updateInfoString[1024];
  rendererConfig_t glconfig;
  rhandle_t charSetShader;
  rhandle_t whiteShader;
  rhandle_t consoleShader;
  int32_t lastVidRestart;
  int32_t restartCGameAfterVidRestart;
  float screenScale;  // from CL_SetScreenScale
  int32_t captureWidth;
  int32_t captureHeight;
  float scale;  // the 640x480 screen on the window, aspect kept
  float biasX;
  float biasY;
  fontGlyphs_t consoleFont;
  int32_t fontLoaded;
  int32_t aviSoundCaptureEnd;  // the sound clock's paint end for this video frame
} clientStatic_t;

// One connection; zeroed by CL_Disconnect.
typedef struct {
  int32_t clientNum;
  int32_t lastPacketSentTime;
  int32_t lastPacketTime;
  netadr_t serverAddress;
  int32_t connectTime;
  int32_t connectPacketCount;
  char serverMessage[1024];
  int32_t challenge;
  int32_t checksumFeed;
  int32_t reliableSequence;
  int32_t reliableAcknowledge;
  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int32_t serverMessageSequence;
  int32_t serverCommandSequence;
  int32_t lastExecutedServerCommand;
  char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int32_t serverCommandStale[MAX_RELIABLE_COMMANDS];
  int32_t demorecording;
  int32_t demoplaying;
  int32_t firstDemoFrameSkipped;
  int32_t timeDemoStart;
  int32_t timeDemoFrames;
  int32_t timeDemoBaseTime;
  int32_t demoProtocol;  // 70 for our own demo files, else the .dm_ number; 0 until known
  char demoName[260];
  char recordName[260];  // without the ".tmp" suffix
  int32_t recordNameGiven;
  char recordNameShort[64];
  int32_t spDemoRecording;
  int32_t demowaiting;  // recording waits for an uncompressed snapshot
  fileHandle_t demofile;
  fileHandle_t recordfile;
  netchan_t netchan;
  int32_t demoCommandSequence;
  int32_t demoDeltaNum;
  int32_t demoMessageSequence;
  int32_t compat;
  int32_t parsedKinds;
  float aviVideoFrameRemainder;  // video capture: the client frame's carried fraction
  float aviSoundFrameRemainder;  // and the sound clock's
  char videoName[64];            // the capture's base name and split counter
  int32_t videoIndex;
  // downloads (cl_download.cpp, cl_curl.cpp)
  fileHandle_t download;     // the server-sent download's file, 0 none
  char downloadName[260];    // local name, game directory first
  char downloadTempName[264];
  int32_t sv_allowDownload;  // the server's permission bits and HTTP host
  char sv_dlURL[256];
  int32_t downloadBlock;     // the next block expected, counted in full
  int32_t downloadCount;
  int32_t downloadSize;
  char downloadList[8192];   // pending "@remote@local" pairs
  int32_t downloadRestart;   // a file arrived: the file system restarts
  int32_t cURLEnabled;
  int32_t cURLUsed;          // the current download is server-directed HTTP
  int32_t cURLDisconnected;  // the connection was dropped for it
  char downloadURL[260];
  void *downloadCURL;        // libcurl easy and multi handles
  void *downloadCURLM;
} clientConnection_t;

// One game on one map; zeroed at every gamestate and at disconnect.
typedef struct {
  int32_t timeoutcount;
  clientSnapshot_t snap;
  int32_t serverTime;
  int32_t oldServerTime;
  int32_t oldFrameServerTime;
  int32_t serverTimeDelta;
  int32_t extrapolatedSnapshot;
  int32_t newSnapshots;
  gameState_t gameState;
  char mapname[64];
  int32_t parseEntitiesNum;
  int32_t mouseDx[2];
  int32_t mouseDy[2];
  int32_t mouseIndex;
  int32_t joystickAxis[6];
  int32_t cgameUserCmdValue;
  float cgameSensitivity;
  usercmd_t cmds[CMD_BACKUP];
  int32_t cmdNumber;
  struct {
    int32_t p_cmdNumber;
    int32_t p_serverTime;
    int32_t p_realtime;
  } outPackets[PACKET_BACKUP];
  float viewangles[3];
  int32_t serverId;
  clientSnapshot_t snapshots[PACKET_BACKUP];
  entityState_t entityBaselines[MAX_GENTITIES];
  entityState_t parseEntities[MAX_PARSE_ENTITIES];
  byte baselineUsed[MAX_GENTITIES];
} clientActive_t;

extern clientStatic_t cls;
extern clientConnection_t clc;
extern clientActive_t cl;
// The renderer's operations; all empty while no renderer is bound.
extern rendererExports_t re;
extern virtualMachine_t *uivm;
extern virtualMachine_t *cgvm;

extern cvar_t *cl_timeout;
extern cvar_t *cl_shownet;
extern cvar_t *cl_guidServerUniq;

// ---- cl_main.cpp
void CL_StartSubsystems(void);
void CL_Vid_Restart(bool keepWindow);
void CL_UpdateGUID(const char *prefix, int prefixLength);
void CL_CheckIdentityKey(void);
// The next disconnect keeps the game directory (a "connect" replaces the connection).
void CL_SetNoGameRestart(void);
// The server's system info changed the game directory; the old one comes back at the
// disconnect.
void CL_NoteGameDirChangedByServer(const char *previousGame);
void CL_SetPureServer(int pure);

// ---- cl_net.cpp
void CL_InitNet(void);
void CL_ShutdownNet(void);
void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg);
bool CL_Netchan_Process(netchan_t *chan, msg_t *msg);
void CL_ForwardCommandToServer(const char *string);

// ---- cl_parse.cpp
void CL_ParseServerMessage(msg_t *msg);
void CL_SystemInfoChanged(bool onlyGame);
void CL_ConfigstringModified(void);
bool CL_ServerAllowsCheats(void);

// ---- cl_input.cpp
extern kbutton_t in_left, in_right, in_forward, in_back;
extern kbutton_t in_lookup, in_lookdown, in_moveleft, in_moveright;
extern kbutton_t in_strafe, in_speed, in_up, in_down;
extern kbutton_t in_buttons[16];
extern int in_mlooking;
extern unsigned frame_msec;
extern int oldFrameStartTime;
float CL_KeyState(kbutton_t *key);
usercmd_t CL_CreateCmd(void);
void CL_MouseEvent(int dx, int dy);
void CL_JoystickEvent(int axis, int value, int time);

// ---- cl_cgame.cpp
intptr_t CL_CGameSystemCall(intptr_t *args);
bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot);
bool CL_GetServerCommand(int serverCommandNumber);
bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd);
bool CL_CGameConsoleCommand(void);

// ---- cl_renderer.cpp
// The system clock scaled by "timescale": the renderer's clock and the cinematics'.
int32_t CL_TimescaledMilliseconds(void);
void CL_InitRenderer(void);
void CL_ModeList_f(void);
// The renderer's shutdown with the code, then the operations forgotten.
void CL_ShutdownRenderer(int code);

// ---- cl_scrn.cpp
void SCR_Init(void);
void SCR_Done(void);
void SCR_UpdateScreen(void);
void SCR_DrawScreenField(int stereoFrame);
void SCR_DebugGraph(float value);
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
void SCR_FillRect(float x, float y, float width, float height, const float *color);
void SCR_DrawChar(int x, int y, float size, int ch);
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawSmallString(int x, int y, const char *s, int len);
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor,
                       bool forceColor, bool noColorEscape);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor,
                            bool forceColor, bool noColorEscape);
int SCR_FontWidth(const char *text, float scale);
void SCR_DrawFontChar(float x, float y, float width, float height, float scale, float s, float t,
                      float s2, float t2, rhandle_t shader);
void SCR_DrawFontText(float x, float y, float scale, const float *color, const char *text,
                      int style);

// ---- cl_ui.cpp
void CL_InitUI(void);
void CL_ShutdownUI(void);
bool CL_UIConsoleCommand(void);
intptr_t CL_UISystemCall(intptr_t *args);
// The renderer's configuration as the modules receive it (11332 bytes).
void CL_CopyRendererConfig(void *dest);
// The mode a module slot starts in: its cvar's, or compiled bytecode on a pure server.
vmMode_t CL_ModuleMode(const char *cvarName);

// ---- cl_cin.cpp: cinematics
// Play flags.
#define CIN_SYSTEM 1
#define CIN_LOOP 2
#define CIN_HOLD 4
#define CIN_SILENT 8
#define CIN_SHADER 16
// A handle 0..15, or -1 when the file is missing or not a RoQ stream.
int32_t CIN_PlayCinematic(const char *name, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t flags);
// The play state after advancing to now: 0 idle, 1 playing (or just restarted),
// 2 ended (and closed), 5 restarted by a loop.
int32_t CIN_RunCinematic(int32_t handle);
int32_t CIN_StopHandle(int32_t handle);
// Stops every open handle; the hunk's clear calls it through the client table.
void CIN_StopAll(void);
void CIN_SetPlacement(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h);
void CIN_DrawFrame(int32_t handle);
void CIN_UploadCinematic(int32_t handle);
// The full-screen cinematic: advanced by the client frame, drawn by the screen, ended
// by a key, a new "cinematic" or a disconnect.
void SCR_AdvanceClientCinematic(void);
void SCR_DrawClientCinematic(void);
void SCR_EndClientCinematic(void);
void CL_PlayCinematic_f(void);

// ---- cl_console.cpp
// The console's character sizes in window pixels, from the scale.
extern int smallCharWidth;
extern int smallCharHeight;
extern int bigCharWidth;
extern int bigCharHeight;
extern field_t g_consoleField;  // the console input line
extern field_t chatField;
void Con_Init(void);
void Con_Shutdown(void);
void Con_Close(void);
void Con_ClearNotify(void);
void Con_DrawConsole(void);
void Con_RunConsole(void);
void Con_SetWidths(int widthInChars);
void Con_ClearNotify(void);
void Con_ToggleConsole_f(void);
void Con_KeyEvent(int key);
void Con_ChatKeyEvent(int key);
void Con_PageUp(int lines);
void Con_PageDown(int lines);
void Con_Top(void);
void Con_Bottom(void);
void Con_PrevTab(void);
void Con_NextTab(void);
// Test seam: where time stamps take the local time from (null: the real clock).
void Con_SetLocalTimeSource(int (*localTime)(qtime_t *qtime));

// ---- cl_keys.cpp
void Key_SetCatcher(int catcher);
void Key_ExecuteBinding(int key, bool down, int time);
void CL_KeyUpEvent(int key, int time);
void CL_KeyEvent(int key, bool down, unsigned time);
void CL_CharEvent(int ch);

// ---- cl_field.cpp
void Field_CharEvent(field_t *edit, int ch);
void Field_KeyDownEvent(field_t *edit, int key);
void Field_Paste(field_t *edit);
void Field_DrawSized(field_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
void Field_Draw(field_t *edit, int x, int y, bool showCursor, bool noColorEscape);
void Field_BigDraw(field_t *edit, int x, int y, bool showCursor, bool noColorEscape);

// ---- services of other client parts
void CL_InitInput(void);
void CL_ShutdownInput(void);
void CL_SendCmd(void);
void CL_WritePacket(void);
void CL_CheckForResend(void);
void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd);
void CL_SendPureChecksums(void);
void CL_SetCGameTime(void);
void CL_InitCGame(void);
void CL_ShutdownCGame(void);
void CL_CGameRendering(int stereoFrame);
void CL_StopRecord(void);
void CL_DrawDemoRecording(void);
// A demo being recorded may start at an uncompressed snapshot; true while it waits.
void CL_DemoMayStart(void);
bool CL_DemoWaiting(void);
void CL_ReadDemoMessage(void);
// ---- cl_demo.cpp
void CL_InitDemoCommands(void);
// A sequenced server message accepted by the channel, its bytes from readcount on.
void CL_WriteDemoMessage(const msg_t *msg, int headerBytes);

// ---- cl_download.cpp: archives fetched from the server or from its HTTP host
// The bits of "cl_allowDownload" and of the server's "sv_allowDownload".
#define DL_ENABLED 1
#define DL_NOREDIRECT 2
#define DL_NOUDP 4
#define DL_NODISCONNECT 8
void CL_InitDownloads(void);
void CL_BeginDownload(void);
// The names, counters and download cvars of a download that starts now.
void CL_StartDownloadNames(const char *localName, const char *shownName);
void CL_ParseDownload(msg_t *msg);
// The first steps of the end of downloads: true when they ended it (a restart and
// "donedl", or a reconnect after a download that disconnected).
bool CL_FinishDownloads(void);
// Closes the server-sent download's file; the disconnect clears the rest.
void CL_CloseDownloadFile(void);
// Ends the current download without its file: the transfer stops, the partial ".tmp" is
// removed and the names are cleared.
void CL_DropDownload(void);
// The folder below the home path that holds a game directory's downloads.
void CL_DownloadFolder(const char *game, char *out, int outSize);
// Removes a file named from the home directory's root, as the FS_SV_ calls name them.
void CL_HomeRootRemove(const char *name);

// ---- cl_curl.cpp: HTTP transfers
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL);
void CL_cURL_PerformDownload(void);
void CL_cURL_Shutdown(void);
bool Com_DL_InProgress(void);
void Com_DL_Perform(void);
void Com_DL_Cleanup(void);
bool Com_DL_Running(void);  // the user-requested transfer has its easy handle
bool CL_MapDownloadInProgress(void);  // a user-requested map download runs
bool CL_DownloadByURL(const char *command, const char *name, bool mapAutoDownload);
void CL_Download_f(void);
const char *CL_DownloadProgressText(void);
// True when the name is a plain file name: printable, no '/', ':' or '\\'.
bool Com_DL_ValidFileName(const char *name);
// At least 22 bytes beginning with a zip signature.
bool CL_HasZipSignature(const void *data, int length);
// The modules' floor and ceiling calls.
float CL_ModuleFloor(float x);
float CL_ModuleCeil(float x);

// ---- cl_scripts.cpp: the bot library's script calls of the UI and client game modules
#define CL_PC_TOKEN_SIZE 1040
int CL_PC_AddGlobalDefine(const char *define);
int CL_PC_LoadSource(const char *name);
int CL_PC_FreeSource(int handle);
int CL_PC_ReadToken(int handle, void *token);
int CL_PC_SourceFileAndLine(int handle, void *fileName, int32_t *line);
bool CL_PureServer(void);
