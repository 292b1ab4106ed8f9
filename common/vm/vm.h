// The virtual machine: the three game-module slots, loading a module as a native
// library or as a checked bytecode image, entering it through VM_Call, and the range
// checks the system-call dispatchers apply to module memory.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "api/vm_abi.h"

// The engine-side handler of one module's system calls: args[0] is the call number,
// args[1..15] the arguments as module words (addresses not translated).
typedef intptr_t (*vmSystemCall_t)(intptr_t *args);

// Module words: a float travels as its 32-bit pattern in the low half of a word, as an
// argument and as a result.
inline float VM_WordFloat(intptr_t word) {
  const int32_t bits = (int32_t)word;
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}
inline intptr_t VM_FloatWord(float f) {
  int32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  return (intptr_t)bits;
}

typedef enum {
  VMMODE_NATIVE = 0,       // native library, falling back to bytecode
  VMMODE_INTERPRETED = 1,  // bytecode, interpreted
  VMMODE_COMPILED = 2      // bytecode, compiled (falls back to the interpreter)
} vmMode_t;

typedef struct vmSymbol_s {
  struct vmSymbol_s *next;
  int32_t value;         // instruction number
  int32_t profileCount;  // samples, reported and reset by "vmprofile"
  char name[1];          // allocated to fit
} vmSymbol_t;

typedef struct virtualMachine_s {
  vmSystemCall_t systemCall;
  uint8_t *dataBase;
  int32_t *opStack;
  int32_t programStack;
  int32_t stackBottom;
  const char *name;
  int32_t index;
  void *dllHandle;
  vmMainFunc_t entryPoint;
  vmDllSystemCall_t dllSystemCall;
  void (*destroy)(struct virtualMachine_s *vm);
  int32_t compiled;
  void *codeBase;
  uint32_t codeSize;
  int32_t codeLength;
  int32_t instructionCount;
  uint32_t dataMask;
  uint32_t dataLength;
  uint32_t exactDataLength;
  uint32_t dataAlloc;
  int32_t numSymbols;
  vmSymbol_t *symbols;
  int32_t callLevel;
  int32_t breakCount;
  int32_t *jumpTargets;
  int32_t numJumpTargets;
  uint32_t crc32sum;
  int32_t forceDataMask;
  int32_t privateFlag;
  // Where each active interpreted call returns to, and the frame it returns to, in the
  // order of the calls. It lives outside the data segment so a module cannot forge a
  // return.
  struct vmReturn_s *returnStack;
  int32_t returnShift;  // every frame of the module takes at least 1 << returnShift bytes
} virtualMachine_t;

// The argument words of a native module's variadic system call: args[0] = callNum, then
// count - 1 words from ap.
void VM_PackDllArgs(intptr_t *args, int count, intptr_t callNum, va_list ap);

void VM_Init(void);
virtualMachine_t *VM_Create(int index, vmSystemCall_t systemCall, vmDllSystemCall_t dllSystemCall,
                            vmMode_t mode);
virtualMachine_t *VM_Restart(virtualMachine_t *vm);
void VM_Free(virtualMachine_t *vm);
void VM_FreeAll(void);
void VM_BeginForcedUnload(void);
void VM_EndForcedUnload(void);
intptr_t VM_Call(virtualMachine_t *vm, int nargs, int32_t command, ...);
void VM_CheckDataRange(const virtualMachine_t *vm, uint32_t offset, uint32_t length);
// The test of VM_CheckDataRange without the error, for callers that name themselves in it.
bool VM_DataRangeValid(const virtualMachine_t *vm, uint32_t offset, uint32_t length);
void VM_CheckDataRangePair(const virtualMachine_t *vm, uint32_t dest, uint32_t src, uint32_t length);
