// The test module gives the same results native, interpreted and compiled, for every
// value of the run-time checks.
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/core/sys.h"
#include "tests/common/vm/jit/jit_test.h"
#include "tests/modules/testmod.h"
#include "tests/modules/testmod_host.h"

namespace {

using testmod::g_module;
using testmod::ModuleDllSyscall;
using testmod::ModuleSyscall;
using testmod::ReadAll;

// One row is an entry number with two arguments. The loop below passes both arguments for every
// row, whether or not the entry has a use for them.
struct Call {
  int command;
  int32_t a0, a1;
};

// The rows reach edge cases as well as plain work: zero counts, a sum past INT32_MAX, a negative
// dividend and the number 99 beside the named entries. The cast on 0xC2C80000u is needed because
// that value does not fit int32_t, and a braced list refuses the narrowing.
const Call kCalls[] = {
    {TM_ADD, 40, 2},          {TM_ADD, 0x7FFFFFFF, 1}, {TM_FIB, 0, 0},      {TM_FIB, 1, 0},
    {TM_FIB, 20, 0},          {TM_LOOP, 0, 0},         {TM_LOOP, 5000, 0},  {TM_COPY, 300, 0},
    {TM_FLOAT, 500, 0x3F800000}, {TM_FLOAT, 3, (int32_t)0xC2C80000u}, {TM_SYSCALLS, 100, 0},
    {TM_NESTED, 11, 0},       {TM_EMPTY, 0, 0},        {TM_STRING, 0, 0},   {TM_DIVIDE, -7, 2},
    {TM_POKE, 0x7FFFFF00, 0},    {99, 1, 2},
};

TEST(JitModule, NativeInterpretedAndCompiledAgree) {
  const std::string dir = dvtest::BinaryDir() + "/tests/modules/";
  const std::vector<uint8_t> image = ReadAll(dir + "testmod.yvm");
  ASSERT_FALSE(image.empty());
  void *lib = Sys_LoadLibrary((dir + "testmodx86_64.so").c_str());
  ASSERT_NE(lib, nullptr);
  auto dllEntry = (vmDllEntry_t)Sys_GetProcAddress(lib, "dllEntry");
  ASSERT_NE(dllEntry, nullptr);
  dllEntry(ModuleDllSyscall);
  virtualMachine_t native;
  memset(&native, 0, sizeof(native));
  native.name = "ybgame";
  native.systemCall = ModuleSyscall;
  native.entryPoint = (vmMainFunc_t)Sys_GetProcAddress(lib, "vmMain");
  // With all bits set, masking an address with dataMask changes nothing, which native code needs
  // because it uses real pointers.
  native.dataMask = 0xFFFFFFFFu;
  ASSERT_NE(native.entryPoint, nullptr);

  // Fresh modules for every value, since some entries keep state; the native library
  // keeps its own, so it is compared on the first round only.
  std::string why;
  for (int round = 0; round < 16; round++) {
    // Round 0 runs with 15 (all four bits), then rounds 1 to 15 run with 0 to 14, so all 16 values
    // are covered and the native comparison falls on the fully checked round.
    const int checks = (15 + round) % 16;
    jit::SetChecks(checks);
    virtualMachine_t *interp = jit::Load(image, false, ModuleSyscall, &why);
    ASSERT_NE(interp, nullptr) << why;
    virtualMachine_t *compiled = jit::Load(image, true, ModuleSyscall, &why);
    ASSERT_NE(compiled, nullptr) << why;
    for (const Call &c : kCalls) {
      g_module = interp;
      const intptr_t i = VM_Call(interp, 2, c.command, c.a0, c.a1);
      g_module = compiled;
      // With bit 8 set the compiled store ends in a drop error instead of being masked, so there
      // is no result to compare with the interpreter's.
      if (c.command == TM_POKE && (checks & 8)) {
        EXPECT_EQ(jit::DropMessage([&] { VM_Call(compiled, 2, c.command, c.a0, c.a1); }),
                  "program tried to write out of data segment");
        // The drop error leaves VM_Call without unwinding it, so the call level and stack pointer
        // are put back by hand. An empty stack starts at dataMask + 1, for example 0x20000 for a
        // mask of 0x1FFFF.
        compiled->callLevel = 0;
        compiled->programStack = (int32_t)(compiled->dataMask + 1);
        continue;
      }
      EXPECT_EQ(VM_Call(compiled, 2, c.command, c.a0, c.a1), i)
          << "entry " << c.command << " checks " << checks;
      // A native poke outside any buffer would fault; the bytecode forms mask it.
      if (round == 0 && c.command != TM_POKE) {
        g_module = &native;
        EXPECT_EQ(VM_Call(&native, 2, c.command, c.a0, c.a1), i) << "entry " << c.command;
      }
    }
    g_module = compiled;
    EXPECT_EQ(VM_Call(compiled, 1, TM_FIB, 20), 6765);
    EXPECT_EQ(VM_Call(compiled, 1, TM_NESTED, 11), 112);
    // After normal returns the stack pointer must be back at its top and the call level at 0; a
    // leak in any entry above would show here.
    EXPECT_EQ(compiled->programStack, (int32_t)(compiled->dataMask + 1));
    EXPECT_EQ(compiled->callLevel, 0);
    const std::string msg = jit::DropMessage([&] { VM_Call(compiled, 2, TM_DIVIDE, 1, 0); });
    // Only the start of the message is compared, since the address after it varies.
    EXPECT_EQ(msg.rfind("Unhandled exception caught\ninteger divide by zero at address ", 0), 0u) << msg;
    compiled->callLevel = 0;
    compiled->programStack = (int32_t)(compiled->dataMask + 1);
    EXPECT_EQ(VM_Call(compiled, 1, TM_FIB, 12), 144);
    jit::Unload(compiled);
    jit::Unload(interp);
  }
  // The last round left the setting at 14.
  jit::SetChecks(15);
}

}  // namespace
