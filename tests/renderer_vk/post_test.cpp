// Post-processing and read-back on the fake driver: the full-screen pipelines and their
// constants, the passes a frame's end and bloom record, the dither limits, and the
// read-back's copies and conversions.
#include <algorithm>
#include <cstring>

#include "tests/renderer_vk/fake_commands.h"
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::HasSubstr;

// The fake driver logs handles as plain 64-bit numbers, so expectations put real Vulkan handles
// through this cast before comparing. It deduces a pointer type, which fits builds where handles
// are pointers.
template <typename T>
uint64_t H(T *h) {
  return reinterpret_cast<uint64_t>(h);
}

// Searches the driver's record of created pipelines by handle and returns nullptr when none
// matches, so callers assert on the result before they read it. After a rebuild the handle is a
// different one and has to be looked up again.
const fakevk::Driver::Pipeline *Made(VkPipeline p) {
  for (const auto &q : fakevk::D().pipelines)
    if (q.handle == H(p)) return &q;
  return nullptr;
}

// Reads a specialisation constant by its id. The data is taken as tightly packed 4-byte values in
// id order, so id 3 is bytes 12 to 15. Nothing checks the range here: the block must hold at least
// id * 4 + 4 bytes.
float FloatAt(const std::vector<unsigned char> &c, int id) {
  float v;
  memcpy(&v, c.data() + id * 4, 4);
  return v;
}
// The integer twin of FloatAt. The caller has to know which ids are integers, because reading one
// with the wrong function reinterprets its bits instead of converting it.
int32_t IntAt(const std::vector<unsigned char> &c, int id) {
  int32_t v;
  memcpy(&v, c.data() + id * 4, 4);
  return v;
}

// The commands recorded since the log was last cleared.
const std::vector<std::string> &Names() { return fakevk::C().calls; }

// The tests below write straight into the global back-end state to reach a certain point of a
// frame, so this fixture undoes those writes after each test.
class PostProcess : public VulkanTest {
 protected:
  // The cvars must be set before Start, because the start decides from them which images and
  // pipelines to create. Supersampling is what brings in the separate capture image.
  void StartWith(const char *bloom, const char *supersample) {
    Set("r_fbo", "1");
    Set("r_bloom", bloom);
    Set("r_ext_supersample", supersample);
    Start();
  }
  // Resets the globals before the base class tears down, so a pending capture or a finished bloom
  // neither reaches the shutdown nor leaks into the next test.
  void TearDown() override {
    backEnd.captureBits = 0;
    backEnd.doneSurfaces = qfalse;
    backEnd.doneBloom = qfalse;
    refimports::Rec().minimized = false;
    VulkanTest::TearDown();
  }
};

// Bloom and supersampling are both on, so that all four programs exist at once and can be checked
// against one table. The table holds what differs between them; the loop body holds what they
// share.
TEST_F(PostProcess, EachProgramGetsItsModulesPassLayoutAndFixedState) {
  StartWith("1", "1");
  // Without a capture image the last row of the table would have no pipeline to look at.
  ASSERT_TRUE(vk.capture.image);
  const uint64_t post = H(vk.pipeline_layout_post_process);
  // Three programs share a layout. Only the blend has its own, since it binds four textures at
  // once, and only the blend uses the scene's sample count and adds to what is already drawn.
  const struct {
    const char *what;
    VkPipeline pipeline;
    VkShaderModule frag;
    VkRenderPass pass;
    uint64_t layout;
    int samples;
    bool additive;
    float width, height;
  } rows[] = {
      {"gamma", vk.gamma_pass_pipeline, vk.modules.gamma_frag, vk.render_pass.gamma, post, 1, false,
       (float)rl.windowWidth, (float)rl.windowHeight},
      {"extract", vk.extract_pass_pipeline, vk.modules.bloom_frag, vk.render_pass.bloom_extract, post, 1, false,
       (float)rl.captureWidth, (float)rl.captureHeight},
      {"blend", vk.blend_pass_pipeline, vk.modules.blend_frag, vk.render_pass.post_bloom,
       H(vk.pipeline_layout_blend), sample_count, true, (float)config.vidWidth, (float)config.vidHeight},
      {"capture", vk.capture_pass_pipeline, vk.modules.gamma_frag, vk.render_pass.capture, post, 1, false,
       (float)rl.captureWidth, (float)rl.captureHeight},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    const fakevk::Driver::Pipeline *p = Made(r.pipeline);
    // Stops the test on a missing pipeline, because every check below dereferences the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->vert, H(vk.modules.gamma_vert));
    EXPECT_EQ(p->frag, H(r.frag));
    EXPECT_EQ(p->renderPass, H(r.pass));
    EXPECT_EQ(p->layout, r.layout);
    EXPECT_EQ(p->cache, 0u);  // not through the pipeline cache
    // No vertex buffers are bound: the vertex module takes no inputs and yields the corners of the
    // strip itself.
    EXPECT_TRUE(p->bindings.empty());
    EXPECT_EQ(p->inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    EXPECT_EQ(p->raster.cullMode, (VkCullModeFlags)VK_CULL_MODE_NONE);
    EXPECT_EQ(p->raster.frontFace, VK_FRONT_FACE_CLOCKWISE);
    EXPECT_EQ((int)p->multisample.rasterizationSamples, r.samples);
    // The depth-stencil state has to be present although both of its tests are off. The blur
    // pipelines, checked in the next test, go without it.
    EXPECT_TRUE(p->hasDepthStencil);
    EXPECT_FALSE(p->depthStencil.depthTestEnable);
    EXPECT_FALSE(p->depthStencil.stencilTestEnable);
    EXPECT_TRUE(p->dynamicStates.empty());
    EXPECT_EQ(p->blend.colorWriteMask, 0xFu);
    EXPECT_EQ(p->blend.blendEnable, r.additive ? VK_TRUE : VK_FALSE);
    if (r.additive) {
      // Factors of one on both sides add the bloom's colour to the scene's. With both alpha
      // factors at zero, neither side contributes to the alpha.
      EXPECT_EQ(p->blend.srcColorBlendFactor, VK_BLEND_FACTOR_ONE);
      EXPECT_EQ(p->blend.dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
      EXPECT_EQ(p->blend.srcAlphaBlendFactor, VK_BLEND_FACTOR_ZERO);
      EXPECT_EQ(p->blend.dstAlphaBlendFactor, VK_BLEND_FACTOR_ZERO);
    }
    ASSERT_EQ(p->viewports.size(), 1u);
    EXPECT_EQ(p->viewports[0].width, r.width);
    EXPECT_EQ(p->viewports[0].height, r.height);
    ASSERT_EQ(p->scissors.size(), 1u);
    EXPECT_EQ(p->scissors[0].extent.width, (uint32_t)r.width);
    // Nine constants, the same for every program.
    ASSERT_EQ(p->fragConstants.size(), 36u);
    // The shader gets the reciprocal of the cvar: r_gamma 2 gives 0.5.
    EXPECT_EQ(FloatAt(p->fragConstants, 0), 1.0f / r_gamma->value);
    // The overbright scale is a power of two: 0 bits give 1.0 and 1 bit gives 2.0.
    EXPECT_EQ(FloatAt(p->fragConstants, 1), (float)(1 << tr.overbrightBits));
    // Ids 3 and 4 are the bloom threshold and the blend factor. They are passed to the gamma and
    // capture programs too, as one block serves all four.
    EXPECT_EQ(FloatAt(p->fragConstants, 3), 0.6f);
    EXPECT_EQ(FloatAt(p->fragConstants, 4), 0.5f);
    // Dithering was not asked for, so the mode is 0, yet the limits in ids 6 to 8 are filled in
    // all the same.
    EXPECT_EQ(IntAt(p->fragConstants, 5), 0);
    EXPECT_EQ(IntAt(p->fragConstants, 6), 255);
    EXPECT_EQ(IntAt(p->fragConstants, 8), 255);
  }
}

// The passes come in pairs, a horizontal one and a vertical one at the same size. With a capture
// width of 1024, passes 0 and 1 are 512 wide, passes 2 and 3 are 256 wide, and so on.
TEST_F(PostProcess, BlurLevelsHalveTheCaptureSizeAndBlurOneDirectionEach) {
  StartWith("1", "0");
  uint32_t w = (uint32_t)rl.captureWidth, h = (uint32_t)rl.captureHeight;
  for (int i = 0; i < BLOOM_PASSES; i++) {
    SCOPED_TRACE(i);
    // The size is halved step by step with integer division, just once per pair, so an odd size is
    // rounded down at each level.
    if (i % 2 == 0) {
      w /= 2;
      h /= 2;
    }
    const fakevk::Driver::Pipeline *p = Made(vk.blur_pass_pipelines[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frag, H(vk.modules.blur_frag));
    EXPECT_EQ(p->renderPass, H(vk.render_pass.blur[i]));
    EXPECT_FALSE(p->hasDepthStencil);
    EXPECT_EQ(p->viewports[0].width, (float)w);
    EXPECT_EQ(p->viewports[0].height, (float)h);
    // Three floats: the x offset, the y offset and a third value that stays 1.0 at each level.
    ASSERT_EQ(p->fragConstants.size(), 12u);
    const bool horizontal = i % 2 == 0;
    // The sample offset is 1.2 texels in the pass's own resolution, so it grows in texture
    // coordinates as the levels shrink: 1.2 / 512 for the first pair, 1.2 / 256 for the second.
    // The other axis must be exactly zero.
    EXPECT_EQ(FloatAt(p->fragConstants, 0), horizontal ? 1.2f / (float)w : 0.0f);
    EXPECT_EQ(FloatAt(p->fragConstants, 1), horizontal ? 0.0f : 1.2f / (float)h);
    EXPECT_EQ(FloatAt(p->fragConstants, 2), 1.0f);
  }
}

TEST_F(PostProcess, AGammaChangeRebuildsOnlyTheGammaAndCapturePipelines) {
  StartWith("1", "1");
  // The old handles are kept so that a rebuild shows as a changed handle, and a pipeline left
  // alone as an equal one.
  const VkPipeline gamma = vk.gamma_pass_pipeline, capture = vk.capture_pass_pipeline;
  const VkPipeline extract = vk.extract_pass_pipeline, blend = vk.blend_pass_pipeline, blur = vk.blur_pass_pipelines[3];
  Set("r_gamma", "2");
  RE_ReapplyGamma();
  EXPECT_NE(vk.gamma_pass_pipeline, gamma);
  EXPECT_NE(vk.capture_pass_pipeline, capture);
  EXPECT_EQ(vk.extract_pass_pipeline, extract);
  EXPECT_EQ(vk.blend_pass_pipeline, blend);
  EXPECT_EQ(vk.blur_pass_pipelines[3], blur);
  // The replaced pipelines must be gone from the driver's live objects; a changed handle alone
  // would not show that the old ones were destroyed.
  EXPECT_FALSE(fakevk::D().live.count(H(gamma)));
  EXPECT_FALSE(fakevk::D().live.count(H(capture)));
  EXPECT_EQ(FloatAt(Made(vk.gamma_pass_pipeline)->fragConstants, 0), 0.5f);
  // Puts the cvar back, so that later tests start from a gamma of 1.
  Set("r_gamma", "1");
}

// Bloom is switched on here on purpose: it must have no effect without r_fbo, and an explicit
// update afterwards must not create the pipelines either.
TEST_F(PostProcess, WithoutOffscreenRenderingThereAreNoPostPipelines) {
  Set("r_fbo", "0");
  Set("r_bloom", "1");
  Start();
  EXPECT_FALSE(vk.gamma_pass_pipeline);
  EXPECT_FALSE(vk.extract_pass_pipeline);
  vk_update_post_process_pipelines();
  EXPECT_FALSE(vk.gamma_pass_pipeline);
}

TEST_F(PostProcess, DitherLimitsFollowTheSwapchainFormat) {
  // Each limit is the largest value of a channel, 2^bits - 1: 4 bits give 15, 5 give 31, 6 give
  // 63, 10 give 1023 and 16 give 65535. The rows marked as not known still get 255, so callers can
  // use the limits whatever the return value.
  const struct {
    int format;
    bool known;
    int32_t r, g, b;
  } rows[] = {{2, true, 15, 15, 15},    {3, true, 15, 15, 15},       {4, true, 31, 63, 31},
              {5, true, 31, 63, 31},    {8, true, 31, 31, 31},       {37, true, 255, 255, 255},
              {57, true, 255, 255, 255}, {64, true, 1023, 1023, 1023}, {92, true, 65535, 65535, 65535},
              {122, false, 255, 255, 255}, {1, false, 255, 255, 255}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.format);
    // Starts from zeros, so a limit the function failed to write would not match by chance.
    int32_t limits[3] = {0, 0, 0};
    EXPECT_EQ(vk_dither_limits((VkFormat)r.format, limits) ? true : false, r.known);
    EXPECT_EQ(limits[0], r.r);
    EXPECT_EQ(limits[1], r.g);
    EXPECT_EQ(limits[2], r.b);
  }
  EXPECT_STREQ(vk_format_string(VK_FORMAT_B8G8R8A8_UNORM), "VK_FORMAT_B8G8R8A8_UNORM");
  EXPECT_STREQ(vk_format_string(VK_FORMAT_A2B10G10R10_UNORM_PACK32), "VK_FORMAT_A2B10G10R10_UNORM_PACK32");
  // A format without a name in the function's list is printed as a hash sign and its decimal
  // number.
  EXPECT_STREQ(vk_format_string((VkFormat)1000156000), "#1000156000");
}

TEST_F(PostProcess, AnUnknownSwapchainFormatDithersAt8BitsWithOneMessagePerPipeline) {
  // The fake surface offers nothing but this format, so the start has to choose it. The list must
  // be replaced before Start reads it.
  fakevk::D().devices[0].surfaceFormats = {{VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  Set("r_fbo", "1");
  Set("r_dither", "1");
  Set("r_bloom", "0");
  Set("r_ext_supersample", "1");
  Start();
  // Makes sure the swapchain really took the unknown format; otherwise the missing message would
  // be blamed on the wrong code.
  ASSERT_EQ(vk.present_format.format, VK_FORMAT_B10G11R11_UFLOAT_PACK32);
  std::string printed;
  {
    // Only the explicit update is captured, which keeps the start's own output, including the same
    // message, out of the comparison.
    dvtest::PrintCapture capture;
    vk_update_post_process_pipelines();  // gamma and capture
    printed = capture.text();
  }
  const std::string line = "Format VK_FORMAT_B10G11R11_UFLOAT_PACK32 not recognized, dither to assume 8bpc\n";
  // One line comes from each of the two pipelines. Bloom is off, so neither the extract nor the
  // blend pipeline adds a third.
  EXPECT_EQ(printed, line + line);
  const fakevk::Driver::Pipeline *p = Made(vk.gamma_pass_pipeline);
  ASSERT_NE(p, nullptr);
  // Id 5 is now 1, the dither mode, and all three limits fall back to 255.
  EXPECT_EQ(IntAt(p->fragConstants, 5), 1);
  EXPECT_EQ(IntAt(p->fragConstants, 6), 255);
  EXPECT_EQ(IntAt(p->fragConstants, 7), 255);
  EXPECT_EQ(IntAt(p->fragConstants, 8), 255);
  Set("r_dither", "0");
}

// The frame's end with off-screen rendering: the capture pass when one is pending, then
// the gamma pass, whose bars are cleared when the picture is letter-boxed.
TEST_F(PostProcess, TheFrameEndDrawsCaptureAndGammaPassesAndClearsLetterBoxBars) {
  StartWith("0", "1");
  // The cases are a picture that fills the window, one with bars at the sides and a capture
  // pending, and one with bars at the top and bottom.
  struct {
    int32_t x0, y0;
    int captureBits;
    bool clears;
  } rows[] = {{0, 0, 0, false}, {40, 0, CAPTURE_TGA, true}, {0, 30, 0, true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.x0 * 100 + r.y0);
    vk.blit_x0 = r.x0;
    vk.blit_y0 = r.y0;
    // The viewport is part of the pipeline, not dynamic state, so a change of the picture's offset
    // takes effect only once the pipelines are rebuilt.
    vk_update_post_process_pipelines();
    const fakevk::Driver::Pipeline *g = Made(vk.gamma_pass_pipeline);
    EXPECT_EQ(g->viewports[0].x, (float)r.x0);
    EXPECT_EQ(g->viewports[0].y, (float)r.y0);
    // The offset is taken off on both sides: with x0 at 40 the picture is 80 pixels narrower than
    // the window.
    EXPECT_EQ(g->viewports[0].width, (float)(rl.windowWidth - 2 * r.x0));
    EXPECT_EQ(g->scissors[0].offset.y, r.y0);
    backEnd.captureBits = r.captureBits;
    fakevk::C().ClearLog();
    // Sets up by hand what a running frame would have at its end: an open scene pass and an
    // acquired swapchain image.
    vk.render_pass_active = 1;
    vk.frame_has_image = 1;
    vk_post_end_frame();
    // Builds the expected log in order. Each group starts by ending the pass before it: the
    // capture group ends the scene's pass, and the gamma group then ends the capture's.
    std::vector<std::string> want;
    if (r.captureBits) {
      want.insert(want.end(),
                  {"CmdEndRenderPass", "CmdBeginRenderPass", "CmdBindPipeline", "CmdBindDescriptorSets", "CmdDraw"});
    }
    want.insert(want.end(), {"CmdEndRenderPass", "CmdBeginRenderPass"});
    // The clear comes after the pass begins and before the draw; any later and it would wipe out
    // the picture.
    if (r.clears) want.push_back("CmdClearAttachments");
    want.insert(want.end(), {"CmdBindPipeline", "CmdBindDescriptorSets", "CmdDraw", "CmdEndRenderPass"});
    // The capture's picture is copied for the read-back within the frame.
    if (r.captureBits) want.push_back("CmdCopyImage");
    EXPECT_EQ(Names(), want);
    const auto &c = fakevk::C();
    ASSERT_EQ(c.passes.size(), r.captureBits ? 2u : 1u);
    const auto &gamma = c.passes.back();
    EXPECT_EQ(gamma.renderPass, H(vk.render_pass.gamma));
    EXPECT_EQ(gamma.framebuffer, H(vk.framebuffers.gamma[vk.swapchain_image_index]));
    // The gamma pass begins without clear values, so nothing but the explicit clear above makes
    // the bars black.
    EXPECT_EQ(gamma.clearValues, 0u);
    EXPECT_EQ(c.pipelines.back(), H(vk.gamma_pass_pipeline));
    EXPECT_EQ(c.bindSets.back().sets, std::vector<uint64_t>{H(vk.color_descriptor)});
    if (r.captureBits) {
      EXPECT_EQ(c.passes[0].renderPass, H(vk.render_pass.capture));
      EXPECT_EQ(c.passes[0].area.extent.width, (uint32_t)rl.captureWidth);
      EXPECT_EQ(c.pipelines[0], H(vk.capture_pass_pipeline));
    }
    if (r.clears) {
      ASSERT_EQ(c.clears.size(), 1u);
      // The clear covers the whole window rather than the bars alone, as the picture is drawn over
      // it afterwards.
      EXPECT_EQ(c.clears[0].rect.extent.width, vk.window_extent.width);
      EXPECT_EQ(c.clears[0].rect.extent.height, vk.window_extent.height);
      EXPECT_EQ(c.clears[0].value.color.float32[0], 0.0f);
    }
    EXPECT_EQ(vk.render_width, (int32_t)vk.window_extent.width);
  }
  // Takes the offsets back to zero, because the global state outlives this test.
  vk.blit_x0 = vk.blit_y0 = 0;
  // Minimised, no image: no gamma pass, only the end of the open pass.
  vk.frame_has_image = 0;
  vk.render_pass_active = 1;
  backEnd.captureBits = 0;
  fakevk::C().ClearLog();
  vk_post_end_frame();
  EXPECT_EQ(Names(), std::vector<std::string>{"CmdEndRenderPass"});
}

TEST_F(PostProcess, BloomExtractsBlursFourLevelsBlendsThemAndRebindsTheScene) {
  StartWith("1", "0");
  // Puts the back end in the middle of a frame with the main pass open, without running one.
  // Variant 1 is the main pass here and variant 0 the screen map's.
  vk.frame_recording = 1;
  vk.render_pass_active = 1;
  vk.render_pass_variant = 1;
  // What the scene had bound: a pipeline and all six descriptor slots.
  vk.cmd->last_pipeline = vk.gamma_pass_pipeline;
  // Each slot gets a different set, so a slot that is restored wrongly can be told apart below.
  for (int i = 0; i < 6; i++) vk.cmd->descriptor_set.current[i] = vk.bloom_image_descriptor[i];
  // Nothing to bloom before a 3D view, nor in the screen-map pass.
  EXPECT_FALSE(vk_bloom());
  backEnd.doneSurfaces = qtrue;
  vk.render_pass_variant = 0;
  EXPECT_FALSE(vk_bloom());
  vk.render_pass_variant = 1;
  // Clears the log after the two refused calls, so the counts below belong to the one bloom that
  // runs.
  fakevk::C().ClearLog();
  ASSERT_TRUE(vk_bloom());
  EXPECT_TRUE(backEnd.doneBloom);
  // The scene goes on in a different pass variant after bloom, because the blend's pass is the one
  // left open.
  EXPECT_EQ(vk.render_pass_variant, 2);
  const auto &c = fakevk::C();
  // The first end closes the scene's pass, the other nine close the extract and the eight blurs.
  // Ten passes begin in all, so the blend's pass stays open for what is drawn next.
  EXPECT_EQ(c.Count("CmdEndRenderPass"), 1u + 9u);
  ASSERT_EQ(c.passes.size(), 10u);
  // One extract, eight blurs, one blend and the scene's pipeline again make eleven binds. The last
  // of them has no draw, which is why there are only ten draws.
  ASSERT_EQ(c.pipelines.size(), 11u);
  ASSERT_EQ(c.bindSets.size(), 11u);
  EXPECT_EQ(c.draws.size(), 10u);
  EXPECT_EQ(c.passes[0].renderPass, H(vk.render_pass.bloom_extract));
  EXPECT_EQ(c.passes[0].area.extent.width, (uint32_t)rl.captureWidth);
  EXPECT_EQ(c.pipelines[0], H(vk.extract_pass_pipeline));
  EXPECT_EQ(c.bindSets[0].sets, std::vector<uint64_t>{H(vk.color_descriptor)});
  for (int i = 0; i < BLOOM_PASSES; i++) {
    SCOPED_TRACE(i);
    // The divisor doubles with each pair of passes: 2 for passes 0 and 1, then 4, 8 and 16 for
    // passes 6 and 7.
    const uint32_t d = 2u << (i / 2);
    EXPECT_EQ(c.passes[1 + i].framebuffer, H(vk.framebuffers.blur[i]));
    EXPECT_EQ(c.passes[1 + i].area.extent.width, (uint32_t)rl.captureWidth / d);
    EXPECT_EQ(c.passes[1 + i].area.extent.height, (uint32_t)rl.captureHeight / d);
    EXPECT_EQ(c.pipelines[1 + i], H(vk.blur_pass_pipelines[i]));
    // Pass i samples bloom image i, so the images form a chain from the extract to the last blur.
    EXPECT_EQ(c.bindSets[1 + i].sets, std::vector<uint64_t>{H(vk.bloom_image_descriptor[i])});
    EXPECT_EQ(c.draws[1 + i].count, 4u);
  }
  EXPECT_EQ(c.passes[9].renderPass, H(vk.render_pass.post_bloom));
  EXPECT_EQ(c.passes[9].area.extent.width, (uint32_t)config.vidWidth);
  EXPECT_EQ(c.pipelines[9], H(vk.blend_pass_pipeline));
  // The blend takes images 2, 4, 6 and 8 in a single bind, one for each blurred size. The odd
  // images have been blurred in one direction only.
  EXPECT_EQ(c.bindSets[9].sets,
            (std::vector<uint64_t>{H(vk.bloom_image_descriptor[2]), H(vk.bloom_image_descriptor[4]),
                                   H(vk.bloom_image_descriptor[6]), H(vk.bloom_image_descriptor[8])}));
  // The scene's state again: its pipeline and matrix, and every slot that holds a set.
  EXPECT_EQ(c.pipelines[10], H(vk.gamma_pass_pipeline));
  EXPECT_EQ(c.Count("CmdPushConstants"), 1u);
  // All six slots hold a set, so they go back in one bind that starts at slot 0, with two dynamic
  // offsets.
  EXPECT_EQ(c.bindSets[10].first, 0u);
  EXPECT_EQ(c.bindSets[10].count, 6u);
  EXPECT_EQ(c.bindSets[10].offsets, 2u);
  EXPECT_EQ(c.bindSets[10].sets[5], H(vk.bloom_image_descriptor[5]));
  EXPECT_EQ(vk.cmd->depth_range, -1);
  // Once a frame.
  EXPECT_FALSE(vk_bloom());
  // Undoes the made-up frame before the teardown, so the shutdown does not find a recording in
  // progress.
  vk.frame_recording = 0;
  vk.render_pass_active = 0;
  vk.cmd->last_pipeline = VK_NULL_HANDLE;
}

// ---------------------------------------------------------------- read-back

TEST(ReadBackConversion, PackedAndWideFormatsBecomeRgbBottomRowFirst) {
  // The 16-bit pixel 0x3F, 0xC8 is the little-endian word 0xC83F: blue C, green 8, red 3, each
  // moved to the top of its byte as 0xC0, 0x80 and 0x30. For 16-bit channels only the high byte
  // counts, so 0x01, 0xAA becomes 0xAA.
  const struct {
    VkFormat format;
    std::vector<unsigned char> pixel;  // one source pixel
    unsigned char r, g, b;
  } rows[] = {
      // B4G4R4A4: blue in the top nibble, then green, red, alpha.
      {VK_FORMAT_B4G4R4A4_UNORM_PACK16, {0x3F, 0xC8}, 0x30, 0x80, 0xC0},
      {VK_FORMAT_R16G16B16A16_UNORM, {0x01, 0xAA, 0x02, 0xBB, 0x03, 0xCC, 0xFF, 0xFF}, 0xAA, 0xBB, 0xCC},
      {VK_FORMAT_R8G8B8A8_UNORM, {10, 20, 30, 40}, 10, 20, 30},
      {VK_FORMAT_B8G8R8A8_UNORM, {10, 20, 30, 40}, 30, 20, 10},
      {VK_FORMAT_B8G8R8A8_SRGB, {10, 20, 30, 40}, 30, 20, 10},
      {VK_FORMAT_A2B10G10R10_UNORM_PACK32, {10, 20, 30, 40}, 10, 20, 30},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE((int)r.format);
    // Two rows of one pixel each, the second one black, with padding in the pitch.
    const size_t bpp = r.pixel.size(), pitch = bpp + 4;
    std::vector<unsigned char> src(pitch * 2, 0);
    memcpy(src.data(), r.pixel.data(), bpp);
    unsigned char out[6];
    // The filler 0x55 appears in no expected result, so a byte the conversion leaves unwritten is
    // noticed.
    memset(out, 0x55, sizeof(out));
    vk_convert_readback(src.data(), pitch, 1, 2, r.format, out, 1, 2);
    // The first source row is the last row of the buffer.
    const unsigned char want[6] = {0, 0, 0, r.r, r.g, r.b};
    EXPECT_EQ(std::vector<unsigned char>(out, out + 6), std::vector<unsigned char>(want, want + 6));
  }
}

// Rows long enough for whole groups of four pixels and a rest, in a pitch with padding,
// inside a buffer wider and taller than the copy: each pixel's bytes in their places.
TEST(ReadBackConversion, LongRowsOfFourBytePixelsKeepEveryPixel) {
  // Seven pixels are one group of four and a rest of three. A row is 28 bytes of pixels in a pitch
  // of 40, and the target is two pixels wider and one row taller than the copy.
  const int cw = 7, ch = 3, w = 9, h = 4;
  const size_t pitch = cw * 4 + 12;
  std::vector<unsigned char> src(pitch * ch);
  // The step 37 is odd, so the values repeat only after 256 bytes. The source has 120 bytes, hence
  // each one is unique and a misplaced byte cannot match by luck.
  for (size_t i = 0; i < src.size(); i++) src[i] = (unsigned char)(i * 37 + 11);
  for (VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM}) {
    SCOPED_TRACE((int)format);
    const bool swap = format == VK_FORMAT_B8G8R8A8_UNORM;
    std::vector<unsigned char> out((size_t)w * h * 3, 0x55);
    vk_convert_readback(src.data(), pitch, cw, ch, format, out.data(), w, h);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // Picture row y sits in buffer row h - 1 - y: row 0 is the last of the four, and row 3,
        // which the source lacks, is the first.
        const unsigned char *d = &out[((size_t)(h - 1 - y) * w + x) * 3];
        unsigned char want[3] = {0, 0, 0};
        // Pixels outside the copy must be written as black, not left at the filler value.
        if (x < cw && y < ch) {
          const unsigned char *s = &src[(size_t)y * pitch + (size_t)x * 4];
          want[0] = s[swap ? 2 : 0];
          want[1] = s[1];
          want[2] = s[swap ? 0 : 2];
        }
        EXPECT_EQ(std::vector<unsigned char>(d, d + 3), std::vector<unsigned char>(want, want + 3))
            << x << "," << y;
      }
    }
  }
}

class ReadBack : public PostProcess {
 protected:
  // The buffer is tight RGB without row padding, filled with 0x55 beforehand so that untouched
  // bytes differ both from black and from the fake memory's 0xCD.
  std::vector<unsigned char> Read(int w, int h) {
    std::vector<unsigned char> out((size_t)w * h * 3, 0x55);
    vk_read_pixels(out.data(), w, h);
    return out;
  }
};

TEST_F(ReadBack, ARequestLargerThanTheImageCopiesOnlyWhatLiesInsideIt) {
  StartWith("0", "0");
  const int vw = config.vidWidth, vh = config.vidHeight;
  const int w = vw + 60, h = vh + 20;
  // Runs the same request with and without blit support, since the copy takes a different command
  // in each case but must give the same buffer.
  for (int blit = 1; blit >= 0; blit--) {
    SCOPED_TRACE(blit);
    vk.blit_enabled = blit;
    // The driver's logs are emptied per round, so a count of one means one copy in this round.
    fakevk::D().blits.clear();
    fakevk::D().copies.clear();
    fakevk::D().imageBarriers.clear();
    const auto out = Read(w, h);
    if (blit) {
      ASSERT_EQ(fakevk::D().blits.size(), 1u);
      EXPECT_EQ(fakevk::D().blits[0].srcOffsets[1].x, vw);
      EXPECT_EQ(fakevk::D().blits[0].srcOffsets[1].y, vh);
      // The target corner equals the source corner, so the blit converts the format without
      // scaling.
      EXPECT_EQ(fakevk::D().blits[0].dstOffsets[1].x, vw);
    } else {
      ASSERT_EQ(fakevk::D().copies.size(), 1u);
      EXPECT_EQ(fakevk::D().copies[0].extent.width, (uint32_t)vw);
      EXPECT_EQ(fakevk::D().copies[0].extent.height, (uint32_t)vh);
    }
    // The fake's fresh memory reads 0xCD; outside the picture the buffer is black. The
    // picture's top row is the buffer's last, so the missing rows are its first.
    const auto at = [&](int x, int y) { return out[((size_t)y * w + x) * 3]; };
    // With vh picture rows and 20 extra, the picture fills buffer rows 20 to h - 1 and rows 0 to
    // 19 are black. The checks sit on both sides of each edge to catch an error of one pixel.
    EXPECT_EQ(at(0, h - 1), 0xCD);
    EXPECT_EQ(at(vw - 1, h - vh), 0xCD);
    EXPECT_EQ(at(vw, h - 1), 0);
    EXPECT_EQ(at(0, h - vh - 1), 0);
    EXPECT_EQ(at(w - 1, 0), 0);
    // The off-screen image goes back to being sampled.
    ASSERT_FALSE(fakevk::D().imageBarriers.empty());
    EXPECT_EQ(H(fakevk::D().imageBarriers.back().image), H(vk.offscreen_image));
    EXPECT_EQ(fakevk::D().imageBarriers.back().newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
}

TEST_F(ReadBack, SupersamplingReadsTheCaptureImageAtTheCaptureSize) {
  StartWith("0", "1");
  ASSERT_TRUE(vk.capture.image);
  // The capture must be smaller than the scene, or the size checks below could not tell which
  // image was read.
  ASSERT_LT(rl.captureWidth, config.vidWidth);
  fakevk::D().blits.clear();
  fakevk::D().copySources.clear();
  Read(rl.captureWidth, rl.captureHeight);
  ASSERT_EQ(fakevk::D().blits.size(), 1u);
  EXPECT_EQ(fakevk::D().copySources[0], H(vk.capture.image));
  EXPECT_EQ(fakevk::D().blits[0].srcOffsets[1].x, rl.captureWidth);
  EXPECT_EQ(fakevk::D().blits[0].srcOffsets[1].y, rl.captureHeight);
}

// Without off-screen rendering the swapchain image is copied inside the frame, before
// it goes to the presentation engine, and the read-back reads that copy.
TEST_F(ReadBack, WithoutOffscreenRenderingThePendingCaptureIsCopiedWithinTheFrame) {
  Set("r_fbo", "0");
  Start();
  // With a capture pending, the frame's end has to make the copy itself, because the image can no
  // longer be read once it is presented.
  backEnd.captureBits = CAPTURE_TGA;
  fakevk::C().ClearLog();
  fakevk::D().copySources.clear();
  fakevk::D().imageBarriers.clear();
  vk.render_pass_active = 1;
  vk.frame_has_image = 1;
  vk_post_end_frame();
  const VkImage swap = vk.swapchain_images[vk.swapchain_image_index];
  // Its 8-bit channels are copied as they are and put in order on the host.
  EXPECT_EQ(Names(), (std::vector<std::string>{"CmdEndRenderPass", "CmdCopyImage"}));
  EXPECT_EQ(fakevk::D().copySources[0], H(swap));
  const auto &b = fakevk::D().imageBarriers;
  // The swapchain image goes from its present layout to a transfer source and back, around the
  // copy. The last barrier makes the copied bytes visible to the host.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(H(b[0].image), H(swap));
  EXPECT_EQ(b[0].oldLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  EXPECT_EQ(b[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  EXPECT_EQ(H(b[2].image), H(swap));
  EXPECT_EQ(b[2].newLayout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  EXPECT_EQ(b[3].dstAccessMask, (VkAccessFlags)VK_ACCESS_HOST_READ_BIT);
  // Reading waits for the frame and records nothing more on the device.
  fakevk::C().ClearLog();
  const auto out = Read(rl.windowWidth, rl.windowHeight);
  // The copy already exists, so the only step left is to wait until the frame that made it has
  // finished.
  EXPECT_EQ(Names(), std::vector<std::string>{"WaitForFences"});
  EXPECT_EQ(out[0], 0xCD);
  EXPECT_EQ(out.back(), 0xCD);
  // The next frame without a capture forgets it.
  backEnd.captureBits = 0;
  vk_post_end_frame();
  vk.frame_has_image = 0;
  fakevk::C().ClearLog();
  Read(rl.windowWidth, rl.windowHeight);
  // With no copy kept from the frame, the read-back has to go to the device again, hence the blit
  // after the wait.
  EXPECT_EQ(Names(), (std::vector<std::string>{"WaitForFences", "CmdBlitImage"}));
}

// A level shot asked for between frames is read from the next frame: drawn into the
// swapchain, the copy is made from the image that frame acquired, before its present.
TEST_F(ReadBack, ALevelShotIsCopiedWithinTheNextFrameFromTheImageItAcquired) {
  Set("r_fbo", "0");
  Start();
  // Only the pointer's being set matters here; the value behind it serves as a placeholder world.
  static const int someWorld = 1;
  tr.world = &someWorld;
  Y_strncpyz(tr.worldBaseName, "arena", sizeof(tr.worldBaseName));
  Frame();
  fakevk::C().ClearLog();
  fakevk::D().copySources.clear();
  // The command prints nothing and records nothing: it merely leaves a request for the next frame.
  EXPECT_EQ(Run("screenshot levelshot"), "");
  EXPECT_TRUE(Names().empty());
  // Makes the next frame acquire image 2, so a copy from an image index left over from the frame
  // before would show.
  fakevk::C().acquireIndexes = {2};
  EXPECT_EQ(Frame(), "Wrote levelshots/arena.tga\n");
  // Restores the globals ahead of the assertions, since a failing ASSERT leaves the test at once.
  tr.world = nullptr;
  tr.worldBaseName[0] = '\0';
  // Gives the position of a command's first appearance in the log, or the log's length when it is
  // absent.
  const auto at = [](const char *name) {
    return std::find(Names().begin(), Names().end(), name) - Names().begin();
  };
  ASSERT_EQ(fakevk::D().copySources.size(), 1u);
  EXPECT_EQ(fakevk::D().copySources[0], H(vk.swapchain_images[2]));
  EXPECT_LT(at("AcquireNextImageKHR"), at("CmdCopyImage"));
  EXPECT_LT(at("CmdCopyImage"), at("QueueSubmit"));
  EXPECT_EQ(fakevk::C().Count("CmdCopyImage"), 1u);
}

// Video capture asks for every frame's picture: each frame copies it into its own
// slot's host image, made once, and the read-back waits for that frame's fence only:
// the device is never waited idle, no image is made or freed per frame and no command
// buffer of its own is submitted.
TEST_F(ReadBack, VideoFramesAreCopiedIntoEachSlotsOwnImageWithoutWaitingForTheDevice) {
  for (const char *fbo : {"0", "1"}) {
    SCOPED_TRACE(std::string("r_fbo ") + fbo);
    Set("r_fbo", fbo);
    Start();
    // One frame runs before the counting, so that what the first frame does once is not charged to
    // the capture.
    Frame();
    std::vector<byte> capture((size_t)config.vidWidth * config.vidHeight * 3);
    // Encoded rows are padded to a multiple of four bytes: a width of 641 needs 1923 bytes and
    // gets 1924.
    std::vector<byte> encode(((size_t)config.vidWidth * 3 + 3) / 4 * 4 * config.vidHeight);
    const size_t imagesBefore = fakevk::D().images.size();
    fakevk::D().deviceWaits = fakevk::D().queueWaits = 0;
    fakevk::C().ClearLog();
    refimports::Rec().videoFrames.clear();
    // The request comes first and the following frame serves it. Six frames are enough to use each
    // slot several times.
    for (int i = 0; i < 6; i++) {
      re->CaptureVideoFrame(config.vidWidth, config.vidHeight, capture.data(), encode.data(), qfalse);
      Frame();
    }
    EXPECT_EQ(refimports::Rec().videoFrames.size(), 6u);
    // Two images over six frames: one per frame slot, made at its first capture and used again
    // afterwards.
    EXPECT_EQ(fakevk::D().images.size() - imagesBefore, 2u);
    EXPECT_EQ(fakevk::D().deviceWaits, 0);
    EXPECT_EQ(fakevk::D().queueWaits, 0);
    EXPECT_EQ(fakevk::C().Count("CmdCopyImage"), 6u);
    EXPECT_EQ(fakevk::C().Count("QueueSubmit"), 6u);
    // Each read waited for the fence of the frame it read.
    EXPECT_EQ(fakevk::C().Count("WaitForFences"), 12u);
    Restart();
  }
}

}  // namespace
}  // namespace vktest
