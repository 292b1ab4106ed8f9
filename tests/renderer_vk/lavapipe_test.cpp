// The back end on Mesa's software driver under a virtual X display, through the window
// layer, with the Khronos validation layer injected by the loader and logging its errors
// and warnings (synchronisation validation on) to a file the tests read.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/core/sys_window.h"
#include "tests/renderer_vk/vk_fixture.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>

namespace vktest {
namespace {

using ::testing::HasSubstr;

dvtest::TempDir *g_layerDir;
// An X server resets when its last client leaves and refuses connections while it does;
// the window layer closes its connection at every unloading shutdown.
Display *g_keepDisplay;

std::string LayerLog() { return g_layerDir->str() + "/layer.log"; }

std::string ReadLayerLog() {
  std::ifstream in(LayerLog());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Lavapipe : public VulkanTest {
 protected:
  static void SetUpTestSuite() {
    g_layerDir = new dvtest::TempDir();
    g_layerDir->write("vk_layer_settings.txt",
                      "khronos_validation.report_flags = error,warn\n"
                      "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                      "khronos_validation.log_filename = " + LayerLog() + "\n"
                      "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n");
    // Read by the loader and the layer when the instance is made, after this.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LAYER_SETTINGS_PATH", g_layerDir->str().c_str(), 1);
    // The window cvars the client registers, at its defaults.
    const struct {
      const char *name, *value;
    } cvars[] = {{"r_allowSoftwareGL", "0"}, {"r_swapInterval", "0"},   {"r_glDriver", "opengl32"},
                 {"r_displayRefresh", "0"},  {"vid_xpos", "3"},         {"vid_ypos", "22"},
                 {"r_noborder", "0"},        {"r_mode", "-2"},          {"r_modeFullscreen", "-2"},
                 {"r_fullscreen", "1"},      {"r_customPixelAspect", "1"}, {"r_customWidth", "1600"},
                 {"r_customHeight", "1024"}, {"r_colorbits", "0"},      {"r_depthbits", "0"},
                 {"r_drawBuffer", "GL_BACK"}};
    for (const auto &c : cvars) Cvar_Get(c.name, c.value, CVAR_LATCH);
    if (getenv("DISPLAY")) g_keepDisplay = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (g_keepDisplay) XCloseDisplay(g_keepDisplay);
    unsetenv("VK_INSTANCE_LAYERS");
    delete g_layerDir;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) {
      GTEST_SKIP() << "no X display; CTest runs this program under xvfb-run";
    }
    VulkanTest::SetUp();
    std::remove(LayerLog().c_str());
    gw_active = 1;
  }
  void TearDown() override {
    if (getenv("DISPLAY")) VulkanTest::TearDown();
  }

  // The front end on the window layer's Vulkan services.
  std::string StartOnWindow() {
    imports = refimports::Imports();
    imports.GLW_StartVulkan = GLW_StartVulkan;
    imports.GLW_ShutdownVulkan = GLW_ShutdownVulkan;
    imports.GLW_VkGetInstanceProcAddr = GLW_VkGetInstanceProcAddr;
    imports.GLW_CreateVulkanSurface = GLW_CreateVulkanSurface;
    re = R_GetRefInterface(REF_API_VERSION, &imports);
    dvtest::PrintCapture capture;
    re->StartRegistration(&config);
    return capture.text();
  }
  void Stop(int code) {
    dvtest::PrintCapture quiet;
    re->Shutdown(code);
  }
};

TEST_F(Lavapipe, FiveRoundsOfStartAndShutdownLeaveTheLayerSilent) {
  Set("r_fullscreen", "0");
  Set("r_mode", "3");
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    const std::string out = StartOnWindow();
    EXPECT_THAT(out, HasSubstr(" 0: CPU llvmpipe ("));
    EXPECT_THAT(out, HasSubstr("...selected presentation mode: IMMEDIATE, image count: 3\n"));
    EXPECT_EQ(vk.active, 1);
    EXPECT_STREQ(config.vendorString, "MESA");
    EXPECT_EQ(config.maxTextureSize, 2048);
    EXPECT_EQ(vk.swapchain_image_count, 3u);
    // Appends land in mapped memory at 32-byte offsets.
    const char text[] = "thirty-one bytes and a nul....";
    bind_first = -1;
    vk_append_geometry(0, 1, 31, text);
    vk_append_geometry(1, 1, 31, text);
    EXPECT_EQ(vk.cmd->stream_offsets[1], 32u);
    EXPECT_EQ(memcmp(vk.cmd->vertex_buffer_ptr + 32, text, 31), 0);
    // Round 3 keeps the window and the instance for the next start.
    if (round == 2) {
      r_device->modified = qfalse;
      Stop(1);
      EXPECT_NE(vk.instance, VK_NULL_HANDLE);
    } else {
      Stop(3);
    }
  }
  Stop(3);
  EXPECT_EQ(ReadLayerLog(), "");
}

TEST_F(Lavapipe, TheLayerReportsAnInvalidCall) {
  Set("r_fullscreen", "0");
  Set("r_mode", "3");
  StartOnWindow();
  // One sampler with a level-of-detail bias far past the device's limit.
  VkSamplerCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  desc.mipLodBias = 1.0e6f;
  desc.maxAnisotropy = 1.0f;
  VkSampler sampler = VK_NULL_HANDLE;
  ASSERT_EQ(YVK.vkCreateSampler(vk.device, &desc, nullptr, &sampler), VK_SUCCESS);
  YVK.vkDestroySampler(vk.device, sampler, nullptr);
  Stop(3);
  EXPECT_THAT(ReadLayerLog(), HasSubstr("VUID-VkSamplerCreateInfo-mipLodBias-01069"));
}

TEST_F(Lavapipe, TheSwapchainCoversTheConfiguredSizeInEveryMode) {
  const struct {
    const char *fullscreen, *mode, *modeFullscreen;
  } cases[] = {{"0", "3", "-2"}, {"0", "-1", "-1"}, {"1", "3", "-2"}, {"1", "3", "3"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("r_fullscreen ") + c.fullscreen + " r_mode " + c.mode + " r_modeFullscreen " +
                 c.modeFullscreen);
    Set("r_fullscreen", c.fullscreen);
    Set("r_mode", c.mode);
    Set("r_modeFullscreen", c.modeFullscreen);
    Set("r_customWidth", "800");
    Set("r_customHeight", "600");
    StartOnWindow();
    VkSurfaceCapabilitiesKHR caps;
    ASSERT_EQ(YVK.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk.physical_device, vk.surface, &caps), VK_SUCCESS);
    EXPECT_EQ((int)caps.currentExtent.width, config.vidWidth);
    EXPECT_EQ((int)caps.currentExtent.height, config.vidHeight);
    Stop(3);
  }
  EXPECT_EQ(ReadLayerLog(), "");
}

TEST_F(Lavapipe, EveryRenderTargetSettingStartsWithTheLayerSilent) {
  const struct {
    const char *fbo, *bloom, *msaa, *supersample;
  } cases[] = {{"0", "0", "0", "0"}, {"1", "0", "0", "0"}, {"1", "1", "0", "0"},
               {"1", "0", "4", "0"}, {"1", "0", "0", "1"}, {"1", "1", "4", "1"}};
  Set("r_fullscreen", "0");
  Set("r_mode", "3");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("r_fbo ") + c.fbo + " r_bloom " + c.bloom + " r_ext_multisample " + c.msaa +
                 " r_ext_supersample " + c.supersample);
    Set("r_fbo", c.fbo);
    Set("r_bloom", c.bloom);
    Set("r_ext_multisample", c.msaa);
    Set("r_ext_supersample", c.supersample);
    StartOnWindow();
    EXPECT_EQ(vk.active, 1);
    EXPECT_NE(vk.render_pass.main, VK_NULL_HANDLE);
    EXPECT_NE(vk.framebuffers.main[0], VK_NULL_HANDLE);
    EXPECT_EQ(vk.render_pass.gamma != VK_NULL_HANDLE, c.fbo[0] == '1');
    // Every standard definition builds for the main pass.
    ASSERT_GT(vk.standard_pipeline_count, 0);
    for (int32_t i = 0; i < vk.standard_pipeline_count; i++) {
      EXPECT_NE(vk_gen_pipeline(i), VK_NULL_HANDLE) << i;
    }
    Stop(3);
  }
  EXPECT_EQ(ReadLayerLog(), "");
}

TEST_F(Lavapipe, EveryTypeBuildsFoggedAndNotWithTheLayerSilent) {
  Set("r_fullscreen", "0");
  Set("r_mode", "3");
  Set("r_fbo", "1");
  Set("r_bloom", "1");
  Set("r_ext_multisample", "4");
  StartOnWindow();
  // The device stores from fragments, so the point pipeline is there.
  EXPECT_GE(vk.point_pipeline, 0);
  for (uint32_t type = 0; type <= 50; type++) {
    for (uint32_t fog = 0; fog < 2; fog++) {
      vk_pipeline_def_t def;
      memset(&def, 0, sizeof(def));
      def.shader_kind = type;
      def.fogged = fog;
      def.state_flags = type & 1 ? 0x65 : 0x100;
      def.cull_mode = type % 3;
      def.topology = type == 4 ? 3 : 0;
      const int32_t index = vk_find_pipeline(0, &def, qfalse);
      EXPECT_NE(vk_gen_pipeline(index), VK_NULL_HANDLE) << type << " fog " << fog;
      // A sample of each other variant: the screen map and the pass after bloom.
      if (type % 10 == 9) {
        for (const int32_t variant : {0, 2}) {
          vk.render_pass_variant = variant;
          EXPECT_NE(vk_gen_pipeline(index), VK_NULL_HANDLE) << type << " variant " << variant;
        }
        vk.render_pass_variant = 1;
      }
    }
  }
  Stop(3);
  EXPECT_EQ(ReadLayerLog(), "");
}

}  // namespace
}  // namespace vktest
