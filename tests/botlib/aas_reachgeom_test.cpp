// The measures the reachability passes share, on area-writer levels whose boxes the
// test knows, and the best reachable area of a point.
#include <cmath>
#include <cstdlib>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reachgeom.h"
#include "botlib/be_aas_sample.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_fixture.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

class AreaMeasures : public AasLibraryTest {
 protected:
  aaswriter::World LoadUngrounded(const aaswriter::Level &level, int area) {
    return LoadLevel(level, [area](aaswriter::World &w) { w.settings[area].areaFlags = 0; });
  }
};

TEST_F(AreaMeasures, FacesAndAreasMeasureTheirBoxes) {
  aaswriter::Level l;
  l.name = "cube";
  l.cellSize = 64;
  aaswriter::Cell c;
  c.ceiling = 64;
  l.cells.push_back(c);
  c.x = 1;
  c.floor = 10;
  c.ceiling = 50;  // a neighbour of other heights: every side of both is its own face
  l.cells.push_back(c);
  const aaswriter::World w = LoadLevel(l);
  EXPECT_NEAR(AAS_AreaVolume(1), 262144, 0.5);
  EXPECT_NEAR(AAS_AreaVolume(2), 64 * 64 * 40, 0.5);
  EXPECT_NEAR(AAS_AreaGroundFaceArea(1), 64 * 64, 1e-3);
  for (size_t f = 1; f < w.faces.size(); f++) {
    SCOPED_TRACE(f);
    const aasFace_t &face = w.faces[f];
    // the writer's faces are rectangles: the area is the product of two sides
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, mid[3] = {0, 0, 0};
    for (int e = 0; e < face.numEdges; e++) {
      const aasEdge_t &edge = w.edges[std::abs(w.edgeIndex[face.firstEdge + e])];
      for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 3; i++) {
          const float v = w.vertexes[edge.v[k]].xyz[i];
          lo[i] = std::min(lo[i], v);
          hi[i] = std::max(hi[i], v);
          mid[i] += v / (2 * face.numEdges);
        }
      }
    }
    float sides[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const float area = sides[0] ? (sides[1] ? sides[0] * sides[1] : sides[0] * sides[2]) : sides[1] * sides[2];
    EXPECT_NEAR(AAS_FaceArea(&aasworld.faces[f]), area, 1e-2);
    vec3_t centre;
    AAS_FaceCenter((int)f, centre);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(centre[i], mid[i], 1e-3);
  }
  // degenerate faces measure nothing
  aasFace_t two{};
  two.numEdges = 2;
  EXPECT_EQ(AAS_FaceArea(&two), 0);
}

TEST_F(AreaMeasures, FallAndJumpFormulas) {
  LoadLevel(aaswriter::CatalogueLevel("one_cell"));
  EXPECT_NEAR(AAS_FallDelta(100), 16.0f, 1e-3);
  EXPECT_NEAR(AAS_FallDelta(-250), 40.0f, 1e-3);
  EXPECT_NEAR(AAS_JumpApexHeight(270), 45.5625f, 1e-4);
  const double reach = (270.0 / 800 + std::sqrt(2 * 450.0 / 800)) * 320;
  EXPECT_NEAR(AAS_JumpReachDistance(270), reach, 1e-2);
  const vec3_t a = {0, 0, 0}, b = {3, 4, 12};
  EXPECT_FLOAT_EQ(AAS_PointDistance(a, b), 13);
  LibVarSet("phys_gravity", "1000");
  AAS_ReadPhysicsSettings();
  EXPECT_NEAR(AAS_FallDelta(100), 20.0f, 1e-3);
}

TEST_F(AreaMeasures, NearestPointsOfTwoEdges) {
  LoadLevel(aaswriter::CatalogueLevel("one_cell"));
  const aasPlane_t floor = {{0, 0, 1}, 0, 2};
  struct Row {
    const char *what;
    vec3_t p1, p2, p3, p4;
    float best;
    vec3_t s1, s2, e1, e2;
  };
  const Row rows[] = {
      // parallel, 64 apart, overlapping from x 50 to 100: the ranges cover the overlap
      {"parallel", {0, 0, 0}, {100, 0, 0}, {50, 64, 0}, {150, 64, 0}, 64,
       {50, 0, 0}, {100, 0, 0}, {50, 64, 0}, {100, 64, 0}},
      // end points facing nothing on the other edge: the nearest pair of end points
      {"apart", {0, 0, 0}, {10, 0, 0}, {40, 30, 0}, {80, 30, 0}, 42.4264069f,
       {10, 0, 0}, {10, 0, 0}, {40, 30, 0}, {40, 30, 0}},
      // edge 2 across the line of edge 1: p3 maps onto edge 1 at (20, 0)
      {"across", {0, 0, 0}, {100, 0, 0}, {20, 10, 0}, {20, 90, 0}, 10,
       {20, 0, 0}, {20, 0, 0}, {20, 10, 0}, {20, 10, 0}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    vec3_t s1, s2, e1, e2;
    const float d = AAS_NearestEdgePoints(r.p1, r.p2, r.p3, r.p4, &floor, &floor, s1, s2, e1, e2, 999999);
    EXPECT_NEAR(d, r.best, 1e-3);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(s1[i], r.s1[i], 1e-3);
      EXPECT_NEAR(s2[i], r.s2[i], 1e-3);
      EXPECT_NEAR(e1[i], r.e1[i], 1e-3);
      EXPECT_NEAR(e2[i], r.e2[i], 1e-3);
    }
  }
  // a later, farther pair leaves the ranges as they were
  vec3_t s1 = {1, 2, 3}, s2 = {1, 2, 3}, e1 = {4, 5, 6}, e2 = {4, 5, 6};
  const vec3_t p1 = {0, 0, 0}, p2 = {100, 0, 0}, p3 = {0, 500, 0}, p4 = {100, 500, 0};
  EXPECT_EQ(AAS_NearestEdgePoints(p1, p2, p3, p4, &floor, &floor, s1, s2, e1, e2, 20), 20);
  EXPECT_EQ(s1[0], 1);
  EXPECT_EQ(e2[2], 6);
}

TEST_F(AreaMeasures, TheBestReachableAreaIsWhereThePlayerStands) {
  const vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
  vec3_t goal = {7, 7, 7};
  const vec3_t p = {64, 64, 40};
  EXPECT_EQ(AAS_BestReachableArea(p, mins, maxs, goal), 0);
  EXPECT_EQ(goal[0], 7);
  EXPECT_EQ(fake.allPrinted(), "3:AAS_BestReachableArea: aas not loaded\n");
  LoadLevel(aaswriter::CatalogueLevel("ladder_stack"));
  // in an area: dropped onto its floor (0.125 above it, backed off 0.125)
  EXPECT_EQ(AAS_BestReachableArea(p, mins, maxs, goal), 1);
  EXPECT_NEAR(goal[2], 0.25f, 1e-3);
  const vec3_t upper = {64, 64, 190};
  EXPECT_EQ(AAS_BestReachableArea(upper, mins, maxs, goal), 2);
  EXPECT_NEAR(goal[2], 160.25f, 1e-3);
  // just below a floor: the search finds the area 4 units up
  const vec3_t under = {64, 64, 158};
  EXPECT_EQ(AAS_BestReachableArea(under, mins, maxs, goal), 2);
  EXPECT_NEAR(goal[0], 64, 1e-3);
  EXPECT_NEAR(goal[2], 160.25f, 1e-3);
  // more than 50 above the floor the drop ends in the air, in the area
  const vec3_t high = {64, 64, 250};
  EXPECT_EQ(AAS_BestReachableArea(high, mins, maxs, goal), 2);
  EXPECT_NEAR(goal[2], 200, 1e-3);
  // far in solid: the areas the box touches decide, and the goal is the origin
  const vec3_t wall = {-30, 64, 60};
  EXPECT_EQ(AAS_BestReachableArea(wall, mins, maxs, goal), 1);
  EXPECT_EQ(goal[0], -30);
  const int freeLinks = AAS_FreeLinkCount();
  const vec3_t nowhere = {5000, 5000, 5000};
  EXPECT_EQ(AAS_BestReachableArea(nowhere, mins, maxs, goal), 0);
  EXPECT_EQ(AAS_FreeLinkCount(), freeLinks);
  // in the solid between the two cells the box touches both: a grounded one wins
  const vec3_t between = {64, 64, 144};
  for (int ungrounded : {1, 2}) {
    LoadUngrounded(aaswriter::CatalogueLevel("ladder_stack"), ungrounded);
    EXPECT_EQ(AAS_BestReachableArea(between, mins, maxs, goal), 3 - ungrounded);
  }
}

}  // namespace
