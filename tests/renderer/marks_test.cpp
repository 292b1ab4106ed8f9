// Mark fragments on small hand-built worlds: which surfaces receive marks, the
// fragments clipped to the polygon's outline, the limits of the caller's buffers, and
// the clip of a polygon by one plane.
#include <cmath>
#include <cstddef>

#include "renderer/rf_bsp.h"
#include "renderer/rf_effects.h"
#include "tests/renderer/rf_fixture.h"
#include "tests/support/quadface.h"

namespace rftest {
namespace {

struct Mesh {
  triangleSurface_t mesh;
  int32_t indexes[6];
  drawVert_t verts[4];
};

class MarksTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Start();
    memset(&world_, 0, sizeof(world_));
    memset(nodes_, 0, sizeof(nodes_));
    memset(&shader_, 0, sizeof(shader_));
    strcpy(shader_.name, "floor");
    // One leaf holds every surface unless a test builds a tree.
    nodes_[0].contents = 0;
    nodes_[0].firstMarkSurface = leafList_;
    world_.nodes = nodes_;
    world_.numNodes = 1;
    trw.current = &world_;
  }
  void TearDown() override {
    trw.current = nullptr;
    RendererTest::TearDown();
  }

  // A quad face at height z spanning lo..hi in x and y with normal (0, 0, up), as two
  // triangles split along the diagonal from (lo, lo) to (hi, hi).
  QuadFace &AddFace(float lo, float hi, float z, float up = 1.0f, shader_t *shader = nullptr,
                    int leaf = 0) {
    QuadFace &f = faces_[numFaces_++];
    FillQuadFace(f, lo, lo, hi, hi, z, up);
    AddSurface((surfaceType_t *)&f.face, shader, leaf);
    return f;
  }

  void AddSurface(surfaceType_t *data, shader_t *shader, int leaf = 0) {
    worldSurface_t &s = surfaces_[numSurfaces_++];
    memset(&s, 0, sizeof(s));
    s.shader = shader ? shader : &shader_;
    s.data = data;
    leafList_[leafCount_[leaf]++ + leaf * 32] = &s;
    nodes_[leaf].numMarkSurfaces = leafCount_[leaf];
  }

  // A 16 x 16 square centred at (cx, cy) one unit above the floor, wound so that its
  // inside lies in front of its edge planes when projected straight down.
  int Mark(float cx, float cy, int maxPoints = 64, int maxFragments = 16) {
    const vec3_t square[4] = {{cx - 8, cy - 8, 1}, {cx - 8, cy + 8, 1}, {cx + 8, cy + 8, 1},
                              {cx + 8, cy - 8, 1}};
    const vec3_t down = {0, 0, -20};
    return RE_BuildMarkFragments(4, square, down, maxPoints, points_, maxFragments, frags_);
  }

  world_t world_;
  worldNode_t nodes_[3];
  worldSurface_t *leafList_[96];
  int leafCount_[3] = {};
  worldSurface_t surfaces_[16];
  int numSurfaces_ = 0;
  QuadFace faces_[8];
  int numFaces_ = 0;
  shader_t shader_;
  vec3_t points_[64];
  markFragmentSpan_t frags_[16];
};

TEST_F(MarksTest, NoPointsOrNoRoomWriteNothing) {
  AddFace(-64, 64, 0);
  memset(points_, 0xab, sizeof(points_));
  memset(frags_, 0xab, sizeof(frags_));
  const vec3_t one[1] = {{0, 0, 1}};
  const vec3_t down = {0, 0, -20};
  EXPECT_EQ(RE_BuildMarkFragments(0, one, down, 64, points_, 16, frags_), 0);
  EXPECT_EQ(RE_BuildMarkFragments(4, one, down, 64, points_, 0, frags_), 0);
  EXPECT_EQ(RE_BuildMarkFragments(4, one, down, 64, points_, -3, frags_), 0);
  EXPECT_EQ(Mark(0, 0, 0), 0);
  for (size_t i = 0; i < sizeof(points_); i++) ASSERT_EQ(((byte *)points_)[i], 0xab);
  for (size_t i = 0; i < sizeof(frags_); i++) ASSERT_EQ(((byte *)frags_)[i], 0xab);
}

TEST_F(MarksTest, SquareOnAFloorGivesOneFragmentPerCoveredTriangle) {
  AddFace(-64, 64, 0);
  const struct {
    float cx, cy;
    int fragments;
  } cases[] = {{0, 0, 2}, {30, -30, 1}, {-30, 30, 1}};
  for (const auto &c : cases) {
    ASSERT_EQ(Mark(c.cx, c.cy), c.fragments) << c.cx << " " << c.cy;
    int expectFirst = 0;
    for (int f = 0; f < c.fragments; f++) {
      EXPECT_EQ(frags_[f].firstPoint, expectFirst);
      EXPECT_GE(frags_[f].numPoints, 3);
      for (int p = 0; p < frags_[f].numPoints; p++) {
        const float *v = points_[frags_[f].firstPoint + p];
        EXPECT_NEAR(v[2], 0.0f, 0.5f);
        EXPECT_LE(std::fabs(v[0] - c.cx), 8.5f);
        EXPECT_LE(std::fabs(v[1] - c.cy), 8.5f);
      }
      expectFirst += frags_[f].numPoints;
    }
  }
  EXPECT_EQ(Mark(0, 0, 64, 1), 1);  // maxFragments 1 stops after the first
}

TEST_F(MarksTest, SurfacesThatRefuseMarks) {
  QuadFace &wall = AddFace(-64, 64, 0);
  const struct {
    float normal[3];
    int surfaceFlags, contentFlags;
    int fragments;
  } cases[] = {
      {{0, 0, 1}, 0, 0, 2},        {{1, 0, 0}, 0, 0, 0},          // a wall
      {{0.8f, 0, 0.6f}, 0, 0, 2},  {{0.92f, 0, 0.39f}, 0, 0, 0},  // -0.6 and -0.39 facing
      {{0, 0, 1}, 0x10, 0, 0},     {{0, 0, 1}, 0x20, 0, 0},       // "noimpact", "nomarks"
      {{0, 0, 1}, 0, 0x40, 0},                                     // fog
  };
  for (const auto &c : cases) {
    VectorCopy(c.normal, wall.face.plane);
    wall.face.plane[3] = 0.0f;
    shader_.surfaceFlags = c.surfaceFlags;
    shader_.contentFlags = c.contentFlags;
    EXPECT_EQ(Mark(0, 0), c.fragments) << c.normal[0] << " " << c.surfaceFlags << " " << c.contentFlags;
  }
}

TEST_F(MarksTest, TriangleMeshesTakeMarksOnBothSidesOnlyWhenAllowed) {
  Mesh meshes[2];
  for (int m = 0; m < 2; m++) {
    Mesh &mesh = meshes[m];
    memset(&mesh, 0, sizeof(mesh));
    mesh.mesh.surfaceType = SF_TRIANGLES;
    mesh.mesh.numVerts = 4;
    mesh.mesh.numIndexes = 3;
    mesh.mesh.indexes = mesh.indexes;
    mesh.mesh.verts = mesh.verts;
    const float corners[4][2] = {{-64, -64}, {64, -64}, {0, 64}, {0, 0}};
    for (int i = 0; i < 4; i++) {
      mesh.verts[i].xyz[0] = corners[i][0];
      mesh.verts[i].xyz[1] = corners[i][1];
    }
    // The second faces down.
    const int32_t order[2][3] = {{0, 1, 2}, {0, 2, 1}};
    memcpy(mesh.indexes, order[m], sizeof(order[m]));
    AddSurface((surfaceType_t *)&mesh.mesh, nullptr);
  }
  Set("r_marksOnTriangleMeshes", "0");
  EXPECT_EQ(Mark(0, 0), 0);
  Set("r_marksOnTriangleMeshes", "1");
  EXPECT_EQ(Mark(0, 0), 2);
  meshes[0].mesh.indexes = nullptr;
  EXPECT_EQ(Mark(0, 0), 1);
  Set("r_marksOnTriangleMeshes", "0");
}

TEST_F(MarksTest, FragmentTooBigIsDroppedAndTheSearchGoesOn) {
  AddFace(-64, 64, 0);  // the square lies inside one triangle: 4 points
  QuadFace &small = AddFace(0, 0, 0);
  // A small triangle wholly inside the square: 3 points.
  const float tri[3][2] = {{28, -34}, {34, -34}, {34, -28}};
  for (int i = 0; i < 3; i++) {
    small.points[i * FACE_POINT_FLOATS + 0] = tri[i][0];
    small.points[i * FACE_POINT_FLOATS + 1] = tri[i][1];
  }
  small.face.numIndexes = 3;
  ASSERT_EQ(Mark(30, -30), 2);
  EXPECT_EQ(frags_[0].numPoints, 4);
  EXPECT_EQ(frags_[1].numPoints, 3);
  ASSERT_EQ(Mark(30, -30, 3), 1);
  EXPECT_EQ(frags_[0].firstPoint, 0);
  EXPECT_EQ(frags_[0].numPoints, 3);
  EXPECT_FLOAT_EQ(points_[0][0], 28.0f);
}

TEST_F(MarksTest, SeventyPointsTakeBoundsFromAllAndPlanesFromSixtyFour) {
  // Root plane x = 20: the floor is reached only through its front child.
  plane_t split = {};
  split.normal[0] = 1.0f;
  split.dist = 20.0f;
  split.type = 0;
  nodes_[0].contents = -1;
  nodes_[0].plane = &split;
  nodes_[0].children[0] = &nodes_[1];
  nodes_[0].children[1] = &nodes_[2];
  nodes_[0].numMarkSurfaces = 0;
  nodes_[1].contents = nodes_[2].contents = 0;
  nodes_[1].firstMarkSurface = leafList_ + 32;
  nodes_[2].firstMarkSurface = leafList_ + 64;
  world_.numNodes = 3;
  AddFace(-64, 64, 0, 1.0f, nullptr, 1);

  // 64 points clockwise (seen from above) on a circle of radius 8, then six far out.
  vec3_t poly[70];
  for (int i = 0; i < 64; i++) {
    const double a = -2.0 * M_PI * i / 64.0;
    poly[i][0] = (float)(8.0 * std::cos(a));
    poly[i][1] = (float)(8.0 * std::sin(a));
    poly[i][2] = 1.0f;
  }
  for (int i = 64; i < 70; i++) {
    poly[i][0] = 40.0f;
    poly[i][1] = (float)(i - 67) * 10.0f;
    poly[i][2] = 1.0f;
  }
  const vec3_t down = {0, 0, -20};
  EXPECT_EQ(RE_BuildMarkFragments(64, poly, down, 64, points_, 16, frags_), 0);
  const int n = RE_BuildMarkFragments(70, poly, down, 64, points_, 16, frags_);
  ASSERT_GE(n, 1);
  for (int k = 0; k < n; k++) {
    for (int p = 0; p < frags_[k].numPoints; p++) {
      const float *v = points_[frags_[k].firstPoint + p];
      EXPECT_LE(std::sqrt(v[0] * v[0] + v[1] * v[1]), 8.5f);
    }
  }
}

TEST_F(MarksTest, OnePlaneClips) {
  const vec3_t up = {0, 0, 1};
  const struct {
    float z[3];
    int out;
  } cases[] = {
      {{0.4f, -0.4f, 0.2f}, 0},  // all within 0.5: dropped
      {{1.0f, 0.0f, 0.3f}, 3},   // one in front, none behind: kept whole
      {{2.0f, 3.0f, 1.0f}, 3},   // all in front
      {{-1.0f, -2.0f, 0.0f}, 0}, // none in front
      {{2.0f, -2.0f, 0.0f}, 3},  // split: the front point, the crossing, the point on
      {{2.0f, -2.0f, -2.0f}, 3}, // split: one in front, two crossings
  };
  for (const auto &c : cases) {
    vec3_t in[3], out[64];
    for (int i = 0; i < 3; i++) {
      in[i][0] = (float)i;
      in[i][1] = (float)(i * i);
      in[i][2] = c.z[i];
    }
    int n = -1;
    R_ClipPolyToPlane(3, in, &n, out, up, 0.0f);
    EXPECT_EQ(n, c.out) << c.z[0] << " " << c.z[1] << " " << c.z[2];
    for (int i = 0; i < n; i++) EXPECT_GE(out[i][2], -0.5f);
  }
  vec3_t many[62] = {}, out[64];
  int n = -1;
  many[0][2] = 5.0f;
  R_ClipPolyToPlane(62, many, &n, out, up, 0.0f);
  EXPECT_EQ(n, 0);  // 62 points or more are refused
}

}  // namespace
}  // namespace rftest
