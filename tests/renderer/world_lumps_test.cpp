// Lightmaps, fogs, visibility, entity text and the light grid of loaded worlds: the
// images and atlas tiles the device gets, fog volumes and their sides, the keys the
// renderer reads from the world's entity and the grid sized from the world's bounds.
#include <filesystem>
#include <fstream>
#include <random>

#include "renderer/rf_image.h"
#include "tests/renderer/world_fixture.h"

namespace {

using namespace worldtest;

// Builds small maps in memory, loads them through the renderer and compares what ends up in trw,
// the recorded uploads and the printed text with values worked out by hand. A test sets its cvars
// first, then calls Hunk_Clear and Start, then loads, and repeats Hunk_Clear and Start before
// another load. Some maps are patched in place between loads to reach a limit. The scripted tests
// also write a shader script to the game directory before Start and delete it afterwards.
class LightmapTest : public WorldTest {};

// A merged tile takes 132 texels a side, 128 of lightmap and 2 of border at each edge, so 1024 by
// 512 holds 1024 / 132 = 7 columns and 512 / 132 = 3 rows, enough for 20 tiles. At a limit of 256
// one tile fits an image, so 200 lightmaps take 200 images. Unmerged images stay 128 by 128, and a
// single lightmap makes two of them.
TEST_F(LightmapTest, AtlasesAreSizedToHoldTheTiles) {
  const struct {
    int count, maxTexture;
    bool merge;
    int images, width, height, columns, rows;
  } cases[] = {
      {1, 2048, false, 2, 128, 128, 1, 1},   {1, 2048, true, 1, 256, 256, 1, 1},
      {3, 4096, true, 1, 512, 256, 3, 1},    {4, 2048, true, 1, 512, 512, 3, 3},
      {20, 2048, true, 1, 1024, 512, 7, 3},  {200, 2048, true, 1, 2048, 2048, 15, 15},
      {200, 256, true, 200, 256, 256, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.maxTexture) +
                 (c.merge ? " merged" : ""));
    Set("r_mergeLightmaps", c.merge ? "1" : "0");
    Hunk_Clear();
    Start();
    // Comes after Start and before the load, so that the atlases are sized by this limit.
    glConfig.maxTextureSize = c.maxTexture;
    // The five extra bytes of the merged runs are less than a lightmap and must not add a tile.
    LoadLightmaps(std::vector<uint8_t>((size_t)c.count * LIGHTMAP_BYTES + (c.merge ? 5 : 0), 9));
    const lightmapState_t &lm = trw.lightmaps;
    EXPECT_EQ(lm.numImages, c.images);
    EXPECT_EQ(lm.width, c.width);
    EXPECT_EQ(lm.height, c.height);
    EXPECT_EQ(lm.columns, c.columns);
    EXPECT_EQ(lm.rows, c.rows);
    // Shrinks a 0 to 1 coordinate to the 128 texels of one tile: 128 / 1024 = 0.125 in the atlas
    // for 20 lightmaps. An unmerged lightmap fills its image and keeps scale 1.
    EXPECT_FLOAT_EQ(lm.scale[0], c.merge ? 128.0f / c.width : 1.0f);
    EXPECT_FLOAT_EQ(lm.scale[1], c.merge ? 128.0f / c.height : 1.0f);
    EXPECT_STREQ(lm.images[c.images - 1]->name,
                 ((c.merge ? "*mergedLightmap" : "*lightmap") + std::to_string(c.images - 1)).c_str());
    EXPECT_EQ(lm.images[0]->flags & 0xFC, c.merge ? 0xF8 : 0xF4);
    if (c.merge) {
      // one tile upload per lightmap, at its column and row
      std::vector<recbackend::Upload> ups;
      for (const auto &u : recbackend::Rec().uploads) {
        // The width tells the tiles from whole images, since no image in the table is 132 wide.
        if (u.width == 132) ups.push_back(u);
      }
      ASSERT_EQ((int)ups.size(), c.count);
      // Tile numbers start again in each atlas, hence the remainder. For 200 lightmaps in 15 by 15
      // tiles the last is 199, at column 4 and row 13; with one tile to an image it is tile 0 at
      // the origin.
      const int last = (c.count - 1) % (c.columns * c.rows);
      EXPECT_EQ(ups.back().x, (last % c.columns) * 132);
      EXPECT_EQ(ups.back().y, (last / c.columns) * 132);
      EXPECT_EQ(ups.back().width, 132);
    }
  }
}

TEST_F(LightmapTest, SurfacesTakeTheirTileOfTheAtlas) {
  Set("r_mergeLightmaps", "1");
  Hunk_Clear();
  Start();
  glConfig.maxTextureSize = 2048;
  LoadLightmaps(std::vector<uint8_t>((size_t)20 * LIGHTMAP_BYTES, 0));
  float offset[2];
  // The atlas has 7 columns, so the tile sits at column 16 % 7 and row 16 / 7. The extra 2 in the
  // offsets skips the border. The result is the image number, 0 because there is one atlas.
  EXPECT_EQ(R_PlaceLightmap(16, offset), 0);
  EXPECT_FLOAT_EQ(offset[0], (2 * 132 + 2) / 1024.0f);  // tile 16: column 2, row 2
  EXPECT_FLOAT_EQ(offset[1], (2 * 132 + 2) / 512.0f);
  // A negative number means no lightmap: it comes back unchanged and the offset is cleared, not
  // left at tile 16's values.
  EXPECT_EQ(R_PlaceLightmap(-1, offset), -1);
  EXPECT_EQ(offset[0], 0.0f);

  // one lightmap: scale 0.5 and tile offset 2/256 in the vertex coordinates
  Hunk_Clear();
  Start();
  ASSERT_EQ(Load(LitBox()), "(no error)");
  faceSurface_t *face = (faceSurface_t *)trw.current->surfaces[0].data;
  for (int i = 0; i < face->numVerts; i++) {
    const float *p = (face->points + i * FACE_POINT_FLOATS);
    EXPECT_TRUE(p[5] == 2 / 256.0f || p[5] == 0.5f + 2 / 256.0f) << p[5];
  }
  EXPECT_FLOAT_EQ(trw.current->surfaces[0].shader->lightmapTileOffset[0], 2 / 256.0f);
}

// The tile as the device must get it, worked out here from the layout: texel (r, c)
// of the lightmap at (r + 2, c + 2), its alpha the next texel's red, two rings of
// border copying their inner neighbours and corners averaging their two edge texels.
std::vector<byte> ExpectedTile(const std::vector<uint8_t> &lm) {
  std::vector<byte> t(132 * 132 * 4, 0);
  auto px = [&](int r, int c) { return &t[(size_t)(r * 132 + c) * 4]; };
  for (int r = 0; r < 128; r++) {
    for (int c = 0; c < 128; c++) {
      const size_t at = (size_t)(r * 128 + c) * 3;
      for (int k = 0; k < 3; k++) px(r + 2, c + 2)[k] = lm[at + k];
      // The last texel has no next one, so its alpha is 0. The last texel of a row takes the red
      // of the next row's first texel, as the lump is read straight on.
      px(r + 2, c + 2)[3] = at + 3 < lm.size() ? lm[at + 3] : 0;
    }
  }
  // The inner ring has to be finished first, because the outer one copies from it, corners
  // included. Ring 2 fills rows and columns 1 and 130, ring 1 then fills 0 and 131.
  for (int ring = 2; ring >= 1; ring--) {
    const int lo = ring - 1, hi = 132 - ring;
    for (int i = ring; i <= 131 - ring; i++) {
      memcpy(px(lo, i), px(ring, i), 4);
      memcpy(px(hi, i), px(hi - 1, i), 4);
      memcpy(px(i, lo), px(i, ring), 4);
      memcpy(px(i, hi), px(i, hi - 1), 4);
    }
    // Corners come after the edges of the same ring, since they average two edge texels written
    // just above. The division drops the half: 5 and 8 give 6.
    for (int k = 0; k < 4; k++) {
      px(lo, lo)[k] = (byte)((px(ring, lo)[k] + px(lo, ring)[k]) / 2);
      px(lo, hi)[k] = (byte)((px(lo, hi - 1)[k] + px(ring, hi)[k]) / 2);
      px(hi, lo)[k] = (byte)((px(hi - 1, lo)[k] + px(hi, ring)[k]) / 2);
      px(hi, hi)[k] = (byte)((px(hi - 1, hi)[k] + px(hi, hi - 1)[k]) / 2);
    }
  }
  return t;
}

TEST_F(LightmapTest, TilesAreUploadedWithTheirBorderRings) {
  Set("r_mergeLightmaps", "1");
  Set("r_mapOverBrightBits", "1");  // no shift: the texels pass unchanged
  Hunk_Clear();
  Start();
  // Set after Start to the same value as r_mapOverBrightBits, so that the two cancel and the
  // upload can be compared with the raw lump.
  tr.overbrightBits = 1;
  // A fixed seed gives the same texels in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> lump(LIGHTMAP_BYTES);
  for (auto &b : lump) b = (uint8_t)(random() & 0x7F);
  LoadLightmaps(lump);
  std::vector<recbackend::Upload> ups;
  for (const auto &u : recbackend::Rec().uploads) {
    if (u.width == 132) ups.push_back(u);
  }
  ASSERT_EQ(ups.size(), 1u);
  const std::vector<byte> expected = ExpectedTile(lump);
  ASSERT_EQ(ups[0].bytes.size(), expected.size());
  for (int r = 0; r < 132; r++) {
    for (int c = 0; c < 132; c++) {
      const size_t at = (size_t)(r * 132 + c) * 4;
      // Compares texel by texel so that a failure names its row and column, which tells a wrong
      // border from a shifted tile.
      ASSERT_EQ(std::vector<byte>(ups[0].bytes.begin() + at, ups[0].bytes.begin() + at + 4),
                std::vector<byte>(expected.begin() + at, expected.begin() + at + 4))
          << "row " << r << " column " << c;
    }
  }
}

TEST_F(LightmapTest, VertexLightMakesNoLightmaps) {
  Set("r_vertexLight", "1");
  Hunk_Clear();
  Start();
  // Data for three lightmaps is present, so the empty result comes from the cvar and not from an
  // empty lump.
  LoadLightmaps(std::vector<uint8_t>((size_t)3 * LIGHTMAP_BYTES, 1));
  EXPECT_EQ(trw.lightmaps.numImages, 0);
  EXPECT_TRUE(recbackend::Rec().uploads.empty());
}

TEST_F(LightmapTest, ASingleUnmergedLightmapRepeatsItsTexelsInTheSecondImage) {
  Set("r_mergeLightmaps", "0");
  Hunk_Clear();
  Start();
  std::vector<uint8_t> lump(LIGHTMAP_BYTES);
  // The step of 31 makes neighbouring bytes differ. The two uploads are compared with each other
  // and not with the lump, so brightening of the texels does not matter here.
  for (size_t i = 0; i < lump.size(); i++) lump[i] = (uint8_t)(i * 31);
  LoadLightmaps(lump);
  const auto &ups = recbackend::Rec().uploads;
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].image, "*lightmap0");
  EXPECT_EQ(ups[1].image, "*lightmap1");
  EXPECT_EQ(ups[0].bytes, ups[1].bytes);
}

// ---------------------------------------------------------------- fogs
mapwriter::Builder FogWorld() {
  // One floor box with a fog volume inside it. The last argument of AddFog picks the brush side
  // that is the fog's visible surface; side 3 is the +y side, at y = 20.
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-100, -100, -100}, maxs[3] = {100, 100, 100};
  b.AddBox(mins, maxs, 0);
  const float f0[3] = {-50, -40, -30}, f1[3] = {10, 20, 30};
  b.AddFog("textures/test/fog", f0, f1, 3);
  return b;
}

TEST_F(WorldTest, FogVolumesTakeTheirBoundsFromTheBrushSides) {
  ASSERT_EQ(Load(mapwriter::Serialize(FogWorld().Build())), "(no error)") << printed_;
  const world_t *w = trw.current;
  // The file has one fog, but entry 0 is kept for no fog, so the volumes of the file start at
  // index 1.
  ASSERT_EQ(w->numFogs, 2);
  const worldFog_t *fog = &w->fogs[1];
  EXPECT_EQ(fog->bounds[0][0], -50.0f);
  EXPECT_EQ(fog->bounds[0][1], -40.0f);
  EXPECT_EQ(fog->bounds[1][2], 30.0f);
  EXPECT_EQ(fog->hasSurface, 1);
  EXPECT_EQ(fog->surface[1], -1.0f);  // +y side, facing out of the fog
  // The distance goes with the flipped normal: for a point on the side, (0, -1, 0) times (x, 20,
  // z) is -20.
  EXPECT_EQ(fog->surface[3], -20.0f);
  EXPECT_EQ(fog->colorBytes[3], 255);
  EXPECT_FLOAT_EQ(fog->tcScale, 0.125f);  // a fog distance of at most 1
  EXPECT_EQ(w->fogs[0].brushNumber, 0);
}

TEST_F(WorldTest, FogSidesAtTheEndOfTheLump) {
  // the fog brush's six sides are the last of the lump: firstSide = sides - 6 loads
  Bytes map = mapwriter::Serialize(FogWorld().Build());
  // A brush side takes 8 bytes in lump 9. A brush in lump 8 takes 12 and starts with its first
  // side; brush 1 is the fog's, after the floor box.
  const int sides = LumpLength(map, 9) / 8;
  ASSERT_EQ(Get32(map, At(map, 8, 12, 1, 0)), sides - 6);
  ASSERT_EQ(Load(map), "(no error)");
  Bytes past = map;
  // Six sides from sides - 5 end one past the lump, the smallest overrun, and this stops the load.
  Put32(past, At(past, 8, 12, 1, 0), sides - 5);
  Hunk_Clear();
  Start();
  EXPECT_EQ(Load(past), "fog brush sideNumber out of range");
  // a visible side past the lump: a warning, and the fog has no surface
  Bytes side = map;
  // Integer 17 of the 72-byte fog record is the visible side, counted from the brush's first. Side
  // 6 is one past the six: sides - 6 + 6 = sides, the number the warning prints.
  Put32(side, At(side, 12, 72, 0, 17), 6);
  Hunk_Clear();
  Start();
  ASSERT_EQ(Load(side), "(no error)");
  EXPECT_THAT(printed_, ::testing::HasSubstr("bad fog side offset " + std::to_string(sides) + "\n"));
  EXPECT_EQ(trw.current->fogs[1].hasSurface, 0);
  // no fog lump: the brush lumps are not looked at
  Bytes none = mapwriter::Serialize(FogWorld().Build());
  SetLump(none, 12, LumpOffset(none, 12), 0);
  // 13 bytes is no whole number of 12-byte brushes, so a load without error shows that the lump
  // was skipped.
  SetLump(none, 8, LumpOffset(none, 8), 13);
  Hunk_Clear();
  Start();
  ASSERT_EQ(Load(none), "(no error)");
  EXPECT_EQ(trw.current->numFogs, 1);
}

// ---------------------------------------------------------------- entity text and grid
Bytes GridWorld(const std::string &entities, int gridBytes) {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-84, -84, -84}, maxs[3] = {84, 84, 84};  // with 16 of margin: +-100
  b.AddBox(mins, maxs, 0);
  b.SetEntities(entities);
  mapwriter::Map map = b.Build();
  // The length is the caller's choice and need not fit the grid the entity text asks for, which
  // lets a test force a mismatch.
  map.lightGrid.assign((size_t)gridBytes, 50);
  return mapwriter::Serialize(map);
}

// Grid points lie on multiples of the cell size inside the bounds. For 64 in -100 to 100 these are
// -64, 0 and 64, so 3; for 128 only 0, so 1. At 8 bytes a point, 3 * 3 * 1 * 8 = 72 matches and 80
// does not. The key is found whatever its case, axes missing from its value become 0, and a size
// below 1 gives a count of 0. A remap value without a semicolon ends the reading, so a gridsize
// after it is not seen.
TEST_F(WorldTest, TheLightGridIsSizedFromTheWorldsBounds) {
  const struct {
    std::string entities;
    int gridBytes;
    bool grid;
    float size[3];
    int counts[3];
  } cases[] = {
      {"{\n\"classname\" \"worldspawn\"\n}", 72, true, {64, 64, 128}, {3, 3, 1}},
      {"{\n\"classname\" \"worldspawn\"\n}", 80, false, {64, 64, 128}, {3, 3, 1}},
      {"{\n\"gridsize\" \"32 32 64\"\n}", 7 * 7 * 3 * 8, true, {32, 32, 64}, {7, 7, 3}},
      {"{\n\"remapshader\" \"a\"\n\"gridsize\" \"32 32 64\"\n}", 72, true, {64, 64, 128}, {3, 3, 1}},
      {"{\n\"GridSize\" \"100\"\n}", 0, false, {100, 0, 0}, {3, 0, 0}},
      {"{\n\"gridsize\" \"0.5 64 64\"\n}", 0, false, {0.5f, 64, 64}, {0, 3, 3}},
      {"{\n\"gridsize\" \"-64 64 64\"\n}", 0, false, {-64, 64, 64}, {0, 3, 3}},
      {"{\n\"gridsize\" \"1 1 1\"\n}", 0, false, {1, 1, 1}, {201, 201, 201}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entities);
    Hunk_Clear();
    Start();
    ASSERT_EQ(Load(GridWorld(c.entities, c.gridBytes)), "(no error)");
    const world_t *w = trw.current;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(w->lightGridSize[i], c.size[i]) << i;
      EXPECT_EQ(w->lightGridCounts[i], c.counts[i]) << i;
    }
    // On a mismatch only the points are dropped; the sizes and counts checked above are still
    // filled in.
    EXPECT_EQ(w->lightGridPoints != nullptr, c.grid);
    EXPECT_EQ(printed_.find("WARNING: light grid mismatch\n") != std::string::npos, !c.grid);
    if (c.grid && c.size[0] == 64) {
      EXPECT_EQ(w->lightGridOrigin[0], -64.0f);
      EXPECT_EQ(w->lightGridOrigin[2], 0.0f);
    }
  }
  EXPECT_THAT(printed_, ::testing::Not(::testing::HasSubstr("no semi colon")));
}

TEST_F(WorldTest, RemapKeysWithoutASemicolonStopTheEntityText) {
  // The gridsize key stands after the broken remap key, so the default of 64 below shows that
  // reading stopped there.
  ASSERT_EQ(Load(GridWorld("{\n\"vertexremapshader\" \"x\"\n\"gridsize\" \"32 32 64\"\n}", 72)),
            "(no error)");
  EXPECT_THAT(printed_, ::testing::HasSubstr("WARNING: no semi colon in vertexshaderremap 'x'\n"));
  EXPECT_EQ(trw.current->lightGridSize[0], 64.0f);
  Hunk_Clear();
  Start();
  // The first value has its semicolon, so reading goes on and the warning is about the second key.
  ASSERT_EQ(Load(GridWorld("{\n\"remapshaderfoo\" \"a;b\"\n\"remapshader\" \"y\"\n}", 72)),
            "(no error)");
  EXPECT_THAT(printed_, ::testing::HasSubstr("WARNING: no semi colon in shaderremap 'y'\n"));
}

TEST_F(WorldTest, EntityTokensRunToTheEndAndStartAgain) {
  char buffer[8];
  EXPECT_FALSE(re->NextEntityToken(buffer, sizeof(buffer)));  // no world yet
  ASSERT_EQ(Load(GridWorld("{ \"classname\" \"worldspawn\" }", 72)), "(no error)");
  std::vector<std::string> tokens;
  while (re->NextEntityToken(buffer, sizeof(buffer))) tokens.push_back(buffer);
  // The buffer of 8 holds 7 characters and the terminator, so longer tokens are cut: classname
  // becomes classna. The rest of a cut token is dropped and does not come back as a token of its
  // own.
  EXPECT_EQ(tokens, (std::vector<std::string>{"{", "classna", "worldsp", "}"}));
  // The call that returned false at the end also rewound the text, so the next one gives the first
  // token again.
  ASSERT_TRUE(re->NextEntityToken(buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "{");
}

TEST_F(WorldTest, VisibilityRowsAndTheAllVisibleRow) {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  // Six boxes with gaps of 50 between them split the space into more than one cluster.
  for (int i = 0; i < 6; i++) {
    const float mins[3] = {i * 100.0f, 0, 0}, maxs[3] = {i * 100.0f + 50, 50, 50};
    b.AddBox(mins, maxs, 0);
  }
  ASSERT_EQ(Load(mapwriter::Serialize(b.Build(1, true))), "(no error)");
  const world_t *w = trw.current;
  ASSERT_NE(w->visRows, nullptr);
  EXPECT_GT(w->numClusters, 1);
  // One bit for each cluster, rounded up to whole bytes: 9 clusters would take 2.
  EXPECT_EQ(w->visRowBytes, (w->numClusters + 7) / 8);
  // The row is filled to at least 64 bytes, however few clusters this small world has.
  EXPECT_EQ(w->allVisibleRow[63], 0xFF);
  EXPECT_EQ(w->visRows[0] & 1, 1);
  // the client's rows, when it hands some over, are used instead
  static const byte external[64] = {0x5A};
  re->SetExternalVis(external);
  Hunk_Clear();
  Start();
  ASSERT_EQ(Load(mapwriter::Serialize(b.Build(1, true))), "(no error)");
  EXPECT_EQ(trw.current->visRows, external);
  // The setting lasts across Hunk_Clear and Start, so it has to be taken back before the next load
  // and for later tests.
  re->SetExternalVis(nullptr);
  // without a visibility lump there are no rows
  Hunk_Clear();
  Start();
  ASSERT_EQ(Load(mapwriter::Serialize(b.Build(1, false))), "(no error)");
  EXPECT_EQ(trw.current->visRows, nullptr);
}

}  // namespace

namespace {

using namespace worldtest;

// Worlds whose shaders come from a script of the test.
class ScriptedWorldTest : public WorldTest {
 protected:
  // Removes the script so that a later test does not find its shaders.
  void TearDown() override {
    WorldTest::TearDown();
    std::filesystem::remove_all(rftest::GameDir() + "/scripts");
  }
  std::string LoadWith(const std::string &scripts, const Bytes &bytes) {
    std::filesystem::create_directories(rftest::GameDir() + "/scripts");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Start.
    std::ofstream(rftest::GameDir() + "/scripts/world.shader", std::ios::binary) << scripts;
    Hunk_Clear();
    Start();
    return Load(bytes);
  }
};

TEST_F(ScriptedWorldTest, FogShadersGiveColourAndDistance) {
  const std::string script =
      "textures/test/fog\n{\nfogparms ( 0.5 2 -1 ) 16\n}\n"
      "textures/test/fog1\n{\nfogparms ( 1 1 1 ) 0.5\n}\n";
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-100, -100, -100}, maxs[3] = {100, 100, 100};
  b.AddBox(mins, maxs, 0);
  const float f0[3] = {0, 0, 0}, f1[3] = {10, 10, 10};
  b.AddFog("textures/test/fog", f0, f1);
  b.AddFog("textures/test/fog1", f0, f1);
  ASSERT_EQ(LoadWith(script, mapwriter::Serialize(b.Build())), "(no error)") << printed_;
  const worldFog_t *fog = &trw.current->fogs[1];
  // The scale is 1 / (8 * distance): 16 gives 1 / 128. The second fog's 0.5 is raised to 1 and
  // gives 1 / 8.
  EXPECT_FLOAT_EQ(fog->tcScale, 0.0078125f);
  EXPECT_FLOAT_EQ(trw.current->fogs[2].tcScale, 0.125f);
  // a colour above 1 saturates instead of wrapping in its low byte; below 0 is black
  const byte expected[4] = {(byte)(int)(0.5f * 255 * trImages.identityLight), 255, 0, 255};
  EXPECT_EQ(std::vector<int>(fog->colorBytes, fog->colorBytes + 4),
            std::vector<int>(expected, expected + 4));
  // Only the bytes are clamped; the parameters stay as the script has them.
  EXPECT_FLOAT_EQ(fog->parmsColor[1], 2.0f);
  EXPECT_FLOAT_EQ(fog->parmsDistance, 16.0f);
  EXPECT_EQ(tr.fogs, trw.current->fogs);
  EXPECT_EQ(tr.numFogs, 3);
}

// A surface's lightmap number past the world's lightmaps, even one of a free tile of the
// last atlas, is no lightmap: the surface is vertex lit and its lightmap coordinates
// stay as the file has them.
TEST_F(ScriptedWorldTest, LightmapNumbersPastTheLightmapsAreNone) {
  const int kFace = 3;  // the first face of RichMap's boxes
  const std::string script = "textures/test/floor\n{\n{\nmap $lightmap\n}\n}\n";
  for (const char *merge : {"1", "0"}) {
    for (int32_t number : {2, 99}) {
      SCOPED_TRACE(std::string(merge) + " " + std::to_string(number));
      Set("r_mergeLightmaps", merge);
      Bytes map = RichMap();  // two lightmaps: merged, one atlas of three tiles
      // Integer 7 of the 104-byte surface record is its lightmap number. Valid ones are 0 and 1,
      // so 2 is the first past the end.
      Put32(map, At(map, 13, 104, kFace, 7), number);
      ASSERT_EQ(LoadWith(script, map), "(no error)") << printed_;
      const worldSurface_t &surf = trw.current->surfaces[kFace];
      EXPECT_EQ(surf.shader->lightmapSearchIndex, -3);
      const faceSurface_t *face = (const faceSurface_t *)surf.data;
      const int32_t firstVert = Get32(map, At(map, 13, 104, kFace, 3));
      for (int i = 0; i < face->numVerts; i++) {
        float s, t;
        // Floats 5 and 6 of the 44-byte vertex are the lightmap coordinates. They are copied out
        // because the map is a plain byte array, and compared exactly since no scale or offset may
        // touch them.
        memcpy(&s, map.data() + At(map, 10, 44, firstVert + i, 5), 4);
        memcpy(&t, map.data() + At(map, 10, 44, firstVert + i, 6), 4);
        EXPECT_EQ(face->points[i * FACE_POINT_FLOATS + 5], s) << i;
        EXPECT_EQ(face->points[i * FACE_POINT_FLOATS + 6], t) << i;
      }
      // the faces of lightmap 1 keep it
      bool lit = false;
      for (int i = kFace + 1; i < trw.current->numSurfaces; i++) {
        if (trw.current->surfaces[i].shader->lightmapSearchIndex >= 0) lit = true;
      }
      EXPECT_TRUE(lit);
    }
  }
}

TEST_F(ScriptedWorldTest, FullbrightLooksShadersUpWithTheWhiteLightmap) {
  const std::string script = "textures/test/floor\n{\n{\nmap $lightmap\n}\n}\n";
  const Bytes map = LitBox();
  ASSERT_EQ(LoadWith(script, map), "(no error)");
  EXPECT_EQ(trw.current->surfaces[0].shader->lightmapSearchIndex, 0);
  Set("r_fullbright", "1");
  // Both cvars are on, and the result of -2 shows that fullbright goes before vertex light, which
  // would give -3.
  Set("r_vertexLight", "1");
  ASSERT_EQ(LoadWith(script, map), "(no error)");
  EXPECT_EQ(trw.current->surfaces[0].shader->lightmapSearchIndex, -2);
  Set("r_fullbright", "0");
  const qboolean allowed = rl.vertexLightingAllowed;
  rl.vertexLightingAllowed = qtrue;
  const std::string loaded = LoadWith(script, map);
  // Put back before the assertion, which leaves the test on failure and would let the changed flag
  // reach later tests.
  rl.vertexLightingAllowed = allowed;
  ASSERT_EQ(loaded, "(no error)");
  EXPECT_EQ(trw.current->surfaces[0].shader->lightmapSearchIndex, -3);
}

TEST_F(ScriptedWorldTest, RemapKeysRemapShaders) {
  const std::string script =
      "textures/test/a\n{\n{\nmap $whiteimage\n}\n}\ntextures/test/b\n{\n{\nmap $whiteimage\n}\n}\n"
      "textures/test/c\n{\n{\nmap $whiteimage\n}\n}\n";
  mapwriter::Builder b;
  b.AddShader("textures/test/a", 0, 1);
  b.AddShader("textures/test/c", 0, 1);
  const float mins[3] = {-64, -64, -64}, maxs[3] = {64, 64, 64};
  b.AddBox(mins, maxs, 0);
  const float m2[3] = {100, 0, 0}, x2[3] = {140, 40, 40};
  b.AddBox(m2, x2, 1);
  // Each box gives six faces in the order the boxes were added, so surface 0 is on shader a and
  // surface 6 on shader c.
  b.DrawBrushFaces();
  b.SetEntities("{\n\"remapshader\" \"textures/test/a;textures/test/b\"\n"
                "\"vertexremapshader\" \"textures/test/c;textures/test/b\"\n}\n");
  ASSERT_EQ(LoadWith(script, mapwriter::Serialize(b.Build())), "(no error)") << printed_;
  const world_t *w = trw.current;
  ASSERT_NE(w->surfaces[0].shader->remappedShader, nullptr);
  EXPECT_STREQ(w->surfaces[0].shader->remappedShader->name, "textures/test/b");
  // the vertex-light key only with vertex lighting
  EXPECT_EQ(w->surfaces[6].shader->remappedShader, nullptr);
}

}  // namespace
