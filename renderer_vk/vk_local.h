// What the Vulkan back end's files share: the entry-point table, the device record
// (vk), the per-world record (vk_world) and the steps of start-up and teardown. The
// loader is never linked: every entry point comes through the window layer's look-up.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>

#include "renderer/rf_local.h"

// ---------------------------------------------------------------- the entry points
// Global ones, found with a null instance.
#define YVK_GLOBAL_FUNCS(X) \
  X(vkCreateInstance)       \
  X(vkEnumerateInstanceExtensionProperties)

// Instance-level ones, found with the instance.
#define YVK_INSTANCE_FUNCS(X)                 \
  X(vkCreateDevice)                           \
  X(vkDestroyInstance)                        \
  X(vkEnumerateDeviceExtensionProperties)     \
  X(vkEnumeratePhysicalDevices)               \
  X(vkGetDeviceProcAddr)                      \
  X(vkGetPhysicalDeviceFeatures)              \
  X(vkGetPhysicalDeviceFormatProperties)      \
  X(vkGetPhysicalDeviceMemoryProperties)      \
  X(vkGetPhysicalDeviceProperties)            \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkDestroySurfaceKHR)                      \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)     \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)

// Device-level ones, found through vkGetDeviceProcAddr; every one is required.
#define YVK_DEVICE_FUNCS(X)          \
  X(vkAllocateCommandBuffers)        \
  X(vkAllocateDescriptorSets)        \
  X(vkAllocateMemory)                \
  X(vkBeginCommandBuffer)            \
  X(vkBindBufferMemory)              \
  X(vkBindImageMemory)               \
  X(vkCmdBeginRenderPass)            \
  X(vkCmdBindDescriptorSets)         \
  X(vkCmdBindIndexBuffer)            \
  X(vkCmdBindPipeline)               \
  X(vkCmdBindVertexBuffers)          \
  X(vkCmdBlitImage)                  \
  X(vkCmdClearAttachments)           \
  X(vkCmdCopyBuffer)                 \
  X(vkCmdCopyBufferToImage)          \
  X(vkCmdCopyImage)                  \
  X(vkCmdDraw)                       \
  X(vkCmdDrawIndexed)                \
  X(vkCmdEndRenderPass)              \
  X(vkCmdNextSubpass)                \
  X(vkCmdPipelineBarrier)            \
  X(vkCmdPushConstants)              \
  X(vkCmdSetDepthBias)               \
  X(vkCmdSetScissor)                 \
  X(vkCmdSetViewport)                \
  X(vkCreateBuffer)                  \
  X(vkCreateCommandPool)             \
  X(vkCreateDescriptorPool)          \
  X(vkCreateDescriptorSetLayout)     \
  X(vkCreateFence)                   \
  X(vkCreateFramebuffer)             \
  X(vkCreateGraphicsPipelines)       \
  X(vkCreateImage)                   \
  X(vkCreateImageView)               \
  X(vkCreatePipelineCache)           \
  X(vkCreatePipelineLayout)          \
  X(vkCreateRenderPass)              \
  X(vkCreateSampler)                 \
  X(vkCreateSemaphore)               \
  X(vkCreateShaderModule)            \
  X(vkDestroyBuffer)                 \
  X(vkDestroyCommandPool)            \
  X(vkDestroyDescriptorPool)         \
  X(vkDestroyDescriptorSetLayout)    \
  X(vkDestroyDevice)                 \
  X(vkDestroyFence)                  \
  X(vkDestroyFramebuffer)            \
  X(vkDestroyImage)                  \
  X(vkDestroyImageView)              \
  X(vkDestroyPipeline)               \
  X(vkDestroyPipelineCache)          \
  X(vkDestroyPipelineLayout)         \
  X(vkDestroyRenderPass)             \
  X(vkDestroySampler)                \
  X(vkDestroySemaphore)              \
  X(vkDestroyShaderModule)           \
  X(vkDeviceWaitIdle)                \
  X(vkEndCommandBuffer)              \
  X(vkFlushMappedMemoryRanges)       \
  X(vkFreeCommandBuffers)            \
  X(vkFreeDescriptorSets)            \
  X(vkFreeMemory)                    \
  X(vkGetBufferMemoryRequirements)   \
  X(vkGetDeviceQueue)                \
  X(vkGetImageMemoryRequirements)    \
  X(vkGetImageSubresourceLayout)     \
  X(vkInvalidateMappedMemoryRanges)  \
  X(vkMapMemory)                     \
  X(vkQueueSubmit)                   \
  X(vkQueueWaitIdle)                 \
  X(vkResetCommandBuffer)            \
  X(vkResetDescriptorPool)           \
  X(vkResetFences)                   \
  X(vkUnmapMemory)                   \
  X(vkUpdateDescriptorSets)          \
  X(vkWaitForFences)                 \
  X(vkAcquireNextImageKHR)           \
  X(vkCreateSwapchainKHR)            \
  X(vkDestroySwapchainKHR)           \
  X(vkGetSwapchainImagesKHR)         \
  X(vkQueuePresentKHR)

// Device-level ones the device may lack.
#define YVK_OPTIONAL_FUNCS(X)          \
  X(vkGetBufferMemoryRequirements2KHR) \
  X(vkGetImageMemoryRequirements2KHR)  \
  X(vkDebugMarkerSetObjectNameEXT)

#define YVK_ALL_FUNCS(X) \
  YVK_GLOBAL_FUNCS(X)    \
  YVK_INSTANCE_FUNCS(X)  \
  YVK_DEVICE_FUNCS(X)    \
  YVK_OPTIONAL_FUNCS(X)

typedef struct {
#define YVK_FIELD(name) PFN_##name name;
  YVK_ALL_FUNCS(YVK_FIELD)
#undef YVK_FIELD
} yvkTable_t;

static_assert(sizeof(yvkTable_t) == (2 + 15 + 81 + 3) * sizeof(void *), "101 entry points");

extern yvkTable_t YVK;

// ---------------------------------------------------------------- records
#define MAX_SWAPCHAIN_IMAGES 16  // what acquire may return; the request is at most 8
#define MAX_ATTACHMENT_BLOCKS 15
#define BLOOM_PASSES 8
#define MAX_VK_SAMPLERS 32
#define MAX_IMAGE_CHUNKS 48
#define NUM_FRAME_SLOTS 2
#define MAX_VERTEX_STREAMS 8
#define MAX_VK_PIPELINES 1152
#define PIPELINE_VARIANTS 3  // screen map, main, post-bloom

#define GEOMETRY_BUFFER_SIZE (4 * 1024 * 1024)
#define IMAGE_CHUNK_SIZE (32 * 1024 * 1024)
#define IMAGE_CHUNK_SIZE_LARGE (64 * 1024 * 1024)

typedef struct {
  VkCommandBuffer command_buffer;
  VkSemaphore image_acquired;
  VkFence rendering_finished_fence;
  int32_t fence_pending;
  VkBuffer vertex_buffer;
  byte *vertex_buffer_ptr;
  VkDeviceSize vertex_buffer_offset;
  VkDescriptorSet uniform_descriptor;
  VkDeviceSize stream_offsets[MAX_VERTEX_STREAMS];
  // The draw state of the frame recorded into this slot: what is bound, so that a call
  // that would bind the same again is skipped.
  VkBuffer curr_index_buffer;
  VkDeviceSize curr_index_offset;
  uint32_t index_count;
  struct {
    VkDescriptorSet current[6];
    uint32_t offset[2];  // the dynamic offsets of slots 0 and 1
    int32_t start, end;  // the changed slots; start -1 when none changed
  } descriptor_set;
  int32_t depth_range;  // -1 forgotten
  VkRect2D scissor_rect;
  VkPipeline last_pipeline;
} vk_tess_t;

// One cached definition and its pipeline for each render-pass variant, built on first use.
typedef struct {
  vk_pipeline_def_t def;
  VkPipeline handles[PIPELINE_VARIANTS];
} vk_pipeline_t;

typedef struct {
  VkInstance instance;
  VkPhysicalDevice physical_device;
  VkSurfaceKHR surface;
  VkSurfaceFormatKHR base_format;
  VkSurfaceFormatKHR present_format;
  uint32_t queue_family_index;
  VkDevice device;
  VkQueue queue;

  VkSwapchainKHR swapchain;
  uint32_t swapchain_image_count;
  VkImage swapchain_images[MAX_SWAPCHAIN_IMAGES];
  VkImageView swapchain_image_views[MAX_SWAPCHAIN_IMAGES];
  // One per image, not per frame slot: the present of an image may still hold its
  // semaphore when the other slot's frame comes round; only acquiring the image again
  // tells that its last present let go of it.
  VkSemaphore rendering_finished[MAX_SWAPCHAIN_IMAGES];
  uint32_t swapchain_image_index;

  VkCommandPool command_pool;
  VkDeviceMemory image_memory[MAX_ATTACHMENT_BLOCKS];
  int32_t image_memory_count;

  struct {
    VkRenderPass main, screenmap, gamma, capture, bloom_extract;
    VkRenderPass blur[BLOOM_PASSES];
    VkRenderPass post_bloom;
  } render_pass;

  VkDescriptorPool descriptor_pool;
  VkDescriptorSetLayout set_layout_sampler, set_layout_uniform, set_layout_storage;
  VkPipelineLayout pipeline_layout, pipeline_layout_post_process, pipeline_layout_blend;
  VkDescriptorSet color_descriptor;

  VkImage offscreen_image;
  VkImageView offscreen_image_view;
  VkImage bloom_image[BLOOM_PASSES + 1];
  VkImageView bloom_image_view[BLOOM_PASSES + 1];
  VkDescriptorSet bloom_image_descriptor[BLOOM_PASSES + 1];
  // The full-screen passes of off-screen rendering; none exist without it.
  VkPipeline gamma_pass_pipeline;
  VkPipeline capture_pass_pipeline;
  VkPipeline extract_pass_pipeline;
  VkPipeline blur_pass_pipelines[BLOOM_PASSES];
  VkPipeline blend_pass_pipeline;
  VkImage depth_image;
  VkImageView depth_image_view;
  VkImage msaa_image;
  VkImageView msaa_image_view;
  struct {
    VkDescriptorSet color_descriptor;
    VkImage image;
    VkImageView image_view;
    VkImage image_msaa;
    VkImageView image_view_msaa;
    VkImage depth_image;
    VkImageView depth_image_view;
    int32_t width, height, samples;
  } screenMap;
  struct {
    VkImage image;
    VkImageView image_view;
  } capture;

  struct {
    VkFramebuffer blur[BLOOM_PASSES];
    VkFramebuffer bloom_extract;
    VkFramebuffer main[MAX_SWAPCHAIN_IMAGES];
    VkFramebuffer gamma[MAX_SWAPCHAIN_IMAGES];
    VkFramebuffer screenmap;
    VkFramebuffer capture;
  } framebuffers;

  vk_tess_t tess[NUM_FRAME_SLOTS];
  vk_tess_t *cmd;
  int32_t next_slot;

  struct {
    VkBuffer buffer;
    byte *buffer_ptr;
    VkDeviceMemory memory;
    VkDescriptorSet descriptor;
  } storage;

  uint32_t uniform_item_size;
  uint32_t uniform_alignment;
  uint32_t storage_alignment;

  struct {
    VkBuffer vertex_buffer;
    VkDeviceMemory buffer_memory;
  } vbo;

  VkDeviceMemory geometry_buffer_memory;
  VkDeviceSize geometry_buffer_size;
  VkDeviceSize geometry_buffer_size_wanted;

  struct {
    VkDeviceSize vertex_buffer_max;
    uint32_t push_size;
    uint32_t push_size_max;
  } stats;

  // The shader modules, by family; the single-texture per-stage-colour cells stay empty.
  struct {
    VkShaderModule vert[3][2][2][2];  // [textures - 1][colour per texture][env][fog]
    VkShaderModule frag[3][2][2];     // [textures - 1][colour per texture][fog]
    VkShaderModule frag_df;           // depth-only single texture
    VkShaderModule vert_ident, frag_ident;
    VkShaderModule light_vert[2];     // [fog]
    VkShaderModule light_frag[2][2];  // [linear][fog]
    VkShaderModule color_frag, color_vert;
    VkShaderModule fog_vert, fog_frag;
    VkShaderModule dot_vert, dot_frag;
    VkShaderModule bloom_frag, blur_frag, blend_frag;
    VkShaderModule gamma_frag, gamma_vert;
  } modules;

  VkPipelineCache pipelineCache;

  vk_pipeline_t pipeline_cache[MAX_VK_PIPELINES];
  int32_t pipeline_cache_count;
  int32_t standard_pipeline_count;  // a restart keeps the definitions below this
  int32_t live_pipelines;
  // The standard definitions' indexes; -1 for one the device cannot have.
  int32_t sky_pipeline;
  int32_t shadow_edge_pipelines[2][2];  // [culling][mirrored]
  int32_t shadow_darken_pipeline;
  int32_t fog_blend_pipelines[2][3][2];    // [kind][culling][depth bias]
  int32_t dlight_blend_pipelines[2][3][2];  // [kind][culling][depth bias]
  int32_t light_pass_pipelines[3][2][2][2];  // [culling][depth bias][fogged][absolute]
  int32_t linear_light_pass_pipelines[3][2][2][2];
  int32_t point_pipeline;
  int32_t wireframe_pipelines[3][2];  // [colour type][culling]
  int32_t line_overlay_pipeline;
  int32_t additive_pipeline;
  int32_t additive_lines_pipeline;
  int32_t blend_2d_pipeline;
  int32_t strip_additive_pipeline;
  int32_t wide_line_pipeline;

  int32_t frame_begun;
  // The frame's command buffer is recording; a frame a drop error left open still is.
  int32_t frame_recording;
  int32_t render_pass_active;
  // The frame has an acquired swapchain image to draw into and present.
  int32_t frame_has_image;
  int32_t frame_start_msec;
  VkExtent2D swapchain_extent;
  // Framebuffers over swapchain images: the window size, within the swapchain's extent.
  VkExtent2D window_extent;
  VkExtent2D render_area;  // of the pass being recorded
  // The current view as the executor last set it: viewport and scissor from the bottom
  // left of the rendered image, and the kind of portal it shows (0 the main view).
  struct {
    int32_t viewport[4];
    int32_t scissor[4];
    int32_t portal;
    float projection[16];
  } view;
  int32_t active;
  int32_t wide_lines, sampler_anisotropy, fragment_stores, dedicated_allocation, debug_markers;
  float max_anisotropy;
  float max_lod;
  VkFormat color_format, capture_format, depth_format, bloom_format;
  VkImageLayout initial_swapchain_layout;
  int32_t fast_clear;
  int32_t offscreen;
  int32_t blit_enabled;
  int32_t msaa_active;
  int32_t minimize_keeps_rendering;
  int32_t render_size_differs;
  int32_t blit_x0, blit_y0;
  int32_t blit_filter;
  int32_t render_width, render_height;
  float render_scale_x, render_scale_y;
  int32_t render_pass_variant;
  uint32_t image_chunk_size;
  uint32_t max_bound_descriptor_sets;
  uint32_t max_image_dimension;  // the device's largest side of a 2D image
} vk_state_t;

typedef struct {
  int32_t address_mode;
  int32_t gl_mag_filter;
  int32_t gl_min_filter;
  int32_t max_lod_1_0;
  int32_t noAnisotropy;
} vk_sampler_def_t;

typedef struct {
  VkDeviceMemory memory;
  VkDeviceSize used;
} vk_image_chunk_t;

typedef struct {
  int32_t num_samplers;
  vk_sampler_def_t sampler_def[MAX_VK_SAMPLERS];
  VkSampler samplers[MAX_VK_SAMPLERS];
  int32_t image_chunk_count;
  vk_image_chunk_t image_chunks[MAX_IMAGE_CHUNKS];
  VkBuffer staging_buffer;
  VkDeviceMemory staging_buffer_memory;
  VkDeviceSize staging_buffer_capacity;
  byte *staging_buffer_mapped;
  int32_t depth_drawn;
  float model_view_matrix[16];
} vk_world_t;

extern vk_state_t vk;
extern vk_world_t vk_world;
// Outside the record: they keep their values across a shutdown.
extern int32_t sample_count;
extern int32_t supported_sample_mask;
// The stream range the next geometry binding covers.
extern int32_t bind_first;
extern int32_t bind_count;
// The configuration the front end handed to the start.
extern rendererConfig_t *vk_config;

// ---------------------------------------------------------------- start-up and teardown
void vk_initialize(void);
// Code 1 keeps the instance and the surface for the next start on the same window.
void vk_shutdown(int32_t code);
void vk_wait_idle(void);
void vk_release_resources(void);
const char *vk_result_string(VkResult code);
// Puts vk's state into what the front end reads of the device.
void vk_update_status(void);
// A failed call: fatal "Vulkan: <call> returned <result name>".
void vk_fatal_call(const char *call, VkResult result);
#define VK_CHECK(call, text)               \
  do {                                     \
    const VkResult vk_result_ = (call);    \
    if (vk_result_ < 0) {                  \
      vk_fatal_call(text, vk_result_);     \
    }                                      \
  } while (0)

void vk_set_object_name(uint64_t handle, const char *name, VkDebugReportObjectTypeEXT type);
#define VK_NAME(handle, name, type) vk_set_object_name((uint64_t)(handle), name, type)

void vk_destroy_framebuffers(void);
void vk_destroy_pipelines(qboolean forget_definitions);
void vk_destroy_render_passes(void);
void vk_destroy_attachments(void);
void vk_destroy_swapchain(void);
void vk_destroy_geometry_buffers(void);
void vk_destroy_sync_primitives(void);

// ---------------------------------------------------------------- device
void vk_create_instance(void);
void vk_load_instance_functions(void);
void vk_choose_device(void);
void vk_load_device_functions(void);
void vk_derive_device_settings(const VkPhysicalDeviceProperties *props);
const char *vk_device_description(const VkPhysicalDeviceProperties *props);
const char *vk_vendor_name(uint32_t vendorID);
// Appends one extension name to the configuration's text within its limit.
void vk_append_extension_name(char *text, const char *name);

// ---------------------------------------------------------------- swapchain
qboolean vk_select_surface_format(VkPhysicalDevice physical_device, VkSurfaceKHR surface);
void get_depth_format(VkPhysicalDevice physical_device);
void create_swapchain(VkPhysicalDevice physical_device, VkDevice device, VkSurfaceKHR surface,
                      VkSurfaceFormatKHR surface_format, VkSwapchainKHR *swapchain);
void vk_create_sync_primitives(void);
const char *vk_present_mode_name(VkPresentModeKHR mode);
const char *vk_format_name(VkFormat format);

// ---------------------------------------------------------------- memory
uint32_t vk_find_memory_type(uint32_t memory_type_bits, VkMemoryPropertyFlags properties);
int32_t vk_find_memory_type_flags(uint32_t memory_type_bits, VkMemoryPropertyFlags properties,
                                  VkMemoryPropertyFlags *outFlags);
VkCommandBuffer vk_begin_command_buffer(void);
void vk_end_command_buffer(VkCommandBuffer command_buffer);
void vk_record_image_layout_transition(VkCommandBuffer command_buffer, VkImage image,
                                       VkImageAspectFlags image_aspect_flags,
                                       VkAccessFlags src_access_flags, VkImageLayout old_layout,
                                       VkAccessFlags dst_access_flags, VkImageLayout new_layout);
// Destroys a buffer and frees its memory, clearing both handles; null ones are skipped.
void vk_destroy_buffer(VkBuffer *buffer, VkDeviceMemory *memory);
// A buffer and memory of the given properties for it, not bound yet; failures are fatal
// with the two call texts.
void vk_create_bound_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                            VkBuffer *buffer, VkDeviceMemory *memory, const char *create_text,
                            const char *alloc_text);
// The value rounded up to a multiple of the alignment; 0 leaves it as it is.
VkDeviceSize vk_align_up(VkDeviceSize value, VkDeviceSize alignment);
// Asks for geometry buffers of the first power of two that holds end bytes: the frame
// that did not fit is dropped and the buffers grow at its end.
void vk_want_geometry_size(VkDeviceSize end);
void vk_create_geometry_buffers(VkDeviceSize size);
void vk_append_geometry(int32_t index, int32_t element_size, int32_t vertex_count,
                        const void *src);
void vk_create_storage_buffer(void);
void vk_destroy_storage_buffer(void);
void vk_bind_image_chunk(VkImage image, const VkMemoryRequirements *memory_requirements);
void vk_ensure_staging_buffer(VkDeviceSize size);
void vk_create_vbo(const byte *data, VkDeviceSize size);
void vk_release_vbo(void);
void vk_release_world_memory(void);

// ---------------------------------------------------------------- shader modules
#define VK_SHADER_MODULE_COUNT 50

// One compiled module of the build: its words, its size in bytes, its debug name and
// where its handle lives.
typedef struct {
  const uint32_t *code;
  uint32_t size;
  const char *name;
  VkShaderModule *handle;
} vk_spirv_module_t;

// In creation order.
extern const vk_spirv_module_t vk_spirv_modules[VK_SHADER_MODULE_COUNT];

VkShaderModule vk_create_shader_module(const uint32_t *code, uint32_t size);
void vk_create_shader_modules(void);
void vk_destroy_shader_modules(void);

// ---------------------------------------------------------------- render targets
// A 2D image of one layer, optimal tiling, starting undefined; and a 2D view of it.
VkImage vk_create_image_2d(int32_t width, int32_t height, int32_t levels, VkSampleCountFlagBits samples,
                           VkFormat format, VkImageUsageFlags usage, const char *call_text);
void vk_create_view_2d(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t levels, VkImageView *view,
                       const char *call_text);
void vk_get_image_memory_requirements(VkImage image, VkMemoryRequirements *reqs);
void vk_create_color_attachment(int32_t width, int32_t height, VkSampleCountFlagBits samples, VkFormat format,
                                VkImageUsageFlags usage, VkImage *image, VkImageView *image_view,
                                VkImageLayout image_layout, qboolean multisample);
void vk_create_depth_attachment(int32_t width, int32_t height, VkSampleCountFlagBits samples, VkImage *image,
                                VkImageView *image_view);
void vk_create_render_targets(void);
void vk_create_render_pass_set(void);
void vk_create_framebuffer_set(void);
void vk_begin_render_pass(VkRenderPass render_pass, VkFramebuffer frame_buffer, qboolean clear_values,
                          uint32_t width, uint32_t height);

// ---------------------------------------------------------------- textures and descriptors
struct image_s;
// Null when the request is sound, else what is wrong with it ("size", "level count").
const char *vk_check_image_request(int32_t width, int32_t height, int32_t levels, uint32_t max_dimension);
// The copy regions of an upload into an image of the given size and levels, and the
// bytes they take; -1 for a request outside the image (nothing is recorded then).
int32_t vk_build_upload_regions(int32_t image_width, int32_t image_height, int32_t image_levels, int32_t x,
                                int32_t y, int32_t width, int32_t height, qboolean mipmap, int32_t bytes_per_pixel,
                                VkBufferImageCopy regions[16], VkDeviceSize *total);
void vk_create_image(int32_t width, int32_t height, VkFormat format, int32_t mip_levels, struct image_s *image);
void vk_upload_image_data(struct image_s *image, int32_t x, int32_t y, int32_t width, int32_t height,
                          qboolean mipmap, const byte *pixels, int64_t length, int32_t bytes_per_pixel);
void vk_update_image_descriptor(struct image_s *image, qboolean mipmap, int32_t min_mode, int32_t mag_filter);
void vk_destroy_image(struct image_s *image);
void vk_forget_textures(void);
void vk_write_uniform_descriptor(VkDescriptorSet set, VkBuffer buffer);
void vk_init_descriptors(void);
// The colour, bloom and screen-map sets over the attachments of the time.
void vk_write_attachment_descriptors(void);

// ---------------------------------------------------------------- drawing
typedef struct {
  int32_t x, y, width, height;
} vk_rect_t;
void vk_get_viewport_rect(vk_rect_t *r);
// Returns the bottom edge before clamping, which callers ignore.
int32_t vk_get_scissor_rect(vk_rect_t *r);
void vk_reset_draw_state(void);
// Appends the streams the flags select (0x01 positions, 0x02/0x04/0x08 colours of
// bundles 0-2, 0x10/0x20/0x40 their coordinates, 0x80 normals), by stream number, and
// binds them; the sources are by stream number.
void vk_bind_geometry_streams(const void *const sources[MAX_VERTEX_STREAMS], int32_t vertex_count, uint32_t flags);
// The same streams of a batch drawn from the static world buffer: nothing is copied,
// every stream is bound from that buffer at its offset, by stream number.
void vk_bind_static_geometry(const VkDeviceSize offsets[MAX_VERTEX_STREAMS], uint32_t flags);
uint32_t vk_upload_indexes(int32_t count, const uint32_t *indexes);
void vk_bind_index_ext(int32_t count, const uint32_t *indexes);
void vk_bind_index_buffer(VkBuffer buffer, VkDeviceSize offset);
void vk_reset_descriptor(int32_t slot);
void vk_update_descriptor(int32_t slot, VkDescriptorSet set);
void vk_update_descriptor_offset(int32_t slot, uint32_t offset);
void vk_bind_descriptor_sets(void);
void vk_bind_pipeline_handle(VkPipeline pipeline, uint32_t shader_kind, uint32_t state_flags);
// The cached definition's pipeline for the current render pass.
void vk_bind_pipeline(int32_t index);
void vk_update_mvp(const float *matrix);
// The changed descriptor sets, the viewport and scissor of the depth-range mode; false
// when nothing may be drawn now (no pass, no pipeline, an overfull frame).
qboolean vk_prepare_draw(int32_t depth_range);
// An indexed draw from the bound index buffer, once the draw is prepared.
void vk_draw_indexed(uint32_t count, uint32_t first_index);
void vk_draw_geometry(int32_t depth_range, qboolean indexed, int32_t vertex_count);
void vk_clear_color(const float color[4]);
void vk_clear_depth(qboolean clear_stencil);
int32_t vk_push_uniforms(const void *uniforms);

// ---------------------------------------------------------------- effects
// The projection (column-major, as the view's) of an orthographic view of the viewport
// in window coordinates, depth = z x depth_scale + depth_offset.
void vk_ortho_projection(const int32_t viewport[4], float depth_scale, float depth_offset, float out[16]);
// The next draws use that projection, or the view's own again; both push the matrix.
void vk_set_ortho_projection(const int32_t viewport[4], float depth_scale, float depth_offset);
void vk_project_view(void);
// A flare record's storage word: bound as descriptor slot 0 for the next draws, read
// and cleared through the mapped buffer.
void vk_bind_flare_visibility(int32_t record);
uint32_t vk_read_flare_visibility(int32_t record);
void vk_zero_flare_visibility(int32_t record);

// ---------------------------------------------------------------- frames
qboolean vk_window_minimized(void);
void vk_begin_frame(qboolean screen_map_first);
void vk_end_frame(void);
// Ends, submits and presents a frame a drop error left recording.
void vk_close_open_frame(void);
void vk_begin_main_render_pass(void);
void vk_begin_screen_map_pass(void);
void vk_end_render_pass(void);
void vk_restart_swapchain(const char *caller_name);

// ---------------------------------------------------------------- pipelines
int32_t alloc_pipeline(const vk_pipeline_def_t *def);
int32_t vk_find_pipeline(int32_t start, const vk_pipeline_def_t *def, qboolean create_now);
VkPipeline vk_gen_pipeline(int32_t index);
void vk_get_pipeline_def(int32_t index, vk_pipeline_def_t *def);
VkPipeline create_pipeline(const vk_pipeline_def_t *def, int32_t variant);
void vk_create_standard_pipelines(void);

// ---------------------------------------------------------------- samplers
VkSampler vk_find_sampler(const vk_sampler_def_t *def);
void vk_destroy_samplers(void);

// ---------------------------------------------------------------- post-processing
// Programs of vk_create_post_process_pipeline.
enum { POST_PROGRAM_GAMMA = 0, POST_PROGRAM_BLOOM_EXTRACT = 1, POST_PROGRAM_BLOOM_BLEND = 2, POST_PROGRAM_CAPTURE = 3 };
void vk_create_post_process_pipeline(int32_t program, uint32_t width, uint32_t height);
void vk_create_blur_pass_pipeline(int32_t index, uint32_t width, uint32_t height, qboolean horizontal);
void vk_create_bloom_pipeline_set(void);
// The gamma pipeline and, with a capture image, the capture one; nothing without off-screen.
void vk_update_post_process_pipelines(void);
// Every post-processing pipeline the settings ask for, after the standard ones.
void vk_create_post_process_pipelines(void);
void vk_destroy_post_process_pipelines(void);
// The device's enumerant name of a format, or "#<number>".
const char *vk_format_string(VkFormat format);
// The largest red, green and blue values of a swapchain format; false for one the
// table does not know, which gets 8-bit limits.
qboolean vk_dither_limits(VkFormat format, int32_t limits[3]);
qboolean vk_bloom(void);
qboolean vk_render_bloom(void);
// What the draw state must bind again after bloom's passes: the pipeline, the
// matrix, viewport and scissor, and every descriptor slot that holds a set. The draw
// code gives the real one; without it there is nothing to restore.
void vk_restore_draw_state(void);
// The frame's end after its geometry: bloom, the capture and gamma passes with
// off-screen rendering, the end of the last pass and, when a capture is pending, the
// copy of the finished picture for the read-back.
// The caller then ends the command buffer, submits and presents.
void vk_post_end_frame(void);
// The part of the frame's end that belongs to the read-back: records the copy of the
// finished picture into the frame slot's own host image (after the last pass ended,
// before the present).
void vk_readback_record_frame_copy(void);
// Forgets the current slot's copy of its earlier frame; the device objects go with
// vk_readback_release.
void vk_readback_frame_ends(void);
void vk_readback_release(void);

// ---------------------------------------------------------------- read-back
// The finished picture as RGB rows, bottom row first; what lies outside the source
// image is black.
void vk_read_pixels(byte *buffer, int32_t width, int32_t height);
// Converts copied rows (top row first, row_pitch bytes apart, copy_width x
// copy_height pixels of format) into buffer (width x height RGB, bottom row first).
void vk_convert_readback(const byte *src, VkDeviceSize row_pitch, int32_t copy_width, int32_t copy_height,
                         VkFormat format, byte *buffer, int32_t width, int32_t height);

// The back-end table the front end drives.
const rendererBackEnd_t *RB_VulkanBackEnd(void);
