// Shadows: the stencil volume extruded from a batch's silhouette, the darkening pass
// after it, and the projection shadow's flattening onto the ground plane.
#include <cmath>

#include "renderer/rf_effects.h"
#include "tests/renderer/tess_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;

// Tests fill the batch by hand, end it or call the effect directly, and then check two things: the
// calls noted by the recording backend, and the batch contents copied at draw time.
class ShadowTest : public TessTest {
 protected:
  void SetUp() override {
    TessTest::SetUp();
    // Enough bits for the stencil volume; one test lowers this to 3 to switch it off.
    glConfig.stencilBits = 8;
    memset(&entity_, 0, sizeof(entity_));
    entity_.lightDir[2] = 1.0f;  // lit from straight above
    backEnd.currentEntity = &entity_;
    memset(&backEnd.ori, 0, sizeof(backEnd.ori));
    // This flag is global and lets the darkening pass run, so a value left by an earlier test
    // would fake a volume.
    rbEffects.shadowsDrawn = qfalse;
    Set("cg_shadows", "2");
    // The batch is copied during the draw because it is reused or emptied afterwards. Each draw
    // overwrites the last one, so the members describe the latest draw only.
    recbackend::Rec().onDraw = [this](const tessBatch_s *b) {
      extruded_.clear();
      for (int i = 0; i < b->numVertexes; i++) extruded_.push_back(b->xyz[i][2]);
      colour_ = b->color[b->numVertexes - 1][0];
      indexes_.assign(b->indexes, b->indexes + b->numIndexes);
    };
  }
  void TearDown() override {
    // The setting goes back to 1 so that stencil mode does not carry over into other tests.
    Set("cg_shadows", "1");
    TessTest::TearDown();
  }

  // A batch of the stencil shadow shader, ended (drawn) unless end is false.
  void Volume(const std::vector<std::array<float, 3>> &verts, const std::vector<int> &tris,
              bool end = true) {
    RB_BeginSurface(tr.shadowShader, 0);
    for (const auto &v : verts) {
      for (int k = 0; k < 3; k++) tess.xyz[tess.numVertexes][k] = v[k];
      tess.xyz[tess.numVertexes++][3] = 1.0f;
    }
    for (int i : tris) tess.indexes[tess.numIndexes++] = (uint32_t)i;
    // Cleared after the batch is filled, so the list holds only what ending the surface, or a
    // later direct call, adds.
    recbackend::Rec().calls.clear();
    if (end) RB_EndSurface();
  }

  sceneEntity_t entity_;
  // Heights of the last drawn vertexes: the batch's own first, then their extruded copies in the
  // same order.
  std::vector<float> extruded_;
  std::vector<uint32_t> indexes_;
  int colour_ = 0;
};

// A cube of side 10 with outward-wound triangles.
const std::vector<std::array<float, 3>> kCube = {{{0, 0, 0}},  {{10, 0, 0}},  {{10, 10, 0}},
                                                 {{0, 10, 0}}, {{0, 0, 10}},  {{10, 0, 10}},
                                                 {{10, 10, 10}}, {{0, 10, 10}}};
// Vertexes 4 to 7 form the top face. The silhouette checks below rely on that numbering.
const std::vector<int> kCubeTris = {
    4, 5, 6, 4, 6, 7,  // top
    0, 2, 1, 0, 3, 2,  // bottom
    0, 1, 5, 0, 5, 4,  // y = 0
    2, 3, 7, 2, 7, 6,  // y = 10
    1, 2, 6, 1, 6, 5,  // x = 10
    3, 0, 4, 3, 4, 7,  // x = 0
};

// Lit from above, only the top faces the light, so its four sides are the silhouette. The 8
// vertexes double to 16, and 4 quads of 6 indexes make 24. The same geometry is drawn twice, once
// with each pipeline.
TEST_F(ShadowTest, ClosedCubeLitFromAboveGivesItsTopEdgesExtrudedOneTenth) {
  Volume(kCube, kCubeTris);
  EXPECT_THAT(recbackend::Calls("BindPipeline"),
              ElementsAre("BindPipeline 200100", "BindPipeline 200110"));
  EXPECT_THAT(recbackend::Calls("Draw "),
              ElementsAre("Draw 16 24 indexed 1 depth 0", "Draw 16 24 indexed 1 depth 0"));
  ASSERT_EQ(extruded_.size(), 16u);
  // The light's height of 1 is scaled down to 0.1, and 512 * 0.1 = 51.2 is how far each copy lies
  // below its vertex.
  for (int i = 0; i < 8; i++) EXPECT_NEAR(extruded_[8 + i], extruded_[i] - 51.2f, 1e-4);
  EXPECT_EQ(colour_, 50);
  // Every quad leans on one top edge: both of its base corners are top vertexes.
  for (size_t q = 0; q < indexes_.size(); q += 6) {
    EXPECT_GE(indexes_[q], 4u);
    EXPECT_GE(indexes_[q + 1], 4u);
    EXPECT_LT(indexes_[q + 1], 8u);
    EXPECT_EQ(indexes_[q + 2], indexes_[q] + 8);
  }
  EXPECT_TRUE(rbEffects.shadowsDrawn);

  // Called on its own, the volume leaves the batch's vertexes and no indexes.
  Volume(kCube, kCubeTris, false);
  RB_StencilShadowVolume();
  EXPECT_EQ(tess.numVertexes, 8);
  EXPECT_EQ(tess.numIndexes, 0);

  // A mirrored view must select the other pair of pipelines, whose numbers differ in the last
  // digit.
  backEnd.viewParms.isMirror = 1;
  Volume(kCube, kCubeTris);
  EXPECT_THAT(recbackend::Calls("BindPipeline"),
              ElementsAre("BindPipeline 200101", "BindPipeline 200111"));
}

// Both triangles face the light and share the diagonal 0-2, which is therefore no silhouette. The
// four outer edges remain: 4 * 6 = 24 indexes.
TEST_F(ShadowTest, OpenQuadFacingTheLightHasAllFourEdges) {
  entity_.lightDir[0] = 0.6f;
  entity_.lightDir[2] = 0.08f;  // below 0.1: not rescaled
  Volume({{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}, {{0, 10, 0}}}, {0, 1, 2, 0, 2, 3});
  EXPECT_THAT(recbackend::Calls("Draw "),
              ElementsAre("Draw 8 24 indexed 1 depth 0", "Draw 8 24 indexed 1 depth 0"));
  // With 0.08 used as it is, the copies drop by 512 * 0.08 = 40.96.
  EXPECT_NEAR(extruded_[4], -512.0f * 0.08f, 1e-3);
}

TEST_F(ShadowTest, SilhouetteSearchStopsNearTheIndexLimit) {
  // 100 triangles each listed ten times: every listing's edges are silhouettes.
  std::vector<std::array<float, 3>> verts;
  std::vector<int> tris;
  for (int t = 0; t < 100; t++) {
    // A spacing of 20 keeps the 10-wide triangles apart, so no two of them share an edge.
    const float x = (float)t * 20.0f;
    verts.push_back({x, 0, 0});
    verts.push_back({x + 10, 0, 0});
    verts.push_back({x, 10, 0});
    for (int k = 0; k < 10; k++) {
      for (int c = 0; c < 3; c++) tris.push_back(t * 3 + c);
    }
  }
  // 100 * 10 listings with 3 edges each would need 3000 quads, or 18000 indexes. The draw stops at
  // 6000, which is 1000 quads, while the 300 vertexes still double to 600.
  Volume(verts, tris);
  EXPECT_THAT(recbackend::Calls("Draw "),
              ElementsAre("Draw 600 6000 indexed 1 depth 0", "Draw 600 6000 indexed 1 depth 0"));
}

TEST_F(ShadowTest, FewStencilBitsDrawNoVolumeAndNoDarkening) {
  glConfig.stencilBits = 3;
  Volume(kCube, kCubeTris);
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  // With no volume drawn there is nothing to darken, so this pass must stay idle too.
  RB_ShadowDarkenPass();
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
}

TEST_F(ShadowTest, DeviceWithoutShadowPipelinesDrawsNone) {
  be.EffectPipeline = nullptr;
  Volume(kCube, kCubeTris);
  RB_ShadowDarkenPass();
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  // The backend table is global, so the entry is restored for the tests that follow.
  be.EffectPipeline = recbackend::Table()->EffectPipeline;
}

TEST_F(ShadowTest, DarkeningFollowsAVolumeOnlyInStencilMode) {
  RB_ShadowDarkenPass();
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());  // no volume this frame

  Volume(kCube, kCubeTris);
  recbackend::Rec().calls.clear();
  RB_ShadowDarkenPass();
  // The quad is drawn under an identity matrix, and a second update then replaces it.
  EXPECT_THAT(recbackend::Calls("UpdateMVP"), ElementsAre("UpdateMVP identity", "UpdateMVP 0 0 0 0"));
  EXPECT_THAT(recbackend::Calls("BindPipeline"), ElementsAre("BindPipeline 200200"));
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 4 0 indexed 0 depth 0"));
  EXPECT_EQ(colour_, 153);
  EXPECT_EQ(tess.numVertexes, 0);
  recbackend::Rec().calls.clear();
  // The first pass used up the volume, so a second one without a new volume draws nothing.
  RB_ShadowDarkenPass();
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());

  Volume(kCube, kCubeTris);
  // The mode changes between volume and darkening. The pass draws nothing but still clears the
  // flag, so the old volume cannot darken a later frame.
  Set("cg_shadows", "3");
  recbackend::Rec().calls.clear();
  RB_ShadowDarkenPass();
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  EXPECT_FALSE(rbEffects.shadowsDrawn);
}

TEST_F(ShadowTest, FlatteningBendsAGrazingLightAndLandsOnThePlane) {
  backEnd.ori.origin[2] = 20.0f;
  AxisClear(backEnd.ori.axis);
  entity_.e.shadowHeight = 5.0f;
  // With its height raised to 0.5, the light moves a point 1 / 0.5 = 2 units sideways for each
  // unit of height.
  entity_.lightDir[0] = 1.0f;  // parallel to the ground: m = 0 becomes 0.5
  entity_.lightDir[2] = 0.0f;
  Stage(0);
  Batch(0.0, 4);
  // One raised vertex shows that the shift follows each vertex's own height: 20 + 7 - 5 = 22, so
  // its x goes from 1 to 1 - 44 = -43. The others, at height 15, move by 30.
  tess.xyz[1][2] = 7.0f;
  RB_FlattenToShadowPlane();
  const float heights[4] = {15, 22, 15, 15};  // above the plane at world z 5
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(tess.xyz[i][2], -15.0f, 1e-4) << i;  // entity space: world z 5
    EXPECT_NEAR(tess.xyz[i][0], (float)i - 2.0f * heights[i], 1e-4) << i;
  }
}

}  // namespace
}  // namespace rftest
