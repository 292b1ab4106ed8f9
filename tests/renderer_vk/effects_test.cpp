// The sky, shadow and flare slots of the back-end table on the fake driver: which
// pipeline each effect key binds, the orthographic projection of window coordinates,
// and the flare records' storage words.
#include "tests/renderer_vk/fake_commands.h"
#include "tests/renderer_vk/vk_fixture.h"

namespace vktest {
namespace {

class Effects : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // The dot shader's stores need the feature; the fake device offers it here.
    fakevk::D().devices[0].features.fragmentStoresAndAtomics = VK_TRUE;
    Start();
    table = RB_VulkanBackEnd();
    fakevk::C().ClearLog();
  }
  fakevk::Commands &C() { return fakevk::C(); }
  void Begin() {
    dvtest::PrintCapture quiet;
    vk_begin_frame(qfalse);
  }
  void End() {
    dvtest::PrintCapture quiet;
    vk_end_frame();
  }
  // One point drawn at the origin with the bound pipeline.
  void DrawPoint() {
    static tessBatch_t batch;
    batch.numVertexes = 1;
    batch.numIndexes = 0;
    table->BindGeometry(&batch, 0x01);
    table->Draw(&batch, 0, qfalse);
  }
  const rendererBackEnd_t *table = nullptr;
};

TEST_F(Effects, EachKeyPicksTheStandardPipelineOfItsEffect) {
  ASSERT_GE(vk.point_pipeline, 0);
  vk_pipeline_def_t def;
  const uint32_t sky = table->EffectPipeline(EFFECT_PIPELINE_SKY, 0, 0);
  EXPECT_EQ(sky, (uint32_t)vk.sky_pipeline);
  vk_get_pipeline_def((int32_t)sky, &def);
  EXPECT_EQ(def.shader_kind, 8u);
  for (int faces = 0; faces < 2; faces++) {
    for (int mirror = 0; mirror < 2; mirror++) {
      SCOPED_TRACE(testing::Message() << "faces " << faces << " mirror " << mirror);
      const uint32_t edges = table->EffectPipeline(EFFECT_PIPELINE_SHADOW_EDGES, faces, mirror);
      EXPECT_EQ(edges, (uint32_t)vk.shadow_edge_pipelines[faces][mirror]);
      vk_get_pipeline_def((int32_t)edges, &def);
      EXPECT_EQ(def.stencil_shadow, 1u);
      EXPECT_EQ(def.cull_mode, (uint32_t)faces);
      EXPECT_EQ(def.mirrored, (uint32_t)mirror);
    }
  }
  const uint32_t darken = table->EffectPipeline(EFFECT_PIPELINE_SHADOW_DARKEN, 0, 0);
  EXPECT_EQ(darken, (uint32_t)vk.shadow_darken_pipeline);
  vk_get_pipeline_def((int32_t)darken, &def);
  EXPECT_EQ(def.stencil_shadow, 2u);
  EXPECT_EQ(def.topology, 1u);
  const uint32_t point = table->EffectPipeline(EFFECT_PIPELINE_POINT, 0, 0);
  EXPECT_EQ(point, (uint32_t)vk.point_pipeline);
  vk_get_pipeline_def((int32_t)point, &def);
  EXPECT_EQ(def.shader_kind, 4u);
  EXPECT_EQ(def.topology, 3u);

  // Keys outside the tables bind nothing, and the draw after them is skipped.
  const struct {
    int32_t kind, a, b;
  } outside[] = {{EFFECT_PIPELINE_SHADOW_EDGES, 2, 0}, {EFFECT_PIPELINE_SHADOW_EDGES, 0, -1}, {4, 0, 0}, {-1, 0, 0}};
  Begin();
  for (const auto &o : outside) {
    SCOPED_TRACE(testing::Message() << "kind " << o.kind << " keys " << o.a << " " << o.b);
    C().ClearLog();
    table->BindPipeline(table->EffectPipeline(o.kind, o.a, o.b));
    DrawPoint();
    EXPECT_TRUE(C().draws.empty());
    EXPECT_TRUE(C().pipelines.empty());
  }
  End();
}

TEST_F(Effects, WithoutFragmentStoresThereIsNoPointTest) {
  Restart();
  Start();  // on the fake device as it comes, without the feature
  ASSERT_EQ(vk.fragment_stores, 0);
  Begin();
  C().ClearLog();
  table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_POINT, 0, 0));
  DrawPoint();
  EXPECT_TRUE(C().draws.empty());
  End();
}

// The pushed matrix applied to a point, as the vertex shader does.
std::array<float, 4> Apply(const std::array<float, 16> &m, float x, float y, float z) {
  std::array<float, 4> out;
  for (int r = 0; r < 4; r++) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
  return out;
}

TEST_F(Effects, TheOrthographicProjectionPutsWindowPixelsAndDepthsInPlace) {
  const int32_t viewport[4] = {100, 50, 400, 300};
  float perspective[16] = {};
  perspective[0] = 1.5f;
  perspective[5] = 2.0f;
  perspective[10] = 0.01f;
  perspective[11] = -1.0f;
  perspective[14] = 4.0f;
  memcpy(backEnd.viewParms.projectionMatrix, perspective, sizeof(perspective));
  table->SetViewport(viewport, viewport);
  Begin();
  table->UpdateMVP(nullptr);
  table->SetOrthoProjection(viewport, -1.0f, 0.0f);
  ASSERT_EQ(C().pushes.size(), 2u);
  // Window coordinates count from the bottom left; the target's NDC y runs downwards.
  // Each integer coordinate is its pixel's centre; the depth is z x scale + offset.
  const struct {
    float x, y, z;
    float ndcX, ndcY, depth;
  } cases[] = {
      {100, 50, -0.3f, -1.0f + 1.0f / 400, 1.0f - 1.0f / 300, 0.3f},
      {499, 349, -0.9f, 1.0f - 1.0f / 400, -1.0f + 1.0f / 300, 0.9f},
      {300, 200, 0.0f, 1.0f / 400, -1.0f / 300, 0.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.x << " " << c.y);
    const std::array<float, 4> clip = Apply(C().pushes[1], c.x, c.y, c.z);
    EXPECT_NEAR(clip[0], c.ndcX, 1e-6);
    EXPECT_NEAR(clip[1], c.ndcY, 1e-6);
    EXPECT_NEAR(clip[2], c.depth, 1e-6);
    EXPECT_EQ(clip[3], 1.0f);
  }
  // The flares themselves: depth scale and offset 1 put z = 0 at the near end.
  table->SetOrthoProjection(viewport, 1.0f, 1.0f);
  EXPECT_NEAR(Apply(C().pushes.back(), 300, 200, 0.0f)[2], 1.0f, 1e-6);
  // Back to the view's projection, whose y row the target turns over.
  table->ProjectView();
  std::array<float, 16> want;
  memcpy(want.data(), perspective, sizeof(perspective));
  want[5] = -want[5];
  EXPECT_EQ(C().pushes.back(), want);
  // An empty viewport leaves the projection as it was.
  const int32_t empty[4] = {0, 0, 0, 300};
  const size_t pushes = C().pushes.size();
  table->SetOrthoProjection(empty, 1.0f, 1.0f);
  EXPECT_EQ(C().pushes.size(), pushes);
  table->UpdateMVP(nullptr);
  EXPECT_EQ(C().pushes.back(), want);
  End();
}

TEST_F(Effects, AFlareRecordsSlotLiesAtItsNumberTimesTheStorageAlignment) {
  const uint32_t align = vk.storage_alignment;
  ASSERT_EQ(align, 16u);  // the fake device's minimum offset alignment
  Begin();
  table->BindPipeline(table->EffectPipeline(EFFECT_PIPELINE_POINT, 0, 0));
  DrawPoint();  // the sets of the frame's begin are bound here
  const int32_t records[] = {5, 5, 0, 255};
  for (int32_t record : records) {
    SCOPED_TRACE(testing::Message() << "record " << record);
    C().ClearLog();
    table->BindFlareVisibility(record);
    DrawPoint();
    // Bound again even for the record drawn last: slot 0 only, with its offset.
    ASSERT_EQ(C().bindSets.size(), 1u);
    EXPECT_EQ(C().bindSets[0].first, 0u);
    EXPECT_EQ(C().bindSets[0].count, 1u);
    EXPECT_EQ(C().bindSets[0].sets, std::vector<uint64_t>({(uint64_t)vk.storage.descriptor}));
    EXPECT_EQ(C().bindSets[0].offsetValues, std::vector<uint32_t>({(uint32_t)record * align}));
  }
  // Records outside the list bind nothing.
  C().ClearLog();
  table->BindFlareVisibility(256);
  table->BindFlareVisibility(-1);
  DrawPoint();
  EXPECT_TRUE(C().bindSets.empty());
  End();

  // Reads and clears go to the record's own word, and to nothing outside the buffer.
  byte *mapped = vk.storage.buffer_ptr;
  const uint32_t marked = 1, neighbour = 7;
  memcpy(mapped + 9 * align, &marked, 4);
  memcpy(mapped + 10 * align, &neighbour, 4);
  memcpy(mapped + 255 * align, &neighbour, 4);
  EXPECT_EQ(table->ReadFlareVisibility(9), 1u);
  EXPECT_EQ(table->ReadFlareVisibility(8), 0u);
  EXPECT_EQ(table->ReadFlareVisibility(255), 7u);
  EXPECT_EQ(table->ReadFlareVisibility(256), 0u);
  EXPECT_EQ(table->ReadFlareVisibility(-1), 0u);
  table->ZeroFlareVisibility(9);
  table->ZeroFlareVisibility(256);
  table->ZeroFlareVisibility(-1);
  EXPECT_EQ(table->ReadFlareVisibility(9), 0u);
  EXPECT_EQ(table->ReadFlareVisibility(10), 7u);
  EXPECT_EQ(table->ReadFlareVisibility(255), 7u);
}

}  // namespace
}  // namespace vktest
