// Memory types, one-time command buffers, the per-frame geometry buffers, the storage
// buffer, image memory chunks, the staging buffer and the static world buffer.
#include <cstring>

#include "renderer_vk/vk_local.h"

// First and number of the vertex streams touched since bind_first was last -1. vk_append_geometry
// opens the range on the first stream it is given and stretches it to the latest one, so streams
// 2, 3 and 5 leave bind_first at 2 and bind_count at 4, with the untouched stream 4 inside the
// range.
int32_t bind_first = -1;
int32_t bind_count = 0;

// Rounds up by integer division, so the alignment need not be a power of two: 100 with 32 gives
// 131 / 32 = 4, times 32 = 128. A value already aligned stays as it is.
VkDeviceSize vk_align_up(VkDeviceSize value, VkDeviceSize alignment) {
  // An alignment of 0 means no constraint, and this test also keeps the division below from
  // dividing by zero.
  if (alignment == 0) {
    return value;
  }
  return (value + alignment - 1) / alignment * alignment;
}

// Records the smallest power of two that holds end bytes and changes no buffer itself. An end of
// 5000 gives 8192, 4096 stays 4096, and 0 gives 1.
void vk_want_geometry_size(VkDeviceSize end) {
  VkDeviceSize wanted = 1;
  while (wanted < end) {
    wanted <<= 1;
  }
  vk.geometry_buffer_size_wanted = wanted;
}

// A buffer and memory of the given kind for it, which the caller binds; the texts name
// the calls.
void vk_create_bound_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                            VkBuffer *buffer, VkDeviceMemory *memory, const char *create_text,
                            const char *alloc_text) {
  VkBufferCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  desc.size = size;
  desc.usage = usage;
  desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VK_CHECK(YVK.vkCreateBuffer(vk.device, &desc, nullptr, buffer), create_text);
  // The driver may need more bytes than the buffer's own size and accepts only some memory types,
  // so both are asked of the finished buffer before the allocation.
  VkMemoryRequirements memory_requirements;
  YVK.vkGetBufferMemoryRequirements(vk.device, *buffer, &memory_requirements);
  VkMemoryAllocateInfo alloc_info{};
  alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc_info.allocationSize = memory_requirements.size;
  alloc_info.memoryTypeIndex = vk_find_memory_type(memory_requirements.memoryTypeBits, properties);
  VK_CHECK(YVK.vkAllocateMemory(vk.device, &alloc_info, nullptr, memory), alloc_text);
}

// Takes the handles by address and nulls them, so a second call, or a call on a pair that was only
// half created, does nothing for the missing part. The GPU must have finished with the buffer
// before this is called.
void vk_destroy_buffer(VkBuffer *buffer, VkDeviceMemory *memory) {
  if (*buffer) {
    YVK.vkDestroyBuffer(vk.device, *buffer, nullptr);
    *buffer = VK_NULL_HANDLE;
  }
  // The memory goes after the buffer bound to it. Freeing it also ends any mapping, so pointers
  // into mapped memory die here.
  if (*memory) {
    YVK.vkFreeMemory(vk.device, *memory, nullptr);
    *memory = VK_NULL_HANDLE;
  }
}

// Returns the lowest type index that the resource allows and that has all the requested
// properties, or -1. The full flags of the type found go to outFlags, which may be null and is
// left untouched on failure.
int32_t vk_find_memory_type_flags(uint32_t memory_type_bits, VkMemoryPropertyFlags properties,
                                  VkMemoryPropertyFlags *outFlags) {
  VkPhysicalDeviceMemoryProperties memory_properties;
  YVK.vkGetPhysicalDeviceMemoryProperties(vk.physical_device, &memory_properties);
  for (uint32_t i = 0; i < memory_properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; i++) {
    const VkMemoryPropertyFlags flags = memory_properties.memoryTypes[i].propertyFlags;
    // Bit i of the mask stands for type i, and extra properties do no harm. With a mask of 0b1010,
    // types 1 and 3 are candidates; if type 1 is not host visible and the caller wants that, the
    // answer is 3.
    if ((memory_type_bits & (1u << i)) && (flags & properties) == properties) {
      if (outFlags) {
        *outFlags = flags;
      }
      return (int32_t)i;
    }
  }
  return -1;
}

// For callers that cannot continue without a match. The cast at the end relies on the fatal error
// not returning, since -1 would become a huge index.
uint32_t vk_find_memory_type(uint32_t memory_type_bits, VkMemoryPropertyFlags properties) {
  const int32_t i = vk_find_memory_type_flags(memory_type_bits, properties, nullptr);
  if (i < 0) {
    ri.Error(ERR_FATAL, "Vulkan: failed to find matching memory type with requested properties");
  }
  return (uint32_t)i;
}

// Starts a command buffer from the shared pool, already recording. Each one must be handed to
// vk_end_command_buffer, which submits it and gives it back to the pool.
VkCommandBuffer vk_begin_command_buffer(void) {
  VkCommandBufferAllocateInfo alloc_info{};
  alloc_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc_info.commandPool = vk.command_pool;
  alloc_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc_info.commandBufferCount = 1;
  VkCommandBuffer command_buffer;
  VK_CHECK(YVK.vkAllocateCommandBuffers(vk.device, &alloc_info, &command_buffer),
           "yvkAllocateCommandBuffers( vk.device, &alloc_info, &command_buffer )");
  VkCommandBufferBeginInfo begin_info{};
  begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // The buffer is recorded, submitted once and freed, which this flag promises to the driver.
  begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VK_CHECK(YVK.vkBeginCommandBuffer(command_buffer, &begin_info),
           "yvkBeginCommandBuffer( command_buffer, &begin_info )");
  return command_buffer;
}

// Submits the commands and blocks until they are done. Callers such as vk_create_vbo depend on
// that: they destroy the copy's source as soon as this returns.
void vk_end_command_buffer(VkCommandBuffer command_buffer) {
  VK_CHECK(YVK.vkEndCommandBuffer(command_buffer), "yvkEndCommandBuffer( command_buffer )");
  VkSubmitInfo submit_info{};
  submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit_info.commandBufferCount = 1;
  submit_info.pCommandBuffers = &command_buffer;
  VK_CHECK(YVK.vkQueueSubmit(vk.queue, 1, &submit_info, VK_NULL_HANDLE),
           "yvkQueueSubmit( vk.queue, 1, &submit_info, VK_NULL_HANDLE )");
  // No fence was passed, so waiting for the whole queue is what shows that the work has ended.
  // Freeing the command buffer before that would be invalid while it is pending.
  VK_CHECK(YVK.vkQueueWaitIdle(vk.queue), "yvkQueueWaitIdle( vk.queue )");
  YVK.vkFreeCommandBuffers(vk.device, vk.command_pool, 1, &command_buffer);
}

// Records one barrier covering the whole image. The caller supplies the access masks and layouts;
// an old layout of VK_IMAGE_LAYOUT_UNDEFINED lets the driver throw away the previous contents.
void vk_record_image_layout_transition(VkCommandBuffer command_buffer, VkImage image,
                                       VkImageAspectFlags image_aspect_flags,
                                       VkAccessFlags src_access_flags, VkImageLayout old_layout,
                                       VkAccessFlags dst_access_flags, VkImageLayout new_layout) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = src_access_flags;
  barrier.dstAccessMask = dst_access_flags;
  barrier.oldLayout = old_layout;
  barrier.newLayout = new_layout;
  // Both families are ignored because the image changes layout, not queue ownership.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange.aspectMask = image_aspect_flags;
  // The base level and base layer stay 0 from the initialisation, so the remaining counts take in
  // every mip level and array layer.
  barrier.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
  barrier.subresourceRange.layerCount = VK_REMAINING_ARRAY_LAYERS;
  // The widest stage masks on both sides spare callers from naming stages, at the price of a full
  // stall between earlier and later work.
  YVK.vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                           VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Makes one buffer per frame slot and puts them all in a single allocation that stays mapped. Any
// earlier set must go through vk_destroy_geometry_buffers first, because the handles are
// overwritten here.
void vk_create_geometry_buffers(VkDeviceSize size) {
  VkMemoryRequirements vb_memory_requirements{};
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    VkBufferCreateInfo desc{};
    desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    desc.size = size;
    desc.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VK_CHECK(YVK.vkCreateBuffer(vk.device, &desc, nullptr, &vk.tess[i].vertex_buffer),
             "yvkCreateBuffer( vk.device, &desc, NULL, &vk.tess[i].vertex_buffer )");
    // The buffers share size, usage and flags, so Vulkan reports the same requirements for each
    // and keeping the last answer is enough.
    YVK.vkGetBufferMemoryRequirements(vk.device, vk.tess[i].vertex_buffer, &vb_memory_requirements);
  }
  // The second buffer must start on the memory's alignment, so each takes the
  // required size rounded up to it.
  const VkDeviceSize slot_size = vk_align_up(vb_memory_requirements.size, vb_memory_requirements.alignment);
  VkMemoryAllocateInfo alloc_info{};
  alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // If a buffer needs 1000 bytes aligned to 256, slot_size is 1024: two slots would take 2048
  // bytes, with the second starting at 1024.
  alloc_info.allocationSize = slot_size * NUM_FRAME_SLOTS;
  alloc_info.memoryTypeIndex = vk_find_memory_type(
      vb_memory_requirements.memoryTypeBits,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VK_CHECK(YVK.vkAllocateMemory(vk.device, &alloc_info, nullptr, &vk.geometry_buffer_memory),
           "yvkAllocateMemory( vk.device, &alloc_info, NULL, &vk.geometry_buffer_memory )");
  void *data;
  // A memory object can be mapped only once at a time, so the whole block is mapped here and each
  // slot gets a pointer into it. Coherent memory makes CPU writes visible without flushing.
  VK_CHECK(YVK.vkMapMemory(vk.device, vk.geometry_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data),
           "yvkMapMemory( vk.device, vk.geometry_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data )");
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    YVK.vkBindBufferMemory(vk.device, vk.tess[i].vertex_buffer, vk.geometry_buffer_memory, slot_size * i);
    vk.tess[i].vertex_buffer_ptr = (byte *)data + slot_size * i;
    // Writing starts again at the front of the slot, so whatever an earlier set of buffers held
    // must be appended anew.
    vk.tess[i].vertex_buffer_offset = 0;
    char name[64];
    Com_sprintf(name, sizeof(name), "geometry buffer %i", i);
    VK_NAME(vk.tess[i].vertex_buffer, name, VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
  }
  VK_NAME(vk.geometry_buffer_memory, "geometry buffer memory", VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
  vk.stats.vertex_buffer_max = 0;
  vk.stats.push_size = 0;
  vk.geometry_buffer_size = vb_memory_requirements.size;
}

// Destroys the buffers before the memory they share. Null handles are skipped, so it may run when
// nothing, or only part, was created.
void vk_destroy_geometry_buffers(void) {
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    if (vk.tess[i].vertex_buffer) {
      YVK.vkDestroyBuffer(vk.device, vk.tess[i].vertex_buffer, nullptr);
      vk.tess[i].vertex_buffer = VK_NULL_HANDLE;
    }
  }
  if (vk.geometry_buffer_memory) {
    YVK.vkFreeMemory(vk.device, vk.geometry_buffer_memory, nullptr);
    vk.geometry_buffer_memory = VK_NULL_HANDLE;
  }
}

// Copies one vertex stream into the current frame slot and notes where it starts. A stream that
// does not fit is not copied, and its offset and the write position stay as they were; the size it
// would have needed goes to vk_want_geometry_size.
void vk_append_geometry(int32_t index, int32_t element_size, int32_t vertex_count, const void *src) {
  vk_tess_t *slot = vk.cmd;
  // Each stream starts on a 32-byte boundary. With the write position at 100, three elements of 16
  // bytes go to 128 and end at 176, and the next stream starts at 192.
  const VkDeviceSize offset = vk_align_up(slot->vertex_buffer_offset, 32);
  // Both factors are widened before multiplying, so a large product does not overflow 32 bits.
  const VkDeviceSize length = (VkDeviceSize)element_size * (VkDeviceSize)vertex_count;
  if (offset + length > vk.geometry_buffer_size) {
    // Too big for this frame: nothing more is drawn, the buffers grow at its end.
    vk_want_geometry_size(offset + length);
  } else if (index >= 0 && index < MAX_VERTEX_STREAMS) {
    slot->stream_offsets[index] = offset;
    memcpy(slot->vertex_buffer_ptr + offset, src, (size_t)length);
    slot->vertex_buffer_offset = offset + length;
  }
  if (bind_first == -1) {
    bind_first = index;
    bind_count = 1;
  } else {
    // The range is measured from its first stream to this one, so streams are expected in rising
    // order.
    bind_count = index - bind_first + 1;
  }
}

// Makes a host-visible buffer of 256 alignment units and leaves it mapped at
// vk.storage.buffer_ptr. With a storage_alignment of 64 that is 16384 bytes.
void vk_create_storage_buffer(void) {
  VkBufferCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  desc.size = (VkDeviceSize)vk.storage_alignment * 256;
  desc.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VK_CHECK(YVK.vkCreateBuffer(vk.device, &desc, nullptr, &vk.storage.buffer),
           "yvkCreateBuffer( vk.device, &desc, NULL, &vk.storage.buffer )");
  VkMemoryRequirements memory_requirements;
  YVK.vkGetBufferMemoryRequirements(vk.device, vk.storage.buffer, &memory_requirements);
  VkMemoryAllocateInfo alloc_info{};
  alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc_info.allocationSize = memory_requirements.size;
  alloc_info.memoryTypeIndex = vk_find_memory_type(
      memory_requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VK_CHECK(YVK.vkAllocateMemory(vk.device, &alloc_info, nullptr, &vk.storage.memory),
           "yvkAllocateMemory( vk.device, &alloc_info, NULL, &vk.storage.memory )");
  VK_CHECK(YVK.vkMapMemory(vk.device, vk.storage.memory, 0, VK_WHOLE_SIZE, 0, (void **)&vk.storage.buffer_ptr),
           "yvkMapMemory( vk.device, vk.storage.memory, 0, VK_WHOLE_SIZE, 0, (void**)&vk.storage.buffer_ptr )");
  // Fresh device memory has undefined contents, so it is cleared before anyone reads it. The
  // length is the allocated size, which may exceed the buffer's.
  memset(vk.storage.buffer_ptr, 0, (size_t)memory_requirements.size);
  YVK.vkBindBufferMemory(vk.device, vk.storage.buffer, vk.storage.memory, 0);
  VK_NAME(vk.storage.buffer, "storage buffer", VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
  VK_NAME(vk.storage.memory, "storage buffer memory", VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
}

void vk_destroy_storage_buffer(void) {
  vk_destroy_buffer(&vk.storage.buffer, &vk.storage.memory);
  // The mapping ended with the memory, so the pointer must not outlive it.
  vk.storage.buffer_ptr = nullptr;
}

// Places an image in the first chunk with enough room and allocates a new chunk when none has it.
// Space is not returned image by image; vk_release_world_memory frees whole chunks.
void vk_bind_image_chunk(VkImage image, const VkMemoryRequirements *memory_requirements) {
  const VkDeviceSize size = memory_requirements->size;
  // A chunk is never made larger than image_chunk_size, so a bigger image could not fit even in an
  // empty one.
  if (size > vk.image_chunk_size) {
    ri.Error(ERR_FATAL, "Vulkan: could not allocate memory, image is too large (%ikbytes).",
             (int)(size / 1024));
  }
  for (int i = 0; i < vk_world.image_chunk_count; i++) {
    vk_image_chunk_t *chunk = &vk_world.image_chunks[i];
    // The padding counts towards the fit. With 1000 bytes used, an alignment of 256 and a size of
    // 500, end is 1024 + 500 = 1524, and the image is bound at 1524 - 500 = 1024.
    const VkDeviceSize end = vk_align_up(chunk->used, memory_requirements->alignment) + size;
    if (end <= vk.image_chunk_size) {
      chunk->used = end;
      VK_CHECK(YVK.vkBindImageMemory(vk.device, image, chunk->memory, chunk->used - size),
               "yvkBindImageMemory(vk.device, image, chunk->memory, chunk->used - memory_requirements.size)");
      return;
    }
  }
  if (vk_world.image_chunk_count >= MAX_IMAGE_CHUNKS) {
    ri.Error(ERR_FATAL, "Vulkan: image chunk limit has been reached");
  }
  VkMemoryAllocateInfo alloc_info{};
  alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The full chunk size is taken even for a small image, so that later images share it and the
  // number of device allocations stays low.
  alloc_info.allocationSize = vk.image_chunk_size;
  alloc_info.memoryTypeIndex =
      vk_find_memory_type(memory_requirements->memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkDeviceMemory memory;
  VK_CHECK(YVK.vkAllocateMemory(vk.device, &alloc_info, nullptr, &memory),
           "yvkAllocateMemory(vk.device, &alloc_info, NULL, &memory)");
  vk_image_chunk_t *chunk = &vk_world.image_chunks[vk_world.image_chunk_count];
  char name[64];
  Com_sprintf(name, sizeof(name), "image memory chunk %i", vk_world.image_chunk_count);
  VK_NAME(memory, name, VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
  vk_world.image_chunk_count++;
  chunk->memory = memory;
  // The first image sits at offset 0, which meets any alignment, so no padding is added.
  chunk->used = size;
  VK_CHECK(YVK.vkBindImageMemory(vk.device, image, chunk->memory, 0),
           "yvkBindImageMemory(vk.device, image, chunk->memory, chunk->used - memory_requirements.size)");
}

// Grows the staging buffer to at least size bytes and never shrinks it. Growing replaces the
// buffer, so its old contents and any saved copy of staging_buffer_mapped are lost, and no pending
// copy may still read from it.
void vk_ensure_staging_buffer(VkDeviceSize size) {
  if (size <= vk_world.staging_buffer_capacity) {
    return;
  }
  vk_destroy_buffer(&vk_world.staging_buffer, &vk_world.staging_buffer_memory);
  // Capacity and pointer are reset before the new buffer exists and set again only after mapping
  // succeeds, so they do not describe a buffer that is gone.
  vk_world.staging_buffer_capacity = 0;
  vk_world.staging_buffer_mapped = nullptr;
  vk_create_bound_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                         &vk_world.staging_buffer, &vk_world.staging_buffer_memory,
                         "yvkCreateBuffer(vk.device, &buffer_desc, NULL, &vk_world.staging_buffer)",
                         "yvkAllocateMemory(vk.device, &alloc_info, NULL, &vk_world.staging_buffer_memory)");
  VK_CHECK(YVK.vkBindBufferMemory(vk.device, vk_world.staging_buffer, vk_world.staging_buffer_memory, 0),
           "yvkBindBufferMemory(vk.device, vk_world.staging_buffer, vk_world.staging_buffer_memory, 0)");
  void *data;
  VK_CHECK(YVK.vkMapMemory(vk.device, vk_world.staging_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data),
           "yvkMapMemory(vk.device, vk_world.staging_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data)");
  vk_world.staging_buffer_mapped = (byte *)data;
  vk_world.staging_buffer_capacity = size;
  VK_NAME(vk_world.staging_buffer, "staging buffer", VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
  VK_NAME(vk_world.staging_buffer_memory, "staging buffer memory", VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
}

void vk_release_vbo(void) { vk_destroy_buffer(&vk.vbo.vertex_buffer, &vk.vbo.buffer_memory); }

// Replaces the static buffer with a copy of data in device-local memory. That memory need not be
// reachable by the CPU, so the bytes pass through a temporary host-visible buffer. The size must
// not be zero, which Vulkan forbids for buffers.
void vk_create_vbo(const byte *data, VkDeviceSize size) {
  vk_release_vbo();
  vk_create_bound_buffer(size,
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                             VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &vk.vbo.vertex_buffer, &vk.vbo.buffer_memory,
                         "yvkCreateBuffer( vk.device, &desc, NULL, &vk.vbo.vertex_buffer )",
                         "yvkAllocateMemory( vk.device, &alloc_info, NULL, &vk.vbo.buffer_memory )");
  YVK.vkBindBufferMemory(vk.device, vk.vbo.vertex_buffer, vk.vbo.buffer_memory, 0);

  VkBuffer staging_vertex_buffer;
  VkDeviceMemory staging_buffer_memory;
  vk_create_bound_buffer(size,
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                             VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                         &staging_vertex_buffer, &staging_buffer_memory,
                         "yvkCreateBuffer( vk.device, &desc, NULL, &staging_vertex_buffer )",
                         "yvkAllocateMemory( vk.device, &alloc_info, NULL, &staging_buffer_memory )");
  YVK.vkBindBufferMemory(vk.device, staging_vertex_buffer, staging_buffer_memory, 0);
  void *mapped;
  VK_CHECK(YVK.vkMapMemory(vk.device, staging_buffer_memory, 0, VK_WHOLE_SIZE, 0, &mapped),
           "yvkMapMemory( vk.device, staging_buffer_memory, 0, VK_WHOLE_SIZE, 0, &data )");
  memcpy(mapped, data, (size_t)size);
  // The memory is coherent, so the bytes are visible to the GPU without a flush before unmapping.
  YVK.vkUnmapMemory(vk.device, staging_buffer_memory);

  VkCommandBuffer command_buffer = vk_begin_command_buffer();
  VkBufferCopy copy{};
  copy.size = size;
  YVK.vkCmdCopyBuffer(command_buffer, staging_vertex_buffer, vk.vbo.vertex_buffer, 1, &copy);
  vk_end_command_buffer(command_buffer);

  // The temporary buffer can go now because vk_end_command_buffer waited for the copy to finish.
  vk_destroy_buffer(&staging_vertex_buffer, &staging_buffer_memory);
  VK_NAME(vk.vbo.vertex_buffer, "static VBO", VK_DEBUG_REPORT_OBJECT_TYPE_BUFFER_EXT);
  VK_NAME(vk.vbo.buffer_memory, "static VBO memory", VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
}

// Chooses the next chunk size, then frees everything the world held. The size may change here
// because the chunks measured against it are about to go; vk_bind_image_chunk compares every chunk
// with the one current size.
void vk_release_world_memory(void) {
  // The next world starts with the chunk size this one needed.
  if (vk_world.image_chunk_count > 1) {
    vk.image_chunk_size = IMAGE_CHUNK_SIZE_LARGE;
  } else if (vk_world.image_chunk_count == 1 && vk_world.image_chunks[0].used <= 30198988) {
    vk.image_chunk_size = IMAGE_CHUNK_SIZE;
  }
  for (int i = 0; i < vk_world.image_chunk_count; i++) {
    YVK.vkFreeMemory(vk.device, vk_world.image_chunks[i].memory, nullptr);
  }
  vk_destroy_buffer(&vk_world.staging_buffer, &vk_world.staging_buffer_memory);
  vk_destroy_samplers();
  // Comes last, since it wipes the handles and the chunk count that the steps above need. The zero
  // count makes the next image allocate a fresh chunk.
  memset(&vk_world, 0, sizeof(vk_world));
}
