// Writes image files: PNG over every colour type, depth and interlace (with PLTE and
// tRNS), TGA types 2, 3 and 10, BMP at 8, 16, 24 and 32 bits, PCX, and JPEG through
// libjpeg. Header fields can be overridden so a test can make each damaged variant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagewriter {

// ---------------------------------------------------------------- PNG
struct PngChunk {
  std::string type;
  std::string data;
};

struct PngSpec {
  uint32_t width = 1, height = 1;
  int colorType = 6;           // 0, 2, 3, 4, 6
  int depth = 8;               // 1, 2, 4, 8, 16
  int interlace = 0;           // 0 or 1 (Adam7)
  int compression = 0, filterMethod = 0;  // written as given
  std::vector<uint8_t> palette;  // PLTE bytes (R, G, B per entry); written when not empty
  std::vector<uint8_t> trns;     // tRNS bytes; written when not empty
  bool badCrc = false;           // every CRC wrong
  int idatSplit = 0;             // bytes per IDAT chunk (0: one chunk); adds empty ones too
  bool filterCycle = true;       // rows use filters 0..4 in turn, else filter 0
  int badFilterRow = -1;         // this row gets filter byte 5
  std::vector<PngChunk> extra;   // written between the header chunks and IDAT
  // Replaces the inflated data (after filtering) when set, to claim other sizes.
  const std::string *rawOverride = nullptr;
};

// The samples of each pixel, row by row, in the colour type's channel order (palette
// index for type 3); values below 2^depth.
std::string Png(const PngSpec &spec, const std::vector<uint16_t> &samples);
// Just the signature and IHDR, then the given chunks: for headers without data.
std::string PngHeaderOnly(const PngSpec &spec);
// Channels per pixel of a colour type.
int PngChannels(int colorType);

// ---------------------------------------------------------------- TGA, BMP, PCX
struct TgaSpec {
  int type = 2;        // 2, 3, 10
  int bits = 32;       // 8 (type 3), 24, 32
  bool topDown = false;  // attribute bit 0x20; rows are still written bottom-up
  std::string id;      // the id field
  int colormapType = 0;
  int claimedWidth = -1, claimedHeight = -1;
  int rlePacket = 128;  // longest packet of type 10 (1..128)
};
// RGBA texels, rows top to bottom.
std::string Tga(const TgaSpec &spec, int width, int height, const std::vector<uint8_t> &rgba);

struct BmpSpec {
  int bits = 24;               // 8, 16, 24, 32 (others written as given)
  bool padRows = false;        // rows padded to 4 bytes, as other writers do
  bool negativeHeight = false; // rows still written bottom-up
  int64_t claimedFileSize = -1, claimedOffset = -1;
  int64_t claimedWidth = INT64_MIN, claimedHeight = INT64_MIN;
  uint32_t compression = 0;
  char magic[2] = {'B', 'M'};
};
// RGBA texels, rows top to bottom; for 8 bits the palette is built from the texels
// (at most 256 colours); for 16 bits colours are taken to 5 bits.
std::string Bmp(const BmpSpec &spec, int width, int height, const std::vector<uint8_t> &rgba);

struct PcxSpec {
  int version = 5, encoding = 1, bits = 8, planes = 1;
  int claimedWidth = -1, claimedHeight = -1;
  bool withPalette = true;
  bool runsAcrossRows = false;  // runs may continue from one row into the next
};
// Palette indices, rows top to bottom, and a 256-entry RGB palette.
std::string Pcx(const PcxSpec &spec, int width, int height, const std::vector<uint8_t> &indexes,
                const std::vector<uint8_t> &palette);

// ---------------------------------------------------------------- JPEG
// RGB texels, rows top to bottom.
std::string Jpeg(int width, int height, const std::vector<uint8_t> &rgb, int quality);

// ---------------------------------------------------------------- helpers
// A deterministic test picture: RGBA texels with every channel varying.
std::vector<uint8_t> TestRgba(int width, int height, bool alpha);
bool WriteFile(const std::string &path, const std::string &bytes);
// The sample level's textures under <game folder>/textures/sample.
bool SampleTextures(const std::string &gameFolder);

}  // namespace imagewriter
