// Fuzz bytes as the body of a module's first procedure: what the checker accepts is
// compiled under the run-time checks the input picks, and run with a bounded number of
// jumps. Faults must end in drop errors; nothing may touch memory outside the module.
#include <csetjmp>
#include <csignal>
#include <cstdio>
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
uint8_t image[1 << 17];

intptr_t FuzzSyscall(intptr_t *args) {
  intptr_t sum = 0;
  for (int k = 0; k < 16; k++) sum += args[k];
  return sum;
}

bool Init() {
  Fuzz_QuietPlatform();
  Sys_SetTestClock(FakeClock);
  // Division faults in compiled code become drop errors; any other processor fault
  // stays the fuzzer's finding.
  struct sigaction kept[3];
  const int others[3] = {SIGSEGV, SIGBUS, SIGILL};
  for (int k = 0; k < 3; k++) sigaction(others[k], nullptr, &kept[k]);
  Sys_Init();
  for (int k = 0; k < 3; k++) sigaction(others[k], &kept[k], nullptr);
  Harness_InitCore(nullptr, "64");
  Cvar_Get("vm_rtChecks", "15", 0);
  vm_branchLimit = 2000;
  return true;
}

void Put32(uint8_t *p, int32_t v) {
  for (int k = 0; k < 4; k++) p[k] = (uint8_t)((uint32_t)v >> (8 * k));
}

// Builds "ENTER 64, <instructions from the input>, PUSH, LEAVE 64" with a small data
// segment; returns the image length.
int BuildImage(const uint8_t *data, size_t size) {
  const int headerSize = VM_HEADER_V2_SIZE;
  uint8_t *code = image + headerSize;
  int len = 0;
  int count = 0;
  const int room = (int)sizeof(image) - headerSize - 64 - 16;
  code[len++] = OP_ENTER;
  Put32(code + len, 64);
  len += 4;
  count++;
  size_t at = 0;
  while (at < size && len < room - 8) {
    const int op = data[at++] % OP_MAX;
    code[len++] = (uint8_t)op;
    const int operand = vm_opInfo[op].operandSize;
    for (int k = 0; k < operand; k++) code[len++] = at < size ? data[at++] : 0;
    count++;
  }
  code[len++] = OP_PUSH;
  code[len++] = OP_LEAVE;
  Put32(code + len, 64);
  len += 4;
  count += 2;
  const int dataLength = 64;
  memset(code + len, 0x11, (size_t)dataLength);
  const int32_t header[9] = {VM_MAGIC_VER2, count, headerSize, len, headerSize + len, dataLength,
                             0, 256, 0};
  for (int k = 0; k < 9; k++) Put32(image + 4 * k, header[k]);
  return headerSize + len + dataLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size < 1 || size > (1 << 16)) return 0;
  char checks[8];
  snprintf(checks, sizeof(checks), "%d", data[0] & 15);
  Cvar_Set("vm_rtChecks", checks);
  const int length = BuildImage(data + 1, size - 1);
  Hunk_SetMark();
  memset(&fuzzVm, 0, sizeof(fuzzVm));
  fuzzVm.name = "cgame";
  fuzzVm.index = 1;
  fuzzVm.systemCall = FuzzSyscall;
  fuzzVm.forceDataMask = (data[0] >> 4) & 1;
  // Both forms of the system-call stub: the plain one and the one for processors with
  // SSE4.1.
  com_cpuFeatures &= ~CPU_SSE41;
  if (((data[0] >> 5) & 1) && __builtin_cpu_supports("sse4.1")) com_cpuFeatures |= CPU_SSE41;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    errorRecoveryArmed = true;
    if (!VM_LoadImage(&fuzzVm, image, length, 1, -2)) {
      fuzzVm.instructionCount = VM_LittleLong(image + 4);
      fuzzVm.programStack = (int32_t)(fuzzVm.dataMask + 1);
      fuzzVm.stackBottom = fuzzVm.programStack - VM_STACK_SIZE;
      if (VM_CompileX86(&fuzzVm, image)) {
        fuzzVm.compiled = 1;
        VM_Call(&fuzzVm, 3, 0, 1, 2, 3);
        VM_Call(&fuzzVm, 1, 7, -1);
      }
    }
  }
  errorRecoveryArmed = false;
  if (fuzzVm.destroy) fuzzVm.destroy(&fuzzVm);
  memset(&fuzzVm, 0, sizeof(fuzzVm));
  Hunk_ClearToMark();
  return 0;
}
