// pk3writer <archive.pk3> <member>=<file> [...]: stores each file under its member name
// (deflated; prefix the member name with "stored:" to store it uncompressed).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pk3writer.h"

// Exits with 2 for bad arguments and 1 for file errors. Every input is read before the archive is
// opened, so a bad one leaves an existing archive untouched.
int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <archive.pk3> [stored:]<member>=<file> ...\n", argv[0]);
    return 2;
  }
  std::vector<pk3writer::Member> members;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    // The first '=' splits the argument, so a path may contain one but a member name may not:
    // a=b=c stores file b=c as a.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      fprintf(stderr, "bad member argument: %s\n", argv[i]);
      return 2;
    }
    pk3writer::Member m;
    m.name = arg.substr(0, eq);
    if (m.name.rfind("stored:", 0) == 0) {
      m.name = m.name.substr(7);
      m.method = 0;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      fprintf(stderr, "cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    std::stringstream ss;
    // An empty file sets failbit on ss, but str() still gives an empty string.
    ss << in.rdbuf();
    m.data = ss.str();
    members.push_back(m);
  }
  if (!pk3writer::Write(argv[1], members)) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
