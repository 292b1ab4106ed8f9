/*
 * Moves bots along routes through the area graph. After BotSetupMovement a caller allocates a
 * state, fills it with BotInitMoveState before a step and then calls BotMoveToGoal. That works out
 * whether the bot stands, swims, climbs or flies, keeps or chooses a reachability, and hands it to
 * the travel routine for its type. The state carries the followed reachability, its deadline and
 * the last area and goal from step to step. The look-ahead and visibility queries repeat the same
 * choice, BotNextReachToGoal, without moving the bot.
 */
#include "botlib/be_ai_move.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move_local.h"
#include "botlib/be_ai_moveaas.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "common/core/shared.h"

// Handles index this table directly. Slot 0 stays empty, so that handle 0 can mean "no state".
static botMoveState_t *botmovestates[MAX_MOVESTATES + 1];
// Kind of mover by BSP model number, filled from the map's entities by BotSetMoverModelTypes.
static int modelTypes[256];

botMoveVars_t movevars;

// MODELTYPE_NONE has to stay zero: clearing modelTypes with memset relies on it.
enum { MODELTYPE_NONE, MODELTYPE_FUNC_PLAT, MODELTYPE_FUNC_BOB, MODELTYPE_FUNC_DOOR, MODELTYPE_FUNC_STATIC };

// ---------------------------------------------------------------- states and handles

botMoveState_t *BotMoveStateForHandle(int handle) {
  if (handle <= 0 || handle > MAX_MOVESTATES) {
    botimport.Print(PRT_FATAL, "move state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botmovestates[handle]) {
    botimport.Print(PRT_FATAL, "invalid move state %d\n", handle);
    return nullptr;
  }
  return botmovestates[handle];
}

// Returns the lowest free handle, or 0 when movement is not set up, the table is full or the
// allocation fails. The set pointer sv_step serves as the sign that set-up has run.
int BotAllocMoveState(void) {
  // states exist only while movement is set up: the routines read its variables
  if (!movevars.sv_step) {
    return 0;
  }
  for (int i = 1; i <= MAX_MOVESTATES; i++) {
    if (!botmovestates[i]) {
      botmovestates[i] = (botMoveState_t *)BotMemoryAllocCleared(sizeof(botMoveState_t));
      return botmovestates[i] ? i : 0;
    }
  }
  return 0;
}

// The lookup comes first, so freeing a handle twice prints an error and does nothing more.
// Clearing the slot is what makes the handle available again.
void BotFreeMoveState(int handle) {
  if (!BotMoveStateForHandle(handle)) {
    return;
  }
  BotMemoryFree(botmovestates[handle]);
  botmovestates[handle] = nullptr;
}

void BotResetMoveState(int handle) {
  if (botMoveState_t *ms = BotMoveStateForHandle(handle)) {
    memset(ms, 0, sizeof(*ms));
  }
}

void BotInitMoveState(int handle, const botInitMove_t *initMove) {
  botMoveState_t *ms = BotMoveStateForHandle(handle);
  if (!ms || !initMove) {
    return;
  }
  // The client number addresses the bot's elementary actions: a number the game module
  // got wrong would steer nobody, or somebody else.
  if (initMove->client < 0 || initMove->client >= botlibglobals.maxclients) {
    botimport.Print(PRT_FATAL, "BotInitMoveState: client %d out of range\n", initMove->client);
    return;
  }
  VectorCopy(initMove->origin, ms->origin);
  VectorCopy(initMove->velocity, ms->velocity);
  VectorCopy(initMove->viewOffset, ms->viewOffset);
  ms->entityNum = initMove->entityNum;
  ms->client = initMove->client;
  ms->thinkTime = initMove->thinkTime;
  ms->presenceType = initMove->presenceType;
  VectorCopy(initMove->viewAngles, ms->viewAngles);
  // These flags are taken over from the game both ways, set or cleared. Flags outside this list,
  // such as MFL_GRAPPLERESET, belong to the movement code and survive from step to step.
  static const int fromGame[] = {MFL_ONGROUND, MFL_TELEPORTED, MFL_WATERJUMP, MFL_WALK, MFL_GRAPPLEPULL};
  for (int flag : fromGame) {
    if (initMove->orMoveFlags & flag) {
      ms->moveFlags |= flag;
    } else {
      ms->moveFlags &= ~flag;
    }
  }
}

void BotResetAvoidReach(int handle) {
  if (botMoveState_t *ms = BotMoveStateForHandle(handle)) {
    memset(&ms->avoidReach, 0, sizeof(ms->avoidReach));
  }
}

void BotResetLastAvoidReach(int handle) {
  botMoveState_t *ms = BotMoveStateForHandle(handle);
  if (!ms) {
    return;
  }
  // Ending the time is enough to lift a refusal, since BotAvoidSlotRefuses needs a time that has
  // not passed. The number stays in the slot.
  if (ms->avoidReach.time > 0) {
    ms->avoidReach.time = 0;
    if (ms->avoidReach.tries > 0) {
      ms->avoidReach.tries--;
    }
  }
}

void BotAddAvoidSpot(int handle, const vec3_t origin, float radius, int type) {
  botMoveState_t *ms = BotMoveStateForHandle(handle);
  if (!ms) {
    return;
  }
  // AVOID_CLEAR empties the list and adds nothing, so origin and radius are not read. Once the
  // list is full, further spots are dropped silently until it is cleared.
  if (type == AVOID_CLEAR) {
    ms->numAvoidSpots = 0;
    return;
  }
  if (ms->numAvoidSpots >= MAX_AVOIDSPOTS) {
    return;
  }
  botAvoidSpot_t *spot = &ms->avoidSpots[ms->numAvoidSpots++];
  VectorCopy(origin, spot->origin);
  spot->radius = radius;
  spot->type = type;
}

// ---------------------------------------------------------------- set-up

int BotMoverModelType(int modelNum) {
  // Numbers outside the table count as no mover, so callers may pass an entity's model index
  // unchecked.
  return (modelNum >= 0 && modelNum < 256) ? modelTypes[modelNum] : MODELTYPE_NONE;
}

void BotSetMoverModelTypes(void) {
  memset(modelTypes, 0, sizeof(modelTypes));
  BotResetMissingMoverReports();
  char classname[128], model[128];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!AAS_BSPEntityString(ent, "classname", classname, sizeof(classname)) ||
        !AAS_BSPEntityString(ent, "model", model, sizeof(model))) {
      continue;
    }
    // Inline BSP models are named by a star and a number, so the first character is skipped: "*7"
    // gives 7. An empty name gives 0.
    int modelNum = model[0] ? atoi(model + 1) : 0;
    if (modelNum < 0 || modelNum > 255) {
      botimport.Print(PRT_MESSAGE, "entity %s model number out of range\n", classname);
      continue;
    }
    if (!Y_stricmp(classname, "func_bobbing")) {
      modelTypes[modelNum] = MODELTYPE_FUNC_BOB;
    } else if (!Y_stricmp(classname, "func_plat")) {
      modelTypes[modelNum] = MODELTYPE_FUNC_PLAT;
    } else if (!Y_stricmp(classname, "func_door")) {
      modelTypes[modelNum] = MODELTYPE_FUNC_DOOR;
    } else if (!Y_stricmp(classname, "func_static")) {
      modelTypes[modelNum] = MODELTYPE_FUNC_STATIC;
    }
  }
}

int BotSetupMovement(void) {
  BotSetMoverModelTypes();
  // From here on BotAllocMoveState hands out states, as it tests this pointer.
  movevars.sv_step = LibVarGetOrCreate("sv_step", "18");
  movevars.sv_maxbarrier = LibVarGetOrCreate("sv_maxbarrier", "32");
  movevars.sv_gravity = LibVarGetOrCreate("sv_gravity", "800");
  movevars.weapindex_rocketlauncher = LibVarGetOrCreate("weapindex_rocketlauncher", "5");
  movevars.weapindex_hvx10k = LibVarGetOrCreate("weapindex_hvx10k", "9");
  movevars.weapindex_grapple = LibVarGetOrCreate("weapindex_grapple", "10");
  movevars.entitytypemissile = LibVarGetOrCreate("entitytypemissile", "3");
  movevars.offhandgrapple = LibVarGetOrCreate("offhandgrapple", "0");
  movevars.cmd_grappleon = LibVarGetOrCreate("cmd_grappleon", "grappleon");
  movevars.cmd_grappleoff = LibVarGetOrCreate("cmd_grappleoff", "grappleoff");
  return BL_OK;
}

void BotShutdownMovement(void) {
  for (int i = 1; i <= MAX_MOVESTATES; i++) {
    if (botmovestates[i]) {
      BotMemoryFree(botmovestates[i]);
      botmovestates[i] = nullptr;
    }
  }
  // Clearing the variables also closes BotAllocMoveState until the next set-up.
  memset(&movevars, 0, sizeof(movevars));
}

// ---------------------------------------------------------------- reachability choice

float BotReachTimeout(const aasReachability_t *reach) {
  // Gives the seconds a reachability may be followed before it is chosen anew. Callers add them to
  // the current time and store the sum in reachabilityTime. The mask strips the flag bits, so a
  // travel type with extra flags gets the same time as the plain one.
  switch (reach->travelType & TRAVELTYPE_MASK) {
    case TRAV_WALK:
    case TRAV_CROUCH:
    case TRAV_BARRIERJUMP:
    case TRAV_JUMP:
    case TRAV_WALKOFFLEDGE:
    case TRAV_SWIM:
    case TRAV_WATERJUMP:
    case TRAV_TELEPORT:
      return 5;
    case TRAV_LADDER:
    case TRAV_ROCKETJUMP:
    case TRAV_HVXJUMP:
      return 6;
    case TRAV_ELEVATOR:
    case TRAV_JUMPPAD:
    case TRAV_FUNCBOB:
      return 10;
    case TRAV_GRAPPLEHOOK:
      return 8;
    default:
      botimport.Print(PRT_ERROR, "travel type %d not implemented yet\n", reach->travelType);
      return 8;
  }
}

// One slot remembers a single reachability. Choosing it again before its time ends counts a
// further try and extends the time; choosing it later starts again at one. Another number takes
// the slot only once the time has passed: if 12 is noted at 100 for 6 seconds, a call for 15 at
// 103 changes nothing, while one at 107 replaces it.
void BotAvoidReachFor(botMoveState_t *ms, int reachNum, float seconds) {
  float now = moveaas.AAS_Time();
  botAvoidReach_t *slot = &ms->avoidReach;
  if (slot->number == reachNum) {
    slot->tries = slot->time > now ? slot->tries + 1 : 1;
    slot->time = now + seconds;
  } else if (slot->time < now) {
    slot->number = reachNum;
    slot->time = now + seconds;
    slot->tries = 1;
  }
}

// A reachability is refused from its fifth counted try until the slot's time ends, so a bot that
// fails at one way looks for another. A null slot refuses nothing.
static bool BotAvoidSlotRefuses(const botAvoidReach_t *slot, int reachNum) {
  return slot && slot->number == reachNum && slot->time >= moveaas.AAS_Time() && slot->tries > 4;
}

// Squared distance from a point to a segment: the point's foot on the line, or the
// segment end nearer to the foot on the first axis where the foot lies outside.
static float PointToSegmentDistanceSquared(const vec3_t p, const vec3_t a, const vec3_t b) {
  vec3_t proj;
  AAS_ProjectPointOntoLine(p, a, b, proj);
  // Testing each axis by itself finds a foot beyond either end. For a = (0,0,0), b = (10,0,0) and
  // p = (14,3,0) the foot is (14,0,0), outside on x and nearer to b, so the result is 16 + 9 = 25.
  for (int i = 0; i < 3; i++) {
    if ((proj[i] > a[i] && proj[i] > b[i]) || (proj[i] < a[i] && proj[i] < b[i])) {
      return fabsf(proj[i] - a[i]) < fabsf(proj[i] - b[i]) ? DistanceSquared(p, a)
                                                           : DistanceSquared(p, b);
    }
  }
  return DistanceSquared(p, proj);
}

int BotAvoidSpotTypeOnPath(const vec3_t origin, const aasReachability_t *reach,
                           const botAvoidSpot_t *spots, int numSpots) {
  // For walking, swimming and the like, the line from start to end is close to the way travelled
  // and is tested too. The types below leave that line or carry the bot, so it says little about
  // where they pass.
  bool between = true;
  switch (reach->travelType & TRAVELTYPE_MASK) {
    case TRAV_JUMP:
    case TRAV_WALKOFFLEDGE:
    case TRAV_TELEPORT:
    case TRAV_ELEVATOR:
    case TRAV_ROCKETJUMP:
    case TRAV_HVXJUMP:
    case TRAV_GRAPPLEHOOK:
    case TRAV_JUMPPAD:
    case TRAV_FUNCBOB:
      between = false;
      break;
    default:
      break;
  }
  int type = 0;
  for (int i = 0; i < numSpots; i++) {
    const botAvoidSpot_t *spot = &spots[i];
    float r2 = spot->radius * spot->radius;
    float d2 = PointToSegmentDistanceSquared(spot->origin, origin, reach->start);
    // Being within the radius is not enough: the path must also come closer to the spot than the
    // bot is now. With radius 100, a bot 50 units away that walks straight outwards has its
    // nearest point at its own position, so this test lets it leave the spot.
    if (d2 < r2 && DistanceSquared(origin, spot->origin) > d2) {
      type = spot->type;
    } else if (between) {
      float e2 = PointToSegmentDistanceSquared(spot->origin, reach->start, reach->end);
      if (e2 < r2 && DistanceSquared(reach->start, spot->origin) > e2) {
        type = spot->type;
      }
    } else if (d2 < r2 && DistanceSquared(reach->start, spot->origin) > d2) {
      type = spot->type;
    }
    // AVOID_ALWAYS ends the search. Otherwise a later matching spot overrides an earlier one, and
    // 0 means that no spot matched.
    if (type == AVOID_ALWAYS) {
      return type;
    }
  }
  return type;
}

// Goes through the reachabilities that leave areaNum and returns the number of the quickest,
// counting its own travel time plus the route time from its end to the goal. It returns 0 if none
// is usable. The avoid and spot arguments and choiceFlags may be null, which drops that test or
// report. Nothing in the bot's state is changed here; callers record the choice.
int BotNextReachToGoal(const vec3_t origin, int areaNum, int lastGoalAreaNum, int lastAreaNum,
                       const botAvoidReach_t *avoid, const botGoal_t *goal, int travelFlags,
                       const botAvoidSpot_t *spots, int numSpots, int *choiceFlags) {
  if (!areaNum) {
    return 0;
  }
  // A bot or goal already inside a do-not-enter area needs such areas allowed, or the flag test
  // below would rule out ways through them.
  if (moveaas.AAS_AreaDoNotEnter(areaNum) || moveaas.AAS_AreaDoNotEnter(goal->areanum)) {
    travelFlags |= TFLAG_DONOTENTER;
  }
  int best = 0, bestTime = 0;
  aasReachability_t reach;
  for (int num = moveaas.AAS_NextAreaReachability(areaNum, 0); num;
       num = moveaas.AAS_NextAreaReachability(areaNum, num)) {
    moveaas.AAS_ReachabilityFromNum(num, &reach);
    if (BotAvoidSlotRefuses(avoid, num)) {
      continue;
    }
    // While the goal area stays the same, the bot may not step straight back into the area it came
    // from, which stops it swinging between two areas with similar times. A new goal area lifts
    // the ban, since turning round may then be right.
    if (goal->areanum == lastGoalAreaNum && reach.areaNum == lastAreaNum) {
      continue;
    }
    // Both the way of travelling and the contents of the area it leads to must be covered by
    // travelFlags; a single bit outside them rules the reachability out.
    if ((moveaas.AAS_TravelFlagForType(reach.travelType) & ~travelFlags) ||
        (moveaas.AAS_AreaContentsTravelFlags(reach.areaNum) & ~travelFlags)) {
      continue;
    }
    int t = moveaas.AAS_AreaTravelTime(reach.areaNum, reach.end, goal->areanum, travelFlags);
    // A time of zero means there is no route from there to the goal.
    if (!t) {
      continue;
    }
    // The spot test comes last, so the blocked flag is raised only for a reachability that would
    // otherwise have been usable. The flag can be set even when another way is then found.
    if (spots && BotAvoidSpotTypeOnPath(origin, &reach, spots, numSpots)) {
      if (choiceFlags) {
        *choiceFlags |= MOVERESULT_BLOCKEDBYAVOIDSPOT;
      }
      continue;
    }
    t += reach.travelTime;
    // On equal times the one listed first stays, as the comparison is strict.
    if (!best || t < bestTime) {
      best = num;
      bestTime = t;
    }
  }
  return best;
}

// ---------------------------------------------------------------- areas of a position

int BotNearestRoutableArea(const vec3_t origin) {
  // Searches ever further out for an area that has reachabilities: the point's own area, then 4
  // units straight up, then a grid around it. If none is found, it returns the first area met,
  // which has no reachabilities, or 0 if there was none. A nonzero result is therefore no proof
  // that a route starts there; callers that need this ask AAS_AreaReachability.
  int areas[10];
  vec3_t points[10];
  int area = moveaas.AAS_PointAreaNum(origin);
  if (area && moveaas.AAS_AreaReachability(area)) {
    return area;
  }
  int firstArea = area;
  vec3_t end;
  VectorCopy(origin, end);
  end[2] += 4;
  int n = moveaas.AAS_TraceAreas(origin, end, areas, nullptr, 10);
  for (int i = 0; i < n; i++) {
    if (moveaas.AAS_AreaReachability(areas[i])) {
      return areas[i];
    }
  }
  if (!firstArea && n > 0) {
    firstArea = areas[0];
  }
  // The layers go from 12 units above, through level, to 12 below, each with nine traces spaced 8
  // units apart. The first layer with a hit decides, so a farther area above wins over a nearer
  // one below. Within a layer the smallest distance to the trace's entry point wins.
  for (int z = 1; z >= -1; z--) {
    int best = 0;
    float bestDist = 0;
    for (int x = 1; x >= -1; x--) {
      for (int y = 1; y >= -1; y--) {
        VectorSet(end, origin[0] + 8 * x, origin[1] + 8 * y, origin[2] + 12 * z);
        n = moveaas.AAS_TraceAreas(origin, end, areas, points, 10);
        for (int i = 0; i < n; i++) {
          if (!firstArea) {
            firstArea = areas[i];
          }
          if (!moveaas.AAS_AreaReachability(areas[i])) {
            continue;
          }
          float d = Distance(points[i], origin);
          if (!best || d < bestDist) {
            best = areas[i];
            bestDist = d;
          }
        }
      }
    }
    if (best) {
      return best;
    }
  }
  return firstArea;
}

// Sweeps the bot's box 3 units down, leaving the bot itself out. Returns the entity it would rest
// on, or -1 for the world, for nothing, or when the box starts in solid.
int BotEntityUnderfoot(botMoveState_t *ms) {
  vec3_t mins, maxs, end;
  AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
  VectorCopy(ms->origin, end);
  end[2] -= 3;
  botTrace_t trace = moveaas.AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum,
                                       CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
  if (!trace.startSolid && trace.entityNum != BOTLIB_ENTITY_WORLD && trace.entityNum != BOTLIB_ENTITY_NONE) {
    return trace.entityNum;
  }
  return -1;
}

int BotReachabilityArea(const vec3_t origin, int client) {
  vec3_t mins, maxs, end;
  AAS_PresenceTypeBoundingBox(PRES_CROUCH, mins, maxs);
  VectorCopy(origin, end);
  end[2] -= 3;
  botTrace_t trace =
      moveaas.AAS_Trace(origin, mins, maxs, end, client, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
  if (trace.startSolid || trace.fraction >= 1 || trace.entityNum == BOTLIB_ENTITY_WORLD ||
      trace.entityNum == BOTLIB_ENTITY_NONE) {
    return BotNearestRoutableArea(origin);
  }
  int model = moveaas.AAS_EntityModelindex(trace.entityNum);
  int type = BotMoverModelType(model);
  // On a lift or bobbing platform the area around the bot changes with the ride, so the area that
  // the mover's first reachability leads to is used instead.
  if (type == MODELTYPE_FUNC_BOB || type == MODELTYPE_FUNC_PLAT) {
    int num = moveaas.AAS_NextModelReachability(0, model);
    if (num) {
      aasReachability_t reach;
      moveaas.AAS_ReachabilityFromNum(num, &reach);
      return reach.areaNum;
    }
  }
  if (moveaas.AAS_Swimming(origin)) {
    return BotNearestRoutableArea(origin);
  }
  int area = BotNearestRoutableArea(origin);
  if (moveaas.AAS_AreaReachability(area)) {
    return area;
  }
  // The bot stands on some entity with no routable area nearby. The floor up to 800 units below
  // then stands in for its position, unless the trace starts in solid.
  VectorCopy(origin, end);
  end[2] -= 800;
  aasTrace_t down = moveaas.AAS_TraceBoundingBox(origin, end, PRES_CROUCH, -1);
  return BotNearestRoutableArea(down.startSolid ? origin : down.endPos);
}

// ---------------------------------------------------------------- the movement step

static void BotClearMoveResult(botMoveResult_t *result) {
  result->failure = 0;
  result->type = 0;
  result->blocked = 0;
  result->blockEntity = 0;
  result->travelType = 0;
  result->flags = 0;
}

static bool BotLastReachIsMoverOf(const botMoveState_t *ms, int travelType, int model) {
  if (!ms->lastReachNum) {
    return false;
  }
  aasReachability_t reach;
  moveaas.AAS_ReachabilityFromNum(ms->lastReachNum, &reach);
  // Reachabilities of lifts and bobbing platforms keep the mover's model number in the low 16 bits
  // of faceNum: 0x30007 belongs to model 7. The upper bits must be masked off before comparing.
  return (reach.travelType & TRAVELTYPE_MASK) == travelType && (reach.faceNum & 0xffff) == model;
}

// Step 6 of the movement step: what the bot stands on. Returns false when the result is
// final (the bot is blocked).
static bool BotCheckUnderfoot(botMoveState_t *ms, botMoveResult_t *result) {
  int ent = BotEntityUnderfoot(ms);
  if (ent < 0) {
    return true;
  }
  int model = moveaas.AAS_EntityModelindex(ent);
  if (model < 0 || model > 255) {
    return true;
  }
  int type = BotMoverModelType(model);
  if (type == MODELTYPE_FUNC_PLAT || type == MODELTYPE_FUNC_BOB) {
    int travelType = type == MODELTYPE_FUNC_PLAT ? TRAV_ELEVATOR : TRAV_FUNCBOB;
    // If the bot is on a mover it was not following, for instance after landing there by chance,
    // it adopts the mover's first reachability with a fresh deadline. BotKeepLastReach then finds
    // it later in the same step. If it already follows this mover, its deadline is left alone
    // here.
    if (!BotLastReachIsMoverOf(ms, travelType, model)) {
      int num = moveaas.AAS_NextModelReachability(0, model);
      if (!num) {
        if (botDeveloper) {
          botimport.Print(PRT_MESSAGE, type == MODELTYPE_FUNC_PLAT
                                           ? "client %d: on func_plat without reachability\n"
                                           : "client %d: on func_bobbing without reachability\n",
                          ms->client);
        }
        result->blocked = 1;
        result->blockEntity = ent;
        result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
        return false;
      }
      aasReachability_t reach;
      moveaas.AAS_ReachabilityFromNum(num, &reach);
      ms->lastReachNum = num;
      ms->reachabilityTime = moveaas.AAS_Time() + BotReachTimeout(&reach);
    }
    result->flags |= type == MODELTYPE_FUNC_PLAT ? MOVERESULT_ONTOPOF_ELEVATOR : MOVERESULT_ONTOPOF_FUNCBOB;
    return true;
  }
  // Doors and static models count as floor while a routable area is near. They block only when no
  // route can start from there.
  if (type == MODELTYPE_FUNC_DOOR || type == MODELTYPE_FUNC_STATIC) {
    ms->areaNum = BotNearestRoutableArea(ms->origin);
    if (!moveaas.AAS_AreaReachability(ms->areaNum)) {
      result->blocked = 1;
      result->blockEntity = ent;
      result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
      return false;
    }
    return true;
  }
  // What remains is an entity of no known mover kind. The bot cannot route from on top of it, so
  // the step ends here and the entity is reported to the caller.
  result->blocked = 1;
  result->blockEntity = ent;
  result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
  return false;
}

// Keeps or drops the followed reachability (step 8.3); returns it, or 0 when dropped.
static int BotKeepLastReach(botMoveState_t *ms, const botGoal_t *goal, int travelFlags,
                            const botMoveResult_t *result) {
  int num = ms->lastReachNum;
  if (!num) {
    return 0;
  }
  aasReachability_t reach;
  moveaas.AAS_ReachabilityFromNum(num, &reach);
  // The caller may have withdrawn a kind of travel since the choice was made, so the flags are
  // checked again in each step.
  if (!(moveaas.AAS_TravelFlagForType(reach.travelType) & travelFlags)) {
    return 0;
  }
  float now = moveaas.AAS_Time();
  switch (reach.travelType & TRAVELTYPE_MASK) {
    case TRAV_GRAPPLEHOOK:
      // A grapple is kept through changes of area and goal, as the bot crosses areas while being
      // pulled. Only the deadline or a reset request ends it.
      if (ms->reachabilityTime < now || (ms->moveFlags & MFL_GRAPPLERESET)) {
        return 0;
      }
      return num;
    case TRAV_ELEVATOR:
    case TRAV_FUNCBOB:
      // While the bot rides, the deadline keeps moving to 5 seconds ahead, so a slow ride cannot
      // run out. The ride ends once the bot is in the area it leads to. If it waits beside the
      // mover, the normal deadline applies.
      if (result->flags & (MOVERESULT_ONTOPOF_FUNCBOB | MOVERESULT_ONTOPOF_ELEVATOR)) {
        ms->reachabilityTime = now + 5;
      }
      if (ms->areaNum == reach.areaNum || ms->reachabilityTime < now) {
        return 0;
      }
      return num;
    default:
      // Other kinds of travel are kept only while the goal area and the bot's own area are
      // unchanged. Entering a new area therefore leads to a new choice, which is how the bot moves
      // on to the next reachability.
      if (ms->lastGoalAreaNum != goal->areanum || ms->reachabilityTime < now ||
          ms->lastAreaNum != ms->areaNum) {
        return 0;
      }
      return num;
  }
}

static void BotRunRoutine(botMoveState_t *ms, int num, bool completion, int choiceFlags,
                          botMoveResult_t *result) {
  aasReachability_t reach;
  moveaas.AAS_ReachabilityFromNum(num, &reach);
  int type = reach.travelType & TRAVELTYPE_MASK;
  result->travelType = reach.travelType;
  botTravelRoutine_t routine = completion ? BotTravelCompletionRoutine(type) : BotTravelStepRoutine(type);
  // The completion routine serves a bot in the air, the step routine one that can steer from
  // ground, water or ladder. A type that has a step routine but no completion one is accepted
  // silently; there is just nothing to do in flight.
  if (routine) {
    *result = routine(ms, &reach);
  } else if (!completion || BotTravelStepRoutine(type) == nullptr) {
    botimport.Print(PRT_FATAL, completion ? "(last) travel type %d not implemented yet\n"
                                          : "travel type %d not implemented yet\n",
                    type);
  }
  // The routine's result replaced the whole struct, so the travel type and the flags gathered
  // before the call are put back.
  result->travelType = reach.travelType;
  result->flags |= choiceFlags;
}

void BotMoveToGoal(botMoveResult_t *result, int handle, const botGoal_t *goal, int travelFlags) {
  if (!result) {
    return;
  }
  BotClearMoveResult(result);
  botMoveState_t *ms = BotMoveStateForHandle(handle);
  if (!ms) {
    return;
  }
  // This runs before the goal check, so it also happens in a step without a goal.
  BotReleaseGrapple(ms);
  if (!goal) {
    result->failure = 1;
    return;
  }
  // Swimming and ladder contact are worked out afresh below. MFL_ONGROUND is only ever added here;
  // clearing it is up to BotInitMoveState, which must run before the step with current values.
  ms->moveFlags &= ~(MFL_SWIMMING | MFL_AGAINSTLADDER);
  if (moveaas.AAS_OnGround(ms->origin, ms->presenceType, ms->entityNum)) {
    ms->moveFlags |= MFL_ONGROUND;
  }
  if ((ms->moveFlags & MFL_ONGROUND) && !BotCheckUnderfoot(ms, result)) {
    return;
  }
  if (moveaas.AAS_Swimming(ms->origin)) {
    ms->moveFlags |= MFL_SWIMMING;
  }
  if (moveaas.AAS_AgainstLadder(ms->origin)) {
    ms->moveFlags |= MFL_AGAINSTLADDER;
  }
  float now = moveaas.AAS_Time();
  // With ground, water or a ladder to push against, the bot can choose its way. Otherwise it is in
  // flight and can only finish the travel it began.
  if (ms->moveFlags & (MFL_ONGROUND | MFL_SWIMMING | MFL_AGAINSTLADDER)) {
    ms->areaNum = BotNearestRoutableArea(ms->origin);
    if (!ms->areaNum) {
      result->failure = 1;
      result->type = MOVERESULT_INSOLID;
      result->blocked = 1;
      result->blockEntity = 0;
      return;
    }
    // Route choice ends in the goal's area, since reachabilities only lead between areas; the
    // remaining way is a direct move.
    if (ms->areaNum == goal->areanum) {
      *result = BotMoveWithinGoalArea(ms, goal);
      return;
    }
    int num = BotKeepLastReach(ms, goal, travelFlags, result);
    // what the bot stands on stays in the result the travel routine gives
    int choiceFlags = result->flags;
    if (!num) {
      num = BotNextReachToGoal(ms->origin, ms->areaNum, ms->lastGoalAreaNum, ms->lastAreaNum,
                               &ms->avoidReach, goal, travelFlags, ms->avoidSpots,
                               ms->numAvoidSpots, &choiceFlags);
      ms->reachAreaNum = ms->areaNum;
      ms->jumpReach = 0;
      ms->moveFlags &= ~MFL_GRAPPLERESET;
      if (num) {
        aasReachability_t reach;
        moveaas.AAS_ReachabilityFromNum(num, &reach);
        ms->reachabilityTime = now + BotReachTimeout(&reach);
        // Each new choice of the same reachability within 6 seconds counts as a try. A walk chosen
        // at 100 runs out at 105, inside the slot's time of 106, so choosing it again at 105.1
        // makes two tries. After the fifth, BotNextReachToGoal passes it over.
        BotAvoidReachFor(ms, num, 6);
      }
    }
    // These are stored after the choice because it needs the values of the previous step: the old
    // lastAreaNum is the area the bot must not turn back to. They are stored even when nothing was
    // found.
    ms->lastReachNum = num;
    ms->lastGoalAreaNum = goal->areanum;
    ms->lastAreaNum = ms->areaNum;
    if (num) {
      BotRunRoutine(ms, num, false, choiceFlags, result);
    } else {
      result->failure = 1;
      result->flags |= choiceFlags;
    }
  } else {
    int areas[16];
    vec3_t end;
    // Looks back along the flight for the jump pad that threw the bot. At 800 units per second and
    // a think time of 0.1 this covers 160 units.
    VectorMA(ms->origin, -2 * ms->thinkTime, ms->velocity, end);
    int n = moveaas.AAS_TraceAreas(ms->origin, end, areas, nullptr, 16);
    bool jumpPadArea = false, found = false;
    // The trace runs backwards in time, so starting from its last area tries the earliest part of
    // the flight first.
    for (int i = n - 1; i >= 0; i--) {
      if (!moveaas.AAS_AreaJumpPad(areas[i])) {
        continue;
      }
      jumpPadArea = true;
      int num = BotNextReachToGoal(end, areas[i], ms->lastGoalAreaNum, ms->lastAreaNum,
                                   &ms->avoidReach, goal, TFLAG_JUMPPAD, ms->avoidSpots,
                                   ms->numAvoidSpots, nullptr);
      if (num) {
        ms->lastReachNum = num;
        ms->lastAreaNum = areas[i];
        found = true;
        break;
      }
      aasReachability_t reach;
      // No jump pad way to the goal was found from this area, so a jump pad reachability is taken
      // even without a route. The last one listed stays, and the outer loop goes on, as another
      // area may still offer one with a route.
      for (num = moveaas.AAS_NextAreaReachability(areas[i], 0); num;
           num = moveaas.AAS_NextAreaReachability(areas[i], num)) {
        moveaas.AAS_ReachabilityFromNum(num, &reach);
        if ((reach.travelType & TRAVELTYPE_MASK) == TRAV_JUMPPAD) {
          ms->lastReachNum = num;
          ms->lastAreaNum = areas[i];
        }
      }
    }
    if (jumpPadArea && !found && !ms->lastReachNum && botDeveloper) {
      botimport.Print(PRT_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
    }
    // A reachability left over from the ground steps also counts here; that is how a jump begun on
    // the ground gets its completion routine. Without one, the result stays cleared.
    if (ms->lastReachNum) {
      BotRunRoutine(ms, ms->lastReachNum, true, 0, result);
    }
  }
  if (result->blocked) {
    // Being blocked uses up the deadline ten times faster. At a think time of 0.1 each blocked
    // step takes off one second, so a 5-second walk is dropped after about five such steps instead
    // of fifty.
    ms->reachabilityTime -= 10 * ms->thinkTime;
  }
  VectorCopy(ms->origin, ms->lastOrigin);
}

int BotMoveInDirection(int handle, const vec3_t dir, float speed, int type) {
  botMoveState_t *ms = BotMoveStateForHandle(handle);
  if (!ms || !dir) {
    return 0;
  }
  // The state's origin decides between swimming and walking. The move type only matters for
  // walking and is not passed on in water.
  if (moveaas.AAS_Swimming(ms->origin)) {
    return BotSwimToward(ms, dir, speed);
  }
  return BotWalkToward(ms, dir, speed, type);
}

// ---------------------------------------------------------------- looking along a route

// Moves the look target along start -> end; 1 when the look-ahead is reached.
static int BotAdvanceLookTarget(const vec3_t start, const vec3_t end, float lookAhead,
                                float *distance, vec3_t target) {
  vec3_t dir;
  VectorSubtract(end, start, dir);
  float length = VectorNormalize(dir);
  // distance is the length covered so far and carries over between calls. With a look-ahead of
  // 100, 70 covered and a segment of 50, the target lies 30 units along the segment and distance
  // becomes 100.
  if (*distance + length < lookAhead) {
    VectorCopy(end, target);
    *distance += length;
    return 0;
  }
  VectorMA(start, lookAhead - *distance, dir, target);
  *distance = lookAhead;
  return 1;
}

int BotMovementViewTarget(int handle, const botGoal_t *goal, int travelFlags, float lookAhead,
                          vec3_t target) {
  botMoveState_t *ms = BotMoveStateForHandle(handle);
  if (!ms || !ms->lastReachNum || !goal || !target) {
    return 0;
  }
  vec3_t point;
  VectorCopy(ms->origin, point);
  int area = ms->lastAreaNum;
  float distance = 0;
  int num = ms->lastReachNum;
  aasReachability_t reach;
  while (num && distance < lookAhead) {
    moveaas.AAS_ReachabilityFromNum(num, &reach);
    if (BotAdvanceLookTarget(point, reach.start, lookAhead, &distance, target)) {
      return 1;
    }
    int type = reach.travelType & TRAVELTYPE_MASK;
    // The path breaks off here, so the bot keeps looking at the take-off point even if the
    // look-ahead is not used up.
    if (type == TRAV_TELEPORT || type == TRAV_ROCKETJUMP || type == TRAV_HVXJUMP) {
      return 1;
    }
    // The ride on a lift, jump pad or bobbing platform adds no length. The walk along the route
    // goes on from its far end.
    if (type != TRAV_ELEVATOR && type != TRAV_JUMPPAD && type != TRAV_FUNCBOB &&
        BotAdvanceLookTarget(reach.start, reach.end, lookAhead, &distance, target)) {
      return 1;
    }
    // Avoid spots are left out, so the view may follow a way that the movement step would refuse.
    num = BotNextReachToGoal(reach.end, reach.areaNum, ms->lastGoalAreaNum, area, &ms->avoidReach,
                             goal, travelFlags, nullptr, 0, nullptr);
    VectorCopy(reach.end, point);
    area = reach.areaNum;
    // The last stretch leads to the goal itself. It counts as success even if the goal is nearer
    // than the look-ahead.
    if (area == goal->areanum) {
      BotAdvanceLookTarget(point, goal->origin, lookAhead, &distance, target);
      return 1;
    }
  }
  // The route ran out or there was no look-ahead to cover. The target may already have been moved
  // to the last point reached, so callers must go by the return value.
  return 0;
}

static bool BotPointVisible(const botGoal_t *goal, const vec3_t point) {
  vec3_t zero = {0, 0, 0};
  // A trace without width from the goal to the point, leaving out the goal's own entity so that it
  // cannot hide the point.
  botTrace_t trace = moveaas.AAS_Trace(goal->origin, zero, zero, point, goal->entitynum,
                                       CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
  return trace.fraction >= 1;
}

int BotPredictVisiblePosition(const vec3_t origin, int areaNum, const botGoal_t *goal,
                              int travelFlags, vec3_t target) {
  if (!goal || !origin || !target || !areaNum || !goal->areanum) {
    return 0;
  }
  vec3_t point;
  VectorCopy(origin, point);
  int lastArea = areaNum;
  // An empty slot refuses nothing, because its number 0 matches no reachability. The prediction is
  // thus independent of what a bot has recently tried.
  botAvoidReach_t avoid = {};
  aasReachability_t reach;
  // The limit of 20 reachabilities ends a route that circles. If the start is already in the goal
  // area, the loop does not run and the result is 0.
  for (int i = 0; i < 20 && areaNum != goal->areanum; i++) {
    // Passing the goal's own area as the last goal area keeps the ban on turning back in force
    // throughout the walk.
    int num = BotNextReachToGoal(point, areaNum, goal->areanum, lastArea, &avoid, goal,
                                 travelFlags, nullptr, 0, nullptr);
    if (!num) {
      return 0;
    }
    moveaas.AAS_ReachabilityFromNum(num, &reach);
    if (BotPointVisible(goal, reach.start)) {
      VectorCopy(reach.start, target);
      return 1;
    }
    if (BotPointVisible(goal, reach.end)) {
      VectorCopy(reach.end, target);
      return 1;
    }
    // The goal area is reached without a visible point on the way, so the point of entry is the
    // best answer left.
    if (reach.areaNum == goal->areanum) {
      VectorCopy(reach.end, target);
      return 1;
    }
    lastArea = areaNum;
    areaNum = reach.areaNum;
    VectorCopy(reach.end, point);
  }
  return 0;
}
