// Frames on the fake driver: the slot rotation, acquire, fence and present results as a
// driver may return them, swapchain restarts, the dropped frame of an overfull geometry
// buffer, the draw state's rectangles and binding calls, and frames a drop error left
// open.
#include <map>
#include <set>

#include "tests/renderer_vk/fake_commands.h"
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

VkPipeline FakePipeline(uintptr_t n) { return reinterpret_cast<VkPipeline>(0x900000 + n); }
VkDescriptorSet FakeSet(uintptr_t n) { return reinterpret_cast<VkDescriptorSet>(0x800000 + n); }

class Frames : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    Start();
    fakevk::C().ClearLog();
  }
  fakevk::Commands &C() { return fakevk::C(); }
  std::string Begin() {
    dvtest::PrintCapture capture;
    vk_begin_frame(qfalse);
    return capture.text();
  }
  std::string End() {
    dvtest::PrintCapture capture;
    vk_end_frame();
    return capture.text();
  }
  // A shutdown by code, and the hunk cleared as the client does before the next start.
  void Shutdown(int code) {
    dvtest::PrintCapture quiet;
    re->Shutdown(code);
    Hunk_Clear();
  }
  std::string OneFrame() {
    const std::string begun = Begin();
    return begun + End();
  }
  // One quad's positions and indexes, appended and bound.
  void BindQuad(int32_t vertexes = 4) {
    static float xyz[1024][4];
    static const uint32_t indexes[6] = {0, 1, 2, 2, 1, 3};
    const void *sources[MAX_VERTEX_STREAMS] = {xyz};
    vk_bind_index_ext(6, indexes);
    vk_bind_geometry_streams(sources, vertexes, 0x01);
  }
};

TEST_F(Frames, ViewportAndScissorFollowTheViewInTargetPixels) {
  const struct {
    const char *what;
    int32_t viewport[4], scissor[4], portal;
    int32_t renderW, renderH;
    float scale;
    vk_rect_t wantViewport, wantScissor;
  } cases[] = {
      {"main view", {0, 0, 800, 600}, {0, 0, 800, 600}, 0, 800, 600, 1.0f, {0, 0, 800, 600}, {0, 0, 800, 600}},
      {"half-size target", {0, 0, 800, 600}, {0, 0, 800, 600}, 0, 400, 300, 0.5f, {0, 0, 400, 300}, {0, 0, 400, 300}},
      {"left of the image", {-10, 0, 100, 100}, {0, 0, 0, 0}, 0, 800, 600, 1.0f, {-10, 500, 100, 100}, {0, 500, 100, 100}},
      {"past the right edge", {750, 0, 100, 100}, {0, 0, 0, 0}, 0, 800, 600, 1.0f, {750, 500, 100, 100}, {750, 500, 50, 100}},
      {"portal", {0, 0, 800, 600}, {100, 50, 200, 100}, 1, 800, 600, 1.0f, {0, 0, 800, 600}, {100, 450, 200, 100}},
  };
  const int32_t savedW = config.vidWidth, savedH = config.vidHeight;
  vk_config->vidWidth = 800;
  vk_config->vidHeight = 600;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    memcpy(vk.view.viewport, c.viewport, sizeof(c.viewport));
    memcpy(vk.view.scissor, c.scissor, sizeof(c.scissor));
    vk.view.portal = c.portal;
    vk.render_width = c.renderW;
    vk.render_height = c.renderH;
    vk.render_scale_x = vk.render_scale_y = c.scale;
    vk_rect_t v, s;
    vk_get_viewport_rect(&v);
    vk_get_scissor_rect(&s);
    EXPECT_EQ(std::vector<int32_t>({v.x, v.y, v.width, v.height}),
              std::vector<int32_t>({c.wantViewport.x, c.wantViewport.y, c.wantViewport.width, c.wantViewport.height}));
    EXPECT_EQ(std::vector<int32_t>({s.x, s.y, s.width, s.height}),
              std::vector<int32_t>({c.wantScissor.x, c.wantScissor.y, c.wantScissor.width, c.wantScissor.height}));
  }
  vk.view.portal = 0;
  vk_config->vidWidth = savedW;
  vk_config->vidHeight = savedH;
}

TEST_F(Frames, TwoSlotsTakeTurnsEachWaitingForItsFenceAndPresentingItsImage) {
  for (int i = 0; i < 4; i++) OneFrame();
  EXPECT_EQ(C().Count("AcquireNextImageKHR"), 4u);
  EXPECT_EQ(C().Count("WaitForFences"), 4u);
  ASSERT_EQ(C().submits.size(), 4u);
  // Slot 0, 1, 0, 1: the fences alternate.
  EXPECT_NE(C().submits[0].fence, C().submits[1].fence);
  EXPECT_EQ(C().submits[0].fence, C().submits[2].fence);
  EXPECT_EQ(C().submits[1].fence, C().submits[3].fence);
  for (const auto &s : C().submits) {
    EXPECT_EQ(s.waits, 1u);
    EXPECT_EQ(s.signals, 1u);
  }
  EXPECT_EQ(C().presents, C().acquired);
  // The main pass over the acquired image's framebuffer, with clearing.
  ASSERT_EQ(C().passes.size(), 4u);
  EXPECT_EQ(C().passes[1].framebuffer, reinterpret_cast<uint64_t>(vk.framebuffers.main[C().acquired[1]]));
  EXPECT_EQ(C().passes[1].area.extent.width, 640u);
  EXPECT_EQ(C().passes[1].area.extent.height, 480u);
  EXPECT_EQ(C().passes[1].clearValues, 2u);
  EXPECT_EQ(C().Count("CmdEndRenderPass"), 4u);
}

// Two slots over three images: the slot that presented image 0 comes round again with
// image 2 while image 0's present may still hold what it waits on.
TEST_F(Frames, EachSwapchainImageHasItsOwnRenderingFinishedSemaphore) {
  ASSERT_EQ(vk.swapchain_image_count, 3u);
  C().acquireIndexes = {0, 1, 2, 1, 0, 2, 2, 0};
  for (int i = 0; i < 8; i++) OneFrame();
  ASSERT_EQ(C().submits.size(), 8u);
  ASSERT_EQ(C().presents.size(), 8u);
  std::map<uint32_t, uint64_t> byImage;
  std::set<uint64_t> distinct;
  for (size_t i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    const uint64_t signalled = C().submits[i].signal;
    ASSERT_NE(signalled, 0u);
    // The present waits on what the frame's submission signalled.
    EXPECT_EQ(C().presentWaits[i], signalled);
    auto [it, added] = byImage.emplace(C().presents[i], signalled);
    EXPECT_EQ(it->second, signalled) << "image " << C().presents[i];
    distinct.insert(signalled);
  }
  EXPECT_EQ(distinct.size(), 3u);
  // A swapchain restart makes them again with the images.
  const uint64_t before = reinterpret_cast<uint64_t>(vk.rendering_finished[0]);
  {
    dvtest::PrintCapture quiet;
    vk_restart_swapchain("test");
  }
  EXPECT_EQ(fakevk::D().live.count(before), 0u);
  for (uint32_t i = 0; i < vk.swapchain_image_count; i++) {
    EXPECT_EQ(fakevk::D().live.count(reinterpret_cast<uint64_t>(vk.rendering_finished[i])), 1u);
  }
}

TEST_F(Frames, EndWithoutBeginDoesNothingAndASecondBeginFinishesTheOpenFrame) {
  End();
  EXPECT_TRUE(C().calls.empty());
  Begin();
  Begin();
  End();
  End();
  // The first frame was closed by the second begin: submitted and presented once each.
  EXPECT_EQ(C().submits.size(), 2u);
  EXPECT_EQ(C().presents.size(), 2u);
}

TEST_F(Frames, AcquireResultsAsADriverMayAnswerThem) {
  Set("developer", "1");
  const struct {
    const char *what;
    std::vector<VkResult> acquire;
    const char *printed;
    size_t acquires, presents;
    uint32_t waits;
  } cases[] = {
      {"success", {VK_SUCCESS}, "", 1, 1, 1},
      {"suboptimal", {VK_SUBOPTIMAL_KHR}, "", 1, 1, 1},
      {"out of date, then an image", {VK_ERROR_OUT_OF_DATE_KHR}, "vk_begin_frame(): restarting swapchain...\n", 2, 1,
       1},
      {"out of date twice", {VK_ERROR_OUT_OF_DATE_KHR, VK_ERROR_OUT_OF_DATE_KHR},
       "vk_begin_frame(): restarting swapchain...\n", 2, 0, 0},
      {"time-out", {VK_TIMEOUT}, "", 1, 0, 0},
      {"not ready", {VK_NOT_READY}, "", 1, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    C().ClearLog();
    C().acquireResults.assign(c.acquire.begin(), c.acquire.end());
    const std::string out = OneFrame();
    EXPECT_EQ(out.find(c.printed) != std::string::npos, true) << out;
    EXPECT_EQ(C().Count("AcquireNextImageKHR"), c.acquires);
    EXPECT_EQ(C().presents.size(), c.presents);
    ASSERT_EQ(C().submits.size(), 1u);
    EXPECT_EQ(C().submits[0].waits, c.waits);
    EXPECT_EQ(C().submits[0].signals, c.waits);
    // Without an image nothing is drawn into the swapchain: no pass is begun.
    EXPECT_EQ(C().passes.size(), c.presents);
    // The next frame is an ordinary one.
    C().ClearLog();
    OneFrame();
    EXPECT_EQ(C().presents.size(), 1u);
  }
}

TEST_F(Frames, AnImageIndexPastTheSwapchainIsFatal) {
  C().acquireIndexes = {7};
  EXPECT_SYS_ERROR(Begin(), "vkAcquireNextImageKHR returned image index 7 of a swapchain with 3 images");
}

TEST_F(Frames, AFenceWaitThatTimesOutIsWaitedAgain) {
  OneFrame();
  OneFrame();
  C().ClearLog();
  C().fenceResults = {VK_TIMEOUT, VK_TIMEOUT};
  OneFrame();
  EXPECT_EQ(C().Count("WaitForFences"), 3u);
  EXPECT_EQ(C().submits.size(), 1u);
}

TEST_F(Frames, PresentResults) {
  Set("developer", "1");
  C().presentResults = {VK_SUBOPTIMAL_KHR};
  EXPECT_THAT(OneFrame(), Not(HasSubstr("restarting")));
  C().presentResults = {VK_ERROR_OUT_OF_DATE_KHR};
  const VkSwapchainKHR before = vk.swapchain;
  EXPECT_THAT(OneFrame(), HasSubstr("vk_end_frame(): restarting swapchain...\n"));
  EXPECT_NE(vk.swapchain, before);
  C().ClearLog();
  OneFrame();
  EXPECT_EQ(C().presents.size(), 1u);
  // A lost device is only reported at present; the fence wait that follows stops.
  C().presentResults = {VK_ERROR_DEVICE_LOST};
  EXPECT_THAT(OneFrame(), HasSubstr("vkQueuePresentKHR: device lost\n"));
  C().fenceResults = {VK_ERROR_DEVICE_LOST, VK_ERROR_DEVICE_LOST};
  EXPECT_SYS_ERROR({ OneFrame(); OneFrame(); },
                   "Vulkan: yvkWaitForFences( vk.device, 1, &vk.cmd->rendering_finished_fence, VK_FALSE, 1e10 ) "
                   "returned VK_ERROR_DEVICE_LOST");
  C().fenceResults.clear();
  C().presentResults = {VK_ERROR_INITIALIZATION_FAILED};
  EXPECT_SYS_ERROR(OneFrame(), "vkQueuePresentKHR returned VK_ERROR_INITIALIZATION_FAILED");
}

TEST_F(Frames, OffScreenWhileMinimizedNothingIsAcquiredOrPresented) {
  Restart();
  Set("r_fbo", "1");
  Start();
  C().ClearLog();
  refimports::Rec().minimized = true;
  const uint32_t first = vk.swapchain_image_index;
  OneFrame();
  OneFrame();
  refimports::Rec().minimized = false;
  EXPECT_EQ(C().Count("AcquireNextImageKHR"), 0u);
  EXPECT_TRUE(C().presents.empty());
  ASSERT_EQ(C().submits.size(), 2u);
  EXPECT_EQ(C().submits[1].waits, 0u);
  EXPECT_EQ(C().submits[1].signals, 0u);
  EXPECT_EQ(vk.swapchain_image_index, (first + 2) % vk.swapchain_image_count);
  // The off-screen image is still drawn.
  EXPECT_EQ(C().passes.size(), 2u);
  OneFrame();
  EXPECT_EQ(C().presents.size(), 1u);
}

TEST_F(Frames, DrawnIntoTheSwapchainAMinimizedFrameThatRunsIsPresented) {
  refimports::Rec().minimized = true;
  OneFrame();
  refimports::Rec().minimized = false;
  EXPECT_EQ(C().Count("AcquireNextImageKHR"), 1u);
  EXPECT_EQ(C().presents, C().acquired);
}

TEST_F(Frames, AFrameWhoseGeometryDoesNotFitIsDroppedAndTheBuffersGrow) {
  Set("developer", "1");
  EXPECT_EQ(vk.geometry_buffer_size, 4u * 1024 * 1024);
  Begin();
  vk_bind_pipeline_handle(FakePipeline(1), 0, 0);
  BindQuad();
  vk_draw_geometry(0, qtrue, 4);
  // 4 MiB of positions do not fit: neither this batch nor the next is drawn.
  static float big[SHADER_MAX_VERTEXES * 16][4];
  const void *sources[MAX_VERTEX_STREAMS] = {big};
  for (int i = 0; i < 20; i++) vk_bind_geometry_streams(sources, SHADER_MAX_VERTEXES * 16, 0x01);
  vk_draw_geometry(0, qtrue, 4);
  BindQuad();
  vk_draw_geometry(0, qtrue, 4);
  const std::string out = End();
  EXPECT_THAT(out, HasSubstr("...geometry buffer resized to 8192K\n"));
  EXPECT_EQ(C().draws.size(), 1u);
  EXPECT_TRUE(C().submits.empty());
  EXPECT_TRUE(C().presents.empty());
  EXPECT_EQ(vk.geometry_buffer_size, 8u * 1024 * 1024);
  EXPECT_EQ(vk.geometry_buffer_size_wanted, 0u);
  // The next frame takes the same slot and image, without another acquire.
  C().ClearLog();
  OneFrame();
  EXPECT_EQ(C().Count("AcquireNextImageKHR"), 0u);
  EXPECT_EQ(C().submits.size(), 1u);
  EXPECT_EQ(C().presents.size(), 1u);
}

TEST_F(Frames, BindingsSkipWhatIsAlreadyBound) {
  Begin();
  C().ClearLog();
  vk_bind_pipeline_handle(FakePipeline(1), 0, 0);
  vk_bind_pipeline_handle(FakePipeline(1), 0, 0);
  BindQuad();
  vk_draw_geometry(0, qtrue, 4);
  // Same depth mode and pipeline: only the geometry changes, three calls a batch.
  const size_t before = C().calls.size();
  BindQuad();
  vk_draw_geometry(0, qtrue, 4);
  EXPECT_EQ(C().calls.size() - before, 3u);
  EXPECT_EQ(C().Count("CmdBindPipeline"), 1u);
  EXPECT_EQ(C().Count("CmdSetViewport"), 1u);
  EXPECT_EQ(C().Count("CmdSetScissor"), 1u);
  // The storage and uniform sets and the white image went into slots 0..4 at begin:
  // bound once, at the first draw, with the two dynamic offsets.
  ASSERT_EQ(C().bindSets.size(), 1u);
  EXPECT_EQ(C().bindSets[0].first, 0u);
  EXPECT_EQ(C().bindSets[0].count, 5u);
  EXPECT_EQ(C().bindSets[0].offsetValues, std::vector<uint32_t>({0, 0}));
  // A new depth mode sets the viewport again; the scissor is the same.
  vk_draw_geometry(1, qtrue, 4);
  EXPECT_EQ(C().Count("CmdSetViewport"), 2u);
  EXPECT_EQ(C().Count("CmdSetScissor"), 1u);
  EXPECT_EQ(C().viewports.back().minDepth, 1.0f);
  EXPECT_EQ(C().viewports.back().maxDepth, 1.0f);
  End();
}

TEST_F(Frames, DescriptorSetsBindOneOffsetPerDynamicSetAndNoEmptySlot) {
  Begin();
  vk_bind_pipeline_handle(FakePipeline(1), 0, 0);
  BindQuad();
  vk_draw_geometry(0, qtrue, 4);
  C().ClearLog();
  // Slots 0 and 1 together: two dynamic offsets in one call.
  vk_update_descriptor(0, FakeSet(1));
  vk_update_descriptor_offset(0, 16);
  vk_update_descriptor(1, FakeSet(2));
  vk_update_descriptor_offset(1, 256);
  vk_draw_geometry(0, qtrue, 4);
  ASSERT_EQ(C().bindSets.size(), 1u);
  EXPECT_EQ(C().bindSets[0].first, 0u);
  EXPECT_EQ(C().bindSets[0].count, 2u);
  EXPECT_EQ(C().bindSets[0].offsetValues, std::vector<uint32_t>({16, 256}));
  // A changed offset alone is bound again, as are only the filled slots of a range.
  C().ClearLog();
  vk_update_descriptor_offset(1, 384);
  vk_reset_descriptor(2);
  vk_reset_descriptor(3);
  vk_update_descriptor(4, FakeSet(4));
  vk_draw_geometry(0, qtrue, 4);
  ASSERT_EQ(C().bindSets.size(), 2u);
  EXPECT_EQ(C().bindSets[0].first, 1u);
  EXPECT_EQ(C().bindSets[0].count, 1u);
  EXPECT_EQ(C().bindSets[0].offsetValues, std::vector<uint32_t>({384}));
  EXPECT_EQ(C().bindSets[1].first, 4u);
  EXPECT_EQ(C().bindSets[1].count, 1u);
  EXPECT_EQ(C().bindSets[1].offsets, 0u);
  // Pushed uniforms land at aligned offsets, each one bound at its own.
  C().ClearLog();
  unsigned char uniforms[128] = {1};
  const int32_t a = vk_push_uniforms(uniforms);
  vk_draw_geometry(0, qtrue, 4);
  const int32_t b = vk_push_uniforms(uniforms);
  vk_draw_geometry(0, qtrue, 4);
  EXPECT_EQ(a % 64, 0);
  EXPECT_EQ(b, a + 128);
  ASSERT_EQ(C().bindSets.size(), 2u);
  EXPECT_EQ(C().bindSets[1].offsetValues, std::vector<uint32_t>({(uint32_t)b}));
  End();
}

TEST_F(Frames, DepthIsClearedOnlyAfterSomethingWroteIt) {
  const int32_t view[4] = {0, 0, 640, 480};
  RB_VulkanBackEnd()->SetViewport(view, view);
  Begin();
  vk_clear_depth(qfalse);
  EXPECT_EQ(C().Count("CmdClearAttachments"), 0u);
  // The depth-fragment kind writes depth without the depth-write bit.
  vk_bind_pipeline_handle(FakePipeline(2), 7, 0);
  vk_clear_depth(qfalse);
  EXPECT_EQ(C().Count("CmdClearAttachments"), 1u);
  vk_world.depth_drawn = 0;
  vk_bind_pipeline_handle(FakePipeline(3), 0, 0x100);
  vk_clear_depth(qtrue);
  ASSERT_EQ(C().clears.size(), 2u);
  EXPECT_EQ(C().clears[0].aspect, (VkImageAspectFlags)VK_IMAGE_ASPECT_DEPTH_BIT);
  // With stencil bits the stencil goes with it when asked.
  EXPECT_EQ(C().clears[1].aspect, (VkImageAspectFlags)(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
  EXPECT_EQ(C().clears[1].value.depthStencil.depth, 0.0f);
  End();
}

TEST_F(Frames, TheTwoDimensionalMatrixMapsTheImageOntoClipSpace) {
  Begin();
  backEnd.projection2D = qtrue;
  vk_update_mvp(nullptr);
  backEnd.projection2D = qfalse;
  End();
  ASSERT_EQ(C().pushes.size(), 1u);
  const std::array<float, 16> want = {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 0, 0, -1, -1, 1, 1};
  EXPECT_EQ(C().pushes[0], want);
}

TEST_F(Frames, ClearsKeepInsideTheRenderArea) {
  Begin();
  backEnd.projection2D = qtrue;
  // As if the render size had grown past the pass: the clear stays inside the pass.
  vk.render_width = 2000;
  vk.render_height = 2000;
  const float colour[4] = {1, 0, 0.5f, 1};
  vk_clear_color(colour);
  backEnd.projection2D = qfalse;
  vk.render_width = 640;
  vk.render_height = 480;
  End();
  ASSERT_EQ(C().clears.size(), 1u);
  EXPECT_EQ(C().clears[0].rect.extent.width, 640u);
  EXPECT_EQ(C().clears[0].rect.extent.height, 480u);
  EXPECT_EQ(C().clears[0].value.color.float32[2], 0.5f);
}

TEST_F(Frames, ASwapchainSmallerThanTheWindowKeepsFramebuffersAndPassesWithinIt) {
  fakevk::D().devices[0].caps.currentExtent = {600, 400};
  C().presentResults = {VK_ERROR_OUT_OF_DATE_KHR};
  OneFrame();
  C().ClearLog();
  OneFrame();
  EXPECT_EQ(vk.window_extent.width, 600u);
  EXPECT_EQ(vk.window_extent.height, 400u);
  ASSERT_EQ(C().passes.size(), 1u);
  EXPECT_EQ(C().passes[0].area.extent.width, 600u);
  EXPECT_EQ(C().passes[0].area.extent.height, 400u);
}

TEST_F(Frames, AFrameADropErrorLeftOpenIsFinishedBeforeTheNextOneAndBeforeARelease) {
  // The drop leaves the frame recording, inside its pass.
  EXPECT_EQ(CatchDrop([] {
              vk_begin_frame(qfalse);
              ri.Error(ERR_DROP, "a module failed mid-frame");
            }),
            "a module failed mid-frame");
  EXPECT_EQ(vk.frame_recording, 1);
  OneFrame();
  EXPECT_EQ(C().submits.size(), 2u);
  EXPECT_EQ(C().presents.size(), 2u);
  EXPECT_EQ(C().Count("CmdEndRenderPass"), 2u);
  // The renderer restart after a drop closes the frame before it resets the pool.
  CatchDrop([] {
    vk_begin_frame(qfalse);
    ri.Error(ERR_DROP, "again");
  });
  C().ClearLog();
  Shutdown(0);
  EXPECT_EQ(C().submits.size(), 1u);
  EXPECT_EQ(vk.frame_recording, 0);
  Start();
  C().ClearLog();
  OneFrame();
  EXPECT_EQ(C().presents.size(), 1u);
}


TEST_F(Frames, EveryShutdownCodeIsFollowedByAWorkingStart) {
  for (int round = 0; round < 5; round++) {
    for (int code = 0; code < 4; code++) {
      SCOPED_TRACE("round " + std::to_string(round) + " code " + std::to_string(code));
      vk_pipeline_def_t def{};
      def.shader_kind = 1;
      def.state_flags = 0x100;
      def.cull_mode = (uint32_t)code % 3;
      def.mirrored = (uint32_t)code / 3;
      vk_find_pipeline(0, &def, qtrue);
      OneFrame();
      Shutdown(code);
      if (code == 0) {
        // A renderer restart keeps only the standard pipelines.
        EXPECT_EQ(vk.pipeline_cache_count, vk.standard_pipeline_count);
        EXPECT_EQ(vk.active, 1);
      }
      EXPECT_THAT(Start(), Not(HasSubstr("Recursive error")));
      EXPECT_EQ(vk.active, 1);
      C().ClearLog();
      OneFrame();
      EXPECT_EQ(C().presents.size(), 1u);
    }
  }
}


TEST_F(Frames, TheTableTakesTheBatchsStreamsAndStandardPipelines) {
  const rendererBackEnd_t *table = RB_VulkanBackEnd();
  static tessBatch_t batch;
  batch.numVertexes = 3;
  batch.numIndexes = 3;
  for (int v = 0; v < 3; v++) {
    batch.indexes[v] = (uint32_t)v;
    batch.xyz[v][0] = (float)v;
    batch.normal[v][1] = 2.0f;
    memset(batch.svars.colors[1][v], 0x60 + v, 4);
    batch.svars.texcoords[1][v][0] = 0.25f * (float)v;
  }
  batch.svars.texcoordPtr[1] = nullptr;  // the stage's own coordinates then
  Begin();
  table->BindPipeline((uint32_t)vk.fog_blend_pipelines[0][1][0]);
  table->BindIndexes(&batch);
  // Positions, colours of bundle 1, coordinates of bundle 1 and normals: streams 0, 6, 3, 5.
  table->BindGeometry(&batch, 0x01 | 0x04 | 0x20 | 0x80);
  table->Draw(&batch, 0, qtrue);
  ASSERT_EQ(C().bindBuffers.size(), 1u);
  EXPECT_EQ(C().bindBuffers[0].first, 0u);
  EXPECT_EQ(C().bindBuffers[0].count, 7u);
  const VkDeviceSize *at = vk.cmd->stream_offsets;
  const byte *mapped = vk.cmd->vertex_buffer_ptr;
  // 12 bytes of indexes, then each stream at the next 32: 48 bytes of positions, 24 of
  // coordinates, 48 of normals.
  EXPECT_EQ(at[0], 32u);
  EXPECT_EQ(at[3], 96u);
  EXPECT_EQ(at[5], 128u);
  EXPECT_EQ(at[6], 192u);
  EXPECT_EQ(memcmp(mapped + at[0], batch.xyz, 3 * 16), 0);
  EXPECT_EQ(memcmp(mapped + at[3], batch.svars.texcoords[1], 3 * 8), 0);
  EXPECT_EQ(memcmp(mapped + at[5], batch.normal, 3 * 16), 0);
  EXPECT_EQ(memcmp(mapped + at[6], batch.svars.colors[1], 3 * 4), 0);
  ASSERT_EQ(C().draws.size(), 1u);
  EXPECT_TRUE(C().draws[0].indexed);
  EXPECT_EQ(C().draws[0].count, 3u);
  End();
  EXPECT_EQ(table->StandardPipeline(DRAW_PIPELINE_FOG, 1, 2, 1, 0), (uint32_t)vk.fog_blend_pipelines[1][2][1]);
  EXPECT_EQ(table->StandardPipeline(DRAW_PIPELINE_LIGHT, 1, 0, 1, 3),
            (uint32_t)vk.linear_light_pass_pipelines[0][1][1][1]);
  EXPECT_EQ(table->StandardPipeline(DRAW_PIPELINE_TRIS, 1, 0, 1, 0), (uint32_t)vk.wireframe_pipelines[1][1]);
  // Keys outside the tables find nothing, and nothing is drawn with it.
  const uint32_t none = table->StandardPipeline(DRAW_PIPELINE_FOG, 2, 0, 0, 0);
  EXPECT_EQ(table->StandardPipeline(99, 0, 0, 0, 0), none);
  Begin();
  C().ClearLog();
  table->BindPipeline(none);
  table->BindIndexes(&batch);
  table->BindGeometry(&batch, 0x01);
  table->Draw(&batch, 0, qtrue);
  EXPECT_TRUE(C().draws.empty());
  EXPECT_TRUE(C().pipelines.empty());
  End();
}

}  // namespace
}  // namespace vktest
