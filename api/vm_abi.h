// What a native game module sees of the virtual machine: the entry points it exports
// and the system-call entry the engine hands it.
#pragma once

#include <cstdint>

// The engine's variadic system-call entry: the call number, then the arguments as
// pointer-sized integers (floats travel as their 32-bit patterns).
typedef intptr_t (*vmDllSystemCall_t)(intptr_t callNum, ...);

// Exported "dllEntry": receives the system-call entry once, right after loading.
typedef void (*vmDllEntry_t)(vmDllSystemCall_t syscalls);

// Exported "vmMain": entry number and three arguments; the result comes back whole.
typedef intptr_t (*vmMainFunc_t)(int32_t command, int32_t arg0, int32_t arg1, int32_t arg2);

// Marks the two exports of a native module.
#define DV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Slots, and the file-name stems the engine loads them from.
enum { VM_SLOT_GAME = 0, VM_SLOT_CGAME = 1, VM_SLOT_UI = 2, VM_SLOT_COUNT = 3 };
