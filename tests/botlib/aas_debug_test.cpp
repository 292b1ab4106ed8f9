// Debug lines: a pool of 1024 lines taken from the server once and never hidden again,
// and permanent lines that are new every time.
#include <cstring>

#include "botlib/be_aas_debug.h"
#include "botlib/be_interface.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// The pool lives as long as the program, so its whole life is one test.
TEST(AasDebug, ThePoolShowsAtMost1024SegmentsAndPermanentLinesAreAlwaysNew) {
  dvtest::FakeBotImports fake;
  botimport = *fake.table();
  const vec3_t a = {0, 0, 0}, b = {0, 0, 64};
  // The server's list is full at first: nothing is shown through the 0 it answers.
  fake.debugLineLimit = 0;
  AAS_DebugLine(a, b, 1);
  AAS_PermanentLine(a, b, 1);
  EXPECT_EQ(fake.debugLineShows, 0);

  fake.debugLineLimit = 1 << 30;
  AAS_DebugLine(a, b, 2);
  EXPECT_EQ(fake.lastDebugLine.line, 1);
  EXPECT_EQ(fake.lastDebugLine.color, 2);
  EXPECT_EQ(fake.lastDebugLine.end[2], 64);
  AAS_DebugLine(b, a, 3);
  EXPECT_EQ(fake.lastDebugLine.line, 2);
  EXPECT_EQ(fake.lastDebugLine.start[2], 64);
  for (int i = 2; i < 1024; i++) {
    AAS_DebugLine(a, b, 1);
  }
  EXPECT_EQ(fake.debugLinesCreated, 1024);
  EXPECT_EQ(fake.debugLineShows, 1024);
  AAS_DebugLine(a, b, 1);
  EXPECT_EQ(fake.debugLinesCreated, 1024);
  EXPECT_EQ(fake.debugLineShows, 1024);

  AAS_PermanentLine(a, b, 3);
  AAS_PermanentLine(a, b, 3);
  EXPECT_EQ(fake.debugLinesCreated, 1026);
  EXPECT_EQ(fake.debugLineShows, 1026);
  EXPECT_EQ(fake.lastDebugLine.line, 1026);
  memset(&botimport, 0, sizeof(botimport));
}

}  // namespace
