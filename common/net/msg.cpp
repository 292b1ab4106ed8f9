// The message buffer: byte mode for connectionless packets and headers, bit mode
// with the static Huffman code for every sequenced game message.
#include <algorithm>
#include <cstring>

#include "common/net/net.h"

// ---------------------------------------------------------------- static Huffman code
// The code of each byte value as the bits go into the stream, first bit first. The
// table is part of the wire protocol: both ends must use exactly these codes.
static constexpr const char *msgHuffCodes[256] = {
    "01", "11011", "0001001", "0011011", "10000101", "10001000", "0000100", "111111", "10101", "0010110", "1001011", "1101000", "1100100", "101101", "10011100", "001101010",
    "1010010", "000110100", "000011111", "000111111", "1011101110", "1100111111", "1101010001", "1100010011", "001011110", "1011000110", "1101010100", "1100011011", "1101011110", "11000010", "111100100", "00101011",
    "111011", "1100101100", "001000100", "1011001101", "1010001111", "1001111111", "1011000011", "1011001111", "001010010", "0011010110", "1100110000", "0010100000", "1000111001", "0000111101", "001011111", "00011110",
    "1110010", "11000011", "11110111", "111010011", "11001010", "10001101", "101100000", "100001101", "111000000", "100011110", "100110011", "1000100110", "1100010010", "001111010", "001000101", "1100111110",
    "11110011", "0000101", "0011111", "0010000", "10000100", "10001010", "000000010", "000011100", "101111001", "1100011000", "1110101101", "1000111011", "101110011", "1101010101", "1110001110", "1100110011",
    "001101001", "1011100100", "1101011010", "1101011011", "1100101110", "1000111010", "1100011110", "1100110001", "1110101100", "1101001101", "000011101", "000101010", "111000110", "101000001", "110101110", "00011011",
    "110011110", "00111100", "110101011", "111100011", "111010010", "0000110", "10000010", "111100101", "001110", "00010100", "101111010", "001000110", "00011001", "111100010", "00110000", "11001101",
    "10100001", "00110001", "11100010", "10011110", "1001101", "0000001", "11101000", "10011000", "11010010", "10000111", "11000101", "11001110", "11110110", "0001011", "0001000", "1010011",
    "111110", "1001010", "0011001", "1011111", "11110000", "11000001", "10000000", "11100001", "11100110", "11100111", "11101010", "00101110", "110100111", "001000111", "100000010", "101100100",
    "100011001", "1100011010", "000000011", "1110101111", "1101010000", "1010001010", "1101011000", "1011110000", "1101010011", "1001111100", "1100011100", "1010001001", "1101010010", "1000110000", "1101011111", "1001110110",
    "001010001", "1001111110", "1100110010", "0011010000", "1011101101", "1000001110", "1011100011", "1000101110", "000111001", "1000011000", "1100011101", "1010001011", "1101011001", "1011001100", "1101001100", "1011001010",
    "000111000", "1000001111", "1011110001", "0011110111", "1010001100", "0011010111", "1100011111", "1001100101", "1100101111", "0010100001", "1100000001", "0011110110", "1011100101", "1000000111", "1100011001", "1011000100",
    "00101010", "110000001", "10111010", "000001", "1001000", "1110001111", "1110000011", "00011101", "100011111", "0011010001", "1010001000", "1100000000", "1011100010", "1010001110", "1011001011", "1011100000",
    "000000000", "1001110111", "1011101100", "1000000110", "1011000010", "1001110100", "1011001110", "0010100111", "1011110110", "0010100110", "1011000111", "0001101010", "1011110111", "1000001100", "1011101111", "0001111100",
    "100010110", "100010010", "1001100100", "0001111101", "1100010000", "1000111000", "1100101101", "1000100111", "1001001", "1000110001", "1110000010", "1000011001", "1100010001", "00011000", "1010000001", "1000001101",
    "1110101110", "0000111100", "1010001101", "0000000011", "1000101111", "0001010111", "1011100001", "00000000101", "1010000000", "0001101011", "1001111101", "0001010110", "1001110101", "1011000101", "1111010", "001001",
};

// Encode entries: length in the low 4 bits, the code above it with its first bit as the
// least significant. Decode entries, indexed by the next 11 stream bits (first bit least
// significant): the byte in the low 8 bits, the code length in the high 8.
struct msgHuffTables_t {
  uint16_t encode[256];
  uint16_t decode[2048];
  bool valid;  // prefix-free, and exactly the one 11-bit pattern left over
};

// The one 11-bit pattern that belongs to no byte: eight 0 bits, a 1 bit, two 0 bits.
#define HUFF_UNUSED_PATTERN 0x100

static constexpr msgHuffTables_t MSG_BuildHuffTables() {
  msgHuffTables_t t{};
  t.valid = true;
  bool filled[2048] = {};
  for (int sym = 0; sym < 256; sym++) {
    const char *s = msgHuffCodes[sym];
    int len = 0;
    unsigned code = 0;
    for (; s[len]; len++) {
      if (s[len] == '1') {
        code |= 1u << len;
      }
    }
    if (len < 1 || len > 11) {
      t.valid = false;
      return t;
    }
    t.encode[sym] = static_cast<uint16_t>(len | (code << 4));
    for (unsigned i = code; i < 2048; i += 1u << len) {
      if (filled[i]) {
        t.valid = false;  // two codes share a prefix
      }
      filled[i] = true;
      t.decode[i] = static_cast<uint16_t>(sym | (len << 8));
    }
  }
  for (int i = 0; i < 2048; i++) {
    if (!filled[i]) {
      if (i != HUFF_UNUSED_PATTERN) {
        t.valid = false;
      }
      t.decode[i] = 11 << 8;  // byte 0, 11 bits
    }
  }
  return t;
}

static constexpr msgHuffTables_t msgHuff = MSG_BuildHuffTables();
static_assert(msgHuff.valid, "the static Huffman table must be prefix-free with one spare pattern");

// ---------------------------------------------------------------- module state
static struct {
  char readString[MAX_STRING_CHARS];
  char readBigString[BIG_INFO_STRING];
  char readStringLine[MAX_STRING_CHARS];
  int changeVectors[256];  // use counters reported by "changeVectors"; nothing counts yet
} msgs;

// ---------------------------------------------------------------- raw access
static inline uint32_t MSG_LoadLE32(const byte *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

static inline uint64_t MSG_LoadLE64(const byte *p) {
  return static_cast<uint64_t>(MSG_LoadLE32(p)) | static_cast<uint64_t>(MSG_LoadLE32(p + 4)) << 32;
}

static inline void MSG_StoreLE32(byte *p, uint32_t v) {
  p[0] = static_cast<byte>(v);
  p[1] = static_cast<byte>(v >> 8);
  p[2] = static_cast<byte>(v >> 16);
  p[3] = static_cast<byte>(v >> 24);
}

// Four bytes from index i on; bytes at or past maxsize read as 0, so no reader ever
// looks outside the buffer the message declares.
static inline uint32_t MSG_Peek32(const msg_t *msg, int i) {
  if (i >= 0 && i + 4 <= msg->maxsize) {
    return MSG_LoadLE32(msg->data + i);
  }
  uint32_t v = 0;
  for (int k = 0; k < 4; k++) {
    if (i + k >= 0 && i + k < msg->maxsize) {
      v |= static_cast<uint32_t>(msg->data[i + k]) << (8 * k);
    }
  }
  return v;
}

// The size counts the byte the next bit goes into. When the bits end on a byte's edge
// that byte holds nothing written: it is cleared, so the buffer's earlier contents (a
// message for another client) never go out behind this one.
static inline void MSG_SetWrittenSize(msg_t *msg) {
  msg->cursize = (msg->bit >> 3) + 1;
  if ((msg->bit & 7) == 0 && msg->cursize - 1 < msg->maxsize) {
    msg->data[msg->cursize - 1] = 0;
  }
}

// Stores the n (1..25) low bits of value at the bit position. A byte whose first bit is
// written takes just the written bits; a byte already begun has them ORed in; bytes
// past the last written bit are left alone. The store may reach into the spare room
// behind maxsize, never further than a write that started inside the buffer can.
static inline void MSG_PutBits(msg_t *msg, uint32_t value, int n) {
  const int pos = msg->bit;
  const int s = pos & 7;
  const int nbytes = (s + n + 7) >> 3;
  byte *p = msg->data + (pos >> 3);
  const uint32_t bits = value << s;
  if ((pos >> 3) + 4 <= msg->maxsize) {
    const uint32_t touched = nbytes >= 4 ? 0xFFFFFFFFu : (1u << (nbytes * 8)) - 1;
    const uint32_t keep = ~touched | (s ? 0xFFu : 0u);
    MSG_StoreLE32(p, (MSG_LoadLE32(p) & keep) | bits);
  } else {
    for (int k = 0; k < nbytes; k++) {
      const byte b = static_cast<byte>(bits >> (8 * k));
      p[k] = (k == 0 && s) ? static_cast<byte>(p[0] | b) : b;
    }
  }
  msg->bit = pos + n;
}

// n (0..24) raw bits from the bit position.
static inline uint32_t MSG_GetBits(msg_t *msg, int n) {
  const int pos = msg->bit;
  const uint32_t v = MSG_Peek32(msg, pos >> 3) >> (pos & 7);
  msg->bit = pos + n;
  return v & ((1u << n) - 1);
}

static inline void MSG_PutHuffByte(msg_t *msg, int c) {
  const unsigned e = msgHuff.encode[c & 0xFF];
  MSG_PutBits(msg, e >> 4, static_cast<int>(e & 15));
}

static inline int MSG_GetHuffByte(msg_t *msg) {
  const int pos = msg->bit;
  const unsigned e = msgHuff.decode[(MSG_Peek32(msg, pos >> 3) >> (pos & 7)) & 0x7FF];
  msg->bit = pos + static_cast<int>(e >> 8);
  return static_cast<int>(e & 0xFF);
}

// count bytes through the static code, gathered in a 64-bit accumulator and stored
// four bytes at a time. The caller guarantees that even count 11-bit codes neither
// pass maxbits nor bring a store past maxsize. The bits are those of byte-by-byte
// writing: the byte already begun keeps its bits, every later byte holds only codes.
static void MSG_WriteHuffBulk(msg_t *msg, const byte *p, int count) {
  byte *out = msg->data + (msg->bit >> 3);
  int n = msg->bit & 7;
  uint64_t acc = n ? out[0] : 0;
  int total = 0;
  for (int i = 0; i < count; i++) {
    const unsigned e = msgHuff.encode[p[i]];
    acc |= static_cast<uint64_t>(e >> 4) << n;
    n += static_cast<int>(e & 15);
    total += static_cast<int>(e & 15);
    if (n >= 32) {
      MSG_StoreLE32(out, static_cast<uint32_t>(acc));
      out += 4;
      acc >>= 32;
      n -= 32;
    }
  }
  for (int k = 0; k < n; k += 8) {
    *out++ = static_cast<byte>(acc);
    acc >>= 8;
  }
  msg->bit += total;
  MSG_SetWrittenSize(msg);
}

// count bytes decoded with no end tests: the caller guarantees that even count 11-bit
// codes keep every read inside cursize and every 8-byte load inside maxsize. One load
// feeds four codes (at least 57 bits after the shift, 44 needed).
static void MSG_ReadHuffBulk(msg_t *msg, byte *p, int count) {
  const byte *in = msg->data;
  uint32_t pos = static_cast<uint32_t>(msg->bit);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t w = MSG_LoadLE64(in + (pos >> 3)) >> (pos & 7);
    for (int k = 0; k < 4; k++) {
      const unsigned e = msgHuff.decode[w & 0x7FF];
      p[i + k] = static_cast<byte>(e);
      w >>= e >> 8;
      pos += e >> 8;
    }
  }
  for (; i < count; i++) {
    const unsigned e = msgHuff.decode[(MSG_LoadLE32(in + (pos >> 3)) >> (pos & 7)) & 0x7FF];
    p[i] = static_cast<byte>(e);
    pos += e >> 8;
  }
  msg->bit = static_cast<int>(pos);
  msg->readcount = (msg->bit >> 3) + 1;
}

// ---------------------------------------------------------------- set-up
void MSG_Init(msg_t *msg, byte *data, int length) {
  memset(msg, 0, sizeof(*msg));
  msg->data = data;
  msg->maxsize = length;
  msg->maxbits = length * 8;
}

void MSG_InitOOB(msg_t *msg, byte *data, int length) {
  MSG_Init(msg, data, length);
  msg->oob = qtrue;
}

void MSG_Clear(msg_t *msg) {
  msg->cursize = 0;
  msg->overflowed = qfalse;
  msg->bit = 0;
}

void MSG_Bitstream(msg_t *msg) { msg->oob = qfalse; }

void MSG_BeginReadingOOB(msg_t *msg) {
  msg->readcount = 0;
  msg->bit = 0;
  msg->oob = qtrue;
}

void MSG_Copy(msg_t *dst, byte *data, int length, const msg_t *src) {
  if (length < src->cursize) {
    Com_Error(ERR_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
  }
  const byte *from = src->data;
  const int count = src->cursize > 0 ? src->cursize : 0;
  *dst = *src;
  dst->data = data;
  if (count > 0) {
    memmove(data, from, static_cast<size_t>(count));
  }
}

// ---------------------------------------------------------------- writing
// The body of every writer once the width is known good: n is 1..32.
static void MSG_WriteValue(msg_t *msg, int value, int n) {
  if (msg->overflowed) {
    return;
  }
  if (msg->oob) {
    if (n != 8 && n != 16 && n != 32) {
      Com_Error(ERR_DROP, "can't write %d bits", n);
    }
    const int bytes = n >> 3;
    // A raw store must land inside the buffer: one that would not is an overflow.
    if (msg->cursize < 0 || msg->cursize + bytes > msg->maxsize) {
      msg->overflowed = qtrue;
      return;
    }
    byte *p = msg->data + msg->cursize;
    const uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < bytes; k++) {
      p[k] = static_cast<byte>(v >> (8 * k));
    }
    msg->cursize += bytes;
    msg->bit += n;
  } else {
    // A bit position already past the end (a read ran over it) must not start a store.
    if (msg->bit > msg->maxbits || msg->bit < 0) {
      msg->overflowed = qtrue;
      return;
    }
    uint32_t v = static_cast<uint32_t>(value);
    if (n < 32) {
      v &= (1u << n) - 1;
    }
    const int raw = n & 7;
    if (raw) {
      MSG_PutBits(msg, v & ((1u << raw) - 1), raw);
      v >>= raw;
    }
    for (int i = raw; i < n; i += 8) {
      MSG_PutHuffByte(msg, static_cast<int>(v & 0xFF));
      v >>= 8;
    }
    MSG_SetWrittenSize(msg);
  }
  if (msg->bit > msg->maxbits) {
    msg->overflowed = qtrue;
  }
}

void MSG_WriteBits(msg_t *msg, int value, int bits) {
  if (bits == 0 || bits < -31 || bits > 32) {
    Com_Error(ERR_DROP, "MSG_WriteBits: bad bits %i", bits);
  }
  MSG_WriteValue(msg, value, bits < 0 ? -bits : bits);
}

void MSG_WriteCodedBits(msg_t *msg, const byte *bits, int count) {
  if (msg->oob || count < 0) {
    Com_Error(ERR_DROP, "MSG_WriteCodedBits: bad count %i", count);
  }
  if (msg->overflowed || count == 0) {
    return;
  }
  // The writes that made these bits would have overflowed the message on the way: all
  // or nothing, as an overflowed message is sent empty anyway.
  if (msg->bit < 0 || static_cast<int64_t>(msg->bit) + count > msg->maxbits) {
    msg->overflowed = qtrue;
    return;
  }
  int i = 0;
  for (; i + 24 <= count; i += 24) {
    const byte *p = bits + (i >> 3);
    MSG_PutBits(msg, p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16), 24);
  }
  if (i < count) {
    const int n = count - i;
    const byte *p = bits + (i >> 3);
    uint32_t v = p[0];
    if (n > 8) v |= static_cast<uint32_t>(p[1]) << 8;
    if (n > 16) v |= static_cast<uint32_t>(p[2]) << 16;
    MSG_PutBits(msg, v & ((1u << n) - 1), n);
  }
  MSG_SetWrittenSize(msg);
}

void MSG_WriteByte(msg_t *msg, int c) { MSG_WriteValue(msg, c, 8); }
void MSG_WriteShort(msg_t *msg, int c) { MSG_WriteValue(msg, c, 16); }
void MSG_WriteLong(msg_t *msg, int c) { MSG_WriteValue(msg, c, 32); }

void MSG_WriteData(msg_t *msg, const void *data, int length) {
  const byte *p = static_cast<const byte *>(data);
  if (msg->oob) {
    for (int i = 0; i < length && !msg->overflowed; i++) {
      MSG_WriteValue(msg, p[i], 8);
    }
    return;
  }
  // Away from the end, in chunks that even the longest codes cannot carry past it.
  int i = 0;
  while (i < length && !msg->overflowed && msg->bit >= 0) {
    const int64_t room = std::min<int64_t>(msg->maxbits, (static_cast<int64_t>(msg->maxsize) - 4) * 8 + 7) -
                         msg->bit;
    const int64_t k = std::min<int64_t>(room / 11, length - i);
    if (k < 8) {
      break;
    }
    MSG_WriteHuffBulk(msg, p + i, static_cast<int>(k));
    i += static_cast<int>(k);
  }
  p += i;
  length -= i;
  // Near the end: byte by byte, stopping at the first overflow.
  for (int j = 0; j < length; j++) {
    if (msg->overflowed) {
      return;
    }
    if (msg->bit > msg->maxbits || msg->bit < 0) {
      msg->overflowed = qtrue;
      return;
    }
    MSG_PutHuffByte(msg, p[j]);
    MSG_SetWrittenSize(msg);
    if (msg->bit > msg->maxbits) {
      msg->overflowed = qtrue;
    }
  }
}

static void MSG_WriteText(msg_t *msg, const char *s, int limit, const char *warning) {
  if (!s) {
    MSG_WriteByte(msg, 0);
    return;
  }
  const size_t len = strlen(s);
  if (len >= static_cast<size_t>(limit)) {
    Com_Printf("%s", warning);
    MSG_WriteByte(msg, 0);
    return;
  }
  for (size_t i = 0; i < len; i++) {
    int c = static_cast<byte>(s[i]);
    // High bytes and '%' never reach the other side's printing.
    if (c >= 0x80 || c == '%') {
      c = '.';
    }
    MSG_WriteByte(msg, c);
  }
  MSG_WriteByte(msg, 0);
}

void MSG_WriteString(msg_t *msg, const char *s) {
  MSG_WriteText(msg, s, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS\n");
}

void MSG_WriteBigString(msg_t *msg, const char *s) {
  MSG_WriteText(msg, s, BIG_INFO_STRING, "MSG_WriteBigString: BIG_INFO_STRING\n");
}

// ---------------------------------------------------------------- reading
int MSG_ReadBits(msg_t *msg, int bits) {
  if (msg->bit >= msg->maxbits) {
    return 0;
  }
  const bool sgn = bits < 0;
  const int n = sgn ? -bits : bits;
  if (n < 1 || n > 32) {
    Com_Error(ERR_DROP, "MSG_ReadBits: bad bits %i", bits);  // a caller's mistake
  }
  uint32_t value = 0;
  if (msg->oob) {
    if (n != 8 && n != 16 && n != 32) {
      Com_Error(ERR_DROP, "can't read %d bits", n);
    }
    const uint32_t raw = MSG_Peek32(msg, msg->readcount);
    if (n == 8) {
      value = raw & 0xFF;
      if (sgn) {
        value = static_cast<uint32_t>(static_cast<int8_t>(value));
      }
    } else if (n == 16) {
      value = static_cast<uint32_t>(static_cast<int16_t>(raw & 0xFFFF));
    } else {
      value = raw;
    }
    msg->readcount += n >> 3;
    msg->bit += n;
    return static_cast<int>(value);
  }
  const int raw = n & 7;
  if (raw) {
    value = MSG_GetBits(msg, raw);
  }
  for (int i = raw; i < n; i += 8) {
    value |= static_cast<uint32_t>(MSG_GetHuffByte(msg)) << i;
  }
  msg->readcount = (msg->bit >> 3) + 1;
  if (sgn && n < 32 && (value & (1u << (n - 1)))) {
    value |= ~((1u << n) - 1);
  }
  return static_cast<int>(value);
}

// The typed readers also answer -1 when nothing is left to read at all (the bit
// position has reached maxbits): a message that fills its buffer would otherwise read
// on as zeros that look like data.
int MSG_ReadByte(msg_t *msg) {
  if (msg->bit >= msg->maxbits) {
    return -1;
  }
  const int c = MSG_ReadBits(msg, 8) & 0xFF;
  return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadShort(msg_t *msg) {
  if (msg->bit >= msg->maxbits) {
    return -1;
  }
  const int c = static_cast<int16_t>(MSG_ReadBits(msg, 16) & 0xFFFF);
  return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
  if (msg->bit >= msg->maxbits) {
    return -1;
  }
  const int c = MSG_ReadBits(msg, 32);
  return msg->readcount > msg->cursize ? -1 : c;
}

void MSG_ReadData(msg_t *msg, void *data, int length) {
  byte *p = static_cast<byte *>(data);
  if (msg->oob) {
    for (int i = 0; i < length; i++) {
      p[i] = static_cast<byte>(MSG_ReadByte(msg));
    }
    return;
  }
  int i = 0;
  while (i < length && msg->bit >= 0) {
    const int64_t room = std::min<int64_t>(static_cast<int64_t>(msg->cursize) * 8 - 1,
                                           (static_cast<int64_t>(msg->maxsize) - 8) * 8 + 7) -
                         msg->bit;
    const int64_t k = std::min<int64_t>(room / 11, length - i);
    if (k < 8) {
      break;
    }
    MSG_ReadHuffBulk(msg, p + i, static_cast<int>(k));
    i += static_cast<int>(k);
  }
  p += i;
  length -= i;
  // Near the end: MSG_ReadByte's steps without the per-call set-up.
  for (int j = 0; j < length; j++) {
    if (msg->bit >= msg->maxbits) {
      p[j] = 255;
      continue;
    }
    const int c = MSG_GetHuffByte(msg);
    msg->readcount = (msg->bit >> 3) + 1;
    p[j] = msg->readcount > msg->cursize ? 255 : static_cast<byte>(c);
  }
}

// Reads into buf of size bytes; stops at a 0, at the end of the message, at stopAtNewline
// and once size - 1 characters are stored (the byte read then is dropped).
static char *MSG_ReadText(msg_t *msg, char *buf, int size, bool stopAtNewline) {
  int l = 0;
  for (;;) {
    int c = MSG_ReadByte(msg);
    if (c == -1 || c == 0 || (stopAtNewline && c == '\n')) {
      break;
    }
    if (l >= size - 1) {
      break;
    }
    if (c >= 0x80 || c == '%') {
      c = '.';
    }
    buf[l++] = static_cast<char>(c);
  }
  buf[l] = 0;
  return buf;
}

char *MSG_ReadString(msg_t *msg) {
  return MSG_ReadText(msg, msgs.readString, sizeof(msgs.readString), false);
}

char *MSG_ReadBigString(msg_t *msg) {
  return MSG_ReadText(msg, msgs.readBigString, sizeof(msgs.readBigString), false);
}

char *MSG_ReadStringLine(msg_t *msg) {
  return MSG_ReadText(msg, msgs.readStringLine, sizeof(msgs.readStringLine), true);
}

void MSG_ChangeVectors_f(void) {
  for (int i = 0; i < 256; i++) {
    if (msgs.changeVectors[i]) {
      Com_Printf("%d used %d\n", i, msgs.changeVectors[i]);
    }
  }
}
