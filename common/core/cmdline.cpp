// The command line (start-up lines, the early scan, "set" lines applied around the
// configuration files), the configuration files themselves, writing them back, and
// the game-directory restart.
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/neighbours.h"
#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"

// Cuts the command line in place into separate lines and uses them up in stages: an early scan
// takes window settings and the remote password, "set" lines go to cvars, and what is left is
// queued as commands. The stages share one state, and a line that has been dealt with is blanked
// at its first byte so that later stages pass over it. The configuration files run between two
// rounds of "set" lines. The game-directory restart runs those files again, but does not apply the
// start-up lines a second time.
char rconPassword2[256];

namespace {

struct cmdlineState_t {
  // Pointers into the buffer given to Com_ParseCommandLine, not copies: that buffer must stay
  // alive and writable for as long as the lines are used.
  char *consoleLines[MAX_CONSOLE_LINES];
  int consoleLineCount;
  bool commandLineParsed;
  bool gameRestartRunning;
  // The safe-mode answer is taken once: the file system asks before the
  // configuration files run, and blanking the line must not change the second answer.
  bool safeModeKnown;
  bool safeMode;
};

cmdlineState_t cl;

// Cmd_ArgsFrom(from) copied out of the tokenizer.
void Com_ArgsCopy(int from, char *out, int size) { Y_strncpyz(out, Cmd_ArgsFrom(from), size); }

}  // namespace

const char *Com_ConfigName(void) {
  return Com_IsDedicatedProgram() ? "yxconfig_server.cfg" : "yxconfig.cfg";
}

void Com_ResetCommandLine(void) {
  memset(&cl, 0, sizeof(cl));
  rconPassword2[0] = 0;
}

// Lines start after a '+' or a line break, so text before the first one is dropped: "+set a 1 +map
// x" gives "set a 1 " and "map x". A second call does nothing, which keeps the lines the early
// scan has blanked.
void Com_ParseCommandLine(char *commandLine) {
  if (cl.commandLineParsed) {
    return;
  }
  rconPassword2[0] = 0;
  cl.consoleLineCount = 0;
  bool inQuotes = false;
  for (char *p = commandLine; p && *p; p++) {
    // The quotes stay in the text for the tokenizer. They only protect '+'; a line break splits
    // even inside them.
    if (*p == '"') {
      inQuotes = !inQuotes;
      continue;
    }
    if ((*p == '+' && !inQuotes) || *p == '\n' || *p == '\r') {
      if (cl.consoleLineCount == MAX_CONSOLE_LINES) {
        break;
      }
      *p = 0;
      cl.consoleLines[cl.consoleLineCount++] = p + 1;
    }
  }
  cl.commandLineParsed = true;
}

int Com_ConsoleLineCount(void) { return cl.consoleLineCount; }

const char *Com_ConsoleLine(int index) {
  if (index < 0 || index >= cl.consoleLineCount) {
    return nullptr;
  }
  return cl.consoleLines[index];
}

// Returns true only when both window positions were given. The position lines are not blanked, so
// the later passes still see them.
bool Com_EarlyParseCmdLine(char *commandLine, char *con_title, int title_size, int *vid_xpos,
                           int *vid_ypos) {
  bool gotX = false, gotY = false;
  if (con_title && title_size > 0) {
    con_title[0] = 0;
  }
  Com_ParseCommandLine(commandLine);
  for (int i = 0; i < cl.consoleLineCount; i++) {
    char *line = cl.consoleLines[i];
    Cmd_TokenizeString(line);
    // Only three letters are compared, so "seta" and "sets" count too. "set vid_xpos 100" has its
    // value in argument 2, plain "vid_xpos 100" in argument 1.
    const bool setForm = !Y_stricmpn(Cmd_Argv(0), "set", 3);
    const char *name = setForm ? Cmd_Argv(1) : Cmd_Argv(0);
    const int valueArg = setForm ? 2 : 1;
    if (!Y_stricmp(name, "cl_title")) {
      Com_ArgsCopy(valueArg, Sys_GameWindowTitle, sizeof(Sys_GameWindowTitle));
      line[0] = 0;
    } else if (!Y_stricmp(name, "con_title")) {
      if (con_title && title_size > 0) {
        Com_ArgsCopy(valueArg, con_title, title_size);
      }
      line[0] = 0;
    } else if (!Y_stricmp(name, "vid_xpos")) {
      if (vid_xpos) *vid_xpos = atoi(Cmd_Argv(valueArg));
      gotX = true;
    } else if (!Y_stricmp(name, "vid_ypos")) {
      if (vid_ypos) *vid_ypos = atoi(Cmd_Argv(valueArg));
      gotY = true;
    } else if (setForm && !Y_stricmp(name, "rconPassword2")) {
      Y_strncpyz(rconPassword2, Cmd_Argv(2), sizeof(rconPassword2));
      // Blanked so that the password never becomes a cvar through Com_StartupVariable.
      line[0] = 0;
    }
  }
  return gotX && gotY;
}

bool Com_SafeMode(void) {
  if (cl.safeModeKnown) {
    return cl.safeMode;
  }
  // Set before the scan, so that a "no" is remembered as well as a "yes".
  cl.safeModeKnown = true;
  for (int i = 0; i < cl.consoleLineCount; i++) {
    Cmd_TokenizeString(cl.consoleLines[i]);
    if (!Y_stricmp(Cmd_Argv(0), "safe") || !Y_stricmp(Cmd_Argv(0), "cvar_restart")) {
      // Blanked so that Com_AddStartupCommands does not queue the word as a command.
      cl.consoleLines[i][0] = 0;
      cl.safeMode = true;
      return true;
    }
  }
  return false;
}

// Applies the "set" lines for one cvar, or for all of them when match is null. Lines are taken in
// order, so the last one for a name has the final word.
void Com_StartupVariable(const char *match) {
  for (int i = 0; i < cl.consoleLineCount; i++) {
    Cmd_TokenizeString(cl.consoleLines[i]);
    if (Y_stricmp(Cmd_Argv(0), "set")) {
      continue;
    }
    char name[MAX_STRING_CHARS];
    Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
    if (match && Y_stricmp(match, name)) {
      continue;
    }
    char value[MAX_STRING_CHARS];
    Com_ArgsCopy(2, value, sizeof(value));
    const cvar_t *var = Cvar_FindVar(name);
    if (var && (var->flags & (CVAR_INIT | CVAR_ROM)) && !strcmp(var->string, value)) {
      // start-up applies the lines twice; a protected cvar that has the value already
      // took it on the first pass, and a refusal would only say it cannot change
      continue;
    }
    if (!var) {
      Cvar_Get(name, value, CVAR_USER_CREATED);
    } else {
      // Not forced, so the cvar's own protection still decides whether the value is taken.
      Cvar_SetEx(name, value, false);
    }
  }
}

bool Com_AddStartupCommands(void) {
  bool added = false;
  for (int i = 0; i < cl.consoleLineCount; i++) {
    const char *line = cl.consoleLines[i];
    // The space matters: "set x 1" belongs to Com_StartupVariable and is skipped, while "seta x 1"
    // is ignored there and must be queued here.
    if (!line[0] || !Y_stricmpn(line, "set ", 4)) {
      continue;
    }
    Cbuf_AddText(line);
    Cbuf_AddText("\n");
    added = true;
  }
  return added;
}

// Later files override earlier ones. The buffer is drained after each exec, so that one file's
// commands have run before the next file starts. Safe mode stops after the defaults.
void Com_ExecConfigs(void) {
  Cbuf_ExecuteText(EXEC_NOW, "exec default.cfg\n");
  Cbuf_Execute();
  if (Com_SafeMode()) {
    return;
  }
  Cbuf_ExecuteText(EXEC_NOW, Com_TempFormat("exec %s\n", Com_ConfigName()));
  Cbuf_Execute();
  Cbuf_ExecuteText(EXEC_NOW, "exec autoexec.cfg\n");
  Cbuf_Execute();
}

void Com_GameRestart(int checksumFeed, bool disconnect) {
  if (cl.gameRestartRunning || !com_initComplete) {
    return;
  }
  // Configuration files run inside the restart and could themselves contain game_restart; this
  // flag turns such a nested call away.
  cl.gameRestartRunning = true;
  const comClient_t *client = Com_Client();
  // With disconnect set, the client table must fill these three entries, as they are called
  // untested; the ones further down are checked first.
  if (disconnect && client) {
    client->DisconnectIfRunning(false);
    client->ShutdownAll();
    client->ClearHunk();
  }
  if (com_sv_running && com_sv_running->integer) {
    SV_Shutdown("Game directory changed");
  }
  Hist_Reset();
  // The order matters: the old file system closes and the cvars restart before the new one opens,
  // and the configuration files run last because they are read through it.
  FS_Shutdown(true);
  Cvar_Restart(true);
  if (client && client->GameDirRestarting && client->GameDirRestarting()) {
    client->SystemInfoChanged(false);
  }
  FS_Startup(checksumFeed);
  Com_ExecConfigs();
  if (disconnect && client && client->StartSubsystemsIfRunning) {
    client->StartSubsystemsIfRunning();
  }
  cl.gameRestartRunning = false;
}

void Com_GameRestart_f(void) {
  // the guard first: a refused restart must not leave fs_game changed behind it
  if (cl.gameRestartRunning || !com_initComplete) {
    return;
  }
  Cvar_SetEx("fs_game", Cmd_Argv(1), true);
  Com_GameRestart(0, true);
}

void Com_WriteConfigToFile(const char *filename) {
  fileHandle_t f = FS_FOpenFileWrite(filename);
  // A read-only file gets one more try after its protection is cleared; if that fails too, the
  // write is given up with a message.
  if (!f && FS_HomeClearReadOnly(filename)) {
    f = FS_FOpenFileWrite(filename);
  }
  if (!f) {
    Com_Printf("Couldn't write %s.\n", filename);
    return;
  }
  FS_Printf(f, "// generated by yorvel, do not modify\r\n");
  const comClient_t *client = Com_Client();
  if (client && client->KeyWriteBindings) {
    client->KeyWriteBindings(f);
  }
  Cvar_WriteVariables(f);
  FS_FCloseFile(f);
}

void Com_WriteConfiguration(void) {
  // Nothing is written before start-up has finished, or when no archived cvar has changed since
  // the flag was last cleared.
  if (!com_initComplete || !(cvarModifiedFlags & CVAR_ARCHIVE)) {
    return;
  }
  cvarModifiedFlags &= ~CVAR_ARCHIVE;
  Com_WriteConfigToFile(Com_ConfigName());
}

void Com_WriteConfig_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: writeconfig <filename>\n");
    return;
  }
  char filename[MAX_YPATH];
  Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
  // The extension is added before the check, so that the check judges the name that will really be
  // written.
  Com_AddDefaultExtension(filename, sizeof(filename), ".cfg");
  const char *ext = "";
  if (!FS_IsAllowedExtension(filename, false, &ext)) {
    Com_Printf("%s: Invalid filename extension: '%s'.\n", "Com_WriteConfig_f", ext);
    return;
  }
  Com_Printf("Writing %s.\n", filename);
  Com_WriteConfigToFile(filename);
}
