// Surface, depth and working formats, the swapchain with its views, and the
// synchronisation objects of the two frames in flight.
#include <cstring>

#include "renderer_vk/vk_local.h"

namespace {

// The two formats a "r_presentBits" value asks for.
void vk_present_bits_formats(VkFormat *first, VkFormat *second) {
  // Without r_fbo the setting is ignored and 24 stands in, which lands in the third range:
  // B8G8R8A8 first, R8G8B8A8 second. The ranges are up to 15, 16 to 23, 24 to 29, and 30 upwards.
  const int32_t bits = r_fbo->integer ? r_presentBits->integer : 24;
  if (bits <= 15) {
    *first = VK_FORMAT_R8G8B8A8_UNORM;
    *second = VK_FORMAT_B8G8R8A8_UNORM;
  } else if (bits <= 23) {
    *first = VK_FORMAT_B5G6R5_UNORM_PACK16;
    *second = VK_FORMAT_R5G6B5_UNORM_PACK16;
  } else if (bits <= 29) {
    *first = VK_FORMAT_B8G8R8A8_UNORM;
    *second = VK_FORMAT_R8G8B8A8_UNORM;
  } else {
    *first = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    *second = VK_FORMAT_A2R10G10B10_UNORM_PACK32;
  }
}

// Answers for optimally tiled images; what the device can do with linear ones is not looked at.
bool vk_depth_usable(VkPhysicalDevice physical_device, VkFormat format) {
  VkFormatProperties props;
  YVK.vkGetPhysicalDeviceFormatProperties(physical_device, format, &props);
  return (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
}

}  // namespace

const char *vk_present_mode_name(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED";
    default: {
      // Shared by later calls: the text for an unknown mode lasts until the next unknown one is
      // named, so print or copy it at once.
      static char buffer[32];
      Com_sprintf(buffer, sizeof(buffer), "mode#%x", (unsigned)mode);
      return buffer;
    }
  }
}

const char *vk_format_name(VkFormat format) {
  switch (format) {
    case VK_FORMAT_UNDEFINED: return "";
    case VK_FORMAT_B8G8R8A8_UNORM: return "B8G8R8A8_UNORM";
    case VK_FORMAT_R8G8B8A8_UNORM: return "R8G8B8A8_UNORM";
    case VK_FORMAT_B8G8R8A8_SRGB: return "B8G8R8A8_SRGB";
    case VK_FORMAT_R8G8B8A8_SRGB: return "R8G8B8A8_SRGB";
    case VK_FORMAT_B5G6R5_UNORM_PACK16: return "B5G6R5_UNORM_PACK16";
    case VK_FORMAT_R5G6B5_UNORM_PACK16: return "R5G6B5_UNORM_PACK16";
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return "A2B10G10R10_UNORM_PACK32";
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32: return "A2R10G10B10_UNORM_PACK32";
    case VK_FORMAT_B4G4R4A4_UNORM_PACK16: return "B4G4R4A4_UNORM_PACK16";
    case VK_FORMAT_R16G16B16A16_UNORM: return "R16G16B16A16_UNORM";
    case VK_FORMAT_D16_UNORM: return "D16_UNORM";
    case VK_FORMAT_D16_UNORM_S8_UINT: return "D16_UNORM_S8_UINT";
    case VK_FORMAT_X8_D24_UNORM_PACK32: return "X8_D24_UNORM_PACK32";
    case VK_FORMAT_D24_UNORM_S8_UINT: return "D24_UNORM_S8_UINT";
    case VK_FORMAT_D32_SFLOAT: return "D32_SFLOAT";
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return "D32_SFLOAT_S8_UINT";
    default: {
      // One buffer for unknown formats, so two of them named in the arguments of a single print
      // would both show the one written last.
      static char buffer[32];
      Com_sprintf(buffer, sizeof(buffer), "format#%i", (int)format);
      return buffer;
    }
  }
}

// Sets vk.base_format, the 8-bit format the working formats start from, and vk.present_format, the
// one the swapchain is to have. A failed count query or an empty list is reported and returns
// qfalse, leaving both untouched, while a failure to list the formats after that is fatal.
qboolean vk_select_surface_format(VkPhysicalDevice physical_device, VkSurfaceKHR surface) {
  uint32_t format_count = 0;
  // With no array given the call just reports how many formats there are, which sizes the list for
  // the second call.
  const VkResult res =
      YVK.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &format_count, nullptr);
  // Vulkan's errors are negative; positive results such as VK_INCOMPLETE pass.
  if (res < 0) {
    ri.Print(PRINT_ERROR, "vkGetPhysicalDeviceSurfaceFormatsKHR returned %s\n", vk_result_string(res));
    return qfalse;
  }
  if (format_count == 0) {
    ri.Print(PRINT_ERROR, "...no surface formats found\n");
    return qfalse;
  }
  VkSurfaceFormatKHR *candidates =
      (VkSurfaceFormatKHR *)ri.Malloc((int32_t)(sizeof(VkSurfaceFormatKHR) * format_count));
  const VkResult listed =
      YVK.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &format_count, candidates);
  // The list is freed before the error is raised, so the free at the end of the function is not
  // relied on.
  if (listed < 0) {
    ri.Free(candidates);
    vk_fatal_call("yvkGetPhysicalDeviceSurfaceFormatsKHR( physical_device, surface, &format_count, candidates )",
                  listed);
  }
  VkFormat first, second;
  vk_present_bits_formats(&first, &second);
  // A lone VK_FORMAT_UNDEFINED means the surface has no preference, so the formats are picked
  // without searching. With r_presentBits at 24 the second choice is R8G8B8A8, the same as the
  // base format.
  if (format_count == 1 && candidates[0].format == VK_FORMAT_UNDEFINED) {
    vk.base_format.format = VK_FORMAT_R8G8B8A8_UNORM;
    vk.base_format.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    vk.present_format.format = second;
    vk.present_format.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  } else {
    uint32_t i;
    // The surface's own order decides between the two. The sRGB-encoded formats are passed over,
    // since the device would convert colours on writing to them.
    for (i = 0; i < format_count; i++) {
      if ((candidates[i].format == VK_FORMAT_B8G8R8A8_UNORM ||
           candidates[i].format == VK_FORMAT_R8G8B8A8_UNORM) &&
          candidates[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
        break;
      }
    }
    // An index that reached format_count means nothing matched; the surface's first format is then
    // taken, whatever it is.
    vk.base_format = i < format_count ? candidates[i] : candidates[0];
    // Either wanted format ends the search, so the first one in the surface's list wins, not the
    // first of the pair.
    for (i = 0; i < format_count; i++) {
      if ((candidates[i].format == first || candidates[i].format == second) &&
          candidates[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
        break;
      }
    }
    vk.present_format = i < format_count ? candidates[i] : vk.base_format;
  }
  // get_depth_format leaves vk.color_format at the base format when r_fbo is off, so the present
  // format is brought back to it and the two agree.
  if (!r_fbo->integer) {
    vk.present_format = vk.base_format;
  }
  ri.Free(candidates);
  return qtrue;
}

// Picks more than the depth format: the colour, bloom and capture formats and vk.blit_enabled are
// set here too. It reads vk.base_format, so vk_select_surface_format has to succeed first.
void get_depth_format(VkPhysicalDevice physical_device) {
  VkFormat formats[2];
  if (r_stencilbits->integer > 0) {
    vk_config->stencilBits = 8;
    // A 16-bit depth request gets a 16-bit format and any other value a 24-bit one. The second
    // entry is the 32-bit float fallback with the same stencil choice, so falling back does not
    // lose the stencil bits just recorded in vk_config.
    formats[0] = vk_config->depthBits == 16 ? VK_FORMAT_D16_UNORM_S8_UINT : VK_FORMAT_D24_UNORM_S8_UINT;
    formats[1] = VK_FORMAT_D32_SFLOAT_S8_UINT;
  } else {
    vk_config->stencilBits = 0;
    formats[0] = vk_config->depthBits == 16 ? VK_FORMAT_D16_UNORM : VK_FORMAT_X8_D24_UNORM_PACK32;
    formats[1] = VK_FORMAT_D32_SFLOAT;
  }
  if (vk_depth_usable(physical_device, formats[0])) {
    vk.depth_format = formats[0];
  } else if (vk_depth_usable(physical_device, formats[1])) {
    vk.depth_format = formats[1];
  } else {
    ri.Error(ERR_FATAL, "get_depth_format: failed to find depth attachment format");
  }

  vk.color_format = vk.base_format.format;
  // Another working format is possible only with r_fbo. There -1 selects 4 bits a channel and 1
  // selects 16; other r_hdr values keep the base format.
  if (r_fbo->integer) {
    if (r_hdr->integer == -1) {
      vk.color_format = VK_FORMAT_B4G4R4A4_UNORM_PACK16;
    } else if (r_hdr->integer == 1) {
      vk.color_format = VK_FORMAT_R16G16B16A16_UNORM;
    }
  }
  vk.capture_format = VK_FORMAT_R8G8B8A8_UNORM;
  // Stays at the base format even where r_hdr changed the colour format.
  vk.bloom_format = vk.base_format.format;

  VkFormatProperties color_props, capture_props;
  YVK.vkGetPhysicalDeviceFormatProperties(physical_device, vk.color_format, &color_props);
  YVK.vkGetPhysicalDeviceFormatProperties(physical_device, VK_FORMAT_R8G8B8A8_UNORM, &capture_props);
  // A converting capture blits from the optimally tiled colour image into a linear R8G8B8A8 image
  // the host can read, so each side is tested with the features of its own tiling.
  if ((color_props.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) &&
      (capture_props.linearTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
    vk.blit_enabled = 1;
  } else {
    vk.blit_enabled = 0;
    // A plain copy does not convert, so the host image must have the colour format itself;
    // vk_convert_readback then turns those pixels, 4-bit or 16-bit channels included, into RGB
    // bytes.
    vk.capture_format = vk.color_format;
  }
}

// Makes the swapchain, then fetches its images and gives each a view and a semaphore. The handle
// is written through the swapchain argument but read back from vk.swapchain, and the views use
// vk.device and vk.present_format, so the arguments must be those same objects. vk.offscreen must
// already be decided, as it selects the image usage.
void create_swapchain(VkPhysicalDevice physical_device, VkDevice device, VkSurfaceKHR surface,
                      VkSurfaceFormatKHR surface_format, VkSwapchainKHR *swapchain) {
  VkSurfaceCapabilitiesKHR surface_caps;
  VK_CHECK(YVK.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &surface_caps),
           "yvkGetPhysicalDeviceSurfaceCapabilitiesKHR( physical_device, surface, &surface_caps )");

  VkExtent2D image_extent = surface_caps.currentExtent;
  // This special extent means the surface takes its size from the swapchain. The configured size
  // is then used, clamped to the surface's limits: a width of 4000 with a maximum of 3840 becomes
  // 3840. Otherwise the surface's current size wins, even over a different vidWidth and vidHeight.
  if (image_extent.width == 0xFFFFFFFFu && image_extent.height == 0xFFFFFFFFu) {
    image_extent.width = (uint32_t)vk_config->vidWidth;
    image_extent.height = (uint32_t)vk_config->vidHeight;
    if (image_extent.width < surface_caps.minImageExtent.width) image_extent.width = surface_caps.minImageExtent.width;
    if (image_extent.width > surface_caps.maxImageExtent.width) image_extent.width = surface_caps.maxImageExtent.width;
    if (image_extent.height < surface_caps.minImageExtent.height) image_extent.height = surface_caps.minImageExtent.height;
    if (image_extent.height > surface_caps.maxImageExtent.height) image_extent.height = surface_caps.maxImageExtent.height;
  }

  VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  vk.fast_clear = 1;
  // Without off-screen rendering the swapchain image is itself the finished picture, and
  // vk_read_pixels copies out of it, hence the transfer source usage.
  if (!vk.offscreen) {
    usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // Drawn into directly: clears by transfer only where the surface takes them.
    if (surface_caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
      usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    } else {
      vk.fast_clear = 0;
      ri.Print(PRINT_WARNING, "VK_IMAGE_USAGE_TRANSFER_DST_BIT is not supported by the swapchain\n");
    }
    // Unlike the missing clear support above, which merely turns fast_clear off, this is fatal
    // because captures have no other image to read.
    if (!(surface_caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
      ri.Error(ERR_FATAL, "create_swapchain: VK_IMAGE_USAGE_TRANSFER_SRC_BIT is not supported by the swapchain");
    }
  }

  uint32_t present_mode_count = 0;
  VK_CHECK(YVK.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &present_mode_count, nullptr),
           "yvkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &present_mode_count, NULL)");
  // Room for at least one entry, so a count of zero does not ask for an empty allocation.
  VkPresentModeKHR *present_modes = (VkPresentModeKHR *)ri.Malloc(
      (int32_t)(sizeof(VkPresentModeKHR) * (present_mode_count ? present_mode_count : 1)));
  const VkResult listed =
      YVK.vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &present_mode_count, present_modes);
  if (listed < 0) {
    ri.Free(present_modes);
    vk_fatal_call(
        "yvkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &present_mode_count, present_modes)",
        listed);
  }
  ri.Print(PRINT_ALL, "...presentation modes:");
  bool immediate = false, mailbox = false, fifo_relaxed = false;
  for (uint32_t i = 0; i < present_mode_count; i++) {
    ri.Print(PRINT_ALL, " %s", vk_present_mode_name(present_modes[i]));
    immediate |= present_modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR;
    mailbox |= present_modes[i] == VK_PRESENT_MODE_MAILBOX_KHR;
    fifo_relaxed |= present_modes[i] == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  }
  ri.Print(PRINT_ALL, "\n");
  ri.Free(present_modes);

  // FIFO is the mode Vulkan requires of every surface that can present, so it serves as the
  // fallback without being looked for in the list.
  VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
  if (present_mode_count > 0) {
    const int32_t interval = ri.Cvar_VariableIntegerValue("r_swapInterval");
    // Interval 0 prefers modes that do not hold the frame back for the vertical blank, immediate
    // ahead of mailbox. Interval 2 takes mailbox if offered; without it, 2 is handled like 1 and
    // the remaining values, with relaxed FIFO preferred to plain FIFO.
    if (interval == 0) {
      present_mode = immediate      ? VK_PRESENT_MODE_IMMEDIATE_KHR
                     : mailbox      ? VK_PRESENT_MODE_MAILBOX_KHR
                     : fifo_relaxed ? VK_PRESENT_MODE_FIFO_RELAXED_KHR
                                    : VK_PRESENT_MODE_FIFO_KHR;
    } else if (interval == 2 && mailbox) {
      present_mode = VK_PRESENT_MODE_MAILBOX_KHR;
    } else {
      present_mode = fifo_relaxed ? VK_PRESENT_MODE_FIFO_RELAXED_KHR : VK_PRESENT_MODE_FIFO_KHR;
    }
  }

  // Never more than 8 asked for, whatever the surface allows.
  uint32_t image_count = surface_caps.minImageCount > 3 ? surface_caps.minImageCount : 3;
  // A maxImageCount of 0 means no upper limit. With a minimum of 2 the count becomes 3, but a
  // maximum of 2 brings it back to 2.
  if (surface_caps.maxImageCount != 0 && image_count > surface_caps.maxImageCount) {
    image_count = surface_caps.maxImageCount;
  }
  if (image_count > 8) {
    image_count = 8;
  }
  ri.Print(PRINT_ALL, "...selected presentation mode: %s, image count: %i\n",
           vk_present_mode_name(present_mode), (int)image_count);

  VkSwapchainCreateInfoKHR desc{};
  desc.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  desc.surface = surface;
  // This is a lower bound: the driver may make more images, which is why the count is queried
  // again after creation.
  desc.minImageCount = image_count;
  desc.imageFormat = surface_format.format;
  desc.imageColorSpace = surface_format.colorSpace;
  desc.imageExtent = image_extent;
  desc.imageArrayLayers = 1;
  desc.imageUsage = usage;
  desc.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Keeping the surface's current transform asks for no extra rotation on presenting.
  desc.preTransform = surface_caps.currentTransform;
  desc.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  desc.presentMode = present_mode;
  desc.clipped = VK_TRUE;
  VK_CHECK(YVK.vkCreateSwapchainKHR(device, &desc, nullptr, swapchain),
           "yvkCreateSwapchainKHR( device, &desc, NULL, swapchain )");
  // Keeps the size really used, which may differ from the configured one after the choice and
  // clamping above.
  vk.swapchain_extent = image_extent;

  VK_CHECK(YVK.vkGetSwapchainImagesKHR(vk.device, vk.swapchain, &vk.swapchain_image_count, nullptr),
           "yvkGetSwapchainImagesKHR( vk.device, vk.swapchain, &vk.swapchain_image_count, NULL )");
  // Every image the swapchain made may come back from acquire, so all are kept.
  if (vk.swapchain_image_count > MAX_SWAPCHAIN_IMAGES) {
    ri.Error(ERR_FATAL, "create_swapchain: the swapchain made %i images, more than %i",
             (int)vk.swapchain_image_count, MAX_SWAPCHAIN_IMAGES);
  }
  VK_CHECK(YVK.vkGetSwapchainImagesKHR(vk.device, vk.swapchain, &vk.swapchain_image_count, vk.swapchain_images),
           "yvkGetSwapchainImagesKHR( vk.device, vk.swapchain, &vk.swapchain_image_count, vk.swapchain_images )");

  for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = vk.swapchain_images[i];
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = vk.present_format.format;
    view.components.r = VK_COMPONENT_SWIZZLE_IDENTITY;
    view.components.g = VK_COMPONENT_SWIZZLE_IDENTITY;
    view.components.b = VK_COMPONENT_SWIZZLE_IDENTITY;
    view.components.a = VK_COMPONENT_SWIZZLE_IDENTITY;
    view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    view.subresourceRange.levelCount = 1;
    view.subresourceRange.layerCount = 1;
    VK_CHECK(YVK.vkCreateImageView(vk.device, &view, nullptr, &vk.swapchain_image_views[i]),
             "yvkCreateImageView( vk.device, &view, NULL, &vk.swapchain_image_views[i] )");
    char name[64];
    Com_sprintf(name, sizeof(name), "swapchain image %i", (int)i);
    VK_NAME(vk.swapchain_images[i], name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
    VK_NAME(vk.swapchain_image_views[i], name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
    // There is one of these semaphores per image rather than per frame slot. Presentation may
    // still be waiting on it after the slot's fence has signalled, and acquiring the same image
    // again is what shows that wait is over. A semaphore owned by the slot could be signalled
    // again too early.
    VkSemaphoreCreateInfo semaphore_desc{};
    semaphore_desc.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VK_CHECK(YVK.vkCreateSemaphore(vk.device, &semaphore_desc, nullptr, &vk.rendering_finished[i]),
             "yvkCreateSemaphore( vk.device, &desc, NULL, &vk.rendering_finished[i] )");
    Com_sprintf(name, sizeof(name), "rendering_finished semaphore %i", (int)i);
    VK_NAME(vk.rendering_finished[i], name, VK_DEBUG_REPORT_OBJECT_TYPE_SEMAPHORE_EXT);
  }

  if (vk.initial_swapchain_layout != VK_IMAGE_LAYOUT_UNDEFINED) {
    VkCommandBuffer command_buffer = vk_begin_command_buffer();
    for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
      vk_record_image_layout_transition(command_buffer, vk.swapchain_images[i], VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                        VK_IMAGE_LAYOUT_UNDEFINED, VK_ACCESS_MEMORY_READ_BIT,
                                        vk.initial_swapchain_layout);
    }
    vk_end_command_buffer(command_buffer);
  }
}

// Gives each frame slot the semaphore its acquire signals and the fence its submission signals.
// The acquire semaphore belongs to the slot because the image index is not known until the acquire
// returns, whereas rendering_finished is made per image in create_swapchain.
void vk_create_sync_primitives(void) {
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    VkSemaphoreCreateInfo desc{};
    desc.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VK_CHECK(YVK.vkCreateSemaphore(vk.device, &desc, nullptr, &vk.tess[i].image_acquired),
             "yvkCreateSemaphore( vk.device, &desc, NULL, &vk.tess[ i ].image_acquired )");
    VkFenceCreateInfo fence_desc{};
    fence_desc.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence_desc.flags = VK_FENCE_CREATE_SIGNALED_BIT;  // the first wait returns at once
    VK_CHECK(YVK.vkCreateFence(vk.device, &fence_desc, nullptr, &vk.tess[i].rendering_finished_fence),
             "yvkCreateFence( vk.device, &fence_desc, NULL, &vk.tess[i].rendering_finished_fence )");
    // Set to go with the signalled fence: the slot starts out as if a frame had been submitted and
    // had already finished, so the first frame needs no case of its own.
    vk.tess[i].fence_pending = 1;
    char name[64];
    Com_sprintf(name, sizeof(name), "image_acquired semaphore %i", i);
    VK_NAME(vk.tess[i].image_acquired, name, VK_DEBUG_REPORT_OBJECT_TYPE_SEMAPHORE_EXT);
    Com_sprintf(name, sizeof(name), "rendering_finished fence %i", i);
    VK_NAME(vk.tess[i].rendering_finished_fence, name, VK_DEBUG_REPORT_OBJECT_TYPE_FENCE_EXT);
  }
}
