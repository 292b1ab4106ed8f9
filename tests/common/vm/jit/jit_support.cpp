/*
 * Assembles module source into images, loads them into a fixed pool of slots for interpreted or
 * compiled execution, and runs code that may end in a drop error. A test goes from Asm to Load and
 * finally Unload, which returns the slot to the pool. The environment registered at the bottom
 * brings up the core before the first test runs.
 */
#include <cstring>

#include "common/core/sys.h"
#include "tests/common/vm/jit/jit_test.h"
#include "fuzz/support/harness.h"

namespace jit {

std::vector<uint8_t> Asm(const std::string &source) {
  yvmasm::Output out;
  if (!yvmasm::Assemble(source, &out)) {
    // Non-fatal: the test is marked failed but carries on with whatever image is in out.
    ADD_FAILURE() << "assembler: " << out.error;
  }
  return out.image;
}

void SetChecks(int checks) { Cvar_Set("vm_rtChecks", std::to_string(checks).c_str()); }

namespace {
virtualMachine_t g_slots[8];
const char *const kNames[3] = {"ybgame", "cgame", "ui"};
}  // namespace

virtualMachine_t *Load(const std::vector<uint8_t> &image, bool compiled, vmSystemCall_t systemCall,
                       std::string *why, int slot) {
  virtualMachine_t *vm = nullptr;
  for (auto &s : g_slots) {
    // A non-null name marks a slot as taken, so zeroing the struct is what frees it.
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
  // The slot argument picks only name and index, 0 to 2; storage is whichever entry was free.
  vm->name = kNames[slot];
  vm->index = slot;
  vm->systemCall = systemCall;
  vm->privateFlag = CVAR_PRIVATE;
  dvtest::PrintCapture capture;
  if (VM_LoadImage(vm, image.data(), (int)image.size(), 1, -2)) {
    if (why) *why = capture.text();
    memset(vm, 0, sizeof(*vm));
    return nullptr;
  }
  vmImageHeader_t h;
  VM_ReadHeader(image.data(), &h);
  vm->instructionCount = h.instructionCount;
  vm->codeLength = h.codeLength;
  // The stack starts at the top of data: a dataMask of 0xFFFF gives 0x10000.
  vm->programStack = (int32_t)(vm->dataMask + 1);
  vm->stackBottom = vm->programStack - VM_STACK_SIZE;
  const int ok = compiled ? VM_CompileX86(vm, image.data()) : VM_PrepareInterpreter2(vm, image.data());
  if (!ok) {
    if (why) *why = capture.text();
    memset(vm, 0, sizeof(*vm));
    return nullptr;
  }
  vm->compiled = compiled ? 1 : 0;
  return vm;
}

void Unload(virtualMachine_t *vm) {
  if (!vm) return;
  // Must precede the memset, which wipes the destroy pointer.
  if (vm->destroy) vm->destroy(vm);
  memset(vm, 0, sizeof(*vm));
}

bool ArmAndRun(void (*thunk)(void *), void *arg) {
  dvtest::PrintCapture quiet;
  return dvtest::RunUnderRecoveryPoint(thunk, arg);
}

std::string LastError() { return Cvar_VariableString("com_errorMessage"); }

}  // namespace jit

namespace {

int g_fakeTime;
// Each read moves a second on, so quick successive drop errors never chain into a
// fatal one.
int FakeClock(void) { return g_fakeTime += 1000; }

class JitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetTestClock(FakeClock);
    Sys_Init();  // processor faults in module code become drop errors
    dvtest::PrintCapture quiet;
    Harness_InitCore(nullptr, "64");
    Cvar_Get("vm_rtChecks", "15", 0);
    VM_Init();
  }
};

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new JitEnvironment);

}  // namespace

