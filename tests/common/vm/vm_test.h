// Shared by the virtual-machine tests: assembling images in-process, setting a module
// up from bytes, and running code that is expected to end in a drop error.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/vm/vm_local.h"
#include "tests/support/dvtest.h"
#include "yvmasm.h"

namespace vmtest {

// Assembles source; fails the test on an assembler error.
std::vector<uint8_t> Asm(const std::string &source);

// The refusal text of the loader or the checker for an image, "" when it is accepted.
std::string Refusal(const std::vector<uint8_t> &image);

// A module slot owned by the test, set up from image bytes as VM_Create does for
// bytecode. Null (and *why set) when the image is refused.
virtualMachine_t *Load(const std::vector<uint8_t> &image, vmSystemCall_t systemCall,
                       std::string *why = nullptr);
void Unload(virtualMachine_t *vm);

// Runs fn with the error recovery point armed. Returns the drop error's message, or
// "<no error>" when fn returned normally.
template <typename F>
std::string DropMessage(F &&fn);

bool ArmAndRun(void (*thunk)(void *), void *arg);
std::string LastError();

template <typename F>
std::string DropMessage(F &&fn) {
  auto thunk = [](void *p) { (*static_cast<F *>(p))(); };
  if (ArmAndRun(thunk, &fn)) {
    return "<no error>";
  }
  return LastError();
}

}  // namespace vmtest
