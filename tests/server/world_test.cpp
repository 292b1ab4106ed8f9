// World links and entity traces on the sample map, with entities the test lays out in
// its own array as a native module would.
#include <cstring>
#include <sstream>

#include "tests/server/server_env.h"

namespace {

// The fixture points level.gentities at this static array; SetUp zeroes it, so nothing set by one
// test reaches the next.
gameEntity_t g_ents[16];

class World : public ::testing::Test {
 protected:
  void SetUp() override {
    // The map is spawned first and the level pointed at g_ents after it. The module's own entities
    // stay linked in the sectors, which is why TestSector skips one.
    svtest::SpawnSample(0);
    memset(g_ents, 0, sizeof(g_ents));
    for (int i = 0; i < 16; i++) {
      g_ents[i].s.number = i;
      // A zeroed owner would name entity 0 as the owner of every entity, and traces treat owners
      // specially.
      g_ents[i].r.ownerNum = ENTITYNUM_NONE;
    }
    level.gentities = g_ents;
    level.gentitySize = sizeof(gameEntity_t);
    level.numEntities = 16;
  }
  // Spawning again leaves the level no longer pointed at g_ents.
  void TearDown() override { svtest::SpawnSample(0); }

  static gameEntity_t *Box(int n, float x, float y, float z, float half, int contents) {
    gameEntity_t *e = &g_ents[n];
    // The origin is the cube's centre: x = -256 with half 16 spans -272 to -240. Contents are set
    // before the link, which derives s.solid.
    e->r.origin[0] = x;
    e->r.origin[1] = y;
    e->r.origin[2] = z;
    for (int i = 0; i < 3; i++) {
      e->r.mins[i] = -half;
      e->r.maxs[i] = half;
    }
    e->r.contents = contents;
    SV_LinkEntity(e);
    return e;
  }
  static std::vector<int> InBox(const vec3_t mins, const vec3_t maxs) {
    int list[64];
    const int n = SV_EntitiesInBox(mins, maxs, list, 64);
    return std::vector<int>(list, list + n);
  }
  // The first sector holding entities, apart from the one the module's own mover and
  // door share.
  static int TestSector() {
    // The capture has to exist before the command prints. Lines that don't parse as a sector and a
    // count are skipped, and -1 means no other sector holds an entity.
    dvtest::PrintCapture capture;
    Cmd_ExecuteString("sectorlist");
    std::istringstream in(capture.text());
    std::string line;
    while (std::getline(in, line)) {
      int s, c;
      if (sscanf(line.c_str(), "sector %i: %i", &s, &c) == 2 && c > 0 && s != 17) return s;
    }
    return -1;
  }
};

TEST_F(World, LinkSetsBoundsSolidAndAreasAndBoxQueriesIncludeExactTouches) {
  gameEntity_t *e = Box(1, -256, 0, 24, 16, CONTENTS_BODY);
  EXPECT_TRUE(e->r.linked);
  EXPECT_EQ(e->r.linkCount, 1);
  // Linking pads the bounds by one unit on each side: -256 - 16 - 1 = -273.
  EXPECT_EQ(e->r.absMins[0], -256 - 16 - 1);
  EXPECT_EQ(e->r.absMaxs[2], 24 + 16 + 1);
  // Packed as top + 32, depth below the origin and half width, a byte each: 48, 16 and 16 give
  // 0x301010.
  EXPECT_EQ(e->s.solid, ((16 + 32) << 16) | (16 << 8) | 16);
  const serverEntity_t *sv = &level.svEntities[1];
  EXPECT_EQ(sv->areanum, 0);  // the first room
  EXPECT_EQ(sv->areanum2, -1);
  EXPECT_GE(sv->numClusters, 1);

  const vec3_t touchMins = {-400, -10, 0}, touchMaxs = {-273, 10, 10};  // max x == absMins x
  EXPECT_EQ(InBox(touchMins, touchMaxs), std::vector<int>{1});
  const vec3_t missMaxs = {-273.5f, 10, 10};
  EXPECT_TRUE(InBox(touchMins, missMaxs).empty());

  SV_UnlinkEntity(e);
  EXPECT_FALSE(e->r.linked);
  EXPECT_TRUE(InBox(touchMins, touchMaxs).empty());
}

TEST_F(World, EntityAcrossTheRootSplitLivesInTheRootAndEveryQueryFindsIt) {
  vec3_t wmins, wmaxs;
  CM_GetModelBounds(CM_InlineModel(0), wmins, wmaxs);
  const float dist = 0.5f * (wmins[0] + wmaxs[0]);  // the world is wider in x than in y
  Box(2, dist, 0, 24, 8, CONTENTS_SOLID);
  EXPECT_EQ(TestSector(), 0);
  // The box spans dist - 8 to dist + 8, while each query stays on one side of the split. Both find
  // the entity only because a query also checks the root's own list on its way down.
  const vec3_t leftMins = {dist - 20, -4, 20}, leftMaxs = {dist - 5, 4, 28};
  const vec3_t rightMins = {dist + 5, -4, 20}, rightMaxs = {dist + 20, 4, 28};
  EXPECT_EQ(InBox(leftMins, leftMaxs), std::vector<int>{2});
  EXPECT_EQ(InBox(rightMins, rightMaxs), std::vector<int>{2});
}

TEST_F(World, MissilesDoNotBlockTheirOwnerButBlockOthers) {
  Box(1, -400, 0, 24, 16, CONTENTS_BODY);              // the shooter
  gameEntity_t *missile = Box(2, -200, 0, 24, 4, CONTENTS_SOLID);
  missile->r.ownerNum = 1;
  SV_LinkEntity(missile);
  Box(3, -100, 0, 24, 16, CONTENTS_BODY);              // a target
  const vec3_t start = {-380, 0, 24}, end = {-20, 0, 24};
  traceResult_t tr;
  // Entity 1 is passed over and so is the missile it owns, so the trace goes on to the target. Its
  // face at -116 gives 264 / 360 = 0.733, the padded bound 0.731; the tolerance covers both.
  SV_TraceWorld(&tr, start, nullptr, nullptr, end, 1, CONTENTS_SOLID | CONTENTS_BODY, false);
  EXPECT_EQ(tr.entityNum, 3);
  EXPECT_NEAR(tr.fraction, (-117.0f - -380.0f) / 360.0f, 0.01f);
  SV_TraceWorld(&tr, start, nullptr, nullptr, end, 4, CONTENTS_SOLID | CONTENTS_BODY, false);
  EXPECT_EQ(tr.entityNum, 2);
  // Contents the mask does not ask for are passed through.
  SV_TraceWorld(&tr, start, nullptr, nullptr, end, 1, CONTENTS_WATER, false);
  EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);
  EXPECT_EQ(tr.fraction, 1.0f);
}

TEST_F(World, InlineModelsBlockTracesAndRotatedOnesLinkWithTheirRadius) {
  gameEntity_t *door = &g_ents[5];
  door->s.modelindex = 1;
  door->r.isBrushModel = qtrue;
  CM_GetModelBounds(CM_InlineModel(1), door->r.mins, door->r.maxs);
  // All bits set lets the entity through any mask, so the contents of the model's brushes decide.
  door->r.contents = -1;
  SV_LinkEntity(door);
  EXPECT_EQ(door->s.solid, 0xffffff);
  EXPECT_EQ(door->r.absMins[0], door->r.mins[0] - 1);

  const vec3_t start = {-100, 0, 64}, end = {100, 0, 64};
  traceResult_t tr;
  SV_TraceWorld(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, CONTENTS_SOLID, false);
  EXPECT_EQ(tr.entityNum, 5);
  // The door's face is at x = -8, 92 of the 200 units along the trace.
  EXPECT_NEAR(tr.fraction, 92.0f / 200.0f, 0.01f);
  SV_TraceAgainstEntity(&tr, start, nullptr, nullptr, end, 5, CONTENTS_SOLID, false);
  EXPECT_EQ(tr.entityNum, 5);
  const vec3_t inside = {0, 0, 64};
  EXPECT_TRUE(SV_ContentsAtPoint(inside, ENTITYNUM_NONE) & CONTENTS_SOLID);
  EXPECT_FALSE(SV_ContentsAtPoint(inside, 5) & CONTENTS_SOLID);

  door->r.angles[1] = 90;
  SV_LinkEntity(door);
  // A turned model is bounded by a cube of its radius, which holds it at any angle. The origin is
  // zero here, so the bounds are just the radius and the one-unit pad.
  const float r = RadiusFromBounds(door->r.mins, door->r.maxs);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(door->r.absMins[i], -r - 1);
    EXPECT_EQ(door->r.absMaxs[i], r + 1);
  }
  EXPECT_EQ(door->r.linkCount, 2);
}

TEST_F(World, BadEntitiesAreDropErrors) {
  struct Case {
    void (*fn)(void *);
    const char *error;
  };
  const Case cases[] = {
      {[](void *) { SV_LinkEntity(nullptr); }, "SV_SvEntityForGentity: bad gEnt"},
      {[](void *) {
         g_ents[0].s.number = 1024;
         SV_LinkEntity(&g_ents[0]);
       },
       "SV_SvEntityForGentity: bad gEnt"},
      // An entity beyond the located array could never be read back safely.
      {[](void *) {
         // 40 gets past the number check that stops 1024, but lies beyond the 16 entities located
         // in SetUp.
         g_ents[0].s.number = 40;
         SV_LinkEntity(&g_ents[0]);
       },
       "SV_LinkEntity: entity 40 outside the located entities"},
  };
  for (const Case &c : cases) {
    // The case before left a bad number in g_ents[0]; a fresh set-up restores it.
    SetUp();
    EXPECT_EQ(svtest::CatchDrop(c.fn, nullptr), c.error);
  }
}

}  // namespace
