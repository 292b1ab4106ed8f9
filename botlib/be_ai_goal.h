// Goals: the kinds of item read from the item configuration, the items of the current
// map (placed ones and dropped ones seen as live entities), map locations and camp
// spots, and per-bot goal states holding item weights, a goal stack and the goals the
// bot avoids for a while. The goal choice rates items by weight over travel time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/botlib_abi.h"
#include "botlib/be_ai_weight.h"

#define MAX_GOALSTATES 64
#define MAX_GOALSTACK 8
#define MAX_AVOIDGOALS 256

// Goal flags.
#define GFL_ITEM 0x1
#define GFL_ROAM 0x2
#define GFL_DROPPED 0x4

// Level item flags.
#define IFL_NOTFREE 0x1
#define IFL_NOTTEAM 0x2
#define IFL_NOTSINGLE 0x4
#define IFL_NOTBOT 0x8
#define IFL_ROAM 0x10

typedef struct {
  char classname[32];
  char name[80];
  char model[80];
  int32_t modelindex;
  int32_t type;
  int32_t index;
  float respawntime;
  vec3_t mins, maxs;
  int32_t number;
} itemInfo_t;

typedef struct {
  int32_t numiteminfo;
  itemInfo_t *iteminfo;
} itemConfig_t;

typedef struct levelItem_s {
  int32_t number;
  int32_t iteminfo;
  int32_t flags;
  float weight;
  vec3_t origin;
  int32_t goalareanum;
  vec3_t goalorigin;
  int32_t entitynum;
  float timeout;
  struct levelItem_s *prev, *next;
} levelItem_t;

typedef struct mapLocation_s {
  vec3_t origin;
  int32_t areanum;
  char name[128];
  struct mapLocation_s *next;
} mapLocation_t;

typedef struct campSpot_s {
  vec3_t origin;
  int32_t areanum;
  char name[128];
  float range, weight, wait, random;
  struct campSpot_s *next;
} campSpot_t;

typedef struct {
  weightConfig_t *itemweightconfig;
  int32_t *itemweightindex;
  int32_t client;
  int32_t lastreachabilityarea;
  botGoal_t goalstack[MAX_GOALSTACK];
  int32_t goalstacktop;
  int32_t avoidgoals[MAX_AVOIDGOALS];
  float avoidgoaltimes[MAX_AVOIDGOALS];
} botGoalState_t;

// ---------------------------------------------------------------- library-internal
int BotSetupGoals(void);
void BotShutdownGoals(void);
botGoalState_t *BotGoalStateForHandle(int handle);
int BotGoalItemAllowed(const levelItem_t *li);
void BotAvoidGoalFor(botGoalState_t *gs, int number, float seconds);
// The item configuration and the level item list (newest first), for the tests.
const itemConfig_t *BotItemConfig(void);
levelItem_t *BotLevelItems(void);

// ---------------------------------------------------------------- items and states
void BotGoalName(int number, char *name, int size);
int BotGetLevelItemGoal(int index, const char *name, botGoal_t *goal);
int BotGetNextCampSpotGoal(int num, botGoal_t *goal);
int BotGetMapLocationGoal(const char *name, botGoal_t *goal);
void BotInitLevelItems(void);
void BotUpdateEntityItems(void);
int BotLoadItemWeights(int goalstate, const char *filename);
void BotFreeItemWeights(int goalstate);
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child);
void BotGoalFuzzyLogicNop(int goalstate, void *unused);
void BotMutateGoalFuzzyLogic(int goalstate, float range);
int BotAllocGoalState(int client);
void BotFreeGoalState(int handle);

// ---------------------------------------------------------------- stack, avoid list, choice
void BotResetGoalState(int goalstate);
void BotResetAvoidGoals(int goalstate);
void BotRemoveFromAvoidGoals(int goalstate, int number);
void BotPushGoal(int goalstate, const botGoal_t *goal);
void BotPopGoal(int goalstate);
void BotEmptyGoalStack(int goalstate);
void BotDumpAvoidGoals(int goalstate);
void BotDumpGoalStack(int goalstate);
int BotGetTopGoal(int goalstate, botGoal_t *goal);
int BotGetSecondGoal(int goalstate, botGoal_t *goal);
int BotChooseLongTermItemGoal(int goalstate, const vec3_t origin, const int *inventory,
                              int travelflags);
int BotChooseNearbyItemGoal(int goalstate, const vec3_t origin, const int *inventory,
                            int travelflags, const botGoal_t *ltg, float maxtime);
int BotTouchingGoal(const vec3_t origin, const botGoal_t *goal);
int BotItemGoalSeenButAbsent(int viewer, const vec3_t eye, const vec3_t viewangles,
                             const botGoal_t *goal);
float BotAvoidGoalTime(int goalstate, int number);
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime);

// ---------------------------------------------------------------- area services
// The entity table, the floor, the best reachable areas and the routes, as the goal
// code asks them. A test hands in scripted ones; a null entry (or a null table)
// means the library's own.
typedef struct {
  int (*NextEntity)(int ent);
  void (*EntityInfo)(int ent, aasEntityInfo_t *info);
  int (*DropToFloor)(vec3_t origin, const vec3_t mins, const vec3_t maxs);
  int (*BestReachableArea)(const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                           vec3_t goalOrigin);
  int (*BestReachableFromJumpPadArea)(const vec3_t origin, const vec3_t mins,
                                      const vec3_t maxs);
  int (*AreaTravelTime)(int area, const vec3_t origin, int goalArea, int travelFlags);
  int (*ReachabilityArea)(const vec3_t origin, int client);
} botGoalServices_t;
void BotSetGoalServices(const botGoalServices_t *services);

// ---------------------------------------------------------------- export slots
void Export_BotResetGoalState(int gs);
void Export_BotResetAvoidGoals(int gs);
void Export_BotRemoveFromAvoidGoals(int gs, int number);
void Export_BotPushGoal(int gs, void *goal);
void Export_BotPopGoal(int gs);
void Export_BotEmptyGoalStack(int gs);
void Export_BotDumpAvoidGoals(int gs);
void Export_BotDumpGoalStack(int gs);
void Export_BotGoalName(int number, void *name, int size);
int Export_BotGetTopGoal(int gs, void *goal);
int Export_BotGetSecondGoal(int gs, void *goal);
int Export_BotChooseLongTermItemGoal(int gs, void *origin, void *inventory, int travelflags);
int Export_BotChooseNearbyItemGoal(int gs, void *origin, void *inventory, int travelflags,
                                   void *ltg, float maxtime);
int Export_BotTouchingGoal(void *origin, void *goal);
int Export_BotItemGoalSeenButAbsent(int viewer, void *eye, void *viewangles, void *goal);
int Export_BotGetLevelItemGoal(int index, void *name, void *goal);
int Export_BotGetNextCampSpotGoal(int num, void *goal);
int Export_BotGetMapLocationGoal(void *name, void *goal);
int Export_BotLoadItemWeights(int gs, void *filename);
