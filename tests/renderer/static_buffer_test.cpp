// The static world buffer's per-frame side: queued items sorted into runs, long runs
// drawn from the device buffer, short ones copied into the frame's geometry buffer,
// and which shaders may be prebuilt at all.
#include <algorithm>
#include <functional>
#include <random>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"
#include "tests/renderer/world_fixture.h"

namespace {

using worldtest::WorldTest;

TEST(StaticBufferSort, SortsLikeTheStandardSort) {
  std::mt19937 random(3);
  for (int n : {0, 1, 2, 31, 32, 33, 100, 1000, 5000}) {
    for (int range : {3, 1000000}) {
      std::vector<int32_t> v((size_t)n);
      for (auto &x : v) x = (int32_t)(random() % (uint32_t)range);
      std::vector<int32_t> expected = v;
      std::sort(expected.begin(), expected.end());
      R_SortIntArray(v.data(), n);
      EXPECT_EQ(v, expected) << n << " " << range;
    }
  }
  std::vector<int32_t> descending(4000);
  for (int i = 0; i < 4000; i++) descending[(size_t)i] = 4000 - i;
  R_SortIntArray(descending.data(), 4000);
  EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
}

class StaticBufferTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    memset(&vbo, 0, sizeof(vbo));
    items_.assign(9, vboSurface_t{});
    int32_t first = 0, copy = 0;
    for (int i = 1; i <= 8; i++) {
      const int32_t count = i == 3 ? 300 : i == 8 ? 320 : 200;
      items_[(size_t)i] = {first, copy, count, count};
      for (int k = 0; k < count; k++) indexes_.push_back((uint32_t)(i * 1000 + k));
      first += count;
      copy += count * 4;
    }
    queue_.assign(9, 0);
    runs_.assign(8, vboRun_t{});
    vbo.items = items_.data();
    vbo.itemCount = 8;
    vbo.queue = queue_.data();
    vbo.runs = runs_.data();
    vbo.maxRuns = (int32_t)runs_.size();
    vbo.indexCopy = indexes_.data();
    shader_.vboIndexOffset = 4096;
  }
  // Queues the items, builds the runs and draws them; returns the back end's calls.
  std::vector<std::string> Draw(const std::vector<int32_t> &items) {
    R_VBOQueueReset();
    for (int32_t i : items) R_VBOQueuePush(i);
    recbackend::Rec().calls.clear();
    recbackend::Rec().uploadedIndexes.clear();
    R_VBOBuildRuns();
    R_VBODrawQueued(&shader_);
    return recbackend::Rec().calls;
  }
  std::vector<vboSurface_t> items_;
  std::vector<int32_t> queue_;
  std::vector<vboRun_t> runs_;
  std::vector<uint32_t> indexes_;
  shader_t shader_{};
};

TEST_F(StaticBufferTest, ConsecutiveItemsBecomeOneRun) {
  EXPECT_EQ(Draw({7, 5, 6}), (std::vector<std::string>{"BindIndexBuffer static 4096",
                                                        "DrawIndexed 600 from 900"}));
  EXPECT_EQ(vbo.runCount, 1);
  EXPECT_EQ(vbo.copiedIndexCount, 0);
}

TEST_F(StaticBufferTest, ShortRunsAreCopiedAndLongOnesDrawnFromTheBuffer) {
  // 300 indexes are not above 319: copied into the frame's geometry buffer
  EXPECT_EQ(Draw({3}), (std::vector<std::string>{"UploadIndexes 300", "BindIndexBuffer geometry 0",
                                                 "DrawIndexed 300 from 0"}));
  EXPECT_EQ(recbackend::Rec().uploadedIndexes.front(), 3000u);
  EXPECT_EQ(recbackend::Rec().uploadedIndexes.back(), 3299u);
  EXPECT_EQ(Draw({8}), (std::vector<std::string>{"BindIndexBuffer static 4096",
                                                 "DrawIndexed 320 from 1500"}));
  // a long run and a short one in one batch: one draw from each buffer
  EXPECT_EQ(Draw({7, 1, 5, 6}),
            (std::vector<std::string>{"UploadIndexes 200", "BindIndexBuffer static 4096",
                                      "DrawIndexed 600 from 900", "BindIndexBuffer geometry 0",
                                      "DrawIndexed 200 from 0"}));
}

TEST_F(StaticBufferTest, ShortRunsShareOneDraw) {
  items_[4].numIndexes = 50;
  EXPECT_EQ(Draw({4, 1}), (std::vector<std::string>{"UploadIndexes 200", "UploadIndexes 50",
                                                    "BindIndexBuffer geometry 0",
                                                    "DrawIndexed 250 from 0"}));
  EXPECT_EQ(Draw({3, 1}), (std::vector<std::string>{"UploadIndexes 200", "UploadIndexes 300",
                                                    "BindIndexBuffer geometry 0",
                                                    "DrawIndexed 500 from 0"}));
}

TEST_F(StaticBufferTest, MoreItemsThanStaticSurfacesIsADrop) {
  R_VBOQueueReset();
  for (int i = 1; i <= 8; i++) R_VBOQueuePush(i);
  EXPECT_EQ(CatchDrop([] { R_VBOQueuePush(1); }), "VBO queue overflow");
}

TEST_F(StaticBufferTest, ShadersWithTimeOrViewDependentLooksAreNotPrebuilt) {
  shaderStage_t stages[2]{};
  tcMod_t mods[2]{};
  auto fits = [&](const std::function<void(shader_t &, shaderStage_t &)> &change) {
    shader_t shader{};
    shader.stageCount = 1;
    stages[0] = shaderStage_t{};
    stages[0].active = 1;
    stages[0].bundle[0].tcGen = 3;
    stages[0].bundle[0].rgbGen = 1;
    stages[0].bundle[0].texMods = mods;
    shader.stages[0] = &stages[0];
    change(shader, stages[0]);
    return R_ShaderFitsStaticBuffer(&shader) ? shader.vboExtraBytes : -1;
  };
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &) {}), 0);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.vertexInputs = 0x2 | 0x10 | 0x20; }), 20);
  EXPECT_EQ(fits([](shader_t &sh, shaderStage_t &) { sh.numDeforms = 1; }), -1);
  EXPECT_EQ(fits([](shader_t &sh, shaderStage_t &) { sh.stageCount = 0; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.depthFragment = 1; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[1].rgbGen = 8; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[0].alphaGen = 6; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[0].fogAdjust = 1; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[0].tcGen = 4; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) {
              s.bundle[0].tcGen = 4;
              s.vertexInputs = 0x200;
            }),
            0);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) {
              s.bundle[0].numTexMods = 1;
              s.bundle[0].texMods[0].type = 3;  // scroll moves with time
            }),
            -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) {
              s.bundle[0].numTexMods = 2;
              s.bundle[0].texMods[0].type = 4;
              s.bundle[0].texMods[1].type = 1;
            }),
            0);
  // a second stage counts too; a missing first stage fails
  EXPECT_EQ(fits([&](shader_t &sh, shaderStage_t &) {
              stages[1] = stages[0];
              stages[1].vertexInputs = 0x4 | 0x40;
              sh.stages[1] = &stages[1];
              sh.stageCount = 2;
            }),
            12);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.active = 0; }), -1);
}

}  // namespace
