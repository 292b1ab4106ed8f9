// Textures: images with their views and descriptor sets, pixel uploads through the
// staging buffer, and the back end's own descriptor sets.
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_local.h"
#include "renderer_vk/vk_local.h"

namespace {

// What the back end keeps of each live texture: its size and levels bound the uploads,
// and the first upload is the only one whose earlier contents may be dropped.
typedef struct {
  uint64_t handle;  // 0: a free slot
  int32_t width, height, levels;
  // Zero until the first upload; from then on the image rests in the shader-read layout between
  // uploads.
  int32_t uploaded;
} vk_texture_info_t;

#define TEXTURE_TABLE_SIZE 4096  // a power of two, twice the image manager's limit

vk_texture_info_t textures[TEXTURE_TABLE_SIZE];

// The shift by 52 keeps the top 12 bits of the product, which is exactly 0 to 4095. The shift is
// tied to the table size: a larger table would leave its upper slots without a home unless the
// shift shrinks too.
uint32_t texture_slot(uint64_t handle) {
  return (uint32_t)((handle * 0x9E3779B97F4A7C15ull) >> 52) & (TEXTURE_TABLE_SIZE - 1);
}

// Walks from the handle's home slot and gives up at the first free one, which works because
// texture_remove leaves no holes inside a run. The counter ends the search when the table is full.
vk_texture_info_t *texture_find(uint64_t handle) {
  for (uint32_t i = texture_slot(handle), n = 0; n < TEXTURE_TABLE_SIZE; i = (i + 1) & (TEXTURE_TABLE_SIZE - 1), n++) {
    if (textures[i].handle == handle) return &textures[i];
    if (!textures[i].handle) return nullptr;
  }
  return nullptr;
}

// A handle that is already present gets its old entry back, so the caller has to set every field.
// Returns null when the table is full.
vk_texture_info_t *texture_add(uint64_t handle) {
  for (uint32_t i = texture_slot(handle), n = 0; n < TEXTURE_TABLE_SIZE; i = (i + 1) & (TEXTURE_TABLE_SIZE - 1), n++) {
    if (!textures[i].handle || textures[i].handle == handle) {
      textures[i].handle = handle;
      return &textures[i];
    }
  }
  return nullptr;
}

// Linear probing: the entries after the removed one move back so that no search
// stops early at the hole.
void texture_remove(uint64_t handle) {
  vk_texture_info_t *t = texture_find(handle);
  if (!t) return;
  uint32_t hole = (uint32_t)(t - textures);
  textures[hole].handle = 0;
  // Ends at the next free slot. One always exists, because the hole was emptied before the loop.
  for (uint32_t i = (hole + 1) & (TEXTURE_TABLE_SIZE - 1); textures[i].handle; i = (i + 1) & (TEXTURE_TABLE_SIZE - 1)) {
    // With the hole at 5, an entry at 7 whose home is 4 moves to 5 and the hole becomes 7, while
    // an entry at 6 with home 6 stays. Across the end, with the hole at 4095, an entry at 1 with
    // home 0 also stays, since its search never passes the hole.
    const uint32_t home = texture_slot(textures[i].handle);
    // Moves back when its home is not in (hole, i], cyclically.
    const bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (!between) {
      textures[hole] = textures[i];
      textures[i].handle = 0;
      hole = i;
    }
  }
}

// Length of the full mip chain down to 1x1, led by the longer side: 256x64 takes eight halvings
// and so has 9 levels.
int32_t levels_for(int32_t width, int32_t height) {
  int32_t side = width > height ? width : height, levels = 1;
  while (side > 1) {
    side >>= 1;
    levels++;
  }
  return levels;
}

}  // namespace

namespace {

void allocate_set(VkDescriptorSetLayout layout, VkDescriptorSet *set, const char *text) {
  VkDescriptorSetAllocateInfo alloc;
  // Clearing the structure also nulls pNext, which Vulkan would otherwise follow.
  memset(&alloc, 0, sizeof(alloc));
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = vk.descriptor_pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  VK_CHECK(YVK.vkAllocateDescriptorSets(vk.device, &alloc, set), text);
}

// Binding 0 of a set: an image through a sampler, or a buffer.
void write_set(VkDescriptorSet set, VkDescriptorType type, const VkDescriptorImageInfo *image,
               const VkDescriptorBufferInfo *buffer) {
  // The type decides which of the two info pointers Vulkan reads; callers pass null for the other.
  VkWriteDescriptorSet write;
  memset(&write, 0, sizeof(write));
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = type;
  write.pImageInfo = image;
  write.pBufferInfo = buffer;
  YVK.vkUpdateDescriptorSets(vk.device, 1, &write, 0, nullptr);
}

void write_sampled(VkDescriptorSet set, VkImageView view, const vk_sampler_def_t *def) {
  VkDescriptorImageInfo info;
  info.sampler = vk_find_sampler(def);
  info.imageView = view;
  // Has to name the layout the image is in when it is sampled, which is the one
  // vk_upload_image_data leaves it in.
  info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  write_set(set, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &info, nullptr);
}

}  // namespace

// Empties the table only; no image is destroyed, and an upload to an image it listed will then be
// refused.
void vk_forget_textures(void) { memset(textures, 0, sizeof(textures)); }

// Returns null for a valid request, or the word that vk_create_image puts into its error message.
const char *vk_check_image_request(int32_t width, int32_t height, int32_t levels, uint32_t max_dimension) {
  // The tests for less than 1 come first, so the casts to unsigned never see a negative number.
  if (width < 1 || height < 1 || (uint32_t)width > max_dimension || (uint32_t)height > max_dimension) {
    return "size";
  }
  if (levels < 1 || levels > levels_for(width, height)) {
    return "level count";
  }
  return nullptr;
}

// Lays out one copy per mip level for pixels packed level after level, and returns the number of
// copies or -1. A whole 64x64 image at 4 bytes per pixel with 7 levels gives offsets 0, 16384,
// 20480 and so on, and a total of 21844. After -1 the total may be partial and means nothing.
int32_t vk_build_upload_regions(int32_t image_width, int32_t image_height, int32_t image_levels, int32_t x,
                                int32_t y, int32_t width, int32_t height, qboolean mipmap, int32_t bytes_per_pixel,
                                VkBufferImageCopy regions[16], VkDeviceSize *total) {
  *total = 0;
  if (bytes_per_pixel < 1 || bytes_per_pixel > 16 || image_levels < 1 || image_levels > 16) return -1;
  int32_t count = 0;
  int32_t lw = image_width, lh = image_height;
  // The bounds are tested again at each level because halving rounds down. A part at x = 2, 1 wide
  // and 2 high, fits a 3x2 image, but on the next level it sits at x = 1 in a width of 1, and the
  // whole request is refused.
  for (;;) {
    // Each copy stays inside its level of the image.
    if (x < 0 || y < 0 || width < 1 || height < 1 || (int64_t)x + width > lw || (int64_t)y + height > lh) return -1;
    VkBufferImageCopy *r = &regions[count];
    memset(r, 0, sizeof(*r));
    r->bufferOffset = *total;
    r->imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    r->imageSubresource.mipLevel = (uint32_t)count;
    r->imageSubresource.layerCount = 1;
    r->imageOffset = {x, y, 0};
    r->imageExtent = {(uint32_t)width, (uint32_t)height, 1};
    *total += (VkDeviceSize)width * (VkDeviceSize)height * (VkDeviceSize)bytes_per_pixel;
    count++;
    // Stops at a 1x1 part, at the end of the regions array or at the image's last level, whichever
    // comes first.
    if (!mipmap || (width == 1 && height == 1) || count >= 16 || count >= image_levels) break;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    x /= 2;
    y /= 2;
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  return count;
}

// Rewrites the image's existing set in place and does not wait for the device. A caller has to be
// sure that no submitted frame still uses the set, as vk_create_image does by waiting.
void vk_update_image_descriptor(image_t *image, qboolean mipmap, int32_t min_mode, int32_t mag_filter) {
  vk_sampler_def_t def;
  memset(&def, 0, sizeof(def));
  def.address_mode = image->wrapMode;
  if (mipmap) {
    def.gl_mag_filter = mag_filter;
    def.gl_min_filter = min_mode;
  } else {
    // Without mipmaps the two filter arguments are ignored in favour of fixed values.
    def.gl_mag_filter = 1;
    def.gl_min_filter = 1;
    def.noAnisotropy = 1;
  }
  write_sampled((VkDescriptorSet)image->descriptor, (VkImageView)image->view, &def);
}

void vk_create_image(int32_t width, int32_t height, VkFormat format, int32_t mip_levels, image_t *image) {
  // Checked before anything is created, so a refused request leaves the image untouched.
  const char *bad = vk_check_image_request(width, height, mip_levels, vk.max_image_dimension);
  if (bad) {
    ri.Error(ERR_DROP, "vk_create_image: %s: bad %s (%ix%i, %i levels)", image->name ? image->name : "?", bad, width,
             height, mip_levels);
  }
  // A set rewritten or an image replaced while a submitted frame may still read it.
  if (image->descriptor) {
    vk_wait_idle();
  }
  const VkImage handle = vk_create_image_2d(width, height, mip_levels, VK_SAMPLE_COUNT_1_BIT, format,
                                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                            "yvkCreateImage( vk.device, &desc, NULL, &image->handle )");
  VkMemoryRequirements reqs;
  YVK.vkGetImageMemoryRequirements(vk.device, handle, &reqs);
  if (reqs.size > vk.image_chunk_size) {
    // Destroyed before the error is raised: image->handle is not set yet, so nothing could find
    // this object afterwards.
    YVK.vkDestroyImage(vk.device, handle, nullptr);
    ri.Print(PRINT_WARNING, "^3%s does not fit an image memory chunk\n", image->name ? image->name : "?");
    ri.Error(ERR_DROP, "Vulkan: could not allocate memory, image is too large (%ikbytes).", (int)(reqs.size / 1024));
  }
  // Memory is bound before the view is made, as Vulkan requires for an image of this kind.
  vk_bind_image_chunk(handle, &reqs);
  image->handle = (uint64_t)handle;

  VkImageView view;
  vk_create_view_2d(handle, format, VK_IMAGE_ASPECT_COLOR_BIT, VK_REMAINING_MIP_LEVELS, &view,
                    "yvkCreateImageView( vk.device, &desc, NULL, &image->view )");
  image->view = (uint64_t)view;

  // vk_destroy_image leaves the set alone, so an image that is created again reuses its old set
  // and only has it rewritten.
  if (!image->descriptor) {
    VkDescriptorSet set;
    allocate_set(vk.set_layout_sampler, &set, "yvkAllocateDescriptorSets( vk.device, &desc, &image->descriptor )");
    image->descriptor = (uint64_t)set;
  }
  vk_update_image_descriptor(image, mip_levels > 1 ? qtrue : qfalse, trImages.textureMinMode,
                             trImages.textureMagFilter);

  // Without a table entry the image exists but takes no pixels, because vk_upload_image_data
  // refuses handles it cannot find.
  vk_texture_info_t *t = texture_add(image->handle);
  if (t) {
    t->width = width;
    t->height = height;
    t->levels = mip_levels;
    // The new image has undefined contents and layout, so its first upload must not claim the
    // shader-read layout.
    t->uploaded = 0;
  }
  if (image->name) {
    VK_NAME(handle, image->name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
    VK_NAME(view, image->name, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
    VK_NAME(image->descriptor, image->name, VK_DEBUG_REPORT_OBJECT_TYPE_DESCRIPTOR_SET_EXT);
  }
}

// Copies the pixels into the staging buffer and records one command buffer that moves the image to
// the transfer layout, copies each level and moves it back for sampling. An unknown handle or a
// part outside the image ends in a drop error before anything is copied.
void vk_upload_image_data(image_t *image, int32_t x, int32_t y, int32_t width, int32_t height, qboolean mipmap,
                          const byte *pixels, int64_t length, int32_t bytes_per_pixel) {
  vk_texture_info_t *t = texture_find(image->handle);
  VkBufferImageCopy regions[16];
  VkDeviceSize total = 0;
  const int32_t count = t ? vk_build_upload_regions(t->width, t->height, t->levels, x, y, width, height, mipmap,
                                                    bytes_per_pixel, regions, &total)
                          : -1;
  // The copy reads total bytes: never more than the caller handed over.
  if (count < 1 || !pixels || length < 0 || total > (VkDeviceSize)length) {
    ri.Error(ERR_DROP, "vk_upload_image_data: %s: bad upload (%i,%i %ix%i, %i bytes per texel, %lli bytes)",
             image->name ? image->name : "?", x, y, width, height, bytes_per_pixel, (long long)length);
  }
  vk_ensure_staging_buffer(total);
  // The pixels go in unchanged from offset 0, which is where the regions' buffer offsets count
  // from.
  memcpy(vk_world.staging_buffer_mapped, pixels, (size_t)total);

  VkCommandBuffer command_buffer = vk_begin_command_buffer();
  VkBufferMemoryBarrier barrier;
  memset(&barrier, 0, sizeof(barrier));
  barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  // Makes the bytes just written by the CPU visible to the transfer that reads them.
  barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = vk_world.staging_buffer;
  barrier.size = VK_WHOLE_SIZE;
  YVK.vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                           1, &barrier, 0, nullptr);
  // Only the first upload may drop what the image held: later ones update a part.
  const VkImage handle = (VkImage)image->handle;
  // Starting from the undefined layout lets the device discard the texels. A later upload names
  // the real layout instead, so the texels outside its part survive.
  vk_record_image_layout_transition(command_buffer, handle, VK_IMAGE_ASPECT_COLOR_BIT,
                                    t->uploaded ? VK_ACCESS_SHADER_READ_BIT : 0,
                                    t->uploaded ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  YVK.vkCmdCopyBufferToImage(command_buffer, vk_world.staging_buffer, handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             (uint32_t)count, regions);
  // The copy has to finish before shaders read, and the image returns to the layout its descriptor
  // names.
  vk_record_image_layout_transition(command_buffer, handle, VK_IMAGE_ASPECT_COLOR_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  vk_end_command_buffer(command_buffer);
  t->uploaded = 1;
}

// Releases the image and its view and zeroes both fields, so a second call does nothing. The
// descriptor stays for a later vk_create_image.
void vk_destroy_image(image_t *image) {
  if (image->handle) {
    // A submitted frame may still sample it.
    vk_wait_idle();
    // Done while the handle is still known, as it is the key to the table entry.
    texture_remove(image->handle);
    YVK.vkDestroyImage(vk.device, (VkImage)image->handle, nullptr);
    image->handle = 0;
  }
  if (image->view) {
    YVK.vkDestroyImageView(vk.device, (VkImageView)image->view, nullptr);
    image->view = 0;
  }
}

// The set sees a window of 128 bytes, the size of the block vk_push_uniforms writes, and the
// dynamic offset given at bind time moves it. A set has to be written again whenever its buffer is
// replaced, as after an overflowing frame.
void vk_write_uniform_descriptor(VkDescriptorSet set, VkBuffer buffer) {
  const VkDescriptorBufferInfo info = {buffer, 0, 128};
  write_set(set, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, nullptr, &info);
}


void vk_init_descriptors(void) {
  allocate_set(vk.set_layout_storage, &vk.storage.descriptor,
               "yvkAllocateDescriptorSets( vk.device, &alloc, &vk.storage.descriptor )");
  // The window is one 32-bit word, the size vk_read_flare_visibility reads; the dynamic offset
  // picks the record.
  const VkDescriptorBufferInfo storage = {vk.storage.buffer, 0, 4};
  write_set(vk.storage.descriptor, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, nullptr, &storage);

  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    // Each frame slot has its own geometry buffer and therefore its own uniform set.
    allocate_set(vk.set_layout_uniform, &vk.tess[i].uniform_descriptor,
                 "yvkAllocateDescriptorSets( vk.device, &alloc, &vk.tess[i].uniform_descriptor )");
    vk_write_uniform_descriptor(vk.tess[i].uniform_descriptor, vk.tess[i].vertex_buffer);
    char name[64];
    Com_sprintf(name, sizeof(name), "uniform descriptor %i", i);
    VK_NAME(vk.tess[i].uniform_descriptor, name, VK_DEBUG_REPORT_OBJECT_TYPE_DESCRIPTOR_SET_EXT);
  }

  // Without an off-screen image there is nothing to sample, and the sets below are not allocated.
  if (!vk.offscreen_image_view) {
    return;
  }
  allocate_set(vk.set_layout_sampler, &vk.color_descriptor,
               "yvkAllocateDescriptorSets( vk.device, &alloc, &vk.color_descriptor )");
  if (r_bloom->integer) {
    for (int i = 0; i < BLOOM_PASSES + 1; i++) {
      allocate_set(vk.set_layout_sampler, &vk.bloom_image_descriptor[i],
                   "yvkAllocateDescriptorSets( vk.device, &alloc, &vk.bloom_image_descriptor[i] )");
    }
  }
  allocate_set(vk.set_layout_sampler, &vk.screenMap.color_descriptor,
               "yvkAllocateDescriptorSets( vk.device, &alloc, &vk.screenMap.color_descriptor )");
  vk_write_attachment_descriptors();
}

// Points the existing sets at the current attachment views. It runs at start-up and again after a
// swapchain restart, when the attachments have been made anew but the sets are kept.
void vk_write_attachment_descriptors(void) {
  if (!vk.offscreen_image_view || !vk.color_descriptor) {
    return;
  }
  vk_sampler_def_t def;
  memset(&def, 0, sizeof(def));
  def.address_mode = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  def.gl_mag_filter = def.gl_min_filter = vk.blit_filter;
  def.max_lod_1_0 = 1;
  def.noAnisotropy = 1;
  write_sampled(vk.color_descriptor, vk.offscreen_image_view, &def);
  // The same definition is changed and reused: only the off-screen picture gets the blit filter,
  // while the screen map and the bloom images share the fixed one.
  def.gl_mag_filter = 1;
  def.gl_min_filter = 1;
  def.max_lod_1_0 = 0;
  write_sampled(vk.screenMap.color_descriptor, vk.screenMap.image_view, &def);
  // These sets were allocated under the same test in vk_init_descriptors, so the setting must not
  // turn on between the two calls.
  if (r_bloom->integer) {
    for (int i = 0; i < BLOOM_PASSES + 1; i++) {
      write_sampled(vk.bloom_image_descriptor[i], vk.bloom_image_view[i], &def);
    }
  }
}
