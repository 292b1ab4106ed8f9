// The OpenGL frame on the fake table: what the frame begin queues for mono, stereo and
// anaglyph frames, the colour masks, the clears (with the back buffer alone on a
// context without stereo), glFinish by "r_finish", the draw buffer, and the sort keys
// of queued views kept right across a shader registered between them.
#include "renderer/rf_shader.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GLFrame : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    Start();
    Mark();
  }
  // The codes of the records queued so far this frame, with their sizes.
  static std::string Records() {
    const renderCmdBuffer_t *list = &rl.frame->commands;
    std::string out;
    int32_t at = 0;
    while (at < list->used) {
      const int32_t id = *(const int32_t *)(list->cmds + at);
      int32_t size = 8;
      if (id == RC_CLEAR_COLOR_FLAGS) {
        const clearColorFlagsCommand_t *c = (const clearColorFlagsCommand_t *)(list->cmds + at);
        out += Com_TempFormat("clear%s%s%s ", c->fullViewport ? " full" : "",
                              c->bothStereoBuffers ? " both" : "", c->resetColorMask ? " reset" : "");
        size = 16;
      } else if (id == RC_COLOR_MASK) {
        const colorMaskCommand_t *c = (const colorMaskCommand_t *)(list->cmds + at);
        out += Com_TempFormat("mask %d%d%d%d ", c->rgba[0], c->rgba[1], c->rgba[2], c->rgba[3]);
      } else if (id == RC_BEGIN_FRAME) {
        out += Com_TempFormat("begin 0x%X ", ((const beginFrameCommand_t *)(list->cmds + at))->buffer);
      } else if (id == RC_CLEAR_DEPTH) {
        out += "depth ";
      } else {
        out += Com_TempFormat("%d ", id);
        break;
      }
      at += size;
    }
    return out;
  }
  // Begins a frame and returns its records, leaving the list empty again.
  std::string Begin(int frame) {
    re->BeginFrame(frame);
    const std::string out = Records();
    rl.frame->commands.used = 0;
    return out;
  }
};

TEST_F(GLFrame, AnaglyphEyesWriteTheirModesChannels) {
  const char *eyes[9][2] = {{"1111", "1111"}, {"1001", "0111"}, {"1001", "0011"},
                            {"1001", "0101"}, {"0101", "1011"}, {"0111", "1001"},
                            {"0011", "1001"}, {"0101", "1001"}, {"1011", "0101"}};
  for (int mode = 0; mode <= 8; mode++) {
    for (int frame = 1; frame <= 2; frame++) {
      byte mask[4];
      R_AnaglyphColorMask(mask, frame, mode);
      EXPECT_EQ(Com_TempFormat("%d%d%d%d", mask[0], mask[1], mask[2], mask[3]), std::string(eyes[mode][frame - 1]))
          << mode << " " << frame;
    }
  }
  byte all[4];
  R_AnaglyphColorMask(all, 0, 4);
  EXPECT_EQ(Com_TempFormat("%d%d%d%d", all[0], all[1], all[2], all[3]), std::string("1111"));
}

TEST_F(GLFrame, FrameBeginsQueueTheirClearsAndMasks) {
  Set("r_fastsky", "0");
  // a new setting counts as changed: the first frame writes every channel
  EXPECT_EQ(Begin(0), "begin 0x405 mask 1111 ");
  r_anaglyphMode->modified = false;
  EXPECT_EQ(Begin(0), "begin 0x405 ");
  Set("r_drawBuffer", "gl_front");
  EXPECT_EQ(Begin(0), "begin 0x404 ");
  Set("r_drawBuffer", "GL_BACK_LEFT");
  Set("r_fastsky", "1");
  EXPECT_EQ(Begin(0), "begin 0x405 clear full ");
  // mode 4: a changed mode clears both eyes' buffers first; the right eye begins with a
  // depth clear and no colour clear
  Set("r_anaglyphMode", "4");
  EXPECT_EQ(Begin(1), "begin 0x405 clear full both reset mask 0101 ");
  EXPECT_EQ(Begin(2), "begin 0x405 clear both reset depth mask 1011 ");
  r_anaglyphMode->modified = false;
  EXPECT_EQ(Begin(1), "begin 0x405 mask 0101 clear full reset ");
  Set("r_fastsky", "0");
  EXPECT_EQ(Begin(1), "begin 0x405 mask 0101 ");
  // back to 0: one mask restoring every channel
  Set("r_anaglyphMode", "0");
  EXPECT_EQ(Begin(0), "begin 0x405 mask 1111 ");
  r_anaglyphMode->modified = false;
  EXPECT_EQ(Begin(0), "begin 0x405 ");
  // a stereo context: eyes by buffer
  glConfig.stereoEnabled = 1;
  Set("r_fastsky", "1");
  EXPECT_EQ(Begin(1), "begin 0x402 clear full ");
  EXPECT_EQ(Begin(2), "begin 0x403 ");
  glConfig.stereoEnabled = 0;
}

TEST_F(GLFrame, StereoMismatchesAreFatal) {
  struct Case {
    int stereo;
    const char *anaglyph;
    int frame;
    const char *message;
  } cases[] = {
      {1, "0", 0, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
      {0, "0", 1, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1"},
      {0, "2", 0, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
  };
  for (const Case &c : cases) {
    glConfig.stereoEnabled = c.stereo;
    Set("r_anaglyphMode", c.anaglyph);
    EXPECT_SYS_ERROR(re->BeginFrame(c.frame), c.message);
  }
  glConfig.stereoEnabled = 0;
}

TEST_F(GLFrame, ClearingBothEyesWithoutAStereoContextClearsTheBackBufferAlone) {
  Set("r_anaglyphMode", "1");
  Set("r_ignoreGLErrors", "0");
  Issued();
  Frame([] {}, 1);
  const std::string calls = Issued();
  EXPECT_THAT(calls, Not(HasSubstr("glDrawBuffer(0x403)")));
  EXPECT_THAT(calls, HasSubstr("glDrawBuffer(0x405)\n"));
  EXPECT_THAT(calls, HasSubstr("glColorMask(1, 1, 1, 1)\nglClearColor(0, 0, 0, 1)\nglClear(0x4000)\n"));
  EXPECT_THAT(calls, HasSubstr("glColorMask(1, 0, 0, 1)\n"));
  // a stereo context clears the left buffer, then the right
  glConfig.stereoEnabled = 1;
  Set("r_anaglyphMode", "2");
  Set("r_fastsky", "1");
  Frame([] {}, 1);
  EXPECT_THAT(Issued(), HasSubstr("glDrawBuffer(0x402)\n"));
  glConfig.stereoEnabled = 0;
}

TEST_F(GLFrame, FinishRunsOncePerFrameByTheSetting) {
  drawSurf_t none[1] = {};
  auto frameWithViews = [&] {
    return Frame([&] {
      R_QueueDrawViewCommand(none, 0);
      R_QueueDrawViewCommand(none, 0);
      R_QueueDrawViewCommand(none, 0);
    });
  };
  Set("r_finish", "1");
  Issued();
  frameWithViews();
  EXPECT_EQ(fakegl::Count("glFinish", mark_), 1);
  Issued();
  Set("r_finish", "0");
  frameWithViews();
  EXPECT_EQ(fakegl::Count("glFinish", mark_), 0);
}

TEST_F(GLFrame, TheDebugClearTakesColourAndDepth) {
  Set("r_clear", "1");
  Issued();
  Frame();
  EXPECT_THAT(Issued(), HasSubstr("glClearColor(1, 0, 0.5, 1)\nglClear(0x4100)\n"));
  Set("r_clear", "0");
  Frame();
  EXPECT_THAT(Issued(), Not(HasSubstr("glClear(0x4100)")));
}

TEST_F(GLFrame, TheImageOverviewIsTimedBetweenTwoFinishes) {
  Set("r_showImages", "1");
  Issued();
  const std::string printed = Frame();
  const std::string calls = Issued();
  Set("r_showImages", "0");
  EXPECT_THAT(printed, HasSubstr(" msec to draw all images\n"));
  const size_t first = calls.find("glFinish()"), last = calls.rfind("glFinish()");
  ASSERT_NE(first, last) << calls;
  // every image's strip lies between the two
  EXPECT_EQ(fakegl::Count("glDrawArrays", 0) > 0, true);
  EXPECT_EQ(calls.find("glDrawArrays("), calls.find("glDrawArrays(", first));
  EXPECT_GT(calls.find("glDrawArrays("), first);
  EXPECT_LT(calls.rfind("glDrawArrays("), last);
}

TEST_F(GLFrame, AScreenMapSceneIsQueuedOnce) {
  Set("r_fastsky", "0");
  r_anaglyphMode->modified = false;
  re->BeginFrame(0);
  tr.screenMapNeeded = qtrue;  // as a surface sampling the screen map leaves it
  const sceneDef_t s = rftest::FullScene(RDF_NOWORLDMODEL);
  re->RenderScene(&s);
  const renderCmdBuffer_t *list = &rl.frame->commands;
  int views = 0;
  for (int32_t at = 0; at < list->used;) {
    const int32_t id = *(const int32_t *)(list->cmds + at);
    ASSERT_TRUE(id == RC_BEGIN_FRAME || id == RC_DRAW_VIEW) << id;
    views += id == RC_DRAW_VIEW;
    at += id == RC_DRAW_VIEW ? (int32_t)((sizeof(drawViewCommand_t) + 7) & ~(size_t)7) : 8;
  }
  EXPECT_EQ(views, 1);
  EXPECT_FALSE(tr.screenMapNeeded);
  rl.frame->commands.used = 0;
}

TEST_F(GLFrame, AShaderRegisteredBetweenQueuedViewsKeepsBothViewsKeysRight) {
  Set("r_anaglyphMode", "3");
  Set("r_fastsky", "1");
  const uint32_t top = (uint32_t)tr.numShaders - 1;
  drawSurf_t first[2] = {{0u << 18 | 5, nullptr}, {top << 18 | 7, nullptr}};
  drawSurf_t second[1] = {{top << 18 | 9, nullptr}};
  re->BeginFrame(1);  // begin, a 16-byte clear and a colour mask ahead of the views
  R_QueueDrawViewCommand(first, 2);
  re->BeginFrame(2);  // a depth clear and another mask between them
  R_QueueDrawViewCommand(second, 1);
  const shader_t *added = R_GetShaderByHandle(re->RegisterShaderNoMip("gfx/added_between_views"));
  ASSERT_LE((uint32_t)added->sortedIndex, top);
  EXPECT_EQ(first[0].sort, 0u << 18 | 5);
  EXPECT_EQ(first[1].sort, (top + 1) << 18 | 7);
  EXPECT_EQ(second[0].sort, (top + 1) << 18 | 9);
  rl.frame->commands.used = 0;
}

}  // namespace
}  // namespace gltest
