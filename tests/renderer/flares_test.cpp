// Flares with visibility slots the test sets: queueing, the one-frame delay of the
// depth test, fading in and out, freeing, the record limit and the drawn glow.
#include <cmath>

#include "renderer/rf_effects.h"
#include "tests/renderer/tess_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;

// Runs the flare code one whole frame at a time: ViewFrame queues surfaces and draws, and the
// tests then read the record list, the recorded back-end calls and the glow colours caught by the
// draw hook. The visibility answers come from the recording back end's flareSlots, so a test sets
// a slot before the ViewFrame that is to read it.
class FlareTest : public TessTest {
 protected:
  void SetUp() override {
    TessTest::SetUp();
    Set("r_flares", "1");
    // Puts the records back in their starting order, on which First() and slot 255 depend.
    R_ResetFlares();
    memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
    const int32_t viewport[4] = {0, 0, 640, 480};
    memcpy(backEnd.viewParms.viewport, viewport, sizeof(viewport));
    // Looking down -z, 90 degrees, near 0.1, far 1024.
    float *p = backEnd.viewParms.projectionMatrix;
    const float n = 0.1f, f = 1024.0f;
    p[0] = 1.0f;
    p[5] = 1.0f;
    p[10] = -(f + n) / (f - n);
    // Makes clip w the negated eye depth, so the default point at z -100 is divided by 100.
    p[11] = -1.0f;
    p[14] = -2.0f * f * n / (f - n);
    memset(&backEnd.viewParms.world, 0, sizeof(coordFrame_t));
    // Steps of 5 hit the diagonal of the 4 x 4 matrix, so eye space equals world space and the z
    // given to ViewFrame is the eye depth.
    for (int i = 0; i < 4; i++) backEnd.viewParms.world.modelMatrix[i * 5] = 1.0f;
    backEnd.ori = backEnd.viewParms.world;
    backEnd.refdef.flags = 0;
    rbEffects.screenMapPass = qfalse;
    // The glow is drawn with a hand-built one-stage shader.
    savedFlareShader_ = tr.flareShader;
    Stage(0);
    // The global renderer state now points at a shader of this fixture, which is why TearDown has
    // to put the saved one back.
    tr.flareShader = &shader_;
    recbackend::Rec().onDraw = [this](const tessBatch_s *b) {
      // The glow is a quad of four vertexes; the visibility point is a draw of one and must not be
      // counted.
      if (b->numVertexes != 4) return;
      glows_.push_back(b->color[0][0]);
      glowWidth_ = b->xyz[1][0] - b->xyz[0][0];
    };
  }
  void TearDown() override {
    Set("r_flares", "0");
    tr.flareShader = savedFlareShader_;
    TessTest::TearDown();
  }

  // One frame: queue the surfaces at (0, 0, -100) unless queue is false, then draw.
  void ViewFrame(int frame, int time, bool queue = true, int surfaces = 1,
                 const float *normal = nullptr, float colour = 1.0f, float z = -100.0f) {
    backEnd.viewParms.frameCount = frame;
    backEnd.refdef.time = time;
    const float point[3] = {0.0f, 0.0f, z};
    const float color[3] = {colour, colour, colour};
    for (int i = 0; queue && i < surfaces; i++) {
      // The address is the surface's identity: the same one in a later frame finds its old record,
      // another one takes a new record.
      RB_QueueFlare(&surfaceIds_[i], 0, point, color, normal);
    }
    glows_.clear();
    recbackend::Rec().calls.clear();
    RB_DrawFlares();
  }

  static int ActiveCount() {
    int n = 0;
    for (lensFlare_t *f = r_flareList.active; f; f = f->next) n++;
    return n;
  }

  // After a reset the records are handed out from the end of the array, so the first flare has
  // index 255 and reads slot 255.
  lensFlare_t &First() { return r_flareList.flares[MAX_FLARES - 1]; }

  shader_t *savedFlareShader_ = nullptr;
  char surfaceIds_[300] = {};
  std::vector<int> glows_;
  float glowWidth_ = 0.0f;
};

TEST_F(FlareTest, NewFlareIsTestedFirstAndFadesInOverAHundredMilliseconds) {
  recbackend::Rec().flareSlots[255] = 1;  // already set: the first test is not read
  ViewFrame(1, 1000);
  EXPECT_TRUE(glows_.empty());
  EXPECT_EQ(ActiveCount(), 1);
  EXPECT_THAT(recbackend::Calls("ReadFlareVisibility"), ElementsAre());
  EXPECT_THAT(recbackend::Calls("BindFlareVisibility"), ElementsAre("BindFlareVisibility 255"));
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 1 0 indexed 0 depth 0"));
  EXPECT_EQ(First().windowX, 320);
  EXPECT_EQ(First().windowY, 240);

  // The fade counts from one millisecond before the frame that first reads the slot as set, here
  // 1015: at 1016 it is 1/100, at 1065 it is 50/100, and from 1115 on it stays at 1.
  const struct {
    int time;
    float intensity;
  } steps[] = {{1016, 0.01f}, {1065, 0.5f}, {1115, 1.0f}, {1300, 1.0f}};
  int frame = 2;
  for (const auto &s : steps) {
    recbackend::Rec().flareSlots[255] = 1;
    ViewFrame(frame++, s.time);
    EXPECT_NEAR(First().drawIntensity, s.intensity, 1e-4) << s.time;
    EXPECT_EQ(glows_.size(), 1u) << s.time;
    EXPECT_EQ(recbackend::Rec().flareSlots[255], 0u);  // zeroed for the next test
  }

  // Hidden now: it fades out over the same time and is then freed.
  ViewFrame(frame++, 1400);
  EXPECT_NEAR(First().drawIntensity, 0.99f, 1e-4);
  ViewFrame(frame++, 1449);
  EXPECT_NEAR(First().drawIntensity, 0.5f, 1e-4);
  EXPECT_EQ(ActiveCount(), 1);
  // The hiding was seen at 1400 and counts from 1399, so 1449 left 1 - 50/100, and 1500 falls
  // below zero, which frees the record.
  ViewFrame(frame++, 1500);
  EXPECT_TRUE(glows_.empty());
  EXPECT_EQ(ActiveCount(), 0);
  EXPECT_EQ(r_flareList.free, &First());
}

TEST_F(FlareTest, FlareNotQueuedForTwoFramesIsFreed) {
  ViewFrame(1, 1000);
  ViewFrame(2, 1016, false);
  EXPECT_EQ(ActiveCount(), 1);
  // Frame 2 was one behind the last queueing and kept the record; frame 3 is two behind and drops
  // it.
  ViewFrame(3, 1032, false);
  EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(FlareTest, FacingDecidesQueueingAndScalesTheColour) {
  // The flare lies straight ahead, so the direction back to the eye is (0, 0, 1). This normal
  // gives -1 and is refused, a zero normal leaves the colour whole, and (0.6, 0, 0.8) scales it by
  // 0.8.
  const float away[3] = {0.0f, 0.0f, -1.0f};
  ViewFrame(1, 1000, true, 1, away);
  EXPECT_EQ(ActiveCount(), 0);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  ViewFrame(2, 1000, true, 1, zero);
  EXPECT_EQ(ActiveCount(), 1);
  EXPECT_FLOAT_EQ(First().color[0], 1.0f);
  const float slanted[3] = {0.6f, 0.0f, 0.8f};
  ViewFrame(3, 1000, true, 1, slanted);
  EXPECT_NEAR(First().color[0], 0.8f, 3e-3);  // the reciprocal square root is approximate
  EXPECT_EQ(backEnd.pc.c_flareAdds >= 3, true);
}

TEST_F(FlareTest, RecordsRunOutAtTwoHundredFiftySix) {
  ViewFrame(1, 1000, true, 257);
  EXPECT_EQ(ActiveCount(), 256);
  EXPECT_EQ(r_flareList.free, nullptr);
  EXPECT_EQ(recbackend::Calls("BindFlareVisibility").size(), 256u);
}

TEST_F(FlareTest, ANearFlareFillsTheViewAtFullIntensity) {
  // Eye depth above -1 counts as distance 1: 640 x (40/640 + 8) = 5160 pixels each way.
  for (int frame = 1; frame <= 3; frame++) {
    recbackend::Rec().flareSlots[255] = 1;
    // Three frames are needed: the one at 1200 only starts the test, the one at 1400 reads it and
    // begins the fade, and 1600 is past the hundred milliseconds.
    ViewFrame(frame, 1000 + 200 * frame, true, 1, nullptr, 1.0f, -0.5f);
  }
  ASSERT_EQ(glows_.size(), 1u);
  EXPECT_NEAR(glowWidth_, 2.0f * 5160.0f, 1e-2);
  EXPECT_GE(glows_[0], 254);  // intensity 0.99998
  EXPECT_THAT(recbackend::Calls("SetOrthoProjection"),
              ElementsAre("SetOrthoProjection 0 0 640 480 scale -1 offset 0",
                          "SetOrthoProjection 0 0 640 480 scale 1 offset 1"));
}

TEST_F(FlareTest, BrightFlareSaturatesInsteadOfWrapping) {
  for (int frame = 1; frame <= 3; frame++) {
    recbackend::Rec().flareSlots[255] = 1;
    ViewFrame(frame, 1000 + 200 * frame, true, 1, nullptr, 2.0f, -0.5f);
  }
  ASSERT_EQ(glows_.size(), 1u);
  // 2.0 x 255 is about 510, which cut to eight bits would come out near 254, so the exact 255
  // shows a clamp.
  EXPECT_EQ(glows_[0], 255);
}

TEST_F(FlareTest, DisabledFlaresQueueTestAndDrawNothing) {
  ViewFrame(1, 1000);
  Set("r_flares", "0");
  ViewFrame(2, 1016, false);
  EXPECT_TRUE(recbackend::Rec().calls.empty());
  flareSurface_t surface = {SF_FLARE, {0, 0, -100}, {0, 0, 0}, {1, 1, 1}};
  // The record of frame 1 must go first, or the counts below would not tell whether the surface
  // was queued.
  R_ResetFlares();
  rb_surfaceTable[SF_FLARE](&surface);
  EXPECT_EQ(ActiveCount(), 0);
  Set("r_flares", "1");
  rb_surfaceTable[SF_FLARE](&surface);
  EXPECT_EQ(ActiveCount(), 1);
}

TEST_F(FlareTest, FlaresOfAnotherViewAreKeptButNotTested) {
  ViewFrame(1, 1000);
  backEnd.viewParms.portalKind = 2;
  ViewFrame(2, 1016, false);
  EXPECT_EQ(ActiveCount(), 1);
  EXPECT_TRUE(recbackend::Calls("BindFlareVisibility").empty());
}

}  // namespace
}  // namespace rftest
