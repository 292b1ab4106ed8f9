/*
 * Checks the hunk's accounting through addresses, Hunk_MemoryRemaining and the meminfo report.
 * Permanent and temporary blocks grow towards each other from opposite ends, and the ends may
 * trade roles when no temporary block is held. The fixture clears the hunk before and after each
 * test, so sizes and addresses can be worked out from an empty hunk of kTotal bytes.
 */
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/common/core/memory/fixture.h"

namespace memtest {
namespace {

constexpr int kTotal = 64 * 1024 * 1024;

class Hunk : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::PrintCapture quiet;
    Hunk_Clear();
  }
  void TearDown() override {
    dvtest::PrintCapture quiet;
    Hunk_Clear();
  }
};

TEST_F(Hunk, PermanentBlocksAreRoundedAlignedAndCleared) {
  // Sizes go up to the next multiple of 64: 65 takes 128, and 1000 takes 16 * 64 = 1024. A request
  // of 0 uses nothing.
  const struct {
    int request;
    int used;
  } cases[] = {{0, 0}, {1, 64}, {64, 64}, {65, 128}, {1000, 1024}};
  for (const auto &c : cases) {
    const int before = Hunk_MemoryRemaining();
    unsigned char *p = (unsigned char *)Hunk_Alloc(c.request, HUNK_PREF_DONTCARE);
    EXPECT_EQ(before - Hunk_MemoryRemaining(), c.used) << c.request;
    EXPECT_EQ((uintptr_t)p % 64, 0u);
    for (int i = 0; i < c.request; i++) {
      ASSERT_EQ(p[i], 0);
    }
    memset(p, 0xee, (size_t)c.request);
  }
}

TEST_F(Hunk, TemporaryBlocksAreEightByteGranularWithHeader) {
  // An 8-byte header is added and the sum goes up to a multiple of 8: 13 + 8 = 21 takes 24, and
  // 100 + 8 = 108 takes 112. Even a request of 0 pays for its header.
  const struct {
    int request;
    int used;
  } cases[] = {{0, 8}, {1, 16}, {8, 16}, {13, 24}, {100, 112}};
  for (const auto &c : cases) {
    const int before = Hunk_MemoryRemaining();
    void *p = Hunk_AllocateTempMemory(c.request);
    EXPECT_EQ(before - Hunk_MemoryRemaining(), c.used) << c.request;
    Hunk_FreeTempMemory(p);
    EXPECT_EQ(Hunk_MemoryRemaining(), before) << c.request;
  }
}

TEST_F(Hunk, PermanentAndTemporaryGrowFromOppositeEnds) {
  // 56 bytes plus the 8-byte header make exactly 64, so both kinds of block move their end by the
  // same step.
  unsigned char *temp1 = (unsigned char *)Hunk_AllocateTempMemory(56);
  unsigned char *perm1 = (unsigned char *)Hunk_Alloc(64, HUNK_PREF_LOW);
  unsigned char *perm2 = (unsigned char *)Hunk_Alloc(64, HUNK_PREF_LOW);
  unsigned char *temp2 = (unsigned char *)Hunk_AllocateTempMemory(56);
  EXPECT_EQ(perm2, perm1 + 64);
  // the high end's first block ends at the hunk's end: its data starts 8 bytes in
  EXPECT_EQ(temp1, perm1 + kTotal - 64 + 8);
  EXPECT_EQ(temp2, temp1 - 64);
  EXPECT_EQ(Hunk_MemoryRemaining(), kTotal - 128 - 128) << "temporary memory counts as used";
  Hunk_FreeTempMemory(temp2);
  Hunk_FreeTempMemory(temp1);
  EXPECT_EQ(Hunk_MemoryRemaining(), kTotal - 128);
}

TEST_F(Hunk, PermanentUseMovesWhereTemporaryUseReachedFurther) {
  // a level that parsed a large temporary file at the high end
  void *big = Hunk_AllocateTempMemory(1 << 20);
  Hunk_FreeTempMemory(big);

  // a wish for the low end while it is the permanent one: no swap
  unsigned char *base = (unsigned char *)Hunk_Alloc(64, HUNK_PREF_LOW);
  EXPECT_EQ((unsigned char *)big, base + kTotal - (1 << 20));

  // no preference: permanent allocations move to the high end
  unsigned char *high = (unsigned char *)Hunk_Alloc(64, HUNK_PREF_DONTCARE);
  EXPECT_EQ(high, base + kTotal - 64);
  // and temporary memory to the low end, behind the earlier permanent block
  unsigned char *temp = (unsigned char *)Hunk_AllocateTempMemory(16);
  EXPECT_EQ(temp, base + 64 + 8);
  Hunk_FreeTempMemory(temp);

  const std::string out = Exec("meminfo");
  // The low high-water mark is 64 permanent + 16 data + 8 header = 88. The unused high water is
  // what both marks reached beyond permanent use: (88 - 64) + (1048584 - 64) = 1048544.
  EXPECT_EQ(out.rfind("67108864 bytes total hunk\n"
                      "\n"
                      "       0 low mark\n"
                      "      64 low permanent\n"
                      "      88 low tempHighwater\n"
                      "\n"
                      "       0 high mark\n"
                      "      64 high permanent\n"
                      " 1048584 high tempHighwater\n"
                      "\n"
                      "     128 total hunk in use\n"
                      " 1048544 unused highwater\n"
                      "\n",
                      0),
            0u)
      << out;
}

TEST_F(Hunk, EndsNeverSwapWhileTemporaryMemoryIsInUse) {
  // A request of 0 uses no space but returns the current low position, which gives the address the
  // next block must have.
  unsigned char *base = (unsigned char *)Hunk_Alloc(0, HUNK_PREF_LOW);
  void *held = Hunk_AllocateTempMemory(4096);
  // A swap now would put permanent blocks at the end where the held temporary block lies, so the
  // wish for the high end is passed over until that block is freed.
  EXPECT_EQ(Hunk_Alloc(64, HUNK_PREF_HIGH), (void *)base) << "stays at the low end";
  Hunk_FreeTempMemory(held);
  EXPECT_EQ(Hunk_Alloc(64, HUNK_PREF_HIGH), (void *)(base + kTotal - 64));
}

TEST_F(Hunk, TemporaryMemoryReportsLowTempWhileInUse) {
  Hunk_Alloc(64, HUNK_PREF_LOW);
  // 13 + 8 goes up to 24, and behind the 64 permanent bytes that makes the 88 reported below.
  void *held = Hunk_AllocateTempMemory(13);
  const std::string out = Exec("meminfo");
  EXPECT_NE(out.find("      64 low permanent\n      88 low temp\n      88 low tempHighwater\n"),
            std::string::npos)
      << out;
  Hunk_FreeTempMemory(held);
}

TEST_F(Hunk, TemporaryMemoryIsReleasedInReverseOrder) {
  const int start = Hunk_MemoryRemaining();
  {
    void *a = Hunk_AllocateTempMemory(100);  // 112
    void *b = Hunk_AllocateTempMemory(200);  // 208
    dvtest::PrintCapture capture;
    // Freeing out of order marks the block as freed but cannot move the end past b, so all 112 +
    // 208 = 320 bytes stay in use.
    Hunk_FreeTempMemory(a);
    EXPECT_EQ(capture.text(), "Hunk_FreeTempMemory: not the final block\n");
    EXPECT_EQ(Hunk_MemoryRemaining(), start - 320);
    Hunk_FreeTempMemory(b);
    EXPECT_EQ(Hunk_MemoryRemaining(), start - 112) << "only b's space comes back";
    // The first call already changed the block's mark, so a second free is fatal although the
    // space never came back. Hunk_ClearTempMemory is what recovers those 112 bytes.
    EXPECT_EQ(ExpectFatal([&] { Hunk_FreeTempMemory(a); }), "Hunk_FreeTempMemory: bad magic");
    Hunk_ClearTempMemory();
    EXPECT_EQ(Hunk_MemoryRemaining(), start);
  }
  {
    void *a = Hunk_AllocateTempMemory(100);
    void *b = Hunk_AllocateTempMemory(200);
    dvtest::PrintCapture capture;
    Hunk_FreeTempMemory(b);
    Hunk_FreeTempMemory(a);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(Hunk_MemoryRemaining(), start);
    EXPECT_EQ(ExpectFatal([&] { Hunk_FreeTempMemory(b); }), "Hunk_FreeTempMemory: bad magic");
  }
  alignas(8) static unsigned char outside[64];
  // The 8 bytes in front of the pointer are zeros from static storage, where a header with its
  // magic value would have to be.
  EXPECT_EQ(ExpectFatal([] { Hunk_FreeTempMemory(outside + 8); }),
            "Hunk_FreeTempMemory: bad magic");
}

TEST_F(Hunk, MarkKeepsTheServersLevelData) {
  EXPECT_FALSE(Hunk_CheckMark());
  // 640 is already a multiple of 64, so no padding comes between the two blocks and the client's
  // data starts exactly 640 bytes on.
  unsigned char *server = (unsigned char *)Hunk_Alloc(640, HUNK_PREF_LOW);
  Hunk_SetMark();
  EXPECT_TRUE(Hunk_CheckMark());
  const int marked = Hunk_MemoryRemaining();
  unsigned char *client = (unsigned char *)Hunk_Alloc(6400, HUNK_PREF_LOW);
  EXPECT_EQ(client, server + 640);
  Hunk_ClearToMark();
  EXPECT_EQ(Hunk_MemoryRemaining(), marked);
  EXPECT_EQ(Hunk_Alloc(64, HUNK_PREF_LOW), (void *)client);
  dvtest::PrintCapture capture;
  Hunk_Clear();
  EXPECT_EQ(capture.text(), "Hunk_Clear: reset the hunk ok\n");
  EXPECT_FALSE(Hunk_CheckMark());
  EXPECT_EQ(Hunk_MemoryRemaining(), kTotal);
}

// Sizes a module or a corrupt file could hand over: refused, never wrapped.
TEST_F(Hunk, ExhaustionAndBadSizesAreDropErrors) {
  // The order matters: the first entry fills the hunk, so the next one fails even for a single
  // byte. That message gives the rounded size 64, while the huge requests are reported as asked
  // for.
  static const struct {
    void (*call)();
    const char *text;
  } cases[] = {
      {[] { Hunk_Alloc(kTotal, HUNK_PREF_LOW); }, nullptr},  // fits exactly
      {[] { Hunk_Alloc(1, HUNK_PREF_LOW); },
       "Hunk_Alloc failed on 64 - try increasing com_hunkMegs value and restart your game."},
      {[] { Hunk_Alloc(-1, HUNK_PREF_LOW); }, "Hunk_Alloc: bad size -1"},
      {[] { Hunk_Alloc(INT_MAX, HUNK_PREF_HIGH); },
       "Hunk_Alloc failed on 2147483647 - try increasing com_hunkMegs value and restart your "
       "game."},
      {[] { Hunk_AllocateTempMemory(-8); }, "Hunk_AllocateTempMemory: bad size -8"},
      {[] { Hunk_AllocateTempMemory(INT_MAX - 3); },
       "Hunk_AllocateTempMemory: failed on 2147483644 - try increasing com_hunkMegs value and "
       "restart your game."},
  };
  for (const auto &c : cases) {
    dvtest::PrintCapture quiet;
    Cvar_Set("com_errorMessage", "");
    const bool dropped = RunFrame(c.call);
    EXPECT_EQ(dropped, c.text != nullptr);
    if (c.text) {
      EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.text);
      AdvanceClock(1000);  // keep the errors apart so none ends the program
    }
    Hunk_ClearTempMemory();
  }
  dvtest::PrintCapture quiet;
  Hunk_Clear();
  // The 8-byte header does not fit beside kTotal bytes of data, while kTotal - 8 fills the hunk
  // exactly.
  EXPECT_TRUE(RunFrame([] { Hunk_AllocateTempMemory(kTotal); }));
  EXPECT_FALSE(RunFrame([] { Hunk_FreeTempMemory(Hunk_AllocateTempMemory(kTotal - 8)); }));
}

}  // namespace
}  // namespace memtest
