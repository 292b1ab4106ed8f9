// The levels bots play on: "bots", a small level with something of every kind of
// movement, and "bots40", an open 40 x 40 grid with items all over it for the
// benchmarks. Both carry walks across their cells' shared floor edges and, between
// cells of different floors, the steps, barrier jumps and ledge drops the library's
// computation makes there, plus the hand-made reachabilities of their features; no
// clusters, so the library divides them itself.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "aaswriter.h"

namespace aaswriter {

namespace {

constexpr float kCell = 64;
constexpr float kMaxStep = 18, kMaxBarrier = 32;

class BotLevelBuilder {
 public:
  explicit BotLevelBuilder(const std::string &name) {
    level.name = name;
    level.cellSize = kCell;
    level.edgeWalks = true;
  }
  // A cell; its area number is its place in the list, from 1.
  int Add(int x, int y, float floor, float ceiling = 256, int contents = 0, bool ladder = false) {
    level.cells.push_back(MakeCell(x, y, floor, ceiling, ladder, contents));
    return (int)level.cells.size();
  }
  void Block(int x0, int y0, int x1, int y1, float floor) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) Add(x, y, floor);
  }
  // The area of the cell at (x, y) with that floor.
  int Area(int x, int y, float floor) const {
    for (size_t i = 0; i < level.cells.size(); i++) {
      const Cell &c = level.cells[i];
      if (c.x == x && c.y == y && c.floor == floor) return (int)i + 1;
    }
    return 0;
  }
  void Link(int from, int to, int type, const float start[3], const float end[3], int time, int face = 0,
            int edge = 0) {
    aaswriter::Link l = MakeLink(from, to, type, start, end, time);
    l.faceNum = face;
    l.edgeNum = edge;
    level.links.push_back(l);
    handled.insert({std::min(from, to), std::max(from, to)});
  }
  // Between side-by-side cells of different floors whose open heights meet, what the
  // computation makes: a step both ways, a barrier jump up and the ledge drop back, or
  // only the drop. From the middle of the side they share, as the walks go.
  void AddFloorChanges() {
    const int n = (int)level.cells.size();
    for (int a = 1; a <= n; a++) {
      for (int b = 1; b <= n; b++) {
        const Cell &lo = level.cells[a - 1], &hi = level.cells[b - 1];
        const int dx = hi.x - lo.x, dy = hi.y - lo.y;
        if (std::abs(dx) + std::abs(dy) != 1 || hi.floor <= lo.floor) continue;
        if (handled.count({std::min(a, b), std::max(a, b)})) continue;
        if (std::min(lo.ceiling, hi.ceiling) - hi.floor < 56) continue;  // no room to stand
        const float d[2] = {(float)dx, (float)dy};
        float mid[2];
        mid[0] = (dx ? (dx > 0 ? lo.x + 1 : lo.x) : lo.x + 0.5f) * kCell;
        mid[1] = (dy ? (dy > 0 ? lo.y + 1 : lo.y) : lo.y + 0.5f) * kCell;
        const float rise = hi.floor - lo.floor;
        auto at = [&](float along, float z, float out[3]) {
          out[0] = mid[0] + along * d[0];
          out[1] = mid[1] + along * d[1];
          out[2] = z;
        };
        float s[3], e[3];
        if (rise <= kMaxStep) {
          // up the step as a walk of time 0, down it as one of time 1
          at(0.1f, lo.floor, s);
          at(5, hi.floor, e);
          Link(a, b, TRAV_WALK, s, e, 0);
          at(-0.1f, hi.floor, s);
          at(-5, lo.floor, e);
          Link(b, a, TRAV_WALK, s, e, 1);
        } else {
          if (rise <= kMaxBarrier) {
            at(-0.1f, lo.floor, s);
            at(5, hi.floor, e);
            Link(a, b, TRAV_BARRIERJUMP, s, e, 100);
          }
          at(0.1f, hi.floor, s);
          at(-5, lo.floor, e);
          Link(b, a, TRAV_WALKOFFLEDGE, s, e, (int)(rise * 50 / 800) + 70);
        }
      }
    }
  }
  // A point entity.
  void Entity(const std::string &classname, float x, float y, float z, const std::string &more = "") {
    char origin[64];
    snprintf(origin, sizeof(origin), "%g %g %g", x, y, z);
    level.entities += "{\n\"classname\" \"" + classname + "\"\n\"origin\" \"" + origin + "\"\n" + more + "}\n";
  }
  // An item standing on the floor of the cell at (x, y).
  void Item(const std::string &classname, int x, int y, float floor) {
    Entity(classname, (x + 0.5f) * kCell, (y + 0.5f) * kCell, floor + 16);
  }

  Level level;
  std::set<std::pair<int, int>> handled;  // area pairs whose links are made by hand
};

float Mid(int cell) { return (cell + 0.5f) * kCell; }

// The layout, in cells of 64 (x to the east, y to the north):
//   x 0..4   room U, the upper room, floor 64
//   x 5..8   one feature per row between the rooms: stairs up from room A (row 0), a
//            ladder up the shaft's west wall (row 2), a lift (row 4), a jump pad (row 6)
//            and a teleporter into room U (row 8); the rows between are solid
//   x 9..13  room A, floor 0, with the spawn point in its middle
//   x 14..19 a corridor (row 4) with a step up to 16 and a pit 34 deep to jump, whose
//            alcove (row 3) climbs out of it by steps
//   x 20..24 room B, floor 16, and a pool beside it (25, 4)
Level BotsLevel() {
  BotLevelBuilder b("bots");
  const float upper = 64, ground = 0, high = 16;
  b.Block(0, 0, 4, 8, upper);
  b.Block(9, 0, 13, 8, ground);
  // the stairs
  for (int i = 0; i < 4; i++) b.Add(8 - i, 0, 16.0f * (i + 1));
  // the ladder row: a corridor to the shaft, whose west wall is a ladder to room U
  for (int x = 6; x <= 8; x++) b.Add(x, 2, ground);
  const int shaft = b.Add(5, 2, ground, 256, 0, true);
  // the lift row: the platform fills the lift cell and rises 64 to room U's floor
  for (int x = 6; x <= 8; x++) b.Add(x, 4, ground);
  b.Add(5, 4, ground);
  // the jump pad row
  for (int x = 6; x <= 8; x++) b.Add(x, 6, ground);
  const int pad = b.Add(5, 6, ground, 256, AREACONT_JUMPPAD);
  // the teleporter row
  for (int x = 7; x <= 8; x++) b.Add(x, 8, ground);
  const int teleporter = b.Add(6, 8, ground, 256, AREACONT_TELEPORTER);
  // the corridor east: a step, then the pit. It is deeper than a barrier jump, since a
  // bot's body stops short of the wall where such a jump starts; the way out is the
  // stairs of the alcove south of it, two steps up to either side of the gap.
  b.Add(14, 4, ground);
  for (int x = 15; x <= 19; x++) b.Add(x, 4, x == 17 ? high - 34 : high);
  b.Add(17, 3, high - 18);
  for (int x : {16, 18}) b.Add(x, 3, high - 2);
  b.Block(20, 2, 24, 6, high);
  // the pool beside room B and the air over it (its own ceiling: no floor to walk over)
  const int pool = b.Add(25, 4, high - 128, high, AREACONT_WATER);
  b.Add(25, 4, high, 250);

  const float y2 = Mid(2), y4 = Mid(4), y6 = Mid(6), y8 = Mid(8);
  {
    // the ladder: from 32 below room U's floor on the shaft's west wall, over the edge
    // and 16 up; down again off the edge (as the ladder level's)
    const float lo[3] = {5 * kCell, y2, upper - 32}, hi[3] = {5 * kCell, y2, upper + 32};
    const float up[3] = {hi[0] - 15, y2, hi[2] + 16};
    const int room = b.Area(4, 2, upper);
    b.Link(shaft, room, TRAV_LADDER, lo, up, 10);
    b.Link(room, shaft, TRAV_WALKOFFLEDGE, hi, lo, 10);
  }
  // movers and triggers: the platform is model 1, the pad's trigger 2, the teleporter's 3
  b.level.brushEntities.push_back(
      {"func_plat", {5 * kCell, 4 * kCell, upper - 16}, {6 * kCell, 5 * kCell, upper}, true, "\"height\" \"64\"\n"});
  b.level.brushEntities.push_back({"trigger_push", {5 * kCell + 16, 6 * kCell + 16, 0},
                                   {5 * kCell + 48, 6 * kCell + 48, 16}, false, "\"target\" \"pad1\"\n"});
  b.level.brushEntities.push_back({"trigger_teleport", {6 * kCell + 16, 8 * kCell + 16, 0},
                                   {6 * kCell + 48, 8 * kCell + 48, 64}, false, "\"target\" \"dest1\"\n"});
  {
    // the lift: boarded from the corridor's side, off at room U's edge (model 1, its
    // height of 64, time 64 x 100 / 200 + 50)
    const float boarded[3] = {6 * kCell + 1, y4, 18}, centre[3] = {Mid(5), y4, 2};
    const float v[2] = {boarded[0] - centre[0], boarded[1] - centre[1]};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const float start[3] = {boarded[0] + 24 * v[0] / len, boarded[1] + 24 * v[1] / len, boarded[2]};
    const float top[3] = {5 * kCell - 5, y4, upper + 18};
    b.Link(b.Area(6, 4, ground), b.Area(4, 4, upper), TRAV_ELEVATOR, start, top, 64 * 100 / 200 + 50, 1, 64);
  }
  {
    // the jump pad throws west onto room U
    const float launch[3] = {Mid(5), y6, 24.125f}, landed[3] = {5 * kCell - 49, y6, upper + 24};
    b.Link(pad, b.Area(4, 6, upper), TRAV_JUMPPAD, launch, landed, 250);
    b.Entity("target_position", 5 * kCell - 32, y6, upper + 96, "\"targetname\" \"pad1\"\n");
  }
  {
    // the teleporter: from its trigger's centre to where a player stands at the
    // destination in room U
    const float centre[3] = {Mid(6), y8, 32}, dest[3] = {Mid(2), y8, upper + 24};
    b.Link(teleporter, b.Area(2, 8, upper), TRAV_TELEPORT, centre, dest, 50);
    b.Entity("misc_teleporter_dest", dest[0], dest[1], dest[2], "\"targetname\" \"dest1\"\n\"angle\" \"180\"\n");
  }
  {
    // jumps across the pit, between the nearest edge midpoints
    const float west[3] = {17 * kCell, y4, high}, east[3] = {18 * kCell, y4, high};
    const int time = (int)(kCell * 240 / 320.0f + 300);
    b.Link(b.Area(16, 4, high), b.Area(18, 4, high), TRAV_JUMP, west, east, time);
    b.Link(b.Area(18, 4, high), b.Area(16, 4, high), TRAV_JUMP, east, west, time);
  }
  {
    // into the pool off room B's edge, and out by a water jump
    const int shore = b.Area(24, 4, high);
    const float ledge[3] = {25 * kCell + 8, y4, high}, landed[3] = {25 * kCell + 8, y4, high - 104};
    b.Link(shore, pool, TRAV_WALKOFFLEDGE, ledge, landed, (int)(104 * 50 / 800.0f) + 70);
    const float surface[3] = {25 * kCell, y4, high}, out[3] = {25 * kCell - 15, y4, high};
    b.Link(pool, shore, TRAV_WATERJUMP, surface, out, 400);
  }
  b.AddFloorChanges();

  b.Entity("info_player_start", Mid(11), y4, ground + 24, "\"angle\" \"0\"\n");
  // near the spawn point
  b.Item("item_health", 10, 2, ground);
  b.Item("item_armor", 12, 6, ground);
  b.Item("weapon_blaster", 13, 1, ground);
  b.Item("item_cells", 9, 7, ground);
  // along the corridor and in room B
  b.Item("item_health", 16, 4, high);
  b.Item("weapon_launcher", 22, 4, high);
  b.Item("item_rockets", 24, 6, high);
  // up in room U
  b.Item("item_health_mega", 1, 4, upper);
  b.Item("item_armor", 0, 8, upper);
  b.Item("item_rockets", 2, 1, upper);
  return b.level;
}

// 40 x 40 open cells, an item every eight cells each way (the kinds in turn; 25, so
// that 32 bots and the items fit a small game module's entities) and eight spawn
// points along the middle row.
Level Bots40Level() {
  BotLevelBuilder b("bots40");
  b.Block(0, 0, 39, 39, 0);
  const char *kinds[] = {"item_health", "item_armor", "weapon_blaster", "item_cells",
                         "weapon_launcher", "item_rockets", "item_health_mega"};
  int k = 0;
  for (int y = 4; y < 40; y += 8)
    for (int x = 4; x < 40; x += 8) b.Item(kinds[k++ % 7], x, y, 0);
  for (int i = 0; i < 8; i++) b.Entity("info_player_start", Mid(2 + 4 * i), Mid(18), 24, "\"angle\" \"90\"\n");
  return b.level;
}

}  // namespace

Level BotLevel(const std::string &name) {
  if (name == "bots") return BotsLevel();
  if (name == "bots40") return Bots40Level();
  return Level();
}

std::vector<std::string> BotLevelNames() { return {"bots", "bots40"}; }

void DropReachabilities(World &world) {
  world.reachability.clear();
  for (aasAreaSettings_t &s : world.settings) s.firstReachableArea = s.numReachableAreas = 0;
}

}  // namespace aaswriter
