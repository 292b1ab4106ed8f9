// Read-back of the finished picture for screenshots and video: the picture is copied
// into a host-visible linear image and converted into RGB rows, bottom row first.
#include <cstring>

#include "renderer_vk/vk_local.h"

namespace {

// A linear image the host reads, with its memory.
typedef struct {
  VkImage image;
  VkDeviceMemory memory;
  VkMemoryPropertyFlags flags;
  int32_t width, height;
} vk_host_image_t;

// The copy of the swapchain image made inside the frame that a capture waits for; it
// lives until the next frame's end replaces it or the device goes.
vk_host_image_t frame_copy;
qboolean frame_copy_valid;

void vk_destroy_host_image(vk_host_image_t *h) {
  if (h->image) {
    YVK.vkDestroyImage(vk.device, h->image, nullptr);
  }
  if (h->memory) {
    YVK.vkFreeMemory(vk.device, h->memory, nullptr);
  }
  memset(h, 0, sizeof(*h));
}

void vk_create_host_image(int32_t width, int32_t height, vk_host_image_t *h) {
  memset(h, 0, sizeof(*h));
  h->width = width;
  h->height = height;
  VkImageCreateInfo desc;
  memset(&desc, 0, sizeof(desc));
  desc.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  desc.imageType = VK_IMAGE_TYPE_2D;
  desc.format = vk.capture_format;
  desc.extent.width = (uint32_t)width;
  desc.extent.height = (uint32_t)height;
  desc.extent.depth = 1;
  desc.mipLevels = 1;
  desc.arrayLayers = 1;
  desc.samples = VK_SAMPLE_COUNT_1_BIT;
  desc.tiling = VK_IMAGE_TILING_LINEAR;
  desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  desc.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VK_CHECK(YVK.vkCreateImage(vk.device, &desc, nullptr, &h->image),
           "yvkCreateImage( vk.device, &desc, NULL, &dstImage )");
  VkMemoryRequirements reqs;
  YVK.vkGetImageMemoryRequirements(vk.device, h->image, &reqs);
  static const VkMemoryPropertyFlags wanted[3] = {
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
  int32_t type = -1;
  for (int i = 0; i < 3 && type < 0; i++) {
    type = vk_find_memory_type_flags(reqs.memoryTypeBits, wanted[i], &h->flags);
  }
  if (type < 0) {
    vk_destroy_host_image(h);
    ri.Error(ERR_FATAL, "%s(): failed to find matching memory type for image capture", "vk_read_pixels");
  }
  VkMemoryAllocateInfo alloc_info;
  memset(&alloc_info, 0, sizeof(alloc_info));
  alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc_info.allocationSize = reqs.size;
  alloc_info.memoryTypeIndex = (uint32_t)type;
  VK_CHECK(YVK.vkAllocateMemory(vk.device, &alloc_info, nullptr, &h->memory),
           "yvkAllocateMemory( vk.device, &alloc_info, NULL, &dstMemory )");
  VK_CHECK(YVK.vkBindImageMemory(vk.device, h->image, h->memory, 0),
           "yvkBindImageMemory( vk.device, dstImage, dstMemory, 0 )");
}

void vk_image_barrier(VkCommandBuffer command_buffer, VkImage image, VkPipelineStageFlags src_stage,
                      VkAccessFlags src_access, VkImageLayout old_layout, VkPipelineStageFlags dst_stage,
                      VkAccessFlags dst_access, VkImageLayout new_layout) {
  VkImageMemoryBarrier barrier;
  memset(&barrier, 0, sizeof(barrier));
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = src_access;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = old_layout;
  barrier.newLayout = new_layout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  barrier.subresourceRange.levelCount = 1;
  barrier.subresourceRange.layerCount = 1;
  YVK.vkCmdPipelineBarrier(command_buffer, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Copies width x height from the source's origin into the host image, blitting when
// the device can convert into the capture format.
void vk_record_copy(VkCommandBuffer command_buffer, VkImage src, const vk_host_image_t *dst) {
  VkImageSubresourceLayers layers;
  memset(&layers, 0, sizeof(layers));
  layers.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  layers.layerCount = 1;
  if (vk.blit_enabled) {
    VkImageBlit region;
    memset(&region, 0, sizeof(region));
    region.srcSubresource = layers;
    region.srcOffsets[1].x = dst->width;
    region.srcOffsets[1].y = dst->height;
    region.srcOffsets[1].z = 1;
    region.dstSubresource = layers;
    region.dstOffsets[1] = region.srcOffsets[1];
    YVK.vkCmdBlitImage(command_buffer, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
  } else {
    VkImageCopy region;
    memset(&region, 0, sizeof(region));
    region.srcSubresource = layers;
    region.dstSubresource = layers;
    region.extent.width = (uint32_t)dst->width;
    region.extent.height = (uint32_t)dst->height;
    region.extent.depth = 1;
    YVK.vkCmdCopyImage(command_buffer, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  }
}

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// Maps the host image, converts it into the caller's buffer and unmaps it.
void vk_read_host_image(const vk_host_image_t *h, byte *buffer, int32_t width, int32_t height) {
  VkImageSubresource subresource;
  memset(&subresource, 0, sizeof(subresource));
  subresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  VkSubresourceLayout layout;
  YVK.vkGetImageSubresourceLayout(vk.device, h->image, &subresource, &layout);
  void *data;
  VK_CHECK(YVK.vkMapMemory(vk.device, h->memory, 0, VK_WHOLE_SIZE, 0, &data),
           "yvkMapMemory( vk.device, dstMemory, 0, VK_WHOLE_SIZE, 0, &data )");
  if (!(h->flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) {
    VkMappedMemoryRange range;
    memset(&range, 0, sizeof(range));
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = h->memory;
    range.size = VK_WHOLE_SIZE;
    VK_CHECK(YVK.vkInvalidateMappedMemoryRanges(vk.device, 1, &range),
             "yvkInvalidateMappedMemoryRanges( vk.device, 1, &range )");
  }
  vk_convert_readback((const byte *)data + layout.offset, layout.rowPitch, h->width, h->height, vk.capture_format,
                      buffer, width, height);
  YVK.vkUnmapMemory(vk.device, h->memory);
}

}  // namespace

void vk_convert_readback(const byte *src, VkDeviceSize row_pitch, int32_t copy_width, int32_t copy_height,
                         VkFormat format, byte *buffer, int32_t width, int32_t height) {
  // What the copy does not cover stays black.
  memset(buffer, 0, (size_t)width * (size_t)height * 3);
  copy_width = smaller(copy_width, width);
  copy_height = smaller(copy_height, height);
  for (int32_t y = 0; y < copy_height; y++) {
    const byte *s = src + (size_t)y * row_pitch;
    byte *d = buffer + (size_t)(height - 1 - y) * (size_t)width * 3;
    for (int32_t x = 0; x < copy_width; x++, d += 3) {
      if (format == VK_FORMAT_B4G4R4A4_UNORM_PACK16) {
        const uint32_t v = (uint32_t)s[0] | ((uint32_t)s[1] << 8);
        d[0] = (byte)((v >> 12) << 4);
        d[1] = (byte)(((v >> 8) & 15) << 4);
        d[2] = (byte)(v & 0xF0);
        s += 2;
      } else if (format == VK_FORMAT_R16G16B16A16_UNORM) {
        d[0] = s[1];
        d[1] = s[3];
        d[2] = s[5];
        s += 8;
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        s += 4;
      }
    }
  }
  switch ((int)format) {
    case 3: case 44: case 45: case 48: case 49: case 50:
      for (int32_t y = 0; y < copy_height; y++) {
        byte *d = buffer + (size_t)(height - 1 - y) * (size_t)width * 3;
        for (int32_t x = 0; x < copy_width; x++, d += 3) {
          const byte t = d[0];
          d[0] = d[2];
          d[2] = t;
        }
      }
      break;
    default:
      break;
  }
}

void vk_readback_record_frame_copy(void) {
  vk_readback_release();
  // No larger than the swapchain's images, which a resize may have left smaller.
  const int32_t width = (int32_t)vk.window_extent.width, height = (int32_t)vk.window_extent.height;
  if (width <= 0 || height <= 0) {
    return;
  }
  vk_create_host_image(width, height, &frame_copy);
  const VkCommandBuffer command_buffer = vk.cmd->command_buffer;
  const VkImage src = vk.swapchain_images[vk.swapchain_image_index];
  vk_image_barrier(command_buffer, src, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  vk_image_barrier(command_buffer, frame_copy.image, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  vk_record_copy(command_buffer, src, &frame_copy);
  // The image goes back to the presentation engine as it was handed over.
  vk_image_barrier(command_buffer, src, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                   VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  vk_image_barrier(command_buffer, frame_copy.image, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT,
                   VK_IMAGE_LAYOUT_GENERAL);
  frame_copy_valid = qtrue;
}

void vk_readback_frame_ends(void) { frame_copy_valid = qfalse; }

void vk_readback_release(void) {
  if (frame_copy.image || frame_copy.memory) {
    // The frame that copied into it may still be running.
    vk_wait_idle();
    vk_destroy_host_image(&frame_copy);
  }
  frame_copy_valid = qfalse;
}

void vk_read_pixels(byte *buffer, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    return;
  }
  if (!vk.device) {
    memset(buffer, 0, (size_t)width * (size_t)height * 3);
    return;
  }
  const VkResult waited = YVK.vkWaitForFences(vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1000000000000ull);
  if (waited < 0) {
    vk_fatal_call("yvkWaitForFences( vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1e12 )", waited);
  }
  if (frame_copy_valid) {
    // Copied within the frame, before the image went to the presentation engine.
    vk_read_host_image(&frame_copy, buffer, width, height);
    return;
  }

  VkImage src;
  VkImageLayout layout;
  VkAccessFlags access;
  int32_t src_width, src_height;
  if (vk.offscreen) {
    if (vk.capture.image) {
      src = vk.capture.image;
      layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
      access = VK_ACCESS_SHADER_READ_BIT;
      src_width = rl.captureWidth;
      src_height = rl.captureHeight;
    } else {
      src = vk.offscreen_image;
      layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      access = VK_ACCESS_SHADER_READ_BIT;
      src_width = vk_config->vidWidth;
      src_height = vk_config->vidHeight;
    }
  } else {
    // Nothing was copied in a frame (a level shot): the last presented image.
    src = vk.swapchain_images[vk.swapchain_image_index];
    layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    access = VK_ACCESS_MEMORY_READ_BIT;
    src_width = (int32_t)vk.window_extent.width;
    src_height = (int32_t)vk.window_extent.height;
  }
  // The caller's size may not be the image's (a video request, a restart at another
  // extent): only what lies inside the source is copied.
  const int32_t copy_width = smaller(width, src_width), copy_height = smaller(height, src_height);
  if (!src || copy_width <= 0 || copy_height <= 0) {
    memset(buffer, 0, (size_t)width * (size_t)height * 3);
    return;
  }
  vk_host_image_t dst;
  vk_create_host_image(copy_width, copy_height, &dst);

  VkCommandBuffer command_buffer = vk_begin_command_buffer();
  if (layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    vk_record_image_layout_transition(command_buffer, src, VK_IMAGE_ASPECT_COLOR_BIT, access, layout,
                                      VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  }
  vk_record_image_layout_transition(command_buffer, dst.image, VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  vk_record_copy(command_buffer, src, &dst);
  vk_end_command_buffer(command_buffer);

  vk_read_host_image(&dst, buffer, width, height);
  vk_destroy_host_image(&dst);

  if (src == vk.offscreen_image) {
    command_buffer = vk_begin_command_buffer();
    vk_record_image_layout_transition(command_buffer, src, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_end_command_buffer(command_buffer);
  }
}
