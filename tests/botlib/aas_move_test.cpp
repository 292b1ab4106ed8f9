// Movement prediction and the physics tests on area-writer levels. The prediction's
// results are compared with a model the test runs itself, written from the physics
// rules for a box over one flat floor: gravity, friction, acceleration, the trace that
// stops 0.125 before the floor and backs off 0.125 along the move, the slide, fall
// damage and the ground test.
#include <cmath>
#include <cstring>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_fixture.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

constexpr float kTol = 1e-3f;

class AreaPhysics : public AasLibraryTest {
 protected:
  aaswriter::World Load(const char *name) { return LoadLevel(aaswriter::CatalogueLevel(name)); }
  // One cell 2048 wide with its floor at 0: room for every flight below.
  void LoadField() {
    aaswriter::Level l;
    l.name = "field";
    l.cellSize = 2048;
    aaswriter::Cell c;
    c.ceiling = 1024;
    l.cells.push_back(c);
    LoadLevel(l);
  }
  // Two cells: a floor at 0 and, from x = 256 on, one a step higher.
  void LoadStep(float step) {
    aaswriter::Level l;
    l.name = "step";
    l.cellSize = 256;
    aaswriter::Cell a, b;
    a.ceiling = b.ceiling = 256;
    b.x = 1;
    b.floor = step;
    l.cells.push_back(a);
    l.cells.push_back(b);
    LoadLevel(l);
  }
};

// ---------------------------------------------------------------- the model

struct Outcome {
  float endPos[3];
  float velocity[3];
  int stopEvent;
  int frames;
  float time;
};

struct FlatFloorModel {
  float g = 800, friction = 6, stopSpeed = 100, maxWalk = 320, maxCrouch = 100, walkAccel = 10,
        airAccel = 1, jumpVel = 270;

  static float Len(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

  Outcome Run(const float origin[3], bool onGround, const float velocity[3], const float cmd[3],
              int cmdFrames, int maxFrames, float ft, int stopEvents) const {
    if (ft <= 0) ft = 0.1f;
    float p[3] = {origin[0], origin[1], origin[2] + 0.25f};
    float v[3] = {velocity[0] * ft, velocity[1] * ft, velocity[2] * ft};
    auto stop = [&](const float *at, const float *vel, int event, int n) {
      Outcome o{};
      for (int i = 0; i < 3; i++) {
        o.endPos[i] = at[i];
        o.velocity[i] = vel[i];
      }
      o.stopEvent = event;
      o.frames = n;
      o.time = n * ft;
      return o;
    };
    auto perSecond = [&](float *out) {
      for (int i = 0; i < 3; i++) out[i] = v[i] / ft;
    };
    int n = 0;
    for (; n < maxFrames; n++) {
      v[2] -= g * 0.1f * ft;
      // the ground slows the bot, but not in the frame it jumps off it
      if (onGround && !(n < cmdFrames && cmd[2] > 1)) {
        const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]) / ft;
        if (s != 0) {
          const float scale = std::max(0.0f, s - friction * ft * std::max(stopSpeed, s)) / s;
          v[0] *= scale;
          v[1] *= scale;
        }
      }
      if (n < cmdFrames) {
        float wish[3] = {cmd[0], cmd[1], 0};
        float accel = airAccel, limit = maxWalk;
        if (onGround) {
          if (cmd[2] < -300) limit = maxCrouch;
          if (cmd[2] > 1) {
            v[2] = jumpVel * ft - g * 0.1f * ft + 5;
          } else {
            accel = walkAccel;
          }
        }
        float speed = Len(wish);
        if (speed) {
          for (float &c : wish) c /= speed;
        }
        speed = std::min(speed, limit);
        float vel[3] = {v[0] / ft, v[1] / ft, v[2] / ft};
        const float add = speed - (vel[0] * wish[0] + vel[1] * wish[1] + vel[2] * wish[2]);
        if (add > 0) {
          const float a = std::min(accel * ft * speed, add);
          for (int i = 0; i < 3; i++) vel[i] += a * wish[i];
        }
        for (int i = 0; i < 3; i++) v[i] = vel[i] * ft;
      }
      if (p[2] + v[2] < 0) {
        // the floor: split 0.125 above it, then back along the move
        const float front = p[2], back = p[2] + v[2];
        float frac = (front - 0.125f) / (front - back);
        frac = frac < 0 ? 0.001f : frac > 1 ? 0.999f : frac;
        const float len = Len(v);
        float oldVz = v[2];
        for (int i = 0; i < 3; i++) p[i] = p[i] + v[i] * frac - 0.125f * v[i] / len;
        v[2] = 0;
        onGround = true;
        const float delta = (10 * (v[2] - oldVz)) * (10 * (v[2] - oldVz)) * 0.0001f;
        if ((stopEvents & PSTOP_GROUNDDAMAGE) && delta > 40) {
          return stop(p, v, PSTOP_GROUNDDAMAGE, n);  // velocity per frame
        }
        // the second pass: what is left of the move, along the floor
        p[0] += v[0];
        p[1] += v[1];
      } else {
        for (int i = 0; i < 3; i++) p[i] += v[i];
      }
      onGround = p[2] - 10 < 0;
      float vel[3];
      perSecond(vel);
      if (onGround && (stopEvents & PSTOP_HITGROUND)) return stop(p, vel, PSTOP_HITGROUND, n);
      if (!onGround && (stopEvents & PSTOP_LEAVEGROUND)) return stop(p, vel, PSTOP_LEAVEGROUND, n);
    }
    float vel[3];
    perSecond(vel);
    return stop(p, vel, 0, n);
  }
};

void ExpectOutcome(const aasPredictedMove_t &m, const Outcome &o) {
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(m.endPos[i], o.endPos[i], kTol) << "endPos " << i;
    EXPECT_NEAR(m.velocity[i], o.velocity[i], kTol) << "velocity " << i;
  }
  EXPECT_EQ(m.stopEvent, o.stopEvent);
  EXPECT_EQ(m.frames, o.frames);
  EXPECT_NEAR(m.time, o.time, 1e-5);
}

TEST_F(AreaPhysics, PredictionsOverAFloorFollowThePhysics) {
  LoadField();
  const FlatFloorModel model;
  struct Row {
    const char *what;
    float z;
    bool onGround;
    float vel[3];
    float cmd[3];
    int cmdFrames, maxFrames;
    float ft;
    int stops;
    int expectStop;  // the event the row is about (-1: whatever the model says)
  };
  const Row rows[] = {
      {"a fall of 300 hurts", 300, false, {100, 0, 0}, {0, 0, 0}, 0, 40, 0.1f, PSTOP_GROUNDDAMAGE,
       PSTOP_GROUNDDAMAGE},
      {"a fall of 40 lands unhurt", 40, false, {100, 0, 0}, {0, 0, 0}, 0, 40, 0.1f,
       PSTOP_GROUNDDAMAGE | PSTOP_HITGROUND, PSTOP_HITGROUND},
      {"frame time 0 is 0.1", 40, false, {100, 0, 0}, {0, 0, 0}, 0, 40, 0, PSTOP_HITGROUND,
       PSTOP_HITGROUND},
      {"walking on", 0, true, {0, 0, 0}, {300, 100, 0}, 3, 6, 0.1f, 0, 0},
      {"friction stops a slide", 0, true, {250, -80, 0}, {0, 0, 0}, 0, 4, 0.1f, 0, 0},
      {"crouch walking", 0, true, {0, 0, 0}, {300, 0, -400}, 4, 4, 0.1f, 0, 0},
      {"a jump leaves the ground", 0, true, {0, 0, 0}, {0, 0, 2}, 1, 10, 0.1f, PSTOP_LEAVEGROUND,
       PSTOP_LEAVEGROUND},
      {"a jump comes down", 0, true, {50, 0, 0}, {0, 0, 2}, 1, 30, 0.1f, PSTOP_HITGROUND,
       PSTOP_HITGROUND},
      {"air control", 100, false, {0, 0, 0}, {0, 320, 0}, 5, 3, 0.1f, 0, 0},
      {"short frames", 120, false, {60, 0, 0}, {0, 0, 0}, 0, 60, 0.05f, PSTOP_HITGROUND, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const vec3_t origin = {1024, 1024, r.z};
    // the row's event must be what the model itself gives
    const Outcome o = model.Run(origin, r.onGround, r.vel, r.cmd, r.cmdFrames, r.maxFrames, r.ft, r.stops);
    if (r.expectStop >= 0) {
      ASSERT_EQ(o.stopEvent, r.expectStop) << "the model";
    }
    aasPredictedMove_t m;
    ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, r.onGround, r.vel, r.cmd,
                                        r.cmdFrames, r.maxFrames, r.ft, r.stops, 0, 0),
              1);
    ExpectOutcome(m, o);
    EXPECT_EQ(m.endArea, 1);
    EXPECT_EQ(m.presenceType, r.cmd[2] < -300 ? PRES_CROUCH : PRES_NORMAL);
  }
  EXPECT_EQ(fake.prints.size(), 0u) << fake.allPrinted();
}

TEST_F(AreaPhysics, NoFramesGiveTheRaisedOriginAtOnce) {
  LoadField();
  const vec3_t origin = {1000, 1000, 50}, vel = {10, 20, 30}, cmd = {0, 0, 0};
  aasPredictedMove_t m;
  memset(&m, 0x55, sizeof(m));
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 0, 0.1f,
                                      PSTOP_HITGROUND, 0, 0),
            1);
  EXPECT_NEAR(m.endPos[2], 50.25f, kTol);
  EXPECT_NEAR(m.velocity[1], 20, kTol);
  EXPECT_EQ(m.frames, 0);
  EXPECT_EQ(m.time, 0);
  EXPECT_EQ(m.stopEvent, 0);
  EXPECT_EQ(m.endArea, 1);
}

TEST_F(AreaPhysics, AStepOfSixteenIsClimbedAndOneOfTwentyIsNot) {
  const vec3_t origin = {200, 128, 0}, vel = {300, 0, 0}, cmd = {320, 0, 0};
  for (float step : {16.0f, 20.0f}) {
    SCOPED_TRACE(step);
    LoadStep(step);
    aasPredictedMove_t m;
    ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 1, vel, cmd, 5, 5, 0.1f, 0,
                                        0, 0),
              1);
    if (step == 16) {
      // walking on the step: each frame ends 0.125 above the floor, backed off up to
      // 0.125 more along the move that met it
      EXPECT_GT(m.endPos[0], 256);
      EXPECT_GT(m.endPos[2], 16.125f);
      EXPECT_LE(m.endPos[2], 16.25f + kTol);
      EXPECT_EQ(m.endArea, 2);
    } else {
      // held at the step's side: 0.125 short of it, and backed off up to 0.125 more
      EXPECT_GE(m.endPos[0], 256 - 0.25f - kTol);
      EXPECT_LT(m.endPos[0], 256 - 0.125f);
      EXPECT_GT(m.endPos[2], 0.125f);
      EXPECT_LE(m.endPos[2], 0.25f + kTol);
      EXPECT_EQ(m.endArea, 1);
      EXPECT_NEAR(m.velocity[0], 0, kTol);
    }
  }
}

TEST_F(AreaPhysics, NoStepUpForTwoFramesAfterAJump) {
  LoadStep(16);
  // a jump half a unit before the step: its side is met low in frame 0
  const vec3_t origin = {255.5f, 128, 0}, vel = {200, 0, 0}, cmd = {0, 0, 2};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 1, vel, cmd, 1, 1, 0.1f, 0, 0,
                                      0),
            1);
  // frame 0: the jump's upward speed (units per frame), no friction in the jump's frame
  const float vx = 200 * 0.1f, vz = 270 * 0.1f - 8 + 5;
  // the side at x = 256 splits the move 0.125 before it; the box backs off 0.125 along
  // the move, then slides up the side with the rest of the frame's move
  const float frac = (0.5f - 0.125f) / vx, len = std::sqrt(vx * vx + vz * vz);
  const float hitX = 255.5f + vx * frac - 0.125f * vx / len;
  const float hitZ = 0.25f + vz * frac - 0.125f * vz / len;
  EXPECT_NEAR(m.endPos[0], hitX, kTol);
  EXPECT_NEAR(m.endPos[2], hitZ + vz, kTol);  // not lifted onto the step
  EXPECT_NEAR(m.velocity[0], 0, kTol);
  EXPECT_NEAR(m.velocity[2], vz * 10, kTol);
  // without the jump the same move steps up at once
  const vec3_t walk = {0, 0, 0};
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 1, vel, walk, 1, 1, 0.1f, 0, 0,
                                      0),
            1);
  EXPECT_NEAR(m.endPos[2], 16.25f, kTol);
  EXPECT_NEAR(m.velocity[2], 0, kTol);
}

TEST_F(AreaPhysics, AJumpPadStopsOnlyAfterTheFirstFrame) {
  Load("jump_pad");
  const vec3_t origin = {64, 64, 0}, vel = {100, 0, 0}, cmd = {0, 0, 0};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 1, vel, cmd, 0, 10, 0.1f,
                                      PSTOP_TOUCHJUMPPAD, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_TOUCHJUMPPAD);
  EXPECT_EQ(m.frames, 1);
  EXPECT_EQ(m.endArea, 1);
  EXPECT_EQ(m.endContents, 0);
  // the entry point of the pad area in frame 1 is where frame 1 began
  const FlatFloorModel model;
  const Outcome o = model.Run(origin, true, vel, cmd, 0, 1, 0.1f, 0);
  EXPECT_NEAR(m.endPos[0], o.endPos[0], kTol);
  EXPECT_NEAR(m.endPos[2], o.endPos[2], kTol);
}

TEST_F(AreaPhysics, EnteringAnAreaStopsAtItsSide) {
  Load("row3");
  const vec3_t origin = {64, 64, 40}, vel = {400, 0, 0}, cmd = {0, 0, 0};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 10, 0.1f,
                                      PSTOP_ENTERAREA, 2, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_ENTERAREA);
  EXPECT_EQ(m.endArea, 2);
  EXPECT_NEAR(m.endPos[0], 128, kTol);
  EXPECT_EQ(m.frames, 1);  // frame 0 ends at x = 104
  // the teleporter's area stops in frame 0
  Load("teleporter");
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 10, 0.1f,
                                      PSTOP_TOUCHTELEPORTER, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_TOUCHTELEPORTER);
  EXPECT_EQ(m.frames, 0);
  EXPECT_NEAR(m.endPos[2], 40.25f, kTol);
}

TEST_F(AreaPhysics, WalkingOffALedgeStopsAtTheGapBeforeIt) {
  // a ledge 100 high: the cell beyond has its floor at 0
  aaswriter::Level l;
  l.name = "ledge";
  aaswriter::Cell high, low;
  high.floor = 100;
  high.ceiling = 300;
  low.x = 1;
  low.ceiling = 300;
  l.cells = {high, low};
  LoadLevel(l);
  const vec3_t origin = {100, 64, 100}, vel = {200, 0, 0}, cmd = {200, 0, 0};
  aasPredictedMove_t m, plain;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 1, vel, cmd, 10, 10, 0.1f,
                                      PSTOP_GAP, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_GAP);
  // the gap's frame is given back from where it began, still on the ledge
  ASSERT_GE(m.frames, 1);
  ASSERT_EQ(AAS_PredictClientMovement(&plain, -1, origin, PRES_NORMAL, 1, vel, cmd, 10, m.frames,
                                      0.1f, 0, 0, 0),
            1);
  EXPECT_NEAR(m.endPos[0], plain.endPos[0], kTol);
  EXPECT_NEAR(m.endPos[2], plain.endPos[2], kTol);
  EXPECT_LT(m.endPos[0], 128);
  EXPECT_EQ(m.endArea, 1);
  // leaving the ground stops in the same frame
  ASSERT_EQ(AAS_PredictClientMovement(&plain, -1, origin, PRES_NORMAL, 1, vel, cmd, 10, 10, 0.1f,
                                      PSTOP_LEAVEGROUND, 0, 0),
            1);
  EXPECT_EQ(plain.stopEvent, PSTOP_LEAVEGROUND);
  EXPECT_EQ(plain.frames, m.frames);
  EXPECT_GT(plain.endPos[0], 128);
}

TEST_F(AreaPhysics, LandingInTheStopAreaStopsHalfAUnitAboveTheFloor) {
  Load("row3");
  const vec3_t origin = {192, 64, 60}, vel = {0, 0, 0}, cmd = {0, 0, 0};
  const FlatFloorModel model;
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 30, 0.1f,
                                      PSTOP_HITGROUNDAREA, 2, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_HITGROUNDAREA);
  EXPECT_EQ(m.endArea, 2);
  EXPECT_NEAR(m.endPos[2], 0.25f + 0.5f, kTol);
  // the frame the model lands in
  const Outcome o = model.Run(origin, false, vel, cmd, 0, 30, 0.1f, PSTOP_HITGROUND);
  EXPECT_EQ(m.frames, o.frames);
  // landing in another area goes on
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 30, 0.1f,
                                      PSTOP_HITGROUNDAREA, 1, 0),
            1);
  EXPECT_EQ(m.stopEvent, 0);
  EXPECT_EQ(m.frames, 30);
}

TEST_F(AreaPhysics, LiquidsStopByTheirAreaOrByTheMap) {
  Load("water_row");
  const vec3_t inPool = {192, 64, -60}, vel = {0, 0, 0}, cmd = {0, 0, 0};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, inPool, PRES_NORMAL, 0, vel, cmd, 0, 10, 0.1f,
                                      PSTOP_ENTERWATER | PSTOP_ENTERLAVA, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_ENTERWATER);  // the area's contents
  EXPECT_EQ(m.endContents, 0);
  EXPECT_EQ(m.frames, 0);
  EXPECT_EQ(m.endArea, 2);
  EXPECT_EQ(m.trace.fraction, 0);  // a liquid stop keeps no trace
  // slime in the map below a dry area, 22 units under the box
  const float smins[3] = {0, 0, -10}, smaxs[3] = {128, 128, 5};
  fake.addBox(smins, smaxs, 16);
  const vec3_t dry = {64, 64, 20};
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, dry, PRES_NORMAL, 0, vel, cmd, 0, 10, 0.1f,
                                      PSTOP_ENTERSLIME | PSTOP_ENTERWATER, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_ENTERSLIME);
  EXPECT_EQ(m.endContents, 16);
  EXPECT_EQ(m.endArea, 1);
  EXPECT_EQ(m.frames, 0);  // 12.25 - 22 is in the slime, 12.25 - 2 is not
  EXPECT_NEAR(m.endPos[2], 20.25f - 8, kTol);
  // rising faster than 10 units a frame takes no liquid
  const float dmins[3] = {100, 0, -10}, dmaxs[3] = {128, 128, 45};
  fake.addBox(dmins, dmaxs, 16);
  const vec3_t deep = {110, 64, 20}, up = {0, 0, 400};
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, deep, PRES_NORMAL, 0, up, cmd, 0, 1, 0.1f,
                                      PSTOP_ENTERSLIME, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, 0);
}

TEST_F(AreaPhysics, AClusterPortalStopsWhereTheMoveEntersIt) {
  LoadLevel(aaswriter::CatalogueLevel("row3"),
            [](aaswriter::World &w) { w.settings[2].contents = AREACONT_CLUSTERPORTAL; });
  const vec3_t origin = {64, 64, 40}, vel = {400, 0, 0}, cmd = {0, 0, 0};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 10, 0.1f,
                                      PSTOP_TOUCHCLUSTERPORTAL, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_TOUCHCLUSTERPORTAL);
  EXPECT_EQ(m.endArea, 2);
  EXPECT_NEAR(m.endPos[0], 128, kTol);
}

TEST_F(AreaPhysics, ABoxOnTheWayStopsTheMoveOnItsGrownSide) {
  LoadField();
  const vec3_t origin = {1000, 1000, 100}, vel = {500, 0, 0}, cmd = {0, 0, 0};
  const vec3_t mins = {1100, 900, 0}, maxs = {1200, 1100, 400};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictMovementToBox(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 20, 0.1f, mins,
                                     maxs, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_HITBOX);
  // the box grown by the standing box: its near side at x = 1100 - 15
  EXPECT_NEAR(m.endPos[0], 1085, kTol);
  // frames 0 and 1 end at x = 1050 and 1100: the hit is in frame 1
  EXPECT_EQ(m.frames, 1);
  const float f = (1050 - 1085.0f) / (1050 - 1100.0f);
  EXPECT_NEAR(m.trace.fraction, f, kTol);
  const float z1 = 100.25f - 8, z2 = z1 - 16;
  EXPECT_NEAR(m.endPos[2], z1 + (z2 - z1) * f, kTol);
  EXPECT_EQ(m.trace.ent, 0);
}

TEST_F(AreaPhysics, AMoveThatMissesTheBoxStopsAtAWallWithoutSliding) {
  Load("one_cell");
  const vec3_t origin = {64, 64, 0}, vel = {0, 0, 0}, cmd = {0, 0, 0};
  // a diagonal move into the corner region: the wall at x = 128 ends it
  const vec3_t fast = {900, 300, 0};
  const vec3_t mins = {5000, 5000, 5000}, maxs = {5100, 5100, 5100};
  aasPredictedMove_t m;
  ASSERT_EQ(AAS_PredictMovementToBox(&m, -1, origin, PRES_NORMAL, 0, fast, cmd, 0, 1, 0.1f, mins,
                                     maxs, 0),
            1);
  EXPECT_EQ(m.stopEvent, 0);
  EXPECT_LT(m.endPos[0], 128);
  // stopped on the line of the move, not slid along the wall
  const float t = (m.endPos[0] - 64) / 90;
  EXPECT_NEAR(m.endPos[1], 64 + 30 * t, 0.01);
  (void)vel;
}

TEST_F(AreaPhysics, OnGroundTable) {
  LoadField();
  struct Row {
    float z;
    const char *steepness;
    int presence;
    int expected;
  };
  const Row rows[] = {
      {0.25f, "0.7", PRES_NORMAL, 1}, {9.9f, "0.7", PRES_NORMAL, 1},  {10.5f, "0.7", PRES_NORMAL, 0},
      {-4, "0.7", PRES_NORMAL, 0},    {0.25f, "1", PRES_NORMAL, 1},    {0.25f, "1.01", PRES_NORMAL, 0},
      {3, "0.7", PRES_CROUCH, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.z);
    SCOPED_TRACE(r.steepness);
    LibVarSet("phys_maxsteepness", r.steepness);
    AAS_ReadPhysicsSettings();
    const vec3_t p = {1024, 1024, r.z};
    EXPECT_EQ(AAS_OnGround(p, r.presence, -1), r.expected);
  }
}

TEST_F(AreaPhysics, AgainstLadderTable) {
  const aaswriter::World w = Load("ladder_stack");
  struct Row {
    float x, y, z;
    int expected;
  };
  const Row rows[] = {
      {1, 64, 64, 1},    {2.9f, 64, 64, 1}, {3.5f, 64, 64, 0}, {64, 64, 64, 0},
      {-0.5f, 64, 64, 1},  // in solid: the point a unit over is in the area
      {1, 64, 200, 1},     // the upper cell's ladder
      {1, 130, 64, 0},     // beside the stack: solid all round
  };
  for (const Row &r : rows) {
    const vec3_t p = {r.x, r.y, r.z};
    EXPECT_EQ(AAS_AgainstLadder(p), r.expected) << r.x << " " << r.y << " " << r.z;
  }
  // the area must hold a standing box
  LoadLevel(aaswriter::CatalogueLevel("ladder_stack"),
            [](aaswriter::World &d) { d.settings[1].presenceType = PRES_CROUCH; });
  const vec3_t p = {1, 64, 64};
  EXPECT_EQ(AAS_AgainstLadder(p), 0);
  // and a ladder: the same wall in a plain level is not one
  Load("one_cell");
  EXPECT_EQ(AAS_AgainstLadder(p), 0);
  (void)w;
}

TEST_F(AreaPhysics, SwimmingAndDroppingToTheFloorUseTheMap) {
  const float wmins[3] = {0, 0, -100}, wmaxs[3] = {100, 100, 10};
  fake.addBox(wmins, wmaxs, 32);  // water
  const float fmins[3] = {0, 0, -200}, fmaxs[3] = {100, 100, -100};
  fake.addBox(fmins, fmaxs, 1);  // the floor below it
  const vec3_t in = {50, 50, 11.5f}, above = {50, 50, 12.5f};
  EXPECT_EQ(be->AAS_Swimming((void *)in), 1);
  EXPECT_EQ(AAS_Swimming(above), 0);
  const vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
  vec3_t item = {50, 50, -40};
  EXPECT_EQ(AAS_DropToFloor(item, mins, maxs), 1);
  EXPECT_NEAR(item[2], -85, kTol);
  EXPECT_EQ(fake.lastPassEnt, 0);
  EXPECT_EQ(fake.lastContentMask, 1);
  vec3_t stuck = {50, 50, -150};
  EXPECT_EQ(AAS_DropToFloor(stuck, mins, maxs), 0);
  EXPECT_EQ(stuck[2], -150);
}

TEST_F(AreaPhysics, HorizontalVelocityForJumpTable) {
  LoadField();  // the settings at their defaults
  struct Row {
    float zvel, startZ, endZ, dist;
  };
  const Row rows[] = {
      {270, 0, 0, 200}, {0, 100, 0, 100}, {270, 0, 50, 10}, {270, 0, 0, 1000},
      {0, 0, 0, 10},    {300, 20, 0, 150},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.zvel);
    SCOPED_TRACE(r.endZ);
    const double g = 800, h = r.zvel * r.zvel / (2 * g) + r.startZ - r.endZ;
    double speed = 320;
    int ok = 0;
    if (h >= 0) {
      const double t = std::sqrt(2 * h / g) + r.zvel / g;
      if (t != 0 && r.dist / t <= 320) {
        speed = r.dist / t;
        ok = 1;
      }
    }
    const vec3_t start = {0, 0, r.startZ}, end = {r.dist * 0.6f, r.dist * 0.8f, r.endZ};
    float got = -1;
    EXPECT_EQ(AAS_HorizontalVelocityForJump(r.zvel, start, end, &got), ok);
    EXPECT_NEAR(got, speed, kTol);
  }
}

TEST_F(AreaPhysics, SettingsComeFromTheLibraryVariables) {
  LibVarSet("phys_gravity", "1000");
  LibVarSet("rs_maxjumpfallheight", "300");
  LoadField();
  EXPECT_EQ(aassettings.phys_gravity, 1000);
  EXPECT_EQ(aassettings.rs_maxjumpfallheight, 300);
  EXPECT_FLOAT_EQ(aassettings.phys_maxsteepness, 0.7f);
  EXPECT_EQ(aassettings.rs_hvxjump, 500);
  EXPECT_EQ(LibVarGetString("rs_funcbob"), std::string("300"));
}

TEST_F(AreaPhysics, RocketJumpSpeedFromTheShotBelow) {
  LoadField();
  const float fmins[3] = {0, 0, -16}, fmaxs[3] = {2048, 2048, 0};
  fake.addBox(fmins, fmaxs, 1);
  const vec3_t origin = {1000, 1000, 24};
  // the muzzle: 8 up, 8 along the view (straight down) and 8 to the right, 8 down
  vec3_t forward, right;
  const vec3_t angles = {90, 0, 0};
  AngleVectors(angles, forward, right, nullptr);
  const float sx = 1000 + 8 * forward[0] + 8 * right[0], sy = 1000 + 8 * forward[1] + 8 * right[1];
  const float hit[3] = {sx, sy, 0};
  const float dx = hit[0] - 1000, dy = hit[1] - 1000, dz = hit[2] - 28;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float points = std::max(0.0f, 120 - 0.5f * d) * 0.5f;
  const float ux = 1000 - hit[0], uy = 1000 - hit[1], uz = 24 - hit[2];
  const float dirZ = uz / std::sqrt(ux * ux + uy * uy + uz * uz);
  EXPECT_NEAR(AAS_RocketJumpVelocityZ(origin), dirZ * 8 * points + 270, 0.01);
  EXPECT_EQ(fake.lastPassEnt, 1);
}

TEST_F(AreaPhysics, TheJumpRunUpStartsBehindTheJump) {
  LoadField();
  aasReachability_t r{};
  r.start[0] = 1000;
  r.start[1] = 1000;
  r.end[0] = 1200;
  r.end[1] = 1000;
  vec3_t run;
  AAS_JumpRunStart(&r, run);
  // two frames away from the jump: one pushed at 400 (capped to 320), one coasting
  const FlatFloorModel model;
  const vec3_t start = {1000, 1000, 1}, zero = {0, 0, 0}, cmd = {-400, 0, 0};
  const Outcome o = model.Run(start, true, zero, cmd, 1, 2, 0.1f, 0);
  EXPECT_NEAR(run[0], o.endPos[0], kTol);
  EXPECT_NEAR(run[2], o.endPos[2], kTol);
  EXPECT_LT(run[0], 1000);
}

TEST_F(AreaPhysics, PredictionsThroughTheExportTable) {
  LoadField();
  aasPredictedMove_t m;
  vec3_t origin = {1024, 1024, 40}, vel = {0, 0, 0}, cmd = {0, 0, 0};
  EXPECT_EQ(be->AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 30, 0.1f,
                                          PSTOP_HITGROUND, 0, 0),
            1);
  EXPECT_EQ(m.stopEvent, PSTOP_HITGROUND);
  EXPECT_EQ(fake.prints.size(), 0u);
  // shown, a move that starts in solid says so at each of its steps, until a frame has
  // taken more steps than it may
  vec3_t buried = {1024, 1024, -50};
  EXPECT_EQ(be->AAS_PredictClientMovement(&m, -1, buried, PRES_NORMAL, 0, vel, cmd, 0, 1, 0.1f, 0,
                                          0, 1),
            0);
  std::string said;
  for (int i = 0; i < 21; i++) said += "1:PredictMovement: start solid\n";
  EXPECT_EQ(fake.allPrinted(), said);
}

TEST_F(AreaPhysics, WithoutAFileNothingMoves) {
  aasPredictedMove_t m;
  const vec3_t origin = {1, 2, 3}, vel = {100, 0, 0}, cmd = {0, 0, 0};
  EXPECT_EQ(AAS_PredictClientMovement(&m, -1, origin, PRES_NORMAL, 0, vel, cmd, 0, 30, 0.1f,
                                      PSTOP_HITGROUND, 0, 0),
            1);
  EXPECT_EQ(m.frames, 0);
  EXPECT_NEAR(m.endPos[2], 3.25f, kTol);
  EXPECT_EQ(AAS_OnGround(origin, PRES_NORMAL, -1), 0);
  EXPECT_EQ(AAS_AgainstLadder(origin), 0);
  EXPECT_EQ(fake.prints.size(), 0u) << fake.allPrinted();
}

}  // namespace
