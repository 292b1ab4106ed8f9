// Program entry point of the three programs on Linux: joins the command line, takes
// the early settings off it, starts the engine and runs frames until "quit".
#include <unistd.h>

#include <cstdio>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "common/net/net.h"
#include "linux/linux_local.h"
#include "linux/tty_console.h"

#if defined(DV_CLIENT)
#include "renderer/renderer_standin.h"
#include "sound/sound_standin.h"

// The client programs run with these entry points until the client lands: they
// start the stand-in renderer and sound and say so.
static void CL_StandinInit(void) {
  Com_Printf("Client: not built yet, running the stand-ins\n");
  Cvar_Get("cl_running", "1", CVAR_ROM | CVAR_NOTABCOMPLETE);
  Cvar_Set("cl_running", "1");
}
static void CL_StandinFrame(int msec, int realMsec) {
  (void)msec;
  (void)realMsec;
}
static void CL_StandinShutdown(const char *finalmsg, bool quit) {
  (void)finalmsg;
  (void)quit;
  S_Shutdown();
  RE_StandinShutdown();
  Cvar_Set("cl_running", "0");
}
static void CL_StandinNothing(void) {}
static void CL_StandinStartSubsystems(void) {
  if (!Cvar_VariableIntegerValue("cl_running")) {
    return;
  }
  RE_StandinStart();
  S_Init();
}
static void CL_StandinDisconnect(bool showMainMenu) { (void)showMainMenu; }
static bool CL_StandinGameDirRestarting(void) { return false; }
static void CL_StandinSystemInfoChanged(bool onlyGame) { (void)onlyGame; }
static void CL_StandinWriteBindings(fileHandle_t f) { FS_Printf(f, "unbindall\r\n"); }

static const comClient_t clientStandin = {
    CL_StandinInit,         CL_StandinFrame,        CL_StandinShutdown,
    CL_StandinNothing,      CL_StandinStartSubsystems, CL_StandinDisconnect,
    CL_StandinNothing,      CL_StandinGameDirRestarting, CL_StandinSystemInfoChanged,
    CL_StandinNothing,      CL_StandinWriteBindings};
#endif

int main(int argc, char **argv) {
  static char commandLine[MAX_SYS_CMDLINE];
  if (!Sys_JoinCommandLine(argc, argv, commandLine, sizeof(commandLine))) {
    std::fprintf(stderr, "dravik: the command line is longer than %d characters; the rest is ignored\n",
                 MAX_SYS_CMDLINE - 1);
  }
#if defined(DV_CLIENT)
  Com_SetClient(&clientStandin);
#endif
  Sys_Init();
  Sys_InitQuitSignals();
  Sys_Milliseconds();  // starts the clock at 0

  static char consoleTitle[256];
  int xpos = 0, ypos = 0;
  Com_EarlyParseCmdLine(commandLine, consoleTitle, sizeof(consoleTitle), &xpos, &ypos);

  // The edit line is for a person at a terminal; a pipe or /dev/null (a service
  // manager) is read line by line.
  if (isatty(0) && isatty(1)) {
    Tty_Init();
  }

  Com_Init(commandLine);
  NET_Init();
  {
    char cwd[MAX_OSPATH];
    Com_Printf("Working directory: %s\n", getcwd(cwd, sizeof(cwd)) ? cwd : "?");
  }
  for (;;) {
    Tty_Poll();
    Com_Frame(false);
  }
}
