// The image file readers against independent decoders (libpng for PNG, ffmpeg for
// TGA, BMP and PCX) over files our image writer makes, and their refusals of damaged
// and hostile files, with the exact texts.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "imagewriter.h"
#include "renderer/rf_image.h"
#include "tests/renderer/rf_fixture.h"

namespace {

using namespace imagewriter;
using rftest::RendererTest;

// What one decoding attempt gave. The pixels are filled in on success only, while width, height
// and the printed text are taken over in either case.
struct Picture {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string error;   // TGA and BMP
  std::string printed;
};

// Copies the pixels out and gives the decoder's buffer back through the import table it was
// allocated from, so pic must not be used after this call.
std::vector<uint8_t> Take(byte *pic, int w, int h) {
  std::vector<uint8_t> out(pic, pic + (size_t)w * h * 4);
  ri.Free(pic);
  return out;
}

// PNG and PCX: no picture and at most a printed line on failure.
template <typename D>
Picture DecodeQuiet(D decode, const char *name, const std::string &file) {
  // The decoder comes in as a parameter because PNG and PCX share one signature, without the error
  // buffer that TGA and BMP take.
  Picture p;
  byte *pic = nullptr;
  int32_t w = 0, h = 0;
  // Catches prints until the function returns; the text is read right after the decoder so that it
  // holds nothing else.
  dvtest::PrintCapture capture;
  p.ok = decode(name, (const byte *)file.data(), (int32_t)file.size(), &pic, &w, &h);
  p.printed = capture.text();
  // Success hands over a buffer that has to be freed, which Take does. On failure the pointer must
  // still be null, or the caller would own memory it was not told about.
  if (p.ok) p.rgba = Take(pic, w, h);
  else EXPECT_EQ(pic, nullptr);
  p.width = w;
  p.height = h;
  return p;
}

Picture DecodePng(const std::string &file) { return DecodeQuiet(R_DecodePNG, "t.png", file); }
Picture DecodePcx(const std::string &file) { return DecodeQuiet(R_DecodePCX, "t.pcx", file); }

// The counterpart for TGA and BMP, whose decoders put the reason for a refusal into a buffer of
// the caller's. Warnings on a file that does load are still printed, so the two texts are kept
// apart.
template <typename D>
Picture DecodeLoud(D decode, const char *name, const std::string &file) {
  Picture p;
  byte *pic = nullptr;
  int32_t w = 0, h = 0;
  char error[1024];
  dvtest::PrintCapture capture;
  p.ok = decode(name, (const byte *)file.data(), (int32_t)file.size(), &pic, &w, &h, error,
                (int32_t)sizeof(error));
  p.printed = capture.text();
  p.error = error;
  if (p.ok) p.rgba = Take(pic, w, h);
  else EXPECT_EQ(pic, nullptr);
  p.width = w;
  p.height = h;
  return p;
}

Picture DecodeTga(const std::string &file) { return DecodeLoud(R_DecodeTGA, "t.tga", file); }
Picture DecodeBmp(const std::string &file) { return DecodeLoud(R_DecodeBMP, "t.bmp", file); }


// libpng with every transform that gives 8-bit RGBA: palette and low depths expanded,
// tRNS to alpha, grey to RGB, the high byte of 16-bit samples, opaque filler.
std::vector<uint8_t> LibPng(const std::string &file, int *width, int *height) {
  // With no error handlers given, libpng reports an error on its own and jumps to the point set by
  // setjmp below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Source {
    const std::string *file;
    size_t at;
  } src{&file, 0};
  // Feeds libpng from the string instead of a file; the position lives in src, which therefore has
  // to outlast all the reading calls.
  png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
    Source *s = (Source *)png_get_io_ptr(p);
    memcpy(out, s->file->data() + s->at, n);
    s->at += n;
  });
  std::vector<uint8_t> out;
  // Has to stand before the first reading call, since an error in any of them returns here. The
  // empty result is how a caller learns that libpng refused the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_read_info(png, info);
  png_set_expand(png);
  png_set_tRNS_to_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_strip_16(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Lets png_read_image run the passes of an interlaced file into the same rows.
  png_set_interlace_handling(png);
  // Puts the requested transforms into effect, so it has to follow all of them and precede the
  // reading. After it each row holds four bytes a pixel, which is what the buffer below is sized
  // for.
  png_read_update_info(png, info);
  *width = (int)png_get_image_width(png, info);
  *height = (int)png_get_image_height(png, info);
  out.resize((size_t)*width * *height * 4);
  std::vector<png_bytep> rows(*height);
  // The rows point into out, top row first, so out must not be resized from here on.
  for (int y = 0; y < *height; y++) rows[y] = &out[(size_t)y * *width * 4];
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// ffmpeg's decoding of a file, as raw frames of the given pixel format.
std::vector<uint8_t> Ffmpeg(const std::string &file, const char *ext, const char *format) {
  // The directory has to last until the command has finished, as ffmpeg reads its input from
  // there.
  dvtest::TempDir dir;
  const std::string path = dir.str() + "/in." + ext;
  WriteFile(path, file);
  const std::string command =
      "ffmpeg -nostdin -v error -i " + path + " -f rawvideo -pix_fmt " + format + " - 2>/dev/null";
  // A failing command does not stop the test here: it gives no bytes, and the comparison in the
  // caller then fails. The command's own messages are thrown away.
  FILE *pipe = popen(command.c_str(), "r");
  std::vector<uint8_t> out;
  if (!pipe) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

// Repeatable scattered samples, each within its depth: the index is multiplied in 32 bits with
// wrap-around, shifted down by 9 and masked. At depth 4, index 1 gives 2654435761 >> 9 = 5184444,
// and its low four bits are 12. Masking also keeps palette indexes below 1 << depth.
std::vector<uint16_t> Samples(int colorType, int depth, uint32_t w, uint32_t h) {
  std::vector<uint16_t> out;
  const int channels = PngChannels(colorType);
  const uint32_t top = (1u << depth) - 1;
  for (uint32_t i = 0; i < w * h * (uint32_t)channels; i++) {
    out.push_back((uint16_t)((i * 2654435761u >> 9) & top));
  }
  return out;
}

// Calls the decoders directly on files built in memory. Start is not called, so what is tested
// here works before the renderer is registered.
class ImageReaderTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Bind();  // the readers allocate and print through the import table
  }
};

TEST_F(ImageReaderTest, PngMatrixDecodesAsLibpngDoes) {
  // The combinations of colour type and bit depth that the PNG standard allows; others are refusal
  // cases in the next test.
  const struct {
    int type;
    std::vector<int> depths;
  } kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const auto &k : kinds) {
    for (int depth : k.depths) {
      for (int interlace = 0; interlace < 2; interlace++) {
        for (bool trns : {false, true}) {
          // PNG forbids tRNS for the two types that carry an alpha channel of their own.
          if (trns && (k.type == 4 || k.type == 6)) continue;
          SCOPED_TRACE(testing::Message() << "type " << k.type << " depth " << depth << " interlace "
                                          << interlace << " trns " << trns);
          PngSpec spec;
          // 13 x 11 divides by no power of two: at depth 1 a row is 13 bits, so its second byte is
          // partly padding, and the interlace passes get widths and heights that differ.
          spec.width = 13;
          spec.height = 11;
          spec.colorType = k.type;
          spec.depth = depth;
          spec.interlace = interlace;
          spec.idatSplit = interlace ? 40 : 0;
          std::vector<uint16_t> samples = Samples(k.type, depth, spec.width, spec.height);
          if (k.type == 3) {
            // One entry for each value a sample can take, so no index points past the palette.
            for (int i = 0; i < (1 << depth); i++) {
              spec.palette.insert(spec.palette.end(), {(uint8_t)(i * 3), (uint8_t)(255 - i), (uint8_t)(i * 7)});
            }
            // Two alphas only: index 0 becomes clear, index 1 gets 77, and every later entry stays
            // opaque.
            if (trns) spec.trns = {0, 77};
          } else if (trns && k.type == 0) {
            // The transparent grey is taken from the picture itself, so at least that pixel
            // matches. It is written as two bytes, high byte first, even at low depths.
            const uint16_t v = samples[5];
            spec.trns = {(uint8_t)(v >> 8), (uint8_t)v};
          } else if (trns && k.type == 2) {
            // The same for RGB: samples 9 to 11 are the channels of the fourth pixel, and a match
            // needs all three.
            for (int c = 0; c < 3; c++) {
              spec.trns.push_back((uint8_t)(samples[c + 9] >> 8));
              spec.trns.push_back((uint8_t)samples[c + 9]);
            }
          }
          const std::string file = Png(spec, samples);
          int w = 0, h = 0;
          const std::vector<uint8_t> expected = LibPng(file, &w, &h);
          // An empty result means libpng refused the file, which would make the comparison below
          // worthless.
          ASSERT_FALSE(expected.empty());
          const Picture ours = DecodePng(file);
          ASSERT_TRUE(ours.ok);
          EXPECT_EQ(ours.width, w);
          EXPECT_EQ(ours.height, h);
          EXPECT_EQ(ours.rgba, expected);
        }
      }
    }
  }
}

TEST_F(ImageReaderTest, PngCasesOfTheirOwn) {
  // A wrong CRC still loads.
  PngSpec spec;
  spec.width = 4;
  spec.height = 3;
  spec.badCrc = true;
  EXPECT_TRUE(DecodePng(Png(spec, Samples(6, 8, 4, 3))).ok);

  // 16-bit grey with tRNS 0x1234: only raw 0x1234 is clear, not 0x12xx.
  PngSpec grey;
  grey.width = 3;
  grey.colorType = 0;
  grey.depth = 16;
  grey.trns = {0x12, 0x34};
  // The first two samples both shrink to 0x12, so the test for transparency has to use the full 16
  // bits, before the low byte is dropped.
  Picture p = DecodePng(Png(grey, {0x1234, 0x1235, 0x3412}));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rgba, (std::vector<uint8_t>{0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255, 0x34, 0x34, 0x34, 255}));

  // RGBA with tRNS, a PLTE of 300 entries, a tRNS of 257 palette alphas: no picture.
  PngSpec rgbaTrns;
  rgbaTrns.trns = {0, 1};
  EXPECT_FALSE(DecodePng(Png(rgbaTrns, {1, 2, 3, 4})).ok);
  PngSpec bigPalette;
  bigPalette.colorType = 3;
  // 900 bytes of palette, 44 entries more than the 256 that an 8-bit index can reach.
  bigPalette.palette.assign(300 * 3, 9);
  EXPECT_FALSE(DecodePng(Png(bigPalette, {0})).ok);
  PngSpec longTrns;
  longTrns.colorType = 3;
  longTrns.palette.assign(3, 9);
  longTrns.trns.assign(257, 1);
  EXPECT_FALSE(DecodePng(Png(longTrns, {0})).ok);

  // Interlaced 1 x 1 grey: only pass 1 has data, two inflated bytes; three is a mismatch.
  PngSpec one;
  one.colorType = 0;
  one.interlace = 1;
  p = DecodePng(Png(one, {200}));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rgba, (std::vector<uint8_t>{200, 200, 200, 255}));
  // The explicit lengths are needed because the strings begin with a zero byte. That byte is the
  // row's filter type, and the next one is the grey sample.
  const std::string two("\0\x50", 2), three("\0\x50\x50", 3), shortRaw("\0", 1);
  // The spec keeps a pointer to the string, not a copy, so the string has to live until Png has
  // run.
  one.rawOverride = &two;
  EXPECT_TRUE(DecodePng(Png(one, {})).ok);
  one.rawOverride = &three;
  EXPECT_FALSE(DecodePng(Png(one, {})).ok);
  one.rawOverride = &shortRaw;
  EXPECT_FALSE(DecodePng(Png(one, {})).ok);

  // An unknown filter byte, an unknown depth, a missing palette: no picture.
  PngSpec filter;
  filter.width = filter.height = 4;
  filter.badFilterRow = 2;
  EXPECT_FALSE(DecodePng(Png(filter, Samples(6, 8, 4, 4))).ok);
  PngSpec depth;
  depth.depth = 4;
  EXPECT_FALSE(DecodePng(Png(depth, {1, 2, 3, 4})).ok);
  PngSpec noPalette;
  noPalette.colorType = 3;
  EXPECT_FALSE(DecodePng(Png(noPalette, {0})).ok);
}

TEST_F(ImageReaderTest, PngHeadersClaimingHugeSizesAreRefusedBeforeAnyAllocation) {
  int allocations = 0;
  // A lambda assigned to the import table's function pointer cannot capture, so it reaches the
  // count through this static pointer.
  static int *counter;
  counter = &allocations;
  ri.Malloc = [](int32_t size) {
    (*counter)++;
    return Z_TagMalloc(size, TAG_RENDERER);
  };
  const struct {
    uint32_t w, h;
    const char *printed;
  } cases[] = {
      {0, 5, "^3t.png: invalid image size\n"},
      {0x20000000, 1, "^3t.png: invalid image size\n"},
      {0x10000, 0x10000, "^3t.png: invalid image size\n"},  // 32 bits would wrap to 0
      {8193, 8192, "^3t.png: invalid image size\n"},
      {8192, 8192, ""},  // allowed in size, but a few bytes cannot fill it
  };
  // 16-bit RGBA takes 8 bytes a pixel, so 0x20000000 x 1 would come to 2^32 bytes and 0x10000 x
  // 0x10000 to 2^32 pixels; both are 0 in 32 bits. 8192 x 8192 is the largest square let through,
  // and 8193 columns are already too many.
  for (const auto &c : cases) {
    PngSpec spec;
    spec.width = c.w;
    spec.height = c.h;
    spec.depth = 16;
    // 100 zero bytes are far less than any of the allowed sizes needs, so the last case must fail
    // on the amount of data and not on its header.
    const std::string raw(100, '\0');
    spec.rawOverride = &raw;
    const Picture p = DecodePng(Png(spec, {}));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.printed, c.printed) << c.w << " x " << c.h;
  }
  // One total for all the cases: even the size that passes the limit must be turned down before
  // its 8192 x 8192 buffer is asked for.
  EXPECT_EQ(allocations, 0);
}

// ---------------------------------------------------------------- TGA

TEST_F(ImageReaderTest, TgaDecodesAsFfmpegDoes) {
  // Rows of 37 make the 90 equal texels set below, numbers 100 to 189, begin in the middle of row
  // 2 and end in row 5.
  const int w = 37, h = 9;
  std::vector<uint8_t> rgba = TestRgba(w, h, true);
  // Long runs so run-length packets cross rows.
  for (int i = 0; i < 90; i++) memcpy(&rgba[(size_t)(100 + i) * 4], &rgba[400], 4);
  const struct {
    int type, bits;
  } kinds[] = {{2, 24}, {2, 32}, {3, 8}, {10, 24}, {10, 32}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " bits " << k.bits);
    TgaSpec spec;
    spec.type = k.type;
    spec.bits = k.bits;
    spec.id = "made by a test";
    std::vector<uint8_t> source = rgba;
    if (k.bits == 8) {
      for (size_t i = 0; i < source.size(); i += 4) {
        // Eight bits hold a single grey value, so the source gets equal channels and full alpha
        // before it is written.
        source[i + 1] = source[i + 2] = source[i];
        source[i + 3] = 255;
      }
    }
    const std::string file = Tga(spec, w, h, source);
    const Picture ours = DecodeTga(file);
    ASSERT_TRUE(ours.ok) << ours.error;
    EXPECT_EQ(ours.width, w);
    EXPECT_EQ(ours.height, h);
    // Compared with ffmpeg's decoding and not with the source, since a 24-bit file has lost the
    // source's alpha.
    EXPECT_EQ(ours.rgba, Ffmpeg(file, "tga", "rgba"));
  }
}

TEST_F(ImageReaderTest, TgaTopDownBitWarnsAndIsIgnored) {
  std::vector<uint8_t> rgba = TestRgba(3, 4, false);
  TgaSpec plain, topDown;
  topDown.topDown = true;
  const Picture a = DecodeTga(Tga(plain, 3, 4, rgba));
  const Picture b = DecodeTga(Tga(topDown, 3, 4, rgba));
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.printed, "");
  EXPECT_EQ(b.printed, "^3WARNING: 't.tga' TGA file header declares top-down image, ignoring\n");
  EXPECT_EQ(a.rgba, rgba);
  EXPECT_EQ(b.rgba, rgba);  // flipped as a bottom-up file, whatever the bit says
}

TEST_F(ImageReaderTest, TgaRunLengthPacketFillsTheEndOfOneRowAndTheStartOfTheNext) {
  // 3 x 2, file rows bottom-up: a raw packet of 2, then a run of 4 across the row end.
  std::string file(18, '\0');
  // The header bytes that matter: 2 is the type (10, run-length RGB), 12 and 14 are the low bytes
  // of width and height, 16 is the bits per pixel.
  file[2] = 10;
  file[12] = 3;
  file[14] = 2;
  file[16] = 24;
  // 0x01 announces 1 + 1 raw texels, and 0x83 has the top bit set for a run of 3 + 1. Texels are
  // stored blue first, so the bytes 1, 2, 3 come out as 3, 2, 1.
  file += std::string("\x01\x01\x02\x03\x04\x05\x06\x83\x07\x08\x09", 11);
  const Picture p = DecodeTga(file);
  ASSERT_TRUE(p.ok) << p.error;
  // Top row is the second file row: all run texels; bottom row starts with the raw ones.
  EXPECT_EQ(p.rgba, (std::vector<uint8_t>{9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255,  //
                                          3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}));
  // The same without the run's pixel is truncated.
  EXPECT_EQ(DecodeTga(file.substr(0, file.size() - 3)).error, "LoadTGA: file truncated (t.tga)");
}

TEST_F(ImageReaderTest, TgaRefusalsSayWhy) {
  const std::vector<uint8_t> rgba = TestRgba(4, 4, false);
  // Builds a 4 x 4 file with one thing changed. It takes a plain function pointer, so the changes
  // are lambdas without captures.
  auto with = [&](void (*change)(TgaSpec &)) {
    TgaSpec spec;
    change(spec);
    return Tga(spec, 4, 4, rgba);
  };
  std::string noId = with([](TgaSpec &s) { s.id = "id"; });
  // 18 header bytes and one more, while the first byte claims an identifier of 5: the length check
  // has to count the identifier too.
  noId.resize(19);
  noId[0] = 5;
  const std::string uncompressed = Tga(TgaSpec(), 4, 4, rgba);
  std::string rle = with([](TgaSpec &s) { s.type = 10; });
  std::string grey16 = with([](TgaSpec &s) { s.type = 3; s.bits = 8; });
  // Patched after writing, so the pixel data is still that of an 8-bit file. A grey file passes
  // the check for 24 or 32 bits that stops type 2, and is caught later, by the pixel size.
  grey16[16] = 16;
  const struct {
    std::string file;
    const char *error;
  } cases[] = {
      {uncompressed.substr(0, 17), "LoadTGA: header too short (t.tga)"},
      {with([](TgaSpec &s) { s.type = 1; }), "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported"},
      {with([](TgaSpec &s) { s.colormapType = 1; }), "LoadTGA: colormaps not supported"},
      {with([](TgaSpec &s) { s.bits = 16; }), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)"},
      {with([](TgaSpec &s) { s.claimedWidth = 0; }), "LoadTGA: t.tga has an invalid image size"},
      {with([](TgaSpec &s) { s.claimedWidth = 65535; s.claimedHeight = 65535; }), "LoadTGA: t.tga has an invalid image size"},
      {noId, "LoadTGA: header too short (t.tga)"},
      {uncompressed.substr(0, uncompressed.size() - 1), "LoadTGA: file truncated (t.tga)"},
      {with([](TgaSpec &s) { s.claimedHeight = 8000; }), "LoadTGA: file truncated (t.tga)"},
      {rle.substr(0, rle.size() - 1), "LoadTGA: file truncated (t.tga)"},
      {with([](TgaSpec &s) { s.type = 10; s.claimedWidth = 8192; s.claimedHeight = 8192; }), "LoadTGA: file truncated (t.tga)"},
      {grey16, "LoadTGA: illegal pixel_size '16' in file 't.tga'"},
  };
  // The list mixes claims beyond the size limit, which fail as an invalid size, with claims that
  // are within it but lack the data, such as 8192 x 8192 in a tiny file, which fail as truncated.
  for (const auto &c : cases) {
    const Picture p = DecodeTga(c.file);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// ---------------------------------------------------------------- BMP

TEST_F(ImageReaderTest, BmpDecodesAsFfmpegDoes) {
  const int w = 8, h = 5;  // rows of whole 4-byte words, so padding and ours agree
  std::vector<uint8_t> rgba = TestRgba(w, h, false);
  // The 16-bit depth is left to the second half, because there the comparison has to be made
  // before the channels are widened.
  for (int bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    BmpSpec spec;
    spec.bits = bits;
    const std::string file = Bmp(spec, w, h, rgba);
    const Picture ours = DecodeBmp(file);
    ASSERT_TRUE(ours.ok) << ours.error;
    // ffmpeg leaves a 32-bit file's fourth byte alone (our alpha): compare colours.
    std::vector<uint8_t> theirs = Ffmpeg(file, "bmp", "rgba");
    ASSERT_EQ(theirs.size(), ours.rgba.size());
    for (size_t i = 3; i < theirs.size(); i += 4) theirs[i] = 255;
    std::vector<uint8_t> mine = ours.rgba;
    EXPECT_EQ(mine, theirs);
  }
  // 16 bits: ffmpeg's 5-5-5 words, widened our way.
  BmpSpec spec;
  spec.bits = 16;
  const std::string file = Bmp(spec, w, h, rgba);
  // The file is decoded twice, to RGBA by the reader and to raw 5-5-5 words by ffmpeg; the loop
  // then widens the words itself.
  const Picture ours = DecodeBmp(file);
  ASSERT_TRUE(ours.ok);
  const std::vector<uint8_t> words = Ffmpeg(file, "bmp", "rgb555le");
  ASSERT_EQ(words.size(), (size_t)w * h * 2);
  for (int i = 0; i < w * h; i++) {
    // The words come low byte first.
    const int v = words[i * 2] | words[i * 2 + 1] << 8;
    // Each mask and shift moves five bits to the top of a byte and leaves the low three at zero: a
    // full 31 becomes 248, not 255.
    const uint8_t expected[4] = {(uint8_t)((v & 0x7C00) >> 7), (uint8_t)((v & 0x03E0) >> 2),
                                 (uint8_t)((v & 0x1F) << 3), 255};
    ASSERT_EQ(memcmp(&ours.rgba[i * 4], expected, 4), 0) << i;
  }
}

TEST_F(ImageReaderTest, BmpCasesOfTheirOwn) {
  // Width 3 at 24 bits reads 9 bytes a row: no padding between rows.
  const std::vector<uint8_t> rgba = TestRgba(3, 2, false);
  BmpSpec spec;
  Picture p = DecodeBmp(Bmp(spec, 3, 2, rgba));
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.rgba, rgba);
  // A negative height is its magnitude, the rows still bottom-up.
  spec.negativeHeight = true;
  p = DecodeBmp(Bmp(spec, 3, 2, rgba));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.rgba, rgba);
  // 32 bits keep their alpha.
  const std::vector<uint8_t> clear = TestRgba(3, 2, true);
  BmpSpec alpha;
  alpha.bits = 32;
  p = DecodeBmp(Bmp(alpha, 3, 2, clear));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rgba, clear);
  // The 16-bit word 0x7FFF gives 248 in every channel.
  std::string word = Bmp(BmpSpec{.bits = 16}, 1, 1, {0, 0, 0, 255});
  // The pixel data begins at 54, after 14 bytes of file header and 40 of picture header; the word
  // is stored low byte first.
  word[54] = '\xFF';
  word[55] = '\x7F';
  p = DecodeBmp(word);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rgba, (std::vector<uint8_t>{248, 248, 248, 255}));
}

TEST_F(ImageReaderTest, BmpRefusalsComeInTheirOrder) {
  const std::vector<uint8_t> rgba = TestRgba(4, 4, false);
  auto with = [&](void (*change)(BmpSpec &)) {
    BmpSpec spec;
    change(spec);
    return Bmp(spec, 4, 4, rgba);
  };
  const std::string good = with([](BmpSpec &) {});
  // An 8-bit file has a palette of 256 x 4 bytes behind the 54 header bytes, 1078 in all, so a cut
  // to 1077 is one byte short.
  std::string palette8 = with([](BmpSpec &s) { s.bits = 8; });
  // INT32_MIN has no positive counterpart in 32 bits, so the reader must refuse it rather than
  // rely on its magnitude.
  std::string huge = with([](BmpSpec &s) { s.claimedWidth = 0x7FFFFFFF; s.claimedHeight = INT32_MIN; });
  // Several rows carry two faults at once, and the text expected shows which check comes first:
  // offset, magic, file size, compression, then bit depth. The 102 is 54 header bytes plus 4 x 4
  // texels of 3 bytes. Reordering the checks changes these texts.
  const struct {
    std::string file;
    const char *error;
  } cases[] = {
      {good.substr(0, 53), "LoadBMP: header too short (t.bmp)"},
      {palette8.substr(0, 1077), "LoadBMP: header too short (t.bmp)"},
      // Both a bad magic and a bad offset: the offset is checked first.
      {with([](BmpSpec &s) { s.claimedOffset = 5000; s.magic[0] = 'X'; }), "LoadBMP: invalid offset value in header (t.bmp)"},
      // A bad magic and a wrong size field: the magic first.
      {with([](BmpSpec &s) { s.magic[1] = 'A'; s.claimedFileSize = 9; }), "LoadBMP: only Windows-style BMP files supported (t.bmp)"},
      {with([](BmpSpec &s) { s.claimedFileSize = 9; s.compression = 1; }), "LoadBMP: header size does not match file size (9 vs. 102) (t.bmp)"},
      {with([](BmpSpec &s) { s.compression = 1; s.bits = 4; }), "LoadBMP: only uncompressed BMP files supported (t.bmp)"},
      {with([](BmpSpec &s) { s.bits = 4; }), "LoadBMP: monochrome and 4-bit BMP files not supported (t.bmp)"},
      {with([](BmpSpec &s) { s.bits = 12; }), "LoadBMP: illegal pixel_size '12' in file 't.bmp'"},
      {with([](BmpSpec &s) { s.claimedWidth = 0; }), "LoadBMP: t.bmp has an invalid image size"},
      {with([](BmpSpec &s) { s.claimedHeight = 0; }), "LoadBMP: t.bmp has an invalid image size"},
      {huge, "LoadBMP: t.bmp has an invalid image size"},
      {with([](BmpSpec &s) { s.claimedHeight = 8193; s.claimedWidth = 8192; }), "LoadBMP: t.bmp has an invalid image size"},
      {with([](BmpSpec &s) { s.claimedHeight = 5; }), "LoadBMP: file truncated (t.bmp)"},
      {with([](BmpSpec &s) { s.claimedHeight = -8000; s.claimedWidth = 8000; }), "LoadBMP: file truncated (t.bmp)"},
  };
  for (const auto &c : cases) {
    const Picture p = DecodeBmp(c.file);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// ---------------------------------------------------------------- PCX

std::vector<uint8_t> Palette() {
  // Red alone tells the 256 entries apart, so a wrong index cannot give the right colour.
  std::vector<uint8_t> out;
  for (int i = 0; i < 256; i++) out.insert(out.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 5)});
  return out;
}

std::vector<uint8_t> Indexes(int w, int h) {
  std::vector<uint8_t> out;
  // Nine equal indexes, then eight changing ones, over and over; as 17 does not divide the width
  // of 20, some runs meet a row's end. The value 200 has its two top bits set, which PCX reserves
  // for run counts, so even a single one needs a count byte before it.
  for (int i = 0; i < w * h; i++) out.push_back((uint8_t)(i % 17 < 9 ? 200 : i * 3));
  return out;
}

TEST_F(ImageReaderTest, PcxDecodesAsFfmpegDoes) {
  const int w = 20, h = 7;
  // The first round ends runs at each row's end, as other decoders expect; the second lets them
  // cross.
  for (bool across : {false, true}) {
    PcxSpec spec;
    spec.runsAcrossRows = across;
    const std::string file = Pcx(spec, w, h, Indexes(w, h), Palette());
    const Picture ours = DecodePcx(file);
    ASSERT_TRUE(ours.ok) << ours.printed;
    if (!across) {
      EXPECT_EQ(ours.rgba, Ffmpeg(file, "pcx", "rgba"));
    }
    // Runs across rows are ours alone (the line length is not used); check by hand.
    const std::vector<uint8_t> pal = Palette(), idx = Indexes(w, h);
    // Looks each index up by hand, which checks both kinds of file, also the one that has no
    // second decoder to be compared with.
    for (int i = 0; i < w * h; i++) {
      const uint8_t e[4] = {pal[idx[i] * 3], pal[idx[i] * 3 + 1], pal[idx[i] * 3 + 2], 255};
      ASSERT_EQ(memcmp(&ours.rgba[i * 4], e, 4), 0) << i;
    }
  }
}

TEST_F(ImageReaderTest, PcxRefusalsAndLimits) {
  const std::vector<uint8_t> pal = Palette();
  auto file = [&](int w, int h, void (*change)(PcxSpec &)) {
    PcxSpec spec;
    change(spec);
    return Pcx(spec, w, h, Indexes(w, h), pal);
  };
  // 1023 is the widest picture accepted; 1024 is the first refused.
  EXPECT_TRUE(DecodePcx(file(1023, 2, [](PcxSpec &) {})).ok);
  const std::string wide = file(1024, 2, [](PcxSpec &) {});
  std::string runOut = file(6, 5, [](PcxSpec &) {});
  runOut.erase(128 + 3, 3);  // the data runs out before the palette marker
  std::string lastRun = file(6, 1, [](PcxSpec &) {});
  // The palette block is 769 bytes, a marker and 256 x 3 colours, so this goes right before it.
  // 0xFF means 63 repeats of index 5, although the picture is already full; the surplus has to be
  // dropped without an error.
  lastRun.insert(lastRun.size() - 769, "\xFF\x05", 2);  // a run past the picture's end
  // The cuts at 127 and 129 lie on either side of the 128-byte header. At 129 the too wide picture
  // is refused for its size, while the 4 x 4 one gets as far as the missing palette, so the header
  // is judged before the palette is looked for. The 1000 x 1000 file has a marker and palette put
  // back after the cut, which leaves the pixel data as the only thing missing.
  const struct {
    std::string file;
    bool ok;
    const char *printed;
  } cases[] = {
      {wide, false, "Bad or unsupported pcx file t.pcx (1024x2@8)\n"},
      {file(4, 4, [](PcxSpec &s) { s.version = 3; }), false, "Bad or unsupported pcx file t.pcx (4x4@8)\n"},
      {file(4, 4, [](PcxSpec &s) { s.planes = 3; }), false, "Bad or unsupported pcx file t.pcx (4x4@8)\n"},
      {wide.substr(0, 127), false, "PCX truncated: t.pcx\n"},
      {wide.substr(0, 129), false, "Bad or unsupported pcx file t.pcx (1024x2@8)\n"},
      {file(4, 4, [](PcxSpec &) {}).substr(0, 129), false, "PCX missing palette: t.pcx\n"},
      {file(4, 4, [](PcxSpec &s) { s.withPalette = false; }), false, "PCX missing palette: t.pcx\n"},
      {runOut, false, "PCX file truncated: t.pcx\n"},
      {file(1000, 1000, [](PcxSpec &s) { s.claimedWidth = 1000; }).substr(0, 2000) + std::string(1, 12) + std::string(768, 0), false, "PCX file truncated: t.pcx\n"},
      {lastRun, true, ""},
  };
  for (const auto &c : cases) {
    const Picture p = DecodePcx(c.file);
    EXPECT_EQ(p.ok, c.ok) << c.printed;
    EXPECT_EQ(p.printed, c.printed);
  }
}

// ---------------------------------------------------------------- through the files

TEST_F(ImageReaderTest, ReadersTakeFilesAndRaiseTheirErrorsAsDrops) {
  const std::string dir = rftest::GameDir() + "/readers";
  std::filesystem::create_directories(dir);
  WriteFile(dir + "/ok.tga", Tga(TgaSpec(), 2, 2, TestRgba(2, 2, true)));
  WriteFile(dir + "/bad.bmp", std::string("BM") + std::string(60, '\0'));
  WriteFile(dir + "/j.jpg", Jpeg(8, 8, std::vector<uint8_t>(8 * 8 * 3, 128), 95));
  // A junk value that is not null, so that a null after a failed load proves the reader cleared
  // it. It must not be freed or read.
  byte *pic = (byte *)1;
  int32_t w = -1, h = -1;
  LoadTGA("readers/ok.tga", &pic, &w, &h);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  ri.Free(pic);
  pic = (byte *)1;
  // A missing file raises no error: the picture is null and the width 0, and the caller has to
  // check for it.
  R_LoadPNG("readers/missing.png", &pic, &w, &h);
  EXPECT_EQ(pic, nullptr);
  EXPECT_EQ(w, 0);
  // 2 + 60 bytes make a file of 62 whose size field is zero. The same refusal that the decoder
  // returns as text arrives here as a drop, with the path as the name.
  EXPECT_EQ(CatchDrop([&] { LoadBMP("readers/bad.bmp", &pic, &w, &h); }),
            "LoadBMP: header size does not match file size (0 vs. 62) (readers/bad.bmp)");
  EXPECT_EQ(pic, nullptr);
  // JPEG goes to slot 40 with the picture set absent first.
  pic = (byte *)1;
  R_LoadJPEG("readers/j.jpg", &pic, &w, &h);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(w, 8);
  ri.Free(pic);
  pic = (byte *)1;
  R_LoadJPEG("readers/none.jpg", &pic, &w, &h);
  EXPECT_EQ(pic, nullptr);
  // Both names are listed, so the missing file was also passed on to the import instead of being
  // turned down by the renderer.
  EXPECT_EQ(refimports::Rec().jpegLoads, (std::vector<std::string>{"readers/j.jpg", "readers/none.jpg"}));
}

}  // namespace
