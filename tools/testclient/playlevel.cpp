// Builds the play level with the map writer, then gives it a tree, leaves and a
// visibility table that follow its rooms.
#include "playlevel.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "mapwriter.h"

namespace testclient {

namespace {

const char kPlayLevel[] =
    "shader textures/common/solid 0 1\n"
    "box 0 -512 -256 -16 1024 256 0\n"
    "box 0 -512 -256 256 1024 256 272\n"
    "box 0 -512 -272 0 1024 -256 256\n"
    "box 0 -512 256 0 1024 272 256\n"
    "box 0 -528 -256 0 -512 256 256\n"
    "box 0 1024 -256 0 1040 256 256\n"
    "box 0 -8 -256 0 8 -48 256\n"
    "box 0 -8 48 0 8 256 256\n"
    "box 0 504 -256 0 520 -48 256\n"
    "box 0 504 48 0 520 256 256\n"
    "model\n"
    "box 0 -8 -48 0 8 48 256\n"
    "model\n"
    "box 0 504 -48 0 520 48 256\n"
    "entities {\\n\"classname\" \"worldspawn\"\\n\"message\" \"Play\"\\n}\\n"
    "{\\n\"classname\" \"info_player_start\"\\n\"origin\" \"-256 0 24\"\\n}\\n\n";

}  // namespace

bool WritePlayLevel(const std::string &path, std::string *error) {
  mapwriter::Map map;
  if (!mapwriter::BuildFromText(kPlayLevel, &map, error)) {
    return false;
  }
  // The writer's own tree splits where its brushes suggest; the rooms want a tree cut
  // at the two doorways: one leaf, cluster and area per room.
  const float splits[2] = {0.0f, 512.0f};
  const int firstPlane = (int)map.planes.size();
  for (float x : splits) map.planes.push_back({{1.0f, 0.0f, 0.0f}, x});
  const int32_t lo[3] = {-544, -288, -32}, hi[3] = {1056, 288, 288};
  map.nodes.clear();
  for (int i = 0; i < 2; i++) {
    mapwriter::Node node;
    node.plane = firstPlane + i;
    // front: the rooms beyond the cut; back: the room before it
    node.children[0] = i == 0 ? 1 : -1 - 2;
    node.children[1] = -1 - i;
    for (int a = 0; a < 3; a++) {
      node.mins[a] = lo[a];
      node.maxs[a] = hi[a];
    }
    node.mins[0] = i == 0 ? lo[0] : 0;
    map.nodes.push_back(node);
  }
  map.leaves.clear();
  map.leafBrushes.clear();
  map.leafSurfaces.clear();
  const int worldBrushes = map.models[0].numBrushes;
  for (int room = 0; room < 3; room++) {
    mapwriter::Leaf leaf;
    leaf.cluster = room;
    leaf.area = room;
    for (int a = 0; a < 3; a++) {
      leaf.mins[a] = lo[a];
      leaf.maxs[a] = hi[a];
    }
    leaf.mins[0] = room == 0 ? lo[0] : (int32_t)splits[room - 1];
    leaf.maxs[0] = room == 2 ? hi[0] : (int32_t)splits[room];
    leaf.firstLeafBrush = (int)map.leafBrushes.size();
    // every world brush reaching into the room collides there
    for (int b = 0; b < worldBrushes; b++) {
      const mapwriter::Brush &brush = map.brushes[(size_t)b];
      const float minX = -map.planes[(size_t)map.sides[(size_t)brush.firstSide].plane].dist;
      const float maxX = map.planes[(size_t)map.sides[(size_t)brush.firstSide + 1].plane].dist;
      if (maxX >= (float)leaf.mins[0] && minX <= (float)leaf.maxs[0]) {
        map.leafBrushes.push_back(b);
      }
    }
    leaf.numLeafBrushes = (int)map.leafBrushes.size() - leaf.firstLeafBrush;
    map.leaves.push_back(leaf);
  }
  // A room sees itself and its neighbours: the third room lies outside the first's PVS.
  std::vector<std::vector<bool>> visible(3, std::vector<bool>(3, false));
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) visible[(size_t)i][(size_t)j] = std::abs(i - j) <= 1;
  }
  map.visibility = mapwriter::Visibility(3, 1, visible);
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
  }
  if (!mapwriter::WriteFile(path, map)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace testclient
