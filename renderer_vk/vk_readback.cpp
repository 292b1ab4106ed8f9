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
  VkFormat format;
  qboolean blit;  // converted into its format by the device, else copied as it is
  int32_t width, height;
  const byte *mapped;  // the frame slots' copies stay mapped
} vk_host_image_t;

// Each frame slot's copy of the finished picture, made inside a frame a capture waits
// for. A slot's copy is written only by the slot's own frames, which begin after its
// fence said the last one is done, so video capture neither waits for the device nor
// makes and frees an image each frame; the copies live until the device goes.
vk_host_image_t slot_copy[NUM_FRAME_SLOTS];
// The copy was made by the frame the slot ran last, the one a capture now reads.
qboolean slot_copy_valid[NUM_FRAME_SLOTS];

int32_t vk_current_slot(void) { return (int32_t)(vk.cmd - vk.tess); }

// Where the finished picture is: drawn into the swapchain image, or with off-screen
// rendering the capture image at the capture size when it exists, else the off-screen
// image, which the gamma pass samples. Stage and access are what last wrote it.
typedef struct {
  VkImage image;
  VkFormat format;
  VkImageLayout layout;
  VkPipelineStageFlags stage;
  VkAccessFlags access;
  int32_t width, height;
} vk_picture_t;

vk_picture_t vk_finished_picture(void) {
  vk_picture_t p;
  p.stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  p.access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  if (vk.offscreen && vk.capture.image) {
    p.image = vk.capture.image;
    p.format = vk.capture_format;
    p.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    p.width = rl.captureWidth;
    p.height = rl.captureHeight;
  } else if (vk.offscreen) {
    p.image = vk.offscreen_image;
    p.format = vk.color_format;
    p.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    p.stage |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    p.width = vk_config->vidWidth;
    p.height = vk_config->vidHeight;
  } else {
    p.image = vk.swapchain_images[vk.swapchain_image_index];
    p.format = vk.present_format.format;
    p.layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // No larger than the swapchain's images, which a resize may have left smaller.
    p.width = (int32_t)vk.window_extent.width;
    p.height = (int32_t)vk.window_extent.height;
  }
  return p;
}

// Whether the host reads a picture of the format exactly as the device would convert it
// into the capture format, and the device keeps linear images of it.
qboolean vk_copies_as_is(VkFormat format) {
  if (format != VK_FORMAT_R8G8B8A8_UNORM && format != VK_FORMAT_B8G8R8A8_UNORM) {
    return qfalse;
  }
  VkFormatProperties props;
  YVK.vkGetPhysicalDeviceFormatProperties(vk.physical_device, format, &props);
  return (props.linearTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) ? qtrue : qfalse;
}

void vk_destroy_host_image(vk_host_image_t *h) {
  if (h->mapped) {
    YVK.vkUnmapMemory(vk.device, h->memory);
  }
  if (h->image) {
    YVK.vkDestroyImage(vk.device, h->image, nullptr);
  }
  if (h->memory) {
    YVK.vkFreeMemory(vk.device, h->memory, nullptr);
  }
  memset(h, 0, sizeof(*h));
}

void vk_create_host_image(int32_t width, int32_t height, VkFormat format, vk_host_image_t *h) {
  memset(h, 0, sizeof(*h));
  h->width = width;
  h->height = height;
  h->format = format;
  h->blit = vk.blit_enabled ? qtrue : qfalse;
  VkImageCreateInfo desc;
  memset(&desc, 0, sizeof(desc));
  desc.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  desc.imageType = VK_IMAGE_TYPE_2D;
  desc.format = format;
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

void vk_map_host_image(vk_host_image_t *h) {
  void *data;
  VK_CHECK(YVK.vkMapMemory(vk.device, h->memory, 0, VK_WHOLE_SIZE, 0, &data),
           "yvkMapMemory( vk.device, dstMemory, 0, VK_WHOLE_SIZE, 0, &data )");
  h->mapped = (const byte *)data;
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
  if (dst->blit) {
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

// Converts the host image into the caller's buffer, mapping it for the time unless it
// stays mapped.
void vk_read_host_image(vk_host_image_t *h, byte *buffer, int32_t width, int32_t height) {
  VkImageSubresource subresource;
  memset(&subresource, 0, sizeof(subresource));
  subresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  VkSubresourceLayout layout;
  YVK.vkGetImageSubresourceLayout(vk.device, h->image, &subresource, &layout);
  const qboolean kept_mapped = h->mapped ? qtrue : qfalse;
  if (!kept_mapped) {
    vk_map_host_image(h);
  }
  if (!(h->flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) {
    VkMappedMemoryRange range;
    memset(&range, 0, sizeof(range));
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = h->memory;
    range.size = VK_WHOLE_SIZE;
    VK_CHECK(YVK.vkInvalidateMappedMemoryRanges(vk.device, 1, &range),
             "yvkInvalidateMappedMemoryRanges( vk.device, 1, &range )");
  }
  vk_convert_readback(h->mapped + layout.offset, layout.rowPitch, h->width, h->height, h->format, buffer, width,
                      height);
  if (!kept_mapped) {
    YVK.vkUnmapMemory(vk.device, h->memory);
    h->mapped = nullptr;
  }
}

// One row of 4-byte pixels into 3-byte ones, four at a time as whole words (the pixel
// bytes in memory order, read little-endian, as every host this builds for is).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the row packing reads pixels as little-endian words");

uint32_t vk_load_word(const byte *s) {
  uint32_t v;
  memcpy(&v, s, sizeof(v));
  return v;
}

void vk_store_word(byte *d, uint32_t v) { memcpy(d, &v, sizeof(v)); }

// Four pixels' first three bytes as three words; swapped, the first and third of each
// change places (a byte swap leaves them in the last three places, the shift brings
// them down).
template <bool swap>
void vk_pack_rgb_words(const byte *s, byte *d, int32_t groups) {
  for (int32_t i = 0; i < groups; i++, s += 16, d += 12) {
    uint32_t p[4] = {vk_load_word(s), vk_load_word(s + 4), vk_load_word(s + 8), vk_load_word(s + 12)};
    if (swap) {
      p[0] = __builtin_bswap32(p[0]) >> 8;
      p[1] = __builtin_bswap32(p[1]) >> 8;
      p[2] = __builtin_bswap32(p[2]) >> 8;
      p[3] = __builtin_bswap32(p[3]) >> 8;
    }
    vk_store_word(d, (p[0] & 0xFFFFFFu) | (p[1] << 24));
    vk_store_word(d + 4, ((p[1] >> 8) & 0xFFFFu) | (p[2] << 16));
    vk_store_word(d + 8, ((p[2] >> 16) & 0xFFu) | (p[3] << 8));
  }
}

void vk_pack_rgb_row(const byte *s, byte *d, int32_t count, qboolean swap) {
  const int32_t groups = count / 4;
  if (swap) {
    vk_pack_rgb_words<true>(s, d, groups);
  } else {
    vk_pack_rgb_words<false>(s, d, groups);
  }
  s += (size_t)groups * 16;
  d += (size_t)groups * 12;
  for (int32_t x = groups * 4; x < count; x++, s += 4, d += 3) {
    d[0] = s[swap ? 2 : 0];
    d[1] = s[1];
    d[2] = s[swap ? 0 : 2];
  }
}

}  // namespace

void vk_convert_readback(const byte *src, VkDeviceSize row_pitch, int32_t copy_width, int32_t copy_height,
                         VkFormat format, byte *buffer, int32_t width, int32_t height) {
  copy_width = smaller(copy_width, width);
  copy_height = smaller(copy_height, height);
  if (copy_width < 0) copy_width = 0;
  if (copy_height < 0) copy_height = 0;
  // Blue-first formats give their first and third channel the other way round. A
  // video frame is converted every frame, so each format has a loop of its own.
  qboolean blue_first;
  switch ((int)format) {
    case 3: case 44: case 45: case 48: case 49: case 50:
      blue_first = qtrue;
      break;
    default:
      blue_first = qfalse;
      break;
  }
  const int32_t first = blue_first ? 2 : 0, third = blue_first ? 0 : 2;
  const size_t out_row = (size_t)width * 3, covered = (size_t)copy_width * 3;
  // The picture's top row is the buffer's last; what the copy does not cover stays black.
  memset(buffer, 0, (size_t)(height - copy_height) * out_row);
  for (int32_t y = 0; y < copy_height; y++) {
    const byte *s = src + (size_t)y * row_pitch;
    byte *d = buffer + (size_t)(height - 1 - y) * out_row;
    byte *const end = d + covered;
    if (format == VK_FORMAT_B4G4R4A4_UNORM_PACK16) {
      for (; d < end; d += 3, s += 2) {
        const uint32_t v = (uint32_t)s[0] | ((uint32_t)s[1] << 8);
        d[first] = (byte)((v >> 12) << 4);
        d[1] = (byte)(((v >> 8) & 15) << 4);
        d[third] = (byte)(v & 0xF0);
      }
    } else if (format == VK_FORMAT_R16G16B16A16_UNORM) {
      for (; d < end; d += 3, s += 8) {
        d[first] = s[1];
        d[1] = s[3];
        d[third] = s[5];
      }
    } else {
      vk_pack_rgb_row(s, d, copy_width, blue_first);
    }
    memset(end, 0, out_row - covered);
  }
}

void vk_readback_record_frame_copy(void) {
  const int32_t slot = vk_current_slot();
  slot_copy_valid[slot] = qfalse;
  const vk_picture_t picture = vk_finished_picture();
  const VkImage src = picture.image;
  const int32_t width = picture.width, height = picture.height;
  if (!src || width <= 0 || height <= 0) {
    return;
  }
  // A picture of 8-bit UNORM channels is copied as it is and put in order on the host,
  // which gives the bytes the device's conversion would; the device's copy is much
  // cheaper than its conversion, and video capture makes one every frame.
  const qboolean as_is = (vk.blit_enabled && vk_copies_as_is(picture.format)) ? qtrue : qfalse;
  const VkFormat format = as_is ? picture.format : vk.capture_format;
  const qboolean blit = (vk.blit_enabled && !as_is) ? qtrue : qfalse;
  vk_host_image_t *copy = &slot_copy[slot];
  if (copy->image && (copy->width != width || copy->height != height || copy->format != format || copy->blit != blit)) {
    // The slot's last frame is done with it: its fence was waited for when this frame
    // began.
    vk_destroy_host_image(copy);
  }
  if (!copy->image) {
    vk_create_host_image(width, height, format, copy);
    copy->blit = blit;
    vk_map_host_image(copy);
  }
  const VkCommandBuffer command_buffer = vk.cmd->command_buffer;
  const VkImageLayout layout = picture.layout;
  if (layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    vk_image_barrier(command_buffer, src, picture.stage, picture.access, layout, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  }
  vk_image_barrier(command_buffer, copy->image, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  vk_record_copy(command_buffer, src, copy);
  if (layout == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR) {
    // The image goes back to the presentation engine as it was handed over.
    vk_image_barrier(command_buffer, src, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  } else if (layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    // Sampled again by the next frame's passes.
    vk_image_barrier(command_buffer, src, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                     VK_ACCESS_SHADER_READ_BIT, layout);
  }
  vk_image_barrier(command_buffer, copy->image, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT,
                   VK_IMAGE_LAYOUT_GENERAL);
  slot_copy_valid[slot] = qtrue;
}

void vk_readback_frame_ends(void) { slot_copy_valid[vk_current_slot()] = qfalse; }

void vk_readback_release(void) {
  qboolean any = qfalse;
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    any = (any || slot_copy[i].image || slot_copy[i].memory) ? qtrue : qfalse;
  }
  if (any) {
    // The frames that copied into them may still be running.
    vk_wait_idle();
    for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
      vk_destroy_host_image(&slot_copy[i]);
    }
  }
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    slot_copy_valid[i] = qfalse;
  }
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
  if (slot_copy_valid[vk_current_slot()]) {
    // Copied within the frame just submitted, whose fence was waited for above.
    vk_read_host_image(&slot_copy[vk_current_slot()], buffer, width, height);
    return;
  }

  // Nothing was copied in a frame: the image last drawn into.
  const vk_picture_t picture = vk_finished_picture();
  const VkImage src = picture.image;
  const int32_t src_width = picture.width, src_height = picture.height;
  // The caller's size may not be the image's (a video request, a restart at another
  // extent): only what lies inside the source is copied.
  const int32_t copy_width = smaller(width, src_width), copy_height = smaller(height, src_height);
  if (!src || copy_width <= 0 || copy_height <= 0) {
    memset(buffer, 0, (size_t)width * (size_t)height * 3);
    return;
  }
  vk_host_image_t dst;
  vk_create_host_image(copy_width, copy_height, vk.capture_format, &dst);

  VkCommandBuffer command_buffer = vk_begin_command_buffer();
  if (picture.layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
    vk_record_image_layout_transition(command_buffer, src, VK_IMAGE_ASPECT_COLOR_BIT, picture.access, picture.layout,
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
