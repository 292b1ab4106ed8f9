// The runtime the platform layer leans on in this program: zone memory (listings
// are zone copies) and cvars (an error records its text in one).
#include <gtest/gtest.h>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

namespace {

class PlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Harness_InitCore(nullptr, nullptr);
    Com_ResetErrorState();
  }
};

::testing::Environment *const platformEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace
