// The Vulkan back end's translation of pipeline definitions: arbitrary 44-byte records
// (and a byte choosing the pass variant, samples and wide lines) are either refused with
// a drop error or reach a stand-in driver as a create info whose every value is valid.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/memscripts.h"
#include "renderer/rf_image.h"
#include "renderer_vk/vk_local.h"

namespace {

// Starts above zero so that no pipeline handle is null, and counts on across runs, so each created
// pipeline gets a new value.
uint64_t next_handle = 0x1000;

// Prints the condition and aborts, which the fuzzer records as a crash; unlike assert it stays
// active when NDEBUG is defined.
#define Check(ok) \
  do { if (!(ok)) { fprintf(stderr, "failed: %s\n", #ok); abort(); } } while (0)

// Setup installs this as the driver's create entry. It inspects the create info while the call is
// running and then hands out a fresh handle. Only infos[0] is read, hence the check on count
// first.
VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice, VkPipelineCache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo *infos,
                                                       const VkAllocationCallbacks *, VkPipeline *out) {
  Check(count == 1);
  const VkGraphicsPipelineCreateInfo &ci = infos[0];
  Check(ci.stageCount == 2 && ci.pStages[0].module && ci.pStages[1].module);
  const VkSpecializationInfo *frag = ci.pStages[1].pSpecializationInfo;
  Check(frag && frag->dataSize == 36 && frag->mapEntryCount == 9);
  const VkPipelineVertexInputStateCreateInfo *vi = ci.pVertexInputState;
  Check(vi->vertexBindingDescriptionCount >= 1 && vi->vertexBindingDescriptionCount <= MAX_VERTEX_STREAMS);
  Check(vi->vertexAttributeDescriptionCount == vi->vertexBindingDescriptionCount);
  for (uint32_t i = 0; i < vi->vertexBindingDescriptionCount; i++) {
    const uint32_t stride = vi->pVertexBindingDescriptions[i].stride;
    Check(stride == 4 || stride == 8 || stride == 16);
    // Location must match the binding at the same index, not the index itself, so bindings 0 and 2
    // without a 1 pass.
    Check(vi->pVertexAttributeDescriptions[i].location == vi->pVertexBindingDescriptions[i].binding);
    Check(vi->pVertexBindingDescriptions[i].binding < MAX_VERTEX_STREAMS);
  }
  const VkPrimitiveTopology t = ci.pInputAssemblyState->topology;
  Check(t == VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST || t == VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP ||
        t == VK_PRIMITIVE_TOPOLOGY_LINE_LIST || t == VK_PRIMITIVE_TOPOLOGY_POINT_LIST);
  const VkPipelineRasterizationStateCreateInfo *r = ci.pRasterizationState;
  Check(r->polygonMode <= VK_POLYGON_MODE_POINT && r->cullMode <= VK_CULL_MODE_FRONT_AND_BACK);
  // Vulkan allows a line width other than 1.0 only with the wideLines feature enabled.
  Check(r->lineWidth == 1.0f || (vk.wide_lines && r->lineWidth >= 1.0f));
  const uint32_t samples = ci.pMultisampleState->rasterizationSamples;
  // Clearing the lowest set bit leaves zero for a power of two: 4 & 3 is 0, while 6 & 5 is 4 and
  // fails. Zero would pass that test, so the lower bound excludes it.
  Check(samples >= 1 && samples <= 64 && (samples & (samples - 1)) == 0);
  const VkPipelineDepthStencilStateCreateInfo *ds = ci.pDepthStencilState;
  Check(ds->depthCompareOp <= VK_COMPARE_OP_ALWAYS && ds->front.compareOp <= VK_COMPARE_OP_ALWAYS);
  const VkPipelineColorBlendAttachmentState &b = ci.pColorBlendState->pAttachments[0];
  Check(b.srcColorBlendFactor <= VK_BLEND_FACTOR_SRC_ALPHA_SATURATE);
  // The bound is lower than for the source: constant-colour factors and SRC_ALPHA_SATURATE come
  // later in the enum and are refused as destinations.
  Check(b.dstColorBlendFactor <= VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA);
  Check(b.srcAlphaBlendFactor == b.srcColorBlendFactor && b.dstAlphaBlendFactor == b.dstColorBlendFactor);
  Check(b.colorWriteMask <= 0xF);
  Check(ci.renderPass && ci.layout);
  *out = reinterpret_cast<VkPipeline>(static_cast<uintptr_t>(next_handle++));
  return VK_SUCCESS;
}

// The handles are bare numbers with nothing allocated behind them, so there is nothing to release.
VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline, const VkAllocationCallbacks *) {}

void Setup() {
  memscripts::BindRenderer(RB_NullBackEnd());
  r_offsetunits = ri.Cvar_Get("r_offsetunits", "-1", 0);
  r_offsetfactor = ri.Cvar_Get("r_offsetfactor", "-2", 0);
  r_ext_alpha_to_coverage = ri.Cvar_Get("r_ext_alpha_to_coverage", "1", 0);
  YVK.vkCreateGraphicsPipelines = CreateGraphicsPipelines;
  YVK.vkDestroyPipeline = DestroyPipeline;
  // Every module, layout and pass stands for itself by a distinct handle.
  for (int i = 0; i < VK_SHADER_MODULE_COUNT; i++) {
    *vk_spirv_modules[i].handle = reinterpret_cast<VkShaderModule>(static_cast<uintptr_t>(0x100 + i));
  }
  vk.pipeline_layout = reinterpret_cast<VkPipelineLayout>(static_cast<uintptr_t>(0x200));
  vk.render_pass.main = reinterpret_cast<VkRenderPass>(static_cast<uintptr_t>(0x201));
  vk.render_pass.screenmap = reinterpret_cast<VkRenderPass>(static_cast<uintptr_t>(0x202));
  trImages.identityLight = 1.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    Setup();
    started = true;
  }
  if (size < sizeof(vk_pipeline_def_t)) return 0;
  vk_pipeline_def_t def;
  memcpy(&def, data, sizeof(def));
  // Without a byte after the record, the run uses variant 0, no wide lines and one sample for both
  // counts.
  const uint8_t extra = size > sizeof(def) ? data[sizeof(def)] : 0;
  // The remainder uses the whole byte, so it overlaps the bit fields below. For 0x3D (61): variant
  // 1, wide lines on, sample_count 8, screenMap.samples 2.
  vk.render_pass_variant = extra % 3;
  vk.wide_lines = (extra >> 2) & 1;
  sample_count = 1 << ((extra >> 3) & 3);
  vk.screenMap.samples = 1 << ((extra >> 5) & 1);
  // Emptying the cache counters makes this definition the first entry, which the checks for index
  // 0 and one live pipeline rely on.
  vk.pipeline_cache_count = 0;
  vk.live_pipelines = 0;
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    const int32_t index = vk_find_pipeline(0, &def, qtrue);
    Check(index == 0 && vk.live_pipelines == 1);
    // Asking again for a built pipeline must give the handle stored for the current pass variant.
    Check(vk_gen_pipeline(index) == vk.pipeline_cache[0].handles[vk.render_pass_variant]);
    vk_pipeline_def_t back;
    vk_get_pipeline_def(index, &back);
    // Compares every byte, padding included, so the cache has to keep the record exactly as it
    // came in.
    Check(!memcmp(&back, &def, sizeof(def)));
  } else {
    // A refused definition is kept in the cache but never built.
    Com_ResetErrorState();
    Check(vk.live_pipelines == 0);
  }
  // Both paths disarm, because the jump target is invalid once this function returns.
  errorRecoveryArmed = false;
  return 0;
}
