// What common code needs to know of the platform it is built for, in the platform's
// own terms: the recovery point's jump buffer, the calling convention of code that
// compiled module code calls, and the socket types.
#pragma once

#include <csetjmp>

// Functions called from compiled module code and the entry of that code use the
// x86-64 System V convention, which is this platform's own.
#define SYS_JIT_ABI

// Compiled module code calls system-call handlers directly.
#define SYS_JIT_NATIVE_ABI 1
