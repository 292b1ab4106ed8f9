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
#include "client/cl_program.h"
#include "linux/sdl/in_local.h"
#endif

int main(int argc, char **argv) {
  static char commandLine[MAX_SYS_CMDLINE];
  if (!Sys_JoinCommandLine(argc, argv, commandLine, sizeof(commandLine))) {
    std::fprintf(stderr, "dravik: the command line is longer than %d characters; the rest is ignored\n",
                 MAX_SYS_CMDLINE - 1);
  }
#if defined(DV_CLIENT)
  CL_InstallProgram();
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
#if defined(DV_CLIENT)
    IN_Frame();
    Com_Frame(CL_NoDelay());
#else
    Com_Frame(false);
#endif
  }
}
