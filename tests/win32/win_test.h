// What the Windows test programs share.
#pragma once

// The exit hook every test program runs with: an unexpected program end reports its
// text and ends the test program at once (the fatal end would otherwise wait for its
// console window to be closed).
[[noreturn]] void WinTest_UnexpectedExit(int status, const char *message);

// What Sys_Milliseconds answered at its first call, made before anything else runs.
extern int winTestFirstMilliseconds;
