// Start-up and the main frame: Com_Init brings the engine up in its fixed order,
// Com_Frame waits until the frame is due while serving packets, dispatches events,
// runs the server and the client and reports timing; quit takes everything down.
#include <cpuid.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "common/collision/cm.h"
#include "common/core/common.h"
#include "common/core/keys.h"
#include "common/core/neighbours.h"
#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "common/net/net.h"
#include "common/vm/vm.h"

// Runs the engine from start-up to quit and links the core to an optional client through a table
// of function pointers. Com_Init creates the cvars that the frame code reads through stored
// pointers, mostly without a null test, so it must finish before Com_Frame is called. A frame gets
// its length from Com_FrameMinMsec, sleeps in slices until then, turns real time into game time
// with Com_ModifyMsec and passes that to the server and then the client. While either function
// runs, an error can jump back to the recovery point it has armed.
cvar_t *com_developer;
cvar_t *com_dedicated;
cvar_t *com_timescale;
cvar_t *com_sv_running;
cvar_t *com_cl_running;
int com_frameTime;

int com_frameStartTime;
int com_previousFrameStartTime;
// Milliseconds by which earlier frames ran over their target, carried into the next wait by
// Com_FrameMinMsec.
int com_frameBias;
int com_frameCount;
// Stays 0 until the end of Com_Init; writing the configuration and restarting the game directory
// are refused until then.
int com_initComplete;
int com_cpuFeatures;
int com_timeGameModule;
int com_timeRendererFront;
int com_timeRendererBack;

namespace {

struct comState_t {
  const comClient_t *client;  // null: the dedicated program
  cvar_t *maxfps;
  cvar_t *maxfpsUnfocused;
  cvar_t *yieldCPU;
  cvar_t *affinityMask;
  cvar_t *fixedtime;
  cvar_t *showtrace;
  cvar_t *viewlog;
  cvar_t *speeds;
  cvar_t *cameraMode;
  cvar_t *cpustring;
  // Length of the last frame after scaling and clamping, not the real time it took.
  int lastFrameMsec;
  void (*sleepHook)(int usec);
  char version[128];
};

comState_t cs;

}  // namespace

// The default value "detect" marks that detection has not run yet. Once the text has replaced it,
// a further call only prints the text and leaves com_cpuFeatures alone.
void Com_DetectCPU(void) {
  cs.cpustring = Cvar_Get("sys_cpustring", "detect", CVAR_ROM | CVAR_NORESTART | CVAR_PROTECTED);
  if (Y_stricmp(cs.cpustring->string, "detect") == 0) {
    Com_Printf("...detecting CPU, found ");
    // every x86-64 processor has these
    int features = CPU_CMOV | CPU_SSE | CPU_SSE2;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Twelve characters from three registers plus the terminator. The processor returns them in
    // the order EBX, EDX, ECX, hence the swapped copies below.
    char vendor[13] = {0};
    if (__get_cpuid(0, &a, &b, &c, &d)) {
      memcpy(vendor + 0, &b, 4);
      memcpy(vendor + 4, &d, 4);
      memcpy(vendor + 8, &c, 4);
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      if (d & (1u << 15)) features |= CPU_CMOV;
      if (d & (1u << 23)) features |= CPU_MMX;
      if (d & (1u << 25)) features |= CPU_SSE;
      if (d & (1u << 26)) features |= CPU_SSE2;
      if (c & (1u << 19)) features |= CPU_SSE41;
    }
    com_cpuFeatures = features;
    char text[64];
    Com_sprintf(text, sizeof(text), "64-bit %s%s", vendor,
                (features & CPU_SSE41) ? " w/ SSE4.1" : "");
    // Forced, because the cvar is read-only to everyone else.
    Cvar_SetEx("sys_cpustring", text, true);
  }
  Com_Printf("%s\n", cs.cpustring->string);
}

namespace {

void Com_Error_f(void) {
  // Any argument selects the drop error. Com_Error does not return, so the fatal one is reached
  // only without arguments.
  if (Cmd_Argc() > 1) {
    Com_Error(ERR_DROP, "Testing drop error");
  }
  Com_Error(ERR_FATAL, "Testing fatal error");
}

void Com_Crash_f(void) {
  // a real fault, so that the platform's fault handling can be tried
  *(volatile int *)nullptr = 0x12345678;
}

void Com_Freeze_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("freeze <seconds>\n");
    return;
  }
  const double ms = atof(Cmd_Argv(1)) * 1000.0;
  const int start = Com_Milliseconds();
  // A busy loop that serves no events: "freeze 2" spins until more than 2000 ms have passed.
  while (Com_Milliseconds() - start <= ms) {
  }
}

// Applies the ranges that keep the memory sizes inside a signed 32-bit byte count.
void Com_BoundMemoryCvar(const char *name, const char *def, unsigned flags, const char *min) {
  cvar_t *cv = Cvar_Get(name, def, flags);
  Cvar_CheckRange(cv, min, COM_MAX_MEGS, CV_INTEGER);
}

}  // namespace

// Call this before Com_Init, which picks the program's defaults by whether a client is set. Only
// the pointer is kept, so the table must outlive the program's use of it.
void Com_SetClient(const comClient_t *client) { cs.client = client; }
const comClient_t *Com_Client(void) { return cs.client; }
bool Com_IsDedicatedProgram(void) { return cs.client == nullptr; }

// Like the wrappers below, does nothing without a client or when the table leaves the entry empty,
// so callers need not test.
void Com_ClientShutdown(const char *finalmsg, bool quit) {
  if (cs.client && cs.client->Shutdown) cs.client->Shutdown(finalmsg, quit);
}

void Com_ClientDisconnectAndFlush(void) {
  if (cs.client && cs.client->DisconnectIfRunning) cs.client->DisconnectIfRunning(false);
  if (cs.client && cs.client->FlushMemory) cs.client->FlushMemory();
}

void Com_ClientShutdownModules(void) {
  if (cs.client && cs.client->ShutdownCGame) cs.client->ShutdownCGame();
  if (cs.client && cs.client->ShutdownUI) cs.client->ShutdownUI();
}

void Com_ClientStopCinematics(void) {
  if (cs.client && cs.client->StopCinematics) cs.client->StopCinematics();
}

const char *Com_VersionText(void) {
  // Built on the first request and kept; an empty string means it has not been built.
  if (!cs.version[0]) {
#if defined(__clang__)
    const char *toolchain = "clang";
#else
    const char *toolchain = "gcc";
#endif
    Com_sprintf(cs.version, sizeof(cs.version), "%s linux-x86_64-%s %s", PRODUCT_TAG, toolchain,
                __DATE__);
  }
  return cs.version;
}

void Com_SetFrameSleepHook(void (*hook)(int usec)) { cs.sleepHook = hook; }
int Com_LastFrameMsec(void) { return cs.lastFrameMsec; }

void Com_Init(char *commandLine) {
  const bool dedicatedProgram = cs.client == nullptr;

  Com_Printf("%s\n", Com_VersionText());

  // Zero when the point is armed, nonzero when Com_Error jumps back here. A half-started engine
  // cannot be resumed, so any such error ends the program.
  if (sigsetjmp(errorRecoveryPoint, 1)) {
    Sys_Error("Error during initialization");
  }
  errorRecoveryArmed = true;

  Com_InitPushEvent();
  Com_InitSmallZoneMemory();
  Cvar_Init();
  // Set before the start-up lines are applied, so that a "set fs_game" among them comes after this
  // default.
  Cvar_SetEx("fs_game", BASEGAME, true);

  Com_ParseCommandLine(commandLine);

  Cbuf_Init();
  // First pass: the cvars registered below find the values from the start-up lines already in
  // place.
  Com_StartupVariable(nullptr);

  // the upper bound keeps the byte count inside 32 bits
  Com_BoundMemoryCvar("com_zoneMegs", "12", CVAR_ARCHIVE | CVAR_LATCH, "1");
  Com_InitZoneMemory();
  // Com_InitZoneMemory registers the same cvar itself, so the range is applied once more after it.
  Com_BoundMemoryCvar("com_zoneMegs", "12", CVAR_ARCHIVE | CVAR_LATCH, "1");

  Cmd_Init();

  Com_StartupVariable("developer");
  com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
  Cvar_CheckRange(com_developer, nullptr, nullptr, CV_INTEGER);
  Com_StartupVariable("vm_rtChecks");
  cvar_t *rtChecks = Cvar_Get("vm_rtChecks", "15", CVAR_PROTECTED | CVAR_INIT);
  // The default 15 is 1 + 2 + 4 + 8, all four checks on; a value of 11 would leave out the jump
  // target check.
  Cvar_CheckRange(rtChecks, "0", "15", CV_INTEGER);
  Cvar_SetDescription(rtChecks,
                      "Runtime checks in compiled vm code, bitmask:\n 1 - program stack overflow\n"
                      " 2 - opcode stack overflow\n 4 - jump target range\n 8 - data read/write "
                      "range");
  Com_StartupVariable("journal");
  com_journal = Cvar_Get("journal", "0", CVAR_PROTECTED | CVAR_INIT);
  Cvar_CheckRange(com_journal, "0", "2", CV_INTEGER);
  Com_StartupVariable("sv_master1");
  Com_StartupVariable("sv_master2");
  Com_StartupVariable("sv_master3");
  // No master server is named by default: an operator who wants one sets it.
  Cvar_Get("sv_master1", "", CVAR_INIT);
  Cvar_Get("sv_master2", "", CVAR_INIT);
  Cvar_Get("sv_master3", "", CVAR_INIT);
  cvar_t *protocol = Cvar_Get("protocol", "68", 0);
  // Locked only after the lookup, so that a protocol given in a start-up line is in place before
  // the cvar becomes read-only.
  protocol->flags = (protocol->flags & ~CVAR_USER_CREATED) | CVAR_ROM | CVAR_SERVERINFO;
  Cvar_CheckRange(protocol, "0", nullptr, CV_INTEGER);

  // the dedicated program has the key table and its commands too, without a client
  if (cs.client && cs.client->KeyRegisterCommands) {
    cs.client->KeyRegisterCommands();
  } else {
    Key_RegisterCommands();
  }
  // Must come before the journal and the configuration files, which both need files.
  FS_InitFilesystem();

  Com_InitJournaling();

  Com_ExecConfigs();
  // Second pass: the configuration files may have overwritten values, and the command line is to
  // win over them.
  Com_StartupVariable(nullptr);

  if (dedicatedProgram) {
    // The dedicated program cannot go below 1. The client programs accept 0 to 2 and can change
    // mode later through Com_SwitchMode.
    com_dedicated = Cvar_Get("dedicated", "1", CVAR_INIT);
    Cvar_CheckRange(com_dedicated, "1", "2", CV_INTEGER);
  } else {
    com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
    Cvar_CheckRange(com_dedicated, "0", "2", CV_INTEGER);
  }

  // Every file loaded so far must have been released before the hunk is set up.
  if (FS_LoadStackDepth() != 0) {
    Com_Error(ERR_FATAL, "Hunk initialization failed. File system load stack not zero");
  }
  if (dedicatedProgram) {
    Com_BoundMemoryCvar("com_hunkMegs", "56", CVAR_ARCHIVE | CVAR_LATCH, "48");
  } else {
    Com_BoundMemoryCvar("com_hunkMegs", "128", CVAR_ARCHIVE | CVAR_LATCH, "64");
  }
  Com_InitHunkMemory();
  Com_BoundMemoryCvar("com_hunkMegs", dedicatedProgram ? "56" : "128", CVAR_ARCHIVE | CVAR_LATCH,
                      dedicatedProgram ? "48" : "64");

  Cmd_AddCommand("meminfo", Com_Meminfo_f);
  // what the configuration files set is not written back at once
  cvarModifiedFlags &= ~CVAR_ARCHIVE;

  if (!dedicatedProgram) {
    cs.maxfps = Cvar_Get("com_maxfps", "125", 0);
    cs.maxfpsUnfocused = Cvar_Get("com_maxfpsUnfocused", "60", CVAR_ARCHIVE | CVAR_NODEFAULT);
    Cvar_CheckRange(cs.maxfps, "0", "1000", CV_INTEGER);
    Cvar_CheckRange(cs.maxfpsUnfocused, "0", "1000", CV_INTEGER);
    cs.yieldCPU = Cvar_Get("com_yieldCPU", "1", CVAR_ARCHIVE | CVAR_NODEFAULT);
    Cvar_CheckRange(cs.yieldCPU, "0", "16", CV_INTEGER);
  }
  cs.affinityMask = Cvar_Get("com_affinityMask", "0", CVAR_ARCHIVE | CVAR_NODEFAULT);
  // Cleared because the mask is applied further down; otherwise the first frame would apply it
  // again.
  cs.affinityMask->modified = false;
  Cvar_Get("com_blood", "1", CVAR_ARCHIVE | CVAR_NODEFAULT);
  cvar_t *logfile = Cvar_Get("logfile", "0", CVAR_TEMP);
  Cvar_CheckRange(logfile, "0", "4", CV_INTEGER);
  Cvar_SetDescription(logfile,
                      "System console logging:\n 0 - disabled\n 1 - overwrite mode, buffered\n"
                      " 2 - overwrite mode, synced\n 3 - append mode, buffered\n 4 - append mode, "
                      "synced\n");
  com_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
  Cvar_CheckRange(com_timescale, "0", nullptr, CV_FLOAT);
  cs.fixedtime = Cvar_Get("fixedtime", "0", CVAR_CHEAT);
  cs.showtrace = Cvar_Get("com_showtrace", "0", CVAR_CHEAT);
  cs.viewlog = Cvar_Get("viewlog", "0", 0);
  cs.speeds = Cvar_Get("com_speeds", "0", 0);
  cs.cameraMode = Cvar_Get("com_cameraMode", "0", CVAR_CHEAT);
  if (!dedicatedProgram) {
    cvar_t *timedemo = Cvar_Get("timedemo", "0", 0);
    Cvar_CheckRange(timedemo, "0", "1", CV_INTEGER);
    Cvar_Get("cl_paused", "0", CVAR_ROM);
    Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
    com_cl_running = Cvar_Get("cl_running", "0", CVAR_ROM | CVAR_NOTABCOMPLETE);
  }
  Cvar_Get("sv_paused", "0", CVAR_ROM);
  Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
  com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM | CVAR_NOTABCOMPLETE);
  Cvar_Get("com_buildScript", "0", 0);
  Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
  if (!dedicatedProgram) {
    Cvar_Get("com_introplayed", "0", CVAR_ARCHIVE);
    Cvar_Get("com_skipVoLogo", "0", CVAR_ARCHIVE);
  }

  if (com_dedicated->integer) {
    if (!cs.viewlog->integer) {
      Cvar_Set("viewlog", "1");
    }
    // Treated as minimized, so that Com_Frame sleeps the whole remaining time instead of short
    // slices.
    windowMinimized = 1;
  } else {
    windowMinimized = 0;
  }

  // Decided once, here: turning developer on later does not add these commands.
  if (com_developer->integer) {
    Cmd_AddCommand("error", Com_Error_f);
    Cmd_AddCommand("crash", Com_Crash_f);
    Cmd_AddCommand("freeze", Com_Freeze_f);
  }
  Cmd_AddCommand("quit", Com_Quit_f);
  Cmd_AddCommand("changeVectors", MSG_ChangeVectors_f);
  Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
  Cmd_SetCommandCompletionFunc("writeconfig", Com_CompleteCfgName);
  Cmd_AddCommand("game_restart", Com_GameRestart_f);

  Cvar_Get("version", Com_VersionText(), CVAR_ROM | CVAR_SERVERINFO | CVAR_PROTECTED);
  Cvar_Get("//trap_GetValue", "700", CVAR_ROM | CVAR_PROTECTED | CVAR_NOTABCOMPLETE);

  Sys_InitTimer();
  Com_DetectCPU();
  if (cs.affinityMask->integer) {
    Sys_SetAffinityMask(cs.affinityMask->integer);
  }

  byte seed[4];
  Com_RandomBytes(seed, sizeof(seed));
  // Two random bytes make a number from 0 to 65535; bytes 0x34 and 0x12 give 0x1234.
  Netchan_Init(seed[0] | (seed[1] << 8));

  VM_Init();
  SV_Init();

  // Cleared so that the first frame does not take the start-up value for a mode change.
  com_dedicated->modified = false;
  if (!com_dedicated->integer && cs.client) {
    cs.client->Init();
  }

  const bool queued = Com_AddStartupCommands();
  // The opening films are queued only when the command line asked for nothing else to run.
  if (!queued && !com_dedicated->integer && cs.client) {
    if (!Cvar_VariableIntegerValue("com_skipVoLogo")) {
      Cbuf_AddText("cinematic vologo.RoQ\n");
    }
    if (!Cvar_VariableIntegerValue("com_introplayed")) {
      // Marked as played at once; the cvar is archived, so later starts skip the intro.
      Cvar_Set("com_introplayed", "1");
      Cvar_Set("nextmap", "cinematic intro.RoQ");
    }
  }

  if (cs.client && cs.client->StartSubsystemsIfRunning) {
    cs.client->StartSubsystemsIfRunning();
  }

  // Both times are set to now, so that the first frame does not count the time start-up took.
  com_frameStartTime = com_previousFrameStartTime = Com_Milliseconds();
  com_frameTime = com_frameStartTime;

  Sys_ShowConsole(cs.viewlog->integer, false);

  if (cs.client) {
    Cvar_Set("ui_singlePlayerActive", "0");
  }
  com_initComplete = 1;
  // the recovery point dies with this call; the first frame arms its own
  errorRecoveryArmed = false;
  Com_Printf("--- Common Initialization Complete ---\n");
}

// Returns how long the coming frame must last, counted from com_frameStartTime. It runs before the
// frame times are moved on, so their difference is the length of the frame just finished.
int Com_FrameMinMsec(bool noDelay, bool *wait) {
  *wait = !noDelay;
  if (com_dedicated->integer) {
    com_frameBias = 0;
    return SV_MsecUntilNextFrame();
  }
  if (noDelay) {
    com_frameBias = 0;
    return 0;
  }
  int fps = cs.maxfps ? cs.maxfps->integer : 0;
  // An unfocused limit of 0 means no separate limit, and com_maxfps stays in force.
  if (!windowFocused && cs.maxfpsUnfocused && cs.maxfpsUnfocused->integer > 0) {
    fps = cs.maxfpsUnfocused->integer;
  }
  // Whole milliseconds: 125 frames per second give 8, and no limit gives 1.
  int minMsec = fps > 0 ? 1000 / fps : 1;
  // With a target of 8, a frame that took 10 leaves a bias of 2 and the next must last only 6. If
  // it does, the bias returns to 0 and the target to 8, so the average holds.
  com_frameBias += (com_frameStartTime - com_previousFrameStartTime) - minMsec;
  // After a 50 ms hitch the bias would be 42; capped at 8, it makes up for one frame instead of
  // causing a burst of unpaced ones.
  if (com_frameBias > minMsec) {
    com_frameBias = minMsec;
  }
  minMsec -= com_frameBias;
  return minMsec;
}

// A fixed frame time beats the time scale. A scale of 0 stops time only in camera mode; otherwise
// real time passes unscaled.
int Com_ModifyMsec(int realMsec) {
  int msec;
  if (cs.fixedtime->integer) {
    msec = cs.fixedtime->integer;
  } else if (com_timescale->value != 0.0f) {
    msec = (int)((float)realMsec * com_timescale->value);
  } else if (cs.cameraMode->integer) {
    msec = 0;
  } else {
    msec = realMsec;
  }
  // Scaling can round down to nothing: 3 ms at 0.25 gives 0 and is raised to 1, so that time keeps
  // moving. Only a scale of 0 lets 0 through.
  if (msec < 1 && com_timescale->value != 0.0f) {
    msec = 1;
  }
  int bound;
  if (com_dedicated->integer) {
    if (com_sv_running->integer && msec > 500) {
      Com_Printf("Hitch warning: %i msec frame time\n", msec);
    }
    bound = 5000;
  } else {
    // With a local server running, a 300 ms frame counts as 200, so that a long stall does not
    // become one large game step. A client without one may catch up by 5000.
    bound = com_sv_running->integer ? 200 : 5000;
  }
  return msec < bound ? msec : bound;
}

static void Com_Sleep(int usec) {
  if (cs.sleepHook) {
    cs.sleepHook(usec);
    return;
  }
  NET_Sleep(usec);
}

// Runs after the server's frame when "dedicated" has changed. Each branch takes one side down
// before bringing the other up, and the flag is cleared first so that one change causes one
// switch.
static void Com_SwitchMode(void) {
  Cvar_Get("dedicated", "0", 0);
  com_dedicated->modified = false;
  if (com_dedicated->integer) {
    if (cs.client) {
      cs.client->Shutdown("", false);
      cs.client->ClearHunk();
    }
    Sys_ShowConsole(1, true);
    SV_RegisterDedicatedCommands();
    windowMinimized = 1;
  } else {
    SV_Shutdown("dedicated set to 0");
    SV_UnregisterDedicatedCommands();
    if (cs.client) {
      cs.client->Init();
    }
    Sys_ShowConsole(cs.viewlog->integer, false);
    windowMinimized = 0;
    if (cs.client && cs.client->StartSubsystemsIfRunning) {
      cs.client->StartSubsystemsIfRunning();
    }
  }
}

void Com_Frame(bool noDelay) {
  // An error during the frame lands here with a nonzero result. The rest of that frame is lost,
  // including the packet flush and the frame count, and the caller simply starts the next one.
  if (sigsetjmp(errorRecoveryPoint, 1)) {
    // an error abandoned the rest of the frame
    errorRecoveryArmed = false;
    return;
  }
  errorRecoveryArmed = true;

  if (cs.viewlog->modified) {
    // Cleared in dedicated mode too, though the console is then left as it is.
    cs.viewlog->modified = false;
    if (!com_dedicated->integer) {
      Sys_ShowConsole(cs.viewlog->integer, false);
    }
  }
  if (cs.affinityMask->modified) {
    cs.affinityMask = Cvar_Get("com_affinityMask", "0", CVAR_ARCHIVE);
    cs.affinityMask->modified = false;
    Sys_SetAffinityMask(cs.affinityMask->integer);
  }

  int t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
  // Read once for the whole frame: a command may change com_speeds halfway, and the report would
  // then use times that were never taken.
  const bool speeds = cs.speeds->integer != 0;
  if (speeds) {
    t0 = Sys_Milliseconds();
  }

  bool wait;
  const int minMsec = Com_FrameMinMsec(noDelay, &wait);
  if (wait) {
    // The body runs at least once, so a frame that is already late still goes through one sleep
    // call.
    do {
      int remaining = minMsec - (Com_Milliseconds() - com_frameStartTime);
      if (remaining < 0) {
        remaining = 0;
      }
      int timeVal = remaining;
      // Wakes early if the server has a packet due before the frame is.
      if (com_sv_running->integer) {
        const int untilPacket = SV_MsecUntilNextPacket();
        if (untilPacket < timeVal) {
          timeVal = untilPacket;
        }
      }
      int sleep;
      if (!windowMinimized) {
        const int yield = cs.yieldCPU ? cs.yieldCPU->integer : 1;
        // With 8 ms left and a yield of 1, sleeps one slice, then looks again, so that input is
        // picked up during the wait.
        sleep = timeVal < yield ? timeVal : yield;
        // Not needed on the last slice, since the loop is followed by an event pass anyway.
        if (timeVal > sleep) {
          Com_EventLoop();
        }
      } else {
        sleep = timeVal;
      }
      // Half a millisecond short, so as not to oversleep the frame: 1 ms asks for 500
      // microseconds. A time of 0 asks for -500, which the sleep hook has to expect.
      Com_Sleep(sleep * 1000 - 500);
    } while (Com_Milliseconds() - com_frameStartTime < minMsec);
  }

  com_previousFrameStartTime = com_frameStartTime;
  // The event loop's own return value becomes the frame's start time, from which the next wait and
  // the next frame length are measured.
  com_frameStartTime = Com_EventLoop();
  com_frameTime = com_frameStartTime;
  const int realMsec = com_frameStartTime - com_previousFrameStartTime;

  // Commands from the events above run before the server's frame, so they take effect in it.
  Cbuf_Execute();

  const int msec = Com_ModifyMsec(realMsec);
  cs.lastFrameMsec = msec;

  if (speeds) {
    t1 = Sys_Milliseconds();
  }
  SV_Frame(msec);

  // Done before the client part, which then tests the new mode.
  if (com_dedicated->modified) {
    Com_SwitchMode();
  }

  if (!com_dedicated->integer && cs.client) {
    if (speeds) t2 = Sys_Milliseconds();
    // A second pass, so that what arrived during the server's frame reaches the client in this
    // frame and not the next.
    Com_EventLoop();
    Cbuf_Execute();
    if (speeds) t3 = Sys_Milliseconds();
    cs.client->Frame(msec, realMsec);
    if (speeds) t4 = Sys_Milliseconds();
  } else if (speeds) {
    // Equal times make the client part of the report come out as 0 before the renderer times are
    // taken off.
    t2 = t3 = t4 = Sys_Milliseconds();
  }

  NET_FlushPacketQueue();

  if (speeds) {
    // t0 is taken before the wait, so "ev" includes the sleeping while "all" starts only at t1.
    // With t0 to t4 at 0, 10, 14, 15 and 22 and 3 ms in the game module, it prints all 12, sv 1,
    // ev 11.
    Com_Printf("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameCount,
               t4 - t1, t2 - t1 - com_timeGameModule, (t1 - t0) + (t3 - t2),
               t4 - t3 - com_timeRendererFront - com_timeRendererBack, com_timeGameModule,
               com_timeRendererFront, com_timeRendererBack);
  }
  if (cs.showtrace->integer) {
    Com_Printf("%4i traces  (%ib %ip) %4i points\n", cm_stats.traceCount,
               cm_stats.brushTraceCount, cm_stats.patchTraceCount, cm_stats.pointLeafLookups);
    // Reset after printing, so that each line shows the counts since the one before.
    memset(&cm_stats, 0, sizeof(cm_stats));
  }
  com_frameCount++;
  errorRecoveryArmed = false;
}

void Com_Shutdown(void) {
  Com_CloseLogFile();
  Com_CloseJournal();
}

void Com_Quit_f(void) {
  const char *reason = Cmd_ArgsFrom(1);
  // An error is already being handled, so the orderly shutdown below is skipped.
  if (errorEntered) {
    Sys_Quit();
  }
  // the reason lives in the tokenizer, which the shutdown may reuse
  char text[MAX_STRING_CHARS];
  Y_strncpyz(text, reason, sizeof(text));
  // Brackets the shutdown of both server and client, so both must stay between this call and its
  // end.
  VM_BeginForcedUnload();
  SV_Shutdown(text[0] ? text : "Server quit");
  if (cs.client) {
    cs.client->Shutdown(text[0] ? text : "Client quit", true);
  }
  VM_EndForcedUnload();
  // The log and the journal are closed while the file system is still up.
  Com_Shutdown();
  FS_Shutdown(true);
  Sys_Quit();
}
