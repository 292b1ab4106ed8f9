/*
 * Starts one engine inside the test process, with its clock, frame sleep and client calls replaced
 * by functions that the tests can steer and inspect. The environment's SetUp writes a default.cfg,
 * installs these hooks, calls Com_Init and then saves the calls and printing of the start-up. From
 * then on time moves only when a test sets the clock or a frame sleeps. RunDedicated shares none
 * of this state: it runs the dedicated program as a child process and returns its exit status and
 * output.
 */
#include "tests/common/core/startup/startup_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"

namespace startup {
namespace {

int g_clock = 1000;
int TestClock() { return g_clock; }
// The frame's wait moves the clock by the time it would have slept.
std::vector<int> g_sleeps;
// Rounds to the nearest millisecond, because the clock counts whole ones: a sleep of 7500
// microseconds moves it by (7500 + 500) / 1000 = 8 ms.
void TestSleep(int usec) {
  g_sleeps.push_back(usec);
  g_clock += (usec + 500) / 1000;
}

std::vector<std::string> g_calls;
std::vector<std::string> g_initCalls;
std::string g_initOutput;
void Rec(const char *what) { g_calls.push_back(what); }
void TInit() {
  Rec("Init");
  Cvar_Get("cl_running", "1", CVAR_ROM | CVAR_NOTABCOMPLETE);
  // The variable is registered as read-only, so the value is set with the force argument.
  Cvar_SetEx("cl_running", "1", true);
}
void TFrame(int, int) { Rec("Frame"); }
void TShutdown(const char *, bool) { Rec("Shutdown"); }
void TClearHunk() { Rec("ClearHunk"); }
void TStart() { Rec("StartSubsystems"); }
void TDisconnect(bool) { Rec("Disconnect"); }
void TShutdownAll() { Rec("ShutdownAll"); }
bool TRestarting() { return false; }
void TSystemInfo(bool) {}
void TKeys() { Rec("KeyRegisterCommands"); }
void TBindings(fileHandle_t f) { FS_Printf(f, "unbindall\r\n"); }

// The entries are matched to the members of comClient_t by position, so their order has to follow
// that type.
const comClient_t testClient = {TInit,       TFrame,     TShutdown,  TClearHunk,
                                TStart,      TDisconnect, TShutdownAll, TRestarting,
                                TSystemInfo, TKeys,      TBindings};

dvtest::TempDir *g_dir;

class StartupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dir = new dvtest::TempDir();
    g_dir->write("yxdv4/default.cfg", "set startup_default 1\n");
    // The hooks and the client table go in before Com_Init, so that start-up already runs on them.
    Sys_SetTestClock(TestClock);
    Com_SetFrameSleepHook(TestSleep);
    Com_SetClient(&testClient);
    // Static storage keeps the text alive after SetUp returns, should the engine still point into
    // it.
    static char commandLine[MAX_SYS_CMDLINE];
    std::snprintf(commandLine, sizeof(commandLine),
                  "+set fs_basepath %s +set fs_homepath %s +set com_hunkMegs 64 +set "
                  "com_zoneMegs 16 +set sv_cheats 1",
                  g_dir->str().c_str(), g_dir->str().c_str());
    dvtest::PrintCapture quiet;
    Com_Init(commandLine);
    // A copy, because tests clear the live list between steps.
    g_initCalls = g_calls;
    g_initOutput = quiet.text();
  }
  void TearDown() override { delete g_dir; }
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

}  // namespace

const std::string &HomeDir() {
  // Filled on the first call, which must come after SetUp has created g_dir.
  static std::string s = g_dir->str();
  return s;
}
std::string GameDir() { return HomeDir() + "/yxdv4"; }
void SetClock(int ms) { g_clock = ms; }
int Clock() { return g_clock; }
std::vector<int> &Sleeps() { return g_sleeps; }
std::vector<std::string> &ClientCalls() { return g_calls; }
const std::vector<std::string> &InitClientCalls() { return g_initCalls; }
const std::string &InitOutput() { return g_initOutput; }

ProgramRun RunDedicated(const std::string &dir, const std::vector<std::string> &args,
                        const std::string &input) {
  std::string in = dir + "/stdin.txt", out = dir + "/stdout.txt";
  std::ofstream(in) << input;
  std::string cmd = std::string("'") + DV_DED_PROGRAM + "' +set fs_basepath '" + dir +
                    "' +set fs_homepath '" + dir + "' +set net_enabled 0";
  for (const auto &a : args) {
    // The single quotes make the shell pass an argument with spaces or semicolons as one word.
    cmd += " '" + a + "'";
  }
  cmd += " <'" + in + "' >'" + out + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream f(out);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A program ended by a signal has no exit status and is reported as -1.
  return ProgramRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text};
}

}  // namespace startup
