// The engine side of the test module: its system calls (as a bytecode module's
// handler and as a native module's variadic entry) and reading its files. Shared by
// the interpreter and compiler tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/vm/vm.h"

namespace testmod {

// The module the system calls answer for (a nested call re-enters it).
extern virtualMachine_t *g_module;

intptr_t ModuleSyscall(intptr_t *args);
intptr_t ModuleDllSyscall(intptr_t number, ...);
std::vector<uint8_t> ReadAll(const std::string &path);

}  // namespace testmod
