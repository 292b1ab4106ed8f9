// Processor faults under Wine: on the main thread the unhandled-exception filter turns
// one into a drop error that names the code and the address as an offset into the
// program (" (VMA)"), so the game is dropped and the next frame runs (twice in a row
// here); on another thread, and for a breakpoint, the process ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <csetjmp>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/win32/win_test.h"
#include "win32/win_local.h"

namespace {

std::string printed;
void Capture(const char *text) { printed += text; }

// An address the compiler cannot see through: a write there is a real fault.
volatile uintptr_t badAddress = 16;

__attribute__((noinline)) void WriteThroughNull(void) { *(volatile int *)badAddress = 1; }

TEST(WinFaults, AccessViolationOnTheMainThreadDropsTheGameTwice) {
  Sys_SetMainThread();
  SetUnhandledExceptionFilter(Sys_ExceptionFilter);
  Sys_SetPrintHook(Capture);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    printed.clear();
    Com_ResetErrorState();
    volatile bool recovered = false;
    if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
      errorRecoveryArmed = true;
      WriteThroughNull();
      ADD_FAILURE() << "no fault";
    } else {
      recovered = true;
    }
    errorRecoveryArmed = false;
    EXPECT_TRUE(recovered);
    EXPECT_NE(printed.find("Unhandled exception caught\nException Code: ACCESS_VIOLATION\n"
                           "Exception Address: "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(" (VMA)"), std::string::npos) << printed;
  }
  Sys_SetPrintHook(nullptr);
  Com_ResetErrorState();
}

DWORD WINAPI FaultingThread(void *) {
  WriteThroughNull();
  return 0;
}

TEST(WinFaultsDeathTest, FaultOnAnotherThreadEndsTheProcess) {
  EXPECT_EXIT(
      {
        Sys_SetMainThread();
        SetUnhandledExceptionFilter(Sys_ExceptionFilter);
        HANDLE t = CreateThread(nullptr, 0, FaultingThread, nullptr, 0, nullptr);
        WaitForSingleObject(t, 10000);
        ExitProcess(0);
      },
      ::testing::ExitedWithCode(1), "Exception Code: ACCESS_VIOLATION");
}

TEST(WinFaultsDeathTest, BreakpointEndsTheProcessWithoutAReport) {
  EXPECT_EXIT(
      {
        Sys_SetMainThread();
        SetUnhandledExceptionFilter(Sys_ExceptionFilter);
        DebugBreak();
        ExitProcess(0);
      },
      ::testing::ExitedWithCode((int)0x80000003), "");
}

}  // namespace
