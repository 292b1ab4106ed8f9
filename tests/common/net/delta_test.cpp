// Delta coding: the exact bit layout of user commands, entity states and player
// states, the checks on counts and numbers read from a packet, and random round trips.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/net/net_test.h"

using nettest::Bits;
using nettest::ReadBuf;
using nettest::WriteBuf;

namespace {

// The wire layout of the two records as (byte offset, width) in transmission order:
// width 0 is a float, a negative width a signed integer.
const std::pair<int, int> kEntityRows[] = {
    {16, 32}, {24, 0},  {28, 0},   {36, 0},  {40, 0},  {32, 0},  {64, 0},  {44, 0},  {60, 0},
    {180, 10}, {132, 0}, {4, 8},   {200, 8}, {184, 8}, {196, 8}, {148, 10}, {12, 8}, {8, 19},
    {140, 10}, {192, 8}, {168, 8}, {120, 0}, {20, 32}, {48, 8},  {92, 0},  {96, 0},  {100, 0},
    {176, 24}, {188, 16}, {160, 8}, {144, 10}, {156, 8}, {204, 8}, {112, 0}, {104, 0}, {108, 0},
    {164, 8},  {116, 0}, {84, 32}, {52, 32}, {56, 32}, {68, 0},  {72, 0},  {76, 0},  {80, 0},
    {88, 32},  {124, 0}, {128, 0}, {136, 0}, {152, 32}, {172, 16}};
// Each pair describes one playerState_t word, and its index is the row number the tests count
// with. The pair {44, -16} is row 8, so a change in that row alone gives a field count of 9.
// RandomPlayer takes offset and width from here, so a wrong width would make it draw values that
// don't survive the trip.
const std::pair<int, int> kPlayerRows[] = {
    {0, 32},   {20, 0},  {24, 0},  {8, 8},    {32, 0},  {36, 0},  {156, 0}, {152, 0},
    {44, -16}, {28, 0},  {40, 0},  {72, 8},   {16, -16}, {108, 16}, {84, 8}, {88, 4},
    {112, 8},  {76, 8},  {116, 8}, {12, 16},  {68, 10}, {148, 4}, {104, 16}, {128, 10},
    {48, 16},  {52, 16}, {60, 16}, {132, 8},  {164, -8}, {168, 8}, {172, 8}, {176, 8},
    {180, 8},  {440, 8}, {4, 8},   {56, 16},  {64, 16}, {80, 12}, {120, 8}, {124, 8},
    {140, 8},  {144, 5}, {160, 0}, {92, 0},   {96, 0},  {100, 0}, {448, 10}, {444, 16}};

// A stream written value by value, to compare a coder's output against.
std::string Stream(std::initializer_list<std::pair<int, int>> values) {
  // Expected bits go through the same MSG_WriteBits as the coder under test. A matching string
  // therefore proves field order and widths, not how that function packs a single value.
  WriteBuf w(256);
  for (const auto &v : values) {
    MSG_WriteBits(&w.msg, v.first, v.second);
  }
  return Bits(w.msg);
}

// Offsets are in bytes from the start of the record. Copying with memcpy lets one helper fill a
// word of either record type without a cast that breaks the aliasing rules.
void SetWord(void *record, int offset, int32_t v) { memcpy(static_cast<byte *>(record) + offset, &v, 4); }
void SetFloat(void *record, int offset, float f) { memcpy(static_cast<byte *>(record) + offset, &f, 4); }
// Gives the raw IEEE pattern that the 32-bit float form carries. 4096.0f, for instance, has the
// pattern 0x45800000.
int FloatBits(float f) {
  int v;
  memcpy(&v, &f, 4);
  return v;
}

// ---------------------------------------------------------------- user commands
TEST(DeltaUsercmd, TimeTravelsAsEightBitStepOrFullValue) {
  // The cases sit on the edges of the short form. A step of 255 still fits eight bits and 256
  // doesn't; a step back from 1000 to 999 needs the full value. The last pair crosses the signed
  // limit, yet its unsigned difference is 0x20, so it stays short.
  const struct {
    int from, to;
    bool small;
  } cases[] = {{1000, 1255, true}, {1000, 1256, false}, {1000, 999, false},
               {1000, 1000, true}, {-10, 200, true},     {0x7FFFFFF0, static_cast<int>(0x80000010u), true}};
  for (const auto &tc : cases) {
    usercmd_t from{}, to{};
    from.serverTime = tc.from;
    to.serverTime = tc.to;
    WriteBuf w(64);
    MSG_WriteDeltaUsercmdKey(&w.msg, 0x1234, &from, &to);
    // The step is taken in unsigned arithmetic because the signed difference in the last case
    // would overflow, which is undefined. The closing zero bit says that no field besides the time
    // changed.
    const std::string expected =
        tc.small ? Stream({{1, 1}, {static_cast<int>(static_cast<uint32_t>(tc.to) - static_cast<uint32_t>(tc.from)), 8}, {0, 1}})
                 : Stream({{0, 1}, {tc.to, 32}, {0, 1}});
    EXPECT_EQ(Bits(w.msg), expected) << tc.from << " -> " << tc.to;
    ReadBuf r(w.msg);
    usercmd_t got;
    // The 0x5A fill exposes a field that the reader leaves untouched. With no change bit set, the
    // rest of the command has to be copied from the base.
    memset(&got, 0x5A, sizeof(got));
    MSG_ReadDeltaUsercmdKey(&r.msg, 0x1234, &from, &got);
    EXPECT_EQ(got.serverTime, tc.to);
    // The compare starts at angles and spans the struct less four bytes. This holds as long as
    // serverTime is the first four bytes and angles follows directly.
    EXPECT_EQ(memcmp(&got.angles, &from.angles, sizeof(usercmd_t) - 4), 0);
  }
}

TEST(DeltaUsercmd, ChangedFieldsAreKeyedWithTheServerTime) {
  usercmd_t from{}, to{};
  from.serverTime = 500;
  from.angles[1] = 77;
  to = from;
  to.serverTime = 510;
  to.angles[0] = 0x1234;
  to.forwardmove = -5;
  to.buttons = 0x41;
  to.weapon = 9;
  const int key = 0x0BADF00D;
  // The time goes out first and unkeyed, so the reader knows it before it needs this mask. Here
  // 0x0BADF00D ^ 510 is 0x0BADF1F3, so weapon 9 travels as 0xF3 ^ 9 = 0xFA and the angle 0x1234 as
  // 0xE3C7.
  const int k = key ^ to.serverTime;
  WriteBuf w(64);
  MSG_WriteDeltaUsercmdKey(&w.msg, key, &from, &to);
  // After the time and the bit for "something changed", each field has its own change bit: three
  // angles, three moves, buttons, weapon. The change bits aren't keyed; the values are, cut to the
  // width of the field.
  EXPECT_EQ(Bits(w.msg), Stream({{1, 1}, {10, 8}, {1, 1},
                                 {1, 1}, {0x1234 ^ k, 16}, {0, 1}, {0, 1},
                                 {1, 1}, {-5 ^ k, 8}, {0, 1}, {0, 1},
                                 {1, 1}, {0x41 ^ k, 16}, {1, 1}, {9 ^ k, 8}}));
  ReadBuf r(w.msg);
  usercmd_t got{};
  MSG_ReadDeltaUsercmdKey(&r.msg, key, &from, &got);
  EXPECT_EQ(memcmp(&got, &to, sizeof(to)), 0);

  // Another key turns the same bits into other values.
  ReadBuf wrong(w.msg);
  // 0x0101 flips bit 0 and bit 8, so the 8-bit weapon is hit as well as the 16-bit angle. Time and
  // change bits aren't keyed, so the message still parses in step: weapon 9 arrives as 8 and angle
  // 0x1234 as 0x1335.
  MSG_ReadDeltaUsercmdKey(&wrong.msg, key ^ 0x0101, &from, &got);
  EXPECT_NE(got.angles[0], to.angles[0]);
  EXPECT_NE(got.weapon, to.weapon);
}

TEST(DeltaUsercmd, MinusOneTwentyEightMovesArriveAsMinusOneTwentySeven) {
  usercmd_t from{}, to{};
  to.forwardmove = -128;
  to.rightmove = -128;
  to.upmove = 127;
  WriteBuf w(64);
  MSG_WriteDeltaUsercmdKey(&w.msg, 42, &from, &to);
  ReadBuf r(w.msg);
  usercmd_t got{};
  MSG_ReadDeltaUsercmdKey(&r.msg, 42, &from, &got);
  // The range that survives is symmetric, -127 to 127. A command holding -128 is thus not equal to
  // what the other side decodes.
  EXPECT_EQ(got.forwardmove, -127);
  EXPECT_EQ(got.rightmove, -127);
  EXPECT_EQ(got.upmove, 127);
}

TEST(DeltaUsercmd, AnglesAndButtonsKeepTheirLowSixteenBits) {
  usercmd_t from{}, to{};
  to.angles[0] = 70000;
  to.angles[2] = -1;
  to.buttons = 0x12345;
  WriteBuf w(64);
  MSG_WriteDeltaUsercmdKey(&w.msg, -7, &from, &to);
  ReadBuf r(w.msg);
  usercmd_t got{};
  MSG_ReadDeltaUsercmdKey(&r.msg, -7, &from, &got);
  // 70000 is 65536 + 4464, so 4464 arrives. The reader doesn't extend the sign, which is why -1
  // comes back as 65535.
  EXPECT_EQ(got.angles[0], 70000 & 0xFFFF);
  EXPECT_EQ(got.angles[2], 0xFFFF);
  EXPECT_EQ(got.buttons, 0x2345);
}

TEST(DeltaUsercmd, RandomSequencesRoundTrip) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<uint32_t> any;
  for (int seq = 0; seq < 400; seq++) {
    const int key = static_cast<int>(any(rng));
    std::vector<usercmd_t> cmds(25);
    usercmd_t prev{};
    prev.serverTime = static_cast<int>(any(rng));
    for (usercmd_t &c : cmds) {
      c = prev;
      // About one command in eight takes an arbitrary 32-bit step. The others move by 0 to 299,
      // which straddles the 255 limit, so a sequence mixes both time forms.
      const uint32_t step = (any(rng) % 8 == 0) ? any(rng) : any(rng) % 300;
      // The addition is unsigned so that the time may wrap past the signed limit, as the coder's
      // own step does.
      c.serverTime = static_cast<int>(static_cast<uint32_t>(c.serverTime) + step);
      for (int &a : c.angles) {
        if (any(rng) % 3 == 0) a = static_cast<int>(any(rng) & 0xFFFF);
      }
      if (any(rng) % 3 == 0) c.buttons = static_cast<int>(any(rng) & 0xFFFF);
      if (any(rng) % 4 == 0) c.weapon = static_cast<uint8_t>(any(rng));
      // 255 possible values minus 127 gives -127 to 127. Leaving out -128 matters because it would
      // arrive as -127 and fail the byte compare below.
      if (any(rng) % 3 == 0) c.forwardmove = static_cast<int8_t>(static_cast<int>(any(rng) % 255) - 127);
      if (any(rng) % 3 == 0) c.rightmove = static_cast<int8_t>(static_cast<int>(any(rng) % 255) - 127);
      if (any(rng) % 3 == 0) c.upmove = static_cast<int8_t>(static_cast<int>(any(rng) % 255) - 127);
      prev = c;
    }
    WriteBuf w(2048);
    // Writer and reader both begin with a zeroed command and then step along the same chain. If
    // either used another base, all fields without a change bit would take wrong values from there
    // on.
    usercmd_t base{};
    for (const usercmd_t &c : cmds) {
      MSG_WriteDeltaUsercmdKey(&w.msg, key, &base, &c);
      base = c;
    }
    ASSERT_FALSE(w.msg.overflowed);
    ReadBuf r(w.msg);
    usercmd_t got{};
    for (const usercmd_t &c : cmds) {
      MSG_ReadDeltaUsercmdKey(&r.msg, key, &got, &got);  // read in place against the one before
      // The compare covers the whole struct, so the first command that differs stops the test
      // before its error spreads into the following ones.
      ASSERT_EQ(memcmp(&got, &c, sizeof(c)), 0) << "sequence " << seq;
    }
    // A reader that took more bits than were written would push readcount past cursize.
    ASSERT_LE(r.msg.readcount, r.msg.cursize);
  }
}

TEST(DeltaUsercmd, HashKeyIsBoundedAndTreatsHighBytesAsDots) {
  EXPECT_EQ(MSG_HashKey("anything", 0), 0);
  // A length of zero or less hashes no characters and gives 0, the same result as an empty string.
  EXPECT_EQ(MSG_HashKey("anything", -5), 0);
  EXPECT_EQ(MSG_HashKey("", 32), 0);
  // '%' and bytes above 127 both hash as '.', so this string and "abc.." are the same key text.
  EXPECT_EQ(MSG_HashKey("abc%\xC0", 32), MSG_HashKey("abc..", 32));
  // The limit of 16 cuts off "XYZ", while the second string ends by itself before its limit of 32.
  // Both hash the same sixteen characters.
  EXPECT_EQ(MSG_HashKey("0123456789abcdefXYZ", 16), MSG_HashKey("0123456789abcdef", 32));
  EXPECT_NE(MSG_HashKey("cs 1 abc", 32), MSG_HashKey("cs 1 abd", 32));
  // The position of a character counts, not just the set of characters.
  EXPECT_NE(MSG_HashKey("ab", 32), MSG_HashKey("ba", 32));
}

// ---------------------------------------------------------------- entities
TEST(DeltaEntity, UnchangedEntityCostsNothingOrTwelveBitsWhenForced) {
  entityState_t e{};
  e.number = 300;
  e.origin[1] = 12.5f;
  WriteBuf w(64);
  MSG_WriteDeltaEntity(&w.msg, &e, &e, false);
  // Without force, an unchanged entity leaves the write position alone. A reader can't learn from
  // the stream that it was skipped.
  EXPECT_EQ(w.msg.bit, 0);
  MSG_WriteDeltaEntity(&w.msg, &e, &e, true);
  // The twelve bits are the ten of the number, a zero for "not removed" and a zero for "no fields
  // changed".
  EXPECT_EQ(Bits(w.msg), Stream({{300, 10}, {0, 1}, {0, 1}}));

  ReadBuf r(w.msg);
  entityState_t got;
  memset(&got, 0x77, sizeof(got));
  // The caller takes the number off the stream, and MSG_ReadDeltaEntity starts at the removal bit.
  // Calling it with the number still unread would shift the rest of the message by ten bits.
  MSG_ReadDeltaEntity(&r.msg, &e, &got, MSG_ReadBits(&r.msg, MAX_GENTITYBITS));
  EXPECT_EQ(memcmp(&got, &e, sizeof(e)), 0);
}

TEST(DeltaEntity, RemovalIsNumberAndOneBitAndReadsAs1023) {
  entityState_t from{};
  from.number = 517;
  from.eType = 3;
  WriteBuf w(64);
  MSG_WriteDeltaEntity(&w.msg, nullptr, nullptr, true);  // nothing to remove: nothing written
  EXPECT_EQ(w.msg.bit, 0);
  MSG_WriteDeltaEntity(&w.msg, &from, nullptr, true);
  EXPECT_EQ(Bits(w.msg), Stream({{517, 10}, {1, 1}}));

  ReadBuf r(w.msg);
  const int number = MSG_ReadBits(&r.msg, MAX_GENTITYBITS);
  EXPECT_EQ(number, 517);
  entityState_t got;
  memset(&got, 0x77, sizeof(got));
  MSG_ReadDeltaEntity(&r.msg, &from, &got, number);
  entityState_t expected{};
  // A removed entity doesn't keep the base's fields: eType 3 is gone and all but the number is
  // zero. The receiver recognises the removal by that number, while 517 is known just from the
  // bits read before the call.
  expected.number = ENTITYNUM_NONE;
  EXPECT_EQ(memcmp(&got, &expected, sizeof(got)), 0);
}

TEST(DeltaEntity, OnlyFrameChangedSendsAllFiftyOneRows) {
  entityState_t from{}, to{};
  from.number = to.number = 5;
  to.frame = 0x1234;
  WriteBuf w(64);
  MSG_WriteDeltaEntity(&w.msg, &from, &to, false);
  // The count is the index of the last changed row plus one, not the number of changes. Frame is
  // row 50, so the count is 51 and the fifty rows before it cost one zero bit each: 88 bits in all
  // for one 16-bit change.
  std::string expected = Stream({{5, 10}, {0, 1}, {1, 1}, {51, 8}});
  expected += std::string(50, '0');
  expected += Stream({{1, 1}, {1, 1}, {0x1234, 16}});
  EXPECT_EQ(Bits(w.msg), expected);
}

TEST(DeltaEntity, IntegerAndFloatEncodings) {
  // Row 1 is pos.trBase[0] (float), row 0 pos.trTime (32-bit integer).
  const struct {
    // A changed float first gets a bit for "not zero". A whole number from -4096 to 4095 then
    // takes a 0 bit and 13 bits biased by 4096, so 4095 is sent as 8191 and -4096 as 0. Biased,
    // 4096 would be 8192 and no longer fit, so it takes a 1 bit and the raw 32 bits, as fractions
    // do.
    float from, to;
    std::string tail;  // the bits of row 1 after its changed bit
  } floats[] = {
      {1.0f, 0.0f, "0"},
      {1.0f, -0.0f, "0"},
      {0.0f, 4095.0f, "1" + Stream({{0, 1}, {4095 + 4096, 13}})},
      {0.0f, -4096.0f, "1" + Stream({{0, 1}, {0, 13}})},
      {0.0f, 4096.0f, "1" + Stream({{1, 1}, {0x45800000, 32}})},
      {0.0f, -4097.0f, "1" + Stream({{1, 1}, {FloatBits(-4097.0f), 32}})},
      {0.0f, 0.5f, "1" + Stream({{1, 1}, {0x3F000000, 32}})},
  };
  for (const auto &tc : floats) {
    entityState_t from{}, to{};
    from.pos.trBase[0] = tc.from;
    to.pos.trBase[0] = tc.to;
    WriteBuf w(64);
    MSG_WriteDeltaEntity(&w.msg, &from, &to, false);
    // The count is 2 because row 1 is the last that changed. Row 0 then contributes its
    // "unchanged" bit and row 1 its change bit, ahead of the tail.
    EXPECT_EQ(Bits(w.msg), Stream({{0, 10}, {0, 1}, {1, 1}, {2, 8}, {0, 1}, {1, 1}}) + tc.tail)
        << tc.to;
    ReadBuf r(w.msg);
    entityState_t got{};
    MSG_ReadDeltaEntity(&r.msg, &from, &got, MSG_ReadBits(&r.msg, 10));
    EXPECT_EQ(got.pos.trBase[0], tc.to);
    // 0.0 and -0.0 compare equal, so the check above can't tell them apart; the sign bit has to be
    // looked at separately.
    EXPECT_FALSE(std::signbit(got.pos.trBase[0]) && tc.to == 0.0f);  // -0.0 arrives as 0.0
  }
  // A NaN takes the zero path too.
  entityState_t from{}, to{};
  to.pos.trBase[0] = std::numeric_limits<float>::quiet_NaN();
  WriteBuf w(64);
  MSG_WriteDeltaEntity(&w.msg, &from, &to, false);
  EXPECT_EQ(Bits(w.msg), Stream({{0, 10}, {0, 1}, {1, 1}, {2, 8}, {0, 1}, {1, 1}, {0, 1}}));

  // Integer rows: zero is one bit, anything else its width.
  entityState_t a{}, b{};
  a.pos.trTime = 5;
  b.pos.trTime = 0;
  WriteBuf wz(64);
  MSG_WriteDeltaEntity(&wz.msg, &a, &b, false);
  // The field count is 1, then come the change bit of row 0 and a 0 that stands for the value
  // zero. For -2 below, that last bit is 1 and the 32 value bits follow.
  EXPECT_EQ(Bits(wz.msg), Stream({{0, 10}, {0, 1}, {1, 1}, {1, 8}, {1, 1}, {0, 1}}));
  b.pos.trTime = -2;
  WriteBuf wv(64);
  MSG_WriteDeltaEntity(&wv.msg, &a, &b, false);
  EXPECT_EQ(Bits(wv.msg), Stream({{0, 10}, {0, 1}, {1, 1}, {1, 8}, {1, 1}, {1, 1}, {-2, 32}}));
}

TEST(DeltaEntity, ValuesWiderThanTheirRowArriveTruncated) {
  entityState_t from{}, to{};
  to.event = 0x7FF;     // 10 bits
  to.eFlags = -1;       // 19 bits
  to.solid = 0x1ABCDEF;  // 24 bits
  WriteBuf w(64);
  MSG_WriteDeltaEntity(&w.msg, &from, &to, false);
  ReadBuf r(w.msg);
  entityState_t got{};
  MSG_ReadDeltaEntity(&r.msg, &from, &got, MSG_ReadBits(&r.msg, 10));
  // Rows keep their low bits and are read back unsigned: eleven set bits shrink to ten, -1 in 19
  // bits becomes 0x7FFFF, and 0x1ABCDEF loses its top digit. Callers have to keep values within
  // the row width.
  EXPECT_EQ(got.event, 0x3FF);
  EXPECT_EQ(got.eFlags, 0x7FFFF);
  EXPECT_EQ(got.solid, 0xABCDEF);
}

TEST(DeltaEntity, BadNumbersAndFieldCountsAreDropErrors) {
  entityState_t from{}, to{};
  // Ten bits hold 0 to 1023, so 1024 is the first number too large. Cut to ten bits it would name
  // entity 0.
  to.number = 1024;
  WriteBuf w(64);
  std::string text = nettest::ExpectDrop([&] { MSG_WriteDeltaEntity(&w.msg, &from, &to, true); });
  EXPECT_NE(text.find("MSG_WriteDeltaEntity: Bad entity number: 1024"), std::string::npos) << text;
  to.number = -1;
  text = nettest::ExpectDrop([&] { MSG_WriteDeltaEntity(&w.msg, &from, &to, true); });
  EXPECT_NE(text.find("MSG_WriteDeltaEntity: Bad entity number: -1"), std::string::npos) << text;

  // This message starts at the removal bit, since the reader gets the number as an argument. Its
  // count of 52 is one more than the table has rows, and the long after it makes sure that the
  // count is refused for its value and not for a lack of data.
  WriteBuf in(64);
  MSG_WriteBits(&in.msg, 0, 1);
  MSG_WriteBits(&in.msg, 1, 1);
  MSG_WriteBits(&in.msg, 52, 8);
  MSG_WriteLong(&in.msg, 0);
  {
    ReadBuf r(in.msg);
    entityState_t got{};
    text = nettest::ExpectDrop([&] { MSG_ReadDeltaEntity(&r.msg, &from, &got, 1); });
    EXPECT_NE(text.find("invalid entityState field count"), std::string::npos) << text;
  }
  {
    ReadBuf r(in.msg);
    entityState_t got{};
    // The same bytes also hold the bad count, but the error names the number. The number is thus
    // checked before the fields are parsed.
    text = nettest::ExpectDrop([&] { MSG_ReadDeltaEntity(&r.msg, &from, &got, 1024); });
    EXPECT_NE(text.find("Bad delta entity number: 1024"), std::string::npos) << text;
  }
  {
    // A count cut off by the end of the message is refused as well.
    WriteBuf cut(64);
    MSG_WriteBits(&cut.msg, 0, 1);
    MSG_WriteBits(&cut.msg, 1, 1);
    // The message holds the removal and change bits but not the eight count bits. The reader has
    // to stop here instead of taking the failed read for a row count.
    ReadBuf r(cut.msg);
    entityState_t got{};
    text = nettest::ExpectDrop([&] { MSG_ReadDeltaEntity(&r.msg, &from, &got, 1); });
    EXPECT_NE(text.find("invalid entityState field count"), std::string::npos) << text;
  }
}

void RandomEntity(std::mt19937 &rng, const entityState_t &base, entityState_t *e) {
  std::uniform_int_distribution<uint32_t> any;
  *e = base;
  e->number = static_cast<int>(any(rng) % MAX_GENTITIES);
  const uint32_t changeOdds = 1 + any(rng) % 8;  // from a few changed rows to nearly all
  for (const auto &row : kEntityRows) {
    if (any(rng) % changeOdds != 0) {
      continue;
    }
    if (row.second == 0) {
      float f;
      // The draws aim at the float forms: zero, whole numbers within the 13-bit range, whole
      // numbers mostly beyond it, and arbitrary bit patterns.
      switch (any(rng) % 4) {
        case 0: f = 0.0f; break;
        case 1: f = static_cast<float>(static_cast<int>(any(rng) % 8192) - 4096); break;
        case 2: f = static_cast<float>(static_cast<int>(any(rng) % 200000) - 100000); break;
        default: {
          const uint32_t bits = any(rng);
          memcpy(&f, &bits, 4);
          // A NaN or -0.0 arrives as plain 0.0, which would fail the byte compare in the round
          // trip. Zero itself is covered by case 0.
          if (std::isnan(f) || f == 0.0f) f = 1.25f;
        }
      }
      SetFloat(e, row.first, f);
    } else {
      // The mask keeps the value within its row so that it survives unchanged. Width 32 is handled
      // apart because shifting a 32-bit one by 32 is undefined.
      const uint32_t v = row.second == 32 ? any(rng) : any(rng) & ((1u << row.second) - 1);
      // One value in five is forced to zero so that the one-bit form for zero integers is used
      // often, even in wide rows.
      SetWord(e, row.first, static_cast<int32_t>(any(rng) % 5 == 0 ? 0 : v));
    }
  }
}

TEST(DeltaEntity, RandomStatesAgainstRandomBasesRoundTrip) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<uint32_t> any;
  int entities = 0;
  while (entities < 10000) {
    struct Item {
      entityState_t from, to;
      bool removed;
      bool written;
    };
    std::vector<Item> items(40);
    WriteBuf w(MAX_MSGLEN);
    for (Item &it : items) {
      entityState_t zero{};
      RandomEntity(rng, zero, &it.from);
      RandomEntity(rng, it.from, &it.to);
      // The number isn't a table row; it is sent once at the head of the delta. Both states must
      // agree on it, or the number check after reading would fail.
      it.to.number = it.from.number;
      it.removed = any(rng) % 10 == 0;
      const bool force = any(rng) % 2 == 0;
      const int before = w.msg.bit;
      MSG_WriteDeltaEntity(&w.msg, &it.from, it.removed ? nullptr : &it.to, force);
      // An unchanged entity without force writes nothing, and the stream doesn't show the gap. The
      // reading loop needs this flag to stay lined up with the items.
      it.written = w.msg.bit != before;
      entities++;
    }
    ASSERT_FALSE(w.msg.overflowed);
    ReadBuf r(w.msg);
    for (const Item &it : items) {
      if (!it.written) {
        ASSERT_EQ(memcmp(&it.from, &it.to, sizeof(it.to)), 0);  // only an unchanged entity is skipped
        continue;
      }
      const int number = MSG_ReadBits(&r.msg, MAX_GENTITYBITS);
      ASSERT_EQ(number, it.from.number);
      entityState_t got;
      memset(&got, 0x3C, sizeof(got));
      MSG_ReadDeltaEntity(&r.msg, &it.from, &got, number);
      if (it.removed) {
        ASSERT_EQ(got.number, ENTITYNUM_NONE);
      } else {
        ASSERT_EQ(memcmp(&got, &it.to, sizeof(got)), 0) << "entity " << number;
      }
    }
    ASSERT_LE(r.msg.readcount, r.msg.cursize);
  }
}

// ---------------------------------------------------------------- player states
TEST(DeltaPlayer, UnchangedStateIsAZeroCountAndAZeroBit) {
  playerState_t ps{};
  ps.commandTime = 99;
  ps.ping = 50;  // not carried
  WriteBuf w(64);
  MSG_WriteDeltaPlayerState(&w.msg, &ps, &ps);
  // Unlike an entity, an unchanged player state still costs nine bits: an 8-bit count of zero and
  // a zero for "no arrays changed". There is no skipped form.
  EXPECT_EQ(Bits(w.msg), Stream({{0, 8}, {0, 1}}));
}

TEST(DeltaPlayer, FloatsUseTheThirteenBitFormIncludingZero) {
  const struct {
    float from, to;
    std::string tail;
  } cases[] = {
      {1.0f, 0.0f, Stream({{0, 1}, {4096, 13}})},
      {0.0f, 4095.0f, Stream({{0, 1}, {8191, 13}})},
      {0.0f, 4096.0f, Stream({{1, 1}, {0x45800000, 32}})},
      {0.0f, 0.5f, Stream({{1, 1}, {0x3F000000, 32}})},
  };
  for (const auto &tc : cases) {
    playerState_t from{}, to{};
    from.origin[0] = tc.from;
    to.origin[0] = tc.to;
    WriteBuf w(64);
    MSG_WriteDeltaPlayerState(&w.msg, &from, &to);
    // Row 0 is unchanged and row 1, origin[0], carries the tail. Player floats have no separate
    // bit for zero: 0.0 is sent as the whole number 0 + 4096 in 13 bits. The final "0" says that
    // no array changed.
    EXPECT_EQ(Bits(w.msg), Stream({{2, 8}, {0, 1}, {1, 1}}) + tc.tail + "0") << tc.to;
    ReadBuf r(w.msg);
    playerState_t got{};
    MSG_ReadDeltaPlayerState(&r.msg, &from, &got);
    EXPECT_EQ(got.origin[0], tc.to);
  }
}

TEST(DeltaPlayer, IntegersHaveNoZeroShortcutAndSignedRowsExtend) {
  playerState_t from{}, to{};
  from.commandTime = 10;
  to.weaponTime = -300;  // row 8, signed 16 bits
  WriteBuf w(64);
  MSG_WriteDeltaPlayerState(&w.msg, &from, &to);
  // Row 8 is the last change, so the count is 9. Row 0 spends all 32 bits on its new value zero,
  // rows 1 to 7 cost one bit each, and -300 goes out as the 16-bit pattern 0xFED4, which the
  // reader extends back to -300.
  EXPECT_EQ(Bits(w.msg), Stream({{9, 8}, {1, 1}, {0, 32}}) + "0000000" + Stream({{1, 1}, {-300, 16}, {0, 1}}));
  ReadBuf r(w.msg);
  playerState_t got{};
  MSG_ReadDeltaPlayerState(&r.msg, &from, &got);
  EXPECT_EQ(got.commandTime, 0);
  EXPECT_EQ(got.weaponTime, -300);
}

TEST(DeltaPlayer, ArraysSendMasksAndChangedEntries) {
  playerState_t from{}, to{};
  to.stats[0] = 40000;  // 16 bits, sign-extended on arrival
  to.stats[15] = -2;
  to.ammo[3] = 7;
  to.powerups[1] = 0x7FFFFFFF;
  WriteBuf w(128);
  MSG_WriteDeltaPlayerState(&w.msg, nullptr, &to);
  // No table row changed, so the count is 0 and one bit announces arrays. Each array then has a
  // change bit, a 16-bit mask and its changed entries from the lowest index up; an unchanged array
  // is a single 0. Mask 0x8001 marks entries 0 and 15. Powerups use 32 bits per entry, the others
  // 16.
  EXPECT_EQ(Bits(w.msg), Stream({{0, 8}, {1, 1},
                                 {1, 1}, {0x8001, 16}, {40000, 16}, {-2, 16},
                                 {0, 1},
                                 {1, 1}, {0x0008, 16}, {7, 16},
                                 {1, 1}, {0x0002, 16}, {0x7FFFFFFF, 32}}));
  ReadBuf r(w.msg);
  playerState_t got{};
  MSG_ReadDeltaPlayerState(&r.msg, nullptr, &got);
  // 40000 has bit 15 set, so extending the sign gives 40000 - 65536 = -25536.
  EXPECT_EQ(got.stats[0], -25536);
  EXPECT_EQ(got.stats[15], -2);
  EXPECT_EQ(got.ammo[3], 7);
  EXPECT_EQ(got.powerups[1], 0x7FFFFFFF);
  (void)from;
}

TEST(DeltaPlayer, EntriesCutOffByTheEndReadAsMinusOne) {
  WriteBuf w(64);
  MSG_WriteBits(&w.msg, 0, 8);
  MSG_WriteBits(&w.msg, 1, 1);
  MSG_WriteBits(&w.msg, 1, 1);
  MSG_WriteBits(&w.msg, 0x0007, 16);  // three stats promised, none sent
  ReadBuf r(w.msg);
  playerState_t got{};
  MSG_ReadDeltaPlayerState(&r.msg, nullptr, &got);
  // Reading past the end gives -1 for each promised entry and raises no drop error, unlike a bad
  // field count. Entry 3 has no mask bit and keeps the zero of the null base.
  EXPECT_EQ(got.stats[0], -1);
  EXPECT_EQ(got.stats[1], -1);
  EXPECT_EQ(got.stats[2], -1);
  EXPECT_EQ(got.stats[3], 0);
}

TEST(DeltaPlayer, FieldCountAboveFortyEightIsADropError) {
  // 49 is the first count above the table and 255 the largest that eight bits can hold. The long
  // written after it leaves data to read, so the refusal comes from the count itself.
  for (int lc : {49, 255}) {
    WriteBuf w(64);
    MSG_WriteBits(&w.msg, lc, 8);
    MSG_WriteLong(&w.msg, 0);
    ReadBuf r(w.msg);
    playerState_t got{};
    const std::string text = nettest::ExpectDrop([&] { MSG_ReadDeltaPlayerState(&r.msg, nullptr, &got); });
    EXPECT_NE(text.find("invalid playerState field count"), std::string::npos) << text;
  }
  // Forty-eight rows are fine.
  playerState_t to{};
  to.loopSound = 3;
  WriteBuf w(128);
  MSG_WriteDeltaPlayerState(&w.msg, nullptr, &to);
  ReadBuf r(w.msg);
  playerState_t got{};
  MSG_ReadDeltaPlayerState(&r.msg, nullptr, &got);
  EXPECT_EQ(got.loopSound, 3);
}

void RandomPlayer(std::mt19937 &rng, const playerState_t &base, playerState_t *ps) {
  std::uniform_int_distribution<uint32_t> any;
  *ps = base;
  const uint32_t changeOdds = 1 + any(rng) % 8;
  for (const auto &row : kPlayerRows) {
    if (any(rng) % changeOdds != 0) {
      continue;
    }
    if (row.second == 0) {
      float f;
      switch (any(rng) % 3) {
        case 0: f = static_cast<float>(static_cast<int>(any(rng) % 8192) - 4096); break;
        // Multiplying by 0.25 gives fractions such as 0.75, which need the raw 32-bit form. A
        // product that is whole and in range takes the 13-bit form.
        case 1: f = static_cast<float>(static_cast<int>(any(rng) % 200000) - 100000) * 0.25f; break;
        default: {
          const uint32_t bits = any(rng);
          memcpy(&f, &bits, 4);
          // The 13-bit form carries a whole number and has no place for the sign of -0.0, so that
          // value is replaced, as is NaN. Plain zero can still come from case 0.
          if (std::isnan(f) || f == 0.0f) f = -3.5f;
        }
      }
      SetFloat(ps, row.first, f);
    } else {
      const int n = row.second < 0 ? -row.second : row.second;
      uint32_t v = n == 32 ? any(rng) : any(rng) & ((1u << n) - 1);
      // The reader extends signed rows, so the drawn word must be extended too or the byte compare
      // would fail. In a 16-bit row, 0x8000 becomes 0xFFFF8000, which is -32768.
      if (row.second < 0 && (v & (1u << (n - 1)))) {
        v |= ~((1u << n) - 1);
      }
      SetWord(ps, row.first, static_cast<int32_t>(v));
    }
  }
  for (int i = 0; i < 16; i++) {
    // Stats, persistant and ammo travel as 16 bits and are extended on arrival, so the draws stay
    // within int16_t. Powerups travel in full and may take any 32-bit value.
    if (any(rng) % changeOdds == 0) ps->stats[i] = static_cast<int16_t>(any(rng));
    if (any(rng) % changeOdds == 0) ps->persistant[i] = static_cast<int16_t>(any(rng));
    if (any(rng) % changeOdds == 0) ps->ammo[i] = static_cast<int16_t>(any(rng));
    if (any(rng) % changeOdds == 0) ps->powerups[i] = static_cast<int>(any(rng));
  }
  // These five words aren't sent. They get random values so that the round trip notices if the
  // reader took them from anywhere but the base.
  ps->moduleData0 = static_cast<int>(any(rng));
  ps->ping = static_cast<int>(any(rng));
  ps->moduleData1 = static_cast<int>(any(rng));
  ps->moduleData2 = static_cast<int>(any(rng));
  ps->moduleData3 = static_cast<int>(any(rng));
}

TEST(DeltaPlayer, RandomStatesAgainstRandomBasesRoundTrip) {
  std::mt19937 rng(31337);
  for (int i = 0; i < 10000; i++) {
    playerState_t zero{}, from, to;
    RandomPlayer(rng, zero, &from);
    RandomPlayer(rng, from, &to);
    // A null base has to act exactly like a zeroed state, so every seventh round passes null to
    // both sides and expects the unsent words to be zero.
    const bool nullBase = i % 7 == 0;
    WriteBuf w(1024);
    MSG_WriteDeltaPlayerState(&w.msg, nullBase ? nullptr : &from, &to);
    ASSERT_FALSE(w.msg.overflowed);
    ReadBuf r(w.msg);
    playerState_t got;
    memset(&got, 0x3C, sizeof(got));
    MSG_ReadDeltaPlayerState(&r.msg, nullBase ? nullptr : &from, &got);
    // The module's own words and the ping stay those of the base.
    playerState_t expected = to;
    const playerState_t &base = nullBase ? zero : from;
    expected.moduleData0 = base.moduleData0;
    expected.ping = base.ping;
    expected.moduleData1 = base.moduleData1;
    expected.moduleData2 = base.moduleData2;
    expected.moduleData3 = base.moduleData3;
    ASSERT_EQ(memcmp(&got, &expected, sizeof(got)), 0) << "state " << i;
    ASSERT_LE(r.msg.readcount, r.msg.cursize);
  }
}

}  // namespace

namespace {

TEST(DeltaShowNet, ClientDebugPrintingOfParsedDeltas) {
  entityState_t from{}, to{};
  to.number = 12;
  to.eType = 4;
  to.pos.trBase[0] = 2.0f;
  WriteBuf w(256);
  MSG_WriteDeltaEntity(&w.msg, &from, &to, false);
  MSG_WriteDeltaEntity(&w.msg, &to, nullptr, false);
  playerState_t ps{};
  ps.commandTime = 77;
  ps.stats[2] = 5;
  MSG_WriteDeltaPlayerState(&w.msg, nullptr, &ps);

  const struct {
    const char *value;
    // Zero prints nothing, -1 prints the entities and -2 the player state. With 4 both appear, and
    // the player line also names the changed array as PS_STATS, which -2 leaves out.
    const char *expected;
  } cases[] = {
      {"0", ""},
      {"-1",
       "  3: #12  pos.trBase[0]:2.000000 eType:4  (43 bits)\n"
       "  8: #12  remove\n"},
      {"-2", "  8: playerstate commandTime:77  (47 bits)\n"},
      {"4",
       "  3: #12  pos.trBase[0]:2.000000 eType:4  (43 bits)\n"
       "  8: #12  remove\n"
       "  8: playerstate commandTime:77 PS_STATS  (47 bits)\n"},
  };
  for (const auto &tc : cases) {
    Cvar_Get("cl_shownet", "0", 0);
    Cvar_SetEx("cl_shownet", tc.value, true);
    ReadBuf r(w.msg);
    // The capture has to exist before the first read, because the lines are printed while parsing.
    // A new one for each case starts with empty text.
    dvtest::PrintCapture capture;
    entityState_t e{};
    MSG_ReadDeltaEntity(&r.msg, &from, &e, MSG_ReadBits(&r.msg, MAX_GENTITYBITS));
    // The second delta removes the entity just read and is decoded in place, with e as both base
    // and result.
    MSG_ReadDeltaEntity(&r.msg, &e, &e, MSG_ReadBits(&r.msg, MAX_GENTITYBITS));
    playerState_t got{};
    MSG_ReadDeltaPlayerState(&r.msg, nullptr, &got);
    EXPECT_EQ(capture.text(), tc.expected) << "cl_shownet " << tc.value;
  }
  // The variable outlives this test, so it is set back to 0 to keep later tests that parse deltas
  // from printing.
  Cvar_SetEx("cl_shownet", "0", true);
}

}  // namespace
