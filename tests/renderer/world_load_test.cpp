// The world loader as a client meets it: maps written by our map writer, loaded
// through the export table. A table of damaged maps, one field changed a row, each
// refused with its exact drop error; then the surfaces, nodes and models of good maps.
#include <cmath>
#include <functional>

#include "tests/renderer/world_fixture.h"

namespace {

using namespace worldtest;

// One way to spoil a map. change edits a copy of the good file in place; message is the whole drop
// text to expect, or null where any drop that starts with "R_Load" will do.
struct Damage {
  const char *what;
  std::function<void(Bytes &)> change;
  const char *message;
};

// Surface records of RichMap, in file order: the patch, the soup, the flare, then the
// faces of the world's boxes.
constexpr int kPatch = 0, kSoup = 1, kFlare = 2, kFace = 3;

// Lengthens a lump in the directory only; no bytes are added. One byte more leaves a length that
// is no multiple of the record size, yet the lumps used here still end inside the file, so the
// header check passes and the lump's own loader refuses it.
void Grow(Bytes &b, int lump, int by) { Put32(b, 12 + lump * 8, LumpLength(b, lump) + by); }

// Loads the untouched map first, so that a later refusal comes from the row's change. Each row
// then damages a fresh copy and compares the drop text. A refused load must leave no world behind,
// and the good map has to load again after the last row.
TEST_F(WorldTest, DamagedMapsAreRefusedWithTheirDropError) {
  const Bytes good = RichMap();
  ASSERT_EQ(Load(good), "(no error)") << printed_;
  // The field numbers passed to At count 4-byte words. In a 104-byte surface record, words 0 to 2
  // are shader, fog and type, 3 and 4 the first vertex and vertex count, 5 and 6 the first index
  // and index count, 24 and 25 a patch's width and height. Some values sit just past a limit:
  // RichMap has 108 vertexes, so a four-point face moved to vertex 105 would need 109.
  const Damage rows[] = {
      {"143-byte file", [](Bytes &b) { b.resize(143); },
       "RE_LoadWorldMap: maps/t.bsp has truncated header"},
      {"version", [](Bytes &b) { Put32(b, 4, 47); },
       "RE_LoadWorldMap: maps/t.bsp has wrong version number (47 should be 46)"},
      {"lump past the end by a byte",
       [](Bytes &b) { SetLump(b, 16, LumpOffset(b, 16), LumpLength(b, 16) + 1); },
       "RE_LoadWorldMap: maps/t.bsp has wrong lump[16] size/offset"},
      {"negative offset", [](Bytes &b) { SetLump(b, 3, -4, 0); },
       "RE_LoadWorldMap: maps/t.bsp has wrong lump[3] size/offset"},
      {"negative length", [](Bytes &b) { SetLump(b, 7, LumpOffset(b, 7), -40); },
       "RE_LoadWorldMap: maps/t.bsp has wrong lump[7] size/offset"},
      {"offset and length overflow", [](Bytes &b) { SetLump(b, 2, 0x7FFFFFF0, 0x20); },
       "RE_LoadWorldMap: maps/t.bsp has wrong lump[2] size/offset"},
      {"shaders", [](Bytes &b) { Grow(b, 1, 1); }, "R_LoadShaders(): funny lump size in maps/t.bsp"},
      {"planes", [](Bytes &b) { Grow(b, 2, 1); }, "R_LoadPlanes(): funny lump size in maps/t.bsp"},
      {"fogs", [](Bytes &b) { Grow(b, 12, 1); }, "R_LoadFogs(): funny lump size in maps/t.bsp"},
      {"brushes", [](Bytes &b) { Grow(b, 8, 1); }, "R_LoadFogs(): funny lump size in maps/t.bsp"},
      {"brush sides", [](Bytes &b) { Grow(b, 9, 1); }, "R_LoadFogs(): funny lump size in maps/t.bsp"},
      {"surfaces", [](Bytes &b) { Grow(b, 13, 1); }, "R_LoadSurfaces(): funny lump size in maps/t.bsp"},
      {"draw vertexes", [](Bytes &b) { Grow(b, 10, 1); }, "R_LoadSurfaces(): funny lump size in maps/t.bsp"},
      {"draw indexes", [](Bytes &b) { Grow(b, 11, 1); }, "R_LoadSurfaces(): funny lump size in maps/t.bsp"},
      {"leaf surfaces", [](Bytes &b) { Grow(b, 5, 1); }, "R_LoadMarksurfaces(): funny lump size in maps/t.bsp"},
      {"nodes", [](Bytes &b) { Grow(b, 3, 1); }, "R_LoadNodesAndLeafs(): funny lump size in maps/t.bsp"},
      {"leafs", [](Bytes &b) { Grow(b, 4, 1); }, "R_LoadNodesAndLeafs(): funny lump size in maps/t.bsp"},
      {"models", [](Bytes &b) { Grow(b, 7, 1); }, "R_LoadSubmodels(): funny lump size in maps/t.bsp"},
      {"surface type", [](Bytes &b) { Put32(b, At(b, 13, 104, kFace, 2), 5); }, "Bad surfaceType 5"},
      {"shader number", [](Bytes &b) { Put32(b, At(b, 13, 104, kFace, 0), 9); },
       "ShaderForShaderNum: bad num 9"},
      {"fog number", [](Bytes &b) { Put32(b, At(b, 13, 104, kFace, 1), 1); },
       "R_LoadSurfaces: maps/t.bsp: surface 3 has bad fog 1 of 1"},
      {"fog number below -1", [](Bytes &b) { Put32(b, At(b, 13, 104, kSoup, 1), -2); },
       "R_LoadSurfaces: maps/t.bsp: surface 1 has bad fog -2 of 1"},
      {"vertexes past the lump",
       [](Bytes &b) { Put32(b, At(b, 13, 104, kFace, 3), LumpLength(b, 10) / 44 - 3); },
       nullptr},
      {"negative vertex count", [](Bytes &b) { Put32(b, At(b, 13, 104, kSoup, 4), -1); },
       "R_LoadSurfaces: maps/t.bsp: surface 1 has bad vertexes 9+-1 of 108"},
      {"indexes past the lump", [](Bytes &b) { Put32(b, At(b, 13, 104, kFace, 6), 100000); },
       nullptr},
      {"negative first index", [](Bytes &b) { Put32(b, At(b, 13, 104, kFace, 5), -3); },
       "R_LoadSurfaces: maps/t.bsp: surface 3 has bad indexes -3+6 of 147"},
      {"face index at its vertex count",
       [](Bytes &b) { Put32(b, (size_t)LumpOffset(b, 11) + 4 * Get32(b, At(b, 13, 104, kFace, 5)), 4); },
       "R_LoadSurfaces: maps/t.bsp: face 3 has bad index 4 of 4 vertexes"},
      {"soup index at numVerts",
       [](Bytes &b) { Put32(b, (size_t)LumpOffset(b, 11) + 4 * Get32(b, At(b, 13, 104, kSoup, 5)), 3); },
       "Bad index in triangle surface"},
      {"soup index -1",
       [](Bytes &b) { Put32(b, (size_t)LumpOffset(b, 11) + 4 * Get32(b, At(b, 13, 104, kSoup, 5)), -1); },
       "Bad index in triangle surface"},
      {"patch 67 wide", [](Bytes &b) { Put32(b, At(b, 13, 104, kPatch, 24), 67); },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 67x3"},
      {"patch of 1089 points",
       [](Bytes &b) {
         // 33 is odd, so neither side breaks the rule seen in the rows for 2 and 4; the 33 x 33 =
         // 1089 points together are what is refused.
         Put32(b, At(b, 13, 104, kPatch, 24), 33);
         Put32(b, At(b, 13, 104, kPatch, 25), 33);
       },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 33x33"},
      {"patch of no rows", [](Bytes &b) { Put32(b, At(b, 13, 104, kPatch, 25), 0); },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 3x0"},
      {"patch points past the lump",
       [](Bytes &b) {
         // 104 + 1 = 105 lies within the 108 vertexes, so a range check on the record alone would
         // pass. The nine points of the patch would end at 113, which is why they are compared
         // with the vertex count as well.
         Put32(b, At(b, 13, 104, kPatch, 3), 104);
         Put32(b, At(b, 13, 104, kPatch, 4), 1);
       },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has 3x3 points but 1 vertexes"},
      {"patch points past its vertexes", [](Bytes &b) { Put32(b, At(b, 13, 104, kPatch, 4), 8); },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has 3x3 points but 8 vertexes"},
      {"patch 2 wide", [](Bytes &b) { Put32(b, At(b, 13, 104, kPatch, 24), 2); },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 2x3"},
      {"patch 4 high", [](Bytes &b) { Put32(b, At(b, 13, 104, kPatch, 25), 4); },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 3x4"},
      {"patch of one row", [](Bytes &b) { Put32(b, At(b, 13, 104, kPatch, 25), 1); },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 3x1"},
      {"hidden patch 2 wide",
       [](Bytes &b) {
         // Word 16 follows the 64-byte name in the shader record and holds its surface flags. The
         // patch size is checked even when the shader hides the patch.
         Put32(b, At(b, 1, 72, 0, 16), 0x80);  // nodraw
         Put32(b, At(b, 13, 104, kPatch, 24), 2);
       },
       "R_LoadSurfaces: maps/t.bsp: patch 0 has bad size 2x3"},
      {"leaf surface", [](Bytes &b) { Put32(b, At(b, 5, 4, 0), 200); },
       nullptr},
      {"negative leaf surface", [](Bytes &b) { Put32(b, At(b, 5, 4, 1), -1); },
       nullptr},
      {"node plane", [](Bytes &b) { Put32(b, At(b, 3, 36, 0, 0), 9999); }, nullptr},
      {"node child past the nodes", [](Bytes &b) { Put32(b, At(b, 3, 36, 0, 1), 9999); },
       "R_LoadNodesAndLeafs: maps/t.bsp: node 0 has bad child 9999"},
      {"node child past the leafs", [](Bytes &b) { Put32(b, At(b, 3, 36, 0, 2), -9999); },
       "R_LoadNodesAndLeafs: maps/t.bsp: node 0 has bad child -9999"},
      {"node child the root", [](Bytes &b) { Put32(b, At(b, 3, 36, 0, 1), 0); },
       "R_LoadNodesAndLeafs: maps/t.bsp: node 0 is a child of two nodes"},
      {"leaf's surfaces past the list", [](Bytes &b) { Put32(b, At(b, 4, 48, 0, 9), 100000); },
       nullptr},
      {"leaf's negative first surface", [](Bytes &b) { Put32(b, At(b, 4, 48, 0, 8), -1); },
       nullptr},
      {"leaf cluster -2", [](Bytes &b) { Put32(b, At(b, 4, 48, 1, 0), -2); },
       "R_LoadNodesAndLeafs: maps/t.bsp: leaf 1 has bad cluster -2"},
      {"leaf area 256", [](Bytes &b) { Put32(b, At(b, 4, 48, 1, 1), 256); },
       "R_LoadNodesAndLeafs: maps/t.bsp: leaf 1 has bad area 256"},
      {"leaf area -2", [](Bytes &b) { Put32(b, At(b, 4, 48, 1, 1), -2); },
       "R_LoadNodesAndLeafs: maps/t.bsp: leaf 1 has bad area -2"},
      {"no nodes", [](Bytes &b) { SetLump(b, 3, LumpOffset(b, 3), 0); },
       "R_LoadNodesAndLeafs: maps/t.bsp has no nodes"},
      {"no leafs", [](Bytes &b) { SetLump(b, 4, LumpOffset(b, 4), 0); },
       "R_LoadNodesAndLeafs: maps/t.bsp has no leafs"},
      {"no models", [](Bytes &b) { SetLump(b, 7, LumpOffset(b, 7), 0); },
       "R_LoadSubmodels: maps/t.bsp has no models"},
      {"model surfaces", [](Bytes &b) { Put32(b, At(b, 7, 40, 1, 7), 1000); }, nullptr},
      {"model negative surfaces", [](Bytes &b) { Put32(b, At(b, 7, 40, 0, 6), -1); }, nullptr},
      {"fog brush", [](Bytes &b) { Put32(b, At(b, 12, 72, 0, 16), 5); }, "fog brushNumber out of range"},
      {"fog brush negative", [](Bytes &b) { Put32(b, At(b, 12, 72, 0, 16), -1); },
       "fog brushNumber out of range"},
      {"fog brush's sides", [](Bytes &b) { Put32(b, At(b, 8, 12, 3, 0), LumpLength(b, 9) / 8 - 5); },
       "fog brush sideNumber out of range"},
      {"fog brush's negative side", [](Bytes &b) { Put32(b, At(b, 8, 12, 3, 0), -1); },
       "fog brush sideNumber out of range"},
      {"fog brush of five sides", [](Bytes &b) { Put32(b, At(b, 8, 12, 3, 1), 5); },
       "R_LoadFogs: maps/t.bsp: fog 0 has brush 3 of 5 sides"},
      {"fog brush's sides past the lump", [](Bytes &b) { Put32(b, At(b, 8, 12, 3, 1), 1000); },
       "fog brush sideNumber out of range"},
      {"plane distance infinite", [](Bytes &b) { PutF(b, At(b, 2, 16, 3, 3), INFINITY); },
       "R_LoadPlanes: maps/t.bsp: plane 3 is not finite"},
      {"plane normal NaN", [](Bytes &b) { PutF(b, At(b, 2, 16, 0, 1), NAN); },
       "R_LoadPlanes: maps/t.bsp: plane 0 is not finite"},
      {"model bounds NaN", [](Bytes &b) { PutF(b, At(b, 7, 40, 1, 0), NAN); },
       "R_LoadSubmodels: maps/t.bsp: model 1 has bad bounds"},
      {"world bounds infinite", [](Bytes &b) { PutF(b, At(b, 7, 40, 0, 5), -INFINITY); },
       "R_LoadSubmodels: maps/t.bsp: model 0 has bad bounds"},
      {"fog side's plane", [](Bytes &b) { Put32(b, At(b, 9, 8, Get32(b, At(b, 8, 12, 3, 0)) + 2, 0), 5000); },
       "R_LoadFogs: maps/t.bsp: fog 0 has brush side 20 with bad plane 5000"},
      {"fog visible side's plane",
       [](Bytes &b) { Put32(b, At(b, 9, 8, Get32(b, At(b, 8, 12, 3, 0)) + 5, 0), -7); },
       "R_LoadFogs: maps/t.bsp: fog 0 has brush side 23 with bad plane -7"},
      {"visibility of 4 bytes", [](Bytes &b) { SetLump(b, 16, LumpOffset(b, 16), 4); },
       "R_LoadVisibility: maps/t.bsp: lump of 4 bytes has no header"},
      {"visibility negative clusters", [](Bytes &b) { Put32(b, At(b, 16, 0, 0, 0), -1); },
       "R_LoadVisibility: maps/t.bsp: bad counts (-1 clusters, 1 bytes a row)"},
      {"visibility negative rows", [](Bytes &b) { Put32(b, At(b, 16, 0, 0, 1), -1); },
       nullptr},
      {"visibility rows too short for the clusters", [](Bytes &b) { Put32(b, At(b, 16, 0, 0, 0), 9); },
       "R_LoadVisibility: maps/t.bsp: rows of 1 bytes cannot hold 9 clusters"},
      {"visibility rows past the lump", [](Bytes &b) { Put32(b, At(b, 16, 0, 0, 1), 4); },
       nullptr},
      {"visibility fewer clusters than the leaves", [](Bytes &b) { Put32(b, At(b, 16, 0, 0, 0), 1); },
       "R_LoadVisibility: maps/t.bsp: leaf 1 has cluster 1 of 1"},
  };
  for (const Damage &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes = good;
    row.change(bytes);
    // A load, even a refused one, blocks the next until a new registration. Without these two
    // calls each row would report a redundant load instead of its own damage.
    Hunk_Clear();
    Start();
    const std::string message = Load(bytes);
    if (row.message) {
      EXPECT_EQ(message, row.message);
    } else {
      EXPECT_NE(message, "(no error)");
      EXPECT_THAT(message, ::testing::StartsWith("R_Load")) << message;
    }
    EXPECT_EQ(trw.current, nullptr);
    EXPECT_EQ(tr.world, nullptr);
  }
  // and the next level loads
  Hunk_Clear();
  Start();
  EXPECT_EQ(Load(good), "(no error)") << printed_;
}

TEST_F(WorldTest, LumpsAtTheirLimitsAreAccepted) {
  // A directory of empty lumps passes the header checks and is refused only for its
  // missing tree.
  Bytes header(144, 0);
  // The header takes 8 + 17 x 8 = 144 bytes, so this file is header only, one byte longer than the
  // one refused as truncated. With the version set and each lump at offset 0 and length 0, the
  // node loader is the first to object.
  Put32(header, 4, 46);
  EXPECT_EQ(Load(header), "R_LoadNodesAndLeafs: maps/t.bsp has no nodes");

  Bytes good = RichMap();
  // the last lump ends at the file's end
  ASSERT_EQ((size_t)LumpOffset(good, 16) + LumpLength(good, 16), good.size());
  // an empty lump anywhere inside the file
  SetLump(good, 6, 17, 0);
  Hunk_Clear();
  Start();
  // Lump 6 now starts at byte 17, inside the directory and off any 4-byte boundary; with a length
  // of 0 it is still accepted.
  EXPECT_EQ(Load(good), "(no error)") << printed_;
  EXPECT_NE(trw.current, nullptr);

  // an 88-byte vertex lump: two vertexes, for a soup of one triangle that uses them
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-16, -16, -16}, maxs[3] = {16, 16, 16};
  b.AddBox(mins, maxs, 0);
  mapwriter::DrawSurface soup;
  soup.surface.type = 3;
  soup.verts.resize(2);
  // Index 1 is used twice, so all three indexes stay below the vertex count of 2 and the soup
  // passes the index check with a triangle of no area.
  soup.indexes = {0, 1, 1};
  b.AddSurface(soup);
  Bytes small = mapwriter::Serialize(b.Build());
  ASSERT_EQ(LumpLength(small, 10), 88);
  Hunk_Clear();
  Start();
  EXPECT_EQ(Load(small), "(no error)") << printed_;
}

// A load counts as soon as it is tried. The version error comes after the load has been marked, so
// the good map that follows is refused as redundant until Hunk_Clear and Start lift the mark.
TEST_F(WorldTest, ASecondLoadIsRefusedUntilANewRegistration) {
  Bytes bad = RichMap();
  Put32(bad, 4, 45);
  EXPECT_EQ(Load(bad), "RE_LoadWorldMap: maps/t.bsp has wrong version number (45 should be 46)");
  EXPECT_EQ(Load(RichMap()), "ERROR: attempted to redundantly load world map");
  Hunk_Clear();
  Start();
  EXPECT_EQ(Load(RichMap()), "(no error)");
  EXPECT_EQ(Load(RichMap()), "ERROR: attempted to redundantly load world map");
  // This file does not exist, yet the redundant-load error wins, so that check comes before the
  // file is read. After a new registration the same call reports the missing file.
  EXPECT_EQ(CatchDrop([&] { re->LoadWorldMap("maps/none.bsp"); }),
            "ERROR: attempted to redundantly load world map");
  Hunk_Clear();
  Start();
  EXPECT_EQ(CatchDrop([&] { re->LoadWorldMap("maps/none.bsp"); }),
            "RE_LoadWorldMap: couldn't load maps/none.bsp");
}

// Compares the loaded world with RichMap's contents. The totals follow from its builder calls:
// four boxes give 4 x 6 = 24 faces, and one patch, one soup and one flare bring that to 27
// surfaces.
TEST_F(WorldTest, TheWorldRecordHoldsWhatTheFileSays) {
  ASSERT_EQ(Load(RichMap(), "rich"), "(no error)") << printed_;
  EXPECT_THAT(printed_, ::testing::HasSubstr("...loaded 24 faces, 1 meshes, 1 trisurfs, 1 flares\n"));
  const world_t *w = trw.current;
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->name, "maps/rich.bsp");
  EXPECT_STREQ(w->shortName, "rich");
  EXPECT_STREQ(tr.worldBaseName, "rich");
  EXPECT_GT(w->hunkBytes, 0);
  // One fog in the file gives 2, because index 0 is kept for surfaces without fog and the file's
  // fog n becomes n + 1.
  EXPECT_EQ(w->numFogs, 2);
  EXPECT_EQ(w->numSurfaces, 27);
  // soups and flares carry no fog here; fogNum -1 is fog index 0
  EXPECT_EQ(w->surfaces[kSoup].fogIndex, 0);
  EXPECT_EQ(*w->surfaces[kPatch].data, SF_GRID);
  EXPECT_EQ(*w->surfaces[kSoup].data, SF_TRIANGLES);
  EXPECT_EQ(*w->surfaces[kFlare].data, SF_FLARE);
  EXPECT_EQ(*w->surfaces[kFace].data, SF_FACE);
  const flareSurface_t *flare = (const flareSurface_t *)w->surfaces[kFlare].data;
  EXPECT_EQ(flare->origin[2], 64.0f);
  EXPECT_EQ(flare->color[0], 1.0f);
  EXPECT_EQ(flare->normal[2], -1.0f);
  const triangleSurface_t *soup = (const triangleSurface_t *)w->surfaces[kSoup].data;
  EXPECT_EQ(soup->numVerts, 3);
  EXPECT_EQ(soup->bounds[1][0], 20.0f);
  EXPECT_EQ(soup->bounds[0][2], 8.0f);

  // nodes first, leaves behind them, every leaf's parent chain ends at the root
  EXPECT_GT(w->numInnerNodes, 0);
  // Node 0 is the root and has no parent, so the walk starts at 1. The limit of 100 steps keeps
  // the test from hanging if parent links ever form a ring.
  for (int i = 1; i < w->numNodes; i++) {
    const worldNode_t *n = &w->nodes[i];
    int steps = 0;
    while (n->parent && steps < 100) n = n->parent, steps++;
    EXPECT_EQ(n, &w->nodes[0]) << i;
  }
  for (int i = w->numInnerNodes; i < w->numNodes; i++) EXPECT_EQ(w->nodes[i].contents, 0);

  // brush models "*0" and "*1" in the model table with their bounds
  EXPECT_EQ(w->numBrushModels, 2);
  // Slot 0 is the model that bad handles fall back to, so brush model n has handle n + 1 and "*1"
  // is handle 2. With three slots, -1 and 3 are the nearest handles outside the table.
  EXPECT_EQ(trModels.numModels, 3);
  const model_t *m1 = R_ModelForHandle(2);
  EXPECT_STREQ(m1->name, "*1");
  EXPECT_EQ(m1->type, MOD_BRUSH);
  vec3_t mins, maxs;
  re->GetModelBounds(2, mins, maxs);
  EXPECT_EQ(mins[0], -64.0f);
  EXPECT_EQ(maxs[1], 132.0f);
  EXPECT_EQ(R_ModelForHandle(-1), trModels.models[0]);
  EXPECT_EQ(R_ModelForHandle(3), trModels.models[0]);
  re->GetModelBounds(0, mins, maxs);
  EXPECT_EQ(maxs[2], 0.0f);
  EXPECT_EQ(m1->bmodel->numSurfaces, 6);
  // The world owns surfaces 0 to 20, three added ones and 18 box faces, so the second model's six
  // start at 21.
  EXPECT_EQ(m1->bmodel->firstSurface, &w->surfaces[21]);
}

// A map of one box with the given surfaces added to the world.
Bytes WithSurfaces(const std::vector<mapwriter::DrawSurface> &surfaces, int fogs = 0,
                   const std::string &entities = "") {
  // DrawBrushFaces is not called, so the box adds no faces and surface i of the loaded world is
  // the i-th one passed in.
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-128, -128, -128}, maxs[3] = {128, 128, 128};
  b.AddBox(mins, maxs, 0);
  for (int i = 0; i < fogs; i++) {
    const float f0[3] = {(float)i, 0, 0}, f1[3] = {(float)i + 1, 1, 1};
    b.AddFog("textures/test/fog" + std::to_string(i), f0, f1);
  }
  for (const auto &s : surfaces) b.AddSurface(s);
  if (!entities.empty()) b.SetEntities(entities);
  return mapwriter::Serialize(b.Build());
}

// Spreads the points on a circle of radius 64 at height 5. Each point carries its number in st[0]
// and in the first colour byte, so a test can tell which point a loaded value came from. The
// normal is stored as given and need not match the circle's plane.
mapwriter::DrawSurface Face(int points, const std::vector<int32_t> &indexes, float nx = 0,
                            float ny = 0, float nz = 1) {
  mapwriter::DrawSurface d;
  d.surface.type = 1;
  d.surface.vectors[2][0] = nx;
  d.surface.vectors[2][1] = ny;
  d.surface.vectors[2][2] = nz;
  for (int i = 0; i < points; i++) {
    mapwriter::DrawVert v;
    v.xyz[0] = std::cos(i * 6.2831853f / points) * 64;
    v.xyz[1] = std::sin(i * 6.2831853f / points) * 64;
    v.xyz[2] = 5;
    v.st[0] = (float)i;
    v.color[0] = (uint8_t)i;
    d.verts.push_back(v);
  }
  d.indexes = indexes;
  return d;
}

TEST_F(WorldTest, FacesKeepSixtyFourPointsAndOrderTheirTriangles) {
  // 65 points: a fan; the triangles over point 64 are left out
  std::vector<int32_t> fan;
  // i runs from 1 to 63, which gives 63 triangles; only {0, 63, 64} uses point 64. Dropping it
  // leaves 62 x 3 = 186 indexes.
  for (int i = 1; i + 1 < 65; i++) fan.insert(fan.end(), {0, i, i + 1});
  ASSERT_EQ(Load(WithSurfaces({Face(65, fan), Face(6, {3, 4, 5, 0, 1, 2}), Face(3, {2, 1, 0}),
                               Face(4, {2, 3, 0, 1, 2, 0, 0, 1, 3}, -1, 0, 0),
                               Face(4, {0, 1, 2}, 0, 1, 0)})),
            "(no error)");
  EXPECT_THAT(printed_, ::testing::HasSubstr("WARNING: MAX_FACE_POINTS exceeded: 65\n"));
  const world_t *w = trw.current;
  const faceSurface_t *big = (const faceSurface_t *)w->surfaces[0].data;
  EXPECT_EQ(big->numVerts, 64);
  EXPECT_EQ(big->numIndexes, 62 * 3);  // the last triangle used point 64
  EXPECT_EQ(w->surfaces[0].shader, tr.defaultShader);
  const int32_t *bi = R_FaceIndexes((faceSurface_t *)big);
  for (int i = 0; i < big->numIndexes; i++) EXPECT_LT(bi[i], 64);
  // Floats 0 to 2 of a point are its position and float 3 is st[0], so this reads the number of
  // the last kept point. Float 7 holds the colour as four packed bytes, hence the memcpy below.
  EXPECT_EQ((big->points + 63 * FACE_POINT_FLOATS)[3], 63.0f);
  byte colour[4];
  memcpy(colour, (big->points + 10 * FACE_POINT_FLOATS) + 7, 4);
  EXPECT_EQ(colour[3], 255);

  const auto indexes = [&](int s) {
    faceSurface_t *f = (faceSurface_t *)w->surfaces[s].data;
    const int32_t *p = R_FaceIndexes(f);
    return std::vector<int32_t>(p, p + f->numIndexes);
  };
  // Triangles are ordered by the sum of their indexes: {3, 4, 5} sums to 12 and {0, 1, 2} to 3, so
  // the second comes first. The order inside a triangle stays, since changing it could reverse the
  // winding.
  EXPECT_EQ(indexes(1), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(indexes(2), (std::vector<int32_t>{2, 1, 0}));
  // sums 5, 3, 4: sorted, equal sums would keep their order
  EXPECT_EQ(indexes(3), (std::vector<int32_t>{1, 2, 0, 0, 1, 3, 2, 3, 0}));

  const faceSurface_t *f4 = (const faceSurface_t *)w->surfaces[4].data;
  // The normal comes from the surface record, not from the points. Point 0 is (64, 0, 5), so its
  // dot product with (0, 1, 0) is its y, which is 0.
  EXPECT_EQ(f4->plane[1], 1.0f);
  EXPECT_FLOAT_EQ(f4->plane[3], f4->points[1]);  // dist through point 0
  // planes: exactly 1.0 on an axis is axial, -1.0 is not
  int seen = 0;
  // The box has sides facing both ways along each axis. signbits has bit 0 set for a negative x.
  // seen collects one bit for each kind of plane, so the test cannot pass without having met both.
  for (int i = 0; i < w->numPlanes; i++) {
    const plane_t &p = w->planes[i];
    if (p.normal[0] == -1.0f) {
      EXPECT_EQ(p.type, PLANE_NON_AXIAL);
      EXPECT_EQ(p.signbits, 1);
      seen |= 1;
    } else if (p.normal[1] == 1.0f) {
      EXPECT_EQ(p.type, PLANE_Y);
      EXPECT_EQ(p.signbits, 0);
      seen |= 2;
    }
  }
  EXPECT_EQ(seen, 3);
}

// A surface's fog index is the file's number plus 1, with 0 for none. 30 becomes 31 and still
// counts; 31 and 39 would become 32 and 40, above the limit, and turn into 0. The map still loads,
// and its 40 fogs plus slot 0 make 41.
TEST_F(WorldTest, FogsAboveThirtyOneDrawUnfogged) {
  std::vector<mapwriter::DrawSurface> surfaces;
  for (int fog : {-1, 0, 30, 31, 39}) {
    mapwriter::DrawSurface s = Face(3, {0, 1, 2});
    s.surface.fog = fog;
    surfaces.push_back(s);
  }
  Set("developer", "1");
  ASSERT_EQ(Load(WithSurfaces(surfaces, 40)), "(no error)") << printed_;
  const world_t *w = trw.current;
  EXPECT_EQ(w->numFogs, 41);
  const int expected[] = {0, 1, 31, 0, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(w->surfaces[i].fogIndex, expected[i]) << i;
  EXPECT_THAT(printed_, ::testing::HasSubstr("has 40 fogs; those above 31 draw unfogged\n"));
}

// Checks the colour arithmetic; alpha is left alone throughout. The shift is r_mapOverBrightBits
// less tr.overbrightBits, so "2" doubles and "1" changes nothing. 200, 100, 50 doubled is 400,
// 200, 100, which is scaled by 255 / 400 to keep its hue, giving 255, 127, 63. Full grey turns
// that into 149 in each channel, and 0.5 goes halfway: (255 + 149) / 2 = 202.
TEST_F(WorldTest, VertexColoursGoThroughTheOverbrightShiftAndGreyScale) {
  mapwriter::DrawSurface s = Face(3, {0, 1, 2});
  const uint8_t colours[3][4] = {{200, 100, 50, 7}, {255, 0, 0, 9}, {10, 20, 30, 11}};
  for (int i = 0; i < 3; i++) memcpy(s.verts[(size_t)i].color, colours[i], 4);
  // Face made this a type 1 surface; as type 3 it loads as a soup, whose vertexes keep the colour
  // as separate bytes the test can read.
  s.surface.type = 3;
  const Bytes map = WithSurfaces({s});
  const struct {
    const char *overBright, *grey;
    uint8_t expect[3][4];
  } cases[] = {
      {"2", "0", {{255, 127, 63, 7}, {255, 0, 0, 9}, {20, 40, 60, 11}}},
      {"2", "1", {{149, 149, 149, 7}, {54, 54, 54, 9}, {37, 37, 37, 11}}},
      {"2", "0.5", {{202, 138, 106, 7}, {154, 27, 27, 9}, {28, 38, 48, 11}}},
      {"1", "0", {{200, 100, 50, 7}, {255, 0, 0, 9}, {10, 20, 30, 11}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.overBright) + " " + c.grey);
    Set("r_mapOverBrightBits", c.overBright);
    Set("r_mapGreyScale", c.grey);
    Hunk_Clear();
    Start();
    // Has to be set before Load, which works out the shift from it.
    tr.overbrightBits = 1;
    ASSERT_EQ(Load(map), "(no error)");
    const triangleSurface_t *t = (const triangleSurface_t *)trw.current->surfaces[0].data;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(std::vector<int>(t->verts[i].color, t->verts[i].color + 4),
                std::vector<int>(c.expect[i], c.expect[i] + 4))
          << i;
    }
  }
}

}  // namespace

namespace {

using namespace worldtest;

// A fix applies only if the level name, the checksum of the shader lump and the old shader name
// all agree. The cases spoil the first two in turn and expect the old name to stay.
TEST_F(WorldTest, TheLevelShaderFixReplacesOneNameOfOneKnownLevel) {
  mapwriter::Builder b;
  for (int i = 0; i < 86; i++) {
    b.AddShader(i == 72 ? "textures/lvl/old" : "textures/lvl/s" + std::to_string(i), 0, 1);
  }
  const float mins[3] = {-16, -16, -16}, maxs[3] = {16, 16, 16};
  b.AddBox(mins, maxs, 0);
  const Bytes map = mapwriter::Serialize(b.Build());
  // The checksum covers the shader lump alone, 86 records of 72 bytes = 6192 bytes, so the rest of
  // the map does not affect it.
  const uint32_t crc = crc32_buffer(map.data() + LumpOffset(map, 1), 86 * 72);
  r_mapShaderFixes[0] = mapShaderFix_t{"Fixed", crc, "textures/lvl/old", "textures/lvl/new"};
  // The table is global, and the count is what brings its first entry into use. It goes back to 0
  // at the end to keep the fix out of other tests.
  r_numMapShaderFixes = 1;
  const struct {
    const char *level;
    uint32_t checksum;
    const char *name;
  } cases[] = {
      {"fixed", crc, "textures/lvl/new"},      // the level's name in any case
      {"other", crc, "textures/lvl/old"},      // another level
      {"fixed", crc + 1, "textures/lvl/old"},  // other contents
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    // The map stays the same for each case; the mismatch is made by changing the checksum in the
    // table.
    r_mapShaderFixes[0].checksum = c.checksum;
    Hunk_Clear();
    Start();
    ASSERT_EQ(Load(map, c.level), "(no error)");
    EXPECT_STREQ(trw.current->shaders[72].name, c.name);
  }
  r_numMapShaderFixes = 0;
}

}  // namespace
