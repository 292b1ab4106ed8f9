// mapwriter <description> <output.bsp>: writes a version-46 map from a small text
// description (see BuildFromText for the words it knows).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mapwriter.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: mapwriter <description> <output.bsp>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "mapwriter: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  mapwriter::Map map;
  std::string error;
  if (!mapwriter::BuildFromText(text.str(), &map, &error)) {
    fprintf(stderr, "mapwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!mapwriter::WriteFile(argv[2], map)) {
    fprintf(stderr, "mapwriter: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
