// The area file and the world: the load codes and their texts on files from the area
// writer, the checks that refuse damaged data, the version-5 write and the frame step
// that finishes the set-up.
#include <cstring>
#include <functional>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_fixture.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// The fake keeps its files as strings; building one from a range keeps zero bytes too.
std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// The checksum is taken over the map's bytes and kept as a signed 32-bit value, the form in which
// the area file and the server's variable carry it.
int32_t MapChecksum(const aaswriter::Level &level) {
  const std::vector<uint8_t> map = mapwriter::Serialize(aaswriter::BuildMap(level));
  return (int32_t)Com_BlockChecksum(map.data(), (int)map.size());
}

// The world's arrays as the writer's lumps.
void ExpectArraysAre(const aaswriter::World &w) {
  const aasWorld_t &a = aasworld;
  // Each row pairs an array and its element count with the writer's lump it must equal. Counts are
  // in elements, so they are multiplied by the lump's element size before they are compared with a
  // byte length.
  const struct {
    const void *have;
    int32_t count;
    int lump;
  } lumps[] = {{a.bboxes, a.numBBoxes, AASLUMP_BBOXES},
               {a.vertexes, a.numVertexes, AASLUMP_VERTEXES},
               {a.planes, a.numPlanes, AASLUMP_PLANES},
               {a.edges, a.numEdges, AASLUMP_EDGES},
               {a.edgeIndex, a.edgeIndexSize, AASLUMP_EDGEINDEX},
               {a.faces, a.numFaces, AASLUMP_FACES},
               {a.faceIndex, a.faceIndexSize, AASLUMP_FACEINDEX},
               {a.areas, a.numAreas, AASLUMP_AREAS},
               {a.areaSettings, a.numAreaSettings, AASLUMP_AREASETTINGS},
               {a.reachability, a.reachabilitySize, AASLUMP_REACHABILITY},
               {a.nodes, a.numNodes, AASLUMP_NODES},
               {a.portals, a.numPortals, AASLUMP_PORTALS},
               {a.portalIndex, a.portalIndexSize, AASLUMP_PORTALINDEX},
               {a.clusters, a.numClusters, AASLUMP_CLUSTERS}};
  for (const auto &l : lumps) {
    const std::vector<uint8_t> want = aaswriter::LumpBytes(w, l.lump);
    // The sizes are asserted first, because the comparison below would read past the array if it
    // were shorter than the lump.
    ASSERT_EQ((size_t)l.count * aasLumpElementSize[l.lump], want.size()) << "lump " << l.lump;
    // Even an empty lump must have an array behind it, since code may read its entry 0.
    ASSERT_NE(l.have, nullptr);
    // An empty vector may have a null data pointer, which memcmp must not be given.
    if (!want.empty()) {
      EXPECT_EQ(0, memcmp(l.have, want.data(), want.size())) << "lump " << l.lump;
    }
  }
}

// Puts area files into the fake file system, sets the server's checksum to match and checks what a
// refused load leaves behind.
class AreaFile : public AasLibraryTest {
 protected:
  // A catalogue level's area file as maps/<name>.aas, with its map's checksum set.
  aaswriter::World Install(const char *name, std::function<void(aaswriter::World &)> damage = {}) {
    const aaswriter::Level level = aaswriter::CatalogueLevel(name);
    aaswriter::World w = aaswriter::BuildWorld(level);
    // The damage goes in before the file is written, and the checksum comes from the untouched
    // level. The file therefore passes the header checks, and only the damaged value can be the
    // cause of a refusal.
    if (damage) damage(w);
    const int32_t checksum = MapChecksum(level);
    fake.files[std::string("maps/") + name + ".aas"] = Bytes(aaswriter::Serialize(w, checksum));
    SetChecksum(checksum);
    return w;
  }
  void SetChecksum(int32_t checksum) {
    // The value travels as decimal text, so all its digits arrive; a float would lose some above
    // 2^24.
    be->BotLibVarSet((void *)"sv_mapChecksum", (void *)std::to_string(checksum).c_str());
  }
  void ExpectNothingLoaded() {
    EXPECT_EQ(AAS_Loaded(), 0);
    EXPECT_EQ(be->AAS_Initialized(), 0);
    EXPECT_EQ(aasworld.numAreas, 0);
    EXPECT_EQ(aasworld.numNodes, 0);
    EXPECT_EQ(aasworld.areas, nullptr);
    // a frame finds nothing to finish
    be->BotStartFrame(1.0f);
    EXPECT_EQ(be->AAS_Initialized(), 0);
  }
  int Warnings(const char *text) const {
    int n = 0;
    // Counts only prints of the warning type whose whole text matches.
    for (const auto &p : fake.prints) n += p.type == PRT_WARNING && p.text == text;
    return n;
  }
};

// Loading and finishing are two steps: BotLoadMap reads the arrays, and the next frame makes the
// system initialised. The checks between the two hold the state in which data is loaded but not
// yet ready for use.
TEST_F(AreaFile, AWriterFileLoadsAndAFrameFinishesTheSetUp) {
  const aaswriter::World w = Install("row3");
  // The map's only entity is its worldspawn, which is why the load reports 0 level items.
  fake.entityText = "{\n\"classname\" \"worldspawn\"\n}\n";
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  EXPECT_EQ(AAS_Loaded(), 1);
  EXPECT_EQ(be->AAS_Initialized(), 0);
  ExpectArraysAre(w);
  EXPECT_STREQ(aasworld.fileName, "maps/row3.aas");
  EXPECT_STREQ(aasworld.mapName, "row3");
  EXPECT_EQ(be->BotStartFrame(2.5f), 0);
  EXPECT_EQ(be->AAS_Initialized(), 1);
  EXPECT_EQ(be->AAS_Time(), 2.5f);
  EXPECT_EQ(aasworld.numFrames, 1);
  EXPECT_EQ(fake.allPrinted(),
            "1:------------ Map Loading ------------\n"
            "1:trying to load maps/row3.aas\n"
            "1:loaded maps/row3.aas\n"
            "1:found 0 level items\n"
            "1:-------------------------------------\n"
            "1:AAS initialized.\n");
  // nothing was asked to be written
  EXPECT_EQ(fake.files.count("maps/row3.aas"), 1u);
  // A further frame must not finish the set-up again; the first and the last match are at the same
  // place only if the line was printed once.
  be->BotStartFrame(2.6f);
  EXPECT_EQ(fake.printed(PRT_MESSAGE).find("AAS initialized.\n"),
            fake.printed(PRT_MESSAGE).rfind("AAS initialized.\n"));
  fake.prints.clear();
  be->BotLibShutdown();
  EXPECT_NE(fake.allPrinted().find("1:AAS shutdown.\n"), std::string::npos);
  EXPECT_EQ(AAS_Loaded(), 0);
  EXPECT_EQ(aasworld.numAreas, 0);
  // The library can be set up again after a shutdown.
  ASSERT_EQ(be->BotLibSetup(), 0);
}

TEST_F(AreaFile, EmptyMapNameChangesNothing) {
  Install("row3");
  ASSERT_EQ(be->BotLoadMap((void *)"row3"), BL_OK);
  // A null name answers BL_OK but loads nothing and keeps the level already there.
  EXPECT_EQ(AAS_LoadMap(nullptr), BL_OK);
  EXPECT_EQ(AAS_Loaded(), 1);
  EXPECT_STREQ(aasworld.mapName, "row3");
}

// Each refusal gives its code and text, and leaves nothing loaded, also after a good
// file was loaded before.
TEST_F(AreaFile, TheLoadTableRefusesWithItsCodesAndTexts) {
  // The good file's bytes are kept aside, as the cases overwrite or erase the installed one.
  // Install also sets the server's checksum, which they all rely on.
  const std::string good = [&] {
    Install("one_cell");
    return fake.files["maps/one_cell.aas"];
  }();
  const int32_t checksum = MapChecksum(aaswriter::CatalogueLevel("one_cell"));
  // Overwrites one little-endian header field: the ident is at byte 0, the version at 4 and the
  // checksum at 8. From there each lump has its offset at 12 + 8 * lump and its length at 16 + 8 *
  // lump.
  auto withHeader = [&](int at, int32_t v) {
    std::string s = good;
    Com_WriteLE32((byte *)&s[at], (uint32_t)v);
    return s;
  };
  // The header takes 12 + 14 * 8 = 124 bytes, so a file of 60 cannot hold it and is refused like
  // one with a wrong ident. Cutting 10 bytes off the end hits the clusters, the lump stored last,
  // and an offset of 8 points into the header itself.
  const struct {
    const char *what;
    bool present;
    std::string data;
    int code;
    std::string text;
  } cases[] = {
      {"missing", false, "", BL_AAS_OPEN, "4:can't open maps/one_cell.aas\n"},
      {"wrong ident", true, withHeader(0, 0x53414149), BL_AAS_IDENT,
       "4:maps/one_cell.aas is not an AAS file\n"},
      {"short header", true, good.substr(0, 60), BL_AAS_IDENT, "4:maps/one_cell.aas is not an AAS file\n"},
      {"version 3", true, withHeader(4, 3), BL_AAS_VERSION, "4:aas file maps/one_cell.aas is version 3, not 5\n"},
      {"checksum", true, withHeader(8, checksum ^ 1), BL_AAS_VERSION, "4:aas file maps/one_cell.aas is out of date\n"},
      {"truncated", true, good.substr(0, good.size() - 10), BL_AAS_LUMP,
       "4:aas file maps/one_cell.aas: the clusters lump lies outside the file\n"},
      {"negative length", true, withHeader(16 + 8 * AASLUMP_FACES, -24), BL_AAS_LUMP,
       "4:aas file maps/one_cell.aas: the faces lump lies outside the file\n"},
      {"offset in the header", true, withHeader(12 + 8 * AASLUMP_AREAS, 8), BL_AAS_LUMP,
       "4:aas file maps/one_cell.aas: the areas lump lies outside the file\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fake.files["maps/one_cell.aas"] = good;
    ASSERT_EQ(AAS_LoadMap("one_cell"), BL_OK);
    // Asserted so that the refusal below has a loaded level to clear away.
    ASSERT_EQ(AAS_Loaded(), 1);
    if (c.present) {
      fake.files["maps/one_cell.aas"] = c.data;
    } else {
      fake.files.erase("maps/one_cell.aas");
    }
    fake.prints.clear();
    EXPECT_EQ(be->BotLoadMap((void *)"one_cell"), c.code);
    // The expected texts start with the print type and a colon, which printed does not return, so
    // the first two characters are skipped.
    EXPECT_EQ(fake.printed(PRT_FATAL), c.text.substr(2));
    // Each way out of the load must close the file, also when it stops in the middle.
    EXPECT_EQ(fake.openHandles(), 0);
    ExpectNothingLoaded();
  }
}

TEST_F(AreaFile, TheChecksumIsTheServersWholeSignedInteger) {
  // a negative checksum, and one above 2^24 that a float would round
  for (int32_t sum : {-1234567891, 16777217, 0}) {
    SCOPED_TRACE(sum);
    aaswriter::World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel("one_cell"));
    fake.files["maps/one_cell.aas"] = Bytes(aaswriter::Serialize(w, sum));
    SetChecksum(sum);
    EXPECT_EQ(AAS_LoadMap("one_cell"), BL_OK);
    EXPECT_EQ(aasworld.bspChecksum, sum);
    // A checksum that differs by only one must be refused, which shows that the comparison is
    // exact.
    SetChecksum(sum + 1);
    EXPECT_EQ(AAS_LoadMap("one_cell"), BL_AAS_VERSION);
  }
  // An unsigned spelling wraps to the signed value with the same bits, so 4294967295 gives -1.
  // Text that is no number, or one too large for 32 bits, gives 0.
  const struct {
    const char *text;
    int32_t value;
  } texts[] = {{"-5", -5}, {"4294967295", -1}, {"2147483647", 2147483647}, {"", 0}, {"x1", 0},
               {"99999999999", 0}};
  for (const auto &t : texts) EXPECT_EQ(AAS_MapChecksumFromText(t.text), t.value) << t.text;
  // an unset variable reads as 0
  EXPECT_EQ(AAS_MapChecksumFromText(LibVarGetString("no_such_variable")), 0);
}

// Lumps stored in reverse order: one warning for each lump not where the last ended.
std::string Reversed(const aaswriter::World &w, int32_t checksum) {
  // Room for the header comes first, so that the lumps follow it and their offsets are counted
  // from the start of the file.
  std::vector<uint8_t> out(sizeof(aasHeader_t), 0);
  Com_WriteLE32(out.data(), (uint32_t)AASID);
  // Version 4 is accepted as well as 5, and its header is stored plain, so the fields can be
  // written directly.
  Com_WriteLE32(out.data() + 4, 4);
  Com_WriteLE32(out.data() + 8, (uint32_t)checksum);
  // Going from the last lump to the first puts the clusters right after the header and the boxes
  // at the end.
  for (int i = AAS_LUMPS - 1; i >= 0; i--) {
    const std::vector<uint8_t> b = aaswriter::LumpBytes(w, i);
    // The current size is this lump's offset, so it has to be written before the bytes are
    // appended. The data pointer is fetched anew each time, because the insert may move the
    // buffer.
    Com_WriteLE32(out.data() + 12 + 8 * i, (uint32_t)out.size());
    Com_WriteLE32(out.data() + 16 + 8 * i, (uint32_t)b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return Bytes(out);
}

TEST_F(AreaFile, LumpsOutOfOrderLoadFromAFolderAndFromAnArchive) {
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "folder");
    // Install sets the checksum and returns the world; its file is then replaced by the reversed
    // one.
    const aaswriter::World w = Install("block2x2");
    fake.files["maps/block2x2.aas"] = Reversed(w, MapChecksum(aaswriter::CatalogueLevel("block2x2")));
    // In the archive pass a seek answers with an offset, and the load must not take that for a
    // failure.
    fake.seekAnswersOffset = archive;
    // Without this the second pass would count the warnings of the first as well.
    fake.prints.clear();
    ASSERT_EQ(AAS_LoadMap("block2x2"), BL_OK) << fake.allPrinted();
    // read in directory order, every lump but the clusters (stored first, right after
    // the header) is away from where the one before ended
    EXPECT_EQ(Warnings("AAS file not sequentially read\n"), AAS_LUMPS - 1);
    ExpectArraysAre(w);
  }
}

// One way to spoil a valid world, with the text the refusal must contain: the lump's name, mostly
// with the index of the bad element.
struct Damage {
  const char *what;
  std::function<void(aaswriter::World &)> apply;
  const char *lump;
};

TEST_F(AreaFile, EveryDamagedCrossReferenceIsRefused) {
  using W = aaswriter::World;
  // Most rows put a value just past its limit, such as an index equal to the array's size. Edge
  // and face indexes may be negative, where the sign gives the direction, so both ends are tried;
  // INT32_MIN has no positive counterpart in 32 bits. A run of INT32_MAX edges would overflow when
  // its start is added. A node's child is another node if positive and an area if negative, and
  // the tree must reach each node only once.
  const Damage table[] = {
      {"edge vertex", [](W &w) { w.edges[1].v[0] = (int32_t)w.vertexes.size(); }, "edges 1"},
      {"placeholder edge vertex", [](W &w) { w.edges[0].v[1] = 1000000; }, "edges 0"},
      {"placeholder face edges", [](W &w) { w.faces[0].numEdges = 1000; }, "faces 0"},
      {"edge vertex negative", [](W &w) { w.edges[2].v[1] = -1; }, "edges 2"},
      {"edge index", [](W &w) { w.edgeIndex[3] = (int32_t)w.edges.size(); }, "edge index 3"},
      {"edge index reversed", [](W &w) { w.edgeIndex[0] = -(int32_t)w.edges.size(); }, "edge index 0"},
      {"edge index minimum", [](W &w) { w.edgeIndex[0] = INT32_MIN; }, "edge index 0"},
      {"face plane", [](W &w) { w.faces[1].planeNum = (int32_t)w.planes.size(); }, "faces 1"},
      {"face plane negative", [](W &w) { w.faces[1].planeNum = -2; }, "faces 1"},
      {"face edges past the index", [](W &w) { w.faces[2].firstEdge = (int32_t)w.edgeIndex.size() - 2; }, "faces 2"},
      {"face edge count", [](W &w) { w.faces[2].numEdges = -1; }, "faces 2"},
      {"face edge run overflow", [](W &w) { w.faces[2].numEdges = INT32_MAX; }, "faces 2"},
      {"face front area", [](W &w) { w.faces[3].frontArea = (int32_t)w.areas.size(); }, "faces 3"},
      {"face back area", [](W &w) { w.faces[3].backArea = -1; }, "faces 3"},
      {"face index", [](W &w) { w.faceIndex[4] = -(int32_t)w.faces.size(); }, "face index 4"},
      {"area faces", [](W &w) { w.areas[1].firstFace = -1; }, "areas 1"},
      {"area face count", [](W &w) { w.areas[2].numFaces = (int32_t)w.faceIndex.size(); }, "areas 2"},
      {"settings count", [](W &w) { w.settings.pop_back(); }, "area settings"},
      {"reachable run", [](W &w) { w.settings[1].firstReachableArea = (int32_t)w.reachability.size(); }, "area settings 1"},
      {"reachable count", [](W &w) { w.settings[1].numReachableAreas = -1; }, "area settings 1"},
      {"cluster", [](W &w) { w.settings[2].cluster = (int32_t)w.clusters.size(); }, "area settings 2"},
      {"portal", [](W &w) { w.settings[2].cluster = -1; }, "area settings 2"},
      {"cluster area number", [](W &w) { w.settings[3].clusterAreaNum = w.clusters[1].numAreas; }, "area settings 3"},
      {"reachability area", [](W &w) { w.reachability[1].areaNum = (int32_t)w.areas.size(); }, "reachabilities 1"},
      {"reachability face", [](W &w) { w.reachability[2].faceNum = (int32_t)w.faces.size(); }, "reachabilities 2"},
      {"reachability edge", [](W &w) { w.reachability[2].edgeNum = -(int32_t)w.edges.size(); }, "reachabilities 2"},
      {"node plane", [](W &w) { w.nodes[1].planeNum = (int32_t)w.planes.size(); }, "nodes 1"},
      {"node child", [](W &w) { w.nodes[1].children[0] = (int32_t)w.nodes.size(); }, "nodes 1"},
      {"node area", [](W &w) { w.nodes[2].children[1] = -(int32_t)w.areas.size(); }, "nodes 2"},
      {"node loops on itself", [](W &w) { w.nodes[1].children[1] = 1; }, "nodes 1"},
      {"node loops to the root",
       [](W &w) {
         // the deepest node points back at the root
         w.nodes.back().children[0] = 1;
       },
       "the tree loops back"},
      {"node shared by two parents",
       [](W &w) {
         // Looks for a node with two nodes below and points both children at the first. No loop
         // arises, but one node now has two ways into it, a different case from the two loops
         // above.
         for (size_t n = 1; n < w.nodes.size(); n++) {
           if (w.nodes[n].children[0] > 0 && w.nodes[n].children[1] > 0) {
             w.nodes[n].children[1] = w.nodes[n].children[0];
             return;
           }
         }
         // If the level had no such node the row would test nothing, so the test says so.
         ADD_FAILURE() << "no node with two nodes below";
       },
       "the tree reaches a node twice"},
      {"cluster portals", [](W &w) { w.clusters[1].firstPortal = 1; w.clusters[1].numPortals = 1; }, "clusters 1"},
      {"cluster counts", [](W &w) { w.clusters[1].numReachabilityAreas = w.clusters[1].numAreas + 1; }, "clusters 1"},
      {"portal area", [](W &w) { w.portals.push_back({(int32_t)w.areas.size(), 1, 1, {0, 0}}); }, "portals 1"},
      {"portal cluster", [](W &w) { w.portals.push_back({1, 2, 1, {0, 0}}); }, "portals 1"},
      {"portal cluster area", [](W &w) { w.portals.push_back({1, 1, 1, {0, 99}}); }, "portals 1"},
      {"portal index", [](W &w) { w.portalIndex.push_back(1); }, "portal index 0"},
  };
  for (const Damage &d : table) {
    SCOPED_TRACE(d.what);
    // Each row starts from a newly built world, so damage does not add up from row to row.
    Install("block2x2", d.apply);
    fake.prints.clear();
    EXPECT_EQ(be->BotLoadMap((void *)"block2x2"), BL_AAS_LUMP);
    EXPECT_NE(fake.printed(PRT_FATAL).find(d.lump), std::string::npos) << fake.printed(PRT_FATAL);
    // Position 0 means that the message begins with the file's name.
    EXPECT_EQ(fake.printed(PRT_FATAL).find("aas file maps/block2x2.aas: "), 0u) << fake.printed(PRT_FATAL);
    ExpectNothingLoaded();
  }
  // and the undamaged file loads
  Install("block2x2");
  // The same level loads when left alone, so each refusal above came from its damage.
  EXPECT_EQ(be->BotLoadMap((void *)"block2x2"), BL_OK);
}

TEST_F(AreaFile, EmptyLumpsGiveAZeroedPlaceholder) {
  Install("one_cell", [](aaswriter::World &w) {
    // Area 1's run of reachabilities has to be emptied along with the lump, or the load would
    // refuse it for pointing past the end.
    w.portals.clear();
    w.reachability.clear();
    w.settings[1].firstReachableArea = 0;
    w.settings[1].numReachableAreas = 0;
  });
  ASSERT_EQ(AAS_LoadMap("one_cell"), BL_OK);
  EXPECT_EQ(aasworld.numPortals, 0);
  // The count is 0 but one zeroed element is there, so reading entry 0 gives zeros instead of
  // following a null pointer.
  ASSERT_NE(aasworld.portals, nullptr);
  EXPECT_EQ(aasworld.portals[0].areaNum, 0);
  EXPECT_EQ(aasworld.reachabilitySize, 0);
}

TEST_F(AreaFile, ForcewriteWritesVersionFiveWithTheSameLumps) {
  const aaswriter::World w = Install("step_row");
  // Copied before the frame step, which replaces the file under the same name.
  const std::string v4 = fake.files["maps/step_row.aas"];
  be->BotLibVarSet((void *)"forcewrite", (void *)"1");
  ASSERT_EQ(be->BotLoadMap((void *)"step_row"), BL_OK);
  fake.prints.clear();
  // The fake now refuses hunk memory, and the count of 0 refusals below shows that the frame, with
  // its write, never asked for any.
  fake.refuseHunk = true;  // the frame step runs after the level's start
  be->BotStartFrame(0.1f);
  EXPECT_EQ(fake.hunkRefusals, 0);
  fake.refuseHunk = false;
  EXPECT_EQ(fake.allPrinted(),
            "1:writing maps/step_row.aas\n"
            "1:maps/step_row.aas written successfully\n"
            "1:AAS initialized.\n");
  const std::string v5 = fake.files["maps/step_row.aas"];
  // Version 5 differs only inside the header, so the file's length must not change.
  ASSERT_EQ(v5.size(), v4.size());
  EXPECT_EQ(v5.substr(0, 4), v4.substr(0, 4));
  EXPECT_EQ(Com_ReadLE32((const byte *)v5.data() + 4), 5u);
  // the header after the version is scrambled; undone, it is the version-4 header
  std::string header = v5.substr(0, sizeof(aasHeader_t));
  // Header byte 8 + i is combined by exclusive or with the low byte of i times the constant, so
  // doing it again restores it. For i = 0 that byte is 0 and nothing changes.
  for (int i = 0; i < (int)sizeof(aasHeader_t) - 8; i++) header[8 + i] ^= (char)(uint8_t)(i * AAS_HEADER_SCRAMBLE);
  // The 116 bytes are the 124 of the header without ident and version; they must differ, or the
  // write would have left the header plain.
  EXPECT_NE(v5.substr(8, 116), header.substr(8, 116));
  EXPECT_EQ(header.substr(8), v4.substr(8, sizeof(aasHeader_t) - 8));
  EXPECT_EQ(v5.substr(sizeof(aasHeader_t)), v4.substr(sizeof(aasHeader_t)));
  // and the written file reads back to the same arrays
  be->BotLibVarSet((void *)"forcewrite", (void *)"0");
  // Forcewrite is off by now, so this only reads the scrambled version 5 file, and the arrays must
  // match the writer's again.
  ASSERT_EQ(AAS_LoadMap("step_row"), BL_OK);
  ExpectArraysAre(w);
}

TEST_F(AreaFile, AWriteThatCannotOpenLeavesTheDataAlone) {
  const aaswriter::World w = Install("row3");
  be->BotLibVarSet((void *)"forcewrite", (void *)"1");
  ASSERT_EQ(AAS_LoadMap("row3"), BL_OK);
  // Set after the load, and only opens for writing are refused.
  fake.refuseWriteOpens = true;
  fake.prints.clear();
  be->BotStartFrame(0.1f);
  // A failed write is reported as two errors, type 3, yet the set-up still finishes and the loaded
  // arrays stay as they were.
  EXPECT_EQ(fake.allPrinted(),
            "1:writing maps/row3.aas\n"
            "3:error opening maps/row3.aas\n"
            "3:couldn't write maps/row3.aas\n"
            "1:AAS initialized.\n");
  EXPECT_EQ(AAS_Loaded(), 1);
  ExpectArraysAre(w);
}

// The variable is a request that is cleared once it has been served. A frame with nothing loaded
// must neither write a cache nor clear it, otherwise the request would be lost before a level
// arrives.
TEST_F(AreaFile, TheRouteCacheRequestWaitsForRouting) {
  Install("row3");
  be->BotLibVarSet((void *)"saveroutingcache", (void *)"1");
  be->BotStartFrame(0.5f);  // no file loaded
  for (const auto &f : fake.files) EXPECT_EQ(f.first.find(".rcd"), std::string::npos) << f.first;
  // the request waits for routing, which the next frame after a load sets up
  EXPECT_EQ(LibVarGetValue("saveroutingcache"), 1);
  ASSERT_EQ(AAS_LoadMap("row3"), BL_OK);
  be->BotStartFrame(0.6f);
  // One frame sets up routing and then serves the request, so the cache file, named after the map,
  // is there at once.
  EXPECT_EQ(fake.files.count("maps/row3.rcd"), 1u);
  EXPECT_EQ(LibVarGetValue("saveroutingcache"), 0);
  // Frames are counted even while no level is loaded, so the idle one makes it 2.
  EXPECT_EQ(aasworld.numFrames, 2);
}

TEST_F(AreaFile, ARouteCacheRequestWaitsUntilRoutingIsSetUp) {
  Install("row3");
  be->BotLibVarSet((void *)"saveroutingcache", (void *)"1");
  be->BotStartFrame(0.5f);  // no file loaded: the request stays
  // Read as text here, so the variable must still hold exactly what was set.
  EXPECT_EQ(LibVarGetString("saveroutingcache"), std::string("1"));
  ASSERT_EQ(AAS_LoadMap("row3"), BL_OK);
  be->BotStartFrame(0.6f);  // the set-up finishes, routing with it: the request is served
  // The system has to be initialised in the same frame that clears the request.
  EXPECT_EQ(AAS_Initialized(), 1);
  EXPECT_EQ(LibVarGetString("saveroutingcache"), std::string("0"));
}

// The line runs along the x axis from 1 to 11. The point lies 3 - 1 = 2 units along it from a, so
// the result is 1 + 2 = 3 in x, and the offsets of 4 and 5 in y and z drop out.
TEST_F(AreaFile, ProjectingAPointOntoALine) {
  const vec3_t p = {3, 4, 5}, a = {1, 0, 0}, b = {11, 0, 0};
  vec3_t out;
  AAS_ProjectPointOntoLine(p, a, b, out);
  EXPECT_FLOAT_EQ(out[0], 3);
  EXPECT_FLOAT_EQ(out[1], 0);
  EXPECT_FLOAT_EQ(out[2], 0);
}

}  // namespace
