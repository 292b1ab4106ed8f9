// Render targets: the attachment images and their shared memory, the render passes and
// the framebuffers, made in that order at start and at every swapchain restart.
#include <cstring>

#include "renderer/rf_local.h"
#include "renderer_vk/vk_local.h"

namespace {

// Room for every attachment of the fullest set: nine bloom images, the off-screen
// colour, three screen-map images, the multisampled colour, the capture and the depth.
#define MAX_ATTACHMENTS_IN_POOL 16

// One image waiting for memory. Its view can't be made until the image is bound, so image_view
// keeps the address where vk_allocate_attachment_memory will write the view. That address has to
// stay valid until then. memory_offset is worked out there too, once the whole batch is known.
typedef struct {
  VkImage image;
  VkImageView *image_view;
  VkImageUsageFlags usage;
  VkMemoryRequirements reqs;
  VkFormat format;
  VkImageAspectFlags aspect_flags;
  VkAccessFlags access_flags;
  VkImageLayout image_layout;
  VkDeviceSize memory_offset;
} vk_attachment_t;

// The batch shared by the create functions and vk_allocate_attachment_memory. Only the first
// num_attachments entries mean anything. vk_create_render_targets empties the batch before filling
// it, and the allocation empties it again.
vk_attachment_t attachments[MAX_ATTACHMENTS_IN_POOL];
int32_t num_attachments;

void vk_add_attachment(VkImage image, VkImageView *view, VkImageUsageFlags usage, const VkMemoryRequirements *reqs,
                       VkFormat format, VkImageAspectFlags aspect, VkAccessFlags access, VkImageLayout layout) {
  // The test comes before the increment because index 15 is the last valid one. With 16 entries
  // pending, a further image would be written past the array. The code below relies on ri.Error
  // not coming back.
  if (num_attachments >= MAX_ATTACHMENTS_IN_POOL) {
    ri.Error(ERR_FATAL, "Attachments array ovrerlow");
  }
  vk_attachment_t *a = &attachments[num_attachments++];
  memset(a, 0, sizeof(*a));
  a->image = image;
  a->image_view = view;
  a->usage = usage;
  a->reqs = *reqs;
  a->format = format;
  a->aspect_flags = aspect;
  a->access_flags = access;
  a->image_layout = layout;
}

}  // namespace

// Makes the image object only. It has no memory yet, so it can't be used or viewed until it is
// bound. For attachments that happens in vk_allocate_attachment_memory. call_text is the text
// VK_CHECK gets for the call.
VkImage vk_create_image_2d(int32_t width, int32_t height, int32_t levels, VkSampleCountFlagBits samples,
                           VkFormat format, VkImageUsageFlags usage, const char *call_text) {
  VkImageCreateInfo create_desc;
  memset(&create_desc, 0, sizeof(create_desc));
  create_desc.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  create_desc.imageType = VK_IMAGE_TYPE_2D;
  create_desc.format = format;
  create_desc.extent.width = (uint32_t)width;
  create_desc.extent.height = (uint32_t)height;
  create_desc.extent.depth = 1;
  create_desc.mipLevels = (uint32_t)levels;
  create_desc.arrayLayers = 1;
  create_desc.samples = samples;
  create_desc.tiling = VK_IMAGE_TILING_OPTIMAL;
  create_desc.usage = usage;
  create_desc.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The image starts with no defined contents or usable layout. A layout transition must come
  // before its first use, which for attachments is recorded at the end of
  // vk_allocate_attachment_memory.
  create_desc.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage image;
  VK_CHECK(YVK.vkCreateImage(vk.device, &create_desc, nullptr, &image), call_text);
  return image;
}

// The image must already have memory bound. The zeroed descriptor supplies the rest: base level 0,
// base layer 0 and the identity component mapping, so the view covers the first levels mip levels
// of one layer.
void vk_create_view_2d(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t levels, VkImageView *view,
                       const char *call_text) {
  VkImageViewCreateInfo view_desc;
  memset(&view_desc, 0, sizeof(view_desc));
  view_desc.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view_desc.image = image;
  view_desc.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_desc.format = format;
  view_desc.subresourceRange.aspectMask = aspect;
  view_desc.subresourceRange.levelCount = levels;
  view_desc.subresourceRange.layerCount = 1;
  VK_CHECK(YVK.vkCreateImageView(vk.device, &view_desc, nullptr, view), call_text);
}

void vk_get_image_memory_requirements(VkImage image, VkMemoryRequirements *reqs) {
  // Both branches fill the same VkMemoryRequirements, so callers need not know which query ran.
  // The extended query takes its structures through pNext, and each sType must be set or the
  // driver can't tell what is chained.
  if (vk.dedicated_allocation) {
    VkMemoryDedicatedRequirementsKHR dedicated;
    memset(&dedicated, 0, sizeof(dedicated));
    dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS_KHR;
    VkMemoryRequirements2KHR reqs2;
    memset(&reqs2, 0, sizeof(reqs2));
    reqs2.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2_KHR;
    reqs2.pNext = &dedicated;
    VkImageMemoryRequirementsInfo2KHR info;
    memset(&info, 0, sizeof(info));
    info.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2_KHR;
    info.image = image;
    YVK.vkGetImageMemoryRequirements2KHR(vk.device, &info, &reqs2);
    *reqs = reqs2.memoryRequirements;
  } else {
    YVK.vkGetImageMemoryRequirements(vk.device, image, reqs);
  }
}

// Creates the image and queues it; *image_view is not written here but later, by
// vk_allocate_attachment_memory. image_layout is the layout the image is moved to once it has
// memory.
void vk_create_color_attachment(int32_t width, int32_t height, VkSampleCountFlagBits samples, VkFormat format,
                                VkImageUsageFlags usage, VkImage *image, VkImageView *image_view,
                                VkImageLayout image_layout, qboolean multisample) {
  // A multisampled image that no shader samples is only drawn to and resolved, so it can be marked
  // transient. Vulkan allows the transient bit only together with attachment usages, so a usage
  // with the sampled bit must not get it. The multisampled screen map is such a case, while the
  // main multisampled image does become transient.
  if (multisample && !(usage & VK_IMAGE_USAGE_SAMPLED_BIT)) {
    usage |= VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
  }
  *image = vk_create_image_2d(width, height, 1, samples, format, usage, "yvkCreateImage( vk.device, &create_desc, NULL, image )");
  VkMemoryRequirements reqs;
  vk_get_image_memory_requirements(*image, &reqs);
  vk_add_attachment(*image, image_view, usage, &reqs, format, VK_IMAGE_ASPECT_COLOR_BIT,
                    multisample ? VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT : VK_ACCESS_SHADER_READ_BIT, image_layout);
}

void vk_create_depth_attachment(int32_t width, int32_t height, VkSampleCountFlagBits samples, VkImage *image,
                                VkImageView *image_view) {
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  *image = vk_create_image_2d(width, height, 1, samples, vk.depth_format, usage, "yvkCreateImage( vk.device, &create_desc, NULL, image )");
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
  // The aspect serves both the view and the layout transition. A transition of a combined depth
  // and stencil image has to name both parts, so the stencil bit must be added when stencil is in
  // use, and vk.depth_format must then have a stencil part.
  if (r_stencilbits->integer) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
  VkMemoryRequirements reqs;
  vk_get_image_memory_requirements(*image, &reqs);
  vk_add_attachment(*image, image_view, usage, &reqs, vk.depth_format, aspect,
                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
}

namespace {

// Turns the queued batch into usable images: lay them out in one block, allocate it, bind each
// image, create the views, then move each image to its starting layout. The order is fixed, as
// binding needs the memory and a view needs a bound image. vk_create_render_targets always queues
// the main depth image, so the batch it hands over is never empty.
void vk_allocate_attachment_memory(void) {
  // Each call uses one slot of vk.image_memory, filled further down, so a free slot must exist
  // before anything is allocated.
  if (vk.image_memory_count >= MAX_ATTACHMENT_BLOCKS) {
    ri.Error(ERR_DROP, "vk.image_memory_count == %i", vk.image_memory_count);
  }
  VkDeviceSize offset = 0;
  uint32_t memoryTypeBits = ~0u;
  // Packs the images one after another, each start rounded up to that image's alignment. For
  // example, an image of size 1000 with alignment 256 takes offset 0 and ends at 1000; a second of
  // size 500 with alignment 1024 starts at 1024, and the block is 1524 bytes. The type bits are
  // combined with AND because one memory type must suit the whole batch: 0111 and 0110 leave 0110.
  for (int i = 0; i < num_attachments; i++) {
    attachments[i].memory_offset = vk_align_up(offset, attachments[i].reqs.alignment);
    offset = attachments[i].memory_offset + attachments[i].reqs.size;
    memoryTypeBits &= attachments[i].reqs.memoryTypeBits;
  }
  VkMemoryAllocateInfo alloc_info;
  memset(&alloc_info, 0, sizeof(alloc_info));
  alloc_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc_info.allocationSize = offset;
  if (num_attachments == 1 && (attachments[0].usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)) {
    // A lone transient image may live in memory the device only backs when it must.
    VkMemoryPropertyFlags found;
    const int32_t lazy = vk_find_memory_type_flags(
        memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, &found);
    alloc_info.memoryTypeIndex =
        lazy >= 0 ? (uint32_t)lazy : vk_find_memory_type(memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  } else {
    alloc_info.memoryTypeIndex = vk_find_memory_type(memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  }
  VkMemoryDedicatedAllocateInfoKHR dedicated;
  memset(&dedicated, 0, sizeof(dedicated));
  // A dedicated allocation belongs to exactly one image, so it is only possible for a batch of
  // one. That image sits at offset 0 and the block is exactly its required size, as Vulkan
  // demands. With the off-screen path disabled, the depth image is such a batch.
  if (num_attachments == 1 && vk.dedicated_allocation) {
    dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO_KHR;
    dedicated.image = attachments[0].image;
    alloc_info.pNext = &dedicated;
  }
  VkDeviceMemory memory;
  VK_CHECK(YVK.vkAllocateMemory(vk.device, &alloc_info, nullptr, &memory),
           "yvkAllocateMemory( vk.device, &alloc_info, NULL, &memory )");
  char name[64];
  Com_sprintf(name, sizeof(name), "framebuffer memory chunk %i", vk.image_memory_count);
  VK_NAME(memory, name, VK_DEBUG_REPORT_OBJECT_TYPE_DEVICE_MEMORY_EXT);
  vk.image_memory[vk.image_memory_count++] = memory;

  // Binding comes before the view, since Vulkan refuses a view of an image without memory. The
  // view is written through the stored pointer, which puts it straight into the field the creating
  // call named.
  for (int i = 0; i < num_attachments; i++) {
    VK_CHECK(YVK.vkBindImageMemory(vk.device, attachments[i].image, memory, attachments[i].memory_offset),
             "yvkBindImageMemory( vk.device, attachments[ i ].image, memory, attachments[ i ].memory_offset )");
    vk_create_view_2d(attachments[i].image, attachments[i].format, attachments[i].aspect_flags, 1,
                      attachments[i].image_view,
                      "yvkCreateImageView( vk.device, &view_desc, NULL, attachments[ i ].image_view )");
  }
  // One command buffer carries the transitions for the whole batch. The old layout is UNDEFINED
  // because nothing in the images is worth keeping. Passes that load or keep a resting layout,
  // such as the bloom and main passes, expect their images to be in it from the first frame on.
  VkCommandBuffer command_buffer = vk_begin_command_buffer();
  for (int i = 0; i < num_attachments; i++) {
    vk_record_image_layout_transition(command_buffer, attachments[i].image, attachments[i].aspect_flags, 0,
                                      VK_IMAGE_LAYOUT_UNDEFINED, attachments[i].access_flags,
                                      attachments[i].image_layout);
  }
  vk_end_command_buffer(command_buffer);
  // Empties the batch, because an image may be bound to memory only once and a later call must not
  // see these entries again.
  num_attachments = 0;
}

void name_image_and_view(VkImage image, VkImageView view, const char *imageName, const char *viewName) {
  VK_NAME(image, imageName, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_EXT);
  VK_NAME(view, viewName, VK_DEBUG_REPORT_OBJECT_TYPE_IMAGE_VIEW_EXT);
}

}  // namespace

// Decides from the settings which images exist, queues them and gives them memory in one go.
// Without vk.offscreen only the depth image is made, as drawing goes straight to the swapchain
// images. Names are set last because the views don't exist before the allocation.
void vk_create_render_targets(void) {
  num_attachments = 0;
  const VkImageUsageFlags sampled =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (vk.offscreen) {
    if (r_bloom->integer) {
      int32_t width = rl.captureWidth, height = rl.captureHeight;
      vk_create_color_attachment(width, height, VK_SAMPLE_COUNT_1_BIT, vk.bloom_format, sampled, &vk.bloom_image[0],
                                 &vk.bloom_image_view[0], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, qfalse);
      // Image 0 has the full capture size, then each half-size step gets a pair. From 1920x1080,
      // images 1 and 2 are 960x540, 3 and 4 are 480x270, 5 and 6 are 240x135, and 7 and 8 are
      // 120x67, the odd height rounding down. BLOOM_PASSES must be even, or i + 1 would run past
      // the last image. vk_create_framebuffer_set repeats this halving and must stay in step with
      // it.
      for (int i = 1; i < BLOOM_PASSES + 1; i += 2) {
        width /= 2;
        height /= 2;
        for (int j = 0; j < 2; j++) {
          vk_create_color_attachment(width, height, VK_SAMPLE_COUNT_1_BIT, vk.bloom_format, sampled,
                                     &vk.bloom_image[i + j], &vk.bloom_image_view[i + j],
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, qfalse);
        }
      }
    }
    vk_create_color_attachment(vk_config->vidWidth, vk_config->vidHeight, VK_SAMPLE_COUNT_1_BIT, vk.color_format,
                               sampled, &vk.offscreen_image, &vk.offscreen_image_view,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, qfalse);
    const VkSampleCountFlagBits mapSamples = (VkSampleCountFlagBits)vk.screenMap.samples;
    const VkImageUsageFlags mapUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The multisampled screen map exists only when it has more than one sample; otherwise the pass
    // draws directly into the single-sample image made next. The depth image below uses mapSamples
    // as well, because colour and depth drawn in one subpass need the same sample count.
    if (vk.screenMap.samples > 1) {
      vk_create_color_attachment(vk.screenMap.width, vk.screenMap.height, mapSamples, vk.color_format, mapUsage,
                                 &vk.screenMap.image_msaa, &vk.screenMap.image_view_msaa,
                                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, qtrue);
    }
    vk_create_color_attachment(vk.screenMap.width, vk.screenMap.height, VK_SAMPLE_COUNT_1_BIT, vk.color_format,
                               mapUsage, &vk.screenMap.image, &vk.screenMap.image_view,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, qfalse);
    vk_create_depth_attachment(vk.screenMap.width, vk.screenMap.height, mapSamples, &vk.screenMap.depth_image,
                               &vk.screenMap.depth_image_view);
    if (vk.msaa_active) {
      vk_create_color_attachment(vk_config->vidWidth, vk_config->vidHeight, (VkSampleCountFlagBits)sample_count,
                                 vk.color_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, &vk.msaa_image,
                                 &vk.msaa_image_view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, qtrue);
    }
    if (r_ext_supersample->integer) {
      vk_create_color_attachment(rl.captureWidth, rl.captureHeight, VK_SAMPLE_COUNT_1_BIT, vk.capture_format,
                                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                 &vk.capture.image, &vk.capture.image_view, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 qfalse);
    }
  }
  // Made in both modes, since the main pass uses depth whether it draws off-screen or to the
  // swapchain. Its sample count must equal that of the colour image drawn with it, so sample_count
  // has to be 1 whenever vk.msaa_active is off.
  vk_create_depth_attachment(vk_config->vidWidth, vk_config->vidHeight, (VkSampleCountFlagBits)sample_count,
                             &vk.depth_image, &vk.depth_image_view);
  vk_allocate_attachment_memory();

  name_image_and_view(vk.depth_image, vk.depth_image_view, "depth attachment", "depth attachment");
  if (vk.offscreen) {
    name_image_and_view(vk.offscreen_image, vk.offscreen_image_view, "color attachment", "color attachment");
  }
  // The handle itself tells whether the image belongs to the current configuration, and the first
  // bloom handle is used the same way below. The render pass and framebuffer code test
  // vk.capture.image too, so the handle must be null when no capture image exists.
  if (vk.capture.image) {
    name_image_and_view(vk.capture.image, vk.capture.image_view, "capture image", "capture image view");
  }
  if (vk.bloom_image[0]) {
    for (int i = 0; i < BLOOM_PASSES + 1; i++) {
      char name[64];
      Com_sprintf(name, sizeof(name), "bloom attachment %i", i);
      name_image_and_view(vk.bloom_image[i], vk.bloom_image_view[i], name, name);
    }
  }
}

// ---------------------------------------------------------------- render passes
namespace {

// Every pass waits for and is waited on by whatever touches its attachments around it:
// colour output, the fragment tests of the shared depth image, shader reads of the
// images it samples or that sample it, and the copies out of the capture image.
void vk_fill_dependencies(VkSubpassDependency deps[2]) {
  const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                      VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  const VkAccessFlags writes = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  const VkAccessFlags all = writes | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
  memset(deps, 0, 2 * sizeof(deps[0]));
  // Work before the pass has to finish first. The source access lists only writes, because a read
  // leaves nothing to make available. The destination lists reads and writes, as the pass may
  // load, test, blend, sample or overwrite.
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  deps[0].srcStageMask = stages | VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[0].dstStageMask = stages;
  deps[0].srcAccessMask = writes | VK_ACCESS_TRANSFER_WRITE_BIT;
  deps[0].dstAccessMask = all;
  // The matching edge out of the pass. Transfer read is added on the far side so that a copy out
  // of a finished image sees the completed colour writes.
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  deps[1].srcStageMask = stages;
  deps[1].dstStageMask = stages | VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[1].srcAccessMask = writes;
  deps[1].dstAccessMask = all | VK_ACCESS_TRANSFER_READ_BIT;
}

VkAttachmentDescription attachment(VkFormat format, VkSampleCountFlagBits samples, VkAttachmentLoadOp load,
                                   VkAttachmentStoreOp store, VkAttachmentLoadOp stencilLoad,
                                   VkAttachmentStoreOp stencilStore, VkImageLayout initial, VkImageLayout final) {
  VkAttachmentDescription a;
  memset(&a, 0, sizeof(a));
  a.format = format;
  a.samples = samples;
  a.loadOp = load;
  a.storeOp = store;
  a.stencilLoadOp = stencilLoad;
  a.stencilStoreOp = stencilStore;
  a.initialLayout = initial;
  a.finalLayout = final;
  return a;
}

// Builds a pass with one subpass and one colour output. resolve is null when nothing is
// multisampled, and depth is null for passes without depth. count must cover the highest index
// used in the references. The descriptors may live on the stack, as Vulkan reads them only during
// the create call.
VkRenderPass vk_make_render_pass(const VkAttachmentDescription *descs, uint32_t count,
                                 const VkAttachmentReference *color, const VkAttachmentReference *resolve,
                                 const VkAttachmentReference *depth, const char *name) {
  VkSubpassDescription subpass;
  memset(&subpass, 0, sizeof(subpass));
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = color;
  subpass.pResolveAttachments = resolve;
  subpass.pDepthStencilAttachment = depth;
  VkSubpassDependency deps[2];
  vk_fill_dependencies(deps);
  VkRenderPassCreateInfo desc;
  memset(&desc, 0, sizeof(desc));
  desc.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  desc.attachmentCount = count;
  desc.pAttachments = descs;
  desc.subpassCount = 1;
  desc.pSubpasses = &subpass;
  desc.dependencyCount = 2;
  desc.pDependencies = deps;
  VkRenderPass pass;
  VK_CHECK(YVK.vkCreateRenderPass(vk.device, &desc, nullptr, &pass),
           "yvkCreateRenderPass( vk.device, &desc, NULL, &vk.render_pass.main )");
  VK_NAME(pass, name, VK_DEBUG_REPORT_OBJECT_TYPE_RENDER_PASS_EXT);
  return pass;
}

// The main pass, or with continuing set the pass that goes on drawing into the main
// image after bloom.
VkRenderPass vk_create_main_pass(qboolean continuing) {
  // The slots are fixed: 0 is the single-sample colour image, 1 the depth and 2 the multisampled
  // colour. The framebuffer views are listed in the same order. Slot 2 is filled in regardless but
  // passed on only with multisampling.
  const qboolean fbo = r_fbo->integer ? qtrue : qfalse;
  const qboolean bloom = r_bloom->integer ? qtrue : qfalse;
  const qboolean stencil = r_stencilbits->integer ? qtrue : qfalse;
  const VkSampleCountFlagBits samples = (VkSampleCountFlagBits)sample_count;
  VkAttachmentDescription descs[3];
  const VkImageLayout colorLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // Slot 0 is stored in both variants because something reads it afterwards: the presentation
  // engine when drawing directly, or a later pass that samples it. The first pass need not keep
  // old contents, but the continuing pass must load what has been drawn so far.
  descs[0] = attachment(fbo ? vk.color_format : vk.present_format.format, VK_SAMPLE_COUNT_1_BIT,
                        continuing ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                        VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        fbo ? colorLayout : vk.initial_swapchain_layout,
                        fbo ? colorLayout : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  const VkImageLayout depthLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  if (continuing) {
    descs[1] = attachment(vk.depth_format, samples, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                          VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_DONT_CARE, depthLayout, depthLayout);
  } else {
    // Depth and stencil start cleared, and are kept only with bloom, because then the continuing
    // pass loads them. Without bloom nothing needs them after this pass, so the store can be
    // skipped. Change these store operations together with the load operations of the continuing
    // branch.
    descs[1] = attachment(vk.depth_format, samples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                          bloom ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE,
                          stencil ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                          stencil && bloom ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE,
                          depthLayout, depthLayout);
  }
  const VkImageLayout msLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // The samples survive the first pass only when the continuing pass will load them. After that
  // pass the resolved image in slot 0 holds the result and the samples can go.
  descs[2] = attachment(vk.color_format, samples, continuing ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                             : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                        !continuing && bloom ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, msLayout, msLayout);
  const VkAttachmentReference ref0 = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference ref1 = {1, depthLayout};
  const VkAttachmentReference ref2 = {2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const bool ms = vk.msaa_active;
  // With multisampling the pass draws into slot 2 and resolves into slot 0; without it, it draws
  // into slot 0 and has no resolve target. A resolve needs equal formats, and slot 0 has
  // vk.color_format only with r_fbo, so multisampling requires r_fbo.
  return vk_make_render_pass(descs, ms ? 3 : 2, ms ? &ref2 : &ref0, ms ? &ref0 : nullptr, &ref1,
                             continuing ? "render pass - post_bloom" : "render pass - main");
}

// A pass with one colour image and no depth. The old contents are not loaded, so pixels the draw
// doesn't cover are undefined. The image enters in the initial layout, is a colour attachment
// during the subpass, and is left in the final one.
VkRenderPass vk_create_single_pass(VkFormat format, VkImageLayout initial, VkImageLayout final, const char *name) {
  const VkAttachmentDescription desc =
      attachment(format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
                 VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, initial, final);
  const VkAttachmentReference ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  return vk_make_render_pass(&desc, 1, &ref, nullptr, nullptr, name);
}

}  // namespace

// Runs after the render targets, since vk.capture.image decides whether the capture pass exists.
// Passes are chosen by r_fbo while the images were chosen by vk.offscreen, so the two must agree.
// Without r_fbo the main pass already ends in the present layout and is the only one needed.
void vk_create_render_pass_set(void) {
  vk.render_pass.main = vk_create_main_pass(qfalse);
  if (!r_fbo->integer) {
    return;
  }
  const VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  if (r_bloom->integer) {
    vk.render_pass.post_bloom = vk_create_main_pass(qtrue);
    // Bloom images rest in the shader-read layout between passes, which is why both ends name it:
    // one pass writes an image and the next can sample it without a separate transition.
    vk.render_pass.bloom_extract = vk_create_single_pass(vk.bloom_format, read, read, "render pass - bloom_extract");
    for (int i = 0; i < BLOOM_PASSES; i++) {
      char name[64];
      Com_sprintf(name, sizeof(name), "render pass - blur %i", i);
      vk.render_pass.blur[i] = vk_create_single_pass(vk.bloom_format, read, read, name);
    }
  }
  if (vk.capture.image) {
    // Starting from UNDEFINED discards the previous capture, which is about to be replaced. The
    // pass leaves the image in the transfer-source layout, ready to be copied out.
    vk.render_pass.capture = vk_create_single_pass(vk.capture_format, VK_IMAGE_LAYOUT_UNDEFINED,
                                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, "render pass - capture");
  }
  vk.render_pass.gamma = vk_create_single_pass(vk.present_format.format, vk.initial_swapchain_layout,
                                               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, "render pass - gamma");

  const VkSampleCountFlagBits mapSamples = (VkSampleCountFlagBits)vk.screenMap.samples;
  const VkImageLayout depthLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  const VkImageLayout colorLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkAttachmentDescription descs[3];
  descs[0] = attachment(vk.color_format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                        VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        colorLayout, read);
  // Depth and stencil are cleared for each screen map and dropped afterwards, as no later pass
  // loads them. Because of this clear, vk_begin_render_pass must be given clear_values for this
  // pass.
  descs[1] = attachment(vk.depth_format, mapSamples, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, depthLayout, depthLayout);
  descs[2] = attachment(vk.color_format, mapSamples, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, colorLayout, colorLayout);
  const VkAttachmentReference ref0 = {0, colorLayout};
  const VkAttachmentReference ref1 = {1, depthLayout};
  const VkAttachmentReference ref2 = {2, colorLayout};
  // The screen map has its own sample count, so this tests vk.screenMap.samples and not
  // vk.msaa_active. Slots and resolve follow the same scheme as the main pass.
  const bool ms = vk.screenMap.samples > 1;
  vk.render_pass.screenmap = vk_make_render_pass(descs, ms ? 3 : 2, ms ? &ref2 : &ref0, ms ? &ref0 : nullptr, &ref1,
                                                 "render pass - screenmap");
}

// ---------------------------------------------------------------- framebuffers
namespace {

// The views must match the attachments of the pass in number, order, format and sample count, and
// none may be smaller than width by height. A framebuffer refers to its views, so it must be made
// anew whenever the images or the swapchain are.
VkFramebuffer vk_make_framebuffer(VkRenderPass pass, const VkImageView *views, uint32_t count, int32_t width,
                                  int32_t height, const char *name) {
  VkFramebufferCreateInfo desc;
  memset(&desc, 0, sizeof(desc));
  desc.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  desc.renderPass = pass;
  desc.attachmentCount = count;
  desc.pAttachments = views;
  desc.width = (uint32_t)width;
  desc.height = (uint32_t)height;
  desc.layers = 1;
  VkFramebuffer fb;
  VK_CHECK(YVK.vkCreateFramebuffer(vk.device, &desc, nullptr, &fb),
           "yvkCreateFramebuffer( vk.device, &desc, NULL, &vk.framebuffers.main[n] )");
  VK_NAME(fb, name, VK_DEBUG_REPORT_OBJECT_TYPE_FRAMEBUFFER_EXT);
  return fb;
}

}  // namespace

void vk_create_framebuffer_set(void) {
  // A window resized from outside may have a swapchain smaller than the window size
  // kept at start, and a framebuffer may not be larger than its images; the depth
  // image is the render size, which is the window size here.
  vk.window_extent.width = (uint32_t)rl.windowWidth;
  vk.window_extent.height = (uint32_t)rl.windowHeight;
  if (vk.window_extent.width > vk.swapchain_extent.width) vk.window_extent.width = vk.swapchain_extent.width;
  if (vk.window_extent.height > vk.swapchain_extent.height) vk.window_extent.height = vk.swapchain_extent.height;
  // Drawing directly puts the swapchain image and the depth image into one framebuffer, so the
  // size is also limited by the depth image. For example, a 1920x1080 window with a 1600x900
  // swapchain and 1280x720 render size ends at 1280x720. With r_fbo the gamma framebuffer holds
  // only the swapchain view and stays at 1600x900.
  if (!r_fbo->integer) {
    if (vk.window_extent.width > (uint32_t)vk_config->vidWidth) vk.window_extent.width = (uint32_t)vk_config->vidWidth;
    if (vk.window_extent.height > (uint32_t)vk_config->vidHeight)
      vk.window_extent.height = (uint32_t)vk_config->vidHeight;
  }
  if (r_fbo->integer) {
    const VkImageView views[3] = {vk.offscreen_image_view, vk.depth_image_view, vk.msaa_image_view};
    vk.framebuffers.main[0] = vk_make_framebuffer(vk.render_pass.main, views, vk.msaa_active ? 3 : 2,
                                                  vk_config->vidWidth, vk_config->vidHeight, "framebuffer - main");
    // The off-screen image does not depend on which swapchain image comes next, so one main
    // framebuffer serves them all and its handle is copied into each entry. It must therefore be
    // destroyed once, not once per entry. The gamma pass writes the swapchain image itself and
    // needs a framebuffer for each.
    for (uint32_t n = 0; n < vk.swapchain_image_count; n++) {
      vk.framebuffers.main[n] = vk.framebuffers.main[0];
      vk.framebuffers.gamma[n] = vk_make_framebuffer(vk.render_pass.gamma, &vk.swapchain_image_views[n], 1,
                                                     (int32_t)vk.window_extent.width,
                                                     (int32_t)vk.window_extent.height,
                                                     "framebuffer - gamma-correction");
    }
  } else {
    // Each swapchain image needs its own framebuffer here, but they share the one depth image. The
    // depth stages in the pass dependencies keep successive passes from overlapping on it.
    for (uint32_t n = 0; n < vk.swapchain_image_count; n++) {
      const VkImageView views[2] = {vk.swapchain_image_views[n], vk.depth_image_view};
      char name[64];
      Com_sprintf(name, sizeof(name), "framebuffer - main %i", (int)n);
      vk.framebuffers.main[n] = vk_make_framebuffer(vk.render_pass.main, views, 2, (int32_t)vk.window_extent.width,
                                                    (int32_t)vk.window_extent.height, name);
    }
  }
  if (!vk.offscreen) {
    return;
  }
  // The multisampled view comes last, so it can be left out by passing a count of 2 when the
  // screen map has a single sample.
  const VkImageView mapViews[3] = {vk.screenMap.image_view, vk.screenMap.depth_image_view,
                                   vk.screenMap.image_view_msaa};
  vk.framebuffers.screenmap = vk_make_framebuffer(vk.render_pass.screenmap, mapViews, vk.screenMap.samples > 1 ? 3 : 2,
                                                  vk.screenMap.width, vk.screenMap.height, "framebuffer - screenmap");
  if (vk.capture.image) {
    vk.framebuffers.capture = vk_make_framebuffer(vk.render_pass.capture, &vk.capture.image_view, 1, rl.captureWidth,
                                                  rl.captureHeight, "framebuffer - capture");
  }
  if (r_bloom->integer) {
    int32_t width = rl.captureWidth, height = rl.captureHeight;
    vk.framebuffers.bloom_extract = vk_make_framebuffer(vk.render_pass.bloom_extract, &vk.bloom_image_view[0], 1,
                                                        width, height, "framebuffer - bloom extraction");
    // Blur framebuffers are offset by one from the bloom images, because image 0 belongs to the
    // extraction. For k = 1 from 1920x1080, blur 2 and 3 get images 3 and 4 at 480x270.
    for (int k = 0; k < BLOOM_PASSES / 2; k++) {
      width /= 2;
      height /= 2;
      char name[64];
      for (int j = 0; j < 2; j++) {
        Com_sprintf(name, sizeof(name), "framebuffer - blur %i", 2 * k + j);
        // Both framebuffers of a pair are created against the even pass. The odd pass has the same
        // format, sample count and dependencies, so it is compatible and can be begun with its own
        // framebuffer.
        vk.framebuffers.blur[2 * k + j] = vk_make_framebuffer(vk.render_pass.blur[2 * k],
                                                              &vk.bloom_image_view[2 * k + 1 + j], 1, width, height,
                                                              name);
      }
    }
  }
}

// Records the start of a pass into the current command buffer, which must be recording with no
// other pass open. The area starts at 0,0 and must fit inside the framebuffer. vk.render_area and
// vk.render_pass_active keep the state for other code.
void vk_begin_render_pass(VkRenderPass render_pass, VkFramebuffer frame_buffer, qboolean clear_values,
                          uint32_t width, uint32_t height) {
  VkClearValue clear[3];
  memset(clear, 0, sizeof(clear));
  VkRenderPassBeginInfo begin_info;
  memset(&begin_info, 0, sizeof(begin_info));
  begin_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin_info.renderPass = render_pass;
  begin_info.framebuffer = frame_buffer;
  begin_info.renderArea.extent.width = width;
  begin_info.renderArea.extent.height = height;
  vk.render_area = begin_info.renderArea.extent;
  vk.render_pass_active = 1;
  // Needed for passes that clear depth, such as main and screenmap; post_bloom loads its contents
  // and needs none. Values are matched by attachment slot, so two are enough to reach depth in
  // slot 1. The zeroed array clears depth to 0, against which a LESS compare would reject every
  // fragment. depth_drawn is reset together with the clear.
  if (clear_values) {
    begin_info.clearValueCount = vk.msaa_active ? 3 : 2;
    begin_info.pClearValues = clear;
    vk_world.depth_drawn = 0;
  }
  YVK.vkCmdBeginRenderPass(vk.cmd->command_buffer, &begin_info, VK_SUBPASS_CONTENTS_INLINE);
}
