/*
 * Checks the shared string, path, checksum and byte-order helpers against literal expected
 * results. Tests mostly fill a small local buffer, call a helper and compare both the text and the
 * returned count or pointer, so cutting and termination are pinned to exact lengths. Misuse that
 * must raise Com_Error goes through EXPECT_COM_ERROR, whose statement runs in a death-test child,
 * so the parent's buffers and the checks after it are unaffected. zlib serves as an independent
 * reference for the CRC.
 */
#include <zlib.h>

#include <string>

#include "tests/common/core/shared/shared_test.h"

TEST(Strings, CopyCutsAndTerminates) {
  char buf[4];
  memset(buf, 'x', sizeof(buf));
  Y_strncpyz(buf, "abcdef", sizeof(buf));
  EXPECT_STREQ(buf, "abc");
  Y_strncpyz(buf, "", sizeof(buf));
  EXPECT_STREQ(buf, "");
  char one[1] = {'x'};
  Y_strncpyz(one, "abc", 1);
  EXPECT_EQ(one[0], '\0');
}

TEST(Strings, CopyAndAppendMisuseIsFatal) {
  char buf[8] = "abcdefg";
  EXPECT_COM_ERROR(Y_strncpyz(nullptr, "a", 4), "Y_strncpyz: NULL dest");
  EXPECT_COM_ERROR(Y_strncpyz(buf, "a", 0), "Y_strncpyz: destsize < 1");
  EXPECT_COM_ERROR(Y_strncpyz(buf, nullptr, 4), "Y_strncpyz: NULL src");
  // The buffer already holds 7 characters, so with a stated size of 7 there is no room even for
  // the terminator and the append must fail rather than cut.
  EXPECT_COM_ERROR(Y_strcat(buf, 7, "x"), "Y_strcat: already overflowed");
}

TEST(Strings, AppendCutsToTheBuffer) {
  char buf[8] = "abc";
  Y_strcat(buf, sizeof(buf), "defghij");
  EXPECT_STREQ(buf, "abcdefg");
  char out[16];
  char *end = Y_stradd(out, "xy");
  EXPECT_EQ(end, out + 2);
  EXPECT_EQ(*end, '\0');
}

TEST(Strings, SprintfReportsOverflowAndKeepsWhatFits) {
  dvtest::PrintCapture cap;
  char buf[5];
  // The result is the number of characters kept, 4 of the 10, while the size of 5 includes the
  // terminator; the warning names 10 and 5.
  EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%s", "0123456789"), 4);
  EXPECT_STREQ(buf, "0123");
  EXPECT_EQ(cap.text(), "^3Com_sprintf: overflow of 10 in 5\n");
  cap.clear();
  EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%d", 42), 2);
  EXPECT_STREQ(buf, "42");
  EXPECT_EQ(cap.text(), "");
  EXPECT_COM_ERROR(Com_sprintf(nullptr, 4, "x"), "Com_sprintf: NULL dest");
  std::string huge(40000, 'a');
  EXPECT_COM_ERROR(Com_sprintf(buf, sizeof(buf), "%s", huge.c_str()),
                   "Com_sprintf: overflowed bigbuffer");
}

TEST(Strings, VsnprintfReturnsSizeWhenCut) {
  auto fmt = [](char *b, int size, const char *f, ...) {
    va_list ap;
    va_start(ap, f);
    int r = Y_vsnprintf(b, size, f, ap);
    va_end(ap);
    return r;
  };
  char buf[4];
  // A cut result reports the buffer size, 4, neither the 6 characters wanted nor the 3 kept, so a
  // caller can detect a cut by comparing with the size.
  EXPECT_EQ(fmt(buf, 4, "%s", "abcdef"), 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(fmt(buf, 4, "%s", "ab"), 2);
}

TEST(Strings, TempFormatKeepsTwoResults) {
  // Both pointers are taken before either is checked, since a single shared buffer would then show
  // "2" twice. A result lasts through one further call and is overwritten by the second.
  const char *a = Com_TempFormat("%d", 1);
  const char *b = Com_TempFormat("%d", 2);
  EXPECT_STREQ(a, "1");
  EXPECT_STREQ(b, "2");
  const char *c = Com_TempFormat("%d", 3);
  EXPECT_EQ(c, a);  // the buffers alternate
}

TEST(Strings, CaseInsensitiveComparisons) {
  // n limits Y_stricmpn alone, and 99 runs past the end of the strings it is used with. '_' is 95:
  // against 'a' (97) it sorts first, against 'A' (65) last, so the two functions give -1 and 1.
  // The byte 0xff is 255 unsigned and -1 signed, which turns the order round as well.
  struct Case {
    const char *a, *b;
    int n, icmp, icmpn;
  } cases[] = {
      {"Hello", "hELLO", 99, 0, 0},
      {"abc", "abd", 99, -1, -1},
      {"abd", "abc", 99, 1, 1},
      {"ab", "abc", 99, -1, -1},
      {"abcX", "abcY", 3, -1, 0},
      // '_' lies between 'Z' and 'a': lower-casing and upper-casing order it apart.
      {"_", "a", 99, -1, 1},
      // Unsigned against signed byte order.
      {"\xff", "a", 99, 1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Y_stricmp(c.a, c.b), c.icmp) << c.a << " / " << c.b;
    EXPECT_EQ(Y_stricmpn(c.a, c.b, c.n), c.icmpn) << c.a << " / " << c.b;
  }
  EXPECT_EQ(Y_stricmp(nullptr, "a"), -1);
  EXPECT_EQ(Y_stricmp(nullptr, nullptr), 0);
  EXPECT_EQ(Y_stricmp("a", nullptr), 1);
  EXPECT_EQ(Y_stricmpn(nullptr, "a", 3), -1);
  EXPECT_EQ(Y_stricmpn("a", nullptr, 3), 1);
  EXPECT_EQ(Y_strncmp("abc", "abd", 2), 0);
  EXPECT_EQ(Y_strncmp("\xff", "a", 1), -1);
  EXPECT_EQ(Y_streq("a", "a"), 1);
  EXPECT_EQ(Y_streq("a", "A"), 0);
}

TEST(Strings, SearchLowerAndReplace) {
  char s[] = "MiXeD";
  EXPECT_STREQ(Y_strlwr(s), "mixed");
  const char *text = "Hello World";
  EXPECT_EQ(Y_stristr(text, "WORLD"), text + 6);
  EXPECT_EQ(Y_stristr(text, ""), text);
  EXPECT_EQ(Y_stristr(text, "xyz"), nullptr);

  char buf[16] = "a-b-c";
  EXPECT_EQ(Y_strreplace("-", "+", buf, sizeof(buf)), 2);
  EXPECT_STREQ(buf, "a+b+c");
  char small[10] = "a.b.c.d";  // 7 characters; each ".." adds one
  // Two replacements give 9 characters, which with the terminator fill all 10 bytes; a third would
  // need 11, so the last '.' stays and the count is 2.
  EXPECT_EQ(Y_strreplace(".", "..", small, sizeof(small)), 2);
  EXPECT_STREQ(small, "a..b..c.d");
  char shrink[16] = "aXXbXXc";
  EXPECT_EQ(Y_strreplace("XX", "", shrink, sizeof(shrink)), 2);
  EXPECT_STREQ(shrink, "abc");
}

TEST(Strings, CleanStrDropsColourCodesAndControls) {
  // In the first row "^1" goes, the next '^' stays because another '^' after it makes no colour
  // code, and "^7" goes, leaving "Red^x".
  struct {
    const char *in, *out;
  } cases[] = {
      {"^1Red^^7x", "Red^x"},
      {"plain", "plain"},
      {"tab\there\x7f\x80", "tabhere"},
      {"end^", "end^"},
      {"^^", "^^"},
  };
  for (const auto &c : cases) {
    char buf[64];
    Y_strncpyz(buf, c.in, sizeof(buf));
    EXPECT_STREQ(Y_CleanStr(buf), c.out) << c.in;
  }
  EXPECT_TRUE(Y_IsColorString("^1"));
  EXPECT_FALSE(Y_IsColorString("^^"));
  EXPECT_FALSE(Y_IsColorString("^"));
}

TEST(Strings, ColourIndexAndTable) {
  struct {
    char c;
    int index;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'A', 10}, {'z', 35}, {'Z', 35}, {'-', 7}, {' ', 7}};
  for (const auto &c : cases) EXPECT_EQ(ColorIndexFromChar(c.c), c.index) << c.c;
  EXPECT_FLOAT_EQ(g_color_table[4][0], 0.2f);
  EXPECT_FLOAT_EQ(g_color_table[13][1], 0.73205f);
  EXPECT_FLOAT_EQ(g_color_table[25][1], 0.26795f);
  EXPECT_FLOAT_EQ(g_color_table[35][2], 0.5f);
  for (int i = 0; i < COLOR_TABLE_SIZE; i++) EXPECT_EQ(g_color_table[i][3], 1.0f);
}

TEST(Strings, TruncateLongStringKeepsHeadAndTail) {
  std::string s;
  for (int i = 0; i < 65; i++) s += (char)('A' + i % 26);
  char buf[64];
  Com_TruncateLongString(buf, s.c_str());
  EXPECT_EQ(strlen(buf), 62u);
  // Of the 65 characters the first 28 and the last 29 stay, and the five of " ... " bring the
  // total to 62; the 8 between are lost. At 64 characters nothing is marked and the text is just
  // cut to 63.
  EXPECT_EQ(std::string(buf), s.substr(0, 28) + " ... " + s.substr(65 - 29));
  std::string s64(64, 'q');
  Com_TruncateLongString(buf, s64.c_str());
  EXPECT_EQ(std::string(buf), std::string(63, 'q'));
}

TEST(Strings, SplitFields) {
  char s[] = "a, b,,c";
  char *f[8];
  ASSERT_EQ(Com_Split(s, f, 8, ','), 4);
  EXPECT_STREQ(f[0], "a");
  EXPECT_STREQ(f[1], "b");
  EXPECT_STREQ(f[2], "");
  EXPECT_STREQ(f[3], "c");
  EXPECT_STREQ(f[7], "");

  char t[] = "x,y,";
  EXPECT_EQ(Com_Split(t, f, 8, ','), 2);  // an empty last field is not counted
  char u[] = "1,2,3,4";
  ASSERT_EQ(Com_Split(u, f, 2, ','), 2);
  EXPECT_STREQ(f[0], "1");
  EXPECT_STREQ(f[1], "2");  // the rest is dropped
  char v[] = "";
  EXPECT_EQ(Com_Split(v, f, 4, ','), 0);
}

TEST(Strings, SkipCharsetAndTokens) {
  const char *s = "  ab  cd ef";
  EXPECT_EQ(Com_SkipCharset(s, " "), s + 2);
  EXPECT_EQ(Com_SkipCharset(nullptr, " "), nullptr);
  // The result is the blank right behind "cd", the second token, not the start of the next one;
  // asking for more tokens than the three present returns the start.
  EXPECT_EQ(Com_SkipTokens(s, 2, " "), s + 8);
  EXPECT_EQ(Com_SkipTokens(s, 5, " "), s);
}

TEST(Strings, NumbersAndHex) {
  EXPECT_TRUE(Y_isanumber("1.5"));
  EXPECT_TRUE(Y_isanumber("-3e2"));
  EXPECT_FALSE(Y_isanumber(""));
  EXPECT_FALSE(Y_isanumber("1x"));
  EXPECT_TRUE(Y_isintegral(3.0f));
  EXPECT_FALSE(Y_isintegral(3.5f));
  struct {
    const char *s;
    int v;
  } hex[] = {{"0x1F", 31}, {"0Xff", 255}, {"0x0", 0}, {"0x", -1}, {"1F", -1}, {"0x1G", -1}, {"", -1}};
  for (const auto &h : hex) EXPECT_EQ(Com_HexStrToInt(h.s), h.v) << h.s;
}

TEST(Paths, NamesAndExtensions) {
  EXPECT_STREQ(Com_SkipPath("maps/dm/x.bsp"), "x.bsp");
  EXPECT_STREQ(Com_SkipPath("a\\b"), "a\\b");
  EXPECT_STREQ(Com_GetExtension("maps/x.bsp"), "bsp");
  EXPECT_STREQ(Com_GetExtension("a.dir/file"), "");
  EXPECT_STREQ(Com_GetExtension("noext"), "");
  EXPECT_TRUE(Com_CompareExtension("X.PK3", ".pk3"));
  EXPECT_FALSE(Com_CompareExtension("x.pk3dir", ".pk3"));
  EXPECT_FALSE(Com_CompareExtension("k3", ".pk3"));

  char out[16];
  Com_StripExtension("a.b/c.txt", out, sizeof(out));
  EXPECT_STREQ(out, "a.b/c");
  Com_StripExtension("a.b/c", out, sizeof(out));
  EXPECT_STREQ(out, "a.b/c");
  Com_StripExtension("longername.txt", out, 5);
  EXPECT_STREQ(out, "long");
  char inplace[] = "file.cfg";
  Com_StripExtension(inplace, inplace, sizeof(inplace));
  EXPECT_STREQ(inplace, "file");

  char p[16] = "config";
  Com_AddDefaultExtension(p, sizeof(p), ".cfg");
  EXPECT_STREQ(p, "config.cfg");
  Com_AddDefaultExtension(p, sizeof(p), ".cfg");
  EXPECT_STREQ(p, "config.cfg");
}

TEST(Paths, HashIgnoresCaseSlashesAndExtension) {
  EXPECT_EQ(Com_HashName("Textures\\Base\\Wall.TGA", 1024), Com_HashName("textures/base/wall", 1024));
  // h = h * 101 + c, then folded.
  uint32_t h = 'a' * 101 + 'b';
  // For "ab" h is 97 * 101 + 98 = 9895; folding with 9895 >> 10 = 9 gives 9902, and the mask
  // leaves 1710. The extension adds nothing.
  EXPECT_EQ(Com_HashName("ab.c", 4096), (h ^ (h >> 10) ^ (h >> 20)) & 4095);
  EXPECT_LT(Com_HashName("anything/at/all", 64), 64u);
}

TEST(Checksums, Crc32MatchesZlib) {
  const char *check = "123456789";
  EXPECT_EQ(crc32_buffer((const byte *)check, 9), 0xCBF43926u);
  EXPECT_EQ(crc32_buffer((const byte *)check, 0), 0u);
  std::string data;
  // 131 is odd, so any 256 bytes in a row hold each byte value once, including those that are
  // negative as a signed char.
  for (int i = 0; i < 5000; i++) data += (char)(i * 131 + 7);
  for (size_t len : {1u, 63u, 64u, 1000u, 5000u})
    EXPECT_EQ(crc32_buffer((const byte *)data.data(), (unsigned)len),
              (uint32_t)crc32(0, (const Bytef *)data.data(), (uInt)len))
        << len;
}

TEST(Checksums, ByteOrderHelpers) {
  // These expectations hold on a little-endian host, where the Big helpers swap bytes.
  EXPECT_EQ(BigShort(0x1234), 0x3412);
  EXPECT_EQ((uint32_t)BigLong(0x12345678), 0x78563412u);
  byte b[4];
  Com_WriteLE32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(Com_ReadLE32(b), 0x11223344u);
  Com_WriteLE16(b, 0xBEEF);
  EXPECT_EQ(Com_ReadLE16(b), 0xBEEF);
  Com_WriteLEFloat(b, 1.5f);
  EXPECT_EQ(Com_ReadLEFloat(b), 1.5f);
}
