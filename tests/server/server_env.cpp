/*
 * Starts the engine without a network and wraps the calls that the server tests make into it.
 * TrapError packs its words into a TrapCall, because CatchDrop takes only a plain function and one
 * pointer, and RunTrap unpacks them again under the recovery point. If the call drops, the result
 * stays 0 and the error text comes from com_errorMessage.
 */
#include "tests/server/server_env.h"

#include <cstdio>
#include <cstring>

#include "tests/support/svpeer.h"

namespace svtest {
namespace {

int g_clock = 1000;
// Each read moves on a second, so quick successive drop errors never chain into a
// fatal one.
int TestClock() { return g_clock += 1000; }

const auto *const g_env = ::testing::AddGlobalTestEnvironment(
    new dvtest::ServerEnvironment({.clock = TestClock, .network = false}));

struct TrapCall {
  std::vector<intptr_t> words;
  intptr_t result;
};

void RunTrap(void *arg) {
  TrapCall *call = (TrapCall *)arg;
  call->result = Trap(call->words);
}

}  // namespace

std::string SpawnSample(int vmMode) {
  Cvar_Set("vm_game", std::to_string(vmMode).c_str());
  dvtest::PrintCapture capture;
  Cmd_ExecuteString("map sample");
  return capture.text();
}

std::string CatchDrop(void (*fn)(void *), void *arg) {
  dvtest::PrintCapture quiet;
  if (dvtest::RunUnderRecoveryPoint(fn, arg)) {
    return "";
  }
  return Cvar_VariableString("com_errorMessage");
}

intptr_t Trap(std::vector<intptr_t> words) {
  // Missing arguments become zeros, so the dispatcher finds 16 words however few the caller gave.
  words.resize(16, 0);
  return SV_DispatchGameTrap(words.data());
}

std::string TrapError(std::vector<intptr_t> words, intptr_t *result) {
  TrapCall call{std::move(words), 0};
  std::string err = CatchDrop(RunTrap, &call);
  if (result) {
    *result = call.result;
  }
  return err;
}

// Leaves 4096 bytes up to the end of the module's data; gvm must be loaded.
int32_t ScratchAddress() { return (int32_t)(gvm->exactDataLength - 4096); }

void *Pointer(int32_t address) { return SV_GameDataPointer(address); }

}  // namespace svtest
