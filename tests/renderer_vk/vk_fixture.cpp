/*
 * Runs the real Vulkan back end on a fake driver. SetUp empties the driver and installs the back
 * end, Start fills the import table and starts the renderer, and TearDown checks for leaked driver
 * objects after the base fixture has finished.
 */
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {

void VulkanTest::SetUp() {
  RendererTest::SetUp();
  fakevk::Reset();
  R_SetBackEnd(RB_VulkanBackEnd());
}

void VulkanTest::TearDown() {
  RendererTest::TearDown();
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

void VulkanTest::Restart() {
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
  // Comes after the shutdown, which still has objects to destroy in the old driver.
  fakevk::Reset();
}

}  // namespace vktest
