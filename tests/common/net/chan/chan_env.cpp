// The runtime the socket and channel tests run in: zone, cvars and commands, a clock
// the tests move by hand, and a network configuration that stays on this machine:
// IPv4 bound to 127.0.0.1, IPv6 (where used) to ::1, no multicast, no master servers,
// numeric addresses only. At the end the socket layer must have sent nothing to any
// address outside loopback.
#include "tests/common/net/chan/chan_test.h"

#include <gtest/gtest.h>

#include "fuzz/support/harness.h"

namespace chantest {

int clockNow = 100000;

static int TestClock(void) { return clockNow; }

void QuietNetworkCvars(void) {
  Cvar_Set("net_enabled", "1");
  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_ip6", "::1");
  Cvar_Set("net_mcast6addr", "ff04::5c1d:3e07:a2b4:19f6");
  Cvar_Set("net_socksEnabled", "0");
  for (int i = 1; i <= 5; i++) {
    Cvar_Set(Com_TempFormat("sv_master%i", i), "");
  }
}

namespace {

class ChanEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetTestClock(TestClock);
    Harness_InitCore(nullptr, nullptr);
    Com_ResetErrorState();
    NET_SetNumericResolver(true);
    // Registered before the socket layer so that its defaults never apply.
    Cvar_Get("net_enabled", "1", CVAR_NODEFAULT | CVAR_LATCH | CVAR_NORESTART);
    QuietNetworkCvars();
    Netchan_Init(0x1234);
  }
  void TearDown() override {
    for (int i = 1; i <= 5; i++) {
      EXPECT_STREQ(Cvar_VariableString(Com_TempFormat("sv_master%i", i)), "");
    }
    EXPECT_EQ(Cvar_VariableIntegerValue("net_enabled") & NET_ENABLEV6 ? 1 : 0, 0)
        << "a test left IPv6 on";
    EXPECT_EQ(NET_NonLoopbackSends(), 0) << "the tests sent packets off this machine";
  }
};

::testing::Environment *const chanEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChanEnvironment);

}  // namespace
}  // namespace chantest
