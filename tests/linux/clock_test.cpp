/*
 * Checks the platform clock, sleeping, random bytes and processor affinity against the running
 * system. The fake clock and the forced random failure stay set until they are cleared, so a test
 * that sets one clears it before it ends. The affinity test likewise hands back the processor set
 * it started with, read from the kernel and not from the code under test.
 */
#include <cstring>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace {

// Taken before main, before anything else can have asked for the time.
const int firstMilliseconds = Sys_Milliseconds();

// The clock hook takes no arguments, so a test passes the wanted time through this variable.
int testNow = 0;
int TestClock() { return testNow; }

TEST(Clock, FirstCallIsZeroAndTimeAdvances) {
  EXPECT_EQ(firstMilliseconds, 0);
  int before = Sys_Milliseconds();
  Sys_Sleep(20);
  int after = Sys_Milliseconds();
  EXPECT_GE(after - before, 20);
  EXPECT_GE(before, firstMilliseconds);
}

TEST(Clock, TestClockReplacesAndRestores) {
  testNow = 123456;
  Sys_SetTestClock(TestClock);
  EXPECT_EQ(Sys_Milliseconds(), 123456);
  testNow = -5;
  EXPECT_EQ(Sys_Milliseconds(), -5);
  Sys_SetTestClock(nullptr);
  EXPECT_GE(Sys_Milliseconds(), 0);
  EXPECT_LT(Sys_Milliseconds(), 3600 * 1000);  // back on the real, recent base
}

TEST(Clock, InitTimerForcesTheArchValue) {
  Cvar_Get("arch", "", CVAR_ROM);
  Sys_InitTimer();
  EXPECT_STREQ(Cvar_VariableString("arch"), "linux");
}

TEST(Random, FillsBufferOrReportsFailureUntouched) {
  unsigned char a[64], b[64];
  memset(a, 0, sizeof(a));
  memset(b, 0, sizeof(b));
  ASSERT_TRUE(Sys_RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(Sys_RandomBytes(b, sizeof(b)));
  // Two independent fills of 64 bytes agree with a chance of one in 2^512, so equal buffers mean
  // they were not filled.
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
  EXPECT_TRUE(Sys_RandomBytes(a, 0));

  unsigned char c[16];
  // A pattern other than zero shows up a failed call that clears the buffer.
  memset(c, 0xAB, sizeof(c));
  Sys_SetRandomFailure(true);
  EXPECT_FALSE(Sys_RandomBytes(c, sizeof(c)));
  Sys_SetRandomFailure(false);
  for (unsigned char x : c) EXPECT_EQ(x, 0xAB);
  EXPECT_FALSE(Sys_RandomBytes(c, -1));
  EXPECT_FALSE(Sys_RandomBytes(nullptr, 4));
}

}  // namespace

#include <sched.h>

namespace {

TEST(Affinity, AppliesMaskAndRestoresTheStartingOne) {
  cpu_set_t start;
  ASSERT_EQ(sched_getaffinity(0, sizeof(start), &start), 0);
  // The mask is an int with one bit per processor, so the search ends at 32. If 0 and 1 are barred
  // and 2 is allowed, the mask becomes 4.
  int cpu = 0;
  while (cpu < 32 && !CPU_ISSET(cpu, &start)) cpu++;
  if (cpu == 32) GTEST_SKIP() << "no usable processor below 32";
  dvtest::PrintCapture cap;
  Sys_SetAffinityMask(1 << cpu);
  EXPECT_EQ(cap.text(), "setting CPU affinity mask to " + std::to_string(1 << cpu) + "\n");
  cpu_set_t now;
  ASSERT_EQ(sched_getaffinity(0, sizeof(now), &now), 0);
  EXPECT_EQ(CPU_COUNT(&now), 1);
  EXPECT_TRUE(CPU_ISSET(cpu, &now));
  Sys_SetAffinityMask(0);
  ASSERT_EQ(sched_getaffinity(0, sizeof(now), &now), 0);
  EXPECT_TRUE(CPU_EQUAL(&now, &start));
}

}  // namespace
