// The back end on Mesa's software driver under a virtual X display, through the window
// layer, with the Khronos validation layer injected by the loader and logging its errors
// and warnings (synchronisation validation on) to a file the tests read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <fstream>
#include <functional>
#include <sstream>

#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "common/core/sys_window.h"
#include "fontwriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "tests/renderer_vk/vk_fixture.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>

namespace vktest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

dvtest::TempDir *g_layerDir;
// An X server resets when its last client leaves and refuses connections while it does;
// the window layer closes its connection at every unloading shutdown.
Display *g_keepDisplay;

std::string LayerLog() { return g_layerDir->str() + "/layer.log"; }

// While set, the device seems unable to blit in any format, as some are, so that the
// back end copies where it would blit.
bool g_hideBlits;
PFN_vkGetPhysicalDeviceFormatProperties g_realFormatProperties;

VKAPI_ATTR void VKAPI_CALL FormatPropertiesWithoutBlits(VkPhysicalDevice device, VkFormat format,
                                                        VkFormatProperties *props) {
  g_realFormatProperties(device, format, props);
  const VkFormatFeatureFlags blits = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
  props->linearTilingFeatures &= ~blits;
  props->optimalTilingFeatures &= ~blits;
  props->bufferFeatures &= ~blits;
}

rvkVoidFunction_t ProcAddr(void *instance, const char *name) {
  const rvkVoidFunction_t real = GLW_VkGetInstanceProcAddr(instance, name);
  if (g_hideBlits && real && !strcmp(name, "vkGetPhysicalDeviceFormatProperties")) {
    g_realFormatProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceFormatProperties>(real);
    return reinterpret_cast<rvkVoidFunction_t>(FormatPropertiesWithoutBlits);
  }
  return real;
}

// The X server's own screen file (an XWD image, kept current while the server runs):
// what reached the screen, read without the back end.
struct Screen {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, top row first
};

uint32_t BigEndian32(const unsigned char *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

int MaskShift(uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

Screen ReadScreen() {
  Screen screen;
  const char *dir = getenv("DV_XVFB_FBDIR");
  if (!dir) return screen;
  std::ifstream in(std::string(dir) + "/Xvfb_screen0", std::ios::binary);
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 100) return screen;
  const unsigned char *h = file.data();
  const uint32_t headerSize = BigEndian32(h), width = BigEndian32(h + 16), height = BigEndian32(h + 20);
  const uint32_t byteOrder = BigEndian32(h + 28), bitsPerPixel = BigEndian32(h + 44);
  const uint32_t bytesPerLine = BigEndian32(h + 48);
  const uint32_t masks[3] = {BigEndian32(h + 56), BigEndian32(h + 60), BigEndian32(h + 64)};
  const uint32_t colors = BigEndian32(h + 76);
  const size_t data = headerSize + (size_t)colors * 12;
  if (bitsPerPixel != 32 || file.size() < data + (size_t)bytesPerLine * height) return screen;
  screen.width = (int)width;
  screen.height = (int)height;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      const unsigned char *p = file.data() + data + (size_t)y * bytesPerLine + (size_t)x * 4;
      const uint32_t v = byteOrder == 0 ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24
                                        : BigEndian32(p);
      uint32_t rgb = 0;
      for (int c = 0; c < 3; c++) rgb = rgb << 8 | (((v & masks[c]) >> MaskShift(masks[c])) & 0xFF);
      screen.rgb.push_back(rgb);
    }
  }
  return screen;
}

// Reads the screen until fn accepts it or two seconds have passed; presents reach the
// server a little after the device is idle.
template <typename F>
Screen AwaitScreen(F &&accept) {
  Screen s;
  for (int i = 0; i < 40; i++) {
    s = ReadScreen();
    if (accept(s)) break;
    usleep(50000);
  }
  return s;
}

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
    imports.GLW_VkGetInstanceProcAddr = ProcAddr;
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
  // A small window drawn into directly, every frame cleared to the debug colour.
  void StartWindowClearing() {
    Set("r_fullscreen", "0");
    Set("r_mode", "3");
    Set("r_fbo", "0");
    Set("r_clear", "1");
    StartOnWindow();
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

// Frames drawn through the back end's own frame and draw calls into the swapchain of a
// window covering the screen, checked on the server's screen file.
class OnScreen : public Lavapipe {
 protected:
  void SetUp() override {
    Lavapipe::SetUp();
    if (IsSkipped()) return;
    if (!getenv("DV_XVFB_FBDIR")) GTEST_SKIP() << "no screen file; CTest names its folder";
    Set("r_fullscreen", "1");
    Set("r_mode", "-2");
    Set("r_modeFullscreen", "-2");
    Set("r_fbo", Fbo());
    StartOnWindow();
    ASSERT_EQ(config.vidWidth, renderWidth_);
    ASSERT_EQ(config.vidHeight, renderHeight_);
  }
  void TearDown() override {
    if (vk.device) {
      vk_wait_idle();
      for (image_t *t : textures_) {
        vk_destroy_image(t);
        delete t;
      }
      Stop(3);
      EXPECT_EQ(ReadLayerLog(), "");
    }
    g_hideBlits = false;
    Lavapipe::TearDown();
  }
  // The back end started afresh on the same window settings, as a renderer restart does.
  void Restart() {
    vk_wait_idle();
    for (image_t *t : textures_) {
      vk_destroy_image(t);
      delete t;
    }
    textures_.clear();
    Stop(3);
    {
      dvtest::PrintCapture quiet;
      Hunk_Clear();
    }
    StartOnWindow();
  }
  virtual const char *Fbo() const { return "0"; }
  // The size the picture is drawn at: the window's, unless a render scale sets another.
  int renderWidth_ = 1280, renderHeight_ = 1024;
  image_t *Texture(int width, int height, const byte *rgba) {
    image_t *t = new image_t{};
    static char name[] = "*screen test texture";
    t->name = name;
    t->wrapMode = 2;
    vk_create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM, 1, t);
    vk_upload_image_data(t, 0, 0, width, height, qfalse, rgba, (int64_t)width * height * 4, 4);
    textures_.push_back(t);
    return t;
  }
  // A rectangle in 2D image coordinates (y down) at a depth, one colour, one texture.
  void Rect(float x0, float y0, float x1, float y1, float z, const byte colour[4]) {
    xyz_[0][0] = x0, xyz_[0][1] = y0;
    xyz_[1][0] = x1, xyz_[1][1] = y0;
    xyz_[2][0] = x0, xyz_[2][1] = y1;
    xyz_[3][0] = x1, xyz_[3][1] = y1;
    static const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int v = 0; v < 4; v++) {
      xyz_[v][2] = z;
      xyz_[v][3] = 1.0f;
      memcpy(colour_[v], colour, 4);
      memcpy(st_[v], st[v], sizeof(st_[v]));
    }
    const void *sources[MAX_VERTEX_STREAMS] = {xyz_, colour_, st_};
    vk_bind_geometry_streams(sources, 4, 0x01 | 0x02 | 0x10);
  }
  // A two-sided strip of the single-texture kind with the given state.
  int32_t Pipeline(uint32_t state) {
    vk_pipeline_def_t def{};
    def.shader_kind = 9;
    def.state_flags = state;
    def.cull_mode = 2;
    def.topology = 1;
    return vk_find_pipeline(0, &def, qtrue);
  }
  // A frame in 2D mode with the texture and pipeline bound; fn draws.
  template <typename F>
  void Frame2D(image_t *texture, int32_t pipeline, F &&fn) {
    vk_begin_frame(qfalse);
    backEnd.projection2D = qtrue;
    RB_VulkanBackEnd()->Set2D(renderWidth_, renderHeight_);
    vk_update_descriptor(2, (VkDescriptorSet)texture->descriptor);
    vk_bind_pipeline(pipeline);
    fn();
    backEnd.projection2D = qfalse;
    vk_end_frame();
  }
  // Frames of one texel's colour over the whole picture.
  void SolidFrames(const byte texel[4], int frames = 3) {
    image_t *texture = Texture(1, 1, texel);
    const int32_t pipeline = Pipeline(0x400);  // no depth test
    static const byte white[4] = {255, 255, 255, 255};
    for (int frame = 0; frame < frames; frame++) {
      Frame2D(texture, pipeline, [&] {
        Rect(0, 0, (float)renderWidth_, (float)renderHeight_, 0.0f, white);
        vk_draw_geometry(0, qfalse, 4);
      });
    }
  }
  std::vector<image_t *> textures_;
  float xyz_[4][4];
  byte colour_[4][4];
  float st_[4][2];
};

TEST_F(OnScreen, AHundredClearedFramesReachEveryPixelOfTheScreen) {
  Set("r_clear", "1");
  for (int i = 0; i < 100; i++) Frame();
  vk_wait_idle();
  auto isClearColour = [](uint32_t rgb) { return rgb == 0xFF007F || rgb == 0xFF0080; };
  const Screen s = AwaitScreen([&](const Screen &sc) {
    return !sc.rgb.empty() && std::all_of(sc.rgb.begin(), sc.rgb.end(), isClearColour);
  });
  ASSERT_EQ(s.width, 1280);
  ASSERT_EQ(s.height, 1024);
  const size_t wrong = std::count_if(s.rgb.begin(), s.rgb.end(), [&](uint32_t p) { return !isClearColour(p); });
  EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << s.rgb[0];
  Set("r_clear", "0");
}

uint32_t At(const Screen &s, int x, int y) { return s.rgb[(size_t)y * s.width + x]; }

TEST_F(OnScreen, A2DQuadShowsItsFourTexelsAtTheQuadrantCentres) {
  const byte texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
  image_t *texture = Texture(2, 2, texels);
  const int32_t pipeline = Pipeline(0x400);  // no depth test
  const byte white[4] = {255, 255, 255, 255};
  // Several frames, so that each slot and more than one image take their turn.
  for (int frame = 0; frame < 4; frame++) {
    Frame2D(texture, pipeline, [&] {
      Rect(0, 0, 1280, 512, 0.0f, white);
      vk_draw_geometry(0, qfalse, 4);
    });
  }
  Screen s = AwaitScreen([](const Screen &sc) { return !sc.rgb.empty() && At(sc, 320, 128) == 0xFF0000; });
  ASSERT_EQ(s.width, 1280);
  EXPECT_EQ(At(s, 320, 128), 0xFF0000u);
  EXPECT_EQ(At(s, 960, 128), 0x00FF00u);
  EXPECT_EQ(At(s, 320, 384), 0x0000FFu);
  EXPECT_EQ(At(s, 960, 384), 0xFFFF00u);
}

TEST_F(OnScreen, DepthModesOneAndTwoOrderOverlappingQuads) {
  const byte white[4] = {255, 255, 255, 255};
  image_t *texture = Texture(1, 1, white);
  const int32_t pipeline = Pipeline(0x100);  // depth write, tested greater-or-equal
  const byte red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  for (int frame = 0; frame < 3; frame++) {
    // Green first in mode 1 (pinned to the near end), then red over it in mode 2 (the
    // far end): green stays where they overlap.
    Frame2D(texture, pipeline, [&] {
      Rect(0, 0, 640, 1024, 0.5f, green);
      vk_draw_geometry(1, qfalse, 4);
      Rect(320, 0, 960, 1024, 0.5f, red);
      vk_draw_geometry(2, qfalse, 4);
    });
  }
  Screen s = AwaitScreen([](const Screen &sc) { return !sc.rgb.empty() && At(sc, 100, 500) == 0x00FF00; });
  ASSERT_EQ(s.width, 1280);
  EXPECT_EQ(At(s, 100, 500), 0x00FF00u);  // green alone
  EXPECT_EQ(At(s, 480, 500), 0x00FF00u);  // both: the near one
  EXPECT_EQ(At(s, 800, 500), 0xFF0000u);  // red alone
}

// Frames of a full-screen 3D view drawn through the back-end table in window
// coordinates, as the effects draw.
class OnScreenEffects : public OnScreen {
 protected:
  // Begins a frame in window coordinates with depth equal to z, and draws a wall of the texture
  // between x0 and x1 at a depth.
  void BeginWithWall(image_t *texture, float x0, float x1, float depth) {
    vk_begin_frame(qfalse);
    table->SetViewport(view, view);
    table->UpdateMVP(nullptr);
    table->SetOrthoProjection(view, 1.0f, 0.0f);
    table->BindDescriptor(2, (uint64_t)texture->descriptor);
    table->BindPipeline((uint32_t)Pipeline(0x100));  // depth write, tested greater-or-equal
    Rect(x0, 0, x1, 1024, depth, white);
    vk_draw_geometry(0, qfalse, 4);
  }
  const rendererBackEnd_t *table = RB_VulkanBackEnd();
  const int32_t view[4] = {0, 0, 1280, 1024};
  const byte white[4] = {255, 255, 255, 255};
};

TEST_F(OnScreenEffects, TheSkyStaysBehindAWallAndFlarePointsMarkOnlyWhereTheyPassTheDepthTest) {
  ASSERT_EQ(vk.fragment_stores, 1);
  const byte green[4] = {0, 255, 0, 255}, red[4] = {255, 0, 0, 255};
  image_t *wall = Texture(1, 1, green), *sky = Texture(1, 1, red);
  // Clockwise in window coordinates, as the world turns the faces it shows.
  static const uint32_t quad[6] = {0, 2, 1, 2, 3, 1};
  // Window position and depth of each flare record's point: behind the wall's 0.5, in
  // front of it, and where only the sky is.
  const struct {
    int32_t record;
    float x, y, depth;
    bool marks;
  } flares[] = {{3, 320, 512, 0.3f, false}, {5, 320, 512, 0.7f, true}, {4, 960, 512, 0.3f, true}};
  for (int frame = 0; frame < 3; frame++) {
    BeginWithWall(wall, 0, 640, 0.5f);  // over the left half
    // A sky side over everything, pinned to the far end as the sky draws it.
    table->BindDescriptor(2, (uint64_t)sky->descriptor);
    table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_SKY, 0, 0));
    vk_bind_index_ext(6, quad);
    Rect(0, 0, 1280, 1024, 0.0f, white);
    vk_draw_geometry(2, qtrue, 4);
    // The flares' test points, as the front end draws them: z is the negated depth.
    table->SetOrthoProjection(view, -1.0f, 0.0f);
    table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_POINT, 0, 0));
    for (const auto &f : flares) {
      table->ZeroFlareVisibility(f.record);
      table->BindFlareVisibility(f.record);
      xyz_[0][0] = f.x, xyz_[0][1] = f.y, xyz_[0][2] = -f.depth, xyz_[0][3] = 1.0f;
      const void *sources[MAX_VERTEX_STREAMS] = {xyz_};
      vk_bind_geometry_streams(sources, 1, 0x01);
      vk_draw_geometry(0, qfalse, 1);
    }
    table->ProjectView();
    vk_end_frame();
  }
  vk_wait_idle();
  for (const auto &f : flares) {
    SCOPED_TRACE(testing::Message() << "record " << f.record);
    EXPECT_EQ(table->ReadFlareVisibility(f.record) != 0, f.marks);
  }
  Screen s = AwaitScreen([](const Screen &sc) { return !sc.rgb.empty() && At(sc, 960, 512) == 0xFF0000; });
  ASSERT_EQ(s.width, 1280);
  EXPECT_EQ(At(s, 960, 100), 0xFF0000u);  // the sky where nothing else is
  EXPECT_EQ(At(s, 320, 512), 0x00FF00u);  // the wall in front of it
}

TEST_F(OnScreenEffects, AShadowVolumeDarkensOnlyTheWallItReaches) {
  const byte grey[4] = {153, 153, 153, 255};
  image_t *texture = Texture(1, 1, white);
  // A wall over the left half at depth 0.5, a farther one over the right half at 0.1,
  // and the volume over x 320..960: its face towards the viewer at depth 0.7, in front
  // of both, and its far face at 0.3, behind the near wall only. Only where that wall
  // hides the far face does the stencil count stay above 0.
  static float volume[8][4] = {{320, 1024, 0.7f, 1}, {960, 1024, 0.7f, 1}, {320, 0, 0.7f, 1}, {960, 0, 0.7f, 1},
                               {320, 1024, 0.3f, 1}, {960, 1024, 0.3f, 1}, {320, 0, 0.3f, 1}, {960, 0, 0.3f, 1}};
  // Clockwise faces are seen from the viewer: the near face turns so, the far one not.
  static const uint32_t faces[12] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 6, 7, 5};
  static byte volumeColour[8][4];
  static float volumeSt[8][2];
  memset(volumeColour, 50, sizeof(volumeColour));
  for (int frame = 0; frame < 3; frame++) {
    BeginWithWall(texture, 0, 640, 0.5f);
    Rect(640, 0, 1280, 1024, 0.1f, white);
    vk_draw_geometry(0, qfalse, 4);
    // Both passes over the same volume, as the shadows draw it.
    table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_SHADOW_EDGES, 0, 0));
    vk_bind_index_ext(12, faces);
    const void *sources[MAX_VERTEX_STREAMS] = {volume, volumeColour, volumeSt};
    vk_bind_geometry_streams(sources, 8, 0x01 | 0x02 | 0x10);
    vk_draw_geometry(0, qtrue, 8);
    table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_SHADOW_EDGES, 1, 0));
    vk_draw_geometry(0, qtrue, 8);
    // The darkening strip over everything, nearest of all; clockwise first triangle.
    table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_SHADOW_DARKEN, 0, 0));
    Rect(0, 1024, 1280, 0, 1.0f, grey);
    vk_draw_geometry(0, qfalse, 4);
    table->ProjectView();
    vk_end_frame();
  }
  vk_wait_idle();
  Screen s = AwaitScreen([](const Screen &sc) { return !sc.rgb.empty() && At(sc, 480, 512) == 0x999999; });
  ASSERT_EQ(s.width, 1280);
  EXPECT_EQ(At(s, 160, 512), 0xFFFFFFu);  // the near wall outside the volume
  EXPECT_EQ(At(s, 480, 512), 0x999999u);  // in its shadow: 153 / 255 of white
  EXPECT_EQ(At(s, 800, 512), 0xFFFFFFu);  // the far wall, behind the whole volume
  EXPECT_EQ(At(s, 1100, 512), 0xFFFFFFu);
}

// A world surface as the loader leaves it: a triangle soup of n x n quads over a
// rectangle of the 2D image, texture coordinates 0..1 across it, one vertex colour.
struct Soup {
  triangleSurface_t surface{};
  std::vector<drawVert_t> verts;
  std::vector<int32_t> indexes;
  Soup(float x0, float y0, float x1, float y1, int n, const byte colour[4]) {
    for (int r = 0; r <= n; r++) {
      for (int c = 0; c <= n; c++) {
        drawVert_t v{};
        v.xyz[0] = x0 + (x1 - x0) * (float)c / (float)n;
        v.xyz[1] = y0 + (y1 - y0) * (float)r / (float)n;
        v.st[0] = (float)c / (float)n;
        v.st[1] = (float)r / (float)n;
        v.normal[2] = 1.0f;
        memcpy(v.color, colour, 4);
        verts.push_back(v);
      }
    }
    for (int r = 0; r < n; r++) {
      for (int c = 0; c < n; c++) {
        const int32_t a = r * (n + 1) + c, b = a + 1, d = a + n + 1, e = d + 1;
        indexes.insert(indexes.end(), {a, b, d, d, b, e});
      }
    }
    surface.surfaceType = SF_TRIANGLES;
    surface.numVerts = (int32_t)verts.size();
    surface.numIndexes = (int32_t)indexes.size();
    surface.verts = verts.data();
    surface.indexes = indexes.data();
  }
};

TEST_F(OnScreen, AWorldSurfaceLooksTheSameDrawnFromTheStaticBufferAndCopied) {
  const byte texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
  image_t *texture = Texture(2, 2, texels);
  // One stage: the texture by its coordinates, modulated by the vertex colours.
  shaderStage_t stage{};
  stage.active = 1;
  stage.numTexBundles = 1;
  stage.bundle[0].images[0] = texture;
  stage.bundle[0].tcGen = 3;
  stage.bundle[0].rgbGen = 5;
  stage.vertexInputs = 0x2 | 0x10;
  stage.pipeline = stage.mirrorPipeline = (uint32_t)Pipeline(0x400);
  shader_t shader{};
  strcpy(shader.name, "textures/test/static");
  shader.stageCount = 1;
  shader.stages[0] = &stage;
  shader.stageIterator = RB_IterateStages;
  shader.vertexInputs = 0x1;  // positions, as the finisher gives every shader
  // The large soup is a run drawn from the device buffer (384 indexes); the small one,
  // queued without the middle one, a copy of its 6 indexes.
  const byte white[4] = {255, 255, 255, 255}, cyan[4] = {0, 255, 255, 255};
  Soup large(0, 0, 640, 512, 8, white), middle(0, 600, 100, 700, 1, white), small(640, 512, 1280, 1024, 1, cyan);
  worldSurface_t surfaces[3]{};
  Soup *soups[3] = {&large, &middle, &small};
  for (int i = 0; i < 3; i++) {
    surfaces[i].shader = &shader;
    surfaces[i].data = &soups[i]->surface.surfaceType;
  }
  glConfig.numTextureUnits = 8;
  auto build = [&](const char *useBuffer) {
    Set("r_vbo", useBuffer);
    dvtest::PrintCapture capture;
    R_BuildWorldVBO(surfaces, 3);
    return capture.text();
  };
  const float black[4] = {0, 0, 0, 1}, magenta[4] = {1, 0, 0.5f, 1};
  bool queued = false;
  auto frame = [&](bool draw) {
    vk_begin_frame(qfalse);
    backEnd.projection2D = qtrue;
    RB_VulkanBackEnd()->Set2D(1280, 1024);
    vk_clear_color(draw ? black : magenta);
    if (draw) {
      backEnd.currentEntity = &backEnd.worldEntity;
      RB_BeginSurface(&shader, 0);
      rb_surfaceTable[SF_TRIANGLES](&large.surface);
      rb_surfaceTable[SF_TRIANGLES](&small.surface);
      queued = tess.vboMark != 0;
      RB_EndSurface();
    }
    backEnd.projection2D = qfalse;
    vk_end_frame();
  };
  auto expected = [](const Screen &sc) {
    return !sc.rgb.empty() && At(sc, 160, 128) == 0xFF0000 && At(sc, 960, 896) == 0x00FFFF;
  };

  EXPECT_THAT(build("1"), HasSubstr("...found 3 VBO surfaces (89 vertexes, 396 indexes)\n"));
  for (int i = 0; i < 4; i++) frame(true);
  EXPECT_TRUE(queued);
  const Screen fromBuffer = AwaitScreen(expected);
  ASSERT_EQ(fromBuffer.width, 1280);
  // Each texel at its quadrant's centre, times the vertex colour; black around.
  EXPECT_EQ(At(fromBuffer, 160, 128), 0xFF0000u);
  EXPECT_EQ(At(fromBuffer, 480, 128), 0x00FF00u);
  EXPECT_EQ(At(fromBuffer, 160, 384), 0x0000FFu);
  EXPECT_EQ(At(fromBuffer, 480, 384), 0xFFFF00u);
  EXPECT_EQ(At(fromBuffer, 800, 640), 0x000000u);  // red times cyan
  EXPECT_EQ(At(fromBuffer, 1120, 640), 0x00FF00u);
  EXPECT_EQ(At(fromBuffer, 800, 896), 0x0000FFu);
  EXPECT_EQ(At(fromBuffer, 1120, 896), 0x00FF00u);
  EXPECT_EQ(At(fromBuffer, 50, 650), 0x000000u);  // the middle soup was not queued
  EXPECT_EQ(At(fromBuffer, 960, 128), 0x000000u);

  // The screen cleared in between, so that the second picture is a new one.
  for (int i = 0; i < 3; i++) frame(false);
  AwaitScreen([](const Screen &sc) { return !sc.rgb.empty() && At(sc, 160, 128) == 0xFF007F; });
  EXPECT_THAT(build("0"), Not(HasSubstr("VBO")));
  for (int i = 0; i < 4; i++) frame(true);
  EXPECT_FALSE(queued);
  const Screen copied = AwaitScreen(expected);
  ASSERT_EQ(copied.width, 1280);
  size_t differ = 0;
  for (size_t i = 0; i < copied.rgb.size(); i++) differ += copied.rgb[i] != fromBuffer.rgb[i];
  EXPECT_EQ(differ, 0u);
  vk_wait_idle();
  memset(&vbo, 0, sizeof(vbo));
}

// Without the overbright scale, so that the picture's bytes are the drawn ones.
class OnScreenFlat : public OnScreen {
 protected:
  void SetUp() override {
    Set("r_overBrightBits", "0");
    OnScreen::SetUp();
  }
};
// The same with off-screen rendering: the picture reaches the screen through the
// gamma pass.
class OnScreenOffscreen : public OnScreenFlat {
 protected:
  const char *Fbo() const override { return "1"; }
};

// A TGA the renderer wrote into the home: of the size, the debug clear colour in every
// pixel (its blue is half of 255, either way rounded).
void ExpectTgaOfTheClearColour(const std::string &name, size_t width, size_t height) {
  std::ifstream in(rftest::GameDir() + "/" + name, std::ios::binary);
  const std::string tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(tga.size(), 18u + width * height * 3u);
  size_t wrong = 0;
  for (size_t i = 18; i < tga.size(); i += 3) {
    const unsigned char b = (unsigned char)tga[i], g = (unsigned char)tga[i + 1], r = (unsigned char)tga[i + 2];
    if (r != 255 || g != 0 || (b != 127 && b != 128)) wrong++;
  }
  EXPECT_EQ(wrong, 0u);
}

// "screenshot" after cleared frames: the written picture is the clear colour everywhere,
// copied from the off-screen image or, without it, within the frame before the present.
void ExpectScreenshotOfTheClearColour(rftest::RendererTest *, const std::function<std::string(const std::string &)> &run,
                                      const std::function<void()> &frame) {
  frame();
  run("screenshot readback");
  frame();
  vk_wait_idle();
  ExpectTgaOfTheClearColour("screenshots/readback.tga", 1280, 1024);
}

TEST_F(OnScreenFlat, AScreenshotOfClearedFramesIsTheClearColourEverywhere) {
  Set("r_clear", "1");
  ExpectScreenshotOfTheClearColour(
      this, [&](const std::string &t) { return Run(t); }, [&] { Frame(); });
  Set("r_clear", "0");
}

TEST_F(OnScreenOffscreen, AScreenshotOfClearedFramesIsTheClearColourEverywhere) {
  Set("r_clear", "1");
  ExpectScreenshotOfTheClearColour(
      this, [&](const std::string &t) { return Run(t); }, [&] { Frame(); });
  Set("r_clear", "0");
}

// Drawn into the swapchain, the level shot is copied within the next frame, from the
// image that frame acquired, as screenshots are; between frames no image is held.
TEST_F(OnScreenFlat, ALevelShotIsTakenFromTheNextFrameAndIsTheClearColour) {
  Set("r_clear", "1");
  static const int someWorld = 1;
  tr.world = &someWorld;
  Y_strncpyz(tr.worldBaseName, "cleared", sizeof(tr.worldBaseName));
  for (int i = 0; i < 3; i++) Frame();
  vk_wait_idle();
  const std::string asked = Run("screenshot levelshot");
  const std::string written = Frame();
  vk_wait_idle();
  tr.world = nullptr;
  tr.worldBaseName[0] = '\0';
  Set("r_clear", "0");
  EXPECT_EQ(asked + written, "Wrote levelshots/cleared.tga\n");
  ExpectTgaOfTheClearColour("levelshots/cleared.tga", 128, 128);
}

TEST_F(OnScreenOffscreen, GammaTwoTurnsAQuarterGreyIntoHalf) {
  const byte grey[4] = {64, 64, 64, 255};
  Set("r_gamma", "2");
  vk_update_post_process_pipelines();
  SolidFrames(grey);
  // 255 * sqrt(64 / 255) = 127.75
  auto half = [](uint32_t p) {
    const int r = (int)(p >> 16), g = (int)((p >> 8) & 255), b = (int)(p & 255);
    return r == g && g == b && r >= 127 && r <= 129;
  };
  Screen s = AwaitScreen([&](const Screen &sc) { return !sc.rgb.empty() && half(At(sc, 640, 512)); });
  ASSERT_EQ(s.width, 1280);
  EXPECT_TRUE(half(At(s, 640, 512))) << std::hex << At(s, 640, 512);
  EXPECT_TRUE(half(At(s, 3, 3))) << std::hex << At(s, 3, 3);
  Set("r_gamma", "1");
}

class OnScreenBloom : public OnScreenOffscreen {
 protected:
  void SetUp() override {
    Set("r_bloom", "1");
    OnScreenOffscreen::SetUp();
  }
};

TEST_F(OnScreenBloom, ABrightSquareLightsItsNeighboursButNotWhatIsDrawnAfterBloom) {
  const byte white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
  image_t *texture = Texture(1, 1, white);
  const int32_t pipeline = Pipeline(0x400);
  for (int frame = 0; frame < 3; frame++) {
    backEnd.doneBloom = qfalse;
    Frame2D(texture, pipeline, [&] {
      Rect(0, 0, 1280, 1024, 0.0f, black);
      vk_draw_geometry(0, qfalse, 4);
      Rect(200, 200, 240, 240, 0.0f, white);
      vk_draw_geometry(0, qfalse, 4);
      backEnd.doneSurfaces = qtrue;
      ASSERT_TRUE(vk_bloom());
      backEnd.doneSurfaces = qfalse;
      // Drawn after the post-processing point: not bloomed.
      Rect(900, 200, 940, 240, 0.0f, white);
      vk_draw_geometry(0, qfalse, 4);
    });
  }
  Screen s = AwaitScreen([](const Screen &sc) { return !sc.rgb.empty() && At(sc, 920, 220) == 0xFFFFFFu; });
  ASSERT_EQ(s.width, 1280);
  EXPECT_EQ(At(s, 220, 220), 0xFFFFFFu);
  EXPECT_EQ(At(s, 920, 220), 0xFFFFFFu);
  EXPECT_NE(At(s, 220, 190), 0u) << "no glow above the bloomed square";
  EXPECT_EQ(At(s, 920, 190), 0u) << std::hex << At(s, 920, 190);
  EXPECT_EQ(At(s, 600, 800), 0u);
  backEnd.doneBloom = qfalse;
}

// Every pixel of the screen that fails want(x, y, 0xRRGGBB); zero when all pass.
template <typename F>
size_t CountWrong(const Screen &s, F &&want, std::string *first) {
  size_t wrong = 0;
  for (int y = 0; y < s.height; y++) {
    for (int x = 0; x < s.width; x++) {
      if (want(x, y, At(s, x, y))) continue;
      if (!wrong++) {
        std::ostringstream o;
        o << "first at (" << x << ", " << y << "): " << std::hex << At(s, x, y);
        *first = o.str();
      }
    }
  }
  return wrong;
}

// Grey: red, green and blue equal.
int GreyLevel(uint32_t p) {
  const int r = (int)(p >> 16), g = (int)((p >> 8) & 255), b = (int)(p & 255);
  return r == g && g == b ? r : -1;
}

TEST_F(OnScreenOffscreen, GreyscaleOneTurnsRedIntoItsLuminance) {
  const byte red[4] = {255, 0, 0, 255};
  Set("r_greyscale", "1");
  vk_update_post_process_pipelines();
  SolidFrames(red);
  const int luminance = (int)(0.2126 * 255 + 0.5);  // 54.2
  auto grey = [&](int, int, uint32_t p) { return std::abs(GreyLevel(p) - luminance) <= 1; };
  const Screen s = AwaitScreen([&](const Screen &sc) { return !sc.rgb.empty() && grey(0, 0, At(sc, 640, 512)); });
  ASSERT_EQ(s.width, 1280);
  std::string first;
  EXPECT_EQ(CountWrong(s, grey, &first), 0u) << first;
}

TEST_F(OnScreenOffscreen, OrderedDitherOnAGreyBetweenTwoLevelsFollowsTheEightByEightMatrix) {
  // Gamma 2 puts a quarter grey at 127.75 levels of 255: the dither rounds it up where
  // the matrix entry's threshold (b + 0.5) / 64 is no more than the fraction.
  static const int matrix[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                 12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
  const byte grey[4] = {64, 64, 64, 255};
  const double scaled = std::sqrt(64.0 / 255.0) * 255.0;
  const int low = (int)std::floor(scaled);
  const double fraction = scaled - low;
  ASSERT_NEAR(fraction, 0.75, 0.001);
  Set("r_gamma", "2");
  Set("r_dither", "1");
  vk_update_post_process_pipelines();
  SolidFrames(grey);
  auto predicted = [&](int x, int y) {
    return low + (fraction >= (matrix[x % 8 + 8 * (y % 8)] + 0.5) / 64.0 ? 1 : 0);
  };
  auto dithered = [&](int x, int y, uint32_t p) { return GreyLevel(p) == predicted(x, y); };
  const Screen s = AwaitScreen([&](const Screen &sc) {
    return !sc.rgb.empty() && dithered(0, 1, At(sc, 0, 1)) && dithered(1, 1, At(sc, 1, 1));
  });
  ASSERT_EQ(s.width, 1280);
  ASSERT_NE(predicted(0, 1), predicted(1, 1));  // both levels show
  std::string first;
  EXPECT_EQ(CountWrong(s, dithered, &first), 0u) << first;
}

TEST_F(OnScreenFlat, AThreeDimensionalDrawTakesTheViewsProjectionAndTheModelView) {
  const byte white[4] = {255, 255, 255, 255};
  image_t *texture = Texture(1, 1, white);
  const int32_t pipeline = Pipeline(0x400);
  const rendererBackEnd_t *be = RB_VulkanBackEnd();
  ASSERT_NE(be->UpdateMVP, nullptr);
  const float black[4] = {0, 0, 0, 1};
  // Column-major, as the front end keeps them: the projection halves x, the model-view
  // moves x by half. A quad over x -1..1 and y 0..1 (up) lands on clip x -0.25..0.75,
  // the top half of the screen.
  float projection[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
  memcpy(backEnd.viewParms.projectionMatrix, projection, sizeof(projection));
  const int32_t viewport[4] = {0, 0, 1280, 1024};
  for (int frame = 0; frame < 3; frame++) {
    vk_begin_frame(qfalse);
    vk_clear_color(black);
    backEnd.projection2D = qfalse;
    be->SetViewport(viewport, viewport);
    be->UpdateMVP(modelView);
    vk_update_descriptor(2, (VkDescriptorSet)texture->descriptor);
    vk_bind_pipeline(pipeline);
    Rect(-1, 0, 1, 1, 0.5f, white);
    vk_draw_geometry(0, qfalse, 4);
    vk_end_frame();
  }
  const int x0 = (int)((-0.25f + 1) / 2 * 1280), x1 = (int)((0.75f + 1) / 2 * 1280);
  ASSERT_EQ(x0, 480);
  ASSERT_EQ(x1, 1120);
  auto expected = [&](int x, int y, uint32_t p) { return p == (x >= x0 && x < x1 && y < 512 ? 0xFFFFFFu : 0u); };
  const Screen s = AwaitScreen([&](const Screen &sc) { return !sc.rgb.empty() && At(sc, 800, 256) == 0xFFFFFFu; });
  ASSERT_EQ(s.width, 1280);
  std::string first;
  EXPECT_EQ(CountWrong(s, expected, &first), 0u) << first;
}

// A 640 x 360 picture on the 1280 x 1024 window, the aspect kept.
class OnScreenLetterBoxed : public OnScreenOffscreen {
 protected:
  void SetUp() override {
    Set("r_renderScale", "2");
    Set("r_renderWidth", "640");
    Set("r_renderHeight", "360");
    renderWidth_ = 640;
    renderHeight_ = 360;
    OnScreenOffscreen::SetUp();
  }
};

TEST_F(OnScreenLetterBoxed, RenderScaleTwoShowsBlackBarsAroundThePicture) {
  const byte white[4] = {255, 255, 255, 255};
  // The window is narrower than the picture: its full width, bars above and below.
  const int shown = 1280 * 360 / 640, bar = (1024 - shown) / 2;
  ASSERT_EQ(vk.blit_y0, bar);
  ASSERT_EQ(bar, 152);
  // First every swapchain image is filled white by the picture stretched over the whole
  // window, so that bars left undrawn would show white.
  for (const int y0 : {0, bar}) {
    vk.blit_y0 = y0;
    vk_update_post_process_pipelines();
    SolidFrames(white, 2 * (int)vk.swapchain_image_count);
  }
  auto expected = [&](int, int y, uint32_t p) { return p == (y < bar || y >= bar + shown ? 0u : 0xFFFFFFu); };
  const Screen s = AwaitScreen([&](const Screen &sc) { return !sc.rgb.empty() && At(sc, 640, 512) == 0xFFFFFFu; });
  ASSERT_EQ(s.width, 1280);
  std::string first;
  EXPECT_EQ(CountWrong(s, expected, &first), 0u) << first;
}

// The picture of four colours in the top half over black, as the read-back must return
// it into a buffer of width x height: rows bottom first, black where the 1280 x 1024
// picture does not reach.
std::vector<byte> ExpectedReadBack(int width, int height) {
  std::vector<byte> out((size_t)width * height * 3, 0);
  for (int row = 0; row < height; row++) {
    const int y = height - 1 - row;
    if (y >= 512) continue;
    for (int x = 0; x < width && x < 1280; x++) {
      static const byte colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
      const byte *c = colours[(y >= 256) * 2 + (x >= 640)];
      memcpy(&out[((size_t)row * width + x) * 3], c, 3);
    }
  }
  return out;
}

TEST_F(OnScreenFlat, TheReadBackIsTheSameWithAndWithoutOffscreenRenderingAndBlits) {
  const byte white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
  const byte red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255},
             yellow[4] = {255, 255, 0, 255};
  const struct {
    const char *fbo;
    bool hideBlits;
  } cases[] = {{"0", false}, {"1", false}, {"0", true}, {"1", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("r_fbo ") + c.fbo + (c.hideBlits ? ", copied" : ", blitted"));
    Set("r_fbo", c.fbo);
    g_hideBlits = c.hideBlits;
    Restart();
    ASSERT_EQ(vk.offscreen, c.fbo[0] == '1' ? 1 : 0);
    ASSERT_EQ(vk.blit_enabled, c.hideBlits ? 0 : 1);
    image_t *texture = Texture(1, 1, white);
    const int32_t pipeline = Pipeline(0x400);
    // The same size as the picture, and larger than it in both directions.
    for (const auto &size : {std::make_pair(1280, 1024), std::make_pair(1400, 1100)}) {
      SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
      for (int frame = 0; frame < 3; frame++) {
        // The last frame is the one a capture waits for.
        backEnd.captureBits = frame == 2 ? 1 : 0;
        Frame2D(texture, pipeline, [&] {
          Rect(0, 0, 1280, 1024, 0.0f, black);
          vk_draw_geometry(0, qfalse, 4);
          Rect(0, 0, 640, 256, 0.0f, red);
          vk_draw_geometry(0, qfalse, 4);
          Rect(640, 0, 1280, 256, 0.0f, green);
          vk_draw_geometry(0, qfalse, 4);
          Rect(0, 256, 640, 512, 0.0f, blue);
          vk_draw_geometry(0, qfalse, 4);
          Rect(640, 256, 1280, 512, 0.0f, yellow);
          vk_draw_geometry(0, qfalse, 4);
        });
      }
      backEnd.captureBits = 0;
      // Straight after the frame, as the captures run.
      std::vector<byte> got((size_t)size.first * size.second * 3, 0x55);
      vk_read_pixels(got.data(), size.first, size.second);
      const std::vector<byte> want = ExpectedReadBack(size.first, size.second);
      size_t wrong = 0, firstWrong = 0;
      for (size_t i = 0; i < want.size(); i++) {
        if (got[i] != want[i] && !wrong++) firstWrong = i;
      }
      EXPECT_EQ(wrong, 0u) << "first at byte " << firstWrong << " of " << want.size() << ": "
                           << (int)got[firstWrong] << " for " << (int)want[firstWrong];
    }
  }
}

// Video capture reads every frame, with the two frame slots taking turns: each read is
// the picture of the frame just ended, never the other slot's.
TEST_F(OnScreenFlat, EachCapturedFrameReadsItsOwnPicture) {
  const byte colours[5][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255},
                              {0, 255, 255, 255}};
  for (const char *fbo : {"0", "1"}) {
    SCOPED_TRACE(std::string("r_fbo ") + fbo);
    Set("r_fbo", fbo);
    Restart();
    std::vector<byte> got((size_t)1280 * 1024 * 3);
    for (int frame = 0; frame < 10; frame++) {
      const byte *c = colours[frame % 5];
      backEnd.captureBits = CAPTURE_VIDEO;
      SolidFrames(c, 1);
      backEnd.captureBits = 0;
      vk_read_pixels(got.data(), 1280, 1024);
      size_t wrong = 0;
      for (size_t i = 0; i < got.size(); i += 3) {
        wrong += got[i] != c[0] || got[i + 1] != c[1] || got[i + 2] != c[2];
      }
      EXPECT_EQ(wrong, 0u) << "frame " << frame;
    }
  }
}

// The top-level windows the server shows.
std::vector<Window> ShownWindows() {
  std::vector<Window> shown;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!g_keepDisplay || !XQueryTree(g_keepDisplay, DefaultRootWindow(g_keepDisplay), &root, &parent, &children, &count)) {
    return shown;
  }
  for (unsigned int i = 0; i < count; i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(g_keepDisplay, children[i], &a) && a.map_state == IsViewable) shown.push_back(children[i]);
  }
  if (children) XFree(children);
  return shown;
}

TEST_F(Lavapipe, EveryShutdownCodeFiveRoundsWithFramesBetween) {
  StartWindowClearing();
  for (int round = 0; round < 5; round++) {
    for (int code = 0; code < 4; code++) {
      SCOPED_TRACE("round " + std::to_string(round) + " code " + std::to_string(code));
      for (int i = 0; i < 3; i++) Frame();
      const std::vector<Window> before = ShownWindows();
      if (round == 2 && code == 0) {
        // A drop error inside a frame leaves it recording; the restart finishes it.
        EXPECT_EQ(CatchDrop([] {
                    vk_begin_frame(qfalse);
                    ri.Error(ERR_DROP, "dropped mid-frame");
                  }),
                  "dropped mid-frame");
      }
      r_device->modified = qfalse;
      Stop(code);
      if (code == 0) {
        EXPECT_EQ(vk.pipeline_cache_count, vk.standard_pipeline_count);
      }
      {
        dvtest::PrintCapture quiet;
        Hunk_Clear();
      }
      StartOnWindow();
      ASSERT_EQ(vk.active, 1);
      if (code <= 1) {
        // Codes 0 and 1 keep the window.
        EXPECT_EQ(ShownWindows(), before);
      }
      for (int i = 0; i < 3; i++) Frame();
    }
  }
  Set("r_clear", "0");
  Stop(3);
  EXPECT_EQ(ReadLayerLog(), "");
}

TEST_F(Lavapipe, AWindowResizedFromOutsideKeepsPresenting) {
  StartWindowClearing();
  for (int i = 0; i < 3; i++) Frame();
  const std::vector<Window> shown = ShownWindows();
  ASSERT_EQ(shown.size(), 1u);
  const int32_t width = config.vidWidth, height = config.vidHeight;
  // As a tiling window manager would: smaller than the size the renderer started with.
  XResizeWindow(g_keepDisplay, shown[0], (unsigned)width - 100, (unsigned)height - 60);
  XSync(g_keepDisplay, False);
  for (int i = 0; i < 10; i++) Frame();
  // This driver only calls the swapchain suboptimal; the restart an out-of-date one
  // brings is taken here, with the window smaller than the size kept at start.
  {
    dvtest::PrintCapture quiet;
    vk_restart_swapchain("vk_end_frame");
  }
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_EQ(vk.swapchain_extent.width, (uint32_t)width - 100);
  EXPECT_EQ(vk.window_extent.width, (uint32_t)width - 100);
  EXPECT_EQ(vk.window_extent.height, (uint32_t)height - 60);
  Set("r_clear", "0");
  Stop(3);
  EXPECT_EQ(ReadLayerLog(), "");
}


// The console's character sheet the sample content is built with, drawn as the console
// draws a line (8 x 16 pixels a character from 16 x 16 cells of the sheet, code c in
// column c % 16 and row c / 16): every character shows the glyph this test draws with
// FreeType from the same font at the sheet's size and baseline.
struct Glyph {
  int coverage[16][8] = {};
};

Glyph FreeTypeGlyph(FT_Face face, unsigned char code) {
  Glyph g;
  if (FT_Load_Char(face, code, FT_LOAD_RENDER)) return g;
  const FT_GlyphSlot slot = face->glyph;
  for (int row = 0; row < (int)slot->bitmap.rows; row++) {
    for (int column = 0; column < (int)slot->bitmap.width; column++) {
      const int y = fontwriter::kBaselineRow - slot->bitmap_top + row, x = slot->bitmap_left + column;
      if (y >= 0 && y < 16 && x >= 0 && x < 8) g.coverage[y][x] = slot->bitmap.buffer[row * slot->bitmap.pitch + column];
    }
  }
  return g;
}

TEST_F(OnScreenFlat, AConsoleLineShowsEachCharactersGlyphAsFreeTypeDrawsIt) {
  const std::string sheet = std::string(DV_BINARY_DIR) + "/yxdv4/gfx/2d/bigchars.tga";
  ASSERT_TRUE(std::filesystem::exists(sheet)) << sheet;
  std::filesystem::create_directories(rftest::GameDir() + "/gfx/2d");
  std::filesystem::copy_file(sheet, rftest::GameDir() + "/gfx/2d/bigchars.tga",
                             std::filesystem::copy_options::overwrite_existing);
  FT_Library library;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, DV_CONSOLE_FONT, 0, &face), 0) << DV_CONSOLE_FONT;
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, fontwriter::kPixelsPerEm), 0);

  const rhandle_t chars = re->RegisterShader("gfx/2d/bigchars");
  ASSERT_FALSE(R_GetShaderByHandle(chars)->defaultShader);
  const std::string line = "]Wrote screenshots/shot-0042.tga {ok?} #$%&@ gjpqy_|~ \xe9\xfc\xdf";
  const int top = 48;
  const float cell = 1.0f / 16;
  const vec4_t white = {1, 1, 1, 1}, black = {0, 0, 0, 1};
  auto frame = [&] {
    re->BeginFrame(0);
    // Without "r_clear" the picture is not cleared: the middle of the overstrike
    // cursor's solid cell, in black, covers the line's place first.
    const float solid = ((float)fontwriter::kOverstrikeCursor + 0.25f) * cell;
    re->SetDrawColor(black);
    re->DrawStretchPic(0, (float)top - 8, 8 * ((float)line.size() + 4), 32, solid, 0.25f * cell, solid + cell / 2,
                       0.75f * cell, chars);
    re->SetDrawColor(white);
    for (size_t i = 0; i < line.size(); i++) {
      const unsigned char c = (unsigned char)line[i];
      if (c == ' ') continue;
      const float s = (float)(c & 15) * cell, t = (float)(c >> 4) * cell;
      re->DrawStretchPic((float)(i + 1) * 8, (float)top, 8, 16, s, t, s + cell, t + cell, chars);
    }
    re->SetDrawColor(nullptr);
    re->EndFrame(nullptr, nullptr);
  };
  std::vector<Glyph> want;
  for (unsigned char c : line) want.push_back(FreeTypeGlyph(face, c));
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // The largest difference from the glyphs anywhere in the line's cells.
  auto worst = [&](const Screen &sc) {
    int most = 0;
    for (size_t i = 0; i < line.size(); i++) {
      for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 8; x++) {
          const uint32_t p = At(sc, (int)(i + 1) * 8 + x, top + y);
          for (int shift : {0, 8, 16}) most = std::max(most, std::abs((int)((p >> shift) & 0xFF) - want[i].coverage[y][x]));
        }
      }
    }
    return most;
  };
  for (int i = 0; i < 3; i++) frame();
  const Screen sc = AwaitScreen([&](const Screen &s) { return s.width == 1280 && worst(s) <= 2; });
  ASSERT_EQ(sc.width, 1280);
  // Each glyph has ink, and the whole line matches to rounding.
  for (size_t i = 0; i < line.size(); i++) {
    int ink = 0;
    for (auto &row : want[i].coverage)
      for (int v : row) ink += v;
    EXPECT_EQ(line[i] == ' ', ink == 0) << "character " << i;
  }
  EXPECT_LE(worst(sc), 2);
  // Around the line nothing was drawn.
  EXPECT_EQ(At(sc, 4, top + 8), 0u);
  EXPECT_EQ(At(sc, 8 * ((int)line.size() + 2), top + 8), 0u);
  EXPECT_EQ(At(sc, 100, top - 2), 0u);
  EXPECT_EQ(At(sc, 100, top + 18), 0u);
}

}  // namespace
}  // namespace vktest
