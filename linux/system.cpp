// Start-up of the platform layer, the processor-fault path, and the program's end.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/core/common.h"
#include "common/core/sys.h"

// Large enough for the drop error's whole handling, which starts on this stack.
#define SYS_FAULT_STACK_SIZE (1024 * 1024)

static const int sysFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

static struct {
  volatile sig_atomic_t moduleDepth;  // nesting of module code now running
  bool faultsInstalled;
  sysExitHook_t exitHook;
  bool errorEntered;
  char errorText[256];
  alignas(16) unsigned char faultStack[SYS_FAULT_STACK_SIZE];
} sysMain;

const char *Sys_Arch(void) { return "linux"; }

void Sys_SetExitHook(sysExitHook_t hook) { sysMain.exitHook = hook; }

void Sys_EnterModuleCode(void) { sysMain.moduleDepth = sysMain.moduleDepth + 1; }

void Sys_LeaveModuleCode(void) {
  if (sysMain.moduleDepth > 0) {
    sysMain.moduleDepth = sysMain.moduleDepth - 1;
  }
}

void Sys_LeaveAllModuleCode(void) { sysMain.moduleDepth = 0; }

static const char *Sys_FaultName(int sig, int code) {
  switch (sig) {
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "integer divide by zero";
        case FPE_INTOVF: return "integer overflow";
        case FPE_FLTDIV: return "floating-point divide by zero";
        case FPE_FLTOVF: return "floating-point overflow";
        case FPE_FLTUND: return "floating-point underflow";
        case FPE_FLTRES: return "floating-point inexact result";
        case FPE_FLTINV: return "floating-point invalid operation";
        default: return "arithmetic fault";
      }
    case SIGSEGV: return "access violation";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    default: return "processor fault";
  }
}

static void Sys_FaultHandler(int sig, siginfo_t *info, void *context) {
  (void)context;
  const char *name = Sys_FaultName(sig, info ? info->si_code : 0);
  void *address = info ? info->si_addr : nullptr;
  if (sysMain.moduleDepth > 0) {
    // The module call is abandoned: the drop error resumes at the recovery point,
    // far outside every module frame, so no Leave will balance the Enters.
    sysMain.moduleDepth = 0;
    Com_Error(ERR_DROP, "Unhandled exception caught\n%s at address %p", name, address);
  }
  // A fault in the engine itself is fatal: say what it was and let the default
  // action end the process (with a core dump where enabled).
  char text[160];
  int n = snprintf(text, sizeof(text), "Sys: fatal %s at address %p\n", name, address);
  if (n > 0) {
    ssize_t ignored = write(2, text, (size_t)(n < (int)sizeof(text) ? n : (int)sizeof(text) - 1));
    (void)ignored;
  }
  struct sigaction dfl;
  memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void Sys_Init(void) {
  if (sysMain.faultsInstalled) {
    return;
  }
  // A fault from a runaway stack must still find room to run its handler.
  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = sysMain.faultStack;
  ss.ss_size = sizeof(sysMain.faultStack);
  sigaltstack(&ss, nullptr);

  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = Sys_FaultHandler;
  // No signal stays blocked after the handler jumps out to the recovery point.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : sysFaultSignals) {
    sigaction(sig, &sa, nullptr);
  }
  sysMain.faultsInstalled = true;
}

void Sys_Error(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);

  if (sysMain.errorEntered && !sysMain.exitHook) {
    _exit(1);  // an error while ending: leave at once
  }
  sysMain.errorEntered = true;
  fflush(stdout);
  size_t len = strlen(text);
  fputs(text, stderr);
  if (len == 0 || text[len - 1] != '\n') {
    fputc('\n', stderr);
  }
  fflush(stderr);
  if (sysMain.exitHook) {
    sysMain.errorEntered = false;
    sysMain.exitHook(1, text);
  }
  // A fatal error must never look like a clean exit to whoever started us.
  exit(1);
}

void Sys_Quit(void) {
  if (sysMain.exitHook) {
    sysMain.exitHook(0, nullptr);
  }
  fflush(stdout);
  exit(0);
}

const char *Sys_ErrorText(int code) {
  snprintf(sysMain.errorText, sizeof(sysMain.errorText), "%s", strerror(code));
  return sysMain.errorText;
}
