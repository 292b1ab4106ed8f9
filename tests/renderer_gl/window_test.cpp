// The back end on Mesa's software OpenGL under a virtual X display, through the window
// layer: what the frames leave on the screen, read from the X server, and the state
// cache checked against the driver after every frame.
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/core/sys_window.h"
#include "tests/renderer_gl/gl_fixture.h"
#include "tests/support/child.h"
#include "tools/imagewriter/imagewriter.h"
#include "tools/modelwriter/modelwriter.h"
#include "renderer/rf_bsp.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GLWindow : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    gl_verifyState = qtrue;
  }
  void TearDown() override {
    gl_verifyState = qfalse;
    GLWindowTest::TearDown();
  }
  // Waits until the screen's centre shows the colour within 2 per channel.
  static bool AwaitCentre(const float rgb[3], uint32_t *seen) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    for (int i = 0; i < 40; i++) {
      *seen = ScreenPixel(width / 2, height / 2);
      bool near = true;
      for (int c = 0; c < 3; c++) {
        const int want = (int)(rgb[c] * 255.0f + 0.5f);
        const int got = (int)((*seen >> (16 - 8 * c)) & 0xFF);
        near = near && std::abs(want - got) <= 2;
      }
      if (near) return true;
      usleep(50000);
    }
    return false;
  }
};

TEST_F(GLWindow, TheStartFindsTheSoftwareDriverWithEveryFeature) {
  const std::string out = StartOnWindow();
  EXPECT_THAT(out, HasSubstr("GL_RENDERER: llvmpipe"));
  EXPECT_THAT(out, HasSubstr("...using GL_ARB_multitexture\n"));
  EXPECT_THAT(out, HasSubstr("...using ARB vertex/fragment programs\n"));
  EXPECT_THAT(out, HasSubstr("GL_MAX_TEXTURE_UNITS_ARB: 8\n"));
  EXPECT_THAT(out, HasSubstr("multitexture: enabled\ncompiled vertex arrays: enabled\ntexenv add: enabled\n"));
  EXPECT_TRUE(glExt.framebuffers);
  EXPECT_EQ(GL_VerifyState(), nullptr);
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

TEST_F(GLWindow, EachFrameClearsTheScreenAndKeepsTheCacheTrue) {
  Set("r_clear", "1");
  StartOnWindow();
  std::string printed;
  for (int i = 0; i < 3; i++) printed += Frame();
  EXPECT_THAT(printed, Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  const float debugColour[3] = {1.0f, 0.0f, 0.5f};
  uint32_t seen = 0;
  EXPECT_TRUE(AwaitCentre(debugColour, &seen)) << std::hex << seen;
  // the state word and the bindings a frame left behind, then a 2D clear to black
  GL_BindToUnit(1, 0);
  GL_State(0x122);
  Set("r_clear", "0");
  Set("r_fastsky", "1");
  printed = Frame();
  EXPECT_THAT(printed, Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  const float black[3] = {0, 0, 0};
  EXPECT_TRUE(AwaitCentre(black, &seen)) << std::hex << seen;
}

TEST_F(GLWindow, RestartsKeepingAndClosingTheWindowStartClean) {
  StartOnWindow();
  Frame();
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(1);
  }
  const std::string again = StartOnWindow();
  EXPECT_THAT(again, Not(HasSubstr("Initializing OpenGL subsystem")));
  EXPECT_THAT(again, HasSubstr("GL_RENDERER: llvmpipe"));
  EXPECT_THAT(Frame(), Not(HasSubstr("differs from the cache")));
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(2);
  }
  EXPECT_THAT(StartOnWindow(), HasSubstr("Initializing OpenGL subsystem"));
  EXPECT_THAT(Frame(), Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}


// ---------------------------------------------------------------- 2D and screenshots
// Pictures in 2D, a cinematic frame, and the screenshot files: each read back through the
// screen and through independent decoders (Python for TGA and BMP, ffmpeg for JPEG).

// TGA (type 2, 24 bits, bottom row first) and BMP (24 bits, padded rows, bottom row
// first) to top-first RGB on stdout.
std::string DecodeByPython(const std::string &path) {
  const char *script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "if d[:2]==b'BM':\n"
      "  off,=struct.unpack('<I',d[10:14]);w,h=struct.unpack('<ii',d[18:26]);st=(w*3+3)&~3\n"
      "else:\n"
      "  off=18+d[0];w,h=struct.unpack('<HH',d[12:16]);st=w*3\n"
      "o=bytearray()\n"
      "for y in range(h-1,-1,-1):\n"
      "  r=d[off+y*st:off+y*st+w*3]\n"
      "  for x in range(w): o+=bytes((r[x*3+2],r[x*3+1],r[x*3]))\n"
      "sys.stdout.buffer.write(bytes(o))\n";
  const std::string program = rftest::GameDir() + "/decode.py";
  imagewriter::WriteFile(program, script);
  return dvtest::CommandOutput("python3 '" + program + "' '" + path + "' 2>/dev/null");
}

std::string DecodeByFfmpeg(const std::string &path) {
  return dvtest::CommandOutput("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

class GLPicture : public GLWindow {
 protected:
  void SetUp() override {
    GLWindow::SetUp();
    if (IsSkipped()) return;
    Set("r_overBrightBits", "0");
    Set("r_gamma", "1");
    // a 64x64 checkerboard of 32x32 squares: grey top left and bottom right, blue-ish else
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; y++) {
      for (int x = 0; x < 64; x++) {
        const bool a = (x < 32) == (y < 32);
        uint8_t *t = &rgba[(y * 64 + x) * 4];
        t[0] = a ? 200 : 40;
        t[1] = a ? 200 : 80;
        t[2] = a ? 200 : 240;
        t[3] = 255;
      }
    }
    std::filesystem::create_directories(rftest::GameDir() + "/gfx");
    imagewriter::WriteFile(rftest::GameDir() + "/gfx/gltest_check.tga",
                           imagewriter::Tga(imagewriter::TgaSpec(), 64, 64, rgba));
  }
  // The screen's pixel at a 2D position (top-left origin, the window at the screen's corner).
  static uint32_t At(int x, int y) { return ScreenPixel(x, y); }
  static bool Near(uint32_t got, int r, int g, int b, int tolerance = 3) {
    return std::abs((int)(got >> 16 & 0xFF) - r) <= tolerance &&
           std::abs((int)(got >> 8 & 0xFF) - g) <= tolerance && std::abs((int)(got & 0xFF) - b) <= tolerance;
  }
  static uint32_t FilePixel(const std::string &rgb, int width, int x, int y) {
    const size_t at = ((size_t)y * width + x) * 3;
    if (at + 2 >= rgb.size()) return 0xFFFFFFFF;
    return (uint32_t)(uint8_t)rgb[at] << 16 | (uint32_t)(uint8_t)rgb[at + 1] << 8 | (uint8_t)rgb[at + 2];
  }
  // Draws the picture tinted at (x, y, w, h) in the frames until the screen shows it.
  void DrawPicture(rhandle_t shader, const float tint[4], int x, int y, int w, int h) {
    for (int i = 0; i < 3; i++) {
      EXPECT_THAT(Frame([&] {
        re->SetDrawColor(tint);
        re->DrawStretchPic((float)x, (float)y, (float)w, (float)h, 0, 0, 1, 1, shader);
        re->SetDrawColor(nullptr);
      }), Not(HasSubstr("differs from the cache")));
    }
    EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
    usleep(100000);
  }
};

TEST_F(GLPicture, AStretchedPictureLandsOnItsRectangleInItsColour) {
  StartOnWindow();
  const rhandle_t check = re->RegisterShaderNoMip("gfx/gltest_check");
  ASSERT_NE(check, 0);
  const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  // 128 x 128 at (100, 60): each square of the checkerboard covers 64 x 64 pixels
  DrawPicture(check, tint, 100, 60, 128, 128);
  EXPECT_TRUE(Near(At(132, 92), 200, 100, 50)) << std::hex << At(132, 92);   // grey, tinted
  EXPECT_TRUE(Near(At(196, 92), 40, 40, 60)) << std::hex << At(196, 92);     // blue, tinted
  EXPECT_TRUE(Near(At(132, 156), 40, 40, 60)) << std::hex << At(132, 156);
  EXPECT_TRUE(Near(At(196, 156), 200, 100, 50)) << std::hex << At(196, 156);
  // outside the rectangle the clear stays
  EXPECT_TRUE(Near(At(98, 92), 0, 0, 0)) << std::hex << At(98, 92);
  EXPECT_TRUE(Near(At(230, 92), 0, 0, 0)) << std::hex << At(230, 92);
  EXPECT_TRUE(Near(At(132, 58), 0, 0, 0)) << std::hex << At(132, 58);
  EXPECT_TRUE(Near(At(132, 190), 0, 0, 0)) << std::hex << At(132, 190);
}

TEST_F(GLPicture, ScreenshotFilesDecodeToTheScreensPixels) {
  StartOnWindow();
  const rhandle_t check = re->RegisterShaderNoMip("gfx/gltest_check");
  const float white[4] = {1, 1, 1, 1};
  DrawPicture(check, white, 20, 30, 64, 64);
  Run("screenshot gl");
  Run("screenshotBMP gl");
  Run("screenshotJPEG gl");
  const std::string printed = Frame([&] {
    re->DrawStretchPic(20, 30, 64, 64, 0, 0, 1, 1, check);
  });
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/gl.tga\n"));
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/gl.bmp\n"));
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/gl.jpg\n"));
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  const std::string dir = rftest::GameDir() + "/screenshots/";
  const std::string tga = DecodeByPython(dir + "gl.tga");
  const std::string bmp = DecodeByPython(dir + "gl.bmp");
  const std::string jpg = DecodeByFfmpeg(dir + "gl.jpg");
  ASSERT_EQ(tga.size(), (size_t)w * h * 3);
  EXPECT_TRUE(tga == bmp);
  ASSERT_EQ(jpg.size(), tga.size());
  const int points[][2] = {{36, 46}, {68, 46}, {36, 78}, {68, 78}, {10, 10}, {90, 100}};
  for (const auto &p : points) {
    const uint32_t screen = At(p[0], p[1]);
    const uint32_t file = FilePixel(tga, w, p[0], p[1]);
    EXPECT_TRUE(Near(file, screen >> 16 & 0xFF, screen >> 8 & 0xFF, screen & 0xFF, 0))
        << std::hex << file << " " << screen;
    EXPECT_TRUE(Near(FilePixel(jpg, w, p[0], p[1]), screen >> 16 & 0xFF, screen >> 8 & 0xFF, screen & 0xFF, 12))
        << std::hex << FilePixel(jpg, w, p[0], p[1]) << " " << screen;
  }
  // the picture itself, as the test drew it
  EXPECT_TRUE(Near(FilePixel(tga, w, 36, 46), 200, 200, 200));
  EXPECT_TRUE(Near(FilePixel(tga, w, 68, 46), 40, 80, 240));
}

TEST_F(GLPicture, ACinematicFrameIsStretchedOntoTheScreen) {
  StartOnWindow();
  // a 4 x 2 frame of four colours in 2 x 2 blocks... as raw RGBA rows
  const uint8_t colours[2][3] = {{250, 20, 20}, {20, 250, 20}};
  std::vector<uint8_t> frame(16 * 8 * 4);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) {
      const uint8_t *c = colours[x < 8 ? 0 : 1];
      uint8_t *t = &frame[(y * 16 + x) * 4];
      t[0] = c[0];
      t[1] = c[1];
      t[2] = c[2];
      t[3] = 255;
    }
  }
  for (int i = 0; i < 3; i++) {
    Frame([&] { re->StretchRaw(300, 200, 160, 80, 16, 8, frame.data(), 0, qtrue); });
  }
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  usleep(100000);
  EXPECT_TRUE(Near(At(330, 240), 250, 20, 20, 4)) << std::hex << At(330, 240);
  EXPECT_TRUE(Near(At(430, 240), 20, 250, 20, 4)) << std::hex << At(430, 240);
  EXPECT_TRUE(Near(At(330, 290), 0, 0, 0)) << std::hex << At(330, 290);
}


TEST_F(GLPicture, ShowImagesDrawsEveryImageInItsCell) {
  StartOnWindow();
  re->RegisterShaderNoMip("gfx/gltest_check");
  int check = -1, white = -1;
  for (int i = 0; i < trImages.numImages; i++) {
    if (!strcmp(trImages.images[i]->name, "gfx/gltest_check.tga") || !strcmp(trImages.images[i]->name, "gfx/gltest_check")) check = i;
    if (!strcmp(trImages.images[i]->name, "*white")) white = i;
  }
  ASSERT_GE(check, 0);
  ASSERT_GE(white, 0);
  Set("r_showImages", "1");
  for (int i = 0; i < 3; i++) EXPECT_THAT(Frame(), Not(HasSubstr("differs from the cache")));
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  usleep(100000);
  const int cw = glConfig.vidWidth / 20, ch = glConfig.vidHeight / 15;
  auto cell = [&](int i, float fx, float fy) { return At((int)((i % 20) * cw + fx * cw), (int)((i / 20) * ch + fy * ch)); };
  EXPECT_TRUE(Near(cell(check, 0.25f, 0.25f), 200, 200, 200)) << std::hex << cell(check, 0.25f, 0.25f);
  EXPECT_TRUE(Near(cell(check, 0.75f, 0.25f), 40, 80, 240)) << std::hex << cell(check, 0.75f, 0.25f);
  EXPECT_TRUE(Near(cell(white, 0.5f, 0.5f), 255, 255, 255)) << std::hex << cell(white, 0.5f, 0.5f);
  // below the last row of images the clear stays black
  EXPECT_TRUE(Near(At(5, glConfig.vidHeight - 5), 0, 0, 0));
  Set("r_showImages", "0");
}

// A texture with its lightmap drawn as one pass of two units and as two blended passes
// give the same pixels: the texture times the lightmap's level.
TEST_F(GLPicture, ACollapsedAndASeparateLightmappedQuadGiveTheSamePixels) {
  std::filesystem::create_directories(rftest::GameDir() + "/scripts");
  const char *stages = "{\n{\nmap gfx/gltest_check\nrgbGen identity\n}\n{\nmap $lightmap\ntcGen base\n"
                       "blendfunc filter\nrgbGen identity\n}\n}\n";
  std::ofstream(rftest::GameDir() + "/scripts/gltest_lm.shader", std::ios::binary)
      << "gltest/collapsed\n" << stages << "gltest/separate\n" << stages;
  Set("r_mapOverBrightBits", "0");
  Set("r_mergeLightmaps", "0");
  StartOnWindow();
  LoadLightmaps(std::vector<uint8_t>(LIGHTMAP_BYTES, 90));
  ASSERT_GE(tr.numLightmaps, 1);
  shader_t *collapsed = R_FindOrCreateShader("gltest/collapsed", 0, qtrue);
  Set("r_ext_multitexture", "0");
  shader_t *separate = R_FindOrCreateShader("gltest/separate", 0, qtrue);
  Set("r_ext_multitexture", "1");
  ASSERT_EQ(collapsed->stageCount, 1);
  ASSERT_NE(collapsed->stages[0]->mtEnv, 0);
  ASSERT_EQ(separate->stageCount, 2);
  for (int i = 0; i < 3; i++) {
    EXPECT_THAT(Frame([&] {
      re->DrawStretchPic(40, 40, 128, 128, 0, 0, 1, 1, collapsed->index);
      re->DrawStretchPic(240, 40, 128, 128, 0, 0, 1, 1, separate->index);
    }), Not(HasSubstr("differs from the cache")));
  }
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  usleep(100000);
  // the checkerboard's squares scaled by the lightmap's 90
  const int grey = 200 * 90 / 255, blue[3] = {40 * 90 / 255, 80 * 90 / 255, 240 * 90 / 255};
  for (const int *p : {(const int[]){72, 72, 1}, (const int[]){136, 72, 0}, (const int[]){72, 136, 0},
                       (const int[]){136, 136, 1}}) {
    const uint32_t one = At(p[0], p[1]), two = At(p[0] + 200, p[1]);
    EXPECT_TRUE(Near(one, two >> 16 & 0xFF, two >> 8 & 0xFF, two & 0xFF, 1)) << std::hex << one << " " << two;
    if (p[2]) {
      EXPECT_TRUE(Near(one, grey, grey, grey)) << std::hex << one;
    } else {
      EXPECT_TRUE(Near(one, blue[0], blue[1], blue[2])) << std::hex << one;
    }
  }
}

// An MD3 entity in a view without a world: its quad lands where the projection puts it,
// in the colour of the shader its skin names rather than its own.
TEST_F(GLPicture, AModelEntityIsDrawnWithItsSkin) {
  std::filesystem::create_directories(rftest::GameDir() + "/scripts");
  std::filesystem::create_directories(rftest::GameDir() + "/models/gltest");
  std::ofstream(rftest::GameDir() + "/scripts/gltest_model.shader", std::ios::binary)
      << "models/gltest/own\n{\ncull none\n{\nmap $whiteimage\nrgbGen const ( 1 0 0 )\n}\n}\n"
         "models/gltest/skinned\n{\ncull none\n{\nmap $whiteimage\nrgbGen const ( 0 0.8 0.4 )\n}\n}\n";
  std::ofstream(rftest::GameDir() + "/models/gltest/box.skin", std::ios::binary) << "face,models/gltest/skinned\n";
  modelwriter::Md3Model m;
  modelwriter::Md3Surface face;
  face.name = "face";
  face.shaders = {"models/gltest/own"};
  face.numVerts = 4;
  face.positions = {{0, -16, -16}, {0, 16, -16}, {0, 16, 16}, {0, -16, 16}};
  face.normals = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
  face.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  face.triangles = {0, 1, 2, 0, 2, 3};
  m.surfaces.push_back(face);
  m.mins = {{-1, -16, -16}};
  m.maxs = {{1, 16, 16}};
  m.localOrigins = {{0, 0, 0}};
  m.radii = {24};
  m.frameNames = {"f"};
  const modelwriter::Bytes md3 = modelwriter::WriteMD3(m);
  std::ofstream(rftest::GameDir() + "/models/gltest/box.md3", std::ios::binary)
      .write((const char *)md3.data(), (std::streamsize)md3.size());
  StartOnWindow();
  const rhandle_t model = re->RegisterModel("models/gltest/box.md3");
  const rhandle_t skin = re->RegisterSkin("models/gltest/box.skin");
  ASSERT_NE(model, 0);
  ASSERT_NE(skin, 0);
  refEntity_t e;
  memset(&e, 0, sizeof(e));
  e.reType = RT_MODEL;
  e.model = model;
  e.skin = skin;
  e.origin[0] = 64;
  e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
  sceneDef_t scene = rftest::FullScene(RDF_NOWORLDMODEL);
  scene.width = glConfig.vidWidth;
  scene.height = glConfig.vidHeight;
  scene.fovY = (float)(2.0 * atan((double)scene.height / scene.width) * 180.0 / M_PI);
  for (int i = 0; i < 3; i++) {
    EXPECT_THAT(Frame([&] {
      re->StartScene();
      re->AddRefEntityToScene(&e, qfalse);
      re->RenderScene(&scene);
    }), Not(HasSubstr("differs from the cache")));
  }
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
  usleep(100000);
  // 16 units beside the axis at 64 ahead, with both half-angles' tangents 1 and
  // height / width: a square a quarter of the width across, around the centre
  const int w = glConfig.vidWidth, h = glConfig.vidHeight, half = w / 8;
  const int inside[3][2] = {{w / 2, h / 2}, {w / 2 - half + 4, h / 2 - half + 4}, {w / 2 + half - 4, h / 2 + half - 4}};
  const int outside[4][2] = {{w / 2 - half - 4, h / 2}, {w / 2 + half + 4, h / 2}, {w / 2, h / 2 - half - 4}, {w / 2, h / 2 + half + 4}};
  for (const auto &p : inside) {
    EXPECT_TRUE(Near(At(p[0], p[1]), 0, 204, 102)) << p[0] << "," << p[1] << " " << std::hex << At(p[0], p[1]);
  }
  for (const auto &p : outside) {
    EXPECT_TRUE(Near(At(p[0], p[1]), 0, 0, 0)) << p[0] << "," << p[1] << " " << std::hex << At(p[0], p[1]);
  }
}

}  // namespace
}  // namespace gltest
