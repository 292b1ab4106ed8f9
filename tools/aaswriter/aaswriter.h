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

// A reachability the level adds by hand (a jump, a drop), from area `from` (cell
// from - 1) to area `to`.
struct Link {
  int from = 0, to = 0;
  int travelType = TRAV_WALK;
  int faceNum = 0, edgeNum = 0;  // what a mover's reachability keeps there
  float start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
  int travelTime = 1;
};

// A cell, and a hand-made link with its points, type and time, as the level
// descriptions make them.
Cell MakeCell(int x, int y, float floor, float ceiling, bool ladder = false, int contents = 0);
Link MakeLink(int from, int to, int type, const float start[3], const float end[3], int time);

struct Level {
  std::string name;
  float cellSize = 128;
  std::vector<Cell> cells;
  // Routing levels: walks across each shared floor edge as the library's own
  // computation makes them (from just past the edge's midpoint to 5 units into the
  // neighbour, time 1), then the links below; and no clusters, so the library divides
  // the level itself. Other levels keep one face-centred walk per shared face and one
  // cluster.
  bool edgeWalks = false;
  std::vector<Link> links;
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

// The entity text BuildMap gives the map: the worldspawn, one entity per brush
// entity (its model "*1", "*2", ... in order) and the level's further entities.
std::string EntityText(const Level &level);
// A box world that agrees with the level's areas, for a map service's traces and
// point contents: each cell's floor slab (16 thick, solid 1, its top 24 below the
// cell's floor: the areas hold player origins, the feet are lower) and each liquid cell's
// whole box (water 32, lava 8, slime 16).
struct ContentBox {
  float mins[3], maxs[3];
  int contents;
};
std::vector<ContentBox> MapBoxes(const Level &level);

// A version-4 file: lumps back to back in directory order after the header.
std::vector<uint8_t> Serialize(const World &world, int32_t bspChecksum);
// The bytes of one lump as Serialize writes them.
std::vector<uint8_t> LumpBytes(const World &world, int lump);

// Where a point goes in the world's node tree: an area number, 0 for solid, -1 when
// the walk leaves the tree (a damaged tree).
int PointArea(const World &world, const float p[3]);

// The catalogue of test levels: "one_cell", "row3", "block2x2", "step_row", "gap_row",
// "water_row", "ladder_stack", "teleporter", "jump_pad", "lift", "bobbing", "grid20",
// "grid40"; the bot levels below are found by name too. Empty name for an unknown one.
Level CatalogueLevel(const std::string &name);
std::vector<std::string> CatalogueNames();
// The routing levels (edge walks, no clusters): "row3_route" (three cells, the middle
// one separating the others), "tee_portal" (a cell with three neighbours, marked a
// portal), "grid20_portals" (20 x 20 cells, rows 6 and 13 marked portals),
// "barrier_row" (a water cell, a low cell under a room, a barrier jump up to a high
// cell and the drop back), "ring8" (eight cells round a missing middle one),
// "route5000" (71 x 71 cells, every tenth row marked portals).
std::vector<std::string> RoutingLevelNames();
// The movement levels (edge walks, no clusters, the hand-made reachabilities of their
// feature): "move_grid20" and "move_grid40" (open grids of 64-unit cells), "move_step"
// (three stair steps of 16), "move_gap" (a jump across a gap of 64), "move_ladder" (a
// ladder up a shaft's wall to a ledge 192 above its floor), "move_water" (a drop into
// a pool 128 deep and a water jump out onto the far floor), "move_teleporter" (a
// teleporter across a gap), "move_jumppad" (a jump pad onto a floor 192 higher),
// "move_lift" (a platform rising 192 to the upper floor).
Level MovementLevel(const std::string &name);
std::vector<std::string> MovementLevelNames();
// Levels for the reachability computation's entity passes (each with its reachability
// lump as the other catalogue levels): "ladder_pair" (two ladder cells stacked, the
// ladder's edge shared), "teleporter_angle90" (destination "angle" 90, "bot_notteam"
// 2 on the trigger), "teleporter_nodest" (a trigger whose target names nothing),
// "lift128" (a "func_plat" of height 128 without "speed" beside a cell 128 higher),
// "bobbing_up" (a vertical "func_bobbing" in a pit, spawnflags 0), "bobbing_x" (one
// along x across the pit, spawnflags 1), "jump_pad_up" (a "trigger_push" throwing onto
// a cell 192 higher), "jump_pad_low" (its target below the pad), "rocket_ledge" (a
// rocket launcher on a ledge 128 up).
std::vector<std::string> ReachLevelNames();
// The levels bots play on (edge walks, no clusters; the steps, barrier jumps and ledge
// drops between cells of different floors, and the hand-made reachabilities of their
// features): "bots" (room A with the spawn point "info_player_start" and items around
// it; a corridor east with a step and a pit to jump, climbed out of by an alcove's steps,
// to room B and a pool beside it; and from room A up to room U by stairs, a ladder, a
// lift, a jump pad and a teleporter, one of each per row, with more items up there) and
// "bots40" (40 x 40 open cells, an item every eight cells, eight spawn points). Their
// items' class names are those of the sample bot files' "items.c".
Level BotLevel(const std::string &name);
std::vector<std::string> BotLevelNames();
// Empties the reachability lump (the placeholder too: a file with any reachability
// keeps them) and every area's list, so the library computes them at load.
void DropReachabilities(World &world);

}  // namespace aaswriter
