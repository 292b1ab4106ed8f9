// Pipeline definitions and their cache: the front end describes a drawing state as a
// 44-byte record, the cache keeps each distinct record once and builds its pipeline for
// a render-pass variant the first time that variant draws with it.
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer_vk/vk_local.h"

namespace {

// What a shader type picks: its modules, its vertex streams and its fragment constants
// 4 (colour mode), 5 (absolute light) and 6 (texture combine mode).
typedef struct {
  // Borrowed from vk.modules; pipelines use them but do not own them.
  VkShaderModule vert, frag;
  uint32_t streams;  // a bit per location
  int32_t color_mode, absolute_light, combine_mode;
  qboolean light;  // location 1 carries texture coordinates, 2 the normal
} vk_kind_t;

// The combine modes of the per-texture-colour types, by pair (23, 24), (25, 26), ...
const int32_t combine_cl[7] = {2, 0, 3, 4, 5, 6, 7};

// The stream mask bit of location n: S(0) | S(2) is 5, meaning locations 0 and 2 are read.
#define S(n) (1u << (n))

// Turns the shader type of a record into modules, streams and constants for create_pipeline.
// Returns qfalse for types above 50, with the result left zeroed.
qboolean describe_kind(const vk_pipeline_def_t *def, vk_kind_t *k) {
  const uint32_t type = def->shader_kind;
  // Only the light and generic texture types have fogged modules.
  const int fog = (def->fogged && (type == 5 || type == 6 || type >= 9)) ? 1 : 0;
  // Branches set only what they need; streams, modes and the light flag otherwise count as 0.
  memset(k, 0, sizeof(*k));
  if (type <= 2) {
    k->vert = vk.modules.color_vert;
    k->frag = vk.modules.color_frag;
    k->streams = S(0);
    // Types 0 to 2 share one pair of modules and differ only in this constant.
    k->color_mode = (int32_t)type;
  } else if (type == 3) {
    k->vert = vk.modules.fog_vert;
    k->frag = vk.modules.fog_frag;
    k->streams = S(0);
  } else if (type == 4) {
    k->vert = vk.modules.dot_vert;
    k->frag = vk.modules.dot_frag;
    k->streams = S(0);
  } else if (type == 5 || type == 6) {
    k->vert = vk.modules.light_vert[fog];
    // The first index picks the module of type 6 over that of type 5, the second the fogged form.
    k->frag = vk.modules.light_frag[type == 6][fog];
    k->streams = S(0) | S(1) | S(2);
    k->absolute_light = def->light_absolute ? 1 : 0;
    k->light = qtrue;
  } else if (type == 7) {
    // This is the vertex module that type 9 uses without fog, so the same three streams must be
    // supplied even though no colour is written.
    k->vert = vk.modules.vert[0][0][0][0];
    k->frag = vk.modules.frag_df;
    k->streams = S(0) | S(1) | S(2);
  } else if (type == 8) {
    k->vert = vk.modules.vert_ident;
    k->frag = vk.modules.frag_ident;
    k->streams = S(0) | S(2);
  } else if (type == 9 || type == 10) {
    const int env = type == 10;
    k->vert = vk.modules.vert[0][0][env][fog];
    k->frag = vk.modules.frag[0][0][fog];
    // The environment-mapped form takes the normals in location 5 in place of texture coordinates
    // in location 2.
    k->streams = env ? S(0) | S(1) | S(5) : S(0) | S(1) | S(2);
  } else if (type <= 50) {
    // 11..22 two or three textures; 23..50 the same with a colour per texture. Odd
    // types read texture coordinates 0, even ones an environment-mapped first layer.
    const int cl = type >= 23;
    // Type 20 has no colour per texture, so it counts three textures, and being even it is
    // environment mapped. It takes vert[2][0][1][fog].
    const int textures = cl ? (type >= 37 ? 3 : 2) : (type >= 17 ? 3 : 2);
    const int env = (type & 1) == 0;
    k->vert = vk.modules.vert[textures - 1][cl][env][fog];
    k->frag = vk.modules.frag[textures - 1][cl][fog];
    k->streams = S(0) | S(1) | S(3) | (env ? S(5) : S(2));
    // Location 3 carries the second layer's texture coordinates and 4 the third's. In the same
    // way, 6 and 7 add the second and third colour.
    if (textures == 3) k->streams |= S(4);
    if (cl) k->streams |= textures == 3 ? S(6) | S(7) : S(6);
    if (!cl) {
      const uint32_t first = textures == 2 ? 11 : 17;
      // Neighbouring odd and even types share a mode, which the integer division brings about: 15
      // and 16 both give 2, counted from 11.
      k->combine_mode = (int32_t)((type - first) / 2);
    } else if (type == 36) {
      // Type 36 gets the same mode as 35, its odd partner.
      k->combine_mode = 7;
    } else {
      const uint32_t first = textures == 2 ? 23 : 37;
      // Type 30 gives (30 - 23) / 2 = 3, and combine_cl[3] is mode 4.
      k->combine_mode = combine_cl[(type - first) / 2];
    }
  } else {
    return qfalse;
  }
  return qtrue;
}

#undef S

// Codes count from 1, so code 5 is source alpha. Code 0 and codes above 9 clear ok; the factor
// returned then is only a filler, and the caller must test ok first.
VkBlendFactor src_blend_factor(uint32_t code, qboolean *ok) {
  static const VkBlendFactor factors[9] = {
      VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,       VK_BLEND_FACTOR_DST_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
      VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE};
  *ok = (code >= 1 && code <= 9) ? qtrue : qfalse;
  return *ok ? factors[code - 1] : VK_BLEND_FACTOR_ZERO;
}

// Differs from the source table at codes 3 and 4, which mean the source colour here, and has no
// code 9. Code 6 is one minus source alpha.
VkBlendFactor dst_blend_factor(uint32_t code, qboolean *ok) {
  static const VkBlendFactor factors[8] = {
      VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,       VK_BLEND_FACTOR_SRC_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
      VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA};
  *ok = (code >= 1 && code <= 8) ? qtrue : qfalse;
  return *ok ? factors[code - 1] : VK_BLEND_FACTOR_ZERO;
}

// The streams of each location: format and stride.
void stream_layout(uint32_t location, qboolean light, VkFormat *format, uint32_t *stride) {
  // The else matters: a light type's location 1 becomes 2 here and must not then be turned into 5
  // by the second test.
  if (light && location == 1) location = 2;       // texture coordinates
  else if (light && location == 2) location = 5;  // the normal
  switch (location) {
    case 0:
    case 5:
      *format = VK_FORMAT_R32G32B32_SFLOAT;  // xyz of four floats
      *stride = 16;
      break;
    case 2:
    case 3:
    case 4:
      *format = VK_FORMAT_R32G32_SFLOAT;
      *stride = 8;
      break;
    default:  // 1, 6 and 7: colours
      *format = VK_FORMAT_R8G8B8A8_UNORM;
      *stride = 4;
      break;
  }
}

}  // namespace

// Appends a record without looking for an equal one; vk_find_pipeline does that search first. The
// index returned is the count before the increment.
int32_t alloc_pipeline(const vk_pipeline_def_t *def) {
  if (vk.pipeline_cache_count >= MAX_VK_PIPELINES) {
    ri.Error(ERR_DROP, "alloc_pipeline: MAX_VK_PIPELINES reached");
  }
  vk_pipeline_t *p = &vk.pipeline_cache[vk.pipeline_cache_count];
  memcpy(&p->def, def, sizeof(p->def));
  // A null handle is how vk_gen_pipeline recognises a variant that has not been built yet.
  for (VkPipeline &h : p->handles) h = VK_NULL_HANDLE;
  return vk.pipeline_cache_count++;
}

// Returns the index of an equal record at or after start, adding one if there is none. An equal
// record before start does not count as a match. With create_now the pipeline is also built, for
// the current render-pass variant only.
int32_t vk_find_pipeline(int32_t start, const vk_pipeline_def_t *def, qboolean create_now) {
  int32_t index = -1;
  for (int32_t i = start < 0 ? 0 : start; i < vk.pipeline_cache_count; i++) {
    // The comparison covers every byte, so callers must clear a record before filling it; a stray
    // value in an unused field would make a separate entry.
    if (!memcmp(&vk.pipeline_cache[i].def, def, sizeof(*def))) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    index = alloc_pipeline(def);
  }
  if (create_now) {
    vk_gen_pipeline(index);
  }
  return index;
}

// Returns the pipeline for the current variant, building it on first use and keeping it for later
// calls. An index or variant out of range gives a null handle, which also covers the -1 that
// vk.point_pipeline holds when it is unavailable.
VkPipeline vk_gen_pipeline(int32_t index) {
  if (index < 0 || index >= vk.pipeline_cache_count) {
    return VK_NULL_HANDLE;
  }
  const int32_t variant = vk.render_pass_variant;
  if (variant < 0 || variant >= PIPELINE_VARIANTS) {
    return VK_NULL_HANDLE;
  }
  vk_pipeline_t *p = &vk.pipeline_cache[index];
  if (!p->handles[variant]) {
    p->handles[variant] = create_pipeline(&p->def, variant);
  }
  return p->handles[variant];
}

// Copies the record out, so changing the copy leaves the cache alone. For an unknown index the
// result is all zero, which also reads as a usable state: shader type 0, triangle list, no
// blending.
void vk_get_pipeline_def(int32_t index, vk_pipeline_def_t *def) {
  if (index < 0 || index >= vk.pipeline_cache_count) {
    memset(def, 0, sizeof(*def));
    return;
  }
  memcpy(def, &vk.pipeline_cache[index].def, sizeof(*def));
}

// Translates a record into Vulkan state and creates the pipeline. vk_gen_pipeline stores the
// handle in the cache, and vk_destroy_pipelines destroys it. The checks come first, so a bad
// record stops before any Vulkan call.
VkPipeline create_pipeline(const vk_pipeline_def_t *def, int32_t variant) {
  vk_kind_t kind;
  if (!describe_kind(def, &kind)) {
    ri.Error(ERR_DROP, "create_pipeline: unknown shader type %i\n", (int)def->shader_kind);
  }
  if (def->cull_mode > 2) {
    ri.Error(ERR_DROP, "create_pipeline: invalid face culling mode %i\n", (int)def->cull_mode);
  }
  // The enumeration reaches the driver as it stands, so an unknown one stops here.
  if (def->topology > 3) {
    ri.Error(ERR_DROP, "create_pipeline: invalid topology %i\n", (int)def->topology);
  }
  const uint32_t state = def->state_flags;
  // The low four bits hold the source factor code and the next four the destination's. 0x65 gives
  // source alpha and one minus source alpha; 0x22 gives one and one, which adds. If just one of
  // the two is zero, the record is rejected below.
  const qboolean blend = (state & 0xFF) ? qtrue : qfalse;
  VkBlendFactor src = VK_BLEND_FACTOR_ONE, dst = VK_BLEND_FACTOR_ZERO;
  if (blend) {
    qboolean ok;
    src = src_blend_factor(state & 0xF, &ok);
    if (!ok) ri.Error(ERR_DROP, "create_pipeline: invalid src blend state bits\n");
    dst = dst_blend_factor((state >> 4) & 0xF, &ok);
    if (!ok) ri.Error(ERR_DROP, "create_pipeline: invalid dst blend state bits\n");
  }
  const int32_t samples = variant == 0 ? vk.screenMap.samples : sample_count;

  // Shader stages and their constants.
  const uint32_t alpha_func = (state & 0x3000) >> 12;
  // The order of the members is the order of the shader constant numbers, so a member added or
  // moved changes what the fragment modules receive.
  struct {
    int32_t alpha_func;
    float alpha_ref;
    float depth_fragment;
    int32_t alpha_to_coverage;
    int32_t color_mode;
    int32_t absolute_light;
    int32_t combine_mode;
    int32_t discard_mode;
    float identity_light;
  } frag_consts;
  frag_consts.alpha_func = (int32_t)alpha_func;
  frag_consts.alpha_ref = (alpha_func == 2 || alpha_func == 3) ? 0.5f : 0.0f;
  frag_consts.depth_fragment = 0.85f;
  // Coverage from alpha needs the setting, more than one sample and an alpha test; without an
  // alpha test the constant stays 0.
  frag_consts.alpha_to_coverage = (r_ext_alpha_to_coverage && r_ext_alpha_to_coverage->integer &&
                                   sample_count != 1 && alpha_func)
                                      ? 1
                                      : 0;
  frag_consts.color_mode = kind.color_mode;
  frag_consts.absolute_light = kind.absolute_light;
  frag_consts.combine_mode = kind.combine_mode;
  frag_consts.discard_mode = 0;
  if (def->msaa_discard && sample_count != 1) {
    // Only the exact blend pairs 0x65 and 0x22 choose a discard mode; other blends keep 0.
    if ((state & 0xFF) == 0x65) frag_consts.discard_mode = 1;
    else if ((state & 0xFF) == 0x22) frag_consts.discard_mode = 2;
  }
  // Fixed into the pipeline when it is created, so a later change of identityLight reaches only
  // pipelines built after it.
  frag_consts.identity_light = trImages.identityLight;
  static_assert(sizeof(frag_consts) == 36, "nine 4-byte constants");

  VkSpecializationMapEntry frag_entries[9];
  // Constant i lies at byte 4 * i: combine_mode is constant 6 at offset 24.
  for (uint32_t i = 0; i < 9; i++) {
    frag_entries[i].constantID = i;
    frag_entries[i].offset = i * 4;
    frag_entries[i].size = 4;
  }
  const int32_t vert_const = 0;
  const VkSpecializationMapEntry vert_entry = {0, 0, 4};
  VkSpecializationInfo vert_spec = {1, &vert_entry, sizeof(vert_const), &vert_const};
  VkSpecializationInfo frag_spec = {9, frag_entries, sizeof(frag_consts), &frag_consts};

  VkPipelineShaderStageCreateInfo stages[2];
  // Clears the flags and extension pointers, which Vulkan would otherwise read as garbage; the
  // structures below are cleared for the same reason.
  memset(stages, 0, sizeof(stages));
  for (int i = 0; i < 2; i++) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].pName = "main";
  }
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = kind.vert;
  stages[0].pSpecializationInfo = &vert_spec;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = kind.frag;
  stages[1].pSpecializationInfo = &frag_spec;

  // One binding per stream, numbered as its location.
  VkVertexInputBindingDescription bindings[MAX_VERTEX_STREAMS];
  VkVertexInputAttributeDescription attributes[MAX_VERTEX_STREAMS];
  // Entries are packed while binding numbers keep their gaps. Type 8 reads locations 0 and 2, so
  // it fills two entries, the second with binding 2.
  uint32_t stream_count = 0;
  for (uint32_t location = 0; location < MAX_VERTEX_STREAMS; location++) {
    if (!(kind.streams & (1u << location))) continue;
    VkFormat format;
    uint32_t stride;
    stream_layout(location, kind.light, &format, &stride);
    bindings[stream_count].binding = location;
    bindings[stream_count].stride = stride;
    bindings[stream_count].inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
    attributes[stream_count].location = location;
    attributes[stream_count].binding = location;
    attributes[stream_count].format = format;
    attributes[stream_count].offset = 0;
    stream_count++;
  }
  VkPipelineVertexInputStateCreateInfo vertex_input;
  memset(&vertex_input, 0, sizeof(vertex_input));
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = stream_count;
  vertex_input.pVertexBindingDescriptions = bindings;
  vertex_input.vertexAttributeDescriptionCount = stream_count;
  vertex_input.pVertexAttributeDescriptions = attributes;

  static const VkPrimitiveTopology topologies[4] = {
      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
      VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
  VkPipelineInputAssemblyStateCreateInfo input_assembly;
  memset(&input_assembly, 0, sizeof(input_assembly));
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  // The range check on topology above keeps this index inside the table.
  input_assembly.topology = topologies[def->topology];
  input_assembly.primitiveRestartEnable = VK_FALSE;

  VkPipelineViewportStateCreateInfo viewport_state;
  memset(&viewport_state, 0, sizeof(viewport_state));
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // The counts are required, but the rectangles stay null because both are dynamic state, set
  // while recording.
  viewport_state.viewportCount = 1;
  viewport_state.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo raster;
  memset(&raster, 0, sizeof(raster));
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  // Line and point modes need the device's non-solid fill feature.
  raster.polygonMode = def->shader_kind == 4         ? VK_POLYGON_MODE_POINT
                       : (state & 0x200)              ? VK_POLYGON_MODE_LINE
                                                      : VK_POLYGON_MODE_FILL;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  // Mirroring reverses the winding of triangles on screen, so the culled face is swapped to keep
  // the same side visible.
  if (def->cull_mode == 0) {
    raster.cullMode = def->mirrored ? VK_CULL_MODE_FRONT_BIT : VK_CULL_MODE_BACK_BIT;
  } else if (def->cull_mode == 1) {
    raster.cullMode = def->mirrored ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_FRONT_BIT;
  } else {
    raster.cullMode = VK_CULL_MODE_NONE;
  }
  if (def->depth_bias) {
    // Depth runs from 1 near to 0 far, so the front end's offsets change sign.
    raster.depthBiasEnable = VK_TRUE;
    // An r_offsetunits of -2 becomes +2, which moves the surface nearer. The settings are read at
    // creation, so pipelines already built keep their old offsets.
    raster.depthBiasConstantFactor = -r_offsetunits->value;
    raster.depthBiasSlopeFactor = -r_offsetfactor->value;
    raster.depthBiasClamp = 0.0f;
  }
  // Other widths need the device's wide lines.
  raster.lineWidth = (def->line_thickness && vk.wide_lines) ? (float)def->line_thickness : 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample;
  memset(&multisample, 0, sizeof(multisample));
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // The Vulkan flag for a sample count has the same value as the count, so 4 can be cast directly.
  // A count of 0 or less falls back to 1.
  multisample.rasterizationSamples = (VkSampleCountFlagBits)(samples > 0 ? samples : 1);
  multisample.sampleShadingEnable = VK_FALSE;
  multisample.minSampleShading = 1.0f;
  multisample.alphaToCoverageEnable = frag_consts.alpha_to_coverage ? VK_TRUE : VK_FALSE;
  multisample.alphaToOneEnable = VK_FALSE;

  VkPipelineDepthStencilStateCreateInfo depth_stencil;
  memset(&depth_stencil, 0, sizeof(depth_stencil));
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Bit 0x400 turns the test off, and Vulkan then writes no depth either, whatever the write flag
  // says.
  depth_stencil.depthTestEnable = (state & 0x400) ? VK_FALSE : VK_TRUE;
  // The depth-only type always writes depth.
  depth_stencil.depthWriteEnable = ((state & 0x100) || def->shader_kind == 7) ? VK_TRUE : VK_FALSE;
  // Greater or equal keeps the nearer fragment under the reversed depth range. Bit 0x800 asks for
  // equality, so only surfaces with the very same depth are drawn over.
  depth_stencil.depthCompareOp = (state & 0x800) ? VK_COMPARE_OP_EQUAL : VK_COMPARE_OP_GREATER_OR_EQUAL;
  depth_stencil.depthBoundsTestEnable = VK_FALSE;
  depth_stencil.minDepthBounds = 0.0f;
  depth_stencil.maxDepthBounds = 1.0f;
  depth_stencil.stencilTestEnable = def->stencil_shadow ? VK_TRUE : VK_FALSE;
  if (def->stencil_shadow == 1) {
    depth_stencil.front.failOp = VK_STENCIL_OP_KEEP;
    // Cull mode 0 counts up and the others count down where the depth test passes. After both
    // passes a pixel with equal counts is back at its start, and one that is covered unevenly is
    // not.
    depth_stencil.front.passOp = def->cull_mode == 0 ? VK_STENCIL_OP_INCREMENT_AND_CLAMP
                                                     : VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    depth_stencil.front.depthFailOp = VK_STENCIL_OP_KEEP;
    depth_stencil.front.compareOp = VK_COMPARE_OP_ALWAYS;
  } else if (def->stencil_shadow) {
    depth_stencil.front.failOp = VK_STENCIL_OP_KEEP;
    depth_stencil.front.passOp = VK_STENCIL_OP_KEEP;
    depth_stencil.front.depthFailOp = VK_STENCIL_OP_KEEP;
    // Draws only where the count left by the shadow edges differs from the reference 0, and leaves
    // the count unchanged.
    depth_stencil.front.compareOp = VK_COMPARE_OP_NOT_EQUAL;
  }
  if (def->stencil_shadow) {
    depth_stencil.front.compareMask = 0xFF;
    depth_stencil.front.writeMask = 0xFF;
    depth_stencil.front.reference = 0;
    // Both faces act alike, so the result does not depend on which way a triangle winds.
    depth_stencil.back = depth_stencil.front;
  }

  VkPipelineColorBlendAttachmentState attachment;
  memset(&attachment, 0, sizeof(attachment));
  // Shadow edges mark only the stencil; the depth-only type writes no colour, nor does
  // the dot type, whose fragments all end in a discard and which has no colour output.
  if (def->stencil_shadow != 1 && def->shader_kind != 7 && def->shader_kind != 4) {
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  }
  attachment.blendEnable = blend ? VK_TRUE : VK_FALSE;
  if (blend) {
    // Alpha is blended with the same factors as colour.
    attachment.srcColorBlendFactor = attachment.srcAlphaBlendFactor = src;
    attachment.dstColorBlendFactor = attachment.dstAlphaBlendFactor = dst;
    attachment.colorBlendOp = attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo blend_state;
  memset(&blend_state, 0, sizeof(blend_state));
  blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend_state.logicOpEnable = VK_FALSE;
  blend_state.logicOp = VK_LOGIC_OP_COPY;
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &attachment;

  // With these set while recording, a new window size or viewport needs no new pipeline. Line
  // width is not among them, which is why the thickness is part of the record.
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic_state;
  memset(&dynamic_state, 0, sizeof(dynamic_state));
  dynamic_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic_state.dynamicStateCount = 2;
  dynamic_state.pDynamicStates = dynamic_states;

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
  create_info.pDepthStencilState = &depth_stencil;
  create_info.pColorBlendState = &blend_state;
  create_info.pDynamicState = &dynamic_state;
  create_info.layout = vk.pipeline_layout;
  // The post-bloom pass is compatible with the main one.
  create_info.renderPass = variant == 0 ? vk.render_pass.screenmap : vk.render_pass.main;
  create_info.subpass = 0;
  create_info.basePipelineHandle = VK_NULL_HANDLE;
  create_info.basePipelineIndex = -1;

  VkPipeline pipeline = VK_NULL_HANDLE;
  // vk.pipelineCache is the driver's own cache object, which can shorten this call; it is separate
  // from the records in vk.pipeline_cache.
  VK_CHECK(YVK.vkCreateGraphicsPipelines(vk.device, vk.pipelineCache, 1, &create_info, nullptr, &pipeline),
           "yvkCreateGraphicsPipelines( vk.device, vk.pipelineCache, 1, &create_info, NULL, &pipeline )");
  vk.live_pipelines++;
  return pipeline;
}

// Destroys the built pipelines but keeps the definitions, so indices held elsewhere stay valid and
// vk_gen_pipeline rebuilds them when they are next used. The GPU must no longer be using any of
// them.
void vk_destroy_pipelines(qboolean forget_definitions) {
  for (int32_t i = 0; i < vk.pipeline_cache_count; i++) {
    for (VkPipeline &h : vk.pipeline_cache[i].handles) {
      if (h) {
        YVK.vkDestroyPipeline(vk.device, h, nullptr);
        h = VK_NULL_HANDLE;
        vk.live_pipelines--;
      }
    }
  }
  if (forget_definitions) {
    // Cuts the list back to the standard records. Indices beyond that become invalid, and their
    // slots are given to later definitions.
    vk.pipeline_cache_count = vk.standard_pipeline_count;
  }
}

namespace {

// Searches from the start of the cache, so two standard uses with equal records share one index.
int32_t standard(const vk_pipeline_def_t *def, qboolean build) { return vk_find_pipeline(0, def, build); }

}  // namespace

// Registers the renderer's own definitions and builds the ones wanted at once. It must run before
// other definitions are added, because the count taken at the end treats everything in the cache
// as standard. Builds are for the render-pass variant current at the time.
void vk_create_standard_pipelines(void) {
  vk_pipeline_def_t def;
  // When shadows are off their records are still registered, so the indices are valid, but nothing
  // is built until a draw asks for it.
  const qboolean shadows = (cg_shadows && cg_shadows->integer) ? qtrue : qfalse;

  memset(&def, 0, sizeof(def));
  def.shader_kind = 8;
  vk.sky_pipeline = standard(&def, qtrue);

  memset(&def, 0, sizeof(def));
  def.shader_kind = 9;
  def.stencil_shadow = 1;
  // Cull 0 gives the pass that counts the stencil up and cull 1 the one that counts down, each
  // with a mirrored form.
  for (int cull = 0; cull < 2; cull++) {
    for (int mirror = 0; mirror < 2; mirror++) {
      def.cull_mode = (uint32_t)cull;
      def.mirrored = (uint32_t)mirror;
      vk.shadow_edge_pipelines[cull][mirror] = standard(&def, shadows);
    }
  }

  memset(&def, 0, sizeof(def));
  def.shader_kind = 9;
  // 0x13 is destination colour times source plus zero, so the strip multiplies the picture and
  // darkens it; 0x100 adds depth writes. Stencil mode 2 limits it to shadowed pixels.
  def.state_flags = 0x113;
  def.stencil_shadow = 2;
  def.topology = 1;
  vk.shadow_darken_pipeline = standard(&def, shadows);

  const qboolean dlights = (r_dlightMode && r_dlightMode->integer == 0) ? qtrue : qfalse;
  for (int kind = 0; kind < 2; kind++) {
    for (int cull = 0; cull < 3; cull++) {
      for (int bias = 0; bias < 2; bias++) {
        memset(&def, 0, sizeof(def));
        def.cull_mode = (uint32_t)cull;
        def.depth_bias = (uint32_t)bias;
        def.shader_kind = 3;
        // Both blend by source alpha; the 0x800 in the first also demands equal depth, for fog
        // laid over a surface already drawn.
        def.state_flags = kind == 0 ? 0x865 : 0x65;
        vk.fog_blend_pipelines[kind][cull][bias] = standard(&def, qtrue);
        def.shader_kind = 9;
        // The record still holds the cull mode and bias from the fog case. 0x823 scales the light
        // by the colour already there and adds it, while 0x822 adds it unscaled; both need equal
        // depth.
        def.state_flags = kind == 0 ? 0x823 : 0x822;
        vk.dlight_blend_pipelines[kind][cull][bias] = standard(&def, dlights);
      }
    }
  }

  // Covers 3 * 2 * 2 * 2 = 24 combinations for each of the two light types. They are only
  // registered, so the cost of building falls on those actually drawn.
  for (int cull = 0; cull < 3; cull++) {
    for (int bias = 0; bias < 2; bias++) {
      for (int fog = 0; fog < 2; fog++) {
        for (int absolute = 0; absolute < 2; absolute++) {
          memset(&def, 0, sizeof(def));
          def.state_flags = 0x822;
          def.cull_mode = (uint32_t)cull;
          def.depth_bias = (uint32_t)bias;
          def.fogged = (uint32_t)fog;
          def.light_absolute = (uint32_t)absolute;
          def.shader_kind = 5;
          vk.light_pass_pipelines[cull][bias][fog][absolute] = standard(&def, qfalse);
          def.shader_kind = 6;
          vk.linear_light_pass_pipelines[cull][bias][fog][absolute] = standard(&def, qfalse);
        }
      }
    }
  }

  // The dot shader stores from the fragment stage, which needs the device's feature.
  vk.point_pipeline = -1;
  if (vk.fragment_stores) {
    memset(&def, 0, sizeof(def));
    def.shader_kind = 4;
    def.cull_mode = 2;
    def.topology = 3;
    vk.point_pipeline = standard(&def, qtrue);
  }

  for (int color = 0; color < 3; color++) {
    for (int cull = 0; cull < 2; cull++) {
      memset(&def, 0, sizeof(def));
      def.shader_kind = (uint32_t)color;
      // 0x200 draws the triangle edges as lines and 0x100 writes depth; the three colours are the
      // colour modes of shader types 0 to 2.
      def.state_flags = 0x300;
      def.cull_mode = (uint32_t)cull;
      vk.wireframe_pipelines[color][cull] = standard(&def, qfalse);
    }
  }

  memset(&def, 0, sizeof(def));
  def.shader_kind = 9;
  def.state_flags = 0x100;
  def.topology = 2;
  vk.line_overlay_pipeline = standard(&def, qfalse);

  memset(&def, 0, sizeof(def));
  def.shader_kind = 9;
  def.state_flags = 0x122;
  vk.additive_pipeline = standard(&def, qfalse);

  // The record is not cleared here, so shader type 9 carries over from the additive case and only
  // the state and topology change.
  def.state_flags = 0x322;
  def.topology = 2;
  vk.additive_lines_pipeline = standard(&def, qfalse);

  memset(&def, 0, sizeof(def));
  def.shader_kind = 9;
  // Alpha blending with 0x400, so 2D drawing ignores depth and leaves it unchanged.
  def.state_flags = 0x465;
  def.topology = 1;
  vk.blend_2d_pipeline = standard(&def, qfalse);

  memset(&def, 0, sizeof(def));
  def.shader_kind = 0;
  def.state_flags = 0x22;
  def.topology = 1;
  vk.strip_additive_pipeline = standard(&def, qfalse);

  memset(&def, 0, sizeof(def));
  def.shader_kind = 9;
  def.state_flags = 0x100;
  def.cull_mode = 2;
  def.topology = 2;
  // Without wide lines the thickness is 0, which create_pipeline turns into a width of 1. The
  // record still differs from the line overlay by its cull mode.
  def.line_thickness = vk.wide_lines ? 3 : 0;
  vk.wide_line_pipeline = standard(&def, qfalse);

  // Must stay last: records added after this line would be dropped when vk_destroy_pipelines
  // forgets definitions, and their saved indices would go stale.
  vk.standard_pipeline_count = vk.pipeline_cache_count;
}
