// Clusters and portals on area-writer levels: found and forced portals, the retry
// without a portal that joins three clusters, the numbering inside clusters, files that
// keep their clusters, and a division that cannot succeed ending with its message.
#include <unistd.h>

#include <set>

#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "common/core/common.h"
#include "tests/botlib/aas_route_fixture.h"

namespace {

using AasCluster = AasRouteTest;

// The middle cell, area 2, is the only link between areas 1 and 3, so it must become the one
// portal, with a cluster on each side. Load also runs the frame that divides the level and writes
// the file, which is why the messages of both steps can be read right after it.
TEST_F(AasCluster, ThreeCellsInARowMakeOnePortalBetweenTwoClusters) {
  Load("row3_route");
  const std::string out = fake.printed(PRT_MESSAGE);
  // The created counts include the unused entry 0, so one real portal prints as 2 and two real
  // clusters as 3. The portal counts as a reachability area in both clusters, hence 2 + 2 = 4 in
  // total although the level has three areas.
  for (const char *line : {"     0 forced portal areas\n", "\r     1 possible portal areas\n",
                           "\r     0 removed portal areas\r     0\n", "     2 portals created\n",
                           "     3 clusters created\n", "cluster 1 has 2 reachability areas\n",
                           "cluster 2 has 2 reachability areas\n", "     4 total reachability areas\n",
                           // the portal counts in both clusters: 3 * (4 + 4) + 3 * 4 * 2 portals
                           // (the placeholder counted)
                           "    48 AAS memory/CPU usage (the lower the better)\n",
                           "maps/row3_route.aas written successfully\n", "AAS initialized.\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  const aasWorld_t &w = aasworld;
  ASSERT_EQ(w.numPortals, 2);
  ASSERT_EQ(w.numClusters, 3);
  EXPECT_EQ(w.areaSettings[1].cluster, 1);
  // A negative cluster is a portal number with its sign turned: -1 stands for portals[1], the
  // record read below.
  EXPECT_EQ(w.areaSettings[2].cluster, -1);
  EXPECT_EQ(w.areaSettings[3].cluster, 2);
  EXPECT_EQ(w.portals[1].areaNum, 2);
  EXPECT_EQ(w.portals[1].frontCluster, 1);
  EXPECT_EQ(w.portals[1].backCluster, 2);
  // the portal comes after the cluster's own area
  EXPECT_EQ(w.portals[1].clusterAreaNum[0], 1);
  // Slot 0 is the portal's number in its front cluster and slot 1 its number in the back cluster.
  // Each cluster numbers its areas from 0, so its own area takes 0 and the portal 1.
  EXPECT_EQ(w.portals[1].clusterAreaNum[1], 1);
  EXPECT_EQ(w.areaSettings[2].contents & (AREACONT_CLUSTERPORTAL | AREACONT_ROUTEPORTAL | AREACONT_VIEWPORTAL),
            AREACONT_CLUSTERPORTAL | AREACONT_ROUTEPORTAL | AREACONT_VIEWPORTAL);
  // the file written back holds the division and is not divided again
  fake.prints.clear();
  // The fake's file is now the one the first load wrote, so this load starts with clusters in
  // place and Frame has nothing to divide.
  EXPECT_EQ(be->BotLoadMap((void *)"row3_route"), BL_OK);
  Frame();
  EXPECT_EQ(fake.allPrinted().find("portals created"), std::string::npos);
  EXPECT_EQ(aasworld.numClusters, 3);
}

// In a two by two block each cell can be left by two neighbours, so no cell alone separates the
// others and none qualifies as a portal. What remains is cluster 1 with all four areas and the
// placeholders, giving 2 clusters and 1 portal.
TEST_F(AasCluster, ABlockOfFourIsOneCluster) {
  LibVarSet("forceclustering", "1");
  Load("block2x2");
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("\r     0 possible portal areas\n"), std::string::npos);
  EXPECT_EQ(aasworld.numClusters, 2);
  EXPECT_EQ(aasworld.numPortals, 1);
  EXPECT_EQ(aasworld.clusters[1].numReachabilityAreas, 4);
}

// Area 1 is marked as a portal by the level but touches three clusters, while a portal record has
// room for only a front and a back. The division must drop the mark and start over, and then the
// four areas fall into one cluster.
TEST_F(AasCluster, AForcedPortalTouchingThreeClustersIsDroppedAndTheDivisionRetried) {
  // the library log (its path from the core's home folder, set up for this program)
  dvtest::TempDir home;
  Cvar_Set("fs_homepath", home.str().c_str());
  LibVarSet("log", "1");
  Log_Open("botlib.log");
  Load("tee_portal");
  // The log is closed before it is read back, so that text still buffered reaches the disk.
  Log_Shutdown();
  const std::string log = home.read("botlib.log");
  EXPECT_NE(log.find("area 1 is a forced portal area\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("portal area 1 is separating more than two clusters\r\n"), std::string::npos) << log;
  const std::string out = fake.printed(PRT_MESSAGE);
  EXPECT_NE(out.find("     1 forced portal areas\n"), std::string::npos) << out;
  // With no portal dropped this counter ends at 0; here it goes on to 1 before the division
  // succeeds.
  EXPECT_NE(out.find("\r     0\r     1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("     1 portals created\n"), std::string::npos) << out;
  EXPECT_NE(out.find("     2 clusters created\n"), std::string::npos) << out;
  // Without its portal bit area 1 is an ordinary area, so the flood gives it a cluster number like
  // its neighbours.
  EXPECT_EQ(aasworld.areaSettings[1].contents & AREACONT_CLUSTERPORTAL, 0);
  for (int a = 1; a <= 4; a++) EXPECT_EQ(aasworld.areaSettings[a].cluster, 1) << a;
  EXPECT_EQ(Time(2, 3), 1 + 1 + 1 + 19);  // round the corner cell in one cluster
}

// Inside a cluster the areas with reachabilities must take the numbers 0 to numReachabilityAreas -
// 1 and the rest the numbers after them. Each area is sorted by its number into one of two sets,
// stored as a positive value if it has reachabilities and as a negative one if not, so a wrong
// sign in a set shows a misplaced area.
TEST_F(AasCluster, NumbersBelowTheReachabilityCountAreExactlyTheAreasWithReachabilities) {
  LibVarSet("forceclustering", "1");
  std::vector<std::string> names = aaswriter::CatalogueNames();
  for (const std::string &n : aaswriter::RoutingLevelNames()) names.push_back(n);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    Load(name);
    const aasWorld_t &w = aasworld;
    ASSERT_TRUE(AAS_Initialized());
    for (int c = 1; c < w.numClusters; c++) {
      const aasCluster_t &cl = w.clusters[c];
      // Multisets keep repeats, so an area entered twice would show in the total compared with
      // numAreas.
      std::multiset<int> withReach, without;
      for (int a = 1; a < w.numAreas; a++) {
        if (w.areaSettings[a].cluster == c) {
          (w.areaSettings[a].clusterAreaNum < cl.numReachabilityAreas ? withReach : without)
              .insert(w.areaSettings[a].numReachableAreas > 0 ? a : -a);
        }
      }
      // The loop above misses the portals, because their settings hold a negative value in place
      // of a cluster. They come from the cluster's run in the portal index, with the number for
      // whichever side this cluster is.
      for (int k = 0; k < cl.numPortals; k++) {
        const aasPortal_t &p = w.portals[w.portalIndex[cl.firstPortal + k]];
        const int num = p.clusterAreaNum[p.frontCluster == c ? 0 : 1];
        (num < cl.numReachabilityAreas ? withReach : without)
            .insert(w.areaSettings[p.areaNum].numReachableAreas > 0 ? p.areaNum : -p.areaNum);
      }
      for (int a : withReach) EXPECT_GT(a, 0) << "cluster " << c;
      for (int a : without) EXPECT_LT(a, 0) << "cluster " << c;
      EXPECT_EQ((int)(withReach.size() + without.size()), cl.numAreas);
    }
    // every area with reachabilities is in a cluster or is a portal with both sides
    for (int a = 1; a < w.numAreas; a++) {
      // An area without reachabilities may stay in cluster 0, which means no cluster.
      if (!w.areaSettings[a].numReachableAreas) continue;
      const int c = w.areaSettings[a].cluster;
      ASSERT_NE(c, 0) << a;
      if (c < 0) {
        // A side still at 0 would mean that the flood reached this portal from one cluster only.
        EXPECT_GT(w.portals[-c].frontCluster, 0);
        EXPECT_GT(w.portals[-c].backCluster, 0);
      }
    }
  }
}

TEST_F(AasCluster, AFileWithClustersIsDividedAgainOnlyWhenForced) {
  Load("row3");
  EXPECT_EQ(fake.allPrinted().find("portals created"), std::string::npos);
  EXPECT_EQ(fake.allPrinted().find("written successfully"), std::string::npos);
  LibVarSet("forceclustering", "1");
  Load("row3");
  // The first load printed no such line, so a match here can only come from the second one.
  EXPECT_NE(fake.allPrinted().find("     2 portals created\n"), std::string::npos) << fake.allPrinted();
}

TEST_F(AasCluster, AFailureThatRemovesNoPortalEndsTheDivisionWithAMessage) {
  // a reachability the computation left pointing past the areas: every attempt would
  // fail the same way
  const std::string name = "row3_route";
  // The load and the frame are run by hand here, since Load would run both and leave no moment to
  // change the world between them.
  aaswriter::World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel(name));
  const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
  fake.files["maps/" + name + ".aas"] = std::string(bytes.begin(), bytes.end());
  ASSERT_EQ(be->BotLoadMap((void *)name.c_str()), BL_OK);
  // The loader refuses a file with such an area number, so the value is put in after the load and
  // before the frame that divides.
  aasworld.reachability[aasworld.areaSettings[3].firstReachableArea].areaNum = aasworld.numAreas + 5;
  fake.prints.clear();
  // SIGALRM ends the whole test program after ten seconds, so an endless division cannot hang the
  // run; alarm(0) cancels it once the frame returns.
  alarm(10);  // the division looped for ever before
  Frame();
  alarm(0);
  const std::string out = fake.allPrinted();
  EXPECT_NE(out.find("AAS_FloodClusterAreas_r: areanum out of range\n"), std::string::npos) << out;
  EXPECT_NE(fake.printed(PRT_ERROR).find(
                "clustering failed after 1 attempts: the level has no clusters and bots find no routes on it\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("written successfully"), std::string::npos);
  EXPECT_TRUE(AAS_Initialized());
  // Only the placeholder cluster is left and all areas are back at 0, so nothing of the failed
  // attempt remains. Routing then answers 0, no route, even between neighbouring cells.
  EXPECT_EQ(aasworld.numClusters, 1);
  for (int a = 1; a < aasworld.numAreas; a++) EXPECT_EQ(aasworld.areaSettings[a].cluster, 0);
  EXPECT_EQ(Time(1, 2), 0);
}

}  // namespace
