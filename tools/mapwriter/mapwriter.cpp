/*
 * Turns a line-based text description into the bytes of a map file. BuildFromText feeds a Builder,
 * whose Add calls only record brushes, patches, surfaces and fogs against the newest model. Build
 * then expands those records in a fixed order: sides and planes, surfaces, the node tree, models,
 * light grid and visibility. Serialize lays the resulting Map out as a header, a lump directory
 * and the lumps, and WriteFile stores it. Records refer to one another by index, so the order in
 * which things are appended is part of the result.
 */
#include "mapwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mapwriter {
namespace {

// The directory holds one offset and length pair per lump, so this count fixes the header at 8 +
// 17 * 8 = 144 bytes, the size Serialize reserves. The lump numbers used there are positions in
// that directory.
constexpr int kLumps = 17;
constexpr int kVersion = 46;

// Shifts put the lowest byte first whatever the byte order of the machine running the tool:
// 0x01020304 is appended as 04 03 02 01.
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
void PutI(std::vector<uint8_t> &out, int32_t v) { Put32(out, (uint32_t)v); }
// Copies the float's bits into an integer so that Put32 settles the byte order. A plain conversion
// would store a rounded number instead of the bit pattern.
void PutF(std::vector<uint8_t> &out, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  Put32(out, u);
}
// Overwrites four bytes in place, in the same order as Put32. The vector must already reach at +
// 4, because nothing here grows it.
void Set32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

// Writes field by field rather than copying structs, so struct padding and member order in the
// header don't reach the file. Counts and indexes are written as given; keeping them consistent is
// up to whoever fills the Map.
std::vector<uint8_t> Serialize(const Map &map) {
  std::vector<uint8_t> lumps[kLumps];
  {
    auto &l = lumps[0];
    // The lump length counts the terminating zero when it is added, so a 10 character text gives
    // an 11 byte lump.
    l.assign(map.entities.begin(), map.entities.end());
    if (map.entityTerminator) l.push_back(0);
  }
  for (const auto &s : map.shaders) {
    auto &l = lumps[1];
    char name[64] = {};
    // A record is 72 bytes: 64 of name and two integers. Copying at most 63 characters into a
    // zeroed buffer keeps a final zero even when a longer name is cut short.
    strncpy(name, s.name.c_str(), 63);
    l.insert(l.end(), name, name + 64);
    PutI(l, s.surfaceFlags);
    PutI(l, s.contents);
  }
  for (const auto &p : map.planes) {
    for (float f : p.normal) PutF(lumps[2], f);
    PutF(lumps[2], p.dist);
  }
  for (const auto &n : map.nodes) {
    auto &l = lumps[3];
    // A child is either a node index or a negative leaf code, and both go out unchanged as signed
    // values.
    PutI(l, n.plane);
    PutI(l, n.children[0]);
    PutI(l, n.children[1]);
    for (int v : n.mins) PutI(l, v);
    for (int v : n.maxs) PutI(l, v);
  }
  for (const auto &f : map.leaves) {
    auto &l = lumps[4];
    PutI(l, f.cluster);
    PutI(l, f.area);
    for (int v : f.mins) PutI(l, v);
    for (int v : f.maxs) PutI(l, v);
    PutI(l, f.firstLeafSurface);
    PutI(l, f.numLeafSurfaces);
    PutI(l, f.firstLeafBrush);
    PutI(l, f.numLeafBrushes);
  }
  for (int32_t v : map.leafSurfaces) PutI(lumps[5], v);
  for (int32_t v : map.leafBrushes) PutI(lumps[6], v);
  for (const auto &m : map.models) {
    auto &l = lumps[7];
    for (float f : m.mins) PutF(l, f);
    for (float f : m.maxs) PutF(l, f);
    PutI(l, m.firstSurface);
    PutI(l, m.numSurfaces);
    PutI(l, m.firstBrush);
    PutI(l, m.numBrushes);
  }
  for (const auto &b : map.brushes) {
    PutI(lumps[8], b.firstSide);
    PutI(lumps[8], b.numSides);
    PutI(lumps[8], b.shader);
  }
  for (const auto &s : map.sides) {
    PutI(lumps[9], s.plane);
    PutI(lumps[9], s.shader);
  }
  // The vertex lump has a single source. Bare positions are used only when there are no full
  // vertices, since surfaces number their vertexes within one list.
  if (map.drawVerts.empty()) {
    for (size_t i = 0; i + 2 < map.vertices.size(); i += 3) {
      auto &l = lumps[10];
      for (int j = 0; j < 3; j++) PutF(l, map.vertices[i + j]);
      // 12 bytes of position plus 32 zero bytes give the same 44 byte record that the full
      // vertices below produce.
      l.resize(l.size() + 32, 0);  // render data the collision model does not read
    }
  }
  for (const auto &v : map.drawVerts) {
    auto &l = lumps[10];
    for (float f : v.xyz) PutF(l, f);
    for (float f : v.st) PutF(l, f);
    for (float f : v.lightmap) PutF(l, f);
    for (float f : v.normal) PutF(l, f);
    l.insert(l.end(), v.color, v.color + 4);
  }
  for (int32_t v : map.indexes) PutI(lumps[11], v);
  for (const auto &f : map.fogs) {
    auto &l = lumps[12];
    char name[64] = {};
    strncpy(name, f.shader.c_str(), 63);
    l.insert(l.end(), name, name + 64);
    PutI(l, f.brush);
    PutI(l, f.visibleSide);
  }
  for (const auto &s : map.surfaces) {
    auto &l = lumps[13];
    const size_t at = l.size();
    // The 104 byte record is reserved first and then filled at fixed offsets, because its order
    // differs from that of the Surface struct. The parts add up as 32 bytes of integers, 16 of
    // lightmap rectangle, 12 of origin, 36 of vectors and 8 of patch size.
    l.resize(at + 104, 0);
    Set32(l, at + 0, (uint32_t)s.shader);
    Set32(l, at + 4, (uint32_t)s.fog);
    Set32(l, at + 8, (uint32_t)s.type);
    Set32(l, at + 12, (uint32_t)s.firstVert);
    Set32(l, at + 16, (uint32_t)s.numVerts);
    Set32(l, at + 20, (uint32_t)s.firstIndex);
    Set32(l, at + 24, (uint32_t)s.numIndexes);
    Set32(l, at + 28, (uint32_t)s.lightmapNum);
    for (int i = 0; i < 4; i++) Set32(l, at + 32 + 4 * i, (uint32_t)s.lightmapRect[i]);
    for (int i = 0; i < 3; i++) {
      uint32_t u;
      memcpy(&u, &s.origin[i], 4);
      Set32(l, at + 48 + 4 * i, u);
      for (int j = 0; j < 3; j++) {
        memcpy(&u, &s.vectors[i][j], 4);
        Set32(l, at + 60 + 12 * i + 4 * j, u);
      }
    }
    Set32(l, at + 96, (uint32_t)s.patchWidth);
    Set32(l, at + 100, (uint32_t)s.patchHeight);
  }
  lumps[14] = map.lightmaps;
  lumps[15] = map.lightGrid;
  lumps[16] = map.visibility;

  // Space for the header and directory comes first and is patched later, as the offsets are known
  // only once the preceding lumps are in place.
  std::vector<uint8_t> out(144, 0);
  memcpy(out.data(), "DVMP", 4);
  Set32(out, 4, kVersion);
  // A zero or negative alignment counts as 1, which means no padding and avoids a division by zero
  // in the modulo below.
  const int align = map.lumpAlignment > 0 ? map.lumpAlignment : 1;
  for (int i = 0; i < kLumps; i++) {
    while (out.size() % align) out.push_back(0);
    // The offset is taken after padding and the length excludes it. With an alignment of 4 and an
    // 11 byte entity lump at 144, the data ends at 155, one zero is added and lump 1 starts at
    // 156. Empty lumps still get an offset, with length 0.
    Set32(out, 8 + i * 8, (uint32_t)out.size());
    Set32(out, 12 + i * 8, (uint32_t)lumps[i].size());
    out.insert(out.end(), lumps[i].begin(), lumps[i].end());
  }
  return out;
}

bool WriteFile(const std::string &path, const Map &map) {
  const auto bytes = Serialize(map);
  // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  return (bool)f;
}

// The two leading integers are part of the lump. Pairs that the matrix doesn't cover count as not
// visible, and clusters beyond the row's width are dropped, so a short matrix or a narrow row is
// not read or written out of range.
std::vector<uint8_t> Visibility(int numClusters, int rowBytes,
                                const std::vector<std::vector<bool>> &visible) {
  std::vector<uint8_t> out;
  PutI(out, numClusters);
  PutI(out, rowBytes);
  for (int i = 0; i < numClusters; i++) {
    std::vector<uint8_t> row((size_t)rowBytes, 0);
    for (int j = 0; j < numClusters && j / 8 < rowBytes; j++) {
      if ((size_t)i < visible.size() && (size_t)j < visible[i].size() && visible[i][j]) {
        // Cluster 10 lands in byte 1 as bit 2, because 10 >> 3 is 1 and 10 & 7 is 2.
        row[j >> 3] |= (uint8_t)(1 << (j & 7));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Grid points lie on whole multiples of the cell size inside the box, so the low edge rounds up
// and the high edge rounds down. The cell sizes must not be zero, as they are divisors. counts is
// filled for the caller.
std::vector<uint8_t> LightGrid(const float mins[3], const float maxs[3], const float size[3],
                               int counts[3]) {
  int64_t points = 1;
  for (int i = 0; i < 3; i++) {
    const float origin = size[i] * std::ceil(mins[i] / size[i]);
    const float top = size[i] * std::floor(maxs[i] / size[i]);
    // Both ends are included, hence the + 1. For -80 to 80 with cells of 64, origin is -64 and top
    // is 64, which gives 128 / 64 + 1 = 3 points.
    counts[i] = (int)((top - origin) / size[i] + 1);
    points *= counts[i];
  }
  std::vector<uint8_t> out;
  for (int64_t p = 0; p < points; p++) {
    // The values vary with the point number, so neighbouring points differ and a misplaced read
    // shows up. The last two wrap at 256.
    const uint8_t b[8] = {(uint8_t)(40 + p % 50), (uint8_t)(40 + p % 30), 60, (uint8_t)(100 + p % 100),
                          (uint8_t)(90 + p % 70), 80, (uint8_t)(p * 7), (uint8_t)(p * 13)};
    out.insert(out.end(), b, b + 8);
  }
  return out;
}

// Each lightmap takes 128 * 128 * 3 = 49152 bytes, row by row. The lightmap number shifts the
// channels by different amounts, so one lightmap can be told from the next; a count of 0 gives an
// empty lump.
std::vector<uint8_t> Lightmaps(int count) {
  std::vector<uint8_t> out;
  for (int m = 0; m < count; m++) {
    for (int y = 0; y < 128; y++) {
      for (int x = 0; x < 128; x++) {
        out.push_back((uint8_t)(64 + x + m * 3));
        out.push_back((uint8_t)(64 + y + m * 5));
        out.push_back((uint8_t)(96 + ((x ^ y) & 31) + m));
      }
    }
  }
  return out;
}

// The surface is tied to the model that is newest now. numSurfaces counts these together with
// patches, and Build separates the two again by counting the entries in extra_.
void Builder::AddSurface(const DrawSurface &surface) {
  extra_.push_back({models_.size() - 1, surface});
  models_.back().numSurfaces++;
}

// Adds a shader and an ordinary brush along with the fog record, so it uses up one shader index
// and one brush index. Build writes the brush like others but leaves it out of the node tree and
// the drawn faces. The result is the fog's index, not the brush's.
int Builder::AddFog(const std::string &shader, const float mins[3], const float maxs[3],
                    int visibleSide) {
  const int s = AddShader(shader, 0, 0x40);
  const int brush = AddBox(mins, maxs, s);
  fogs_.push_back({shader, {brush, visibleSide}});
  return (int)fogs_.size() - 1;
}

// The returned index is what brushes and surfaces store. Shaders go straight into map_, which
// Build restores at its end, so these indexes hold across builds.
int Builder::AddShader(const std::string &name, int32_t surfaceFlags, int32_t contents) {
  map_.shaders.push_back({name, surfaceFlags, contents});
  return (int)map_.shaders.size() - 1;
}

int Builder::AddBox(const float mins[3], const float maxs[3], int shader) {
  return AddCutBox(mins, maxs, shader, {});
}

// Only records the brush; sides and planes are made in Build. The box is kept as the bounds and
// isn't shrunk to the cuts, so tree splits and model bounds work on the uncut box. A negative
// cutShader means the box's own shader. The result is also the brush's index in the map, because
// Build keeps this order.
int Builder::AddCutBox(const float mins[3], const float maxs[3], int shader,
                       const std::vector<mapwriter::Plane> &cuts, int cutShader) {
  BrushDesc d;
  memcpy(d.mins, mins, sizeof(d.mins));
  memcpy(d.maxs, maxs, sizeof(d.maxs));
  d.shader = shader;
  d.cuts = cuts;
  d.cutShader = cutShader < 0 ? shader : cutShader;
  descs_.push_back(d);
  models_.back().numBrushes++;
  return (int)descs_.size() - 1;
}

void Builder::BeginModel() {
  // A model owns a consecutive run of brushes that starts at the current count, which is why a
  // model can't be returned to once the next has begun. The first surface stored here is
  // provisional; Build works out the real one.
  models_.push_back({(int)descs_.size(), 0, (int)map_.surfaces.size() + (int)patches_.size(), 0});
}

// patches_ and patchSizes_ run in parallel and must grow together. Patches carry no model number:
// Build hands them out in the order added, using each model's count.
void Builder::AddPatch(int shader, int width, int height, const std::vector<float> &points) {
  patches_.push_back({shader, points});
  patchSizes_.push_back({width, height});
  models_.back().numSurfaces++;
}

// Returns the index of an equal plane or appends a new one, so sides and nodes share planes. The
// comparison is exact, and a plane facing the other way is a separate entry. Build clears the list
// first, so indexes are valid for one build only.
int Builder::Plane(const float n[3], float d) {
  for (size_t i = 0; i < map_.planes.size(); i++) {
    const auto &p = map_.planes[i];
    if (p.normal[0] == n[0] && p.normal[1] == n[1] && p.normal[2] == n[2] && p.dist == d) {
      return (int)i;
    }
  }
  map_.planes.push_back({{n[0], n[1], n[2]}, d});
  return (int)map_.planes.size() - 1;
}

// Returns a child reference: a node index from 0 up, or -1 minus the leaf index. Brushes are given
// as indexes into descs_. It appends to the nodes, leaves, leaf brushes and leaf surfaces, so
// worldSurfaces_ must be filled before the first call.
int Builder::BuildNode(std::vector<int> brushes, const float mins[3], const float maxs[3],
                       int depth, int leafSize) {
  int axis = 0;
  for (int i = 1; i < 3; i++) {
    if (maxs[i] - mins[i] > maxs[axis] - mins[axis]) axis = i;
  }
  // The middle of the box serves as the split only when there are no brushes; otherwise a gap or
  // the median centre replaces it.
  float split = std::floor((mins[axis] + maxs[axis]) * 0.5f);
  bool inGap = false;
  if (splitInGaps_ && brushes.size() > 1) {
    // the longest axis first where the brushes, in the order of their centres, leave a
    // gap; of its gaps the one nearest the middle of the list
    int axes[3] = {axis, (axis + 1) % 3, (axis + 2) % 3};
    // Leaves the three axes in order of falling length, so a shorter axis is tried only when the
    // longer ones have no usable gap.
    if (maxs[axes[2]] - mins[axes[2]] > maxs[axes[1]] - mins[axes[1]]) std::swap(axes[1], axes[2]);
    const size_t n = brushes.size();
    for (int a : axes) {
      std::vector<int> order = brushes;
      std::sort(order.begin(), order.end(), [&](int x, int y) {
        // The sum of both bounds is twice the centre, which sorts the same way as the centre
        // itself.
        return descs_[x].mins[a] + descs_[x].maxs[a] < descs_[y].mins[a] + descs_[y].maxs[a];
      });
      std::vector<float> lowTop(n), highBottom(n);
      for (size_t i = 0; i < n; i++) {
        // lowTop[i] is the highest top among the first i + 1 brushes and highBottom[j] the lowest
        // bottom from j onwards. One pass fills both, from opposite ends. Where lowTop[i - 1] lies
        // below highBottom[i], a plane between them cuts no brush.
        lowTop[i] = std::max(i ? lowTop[i - 1] : -1e30f, descs_[order[i]].maxs[a]);
        const size_t j = n - 1 - i;
        highBottom[j] = std::min(i ? highBottom[j + 1] : 1e30f, descs_[order[j]].mins[a]);
      }
      size_t best = 0;
      float bestSplit = 0;
      for (size_t i = 1; i < n; i++) {
        const float s = std::floor((lowTop[i - 1] + highBottom[i]) * 0.5f);
        // The rounded plane must lie strictly inside both the gap and the node's box. Brushes 0 to
        // 32 and 64 to 96 split at 48, but a gap from 32 to 33 rounds down to 32, touches the
        // lower brush and is passed over.
        if (!(lowTop[i - 1] < s && s < highBottom[i] && s > mins[a] && s < maxs[a])) continue;
        const size_t off = i > n / 2 ? i - n / 2 : n / 2 - i;
        // i brushes would fall below the plane, so the distance from n / 2 measures how uneven the
        // split is. best of 0 means none found yet, which is unambiguous because i starts at 1.
        if (!best || off < (best > n / 2 ? best - n / 2 : n / 2 - best)) {
          best = i;
          bestSplit = s;
        }
      }
      if (best) {
        axis = a;
        split = bestSplit;
        inGap = true;
        break;
      }
    }
  }
  if (!brushes.empty() && !inGap) {
    // With no gap, the split goes through the median centre, which tends to balance the halves
    // even when brushes are bunched at one end. nth_element is enough, as only the middle value is
    // needed.
    std::vector<float> centres;
    for (int b : brushes) centres.push_back((descs_[b].mins[axis] + descs_[b].maxs[axis]) * 0.5f);
    std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
    split = std::floor(centres[centres.size() / 2]);
  }
  std::vector<int> front, back;
  for (int b : brushes) {
    // a brush touching the plane belongs to both sides, as points on its faces do
    if (descs_[b].maxs[axis] >= split) front.push_back(b);
    if (descs_[b].mins[axis] <= split) back.push_back(b);
  }
  // When both sides would receive the full list, the split separates nothing and further recursion
  // would only repeat it.
  const bool useless = front.size() == brushes.size() && back.size() == brushes.size();
  // The depth test keeps the root a node even for an empty world, so the tree always has node 0.
  // The limit of 24 ends branches where overlapping brushes keep being listed on both sides, and
  // the last two tests prevent children with no extent.
  const bool stop = depth > 0 && ((int)brushes.size() <= leafSize || depth >= 24 || useless ||
                                  split <= mins[axis] || split >= maxs[axis]);
  if (stop) {
    Leaf leaf;
    // The cluster number equals the leaf's own index, which lets Build size the visibility matrix
    // by the number of leaves.
    leaf.cluster = (int)map_.leaves.size();
    float centreX = (mins[0] + maxs[0]) * 0.5f;
    // The area is the number of splits at or below the centre: with splits 0 and 128, a centre at
    // x = 64 gives area 1.
    for (float s : areaSplits_) {
      if (centreX >= s) leaf.area++;
    }
    for (int i = 0; i < 3; i++) {
      leaf.mins[i] = (int32_t)std::floor(mins[i]);
      leaf.maxs[i] = (int32_t)std::ceil(maxs[i]);
    }
    leaf.firstLeafBrush = (int)map_.leafBrushes.size();
    for (int b : brushes) map_.leafBrushes.push_back(b);
    leaf.numLeafBrushes = (int)brushes.size();
    leaf.firstLeafSurface = (int)map_.leafSurfaces.size();
    // world patches are listed in every leaf; other surfaces in the leaves they touch
    for (size_t s = 0; s < worldSurfaces_.size(); s++) {
      const SurfBox &b = worldSurfaces_[s];
      bool touches = b.everywhere;
      if (!touches) {
        touches = true;
        for (int i = 0; i < 3; i++) {
          // One unit of slack on each side lists a surface lying on a leaf's boundary in the
          // leaves on both sides of it.
          if (b.mins[i] > maxs[i] + 1 || b.maxs[i] < mins[i] - 1) touches = false;
        }
      }
      if (touches) map_.leafSurfaces.push_back((int)s);
    }
    leaf.numLeafSurfaces = (int)map_.leafSurfaces.size() - leaf.firstLeafSurface;
    map_.leaves.push_back(leaf);
    // The leaf has just been added, so the negated size is -1 minus its index: leaf 0 gives -1,
    // leaf 1 gives -2.
    return -(int)map_.leaves.size();
  }
  float n[3] = {0, 0, 0};
  n[axis] = 1;
  // The node takes its place before the recursion, which makes the root node 0. The index is kept
  // rather than a reference, since the recursive calls append to the same vector and may move it.
  const int nodeIndex = (int)map_.nodes.size();
  Node node;
  node.plane = Plane(n, split);
  for (int i = 0; i < 3; i++) {
    // Rounds outwards so that the integer box still encloses the float one.
    node.mins[i] = (int32_t)std::floor(mins[i]);
    node.maxs[i] = (int32_t)std::ceil(maxs[i]);
  }
  map_.nodes.push_back(node);
  float fmins[3], fmaxs[3], bmins[3], bmaxs[3];
  memcpy(fmins, mins, sizeof(fmins));
  memcpy(fmaxs, maxs, sizeof(fmaxs));
  memcpy(bmins, mins, sizeof(bmins));
  memcpy(bmaxs, maxs, sizeof(bmaxs));
  // The normal points along the positive axis, so children[0] covers the part from split upwards
  // and children[1] the part below it.
  fmins[axis] = split;
  bmaxs[axis] = split;
  const int c0 = BuildNode(front, fmins, fmaxs, depth + 1, leafSize);
  const int c1 = BuildNode(back, bmins, bmaxs, depth + 1, leafSize);
  map_.nodes[nodeIndex].children[0] = c0;
  map_.nodes[nodeIndex].children[1] = c1;
  return nodeIndex;
}

// Expands the recorded calls into a complete Map. Surfaces come before the tree because leaves
// list them, and the tree comes before visibility because that needs the leaf count. The working
// lists in map_ are rebuilt from the records, and the saved copy is put back at the end.
Map Builder::Build(int leafSize, bool withVisibility) {
  const Map saved = map_;
  map_.planes.clear();
  map_.nodes.clear();
  map_.leaves.clear();
  map_.leafBrushes.clear();
  map_.leafSurfaces.clear();
  if (map_.shaders.empty()) map_.shaders.push_back({"textures/common/solid", 0, 1});
  map_.brushes.clear();
  map_.sides.clear();
  for (const auto &d : descs_) {
    // firstSide is taken before the sides are appended. The six box sides come first and the cuts
    // follow, so a box with two cuts has 8 sides.
    Brush b{(int)map_.sides.size(), 6 + (int)d.cuts.size(), d.shader};
    for (int a = 0; a < 3; a++) {
      float n[3] = {0, 0, 0};
      n[a] = -1;
      // The low side faces outwards along the negative axis, so its distance is negated: a minimum
      // of -32 becomes normal -1 with distance 32.
      map_.sides.push_back({Plane(n, -d.mins[a]), d.shader});
      n[a] = 1;
      map_.sides.push_back({Plane(n, d.maxs[a]), d.shader});
    }
    for (const auto &c : d.cuts) map_.sides.push_back({Plane(c.normal, c.dist), d.cutShader});
    map_.brushes.push_back(b);
  }
  map_.surfaces.clear();
  map_.vertices.clear();
  map_.drawVerts.clear();
  map_.indexes.clear();
  map_.fogs.clear();
  worldSurfaces_.clear();
  // Chooses one vertex list for the entire map. As soon as anything needs full vertices, patches
  // must use them too, because Serialize ignores the bare positions once drawVerts has entries.
  const bool full = drawFaces_ || !extra_.empty() || !fogs_.empty() || lightmapCount_ > 0;
  std::vector<bool> fogBrush(descs_.size(), false);
  for (const auto &f : fogs_) {
    fogBrush[(size_t)f.second[0]] = true;
    map_.fogs.push_back({f.first, f.second[0], f.second[1]});
  }
  int faceCount = 0;
  // Appends one surface and its data, and sets the ranges itself, so the values the caller left in
  // them don't matter. Indexes are copied unchanged because they count from the surface's first
  // vertex. For the world it also records the box that BuildNode tests against leaves.
  auto emit = [&](size_t model, const DrawSurface &d) {
    Surface s = d.surface;
    s.firstVert = (int)map_.drawVerts.size();
    s.numVerts = (int)d.verts.size();
    s.firstIndex = (int)map_.indexes.size();
    s.numIndexes = (int)d.indexes.size();
    map_.drawVerts.insert(map_.drawVerts.end(), d.verts.begin(), d.verts.end());
    map_.indexes.insert(map_.indexes.end(), d.indexes.begin(), d.indexes.end());
    map_.surfaces.push_back(s);
    if (model == 0) {
      SurfBox b{};
      for (int i = 0; i < 3; i++) {
        b.mins[i] = 1e30f;
        b.maxs[i] = -1e30f;
      }
      for (const auto &v : d.verts) {
        for (int i = 0; i < 3; i++) {
          b.mins[i] = std::min(b.mins[i], v.xyz[i]);
          b.maxs[i] = std::max(b.maxs[i], v.xyz[i]);
        }
      }
      // A flare made from text has no vertices, which would leave the box inverted and touching no
      // leaf. Its origin is used as a box of zero size instead.
      if (s.type == 4) {
        for (int i = 0; i < 3; i++) b.mins[i] = b.maxs[i] = s.origin[i];
      }
      worldSurfaces_.push_back(b);
    }
  };
  size_t patchAt = 0;
  // Works on a copy because the final surface ranges include generated faces. Changing models_
  // itself would upset the patch counts of a later build.
  std::vector<Range> ranges = models_;
  for (size_t k = 0; k < models_.size(); k++) {
    ranges[k].firstSurface = (int)map_.surfaces.size();
    // What remains after taking off the surfaces from AddSurface is the number of patches. patchAt
    // is not reset between models, so each model takes the next patches in the order they were
    // added.
    const int patchCount = models_[k].numSurfaces -
        (int)std::count_if(extra_.begin(), extra_.end(), [k](const auto &e) { return e.first == k; });
    for (int n = 0; n < patchCount; n++, patchAt++) {
      const auto &pts = patches_[patchAt].second;
      Surface s;
      s.shader = patches_[patchAt].first;
      s.type = 2;
      s.patchWidth = patchSizes_[patchAt].first;
      s.patchHeight = patchSizes_[patchAt].second;
      if (!full) {
        s.firstVert = (int)(map_.vertices.size() / 3);
        s.numVerts = (int)(pts.size() / 3);
        map_.vertices.insert(map_.vertices.end(), pts.begin(), pts.end());
        map_.surfaces.push_back(s);
        if (k == 0) worldSurfaces_.push_back(SurfBox{{0, 0, 0}, {0, 0, 0}, true});
        continue;
      }
      DrawSurface d;
      for (int a = 0; a < 3; a++) {
        // The bounds start inverted, so the first control point sets both; rows 0 and 1 of vectors
        // end up as the patch's minimum and maximum.
        s.vectors[0][a] = 1e30f;
        s.vectors[1][a] = -1e30f;
      }
      for (size_t i = 0; i + 2 < pts.size(); i += 3) {
        DrawVert v;
        for (int a = 0; a < 3; a++) {
          v.xyz[a] = pts[i + a];
          s.vectors[0][a] = std::min(s.vectors[0][a], v.xyz[a]);
          s.vectors[1][a] = std::max(s.vectors[1][a], v.xyz[a]);
        }
        v.st[0] = v.xyz[0] / 64;
        v.st[1] = v.xyz[1] / 64;
        d.verts.push_back(v);
      }
      d.surface = s;
      emit(k, d);
      if (k == 0) worldSurfaces_.back().everywhere = true;
    }
    for (const auto &e : extra_) {
      if (e.first == k) emit(k, e.second);
    }
    if (drawFaces_) {
      for (int b = models_[k].firstBrush; b < models_[k].firstBrush + models_[k].numBrushes; b++) {
        // A fog brush marks a volume, so it gets no faces even though it lies in the model's brush
        // range.
        if (fogBrush[(size_t)b]) continue;
        const auto &desc = descs_[(size_t)b];
        for (int side = 0; side < 6; side++) {
          if (!(faceSides_ & (1 << side))) continue;
          // Sides come in pairs per axis with the negative one first: side 5 is axis 2 with sign
          // +1, the top. u and v are the other two axes in cyclic order.
          const int axis = side / 2;
          const float sign = (side & 1) ? 1.0f : -1.0f;
          const int u = (axis + 1) % 3, v = (axis + 2) % 3;
          DrawSurface d;
          d.surface.type = 1;
          d.surface.shader = faceShader_ >= 0 ? faceShader_ : desc.shader;
          d.surface.vectors[2][axis] = sign;
          const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
          for (int c = 0; c < 4; c++) {
            DrawVert dv;
            dv.xyz[axis] = sign > 0 ? desc.maxs[axis] : desc.mins[axis];
            dv.xyz[u] = corner[c][0] ? desc.maxs[u] : desc.mins[u];
            dv.xyz[v] = corner[c][1] ? desc.maxs[v] : desc.mins[v];
            dv.st[0] = dv.xyz[u] / 64;
            dv.st[1] = dv.xyz[v] / 64;
            dv.lightmap[0] = corner[c][0];
            dv.lightmap[1] = corner[c][1];
            dv.normal[0] = dv.normal[1] = dv.normal[2] = 0;
            dv.normal[axis] = sign;
            // Varies the tint from face to face. The remainder is at most 95, so the sum stops at
            // 255 and fits the byte.
            dv.color[0] = (uint8_t)(160 + (faceCount * 7) % 96);
            dv.color[1] = (uint8_t)(160 + (faceCount * 11) % 96);
            dv.color[2] = (uint8_t)(160 + (faceCount * 13) % 96);
            d.verts.push_back(dv);
          }
          // wound so that (p2 - p0) x (p1 - p0) points along the side's normal
          float e1[3], e2[3], n[3];
          // The product is computed from the real corners instead of being assumed from the side
          // number. For a +x side of unit size, e1 is (0, 1, 1) and e2 is (0, 1, 0), so n[0] is -1
          // and the second index order is used; the -x side takes the first.
          for (int i = 0; i < 3; i++) {
            e1[i] = d.verts[2].xyz[i] - d.verts[0].xyz[i];
            e2[i] = d.verts[1].xyz[i] - d.verts[0].xyz[i];
          }
          n[0] = e1[1] * e2[2] - e1[2] * e2[1];
          n[1] = e1[2] * e2[0] - e1[0] * e2[2];
          n[2] = e1[0] * e2[1] - e1[1] * e2[0];
          if (n[axis] * sign > 0) {
            d.indexes = {0, 1, 2, 0, 2, 3};
          } else {
            d.indexes = {0, 2, 1, 0, 3, 2};
          }
          if (lightmapCount_ > 0) {
            // Faces take lightmaps in turn and share them once there are more faces than
            // lightmaps: with 3, face 4 uses number 1. The rectangle covers the full 128 x 128,
            // matching corner coordinates from 0 to 1.
            d.surface.lightmapNum = faceCount % lightmapCount_;
            d.surface.lightmapRect[2] = d.surface.lightmapRect[3] = 128;
          }
          faceCount++;
          emit(k, d);
        }
      }
    }
    ranges[k].numSurfaces = (int)map_.surfaces.size() - ranges[k].firstSurface;
  }
  if (lightmapCount_ > 0) map_.lightmaps = Lightmaps(lightmapCount_);
  // Starting from a fixed box gives a world without brushes a volume to split. Brushes widen it
  // with a margin of 16, so the outermost faces don't lie on the edge of the tree. Fog brushes
  // widen it too.
  float wmins[3] = {-64, -64, -64}, wmaxs[3] = {64, 64, 64};
  std::vector<int> world;
  for (int i = 0; i < models_[0].numBrushes; i++) {
    // fog volumes are not solid: the tree is cut around the solid brushes only
    if (!fogBrush[(size_t)i]) world.push_back(i);
    for (int a = 0; a < 3; a++) {
      wmins[a] = std::min(wmins[a], descs_[i].mins[a] - 16);
      wmaxs[a] = std::max(wmaxs[a], descs_[i].maxs[a] + 16);
    }
  }
  BuildNode(world, wmins, wmaxs, 0, leafSize);
  map_.models.clear();
  for (size_t k = 0; k < models_.size(); k++) {
    const Range &r = ranges[k];
    Model model;
    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    // The world model takes the same padded box as the tree, so its bounds agree with the root
    // node and the light grid.
    if (k == 0) {
      memcpy(mins, wmins, sizeof(mins));
      memcpy(maxs, wmaxs, sizeof(maxs));
    }
    for (int i = 0; i < r.numBrushes; i++) {
      const auto &d = descs_[r.firstBrush + i];
      for (int a = 0; a < 3; a++) {
        // An inline model's first brush replaces the zero start; otherwise a box from 100 to 200
        // would get a minimum of 0. An inline model without brushes keeps zero bounds.
        mins[a] = i == 0 && k ? d.mins[a] : std::min(mins[a], d.mins[a]);
        maxs[a] = i == 0 && k ? d.maxs[a] : std::max(maxs[a], d.maxs[a]);
      }
    }
    memcpy(model.mins, mins, sizeof(mins));
    memcpy(model.maxs, maxs, sizeof(maxs));
    model.firstBrush = r.firstBrush;
    model.numBrushes = r.numBrushes;
    model.firstSurface = r.firstSurface;
    model.numSurfaces = r.numSurfaces;
    map_.models.push_back(model);
  }
  if (lightGrid_) {
    int counts[3];
    // The grid uses the world model's bounds, from which a reader can derive the same counts, so
    // they are not stored.
    map_.lightGrid = LightGrid(wmins, wmaxs, gridSize_, counts);
  }
  if (withVisibility) {
    const int n = (int)map_.leaves.size();
    std::vector<std::vector<bool>> vis((size_t)n, std::vector<bool>((size_t)n, false));
    for (int i = 0; i < n; i++) {
      // A made-up pattern by leaf number, not computed from the geometry: each cluster sees itself
      // and the ones numbered just before and after it. Rows are rounded up to whole bytes, so 9
      // clusters need 2.
      for (int j = 0; j < n; j++) vis[i][j] = std::abs(i - j) <= 1;
    }
    map_.visibility = Visibility(n, (n + 7) / 8, vis);
  } else {
    map_.visibility.clear();
  }
  Map out = map_;
  map_ = saved;  // the builder can build again
  return out;
}

// Handles one command per line, in order, so a shader must be declared before a line that uses its
// index. The first bad line ends the run with its number in the message, and *out is written only
// after the last line has been accepted.
bool BuildFromText(const std::string &text, Map *out, std::string *error) {
  Builder b;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0, leafSize = 4;
  bool vis = false;
  bool haveShader = false;
  int shaders = 0;
  // Returns false so that a command can report and leave in a single return statement.
  auto fail = [&](const std::string &why) {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    lineNo++;
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word) || word[0] == '#') continue;
    if (word == "shader") {
      std::string name;
      int32_t flags, contents;
      if (!(ls >> name >> flags >> contents)) return fail("shader <name> <surfaceFlags> <contents>");
      b.AddShader(name, flags, contents);
      haveShader = true;
      shaders++;
    } else if (word == "box" || word == "cutbox") {
      int shader;
      float mins[3], maxs[3];
      if (!(ls >> shader >> mins[0] >> mins[1] >> mins[2] >> maxs[0] >> maxs[1] >> maxs[2])) {
        return fail(word + " <shader> <mins> <maxs>");
      }
      // With no shader declared so far, a default one is added, and index 0 is then the only one
      // the next check accepts.
      if (!haveShader) b.AddShader("textures/common/solid", 0, 1), haveShader = true;
      if (shader < 0 || shader >= (shaders ? shaders : 1)) return fail("no shader " + std::to_string(shader));
      std::vector<mapwriter::Plane> cuts;
      mapwriter::Plane p;
      // Reads cuts in groups of four numbers until a group can't be completed. Since box and
      // cutbox share this code, a box line may carry cuts as well.
      while (ls >> p.normal[0] >> p.normal[1] >> p.normal[2] >> p.dist) {
        const float len = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] +
                                    p.normal[2] * p.normal[2]);
        if (len == 0) return fail("a cut needs a normal");
        // Only the normal is scaled, so the distance is given along the unit normal: 3 4 0 10
        // becomes (0.6, 0.8, 0) at distance 10.
        for (float &f : p.normal) f /= len;
        cuts.push_back(p);
      }
      b.AddCutBox(mins, maxs, shader, cuts);
    } else if (word == "patch") {
      // patch <shader> <width> <height> then width x height points, row by row
      int shader, width, height;
      if (!(ls >> shader >> width >> height)) return fail("patch <shader> <width> <height> <points>");
      // Control points form 3 x 3 pieces that share their edge rows, so each direction needs an
      // odd count: 5 points make two pieces.
      if (width < 3 || height < 3 || !(width & 1) || !(height & 1) || width * height > 1024) {
        return fail("a patch needs odd width and height of at least 3");
      }
      if (!haveShader) b.AddShader("textures/common/solid", 0, 1), haveShader = true;
      if (shader < 0 || shader >= (shaders ? shaders : 1)) return fail("no shader " + std::to_string(shader));
      std::vector<float> points;
      float f;
      while (ls >> f) points.push_back(f);
      // The count must match exactly: a 3 x 3 patch needs 27 numbers. Reading stops at the first
      // word that isn't a number, so a typing error usually shows up here as a short count.
      if (points.size() != (size_t)width * height * 3) {
        return fail("a patch of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                    std::to_string(width * height * 3) + " coordinates");
      }
      b.AddPatch(shader, width, height, points);
    } else if (word == "faces") {
      int shader = -1;
      // The shader is optional. With nothing after the word the read leaves -1, which makes each
      // face use its brush's own shader.
      ls >> shader;
      b.DrawBrushFaces(shader);
    } else if (word == "lightmaps") {
      int count;
      if (!(ls >> count) || count < 0) return fail("lightmaps <count>");
      b.SetLightmaps(count);
    } else if (word == "lightgrid") {
      float size[3] = {64, 64, 128};
      // Sizes missing from the end of the line keep their defaults.
      ls >> size[0] >> size[1] >> size[2];
      b.SetLightGrid(size);
    } else if (word == "fog") {
      std::string name;
      float mins[3], maxs[3];
      int side = -1;
      if (!(ls >> name >> mins[0] >> mins[1] >> mins[2] >> maxs[0] >> maxs[1] >> maxs[2])) {
        return fail("fog <shader> <mins> <maxs> [visible side]");
      }
      ls >> side;
      b.AddFog(name, mins, maxs, side);
      // AddFog has added a shader, so the count must follow for later index checks. After one
      // shader line, the fog's shader is index 1.
      shaders++;
      haveShader = true;
    } else if (word == "flare" || word == "soup") {
      int shader;
      if (!(ls >> shader)) return fail(word + " <shader> <numbers>");
      if (!haveShader) b.AddShader("textures/common/solid", 0, 1), haveShader = true;
      if (shader < 0 || shader >= (shaders ? shaders : 1)) return fail("no shader " + std::to_string(shader));
      std::vector<float> numbers;
      float f;
      while (ls >> f) numbers.push_back(f);
      DrawSurface d;
      d.surface.shader = shader;
      if (word == "flare") {
        if (numbers.size() != 9) return fail("flare <shader> <origin> <colour> <normal>");
        d.surface.type = 4;
        // The nine numbers are origin, colour and normal, three each. Colour goes to row 0 of
        // vectors and the normal to row 2; a flare has no vertices or indexes.
        for (int i = 0; i < 3; i++) {
          d.surface.origin[i] = numbers[i];
          d.surface.vectors[0][i] = numbers[3 + i];
          d.surface.vectors[2][i] = numbers[6 + i];
        }
      } else {
        if (numbers.empty() || numbers.size() % 9) return fail("soup <shader> <triangles of x y z>");
        d.surface.type = 3;
        for (size_t i = 0; i < numbers.size(); i += 3) {
          DrawVert v;
          for (int a = 0; a < 3; a++) v.xyz[a] = numbers[i + a];
          v.st[0] = v.xyz[0] / 64;
          v.st[1] = v.xyz[2] / 64;
          // Corners are not shared between triangles, so the indexes simply count up: two
          // triangles give 0 to 5.
          d.indexes.push_back((int32_t)d.verts.size());
          d.verts.push_back(v);
        }
      }
      b.AddSurface(d);
    } else if (word == "model") {
      b.BeginModel();
    } else if (word == "areasplit") {
      std::vector<float> splits;
      float f;
      while (ls >> f) splits.push_back(f);
      // Replaces the earlier list, so the last areasplit line counts.
      b.SetAreaSplitsX(splits);
    } else if (word == "leafsize") {
      if (!(ls >> leafSize) || leafSize < 1) return fail("leafsize <count>");
    } else if (word == "vis") {
      vis = true;
    } else if (word == "entities") {
      std::string rest;
      std::getline(ls, rest);
      std::string textOut;
      for (size_t i = 0; i < rest.size(); i++) {
        // A command can't span lines, so a backslash followed by n stands for a line break in the
        // entity text. Other backslashes are kept as they are.
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
          textOut += '\n';
          i++;
        } else {
          textOut += rest[i];
        }
      }
      // Drops the spaces between the command word and the text. A line holding nothing else sets
      // an empty text, and a later entities line replaces an earlier one.
      size_t s = textOut.find_first_not_of(' ');
      b.SetEntities(s == std::string::npos ? "" : textOut.substr(s));
    } else {
      return fail("unknown word '" + word + "'");
    }
  }
  *out = b.Build(leafSize, vis);
  return true;
}

}  // namespace mapwriter
