// Program entry point of the three programs on Windows: prepares the process, opens
// the system console, starts the engine and runs frames.
#include <windows.h>

#include <cstdio>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/net/net.h"
#include "win32/win_local.h"

#if defined(DV_CLIENT)
#include "client/cl_program.h"
#include "win32/window/win_window.h"
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show) {
  (void)show;
  // Win32 passes a null previous instance, so this branch is not taken there.
  if (previous) {
    return 0;
  }
  const DWORD priority = GetPriorityClass(GetCurrentProcess());
  // Only the two middle classes are raised. A process started as idle, below normal, high or
  // realtime keeps the class it was given.
  if (priority == NORMAL_PRIORITY_CLASS || priority == ABOVE_NORMAL_PRIORITY_CLASS) {
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  }
  (void)instance;
  static char commandLine[MAX_SYS_CMDLINE];
  // snprintf cuts an overlong command line and still terminates it, and a null one becomes empty.
  snprintf(commandLine, sizeof(commandLine), "%s", cmdLine ? cmdLine : "");
  static char consoleTitle[256];
  int xpos = 0, ypos = 0;
  const bool positionGiven =
      Com_EarlyParseCmdLine(commandLine, consoleTitle, sizeof(consoleTitle), &xpos, &ypos);
  Sys_CreateConsole(consoleTitle, xpos, ypos, positionGiven);
  // Critical errors, such as a drive without a disk, go back to the failing call instead of
  // opening a system message box.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  Sys_SetMainThread();
  SetUnhandledExceptionFilter(Sys_ExceptionFilter);
  Sys_Milliseconds();  // the engine clock starts at 0
  Sys_StartSockets();
#if defined(DV_CLIENT)
  CL_InstallProgram();
#endif
  Com_Init(commandLine);
  NET_Init();
  Com_Printf("Working directory: %s\n", Sys_ProgramDirectory());
  // The console window stays visible when either variable is nonzero.
  if (!Cvar_VariableIntegerValue("dedicated") && !Cvar_VariableIntegerValue("viewlog")) {
    Sys_ShowConsole(0, false);
  }
  // The loop has no exit, so WinMain does not return from here.
  for (;;) {
#if defined(DV_CLIENT)
    IN_Frame();
    Com_Frame(CL_NoDelay());
#else
    Com_Frame(false);
#endif
  }
}
