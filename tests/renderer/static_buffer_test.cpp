// The static world buffer's per-frame side: queued items sorted into runs, long runs
// drawn from the device buffer, short ones copied into the frame's geometry buffer,
// and which shaders may be prebuilt at all.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_view.h"
#include "tests/renderer/world_fixture.h"

namespace {

using worldtest::WorldTest;

TEST(StaticBufferSort, SortsLikeTheStandardSort) {
  std::mt19937 random(3);
  // The sizes cover empty and single arrays and both sides of 32. A range of 3 fills the larger
  // arrays with duplicates, while the range of a million leaves few. The fixed seed makes a
  // failure repeatable.
  for (int n : {0, 1, 2, 31, 32, 33, 100, 1000, 5000}) {
    for (int range : {3, 1000000}) {
      std::vector<int32_t> v((size_t)n);
      for (auto &x : v) x = (int32_t)(random() % (uint32_t)range);
      std::vector<int32_t> expected = v;
      std::sort(expected.begin(), expected.end());
      R_SortIntArray(v.data(), n);
      EXPECT_EQ(v, expected) << n << " " << range;
    }
  }
  // Input in exactly reverse order, 4000 down to 1, is a classic bad case for simple partitioning
  // sorts.
  std::vector<int32_t> descending(4000);
  for (int i = 0; i < 4000; i++) descending[(size_t)i] = 4000 - i;
  R_SortIntArray(descending.data(), 4000);
  EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
}

// Sets up the global vbo by hand with eight items and no world, so that queueing, run building and
// drawing can be checked against known numbers.
class StaticBufferTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    memset(&vbo, 0, sizeof(vbo));
    // Items are numbered from 1, so there are nine slots for eight items and slot 0 stays empty.
    items_.assign(9, vboSurface_t{});
    int32_t first = 0, copy = 0;
    for (int i = 1; i <= 8; i++) {
      // Items 3 and 8 lie on either side of the limit of 319 indexes, below which a run is copied.
      // The others, at 200, are short alone and long when two or more join.
      const int32_t count = i == 3 ? 300 : i == 8 ? 320 : 200;
      // The ranges follow each other without gaps: items 1 to 8 start at indexes 0, 200, 400, 700,
      // 900, 1100, 1300 and 1500. The second value is the same place in bytes, four per index.
      items_[(size_t)i] = {first, copy, count, count};
      // The value of an index names its item and place, so item 3 holds 3000 to 3299 and an upload
      // can be traced back to its source.
      for (int k = 0; k < count; k++) indexes_.push_back((uint32_t)(i * 1000 + k));
      first += count;
      copy += count * 4;
    }
    queue_.assign(9, 0);
    runs_.assign(8, vboRun_t{});
    // vbo keeps bare pointers into the fixture's vectors. They are taken only after indexes_ has
    // been filled, and none of the vectors may grow afterwards, since a reallocation would leave
    // vbo pointing at freed memory.
    vbo.items = items_.data();
    vbo.itemCount = 8;
    vbo.queue = queue_.data();
    vbo.runs = runs_.data();
    vbo.maxRuns = (int32_t)runs_.size();
    vbo.indexCopy = indexes_.data();
    // The byte offset at which the shader's indexes start in the static buffer; it comes back in
    // the log as "BindIndexBuffer static 4096".
    shader_.vboIndexOffset = 4096;
  }
  // Queues the items, builds the runs and draws them; returns the back end's calls.
  std::vector<std::string> Draw(const std::vector<int32_t> &items) {
    // The order matters: the queue is emptied before the pushes, and the runs must be built from
    // the finished queue before they can be drawn. The log is cleared in between, so it holds the
    // calls of the last two steps.
    R_VBOQueueReset();
    for (int32_t i : items) R_VBOQueuePush(i);
    recbackend::Rec().calls.clear();
    recbackend::Rec().uploadedIndexes.clear();
    R_VBOBuildRuns();
    R_VBODrawQueued(&shader_);
    return recbackend::Rec().calls;
  }
  std::vector<vboSurface_t> items_;
  std::vector<int32_t> queue_;
  std::vector<vboRun_t> runs_;
  std::vector<uint32_t> indexes_;
  shader_t shader_{};
};

TEST_F(StaticBufferTest, ConsecutiveItemsBecomeOneRun) {
  // Pushed out of order, the items are sorted to 5, 6, 7. Their ranges 900 to 1099, 1100 to 1299
  // and 1300 to 1499 touch, so they join into 600 indexes from 900.
  EXPECT_EQ(Draw({7, 5, 6}), (std::vector<std::string>{"BindIndexBuffer static 4096",
                                                        "DrawIndexed 600 from 900"}));
  EXPECT_EQ(vbo.runCount, 1);
  EXPECT_EQ(vbo.copiedIndexCount, 0);
}

// A run is judged by its joined length. In the mixed batch 7, 1, 5, 6, item 1 has no queued
// neighbour and stays a run of 200, which is copied, while 5 to 7 make 600 and are drawn in place.
// The upload comes before either draw.
TEST_F(StaticBufferTest, ShortRunsAreCopiedAndLongOnesDrawnFromTheBuffer) {
  // 300 indexes are not above 319: copied into the frame's geometry buffer
  EXPECT_EQ(Draw({3}), (std::vector<std::string>{"UploadIndexes 300", "BindIndexBuffer geometry 0",
                                                 "DrawIndexed 300 from 0"}));
  // The first and last uploaded values show that the copy took item 3's own indexes and took them
  // all.
  EXPECT_EQ(recbackend::Rec().uploadedIndexes.front(), 3000u);
  EXPECT_EQ(recbackend::Rec().uploadedIndexes.back(), 3299u);
  // 320 is the shortest length drawn in place. It starts at 1500, the sum of the seven items
  // before it: six of 200 and one of 300.
  EXPECT_EQ(Draw({8}), (std::vector<std::string>{"BindIndexBuffer static 4096",
                                                 "DrawIndexed 320 from 1500"}));
  // a long run and a short one in one batch: one draw from each buffer
  EXPECT_EQ(Draw({7, 1, 5, 6}),
            (std::vector<std::string>{"UploadIndexes 200", "BindIndexBuffer static 4096",
                                      "DrawIndexed 600 from 900", "BindIndexBuffer geometry 0",
                                      "DrawIndexed 200 from 0"}));
}

TEST_F(StaticBufferTest, ShortRunsShareOneDraw) {
  // A different length for item 4 shows the order of the copies: item 1 with 200 goes first
  // although 4 was pushed first. Items 1 and 4 are not neighbours, so they stay two runs, yet they
  // lie side by side in the geometry buffer and need one draw.
  items_[4].numIndexes = 50;
  EXPECT_EQ(Draw({4, 1}), (std::vector<std::string>{"UploadIndexes 200", "UploadIndexes 50",
                                                    "BindIndexBuffer geometry 0",
                                                    "DrawIndexed 250 from 0"}));
  // Together these are 500 indexes, more than the limit, but the limit applies to each run alone,
  // so both are still copied.
  EXPECT_EQ(Draw({3, 1}), (std::vector<std::string>{"UploadIndexes 200", "UploadIndexes 300",
                                                    "BindIndexBuffer geometry 0",
                                                    "DrawIndexed 500 from 0"}));
}

TEST_F(StaticBufferTest, MoreItemsThanStaticSurfacesIsADrop) {
  R_VBOQueueReset();
  // Eight pushes fill the queue to vbo.itemCount, which is allowed. The ninth drops although the
  // item is a duplicate, so repeats count towards the limit, and although the test's array has a
  // ninth slot.
  for (int i = 1; i <= 8; i++) R_VBOQueuePush(i);
  EXPECT_EQ(CatchDrop([] { R_VBOQueuePush(1); }), "VBO queue overflow");
}

TEST_F(StaticBufferTest, ShadersWithTimeOrViewDependentLooksAreNotPrebuilt) {
  shaderStage_t stages[2]{};
  tcMod_t mods[2]{};
  // Returns the extra bytes per vertex for a shader that fits, or -1 for one that does not. Each
  // call starts from the same one-stage shader, which fits, so a single change decides the result.
  auto fits = [&](const std::function<void(shader_t &, shaderStage_t &)> &change) {
    shader_t shader{};
    shader.stageCount = 1;
    // The stage is reset for each case, but mods is not. Leftover types there do no harm because
    // numTexMods starts at 0 again.
    stages[0] = shaderStage_t{};
    stages[0].active = 1;
    stages[0].bundle[0].tcGen = 3;
    stages[0].bundle[0].rgbGen = 1;
    stages[0].bundle[0].texMods = mods;
    shader.stages[0] = &stages[0];
    change(shader, stages[0]);
    // vboExtraBytes is read only after the check has returned true, since the check is what fills
    // it in.
    return R_ShaderFitsStaticBuffer(&shader) ? shader.vboExtraBytes : -1;
  };
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &) {}), 0);
  // One colour array takes 4 bytes per vertex and each of the two coordinate arrays takes 8: 4 + 8
  // + 8 = 20.
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.vertexInputs = 0x2 | 0x10 | 0x20; }), 20);
  EXPECT_EQ(fits([](shader_t &sh, shaderStage_t &) { sh.numDeforms = 1; }), -1);
  // A shader without stages has nothing to prebuild and is refused, not accepted with 0 bytes.
  EXPECT_EQ(fits([](shader_t &sh, shaderStage_t &) { sh.stageCount = 0; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.depthFragment = 1; }), -1);
  // The change is in the second bundle, so looking at bundle 0 alone would miss it.
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[1].rgbGen = 8; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[0].alphaGen = 6; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[0].fogAdjust = 1; }), -1);
  // This tcGen is refused on its own but accepted in the next case, where vertexInputs has 0x200.
  // That bit adds no bytes of its own, so the result there is 0.
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.bundle[0].tcGen = 4; }), -1);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) {
              s.bundle[0].tcGen = 4;
              s.vertexInputs = 0x200;
            }),
            0);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) {
              s.bundle[0].numTexMods = 1;
              s.bundle[0].texMods[0].type = 3;  // scroll moves with time
            }),
            -1);
  // Texture modifications as such are no obstacle: two of these types pass, so the type of each
  // one decides.
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) {
              s.bundle[0].numTexMods = 2;
              s.bundle[0].texMods[0].type = 4;
              s.bundle[0].texMods[1].type = 1;
            }),
            0);
  // a second stage counts too; a missing first stage fails
  EXPECT_EQ(fits([&](shader_t &sh, shaderStage_t &) {
              stages[1] = stages[0];
              stages[1].vertexInputs = 0x4 | 0x40;
              sh.stages[1] = &stages[1];
              sh.stageCount = 2;
            }),
            12);
  EXPECT_EQ(fits([](shader_t &, shaderStage_t &s) { s.active = 0; }), -1);
}

}  // namespace

namespace {

using worldtest::Bytes;

// The builder on loaded worlds: which surfaces go in, the counts it finds, the layout
// of a shader's region, and how a frame's batch then queues items.
class WorldBufferTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::filesystem::create_directories(rftest::GameDir() + "/scripts");
  }
  // The scripts are removed after the base class has shut down, so that later tests do not load
  // this test's shaders.
  void TearDown() override {
    WorldTest::TearDown();
    std::filesystem::remove_all(rftest::GameDir() + "/scripts");
  }
  // Writes the scripts, restarts the renderer with three texture units and loads bytes.
  std::string LoadWith(const std::string &scripts, const Bytes &bytes) {
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before Start can look for it.
    std::ofstream(rftest::GameDir() + "/scripts/vbo.shader", std::ios::binary) << scripts;
    Hunk_Clear();
    Start();
    // Set after Start, so that Start cannot replace it, and before Load, which builds the buffer
    // only if there are enough units.
    glConfig.numTextureUnits = 8;
    return Load(bytes);
  }
};

// Two boxes of six faces and one curved patch, all with the given shader: 13 surfaces in the
// loaded world.
Bytes ShadedMap(const std::string &shader) {
  mapwriter::Builder b;
  b.AddShader(shader, 0, 1);
  const float mins[3] = {-64, -64, -64}, maxs[3] = {64, 64, 64};
  b.AddBox(mins, maxs, 0);
  const float m2[3] = {100, 0, 0}, x2[3] = {140, 40, 40};
  b.AddBox(m2, x2, 0);
  b.DrawBrushFaces();
  b.AddPatch(0, 3, 3, worldtest::BentPatch(0, 0, 64, 8, 32));
  return mapwriter::Serialize(b.Build());
}

// Adds up vertexes and indexes over the loaded surfaces independently and compares them with the
// builder's printed totals, its item list and the bytes it uploaded.
TEST_F(WorldBufferTest, StaticSurfacesAreCountedAsTessellationEmitsThem) {
  ASSERT_EQ(LoadWith("textures/vbo/plain\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n",
                     ShadedMap("textures/vbo/plain")),
            "(no error)")
      << printed_;
  const world_t *w = trw.current;
  int verts = 0, indexes = 0;
  for (int i = 0; i < w->numSurfaces; i++) {
    const surfaceType_t kind = *w->surfaces[i].data;
    if (kind == SF_FACE) {
      const faceSurface_t *f = (const faceSurface_t *)w->surfaces[i].data;
      verts += f->numVerts;
      indexes += f->numIndexes;
      // Item numbers start at 1, so 0 means that a surface is not in the static buffer.
      EXPECT_GT(f->vboItem, 0);
    } else if (kind == SF_GRID) {
      const gridSurface_t *g = (const gridSurface_t *)w->surfaces[i].data;
      int v = 0, n = 0;
      // A grid's size depends on how finely it is tessellated, so it is worked out again here and
      // must match what the builder reserved; otherwise the data would not fill its place exactly.
      R_GridTessellatedSize(g, &v, &n);
      EXPECT_EQ(v, g->vboExpectedVertexes);
      verts += v;
      indexes += n;
    }
  }
  EXPECT_THAT(printed_, ::testing::HasSubstr("...found 13 VBO surfaces (" + std::to_string(verts) +
                                             " vertexes, " + std::to_string(indexes) + " indexes)\n"));
  EXPECT_EQ(vbo.itemCount, 13);
  int itemIndexes = 0;
  // Runs from 1 to itemCount inclusive, as slot 0 holds no item.
  for (int j = 1; j <= vbo.itemCount; j++) itemIndexes += vbo.items[j].numIndexes;
  EXPECT_EQ(itemIndexes, indexes);
  EXPECT_EQ(recbackend::Calls("CreateStaticBuffer").size(), 1u);
  // The device must receive as many bytes as the builder counted, in a single buffer whose size is
  // a multiple of 32.
  EXPECT_EQ((int)recbackend::Rec().staticBuffer.size(), vbo.size);
  EXPECT_EQ(vbo.size % 32, 0);
}

TEST_F(WorldBufferTest, ARegionHoldsIndexesPositionsNormalsAndEachStagesArrays) {
  ASSERT_EQ(LoadWith("textures/vbo/two\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n"
                     "{\nmap $whiteimage\nblendfunc filter\ntcGen lightmap\nrgbGen identity\n}\n}\n",
                     ShadedMap("textures/vbo/two")),
            "(no error)")
      << printed_;
  const world_t *w = trw.current;
  const shader_t *s = w->surfaces[1].shader;
  ASSERT_TRUE(s->vboStatic);
  // This is the only shader with static surfaces, so its region starts at the beginning of the
  // buffer.
  EXPECT_EQ(s->vboIndexOffset, 0);
  // Indexes take 4 bytes each; positions and normals take 16 per vertex. The arrays follow each
  // other without padding, so each offset is the previous one plus the size of that array.
  EXPECT_EQ(s->vboPositionOffset, s->vboIndexTotal * 4);
  EXPECT_EQ(s->vboNormalOffset, s->vboPositionOffset + s->vboVertexTotal * 16);
  // Walks through the stage arrays in the order the builder lays them out. Within a stage all
  // colours come before all coordinates, and an array that vertexInputs does not ask for takes no
  // room.
  int32_t offset = s->vboNormalOffset + s->vboVertexTotal * 16, extra = 0;
  for (int st = 0; st < s->stageCount; st++) {
    const shaderStage_t *stage = s->stages[st];
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      if (stage->vertexInputs & (0x2u << b)) {
        EXPECT_EQ(stage->vboOffsets[b], offset) << st << " colour " << b;
        offset += s->vboVertexTotal * 4;
        extra += 4;
      }
    }
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      if (stage->vertexInputs & (0x10u << b)) {
        // Slots 0 to 2 of vboOffsets belong to the colours, so the coordinates start at slot 3.
        EXPECT_EQ(stage->vboOffsets[3 + b], offset) << st << " coordinates " << b;
        offset += s->vboVertexTotal * 8;
        extra += 8;
      }
    }
  }
  EXPECT_EQ(s->vboExtraBytes, extra);
  // The written counts must end exactly at the totals: less would leave part of the region unset,
  // more would run into the next array.
  EXPECT_EQ(s->vboIndexesWritten, s->vboIndexTotal);
  EXPECT_EQ(s->vboVertexesWritten, s->vboVertexTotal);
  // a face's positions and indexes where its item puts them, as the device gets them
  const auto &bytes = recbackend::Rec().staticBuffer;
  const faceSurface_t *face = nullptr;
  for (int i = 0; i < w->numSurfaces; i++) {
    const faceSurface_t *f = (const faceSurface_t *)w->surfaces[i].data;
    // The cast above is made for any kind of surface, but vboItem is read only after the kind has
    // proved to be SF_FACE. The face with the lowest item number is kept.
    if (*w->surfaces[i].data == SF_FACE && (!face || f->vboItem < face->vboItem)) face = f;
  }
  ASSERT_NE(face, nullptr);
  // The vertexes of all earlier items, which is where this face's own vertexes start within the
  // shader's region.
  int32_t before = 0;
  for (int k = 1; k < face->vboItem; k++) before += vbo.items[k].numVertexes;
  float xyz[3];
  // Copies three floats out of a position slot of 16 bytes; memcpy avoids any demand on the
  // alignment of the byte buffer.
  memcpy(xyz, bytes.data() + s->vboPositionOffset + before * 16, sizeof(xyz));
  EXPECT_EQ(xyz[0], face->points[0]);
  EXPECT_EQ(xyz[2], face->points[2]);
  uint32_t index0;
  memcpy(&index0, bytes.data() + vbo.items[face->vboItem].firstIndex * 4, 4);
  // The face's own indexes count from its first vertex. In the buffer they count from the start of
  // the region, so the builder must have added the vertexes before it.
  EXPECT_EQ((int32_t)index0, R_FaceIndexes((faceSurface_t *)face)[0] + before);
}

// Three ways to end up without a static buffer: a shader that deforms its vertexes, the cvar
// turned off, which prints nothing about it, and too few texture units, which prints a message of
// its own.
TEST_F(WorldBufferTest, WorldsOfMovingShadersHaveNoStaticSurfaces) {
  ASSERT_EQ(LoadWith("textures/vbo/wave\n{\ndeformVertexes wave 100 sin 0 1 0 1\n"
                     "{\nmap $whiteimage\n}\n}\n",
                     ShadedMap("textures/vbo/wave")),
            "(no error)")
      << printed_;
  EXPECT_THAT(printed_, ::testing::HasSubstr("...no static surfaces for VBO\n"));
  EXPECT_TRUE(recbackend::Calls("CreateStaticBuffer").empty());
  Set("r_vbo", "0");
  ASSERT_EQ(LoadWith("", ShadedMap("textures/vbo/plain")), "(no error)");
  EXPECT_THAT(printed_, ::testing::Not(::testing::HasSubstr("VBO")));
  Set("r_vbo", "1");
  // Started by hand because LoadWith would set the number of texture units to 8.
  Hunk_Clear();
  Start();
  glConfig.numTextureUnits = 2;
  ASSERT_EQ(Load(ShadedMap("textures/vbo/plain")), "(no error)");
  EXPECT_THAT(printed_, ::testing::HasSubstr("... not enough texture units for VBO\n"));
}

TEST_F(WorldBufferTest, AFramesBatchQueuesItemsInsteadOfCopying) {
  ASSERT_EQ(LoadWith("textures/vbo/plain\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n",
                     ShadedMap("textures/vbo/plain")),
            "(no error)");
  const world_t *w = trw.current;
  std::vector<faceSurface_t *> faces;
  for (int i = 0; i < w->numSurfaces; i++) {
    if (*w->surfaces[i].data == SF_FACE) faces.push_back((faceSurface_t *)w->surfaces[i].data);
  }
  ASSERT_GE(faces.size(), 3u);
  RB_BeginSurface(w->surfaces[1].shader, 0);
  ASSERT_TRUE(tess.allowVBO);
  rb_surfaceTable[SF_FACE](faces[0]);
  rb_surfaceTable[SF_FACE](faces[1]);
  // Queued faces copy no vertexes. The index count is set to 1 all the same, because RB_EndSurface
  // treats a batch without indexes as empty and would drop the queued items.
  EXPECT_EQ(tess.numVertexes, 0);
  EXPECT_EQ(tess.numIndexes, 1);
  EXPECT_EQ(vbo.queueCount, 2);
  // The mark holds the item queued last; 0 means that the batch is not drawing from the static
  // buffer.
  EXPECT_EQ(tess.vboMark, faces[1]->vboItem);
  // a lit face is copied: the queued ones are drawn first
  faces[2]->dlightBits = 1;
  recbackend::Rec().calls.clear();
  rb_surfaceTable[SF_FACE](faces[2]);
  faces[2]->dlightBits = 0;
  EXPECT_EQ(tess.vboMark, 0);
  EXPECT_EQ(tess.numVertexes, faces[2]->numVerts);
  EXPECT_FALSE(recbackend::Calls("Draw").empty());
  // Empties the batch by hand, so that the copied face is not drawn by anything later.
  tess.numVertexes = tess.numIndexes = 0;
}

// Follows the batch through a whole view command: work left open from before, the quad drawn for
// the hyperspace flag and the view's own surface must stay three separate draws.
TEST_F(WorldBufferTest, AViewEndsTheStaticBatchBeforeItAndDrawsItsOwnStaticFacesApart) {
  ASSERT_EQ(LoadWith("textures/vbo/plain\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n",
                     ShadedMap("textures/vbo/plain")),
            "(no error)");
  const world_t *w = trw.current;
  shader_t *shader = w->surfaces[1].shader;
  std::vector<faceSurface_t *> faces;
  for (int i = 0; i < w->numSurfaces; i++) {
    if (*w->surfaces[i].data == SF_FACE) faces.push_back((faceSurface_t *)w->surfaces[i].data);
  }
  ASSERT_GE(faces.size(), 2u);
  // A static batch of one face is still open when a hyperspace view of another begins.
  RB_BeginSurface(shader, 0);
  rb_surfaceTable[SF_FACE](faces[0]);
  ASSERT_EQ(tess.vboMark, faces[0]->vboItem);
  drawSurf_t surf;
  // The sort key carries the shader's sorted index from bit 18 up and the entity number from bit 6
  // up. The remaining bits are 0.
  surf.sort = ((uint32_t)shader->sortedIndex << 18) | ((uint32_t)WORLD_ENTITY_NUM << 6);
  surf.surface = faces[1];
  drawViewCommand_t cmd;
  memset(&cmd, 0, sizeof(cmd));
  cmd.commandId = RC_DRAW_VIEW;
  cmd.refdef.flags = RDF_HYPERSPACE;
  cmd.refdef.width = cmd.refdef.height = 64;
  cmd.viewParms.viewport[2] = cmd.viewParms.viewport[3] = 64;
  cmd.viewParms.world.axis[0][0] = cmd.viewParms.world.axis[1][1] = cmd.viewParms.world.axis[2][2] = 1;
  cmd.drawSurfs = &surf;
  cmd.numDrawSurfs = 1;
  struct Batch {
    int32_t mark, vertexes;
  };
  std::vector<Batch> drawn;
  // Mark and vertex count are copied at draw time, since both are reset once a batch ends.
  recbackend::Rec().onDraw = [&](const tessBatch_s *b) { drawn.push_back({b->vboMark, b->numVertexes}); };
  RB_DrawView(&cmd);
  // The hook refers to the local vector, so it is removed before that goes out of scope.
  recbackend::Rec().onDraw = nullptr;
  // the open batch first, from the buffer; the grey quad as ordinary geometry; then the
  // view's face in a static batch of its own
  ASSERT_EQ(drawn.size(), 3u);
  // A mark without vertexes is a draw from the static buffer; the quad after it is the reverse,
  // four vertexes and no mark. A mark left over there would draw world geometry in its place.
  EXPECT_EQ(drawn[0].mark, faces[0]->vboItem);
  EXPECT_EQ(drawn[0].vertexes, 0);
  EXPECT_EQ(drawn[1].mark, 0);
  EXPECT_EQ(drawn[1].vertexes, 4);
  EXPECT_EQ(drawn[2].mark, faces[1]->vboItem);
  // Only the view's face is in the queue, so the item from the earlier batch was not carried over
  // and drawn twice.
  EXPECT_EQ(vbo.queueCount, 1);
  EXPECT_EQ(tess.vboMark, 0);
  EXPECT_EQ(tess.numIndexes, 0);
}

}  // namespace

namespace {

using worldtest::Bytes;

class LargeGridBufferTest : public worldtest::WorldTest {};

// The control points alone, 31 * 33 = 1023, already exceed a batch of 1000 vertexes, so the
// builder has to flush and go on within the same surface.
TEST_F(LargeGridBufferTest, AGridLargerThanABatchIsPushedInPieces) {
  // 31 x 33 control points bent in both directions: more vertexes than one batch holds
  std::vector<float> points;
  for (int r = 0; r < 33; r++) {
    for (int c = 0; c < 31; c++) {
      // Odd columns and odd rows are each raised by 12, and by 24 where they cross, so the grid is
      // curved in both directions and cannot be reduced to a few flat pieces.
      points.insert(points.end(), {c * 16.0f, r * 16.0f, (c % 2 ? 12.0f : 0) + (r % 2 ? 12.0f : 0)});
    }
  }
  mapwriter::Builder b;
  b.AddShader("textures/vbo/none", 0, 1);
  const float mins[3] = {-64, -64, -64}, maxs[3] = {600, 600, 64};
  // The box is only there as a solid brush. Its faces are not added as drawn surfaces, so the
  // patch is surface 0.
  b.AddBox(mins, maxs, 0);
  b.AddPatch(0, 31, 33, points);
  Hunk_Clear();
  Start();
  glConfig.numTextureUnits = 8;
  ASSERT_EQ(Load(mapwriter::Serialize(b.Build())), "(no error)") << printed_;
  const gridSurface_t *g = (const gridSurface_t *)trw.current->surfaces[0].data;
  ASSERT_EQ(*trw.current->surfaces[0].data, SF_GRID);
  ASSERT_GT(g->vboItem, 0);
  EXPECT_GT(g->vboExpectedVertexes, SHADER_MAX_VERTEXES);
  // The pieces together must fill exactly the single item reserved for the grid.
  EXPECT_EQ(vbo.items[g->vboItem].numVertexes, g->vboExpectedVertexes);
  EXPECT_EQ(vbo.items[g->vboItem].numIndexes, g->vboExpectedIndexes);
  EXPECT_EQ(vbo.items[g->vboItem].firstIndex, 0);
  // every index of the item points at one of its own vertexes
  for (int i = 0; i < vbo.items[g->vboItem].numIndexes; i++) {
    // The item is the first in the buffer, so its vertexes start at 0. Each piece's indexes must
    // be shifted by the vertexes of the pieces before it, and a wrong shift would show here as a
    // value beyond the end.
    ASSERT_LT(vbo.indexCopy[i], (uint32_t)g->vboExpectedVertexes) << i;
  }
}

}  // namespace
