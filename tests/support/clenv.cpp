/*
 * Brings up the engine's client for a test program and then steps it by hand. SetUp puts the test
 * clock, the sleep hook and the null renderer's configuration in place before Com_Init runs;
 * afterwards ClientFrame moves clockNow on and runs one CL_Frame. A drop error during a frame
 * comes back as text, since the frame runs under the recovery point.
 */
#include "tests/support/clenv.h"

#include <cstdio>
#include <memory>

#include "client/client.h"
#include "common/core/common.h"
#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "common/net/net.h"
#include "renderer/renderer_standin.h"
#include "tests/support/svpeer.h"

namespace dvtest {

namespace {

std::string g_startText;

int ClientClock() { return clockNow; }
void NoClientSleep(int) {}

void RunClientFrame(void *arg) {
  const int msec = *static_cast<int *>(arg);
  CL_Frame(msec, msec);
}

}  // namespace

const TempDir &ClientHome() {
  // Kept for the whole program: the engine holds paths into it until the end.
  static TempDir *home = new TempDir();
  return *home;
}

const std::string &ClientStartText() { return g_startText; }

void ClientEnvironment::SetUp() {
  clockNow = options_.clockStart;
  Sys_SetTestClock(ClientClock);
  Com_SetFrameSleepHook(NoClientSleep);
  NET_SetNumericResolver(true);
  RE_NullSetTestConfig(options_.width, options_.height, 2048, 0);
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  static char commandLine[MAX_SYS_CMDLINE];
  // snprintf returns the length the whole text needs, so the check below catches a line that was
  // cut short.
  const int length = std::snprintf(
      commandLine, sizeof(commandLine),
      "+set fs_basepath %s +set fs_homepath %s +set net_enabled 1 +set net_ip 127.0.0.1 "
      "+set net_port %d +set net_socksEnabled 0 +set sv_pure 0 +set com_hunkMegs 64 "
      "+set com_zoneMegs 32 +set vm_ui 0 +set vm_cgame 0 +set ui_printFrames 1 "
      "+set cg_printFrames 1 %s",
      BinaryDir().c_str(), ClientHome().str().c_str(), port, options_.settings.c_str());
  ASSERT_LT(length, (int)sizeof(commandLine));
  Com_SetClient(CL_ClientTable());
  std::unique_ptr<PrintCapture> quiet;
  if (options_.quiet) quiet = std::make_unique<PrintCapture>();
  Com_Init(commandLine);
  NET_Init();
  // Copied while quiet still lives, because the next outermost capture clears the shared text.
  if (quiet) g_startText = quiet->text();
}

void ClientEnvironment::TearDown() {
  EXPECT_EQ(NET_NonLoopbackSends(), 0) << "the tests sent packets off this machine";
  // The TempDir in ClientHome is never deleted, so its destructor does not remove the folder.
  std::error_code ignored;
  std::filesystem::remove_all(ClientHome().path(), ignored);
}

std::string ClientFrame(int msec) {
  PrintCapture capture;
  clockNow += msec;
  if (!RunUnderRecoveryPoint(RunClientFrame, &msec)) {
    // Keeps what the frame printed before the drop, in front of the error.
    return capture.text() + "ERROR: " + LastDropMessage();
  }
  return capture.text();
}

std::string CallLog() { return RE_NullCallLog(); }
void ClearCallLog() { RE_NullClearLog(); }

}  // namespace dvtest
