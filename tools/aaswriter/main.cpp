// aaswriter [--no-reach] <level> <folder>: writes <folder>/<level>.bsp and
// <folder>/<level>.aas for a level of the catalogue. The area file carries the map's
// checksum as the server computes it from the .bsp (what it puts in "sv_mapChecksum"),
// so the bot library accepts the pair. With --no-reach the area file has no
// reachabilities: the library computes them, over frames, when it loads the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "aaswriter.h"
#include "common/core/shared.h"

namespace {

bool Write(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  out.close();
  if (!out) {
    std::fprintf(stderr, "aaswriter: can't write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// The checksum comes from the engine's digest code, which also keys the server's
// address digests from random bytes; the tool makes none, and links no more of the
// engine than the checksum for it.
void Com_RandomBytes(byte *buffer, int count) { std::memset(buffer, 0, (size_t)count); }

int main(int argc, char **argv) {
  int arg = 1;
  const bool noReach = argc > 1 && !std::strcmp(argv[1], "--no-reach");
  if (noReach) arg++;
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: aaswriter [--no-reach] <level> <folder>\nlevels:");
    for (const std::string &n : aaswriter::CatalogueNames()) std::fprintf(stderr, " %s", n.c_str());
    for (const std::string &n : aaswriter::BotLevelNames()) std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const aaswriter::Level level = aaswriter::CatalogueLevel(argv[arg]);
  if (level.name.empty()) {
    std::fprintf(stderr, "aaswriter: no level %s\n", argv[arg]);
    return 1;
  }
  const std::string base = std::string(argv[arg + 1]) + "/" + level.name;
  const std::vector<uint8_t> map = mapwriter::Serialize(aaswriter::BuildMap(level));
  if (!Write(base + ".bsp", map)) return 1;
  aaswriter::World world = aaswriter::BuildWorld(level);
  if (noReach) aaswriter::DropReachabilities(world);
  const int32_t checksum = (int32_t)Com_BlockChecksum(map.data(), (int)map.size());
  return Write(base + ".aas", aaswriter::Serialize(world, checksum)) ? 0 : 1;
}
