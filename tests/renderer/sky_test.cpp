// The sky through the recording back end: which cube sides the batched sky triangles
// make visible, the grid cells drawn for the outer box and the clouds, the cloud
// coordinates, and the sun drawn behind a visible sky.
#include <cmath>

#include "renderer/rf_effects.h"
#include "tests/renderer/tess_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;

// Half an edge of the sky box for the zFar of 1024 set in SetUp: 1024 * 4/7, about 585.14. The two
// must change together, because the expected positions below are all built from this value.
const double kHalf = 1024.0 * 0.5714285714285714;

class SkyTest : public TessTest {
 protected:
  void SetUp() override {
    TessTest::SetUp();
    shader_.isSky = 1;
    shader_.stageIterator = RB_SkyIterator;
    image_t *box[6] = {trImages.whiteImage, trImages.blackImage, trImages.identityLightImage,
                       trImages.dlightImage, trImages.fogImage, trImages.defaultImage};
    // Six different images, so that the name in a BindDescriptor call tells which slot of the box
    // was used.
    for (int i = 0; i < 6; i++) shader_.outerBox[i] = box[i];
    R_PrepareSkyTexCoords(512.0f);
    // Clearing also zeroes the frustum normals. Any point then has a dot product of 0 with each
    // plane, which is above the dist of -1, so no triangle is clipped away.
    memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
    backEnd.viewParms.zFar = 1024.0f;
    for (int i = 0; i < 5; i++) backEnd.viewParms.frustum[i].dist = -1.0f;  // all in view
    rbEffects.skyDrawn = qfalse;
    // The positions are copied at the moment of the draw, because the batch's arrays are filled
    // again for the next side and emptied afterwards.
    recbackend::Rec().onDraw = [this](const tessBatch_s *b) {
      std::vector<std::array<float, 3>> v;
      for (int i = 0; i < b->numVertexes; i++) v.push_back({b->xyz[i][0], b->xyz[i][1], b->xyz[i][2]});
      drawn_.push_back(v);
    };
  }

  // A batch of the sky shader with the given triangles (three points each).
  void SkyBatch(const std::vector<std::array<float, 3>> &points) {
    RB_BeginSurface(&shader_, 0);
    for (const auto &p : points) {
      for (int k = 0; k < 3; k++) tess.xyz[tess.numVertexes][k] = p[k];
      tess.xyz[tess.numVertexes][3] = 1.0f;
      // Each point gets a vertex of its own and an index equal to its number, so every three
      // points in a row form a separate triangle.
      tess.indexes[tess.numIndexes++] = (uint32_t)tess.numVertexes++;
    }
  }

  void DrawSky(const std::vector<std::array<float, 3>> &points) {
    SkyBatch(points);
    // The log and the recorded draws are cleared after the batch is filled, so the tests see only
    // what RB_EndSurface causes.
    recbackend::Rec().calls.clear();
    drawn_.clear();
    RB_EndSurface();
  }

  // One small triangle in each of the six directions around the viewer.
  static std::vector<std::array<float, 3>> AllAround() {
    std::vector<std::array<float, 3>> out;
    for (int axis = 0; axis < 3; axis++) {
      // The sides come out as +x, -x, +y, -y, +z, -z. The first triangle is (100,-5,-5),
      // (100,5,-5), (100,0,5). Its points are at most 5/100 = 0.05 off the middle, so each side
      // rounds out to the smallest grid of 3 x 3 points.
      for (float sign : {1.0f, -1.0f}) {
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        const float corners[3][2] = {{-5, -5}, {5, -5}, {0, 5}};
        for (const auto &c : corners) {
          std::array<float, 3> p{};
          p[axis] = 100.0f * sign;
          p[a] = c[0];
          p[b] = c[1];
          out.push_back(p);
        }
      }
    }
    return out;
  }

  std::vector<std::vector<std::array<float, 3>>> drawn_;
};

TEST_F(SkyTest, TriangleOverheadDrawsOnlyTheTopWithinItsRoundedRange) {
  // The nine vertexes are the 3 x 3 grid points, and its 2 x 2 cells take six indexes each, hence
  // 24.
  DrawSky({{{-10, -10, 100}}, {{10, -10, 100}}, {{0, 10, 100}}});
  // s and t lie within -0.1..0.1, rounded out to -0.25..0.25: a 3 x 3 grid.
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 9 24 indexed 1 depth 2"));
  EXPECT_THAT(recbackend::Calls("BindPipeline"), ElementsAre("BindPipeline 200000"));
  ASSERT_EQ(drawn_.size(), 1u);
  // One grid step is a quarter of the half edge, 585.14 * 0.25 = 146.29, so the outermost points
  // may lie that far from the middle and no farther.
  for (const auto &p : drawn_[0]) {
    EXPECT_NEAR(p[2], kHalf, 1e-3);
    EXPECT_LE(std::fabs(p[0]), kHalf * 0.25 + 1e-3);
    EXPECT_LE(std::fabs(p[1]), kHalf * 0.25 + 1e-3);
  }
  // The sun quad depends on this flag, and the depth range must be back at 0 for whatever is drawn
  // after the sky.
  EXPECT_TRUE(rbEffects.skyDrawn);
  EXPECT_EQ(tess.depthRange, 0);
}

TEST_F(SkyTest, SkyInALineOfOneGridValueDrawsNothing) {
  // Every point has s = -y / z = 0.25: the rounded range is empty.
  DrawSky({{{-10, -25, 100}}, {{10, -25, 100}}, {{0, -50, 200}}});
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  // A batch without any triangles must get through RB_EndSurface without a draw as well.
  DrawSky({});
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
}

TEST_F(SkyTest, ShowSkyDrawsInFrontOfTheWorld) {
  Set("r_showsky", "1");
  DrawSky({{{-10, -10, 100}}, {{10, -10, 100}}, {{0, 10, 100}}});
  // Same grid as without the cvar; only the depth range changes, from 2 to 1.
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 9 24 indexed 1 depth 1"));
  Set("r_showsky", "0");
}

TEST_F(SkyTest, BoxImagesGoToTheirSidesAndCloudsNeverToTheBottom) {
  DrawSky(AllAround());
  // In terms of outerBox slots the order is 0, 2, 1, 3, 4, 5: slots 1 and 2 are swapped against
  // the order in which the sides are drawn.
  EXPECT_THAT(recbackend::Calls("BindDescriptor 2"),
              ElementsAre("BindDescriptor 2 *white", "BindDescriptor 2 *identityLight",
                          "BindDescriptor 2 *black", "BindDescriptor 2 *dlight",
                          "BindDescriptor 2 *fog", "BindDescriptor 2 *default"));
  EXPECT_EQ(recbackend::Calls("Draw ").size(), 6u);  // no cloud height: the box only

  // Clouds only: no outer images, a cloud height and a stage.
  shader_.outerBox[0] = nullptr;
  // Slots 1 to 5 still hold images here, so an empty slot 0 alone turns the whole box off.
  shader_.cloudHeight = 512.0f;
  Stage(0);
  // Assigned again after Stage, so that RB_EndSurface runs the sky iterator whatever Stage leaves
  // in the shader.
  shader_.stageIterator = RB_SkyIterator;
  DrawSky(AllAround());
  ASSERT_EQ(drawn_.size(), 1u);
  EXPECT_EQ(drawn_[0].size(), 5u * 9u);  // five sides of 3 x 3 points in one batch
  // Points on the bottom would have z = -kHalf, while the four upright sides reach down only to
  // -0.25 * kHalf.
  for (const auto &p : drawn_[0]) EXPECT_GT(p[2], -kHalf + 1.0) << "a point on the bottom";

  // A device without the sky pipeline draws the clouds alone.
  shader_.outerBox[0] = trImages.whiteImage;
  be.EffectPipeline = nullptr;
  DrawSky(AllAround());
  EXPECT_EQ(recbackend::Calls("Draw ").size(), 1u);
  // The back end table is shared, so the entry is put back before the last case needs it.
  be.EffectPipeline = recbackend::Table()->EffectPipeline;

  // Both: six box sides and then the clouds.
  shader_.outerBox[0] = trImages.whiteImage;
  DrawSky(AllAround());
  EXPECT_EQ(recbackend::Calls("Draw ").size(), 7u);
}

TEST_F(SkyTest, CloudCoordinatesFollowTheCurvedLayer) {
  // h must equal the height given to R_PrepareSkyTexCoords in SetUp. The size hs cancels out: a
  // longer v gives a smaller p and the same w.
  const double r = 4096.0, h = 512.0, hs = kHalf;
  // s and t count quarter steps of the half edge from the middle of a side, -4 to 4. On side 4, s
  // = 3 and t = -1 give y = -0.75 * hs and x = 0.25 * hs.
  const struct {
    int side, s, t;
    double v[3];
  } cases[] = {
      {4, 0, 0, {0, 0, hs}},
      {0, 4, -4, {hs, -hs, -hs}},
      {2, -2, 1, {-0.5 * hs, hs, 0.25 * hs}},
      {4, 3, -1, {0.25 * hs, -0.75 * hs, hs}},
      {3, 1, 2, {-0.25 * hs, -hs, 0.5 * hs}},
  };
  for (const auto &c : cases) {
    const double *v = c.v;
    const double len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The positive root of |v * p + (0, 0, r)| = r + h: how far to stretch v until it meets a
    // sphere of radius r + h whose centre lies r below the viewer. Straight up, p = h / hs =
    // 0.875.
    const double p = (2 * std::sqrt(2 * r * h * len2 + v[2] * v[2] * (r * r + h * h) +
                                    h * h * (v[0] * v[0] + v[1] * v[1])) -
                      2 * r * v[2]) /
                     (2 * len2);
    // The hit point seen from the sphere's centre. Straight up it is (0, 0, 4608), so both
    // coordinates are acos(0), about 1.5708.
    double w[3] = {v[0] * p, v[1] * p, v[2] * p + r};
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const float *st = RB_CloudTexCoord(c.side, c.s, c.t);
    EXPECT_NEAR(st[0], std::acos(w[0] / len), 1e-5) << c.side << " " << c.s << " " << c.t;
    EXPECT_NEAR(st[1], std::acos(w[1] / len), 1e-5) << c.side << " " << c.s << " " << c.t;
  }
}

TEST_F(SkyTest, SunIsASquareBehindAVisibleSkyOnly) {
  shader_t sun;
  memset(&sun, 0, sizeof(sun));
  strcpy(sun.name, "sun");
  sun.stageIterator = RB_IterateStages;
  sun.stages[0] = &stages_[1];
  sun.stageCount = 1;
  stages_[1].active = 1;
  stages_[1].numTexBundles = 1;
  stages_[1].bundle[0].images[0] = trImages.whiteImage;
  stages_[1].vertexInputs = VI_POSITIONS | VI_COLORS0 | VI_TEXCOORDS0;
  // A viewer away from the origin shows whether the quad is placed relative to the viewer.
  backEnd.viewParms.orientation.origin[0] = 10.0f;
  const vec3_t saved = {sunDirection[0], sunDirection[1], sunDirection[2]};
  VectorSet(sunDirection, 0.45f, 0.3f, 0.9f);
  VectorNormalize(sunDirection);
  recbackend::Rec().calls.clear();
  // SetUp cleared skyDrawn and no sky has been drawn yet, so this call must do nothing.
  RB_DrawSunQuad(0.1f, &sun);
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());

  DrawSky({{{-10, -10, 100}}, {{10, -10, 100}}, {{0, 10, 100}}});
  drawn_.clear();
  recbackend::Rec().calls.clear();
  RB_DrawSunQuad(0.1f, &sun);
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 4 6 indexed 1 depth 2"));
  ASSERT_EQ(drawn_.size(), 1u);
  const auto &q = drawn_[0];
  const float *dir = sunDirection;
  const double size = kHalf * 0.1;
  for (int k = 0; k < 3; k++) {
    const double centre = (q[0][k] + q[1][k] + q[2][k] + q[3][k]) / 4.0;
    // The middle of the quad lies kHalf from the viewer along the sun's direction.
    EXPECT_NEAR(centre, (k == 0 ? 10.0 : 0.0) + dir[k] * kHalf, 1e-3);
  }
  for (int i = 0; i < 4; i++) {
    const auto &a = q[i], &b = q[(i + 1) % 4], &c = q[(i + 2) % 4];
    double e1[3], e2[3];
    for (int k = 0; k < 3; k++) {
      e1[k] = b[k] - a[k];
      e2[k] = c[k] - b[k];
    }
    // Sides of 2 * size, about 117.03, right angles at the corners and edges at right angles to
    // the sun's direction together make a square that faces the viewer.
    EXPECT_NEAR(std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]), 2 * size, 1e-3);
    EXPECT_NEAR(e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2], 0.0, 1e-2);
    EXPECT_NEAR(e1[0] * dir[0] + e1[1] * dir[1] + e1[2] * dir[2], 0.0, 1e-3);
  }
  // sunDirection is a global, so the value from before the test is put back.
  VectorCopy(saved, sunDirection);
  EXPECT_EQ(tess.depthRange, 0);
}

}  // namespace
}  // namespace rftest
