// Start-up in its fixed order, the full teardown, the names of Vulkan results and the
// back-end table the front end drives.
#include <cstring>

#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer_vk/vk_local.h"

// Brings the Vulkan device up and down and connects the renderer's front end to it through a table
// of functions. RB_VulkanBackEnd fills that table; its Initialize entry stores the configuration
// and runs vk_initialize, which builds the device objects in dependency order and marks vk active
// last. Drawing calls then reach the VB_ wrappers, many of which do nothing unless a frame is
// being recorded. Between levels vk_release_resources drops the level's data but keeps the device,
// while vk_shutdown destroys the device and may keep the instance and surface. Everything works on
// the shared vk, vk_world and YVK, and vk_update_status copies a summary into vkStatus.
vk_state_t vk;
vk_world_t vk_world;
// The Vulkan entry points, called through this table throughout. A null entry means the function
// has not been loaded, and the teardown tests several entries for that before calling them.
yvkTable_t YVK;
int32_t sample_count = 1;
int32_t supported_sample_mask = 1;
// Borrowed from the front end by VB_Initialize, which must set it before vk_initialize runs,
// because the device's name is read from it there.
rendererConfig_t *vk_config;

namespace {

// Searched from the top by vk_result_string, so the order of rows carries no meaning. Names that
// Vulkan defines as aliases, such as VK_ERROR_OUT_OF_POOL_MEMORY and its KHR form, have the same
// number and need one row.
const struct {
  VkResult code;
  const char *name;
} resultNames[] = {
    {VK_SUCCESS, "VK_SUCCESS"},
    {VK_NOT_READY, "VK_NOT_READY"},
    {VK_TIMEOUT, "VK_TIMEOUT"},
    {VK_EVENT_SET, "VK_EVENT_SET"},
    {VK_EVENT_RESET, "VK_EVENT_RESET"},
    {VK_INCOMPLETE, "VK_INCOMPLETE"},
    {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY"},
    {VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
    {VK_ERROR_INITIALIZATION_FAILED, "VK_ERROR_INITIALIZATION_FAILED"},
    {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
    {VK_ERROR_MEMORY_MAP_FAILED, "VK_ERROR_MEMORY_MAP_FAILED"},
    {VK_ERROR_LAYER_NOT_PRESENT, "VK_ERROR_LAYER_NOT_PRESENT"},
    {VK_ERROR_EXTENSION_NOT_PRESENT, "VK_ERROR_EXTENSION_NOT_PRESENT"},
    {VK_ERROR_FEATURE_NOT_PRESENT, "VK_ERROR_FEATURE_NOT_PRESENT"},
    {VK_ERROR_INCOMPATIBLE_DRIVER, "VK_ERROR_INCOMPATIBLE_DRIVER"},
    {VK_ERROR_TOO_MANY_OBJECTS, "VK_ERROR_TOO_MANY_OBJECTS"},
    {VK_ERROR_FORMAT_NOT_SUPPORTED, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
    {VK_ERROR_FRAGMENTED_POOL, "VK_ERROR_FRAGMENTED_POOL"},
    {VK_ERROR_UNKNOWN, "VK_ERROR_UNKNOWN"},
    {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
    {VK_THREAD_IDLE_KHR, "VK_THREAD_IDLE_KHR"},
    {VK_THREAD_DONE_KHR, "VK_THREAD_DONE_KHR"},
    {VK_OPERATION_DEFERRED_KHR, "VK_OPERATION_DEFERRED_KHR"},
    {VK_OPERATION_NOT_DEFERRED_KHR, "VK_OPERATION_NOT_DEFERRED_KHR"},
    {VK_PIPELINE_COMPILE_REQUIRED_EXT, "VK_PIPELINE_COMPILE_REQUIRED_EXT"},
    {VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
    {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
    {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
    {VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
    {VK_ERROR_VALIDATION_FAILED_EXT, "VK_ERROR_VALIDATION_FAILED_EXT"},
    {VK_ERROR_INVALID_SHADER_NV, "VK_ERROR_INVALID_SHADER_NV"},
    {VK_ERROR_OUT_OF_POOL_MEMORY, "VK_ERROR_OUT_OF_POOL_MEMORY"},
    {VK_ERROR_INVALID_EXTERNAL_HANDLE, "VK_ERROR_INVALID_EXTERNAL_HANDLE"},
    {VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT,
     "VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT"},
    {VK_ERROR_FRAGMENTATION, "VK_ERROR_FRAGMENTATION"},
    {VK_ERROR_NOT_PERMITTED_EXT, "VK_ERROR_NOT_PERMITTED_EXT"},
    {VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT, "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT"},
    {VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
};

// The front end holds a pointer to this one object through table.status, so it is refreshed in
// place and never replaced. It is only as fresh as the last vk_update_status call.
backEndStatus_t vkStatus;

void vk_create_command_pool(void) {
  VkCommandPoolCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // The reset flag lets one slot's command buffer be reset and recorded again while the other
  // slots' buffers stay as they are. Without it the buffers could only be reset together, through
  // the pool.
  desc.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  desc.queueFamilyIndex = vk.queue_family_index;
  VK_CHECK(YVK.vkCreateCommandPool(vk.device, &desc, nullptr, &vk.command_pool),
           "yvkCreateCommandPool(vk.device, &desc, NULL, &vk.command_pool)");
  VK_NAME(vk.command_pool, "command pool", VK_DEBUG_REPORT_OBJECT_TYPE_COMMAND_POOL_EXT);
  // One primary buffer for each frame slot, so that a slot can be recorded while the device still
  // runs another's. They are never freed singly: destroying the pool in vk_shutdown frees them.
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    VkCommandBufferAllocateInfo alloc_info{};
    alloc_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc_info.commandPool = vk.command_pool;
    alloc_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc_info.commandBufferCount = 1;
    VK_CHECK(YVK.vkAllocateCommandBuffers(vk.device, &alloc_info, &vk.tess[i].command_buffer),
             "yvkAllocateCommandBuffers( vk.device, &alloc_info, &vk.tess[i].command_buffer )");
  }
}

// Sizes the pool for sets of one descriptor each, the shape vk_create_layout_binding gives every
// layout. So maxSets is the sum of the three counts: 2059 + 2 + 1 = 2062. Raising one count
// without maxSets would gain no further sets.
void vk_create_descriptor_pool(void) {
  VkDescriptorPoolSize pool_size[3]{};
  pool_size[0].type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  pool_size[0].descriptorCount = 2059;
  pool_size[1].type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  pool_size[1].descriptorCount = 2;
  pool_size[2].type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
  pool_size[2].descriptorCount = 1;
  VkDescriptorPoolCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  desc.flags = 0;  // sets are never freed one by one
  desc.maxSets = 2062;
  desc.poolSizeCount = 3;
  desc.pPoolSizes = pool_size;
  VK_CHECK(YVK.vkCreateDescriptorPool(vk.device, &desc, nullptr, &vk.descriptor_pool),
           "yvkCreateDescriptorPool( vk.device, &desc, NULL, &vk.descriptor_pool )");
}

// Makes a layout with a single descriptor at binding 0. Shaders therefore tell their resources
// apart by set number, not by binding number, and each resource can be bound without touching the
// others.
void vk_create_layout_binding(VkDescriptorType type, VkShaderStageFlags flags,
                              VkDescriptorSetLayout *layout) {
  VkDescriptorSetLayoutBinding bind{};
  bind.binding = 0;
  bind.descriptorType = type;
  bind.descriptorCount = 1;
  bind.stageFlags = flags;
  VkDescriptorSetLayoutCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  desc.bindingCount = 1;
  desc.pBindings = &bind;
  VK_CHECK(YVK.vkCreateDescriptorSetLayout(vk.device, &desc, nullptr, layout),
           "yvkCreateDescriptorSetLayout(vk.device, &desc, NULL, layout )");
}

void vk_create_pipeline_layouts(void) {
  // The position in this array is the set number the shaders use: 0 is storage, 1 is uniform, 2 to
  // 5 are samplers. Changing the order would break every shader and every caller that passes a
  // slot to VB_BindDescriptor.
  VkDescriptorSetLayout set_layouts[6] = {vk.set_layout_storage, vk.set_layout_uniform,
                                          vk.set_layout_sampler, vk.set_layout_sampler,
                                          vk.set_layout_sampler, vk.set_layout_sampler};
  VkPushConstantRange push_range{};
  push_range.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
  push_range.offset = 0;
  // Sixteen floats of four bytes each make the 64 bytes. Vulkan guarantees at least 128 bytes of
  // push constants, so no limit has to be checked.
  push_range.size = 64;  // the model-view-projection matrix

  VkPipelineLayoutCreateInfo desc{};
  desc.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  // A device that binds fewer than six sets gets the first four entries: storage, uniform and two
  // samplers. With a limit of 4 the slots are 0 to 3, with a limit of 8 they are 0 to 5.
  // VB_BindDescriptor repeats this choice, and the two must agree.
  desc.setLayoutCount = vk.max_bound_descriptor_sets >= 6 ? 6 : 4;
  desc.pSetLayouts = set_layouts;
  desc.pushConstantRangeCount = 1;
  desc.pPushConstantRanges = &push_range;
  VK_CHECK(YVK.vkCreatePipelineLayout(vk.device, &desc, nullptr, &vk.pipeline_layout),
           "yvkCreatePipelineLayout(vk.device, &desc, NULL, &vk.pipeline_layout)");
  VK_NAME(vk.pipeline_layout, "pipeline layout - main",
          VK_DEBUG_REPORT_OBJECT_TYPE_PIPELINE_LAYOUT_EXT);

  desc.setLayoutCount = 1;
  desc.pSetLayouts = &vk.set_layout_sampler;
  // The same description is used again, so the push range of the main layout has to be cleared
  // here. The blend layout below relies on it still being cleared.
  desc.pushConstantRangeCount = 0;
  desc.pPushConstantRanges = nullptr;
  VK_CHECK(YVK.vkCreatePipelineLayout(vk.device, &desc, nullptr, &vk.pipeline_layout_post_process),
           "yvkCreatePipelineLayout( vk.device, &desc, NULL, &vk.pipeline_layout_post_process )");
  VK_NAME(vk.pipeline_layout_post_process, "pipeline layout - post-processing",
          VK_DEBUG_REPORT_OBJECT_TYPE_PIPELINE_LAYOUT_EXT);

  VkDescriptorSetLayout blend_layouts[4] = {vk.set_layout_sampler, vk.set_layout_sampler,
                                            vk.set_layout_sampler, vk.set_layout_sampler};
  desc.setLayoutCount = 4;
  desc.pSetLayouts = blend_layouts;
  VK_CHECK(YVK.vkCreatePipelineLayout(vk.device, &desc, nullptr, &vk.pipeline_layout_blend),
           "yvkCreatePipelineLayout( vk.device, &desc, NULL, &vk.pipeline_layout_blend )");
  VK_NAME(vk.pipeline_layout_blend, "pipeline layout - blend",
          VK_DEBUG_REPORT_OBJECT_TYPE_PIPELINE_LAYOUT_EXT);
}

// Starts the cache empty, with no data from an earlier run. It serves only to share compiled work
// between pipelines made during this life of the device.
void vk_create_pipeline_cache(void) {
  VkPipelineCacheCreateInfo ci{};
  ci.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  VK_CHECK(YVK.vkCreatePipelineCache(vk.device, &ci, nullptr, &vk.pipelineCache),
           "yvkCreatePipelineCache( vk.device, &ci, NULL, &vk.pipelineCache )");
}

}  // namespace

// What the front end reads of the device, kept in step with vk.
void vk_update_status(void) {
  // The fields are copies, so code that changes one of the sources has to call this again before
  // the front end sees it. That is why the wrappers that create or look up pipelines end with it.
  vkStatus.active = vk.active ? qtrue : qfalse;
  vkStatus.instance = vk.instance ? qtrue : qfalse;
  vkStatus.offscreen = vk.offscreen ? qtrue : qfalse;
  vkStatus.minimizeKeepsRendering = vk.minimize_keeps_rendering ? qtrue : qfalse;
  vkStatus.fastClear = vk.fast_clear ? qtrue : qfalse;
  // Needs both: an off-screen target to copy from and a device able to blit.
  vkStatus.captureImage = (vk.offscreen && vk.blit_enabled) ? qtrue : qfalse;
  vkStatus.presentFormat = vk_format_name(vk.present_format.format);
  vkStatus.colorFormat = vk_format_name(vk.color_format);
  vkStatus.captureFormat = vk_format_name(vk.capture_format);
  vkStatus.depthFormat = vk_format_name(vk.depth_format);
  vkStatus.maxVertexUsage = (int32_t)vk.stats.vertex_buffer_max;
  vkStatus.maxPushSize = (int32_t)vk.stats.push_size_max;
  vkStatus.imageChunks = vk_world.image_chunk_count;
  vkStatus.pipelineHandles = vk.live_pipelines;
  vkStatus.pipelineDescriptors = vk.pipeline_cache_count;
  vkStatus.pipelineBase = vk.standard_pipeline_count;
  // vk.cmd is null once vk_shutdown has cleared vk, and this also runs then, so the pointer is
  // tested before the fence flag is read.
  vkStatus.fencePending = (vk.cmd && vk.cmd->fence_pending) ? qtrue : qfalse;
}

// Looks the code up row by row. A code with no row is written as a number, for instance "code 42",
// into one static buffer, so that text lasts only until the next unknown code is asked for. Table
// names last for the whole run.
const char *vk_result_string(VkResult code) {
  for (const auto &r : resultNames) {
    if (r.code == code) {
      return r.name;
    }
  }
  static char buffer[32];
  Com_sprintf(buffer, sizeof(buffer), "code %i", (int)code);
  return buffer;
}

void vk_fatal_call(const char *call, VkResult result) {
  ri.Error(ERR_FATAL, "Vulkan: %s returned %s", call, vk_result_string(result));
}

// Gives an object a name for debugging tools. It does nothing when the debug marker function was
// not loaded or the handle is null, so callers need not test either.
void vk_set_object_name(uint64_t handle, const char *name, VkDebugReportObjectTypeEXT type) {
  if (!YVK.vkDebugMarkerSetObjectNameEXT || handle == 0) {
    return;
  }
  VkDebugMarkerObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_MARKER_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  info.object = handle;
  info.pObjectName = name;
  YVK.vkDebugMarkerSetObjectNameEXT(vk.device, &info);
}

// Starts the device from nothing, or from the instance and surface an earlier vk_shutdown kept.
// vk_config must be set already. Each step uses handles made by those before it, so the order is
// fixed, and a failure to create the surface goes to ri.Error as fatal.
void vk_initialize(void) {
  // An instance and surface kept by a shutdown that kept the window are used again.
  const VkInstance keptInstance = vk.instance;
  const VkSurfaceKHR keptSurface = vk.surface;
  // Clears everything else left in vk, which is why the two kept handles are copied out first. It
  // also leaves vk.active at zero until the last step succeeds.
  memset(&vk, 0, sizeof(vk));

  if (keptInstance) {
    // No functions are loaded on this path: vk_shutdown kept the global and instance entries of
    // YVK together with these handles.
    vk.instance = keptInstance;
    vk.surface = keptSurface;
  } else {
    vk_create_instance();
    vk_load_instance_functions();
    if (!ri.GLW_CreateVulkanSurface ||
        !ri.GLW_CreateVulkanSurface(vk.instance, reinterpret_cast<uint64_t *>(&vk.surface))) {
      // Refreshed before the error is raised, so that the status shows an instance that exists and
      // a device that is not active.
      vk_update_status();
      ri.Error(ERR_FATAL, "Error creating Vulkan surface");
    }
  }

  vk_choose_device();
  // The queue is fetched through a device function, so the device's entries must be loaded between
  // choosing the device and the next line.
  vk_load_device_functions();
  YVK.vkGetDeviceQueue(vk.device, vk.queue_family_index, 0, &vk.queue);

  VkPhysicalDeviceProperties props;
  YVK.vkGetPhysicalDeviceProperties(vk.physical_device, &props);
  // Points into vk itself, so the clearing above removed it and it has to be set again at each
  // start. Recording begins with slot 0.
  vk.cmd = &vk.tess[0];
  vk_derive_device_settings(&props);
  VK_NAME(vk.device, vk_config->rendererString, VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_EXT);

  vk_create_sync_primitives();
  vk_create_command_pool();
  vk_create_descriptor_pool();
  // The three set layouts must exist before vk_create_pipeline_layouts, which reads their handles.
  // The stage flags also limit use: samplers and storage are visible to the fragment stage only,
  // uniforms to both stages.
  vk_create_layout_binding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT,
                           &vk.set_layout_sampler);
  vk_create_layout_binding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                           &vk.set_layout_uniform);
  vk_create_layout_binding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, VK_SHADER_STAGE_FRAGMENT_BIT,
                           &vk.set_layout_storage);
  vk_create_pipeline_layouts();

  vk.geometry_buffer_size_wanted = GEOMETRY_BUFFER_SIZE;
  vk_create_geometry_buffers(GEOMETRY_BUFFER_SIZE);
  vk.geometry_buffer_size_wanted = 0;
  vk_create_storage_buffer();
  vk_create_shader_modules();
  vk_create_pipeline_cache();

  vk.render_pass_variant = 1;
  // Every pass over a swapchain image loads it as undefined, so the images are left as
  // they come: moving them before they are acquired is not allowed.
  vk.initial_swapchain_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  // From here each step needs the one before: framebuffers name both a render pass and the image
  // views they draw into, so they come last. vk_destroy_framebuffers and the helpers after it take
  // them apart starting from that end.
  create_swapchain(vk.physical_device, vk.device, vk.surface, vk.present_format, &vk.swapchain);
  vk_create_render_targets();
  vk_create_render_pass_set();
  vk_create_framebuffer_set();

  // Set only when everything above has been made, so an error part of the way through leaves the
  // back end reported as not active.
  vk.active = 1;
  vk_update_status();
}

void vk_wait_idle(void) {
  // With no device there is nothing to wait for, so this can be called before a start or after a
  // shutdown.
  if (vk.device) {
    VK_CHECK(YVK.vkDeviceWaitIdle(vk.device), "yvkDeviceWaitIdle( vk.device )");
  }
}

// Returns the device to the state between levels: the device, swapchain, render targets and
// standard pipelines stay, while the world's memory, textures, level pipelines and descriptor sets
// go. The sets must be allocated again, through VB_AllocateDescriptorSets, before anything is
// drawn with them.
void vk_release_resources(void) {
  if (!vk.device) {
    return;
  }
  // Pool and memory must not go under a command buffer still recording.
  vk_close_open_frame();
  // Closing the frame ends the recording; work already submitted may still be running, and it uses
  // the memory, pipelines and sets released below.
  vk_wait_idle();
  vk_release_world_memory();
  vk_forget_textures();
  // The level's pipelines go; the standard ones stay with their indexes.
  for (int32_t i = vk.standard_pipeline_count; i < vk.pipeline_cache_count; i++) {
    for (VkPipeline &h : vk.pipeline_cache[i].handles) {
      // An entry can hold several handles, and some may be null because they were never created.
      // Only real ones are destroyed and taken off the live count.
      if (h) {
        YVK.vkDestroyPipeline(vk.device, h, nullptr);
        vk.live_pipelines--;
      }
    }
    // The whole entry is cleared, definition included, so that no stale handle or definition
    // remains when the index is used again.
    memset(&vk.pipeline_cache[i], 0, sizeof(vk.pipeline_cache[i]));
  }
  // With 100 standard pipelines and 140 in all, entries 100 to 139 were cleared above and the
  // count returns to 100. Indexes below 100 held by the front end remain valid; those from 100 up
  // do not.
  vk.pipeline_cache_count = vk.standard_pipeline_count;
  // Every descriptor set goes with the pool's reset; start-up code allocates them again.
  VK_CHECK(YVK.vkResetDescriptorPool(vk.device, vk.descriptor_pool, 0),
           "yvkResetDescriptorPool( vk.device, vk.descriptor_pool, 0 )");
  // The device is idle, so no frame still reads the geometry buffers and each slot can fill its
  // own from the start again.
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    vk.tess[i].vertex_buffer_offset = 0;
  }
  memset(vk.cmd->stream_offsets, 0, sizeof(vk.cmd->stream_offsets));
  vk.stats.vertex_buffer_max = 0;
  vk.stats.push_size = 0;
  vk.stats.push_size_max = 0;
  vk_update_status();
}

// Takes everything down and resets the shared state. A code of 1 asks to keep the instance and
// surface for the next vk_initialize; other codes destroy them too. The tests on handles and entry
// points let it run after a start that failed early, when only some objects exist.
void vk_shutdown(int32_t code) {
  // The present function stands as the sign that the device's functions were loaded. Without it
  // this whole block is skipped, since its calls would go through null entries.
  if (YVK.vkQueuePresentKHR) {
    // Nothing may be destroyed that the device still uses.
    vk_close_open_frame();
    vk_wait_idle();
    vk_readback_release();
    // Framebuffers refer to render passes and attachment views, so they go before both. They must
    // also go before vk_destroy_swapchain, which sets the image count that their loop runs over to
    // zero.
    vk_destroy_framebuffers();
    vk_destroy_pipelines(qtrue);
    vk_destroy_post_process_pipelines();
    vk_destroy_render_passes();
    vk_destroy_attachments();
    vk_destroy_swapchain();
    vk_destroy_shader_modules();
    if (vk.pipelineCache) YVK.vkDestroyPipelineCache(vk.device, vk.pipelineCache, nullptr);
    // Destroying a pool frees what was allocated from it: here the slots' command buffers, on the
    // next line the descriptor sets. Neither has to be freed by itself.
    if (vk.command_pool) YVK.vkDestroyCommandPool(vk.device, vk.command_pool, nullptr);
    if (vk.descriptor_pool) YVK.vkDestroyDescriptorPool(vk.device, vk.descriptor_pool, nullptr);
    VkDescriptorSetLayout *layouts[] = {&vk.set_layout_sampler, &vk.set_layout_uniform,
                                        &vk.set_layout_storage};
    for (VkDescriptorSetLayout *l : layouts) {
      if (*l) YVK.vkDestroyDescriptorSetLayout(vk.device, *l, nullptr);
    }
    VkPipelineLayout *playouts[] = {&vk.pipeline_layout, &vk.pipeline_layout_post_process,
                                    &vk.pipeline_layout_blend};
    for (VkPipelineLayout *l : playouts) {
      if (*l) YVK.vkDestroyPipelineLayout(vk.device, *l, nullptr);
    }
    vk_release_vbo();
    vk_destroy_geometry_buffers();
    vk_destroy_sync_primitives();
    vk_destroy_storage_buffer();
  }
  // The world's memory belongs to the device too.
  if (vk.device && YVK.vkFreeMemory) {
    vk_release_world_memory();
  }
  if (vk.device) {
    // A start that failed before the device's entry points were loaded finds this one
    // on its own.
    if (!YVK.vkDestroyDevice && YVK.vkGetDeviceProcAddr) {
      YVK.vkDestroyDevice =
          reinterpret_cast<PFN_vkDestroyDevice>(YVK.vkGetDeviceProcAddr(vk.device, "vkDestroyDevice"));
    }
    if (YVK.vkDestroyDevice) {
      // The device goes after every object made from it and before the instance it came from.
      YVK.vkDestroyDevice(vk.device, nullptr);
    }
  }
  // A shutdown that keeps the window keeps the instance and its surface for the next
  // start; their functions stay with them.
  // A changed "r_device" closes the window too, so nothing of the old one may stay.
  const bool keep = code == 1 && vk.instance && !(r_device && r_device->modified);
  // Held in locals because vk is cleared below; they are put back after that. When nothing is kept
  // they are null, and the next start makes a new instance.
  const VkInstance instance = keep ? vk.instance : VK_NULL_HANDLE;
  const VkSurfaceKHR surface = keep ? vk.surface : VK_NULL_HANDLE;
  if (!keep && vk.instance && ri.GLW_VkGetInstanceProcAddr) {
    // The instance's look-up may have stopped before these.
    if (!YVK.vkDestroySurfaceKHR) {
      YVK.vkDestroySurfaceKHR = reinterpret_cast<PFN_vkDestroySurfaceKHR>(
          ri.GLW_VkGetInstanceProcAddr(vk.instance, "vkDestroySurfaceKHR"));
    }
    if (!YVK.vkDestroyInstance) {
      YVK.vkDestroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(
          ri.GLW_VkGetInstanceProcAddr(vk.instance, "vkDestroyInstance"));
    }
  }
  if (!keep) {
    // Vulkan requires the surface to be destroyed before the instance that owns it.
    if (vk.surface && YVK.vkDestroySurfaceKHR) {
      YVK.vkDestroySurfaceKHR(vk.instance, vk.surface, nullptr);
    }
    if (vk.instance && YVK.vkDestroyInstance) {
      YVK.vkDestroyInstance(vk.instance, nullptr);
    }
  }
  // Starts with every entry null, and only the global and instance functions are copied over.
  // Device functions belong to the device just destroyed and must be loaded again. Their absence
  // also makes a second vk_shutdown skip the device teardown.
  yvkTable_t kept{};
  if (keep) {
#define YVK_KEEP(name) kept.name = YVK.name;
    YVK_GLOBAL_FUNCS(YVK_KEEP)
    YVK_INSTANCE_FUNCS(YVK_KEEP)
#undef YVK_KEEP
  }
  memset(&vk, 0, sizeof(vk));
  memset(&vk_world, 0, sizeof(vk_world));
  YVK = kept;
  vk.instance = instance;
  vk.surface = surface;
  // Comes after the handles are put back, so that the status reports a kept instance as present.
  vk_update_status();
}

// ---------------------------------------------------------------- teardown helpers

void vk_destroy_framebuffers(void) {
  // Runs over the swapchain's image count, so it must be called while that count still stands.
  for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
    if (vk.framebuffers.main[i]) {
      // Off-screen, every image shares one main framebuffer.
      if (!vk.offscreen || i == 0) {
        // Off-screen, entries 0, 1 and 2 hold the same handle: it is destroyed at 0, and the
        // others are only set to null. Destroying it for each image would free one object several
        // times.
        YVK.vkDestroyFramebuffer(vk.device, vk.framebuffers.main[i], nullptr);
      }
      vk.framebuffers.main[i] = VK_NULL_HANDLE;
    }
    if (vk.framebuffers.gamma[i]) {
      YVK.vkDestroyFramebuffer(vk.device, vk.framebuffers.gamma[i], nullptr);
      vk.framebuffers.gamma[i] = VK_NULL_HANDLE;
    }
  }
  // The first three places are filled here and the rest by the loop below. Every place must be
  // filled, because the last loop reads through each pointer without testing it.
  VkFramebuffer *rest[3 + BLOOM_PASSES] = {&vk.framebuffers.bloom_extract, &vk.framebuffers.screenmap,
                                           &vk.framebuffers.capture};
  for (int i = 0; i < BLOOM_PASSES; i++) {
    rest[3 + i] = &vk.framebuffers.blur[i];
  }
  for (VkFramebuffer *f : rest) {
    if (*f) {
      YVK.vkDestroyFramebuffer(vk.device, *f, nullptr);
      *f = VK_NULL_HANDLE;
    }
  }
}

void vk_destroy_render_passes(void) {
  // The array holds two passes, then the BLOOM_PASSES blur passes, then four more, which gives 6 +
  // BLOOM_PASSES. A new pass needs a larger size and its own place, since the loop at the end
  // reads through every pointer.
  VkRenderPass *passes[6 + BLOOM_PASSES] = {&vk.render_pass.main, &vk.render_pass.bloom_extract};
  for (int i = 0; i < BLOOM_PASSES; i++) {
    passes[2 + i] = &vk.render_pass.blur[i];
  }
  passes[2 + BLOOM_PASSES] = &vk.render_pass.post_bloom;
  passes[3 + BLOOM_PASSES] = &vk.render_pass.screenmap;
  passes[4 + BLOOM_PASSES] = &vk.render_pass.gamma;
  passes[5 + BLOOM_PASSES] = &vk.render_pass.capture;
  for (VkRenderPass *p : passes) {
    if (*p) {
      YVK.vkDestroyRenderPass(vk.device, *p, nullptr);
      *p = VK_NULL_HANDLE;
    }
  }
}

namespace {
// Each handle is tested alone and set to null afterwards, so a pair that was never created, or
// only half created, is handled and a second call does nothing.
void vk_destroy_image_and_view(VkImage *image, VkImageView *view) {
  if (*image) {
    YVK.vkDestroyImage(vk.device, *image, nullptr);
    *image = VK_NULL_HANDLE;
  }
  if (*view) {
    YVK.vkDestroyImageView(vk.device, *view, nullptr);
    *view = VK_NULL_HANDLE;
  }
}
}  // namespace

void vk_destroy_attachments(void) {
  if (vk.bloom_image[0]) {
    // There is one image more than there are blur passes.
    for (int i = 0; i < BLOOM_PASSES + 1; i++) {
      vk_destroy_image_and_view(&vk.bloom_image[i], &vk.bloom_image_view[i]);
    }
  }
  vk_destroy_image_and_view(&vk.offscreen_image, &vk.offscreen_image_view);
  vk_destroy_image_and_view(&vk.msaa_image, &vk.msaa_image_view);
  vk_destroy_image_and_view(&vk.depth_image, &vk.depth_image_view);
  vk_destroy_image_and_view(&vk.screenMap.image, &vk.screenMap.image_view);
  vk_destroy_image_and_view(&vk.screenMap.image_msaa, &vk.screenMap.image_view_msaa);
  vk_destroy_image_and_view(&vk.screenMap.depth_image, &vk.screenMap.depth_image_view);
  vk_destroy_image_and_view(&vk.capture.image, &vk.capture.image_view);
  // The images share these blocks of memory, so the blocks are freed only after every image bound
  // to them has been destroyed.
  for (int i = 0; i < vk.image_memory_count; i++) {
    YVK.vkFreeMemory(vk.device, vk.image_memory[i], nullptr);
    vk.image_memory[i] = VK_NULL_HANDLE;
  }
  vk.image_memory_count = 0;
}

void vk_destroy_swapchain(void) {
  // The swapchain owns its images, so only the views made here are destroyed, and before the
  // swapchain itself. The semaphores are held one for each swapchain image, not for each frame
  // slot, and so they go here.
  for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
    if (vk.swapchain_image_views[i]) {
      YVK.vkDestroyImageView(vk.device, vk.swapchain_image_views[i], nullptr);
      vk.swapchain_image_views[i] = VK_NULL_HANDLE;
    }
    if (vk.rendering_finished[i]) {
      YVK.vkDestroySemaphore(vk.device, vk.rendering_finished[i], nullptr);
      vk.rendering_finished[i] = VK_NULL_HANDLE;
    }
  }
  if (vk.swapchain) {
    YVK.vkDestroySwapchainKHR(vk.device, vk.swapchain, nullptr);
    vk.swapchain = VK_NULL_HANDLE;
  }
  // After this, loops over the swapchain's images do nothing until a new swapchain sets the count.
  vk.swapchain_image_count = 0;
}

void vk_destroy_sync_primitives(void) {
  for (int i = 0; i < NUM_FRAME_SLOTS; i++) {
    if (vk.tess[i].image_acquired) YVK.vkDestroySemaphore(vk.device, vk.tess[i].image_acquired, nullptr);
    if (vk.tess[i].rendering_finished_fence)
      YVK.vkDestroyFence(vk.device, vk.tess[i].rendering_finished_fence, nullptr);
    vk.tess[i].image_acquired = VK_NULL_HANDLE;
    vk.tess[i].rendering_finished_fence = VK_NULL_HANDLE;
    // Cleared along with the fence, so that nobody waits on a handle that no longer exists.
    vk.tess[i].fence_pending = 0;
  }
}

// ---------------------------------------------------------------- the back-end table
namespace {

void VB_Initialize(rendererConfig_t *config) {
  // Must come first: vk_initialize reads vk_config when it names the device.
  vk_config = config;
  vk_initialize();
}
void VB_Shutdown(int32_t code) { vk_shutdown(code); }
void VB_ReleaseLevel(void) { vk_release_resources(); }
void VB_WaitIdle(void) { vk_wait_idle(); }
void VB_AllocateDescriptorSets(void) { vk_init_descriptors(); }
void VB_CreateImage(struct image_s *image, int32_t width, int32_t height, int32_t format, int32_t levels) {
  // The image manager's format codes are the device's format numbers.
  vk_create_image(width, height, (VkFormat)format, levels, image);
}
void VB_UploadImageData(struct image_s *image, int32_t x, int32_t y, int32_t width, int32_t height, qboolean mipmap,
                        const byte *pixels, int64_t length, int32_t bytesPerTexel) {
  vk_upload_image_data(image, x, y, width, height, mipmap, pixels, length, bytesPerTexel);
}
void VB_UpdateImageDescriptor(struct image_s *image, int32_t minMode, int32_t magFilter) {
  vk_update_image_descriptor(image, qtrue, minMode, magFilter);
}
void VB_DestroyImage(struct image_s *image) { vk_destroy_image(image); }
void VB_CreateStandardPipelines(void) {
  vk_create_standard_pipelines();
  vk_create_post_process_pipelines();
  // The two calls above add to the pipeline counts, so the status is refreshed once both are done.
  vk_update_status();
}
// The search may add an entry or create a handle, so the counts in the status are refreshed before
// the index is returned.
int32_t VB_FindPipeline(int32_t start, const vk_pipeline_def_t *def, qboolean createNow) {
  const int32_t index = vk_find_pipeline(start, def, createNow);
  vk_update_status();
  return index;
}
void VB_GetPipelineDef(int32_t index, vk_pipeline_def_t *def) { vk_get_pipeline_def(index, def); }
int32_t VB_MaxBoundDescriptorSets(void) { return (int32_t)vk.max_bound_descriptor_sets; }
qboolean VB_Bloom(void) { return vk_bloom(); }
void VB_ReadPixels(byte *buffer, int32_t width, int32_t height) { vk_read_pixels(buffer, width, height); }
void VB_RebuildGammaPipelines(void) { vk_update_post_process_pipelines(); }
void VB_BeginFrame(qboolean screenMapFirst) { vk_begin_frame(screenMapFirst); }
void VB_EndFrame(void) { vk_end_frame(); }
void VB_BeginMainPass(void) {
  if (!vk.frame_recording) {
    return;
  }
  // Vulkan does not allow one render pass to begin inside another, so an open one, such as the
  // screen map's, is ended first.
  if (vk.render_pass_active) {
    vk_end_render_pass();
  }
  vk_begin_main_render_pass();
}
void VB_ClearColor(const float rgba[4]) { vk_clear_color(rgba); }
void VB_ClearDepth(qboolean stencil) { vk_clear_depth(stencil); }
// Both sizes are ignored. The call only makes the next draw set its state again and pushes the
// matrix anew.
void VB_Set2D(int32_t, int32_t) {
  // The next draw sets its viewport and scissor again, over the whole image.
  if (!vk.frame_recording) {
    return;
  }
  vk.cmd->depth_range = -1;
  vk_update_mvp(nullptr);
}
void VB_SetViewport(const int32_t viewport[4], const int32_t scissor[4]) {
  // The view is stored even when no frame is being recorded; only the reset of the slot's depth
  // range below depends on a frame. The lengths are those of the destinations, so the caller's
  // arrays must be at least that large.
  memcpy(vk.view.viewport, viewport, sizeof(vk.view.viewport));
  memcpy(vk.view.scissor, scissor, sizeof(vk.view.scissor));
  // The view being set up is the one whose projection the next 3D draws use.
  memcpy(vk.view.projection, backEnd.viewParms.projectionMatrix, sizeof(vk.view.projection));
  if (vk.frame_recording) {
    vk.cmd->depth_range = -1;
  }
}
// The front end's model-view of the next draws (identity when null), pushed with the
// projection of the view being drawn.
void VB_UpdateMVP(const float *modelView) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Stored with or without a frame, so a matrix set early is there for the first push. The push
  // itself needs a command buffer that is recording.
  memcpy(vk_world.model_view_matrix, modelView ? modelView : identity, sizeof(vk_world.model_view_matrix));
  if (vk.frame_recording) {
    vk_update_mvp(nullptr);
  }
}
void VB_BindPipeline(uint32_t pipeline) {
  if (vk.frame_recording) {
    // VB_NO_PIPELINE, which is ~0u, arrives in vk_bind_pipeline as -1 after this cast.
    vk_bind_pipeline((int32_t)pipeline);
  }
}
void VB_BindIndexes(const struct tessBatch_s *batch) {
  if (!vk.frame_recording) {
    return;
  }
  if (batch->vboMark) {
    // The queued items bind their own index buffers when they are drawn.
    vk.cmd->index_count = 0;
    return;
  }
  // A batch held in ordinary memory has its indexes handed over at each bind, unlike a static one,
  // whose indexes come with the queued items.
  vk_bind_index_ext(batch->numIndexes, batch->indexes);
}
// The batch's arrays by stream number: the stage's colours and coordinates, or for
// the image pipelines the batch's own.
void VB_BatchSources(const tessBatch_t *batch, qboolean stage, const void *sources[MAX_VERTEX_STREAMS]) {
  // Streams 0 and 5 are positions and normals in both modes. Streams 1, 6 and 7 are the colours of
  // the three bundles, and 2, 3 and 4 their coordinates.
  sources[0] = batch->xyz;
  sources[5] = batch->normal;
  if (!stage) {
    // Image pipelines have one colour and one coordinate array, so every bundle's stream points to
    // the same one and no source is left unset.
    sources[1] = sources[6] = sources[7] = batch->color;
    sources[2] = sources[3] = sources[4] = batch->st;
    return;
  }
  static const int32_t colourStreams[NUM_BATCH_BUNDLES] = {1, 6, 7};
  for (int32_t b = 0; b < NUM_BATCH_BUNDLES; b++) {
    sources[colourStreams[b]] = batch->svars.colors[b];
    // A stage may point straight at coordinates that exist already; without such a pointer the
    // array computed for the stage is used. For bundle 1 the colours go to stream 6 and the
    // coordinates to stream 3.
    sources[2 + b] = batch->svars.texcoordPtr[b] ? (const void *)batch->svars.texcoordPtr[b]
                                                 : (const void *)batch->svars.texcoords[b];
  }
}
// Where each stream of a static batch lies in the static world buffer: positions and
// normals in the shader's region, colours and coordinates in the arrays of the stage
// being drawn (the light pass's stage in a light pass). A stream the stage has no array
// for reads the positions, which every region holds for all its vertexes.
void VB_StaticOffsets(const tessBatch_t *batch, VkDeviceSize offsets[MAX_VERTEX_STREAMS]) {
  const shader_t *shader = batch->shader;
  // Stays null when the light stage or current stage is out of range or there are no stages. Then
  // only positions and normals get their own offsets, and every other stream reads the positions.
  const shaderStage_t *stage = nullptr;
  if (batch->dlightPass) {
    if (shader->dlightStage >= 0 && shader->dlightStage < MAX_SHADER_STAGES) stage = shader->stages[shader->dlightStage];
  } else if (batch->xstages && batch->currentStage >= 0 && batch->currentStage < MAX_SHADER_STAGES) {
    stage = batch->xstages[batch->currentStage];
  }
  for (int32_t i = 0; i < MAX_VERTEX_STREAMS; i++) {
    offsets[i] = (VkDeviceSize)shader->vboPositionOffset;
  }
  offsets[5] = (VkDeviceSize)shader->vboNormalOffset;
  if (!stage) {
    return;
  }
  static const int32_t colourStreams[NUM_BATCH_BUNDLES] = {1, 6, 7};
  for (int32_t b = 0; b < NUM_BATCH_BUNDLES; b++) {
    // The input bits for bundles 0, 1 and 2 are 0x02, 0x04, 0x08 for colours and 0x10, 0x20, 0x40
    // for coordinates. In vboOffsets the colours take places 0 to 2 and the coordinates 3 to 5.
    // Bundle 1 with bit 0x20 set thus puts vboOffsets[4] into stream 3.
    if (stage->vertexInputs & (0x02u << b)) offsets[colourStreams[b]] = (VkDeviceSize)stage->vboOffsets[b];
    if (stage->vertexInputs & (0x10u << b)) offsets[2 + b] = (VkDeviceSize)stage->vboOffsets[3 + b];
  }
}
void VB_BindGeometry(const struct tessBatch_s *batch, uint32_t flags) {
  if (!vk.frame_recording) {
    return;
  }
  // A static batch already lies in the world buffer and needs only offsets. Any other batch passes
  // pointers to its arrays and its vertex count. The flags go on unchanged and say which streams
  // to bind.
  if (batch->vboMark) {
    VkDeviceSize offsets[MAX_VERTEX_STREAMS];
    VB_StaticOffsets(batch, offsets);
    vk_bind_static_geometry(offsets, flags);
    return;
  }
  const void *sources[MAX_VERTEX_STREAMS];
  VB_BatchSources(batch, qtrue, sources);
  vk_bind_geometry_streams(sources, batch->numVertexes, flags);
}
void VB_Draw(const struct tessBatch_s *batch, int32_t depthRange, qboolean indexed) {
  if (!vk.frame_recording) {
    return;
  }
  if (batch->vboMark) {
    // The queue's runs and copied indexes, each through the index-buffer and draw slots.
    if (vk_prepare_draw(depthRange)) {
      R_VBODrawQueued(batch->shader);
    }
    return;
  }
  vk_draw_geometry(depthRange, indexed, batch->numVertexes);
}
void VB_CreateStaticBuffer(const byte *data, int32_t size) {
  if (!vk.device || !data || size <= 0) {
    return;
  }
  // Only a replacement has to wait. For the first buffer there is nothing the device could still
  // be reading, so the wait is skipped.
  if (vk.vbo.vertex_buffer) {
    // The previous level's buffer may still be read by a frame.
    vk_close_open_frame();
    vk_wait_idle();
  }
  vk_create_vbo(data, (VkDeviceSize)size);
}
// Returns the byte offset of the copied indexes, in the form VB_BindIndexBuffer takes. The value
// ~0u from the upload means failure and becomes -1, the same answer as for no frame or an empty
// list, and VB_BindIndexBuffer ignores a negative offset.
int32_t VB_UploadIndexes(int32_t count, const uint32_t *indexes) {
  if (!vk.frame_recording || count <= 0) {
    return -1;
  }
  const uint32_t offset = vk_upload_indexes(count, indexes);
  return offset == ~0u ? -1 : (int32_t)offset;
}
void VB_BindIndexBuffer(int32_t buffer, int32_t offset) {
  if (!vk.frame_recording || offset < 0) {
    return;
  }
  // Indexes share a buffer with vertexes: those of the static world lie in the level's buffer, and
  // those copied for this frame in the current slot's geometry buffer. An offset is valid only
  // with the buffer it came from.
  const VkBuffer handle = buffer == STATIC_BUFFER_WORLD ? vk.vbo.vertex_buffer : vk.cmd->vertex_buffer;
  if (handle) {
    vk_bind_index_buffer(handle, (VkDeviceSize)offset);
  }
}
void VB_DrawIndexed(int32_t count, int32_t firstIndex) {
  if (vk.frame_recording && count > 0 && firstIndex >= 0) {
    vk_draw_indexed((uint32_t)count, (uint32_t)firstIndex);
  }
}
// Returns -1 when no frame is being recorded, since there is no slot to write the uniforms to.
int32_t VB_PushUniforms(const void *uniforms) { return vk.frame_recording ? vk_push_uniforms(uniforms) : -1; }
uint64_t VB_ScreenMapDescriptor(void) {
  // Gives 0, a null descriptor, until the screen map has been drawn, so callers must test the
  // value before binding it.
  return backEnd.doneScreenMap ? (uint64_t)vk.screenMap.color_descriptor : 0;
}
// A table entry the device lacks is an index past the cache: binding it binds nothing,
// and nothing is drawn until a pipeline is bound again.
const uint32_t VB_NO_PIPELINE = ~0u;
// Negative indexes mark pipelines that were not made. They all become the one value that callers
// compare against or pass on to VB_BindPipeline.
uint32_t VB_Pick(int32_t index) { return index < 0 ? VB_NO_PIPELINE : (uint32_t)index; }
uint32_t VB_StandardPipeline(int32_t table, int32_t a, int32_t b, int32_t c, int32_t d) {
  // These match the array dimensions [2][3][2] of the fog and light tables. An argument out of
  // range yields VB_NO_PIPELINE and no read past the end.
  const bool a2 = a >= 0 && a < 2, b3 = b >= 0 && b < 3, c2 = c >= 0 && c < 2;
  switch (table) {
    // The first argument wins over the second: a = 1 with b = 1 picks row 1, a = 0 with b = 1
    // picks row 2, and both zero pick row 0. Any nonzero value counts as 1, so no range test is
    // needed.
    case DRAW_PIPELINE_TRIS:
      // Green for the static buffer's surfaces, red for light passes, white otherwise.
      return VB_Pick(vk.wireframe_pipelines[a ? 1 : (b ? 2 : 0)][c ? 1 : 0]);
    case DRAW_PIPELINE_NORMALS:
      return VB_Pick(vk.line_overlay_pipeline);
    case DRAW_PIPELINE_FOG:
      return a2 && b3 && c2 ? VB_Pick(vk.fog_blend_pipelines[a][b][c]) : VB_NO_PIPELINE;
    case DRAW_PIPELINE_DLIGHT:
      return a2 && b3 && c2 ? VB_Pick(vk.dlight_blend_pipelines[a][b][c]) : VB_NO_PIPELINE;
    case DRAW_PIPELINE_LIGHT:
      if (!b3 || !c2) return VB_NO_PIPELINE;
      // Here a only chooses between the linear and the ordinary table, and d packs two switches in
      // its low bits. For d = 2 the last two indexes are 0 and 1, for d = 3 both are 1; higher
      // bits are ignored.
      return VB_Pick(a ? vk.linear_light_pass_pipelines[b][c][d & 1][(d >> 1) & 1]
                       : vk.light_pass_pipelines[b][c][d & 1][(d >> 1) & 1]);
    case DRAW_PIPELINE_BEAM:
      return VB_Pick(vk.strip_additive_pipeline);
    case DRAW_PIPELINE_AXIS:
      return VB_Pick(vk.wide_line_pipeline);
    default:
      return VB_NO_PIPELINE;
  }
}
uint32_t VB_EffectPipeline(int32_t kind, int32_t a, int32_t b) {
  switch (kind) {
    case EFFECT_PIPELINE_SKY:
      return VB_Pick(vk.sky_pipeline);
    case EFFECT_PIPELINE_SHADOW_EDGES:
      // a picks the faces the stencil counts (front, back), b the mirrored view.
      return a >= 0 && a < 2 && b >= 0 && b < 2 ? VB_Pick(vk.shadow_edge_pipelines[a][b]) : VB_NO_PIPELINE;
    case EFFECT_PIPELINE_SHADOW_DARKEN:
      return VB_Pick(vk.shadow_darken_pipeline);
    case EFFECT_PIPELINE_POINT:
      return VB_Pick(vk.point_pipeline);  // none without fragment stores
    default:
      return VB_NO_PIPELINE;
  }
}
// Draws a batch in one call with one of three fixed pipelines, binding pipeline, indexes and
// streams itself. Any value other than the two debug kinds selects the 2D blend pipeline.
void VB_DrawImagePipeline(int32_t pipeline, const struct tessBatch_s *batch, qboolean indexed) {
  if (!vk.frame_recording) {
    return;
  }
  const int32_t index = pipeline == IMAGE_PIPELINE_DEBUG_SURFACE ? vk.additive_pipeline
                        : pipeline == IMAGE_PIPELINE_DEBUG_LINES ? vk.additive_lines_pipeline
                                                                 : vk.blend_2d_pipeline;
  // Tested before anything is bound, so a pipeline that does not exist leaves the current state
  // untouched.
  if (index < 0) {
    return;
  }
  vk_bind_pipeline(index);
  if (indexed) {
    vk_bind_index_ext(batch->numIndexes, batch->indexes);
  }
  const void *sources[MAX_VERTEX_STREAMS];
  VB_BatchSources(batch, qfalse, sources);
  // 0x02 and 0x10 are the first bundle's colour and coordinates, as in VB_StaticOffsets, so the
  // streams of the other bundles are not asked for.
  vk_bind_geometry_streams(sources, batch->numVertexes, 0x01 | 0x02 | 0x10);
  vk_draw_geometry(0, indexed, batch->numVertexes);
}
void VB_BindDescriptor(int32_t slot, uint64_t descriptor) {
  // The main layout has six sets only where the device binds that many.
  const int32_t sets = vk.max_bound_descriptor_sets >= 6 ? 6 : 4;
  if (vk.frame_recording && slot >= 0 && slot < sets) {
    vk_update_descriptor(slot, (VkDescriptorSet)descriptor);
  }
}

}  // namespace

const rendererBackEnd_t *RB_VulkanBackEnd(void) {
  // Drawing comes with the render targets and pipelines; until then the null back
  // end's drawing slots stand in, over a device that is really there.
  static rendererBackEnd_t table;
  // The null back end's table is copied first, on every call, so a slot not assigned below still
  // holds a function that can be called. A new slot in the table therefore works before it has a
  // Vulkan version.
  table = *RB_NullBackEnd();
  // The address of the live object, not a copy: later calls to vk_update_status reach the front
  // end without the table being fetched again.
  table.status = &vkStatus;
  table.Initialize = VB_Initialize;
  table.Shutdown = VB_Shutdown;
  table.ReleaseLevel = VB_ReleaseLevel;
  table.WaitIdle = VB_WaitIdle;
  table.AllocateDescriptorSets = VB_AllocateDescriptorSets;
  table.CreateImage = VB_CreateImage;
  table.UploadImageData = VB_UploadImageData;
  table.UpdateImageDescriptor = VB_UpdateImageDescriptor;
  table.DestroyImage = VB_DestroyImage;
  table.CreateStandardPipelines = VB_CreateStandardPipelines;
  table.FindPipeline = VB_FindPipeline;
  table.GetPipelineDef = VB_GetPipelineDef;
  table.MaxBoundDescriptorSets = VB_MaxBoundDescriptorSets;
  table.Bloom = VB_Bloom;
  table.ReadPixels = VB_ReadPixels;
  table.RebuildGammaPipelines = VB_RebuildGammaPipelines;
  table.BeginFrame = VB_BeginFrame;
  table.EndFrame = VB_EndFrame;
  table.BeginMainPass = VB_BeginMainPass;
  table.ClearColor = VB_ClearColor;
  table.ClearDepth = VB_ClearDepth;
  table.Set2D = VB_Set2D;
  table.SetViewport = VB_SetViewport;
  table.BindDescriptor = VB_BindDescriptor;
  table.DrawImagePipeline = VB_DrawImagePipeline;
  table.BindPipeline = VB_BindPipeline;
  table.BindIndexes = VB_BindIndexes;
  table.BindGeometry = VB_BindGeometry;
  table.Draw = VB_Draw;
  table.PushUniforms = VB_PushUniforms;
  table.ScreenMapDescriptor = VB_ScreenMapDescriptor;
  table.StandardPipeline = VB_StandardPipeline;
  table.CreateStaticBuffer = VB_CreateStaticBuffer;
  table.UploadIndexes = VB_UploadIndexes;
  table.BindIndexBuffer = VB_BindIndexBuffer;
  table.DrawIndexed = VB_DrawIndexed;
  table.UpdateMVP = VB_UpdateMVP;
  table.EffectPipeline = VB_EffectPipeline;
  // These five go straight to the functions without a VB_ wrapper, so any test for a recording
  // frame has to be made inside them.
  table.SetOrthoProjection = vk_set_ortho_projection;
  table.ProjectView = vk_project_view;
  table.BindFlareVisibility = vk_bind_flare_visibility;
  table.ReadFlareVisibility = vk_read_flare_visibility;
  table.ZeroFlareVisibility = vk_zero_flare_visibility;
  vk_update_status();
  // The table is static, so the pointer stays valid for the whole run, and each call returns the
  // same one.
  return &table;
}
