// Writes area awareness files for test levels. A level is a grid of cells, each an
// open box between a floor and a ceiling; the same description gives the map (through
// the map writer), so a level's map and area file always agree. Every cell is one
// area; sides between cells of the same floor and ceiling are shared faces, every
// other side is solid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/botlib_abi.h"
#include "mapwriter.h"

namespace aaswriter {

struct Cell {
  int x = 0, y = 0;             // grid position
  float floor = 0, ceiling = 128;
  int contents = 0;             // AREACONT_ bits (water, teleporter, jump pad, ...)
  bool ladder = false;          // the cell's -x wall is a ladder
};

// A trigger or mover: an inline model of one box, and its entity with the model's
// number and any further keys.
struct BrushEntity {
  std::string classname;
  float mins[3], maxs[3];
  bool solid = false;  // a mover's brush; a trigger's is not solid
  std::string keys;    // further "key" "value" lines
};

struct Level {
  std::string name;
  float cellSize = 128;
  std::vector<Cell> cells;
  std::vector<BrushEntity> brushEntities;
  std::string entities;  // further point entities (teleporter destinations, targets)
};

// The lumps as they go into the file, element 0 included where the format has a
// placeholder.
struct World {
  std::vector<aasBBox_t> bboxes;
  std::vector<aasVertex_t> vertexes;
  std::vector<aasPlane_t> planes;
  std::vector<aasEdge_t> edges;
  std::vector<int32_t> edgeIndex;
  std::vector<aasFace_t> faces;
  std::vector<int32_t> faceIndex;
  std::vector<aasArea_t> areas;
  std::vector<aasAreaSettings_t> settings;
  std::vector<aasReachability_t> reachability;
  std::vector<aasNode_t> nodes;
  std::vector<aasPortal_t> portals;
  std::vector<int32_t> portalIndex;
  std::vector<aasCluster_t> clusters;
};

// Area n (from 1) is cell n - 1.
World BuildWorld(const Level &level);
// The map of the same level: floor and ceiling slabs, walls where no cell is beside,
// water brushes, the worldspawn and the level's entity text.
mapwriter::Map BuildMap(const Level &level);

// A version-4 file: lumps back to back in directory order after the header.
std::vector<uint8_t> Serialize(const World &world, int32_t bspChecksum);
// The bytes of one lump as Serialize writes them.
std::vector<uint8_t> LumpBytes(const World &world, int lump);

// Where a point goes in the world's node tree: an area number, 0 for solid, -1 when
// the walk leaves the tree (a damaged tree).
int PointArea(const World &world, const float p[3]);

// The catalogue of test levels: "one_cell", "row3", "block2x2", "step_row", "gap_row",
// "water_row", "ladder_stack", "teleporter", "jump_pad", "lift", "bobbing", "grid20",
// "grid40". Empty name for an unknown one.
Level CatalogueLevel(const std::string &name);
std::vector<std::string> CatalogueNames();

}  // namespace aaswriter
