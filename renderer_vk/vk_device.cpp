// The instance, the entry points, the choice of a physical device and its queue, the
// logical device and the settings derived from the device's properties.
#include <cmath>
#include <cstring>

#include "renderer_vk/vk_local.h"

namespace {

// A text the lists of extensions are compared by, case-insensitively.
bool vk_name_listed(const char **names, uint32_t count, const char *name) {
  for (uint32_t i = 0; i < count; i++) {
    if (!Y_stricmp(names[i], name)) {
      return true;
    }
  }
  return false;
}

// The part of an extension name after its last '_'.
const char *vk_name_tail(const char *name) {
  // VK_KHR_win32_surface gives "surface"; a name without an underscore is returned whole.
  const char *tail = strrchr(name, '_');
  return tail ? tail + 1 : name;
}

PFN_vkVoidFunction vk_instance_proc(VkInstance instance, const char *name) {
  // Without a loader the result is null, which the loading macros below turn into a fatal error
  // that names the entry point.
  if (!ri.GLW_VkGetInstanceProcAddr) {
    return nullptr;
  }
  return reinterpret_cast<PFN_vkVoidFunction>(ri.GLW_VkGetInstanceProcAddr(instance, name));
}

const char *vk_device_type_word(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "Integrated";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "Discrete";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "Virtual";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "CPU";
    default: return "OTHER";
  }
}

// Queue family, extensions, features and the logical device for one candidate; false
// rejects it with a printed line.
bool vk_create_device(VkPhysicalDevice physical_device) {
  // The cheap rejections come first, and each returns before a logical device exists, so a
  // rejected candidate leaves no device to destroy.
  if (!vk_select_surface_format(physical_device, vk.surface)) {
    return false;
  }
  get_depth_format(physical_device);

  uint32_t family_count = 0;
  YVK.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
  // Room for at least one element is requested, so the allocation size is never zero when the
  // count is.
  VkQueueFamilyProperties *families = (VkQueueFamilyProperties *)ri.Malloc(
      (int32_t)(sizeof(VkQueueFamilyProperties) * (family_count ? family_count : 1)));
  YVK.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families);
  vk.queue_family_index = ~0u;
  for (uint32_t i = 0; i < family_count; i++) {
    VkBool32 presentation_supported = VK_FALSE;
    const VkResult res = YVK.vkGetPhysicalDeviceSurfaceSupportKHR(physical_device, i, vk.surface,
                                                                  &presentation_supported);
    // Vulkan's error codes are negative and its other statuses are zero or positive. The list is
    // freed before the fatal call, and the code below relies on that call not returning.
    if (res < 0) {
      ri.Free(families);
      vk_fatal_call(
          "yvkGetPhysicalDeviceSurfaceSupportKHR( physical_device, i, vk.surface, &presentation_supported )",
          res);
    }
    // One family has to serve both drawing and presenting, because a single queue is created. If
    // family 0 can only present and family 1 can do both, index 1 is taken; the first match wins.
    if (presentation_supported && (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
      vk.queue_family_index = i;
      break;
    }
  }
  ri.Free(families);
  if (vk.queue_family_index == ~0u) {
    ri.Print(PRINT_ERROR, "...failed to find graphics queue family\n");
    return false;
  }

  uint32_t count = 0;
  VK_CHECK(YVK.vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr),
           "yvkEnumerateDeviceExtensionProperties( physical_device, NULL, &count, NULL )");
  VkExtensionProperties *extension_properties = (VkExtensionProperties *)ri.Malloc(
      (int32_t)(sizeof(VkExtensionProperties) * (count ? count : 1)));
  const VkResult res =
      YVK.vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, extension_properties);
  // A positive status such as VK_INCOMPLETE is accepted here, and the loop below then sees only
  // the entries that were written.
  if (res < 0) {
    ri.Free(extension_properties);
    vk_fatal_call(
        "yvkEnumerateDeviceExtensionProperties( physical_device, NULL, &count, extension_properties )",
        res);
  }
  bool swapchain = false, dedicated = false, memreq2 = false, marker = false;
  // Emptied for each candidate, so the text lists the extensions of the last device tried and not
  // those of a rejected one before it.
  vk_config->extensionsString[0] = '\0';
  for (uint32_t i = 0; i < count; i++) {
    const char *name = extension_properties[i].extensionName;
    swapchain |= !strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    dedicated |= !strcmp(name, VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME);
    memreq2 |= !strcmp(name, VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME);
    marker |= !strcmp(name, VK_EXT_DEBUG_MARKER_EXTENSION_NAME);
    vk_append_extension_name(vk_config->extensionsString, name);
  }
  ri.Free(extension_properties);
  if (!swapchain) {
    ri.Print(PRINT_ERROR, "...required device extension is not available: %s\n",
             VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    return false;
  }

  // Decided afresh for every candidate: they describe the device finally made.
  vk.dedicated_allocation = dedicated && memreq2;
  vk.debug_markers = marker;
  vk.wide_lines = vk.fragment_stores = vk.sampler_anisotropy = 0;
  // Four entries are the most that can be added: the swapchain, two for dedicated allocation and
  // the debug marker. Another extension needs a larger array.
  const char *device_extensions[4];
  uint32_t device_extension_count = 0;
  device_extensions[device_extension_count++] = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  // Dedicated allocation builds on the memory requirements extension, so the two are enabled
  // together or not at all.
  if (vk.dedicated_allocation) {
    device_extensions[device_extension_count++] = VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME;
    device_extensions[device_extension_count++] = VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME;
  }
  if (vk.debug_markers) {
    device_extensions[device_extension_count++] = VK_EXT_DEBUG_MARKER_EXTENSION_NAME;
  }

  VkPhysicalDeviceFeatures device_features;
  YVK.vkGetPhysicalDeviceFeatures(physical_device, &device_features);
  // This feature is a condition for the device. The ones below are optional, and their flags in vk
  // record whether they were enabled.
  if (!device_features.fillModeNonSolid) {
    ri.Print(PRINT_ERROR, "...fillModeNonSolid feature is not supported\n");
    return false;
  }
  // Starts with every feature off. Vulkan allows use only of features enabled at creation, so each
  // one used later must be set here, and only after the device reports it.
  VkPhysicalDeviceFeatures features{};
  features.fillModeNonSolid = VK_TRUE;
  if (device_features.wideLines) {
    features.wideLines = VK_TRUE;
    vk.wide_lines = 1;
  }
  if (device_features.fragmentStoresAndAtomics) {
    features.fragmentStoresAndAtomics = VK_TRUE;
    vk.fragment_stores = 1;
  }
  // Anisotropy also needs the user's setting, so the flag can stay 0 on a device that supports it.
  if (device_features.samplerAnisotropy && r_ext_texture_filter_anisotropic->integer) {
    features.samplerAnisotropy = VK_TRUE;
    vk.sampler_anisotropy = 1;
  }

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_desc{};
  queue_desc.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_desc.queueFamilyIndex = vk.queue_family_index;
  queue_desc.queueCount = 1;
  queue_desc.pQueuePriorities = &priority;
  VkDeviceCreateInfo device_desc{};
  device_desc.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  device_desc.queueCreateInfoCount = 1;
  device_desc.pQueueCreateInfos = &queue_desc;
  device_desc.enabledExtensionCount = device_extension_count;
  device_desc.ppEnabledExtensionNames = device_extensions;
  device_desc.pEnabledFeatures = &features;
  const VkResult created = YVK.vkCreateDevice(physical_device, &device_desc, nullptr, &vk.device);
  // The handle is cleared and false returned, which lets vk_choose_device go on to the next
  // candidate.
  if (created < 0) {
    vk.device = VK_NULL_HANDLE;
    ri.Print(PRINT_ERROR, "vkCreateDevice returned %s\n", vk_result_string(created));
    return false;
  }
  return true;
}

// The largest power of two not above the value.
int32_t vk_power_of_two_below(int32_t value) {
  // 2896 gives 2048, and any value below 1 gives 1. The value must be below 2^30, or the doubling
  // would overflow.
  int32_t p = 1;
  while (p * 2 <= value) {
    p *= 2;
  }
  return p;
}

}  // namespace

void vk_append_extension_name(char *text, const char *name) {
  // The configuration's text holds 8,190 characters; names never arrive cut short.
  const size_t limit = 8190;
  const size_t len = strlen(text);
  const size_t sep = len ? 1 : 0;
  // The limit leaves out the terminator. A name that doesn't fit is left out whole, while a
  // shorter one later may still be added. The text must already be terminated, since its length is
  // measured first.
  if (len + sep + strlen(name) > limit) {
    return;
  }
  if (sep) {
    text[len] = ' ';
  }
  // The extra byte copies the terminator, so the text is a complete string after each call: "A"
  // followed by "B" gives "A B".
  memcpy(text + len + sep, name, strlen(name) + 1);
}

void vk_create_instance(void) {
// These entry points are fetched with a null instance because none exists yet. They are the ones
// needed to list the extensions and create the instance, so a missing one is fatal.
#define YVK_LOAD_GLOBAL(name)                                                     \
  YVK.name = reinterpret_cast<PFN_##name>(vk_instance_proc(VK_NULL_HANDLE, #name)); \
  if (!YVK.name) ri.Error(ERR_FATAL, "Failed to find entrypoint %s", #name);
  YVK_GLOBAL_FUNCS(YVK_LOAD_GLOBAL)
#undef YVK_LOAD_GLOBAL

  uint32_t count = 0;
  VK_CHECK(YVK.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr),
           "yvkEnumerateInstanceExtensionProperties(NULL, &count, NULL)");
  VkExtensionProperties *extension_properties = (VkExtensionProperties *)ri.Malloc(
      (int32_t)(sizeof(VkExtensionProperties) * (count ? count : 1)));
  // Holds pointers into extension_properties and no copies of the names, so both arrays must live
  // until vkCreateInstance has returned.
  const char **extension_names = (const char **)ri.Malloc((int32_t)(sizeof(char *) * (count ? count : 1)));
  const VkResult res = YVK.vkEnumerateInstanceExtensionProperties(nullptr, &count, extension_properties);
  if (res < 0) {
    ri.Free(extension_names);
    ri.Free(extension_properties);
    vk_fatal_call("yvkEnumerateInstanceExtensionProperties( NULL, &count, extension_properties )", res);
  }
  uint32_t extension_count = 0;
  for (uint32_t i = 0; i < count; i++) {
    const char *name = extension_properties[i].extensionName;
    // The tail test picks up VK_KHR_surface and every platform's surface extension, such as
    // VK_KHR_xcb_surface, with no list of platforms. VK_KHR_get_surface_capabilities2 ends in
    // "capabilities2" and is not taken.
    const bool wanted = !Y_stricmp(vk_name_tail(name), "surface") ||
                        !strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME) ||
                        !strcmp(name, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // A name reported twice is passed on once.
    if (wanted && !vk_name_listed(extension_names, extension_count, name)) {
      extension_names[extension_count++] = name;
    }
  }

  VkApplicationInfo appInfo{};
  appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  appInfo.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  desc.pApplicationInfo = &appInfo;
  desc.enabledExtensionCount = extension_count;
  desc.ppEnabledExtensionNames = extension_names;
  const VkResult created = YVK.vkCreateInstance(&desc, nullptr, &vk.instance);
  ri.Free(extension_names);
  ri.Free(extension_properties);
  if (created < 0) {
    vk.instance = VK_NULL_HANDLE;
    ri.Error(ERR_FATAL, "Vulkan: instance creation failed with %s", vk_result_string(created));
  }
}

void vk_load_instance_functions(void) {
// Needs vk.instance, so it runs after vk_create_instance; and vk_choose_device calls functions
// loaded here, so it must run before that.
#define YVK_LOAD_INSTANCE(name)                                                 \
  YVK.name = reinterpret_cast<PFN_##name>(vk_instance_proc(vk.instance, #name)); \
  if (!YVK.name) ri.Error(ERR_FATAL, "Failed to find entrypoint %s", #name);
  YVK_INSTANCE_FUNCS(YVK_LOAD_INSTANCE)
#undef YVK_LOAD_INSTANCE
}

void vk_load_device_functions(void) {
// Looked up through the logical device, so vk_choose_device must have succeeded, and
// vkGetDeviceProcAddr itself must already be loaded.
#define YVK_LOAD_DEVICE(name)                                                 \
  YVK.name = reinterpret_cast<PFN_##name>(YVK.vkGetDeviceProcAddr(vk.device, #name)); \
  if (!YVK.name) ri.Error(ERR_FATAL, "Failed to find entrypoint %s", #name);
  YVK_DEVICE_FUNCS(YVK_LOAD_DEVICE)
#undef YVK_LOAD_DEVICE
  if (vk.dedicated_allocation) {
    YVK.vkGetBufferMemoryRequirements2KHR = reinterpret_cast<PFN_vkGetBufferMemoryRequirements2KHR>(
        YVK.vkGetDeviceProcAddr(vk.device, "vkGetBufferMemoryRequirements2KHR"));
    YVK.vkGetImageMemoryRequirements2KHR = reinterpret_cast<PFN_vkGetImageMemoryRequirements2KHR>(
        YVK.vkGetDeviceProcAddr(vk.device, "vkGetImageMemoryRequirements2KHR"));
    // Unlike the functions above, these two are optional: if either is missing, dedicated
    // allocation is switched off instead of ending with an error.
    if (!YVK.vkGetBufferMemoryRequirements2KHR || !YVK.vkGetImageMemoryRequirements2KHR) {
      vk.dedicated_allocation = 0;
    }
  }
  if (vk.debug_markers) {
    YVK.vkDebugMarkerSetObjectNameEXT = reinterpret_cast<PFN_vkDebugMarkerSetObjectNameEXT>(
        YVK.vkGetDeviceProcAddr(vk.device, "vkDebugMarkerSetObjectNameEXT"));
  }
}

const char *vk_device_description(const VkPhysicalDeviceProperties *props) {
  // The static buffer is overwritten by the next call, so the text must be printed or copied
  // before another device is described.
  static char buffer[320];
  Com_sprintf(buffer, sizeof(buffer), "%s %s, 0x%04x", vk_device_type_word(props->deviceType),
              props->deviceName, props->deviceID);
  return buffer;
}

const char *vk_vendor_name(uint32_t vendorID) {
  switch (vendorID) {
    case 0x1002: return "Advanced Micro Devices, Inc.";
    case 0x106B: return "Apple Inc.";
    case 0x10DE: return "NVIDIA";
    case 0x14E4: return "Broadcom Inc.";
    case 0x1AE0: return "Google Inc.";
    case 0x8086: return "Intel Corporation";
    case 0x10005: return "MESA";
    default: {
      // An unknown vendor's text is in a static buffer that the next unknown vendor overwrites;
      // the other cases return constants.
      static char buffer[64];
      Com_sprintf(buffer, sizeof(buffer), "VendorID: %04x", vendorID);
      return buffer;
    }
  }
}

void vk_choose_device(void) {
  uint32_t device_count = 0;
  const VkResult res = YVK.vkEnumeratePhysicalDevices(vk.instance, &device_count, nullptr);
  if (device_count == 0) {
    ri.Error(ERR_FATAL, "Vulkan: no physical devices found");
  }
  if (res < 0) {
    ri.Error(ERR_FATAL, "vkEnumeratePhysicalDevices returned %s", vk_result_string(res));
  }
  VkPhysicalDevice *physical_devices =
      (VkPhysicalDevice *)ri.Malloc((int32_t)(sizeof(VkPhysicalDevice) * device_count));
  const VkResult listed = YVK.vkEnumeratePhysicalDevices(vk.instance, &device_count, physical_devices);
  if (listed < 0) {
    ri.Free(physical_devices);
    vk_fatal_call("yvkEnumeratePhysicalDevices( vk.instance, &device_count, physical_devices )", listed);
  }

  ri.Print(PRINT_ALL, ".......................\nAvailable physical devices:\n");
  // Zero or more is an index into the printed list, -1 asks for the first discrete device and -2
  // for the first integrated one.
  int32_t preferred = r_device->integer;
  int32_t discrete = -1, integrated = -1;
  for (uint32_t i = 0; i < device_count; i++) {
    VkPhysicalDeviceProperties props;
    YVK.vkGetPhysicalDeviceProperties(physical_devices[i], &props);
    ri.Print(PRINT_ALL, " %i: %s\n", (int)i, vk_device_description(&props));
    if (discrete < 0 && props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) discrete = (int32_t)i;
    if (integrated < 0 && props.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)
      integrated = (int32_t)i;
  }
  ri.Print(PRINT_ALL, ".......................\n");
  if (preferred == -1) {
    preferred = discrete;
  } else if (preferred == -2) {
    preferred = integrated;
  }

  // A kind that wasn't found is still -1 here, so it falls back to device 0, as does an index past
  // the end.
  int32_t idx = (preferred >= 0 && preferred < (int32_t)device_count) ? preferred : 0;
  bool chosen = false;
  // Tries each device once, starting at the preferred one and wrapping round: with three devices
  // and a start at 2, the order is 2, 0, 1.
  for (uint32_t attempt = 0; attempt < device_count; attempt++, idx++) {
    if (idx >= (int32_t)device_count || idx < 0) {
      idx = 0;
    }
    ri.Print(PRINT_ALL, "...selected physical device: %i\n", idx);
    if (vk_create_device(physical_devices[idx])) {
      // Recorded only once the logical device exists, so vk.physical_device and vk.device belong
      // together.
      vk.physical_device = physical_devices[idx];
      chosen = true;
      break;
    }
  }
  ri.Free(physical_devices);
  if (!chosen) {
    ri.Error(ERR_FATAL, "Vulkan: unable to find any suitable physical device");
  }
}

// Turns the device's limits and the user's settings into the values kept in vk and the
// configuration. The order counts: maxTextureSize is settled before max_lod is taken from it, and
// the supersampling branch may override the filter chosen for scaling.
void vk_derive_device_settings(const VkPhysicalDeviceProperties *props) {
  const VkPhysicalDeviceLimits &limits = props->limits;
  rendererConfig_t *config = vk_config;

  vk.max_anisotropy = limits.maxSamplerAnisotropy;
  vk.uniform_alignment = (uint32_t)limits.minUniformBufferOffsetAlignment;
  // A zero would make the rounding below divide by zero.
  if (vk.uniform_alignment == 0) {
    vk.uniform_alignment = 1;
  }
  // Rounds 128 bytes up to a multiple of the alignment, so that consecutive items start at valid
  // offsets: an alignment of 64 gives 128, and 256 gives 256.
  vk.uniform_item_size = (128 + vk.uniform_alignment - 1) / vk.uniform_alignment * vk.uniform_alignment;
  vk.storage_alignment = (uint32_t)limits.minStorageBufferOffsetAlignment;
  if (vk.storage_alignment < 4) {
    vk.storage_alignment = 4;
  }

  // The final copy from the render size to the window.
  vk.render_size_differs = 0;
  vk.blit_x0 = vk.blit_y0 = 0;
  vk.blit_filter = 0;
  const int32_t ww = rl.windowWidth, wh = rl.windowHeight;
  if (config->vidWidth != ww || config->vidHeight != wh) {
    vk.render_size_differs = 1;
    const int32_t s = r_renderScale->integer;
    if (s > 0 && config->vidWidth > 0 && config->vidHeight > 0 && wh > 0) {
      // Even scale values keep the picture's proportions and centre it; odd ones leave both
      // offsets at 0. A 1024x768 picture in a 1920x1080 window is 1440 wide after scaling, so
      // blit_x0 is (1920 - 1440) / 2 = 240.
      if ((s & 1) == 0) {
        if ((float)ww / (float)wh >= (float)config->vidWidth / (float)config->vidHeight) {
          vk.blit_x0 = (int32_t)(((float)ww - (float)wh / (float)config->vidHeight * (float)config->vidWidth) * 0.5f);
        } else {
          vk.blit_y0 = (int32_t)(((float)wh - (float)ww / (float)config->vidWidth * (float)config->vidHeight) * 0.5f);
        }
      }
      // True for 3 and 4 but not for 1 and 2: 3 - 1 = 2 and 4 - 1 = 3 have bit 1 set, while 0 and
      // 1 do not.
      if ((s - 1) & 2) {
        vk.blit_filter = 1;
      }
    }
  }

  // Sample counts the device takes for both colour and depth images; the request is
  // lowered to the highest of them not above it.
  supported_sample_mask = (int32_t)(limits.sampledImageColorSampleCounts & limits.sampledImageDepthSampleCounts);
  sample_count = 1;
  vk.msaa_active = 0;
  if (r_fbo->integer) {
    if (r_ext_supersample->integer && !r_renderScale->integer) {
      vk.blit_filter = 1;
    }
    vk.offscreen = 1;
    if (r_ext_multisample->integer) {
      // The setting is first rounded up to a power of two, with 2 as the least. A setting of 6
      // becomes 8; if the device offers only 1, 2 and 4, it is halved to 4.
      int32_t request = 2;
      while (request < r_ext_multisample->integer) {
        request *= 2;
      }
      // Vulkan's sample count bits equal the counts themselves, so a count can be tested directly
      // against the mask. Ending at 1 leaves multisampling off.
      while (request > 1 && !(supported_sample_mask & request)) {
        request /= 2;
      }
      if (request > 1) {
        sample_count = request;
        vk.msaa_active = 1;
        ri.Print(PRINT_ALL, "...using %ix MSAA\n", sample_count);
      }
    }
  }

  // The small screen map takes up to 4 samples: the highest count the device has there.
  vk.screenMap.samples = 1;
  for (int32_t n = 4; n > 1; n /= 2) {
    if (supported_sample_mask & n) {
      vk.screenMap.samples = n;
      break;
    }
  }
  // One sixteenth of the render size, cut to a whole number and at least 4: 1920x1080 gives
  // 120x67.
  vk.screenMap.width = (int32_t)((float)config->vidWidth * 0.0625f);
  if (vk.screenMap.width < 4) vk.screenMap.width = 4;
  vk.screenMap.height = (int32_t)((float)config->vidHeight * 0.0625f);
  if (vk.screenMap.height < 4) vk.screenMap.height = 4;

  // Starts at 2048 and is lowered if the device's limit is smaller. The comparison is done in 64
  // bits so that a huge unsigned limit can't turn negative.
  config->maxTextureSize = vk_power_of_two_below(2896);
  if ((int64_t)limits.maxImageDimension2D < config->maxTextureSize) {
    config->maxTextureSize = (int32_t)limits.maxImageDimension2D;
  }
  vk.image_chunk_size = IMAGE_CHUNK_SIZE;
  // For 2048 this is 11 + 1 = 12, the number of mip levels from 2048 down to 1.
  vk.max_lod = (float)Y_log2(config->maxTextureSize) + 1.0f;

  vk.max_bound_descriptor_sets = limits.maxBoundDescriptorSets;
  vk.max_image_dimension = limits.maxImageDimension2D;
  // All bits set is taken as no stated limit, and the descriptor set limit is used in its place.
  // Either way, no more than 8 units are reported.
  const uint32_t units = limits.maxPerStageDescriptorSamplers == 0xFFFFFFFFu
                             ? limits.maxBoundDescriptorSets
                             : limits.maxPerStageDescriptorSamplers;
  config->numTextureUnits = units < 8 ? (int32_t)units : 8;
  config->textureCompression = 0;
  config->textureEnvAdd = 1;

  char driver_version[64];
  const uint32_t dv = props->driverVersion;
  // The packing of the driver version is the vendor's choice. Here the fields are 10, 8, 8 and 6
  // bits wide, so (3 << 22) | (2 << 14) | (1 << 6) prints as 3.2.1.0.
  if (props->vendorID == 0x10DE) {
    Com_sprintf(driver_version, sizeof(driver_version), "%i.%i.%i.%i", (int)((dv >> 22) & 0x3FF),
                (int)((dv >> 14) & 0xFF), (int)((dv >> 6) & 0xFF), (int)(dv & 0x3F));
  } else if (props->vendorID == 0x8086) {
    // Two fields, the lower one 14 bits wide: (101 << 14) | 5 prints as 101.5.
    Com_sprintf(driver_version, sizeof(driver_version), "%i.%i", (int)(dv >> 14), (int)(dv & 0x3FFF));
  } else {
    // Other vendors are read with Vulkan's own 10, 10 and 12 bit layout, which the API version
    // below uses as well.
    Com_sprintf(driver_version, sizeof(driver_version), "%i.%i.%i", (int)(dv >> 22),
                (int)((dv >> 12) & 0x3FF), (int)(dv & 0xFFF));
  }
  const uint32_t av = props->apiVersion;
  Com_sprintf(config->versionString, sizeof(config->versionString), "API: %i.%i.%i, Driver: %s",
              (int)(av >> 22), (int)((av >> 12) & 0x3FF), (int)(av & 0xFFF), driver_version);

  vk.minimize_keeps_rendering = props->vendorID == 0x10DE ? 0 : 1;
  // Both texts are copied into the configuration because the helpers may return static buffers
  // that a later call overwrites.
  Y_strncpyz(config->vendorString, vk_vendor_name(props->vendorID), sizeof(config->vendorString));
  Y_strncpyz(config->rendererString, vk_device_description(props), sizeof(config->rendererString));
}
