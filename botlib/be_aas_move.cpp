/*
 * Answers movement questions for a player box by stepping it through the loaded areas with the
 * values in aassettings, so AAS_ReadPhysicsSettings has to run before the other functions. The
 * core is PredictMovement: each frame applies gravity, friction and the command to a velocity,
 * then spends that velocity in collision passes that slide or step up, testing the requested stop
 * events on the way. Its two wrappers choose the target box and the events, and AAS_JumpRunStart
 * uses one of them to run backwards from a jump. Stops inside a frame leave through
 * AAS_StopPrediction, which fills the caller's result. The jump functions need no simulation and
 * work from closed formulas and single traces.
 */
#include "botlib/be_aas_move.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"

// Zero until AAS_ReadPhysicsSettings fills it. The jump formulas divide by phys_gravity, so they
// must not run before that.
aasPhysicsSettings_t aassettings;

// Debug line colours of a predicted path and of a step up.
#define PREDICT_LINE_COLOR 1
#define PREDICT_STEP_COLOR 3
// The most collision steps one predicted frame may take.
#define PREDICT_MAX_PASSES 20

// Walks a table of name, default text and pointer to member, so a new setting needs one row here
// and one float in the struct. Each value comes from its library variable, and the default counts
// when the variable has to be created.
void AAS_ReadPhysicsSettings(void) {
  static const struct {
    const char *name;
    const char *value;
    float aasPhysicsSettings_t::*field;
  } vars[] = {
      {"phys_friction", "6", &aasPhysicsSettings_t::phys_friction},
      {"phys_stopspeed", "100", &aasPhysicsSettings_t::phys_stopspeed},
      {"phys_gravity", "800", &aasPhysicsSettings_t::phys_gravity},
      {"phys_waterfriction", "1", &aasPhysicsSettings_t::phys_waterfriction},
      {"phys_watergravity", "400", &aasPhysicsSettings_t::phys_watergravity},
      {"phys_maxvelocity", "320", &aasPhysicsSettings_t::phys_maxvelocity},
      {"phys_maxwalkvelocity", "320", &aasPhysicsSettings_t::phys_maxwalkvelocity},
      {"phys_maxcrouchvelocity", "100", &aasPhysicsSettings_t::phys_maxcrouchvelocity},
      {"phys_maxswimvelocity", "150", &aasPhysicsSettings_t::phys_maxswimvelocity},
      {"phys_walkaccelerate", "10", &aasPhysicsSettings_t::phys_walkaccelerate},
      {"phys_airaccelerate", "1", &aasPhysicsSettings_t::phys_airaccelerate},
      {"phys_swimaccelerate", "4", &aasPhysicsSettings_t::phys_swimaccelerate},
      {"phys_maxstep", "19", &aasPhysicsSettings_t::phys_maxstep},
      {"phys_maxsteepness", "0.7", &aasPhysicsSettings_t::phys_maxsteepness},
      {"phys_maxwaterjump", "18", &aasPhysicsSettings_t::phys_maxwaterjump},
      {"phys_maxbarrier", "33", &aasPhysicsSettings_t::phys_maxbarrier},
      {"phys_jumpvel", "270", &aasPhysicsSettings_t::phys_jumpvel},
      {"phys_falldelta5", "40", &aasPhysicsSettings_t::phys_falldelta5},
      {"phys_falldelta10", "60", &aasPhysicsSettings_t::phys_falldelta10},
      {"rs_waterjump", "400", &aasPhysicsSettings_t::rs_waterjump},
      {"rs_teleport", "50", &aasPhysicsSettings_t::rs_teleport},
      {"rs_barrierjump", "100", &aasPhysicsSettings_t::rs_barrierjump},
      {"rs_startcrouch", "300", &aasPhysicsSettings_t::rs_startcrouch},
      {"rs_startgrapple", "500", &aasPhysicsSettings_t::rs_startgrapple},
      {"rs_startwalkoffledge", "70", &aasPhysicsSettings_t::rs_startwalkoffledge},
      {"rs_startjump", "300", &aasPhysicsSettings_t::rs_startjump},
      {"rs_rocketjump", "500", &aasPhysicsSettings_t::rs_rocketjump},
      {"rs_hvxjump", "500", &aasPhysicsSettings_t::rs_hvxjump},
      {"rs_jumppad", "250", &aasPhysicsSettings_t::rs_jumppad},
      {"rs_aircontrolledjumppad", "300", &aasPhysicsSettings_t::rs_aircontrolledjumppad},
      {"rs_funcbob", "300", &aasPhysicsSettings_t::rs_funcbob},
      {"rs_startelevator", "50", &aasPhysicsSettings_t::rs_startelevator},
      {"rs_falldamage5", "300", &aasPhysicsSettings_t::rs_falldamage5},
      {"rs_falldamage10", "500", &aasPhysicsSettings_t::rs_falldamage10},
      {"rs_maxfallheight", "0", &aasPhysicsSettings_t::rs_maxfallheight},
      {"rs_maxjumpfallheight", "450", &aasPhysicsSettings_t::rs_maxjumpfallheight},
  };
  // Works because the struct holds nothing but floats: its size divided by one float is its number
  // of fields. It compares counts only, so a row that names the wrong field still compiles.
  static_assert(sizeof(vars) / sizeof(vars[0]) == sizeof(aasPhysicsSettings_t) / sizeof(float),
                "every physics setting has its library variable");
  for (const auto &v : vars) {
    aassettings.*v.field = LibVarGetOrCreateValue(v.name, v.value);
  }
}

// ---------------------------------------------------------------- tests of a point

int AAS_Swimming(const vec3_t origin) {
  // Looks 2 units under the origin, so a point just above the surface already counts as swimming.
  const vec3_t below = {origin[0], origin[1], origin[2] - 2};
  return (AAS_PointContents(below) & (CONTENTS_LAVA | CONTENTS_SLIME | CONTENTS_WATER)) ? 1 : 0;
}

// Traces the presence box 10 units down and wants a hit whose plane is flat enough to walk on. A
// box that starts in solid or meets nothing is not on the ground. A floor 6 units below counts,
// and one 15 below is out of the trace's reach.
int AAS_OnGround(const vec3_t origin, int presenceType, int passEnt) {
  const vec3_t end = {origin[0], origin[1], origin[2] - 10};
  const aasTrace_t trace = AAS_TraceBoundingBox(origin, end, presenceType, passEnt);
  if (trace.startSolid || trace.fraction >= 1 || origin[2] - trace.endPos[2] > 10) {
    return 0;
  }
  const aasPlane_t *plane = AAS_PlaneByNum(trace.planeNum);
  return plane && plane->normal[2] >= aassettings.phys_maxsteepness ? 1 : 0;
}

// Finds the area at the point, requires it to be a ladder area that allows normal presence, then
// looks for a ladder face of that area close to the point. Returns 0 while no areas are loaded,
// since the arrays below are indexed directly.
int AAS_AgainstLadder(const vec3_t origin) {
  if (!aasworld.loaded) {
    return 0;
  }
  // a point on the area's side may fall in solid: a unit to each side may not
  static const float nudges[4][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}};
  // Keeps the nudged position, not the original: the plane and face tests below must use the point
  // that was found inside the area.
  vec3_t org = {origin[0], origin[1], origin[2]};
  int areaNum = AAS_PointAreaNum(org);
  for (int i = 0; i < 4 && !areaNum; i++) {
    org[0] = origin[0] + nudges[i][0];
    org[1] = origin[1] + nudges[i][1];
    areaNum = AAS_PointAreaNum(org);
  }
  // Area 0 means the point lies in no area, even after the four nudges.
  if (!areaNum) {
    return 0;
  }
  const aasAreaSettings_t &settings = aasworld.areaSettings[areaNum];
  if (!(settings.areaFlags & AREAFL_LADDER) || !(settings.presenceType & PRES_NORMAL)) {
    return 0;
  }
  const aasArea_t &area = aasworld.areas[areaNum];
  for (int i = 0; i < area.numFaces; i++) {
    // The sign of an index entry tells which side of the face the area is on, and the size is the
    // face number. For a negative entry the low bit of the plane number is flipped, so plane 6
    // becomes 7, its partner in the pair.
    const int32_t entry = aasworld.faceIndex[area.firstFace + i];
    const int faceNum = entry < 0 ? -entry : entry;
    const aasFace_t &face = aasworld.faces[faceNum];
    if (!(face.faceFlags & FACEFL_LADDER)) {
      continue;
    }
    const aasPlane_t &plane = aasworld.planes[face.planeNum ^ (entry < 0 ? 1 : 0)];
    // Near the plane is not enough, because the plane goes on beyond the face: the point must be
    // less than 3 units from it and also fall within the face's edges.
    if (std::fabs(DotProduct(plane.normal, org) - plane.dist) < 3 &&
        AAS_PointInFace(faceNum, org, 0.1f)) {
      return 1;
    }
  }
  return 0;
}

// Moves origin in place to where the box comes to rest, at most 100 units down. The result 1 says
// only that the box did not start in solid, not that a floor was met. On 0 origin is unchanged.
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs) {
  const vec3_t end = {origin[0], origin[1], origin[2] - 100};
  const botTrace_t trace = AAS_Trace(origin, mins, maxs, end, 0, CONTENTS_SOLID);
  if (trace.startSolid) {
    return 0;
  }
  VectorCopy(trace.endPos, origin);
  return 1;
}

// ---------------------------------------------------------------- jumps

int AAS_HorizontalVelocityForJump(float zVelocity, const vec3_t start, const vec3_t end,
                                  float *velocity) {
  // Flight time is the rise to the peak plus the fall from the peak to the end height, and the
  // speed is the flat distance over that time. With zVelocity 270, gravity 800 and equal heights
  // the peak is 45.6 units up and the flight lasts 0.675 seconds, so a gap of 200 units needs
  // about 296 units per second.
  const float gravity = aassettings.phys_gravity;
  // the peak above the end point
  const float height = zVelocity * zVelocity / (2 * gravity) + start[2] - end[2];
  // The end point is higher than the jump's peak, so no speed can reach it. Every failure hands
  // back the maximum speed, and callers must use the return value to tell it from a real answer.
  if (height < 0) {
    *velocity = aassettings.phys_maxvelocity;
    return 0;
  }
  const float t = std::sqrt(height / (0.5f * gravity)) + zVelocity / gravity;
  // Guards the division below: no upward speed and no height difference give no time in the air.
  if (t == 0) {
    *velocity = aassettings.phys_maxvelocity;
    return 0;
  }
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float speed = std::sqrt(dx * dx + dy * dy) / t;
  if (speed > aassettings.phys_maxvelocity) {
    *velocity = aassettings.phys_maxvelocity;
    return 0;
  }
  *velocity = speed;
  return 1;
}

// Estimates the upward speed after firing at the floor and jumping at once: the splash push,
// scaled by how vertical it is, is added to the normal jump speed. For an origin 24 units above a
// flat floor and a damage of 120, the impact is about 29 units from the box centre. That leaves
// about 105 points, halved to 53, and with a direction z of 0.95 the result is near 670.
float AAS_WeaponJumpVelocityZ(const vec3_t origin, float radiusDamage) {
  // the shot goes straight down from the weapon's muzzle
  const vec3_t viewAngles = {90, 0, 0};
  vec3_t forward, right;
  AngleVectors(viewAngles, forward, right, nullptr);
  const vec3_t offset = {8, 8, -8};
  vec3_t start = {origin[0], origin[1], origin[2] + 8};
  // With the view straight down, forward lowers the start by 8 units and right shifts it 8
  // sideways. Together with the vertical offset the shot starts 8 units below the origin.
  for (int i = 0; i < 3; i++) start[i] += forward[i] * offset[0] + right[i] * offset[1];
  start[2] += offset[2];
  vec3_t end;
  VectorMA(start, 500, forward, end);
  const vec3_t zero = {0, 0, 0};
  const botTrace_t trace = AAS_Trace(start, zero, zero, end, 1, CONTENTS_SOLID);
  // splash damage falls off with the distance to the box centre
  const vec3_t center = {origin[0], origin[1], origin[2] + 4};
  vec3_t v;
  VectorSubtract(trace.endPos, center, v);
  float points = radiusDamage - 0.5f * VectorLength(v);
  // An impact too far away must not turn into a downward pull; the result is then the plain jump
  // speed.
  if (points < 0) {
    points = 0;
  }
  points *= 0.5f;
  vec3_t dir;
  VectorSubtract(origin, trace.endPos, dir);
  VectorNormalize(dir);
  return dir[2] * 8 * points + aassettings.phys_jumpvel;
}

float AAS_RocketJumpVelocityZ(const vec3_t origin) { return AAS_WeaponJumpVelocityZ(origin, 120); }

// ---------------------------------------------------------------- prediction

// In units per second.
static void AAS_ApplyFriction(vec3_t vel, float friction, float stopSpeed, float frameTime) {
  // Friction acts on the horizontal speed only and leaves vel[2] alone. Below stopSpeed the loss
  // is computed as if the speed were stopSpeed, which brings a slow player to a full stop instead
  // of an endless crawl. With friction 6, stopSpeed 100 and a frame of 0.1, a speed of 320 loses
  // 192 and becomes 128, while 50 would lose 60 and becomes 0.
  const float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
  // A speed of zero would be divided by further down.
  if (speed) {
    const float control = speed < stopSpeed ? stopSpeed : speed;
    float newSpeed = speed - frameTime * control * friction;
    if (newSpeed < 0) {
      newSpeed = 0;
    }
    newSpeed /= speed;
    vel[0] *= newSpeed;
    vel[1] *= newSpeed;
  }
}

// In units per second.
static void AAS_AccelerateVelocity(vec3_t vel, float frameTime, const vec3_t wishDir,
                                   float wishSpeed, float accel) {
  // Only the speed already held along wishDir counts against wishSpeed, so sideways motion is kept
  // and a player moving faster than wishSpeed is not slowed. With wishSpeed 320 and a frame of
  // 0.1, an accel of 1 adds at most 32 and an accel of 10 can add the whole 320 at once.
  const float add = wishSpeed - DotProduct(vel, wishDir);
  if (add <= 0) {
    return;
  }
  float accelSpeed = accel * frameTime * wishSpeed;
  if (accelSpeed > add) {
    accelSpeed = add;
  }
  VectorMA(vel, accelSpeed, wishDir, vel);
}

// Fills what every stop gives: the area of the end point when none is given, the
// velocity per second, the frame count and the time.
static int AAS_StopPrediction(aasPredictedMove_t *move, const vec3_t endPos, int endArea,
                              const vec3_t frameVel, float frameTime, const aasTrace_t *trace,
                              int presenceType, int stopEvent, int endContents, int frames) {
  // A negative endArea asks for the lookup. A null trace leaves move->trace as the cleared record.
  // The frame in progress is not counted, so a stop in the very first frame reports 0 frames and
  // time 0. The constant 1 lets callers return this call directly.
  VectorCopy(endPos, move->endPos);
  move->endArea = endArea >= 0 ? endArea : AAS_PointAreaNum(endPos);
  VectorScale(frameVel, 1 / frameTime, move->velocity);
  if (trace) {
    move->trace = *trace;
  }
  move->presenceType = presenceType;
  move->stopEvent = stopEvent;
  move->endContents = endContents;
  move->frames = frames;
  move->time = frames * frameTime;
  return 1;
}

// Each frame runs in a fixed order: gravity, friction, command, presence type, collision passes,
// liquid test, ground test. Later steps rely on earlier ones, such as the ground state found at
// the end of one frame choosing friction and acceleration in the next. Events are tested in the
// order the code meets them, so when several are requested the earliest test that succeeds decides
// the result.
int PredictMovement(aasPredictedMove_t *move, int entNum, const vec3_t origin, int presenceType,
                    int onGround, const vec3_t velocity, const vec3_t cmdMove, int cmdFrames,
                    int maxFrames, float frameTime, int stopEvent, int stopAreaNum,
                    const vec3_t mins, const vec3_t maxs, int visualize) {
  const aasPhysicsSettings_t &s = aassettings;
  if (frameTime <= 0) {
    frameTime = 0.1f;
  }
  memset(move, 0, sizeof(*move));
  // without areas there is nothing to move through
  if (!aasworld.loaded) {
    maxFrames = 0;
  }
  // The small lift keeps a box that rests exactly on the floor from starting its first trace in
  // contact with it.
  vec3_t org = {origin[0], origin[1], origin[2] + 0.25f};
  vec3_t frameVel;
  // Friction and acceleration work per second, so the velocity is scaled up before those calls and
  // back down after them. A change to either block must keep the scaling paired.
  VectorScale(velocity, frameTime, frameVel);  // units per frame from here on
  int jumpFrame = -1;
  aasTrace_t trace;
  memset(&trace, 0, sizeof(trace));
  int n;
  for (n = 0; n < maxFrames; n++) {
    const int swimming = AAS_Swimming(org);
    const float gravity = swimming ? s.phys_watergravity : s.phys_gravity;
    // In units per frame: gravity 800 with a frame of 0.1 takes 8 off, which is 80 units per
    // second.
    frameVel[2] -= gravity * 0.1f * frameTime;
    // A jump leaves the ground in its own frame: the ground's friction would take most
    // of the run-up's speed, and no jump across a gap would ever be found to land.
    const bool jumps = onGround && !swimming && n < cmdFrames && cmdMove[2] > 1;
    if ((onGround && !jumps) || swimming) {
      const float friction = swimming ? s.phys_waterfriction : s.phys_friction;
      VectorScale(frameVel, 1 / frameTime, frameVel);
      AAS_ApplyFriction(frameVel, friction, s.phys_stopspeed, frameTime);
      VectorScale(frameVel, frameTime, frameVel);
    }
    bool crouch = false;
    // After cmdFrames the command is dropped and the box coasts under gravity and friction alone.
    if (n < cmdFrames) {
      float accelerate, maxVel;
      vec3_t wishDir;
      VectorCopy(cmdMove, wishDir);
      if (onGround) {
        // A strong downward command means crouching, but only on the ground. Swimming then
        // replaces the speed limit and keeps the vertical part of the command, which the walking,
        // jumping and air cases remove.
        crouch = cmdMove[2] < -300;
        maxVel = crouch ? s.phys_maxcrouchvelocity : s.phys_maxwalkvelocity;
        if (swimming) {
          accelerate = s.phys_swimaccelerate;
          maxVel = s.phys_maxswimvelocity;
        } else if (cmdMove[2] > 1) {
          accelerate = s.phys_airaccelerate;
          jumpFrame = n;
          wishDir[2] = 0;
          // Replaces the vertical velocity instead of adding to it. With the default settings and
          // a frame of 0.1 this gives 27 - 8 + 5 = 24 units per frame.
          frameVel[2] = s.phys_jumpvel * frameTime - gravity * 0.1f * frameTime + 5;
        } else {
          accelerate = s.phys_walkaccelerate;
          wishDir[2] = 0;
        }
      } else if (swimming) {
        accelerate = s.phys_swimaccelerate;
        maxVel = s.phys_maxswimvelocity;
      } else {
        accelerate = s.phys_airaccelerate;
        maxVel = s.phys_maxwalkvelocity;
        wishDir[2] = 0;
      }
      // The length of the command is the wanted speed, so a command of 400 on the ground is cut to
      // the walking limit of 320.
      float wishSpeed = VectorNormalize(wishDir);
      if (wishSpeed > maxVel) {
        wishSpeed = maxVel;
      }
      VectorScale(frameVel, 1 / frameTime, frameVel);
      AAS_AccelerateVelocity(frameVel, frameTime, wishDir, wishSpeed, accelerate);
      VectorScale(frameVel, frameTime, frameVel);
    }
    // Crouching takes effect at once, but standing up again waits until the area at the point
    // allows normal presence. Otherwise the taller box would be traced in a space too low for it.
    if (crouch) {
      presenceType = PRES_CROUCH;
    } else if (presenceType == PRES_CROUCH && (AAS_PresenceAtPoint(org) & PRES_NORMAL)) {
      presenceType = PRES_NORMAL;
    }

    // frameStart is the place to return to when this frame runs over a gap. left is the move still
    // to be made in this frame, reduced by each collision, while frameVel carries over to the next
    // frame.
    vec3_t frameStart, left;
    VectorCopy(org, frameStart);
    VectorCopy(frameVel, left);
    int passes = 0;
    do {
      vec3_t passStart, end;
      VectorCopy(org, passStart);
      VectorAdd(org, left, end);
      trace = AAS_TraceBoundingBox(org, end, presenceType, entNum);
      if (visualize) {
        if (trace.startSolid) {
          botimport.Print(PRT_MESSAGE, "PredictMovement: start solid\n");
        }
        AAS_DebugLine(org, trace.endPos, PREDICT_LINE_COLOR);
      }
      if (stopEvent & (PSTOP_ENTERAREA | PSTOP_TOUCHJUMPPAD | PSTOP_TOUCHTELEPORTER |
                       PSTOP_TOUCHCLUSTERPORTAL)) {
        // Runs before org advances, so the line from org to trace.endPos is just the stretch
        // travelled in this pass. At most 20 areas of it are looked at. Each area can give one
        // event, and the entered-area test comes first.
        int areas[20];
        vec3_t points[20];
        const int numAreas = AAS_TraceAreas(org, trace.endPos, areas, points, 20);
        for (int i = 0; i < numAreas; i++) {
          const int contents = aasworld.areaSettings[areas[i]].contents;
          int event = 0;
          if ((stopEvent & PSTOP_ENTERAREA) && areas[i] == stopAreaNum) {
            event = PSTOP_ENTERAREA;
          } else if ((stopEvent & PSTOP_TOUCHJUMPPAD) && n > 0 && (contents & AREACONT_JUMPPAD)) {
            // a jump starts in the pad's own area: only a later frame can touch one
            event = PSTOP_TOUCHJUMPPAD;
          } else if ((stopEvent & PSTOP_TOUCHTELEPORTER) && (contents & AREACONT_TELEPORTER)) {
            event = PSTOP_TOUCHTELEPORTER;
          } else if ((stopEvent & PSTOP_TOUCHCLUSTERPORTAL) &&
                     (contents & AREACONT_CLUSTERPORTAL)) {
            event = PSTOP_TOUCHCLUSTERPORTAL;
          }
          if (event) {
            return AAS_StopPrediction(move, points[i], areas[i], frameVel, frameTime, &trace,
                                      presenceType, event, 0, n);
          }
        }
      }
      if (stopEvent & PSTOP_HITBOX) {
        vec3_t presMins, presMaxs, boxMins, boxMaxs;
        AAS_PresenceTypeBoundingBox(presenceType, presMins, presMaxs);
        // Grows the target by the player's box so the move can be tested as a line of the origin
        // alone. With a target maximum of 4 and a player minimum of -15, the grown side lies at
        // 19.
        VectorSubtract(mins, presMaxs, boxMins);
        VectorSubtract(maxs, presMins, boxMaxs);
        // with a target box the move ends where it was stopped, without sliding on
        trace.fraction = 1;
        bool apart = false;
        // Both ends beyond the same side on one axis mean the line cannot touch the box.
        for (int i = 0; i < 3; i++) {
          if ((org[i] < boxMins[i] && trace.endPos[i] < boxMins[i]) ||
              (org[i] > boxMaxs[i] && trace.endPos[i] > boxMaxs[i])) {
            apart = true;
          }
        }
        if (!apart) {
          vec3_t dir;
          VectorSubtract(trace.endPos, org, dir);
          // For each axis, intersects the line with the side facing the movement and accepts the
          // hit when it lies within the box on the other two axes. Moving from 0 to 10 against a
          // side at 4 gives f = 0.4. An axis with almost no movement is skipped because f divides
          // by it.
          for (int i = 0; i < 3; i++) {
            if (std::fabs(dir[i]) < 0.001f) {
              continue;
            }
            const float plane = dir[i] > 0 ? boxMins[i] : boxMaxs[i];
            const float f = (org[i] - plane) / (org[i] - trace.endPos[i]);
            vec3_t hit;
            VectorMA(org, f, dir, hit);
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            if (hit[j] > boxMins[j] && hit[j] < boxMaxs[j] && hit[k] > boxMins[k] &&
                hit[k] < boxMaxs[k]) {
              // The stored trace has to describe the contact with the target box, not the world
              // surface the original trace may have hit.
              trace.startSolid = 0;
              trace.ent = 0;
              trace.area = 0;
              trace.planeNum = 0;
              trace.fraction = f;
              VectorCopy(hit, trace.endPos);
              return AAS_StopPrediction(move, hit, -1, frameVel, frameTime, &trace, presenceType,
                                        PSTOP_HITBOX, 0, n);
            }
          }
        }
      }
      VectorCopy(trace.endPos, org);
      if (trace.fraction < 1) {
        const aasPlane_t &plane = *AAS_PlaneByNum(trace.planeNum);
        if ((stopEvent & PSTOP_HITGROUNDAREA) && plane.normal[2] > s.phys_maxsteepness) {
          // Half a unit up, the point is clear of the floor plane, where the area lookup could be
          // ambiguous.
          const vec3_t up = {org[0], org[1], org[2] + 0.5f};
          if (AAS_PointAreaNum(up) == stopAreaNum) {
            return AAS_StopPrediction(move, up, stopAreaNum, frameVel, frameTime, &trace,
                                      presenceType, PSTOP_HITGROUNDAREA, 0, n);
          }
        }
        bool stepped = false;
        // Only an exactly vertical plane is tried as a step, and not in the jump frame or the two
        // after it, so that a jump along a wall is not cut short by being set down on a ledge.
        if (plane.normal[2] == 0 && (jumpFrame < 0 || n - jumpFrame > 2)) {
          // against a wall: try the same move from a step higher, coming down on the top
          vec3_t stepEnd, stepStart;
          // A quarter unit into the wall puts the downward trace over the top of the step instead
          // of along its face. Starting in solid means the obstacle is higher than phys_maxstep,
          // and no hit means there is nothing to stand on.
          VectorMA(org, -0.25f, plane.normal, stepEnd);
          VectorCopy(stepEnd, stepStart);
          stepStart[2] += s.phys_maxstep;
          const aasTrace_t step = AAS_TraceBoundingBox(stepStart, stepEnd, presenceType, entNum);
          if (!step.startSolid && step.fraction < 1 &&
              AAS_PlaneByNum(step.planeNum)->normal[2] > s.phys_maxsteepness) {
            vec3_t target;
            // What remains is measured from the step to the point this pass was heading for. With
            // 10 units to go and the step found 4.25 along, 5.75 are left. The vertical part is
            // dropped so that the next pass moves level over the top.
            VectorAdd(passStart, left, target);
            VectorSubtract(target, step.endPos, left);
            left[2] = 0;
            frameVel[2] = 0;
            if (visualize && step.endPos[2] - org[2] > 0.125f) {
              const vec3_t top = {org[0], org[1], step.endPos[2]};
              AAS_DebugLine(org, top, PREDICT_STEP_COLOR);
            }
            org[2] = step.endPos[2];
            stepped = true;
          }
        }
        if (!stepped) {
          // slide along the plane
          vec3_t oldVel;
          VectorCopy(frameVel, oldVel);
          // Takes out the part that goes into the plane and keeps the part along it. On a flat
          // floor a move of (10, 0, -8) becomes (10, 0, 0). Both vectors need this: left for the
          // next pass, frameVel for the next frame and the landing test.
          const float leftInto = DotProduct(left, plane.normal);
          VectorMA(left, -leftInto, plane.normal, left);
          const float velInto = DotProduct(frameVel, plane.normal);
          VectorMA(frameVel, -velInto, plane.normal, frameVel);
          if (plane.normal[2] > s.phys_maxsteepness) {
            onGround = 1;
          }
          if (stopEvent & PSTOP_GROUNDDAMAGE) {
            // Judges a landing by the vertical speed the plane took away, in units per frame. Off
            // the ground, against a plane too steep to stand on, the full falling speed counts
            // instead. A fall of 70 onto a flat floor gives 700 squared times 0.0001, or 49, and
            // stops; a fall of 60 gives 36 and goes on. In water it never stops.
            float delta = 0;
            if (oldVel[2] < 0 && frameVel[2] > oldVel[2] && !onGround) {
              delta = oldVel[2];
            } else if (onGround) {
              delta = frameVel[2] - oldVel[2];
            }
            if (delta) {
              delta = delta * 10;
              delta = delta * delta * 0.0001f;
              if (swimming) {
                delta = 0;
              }
              if (delta > 40) {
                // this event keeps the velocity per frame
                AAS_StopPrediction(move, org, -1, frameVel, frameTime, &trace, presenceType,
                                   PSTOP_GROUNDDAMAGE, 0, n);
                VectorCopy(frameVel, move->velocity);
                return 1;
              }
            }
          }
        }
      }
      // Corners can bounce the move between planes without end. On this exit move is still as
      // cleared at the start, so its contents mean nothing.
      if (++passes > PREDICT_MAX_PASSES) {
        return 0;
      }
    } while (trace.fraction < 1);

    // Fast upward movement skips the liquid test, so a jump out of water or lava is not stopped as
    // it begins. A default jump starts at 24 units per frame and loses 8 each frame, so its third
    // frame is the first one tested.
    if (frameVel[2] <= 10) {
      const vec3_t below = {org[0], org[1], org[2] - 22};
      const int pointContents = AAS_PointContents(below);
      const int areaNum = AAS_PointAreaNum(org);
      // A point outside the areas gives area 0 and counts as having no area contents; the point
      // contents can still raise an event.
      const int areaContents = areaNum ? aasworld.areaSettings[areaNum].contents : 0;
      int found = 0;
      if ((pointContents & CONTENTS_SLIME) || (areaContents & AREACONT_SLIME)) {
        found |= PSTOP_ENTERSLIME;
      }
      if ((pointContents & CONTENTS_WATER) || (areaContents & AREACONT_WATER)) {
        found |= PSTOP_ENTERWATER;
      }
      if ((pointContents & CONTENTS_LAVA) || (areaContents & AREACONT_LAVA)) {
        found |= PSTOP_ENTERLAVA;
      }
      // Several liquids can be found at once, so stopEvent in the result may hold more than one
      // bit. No trace is passed, and the one in the result stays cleared.
      if (found & stopEvent) {
        return AAS_StopPrediction(move, org, areaNum, frameVel, frameTime, nullptr, presenceType,
                                  found & stopEvent, pointContents, n);
      }
    }
    // Overrides whatever the collision passes set and becomes the ground state of the next frame.
    onGround = AAS_OnGround(org, presenceType, entNum);
    if (onGround) {
      if (stopEvent & PSTOP_HITGROUND) {
        return AAS_StopPrediction(move, org, -1, frameVel, frameTime, &trace, presenceType,
                                  PSTOP_HITGROUND, 0, n);
      }
    } else if (stopEvent & PSTOP_LEAVEGROUND) {
      return AAS_StopPrediction(move, org, -1, frameVel, frameTime, &trace, presenceType,
                                PSTOP_LEAVEGROUND, 0, n);
    } else if (stopEvent & PSTOP_GAP) {
      // Reached only in the air and when PSTOP_LEAVEGROUND was not requested. With the defaults it
      // looks 81 units down and calls it a gap when the floor is more than 20 below, unless there
      // is water at the bottom. The end point is where the frame began, before the box went over
      // the edge.
      const vec3_t down = {org[0], org[1], org[2] - 48 - s.phys_maxbarrier};
      const aasTrace_t gap = AAS_TraceBoundingBox(org, down, PRES_CROUCH, -1);
      if (!gap.startSolid && gap.endPos[2] < org[2] - s.phys_maxstep - 1 &&
          !(AAS_PointContents(down) & CONTENTS_WATER)) {
        return AAS_StopPrediction(move, frameStart, -1, frameVel, frameTime, &trace,
                                  presenceType, PSTOP_GAP, 0, n);
      }
    }
  }
  // The frame limit was reached without an event. With no areas loaded the loop never ran, so this
  // reports the lifted origin, area 0 and time 0.
  VectorCopy(org, move->endPos);
  move->endArea = aasworld.loaded ? AAS_PointAreaNum(org) : 0;
  VectorScale(frameVel, 1 / frameTime, move->velocity);
  move->presenceType = presenceType;
  move->stopEvent = 0;
  move->frames = n;
  move->time = n * frameTime;
  return 1;
}

int AAS_PredictClientMovement(aasPredictedMove_t *move, int entNum, const vec3_t origin,
                              int presenceType, int onGround, const vec3_t velocity,
                              const vec3_t cmdMove, int cmdFrames, int maxFrames, float frameTime,
                              int stopEvent, int stopAreaNum, int visualize) {
  // This box matters only if stopEvent holds PSTOP_HITBOX; the other events ignore it.
  const vec3_t mins = {-4, -4, -4}, maxs = {4, 4, 4};
  return PredictMovement(move, entNum, origin, presenceType, onGround, velocity, cmdMove,
                         cmdFrames, maxFrames, frameTime, stopEvent, stopAreaNum, mins, maxs,
                         visualize);
}

int AAS_PredictMovementToBox(aasPredictedMove_t *move, int entNum, const vec3_t origin,
                             int presenceType, int onGround, const vec3_t velocity,
                             const vec3_t cmdMove, int cmdFrames, int maxFrames, float frameTime,
                             const vec3_t mins, const vec3_t maxs, int visualize) {
  // The box is the only event, so a move that misses it runs to maxFrames and ends with stopEvent
  // 0.
  return PredictMovement(move, entNum, origin, presenceType, onGround, velocity, cmdMove,
                         cmdFrames, maxFrames, frameTime, PSTOP_HITBOX, 0, mins, maxs, visualize);
}

// Simulates a player running away from the jump's landing side, beginning at the jump point, and
// takes the place reached as the start of the run-up. The command lasts one frame and the
// prediction at most two. On flat ground the first frame reaches 320 units per second and friction
// cuts that to 128 in the second.
void AAS_JumpRunStart(const aasReachability_t *reach, vec3_t runStart) {
  vec3_t dir;
  VectorSubtract(reach->start, reach->end, dir);
  dir[2] = 0;
  VectorNormalize(dir);
  vec3_t start, cmdMove;
  VectorCopy(reach->start, start);
  start[2] += 1;
  VectorScale(dir, 400, cmdMove);
  const vec3_t zero = {0, 0, 0};
  aasPredictedMove_t move;
  AAS_PredictClientMovement(&move, -1, start, PRES_NORMAL, 1, zero, cmdMove, 1, 2, 0.1f,
                            PSTOP_ENTERWATER | PSTOP_ENTERSLIME | PSTOP_ENTERLAVA |
                                PSTOP_GROUNDDAMAGE | PSTOP_GAP,
                            0, 0);
  VectorCopy(move.endPos, runStart);
  // Backing into slime or lava or taking a hard fall makes the reached place useless, so the
  // run-up shrinks to the jump point. A gap or water keeps the predicted place, and for a gap that
  // is the last position before the edge.
  if (move.stopEvent & (PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE)) {
    VectorCopy(start, runStart);
  }
}
