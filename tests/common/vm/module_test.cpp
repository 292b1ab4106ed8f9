// The test module, loaded natively and as bytecode, gives the same results through
// VM_Call; and VM_Create finds both forms through the file system.
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/core/sys.h"
#include "common/files/files.h"
#include "tests/common/vm/vm_test.h"
#include "tests/modules/testmod.h"
#include "tests/modules/testmod_host.h"

namespace {

using testmod::g_module;
using testmod::ModuleDllSyscall;
using testmod::ModuleSyscall;
using testmod::ReadAll;

// The path ends in a slash, so file names are appended directly.
std::string ModuleDir() { return dvtest::BinaryDir() + "/tests/modules/"; }

struct Call {
  int command;
  int32_t a0, a1;
};

// TM_DIVIDE and TM_POKE are not in this table because they can fault in native code; the processor
// fault test further down runs them with recovery in place.
const Call kCalls[] = {
    {TM_ADD, 40, 2},          {TM_ADD, 0x7FFFFFFF, 1}, {TM_FIB, 0, 0},      {TM_FIB, 1, 0},
    {TM_FIB, 20, 0},          {TM_LOOP, 0, 0},         {TM_LOOP, 5000, 0},  {TM_COPY, 300, 0},
    {TM_FLOAT, 500, 0x3F800000}, {TM_FLOAT, 3, (int32_t)0xC2C80000u}, {TM_SYSCALLS, 100, 0},
    {TM_NESTED, 11, 0},       {TM_EMPTY, 0, 0},        {TM_STRING, 0, 0},   {99, 1, 2},
};

TEST(TestModule, NativeAndBytecodeGiveIdenticalResults) {
  std::string why;
  virtualMachine_t *bytecode = vmtest::Load(ReadAll(ModuleDir() + "testmod.yvm"), ModuleSyscall, &why);
  ASSERT_NE(bytecode, nullptr) << why;
  void *lib = Sys_LoadLibrary((ModuleDir() + "testmodx86_64.so").c_str());
  ASSERT_NE(lib, nullptr);
  auto dllEntry = (vmDllEntry_t)Sys_GetProcAddress(lib, "dllEntry");
  ASSERT_NE(dllEntry, nullptr);
  // The library gets its system call entry before vmMain is first called, since module code may
  // call back into the host at once.
  dllEntry(ModuleDllSyscall);
  virtualMachine_t native;
  memset(&native, 0, sizeof(native));
  native.name = "ybgame";
  native.systemCall = ModuleSyscall;
  native.entryPoint = (vmMainFunc_t)Sys_GetProcAddress(lib, "vmMain");
  // No address bits are cut off for native code, which works with real pointers and not with
  // offsets into a segment.
  native.dataMask = 0xFFFFFFFFu;
  ASSERT_NE(native.entryPoint, nullptr);

  for (const Call &c : kCalls) {
    // g_module has to name the module about to run, so it is switched before each of the two
    // calls.
    g_module = bytecode;
    const intptr_t fromBytecode = VM_Call(bytecode, 2, c.command, c.a0, c.a1);
    g_module = &native;
    const intptr_t fromNative = VM_Call(&native, 2, c.command, c.a0, c.a1);
    EXPECT_EQ(fromBytecode, fromNative) << "entry " << c.command << " (" << c.a0 << ", " << c.a1 << ")";
  }
  // A few values pinned, so that both cannot agree on a wrong answer.
  g_module = bytecode;
  EXPECT_EQ(VM_Call(bytecode, 1, TM_FIB, 20), 6765);
  // For 100 the expected sum is 0 + 1 + ... + 99 = 4950, plus 300.
  EXPECT_EQ(VM_Call(bytecode, 1, TM_SYSCALLS, 100), 4950 + 300);
  EXPECT_EQ(VM_Call(bytecode, 1, TM_NESTED, 11), 112);
  EXPECT_EQ(bytecode->callLevel, 0);
  vmtest::Unload(bytecode);
  Sys_UnloadLibrary(lib);
}

}  // namespace

namespace {

// Slots created through the file system (the test environment's game directory holds
// the module) are freed after each test.
class ModuleFiles : public ::testing::Test {
 protected:
  // The forced bracket lets VM_FreeAll release a slot whose call never returned, so a test that
  // stops halfway does not leave its module to the next one.
  void TearDown() override {
    VM_BeginForcedUnload();
    VM_FreeAll();
    VM_EndForcedUnload();
  }
};

TEST_F(ModuleFiles, CreatesTheSameModuleNativelyAndAsBytecode) {
  // The capture must exist before VM_Create, because the checks below read the text printed while
  // loading.
  dvtest::PrintCapture capture;
  virtualMachine_t *native = VM_Create(0, ModuleSyscall, ModuleDllSyscall, VMMODE_NATIVE);
  ASSERT_NE(native, nullptr) << capture.text();
  EXPECT_NE(capture.text().find("Loading dll file ybgame.\nVM_LoadDLL 'yxdv4/ybgamex86_64.so' ok\n"),
            std::string::npos)
      << capture.text();
  EXPECT_NE(capture.text().find("VM_LoadDll(ybgame) succeeded!\n"), std::string::npos);
  EXPECT_NE(native->entryPoint, nullptr);
  EXPECT_EQ(native->privateFlag, 0);
  // A second create of a running slot hands back the same one.
  EXPECT_EQ(VM_Create(0, ModuleSyscall, ModuleDllSyscall, VMMODE_INTERPRETED), native);

  // Emptied so that the next search sees only what the second create prints.
  capture.clear();
  virtualMachine_t *bytecode = VM_Create(1, ModuleSyscall, ModuleDllSyscall, VMMODE_NATIVE);
  ASSERT_NE(bytecode, nullptr) << capture.text();
  // No cgame library: the fall-back to the image, compiled when a compiler is there,
  // else interpreted.
  EXPECT_NE(capture.text().find("VM_LoadDLL 'yxdv4/cgamex86_64.so' failed\n"
                                "Failed to load dll, looking for yvm.\n"
                                "Loading vm file vm/cgame.yvm...\n"),
            std::string::npos)
      << capture.text();
  EXPECT_EQ(bytecode->privateFlag, CVAR_PRIVATE);
  // Both slots hold the same module, since the test environment installs one image under both
  // names; their results can therefore be compared entry by entry.
  for (const Call &c : kCalls) {
    g_module = native;
    const intptr_t a = VM_Call(native, 2, c.command, c.a0, c.a1);
    g_module = bytecode;
    const intptr_t b = VM_Call(bytecode, 2, c.command, c.a0, c.a1);
    EXPECT_EQ(a, b) << "entry " << c.command;
  }

  capture.clear();
  Cmd_ExecuteString("vminfo");
  const std::string info = capture.text();
  // The prefix stops after "cgame : " because the word that follows depends on whether a compiler
  // is present.
  EXPECT_EQ(info.rfind("Registered virtual machines:\nybgame : native\ncgame : ", 0), 0u) << info;
  char expected[160];
  // The expected lines are built from the slot's own fields: the table takes 4 bytes for each
  // instruction, and the data length is the mask plus one, so 0x1FFFF prints as 131072.
  snprintf(expected, sizeof(expected),
           "    code length : %7i\n    table length: %7i\n    data length : %7i\n",
           bytecode->codeLength, bytecode->instructionCount * 4, (int)(bytecode->dataMask + 1));
  EXPECT_NE(info.find(expected), std::string::npos) << info;
}

TEST_F(ModuleFiles, ReadsTheSymbolMapForDevelopers) {
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  virtualMachine_t *vm = VM_Create(1, ModuleSyscall, ModuleDllSyscall, VMMODE_INTERPRETED);
  // Switched back before the assertion, because a failing ASSERT returns at once and would leave
  // developer mode on for later tests.
  Cvar_Set("developer", "0");
  ASSERT_NE(vm, nullptr) << capture.text();
  // The map has four lines. Two name symbols in segment 0 and are counted, the line for segment 1
  // is not, and the last one, "0 1a", has no name and causes the warning.
  EXPECT_NE(capture.text().find("WARNING: incomplete line at end of file\n2 symbols parsed from vm/cgame.map\n"),
            std::string::npos)
      << capture.text();
  ASSERT_EQ(vm->numSymbols, 2);
  EXPECT_STREQ(vm->symbols->next->name, "fib");
  // Map values are hexadecimal, so "5b" is 91.
  EXPECT_EQ(vm->symbols->next->value, 0x5b);
  capture.clear();
  // These cover the three outcomes: a known name with no running module, an unknown name, and a
  // running module. The last one lists its symbols with zero counts, as nothing has been called
  // yet.
  Cmd_ExecuteString("vmprofile ui");
  Cmd_ExecuteString("vmprofile nothing");
  Cmd_ExecuteString("vmprofile cgame");
  const std::string text = capture.text();
  EXPECT_EQ(text.rfind(" ui is not running.\n unknown VM name 'nothing'\n", 0), 0u) << text;
  EXPECT_NE(text.find(" 0%         0 vmMain\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0%         0 fib\n"), std::string::npos) << text;
  EXPECT_NE(text.find("            0 total\n"), std::string::npos) << text;
}

TEST_F(ModuleFiles, RestrictedFileSystemsSkipTheLibrary) {
  Cvar_Set("fs_restrict", "1");
  dvtest::PrintCapture capture;
  virtualMachine_t *vm = VM_Create(0, ModuleSyscall, ModuleDllSyscall, VMMODE_NATIVE);
  // Reset ahead of the assertion for the same reason as the developer setting above.
  Cvar_Set("fs_restrict", "0");
  ASSERT_NE(vm, nullptr);
  // A null entry point shows that the bytecode was used although native mode was asked for.
  EXPECT_EQ(vm->entryPoint, nullptr);
  EXPECT_EQ(capture.text().find("Loading dll file"), std::string::npos) << capture.text();
  g_module = vm;
  EXPECT_EQ(VM_Call(vm, 1, TM_FIB, 10), 55);
}

}  // namespace

namespace {

TEST_F(ModuleFiles, ProcessorFaultsEndInADropErrorAndTheModuleRunsAgain) {
  // Each mode goes through the same cycle in slot 0: fault, forced unload, reload, wild store,
  // unload.
  for (vmMode_t mode : {VMMODE_NATIVE, VMMODE_INTERPRETED}) {
    virtualMachine_t *vm;
    {
      // The inner scope ends this capture as soon as loading is done, before the module is called.
      dvtest::PrintCapture quiet;
      vm = VM_Create(0, ModuleSyscall, ModuleDllSyscall, mode);
    }
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->entryPoint != nullptr, mode == VMMODE_NATIVE);
    g_module = vm;
    // Division truncates towards zero: -7 / 2 is -3, not -4.
    EXPECT_EQ(VM_Call(vm, 2, TM_DIVIDE, -7, 2), -3);
    const std::string msg = vmtest::DropMessage([&] { VM_Call(vm, 2, TM_DIVIDE, 1, 0); });
    EXPECT_EQ(msg.rfind("Unhandled exception caught\ninteger divide by zero at address ", 0), 0u)
        << msg;
    // The call never came back: only a forced unload may free the slot.
    EXPECT_EQ(vm->callLevel, 1);
    dvtest::PrintCapture capture;
    VM_BeginForcedUnload();
    VM_Free(vm);
    VM_EndForcedUnload();
    EXPECT_EQ(capture.text(), "forcefully unloading ybgame vm\n");
    // The next frame loads and runs the module again.
    {
      dvtest::PrintCapture quiet;
      vm = VM_Create(0, ModuleSyscall, ModuleDllSyscall, mode);
    }
    ASSERT_NE(vm, nullptr);
    g_module = vm;
    EXPECT_EQ(VM_Call(vm, 1, TM_FIB, 12), 144);
    // A wild store: bytecode wraps it into its own segment, a native module faults.
    const std::string poke = vmtest::DropMessage([&] { VM_Call(vm, 1, TM_POKE, 16); });
    if (mode == VMMODE_NATIVE) {
      EXPECT_EQ(poke.rfind("Unhandled exception caught\naccess violation at address ", 0), 0u) << poke;
    } else {
      EXPECT_EQ(poke, "<no error>");
      EXPECT_EQ(vm->dataBase[16], 1);
    }
    // The slot must be empty before the next mode starts, since VM_Create hands back a running
    // slot whatever mode is asked for. Force is needed after the native fault, which left the call
    // level raised.
    VM_BeginForcedUnload();
    VM_Free(vm);
    VM_EndForcedUnload();
  }
}

}  // namespace
