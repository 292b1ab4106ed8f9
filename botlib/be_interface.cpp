/*
 * Starts and stops the bot library and hands the game module a table of functions to call it
 * through. BotLibGetAPI comes first, since it stores the import table that the rest prints
 * through. Library variables are set next, then BotLibSetup reads them and runs the module setups
 * in order. Map loading, frames and entity updates are refused until that has succeeded.
 * BotLibShutdown undoes a complete or a partial setup, after which a new one may start.
 */
#include "botlib/be_interface.h"

#include <cstring>
#include <ctime>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_routealt.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_char.h"
#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_chat.h"
#include "botlib/be_ai_gen.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_ea.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_precomp.h"
#include "common/core/shared.h"

// Filled by BotLibGetAPI and left alone by shutdown, so messages can still be printed while the
// modules go down.
botImportTable_t botimport;
// Zeroed at the start of each setup. Its setup field is set only after every module has started,
// unlike botlibSetupStarted.
botlibGlobals_t botlibglobals;
int32_t botDeveloper;

// The one table behind the pointer BotLibGetAPI returns; a later call rewrites it in place.
static botExportTable_t be_botlib_export;
// Set when a setup starts and cleared by shutdown: what a failed setup left behind is
// released by the next shutdown like the rest.
static int32_t botlibSetupStarted;

// Drops the fraction and holds values beyond the range at its ends, because casting such a float
// to an integer is undefined. 64.9 gives 64, -2.7 gives -2 and 3e9 gives 2147483647.
int32_t BotLibIntegerPart(float value) {
  // As a float this constant rounds up to 2147483648, the first value that no longer fits, hence
  // >= and not >.
  if (value >= 2147483647.0f) {
    return 2147483647;
  }
  if (value <= -2147483648.0f) {
    // Written as a subtraction because 2147483648 does not fit an int, so negating it would not
    // give an int constant.
    return -2147483647 - 1;
  }
  return (int32_t)value;
}

// A null source is copied as an empty string. A null destination or a size below 1 leaves
// everything untouched.
void BotCopyText(char *dest, const char *src, int size) {
  if (!dest || size < 1) {
    return;
  }
  Y_strncpyz(dest, src ? src : "", size);
}

// The unit is clock()'s own, CLOCKS_PER_SEC to the second, so a caller has to scale a difference
// between two calls to get a time.
int BotLibClock(void) { return (int)clock(); }

// ---------------------------------------------------------------- library entries

int BotLibSetup(void) {
  // Tests the start and not the success of a setup. After a failed one, a second call answers
  // BL_NOT_SET_UP and runs nothing; BotLibShutdown has to come in between.
  if (botlibSetupStarted) {
    botimport.Print(PRT_ERROR, "%s: bot library already set up\n", "BotLibSetup");
    return botlibglobals.setup ? BL_OK : BL_NOT_SET_UP;
  }
  botDeveloper = BotLibIntegerPart(LibVarGetValue("bot_developer"));
  // Must come before the limits below are stored, as it wipes the whole structure.
  memset(&botlibglobals, 0, sizeof(botlibglobals));
  // Set before any module runs, so that BotLibShutdown also cleans up after a setup that fails
  // part way.
  botlibSetupStarted = 1;
  if (botDeveloper) {
    Log_Open("botlib.log");
  }
  botimport.Print(PRT_MESSAGE, "------- BotLib Initialization -------\n");
  // Both limits have to stand before the module setups: EA_Setup sizes its array by maxclients.
  // They are fixed here, so changing the variables later has no effect until the next setup.
  botlibglobals.maxclients = BotLibIntegerPart(LibVarGetOrCreateValue("maxclients", "64"));
  botlibglobals.maxentities = BotLibIntegerPart(LibVarGetOrCreateValue("maxentities", "1024"));

  // Run from left to right, and the first error ends the loop. If BotSetupWeapons fails, for
  // example, AAS_Setup and EA_Setup have run and the three after it have not.
  static int (*const setups[])(void) = {AAS_Setup,     EA_Setup,     BotSetupWeapons,
                                        BotSetupGoals, BotSetupChat, BotSetupMovement};
  for (int (*setup)(void) : setups) {
    const int errnum = setup();
    if (errnum != BL_OK) {
      // The setup field is still 0 here, so BotLibSetupCheck keeps refusing calls.
      return errnum;
    }
  }
  botlibglobals.setup = 1;
  return BL_OK;
}

// Goes by botlibSetupStarted and not by the setup field, which a failed setup leaves at 0. A
// second call in a row finds the mark cleared and returns BL_NOT_SET_UP.
int BotLibShutdown(void) {
  if (!botlibSetupStarted) {
    return BL_NOT_SET_UP;
  }
  // Every module's shutdown frees what it holds and nothing else, so after a setup that
  // stopped part way the modules it never reached have nothing to free.
  BotShutdownChat();
  BotShutdownMovement();
  BotShutdownGoals();
  BotShutdownWeapons();
  // Comes after goals and weapons, whose states point into the shared weight configurations that
  // this frees.
  BotShutdownWeightFiles();
  BotShutdownCharacters();
  AAS_Shutdown();
  EA_Shutdown();
  // ReleaseWeightConfig asks for a library variable, so the variables have to outlast the modules
  // that may release weights. Settings made before this point must be made again for the next
  // setup.
  LibVarFreeAll();
  PC_RemoveAllGlobalDefines();
  Log_Shutdown();
  botlibglobals.setup = 0;
  botlibSetupStarted = 0;
  PC_CheckOpenSourceHandles();
  return BL_OK;
}

// Works without a setup, and has to: BotLibSetup reads its limits from these variables. Null for
// the name or the value counts as an empty string.
int BotLibVarSet(const char *name, const char *value) {
  LibVarSet(name ? name : "", value ? value : "");
  return BL_OK;
}

// Returns BL_OK whatever happens; with a null buffer or a size below 1 nothing is written.
int BotLibVarGet(const char *name, char *value, int size) {
  BotCopyText(value, LibVarGetString(name ? name : ""), size);
  return BL_OK;
}

// entry is the caller's name for the message. The test is on a completed setup, so a library that
// was started but failed is refused too.
static bool BotLibSetupCheck(const char *entry) {
  if (!botlibglobals.setup) {
    botimport.Print(PRT_ERROR, "%s: bot library used before being setup\n", entry);
    return false;
  }
  return true;
}

// The items and mover types are set up only once AAS_LoadMap has succeeded. On an error its code
// is returned, and both steps and the closing line are skipped.
int BotLoadMap(const char *mapname) {
  if (!BotLibSetupCheck("BotLoadMap")) {
    return BL_NOT_SET_UP;
  }
  botimport.Print(PRT_MESSAGE, "------------ Map Loading ------------\n");
  const int errnum = AAS_LoadMap(mapname);
  if (errnum != BL_OK) {
    return errnum;
  }
  BotInitLevelItems();
  BotSetMoverModelTypes();
  botimport.Print(PRT_MESSAGE, "-------------------------------------\n");
  return BL_OK;
}

int BotStartFrame(float time) {
  if (!BotLibSetupCheck("BotStartFrame")) {
    return BL_NOT_SET_UP;
  }
  return AAS_StartFrame(time);
}

int BotUpdateEntity(int ent, const botEntityState_t *state) {
  if (!BotLibSetupCheck("BotUpdateEntity")) {
    return BL_NOT_SET_UP;
  }
  // Valid numbers run from 0 to maxentities - 1: with a limit of 1024, 1023 passes and 1024 is
  // refused. The test stands here so that AAS_UpdateEntity gets only numbers within the limit.
  if (ent < 0 || ent >= botlibglobals.maxentities) {
    botimport.Print(PRT_ERROR, "%s: invalid entity number %d, [0, %d]\n", "BotUpdateEntity", ent,
                    botlibglobals.maxentities);
    return BL_BAD_ENTITY;
  }
  return AAS_UpdateEntity(ent, state);
}

// ---------------------------------------------------------------- export slots
// The game module's arguments arrive untyped; these give them their types.

static void Export_AAS_PresenceTypeBoundingBox(int presenceType, void *mins, void *maxs) {
  AAS_PresenceTypeBoundingBox(presenceType, (float *)mins, (float *)maxs);
}
// A pointer to the typed function would not match a slot that takes void pointers, and calling
// through a forced cast is undefined, so each wrapper converts the arguments instead. Functions
// that take only numbers, such as EA_Jump, can go into the table directly.
static int Export_AAS_PointAreaNum(void *point) { return AAS_PointAreaNum((const float *)point); }
static int Export_AAS_PointReachabilityAreaIndex(void *point) {
  return AAS_PointReachabilityAreaIndex((const float *)point);
}
static int Export_AAS_TraceAreas(void *start, void *end, void *areas, void *points, int maxAreas) {
  return AAS_TraceAreas((const float *)start, (const float *)end, (int *)areas, (vec3_t *)points,
                        maxAreas);
}
static int Export_AAS_BBoxAreas(void *absMins, void *absMaxs, void *areas, int maxAreas) {
  return AAS_BBoxAreas((const float *)absMins, (const float *)absMaxs, (int *)areas, maxAreas);
}
// The cast trusts the caller to pass memory laid out as an aasAreaInfo_t; no size travels with the
// pointer. The same goes for the other structures handed over in these wrappers.
static int Export_AAS_AreaInfo(int areaNum, void *info) {
  return AAS_AreaInfo(areaNum, (aasAreaInfo_t *)info);
}
static void Export_AAS_EntityInfo(int ent, void *info) {
  AAS_EntityInfo(ent, (aasEntityInfo_t *)info);
}
static int Export_AAS_Swimming(void *origin) { return AAS_Swimming((const float *)origin); }
static int Export_AAS_PredictClientMovement(void *move, int ent, void *origin, int presenceType,
                                            int onGround, void *velocity, void *cmdMove,
                                            int cmdFrames, int maxFrames, float frameTime,
                                            int stopEvent, int stopAreaNum, int visualize) {
  return AAS_PredictClientMovement((aasPredictedMove_t *)move, ent, (const float *)origin,
                                   presenceType, onGround, (const float *)velocity,
                                   (const float *)cmdMove, cmdFrames, maxFrames, frameTime,
                                   stopEvent, stopAreaNum, visualize);
}
static int Export_AAS_PointContents(void *point) { return AAS_PointContents((const float *)point); }
static int Export_AAS_NextBSPEntity(int ent) { return AAS_NextBSPEntity(ent); }
static int Export_AAS_BSPEntityString(int ent, void *key, void *value, int size) {
  return AAS_BSPEntityString(ent, (const char *)key, (char *)value, size);
}
// The destination is used as floats in place, so the caller's memory has to hold a whole vector.
static int Export_AAS_BSPEntityVector(int ent, void *key, void *v) {
  return AAS_BSPEntityVector(ent, (const char *)key, (float *)v);
}
static int Export_AAS_BSPEntityFloat(int ent, void *key, void *value) {
  return AAS_BSPEntityFloat(ent, (const char *)key, (float *)value);
}
static int Export_AAS_AreaTravelTime(int areaNum, void *origin, int goalAreaNum, int travelFlags) {
  return AAS_AreaTravelTime(areaNum, (const float *)origin, goalAreaNum, travelFlags);
}
static int Export_AAS_PredictRoute(void *route, int areaNum, void *origin, int goalAreaNum, int travelFlags,
                                   int maxAreas, int maxTime, int stopEvent, int stopContents, int stopTflags,
                                   int stopAreaNum) {
  return AAS_PredictRoute((aasPredictedRoute_t *)route, areaNum, (const float *)origin, goalAreaNum, travelFlags,
                          maxAreas, maxTime, stopEvent, stopContents, stopTflags, stopAreaNum);
}
static int Export_AAS_AlternativeRouteGoals(void *start, int startAreaNum, void *goal, int goalAreaNum,
                                            int travelFlags, void *goals, int maxGoals, int type) {
  return AAS_AlternativeRouteGoals((const float *)start, startAreaNum, (const float *)goal, goalAreaNum,
                                   travelFlags, (aasAltRouteGoal_t *)goals, maxGoals, type);
}
static int Export_AAS_BSPEntityInt(int ent, void *key, void *value) {
  return AAS_BSPEntityInt(ent, (const char *)key, (int *)value);
}
static void Export_EA_Command(int client, void *command) {
  EA_Command(client, (const char *)command);
}
static void Export_EA_Say(int client, void *text) { EA_Say(client, (const char *)text); }
static void Export_EA_SayTeam(int client, void *text) { EA_SayTeam(client, (const char *)text); }
static void Export_EA_Move(int client, void *dir, float speed) {
  EA_Move(client, (const float *)dir, speed);
}
static void Export_EA_View(int client, void *viewangles) {
  EA_View(client, (const float *)viewangles);
}
static void Export_EA_Nop(int client, float unused) {
  (void)unused;
  EA_Nop(client);
}
// The caller's memory must have room for a whole botInput_t, as EA_GetInput copies the full record
// into it.
static void Export_EA_GetInput(int client, float thinktime, void *input) {
  EA_GetInput(client, thinktime, (botInput_t *)input);
}
static int Export_BotLibVarSet(void *name, void *value) {
  return BotLibVarSet((const char *)name, (const char *)value);
}
static int Export_BotLibVarGet(void *name, void *value, int size) {
  return BotLibVarGet((const char *)name, (char *)value, size);
}
static int Export_BotLoadMap(void *mapname) { return BotLoadMap((const char *)mapname); }
static int Export_BotUpdateEntity(int ent, void *state) {
  return BotUpdateEntity(ent, (const botEntityState_t *)state);
}
// The result goes back through the caller's pointer, since the slot itself returns nothing.
static void Export_BotMoveToGoal(void *result, int handle, void *goal, int travelFlags) {
  BotMoveToGoal((botMoveResult_t *)result, handle, (const botGoal_t *)goal, travelFlags);
}
static int Export_BotMoveInDirection(int handle, void *dir, float speed, int type) {
  return BotMoveInDirection(handle, (const float *)dir, speed, type);
}
static int Export_BotReachabilityArea(void *origin, int client) {
  return BotReachabilityArea((const float *)origin, client);
}
static int Export_BotMovementViewTarget(int handle, void *goal, int travelFlags, float lookAhead,
                                        void *target) {
  return BotMovementViewTarget(handle, (const botGoal_t *)goal, travelFlags, lookAhead,
                               (float *)target);
}
static int Export_BotPredictVisiblePosition(void *origin, int areaNum, void *goal, int travelFlags,
                                            void *target) {
  return BotPredictVisiblePosition((const float *)origin, areaNum, (const botGoal_t *)goal,
                                   travelFlags, (float *)target);
}
static void Export_BotInitMoveState(int handle, void *initMove) {
  BotInitMoveState(handle, (const botInitMove_t *)initMove);
}
static void Export_BotAddAvoidSpot(int handle, void *origin, float radius, int type) {
  BotAddAvoidSpot(handle, (const float *)origin, radius, type);
}
// A hook for trying things out during development; it does nothing.
static int Export_BotLibTest(int parm0, void *parm1, void *parm2, void *parm3) {
  (void)parm0;
  (void)parm1;
  (void)parm2;
  (void)parm3;
  return BL_OK;
}

botExportTable_t *BotLibGetAPI(int apiVersion, const botImportTable_t *import) {
  // The copy comes first, so the version message already goes through it.
  if (import) {
    // Copied by value, so the caller's table need not outlive this call, and later changes to it
    // are not seen here.
    botimport = *import;
  } else {
    memset(&botimport, 0, sizeof(botimport));
  }
  // Cleared before the version test, so a mismatch also empties a table handed out earlier, which
  // is this same memory.
  memset(&be_botlib_export, 0, sizeof(be_botlib_export));
  if (apiVersion != BOTLIB_API_VERSION) {
    // Print can be null here when no import table was given.
    if (botimport.Print) {
      botimport.Print(PRT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n",
                      BOTLIB_API_VERSION, apiVersion);
    }
    return nullptr;
  }
  // The entries are matched to the structure's fields by position alone. Two neighbours with the
  // same signature, such as EA_Jump and EA_DelayedJump, could be swapped without a compile error,
  // so a new or moved slot must change here and in the structure together. Fields left over at the
  // end would be null.
  be_botlib_export = botExportTable_t{
    Export_AAS_EntityInfo,
    AAS_Initialized,
    Export_AAS_PresenceTypeBoundingBox,
    AAS_Time,
    Export_AAS_PointAreaNum,
    Export_AAS_PointReachabilityAreaIndex,
    Export_AAS_TraceAreas,
    Export_AAS_BBoxAreas,
    Export_AAS_AreaInfo,
    Export_AAS_PointContents,
    Export_AAS_NextBSPEntity,
    Export_AAS_BSPEntityString,
    Export_AAS_BSPEntityVector,
    Export_AAS_BSPEntityFloat,
    Export_AAS_BSPEntityInt,
    AAS_AreaReachability,
    Export_AAS_AreaTravelTime,
    AAS_EnableRoutingArea,
    Export_AAS_PredictRoute,
    Export_AAS_AlternativeRouteGoals,
    Export_AAS_Swimming,
    Export_AAS_PredictClientMovement,
    Export_EA_Command,
    Export_EA_Say,
    Export_EA_SayTeam,
    EA_Action,
    EA_ActionBit20000,
    EA_ActionBit10000,
    EA_Attack,
    EA_ActionBit2,
    EA_ActionBit8,
    EA_MoveUp,
    EA_ActionBit100,
    EA_MoveForward,
    EA_ActionBit800,
    EA_ActionBit1000,
    EA_ActionBit2000,
    EA_Crouch,
    EA_SelectWeapon,
    EA_Jump,
    EA_DelayedJump,
    Export_EA_Move,
    Export_EA_View,
    Export_EA_Nop,
    Export_EA_GetInput,
    EA_ResetInput,
    Export_BotLoadCharacter,
    BotFreeCharacter,
    BotCharacteristicFloat,
    BotCharacteristicBoundedFloat,
    BotCharacteristicInt,
    BotCharacteristicBoundedInt,
    Export_BotCharacteristicString,
    Export_BotAllocChatState,
    Export_BotFreeChatState,
    Export_BotQueueConsoleMessage,
    Export_BotRemoveConsoleMessage,
    Export_BotNextConsoleMessage,
    Export_BotNumConsoleMessages,
    Export_BotInitialChat,
    Export_BotNumInitialChats,
    Export_BotReplyChat,
    Export_BotChatLength,
    Export_BotEnterChat,
    Export_BotGetChatMessage,
    Export_BotFindSubstring,
    Export_BotFindMatch,
    Export_BotMatchVariable,
    Export_BotUnifyWhiteSpace,
    Export_BotReplaceSynonyms,
    Export_BotLoadChatFile,
    Export_BotSetChatGender,
    Export_BotSetChatName,
    Export_BotResetGoalState,
    Export_BotResetAvoidGoals,
    Export_BotRemoveFromAvoidGoals,
    Export_BotPushGoal,
    Export_BotPopGoal,
    Export_BotEmptyGoalStack,
    Export_BotDumpAvoidGoals,
    Export_BotDumpGoalStack,
    Export_BotGoalName,
    Export_BotGetTopGoal,
    Export_BotGetSecondGoal,
    Export_BotChooseLongTermItemGoal,
    Export_BotChooseNearbyItemGoal,
    Export_BotTouchingGoal,
    Export_BotItemGoalSeenButAbsent,
    Export_BotGetLevelItemGoal,
    Export_BotGetNextCampSpotGoal,
    Export_BotGetMapLocationGoal,
    BotAvoidGoalTime,
    BotSetAvoidGoalTime,
    BotInitLevelItems,
    BotUpdateEntityItems,
    Export_BotLoadItemWeights,
    BotFreeItemWeights,
    BotInterbreedGoalFuzzyLogic,
    BotGoalFuzzyLogicNop,
    BotMutateGoalFuzzyLogic,
    BotAllocGoalState,
    BotFreeGoalState,
    BotResetMoveState,
    Export_BotMoveToGoal,
    Export_BotMoveInDirection,
    BotResetAvoidReach,
    BotResetLastAvoidReach,
    Export_BotReachabilityArea,
    Export_BotMovementViewTarget,
    Export_BotPredictVisiblePosition,
    BotAllocMoveState,
    BotFreeMoveState,
    Export_BotInitMoveState,
    Export_BotAddAvoidSpot,
    Export_BotChooseBestFightWeapon,
    Export_BotGetWeaponInfo,
    Export_BotLoadWeaponWeights,
    BotAllocWeaponState,
    BotFreeWeaponState,
    BotWeaponStateNop,
    Export_GeneticParentsAndChildSelection,
    BotLibSetup,
    BotLibShutdown,
    Export_BotLibVarSet,
    Export_BotLibVarGet,
    [](void *text) { return PC_AddGlobalDefine((const char *)text); },
    [](void *name) { return PC_LoadSourceHandle((const char *)name); },
    PC_FreeSourceHandle,
    [](int h, void *token) { return PC_ReadTokenHandle(h, (pcToken_t *)token); },
    [](int h, void *name, void *line) {
      // A lambda without captures converts to a plain function pointer, so these slots get their
      // casts on the spot instead of through a named Export_ function.
      return PC_SourceFileAndLine(h, (char *)name, (int32_t *)line);
    },
    BotStartFrame,
    Export_BotLoadMap,
    Export_BotUpdateEntity,
    Export_BotLibTest,
  };
  // Points at static storage: it stays valid for the life of the library and is not the caller's
  // to free.
  return &be_botlib_export;
}
