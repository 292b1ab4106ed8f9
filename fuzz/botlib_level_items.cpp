// Arbitrary text as a map's entity text through the level-item build on an area-writer
// level, then live item entities at the items' places and the goal queries: every
// item must keep to its pool and its kinds, and every text copied out must fit.
#include <cstring>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "fuzz/botlib_fuzz.h"

namespace {

// Three inputs meet here: this table is served as the items file, the fuzz text as the entity
// text, and a level from the area writer as the map. The functions below answer the goal code's
// traces, entity lookups and travel times. The single file slot in the fuzz state is pointed at
// each file just before the call that loads it. Level items are built first, then copied into the
// shared entities array, which NextEntity and EntityInfo hand back during the two entity updates.
const char kItems[] =
    "iteminfo \"item_armor\" { name \"Armor\" modelindex 3 respawntime 25\n"
    "  mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
    "iteminfo \"item_health\" { name \"Health\" modelindex 4 }\n"
    "iteminfo \"item_botroam\" { name \"Roam\" }\n";

// A world with one floor at height 0: traces stop there.
void Trace(botTrace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t, const vec3_t end,
           int, int) {
  memset(trace, 0, sizeof(*trace));
  // The lowest point of the box decides contact with the floor; mins may be null for a point
  // trace.
  const float lo = mins ? mins[2] : 0;
  trace->fraction = 1;
  if (start[2] + lo < 0) {
    trace->startSolid = qtrue;
    trace->fraction = 0;
  } else if (end[2] + lo < 0 && start[2] != end[2]) {
    // With start z 100, end z -100 and mins z -20 this is 80 / 200 = 0.4, so the end point is z 20
    // and the box bottom rests at 0.
    trace->fraction = (start[2] + lo) / (start[2] - end[2]);
  }
  for (int i = 0; i < 3; i++) trace->endPos[i] = start[i] + trace->fraction * (end[i] - start[i]);
}
int PointContents(const vec3_t p) { return p[2] < 0 ? CONTENTS_SOLID : p[2] > 200 ? CONTENTS_WATER : 0; }

// Live entities: one item entity on each level item, and a few of their own.
aasEntityInfo_t entities[12];
// A search from 0 begins at slot 1, and 0 as the result means no more entities, so slot 0 must
// stay unused.
int NextEntity(int ent) {
  for (int i = ent + 1; i < 12; i++)
    if (entities[i].valid) return i;
  return 0;
}
void EntityInfo(int ent, aasEntityInfo_t *info) {
  if (ent < 0 || ent >= 12) abort();
  *info = entities[ent];
}
int BestArea(const vec3_t origin, const vec3_t, const vec3_t, vec3_t goal) {
  VectorCopy(origin, goal);
  return AAS_PointAreaNum(origin);
}
int JumpPad(const vec3_t origin, const vec3_t, const vec3_t) { return origin[0] > 128 ? 2 : 0; }
int Route(int area, const vec3_t, int goal, int) { return area == goal ? 1 : 100 + goal; }
int BotArea(const vec3_t origin, int) { return AAS_PointAreaNum(origin); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  if (size > (1 << 16)) {
    return 0;
  }
  botimport.Trace = Trace;
  botimport.PointContents = PointContents;
  botGoalServices_t services{};
  services.NextEntity = NextEntity;
  services.EntityInfo = EntityInfo;
  services.BestReachableArea = BestArea;
  services.BestReachableFromJumpPadArea = JumpPad;
  services.AreaTravelTime = Route;
  services.ReachabilityArea = BotArea;
  BotSetGoalServices(&services);
  // Static, so the level is built and serialized once and shared by later inputs.
  static const std::vector<uint8_t> level =
      aaswriter::Serialize(aaswriter::BuildWorld(aaswriter::CatalogueLevel("row3")), 0);
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/items.c";
  s.fileData = (const unsigned char *)kItems;
  s.fileSize = sizeof(kItems) - 1;
  LibVarSet("max_levelitems", "24");
  if (BotSetupGoals() != BL_OK) {
    abort();
  }
  // The copy supplies the terminating zero that the raw input lacks.
  const std::string text((const char *)data, size);
  s.entityText = text.c_str();
  s.fileName = "maps/row3.aas";
  s.fileData = level.data();
  s.fileSize = level.size();
  AAS_Setup();
  if (AAS_LoadMap("row3") != BL_OK) {
    abort();
  }
  AAS_StartFrame(1);
  BotInitLevelItems();
  // The array outlives a call, so entities of the previous input have to go first.
  memset(entities, 0, sizeof(entities));
  int ent = 1;
  for (levelItem_t *li = BotLevelItems(); li && ent < 8; li = li->next, ent++) {
    if (li->iteminfo < 0 || li->iteminfo >= BotItemConfig()->numiteminfo) abort();
    aasEntityInfo_t &e = entities[ent];
    e.valid = 1;
    e.type = 2;
    // Odd slots get the next model number: an armor item (3) in slot 1 shows model 4, which is
    // health, while in slot 2 it matches.
    e.modelIndex = BotItemConfig()->iteminfo[li->iteminfo].modelindex + (ent & 1);
    for (int i = 0; i < 3; i++) e.origin[i] = e.lastOrigin[i] = li->origin[i] + (float)ent;
  }
  BotUpdateEntityItems();
  // The clock jumps from 1 to 40, past the armor's respawntime of 25, before the same entities are
  // seen again.
  AAS_StartFrame(40);
  BotUpdateEntityItems();
  const int gs = BotAllocGoalState(0);
  s.fileName = "botfiles/w.c";
  static const char weights[] = "weight \"item_armor\" return 5;\nweight \"item_health\" return 3;\n";
  s.fileData = (const unsigned char *)weights;
  s.fileSize = sizeof(weights) - 1;
  BotLoadItemWeights(gs, "w.c");
  const vec3_t origin = {64, 64, 24};
  int inventory[MAX_WEIGHT_INVENTORY] = {};
  BotChooseLongTermItemGoal(gs, origin, inventory, 2);
  botGoal_t goal;
  BotChooseNearbyItemGoal(gs, origin, inventory, 2, nullptr, 500);
  while (BotGetTopGoal(gs, &goal)) BotPopGoal(gs);
  // Each returned number continues the search; a negative one ends it.
  for (int n = BotGetLevelItemGoal(-1, "armor", &goal); n >= 0; n = BotGetLevelItemGoal(n, "armor", &goal)) {
  }
  for (int n = BotGetNextCampSpotGoal(0, &goal); n; n = BotGetNextCampSpotGoal(n, &goal)) {
  }
  BotGetMapLocationGoal("", &goal);
  char name[4];
  for (int n = 0; n < 40; n++) {
    // Refilled every time, so a zero left by an earlier name cannot satisfy the check below.
    memset(name, 'x', sizeof(name));
    BotGoalName(n, name, sizeof(name));
    if (!memchr(name, 0, sizeof(name))) abort();
  }
  BotShutdownGoals();
  BotShutdownWeightFiles();
  AAS_Shutdown();
  LibVarFreeAll();
  BotSetGoalServices(nullptr);
  s.fileName = "";
  // The text is destroyed on return, so the state must not keep pointing into it.
  s.entityText = "";
  botfuzz::EndInput();
  return 0;
}
