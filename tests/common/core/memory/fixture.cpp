/*
 * Brings the runtime up once for the whole test program, on a clock that moves when a test says
 * so, and supplies the helpers that swap in a private zone, run a frame or capture a command's
 * output.
 */
#include "tests/common/core/memory/fixture.h"

#include <cstring>

#include "fuzz/support/harness.h"

namespace memtest {
namespace {

int g_clock = 500000;
int TestClock() { return g_clock; }

class MemoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetTestClock(TestClock);
    dvtest::PrintCapture quiet;
    Harness_InitCore("1", "64");
    Cmd_AddCommand("meminfo", Com_Meminfo_f);
    Cvar_Get("developer", "0", CVAR_TEMP);
    Cvar_Get("logfile", "0", CVAR_TEMP);
    Cvar_Get("com_buildScript", "0", 0);
    Cvar_Get("com_errorMessage", "", CVAR_ROM);
    Cvar_Set("com_errorCode", "0");
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

}  // namespace

// The 64 spare bytes pay for rounding the start up to a multiple of 64. A buffer starting 16 past
// such a multiple moves on by 48 and still has size bytes behind it.
TestZone::TestZone(int size) : memory_((size_t)size + 64), size_(size) {
  base_ = (unsigned char *)(((uintptr_t)memory_.data() + 63) & ~(uintptr_t)63);
  previous_ = Z_InstallTestZone(base_, size);
  // The only block is the free one spanning the zone: take it and find its header.
  void *probe = Z_TagMalloc(16, TAG_GENERAL);
  first_ = HeaderOf(probe);
  Z_Free(probe);
}

TestZone::~TestZone() { Z_RestoreMainZone(previous_); }

void SetClock(int msec) { g_clock = msec; }
void AdvanceClock(int msec) { g_clock += msec; }

bool RunFrame(void (*body)()) {
  // The second argument saves the signal mask, so a jump out of a signal handler unblocks that
  // signal again. A jump makes sigsetjmp return non-zero while this call is still active.
  if (sigsetjmp(errorRecoveryPoint, 1)) {
    errorRecoveryArmed = false;
    return true;
  }
  errorRecoveryArmed = true;
  body();
  errorRecoveryArmed = false;
  return false;
}

std::string Exec(const char *text) {
  dvtest::PrintCapture capture;
  Cmd_ExecuteString(text);
  return capture.text();
}

}  // namespace memtest
