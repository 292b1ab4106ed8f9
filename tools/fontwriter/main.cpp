// fontwriter <font.ttf> <sheet.tga>: writes the console's character sheet drawn from
// the font (see fontwriter.h for its layout) as a 32-bit TGA.
#include <cstdio>
#include <filesystem>

#include "fontwriter.h"
#include "imagewriter.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontwriter <font.ttf> <sheet.tga>\n");
    return 2;
  }
  std::vector<uint8_t> rgba;
  std::string error;
  if (!fontwriter::ConsoleSheet(argv[1], &rgba, &error)) {
    std::fprintf(stderr, "fontwriter: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path out(argv[2]);
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
  imagewriter::TgaSpec spec;
  if (!imagewriter::WriteFile(out.string(),
                              imagewriter::Tga(spec, fontwriter::kSheetWidth, fontwriter::kSheetHeight, rgba))) {
    std::fprintf(stderr, "fontwriter: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
