// Curved patches: the subdivided grid lies on the quadratic surface, straight lines
// lose their middle points, tall grids are turned, and neighbours of one LoD group are
// stitched so that their shared edges meet.
#include <cmath>

#include "tests/renderer/world_fixture.h"

namespace {

using namespace worldtest;

// Control points of a patch over (x0, y0) .. (x0 + sx, y0 + sy): x and y linear in the
// column and row, z raised by bendU on the middle columns and bendV on the middle rows,
// so that the surface is z0 + 2u(1 - u) bendU + 2v(1 - v) bendV at (u, v).
std::vector<drawVert_t> Points(int w, int h, float sx, float sy, float bendU, float bendV) {
  std::vector<drawVert_t> p((size_t)(w * h));
  for (int r = 0; r < h; r++) {
    for (int c = 0; c < w; c++) {
      drawVert_t &v = p[(size_t)(r * w + c)];
      v = drawVert_t{};
      v.xyz[0] = sx * c / (w - 1);
      v.xyz[1] = sy * r / (h - 1);
      v.xyz[2] = (c % 2 ? bendU : 0) + (r % 2 ? bendV : 0);
      v.color[0] = (byte)(c * 10);
    }
  }
  return p;
}

// The surface at (x, y) of a patch whose rows and columns are made of the given number
// of quadratic pieces each.
float Surface(float x, float y, float sx, float sy, float bendU, float bendV, int piecesU = 1,
              int piecesV = 1) {
  const float u = std::fmod(x / sx * piecesU, 1.0f), v = std::fmod(y / sy * piecesV, 1.0f);
  return 2 * u * (1 - u) * bendU + 2 * v * (1 - v) * bendV;
}

class PatchTest : public WorldTest {
 protected:
  gridSurface_t *Build(int w, int h, const std::vector<drawVert_t> &points) {
    gridSurface_t *g = R_BuildPatchGrid(w, h, points.data());
    built_.push_back(g);
    return g;
  }
  void TearDown() override {
    for (gridSurface_t *g : built_) R_DeleteGridSurface(g);
    WorldTest::TearDown();
  }
  std::vector<gridSurface_t *> built_;
};

TEST_F(PatchTest, FlatPatchesLoseTheirMiddlePoints) {
  gridSurface_t *g = Build(3, 3, Points(3, 3, 64, 64, 0, 0));
  EXPECT_EQ(g->width, 2);
  EXPECT_EQ(g->height, 2);
  EXPECT_EQ(g->verts[1].xyz[0], 64.0f);
  EXPECT_EQ(g->verts[3].xyz[1], 64.0f);
  EXPECT_NEAR(g->verts[0].normal[2], 1.0f, 1e-6);
  EXPECT_EQ(g->gridBounds[1][0], 64.0f);
  EXPECT_FLOAT_EQ(g->gridRadius, std::sqrt(2.0f) * 32);
}

TEST_F(PatchTest, SubdivisionFollowsTheCurveAndTheSetting) {
  const struct {
    const char *subdivisions;
    float bendU, bendV;
    int width, height;
  } cases[] = {
      {"4", 16, 0, 5, 2},     // midpoint 8 off the line: split once, halves 2 off
      {"10", 16, 0, 3, 2},    // 8 is within 10: the column stays, not straight
      {"4", 64, 0, 9, 2},     // 32, then 8: split twice
      {"4", 64, 16, 9, 5},
      {"1", 16, 16, 9, 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.subdivisions) + " " + std::to_string(c.bendU));
    Set("r_subdivisions", c.subdivisions);
    gridSurface_t *g = Build(3, 3, Points(3, 3, 64, 48, c.bendU, c.bendV));
    EXPECT_EQ(g->width, c.width);
    EXPECT_EQ(g->height, c.height);
    // every point lies on the quadratic surface
    for (int i = 0; i < g->width * g->height; i++) {
      const drawVert_t &v = g->verts[i];
      EXPECT_NEAR(v.xyz[2], Surface(v.xyz[0], v.xyz[1], 64, 48, c.bendU, c.bendV), 1e-4) << i;
    }
    EXPECT_EQ(g->widthLodError[0], 0.0f);
  }
}

TEST_F(PatchTest, WideAndTallPatches) {
  // 63 wide, bent in every span: room for one more pair of columns only
  std::vector<drawVert_t> wide = Points(63, 3, 63 * 64, 64, 200, 0);
  EXPECT_EQ(Build(63, 3, wide)->width, 65);
  EXPECT_EQ(Build(65, 3, Points(65, 3, 65 * 64, 64, 200, 0))->width, 65);

  // straight across, curved down: turned so that width >= height, rows mirrored
  std::vector<drawVert_t> tall = Points(3, 5, 64, 256, 0, 40);
  gridSurface_t *g = Build(3, 5, tall);
  ASSERT_GT(g->width, g->height);
  EXPECT_EQ(g->height, 2);
  const int w = g->width;
  // the old last row's first point comes first; the old first row's ends the row
  EXPECT_EQ(g->verts[0].xyz[1], 256.0f);
  EXPECT_EQ(g->verts[0].xyz[0], 0.0f);
  EXPECT_EQ(g->verts[w - 1].xyz[1], 0.0f);
  EXPECT_EQ(g->verts[w].xyz[0], 64.0f);
  EXPECT_EQ(g->verts[w].xyz[1], 256.0f);
  for (int i = 0; i < w * 2; i++) {
    EXPECT_NEAR(g->verts[i].xyz[2], Surface(g->verts[i].xyz[0], g->verts[i].xyz[1], 64, 256, 0, 40, 1, 2),
                1e-4);
  }
}

// A patch surface for the map writer, in the LoD group of the given bounds.
mapwriter::DrawSurface PatchSurface(const std::vector<drawVert_t> &points, int w, int h,
                                    float dx, float dy, const float group[2][3], int shader = 0) {
  mapwriter::DrawSurface d;
  d.surface.type = 2;
  d.surface.shader = shader;
  d.surface.patchWidth = w;
  d.surface.patchHeight = h;
  for (int i = 0; i < 2; i++) {
    for (int a = 0; a < 3; a++) d.surface.vectors[i][a] = group[i][a];
  }
  for (const drawVert_t &p : points) {
    mapwriter::DrawVert v;
    v.xyz[0] = p.xyz[0] + dx;
    v.xyz[1] = p.xyz[1] + dy;
    v.xyz[2] = p.xyz[2];
    d.verts.push_back(v);
  }
  return d;
}

Bytes StitchMap(bool sameGroup) {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  b.AddShader("textures/test/hidden", 0x80, 1);
  const float mins[3] = {-256, -256, -256}, maxs[3] = {256, 256, 256};
  b.AddBox(mins, maxs, 0);
  const float group[2][3] = {{0, 0, 0}, {64, 96, 40}};
  const float other[2][3] = {{0, 0, 0}, {64, 96, 41}};
  // A: its far row bends by 24, its near edge (y = 0) is straight: split into 5 columns.
  std::vector<drawVert_t> a = Points(3, 3, 64, 64, 0, 0);
  a[7].xyz[2] = 24;
  // B: flat, across A's edge from x = 32 to 64: 2 columns.
  b.AddSurface(PatchSurface(a, 3, 3, 0, 0, group));
  b.AddSurface(PatchSurface(Points(3, 3, 32, -32, 0, 0), 3, 3, 32, 0, sameGroup ? group : other));
  b.AddSurface(PatchSurface(Points(3, 3, 32, 32, 0, 9), 3, 3, 100, 0, group, 1));
  return mapwriter::Serialize(b.Build());
}

TEST_F(PatchTest, NeighboursOfOneGroupAreStitched) {
  ASSERT_EQ(Load(StitchMap(true)), "(no error)") << printed_;
  EXPECT_THAT(printed_, ::testing::HasSubstr("stitched 1 LoD cracks\n"));
  EXPECT_THAT(printed_, ::testing::HasSubstr("...loaded 0 faces, 3 meshes, 0 trisurfs, 0 flares\n"));
  const world_t *w = trw.current;
  const gridSurface_t *a = (const gridSurface_t *)w->surfaces[0].data;
  const gridSurface_t *b = (const gridSurface_t *)w->surfaces[1].data;
  ASSERT_EQ(*w->surfaces[0].data, SF_GRID);
  ASSERT_EQ(*w->surfaces[1].data, SF_GRID);
  EXPECT_EQ(*w->surfaces[2].data, SF_SKIP);  // the hidden patch
  ASSERT_EQ(a->width, 5);
  // B gained a column; its edge point there is A's midpoint of that span
  ASSERT_EQ(b->width, 3);
  const int edge = b->verts[0].xyz[1] == 0 ? 0 : (b->height - 1) * b->width;
  EXPECT_EQ(b->verts[edge + 1].xyz[0], a->verts[3].xyz[0]);
  EXPECT_EQ(b->verts[edge + 1].xyz[2], a->verts[3].xyz[2]);
  // every point of B's shared edge meets a point of A's edge within 0.1
  for (int i = 0; i < b->width; i++) {
    bool met = false;
    for (int k = 0; k < a->width; k++) {
      met |= std::fabs(b->verts[edge + i].xyz[0] - a->verts[k].xyz[0]) <= 0.1f &&
             std::fabs(b->verts[edge + i].xyz[1] - a->verts[k].xyz[1]) <= 0.1f &&
             std::fabs(b->verts[edge + i].xyz[2] - a->verts[k].xyz[2]) <= 0.1f;
    }
    EXPECT_TRUE(met) << i;
  }
  // grids live on the hunk once loaded
  EXPECT_EQ(a->lodOrigin[1], 48.0f);
}

TEST_F(PatchTest, PatchesOfDifferentGroupsAreNeverStitched) {
  ASSERT_EQ(Load(StitchMap(false)), "(no error)") << printed_;
  EXPECT_THAT(printed_, ::testing::HasSubstr("stitched 0 LoD cracks\n"));
  EXPECT_EQ(((const gridSurface_t *)trw.current->surfaces[1].data)->width, 2);
}

}  // namespace
