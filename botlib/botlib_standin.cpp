// Stand-in bot library: the export table with every slot answering as before setup.
// It goes when the bot library lands.
#include <cstring>

#include "botlib/botlib_standin.h"

#include "botlib/be_interface.h"

namespace {

// The parameters are unnamed: the stand-in reads none of them.
void Standin_AAS_EntityInfo(int, void *) {}
// Gives 0, false as a condition, on every call, so code that waits for this to turn true keeps
// waiting.
int Standin_AAS_Initialized(void) {
  return 0;
}
// Neither pointer is written: vectors passed in keep what they held, and a caller must not take
// them for a result.
void Standin_AAS_PresenceTypeBoundingBox(int, void *, void *) {}
// The clock stands at 0, so the difference between two readings is 0 however far apart they are
// taken.
float Standin_AAS_Time(void) {
  return 0.0f;
}
int Standin_AAS_PointAreaNum(void *) {
  return 0;
}
int Standin_AAS_PointReachabilityAreaIndex(void *) {
  return 0;
}
// Returns 0 and fills no array, so a loop bounded by the result touches no element.
int Standin_AAS_TraceAreas(void *, void *, void *, void *, int) {
  return 0;
}
int Standin_AAS_BBoxAreas(void *, void *, void *, int) {
  return 0;
}
int Standin_AAS_AreaInfo(int, void *) {
  return 0;
}
int Standin_AAS_PointContents(void *) {
  return 0;
}
// Gives 0 whatever number comes in, so a walk that feeds each result back and stops at 0 ends at
// its first step.
int Standin_AAS_NextBSPEntity(int) {
  return 0;
}
// The buffer is left alone, without even a terminator, so a caller has to test the result before
// reading it. The vector, float and int forms below treat their output the same way.
int Standin_AAS_BSPEntityString(int, void *, void *, int) {
  return 0;
}
int Standin_AAS_BSPEntityVector(int, void *, void *) {
  return 0;
}
int Standin_AAS_BSPEntityFloat(int, void *, void *) {
  return 0;
}
int Standin_AAS_BSPEntityInt(int, void *, void *) {
  return 0;
}
int Standin_AAS_AreaReachability(int) {
  return 0;
}
int Standin_AAS_AreaTravelTime(int, void *, int, int) {
  return 0;
}
int Standin_AAS_EnableRoutingArea(int, int) {
  return 0;
}
int Standin_AAS_PredictRoute(void *, int, void *, int, int, int, int, int, int, int, int) {
  return 0;
}
int Standin_AAS_AlternativeRouteGoals(void *, int, void *, int, int, void *, int, int) {
  return 0;
}
int Standin_AAS_Swimming(void *) {
  return 0;
}
// All four pointers are ignored, so a struct passed in for the outcome keeps its earlier contents.
int Standin_AAS_PredictClientMovement(void *, int, void *, int, int, void *, void *, int, int, float, int, int, int) {
  return 0;
}
// The EA calls from here to the reset store nothing per client: no action bits gather and no text
// reaches the engine, so their order makes no difference.
void Standin_EA_Command(int, void *) {}
void Standin_EA_Say(int, void *) {}
void Standin_EA_SayTeam(int, void *) {}
void Standin_EA_Action(int, int) {}
void Standin_EA_ActionBit20000(int) {}
void Standin_EA_ActionBit10000(int) {}
void Standin_EA_Attack(int) {}
void Standin_EA_ActionBit2(int) {}
void Standin_EA_ActionBit8(int) {}
void Standin_EA_MoveUp(int) {}
void Standin_EA_ActionBit100(int) {}
void Standin_EA_MoveForward(int) {}
void Standin_EA_ActionBit800(int) {}
void Standin_EA_ActionBit1000(int) {}
void Standin_EA_ActionBit2000(int) {}
void Standin_EA_Crouch(int) {}
void Standin_EA_SelectWeapon(int, int) {}
void Standin_EA_Jump(int) {}
void Standin_EA_DelayedJump(int) {}
void Standin_EA_Move(int, void *, float) {}
void Standin_EA_View(int, void *) {}
void Standin_EA_Nop(int, float) {}
// With nothing gathered there is nothing to hand over: the struct keeps what the caller had in it
// and is not cleared.
void Standin_EA_GetInput(int, float, void *) {}
void Standin_EA_ResetInput(int) {}
int Standin_BotLoadCharacter(void *, float) {
  return 0;
}
void Standin_BotFreeCharacter(int) {}
float Standin_BotCharacteristicFloat(int, int) {
  return 0.0f;
}
// The bounds are not applied: a call with limits 1 and 5 still gives 0, not 1. The integer form
// below behaves alike.
float Standin_BotCharacteristicBoundedFloat(int, int, float, float) {
  return 0.0f;
}
int Standin_BotCharacteristicInt(int, int) {
  return 0;
}
int Standin_BotCharacteristicBoundedInt(int, int, int, int) {
  return 0;
}
// Writes nothing, not even an empty text, unlike Standin_BotLibVarGet, which ends its buffer.
void Standin_BotCharacteristicString(int, int, void *, int) {}
// Each call hands out the same 0, and the matching free accepts that number like any other and
// does nothing. The goal, move and weapon states follow the same pattern.
int Standin_BotAllocChatState(void) {
  return 0;
}
void Standin_BotFreeChatState(int) {}
void Standin_BotQueueConsoleMessage(int, int, void *) {}
void Standin_BotRemoveConsoleMessage(int, int) {}
// Agrees with the queue call above, which drops its message: the result is 0, the struct stays
// unwritten, and a loop that drains messages until 0 does not run.
int Standin_BotNextConsoleMessage(int, void *) {
  return 0;
}
int Standin_BotNumConsoleMessages(int) {
  return 0;
}
void Standin_BotInitialChat(int, void *, int, void *, void *, void *, void *, void *, void *, void *, void *) {}
int Standin_BotNumInitialChats(int, void *) {
  return 0;
}
int Standin_BotReplyChat(int, void *, int, int, void *, void *, void *, void *, void *, void *, void *, void *) {
  return 0;
}
int Standin_BotChatLength(int) {
  return 0;
}
void Standin_BotEnterChat(int, int, int) {}
void Standin_BotGetChatMessage(int, void *, int) {}
int Standin_BotFindSubstring(void *, void *, int) {
  return 0;
}
// No match is reported and the match struct is not filled, so there is nothing for
// Standin_BotMatchVariable to read; that call leaves its buffer alone too.
int Standin_BotFindMatch(void *, void *, int) {
  return 0;
}
void Standin_BotMatchVariable(void *, int, void *, int) {}
void Standin_BotUnifyWhiteSpace(void *) {}
void Standin_BotReplaceSynonyms(void *, int, int) {}
int Standin_BotLoadChatFile(int, void *, void *) {
  return 0;
}
void Standin_BotSetChatGender(int, int) {}
void Standin_BotSetChatName(int, void *, int) {}
void Standin_BotResetGoalState(int) {}
void Standin_BotResetAvoidGoals(int) {}
void Standin_BotRemoveFromAvoidGoals(int, int) {}
void Standin_BotPushGoal(int, void *) {}
void Standin_BotPopGoal(int) {}
void Standin_BotEmptyGoalStack(int) {}
void Standin_BotDumpAvoidGoals(int) {}
void Standin_BotDumpGoalStack(int) {}
void Standin_BotGoalName(int, void *, int) {}
// Pushed goals are dropped, so there is no top goal even straight after a push; the goal struct is
// not written.
int Standin_BotGetTopGoal(int, void *) {
  return 0;
}
int Standin_BotGetSecondGoal(int, void *) {
  return 0;
}
int Standin_BotChooseLongTermItemGoal(int, void *, void *, int) {
  return 0;
}
int Standin_BotChooseNearbyItemGoal(int, void *, void *, int, void *, float) {
  return 0;
}
int Standin_BotTouchingGoal(void *, void *) {
  return 0;
}
int Standin_BotItemGoalSeenButAbsent(int, void *, void *, void *) {
  return 0;
}
int Standin_BotGetLevelItemGoal(int, void *, void *) {
  return 0;
}
// Returns 0 for whatever number is passed, so an enumeration that stops at 0 ends on its first
// call.
int Standin_BotGetNextCampSpotGoal(int, void *) {
  return 0;
}
int Standin_BotGetMapLocationGoal(void *, void *) {
  return 0;
}
// Still 0 after Standin_BotSetAvoidGoalTime: setting 30 and reading back gives 0, because the set
// call keeps nothing.
float Standin_BotAvoidGoalTime(int, int) {
  return 0.0f;
}
void Standin_BotSetAvoidGoalTime(int, int, float) {}
void Standin_BotInitLevelItems(void) {}
void Standin_BotUpdateEntityItems(void) {}
int Standin_BotLoadItemWeights(int, void *) {
  return 0;
}
void Standin_BotFreeItemWeights(int) {}
void Standin_BotInterbreedGoalFuzzyLogic(int, int, int) {}
void Standin_BotGoalFuzzyLogicNop(int, void *) {}
void Standin_BotMutateGoalFuzzyLogic(int, float) {}
int Standin_BotAllocGoalState(int) {
  return 0;
}
void Standin_BotFreeGoalState(int) {}
void Standin_BotResetMoveState(int) {}
void Standin_BotMoveToGoal(void *, int, void *, int) {}
int Standin_BotMoveInDirection(int, void *, float, int) {
  return 0;
}
void Standin_BotResetAvoidReach(int) {}
void Standin_BotResetLastAvoidReach(int) {}
int Standin_BotReachabilityArea(void *, int) {
  return 0;
}
int Standin_BotMovementViewTarget(int, void *, int, float, void *) {
  return 0;
}
// The result has to be tested before the last pointer is read, since no position is stored through
// it.
int Standin_BotPredictVisiblePosition(void *, int, void *, int, void *) {
  return 0;
}
int Standin_BotAllocMoveState(void) {
  return 0;
}
void Standin_BotFreeMoveState(int) {}
void Standin_BotInitMoveState(int, void *) {}
void Standin_BotAddAvoidSpot(int, void *, float, int) {}
int Standin_BotChooseBestFightWeapon(int, void *) {
  return 0;
}
// Having no result to test, this gives a caller no sign that the struct was left unfilled.
void Standin_BotGetWeaponInfo(int, int, void *) {}
int Standin_BotLoadWeaponWeights(int, void *) {
  return 0;
}
int Standin_BotAllocWeaponState(void) {
  return 0;
}
void Standin_BotFreeWeaponState(int) {}
void Standin_BotWeaponStateNop(int) {}
int Standin_GeneticParentsAndChildSelection(int, void *, void *, void *, void *) {
  return 0;
}
// No part of the library can start: setup reports the library still not set up.
int Standin_BotLibSetup(void) {
  return 1;
}
// Answers 1 as setup does: no setup ever succeeds here, so there is nothing to release, and
// repeated calls give the same answer.
int Standin_BotLibShutdown(void) {
  return 1;
}
// The pair is dropped, so a later Standin_BotLibVarGet of that name still yields an empty text.
int Standin_BotLibVarSet(void *, void *) {
  return 0;
}
// Every name reads as an empty text, the same answer LibVarGetString gives for a missing variable.
int Standin_BotLibVarGet(void *name, void *value, int size) {
  (void)name;
  // The terminator needs one byte, so a size of 1 is enough; a size of 0 or below, or a null
  // buffer, is left untouched.
  if (value && size > 0) {
    *(char *)value = 0;
  }
  return 0;
}
int Standin_PC_AddGlobalDefine(void *) {
  return 0;
}
int Standin_PC_LoadSourceHandle(void *) {
  return 0;
}
int Standin_PC_FreeSourceHandle(int) {
  return 0;
}
// Returns 0 with the token struct unwritten, so a loop that reads tokens while the result is
// non-zero ends at once.
int Standin_PC_ReadTokenHandle(int, void *) {
  return 0;
}
int Standin_PC_SourceFileAndLine(int, void *, void *) {
  return 0;
}
// Returns 1, not the 0 of the query slots: like map loading and entity updates below, this entry
// reports that the library is not set up.
int Standin_BotStartFrame(float) {
  return 1;
}
int Standin_BotLoadMap(void *) {
  return 1;
}
int Standin_BotUpdateEntity(int, void *) {
  return 1;
}
int Standin_BotLibTest(int, void *, void *, void *) {
  return 0;
}

// Static storage, so the slots are null until BotLibGetAPI first fills them; the unnamed namespace
// keeps the table reachable from elsewhere through the returned pointer alone.
botExportTable_t botExports;

}  // namespace

// Takes the engine's function table and hands back the library's own. The import is replaced on
// every call, even one that then fails on the version, while the export table is filled just when
// the versions are equal.
botExportTable_t *BotLibGetAPI(int apiVersion, const botImportTable_t *import) {
  // The copy comes first, so the version message already goes through it.
  if (import) {
    // The whole struct is copied, so the caller's table need not outlive this call, and later
    // changes to it are not seen here until the next call.
    botimport = *import;
  } else {
    // Clearing drops the pointers of an earlier call, so a null import leaves no old engine
    // function behind and the Print test below sees null.
    memset(&botimport, 0, sizeof(botimport));
  }
  if (apiVersion != BOTLIB_API_VERSION) {
    // Print is null after a null import and may be null in a given one; the mismatch then goes
    // unprinted but still returns null.
    if (botimport.Print) {
      botimport.Print(PRT_MESSAGE, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n",
                      BOTLIB_API_VERSION, apiVersion);
    }
    // A table handed out by an earlier successful call keeps its contents, since this return comes
    // before the refill.
    return nullptr;
  }
  // Slots are filled by position, so this list must follow the member order of botExportTable_t.
  // The compiler rejects an entry whose signature differs from its slot's, but not a swap of two
  // alike: Standin_BotFreeChatState and Standin_BotFreeGoalState both take one int and return
  // nothing. Entries left off the end would become null pointers.
  botExports = botExportTable_t{
    Standin_AAS_EntityInfo,
    Standin_AAS_Initialized,
    Standin_AAS_PresenceTypeBoundingBox,
    Standin_AAS_Time,
    Standin_AAS_PointAreaNum,
    Standin_AAS_PointReachabilityAreaIndex,
    Standin_AAS_TraceAreas,
    Standin_AAS_BBoxAreas,
    Standin_AAS_AreaInfo,
    Standin_AAS_PointContents,
    Standin_AAS_NextBSPEntity,
    Standin_AAS_BSPEntityString,
    Standin_AAS_BSPEntityVector,
    Standin_AAS_BSPEntityFloat,
    Standin_AAS_BSPEntityInt,
    Standin_AAS_AreaReachability,
    Standin_AAS_AreaTravelTime,
    Standin_AAS_EnableRoutingArea,
    Standin_AAS_PredictRoute,
    Standin_AAS_AlternativeRouteGoals,
    Standin_AAS_Swimming,
    Standin_AAS_PredictClientMovement,
    Standin_EA_Command,
    Standin_EA_Say,
    Standin_EA_SayTeam,
    Standin_EA_Action,
    Standin_EA_ActionBit20000,
    Standin_EA_ActionBit10000,
    Standin_EA_Attack,
    Standin_EA_ActionBit2,
    Standin_EA_ActionBit8,
    Standin_EA_MoveUp,
    Standin_EA_ActionBit100,
    Standin_EA_MoveForward,
    Standin_EA_ActionBit800,
    Standin_EA_ActionBit1000,
    Standin_EA_ActionBit2000,
    Standin_EA_Crouch,
    Standin_EA_SelectWeapon,
    Standin_EA_Jump,
    Standin_EA_DelayedJump,
    Standin_EA_Move,
    Standin_EA_View,
    Standin_EA_Nop,
    Standin_EA_GetInput,
    Standin_EA_ResetInput,
    Standin_BotLoadCharacter,
    Standin_BotFreeCharacter,
    Standin_BotCharacteristicFloat,
    Standin_BotCharacteristicBoundedFloat,
    Standin_BotCharacteristicInt,
    Standin_BotCharacteristicBoundedInt,
    Standin_BotCharacteristicString,
    Standin_BotAllocChatState,
    Standin_BotFreeChatState,
    Standin_BotQueueConsoleMessage,
    Standin_BotRemoveConsoleMessage,
    Standin_BotNextConsoleMessage,
    Standin_BotNumConsoleMessages,
    Standin_BotInitialChat,
    Standin_BotNumInitialChats,
    Standin_BotReplyChat,
    Standin_BotChatLength,
    Standin_BotEnterChat,
    Standin_BotGetChatMessage,
    Standin_BotFindSubstring,
    Standin_BotFindMatch,
    Standin_BotMatchVariable,
    Standin_BotUnifyWhiteSpace,
    Standin_BotReplaceSynonyms,
    Standin_BotLoadChatFile,
    Standin_BotSetChatGender,
    Standin_BotSetChatName,
    Standin_BotResetGoalState,
    Standin_BotResetAvoidGoals,
    Standin_BotRemoveFromAvoidGoals,
    Standin_BotPushGoal,
    Standin_BotPopGoal,
    Standin_BotEmptyGoalStack,
    Standin_BotDumpAvoidGoals,
    Standin_BotDumpGoalStack,
    Standin_BotGoalName,
    Standin_BotGetTopGoal,
    Standin_BotGetSecondGoal,
    Standin_BotChooseLongTermItemGoal,
    Standin_BotChooseNearbyItemGoal,
    Standin_BotTouchingGoal,
    Standin_BotItemGoalSeenButAbsent,
    Standin_BotGetLevelItemGoal,
    Standin_BotGetNextCampSpotGoal,
    Standin_BotGetMapLocationGoal,
    Standin_BotAvoidGoalTime,
    Standin_BotSetAvoidGoalTime,
    Standin_BotInitLevelItems,
    Standin_BotUpdateEntityItems,
    Standin_BotLoadItemWeights,
    Standin_BotFreeItemWeights,
    Standin_BotInterbreedGoalFuzzyLogic,
    Standin_BotGoalFuzzyLogicNop,
    Standin_BotMutateGoalFuzzyLogic,
    Standin_BotAllocGoalState,
    Standin_BotFreeGoalState,
    Standin_BotResetMoveState,
    Standin_BotMoveToGoal,
    Standin_BotMoveInDirection,
    Standin_BotResetAvoidReach,
    Standin_BotResetLastAvoidReach,
    Standin_BotReachabilityArea,
    Standin_BotMovementViewTarget,
    Standin_BotPredictVisiblePosition,
    Standin_BotAllocMoveState,
    Standin_BotFreeMoveState,
    Standin_BotInitMoveState,
    Standin_BotAddAvoidSpot,
    Standin_BotChooseBestFightWeapon,
    Standin_BotGetWeaponInfo,
    Standin_BotLoadWeaponWeights,
    Standin_BotAllocWeaponState,
    Standin_BotFreeWeaponState,
    Standin_BotWeaponStateNop,
    Standin_GeneticParentsAndChildSelection,
    Standin_BotLibSetup,
    Standin_BotLibShutdown,
    Standin_BotLibVarSet,
    Standin_BotLibVarGet,
    Standin_PC_AddGlobalDefine,
    Standin_PC_LoadSourceHandle,
    Standin_PC_FreeSourceHandle,
    Standin_PC_ReadTokenHandle,
    Standin_PC_SourceFileAndLine,
    Standin_BotStartFrame,
    Standin_BotLoadMap,
    Standin_BotUpdateEntity,
    Standin_BotLibTest,
  };
  // The address is the same on each successful call; the caller must not free it, and a later call
  // rewrites the table that earlier callers hold.
  return &botExports;
}
