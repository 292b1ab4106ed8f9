// The renderer's JPEG services: files made by cjpeg load to djpeg's pixels, files the
// library refuses give the one-line message and no image, oversized frames the drop
// error and frames larger than any picture we take a warning, both before decoding;
// saving subsamples colour only at 84 and below, turns the bottom-first image
// over, and a frame that does not fit its buffer gives 0 without ending the program.
#include <setjmp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "client/cl_jpeg.h"
#include "tests/client/client_env.h"

namespace {

std::string Home(const std::string &relative) {
  return dvtest::ClientHome().str() + "/yxdv4/" + relative;
}


// A binary PPM (P6) or PGM (P5) of the given samples.
std::string Pnm(bool gray, int w, int h, const std::vector<byte> &samples) {
  std::string s = std::string(gray ? "P5" : "P6") + "\n" + std::to_string(w) + " " +
                  std::to_string(h) + "\n255\n";
  return s + std::string((const char *)samples.data(), samples.size());
}

// The pixels of a PNM as djpeg writes it: the bytes after the header's three numbers.
std::vector<byte> PnmPixels(const std::string &pnm) {
  size_t at = 2;
  for (int fields = 0; fields < 3; fields++) {
    while (isspace((unsigned char)pnm[at])) at++;
    while (isdigit((unsigned char)pnm[at])) at++;
  }
  at++;
  return std::vector<byte>(pnm.begin() + (long)at, pnm.end());
}

struct Loaded {
  byte *pic = nullptr;
  int32_t w = 0, h = 0;
  std::string printed;
  ~Loaded() {
    if (pic) Z_Free(pic);
  }
};

void Load(const std::string &path, Loaded *out) {
  dvtest::PrintCapture capture;
  LoadJPG(path.c_str(), &out->pic, &out->w, &out->h);
  out->printed = capture.text();
}

TEST(JpegLoad, CjpegFilesLoadToDjpegsPixelsWithFullAlpha) {
  struct Case {
    const char *name;
    bool gray;
    int w, h;
  };
  for (const Case c : {Case{"one", false, 1, 1}, Case{"gradient", false, 37, 19},
                       Case{"gray", true, 16, 9}}) {
    std::vector<byte> samples;
    for (int y = 0; y < c.h; y++) {
      for (int x = 0; x < c.w; x++) {
        if (c.gray) {
          samples.push_back((byte)(x * 15 + y * 3));
        } else {
          samples.insert(samples.end(), {(byte)(x * 7), (byte)(y * 13), (byte)(200 - x - y)});
        }
      }
    }
    if (c.w == 1) samples = {200, 40, 90};
    const std::string base = Home(std::string("textures/") + c.name);
    dvtest::ClientHome().write(std::string("yxdv4/textures/") + c.name + ".pnm",
                               Pnm(c.gray, c.w, c.h, samples));
    cltest::Shell("cjpeg -quality 90 -outfile '" + base + ".jpg' '" + base + ".pnm'");
    // djpeg decodes to RGB, as we ask the library to
    const std::vector<byte> want =
        PnmPixels(cltest::Shell("djpeg -rgb -pnm '" + base + ".jpg'"));
    ASSERT_EQ(want.size(), (size_t)c.w * c.h * 3) << c.name;
    Loaded got;
    Load(std::string("textures/") + c.name + ".jpg", &got);
    ASSERT_NE(got.pic, nullptr) << c.name << got.printed;
    EXPECT_EQ(got.w, c.w);
    EXPECT_EQ(got.h, c.h);
    bool same = true;
    for (int i = 0; i < c.w * c.h; i++) {
      same = same && got.pic[i * 4] == want[i * 3] && got.pic[i * 4 + 1] == want[i * 3 + 1] &&
             got.pic[i * 4 + 2] == want[i * 3 + 2] && got.pic[i * 4 + 3] == 255;
    }
    EXPECT_TRUE(same) << c.name;
  }
  // a missing file: no image and nothing said
  Loaded missing;
  Load("textures/none.jpg", &missing);
  EXPECT_EQ(missing.pic, nullptr);
  EXPECT_EQ(missing.printed, "");
}

// A JPEG written by the library directly, in a colour space the test chooses.
std::string Compress(int w, int h, int components, J_COLOR_SPACE space) {
  struct jpeg_compress_struct cinfo;
  struct jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = (JDIMENSION)w;
  cinfo.image_height = (JDIMENSION)h;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<byte> row((size_t)w * components, 100);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out((const char *)mem, size);
  jpeg_destroy_compress(&cinfo);
  free(mem);
  return out;
}

TEST(JpegLoad, RefusedFilesSayWhyOnOneLineAndGiveNoImage) {
  dvtest::ClientHome().write("yxdv4/textures/cmyk.jpg", Compress(8, 8, 4, JCS_CMYK));
  std::string damaged = Compress(8, 8, 3, JCS_RGB);
  damaged[1] = 0x12;  // no start-of-image marker
  dvtest::ClientHome().write("yxdv4/textures/damaged.jpg", damaged);
  for (const char *name : {"textures/cmyk.jpg", "textures/damaged.jpg"}) {
    Loaded got;
    Load(name, &got);
    EXPECT_EQ(got.pic, nullptr) << name;
    EXPECT_EQ(got.printed.rfind("Error: ", 0), 0u) << got.printed;
    EXPECT_EQ(got.printed.find('\n'), got.printed.size() - 1) << got.printed;
    EXPECT_NE(got.printed.find(std::string(", loading file ") + name + "\n"), std::string::npos)
        << got.printed;
  }
  // a frame header of 60000 x 60000 pixels passes the library but not our limit
  std::string huge = Compress(8, 8, 3, JCS_RGB);
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = huge[sof + 7] = (char)(60000 >> 8);
  huge[sof + 6] = huge[sof + 8] = (char)(60000 & 255);
  dvtest::ClientHome().write("yxdv4/textures/huge.jpg", huge);
  byte *pic = nullptr;
  int32_t w = 0, h = 0;
  const std::string drop = cltest::UIDrop([&] { LoadJPG("textures/huge.jpg", &pic, &w, &h); });
  EXPECT_EQ(drop,
            "LoadJPG: textures/huge.jpg has an invalid image format: 60000x60000*4=1515098112, "
            "components: 3");
  EXPECT_EQ(pic, nullptr);
  // Within that limit but larger than any picture we hand over: a warning and no
  // picture, decided from the header. The progressive form has the library set aside
  // the whole picture's coefficients as it starts.
  for (const char *marker : {"\xFF\xC0", "\xFF\xC2"}) {
    std::string large = Compress(8, 8, 3, JCS_RGB);
    large[sof + 1] = marker[1];
    large[sof + 5] = (char)(9000 >> 8);
    large[sof + 6] = (char)(9000 & 255);
    large[sof + 7] = (char)(8200 >> 8);
    large[sof + 8] = (char)(8200 & 255);
    dvtest::ClientHome().write("yxdv4/textures/large.jpg", large);
    Loaded got;
    Load("textures/large.jpg", &got);
    EXPECT_EQ(got.pic, nullptr);
    EXPECT_EQ(got.printed, "^3WARNING: LoadJPG: textures/large.jpg is too large: 8200x9000\n");
  }
  // the largest size we take still loads
  std::string edge = Compress(8, 8, 3, JCS_RGB);
  edge[sof + 5] = edge[sof + 7] = (char)(8192 >> 8);
  edge[sof + 6] = edge[sof + 8] = (char)(8192 & 255);
  dvtest::ClientHome().write("yxdv4/textures/edge.jpg", edge);
  Loaded got;
  Load("textures/edge.jpg", &got);
  ASSERT_NE(got.pic, nullptr) << got.printed;
  EXPECT_EQ(got.w, 8192);
  EXPECT_EQ(got.h, 8192);
}

TEST(JpegSave, QualityChoosesSubsamplingAndTheBottomRowComesFirst) {
  // two rows: the bottom one (first in memory) red, the top one blue
  const int w = 16, h = 16;
  std::vector<byte> image((size_t)w * 3 * h + 4 * h);
  const int stride = w * 3 + 4;  // rows padded by 4 bytes
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      byte *p = image.data() + y * stride + x * 3;
      p[0] = y < h / 2 ? 255 : 0;
      p[2] = y < h / 2 ? 0 : 255;
    }
  }
  for (const int quality : {85, 84}) {
    const std::string name = "screenshots/q" + std::to_string(quality) + ".jpg";
    EXPECT_TRUE(JPG_SaveFile(name.c_str(), quality, w, h, image.data(), 4));
    const std::string probe =
        cltest::Shell("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 '" + Home(name) + "'");
    EXPECT_EQ(probe, quality == 85 ? "yuvj444p\n" : "yuvj420p\n");
    const std::vector<byte> px = PnmPixels(cltest::Shell("djpeg -rgb -pnm '" + Home(name) + "'"));
    ASSERT_EQ(px.size(), (size_t)w * h * 3);
    // the JPEG's first row is the last in memory: blue
    EXPECT_LT(px[0], 40);
    EXPECT_GT(px[2], 215);
    EXPECT_GT(px[(h - 1) * w * 3], 215);
  }
  // a library error writes nothing
  dvtest::PrintCapture capture;
  EXPECT_FALSE(JPG_SaveFile("screenshots/wide.jpg", 90, 70000, 1, image.data(), 0));
  EXPECT_EQ(capture.text().rfind("Error: ", 0), 0u) << capture.text();
  EXPECT_FALSE(std::filesystem::exists(Home("screenshots/wide.jpg")));
}

TEST(JpegSave, ANoiseFrameTooLargeForItsBufferGivesZeroAndTheProgramGoesOn) {
  const int w = 1920, h = 1080;
  std::vector<byte> image((size_t)w * h * 3);
  uint32_t seed = 12345;
  for (byte &b : image) {
    seed = seed * 1664525u + 1013904223u;
    b = (byte)(seed >> 24);
  }
  std::vector<byte> out((size_t)w * h * 3);
  dvtest::PrintCapture capture;
  EXPECT_EQ(JPG_SaveToBuffer(out.data(), (int)out.size(), 100, w, h, image.data(), 0), 0);
  EXPECT_NE(capture.text().find("insufficient size of 6220800 bytes"), std::string::npos)
      << capture.text();
  // and the compressor was left in order: the next frame compresses
  EXPECT_GT(JPG_SaveToBuffer(out.data(), (int)out.size(), 50, 64, 64, image.data(), 0), 0);
}

}  // namespace
