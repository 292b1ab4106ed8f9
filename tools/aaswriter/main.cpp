// aaswriter <level> <folder> [checksum]: writes <folder>/<level>.bsp and
// <folder>/<level>.aas for a level of the catalogue. The area file carries the
// checksum given (the map's, as the server prints it in "sv_mapChecksum"); 0 when
// none is given.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "aaswriter.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: aaswriter <level> <folder> [checksum]\nlevels:");
    for (const std::string &n : aaswriter::CatalogueNames()) std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const aaswriter::Level level = aaswriter::CatalogueLevel(argv[1]);
  if (level.name.empty()) {
    std::fprintf(stderr, "aaswriter: no level %s\n", argv[1]);
    return 1;
  }
  const std::string base = std::string(argv[2]) + "/" + level.name;
  if (!mapwriter::WriteFile(base + ".bsp", aaswriter::BuildMap(level))) {
    std::fprintf(stderr, "aaswriter: can't write %s.bsp\n", base.c_str());
    return 1;
  }
  const int32_t checksum = argc > 3 ? (int32_t)std::strtoll(argv[3], nullptr, 10) : 0;
  const std::vector<uint8_t> bytes =
      aaswriter::Serialize(aaswriter::BuildWorld(level), checksum);
  std::ofstream out(base + ".aas", std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  if (!out) {
    std::fprintf(stderr, "aaswriter: can't write %s.aas\n", base.c_str());
    return 1;
  }
  return 0;
}
