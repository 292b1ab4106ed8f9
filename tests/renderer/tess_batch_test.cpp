// The batch and the stage iterator as the back end sees them: room and overflow, the
// shader clock, bundle images, the pipelines a stage draws with, the fog pass, the
// legacy dynamic lights, the light pass and the normals display.
#include "tests/renderer/tess_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Room means staying below the limit: 996 + 4 reaches 1000 and draws the batch first, while 992 +
// 4 = 996 still fits. The 1494 indexes are 249 quads of six.
TEST_F(TessTest, RoomIsMadeByDrawingAFullBatchFirst) {
  Stage(0);
  Batch(0.0, 996);
  RB_CheckOverflow(4, 6);
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 996 1494 indexed 1 depth 0"));
  EXPECT_EQ(tess.numVertexes, 0);
  // After the forced draw the batch is open again with the same shader, so the caller can go on
  // adding to it.
  EXPECT_EQ(tess.shader, &shader_);
  Batch(0.0, 992);
  recbackend::Rec().calls.clear();
  RB_CheckOverflow(4, 6);
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  // A request that would not fit even an empty batch cannot be helped by drawing, so it drops.
  // Exactly 1000 already counts as too many.
  EXPECT_EQ(CatchDrop([] { RB_CheckOverflow(1000, 6); }), "RB_CheckOverflow: verts > MAX (1000 > 1000)");
  Com_ResetErrorState();
  EXPECT_EQ(CatchDrop([] { RB_CheckOverflow(4, 6000); }), "RB_CheckOverflow: indices > MAX (6000 > 6000)");
}

TEST_F(TessTest, ShaderTimeStopsOnlyAtAPositiveClamp) {
  // The offset is subtracted first: 5 - 1 = 4. A clamp holds the time only if it is positive and
  // already passed, so 2 gives 2, while -1 and 8 leave 5.
  const struct {
    double offset, clamp, want;
  } cases[] = {{0, 0, 5}, {1, 0, 4}, {0, 2, 2}, {0, -1, 5}, {0, 8, 5}};
  for (const auto &c : cases) {
    shader_.timeOffset = c.offset;
    shader_.clampTime = c.clamp;
    Batch(5.0, 0);
    EXPECT_DOUBLE_EQ(tess.shaderTime, c.want) << c.offset << " " << c.clamp;
  }
  shader_t target = shader_;
  strcpy(target.name, "target");
  // A remapped shader replaces the original when the batch begins, so everything later reads the
  // replacement from tess.shader.
  shader_.remappedShader = &target;
  Batch(0.0, 0);
  EXPECT_EQ(tess.shader, &target);
}

TEST_F(TessTest, AnimatedBundlesPickTheirImageByShaderTime) {
  stageBundle_t &b = Stage(0).bundle[0];
  b.images[0] = trImages.whiteImage;
  b.images[1] = trImages.blackImage;
  b.images[2] = trImages.dlightImage;
  b.numImageAnimations = 3;
  // The image number is time * speed, rounded down and wrapped at 3: 1.6 gives 3, which wraps to
  // 0, 0.5 gives 1 and 1.0 gives 2. A negative time and one far too large for an integer must
  // still pick a valid image, here the first.
  b.imageAnimationSpeed = 2.0;
  const struct {
    double time;
    const char *image;
  } cases[] = {{1.6, "*white"}, {0.5, "*black"}, {1.0, "*dlight"}, {-3.0, "*white"}, {1e300, "*white"}};
  for (const auto &c : cases) {
    Batch(c.time, 0);
    recbackend::Rec().calls.clear();
    RB_BindBundleImage(&b);
    EXPECT_THAT(recbackend::Calls("BindDescriptor"), ElementsAre(std::string("BindDescriptor 2 ") + c.image))
        << c.time;
  }
  // A screen map shows black until the frame's screen copy exists.
  b.numImageAnimations = 1;
  b.isScreenMap = 1;
  recbackend::Rec().calls.clear();
  RB_BindBundleImage(&b);
  recbackend::Rec().screenMapDescriptor = 77;
  RB_BindBundleImage(&b);
  EXPECT_THAT(recbackend::Calls("BindDescriptor"), ElementsAre("BindDescriptor 2 *black", "BindDescriptor 2 #77"));
}

// The pipelines and streams each draw used.
std::vector<std::string> DrawCalls() {
  std::vector<std::string> out;
  for (const std::string &c : recbackend::Rec().calls) {
    if (c.rfind("BindPipeline", 0) == 0 || c.rfind("Draw ", 0) == 0 || c.rfind("BindGeometry", 0) == 0 ||
        c.rfind("PushUniforms", 0) == 0 || c.rfind("BindDescriptor 3", 0) == 0 ||
        c.rfind("BindDescriptor 5", 0) == 0) {
      out.push_back(c);
    }
  }
  return out;
}

TEST_F(TessTest, StagesDrawWithThePipelineOfTheViewAndFog) {
  Stage(0);
  // Without the colour input this stage binds 0x11 where the first binds 0x13.
  Stage(1, VI_POSITIONS | VI_TEXCOORDS0);
  shader_.cullType = 1;
  // Each stage has four pipelines: 10 and 11 are the plain ones, 20 and 21 for a mirror, 30 and 31
  // for fog, 40 and 41 for both. In the last row the shader has no fog pipelines, so the plain
  // ones are used and a third draw lays the fog over them.
  const struct {
    int mirror, fogNum, fogPass, fogPipelines;
    std::vector<std::string> want;
  } cases[] = {
      {0, 0, 1, 1, {"BindPipeline 10", "BindGeometry 0x13", "Draw 4 6 indexed 1 depth 0", "BindPipeline 11",
                    "BindGeometry 0x11", "Draw 4 6 indexed 1 depth 0"}},
      {1, 0, 0, 0, {"BindPipeline 20", "BindGeometry 0x13", "Draw 4 6 indexed 1 depth 0", "BindPipeline 21",
                    "BindGeometry 0x11", "Draw 4 6 indexed 1 depth 0"}},
      {0, 1, 1, 1, {"PushUniforms 0", "BindDescriptor 5 *fog", "BindPipeline 30", "BindGeometry 0x13",
                    "Draw 4 6 indexed 1 depth 0", "BindPipeline 31", "BindGeometry 0x11",
                    "Draw 4 6 indexed 1 depth 0"}},
      {1, 1, 1, 1, {"PushUniforms 0", "BindDescriptor 5 *fog", "BindPipeline 40", "BindGeometry 0x13",
                    "Draw 4 6 indexed 1 depth 0", "BindPipeline 41", "BindGeometry 0x11",
                    "Draw 4 6 indexed 1 depth 0"}},
      // A separate fog pass: fog pass 2, cull type 1, no polygon offset.
      {0, 1, 2, 0, {"BindPipeline 10", "BindGeometry 0x13", "Draw 4 6 indexed 1 depth 0", "BindPipeline 11",
                    "BindGeometry 0x11", "Draw 4 6 indexed 1 depth 0", "BindPipeline 121100", "PushUniforms 0",
                    "BindDescriptor 3 *fog", "BindGeometry 0x1", "Draw 4 6 indexed 1 depth 0"}},
  };
  for (const auto &c : cases) {
    // Emptied for each case, so that the push is logged at offset 0 every time.
    recbackend::Rec().uniformUsed = 0;
    backEnd.viewParms.isMirror = c.mirror;
    shader_.fogPass = c.fogPass;
    shader_.fogPipelines = c.fogPipelines;
    Batch(0.0, 4);
    // Set after Batch, because beginning a batch sets its fog number.
    tess.fogNum = c.fogNum;
    recbackend::Rec().calls.clear();
    RB_EndSurface();
    EXPECT_EQ(DrawCalls(), c.want) << c.mirror << " " << c.fogNum << " " << c.fogPass;
  }
}

TEST_F(TessTest, EachStageDrawsItsOwnColoursAndCoordinates) {
  shaderStage_t &a = Stage(0);
  a.bundle[0].rgbGen = 11;
  const byte red[4] = {200, 0, 0, 255};
  memcpy(a.bundle[0].constantColor, red, 4);
  a.bundle[0].alphaGen = 9;
  a.bundle[0].tcGen = 3;
  shaderStage_t &b = Stage(1);
  b.bundle[0].rgbGen = 5;
  b.bundle[0].alphaGen = 1;
  b.bundle[0].tcGen = 1;
  std::vector<std::vector<int>> seen;
  // Both stages write the same svars arrays, so the values have to be read during each draw;
  // afterwards only those of the last stage would be left.
  recbackend::Rec().onDraw = [&](const tessBatch_s *batch) {
    seen.push_back({batch->svars.colors[0][2][0], batch->svars.colors[0][2][3],
                    (int)batch->svars.texcoordPtr[0][2][0]});
  };
  Batch(0.0, 4);
  RB_EndSurface();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<int>{200, 255, 2}));
  EXPECT_EQ(seen[1], (std::vector<int>{10, 40, 0}));
  EXPECT_EQ(tess.numVertexes, 0);
  EXPECT_EQ(tess.numIndexes, 0);
}

TEST_F(TessTest, LegacyDynamicLightsClipAndFadeWithDepth) {
  Stage(0);
  sceneLight_t light{};
  light.radius = 100.0f;
  VectorSet(light.color, 1.0f, 1.0f, 1.0f);
  backEnd.refdef.lights = &light;
  backEnd.refdef.numLights = 1;
  Batch(0.0, 8);
  // The first quad is 75 of the light's 100 units away in depth and gets 127, half of full
  // brightness. The fade changes the colour only, so alpha stays at 255.
  for (int i = 0; i < 4; i++) tess.xyz[i][2] = -75.0f;  // 3r/4 below the light
  for (int i = 4; i < 8; i++) tess.xyz[i][0] = 500.0f;  // off the light's square
  // Bit 0 stands for light 0, the only one in the scene.
  tess.dlightBits = 1;
  std::vector<int> lit;
  recbackend::Rec().onDraw = [&](const tessBatch_s *batch) {
    // The light pass draws one of the two quads, 6 indexes, and the batch itself has 12, so the
    // count tells the two apart.
    if (batch->numIndexes == 6) lit = {batch->svars.colors[0][0][0], batch->svars.colors[0][0][3]};
  };
  recbackend::Rec().calls.clear();
  RB_ProjectDlights();
  // All eight vertexes stay in the batch, but only the six indexes of the quad within reach are
  // drawn.
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 8 6 indexed 1 depth 0"));
  EXPECT_THAT(recbackend::Calls("BindPipeline"), ElementsAre("BindPipeline 130000"));
  EXPECT_EQ(lit, (std::vector<int>{127, 255}));
  EXPECT_EQ(tess.numIndexes, 12);  // the batch's own triangles are back

  // The iterator runs them in the legacy mode for opaque shaders only.
  Set("r_dlightMode", "0");
  shader_.sort = 3.0f;
  tess.dlightBits = 1;
  recbackend::Rec().calls.clear();
  RB_IterateStages();
  // One draw for the stage and one for the light; with the sort of 9 below, only the stage is
  // drawn.
  EXPECT_EQ(recbackend::Calls("Draw ").size(), 2u);
  shader_.sort = 9.0f;
  recbackend::Rec().calls.clear();
  RB_IterateStages();
  EXPECT_EQ(recbackend::Calls("Draw ").size(), 1u);
  // The scene's pointer refers to a local variable and must not outlive the test.
  backEnd.refdef.lights = nullptr;
  backEnd.refdef.numLights = 0;
}

TEST_F(TessTest, AFailedUniformPushSkipsTheLightPass) {
  Stage(0);
  shader_.dlightStage = 0;
  shader_.dlightBundle = 0;
  sceneLight_t light{};
  light.radius = 50.0f;
  VectorSet(light.color, 1.0f, 0.5f, 0.25f);
  Batch(0.0, 4);
  tess.dlightPass = 1;
  tess.light = &light;
  // Asks for the light's uniforms to be pushed again. The request is used up by the attempt, even
  // one that fails.
  tess.dlightUpdateParams = 1;
  recbackend::Rec().pushFails = true;
  RB_IterateStages();
  EXPECT_THAT(recbackend::Log(), HasSubstr("PushUniforms full"));
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  recbackend::Rec().pushFails = false;
  RB_IterateStages();  // still skipped: nothing asked for a refresh
  EXPECT_TRUE(recbackend::Calls("Draw ").empty());
  // Only a new request makes the pass try again. The batch is still intact, since RB_IterateStages
  // was called directly and does not empty it.
  tess.dlightUpdateParams = 1;
  RB_IterateStages();
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 4 6 indexed 1 depth 0"));
  EXPECT_THAT(recbackend::Calls("BindPipeline"), ElementsAre("BindPipeline 140000"));
  ASSERT_EQ(recbackend::Rec().uniforms.size(), 1u);
  EXPECT_FLOAT_EQ(recbackend::Rec().uniforms[0][23], 1.0f / 2500.0f);  // 1 / r^2
  tess.dlightPass = 0;
  tess.light = nullptr;
}

TEST_F(TessTest, NormalsOfAFullBatchStayInsideTheArrays) {
  Stage(0);
  Set("r_shownormals", "1");
  // Each of the 999 vertexes needs a line with two ends, so the display uses 1998 vertexes, almost
  // twice a full batch.
  Batch(0.0, 999);
  recbackend::Rec().calls.clear();
  RB_EndSurface();
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 999 1494 indexed 1 depth 0",
                                                      "Draw 1998 1998 indexed 1 depth 0"));
  // Index 1997 is the last one written, the far end of the last line: two units along the normal
  // from a vertex at z = 0.
  EXPECT_FLOAT_EQ(tess.xyz[999 + 998][2], 2.0f);
  EXPECT_EQ(tess.color[1997][0], trImages.identityLightByte);
  Set("r_shownormals", "0");
}

TEST_F(TessTest, EndingABatchChecksItsCounts) {
  Stage(0);
  Batch(0.0, 4);
  // Only the counter is raised, one past the limit of 6000; nothing is written outside the array.
  tess.numIndexes = 6001;
  EXPECT_EQ(CatchDrop([] { RB_EndSurface(); }), "RB_EndSurface() - SHADER_MAX_INDEXES hit");
  Batch(0.0, 4);
  tess.numVertexes = 1001;
  EXPECT_EQ(CatchDrop([] { RB_EndSurface(); }), "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
  Batch(0.0, 4);
  tess.numIndexes = 0;
  recbackend::Rec().calls.clear();
  RB_EndSurface();
  EXPECT_TRUE(recbackend::Calls("Draw").empty());
  // A batch without indexes draws nothing, but its vertexes are still discarded, so they cannot
  // end up in the next batch.
  EXPECT_EQ(tess.numVertexes, 0);
}

}  // namespace
}  // namespace rftest
