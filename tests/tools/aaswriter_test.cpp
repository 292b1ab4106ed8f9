// The area writer's own invariants, on every level of its catalogue: the tree finds
// each area, faces bound their areas as the format says, and the two sides of a shared
// face agree.
#include <cmath>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "aaswriter.h"

namespace {

using aaswriter::World;

struct Vec {
  double x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec V(const float *f) { return {f[0], f[1], f[2]}; }

// The face's corners in walking order.
std::vector<Vec> Corners(const World &w, const aasFace_t &f) {
  std::vector<Vec> out;
  for (int i = 0; i < f.numEdges; i++) {
    const int32_t e = w.edgeIndex[f.firstEdge + i];
    const aasEdge_t &edge = w.edges[std::abs(e)];
    out.push_back(V(w.vertexes[edge.v[e < 0 ? 1 : 0]].xyz));
  }
  return out;
}

class AreaWriter : public ::testing::TestWithParam<std::string> {};

TEST_P(AreaWriter, TheTreeFindsEachAreaAndSolidEverywhereElse) {
  const aaswriter::Level level = aaswriter::CatalogueLevel(GetParam());
  ASSERT_FALSE(level.name.empty());
  const World w = aaswriter::BuildWorld(level);
  ASSERT_EQ(w.areas.size(), level.cells.size() + 1);
  ASSERT_EQ(w.settings.size(), w.areas.size());
  for (size_t a = 1; a < w.areas.size(); a++) {
    EXPECT_EQ(aaswriter::PointArea(w, w.areas[a].center), (int)a);
  }
  // random points, inside the world's bounds and a little past them
  float lo[3], hi[3];
  for (int i = 0; i < 3; i++) {
    lo[i] = w.areas[1].mins[i];
    hi[i] = w.areas[1].maxs[i];
    for (size_t a = 1; a < w.areas.size(); a++) {
      lo[i] = std::min(lo[i], w.areas[a].mins[i]);
      hi[i] = std::max(hi[i], w.areas[a].maxs[i]);
    }
    lo[i] -= 32;
    hi[i] += 32;
  }
  std::mt19937 rng(7);
  for (int n = 0; n < 2000; n++) {
    float p[3];
    for (int i = 0; i < 3; i++) p[i] = std::uniform_real_distribution<float>(lo[i], hi[i])(rng);
    int expected = 0;
    for (size_t a = 1; a < w.areas.size(); a++) {
      const aasArea_t &ar = w.areas[a];
      if (p[0] > ar.mins[0] && p[0] < ar.maxs[0] && p[1] > ar.mins[1] && p[1] < ar.maxs[1] &&
          p[2] > ar.mins[2] && p[2] < ar.maxs[2]) {
        expected = (int)a;
      }
    }
    ASSERT_EQ(aaswriter::PointArea(w, p), expected) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST_P(AreaWriter, FacesBoundTheirAreasWithNormalsIntoTheFront) {
  const World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel(GetParam()));
  ASSERT_EQ(w.planes.size() % 2, 0u);
  for (size_t p = 0; p < w.planes.size(); p += 2) {
    for (int i = 0; i < 3; i++) EXPECT_EQ(w.planes[p].normal[i], -w.planes[p + 1].normal[i]);
    EXPECT_EQ(w.planes[p].dist, -w.planes[p + 1].dist);
  }
  // each face's centre lies on its plane and inside its corners
  for (size_t f = 1; f < w.faces.size(); f++) {
    const aasFace_t &face = w.faces[f];
    const std::vector<Vec> c = Corners(w, face);
    ASSERT_GE(c.size(), 3u);
    Vec mid{0, 0, 0};
    for (const Vec &v : c) mid = {mid.x + v.x / c.size(), mid.y + v.y / c.size(), mid.z + v.z / c.size()};
    const aasPlane_t &pl = w.planes[face.planeNum];
    const Vec n = V(pl.normal);
    EXPECT_NEAR(Dot(n, mid) - pl.dist, 0, 1e-3);
    // each edge crossed with the normal points into the face
    for (size_t i = 0; i < c.size(); i++) {
      const Vec edge = Sub(c[(i + 1) % c.size()], c[i]);
      EXPECT_GT(Dot(Cross(edge, n), Sub(mid, c[i])), 0) << "face " << f << " edge " << i;
    }
    // the front area's centre is in front of the plane, the back area's behind it
    EXPECT_GT(Dot(n, V(w.areas[face.frontArea].center)) - pl.dist, 0);
    if (face.backArea) {
      EXPECT_LT(Dot(n, V(w.areas[face.backArea].center)) - pl.dist, 0);
    }
    EXPECT_EQ(face.backArea == 0, (face.faceFlags & FACEFL_SOLID) != 0);
  }
  // each area's faces close its box: their volume is the box's
  for (size_t a = 1; a < w.areas.size(); a++) {
    const aasArea_t &ar = w.areas[a];
    double volume = 0;
    for (int i = 0; i < ar.numFaces; i++) {
      const int32_t sf = w.faceIndex[ar.firstFace + i];
      const aasFace_t &face = w.faces[std::abs(sf)];
      EXPECT_EQ(sf > 0 ? face.frontArea : face.backArea, (int)a);
      const aasPlane_t &pl = w.planes[face.planeNum ^ (sf < 0 ? 1 : 0)];
      const std::vector<Vec> c = Corners(w, face);
      Vec sum{0, 0, 0};
      for (size_t k = 1; k + 1 < c.size(); k++) {
        const Vec x = Cross(Sub(c[k], c[0]), Sub(c[k + 1], c[0]));
        sum = {sum.x + x.x, sum.y + x.y, sum.z + x.z};
      }
      const double faceArea = std::sqrt(Dot(sum, sum)) / 2;
      // the normal points into the area: the outward distance is minus its plane's
      volume += -pl.dist * faceArea / 3;
    }
    const double box = (double)(ar.maxs[0] - ar.mins[0]) * (ar.maxs[1] - ar.mins[1]) * (ar.maxs[2] - ar.mins[2]);
    EXPECT_NEAR(volume, box, box * 1e-6) << "area " << a;
  }
}

TEST_P(AreaWriter, SharedFacesAreListedByBothAreasWithOppositeSigns) {
  const World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel(GetParam()));
  std::vector<std::set<int>> listedBy(w.faces.size());
  for (size_t a = 1; a < w.areas.size(); a++) {
    for (int i = 0; i < w.areas[a].numFaces; i++) {
      const int32_t sf = w.faceIndex[w.areas[a].firstFace + i];
      listedBy[std::abs(sf)].insert(sf > 0 ? (int)a : -(int)a);
    }
  }
  for (size_t f = 1; f < w.faces.size(); f++) {
    const aasFace_t &face = w.faces[f];
    std::set<int> expected = {face.frontArea};
    if (face.backArea) expected.insert(-face.backArea);
    EXPECT_EQ(listedBy[f], expected) << "face " << f;
  }
  // vertexes and edges are each written once
  std::set<std::tuple<float, float, float>> vs;
  for (const aasVertex_t &v : w.vertexes) vs.insert({v.xyz[0], v.xyz[1], v.xyz[2]});
  EXPECT_EQ(vs.size(), w.vertexes.size());
  std::set<std::pair<int, int>> es;
  for (size_t e = 1; e < w.edges.size(); e++) {
    es.insert({std::min(w.edges[e].v[0], w.edges[e].v[1]), std::max(w.edges[e].v[0], w.edges[e].v[1])});
  }
  EXPECT_EQ(es.size(), w.edges.size() - 1);
  // walk reachabilities lead through shared faces to the area behind them
  for (size_t a = 1; a < w.areas.size(); a++) {
    const aasAreaSettings_t &s = w.settings[a];
    for (int i = 0; i < s.numReachableAreas; i++) {
      const aasReachability_t &r = w.reachability[s.firstReachableArea + i];
      const aasFace_t &face = w.faces[r.faceNum];
      EXPECT_TRUE((face.frontArea == (int)a && face.backArea == r.areaNum) ||
                  (face.backArea == (int)a && face.frontArea == r.areaNum));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, AreaWriter, ::testing::ValuesIn(aaswriter::CatalogueNames()),
                         [](const auto &level) { return level.param; });

// The routing levels: the tree finds every area, and each walk crosses the floor edge
// its area shares with the neighbour, from just past the edge's midpoint to 5 units in.
TEST(AreaWriterRouting, EdgeWalksCrossSharedFloorEdgesAndNoClustersAreWritten) {
  for (const std::string &name : aaswriter::RoutingLevelNames()) {
    SCOPED_TRACE(name);
    const aaswriter::Level level = aaswriter::CatalogueLevel(name);
    ASSERT_EQ(level.name, name);
    const World w = aaswriter::BuildWorld(level);
    EXPECT_EQ(w.clusters.size(), 1u);
    for (size_t a = 1; a < w.areas.size(); a++) {
      ASSERT_EQ(aaswriter::PointArea(w, w.areas[a].center), (int)a);
      EXPECT_EQ(w.settings[a].cluster, 0);
      const aasAreaSettings_t &s = w.settings[a];
      for (int i = 0; i < s.numReachableAreas; i++) {
        const aasReachability_t &r = w.reachability[s.firstReachableArea + i];
        if (r.travelType != TRAV_WALK) continue;
        ASSERT_NE(r.edgeNum, 0);
        const aasEdge_t &e = w.edges[std::abs(r.edgeNum)];
        const Vec v0 = V(w.vertexes[e.v[0]].xyz), v1 = V(w.vertexes[e.v[1]].xyz);
        const Vec mid = {(v0.x + v1.x) / 2, (v0.y + v1.y) / 2, (v0.z + v1.z) / 2};
        const Vec in = Sub(V(r.end), mid), past = Sub(V(r.start), mid);
        EXPECT_NEAR(std::sqrt(in.x * in.x + in.y * in.y), 5, 1e-4);
        EXPECT_NEAR(in.z, 0.125, 1e-6);
        EXPECT_NEAR(std::sqrt(Dot(past, past)), 0.1, 1e-4);
        EXPECT_EQ(aaswriter::PointArea(w, r.end), r.areaNum);
        EXPECT_EQ(r.travelTime, 1);
      }
    }
  }
}

TEST(AreaWriterFile, LumpsFollowTheHeaderBackToBackInDirectoryOrder) {
  const World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel("block2x2"));
  const std::vector<uint8_t> file = aaswriter::Serialize(w, -5);
  aasHeader_t h;
  memcpy(&h, file.data(), sizeof(h));
  EXPECT_EQ(h.ident, AASID);
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.bspChecksum, -5);
  int32_t at = sizeof(aasHeader_t);
  for (int i = 0; i < AAS_LUMPS; i++) {
    EXPECT_EQ(h.lumps[i].fileOffset, at);
    const std::vector<uint8_t> bytes = aaswriter::LumpBytes(w, i);
    ASSERT_EQ(h.lumps[i].fileLength, (int32_t)bytes.size());
    if (!bytes.empty()) {
      EXPECT_EQ(0, memcmp(file.data() + at, bytes.data(), bytes.size()));
    }
    at += h.lumps[i].fileLength;
  }
  EXPECT_EQ(at, (int32_t)file.size());
  EXPECT_EQ(w.areas.size(), 5u);
  EXPECT_EQ(w.reachability.size(), 1u + 8u);  // each of the four reaches its two neighbours
}

TEST(AreaWriterFile, TheMapOfALevelHasItsFloorsWallsAndEntities) {
  const aaswriter::Level level = aaswriter::CatalogueLevel("row3");
  const mapwriter::Map map = aaswriter::BuildMap(level);
  // three floors, three ceilings, and the walls: two ends and three on each long side
  EXPECT_EQ(map.brushes.size(), 3u * 2 + 2 + 3 * 2);
  EXPECT_NE(map.entities.find("worldspawn"), std::string::npos);
  // a mover is an inline model of its own, named by its entity
  const mapwriter::Map lift = aaswriter::BuildMap(aaswriter::CatalogueLevel("lift"));
  EXPECT_EQ(lift.models.size(), 2u);
  EXPECT_NE(lift.entities.find("\"classname\" \"func_plat\"\n\"model\" \"*1\""), std::string::npos);
  const aaswriter::World pad = aaswriter::BuildWorld(aaswriter::CatalogueLevel("jump_pad"));
  EXPECT_EQ(pad.settings[1].contents, AREACONT_JUMPPAD);
}

}  // namespace

// The movement and bot levels: the tree finds every area, and each hand-made reachability ends
// in the area it leads to (looked at a unit above its end and half a unit further on,
// or a unit to either side along x).
TEST(AreaWriterMovement, HandMadeReachabilitiesEndInTheirAreas) {
  std::vector<std::string> names = aaswriter::MovementLevelNames();
  for (const std::string &n : aaswriter::BotLevelNames()) names.push_back(n);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    aaswriter::Level level = aaswriter::MovementLevel(name);
    if (level.name.empty()) level = aaswriter::BotLevel(name);
    ASSERT_EQ(level.name, name);
    const World w = aaswriter::BuildWorld(level);
    for (size_t a = 1; a < w.areas.size(); a++) ASSERT_EQ(aaswriter::PointArea(w, w.areas[a].center), (int)a);
    int links = 0;
    for (size_t a = 1; a < w.areas.size(); a++) {
      const aasAreaSettings_t &s = w.settings[a];
      for (int i = 0; i < s.numReachableAreas; i++) {
        const aasReachability_t &r = w.reachability[s.firstReachableArea + i];
        if (r.edgeNum && r.travelType == TRAV_WALK && r.travelTime == 1 && r.end[2] - r.start[2] == 0.125f) continue;
        links++;
        float d[2] = {r.end[0] - r.start[0], r.end[1] - r.start[1]};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        const float p[3] = {r.end[0] + (len > 0 ? 0.5f * d[0] / len : 0), r.end[1] + (len > 0 ? 0.5f * d[1] / len : 0),
                            r.end[2] + 1};
        // an end on the area's side (a ladder's foot on its wall) counts: a unit across
        bool in = false;
        for (const float dx : {0.0f, 1.0f, -1.0f}) {
          const float q[3] = {p[0] + dx, p[1], p[2]};
          in |= aaswriter::PointArea(w, q) == r.areaNum;
        }
        EXPECT_TRUE(in) << "reachability " << a << " -> " << r.areaNum;
      }
    }
    EXPECT_EQ(links, (int)level.links.size());
  }
}
