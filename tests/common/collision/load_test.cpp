// Loading: the refusals with their texts, the repairs untidy real maps need, the
// checksum and the client's shortcut.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "common/files/files.h"
#include "tests/common/collision/cm_fixture.h"

using cmtest::Load;
using mapwriter::Map;

namespace {

// An MD4 written from the algorithm's definition, folded as the map checksum is:
// the four little-endian state words XORed.
uint32_t Md4Fold(const std::vector<uint8_t> &msg) {
  auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  auto rol = [](uint32_t v, int s) { return (v << s) | (v >> (32 - s)); };
  std::vector<uint8_t> m = msg;
  const uint64_t bits = (uint64_t)msg.size() * 8;
  // Padding adds one 0x80 byte, zeros up to 56 modulo 64, then the bit count in eight
  // little-endian bytes, so the total is a multiple of 64. A 55 byte message fits one block; a 56
  // byte one grows to 57, is filled to 120 and ends at 128, two blocks.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 0; i < 8; i++) m.push_back((uint8_t)(bits >> (8 * i)));
  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
      // The top byte is widened to unsigned before the shift, since a value of 0x80 or more
      // shifted by 24 would not fit a signed int.
      x[i] = m[off + 4 * i] | (m[off + 4 * i + 1] << 8) | (m[off + 4 * i + 2] << 16) |
             ((uint32_t)m[off + 4 * i + 3] << 24);
    }
    uint32_t a = a0, b = b0, c = c0, d = d0;
    const int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; i++) {
      uint32_t t = rol(a + F(b, c, d) + x[i], s1[i % 4]);
      // The registers move along one place, and the order of the assignments matters: each old
      // value is copied before it is overwritten.
      a = d, d = c, c = b, b = t;
    }
    for (int i = 0; i < 16; i++) {
      // The second round reads the words by columns: i = 0, 1, 2, 3 gives words 0, 4, 8, 12, and i
      // = 4 starts again at word 1.
      const int k = (i % 4) * 4 + i / 4;
      uint32_t t = rol(a + G(b, c, d) + x[k] + 0x5a827999u, s2[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    // The third round takes the words in the order of their index with its four bits reversed, so
    // 1 becomes 8 and 3 becomes 12.
    const int order[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; i++) {
      uint32_t t = rol(a + H(b, c, d) + x[order[i]] + 0x6ed9eba1u, s3[i % 4]);
      a = d, d = c, c = b, b = t;
    }
    // The state from before the block is added back in, which chains each block to the ones before
    // it.
    a0 += a, b0 += b, c0 += c, d0 += d;
  }
  return a0 ^ b0 ^ c0 ^ d0;
}

// A directory entry is eight bytes, offset then length, after the first eight bytes of the file.
// Lump 3 has its offset at byte 32 and its length at 36, and lump 16 ends at byte 144, the header
// size. The buffer must hold the full header, as nothing is checked here.
void SetLump(std::vector<uint8_t> &bytes, int lump, int32_t ofs, int32_t len) {
  Com_WriteLE32(bytes.data() + 8 + lump * 8, (uint32_t)ofs);
  Com_WriteLE32(bytes.data() + 12 + lump * 8, (uint32_t)len);
}
int32_t LumpOfs(const std::vector<uint8_t> &b, int lump) {
  return (int32_t)Com_ReadLE32(b.data() + 8 + lump * 8);
}
int32_t LumpLen(const std::vector<uint8_t> &b, int lump) {
  return (int32_t)Com_ReadLE32(b.data() + 12 + lump * 8);
}

// One damaged file: mutate edits the serialized bytes and message is the exact error expected. As
// mutate is a plain function pointer, the lambdas in the table cannot capture anything.
struct ByteCase {
  const char *what;
  void (*mutate)(std::vector<uint8_t> &);
  const char *message;
};

}  // namespace

// The undamaged room has to load first, so that a refusal further down can only come from the edit
// made by its case.
TEST(CmLoad, RefusesBrokenFilesWithTheirMessages) {
  const auto good = mapwriter::Serialize(cmtest::SmallRoom());
  ASSERT_EQ(Load(good), "(no error)");
  // Most edits change a single directory entry. In the overflow case 0x7fffff00 + 0x7fffff00 is
  // 0xfffffe00, which is -512 as a signed 32 bit sum and would slip under a plain comparison with
  // the file size. The funny sizes cut a length so that it is no multiple of the record size. The
  // visibility case borrows the offset of lump 1 to stay inside the file, with 7 bytes where the
  // header takes 8.
  const ByteCase cases[] = {
      {"143 bytes", [](std::vector<uint8_t> &b) { b.resize(143); },
       "CM_LoadMap: maps/test.bsp has truncated header"},
      {"bare header",
       [](std::vector<uint8_t> &b) {
         // With all entries zero, the lumps are empty but inside the file, so the version and
         // range checks pass and the empty shader lump is the first thing refused.
         b.assign(144, 0);
         Com_WriteLE32(b.data() + 4, 46);
       },
       "CMod_LoadShaders: map with no shaders"},
      {"version", [](std::vector<uint8_t> &b) { Com_WriteLE32(b.data() + 4, 47); },
       "CM_LoadMap: maps/test.bsp has wrong version number (47 should be 46)"},
      {"negative offset", [](std::vector<uint8_t> &b) { SetLump(b, 3, -4, 36); },
       "CM_LoadMap: maps/test.bsp has wrong lump[3] size/offset"},
      {"negative length", [](std::vector<uint8_t> &b) { SetLump(b, 5, 144, -1); },
       "CM_LoadMap: maps/test.bsp has wrong lump[5] size/offset"},
      {"past the end",
       [](std::vector<uint8_t> &b) { SetLump(b, 16, (int32_t)b.size() - 4, 8); },
       "CM_LoadMap: maps/test.bsp has wrong lump[16] size/offset"},
      {"sum overflows",
       [](std::vector<uint8_t> &b) { SetLump(b, 2, 0x7fffff00, 0x7fffff00); },
       "CM_LoadMap: maps/test.bsp has wrong lump[2] size/offset"},
      {"funny shaders",
       [](std::vector<uint8_t> &b) { SetLump(b, 1, LumpOfs(b, 1), LumpLen(b, 1) - 1); },
       "CMod_LoadShaders: funny lump size"},
      {"funny leaves",
       [](std::vector<uint8_t> &b) { SetLump(b, 4, LumpOfs(b, 4), LumpLen(b, 4) - 4); },
       "CMod_LoadLeafs: funny lump size"},
      {"funny planes",
       [](std::vector<uint8_t> &b) { SetLump(b, 2, LumpOfs(b, 2), LumpLen(b, 2) - 4); },
       "CMod_LoadPlanes: funny lump size"},
      {"funny nodes",
       [](std::vector<uint8_t> &b) { SetLump(b, 3, LumpOfs(b, 3), LumpLen(b, 3) - 4); },
       "CMod_LoadNodes: funny lump size"},
      {"funny brushes",
       [](std::vector<uint8_t> &b) { SetLump(b, 8, LumpOfs(b, 8), LumpLen(b, 8) - 4); },
       "CMod_LoadBrushes: funny lump size"},
      {"no leaves", [](std::vector<uint8_t> &b) { SetLump(b, 4, 144, 0); },
       "CMod_LoadLeafs: map with no leafs"},
      {"no planes", [](std::vector<uint8_t> &b) { SetLump(b, 2, 144, 0); },
       "CMod_LoadPlanes: map with no planes"},
      {"no models", [](std::vector<uint8_t> &b) { SetLump(b, 7, 144, 0); },
       "CMod_LoadSubmodels: map with no models"},
      {"no nodes", [](std::vector<uint8_t> &b) { SetLump(b, 3, 144, 0); },
       "CMod_LoadNodes: map has no nodes"},
      {"visibility head",
       [](std::vector<uint8_t> &b) { SetLump(b, 16, LumpOfs(b, 1), 7); },
       "CMod_LoadVisibility: lump of 7 bytes has no header"},
  };
  for (const auto &c : cases) {
    // A fresh copy for each case keeps the edits from adding up.
    auto bytes = good;
    c.mutate(bytes);
    EXPECT_EQ(Load(bytes), c.message) << c.what;
  }
  dvtest::PrintCapture quiet;
  int sum = 0;
  // The length of 144 covers the header alone, so the lumps of the room would lie past the end;
  // the expected text requires the name to be refused before that is noticed.
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_LoadMapFromBuffer("", good.data(), 144, false, &sum); }),
            "CM_LoadMap: NULL name");
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_LoadMap(nullptr, false, &sum); }), "CM_LoadMap: NULL name");
}

// One damaged map, edited before it is serialized, so the directory stays consistent and only the
// contents are wrong. A null message means that some error is required but its text is left open.
struct MapCase {
  const char *what;
  void (*mutate)(Map &);
  const char *message;
};

TEST(CmLoad, RefusesIndexesOutsideTheirLumps) {
  // The numbers in the texts follow from the room. The world holds brushes 0 to 3 and the door is
  // brush 4, hence 4+50 of 5. The short visibility lump is cut to 10 bytes, of which 8 are header,
  // leaving 2 for three rows of one byte.
  const MapCase cases[] = {
      {"side shader", [](Map &m) { m.sides[3].shader = 99; },
       "CMod_LoadBrushSides: bad shaderNum: 99"},
      {"brush shader", [](Map &m) { m.brushes[1].shader = -1; },
       "CMod_LoadBrushes: bad shaderNum: -1"},
      {"side plane", [](Map &m) { m.sides[2].plane = 5000; },
       "CMod_LoadBrushSides: brush side 2 has bad plane 5000"},
      {"brush sides", [](Map &m) { m.brushes[0].firstSide = (int)m.sides.size() - 2; },
       nullptr},
      {"node plane", [](Map &m) { m.nodes[0].plane = -3; },
       "CMod_LoadNodes: node 0 has bad plane -3"},
      {"node child leaf", [](Map &m) { m.nodes[0].children[1] = -1000; },
       "CMod_LoadNodes: node 0 has bad child -1000"},
      {"node child loop", [](Map &m) { m.nodes[1].children[0] = 0; },
       "CMod_LoadNodes: node 1 has bad child 0"},
      {"node two parents", [](Map &m) { m.nodes[0].children[0] = m.nodes[0].children[1] = 1; },
       "CMod_LoadNodes: node 1 is a child of two nodes"},
      {"node chain too deep",
       [](Map &m) {
         // Each node has the next one as its first child, and the negative children end in a leaf.
         // Nodes 0 to 4095 fill the 4096 permitted levels, so node 4096 is the first one too deep
         // although 4100 exist.
         m.nodes.resize(4100);
         for (int i = 0; i < 4100; i++) {
           m.nodes[i].plane = 0;
           m.nodes[i].children[0] = i + 1 < 4100 ? i + 1 : -1;
           m.nodes[i].children[1] = -1;
         }
       },
       "CMod_LoadNodes: node 4096 lies deeper than 4096 levels"},
      {"leaf brushes", [](Map &m) { m.leaves[0].numLeafBrushes = 100000; }, nullptr},
      {"leaf surfaces", [](Map &m) { m.leaves[1].firstLeafSurface = -2; }, nullptr},
      {"leaf surface value", [](Map &m) { m.leafSurfaces.push_back(7); },
       "CMod_LoadLeafSurfaces: entry 0 has bad surface 7 of 0"},
      {"model brushes", [](Map &m) { m.models[1].numBrushes = 50; },
       "CMod_LoadSubmodels: model 1 has bad brushes 4+50 of 5"},
      {"model surfaces", [](Map &m) { m.models[1].firstSurface = 3; },
       "CMod_LoadSubmodels: model 1 has bad surfaces 3+0 of 0"},
      {"too many areas", [](Map &m) { m.leaves[2].area = 256; },
       "CMod_LoadLeafs: leaf 2 has bad area 256 (at most 256 areas)"},
      {"cluster past leaves", [](Map &m) { m.leaves[0].cluster = 1 << 30; },
       "CMod_LoadLeafs: leaf 0 has bad cluster 1073741824"},
      {"vis rows short",
       [](Map &m) { m.visibility = mapwriter::Visibility(3, 1, {}); m.visibility.resize(10); },
       "CMod_LoadVisibility: 3 rows of 1 bytes exceed the lump's 2 bytes"},
      {"vis row narrow",
       [](Map &m) {
         // Rows of zero bytes cannot hold a bit for any cluster.
         m.visibility = mapwriter::Visibility((int)m.leaves.size(), 0, {});
       },
       nullptr},
      {"leaf cluster past vis",
       [](Map &m) { m.visibility = mapwriter::Visibility(1, 4, {{true}}); },
       "CMod_LoadVisibility: leaf 1 has cluster 1 of 1"},
      {"patch shader",
       [](Map &m) {
         m.surfaces.push_back({});
         // Type 2 marks the surface as a patch, which brings it to the patch loader and its shader
         // check.
         m.surfaces.back().type = 2;
         m.surfaces.back().shader = 40;
       },
       "CMod_LoadPatches: surface 0 has bad shaderNum: 40"},
      {"patch vertices",
       [](Map &m) {
         m.surfaces.push_back({});
         m.surfaces.back().type = 2;
         m.surfaces.back().patchWidth = 3;
         m.surfaces.back().patchHeight = 3;
         // Eight vertices of three floats each, one fewer than the nine a 3x3 patch needs.
         m.vertices.assign(8 * 3, 0.0f);
       },
       "CMod_LoadPatches: surface 0 has bad vertices 0+3x3 of 8"},
  };
  for (const auto &c : cases) {
    Map m = cmtest::SmallRoom();
    c.mutate(m);
    const std::string err = Load(m);
    if (c.message) {
      EXPECT_EQ(err, c.message) << c.what;
    } else {
      EXPECT_NE(err, "(no error)") << c.what;
    }
    // a refused load leaves nothing half-built behind
    EXPECT_EQ(CM_InlineModelCount(), 0) << c.what;
    // In the intact room p lies inside the floor, between z -16 and 0, and the way down from q
    // would be blocked. Leaf 0, no contents and a full fraction therefore show that no part of the
    // refused map is still in use.
    const vec3_t p = {1, 2, -8}, q = {1, 2, 100};
    EXPECT_EQ(CM_LeafForPoint(p), 0);
    EXPECT_EQ(CM_ContentsAtPoint(p, 0), 0);
    traceResult_t tr;
    CM_TraceBox(&tr, q, p, nullptr, nullptr, 0, CONTENTS_SOLID, false);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_STREQ(CM_EntityText(), "");
  }
}

// Model handles share their range with two temporary models, 254 for the capsule and 255 for the
// box, so a map can use handles 0 to 253. Counts of 255 and 256 are refused for that clash, and
// 257 for exceeding the model limit itself.
TEST(CmLoad, ModelCountLimits) {
  struct {
    int models;
    const char *message;
  } cases[] = {{254, "(no error)"},
               {255, "CMod_LoadSubmodels: 255 models, but handles from 254 on are the temporary "
                     "capsule and box (at most 254)"},
               {256, "CMod_LoadSubmodels: 256 models, but handles from 254 on are the temporary "
                     "capsule and box (at most 254)"},
               {257, "CMod_LoadSubmodels: MAX_SUBMODELS exceeded"}};
  for (const auto &c : cases) {
    Map m = cmtest::SmallRoom();
    // The room has two models; the added ones are copies of the door and refer to the same brush.
    m.models.resize((size_t)c.models, m.models[1]);
    EXPECT_EQ(Load(m), c.message) << c.models;
  }
  // The last case above was refused, so a map has to be loaded again before the accessors are
  // tried.
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  EXPECT_EQ(CM_InlineModelCount(), 2);
  EXPECT_EQ(cmtest::CatchDrop([] { CM_InlineModel(2); }), "CM_InlineModel: bad number");
  EXPECT_EQ(cmtest::CatchDrop([] { CM_LeafCluster(-1); }), "CM_LeafCluster: bad number");
  EXPECT_EQ(cmtest::CatchDrop([] { CM_LeafArea(100000); }), "CM_LeafArea: bad number");
  vec3_t mins, maxs;
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_GetModelBounds(-2, mins, maxs); }),
            "CM_ClipHandleToModel: bad handle -2");
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_GetModelBounds(7, mins, maxs); }),
            "CM_ClipHandleToModel: bad handle 2 < 7 < 256");
  // This text reports the handle plus 256, so 300 appears as 556.
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_GetModelBounds(300, mins, maxs); }),
            "CM_ClipHandleToModel: bad handle 556");
  // inline models are widened by a unit, the temporary box is not
  CM_GetModelBounds(1, mins, maxs);
  // The door spans x -64 to 64 and z 0 to 128, which a unit on each side turns into -65 and 129.
  EXPECT_EQ(mins[0], -65.0f);
  EXPECT_EQ(maxs[2], 129.0f);
  const vec3_t bm = {-3.5f, -2, -1}, bx = {4, 5, 6.25f};
  // The last argument picks the temporary model: false gives the box at 255, true the capsule at
  // 254. The box must return its bounds exactly, fractions included.
  EXPECT_EQ(CM_BoxModelForBounds(bm, bx, false), 255);
  CM_GetModelBounds(255, mins, maxs);
  EXPECT_TRUE(VectorCompare(mins, bm) && VectorCompare(maxs, bx));
  EXPECT_EQ(CM_BoxModelForBounds(bm, bx, true), 254);
}

TEST(CmLoad, RepairsLeafBrushesAndTakesUntidyLumps) {
  Com_ResetErrorState();
  com_developer = Cvar_Get("developer", "0", 0);
  // Developer output is on just for the load whose message is examined.
  Cvar_Set("developer", "1");
  Map m = cmtest::SmallRoom();
  ASSERT_GT(m.leafBrushes.size(), 5u);
  // An index of -1 is printed as ffffffff in the message and must be replaced by brush 0 instead
  // of refusing the map.
  m.leafBrushes[5] = -1;
  {
    // Load keeps a PrintCapture of its own and does not hand out its text, so its steps are
    // repeated here under a capture the test can read.
    dvtest::PrintCapture capture;
    int sum;
    const auto bytes = mapwriter::Serialize(m);
    CM_UnloadMap();
    Hunk_Clear();
    EXPECT_EQ(cmtest::CatchDrop([&] {
                CM_LoadMapFromBuffer("maps/test.bsp", bytes.data(), (int)bytes.size(), false, &sum);
              }),
              "(no error)");
    EXPECT_THAT(capture.text(), ::testing::HasSubstr("[5] invalid leaf brush ffffffff\n"));
  }
  Cvar_Set("developer", "0");
  EXPECT_EQ(cm.leafBrushes[5], 0);

  // odd offsets for every lump after an odd-length entity text, no terminating zero
  Map untidy = cmtest::SmallRoom();
  // The text is nine bytes long, so with an alignment of 1 the lumps behind it start at odd
  // places.
  untidy.entities = "{\"a\" \"b\"}";
  untidy.entityTerminator = false;
  untidy.lumpAlignment = 1;
  const auto bytes = mapwriter::Serialize(untidy);
  // Guards the test itself: if the writer aligned the lump after all, the load would prove nothing
  // about unaligned data.
  ASSERT_NE(LumpOfs(bytes, 1) % 4, 0);
  ASSERT_EQ(Load(bytes), "(no error)");
  EXPECT_STREQ(CM_EntityText(), "{\"a\" \"b\"}");
  const vec3_t in = {0, 0, -8};
  EXPECT_EQ(CM_ContentsAtPoint(in, 0), CONTENTS_SOLID);

  // rows padded beyond the bytes the clusters need
  Map padded = cmtest::SmallRoom();
  const int n = (int)padded.leaves.size();
  std::vector<std::vector<bool>> vis((size_t)n, std::vector<bool>((size_t)n, false));
  // Cluster 1 sees cluster 0 and nothing else, so its row has just bit 0 of the first byte set and
  // reads as 1. The row width must stay 12 as stored, or the rows after the first would be looked
  // up in the wrong place.
  vis[1][0] = true;
  padded.visibility = mapwriter::Visibility(n, 12, vis);
  ASSERT_EQ(Load(padded), "(no error)");
  EXPECT_EQ(CM_ClusterBytes(), 12);
  EXPECT_EQ(CM_PVSForCluster(1)[0], 1);
}

// The two patches use different shaders, so contents or flags taken from the wrong one would show.
TEST(CmLoad, CurvedPatchesTakeTheirShadersContentsAndFlags) {
  mapwriter::Builder b;
  b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
  b.AddShader("textures/base/slime", SURF_NODAMAGE, CONTENTS_SLIME);
  const float a[3] = {-32, -32, -32}, z[3] = {32, 32, 0};
  b.AddBox(a, z, 0);
  // the first collapses to a single point and keeps no facets
  b.AddPatch(0, 3, 3, std::vector<float>(27, 1.0f));
  std::vector<float> pts;
  // Nine points 32 units apart, row by row with x running fastest, form a flat 64 by 64 square at
  // z 0.
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      pts.insert(pts.end(), {i * 32.0f, j * 32.0f, 0});
    }
  }
  b.AddPatch(1, 3, 3, pts);
  ASSERT_EQ(Load(b.Build()), "(no error)");
  ASSERT_EQ(cm.numSurfaces, 2);
  // The collapsed patch must still have an entry, and both pointers are asserted here because they
  // are followed below.
  ASSERT_NE(cm.surfaces[0], nullptr);
  ASSERT_NE(cm.surfaces[1], nullptr);
  EXPECT_EQ(cm.surfaces[0]->collision->numFacets, 0);
  EXPECT_EQ(cm.surfaces[0]->contents, CONTENTS_SOLID);
  // The grid is flat, so all its cells are expected to merge into a single facet.
  EXPECT_EQ(cm.surfaces[1]->collision->numFacets, 1);
  EXPECT_EQ(cm.surfaces[1]->contents, CONTENTS_SLIME);
  EXPECT_EQ(cm.surfaces[1]->surfaceFlags, SURF_NODAMAGE);
}

TEST(CmLoad, ChecksumIsTheFoldedDigestOfTheFile) {
  mapwriter::Builder b;
  b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
  std::vector<Map> maps = {cmtest::SmallRoom()};
  for (int i = 0; i < 20; i++) {
    // Boxes are 30 wide and start 40 apart, so they never touch: box 2 covers x 80 to 110 and box
    // 3 starts at 120. A map is built after each added box, giving the digest a range of inputs.
    const float a[3] = {(float)(i * 40), 0, 0}, z[3] = {(float)(i * 40 + 30), 30, 30};
    b.AddBox(a, z, 0);
    maps.push_back(b.Build(1 + i % 3, i % 2 == 1));
  }
  for (const auto &m : maps) {
    const auto bytes = mapwriter::Serialize(m);
    int sum = 0;
    ASSERT_EQ(Load(bytes, "maps/test.bsp", false, &sum), "(no error)");
    // Md4Fold works on the whole file, header included, and shares no code with the loader, so
    // agreement is not a matter of one routine checking itself.
    EXPECT_EQ((uint32_t)sum, Md4Fold(bytes));
    EXPECT_EQ(CM_MapChecksum(), sum);
  }
}

// Client loads do not clear the map beforehand, so every step here starts from the state the
// previous one left, and the order of the steps is part of the test.
TEST(CmLoad, ClientLoadReusesTheServerLoad) {
  const auto room = mapwriter::Serialize(cmtest::SmallRoom());
  // The junk is longer than the header, but its version field reads 0x55555555 instead of 46, so
  // it must be refused whenever it is actually read. A success with it proves that the bytes were
  // skipped.
  const std::vector<uint8_t> junk(200, 0x55);
  int server = 0, client = 0;
  ASSERT_EQ(Load(room, "maps/room.bsp", false, &server), "(no error)");
  // the junk is never read: the name matches what the server loaded
  EXPECT_EQ(Load(junk, "maps/room.bsp", true, &client), "(no error)");
  EXPECT_EQ(client, server);
  EXPECT_EQ(CM_InlineModelCount(), 2);
  // the comparison is exact, case included
  EXPECT_NE(Load(junk, "maps/ROOM.bsp", true, &client), "(no error)");
  // a client load keeps no name, so the next client load reads again
  EXPECT_EQ(Load(room, "maps/room.bsp", true, &client), "(no error)");
  EXPECT_EQ(client, server);
  EXPECT_NE(Load(junk, "maps/room.bsp", true, &client), "(no error)");
}

TEST(CmLoad, LoadsThroughTheFileSystem) {
  com_developer = Cvar_Get("developer", "0", 0);
  dvtest::TempDir tmp;
  const auto room = mapwriter::Serialize(cmtest::SmallRoom());
  // This also creates the maps directory, so it has to come before the file is written.
  cmtest::StartFileSystem(tmp);
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before it is loaded.
  std::ofstream(tmp.path() / "base/yxdv4/maps/room.bsp", std::ios::binary)
      .write((const char *)room.data(), (std::streamsize)room.size());
  int sum = 0;
  dvtest::PrintCapture capture;
  Cvar_Set("developer", "1");
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_LoadMap("maps/room.bsp", false, &sum); }), "(no error)");
  Cvar_Set("developer", "0");
  EXPECT_THAT(capture.text(), ::testing::HasSubstr("CM_LoadMap( 'maps/room.bsp', 0 )\n"));
  EXPECT_EQ((uint32_t)sum, Md4Fold(room));
  EXPECT_STREQ(cm.name, "maps/room.bsp");
  EXPECT_EQ(cmtest::CatchDrop([&] { CM_LoadMap("maps/none.bsp", false, &sum); }),
            "CM_LoadMap: couldn't load maps/none.bsp");
  // The file system is shut down while the temporary directory object still exists.
  FS_Shutdown(true);
}

TEST(CmLoad, MapsFromTheWriterDescription) {
  // The entity line holds a backslash and an n as two characters, which keeps it on one line of
  // the description; the entity text compared below must have real line breaks in their place.
  const char *text =
      "# a floor, a wedge and a door\n"
      "shader textures/base/floor 0 1\n"
      "shader textures/base/ice 2 1\n"
      "box 0 -512 -512 -16 512 512 0\n"
      "cutbox 1 0 0 0 128 128 128 -1 0 1 0\n"
      "patch 0 3 3 -300 -300 200 -250 -300 200 -200 -300 200 -300 -250 200 -250 -250 200 "
      "-200 -250 200 -300 -200 200 -250 -200 200 -200 -200 200\n"
      "model\n"
      "box 0 -64 300 0 64 316 128\n"
      "areasplit 0\n"
      "vis\n"
      "entities {\\n\"classname\" \"worldspawn\"\\n}\\n\n";
  Map m;
  std::string error;
  ASSERT_TRUE(mapwriter::BuildFromText(text, &m, &error)) << error;
  ASSERT_EQ(Load(m), "(no error)");
  EXPECT_EQ(CM_InlineModelCount(), 2);
  EXPECT_EQ(CM_NumAreas(), 2);
  EXPECT_STREQ(CM_EntityText(), "{\n\"classname\" \"worldspawn\"\n}\n");
  // The cut plane -x + z = 0 gives -90 for the first point, inside the wedge, and 90 for the
  // second, outside. The door point is tested against model 1, as the door is not part of the
  // world.
  const vec3_t under = {100, 64, 10}, over = {10, 64, 100}, door = {0, 308, 64};
  EXPECT_EQ(CM_ContentsAtPoint(under, 0), CONTENTS_SOLID);
  EXPECT_EQ(CM_ContentsAtPoint(over, 0), 0);
  EXPECT_EQ(CM_ContentsAtPoint(door, 1), CONTENTS_SOLID);
  // The two points lie on either side of the area split at x 0.
  const vec3_t a = {-100, 0, 0}, b = {100, 0, 0};
  EXPECT_NE(CM_LeafArea(CM_LeafForPoint(a)), CM_LeafArea(CM_LeafForPoint(b)));
  traceResult_t t;
  // A point falls through the middle of the patch at z 200 and must stop an eighth of a unit above
  // it.
  const vec3_t high = {-250, -250, 300}, low = {-250, -250, 100};
  CM_TraceBox(&t, high, low, nullptr, nullptr, 0, -1, false);
  EXPECT_FLOAT_EQ(t.endPos[2], 200.125f);  // the patch
  const struct {
    const char *text;
    const char *error;
  } bad[] = {{"bogus 1\n", "line 1: unknown word 'bogus'"},
             {"shader x 0\n", "line 1: shader <name> <surfaceFlags> <contents>"},
             {"\nbox 0 1 2\n", "line 2: box <shader> <mins> <maxs>"},
             {"patch 0 3\n", "line 1: patch <shader> <width> <height> <points>"},
             {"patch 0 5 4\n", "line 1: a patch needs odd width and height of at least 3"},
             {"patch 0 1 3\n", "line 1: a patch needs odd width and height of at least 3"},
             {"patch 0 3 3 1 2 3\n", "line 1: a patch of 3x3 needs 27 coordinates"}};
  for (const auto &c : bad) {
    EXPECT_FALSE(mapwriter::BuildFromText(c.text, &m, &error));
    EXPECT_EQ(error, c.error);
  }
}
