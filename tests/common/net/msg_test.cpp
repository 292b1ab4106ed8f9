// The message buffer: the static Huffman code, the bit and byte modes, strings,
// the end-of-buffer rules, and random round trips of every reader and writer.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/common/net/net_test.h"

using nettest::Bits;
using nettest::ReadBuf;
using nettest::WriteBuf;

namespace {

// The code of a byte as written by the coder: its bits in stream order.
std::string CodeOf(int c) {
  // A fresh buffer puts the code at bit 0, so the string returned is the code alone and its length
  // is the code length.
  WriteBuf w(16);
  MSG_WriteByte(&w.msg, c);
  return Bits(w.msg);
}

// Checks that no code begins another and that the code lengths nearly fill the code space. A full
// tree of depth 11 would sum to 2048, so 2047 means exactly one 11-bit leaf belongs to no byte;
// the next test finds that leaf.
TEST(StaticHuffman, CodeTableIsPrefixFreeWithKraftSum2047) {
  std::vector<std::string> codes;
  std::map<size_t, int> lengths;
  uint32_t kraft = 0;  // in units of 2^-11
  for (int c = 0; c < 256; c++) {
    codes.push_back(CodeOf(c));
    lengths[codes.back().size()]++;
    // A code of n bits owns 2^(11-n) of the 2048 eleven-bit patterns: the single 2-bit code counts
    // 512, the single 11-bit code counts 1. The unsigned shift is valid only while no code is
    // longer than 11 bits.
    kraft += 1u << (11 - codes.back().size());
  }
  EXPECT_EQ(kraft, 2047u);
  // The counts add up to 256 bytes, and weighted they give 512 + 128 + 224 + 384 + 344 + 196 + 258
  // + 1 = 2047. The longest length, 11, is also what the overflow limits further down are built
  // on.
  const std::map<size_t, int> expected = {{2, 1},  {5, 2},  {6, 7},   {7, 24},
                                          {8, 43}, {9, 49}, {10, 129}, {11, 1}};
  EXPECT_EQ(lengths, expected);
  for (int a = 0; a < 256; a++) {
    for (int b = 0; b < 256; b++) {
      if (a != b) {
        // compare() cuts its range to the end of codes[b], so a shorter code b cannot match a by
        // accident. Two bytes with equal codes would fail here too.
        ASSERT_NE(codes[b].compare(0, codes[a].size(), codes[a]), 0)
            << "code of " << a << " is a prefix of the code of " << b;
      }
    }
  }
}

TEST(StaticHuffman, EveryElevenBitPatternDecodesToItsCodeOrTheUnusedOne) {
  // Each of the 2048 patterns decodes to the byte whose code starts it; exactly one
  // pattern (0 x8, 1, 0, 0 in stream order) matches no code and reads as byte 0.
  std::vector<std::string> codes;
  for (int c = 0; c < 256; c++) {
    codes.push_back(CodeOf(c));
  }
  int unused = 0;
  for (int pattern = 0; pattern < 2048; pattern++) {
    // Stream order starts at the lowest bit of the first byte, so pattern bits 0 to 7 are stream
    // bits 0 to 7 and bits 8 to 10 land in the second byte. Pattern 0x100 therefore reads as
    // 00000000100.
    byte data[8] = {static_cast<byte>(pattern), static_cast<byte>(pattern >> 8)};
    msg_t m;
    MSG_Init(&m, data, 8);
    m.cursize = 8;
    const int got = MSG_ReadBits(&m, 8);
    std::string stream = Bits(m, 0, 11);
    int match = -1;
    for (int c = 0; c < 256; c++) {
      // At most one code can match, because the codes are prefix-free; the loop may run on without
      // a later match replacing the right one.
      if (stream.compare(0, codes[c].size(), codes[c]) == 0) {
        match = c;
      }
    }
    if (match < 0) {
      unused++;
      // The unused leaf is the neighbour of the code of 0xF7, 00000000101, and differs from it in
      // the last bit only. Reading it still consumes all 11 bits, so the reader moves on as it
      // would after a real code.
      EXPECT_EQ(stream, "00000000100");
      EXPECT_EQ(got, 0);
      EXPECT_EQ(m.bit, 11);
    } else {
      ASSERT_EQ(got, match) << "pattern " << pattern;
      // The reader must advance by the length of the code alone, not by the 11 bits offered, or
      // the next value would start at the wrong bit.
      ASSERT_EQ(m.bit, static_cast<int>(codes[match].size()));
    }
  }
  EXPECT_EQ(unused, 1);
}

TEST(StaticHuffman, CodesMatchTheProtocolTable) {
  // A sample of cells across the table, in stream order.
  const struct {
    int c;
    const char *code;
  } cases[] = {
      {0x00, "01"},          {0x01, "11011"},      {0x07, "111111"},     {0x0F, "001101010"},
      {0x14, "1011101110"},  {0x3F, "1100111110"}, {0x68, "001110"},     {0x80, "111110"},
      {0xC3, "000001"},      {0xD0, "000000000"},  {0xE8, "1001001"},    {0xF7, "00000000101"},
      {0xFE, "1111010"},     {0xFF, "001001"},     {0x7F, "1010011"},    {0x2F, "00011110"},
  };
  for (const auto &tc : cases) {
    EXPECT_EQ(CodeOf(tc.c), tc.code) << "byte " << tc.c;
  }
}

TEST(MsgBits, ByteZeroIsTwoBitsInAFreshBuffer) {
  WriteBuf w(16, false, 0xAA);  // a dirty buffer: the writer never needs a cleared one
  MSG_WriteByte(&w.msg, 0x00);
  EXPECT_EQ(w.msg.bit, 2);
  EXPECT_EQ(w.msg.cursize, 1);
  // Code 01 leaves bit 0 clear and sets bit 1, which gives 0x02. The old 0xAA is gone from the
  // upper six bits as well.
  EXPECT_EQ(w.bytes[0], 0x02);
}

// The code 00000000101 puts eight zeros in the first byte, then bits 0 and 2 in the second, which
// is 0x05. The 0xFF fill shows that zero bits are really written and not just skipped over.
TEST(MsgBits, ByteF7SpansTwoBytes) {
  WriteBuf w(16, false, 0xFF);
  MSG_WriteByte(&w.msg, 0xF7);
  EXPECT_EQ(w.msg.bit, 11);
  EXPECT_EQ(w.msg.cursize, 2);
  EXPECT_EQ(w.bytes[0], 0x00);
  EXPECT_EQ(w.bytes[1], 0x05);
}

// The width modulo 8 gives the number of raw bits, here 1; the remaining 0xFF goes through the
// code table as 001001. One raw bit plus six coded bits make 7, fewer than the 9 asked for.
TEST(MsgBits, NineBitsAreARawBitThenOneCode) {
  WriteBuf w(16);
  MSG_WriteBits(&w.msg, 0x1FF, 9);
  EXPECT_EQ(Bits(w.msg), "1" + CodeOf(0xFF));
  EXPECT_EQ(w.msg.bit, 7);
  ReadBuf r(w.msg);
  EXPECT_EQ(MSG_ReadBits(&r.msg, 9), 0x1FF);
}

TEST(MsgBits, RawBitsComeFirstThenBytesLowestFirst) {
  WriteBuf w(16);
  MSG_WriteBits(&w.msg, 0x5A3C1, 20);  // 4 raw bits (0001), then bytes 0x3C, 0x5A
  // The low four bits of the value are 1, and lowest bit first that is 1000 in the stream.
  EXPECT_EQ(Bits(w.msg), "1000" + CodeOf(0x3C) + CodeOf(0x5A));
}

// Valid widths are -31 to -1 and 1 to 32. The sign asks for a signed value and 32 bits already
// fill an int, so -32 is refused while 32 and -31 pass, as the round trip at the end shows.
TEST(MsgBits, BadWidthsAreDropErrors) {
  for (int bits : {0, 33, -32, 40, -100}) {
    WriteBuf w(16);
    const std::string text = nettest::ExpectDrop([&] { MSG_WriteBits(&w.msg, 1, bits); });
    EXPECT_NE(text.find("MSG_WriteBits: bad bits " + std::to_string(bits)), std::string::npos)
        << text;
  }
  WriteBuf w(16);
  MSG_WriteBits(&w.msg, -1, 32);
  MSG_WriteBits(&w.msg, -5, -31);
  ReadBuf r(w.msg);
  EXPECT_EQ(MSG_ReadBits(&r.msg, 32), -1);
  EXPECT_EQ(MSG_ReadBits(&r.msg, -31), -5);
}

// The stream does not record a sign: the width given to the reader decides. The low five bits of
// -3 are 11101, which read as 29 with width 5 and as -3 with width -5.
TEST(MsgBits, SignedAndUnsignedReadsOfTheSameBits) {
  WriteBuf w(16);
  MSG_WriteShort(&w.msg, -1);
  MSG_WriteShort(&w.msg, -1);
  MSG_WriteBits(&w.msg, -3, -5);
  MSG_WriteBits(&w.msg, -3, -5);
  ReadBuf r(w.msg);
  EXPECT_EQ(MSG_ReadBits(&r.msg, -16), -1);
  EXPECT_EQ(MSG_ReadBits(&r.msg, 16), 65535);
  EXPECT_EQ(MSG_ReadBits(&r.msg, -5), -3);
  EXPECT_EQ(MSG_ReadBits(&r.msg, 5), 29);
}

// In bit mode the size is bit / 8 + 1, so 8 bits already give 2, although the second byte holds no
// bits yet. Both widths are below 8, so the bits are raw and the position is exact.
TEST(MsgBits, CursizeAndReadcountCountOneBytePastTheBitPosition) {
  WriteBuf w(16);
  MSG_WriteBits(&w.msg, 0, 6);
  MSG_WriteBits(&w.msg, 3, 2);  // exactly 8 bits
  EXPECT_EQ(w.msg.bit, 8);
  EXPECT_EQ(w.msg.cursize, 2);
  ReadBuf r(w.msg);
  MSG_ReadBits(&r.msg, 6);
  MSG_ReadBits(&r.msg, 2);
  EXPECT_EQ(r.msg.readcount, 2);
}

// A buffer reused for several clients still holds the last one's message: the byte
// the size counts past a byte edge must not carry any of it.
TEST(MsgBits, TheCountedByteAfterAByteEdgeHoldsNothingOld) {
  // a coded byte first, then raw single bits up to a byte edge, at several lengths
  for (int edges = 1; edges <= 3; edges++) {
    WriteBuf w(16, false, 0xAA);
    MSG_WriteByte(&w.msg, 0x41);
    // The value of edges is a minimum: the loop stops at the first byte edge at or after 8 * edges
    // bits. Single raw bits are used because a coded byte would move by its code length and could
    // step over the edge.
    while (w.msg.bit % 8 != 0 || w.msg.bit < 8 * edges) {
      MSG_WriteBits(&w.msg, 1, 1);
    }
    ASSERT_EQ(w.msg.cursize, w.msg.bit / 8 + 1) << edges;
    // This byte is the one the next write would begin. It is part of the counted size, so it must
    // already be zero.
    EXPECT_EQ(w.bytes[w.msg.cursize - 1], 0) << edges;
    EXPECT_EQ(w.bytes[w.msg.cursize], 0xAA) << "nothing past the counted byte is touched";
  }
}

TEST(MsgBits, ReadingPastMaxbitsGivesZeroAndStaysPut) {
  for (bool oob : {false, true}) {
    byte data[2] = {0xFF, 0xFF};
    msg_t m;
    MSG_Init(&m, data, 2);
    m.oob = oob;
    m.cursize = 2;
    m.readcount = oob ? 2 : 0;
    // Bit 16 is the end of the two-byte buffer, so there is nothing left to read in either mode.
    m.bit = 16;
    // MSG_ReadBits answers 0 here because -1 is also a valid 32-bit value; the typed readers below
    // use -1 as their end mark.
    EXPECT_EQ(MSG_ReadBits(&m, 32), 0);
    EXPECT_EQ(m.bit, 16);
    // A message that fills its whole buffer still ends: the typed readers say so.
    EXPECT_EQ(MSG_ReadByte(&m), -1);
    EXPECT_EQ(MSG_ReadShort(&m), -1);
    EXPECT_EQ(MSG_ReadLong(&m), -1);
    byte out[2] = {1, 1};
    MSG_ReadData(&m, out, 2);
    // Data read past the end is -1 cut to a byte, hence 255. The array starts as 1, so this also
    // shows that the output was written and not left alone.
    EXPECT_EQ(out[0], 255);
    EXPECT_STREQ(MSG_ReadString(&m), "");
  }
}

TEST(MsgBits, OverflowStopsEveryLaterWrite) {
  WriteBuf w(4);
  for (int i = 0; i < 4; i++) {
    // The code of 0x7F has 7 bits, so one such long takes 28 of the 32 bits and the second, ending
    // at 56, cannot fit. The remaining turns of the loop already write to an overflowed message.
    MSG_WriteLong(&w.msg, 0x7F7F7F7F);
  }
  EXPECT_TRUE(w.msg.overflowed);
  const int bit = w.msg.bit;
  const std::vector<byte> before = w.bytes;
  MSG_WriteLong(&w.msg, 0);
  MSG_WriteData(&w.msg, "abcdef", 6);
  MSG_WriteString(&w.msg, "more");
  EXPECT_EQ(w.msg.bit, bit);
  EXPECT_EQ(w.bytes, before);
  // The overflowing write stayed inside the spare room.
  EXPECT_LE(bit, w.msg.maxbits + 44);
}

// Byte mode refuses a value as a whole: 4 of 6 bytes are used, the second long would need 8, so
// not one of its bytes is stored.
TEST(MsgBits, ByteModeOverflowNeverWritesPastMaxsize) {
  WriteBuf w(6, true);
  MSG_WriteLong(&w.msg, 0x01020304);
  EXPECT_FALSE(w.msg.overflowed);
  MSG_WriteLong(&w.msg, 0x05060708);
  EXPECT_TRUE(w.msg.overflowed);
  // Two bytes are still free and a short would fit, but the overflow flag blocks it. Otherwise the
  // message would go on with a value missing in the middle.
  MSG_WriteShort(&w.msg, 0x0A0B);
  EXPECT_EQ(w.msg.cursize, 4);
  EXPECT_EQ(std::vector<byte>(w.bytes.begin() + 4, w.bytes.end()),
            std::vector<byte>(w.bytes.size() - 4, 0));
}

TEST(MsgBytes, ValuesAreRawLittleEndian) {
  WriteBuf w(16, true);
  // Only the low eight bits are kept, so 0x1FE is stored as 0xFE.
  MSG_WriteByte(&w.msg, 0x1FE);
  MSG_WriteShort(&w.msg, 0xBEEF);
  MSG_WriteLong(&w.msg, 0x12345678);
  MSG_WriteData(&w.msg, "\x01\x02", 2);
  EXPECT_EQ(w.msg.cursize, 9);
  // In byte mode the position is exactly eight times the size, 9 * 8 = 72, without the extra
  // counted byte of bit mode.
  EXPECT_EQ(w.msg.bit, 72);
  const std::vector<byte> expected = {0xFE, 0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12, 0x01, 0x02};
  EXPECT_EQ(std::vector<byte>(w.bytes.begin(), w.bytes.begin() + 9), expected);

  ReadBuf r(w.msg, true);
  EXPECT_EQ(MSG_ReadByte(&r.msg), 0xFE);
  EXPECT_EQ(MSG_ReadBits(&r.msg, 16), static_cast<int16_t>(0xBEEF));  // sign-extended even for 16
  EXPECT_EQ(MSG_ReadLong(&r.msg), 0x12345678);
  EXPECT_EQ(MSG_ReadBits(&r.msg, -8), 1);
  EXPECT_EQ(MSG_ReadByte(&r.msg), 2);
  EXPECT_EQ(MSG_ReadByte(&r.msg), -1);
  EXPECT_EQ(MSG_ReadShort(&r.msg), -1);
}

// Here -1 is real data and not the end mark: byte mode sign-extends 0xFFFF. A caller cannot tell
// the two apart from the result alone and has to look at readcount.
TEST(MsgBytes, ShortOfAllOnesReadsMinusOne) {
  byte data[2] = {0xFF, 0xFF};
  msg_t m;
  MSG_InitOOB(&m, data, 2);
  m.cursize = 2;
  EXPECT_EQ(MSG_ReadBits(&m, 16), -1);
}

TEST(MsgBytes, OddWidthsAreDropErrors) {
  WriteBuf w(16, true);
  std::string text = nettest::ExpectDrop([&] { MSG_WriteBits(&w.msg, 1, 12); });
  EXPECT_NE(text.find("can't write 12 bits"), std::string::npos) << text;
  // With a size set, the message has bytes to read, so the width is what the next call is refused
  // for.
  w.msg.cursize = 4;
  text = nettest::ExpectDrop([&] { MSG_ReadBits(&w.msg, 7); });
  EXPECT_NE(text.find("can't read 7 bits"), std::string::npos) << text;
}

// In bit mode byte 7 takes six bits, which leaves two zero bits in the counted byte. The only
// two-bit code is 01, so no code can finish there, and the second read runs past the size and
// gives -1.
TEST(MsgEnd, TypedReadersGiveMinusOnePastTheEnd) {
  for (bool oob : {false, true}) {
    WriteBuf w(16, oob);
    MSG_WriteByte(&w.msg, 7);
    ReadBuf r(w.msg, oob);
    EXPECT_EQ(MSG_ReadByte(&r.msg), 7);
    EXPECT_EQ(MSG_ReadByte(&r.msg), -1) << oob;
    EXPECT_STREQ(MSG_ReadString(&r.msg), "") << oob;
    byte out[3];
    MSG_ReadData(&r.msg, out, 3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 255);
  }
}

// Most results are not compared: the point is the memory touched. The three fills lead the decoder
// down different codes, and a read outside the one-byte vector shows up under a memory checker.
TEST(MsgEnd, ReadersNeverLookPastTheDeclaredSize) {
  // A one-byte buffer on the heap: every reader must stay inside it whatever it asks.
  for (int fill : {0x00, 0xFF, 0x55}) {
    std::vector<byte> one(1, static_cast<byte>(fill));
    msg_t m;
    MSG_Init(&m, one.data(), 1);
    m.cursize = 1;
    MSG_ReadLong(&m);
    MSG_ReadLong(&m);
    MSG_ReadString(&m);
    MSG_ReadBigString(&m);
    // Bit 7 leaves a single bit, while a 32-bit read wants four codes, so the very first code
    // already reaches over the end.
    m.bit = 7;
    MSG_ReadBits(&m, 32);
    MSG_InitOOB(&m, one.data(), 1);
    m.cursize = 1;
    // A long needs four bytes. With one left the answer is -1, not a value pieced together from
    // the part that is there.
    EXPECT_EQ(MSG_ReadLong(&m), -1);
  }
}

TEST(MsgStrings, WrittenStringsReplacePercentAndHighBytes) {
  WriteBuf w(64);
  MSG_WriteString(&w.msg, "a%b\xE9z");
  // A null pointer is sent as an empty string. Its terminator still goes into the stream, so the
  // third read finds "big" in its place.
  MSG_WriteString(&w.msg, nullptr);
  MSG_WriteBigString(&w.msg, "big");
  ReadBuf r(w.msg);
  EXPECT_STREQ(MSG_ReadString(&r.msg), "a.b.z");
  EXPECT_STREQ(MSG_ReadString(&r.msg), "");
  EXPECT_STREQ(MSG_ReadBigString(&r.msg), "big");
}

TEST(MsgStrings, ReadStringsReplacePercentAndHighBytes) {
  WriteBuf w(64, true);
  // MSG_WriteData stores the bytes as they are, so the replacement seen below is done by the
  // reader. The count of 5 includes the explicit zero that ends the string.
  MSG_WriteData(&w.msg, "x%\xFFy\0", 5);
  ReadBuf r(w.msg, true);
  EXPECT_STREQ(MSG_ReadString(&r.msg), "x..y");
}

// The limits count the terminator: 1024 and 8192 characters are one too many, 1023 and 8191 pass.
TEST(MsgStrings, TooLongStringsWarnAndSendEmpty) {
  const struct {
    bool big;
    size_t length;
    const char *warning;
  } cases[] = {
      {false, 1024, "MSG_WriteString: MAX_STRING_CHARS\n"},
      {true, 8192, "MSG_WriteBigString: BIG_INFO_STRING\n"},
  };
  for (const auto &tc : cases) {
    const std::string s(tc.length, 'x');
    WriteBuf w(MAX_MSGLEN);
    dvtest::PrintCapture capture;
    tc.big ? MSG_WriteBigString(&w.msg, s.c_str()) : MSG_WriteString(&w.msg, s.c_str());
    EXPECT_EQ(capture.text(), tc.warning);
    ReadBuf r(w.msg);
    // The refused string still leaves its zero byte, so a reader that expects a string here stays
    // in step with the values after it.
    EXPECT_EQ(MSG_ReadByte(&r.msg), 0);
    // One character shorter goes through whole.
    WriteBuf w2(MAX_MSGLEN);
    const std::string fits(tc.length - 1, 'y');
    tc.big ? MSG_WriteBigString(&w2.msg, fits.c_str()) : MSG_WriteString(&w2.msg, fits.c_str());
    ReadBuf r2(w2.msg);
    EXPECT_EQ(tc.big ? MSG_ReadBigString(&r2.msg) : MSG_ReadString(&r2.msg), fits);
  }
}

// With the buffer full, a reader takes one more byte from the stream, drops it and stops. The next
// read therefore starts at 'W', not at 'Z'. Raw data in byte mode gets around the length limit of
// the string writers and leaves out the terminator.
TEST(MsgStrings, FullBufferDropsTheNextByte) {
  const struct {
    int which;  // 0 string, 1 big string, 2 line
    size_t limit;
  } cases[] = {{0, 1023}, {1, 8191}, {2, 1023}};
  for (const auto &tc : cases) {
    WriteBuf w(MAX_MSGLEN, true);
    const std::string body(tc.limit, 'q');
    MSG_WriteData(&w.msg, body.data(), static_cast<int>(body.size()));
    MSG_WriteData(&w.msg, "ZW\0", 3);  // 'Z' is the byte that is dropped
    ReadBuf r(w.msg, true);
    const char *s = tc.which == 0   ? MSG_ReadString(&r.msg)
                    : tc.which == 1 ? MSG_ReadBigString(&r.msg)
                                    : MSG_ReadStringLine(&r.msg);
    EXPECT_EQ(std::string(s), body);
    EXPECT_EQ(MSG_ReadByte(&r.msg), 'W');
  }
}

TEST(MsgStrings, StringLineEndsAtNewline) {
  WriteBuf w(64, true);
  // The 16 bytes end with "rest" and carry no zero, so the second line is ended by the end of the
  // message and the third read has nothing left.
  MSG_WriteData(&w.msg, "connect \"x\"\nrest", 16);
  ReadBuf r(w.msg, true);
  EXPECT_STREQ(MSG_ReadStringLine(&r.msg), "connect \"x\"");
  EXPECT_STREQ(MSG_ReadStringLine(&r.msg), "rest");
  EXPECT_STREQ(MSG_ReadStringLine(&r.msg), "");
}

// The destination needs room for cursize bytes, not for maxsize: exactly that many are accepted,
// one fewer is a drop error.
TEST(MsgCopy, CopiesFieldsAndBytesOrRefusesASmallerBuffer) {
  WriteBuf w(32);
  MSG_WriteLong(&w.msg, 0x11223344);
  std::vector<byte> dstBytes(static_cast<size_t>(w.msg.cursize));
  msg_t dst;
  MSG_Copy(&dst, dstBytes.data(), w.msg.cursize, &w.msg);
  EXPECT_EQ(dst.data, dstBytes.data());
  EXPECT_EQ(dst.cursize, w.msg.cursize);
  EXPECT_EQ(dst.bit, w.msg.bit);
  // The size limit is copied from the source, so it says 32 although dstBytes is smaller. It does
  // not tell how much room the new buffer has.
  EXPECT_EQ(dst.maxsize, 32);
  EXPECT_TRUE(std::equal(dstBytes.begin(), dstBytes.end(), w.bytes.begin()));

  const std::string text =
      nettest::ExpectDrop([&] { MSG_Copy(&dst, dstBytes.data(), w.msg.cursize - 1, &w.msg); });
  EXPECT_NE(text.find("MSG_Copy: can't copy into a smaller msg_t buffer"), std::string::npos);
}

TEST(MsgChangeVectors, PrintsNothingWhileNoCounterIsSet) {
  dvtest::PrintCapture capture;
  MSG_ChangeVectors_f();
  EXPECT_EQ(capture.text(), "");
}

// ---------------------------------------------------------------- random round trips
enum OpKind { OP_BITS, OP_BYTE, OP_SHORT, OP_LONG, OP_DATA, OP_STRING, OP_BIGSTRING, OP_LINE, OP_COUNT };

// One write of a random message, kept so that the read can be replayed and checked. The stream
// holds no types, so the reads must follow the same kinds and widths in the same order.
struct Op {
  OpKind kind;
  // The width as given to the reader, negative for signed; it stays 0 for the data and string
  // kinds, which use text instead.
  int bits = 0;
  int value = 0;
  std::string text;
};

// What a read of op's width gives back; byte mode always sign-extends 16 bits.
int Expected(const Op &op, bool oob) {
  const int n = op.bits < 0 ? -op.bits : op.bits;
  const bool sgn = op.bits < 0 || (oob && n == 16);
  uint32_t v = static_cast<uint32_t>(op.value);
  // A shift by 32 would be undefined, and a full-width value needs neither mask nor sign. For
  // width -5 and value -3 the mask leaves 29, bit 4 is set, and filling the upper bits gives -3
  // again.
  if (n < 32) {
    v &= (1u << n) - 1;
    if (sgn && (v & (1u << (n - 1)))) {
      v |= ~((1u << n) - 1);
    }
  }
  return static_cast<int>(v);
}

// The text a string reader returns for s. The cast matters where char is signed: 0xE9 would be
// negative there and fail the test against 0x80.
std::string Cleaned(const std::string &s) {
  std::string out = s;
  for (char &c : out) {
    if (static_cast<byte>(c) >= 0x80 || c == '%') {
      c = '.';
    }
  }
  return out;
}

// Draws 0 to maxLen characters from 1 to 255. Zero is left out because it would end a string
// early, and a newline is redrawn on request because it would end a line.
std::string RandomText(std::mt19937 &rng, size_t maxLen, bool noNewline) {
  std::uniform_int_distribution<size_t> len(0, maxLen);
  std::uniform_int_distribution<int> ch(1, 255);
  std::string s(len(rng), 'a');
  for (char &c : s) {
    do {
      c = static_cast<char>(ch(rng));
    } while (noNewline && c == '\n');
  }
  return s;
}

// Writes random messages and reads them back in the same order, comparing each value with what its
// width and mode allow. The fixed seed repeats the same messages on the same standard library, so
// a failing message number can be run again.
void RoundTrip(bool oob, int messages, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> kindDist(0, OP_COUNT - 1);
  std::uniform_int_distribution<int> widthDist(-31, 32);
  std::uniform_int_distribution<int> countDist(1, 24);
  std::uniform_int_distribution<uint32_t> valueDist;
  const int oobWidths[] = {8, -8, 16, -16, 32};
  for (int m = 0; m < messages; m++) {
    // The size rules out overflow: at most 24 operations, the longest being 60 characters and a
    // terminator, give 24 * 61 * 11 = 16104 bits, below the 16384 of 2048 bytes. The fill changes
    // with m so that old contents vary.
    WriteBuf w(2048, oob, static_cast<byte>(m));
    std::vector<Op> ops;
    const int count = countDist(rng);
    for (int i = 0; i < count; i++) {
      Op op;
      op.kind = static_cast<OpKind>(kindDist(rng));
      op.value = static_cast<int>(valueDist(rng));
      switch (op.kind) {
        case OP_BITS:
          if (oob) {
            // Byte mode takes whole bytes only. There is no -32 in the list, since that width is
            // refused in bit mode as well.
            op.bits = oobWidths[valueDist(rng) % 5];
          } else {
            do {
              op.bits = widthDist(rng);
            } while (op.bits == 0);
          }
          MSG_WriteBits(&w.msg, op.value, op.bits);
          break;
        case OP_BYTE:
          op.bits = 8;
          MSG_WriteByte(&w.msg, op.value);
          break;
        case OP_SHORT:
          // MSG_ReadShort returns a signed value in both modes, so the expected width is negative;
          // a byte above is unsigned.
          op.bits = -16;
          MSG_WriteShort(&w.msg, op.value);
          break;
        case OP_LONG:
          op.bits = 32;
          MSG_WriteLong(&w.msg, op.value);
          break;
        case OP_DATA:
          op.text = RandomText(rng, 40, false);
          MSG_WriteData(&w.msg, op.text.data(), static_cast<int>(op.text.size()));
          break;
        case OP_STRING:
          op.text = RandomText(rng, 60, false);
          MSG_WriteString(&w.msg, op.text.c_str());
          break;
        case OP_BIGSTRING:
          op.text = RandomText(rng, 60, false);
          MSG_WriteBigString(&w.msg, op.text.c_str());
          break;
        case OP_LINE:
          // Lines have no writer of their own here: a plain string without a newline ends at its
          // zero byte for the line reader too.
          op.text = RandomText(rng, 60, true);
          MSG_WriteString(&w.msg, op.text.c_str());
          break;
        default:
          break;
      }
      ops.push_back(op);
    }
    ASSERT_FALSE(w.msg.overflowed);
    ReadBuf r(w.msg, oob);
    for (size_t i = 0; i < ops.size(); i++) {
      const Op &op = ops[i];
      switch (op.kind) {
        case OP_BITS:
          ASSERT_EQ(MSG_ReadBits(&r.msg, op.bits), Expected(op, oob)) << "message " << m << " op " << i;
          break;
        case OP_BYTE:
          ASSERT_EQ(MSG_ReadByte(&r.msg), Expected(op, oob));
          break;
        case OP_SHORT:
          ASSERT_EQ(MSG_ReadShort(&r.msg), Expected(op, oob));
          break;
        case OP_LONG:
          ASSERT_EQ(MSG_ReadLong(&r.msg), op.value);
          break;
        case OP_DATA: {
          std::string got(op.text.size(), '\0');
          MSG_ReadData(&r.msg, got.data(), static_cast<int>(got.size()));
          // Raw data is compared without Cleaned(), since percent signs and high bytes must come
          // through unchanged.
          ASSERT_EQ(got, op.text);
          break;
        }
        case OP_STRING:
          ASSERT_EQ(std::string(MSG_ReadString(&r.msg)), Cleaned(op.text));
          break;
        case OP_BIGSTRING:
          ASSERT_EQ(std::string(MSG_ReadBigString(&r.msg)), Cleaned(op.text));
          break;
        case OP_LINE:
          ASSERT_EQ(std::string(MSG_ReadStringLine(&r.msg)), Cleaned(op.text));
          break;
        default:
          break;
      }
      // The typed readers give -1 once readcount goes past cursize, so a valid read must never get
      // there, not even on the last value.
      ASSERT_LE(r.msg.readcount, r.msg.cursize);
    }
    if (oob) {
      ASSERT_EQ(MSG_ReadByte(&r.msg), -1);
    }
  }
}

TEST(MsgRoundTrip, TenThousandBitModeMessages) { RoundTrip(false, 10000, 1234); }
TEST(MsgRoundTrip, TenThousandByteModeMessages) { RoundTrip(true, 10000, 5678); }

TEST(MsgRoundTrip, DirtyAndCleanBuffersHoldTheSameBits) {
  // Writing ORs into bytes already begun and overwrites the rest, so the garbage in a
  // reused buffer never leaks into the message.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> widthDist(1, 32);
  std::uniform_int_distribution<uint32_t> valueDist;
  for (int m = 0; m < 2000; m++) {
    WriteBuf clean(256, false, 0x00);
    WriteBuf dirty(256, false, 0xFF);
    for (int i = 0; i < 20; i++) {
      const int bits = widthDist(rng);
      const int value = static_cast<int>(valueDist(rng));
      MSG_WriteBits(&clean.msg, value, bits);
      MSG_WriteBits(&dirty.msg, value, bits);
    }
    ASSERT_EQ(Bits(clean.msg), Bits(dirty.msg));
    // Rounds up to the bytes that hold bits: 16 bits give 2, 17 give 3. Twenty writes of at most
    // 44 bits are 880 bits or 110 bytes, so the 256-byte buffers cannot overflow.
    const size_t whole = static_cast<size_t>((clean.msg.bit + 7) >> 3);
    ASSERT_TRUE(std::equal(clean.bytes.begin(), clean.bytes.begin() + whole, dirty.bytes.begin()));
  }
}

TEST(MsgRoundTrip, CodedBitsAppendAsTheWritesThatMadeThem) {
  // Bits written once and appended to other messages at any bit position: the same
  // bytes, size and overflow as writing the values there, whatever lies past the
  // source's last bit.
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> widthDist(1, 32);
  std::uniform_int_distribution<uint32_t> valueDist;
  for (int round = 0; round < 3000; round++) {
    const int maxsize = 4 + static_cast<int>(rng() % 120);
    const int lead = 1 + static_cast<int>(rng() % 24);
    const int writes = static_cast<int>(rng() % 30);
    std::vector<std::pair<int, int>> values;
    // The values are drawn once and kept, because the coded and the direct message must write the
    // same list.
    for (int i = 0; i < writes; i++) values.emplace_back(static_cast<int>(valueDist(rng)), widthDist(rng));
    WriteBuf coded(512);
    for (const auto &v : values) MSG_WriteBits(&coded.msg, v.first, v.second);
    // Sets the bits behind the last valid one: with 3 bits used in the byte, 0xFF << 3 adds 0xF8.
    // The next line does the same to the following byte. If the append copied whole bytes, these
    // ones would show up in the result.
    if (coded.msg.bit & 7) coded.bytes[coded.msg.bit >> 3] |= static_cast<byte>(0xFF << (coded.msg.bit & 7));
    coded.bytes[(coded.msg.bit + 7) >> 3] = 0xFF;
    WriteBuf appended(maxsize, false, 0xA5), direct(maxsize, false, 0xA5);
    MSG_WriteBits(&appended.msg, 0x5A5A5A, lead);
    MSG_WriteBits(&direct.msg, 0x5A5A5A, lead);
    // This works at any bit position because a code does not depend on where it starts; only the
    // shift against the byte edges differs.
    MSG_WriteCodedBits(&appended.msg, coded.bytes.data(), coded.msg.bit);
    for (const auto &v : values) MSG_WriteBits(&direct.msg, v.first, v.second);
    ASSERT_EQ(appended.msg.overflowed, direct.msg.overflowed) << "round " << round;
    if (direct.msg.overflowed) continue;  // sent empty either way
    ASSERT_EQ(appended.msg.bit, direct.msg.bit);
    ASSERT_EQ(appended.msg.cursize, direct.msg.cursize);
    // The whole buffers are compared, including the 0xA5 fill behind the message, so an append
    // that touches more bytes than the direct writes fails as well.
    ASSERT_EQ(appended.bytes, direct.bytes) << "round " << round;
  }
}

TEST(MsgRoundTrip, WritesAtTheVeryEndStayInTheSpareRoom) {
  // Exact-size buffers: 32-bit writes from every bit position near the end.
  for (int start = 0; start < 64; start++) {
    WriteBuf w(8);
    MSG_WriteBits(&w.msg, 0, 1);
    // The position is set by hand to reach each of the 64 starting bits. A write of -1 is four
    // 6-bit codes, so from bit 63 it would end at 87, within the allowed 44 bits past the end.
    w.msg.bit = start;
    while (!w.msg.overflowed) {
      MSG_WriteBits(&w.msg, -1, 32);
    }
    EXPECT_LE(w.msg.bit, w.msg.maxbits + 44);
  }
}

}  // namespace

namespace {

TEST(MsgRoundTrip, BulkDataMatchesByteByByte) {
  // MSG_WriteData and MSG_ReadData take wide steps away from the end of the buffer;
  // their bits and results must be those of single-byte writes and reads, from any
  // bit position, in dirty buffers, up to and past the end.
  std::mt19937 rng(5);
  for (int round = 0; round < 400; round++) {
    const int lead = static_cast<int>(rng() % 17);
    const int length = static_cast<int>(rng() % 300);
    const int maxsize = 8 + static_cast<int>(rng() % 400);
    std::vector<byte> src(static_cast<size_t>(length));
    // Odd rounds use the full byte range, even rounds only 0 to 7, where the two-bit code of zero
    // is frequent. That changes how many codes fit into one wide step.
    for (byte &b : src) b = static_cast<byte>(rng() % (round % 2 ? 256 : 8));
    WriteBuf bulk(maxsize, false, 0xA5), single(maxsize, false, 0xA5);
    // The lead shifts the start of the data, though not by its own width: 16 bits are two 6-bit
    // codes and the data starts at bit 12. A lead of 0 becomes 1, since width 0 is a drop error.
    MSG_WriteBits(&bulk.msg, 0x1FFFF, lead ? lead : 1);
    MSG_WriteBits(&single.msg, 0x1FFFF, lead ? lead : 1);
    MSG_WriteData(&bulk.msg, src.data(), length);
    for (byte b : src) MSG_WriteByte(&single.msg, b);
    ASSERT_EQ(bulk.msg.bit, single.msg.bit);
    ASSERT_EQ(bulk.msg.cursize, single.msg.cursize);
    ASSERT_EQ(bulk.msg.overflowed, single.msg.overflowed);
    ASSERT_EQ(bulk.bytes, single.bytes) << "round " << round;

    ReadBuf r1(single.msg), r2(single.msg);
    MSG_ReadBits(&r1.msg, lead ? lead : 1);
    MSG_ReadBits(&r2.msg, lead ? lead : 1);
    // Up to 7 bytes more than were written. Past the end MSG_ReadByte gives -1, which the cast
    // below turns into 255, the same filler MSG_ReadData uses.
    const int want = length + static_cast<int>(rng() % 8);  // sometimes past the end
    std::vector<byte> a(static_cast<size_t>(want)), b(static_cast<size_t>(want));
    MSG_ReadData(&r1.msg, a.data(), want);
    for (byte &c : b) c = static_cast<byte>(MSG_ReadByte(&r2.msg));
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_EQ(r1.msg.bit, r2.msg.bit);
    ASSERT_EQ(r1.msg.readcount, r2.msg.readcount);
    // After an overflow the message does not hold all of src, so the two readers are only compared
    // with each other. Otherwise a holds at least length bytes, which keeps this comparison inside
    // it.
    if (!single.msg.overflowed) {
      ASSERT_TRUE(std::equal(src.begin(), src.end(), a.begin()));
    }
  }
}

}  // namespace
