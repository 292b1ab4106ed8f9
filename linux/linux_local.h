// What the files of the Linux platform layer share among themselves.
#pragma once

// Whether a console line is waiting: injected, already read, or readable on fd 0.
bool Con_InputWaiting(void);
