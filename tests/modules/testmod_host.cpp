/*
 * Answers the test module's system calls through one switch. The variadic native entry gathers its
 * arguments into an array and hands them to the bytecode handler, so both module kinds get the
 * same results. The nested call and the checksum use g_module, which must be set first.
 */
#include "tests/modules/testmod_host.h"

#include <cstdarg>
#include <fstream>
#include <iterator>

#include "tests/modules/testmod.h"

namespace testmod {

virtualMachine_t *g_module;

intptr_t ModuleSyscall(intptr_t *args) {
  switch (args[0]) {
    case TMTRAP_ADD:
      return args[1] + args[2];
    case TMTRAP_NESTED:
      return VM_Call(g_module, 2, TM_ADD, (int32_t)args[1], 100);
    case TMTRAP_CHECKSUM: {
      const uint8_t *p;
      const int32_t n = (int32_t)args[2];
      // A native module passes a real pointer, a bytecode module an offset to check and mask.
      if (g_module->entryPoint) {
        p = (const uint8_t *)args[1];
      } else {
        VM_CheckDataRange(g_module, (uint32_t)args[1], (uint32_t)n);
        p = g_module->dataBase + ((uint32_t)args[1] & g_module->dataMask);
      }
      int32_t sum = 0;
      // Weighting by position makes order count: bytes 1, 2, 3 give 14.
      for (int32_t k = 0; k < n; k++) sum += p[k] * (k + 1);
      return sum;
    }
    default:
      return -1;
  }
}

intptr_t ModuleDllSyscall(intptr_t number, ...) {
  intptr_t args[16] = {number};
  va_list ap;
  va_start(ap, number);
  const int count = number == TMTRAP_NESTED ? 1 : (number == TMTRAP_ADD || number == TMTRAP_CHECKSUM) ? 2 : 0;
  for (int k = 1; k <= count; k++) args[k] = va_arg(ap, intptr_t);
  va_end(ap);
  return ModuleSyscall(args);
}

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testmod
