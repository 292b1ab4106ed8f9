// Point, box, visibility and area queries.
#include <gmock/gmock.h>

#include "tests/common/collision/cm_fixture.h"

using cmtest::Load;
using mapwriter::Map;

namespace {

// Two nodes by hand: x = 0 first, then the oblique plane x + y = 0 (normalised) in
// front of it; leaves 0, 1 in front of x = 0, leaf 2 behind.
Map HandTree() {
  Map m;
  m.shaders.push_back({"textures/base/solid", 0, CONTENTS_SOLID});
  const float r = 0.70710678f;
  m.planes = {{{1, 0, 0}, 0}, {{r, r, 0}, 0}};
  mapwriter::Node n0;
  n0.plane = 0;
  n0.children[0] = 1;
  n0.children[1] = -3;
  mapwriter::Node n1;
  n1.plane = 1;
  n1.children[0] = -1;
  n1.children[1] = -2;
  m.nodes = {n0, n1};
  m.leaves.resize(3);
  for (int i = 0; i < 3; i++) {
    m.leaves[i].cluster = i;
    m.leaves[i].area = i;
  }
  m.leaves[1].cluster = -1;
  m.models.push_back({{-8, -8, -8}, {8, 8, 8}});
  return m;
}

}  // namespace

TEST(CmQuery, PointsOnNodePlanesGoToTheFrontChild) {
  ASSERT_EQ(Load(HandTree()), "(no error)");
  struct {
    vec3_t p;
    int leaf;
  } cases[] = {
      {{0, 0, 0}, 0},           // on both planes: front, front
      {{-0.001f, 5, 0}, 2},     // just behind x = 0
      {{1, -1, 0}, 0},          // on the oblique plane
      {{1, -1.001f, 0}, 1},     // just behind it
      {{100, 100, -50}, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CM_LeafForPoint(c.p), c.leaf) << c.p[0] << " " << c.p[1];
  }
  EXPECT_EQ(CM_LeafCluster(1), -1);
  EXPECT_EQ(CM_LeafArea(2), 2);
  EXPECT_EQ(CM_NumAreas(), 3);
  EXPECT_EQ(CM_NumClusters(), 3);
}

TEST(CmQuery, ContentsAtPointsOnAndNearBrushFaces) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  struct {
    vec3_t p;
    int contents;
  } cases[] = {
      {{-300, 10, -8}, CONTENTS_SOLID},
      {{-300, 10, 0}, CONTENTS_SOLID},    // on the floor's top face
      {{-300, 10, 0.2f}, 0},              // within the bounds tolerance, outside the side
      {{-200, -200, 32}, CONTENTS_WATER},
      {{-128, -200, 32}, CONTENTS_WATER},  // on the pool's face
      {{-127.9f, -200, 32}, 0},
      {{-200, -200, 0}, CONTENTS_WATER | CONTENTS_SOLID},  // where pool meets floor
      {{100, 64, 10}, CONTENTS_SOLID},    // under the slope
      {{10, 64, 100}, 0},                 // above the slope, inside the wedge's bounds
      {{64, 64, 64}, CONTENTS_SOLID},     // on the slope
      {{260, 0, 100}, CONTENTS_SOLID},
      {{0, 308, 64}, 0},                  // the door is not part of the world
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CM_ContentsAtPoint(c.p, 0), c.contents) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
  const vec3_t door = {0, 308, 64};
  EXPECT_EQ(CM_ContentsAtPoint(door, 1), CONTENTS_SOLID);
}

TEST(CmQuery, TransformedContentsTurnThePointIntoTheModel) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  const vec3_t origin = {1000, 0, 0}, yaw90 = {0, 90, 0}, none = {0, 0, 0};
  struct {
    vec3_t p;
    const float *angles;
    int contents;
  } cases[] = {
      {{1000, 308, 64}, none, CONTENTS_SOLID},
      {{692, 0, 64}, yaw90, CONTENTS_SOLID},  // turned a quarter: the door lies along -x
      {{1000, 308, 64}, yaw90, 0},
      {{692, 0, 64}, none, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CM_TransformedContentsAtPoint(c.p, 1, origin, c.angles), c.contents)
        << c.p[0] << " " << c.p[1];
  }
  // the temporary box is never turned
  const vec3_t bm = {0, -2, -10}, bx = {20, 2, 10};
  CM_BoxModelForBounds(bm, bx, false);
  const vec3_t near = {1025, 0, 0}, inside = {1015, 0, 0};
  EXPECT_EQ(CM_TransformedContentsAtPoint(inside, 255, origin, yaw90), CONTENTS_BODY);
  EXPECT_EQ(CM_TransformedContentsAtPoint(near, 255, origin, yaw90), 0);
}

TEST(CmQuery, LeavesInBoxKeepsTheLastClusterLeafOnOverflow) {
  ASSERT_EQ(Load(HandTree()), "(no error)");
  int list[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
  int last = -5;
  const vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10};
  EXPECT_EQ(CM_LeavesInBox(mins, maxs, list, 8, &last), 3);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 2);
  EXPECT_EQ(last, 2);
  int count = -1;
  bool overflowed = false;
  last = -5;
  CM_CollectBoxLeaves(mins, maxs, list, 0, &count, &last, &overflowed);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(overflowed);
  EXPECT_EQ(last, 2);
  // a box in front of both planes
  const vec3_t m2 = {1, 1, 0}, x2 = {2, 2, 1};
  EXPECT_EQ(CM_LeavesInBox(m2, x2, list, 8, &last), 1);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(last, 0);
  // only leaf 1 (no cluster): lastLeaf stays 0
  const vec3_t m3 = {1, -9, 0}, x3 = {2, -8, 1};
  EXPECT_EQ(CM_LeavesInBox(m3, x3, list, 8, &last), 1);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(last, 0);
}

TEST(CmQuery, VisibilityRows) {
  Map m = HandTree();
  // no visibility data: one row of all bits, clusters rounded up to 32 bytes
  ASSERT_EQ(Load(m), "(no error)");
  EXPECT_EQ(CM_ClusterBytes(), 32);
  for (int c : {-1, 0, 2, 99}) {
    const byte *row = CM_PVSForCluster(c);
    for (int i = 0; i < 32; i++) ASSERT_EQ(row[i], 0xff) << c;
  }
  m.visibility = mapwriter::Visibility(3, 2, {{true, false, true}, {false, true, false},
                                              {true, true, true}});
  ASSERT_EQ(Load(m), "(no error)");
  EXPECT_EQ(CM_ClusterBytes(), 2);
  struct {
    int cluster;
    byte first;
  } rows[] = {{0, 0x05}, {1, 0x02}, {2, 0x07}, {-1, 0x05}, {3, 0x05}, {1000, 0x05}};
  for (const auto &r : rows) {
    EXPECT_EQ(CM_PVSForCluster(r.cluster)[0], r.first) << r.cluster;
    EXPECT_EQ(CM_PVSForCluster(r.cluster)[1], 0) << r.cluster;
  }
}

TEST(CmQuery, AreaPortalsCountReferencesAndFlood) {
  Map m = HandTree();
  ASSERT_EQ(Load(m), "(no error)");
  Cvar_Set("cm_noAreas", "0");
  EXPECT_FALSE(CM_AreasLinked(0, 1));
  EXPECT_TRUE(CM_AreasLinked(2, 2));
  CM_AdjustAreaPortalState(0, 1, true);
  CM_AdjustAreaPortalState(1, 0, true);
  EXPECT_TRUE(CM_AreasLinked(0, 1));
  EXPECT_FALSE(CM_AreasLinked(1, 2));
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_TRUE(CM_AreasLinked(1, 0));  // one reference left
  CM_AdjustAreaPortalState(1, 2, true);
  EXPECT_TRUE(CM_AreasLinked(0, 2));  // through area 1
  EXPECT_EQ(cm.areas[0].floodNum, 1);
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_FALSE(CM_AreasLinked(0, 1));
  EXPECT_TRUE(CM_AreasLinked(1, 2));
  EXPECT_EQ(cm.areas[1].floodNum, 2);  // groups are numbered by their lowest area
  CM_AdjustAreaPortalState(-1, 1, false);  // negative areas change nothing
  EXPECT_FALSE(CM_AreasLinked(-1, 1));
  EXPECT_EQ(cmtest::CatchDrop([] { CM_AdjustAreaPortalState(0, 1, false); }),
            "CM_AdjustAreaPortalState: negative reference count");
  ASSERT_EQ(Load(m), "(no error)");
  EXPECT_EQ(cmtest::CatchDrop([] { CM_AdjustAreaPortalState(0, 3, true); }),
            "CM_ChangeAreaPortalState: bad area number");
  EXPECT_EQ(cmtest::CatchDrop([] { CM_AreasLinked(3, 0); }), "area >= cm.numAreas");
  Cvar_Set("cm_noAreas", "1");
  EXPECT_TRUE(CM_AreasLinked(-1, 5));
  Cvar_Set("cm_noAreas", "0");
}

TEST(CmQuery, ConnectedAreaBitsTouchOnlyTheAreaBytes) {
  Map m = HandTree();
  m.leaves.resize(9, m.leaves[2]);
  for (int i = 0; i < 9; i++) m.leaves[i].area = i;
  ASSERT_EQ(Load(m), "(no error)");
  CM_AdjustAreaPortalState(0, 8, true);
  CM_AdjustAreaPortalState(8, 3, true);
  byte buf[4] = {0, 0, 0xaa, 0xaa};
  EXPECT_EQ(CM_ConnectedAreaBits(buf, 3), 2);
  EXPECT_EQ(buf[0], 0x09);
  EXPECT_EQ(buf[1], 0x01);
  EXPECT_EQ(buf[2], 0xaa);
  byte all[4] = {0, 0, 0xaa, 0xaa};
  EXPECT_EQ(CM_ConnectedAreaBits(all, -1), 2);
  EXPECT_EQ(all[0], 0xff);
  EXPECT_EQ(all[1], 0xff);
  EXPECT_EQ(all[2], 0xaa);
  byte more[4] = {0x40, 0, 0, 0};  // not cleared first
  CM_ConnectedAreaBits(more, 1);
  EXPECT_EQ(more[0], 0x42);
}
