// The image manager through the recording back end: sizes, levels, formats and the
// bytes handed over, the colour tables and the display ramp, the built-in images,
// finding by name, the texture mode and "imagelist".
#include <cmath>
#include <filesystem>

#include "common/files/files.h"
#include "imagewriter.h"
#include "renderer/rf_image.h"
#include "tests/renderer/rf_fixture.h"

namespace {

using rftest::RendererTest;

// Fixture for tests that need a started renderer: each test calls Start itself, so settings read
// at start-up can be put in place first. Create hands back the pixels sent to the back end, while
// last keeps the image record, so a test can compare the two.
class ImageTest : public RendererTest {
 protected:
  // Creates an image and returns the upload it made.
  recbackend::Upload Create(const char *name, int w, int h, int flags,
                            const std::vector<byte> *pic = nullptr) {
    // Emptying the list makes back() below this call's upload. It also drops the start-up uploads,
    // so tests that index those must read them before calling Create.
    recbackend::Rec().uploads.clear();
    last = R_CreateImage(name, nullptr, pic ? pic->data() : nullptr, w, h, flags);
    // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result.
    // The next line therefore has to cope with an empty list.
    EXPECT_EQ(recbackend::Rec().uploads.size(), 1u);
    return recbackend::Rec().uploads.empty() ? recbackend::Upload() : recbackend::Rec().uploads.back();
  }
  image_t *last = nullptr;
};

// Gives w * h texels of four bytes each, in red, green, blue, alpha order.
std::vector<byte> Solid(int w, int h, byte r, byte g, byte b, byte a) {
  std::vector<byte> out;
  for (int i = 0; i < w * h; i++) out.insert(out.end(), {r, g, b, a});
  return out;
}

TEST_F(ImageTest, SizesRoundToPowersOfTwoAndLightmapsKeepTheirs) {
  Start();
  const std::vector<byte> pic = Solid(300, 200, 9, 9, 9, 255);
  recbackend::Upload up = Create("a", 300, 200, 0, &pic);
  EXPECT_EQ(up.width, 256);
  EXPECT_EQ(up.height, 128);
  // With rounding down off, each side goes to the next power of two: 300 to 512 and 200 to 256.
  // Before this it went to the one below, 256 and 128.
  Set("r_roundImagesDown", "0");
  up = Create("b", 300, 200, 0, &pic);
  EXPECT_EQ(up.width, 512);
  EXPECT_EQ(up.height, 256);
  // The image record keeps the size asked for; only the uploaded picture is resampled.
  EXPECT_EQ(last->width, 300);
  // The call passes flags 0, so the 0x90 expected below is set by the renderer itself.
  up = Create("maps/q/lm_0001.tga", 300, 200, 0, &pic);
  EXPECT_EQ(up.width, 300);
  EXPECT_EQ(up.height, 200);
  EXPECT_EQ(last->flags, 0x90);
  // Larger than the device takes: both sides halve together.
  const std::vector<byte> wide = Solid(2048, 8, 1, 2, 3, 255);
  // Only the width is over this limit, yet the height drops from 8 to 4 as well, which keeps the
  // proportions. IMAGE_NO_SCALE does not exempt a picture from the device's limit.
  glConfig.maxTextureSize = 1024;
  up = Create("wide", 2048, 8, IMAGE_NO_SCALE, &wide);
  EXPECT_EQ(up.width, 1024);
  EXPECT_EQ(up.height, 4);
}

TEST_F(ImageTest, PicmipReducesUnlessOnlyWorldTexturesAreAskedAndNoWorldLoads) {
  Start();
  // A picmip of 2 halves each side twice, 64 to 16, but only for images that carry IMAGE_PICMIP.
  Set("r_picmip", "2");
  EXPECT_EQ(Create("p", 64, 64, IMAGE_PICMIP).width, 16);
  EXPECT_EQ(Create("q", 64, 64, 0).width, 64);
  // With r_nomip on, the reduction applies only while a world is loading, so the same flags give
  // 64 here and 16 once worldMapLoading is set.
  Set("r_nomip", "1");
  EXPECT_EQ(Create("r", 64, 64, IMAGE_PICMIP).width, 64);
  trImages.worldMapLoading = qtrue;
  EXPECT_EQ(Create("s", 64, 64, IMAGE_PICMIP).width, 16);
  // Must be put back before the next check, which expects full size because r_nomip is still on
  // and no world loads.
  trImages.worldMapLoading = qfalse;
  Set("r_picmip", "16");
  EXPECT_EQ(Create("t", 64, 32, IMAGE_PICMIP).width, 64);
  Set("r_nomip", "0");
  recbackend::Upload up = Create("u", 64, 32, IMAGE_PICMIP);
  EXPECT_EQ(up.width, 1);  // never below one texel
  EXPECT_EQ(up.height, 1);
}

TEST_F(ImageTest, MipmappedImageUploadsEveryLevelInOneCall) {
  Start();
  const std::vector<byte> pic = Solid(64, 16, 10, 20, 30, 255);
  // Create clears the uploads but not the call log, so the start-up calls have to be dropped here
  // for the exact comparison below.
  recbackend::Rec().calls.clear();
  const recbackend::Upload up = Create("m", 64, 16, IMAGE_MIPMAP, &pic);
  EXPECT_EQ(recbackend::Log(),
            "CreateImage m 64 16 format 37 levels 7\nUploadImageData m 0 0 64 16 mipmap 1 bpt 4\n");
  // 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1.
  EXPECT_EQ(up.bytes.size(), (size_t)(1024 + 256 + 64 + 16 + 4 + 2 + 1) * 4);
  // A plain picture at full size goes over untouched, even with tables that would change it.
  Set("r_intensity", "2");
  // Puts the intensity of 2 into the tables. The mipmapped copy then reads 10 x 2 = 20 and 20 x 2
  // = 40, while the plain one bypasses the tables and IMAGE_NO_LIGHT_SCALE keeps the 10.
  RE_ReapplyGamma();
  const recbackend::Upload flat = Create("f", 64, 16, 0, &pic);
  EXPECT_EQ(flat.bytes, pic);
  const recbackend::Upload mip = Create("g", 64, 16, IMAGE_MIPMAP, &pic);
  EXPECT_EQ(mip.bytes[0], 20);
  EXPECT_EQ(mip.bytes[1], 40);
  EXPECT_EQ(mip.bytes[3], 255);  // alpha has no table
  const recbackend::Upload raw = Create("h", 64, 16, IMAGE_MIPMAP | IMAGE_NO_LIGHT_SCALE, &pic);
  EXPECT_EQ(raw.bytes[0], 10);
}

TEST_F(ImageTest, OverbrightShiftBrightensWithoutChangingTheHue) {
  Start();  // software gamma: no shift of our own, the map's 2 bits apply whole
  const std::vector<byte> pic = Solid(1, 1, 100, 50, 10, 77);
  // Shifting by 2 gives 400, 200 and 40. As 400 passes 255, all three are scaled by 255 / 400 to
  // 255, 127 and 25, which keeps their ratio instead of clipping red alone. Alpha stays 77.
  EXPECT_EQ(Create("lit", 1, 1, IMAGE_OVERBRIGHT_SHIFT, &pic).bytes, (std::vector<byte>{255, 127, 25, 77}));
  const std::vector<byte> dim = Solid(1, 1, 20, 10, 1, 255);
  // The largest shifted value is 80, so nothing needs scaling down and each colour is simply four
  // times as large.
  EXPECT_EQ(Create("dim", 1, 1, IMAGE_OVERBRIGHT_SHIFT, &dim).bytes, (std::vector<byte>{80, 40, 4, 255}));
  EXPECT_EQ(dim[0], 20);  // the caller's picture is left alone
}

TEST_F(ImageTest, UploadFormatsAndTheirPacking) {
  Start();
  Set("r_texturebits", "16");
  std::vector<byte> pic = Solid(2, 1, 255, 0, 128, 255);
  recbackend::Upload up = Create("opaque", 2, 1, 0, &pic);
  EXPECT_EQ(last->internalFormat, 8);
  ASSERT_EQ(up.bytesPerTexel, 2);
  // The packed texel is stored low byte first. Five bits remain of each colour: 255 >> 3 = 31 and
  // 128 >> 3 = 16, with the top bit set for opaque.
  const uint16_t word = (uint16_t)(up.bytes[0] | up.bytes[1] << 8);
  EXPECT_EQ(word, 0x8000 | 31 << 10 | 16);
  // Byte 7 is the second texel's alpha. One value below 255 anywhere in the picture is enough to
  // move the whole image to the format with four alpha bits.
  pic[7] = 254;
  up = Create("clear", 2, 1, 0, &pic);
  EXPECT_EQ(last->internalFormat, 3);
  // r4 << 4 | g4 << 8 | b4 << 12 | a4: 15, 0, 8, 15.
  EXPECT_EQ((uint16_t)(up.bytes[0] | up.bytes[1] << 8), 15 << 4 | 0 << 8 | 8 << 12 | 15);
  // Lightmaps stay at four bytes per texel even while r_texturebits asks for 16.
  up = Create("lm", 2, 1, IMAGE_LIGHTMAP, &pic);
  EXPECT_EQ(last->internalFormat, 37);
  EXPECT_EQ(up.bytesPerTexel, 4);
  Set("r_texturebits", "32");
  Create("deep", 2, 1, 0, &pic);
  EXPECT_EQ(last->internalFormat, 37);
  // The swapped format the converter knows.
  image_t bgra{};
  bgra.internalFormat = 44;
  int32_t bpt = 0;
  // The size argument counts bytes, here two texels. Red and blue trade places, so 255, 0, 128
  // becomes 128, 0, 255. The result is temporary memory that the caller must free, after the
  // comparison.
  byte *packed = R_PackImageData(&bgra, pic.data(), 8, &bpt);
  EXPECT_EQ(bpt, 4);
  EXPECT_EQ(std::vector<byte>(packed, packed + 8), (std::vector<byte>{128, 0, 255, 255, 128, 0, 255, 254}));
  ri.Hunk_FreeTempMemory(packed);
}

TEST_F(ImageTest, ResamplingAndMipFiltersGiveHandComputedTexels) {
  Start();
  // Four texels to two: each output sums two neighbours twice, shifted by 2.
  const byte in[16] = {0, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 255, 0, 0, 0};
  byte out[8];
  // The sums are (0 + 0 + 100 + 100) >> 2 = 50 and (200 + 200 + 255 + 255) >> 2 = 227, the
  // fraction being dropped.
  ResampleTexture(in, 4, 1, out, 2, 1);
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[4], 227);
  // Two to four: each source texel twice.
  byte up[16];
  ResampleTexture(out, 2, 1, up, 4, 1);
  EXPECT_EQ((std::vector<byte>{up[0], up[4], up[8], up[12]}), (std::vector<byte>{50, 50, 227, 227}));
  // One past the widest output allowed. The buffer holds only four texels, so the width has to be
  // refused before anything is written.
  EXPECT_EQ(CatchDrop([&] { ResampleTexture(in, 4, 1, up, 2049, 1); }), "ResampleTexture: max width");

  // One bright texel of 180 at (0, 0) of a 4 x 4 picture.
  auto level = [](int simple) {
    Cvar_SetEx("r_simpleMipMaps", simple ? "1" : "0", true);
    std::vector<byte> pic(4 * 4 * 4, 0);
    pic[0] = 180;
    R_GenerateMipLevel(pic.data(), pic.data(), 4, 4);
    return std::vector<byte>{pic[0], pic[4], pic[8], pic[12]};
  };
  // The lambda captures nothing and so sets the cvar directly rather than through Set; its name is
  // therefore added to the fixture's list by hand.
  changed_.push_back("r_simpleMipMaps");
  // The simple filter averages each 2 x 2 block: 180 / 4 = 45 in the first output, and the bright
  // texel reaches no other.
  EXPECT_EQ(level(1), (std::vector<byte>{45, 0, 0, 0}));
  // The wrapped 4 x 4 weights: 4, 2, 2 and 1 of 36 reach the four outputs.
  EXPECT_EQ(level(0), (std::vector<byte>{20, 10, 10, 5}));
  // A line averages pairs with either filter.
  for (int simple : {0, 1}) {
    Cvar_SetEx("r_simpleMipMaps", simple ? "1" : "0", true);
    byte line[16] = {10, 0, 0, 0, 21, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    // With one side already at 1 there are no 2 x 2 blocks: (10 + 21) / 2 gives 15 rounded down,
    // and (100 + 0) / 2 gives 50.
    R_GenerateMipLevel(line, line, 1, 4);
    EXPECT_EQ(line[0], 15);
    EXPECT_EQ(line[4], 50);
  }
}

TEST_F(ImageTest, ColouredMipLevelsAreTinted) {
  Start();
  Set("r_colorMipLevels", "1");
  const std::vector<byte> pic = Solid(4, 4, 0, 0, 0, 255);
  const recbackend::Upload up = Create("tint", 4, 4, IMAGE_MIPMAP, &pic);
  // Level 1 (the first generated): (255 x 128 + 0) >> 9 = 63 red, alpha (128 x 128 + 255 x 127) >> 9.
  const size_t at = 16 * 4;
  EXPECT_EQ((std::vector<byte>{up.bytes[at], up.bytes[at + 1], up.bytes[at + 2], up.bytes[at + 3]}),
            (std::vector<byte>{63, 0, 0, (byte)((128 * 128 + 255 * 127) >> 9)}));
}

// One start-up of the renderer: the window and device properties and r_overBrightBits going in,
// then the expected overbright shift and the kind of ramp sent to the display. A negative
// overBright asks for the shift and ramp in a window too, and the shift stops at 2.
struct RampCase {
  const char *what;
  bool capable, ignore, offscreen, fullscreen;
  const char *overBright;
  int shift;
  const char *ramp;  // "", "gamma" or "linear"
};

TEST_F(ImageTest, ColourTablesAndTheDisplayRampFollowTheDevice) {
  const RampCase cases[] = {
      {"no ramps, windowed", false, false, false, false, "1", 0, ""},
      {"software, fullscreen", true, true, false, true, "1", 0, "gamma"},
      {"software, negative bits", true, true, false, false, "-1", 0, "gamma"},
      {"software, windowed", true, true, false, false, "1", 0, ""},
      {"hardware, windowed", true, false, false, false, "1", 0, ""},
      {"hardware, fullscreen", true, false, false, true, "1", 1, "gamma"},
      {"hardware, negative bits", true, false, false, false, "-2", 2, "gamma"},
      {"hardware, off-screen", true, false, true, false, "1", 1, "linear"},
      {"no ramps, off-screen, 3 bits", false, false, true, false, "3", 2, ""},
  };
  for (const RampCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts a new renderer. The device properties and cvars must be set before Start,
    // since the shift, the tables and the ramp are checked straight after it without a reapply.
    refimports::Reset();
    recbackend::Reset();
    refimports::Rec().window.gammaRamp = c.capable;
    refimports::Rec().window.fullscreen = c.fullscreen;
    recbackend::Rec().status.offscreen = c.offscreen;
    Set("r_ignorehwgamma", c.ignore ? "1" : "0");
    Set("r_overBrightBits", c.overBright);
    Bind();
    Start();
    EXPECT_EQ(tr.overbrightBits, c.shift);
    EXPECT_EQ(trImages.identityLightByte, c.shift == 0 ? 255 : c.shift == 1 ? 127 : 63);
    const std::vector<std::string> &ramps = refimports::Rec().gammaRamps;
    if (!*c.ramp) {
      EXPECT_TRUE(ramps.empty());
    } else {
      ASSERT_EQ(ramps.size(), 1u);
      for (int i = 0; i < 256; i++) {
        // A gamma ramp doubles per shift and is cut at 255: with shift 1, entry 100 is 200 and
        // entry 128 would be 256, so it becomes 255. The off-screen ramp stays linear although the
        // shift is 1.
        const int expected = c.ramp[0] == 'l' ? i : std::min(255, i << c.shift);
        // The ramp holds consecutive 256-byte tables; the first and third are compared. The cast
        // is needed because the recorded string's char may be signed.
        ASSERT_EQ((byte)ramps[0][i], expected) << i;
        ASSERT_EQ((byte)ramps[0][512 + i], expected) << i;
      }
    }
    // The identity-light image carries the byte.
    const recbackend::Upload &id = recbackend::Rec().uploads[3];
    EXPECT_EQ(id.image, "*identityLight");
    EXPECT_EQ(id.bytes[0], trImages.identityLightByte);
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
    // The renderer is gone after Shutdown; the next pass binds and starts another.
    re = nullptr;
  }
}

TEST_F(ImageTest, GammaAndIntensityTables) {
  Start();
  Set("r_gamma", "2");
  Set("r_intensity", "1.5");
  RE_ReapplyGamma();
  // A gamma of 2 raises to the power 1 / 2: 255 x sqrt(64 / 255) + 0.5 is about 128.2, stored as
  // 128.
  EXPECT_EQ(tr.gammaTable[64], (int)(255 * std::pow(64 / 255.0, 0.5) + 0.5));
  EXPECT_EQ(tr.gammaTable[0], 0);
  EXPECT_EQ(tr.gammaTable[255], 255);
  EXPECT_EQ(trImages.intensityTable[100], 150);
  // 200 x 1.5 = 300 is held at 255 rather than wrapping.
  EXPECT_EQ(trImages.intensityTable[200], 255);
  // Software gamma reaches mipmapped textures after the intensity.
  const std::vector<byte> pic = Solid(1, 1, 100, 100, 100, 255);
  const recbackend::Upload up = Create("gi", 1, 1, IMAGE_MIPMAP, &pic);
  // Intensity takes 100 to 150 first, and that result indexes the gamma table.
  EXPECT_EQ(up.bytes[0], tr.gammaTable[150]);
  EXPECT_FALSE(up.mipmap);  // a 1 x 1 has no chain
}

// Three-digit colours repeat each digit, so 8 becomes 0x88 = 136. Five digits make no colour, so
// that value is tried as an image file name, and when nothing loads the built-in box is used. An
// empty setting goes to the box without any file being read.
TEST_F(ImageTest, DefaultImageFromTheSetting) {
  const struct {
    const char *value;
    byte rgba[4];
    bool box;
  } cases[] = {
      {"#f80", {255, 136, 0, 255}, false},
      {"#0f0", {0, 255, 0, 255}, false},
      {"#00FF7f", {0, 255, 127, 255}, false},
      {"#12345", {255, 255, 255, 255}, true},
      {"", {255, 255, 255, 255}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    refimports::Reset();
    recbackend::Reset();
    Set("r_defaultImage", c.value);
    Bind();
    std::vector<std::string> reads;
    // The replacement reader below captures nothing, so it reaches this pass's list through a
    // static pointer, which must be set again on every pass.
    static std::vector<std::string> *seen;
    seen = &reads;
    ri.FS_ReadFile = [](const char *name, void **buffer) {
      if (name[0] == '#') seen->push_back(name);  // not the start's own shader images
      return FS_ReadFile(name, buffer);
    };
    Start();
    const recbackend::Upload &up = recbackend::Rec().uploads[0];
    EXPECT_EQ(up.image, "*default");
    EXPECT_EQ(std::vector<byte>(up.bytes.begin(), up.bytes.begin() + 4), std::vector<byte>(c.rgba, c.rgba + 4));
    if (c.box) {
      // Byte offset of texel (1, 1) in the 16-wide picture, just inside the white border.
      const size_t inside = (1 * 16 + 1) * 4;
      EXPECT_EQ(std::vector<byte>(up.bytes.begin() + inside, up.bytes.begin() + inside + 4),
                (std::vector<byte>{32, 32, 32, 32}));
    }
    if (c.value[0] == '#' && c.box) {
      EXPECT_EQ(reads, (std::vector<std::string>{"#12345.png", "#12345.tga", "#12345.pcx", "#12345.bmp"}));
      std::vector<std::string> jpegs;
      // JPEG files are loaded through a separate import, so their names appear in its own record
      // and not in reads.
      for (const std::string &name : refimports::Rec().jpegLoads) {
        if (name[0] == '#') jpegs.push_back(name);
      }
      EXPECT_EQ(jpegs, (std::vector<std::string>{"#12345.jpg", "#12345.jpeg"}));
    } else {
      EXPECT_TRUE(reads.empty());
    }
    dvtest::PrintCapture quiet;
    re->Shutdown(3);
    re = nullptr;
  }
}

TEST_F(ImageTest, BuiltInPatterns) {
  Start();
  const auto &uploads = recbackend::Rec().uploads;
  ASSERT_GE(uploads.size(), 6u);
  EXPECT_EQ(uploads[1].bytes, std::vector<byte>(8 * 8 * 4, 0));
  EXPECT_EQ(uploads[2].bytes, std::vector<byte>(8 * 8 * 4, 255));
  // The light spot: 4000 over the squared distance to (7.5, 7.5), cut below 75.
  const std::vector<byte> &spot = uploads[4].bytes;
  // At texel (7, 7) the squared distance is 0.5, giving 8000, which is held at 255. Five texels to
  // the left it is 30.5, giving 131.
  EXPECT_EQ(spot[(7 * 16 + 7) * 4], 255);
  EXPECT_EQ(spot[(7 * 16 + 2) * 4], (int)(4000 / (5.5 * 5.5 + 0.25)));
  EXPECT_EQ(spot[(7 * 16 + 0) * 4], 0);  // 70 is below the cut
  EXPECT_EQ(spot[0], 0);
  // Fog: no opacity on the first row, full opacity far along the last.
  const std::vector<byte> &fog = uploads[5].bytes;
  EXPECT_EQ(fog[3], 0);
  // Alpha of the last texel: row 31, column 255 of a 256 x 32 picture.
  EXPECT_EQ(fog[(31 * 256 + 255) * 4 + 3], 255);
  EXPECT_FLOAT_EQ(R_FogOpacity(0.5f, 0.5f), trImages.fogTable[255]);
  // The first coordinate loses 1 / 512 and is multiplied by 8 x 255 = 2040: 0.008047 x 2040 is
  // 16.4, so entry 16. In the call above the product passes the end of the table and uses its last
  // entry.
  EXPECT_FLOAT_EQ(R_FogOpacity(0.01f, 0.99f), trImages.fogTable[(int)((0.01f - 1.0f / 512) * 2040)]);
}

TEST_F(ImageTest, CreationRefusals) {
  Start();
  const std::string longName(64, 'n');
  EXPECT_EQ(CatchDrop([&] { R_CreateImage(longName.c_str(), nullptr, nullptr, 8, 8, 0); }),
            "R_CreateImage: \"" + longName + "\" is too long");
  // 63 characters is the longest name accepted.
  EXPECT_NE(R_CreateImage(longName.substr(1).c_str(), nullptr, nullptr, 1, 1, 0), nullptr);
  // A picture whose work buffer passes 32 bits names itself and leaves nothing behind.
  glConfig.maxTextureSize = 16384;
  const int before = trImages.numImages;
  EXPECT_EQ(CatchDrop([&] { R_CreateImage("huge", nullptr, nullptr, 16384, 16384, 0); }),
            "R_CreateImage: \"huge\" needs 2147483648 bytes of temporary memory");
  EXPECT_EQ(trImages.numImages, before);
  // The loop ends only because each successful creation raises numImages; the count in the name
  // keeps every name different.
  while (trImages.numImages < MAX_DRAWIMAGES) {
    R_CreateImage(Com_TempFormat("fill%d", trImages.numImages), nullptr, nullptr, 1, 1, 0);
  }
  EXPECT_EQ(CatchDrop([&] { R_CreateImage("one more", nullptr, nullptr, 1, 1, 0); }),
            "R_CreateImage: MAX_DRAWIMAGES hit");
}

TEST_F(ImageTest, FindingReusesImagesAndFallsBackAcrossFormats) {
  Bind();
  static std::vector<std::string> *seen;
  std::vector<std::string> reads;
  seen = &reads;
  ri.FS_ReadFile = [](const char *name, void **buffer) {
    seen->push_back(name);
    return FS_ReadFile(name, buffer);
  };
  Start();
  reads.clear();  // the start looked for its shaders' images
  refimports::Rec().jpegLoads.clear();
  Set("developer", "1");
  image_t *made = R_CreateImage("textures/a/b", nullptr, nullptr, 4, 4, 0);
  {
    dvtest::PrintCapture capture;
    // The image was made without an extension, so the lookup matches by ignoring ".tga". The
    // existing image is returned even though the flags differ; that only earns a warning.
    EXPECT_EQ(R_FindImageFile("textures/a/b.tga", 3), made);
    EXPECT_EQ(capture.text(), "^5WARNING: reused image textures/a/b with mixed flags (0 vs 3)\n");
  }
  {
    dvtest::PrintCapture capture;
    EXPECT_EQ(R_FindImageFile("*white", 5), trImages.whiteImage);
    EXPECT_EQ(capture.text(), "");  // the white image is shared without a word
  }
  EXPECT_TRUE(reads.empty());
  // ".y" is not a known image extension, so it stays part of the name and each format's extension
  // is added after it.
  EXPECT_EQ(R_FindImageFile("textures/x.y", 0), nullptr);
  EXPECT_EQ(reads, (std::vector<std::string>{"textures/x.y.png", "textures/x.y.tga", "textures/x.y.pcx",
                                             "textures/x.y.bmp"}));
  EXPECT_EQ(refimports::Rec().jpegLoads, (std::vector<std::string>{"textures/x.y.jpg", "textures/x.y.jpeg"}));
  // A named format first, then the others; the file found names the image's base name.
  reads.clear();
  const std::string dir = rftest::GameDir() + "/textures";
  std::filesystem::create_directories(dir);
  imagewriter::WriteFile(dir + "/c.pcx", imagewriter::Pcx(imagewriter::PcxSpec(), 2, 2, {1, 2, 3, 4},
                                                          std::vector<uint8_t>(768, 200)));
  // The .tga named in the request is tried first and is not tried again among the other formats.
  // The search stops at the .pcx, the only file present.
  image_t *found = R_FindImageFile("textures/c.tga", IMAGE_MIPMAP);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(reads, (std::vector<std::string>{"textures/c.tga", "textures/c.png", "textures/c.pcx"}));
  EXPECT_STREQ(found->name, "textures/c.tga");
  EXPECT_STREQ(found->baseName, "c.pcx");
  // Names match without regard to case, so this returns the same image.
  EXPECT_EQ(R_FindImageFile("TEXTURES/C.TGA", IMAGE_MIPMAP), found);
  EXPECT_EQ(R_FindImageFile(nullptr, 0), nullptr);
  std::filesystem::remove(dir + "/c.pcx");
}

TEST_F(ImageTest, TextureModeRewritesMipmappedDescriptors) {
  Start();
  EXPECT_EQ(trImages.textureMinMode, 3);
  EXPECT_EQ(trImages.textureMagFilter, 1);
  Create("plain", 4, 4, 0);
  recbackend::Rec().calls.clear();
  R_ApplyTextureMode("gl_nearest");
  // The wait comes first because submitted work may still be using the descriptors. Only *default
  // is rewritten: "plain" and the other built-in images have no mipmaps.
  EXPECT_EQ(recbackend::Log(), "WaitIdle\nUpdateImageDescriptor *default 0 0\n");
  EXPECT_EQ(trImages.textureMinMode, 0);
  recbackend::Rec().calls.clear();
  EXPECT_EQ(Run("r_textureMode GL_LINEAR_MIPMAP_LINEAR"), "");
  // Setting the cvar does nothing to the descriptors by itself; the new mode is picked up when a
  // frame runs.
  Frame();
  EXPECT_EQ(recbackend::Calls("UpdateImageDescriptor"), (std::vector<std::string>{"UpdateImageDescriptor *default 5 1"}));
  dvtest::PrintCapture capture;
  // An unknown name is reported and the mode in force, 5, is kept.
  R_ApplyTextureMode("GL_BILINEAR");
  EXPECT_EQ(capture.text(), "bad texture filter name 'GL_BILINEAR'\n");
  EXPECT_EQ(trImages.textureMinMode, 5);
}

TEST_F(ImageTest, ImageListShowsSizesFormatsAndNames) {
  Start();
  R_CreateImage("textures/big", nullptr, nullptr, 1024, 1024, 0);
  Set("r_texturebits", "16");
  // Made after the switch to 16 bits, so it takes 4 x 4 x 2 = 32 bytes. Its file's base name
  // differs from the image name, which is why the list adds the part after the arrow.
  R_CreateImage("gfx/2d/shown", "gfx/2d/Other.tga", nullptr, 4, 4, 0);
  // The mipmapped *default counts half as much again for its levels, 1024 + 512 = 1536. The sizes
  // add up to 4230432 bytes, or 4131.3 kbytes, shown rounded up as 4132.
  EXPECT_EQ(Run("imagelist"),
            "\n -n- --w-- --h-- type  -size- --name-------\n"
            "   0    16    16 RGBA  1536b  *default\n"
            "   1     8     8 RGBA   256b  *black\n"
            "   2     8     8 RGBA   256b  *white\n"
            "   3     8     8 RGBA   256b  *identityLight\n"
            "   4    16    16 RGBA  1024b  *dlight\n"
            "   5   256    32 RGBA    32kb *fog\n"
            "   6  1024  1024 RGBA     4Mb textures/big\n"
            "   7     4     4 RGBA    32b  gfx/2d/shown => ^3Other.tga\n"
            " -----------------------\n"
            " approx 4132 kbytes\n"
            " 8 total images\n\n");
  tr.frameCount = 5;
  EXPECT_EQ(R_SumTexelsUsedThisFrame(), 0);
  // Image 6 is textures/big in the list above. The sum counts texels, not bytes, and takes only
  // images stamped with the current frame number.
  trImages.images[6]->frameUsed = tr.frameCount;
  EXPECT_EQ(R_SumTexelsUsedThisFrame(), 1024 * 1024);
}

}  // namespace
