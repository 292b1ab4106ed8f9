// GL textures on the fake table: upload sizes, internal formats, mip levels, picmip,
// filters and wrap modes, sub-image tiles, the colour tables and "imagelist".
#include <vector>

#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;

// Checks what the image code asks of OpenGL, by creating small pictures and comparing the text of
// the calls that the fake driver recorded. The tests set console variables or glConfig fields,
// create an image through the fixture, and read the calls back with Issued. Each Issued moves the
// mark forward, so a test sees only what happened since its last look. The internal formats are
// spelled out here as the numbers that appear in that text.
enum : uint32_t {
  kRGBA = 0x1908,
  kRGB5 = 0x8050,
  kRGB8 = 0x8051,
  kRGBA4 = 0x8056,
  kRGBA8 = 0x8058,
  kS3TC = 0x83A1,
  kDXT1 = 0x83F0,
};

class GLImage : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    Start();
    // Drops the calls of the start from view, so the first Issued of a test holds only the test's
    // own.
    Mark();
  }
  // A picture of one colour, alpha given.
  static std::vector<byte> Solid(int w, int h, byte alpha = 255) {
    // Four bytes a pixel, so alpha sits at index 3, 7, 11 and so on. The colour bytes stay at 200.
    std::vector<byte> p((size_t)w * h * 4, 200);
    for (size_t i = 3; i < p.size(); i += 4) p[i] = alpha;
    return p;
  }
  image_t *Create(const char *name, int w, int h, int flags, byte alpha = 255) {
    std::vector<byte> p = Solid(w, h, alpha);
    // The pixels are freed when this returns, so the upload must have finished with them inside
    // the call.
    return R_CreateImage(name, nullptr, p.data(), w, h, flags);
  }
  // The texture uploads of the calls, one "level WxH" per line.
  static std::string Levels(const std::string &calls) {
    std::string out;
    size_t at = 0;
    while ((at = calls.find("glTexImage2D(", at)) != std::string::npos) {
      int target, level, format, w, h;
      sscanf(calls.c_str() + at, "glTexImage2D(0x%X, %d, %d, %d, %d", &target, &level, &format, &w, &h);
      out += std::to_string(level) + " " + std::to_string(w) + "x" + std::to_string(h) + "\n";
      // Steps past the start of this match, or the search would find the same call for ever.
      at++;
    }
    return out;
  }
};

// 300x200 goes up to 512x256, or down to 256x128 with rounding. 4096x1024 is halved on both sides
// to 2048x512, which keeps its shape. Picmip 2 shifts 4x2 by two to 1x0, and the zero is raised to
// 1.
TEST_F(GLImage, UploadSizesFollowPowersOfTwoRoundingPicmipAndTheLimit) {
  struct Case {
    const char *what;
    int w, h, flags;
    const char *round, *picmip, *nomip;
    int upW, upH;
  } cases[] = {
      {"300x200 grows", 300, 200, 0, "0", "0", "0", 512, 256},
      {"300x200 rounds down", 300, 200, 0, "1", "0", "0", 256, 128},
      {"powers stay with rounding down", 256, 128, 0, "1", "0", "0", 256, 128},
      {"no scaling", 300, 200, IMAGE_NO_SCALE, "0", "0", "0", 300, 200},
      {"beyond the limit halves", 4096, 1024, 0, "0", "0", "0", 2048, 512},
      {"picmip 1", 64, 64, IMAGE_PICMIP, "0", "1", "0", 32, 32},
      {"picmip with nomip and no map", 64, 64, IMAGE_PICMIP, "0", "1", "1", 64, 64},
      {"picmip never below 1", 4, 2, IMAGE_PICMIP, "0", "2", "0", 1, 1},
      {"picmip only with the flag", 64, 64, 0, "0", "1", "0", 64, 64},
  };
  int n = 0;
  for (const Case &c : cases) {
    Set("r_roundImagesDown", c.round);
    Set("r_picmip", c.picmip);
    Set("r_nomip", c.nomip);
    image_t *image = Create(Com_TempFormat("*size%d", n++), c.w, c.h, c.flags);
    EXPECT_EQ(image->uploadWidth, c.upW) << c.what;
    EXPECT_EQ(image->uploadHeight, c.upH) << c.what;
    // Comparing the whole text also proves that an image without the mipmap flag uploads one level
    // and no more.
    EXPECT_EQ(Levels(Issued()), "0 " + std::to_string(c.upW) + "x" + std::to_string(c.upH) + "\n")
        << c.what;
  }
  // picmip with nomip applies while a world map loads
  Set("r_picmip", "1");
  Set("r_nomip", "1");
  // The 64x64 image with the same settings kept its full size in the table. With this flag up it
  // is halved to 32, and the flag is cleared again because it is global.
  trImages.worldMapLoading = qtrue;
  EXPECT_EQ(Create("*loading", 64, 64, IMAGE_PICMIP)->uploadWidth, 32);
  trImages.worldMapLoading = qfalse;
}

TEST_F(GLImage, InternalFormatsFollowAlphaBitsCompressionAndFlags) {
  // Alpha of 254 is already enough to choose an RGBA format, and alpha rules out compression. The
  // lightmap and fixed RGB rows pass alpha 0 with 32 bits and still expect plain GL_RGB, so those
  // flags win over both the picture and the settings.
  struct Case {
    const char *what;
    int flags;
    byte alpha;
    const char *bits;
    int compression;
    uint32_t format;
  } cases[] = {
      {"opaque", 0, 255, "0", 0, GL_RGB},
      {"opaque 16", 0, 255, "16", 0, kRGB5},
      {"opaque 32", 0, 255, "32", 0, kRGB8},
      {"alpha 254", 0, 254, "0", 0, kRGBA},
      {"alpha 16", 0, 0, "16", 0, kRGBA4},
      {"alpha 32", 0, 128, "32", 0, kRGBA8},
      {"dxt1", 0, 255, "0", 2, kDXT1},
      {"s3tc", 0, 255, "0", 1, kS3TC},
      {"alpha is never compressed", 0, 10, "0", 2, kRGBA},
      {"no compression flag", 0x10, 255, "0", 2, GL_RGB},
      {"no compression flag 32", 0x10, 255, "32", 2, kRGB8},
      {"lightmap", IMAGE_LIGHTMAP, 0, "32", 2, GL_RGB},
      {"fixed RGB", 0x100, 0, "32", 0, GL_RGB},
  };
  int n = 0;
  for (const Case &c : cases) {
    Set("r_texturebits", c.bits);
    glConfig.textureCompression = c.compression;
    image_t *image = Create(Com_TempFormat("*format%d", n++), 8, 8, c.flags, c.alpha);
    EXPECT_EQ((uint32_t)image->internalFormat, c.format) << c.what;
    // The fake driver prints the internal format in decimal and the other enums in hexadecimal,
    // hence the %d here.
    EXPECT_THAT(Issued(), HasSubstr(Com_TempFormat("glTexImage2D(0xDE1, 0, %d, 8, 8, 0, 0x1908, 0x1401, ptr)",
                                                   (int)c.format)))
        << c.what;
  }
  glConfig.textureCompression = 0;
  // an image made without a picture takes an alpha format
  Set("r_texturebits", "0");
  EXPECT_EQ((uint32_t)R_CreateImage("*empty", nullptr, nullptr, 8, 8, 0)->internalFormat, kRGBA);
}

TEST_F(GLImage, MipmappedImagesUploadEveryLevelWithTheTextureModeFilters) {
  image_t *image = Create("*mipped", 8, 2, IMAGE_MIPMAP);
  const std::string calls = Issued();
  // Each side halves on its own and stops at 1, so 8x2 needs four levels and the last three are
  // one texel high.
  EXPECT_EQ(Levels(calls), "0 8x2\n1 4x1\n2 2x1\n3 1x1\n");
  // anisotropy at the configured level, then GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR, wrap repeat
  EXPECT_THAT(calls, HasSubstr("glTexParameteri(0xDE1, 0x84FE, 8)\n"
                               "glTexParameteri(0xDE1, 0x2801, 9985)\n"
                               "glTexParameteri(0xDE1, 0x2800, 9729)\n"
                               "glTexParameteri(0xDE1, 0x2802, 10497)\n"
                               "glTexParameteri(0xDE1, 0x2803, 10497)\n"));
  // a new "r_textureMode" binds each mipmapped image and gives it the new filters
  Set("r_textureMode", "gl_nearest");
  // The new mode is noticed when a frame runs, not when the variable is set.
  Frame();
  EXPECT_THAT(Issued(), HasSubstr(Com_TempFormat("glBindTexture(0xDE1, 0x%X)\n"
                                                 "glTexParameteri(0xDE1, 0x84FE, 8)\n"
                                                 "glTexParameteri(0xDE1, 0x2801, 9728)\n"
                                                 "glTexParameteri(0xDE1, 0x2800, 9728)\n",
                                                 (unsigned)image->descriptor)));
  Set("r_textureMode", "nonsense");
  EXPECT_THAT(Frame(), HasSubstr("bad texture filter name 'nonsense'\n"));
  // The Issued above moved mark_ past the valid change, so this counts only the frame with the bad
  // name, which must leave the filters alone.
  EXPECT_EQ(fakegl::Count("glTexParameteri", mark_), 0);
}

TEST_F(GLImage, PlainImagesGetLinearFiltersAndTheirClampMode) {
  // Without mipmaps the anisotropy is 1 and both filters are GL_LINEAR, whatever the texture mode.
  // 33071 is GL_CLAMP_TO_EDGE, and 33069 below is GL_CLAMP_TO_BORDER.
  Create("*edge", 4, 4, IMAGE_CLAMP_EDGE);
  EXPECT_THAT(Issued(), HasSubstr("glTexParameteri(0xDE1, 0x84FE, 1)\n"
                                  "glTexParameteri(0xDE1, 0x2801, 9729)\n"
                                  "glTexParameteri(0xDE1, 0x2800, 9729)\n"
                                  "glTexParameteri(0xDE1, 0x2802, 33071)\n"
                                  "glTexParameteri(0xDE1, 0x2803, 33071)\n"));
  Create("*border", 4, 4, IMAGE_CLAMP_BORDER);
  EXPECT_THAT(Issued(), HasSubstr("glTexParameteri(0xDE1, 0x2802, 33069)\n"));
}

TEST_F(GLImage, LightmapsUploadOnUnitOneAndTheUnitComesBack) {
  // Puts a known texture on unit 0, so the checks below can tell that the lightmap upload neither
  // replaced it nor left unit 1 selected.
  GL_BindToUnit(0, 77);
  Issued();
  image_t *lm = Create("*lm", 128, 128, 0xF4);
  EXPECT_THAT(Issued(), HasSubstr(Com_TempFormat("glActiveTextureARB(0x84C1)\nglBindTexture(0xDE1, 0x%X)\n",
                                                 (unsigned)lm->descriptor)));
  EXPECT_EQ(glState.currenttmu, 0);
  EXPECT_EQ(glState.currenttextures[0], 77u);
  EXPECT_EQ(GL_VerifyState(), nullptr);
}

TEST_F(GLImage, MergedLightmapTilesGoInBySubImages) {
  // Both variables have to be set before the lightmaps load: one turns merging on, the other lets
  // the developer message through.
  Set("r_mergeLightmaps", "1");
  Set("developer", "1");
  // three 128x128 lightmaps: one atlas with the tiles side by side
  std::string printed;
  {
    dvtest::PrintCapture capture;
    // Three lightmaps of 128x128 with three bytes a pixel. Each tile is uploaded as 132x132, four
    // texels larger than its lightmap, so the second one starts at x 132.
    LoadLightmaps(std::vector<uint8_t>(3 * 128 * 128 * 3, 100));
    printed = capture.text();
  }
  Set("developer", "0");
  const image_t *atlas = nullptr;
  for (int i = 0; i < trImages.numImages; i++) {
    if (!strcmp(trImages.images[i]->name, "*mergedLightmap0")) atlas = trImages.images[i];
  }
  ASSERT_NE(atlas, nullptr);
  // each atlas reports its GL texture name
  EXPECT_THAT(printed, HasSubstr(Com_TempFormat("lightmaps[0]=%i\n", (int)atlas->descriptor)));
  const std::string calls = Issued();
  EXPECT_EQ(fakegl::Count("glTexSubImage2D", 0), 3) << calls;
  EXPECT_THAT(calls, HasSubstr("glTexSubImage2D(0xDE1, 0, 0, 0, 132, 132, 0x1908, 0x1401, ptr)\n"));
  EXPECT_THAT(calls, HasSubstr("glTexSubImage2D(0xDE1, 0, 132, 0, 132, 132, 0x1908, 0x1401, ptr)\n"));
}

// The light byte is 255 shifted right by the overbright bits: 127 for one and 63 for two. A
// request for 2 is cut to 1 at 16 bits, and drops to 0 without hardware gamma. In a window 1 gives
// 0, but -1 gives 1.
TEST_F(GLImage, ColourTablesFollowOverbrightGammaAndTheFramebufferPath) {
  struct Case {
    const char *what;
    bool hw;
    int colorBits;
    bool fullscreen;
    const char *obb;
    int overbright, lightByte;
  } cases[] = {
      {"hw 16 bits fullscreen", true, 16, true, "2", 1, 127},
      {"hw 32 bits fullscreen", true, 32, true, "2", 2, 63},
      {"no hw gamma", false, 16, true, "2", 0, 255},
      {"hw window", true, 32, false, "1", 0, 255},
      {"hw negative in a window", true, 32, false, "-1", 1, 127},
  };
  for (const Case &c : cases) {
    glConfig.hardwareGamma = c.hw;
    glConfig.colorBits = c.colorBits;
    glConfig.isFullscreen = c.fullscreen;
    Set("r_overBrightBits", c.obb);
    R_BuildColorTables();
    EXPECT_EQ(tr.overbrightBits, c.overbright) << c.what;
    EXPECT_EQ(trImages.identityLightByte, c.lightByte) << c.what;
  }
  glConfig.hardwareGamma = 1;
  glConfig.isFullscreen = 1;
  glConfig.colorBits = 32;
  Set("r_overBrightBits", "1");
  Set("r_gamma", "1");
  R_BuildColorTables();
  // With gamma 1 the table has no curve and one overbright bit doubles each entry: 100 becomes
  // 200, while 200 would become 400 and stops at 255.
  EXPECT_EQ(tr.gammaTable[200], 255);
  EXPECT_EQ(tr.gammaTable[100], 200);
}

TEST_F(GLImage, ImageListNamesGLFormatsAndSizes) {
  Set("r_texturebits", "32");
  Create("*rgba8mip", 64, 64, IMAGE_MIPMAP, 0);
  Set("r_texturebits", "0");
  Create("*rgb", 32, 16, 0);
  glConfig.textureCompression = 2;
  Create("*dxt", 64, 64, 0);
  glConfig.textureCompression = 0;
  const std::string out = Run("imagelist");
  // The three images are the newest, so they take the last three indexes however many the start
  // made. The sizes follow from the formats: 32x16 at three bytes is 1536b, 64x64 in DXT1 at half
  // a byte is 2kb, and the mipmapped one is 16kb and half as much again.
  const int n = trImages.numImages;
  EXPECT_THAT(out, HasSubstr(Com_TempFormat(" %3i    64    64 RGBA    24kb *rgba8mip\n", n - 3)));
  EXPECT_THAT(out, HasSubstr(Com_TempFormat(" %3i    32    16 RGB   1536b  *rgb\n", n - 2)));
  EXPECT_THAT(out, HasSubstr(Com_TempFormat(" %3i    64    64 DXT1     2kb *dxt\n", n - 1)));
  EXPECT_THAT(out, HasSubstr(Com_TempFormat(" %i total images\n\n", n)));
}

TEST_F(GLImage, DeletingReleasesEveryTextureName) {
  // Read before the shutdown, which sets the count to zero.
  const int n = trImages.numImages;
  ASSERT_GT(n, 0);
  re->Shutdown(1);
  EXPECT_EQ(fakegl::Count("glDeleteTextures", mark_), n);
  EXPECT_EQ(trImages.numImages, 0);
  // then every unit from the highest down binds no texture, unit 0 last
  const std::string calls = fakegl::Calls(mark_);
  std::string unbinds;
  for (int unit = 7; unit >= 0; unit--) {
    // The select call for unit 7 is left out of the expected text, which therefore begins with
    // that unit's unbinding.
    if (unit < 7) unbinds += Com_TempFormat("glActiveTextureARB(0x%X)\n", 0x84C0 + unit);
    unbinds += "glBindTexture(0xDE1, 0x0)\n";
  }
  EXPECT_THAT(calls, HasSubstr(unbinds));
  // The renderer's own record of bound textures must be cleared too, or a later bind could be
  // skipped for a name that no longer exists.
  for (uint32_t name : glState.currenttextures) EXPECT_EQ(name, 0u);
}

}  // namespace
}  // namespace gltest
