/*
 * Turns assembler source or image bytes into modules that tests can run, and prepares the process
 * they run in. Load takes a free entry of a fixed slot table and puts an image through the loader
 * and the interpreter's preparation, while Refusal runs only the loading and checking steps and
 * keeps nothing. ArmAndRun and LastError are the two halves of DropMessage: the first reports
 * whether a function returned, the second reads the error if it did not. The global environment
 * sets up the engine core, the slots and a temporary game directory before the first test and
 * removes the directory after the last.
 */
#include <cstring>

#include "common/core/sys.h"
#include "common/files/files.h"
#include "tests/common/vm/vm_test.h"
#include "fuzz/support/harness.h"

namespace vmtest {

std::vector<uint8_t> Asm(const std::string &source) {
  yvmasm::Output out;
  // A failure is recorded without stopping the test, so the caller may get an incomplete image
  // back.
  if (!yvmasm::Assemble(source, &out)) {
    ADD_FAILURE() << "assembler: " << out.error;
  }
  return out.image;
}

namespace {
// An entry is free while its name is null. Eight modules can be loaded at once, so each Load needs
// an Unload.
virtualMachine_t g_slots[8];
const char *const kNames[3] = {"ybgame", "cgame", "ui"};
}  // namespace

std::string Refusal(const std::vector<uint8_t> &image) {
  virtualMachine_t vm;
  memset(&vm, 0, sizeof(vm));
  vm.name = "ybgame";
  // Whatever the loader takes from the hunk is given back at the end, so many images can be tried
  // in a row.
  Hunk_SetMark();
  dvtest::PrintCapture quiet;
  const char *err = VM_LoadImage(&vm, image.data(), (int)image.size(), 1, -2);
  std::string result;
  if (err) {
    // Copied into a string before the hunk is cleared, so the caller never holds a pointer into
    // released memory.
    result = err;
  } else {
    vmImageHeader_t h;
    VM_ReadHeader(image.data(), &h);
    std::vector<vmInstruction_t> code((size_t)h.instructionCount + 8);
    err = VM_DecodeInstructions(image.data() + h.codeOffset, h.codeLength, h.instructionCount,
                                code.data());
    // Checking needs decoded instructions, so it is skipped when decoding fails and the first
    // error is the one reported.
    if (!err) {
      err = VM_CheckInstructions(code.data(), h.instructionCount, vm.jumpTargets,
                                 vm.numJumpTargets, vm.exactDataLength);
    }
    result = err ? err : "";
  }
  Hunk_ClearToMark();
  return result;
}

virtualMachine_t *Load(const std::vector<uint8_t> &image, vmSystemCall_t systemCall,
                       std::string *why) {
  virtualMachine_t *vm = nullptr;
  for (auto &s : g_slots) {
    if (!s.name) {
      vm = &s;
      break;
    }
  }
  if (!vm) {
    ADD_FAILURE() << "out of test slots";
    return nullptr;
  }
  memset(vm, 0, sizeof(*vm));
  vm->name = kNames[0];
  vm->systemCall = systemCall;
  vm->privateFlag = CVAR_PRIVATE;
  dvtest::PrintCapture capture;
  if (VM_LoadImage(vm, image.data(), (int)image.size(), 1, -2)) {
    if (why) *why = capture.text();
    // Clearing the entry also clears its name, which makes the slot free again after a refusal.
    memset(vm, 0, sizeof(*vm));
    return nullptr;
  }
  vmImageHeader_t h;
  VM_ReadHeader(image.data(), &h);
  vm->instructionCount = h.instructionCount;
  vm->codeLength = h.codeLength;
  // The program stack grows down from the end of the segment: with a mask of 0x1FFFF it starts at
  // 0x20000, and stackBottom lies VM_STACK_SIZE below.
  vm->programStack = (int32_t)(vm->dataMask + 1);
  vm->stackBottom = vm->programStack - VM_STACK_SIZE;
  if (!VM_PrepareInterpreter2(vm, image.data())) {
    if (why) *why = capture.text();
    memset(vm, 0, sizeof(*vm));
    return nullptr;
  }
  return vm;
}

void Unload(virtualMachine_t *vm) {
  if (vm) {
    // This only frees the table entry; the memory the module was loaded into is not released here.
    memset(vm, 0, sizeof(*vm));
  }
}

bool ArmAndRun(void (*thunk)(void *), void *arg) {
  dvtest::PrintCapture quiet;
  return dvtest::RunUnderRecoveryPoint(thunk, arg);
}

// The variable keeps the latest message, so it is meaningful only right after ArmAndRun has
// returned false.
std::string LastError() { return Cvar_VariableString("com_errorMessage"); }

}  // namespace vmtest

namespace {

int g_fakeTime;
// Each read moves a second on, so quick successive drop errors never chain into a
// fatal one.
int FakeClock(void) { return g_fakeTime += 1000; }

class VmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The test clock goes in first, so start-up code already reads it.
    Sys_SetTestClock(FakeClock);
    Sys_Init();  // processor faults in module code become drop errors
    dvtest::PrintCapture quiet;
    Harness_InitCore(nullptr, "64");
    VM_Init();
    // A game directory holding the test module: the image as ybgame and cgame, the
    // library as ybgame only, and a symbol map for cgame.
    dir_ = new dvtest::TempDir();
    const std::string modules = dvtest::BinaryDir() + "/tests/modules/";
    const std::string game = dir_->str() + "/yxdv4/";
    dir_->write("yxdv4/default.cfg", "// test\n");
    std::filesystem::create_directories(game + "vm");
    std::filesystem::copy_file(modules + "testmod.yvm", game + "vm/ybgame.yvm");
    std::filesystem::copy_file(modules + "testmod.yvm", game + "vm/cgame.yvm");
    std::filesystem::copy_file(modules + "testmodx86_64.so", game + "ybgamex86_64.so");
    dir_->write("yxdv4/vm/cgame.map", "0 0 vmMain\n0 5b fib\n1 4 hello\n0 1a");
    // Both paths must point at the finished directory before the file system starts, because it is
    // searched from there.
    Cvar_Set("fs_basepath", dir_->str().c_str());
    Cvar_Set("fs_homepath", dir_->str().c_str());
    FS_InitFilesystem();
  }
  void TearDown() override {
    dvtest::PrintCapture quiet;
    // The file system closes before the directory it reads from is deleted.
    FS_Shutdown(true);
    delete dir_;
  }

 private:
  dvtest::TempDir *dir_ = nullptr;
};

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new VmEnvironment);

}  // namespace
