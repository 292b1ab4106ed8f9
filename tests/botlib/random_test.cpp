// The library's random numbers: one form, 0 to 1 with both ends reached.
#include "botlib/l_random.h"
#include "tests/support/dvtest.h"

namespace {

// Scripted takes no argument, so the loop passes the draw it wants through this global.
int g_next;
int Scripted() { return g_next; }

TEST(BotRandom, FifteenBitDrawsMapOntoZeroToOneInclusive) {
  BotSetRandomSource(Scripted);
  // The low 15 bits alone count: 0x8000 | 0x7fff is 65535, yet it must give the same 1.0 as 32767.
  const struct {
    int draw;
    float r;
  } cases[] = {{0, 0.0f}, {0x7fff, 1.0f}, {0x8000 | 0x7fff, 1.0f}, {16384, 16384.0f / 32767.0f}};
  for (const auto &c : cases) {
    g_next = c.draw;
    EXPECT_EQ(BotRandom(), c.r) << c.draw;
  }
  BotSetRandomSource(nullptr);
  for (int i = 0; i < 1000; i++) {
    const float r = BotRandom();
    ASSERT_GE(r, 0.0f);
    ASSERT_LE(r, 1.0f);
  }
}

}  // namespace
