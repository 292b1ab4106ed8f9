// The runtime the Windows platform layer leans on in a test program: zone memory
// (listings are zone copies), cvars, the command table and the file system.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/core/common.h"
#include "common/files/files.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "tests/win32/win_test.h"

int winTestFirstMilliseconds = -1;
sigjmp_buf winTestExitJump;
int winTestExitStatus;
std::string winTestExitMessage;

std::string winTestPrinted;

static void WinTest_CollectPrint(const char *text) { winTestPrinted += text; }

WinTestPrintCapture::WinTestPrintCapture() {
  winTestPrinted.clear();
  Sys_SetPrintHook(WinTest_CollectPrint);
}

WinTestPrintCapture::~WinTestPrintCapture() { Sys_SetPrintHook(nullptr); }

[[noreturn]] void WinTest_CatchExit(int status, const char *message) {
  winTestExitStatus = status;
  winTestExitMessage = message ? message : "";
  siglongjmp(winTestExitJump, 1);
}

[[noreturn]] void WinTest_UnexpectedExit(int status, const char *message) {
  fprintf(stderr, "test program: unexpected exit %d: %s\n", status, message ? message : "");
  fflush(stderr);
  ExitProcess(3);
}

namespace {

class WinRuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    winTestFirstMilliseconds = Sys_Milliseconds();
    Sys_SetExitHook(WinTest_UnexpectedExit);
    Harness_InitCore(nullptr, nullptr);
    Com_ResetErrorState();
    // The file system on a folder of its own (the console's history is written there).
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string home = std::string(temp) + "dvwin_home";
    CreateDirectoryA(home.c_str(), nullptr);
    CreateDirectoryA((home + "\\yxdv4").c_str(), nullptr);
    if (FILE *cfg = fopen((home + "\\yxdv4\\default.cfg").c_str(), "wb")) {
      fputs("// what the test programs start with\n", cfg);
      fclose(cfg);
    }
    Cvar_Set("fs_basepath", home.c_str());
    Cvar_Set("fs_homepath", home.c_str());
    FS_InitFilesystem();
  }
};

::testing::Environment *const winRuntimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new WinRuntimeEnvironment);

}  // namespace
