// Bitmap fonts through the renderer's export: glyph files decoded field by field, the
// cache of six sizes, and the refusals that leave the caller's record alone.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/renderer/rf_fixture.h"

namespace {

using rftest::RendererTest;

// Writes glyph files into a fonts directory under the game directory, has the renderer register
// them and checks the record and the printed text. Each test starts a renderer of its own, so it
// begins with an empty font cache.
class FontTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    std::filesystem::create_directories(Dir());
    Start();
  }
  void TearDown() override {
    RendererTest::TearDown();
    std::filesystem::remove_all(Dir());
  }
  static std::string Dir() { return rftest::GameDir() + "/fonts"; }
  static void Put(std::string &file, size_t at, int32_t v) {
    // Stores the lowest byte first whatever the host's order; the unsigned cast keeps sign bits
    // out of the shift.
    for (int i = 0; i < 4; i++) file[at + i] = (char)((uint32_t)v >> (8 * i));
  }
  // A glyph file: glyph i has height i and xSkip 1000 + size, s = 0.5, handle 77 and
  // the shader name given; then scale 0.25 and the name "inner".
  static std::string GlyphFile(int size, const std::string &shaderName, size_t length = 20548) {
    // 256 glyphs of 80 bytes take 20480, the scale 4 more and the name field the last 64, which
    // makes 20548.
    std::string file(20548, '\0');
    for (int i = 0; i < 256; i++) {
      const size_t g = (size_t)i * 80;
      Put(file, g, i);
      Put(file, g + 16, 1000 + size);
      float half = 0.5f;
      int32_t bits;
      memcpy(&bits, &half, 4);
      Put(file, g + 28, bits);
      Put(file, g + 44, 77);
      // A name of 32 characters fills the field and leaves no terminator.
      memcpy(&file[g + 48], shaderName.data(), std::min<size_t>(32, shaderName.size()));
    }
    float quarter = 0.25f;
    int32_t bits;
    memcpy(&bits, &quarter, 4);
    Put(file, 20480, bits);
    memcpy(&file[20484], "inner", 5);
    file.resize(length, '\0');
    return file;
  }
  static void Write(int size, const std::string &file) {
    std::ofstream(Dir() + "/fontImage_" + std::to_string(size) + ".dat", std::ios::binary) << file;
  }
  std::string Register(int size, fontGlyphs_t *font, const char *name = "any") {
    dvtest::PrintCapture capture;
    re->RegisterFont(name, size, font);
    return capture.text();
  }
};

TEST_F(FontTest, AGlyphFileDecodesAndTheSecondRequestComesFromTheCache) {
  Write(12, GlyphFile(12, "fonts/glyphs_12"));
  static fontGlyphs_t font, again;
  // Size 0 is served from the file for 12, and the record takes the path as its name, not the one
  // stored in the file.
  EXPECT_EQ(Register(0, &font), "");
  EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");
  EXPECT_EQ(font.glyphs[65].height, 65);
  EXPECT_EQ(font.glyphs[65].xSkip, 1012);
  EXPECT_EQ(font.glyphs[65].s, 0.5f);
  EXPECT_STREQ(font.glyphs[65].shaderName, "fonts/glyphs_12");
  EXPECT_EQ(font.glyphs[65].glyph, 0);  // the file's handle is replaced
  EXPECT_EQ(font.glyphScale, 0.25f);
  // The file changes on disk; the cached record answers.
  Write(12, GlyphFile(99, "fonts/other"));
  // Size 12 finds what the request for size 0 stored, so the xSkip of 1099 now on disk must not
  // appear.
  EXPECT_EQ(Register(12, &again), "");
  EXPECT_EQ(memcmp(&font, &again, sizeof(font)), 0);
}

TEST_F(FontTest, WrongSizesAndMissingNamesLeaveTheRecordAlone) {
  static fontGlyphs_t font, before;
  // A pattern rather than zeros, so that even a cleared record would show in the final comparison.
  memset(&font, 0xAB, sizeof(font));
  before = font;
  // One byte short and one byte over are both refused: the length has to be exactly 20548.
  for (size_t length : {20547u, 20549u}) {
    Write(20, GlyphFile(20, "x", length));
    EXPECT_EQ(Register(20, &font), "^3RE_RegisterFont: FreeType code not available\n");
  }
  EXPECT_EQ(Register(21, &font), "^3RE_RegisterFont: FreeType code not available\n");
  dvtest::PrintCapture capture;
  re->RegisterFont(nullptr, 12, &font);
  EXPECT_EQ(capture.text(), "^3RE_RegisterFont: called with empty name\n");
  EXPECT_EQ(memcmp(&font, &before, sizeof(font)), 0);
}

TEST_F(FontTest, AThirtyTwoCharacterGlyphNameIsCut) {
  Write(16, GlyphFile(16, std::string(32, 'g')));
  static fontGlyphs_t font;
  Register(16, &font);
  // The last of the 32 characters gives way to the terminator.
  EXPECT_EQ(std::string(font.glyphs[0].shaderName), std::string(31, 'g'));
}

TEST_F(FontTest, SixFontsFillTheCacheAndEveryLaterRequestIsRefused) {
  static fontGlyphs_t font;
  for (int size = 1; size <= 6; size++) {
    Write(size, GlyphFile(size, "g"));
    EXPECT_EQ(Register(size, &font), "");
  }
  Write(7, GlyphFile(7, "g"));
  memset(&font, 0, sizeof(font));
  EXPECT_EQ(Register(7, &font), "^3RE_RegisterFont: Too many fonts registered already.\n");
  // Size 3 was registered above, yet the full table is noticed before the lookup, so it is refused
  // as well.
  EXPECT_EQ(Register(3, &font), "^3RE_RegisterFont: Too many fonts registered already.\n");
  EXPECT_EQ(font.name[0], '\0');
  // A restart empties the cache.
  re->Shutdown(0);
  Start();
  EXPECT_EQ(Register(7, &font), "");
  EXPECT_EQ(font.glyphs[0].xSkip, 1007);
}

}  // namespace
