// Surface tessellation: polygons, MD3 meshes, grids and their chunks, the entity
// displays (sprites, beams, rails, the axis) and 2D pictures from the command list.
#include <cmath>
#include <limits>

#include "tests/renderer/tess_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;

// Sends hand-built surfaces through rb_surfaceTable and checks the vertexes and indexes they add
// to the global batch, or the draws they cause on the recording back end. Batch starts a batch,
// optionally with filler vertexes, and the handler chosen by surface type appends behind them. A
// handler that runs out of room draws what it has and starts over, so totals are taken from the
// recorded calls plus the rest in tess. Entity surfaces also read backEnd.currentEntity, which
// must be set before the call.
class SurfaceTest : public TessTest {
 protected:
  void SetUp() override {
    TessTest::SetUp();
    // Gives the shader a stage, so that a batch flushed in the middle of a surface has something
    // to draw.
    Stage(0);
    viewOrientation_t &o = backEnd.viewParms.orientation;
    memset(&o, 0, sizeof(o));
    // Eye and model origin are both at zero with unit axes, so positions in the tests are model,
    // world and view-relative positions at once.
    memset(&backEnd.ori, 0, sizeof(backEnd.ori));
    for (int i = 0; i < 3; i++) {
      o.axis[i][i] = 1.0f;
      backEnd.ori.axis[i][i] = 1.0f;
    }
  }
  // Vertexes and indexes the back end drew plus what is still in the batch.
  void Emitted(int *verts, int *indexes) {
    *verts = tess.numVertexes;
    *indexes = tess.numIndexes;
    // A flush empties tess, and the counts survive just in the recorded calls. The caller must
    // clear the record first, and the sum is right because the one stage draws each batch once.
    for (const std::string &d : recbackend::Calls("Draw ")) {
      int v = 0, i = 0;
      sscanf(d.c_str(), "Draw %d %d", &v, &i);
      *verts += v;
      *indexes += i;
    }
  }
};

TEST_F(SurfaceTest, PolygonsBecomeFansAfterWhatTheBatchHolds) {
  polyVertex_t verts[5];
  for (int i = 0; i < 5; i++) {
    VectorSet(verts[i].xyz, (float)i, 1.0f, 2.0f);
    verts[i].st[0] = 0.1f * i;
    verts[i].st[1] = 0.5f;
    const byte c[4] = {(byte)i, 2, 3, 4};
    memcpy(verts[i].color, c, 4);
  }
  scenePoly_t poly{SF_POLY, 0, 0, 5, verts};
  // The four filler vertexes bring 6 indexes. The polygon of 5 adds 5 - 2 = 3 triangles around its
  // first vertex, now number 4, so the totals are 9 and 15.
  Batch(0.0, 4);
  rb_surfaceTable[SF_POLY](&poly);
  ASSERT_EQ(tess.numVertexes, 9);
  ASSERT_EQ(tess.numIndexes, 15);
  EXPECT_THAT(std::vector<uint32_t>(tess.indexes + 6, tess.indexes + 15), ElementsAre(4, 5, 6, 4, 6, 7, 4, 7, 8));
  EXPECT_EQ(tess.xyz[8][0], 4.0f);
  EXPECT_FLOAT_EQ(tess.st[7][0], 0.3f);
  EXPECT_EQ(tess.color[6][0], 2);
}

TEST_F(SurfaceTest, FacesAndSoupsCopyTheirVertexesNormalsAndLightBits) {
  struct {
    faceSurface_t face;
    int32_t indexes[3];
  } rec;
  // A face vertex is eight floats: position, texture and lightmap coordinates, and in the last one
  // four colour bytes, which the second memcpy below writes over the 0.
  float points[3][8];
  for (int i = 0; i < 3; i++) {
    const float p[8] = {(float)i, 1, 2, 0.5f, 0.25f, 0.125f, 0.0625f, 0};
    memcpy(points[i], p, sizeof(p));
    const byte c[4] = {1, 2, 3, (byte)i};
    memcpy(&points[i][7], c, 4);
  }
  memset(&rec.face, 0, sizeof(rec.face));
  rec.face.surfaceType = SF_FACE;
  // While the face has no normals of its own, its plane's normal is given to the vertexes.
  VectorSet(rec.face.plane, 0.0f, 1.0f, 0.0f);
  // The light mask goes both to the vertexes of this surface and into the mask of the whole batch.
  rec.face.dlightBits = 6;
  rec.face.numVerts = 3;
  rec.face.numIndexes = 3;
  // The indexes are found by a byte offset from the start of the face, which is why both sit in
  // one struct.
  rec.face.ofsIndexes = (int32_t)offsetof(decltype(rec), indexes);
  rec.face.points = &points[0][0];
  const int32_t idx[3] = {2, 1, 0};
  memcpy(rec.indexes, idx, sizeof(idx));
  Batch(0.0, 4);
  rb_surfaceTable[SF_FACE](&rec.face);
  EXPECT_THAT(std::vector<uint32_t>(tess.indexes + 6, tess.indexes + 9), ElementsAre(6, 5, 4));
  EXPECT_EQ(tess.xyz[6][0], 2.0f);
  EXPECT_EQ(tess.normal[5][1], 1.0f);
  EXPECT_FLOAT_EQ(tess.lightSt[4][1], 0.0625f);
  EXPECT_EQ(tess.color[6][3], 2);
  EXPECT_EQ(tess.vertexDlightBits[5], 6);
  EXPECT_EQ(tess.dlightBits, 6);
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, -1};
  rec.face.normals = normals;
  // Appended without a new batch, so this copy takes vertexes 7 to 9, and 9 has the third normal.
  rb_surfaceTable[SF_FACE](&rec.face);
  EXPECT_EQ(tess.normal[9][2], -1.0f);

  drawVert_t dv[3];
  memset(dv, 0, sizeof(dv));
  for (int i = 0; i < 3; i++) {
    VectorSet(dv[i].xyz, 9.0f, (float)i, 0.0f);
    VectorSet(dv[i].normal, 1.0f, 0.0f, 0.0f);
  }
  triangleSurface_t soup{SF_TRIANGLES, 1, 0, 3, 3, idx, dv};
  Batch(0.0, 0);
  rb_surfaceTable[SF_TRIANGLES](&soup);
  EXPECT_THAT(std::vector<uint32_t>(tess.indexes, tess.indexes + 3), ElementsAre(2, 1, 0));
  EXPECT_EQ(tess.xyz[2][1], 2.0f);
  EXPECT_EQ(tess.normal[1][0], 1.0f);
  EXPECT_EQ(tess.vertexDlightBits[0], 1);

  // The wire-frame overlay draws the batch again on top.
  Set("r_showtris", "1");
  // Drops the calls recorded so far, so the list holds just the normal draw and the overlay.
  recbackend::Rec().calls.clear();
  RB_EndSurface();
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 3 3 indexed 1 depth 0", "Draw 3 3 indexed 1 depth 1"));
  EXPECT_EQ(recbackend::Calls("BindPipeline").back(), "BindPipeline 100000");
  Set("r_showtris", "0");
}

// One MD3 surface of one vertex and one triangle over two frames.
struct Md3Surface {
  // A header of 108 bytes, one triangle of three 4-byte indexes at 108, one coordinate pair at
  // 120, and two frames of one 8-byte vertex at 128. The offsets written below must agree with
  // these sizes; the triangle's indexes stay 0.
  byte data[108 + 12 + 8 + 16];
  Md3Surface(const int16_t xyz[2][3], const uint16_t normals[2]) {
    memset(data, 0, sizeof(data));
    auto put = [&](int ofs, int32_t v) { memcpy(data + ofs, &v, 4); };
    put(0, SF_MD3);
    put(72, 2);    // frames
    put(80, 1);    // vertexes
    put(84, 1);    // triangles
    put(88, 108);  // triangles
    put(96, 120);  // texture coordinates
    put(100, 128); // vertexes
    const float st[2] = {0.25f, 0.75f};
    memcpy(data + 120, st, 8);
    for (int f = 0; f < 2; f++) {
      // A vertex is three 16-bit coordinates followed by the packed normal at byte 6, hence 134
      // for the first one.
      memcpy(data + 128 + 8 * f, xyz[f], 6);
      memcpy(data + 134 + 8 * f, &normals[f], 2);
    }
  }
};

TEST_F(SurfaceTest, Md3MeshesDecodeAndBlendTheirFrames) {
  // Positions are in 64ths of a unit, so 64, 128 and 640 stand for 1, 2 and 10.
  const int16_t xyz[2][3] = {{64, 128, -64}, {640, 0, 64}};
  // The two bytes of a normal are angles with 256 steps to the circle, so 64 is 90 degrees. The
  // low byte tilts away from z and the high byte turns about it.
  const uint16_t normals[2] = {64, (64 << 8) | 64};  // (1, 0, 0) and (0, 1, 0)
  Md3Surface surf(xyz, normals);
  sceneEntity_t ent{};
  backEnd.currentEntity = &ent;
  ent.e.frame = ent.e.prevFrame = 0;
  ent.e.backLerp = 0.5f;  // equal frames: no blending
  Batch(0.0, 0);
  rb_surfaceTable[SF_MD3](surf.data);
  ASSERT_EQ(tess.numVertexes, 1);
  EXPECT_FLOAT_EQ(tess.xyz[0][0], 1.0f);
  EXPECT_FLOAT_EQ(tess.xyz[0][1], 2.0f);
  EXPECT_NEAR(tess.normal[0][0], 1.0f, 1e-4);
  EXPECT_NEAR(tess.normal[0][1], 0.0f, 1e-4);
  EXPECT_NEAR(tess.normal[0][2], 0.0f, 5e-3);  // the table's 180 degrees
  EXPECT_FLOAT_EQ(tess.st[0][1], 0.75f);

  ent.e.frame = 1;
  // backLerp weighs the previous frame: 0.25 of frame 0 and 0.75 of frame 1, so x is 7.75. The
  // normals blend to (0.25, 0.75, 0), a ratio of 3, and are brought back to unit length.
  ent.e.backLerp = 0.25f;
  Batch(0.0, 0);
  rb_surfaceTable[SF_MD3](surf.data);
  EXPECT_FLOAT_EQ(tess.xyz[0][0], 1.0f * 0.25f + 10.0f * 0.75f);
  EXPECT_FLOAT_EQ(tess.xyz[0][2], -0.25f + 0.75f);
  const float *n = tess.normal[0];
  EXPECT_NEAR(DotProduct(n, n), 1.0f, 5e-3);
  EXPECT_NEAR(n[1] / n[0], 3.0f, 5e-2);
  EXPECT_EQ(tess.indexes[0], 0u);
  ent.e.frame = 99;  // beyond the frames: frame 0
  Batch(0.0, 0);
  rb_surfaceTable[SF_MD3](surf.data);
  EXPECT_FLOAT_EQ(tess.xyz[0][0], 1.0f);
}

// A grid with its lod origin at the eye: its errors are compared unscaled.
struct Grid {
  std::vector<drawVert_t> verts;
  std::vector<float> widthErr, heightErr;
  gridSurface_t g{};
  Grid(int w, int h, float innerError) : verts(w * h), widthErr(w, 0.0f), heightErr(h, 0.0f) {
    for (int r = 0; r < h; r++) {
      for (int c = 0; c < w; c++) {
        drawVert_t &v = verts[r * w + c];
        memset(&v, 0, sizeof(v));
        VectorSet(v.xyz, (float)c, (float)r, 0.0f);
        v.st[0] = (float)c;
        v.st[1] = (float)r;
      }
    }
    // The border columns and all rows keep error 0 and so stay in the mesh; just the inner columns
    // can be dropped.
    for (int c = 1; c < w - 1; c++) widthErr[c] = innerError;
    g.surfaceType = SF_GRID;
    g.width = w;
    g.height = h;
    g.widthLodError = widthErr.data();
    g.heightLodError = heightErr.data();
    // g points into this object's own vectors, so a copied Grid would still refer to the
    // original's data.
    g.verts = verts.data();
  }
};

TEST_F(SurfaceTest, GridsDropColumnsWithinTheAllowedError) {
  // 300 is over the limit and the middle column goes: 2 columns by 3 rows make 2 quads, 12
  // indexes, and vertex 1 is column 2. The 100 further down is under the limit and all 9 vertexes
  // stay.
  Grid grid(3, 3, 300.0f);
  Batch(0.0, 0);
  rb_surfaceTable[SF_GRID](&grid.g);
  EXPECT_EQ(tess.numVertexes, 6);  // 2 columns x 3 rows
  EXPECT_EQ(tess.numIndexes, 12);
  EXPECT_EQ(tess.xyz[1][0], 2.0f);
  Grid fine(3, 3, 100.0f);
  Batch(0.0, 0);
  rb_surfaceTable[SF_GRID](&fine.g);
  EXPECT_EQ(tess.numVertexes, 9);
}

TEST_F(SurfaceTest, GridChunksRepeatTheLastRowAndMatchTheirPredictedSize) {
  Grid tall(10, 200, 0.0f);
  std::vector<float> firstRow;
  // Notes the row at which a flushed chunk starts, since y equals the row number. The last chunk
  // is not drawn yet and is read from tess.
  recbackend::Rec().onDraw = [&](const tessBatch_s *batch) { firstRow.push_back(batch->xyz[0][1]); };
  Batch(0.0, 0);
  rb_surfaceTable[SF_GRID](&tall.g);
  // Ten columns fill a batch after 100 rows, 1000 vertexes. Rows 0 to 99 and 99 to 198 are drawn,
  // and 198 to 199 remain.
  ASSERT_EQ(firstRow.size(), 2u);
  EXPECT_EQ(firstRow[0], 0.0f);
  EXPECT_EQ(firstRow[1], 99.0f);   // the first chunk's last row begins the second
  EXPECT_EQ(tess.xyz[0][1], 198.0f);
  // The callback refers to the local firstRow and must not outlive it.
  recbackend::Rec().onDraw = nullptr;

  const struct {
    // fill is the number of vertexes already in the batch. Values near 1000 force a flush before
    // or within the grid, which changes how many rows are repeated.
    int w, h, fill;
  } cases[] = {{3, 3, 0}, {3, 3, 996}, {10, 200, 0}, {10, 200, 500}, {17, 65, 0}, {65, 65, 8}, {9, 30, 900},
               {2, 2, 992}};
  for (const auto &c : cases) {
    Grid grid(c.w, c.h, 0.0f);
    Batch(0.0, c.fill);
    int wantV = 0, wantI = 0;
    R_GridTessellatedSize(&grid.g, &wantV, &wantI);
    EXPECT_EQ(tess.numVertexes, 0);
    // Asking for the size has emptied the batch, so the same filler is put back; the prediction
    // holds for that starting level.
    Batch(0.0, c.fill);
    const int fillIndexes = tess.numIndexes;
    recbackend::Rec().calls.clear();
    rb_surfaceTable[SF_GRID](&grid.g);
    int v = 0, i = 0;
    Emitted(&v, &i);
    // The filler is drawn or counted along with the grid and has to be taken off both totals.
    EXPECT_EQ(v - c.fill, wantV) << c.w << "x" << c.h << " at " << c.fill;
    EXPECT_EQ(i - fillIndexes, wantI) << c.w << "x" << c.h << " at " << c.fill;
  }
}

sceneEntity_t RailEntity(int type, const vec3_t from, const vec3_t to) {
  sceneEntity_t ent{};
  ent.e.reType = type;
  // The previous origin is the starting end of a beam or rail and the origin is the other; sprites
  // and the axis display use the origin as their place.
  VectorCopy(from, ent.e.prevOrigin);
  VectorCopy(to, ent.e.origin);
  const byte c[4] = {100, 200, 40, 9};
  memcpy(ent.e.color, c, 4);
  return ent;
}

TEST_F(SurfaceTest, RailRingsCountSegmentsAndSurviveBadLengths) {
  // Moves the eye off the rail, which starts at the origin where SetUp had put it.
  VectorSet(backEnd.viewParms.orientation.origin, 0.0f, -100.0f, 0.0f);
  const vec3_t start = {0, 0, 0}, end = {100, 0, 0};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const vec3_t bad = {nan, 0, 0};
  // 100 / 32 gives 3 segments, and one fewer ring is drawn. A single segment still gets one ring.
  // Spacings below 1 act as 1, which gives 100 - 1 = 99, and a NaN or zero length draws nothing.
  const struct {
    const char *segment;
    const float *to;
    int quads;
  } cases[] = {{"32", end, 2}, {"200", end, 1}, {"0", end, 99}, {"0.001", end, 99}, {"32", bad, 0}, {"32", start, 0}};
  for (const auto &c : cases) {
    Set("r_railSegmentLength", c.segment);
    sceneEntity_t ent = RailEntity(5, start, c.to);
    backEnd.currentEntity = &ent;
    Batch(0.0, 0);
    rb_surfaceTable[SF_ENTITY](&ent);
    EXPECT_EQ(tess.numVertexes, 4 * c.quads) << c.segment;
    EXPECT_EQ(tess.numIndexes, 6 * c.quads) << c.segment;
  }
  Set("r_railSegmentLength", "32");
  sceneEntity_t ent = RailEntity(5, start, end);
  backEnd.currentEntity = &ent;
  Batch(0.0, 0);
  rb_surfaceTable[SF_ENTITY](&ent);
  EXPECT_EQ(tess.color[0][1], 200);
  EXPECT_EQ(tess.st[1][0], 1.0f);
  EXPECT_EQ(tess.st[2][0], 0.0f);
  EXPECT_NEAR(tess.xyz[0][0], 32.0f, 1e-4);  // two segments start one segment out

  // The core: a quarter colour at the start, the length in 256ths along.
  sceneEntity_t core = RailEntity(4, start, end);
  backEnd.currentEntity = &core;
  Batch(0.0, 0);
  rb_surfaceTable[SF_ENTITY](&core);
  ASSERT_EQ(tess.numVertexes, 4);
  EXPECT_EQ(tess.color[0][0], 25);
  EXPECT_EQ(tess.color[1][0], 100);
  EXPECT_FLOAT_EQ(tess.st[2][0], 100.0f / 256.0f);
  // Lightning draws four quads along the same line, 16 vertexes.
  sceneEntity_t lightning = RailEntity(6, start, end);
  backEnd.currentEntity = &lightning;
  Batch(0.0, 0);
  rb_surfaceTable[SF_ENTITY](&lightning);
  EXPECT_EQ(tess.numVertexes, 16);
}

TEST_F(SurfaceTest, BeamsSpritesAndTheAxisDisplay) {
  const vec3_t here = {5, 5, 5}, there = {5, 5, 50};
  sceneEntity_t beam = RailEntity(3, here, here);
  backEnd.currentEntity = &beam;
  Batch(0.0, 0);
  recbackend::Rec().calls.clear();
  rb_surfaceTable[SF_ENTITY](&beam);
  EXPECT_TRUE(recbackend::Calls("Draw").empty());
  // currentEntity points at this object, so assigning to it is enough.
  beam = RailEntity(3, there, here);
  rb_surfaceTable[SF_ENTITY](&beam);
  // The beam is drawn at once and without indexes, instead of waiting for the batch to end. Its
  // red replaces the colour the entity carries.
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 14 0 indexed 0 depth 0"));
  EXPECT_THAT(recbackend::Calls("BindPipeline"), ElementsAre("BindPipeline 150000"));
  EXPECT_EQ(tess.color[13][0], 255);
  EXPECT_EQ(tess.color[13][1], 0);

  sceneEntity_t other = RailEntity(0, here, here);
  backEnd.currentEntity = &other;
  recbackend::Rec().calls.clear();
  rb_surfaceTable[SF_ENTITY](&other);
  // Three lines of two vertexes. The second line ends 16 units along y from the entity, 5 + 16 =
  // 21, and the third is blue.
  EXPECT_THAT(recbackend::Calls("Draw "), ElementsAre("Draw 6 0 indexed 0 depth 0"));
  EXPECT_THAT(recbackend::Calls("BindPipeline"), ElementsAre("BindPipeline 160000"));
  EXPECT_EQ(tess.xyz[3][1], 21.0f);
  EXPECT_EQ(tess.color[5][2], 255);
  EXPECT_EQ(tess.numVertexes, 0);

  for (int mirror = 0; mirror < 2; mirror++) {
    backEnd.viewParms.isMirror = mirror;
    sceneEntity_t sprite = RailEntity(2, here, here);
    sprite.e.radius = 2.0f;
    backEnd.currentEntity = &sprite;
    Batch(0.0, 0);
    rb_surfaceTable[SF_ENTITY](&sprite);
    ASSERT_EQ(tess.numVertexes, 4);
    // Vertex 0 is the centre plus left plus up: 5 + 2 = 7, or 5 - 2 = 3 in a mirror, where left is
    // reversed.
    EXPECT_FLOAT_EQ(tess.xyz[0][1], mirror ? 3.0f : 7.0f);
    EXPECT_FLOAT_EQ(tess.xyz[0][2], 7.0f);
    EXPECT_EQ(tess.normal[0][0], -1.0f);
  }
}

TEST_F(SurfaceTest, PicturesFromTheCommandListArriveAsQuads) {
  shader_.stages[0]->bundle[0].rgbGen = 5;
  shader_.stages[0]->bundle[0].alphaGen = 1;
  shader_.stages[0]->bundle[0].tcGen = 3;
  // Handle 1 passed to DrawStretchPic finds the hand-built shader here, and the count must cover
  // it.
  tr.shaders[1] = &shader_;
  tr.numShaders = 2;
  std::vector<float> seen;
  std::vector<uint32_t> indexes;
  // The batch is gone once the frame ends, so its values are copied while it is being drawn:
  // position, coordinates, red and alpha for each corner.
  recbackend::Rec().onDraw = [&](const tessBatch_s *b) {
    for (int i = 0; i < 4; i++) {
      seen.insert(seen.end(), {b->xyz[i][0], b->xyz[i][1], b->svars.texcoordPtr[0][i][0],
                               b->svars.texcoordPtr[0][i][1], (float)b->svars.colors[0][i][0],
                               (float)b->svars.colors[0][i][3]});
    }
    indexes.assign(b->indexes, b->indexes + b->numIndexes);
  };
  Frame([&] {
    // An alpha of 0.5 becomes 127.5 as a byte value and is stored as 127.
    const float color[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    re->SetDrawColor(color);
    re->DrawStretchPic(10, 20, 30, 40, 0.25f, 0.5f, 0.75f, 1.0f, 1);
  });
  recbackend::Rec().onDraw = nullptr;
  // Takes the shader out of the counted range again, because it belongs to the fixture and ends
  // with it.
  tr.numShaders = 1;
  // The corners run from (10, 20) round to (10, 60), with 10 + 30 = 40 and 20 + 40 = 60 as the far
  // sides.
  EXPECT_EQ(seen, (std::vector<float>{10, 20, 0.25f, 0.5f, 255, 127, 40, 20, 0.75f, 0.5f, 255, 127,
                                      40, 60, 0.75f, 1, 255, 127, 10, 60, 0.25f, 1, 255, 127}));
  EXPECT_THAT(indexes, ElementsAre(3, 0, 2, 2, 0, 1));
}

}  // namespace
}  // namespace rftest
