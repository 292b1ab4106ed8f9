// The reachability passes for special geometry and map entities: ladders (per pair of
// areas), and in the storing frame teleporters, lifts, bobbing platforms and jump
// pads; the weapon jumps and the grapple run per pair; the weapon-jump areas are
// marked when a computation starts.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_debug.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reach_local.h"
#include "botlib/be_aas_reachgeom.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"

using namespace aasreach;

namespace {

// What ends a flight without steering, out of a teleporter or off a jump pad: ground, liquids,
// fall damage, or the next pad or teleporter.
const int kFlightStops = PSTOP_HITGROUND | PSTOP_ENTERWATER | PSTOP_ENTERSLIME | PSTOP_ENTERLAVA |
                         PSTOP_GROUNDDAMAGE | PSTOP_TOUCHJUMPPAD | PSTOP_TOUCHTELEPORTER;

bool EntityIs(int ent, const char *classname) {
  char value[128];
  return AAS_BSPEntityString(ent, "classname", value, sizeof(value)) && !strcmp(value, classname);
}

// The first entity whose "targetname" is the text, or 0.
int FindTarget(const char *target) {
  // The walk begins after entity 0, which leaves 0 free to mean that no entity has the name.
  char value[128];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (AAS_BSPEntityString(ent, "targetname", value, sizeof(value)) && !strcmp(value, target)) return ent;
  }
  return 0;
}

// The inline model number of the "model" key ("*3" is 3); 0 when empty.
int ModelNumber(const char *model) { return model[0] ? atoi(model + 1) : 0; }

// The bounds come back relative to the model's origin, so the origin is added to both corners to
// get the box in the world. No rotation is applied.
void ModelBox(int ent, vec3_t absMins, vec3_t absMaxs, vec3_t origin) {
  char model[128];
  AAS_BSPEntityString(ent, "model", model, sizeof(model));
  const vec3_t angles = {0, 0, 0};
  vec3_t mins, maxs;
  AAS_BSPModelBounds(ModelNumber(model), angles, mins, maxs, origin);
  VectorAdd(mins, origin, absMins);
  VectorAdd(maxs, origin, absMaxs);
}

// A mover's inline model number from its "model" key, or 0 with the message.
int MoverModel(int ent, const char *classname) {
  char model[128];
  if (!AAS_BSPEntityString(ent, "model", model, sizeof(model))) {
    botimport.Print(PRT_ERROR, "%s without model\n", classname);
    return 0;
  }
  // Model 0 is the world itself, so a mover has to name 1 or higher. Callers skip the entity when
  // they get 0.
  const int modelNum = ModelNumber(model);
  if (modelNum <= 0) botimport.Print(PRT_ERROR, "%s with invalid model number\n", classname);
  return modelNum > 0 ? modelNum : 0;
}

// The ground under an area's centre for the weapon jump and the grapple; false when
// the trace starts in solid.
bool GroundUnderCenter(int a, vec3_t ground) {
  const float *p = Area(a).center;
  // A centre outside the areas is logged but still traced; starting in solid is what makes the
  // call fail. If nothing is hit, ground is the end of the 1000 unit drop.
  if (!AAS_PointAreaNum(p)) Log_Write("area %d center %f %f %f in solid?\r\n", a, p[0], p[1], p[2]);
  vec3_t down;
  VectorCopy(p, down);
  down[2] -= 1000;
  const aasTrace_t tr = AAS_TraceBoundingBox(p, down, PRES_CROUCH, -1);
  if (tr.startSolid) return false;
  VectorCopy(tr.endPos, ground);
  return true;
}

}  // namespace

// ================================================================ ladders

int AAS_ReachLadder(int a, int b) {
  // Takes the best pair of ladder faces that share an edge and tells three cases apart: climbing
  // on between two vertical faces, leaving at the top where b's face is also floor, and getting on
  // at the foot. The first two link a and b both ways. The last links a with the area found under
  // the ladder, whatever b is.
  if (!Flags(a, AREAFL_LADDER) || !Flags(b, AREAFL_LADDER)) return 0;
  float bestArea1 = -9999, bestArea2 = -9999;
  int face1 = 0, face2 = 0, edge = 0;
  for (int i = 0; i < Area(a).numFaces; i++) {
    const int fa = AreaFace(a, i);
    const aasFace_t &f1 = Face(fa);
    if (!(f1.faceFlags & FACEFL_LADDER)) continue;
    for (int j = 0; j < Area(b).numFaces; j++) {
      const int fb = AreaFace(b, j);
      const aasFace_t &f2 = Face(fb);
      if (!(f2.faceFlags & FACEFL_LADDER)) continue;
      int shared = 0;
      for (int k = 0; k < f1.numEdges && !shared; k++) {
        for (int l = 0; l < f2.numEdges; l++) {
          if (std::abs(FaceEdge(f1, k)) == std::abs(FaceEdge(f2, l))) {
            shared = FaceEdge(f1, k);
            break;
          }
        }
      }
      if (!shared) continue;
      const float area1 = AAS_FaceArea(&f1), area2 = AAS_FaceArea(&f2);
      // Both faces must beat the record, so a pair with one larger and one smaller face does not
      // replace it. The start of -9999 lets the first pair in.
      if (area1 > bestArea1 && area2 > bestArea2) {
        bestArea1 = area1;
        bestArea2 = area2;
        face1 = fa;
        face2 = fb;
        edge = shared;
      }
    }
  }
  if (!edge) return 0;
  const float *va, *vb;
  EdgeVerts(edge, &va, &vb);
  vec3_t d, n, mid, lo, hi;
  VectorSubtract(vb, va, d);
  const aasPlane_t &p1 = Plane(Face(face1).planeNum ^ (face1 < 0 ? 1 : 0));
  const aasPlane_t &p2 = Plane(Face(face2).planeNum ^ (face2 < 0 ? 1 : 0));
  // The normal crossed with the edge runs within the ladder face, square to the edge. 32 units
  // each way from the middle give lo on a's side and hi on b's, from which the links between the
  // two faces start.
  CrossProduct(p1.normal, d, n);
  VectorNormalize(n);
  for (int c = 0; c < 3; c++) mid[c] = (va[c] + vb[c]) * 0.5f;
  VectorMA(mid, -32, n, lo);
  VectorMA(mid, 32, n, hi);
  const bool vert1 = std::fabs(p1.normal[2]) < 0.1f, vert2 = std::fabs(p2.normal[2]) < 0.1f;
  if (!vert1) return 0;  // neither vertical, or only the destination's face
  const int absEdge = std::abs(edge);
  // The faces must look in about the same direction and the edge be nearly level, its ends less
  // than 0.7 apart in height. Both ends are moved 3 units against the normal, into the ladder, so
  // that someone heading there stays against it.
  if (vert2 && DotProduct(p1.normal, p2.normal) > 0.7f && std::fabs(d[2]) < 0.7f) {
    vec3_t end;
    VectorMA(hi, -3, p1.normal, end);
    if (!AddLink(a, b, face1, absEdge, lo, end, TRAV_LADDER, 10)) return 1;
    VectorMA(lo, -3, p1.normal, end);
    AddLink(b, a, face2, absEdge, hi, end, TRAV_LADDER, 10);
    return 1;
  }
  // This is the top of the ladder. The way up ends 15 units in over the floor and 16 higher; the
  // way down is stored as walking off the ledge, from hi to lo.
  if (Face(face2).faceFlags & FACEFL_GROUND) {
    vec3_t end;
    VectorMA(hi, -15, p1.normal, end);
    end[2] += 16;
    if (!AddLink(a, b, face1, absEdge, lo, end, TRAV_LADDER, 10)) return 1;
    AddLink(b, a, face2, absEdge, hi, lo, TRAV_WALKOFFLEDGE, 10);
    return 1;
  }
  // below the ladder
  const aasFace_t &f1 = Face(face1);
  // Neither case fits, so the foot is looked for: the edge of a's ladder face whose middle is
  // lowest.
  float lowest = 99999;
  int lowEdge = 0;
  vec3_t low{};
  for (int k = 0; k < f1.numEdges; k++) {
    const float *x, *y;
    EdgeVerts(FaceEdge(f1, k), &x, &y);
    const float z = (x[2] + y[2]) * 0.5f;
    if (z < lowest) {
      lowest = z;
      lowEdge = std::abs(FaceEdge(f1, k));
      for (int c = 0; c < 3; c++) low[c] = (x[c] + y[c]) * 0.5f;
    }
  }
  const float *normal = Plane(f1.planeNum).normal;
  vec3_t s, from, to;
  VectorMA(low, 5, normal, s);
  VectorCopy(s, from);
  from[2] += 5;
  VectorCopy(s, to);
  to[2] -= 100;
  // The box starts 5 above the point in front of that edge and falls to 100 below it. Where it
  // stops, raised by 1, gives the area from which the ladder is mounted.
  const aasTrace_t tr = AAS_TraceBoundingBox(from, to, PRES_NORMAL, -1);
  vec3_t drop;
  VectorCopy(tr.endPos, drop);
  drop[2] += 1;
  const int x = AAS_PointAreaNum(drop);
  if (!x || x == a) return 0;
  // A vertical ladder face in the area below means the ladder goes on there, so this is not its
  // foot.
  for (int i = 0; i < Area(x).numFaces; i++) {
    const aasFace_t &f = Face(AreaFace(x, i));
    if ((f.faceFlags & FACEFL_LADDER) && std::fabs(Plane(f.planeNum).normal[2]) < 0.1f) return 0;
  }
  if (AAS_ReachLinkExists(a, x) || AAS_ReachLinkExists(x, a)) return 0;
  // The way back up is a jump, so the foot must be lower than a jump's apex. With s at height 40
  // and drop at 9 the gap is 45 - 9 = 36.
  if (!((s[2] + 5) - drop[2] < AAS_JumpApexHeight(aassettings.phys_jumpvel))) return 0;
  if (!AddLink(a, x, face1, lowEdge, low, drop, TRAV_LADDER, 10)) return 1;
  vec3_t back;
  VectorMA(low, -5, normal, back);
  back[2] += 10;
  AddLink(x, a, face1, lowEdge, drop, back, TRAV_JUMP, 10);
  return 1;
}

// ================================================================ teleporters

void AAS_ReachTeleporters(void) {
  // Follows each trigger to its destination, works out where a player comes to rest there, and
  // links the teleporter areas touched by the trigger's box to that place. A trigger whose target
  // or destination can't be found is skipped.
  char target[128], model[128], value[128];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    const bool multiple = EntityIs(ent, "trigger_multiple");
    if (!multiple && !EntityIs(ent, "trigger_teleport")) continue;
    const char *kind = multiple ? "trigger_multiple" : "trigger_teleport";
    AAS_BSPEntityString(ent, "model", model, sizeof(model));
    botimport.Print(PRT_MESSAGE, "%s model = \"%s\"\n", kind, model);
    vec3_t absMins, absMaxs, origin;
    ModelBox(ent, absMins, absMaxs, origin);
    if (!AAS_BSPEntityString(ent, "target", target, sizeof(target))) {
      botimport.Print(PRT_ERROR, "%s at %1.0f %1.0f %1.0f without target\n", kind, origin[0], origin[1], origin[2]);
      continue;
    }
    // A trigger_multiple teleports by way of a target_teleporter, which adds a hop. One that fires
    // something else has no such relay and is passed over without a message. The relay's target
    // overwrites the trigger's, so both kinds share the lookup that follows.
    if (multiple) {
      int relay = 0;
      for (int t = AAS_NextBSPEntity(0); t && !relay; t = AAS_NextBSPEntity(t)) {
        if (EntityIs(t, "target_teleporter") && AAS_BSPEntityString(t, "targetname", value, sizeof(value)) &&
            !strcmp(value, target)) {
          relay = t;
        }
      }
      if (!relay) continue;
      if (!AAS_BSPEntityString(relay, "target", target, sizeof(target))) {
        botimport.Print(PRT_ERROR, "target_teleporter without target\n");
        continue;
      }
    }
    const int dest = FindTarget(target);
    if (!dest) {
      botimport.Print(PRT_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
      continue;
    }
    vec3_t p;
    if (!AAS_BSPEntityVector(dest, "origin", p)) {
      botimport.Print(PRT_ERROR, "teleporter destination (%s) without origin\n", target);
      continue;
    }
    int x = AAS_PointAreaNum(p);
    // A destination inside a teleporter or jump pad area is kept as it stands. Elsewhere the exit
    // is predicted, and both the area and the end point are replaced by where the player comes to
    // rest.
    if (!Contents(x, AREACONT_TELEPORTER | AREACONT_JUMPPAD)) {
      vec3_t down;
      VectorCopy(p, down);
      down[2] -= 64;
      const aasTrace_t tr = AAS_TraceBoundingBox(p, down, PRES_CROUCH, -1);
      // The trace serves to find a destination in solid. Its end point is not used, since the
      // prediction gives the resting place.
      if (tr.startSolid) {
        botimport.Print(PRT_ERROR, "teleporter destination (%s) in solid\n", target);
        continue;
      }
      float angle = 0;
      AAS_BSPEntityFloat(dest, "angle", &angle);
      vec3_t velocity = {0, 0, 0};
      // With an angle the player leaves at 400 along that heading, so 90 gives (0, 400, 0). A
      // missing or zero angle leaves no sideways speed.
      if (angle) {
        const vec3_t angles = {0, angle, 0};
        AngleVectors(angles, velocity, nullptr, nullptr);
        VectorScale(velocity, 400, velocity);
      }
      const vec3_t cmd = {0, 0, 0};
      aasPredictedMove_t move;
      AAS_PredictClientMovement(&move, -1, p, PRES_NORMAL, 0, velocity, cmd, 0, 30, 0.1f, kFlightStops, 0, 0);
      x = AAS_PointAreaNum(move.endPos);
      VectorCopy(move.endPos, p);
      // The warning does not stop the link, which then ends in the slime or lava.
      if (move.stopEvent & (PSTOP_ENTERSLIME | PSTOP_ENTERLAVA)) {
        botimport.Print(PRT_WARNING, "teleported into slime or lava at dest %s\n", target);
      }
    }
    aasAreaLink_t *areas = AAS_LinkEntityBox(absMins, absMaxs, -1, PRES_CROUCH);
    if (!areas) botimport.Print(PRT_MESSAGE, "trigger_multiple not in any area\n");
    vec3_t center;
    for (int c = 0; c < 3; c++) center[c] = (absMins[c] + absMaxs[c]) * 0.5f;
    const int team = AAS_NotTeamTravelBits(ent);
    // The box also touches areas that are not part of the teleporter, and those get no link. A
    // spent pool leaves the loop by break, not return, so that the list is still released.
    for (aasAreaLink_t *l = areas; l; l = l->nextEntity) {
      if (!Contents(l->areaNum, AREACONT_TELEPORTER)) continue;
      if (!AddLink(l->areaNum, x, 0, 0, center, p, TRAV_TELEPORT | team, (int)aassettings.rs_teleport)) break;
    }
    AAS_UnlinkAreaList(areas);
  }
}

// ================================================================ lifts

void AAS_ReachElevators(void) {
  // Takes nine starting places for each lift, eight round its low position and one over its
  // centre, and looks from each for landing areas round the high position. Pairs found this way
  // become elevator links.
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!EntityIs(ent, "func_plat")) continue;
    const int modelNum = MoverModel(ent, "func_plat");
    if (!modelNum) continue;
    const vec3_t angles = {0, 0, 0};
    vec3_t mins, maxs, modelOrigin, o;
    AAS_BSPModelBounds(modelNum, angles, mins, maxs, modelOrigin);
    AAS_BSPEntityVector(ent, "origin", o);
    float lip = 0, height = 0, speed = 0;
    AAS_BSPEntityFloat(ent, "lip", &lip);
    // Keys that are missing or 0 take defaults. A model from 0 to 128 with a lip of 8 gets a
    // height of 120, which puts top at 128 and bottom at 8.
    if (!lip) lip = 8;
    AAS_BSPEntityFloat(ent, "height", &height);
    if (!height) height = maxs[2] - (mins[2] + lip);
    AAS_BSPEntityFloat(ent, "speed", &speed);
    if (!speed) speed = 200;
    const float cx = (mins[0] + maxs[0]) * 0.5f + o[0], cy = (mins[1] + maxs[1]) * 0.5f + o[1];
    const float top = maxs[2], bottom = top - height;
    const float mx = cx - o[0], my = cy - o[1];
    // Grown by 1 so that the first sample points lie just outside the lift.
    for (int c = 0; c < 3; c++) {
      mins[c] -= 1;
      maxs[c] += 1;
    }
    const int team = AAS_NotTeamTravelBits(ent);
    for (int sample = 0; sample < 9; sample++) {
      int lower = 0;
      vec3_t startPoint;
      if (sample < 8) {
        const float xs[8] = {mins[0], mx, maxs[0], mx, mins[0], maxs[0], maxs[0], mins[0]};
        const float ys[8] = {my, maxs[1], my, mins[1], maxs[1], maxs[1], mins[1], mins[1]};
        // Probes 16 heights from bottom + 18 to bottom + 78 and keeps the lowest in a grounded or
        // liquid area, so the floor beside the lift need not be exactly level with it.
        for (int h = 0; h < 16 && !lower; h++) {
          VectorSet(startPoint, o[0] + xs[sample], o[1] + ys[sample], bottom + 18 + 4 * h);
          const int area = AAS_PointAreaNum(startPoint);
          if (area && Flags(area, AREAFL_GROUNDED | AREAFL_LIQUID)) lower = area;
        }
        if (!lower) continue;
      } else {
        // The last sample stands for a player over the lift itself: the area is taken above its
        // high position, the start point above its low one.
        const vec3_t above = {cx, cy, top + 26};
        lower = AAS_PointAreaNum(above);
        if (!lower) break;
        VectorSet(startPoint, cx, cy, bottom + 26);
      }
      // Each pass widens the ring by 4. The passes end after the first ring that gave a link, so
      // nearer landing areas are preferred.
      for (int pass = 0; pass < 3; pass++) {
        for (int c = 0; c < 3; c++) {
          mins[c] -= 4;
          maxs[c] += 4;
        }
        bool made = false;
        const float xs[8] = {mins[0], mx, maxs[0], mx, mins[0], maxs[0], maxs[0], mins[0]};
        const float ys[8] = {my, maxs[1], my, mins[1], maxs[1], maxs[1], mins[1], mins[1]};
        for (int t = 0; t < 8; t++) {
          for (int h = 0; h < 16; h++) {
            vec3_t topPoint = {o[0] + xs[t], o[1] + ys[t], top + 18 + 4 * h};
            const int upper = AAS_PointAreaNum(topPoint);
            if (!upper || !Flags(upper, AREAFL_GROUNDED | AREAFL_LIQUID)) continue;
            const vec3_t from = {cx, cy, top + 34};
            vec3_t to;
            VectorCopy(topPoint, to);
            to[2] += 1;
            // A crouching box must pass from above the middle of the raised lift to 1 above the
            // landing point. If it is blocked, the next height is tried.
            const aasTrace_t tr = AAS_TraceBoundingBox(from, to, PRES_CROUCH, -1);
            if (tr.startSolid || tr.fraction < 1) continue;
            // Here the spot is given up without trying greater heights: its area is the starting
            // one, has no floor, or is linked already.
            if (upper == lower || !Flags(upper, AREAFL_GROUNDED) || AAS_ReachLinkExists(lower, upper)) break;
            const vec3_t base = {cx, cy, bottom + 2};
            vec3_t v, s;
            // Draws the start back by up to 24 units from the lift's centre. The direction
            // includes height, so the sideways part can be shorter. A start still within the
            // widened box would be in the lift's path and gets no link.
            VectorSubtract(startPoint, base, v);
            VectorNormalize(v);
            VectorCopy(startPoint, s);
            s[0] += 24 * v[0];
            s[1] += 24 * v[1];
            bool inside = true;
            for (int c = 0; c < 3; c++) {
              if (s[c] < mins[c] + o[c] || s[c] > maxs[c] + o[c]) inside = false;
            }
            if (inside) break;
            // A lift has no face or edge to name, so these fields carry the model number and the
            // height of travel. A height of 120 at speed 200 costs 60 plus the starting cost.
            if (!AddLink(lower, upper, modelNum, (int)height, s, topPoint, TRAV_ELEVATOR | team,
                         height * 100 / speed + aassettings.rs_startelevator)) {
              return;
            }
            made = true;
            break;
          }
        }
        if (made) break;
      }
    }
  }
}

// ================================================================ bobbing platforms

namespace {

// Links between the areas round a platform's top and the platform: from an area onto
// it when entering, off it onto an area when leaving. Each draws a permanent line.
aasReachLink_t *AAS_FuncBobPlatformLinks(const vec3_t corners[4], const aasPlane_t *plane, bool entering) {
  // The links go into a list of their own that is attached to no area, and the caller has to free
  // it. areaNum is the area beside the platform in both directions. The corners must go round the
  // rectangle in order, because an edge is taken from each one to the next.
  aasReachLink_t *list = nullptr;
  const float reach = 2 * AAS_JumpReachDistance(aassettings.phys_jumpvel);
  for (int i = 1; i < aasworld.numAreas; i++) {
    float best = 999999;
    int bestFace = 0;
    vec3_t s1{}, s2{}, e1{}, e2{};
    for (int j = 0; j < Area(i).numFaces; j++) {
      const int fnum = std::abs(AreaFace(i, j));
      const aasFace_t &f = aasworld.faces[fnum];
      if (!(f.faceFlags & FACEFL_GROUND)) continue;
      for (int k = 0; k < f.numEdges; k++) {
        const aasEdge_t &e = aasworld.edges[std::abs(FaceEdge(f, k))];
        for (int c = 0; c < 4; c++) {
          const float before = best;
          best = AAS_NearestEdgePoints(aasworld.vertexes[e.v[0]].xyz, aasworld.vertexes[e.v[1]].xyz, corners[c],
                                       corners[(c + 1) % 4], &Plane(f.planeNum), plane, s1, s2, e1, e2, best);
          // A smaller best means this pair is closer than those before, so the points now belong
          // to this face.
          if (best < before) bestFace = fnum;
        }
      }
    }
    if (best > 192) continue;
    vec3_t start, end;
    for (int c = 0; c < 3; c++) {
      start[c] = (s1[c] + s2[c]) * 0.5f;
      end[c] = (e1[c] + e2[c]) * 0.5f;
    }
    // The points were measured from the area to the platform; leaving goes the other way, so they
    // change places.
    if (!entering) {
      vec3_t t;
      VectorCopy(start, t);
      VectorCopy(end, start);
      VectorCopy(t, end);
    }
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    // The way may climb 32 and drop 128 at most. Going from height 0 to 40 fails, as 0 is less
    // than 40 - 32 = 8.
    if (std::sqrt(dx * dx + dy * dy) > reach || start[2] < end[2] - 32 || end[2] < start[2] - 128) continue;
    float speed;
    // 1024 is 32 squared: a wider gap must be one that can be crossed by falling, without a jump.
    if (dx * dx + dy * dy > 1024.0001f && !AAS_HorizontalVelocityForJump(0, start, end, &speed)) continue;
    start[2] += 1;
    end[2] += 1;
    // The platform's end of the link, whichever direction is being built.
    const float *ref = entering ? end : start;
    vec3_t test = {ref[0], ref[1], 0};
    if (bestFace) {
      const aasPlane_t &fp = Plane(aasworld.faces[bestFace].planeNum);
      if (fp.normal[2] != 0) test[2] = (fp.dist - fp.normal[0] * test[0] - fp.normal[1] * test[1]) / fp.normal[2];
      test[2] -= ref[2];
    }
    // If the platform's point is outside the nearest floor face, the end may be at most 16 above
    // the start, tighter than the 32 allowed before.
    if (!AAS_PointInFace(bestFace, test, 0.1f) && end[2] - 16 > start[2]) continue;
    aasReachLink_t *l = AAS_AllocReachLink();
    // With the pool empty the links made so far are handed back, so the caller can still use and
    // free them.
    if (!l) return list;
    l->areaNum = i;
    VectorCopy(start, l->start);
    VectorCopy(end, l->end);
    l->next = list;
    list = l;
    AAS_PermanentLine(start, end, entering ? 1 : 2);
  }
  return list;
}

// Gives the temporary links back to the pool that the real ones come from. next is read first,
// because the link may not be touched after it is freed.
void FreeLinkList(aasReachLink_t *list) {
  while (list) {
    aasReachLink_t *next = list->next;
    AAS_FreeReachLink(list);
    list = next;
  }
}

}  // namespace

// A platform is boarded at one end of its travel and left at the other. The links onto it at the
// first end are paired with the links off it at the second, and a pair whose two outer points lie
// in areas becomes one link.
void AAS_ReachFuncBobbing(void) {
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!EntityIs(ent, "func_bobbing")) continue;
    float height = 0;
    AAS_BSPEntityFloat(ent, "height", &height);
    if (!height) height = 32;
    const int modelNum = MoverModel(ent, "func_bobbing");
    if (!modelNum) continue;
    int spawnflags = 0;
    AAS_BSPEntityInt(ent, "spawnflags", &spawnflags);
    const vec3_t angles = {0, 0, 0};
    vec3_t mins, maxs, modelOrigin, o;
    AAS_BSPModelBounds(modelNum, angles, mins, maxs, modelOrigin);
    AAS_BSPEntityVector(ent, "origin", o);
    vec3_t absMins, absMaxs, c;
    VectorAdd(mins, o, absMins);
    VectorAdd(maxs, o, absMaxs);
    for (int i = 0; i < 3; i++) c[i] = (absMins[i] + absMaxs[i]) * 0.5f;
    // Flag 1 moves the platform along x, flag 2 along y, neither along z; flag 1 wins if both are
    // set. It swings by height to either side, so a centre at 100 and a height of 32 give 68 and
    // 132.
    const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
    vec3_t pos[2];
    VectorCopy(c, pos[0]);
    VectorCopy(c, pos[1]);
    pos[0][axis] -= height;
    pos[1][axis] += height;
    Log_Write("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", modelNum,
              pos[0][0], pos[0][1], pos[0][2], pos[1][0], pos[1][1], pos[1][2]);
    vec3_t rect[2][4];
    aasPlane_t plane[2];
    bool inAreas = true;
    for (int p = 0; p < 2; p++) {
      // The rectangle lies 24 above the platform's top at each end of the travel. With the centre
      // at height 100 and the top at 108 that is 132.
      const float z = pos[p][2] + (absMaxs[2] - c[2]) + 24;
      const float hx = (absMaxs[0] - absMins[0]) * 0.5f, hy = (absMaxs[1] - absMins[1]) * 0.5f;
      VectorSet(rect[p][0], pos[p][0] + hx, pos[p][1] + hy, z);
      VectorSet(rect[p][1], pos[p][0] + hx, pos[p][1] - hy, z);
      VectorSet(rect[p][2], pos[p][0] - hx, pos[p][1] - hy, z);
      VectorSet(rect[p][3], pos[p][0] - hx, pos[p][1] + hy, z);
      memset(&plane[p], 0, sizeof(plane[p]));
      plane[p].normal[2] = 1;
      plane[p].dist = z;
      const vec3_t mid = {pos[p][0], pos[p][1], z};
      // A platform whose rectangle has its middle outside the areas, at either end, is left out
      // altogether.
      if (!AAS_PointAreaNum(mid)) inAreas = false;
    }
    if (!inAreas) continue;
    // packed in unsigned arithmetic: the low position may be negative
    const uint32_t lo = (uint32_t)(int32_t)pos[0][axis], hi = (uint32_t)(int32_t)pos[1][axis];
    const int team = AAS_NotTeamTravelBits(ent);
    // A platform moving sideways is linked in both directions, a vertical one from its low end to
    // its high end.
    const int passes = (spawnflags & 3) ? 2 : 1;
    bool spent = false;
    for (int pass = 0; pass < passes; pass++) {
      const int from = pass == 0 ? 0 : 1, to = 1 - from;
      aasReachLink_t *onto = AAS_FuncBobPlatformLinks(rect[from], &plane[from], true);
      aasReachLink_t *off = AAS_FuncBobPlatformLinks(rect[to], &plane[to], false);
      // The upper 16 bits hold the position where the platform is boarded, the lower 16 where it
      // is left. 64 and 192 give 64 * 65536 + 192 = 4194496. The mask keeps the sign bits of a
      // negative second value out of the upper half.
      const uint32_t packed = pass == 0 ? (lo << 16) | (hi & 0xffff) : (hi << 16) | (lo & 0xffff);
      for (aasReachLink_t *q = onto; q && !spent; q = q->next) {
        for (aasReachLink_t *r = off; r && !spent; r = r->next) {
          Log_Write("funcbob reach from area %d to %d\n", q->areaNum, r->areaNum);
          // w points from the platform's middle to the start, so the start is drawn back to wait
          // up to 16 units farther away. If a second area begins within that stretch, the point
          // where it is entered is used.
          vec3_t w = {q->start[0] - pos[from][0], q->start[1] - pos[from][1], 0};
          VectorNormalize(w);
          vec3_t a1, a2, points[10];
          VectorMA(q->start, 1, w, a1);
          a1[2] += 1;
          VectorMA(q->start, 16, w, a2);
          a2[2] += 1;
          int areas[10];
          const int n = AAS_TraceAreas(a1, a2, areas, points, 10);
          if (n == 1) {
            VectorCopy(a2, q->start);
          } else if (n > 1) {
            VectorCopy(points[1], q->start);
          }
          const int startArea = AAS_PointAreaNum(q->start), endArea = AAS_PointAreaNum(r->end);
          if (!startArea || !endArea) continue;
          // faceNum carries the spawnflags above the model number: flags 1 and model 5 give 65536
          // + 5 = 65541.
          if (!AddLink(q->areaNum, r->areaNum, (spawnflags << 16) | modelNum, (int32_t)packed, q->start, r->end,
                       TRAV_FUNCBOB | team, (int)aassettings.rs_funcbob)) {
            spent = true;
          }
        }
      }
      // Both loops end through their conditions when the pool is spent, so the temporary lists are
      // released in that case too.
      FreeLinkList(onto);
      FreeLinkList(off);
    }
  }
}

// ================================================================ jump pads

int AAS_JumpPadLaunchInfo(int ent, vec3_t launch, vec3_t absMins, vec3_t absMaxs, vec3_t velocity) {
  vec3_t origin, c;
  ModelBox(ent, absMins, absMaxs, origin);
  for (int i = 0; i < 3; i++) c[i] = (absMins[i] + absMaxs[i]) * 0.5f;
  vec3_t above;
  VectorCopy(c, above);
  above[2] += 64;
  // Lowers a crouching box from 64 above the trigger's centre, so that launch is where a player
  // touching the pad would be. If the box starts in solid, the centre itself is used.
  const aasTrace_t tr = AAS_TraceBoundingBox(above, c, PRES_CROUCH, -1);
  if (tr.startSolid) {
    botimport.Print(PRT_MESSAGE, "trigger_push start solid\n");
    VectorCopy(c, launch);
  } else {
    VectorCopy(tr.endPos, launch);
  }
  launch[2] += 0.125f;
  char target[128];
  AAS_BSPEntityString(ent, "target", target, sizeof(target));
  const int dest = FindTarget(target);
  if (!dest) {
    botimport.Print(PRT_MESSAGE, "trigger_push without target entity %s\n", target);
    return 0;
  }
  vec3_t t;
  AAS_BSPEntityVector(dest, "origin", t);
  const float g = aassettings.phys_gravity;
  // The target marks the top of the flight, so the time is that of a fall from its height. 100
  // units at gravity 800 give sqrt(0.25) = 0.5 and an upward speed of 400. A target level with the
  // centre gives 0 and one below it no number; both are refused.
  const float time = std::sqrt(2 * (t[2] - c[2]) / g);
  if (time == 0 || std::isnan(time)) {
    botimport.Print(PRT_MESSAGE, "trigger_push without time\n");
    return 0;
  }
  vec3_t v;
  VectorSubtract(t, c, v);
  const float len = VectorNormalize(v);
  // v times len is the plain offset again, so a target 200 away along x and 0.5 seconds up gets
  // 200 * 1.1 / 0.5 = 440.
  VectorSet(velocity, v[0] * 1.1f * len / time, v[1] * 1.1f * len / time, time * g);
  return 1;
}

namespace {

// The areas of a pad's box (grown by the crouch box), or none with the message when
// no jump pad area is among them.
aasAreaLink_t *JumpPadAreas(const vec3_t absMins, const vec3_t absMaxs) {
  aasAreaLink_t *areas = AAS_LinkEntityBox(absMins, absMaxs, -1, PRES_CROUCH);
  for (aasAreaLink_t *l = areas; l; l = l->nextEntity) {
    // The list is returned whole, including areas that are not jump pads, so callers have to test
    // the contents again.
    if (Contents(l->areaNum, AREACONT_JUMPPAD)) return areas;
  }
  botimport.Print(PRT_MESSAGE, "trigger_push not in any jump pad area\n");
  AAS_UnlinkAreaList(areas);
  return nullptr;
}

bool ListHas(const aasAreaLink_t *areas, int area) {
  for (; areas; areas = areas->nextEntity) {
    if (areas->areaNum == area) return true;
  }
  return false;
}

// One area of the list with a link is enough to count the goal as reached from the pad.
bool ListReaches(const aasAreaLink_t *areas, int area) {
  for (; areas; areas = areas->nextEntity) {
    if (AAS_ReachLinkExists(areas->areaNum, area)) return true;
  }
  return false;
}

// The next "trigger_push" after `ent` with a usable launch and a jump pad area among
// its areas (the list, which the caller releases), or 0 when there is none.
int NextJumpPad(int ent, vec3_t launch, vec3_t velocity, aasAreaLink_t **areas) {
  // Giving back the entity returned last continues the walk. When the result is 0, launch and
  // velocity may hold values of a rejected pad and must not be used.
  for (ent = AAS_NextBSPEntity(ent); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!EntityIs(ent, "trigger_push")) continue;
    vec3_t absMins, absMaxs;
    if (!AAS_JumpPadLaunchInfo(ent, launch, absMins, absMaxs, velocity)) continue;
    *areas = JumpPadAreas(absMins, absMaxs);
    if (*areas) return ent;
  }
  return 0;
}

}  // namespace

// Works in two stages. The first follows the flight without steering and links the pad to where it
// ends. The second, for pads that throw nearly straight up, tries floors a player could steer to.
// Both use one area list, which has to be released on each way out, and a spent pool ends the
// pass.
void AAS_ReachJumpPads(void) {
  const int visualize = (int)LibVarGetOrCreateValue("bot_visualizejumppads", "0");
  const aasPhysicsSettings_t &ps = aassettings;
  vec3_t launch, velocity;
  aasAreaLink_t *areas = nullptr;
  for (int ent = NextJumpPad(0, launch, velocity, &areas); ent; ent = NextJumpPad(ent, launch, velocity, &areas)) {
    botimport.Print(PRT_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1],
                    velocity[2]);
    const int team = AAS_NotTeamTravelBits(ent);
    const vec3_t none = {0, 0, 0};
    bool spent = false;
    if (velocity[0] != 0 || velocity[1] != 0) {
      // A flight that ends in one of the pad's own areas goes on from there with the speed it has,
      // up to 20 times. launch and velocity are overwritten, so the links and the second stage use
      // the values of the last such leg.
      for (int flight = 0; flight < 20; flight++) {
        aasPredictedMove_t move;
        AAS_PredictClientMovement(&move, -1, launch, PRES_NORMAL, 0, velocity, none, 0, 30, 0.1f, kFlightStops, 0,
                                  visualize);
        const int e = move.endArea;
        if (e && Contents(e, AREACONT_JUMPPAD) && ListHas(areas, e)) {
          VectorCopy(move.endPos, launch);
          VectorCopy(move.velocity, velocity);
          continue;
        }
        if (e) {
          for (aasAreaLink_t *l = areas; l && !spent; l = l->nextEntity) {
            if (!Contents(l->areaNum, AREACONT_JUMPPAD) || AAS_ReachLinkExists(l->areaNum, e)) continue;
            const float horizontal = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
            // These links name no face or edge; the two fields carry the vertical and the
            // horizontal launch speed.
            spent = !AddLink(l->areaNum, e, (int)velocity[2], (int)horizontal, launch, move.endPos,
                             TRAV_JUMPPAD | team, (int)ps.rs_jumppad);
          }
        }
        break;
      }
      // With more than 100 along either axis the throw itself decides the landing, so the steered
      // stage is skipped.
      if (spent || std::fabs(velocity[0]) > 100 || std::fabs(velocity[1]) > 100) {
        AAS_UnlinkAreaList(areas);
        if (spent) return;
        continue;
      }
    }
    // landings steered through the air
    for (int i = 1; i < aasworld.numAreas && !spent; i++) {
      // Leaves out areas the pad already leads to, and its own pad areas.
      if (ListReaches(areas, i) || (Contents(i, AREACONT_JUMPPAD) && ListHas(areas, i))) continue;
      for (int j = 0; j < Area(i).numFaces && !spent; j++) {
        const int fnum = std::abs(AreaFace(i, j));
        if (!(aasworld.faces[fnum].faceFlags & FACEFL_GROUND)) continue;
        vec3_t f;
        AAS_FaceCenter(fnum, f);
        float speed;
        if (launch[2] > f[2]) continue;
        // A floor that needs 150 or more of sideways speed counts as too far to steer to.
        if (!AAS_HorizontalVelocityForJump(velocity[2], launch, f, &speed) || speed >= 150) continue;
        const vec3_t cmd = {(f[0] - launch[0]) * speed, (f[1] - launch[1]) * speed, 0};
        aasPredictedMove_t move;
        const int stops = PSTOP_ENTERWATER | PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE |
                          PSTOP_TOUCHJUMPPAD | PSTOP_TOUCHTELEPORTER | PSTOP_HITGROUNDAREA;
        AAS_PredictClientMovement(&move, -1, launch, PRES_NORMAL, 0, velocity, cmd, 30, 30, 0.1f, stops, i, 0);
        // The flight must stop in time and unharmed, on the ground of area i or on a pad or
        // teleporter, and outside the pad's own areas. Otherwise the next floor face is tried.
        if (move.frames >= 30 || (move.stopEvent & (PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE)) ||
            !(move.stopEvent & (PSTOP_TOUCHJUMPPAD | PSTOP_TOUCHTELEPORTER | PSTOP_HITGROUNDAREA)) ||
            ListHas(areas, move.endArea)) {
          continue;
        }
        for (aasAreaLink_t *l = areas; l && !spent; l = l->nextEntity) {
          if (!Contents(l->areaNum, AREACONT_JUMPPAD) || AAS_ReachLinkExists(l->areaNum, i)) continue;
          const float horizontal = std::sqrt(cmd[0] * cmd[0] + cmd[1] * cmd[1]);
          spent = !AddLink(l->areaNum, move.endArea, (int)velocity[2], (int)horizontal, launch, f,
                           TRAV_JUMPPAD | team, (int)ps.rs_aircontrolledjumppad);
        }
      }
    }
    AAS_UnlinkAreaList(areas);
    if (spent) return;
  }
}

// Flies the pads in turn without steering, up to the first whose flight ends within 30 frames,
// which is taken as touching the goal box. The result is the largest jump pad area of that pad, or
// 0 when no pad qualifies.
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs) {
  const int visualize = (int)LibVarGetOrCreateValue("bot_visualizejumppads", "0");
  vec3_t goalMins, goalMaxs;
  VectorAdd(origin, mins, goalMins);
  VectorAdd(origin, maxs, goalMaxs);
  vec3_t launch, velocity;
  aasAreaLink_t *areas = nullptr;
  for (int ent = NextJumpPad(0, launch, velocity, &areas); ent; ent = NextJumpPad(ent, launch, velocity, &areas)) {
    const vec3_t none = {0, 0, 0};
    aasPredictedMove_t move;
    AAS_PredictMovementToBox(&move, -1, launch, PRES_NORMAL, 0, velocity, none, 0, 30, 0.1f, goalMins, goalMaxs,
                             visualize);
    if (move.frames < 30) {
      int best = 0;
      float bestVolume = 0;
      for (aasAreaLink_t *l = areas; l; l = l->nextEntity) {
        if (!Contents(l->areaNum, AREACONT_JUMPPAD)) continue;
        const float volume = AAS_AreaVolume(l->areaNum);
        // Of two equally large areas the later one in the list wins.
        if (!best || volume >= bestVolume) {
          best = l->areaNum;
          bestVolume = volume;
        }
      }
      AAS_UnlinkAreaList(areas);
      return best;
    }
    AAS_UnlinkAreaList(areas);
  }
  return 0;
}

// ================================================================ weapon jumps

void AAS_MarkWeaponJumpAreas(void) {
  // The items that count as worth a weapon jump. AAS_ReachWeaponJump refuses destinations without
  // the mark set here, so this has to run before it.
  static const char *const classes[] = {
      "item_armor_body",  "item_armor_combat", "item_health_mega", "weapon_grenadelauncher",
      "weapon_rocketlauncher", "weapon_lightning", "weapon_plasmagun", "weapon_railgun",
      "weapon_hvx",       "item_vorn",         "item_regen",       "item_invulnerability"};
  int count = 0;
  char classname[128];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!AAS_BSPEntityString(ent, "classname", classname, sizeof(classname))) continue;
    bool listed = false;
    for (const char *c : classes) {
      if (!strcmp(classname, c)) listed = true;
    }
    vec3_t origin;
    if (!listed || !AAS_BSPEntityVector(ent, "origin", origin)) continue;
    int spawnflags = 0;
    AAS_BSPEntityInt(ent, "spawnflags", &spawnflags);
    const vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
    // Flag 1 leaves an item where it was placed; the others are first dropped to the floor. If
    // that fails there is a message, and the item is handled all the same.
    if (!(spawnflags & 1) && !AAS_DropToFloor(origin, mins, maxs)) {
      botimport.Print(PRT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                      origin[2]);
    }
    vec3_t found;
    VectorCopy(origin, found);
    const int area = AAS_BestReachableArea(origin, mins, maxs, found);
    aasworld.areaSettings[area].areaFlags |= AREAFL_WEAPONJUMP;
    // Counts marks, not areas: two items in one area add 2.
    count++;
  }
  for (int i = 1; i < aasworld.numAreas; i++) {
    if (Contents(i, AREACONT_JUMPPAD)) {
      aasworld.areaSettings[i].areaFlags |= AREAFL_WEAPONJUMP;
      count++;
    }
  }
  botimport.Print(PRT_MESSAGE, "%d weapon jump areas\n", count);
}

// Tries b's floor faces in turn and links to the first one that a predicted rocket jump from under
// a's centre can reach. The simple tests come first because the prediction is the costly step.
int AAS_ReachWeaponJump(int a, int b) {
  if (!Flags(a, AREAFL_GROUNDED) || Flags(a, AREAFL_LIQUID)) return 0;
  if (!Flags(b, AREAFL_GROUNDED) || !Flags(b, AREAFL_WEAPONJUMP)) return 0;
  if (Area(a).mins[2] > Area(b).maxs[2]) return 0;
  vec3_t s;
  if (!GroundUnderCenter(a, s)) return 0;
  for (int j = 0; j < Area(b).numFaces; j++) {
    const int fnum = std::abs(AreaFace(b, j));
    if (!(aasworld.faces[fnum].faceFlags & FACEFL_GROUND)) continue;
    vec3_t f;
    AAS_FaceCenter(fnum, f);
    // The floor must be 64 or more above the start, so a start at height 24 needs a floor at 88 or
    // higher.
    if (f[2] < s[2] + 64) continue;
    const float zv = AAS_RocketJumpVelocityZ(s);
    float speed;
    if (!AAS_HorizontalVelocityForJump(zv, s, f, &speed) || speed >= 300) continue;
    const vec3_t velocity = {0, 0, zv};
    const vec3_t cmd = {(f[0] - s[0]) * speed, (f[1] - s[1]) * speed, 0};
    const int stops = PSTOP_HITGROUND | PSTOP_ENTERWATER | PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE |
                      PSTOP_TOUCHJUMPPAD | PSTOP_HITGROUNDAREA;
    aasPredictedMove_t move;
    AAS_PredictClientMovement(&move, -1, s, PRES_NORMAL, 1, velocity, cmd, 30, 30, 0.1f, stops, b, 0);
    // A flight that runs out of frames, is harmed, or stops elsewhere than on b's ground or a jump
    // pad rules out this face, not the whole area.
    if (move.frames >= 30 || (move.stopEvent & (PSTOP_ENTERSLIME | PSTOP_ENTERLAVA | PSTOP_GROUNDDAMAGE)) ||
        !(move.stopEvent & (PSTOP_TOUCHJUMPPAD | PSTOP_HITGROUNDAREA))) {
      continue;
    }
    return AddLink(a, b, 0, 0, s, f, TRAV_ROCKETJUMP, (int)aassettings.rs_rocketjump) ? 1 : 0;
  }
  return 0;
}

// ================================================================ grapple

int AAS_ReachGrapple(int a, int b) {
  // Uses b's solid faces as places to hook, but links a to the area below the hook, where the
  // player comes down. One call can add several links, and the result is 0 either way.
  if (!AAS_GrappleReachEnabled()) return 0;
  if (!Flags(a, AREAFL_GROUNDED | AREAFL_LIQUID) || !(AAS_AreaPresenceType(a) & PRES_NORMAL) ||
      Flags(a, AREAFL_LIQUID)) {
    return 0;
  }
  if (Area(a).mins[2] > Area(b).maxs[2]) return 0;
  vec3_t s;
  if (!GroundUnderCenter(a, s)) return 0;
  for (int j = 0; j < Area(b).numFaces; j++) {
    const int signedFace = AreaFace(b, j);
    const aasFace_t &face = Face(signedFace);
    if (!(face.faceFlags & FACEFL_SOLID) || face.numEdges <= 0) continue;
    const float *n = Plane(face.planeNum).normal;
    const float *v = aasworld.vertexes[aasworld.edges[std::abs(FaceEdge(face, 0))].v[0]].xyz;
    vec3_t d, f;
    VectorSubtract(v, s, d);
    // A positive product means that the start is behind the face and can't hit it.
    if (DotProduct(d, n) > 0) continue;
    AAS_FaceCenter(std::abs(signedFace), f);
    if (f[2] < s[2] + 64 || n[2] > 0) continue;
    const float dx = f[0] - s[0], dy = f[1] - s[1];
    const float horizontal = std::sqrt(dx * dx + dy * dy);
    // The hook must rise by about 15 degrees or more: 400 units across need a height of about 107.
    if (!(horizontal > 0 && horizontal <= 2000) || f[2] - s[2] < 0.2679491924311227f * horizontal) continue;
    vec3_t far;
    VectorMA(f, -500, n, far);
    const vec3_t zero = {0, 0, 0};
    const botTrace_t bt = AAS_Trace(f, zero, zero, far, 0, 1);
    // 0.064 of the 500 units is 32, so a surface to hook onto must lie within 32 units behind the
    // area's face.
    if (bt.fraction > 0.064f || (bt.surfaceFlags & 0x4)) continue;
    vec3_t hook, u, from;
    VectorCopy(bt.endPos, hook);
    VectorSubtract(f, s, u);
    VectorNormalize(u);
    VectorMA(s, 4, u, from);
    const aasTrace_t tr = AAS_TraceBoundingBox(from, hook, PRES_NORMAL, -1);
    vec3_t off;
    VectorSubtract(tr.endPos, f, off);
    // 576 is 24 squared: a standing box pulled towards the hook must get within 24 units of the
    // face's centre, otherwise something is in the way.
    if (DotProduct(off, off) > 576) continue;
    vec3_t down;
    VectorCopy(tr.endPos, down);
    down[2] -= (int)AAS_JumpApexHeight(547.72253f);
    const aasTrace_t fall = AAS_TraceBoundingBox(tr.endPos, down, PRES_NORMAL, -1);
    // The player lets go where the pull ended, and ground must be met within the height set above.
    if (fall.fraction >= 1) continue;
    const int x = AAS_PointAreaNum(fall.endPos);
    if (!x || Contents(x, AREACONT_LAVA | AREACONT_SLIME) || x == a || AAS_ReachLinkExists(a, x) ||
        !Flags(x, AREAFL_GROUNDED)) {
      continue;
    }
    int areas[20];
    const int count = AAS_TraceAreas(s, hook, areas, nullptr, 20);
    // A full buffer may have cut off further areas, and a portal among them, so the hook is
    // dropped.
    if (count >= 20) continue;
    bool portal = false;
    for (int i = 0; i < count; i++) {
      if (Contents(areas[i], AREACONT_CLUSTERPORTAL)) portal = true;
    }
    if (portal) continue;
    vec3_t span;
    VectorSubtract(hook, s, span);
    // A quarter of the length is charged, so 400 units cost 100 plus the starting cost. The search
    // goes on after a link, and the earlier test for an existing one keeps the same landing area
    // from being linked twice.
    if (!AddLink(a, x, signedFace, 0, s, hook, TRAV_GRAPPLEHOOK,
                 VectorLength(span) * 0.25f + aassettings.rs_startgrapple)) {
      return 0;
    }
  }
  return 0;
}
