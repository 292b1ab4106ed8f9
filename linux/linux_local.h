// What the files of the Linux platform layer share among themselves.
#pragma once

// Whether a console line is waiting: injected, already read, or readable on fd 0.
bool Con_InputWaiting(void);
// Makes SIGINT, SIGTERM and SIGHUP ask for a quit and ignores SIGPIPE; the programs
// call it at start-up (test programs keep the default actions).
void Sys_InitQuitSignals(void);
// A quit signal arrived and its "quit" has not been handed on yet; the first call after
// it answers true once.
bool Sys_QuitRequestWaiting(void);
bool Sys_TakeQuitRequest(void);
