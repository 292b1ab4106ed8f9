// The leaky buckets under the hand-set clock: one bucket's arithmetic, the address
// table (shared by every request kind, kept apart per address and family, recycled
// from a fixed pool), refunds and penalties, and the global buckets.
#include <cstring>

#include "tests/server/limits/limits_test.h"

namespace {

using svlimits::Adr;
using svlimits::clockNow;

class RateLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buckets belong to the engine and not to the test, so they are cleared on both sides: no
    // test sees tokens spent by another.
    SV_ResetRateLimits();
    clockNow = 5000000;
  }
  void TearDown() override { SV_ResetRateLimits(); }
};

struct BucketStep {
  // May be negative, for a clock that goes back.
  int advance;  // milliseconds before the request
  int dropped;  // what SV_LeakyBucketLimit must answer
};

struct BucketCase {
  const char *name;
  int start;
  int burst;
  int period;
  std::vector<BucketStep> steps;
};

TEST_F(RateLimit, LeakyBucketPassesItsBurstThenOnePerPeriod) {
  // To follow the leftover case: with room for one, the request at 0 passes and the one at 600 is
  // dropped. At 1200 one period has drained and 200 ms carry over, so the next token is due at
  // 2000 and not 2200: the request at 1999 is dropped, the one at 2000 passes. In the wrap case
  // 0x150 is 336 ms, three periods, which empties a bucket of two although the clock has turned
  // negative.
  const BucketCase cases[] = {
      {"burst at once, then one each period", 5000000, 3, 1000,
       {{0, 0}, {0, 0}, {0, 0}, {0, 1}, {999, 1}, {1, 0}, {0, 1}, {1000, 0}, {0, 1}}},
      {"a long rest empties it", 5000000, 3, 1000,
       {{0, 0}, {0, 0}, {0, 0}, {0, 1}, {5000, 0}, {0, 0}, {0, 0}, {0, 1}}},
      {"the part of a period left over counts", 5000000, 1, 1000,
       {{0, 0}, {600, 1}, {600, 0}, {799, 1}, {1, 0}}},
      {"dropped requests cost nothing", 5000000, 2, 100,
       {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {100, 0}, {0, 1}}},
      {"a clock going back starts afresh", 5000000, 2, 1000,
       {{0, 0}, {0, 0}, {0, 1}, {-5, 0}, {0, 0}, {0, 1}}},
      {"across the clock's wrap", 0x7fffff00, 2, 100,
       {{0, 0}, {0, 0}, {0, 1}, {0x150, 0}, {0, 0}, {0, 1}}},
  };
  for (const BucketCase &c : cases) {
    SCOPED_TRACE(c.name);
    leakyBucket_t bucket{};
    clockNow = c.start;
    // Starts the bucket at the case's own clock, so that the first step sees no time passed.
    bucket.lastTime = clockNow;
    int i = 0;
    for (const BucketStep &s : c.steps) {
      // Added as unsigned numbers because signed overflow is undefined in C++. It wraps past the
      // largest int to a negative clock, and an advance of -5 still subtracts five.
      clockNow = static_cast<int>(static_cast<uint32_t>(clockNow) + static_cast<uint32_t>(s.advance));
      EXPECT_EQ(SV_LeakyBucketLimit(&bucket, c.burst, c.period), s.dropped) << "step " << i;
      i++;
    }
  }
}

TEST_F(RateLimit, AnAddressGetsTenASecondWhateverItsPort) {
  const netadr_t a = Adr("10.1.2.3:27960");
  const netadr_t samehost = Adr("10.1.2.3:5000");
  const netadr_t other = Adr("10.1.2.4:27960");
  for (int i = 0; i < 10; i++) {
    // The two ports take turns and pass ten times together, not ten times each, so the port is no
    // part of the bucket's key.
    EXPECT_EQ(SV_RateLimitAddress(i % 2 ? &a : &samehost, 10, 1000), 0) << i;
  }
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);
  EXPECT_EQ(SV_RateLimitAddress(&samehost, 10, 1000), 1);
  EXPECT_EQ(SV_RateLimitAddress(&other, 10, 1000), 0);
  // The request refused at 999 ms must not restart the wait: one millisecond later the token is
  // there, and a single one, as the last line shows.
  clockNow += 999;
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);
  clockNow += 1;
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 0);
  EXPECT_EQ(SV_RateLimitAddress(&samehost, 10, 1000), 1);
}

TEST_F(RateLimit, FamiliesAndLongAddressesKeepBucketsApart) {
  // The IPv6 address begins with the IPv4 address's bytes and hashes alike.
  const netadr_t v4 = Adr("32.1.13.184");
  ASSERT_EQ(v4.type, ADR_IP);
  netadr_t v6{};
  v6.type = ADR_IP6;
  // The bytes 32, 1, 13 and 184 of the IPv4 address in hex. With equal leading bytes and an equal
  // hash, only the family can tell the two records apart.
  const byte prefix[4] = {0x20, 0x01, 0x0d, 0xb8};
  memcpy(v6.ip6, prefix, 4);
  netadr_t v6b = v6;
  // Differs from v6 in the very last byte, so a comparison that stops before all 16 bytes would
  // take the two for one address.
  v6b.ip6[15] = 1;
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(SV_RateLimitAddress(&v6, 10, 1000), 0);
  }
  EXPECT_EQ(SV_RateLimitAddress(&v6, 10, 1000), 1);
  EXPECT_EQ(SV_RateLimitAddress(&v4, 10, 1000), 0);
  EXPECT_EQ(SV_RateLimitAddress(&v6b, 10, 1000), 0);
  EXPECT_NE(SV_BucketForAddress(&v4, 1000), SV_BucketForAddress(&v6, 1000));
}

TEST_F(RateLimit, AddressesWithoutBucketsShareOneLimit) {
  netadr_t loop{};
  loop.type = ADR_LOOPBACK;
  netadr_t bot{};
  bot.type = ADR_BOT;
  addressBucket_t *b = SV_BucketForAddress(&loop, 1000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SV_BucketForAddress(&bot, 1000), b);
  for (int i = 0; i < 10; i++) {
    // Five requests of each type use up the ten, so the count is shared and not kept per type.
    EXPECT_EQ(SV_RateLimitAddress(i % 2 ? &loop : &bot, 10, 1000), 0);
  }
  EXPECT_EQ(SV_RateLimitAddress(&loop, 10, 1000), 1);
  // No record of the pool was spent on them.
  const netadr_t a = Adr("10.0.0.1");
  EXPECT_NE(SV_BucketForAddress(&a, 1000), b);
}

// Addresses of one hash chain, found by the address hash.
std::vector<netadr_t> OneChain(int count) {
  std::vector<netadr_t> found;
  int want = -1;
  for (int n = 1; n < 1 << 24 && static_cast<int>(found.size()) < count; n++) {
    // Spreads n over the last three bytes, so every n gives a different address in 10.x.y.z.
    const byte ip[4] = {10, static_cast<byte>(n >> 16), static_cast<byte>(n >> 8),
                        static_cast<byte>(n)};
    int32_t h = 0;
    for (int i = 0; i < 4; i++) h += (119 + i) * ip[i];
    h = (h ^ (h >> 10) ^ (h >> 20)) & 1023;
    // The first address decides which chain is collected.
    if (want < 0) want = h;
    if (h == want) {
      netadr_t a{};
      a.type = ADR_IP;
      memcpy(a.ip, ip, 4);
      found.push_back(a);
    }
  }
  return found;
}

TEST_F(RateLimit, DeepBucketsMoveUpTheirChainAndKeepTheirCounts) {
  const std::vector<netadr_t> chain = OneChain(24);
  ASSERT_EQ(chain.size(), 24u);
  // Address k has been asked k % 9 + 1 times.
  for (size_t k = 0; k < chain.size(); k++) {
    // At most nine requests each, so none reaches the limit of ten and every count stays exact.
    for (size_t i = 0; i <= k % 9; i++) {
      ASSERT_EQ(SV_RateLimitAddress(&chain[k], 10, 1000), 0);
    }
  }
  // The oldest sit deepest; finding them reorders the chain. Every record keeps its
  // own count and every lookup finds the same record again.
  std::vector<addressBucket_t *> records;
  for (size_t k = 0; k < chain.size(); k++) {
    records.push_back(SV_BucketForAddress(&chain[k], 1000));
  }
  for (int round = 0; round < 3; round++) {
    for (size_t k = 0; k < chain.size(); k++) {
      // 7 and 24 have no common factor, so each round visits all 24 records once in a scattered
      // order, and round shifts where it starts.
      const size_t j = (k * 7 + static_cast<size_t>(round)) % chain.size();
      addressBucket_t *b = SV_BucketForAddress(&chain[j], 1000);
      ASSERT_EQ(b, records[j]) << j;
      // The clock stands still and a lookup charges nothing, so the counts must be those from the
      // filling loop.
      EXPECT_EQ(b->bucket.burst, static_cast<int>(j % 9 + 1)) << j;
    }
  }
  for (size_t k = 1; k < records.size(); k++) {
    EXPECT_NE(records[k], records[k - 1]);
  }
}

TEST_F(RateLimit, AFullPoolRefusesNewAddressesUntilBucketsDrain) {
  auto nth = [](int n) {
    netadr_t a{};
    a.type = ADR_IP;
    a.ip[0] = 172;
    a.ip[1] = 16;
    // 16384 numbers need 14 bits, so the two last bytes keep all the addresses distinct.
    a.ip[2] = static_cast<byte>(n >> 8);
    a.ip[3] = static_cast<byte>(n);
    return a;
  };
  // One token for each address is enough to keep its record in use and leave the pool with nothing
  // to hand out.
  for (int n = 0; n < 16384; n++) {
    const netadr_t a = nth(n);
    ASSERT_EQ(SV_RateLimitAddress(&a, 10, 1000), 0) << n;
  }
  const netadr_t stranger = Adr("192.168.7.7");
  EXPECT_EQ(SV_BucketForAddress(&stranger, 1000), nullptr);
  // With no record to count in, the limiter refuses, so a full table never lets a new address
  // through uncounted.
  EXPECT_EQ(SV_RateLimitAddress(&stranger, 10, 1000), 1);
  const netadr_t known = nth(100);
  // An address that already has a record is still served. This is its second token, which the last
  // line of the test looks for.
  EXPECT_EQ(SV_RateLimitAddress(&known, 10, 1000), 0);

  // A token held 1000 ms has drained once more time than that has passed.
  clockNow += 1001;
  addressBucket_t *b = SV_BucketForAddress(&stranger, 1000);
  ASSERT_NE(b, nullptr);
  // A recycled record comes back empty, and looking it up does not count as a request.
  EXPECT_EQ(b->bucket.burst, 0);
  EXPECT_EQ(SV_BucketForAddress(&stranger, 1000), b);
  // The record it took belonged to the first address, which starts afresh; the
  // others are still found where they were.
  const netadr_t first = nth(0);
  EXPECT_EQ(SV_BucketForAddress(&first, 1000)->bucket.burst, 0);
  // Starts at 2 because the lookup of address 0 needs a record again and may take that of address
  // 1.
  for (int n = 2; n < 16384; n += 997) {
    const netadr_t a = nth(n);
    addressBucket_t *found = SV_BucketForAddress(&a, 1000);
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(memcmp(found->address, a.ip, 4), 0) << n;
    // Still 1 although the token's time is up: a lookup does not drain the bucket.
    EXPECT_EQ(found->bucket.burst, 1) << n;
  }
  EXPECT_EQ(SV_BucketForAddress(&known, 1000)->bucket.burst, 2);
}

TEST_F(RateLimit, RefundGivesBackOneTokenAndForgivingStopsAtZero) {
  const netadr_t a = Adr("10.9.9.9");
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(SV_RateLimitAddress(&a, 10, 1000), 0);
  }
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);
  // One refund allows one request more, and the one after it is refused again.
  SV_RefundAddressToken(&a, 1000);
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 0);
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);

  const netadr_t fresh = Adr("10.9.9.10");
  // Refunding an unused bucket must leave it at zero; a count below that would grant an eleventh
  // request.
  SV_RefundAddressToken(&fresh, 1000);
  EXPECT_EQ(SV_BucketForAddress(&fresh, 1000)->bucket.burst, 0);

  addressBucket_t *b = SV_BucketForAddress(&a, 1000);
  b->penalty = 2;
  SV_ForgiveAddressPenalty(&a, 1000);
  EXPECT_EQ(b->penalty, 1);
  SV_ForgiveAddressPenalty(&a, 1000);
  // The third call for two points, to show that the penalty does not go negative.
  SV_ForgiveAddressPenalty(&a, 1000);
  EXPECT_EQ(b->penalty, 0);
}

TEST_F(RateLimit, APenaltyOfThreeHoldsTheAddressOffForTwentyOneSeconds) {
  const netadr_t a = Adr("10.7.7.7");
  addressBucket_t *b = SV_BucketForAddress(&a, 1000);
  ASSERT_NE(b, nullptr);
  // What three silent drops leave behind.
  b->penalty = 3;
  b->bucket.burst = 30;
  b->bucket.lastTime = clockNow;
  const int start = clockNow;
  // One token drains each second and a request passes only below ten. At 20999 ms 20 have drained
  // and 10 remain, so it is refused; at 21000 ms 9 remain and one request passes.
  clockNow = start + 20999;
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);
  clockNow = start + 21000;
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 0);
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);
  // A penalised bucket is not recycled before it has drained.
  EXPECT_EQ(SV_BucketForAddress(&a, 1000), b);
}

TEST_F(RateLimit, GlobalBucketsBoundQueriesAndRefusals) {
  // Both limits are asked in turn. If they shared one bucket of ten, it would run out after five
  // rounds.
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(SV_LimitQueryReply(), 0) << i;
    EXPECT_EQ(SV_LimitOutboundReply(), 0) << i;
  }
  EXPECT_EQ(SV_LimitQueryReply(), 1);
  EXPECT_EQ(SV_LimitOutboundReply(), 1);
  // 100 ms bring back one query token but no outbound one. The outbound limit gets its token after
  // another 100 ms, so its period is the longer of the two.
  clockNow += 100;
  EXPECT_EQ(SV_LimitQueryReply(), 0);
  EXPECT_EQ(SV_LimitQueryReply(), 1);
  EXPECT_EQ(SV_LimitOutboundReply(), 1);
  clockNow += 100;
  EXPECT_EQ(SV_LimitOutboundReply(), 0);
  EXPECT_EQ(SV_LimitOutboundReply(), 1);
}

}  // namespace

namespace {

TEST_F(RateLimit, LimitsAndPenaltiesOutliveAServerRestart) {
  const netadr_t a = Adr("10.5.5.5");
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(SV_RateLimitAddress(&a, 10, 1000), 0);
  }
  // Written straight into the record, as a second thing besides the token count that a cleared
  // table would lose.
  SV_BucketForAddress(&a, 1000)->penalty = 4;
  {
    // Swallows what the shutdown and the map load print.
    dvtest::PrintCapture quiet;
    SV_Shutdown("test restart");
    // Starts the level again, which the tests that run after this one also need.
    Cmd_ExecuteString("map sample");
  }
  ASSERT_EQ(level.state, LEVEL_RUNNING);
  // The clock is set by hand and has not moved during the restart, so the ten tokens are still
  // held. A table emptied by the shutdown would answer 0.
  EXPECT_EQ(SV_RateLimitAddress(&a, 10, 1000), 1);
  EXPECT_EQ(SV_BucketForAddress(&a, 1000)->penalty, 4);
}

}  // namespace
