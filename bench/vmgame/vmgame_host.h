// The engine side of the game-like module for the benchmarks: its system calls, as a
// bytecode dispatcher (addresses translated and range-checked) and as the native
// entry, and the three ways of loading it.
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/vmgame/vmgame.h"
#include "common/core/common.h"
#include "common/vm/vm_local.h"

namespace vmgame {

inline virtualMachine_t *&Current() {
  static virtualMachine_t *vm;
  return vm;
}

inline uint8_t *At(uint32_t a, uint32_t length) {
  virtualMachine_t *vm = Current();
  VM_CheckDataRange(vm, a, length);
  return vm->dataBase + (a & vm->dataMask);
}

inline intptr_t Syscall(intptr_t *args) {
  switch (args[0]) {
    case VGTRAP_TRACE:
      return VG_Trace(At((uint32_t)args[1], VG_TRACE), At((uint32_t)args[2], 12), At((uint32_t)args[3], 12));
    case VGTRAP_LINK:
      return VG_Link(At((uint32_t)args[1], VG_RECORD));
    default:
      return 0;
  }
}

inline intptr_t DllSyscall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t r = 0;
  if (number == VGTRAP_TRACE) {
    uint8_t *trace = (uint8_t *)va_arg(ap, intptr_t);
    const uint8_t *start = (const uint8_t *)va_arg(ap, intptr_t);
    const uint8_t *end = (const uint8_t *)va_arg(ap, intptr_t);
    r = VG_Trace(trace, start, end);
  } else if (number == VGTRAP_LINK) {
    r = VG_Link((uint8_t *)va_arg(ap, intptr_t));
  }
  va_end(ap);
  return r;
}

// A bytecode slot for a benchmark: loaded from image bytes, then interpreted or compiled.
inline bool SetUpSlot(virtualMachine_t *vm, const std::vector<uint8_t> &image, bool compiled,
                      vmSystemCall_t systemCall) {
  memset(vm, 0, sizeof(*vm));
  vm->name = "ybgame";
  vm->systemCall = systemCall;
  if (VM_LoadImage(vm, image.data(), (int)image.size(), 1, -2)) return false;
  vm->instructionCount = VM_LittleLong(image.data() + 4);
  vm->programStack = (int32_t)(vm->dataMask + 1);
  vm->stackBottom = vm->programStack - VM_STACK_SIZE;
  const int ok = compiled ? VM_CompileX86(vm, image.data()) : VM_PrepareInterpreter2(vm, image.data());
  vm->compiled = compiled ? 1 : 0;
  return ok != 0;
}

struct Modules {
  virtualMachine_t interp, compiled, native;
  bool ok = false;
};

// Loads the three forms once the engine core is up; ok says whether all three are there.
inline Modules &Load() {
  static Modules m;
  static bool tried = false;
  if (tried) return m;
  tried = true;
  const std::string dir = std::string(DV_BINARY_DIR) + "/bench/vmgame/";
  std::ifstream in(dir + "vmgame.yvm", std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  void *lib = dlopen((dir + "vmgamex86_64.so").c_str(), RTLD_NOW);
  if (image.empty() || !lib) return m;
  auto dllEntry = (vmDllEntry_t)dlsym(lib, "dllEntry");
  m.native.name = "ybgame";
  m.native.dataMask = 0xFFFFFFFFu;
  m.native.entryPoint = (vmMainFunc_t)dlsym(lib, "vmMain");
  if (!dllEntry || !m.native.entryPoint) return m;
  dllEntry(DllSyscall);
  if (!SetUpSlot(&m.interp, image, false, Syscall) || !SetUpSlot(&m.compiled, image, true, Syscall)) return m;
  m.ok = true;
  return m;
}

// One run of the kernel in the given form.
inline int32_t Run(virtualMachine_t *vm, int frames) {
  Current() = vm;
  return (int32_t)VM_Call(vm, 1, VG_RUN, frames);
}

}  // namespace vmgame
