// The area system's entity table: what an update keeps, when it relinks the entity into
// the areas its box touches, entity 1022, entities dropping out a frame after their last
// update, and the accessors with their errors.
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "tests/botlib/aas_fixture.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Gives the entity tests a level from the catalogue, a ready entity state and a view of the links
// from the areas' side.
class AreaEntities : public AasLibraryTest {
 protected:
  void Load(const char *name) { LoadLevel(aaswriter::CatalogueLevel(name)); }
  // The state starts zeroed and describes a box 30 units wide and deep and 56 high. Solid 2 makes
  // the table take the box from the state itself; with solid 3 it comes from the brush model
  // instead.
  static botEntityState_t Box(float x, float y, float z) {
    botEntityState_t s{};
    s.type = 1;
    s.origin[0] = x;
    s.origin[1] = y;
    s.origin[2] = z;
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    memcpy(s.mins, mins, sizeof(mins));
    memcpy(s.maxs, maxs, sizeof(maxs));
    s.solid = 2;
    return s;
  }
  // Areas whose entity lists hold the entity.
  static std::set<int> AreasHolding(int ent) {
    // Walks the list of each real area rather than the entity's own chain, so a link left behind
    // in an area is seen even when the entity has forgotten it.
    std::set<int> areas;
    for (int a = 1; a < aasworld.numAreas; a++) {
      for (aasAreaLink_t *l = aasworld.areaEntityLists[a]; l; l = l->nextArea) {
        if (l->entNum == ent) areas.insert(a);
      }
    }
    return areas;
  }
  // Drops the entity's links behind the table's back: an update that relinks gives it
  // links again, one that does not leaves it without.
  static void ForgetLinks(int ent) {
    AAS_UnlinkAreaList(aasworld.entities[ent].areas);
    // The pointer must go too: it would still refer to links already taken out, and the tests read
    // null as not relinked.
    aasworld.entities[ent].areas = nullptr;
  }
};

// No level is loaded, so the update stops at the first check. The digit before each text in
// allPrinted is the print type, here 1 for a message.
TEST_F(AreaEntities, UpdatesWithoutAFileAreRefused) {
  botEntityState_t s = Box(64, 64, 24);
  EXPECT_EQ(be->BotUpdateEntity(3, &s), BL_NO_AREAS);
  EXPECT_EQ(fake.allPrinted(), "1:AAS_UpdateEntity: not loaded\n");
}

// Each row sends a state, drops its links unnoticed, changes one thing and sends it again; links
// that are back prove a relink. A moved origin relinks whatever the solid, a new box only for
// solid 2 and new angles only for solid 3.
TEST_F(AreaEntities, AnUpdateRelinksOnlyWhatChanged) {
  Load("row3");
  // All rows use model 5, whose bounds are a cube of 10 units to each side of its origin; only the
  // solid 3 rows take their box from it.
  fake.inlineModels[5] = {{-10, -10, -10}, {10, 10, 10}};
  be->BotStartFrame(0.1f);  // the first frame: the set-up finishes
  // A second frame is needed, because during the first one each update relinks and the rows
  // expecting no relink would fail.
  be->BotStartFrame(0.2f);
  struct Row {
    const char *what;
    int solid;
    void (*change)(botEntityState_t &s);
    bool relinked;
  };
  const Row rows[] = {
      {"unchanged box", 2, [](botEntityState_t &) {}, false},
      {"moved origin", 2, [](botEntityState_t &s) { s.origin[0] += 40; }, true},
      {"changed box", 2, [](botEntityState_t &s) { s.maxs[2] = 40; }, true},
      {"turned box", 2, [](botEntityState_t &s) { s.angles[1] = 90; }, false},
      {"unchanged brush model", 3, [](botEntityState_t &) {}, false},
      {"turned brush model", 3, [](botEntityState_t &s) { s.angles[1] = 45; }, true},
      {"brush model with a new box", 3, [](botEntityState_t &s) { s.mins[0] = -100; }, false},
      {"unknown solid, new box", 0, [](botEntityState_t &s) { s.maxs[0] = 90; }, false},
      {"unknown solid, turned", 0, [](botEntityState_t &s) { s.angles[0] = 10; }, false},
      {"unknown solid, moved", 0, [](botEntityState_t &s) { s.origin[2] += 1; }, true},
  };
  // Each row has an entity of its own, so no state from the row before takes part in the
  // comparison.
  int ent = 10;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    botEntityState_t s = Box(64, 64, 24);
    s.solid = r.solid;
    s.modelIndex = 5;
    ASSERT_EQ(be->BotUpdateEntity(ent, &s), BL_OK);
    ASSERT_NE(aasworld.entities[ent].areas, nullptr);  // a new entity is linked
    // This is a copy and not a reference, as the second update overwrites the record it is
    // compared with.
    const aasEntityInfo_t before = aasworld.entities[ent].i;
    ForgetLinks(ent);
    r.change(s);
    ASSERT_EQ(be->BotUpdateEntity(ent, &s), BL_OK);
    EXPECT_EQ(aasworld.entities[ent].areas != nullptr, r.relinked);
    const aasEntityInfo_t &after = aasworld.entities[ent].i;
    if (r.solid == 3) {
      // a brush model's box is its model's bounds at its angles
      const float e = s.angles[1] ? std::sqrt(300.0f) : 10;
      // A turned model gets a box that holds it at any angle: the distance to the cube's corner,
      // sqrt(10*10 + 10*10 + 10*10), about 17.32, on each side. Unturned it keeps the plain 10,
      // and the mins of -100 sent in one row have no effect.
      EXPECT_NEAR(after.maxs[0], e, 1e-4);
      EXPECT_NEAR(after.mins[2], -e, 1e-4);
      EXPECT_EQ(after.angles[1], s.angles[1]);
    } else if (r.solid == 2) {
      // The angles of a box are stored although turning it does not relink it.
      EXPECT_EQ(memcmp(after.mins, s.mins, sizeof(vec3_t)), 0);
      EXPECT_EQ(memcmp(after.maxs, s.maxs, sizeof(vec3_t)), 0);
      EXPECT_EQ(after.angles[1], s.angles[1]);
    } else {
      // For another solid the box and the angles sent are ignored and the record keeps the earlier
      // ones.
      EXPECT_EQ(memcmp(after.mins, before.mins, sizeof(vec3_t)), 0);
      EXPECT_EQ(memcmp(after.maxs, before.maxs, sizeof(vec3_t)), 0);
      EXPECT_EQ(memcmp(after.angles, before.angles, sizeof(vec3_t)), 0);
    }
    // The origin is stored for each kind of solid, and the one it replaces moves to lastOrigin.
    EXPECT_EQ(memcmp(after.origin, s.origin, sizeof(vec3_t)), 0);
    EXPECT_EQ(memcmp(after.lastOrigin, before.origin, sizeof(vec3_t)), 0);
    ent++;
  }
}

// The same unchanged update is sent in the first frame and in the second: it relinks in the first
// and leaves the entity without links in the second.
TEST_F(AreaEntities, TheFirstFrameRelinksEveryUpdate) {
  Load("row3");
  be->BotStartFrame(0.1f);
  botEntityState_t s = Box(64, 64, 24);
  ASSERT_EQ(be->BotUpdateEntity(4, &s), BL_OK);
  ForgetLinks(4);
  ASSERT_EQ(be->BotUpdateEntity(4, &s), BL_OK);
  EXPECT_NE(aasworld.entities[4].areas, nullptr);
  be->BotStartFrame(0.2f);
  ForgetLinks(4);
  ASSERT_EQ(be->BotUpdateEntity(4, &s), BL_OK);
  EXPECT_EQ(aasworld.entities[4].areas, nullptr);
}

TEST_F(AreaEntities, TheRecordKeepsWhatTheGameSends) {
  Load("row3");
  fake.clockMs = 0;
  be->BotStartFrame(0.5f);
  botEntityState_t s = Box(120, 64, 24);
  // The fields get values different from one another, so that a value copied into the wrong field
  // shows.
  s.type = 4;
  s.flags = 0x40;
  s.oldOrigin[0] = 7;
  s.groundEnt = 9;
  s.modelIndex = 3;
  s.modelIndex2 = 8;
  s.frame = 2;
  for (int i = 0; i < 6; i++) s.further[i] = 100 + i;
  ASSERT_EQ(be->BotUpdateEntity(6, &s), BL_OK);
  // Updates are stamped with the time of the current frame, so the interval is 0.75 - 0.5 = 0.25,
  // which a float holds exactly.
  be->BotStartFrame(0.75f);
  s.origin[0] = 140;
  ASSERT_EQ(be->BotUpdateEntity(6, &s), BL_OK);
  aasEntityInfo_t info;
  be->AAS_EntityInfo(6, &info);
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.type, 4);
  EXPECT_EQ(info.flags, 0x40);
  EXPECT_EQ(info.number, 6);
  EXPECT_FLOAT_EQ(info.lastUpdateTime, 0.75f);
  EXPECT_FLOAT_EQ(info.updateInterval, 0.25f);
  EXPECT_EQ(info.origin[0], 140);
  EXPECT_EQ(info.lastOrigin[0], 120);
  EXPECT_EQ(info.oldOrigin[0], 7);
  EXPECT_EQ(info.groundEnt, 9);
  EXPECT_EQ(info.solid, 2);
  EXPECT_EQ(info.modelIndex2, 8);
  EXPECT_EQ(info.frame, 2);
  EXPECT_EQ(info.further[5], 105);
  // the box with the standing presence box around it: both areas the box reaches
  EXPECT_EQ(AreasHolding(6), (std::set<int>{1, 2}));
  vec3_t origin;
  // The lookup goes by model number: entity 6 carries model 3 and its latest origin is returned,
  // while no entity carries model 4.
  EXPECT_EQ(AAS_MoverOriginByModel(3, origin), 1);
  EXPECT_EQ(origin[0], 140);
  EXPECT_EQ(AAS_MoverOriginByModel(4, origin), 0);
  // no state: out of the areas, the record unchanged
  ASSERT_EQ(be->BotUpdateEntity(6, nullptr), BL_OK);
  EXPECT_EQ(AreasHolding(6), std::set<int>{});
  EXPECT_EQ(AAS_EntityModelindex(6), 3);
}

// A moved origin in the second frame would relink any entity checked above, yet 1022 gets no links
// from either update. Its record is still filled in and the walk over valid entities still finds
// it.
TEST_F(AreaEntities, Entity1022IsNeverLinked) {
  Load("row3");
  be->BotStartFrame(0.1f);
  botEntityState_t s = Box(64, 64, 24);
  s.modelIndex = 12;
  ASSERT_EQ(be->BotUpdateEntity(1022, &s), BL_OK);
  be->BotStartFrame(0.2f);
  s.origin[0] = 200;
  ASSERT_EQ(be->BotUpdateEntity(1022, &s), BL_OK);
  EXPECT_EQ(aasworld.entities[1022].areas, nullptr);
  EXPECT_EQ(AreasHolding(1022), std::set<int>{});
  EXPECT_EQ(AAS_EntityModelNum(1022), 12);
  EXPECT_EQ(AAS_NextEntity(1021), 1022);
}

TEST_F(AreaEntities, AnEntityNotUpdatedForAFrameLeavesItsAreas) {
  Load("row3");
  be->BotStartFrame(0.1f);
  botEntityState_t s = Box(64, 64, 24);
  s.modelIndex = 2;
  ASSERT_EQ(be->BotUpdateEntity(0, &s), BL_OK);
  ASSERT_EQ(be->BotUpdateEntity(7, &s), BL_OK);
  // The walk starts after the number given and answers 0 at its end, which is also a valid entity
  // number. The first 0 here is entity 0, and the 0 after entity 7 is the end.
  EXPECT_EQ(AAS_NextEntity(-1), 0);
  EXPECT_EQ(AAS_NextEntity(0), 7);
  EXPECT_EQ(AAS_NextEntity(7), 0);
  // Counted while both entities are linked, so the links given back later show as a difference.
  const int freeLinks = AAS_FreeLinkCount();
  // the frame after the update: no longer valid, still linked
  be->BotStartFrame(0.2f);
  // Both entities lost their valid mark when the frame began, so this 0 means that the walk found
  // none.
  EXPECT_EQ(AAS_NextEntity(-1), 0);
  EXPECT_EQ(AreasHolding(7), std::set<int>{1});
  // Only entity 7 is updated in this frame, which keeps it linked through the next one.
  ASSERT_EQ(be->BotUpdateEntity(7, &s), BL_OK);
  // a frame without an update: entity 0 leaves its areas, entity 7 stays
  be->BotStartFrame(0.3f);
  EXPECT_EQ(AreasHolding(0), std::set<int>{});
  EXPECT_EQ(AreasHolding(7), std::set<int>{1});
  // Entity 0 stood in one area and so gives back exactly one link.
  EXPECT_EQ(AAS_FreeLinkCount(), freeLinks + 1);
  // its record stays readable
  aasEntityInfo_t info;
  AAS_EntityInfo(0, &info);
  EXPECT_EQ(info.valid, 0);
  EXPECT_EQ(info.origin[0], 64);
  EXPECT_EQ(AAS_EntityType(0), 1);
  EXPECT_EQ(AAS_EntityModelNum(0), 2);
  // a new map drops every link with its heap
  Load("row3");
  // The entity's pointer must be cleared with the load, as the links it referred to no longer
  // exist.
  EXPECT_EQ(aasworld.entities[7].areas, nullptr);
}

TEST_F(AreaEntities, AccessorsReportTheirErrors) {
  aasEntityInfo_t info;
  // The junk pattern shows that the call itself clears the record rather than leaving the caller's
  // bytes in it.
  memset(&info, 0x55, sizeof(info));
  be->AAS_EntityInfo(1, &info);
  EXPECT_EQ(info.valid, 0);
  EXPECT_EQ(info.origin[0], 0);
  EXPECT_EQ(AAS_EntityType(1), 0);
  EXPECT_EQ(AAS_EntityModelNum(1), 0);
  EXPECT_EQ(AAS_EntityModelindex(1), 0);  // answers before initialisation
  EXPECT_EQ(AAS_NextEntity(-1), 0);
  // Of the calls above only AAS_EntityInfo reports the missing set-up; the others answer 0 without
  // a message.
  EXPECT_EQ(fake.allPrinted(), "4:AAS_EntityInfo: aasworld not initialized\n");
  Load("row3");
  // The frame finishes the set-up, without which the calls would stop at that check and never
  // reach the range check.
  be->BotStartFrame(0.1f);
  fake.prints.clear();
  // These are the nearest numbers outside the valid range 0 to 1023.
  for (int bad : {-1, 1024}) {
    memset(&info, 0x55, sizeof(info));
    AAS_EntityInfo(bad, &info);
    EXPECT_EQ(info.number, 0);
    EXPECT_EQ(AAS_EntityModelindex(bad), 0);
    EXPECT_EQ(AAS_EntityType(bad), 0);
    EXPECT_EQ(AAS_EntityModelNum(bad), 0);
  }
  EXPECT_EQ(fake.allPrinted(),
            "4:AAS_EntityInfo: entnum -1 out of range\n"
            "4:AAS_EntityModelindex: entnum -1 out of range\n"
            "4:AAS_EntityType: entnum -1 out of range\n"
            "4:AAS_EntityModelNum: entnum -1 out of range\n"
            "4:AAS_EntityInfo: entnum 1024 out of range\n"
            "4:AAS_EntityModelindex: entnum 1024 out of range\n"
            "4:AAS_EntityType: entnum 1024 out of range\n"
            "4:AAS_EntityModelNum: entnum 1024 out of range\n");
}

// Start and end are the same point, so the trace has no length to measure a fraction on, and the
// entity must still be reported as hit.
TEST_F(AreaEntities, ATraceOfLengthZeroIntoAnEntityHitsAtFractionZero) {
  Load("row3");
  be->BotStartFrame(0.1f);
  botEntityState_t s = Box(64, 64, 24);
  ASSERT_EQ(be->BotUpdateEntity(5, &s), BL_OK);
  // an engine trace that meets the entity without starting in it
  botimport.EntityTrace = [](botTrace_t *t, const vec3_t start, const vec3_t, const vec3_t,
                             const vec3_t, int ent, int) {
    // Zeroing the result sets both the fraction and startSolid to 0, so only the fraction and the
    // entity number tell of the hit.
    memset(t, 0, sizeof(*t));
    memcpy(t->endPos, start, sizeof(vec3_t));
    t->entityNum = ent;
  };
  // The entity's box spans 49 to 79 in x and y and 0 to 56 in z, so this point lies inside it.
  const vec3_t p = {60, 60, 30};
  const aasTrace_t t = AAS_TraceBoundingBox(p, p, PRES_NORMAL, 0);
  EXPECT_EQ(t.ent, 5);
  EXPECT_EQ(t.startSolid, 0);
  EXPECT_EQ(t.fraction, 0.0f);
  EXPECT_EQ(t.endPos[0], 60);
}

}  // namespace
