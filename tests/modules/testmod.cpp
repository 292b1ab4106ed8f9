// The test module as a native library; testmod.asm is the same logic in bytecode.
#include <cstdint>
#include <cstring>

#include "api/vm_abi.h"
#include "tests/modules/testmod.h"

// Runs small integer, memory, float and callback workloads, one chosen by each vmMain command, and
// returns a 32-bit result. dllEntry has to store the engine's callback before a command that makes
// system calls runs. Sums are kept unsigned so that overflow wraps instead of being undefined.
static vmDllSystemCall_t tm_syscall;

static const char tm_hello[] = "hello dravik";
static uint8_t tm_src[256];
static uint8_t tm_dst[256];

static int32_t TM_Fib(int32_t n) {
  if (n < 2) return n;
  return (int32_t)((uint32_t)TM_Fib(n - 1) + (uint32_t)TM_Fib(n - 2));
}

static int32_t TM_Loop(int32_t n) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < n; i++) {
    sum += ((uint32_t)i * (uint32_t)i) ^ (uint32_t)(i >> 3);
  }
  return (int32_t)sum;
}

static int32_t TM_Copy(int32_t n) {
  uint32_t acc = 0;
  for (int32_t r = 0; r < n; r++) {
    tm_src[r & 255] = (uint8_t)r;
    std::memmove(tm_dst, tm_src, 256);
    // Early rounds read slots not yet written: round 1 reads slot 7, which is 0 on a first call
    // but 7 after an earlier call of 8 or more rounds.
    acc += tm_dst[((uint32_t)r * 7) & 255];
  }
  return (int32_t)acc;
}

static int32_t TM_Float(int32_t n, int32_t x0bits) {
  float x;
  // The argument carries the float's bits, not its value: 0x3F800000 starts from 1.0.
  std::memcpy(&x, &x0bits, 4);
  for (int32_t i = 0; i < n; i++) {
    x = x * 0.999f + (float)i * 0.001f;
  }
  const float f = x * 1000.0f;
  // NaN fails both comparisons, so it yields INT32_MIN like an out-of-range value, whose cast
  // would be undefined.
  return (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT32_MIN;
}

static int32_t TM_Syscalls(int32_t n) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < n; i++) {
    sum += (uint32_t)tm_syscall(TMTRAP_ADD, (intptr_t)i, (intptr_t)3);
  }
  return (int32_t)sum;
}

// The processor's own division, so that a zero divisor faults as compiled module code
// would, whatever the compiler makes of a C++ division.
static int32_t TM_Divide(int32_t a, int32_t b) {
  int32_t quotient = a;
  int32_t remainder;
  // cltd overwrites edx before idivl reads the divisor, so the early clobber keeps b out of that
  // register. INT32_MIN / -1 faults too.
  __asm__ volatile("cltd\n\tidivl %2" : "+a"(quotient), "=&d"(remainder) : "r"(b) : "cc");
  (void)remainder;
  return quotient;
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { tm_syscall = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  (void)a2;
  switch (command) {
    case TM_ADD: return (int32_t)((uint32_t)a0 + (uint32_t)a1);
    case TM_FIB: return TM_Fib(a0);
    case TM_LOOP: return TM_Loop(a0);
    case TM_COPY: return TM_Copy(a0);
    case TM_FLOAT: return TM_Float(a0, a1);
    case TM_SYSCALLS: return TM_Syscalls(a0);
    // The engine re-enters vmMain before this call returns: a0 = 5 gives 105, then 106.
    case TM_NESTED: return (int32_t)((uint32_t)tm_syscall(TMTRAP_NESTED, (intptr_t)a0) + 1u);
    case TM_DIVIDE: return TM_Divide(a0, a1);
    case TM_POKE:
      *(volatile int32_t *)(uintptr_t)(uint32_t)a0 = 1;
      return 0;
    case TM_STRING: return (int32_t)tm_syscall(TMTRAP_CHECKSUM, (intptr_t)tm_hello, (intptr_t)12);
    default: return 0;
  }
}
