// Off-screen drawing on the fake table: render-scale rectangles, colour formats and the
// pixel type of the textures, multisample counts stepping down, the binding cache, the
// blur kernel, enum names, the end-of-frame pass's program and target, bloom's levels,
// its sum's units and its triggers.
#include <cmath>
#include <cstring>

#include "renderer_gl/gl_fbo.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the off-screen path against a fake GL driver that logs each call as text, so the tests
// compare call strings, printed lines and the state left in fboState. Tests start the renderer
// with framebuffers on, note the length of the call log, run one step or a whole frame, and look
// only at the calls logged after that point. Driver answers, errors and missing entry points are
// planted in the fake before the step that reads them. Settings and sizes live in globals shared
// with the renderer, so their order against the start, FBO_Init or a frame matters.
class GLFbo : public OpenGLTest {
 protected:
  std::string StartWithFbo() {
    // Set ahead of Start(), so that the start itself creates the framebuffers; the returned text
    // is what the start printed. Tests that need other settings or driver limits during the start
    // put them in place before calling this.
    Set("r_fbo", "1");
    return Start();
  }
};

TEST_F(GLFbo, RenderScaleRectanglesAndFilters) {
  StartWithFbo();
  // Modes 1 and 3 fill the window, 2 and 4 keep the picture's shape; 1 and 2 filter with nearest,
  // 3 and 4 with linear. Example for mode 2: 1024x768 in 1920x1080 scales by 1080 / 768 = 1.40625
  // to 1440 wide, leaving bars of (1920 - 1440) / 2 = 240, so x runs from 240 to 1680. In the tall
  // window the scale is 1080 / 1024, the height 810 and the bars (1920 - 810) / 2 = 555.
  const struct {
    int ww, wh, rw, rh, mode, supersample;
    int x0, y0, x1, y1;
    uint32_t filter;
    bool active;
  } cases[] = {
      {1920, 1080, 1024, 768, 2, 0, 240, 0, 1680, 1080, GL_NEAREST, true},
      {1920, 1080, 1024, 768, 1, 0, 0, 0, 1920, 1080, GL_NEAREST, true},
      {1920, 1080, 1024, 768, 3, 0, 0, 0, 1920, 1080, GL_LINEAR, true},
      {1920, 1080, 1024, 768, 4, 0, 240, 0, 1680, 1080, GL_LINEAR, true},
      // a tall window: bars above and below
      {1080, 1920, 1024, 768, 2, 0, 0, 555, 1080, 1365, GL_NEAREST, true},
      // the same size is no scaling, whatever the mode
      {800, 600, 800, 600, 4, 0, 0, 0, 800, 600, GL_NEAREST, false},
      // supersampling alone makes the sizes differ
      {800, 600, 1600, 1200, 0, 1, 0, 0, 800, 600, GL_LINEAR, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh << " mode " << c.mode);
    // The sizes are written straight into the globals that GL_SetupRenderScale reads, so no window
    // has to change size. The window size and the render size must both be set before the call.
    rl.windowWidth = c.ww;
    rl.windowHeight = c.wh;
    glConfig.vidWidth = c.rw;
    glConfig.vidHeight = c.rh;
    Set("r_renderScale", std::to_string(c.mode).c_str());
    Set("r_ext_supersample", c.supersample ? "1" : "0");
    GL_SetupRenderScale(0);
    EXPECT_EQ(fboState.x0, c.x0);
    EXPECT_EQ(fboState.y0, c.y0);
    EXPECT_EQ(fboState.x1, c.x1);
    EXPECT_EQ(fboState.y1, c.y1);
    EXPECT_EQ(fboState.blitFilter, c.filter);
    EXPECT_EQ(fboState.renderScaleActive != 0, c.active);
  }
  // With framebuffers off the setting is refused with a message, and the active flag must drop
  // even though the last case of the loop left it on.
  Set("r_fbo", "0");
  Set("r_renderScale", "1");
  dvtest::PrintCapture capture;
  GL_SetupRenderScale(1);
  EXPECT_EQ(capture.text(), "...ignoring \\r_renderScale due to disabled FBO\n");
  EXPECT_FALSE(fboState.renderScaleActive);
}

TEST_F(GLFbo, ColourFormatsAndTheirPixelTypes) {
  const std::string out = StartWithFbo();
  EXPECT_THAT(out, HasSubstr("...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"));
  EXPECT_TRUE(be.status->offscreen);
  EXPECT_TRUE(be.status->captureImage);
  const struct {
    const char *hdr;
    int internal;
    const char *line;
  } cases[] = {
      {"-1", 0x8056, "...using GL_RGBA4 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"},
      {"0", 0x8058, "...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"},
      {"2", 0x805B, "...using GL_RGBA16 (GL_RGBA:GL_UNSIGNED_SHORT) FBO\n"},
  };
  // A driver that prefers float texels for every format: the textures still get the
  // type of their format.
  fakegl::D().internalFormat[GL_TEXTURE_IMAGE_FORMAT] = GL_RGBA;
  // The planted answer must not reach glTexImage2D: its type has to follow the internal format.
  // Float here differs from both expected types, so a driver answer taken as it is would show up
  // in the call text.
  fakegl::D().internalFormat[GL_TEXTURE_IMAGE_TYPE] = GL_FLOAT;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hdr);
    Set("r_hdr", c.hdr);
    // Each case counts only its own calls: the log keeps growing, and the start and the earlier
    // cases have already created textures of the same size.
    const size_t from = fakegl::D().calls.size();
    dvtest::PrintCapture capture;
    FBO_Init();
    EXPECT_EQ(capture.text(), c.line);
    char image[128];
    // The fake logs the internal format in decimal and the pixel type in hex, so the expected text
    // does the same. 0x805B is GL_RGBA16 and goes with 0x1403, unsigned short; the two other
    // formats go with 0x1401, unsigned byte.
    snprintf(image, sizeof(image), "glTexImage2D(0xDE1, 0, %d, %d, %d, 0, 0x1908, 0x%X, null)", c.internal,
             glConfig.vidWidth, glConfig.vidHeight, c.internal == 0x805B ? 0x1403 : 0x1401);
    EXPECT_EQ(fakegl::Count(image, from), 2);  // records 0 and 1
    // 35056 is 0x88F0, GL_DEPTH24_STENCIL8. Two colour textures but one depth texture: records 0
    // and 1 share it.
    EXPECT_EQ(fakegl::Count("glTexImage2D(0xDE1, 0, 35056, ", from), 1);  // the one shared depth texture
  }
  // A driver's BGRA preference is kept.
  fakegl::D().internalFormat[GL_TEXTURE_IMAGE_FORMAT] = GL_BGRA;
  Set("r_hdr", "0");
  dvtest::PrintCapture capture;
  FBO_Init();
  EXPECT_EQ(capture.text(), "...using GL_RGBA8 (GL_BGRA:GL_UNSIGNED_BYTE) FBO\n");
}

TEST_F(GLFbo, AnIncompleteFramebufferLeavesTheWindow) {
  StartWithFbo();
  // 0x8CDD is GL_FRAMEBUFFER_UNSUPPORTED. The error is keyed to the exact text of the status call,
  // so it is raised there and not by an earlier call; the message must report both the status and
  // the error.
  fakegl::D().framebufferStatus = 0x8CDD;
  fakegl::D().raisesCall["glCheckFramebufferStatus(0x8D40)"] = GL_OUT_OF_MEMORY;
  dvtest::PrintCapture capture;
  FBO_Init();
  EXPECT_EQ(capture.text(),
            "^3Failed to create GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO (status GL_FRAMEBUFFER_UNSUPPORTED, error "
            "GL_OUT_OF_MEMORY)\n");
  EXPECT_FALSE(fboState.available);
  EXPECT_FALSE(be.status->offscreen);
  // The start had already built working framebuffers. After the failed second FBO_Init none of
  // their ids may remain, or later drawing could bind a record while the renderer reports that it
  // draws to the window.
  for (const glFbo_t &r : fboState.records) EXPECT_EQ(r.fbo, 0u);
}

TEST_F(GLFbo, WithoutProgramsThereAreNoFramebuffers) {
  // Taken away before the start, because the renderer decides there whether framebuffers can be
  // used. The end-of-frame pass runs as a fragment program, so without programs the off-screen
  // path is given up even though r_fbo is 1.
  fakegl::D().missing.insert("glGenProgramsARB");
  const std::string out = StartWithFbo();
  EXPECT_THAT(out, HasSubstr("...FBO is not available\n"));
  EXPECT_FALSE(be.status->offscreen);
}

TEST_F(GLFbo, MultisampleCountsStepDownOnEitherRefusal) {
  StartWithFbo();
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  // Builds the exact log text of a multisample colour allocation. The same string serves as the
  // key that makes the fake refuse a count and as the text to search for when counting attempts.
  auto storage = [&](int samples) {
    char text[128];
    snprintf(text, sizeof(text), "glRenderbufferStorageMultisample(0x8D41, %d, 0x8058, %d, %d)", samples, w, h);
    return std::string(text);
  };
  // Counts go down 8, 6, 4, 2, and a setting between two steps starts at the higher one: 3 starts
  // at 4. Both GL errors must be taken as a refusal. When 2 is refused too, multisampling stays
  // off and the framebuffers are still made. The last field is how often 8 samples really reach
  // the driver.
  struct Case {
    const char *setting;
    int maxSamples;  // 0: the driver does not say
    std::vector<std::pair<int, uint32_t>> refusals;
    std::string printed;
    int tried8;
  } cases[] = {
      {"8", 0, {{8, GL_INVALID_OPERATION}, {6, GL_INVALID_VALUE}},
       "...8x MSAA is not available\n...6x MSAA is not available\n...using 4x MSAA\n", 1},
      {"3", 0, {}, "...using 4x MSAA\n", 0},
      {"3", 0, {{4, GL_INVALID_OPERATION}}, "...4x MSAA is not available\n...using 2x MSAA\n", 0},
      // above the driver's maximum the counts are refused without asking it
      {"8", 4, {}, "...8x MSAA is not available\n...6x MSAA is not available\n...using 4x MSAA\n", 0},
      {"2", 0, {{2, GL_INVALID_VALUE}}, "...2x MSAA is not available\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " max " << c.maxSamples);
    // Refusals of the previous case would otherwise still apply: the 8 and 6 refused in the first
    // case, or the 4 in the third.
    fakegl::D().raisesCall.clear();
    for (const auto &r : c.refusals) fakegl::D().raisesCall[storage(r.first)] = r.second;
    if (c.maxSamples) {
      fakegl::D().integers[GL_MAX_SAMPLES] = c.maxSamples;
    } else {
      // Erased, not set to 0, so that the driver gives no maximum at all and the step down has to
      // rely on the errors alone.
      fakegl::D().integers.erase(GL_MAX_SAMPLES);
    }
    Set("r_ext_multisample", c.setting);
    const size_t from = fakegl::D().calls.size();
    dvtest::PrintCapture capture;
    FBO_Init();
    EXPECT_EQ(capture.text(), c.printed + "...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n");
    EXPECT_EQ(fakegl::Count(storage(8), from), c.tried8);
    // The case's own text has a "using" line only when some count was accepted. The line about the
    // colour format is added in the comparison above and so cannot match here.
    const bool ms = c.printed.find("...using") != std::string::npos;
    EXPECT_EQ(fboState.multisampleActive != 0, ms);
    // With multisampling and without flares records 0 and 1 have no depth: only the
    // multisample record's renderbuffer.
    int depthAttached = 0;
    for (size_t i = from; i < fakegl::D().calls.size(); i++) {
      const std::string &call = fakegl::D().calls[i];
      const bool depth = call.rfind("glFramebufferTexture2D(0x8D40, 0x8D00", 0) == 0 ||
                         call.rfind("glFramebufferTexture2D(0x8D40, 0x821A", 0) == 0;
      // 0x8D00 is the depth attachment and 0x821A the combined depth and stencil one. Attaching
      // texture 0 detaches, so those calls are left out of the count.
      if (depth && call.find(", 0x0, 0)") == std::string::npos) {
        depthAttached++;
      }
    }
    EXPECT_EQ(depthAttached, ms ? 0 : 2);
    EXPECT_EQ(fboState.resolvePending != 0, ms);
  }
}

TEST_F(GLFbo, BindingGoesThroughTheTwoIdCache) {
  StartWithFbo();
  // Puts both cached ids at 0 before the log position is taken, so the first bind below is certain
  // to be a change.
  FBO_Unbind();
  size_t from = fakegl::D().calls.size();
  FBO_Bind(GL_FRAMEBUFFER, 7);
  FBO_Bind(GL_FRAMEBUFFER, 7);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, 7);
  FBO_Bind(GL_READ_FRAMEBUFFER, 9);
  FBO_Bind(GL_FRAMEBUFFER, 9);  // draw is still 7
  FBO_Bind(GL_READ_FRAMEBUFFER, 9);
  FBO_Unbind();
  FBO_Unbind();
  // Eight requests, four calls. Binding 7 to both targets is sent once; the repeat and the
  // draw-only bind of 7 change nothing. Reading from 9 is sent alone. Binding 9 to both is sent
  // because draw still holds 7, after which the repeated read bind is dropped. Of the two unbinds
  // only the first is sent.
  EXPECT_EQ(fakegl::Calls(from), "glBindFramebuffer(0x8D40, 0x7)\nglBindFramebuffer(0x8CA8, 0x9)\n"
                                 "glBindFramebuffer(0x8D40, 0x9)\nglBindFramebuffer(0x8D40, 0x0)\n");
}

TEST_F(GLFbo, TheBlurKernel) {
  // Weights are rows of binomial coefficients over their sum, such as 1 4 6 4 1 over 16 for 5
  // taps. Three taps are the exception: they equal the 5-tap row with each outer pair merged into
  // one sample between two texels, at (2 * 1 + 1 * 4) / 5 = 1.2 with weight (1 + 4) / 16.
  const struct {
    int taps;
    std::vector<float> offsets, weights;
  } cases[] = {
      {1, {0}, {1}},
      {2, {-0.5f, 0.5f}, {0.5f, 0.5f}},
      {3, {-1.2f, 0, 1.2f}, {5 / 16.0f, 6 / 16.0f, 5 / 16.0f}},
      {5, {-2, -1, 0, 1, 2}, {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f}},
      {6, {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f}, {1 / 32.0f, 5 / 32.0f, 10 / 32.0f, 10 / 32.0f, 5 / 32.0f, 1 / 32.0f}},
  };
  for (const auto &c : cases) {
    for (int j = 0; j < c.taps; j++) {
      SCOPED_TRACE(testing::Message() << c.taps << " taps, tap " << j);
      float offset = -99, weight = -99;
      FBO_BlurTap(c.taps, j, &offset, &weight);
      EXPECT_FLOAT_EQ(offset, c.offsets[j]);
      EXPECT_FLOAT_EQ(weight, c.weights[j]);
    }
  }
  // 20 taps: the weights still add up to one
  double total = 0;
  for (int j = 0; j < 20; j++) {
    float offset, weight;
    FBO_BlurTap(20, j, &offset, &weight);
    total += weight;
  }
  EXPECT_NEAR(total, 1.0, 1e-6);

  StartWithFbo();
  size_t from = fakegl::D().calls.size();
  // The last argument picks the direction: 1 blurs along x, 0 along y. Tap offsets are divided by
  // the size in that direction, so the outer tap lies at 1.2 / 100 = 0.012 across and 1.2 / 50 =
  // 0.024 down. Each tap fills one program parameter, with its weight in the fourth component.
  ARB_SetBlurParams(100, 50, 3, 1);
  ARB_SetBlurParams(100, 50, 3, 0);
  EXPECT_EQ(fakegl::Calls(from),
            "glProgramLocalParameter4fARB(0x8804, 0x0, -0.012, 0, 0, 0.3125)\n"
            "glProgramLocalParameter4fARB(0x8804, 0x1, 0, 0, 0, 0.375)\n"
            "glProgramLocalParameter4fARB(0x8804, 0x2, 0.012, 0, 0, 0.3125)\n"
            "glProgramLocalParameter4fARB(0x8804, 0x0, 0, -0.024, 0, 0.3125)\n"
            "glProgramLocalParameter4fARB(0x8804, 0x1, 0, 0, 0, 0.375)\n"
            "glProgramLocalParameter4fARB(0x8804, 0x2, 0, 0.024, 0, 0.3125)\n");
}

TEST_F(GLFbo, EnumNames) {
  EXPECT_STREQ(GL_EnumName(0), "GL_NO_ERROR");
  EXPECT_STREQ(GL_EnumName(0x0502), "GL_INVALID_OPERATION");
  EXPECT_STREQ(GL_EnumName(0x8368), "GL_UNSIGNED_INT_2_10_10_10_REV");
  EXPECT_STREQ(GL_EnumName(0x8C3A), "GL_R11F_G11F_B10F");
  EXPECT_STREQ(GL_EnumName(0x8CDD), "GL_FRAMEBUFFER_UNSUPPORTED");
  // eight unnamed values stand side by side; a ninth takes the first one's buffer
  const char *names[9];
  // The pointers are kept without copying, to show how long an unnamed value's text lives: it
  // holds until eight more unnamed values have been asked for. The ninth call writes over the
  // buffer names[0] points to, so that now reads 0x1238.
  for (int i = 0; i < 9; i++) names[i] = GL_EnumName(0x1230 + i);
  EXPECT_STREQ(names[1], "0x1231");
  EXPECT_STREQ(names[7], "0x1237");
  EXPECT_STREQ(names[0], "0x1238");
  EXPECT_STREQ(GL_EnumName(7), "0x0007");
}

TEST_F(GLFbo, TheEndOfAFrameRunsTheGammaProgramIntoTheWindowOrThroughRecordOne) {
  Set("r_gamma", "2");
  Set("r_overBrightBits", "1");
  StartWithFbo();
  char gamma[160];
  snprintf(gamma, sizeof(gamma), "glBindProgramARB(0x8804, 0x%X)", arbPrograms.ids[PROGRAM_GAMMA_FP]);
  // Takes the bits the renderer settled on, not the setting's 1, so the expected scale holds
  // whatever the start made of the setting. The 0.5 in the line below is 1 / r_gamma.
  const float scale = (float)(1 << tr.overbrightBits);
  char local[128];
  snprintf(local, sizeof(local), "glProgramLocalParameter4fARB(0x8804, 0x0, 0.5, 0.5, 0.5, %g)\n", scale);
  Frame();
  size_t from = fakegl::D().calls.size();
  Frame();
  std::string calls = fakegl::Calls(from);
  EXPECT_THAT(calls, HasSubstr(gamma));
  EXPECT_THAT(calls, HasSubstr(local));
  // straight to the window: unbound, no blit
  EXPECT_THAT(calls, HasSubstr("glBindFramebuffer(0x8D40, 0x0)\n"));
  EXPECT_EQ(fakegl::Count("glBlitFramebuffer", from), 0);
  // the next frame's target is the scene record again
  EXPECT_EQ(fboState.drawBound, fboState.records[FBO_MAIN].fbo);

  // a capture goes through record 1 and a blit, and is read from there
  Run("screenshot fbo");
  from = fakegl::D().calls.size();
  const std::string printed = Frame();
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/fbo.tga"));
  calls = fakegl::Calls(from);
  char post[64];
  snprintf(post, sizeof(post), "glBindFramebuffer(0x8D40, 0x%X)\n", fboState.records[FBO_POST].fbo);
  EXPECT_THAT(calls, HasSubstr(post));
  const size_t blit = calls.find("glBlitFramebuffer(0, 0, ");
  const size_t read = calls.find("glReadPixels");
  ASSERT_NE(blit, std::string::npos);
  ASSERT_NE(read, std::string::npos);
  EXPECT_LT(blit, read);
  // read from record 1: bound before the blit, only the window bound for drawing since
  const size_t bound = calls.rfind(post, blit);
  ASSERT_NE(bound, std::string::npos);
  const std::string between = calls.substr(bound + strlen(post), read - bound - strlen(post));
  EXPECT_THAT(between, HasSubstr("glBindFramebuffer(0x8CA9, 0x0)\n"));
  EXPECT_THAT(between, Not(HasSubstr("glBindFramebuffer(0x8CA8")));
  EXPECT_THAT(between, Not(HasSubstr("glBindFramebuffer(0x8D40")));
}

TEST_F(GLFbo, SupersampledCapturesAreReadFromTheCaptureTarget) {
  Set("r_ext_supersample", "1");
  StartWithFbo();
  const int cw = rl.captureWidth, ch = rl.captureHeight;
  // Supersampling renders at twice the capture size each way, so a capture needs a target of its
  // own at the single size. The blit scales 2 * cw by 2 * ch down to cw by ch with linear
  // filtering (0x2601).
  ASSERT_EQ(glConfig.vidWidth, 2 * cw);
  ASSERT_NE(fboState.records[FBO_CAPTURE].fbo, 0u);
  EXPECT_EQ(fboState.records[FBO_CAPTURE].width, cw);
  Frame();
  Run("screenshot super");
  const size_t from = fakegl::D().calls.size();
  EXPECT_THAT(Frame(), HasSubstr("Wrote screenshots/super.tga"));
  const std::string calls = fakegl::Calls(from);
  char copy[160], bind[64], read[96];
  snprintf(copy, sizeof(copy), "glBlitFramebuffer(0, 0, %d, %d, 0, 0, %d, %d, 0x4000, 0x2601)\n", 2 * cw, 2 * ch, cw, ch);
  snprintf(bind, sizeof(bind), "glBindFramebuffer(0x8CA8, 0x%X)\n", fboState.records[FBO_CAPTURE].fbo);
  snprintf(read, sizeof(read), "glReadPixels(0, 0, %d, %d, 0x1907, 0x1401, ptr)\n", cw, ch);
  const size_t at = calls.find(copy);
  ASSERT_NE(at, std::string::npos) << calls;
  // Each search starts where the last one ended, which fixes the order: scale down, bind the
  // capture record for reading, then read. Reading before the bind would take pixels of the
  // double-size picture.
  const size_t bound = calls.find(bind, at);
  ASSERT_NE(bound, std::string::npos);
  EXPECT_NE(calls.find(read, bound), std::string::npos);
}

TEST_F(GLFbo, AMinimizedWindowStillGetsTheGammaPassButNoBlit) {
  StartWithFbo();
  EXPECT_TRUE(re->CanMinimizeWindow());
  Frame();
  refimports::Rec().minimized = true;
  // a frame without a capture is not run at all; one with a capture is, into record 1
  size_t from = fakegl::D().calls.size();
  Frame();
  EXPECT_EQ(fakegl::Count("glDrawArrays", from), 0);
  Run("screenshot small");
  from = fakegl::D().calls.size();
  EXPECT_THAT(Frame(), HasSubstr("Wrote screenshots/small.tga"));
  char post[64];
  snprintf(post, sizeof(post), "glBindFramebuffer(0x8D40, 0x%X)", fboState.records[FBO_POST].fbo);
  // The capture still needs the gamma pass, drawn once as a four-vertex strip into record 1. The
  // blit only serves the window, so it is left out, and the pixels are read once.
  EXPECT_EQ(fakegl::Count(post, from), 1);
  EXPECT_EQ(fakegl::Count("glDrawArrays(0x5, 0, 4)", from), 1);
  EXPECT_EQ(fakegl::Count("glBlitFramebuffer", from), 0);
  EXPECT_EQ(fakegl::Count("glReadPixels", from), 1);
  refimports::Rec().minimized = false;
}

TEST_F(GLFbo, TheScreenMapIsBuiltAfterTheFramesFirstView) {
  StartWithFbo();
  // Set by hand in place of a loaded shader that samples the screen map; it is cleared again at
  // the end because tr is global.
  tr.screenMapUsed = qtrue;
  Frame();
  const size_t from = fakegl::D().calls.size();
  Frame([&] {
    for (int view = 0; view < 2; view++) {
      sceneDef_t s = rftest::FullScene(RDF_NOWORLDMODEL);
      re->RenderScene(&s);
    }
  });
  // the view's rectangle without its lower quarter, into the 128 x 64 map, then blurred
  // both ways with the 6-tap program; once a frame
  EXPECT_EQ(fakegl::Count("glBlitFramebuffer(0, 120, 640, 480, 0, 0, 128, 64, 0x4000, 0x2601)", from), 1);
  char blur[64];
  snprintf(blur, sizeof(blur), "glBindProgramARB(0x8804, 0x%X)", arbPrograms.ids[PROGRAM_BLUR6_FP]);
  EXPECT_EQ(fakegl::Count(blur, from), 1);
  EXPECT_EQ(fakegl::Count("glProgramLocalParameter4fARB(0x8804, 0x0, -0.0195312, 0, 0, 0.03125)", from), 1);
  EXPECT_EQ(fakegl::Count("glProgramLocalParameter4fARB(0x8804, 0x0, 0, -0.0390625, 0, 0.03125)", from), 1);
  tr.screenMapUsed = qfalse;
}

TEST_F(GLFbo, ASettingOfTheRenderersGroupRebuildsAtTheFramesEnd) {
  StartWithFbo();
  Frame();
  size_t from = fakegl::D().calls.size();
  Frame();
  EXPECT_EQ(fakegl::Count("glGenProgramsARB", from), 0);
  EXPECT_EQ(fakegl::Count("glGenFramebuffers", from), 0);
  // This setting is compiled into the programs, so they are made again while the framebuffers
  // stay. The quiet frame before it shows that nothing is rebuilt without a change.
  Set("r_greyscale", "1");
  from = fakegl::D().calls.size();
  Frame();
  EXPECT_EQ(fakegl::Count("glGenProgramsARB", from), 1);
  EXPECT_EQ(fakegl::Count("glGenFramebuffers", from), 0);
  // A new colour format needs new framebuffers as well; the printed format line shows that they
  // were set up again. The frame after it must generate no programs, so the change is acted on
  // once and not in every later frame.
  Set("r_hdr", "-1");
  from = fakegl::D().calls.size();
  const std::string printed = Frame();
  EXPECT_EQ(fakegl::Count("glGenProgramsARB", from), 1);
  EXPECT_THAT(printed, HasSubstr("...using GL_RGBA4 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"));
  from = fakegl::D().calls.size();
  Frame();
  EXPECT_EQ(fakegl::Count("glGenProgramsARB", from), 0);
}

TEST_F(GLFbo, ShutdownReleasesEveryFramebufferAndProgram) {
  StartWithFbo();
  ASSERT_TRUE(fboState.available);
  Shutdown(1);
  EXPECT_FALSE(fboState.available);
  for (const glFbo_t &r : fboState.records) EXPECT_EQ(r.fbo, 0u);
  // The depth texture belongs to no single record, so clearing the records does not cover it and
  // it is checked by itself.
  EXPECT_EQ(fboState.sharedDepth, 0u);
  EXPECT_TRUE(fakegl::D().programs.empty());
}

// ---------------------------------------------------------------- bloom
class GLBloom : public GLFbo {
 protected:
  // One bloom pass at a render size, as the end of a frame runs it after a scene.
  std::string Bloom(int width, int height) {
    glConfig.vidWidth = width;
    glConfig.vidHeight = height;
    // The levels are kept between frames, so they are dropped here to make FBO_Bloom build them
    // for the new size. The two flags below stand for a frame that has drawn a scene and not
    // bloomed yet; with either one the other way, FBO_Bloom does nothing.
    FBO_DeleteBloom();
    backEnd.doneSurfaces = qtrue;
    backEnd.doneBloom = qfalse;
    dvtest::PrintCapture capture;
    FBO_Bloom(1, 1, 0);
    return capture.text();
  }
};

TEST_F(GLBloom, LevelsHalveUntilTheyAreTooSmall) {
  Set("r_bloom", "1");
  StartWithFbo();
  // Halving rounds down: 135 becomes 67. Asking for 8 passes gives fewer when the picture runs
  // out: 96x72 ends at 3x2, since 1x1 is not used, and 320x240 ends at 5x3, since 2x1 is not used.
  const struct {
    int width, height, passes;
    std::vector<std::pair<int, int>> levels;
  } cases[] = {
      {1920, 1080, 5, {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}, {120, 67}}},
      {96, 72, 8, {{96, 72}, {48, 36}, {24, 18}, {12, 9}, {6, 4}, {3, 2}}},
      {320, 240, 8, {{320, 240}, {160, 120}, {80, 60}, {40, 30}, {20, 15}, {10, 7}, {5, 3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.passes);
    Set("r_bloom_passes", std::to_string(c.passes).c_str());
    const std::string printed = Bloom(c.width, c.height);
    EXPECT_EQ(printed, "..." + std::to_string(c.levels.size()) + " bloom passes\n...bloom framebuffers created\n");
    ASSERT_EQ(fboState.bloomLevels, (int)c.levels.size());
    for (size_t k = 0; k < c.levels.size(); k++) {
      // Level k owns two records of the same size, 5 + 2k and 6 + 2k, so level 2 has records 9 and
      // 10. Records past the last level must stay without an id.
      EXPECT_EQ(fboState.records[5 + 2 * k].width, c.levels[k].first);
      EXPECT_EQ(fboState.records[5 + 2 * k].height, c.levels[k].second);
      EXPECT_EQ(fboState.records[6 + 2 * k].width, c.levels[k].first);
      // only level 0 has depth
      EXPECT_EQ(fboState.records[5 + 2 * k].depthStencil != 0, k == 0);
      EXPECT_EQ(fboState.records[6 + 2 * k].depthStencil, 0u);
    }
    for (size_t k = c.levels.size(); k < 8; k++) EXPECT_EQ(fboState.records[5 + 2 * k].fbo, 0u);
  }
}

TEST_F(GLBloom, TheSumBindsNothingForLevelsThatDoNotExist) {
  Set("r_bloom", "1");
  Set("r_bloom_passes", "8");
  StartWithFbo();
  // The sum starts at this level, leaving out level 0. Eight passes asked for therefore mean seven
  // units, while 320x240 yields only levels 0 to 6, which leaves the last unit without a level.
  ASSERT_EQ(arbBloomBlendBase, 1);
  // something left on unit 6 from earlier drawing
  GL_BindToUnit(6, fboState.records[FBO_MAIN].color);
  GL_SelectUnit(0);
  const size_t from = fakegl::D().calls.size();
  Bloom(320, 240);
  ASSERT_EQ(fboState.bloomLevels, 7);
  // the sum reads 7 units: levels 1 to 6 on units 0 to 5, nothing on unit 6
  const std::string calls = fakegl::Calls(from);
  char sum[64];
  snprintf(sum, sizeof(sum), "glBindProgramARB(0x8804, 0x%X)\n", arbPrograms.ids[PROGRAM_BLOOM_SUM_FP]);
  const size_t at = calls.find(sum);
  ASSERT_NE(at, std::string::npos);
  // Keeps only the calls between binding the sum's program and its draw, so a bind of 0 made
  // before or after the sum does not count. 0x84C6 is texture unit 6.
  const std::string after = calls.substr(at, calls.find("glDrawArrays", at) - at);
  EXPECT_THAT(after, HasSubstr("glActiveTextureARB(0x84C6)\nglBindTexture(0xDE1, 0x0)\n"));
  // The cached binding has to agree with the driver's. In the loop below unit j holds level j + 1,
  // so unit 2 holds level 3, from record 11.
  EXPECT_EQ(glState.currenttextures[6], 0u);
  // (units 0 and 1 were bound again by the blend)
  for (int j = 2; j < 6; j++) EXPECT_EQ(glState.currenttextures[j], fboState.records[5 + 2 * (j + 1)].color) << j;
}

TEST_F(GLBloom, TooFewTextureUnitsTurnBloomOff) {
  Set("r_bloom", "1");
  // Both limits are lowered before the start, which reads them into glConfig.numTextureUnits.
  fakegl::D().integers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
  fakegl::D().integers[GL_MAX_TEXTURE_IMAGE_UNITS] = 4;
  StartWithFbo();
  ASSERT_EQ(glConfig.numTextureUnits, 4);
  const std::string printed = Bloom(640, 480);
  EXPECT_EQ(printed, "^3...not enough texture units (4) for 5-pass bloom\n^3...error creating framebuffers for bloom\n");
  // The setting itself is switched off, so later frames do not try again and print the same
  // warning. No bloom record may be left behind by the failed attempt.
  EXPECT_EQ(r_bloom->integer, 0);
  EXPECT_FALSE(fboState.bloomReady);
  for (int i = 5; i < FBO_RECORDS; i++) EXPECT_EQ(fboState.records[i].fbo, 0u);
}

TEST_F(GLBloom, BloomRunsOncePerFrameAfterAScene) {
  Set("r_bloom", "1");
  StartWithFbo();
  // no scene view: nothing
  backEnd.doneSurfaces = qfalse;
  backEnd.doneBloom = qfalse;
  EXPECT_EQ(FBO_Bloom(1, 1, 1), 0);
  EXPECT_FALSE(fboState.bloomReady);
  backEnd.doneSurfaces = qtrue;
  // straight to the window with gamma: the frame is finished
  EXPECT_THAT(Bloom(640, 480), HasSubstr("bloom framebuffers created"));
  backEnd.doneBloom = qfalse;
  // The result tells whether the frame is already finished in the window, not whether bloom ran.
  // As the last stage it returns 1; the call two lines down returns 0 because doneBloom is now
  // set.
  EXPECT_EQ(FBO_Bloom(1, 1, 1), 1);
  EXPECT_EQ(fboState.currentImage, 0);
  EXPECT_EQ(FBO_Bloom(1, 1, 1), 0);  // once a frame
  // not the last stage: into level 0's record, where later drawing goes on
  backEnd.doneBloom = qfalse;
  // Returns 0 although bloom did run: its result lies in an off-screen record, and the caller
  // still has to draw the rest of the frame and run the final pass.
  EXPECT_EQ(FBO_Bloom(1, 1, 0), 0);
  EXPECT_EQ(fboState.currentImage, FBO_BLOOM);
  EXPECT_EQ(fboState.drawBound, fboState.records[FBO_BLOOM].fbo);
  // the first 2D drawing blooms only in mode 1 and after a scene
  backEnd.doneBloom = qfalse;
  backEnd.doneSurfaces = qfalse;
  EXPECT_FALSE(FBO_BloomBefore2D());
  backEnd.doneSurfaces = qtrue;
  // The call sets doneBloom itself, so the first 2D drawing of a frame triggers it and the next
  // one gets false.
  EXPECT_TRUE(FBO_BloomBefore2D());
  EXPECT_TRUE(backEnd.doneBloom);
  EXPECT_FALSE(FBO_BloomBefore2D());
}

TEST_F(GLBloom, TheReflectionIsAddedToTheSumOrReplacesIt) {
  Set("r_bloom", "1");
  StartWithFbo();
  for (const char *reflection : {"0", "2", "-2"}) {
    SCOPED_TRACE(reflection);
    Set("r_bloom_reflection", reflection);
    const size_t from = fakegl::D().calls.size();
    Bloom(640, 480);
    const bool on = reflection[0] != '0';
    // the sum copied into level 2, the 16 rings drawn over it with their alpha
    char copy[128];
    // Level 2 of a 640x480 picture is 160x120, halved twice. Each of the 16 rings is a quad of two
    // triangles, giving 16 * 6 = 96 vertexes.
    snprintf(copy, sizeof(copy), "glBlitFramebuffer(0, 0, 640, 480, 0, 0, 160, 120, 0x4000, 0x2601)");
    EXPECT_EQ(fakegl::Count(copy, from), on ? 1 : 0);
    EXPECT_EQ(fakegl::Count("glDrawArrays(0x4, 0, 96)", from), on ? 1 : 0);
    EXPECT_EQ(fakegl::Count("glBlendFunc(0x302, 0x1)", from), on ? 1 : 0);
    // added back with (one, one) only for a positive strength
    EXPECT_EQ(fakegl::Count("glBlendFunc(0x1, 0x1)", from), reflection[0] == '2' ? 1 : 0);
  }
}

}  // namespace
}  // namespace gltest
