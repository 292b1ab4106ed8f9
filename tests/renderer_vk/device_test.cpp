// Start-up on the fake driver: result names, the choice of a device and the lines it
// prints, device settings, the swapchain's parameters, injected failures and teardown.
#include <algorithm>
#include <cstring>

#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The #c in ROW turns each enumerator into its own text, so a row's expected name can't differ
// from its code. The X11, Windows and other platform-only codes need no row to keep the table
// compiling, but any code put in must be declared by the Vulkan headers.
TEST(VulkanResults, EveryCodeHasItsHeaderName) {
  const struct {
    VkResult code;
    const char *name;
  } rows[] = {
#define ROW(c) {c, #c}
      ROW(VK_SUCCESS), ROW(VK_NOT_READY), ROW(VK_TIMEOUT), ROW(VK_EVENT_SET), ROW(VK_EVENT_RESET),
      ROW(VK_INCOMPLETE), ROW(VK_ERROR_OUT_OF_HOST_MEMORY), ROW(VK_ERROR_OUT_OF_DEVICE_MEMORY),
      ROW(VK_ERROR_INITIALIZATION_FAILED), ROW(VK_ERROR_DEVICE_LOST), ROW(VK_ERROR_MEMORY_MAP_FAILED),
      ROW(VK_ERROR_LAYER_NOT_PRESENT), ROW(VK_ERROR_EXTENSION_NOT_PRESENT), ROW(VK_ERROR_FEATURE_NOT_PRESENT),
      ROW(VK_ERROR_INCOMPATIBLE_DRIVER), ROW(VK_ERROR_TOO_MANY_OBJECTS), ROW(VK_ERROR_FORMAT_NOT_SUPPORTED),
      ROW(VK_ERROR_FRAGMENTED_POOL), ROW(VK_ERROR_UNKNOWN), ROW(VK_SUBOPTIMAL_KHR), ROW(VK_THREAD_IDLE_KHR),
      ROW(VK_THREAD_DONE_KHR), ROW(VK_OPERATION_DEFERRED_KHR), ROW(VK_OPERATION_NOT_DEFERRED_KHR),
      ROW(VK_PIPELINE_COMPILE_REQUIRED_EXT), ROW(VK_ERROR_SURFACE_LOST_KHR),
      ROW(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR), ROW(VK_ERROR_OUT_OF_DATE_KHR),
      ROW(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR), ROW(VK_ERROR_VALIDATION_FAILED_EXT),
      ROW(VK_ERROR_INVALID_SHADER_NV), ROW(VK_ERROR_OUT_OF_POOL_MEMORY), ROW(VK_ERROR_INVALID_EXTERNAL_HANDLE),
      ROW(VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT), ROW(VK_ERROR_FRAGMENTATION),
      ROW(VK_ERROR_NOT_PERMITTED_EXT), ROW(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT),
      ROW(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS),
#undef ROW
  };
  for (const auto &row : rows) {
    EXPECT_STREQ(vk_result_string(row.code), row.name);
  }
  // A code without a name comes back as "code " and its signed decimal value, so an extension's
  // negative error keeps its minus sign: -1000001 gives "code -1000001".
  EXPECT_STREQ(vk_result_string(static_cast<VkResult>(7)), "code 7");
  EXPECT_STREQ(vk_result_string(static_cast<VkResult>(-1000001)), "code -1000001");
}

// The limit is 8,190 characters in a buffer of 8,192. A name goes in whole with its separator or
// leaves the text as it was, and one refused name doesn't close the text: a shorter one that fits
// is still taken later.
TEST(VulkanExtensions, TheTextStopsBeforeANameThatWouldPassItsLimit) {
  static char text[8192];
  text[0] = '\0';
  const std::string name(100, 'x');
  // The first name gets no separator, which is why 81 names need 80 of them. Calls 82 to 100 each
  // ask for 101 more characters, 8,281 in all, and must change nothing.
  for (int i = 0; i < 100; i++) vk_append_extension_name(text, name.c_str());
  // 81 names and their separators take 8,180 characters; the 82nd would pass 8,190.
  EXPECT_EQ(strlen(text), 81u * 100u + 80u);
  vk_append_extension_name(text, "VK_ten_char");  // 1 + 11 passes the limit too
  EXPECT_EQ(strlen(text), 8180u);
  vk_append_extension_name(text, "VK_nine_c");  // 1 + 9 ends exactly at 8,190
  EXPECT_EQ(strlen(text), 8190u);
  EXPECT_STREQ(text + 8180, " VK_nine_c");
  vk_append_extension_name(text, "");  // a separator alone no longer fits
  EXPECT_EQ(strlen(text), 8190u);
}

fakevk::Device Typed(VkPhysicalDeviceType type, const char *name) { return fakevk::GoodDevice(name, type); }

// With "r_device" -1 the first discrete device is tried first, with -2 the first integrated one,
// and device 0 when there is none of that type. A number of 0 or more is an index, and one past
// the list starts at 0. After a rejection the next index is tried, wrapping at the end: "2" with
// three devices and device 2 rejected goes on to 0.
TEST_F(VulkanTest, DeviceChoiceFollowsRDeviceAndMovesOnAfterRejections) {
  const VkPhysicalDeviceType I = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, G = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                             C = VK_PHYSICAL_DEVICE_TYPE_CPU;
  const struct {
    const char *rDevice;
    std::vector<VkPhysicalDeviceType> types;
    std::vector<int> rejected;
    std::vector<int> tried;
  } cases[] = {
      {"-1", {I, G}, {}, {1}},
      {"-1", {I, G}, {1}, {1, 0}},
      {"-1", {I, C}, {}, {0}},
      {"-2", {G, I, I}, {}, {1}},
      {"-2", {G, C}, {}, {0}},
      {"2", {I, G, C}, {2}, {2, 0}},
      {"5", {G, I}, {0}, {0, 1}},
      {"0", {G, G, G}, {0, 1}, {0, 1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("r_device ") + c.rDevice);
    // The fake driver is global, so each case starts from a fresh one; otherwise the devices and
    // results of the last case would still be there.
    fakevk::Reset();
    auto &devices = fakevk::D().devices;
    devices.clear();
    for (size_t i = 0; i < c.types.size(); i++) {
      devices.push_back(Typed(c.types[i], ("Device " + std::to_string(i)).c_str()));
    }
    // A rejected device fails at vkCreateDevice, the last step of its trial, so it has passed the
    // checks on formats, queues, extensions and features before it is given up.
    for (int r : c.rejected) devices[r].createResult = VK_ERROR_INITIALIZATION_FAILED;
    Set("r_device", c.rDevice);
    const std::string out = Start();
    std::string expected;
    // The lines are joined into one string, so they must follow each other with nothing printed
    // between them. For tried {2, 0} that is the selection of 2, its error, then the selection of
    // 0. The last device tried is the one that works and gets no error line; the test against
    // back() relies on an index appearing once in the list.
    for (int t : c.tried) {
      expected += "...selected physical device: " + std::to_string(t) + "\n";
      if (t != c.tried.back()) expected += "^1vkCreateDevice returned VK_ERROR_INITIALIZATION_FAILED\n";
    }
    EXPECT_THAT(out, HasSubstr(expected));
    EXPECT_EQ(fakevk::D().createdDevice, c.tried.back());
    {
      dvtest::PrintCapture quiet;
      re->Shutdown(3);
    }
    // Shutdown with 3 gives up the instance and surface too, so the driver must hold no object at
    // all. A shutdown with 1 would leave those two.
    EXPECT_TRUE(fakevk::D().live.empty());
  }
}

// The list is printed before the choice and covers all five device types. Ids are padded to four
// hex digits, so 0xab shows as 0x00ab. The discrete device at index 2 is taken by the default
// setting, and its line without the index becomes the renderer string.
TEST_F(VulkanTest, DevicesAreListedWithTypeNameAndId) {
  auto &devices = fakevk::D().devices;
  devices = {Typed(VK_PHYSICAL_DEVICE_TYPE_OTHER, "Odd"), Typed(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, "Laptop"),
             Typed(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "Big"), Typed(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, "Guest"),
             Typed(VK_PHYSICAL_DEVICE_TYPE_CPU, "Soft")};
  devices[2].props.deviceID = 0xab;
  EXPECT_THAT(Start(), HasSubstr(".......................\nAvailable physical devices:\n"
                                 " 0: OTHER Odd, 0x1234\n 1: Integrated Laptop, 0x1234\n"
                                 " 2: Discrete Big, 0x00ab\n 3: Virtual Guest, 0x1234\n"
                                 " 4: CPU Soft, 0x1234\n.......................\n"
                                 "...selected physical device: 2\n"));
  EXPECT_STREQ(config.rendererString, "Discrete Big, 0x00ab");
}

// Each case spoils the one device in a single way, so the start runs out of devices and ends with
// the fatal error after the line that tells why. Two cases share a line: a queue family that can't
// present and one without graphics are both no graphics queue family.
TEST_F(VulkanTest, EachRejectionPrintsItsLineInTheErrorColour) {
  const struct {
    const char *line;
    void (*spoil)(fakevk::Device &);
    const char *failing;  // an entry point made to fail instead
  } cases[] = {
      {"^1...no surface formats found\n", [](fakevk::Device &d) { d.surfaceFormats.clear(); }, nullptr},
      {"^1vkGetPhysicalDeviceSurfaceFormatsKHR returned VK_ERROR_SURFACE_LOST_KHR\n", nullptr,
       "vkGetPhysicalDeviceSurfaceFormatsKHR"},
      {"^1...failed to find graphics queue family\n", [](fakevk::Device &d) { d.familyPresents = {false}; }, nullptr},
      {"^1...failed to find graphics queue family\n",
       [](fakevk::Device &d) { d.families[0].queueFlags = VK_QUEUE_COMPUTE_BIT; }, nullptr},
      {"^1...required device extension is not available: VK_KHR_swapchain\n",
       [](fakevk::Device &d) { d.extensions = {"VK_EXT_debug_marker"}; }, nullptr},
      {"^1...fillModeNonSolid feature is not supported\n",
       [](fakevk::Device &d) { d.features.fillModeNonSolid = VK_FALSE; }, nullptr},
      {"^1vkCreateDevice returned VK_ERROR_INITIALIZATION_FAILED\n",
       [](fakevk::Device &d) { d.createResult = VK_ERROR_INITIALIZATION_FAILED; }, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    fakevk::Reset();
    if (c.spoil) c.spoil(fakevk::D().devices[0]);
    // A case without a spoil function leaves the device good and makes the query itself return an
    // error. That prints the call and its result, unlike an empty format list, which has a line of
    // its own.
    if (c.failing) fakevk::D().failures[c.failing] = VK_ERROR_SURFACE_LOST_KHR;
    EXPECT_START_FATAL(Start(), AllOf(HasSubstr(std::string("...selected physical device: 0\n") + c.line),
                                      HasSubstr("SYS_ERROR<Vulkan: unable to find any suitable physical device>")));
  }
}

// Index 1 with one device is the smallest index past the end. The search falls back to device 0,
// and once that is rejected no other is left, so the start must end there and not try device 0
// again.
TEST_F(VulkanTest, ADeviceIndexPastTheListStartsAtTheFirst) {
  fakevk::D().devices[0].createResult = VK_ERROR_INITIALIZATION_FAILED;
  Set("r_device", "1");
  EXPECT_START_FATAL(Start(), AllOf(HasSubstr("...selected physical device: 0\n^1vkCreateDevice returned"),
                                    HasSubstr("SYS_ERROR<Vulkan: unable to find any suitable physical device>")));
}

TEST_F(VulkanTest, NoDevicesAtAllIsFatal) {
  fakevk::D().devices.clear();
  EXPECT_START_FATAL(Start(), HasSubstr("SYS_ERROR<Vulkan: no physical devices found>"));
}

// The discrete device is tried first and has every optional ability, but its creation fails. What
// was noted about it must not survive into the description of the plain device that is made next.
TEST_F(VulkanTest, CapabilitiesDescribeTheDeviceFinallyMade) {
  auto &devices = fakevk::D().devices;
  devices = {Typed(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, "Rich"), Typed(VK_PHYSICAL_DEVICE_TYPE_CPU, "Plain")};
  devices[0].extensions = {"VK_KHR_swapchain", "VK_KHR_dedicated_allocation", "VK_KHR_get_memory_requirements2",
                           "VK_EXT_debug_marker"};
  devices[0].features.wideLines = devices[0].features.fragmentStoresAndAtomics = VK_TRUE;
  devices[0].createResult = VK_ERROR_FEATURE_NOT_PRESENT;
  devices[1].features.samplerAnisotropy = VK_FALSE;
  Start();
  EXPECT_EQ(fakevk::D().createdDevice, 1);
  // The flags are 0 or 1, so a sum of 0 means that all five are off. Four would be left over from
  // the first device; anisotropy was supported there as well and is turned off on the second.
  EXPECT_EQ(vk.dedicated_allocation + vk.debug_markers + vk.wide_lines + vk.fragment_stores + vk.sampler_anisotropy, 0);
  EXPECT_EQ(fakevk::D().enabledDeviceExtensions, std::vector<std::string>{"VK_KHR_swapchain"});
  EXPECT_STREQ(config.extensionsString, "VK_KHR_swapchain");
}

// The extensions string lists everything the device offers, while a smaller set is enabled:
// VK_KHR_maintenance1 is listed but not asked for. Features are enabled by what the device
// reports, so wideLines goes on and fragmentStoresAndAtomics stays off.
TEST_F(VulkanTest, ExtensionsAndFeaturesEnabledFromWhatTheDeviceLists) {
  auto &d = fakevk::D().devices[0];
  d.extensions = {"VK_KHR_swapchain", "VK_KHR_dedicated_allocation", "VK_EXT_debug_marker", "VK_KHR_maintenance1"};
  d.features.wideLines = VK_TRUE;
  // Surface extensions are taken by the end of their name, in either case, so
  // VK_KHR_wayland_Surface is enabled. VK_KHR_XLIB_SURFACE repeats an earlier name but for its
  // case and is dropped as a duplicate, and VK_KHR_display is not a surface extension.
  fakevk::D().instanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_XLIB_SURFACE",
                                    "VK_KHR_display", "VK_EXT_debug_utils", "VK_KHR_wayland_Surface"};
  Start();
  // Dedicated allocation needs both of its extensions.
  EXPECT_EQ(fakevk::D().enabledDeviceExtensions,
            (std::vector<std::string>{"VK_KHR_swapchain", "VK_EXT_debug_marker"}));
  EXPECT_EQ(vk.dedicated_allocation, 0);
  EXPECT_EQ(vk.debug_markers, 1);
  EXPECT_EQ(vk.wide_lines, 1);
  EXPECT_EQ(vk.sampler_anisotropy, 1);
  const VkPhysicalDeviceFeatures &f = fakevk::D().enabledFeatures;
  EXPECT_TRUE(f.fillModeNonSolid && f.wideLines && f.samplerAnisotropy);
  EXPECT_FALSE(f.fragmentStoresAndAtomics || f.geometryShader);
  EXPECT_EQ(fakevk::D().enabledInstanceExtensions,
            (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils",
                                      "VK_KHR_wayland_Surface"}));
  EXPECT_EQ(fakevk::D().instanceLayers, 0u);
  EXPECT_STREQ(config.extensionsString, "VK_KHR_swapchain VK_KHR_dedicated_allocation VK_EXT_debug_marker "
                                        "VK_KHR_maintenance1");
  // With markers every object gets its name.
  const auto &names = fakevk::D().names;
  // The names are looked up by handle, and at() throws for a handle that was given none, so a
  // forgotten name fails the test instead of comparing as empty text.
  EXPECT_EQ(names.at((uint64_t)vk.command_pool), "command pool");
  EXPECT_EQ(names.at((uint64_t)vk.geometry_buffer_memory), "geometry buffer memory");
  EXPECT_EQ(names.at((uint64_t)vk.tess[1].rendering_finished_fence), "rendering_finished fence 1");
  EXPECT_EQ(names.at((uint64_t)vk.swapchain_image_views[2]), "swapchain image 2");
  EXPECT_EQ(names.at((uint64_t)vk.pipeline_layout_blend), "pipeline layout - blend");
}

TEST_F(VulkanTest, TheExtensionTextOfALongListEndsOnAWholeName) {
  auto &d = fakevk::D().devices[0];
  // 39 characters each after "VK_KHR_swapchain": 204 of them fit in 8,190.
  for (int i = 0; i < 300; i++) d.extensions.push_back("VK_EXT_a_long_extension_name_number_" + std::to_string(100 + i));
  Start();
  const std::string text = config.extensionsString;
  // Each added name takes 40 characters with its separator: 16 + 204 * 40 is 8,176, and one more
  // would make 8,216. Numbering starts at 100, so the 204th name ends in 303.
  EXPECT_EQ(text.size(), 16u + 204u * 40u);
  EXPECT_EQ(text.substr(text.size() - 40), " VK_EXT_a_long_extension_name_number_303");
}

// A bit of a sample mask has the value of its count, and the usable counts are those in both
// masks. The request is raised to a power of two and then lowered to the nearest usable count: "3"
// becomes 4 and stays 4 with mask 0x7, but drops to 2 with mask 0x3. A request of "2" with mask
// 0x5 drops to 1.
TEST_F(VulkanTest, MultisamplingTakesTheHighestCountBothImageKindsAllow) {
  const struct {
    VkSampleCountFlags color, depth;
    const char *request;
    int samples;
    // The screen map's count doesn't follow the request: it starts at 4 and goes down to a usable
    // count. The last row shares 0x4B, which is 64, 8, 2 and 1, so the frame gets 64 samples and
    // the screen map 2.
    int screenMapSamples;
  } cases[] = {
      {0x5, 0x5, "2", 1, 4}, {0x5, 0x5, "4", 4, 4}, {0x5, 0x5, "8", 4, 4}, {0x5, 0x5, "1", 1, 4},
      {0x7, 0xF, "3", 4, 4}, {0x3, 0xF, "3", 2, 2}, {0xF, 0x5, "16", 4, 4}, {0x5, 0x3, "4", 1, 1},
      {0x4F, 0x4B, "64", 64, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("r_ext_multisample ") + c.request + " mask " + std::to_string(c.color & c.depth));
    fakevk::Reset();
    fakevk::D().devices[0].props.limits.sampledImageColorSampleCounts = c.color;
    fakevk::D().devices[0].props.limits.sampledImageDepthSampleCounts = c.depth;
    Set("r_fbo", "1");
    Set("r_ext_multisample", c.request);
    const std::string out = Start();
    EXPECT_EQ(sample_count, c.samples);
    EXPECT_EQ(vk.msaa_active, c.samples > 1 ? 1 : 0);
    EXPECT_EQ(supported_sample_mask, (int)(c.color & c.depth));
    EXPECT_EQ(vk.screenMap.samples, c.screenMapSamples);
    if (c.samples > 1) {
      EXPECT_THAT(out, HasSubstr("...using " + std::to_string(c.samples) + "x MSAA\n"));
    } else {
      EXPECT_THAT(out, Not(HasSubstr("MSAA")));
    }
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
}

// The limits are odd on purpose of the arithmetic: a huge unsigned value, an alignment that is no
// power of two, one below the least used, and a vendor without a layout of its own, whose id is
// printed in hex and whose driver version is read as Vulkan packs its own versions.
TEST_F(VulkanTest, DeviceLimitsFillTheConfiguration) {
  auto &d = fakevk::D().devices[0];
  d.props.vendorID = 0x13B5;
  d.props.limits.maxBoundDescriptorSets = 5;
  d.props.limits.maxPerStageDescriptorSamplers = 0xFFFFFFFFu;
  d.props.limits.minUniformBufferOffsetAlignment = 48;
  d.props.limits.minStorageBufferOffsetAlignment = 1;
  d.props.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 230);
  d.props.driverVersion = (7u << 22) | (3u << 12) | 9u;
  Start();
  EXPECT_STREQ(config.vendorString, "VendorID: 13b5");
  EXPECT_STREQ(config.versionString, "API: 1.3.230, Driver: 7.3.9");
  EXPECT_EQ(config.maxTextureSize, 2048);
  EXPECT_EQ(vk.max_lod, 12.0f);
  // The smaller of the two limits counts, here the 5 descriptor sets. The sampler limit has all
  // bits set and would turn to -1 if it were compared as a signed int.
  EXPECT_EQ(config.numTextureUnits, 5);
  // The size of a uniform item is rounded up to the device's alignment, and 144 is three times 48.
  // Offsets of consecutive items are then valid for dynamic binding.
  EXPECT_EQ(vk.uniform_item_size, 144u);
  // The device would accept an alignment of 1, but the value kept doesn't go below 4.
  EXPECT_EQ(vk.storage_alignment, 4u);
  EXPECT_EQ(config.textureEnvAdd, 1);
  EXPECT_EQ(vk.minimize_keeps_rendering, 1);
  EXPECT_EQ(vk.image_chunk_size, 33554432u);
  EXPECT_EQ(vk.screenMap.width, 40);
  EXPECT_EQ(vk.screenMap.height, 30);
  EXPECT_EQ(vk.screenMap.samples, 4);
}

// The first row packs its version in 10, 8, 8 and 6 bits, the second in a high part above 14 low
// bits, the third in Vulkan's 10 and 12 low bits. The layout has to be picked by vendor: 4146
// doesn't fit in 12 bits, so the second row read the third row's way would come out as 0.405.50.
TEST_F(VulkanTest, DriverVersionsFollowTheVendorsLayouts) {
  const struct {
    uint32_t vendor;
    uint32_t version;
    const char *text;
    const char *vendorText;
  } cases[] = {
      {0x10DE, (535u << 22) | (113u << 14) | (1u << 6) | 2u, "API: 1.2.3, Driver: 535.113.1.2", "NVIDIA"},
      {0x8086, (101u << 14) | 4146u, "API: 1.2.3, Driver: 101.4146", "Intel Corporation"},
      {0x1002, (2u << 22) | (0u << 12) | 262u, "API: 1.2.3, Driver: 2.0.262", "Advanced Micro Devices, Inc."},
  };
  for (const auto &c : cases) {
    fakevk::Reset();
    fakevk::D().devices[0].props.vendorID = c.vendor;
    fakevk::D().devices[0].props.driverVersion = c.version;
    Start();
    EXPECT_STREQ(config.versionString, c.text);
    EXPECT_STREQ(config.vendorString, c.vendorText);
    EXPECT_EQ(vk.minimize_keeps_rendering, c.vendor == 0x10DE ? 0 : 1);
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
}

// The picture keeps its shape: 1600/800 is 2 and 900/600 is 1.5, so the smaller factor gives
// 1200x900. The 400 columns left over are split into 200 on each side, with nothing above or
// below. The configuration reports the render size, not the window's.
TEST_F(VulkanTest, ARenderSizeBelowTheWindowIsLetterBoxed) {
  refimports::Rec().window.width = 1600;
  refimports::Rec().window.height = 900;
  Set("r_fbo", "1");
  Set("r_renderScale", "2");
  Set("r_renderWidth", "800");
  Set("r_renderHeight", "600");
  Start();
  EXPECT_EQ(config.vidWidth, 800);
  EXPECT_EQ(vk.render_size_differs, 1);
  EXPECT_EQ(vk.blit_x0, 200);
  EXPECT_EQ(vk.blit_y0, 0);
  EXPECT_EQ(vk.blit_filter, 0);
  EXPECT_EQ(vk.offscreen, 1);
}

// The swap interval sets the order in which present modes are preferred, and FIFO is used when
// nothing better is offered, even with an empty list. The image count is at least 3, raised to the
// surface's minimum and lowered to its maximum, where a maximum of 0 means no limit, as Vulkan
// defines it.
TEST_F(VulkanTest, SwapchainParametersFromTheSurface) {
  const struct {
    uint32_t minImages, maxImages, returned;
    const char *swapInterval;
    std::vector<VkPresentModeKHR> modes;
    uint32_t requested;
    const char *line;
  } cases[] = {
      {2, 0, 0, "0", {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, 3,
       "...presentation modes: FIFO IMMEDIATE\n...selected presentation mode: IMMEDIATE, image count: 3\n"},
      {4, 16, 0, "1", {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, 4,
       "...selected presentation mode: FIFO, image count: 4\n"},
      {2, 2, 0, "0", {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, 2,
       "...selected presentation mode: MAILBOX, image count: 2\n"},
      {2, 0, 0, "2",
       {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, 3,
       "...selected presentation mode: FIFO_RELAXED, image count: 3\n"},
      {2, 0, 0, "2", {VK_PRESENT_MODE_MAILBOX_KHR, static_cast<VkPresentModeKHR>(1000111000)}, 3,
       "...presentation modes: MAILBOX mode#3b9c7b98\n...selected presentation mode: MAILBOX"},
      {2, 0, 0, "0", {}, 3, "...presentation modes:\n...selected presentation mode: FIFO, image count: 3\n"},
      // Never more than 8 asked for, every image returned kept.
      {12, 0, 10, "1", {VK_PRESENT_MODE_FIFO_KHR}, 8, "...selected presentation mode: FIFO, image count: 8\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    fakevk::Reset();
    auto &d = fakevk::D().devices[0];
    d.caps.minImageCount = c.minImages;
    d.caps.maxImageCount = c.maxImages;
    d.swapchainImages = c.returned;
    d.presentModes = c.modes;
    Set("r_swapInterval", c.swapInterval);
    EXPECT_THAT(Start(), HasSubstr(c.line));
    EXPECT_EQ(fakevk::D().swapchainInfo.minImageCount, c.requested);
    // A returned count of 0 makes the fake driver hand out as many images as were asked for.
    // Vulkan lets a driver create more, so the count and the views must follow what came back: in
    // the last case 8 are requested and 10 kept.
    const uint32_t images = c.returned ? c.returned : c.requested;
    EXPECT_EQ(vk.swapchain_image_count, images);
    for (uint32_t i = 0; i < images; i++) EXPECT_NE(vk.swapchain_image_views[i], VK_NULL_HANDLE) << i;
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
}

// An extent of all ones is Vulkan's way to say that the swapchain sets the surface's size. The
// window's size is then used, clamped to the surface's limits: the width is cut to 600, while the
// height of 480 is within them.
TEST_F(VulkanTest, SwapchainExtentAndUsage) {
  auto &d = fakevk::D().devices[0];
  d.caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
  d.caps.maxImageExtent = {600, 4000};
  d.caps.supportedUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  const std::string out = Start();
  const VkSwapchainCreateInfoKHR &info = fakevk::D().swapchainInfo;
  EXPECT_EQ(info.imageExtent.width, 600u);
  EXPECT_EQ(info.imageExtent.height, 480u);
  // Without transfer destination the bit stays out and clears go through passes.
  EXPECT_EQ(info.imageUsage, (VkImageUsageFlags)(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
  EXPECT_EQ(vk.fast_clear, 0);
  EXPECT_THAT(out, HasSubstr("^3VK_IMAGE_USAGE_TRANSFER_DST_BIT is not supported by the swapchain\n"));
  EXPECT_EQ(info.compositeAlpha, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
  EXPECT_EQ(info.clipped, VK_TRUE);
  EXPECT_EQ(info.imageFormat, VK_FORMAT_B8G8R8A8_UNORM);
  // The images are left undefined: passes over them load nothing.
  EXPECT_EQ(vk.initial_swapchain_layout, VK_IMAGE_LAYOUT_UNDEFINED);
}

// With "r_fbo" left alone the swapchain images are drawn into directly, and transfer source is a
// must. A surface without transfer destination gets by with a warning, so here the missing source
// bit is what ends the start.
TEST_F(VulkanTest, SwapchainWithoutTransferSourceIsFatalWhenDrawnIntoDirectly) {
  fakevk::D().devices[0].caps.supportedUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  EXPECT_START_FATAL(Start(), HasSubstr("SYS_ERROR<create_swapchain: VK_IMAGE_USAGE_TRANSFER_SRC_BIT is not "
                                        "supported by the swapchain>"));
}

// A plain 8-bit UNORM format in the nonlinear sRGB colour space is preferred wherever it stands in
// the list, and both halves of the pair must match: the third row passes over a good format in the
// wrong space. If none matches, the first entry is taken as it is.
TEST_F(VulkanTest, SurfaceFormatChoice) {
  const VkColorSpaceKHR S = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, E = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  const struct {
    std::vector<VkSurfaceFormatKHR> formats;
    const char *fbo, *bits;
    // The two formats part when "r_fbo" is 1 and the surface offers what "r_presentBits" asks for;
    // otherwise the present format is the base format. A single VK_FORMAT_UNDEFINED entry means
    // that the surface has no preference, so both can be chosen freely.
    VkFormat base, present;
  } cases[] = {
      {{{VK_FORMAT_B8G8R8A8_SRGB, S}, {VK_FORMAT_R8G8B8A8_UNORM, S}}, "0", "24", VK_FORMAT_R8G8B8A8_UNORM,
       VK_FORMAT_R8G8B8A8_UNORM},
      {{{VK_FORMAT_B8G8R8A8_SRGB, S}}, "0", "24", VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB},
      {{{VK_FORMAT_B8G8R8A8_UNORM, E}, {VK_FORMAT_R8G8B8A8_UNORM, S}}, "0", "24", VK_FORMAT_R8G8B8A8_UNORM,
       VK_FORMAT_R8G8B8A8_UNORM},
      {{{VK_FORMAT_B8G8R8A8_UNORM, S}}, "1", "30", VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
      {{{VK_FORMAT_B8G8R8A8_UNORM, S}, {VK_FORMAT_A2R10G10B10_UNORM_PACK32, S}}, "1", "30",
       VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_A2R10G10B10_UNORM_PACK32},
      {{{VK_FORMAT_B8G8R8A8_UNORM, S}, {VK_FORMAT_A2R10G10B10_UNORM_PACK32, S}}, "0", "30",
       VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
      {{{VK_FORMAT_UNDEFINED, S}}, "1", "16", VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R5G6B5_UNORM_PACK16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("r_fbo ") + c.fbo + " r_presentBits " + c.bits);
    fakevk::Reset();
    fakevk::D().devices[0].surfaceFormats = c.formats;
    Set("r_fbo", c.fbo);
    Set("r_presentBits", c.bits);
    Start();
    EXPECT_EQ(vk.base_format.format, c.base);
    EXPECT_EQ(vk.present_format.format, c.present);
    EXPECT_EQ(fakevk::D().swapchainInfo.imageFormat, c.present);
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
}

// Each depth size has one preferred format and then the 32-bit float one. A 16-bit request doesn't
// try D24_UNORM_S8_UINT in between, though this device has just used it.
TEST_F(VulkanTest, DepthFormatFallsBackToTheFloatFormat) {
  auto &d = fakevk::D().devices[0];
  // The three fields are linear, optimal and buffer features. With all but the optimal ones set,
  // the format must still be refused, because the depth image uses optimal tiling.
  d.formats[VK_FORMAT_D16_UNORM_S8_UINT] = VkFormatProperties{0xFFFFFFFFu, 0, 0xFFFFFFFFu};
  d.formats[VK_FORMAT_B8G8R8A8_UNORM] = VkFormatProperties{0xFFFFFFFFu, 0, 0};  // no optimal blit
  Start();
  EXPECT_EQ(vk.depth_format, VK_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(vk.blit_enabled, 0);
  EXPECT_EQ(vk.capture_format, VK_FORMAT_B8G8R8A8_UNORM);
  // The window layer reports 24 bits; a 16-bit depth buffer asks for the 16-bit format.
  vk_config->depthBits = 16;
  // Called directly, this changes the chosen format and the stencil bits but rebuilds no image;
  // the ones made at the start keep their format.
  get_depth_format(vk.physical_device);
  EXPECT_EQ(vk.depth_format, VK_FORMAT_D32_SFLOAT_S8_UINT);
  EXPECT_EQ(vk_config->stencilBits, 8);
}

// Both formats a 24-bit depth buffer can get are left without features here, so the search ends
// with nothing found.
TEST_F(VulkanTest, NoDepthFormatIsFatal) {
  auto &d = fakevk::D().devices[0];
  d.formats[VK_FORMAT_D24_UNORM_S8_UINT] = VkFormatProperties{};
  d.formats[VK_FORMAT_D32_SFLOAT_S8_UINT] = VkFormatProperties{};
  EXPECT_START_FATAL(Start(), HasSubstr("SYS_ERROR<get_depth_format: failed to find depth attachment format>"));
}

// The expected text holds the failed call as it is written in the renderer, spaces included, so
// reformatting such a call there breaks these strings.
TEST_F(VulkanTest, InjectedFailuresEndTheStartWithTheCallText) {
  EXPECT_START_FATAL(
      {
        fakevk::D().failures["vkCreateCommandPool"] = VK_ERROR_OUT_OF_HOST_MEMORY;
        Start();
      },
      HasSubstr("SYS_ERROR<Vulkan: yvkCreateCommandPool(vk.device, &desc, NULL, &vk.command_pool) returned "
                "VK_ERROR_OUT_OF_HOST_MEMORY>"));
  // Each fault is set inside its own statement and must not reach the next one: with
  // vkCreateInstance still missing, the following start would stop there and not at
  // vkQueuePresentKHR.
  EXPECT_START_FATAL(
      {
        fakevk::D().missing.insert("vkCreateInstance");
        Start();
      },
      HasSubstr("SYS_ERROR<Failed to find entrypoint vkCreateInstance>"));
  EXPECT_START_FATAL(
      {
        fakevk::D().missing.insert("vkQueuePresentKHR");
        Start();
      },
      HasSubstr("SYS_ERROR<Failed to find entrypoint vkQueuePresentKHR>"));
  EXPECT_START_FATAL(
      {
        fakevk::D().surfaceFails = true;
        Start();
      },
      HasSubstr("SYS_ERROR<Error creating Vulkan surface>"));
  EXPECT_START_FATAL(
      {
        fakevk::D().failures["vkCreateInstance"] = VK_ERROR_INCOMPATIBLE_DRIVER;
        Start();
      },
      HasSubstr("SYS_ERROR<Vulkan: instance creation failed with VK_ERROR_INCOMPATIBLE_DRIVER>"));
  EXPECT_START_FATAL(
      {
        fakevk::D().failures["vkCreateSwapchainKHR"] = VK_ERROR_NATIVE_WINDOW_IN_USE_KHR;
        Start();
      },
      HasSubstr("SYS_ERROR<Vulkan: yvkCreateSwapchainKHR( device, &desc, NULL, swapchain ) returned "
                "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR>"));
}

// The start is repeated by hand, step by step, to stop at a point that a whole Start() passes. The
// order matters: the instance's functions need the instance, and the surface must exist before a
// device is chosen, since the choice asks for its formats and whether a queue can present to it.
TEST_F(VulkanTest, ShutdownAfterAFailedStartReleasesWhatExists) {
  Start();  // registers the settings the device choice reads
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
  // A start that made the device and stopped before its entry points were loaded.
  static rendererConfig_t cfg;
  vk_config = &cfg;
  vk_create_instance();
  vk_load_instance_functions();
  ASSERT_TRUE(fakevk::CreateSurface(vk.instance, reinterpret_cast<uint64_t *>(&vk.surface)));
  {
    dvtest::PrintCapture quiet;
    vk_choose_device();
  }
  ASSERT_NE(vk.device, VK_NULL_HANDLE);
  // The three are the instance, the surface and the device.
  EXPECT_EQ(fakevk::D().live.size(), 3u);
  vk_shutdown(3);
  // TearDown checks the driver holds nothing.
}

// This start ends one step earlier than the last: the instance exists, but
// vk_load_instance_functions has not run for it. The shutdown still has to release it and must
// cope with having no surface and no device.
TEST_F(VulkanTest, ShutdownAfterAStartThatStoppedAtTheInstanceLookUp) {
  Start();
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
  vk_create_instance();
  ASSERT_NE(vk.instance, VK_NULL_HANDLE);
  vk_shutdown(3);
  EXPECT_TRUE(fakevk::D().live.empty());
}

TEST_F(VulkanTest, SharedMainFramebufferIsDestroyedOnce) {
  Set("r_fbo", "1");
  Start();
  // With a single image the loop below would check nothing and sharing could not be told from
  // having one each.
  ASSERT_GT(vk.swapchain_image_count, 1u);
  const VkFramebuffer shared = vk.framebuffers.main[0];
  for (uint32_t i = 1; i < vk.swapchain_image_count; i++) EXPECT_EQ(vk.framebuffers.main[i], shared);
  // The log is emptied first so that it holds just what vk_destroy_framebuffers destroys.
  fakevk::D().destroyed.clear();
  vk_destroy_framebuffers();
  const auto &d = fakevk::D().destroyed;
  EXPECT_EQ(std::count(d.begin(), d.end(), (uint64_t)shared), 1);
  // The shared one, a gamma framebuffer per image and the screen map's.
  EXPECT_EQ(d.size(), 2u + vk.swapchain_image_count);
  // The slots are cleared too, so a later call doesn't find handles that are already destroyed.
  for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
    EXPECT_EQ(vk.framebuffers.main[i], VK_NULL_HANDLE);
    EXPECT_EQ(vk.framebuffers.gamma[i], VK_NULL_HANDLE);
  }
}

// The sample count and the mask are kept outside the vk record, so they outlast clearing it, while
// the record and the table of entry points go back to zero.
TEST_F(VulkanTest, ShutdownZeroesTheRecordButKeepsTheSampleCount) {
  Set("r_fbo", "1");
  Set("r_ext_multisample", "4");
  Start();
  ASSERT_EQ(sample_count, 4);
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(2);
  }
  static const vk_state_t zero{};
  // The comparison takes in padding bytes as well, so the record has to be cleared as raw memory;
  // assigning zero to its members one by one could leave the padding as it was.
  EXPECT_EQ(memcmp(&vk, &zero, sizeof(vk)), 0);
  EXPECT_EQ(YVK.vkCreateInstance, nullptr);
  EXPECT_EQ(YVK.vkQueuePresentKHR, nullptr);
  EXPECT_EQ(sample_count, 4);
  EXPECT_EQ(supported_sample_mask, 0xF);
  EXPECT_TRUE(fakevk::D().live.empty());
  re = nullptr;
}

// Shutdown with 1 destroys the device and everything made from it, but the instance and the
// surface stay for the next StartRegistration, which must take them up again and not create new
// ones.
TEST_F(VulkanTest, ARestartThatKeepsTheWindowKeepsTheInstance) {
  Start();
  const VkInstance instance = vk.instance;
  const VkSurfaceKHR surface = vk.surface;
  {
    dvtest::PrintCapture quiet;
    // The shutdown is made with "r_device" marked as unchanged, so the restart is one that has no
    // new device setting to follow.
    Cvar_Get("r_device", "-1", 0)->modified = qfalse;
    re->Shutdown(1);
  }
  EXPECT_EQ(vk.instance, instance);
  EXPECT_EQ(vk.device, VK_NULL_HANDLE);
  // The window layer must not have been told to stop Vulkan, as the surface belongs to the window
  // that is kept.
  EXPECT_EQ(refimports::Rec().vulkanStops.size(), 0u);
  EXPECT_EQ(fakevk::D().live.size(), 2u);  // the instance and its surface
  dvtest::PrintCapture quiet;
  re->StartRegistration(&config);
  EXPECT_EQ(vk.active, 1);
  EXPECT_EQ(vk.instance, instance);
  EXPECT_EQ(vk.surface, surface);
}

}  // namespace
}  // namespace vktest
