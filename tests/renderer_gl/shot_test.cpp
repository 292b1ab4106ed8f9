// Read-backs on the fake table: buffer alignment, row strides by the driver's pack
// alignment, and the TGA and BMP files made from them, header byte by byte; captures
// wait for the second frame and are taken before the swap.
#include <fstream>
#include <iterator>

#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;

class GLShot : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    Start();
  }
  static std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The fake driver's byte at (row r, byte i of the row).
  static uint8_t Pattern(int r, int i) { return (uint8_t)((i + r * 7) & 0xFF); }
};

TEST_F(GLShot, ReadPixelsAlignsTheBufferAndFollowsThePackAlignment) {
  struct Case {
    int width, pack, rowAlign, header;
    int padding;
  } cases[] = {
      {1366, 4, 4, 54, 2},  // 4098 bytes a row, 4100 in the driver
      {801, 1, 1, 18, 0},
      {801, 8, 1, 0, 5},    // 2403 to 2408
      {801, 2, 4, 54, 1},   // the driver's rows, whatever room the caller asked for
      {5, 2, 1, 0, 1},
      {4, 4, 1, 0, 0},
  };
  for (const Case &c : cases) {
    fakegl::D().integers[GL_PACK_ALIGNMENT] = c.pack;
    int32_t offset = c.header, padding = -1;
    byte *allocation = RB_ReadPixels(0, 0, c.width, 3, &offset, &padding, c.rowAlign);
    ASSERT_NE(allocation, nullptr);
    const byte *pixels = allocation + offset;
    EXPECT_EQ((uintptr_t)pixels % 16, 0u) << c.width;
    EXPECT_GE(offset, c.header);
    EXPECT_LT(offset, c.header + 16);
    EXPECT_EQ(padding, c.padding) << c.width << " " << c.pack;
    const int stride = c.width * 3 + padding;
    EXPECT_EQ(pixels[0], Pattern(0, 0));
    EXPECT_EQ(pixels[stride * 2 + 4], Pattern(2, 4));
    EXPECT_EQ(pixels[stride * 2 + c.width * 3 - 1], Pattern(2, c.width * 3 - 1));
    ri.Hunk_FreeTempMemory(allocation);
  }
  int32_t offset = 0, padding = 0;
  EXPECT_EQ(RB_ReadPixels(0, 0, 0, 3, &offset, &padding, 1), nullptr);
}

TEST_F(GLShot, TheTableReadBackPacksTheDriversRows) {
  fakegl::D().integers[GL_PACK_ALIGNMENT] = 8;
  std::vector<byte> packed(7 * 3 * 2, 0);
  GL_ReadPackedPixels(packed.data(), 7, 2);
  for (int r = 0; r < 2; r++) {
    for (int i = 0; i < 21; i++) {
      ASSERT_EQ(packed[(size_t)r * 21 + i], Pattern(r, i)) << r << " " << i;
    }
  }
}

TEST_F(GLShot, ScreenshotsWaitForTheSecondFrameAndWriteTGAAndBMPHeaders) {
  fakegl::D().integers[GL_PACK_ALIGNMENT] = 4;
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  ASSERT_EQ(w, 640);
  Run("screenshot f");
  Run("screenshotBMP f");
  const size_t before = fakegl::D().calls.size();
  // the first frame of the renderer keeps the requests
  if (tr.frameCount == 0) {
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(fakegl::Count("glReadPixels", before), 0);
  }
  const std::string printed = Frame();
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/f.tga\n"));
  EXPECT_THAT(printed, HasSubstr("Wrote screenshots/f.bmp\n"));
  // read before the swap
  const std::string calls = fakegl::Calls(before);
  EXPECT_LT(calls.find("glReadPixels"), calls.rfind("glReadPixels"));
  const std::string tga = ReadFile(rftest::GameDir() + "/screenshots/f.tga");
  ASSERT_EQ(tga.size(), (size_t)w * h * 3 + 18);
  const uint8_t tgaHeader[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 24, 0};
  EXPECT_EQ(tga.substr(0, 18), std::string((const char *)tgaHeader, 18));
  // blue, green, red of the driver's first pixels, rows packed
  EXPECT_EQ((uint8_t)tga[18], Pattern(0, 2));
  EXPECT_EQ((uint8_t)tga[20], Pattern(0, 0));
  EXPECT_EQ((uint8_t)tga[18 + w * 3], Pattern(1, 2));
  const std::string bmp = ReadFile(rftest::GameDir() + "/screenshots/f.bmp");
  const uint32_t image = (uint32_t)w * 3 * h;
  ASSERT_EQ(bmp.size(), image + 54);
  auto le32 = [](uint32_t v) {
    return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF), (char)(v >> 16 & 0xFF), (char)(v >> 24)};
  };
  const std::string bmpHeader = std::string("BM") + le32(image + 54) + le32(0) + le32(54) + le32(40) +
                                le32((uint32_t)w) + le32((uint32_t)h) + std::string("\x01\x00\x18\x00", 4) +
                                le32(0) + le32(image) + le32(3780) + le32(3780) + le32(0) + le32(0);
  ASSERT_EQ(bmpHeader.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 54), bmpHeader);
  EXPECT_EQ((uint8_t)bmp[54], Pattern(0, 2));
  EXPECT_EQ((uint8_t)bmp[56], Pattern(0, 0));
  // nothing is left for the next frame
  EXPECT_EQ(Frame(), "");
}

}  // namespace
}  // namespace gltest
