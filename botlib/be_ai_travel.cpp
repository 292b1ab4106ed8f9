// The travel routines: one step routine per travel type while the bot stands, swims or
// holds a ladder, one completion routine while it flies after having started the move;
// movers, the grapple hook and the weapon jumps among them.
#include <cmath>
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ai_move_local.h"
#include "botlib/be_ai_moveaas.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_random.h"
#include "common/core/shared.h"

// Squared distances below these count as "less than 20 / 16 units": the float nearest
// to the square, so that exactly 20 or 16 units apart do not.
#define SPAN20_SQUARED 399.99997f
// Both uses test for more than this value, so a squared distance of exactly 256 still counts as
// near: the platform is at its start, or the hook's path is clear.
#define NEAR16_SQUARED 256.00003f

static float MinF(float a, float b) { return a < b ? a : b; }

// hor(p): from the bot's origin to p, flat.
static void BotHorizontalTo(const botMoveState_t *ms, const vec3_t p, vec3_t out) {
  // The result is not normalised. Callers that need a unit direction go through BotFlatDirTo
  // instead.
  VectorSubtract(p, ms->origin, out);
  out[2] = 0;
}

// hor(p) normalised; gives the distance.
static float BotFlatDirTo(const botMoveState_t *ms, const vec3_t p, vec3_t dir) {
  BotHorizontalTo(ms, p, dir);
  return VectorNormalize(dir);
}

// Presses the movement and reports its direction.
static void BotPressMove(botMoveState_t *ms, const vec3_t dir, float speed, botMoveResult_t *result) {
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, result->moveDir);
}

// The travel routines start from this zeroed result, so one that returns early reports no failure,
// no block, no flags and a zero move direction.
static botMoveResult_t BotClearedResult(void) {
  botMoveResult_t result;
  memset(&result, 0, sizeof(result));
  return result;
}

static bool BotSwimming(const botMoveState_t *ms) { return (ms->moveFlags & MFL_SWIMMING) != 0; }

// ---------------------------------------------------------------- shared operations

void BotTestBlocked(botMoveState_t *ms, const vec3_t dir, int checkBottom, botMoveResult_t *result) {
  // Looks for an entity in the way by tracing the bot's box a short way along dir, then, if asked,
  // for one underfoot. The probe length scales with dir: a unit vector gives 3 units.
  vec3_t mins, maxs, end;
  AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
  // For a mostly level move the box loses its lowest step height, so that things the bot can
  // simply step onto do not count as blocking, and 10 units at the top. Steeper moves keep the
  // full box.
  if (fabs((double)dir[2]) < 0.7) {
    mins[2] += movevars.sv_step->value;
    maxs[2] -= 10;
  }
  VectorMA(ms->origin, 3, dir, end);
  botTrace_t trace = moveaas.AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum,
                                       CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY);
  // World geometry is not reported here, only entities such as players and movers. A trace that
  // starts in solid says nothing about what lies ahead and is ignored.
  if (!trace.startSolid && trace.entityNum != BOTLIB_ENTITY_WORLD && trace.entityNum != BOTLIB_ENTITY_NONE) {
    result->blocked = 1;
    result->blockEntity = trace.entityNum;
    return;
  }
  // An area without reachabilities suggests that the bot stands on something the routes do not
  // know. The box was cut down above, so it is fetched again at full size, and bodies are left out
  // of this trace's contents.
  if (checkBottom && !moveaas.AAS_AreaReachability(ms->areaNum)) {
    AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    trace = moveaas.AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum,
                              CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    if (!trace.startSolid && trace.entityNum != BOTLIB_ENTITY_WORLD &&
        trace.entityNum != BOTLIB_ENTITY_NONE) {
      result->blocked = 1;
      result->blockEntity = trace.entityNum;
      result->flags |= MOVERESULT_ONTOPOFOBSTACLE;
    }
  }
}

// Returns the distance to the first drop along hordir, 0 for none, and 1 when there is no floor
// within 60 units under the origin itself. Callers take any value above 0 as a gap and slow down,
// jump or refuse the move.
float BotGapAhead(const vec3_t origin, const vec3_t hordir, int entNum) {
  vec3_t start, end;
  VectorCopy(origin, end);
  end[2] -= 60;
  aasTrace_t trace = moveaas.AAS_TraceBoundingBox(origin, end, PRES_CROUCH, entNum);
  if (trace.fraction >= 1) {
    return 1;
  }
  float floor = trace.endPos[2] + 1;
  float step = movevars.sv_step->value, barrier = movevars.sv_maxbarrier->value;
  // Twelve probes, 8 units apart. Each starts 24 units above the last floor found and reaches 24
  // units plus the barrier height below it, so the search follows slopes and stairs.
  for (int dist = 8; dist <= 96; dist += 8) {
    VectorMA(origin, (float)dist, hordir, start);
    start[2] = floor + 24;
    VectorCopy(start, end);
    end[2] -= 48 + barrier;
    trace = moveaas.AAS_TraceBoundingBox(start, end, PRES_CROUCH, entNum);
    // A probe inside solid gives no floor height. It is skipped and the previous floor stays the
    // reference for the next one.
    if (trace.startSolid) {
      continue;
    }
    // Only a drop of more than a step plus 8 units is a gap. With a step of 18 and the last floor
    // at 100, a probe that ends below 74 counts, one at 80 becomes the new floor.
    if (trace.endPos[2] < floor - step - 8) {
      vec3_t below;
      VectorCopy(trace.endPos, below);
      // The point 20 units under the probe's end decides whether there is water below. If so, the
      // whole search ends with no gap, and the ground beyond the water is not looked at.
      below[2] -= 20;
      // water breaks the fall
      if (moveaas.AAS_PointContents(below) & CONTENTS_WATER) {
        return 0;
      }
      return (float)dist;
    }
    floor = trace.endPos[2];
  }
  return 0;
}

// Tests a jump onto a ledge with three traces, up, across and down, each starting where the last
// one ended. It presses the jump and returns 1 only if a surface at least one step and at most the
// barrier height above the bot is found. Otherwise it presses nothing, so the caller can move
// normally.
int BotTryBarrierJump(botMoveState_t *ms, const vec3_t dir, float speed) {
  float step = movevars.sv_step->value;
  vec3_t end, hordir;
  VectorCopy(ms->origin, end);
  end[2] += movevars.sv_maxbarrier->value;
  aasTrace_t up = moveaas.AAS_TraceBoundingBox(ms->origin, end, PRES_NORMAL, ms->entityNum);
  // Without headroom for at least one step there is no ledge this jump could gain.
  if (up.startSolid || up.endPos[2] - ms->origin[2] < step) {
    return 0;
  }
  VectorSet(hordir, dir[0], dir[1], 0);
  VectorNormalize(hordir);
  // Looks ahead half of what the bot covers in one think step: at 0.1 seconds and speed 400 that
  // is 20 units.
  VectorMA(ms->origin, 0.5f * ms->thinkTime * speed, hordir, end);
  end[2] = up.endPos[2];
  aasTrace_t across = moveaas.AAS_TraceBoundingBox(up.endPos, end, PRES_NORMAL, ms->entityNum);
  if (across.startSolid) {
    return 0;
  }
  VectorCopy(across.endPos, end);
  // The last trace goes down to the bot's own height. If it runs the full way there is nothing to
  // climb, and a surface lower than a step can be walked onto without a jump.
  end[2] = ms->origin[2];
  aasTrace_t down = moveaas.AAS_TraceBoundingBox(across.endPos, end, PRES_NORMAL, ms->entityNum);
  if (down.startSolid || down.fraction >= 1 || down.endPos[2] - ms->origin[2] < step) {
    return 0;
  }
  EA_Jump(ms->client);
  EA_Move(ms->client, hordir, speed);
  // BotWalkToward reads this flag while the bot is in the air, to press forward again late in the
  // jump.
  ms->moveFlags |= MFL_BARRIERJUMP;
  return 1;
}

// Moves along dir only if a prediction says it ends well. A return of 0 means that the move was
// refused and nothing was pressed. A return of 1 means that it was pressed or that the bot is in
// the air, where there is nothing to decide.
int BotWalkToward(botMoveState_t *ms, const vec3_t dir, float speed, int type) {
  // The flag is only ever set here. One that came with the move state stands even if this ground
  // test fails.
  if (moveaas.AAS_OnGround(ms->origin, ms->presenceType, ms->entityNum)) {
    ms->moveFlags |= MFL_ONGROUND;
  }
  if (!(ms->moveFlags & MFL_ONGROUND)) {
    // After a barrier jump the forward press waits until the upward speed is below 50, so the bot
    // has gained its height before it is pushed over the ledge. In other flights nothing is
    // pressed.
    if ((ms->moveFlags & MFL_BARRIERJUMP) && ms->velocity[2] < 50) {
      EA_Move(ms->client, dir, speed);
    }
    return 1;
  }
  if (BotTryBarrierJump(ms, dir, speed)) {
    return 1;
  }
  // The bot is on the ground and has no new ledge to climb, so an earlier barrier jump is over.
  ms->moveFlags &= ~MFL_BARRIERJUMP;
  int presence = ((type & MOVE_CROUCH) && !(type & MOVE_JUMP)) ? PRES_CROUCH : PRES_NORMAL;
  vec3_t hordir;
  VectorSet(hordir, dir[0], dir[1], 0);
  VectorNormalize(hordir);
  // A walk that would run into a gap is turned into a jump, which then has to pass the landing
  // tests below.
  if (!(type & MOVE_JUMP) && BotGapAhead(ms->origin, hordir, ms->entityNum) > 0) {
    type |= MOVE_JUMP;
  }
  vec3_t origin, cmdmove;
  VectorCopy(ms->origin, origin);
  // Half a unit of lift keeps the predicted box from starting in the floor.
  origin[2] += 0.5f;
  VectorScale(hordir, speed, cmdmove);
  aasPredictedMove_t move;
  if (type & MOVE_JUMP) {
    cmdmove[2] = 400;
    // Jump prediction: one command frame, then up to 30 frames of 0.1 seconds, 3 seconds of
    // flight, stopped by landing or by a liquid.
    moveaas.AAS_PredictClientMovement(&move, ms->entityNum, origin, presence, 1, ms->velocity,
                                      cmdmove, 1, 30, 0.1f,
                                      PSTOP_HITGROUND | PSTOP_ENTERWATER | PSTOP_ENTERSLIME |
                                          PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE,
                                      0, 0);
    // Using up the 30 frames means that no landing was found, so the jump is refused.
    if (move.frames >= 30) {
      return 0;
    }
  } else {
    // Walk prediction: two frames of 0.1 seconds. Landing is not a stop event here, so the landing
    // test below concerns jumps only.
    moveaas.AAS_PredictClientMovement(&move, ms->entityNum, origin, presence, 1, ms->velocity,
                                      cmdmove, 2, 2, 0.1f,
                                      PSTOP_ENTERWATER | PSTOP_ENTERSLIME | PSTOP_ENTERLAVA |
                                          PSTOP_GROUNDDAMAGE,
                                      0, 0);
  }
  // Water stops the prediction too but is accepted. Slime, lava and a damaging fall refuse the
  // move.
  if (move.stopEvent & (PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE)) {
    return 0;
  }
  // A jump must not carry the bot over the next edge. The ground past the landing point is checked
  // both along the predicted velocity and along the wanted direction.
  if (move.stopEvent & PSTOP_HITGROUND) {
    vec3_t tmpdir;
    VectorNormalize2(move.velocity, tmpdir);
    if (BotGapAhead(move.endPos, tmpdir, ms->entityNum) > 0 ||
        BotGapAhead(move.endPos, hordir, ms->entityNum) > 0) {
      return 0;
    }
  }
  vec3_t moved;
  VectorSubtract(move.endPos, ms->origin, moved);
  moved[2] = 0;
  // a bot that would hardly get anywhere is held up
  if (VectorLength(moved) < ms->thinkTime * speed * 0.5f) {
    return 0;
  }
  // The inputs are pressed only after the last test, so that a refused move leaves no stray jump
  // or crouch behind.
  if (type & MOVE_JUMP) {
    EA_Jump(ms->client);
  }
  if (type & MOVE_CROUCH) {
    EA_Crouch(ms->client);
  }
  EA_Move(ms->client, hordir, speed);
  return 1;
}

// Keeps the vertical part of dir and makes no test of what lies ahead, unlike BotWalkToward, so
// the result is always 1.
int BotSwimToward(botMoveState_t *ms, const vec3_t dir, float speed) {
  vec3_t d;
  VectorCopy(dir, d);
  VectorNormalize(d);
  EA_Move(ms->client, d, speed);
  return 1;
}

// Predicts where the fall meets the target's height and gives the direction and speed that correct
// the miss. When it returns 0, dir is zero and the caller has to choose its own direction.
int BotSteerInAir(const vec3_t origin, const vec3_t velocity, const vec3_t target, vec3_t dir,
                  float *speed) {
  double p[3] = {origin[0], origin[1], origin[2]};
  double v[3] = {velocity[0] * 0.1, velocity[1] * 0.1, velocity[2] * 0.1};
  // The velocity is held in units per 0.1 second step, so gravity is scaled by 0.1 twice: 800
  // becomes 8 units per step, each step.
  double gravity = movevars.sv_gravity->value * 0.01;
  // Fifty steps cover 5 seconds of flight.
  for (int i = 0; i < 50; i++) {
    v[2] -= gravity;
    if (v[2] < 0 && p[2] + v[2] < target[2]) {
      // Only the part of the step down to the target's height is taken. From 10 units above it, at
      // rest and with gravity 800, the first step falls 8 and the second would fall 16. Two units
      // are left, so the scale is 0.125.
      double scale = (target[2] - p[2]) / v[2];
      for (int k = 0; k < 3; k++) {
        p[k] += v[k] * scale;
      }
      for (int k = 0; k < 3; k++) {
        dir[k] = (float)(target[k] - p[k]);
      }
      // The speed grows with the miss up to 32 units: a predicted miss of 10 gives 130, and the
      // most is 416.
      float dist = VectorNormalize(dir);
      *speed = 13 * MinF(dist, 32);
      return 1;
    }
    for (int k = 0; k < 3; k++) {
      p[k] += v[k];
    }
  }
  VectorClear(dir);
  *speed = 400;
  return 0;
}

// Heads straight for the goal without following a reachability, for a bot already in the goal's
// area. Height counts only while swimming.
botMoveResult_t BotMoveWithinGoalArea(botMoveState_t *ms, const botGoal_t *goal) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  VectorSubtract(goal->origin, ms->origin, dir);
  if (BotSwimming(ms)) {
    result.travelType = TRAV_SWIM;
  } else {
    dir[2] = 0;
    result.travelType = TRAV_WALK;
  }
  float dist = VectorNormalize(dir);
  // Slows down over the last 100 units. Below 2.5 units the speed would be under 10 and becomes 0,
  // so the bot does not jitter around the goal.
  float speed = 4 * MinF(dist, 100);
  if (speed < 10) {
    speed = 0;
  }
  BotTestBlocked(ms, dir, 1, &result);
  BotPressMove(ms, dir, speed, &result);
  if (BotSwimming(ms)) {
    VectorToAngles(dir, result.idealViewAngles);
    result.flags |= MOVERESULT_SWIMVIEW;
  }
  // No reachability is being followed now, so the last one and its area are cleared, while the
  // goal area and position are kept.
  ms->lastReachNum = 0;
  ms->lastAreaNum = 0;
  ms->lastGoalAreaNum = goal->areanum;
  VectorCopy(ms->origin, ms->lastOrigin);
  return result;
}

// ---------------------------------------------------------------- walking and jumping

botMoveResult_t BotTravelWalk(botMoveState_t *ms, const aasReachability_t *reach) {
  // Serves as both step and completion routine. The bot first walks to the reachability's start,
  // then from within 10 units of it to the end. The block test uses the direction to the start,
  // before that switch.
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  float dist = BotFlatDirTo(ms, reach->start, dir);
  BotTestBlocked(ms, dir, 1, &result);
  // at the start: head for the end
  if (dist < 10) {
    dist = BotFlatDirTo(ms, reach->end, dir);
  }
  // The bot ducks within 20 units of its current target if the area ahead has no room for
  // standing.
  if (!(moveaas.AAS_AreaPresenceType(reach->areaNum) & PRES_NORMAL) && dist < 20) {
    EA_Crouch(ms->client);
  }
  float gap = BotGapAhead(ms->origin, dir, ms->entityNum);
  float speed;
  if (ms->moveFlags & MFL_WALK) {
    // The closer the gap, the slower the bot: at 8 units it walks at 28 or runs at 56, at 96 units
    // at 116 or 232.
    speed = gap > 0 ? gap + 20 : 200;
    EA_ActionBit80000(ms->client);
  } else {
    speed = gap > 0 ? 2 * gap + 40 : 400;
  }
  BotPressMove(ms, dir, speed, &result);
  return result;
}

// Goes for the end at once and keeps crouching all the way. The start point plays no part.
botMoveResult_t BotTravelCrouch(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  BotFlatDirTo(ms, reach->end, dir);
  BotTestBlocked(ms, dir, 1, &result);
  EA_Crouch(ms->client);
  BotPressMove(ms, dir, 400, &result);
  return result;
}

// Approaches the start, slowing from 360 over the last 60 units. Within 9 units it jumps without
// pressing a move, and BotCompleteBarrierJump adds the forward press later in the flight.
botMoveResult_t BotTravelBarrierJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  float dist = BotFlatDirTo(ms, reach->start, dir);
  BotTestBlocked(ms, dir, 1, &result);
  if (dist < 9) {
    EA_Jump(ms->client);
  } else {
    EA_Move(ms->client, dir, 6 * MinF(dist, 60));
  }
  VectorCopy(dir, result.moveDir);
  return result;
}

botMoveResult_t BotCompleteBarrierJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  // still rising onto the barrier: leave the jump alone
  if (ms->velocity[2] >= 250) {
    return result;
  }
  vec3_t dir;
  BotHorizontalTo(ms, reach->end, dir);
  BotTestBlocked(ms, dir, 1, &result);
  BotPressMove(ms, dir, 400, &result);
  return result;
}

// Makes a run-up: the bot first goes to a point behind the jump's start, then runs past the start
// toward the end and jumps there. The state is worked out anew from the bot's position in each
// call.
botMoveResult_t BotTravelJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t runStart, hordir, runUpStart, probe;
  moveaas.AAS_JumpRunStart(reach, runStart);
  VectorSubtract(runStart, reach->start, hordir);
  hordir[2] = 0;
  VectorNormalize(hordir);
  // the run-up starts where the ground behind the jump point leaves the start area
  VectorMA(reach->start, 80, hordir, runUpStart);
  // Probes every 10 units back from the start, 2 units above its height. If the probe at 40 is the
  // first outside the start area, the run-up begins at 30. If none is outside, it begins at 80.
  for (int k = 10; k <= 80; k += 10) {
    VectorMA(reach->start, (float)k, hordir, probe);
    probe[2] = reach->start[2] + 2;
    if (moveaas.AAS_PointAreaNum(probe) != ms->reachAreaNum) {
      VectorMA(reach->start, (float)(k - 10), hordir, runUpStart);
      break;
    }
  }
  vec3_t dir1, dir2, dir;
  VectorSubtract(ms->origin, reach->start, dir1);
  dir1[2] = 0;
  float dist1 = VectorNormalize(dir1);
  VectorSubtract(ms->origin, runUpStart, dir2);
  dir2[2] = 0;
  float dist2 = VectorNormalize(dir2);
  // The two directions point at the bot from the jump point and from the run-up point. If they are
  // nearly opposite, the bot is between the two and already running. Within 5 units of the run-up
  // point the run begins.
  if (DotProduct(dir1, dir2) < -0.8f || dist2 < 5) {
    BotFlatDirTo(ms, reach->end, dir);
    // Within 24 units of the start the jump is pressed, from 24 up to 32 as a delayed jump, and
    // farther out the bot only runs.
    if (dist1 < 24) {
      EA_Jump(ms->client);
    } else if (dist1 < 32) {
      EA_DelayedJump(ms->client);
    }
    EA_Move(ms->client, dir, 600);
    // Marks that the run for this reachability has begun. BotCompleteJump steers only if this is
    // set.
    ms->jumpReach = ms->lastReachNum;
  } else {
    VectorSubtract(runUpStart, ms->origin, dir);
    dir[2] = 0;
    VectorNormalize(dir);
    // Slows down over the last 80 units so the bot does not overshoot the run-up point.
    EA_Move(ms->client, dir, 5 * MinF(dist2, 80));
  }
  VectorCopy(dir, result.moveDir);
  return result;
}

// Steers toward the end in flight. Without a started run the bot left the ground some other way,
// and nothing is pressed.
botMoveResult_t BotCompleteJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  if (!ms->jumpReach) {
    return result;
  }
  vec3_t dir, span;
  float dist = BotFlatDirTo(ms, reach->end, dir);
  VectorSubtract(reach->end, reach->start, span);
  span[2] = 0;
  VectorNormalize(span);
  // past the end point: nothing more to steer
  if (DotProduct(dir, span) < -0.5f && dist < 24) {
    return result;
  }
  BotPressMove(ms, dir, 800, &result);
  return result;
}

botMoveResult_t BotTravelLadder(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir, view;
  VectorSubtract(reach->end, ms->origin, dir);
  VectorNormalize(dir);
  // look steeply up or down the ladder
  VectorSet(view, dir[0], dir[1], 3 * dir[2]);
  VectorToAngles(view, result.idealViewAngles);
  vec3_t zero = {0, 0, 0};
  // The climb is made with the forward press along the view, so the directional move is pressed
  // with zero speed and the view flag is set in the result.
  EA_Move(ms->client, zero, 0);
  EA_MoveForward(ms->client);
  result.flags |= MOVERESULT_MOVEMENTVIEW;
  VectorCopy(dir, result.moveDir);
  return result;
}

// Walks to the edge, then over it with a speed that suits the drop. The first block test looks
// along the straight line to the start, the second along the direction really taken.
botMoveResult_t BotTravelWalkOffLedge(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  VectorSubtract(reach->start, ms->origin, dir);
  VectorNormalize(dir);
  BotTestBlocked(ms, dir, 1, &result);
  float dx = reach->end[0] - reach->start[0], dy = reach->end[1] - reach->start[1];
  // The flat distance between start and end tells a nearly vertical drop, under 20 units, from one
  // that needs forward speed.
  float span2 = dx * dx + dy * dy;
  float dist = BotFlatDirTo(ms, reach->start, dir);
  float speed;
  if (dist < 48) {
    BotFlatDirTo(ms, reach->end, dir);
    // A nearly vertical drop is taken at 100 so the bot does not fly past the end. Otherwise the
    // speed is the one that carries a fall with no upward velocity to the end, or 400 if there is
    // none.
    if (span2 < SPAN20_SQUARED) {
      speed = 100;
    } else if (!moveaas.AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed)) {
      speed = 400;
    }
  } else {
    // Before a nearly vertical drop the bot brakes on approach: 400 from 64 units out, 336 at 48.
    speed = span2 < SPAN20_SQUARED ? 144 + 4 * MinF(dist, 64) : 400;
  }
  BotTestBlocked(ms, dir, 1, &result);
  BotPressMove(ms, dir, speed, &result);
  return result;
}

botMoveResult_t BotCompleteWalkOffLedge(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t v, w, target, dir;
  VectorSubtract(reach->end, ms->origin, v);
  BotTestBlocked(ms, v, 1, &result);
  BotHorizontalTo(ms, reach->end, w);
  float dist = VectorNormalize(w);
  // aim just beyond the end so the bot lands clear of the edge
  if (dist > 16) {
    // With the end 50 units away the aim is 66 units away. Within 16 units the end itself is the
    // target.
    VectorMA(reach->end, 16, w, target);
  } else {
    VectorCopy(reach->end, target);
  }
  float speed;
  // If no crossing of the target's height is predicted, the bot heads flat toward the end instead.
  if (!BotSteerInAir(ms->origin, ms->velocity, target, dir, &speed)) {
    VectorSet(dir, v[0], v[1], 0);
    speed = 400;
  }
  BotPressMove(ms, dir, speed, &result);
  return result;
}

// ---------------------------------------------------------------- water, teleporters, jump pads

botMoveResult_t BotTravelSwim(botMoveState_t *ms, const aasReachability_t *reach) {
  // Serves as both step and completion routine. The direction keeps its height, and the view
  // follows it.
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  VectorSubtract(reach->start, ms->origin, dir);
  VectorNormalize(dir);
  BotTestBlocked(ms, dir, 1, &result);
  BotPressMove(ms, dir, 400, &result);
  VectorToAngles(dir, result.idealViewAngles);
  result.flags |= MOVERESULT_SWIMVIEW;
  return result;
}

botMoveResult_t BotTravelWaterJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir, hordir;
  VectorSubtract(reach->end, ms->origin, dir);
  BotHorizontalTo(ms, reach->end, hordir);
  float dist = VectorNormalize(hordir);
  // Random numbers from 0 to 1 move the aim between 25 units below and 55 above the end, so that
  // repeated tries do not look at the same spot.
  dir[2] += 15 + (BotRandom() - 0.5f) * 80;
  VectorNormalize(dir);
  EA_MoveForward(ms->client);
  // The upward press is added only within 40 flat units of the end.
  if (dist < 40) {
    EA_MoveUp(ms->client);
  }
  VectorToAngles(dir, result.idealViewAngles);
  result.flags |= MOVERESULT_MOVEMENTVIEW;
  VectorCopy(dir, result.moveDir);
  return result;
}

botMoveResult_t BotCompleteWaterJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  // While the water jump itself is running the bot presses nothing.
  if (ms->moveFlags & MFL_WATERJUMP) {
    return result;
  }
  vec3_t below;
  VectorCopy(ms->origin, below);
  below[2] -= 32;
  // Without liquid 32 units below the origin the bot is out of the water, and there is nothing
  // left to push against.
  if (!(moveaas.AAS_PointContents(below) & (CONTENTS_WATER | CONTENTS_SLIME | CONTENTS_LAVA))) {
    return result;
  }
  vec3_t dir;
  VectorSubtract(reach->end, ms->origin, dir);
  dir[0] += (BotRandom() - 0.5f) * 20;
  dir[1] += (BotRandom() - 0.5f) * 20;
  // Aims 60 to 80 units above the end, with up to 10 units of sideways scatter, for random numbers
  // from 0 to 1.
  dir[2] += 70 + (BotRandom() - 0.5f) * 20;
  EA_Move(ms->client, dir, 400);
  VectorToAngles(dir, result.idealViewAngles);
  result.flags |= MOVERESULT_MOVEMENTVIEW;
  VectorCopy(dir, result.moveDir);
  return result;
}

botMoveResult_t BotTravelTeleport(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  // The bot has already been through, so moving on toward the old start would be wrong.
  if (ms->moveFlags & MFL_TELEPORTED) {
    return result;
  }
  vec3_t dir;
  VectorSubtract(reach->start, ms->origin, dir);
  if (!BotSwimming(ms)) {
    dir[2] = 0;
  }
  float dist = VectorNormalize(dir);
  BotTestBlocked(ms, dir, 1, &result);
  // Within 30 units of the teleporter the speed is halved.
  BotPressMove(ms, dir, dist < 30 ? 200 : 400, &result);
  if (BotSwimming(ms)) {
    result.flags |= MOVERESULT_SWIMVIEW;
  }
  return result;
}

// Runs at full speed without braking, since the pad takes over once the bot is on it.
botMoveResult_t BotTravelJumpPad(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  BotHorizontalTo(ms, reach->start, dir);
  BotTestBlocked(ms, dir, 1, &result);
  BotPressMove(ms, dir, 400, &result);
  return result;
}

// Corrects the flight toward the end with BotSteerInAir, or heads there flat at 400 if no landing
// at the end's height is predicted.
botMoveResult_t BotCompleteJumpPad(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  float speed;
  if (!BotSteerInAir(ms->origin, ms->velocity, reach->end, dir, &speed)) {
    BotFlatDirTo(ms, reach->end, dir);
    speed = 400;
  }
  BotTestBlocked(ms, dir, 1, &result);
  BotPressMove(ms, dir, speed, &result);
  return result;
}

// ---------------------------------------------------------------- movers

// One message per missing mover model and level: the bot asks every think step.
static unsigned char missingMoverReported[65536 / 8];

void BotResetMissingMoverReports(void) { memset(missingMoverReported, 0, sizeof(missingMoverReported)); }

// Gives the mover's current position, or returns 0 and prints the message once per model. The
// message needs one %d. The model must lie within 0 to 65535, which the callers ensure with their
// 16-bit mask.
static int BotMoverOrigin(int model, vec3_t origin, const char *message) {
  if (moveaas.AAS_MoverOriginByModel(model, origin)) {
    return 1;
  }
  // One bit per model: model 21 is bit 5 of byte 2.
  unsigned char bit = (unsigned char)(1 << (model & 7));
  if (!(missingMoverReported[model >> 3] & bit)) {
    missingMoverReported[model >> 3] |= bit;
    botimport.Print(PRT_MESSAGE, message, model);
  }
  return 0;
}

// The bounds are those of the unrotated model, relative to its origin. A caller that does not need
// the origin passes null.
static void BotModelBounds(int model, vec3_t mins, vec3_t maxs, vec3_t origin) {
  vec3_t angles = {0, 0, 0}, unused;
  AAS_BSPModelBounds(model, angles, mins, maxs, origin ? origin : unused);
}

// Checks the flat position against the mover's bounds first, then traces down to see that it
// really is this mover underfoot. The low 16 bits of faceNum hold the model number.
int BotStandsOnMover(botMoveState_t *ms, const aasReachability_t *reach) {
  int model = reach->faceNum & 0xffff;
  vec3_t origin, mins, maxs;
  if (!BotMoverOrigin(model, origin, "no entity with model %d\n")) {
    return 0;
  }
  BotModelBounds(model, mins, maxs, nullptr);
  for (int i = 0; i < 2; i++) {
    // The margin of 16 units matches the half width of the trace box below, so a bot standing over
    // the edge still counts.
    if (ms->origin[i] > origin[i] + maxs[i] + 16 || ms->origin[i] < origin[i] + mins[i] - 16) {
      return 0;
    }
  }
  vec3_t start, end, boxMins = {-16, -16, -8}, boxMaxs = {16, 16, 8};
  VectorCopy(ms->origin, start);
  // Starts 24 units above the origin and ends 48 below, so the platform is found even when it is a
  // little off the bot's feet.
  start[2] += 24;
  VectorCopy(ms->origin, end);
  end[2] -= 48;
  botTrace_t trace = moveaas.AAS_Trace(start, boxMins, boxMaxs, end, ms->entityNum,
                                       CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
  return !trace.startSolid && !trace.allSolid && trace.entityNum != BOTLIB_ENTITY_NONE &&
         moveaas.AAS_EntityModelNum(trace.entityNum) == model;
}

// The platform is at the bottom when its top lies below the start point. With no such entity the
// answer is 0, which BotTravelElevator takes as the platform being away.
int BotMoverAtBottom(const aasReachability_t *reach) {
  int model = reach->faceNum & 0xffff;
  vec3_t origin, mins, maxs;
  if (!BotMoverOrigin(model, origin, "no entity with model %d\n")) {
    return 0;
  }
  BotModelBounds(model, mins, maxs, nullptr);
  return reach->start[2] > origin[2] + maxs[2];
}

void BotMoverBaseCentre(const aasReachability_t *reach, vec3_t out) {
  int model = reach->faceNum & 0xffff;
  vec3_t origin, mins, maxs, modelOrigin;
  // The bounds come first because they also give the model's own origin, which stands in if no
  // entity carries the model.
  BotModelBounds(model, mins, maxs, modelOrigin);
  if (!BotMoverOrigin(model, origin, "no entity with model %d\n")) {
    VectorCopy(modelOrigin, origin);
  }
  for (int i = 0; i < 3; i++) {
    out[i] = (float)((double)origin[i] + 0.5 * ((double)mins[i] + (double)maxs[i]));
  }
  // Only x and y are the platform's. The height is that of the reachability's start, so the point
  // does not rise with the platform.
  out[2] = reach->start[2];
}

// Unpacks a bobbing platform's two end positions and its current one, each as the model's centre.
// With no such entity the three are zero, so the distances between them are 0 and the platform
// seems to be at both ends.
void BotFuncBobStartEnd(const aasReachability_t *reach, vec3_t start, vec3_t end, vec3_t origin) {
  int model = reach->faceNum & 0xffff;
  vec3_t moverOrigin, mins, maxs, mid;
  if (!BotMoverOrigin(model, moverOrigin, "BotFuncBobStartEnd: no entity with model %d\n")) {
    VectorClear(start);
    VectorClear(end);
    VectorClear(origin);
    return;
  }
  BotModelBounds(model, mins, maxs, nullptr);
  VectorAdd(mins, maxs, mid);
  VectorScale(mid, 0.5f, mid);
  // The three points share the model's middle on the other two axes, so the distances callers take
  // between them measure only the travel axis.
  VectorCopy(mid, start);
  VectorCopy(mid, end);
  VectorCopy(mid, origin);
  int spawnflags = (reach->faceNum >> 16) & 0xffff;
  // The high half of faceNum holds the flags: bit 1 means travel along x, bit 2 along y, neither
  // along z.
  int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
  // The two halves of edgeNum are signed 16-bit positions, hence the casts: 0x0040FFC0 gives start
  // 64 and end -64.
  start[axis] = (float)(int16_t)((reach->edgeNum >> 16) & 0xffff);
  end[axis] = (float)(int16_t)(reach->edgeNum & 0xffff);
  origin[axis] = moverOrigin[axis] + mid[axis];
}

// On the platform: off toward the end once it has arrived, else near its middle.
static void BotRideMover(botMoveState_t *ms, const aasReachability_t *reach, bool arrived,
                         botMoveResult_t *result) {
  vec3_t dir;
  if (arrived) {
    BotFlatDirTo(ms, reach->end, dir);
    // The platform may stop a little below the ledge, so a barrier jump is tried before plain
    // walking.
    if (!BotTryBarrierJump(ms, dir, 100)) {
      EA_Move(ms->client, dir, 400);
    }
    VectorCopy(dir, result->moveDir);
    return;
  }
  vec3_t centre;
  BotMoverBaseCentre(reach, centre);
  float dist = BotFlatDirTo(ms, centre, dir);
  // Within 10 units of the middle the bot stands still and lets the platform carry it.
  if (dist > 10) {
    BotPressMove(ms, dir, 4 * MinF(dist, 100), result);
  }
}

// Not on the platform: reach the top by other means, wait for the platform, or board it.
static void BotBoardMover(botMoveState_t *ms, const aasReachability_t *reach, bool platformAway,
                          int waitType, botMoveResult_t *result) {
  bool swimming = BotSwimming(ms);
  vec3_t v;
  VectorSubtract(reach->end, ms->origin, v);
  float dist = VectorLength(v);
  // The bot is almost at the end already, so the platform is not needed. It goes there directly,
  // and the zero time below marks this reachability as used up.
  if (dist < 64) {
    float speed = 6 * MinF(dist, 60);
    if ((swimming || !BotTryBarrierJump(ms, v, 50)) && speed > 5) {
      EA_Move(ms->client, v, speed);
    }
    VectorCopy(v, result->moveDir);
    if (swimming) {
      result->flags |= MOVERESULT_SWIMVIEW;
    }
    ms->reachabilityTime = 0;
    return;
  }
  vec3_t d1;
  VectorSubtract(reach->start, ms->origin, d1);
  if (!swimming) {
    d1[2] = 0;
  }
  float dist1 = VectorNormalize(d1);
  if (platformAway) {
    // The underfoot test is left out here, unlike in the walking routines, so an entity the bot
    // stands on is not reported as an obstacle.
    BotTestBlocked(ms, d1, 0, result);
    if (!swimming && !BotTryBarrierJump(ms, d1, 50) && 6 * MinF(dist1, 60) > 5) {
      EA_Move(ms->client, d1, 6 * MinF(dist1, 60));
    }
    VectorCopy(d1, result->moveDir);
    if (swimming) {
      result->flags |= MOVERESULT_SWIMVIEW;
    }
    // Tells the caller that standing here is intended, and which kind of platform the bot waits
    // for.
    result->type = waitType;
    result->flags |= MOVERESULT_WAITING;
    return;
  }
  vec3_t centre, d2, dir;
  BotMoverBaseCentre(reach, centre);
  VectorSubtract(centre, ms->origin, d2);
  if (!swimming) {
    d2[2] = 0;
  }
  float dist2 = VectorNormalize(d2);
  // The platform is there, so the bot goes for its centre when it is within 20 units of the start,
  // when the centre is nearer, or when it stands between the two. Otherwise it goes to the start
  // first.
  if (dist1 < 20 || dist2 < dist1 || DotProduct(d1, d2) < 0) {
    VectorCopy(d2, dir);
    dist = dist2;
  } else {
    VectorCopy(d1, dir);
    dist = dist1;
  }
  BotTestBlocked(ms, dir, 0, result);
  if (!swimming && !BotTryBarrierJump(ms, dir, 50)) {
    EA_Move(ms->client, dir, 6 * MinF(dist, 60));
  }
  VectorCopy(dir, result->moveDir);
  if (swimming) {
    result->flags |= MOVERESULT_SWIMVIEW;
  }
}

botMoveResult_t BotTravelElevator(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  if (BotStandsOnMover(ms, reach)) {
    // Arrived means within barrier height of the end, which is what BotRideMover can still climb
    // with a barrier jump.
    bool arrived = fabsf(ms->origin[2] - reach->end[2]) < movevars.sv_maxbarrier->value;
    BotRideMover(ms, reach, arrived, &result);
    return result;
  }
  // whether the platform is away matters only once the bot is not near the end already
  bool away = true;
  vec3_t v;
  VectorSubtract(reach->end, ms->origin, v);
  // This 64 has to match the one in BotBoardMover, which does not look at the away flag below that
  // distance. The mover lookup is saved in that case.
  if (VectorLength(v) >= 64) {
    away = !BotMoverAtBottom(reach);
  }
  BotBoardMover(ms, reach, away, MOVERESULT_WAITELEVATOR, &result);
  return result;
}

botMoveResult_t BotCompleteElevator(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t centre, toCentre, toEnd;
  BotMoverBaseCentre(reach, centre);
  VectorSubtract(centre, ms->origin, toCentre);
  VectorSubtract(reach->end, ms->origin, toEnd);
  // The centre has the height of the start, so this picks the nearer level: with the start at 0,
  // the end at 200 and the bot at 60, it goes back over the platform.
  vec3_t *dir = fabsf(toCentre[2]) < fabsf(toEnd[2]) ? &toCentre : &toEnd;
  VectorNormalize(*dir);
  EA_Move(ms->client, *dir, 300);
  return result;
}

botMoveResult_t BotTravelBobbing(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t bobStart, bobEnd, bobOrigin;
  BotFuncBobStartEnd(reach, bobStart, bobEnd, bobOrigin);
  if (BotStandsOnMover(ms, reach)) {
    // 576 is 24 squared: the bot may step off once the platform is within 24 units of its end
    // position.
    BotRideMover(ms, reach, DistanceSquared(bobOrigin, bobEnd) < 576, &result);
    return result;
  }
  // Boarding is allowed while the platform is within 16 units of its start position. Farther out
  // the bot waits.
  BotBoardMover(ms, reach, DistanceSquared(bobOrigin, bobStart) > NEAR16_SQUARED,
                MOVERESULT_WAITFUNCBOB, &result);
  return result;
}

botMoveResult_t BotCompleteBobbing(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  vec3_t bobStart, bobEnd, bobOrigin, dir;
  BotFuncBobStartEnd(reach, bobStart, bobEnd, bobOrigin);
  bool swimming = BotSwimming(ms);
  // Within 16 units of the platform's end position the bot makes for the reachability's end.
  // Before that it stays over the platform's centre, so that it lands on it again.
  if (DistanceSquared(bobOrigin, bobEnd) < 256) {
    VectorSubtract(reach->end, ms->origin, dir);
    if (!swimming) {
      dir[2] = 0;
    }
    float dist = VectorNormalize(dir);
    if (6 * MinF(dist, 60) > 5) {
      EA_Move(ms->client, dir, 6 * MinF(dist, 60));
    }
    VectorCopy(dir, result.moveDir);
    if (swimming) {
      result.flags |= MOVERESULT_SWIMVIEW;
    }
    return result;
  }
  vec3_t centre;
  BotMoverBaseCentre(reach, centre);
  VectorSubtract(centre, ms->origin, dir);
  if (!swimming) {
    dir[2] = 0;
  }
  float dist = VectorNormalize(dir);
  if (dist > 5) {
    EA_Move(ms->client, dir, 4 * MinF(dist, 100));
    VectorCopy(dir, result.moveDir);
  }
  return result;
}

// ---------------------------------------------------------------- grapple hook

// The command texts go out whenever "offhandgrapple" is non-zero; the weapon request
// and the firing while active look at its integer part.
static bool BotOffhandCommands(void) { return movevars.offhandgrapple->value != 0; }
// A setting of 0.5 sends the command texts, but its integer part is 0, so the grapple is also
// requested and fired as a weapon.
static bool BotOffhandWeapon(void) { return (int)movevars.offhandgrapple->value != 0; }

// The signed turn from b to a, wrapped once, which is enough for angles between 0 and 360: 10 and
// 350 give 20 rather than -340, and 350 and 10 give -20.
float BotAngleDelta(float a, float b) {
  float d = a - b;
  if (a > b) {
    if (d > 180) {
      d -= 360;
    }
  } else if (d < -180) {
    d += 360;
  }
  return d;
}

void BotReleaseGrapple(botMoveState_t *ms) {
  int type = 0;
  if (ms->lastReachNum) {
    aasReachability_t reach;
    moveaas.AAS_ReachabilityFromNum(ms->lastReachNum, &reach);
    type = reach.travelType & TRAVELTYPE_MASK;
  }
  // Lets go of a hook left over from an earlier reachability. The visible time is set even before
  // the shot, so it also marks an approach that was given up. Both marks are cleared so the
  // command is not repeated on the next call.
  if (type != TRAV_GRAPPLEHOOK && ((ms->moveFlags & MFL_ACTIVEGRAPPLE) || ms->grappleVisibleTime != 0)) {
    if (BotOffhandCommands()) {
      EA_Command(ms->client, movevars.cmd_grappleoff->string);
    }
    ms->moveFlags &= ~MFL_ACTIVEGRAPPLE;
    ms->grappleVisibleTime = 0;
  }
}

// Returns 2 while the bot is being pulled, 1 while a grapple missile exists, and 0 for no hook.
int BotGrappleState(botMoveState_t *ms) {
  if (ms->moveFlags & MFL_GRAPPLEPULL) {
    return 2;
  }
  int missile = (int)movevars.entitytypemissile->value;
  int grapple = (int)movevars.weapindex_grapple->value;
  aasEntityInfo_t info;
  // The entity walk starts from 0 and ends when the next number is 0 again.
  for (int ent = moveaas.AAS_NextEntity(0); ent; ent = moveaas.AAS_NextEntity(ent)) {
    moveaas.AAS_EntityInfo(ent, &info);
    if (info.type == missile && info.further[3] == grapple) {
      return 1;
    }
  }
  return 0;
}

static void BotEndGrapple(botMoveState_t *ms) {
  if (BotOffhandCommands()) {
    EA_Command(ms->client, movevars.cmd_grappleoff->string);
  }
  ms->moveFlags &= ~MFL_ACTIVEGRAPPLE;
  // With this flag BotTravelGrapple only lets go and does not fire again, and the zero time marks
  // the reachability as used up.
  ms->moveFlags |= MFL_GRAPPLERESET;
  ms->reachabilityTime = 0;
}

// Works in phases kept in the move flags: approach the start and aim, fire, then watch the flat
// distance to the end until progress stops. After the end only the release is repeated.
botMoveResult_t BotTravelGrapple(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  if (ms->moveFlags & MFL_GRAPPLERESET) {
    if (BotOffhandCommands()) {
      EA_Command(ms->client, movevars.cmd_grappleoff->string);
    }
    ms->moveFlags &= ~MFL_ACTIVEGRAPPLE;
    return result;
  }
  if (!BotOffhandWeapon()) {
    result.weapon = (int)movevars.weapindex_grapple->value;
    result.flags |= MOVERESULT_MOVEMENTWEAPON;
  }
  float now = moveaas.AAS_Time();
  if (ms->moveFlags & MFL_ACTIVEGRAPPLE) {
    int state = BotGrappleState(ms);
    vec3_t dir;
    BotHorizontalTo(ms, reach->end, dir);
    float dist = VectorLength(dir);
    if (state && dist < 48) {
      // no more progress near the end
      if (ms->lastGrappleDist - dist < 1) {
        BotEndGrapple(ms);
        return result;
      }
    } else if (!state || (state == 2 && dist > ms->lastGrappleDist - 2)) {
      // A missing hook, or a pull that gains less than 2 units per call, is tolerated for 0.4
      // seconds since the last good moment. This covers the time before the hook shows up and
      // short snags.
      if ((double)ms->grappleVisibleTime < (double)now - 0.4) {
        BotEndGrapple(ms);
        return result;
      }
    } else {
      ms->grappleVisibleTime = now;
    }
    if (!BotOffhandWeapon()) {
      EA_Attack(ms->client);
    }
    ms->lastGrappleDist = dist;
    return result;
  }
  // Renewed on each call of the approach, so the 0.4 seconds above run from the shot.
  ms->grappleVisibleTime = now;
  vec3_t dir, eye, view;
  VectorSubtract(reach->start, ms->origin, dir);
  if (!BotSwimming(ms)) {
    dir[2] = 0;
  }
  VectorAdd(ms->origin, ms->viewOffset, eye);
  VectorSubtract(reach->end, eye, view);
  VectorToAngles(view, result.idealViewAngles);
  result.flags |= MOVERESULT_MOVEMENTVIEW;
  float dist = VectorNormalize(dir);
  // Fires only from within 5 units of the start with pitch and yaw each within 2 degrees of the
  // aim, since the hook flies where the bot looks.
  if (dist < 5 && fabsf(BotAngleDelta(result.idealViewAngles[0], ms->viewAngles[0])) < 2 &&
      fabsf(BotAngleDelta(result.idealViewAngles[1], ms->viewAngles[1])) < 2) {
    vec3_t zero = {0, 0, 0};
    botTrace_t trace = moveaas.AAS_Trace(eye, zero, zero, reach->end, ms->entityNum, CONTENTS_SOLID);
    // the hook's path is blocked
    if (DistanceSquared(trace.endPos, reach->end) > NEAR16_SQUARED) {
      result.failure = 1;
      return result;
    }
    if (BotOffhandCommands()) {
      EA_Command(ms->client, movevars.cmd_grappleon->string);
    } else {
      EA_Attack(ms->client);
    }
    ms->moveFlags |= MFL_ACTIVEGRAPPLE;
    // A huge start value makes the first distance after the shot count as progress.
    ms->lastGrappleDist = 999999;
  } else {
    float speed = dist < 70 ? 4 * dist : 400;
    BotTestBlocked(ms, dir, 1, &result);
    EA_Move(ms->client, dir, speed);
    VectorCopy(dir, result.moveDir);
  }
  int area = moveaas.AAS_PointAreaNum(ms->origin);
  // the bot left the start area before grappling
  if (area && area != ms->reachAreaNum) {
    ms->reachabilityTime = 0;
  }
  return result;
}

// ---------------------------------------------------------------- weapon jumps

static botMoveResult_t BotTravelWeaponJump(botMoveState_t *ms, const aasReachability_t *reach,
                                           const libVar_t *weaponVar) {
  // The bot walks to the start looking straight down, then jumps, fires and pushes toward the end
  // in the same call. Rocket and hvx jumps differ only in the variable that holds the weapon's
  // index.
  botMoveResult_t result = BotClearedResult();
  vec3_t dir;
  float dist = BotFlatDirTo(ms, reach->start, dir);
  VectorToAngles(dir, result.idealViewAngles);
  result.idealViewAngles[0] = 90;
  // at the start and looking down at the feet: fire and jump
  if (dist < 5 && fabsf(BotAngleDelta(90, ms->viewAngles[0])) < 5 &&
      fabsf(BotAngleDelta(result.idealViewAngles[1], ms->viewAngles[1])) < 5) {
    BotFlatDirTo(ms, reach->end, dir);
    EA_Jump(ms->client);
    EA_Attack(ms->client);
    EA_Move(ms->client, dir, 800);
    // Lets BotCompleteWeaponJump steer the flight. Without it that routine presses nothing.
    ms->jumpReach = ms->lastReachNum;
  } else {
    EA_Move(ms->client, dir, 5 * MinF(dist, 80));
  }
  // Worked out again because dir points at the end once the jump is pressed. The pitch of 90 is
  // straight down.
  VectorToAngles(dir, result.idealViewAngles);
  result.idealViewAngles[0] = 90;
  // The view is set here directly, and the flag reports it as already set, unlike the routines
  // that only suggest an ideal view.
  EA_View(ms->client, result.idealViewAngles);
  result.flags |= MOVERESULT_MOVEMENTVIEWSET;
  int weapon = (int)weaponVar->value;
  EA_SelectWeapon(ms->client, weapon);
  result.weapon = weapon;
  result.flags |= MOVERESULT_MOVEMENTWEAPON;
  VectorCopy(dir, result.moveDir);
  return result;
}

botMoveResult_t BotTravelRocketJump(botMoveState_t *ms, const aasReachability_t *reach) {
  return BotTravelWeaponJump(ms, reach, movevars.weapindex_rocketlauncher);
}

botMoveResult_t BotTravelHvxJump(botMoveState_t *ms, const aasReachability_t *reach) {
  return BotTravelWeaponJump(ms, reach, movevars.weapindex_hvx10k);
}

// Steers like BotCompleteJumpPad but without a block test, and only after a jump that
// BotTravelWeaponJump started.
botMoveResult_t BotCompleteWeaponJump(botMoveState_t *ms, const aasReachability_t *reach) {
  botMoveResult_t result = BotClearedResult();
  if (!ms->jumpReach) {
    return result;
  }
  vec3_t dir;
  float speed;
  if (!BotSteerInAir(ms->origin, ms->velocity, reach->end, dir, &speed)) {
    BotFlatDirTo(ms, reach->end, dir);
    speed = 400;
  }
  BotPressMove(ms, dir, speed, &result);
  return result;
}

// ---------------------------------------------------------------- dispatch

botTravelRoutine_t BotTravelStepRoutine(int travelType) {
  // The mask drops the flag bits above the travel type, so callers can pass the type as the
  // reachability stores it.
  switch (travelType & TRAVELTYPE_MASK) {
    case TRAV_WALK: return BotTravelWalk;
    case TRAV_CROUCH: return BotTravelCrouch;
    case TRAV_BARRIERJUMP: return BotTravelBarrierJump;
    case TRAV_JUMP: return BotTravelJump;
    case TRAV_LADDER: return BotTravelLadder;
    case TRAV_WALKOFFLEDGE: return BotTravelWalkOffLedge;
    case TRAV_SWIM: return BotTravelSwim;
    case TRAV_WATERJUMP: return BotTravelWaterJump;
    case TRAV_TELEPORT: return BotTravelTeleport;
    case TRAV_ELEVATOR: return BotTravelElevator;
    case TRAV_ROCKETJUMP: return BotTravelRocketJump;
    case TRAV_HVXJUMP: return BotTravelHvxJump;
    case TRAV_GRAPPLEHOOK: return BotTravelGrapple;
    case TRAV_JUMPPAD: return BotTravelJumpPad;
    case TRAV_FUNCBOB: return BotTravelBobbing;
    default: return nullptr;
  }
}

botTravelRoutine_t BotTravelCompletionRoutine(int travelType) {
  // Crouching and teleporting have no entry and give null, which the caller has to handle.
  // Walking, ladders, swimming and the grapple use their step routine in the air too, and both
  // weapon jumps share one completion.
  switch (travelType & TRAVELTYPE_MASK) {
    case TRAV_WALK: return BotTravelWalk;
    case TRAV_BARRIERJUMP: return BotCompleteBarrierJump;
    case TRAV_JUMP: return BotCompleteJump;
    case TRAV_LADDER: return BotTravelLadder;
    case TRAV_WALKOFFLEDGE: return BotCompleteWalkOffLedge;
    case TRAV_SWIM: return BotTravelSwim;
    case TRAV_WATERJUMP: return BotCompleteWaterJump;
    case TRAV_ELEVATOR: return BotCompleteElevator;
    case TRAV_ROCKETJUMP:
    case TRAV_HVXJUMP: return BotCompleteWeaponJump;
    case TRAV_GRAPPLEHOOK: return BotTravelGrapple;
    case TRAV_JUMPPAD: return BotCompleteJumpPad;
    case TRAV_FUNCBOB: return BotCompleteBobbing;
    default: return nullptr;
  }
}
