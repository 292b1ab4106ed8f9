// Shared by the compiler tests: modules set up from image bytes in either mode, the
// run-time checks chosen per test, and code expected to end in a drop error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/vm/vm_local.h"
#include "tests/support/dvtest.h"
#include "yvmasm.h"

namespace jit {

std::vector<uint8_t> Asm(const std::string &source);

// Sets "vm_rtChecks" for the compilations that follow.
void SetChecks(int checks);

// A module slot owned by the test, interpreted or compiled from image bytes. Null
// (and *why set) when the image is refused.
virtualMachine_t *Load(const std::vector<uint8_t> &image, bool compiled, vmSystemCall_t systemCall,
                       std::string *why = nullptr, int slot = 0);
void Unload(virtualMachine_t *vm);

// Runs fn with the error recovery point armed: "<no error>" or the drop error's text.
bool ArmAndRun(void (*thunk)(void *), void *arg);
std::string LastError();
template <typename F>
std::string DropMessage(F &&fn) {
  auto thunk = [](void *p) { (*static_cast<F *>(p))(); };
  if (ArmAndRun(thunk, &fn)) return "<no error>";
  return LastError();
}

}  // namespace jit
