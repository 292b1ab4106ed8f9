/*
 * Brings up one engine for the whole test run and lets the tests steer it. SetUp writes the game
 * files, installs the memory device, the clock and the client table, and only then calls Com_Init,
 * since start-up already uses them. The helpers act on that running engine: a restart stops sound,
 * swaps the device and starts again, while a capture collects what is printed. Time is a counter
 * that moves only through sleeps and AdvanceClock, so no test waits for real time.
 */
#include "tests/sound/sound_env.h"

#include "client/client.h"

#include <cstdio>
#include <filesystem>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "common/files/files.h"

namespace sndtest {
namespace {

int g_clock = 1000;
int TestClock() { return g_clock; }
// Microseconds are rounded to the nearest millisecond: 1500 moves the clock by 2, while anything
// under 500 leaves it where it is.
void TestSleep(int usec) { g_clock += (usec + 500) / 1000; }

void TInit() {
  Cvar_Get("cl_running", "1", CVAR_ROM | CVAR_NOTABCOMPLETE);
  // The forced set gets past the read-only flag if the variable already existed with another
  // value.
  Cvar_SetEx("cl_running", "1", true);
}
void TFrame(int, int realMsec) { S_Update(realMsec); }
void TShutdown(const char *, bool) { S_Shutdown(); }
void TNothing() {}
// The client sets its flags, then starts sound and begins registration (the tests
// call this only while sound is stopped).
void TStart() {
  CL_SetSoundStarted(true);
  S_Init();
  CL_SetSoundRegistered(true);
  S_BeginRegistration();
}
void TDisconnect(bool) {}
bool TRestarting() { return false; }
void TSystemInfo(bool) {}
void TBindings(fileHandle_t f) { FS_Printf(f, "unbindall\r\n"); }

const comClient_t testClient = {TInit,   TFrame,      TShutdown,   TNothing,
                                TStart,  TDisconnect, TNothing,    TRestarting,
                                TSystemInfo, TNothing, TBindings};

// Owned by the environment, from SetUp to TearDown. The file helpers dereference it unchecked, so
// they must not run outside that span.
dvtest::TempDir *g_dir;
std::string g_startOutput;

class SoundEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dir = new dvtest::TempDir();
    g_dir->write("yxdv4/default.cfg", "//\n");
    const wavwriter::Spec hit;  // the default sound: 22050 Hz mono, 2205 frames
    g_dir->write("yxdv4/sound/feedback/hit.wav", wavwriter::Wav(hit, wavwriter::Tone(hit, 2205, 880, 0.5)));
    const memDeviceFormat_t format = DefaultFormat();
    MemDevice_Install(&format);
    Sys_SetTestClock(TestClock);
    Com_SetFrameSleepHook(TestSleep);
    Com_SetClient(&testClient);
    static char commandLine[MAX_SYS_CMDLINE];
    std::snprintf(commandLine, sizeof(commandLine),
                  "+set fs_basepath %s +set fs_homepath %s +set com_hunkMegs 128 +set "
                  "com_zoneMegs 16 +set net_enabled 0 +set dmaHD_enable 0",
                  g_dir->str().c_str(), g_dir->str().c_str());
    dvtest::PrintCapture capture;
    Com_Init(commandLine);
    Com_Frame(false);  // runs what start-up queued (the logo cinematic)
    const size_t at = capture.text().find("------ Initializing Sound");
    // Without the heading the whole output is kept, so a failing comparison shows what start-up
    // did print.
    g_startOutput = at == std::string::npos ? capture.text() : capture.text().substr(at);
  }
  void TearDown() override {
    // Sound stops while its device is still installed, and the directory goes last.
    S_Shutdown();
    MemDevice_Install(nullptr);
    delete g_dir;
  }
};

// This runs before main, and googletest takes ownership of the object.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

}  // namespace

std::string GameDir() { return g_dir->str() + "/yxdv4"; }
const std::string &StartOutput() { return g_startOutput; }

void WriteGameFile(const std::string &relative, const std::string &bytes) {
  g_dir->write("yxdv4/" + relative, bytes);
}

void RemoveGameFile(const std::string &relative) {
  std::error_code ec;
  // The error code form does not throw, so removing a file that is not there is harmless.
  std::filesystem::remove(GameDir() + "/" + relative, ec);
}

memDeviceFormat_t DefaultFormat() { return memDeviceFormat_t{2, 16, 22050, 16384}; }

std::string Restart(const memDeviceFormat_t &format) {
  dvtest::PrintCapture capture;
  S_Shutdown();
  MemDevice_Install(&format);
  TStart();
  return capture.text();
}

std::string RestartOnPlatformDevice() {
  dvtest::PrintCapture capture;
  S_Shutdown();
  MemDevice_Install(nullptr);
  TStart();
  return capture.text();
}

void AdvanceClock(int msec) { g_clock += msec; }

std::string Exec(const std::string &command) {
  dvtest::PrintCapture capture;
  Cmd_ExecuteString(command.c_str());
  return capture.text();
}

}  // namespace sndtest
