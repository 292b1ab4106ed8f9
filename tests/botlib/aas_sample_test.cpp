// Queries on the loaded areas, on area-writer levels: the area of a point against the
// writer's own boxes, presence boxes, area info, the line and box traces through the
// tree, and entity links with their heap.
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "tests/botlib/aas_fixture.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Builds levels with the area writer, loads them into the library and checks its spatial queries
// against the writer's own data. The fixture's Load puts the serialized level into the fake's
// files, has AAS_LoadMap read it back and returns the writer's world, whose boxes, planes and
// faces then supply expected values. Queries go either through be or straight to the AAS_
// functions, and both see the same loaded level. The fake also records prints; Load clears them,
// so a later check of the prints covers only calls made since the last Load.
class AreaSample : public AasLibraryTest {
 protected:
  // The change runs before serializing, so the loaded level and the returned world both carry it.
  // That lets a test use an area or plane number from the library as an index into the returned
  // world.
  aaswriter::World Load(const char *name, std::function<void(aaswriter::World &)> change = {}) {
    aaswriter::World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel(name));
    if (change) change(w);
    const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
    // Built from an iterator range, not a C string, so zero bytes in the file are kept.
    fake.files[std::string("maps/") + name + ".aas"] = std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(AAS_LoadMap(name), BL_OK);
    fake.prints.clear();
    return w;
  }
};

// The area whose box holds the point strictly inside, 0 for none.
int BoxArea(const aaswriter::World &w, const float p[3]) {
  // Area 0 is skipped because 0 is the answer for no area. The comparisons are strict, so a point
  // on a face shared by two boxes belongs to neither.
  for (size_t a = 1; a < w.areas.size(); a++) {
    const aasArea_t &ar = w.areas[a];
    if (p[0] > ar.mins[0] && p[0] < ar.maxs[0] && p[1] > ar.mins[1] && p[1] < ar.maxs[1] &&
        p[2] > ar.mins[2] && p[2] < ar.maxs[2]) {
      return (int)a;
    }
  }
  return 0;
}

TEST_F(AreaSample, EveryPointFindsTheAreaOfTheWritersBoxes) {
  // A fixed seed gives the same points on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (const std::string &name : aaswriter::CatalogueNames()) {
    SCOPED_TRACE(name);
    const aaswriter::World w = Load(name.c_str());
    for (size_t a = 1; a < w.areas.size(); a++) {
      ASSERT_EQ(be->AAS_PointAreaNum((void *)w.areas[a].center), (int)a);
    }
    float lo[3], hi[3];
    // The bounds reach 40 units past the outermost areas, so some of the random points fall in
    // solid, where both sides must answer 0.
    for (int i = 0; i < 3; i++) {
      lo[i] = 1e9f;
      hi[i] = -1e9f;
      for (size_t a = 1; a < w.areas.size(); a++) {
        lo[i] = std::min(lo[i], w.areas[a].mins[i] - 40);
        hi[i] = std::max(hi[i], w.areas[a].maxs[i] + 40);
      }
    }
    for (int n = 0; n < 10000; n++) {
      vec3_t p;
      for (int i = 0; i < 3; i++) p[i] = std::uniform_real_distribution<float>(lo[i], hi[i])(rng);
      // BoxArea gives 0 on a box's face while the tree picks a side there, so this comparison
      // relies on random points missing the faces. The point on a plane is checked separately
      // below.
      ASSERT_EQ(AAS_PointAreaNum(p), BoxArea(w, p)) << p[0] << " " << p[1] << " " << p[2];
    }
  }
  // a point on a plane between two areas goes to the back: the lower x
  Load("row3");
  const vec3_t onPlane = {128, 64, 64};
  EXPECT_EQ(AAS_PointAreaNum(onPlane), 1);
  // Load has just cleared the prints, so this covers the query on the plane alone.
  EXPECT_EQ(fake.prints.size(), 0u);
}

TEST_F(AreaSample, QueriesWithoutAFileAnswerNothing) {
  const vec3_t p = {64, 64, 64}, q = {300, 64, 64};
  EXPECT_EQ(AAS_PointAreaNum(p), 0);
  EXPECT_EQ(fake.allPrinted(), "3:AAS_PointAreaNum: aas not loaded\n");
  fake.prints.clear();
  // Filled with 7 so that the 0 expected in the first slot must have been written by the trace.
  int areas[4] = {7, 7, 7, 7};
  EXPECT_EQ(AAS_TraceAreas(p, q, areas, nullptr, 4), 0);
  EXPECT_EQ(areas[0], 0);
  const aasTrace_t t = AAS_TraceBoundingBox(p, q, PRES_NORMAL, -1);
  EXPECT_EQ(t.fraction, 0);
  EXPECT_EQ(AAS_LinkEntity(p, q, 3), nullptr);
  EXPECT_EQ(AAS_BBoxAreas(p, q, areas, 4), 0);
  EXPECT_EQ(AAS_PresenceAtPoint(p), 0);
  EXPECT_EQ(AAS_AreaPresenceType(1), 0);
  EXPECT_EQ(AAS_PlaneByNum(0), nullptr);
  EXPECT_EQ(AAS_PointInFace(1, p, 0), 0);
  EXPECT_EQ(AAS_PointReachabilityAreaIndex(nullptr), 0);
  // The prints were cleared after the first query, so the other calls here are silent. The second
  // message fits AAS_BBoxAreas, which also draws on links.
  EXPECT_EQ(fake.allPrinted(), "3:AAS_LinkEntity: aas not loaded\n3:AAS_LinkEntity: aas not loaded\n");
}

TEST_F(AreaSample, PresenceBoxesAndAreaInfo) {
  vec3_t mins, maxs;
  be->AAS_PresenceTypeBoundingBox(PRES_NORMAL, mins, maxs);
  EXPECT_EQ(mins[2], -24);
  EXPECT_EQ(maxs[2], 32);
  AAS_PresenceTypeBoundingBox(PRES_CROUCH, mins, maxs);
  EXPECT_EQ(maxs[0], 15);
  EXPECT_EQ(maxs[2], 8);
  // Reset so that the 8 below must come from the call with the unknown type, which falls back to
  // the crouching height, and not from the call before.
  maxs[2] = 0;
  AAS_PresenceTypeBoundingBox(7, mins, maxs);
  EXPECT_EQ(maxs[2], 8);
  EXPECT_EQ(fake.allPrinted(), "4:AAS_PresenceTypeBoundingBox: unknown presence type\n");

  const aaswriter::World w = Load("water_row");
  aasAreaInfo_t info;
  EXPECT_EQ(be->AAS_AreaInfo(2, &info), 52);
  EXPECT_EQ(info.contents, AREACONT_WATER);
  EXPECT_EQ(info.flags, AREAFL_GROUNDED | AREAFL_LIQUID);
  EXPECT_EQ(info.presenceType, PRES_NORMAL | PRES_CROUCH);
  EXPECT_EQ(info.cluster, 1);
  EXPECT_EQ(info.mins[2], -128);
  EXPECT_EQ(info.maxs[0], 256);
  EXPECT_EQ(info.center[0], 192);
  // A null info gives 0 without a message: the prints checked below name only the three bad
  // numbers.
  EXPECT_EQ(AAS_AreaInfo(2, nullptr), 0);
  // The level has areas 1 to 3, so 4 is the first number past the end.
  for (int bad : {0, 4, -1}) EXPECT_EQ(AAS_AreaInfo(bad, &info), 0);
  EXPECT_EQ(fake.allPrinted(),
            "3:AAS_AreaInfo: areanum 0 out of range\n"
            "3:AAS_AreaInfo: areanum 4 out of range\n"
            "3:AAS_AreaInfo: areanum -1 out of range\n");
  EXPECT_EQ(AAS_AreaCluster(3), 1);
  EXPECT_EQ(AAS_AreaPresenceType(3), PRES_NORMAL | PRES_CROUCH);
  const vec3_t solid = {-50, 0, 0};
  // A point in solid gives 1, unlike the 0 given when no file is loaded.
  EXPECT_EQ(AAS_PresenceAtPoint(solid), 1);
  EXPECT_EQ(AAS_PresenceAtPoint(w.areas[1].center), PRES_NORMAL | PRES_CROUCH);
  fake.prints.clear();
  EXPECT_EQ(AAS_AreaCluster(9), 0);
  EXPECT_EQ(AAS_AreaPresenceType(0), 0);
  EXPECT_EQ(fake.allPrinted(),
            "3:AAS_AreaCluster: invalid area number\n3:AAS_AreaPresenceType: invalid area number\n");
}

TEST_F(AreaSample, EachFaceHoldsItsCentreAndNotAFarPoint) {
  const aaswriter::World w = Load("step_row");
  for (size_t f = 1; f < w.faces.size(); f++) {
    const aasFace_t &face = w.faces[f];
    vec3_t mid = {0, 0, 0};
    for (int i = 0; i < face.numEdges; i++) {
      const int32_t e = w.edgeIndex[face.firstEdge + i];
      // A negative edge number means the edge is walked backwards, so its first vertex is v[1]: -5
      // reads edge 5 and takes v[1], while 5 takes v[0]. Taking the first vertex of each edge in
      // walking order counts each corner once, and the average of a convex face's corners lies
      // inside it.
      const float *v = w.vertexes[w.edges[std::abs(e)].v[e < 0]].xyz;
      for (int k = 0; k < 3; k++) mid[k] += v[k] / face.numEdges;
    }
    EXPECT_EQ(AAS_PointInFace((int)f, mid, 0), 1) << "face " << f;
    // Moved along all three axes, so the point leaves the face sideways whichever axis the face
    // looks along.
    const vec3_t far = {mid[0] + 1000, mid[1] + 1000, mid[2] + 1000};
    EXPECT_EQ(AAS_PointInFace((int)f, far, 0), 0) << "face " << f;
  }
}

TEST_F(AreaSample, ALineListsTheAreasInTheOrderItEntersThem) {
  Load("row3");
  const vec3_t start = {64, 64, 64}, end = {320, 64, 64};
  int areas[8];
  vec3_t points[8];
  // Area 1 ends at x 128 and area 2 at x 256. The first point is the line's start, and each later
  // one is where the line crosses into that area.
  ASSERT_EQ(be->AAS_TraceAreas((void *)start, (void *)end, areas, points, 8), 3);
  EXPECT_EQ(areas[0], 1);
  EXPECT_EQ(areas[1], 2);
  EXPECT_EQ(areas[2], 3);
  EXPECT_EQ(points[0][0], 64);
  EXPECT_FLOAT_EQ(points[1][0], 128);
  EXPECT_FLOAT_EQ(points[2][0], 256);
  ASSERT_EQ(AAS_TraceAreas(end, start, areas, nullptr, 8), 3);
  EXPECT_EQ(areas[0], 3);
  EXPECT_EQ(areas[2], 1);
  // A full list ends the trace early, and the count is what was written, not what the line
  // crosses.
  EXPECT_EQ(AAS_TraceAreas(start, end, areas, nullptr, 1), 1);
  EXPECT_EQ(areas[0], 1);
  // through solid from outside: solid is skipped
  const vec3_t outside = {-100, 64, 64};
  ASSERT_EQ(AAS_TraceAreas(outside, start, areas, points, 8), 1);
  EXPECT_EQ(areas[0], 1);
  EXPECT_FLOAT_EQ(points[0][0], 0);
  // a maximum of 0 writes nothing
  areas[0] = 9;
  EXPECT_EQ(AAS_TraceAreas(start, end, areas, nullptr, 0), 0);
  EXPECT_EQ(areas[0], 9);
  // a line that starts on a plane and goes to the front is in the front area
  const vec3_t onPlane = {128, 64, 64};
  ASSERT_EQ(AAS_TraceAreas(onPlane, end, areas, nullptr, 8), 3);
  EXPECT_EQ(areas[1], 2);
  EXPECT_EQ(areas[2], 3);
}

TEST_F(AreaSample, ABoxTraceStopsShortOfWallsAndAtAreasItDoesNotFit) {
  const aaswriter::World w = Load("row3", [](aaswriter::World &d) {
    d.settings[3].presenceType = PRES_CROUCH;  // only a crouching box fits in area 3
  });
  const vec3_t start = {64, 64, 64}, mid = {192, 64, 64};
  aasTrace_t t = AAS_TraceBoundingBox(start, mid, PRES_NORMAL, -1);
  EXPECT_EQ(t.startSolid, 0);
  EXPECT_EQ(t.fraction, 1);
  EXPECT_EQ(t.endPos[0], 192);
  EXPECT_EQ(t.lastArea, 2);
  // Nothing blocked the trace, so no area is named as the blocker; lastArea holds the one it ended
  // in.
  EXPECT_EQ(t.area, 0);
  // blocked by area 3: short of the plane, with the plane turned to face the start
  const vec3_t into3 = {320, 64, 64};
  t = AAS_TraceBoundingBox(start, into3, PRES_NORMAL, -1);
  EXPECT_EQ(t.area, 3);
  EXPECT_EQ(t.lastArea, 2);
  EXPECT_NEAR(t.endPos[0], 256 - 0.25f, 1e-3);
  // The fraction and the end point back off by different amounts. Over the 256 units from 64 to
  // 320 the fraction is 191.875 / 256, which is x 255.875, while endPos lies another 0.125 back at
  // 255.75.
  EXPECT_NEAR(t.fraction, (256 - 0.125f - 64) / 256, 1e-4);
  EXPECT_EQ(w.planes[t.planeNum].normal[0], -1);
  // the crouching box goes on until the far wall, which is solid
  const vec3_t past = {500, 64, 64};
  t = AAS_TraceBoundingBox(start, past, PRES_CROUCH, -1);
  EXPECT_EQ(t.area, 0);
  // The stop is measured at the box's origin, with no half width taken off: 383.75, not 15 units
  // before the wall.
  EXPECT_NEAR(t.endPos[0], 384 - 0.25f, 1e-3);
  EXPECT_EQ(w.planes[t.planeNum].normal[0], -1);
  // starting in solid, or where the box doesn't fit
  const vec3_t outside = {-100, 64, 64};
  t = AAS_TraceBoundingBox(outside, start, PRES_NORMAL, -1);
  EXPECT_EQ(t.startSolid, 1);
  EXPECT_EQ(t.fraction, 0);
  EXPECT_EQ(t.endPos[0], -100);
  t = AAS_TraceBoundingBox(into3, start, PRES_NORMAL, -1);
  EXPECT_EQ(t.startSolid, 1);
  // Here area names the one that refuses the box, which tells this case from a start in solid.
  EXPECT_EQ(t.area, 3);
}

TEST_F(AreaSample, ABoxTraceStopsAtLinkedEntitiesOtherThanThePassEntity) {
  Load("row3");
  const float boxMins[3] = {180, 0, 0}, boxMaxs[3] = {200, 128, 128};
  // The fake holds the box that entity traces hit, and the link below puts entity 5 on the list of
  // the area it touches. The trace needs both.
  fake.addBox(boxMins, boxMaxs, 1, 5);
  aasAreaLink_t *links = AAS_LinkEntity(boxMins, boxMaxs, 5);
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->areaNum, 2);
  EXPECT_EQ(links->nextEntity, nullptr);
  const vec3_t start = {64, 64, 64}, end = {320, 64, 64};
  aasTrace_t t = AAS_TraceBoundingBox(start, end, PRES_NORMAL, 0);
  EXPECT_EQ(t.ent, 5);
  EXPECT_EQ(t.area, 0);
  // Against an entity the box's half width of 15 does count, so the origin stops near x 165, well
  // before the box's side at 180.
  EXPECT_NEAR(t.endPos[0], 180 - 15, 0.2);
  EXPECT_NEAR(t.fraction, (t.endPos[0] - 64) / 256, 1e-4);
  // -1 leaves entities out of the trace altogether, and 5 passes through the entity itself.
  for (int pass : {-1, 5}) {
    t = AAS_TraceBoundingBox(start, end, PRES_NORMAL, pass);
    EXPECT_EQ(t.ent, 0) << pass;
    EXPECT_EQ(t.fraction, 1) << pass;
  }
  AAS_UnlinkAreaList(links);
  // The fake still holds the box, so a clear trace shows that only linked entities are tried.
  t = AAS_TraceBoundingBox(start, end, PRES_NORMAL, 0);
  EXPECT_EQ(t.fraction, 1);
}

TEST_F(AreaSample, AFileWithoutATreeIsSolidEverywhere) {
  // Keeps node 0 alone. The areas are still in the file, but no tree leads to them.
  const aaswriter::World w = Load("row3", [](aaswriter::World &d) { d.nodes.resize(1); });
  int areas[4];
  EXPECT_EQ(AAS_PointAreaNum(w.areas[1].center), 0);
  EXPECT_EQ(AAS_TraceAreas(w.areas[1].center, w.areas[3].center, areas, nullptr, 4), 0);
  const aasTrace_t t = AAS_TraceBoundingBox(w.areas[1].center, w.areas[3].center, PRES_NORMAL, -1);
  EXPECT_EQ(t.startSolid, 1);
  EXPECT_EQ(AAS_BBoxAreas(w.areas[1].mins, w.areas[3].maxs, areas, 4), 0);
}

TEST_F(AreaSample, LinksComeFromTheHeapAndGoBack) {
  const aaswriter::World w = Load("step_row");
  const int free = AAS_FreeLinkCount();
  // Nothing is linked after a load, so the free count is the whole heap, at the size it has when
  // max_aaslinks isn't set here.
  EXPECT_EQ(free, 6144);
  // the whole level: each area once, though the tree cuts some areas into pieces
  const vec3_t lo = {-10, -10, -10}, hi = {600, 200, 300};
  int areas[16];
  const int n = be->AAS_BBoxAreas((void *)lo, (void *)hi, areas, 16);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::set<int>(areas, areas + n), (std::set<int>{1, 2, 3, 4}));
  // The query borrows links while it collects areas and must return them all, also when the
  // maximum cuts the list short as below.
  EXPECT_EQ(AAS_FreeLinkCount(), free);
  EXPECT_EQ(AAS_BBoxAreas(lo, hi, areas, 2), 2);
  EXPECT_EQ(AAS_BBoxAreas(lo, hi, areas, 0), 0);
  EXPECT_EQ(AAS_FreeLinkCount(), free);
  // a box around a point of area 2 grown by the presence box reaches areas 1 to 3
  const vec3_t p = {130, 64, 100};
  aasAreaLink_t *list = AAS_LinkEntityBox(p, p, 4, PRES_NORMAL);
  std::set<int> got;
  // nextEntity goes through one entity's links from area to area, one link for each area.
  for (aasAreaLink_t *l = list; l; l = l->nextEntity) got.insert(l->areaNum);
  EXPECT_EQ(got, (std::set<int>{1, 2}));
  EXPECT_EQ(AAS_FreeLinkCount(), free - 2);
  AAS_UnlinkAreaList(list);
  EXPECT_EQ(AAS_FreeLinkCount(), free);
  // Unlinking must also empty the areas' own lists, or they would point at links already back in
  // the heap.
  for (size_t a = 1; a < w.areas.size(); a++) EXPECT_EQ(aasworld.areaEntityLists[a], nullptr);
}

TEST_F(AreaSample, ASmallHeapLinksOnlyWhatItHolds) {
  for (const char *size : {"1", "-3"}) {
    SCOPED_TRACE(size);
    be->BotLibShutdown();
    ASSERT_EQ(be->BotLibSetup(), 0);
    // Set after setup and before Load, with a fresh library for each size, so the level is loaded
    // with the new value in place.
    be->BotLibVarSet((void *)"max_aaslinks", (void *)size);
    Load("row3");
    const vec3_t lo = {10, 10, 10}, hi = {300, 100, 100};
    int areas[4];
    // The box reaches from x 10 to 300 and so touches all three areas, but one link can record
    // only one of them. A negative size acts as an empty heap.
    EXPECT_EQ(AAS_BBoxAreas(lo, hi, areas, 4), size[0] == '1' ? 1 : 0);
    EXPECT_EQ(AAS_FreeLinkCount(), size[0] == '1' ? 1 : 0);
  }
}

TEST_F(AreaSample, ReachabilityAreaIndexCountsClusterByCluster) {
  const aaswriter::World w = Load("row3", [](aaswriter::World &d) {
    // area 3 becomes a portal whose front cluster numbers it 1
    d.portals.push_back({3, 1, 1, {1, 2}});
    // A negative cluster is a negated portal number, so the portal pushed above has to land at
    // index 1.
    d.settings[3].cluster = -1;
  });
  const vec3_t solid = {-50, 0, 0};
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(nullptr), 0);  // not initialised yet
  be->BotStartFrame(0.1f);
  // A null point asks for the count over the whole level instead of one area's index.
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(nullptr), 3);
  EXPECT_EQ(AAS_PointReachabilityAreaIndex(w.areas[2].center), 1);
  // Cluster 1 is the portal's front cluster and none comes before it, so nothing is added to the
  // number 1 it has there.
  EXPECT_EQ(AAS_PointReachabilityAreaIndex(w.areas[3].center), 1);
  EXPECT_EQ(AAS_PointReachabilityAreaIndex(solid), 0);
}

}  // namespace
