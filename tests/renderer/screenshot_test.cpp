// Screenshots, level shots and video frames of a recorded picture: names, formats,
// byte layouts, the order of the writers and their messages, and what a standard
// decoder makes of our files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/renderer/rf_fixture.h"

namespace rftest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a wrong
// size in the checks.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string &relative) { return std::filesystem::exists(GameDir() + "/" + relative); }

// Each char becomes a byte before it is widened. Where char is signed, 0xff would otherwise extend
// to 0xffffffff and spoil the higher bits.
uint32_t LE32(const std::string &s, size_t at) {
  return (uint32_t)(byte)s[at] | (uint32_t)(byte)s[at + 1] << 8 | (uint32_t)(byte)s[at + 2] << 16 |
         (uint32_t)(byte)s[at + 3] << 24;
}

// The picture as a decoder shows it: RGB rows from the top.
std::string TopFirstGradient(int w, int h) {
  std::string out;
  // GradientPixel counts rows from the bottom, so the loop runs down from h - 1 to put the top row
  // first.
  for (int y = h - 1; y >= 0; y--) {
    for (int x = 0; x < w; x++) {
      byte p[3];
      recbackend::GradientPixel(x, y, w, h, p);
      out.append((const char *)p, 3);
    }
  }
  return out;
}

// What ffmpeg decodes the file to, as top-first RGB; empty when it cannot.
std::string Decode(const std::string &path) {
  // The raw output has no header, so its length is width * height * 3. Error text is thrown away,
  // and a failed decode is seen only as missing bytes.
  const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveFfmpeg() { return system("ffmpeg -version >/dev/null 2>&1") == 0; }

class ScreenshotTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // A row of 801 pixels takes 2403 bytes, one short of a multiple of four. Formats with aligned
    // rows must therefore add one byte, giving 2404, while TGA rows stay at 2403.
    refimports::Rec().window.width = 801;
    refimports::Rec().window.height = 3;
    // Fields in the order of struct tm, seconds first. Months count from 0 and years from 1900, so
    // 11 and 126 mean December 2026, and the file name becomes 20261227-070405.
    refimports::Rec().time = {5, 4, 7, 27, 11, 126, 0, 0, 0};
  }
  std::string Shot() { return GameDir() + "/screenshots/shot-20261227-070405"; }
};

TEST_F(ScreenshotTest, TwoRequestsInOneFrameWriteOneFile) {
  Start();
  EXPECT_EQ(Run("screenshot"), "");
  Run("screenshot");
  EXPECT_EQ(Frame(), "Wrote screenshots/shot-20261227-070405.tga\n");
  // The two requests share one read of the picture as well as one file.
  EXPECT_EQ(recbackend::Calls("ReadPixels"), std::vector<std::string>{"ReadPixels 801 3"});
  const std::string tga = ReadFile(Shot() + ".tga");
  ASSERT_EQ(tga.size(), 18u + 801 * 3 * 3);
  // The length is given because the text holds zero bytes and would otherwise end at the first.
  // Type 2 is uncompressed true colour, 0x21 0x03 is 801 with the low byte first, and 0x18 is 24
  // bits per pixel.
  const std::string header("\0\0\2\0\0\0\0\0\0\0\0\0\x21\x03\x03\0\x18\0", 18);
  EXPECT_EQ(tga.substr(0, 18), header);
  byte p[3];
  recbackend::GradientPixel(400, 1, 801, 3, p);
  const size_t at = 18 + (1 * 801 + 400) * 3;  // bottom row first, blue first
  EXPECT_EQ((byte)tga[at], p[2]);
  EXPECT_EQ((byte)tga[at + 1], p[1]);
  EXPECT_EQ((byte)tga[at + 2], p[0]);
  EXPECT_EQ(Frame(), "");  // the request is gone
}

TEST_F(ScreenshotTest, JpegIsWrittenBeforeBmp) {
  Start();
  // Asked for in the opposite order to the one expected below, which shows that the writers' order
  // is fixed and does not follow the commands.
  Run("screenshotBMP b");
  Run("screenshotJPEG a");
  EXPECT_EQ(Frame(), "Wrote screenshots/a.jpg\nWrote screenshots/b.bmp\n");
  EXPECT_EQ(refimports::Rec().jpegQualities, std::vector<int>{90});
  const std::string jpg = ReadFile(GameDir() + "/screenshots/a.jpg");
  ASSERT_GE(jpg.size(), 2u);
  // These two bytes are the marker that starts every JPEG file.
  EXPECT_EQ(jpg.substr(0, 2), "\xff\xd8");
}

TEST_F(ScreenshotTest, SilentShotsAreNamedByTheClockAndSayNothing) {
  Start();
  // The word is taken as an option and not as a file name, so the shot gets its name from the
  // clock.
  Run("screenshot silent");
  EXPECT_EQ(Frame(), "");
  EXPECT_TRUE(Exists("screenshots/shot-20261227-070405.tga"));
}

TEST_F(ScreenshotTest, TheClipboardTakesTheBitmapWithoutAFile) {
  Start();
  Run("screenshotBMP clipboard");
  // Only the bitmap command treats this word specially; for a TGA it is an ordinary file name.
  Run("screenshot clipboard");
  EXPECT_EQ(Frame(), "Wrote screenshots/clipboard.tga\n");
  ASSERT_EQ(refimports::Rec().clipboard.size(), 1u);
  const std::string &dib = refimports::Rec().clipboard[0];
  // The clipboard gets a 40-byte header and three padded rows, 7252 bytes in all. The 14-byte file
  // header that makes it 54 in a .bmp file is left out.
  ASSERT_EQ(dib.size(), 3u * 2404 + 40);
  EXPECT_EQ(LE32(dib, 0), 40u);
  EXPECT_EQ(LE32(dib, 4), 801u);
  EXPECT_EQ(LE32(dib, 8), 3u);
  EXPECT_FALSE(Exists("screenshots/clipboard.bmp"));
}

TEST_F(ScreenshotTest, BmpRowsArePaddedWithZeros) {
  // An all-white picture makes the padding visible, since a zero can then come only from the
  // padding and not from a pixel.
  recbackend::Rec().picture = [](byte *rgb, int w, int h) { memset(rgb, 0xff, (size_t)w * h * 3); };
  Start();
  Run("screenshotBMP rows");
  Frame();
  const std::string bmp = ReadFile(GameDir() + "/screenshots/rows.bmp");
  ASSERT_EQ(bmp.size(), 54u + 3 * 2404);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Pairs of byte offset and expected value. The size at offset 2 covers the headers and the
  // pixels, 54 + 7212 = 7266, while the one at 34 covers the pixels alone.
  const uint32_t fields[][2] = {{2, 54 + 3 * 2404}, {6, 0},  {10, 54}, {14, 40},   {18, 801},
                                {22, 3},           {30, 0}, {34, 3 * 2404}, {38, 3780}, {42, 3780},
                                {46, 0},           {50, 0}};
  for (const auto &f : fields) {
    EXPECT_EQ(LE32(bmp, f[0]), f[1]) << "offset " << f[0];
  }
  // Two 16-bit fields read at once: 1 plane in the low half and 24 bits per pixel in the high
  // half.
  EXPECT_EQ(LE32(bmp, 26), 1u | (24u << 16));
  for (int row = 0; row < 3; row++) {
    EXPECT_EQ((byte)bmp[54 + row * 2404 + 2402], 0xff);
    EXPECT_EQ((byte)bmp[54 + row * 2404 + 2403], 0) << "row " << row;
  }
}

TEST_F(ScreenshotTest, TheNameCounterStopsAtAThousand) {
  Start();
  std::filesystem::create_directories(GameDir() + "/screenshots");
  std::ofstream(Shot() + ".tga") << "old";
  // With the plain name and all thousand numbered ones taken, the search ends at the last name and
  // overwrites it. The size check proves that the old three bytes are gone.
  for (int n = 1; n <= 1000; n++) std::ofstream(Shot() + "-" + std::to_string(n) + ".tga") << "old";
  Run("screenshot");
  EXPECT_EQ(Frame(), "Wrote screenshots/shot-20261227-070405-1000.tga\n");
  EXPECT_EQ(ReadFile(Shot() + "-1000.tga").size(), 18u + 801 * 9);
  // One gap in the middle shows that each search starts from the beginning and takes the first
  // free name.
  std::filesystem::remove(Shot() + "-500.tga");
  Run("screenshot");
  EXPECT_EQ(Frame(), "Wrote screenshots/shot-20261227-070405-500.tga\n");
}

TEST_F(ScreenshotTest, RefusedWritesSayNothingWereWritten) {
  Start();
  // A folder that already has the file's name makes opening the file fail, whatever rights the
  // test runs with.
  std::filesystem::create_directories(GameDir() + "/screenshots/taken.tga");
  std::filesystem::create_directories(GameDir() + "/screenshots/taken.jpg");
  std::filesystem::create_directories(GameDir() + "/screenshots/taken.bmp");
  Run("screenshot taken");
  Run("screenshotJPEG taken");
  Run("screenshotBMP taken");
  const std::string printed = Frame();
  // A name that climbs out of the game folder has to be refused before a file is made, and no
  // success message may follow.
  Run("screenshot ../../escape");
  const std::string escaped = Frame();
  EXPECT_THAT(escaped, HasSubstr("refusing to create relative path"));
  EXPECT_THAT(escaped, Not(HasSubstr("Wrote")));
  EXPECT_FALSE(std::filesystem::exists(GameDir() + "/../escape.tga"));
  EXPECT_THAT(printed, HasSubstr("Failed to open screenshots/taken.tga"));
  EXPECT_THAT(printed, HasSubstr("Failed to open screenshots/taken.jpg"));
  EXPECT_THAT(printed, Not(HasSubstr("Wrote")));
}

TEST_F(ScreenshotTest, MinimisedWindowsWithoutOffscreenDrawingRefuse) {
  Start();
  refimports::Rec().minimized = true;
  EXPECT_EQ(Run("screenshot"),
            "^3WARNING: unable to take screenshot when minimized because FBO is not available/enabled.\n");
  // The refused request must leave no bit behind, or a shot would still be taken in the next
  // frame.
  EXPECT_EQ(backEnd.captureBits, 0);
  // The window is still minimised; offscreen drawing alone makes the request acceptable.
  recbackend::Rec().status.offscreen = qtrue;
  Run("screenshot");
  EXPECT_EQ(backEnd.captureBits, CAPTURE_TGA);
}

TEST_F(ScreenshotTest, SoftwareGammaAppliesOnlyWithoutACaptureImage) {
  refimports::Rec().window.gammaRamp = true;
  Start();
  // An inverted table makes the correction easy to see: a blue value of p turns into 255 - p in
  // the file if the table was applied.
  for (int i = 0; i < 256; i++) tr.gammaTable[i] = (byte)(255 - i);
  for (bool captureImage : {false, true}) {
    SCOPED_TRACE(captureImage);
    recbackend::Rec().status.captureImage = captureImage;
    Run("screenshot g");
    Frame();
    const std::string tga = ReadFile(GameDir() + "/screenshots/g.tga");
    byte p[3];
    recbackend::GradientPixel(0, 0, 801, 3, p);
    // Byte 18 is the first one after the header, the blue of the bottom left pixel.
    EXPECT_EQ((byte)tga[18], captureImage ? p[2] : 255 - p[2]);
  }
}

TEST_F(ScreenshotTest, LevelShotsAverageBlocksOfTheSamplingGrid) {
  refimports::Rec().window.width = 1024;
  refimports::Rec().window.height = 768;
  // The three channels follow different formulas of x and y, so a wrong step, swapped axes or
  // exchanged channels would change the averages.
  recbackend::Rec().picture = [](byte *rgb, int w, int h) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        byte *p = rgb + ((size_t)y * w + x) * 3;
        p[0] = (byte)(x * 7 + y);
        p[1] = (byte)(y * 3);
        p[2] = (byte)((x ^ y) & 0xff);
      }
  };
  Start();
  EXPECT_EQ(Run("screenshot levelshot"), "^3WARNING: levelshot needs a loaded level\n");
  EXPECT_FALSE(Exists("levelshots/.tga"));
  static const int someWorld = 1;
  tr.world = &someWorld;
  Y_strncpyz(tr.worldBaseName, "arena", sizeof(tr.worldBaseName));
  // Read from the next frame, as a screenshot is.
  EXPECT_EQ(Run("screenshot levelshot"), "");
  EXPECT_FALSE(Exists("levelshots/arena.tga"));
  EXPECT_EQ(Frame(), "Wrote levelshots/arena.tga\n");
  EXPECT_EQ(Frame(), "");  // the request is gone
  const std::string tga = ReadFile(GameDir() + "/levelshots/arena.tga");
  // The 18-byte header and 128 x 128 pixels of three bytes: 18 + 49152.
  ASSERT_EQ(tga.size(), 49170u);
  EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x80\0\x80\0\x18\0", 18));
  // 1024 x 768 sampled on 512 x 384: every second column and row.
  for (int y : {0, 77, 127}) {
    for (int x : {0, 50, 127}) {
      int sum[3] = {0, 0, 0};
      // One output pixel averages a block of 4 columns and 3 rows of the grid. For x = 50 these
      // are columns 200 to 203, which are picture columns 400 to 406 in steps of 2; for y = 77
      // they are grid rows 231 to 233. The sums are divided by 12 with the remainder dropped, so
      // the expected values are exact.
      for (int r = 3 * y; r < 3 * y + 3; r++) {
        for (int c = 4 * x; c < 4 * x + 4; c++) {
          const int px = c * 2, py = r * 2;
          sum[0] += (byte)(px * 7 + py);
          sum[1] += (byte)(py * 3);
          sum[2] += (byte)((px ^ py) & 0xff);
        }
      }
      const size_t at = 18 + ((size_t)y * 128 + x) * 3;
      EXPECT_EQ((byte)tga[at], sum[2] / 12) << x << "," << y;
      EXPECT_EQ((byte)tga[at + 1], sum[1] / 12);
      EXPECT_EQ((byte)tga[at + 2], sum[0] / 12);
    }
  }
}

TEST_F(ScreenshotTest, VideoFramesGoToTheWriterRawOrAsJpeg) {
  Start();
  // The capture buffer holds rows packed at 2403 bytes, and the encode buffer has room for rows
  // padded to 2404.
  std::vector<byte> capture(801 * 3 * 3), encode(2404 * 3);
  re->CaptureVideoFrame(801, 3, capture.data(), encode.data(), qfalse);
  Frame();
  ASSERT_EQ(refimports::Rec().videoFrames.size(), 1u);
  const std::string &raw = refimports::Rec().videoFrames[0];
  ASSERT_EQ(raw.size(), 3u * 2404);
  for (int y = 0; y < 3; y++) {
    byte p[3];
    // The last pixel of a row sits at bytes 2400 to 2402, blue first, with the zero padding right
    // behind it.
    recbackend::GradientPixel(800, y, 801, 3, p);
    EXPECT_EQ((byte)raw[y * 2404 + 2400], p[2]);
    EXPECT_EQ((byte)raw[y * 2404 + 2402], p[0]);
    EXPECT_EQ((byte)raw[y * 2404 + 2403], 0);
  }
  EXPECT_EQ(capture[0], 0);  // red at the left edge, read into the caller's buffer
  Set("r_aviMotionJpegQuality", "70");
  re->CaptureVideoFrame(801, 3, capture.data(), encode.data(), qtrue);
  Frame();
  ASSERT_EQ(refimports::Rec().videoFrames.size(), 2u);
  EXPECT_EQ(refimports::Rec().videoFrames[1].substr(0, 2), "\xff\xd8");
  // Only one quality is recorded, so the raw frame before did not pass through the JPEG encoder.
  EXPECT_EQ(refimports::Rec().jpegQualities, std::vector<int>{70});
  Frame();
  EXPECT_EQ(refimports::Rec().videoFrames.size(), 2u);  // one request, one frame
}

TEST_F(ScreenshotTest, AStandardDecoderReadsOurFilesAsThePicture) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  Start();
  Run("screenshot d");
  Run("screenshotBMP d");
  Run("screenshotJPEG d");
  Frame();
  const std::string expected = TopFirstGradient(801, 3);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print thousands of raw bytes.
  EXPECT_TRUE(Decode(GameDir() + "/screenshots/d.tga") == expected);
  EXPECT_TRUE(Decode(GameDir() + "/screenshots/d.bmp") == expected);
  const std::string jpeg = Decode(GameDir() + "/screenshots/d.jpg");
  // The sizes must match before the loop, which uses one index for both strings.
  ASSERT_EQ(jpeg.size(), expected.size());
  int worst = 0;
  long total = 0;
  for (size_t i = 0; i < jpeg.size(); i++) {
    const int d = abs((int)(byte)jpeg[i] - (int)(byte)expected[i]);
    worst = std::max(worst, d);
    total += d;
  }
  // JPEG loses detail, so single bytes may be off by up to 16. The mean is an integer division,
  // which lets anything below 3 pass as 2.
  EXPECT_LE(worst, 16);
  EXPECT_LE(total / (long)jpeg.size(), 2);
}

}  // namespace
}  // namespace rftest
