// The render command list and the frame: what the back end sees of each frame, the
// limits of the list, stereo, flushing, post-processing and the "r_speeds" reports.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/renderer/rf_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The vertices of every draw the back end was given ("Draw <vertexes> <indexes> ...").
int DrawnVertices() {
  int total = 0;
  for (const std::string &line : recbackend::Calls("Draw ")) {
    // Skips the five characters of "Draw "; atoi stops at the space after the vertex count.
    total += atoi(line.c_str() + 5);
  }
  return total;
}

// The draw calls of one stretched-picture batch through the stage iterator.
std::string PictureDraw(int vertexes, int indexes) {
  return "BindIndexes " + std::to_string(indexes) +
         "\nBindDescriptor 2 *default\nBindPipeline 0\nBindGeometry 0x13\nDraw " +
         std::to_string(vertexes) + " " + std::to_string(indexes) + " indexed 1 depth 0\n";
}

TEST_F(RendererTest, ModuleColoursAreClampedBeforeTheyBecomeBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    int out;
  } cases[] = {{1.1f, 255}, {1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-0.1f, 0}, {nan, 0}, {1e30f, 255}, {inf, 255}, {-inf, 0}};
  for (const auto &c : cases) {
    // The product with 255 is truncated, so 0.5 gives 127 from 127.5. NaN is neither below 0 nor
    // above 1, so plain range checks would let it through to the conversion; it has to come out as
    // 0.
    EXPECT_EQ(R_ColorFloatToByte(c.in), c.out) << c.in;
  }
  Start();
  Frame();  // applies the settings registration left changed
  recbackend::Rec().calls.clear();
  std::vector<std::vector<int>> colours;  // the first and last vertex of each draw
  recbackend::Rec().onDraw = [&](const tessBatch_s *batch) {
    // Both pictures land in one batch of 8 vertexes: vertex 0 has the colour of the first picture,
    // vertex 7 that of the second.
    for (int v : {0, batch->numVertexes - 1}) {
      colours.push_back({batch->color[v][0], batch->color[v][1], batch->color[v][2], batch->color[v][3]});
    }
  };
  Frame([&] {
    const float bright[4] = {1.1f, 0.5f, nan, -3.0f};
    re->SetDrawColor(bright);
    re->DrawStretchPic(10, 20, 30, 40, 0, 0, 1, 1, 0);
    // A null colour goes back to opaque white.
    re->SetDrawColor(nullptr);
    re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, 0);
  });
  // The hook holds references to this test's locals, so it is taken off before they go.
  recbackend::Rec().onDraw = nullptr;
  EXPECT_EQ(recbackend::Log(), "BeginFrame 0\nSet2D 640 480\n" + PictureDraw(8, 12) + "EndFrame\n");
  EXPECT_EQ(colours, (std::vector<std::vector<int>>{{255, 127, 0, 0}, {255, 255, 255, 255}}));
}

TEST_F(RendererTest, AFullListDropsTheRestSilentlyAndStillPresents) {
  Start();
  recbackend::Rec().calls.clear();
  const std::string printed = Frame([&] {
    // The list holds 524288 bytes, and (524288 - 8 - 12) / 48 is 10922.25, so 10922 of the 20000
    // pictures fit. The reserve keeps room to close the list, which is why EndFrame still arrives.
    for (int i = 0; i < 20000; i++) re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
  });
  EXPECT_EQ(printed, "");
  // 8 bytes of frame begin, then 48 per picture while 12 bytes stay free.
  EXPECT_EQ(DrawnVertices(), 10922 * 4);
  EXPECT_EQ(recbackend::Rec().calls.back(), "EndFrame");
}

TEST_F(RendererTest, ImpossibleCommandSizesAreFatal) {
  Start();
  // Sizes are rounded up to a multiple of 8 first, so 524281 is reported as 524288. Too large for
  // the whole list is fatal, while a size that merely leaves less than the 12 reserved bytes gives
  // null: 524280 + 12 is over 524288, 524272 + 12 is not.
  EXPECT_SYS_ERROR(R_GetCommandBuffer(524281), "R_GetCommandBuffer: bad size 524288");
  EXPECT_EQ(R_GetCommandBuffer(524280), nullptr);  // fits the list, not beside its reserve
  EXPECT_NE(R_GetCommandBuffer(524266), nullptr);  // 524272 after rounding
}

TEST_F(RendererTest, StereoFramesMustMatchTheWindow) {
  Start();
  EXPECT_SYS_ERROR(re->BeginFrame(1), "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
  }
  refimports::Rec().window.stereo = true;
  Bind();
  // The window's stereo flag is taken up by a new registration, hence the shutdown and the second
  // Bind and Start.
  Start();
  EXPECT_SYS_ERROR(re->BeginFrame(0), "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0");
}

TEST_F(RendererTest, RightEyeFramesQueueBufferEighteenAndNoClear) {
  refimports::Rec().window.stereo = true;
  Set("r_fastsky", "1");
  Start();
  // One pointer serves both frames, because each frame's commands start again at the beginning of
  // the list.
  const int32_t *list = reinterpret_cast<const int32_t *>(rl.frame->commands.cmds);
  re->BeginFrame(2);
  EXPECT_EQ(rl.frame->commands.used, 8);
  EXPECT_THAT(std::vector<int32_t>(list, list + 2), ElementsAre(RC_BEGIN_FRAME, 18));
  EXPECT_EQ(tr.refdef.stereoFrame, 2);
  re->EndFrame(nullptr, nullptr);
  re->BeginFrame(1);
  // Eight bytes of frame begin and eight of clear colour; the right eye's frame above stopped at 8
  // under the same r_fastsky setting.
  EXPECT_EQ(rl.frame->commands.used, 16);
  EXPECT_THAT(std::vector<int32_t>(list, list + 3), ElementsAre(RC_BEGIN_FRAME, 17, RC_CLEAR_COLOR));
  recbackend::Rec().calls.clear();
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(recbackend::Log(), "BeginFrame 0\nClearColor 0 0 0 1 2d=1\nEndFrame\n");
}

TEST_F(RendererTest, DiscardCapturesMinimisingAndSkippingDecideWhatTheBackEndSees) {
  // One row of conditions and what must come of them. A waiting screenshot overrides a discard,
  // but overrides a minimised window only when the back end renders off-screen, and r_skipBackEnd
  // stops the frame even with a screenshot waiting.
  struct Case {
    const char *what;
    bool discard, minimized, offscreen, skip, capture;
    bool executed;
    bool shotWritten;
  };
  const Case cases[] = {
      {"plain", false, false, false, false, false, true, false},
      {"discarded", true, false, false, false, false, false, false},
      {"discarded with a screenshot", true, false, false, false, true, true, true},
      {"minimised", false, true, false, false, false, false, false},
      {"minimised with a screenshot", false, true, false, false, true, false, false},
      {"minimised off-screen with a screenshot", false, true, true, false, true, true, true},
      {"skipped", false, false, false, true, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from fresh fakes and its own registration, because capture bits and window
    // state would otherwise carry over from the row before.
    refimports::Reset();
    recbackend::Reset();
    recbackend::Rec().status.offscreen = c.offscreen;
    Bind();
    Start();
    Set("r_skipBackEnd", c.skip ? "1" : "0");
    if (c.capture) Run("screenshot silent");
    refimports::Rec().minimized = c.minimized;
    recbackend::Rec().calls.clear();
    const refEntity_t ent{};
    Frame([&] {
      if (c.discard) re->DiscardFrame();
      // Gives the scene one entity, so that the count of zero below proves a reset.
      re->AddRefEntityToScene(&ent, qfalse);
      re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    });
    EXPECT_EQ(!recbackend::Calls("BeginFrame").empty(), c.executed);
    EXPECT_EQ(!recbackend::Calls("ReadPixels").empty(), c.shotWritten);
    // The list and the scene are reset whatever happened, and so is the discard mark.
    EXPECT_EQ(rl.frame->commands.used, 0);
    EXPECT_EQ(tr.numEntities, 0);
    EXPECT_FALSE(backEnd.discard);
    // Of the rows with a screenshot, only the skipped one keeps its request waiting; the minimised
    // one loses it without any pixels being read.
    EXPECT_EQ(backEnd.captureBits & CAPTURE_TGA, (c.capture && !c.executed && !c.minimized && c.skip) ? CAPTURE_TGA : 0);
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
    Cvar_ForceReset("r_skipBackEnd");
  }
}

TEST_F(RendererTest, CapturesOfADroppedFrameWaitForTheNext) {
  Start();
  Run("screenshot silent");
  // A frame that is not submitted reads no pixels, so the request has to survive until one is.
  recbackend::Rec().submit = false;
  Frame();
  EXPECT_TRUE(recbackend::Calls("ReadPixels").empty());
  EXPECT_EQ(backEnd.captureBits, CAPTURE_TGA);
  recbackend::Rec().submit = true;
  Frame();
  EXPECT_EQ(recbackend::Calls("ReadPixels").size(), 1u);
  EXPECT_EQ(backEnd.captureBits, 0);
}

TEST_F(RendererTest, AFlushInsideTheFrameEndsItsBackEndFrame) {
  Start();
  recbackend::Rec().calls.clear();
  re->BeginFrame(0);
  re->DrawStretchPic(1, 2, 3, 4, 0, 0, 1, 1, 0);
  // Runs the queued commands and closes the back-end frame at once, without waiting for the front
  // end's EndFrame.
  R_FlushPendingRenderCommands();
  const std::string flushed = "BeginFrame 0\nSet2D 640 480\n" + PictureDraw(4, 6) + "EndFrame\n";
  EXPECT_EQ(recbackend::Log(), flushed);
  re->EndFrame(nullptr, nullptr);
  // The frame's own end still reaches the back end, with nothing drawn before it.
  EXPECT_EQ(recbackend::Log(), flushed + "EndFrame\n");
}

TEST_F(RendererTest, SpeedsReportsPrintTheRequestedCounters) {
  Start();
  const struct {
    const char *mode;
    const char *text;
  } cases[] = {
      {"1", "1/0 shaders/surfs 0 leafs 4 verts 2/2 tris 0.00 mtex 0.00 dc\n"},
      {"2", "(patch) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n(md3) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n"},
      {"3", "viewcluster: -1\n"},
      {"4", ""},
      {"5", "zFar: 0\n"},
      {"6", "flare adds:0 tests:0 renders:0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    Set("r_speeds", "0");
    // The counters printed belong to the frame before. This one draws a picture with reporting
    // off; the empty frame below then prints its 4 vertexes and 6 / 3 = 2 triangles.
    Frame([&] { re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0); });
    Set("r_speeds", c.mode);
    EXPECT_EQ(Frame(), c.text);
  }
  // Mode 4 prints nothing while its counters are zero, as its row above shows, so they are filled
  // by hand; 9 indexes make 3 triangles.
  Set("r_speeds", "4");
  backEnd.pc.c_dlightVertexes = 12;
  backEnd.pc.c_dlightIndexes = 9;
  EXPECT_EQ(Frame(), "dlight srf:0  culled:0  verts:12  tris:3\n");
}

TEST_F(RendererTest, BloomRunsOncePerFrameWherePostProcessingStands) {
  Set("r_bloom", "1");
  Set("r_clear", "1");
  Start();
  recbackend::Rec().calls.clear();
  Frame([&] {
    // Queued ahead of the picture, bloom must come between the clear and the 2D set-up and must
    // not run again at the frame's end.
    re->QueuePostProcess();
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
  });
  EXPECT_EQ(recbackend::Log(),
            "BeginFrame 0\nClearColor 1 0 0.5 1 2d=1\nBloom\nSet2D 640 480\n" + PictureDraw(4, 6) +
                "EndFrame\n");
  EXPECT_FALSE(backEnd.donePostProcess);
}

TEST_F(RendererTest, TheExecutorSkipsClearsDepthAndStopsAtUnknownCodes) {
  Set("cg_shadows", "2");
  Start();
  recbackend::Rec().calls.clear();
  // RC_SKIP has to pass over six integers, itself included, to land on the first RC_CLEAR_DEPTH.
  // The 10 is the unknown code, and the clear behind it must not run.
  alignas(8) int32_t list[] = {RC_BEGIN_FRAME, 0, RC_SKIP, 1, 2, 3, 4, 0, RC_CLEAR_DEPTH, 0, 10, 0, RC_CLEAR_DEPTH, 0};
  RB_ExecuteRenderCommands(list);
  // The unknown code ends the list and the frame it began.
  EXPECT_EQ(recbackend::Log(), "BeginFrame 0\nClearDepth 1\nEndFrame\n");
  Set("cg_shadows", "1");
  recbackend::Rec().calls.clear();
  // This list begins no frame, so no EndFrame is expected. With cg_shadows at 1 instead of 2 the
  // depth clear is recorded with 0 instead of 1.
  alignas(8) int32_t depth[] = {RC_CLEAR_DEPTH, 0, RC_END, 0};
  RB_ExecuteRenderCommands(depth);
  EXPECT_EQ(recbackend::Log(), "ClearDepth 0\n");
}

TEST_F(RendererTest, FrameTimesReachTheCaller) {
  Start();
  re->BeginFrame(0);
  tr.frontEndMsec = 7;
  int32_t front = -1, back = -1;
  re->EndFrame(&front, &back);
  EXPECT_EQ(front, 7);
  EXPECT_EQ(back, 0);
  re->BeginFrame(0);
  // Handing the front-end time over also zeroes it, so this second frame reports 0; a null pointer
  // just leaves that time out.
  re->EndFrame(&front, nullptr);
  EXPECT_EQ(front, 0);
}

TEST_F(RendererTest, NothingIsQueuedBeforeRegistration) {
  // Bind without Start leaves the renderer unregistered, and each of the calls below has to return
  // without reaching the back end.
  Bind();
  const float white[4] = {1, 1, 1, 1};
  re->BeginFrame(0);
  re->SetDrawColor(white);
  re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
  re->QueuePostProcess();
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(recbackend::Log(), "");
}

}  // namespace
}  // namespace rftest
