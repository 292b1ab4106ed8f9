// Off-screen drawing on Mesa's software driver: 2D pictures of chosen colours drawn
// into the framebuffers and read from the screen after the end-of-frame pass (gamma,
// overbright, greyscale), render scale, 4x multisampled edges, bloom, and a quad lit
// by a dynamic light through the lighting pass; every number from the test's own
// formulas.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_fbo.h"
#include "tests/renderer_gl/gl_fixture.h"
#include "tools/imagewriter/imagewriter.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Rgb {
  double r, g, b;
};

int Byte(double v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return (int)std::lround(v * 255.0);
}

class GLOffscreen : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    if (IsSkipped()) return;
    gl_verifyState = qtrue;
    Set("r_fbo", "1");
    Set("r_overBrightBits", "0");
    Set("r_gamma", "1");
    std::vector<uint8_t> rgba(8 * 8 * 4, 255);
    std::filesystem::create_directories(rftest::GameDir() + "/gfx");
    imagewriter::WriteFile(rftest::GameDir() + "/gfx/fbotest_white.tga",
                           imagewriter::Tga(imagewriter::TgaSpec(), 8, 8, rgba));
  }
  void TearDown() override {
    gl_verifyState = qfalse;
    GLWindowTest::TearDown();
  }
  // A windowed start of the given size at the screen's corner.
  std::string StartWindowed(int width, int height) {
    Set("r_fullscreen", "0");
    Set("r_mode", "-1");
    Set("r_customwidth", std::to_string(width).c_str());
    Set("r_customheight", std::to_string(height).c_str());
    return StartOn();
  }
  std::string StartOn() {
    const std::string out = StartOnWindow();
    white = re->RegisterShaderNoMip("gfx/fbotest_white");
    return out;
  }
  // The colour a tint becomes in the 2D colour's bytes.
  static double Quantised(double v) { return (double)(int)(v * 255.0f) / 255.0; }
  void Rect(double x, double y, double w, double h, const Rgb &c) {
    const float tint[4] = {(float)c.r, (float)c.g, (float)c.b, 1};
    re->SetDrawColor(tint);
    re->DrawStretchPic((float)x, (float)y, (float)w, (float)h, 0, 0, 1, 1, white);
    re->SetDrawColor(nullptr);
  }
  // An empty scene view: the frame counts as having drawn a scene.
  void EmptyScene() {
    sceneDef_t s = rftest::FullScene(RDF_NOWORLDMODEL);
    s.width = glConfig.vidWidth;
    s.height = glConfig.vidHeight;
    re->RenderScene(&s);
  }
  // Frames of the drawing until the screen shows it; nothing may differ from the cache.
  void Show(const std::function<void()> &draw) {
    for (int i = 0; i < 3; i++) {
      EXPECT_THAT(Frame(draw), Not(HasSubstr("differs from the cache")));
    }
    EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
    usleep(150000);
  }
  static bool Near(uint32_t got, int r, int g, int b, int tolerance = 2) {
    return std::abs((int)(got >> 16 & 0xFF) - r) <= tolerance && std::abs((int)(got >> 8 & 0xFF) - g) <= tolerance &&
           std::abs((int)(got & 0xFF) - b) <= tolerance;
  }
  rhandle_t white = 0;
};

#define EXPECT_PIXEL(x, y, r, g, b, tolerance) \
  EXPECT_TRUE(Near(ScreenPixel(x, y), r, g, b, tolerance)) \
      << "(" << (x) << ", " << (y) << ") " << std::hex << ScreenPixel(x, y) << std::dec << " want " << (r) << " " << (g) << " " << (b)

TEST_F(GLOffscreen, TheEndOfFramePassAppliesGammaOverbrightAndGreyscale) {
  const Rgb c = {Quantised(0.6), Quantised(0.3), Quantised(0.1)};
  const struct {
    const char *gamma, *overbright, *grey;
  } cases[] = {{"1", "0", "0"}, {"2", "0", "0"}, {"1", "1", "0"}, {"1.5", "1", "0"},
               {"1", "0", "1"}, {"1", "0", "0.5"}, {"1", "0", "-0.5"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(testing::Message() << "gamma " << k.gamma << " overbright " << k.overbright << " grey " << k.grey);
    Set("r_gamma", k.gamma);
    Set("r_overBrightBits", k.overbright);
    Set("r_greyscale", k.grey);
    const std::string out = StartOn();
    EXPECT_THAT(out, HasSubstr("...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"));
    ASSERT_TRUE(be.status->offscreen);
    Show([&] { Rect(100, 100, 200, 150, c); });
    // what the program computes
    // (a picture's vertex colour is drawn at the identity light, the scene's share of
    // the overbright range, and the pass scales it back)
    const double g = atof(k.gamma), scale = (double)(1 << atoi(k.overbright)), grey = atof(k.grey);
    double v[3] = {c.r, c.g, c.b};
    for (double &x : v) x = std::pow((int)(std::lround(x * 255) / scale) / 255.0, 1.0 / g) * scale;
    if (grey != 0) {
      const double luma = 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
      for (double &x : v) x = grey == 1 ? luma : grey * luma + (1 - grey) * x;
    }
    EXPECT_PIXEL(200, 175, Byte(v[0]), Byte(v[1]), Byte(v[2]), 2);
    EXPECT_PIXEL(50, 50, 0, 0, 0, 0);
    re->Shutdown(1);
  }
}

// Window pixel (x, y from the top) to the render pixel the blit reads with nearest
// filtering, for the rectangle (x0, y0, x1, y1) in window rows from the bottom.
std::array<int, 2> Source(int x, int y, int windowHeight, int renderWidth, int renderHeight, int x0, int y0, int x1,
                          int y1) {
  const int row = windowHeight - 1 - y;
  const int sx = (int)std::floor((x - x0 + 0.5) * renderWidth / (double)(x1 - x0));
  const int sy = (int)std::floor((row - y0 + 0.5) * renderHeight / (double)(y1 - y0));
  return {sx, renderHeight - 1 - sy};
}

TEST_F(GLOffscreen, RenderScaleStretchesOrKeepsTheAspectWithBars) {
  for (const char *mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    Set("r_renderScale", mode);
    Set("r_renderWidth", "640");
    Set("r_renderHeight", "480");
    const std::string out = StartOn();
    EXPECT_THAT(out, HasSubstr("RENDER: 640 x 480, MODE: "));
    const int ww = rl.windowWidth, wh = rl.windowHeight;
    ASSERT_NE(ww, 640);
    ASSERT_EQ(glConfig.vidWidth, 640);
    const Rgb a = {0.2, 0.6, 0.2}, b = {0.9, 0.1, 0.5};
    Show([&] {
      Rect(0, 0, 640, 480, a);
      Rect(100, 100, 40, 40, b);
    });
    // the rectangle the test expects
    int x0 = 0, y0 = 0, x1 = ww, y1 = wh;
    if (mode[0] == '2') {
      if ((double)ww / wh >= 640.0 / 480.0) {
        const int bar = (int)((ww - wh / 480.0 * 640) * 0.5);
        x0 = bar;
        x1 = ww - bar;
      } else {
        const int bar = (int)((wh - ww / 640.0 * 480) * 0.5);
        y0 = bar;
        y1 = wh - bar;
      }
      ASSERT_TRUE(x0 > 0 || y0 > 0);
    }
    const Rgb qa = {Quantised(a.r), Quantised(a.g), Quantised(a.b)}, qb = {Quantised(b.r), Quantised(b.g), Quantised(b.b)};
    // the square's edges and the space around it, window pixel by window pixel
    const int top = wh - y1, bottom = wh - y0;  // the picture's rows from the top
    const int probes[][2] = {{x0 + 2, top + 2}, {(x0 + x1) / 2, (top + bottom) / 2}, {x1 - 3, bottom - 3}};
    for (const auto &p : probes) EXPECT_PIXEL(p[0], p[1], Byte(qa.r), Byte(qa.g), Byte(qa.b), 2);
    const double sx = (x1 - x0) / 640.0, sy = (double)(y1 - y0) / 480.0;
    for (int edge = -2; edge <= 2; edge++) {
      const int x = x0 + (int)(140 * sx) + edge, y = top + (int)(120 * sy);
      const auto src = Source(x, y, wh, 640, 480, x0, y0, x1, y1);
      const bool inB = src[0] >= 100 && src[0] < 140 && src[1] >= 100 && src[1] < 140;
      const Rgb &want = inB ? qb : qa;
      EXPECT_PIXEL(x, y, Byte(want.r), Byte(want.g), Byte(want.b), 2);
      const int ex = x0 + (int)(120 * sx), ey = top + (int)(100 * sy) + edge;
      const auto esrc = Source(ex, ey, wh, 640, 480, x0, y0, x1, y1);
      const bool einB = esrc[0] >= 100 && esrc[0] < 140 && esrc[1] >= 100 && esrc[1] < 140;
      const Rgb &ewant = einB ? qb : qa;
      EXPECT_PIXEL(ex, ey, Byte(ewant.r), Byte(ewant.g), Byte(ewant.b), 2);
    }
    if (mode[0] == '2') {
      // the bars stay black
      if (y0 > 0) {
        EXPECT_PIXEL(ww / 2, y0 / 2, 0, 0, 0, 0);
        EXPECT_PIXEL(ww / 2, wh - y0 / 2, 0, 0, 0, 0);
      } else {
        EXPECT_PIXEL(x0 / 2, wh / 2, 0, 0, 0, 0);
        EXPECT_PIXEL(ww - x0 / 2, wh / 2, 0, 0, 0, 0);
      }
    }
    re->Shutdown(2);
  }
}

TEST_F(GLOffscreen, FourSamplesGiveHalfCoveredEdgePixels) {
  Set("r_ext_multisample", "4");
  const std::string out = StartOn();
  EXPECT_THAT(out, HasSubstr("...using 4x MSAA\n...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"));
  ASSERT_TRUE(fboState.multisampleActive);
  // a white rectangle whose left and right edges cross pixel centres' columns halfway
  Show([&] { Rect(100.5, 100, 200, 100, {1, 1, 1}); });
  // The sample positions of four samples lie two on each side of a pixel's middle.
  EXPECT_PIXEL(99, 150, 0, 0, 0, 0);
  EXPECT_PIXEL(100, 150, 128, 128, 128, 2);
  EXPECT_PIXEL(101, 150, 255, 255, 255, 0);
  EXPECT_PIXEL(299, 150, 255, 255, 255, 0);
  EXPECT_PIXEL(300, 150, 128, 128, 128, 2);
  EXPECT_PIXEL(301, 150, 0, 0, 0, 0);
  // the rows are whole: the top and bottom edges are on pixel boundaries
  EXPECT_PIXEL(150, 99, 0, 0, 0, 0);
  EXPECT_PIXEL(150, 100, 255, 255, 255, 0);
}

TEST_F(GLOffscreen, EightSamplesStepDownToWhatTheDriverOffers) {
  Set("r_ext_multisample", "8");
  const std::string out = StartOn();
  int32_t maximum = 0;
  ygl.GetIntegerv(GL_MAX_SAMPLES, &maximum);
  ASSERT_EQ(maximum, 4) << "this test knows the software driver's limit";
  EXPECT_THAT(out, HasSubstr("...8x MSAA is not available\n...6x MSAA is not available\n...using 4x MSAA\n"
                             "...using GL_RGBA8 (GL_RGBA:GL_UNSIGNED_BYTE) FBO\n"));
  EXPECT_TRUE(fboState.multisampleActive);
  Show([&] { Rect(100.5, 100, 200, 100, {1, 1, 1}); });
  EXPECT_PIXEL(100, 150, 128, 128, 128, 2);
}

TEST_F(GLOffscreen, AScreenshotHoldsTheFinishedImageAtTheCaptureSize) {
  Set("r_gamma", "2");
  Set("r_renderScale", "1");
  Set("r_renderWidth", "640");
  Set("r_renderHeight", "480");
  StartOn();
  ASSERT_EQ(rl.captureWidth, 640);
  ASSERT_NE(rl.windowWidth, 640);
  const Rgb c = {Quantised(0.6), Quantised(0.3), Quantised(0.1)};
  Show([&] { Rect(100, 100, 200, 150, c); });
  Run("screenshot fbo");
  const std::string printed = Frame([&] { Rect(100, 100, 200, 150, c); });
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/fbo.tga\n"));
  const Shot shot = ReadTga(rftest::GameDir() + "/screenshots/fbo.tga");
  ASSERT_EQ(shot.w, 640);
  ASSERT_EQ(shot.h, 480);
  // gamma applied once, by the pass: the file is not corrected again
  const uint32_t inside = shot.At(200, 175), outside = shot.At(50, 50);
  EXPECT_TRUE(Near(inside, Byte(std::sqrt(c.r)), Byte(std::sqrt(c.g)), Byte(std::sqrt(c.b)))) << std::hex << inside;
  EXPECT_TRUE(Near(outside, 0, 0, 0, 0)) << std::hex << outside;
  EXPECT_TRUE(Near(shot.At(299, 249), Byte(std::sqrt(c.r)), Byte(std::sqrt(c.g)), Byte(std::sqrt(c.b))));
  EXPECT_TRUE(Near(shot.At(300, 250), 0, 0, 0, 0));
}

// ---------------------------------------------------------------- bloom
TEST_F(GLOffscreen, BloomAddsTheBrightPartsAtSixForty) {
  Set("r_bloom", "1");
  Set("r_bloom_blend_base", "4");  // the sum is the last level alone
  const std::string out = StartWindowed(640, 480);
  ASSERT_EQ(glConfig.vidWidth, 640);
  // left half above the threshold, right half below; bloom runs at the frame's end
  // because the pictures come before the scene
  const Rgb bright = {Quantised(0.62), Quantised(0.62), Quantised(0.62)}, dim = {Quantised(0.5), 0, 0};
  std::string printed;
  for (int i = 0; i < 3; i++) {
    printed += Frame([&] {
      Rect(0, 0, 320, 480, bright);
      Rect(320, 0, 320, 480, dim);
      EmptyScene();
    });
  }
  usleep(150000);
  EXPECT_THAT(printed, HasSubstr("...5 bloom passes\n...bloom framebuffers created\n"));
  EXPECT_THAT(printed, Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  // far from the middle each level is uniform: scene + intensity x level
  const double intensity = 0.5;
  EXPECT_PIXEL(60, 240, Byte(bright.r * (1 + intensity)), Byte(bright.g * (1 + intensity)), Byte(bright.b * (1 + intensity)), 3);
  EXPECT_PIXEL(580, 240, Byte(dim.r), 0, 0, 2);
}

TEST_F(GLOffscreen, ABrightSquareGlowsAndADimOneDoesNot) {
  Set("r_bloom", "1");
  StartWindowed(640, 480);
  std::string printed;
  for (int i = 0; i < 3; i++) {
    printed += Frame([&] {
      Rect(128, 208, 64, 64, {1, 1, 1});          // above the threshold
      Rect(448, 208, 64, 64, {0.5, 0.5, 0.5});    // below it
      EmptyScene();
    });
  }
  usleep(150000);
  EXPECT_THAT(printed, HasSubstr("...bloom framebuffers created\n"));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  auto red = [](uint32_t p) { return (int)(p >> 16 & 0xFF); };
  EXPECT_EQ(red(ScreenPixel(160, 240)), 255);
  // the glow falls off from the square's edge and is gone far away
  const int near = red(ScreenPixel(200, 240)), mid = red(ScreenPixel(216, 240)), far = red(ScreenPixel(240, 240));
  EXPECT_GT(near, mid);
  EXPECT_GT(mid, far);
  EXPECT_GT(near, 20);
  EXPECT_PIXEL(160, 40, 0, 0, 0, 1);
  // the dim square keeps its grey and lights nothing around it
  EXPECT_PIXEL(480, 240, 128, 128, 128, 2);
  EXPECT_PIXEL(520, 240, 0, 0, 0, 0);
  EXPECT_PIXEL(440, 240, 0, 0, 0, 0);
}

TEST_F(GLOffscreen, EightPassesOnASmallScreenAddNoCopyOfTheScene) {
  Set("r_bloom", "1");
  Set("r_bloom_passes", "8");
  Set("r_bloom_blend_base", "6");  // the sum reads level 6 and a unit with no level
  Set("r_bloom_threshold", "0.3");
  StartWindowed(320, 240);
  ASSERT_EQ(glConfig.vidWidth, 320);
  const Rgb grey = {Quantised(0.4), Quantised(0.4), Quantised(0.4)};
  std::string printed = Frame([&] {
    Rect(0, 0, 320, 240, grey);
    EmptyScene();
  });
  EXPECT_THAT(printed, HasSubstr("...7 bloom passes\n"));
  for (int i = 0; i < 2; i++) {
    // the scene's own image left on the unit the missing level would use
    GL_BindToUnit(7 - 1, fboState.records[FBO_MAIN].color);
    GL_SelectUnit(0);
    printed = Frame([&] {
      Rect(0, 0, 320, 240, grey);
      EmptyScene();
    });
    EXPECT_THAT(printed, Not(HasSubstr("differs from the cache")));
  }
  usleep(150000);
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  const int want = Byte(grey.r * 1.5);
  EXPECT_PIXEL(160, 120, want, want, want, 3);
  EXPECT_PIXEL(20, 20, want, want, want, 3);
}

// ---------------------------------------------------------------- a lit quad
TEST_F(GLOffscreen, ALitQuadFallsOffWithTheSquareOfTheDistance) {
  Set("r_dlightSpecColor", "0");  // no specular term
  StartOn();
  ASSERT_TRUE(ARB_ProgramsAvailable());
  Frame();
  const int W = glConfig.vidWidth, H = glConfig.vidHeight;
  // the scene record, cleared, with depth 0 where the quad lies
  FBO_BindMain();
  FBO_SetViewport(0, 0, W, H);
  ygl.MatrixMode(GL_PROJECTION);
  ygl.LoadMatrixf(GL_SetOrthoMatrix(0, (float)W, (float)H, 0, 0, 1));
  ygl.MatrixMode(GL_MODELVIEW);
  ygl.LoadIdentity();
  GL_State(0x100);
  ygl.ClearColor(0, 0, 0, 1);
  ygl.ClearDepth(0.0);
  ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ygl.ClearDepth(1.0);

  shader_t shader;
  shaderStage_t stage;
  sceneLight_t light;
  LightingStageShader(&shader, &stage, trImages.whiteImage);
  shader.cullType = 2;  // two-sided: the quad's winding does not matter
  memset(&light, 0, sizeof(light));
  const double cx = 300, cy = 200, height = 50, radius = 200;
  light.radius = (float)radius;
  light.color[0] = 1;
  light.color[1] = 0.5f;
  light.color[2] = 0.25f;
  light.transformed[0] = (float)cx;
  light.transformed[1] = (float)cy;
  light.transformed[2] = (float)height;
  backEnd.ori.viewOrigin[0] = (float)cx;
  backEnd.ori.viewOrigin[1] = (float)cy;
  backEnd.ori.viewOrigin[2] = 1000;
  const float corners[4][2] = {{0, 0}, {(float)W, 0}, {(float)W, (float)H}, {0, (float)H}};
  tess.numVertexes = 4;
  for (int i = 0; i < 4; i++) {
    tess.xyz[i][0] = corners[i][0];
    tess.xyz[i][1] = corners[i][1];
    tess.xyz[i][2] = 0;
    tess.normal[i][0] = tess.normal[i][1] = 0;
    tess.normal[i][2] = 1;
  }
  const uint32_t indexes[6] = {0, 1, 2, 0, 2, 3};
  tess.numIndexes = 6;
  memcpy(tess.indexes, indexes, sizeof(indexes));
  tess.surfType = SF_FACE;
  tess.fogNum = 0;
  tess.shader = &shader;
  tess.light = &light;
  tess.dlightUpdateParams = 1;
  ARB_LightingPass();
  ARB_ProgramDisable();
  ygl.Finish();
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  // 1 - d^2 / r^2 for the distance, times the cosine to the normal
  const int points[][2] = {{300, 200}, {340, 200}, {300, 120}, {400, 260}, {440, 300}, {520, 200}};
  for (const auto &p : points) {
    const double dx = cx - (p[0] + 0.5), dy = cy - (p[1] + 0.5);
    const double d2 = dx * dx + dy * dy + height * height;
    const double attenuation = 1 - d2 / (radius * radius);
    const double lit = attenuation <= 0 ? 0 : attenuation * height / std::sqrt(d2);
    uint8_t pixel[4] = {};
    ygl.ReadPixels(p[0], H - 1 - p[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1] << " lit " << lit);
    EXPECT_NEAR(pixel[0], Byte(lit * 1.0), 3);
    EXPECT_NEAR(pixel[1], Byte(lit * 0.5), 3);
    EXPECT_NEAR(pixel[2], Byte(lit * 0.25), 3);
  }
  tess.shader = nullptr;
  tess.light = nullptr;
  tess.numIndexes = tess.numVertexes = 0;
  GL_State(0x100);
}

}  // namespace
}  // namespace gltest
