// The static world buffer on the fake driver: its upload, and a batch of queued items
// drawn through the back-end table, its streams bound from the buffer at the shader's
// and the stage's offsets, long runs drawn from the buffer and short ones from indexes
// copied into the frame's geometry buffer.
#include <cstring>
#include <vector>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "tests/renderer_vk/fake_commands.h"
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

class StaticBuffer : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    Start();
    table_ = RB_VulkanBackEnd();
    std::vector<byte> data(4096, 0x5A);
    table_->CreateStaticBuffer(data.data(), (int32_t)data.size());
    // One shader's region: indexes at 0, positions, normals, then the stages' arrays.
    shader_.vboIndexOffset = 0;
    shader_.vboPositionOffset = 1024;
    shader_.vboNormalOffset = 2048;
    stages_[0].vertexInputs = 0x2 | 0x10 | 0x20;
    stages_[0].vboOffsets[0] = 3072;
    stages_[0].vboOffsets[3] = 3200;
    stages_[0].vboOffsets[4] = 3328;
    stages_[1].vertexInputs = 0x4;
    stages_[1].vboOffsets[1] = 3456;
    stageList_[0] = &stages_[0];
    stageList_[1] = &stages_[1];
    // Items 1 and 2 queued together are one long run (800 indexes); item 4 alone (30)
    // is copied.
    items_ = {{0, 0, 0, 0}, {0, 0, 400, 100}, {400, 1600, 400, 100}, {800, 3200, 30, 10}, {830, 3320, 30, 10}};
    for (int i = 0; i < 860; i++) indexCopy_.push_back((uint32_t)(7000 + i));
    queue_.assign(5, 0);
    runs_.assign(4, vboRun_t{});
    memset(&vbo, 0, sizeof(vbo));
    vbo.items = items_.data();
    vbo.itemCount = 4;
    vbo.queue = queue_.data();
    vbo.runs = runs_.data();
    vbo.maxRuns = (int32_t)runs_.size();
    vbo.indexCopy = indexCopy_.data();
    batch_.shader = &shader_;
    batch_.xstages = stageList_;
    batch_.numIndexes = 1;
  }
  void TearDown() override {
    memset(&vbo, 0, sizeof(vbo));
    VulkanTest::TearDown();
  }
  fakevk::Commands &C() { return fakevk::C(); }
  uint64_t Handle(VkBuffer b) { return (uint64_t)(uintptr_t)b; }
  // Queues the items into a static batch and runs its stage through the table.
  void DrawStage(int32_t stage, uint32_t flags, const std::vector<int32_t> &items) {
    batch_.vboMark = items.back();
    batch_.currentStage = stage;
    R_VBOQueueReset();
    for (int32_t i : items) R_VBOQueuePush(i);
    R_VBOBuildRuns();
    table_->BindIndexes(&batch_);
    table_->BindGeometry(&batch_, flags);
    table_->Draw(&batch_, 0, qtrue);
  }
  const rendererBackEnd_t *table_ = nullptr;
  shader_t shader_{};
  shaderStage_t stages_[2]{};
  shaderStage_t *stageList_[MAX_SHADER_STAGES + 1]{};
  std::vector<vboSurface_t> items_;
  std::vector<uint32_t> indexCopy_;
  std::vector<int32_t> queue_;
  std::vector<vboRun_t> runs_;
  tessBatch_t batch_{};
};

TEST_F(StaticBuffer, TheUploadMakesOneDeviceBufferThatTheNextReplaces) {
  ASSERT_NE(vk.vbo.vertex_buffer, VK_NULL_HANDLE);
  const size_t live = fakevk::D().live.size();
  std::vector<byte> data(256, 1);
  table_->CreateStaticBuffer(data.data(), (int32_t)data.size());
  EXPECT_NE(vk.vbo.vertex_buffer, VK_NULL_HANDLE);
  EXPECT_EQ(fakevk::D().live.size(), live);
  // Nothing to upload keeps what is there.
  const VkBuffer kept = vk.vbo.vertex_buffer;
  table_->CreateStaticBuffer(data.data(), 0);
  EXPECT_EQ(vk.vbo.vertex_buffer, kept);
}

TEST_F(StaticBuffer, AQueuedBatchBindsTheBuffersOffsetsAndDrawsItsRuns) {
  vk_begin_frame(qfalse);
  table_->BindPipeline((uint32_t)vk.fog_blend_pipelines[0][1][0]);
  C().ClearLog();
  const VkDeviceSize fillBefore = vk.cmd->vertex_buffer_offset;
  // Positions, colours and coordinates of bundles 0 and 1, normals: streams 0..3 and 5.
  DrawStage(0, 0x01 | 0x02 | 0x10 | 0x20 | 0x80, {4, 2, 1});
  ASSERT_EQ(C().bindBuffers.size(), 1u);
  EXPECT_EQ(C().bindBuffers[0].first, 0u);
  EXPECT_EQ(C().bindBuffers[0].offsets, std::vector<VkDeviceSize>({1024, 3072, 3200, 3328, 1024, 2048}));
  EXPECT_EQ(C().bindBuffers[0].buffers, std::vector<uint64_t>(6, Handle(vk.vbo.vertex_buffer)));
  // Only item 4's indexes went into the frame's buffer; no vertex was copied.
  EXPECT_EQ(vk.cmd->vertex_buffer_offset, fillBefore + 30 * 4);
  EXPECT_EQ(memcmp(vk.cmd->vertex_buffer_ptr + fillBefore, indexCopy_.data() + 830, 30 * 4), 0);
  EXPECT_EQ(C().indexBuffers, std::vector<uint64_t>({Handle(vk.vbo.vertex_buffer), Handle(vk.cmd->vertex_buffer)}));
  EXPECT_EQ(C().indexOffsets, std::vector<VkDeviceSize>({0, fillBefore}));
  ASSERT_EQ(C().draws.size(), 2u);
  EXPECT_TRUE(C().draws[0].indexed);
  EXPECT_EQ(C().draws[0].count, 800u);
  EXPECT_EQ(C().draws[0].firstIndex, 0u);
  EXPECT_EQ(C().draws[1].count, 30u);
  EXPECT_EQ(C().draws[1].firstIndex, 0u);

  // The second stage binds its own colour array only (stream 6).
  C().ClearLog();
  batch_.currentStage = 1;
  table_->BindGeometry(&batch_, 0x04);
  table_->Draw(&batch_, 0, qtrue);
  ASSERT_EQ(C().bindBuffers.size(), 1u);
  EXPECT_EQ(C().bindBuffers[0].first, 6u);
  EXPECT_EQ(C().bindBuffers[0].offsets, std::vector<VkDeviceSize>({3456}));
  EXPECT_EQ(C().draws.size(), 2u);

  // A run of items 2 and 3 alone: 430 indexes from index 400, nothing copied.
  C().ClearLog();
  DrawStage(0, 0x01, {2, 3});
  ASSERT_EQ(C().draws.size(), 1u);
  EXPECT_EQ(C().draws[0].count, 430u);
  EXPECT_EQ(C().draws[0].firstIndex, 400u);
  EXPECT_EQ(C().indexBuffers, std::vector<uint64_t>({Handle(vk.vbo.vertex_buffer)}));

  // An ordinary batch after it copies its streams into the frame's buffer again.
  C().ClearLog();
  batch_.vboMark = 0;
  batch_.numVertexes = 3;
  batch_.numIndexes = 3;
  for (uint32_t v = 0; v < 3; v++) batch_.indexes[v] = v;
  table_->BindIndexes(&batch_);
  table_->BindGeometry(&batch_, 0x01);
  table_->Draw(&batch_, 0, qtrue);
  ASSERT_EQ(C().bindBuffers.size(), 1u);
  EXPECT_EQ(C().bindBuffers[0].buffers, std::vector<uint64_t>({Handle(vk.cmd->vertex_buffer)}));
  ASSERT_EQ(C().draws.size(), 1u);
  EXPECT_EQ(C().draws[0].count, 3u);
  vk_end_frame();
}

TEST_F(StaticBuffer, NothingIsDrawnWithoutAPipelineOrOnceTheFrameOverflowed) {
  vk_begin_frame(qfalse);
  C().ClearLog();
  table_->BindPipeline(~0u);
  DrawStage(0, 0x01, {1, 2});
  EXPECT_TRUE(C().draws.empty());
  table_->BindPipeline((uint32_t)vk.fog_blend_pipelines[0][1][0]);
  vk.geometry_buffer_size_wanted = 8u * 1024 * 1024;
  C().ClearLog();
  DrawStage(0, 0x01, {1, 2, 3});
  EXPECT_TRUE(C().draws.empty());
  EXPECT_TRUE(C().bindBuffers.empty());
  {
    dvtest::PrintCapture quiet;
    vk_end_frame();
  }
  // Outside a frame the slots record nothing.
  C().ClearLog();
  EXPECT_EQ(table_->UploadIndexes(3, indexCopy_.data()), -1);
  table_->BindIndexBuffer(STATIC_BUFFER_WORLD, 0);
  table_->DrawIndexed(3, 0);
  EXPECT_TRUE(C().calls.empty());
}

}  // namespace
}  // namespace vktest
