/*
 * Checks the zone allocator by reading the headers in front of its blocks and comparing sizes,
 * links and tags with values worked out by hand. Most tests install a TestZone, which starts as
 * one free block, so neighbours are known. A further used block often serves as a guard that keeps
 * a freed block from merging with the free rest behind it. Inconsistencies must end the program,
 * while bad sizes are drop errors.
 */
#include <climits>
#include <cstring>
#include <string>

#include "tests/common/core/memory/fixture.h"

namespace memtest {
namespace {

TEST(Zone, BlockSizeFollowsRequest) {
  TestZone zone(1 << 16);
  // A block is the 32-byte header, the request and a 4-byte trailer, rounded up to a multiple of
  // 8: 20 gives 56, 21 gives 57 and so 64. Tiny requests do not go below 56, though a request of 1
  // would otherwise need just 40.
  const struct {
    int request;
    int block;
  } cases[] = {{0, 56}, {1, 56}, {15, 56}, {16, 56}, {20, 56}, {21, 64},
               {28, 64}, {29, 72}, {100, 136}, {1000, 1040}};
  for (const auto &c : cases) {
    void *p = Z_TagMalloc(c.request, TAG_GENERAL);
    BlockHeader *h = HeaderOf(p);
    EXPECT_EQ(h->size, c.block) << "request " << c.request;
    EXPECT_EQ(h->tag, TAG_GENERAL);
    EXPECT_EQ(h->id, ZONEID);
    int32_t trailer;
    // The trailer is the last 4 bytes of the block, behind any padding, not right behind the
    // requested bytes.
    memcpy(&trailer, (unsigned char *)h + h->size - 4, 4);
    EXPECT_EQ(trailer, ZONEID) << "request " << c.request;
    Z_Free(p);
  }
}

TEST(Zone, MallocZeroesAndFreeFillsWithPattern) {
  TestZone zone(1 << 16);
  unsigned char *p = (unsigned char *)Z_TagMalloc(40, TAG_GENERAL);
  memset(p, 0x55, 40);
  Z_Free(p);
  // the same block comes back from Z_Malloc, cleared
  unsigned char *q = (unsigned char *)Z_Malloc(40);
  ASSERT_EQ(q, p);
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(q[i], 0) << i;
  }
  // Stands between the block and the free rest of the zone, so the freed block stays one of its
  // own.
  unsigned char *guard = (unsigned char *)Z_Malloc(8);
  Z_Free(q);
  // past the free-list links the user area holds the freed pattern
  EXPECT_EQ(p[16], 0xaa);
  EXPECT_EQ(p[39], 0xaa);
  Z_Free(guard);
}

TEST(Zone, SplitsOnlyWhenTheRestIsAWholeFragment) {
  // The freed block has 200 bytes. A request of 100 needs 136 and leaves 64, which becomes a free
  // block. A request of 108 needs 144 and would leave 56, too little for a fragment, so it gets
  // the whole 200.
  const struct {
    int request;
    int used;
    int rest;  // size of the free block behind it, 0 when none was split off
  } cases[] = {{100, 136, 64}, {108, 200, 0}};
  for (const auto &c : cases) {
    TestZone zone(1 << 16);
    void *a = Z_TagMalloc(164, TAG_GENERAL);  // a 200-byte block
    // Without this block the freed one would merge with the rest of the zone, and there would be
    // no 200-byte hole to fill.
    void *guard = Z_TagMalloc(16, TAG_GENERAL);
    ASSERT_EQ(HeaderOf(a)->size, 200);
    Z_Free(a);
    void *p = Z_TagMalloc(c.request, TAG_GENERAL);
    ASSERT_EQ(p, a) << "first fit takes the block freed last";
    EXPECT_EQ(HeaderOf(p)->size, c.used);
    BlockHeader *next = HeaderOf(p)->next;
    if (c.rest) {
      EXPECT_EQ(next->tag, TAG_FREE);
      EXPECT_EQ(next->size, c.rest);
      EXPECT_EQ(next->next, HeaderOf(guard));
    } else {
      EXPECT_EQ(next, HeaderOf(guard));
    }
    Z_Free(p);
    Z_Free(guard);
  }
}

TEST(Zone, FreeingThreeNeighboursInAnyOrderLeavesOneBlock) {
  // All six orders are tried because each free may merge with the block before it, the one behind
  // it, or both: in {0, 2, 1} the last free joins both sides at once.
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto &order : orders) {
    TestZone zone(1 << 16);
    void *blocks[3] = {Z_TagMalloc(100, TAG_GENERAL), Z_TagMalloc(200, TAG_GENERAL),
                       Z_TagMalloc(300, TAG_GENERAL)};
    void *guard = Z_TagMalloc(16, TAG_GENERAL);
    // The blocks take 136, 240 and 336 bytes, so the merged one must have 712, headers and
    // trailers included.
    const int whole = HeaderOf(blocks[0])->size + HeaderOf(blocks[1])->size +
                      HeaderOf(blocks[2])->size;
    for (int i : order) {
      Z_Free(blocks[i]);
    }
    BlockHeader *first = HeaderOf(blocks[0]);
    EXPECT_EQ(first->tag, TAG_FREE);
    EXPECT_EQ(first->size, whole);
    EXPECT_EQ(first->next, HeaderOf(guard));
    EXPECT_EQ(HeaderOf(guard)->prev, first);
    // With the guard gone, the merged block in front and the free rest behind it become one.
    Z_Free(guard);
    // everything merged back into the one block the zone started with
    EXPECT_EQ(zone.first()->tag, TAG_FREE);
    EXPECT_EQ((unsigned char *)zone.first() + zone.first()->size, zone.end());
  }
}

TEST(Zone, GrowsBySegmentsOfWholeTwoMegabytes) {
  const int zoneSize = 1 << 16;
  TestZone zone(zoneSize);
  const int before = Z_AvailableMemory();
  void *big = Z_TagMalloc(3 * 1024 * 1024, TAG_GENERAL);
  // The header and trailer add 36 bytes, rounded up to 40. The sum no longer fits in one 2 MB
  // unit, so the segment takes two.
  const int block = 3 * 1024 * 1024 + 40;
  EXPECT_EQ(HeaderOf(big)->size, block);
  // The new segment begins with a header-only block of size 0. It is marked as used, so it never
  // merges, and its negated id tells it from a normal block.
  BlockHeader *sentinel = HeaderOf(big)->prev;
  EXPECT_EQ(sentinel->size, 0);
  EXPECT_EQ(sentinel->tag, TAG_GENERAL);
  // The sentinel's 32 bytes come on top of the 4 MB and count as used at once, which is why they
  // are added and taken away again.
  EXPECT_EQ(sentinel->id, -ZONEID);
  // a 4 MB segment plus its sentinel joined the zone; the sentinel counts as used
  EXPECT_EQ(Z_AvailableMemory(), before + 4 * 1024 * 1024 + 32 - 32 - block);

  std::string out = Exec("meminfo");
  EXPECT_NE(out.find(std::to_string(zoneSize + 4 * 1024 * 1024 + 32) + " bytes total main zone\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" main zone blocks and 2 segments\n"), std::string::npos) << out;

  // blocks of different segments never merge across the sentinel
  Z_Free(big);
  EXPECT_EQ(sentinel->next, HeaderOf(big));
  EXPECT_EQ(HeaderOf(big)->size, 4 * 1024 * 1024);
  Com_TouchMemory();
}

TEST(Zone, FreeTagsReleasesOnlyThatTag) {
  TestZone zone(1 << 16);
  void *pack[4];
  void *clients[3];
  // Blocks of the two tags alternate, so a pack block has a used client block or the free rest as
  // its neighbour, and a wrong release or merge would damage the clients' bytes.
  for (int i = 0; i < 4; i++) {
    pack[i] = Z_TagMalloc(50 + i * 30, TAG_PACK);
    if (i < 3) {
      clients[i] = Z_TagMalloc(40, TAG_CLIENTS);
      memset(clients[i], 'a' + i, 40);
    }
  }
  const int avail = Z_AvailableMemory();
  int packBytes = 0;
  for (void *p : pack) {
    packBytes += HeaderOf(p)->size;
  }
  EXPECT_EQ(Z_FreeTags(TAG_PACK), 4);
  // Available memory counts whole blocks, so what comes back is the sum of the block sizes and not
  // of the requested sizes.
  EXPECT_EQ(Z_AvailableMemory(), avail + packBytes);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(HeaderOf(clients[i])->tag, TAG_CLIENTS);
    EXPECT_EQ(((unsigned char *)clients[i])[39], 'a' + i);
  }
  EXPECT_EQ(Z_FreeTags(TAG_PACK), 0);
  // consecutive blocks of one tag: the walk goes on past blocks that merged backwards
  for (int i = 0; i < 5; i++) {
    Z_TagMalloc(24, TAG_SEARCH_DIR);
  }
  EXPECT_EQ(Z_FreeTags(TAG_SEARCH_DIR), 5);
  EXPECT_EQ(Z_FreeTags(TAG_CLIENTS), 3);
  EXPECT_EQ(zone.first()->tag, TAG_FREE);
  // The free block is followed directly by the zone's end marker, known by its negated id, so
  // nothing else is left in the list.
  EXPECT_EQ(zone.first()->next->id, -ZONEID) << "one free block spans the zone";
  Com_TouchMemory();
}

TEST(Zone, SharedStaticStringsCostNothing) {
  // Single digits come from shared static blocks: both copy functions return the same pointer, and
  // freeing it changes nothing. Longer texts, letters and a space get a block of their own from
  // the small zone.
  const char *texts[] = {"", "0", "5", "9"};
  for (const char *t : texts) {
    char *a = CopyString(t);
    char *b = Z_CopyString(t);
    EXPECT_EQ(a, b) << '"' << t << '"';
    EXPECT_STREQ(a, t);
    EXPECT_EQ(HeaderOf(a)->tag, TAG_STATIC);
    EXPECT_EQ(HeaderOf(a)->size, 40);
    Z_Free(a);  // does nothing
    EXPECT_STREQ(b, t);
  }
  const char *copied[] = {"55", "a", "x9", " "};
  for (const char *t : copied) {
    char *a = CopyString(t);
    EXPECT_STREQ(a, t);
    EXPECT_EQ(HeaderOf(a)->tag, TAG_SMALL);
    char *b = CopyString(t);
    EXPECT_NE(a, b);
    Z_Free(a);
    Z_Free(b);
  }
}

TEST(Zone, SmallTagComesFromTheSmallZone) {
  TestZone zone(1 << 16);
  const int avail = Z_AvailableMemory();
  void *p = Z_SmallMalloc(100);
  EXPECT_EQ(HeaderOf(p)->tag, TAG_SMALL);
  EXPECT_EQ(Z_AvailableMemory(), avail) << "the main zone is untouched";
  Z_Free(p);
}

TEST(Zone, FatalInconsistencies) {
  TestZone zone(1 << 16);
  std::string text = ExpectFatal([] {
    alignas(16) static unsigned char fake[64];
    // The pointer lies 32 bytes in, so the header read in front of it falls inside the array. Its
    // id is zero and does not match ZONEID.
    Z_Free(fake + 32);
  });
  EXPECT_EQ(text, "Z_Free: freed a pointer without ZONEID");

  // The two guards keep the freed block from merging on either side, so its header stays in place
  // with the free tag that the second Z_Free must find.
  void *guard0 = Z_TagMalloc(16, TAG_GENERAL);
  void *freed = Z_TagMalloc(16, TAG_GENERAL);
  void *guard1 = Z_TagMalloc(16, TAG_GENERAL);
  Z_Free(freed);
  EXPECT_EQ(ExpectFatal([&] { Z_Free(freed); }), "Z_Free: freed a freed pointer");

  EXPECT_EQ(ExpectFatal([] { Z_TagMalloc(8, TAG_FREE); }),
            "Z_TagMalloc: tried to use with TAG_FREE");
  EXPECT_EQ(ExpectFatal([] { Z_FreeTags(TAG_STATIC); }), "Z_FreeTags( TAG_STATIC )");
  (void)guard0;
  (void)guard1;
}

TEST(Zone, TrailerCatchesWritesThatReachIt) {
  // The trailer starts at the block size - 36 from the user pointer. For a request of 17 the block
  // has 56 bytes, so offsets 17 to 19 are padding where a write goes unnoticed and 20 is the
  // trailer's first byte. For 100 it is 136 - 36 = 100, with no padding at all.
  const struct {
    int request;
    int offset;  // the byte written past the request
    bool caught;
  } cases[] = {{20, 20, true}, {17, 17, false}, {17, 19, false}, {17, 20, true}, {100, 100, true}};
  for (const auto &c : cases) {
    TestZone zone(1 << 16);
    unsigned char *p = (unsigned char *)Z_TagMalloc(c.request, TAG_GENERAL);
    Z_TagMalloc(16, TAG_GENERAL);
    // The exclusive or with a non-zero value changes the byte whatever it held before.
    p[c.offset] ^= 0x5a;
    if (c.caught) {
      EXPECT_EQ(ExpectFatal([&] { Z_Free(p); }), "Z_Free: memory block wrote past end")
          << c.request << "+" << c.offset;
    } else {
      Z_Free(p);
    }
  }
}

TEST(Zone, TouchMemoryFindsBrokenChains) {
  // Each case damages one link of the chain by hand: a size that is 8 too large, a back link to
  // the block itself, or a second free block right behind a free one, which merging would normally
  // prevent.
  const struct {
    int what;
    const char *text;
  } cases[] = {
      {0, "Z_CheckHeap: block size does not touch the next block"},
      {1, "Z_CheckHeap: next block doesn't have proper back link"},
      {2, "Z_CheckHeap: two consecutive free blocks"},
  };
  for (const auto &c : cases) {
    TestZone zone(1 << 16);
    void *a = Z_TagMalloc(40, TAG_GENERAL);
    void *b = Z_TagMalloc(40, TAG_GENERAL);
    void *guard = Z_TagMalloc(40, TAG_GENERAL);
    (void)guard;
    if (c.what == 0) {
      HeaderOf(a)->size += 8;
    } else if (c.what == 1) {
      HeaderOf(b)->prev = HeaderOf(b);
    } else {
      Z_Free(a);
      // Sets the tag directly, because Z_Free would merge the two blocks and leave nothing to
      // find.
      HeaderOf(b)->tag = TAG_FREE;
    }
    EXPECT_EQ(ExpectFatal([] { Com_TouchMemory(); }), c.text);
    const std::string report = Exec("meminfo");
    // Unlike Com_TouchMemory, meminfo prints the damage and returns. Its line has the same text
    // without the function name, so that prefix is skipped.
    EXPECT_NE(report.find(std::string("ERROR: ") + (c.text + strlen("Z_CheckHeap: ")) + "\n"),
              std::string::npos)
        << report;
  }
}

TEST(Zone, TouchMemoryReportsItsTime) {
  TestZone zone(1 << 16);
  dvtest::PrintCapture capture;
  Com_TouchMemory();
  // The time is 0 because the test clock stands still until a test moves it.
  EXPECT_EQ(capture.text(), "Com_TouchMemory: 0 msec\n");
}

TEST(Zone, MeminfoReportsTheZones) {
  TestZone zone(1 << 16);
  void *a = Z_TagMalloc(100, TAG_GENERAL);
  void *b = Z_TagMalloc(100, TAG_BOTLIB);
  void *c = Z_TagMalloc(28, TAG_RENDERER);
  void *d = Z_TagMalloc(16, TAG_GENERAL);
  // The first block becomes a free hole of 136 bytes. The used block behind it keeps it apart from
  // the free rest, so the report must show two free blocks.
  Z_Free(a);
  // The rest starts behind the last block, whose 16 requested bytes take 56. The three used blocks
  // are 136 + 64 + 56 = 256 bytes.
  const int rest = (int)(zone.end() - ((unsigned char *)HeaderOf(d) + 56));
  const std::string out = Exec("meminfo");
  const std::string zoneLines =
      "   65536 bytes total main zone\n\n"
      "     256 bytes in 3 main zone blocks\n"
      "             136 bytes in botlib\n"
      "              64 bytes in renderer\n"
      "              56 bytes in other\n"
      "        " + std::string(8 - std::to_string(136 + rest).size(), ' ') +
      std::to_string(136 + rest) + " bytes in 2 free blocks\n"
      "        (largest: " + std::to_string(rest) + " bytes, smallest: 136 bytes)\n\n";
  EXPECT_NE(out.find(zoneLines), std::string::npos) << out;
  EXPECT_NE(out.find(" bytes total small zone\n\n"), std::string::npos);
  EXPECT_EQ(out.find("block:"), std::string::npos) << "no details without an argument";
  // The hunk part of the report comes before the zone part.
  EXPECT_LT(out.find(" bytes total hunk\n"), out.find(" bytes total main zone\n"));

  const std::string details = Exec("meminfo MAIN");
  EXPECT_NE(details.find("size:     136  tag: FREE\n"), std::string::npos) << details;
  EXPECT_NE(details.find("size:     136  tag: BOTLIB\n"), std::string::npos);
  EXPECT_NE(details.find("size:      64  tag: RENDERER\n"), std::string::npos);
  EXPECT_NE(details.find("size:      56  tag: GENERAL\n"), std::string::npos);
  EXPECT_EQ(details.find("tag: SMALL\n"), std::string::npos) << "small zone details only on ask";
  const std::string small = Exec("meminfo small");
  EXPECT_NE(small.find("tag: SMALL\n"), std::string::npos);
  EXPECT_EQ(small.find("tag: BOTLIB\n"), std::string::npos);
  Z_Free(b);
  Z_Free(c);
  Z_Free(d);
}

TEST(MemorySizes, MegabyteCountsThatOverflowAreRefused) {
  EXPECT_EQ(Com_MegabytesToBytes(1, "com_zoneMegs"), 1048576);
  EXPECT_EQ(Com_MegabytesToBytes(128, "com_hunkMegs"), 134217728);
  // 2047 megabytes is the largest count whose bytes fit in a signed 32-bit int; one more gives
  // 2147483648, just past the limit of 2147483647.
  EXPECT_EQ(Com_MegabytesToBytes(2047, "com_hunkMegs"), 2146435072);
  const struct {
    int megs;
    const char *text;
  } refused[] = {
      {2048, "com_hunkMegs 2048 is out of range: 1 to 2047 megabytes fit"},
      {4097, "com_hunkMegs 4097 is out of range: 1 to 2047 megabytes fit"},
      {0, "com_hunkMegs 0 is out of range: 1 to 2047 megabytes fit"},
      {-5, "com_hunkMegs -5 is out of range: 1 to 2047 megabytes fit"},
  };
  for (const auto &c : refused) {
    dvtest::PrintCapture quiet;
    EXPECT_EQ(ExpectFatal([&] { Com_MegabytesToBytes(c.megs, "com_hunkMegs"); }), c.text);
  }
}

// Sizes a caller could compute from outside data: refused with a drop error.
TEST(Zone, BadSizesAreDropErrors) {
  static const struct {
    void (*call)();
    const char *text;
  } cases[] = {
      {[] { Z_Malloc(-1); }, "Z_TagMalloc: bad allocation size -1"},
      {[] { Z_TagMalloc(INT_MIN, TAG_PACK); }, "Z_TagMalloc: bad allocation size -2147483648"},
      {[] { Z_SmallMalloc(INT_MAX); }, "Z_TagMalloc: bad allocation size 2147483647"},
      {[] { Z_Free(nullptr); }, "Z_Free: NULL pointer"},
  };
  TestZone zone(1 << 16);
  for (const auto &c : cases) {
    dvtest::PrintCapture quiet;
    // Four errors in a row stay separate this way and are not counted as a chain.
    AdvanceClock(1000);
    EXPECT_TRUE(RunFrame(c.call));
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.text);
  }
  // Walks the zone once more: the refused calls must have left its blocks and links intact.
  Com_TouchMemory();
}

}  // namespace
}  // namespace memtest
