// The back end on Mesa's software driver under a virtual X display, through the window
// layer, with the Khronos validation layer injected by the loader and logging its errors
// and warnings (synchronisation validation on) to a file the tests read.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <sstream>

#include <SDL2/SDL.h>

#include "common/core/sys_window.h"
#include "renderer/rf_image.h"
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
    try {
      re->StartRegistration(&config);
    } catch (...) {
      // A start that ends in an error shows what it printed on the way.
      ADD_FAILURE() << "the start on the window failed:\n" << capture.text() << "SDL: " << SDL_GetError();
      throw;
    }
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


// ---------------------------------------------------------------- pixels
// A test-only draw: one quad over a small image in the main pass, with a pipeline of
// the cache, then the image copied back. No frame of the back end runs.
class Pixels : public Lavapipe {
 protected:
  static const int kSide = 4;
  VkImage color_ = VK_NULL_HANDLE, depth_ = VK_NULL_HANDLE;
  VkImageView colorView_ = VK_NULL_HANDLE, depthView_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_[5] = {};
  VkImage msaa_ = VK_NULL_HANDLE;
  VkImageView msaaView_ = VK_NULL_HANDLE;
  // A second quad drawn after the first, farther (z 0.25 against 0.5), with its own pipeline.
  const vk_pipeline_def_t *second_ = nullptr;
  virtual bool Multisampled() const { return false; }
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkBuffer vertexes_ = VK_NULL_HANDLE, readback_ = VK_NULL_HANDLE;
  byte *vertexPtr_ = nullptr, *readPtr_ = nullptr;
  std::vector<image_t *> textures_;
  float tcSpan_ = 0.0f;  // 0: every texture coordinate at 0.5; else 0..span across the quad

  void SetUp() override {
    Lavapipe::SetUp();
    if (IsSkipped()) return;
    Set("r_fullscreen", "0");
    Set("r_mode", "3");
    Set("r_fbo", "1");
    Set("r_ext_multisample", Multisampled() ? "4" : "0");
    StartOnWindow();
    ASSERT_EQ(vk.active, 1);
    ASSERT_EQ(vk.msaa_active, Multisampled() ? 1 : 0);
    const VkSampleCountFlagBits samples = (VkSampleCountFlagBits)sample_count;
    color_ = vk_create_image_2d(kSide, kSide, 1, VK_SAMPLE_COUNT_1_BIT, vk.color_format,
                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                "test colour");
    depth_ = vk_create_image_2d(kSide, kSide, 1, samples, vk.depth_format,
                                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, "test depth");
    BindImage(color_, &memory_[0]);
    BindImage(depth_, &memory_[1]);
    vk_create_view_2d(color_, vk.color_format, VK_IMAGE_ASPECT_COLOR_BIT, 1, &colorView_, "test colour view");
    const bool stencil = vk.depth_format == VK_FORMAT_D24_UNORM_S8_UINT || vk.depth_format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
                         vk.depth_format == VK_FORMAT_D16_UNORM_S8_UINT;
    const VkImageAspectFlags depthAspect =
        VK_IMAGE_ASPECT_DEPTH_BIT | (stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    vk_create_view_2d(depth_, vk.depth_format, VK_IMAGE_ASPECT_DEPTH_BIT, 1, &depthView_, "test depth view");
    if (Multisampled()) {
      msaa_ = vk_create_image_2d(kSide, kSide, 1, samples, vk.color_format,
                                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                 "test multisampled colour");
      BindImage(msaa_, &memory_[4]);
      vk_create_view_2d(msaa_, vk.color_format, VK_IMAGE_ASPECT_COLOR_BIT, 1, &msaaView_, "test msaa view");
    }
    const VkImageView views[3] = {colorView_, depthView_, msaaView_};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = vk.render_pass.main;
    fb.attachmentCount = Multisampled() ? 3 : 2;
    fb.pAttachments = views;
    fb.width = fb.height = kSide;
    fb.layers = 1;
    ASSERT_EQ(YVK.vkCreateFramebuffer(vk.device, &fb, nullptr, &framebuffer_), VK_SUCCESS);
    MakeBuffer(16 * 256, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &vertexes_, &memory_[2], &vertexPtr_);
    MakeBuffer(kSide * kSide * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &readback_, &memory_[3], &readPtr_);
    // The colour target starts where the main pass expects it.
    VkCommandBuffer cb = vk_begin_command_buffer();
    vk_record_image_layout_transition(cb, color_, VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_record_image_layout_transition(cb, depth_, depthAspect, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    if (msaa_) {
      vk_record_image_layout_transition(cb, msaa_, VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    vk_end_command_buffer(cb);
  }
  void TearDown() override {
    if (vk.device) {
      vk_wait_idle();
      for (image_t *t : textures_) {
        vk_destroy_image(t);
        delete t;
      }
      YVK.vkDestroyFramebuffer(vk.device, framebuffer_, nullptr);
      YVK.vkDestroyImageView(vk.device, colorView_, nullptr);
      YVK.vkDestroyImageView(vk.device, depthView_, nullptr);
      YVK.vkDestroyImage(vk.device, color_, nullptr);
      YVK.vkDestroyImage(vk.device, depth_, nullptr);
      if (msaa_) {
        YVK.vkDestroyImageView(vk.device, msaaView_, nullptr);
        YVK.vkDestroyImage(vk.device, msaa_, nullptr);
      }
      YVK.vkDestroyBuffer(vk.device, vertexes_, nullptr);
      YVK.vkDestroyBuffer(vk.device, readback_, nullptr);
      for (VkDeviceMemory m : memory_)
        if (m) YVK.vkFreeMemory(vk.device, m, nullptr);
      Stop(3);
      EXPECT_EQ(ReadLayerLog(), "");
    }
    Lavapipe::TearDown();
  }
  void BindImage(VkImage image, VkDeviceMemory *memory) {
    VkMemoryRequirements reqs;
    YVK.vkGetImageMemoryRequirements(vk.device, image, &reqs);
    VkMemoryAllocateInfo a{};
    a.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    a.allocationSize = reqs.size;
    a.memoryTypeIndex = vk_find_memory_type(reqs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    ASSERT_EQ(YVK.vkAllocateMemory(vk.device, &a, nullptr, memory), VK_SUCCESS);
    ASSERT_EQ(YVK.vkBindImageMemory(vk.device, image, *memory, 0), VK_SUCCESS);
  }
  void MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer, VkDeviceMemory *memory,
                  byte **ptr) {
    vk_create_bound_buffer(size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                           buffer, memory, "test buffer", "test buffer memory");
    ASSERT_EQ(YVK.vkBindBufferMemory(vk.device, *buffer, *memory, 0), VK_SUCCESS);
    void *p = nullptr;
    ASSERT_EQ(YVK.vkMapMemory(vk.device, *memory, 0, VK_WHOLE_SIZE, 0, &p), VK_SUCCESS);
    *ptr = static_cast<byte *>(p);
  }
  // A one-texel texture of one colour.
  image_t *Solid(const byte rgba[4]) { return Texture(1, 1, rgba, 2); }
  image_t *Texture(int width, int height, const byte *rgba, int wrapMode) {
    image_t *t = new image_t{};
    static char name[] = "*test texture";
    t->name = name;
    t->wrapMode = wrapMode;
    vk_create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM, 1, t);
    vk_upload_image_data(t, 0, 0, width, height, qfalse, rgba, (int64_t)width * height * 4, 4);
    textures_.push_back(t);
    return t;
  }
  // Draws the quad with every stream at a constant value: the colours as bytes, the
  // texture coordinates at the texels' centre. Returns the centre pixel as RGBA bytes.
  std::array<int, 4> Draw(const vk_pipeline_def_t &def, const std::vector<image_t *> &images, const byte colour0[4],
                          const byte colour1[4], const byte colour2[4], const float *uniforms = nullptr) {
    // Streams: one block of 256 bytes per location, four vertexes each.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    memset(vertexPtr_, 0, 16 * 256);
    for (int v = 0; v < 4; v++) {
      float *p = reinterpret_cast<float *>(vertexPtr_) + v * 4;
      p[0] = corners[v][0];
      p[1] = corners[v][1];
      p[2] = 0.5f;
      p[3] = 1.0f;
      for (int loc : {2, 3, 4}) {
        float *tc = reinterpret_cast<float *>(vertexPtr_ + loc * 256) + v * 2;
        tc[0] = tcSpan_ ? (corners[v][0] + 1) / 2 * tcSpan_ : 0.5f;
        tc[1] = tcSpan_ ? (corners[v][1] + 1) / 2 * tcSpan_ : 0.5f;
      }
      float *n = reinterpret_cast<float *>(vertexPtr_ + 5 * 256) + v * 4;
      n[0] = 1.0f;
      memcpy(vertexPtr_ + 1 * 256 + v * 4, colour0, 4);
      memcpy(vertexPtr_ + 6 * 256 + v * 4, colour1, 4);
      memcpy(vertexPtr_ + 7 * 256 + v * 4, colour2, 4);
      // The second quad's positions.
      float *q = reinterpret_cast<float *>(vertexPtr_ + 8 * 256) + v * 4;
      memcpy(q, p, 16);
      q[2] = 0.25f;
    }
    // The light types read coordinates at location 1 and the normal at 2, over the
    // other layout's streams.
    for (int v = 0; v < 4 && (def.shader_kind == 5 || def.shader_kind == 6); v++) {
      float *tc = reinterpret_cast<float *>(vertexPtr_ + 1 * 256) + v * 2;
      tc[0] = tc[1] = 0.5f;
      float *normal = reinterpret_cast<float *>(vertexPtr_ + 2 * 256) + v * 4;
      normal[0] = 0.0f;
      normal[1] = 0.0f;
      normal[2] = 1.0f;
      normal[3] = 0.0f;
    }
    // The uniform block.
    if (uniforms) memcpy(vk.cmd->vertex_buffer_ptr, uniforms, 128);
    else memset(vk.cmd->vertex_buffer_ptr, 0, 128);

    const int32_t index = vk_find_pipeline(0, &def, qfalse);
    const VkPipeline pipeline = vk_gen_pipeline(index);
    VkCommandBuffer cb = vk_begin_command_buffer();
    VkClearValue clear[3] = {};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = vk.render_pass.main;
    begin.framebuffer = framebuffer_;
    begin.renderArea.extent = {kSide, kSide};
    begin.clearValueCount = msaa_ ? 3 : 2;
    begin.pClearValues = clear;
    YVK.vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    VkClearAttachment ca{};
    ca.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    VkClearRect rect{};
    rect.rect.extent = {kSide, kSide};
    rect.layerCount = 1;
    YVK.vkCmdClearAttachments(cb, 1, &ca, 1, &rect);
    YVK.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkViewport viewport = {0, 0, (float)kSide, (float)kSide, 0.0f, 1.0f};
    YVK.vkCmdSetViewport(cb, 0, 1, &viewport);
    YVK.vkCmdSetScissor(cb, 0, 1, &rect.rect);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    YVK.vkCmdPushConstants(cb, vk.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, 64, identity);
    VkDescriptorSet sets[6] = {vk.storage.descriptor, vk.cmd->uniform_descriptor};
    uint32_t count = 2;
    for (image_t *i : images) sets[count++] = (VkDescriptorSet)i->descriptor;
    const uint32_t offsets[2] = {0, 0};
    YVK.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, vk.pipeline_layout, 0, count, sets, 2, offsets);
    VkBuffer buffers[8];
    VkDeviceSize starts[8];
    for (int i = 0; i < 8; i++) {
      buffers[i] = vertexes_;
      starts[i] = (VkDeviceSize)i * 256;
    }
    YVK.vkCmdBindVertexBuffers(cb, 0, 8, buffers, starts);
    YVK.vkCmdDraw(cb, 4, 1, 0, 0);
    if (second_) {
      YVK.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, vk_gen_pipeline(vk_find_pipeline(0, second_, qfalse)));
      starts[0] = 8 * 256;
      YVK.vkCmdBindVertexBuffers(cb, 0, 1, buffers, starts);
      YVK.vkCmdDraw(cb, 4, 1, 0, 0);
    }
    YVK.vkCmdEndRenderPass(cb);
    vk_record_image_layout_transition(cb, color_, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.layerCount = 1;
    region.imageExtent = {kSide, kSide, 1};
    // Read-back is not among the back end's entry points yet.
    const auto copy = reinterpret_cast<PFN_vkCmdCopyImageToBuffer>(
        YVK.vkGetDeviceProcAddr(vk.device, "vkCmdCopyImageToBuffer"));
    copy(cb, color_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &region);
    vk_record_image_layout_transition(cb, color_, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_end_command_buffer(cb);
    return Pixel(kSide / 2, kSide / 2);
  }
  std::array<int, 4> Pixel(int x, int y) {
    std::array<int, 4> out{};
    const int i = y * kSide + x;
    switch (vk.color_format) {
      case VK_FORMAT_B8G8R8A8_UNORM:
        out = {readPtr_[i * 4 + 2], readPtr_[i * 4 + 1], readPtr_[i * 4], readPtr_[i * 4 + 3]};
        break;
      case VK_FORMAT_R8G8B8A8_UNORM:
        out = {readPtr_[i * 4], readPtr_[i * 4 + 1], readPtr_[i * 4 + 2], readPtr_[i * 4 + 3]};
        break;
      default:
        ADD_FAILURE() << "colour format " << vk.color_format;
    }
    return out;
  }
};

// A two-sided strip over the whole target.
vk_pipeline_def_t Quad(uint32_t type, uint32_t state = 0) {
  vk_pipeline_def_t def;
  memset(&def, 0, sizeof(def));
  def.shader_kind = type;
  def.state_flags = state;
  def.cull_mode = 2;
  def.topology = 1;
  return def;
}

struct V4 {
  float r, g, b, a;
};
V4 FromBytes(const byte c[4]) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}; }
V4 Mul(V4 x, V4 y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
V4 Scale(V4 x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
V4 Mix(V4 x, V4 y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
V4 SumRgbMulAlpha(V4 x, V4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a * y.a}; }

void ExpectNear(const std::array<int, 4> &got, V4 want) {
  const float w[4] = {want.r, want.g, want.b, want.a};
  for (int i = 0; i < 4; i++) {
    const int expected = (int)(std::min(std::max(w[i], 0.0f), 1.0f) * 255.0f + 0.5f);
    EXPECT_NEAR(got[i], expected, 1) << "channel " << i;
  }
}

TEST_F(Pixels, TwoTextureCombineModesFollowTheirFormulas) {
  const byte t0b[4] = {204, 102, 51, 153}, t1b[4] = {51, 153, 102, 128};
  const byte c0b[4] = {255, 128, 255, 255}, c1b[4] = {128, 255, 255, 204}, none[4] = {0, 0, 0, 0};
  image_t *t0 = Solid(t0b), *t1 = Solid(t1b);
  const V4 T0 = FromBytes(t0b), T1 = FromBytes(t1b), C0 = FromBytes(c0b), C1 = FromBytes(c1b);
  const V4 a = Mul(T0, C0), b = Mul(T1, C1);
  const struct {
    uint32_t type;
    V4 want;
  } rows[] = {
      // Without a colour per texture: modes 0, 1 and 2.
      {11, Mul(a, T1)},
      {13, SumRgbMulAlpha(a, T1)},
      {15, SumRgbMulAlpha(a, Mul(T1, C0))},
      // With one: modes 2, 0, 3, 4, 5, 6 and 7 in type order.
      {23, SumRgbMulAlpha(a, b)},
      {25, Mul(a, b)},
      {27, SumRgbMulAlpha(Scale(a, a.a), Scale(b, b.a))},
      {29, SumRgbMulAlpha(Scale(a, 1 - a.a), Scale(b, 1 - b.a))},
      {31, Mix(a, b, b.a)},
      {33, Mix(b, a, b.a)},
      {35, Mul({b.r + b.a, b.g + b.a, b.b + b.a, b.a + b.a}, a)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.type);
    const vk_pipeline_def_t def = Quad(r.type);
    ExpectNear(Draw(def, {t0, t1}, c0b, c1b, none), r.want);
  }
}

TEST_F(Pixels, TheFogCoordinateRisesWithTheDepthIntoTheFog) {
  // A repeating 1x16 fog image whose row i holds 16 i: t = 1/32 + 30/32 * 3 / (3 - 1) =
  // 1.4375 wraps to 0.4375, halfway between the centres of rows 6 and 7.
  byte rows[16 * 4];
  for (int i = 0; i < 16; i++) {
    rows[i * 4] = rows[i * 4 + 1] = rows[i * 4 + 2] = (byte)(16 * i);
    rows[i * 4 + 3] = 255;
  }
  const byte white[4] = {255, 255, 255, 255};
  image_t *unused = Solid(white), *fog = Texture(1, 16, rows, 0);
  float ubo[32] = {};
  ubo[8 + 3] = 0.5f;             // fogDistanceVector: s = 0.5
  ubo[12 + 3] = 3.0f;            // fogDepthVector: t = 3
  ubo[16] = 1.0f;                // fogEyeT.x = 1, eye outside
  for (int i = 0; i < 4; i++) ubo[24 + i] = 1.0f;  // fogColor
  const vk_pipeline_def_t def = Quad(3);
  const float t = 1.0f / 32.0f + (30.0f / 32.0f) * 3.0f / (3.0f - 1.0f);
  ASSERT_FLOAT_EQ(t, 1.4375f);
  const float grey = (6 * 16 + 7 * 16) / 2.0f / 255.0f;
  ExpectNear(Draw(def, {unused, fog}, white, white, white, ubo), {grey, grey, grey, 1.0f});
}

TEST_F(Pixels, EachMipLevelIsSampledAtItsLevelOfDetail) {
  // 16x16 with five levels, each one solid colour; over the 4x4 target a span of
  // 2^(level - 2) texels' worth of coordinates puts the level of detail on the level.
  const int levels = 5;
  const byte colours[levels][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255},
                                   {0, 255, 255, 255}};
  std::vector<byte> texels;
  for (int l = 0, side = 16; l < levels; l++, side /= 2) {
    for (int i = 0; i < side * side; i++) texels.insert(texels.end(), colours[l], colours[l] + 4);
  }
  image_t *t = new image_t{};
  static char name[] = "*levels";
  t->name = name;
  t->wrapMode = 0;
  vk_create_image(16, 16, VK_FORMAT_R8G8B8A8_UNORM, levels, t);
  vk_upload_image_data(t, 0, 0, 16, 16, qtrue, texels.data(), (int64_t)texels.size(), 4);
  textures_.push_back(t);
  const byte white[4] = {255, 255, 255, 255};
  const vk_pipeline_def_t def = Quad(9);
  for (int l = 0; l < levels; l++) {
    SCOPED_TRACE(l);
    tcSpan_ = 0.25f * (float)(1 << l);
    ExpectNear(Draw(def, {t}, white, white, white), FromBytes(colours[l]));
  }
}

TEST_F(Pixels, AlphaTestsDiscardByTheirFunctions) {
  const byte white[4] = {255, 255, 255, 255};
  const struct {
    uint32_t state;
    byte alpha;
    bool kept;
  } rows[] = {{0x0000, 0, true},    {0x1000, 0, false},  {0x1000, 64, true},  {0x2000, 64, true},
              {0x2000, 191, false}, {0x3000, 64, false}, {0x3000, 191, true}, {0x3000, 128, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.state) + " alpha " + std::to_string(r.alpha));
    const byte texel[4] = {200, 100, 50, r.alpha};
    image_t *t = Solid(texel);
    vk_pipeline_def_t def = Quad(9, r.state);
    ExpectNear(Draw(def, {t}, white, white, white), r.kept ? FromBytes(texel) : V4{0, 0, 0, 0});
  }
}

class PixelsMultisampled : public Pixels {
 protected:
  bool Multisampled() const override { return true; }
};

TEST_F(PixelsMultisampled, AlphaToCoverageCorrectsAlphaInsteadOfDiscarding) {
  Set("r_ext_alpha_to_coverage", "1");
  const byte white[4] = {255, 255, 255, 255};
  // The coordinates are constant, so the footprint is the 0.001 floor: the corrected
  // alpha 0.5 + (a - 0.5) * 1000 covers every sample or none.
  const struct {
    uint32_t state;
    byte alpha;
    bool covered;
  } rows[] = {{0x3000, 191, true}, {0x3000, 64, false}, {0x2000, 64, true}, {0x2000, 191, false},
              {0x1000, 1, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.state) + " alpha " + std::to_string(r.alpha));
    const byte texel[4] = {200, 100, 50, r.alpha};
    image_t *t = Solid(texel);
    vk_pipeline_def_t def = Quad(9, r.state);
    V4 want = FromBytes(texel);
    want.a = 1.0f;
    ExpectNear(Draw(def, {t}, white, white, white), r.covered ? want : V4{0, 0, 0, 0});
  }
}

TEST_F(PixelsMultisampled, DiscardModesDropInvisibleFragmentsBeforeTheyWriteDepth) {
  // A blended fragment that adds nothing still writes depth unless the discard mode
  // drops it. A white quad drawn farther behind (z 0.25 against 0.5) shows only where
  // the first quad left no depth.
  const byte white[4] = {255, 255, 255, 255};
  const struct {
    uint32_t state;
    byte texel[4];
    bool discarded;
  } rows[] = {{0x165, {90, 90, 90, 0}, true},
              {0x165, {90, 90, 90, 20}, false},
              {0x122, {0, 0, 0, 200}, true},
              {0x122, {0, 0, 9, 200}, false}};
  const vk_pipeline_def_t behind = Quad(0);
  second_ = &behind;
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.state) + " " + std::to_string(r.texel[2]) + " " + std::to_string(r.texel[3]));
    image_t *t = Solid(r.texel);
    vk_pipeline_def_t def = Quad(9, r.state);
    def.msaa_discard = 1;
    const std::array<int, 4> got = Draw(def, {t}, white, white, white);
    if (r.discarded) {
      ExpectNear(got, {1, 1, 1, 1});
    } else {
      EXPECT_LT(got[0] + got[1] + got[2], 3 * 128) << got[0] << " " << got[1] << " " << got[2];
    }
  }
  second_ = nullptr;
}

TEST_F(Pixels, ALightFadesWithTheSquaredDistance) {
  // The centre pixel of the 4x4 target lies at (0.25, 0.25, 0.5), the normal is +z and
  // the eye sits with the light, so the diffuse and specular terms are both 1: the
  // colour is base x (1 + 0.25 x 0.8) x light colour x (1 - distance^2 / radius^2).
  const byte texel[4] = {200, 200, 200, 255};
  image_t *t = Solid(texel);
  const byte none[4] = {0, 0, 0, 0};
  const struct {
    float height, inverseRadius2;
  } rows[] = {{1.0f, 2.0f}, {1.5f, 0.5f}, {0.9f, 1.0f}, {1.5f, 1.5f}};
  const vk_pipeline_def_t def = Quad(5);
  for (const auto &r : rows) {
    SCOPED_TRACE(r.height);
    float ubo[32] = {};
    const float light[4] = {0.25f, 0.25f, r.height, 1.0f};
    memcpy(ubo, light, 16);      // eyePos
    memcpy(ubo + 4, light, 16);  // lightPos
    ubo[20] = 1.0f;              // lightColor
    ubo[21] = 0.5f;
    ubo[22] = 0.25f;
    ubo[23] = r.inverseRadius2;
    const float d = r.height - 0.5f;
    const float factor = 1.0f - d * d * r.inverseRadius2;
    const V4 base = FromBytes(texel);
    const float k = 1.0f + 0.25f * 0.8f;
    const V4 want = factor <= 0 ? V4{0, 0, 0, 0}
                                : V4{base.r * k * factor, base.g * k * 0.5f * factor, base.b * k * 0.25f * factor,
                                     base.a * k};
    ExpectNear(Draw(def, {t}, none, none, none, ubo), want);
  }
}

}  // namespace
}  // namespace vktest
