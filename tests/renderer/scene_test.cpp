// The scene lists: entities, polygons and lights with their limits, and the scene
// step with its checks of the modules' rectangles and fields of view.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/renderer/rf_fixture.h"

namespace rftest {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A scene that is valid without a loaded world: the default flag says there is none. Tests change
// one field of it at a time, and several rely on its numbers, such as the time of 1500 ms that
// becomes a floatTime of 1.5.
sceneDef_t Scene(int flags = RDF_NOWORLDMODEL) {
  sceneDef_t s;
  memset(&s, 0, sizeof(s));
  s.x = 10;
  s.y = 20;
  s.width = 100;
  s.height = 50;
  s.fovX = 90;
  s.fovY = 73.7f;
  s.viewAxis[0][0] = s.viewAxis[1][1] = s.viewAxis[2][2] = 1;
  s.time = 1500;
  s.flags = flags;
  return s;
}

// Vertex i carries i in its x coordinate and first colour byte, so a test can tell from a stored
// vertex which source vertex it was copied from.
std::vector<polyVertex_t> Vertices(int n) {
  std::vector<polyVertex_t> v((size_t)n);
  for (int i = 0; i < n; i++) {
    v[(size_t)i].xyz[0] = (float)i;
    v[(size_t)i].color[0] = (byte)i;
  }
  return v;
}

class SceneTest : public RendererTest {
 protected:
  // Leaves a frame open for the test to add to. The call log is cleared after Start, so that it
  // begins with this BeginFrame and holds nothing from registration.
  void Begin() {
    Start();
    recbackend::Rec().calls.clear();
    re->BeginFrame(0);
  }
};

TEST_F(SceneTest, TheEntityLimitDropsTheRestOfTheFrame) {
  Cvar_Set("developer", "1");
  Begin();
  refEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  dvtest::PrintCapture capture;
  // Exactly 4095 entities fit without a message; the next one is refused with a warning.
  for (int i = 0; i < 4095; i++) re->AddRefEntityToScene(&ent, qfalse);
  EXPECT_EQ(capture.text(), "");
  re->AddRefEntityToScene(&ent, qfalse);
  EXPECT_EQ(capture.text(), "^5RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
  // A new scene in the same frame gives no room back, because the limit counts the entities of the
  // whole frame. Only the next BeginFrame starts the count at zero again, and the entity added
  // then lands in slot 0.
  re->StartScene();
  capture.clear();
  re->AddRefEntityToScene(&ent, qfalse);
  EXPECT_THAT(capture.text(), HasSubstr("reached MAX_REFENTITIES"));
  EXPECT_EQ(tr.numEntities, 4095);
  re->EndFrame(nullptr, nullptr);
  re->BeginFrame(0);
  re->AddRefEntityToScene(&ent, qtrue);
  EXPECT_EQ(tr.numEntities, 1);
  EXPECT_EQ(rl.frame->entities[0].intShaderTime, 1);
}

TEST_F(SceneTest, NaNOriginsAreDroppedWithOneWarningPerRun) {
  Begin();
  refEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  ent.origin[0] = kInf;  // infinities pass
  re->AddRefEntityToScene(&ent, qfalse);
  EXPECT_EQ(tr.numEntities, 1);
  ent.origin[0] = 0;
  ent.origin[2] = kNaN;
  dvtest::PrintCapture capture;
  re->AddRefEntityToScene(&ent, qfalse);
  EXPECT_EQ(capture.text(), "^3RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
  // The second NaN entity is dropped as well, but silently. The count of 1 below is the entity
  // with the infinite origin.
  capture.clear();
  re->AddRefEntityToScene(&ent, qfalse);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(tr.numEntities, 1);
}

TEST_F(SceneTest, UnknownEntityTypesAreDropErrors) {
  Begin();
  refEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  ent.reType = RT_PORTALSURFACE;
  EXPECT_EQ(CatchDrop([&] { re->AddRefEntityToScene(&ent, qfalse); }), "(no error)");
  // One value above and one below the accepted types. Neither may take a slot, so the count stays
  // at the one portal surface.
  for (int type : {8, -1}) {
    ent.reType = type;
    dvtest::PrintCapture quiet;
    EXPECT_EQ(CatchDrop([&] { re->AddRefEntityToScene(&ent, qfalse); }),
              "RE_AddRefEntityToScene: bad reType " + std::to_string(type));
  }
  EXPECT_EQ(tr.numEntities, 1);
}

TEST_F(SceneTest, PolygonsStopAtTheVertexLimitWithOneWarning) {
  Set("r_maxpolyverts", "10");
  Cvar_Set("developer", "1");
  Begin();
  const std::vector<polyVertex_t> v = Vertices(12);
  dvtest::PrintCapture capture;
  // Three quads need 12 vertices and the limit is 10. Two quads use 8, and the third is left out
  // whole instead of being cut to the 2 vertices that remain. Vertex 3 of the second quad is
  // source vertex 4 + 3 = 7.
  re->AddPolyToScene(0, 4, v.data(), 3);
  EXPECT_EQ(capture.text(), "^5WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
  ASSERT_EQ(tr.numPolys, 2);
  EXPECT_EQ(tr.numPolyVerts, 8);
  EXPECT_EQ(rl.frame->polys[1].numVerts, 4);
  EXPECT_EQ(rl.frame->polys[1].surfaceType, SURF_POLY);
  EXPECT_EQ(rl.frame->polys[1].verts[3].xyz[0], 7.0f);  // consecutive polygons follow each other
  EXPECT_EQ(rl.frame->polys[1].fogIndex, 0);
}

TEST_F(SceneTest, PolygonsStopAtThePolygonLimit) {
  Set("r_maxpolys", "2");
  Begin();
  const std::vector<polyVertex_t> v = Vertices(9);
  // Three triangles are offered, and the polygon count of 2 is what stops the third.
  re->AddPolyToScene(0, 3, v.data(), 3);
  EXPECT_EQ(tr.numPolys, 2);
}

TEST_F(SceneTest, PolygonsOfFewerThanThreeVerticesAddNothing) {
  Begin();
  const std::vector<polyVertex_t> v = Vertices(4);
  // Each kind of empty input is tried by itself: too few vertices, a polygon count of zero or
  // less, and a null vertex pointer. None may move either counter.
  for (int n : {2, 1, 0, -5}) re->AddPolyToScene(0, n, v.data(), 2);
  re->AddPolyToScene(0, 3, v.data(), 0);
  re->AddPolyToScene(0, 3, v.data(), -1);
  re->AddPolyToScene(0, 3, nullptr, 1);
  EXPECT_EQ(tr.numPolys, 0);
  EXPECT_EQ(tr.numPolyVerts, 0);
}

TEST_F(SceneTest, LightsAreScaledSaturatedAndLimited) {
  Set("r_dlightSaturation", "0.5");
  Begin();
  const vec3_t a = {1, 2, 3}, b = {4, 5, 6};
  // A radius of zero or NaN adds no light, so the next light takes slot 0.
  re->AddLightToScene(a, 0, 1, 1, 1);
  re->AddLightToScene(a, kNaN, 1, 1, 1);
  EXPECT_EQ(tr.numLights, 0);
  re->AddLightToScene(a, 200, 1, 0, 0);
  const sceneLight_t &l = rl.frame->lights[0];
  EXPECT_EQ(l.radius, 100.0f);  // times r_dlightScale 0.5
  // Saturation blends between the colour and its grey value. At 0.5, pure red gives 0.5 + 0.2126 *
  // 0.5 = 0.6063 in red and 0.1063 in the other channels.
  const float luma = 0.2126f * 0.5f;
  EXPECT_FLOAT_EQ(l.color[0], 0.5f + luma);
  EXPECT_FLOAT_EQ(l.color[1], luma);
  EXPECT_EQ(l.additive, 0);
  re->AddAdditiveLightToScene(a, 10, 1, 1, 1);
  EXPECT_EQ(rl.frame->lights[1].additive, 1);
  re->AddLinearLightToScene(a, a, 10, 1, 1, 1);  // a point light, never additive
  EXPECT_EQ(rl.frame->lights[2].linear, 0);
  EXPECT_EQ(rl.frame->lights[2].additive, 0);
  re->AddLinearLightToScene(a, b, 10, 1, 1, 1);
  EXPECT_EQ(rl.frame->lights[3].linear, 1);
  EXPECT_EQ(rl.frame->lights[3].origin2[2], 6.0f);
  EXPECT_EQ(rl.frame->lights[3].radius, 5.0f);
  // Four lights are already in the list, so this loop brings the attempts to 70, of which 64 are
  // kept.
  for (int i = 4; i < 70; i++) re->AddLightToScene(a, 10, 1, 1, 1);
  EXPECT_EQ(tr.numLights, 64);
}

TEST_F(SceneTest, LightModeZeroKeepsIntensityButNotSaturation) {
  Set("r_dlightMode", "0");
  Set("r_dlightSaturation", "0");
  Set("r_dlightIntensity", "0.5");
  Begin();
  const vec3_t a = {0, 0, 0};
  // In mode 0 the radius stays 200 and the intensity of 0.5 leaves no mark on the colour: each
  // channel is 0.2126, not 0.1063. Saturation still applies, and at 0 it turns the red light grey.
  re->AddLightToScene(a, 200, 1, 0, 0);
  EXPECT_EQ(rl.frame->lights[0].radius, 200.0f);
  EXPECT_FLOAT_EQ(rl.frame->lights[0].color[0], 0.2126f);
  EXPECT_FLOAT_EQ(rl.frame->lights[0].color[2], 0.2126f);
  // Fully desaturated, a pure green or blue light is grey of that channel's weight.
  re->AddLightToScene(a, 200, 0, 1, 0);
  re->AddLightToScene(a, 200, 0, 0, 1);
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(rl.frame->lights[1].color[k], 0.7152f) << k;
    EXPECT_FLOAT_EQ(rl.frame->lights[2].color[k], 0.0722f) << k;
  }
}

TEST_F(SceneTest, AWorldSceneWithoutAWorldIsADropError) {
  Begin();
  // Flags of 0 ask for the world, which is not loaded. The error comes before a view is queued, so
  // the count of 1 at the end belongs to the second scene alone.
  const sceneDef_t world = Scene(0);
  dvtest::PrintCapture quiet;
  EXPECT_EQ(CatchDrop([&] { re->RenderScene(&world); }), "R_RenderScene: NULL worldmodel");
  const sceneDef_t none = Scene();
  EXPECT_EQ(CatchDrop([&] { re->RenderScene(&none); }), "(no error)");
  EXPECT_EQ(tr.numDrawViews, 1);
}

TEST_F(SceneTest, TheViewRectangleIsFlippedAndClippedToTheImage) {
  // Scenes count y from the top and the back end from the bottom of a 640 x 480 image, so the
  // first case gives 480 - 20 - 50 = 410. In the second, 10 columns and 20 rows fall outside,
  // which leaves 90 x 30 at 480 - 30 = 450. The third keeps 40 columns and 80 rows. The last has a
  // position and size whose sum does not fit in 32 bits, and it must count as outside instead of
  // wrapping round into the image.
  const struct {
    int x, y, w, h;
    const char *viewport;  // "" when nothing is drawn
  } cases[] = {
      {10, 20, 100, 50, "SetViewport 10 410 100 50 scissor 10 410 100 50"},
      {-10, -20, 100, 50, "SetViewport 0 450 90 30 scissor 0 450 90 30"},
      {600, 400, 100, 100, "SetViewport 600 0 40 80 scissor 600 0 40 80"},
      {700, 20, 100, 50, ""},
      {10, 500, 100, 50, ""},
      {10, 20, 0, 50, ""},
      {10, 20, -100, 50, ""},
      {2147483000, 2147483000, 2147483000, 2147483000, ""},
  };
  Start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    recbackend::Rec().calls.clear();
    sceneDef_t s = Scene();
    s.x = c.x;
    s.y = c.y;
    s.width = c.w;
    s.height = c.h;
    Frame([&] { re->RenderScene(&s); });
    const std::vector<std::string> views = recbackend::Calls("SetViewport");
    if (*c.viewport) {
      EXPECT_THAT(views, ::testing::ElementsAre(c.viewport));
    } else {
      EXPECT_THAT(views, IsEmpty());
    }
  }
}

TEST_F(SceneTest, FieldsOfViewThatAreNoAngleDrawNothing) {
  Cvar_Set("developer", "1");
  Start();
  // NaN fails every ordered comparison, so a plain test for "zero or less" would let it through,
  // and infinity is greater than zero. Both are tried beside the ordinary bad values. Only the
  // scene is skipped; the frame still ends normally.
  for (float fov : {0.0f, -90.0f, kNaN, kInf}) {
    SCOPED_TRACE(fov);
    recbackend::Rec().calls.clear();
    sceneDef_t s = Scene();
    s.fovY = fov;
    EXPECT_THAT(Frame([&] { re->RenderScene(&s); }), HasSubstr("R_RenderScene: skipping a scene with field of view"));
    EXPECT_THAT(recbackend::Calls("SetViewport"), IsEmpty());
  }
}

TEST_F(SceneTest, EachSceneSeesWhatWasAddedSinceItsStart) {
  Begin();
  const std::vector<polyVertex_t> v = Vertices(9);
  refEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  re->AddPolyToScene(0, 3, v.data(), 2);
  re->AddRefEntityToScene(&ent, qfalse);
  const sceneDef_t s = Scene();
  re->RenderScene(&s);
  EXPECT_EQ(tr.refdef.numPolys, 2);
  EXPECT_EQ(tr.refdef.numEntities, 1);
  EXPECT_EQ(tr.refdef.floatTime, 1.5);
  // No StartScene is needed in between: RenderScene closes the lists, and the next scene holds
  // only what comes after it.
  re->AddPolyToScene(0, 3, v.data(), 1);
  re->RenderScene(&s);
  EXPECT_EQ(tr.refdef.numPolys, 1);
  EXPECT_EQ(tr.refdef.numEntities, 0);
  // Draw surfaces run on through the frame: three polygons and the entity's placeholder.
  EXPECT_EQ(tr.refdef.numDrawSurfs, 4);
  EXPECT_EQ(tr.frameSceneNum, 2);
  // After two scenes this is the view of the second one, with its single polygon. In the sort key
  // the entity number starts at bit 6; the shader, fog and flag bits are all zero here, which
  // leaves just the world's entity number.
  const drawViewCommand_t *view = tr.firstDrawView;
  EXPECT_EQ(view->numDrawSurfs, 1);
  EXPECT_EQ(view->drawSurfs[0].sort, (uint32_t)WORLD_ENTITY_NUM << 6);
}

TEST_F(SceneTest, AnUnchangedAreaMaskIsNotModified) {
  Begin();
  // Static, because tr.world still points at it when TearDown shuts the renderer down after the
  // test body has returned.
  static const int someWorld = 1;
  tr.world = &someWorld;
  sceneDef_t s = Scene(0);
  s.areaMask[3] = 0x10;
  // The first mask differs from the empty one before it and counts as modified; the same mask
  // again does not.
  re->RenderScene(&s);
  EXPECT_TRUE(tr.refdef.areaMaskModified);
  re->RenderScene(&s);
  EXPECT_FALSE(tr.refdef.areaMaskModified);
  sceneDef_t none = Scene();
  // A scene without a world leaves the stored mask alone: its 0xff is not copied, and the 0x10 of
  // the last world scene remains.
  none.areaMask[0] = 0xff;
  re->RenderScene(&none);
  EXPECT_FALSE(tr.refdef.areaMaskModified);
  EXPECT_EQ(tr.refdef.areaMask[0], 0);
  EXPECT_EQ(tr.refdef.areaMask[3], 0x10);
}

TEST_F(SceneTest, LightsStartEveryViewWithEmptyListsAndWeakDevicesDropThem) {
  Begin();
  const vec3_t a = {0, 0, 0};
  re->AddLightToScene(a, 100, 1, 1, 1);
  litSurf_t stale{};
  // Pointers such as an earlier view might leave behind. The scene has to clear them, or the
  // light's list would run into surfaces that are not part of this view.
  rl.frame->lights[0].head = rl.frame->lights[0].tail = &stale;
  const sceneDef_t s = Scene();
  re->RenderScene(&s);
  EXPECT_EQ(tr.refdef.numLights, 1);
  EXPECT_EQ(rl.frame->lights[0].head, nullptr);
  EXPECT_EQ(rl.frame->lights[0].tail, nullptr);
  re->AddLightToScene(a, 100, 1, 1, 1);
  // With this class the scene gets no lights although one was just added. The value is put back at
  // the end because glConfig is shared with the other tests.
  glConfig.hardwareClass = 4;
  re->RenderScene(&s);
  EXPECT_EQ(tr.refdef.numLights, 0);
  glConfig.hardwareClass = 0;
}

TEST_F(SceneTest, TheFirstSceneOfAFrameRunsTwiceForTheScreenMap) {
  Begin();
  const sceneDef_t s = Scene();
  // With the flag set, the same view is drawn once before BeginMainPass and once after it, as the
  // repeated viewport in the log shows. The flag is cleared by the scene, so a later scene does
  // not repeat it.
  tr.screenMapNeeded = qtrue;
  re->RenderScene(&s);
  EXPECT_FALSE(tr.screenMapNeeded);
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(recbackend::Log(),
            "BeginFrame 1\n"
            "SetViewport 10 410 100 50 scissor 10 410 100 50\nClearDepth 1\n"
            "UpdateMVP 0 0 0 1\nBeginMainPass\n"
            "SetViewport 10 410 100 50 scissor 10 410 100 50\nClearDepth 1\n"
            "UpdateMVP 0 0 0 1\nEndFrame\n");
  // Not the first thing drawn: one pass.
  recbackend::Rec().calls.clear();
  Frame([&] {
    // The picture comes first in this frame, so the flag set after it no longer leads to a second
    // pass.
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    tr.screenMapNeeded = qtrue;
    re->RenderScene(&s);
  });
  EXPECT_EQ(recbackend::Calls("BeginFrame"), std::vector<std::string>{"BeginFrame 0"});
  EXPECT_EQ(recbackend::Calls("SetViewport").size(), 1u);
  EXPECT_TRUE(recbackend::Calls("BeginMainPass").empty());
}

TEST_F(SceneTest, NothingIsAddedBeforeRegistration) {
  // Bind hands out the operations without registering, so the calls below have no frame to add to.
  // Each must return without reaching the back end.
  Bind();
  refEntity_t ent{};
  const vec3_t a = {0, 0, 0};
  const std::vector<polyVertex_t> v = Vertices(3);
  const sceneDef_t s = Scene();
  re->AddRefEntityToScene(&ent, qfalse);
  re->AddPolyToScene(0, 3, v.data(), 1);
  re->AddLightToScene(a, 100, 1, 1, 1);
  re->AddLinearLightToScene(a, a, 100, 1, 1, 1);
  re->RenderScene(&s);
  EXPECT_EQ(recbackend::Log(), "");
}

}  // namespace
}  // namespace rftest
