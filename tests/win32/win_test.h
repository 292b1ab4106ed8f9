// What the Windows test programs share.
#pragma once

#include <csetjmp>
#include <string>

#include "common/core/common.h"

// The exit hook every test program runs with: an unexpected program end reports its
// text and ends the test program at once (the fatal end would otherwise wait for its
// console window to be closed).
[[noreturn]] void WinTest_UnexpectedExit(int status, const char *message);

// What Sys_Milliseconds answered at its first call, made before anything else runs.
extern int winTestFirstMilliseconds;

// Catching an expected program end: arm with sigsetjmp(winTestExitJump, 1) and
// Sys_SetExitHook(WinTest_CatchExit); the status and text land here.
extern sigjmp_buf winTestExitJump;
extern int winTestExitStatus;
extern std::string winTestExitMessage;
[[noreturn]] void WinTest_CatchExit(int status, const char *message);

// Everything printed while a WinTestPrintCapture lives collects here.
extern std::string winTestPrinted;
struct WinTestPrintCapture {
  WinTestPrintCapture();
  ~WinTestPrintCapture();
};
