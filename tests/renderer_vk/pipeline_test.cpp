// Pipelines on the fake driver: the definition cache, the standard definitions, and the
// create infos each definition turns into (modules, streams, constants, fixed state).
#include <cstring>

#include "renderer/rf_image.h"
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::HasSubstr;

// The memset clears the whole struct, so fields not named here are zero and two definitions can be
// compared with memcmp.
vk_pipeline_def_t Def(uint32_t type, uint32_t state = 0) {
  vk_pipeline_def_t d;
  memset(&d, 0, sizeof(d));
  d.shader_kind = type;
  d.state_flags = state;
  return d;
}

// The fake driver records handles as 64-bit numbers, so module handles are converted before
// comparing.
uint64_t H(VkShaderModule m) { return reinterpret_cast<uint64_t>(m); }

// Every fragment constant takes four bytes at its id times 4, so id 6 is read from byte 24. The id
// must lie within the recorded data; nothing here checks it.
int32_t FragConstant(const fakevk::Driver::Pipeline &p, int id) {
  int32_t v;
  memcpy(&v, p.fragConstants.data() + id * 4, 4);
  return v;
}
float FragFloat(const fakevk::Driver::Pipeline &p, int id) {
  float v;
  memcpy(&v, p.fragConstants.data() + id * 4, 4);
  return v;
}

// Each test begins with a started renderer, so the standard definitions are already in the cache.
// Tests that need other settings or device features call Restart, change them and call Start
// again.
class Pipelines : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    Start();
  }
  // The create info of one definition for the main pass.
  const fakevk::Driver::Pipeline &Build(const vk_pipeline_def_t &def) {
    // This goes straight to create_pipeline and leaves the definition cache alone. The handle is
    // destroyed at once and live_pipelines is lowered by hand, so the count matches the cached
    // pipelines again. The driver's record outlives the handle; read it before the next Build,
    // which adds to the same list.
    const VkPipeline p = create_pipeline(&def, 1);
    YVK.vkDestroyPipeline(vk.device, p, nullptr);
    vk.live_pipelines--;
    return fakevk::D().pipelines.back();
  }
  // Drop errors in quick succession would count as a chain of errors.
  template <typename F>
  std::string Drop(F &&fn) {
    // Without the reset, a test that provokes several drops in a row would end in a different
    // error from the one it expects.
    Com_ResetErrorState();
    return CatchDrop(fn);
  }
  // An entry has one handle per render pass variant, and any of them counts as built. The index is
  // used unchecked, so an absent pipeline's -1 must not be passed.
  bool Built(int32_t index) {
    for (VkPipeline h : vk.pipeline_cache[index].handles)
      if (h) return true;
    return false;
  }
};

TEST_F(Pipelines, TheCacheKeepsEachDefinitionOnce) {
  const int32_t base = vk.pipeline_cache_count;
  vk_pipeline_def_t d = Def(23, 0x65);
  // qfalse only registers the definition; the driver pipeline waits for vk_gen_pipeline, as the
  // Built check further down confirms.
  const int32_t a = vk_find_pipeline(0, &d, qfalse);
  EXPECT_EQ(a, base);
  EXPECT_EQ(vk_find_pipeline(0, &d, qfalse), a);
  // A search from past it adds a second copy.
  EXPECT_EQ(vk_find_pipeline(a + 1, &d, qfalse), a + 1);
  // One changed field makes a new definition. It lands at a + 2 because the forced duplicate
  // already took a + 1.
  d.fogged = 1;
  EXPECT_EQ(vk_find_pipeline(0, &d, qfalse), a + 2);
  EXPECT_FALSE(Built(a));
  vk_pipeline_def_t out;
  vk_get_pipeline_def(a + 2, &out);
  EXPECT_EQ(memcmp(&out, &d, sizeof(d)), 0);
  // Out of range: 44 zero bytes, and no pipeline.
  memset(&out, 0xAB, sizeof(out));
  vk_get_pipeline_def(vk.pipeline_cache_count, &out);
  const vk_pipeline_def_t zero = Def(0);
  EXPECT_EQ(memcmp(&out, &zero, sizeof(out)), 0);
  EXPECT_EQ(vk_gen_pipeline(vk.pipeline_cache_count), VK_NULL_HANDLE);
  EXPECT_EQ(vk_gen_pipeline(-1), VK_NULL_HANDLE);
  // Built on first use, once per variant.
  const int32_t live = vk.live_pipelines;
  const VkPipeline main = vk_gen_pipeline(a);
  EXPECT_NE(main, VK_NULL_HANDLE);
  EXPECT_EQ(vk_gen_pipeline(a), main);
  // The variant picks which handle of the entry is used, so the same index now builds a second
  // pipeline. It is put back to 1 afterwards, the variant of the first.
  vk.render_pass_variant = 2;
  const VkPipeline postBloom = vk_gen_pipeline(a);
  EXPECT_NE(postBloom, main);
  vk.render_pass_variant = 1;
  EXPECT_EQ(vk.live_pipelines, live + 2);
  // The newest record is the one for variant 2, so that variant is created against the main render
  // pass as well.
  EXPECT_EQ(fakevk::D().pipelines.back().renderPass, reinterpret_cast<uint64_t>(vk.render_pass.main));
}

// The front end reaches the cache through this table of functions. The status fields have to
// follow the cache count, the number of standard definitions and the live handles.
TEST_F(Pipelines, TheTableSlotsReachTheCache) {
  const rendererBackEnd_t *be = RB_VulkanBackEnd();
  vk_pipeline_def_t d = Def(9, 0x65);
  // qtrue builds the pipeline at once, unlike the qfalse searches that only register it.
  const int32_t i = be->FindPipeline(0, &d, qtrue);
  EXPECT_TRUE(Built(i));
  vk_pipeline_def_t out;
  be->GetPipelineDef(i, &out);
  EXPECT_EQ(out.state_flags, 0x65u);
  EXPECT_EQ(be->MaxBoundDescriptorSets(), 8);
  EXPECT_EQ(be->status->pipelineDescriptors, vk.pipeline_cache_count);
  EXPECT_EQ(be->status->pipelineBase, vk.standard_pipeline_count);
  EXPECT_EQ(be->status->pipelineHandles, vk.live_pipelines);
}

TEST_F(Pipelines, TheCacheHolds1152Definitions) {
  vk_pipeline_def_t d = Def(9);
  // The loop goes by the cache count because the start has already filled some slots. Should a
  // thickness match an existing definition, that only costs one more pass.
  while (vk.pipeline_cache_count < MAX_VK_PIPELINES) {
    d.line_thickness++;
    vk_find_pipeline(0, &d, qfalse);
  }
  d.line_thickness++;
  EXPECT_EQ(Drop([&] { vk_find_pipeline(0, &d, qfalse); }), "alloc_pipeline: MAX_VK_PIPELINES reached");
  // The refused definition must not move the count, or later indices would point past the array.
  EXPECT_EQ(vk.pipeline_cache_count, MAX_VK_PIPELINES);
}

TEST_F(Pipelines, ARestartRebuildsButKeepsTheDefinitions) {
  vk_pipeline_def_t d = Def(11);
  const int32_t i = vk_find_pipeline(0, &d, qtrue);
  const int32_t count = vk.pipeline_cache_count;
  // qfalse destroys the driver pipelines but keeps every definition at its index, so indices held
  // by shaders stay valid and vk_gen_pipeline builds them again on demand.
  vk_destroy_pipelines(qfalse);
  EXPECT_EQ(vk.live_pipelines, 0);
  EXPECT_EQ(vk.pipeline_cache_count, count);
  EXPECT_FALSE(Built(i));
  EXPECT_NE(vk_gen_pipeline(i), VK_NULL_HANDLE);
  // A renderer restart forgets the front end's own.
  vk_destroy_pipelines(qtrue);
  // qtrue cuts the cache back to the standard definitions, so any index at or above that count is
  // no longer valid.
  EXPECT_EQ(vk.pipeline_cache_count, vk.standard_pipeline_count);
}

TEST_F(Pipelines, TheStandardDefinitionsAndWhichAreBuiltAtStart) {
  // The fake device has neither wide lines nor fragment stores; "cg_shadows" 1 and
  // "r_dlightMode" 1 are the defaults.
  EXPECT_EQ(vk.point_pipeline, -1);
  // The shaders the front end registers at its start come after the standard ones.
  EXPECT_GE(vk.pipeline_cache_count, vk.standard_pipeline_count);
  EXPECT_TRUE(Built(vk.sky_pipeline));
  EXPECT_TRUE(Built(vk.shadow_edge_pipelines[1][1]));
  EXPECT_TRUE(Built(vk.shadow_darken_pipeline));
  EXPECT_TRUE(Built(vk.fog_blend_pipelines[1][2][1]));
  EXPECT_FALSE(Built(vk.dlight_blend_pipelines[0][0][0]));
  EXPECT_FALSE(Built(vk.light_pass_pipelines[0][0][0][0]));
  EXPECT_FALSE(Built(vk.blend_2d_pipeline));
  // Sky 1, shadows 5, fog and dlight 24, light passes 48, wireframes 6, 6 single ones.
  EXPECT_EQ(vk.standard_pipeline_count, 1 + 5 + 24 + 48 + 6 + 6);
  vk_pipeline_def_t d;
  vk_get_pipeline_def(vk.shadow_darken_pipeline, &d);
  EXPECT_EQ(d.shader_kind, 9u);
  // 0x113 multiplies the screen by the drawn colour: source factor 3 is the destination colour,
  // destination factor 0x10 is zero, and 0x100 writes depth.
  EXPECT_EQ(d.state_flags, 0x113u);
  EXPECT_EQ(d.stencil_shadow, 2u);
  EXPECT_EQ(d.topology, 1u);
  // The indices stand for cull mode, depth bias, fog and absolute light in that order, so
  // [2][1][1][0] must come back as 2, 1, 1 and 0.
  vk_get_pipeline_def(vk.linear_light_pass_pipelines[2][1][1][0], &d);
  EXPECT_EQ(d.shader_kind, 6u);
  EXPECT_EQ(d.cull_mode, 2u);
  EXPECT_EQ(d.depth_bias, 1u);
  EXPECT_EQ(d.fogged, 1u);
  EXPECT_EQ(d.light_absolute, 0u);
  vk_get_pipeline_def(vk.wide_line_pipeline, &d);
  // Without wide lines on the device the definition keeps thickness 0, and the pipeline gets a
  // width of 1.
  EXPECT_EQ(d.line_thickness, 0u);
  EXPECT_EQ(d.topology, 2u);
}

TEST_F(Pipelines, TheFeaturesDecideThePointAndWideLinePipelines) {
  Restart();
  // Features and settings have to be in place before Start, which decides from them which
  // definitions exist and which are built.
  fakevk::D().devices[0].features.fragmentStoresAndAtomics = VK_TRUE;
  fakevk::D().devices[0].features.wideLines = VK_TRUE;
  Set("cg_shadows", "0");
  Set("r_dlightMode", "0");
  Start();
  // An assert, because with -1 the Built call that follows would read outside the cache.
  ASSERT_GE(vk.point_pipeline, 0);
  EXPECT_TRUE(Built(vk.point_pipeline));
  vk_pipeline_def_t d;
  vk_get_pipeline_def(vk.point_pipeline, &d);
  EXPECT_EQ(d.shader_kind, 4u);
  EXPECT_EQ(d.cull_mode, 2u);
  EXPECT_EQ(d.topology, 3u);
  vk_get_pipeline_def(vk.wide_line_pipeline, &d);
  EXPECT_EQ(d.line_thickness, 3u);
  // With "cg_shadows" 0 the shadow pipelines stay unbuilt, and "r_dlightMode" 0 builds the dlight
  // ones, the reverse of the defaults.
  EXPECT_FALSE(Built(vk.shadow_edge_pipelines[0][0]));
  EXPECT_TRUE(Built(vk.dlight_blend_pipelines[1][0][0]));
  const auto &p = Build(d);
  EXPECT_EQ(p.raster.lineWidth, 3.0f);
  EXPECT_EQ(p.raster.cullMode, (VkCullModeFlags)VK_CULL_MODE_NONE);
}

// The type table: modules, streams and constants 4, 5 and 6 of every type.
TEST_F(Pipelines, EveryTypeTakesItsModulesStreamsAndConstants) {
  auto &m = vk.modules;
  // One row holds what a type must produce: its modules, the vertex locations in order, and
  // fragment constants 4, 5 and 6.
  struct Row {
    uint32_t type;
    VkShaderModule vert, frag, vertFog, fragFog;  // the fog pair: null when the type has none
    std::vector<uint32_t> locations;
    int c4, c5, c6;
  };
  std::vector<Row> rows = {
      {0, m.color_vert, m.color_frag, nullptr, nullptr, {0}, 0, 0, 0},
      {1, m.color_vert, m.color_frag, nullptr, nullptr, {0}, 1, 0, 0},
      {2, m.color_vert, m.color_frag, nullptr, nullptr, {0}, 2, 0, 0},
      {3, m.fog_vert, m.fog_frag, nullptr, nullptr, {0}, 0, 0, 0},
      {4, m.dot_vert, m.dot_frag, nullptr, nullptr, {0}, 0, 0, 0},
      {5, m.light_vert[0], m.light_frag[0][0], m.light_vert[1], m.light_frag[0][1], {0, 1, 2}, 0, 0, 0},
      {6, m.light_vert[0], m.light_frag[1][0], m.light_vert[1], m.light_frag[1][1], {0, 1, 2}, 0, 0, 0},
      {7, m.vert[0][0][0][0], m.frag_df, nullptr, nullptr, {0, 1, 2}, 0, 0, 0},
      {8, m.vert_ident, m.frag_ident, nullptr, nullptr, {0, 2}, 0, 0, 0},
      {9, m.vert[0][0][0][0], m.frag[0][0][0], m.vert[0][0][0][1], m.frag[0][0][1], {0, 1, 2}, 0, 0, 0},
      {10, m.vert[0][0][1][0], m.frag[0][0][0], m.vert[0][0][1][1], m.frag[0][0][1], {0, 1, 5}, 0, 0, 0},
  };
  // Types 11 to 16 use one module set and 17 to 22 the next. Even types take location 5 in place
  // of 2, and each odd and even pair shares constant 6. Type 18, for example, has locations 0, 1,
  // 3, 4 and 5, and (18 - 17) / 2 = 0 for the constant.
  for (uint32_t t = 11; t <= 22; t++) {
    const int tex = t <= 16 ? 1 : 2, env = (t & 1) == 0;
    std::vector<uint32_t> loc = env ? std::vector<uint32_t>{0, 1, 3, 5} : std::vector<uint32_t>{0, 1, 2, 3};
    if (tex == 2) {
      loc = env ? std::vector<uint32_t>{0, 1, 3, 4, 5} : std::vector<uint32_t>{0, 1, 2, 3, 4};
    }
    const int combine = (int)((t - (tex == 1 ? 11 : 17)) / 2);
    rows.push_back({t, m.vert[tex][0][env][0], m.frag[tex][0][0], m.vert[tex][0][env][1], m.frag[tex][0][1], loc, 0,
                    0, combine});
  }
  // Constant 6 for each pair of types from 23 on, which does not simply count up. Types 23 and 24
  // get 2, 25 and 26 get 0, 27 and 28 get 3; the same order starts again at 37.
  const int cl[7] = {2, 0, 3, 4, 5, 6, 7};
  for (uint32_t t = 23; t <= 50; t++) {
    // These types also read location 6, and those from 37 on location 7 too. Their modules differ
    // from those of 11 to 22 in the second index, 1 instead of 0.
    const int tex = t <= 36 ? 1 : 2, env = (t & 1) == 0;
    std::vector<uint32_t> loc;
    if (tex == 1) loc = env ? std::vector<uint32_t>{0, 1, 3, 5, 6} : std::vector<uint32_t>{0, 1, 2, 3, 6};
    else loc = env ? std::vector<uint32_t>{0, 1, 3, 4, 5, 6, 7} : std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7};
    const int combine = t == 36 ? 7 : cl[(t - (tex == 1 ? 23 : 37)) / 2];
    rows.push_back({t, m.vert[tex][1][env][0], m.frag[tex][1][0], m.vert[tex][1][env][1], m.frag[tex][1][1], loc, 0,
                    0, combine});
  }
  // 11 rows written out, 12 from the first loop and 28 from the second cover types 0 to 50 without
  // a gap.
  ASSERT_EQ(rows.size(), 51u);
  // Bytes per vertex, indexed by location. The light types 5 and 6 use locations 1 and 2 for other
  // data, with strides 8 and 16, so the check below overrides the table for them.
  const uint32_t colourStride[8] = {16, 4, 8, 8, 8, 16, 4, 4};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.type);
    for (int fog = 0; fog < 2; fog++) {
      vk_pipeline_def_t d = Def(r.type);
      d.fogged = (uint32_t)fog;
      // Set for every type to show that only types 5 and 6 pass it on, as constant 5; the others
      // must leave that constant at 0.
      d.light_absolute = 1;
      const auto &p = Build(d);
      // Types without fogged modules ignore the flag.
      EXPECT_EQ(p.vert, H(fog && r.vertFog ? r.vertFog : r.vert)) << "fog " << fog;
      EXPECT_EQ(p.frag, H(fog && r.fragFog ? r.fragFog : r.frag)) << "fog " << fog;
      ASSERT_EQ(p.bindings.size(), r.locations.size());
      for (size_t i = 0; i < r.locations.size(); i++) {
        const uint32_t loc = r.locations[i];
        EXPECT_EQ(p.bindings[i].binding, loc);
        EXPECT_EQ(p.attributes[i].location, loc);
        EXPECT_EQ(p.attributes[i].binding, loc);
        const bool light = r.type == 5 || r.type == 6;
        const uint32_t stride = light && loc == 1 ? 8 : light && loc == 2 ? 16 : colourStride[loc];
        EXPECT_EQ(p.bindings[i].stride, stride) << "location " << loc;
        EXPECT_EQ(p.bindings[i].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
      }
      ASSERT_EQ(p.fragConstants.size(), 36u);
      EXPECT_EQ(FragConstant(p, 4), r.c4);
      EXPECT_EQ(FragConstant(p, 5), (r.type == 5 || r.type == 6) ? 1 : 0);
      EXPECT_EQ(FragConstant(p, 6), r.c6);
    }
  }
  // 51 is the first number past the table and must drop instead of picking some module.
  vk_pipeline_def_t d = Def(51);
  EXPECT_EQ(Drop([&] { create_pipeline(&d, 1); }), "create_pipeline: unknown shader type 51\n");
}

TEST_F(Pipelines, TheFixedConstantsAndTheVertexStage) {
  // Changed after Start and still seen in constant 8, so the value is read when a pipeline is
  // created, not when the renderer starts.
  trImages.identityLight = 0.5f;
  const auto &p = Build(Def(9, 0x2000));
  // The shaders find their constants by id and byte offset, so all nine must be packed in id
  // order, four bytes each.
  ASSERT_EQ(p.fragEntries.size(), 9u);
  for (uint32_t i = 0; i < 9; i++) {
    EXPECT_EQ(p.fragEntries[i].constantID, i);
    EXPECT_EQ(p.fragEntries[i].offset, i * 4);
    EXPECT_EQ(p.fragEntries[i].size, 4u);
  }
  EXPECT_EQ(FragConstant(p, 0), 2);
  EXPECT_EQ(FragFloat(p, 1), 0.5f);
  EXPECT_EQ(FragFloat(p, 2), 0.85f);
  EXPECT_EQ(FragConstant(p, 3), 0);  // one sample
  EXPECT_EQ(FragConstant(p, 7), 0);
  EXPECT_EQ(FragFloat(p, 8), 0.5f);
  EXPECT_EQ(p.vertConstants, std::vector<unsigned char>(4, 0));
  EXPECT_EQ(p.dynamicStates, (std::vector<VkDynamicState>{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}));
  EXPECT_EQ(p.layout, reinterpret_cast<uint64_t>(vk.pipeline_layout));
  // Bits 0x3000 choose the alpha test: the function is the state shifted right by 12, and the
  // reference is 0.5 for functions 2 and 3 and 0 otherwise.
  const struct {
    uint32_t state;
    int func;
    float ref;
  } alpha[] = {{0, 0, 0.0f}, {0x1000, 1, 0.0f}, {0x2000, 2, 0.5f}, {0x3000, 3, 0.5f}};
  for (const auto &a : alpha) {
    const auto &q = Build(Def(9, a.state));
    EXPECT_EQ(FragConstant(q, 0), a.func);
    EXPECT_EQ(FragFloat(q, 1), a.ref);
  }
}

TEST_F(Pipelines, MultisamplingDecidesCoverageAndDiscardModes) {
  Restart();
  Set("r_fbo", "1");
  Set("r_ext_multisample", "4");
  Set("r_ext_alpha_to_coverage", "1");
  Start();
  // With a single sample the checks below would test nothing of multisampling, so the test stops
  // here if the setting had no effect.
  ASSERT_NE(sample_count, 1);
  const auto &a = Build(Def(9, 0x1000));
  EXPECT_EQ(FragConstant(a, 3), 1);
  EXPECT_TRUE(a.multisample.alphaToCoverageEnable);
  EXPECT_EQ((int)a.multisample.rasterizationSamples, sample_count);
  // Coverage from alpha needs an alpha test in the state; an opaque definition keeps it off even
  // with the setting on.
  EXPECT_EQ(FragConstant(Build(Def(9)), 3), 0);
  // The discard mode follows the blend bits: 0x65, source alpha blending, gives 1; 0x22, additive,
  // gives 2; other blends give 0. Without msaa_discard it is 0 whatever the blend.
  const struct {
    uint32_t state, discard;
    int mode;
  } rows[] = {{0x65, 1, 1}, {0x22, 1, 2}, {0x23, 1, 0}, {0x65, 0, 0}};
  for (const auto &r : rows) {
    vk_pipeline_def_t d = Def(9, r.state);
    d.msaa_discard = r.discard;
    EXPECT_EQ(FragConstant(Build(d), 7), r.mode) << std::hex << r.state;
  }
}

TEST_F(Pipelines, StateFlagsBecomeBlendDepthAndPolygonState) {
  // The lowest digit is the source factor and the next the destination factor. Above them, 0x100
  // writes depth, 0x200 draws lines, 0x400 turns the depth test off and 0x800 compares for
  // equality. So 0x865 is source alpha over one minus source alpha, at equal depth, without a
  // depth write.
  const struct {
    uint32_t state;
    VkBool32 blend;
    VkBlendFactor src, dst;
    VkBool32 depthTest, depthWrite;
    VkCompareOp compare;
    VkPolygonMode mode;
  } rows[] = {
      {0x000, VK_FALSE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_TRUE, VK_FALSE, VK_COMPARE_OP_GREATER_OR_EQUAL,
       VK_POLYGON_MODE_FILL},
      {0x865, VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_TRUE, VK_FALSE,
       VK_COMPARE_OP_EQUAL, VK_POLYGON_MODE_FILL},
      {0x113, VK_TRUE, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ZERO, VK_TRUE, VK_TRUE,
       VK_COMPARE_OP_GREATER_OR_EQUAL, VK_POLYGON_MODE_FILL},
      {0x322, VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_TRUE, VK_TRUE, VK_COMPARE_OP_GREATER_OR_EQUAL,
       VK_POLYGON_MODE_LINE},
      {0x465, VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_FALSE, VK_FALSE,
       VK_COMPARE_OP_GREATER_OR_EQUAL, VK_POLYGON_MODE_FILL},
      {0x49, VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_TRUE, VK_FALSE,
       VK_COMPARE_OP_GREATER_OR_EQUAL, VK_POLYGON_MODE_FILL},
      {0x84, VK_TRUE, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_TRUE, VK_FALSE,
       VK_COMPARE_OP_GREATER_OR_EQUAL, VK_POLYGON_MODE_FILL},
      {0x77, VK_TRUE, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA, VK_TRUE, VK_FALSE,
       VK_COMPARE_OP_GREATER_OR_EQUAL, VK_POLYGON_MODE_FILL},
      {0x38, VK_TRUE, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_SRC_COLOR, VK_TRUE, VK_FALSE,
       VK_COMPARE_OP_GREATER_OR_EQUAL, VK_POLYGON_MODE_FILL},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.state);
    const auto &p = Build(Def(9, r.state));
    EXPECT_EQ(p.blend.blendEnable, r.blend);
    // With blending off the factors have no effect, so the row's zeros are not compared.
    if (r.blend) {
      EXPECT_EQ(p.blend.srcColorBlendFactor, r.src);
      EXPECT_EQ(p.blend.srcAlphaBlendFactor, r.src);
      EXPECT_EQ(p.blend.dstColorBlendFactor, r.dst);
      EXPECT_EQ(p.blend.dstAlphaBlendFactor, r.dst);
      EXPECT_EQ(p.blend.colorBlendOp, VK_BLEND_OP_ADD);
      EXPECT_EQ(p.blend.alphaBlendOp, VK_BLEND_OP_ADD);
    }
    EXPECT_EQ(p.blend.colorWriteMask, 0xFu);
    EXPECT_EQ(p.depthStencil.depthTestEnable, r.depthTest);
    EXPECT_EQ(p.depthStencil.depthWriteEnable, r.depthWrite);
    EXPECT_EQ(p.depthStencil.depthCompareOp, r.compare);
    EXPECT_EQ(p.raster.polygonMode, r.mode);
    EXPECT_FALSE(p.depthStencil.stencilTestEnable);
  }
  EXPECT_EQ(Build(Def(4)).raster.polygonMode, VK_POLYGON_MODE_POINT);
  // Once either blend digit is set, both must be valid: 0x20 fails for its missing source and 0x02
  // for its missing destination. 0x0A is wrong in both, and the source error is the one reported.
  const struct {
    uint32_t state;
    const char *text;
  } bad[] = {{0x0A, "create_pipeline: invalid src blend state bits\n"},
             {0x20, "create_pipeline: invalid src blend state bits\n"},
             {0x92, "create_pipeline: invalid dst blend state bits\n"},
             {0x02, "create_pipeline: invalid dst blend state bits\n"}};
  for (const auto &b : bad) {
    const vk_pipeline_def_t d = Def(9, b.state);
    EXPECT_EQ(Drop([&] { create_pipeline(&d, 1); }), b.text) << std::hex << b.state;
  }
}

// Mirroring swaps the culled side, since a mirror reverses the winding. The front face itself
// stays clockwise throughout, so the cull mode alone carries the swap.
TEST_F(Pipelines, CullingMirrorsBiasTopologyAndLines) {
  const struct {
    uint32_t cull, mirrored;
    VkCullModeFlags mode;
  } culls[] = {{0, 0, VK_CULL_MODE_BACK_BIT}, {0, 1, VK_CULL_MODE_FRONT_BIT}, {1, 0, VK_CULL_MODE_FRONT_BIT},
               {1, 1, VK_CULL_MODE_BACK_BIT}, {2, 0, VK_CULL_MODE_NONE},      {2, 1, VK_CULL_MODE_NONE}};
  for (const auto &c : culls) {
    vk_pipeline_def_t d = Def(9);
    d.cull_mode = c.cull;
    d.mirrored = c.mirrored;
    const auto &p = Build(d);
    EXPECT_EQ(p.raster.cullMode, c.mode) << c.cull << " " << c.mirrored;
    EXPECT_EQ(p.raster.frontFace, VK_FRONT_FACE_CLOCKWISE);
  }
  vk_pipeline_def_t d = Def(9);
  // 3 is the first value after the three cull modes, and 4 below the first after the four
  // topologies; both drop and name the value.
  d.cull_mode = 3;
  EXPECT_EQ(Drop([&] { create_pipeline(&d, 1); }), "create_pipeline: invalid face culling mode 3\n");
  d = Def(9);
  d.topology = 4;
  EXPECT_EQ(Drop([&] { create_pipeline(&d, 1); }), "create_pipeline: invalid topology 4\n");

  // The offsets change sign: depth runs from 1 near to 0 far.
  d = Def(9);
  // Both offsets must come out negated, so the settings -1 and -2 turn into 1 and 2. A definition
  // without the flag gets no bias at all.
  d.depth_bias = 1;
  const auto &b = Build(d);
  EXPECT_TRUE(b.raster.depthBiasEnable);
  EXPECT_EQ(b.raster.depthBiasConstantFactor, 1.0f);  // "r_offsetunits" -1
  EXPECT_EQ(b.raster.depthBiasSlopeFactor, 2.0f);     // "r_offsetfactor" -2
  EXPECT_EQ(b.raster.depthBiasClamp, 0.0f);
  EXPECT_FALSE(Build(Def(9)).raster.depthBiasEnable);

  const VkPrimitiveTopology topologies[4] = {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                             VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
  for (uint32_t t = 0; t < 4; t++) {
    d = Def(9);
    d.topology = t;
    const auto &p = Build(d);
    EXPECT_EQ(p.inputAssembly.topology, topologies[t]);
    EXPECT_FALSE(p.inputAssembly.primitiveRestartEnable);
  }
  // Without the device's wide lines every width is 1.
  d = Def(9);
  d.line_thickness = 3;
  EXPECT_EQ(Build(d).raster.lineWidth, 1.0f);
  EXPECT_EQ(Build(Def(9)).raster.lineWidth, 1.0f);
}

TEST_F(Pipelines, ShadowVolumesUseTheStencil) {
  // Mode 1 counts the volume's faces without drawing colour: cull mode 0 counts up and cull mode 1
  // down. Mode 2 then draws, with colour, only where the count is not 0.
  const struct {
    uint32_t shadow, cull;
    VkCompareOp compare;
    VkStencilOp pass;
    uint32_t writeMask;
  } rows[] = {{1, 0, VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_INCREMENT_AND_CLAMP, 0},
              {1, 1, VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_DECREMENT_AND_CLAMP, 0},
              {2, 0, VK_COMPARE_OP_NOT_EQUAL, VK_STENCIL_OP_KEEP, 0xF}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.shadow * 10 + r.cull);
    vk_pipeline_def_t d = Def(9, r.shadow == 2 ? 0x113 : 0);
    d.stencil_shadow = r.shadow;
    d.cull_mode = r.cull;
    const auto &p = Build(d);
    EXPECT_TRUE(p.depthStencil.stencilTestEnable);
    // Both faces get the same state because culling already decides which faces a pass counts.
    for (const VkStencilOpState &s : {p.depthStencil.front, p.depthStencil.back}) {
      EXPECT_EQ(s.compareOp, r.compare);
      EXPECT_EQ(s.passOp, r.pass);
      EXPECT_EQ(s.failOp, VK_STENCIL_OP_KEEP);
      EXPECT_EQ(s.depthFailOp, VK_STENCIL_OP_KEEP);
      EXPECT_EQ(s.compareMask, 0xFFu);
      EXPECT_EQ(s.writeMask, 0xFFu);
      EXPECT_EQ(s.reference, 0u);
    }
    EXPECT_EQ(p.blend.colorWriteMask, r.writeMask);
  }
}

TEST_F(Pipelines, TheDepthOnlyTypeWritesDepthAndNoColour) {
  // Neither 0x000 nor 0x865 has the depth write bit 0x100, and 0x865 asks for blending, yet type 7
  // writes depth and masks out colour for all three.
  for (const uint32_t state : {0x000u, 0x100u, 0x865u}) {
    const auto &p = Build(Def(7, state));
    EXPECT_TRUE(p.depthStencil.depthWriteEnable) << state;
    EXPECT_EQ(p.blend.colorWriteMask, 0u) << state;
  }
  // Nor does the dot type: its fragments only mark the storage word.
  EXPECT_EQ(Build(Def(4)).blend.colorWriteMask, 0u);
}

}  // namespace
}  // namespace vktest
