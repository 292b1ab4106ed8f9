// The client's records, start-up and shutdown, the client frame, disconnecting,
// flushing and restarting its parts, loading a local map and the identity key.
#include <cstring>
#include <ctime>

#include "client/cl_avi.h"
#include "client/cl_browser.h"
#include "client/cl_local.h"
#include "common/core/keys.h"
#include "common/collision/cm.h"
#include "common/core/neighbours.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "renderer/renderer_standin.h"
#include "sound/sound.h"

// Owns the client's three shared records and drives their life cycle. CL_Init brings the client up
// once; after that CL_Frame advances the clocks, checks user info and timeouts, sends commands,
// then draws and mixes sound. Disconnecting, flushing, restarting and map loading all tear parts
// down and let CL_StartSubsystems rebuild whatever its flags in cls mark as stopped. Teardown
// comes before level memory is cleared, and the client game starts only after the subsystems are
// back. The common code reaches these entries through one table of function pointers.
clientStatic_t cls;
clientConnection_t clc;
clientActive_t cl;

cvar_t *cl_timeout;
cvar_t *cl_shownet;
cvar_t *cl_guidServerUniq;

namespace {

constexpr const char *kIdentityKeyFile = "ykey";
constexpr int kIdentityKeySize = 2048;
// Longer user info may not reach a remote server whole.
constexpr int kMaxUserinfoLength = 1011;

// State private to this file that must survive the clearing of cl, clc and cls: cached cvar
// pointers, filled by CL_RegisterCvars, and the flags that steer disconnecting and shutdown.
struct clientMain_t {
  cvar_t *autoRecordDemo;
  cvar_t *aviFrameRate;
  cvar_t *forceavidemo;
  cvar_t *paused;
  cvar_t *timegraph;
  cvar_t *svPaused;
  // Set for the whole of CL_Disconnect, so that a nested call through CL_DisconnectIfRunning
  // returns 0 at once instead of tearing down a half-cleared connection.
  int disconnecting;
  // One-shot: the next completed disconnect consumes it and leaves fs_game as it is.
  int noGameRestart;
  int gameDirChangedByServer;
  // The game directory to go back to; meaningful only while gameDirChangedByServer is set.
  char savedGame[MAX_YPATH];
  int shutdownEntered;
  int pureServer;
};

clientMain_t cm;

// The commands CL_Init adds, removed again by CL_Shutdown.
const char *const kClientCommands[] = {
    "configstrings", "clientinfo", "snd_restart", "vid_restart",      "disconnect",
    "showip",        "fs_openedList", "fs_referencedList", "model", "serverinfo",
    "systeminfo",    "modelist",        "cinematic", "ping", "localservers", "globalservers",
    "serverstatus", "download", "dlmap"};

// The null test matters because this can be asked before the cvar exists; the client then counts
// as not running.
bool CL_Running(void) { return com_cl_running && com_cl_running->integer; }

bool CL_LocalServerRunning(void) { return com_sv_running && com_sv_running->integer; }

// ---------------------------------------------------------------- small commands

void CL_Configstrings_f(void) {
  if (cls.state != CONN_ACTIVE) {
    Com_Printf("Not connected to a server.\n");
    return;
  }
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    // Offset 0 stands for an unset string. The range test keeps a bad offset from the server's
    // game state from pointing outside stringData.
    const int offset = cl.gameState.stringOffsets[i];
    if (!offset || offset < 0 || offset >= MAX_GAMESTATE_CHARS) {
      continue;
    }
    Com_Printf("%4i: %s\n", i, cl.gameState.stringData + offset);
  }
}

void CL_Clientinfo_f(void) {
  Com_Printf("--------- Client Information ---------\n");
  Com_Printf("state: %i\n", (int)cls.state);
  Com_Printf("Server: %s\n", cls.servername);
  Com_Printf("User info settings:\n");
  Info_Print(Cvar_InfoString(CVAR_USERINFO, nullptr));
  Com_Printf("--------------------------------------\n");
}

void CL_PrintConfigstringInfo(int index, const char *title) {
  const int offset = cl.gameState.stringOffsets[index];
  if (!offset || offset < 0 || offset >= MAX_GAMESTATE_CHARS) {
    return;
  }
  Com_Printf("%s", title);
  Info_Print(cl.gameState.stringData + offset);
}

void CL_ServerInfo_f(void) { CL_PrintConfigstringInfo(0, "Server info settings:\n"); }
void CL_SystemInfo_f(void) { CL_PrintConfigstringInfo(1, "System info settings:\n"); }

void CL_Model_f(void) {
  if (Cmd_Argc() >= 2) {
    Cvar_Set("model", Cmd_Argv(1));
    Cvar_Set("headmodel", Cmd_Argv(1));
    return;
  }
  char name[256];
  Cvar_VariableStringBuffer("model", name, sizeof(name));
  Com_Printf("model is set to %s\n", name);
}

void CL_OpenedPK3List_f(void) { Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames()); }
void CL_ReferencedPK3List_f(void) {
  Com_Printf("Referenced PK3 Names: %s\n", FS_AllReferencedPakNames());
}

void CL_Vid_Restart_f(void) {
  // Zero means no start has been noted yet, so the restart goes ahead. The difference is made
  // positive, so the order of the two clock readings does not matter: 10000 noted and 10300 now
  // gives -300, then 300, which is under 500 and ignored.
  if (cls.lastVidRestart) {
    int since = cls.lastVidRestart - Sys_Milliseconds();
    if (since < 0) since = -since;
    if (since < 500) {
      return;  // the modules just started; a restart now would only repeat that
    }
  }
  CL_Vid_Restart(Cmd_Argc() > 1 && !Y_stricmp(Cmd_Argv(1), "keep_window"));
}

// Sound is shut down here because CL_Vid_Restart(true) leaves it alone. With soundStarted cleared,
// CL_StartSubsystems runs S_Init again during that restart, while the window is kept.
void CL_Snd_Restart_f(void) {
  S_Shutdown();
  cls.soundStarted = 0;
  CL_Vid_Restart(true);
}

// Ends any full-screen cinematic first, then does nothing more when there is no connection. A
// local server is shut down before the client lets go of its connection to it.
void CL_Disconnect_f(void) {
  SCR_EndClientCinematic();
  Cvar_Set("ui_singlePlayerActive", "0");
  if (cls.state == CONN_DISCONNECTED || cls.state == CONN_CINEMATIC) {
    return;
  }
  if ((uivm && uivm->callLevel) || (cgvm && cgvm->callLevel)) {
    // from inside a module call: unwind to the frame, which disconnects there
    Com_Error(ERR_DISCONNECTED, "Disconnected from server");
  }
  clc.serverMessage[0] = 0;
  if (CL_LocalServerRunning()) {
    SV_Shutdown("Disconnected from server");
  } else {
    Com_Printf("Disconnected from %s\n", cls.servername);
  }
  Cvar_Set("com_errorMessage", "");
  // A nonzero result means the disconnect already restarted the file system for another game
  // directory; only otherwise are the subsystems flushed here. The menu is opened last, because
  // either path may have replaced the UI module.
  if (!CL_DisconnectIfRunning(false)) {
    CL_FlushMemory();
  }
  if (uivm) {
    VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, 1);
  }
}

// ---------------------------------------------------------------- start-up

void CL_ClientCvar(const char *name, const char *value, unsigned flags) {
  Cvar_Get(name, value, flags);
}

// Must run before the first CL_Frame, which uses cm.paused, cm.timegraph and the other cached
// pointers without testing them.
void CL_RegisterCvars(void) {
  CL_ClientCvar("cl_noprint", "0", 0);
  CL_ClientCvar("cl_motd", "1", 0);
  cl_timeout = Cvar_Get("cl_timeout", "200", 0);
  // The null upper bound leaves large timeouts allowed; only values below 5 seconds are refused.
  Cvar_CheckRange(cl_timeout, "5", nullptr, CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("cl_autoNudge", "0", CVAR_TEMP), "0", "1", CV_FLOAT);
  Cvar_CheckRange(Cvar_Get("cl_timeNudge", "0", CVAR_TEMP), "-30", "30", CV_INTEGER);
  cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
  CL_ClientCvar("cl_showTimeDelta", "0", CVAR_TEMP);
  CL_ClientCvar("rconPassword", "", CVAR_TEMP);
  CL_ClientCvar("activeAction", "", CVAR_TEMP);
  cm.autoRecordDemo = Cvar_Get("cl_autoRecordDemo", "0", CVAR_ARCHIVE);
  cm.aviFrameRate = Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
  Cvar_CheckRange(cm.aviFrameRate, "1", "1000", CV_INTEGER);
  CL_ClientCvar("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
  cm.forceavidemo = Cvar_Get("cl_forceavidemo", "0", 0);
  CL_ClientCvar("cl_aviPipeFormat",
                "-preset medium -crf 23 -vcodec libx264 -flags +cgop -pix_fmt yuv420p -bf 2 "
                "-codec:a aac -strict -2 -b:a 160k -r:a 22050 -movflags faststart",
                CVAR_ARCHIVE);
  CL_ClientCvar("rconAddress", "", 0);
  CL_ClientCvar("cl_allowDownload", "1", CVAR_ROM);
  CL_ClientCvar("cl_mapAutoDownload", "0", CVAR_ARCHIVE_ND);
  CL_ClientCvar("cl_conXOffset", "0", 0);
  CL_ClientCvar("cl_conColor", "", 0);
  Cvar_SetDescription(Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE_ND),
                      "Controls whether in game video should be draw");
  CL_ClientCvar("cl_serverStatusResendTime", "750", 0);
  CL_ClientCvar("cg_autoswitch", "1", CVAR_ARCHIVE);
  CL_ClientCvar("cl_motdString", "", CVAR_ROM);
  CL_ClientCvar("cl_maxPing", "800", CVAR_ARCHIVE_ND);
  CL_ClientCvar("cl_lanForcePackets", "1", CVAR_ARCHIVE_ND);
  cl_guidServerUniq = Cvar_Get("cl_guidServerUniq", "1", CVAR_ARCHIVE_ND);
  // No download host is named by default, as for the server's "sv_dlURL".
  CL_ClientCvar("cl_dlURL", "", CVAR_ARCHIVE_ND);
  cvar_t *dlDirectory = Cvar_Get("cl_dlDirectory", "0", CVAR_ARCHIVE_ND);
  Cvar_CheckRange(dlDirectory, "0", "1", CV_INTEGER);
  char description[512];
  Com_sprintf(description, sizeof(description),
              "Save downloads initiated by \\dlmap and \\download commands in:\n"
              " 0 - current game /download directory\n"
              " 1 - fs_basegame (%s) /download directory\n",
              FS_GetBaseGameDir());
  Cvar_SetDescription(dlDirectory, description);
  CL_ClientCvar("cl_reconnectArgs", "", CVAR_ARCHIVE_ND | CVAR_NOTABCOMPLETE);
  CL_ClientCvar("cl_auth_engine", "1", CVAR_ROM | CVAR_TEMP);
  CL_ClientCvar("cl_auth", "0", CVAR_ROM | CVAR_TEMP);
  CL_ClientCvar("authc", "0", CVAR_USERINFO | CVAR_TEMP);
  CL_ClientCvar("authl", "", CVAR_USERINFO | CVAR_TEMP);
  CL_ClientCvar("name", "UnnamedPlayer", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("rate", "25000", CVAR_ARCHIVE | CVAR_USERINFO);
  CL_ClientCvar("snaps", "40", CVAR_ARCHIVE | CVAR_USERINFO);
  CL_ClientCvar("model", "velgrim", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("headmodel", "velgrim", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("team_model", "velgrim", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("team_headmodel", "velgrim", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("color1", "4", CVAR_ARCHIVE | CVAR_USERINFO);
  CL_ClientCvar("color2", "5", CVAR_ARCHIVE | CVAR_USERINFO);
  CL_ClientCvar("handicap", "100", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("sex", "male", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("cl_anonymous", "0", CVAR_ARCHIVE_ND | CVAR_USERINFO);
  CL_ClientCvar("password", "", CVAR_USERINFO);
  CL_ClientCvar("cg_predictItems", "1", CVAR_ARCHIVE | CVAR_USERINFO);
  CL_ClientCvar("cg_viewsize", "100", CVAR_ARCHIVE_ND);
  CL_ClientCvar("cg_stereoSeparation", "0", CVAR_ROM);

  cm.paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
  cm.svPaused = Cvar_Get("sv_paused", "0", CVAR_ROM);
  cm.timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
}

// Names added here directly also belong in kClientCommands, since CL_Shutdown removes exactly the
// names in that list.
void CL_RegisterCommands(void) {
  Cmd_AddCommand("configstrings", CL_Configstrings_f);
  Cmd_AddCommand("clientinfo", CL_Clientinfo_f);
  Cmd_AddCommand("snd_restart", CL_Snd_Restart_f);
  Cmd_AddCommand("vid_restart", CL_Vid_Restart_f);
  Cmd_AddCommand("disconnect", CL_Disconnect_f);
  Cmd_AddCommand("showip", NET_ShowIP);
  Cmd_AddCommand("fs_openedList", CL_OpenedPK3List_f);
  Cmd_AddCommand("fs_referencedList", CL_ReferencedPK3List_f);
  Cmd_AddCommand("model", CL_Model_f);
  Cmd_AddCommand("serverinfo", CL_ServerInfo_f);
  Cmd_AddCommand("systeminfo", CL_SystemInfo_f);
  Cmd_AddCommand("modelist", CL_ModeList_f);
  Cmd_AddCommand("cinematic", CL_PlayCinematic_f);
  Cmd_AddCommand("download", CL_Download_f);
  Cmd_AddCommand("dlmap", CL_Download_f);
  CL_InitBrowserCommands();
  CL_InitDemoCommands();
}

// Level memory as a flush frees it: back to the mark while the local server keeps its
// level, else everything with the clip map.
void CL_ClearLevelMemory(void) {
  if (CL_LocalServerRunning()) {
    Hunk_ClearToMark();
  } else {
    Hunk_Clear();
    CM_UnloadMap();
  }
}

// ---------------------------------------------------------------- the frame's steps

void CL_TakeVideoFrames(int *msec) {
  if (!CL_AviCapturing() || *msec == 0 ||
      (cls.state != CONN_ACTIVE && !cm.forceavidemo->integer)) {
    return;
  }
  float frameLength = 1.0f;
  if (com_timescale->value > 0.0001f) {
    // Timescale stretches the step: a rate of 25 at timescale 2 gives 12.5 frames per second, so
    // each captured frame covers 80 ms of scaled time. A timescale near zero skips the division
    // and uses 1 ms.
    float fps = cm.aviFrameRate->value / com_timescale->value;
    if (fps > 1000.0f) fps = 1000.0f;
    frameLength = 1000.0f / fps;
    if (frameLength < 1.0f) frameLength = 1.0f;
  }
  CL_TakeVideoFrame();
  // Whole milliseconds are handed out and the fraction is carried over, so the video does not
  // drift. At a rate of 16 a frame lasts 62.5 ms: the first call gives 62 and keeps 0.5, the
  // second reaches 63.0, gives 63 and keeps 0.
  frameLength += clc.aviVideoFrameRemainder;
  *msec = (int)frameLength;
  clc.aviVideoFrameRemainder = frameLength - (float)*msec;
}

// Starts a recording on the first active frame and stops it once the state leaves active. Demo
// playback is left out, so a replay is not recorded again.
void CL_AutoRecord(void) {
  if (!cm.autoRecordDemo->integer || clc.demoplaying) {
    return;
  }
  if (cls.state == CONN_ACTIVE && !clc.demorecording) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char server[sizeof(cls.servername)];
    Y_strncpyz(server, cls.servername, sizeof(server));
    // every ':' (an IPv6 address has several): game paths refuse or misread the rest
    for (char *c = server; *c; c++) {
      if (*c == ':') *c = '.';
    }
    // Reduces the map path to its bare name for the file name: "maps/foo.bsp" loses everything up
    // to the last '/' and from the last '.', leaving "foo".
    char map[64];
    const char *base = strrchr(cl.mapname, '/');
    Y_strncpyz(map, base ? base + 1 : cl.mapname, sizeof(map));
    char *dot = strrchr(map, '.');
    if (dot) *dot = 0;
    char command[MAX_STRING_CHARS];
    Com_sprintf(command, sizeof(command), "record %04d%02d%02d%02d%02d%02d-%s-%s",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, server, map);
    Cbuf_ExecuteText(EXEC_NOW, command);
  } else if (cls.state != CONN_ACTIVE && clc.demorecording) {
    CL_StopRecord();
  }
}

// Sends changed user info to the server. Before the connection stands, or while paused, it returns
// without clearing the modified flag, so the change waits and goes out on a later frame.
void CL_CheckUserinfo(void) {
  if (cls.state < CONN_CONNECTED || CL_CheckPaused() || !(cvarModifiedFlags & CVAR_USERINFO)) {
    return;
  }
  // Cleared before the string is built and sent, so one change leads to one command. An oversize
  // string only earns the warning and is still sent.
  cvarModifiedFlags &= ~CVAR_USERINFO;
  bool truncated = false;
  const char *info = Cvar_InfoString(CVAR_USERINFO, &truncated);
  if ((int)strlen(info) > kMaxUserinfoLength || truncated) {
    Com_Printf("^3WARNING: oversize userinfo, you might be not able to play on remote server!\n");
  }
  char command[MAX_STRING_CHARS + 16];
  Com_sprintf(command, sizeof(command), "userinfo \"%s\"", info);
  CL_AddReliableCommand(command, false);
}

void CL_CheckTimeout(void) {
  if (clc.demoplaying) {
    return;
  }
  // A paused local game brings no packets, so silence is no sign of a lost server and the count
  // starts over.
  if (CL_CheckPaused() && cm.svPaused->integer) {
    cl.timeoutcount = 0;
    return;
  }
  // cl_timeout is in seconds and the clocks in milliseconds: the default 200 allows 200000 ms of
  // silence. The disconnect then takes six late frames in a row, since any frame that is not late
  // sets the count back to 0.
  if (cls.state >= CONN_CONNECTED && cls.state <= CONN_ACTIVE &&
      cls.realtime - clc.lastPacketTime > cl_timeout->value * 1000) {
    if (++cl.timeoutcount > 5) {
      Com_Printf("\nServer connection timed out.\n");
      Cvar_Set("com_errorMessage", "Server connection timed out.");
      if (!CL_DisconnectIfRunning(false)) {
        CL_FlushMemory();
      }
      if (uivm) {
        VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, 1);
      }
    }
    return;
  }
  cl.timeoutcount = 0;
}

// Completion for "callvote". The word after the command is left alone; from the second argument
// on, the line past its first token is completed as if it were typed by itself.
void CL_CompleteCallvote(const char *args, int argNum) {
  if (argNum < 2) {
    return;
  }
  // the rest of the line is a console command or a cvar
  const char *rest = Com_SkipTokens(args, 1, " ");
  if (rest > args) {
    Field_CompleteCommand((char *)rest, true, true);
  }
}

// ---------------------------------------------------------------- client table

void CL_TableDisconnect(bool showMainMenu) { CL_DisconnectIfRunning(showMainMenu); }
void CL_TableSystemInfoChanged(bool onlyGame) { CL_SystemInfoChanged(onlyGame); }

// The initializers are positional, so their order must match the members of comClient_t. Two
// entries with the same signature could be swapped without the compiler noticing.
const comClient_t clientTable = {
    CL_Init,          CL_Frame,           CL_Shutdown,
    CL_ClearHunk,     CL_StartSubsystemsIfRunning, CL_TableDisconnect,
    CL_ShutdownAll,   CL_GameDirRestarting, CL_TableSystemInfoChanged,
    Key_RegisterCommands, Key_WriteBindings, CL_FlushMemory,
    CL_ShutdownCGame, CL_ShutdownUI,      CL_MapLoading,
    CL_UIConsoleCommand, CIN_StopAll};

}  // namespace

const comClient_t *CL_ClientTable(void) { return &clientTable; }

bool CL_PureServer(void) { return cm.pureServer != 0; }
void CL_SetPureServer(int pure) { cm.pureServer = pure; }
void CL_SetNoGameRestart(void) { cm.noGameRestart = 1; }

// Only the first change of a connection is kept. If the server switches from A to B and then to C,
// the saved name stays A, which is what the disconnect must restore.
void CL_NoteGameDirChangedByServer(const char *previousGame) {
  if (!cm.gameDirChangedByServer) {
    cm.gameDirChangedByServer = 1;
    Y_strncpyz(cm.savedGame, previousGame, sizeof(cm.savedGame));
  }
}

// An error in progress overrides the flag, so a disconnect caused by an error clears the
// connection in full rather than preserving it across a restart.
bool CL_GameDirRestarting(void) { return !errorEntered && cls.gameDirRestarting; }

// Drops the saved name, so the next disconnect stays in the current game directory.
void CL_ForgetGameDirChange(void) {
  cm.gameDirChangedByServer = 0;
  cm.savedGame[0] = 0;
}

// A change of cl_paused counts as paused too, until CL_Frame clears the modified mark at its end.
// Before the cvars are registered the answer is false.
bool CL_CheckPaused(void) { return cm.paused && (cm.paused->integer || cm.paused->modified); }

// During capture the game step comes from CL_TakeVideoFrames and not from the clock, so waiting
// would only slow the work; a timed demo likewise runs as fast as it can.
bool CL_NoDelay(void) {
  if (CL_AviCapturing()) return true;
  return Cvar_VariableIntegerValue("timedemo") && clc.demoplaying;
}

void CL_SetSoundStarted(bool started) { cls.soundStarted = started; }
bool CL_SoundStarted(void) { return cls.soundStarted != 0; }
void CL_SetSoundRegistered(bool registered) { cls.soundRegistered = registered; }
bool CL_SoundRegistered(void) { return cls.soundRegistered != 0; }

// Makes sure a key file of exactly 2048 bytes exists. A file of another length, including an empty
// one, is replaced by fresh random bytes, which also changes every cl_guid derived from it. If the
// file cannot be written, CL_UpdateGUID later finds none and leaves cl_guid empty.
void CL_CheckIdentityKey(void) {
  fileHandle_t f = 0;
  const int length = FS_SV_FOpenFileRead(kIdentityKeyFile, &f);
  if (f) {
    FS_FCloseFile(f);
    if (length == kIdentityKeySize) {
      Com_Printf("YKEY found.\n");
      return;
    }
    if (length > 0) {
      Com_Printf("YKEY file size != %d, regenerating\n", kIdentityKeySize);
    }
  }
  Com_Printf("YKEY building random string\n");
  byte key[kIdentityKeySize];
  Com_RandomBytes(key, sizeof(key));
  f = FS_SV_FOpenFileWrite(kIdentityKeyFile);
  if (!f) {
    Com_Printf("YKEY could not open %s for write\n", kIdentityKeyFile);
    return;
  }
  FS_Write(key, sizeof(key), f);
  FS_FCloseFile(f);
  Com_Printf("YKEY generated\n");
}

// Derives cl_guid as an MD5 over the key file together with the caller's prefix, so different
// prefixes give different identities from one key. CL_Init and CL_Disconnect pass no prefix, which
// gives the plain identity.
void CL_UpdateGUID(const char *prefix, int prefixLength) {
  fileHandle_t f = 0;
  const int length = FS_SV_FOpenFileRead(kIdentityKeyFile, &f);
  if (f) {
    FS_FCloseFile(f);
  }
  // The handle is closed by now; its value serves only to tell whether the file could be opened.
  if (!f || length != kIdentityKeySize) {
    Cvar_Set("cl_guid", "");
    return;
  }
  Cvar_Set("cl_guid", Com_MD5File(kIdentityKeyFile, kIdentityKeySize, prefix, prefixLength));
}

void CL_Init(void) {
  Com_Printf("----- Client Initialization -----\n");
  Con_Init();
  memset(&cl, 0, sizeof(cl));
  cm.savedGame[0] = 0;
  cls.state = CONN_DISCONNECTED;
  cm.gameDirChangedByServer = 0;
  cls.realtime = 0;
  CL_InitInput();
  CL_RegisterCvars();
  CL_RegisterCommands();
  Cvar_Set("cl_running", "1");
  // The key must exist before CL_UpdateGUID hashes it, and cl_guid is registered in between so
  // that it has its user info and read-only flags when the value is set.
  CL_CheckIdentityKey();
  Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM | CVAR_PROTECTED);
  CL_UpdateGUID(nullptr, 0);
  Com_Printf("----- Client Initialization Complete -----\n");
}

// Safe to call repeatedly: each part starts only if its flag says it is down. The flags are set
// before the start calls, so a nested call does not start the same part twice.
void CL_StartSubsystems(void) {
  if (!re.Shutdown) {
    CL_InitRenderer();
  }
  if (!cls.rendererStarted) {
    cls.rendererStarted = 1;
    re.StartRegistration(&cls.glconfig);
    cls.charSetShader = re.RegisterShader("gfx/2d/bigchars");
    cls.whiteShader = re.RegisterShader("white");
    cls.consoleShader = re.RegisterShader("console");
    cls.fontLoaded = 0;
    // Called without a buffer, FS_ReadFile only reports the length, so the font is registered only
    // when its file is there and not empty.
    if (FS_ReadFile("fonts/fontImage_20.dat", nullptr) > 0) {
      re.RegisterFont("fonts/fontImage_20.dat", 20, &cls.consoleFont);
      cls.fontLoaded = 1;
    }
    // Columns that fit the window, less a margin of two: 640 pixels with 8-pixel characters give
    // 78.
    Con_SetWidths(cls.glconfig.vidWidth / smallCharWidth - 2);
    const float w = (float)cls.glconfig.vidWidth;
    const float h = (float)cls.glconfig.vidHeight;
    cls.biasX = cls.biasY = 0.0f;
    // Fits the 640x480 screen into the window and centres it. At 1920x1080, 691200 < 921600, so
    // the window is wide: the scale is 2.25 and biasX is (1920 - 1440) / 2 = 240. At 1280x1024 the
    // other branch gives scale 2 and biasY (1024 - 960) / 2 = 32.
    if (h * 640.0f < w * 480.0f) {
      cls.scale = h / 480.0f;
      cls.biasX = (w - h * 4.0f / 3.0f) * 0.5f;
    } else {
      cls.scale = w / 640.0f;
      cls.biasY = (h - w * 3.0f / 4.0f) * 0.5f;
    }
    SCR_Init();
  }
  if (!cls.soundStarted) {
    cls.soundStarted = 1;
    S_Init();
  }
  if (!cls.soundRegistered) {
    cls.soundRegistered = 1;
    S_BeginRegistration();
  }
  if (!cls.uiStarted) {
    cls.uiStarted = 1;
    CL_InitUI();
  }
}

void CL_StartSubsystemsIfRunning(void) {
  if (CL_Running()) {
    CL_StartSubsystems();
  }
}

// The msec value is game time and may be replaced during video capture; realMsec is what the sound
// update receives. A user-requested transfer is advanced even when the client is not running.
void CL_Frame(int msec, int realMsec) {
  if (Com_DL_Running()) {
    Com_DL_Perform();
  }
  if (!CL_Running()) {
    return;
  }
  cls.realFrametime = realMsec;

  if (clc.downloadCURLM) {
    CL_cURL_PerformDownload();
    // the connection was dropped for the download: only the transfer and the screen run
    if (clc.cURLDisconnected) {
      cls.realtime += msec;
      cls.framecount++;
      cls.frametime = msec;
      SCR_UpdateScreen();
      S_Update(realMsec);
      Con_RunConsole();
      return;
    }
  }

  // Disconnected with no menu up would leave the player with nothing to act on, so the main menu
  // is opened. A running local server is excepted.
  if (cls.state == CONN_DISCONNECTED && !(Key_GetCatcher() & CATCH_UI) &&
      !CL_LocalServerRunning() && uivm) {
    S_StopAllSounds();
    VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, 1);
  }

  // Must come before realtime is advanced, because it can rewrite msec for the captured video.
  CL_TakeVideoFrames(&msec);
  CL_AutoRecord();

  cls.realtime += msec;
  cls.frametime = msec;
  if (cm.timegraph->integer) {
    SCR_DebugGraph((float)msec * 0.25f);
  }

  CL_CheckUserinfo();
  CL_CheckTimeout();

  CL_SendCmd();
  CL_CheckForResend();
  CL_SetCGameTime();

  cls.framecount++;
  SCR_UpdateScreen();
  S_Update(realMsec);
  SCR_AdvanceClientCinematic();
  Con_RunConsole();
  // a pause set or lifted counts for the frame it happened in
  cm.paused->modified = false;
}

// Ends the connection and returns 1 only when it also switched the game directory back. Recording,
// the demo file, downloads and capture are finished first, because they need the records cleared
// further down.
int CL_Disconnect(bool showMainMenu) {
  int restarted = 0;
  cm.disconnecting = 1;

  if (clc.demorecording) {
    CL_StopRecord();
  }
  // the connection record is cleared below; its demo's handle would be lost
  if (clc.demofile) {
    FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
  }
  // a download the connection leaves unfinished leaves no file behind
  CL_DropDownload();

  if (CL_AviCapturing()) {
    cls.framecount++;
    SCR_UpdateScreen();
    CL_StopAvi();
  }

  if (cgvm) {
    CL_ShutdownCGame();
  }
  SCR_EndClientCinematic();
  S_StopAllSounds();
  Key_ClearStates();

  if (uivm && showMainMenu) {
    VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, 0);
  }

  FS_SetPureList("", "");
  FS_SetReferencedPaks("", "");
  FS_ClearPakReferences(PAK_REF_GENERAL | PAK_REF_UI | PAK_REF_CGAME);

  // While the game directory is being restarted the connection has to outlive this call: no
  // "disconnect" is sent and cl, clc and the state are kept.
  if (!CL_GameDirRestarting()) {
    if (cls.state >= CONN_CONNECTED && cls.state <= CONN_ACTIVE && !clc.demoplaying) {
      CL_AddReliableCommand("disconnect", true);
      // Written three times because datagrams can be lost and nothing will resend the command once
      // the channel is cleared.
      CL_WritePacket();
      CL_WritePacket();
      CL_WritePacket();
    }
    memset(&cl, 0, sizeof(cl));
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_DISCONNECTED;
    Cvar_Set("sv_cheats", "1");
    cm.pureServer = 0;
    CL_UpdateGUID(nullptr, 0);
    Cmd_RemoveForwardedCommands();

    // A requested keep wins over the server's change and leaves that change noted, so a later
    // disconnect can still restore the saved directory.
    if (cm.noGameRestart) {
      cm.noGameRestart = 0;
    } else if (cm.gameDirChangedByServer) {
      cm.gameDirChangedByServer = 0;
      Cvar_Set("fs_game", cm.savedGame);
      FS_ConditionalRestart(0, true);
      restarted = 1;
    }
  }

  cm.disconnecting = 0;
  return restarted;
}

int CL_DisconnectIfRunning(bool showMainMenu) {
  if (CL_Running() && !cm.disconnecting) {
    return CL_Disconnect(showMainMenu);
  }
  return 0;
}

// Stops everything that may hold level memory, but leaves sound initialized and the renderer bound
// in the normal case: re.Shutdown(0) keeps the operations, so the next start only registers again.
// For a game directory restart both are shut down fully and CL_StartSubsystems loads them anew.
void CL_ShutdownAll(void) {
  CL_cURL_Shutdown();
  S_DisableSounds();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  if (re.Shutdown) {
    if (CL_GameDirRestarting()) {
      S_Shutdown();
      cls.soundStarted = 0;
      CL_ShutdownRenderer(2);
    } else {
      re.Shutdown(0);
    }
  }
  cls.rendererStarted = 0;
  cls.soundRegistered = 0;
  SCR_Done();
}

// The order is fixed: the modules and the renderer must be down before the memory under them is
// cleared, and they start again only afterwards.
void CL_FlushMemory(void) {
  CL_ShutdownAll();
  CL_ClearLevelMemory();
  if (CL_Running()) {
    CL_StartSubsystems();
  }
}

void CL_ClearHunk(void) { CL_ClearLevelMemory(); }

void CL_Shutdown(const char *finalmsg, bool quit) {
  if (!CL_Running()) {
    return;
  }
  Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
  // Guards against an error raised during shutdown that leads back here; the first call finishes
  // the work.
  if (cm.shutdownEntered) {
    Com_Printf("WARNING: Recursive CL_Shutdown()\n");
    return;
  }
  cm.shutdownEntered = 1;
  // On quit, restoring the old game directory would restart the file system for nothing, so it is
  // suppressed.
  cm.noGameRestart = quit ? 1 : 0;
  CL_DisconnectIfRunning(false);
  S_DisableSounds();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  S_Shutdown();
  cls.soundStarted = 0;
  SCR_Done();
  if (re.Shutdown) {
    CL_ShutdownRenderer(quit ? 3 : 2);
  }
  cls.rendererStarted = 0;
  Con_Shutdown();
  Com_DL_Cleanup();
  for (const char *name : kClientCommands) {
    Cmd_RemoveCommand(name);
  }
  CL_ShutdownInput();
  Cvar_Set("cl_running", "0");
  cm.shutdownEntered = 0;
  // Clears cls last, since the steps above still read it; the state ends as CONN_UNINITIALIZED.
  memset(&cls, 0, sizeof(cls));
  Key_SetCatcher(0);
  Com_Printf("-----------------------\n");
}

void CL_Vid_Restart(bool keepWindow) {
  if (CL_AviCapturing()) {
    CL_StopAvi();
  }
  if (clc.demorecording) {
    CL_StopRecord();
  }
  S_DisableSounds();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  // The code tells the renderer how much to give up: 1 when the window stays, 2 when it goes, in
  // which case sound is restarted too.
  int code = 1;
  if (!keepWindow) {
    S_Shutdown();
    cls.soundStarted = 0;
    code = 2;
  }
  SCR_Done();
  if (re.Shutdown) {
    CL_ShutdownRenderer(code);
  }
  cls.rendererStarted = 0;
  CL_AddReliableCommand("vdr", false);
  FS_ClearPakReferences(PAK_REF_UI | PAK_REF_CGAME);
  // A demo is not tied to the server's checksum feed, so playback keeps the file system as it is.
  if (!clc.demoplaying) {
    FS_ConditionalRestart(clc.checksumFeed, false);
  }
  cls.soundRegistered = 0;
  Cvar_Set("cl_paused", "0");
  CL_ClearLevelMemory();
  if (CL_Running()) {
    CL_StartSubsystems();
  }
  if ((cls.state >= CONN_LOADING && cls.state <= CONN_ACTIVE) ||
      cls.restartCGameAfterVidRestart) {
    cls.cgameStarted = 1;
    CL_InitCGame();
    // Sent after the client game has loaded, since the pak references for the modules were cleared
    // above.
    if (CL_PureServer() && !clc.demoplaying) {
      CL_SendPureChecksums();
    }
  }
  cls.restartCGameAfterVidRestart = 0;
}

// Called when a local map starts to load. A client already on the local server keeps its
// connection and falls back to CONN_CONNECTED to await the new game; otherwise it disconnects and
// begins connecting to "localhost".
void CL_MapLoading(void) {
  if (com_dedicated && com_dedicated->integer) {
    cls.state = CONN_DISCONNECTED;
    Key_SetCatcher(CATCH_CONSOLE);
    return;
  }
  if (!CL_Running()) {
    return;
  }
  Con_Close();
  Key_SetCatcher(0);
  if (cls.state >= CONN_CONNECTED && !Y_stricmp(cls.servername, "localhost")) {
    // the local connection stays; only the game it had goes
    cls.updateInfoString[0] = 0;
    clc.serverMessage[0] = 0;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    cls.state = CONN_CONNECTED;
    clc.lastPacketSentTime = -9999;
    cls.framecount++;
    SCR_UpdateScreen();
    return;
  }
  Cvar_Set("nextmap", "");
  CL_DisconnectIfRunning(true);
  Y_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
  cls.state = CONN_CHALLENGING;
  Key_SetCatcher(0);
  cls.framecount++;
  SCR_UpdateScreen();
  // The disconnect above zeroed clc, so the time and address can only be set after it. The time of
  // -3000 places the last attempt in the past for the CL_CheckForResend call below.
  clc.connectTime = -3000;
  NET_StringToAdr(cls.servername, &clc.serverAddress, ADR_UNSPEC);
  CL_CheckForResend();
}

// Moves from the download phase into the game: memory is flushed, the client game loaded, then the
// server told. Nothing happens here if CL_FinishDownloads has already taken over with a restart or
// reconnect.
void CL_DownloadsComplete(void) {
  if (CL_FinishDownloads()) {
    return;
  }
  // The state is set before events are handled, so that a change made by one of them can be told
  // apart and this load abandoned.
  cls.state = CONN_LOADING;
  Com_EventLoop();
  if (cls.state != CONN_LOADING) {
    return;  // a new gamestate arrived meanwhile
  }
  CL_FlushMemory();
  cls.cgameStarted = 1;
  CL_InitCGame();
  if (!clc.demoplaying) {
    // Added without a handler, only so that the name and its arguments can be completed.
    Cmd_AddCommand("callvote", nullptr);
    Cmd_SetCommandCompletionFunc("callvote", CL_CompleteCallvote);
  }
  if (CL_PureServer() && !clc.demoplaying) {
    CL_SendPureChecksums();
  }
  CL_WritePacket();
  CL_WritePacket();
  CL_WritePacket();
}
