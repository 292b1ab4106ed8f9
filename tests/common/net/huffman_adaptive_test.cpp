// The adaptive Huffman coder of connect requests: exact bytes of small inputs, round
// trips, the bounds on declared lengths and on the compressed output.
#include <random>
#include <string>
#include <vector>

#include "tests/common/net/net_test.h"

namespace {

struct Packet {
  std::vector<byte> bytes;
  msg_t msg;
  Packet(const std::string &payload, int offset, int maxsize)
      : bytes(static_cast<size_t>(maxsize), 0xEE) {
    MSG_InitOOB(&msg, bytes.data(), maxsize);
    std::copy(payload.begin(), payload.end(), bytes.begin() + offset);
    msg.cursize = offset + static_cast<int>(payload.size());
  }
  std::string region(int offset) const {
    return std::string(bytes.begin() + offset, bytes.begin() + msg.cursize);
  }
};

TEST(HuffAdaptive, OneByteIsTheLengthThenEightBitsMostSignificantFirst) {
  Packet p("A", 0, 64);
  ASSERT_TRUE(Huff_Compress(&p.msg, 0));
  EXPECT_EQ(p.msg.cursize, 4);
  EXPECT_EQ(p.bytes[0], 0x00);
  EXPECT_EQ(p.bytes[1], 0x01);
  EXPECT_EQ(p.bytes[2], 0x82);
}

TEST(HuffAdaptive, ASecondKnownByteCostsOneBit) {
  Packet p("AA", 0, 64);
  ASSERT_TRUE(Huff_Compress(&p.msg, 0));
  EXPECT_EQ(p.msg.cursize, 4);  // 25 bits written, + 8, / 8
  EXPECT_EQ(p.bytes[1], 0x02);
  EXPECT_EQ(p.bytes[2], 0x82);
  EXPECT_EQ(p.bytes[3] & 1, 1);  // the right child of the root
}

TEST(HuffAdaptive, KnownTextsCompressToTheseBytes) {
  // Round trips cannot see a change made on both sides; these bytes pin the wire.
  const struct {
    std::string text;
    std::string wire;
  } cases[] = {
      {"abracadabra abracadabra",
       std::string("\x00\x17\x86\x8c\x70\x12\x63\x63\x62\x13\x04\x3e\xd1\x3e\x00", 15)},
      {"\\name\\UnnamedPlayer\\rate\\25000\\snaps\\20",
       std::string("\x00\x27\x3a\xec\x30\x8c\x2d\x4c\x1b\x55\x40\x2c\x26\x41\x81\xd8\x5c\x78"
                   "\x76\x71\x0a\x3c\x70\x69\x06\x26\x85\xd5\x60\x60\x25\x8a\x33\xb3\x71\x80"
                   "\xb3\x07",
                   38)},
  };
  for (const auto &tc : cases) {
    Packet p(tc.text, 0, 256);
    ASSERT_TRUE(Huff_Compress(&p.msg, 0));
    EXPECT_EQ(p.region(0), tc.wire) << tc.text;
    Huff_Decompress(&p.msg, 0);
    EXPECT_EQ(p.region(0), tc.text);
  }
}

TEST(HuffAdaptive, TextsAndBinaryRoundTripFromAnOffset) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> lenDist(0, 2044);
  for (int i = 0; i < 300; i++) {
    std::string payload(static_cast<size_t>(lenDist(rng)), '\0');
    const int kind = i % 3;
    for (char &c : payload) {
      c = kind == 0   ? static_cast<char>("\\name\\ip\\rate\\25000 "[rng() % 20])
          : kind == 1 ? static_cast<char>(32 + rng() % 95)
                      : static_cast<char>(rng() % 256);
    }
    const int offset = 12;
    Packet p(payload, offset, MAX_MSGLEN);
    const std::vector<byte> head(p.bytes.begin(), p.bytes.begin() + offset);
    ASSERT_TRUE(Huff_Compress(&p.msg, offset));
    if (kind == 0 && payload.size() > 64) {  // a small alphabet shrinks
      EXPECT_LT(p.msg.cursize - offset, static_cast<int>(payload.size()));
    }
    // The receiver holds exactly the bytes sent.
    Packet q(p.region(0), 0, MAX_MSGLEN);
    q.msg.cursize = p.msg.cursize;
    Huff_Decompress(&q.msg, offset);
    ASSERT_EQ(q.msg.cursize, offset + static_cast<int>(payload.size()));
    ASSERT_EQ(q.region(offset), payload) << "case " << i;
    ASSERT_TRUE(std::equal(head.begin(), head.end(), q.bytes.begin()));
  }
}

TEST(HuffAdaptive, CompressRefusesOutputThatWouldNotFit) {
  // About 2036 random bytes grow past a 2048-byte buffer: the coder says so and leaves
  // the message untouched, so the caller can send it uncompressed.
  std::mt19937 rng(8);
  std::string payload(2036, '\0');
  for (char &c : payload) c = static_cast<char>(rng() % 256);
  Packet p(payload, 12, 2048);
  const std::vector<byte> before = p.bytes;
  EXPECT_FALSE(Huff_Compress(&p.msg, 12));
  EXPECT_EQ(p.msg.cursize, 12 + 2036);
  EXPECT_EQ(p.bytes, before);

  // A region longer than the two length bytes can state is refused too.
  Packet huge(std::string(70000, 'a'), 0, 140000);
  EXPECT_FALSE(Huff_Compress(&huge.msg, 0));
  EXPECT_EQ(huge.msg.cursize, 70000);

  // With room enough the same bytes compress and come back.
  Packet big(payload, 12, 4096);
  ASSERT_TRUE(Huff_Compress(&big.msg, 12));
  EXPECT_GT(big.msg.cursize, 2048);
  Huff_Decompress(&big.msg, 12);
  EXPECT_EQ(big.region(12), payload);
}

TEST(HuffAdaptive, CompressFitsExactlyIntoTheRoomItNeeds) {
  const std::string payload = "\\challenge\\-12345\\qport\\999\\protocol\\71";
  Packet probe(payload, 0, 512);
  ASSERT_TRUE(Huff_Compress(&probe.msg, 0));
  const int need = probe.msg.cursize;
  Packet exact(payload.substr(0, 0), 0, need);  // room for the result only
  std::copy(payload.begin(), payload.begin() + std::min<int>(need, static_cast<int>(payload.size())),
            exact.bytes.begin());
  if (static_cast<int>(payload.size()) <= need) {
    exact.msg.cursize = static_cast<int>(payload.size());
    EXPECT_TRUE(Huff_Compress(&exact.msg, 0));
    EXPECT_EQ(exact.msg.cursize, need);
  }
  Packet tight(payload, 0, static_cast<int>(payload.size()));
  if (need > static_cast<int>(payload.size())) {
    EXPECT_FALSE(Huff_Compress(&tight.msg, 0));
  } else {
    EXPECT_TRUE(Huff_Compress(&tight.msg, 0));
  }
}

TEST(HuffAdaptive, DeclaredLengthIsCutToTheBuffer) {
  Packet src("hello", 0, 64);
  ASSERT_TRUE(Huff_Compress(&src.msg, 0));
  // Claim 60000 bytes in a 40-byte message at offset 4.
  Packet p(std::string(src.bytes.begin(), src.bytes.begin() + src.msg.cursize), 4, 40);
  p.bytes[4] = 0xEA;
  p.bytes[5] = 0x60;
  Huff_Decompress(&p.msg, 4);
  EXPECT_EQ(p.msg.cursize, 40);
  EXPECT_EQ(p.region(4).substr(0, 5), "hello");
}

TEST(HuffAdaptive, InputThatRunsOutStopsWithZeros) {
  Packet src("abcdefgh", 0, 64);
  ASSERT_TRUE(Huff_Compress(&src.msg, 0));
  // Keep the length bytes and one byte of code: 'a' fits in it, nothing else does.
  Packet p(std::string(src.bytes.begin(), src.bytes.begin() + 3), 0, 64);
  Huff_Decompress(&p.msg, 0);
  EXPECT_EQ(p.msg.cursize, 8);  // the declared count still becomes the length
  EXPECT_EQ(p.bytes[0], 'a');
  for (int i = 2; i < 8; i++) {
    EXPECT_EQ(p.bytes[i], 0) << i;
  }
}

TEST(HuffAdaptive, EmptyAndTinyRegionsAreHarmless) {
  Packet none("", 5, 16);
  EXPECT_TRUE(Huff_Compress(&none.msg, 5));
  EXPECT_EQ(none.msg.cursize, 5);
  Huff_Decompress(&none.msg, 5);
  EXPECT_EQ(none.msg.cursize, 5);
  // One byte holds half a length: the rest of the length is not read from outside.
  std::vector<byte> one(1, 0x00);
  msg_t m;
  MSG_InitOOB(&m, one.data(), 1);
  m.cursize = 1;
  Huff_Decompress(&m, 0);
  EXPECT_EQ(m.cursize, 0);
}

}  // namespace
