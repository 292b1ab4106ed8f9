// Levels for the movement's runs through the real area system: each carries, besides
// the walks across shared floor edges, the reachabilities the library's computation
// would make for its step, gap or ladder, written by hand with the points, types and
// times that computation gives them.
#include <cmath>

#include "aaswriter.h"

namespace aaswriter {

Link MakeLink(int from, int to, int type, const float start[3], const float end[3], int time) {
  Link l;
  l.from = from;
  l.to = to;
  l.travelType = type;
  for (int i = 0; i < 3; i++) {
    l.start[i] = start[i];
    l.end[i] = end[i];
  }
  l.travelTime = time;
  return l;
}

Cell MakeCell(int x, int y, float floor, float ceiling, bool ladder, int contents) {
  Cell c;
  c.contents = contents;
  c.x = x;
  c.y = y;
  c.floor = floor;
  c.ceiling = ceiling;
  c.ladder = ladder;
  return c;
}

std::vector<std::string> MovementLevelNames() {
  return {"move_grid20", "move_grid40", "move_step", "move_gap", "move_ladder", "move_water",
          "move_teleporter", "move_jumppad", "move_lift"};
}

Level MovementLevel(const std::string &name) {
  Level l;
  l.name = name;
  l.cellSize = 64;
  l.edgeWalks = true;
  const float mid = 32;  // the cells' middle across the row
  if (name == "move_grid20" || name == "move_grid40") {
    // open grids of 64-unit cells, walked across their shared edges
    const int n = name == "move_grid20" ? 20 : 40;
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) l.cells.push_back(MakeCell(x, y, 0, 128));
  } else if (name == "move_step") {
    // three cells, each a stair step of 16 above the last: up the step edge as a walk
    // of time 0 (from just past the lower edge to 5 units onto the higher floor), down
    // as a walk of time 1
    for (int x = 0; x < 3; x++) l.cells.push_back(MakeCell(x, 0, 16.0f * x, 192));
    for (int x = 0; x < 2; x++) {
      const float edge = 64.0f * (x + 1), lo = 16.0f * x, hi = lo + 16;
      const float upStart[3] = {edge + 0.1f, mid, lo}, upEnd[3] = {edge + 5, mid, hi};
      const float downStart[3] = {edge - 0.1f, mid, hi}, downEnd[3] = {edge - 5, mid, lo};
      l.links.push_back(MakeLink(x + 1, x + 2, TRAV_WALK, upStart, upEnd, 0));
      l.links.push_back(MakeLink(x + 2, x + 1, TRAV_WALK, downStart, downEnd, 1));
    }
  } else if (name == "move_gap") {
    // two cells with a cell-wide gap between them: jumps between the nearest edge
    // midpoints, timed distance x 240 / 320 + 300 (the start of a jump)
    l.cells.push_back(MakeCell(0, 0, 0, 256));
    l.cells.push_back(MakeCell(2, 0, 0, 256));
    const float a[3] = {64, mid, 0}, b[3] = {128, mid, 0};
    const int time = (int)(64 * 240 / 320.0f + 300);
    l.links.push_back(MakeLink(1, 2, TRAV_JUMP, a, b, time));
    l.links.push_back(MakeLink(2, 1, TRAV_JUMP, b, a, time));
  } else if (name == "move_ladder") {
    // a shaft whose -x wall is a ladder up to a ledge cell 192 above its floor: the
    // ladder from 32 below the top edge to past it, over the ledge and 16 up (time 10),
    // and back down off the ledge (time 10)
    l.cells.push_back(MakeCell(0, 0, 0, 320, true));
    l.cells.push_back(MakeCell(-1, 0, 192, 320));
    const float lo[3] = {0, mid, 160}, hi[3] = {0, mid, 224};
    const float up[3] = {hi[0] - 15, hi[1], hi[2] + 16};
    l.links.push_back(MakeLink(1, 2, TRAV_LADDER, lo, up, 10));
    l.links.push_back(MakeLink(2, 1, TRAV_WALKOFFLEDGE, hi, lo, 10));
  } else if (name == "move_water") {
    // a pool 128 deep between two floors, the air above it a cell of its own: off the
    // first floor's edge down into the water (the ledge drop: from 8 past the edge to
    // where the crouch box lands, time fall x 50 / 800 + 70), and out onto the far floor
    // by a water jump (from the surface edge to 15 onto the floor, time 400); the far
    // floor's edge drops back in
    l.cells.push_back(MakeCell(0, 0, 0, 256));
    l.cells.push_back(MakeCell(1, 0, -128, 0, false, AREACONT_WATER));
    l.cells.push_back(MakeCell(1, 0, 0, 250));
    l.cells.push_back(MakeCell(2, 0, 0, 256));
    const float ledge[3] = {72, mid, 0}, landed[3] = {72, mid, -104};
    l.links.push_back(MakeLink(1, 2, TRAV_WALKOFFLEDGE, ledge, landed, (int)(104 * 50 / 800.0f) + 70));
    const float surface[3] = {128, mid, 0}, shore[3] = {143, mid, 0};
    l.links.push_back(MakeLink(2, 4, TRAV_WATERJUMP, surface, shore, 400));
    const float back[3] = {120, mid, 0}, backLanded[3] = {120, mid, -104};
    l.links.push_back(MakeLink(4, 2, TRAV_WALKOFFLEDGE, back, backLanded, (int)(104 * 50 / 800.0f) + 70));
  } else if (name == "move_teleporter") {
    // a floor, the teleporter cell beside it with its trigger, and past a gap the
    // destination's cell: the teleport from the trigger's centre to where a player
    // stands at the destination (time 50), a jump back across the gap
    l.cells.push_back(MakeCell(0, 0, 0, 128));
    l.cells.push_back(MakeCell(1, 0, 0, 128, false, AREACONT_TELEPORTER));
    l.cells.push_back(MakeCell(3, 0, 0, 128));
    l.brushEntities.push_back({"trigger_teleport", {80, 16, 0}, {112, 48, 64}, false, "\"target\" \"dest1\"\n"});
    l.entities = "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"dest1\"\n"
                 "\"origin\" \"224 32 24\"\n\"angle\" \"0\"\n}\n";
    const float centre[3] = {96, mid, 32}, dest[3] = {224, mid, 24};
    l.links.push_back(MakeLink(2, 3, TRAV_TELEPORT, centre, dest, 50));
    const float a[3] = {192, mid, 0}, b[3] = {128, mid, 0};
    l.links.push_back(MakeLink(3, 2, TRAV_JUMP, a, b, (int)(64 * 240 / 320.0f + 300)));
  } else if (name == "move_jumppad") {
    // a floor, then a pad in the low cell beside it throws onto the next cell, 192
    // higher: the jump pad
    // from the launch point (where the crouch box stands in the trigger's middle) to
    // where the flight lands (time 250), and the drop back off the high floor's edge
    // (the fall x 50 / 800 + 70)
    l.cells.push_back(MakeCell(-1, 0, 0, 384));
    l.cells.push_back(MakeCell(0, 0, 0, 384, false, AREACONT_JUMPPAD));
    l.cells.push_back(MakeCell(1, 0, 192, 384));
    l.brushEntities.push_back({"trigger_push", {16, 16, 0}, {48, 48, 16}, false, "\"target\" \"pad1\"\n"});
    l.entities = "{\n\"classname\" \"target_position\"\n\"targetname\" \"pad1\"\n"
                 "\"origin\" \"96 32 288\"\n}\n";
    const float launch[3] = {32, mid, 24.125f}, landed[3] = {113, mid, 216};
    l.links.push_back(MakeLink(2, 3, TRAV_JUMPPAD, launch, landed, 250));
    const float edge[3] = {64, mid, 192}, below[3] = {62, mid, 0};
    l.links.push_back(MakeLink(3, 2, TRAV_WALKOFFLEDGE, edge, below, (int)(192 * 50 / 800.0f) + 70));
  } else if (name == "move_lift") {
    // a floor, the lift's cell beside it (the platform, model 1, fills it and rises
    // 192 at 200 a second), and the upper floor beyond: the elevator from 24 outside the
    // platform's grown box to the first point beside its top that lies in the upper
    // floor's area (face: the model, edge: the height, time 192 x 100 / 200 + 50), and
    // the drop back off the upper floor's edge
    l.cells.push_back(MakeCell(-1, 0, 0, 384));
    l.cells.push_back(MakeCell(0, 0, 0, 384));
    l.cells.push_back(MakeCell(1, 0, 192, 384));
    l.brushEntities.push_back({"func_plat", {0, 0, 176}, {64, 64, 192}, true, "\"height\" \"192\"\n"});
    const float boarded[3] = {-1, mid, 18}, centre[3] = {32, mid, 2};
    float v[3] = {boarded[0] - centre[0], boarded[1] - centre[1], boarded[2] - centre[2]};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float start[3] = {boarded[0] + 24 * v[0] / len, boarded[1] + 24 * v[1] / len, boarded[2]};
    const float top[3] = {69, mid, 210};
    Link lift = MakeLink(1, 3, TRAV_ELEVATOR, start, top, (int)(192 * 100 / 200.0f + 50));
    lift.faceNum = 1;
    lift.edgeNum = 192;
    l.links.push_back(lift);
    const float edge[3] = {64, mid, 192}, below[3] = {62, mid, 0};
    l.links.push_back(MakeLink(3, 2, TRAV_WALKOFFLEDGE, edge, below, (int)(192 * 50 / 800.0f) + 70));
  } else {
    l.name.clear();
  }
  return l;
}

}  // namespace aaswriter
