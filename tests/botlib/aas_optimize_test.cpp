// Shrinking the stored geometry to the ladder faces before a completed area file is
// written: what is kept, how it is renumbered, and that the written file reads back.
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_fixture.h"

namespace {

// A face as the areas see it: its sign in the area's list, flags, and the corners
// walked through its edge list.
struct FaceSeen {
  int sign;
  int32_t flags;
  std::vector<std::array<float, 3>> corners;
  bool operator==(const FaceSeen &o) const {
    return sign == o.sign && flags == o.flags && corners == o.corners;
  }
};

// Each area's ladder faces, read through the world's arrays.
std::vector<std::vector<FaceSeen>> LadderFaces(const aasWorld_t &w) {
  std::vector<std::vector<FaceSeen>> out(w.numAreas);
  for (int a = 1; a < w.numAreas; a++) {
    for (int i = 0; i < w.areas[a].numFaces; i++) {
      const int32_t entry = w.faceIndex[w.areas[a].firstFace + i];
      const aasFace_t &f = w.faces[std::abs(entry)];
      if (!(f.faceFlags & FACEFL_LADDER)) continue;
      FaceSeen s{entry < 0 ? -1 : 1, f.faceFlags, {}};
      for (int e = 0; e < f.numEdges; e++) {
        const int32_t edge = w.edgeIndex[f.firstEdge + e];
        const aasVertex_t &v = w.vertexes[w.edges[std::abs(edge)].v[edge < 0 ? 1 : 0]];
        s.corners.push_back({v.xyz[0], v.xyz[1], v.xyz[2]});
      }
      out[a].push_back(s);
    }
  }
  return out;
}

class Optimize : public AasLibraryTest {
 protected:
  // Loads a catalogue level, changed first by `change`, and runs the frame that writes
  // it back with "aasoptimize" set.
  void LoadAndWrite(const char *name, std::function<void(aaswriter::World &)> change = {}) {
    const aaswriter::Level level = aaswriter::CatalogueLevel(name);
    world = aaswriter::BuildWorld(level);
    if (change) change(world);
    const std::vector<uint8_t> map = mapwriter::Serialize(aaswriter::BuildMap(level));
    const std::string checksum = std::to_string((int32_t)Com_BlockChecksum(map.data(), (int)map.size()));
    const std::vector<uint8_t> file = aaswriter::Serialize(world, atoi(checksum.c_str()));
    path = std::string("maps/") + name + ".aas";
    fake.files[path] = std::string(file.begin(), file.end());
    be->BotLibVarSet((void *)"sv_mapChecksum", (void *)checksum.c_str());
    be->BotLibVarSet((void *)"forcewrite", (void *)"1");
    be->BotLibVarSet((void *)"aasoptimize", (void *)"1");
    ASSERT_EQ(be->BotLoadMap((void *)name), BL_OK);
    before = LadderFaces(aasworld);
    oldVertexes = aasworld.numVertexes;
    if (atLoad) atLoad();
    fake.prints.clear();
    fake.refuseHunk = true;  // the write happens in a frame after the level's start
    be->BotStartFrame(0.1f);
    fake.refuseHunk = false;
  }
  void ExpectReloads(const char *name) {
    be->BotLibVarSet((void *)"forcewrite", (void *)"0");
    const std::vector<std::vector<FaceSeen>> written = LadderFaces(aasworld);
    ASSERT_EQ(be->BotLoadMap((void *)name), BL_OK);
    EXPECT_TRUE(LadderFaces(aasworld) == written);
  }
  std::function<void()> atLoad;  // runs between the load and the writing frame
  aaswriter::World world;
  std::string path;
  std::vector<std::vector<FaceSeen>> before;
  int32_t oldVertexes = 0;
};

TEST_F(Optimize, ALevelWithoutLaddersKeepsOnlyThePlaceholders) {
  LoadAndWrite("row3");
  EXPECT_NE(fake.allPrinted().find("1:AAS data optimized.\n1:writing maps/row3.aas\n"), std::string::npos)
      << fake.allPrinted();
  const aasWorld_t &w = aasworld;
  EXPECT_EQ(w.numFaces, 1);
  EXPECT_EQ(w.numEdges, 1);
  EXPECT_EQ(w.edgeIndexSize, 0);
  EXPECT_EQ(w.faceIndexSize, 0);
  EXPECT_EQ(w.numVertexes, 0);
  ASSERT_EQ(w.numAreas, 4);
  for (int a = 1; a < w.numAreas; a++) {
    EXPECT_EQ(w.areas[a].numFaces, 0) << a;
    EXPECT_EQ(w.areas[a].firstFace, 0) << a;
    // the rest of the area record stays
    EXPECT_EQ(memcmp(w.areas[a].mins, world.areas[a].mins, sizeof(float) * 9), 0) << a;
  }
  // the walks went through faces that are gone
  for (int r = 1; r < w.reachabilitySize; r++) {
    EXPECT_EQ(w.reachability[r].faceNum, 0) << r;
    EXPECT_EQ(w.reachability[r].areaNum, world.reachability[r].areaNum) << r;
  }
  // planes and nodes stay as they were
  EXPECT_EQ(w.numPlanes, (int32_t)world.planes.size());
  EXPECT_EQ(w.numNodes, (int32_t)world.nodes.size());
  ExpectReloads("row3");
  EXPECT_EQ(aasworld.numFaces, 1);
}

TEST_F(Optimize, LadderFacesAreKeptOnceWithTheirSignsAndReferences) {
  // The stack's ladder walls are solid faces of one area each; the lower cell's floor
  // is made a ladder too, so that area keeps two faces sharing two corners. A walk
  // through the floor is renumbered; a lift's fields, which hold other data, are not.
  int32_t shared = 0;
  LoadAndWrite("ladder_stack", [&](aaswriter::World &w) {
    for (size_t f = 1; f < w.faces.size(); f++) {
      if ((w.faces[f].faceFlags & FACEFL_GROUND) && w.faces[f].frontArea == 1) {
        w.faces[f].faceFlags |= FACEFL_LADDER;
        shared = (int32_t)f;
      }
    }
    aasReachability_t lift{};
    lift.areaNum = 2;
    lift.faceNum = shared;
    lift.edgeNum = 1;
    lift.travelType = TRAV_ELEVATOR;
    w.reachability.push_back(lift);
    aasReachability_t walk = lift;
    walk.travelType = TRAV_WALK | TRAV_NOTTEAM1;
    walk.faceNum = -shared;
    w.reachability.push_back(walk);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(shared, 0);
  const aasWorld_t &w = aasworld;
  EXPECT_TRUE(LadderFaces(w) == before);
  // three ladder faces in all: the two walls and the floor
  EXPECT_EQ(w.numFaces, 4);
  EXPECT_EQ(w.faceIndexSize, 3);
  // the floor and the lower wall share two corners: 4 + 2 + 4 vertexes, none twice
  EXPECT_EQ(w.numVertexes, 10);
  for (int i = 0; i < w.numVertexes; i++) {
    for (int j = 0; j < i; j++) {
      EXPECT_NE(memcmp(w.vertexes[i].xyz, w.vertexes[j].xyz, sizeof(float) * 3), 0) << i << " " << j;
    }
  }
  const aasReachability_t &lift = w.reachability[w.reachabilitySize - 2];
  const aasReachability_t &walk = w.reachability[w.reachabilitySize - 1];
  EXPECT_EQ(lift.faceNum, shared);
  EXPECT_EQ(lift.edgeNum, 1);
  // area 1 lists its wall before its floor: the floor is new face 2, its sign kept
  EXPECT_EQ(walk.faceNum, -2);
  EXPECT_TRUE(w.faces[2].faceFlags & FACEFL_GROUND);
  ExpectReloads("ladder_stack");
}

TEST_F(Optimize, EveryVertexKeptFitsTheNewArrays) {
  // every face a ladder: every vertex, edge and face survives, each stored once
  LoadAndWrite("block2x2", [](aaswriter::World &w) {
    for (size_t f = 1; f < w.faces.size(); f++) w.faces[f].faceFlags |= FACEFL_LADDER;
  });
  const aasWorld_t &w = aasworld;
  EXPECT_EQ(w.numVertexes, oldVertexes);
  EXPECT_EQ(w.numFaces, (int32_t)world.faces.size());
  EXPECT_EQ(w.numEdges, (int32_t)world.edges.size());
  EXPECT_EQ(w.faceIndexSize, (int32_t)world.faceIndex.size());
  EXPECT_TRUE(LadderFaces(w) == before);
  ExpectReloads("block2x2");
}

TEST_F(Optimize, TheLadderTestAnswersAlikeBeforeAndAfter) {
  // a grid of points through and around the stacked ladder cells, some beside the
  // ladder walls, some away from them
  std::vector<std::array<float, 3>> points;
  for (float x = -6; x <= 134; x += 4)
    for (float y = -6; y <= 134; y += 16)
      for (float z = 2; z <= 254; z += 12) points.push_back({x, y, z});
  std::vector<int> answers;
  atLoad = [&] {
    for (const auto &p : points) answers.push_back(AAS_AgainstLadder(p.data()));
  };
  LoadAndWrite("ladder_pair");
  ASSERT_EQ(answers.size(), points.size());
  int against = 0;
  for (size_t i = 0; i < points.size(); i++) {
    EXPECT_EQ(AAS_AgainstLadder(points[i].data()), answers[i])
        << points[i][0] << " " << points[i][1] << " " << points[i][2];
    against += answers[i];
  }
  EXPECT_GT(against, 0);
  EXPECT_LT(against, (int)points.size());
  // all but the ladder faces went
  EXPECT_EQ(aasworld.numFaces, 3);
}

}  // namespace
