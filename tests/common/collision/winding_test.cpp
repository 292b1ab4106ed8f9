// Windings: the square for a plane, chopping, extents and the double-free guard.
#include <gmock/gmock.h>

#include "tests/common/collision/cm_fixture.h"

TEST(CmWinding, BaseWindingCoversThePlane) {
  const vec3_t up = {0, 0, 1};
  polyWinding_t *w = BaseWindingForPlane(up, 10);
  ASSERT_EQ(w->numPoints, 4);
  const float want[4][3] = {
      {65535, 65535, 10}, {65535, -65535, 10}, {-65535, -65535, 10}, {-65535, 65535, 10}};
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 3; j++) EXPECT_EQ(w->p[i][j], want[i][j]) << i << " " << j;
  }
  vec3_t mins, maxs;
  WindingExtents(w, mins, maxs);
  EXPECT_EQ(mins[0], -65535.0f);
  EXPECT_EQ(maxs[1], 65535.0f);
  EXPECT_EQ(mins[2], 10.0f);
  EXPECT_EQ(maxs[2], 10.0f);
  FreeWinding(w);
}

TEST(CmWinding, ChoppingKeepsTheFrontPart) {
  polyWinding_t *square = NewWinding(4);
  const float pts[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  for (int i = 0; i < 4; i++) VectorCopy(pts[i], square->p[i]);
  square->numPoints = 4;

  // through two opposite corners: a triangle, each corner once
  polyWinding_t *w = DuplicateWinding(square);
  const float r = 0.70710678f;
  const vec3_t diag = {r, -r, 0};
  ChopWindingByPlane(&w, diag, 0, 0.1f);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->numPoints, 3);
  EXPECT_TRUE(VectorCompare(w->p[0], pts[0]));
  EXPECT_TRUE(VectorCompare(w->p[1], pts[1]));
  EXPECT_TRUE(VectorCompare(w->p[2], pts[2]));
  FreeWinding(w);

  // an axial cut: crossing points land exactly on the plane
  w = DuplicateWinding(square);
  const vec3_t x = {1, 0, 0};
  ChopWindingByPlane(&w, x, 2.5f, 0.1f);
  ASSERT_EQ(w->numPoints, 4);
  vec3_t mins, maxs;
  WindingExtents(w, mins, maxs);
  EXPECT_EQ(mins[0], 2.5f);
  EXPECT_EQ(maxs[0], 10.0f);
  FreeWinding(w);

  // every point on the plane: nothing in front, nothing left
  w = DuplicateWinding(square);
  const vec3_t z = {0, 0, 1};
  ChopWindingByPlane(&w, z, 0.05f, 0.1f);
  EXPECT_EQ(w, nullptr);

  // wholly in front: the very same winding comes back
  w = DuplicateWinding(square);
  polyWinding_t *before = w;
  ChopWindingByPlane(&w, z, -5, 0.1f);
  EXPECT_EQ(w, before);
  EXPECT_EQ(w->numPoints, 4);
  FreeWinding(w);
  FreeWinding(square);
}

TEST(CmWindingDeathTest, FreeingTwiceIsFatal) {
  EXPECT_EXIT(
      {
        try {
          polyWinding_t *w = NewWinding(3);
          FreeWinding(w);
          FreeWinding(w);
        } catch (const dvtest::SysExit &e) {
          fprintf(stderr, "SYS_ERROR<%s>\n", e.message.c_str());
          _exit(1);
        }
        _exit(2);
      },
      // the zone wipes what it gets back, so its own guard may be the one that stops it
      ::testing::ExitedWithCode(1), ::testing::HasSubstr("freed a freed"));
}
