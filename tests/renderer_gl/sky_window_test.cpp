// The sky box on Mesa's software driver: six images of distinct colours on the box, and
// the colour at the picture's centre looking along each axis is the image the test's own
// table puts on that side (rt +x, lf -x, bk +y, ft -y, up +z, dn -z, stored rt, bk, lf,
// ft, up, dn); read from the back buffer before any swap.
#include <filesystem>

#include "imagewriter.h"
#include "renderer/rf_effects.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

class GLSkyPicture : public GLWindowTest {};

const int kColours[6][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250},
                            {250, 250, 10}, {10, 250, 250}, {250, 10, 250}};

TEST_F(GLSkyPicture, EachAxisShowsItsSidesImage) {
  std::filesystem::create_directories(rftest::GameDir() + "/gfx");
  for (int i = 0; i < 6; i++) {
    std::vector<uint8_t> rgba(8 * 8 * 4, 255);
    for (int p = 0; p < 64; p++) {
      for (int c = 0; c < 3; c++) rgba[p * 4 + c] = (uint8_t)kColours[i][c];
    }
    imagewriter::WriteFile(rftest::GameDir() + "/gfx/skytest_" + std::to_string(i) + ".tga",
                           imagewriter::Tga(imagewriter::TgaSpec(), 8, 8, rgba));
  }
  Set("r_fullscreen", "0");
  Set("r_mode", "-1");
  Set("r_customwidth", "160");
  Set("r_customheight", "160");
  Set("r_overBrightBits", "0");
  Set("r_fbo", "0");
  StartOnWindow();
  static shader_t sky;
  memset(&sky, 0, sizeof(sky));
  sky.isSky = 1;
  for (int i = 0; i < 6; i++) {
    const rhandle_t h = re->RegisterShaderNoMip(("gfx/skytest_" + std::to_string(i)).c_str());
    ASSERT_NE(h, 0);
    sky.outerBox[i] = tr.shaders[h]->stages[0]->bundle[0].images[0];
  }
  R_PrepareSkyTexCoords(0);
  Set("r_nocull", "1");
  Set("r_fastsky", "0");
  memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
  backEnd.viewParms.zFar = 1024;
  // 90 degrees each way, near 1, far 4096
  const float n = 1, f = 4096;
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
  // the eye's axes (right, up, back) for each world axis looked along, and the stored
  // image that side shows
  struct Look {
    float forward[3], up[3];
    int image;
  } looks[] = {{{1, 0, 0}, {0, 0, 1}, 0},  {{-1, 0, 0}, {0, 0, 1}, 2}, {{0, 1, 0}, {0, 0, 1}, 1},
               {{0, -1, 0}, {0, 0, 1}, 3}, {{0, 0, 1}, {1, 0, 0}, 4},  {{0, 0, -1}, {1, 0, 0}, 5}};
  for (const Look &look : looks) {
    SCOPED_TRACE(testing::Message() << "image " << look.image);
    vec3_t right;
    CrossProduct(look.forward, look.up, right);
    // rows of the view matrix: right, up, -forward (column-major storage)
    float view[16] = {0};
    for (int k = 0; k < 3; k++) {
      view[k * 4 + 0] = right[k];
      view[k * 4 + 1] = look.up[k];
      view[k * 4 + 2] = -look.forward[k];
    }
    view[15] = 1;
    ygl.Viewport(0, 0, 160, 160);
    ygl.Scissor(0, 0, 160, 160);
    ygl.MatrixMode(GL_PROJECTION);
    ygl.LoadMatrixf(projection);
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.LoadMatrixf(view);
    GL_State(0x100);
    ygl.ClearColor(0, 0, 0, 1);
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // sky triangles all round: the faces of a cube around the viewer
    RB_BeginSurface(&sky, 0);
    for (int i = 0; i < 8; i++) {
      tess.xyz[i][0] = (i & 1) ? 100.0f : -100.0f;
      tess.xyz[i][1] = (i >> 1 & 1) ? 100.0f : -100.0f;
      tess.xyz[i][2] = (i >> 2 & 1) ? 100.0f : -100.0f;
      tess.xyz[i][3] = 1;
    }
    tess.numVertexes = 8;
    static const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : faces) {
      for (uint32_t v : {q[0], q[1], q[2], q[0], q[2], q[3]}) tess.indexes[tess.numIndexes++] = v;
    }
    RB_StageIteratorSky();
    tess.numVertexes = tess.numIndexes = 0;
    uint8_t pixel[4] = {0};
    ygl.ReadPixels(80, 80, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(pixel[c], kColours[look.image][c], 3) << c;
  }
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace gltest
