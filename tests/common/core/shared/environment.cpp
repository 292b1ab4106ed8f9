// The core runtime the shared helpers lean on: drop errors record themselves in
// cvars and the file digest reads through the file system.
#include "tests/common/core/shared/shared_test.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    dvtest::PrintCapture quiet;
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Cbuf_Init();
    Cvar_Get("com_zoneMegs", "16", CVAR_ARCHIVE | CVAR_LATCH);
    Com_InitZoneMemory();
    Cmd_Init();
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
