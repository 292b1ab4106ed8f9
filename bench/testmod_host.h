// The test module's system calls as the module benchmarks serve them. The bytecode
// forms reach the handler with the argument words of their frame; the native form has
// two entries: a lean one that reads only the words of the one call it serves, and
// one that packs the arguments as the server's game entry does, which is what a native
// module pays in the engine.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/vm/vm.h"
#include "tests/modules/testmod.h"

namespace vmbench {

inline intptr_t TestModSyscall(intptr_t *args) {
  return args[0] == TMTRAP_ADD ? args[1] + args[2] : 0;
}

inline intptr_t TestModDllSyscall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t args[3] = {number, 0, 0};
  if (number == TMTRAP_ADD) {
    args[1] = va_arg(ap, intptr_t);
    args[2] = va_arg(ap, intptr_t);
  }
  va_end(ap);
  return TestModSyscall(args);
}

// As many words as the server's game entry packs for its handler.
constexpr int kGameDllWords = 14;

inline intptr_t TestModEngineDllSyscall(intptr_t number, ...) {
  intptr_t args[kGameDllWords];
  va_list ap;
  va_start(ap, number);
  VM_PackDllArgs(args, kGameDllWords, number, ap);
  va_end(ap);
  return TestModSyscall(args);
}

}  // namespace vmbench
