// Maps for the world loader's tests: written by our map writer into the temporary
// game folder, loaded through the export table, with helpers to reach records of the
// written file by lump and index.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "mapwriter.h"
#include "renderer/rf_bsp.h"
#include "tests/renderer/rf_fixture.h"

namespace worldtest {

using Bytes = std::vector<uint8_t>;

inline int32_t Get32(const Bytes &b, size_t at) {
  int32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
inline void Put32(Bytes &b, size_t at, int32_t v) { memcpy(b.data() + at, &v, 4); }
inline void PutF(Bytes &b, size_t at, float v) { memcpy(b.data() + at, &v, 4); }
inline int32_t LumpOffset(const Bytes &b, int lump) { return Get32(b, 8 + lump * 8); }
inline int32_t LumpLength(const Bytes &b, int lump) { return Get32(b, 12 + lump * 8); }
inline void SetLump(Bytes &b, int lump, int32_t offset, int32_t length) {
  Put32(b, 8 + lump * 8, offset);
  Put32(b, 12 + lump * 8, length);
}
// Byte position of field (4-byte words) of record i of a lump.
inline size_t At(const Bytes &b, int lump, int recordSize, int i, int field = 0) {
  return (size_t)LumpOffset(b, lump) + (size_t)recordSize * i + 4 * field;
}

// A bent 3 x 3 patch over the square (x0, y0) .. (x0 + size, y0 + size) at height z,
// its middle row raised by bend.
inline std::vector<float> BentPatch(float x0, float y0, float size, float z, float bend) {
  std::vector<float> p;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      p.push_back(x0 + c * size / 2);
      p.push_back(y0 + r * size / 2);
      p.push_back(z + (c == 1 ? bend : 0));
    }
  }
  return p;
}

// A map with something of every lump: boxes with drawn faces and lightmaps, a fog
// volume, a bent patch, a triangle soup, a flare, visibility and a light grid.
Bytes RichMap();
// A 128-unit box with drawn faces lit by one lightmap, on "textures/test/floor".
Bytes LitBox();
// The sample level written from its text.
Bytes SampleLevel();
// 36 boxes of drawn faces in rooms of many clusters and five areas, with visibility.
Bytes ManyRooms();
// The same map before it is written out, for tests that change its records.
mapwriter::Map ManyRoomsMap();

class WorldTest : public rftest::RendererTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the bytes as maps/<name>.bsp.
  std::string Write(const Bytes &bytes, const std::string &name = "t");
  // Loads maps/<name>.bsp; returns the drop message or "(no error)", and what was
  // printed in printed_.
  std::string Load(const Bytes &bytes, const std::string &name = "t");
  std::string printed_;
};

}  // namespace worldtest
