/*
 * Checks the block checksum, MD5 and the keyed address digest against known answers or a second
 * computation made in the test. Published digests are held as hex text; the helpers turn raw
 * digest bytes into such text, or fold the text into the single word that the checksum returns.
 * The address test first forces a predictable key, rebuilds the same key from the standard
 * generator, and then compares results. That key is shared state inside the digest code, so the
 * order of its steps matters.
 */
#include <ctime>
#include <string>

#include "tests/common/core/shared/shared_test.h"

namespace {

// The high half of each byte comes first, so 0xd4 gives "d4", matching the lower-case published
// strings. The caller must supply n readable bytes.
std::string Hex(const byte *d, int n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// The four little-endian words of a published digest, folded.
uint32_t FoldHexDigest(const char *hex) {
  uint32_t fold = 0;
  for (int w = 0; w < 4; w++) {
    uint32_t word = 0;
    for (int b = 0; b < 4; b++) {
      unsigned v;
      sscanf(hex + (w * 4 + b) * 2, "%2x", &v);
      // The first byte of a group is the lowest in the word: the text 31d6cfe0 becomes 0xe0cfd631,
      // the first term of the written-out check for the empty message.
      word |= v << (8 * b);
    }
    fold ^= word;
  }
  return fold;
}

std::string MD5Hex(const std::string &s) {
  MD5Context_t ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, (const byte *)s.data(), (unsigned)s.size());
  byte d[16];
  MD5Final(&ctx, d);
  return Hex(d, 16);
}

// With 62 characters this passes the 56-byte padding edge inside one block, and the 80 digits
// below run past a whole 64-byte block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

}  // namespace

TEST(Digest, BlockChecksumFoldsTheMD4Vectors) {
  struct {
    std::string in;
    const char *md4;
  } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
      {kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Com_BlockChecksum(c.in.data(), (int)c.in.size()), FoldHexDigest(c.md4)) << c.in;
  // The first fold of the empty message, written out.
  EXPECT_EQ(Com_BlockChecksum("", 0), 0xe0cfd631u ^ 0x31e96ad1u ^ 0xd7593cb7u ^ 0xc089c0e0u);
}

TEST(Digest, BlockChecksumPaddingBoundaries) {
  // Lengths around the 56-byte padding edge and whole blocks must all differ and be
  // stable; 55, 56 and 64 bytes take the one- and two-block padding paths.
  std::string data(200, '\0');
  // The factor 37 is odd, so the low byte does not repeat within 256 steps and the 200 bytes all
  // differ: 11, 48, 85 and so on.
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 37 + 11);
  // Each checksum is compared with that of the length before it. Starting from 0 also demands that
  // the first one is not zero.
  uint32_t prev = 0;
  for (int len : {55, 56, 57, 63, 64, 65, 119, 120, 128, 200}) {
    uint32_t c = Com_BlockChecksum(data.data(), len);
    EXPECT_NE(c, prev) << len;
    EXPECT_EQ(c, Com_BlockChecksum(data.data(), len));
    prev = c;
  }
}

TEST(Digest, MD5MatchesTheRfcVectors) {
  struct {
    std::string in;
    const char *md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
      {kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases) EXPECT_EQ(MD5Hex(c.in), c.md5) << c.in;

  // Fed in uneven pieces, the digest is the same.
  MD5Context_t ctx;
  MD5Init(&ctx);
  size_t pos = 0;
  // The pieces add up to 80. The first three end exactly on the 64-byte block edge (1 + 7 + 56),
  // and the last two leave 16 bytes for the final call.
  for (size_t piece : {1u, 7u, 56u, 3u, 13u}) {
    MD5Update(&ctx, (const byte *)kDigits80.data() + pos, (unsigned)piece);
    pos += piece;
  }
  byte d[16];
  MD5Final(&ctx, d);
  EXPECT_EQ(Hex(d, 16), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Digest, KeyedAddressDigestMatchesAnIndependentComputation) {
  // With the system source failing, the keys come from the seeded standard
  // generator, so the test can rebuild them.
  byte key[128];
  // The seed is rebuilt from the clock in whole seconds. If the second changes during the key
  // setup the seed is uncertain, so the loop runs again until both readings agree.
  time_t before, after;
  dvtest::PrintCapture cap;
  do {
    before = time(nullptr);
    Sys_SetRandomFailure(true);
    Com_MD5AddrInit();
    Sys_SetRandomFailure(false);
    after = time(nullptr);
  } while (before != after);
  srand((unsigned)before);
  // The draws must be made in this order and number, straight after seeding, or the rebuilt key
  // differs.
  for (byte &b : key) b = (byte)(rand() % 256);

  // Two passes: the first 64 key bytes, address, port and value are hashed, then the last 64 key
  // bytes and that digest. The first four bytes of the outcome form the result, lowest first.
  auto expected = [&](const byte *addr, int addrLen, uint16_t port, int32_t value) {
    std::string inner((const char *)key, 64);
    inner.append((const char *)addr, (size_t)addrLen);
    inner.append((const char *)&port, 2);
    // The value goes in lowest byte first whatever the host order: 0x12345678 is added as 78 56 34
    // 12.
    for (int i = 0; i < 4; i++) inner += (char)((uint32_t)value >> (8 * i));
    MD5Context_t ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, (const byte *)inner.data(), (unsigned)inner.size());
    byte id[16], od[16];
    MD5Final(&ctx, id);
    std::string outer((const char *)key + 64, 64);
    outer.append((const char *)id, 16);
    MD5Init(&ctx);
    MD5Update(&ctx, (const byte *)outer.data(), (unsigned)outer.size());
    MD5Final(&ctx, od);
    return (uint32_t)od[0] | (uint32_t)od[1] << 8 | (uint32_t)od[2] << 16 | (uint32_t)od[3] << 24;
  };

  const byte v4[16] = {127, 0, 0, 1};
  const byte v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint16_t port = BigShort(27960);
  struct {
    int type;
    const byte *addr;
    // The number of address bytes that must enter the digest for this type; 0 means the address is
    // left out.
    int len;
  } cases[] = {
      {4, v4, 4}, {3, v4, 4}, {5, v6, 16}, {6, v6, 16},
      {0, v4, 0}, {1, v4, 0}, {2, v4, 0},  {7, v6, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Com_MD5Addr(c.type, c.addr, port, 0x12345678), expected(c.addr, c.len, port, 0x12345678))
        << c.type;

  uint32_t a = Com_MD5Addr(4, v4, port, 99);
  EXPECT_EQ(a, Com_MD5Addr(4, v4, port, 99));
  EXPECT_NE(a, Com_MD5Addr(4, v4, BigShort(27961), 99));
  EXPECT_NE(a, Com_MD5Addr(4, v4, port, 100));
  // A loopback address digests only port and value.
  const byte other[16] = {10, 1, 2, 3};
  EXPECT_EQ(Com_MD5Addr(2, v4, port, 5), Com_MD5Addr(2, other, port, 5));

  // Fresh keys give different digests.
  Com_MD5AddrInit();
  // The keys have just been replaced, so the value made with the old ones must not come back. The
  // local copy of the key is out of date from here on.
  EXPECT_NE(a, Com_MD5Addr(4, v4, port, 99));
}
