/*
 * Pins down how info strings, flat lists of \key\value pairs, are searched, edited, walked,
 * printed and tokenized. Most cases hand a literal or a small local buffer to one function and
 * compare the returned text, the buffer and the captured warnings. Edits work in place on the
 * caller's buffer, so the steps inside a test often build on each other. The tokenized lookups
 * take no string and answer from the last Info_Tokenize call.
 */
#include <string>

#include "tests/common/core/shared/shared_test.h"

TEST(Info, ValueForKeyTable) {
  struct {
    const char *s, *key, *value;
  } cases[] = {
      {"\\name\\Bob\\rate\\25000", "Name", "Bob"},
      {"\\name\\Bob\\rate\\25000", "RATE", "25000"},
      {"\\a\\1\\a\\2", "a", "1"},          // the first of two
      {"name\\Bob\\x\\1", "name", "Bob"},  // no leading backslash
      {"\\name\\Bob", "nam", ""},
      {"\\name\\Bob", "names", ""},
      {"\\name\\Bob", "Bob", ""},          // values are not keys
      {"\\name\\", "name", ""},
      {"\\lonekey", "lonekey", ""},
      {"", "name", ""},
      {"\\name\\Bob", "", ""},
  };
  for (const auto &c : cases) EXPECT_STREQ(Info_ValueForKey(c.s, c.key), c.value) << c.s << " " << c.key;
  EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
  EXPECT_STREQ(Info_ValueForKey("\\a\\b", nullptr), "");

  // Both lookups are made before either is checked. If they shared one result buffer, the first
  // would now read "two".
  const char *first = Info_ValueForKey("\\a\\one", "a");
  const char *second = Info_ValueForKey("\\a\\two", "a");
  EXPECT_STREQ(first, "one");  // two results can be held at once
  EXPECT_STREQ(second, "two");
}

TEST(Info, OversizeValue) {
  // The value alone has BIG_INFO_STRING characters, which leaves no room for its terminator.
  std::string s = "\\k\\" + std::string(BIG_INFO_STRING, 'v');
  EXPECT_COM_ERROR(Info_ValueForKey(s.c_str(), "k"), "Info_ValueForKey: oversize infostring");
  // A peer's string cannot raise a drop error: the value is refused with a warning.
  dvtest::PrintCapture cap;
  EXPECT_STREQ(Info_PeerValueForKey(s.c_str(), "k"), "");
  EXPECT_NE(cap.text().find("oversize"), std::string::npos);
  EXPECT_STREQ(Info_PeerValueForKey("\\k\\ok", "K"), "ok");
  // The whole string is longer than BIG_INFO_STRING here and is still accepted, so the limit
  // applies to the value: one character below the size.
  std::string longest = "\\k\\" + std::string(BIG_INFO_STRING - 1, 'v');
  EXPECT_EQ(strlen(Info_ValueForKey(longest.c_str(), "k")), (size_t)BIG_INFO_STRING - 1);
}

TEST(Info, SetReplaceAndRemove) {
  char s[MAX_INFO_STRING] = "\\name\\Bob\\rate\\25000";
  // The old pair is found without regard to case, and the new spelling of the key is what gets
  // stored.
  EXPECT_TRUE(Info_SetValueForKey(s, sizeof(s), "NAME", "Al"));
  EXPECT_STREQ(s, "\\rate\\25000\\NAME\\Al");  // a changed key moves to the end
  EXPECT_TRUE(Info_SetValueForKey(s, sizeof(s), "rate", ""));
  EXPECT_STREQ(s, "\\NAME\\Al");  // an empty value removes the key
  EXPECT_TRUE(Info_SetValueForKey(s, sizeof(s), "name", nullptr));
  EXPECT_STREQ(s, "");
  EXPECT_TRUE(Info_SetValueForKey(s, sizeof(s), "a", "1"));
  EXPECT_STREQ(s, "\\a\\1");

  char t[64] = "\\x\\1\\yy\\22\\z\\3";
  // The result is the number of characters taken out: \yy\22 is 6, \z\3 below is 4, and a key that
  // is not there gives 0.
  EXPECT_EQ(Info_RemoveKey(t, "YY"), 6);
  EXPECT_STREQ(t, "\\x\\1\\z\\3");
  EXPECT_EQ(Info_RemoveKey(t, "q"), 0);
  EXPECT_EQ(Info_RemoveKey(t, "z"), 4);
  EXPECT_STREQ(t, "\\x\\1");
  // Without a leading backslash the first pair is k\v, 3 characters. The key k2 must not be taken
  // for k.
  char u[16] = "k\\v\\k2\\v2";
  EXPECT_EQ(Info_RemoveKey(u, "k"), 3);
  EXPECT_STREQ(u, "\\k2\\v2");
}

// A semicolon, backslash or quote is refused in keys and in values alike, and a key may not be
// empty. An empty value is no error, as it asks for removal.
TEST(Info, SetRefusesBadInput) {
  struct {
    const char *key, *value, *message;
  } cases[] = {
      {"a;b", "v", "^3Invalid key name: 'a;b'\n"},
      {"a\\b", "v", "^3Invalid key name: 'a\\b'\n"},
      {"a\"", "v", "^3Invalid key name: 'a\"'\n"},
      {"", "v", "^3Invalid key name: ''\n"},
      {"k", "x;y", "^3Invalid value name: 'x;y'\n"},
      {"k", "x\\y", "^3Invalid value name: 'x\\y'\n"},
      {"k", "\"", "^3Invalid value name: '\"'\n"},
  };
  for (const auto &c : cases) {
    // The buffer already holds k, so a bad value that was noticed after the old pair had been
    // removed would show up as a changed string.
    char s[64] = "\\k\\old";
    dvtest::PrintCapture cap;
    EXPECT_FALSE(Info_SetValueForKey(s, sizeof(s), c.key, c.value));
    EXPECT_EQ(cap.text(), c.message);
    EXPECT_STREQ(s, "\\k\\old");  // unchanged
  }
}

TEST(Info, SetRefusesWhatDoesNotFit) {
  char s[16] = "\\a\\1\\k\\old";  // 10 characters
  dvtest::PrintCapture cap;
  // 10 - 6 + len("\\k\\longvalue") = 16 reaches the size: refused, the old pair kept.
  EXPECT_FALSE(Info_SetValueForKey(s, sizeof(s), "k", "longvalue"));
  EXPECT_EQ(cap.text(), "^3Info string length exceeded for key 'k'\n");
  EXPECT_STREQ(s, "\\a\\1\\k\\old");
  // The old pair gives back 6 characters and the new one takes 11: 10 - 6 + 11 = 15, which leaves
  // the last byte for the terminator.
  EXPECT_TRUE(Info_SetValueForKey(s, sizeof(s), "k", "longvalu"));  // 15 fits
  EXPECT_STREQ(s, "\\a\\1\\k\\longvalu");

  // A pair longer than the building buffer is refused even by a roomy string.
  cap.clear();
  // The zero fill makes this an empty info string with plenty of writable room behind it.
  std::string roomy(20000, '\0');
  std::string huge(BIG_INFO_STRING + 100, 'h');
  EXPECT_FALSE(Info_SetValueForKey(roomy.data(), (int)roomy.size(), "k", huge.c_str()));
  EXPECT_EQ(cap.text(), "^3Info string length exceeded for key 'k'\n");
  EXPECT_STREQ(roomy.c_str(), "");

  cap.clear();
  // The array has 8 bytes but the call says 7, so the text already fills the stated size with no
  // place for a terminator. That is reported as a fault of the string, with a different message
  // from that of a pair that does not fit.
  char big[8] = "\\a\\bcde";  // 7 characters in a buffer said to hold 7
  EXPECT_FALSE(Info_SetValueForKey(big, 7, "x", "1"));
  EXPECT_EQ(cap.text(), "^3Info_SetValueForKey(x): oversize infostring\n");
}

TEST(Info, NextPairCopiesIntoSizedBuffers) {
  const char *s = "\\name\\Bob\\k\\verylongvalue\\lone";
  char key[8], value[6];
  const char *p = Info_NextPair(s, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "name");
  EXPECT_STREQ(value, "Bob");
  // The returned cursor feeds the next call. It moves past the full value even when the copy is
  // cut: 6 bytes hold "veryl" and the terminator, yet the next key is still "lone".
  p = Info_NextPair(p, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "k");
  EXPECT_STREQ(value, "veryl");  // cut to the buffer, never past it
  p = Info_NextPair(p, key, sizeof(key), value, sizeof(value));
  EXPECT_STREQ(key, "lone");
  EXPECT_STREQ(value, "");
  // The cursor rests on the terminator once the last pair is read, which is how a caller's loop
  // knows to stop.
  EXPECT_EQ(*p, '\0');
}

TEST(Info, PrintListsPairs) {
  dvtest::PrintCapture cap;
  // An empty value and a missing one are told apart: two backslashes follow "empty", while the
  // string ends right after "lone".
  Info_Print("\\name\\Bob\\empty\\\\lone");
  EXPECT_EQ(cap.text(),
            "name                 Bob\n"
            "empty                \n"
            "lone                 MISSING VALUE\n");
}

TEST(Info, TokenizedLookups) {
  Info_Tokenize("\\Name\\Bob\\rate\\25000\\lone");
  EXPECT_STREQ(Info_ValueForKeyToken("name"), "Bob");
  EXPECT_STREQ(Info_ValueForKeyToken("RATE"), "25000");
  EXPECT_STREQ(Info_ValueForKeyToken("lone"), "");
  EXPECT_STREQ(Info_ValueForKeyToken("absent"), "");
  // There is no leading backslash, and three stand in a row between 1 and b; both pairs must still
  // be found.
  Info_Tokenize("a\\1\\\\\\b\\2");
  EXPECT_STREQ(Info_ValueForKeyToken("a"), "1");
  EXPECT_STREQ(Info_ValueForKeyToken("b"), "2");

  // Longer input than the copy holds is cut, never overrun.
  std::string big;
  // These 400 pairs come to 2690 characters. The early keys survive the cut and the last one is
  // lost.
  for (int i = 0; i < 400; i++) big += "\\k" + std::to_string(i) + "\\v";
  Info_Tokenize(big.c_str());
  EXPECT_STREQ(Info_ValueForKeyToken("k0"), "v");
  EXPECT_STREQ(Info_ValueForKeyToken("k399"), "");
  std::string pairs;
  // Short pairs strain the token count more than the length: 1200 tokens in 2400 characters,
  // against 800 tokens above.
  for (int i = 0; i < 600; i++) pairs += "\\a\\b";
  Info_Tokenize(pairs.c_str());
  EXPECT_STREQ(Info_ValueForKeyToken("a"), "b");
}
