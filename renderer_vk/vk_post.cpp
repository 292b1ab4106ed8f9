// The full-screen passes of off-screen rendering: bloom (bright-pass extraction, four
// blurred levels added back onto the picture), the capture pass at the capture size and
// the gamma pass that puts the picture on the swapchain image.
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer_vk/vk_local.h"

namespace {

// The fragment constants every post-processing program gets.
typedef struct {
  // Field order is the interface to the shaders: the first field becomes constant 0 and depth_b
  // constant 8, each found by its position times four bytes.
  float gamma;
  float overbright_scale;
  float greyscale;
  float bloom_threshold;
  float bloom_intensity;
  int32_t dither;
  int32_t depth_r, depth_g, depth_b;
} vk_post_constants_t;
// The map entries assume tightly packed 4-byte fields. A tenth field means raising this size and
// also both nines in vk_create_post_process_pipeline.
static_assert(sizeof(vk_post_constants_t) == 36, "nine 4-byte constants");

// The cvars are read once, when a pipeline is built, and baked into it as specialization
// constants. A changed cvar therefore shows only after the pipeline that uses it is created again.
void vk_fill_post_constants(vk_post_constants_t *c) {
  // The reciprocal is stored, so an r_gamma of 1.25 reaches the shader as 0.8.
  c->gamma = 1.0f / r_gamma->value;
  // Each overbright bit doubles the scale: 0 bits give 1.0, 1 bit gives 2.0 and 2 bits give 4.0.
  c->overbright_scale = (float)(1 << tr.overbrightBits);
  c->greyscale = r_greyscale->value;
  c->bloom_threshold = r_bloom_threshold->value;
  c->bloom_intensity = r_bloom_intensity->value;
  c->dither = r_dither->integer;
  int32_t limits[3];
  // The limits are filled in even when the format is unknown, so after the warning the code goes
  // on with 255 for each channel.
  if (!vk_dither_limits(vk.present_format.format, limits)) {
    ri.Print(PRINT_ALL, "Format %s not recognized, dither to assume 8bpc\n",
             vk_format_string(vk.present_format.format));
  }
  // Despite the field names these are the largest channel values and not bit counts: a 5-6-5
  // format gives 31, 63 and 31.
  c->depth_r = limits[0];
  c->depth_g = limits[1];
  c->depth_b = limits[2];
}

// A pipeline slot is rebuilt in place: the old one may still be in flight.
void vk_release_pipeline_slot(VkPipeline *slot) {
  // An empty slot skips the wait, so building a pipeline for the first time does not stall the
  // device. Clearing the handle afterwards keeps a destroyed pipeline from being bound or
  // destroyed twice.
  if (*slot) {
    vk_wait_idle();
    YVK.vkDestroyPipeline(vk.device, *slot, nullptr);
    *slot = VK_NULL_HANDLE;
  }
}

// What differs between the full-screen pipelines; everything else is common.
typedef struct {
  // Only the fragment module varies; the vertex stage is vk.modules.gamma_vert for every pipeline
  // built from this description.
  VkShaderModule frag;
  VkRenderPass render_pass;
  // Must be the layout that is later passed to vk_draw_fullscreen with this pipeline, or the
  // descriptor sets bound there will not fit it.
  VkPipelineLayout layout;
  // Has to agree with the sample count of the render pass's attachments. Zero or less is taken as
  // 1.
  int32_t samples;
  qboolean additive;
  // Chooses whether a depth-stencil state is supplied at all. The one supplied has its tests and
  // depth writes switched off, so it never rejects a pixel.
  qboolean depth_state;
  // Serves as both viewport and scissor, and is fixed in the pipeline: a new size needs a new
  // pipeline.
  VkRect2D rect;
  // Read only while the pipeline is being created, so callers may point it at their own locals.
  const VkSpecializationInfo *constants;
  const char *name;
} vk_fullscreen_t;

// Fills in every create structure from zero, so whatever is not set below is off or empty. The
// caller owns the returned pipeline and stores it in its slot; this function neither looks at nor
// frees what the slot held before.
VkPipeline vk_create_fullscreen_pipeline(const vk_fullscreen_t *f) {
  VkPipelineShaderStageCreateInfo stages[2];
  memset(stages, 0, sizeof(stages));
  for (int i = 0; i < 2; i++) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].pName = "main";
  }
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vk.modules.gamma_vert;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = f->frag;
  stages[1].pSpecializationInfo = f->constants;

  // The vertex program makes its four corners from the vertex index.
  VkPipelineVertexInputStateCreateInfo vertex_input;
  // With no bindings or attributes declared, the draw needs no vertex buffer.
  memset(&vertex_input, 0, sizeof(vertex_input));
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;

  VkPipelineInputAssemblyStateCreateInfo input_assembly;
  memset(&input_assembly, 0, sizeof(input_assembly));
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  // A strip turns the four vertices drawn by vk_draw_fullscreen into two triangles; topology and
  // vertex count have to change together.
  input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;

  VkViewport viewport;
  viewport.x = (float)f->rect.offset.x;
  viewport.y = (float)f->rect.offset.y;
  viewport.width = (float)f->rect.extent.width;
  viewport.height = (float)f->rect.extent.height;
  viewport.minDepth = 0.0f;
  viewport.maxDepth = 1.0f;
  VkPipelineViewportStateCreateInfo viewport_state;
  memset(&viewport_state, 0, sizeof(viewport_state));
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport_state.viewportCount = 1;
  viewport_state.pViewports = &viewport;
  viewport_state.scissorCount = 1;
  // The scissor equals the viewport, which confines the draw to the rectangle. The gamma pass
  // relies on this to leave its borders alone.
  viewport_state.pScissors = &f->rect;

  VkPipelineRasterizationStateCreateInfo raster;
  memset(&raster, 0, sizeof(raster));
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Without culling, the winding of the strip's two triangles does not matter.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample;
  memset(&multisample, 0, sizeof(multisample));
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = (VkSampleCountFlagBits)(f->samples > 0 ? f->samples : 1);
  multisample.minSampleShading = 1.0f;

  VkPipelineDepthStencilStateCreateInfo depth_stencil;
  memset(&depth_stencil, 0, sizeof(depth_stencil));
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth_stencil.maxDepthBounds = 1.0f;

  VkPipelineColorBlendAttachmentState attachment;
  memset(&attachment, 0, sizeof(attachment));
  // A zeroed mask would discard all output, so the four channels have to be enabled even when
  // blending is off.
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Colour becomes source plus destination: 0.2 drawn over 0.5 gives 0.7. Both alpha factors are
  // zero, so the alpha written is 0 whatever the shader returns.
  if (f->additive) {
    attachment.blendEnable = VK_TRUE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo blend_state;
  memset(&blend_state, 0, sizeof(blend_state));
  blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend_state.logicOp = VK_LOGIC_OP_COPY;
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &attachment;

  VkPipelineDynamicStateCreateInfo dynamic_state;
  memset(&dynamic_state, 0, sizeof(dynamic_state));
  // The list of dynamic states is left empty, so binding one of these pipelines replaces the
  // viewport and scissor the scene had set. That is why vk_restore_draw_state invalidates both.
  dynamic_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;

  VkGraphicsPipelineCreateInfo create_info;
  memset(&create_info, 0, sizeof(create_info));
  create_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  create_info.stageCount = 2;
  create_info.pStages = stages;
  create_info.pVertexInputState = &vertex_input;
  create_info.pInputAssemblyState = &input_assembly;
  create_info.pViewportState = &viewport_state;
  create_info.pRasterizationState = &raster;
  create_info.pMultisampleState = &multisample;
  // A null pointer is valid only for a subpass that has no depth-stencil attachment.
  create_info.pDepthStencilState = f->depth_state ? &depth_stencil : nullptr;
  create_info.pColorBlendState = &blend_state;
  create_info.pDynamicState = &dynamic_state;
  create_info.layout = f->layout;
  create_info.renderPass = f->render_pass;
  create_info.subpass = 0;
  create_info.basePipelineIndex = -1;

  VkPipeline pipeline = VK_NULL_HANDLE;
  VK_CHECK(YVK.vkCreateGraphicsPipelines(vk.device, VK_NULL_HANDLE, 1, &create_info, nullptr, &pipeline),
           "yvkCreateGraphicsPipelines( vk.device, VK_NULL_HANDLE, 1, &create_info, NULL, pipeline )");
  VK_NAME(pipeline, f->name, VK_DEBUG_REPORT_OBJECT_TYPE_PIPELINE_EXT);
  return pipeline;
}

VkRect2D vk_rect(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  VkRect2D r;
  r.offset.x = x;
  r.offset.y = y;
  r.extent.width = width;
  r.extent.height = height;
  return r;
}

// Looked up again on each call, so the commands follow whichever slot vk.cmd points to at that
// moment.
VkCommandBuffer cmd(void) { return vk.cmd->command_buffer; }

// Constants 0..count-1, four bytes each, one after another.
void vk_fill_constant_entries(VkSpecializationMapEntry *entries, uint32_t count) {
  // Entry 8, for example, gets offset 32 and covers bytes 32 to 35, the last of the nine-constant
  // block.
  for (uint32_t i = 0; i < count; i++) {
    entries[i].constantID = i;
    entries[i].offset = i * 4;
    entries[i].size = 4;
  }
}

// Begins one of the passes here and makes it the size later draws measure against.
void vk_begin_post_pass(VkRenderPass pass, VkFramebuffer framebuffer, uint32_t width, uint32_t height) {
  // No other pass may be open at this point; callers end the running one first. The pass begun
  // here is left open for the caller to end.
  vk_begin_render_pass(pass, framebuffer, qfalse, width, height);
  vk.render_width = (int32_t)width;
  vk.render_height = (int32_t)height;
  vk.render_scale_x = 1.0f;
  vk.render_scale_y = 1.0f;
}

void vk_draw_fullscreen(VkPipeline pipeline, VkPipelineLayout layout, const VkDescriptorSet *sets,
                        uint32_t set_count) {
  YVK.vkCmdBindPipeline(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  YVK.vkCmdBindDescriptorSets(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, set_count, sets, 0, nullptr);
  YVK.vkCmdDraw(cmd(), 4, 1, 0, 0);
}

}  // namespace

// Bloom's passes bound pipelines of their own, with fixed viewports, and sets of the
// blend layout: the scene's pipeline, matrix, viewport, scissor and every descriptor
// slot that holds a set (not only the first four) are bound again.
void vk_restore_draw_state(void) {
  vk_tess_t *slot = vk.cmd;
  // No recorded pipeline means there is nothing to bring back. vk_post_end_frame clears the record
  // before its own bloom, so no scene pipeline is bound again there.
  if (slot->last_pipeline) {
    YVK.vkCmdBindPipeline(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, slot->last_pipeline);
    vk_update_mvp(nullptr);
  }
  // Neither -1 nor the oversized scissor below is a value a real draw would ask for, so the
  // remembered state cannot pass for the current one.
  slot->depth_range = -1;
  memset(&slot->scissor_rect, 0, sizeof(slot->scissor_rect));
  slot->scissor_rect.extent.width = slot->scissor_rect.extent.height = 0xFFFFFFFFu;
  int32_t first = -1, last = -1;
  // Finds the lowest and highest slot in use. With sets in slots 0, 2 and 4 the range becomes 0 to
  // 4, both ends included, and so spans the empty slots 1 and 3.
  for (int32_t i = 0; i < 6; i++) {
    if (slot->descriptor_set.current[i]) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first >= 0) {
    slot->descriptor_set.start = first;
    slot->descriptor_set.end = last;
    vk_bind_descriptor_sets();
  }
}

// Known formats return string literals. An unknown one returns a shared static buffer that the
// next unknown format overwrites, so use or copy the text before calling again.
const char *vk_format_string(VkFormat format) {
  switch ((int)format) {
    case 2: return "VK_FORMAT_R4G4B4A4_UNORM_PACK16";
    case 3: return "VK_FORMAT_B4G4R4A4_UNORM_PACK16";
    case 4: return "VK_FORMAT_R5G6B5_UNORM_PACK16";
    case 5: return "VK_FORMAT_B5G6R5_UNORM_PACK16";
    case 6: return "VK_FORMAT_R5G5B5A1_UNORM_PACK16";
    case 7: return "VK_FORMAT_B5G5R5A1_UNORM_PACK16";
    case 37: return "VK_FORMAT_R8G8B8A8_UNORM";
    case 38: return "VK_FORMAT_R8G8B8A8_SNORM";
    case 43: return "VK_FORMAT_R8G8B8A8_SRGB";
    case 44: return "VK_FORMAT_B8G8R8A8_UNORM";
    case 45: return "VK_FORMAT_B8G8R8A8_SNORM";
    case 50: return "VK_FORMAT_B8G8R8A8_SRGB";
    case 58: return "VK_FORMAT_A2R10G10B10_UNORM_PACK32";
    case 64: return "VK_FORMAT_A2B10G10R10_UNORM_PACK32";
    case 91: return "VK_FORMAT_R16G16B16A16_UNORM";
    case 122: return "VK_FORMAT_B10G11R11_UFLOAT_PACK32";
    case 124: return "VK_FORMAT_D16_UNORM";
    case 125: return "VK_FORMAT_X8_D24_UNORM_PACK32";
    case 126: return "VK_FORMAT_D32_SFLOAT";
    case 128: return "VK_FORMAT_D16_UNORM_S8_UINT";
    case 129: return "VK_FORMAT_D24_UNORM_S8_UINT";
    case 130: return "VK_FORMAT_D32_SFLOAT_S8_UINT";
    default: {
      // Sixteen bytes are enough: the longest possible text, # with a negative ten-digit number,
      // takes 13 including the terminator.
      static char buffer[16];
      Com_sprintf(buffer, sizeof(buffer), "#%i", (int)format);
      return buffer;
    }
  }
}

// Gives the largest value each colour channel can hold, 2^bits - 1, so 4 bits give 15 and 10 bits
// give 1023. The array is written on every path; the return value only tells whether the format
// was recognised.
qboolean vk_dither_limits(VkFormat format, int32_t limits[3]) {
  int32_t r = 255, g = 255, b = 255;
  qboolean known = qtrue;
  switch ((int)format) {
    case 2: case 3: r = g = b = 15; break;
    case 4: case 5: r = b = 31; g = 63; break;
    case 6: case 7: case 8: r = g = b = 31; break;
    // Eight-bit formats keep the initial 255. They are listed so that they count as known and do
    // not fall into the default case.
    case 37: case 38: case 43: case 44: case 45: case 50: case 51: case 52: case 57: break;
    case 58: case 64: r = g = b = 1023; break;
    case 91: case 92: r = g = b = 65535; break;
    default: known = qfalse; break;
  }
  limits[0] = r;
  limits[1] = g;
  limits[2] = b;
  return known;
}

// Builds the pipeline for one program and replaces the one in its slot. The common values are set
// first and each case overrides what differs, so the order of the assignments matters.
void vk_create_post_process_pipeline(int32_t program, uint32_t width, uint32_t height) {
  VkPipeline *slot;
  vk_fullscreen_t f;
  memset(&f, 0, sizeof(f));
  f.layout = vk.pipeline_layout_post_process;
  f.samples = 1;
  f.depth_state = qtrue;
  f.rect = vk_rect(0, 0, width, height);
  switch (program) {
    // Here width and height are those of the whole window. In a 1920-wide window with blit_x0 at
    // 240, the picture starts at 240 and is 1920 - 480 = 1440 wide. The subtraction is unsigned,
    // so the two borders together must not exceed the window.
    case POST_PROGRAM_GAMMA:
      slot = &vk.gamma_pass_pipeline;
      f.frag = vk.modules.gamma_frag;
      f.render_pass = vk.render_pass.gamma;
      // The picture sits inside the window's borders.
      f.rect = vk_rect(vk.blit_x0, vk.blit_y0, width - 2 * (uint32_t)vk.blit_x0, height - 2 * (uint32_t)vk.blit_y0);
      f.name = "gamma-correction pipeline";
      break;
    case POST_PROGRAM_BLOOM_EXTRACT:
      slot = &vk.extract_pass_pipeline;
      f.frag = vk.modules.bloom_frag;
      f.render_pass = vk.render_pass.bloom_extract;
      f.name = "bloom extraction pipeline";
      break;
    case POST_PROGRAM_BLOOM_BLEND:
      // This one draws into the main framebuffer over the finished scene, hence the scene's sample
      // count, the additive blending and the layout that takes four sets.
      slot = &vk.blend_pass_pipeline;
      f.frag = vk.modules.blend_frag;
      f.render_pass = vk.render_pass.post_bloom;
      f.layout = vk.pipeline_layout_blend;
      f.samples = sample_count;
      f.additive = qtrue;
      f.name = "bloom blend pipeline";
      break;
    case POST_PROGRAM_CAPTURE:
      slot = &vk.capture_pass_pipeline;
      // Uses the same fragment program as the gamma pass, so a capture gets the same colour
      // treatment; only the render pass, the size and the absence of borders differ.
      f.frag = vk.modules.gamma_frag;
      f.render_pass = vk.render_pass.capture;
      f.name = "capture buffer pipeline";
      break;
    default:
      // Leaves before any slot is touched, so an unknown program destroys nothing.
      return;
  }
  vk_release_pipeline_slot(slot);

  // All programs receive the same nine constants. Vulkan ignores map entries whose ID a shader
  // does not declare, so no per-program list is needed.
  vk_post_constants_t constants;
  vk_fill_post_constants(&constants);
  VkSpecializationMapEntry entries[9];
  vk_fill_constant_entries(entries, 9);
  // Points at locals of this function, which is enough because the pipeline is created before it
  // returns.
  const VkSpecializationInfo spec = {9, entries, sizeof(constants), &constants};
  f.constants = &spec;
  *slot = vk_create_fullscreen_pipeline(&f);
}

void vk_create_blur_pass_pipeline(int32_t index, uint32_t width, uint32_t height, qboolean horizontal) {
  // The index selects both a pipeline slot and a blur render pass, so a bad one is turned away
  // before either array is read.
  if (index < 0 || index >= BLOOM_PASSES) {
    return;
  }
  VkPipeline *slot = &vk.blur_pass_pipelines[index];
  vk_release_pipeline_slot(slot);
  // A step of 1.2 target pixels in texture coordinates: a width of 960 gives 0.00125.
  float offsets[3] = {1.2f / (float)width, 1.2f / (float)height, 1.0f};
  // Zeroing the other axis makes the pass blur in one direction only; a horizontal and a vertical
  // pass together make the full blur of a level.
  if (horizontal) {
    offsets[1] = 0.0f;
  } else {
    offsets[0] = 0.0f;
  }
  VkSpecializationMapEntry entries[3];
  vk_fill_constant_entries(entries, 3);
  const VkSpecializationInfo spec = {3, entries, sizeof(offsets), offsets};
  char name[64];
  // Two passes share a level number: indices 0 and 1 are level 1, indices 6 and 7 are level 4.
  Com_sprintf(name, sizeof(name), "%s blur pipeline %i", horizontal ? "horizontal" : "vertical", index / 2 + 1);
  vk_fullscreen_t f;
  memset(&f, 0, sizeof(f));
  f.frag = vk.modules.blur_frag;
  f.render_pass = vk.render_pass.blur[index];
  f.layout = vk.pipeline_layout_post_process;
  f.samples = 1;
  f.rect = vk_rect(0, 0, width, height);
  f.constants = &spec;
  f.name = name;
  *slot = vk_create_fullscreen_pipeline(&f);
}

void vk_create_bloom_pipeline_set(void) {
  uint32_t width = (uint32_t)rl.captureWidth, height = (uint32_t)rl.captureHeight;
  vk_create_post_process_pipeline(POST_PROGRAM_BLOOM_EXTRACT, width, height);
  // Even indices blur horizontally, odd ones vertically, both at the level's size. A 1920x1080
  // capture gives 960x540, 480x270, 240x135 and 120x67. These sizes must match those
  // vk_render_bloom computes, since the viewports are fixed here.
  for (int32_t k = 0; k < BLOOM_PASSES / 2; k++) {
    width /= 2;
    height /= 2;
    vk_create_blur_pass_pipeline(2 * k, width, height, qtrue);
    vk_create_blur_pass_pipeline(2 * k + 1, width, height, qfalse);
  }
  // The blend goes back into the main framebuffer, so it takes the video size and not the capture
  // size.
  vk_create_post_process_pipeline(POST_PROGRAM_BLOOM_BLEND, (uint32_t)vk_config->vidWidth,
                                  (uint32_t)vk_config->vidHeight);
}

// Rebuilds the gamma and capture pipelines with the current cvars and sizes. Replacing an existing
// pipeline waits for the device to go idle, so this does not belong in per-frame code. The bloom
// pipelines stay as they are.
void vk_update_post_process_pipelines(void) {
  if (!vk.device || !vk.offscreen || !vk.render_pass.gamma) {
    return;
  }
  vk_create_post_process_pipeline(POST_PROGRAM_GAMMA, (uint32_t)rl.windowWidth, (uint32_t)rl.windowHeight);
  if (vk.capture.image) {
    vk_create_post_process_pipeline(POST_PROGRAM_CAPTURE, (uint32_t)rl.captureWidth, (uint32_t)rl.captureHeight);
  }
}

void vk_create_post_process_pipelines(void) {
  if (!vk.offscreen) {
    return;
  }
  // When bloom is skipped here on a fresh start, the extraction slot stays empty, and vk_bloom
  // takes that as the sign to do nothing.
  if (r_bloom->integer && vk.render_pass.bloom_extract) {
    vk_create_bloom_pipeline_set();
  }
  vk_update_post_process_pipelines();
}

// Unlike vk_release_pipeline_slot this does not wait, so the device must already have finished
// with these pipelines. Empty slots are skipped and freed ones cleared, so a second call does no
// harm.
void vk_destroy_post_process_pipelines(void) {
  VkPipeline *slots[4 + BLOOM_PASSES] = {&vk.gamma_pass_pipeline, &vk.capture_pass_pipeline,
                                         &vk.extract_pass_pipeline, &vk.blend_pass_pipeline};
  for (int i = 0; i < BLOOM_PASSES; i++) {
    slots[4 + i] = &vk.blur_pass_pipelines[i];
  }
  for (VkPipeline *p : slots) {
    if (*p) {
      YVK.vkDestroyPipeline(vk.device, *p, nullptr);
      *p = VK_NULL_HANDLE;
    }
  }
}

// ---------------------------------------------------------------- the passes

qboolean vk_bloom(void) {
  // Only inside a frame the back end records.
  if (!vk.frame_recording || !vk.render_pass_active || vk.render_pass_variant == 0 || backEnd.doneBloom) {
    return qfalse;
  }
  // The extraction pipeline stands for the whole bloom set, as vk_create_bloom_pipeline_set builds
  // them together.
  if (backEnd.doneSurfaces && vk.offscreen && vk.extract_pass_pipeline) {
    return vk_render_bloom();
  }
  return qfalse;
}

// The scene's pass must be open on entry, and is ended because its colour image is about to be
// sampled. On return the post-bloom pass is open instead, so drawing can go on over the blended
// picture.
qboolean vk_render_bloom(void) {
  vk_end_render_pass();

  const uint32_t width = (uint32_t)rl.captureWidth, height = (uint32_t)rl.captureHeight;
  vk_begin_post_pass(vk.render_pass.bloom_extract, vk.framebuffers.bloom_extract, width, height);
  vk_draw_fullscreen(vk.extract_pass_pipeline, vk.pipeline_layout_post_process, &vk.color_descriptor, 1);
  vk_end_render_pass();

  // Pass i reads the image before the one it writes: level k halves the size k+1 times.
  for (int32_t i = 0; i < BLOOM_PASSES; i++) {
    // Passes 0 and 1 divide by 2, passes 2 and 3 by 4, and passes 6 and 7 by 16. For a height of
    // 1080 the last gives 67, the same as halving four times with truncation.
    const uint32_t divisor = 2u << (i / 2);
    vk_begin_post_pass(vk.render_pass.blur[i], vk.framebuffers.blur[i], width / divisor, height / divisor);
    vk_draw_fullscreen(vk.blur_pass_pipelines[i], vk.pipeline_layout_post_process, &vk.bloom_image_descriptor[i], 1);
    vk_end_render_pass();
  }

  vk_begin_post_pass(vk.render_pass.post_bloom, vk.framebuffers.main[vk.swapchain_image_index],
                     (uint32_t)vk_config->vidWidth, (uint32_t)vk_config->vidHeight);
  vk.render_pass_variant = 2;
  // Image 0 holds the extraction and image i + 1 the output of blur pass i. The even images from 2
  // to 8 are thus the vertical results, the finished blur of each level; the odd ones are blurred
  // in one direction only.
  const VkDescriptorSet levels[4] = {vk.bloom_image_descriptor[2], vk.bloom_image_descriptor[4],
                                     vk.bloom_image_descriptor[6], vk.bloom_image_descriptor[8]};
  vk_draw_fullscreen(vk.blend_pass_pipeline, vk.pipeline_layout_blend, levels, 4);

  // Binding the blend layout's sets disturbed the scene's.
  vk_restore_draw_state();
  backEnd.doneBloom = qtrue;
  return qtrue;
}

// Closes the frame in a fixed order: late bloom, capture, gamma, then the readback copy. Capture
// and gamma both sample the scene's colour image, so bloom has to be blended in before them.
void vk_post_end_frame(void) {
  // An earlier frame's copy is not this frame's picture.
  vk_readback_frame_ends();
  if (vk.offscreen) {
    vk.cmd->last_pipeline = VK_NULL_HANDLE;
    // Catches frames in which bloom has not run yet. If it has, doneBloom makes the call return at
    // once.
    if (r_bloom->integer) {
      vk_bloom();
    }
    // Does not depend on a swapchain image, so a capture still works while the window shows
    // nothing. The pass is left open, to be ended by the gamma block or by the check after it.
    if (backEnd.captureBits && vk.capture.image && vk.capture_pass_pipeline) {
      if (vk.render_pass_active) {
        vk_end_render_pass();
      }
      vk_begin_post_pass(vk.render_pass.capture, vk.framebuffers.capture, (uint32_t)rl.captureWidth,
                         (uint32_t)rl.captureHeight);
      vk_draw_fullscreen(vk.capture_pass_pipeline, vk.pipeline_layout_post_process, &vk.color_descriptor, 1);
    }
    // Without an image (minimised, or none acquired) there is nothing to show.
    if (vk.frame_has_image) {
      if (vk.render_pass_active) {
        vk_end_render_pass();
      }
      // The gamma framebuffer is no larger than the swapchain's images.
      const uint32_t width = vk.window_extent.width, height = vk.window_extent.height;
      vk_begin_post_pass(vk.render_pass.gamma, vk.framebuffers.gamma[vk.swapchain_image_index], width, height);
      vk.render_pass_variant = 1;
      // Without borders the gamma draw covers the whole image and no clear is needed.
      if (vk.blit_x0 || vk.blit_y0) {
        // The pass does not load the image: the letter-box bars must be made black.
        VkClearAttachment clear;
        memset(&clear, 0, sizeof(clear));
        clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear.colorAttachment = 0;
        // The memset left red, green and blue at zero, so setting alpha makes opaque black. The
        // clear covers the full image and the gamma draw then overwrites the part inside the
        // borders.
        clear.clearValue.color.float32[3] = 1.0f;
        VkClearRect rect;
        memset(&rect, 0, sizeof(rect));
        rect.rect = vk_rect(0, 0, width, height);
        rect.layerCount = 1;
        YVK.vkCmdClearAttachments(cmd(), 1, &clear, 1, &rect);
      }
      if (vk.gamma_pass_pipeline) {
        vk_draw_fullscreen(vk.gamma_pass_pipeline, vk.pipeline_layout_post_process, &vk.color_descriptor, 1);
      }
    }
  }
  // Ends whichever pass is still open, be it scene, bloom blend, capture or gamma. Vulkan does not
  // allow image copies inside a render pass, so this has to come before the readback.
  if (vk.render_pass_active) {
    vk_end_render_pass();
  }
  // Drawn into the swapchain, a frame without an image has no picture to copy.
  if (backEnd.captureBits && (vk.offscreen || vk.frame_has_image)) {
    vk_readback_record_frame_copy();
  }
}
