// The server tests' shared set-up: one dedicated engine started in this process with
// the sample content of the build tree as its base, a temporary home, no network, and
// helpers that run a map, catch drop errors and call the game module's system calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"

namespace svtest {

// Starts "sample" with the module in the given "vm_game" mode; returns what it printed.
std::string SpawnSample(int vmMode);
// Runs fn with the error recovery point armed; returns the drop error's text, or ""
// when fn returned normally.
std::string CatchDrop(void (*fn)(void *), void *arg);
// One system call with module words as arguments (addresses not translated).
intptr_t Trap(std::vector<intptr_t> words);
// The same under CatchDrop: the drop error's text, or "" and the result in *result.
std::string TrapError(std::vector<intptr_t> words, intptr_t *result = nullptr);
// A module address inside the running bytecode module's data with room behind it.
int32_t ScratchAddress();
// The engine pointer of a module address.
void *Pointer(int32_t address);

}  // namespace svtest
