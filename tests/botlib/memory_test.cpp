// The library's memory wrappers over the import table's zone and hunk.
#include <cstdint>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Checks the wrappers through which the library gets its memory: blocks come from the import
// table's zone or hunk, and one free function takes both kinds. It returns zone blocks and ignores
// hunk blocks, so callers need not know which they hold.
class BotMemory : public ::testing::Test {
 protected:
  void SetUp() override { botimport = *fake.table(); }
  void TearDown() override { memset(&botimport, 0, sizeof(botimport)); }
  dvtest::FakeBotImports fake;
};

TEST_F(BotMemory, BlocksKeepTheServicesSixteenByteAlignment) {
  // Sizes that are no multiples of 16, so the alignment cannot come from the size.
  for (uint32_t size : {1u, 4u, 24u, 100u}) {
    void *z = BotMemoryAlloc(size);
    void *h = BotHunkAlloc(size);
    EXPECT_EQ((uintptr_t)z % 16, 0u) << size;
    EXPECT_EQ((uintptr_t)h % 16, 0u) << size;
    BotMemoryFree(z);
    BotMemoryFree(h);
  }
}

TEST_F(BotMemory, FreeReturnsZoneBlocksAndLeavesHunkBlocks) {
  void *z = BotMemoryAllocCleared(40);
  void *h = BotHunkAllocCleared(40);
  ASSERT_TRUE(z && h);
  EXPECT_TRUE(fake.isHunkBlock(h));
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(((unsigned char *)z)[i], 0);
    ASSERT_EQ(((unsigned char *)h)[i], 0);
  }
  EXPECT_EQ(fake.zoneOutstanding(), 1u);
  BotMemoryFree(h);
  EXPECT_EQ(fake.zoneFrees, 0);
  BotMemoryFree(z);
  EXPECT_EQ(fake.zoneFrees, 1);
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  BotMemoryFree(nullptr);
  EXPECT_EQ(fake.zoneFrees, 1);
}

TEST_F(BotMemory, MissingBlocksAndImpossibleSizesGiveNone) {
  fake.refuseHunk = true;
  EXPECT_EQ(BotHunkAlloc(16), nullptr);
  // The clearing variant has to notice the missing block before it writes zeros.
  EXPECT_EQ(BotHunkAllocCleared(16), nullptr);
  // The size is 8 below 2^32, so adding a few bytes of bookkeeping could wrap it to a tiny
  // request. It is turned down before the zone is asked.
  EXPECT_EQ(BotMemoryAlloc(0xfffffff8u), nullptr);
  EXPECT_EQ(fake.zoneAllocs, 0);
}

}  // namespace
