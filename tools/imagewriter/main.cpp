// imagewriter --seeds <folder>: writes small image files, good and damaged, as seeds
// for the image reader fuzz targets (<folder>/image_png, image_tga, image_bmp,
// image_pcx).
#include <cstdio>
#include <filesystem>
#include <string>

#include "imagewriter.h"

using namespace imagewriter;

namespace {

// Creates the folder on demand and names the file that failed, so callers need only pass the
// result on.
bool Put(const std::filesystem::path &dir, const std::string &name, const std::string &bytes) {
  std::filesystem::create_directories(dir);
  if (!WriteFile((dir / name).string(), bytes)) {
    std::fprintf(stderr, "imagewriter: cannot write %s\n", (dir / name).string().c_str());
    return false;
  }
  return true;
}

// Fills the picture with scattered but repeatable values. The unsigned product wraps, and the
// remainder keeps each sample below 2^depth as Png requires.
std::vector<uint16_t> Samples(const PngSpec &spec) {
  std::vector<uint16_t> out;
  const int channels = PngChannels(spec.colorType);
  const int top = (1 << spec.depth) - 1;
  for (uint32_t i = 0; i < spec.width * spec.height * static_cast<uint32_t>(channels); i++) {
    out.push_back(static_cast<uint16_t>((i * 2654435761u >> 7) % (top + 1)));
  }
  return out;
}

// Writes one group of files per format. Once a write fails, ok stays false and the short circuit
// skips all later ones.
bool Seeds(const std::filesystem::path &root) {
  bool ok = true;
  const std::filesystem::path png = root / "image_png";
  const int depths[5][5] = {{1, 2, 4, 8, 16}, {8, 16}, {1, 2, 4, 8}, {8, 16}, {8, 16}};
  // How many depths each row above really holds; the rest of a row is zeros and must not be used.
  const int counts[5] = {5, 2, 4, 2, 2};
  const int types[5] = {0, 2, 3, 4, 6};
  for (int t = 0; t < 5; t++) {
    for (int d = 0; d < counts[t]; d++) {
      for (int interlace = 0; interlace < 2; interlace++) {
        PngSpec spec;
        // 9 x 7 is small, yet gives all seven Adam7 passes some pixels, and 9 columns leave a
        // partly filled last byte at depth 1.
        spec.width = 9;
        spec.height = 7;
        spec.colorType = types[t];
        spec.depth = depths[t][d];
        spec.interlace = interlace;
        if (spec.colorType == 3) {
          for (int i = 0; i < (1 << spec.depth) * 3; i++) spec.palette.push_back(static_cast<uint8_t>(i * 11));
          spec.trns = {0, 128, 255};
        }
        // Transparent colours are 16-bit numbers, high byte first, at any depth: grey 1 here, and
        // red 1, green 2, blue 3 below.
        if (spec.colorType == 0) spec.trns = {0, 1};
        if (spec.colorType == 2) spec.trns = {0, 1, 0, 2, 0, 3};
        ok = ok && Put(png, "t" + std::to_string(spec.colorType) + "d" + std::to_string(spec.depth) +
                                (interlace ? "i" : "") + ".png",
                       Png(spec, Samples(spec)));
      }
    }
  }
  PngSpec split;
  split.width = split.height = 16;
  split.idatSplit = 50;
  ok = ok && Put(png, "split.png", Png(split, Samples(split)));
  // Claims 60000 x 60000 pixels in a file of a few dozen bytes, with no samples to allocate.
  PngSpec huge;
  huge.width = huge.height = 60000;
  ok = ok && Put(png, "huge.png", PngHeaderOnly(huge));

  const std::vector<uint8_t> rgba = TestRgba(6, 5, true);
  const std::filesystem::path tga = root / "image_tga";
  for (int type : {2, 3, 10}) {
    for (int bits : {8, 24, 32}) {
      // Pairs 8 bits with type 3 and no other, which leaves five files.
      if ((type == 3) != (bits == 8)) continue;
      TgaSpec spec;
      spec.type = type;
      spec.bits = bits;
      spec.topDown = bits == 32;
      ok = ok && Put(tga, "t" + std::to_string(type) + "b" + std::to_string(bits) + ".tga",
                     Tga(spec, 6, 5, rgba));
    }
  }
  const std::filesystem::path bmp = root / "image_bmp";
  for (int bits : {8, 16, 24, 32}) {
    BmpSpec spec;
    spec.bits = bits;
    spec.negativeHeight = bits == 16;
    ok = ok && Put(bmp, "b" + std::to_string(bits) + ".bmp", Bmp(spec, 6, 5, rgba));
  }
  const std::filesystem::path pcx = root / "image_pcx";
  std::vector<uint8_t> indexes, palette;
  // The ten equal indexes cross the end of the first 6-wide row. They become C6 07 C4 07 when runs
  // stop at rows, and CA 07 when they don't. Later indexes from 198 to 252 need the count byte
  // even when single.
  for (int i = 0; i < 30; i++) indexes.push_back(static_cast<uint8_t>(i < 10 ? 7 : i * 9));
  for (int i = 0; i < 768; i++) palette.push_back(static_cast<uint8_t>(i));
  PcxSpec spec;
  ok = ok && Put(pcx, "rows.pcx", Pcx(spec, 6, 5, indexes, palette));
  spec.runsAcrossRows = true;
  ok = ok && Put(pcx, "across.pcx", Pcx(spec, 6, 5, indexes, palette));
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--seeds") {
    // Exit codes: 0 when all files were written, 1 when a write failed, 2 for wrong arguments.
    return Seeds(argv[2]) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--sample") {
    return SampleTextures(argv[2]) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: imagewriter --seeds <folder> | --sample <game folder>\n");
  return 2;
}
