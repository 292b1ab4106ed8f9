/*
 * Builds PNG, TGA, BMP, PCX and JPEG files as byte strings in memory, which WriteFile then puts on
 * disk. For PNG, the header chunks come first, then the samples are filtered pass by pass, packed
 * by zlib and wrapped in IDAT chunks; TGA, BMP and PCX are laid out by hand, and JPEG is left to
 * libjpeg. Claimed sizes in a spec change header fields only, while the pixel data follows the
 * real width and height. Pixel vectors must cover the whole picture, as the writers index them
 * directly.
 */
#include "imagewriter.h"

#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace imagewriter {
namespace {

// Keeps the low 8 bits, so negative values wrap modulo 256. The PNG filters rely on this: 3 - 5 is
// stored as 254.
void Put8(std::string &s, int v) { s.push_back(static_cast<char>(v & 0xFF)); }
// Low byte first. Higher bits are dropped, so a claimed width of 65537 is written as 1.
void PutLE16(std::string &s, int64_t v) {
  Put8(s, static_cast<int>(v));
  Put8(s, static_cast<int>(v >> 8));
}
// The 64-bit argument lets negative and oversized claims through to the low 32 bits: -5 becomes FB
// FF FF FF.
void PutLE32(std::string &s, int64_t v) {
  PutLE16(s, v);
  PutLE16(s, v >> 16);
}
// PNG stores its numbers high byte first, unlike the other formats written here by hand.
void PutBE32(std::string &s, uint32_t v) {
  Put8(s, static_cast<int>(v >> 24));
  Put8(s, static_cast<int>(v >> 16));
  Put8(s, static_cast<int>(v >> 8));
  Put8(s, static_cast<int>(v));
}

// The length counts the data alone, but the CRC covers type and data together, hence the joined
// body. Inverting every bit gives a CRC that can't match the right one.
void PngPutChunk(std::string &out, const std::string &type, const std::string &data, bool badCrc) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
  PutBE32(out, badCrc ? ~crc : crc);
}

// PLTE must come before tRNS, and both before IDAT, so the order of these chunks matters. The
// caller adds the image data, if any, and IEND.
std::string PngStart(const PngSpec &spec) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBE32(ihdr, spec.width);
  PutBE32(ihdr, spec.height);
  Put8(ihdr, spec.depth);
  Put8(ihdr, spec.colorType);
  Put8(ihdr, spec.compression);
  Put8(ihdr, spec.filterMethod);
  Put8(ihdr, spec.interlace);
  PngPutChunk(out, "IHDR", ihdr, spec.badCrc);
  if (!spec.palette.empty()) {
    PngPutChunk(out, "PLTE", std::string(spec.palette.begin(), spec.palette.end()), spec.badCrc);
  }
  if (!spec.trns.empty()) {
    PngPutChunk(out, "tRNS", std::string(spec.trns.begin(), spec.trns.end()), spec.badCrc);
  }
  for (const PngChunk &c : spec.extra) PngPutChunk(out, c.type, c.data, spec.badCrc);
  return out;
}

// Picks whichever of left (a), up (b) and upper left (c) lies nearest to a + b - c. Ties go to a,
// then b; a reader undoes the filter by the same rule, so the order of the tests must stay. For
// 10, 20, 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// The packed, filtered rows of one pass of w x h pixels taken from the samples.
void PngPass(const PngSpec &spec, const std::vector<uint16_t> &samples, int x0, int y0, int dx,
             int dy, std::string &raw, int &rowCounter) {
  const int channels = PngChannels(spec.colorType);
  // Rounds up to count the columns x0, x0 + dx and so on that lie inside the picture: width 9 from
  // column 4 in steps of 8 gives (9 - 4 + 7) / 8 = 1. The comparison first keeps the unsigned
  // subtraction from wrapping.
  const int64_t w = spec.width > static_cast<uint32_t>(x0) ? (spec.width - x0 + dx - 1) / dx : 0;
  const int64_t h = spec.height > static_cast<uint32_t>(y0) ? (spec.height - y0 + dy - 1) / dy : 0;
  // An empty pass adds nothing to the data, not even filter bytes, and doesn't advance rowCounter.
  if (w == 0 || h == 0) return;
  const int64_t bitsPerPixel = static_cast<int64_t>(channels) * spec.depth;
  const int64_t rowBytes = (w * bitsPerPixel + 7) / 8;
  // The distance in bytes to the matching byte of the pixel on the left. Depths that pack several
  // pixels into a byte use 1, the byte before.
  const int bpp = static_cast<int>(bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1);
  // prev starts as zeros in each pass, so the first row of a pass is predicted from an empty row
  // above.
  std::vector<uint8_t> prev(rowBytes, 0), row(rowBytes);
  for (int64_t y = 0; y < h; y++) {
    // Needed for depths under 8, whose samples are ORed into the bytes below.
    std::fill(row.begin(), row.end(), 0);
    for (int64_t x = 0; x < w; x++) {
      const int64_t px = x0 + x * dx, py = y0 + y * dy;
      for (int c = 0; c < channels; c++) {
        const uint16_t v = samples[(py * spec.width + px) * channels + c];
        const int64_t n = x * channels + c;
        if (spec.depth == 16) {
          row[n * 2] = static_cast<uint8_t>(v >> 8);
          row[n * 2 + 1] = static_cast<uint8_t>(v);
        } else if (spec.depth == 8) {
          row[n] = static_cast<uint8_t>(v);
        } else {
          // Samples fill a byte from its high bits down: at depth 2, sample 1 starts at bit 2 and
          // is shifted left by 8 - 2 - 2 = 4.
          const int64_t bit = n * spec.depth;
          row[bit / 8] |= static_cast<uint8_t>(v << (8 - spec.depth - bit % 8));
        }
      }
    }
    // The counter runs on through the interlace passes, so both the filter cycle and badFilterRow
    // count rows of the whole file.
    int filter = spec.filterCycle ? rowCounter % 5 : 0;
    const bool bad = rowCounter == spec.badFilterRow;
    rowCounter++;
    Put8(raw, bad ? 5 : filter);
    for (int64_t i = 0; i < rowBytes; i++) {
      const int left = i >= bpp ? row[i - bpp] : 0;
      const int up = prev[i];
      const int upLeft = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      // A row marked with filter byte 5 keeps its bytes unfiltered.
      switch (bad ? 0 : filter) {
        case 1: pred = left; break;
        case 2: pred = up; break;
        case 3: pred = (left + up) >> 1; break;
        case 4: pred = Paeth(left, up, upLeft); break;
        default: break;
      }
      // Only the output gets the difference. row and prev keep the plain bytes, which the
      // predictions need.
      Put8(raw, row[i] - pred);
    }
    prev = row;
  }
}

}  // namespace

int PngChannels(int colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

std::string Png(const PngSpec &spec, const std::vector<uint16_t> &samples) {
  std::string out = PngStart(spec);
  std::string raw;
  int rowCounter = 0;
  // With an override the samples aren't read, so they needn't match the spec's size.
  if (spec.rawOverride) {
    raw = *spec.rawOverride;
  } else if (spec.interlace == 1) {
    // Each entry is the first column, first row, column step and row step of one Adam7 pass.
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto &p : passes) PngPass(spec, samples, p[0], p[1], p[2], p[3], raw, rowCounter);
  } else {
    PngPass(spec, samples, 0, 0, 1, 1, raw, rowCounter);
  }
  // The buffer has zlib's worst-case length; compress2 sets size to the bytes really used, and the
  // resize drops the rest.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  // The chunks are slices of one zlib stream, cut without regard to its contents. 120 bytes split
  // by 50 give an empty chunk, then 50, 50 and 20.
  if (spec.idatSplit > 0) {
    PngPutChunk(out, "IDAT", "", spec.badCrc);
    for (size_t at = 0; at < z.size(); at += static_cast<size_t>(spec.idatSplit)) {
      PngPutChunk(out, "IDAT", z.substr(at, static_cast<size_t>(spec.idatSplit)), spec.badCrc);
    }
  } else {
    PngPutChunk(out, "IDAT", z, spec.badCrc);
  }
  PngPutChunk(out, "IEND", "", spec.badCrc);
  return out;
}

std::string PngHeaderOnly(const PngSpec &spec) {
  std::string out = PngStart(spec);
  PngPutChunk(out, "IEND", "", spec.badCrc);
  return out;
}

// ---------------------------------------------------------------- TGA

std::string Tga(const TgaSpec &spec, int width, int height, const std::vector<uint8_t> &rgba) {
  std::string out;
  Put8(out, static_cast<int>(spec.id.size()));
  Put8(out, spec.colormapType);
  Put8(out, spec.type);
  out.append(5, '\0');
  PutLE16(out, 0);
  PutLE16(out, 0);
  PutLE16(out, spec.claimedWidth >= 0 ? spec.claimedWidth : width);
  PutLE16(out, spec.claimedHeight >= 0 ? spec.claimedHeight : height);
  Put8(out, spec.bits);
  // The low four bits give the number of alpha bits per texel, 8 for 32-bit texels. With topDown
  // set as well the byte is 0x28.
  Put8(out, (spec.topDown ? 0x20 : 0) | (spec.bits == 32 ? 8 : 0));
  out += spec.id;
  // Texels in file order: bottom row first.
  std::vector<std::string> pixels;
  for (int y = height - 1; y >= 0; y--) {
    for (int x = 0; x < width; x++) {
      const uint8_t *t = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      std::string p;
      if (spec.bits == 8) {
        // The grey value is the red channel alone.
        Put8(p, t[0]);
      } else {
        Put8(p, t[2]);
        Put8(p, t[1]);
        Put8(p, t[0]);
        if (spec.bits == 32) Put8(p, t[3]);
      }
      pixels.push_back(p);
    }
  }
  if (spec.type != 10) {
    for (const std::string &p : pixels) out += p;
    return out;
  }
  // Run-length packets over the whole picture, across row ends.
  size_t i = 0;
  // A packet is one header byte, its low seven bits the texel count less one, and the top bit set
  // for a run. Texels A B B B become 00 A, then 82 B.
  while (i < pixels.size()) {
    size_t run = 1;
    while (i + run < pixels.size() && run < static_cast<size_t>(spec.rlePacket) &&
           pixels[i + run] == pixels[i]) {
      run++;
    }
    if (run > 1) {
      Put8(out, 0x80 | static_cast<int>(run - 1));
      out += pixels[i];
      i += run;
      continue;
    }
    // Collects texels until the next two are equal, leaving those to start a run packet. The first
    // texel is taken unconditionally, so the loop always advances.
    size_t raw = 1;
    while (i + raw < pixels.size() && raw < static_cast<size_t>(spec.rlePacket) &&
           !(i + raw + 1 < pixels.size() && pixels[i + raw] == pixels[i + raw + 1])) {
      raw++;
    }
    Put8(out, static_cast<int>(raw - 1));
    for (size_t k = 0; k < raw; k++) out += pixels[i + k];
    i += raw;
  }
  return out;
}

// ---------------------------------------------------------------- BMP

std::string Bmp(const BmpSpec &spec, int width, int height, const std::vector<uint8_t> &rgba) {
  std::vector<uint32_t> palette;
  std::map<uint32_t, int> index;
  if (spec.bits == 8) {
    // Entries are numbered in order of first appearance, with alpha ignored.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      const uint32_t c = rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16;
      if (!index.count(c) && palette.size() < 256) {
        index[c] = static_cast<int>(palette.size());
        palette.push_back(c);
      }
    }
    // The table is written at its full 256 entries, matching the 1024 bytes counted in headerSize.
    palette.resize(256, 0);
  }
  std::string pixels;
  const int bytes = spec.bits / 8;
  for (int y = height - 1; y >= 0; y--) {
    // Padding counts from here, not from the start of the pixels: six 24-bit texels take 18 bytes
    // and get 2 more.
    size_t rowStart = pixels.size();
    for (int x = 0; x < width; x++) {
      const uint8_t *t = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      switch (spec.bits) {
        // A colour that found no room in the palette gets index 0, the value operator[] inserts
        // for a new key.
        case 8: Put8(pixels, index[t[0] | t[1] << 8 | t[2] << 16]); break;
        // Five bits each, red highest: white becomes 0x7FFF.
        case 16: PutLE16(pixels, (t[0] >> 3) << 10 | (t[1] >> 3) << 5 | (t[2] >> 3)); break;
        case 24:
        case 32:
          Put8(pixels, t[2]);
          Put8(pixels, t[1]);
          Put8(pixels, t[0]);
          if (spec.bits == 32) Put8(pixels, t[3]);
          break;
        default: pixels.append(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0'); break;
      }
    }
    while (spec.padRows && (pixels.size() - rowStart) % 4) Put8(pixels, 0);
  }
  const int64_t headerSize = 54 + (spec.bits == 8 ? 1024 : 0);
  const int64_t fileSize = headerSize + static_cast<int64_t>(pixels.size());
  std::string out;
  out.push_back(spec.magic[0]);
  out.push_back(spec.magic[1]);
  PutLE32(out, spec.claimedFileSize >= 0 ? spec.claimedFileSize : fileSize);
  PutLE32(out, 0);
  PutLE32(out, spec.claimedOffset >= 0 ? spec.claimedOffset : headerSize);
  PutLE32(out, 40);
  // INT64_MIN stands for no claim here, as -1 and other negative sizes are values a caller may
  // want written.
  PutLE32(out, spec.claimedWidth != INT64_MIN ? spec.claimedWidth : width);
  const int64_t h = spec.negativeHeight ? -static_cast<int64_t>(height) : height;
  PutLE32(out, spec.claimedHeight != INT64_MIN ? spec.claimedHeight : h);
  PutLE16(out, 1);
  PutLE16(out, spec.bits);
  PutLE32(out, spec.compression);
  PutLE32(out, static_cast<int64_t>(pixels.size()));
  PutLE32(out, 2835);
  PutLE32(out, 2835);
  PutLE32(out, spec.bits == 8 ? 256 : 0);
  PutLE32(out, 0);
  // Entries hold red in the low byte but are stored blue, green, red, zero. For other depths the
  // palette is empty and nothing is written.
  for (uint32_t c : palette) {
    Put8(out, static_cast<int>(c >> 16));
    Put8(out, static_cast<int>(c >> 8));
    Put8(out, static_cast<int>(c));
    Put8(out, 0);
  }
  out += pixels;
  return out;
}

// ---------------------------------------------------------------- PCX

std::string Pcx(const PcxSpec &spec, int width, int height, const std::vector<uint8_t> &indexes,
                const std::vector<uint8_t> &palette) {
  std::string out;
  Put8(out, 0x0A);
  Put8(out, spec.version);
  Put8(out, spec.encoding);
  Put8(out, spec.bits);
  PutLE16(out, 0);
  PutLE16(out, 0);
  // The header holds the last column and row, not the size: a width of 64 is stored as 63.
  PutLE16(out, (spec.claimedWidth >= 0 ? spec.claimedWidth : width) - 1);
  PutLE16(out, (spec.claimedHeight >= 0 ? spec.claimedHeight : height) - 1);
  PutLE16(out, 72);
  PutLE16(out, 72);
  out.append(48, '\0');
  Put8(out, 0);
  Put8(out, spec.planes);
  PutLE16(out, width + (width & 1));
  PutLE16(out, 1);
  // Fills the header up to its fixed 128 bytes, whatever was written before.
  out.append(128 - out.size(), '\0');
  // A byte with its top two bits set is a count in the low six bits, which limits runs to 63. A
  // lone index of 0xC0 or more would read as a count, so it also gets one: C5 is written as C1 C5.
  auto encode = [&](size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
      size_t run = 1;
      while (i + run < to && run < 63 && indexes[i + run] == indexes[i]) run++;
      if (run > 1 || indexes[i] >= 0xC0) {
        Put8(out, 0xC0 | static_cast<int>(run));
      }
      Put8(out, indexes[i]);
      i += run;
    }
  };
  if (spec.runsAcrossRows) {
    encode(0, indexes.size());
  } else {
    for (int y = 0; y < height; y++) {
      encode(static_cast<size_t>(y) * width, static_cast<size_t>(y + 1) * width);
    }
  }
  if (spec.withPalette) {
    // The marker byte that tells a reader 768 palette bytes follow, up to the end of the file.
    Put8(out, 12);
    std::vector<uint8_t> pal = palette;
    pal.resize(768, 0);
    out.append(pal.begin(), pal.end());
  }
  return out;
}

// ---------------------------------------------------------------- JPEG

std::string Jpeg(int width, int height, const std::vector<uint8_t> &rgb, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before the compressor is created, since creation can
  // already report errors. The standard handler exits the program on a fatal one.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; the quality then adjusts
  // the default tables.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast only satisfies libjpeg's non-const row type; the compressor reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // mem and size are final only after jpeg_finish_compress. Destroying the compressor doesn't free
  // the buffer, so it is freed here after the copy.
  std::string out(reinterpret_cast<char *>(mem), size);
  jpeg_destroy_compress(&cinfo);
  free(mem);
  return out;
}

// ---------------------------------------------------------------- helpers

std::vector<uint8_t> TestRgba(int width, int height, bool alpha) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t *t = &out[(static_cast<size_t>(y) * width + x) * 4];
      // Dividing by width - 1 makes the ramp reach 255 in the last column: width 6 gives 0, 51,
      // 102 up to 255. A single column divides by 1 instead of 0.
      t[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      t[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      t[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
      t[3] = alpha ? static_cast<uint8_t>((x + y) * 37 & 0xFF) : 255;
    }
  }
  return out;
}

bool WriteFile(const std::string &path, const std::string &bytes) {
  // Binary mode keeps line-end bytes in the image from being translated. If the open fails, the
  // write does nothing and the result is false.
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The sample level's textures, 64 x 64 TGA under textures/sample: a brick wall, the
// canopy's panels, a glass pane with alpha and the lamp's glow.
bool SampleTextures(const std::string &gameFolder) {
  const std::filesystem::path game = gameFolder;
  const std::filesystem::path dir = game / "textures" / "sample";
  bool ok = true;
  for (const char *name : {"wall", "curve", "glass", "lamp"}) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 64; y++) {
      for (int x = 0; x < 64; x++) {
        const std::string n = name;
        uint8_t r, g, b, a = 255;
        if (n == "wall") {
          // Every second course is shifted by half a brick: upright joints fall at x = 0 and 32 in
          // the first, 16 and 48 in the next.
          const bool mortar = y % 16 == 0 || (x + (y / 16 % 2) * 16) % 32 == 0;
          r = mortar ? 170 : (uint8_t)(140 + (x * 7 + y * 3) % 30);
          g = mortar ? 170 : 70;
          b = mortar ? 160 : 50;
        } else if (n == "curve") {
          r = g = (uint8_t)(120 + ((x / 8 + y / 8) % 2) * 60);
          b = 200;
        } else if (n == "glass") {
          r = 150;
          g = 200;
          b = 230;
          a = (uint8_t)(80 + (x + y) % 40);
        } else {
          const int dx = x - 32, dy = y - 32;
          // Brightness falls with the squared distance from the centre: 255 at (32, 32), and below
          // zero at the corner (0, 0), where 255 - 2048 / 4 = -257 is clamped to 0.
          const int v = 255 - (dx * dx + dy * dy) / 4;
          r = (uint8_t)(v < 0 ? 0 : v);
          g = (uint8_t)(v < 0 ? 0 : v * 9 / 10);
          b = (uint8_t)(v < 0 ? 0 : v * 6 / 10);
        }
        rgba.insert(rgba.end(), {r, g, b, a});
      }
    }
    std::filesystem::create_directories(dir);
    // After one failed write the later textures are still computed but no longer written.
    ok = ok && WriteFile((dir / (std::string(name) + ".tga")).string(), Tga(TgaSpec(), 64, 64, rgba));
  }
  return ok;
}

}  // namespace imagewriter
