// The test module's entry and system-call numbers, shared by its two builds and the
// tests that load it.
#pragma once

enum {
  TM_ADD = 0,      // a0 + a1
  TM_FIB = 1,      // fib(a0), recursively
  TM_LOOP = 2,     // sum over i < a0 of (i * i) ^ (i >> 3)
  TM_COPY = 3,     // a0 rounds of a byte store, a 256-byte block copy and a byte load
  TM_FLOAT = 4,    // x = x * 0.999 + i * 0.001 for i < a0, from x = a1; returns (int)(x * 1000)
  TM_SYSCALLS = 5, // sum over i < a0 of trap_add(i, 3)
  TM_NESTED = 6,   // trap_nested(a0) + 1; the engine calls TM_ADD(a0, 100) back
  TM_EMPTY = 7,    // 0
  TM_STRING = 8,   // trap_checksum("hello dravik", 12)
  TM_DIVIDE = 9,   // a0 / a1, signed; a1 = 0 faults
  TM_POKE = 10,    // stores 1 at address a0: masked in bytecode, a fault natively
};

enum {
  TMTRAP_ADD = 1,       // a + b
  TMTRAP_NESTED = 2,    // VM_Call(module, TM_ADD, a, 100)
  TMTRAP_CHECKSUM = 3,  // sum of (byte * (index + 1)) over a buffer
};
