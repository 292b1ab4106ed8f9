// Start-up of the platform layer, the processor-fault path, and the program's end.
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <string.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "linux/linux_local.h"
#include "linux/tty_console.h"

// Large enough for the drop error's whole handling, which starts on this stack.
#define SYS_FAULT_STACK_SIZE (1024 * 1024)

static const int sysFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

static struct {
  volatile sig_atomic_t quitSignal;   // the signal that asked for the quit, 0 for none
  volatile sig_atomic_t quitTaken;    // the console has handed the "quit" on
  bool faultsInstalled;
  pthread_t mainThread;  // module code runs only here; the audio thread never does
  sysExitHook_t exitHook;
  bool errorEntered;   // Sys_Error runs the shutdown: a further one ends at once
  char errorExitText[4096];
  char errorText[256];
  alignas(16) unsigned char faultStack[SYS_FAULT_STACK_SIZE];
} sysMain;

const char *Sys_Arch(void) { return "linux"; }

void Sys_SetExitHook(sysExitHook_t hook) { sysMain.exitHook = hook; }

// Nesting of module code now running.
volatile sig_atomic_t sys_moduleCodeDepth;

void Sys_LeaveAllModuleCode(void) { sys_moduleCodeDepth = 0; }

// The blocks of compiled module code, read by the fault handler: a place is taken
// while its begin is not 0, and the end is written first.
#define SYS_MODULE_BLOCKS 64
static volatile uintptr_t sysModuleBlockBegin[SYS_MODULE_BLOCKS];
static volatile uintptr_t sysModuleBlockEnd[SYS_MODULE_BLOCKS];

bool Sys_AddModuleCodeBlock(const void *begin, size_t size) {
  for (int k = 0; k < SYS_MODULE_BLOCKS; k++) {
    if (sysModuleBlockBegin[k]) continue;
    sysModuleBlockEnd[k] = (uintptr_t)begin + size;
    sysModuleBlockBegin[k] = (uintptr_t)begin;
    return true;
  }
  return false;
}

void Sys_RemoveModuleCodeBlock(const void *begin) {
  for (int k = 0; k < SYS_MODULE_BLOCKS; k++) {
    if (sysModuleBlockBegin[k] == (uintptr_t)begin) sysModuleBlockBegin[k] = 0;
  }
}

static bool Sys_InModuleCodeBlock(uintptr_t pc) {
  for (int k = 0; k < SYS_MODULE_BLOCKS; k++) {
    const uintptr_t begin = sysModuleBlockBegin[k];
    if (begin && pc >= begin && pc < sysModuleBlockEnd[k]) return true;
  }
  return false;
}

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
  const char *name = Sys_FaultName(sig, info ? info->si_code : 0);
  void *address = info ? info->si_addr : nullptr;
  const uintptr_t pc = context ? (uintptr_t)((ucontext_t *)context)->uc_mcontext.gregs[REG_RIP] : 0;
  if ((sys_moduleCodeDepth > 0 || Sys_InModuleCodeBlock(pc)) &&
      pthread_equal(pthread_self(), sysMain.mainThread)) {
    // The module call is abandoned: the drop error resumes at the recovery point,
    // far outside every module frame, so no Leave will balance the Enters.
    sys_moduleCodeDepth = 0;
    Com_Error(ERR_DROP, "Unhandled exception caught\n%s at address %p", name, address);
  }
  // A fault in the engine itself is fatal: say what it was, give the terminal back and
  // let the default action end the process (with a core dump where enabled).
  Tty_RestoreNow();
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
  sysMain.mainThread = pthread_self();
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

// SIGINT (Ctrl-C at the terminal), SIGTERM (a service manager, kill) and SIGHUP (the
// terminal went away) ask for a quit, which the console hands on as a typed "quit", so
// that clients hear of it and the configuration is written. A second one while that
// quit runs ends the program at once, as the signal would have.
static void Sys_QuitSignal(int sig) {
  if (sysMain.quitSignal) {
    Tty_RestoreNow();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  sysMain.quitSignal = sig;
}

void Sys_InitQuitSignals(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = Sys_QuitSignal;
  sigemptyset(&sa.sa_mask);
  // no SA_RESTART: the frame's wait wakes up for it
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(sig, &sa, nullptr);
  }
  // a write to a closed pipe fails with an error instead of ending the program
  signal(SIGPIPE, SIG_IGN);
}

bool Sys_TakeQuitRequest(void) {
  if (!sysMain.quitSignal || sysMain.quitTaken) {
    return false;
  }
  sysMain.quitTaken = 1;
  return true;
}

bool Sys_QuitRequestWaiting(void) { return sysMain.quitSignal && !sysMain.quitTaken; }

static void Sys_PrintErrorText(const char *text) {
  fflush(stdout);
  size_t len = strlen(text);
  fputs(text, stderr);
  if (len == 0 || text[len - 1] != '\n') {
    fputc('\n', stderr);
  }
  fflush(stderr);
}

// A fatal error takes the quit path before the process ends (the client is shut down
// with the text, the server tells its clients, the file system shuts down), then ends
// with status 1. An error during that shutdown ends the program at once.
void Sys_Error(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);

  if (sysMain.errorEntered) {
    Sys_PrintErrorText(text);
    if (sysMain.exitHook) {
      sysMain.errorEntered = false;
      sysMain.exitHook(1, text);
    }
    Tty_RestoreNow();
    _exit(1);
  }
  sysMain.errorEntered = true;
  snprintf(sysMain.errorExitText, sizeof(sysMain.errorExitText), "%s", text);
  Sys_PrintErrorText(text);
  // from here every error is the fatal one of a program on its way out
  fatalExitStarted = 1;
  const comClient_t *client = Com_Client();
  if (client && client->Shutdown) {
    client->Shutdown(text, true);
  }
  Cmd_Clear();
  Com_Quit_f();  // ends in Sys_Quit
}

void Sys_Quit(void) {
  // the end of a fatal error's shutdown: a failure must never look like a clean exit
  const int status = sysMain.errorEntered ? 1 : 0;
  if (sysMain.exitHook) {
    sysMain.errorEntered = false;
    sysMain.exitHook(status, status ? sysMain.errorExitText : nullptr);
  }
  fflush(stdout);
  exit(status);
}

const char *Sys_ErrorText(int code) {
  snprintf(sysMain.errorText, sizeof(sysMain.errorText), "%s", strerror(code));
  return sysMain.errorText;
}
