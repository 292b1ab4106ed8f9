// Arbitrary bytes as a bytecode image: through the loader and the checker, and what
// they accept runs in the interpreter with a bounded number of jumps.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/vm/vm_local.h"
#include "fuzz/support/harness.h"

namespace {

int fakeTime;
int FakeClock(void) { return fakeTime += 1000; }  // keeps errors from chaining into a fatal one

virtualMachine_t fuzzVm;

intptr_t FuzzSyscall(intptr_t *args) {
  // Touches the argument words the way a dispatcher would, then answers something.
  intptr_t sum = 0;
  for (int k = 0; k < 16; k++) {
    sum += args[k];
  }
  return sum;
}

bool Init() {
  Fuzz_QuietPlatform();
  Sys_SetTestClock(FakeClock);
  Harness_InitCore(nullptr, "64");
  vm_branchLimit = 2000;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size > (1 << 20)) {
    return 0;
  }
  // Keep the data segment within the fuzzing hunk; the loader's own limits are tested
  // elsewhere.
  if (size >= 32) {
    const int64_t exact = (int64_t)VM_LittleLong(data + 20) + VM_LittleLong(data + 24) +
                          VM_LittleLong(data + 28);
    if (exact > (4 << 20)) {
      return 0;
    }
  }
  Hunk_SetMark();
  memset(&fuzzVm, 0, sizeof(fuzzVm));
  fuzzVm.name = "ybgame";
  fuzzVm.systemCall = FuzzSyscall;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    errorRecoveryArmed = true;
    if (!VM_LoadImage(&fuzzVm, data, (int)size, 1, -2)) {
      vmImageHeader_t h;
      VM_ReadHeader(data, &h);
      fuzzVm.instructionCount = h.instructionCount;
      fuzzVm.programStack = (int32_t)(fuzzVm.dataMask + 1);
      fuzzVm.stackBottom = fuzzVm.programStack - VM_STACK_SIZE;
      if (VM_PrepareInterpreter2(&fuzzVm, data)) {
        VM_Call(&fuzzVm, 3, 0, 1, 2, 3);
        VM_Call(&fuzzVm, 1, 7, -1);
      }
    }
  }
  errorRecoveryArmed = false;
  memset(&fuzzVm, 0, sizeof(fuzzVm));
  Hunk_ClearToMark();
  return 0;
}
