// What common code needs to know of the platform it is built for, in Windows' terms.
#pragma once

#include <csetjmp>

// The recovery point: a jump that restores the registers only. The run time's
// unwinding jump would walk the stack frames, and frames of compiled module code carry
// no unwind data; the engine's code that an error unwinds owns no destructors anyway.
typedef jmp_buf sigjmp_buf;
#define sigsetjmp(buffer, saveMask) _setjmp((buffer), nullptr)
#define siglongjmp(buffer, value) longjmp((buffer), (value))

// Compiled module code calls the engine with the x86-64 System V convention (arguments
// in rdi, rsi, rdx, rcx), as on every other platform; the functions it calls and its
// entry are declared with that convention here, so one code generator serves both.
#define SYS_JIT_ABI __attribute__((sysv_abi))

// System-call handlers use the Windows convention, so compiled code reaches them
// through a bridge.
#define SYS_JIT_NATIVE_ABI 0
