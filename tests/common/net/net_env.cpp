// The runtime a drop error needs in this program: zone memory and cvars (the error
// text lands in "com_errorMessage"), and a clock that moves a second per reading so
// the many deliberate errors here never chain into a fatal one.
#include <gtest/gtest.h>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"

namespace {

int FakeClock(void) {
  static int t;
  return t += 1000;
}

class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetTestClock(FakeClock);
    Harness_InitCore(nullptr, nullptr);
  }
};

::testing::Environment *const netEnvironment =
    ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace
