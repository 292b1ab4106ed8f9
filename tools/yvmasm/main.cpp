// yvmasm SOURCE OUTPUT.yvm: assembles a module image; writes OUTPUT's ".jts" (version-1
// images with computed-jump targets) and ".map" beside it.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "yvmasm.h"

static bool WriteFile(const std::string &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)data, (std::streamsize)size);
  return (bool)out;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: yvmasm SOURCE OUTPUT.yvm\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "yvmasm: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  yvmasm::Output out;
  if (!yvmasm::Assemble(ss.str(), &out)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], out.error.c_str());
    return 1;
  }
  std::string base = argv[2];
  // game.yvm gives game.jts and game.map, while a name without the ending keeps its full text:
  // game.bin gives game.bin.map. The length check keeps a bare ".yvm" from becoming an empty base.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".yvm") == 0) base.resize(base.size() - 4);
  // The chain stops at the first write that fails, and files written before it stay on disk. The
  // .jts file is written only when the assembler filled it.
  if (!WriteFile(argv[2], out.image.data(), out.image.size()) ||
      (!out.jts.empty() && !WriteFile(base + ".jts", out.jts.data(), out.jts.size())) ||
      !WriteFile(base + ".map", out.map.data(), out.map.size())) {
    std::fprintf(stderr, "yvmasm: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
