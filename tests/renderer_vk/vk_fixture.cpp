#include "tests/renderer_vk/vk_fixture.h"

#include <filesystem>

#include "common/core/sys.h"
#include "common/files/files.h"
#include "fuzz/support/harness.h"

namespace vktest {
namespace {

int TestClock() { return refimports::Rec().clock; }

dvtest::TempDir *g_home;

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    Sys_SetTestClock(TestClock);
    dvtest::PrintCapture quiet;
    Harness_InitCore("64", "96");
    Cvar_Get("developer", "0", CVAR_TEMP);
    g_home = new dvtest::TempDir();
    g_home->write("base/yxdv4/default.cfg", "// defaults\n");
    std::filesystem::create_directories(g_home->path() / "home");
    Cvar_SetEx("fs_basepath", (g_home->str() + "/base").c_str(), true);
    Cvar_SetEx("fs_homepath", (g_home->str() + "/home").c_str(), true);
    Cvar_SetEx("fs_steampath", "", true);
    Cvar_SetEx("fs_basegame", "yxdv4", true);
    FS_Startup(0);
  }
  void TearDown() override {
    dvtest::PrintCapture quiet;
    FS_Shutdown(true);
    delete g_home;
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

void VulkanTest::SetUp() {
  refimports::Reset();
  fakevk::Reset();
  R_SetBackEnd(RB_VulkanBackEnd());
  dvtest::PrintCapture quiet;
  Hunk_Clear();
}

void VulkanTest::TearDown() {
  {
    dvtest::PrintCapture quiet;
    if (re && re->Shutdown) {
      re->Shutdown(3);
    }
    for (const std::string &name : changed_) {
      Cvar_ForceReset(name.c_str());
    }
    Cvar_Set("developer", "0");
    R_SetBackEnd(nullptr);
  }
  // Whatever the test did, the full shutdown leaves nothing of the driver's behind.
  EXPECT_TRUE(fakevk::D().live.empty()) << fakevk::D().live.size() << " objects left";
}

std::string VulkanTest::Start() {
  imports = refimports::Imports();
  imports.GLW_VkGetInstanceProcAddr = fakevk::GetInstanceProcAddr;
  imports.GLW_CreateVulkanSurface = fakevk::CreateSurface;
  re = R_GetRefInterface(REF_API_VERSION, &imports);
  dvtest::PrintCapture capture;
  re->StartRegistration(&config);
  return capture.text();
}

void VulkanTest::Set(const char *name, const char *value) {
  changed_.push_back(name);
  Cvar_Get(name, value, 0);
  Cvar_SetEx(name, value, true);
}

}  // namespace vktest
