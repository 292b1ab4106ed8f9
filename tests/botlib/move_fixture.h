// The library set up on the fake import table with the scripted areas standing in for
// the area system, one move state for client 0, and a look at what the bot pressed.
#pragma once

#include <cstring>

#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "common/core/shared.h"
#include "tests/botlib/aas_fixture.h"
#include "tests/support/aas_double.h"

class MoveTest : public AasLibraryTest {
 protected:
  void SetUp() override {
    AasLibraryTest::SetUp();
    handle = BotAllocMoveState();
    ASSERT_EQ(handle, 1);
    ms = BotMoveStateForHandle(handle);
    Place({0, 0, 24});
  }
  // The bot standing at origin, still, thinking in tenths of a second.
  void Place(dvtest::Vec3 origin, dvtest::Vec3 velocity = {}, int flags = MFL_ONGROUND) {
    botInitMove_t init{};
    VectorSet(init.origin, origin.x, origin.y, origin.z);
    VectorSet(init.velocity, velocity.x, velocity.y, velocity.z);
    VectorSet(init.viewOffset, 0, 0, 26);
    init.entityNum = 1;
    init.client = 0;
    init.thinkTime = 0.1f;
    init.presenceType = PRES_NORMAL;
    init.orMoveFlags = flags;
    BotInitMoveState(handle, &init);
  }
  botInput_t Input() {
    botInput_t in;
    EA_GetInput(0, 0.1f, &in);
    return in;
  }
  void NextFrame() { EA_ResetInput(0); }

  dvtest::ScriptedAreas areas;
  int handle = 0;
  botMoveState_t *ms = nullptr;
};

inline dvtest::Vec3 V(float x, float y, float z) { return dvtest::Vec3{x, y, z}; }

#define EXPECT_VEC3_NEAR(v, X, Y, Z, tol) \
  do {                                    \
    EXPECT_NEAR((v)[0], (X), (tol));      \
    EXPECT_NEAR((v)[1], (Y), (tol));      \
    EXPECT_NEAR((v)[2], (Z), (tol));      \
  } while (0)
