// Writes pk3 archives (zip files) for tests, benchmarks and by hand.
#pragma once

#include <string>
#include <vector>

namespace pk3writer {

struct Member {
  std::string name;
  std::string data;
  int method = 8;  // 0 stored, 8 deflated
};

// Writes the archive; false when the file or a member cannot be written.
bool Write(const std::string &path, const std::vector<Member> &members);

}  // namespace pk3writer
