// The game module's movement calls with arbitrary handles, records and numbers, over a
// scripted area world whose areas, reachabilities (any travel type, mover model and
// platform coordinates) and entities come from the input as well.
#include <cmath>
#include <cstring>

#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "fuzz/botlib_fuzz.h"
#include "tests/support/aas_double.h"

namespace {

// The input is one stream of bytes drawn through this reader: BuildWorld takes the areas,
// reachabilities, travel times and entities from its front, then Call draws a handle, a choice of
// call and its arguments, again and again. Both work on the same scripted world, and the clock
// step in Call changes it between movement calls. Once the bytes run out, draws give zeros, so a
// half-read record or call still completes. The order of draws is therefore the input format, and
// changing it gives saved inputs another meaning.
struct Reader {
  const uint8_t *p;
  size_t n;
  // All or nothing: asking for 4 bytes with 3 left gives four zeros and drops the 3, which also
  // ends the loop over calls.
  void take(void *out, size_t k) {
    if (n < k) {
      memset(out, 0, k);
      n = 0;
      return;
    }
    memcpy(out, p, k);
    p += k;
    n -= k;
  }
  uint8_t byte() {
    uint8_t b = 0;
    take(&b, 1);
    return b;
  }
  int8_t sbyte() { return (int8_t)byte(); }
  // a coordinate on a coarse grid, so that inputs meet the world's boxes
  float coord() { return (float)sbyte() * 8; }
  // Separate declarators fix the order x, y, z; draws placed directly in a function's arguments
  // would have no set order.
  dvtest::Vec3 point() {
    float x = coord(), y = coord(), z = coord();
    return dvtest::Vec3{x, y, z};
  }
  // Raw bits, so infinities and NaN can come out.
  float real() {
    float f;
    take(&f, sizeof(f));
    return f;
  }
};

void NoTrace(botTrace_t *trace, const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int) {
  memset(trace, 0, sizeof(*trace));
  trace->fraction = 1;
  VectorCopy(end, trace->endPos);
}
int NoContents(const vec3_t) { return 0; }
// The mask keeps the half-width between 8 and 71 for any model number: model 70 gives 6 + 8 = 14.
// The origin is optional.
void ModelBounds(int model, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
  float r = (float)(model & 63) + 8;
  VectorSet(mins, -r, -r, -8);
  VectorSet(maxs, r, r, 0);
  if (origin) {
    VectorClear(origin);
  }
}
void ClientCommand(int, const char *) {}

void BuildWorld(Reader &in, dvtest::ScriptedAreas &areas) {
  int numAreas = in.byte() % 8;
  for (int i = 1; i <= numAreas; i++) {
    // The two corners come in any order; the minimum and maximum below sort them per axis, so x
    // values 16 and -40 give a box from -40 to 16.
    dvtest::Vec3 a = in.point(), b = in.point();
    dvtest::ScriptedAreas::Area &area =
        areas.addArea(i, {fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z)},
                      {fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z)});
    uint8_t f = in.byte();
    area.presence = f & 6;
    area.jumpPad = f & 8;
    area.doNotEnter = f & 16;
    area.contentsTravelFlags = (f & 32) ? TFLAG_WATER : TFLAG_AIR;
  }
  int numReaches = in.byte() % 16;
  for (int i = 0; i < numReaches; i++) {
    aasReachability_t r;
    // The whole record is arbitrary, travel type included; only its end points are then replaced
    // by grid coordinates from -1024 to 1016.
    in.take(&r, sizeof(r));
    for (int k = 0; k < 3; k++) {
      r.start[k] = in.coord();
      r.end[k] = in.coord();
    }
    areas.addReach(r, in.byte() % 9);
  }
  int numTimes = in.byte() % 16;
  for (int i = 0; i < numTimes; i++) {
    // Numbers run from 0 to 8 while areas run from 1 to at most 7, so some pairs name no area.
    int from = in.byte() % 9, to = in.byte() % 9;
    areas.travelTimes[{from, to}] = in.byte();
  }
  int numEntities = in.byte() % 4;
  for (int i = 0; i < numEntities; i++) {
    int num = in.byte();
    int type = in.byte() % 5;
    int16_t model;
    in.take(&model, sizeof(model));
    // Under C++17 rules the right side of the assignment is evaluated first, so the byte for
    // further[3] is drawn before the point.
    areas.addEntity(num, type, model, in.point()).further[3] = in.byte() % 12;
    if (in.byte() & 1) {
      dvtest::Vec3 c = in.point();
      areas.entityBoxes.push_back({num, {c.x - 16, c.y - 16, c.z - 8}, {c.x + 16, c.y + 16, c.z}});
    }
  }
  uint8_t flags = in.byte();
  areas.onGround = flags & 1;
  areas.swimming = flags & 2;
  areas.againstLadder = flags & 4;
  if (flags & 8) {
    // The floor at height 0 ends at x 40; beyond it the answer is NAN.
    areas.floorAt = [](float x, float) { return x < 40 ? 0.0f : NAN; };
  }
}

void Call(Reader &in, dvtest::ScriptedAreas &areas) {
  // The remainder keeps its sign, so handles run from -69 to 69 and include negative ones: -128
  // becomes -58.
  int handle = in.sbyte() % 70;
  botMoveResult_t result;
  botGoal_t goal;
  vec3_t v, out;
  switch (in.byte() % 14) {
    case 0:
      BotAllocMoveState();
      break;
    case 1:
      BotFreeMoveState(handle);
      break;
    case 2:
      BotResetMoveState(handle);
      break;
    case 3: {
      botInitMove_t init;
      in.take(&init, sizeof(init));
      dvtest::Vec3 o = in.point();
      VectorSet(init.origin, o.x, o.y, o.z);
      BotInitMoveState(handle, &init);
      break;
    }
    case 4: {
      in.take(&goal, sizeof(goal));
      int travelFlags;
      in.take(&travelFlags, sizeof(travelFlags));
      // A nonzero pattern, so the call does not start from a cleared result.
      memset(&result, 0x5a, sizeof(result));
      BotMoveToGoal(&result, handle, (in.byte() & 1) ? &goal : nullptr, travelFlags);
      break;
    }
    case 5:
      VectorSet(v, in.real(), in.real(), in.real());
      BotMoveInDirection(handle, v, in.real(), in.byte());
      break;
    case 6:
      BotResetAvoidReach(handle);
      break;
    case 7:
      BotResetLastAvoidReach(handle);
      break;
    case 8: {
      dvtest::Vec3 o = in.point();
      VectorSet(v, o.x, o.y, o.z);
      BotReachabilityArea(v, in.sbyte());
      break;
    }
    case 9:
      in.take(&goal, sizeof(goal));
      BotMovementViewTarget(handle, &goal, -1, in.real(), out);
      break;
    case 10: {
      in.take(&goal, sizeof(goal));
      dvtest::Vec3 o = in.point();
      VectorSet(v, o.x, o.y, o.z);
      BotPredictVisiblePosition(v, in.sbyte(), &goal, -1, out);
      break;
    }
    case 11: {
      dvtest::Vec3 o = in.point();
      VectorSet(v, o.x, o.y, o.z);
      BotAddAvoidSpot(handle, v, in.real(), in.sbyte());
      break;
    }
    case 12:
      // Time only moves forward, by at most 255 / 16, just under 16 seconds a step.
      areas.now += (float)in.byte() / 16;
      break;
    case 13:
      LibVarSet("offhandgrapple", (in.byte() & 1) ? "1" : "0");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  if (size > 4096) {
    return 0;
  }
  botimport.Trace = NoTrace;
  botimport.PointContents = NoContents;
  botimport.BSPModelMinsMaxsOrigin = ModelBounds;
  botimport.BotClientCommand = ClientCommand;
  botlibglobals.maxclients = 4;
  EA_Setup();
  BotSetupMovement();
  {
    // The world ends with this block, before the shutdown calls, which must do without it.
    dvtest::ScriptedAreas areas;
    Reader in{data, size};
    BuildWorld(in, areas);
    // At most 64 calls, fewer when the input runs out.
    for (int i = 0; i < 64 && in.n > 0; i++) {
      Call(in, areas);
    }
  }
  BotShutdownMovement();
  EA_Shutdown();
  LibVarFreeAll();
  botlibglobals.maxclients = 0;
  botfuzz::EndInput();
  return 0;
}
