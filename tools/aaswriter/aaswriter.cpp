/*
 * Turns a Level, a list of box-shaped cells on a grid, into bot navigation data and into map
 * geometry for the same space. BuildWorld gives cell i the area number i + 1 and makes its faces,
 * reachabilities and search tree; Serialize packs that World behind a header, and PointArea walks
 * its tree. BuildMap and MapBoxes start from the same cells, so a cell's heights, ladder and
 * contents must be read alike on both sides. CatalogueLevel supplies Levels by name, and the order
 * in which it adds cells fixes their area numbers.
 */
#include "aaswriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "common/core/shared.h"

namespace aaswriter {

namespace {

struct Box {
  float mins[3], maxs[3];
};

// x and y count grid squares and are scaled by cellSize, while floor and ceiling are already world
// heights. With cellSize 64, cell (1, 0) from 0 to 128 spans (64, 0, 0) to (128, 64, 128).
Box CellBox(const Level &level, const Cell &c) {
  const float s = level.cellSize;
  return {{c.x * s, c.y * s, c.floor}, {(c.x + 1) * s, (c.y + 1) * s, c.ceiling}};
}

// Fills one World in a single Build call. The maps at the end share planes, vertexes and edges
// between cells, and AddEdgeWalks relies on that sharing to find the edge two floors have in
// common.
class Builder {
 public:
  explicit Builder(const Level &level) : level_(level) {}

  World Build() {
    const int n = (int)level_.cells.size();
    w_.bboxes.resize(2);
    // the two presence boxes, as the bot library's settings describe them
    const int32_t pres[2] = {PRES_NORMAL, PRES_CROUCH};
    const float top[2] = {32, 8};
    for (int i = 0; i < 2; i++) {
      uint8_t *b = w_.bboxes[i].data;
      // Each box record is written by byte offset: the presence type at 0, a zero at 4, then six
      // floats from 8 to 31, mins before maxs.
      Com_WriteLE32(b, (uint32_t)pres[i]);
      Com_WriteLE32(b + 4, 0);
      const float v[6] = {-15, -15, -24, 15, 15, top[i]};
      for (int k = 0; k < 6; k++) Com_WriteLEFloat(b + 8 + 4 * k, v[k]);
    }
    w_.vertexes.clear();
    // Slot 0 of these tables is a dummy. Edge and face numbers carry a direction in their sign,
    // which 0 cannot, and 0 also stands for "no area" and "outside" in faces and tree nodes.
    // Vertexes and planes are numbered from 0 without one.
    w_.edges.push_back({{0, 0}});
    w_.faces.push_back({});
    w_.areas.push_back({});
    w_.settings.push_back({});
    w_.reachability.push_back({});
    w_.nodes.push_back({});
    w_.portals.push_back({});
    w_.clusters.push_back({});

    // Indexed by area number, so slot 0 stays empty. A number is positive when the area is in
    // front of the face and negative when it is behind.
    std::vector<std::vector<int32_t>> areaFaces(n + 1);
    for (int a = 1; a <= n; a++) {
      const Box box = CellBox(level_, level_.cells[a - 1]);
      for (int axis = 0; axis < 3; axis++) {
        for (int high = 0; high < 2; high++) {
          // Only the x and y sides can be shared. Floors and ceilings are solid faces even where
          // two stacked cells touch, so no walk is made between such cells.
          const int other = axis < 2 ? Neighbour(a, axis, high) : 0;
          if (other && !high) continue;  // made from the other cell's high side
          const float at = high ? box.maxs[axis] : box.mins[axis];
          // The lower number of the pair has its normal along +axis and the next one along -axis.
          // A solid face takes whichever points into its own area: the first on a low side, the
          // second on a high side.
          const int plane = PlanePair(axis, at);
          const int32_t face = (int32_t)w_.faces.size();
          aasFace_t f{};
          if (other) {
            // the plane's normal (+axis) points into the neighbour: it is the front
            f.planeNum = plane;
            f.frontArea = other;
            f.backArea = a;
            // One face serves both areas. In a row of three cells, area 1 makes the face to area 2
            // on its high x side, and area 2 skips its low side, so the row has 16 faces instead
            // of 18.
            areaFaces[a].push_back(-face);
            areaFaces[other].push_back(face);
          } else {
            f.planeNum = high ? plane + 1 : plane;  // normal into this area
            f.faceFlags = FACEFL_SOLID;
            if (axis == 2 && !high) f.faceFlags |= FACEFL_GROUND;
            // The ladder is on the low x side only, the same wall to which BuildMap gives the
            // ladder shader.
            if (axis == 0 && !high && level_.cells[a - 1].ladder) f.faceFlags |= FACEFL_LADDER;
            f.frontArea = a;
            f.backArea = 0;
            areaFaces[a].push_back(face);
          }
          // Needs planeNum to be set already, since the plane's normal decides which way the loop
          // turns.
          AddWinding(&f, box, axis, at);
          w_.faces.push_back(f);
        }
      }
    }
    // A second pass, because a face made for one area is also entered in its neighbour's list: no
    // list is complete until the first pass has seen each cell.
    for (int a = 1; a <= n; a++) {
      const Cell &c = level_.cells[a - 1];
      const Box box = CellBox(level_, c);
      aasArea_t area{};
      area.areaNum = a;
      area.firstFace = (int32_t)w_.faceIndex.size();
      area.numFaces = (int32_t)areaFaces[a].size();
      for (int32_t f : areaFaces[a]) w_.faceIndex.push_back(f);
      for (int i = 0; i < 3; i++) {
        area.mins[i] = box.mins[i];
        area.maxs[i] = box.maxs[i];
        area.center[i] = (box.mins[i] + box.maxs[i]) * 0.5f;
      }
      w_.areas.push_back(area);

      aasAreaSettings_t s{};
      s.contents = c.contents;
      s.areaFlags = AREAFL_GROUNDED;
      if (c.contents & (AREACONT_WATER | AREACONT_LAVA | AREACONT_SLIME)) s.areaFlags |= AREAFL_LIQUID;
      if (c.ladder) s.areaFlags |= AREAFL_LADDER;
      const float height = c.ceiling - c.floor;
      // A height of 56 or more allows both presence types, 40 up to 56 only crouching, and less
      // than 40 neither.
      s.presenceType = (height >= 56 ? PRES_NORMAL : 0) | (height >= 40 ? PRES_CROUCH : 0);
      // Without edgeWalks all areas go into cluster 1, numbered from 0 within it. With edgeWalks
      // both fields stay 0, and no cluster record is added after the dummy.
      s.cluster = level_.edgeWalks ? 0 : 1;
      s.clusterAreaNum = level_.edgeWalks ? 0 : a - 1;
      // An area's reachabilities must lie in one unbroken run: the start is taken here and the
      // count below is the growth since then. Records for another area must not be added in
      // between.
      s.firstReachableArea = (int32_t)w_.reachability.size();
      if (level_.edgeWalks) {
        AddEdgeWalks(a, areaFaces);
        // Links carry the moves that shared sides cannot give, such as jumps between cells of
        // different heights. They follow the area's walks, in the order of the level's list.
        for (const Link &l : level_.links) {
          if (l.from != a) continue;
          aasReachability_t r{};
          r.areaNum = l.to;
          r.travelType = l.travelType;
          for (int i = 0; i < 3; i++) {
            r.start[i] = l.start[i];
            r.end[i] = l.end[i];
          }
          r.travelTime = (uint16_t)l.travelTime;
          r.faceNum = l.faceNum;
          r.edgeNum = l.edgeNum;
          w_.reachability.push_back(r);
        }
      }
      // With edgeWalks the empty list switches this loop off. Otherwise each shared side gives one
      // walk from the middle of this cell's floor to the middle of the neighbour's.
      for (int32_t sf : level_.edgeWalks ? std::vector<int32_t>() : areaFaces[a]) {
        const aasFace_t &f = w_.faces[std::abs(sf)];
        if (f.faceFlags & FACEFL_SOLID) continue;
        aasReachability_t r{};
        r.areaNum = f.frontArea == a ? f.backArea : f.frontArea;
        r.faceNum = std::abs(sf);
        r.edgeNum = 0;
        const Box to = CellBox(level_, level_.cells[r.areaNum - 1]);
        for (int i = 0; i < 2; i++) {
          r.start[i] = (box.mins[i] + box.maxs[i]) * 0.5f;
          r.end[i] = (to.mins[i] + to.maxs[i]) * 0.5f;
        }
        r.start[2] = c.floor;
        r.end[2] = level_.cells[r.areaNum - 1].floor;
        r.travelType = TRAV_WALK;
        // The fraction is dropped: a cellSize of 64 gives 21.
        r.travelTime = (uint16_t)(level_.cellSize / 3);
        w_.reachability.push_back(r);
      }
      s.numReachableAreas = (int32_t)w_.reachability.size() - s.firstReachableArea;
      w_.settings.push_back(s);
    }
    if (!level_.edgeWalks) {
      aasCluster_t cluster{};
      cluster.numAreas = n;
      cluster.numReachabilityAreas = n;
      w_.clusters.push_back(cluster);
    }

    // The tree: a region a little larger than all the areas, cut along area sides.
    Box region{{0, 0, 0}, {0, 0, 0}};
    std::vector<int> all;
    for (int a = 1; a <= n; a++) {
      const Box b = CellBox(level_, level_.cells[a - 1]);
      for (int i = 0; i < 3; i++) {
        // The first cell sets the bounds outright. Starting from the zero box would stretch the
        // region to the origin for a level that lies away from it.
        if (a == 1 || b.mins[i] < region.mins[i]) region.mins[i] = b.mins[i];
        if (a == 1 || b.maxs[i] > region.maxs[i]) region.maxs[i] = b.maxs[i];
      }
      all.push_back(a);
    }
    for (int i = 0; i < 3; i++) {
      // The margin puts the outermost area sides strictly inside the region, so BuildNode accepts
      // them as cuts and the space around the cells gets leaves of its own.
      region.mins[i] -= 8;
      region.maxs[i] += 8;
    }
    const int32_t root = BuildNode(region, all);
    // Happens for a level without cells: the region has no cuts and BuildNode answers 0. The node
    // added here gets number 1, where PointArea starts, and both its sides lead outside.
    if (root <= 0) {
      // a tree needs a node: one whose both sides are the only answer
      aasNode_t node{PlanePair(2, region.mins[2]), {root, root}};
      w_.nodes.push_back(node);
    }
    return w_;
  }

 private:
  // The area's floor face: its solid face on the low side of the z axis.
  int32_t FloorFace(int a, const std::vector<std::vector<int32_t>> &areaFaces) const {
    // Returns the number without its sign. Should there be no floor face the answer is 0, the
    // dummy face, which has no edges and so matches nothing in AddEdgeWalks.
    for (int32_t sf : areaFaces[a]) {
      const aasFace_t &f = w_.faces[std::abs(sf)];
      if (f.faceFlags & FACEFL_GROUND) return std::abs(sf);
    }
    return 0;
  }
  // One walk to each neighbour across the floor edge the two floor faces share, in
  // the order of the area's faces.
  void AddEdgeWalks(int a, const std::vector<std::vector<int32_t>> &areaFaces) {
    // The references into the faces, edges and vertexes stay valid throughout, because only the
    // reachability table grows here.
    const aasFace_t &f1 = w_.faces[FloorFace(a, areaFaces)];
    const Box box = CellBox(level_, level_.cells[a - 1]);
    for (int32_t sf : areaFaces[a]) {
      const aasFace_t &f = w_.faces[std::abs(sf)];
      if (f.faceFlags & FACEFL_SOLID) continue;
      const int b = f.frontArea == a ? f.backArea : f.frontArea;
      const aasFace_t &f2 = w_.faces[FloorFace(b, areaFaces)];
      int32_t edge = 0;
      for (int i = 0; i < f1.numEdges && !edge; i++) {
        for (int j = 0; j < f2.numEdges; j++) {
          // Two adjoining floors turn the same way and therefore run along their common edge in
          // opposite directions, so the signs differ and only the absolute numbers can be
          // compared. The number kept has the sign of area a's own loop.
          if (std::abs(w_.edgeIndex[f1.firstEdge + i]) == std::abs(w_.edgeIndex[f2.firstEdge + j])) {
            edge = w_.edgeIndex[f1.firstEdge + i];
          }
        }
      }
      if (!edge) continue;
      const aasEdge_t &e = w_.edges[std::abs(edge)];
      const float *v0 = w_.vertexes[e.v[0]].xyz, *v1 = w_.vertexes[e.v[1]].xyz;
      float mid[3], dir[3] = {0, 0, 0};
      for (int i = 0; i < 3; i++) mid[i] = (v0[i] + v1[i]) * 0.5f;
      // across the edge, into the neighbour
      const Box to = CellBox(level_, level_.cells[b - 1]);
      // The neighbour lies wholly beyond this cell on one axis; if that is not x, it is y.
      const int axis = to.mins[0] >= box.maxs[0] || to.maxs[0] <= box.mins[0] ? 0 : 1;
      dir[axis] = to.mins[axis] >= box.maxs[axis] ? 1.0f : -1.0f;
      aasReachability_t r{};
      r.areaNum = b;
      r.edgeNum = edge;
      for (int i = 0; i < 2; i++) {
        // Both ends lie past the edge, inside the neighbour. For cells of 64 at x 0 and 1 with
        // floors at 0, the edge's middle is (64, 32, 0), the start (64.1, 32, 0) and the end (69,
        // 32, 0.125).
        r.start[i] = mid[i] + 0.1f * dir[i];
        r.end[i] = mid[i] + 5 * dir[i];
      }
      r.start[2] = mid[2];
      r.end[2] = mid[2] + 0.125f;
      r.travelType = TRAV_WALK;
      r.travelTime = 1;
      w_.reachability.push_back(r);
    }
  }
  // The cell beside area a along axis (0 x, 1 y) on the high or low side, when it has
  // the same floor and ceiling: the two share that side.
  int Neighbour(int a, int axis, int high) const {
    const Cell &c = level_.cells[a - 1];
    const int dx = axis == 0 ? (high ? 1 : -1) : 0, dy = axis == 1 ? (high ? 1 : -1) : 0;
    for (size_t i = 0; i < level_.cells.size(); i++) {
      const Cell &o = level_.cells[i];
      // Heights are compared exactly, so a step of any size separates two cells. The first match
      // in the list wins, and index 0 becomes area 1, which leaves 0 free to mean none.
      if (o.x == c.x + dx && o.y == c.y + dy && o.floor == c.floor && o.ceiling == c.ceiling) {
        return (int)i + 1;
      }
    }
    return 0;
  }
  // Gives the number of the +axis plane, adding the pair on first use; the opposite plane is that
  // number plus 1. Axis 0 at 64 becomes normal (1, 0, 0) with distance 64, then (-1, 0, 0) with
  // distance -64.
  int PlanePair(int axis, float dist) {
    auto key = std::make_pair(axis, dist);
    auto it = planes_.find(key);
    if (it != planes_.end()) return it->second;
    const int num = (int)w_.planes.size();
    aasPlane_t p{};
    p.normal[axis] = 1;
    p.dist = dist;
    p.type = axis;
    w_.planes.push_back(p);
    p.normal[axis] = -1;
    p.dist = -dist;
    w_.planes.push_back(p);
    planes_[key] = num;
    return num;
  }
  // Corners are matched by exact coordinates. This works because CellBox computes a cell's high
  // side and its neighbour's low side from the same product, (x + 1) * cellSize, so both give the
  // same float.
  int Vertex(const float v[3]) {
    auto key = std::make_tuple(v[0], v[1], v[2]);
    auto it = vertexes_.find(key);
    if (it != vertexes_.end()) return it->second;
    const int num = (int)w_.vertexes.size();
    w_.vertexes.push_back({{v[0], v[1], v[2]}});
    vertexes_[key] = num;
    return num;
  }
  // An edge is stored once, lower vertex number first, and the sign tells the direction of travel.
  // If edge 7 joins vertexes 2 and 5, Edge(2, 5) gives 7 and Edge(5, 2) gives -7.
  int32_t Edge(int v0, int v1) {
    auto key = std::make_pair(std::min(v0, v1), std::max(v0, v1));
    auto it = edges_.find(key);
    int32_t num;
    if (it != edges_.end()) {
      num = it->second;
    } else {
      num = (int32_t)w_.edges.size();
      w_.edges.push_back({{key.first, key.second}});
      edges_[key] = num;
    }
    return w_.edges[num].v[0] == v0 ? num : -num;
  }
  // The four corners of the box's side at coordinate `at` of the axis, as a loop that
  // turns so that each edge crossed with the face's normal points into the face.
  void AddWinding(aasFace_t *f, const Box &box, int axis, float at) {
    // Taking the next two axes in cyclic order makes u, v and the face's axis right-handed, so one
    // corner order serves all three axes.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float us[4] = {box.mins[u], box.maxs[u], box.maxs[u], box.mins[u]};
    const float vs[4] = {box.mins[v], box.mins[v], box.maxs[v], box.maxs[v]};
    int corner[4];
    for (int i = 0; i < 4; i++) {
      float p[3];
      p[axis] = at;
      p[u] = us[i];
      p[v] = vs[i];
      corner[i] = Vertex(p);
    }
    // corners 0, 1, 2 turn counter-clockwise about +axis; the loop must turn clockwise
    // seen from the side the normal points to
    if (w_.planes[f->planeNum].normal[axis] > 0) {
      // Exchanging corners 1 and 3 reverses the loop to 0, 3, 2, 1. A normal along -axis needs no
      // change, as the original order already looks clockwise from that side.
      std::swap(corner[1], corner[3]);
    }
    f->firstEdge = (int32_t)w_.edgeIndex.size();
    f->numEdges = 4;
    for (int i = 0; i < 4; i++) w_.edgeIndex.push_back(Edge(corner[i], corner[(i + 1) % 4]));
  }
  // Returns a node number above 0, minus the area number for a leaf inside an area, or 0 for a
  // leaf outside all. The areas passed in are those that reach into the region.
  int32_t BuildNode(const Box &region, const std::vector<int> &areas) {
    std::vector<std::pair<int, float>> cuts;
    for (int a : areas) {
      const Box b = CellBox(level_, level_.cells[a - 1]);
      for (int i = 0; i < 3; i++) {
        for (float c : {b.mins[i], b.maxs[i]}) {
          // Strictly inside only: a side on the region's border no longer divides it. Each split
          // therefore uses up its own cut in both halves, and the recursion ends.
          if (c > region.mins[i] && c < region.maxs[i]) cuts.push_back({i, c});
        }
      }
    }
    if (cuts.empty()) {
      // nothing cuts the region: it lies wholly inside one area or outside all
      float mid[3];
      // No area side crosses the region, so an area that holds its middle holds all of it, and
      // testing one point is enough. If cells overlap, the first in the list gets the leaf.
      for (int i = 0; i < 3; i++) mid[i] = (region.mins[i] + region.maxs[i]) * 0.5f;
      for (int a : areas) {
        const Box b = CellBox(level_, level_.cells[a - 1]);
        if (mid[0] > b.mins[0] && mid[0] < b.maxs[0] && mid[1] > b.mins[1] && mid[1] < b.maxs[1] &&
            mid[2] > b.mins[2] && mid[2] < b.maxs[2]) {
          return -a;
        }
      }
      return 0;
    }
    // Sorting groups the cuts by axis and orders them by position, which the index below depends
    // on. Duplicates go because adjoining cells bring the same side twice and would distort the
    // counts.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // the middle cut of the axis with the most cuts keeps the tree shallow
    int counts[3] = {0, 0, 0};
    for (const auto &c : cuts) counts[c.first]++;
    const int most = (int)(std::max_element(counts, counts + 3) - counts);
    int first = 0;
    for (int i = 0; i < most; i++) first += counts[i];
    // Example: three cells of 64 in a row along x, 128 high, give x cuts 0, 64, 128, 192 and two
    // each for y and z. Axis 0 has the most, and index 0 + 4 / 2 picks 128: area 3 goes to the
    // front, areas 1 and 2 to the back.
    const auto [axis, at] = cuts[first + counts[most] / 2];
    const int32_t num = (int32_t)w_.nodes.size();
    // The node is added before its children, so the root gets number 1. PlanePair gives the +axis
    // plane, which makes child 0 the side with the larger coordinates, as PointArea expects.
    w_.nodes.push_back({PlanePair(axis, at), {0, 0}});
    Box front = region, back = region;
    front.mins[axis] = at;
    back.maxs[axis] = at;
    std::vector<int> fa, ba;
    for (int a : areas) {
      const Box b = CellBox(level_, level_.cells[a - 1]);
      // An area that spans the cut goes into both lists, while one that merely touches it goes
      // into one.
      if (b.maxs[axis] > at) fa.push_back(a);
      if (b.mins[axis] < at) ba.push_back(a);
    }
    const int32_t f = BuildNode(front, fa);
    const int32_t k = BuildNode(back, ba);
    // Reached by index after both calls, because the recursion grows the table and a reference
    // taken earlier could be left dangling.
    w_.nodes[num].children[0] = f;
    w_.nodes[num].children[1] = k;
    return num;
  }

  const Level &level_;
  World w_;
  std::map<std::pair<int, float>, int> planes_;
  std::map<std::tuple<float, float, float>, int> vertexes_;
  std::map<std::pair<int, int>, int32_t> edges_;
};

// Copies the records as they lie in memory, so T must be a plain record whose members and order
// match the file's. An empty table adds nothing.
template <typename T>
void Append(std::vector<uint8_t> &out, const std::vector<T> &v) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(v.data());
  out.insert(out.end(), p, p + v.size() * sizeof(T));
}

}  // namespace

World BuildWorld(const Level &level) { return Builder(level).Build(); }

// A lump number without a case gives an empty result, which Serialize writes as a lump of length
// 0.
std::vector<uint8_t> LumpBytes(const World &w, int lump) {
  // the records are laid out as in the file on this little-endian machine
  std::vector<uint8_t> out;
  switch (lump) {
    case AASLUMP_BBOXES: Append(out, w.bboxes); break;
    case AASLUMP_VERTEXES: Append(out, w.vertexes); break;
    case AASLUMP_PLANES: Append(out, w.planes); break;
    case AASLUMP_EDGES: Append(out, w.edges); break;
    case AASLUMP_EDGEINDEX: Append(out, w.edgeIndex); break;
    case AASLUMP_FACES: Append(out, w.faces); break;
    case AASLUMP_FACEINDEX: Append(out, w.faceIndex); break;
    case AASLUMP_AREAS: Append(out, w.areas); break;
    case AASLUMP_AREASETTINGS: Append(out, w.settings); break;
    case AASLUMP_REACHABILITY: Append(out, w.reachability); break;
    case AASLUMP_NODES: Append(out, w.nodes); break;
    case AASLUMP_PORTALS: Append(out, w.portals); break;
    case AASLUMP_PORTALINDEX: Append(out, w.portalIndex); break;
    case AASLUMP_CLUSTERS: Append(out, w.clusters); break;
  }
  return out;
}

// Reserves a zeroed header, then appends the lumps in number order and fills in each one's entry
// on the way. The entry of lump i holds its offset at byte 12 + 8 * i and its length at 16 + 8 *
// i; for lump 2 these are bytes 28 and 32.
std::vector<uint8_t> Serialize(const World &world, int32_t bspChecksum) {
  std::vector<uint8_t> out(sizeof(aasHeader_t), 0);
  Com_WriteLE32(out.data(), (uint32_t)AASID);
  Com_WriteLE32(out.data() + 4, AASVERSION_OLD);
  Com_WriteLE32(out.data() + 8, (uint32_t)bspChecksum);
  for (int i = 0; i < AAS_LUMPS; i++) {
    const std::vector<uint8_t> bytes = LumpBytes(world, i);
    // The size before the append is where this lump will start, so it must be written before the
    // insert.
    Com_WriteLE32(out.data() + 12 + 8 * i, (uint32_t)out.size());
    Com_WriteLE32(out.data() + 16 + 8 * i, (uint32_t)bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Gives the area number, 0 for a point outside all areas, or -1 when the tree cannot be followed.
// The walk starts at node 1, where BuildNode puts the root.
int PointArea(const World &w, const float p[3]) {
  int32_t node = 1;
  // A sound tree visits a node at most once on the way down, so more steps than nodes means the
  // children form a loop.
  for (size_t steps = 0; steps <= w.nodes.size(); steps++) {
    if (node <= 0 || node >= (int32_t)w.nodes.size()) return -1;
    const aasNode_t &n = w.nodes[node];
    const aasPlane_t &pl = w.planes[n.planeNum];
    const float d = pl.normal[0] * p[0] + pl.normal[1] * p[1] + pl.normal[2] * p[2] - pl.dist;
    // A point exactly on a plane goes to the back. On the side x = 64 shared by two cells it
    // therefore counts as being in the cell with the smaller x.
    const int32_t child = n.children[d > 0 ? 0 : 1];
    if (child <= 0) return -child;
    node = child;
  }
  return -1;
}

namespace {

// The cell right above (or below) c at the same place, touching it: the two make one
// open space, with no slab between them (a pool and the air over it).
bool Touching(const Level &level, const Cell &c, bool above) {
  // The heights must be equal: a cell ending at 128 touches one that starts at 128, but not one
  // that starts at 160.
  for (const Cell &o : level.cells) {
    if (o.x == c.x && o.y == c.y && (above ? o.floor == c.ceiling : o.ceiling == c.floor)) return true;
  }
  return false;
}

// What is left of [lo, hi] once the open heights of the cells beside are taken out.
std::vector<std::pair<float, float>> WallSpans(float lo, float hi, std::vector<std::pair<float, float>> open) {
  std::sort(open.begin(), open.end());
  std::vector<std::pair<float, float>> out;
  // The top of the part dealt with so far. Taking the maximum below keeps it from moving back when
  // openings overlap or lie below lo. For -16 to 208 with an opening from 16 to 192, what remains
  // is -16 to 16 and 192 to 208.
  float at = lo;
  for (const auto &o : open) {
    if (o.first > at) out.push_back({at, std::min(o.first, hi)});
    at = std::max(at, o.second);
    if (at >= hi) break;
  }
  if (at < hi) out.push_back({at, hi});
  return out;
}

}  // namespace

// Builds the world from boxes placed around the cells, then one model for each brush entity. The
// models follow the list order, because EntityText refers to them by their position in that list.
mapwriter::Map BuildMap(const Level &level) {
  mapwriter::Builder b;
  const int solid = b.AddShader("textures/common/solid", 0, 1);
  const int water = b.AddShader("textures/liquids/water", 0, 32);
  const int ladder = b.AddShader("textures/common/ladder", 0x8, 1);
  const float t = 16;
  for (const Cell &c : level.cells) {
    const Box box = CellBox(level, c);
    float lo[3], hi[3];
    // Reads lo and hi at the moment of the call, so both corners must be set completely before
    // each add.
    auto add = [&](int shader) { b.AddBox(lo, hi, shader); };
    // floor and ceiling slabs, but for a cell that goes on above or below
    for (int i = 0; i < 2; i++) {
      lo[i] = box.mins[i];
      hi[i] = box.maxs[i];
    }
    if (!Touching(level, c, false)) {
      lo[2] = c.floor - t;
      hi[2] = c.floor;
      add(solid);
    }
    const bool roofed = !Touching(level, c, true);
    if (roofed) {
      lo[2] = c.ceiling;
      hi[2] = c.ceiling + t;
      add(solid);
    }
    // walls on each side, up to the slabs' outer faces, but where a cell beside is
    // open: a cell of other heights leaves its open heights free (a step, a ledge)
    for (int axis = 0; axis < 2; axis++) {
      for (int high = 0; high < 2; high++) {
        // Several cells can be stacked beside this one, and each adds its own opening. Walls stand
        // outside the cell, in the neighbour's square, so the openings also keep them out of the
        // neighbour's free space.
        std::vector<std::pair<float, float>> open;
        for (const Cell &o : level.cells) {
          if (o.x == c.x + (axis == 0 ? (high ? 1 : -1) : 0) &&
              o.y == c.y + (axis == 1 ? (high ? 1 : -1) : 0)) {
            // a neighbour of the same heights leaves no wall at all
            open.push_back(o.floor == c.floor && o.ceiling == c.ceiling
                               ? std::make_pair(c.floor - t, c.ceiling + t)
                               : std::make_pair(o.floor, o.ceiling));
          }
        }
        // In a stair whose first cell runs from 0 to 192 and whose next floor is at 16, the side
        // between them keeps a wall from -16 to 16, the riser, and one from 192 to 208 above the
        // opening.
        for (const auto &span : WallSpans(c.floor - t, c.ceiling + t, open)) {
          for (int i = 0; i < 3; i++) {
            lo[i] = box.mins[i];
            hi[i] = box.maxs[i];
          }
          lo[2] = span.first;
          hi[2] = span.second;
          if (high) {
            lo[axis] = box.maxs[axis];
            hi[axis] = box.maxs[axis] + t;
          } else {
            lo[axis] = box.mins[axis] - t;
            hi[axis] = box.mins[axis];
          }
          add(axis == 0 && !high && c.ladder ? ladder : solid);
        }
      }
    }
    // For a roofed cell from -128 to 128 the water's surface comes to -128 + 256 * 0.5 = 0, level
    // with floors at 0 beside it. Without a roof the water reaches the cell's ceiling.
    if (c.contents & AREACONT_WATER) {
      for (int i = 0; i < 3; i++) {
        lo[i] = box.mins[i];
        hi[i] = box.maxs[i];
      }
      // a pool under open air is full; a cell of its own is half water, half air
      if (roofed) hi[2] = c.floor + (c.ceiling - c.floor) * 0.5f;
      add(water);
    }
  }
  const int trigger = b.AddShader("textures/common/trigger", 0, 0x40000000);
  for (size_t i = 0; i < level.brushEntities.size(); i++) {
    const BrushEntity &e = level.brushEntities[i];
    b.BeginModel();
    b.AddBox(e.mins, e.maxs, e.solid ? solid : trigger);
  }
  b.SetEntities(EntityText(level));
  return b.Build();
}

// Model names count from 1 because model 0 is the world itself. An entity's keys must end in a
// line break, since the closing brace follows directly, and the level's own entity text is
// appended unchanged.
std::string EntityText(const Level &level) {
  std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
  for (size_t i = 0; i < level.brushEntities.size(); i++) {
    const BrushEntity &e = level.brushEntities[i];
    text += "{\n\"classname\" \"" + e.classname + "\"\n\"model\" \"*" + std::to_string(i + 1) +
            "\"\n" + e.keys + "}\n";
  }
  return text + level.entities;
}

// Each cell gives a solid floor slab 16 thick, followed by a second box over the whole cell if it
// holds a liquid. The slab's value 1 and the water's 32 are the ones BuildMap gives its shaders.
std::vector<ContentBox> MapBoxes(const Level &level) {
  std::vector<ContentBox> out;
  for (const Cell &c : level.cells) {
    const Box cell = CellBox(level, c);
    ContentBox slab{};
    for (int i = 0; i < 3; i++) {
      slab.mins[i] = cell.mins[i];
      slab.maxs[i] = cell.maxs[i];
    }
    // the areas hold player origins: the feet, and so the floor, are 24 lower
    slab.mins[2] = c.floor - 40;
    slab.maxs[2] = c.floor - 24;
    slab.contents = 1;
    out.push_back(slab);
    int contents = 0;
    if (c.contents & AREACONT_WATER) contents |= 32;
    if (c.contents & AREACONT_LAVA) contents |= 8;
    if (c.contents & AREACONT_SLIME) contents |= 16;
    if (!contents) continue;
    const Box box = CellBox(level, c);
    ContentBox cb{};
    for (int i = 0; i < 3; i++) {
      cb.mins[i] = box.mins[i];
      cb.maxs[i] = box.maxs[i];
    }
    cb.contents = contents;
    out.push_back(cb);
  }
  return out;
}

std::vector<std::string> CatalogueNames() {
  return {"one_cell", "row3",     "block2x2", "step_row", "gap_row", "water_row", "ladder_stack",
          "teleporter", "jump_pad", "lift",     "bobbing",  "grid20",  "grid40"};
}

// BotLevel's names are tried first, so they win over a branch of the same name here. An unknown
// name gives a Level with an empty name and no cells, by which a caller can tell.
Level CatalogueLevel(const std::string &name) {
  for (const std::string &n : BotLevelNames()) {
    if (n == name) return BotLevel(name);
  }
  Level l;
  l.name = name;
  auto cell = [&](int x, int y, float floor, float ceiling, int contents = 0, bool ladder = false) {
    l.cells.push_back(MakeCell(x, y, floor, ceiling, ladder, contents));
  };
  if (name == "one_cell") {
    cell(0, 0, 0, 128);
  } else if (name == "row3") {
    for (int x = 0; x < 3; x++) cell(x, 0, 0, 128);
  } else if (name == "block2x2") {
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) cell(x, y, 0, 128);
  } else if (name == "step_row") {
    // a stair: each cell a step of 16 higher, ceilings level
    for (int x = 0; x < 4; x++) cell(x, 0, 16.0f * x, 192);
  } else if (name == "gap_row") {
    cell(0, 0, 0, 128);
    // Grid square 1 is left empty, so the two cells have no common side and no walk joins them.
    cell(2, 0, 0, 128);
  } else if (name == "water_row") {
    cell(0, 0, 0, 128);
    // The deeper floor keeps this cell from sharing sides with its neighbours, although all three
    // ceilings are level.
    cell(1, 0, -128, 128, AREACONT_WATER);
    cell(2, 0, 0, 128);
  } else if (name == "ladder_stack") {
    cell(0, 0, 0, 128, 0, true);
    // The 32 units between the cells hold the lower one's ceiling slab, 128 to 144, and the upper
    // one's floor slab, 144 to 160.
    cell(0, 0, 160, 288, 0, true);
  } else if (name == "teleporter") {
    // a trigger in the first cell sends to the destination in the third, past a gap
    cell(0, 0, 0, 128, AREACONT_TELEPORTER);
    cell(2, 0, 0, 128);
    l.brushEntities.push_back({"trigger_teleport", {32, 32, 0}, {96, 96, 64}, false,
                               "\"target\" \"dest1\"\n"});
    // With cells 128 wide, x 320 and y 64 are the middle of the third cell.
    l.entities = "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"dest1\"\n"
                 "\"origin\" \"320 64 24\"\n\"angle\" \"0\"\n}\n";
  } else if (name == "jump_pad") {
    // a pad in the low cell throws up to the high one
    cell(0, 0, 0, 384, AREACONT_JUMPPAD);
    cell(1, 0, 192, 384);
    l.brushEntities.push_back({"trigger_push", {32, 32, 0}, {96, 96, 16}, false,
                               "\"target\" \"pad1\"\n"});
    // The target is 64 above the high cell's floor at 192.
    l.entities = "{\n\"classname\" \"target_position\"\n\"targetname\" \"pad1\"\n"
                 "\"origin\" \"192 64 256\"\n}\n";
  } else if (name == "lift") {
    // a platform in the low cell rises to the high cell's floor
    cell(0, 0, 0, 384);
    cell(1, 0, 192, 384);
    l.brushEntities.push_back({"func_plat", {16, 16, -16}, {112, 112, 0}, true,
                               "\"height\" \"192\"\n"});
  } else if (name == "bobbing") {
    // a platform bobs along the gap between two cells
    cell(0, 0, 0, 128);
    cell(2, 0, 0, 128);
    // With cells 128 wide the gap runs from 128 to 256, so the platform leaves 16 free at each
    // end. Its top is level with the floors.
    l.brushEntities.push_back({"func_bobbing", {144, 16, -16}, {240, 112, 0}, true,
                               "\"height\" \"64\"\n\"speed\" \"4\"\n\"spawnflags\" \"1\"\n"});
  } else if (name == "grid20" || name == "grid40") {
    const int n = name == "grid20" ? 20 : 40;
    l.cellSize = 64;
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) cell(x, y, 0, 128);
  } else if (name == "row3_route") {
    l.cellSize = 64;
    l.edgeWalks = true;
    for (int x = 0; x < 3; x++) cell(x, 0, 0, 128);
  } else if (name == "tee_portal") {
    l.cellSize = 64;
    l.edgeWalks = true;
    // The portal cell comes first and so is area 1. The other three touch it but not one another,
    // so each way between them leads through it.
    cell(1, 0, 0, 128, AREACONT_CLUSTERPORTAL);
    cell(0, 0, 0, 128);
    cell(2, 0, 0, 128);
    cell(1, 1, 0, 128);
  } else if (name == "grid20_portals" || name == "route5000") {
    const bool big = name == "route5000";
    const int n = big ? 71 : 20;
    l.cellSize = 64;
    l.edgeWalks = true;
    for (int y = 0; y < n; y++) {
      // The small grid's portal rows 6 and 13 leave three bands of six rows. The big one has 71 *
      // 71 = 5041 cells, and its seven portal rows, 5 to 65, leave eight bands.
      const bool portalRow = big ? (y % 10 == 5) : (y == 6 || y == 13);
      for (int x = 0; x < n; x++) cell(x, y, 0, 128, portalRow ? AREACONT_CLUSTERPORTAL : 0);
    }
  } else if (name == "barrier_row") {
    // 1 water, 2 low cell, 3 the room above it, 4 the high cell beyond
    l.cellSize = 64;
    l.edgeWalks = true;
    cell(-1, 0, 0, 56, AREACONT_WATER);
    cell(0, 0, 0, 56);
    cell(0, 0, 56, 192);
    cell(1, 0, 72, 192);
    Link up;
    // Links use area numbers, so they depend on the order of the cells above. Areas 2 and 4 differ
    // in height and share no side, hence both directions are given by hand.
    up.from = 2;
    up.to = 4;
    up.travelType = TRAV_BARRIERJUMP;
    // The border is at x = 64. Each link starts 0.1 before it and ends 5 beyond it, going from
    // height 0 to 72 on the way up and back to 0 on the way down.
    const float s0[3] = {63.9f, 32, 0}, e0[3] = {69, 32, 72};
    const float s1[3] = {64.1f, 32, 72}, e1[3] = {59, 32, 0};
    for (int i = 0; i < 3; i++) {
      up.start[i] = s0[i];
      up.end[i] = e0[i];
    }
    up.travelTime = 40;
    Link down;
    down.from = 4;
    down.to = 2;
    down.travelType = TRAV_WALKOFFLEDGE;
    for (int i = 0; i < 3; i++) {
      down.start[i] = s1[i];
      down.end[i] = e1[i];
    }
    down.travelTime = 70;
    l.links = {up, down};
  } else if (name == "ring8") {
    l.cellSize = 64;
    l.edgeWalks = true;
    // The middle is left out, so each of the eight cells has exactly two neighbours and there are
    // two ways round to any other cell.
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 3; x++)
        if (x != 1 || y != 1) cell(x, y, 0, 128);
  } else if (name == "ladder_pair") {
    cell(0, 0, 0, 128, 0, true);
    // Starts exactly where the cell below ends, so BuildMap puts no slab between them and the
    // ladder wall carries on.
    cell(0, 0, 128, 256, 0, true);
  } else if (name == "teleporter_angle90" || name == "teleporter_nodest") {
    // the trigger in the first cell; the destination in the third, past a gap
    cell(0, 0, 0, 128, AREACONT_TELEPORTER);
    cell(2, 0, 0, 128);
    const bool none = name == "teleporter_nodest";
    // The destination below exists in both variants; without one, it is the trigger's target name
    // that matches nothing.
    l.brushEntities.push_back({"trigger_teleport", {32, 32, 0}, {96, 96, 64}, false,
                               none ? "\"target\" \"nowhere\"\n" : "\"target\" \"dest1\"\n\"bot_notteam\" \"2\"\n"});
    l.entities = "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"dest1\"\n"
                 "\"origin\" \"320 40 24\"\n\"angle\" \"90\"\n}\n";
  } else if (name == "lift128") {
    // a plat in the shaft cell rises to the floor of the cell beside, 128 up
    cell(-1, 0, 0, 384);
    cell(0, 0, 0, 384);
    cell(1, 0, 128, 384);
    // The platform's top is at 128, level with the floor of area 3, and its height key is the same
    // 128.
    l.brushEntities.push_back({"func_plat", {16, 16, 112}, {124, 112, 128}, true, "\"height\" \"128\"\n"});
  } else if (name == "bobbing_up") {
    // 1 a floor at 0, 2 a pit, 3 a floor at 96; the platform bobs in the pit
    cell(0, 0, 0, 384);
    cell(1, 0, -256, 384);
    cell(2, 0, 96, 384);
    l.brushEntities.push_back({"func_bobbing", {144, 16, -16}, {240, 112, 0}, true,
                               "\"height\" \"64\"\n\"spawnflags\" \"0\"\n"});
  } else if (name == "bobbing_x") {
    cell(0, 0, 0, 384);
    cell(1, 0, -256, 384);
    cell(2, 0, 0, 384);
    l.brushEntities.push_back({"func_bobbing", {144, 16, -16}, {240, 112, 0}, true,
                               "\"height\" \"48\"\n\"spawnflags\" \"1\"\n"});
  } else if (name == "jump_pad_up" || name == "jump_pad_low") {
    // 1 the pad's shallow area, 2 the air above it, 3 the high cell
    cell(0, 0, 0, 64, AREACONT_JUMPPAD);
    // The air begins where the pad's area ends, so the map has no slab between them, and only the
    // lower area carries the jump pad content.
    cell(0, 0, 64, 512);
    cell(1, 0, 192, 512);
    l.brushEntities.push_back({"trigger_push", {32, 32, 0}, {96, 96, 16}, false, "\"target\" \"pad1\"\n"});
    // The two variants differ only in the target's height: 320 is above the high cell's floor at
    // 192, and 0 is below it. The first piece must be a std::string, because two literals cannot
    // be joined with +.
    l.entities = std::string("{\n\"classname\" \"target_position\"\n\"targetname\" \"pad1\"\n\"origin\" \"") +
                 (name == "jump_pad_up" ? "192 64 320" : "192 64 0") + "\"\n}\n";
  } else if (name == "rocket_ledge") {
    cell(0, 0, 0, 384);
    cell(1, 0, 128, 384);
    // The weapon is 24 above the ledge's floor at 128.
    l.entities = "{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"192 64 152\"\n}\n";
  } else {
    // Clears the name set at the top, which marks the level as not found.
    l.name.clear();
  }
  return l;
}

// Each name needs its branch in CatalogueLevel. The branches for these leave edgeWalks and
// cellSize as Level sets them.
std::vector<std::string> ReachLevelNames() {
  return {"ladder_pair", "teleporter_angle90", "teleporter_nodest", "lift128", "bobbing_up",
          "bobbing_x",   "jump_pad_up",        "jump_pad_low",      "rocket_ledge"};
}

// The branches for these names all set edgeWalks and a cellSize of 64, so their Worlds come
// without clusters.
std::vector<std::string> RoutingLevelNames() {
  return {"row3_route", "tee_portal", "grid20_portals", "barrier_row", "ring8", "route5000"};
}

}  // namespace aaswriter
