// The sample level and a generated level of many clusters and areas, loaded by the
// renderer and by the collision model from the same file: the surface counts, and the
// leaf cluster and area both find for random points.
#include <random>

#include <filesystem>

#include "common/collision/cm.h"
#include "imagewriter.h"
#include "tests/renderer/world_fixture.h"

namespace {

using namespace worldtest;

// Feeds the same map bytes to the renderer and to the collision model and expects the same answers
// from both. Each random point is looked up in the two trees, then paired with a second point to
// compare visibility. The sample level is also checked on its own, first for its counts and then
// with its real shaders and textures in place.
class WorldSampleTest : public WorldTest {
 protected:
  // Loads the bytes in both and compares the answers for random points of the world.
  void CompareWithCollisionModel(const Bytes &bytes, int minClusters, int minAreas) {
    ASSERT_EQ(Load(bytes, "both"), "(no error)") << printed_;
    int checksum = 0;
    {
      dvtest::PrintCapture quiet;
      CM_LoadMapFromBuffer("maps/both.bsp", bytes.data(), (int)bytes.size(), true, &checksum);
    }
    // Points the renderer's visibility query at the collision model, which must have its map
    // loaded by now, so that PointInPVS below reads the same rows as the test.
    ri.CM_PVSForCluster = CM_PVSForCluster;
    const brushModel_t *world = &trw.current->brushModels[0];
    std::mt19937 random(1234);
    int clusters = 0, areas = 0;
    std::vector<bool> seenCluster(4096), seenArea(256);
    for (int n = 0; n < 1000; n++) {
      vec3_t p;
      for (int i = 0; i < 3; i++) {
        // Points are drawn from the world model's bounds, with a fixed seed so that a failing
        // point comes up again.
        std::uniform_real_distribution<float> d(world->bounds[0][i], world->bounds[1][i]);
        p[i] = d(random);
      }
      const worldNode_t *leaf = R_PointInLeaf(p);
      const int cmLeaf = CM_LeafForPoint(p);
      ASSERT_EQ(leaf->cluster, CM_LeafCluster(cmLeaf)) << p[0] << " " << p[1] << " " << p[2];
      ASSERT_EQ(leaf->area, CM_LeafArea(cmLeaf));
      if (leaf->cluster >= 0 && !seenCluster[(size_t)leaf->cluster]) seenCluster[(size_t)leaf->cluster] = true, clusters++;
      if (leaf->area >= 0 && !seenArea[(size_t)leaf->area]) seenArea[(size_t)leaf->area] = true, areas++;
      // A second point 20 units along x is near enough to share the leaf at times and to cross
      // into another at others.
      vec3_t q = {p[0] + 20, p[1], p[2]};
      const int cq = CM_LeafCluster(CM_LeafForPoint(q));
      const byte *row = CM_PVSForCluster(CM_LeafCluster(cmLeaf));
      // Cluster cq is bit cq & 7 of byte cq >> 3: cluster 10 is bit 2 of byte 1. A point in no
      // cluster counts as not visible, and the test keeps a negative number from indexing the row.
      const bool visible = cq >= 0 && (row[cq >> 3] & (1 << (cq & 7)));
      ASSERT_EQ(re->PointInPVS(p, q), visible ? qtrue : qfalse);
    }
    // Guards against a comparison that passes because the points met only a few leaves.
    EXPECT_GE(clusters, minClusters);
    EXPECT_GE(areas, minAreas);
    CM_UnloadMap();
  }
};

TEST_F(WorldSampleTest, TheSampleLevelLoadsEverythingItDraws) {
  ASSERT_EQ(Load(SampleLevel(), "sample"), "(no error)") << printed_;
  EXPECT_THAT(printed_, ::testing::HasSubstr("...loaded 72 faces, 1 meshes, 1 trisurfs, 1 flares\n"));
  EXPECT_THAT(printed_, ::testing::Not(::testing::HasSubstr("light grid mismatch")));
  const world_t *w = trw.current;
  EXPECT_EQ(w->numFogs, 2);
  EXPECT_NE(w->lightGridPoints, nullptr);
  EXPECT_EQ(w->lightGridCounts[0], 25);  // -544 .. 1056 in cells of 64: -512 .. 1024
  EXPECT_EQ(w->lightGridCounts[1], 9);
  EXPECT_EQ(w->lightGridCounts[2], 3);
  EXPECT_EQ(trw.lightmaps.numImages, 1);  // four tiles in one atlas
  EXPECT_EQ(w->numBrushModels, 3);
  // Handle 3 is the third brush model, named from 0, where *0 is the world itself.
  EXPECT_STREQ(R_ModelForHandle(3)->name, "*2");
  char token[64];
  ASSERT_TRUE(re->NextEntityToken(token, sizeof(token)));
  EXPECT_STREQ(token, "{");
}

TEST_F(WorldSampleTest, LeavesClustersAndAreasMatchTheCollisionModel) {
  // The minimums are low for the small sample level and higher for the generated rooms.
  CompareWithCollisionModel(SampleLevel(), 2, 2);
  Hunk_Clear();
  Start();
  CompareWithCollisionModel(ManyRooms(), 10, 5);
}

}  // namespace

namespace {

TEST_F(WorldSampleTest, TheSampleLevelsShadersAndTexturesAllLoad) {
  // Scripts and textures must be in place before Start and Load look for them.
  std::filesystem::create_directories(rftest::GameDir() + "/scripts");
  std::filesystem::copy_file(dvtest::SourceDir() + "/tools/samplecontent/sample.shader",
                             rftest::GameDir() + "/scripts/sample.shader",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(imagewriter::SampleTextures(rftest::GameDir()));
  Hunk_Clear();
  Start();
  glConfig.numTextureUnits = 8;
  const std::string result = Load(SampleLevel(), "sample");
  // Cleans up before the assertion, so that a failed load leaves no files for other tests.
  std::filesystem::remove_all(rftest::GameDir() + "/scripts");
  std::filesystem::remove_all(rftest::GameDir() + "/textures");
  ASSERT_EQ(result, "(no error)") << printed_;
  const world_t *w = trw.current;
  for (int i = 0; i < w->numSurfaces; i++) {
    // The default shader stands in for one that could not be loaded, so meeting it here means a
    // missing script or image.
    EXPECT_NE(w->surfaces[i].shader, tr.defaultShader) << i;
  }
  EXPECT_FLOAT_EQ(w->fogs[1].parmsDistance, 320.0f);
  EXPECT_THAT(printed_, ::testing::HasSubstr("VBO surfaces"));
  EXPECT_THAT(printed_, ::testing::Not(::testing::HasSubstr("WARNING")));
}

}  // namespace
