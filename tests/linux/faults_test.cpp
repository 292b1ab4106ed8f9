#include <csetjmp>
#include <csignal>
#include <string>
#include <thread>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace {

// Real processor faults, written in assembly so that no compiler check or
// optimisation gets in their way.
__attribute__((noinline)) int ModuleDivide(int a, int b) {
  __asm__ volatile("cltd\n\tidivl %1" : "+a"(a) : "r"(b) : "edx", "cc");
  return a;
}

__attribute__((noinline)) int ModuleBadRead(const int *p) {
  int v;
  __asm__ volatile("movl (%1), %0" : "=r"(v) : "r"(p) : "memory");
  return v;
}

volatile int zero = 0;

struct FaultCase {
  const char *name;
  int (*call)();
  const char *text;
};

const FaultCase faultCases[] = {
    {"divide", [] { return ModuleDivide(7, zero); }, "integer divide by zero at address 0x"},
    {"bad read", [] { return ModuleBadRead(reinterpret_cast<const int *>((intptr_t)(16 + zero))); },
     "access violation at address 0x10"},
};

// A "module call": nested entry into module code, as a module calling back into
// a second module would make it.
bool CallModule(const FaultCase &c) {
  // Each call stands for a frame of its own, well apart from the last error.
  Com_ResetErrorState();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    errorRecoveryArmed = false;
    return false;  // resumed here by the drop error
  }
  Sys_EnterModuleCode();
  Sys_EnterModuleCode();
  c.call();
  Sys_LeaveModuleCode();
  Sys_LeaveModuleCode();
  errorRecoveryArmed = false;
  return true;
}

TEST(Faults, FaultInModuleCodeBecomesDropErrorAndTheProgramGoesOn) {
  Sys_Init();
  for (int round = 0; round < 2; round++) {  // the handler stays armed after a drop
    for (const auto &c : faultCases) {
      dvtest::PrintCapture cap;
      EXPECT_FALSE(CallModule(c)) << c.name;
      EXPECT_NE(cap.text().find(std::string("ERROR: Unhandled exception caught\n") + c.text),
                std::string::npos)
          << c.name << ": " << cap.text();
    }
  }
  // Module code that runs cleanly returns normally.
  Sys_EnterModuleCode();
  EXPECT_EQ(ModuleDivide(42, 6), 7);
  Sys_LeaveModuleCode();
}

TEST(FaultsDeathTest, FaultOutsideModuleCodeStaysFatal) {
  Sys_Init();
  EXPECT_EXIT(ModuleDivide(1, zero), ::testing::KilledBySignal(SIGFPE),
              "fatal integer divide by zero");
  // Unbalanced leaves do not turn engine code into module code.
  Sys_LeaveModuleCode();
  EXPECT_EXIT(ModuleBadRead(reinterpret_cast<const int *>((intptr_t)(16 + zero))),
              ::testing::KilledBySignal(SIGSEGV), "fatal access violation");
  // A drop error leaves no module mark behind.
  dvtest::PrintCapture cap;
  EXPECT_FALSE(CallModule(faultCases[0]));
  EXPECT_EXIT(ModuleDivide(1, zero), ::testing::KilledBySignal(SIGFPE), "");
}

TEST(FaultsDeathTest, ErrorRaisedFromAModuleCallLeavesNoModuleMark) {
  Sys_Init();
  // A system call of a native module raises a drop error: the module call never
  // returns, so its mark must not outlive the error.
  {
    dvtest::PrintCapture cap;
    Com_ResetErrorState();
    errorRecoveryArmed = true;
    if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
      Sys_EnterModuleCode();
      Com_Error(ERR_DROP, "bad module argument");
    }
    errorRecoveryArmed = false;
  }
  EXPECT_EXIT(ModuleDivide(1, zero), ::testing::KilledBySignal(SIGFPE), "fatal integer divide by zero");
}

TEST(FaultsDeathTest, FaultInARegisteredCodeBlockIsModuleCodeWithoutAMark) {
  Sys_Init();
  // Compiled module code is known by where it lies: here the dividing function stands in.
  const void *code = reinterpret_cast<const void *>(&ModuleDivide);
  ASSERT_TRUE(Sys_AddModuleCodeBlock(code, 64));
  {
    dvtest::PrintCapture cap;
    Com_ResetErrorState();
    errorRecoveryArmed = true;
    volatile bool returned = false;
    if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
      ModuleDivide(7, zero);
      returned = true;
    }
    errorRecoveryArmed = false;
    EXPECT_FALSE(returned);
    EXPECT_NE(cap.text().find("ERROR: Unhandled exception caught\ninteger divide by zero"), std::string::npos)
        << cap.text();
  }
  Sys_RemoveModuleCodeBlock(code);
  EXPECT_EXIT(ModuleDivide(1, zero), ::testing::KilledBySignal(SIGFPE), "fatal integer divide by zero");
  // The places are few: a full table refuses, and a removed block gives its place back.
  static char blocks[1000];
  int added = 0;
  while (added < 1000 && Sys_AddModuleCodeBlock(blocks + added, 1)) added++;
  EXPECT_GT(added, 0);
  EXPECT_LT(added, 1000);
  Sys_RemoveModuleCodeBlock(blocks);
  EXPECT_TRUE(Sys_AddModuleCodeBlock(blocks, 1));
  for (int k = 0; k < added; k++) Sys_RemoveModuleCodeBlock(blocks + k);
}

TEST(FaultsDeathTest, FaultOnAnotherThreadStaysFatalWhileModuleCodeRuns) {
  Sys_Init();
  // the audio thread faults while the main thread is inside a module call: the drop
  // error would unwind the main thread's frame from the wrong thread
  const auto faultElsewhere = [] {
    Sys_EnterModuleCode();
    std::thread t([] { ModuleDivide(1, zero); });
    t.join();
  };
  EXPECT_EXIT(faultElsewhere(), ::testing::KilledBySignal(SIGFPE), "fatal integer divide by zero");
}

}  // namespace
