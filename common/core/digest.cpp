// MD4 (the folded block checksum), MD5, and the keyed address digest behind the
// server's stateless connection challenges.
#include <cstdio>

#include "common/core/common.h"

// Computes MD4 and MD5 over byte buffers and derives a 32-bit keyed value from a network address.
// The MD4 path takes a whole buffer in one call and folds the result to a single word. MD5 is
// incremental: a context is initialised, fed in pieces and finalised, carrying any partial block
// between calls. The keyed digest absorbs random key material once into two saved contexts, which
// later calls copy and continue, so the key setup has to run before the first address is digested.
static inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// ---------------------------------------------------------------- MD4

static void MD4Block(uint32_t st[4], const byte *block) {
  uint32_t x[16];
  for (int i = 0; i < 16; i++) x[i] = Com_ReadLE32(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
#define MD4_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
  // The rotation amounts repeat every four steps, so i & 3 selects them; o3 is the order in which
  // round three reads the message words.
  static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
  static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; i++) {
    uint32_t t = Rol(a + MD4_F(b, c, d) + x[i], r1[i & 3]);
    // Shifting the values along stands in for renaming the registers. Sixteen steps bring each
    // back to its own role, so the next round starts aligned.
    a = d, d = c, c = b, b = t;
  }
  for (int i = 0; i < 16; i++) {
    // Reads the words as columns of a 4x4 grid: i = 0, 1, 2, 3 gives k = 0, 4, 8, 12, then i = 4
    // gives 1.
    int k = (i & 3) * 4 + (i >> 2);
    uint32_t t = Rol(a + MD4_G(b, c, d) + x[k] + 0x5A827999u, r2[i & 3]);
    a = d, d = c, c = b, b = t;
  }
  for (int i = 0; i < 16; i++) {
    uint32_t t = Rol(a + MD4_H(b, c, d) + x[o3[i]] + 0x6ED9EBA1u, r3[i & 3]);
    a = d, d = c, c = b, b = t;
  }
#undef MD4_F
#undef MD4_G
#undef MD4_H
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

// Hashes the full blocks in place, then pads the leftover bytes in a local buffer. A negative
// length counts as empty, so only the padding block is hashed.
uint32_t Com_BlockChecksum(const void *buffer, int length) {
  uint32_t st[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  const byte *p = (const byte *)buffer;
  if (length < 0) length = 0;
  uint32_t n = (uint32_t)length;
  uint32_t done = 0;
  for (; n - done >= 64; done += 64) MD4Block(st, p + done);
  // The bit count is kept in 32 bits (bytes 56..59), as the checksum has always been.
  byte last[128];
  memset(last, 0, sizeof(last));
  uint32_t rest = n - done;
  if (rest) memcpy(last, p + done, rest);
  last[rest] = 0x80;
  // The 0x80 marker and eight length bytes must follow the leftover data: 55 bytes still fit one
  // block (55 + 1 + 8 = 64), while 56 need a second.
  uint32_t total = rest < 56 ? 64 : 128;
  Com_WriteLE32(last + total - 8, n << 3);
  MD4Block(st, last);
  if (total == 128) MD4Block(st, last + 64);
  return st[0] ^ st[1] ^ st[2] ^ st[3];
}

// ---------------------------------------------------------------- MD5

void MD5Init(MD5Context_t *ctx) {
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xefcdab89u;
  ctx->state[2] = 0x98badcfeu;
  ctx->state[3] = 0x10325476u;
  // The bit count also gives the fill level of the buffer, so there is no separate position to
  // reset.
  ctx->bits = 0;
}

// Mixes one 64-byte block into st. The four groups of 16 steps differ in the mixing function and
// in g, the message word used.
static void MD5Block(uint32_t st[4], const byte *block) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; i++) x[i] = Com_ReadLE32(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // The mask is a modulo 16: i = 16 gives 81 & 15 = 1, and i = 17 gives 86 & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + K[i] + x[g], R[i]);
    a = t;
  }
  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
}

// Tops up a partial block first, then hashes whole blocks straight from the caller's memory and
// keeps the remainder. With 60 bytes held and 10 arriving, 4 complete the block and 6 start the
// next.
void MD5Update(MD5Context_t *ctx, const byte *data, unsigned int length) {
  unsigned int have = (unsigned int)((ctx->bits >> 3) & 63);
  ctx->bits += (uint64_t)length << 3;
  if (have) {
    unsigned int need = 64 - have;
    if (length < need) {
      memcpy(ctx->buffer + have, data, length);
      return;
    }
    memcpy(ctx->buffer + have, data, need);
    MD5Block(ctx->state, ctx->buffer);
    data += need;
    length -= need;
  }
  for (; length >= 64; data += 64, length -= 64) MD5Block(ctx->state, data);
  if (length) memcpy(ctx->buffer, data, length);
}

void MD5Final(MD5Context_t *ctx, byte digest[16]) {
  byte lengthBytes[8];
  // Taken before padding, because the MD5Update calls below add to ctx->bits and the encoded
  // length must cover the message alone.
  uint64_t bits = ctx->bits;
  for (int i = 0; i < 8; i++) lengthBytes[i] = (byte)(bits >> (8 * i));
  static const byte pad[64] = {0x80};
  unsigned int have = (unsigned int)((bits >> 3) & 63);
  // Padding stops 8 bytes short of a block end: 55 held bytes take 1 pad byte, 56 take 64. The
  // length then completes the final block.
  unsigned int padLen = have < 56 ? 56 - have : 120 - have;
  MD5Update(ctx, pad, padLen);
  MD5Update(ctx, lengthBytes, 8);
  for (int i = 0; i < 4; i++) Com_WriteLE32(digest + 4 * i, ctx->state[i]);
  // Clears the state too, so the context needs MD5Init before it is used again.
  memset(ctx, 0, sizeof(*ctx));
}

// ---------------------------------------------------------------- keyed address digest

static struct {
  MD5Context_t inner;
  MD5Context_t outer;
} addrKeys;

// Each 64-byte key half fills exactly one block, so it is compressed into the state and leaves
// nothing buffered. Running this again draws a new key and changes the values derived afterwards.
void Com_MD5AddrInit(void) {
  byte key[128];
  Com_RandomBytes(key, sizeof(key));
  MD5Init(&addrKeys.inner);
  MD5Update(&addrKeys.inner, key, 64);
  MD5Init(&addrKeys.outer);
  MD5Update(&addrKeys.outer, key + 64, 64);
  memset(key, 0, sizeof(key));
}

// Hashes address, port and value after the inner key, then hashes that digest after the outer key.
// A null address or another type contributes no address bytes, leaving just port and value.
uint32_t Com_MD5Addr(int adrType, const byte *address, uint16_t port, int32_t value) {
  enum { ADDR_BROADCAST = 3, ADDR_IP = 4, ADDR_IP6 = 5, ADDR_MULTICAST6 = 6 };
  // Works on a copy, so the saved keyed state stays ready for the next call.
  MD5Context_t ctx = addrKeys.inner;
  if (address && (adrType == ADDR_BROADCAST || adrType == ADDR_IP))
    MD5Update(&ctx, address, 4);
  else if (address && (adrType == ADDR_IP6 || adrType == ADDR_MULTICAST6))
    MD5Update(&ctx, address, 16);
  byte tail[6];
  memcpy(tail, &port, 2);  // as stored: network byte order
  Com_WriteLE32(tail + 2, (uint32_t)value);
  MD5Update(&ctx, tail, sizeof(tail));
  byte innerDigest[16], outerDigest[16];
  MD5Final(&ctx, innerDigest);
  ctx = addrKeys.outer;
  MD5Update(&ctx, innerDigest, sizeof(innerDigest));
  MD5Final(&ctx, outerDigest);
  return Com_ReadLE32(outerDigest);
}
