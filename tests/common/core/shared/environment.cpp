// The core runtime the shared helpers lean on: drop errors record themselves in
// cvars and the file digest reads through the file system.
#include "tests/common/core/shared/shared_test.h"
#include "fuzz/support/harness.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    dvtest::PrintCapture quiet;
    Harness_InitCore("16", nullptr);
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
