// The ways out of the Windows programs (the orderly end, the fatal end with the
// message kept on screen) and the unhandled-exception filter.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "win32/win_local.h"

static struct {
  DWORD mainThread;
  sysExitHook_t exitHook;
  bool errorEntered;
  char errorText[4096];
} sysMain;

const char *Sys_Arch(void) { return "winnt"; }

void Sys_SetExitHook(sysExitHook_t hook) { sysMain.exitHook = hook; }

volatile sig_atomic_t sys_moduleCodeDepth;
void Sys_LeaveAllModuleCode(void) { sys_moduleCodeDepth = 0; }

// Compiled module code is not told apart here: every fault of the main thread drops
// the game. The blocks are still kept so that the compiler's limit holds.
#define SYS_MODULE_BLOCKS 64
static const void *sysModuleBlocks[SYS_MODULE_BLOCKS];

bool Sys_AddModuleCodeBlock(const void *begin, size_t size) {
  (void)size;
  for (auto &b : sysModuleBlocks) {
    if (!b) {
      b = begin;
      return true;
    }
  }
  return false;
}

void Sys_RemoveModuleCodeBlock(const void *begin) {
  for (auto &b : sysModuleBlocks) {
    if (b == begin) b = nullptr;
  }
}

void Sys_SetMainThread(void) { sysMain.mainThread = GetCurrentThreadId(); }

void Sys_Init(void) { Sys_SetMainThread(); }

static const char *Sys_ExceptionName(DWORD code) {
  switch (code) {
    case 0x80000001: return "GUARD_PAGE";
    case 0x80000002: return "DATATYPE_MISALIGNMENT";
    case 0xC0000005: return "ACCESS_VIOLATION";
    case 0xC0000006: return "IN_PAGE_ERROR";
    case 0xC0000008: return "INVALID_HANDLE";
    case 0xC000001D: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026: return "INVALID_DISPOSITION";
    case 0xC000008C: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC0000096: return "PRIV_INSTRUCTION";
    case 0xC00000FD: return "STACK_OVERFLOW";
    default: return nullptr;
  }
}

void Sys_DescribeException(unsigned long code, const void *address, const void *moduleBase,
                           char *out, int size) {
  char codeText[32];
  const char *name = Sys_ExceptionName((DWORD)code);
  if (!name) {
    snprintf(codeText, sizeof(codeText), "0x%08X", (unsigned)code);
    name = codeText;
  }
  const void *shown = address;
  const char *suffix = "";
  if ((uintptr_t)address >= (uintptr_t)moduleBase) {
    shown = (const void *)((uintptr_t)address - (uintptr_t)moduleBase);
    suffix = " (VMA)";
  }
  snprintf(out, (size_t)size, "Exception Code: %s\nException Address: %p%s", name, shown, suffix);
}

long __stdcall Sys_ExceptionFilter(struct _EXCEPTION_POINTERS *info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_BREAKPOINT) {
    return EXCEPTION_EXECUTE_HANDLER;
  }
  char text[128];
  Sys_DescribeException(code, info->ExceptionRecord->ExceptionAddress, GetModuleHandleA(nullptr),
                        text, sizeof(text));
  if (GetCurrentThreadId() != sysMain.mainThread) {
    // No recovery point of this thread: unwinding into the main thread's frame from
    // here would run it on the wrong stack. Report and end.
    fprintf(stderr, "Unhandled exception caught\n%s\n", text);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
  }
  sys_moduleCodeDepth = 0;
  Com_Error(ERR_DROP, "Unhandled exception caught\n%s", text);
}

// A fatal error: the client goes down with the message, the console shows it and
// waits until it is closed, then the quit path ends the program with status 1.
void Sys_Error(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (sysMain.errorEntered) {
    // an error during the fatal error's own shutdown ends at once
    if (sysMain.exitHook) {
      sysMain.errorEntered = false;
      sysMain.exitHook(1, text);
    }
    ExitProcess(1);
  }
  sysMain.errorEntered = true;
  snprintf(sysMain.errorText, sizeof(sysMain.errorText), "%s", text);
  fatalExitStarted = 1;
  const comClient_t *client = Com_Client();
  if (client && client->Shutdown) {
    client->Shutdown(text, true);
  }
  Sys_AppendConsoleText(text);
  Sys_AppendConsoleText("\n");
  Sys_ShowErrorLine(text);
  Sys_ShowConsole(1, true);
  Sys_EndTimerPeriod();
  if (!sysMain.exitHook) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  Cmd_Clear();
  Com_Quit_f();  // ends in Sys_Quit, with status 1 after a fatal error
}

void Sys_Quit(void) {
  const int status = sysMain.errorEntered ? 1 : 0;
  if (sysMain.exitHook) {
    sysMain.errorEntered = false;
    sysMain.exitHook(status, status ? sysMain.errorText : nullptr);
  }
  Sys_EndTimerPeriod();
  Sys_DestroyConsole();
  fflush(stdout);
  ExitProcess((UINT)status);
}
