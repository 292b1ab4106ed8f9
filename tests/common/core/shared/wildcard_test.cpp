/*
 * Checks the two wildcard matchers, substring search, list sorting and services such as vector
 * snapping, random bytes and clocks. Tables of pattern, text and result drive both matchers, and
 * they differ on purpose: Com_Filter accepts a match on the beginning of the name, while
 * Com_WildcardMatch needs the whole text. Random bytes and clocks are checked through captured
 * messages and ranges, since their values vary.
 */
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "tests/common/core/shared/shared_test.h"

TEST(Wildcard, FilterTable) {
  // The name may go on after the filter is used up, so "*.pk3" accepts "a.pk3dir" and an empty
  // filter accepts "anything"; a '?' still needs a character to use.
  struct {
    const char *filter, *name;
    int match;
  } cases[] = {
      {"com_*", "com_maxfps", 1},
      {"cl", "cl_running", 1},  // a beginning is enough
      {"[a-c]*", "bot_enable", 1},
      {"[a-c]*", "developer", 0},
      {"COM_*", "com_maxfps", 1},
      {"*fps", "com_maxfps", 1},
      {"*max*", "com_maxfps", 1},
      {"*xyz", "com_maxfps", 0},
      {"*", "", 1},
      {"", "anything", 1},
      {"a?c", "abc", 1},
      {"a?c", "ac", 0},
      {"?", "", 0},
      {"[xyz]", "Y", 1},
      {"[A-C]x", "bx", 1},
      {"[a-c]", "d", 0},
      {"[[ab]c", "bc", 1},  // repeated '[' count as one
      {"[ab", "a", 0},      // the set is never closed
      {"[ab]", "", 0},
      {"[]", "]", 0},       // "]" alone closes an empty set
      {"[]]", "]", 1},      // "]" followed by "]" is a member
      {"[]]]x", "]x", 1},
      {"*?", "a", 1},
      {"*?", "", 0},
      {"*.pk3", "a.pk3dir", 1},
      {"a*b*c", "axxbyyc", 1},
      {"a*c", "ab", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(Com_Filter(c.filter, c.name), c.match) << c.filter << " ~ " << c.name;
}

TEST(Wildcard, FilterPathFoldsSeparators) {
  EXPECT_EQ(Com_FilterPath("maps\\*.bsp", "maps/dm1.bsp"), 1);
  EXPECT_EQ(Com_FilterPath("maps/*", "MAPS\\x"), 1);
  EXPECT_EQ(Com_FilterPath("c:x", "c/x"), 1);
  EXPECT_EQ(Com_FilterPath("maps/*.bsp", "models/x.bsp"), 0);
  // Both sides are cut to 63 characters first.
  std::string longName = std::string(63, 'a') + "zzz";
  EXPECT_EQ(Com_FilterPath((std::string(63, 'a') + "q").c_str(), longName.c_str()), 1);
}

TEST(Wildcard, WholeTextMatchTable) {
  // '[' and ']' are ordinary characters here, so "[a]" matches "[a]" and not "a"; Com_HasWildcard
  // agrees and ignores them.
  struct {
    const char *pattern, *text;
    int match;
  } cases[] = {
      {"*.pk3", "zDvk0.pk3", 1}, {"*.pk3", "zDvk0.pk3dir", 0}, {"map?", "map1", 1},
      {"map?", "map", 0},        {"map?", "map12", 0},         {"MAP*", "map_x", 1},
      {"[a]", "[a]", 1},         {"[a]", "a", 0},              {"a", "ab", 0},
      {"*", "", 1},              {"", "", 1},                  {"", "a", 0},
      {"a*", "a", 1},            {"*a*", "bab", 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Com_WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  EXPECT_TRUE(Com_HasWildcard("a*"));
  EXPECT_TRUE(Com_HasWildcard("a?"));
  EXPECT_FALSE(Com_HasWildcard("a[b]"));
}

TEST(Wildcard, FindSubstringNoCase) {
  const char *t = "Hello World";
  EXPECT_EQ(Com_FindSubstringNoCase(t, "WORLD", 5), t + 6);
  EXPECT_EQ(Com_FindSubstringNoCase(t, "WORLDX", 5), t + 6);  // only the given length counts
  EXPECT_EQ(Com_FindSubstringNoCase(t, "planet", 6), nullptr);
  EXPECT_EQ(Com_FindSubstringNoCase("ab", "abc", 3), nullptr);
}

TEST(Sorting, QuickAndPairwiseOrders) {
  std::vector<std::string> src = {"b", "a", "ab", "c", "B"};
  std::vector<char *> list;
  // The list holds pointers into the strings of src, so src must stay alive and unresized while
  // the list is used.
  for (auto &s : src) list.push_back(s.data());
  Com_SortList(list.data(), (int)list.size(), true);
  std::vector<std::string> got(list.begin(), list.end());
  EXPECT_EQ(got, (std::vector<std::string>{"B", "a", "ab", "b", "c"}));

  // The pairwise mode orders by descending characters and leaves prefix pairs alone.
  std::vector<std::string> src2 = {"b", "a", "ab", "c"};
  list.clear();
  for (auto &s : src2) list.push_back(s.data());
  Com_SortList(list.data(), (int)list.size(), false);
  got.assign(list.begin(), list.end());
  // "a" and "ab" are such a prefix pair and keep their source order, so "a" stays first.
  EXPECT_EQ(got, (std::vector<std::string>{"c", "b", "a", "ab"}));
}

TEST(Services, SnapVectorRoundsHalfToEven) {
  // Halves go to the even neighbour: 1.5 and 2.5 both give 2. From 8388608 (2 to the 23rd) up a
  // float has no fraction bits, so the large values must come back unchanged.
  struct {
    vec3_t in, out;
  } cases[] = {
      {{1.5f, 2.5f, -0.5f}, {2, 2, -0.0f}},
      {{-0.3f, 0.49f, 3.51f}, {-0.0f, 0, 4}},
      {{8388609.0f, -16777216.0f, -2.5f}, {8388609.0f, -16777216.0f, -2}},
  };
  for (auto &c : cases) {
    Com_SnapVector(c.in);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(c.in[i], c.out[i]) << i;
      // -0.0f == 0.0f holds, so the sign of a zero needs its own check.
      EXPECT_EQ(std::signbit(c.in[i]), std::signbit(c.out[i])) << i;
    }
  }
}

TEST(Services, RandomBytesFallBackWhenTheSystemSourceFails) {
  byte buf[64];
  memset(buf, 0, sizeof(buf));
  dvtest::PrintCapture cap;
  Com_RandomBytes(buf, sizeof(buf));
  EXPECT_EQ(cap.text(), "");
  Sys_SetRandomFailure(true);
  memset(buf, 0, sizeof(buf));
  Com_RandomBytes(buf, sizeof(buf));
  // The failure switch is global and is turned off before the checks, so later tests draw from the
  // system source again.
  Sys_SetRandomFailure(false);
  EXPECT_EQ(cap.text(), "^3Com_RandomBytes: using weak randomization\n");
  int nonzero = 0;
  for (byte b : buf) nonzero += b != 0;
  EXPECT_GT(nonzero, 32);
}

TEST(Services, ClocksAndMemoryFigure) {
  qtime_t q;
  // Bytes of 0xff make an int -1, so a field left unwritten fails the lower bounds below.
  memset(&q, 0xff, sizeof(q));
  int t = Com_RealTime(&q);
  EXPECT_NEAR(t, (int)(int32_t)time(nullptr), 2);
  EXPECT_GE(q.tm_mon, 0);
  EXPECT_LE(q.tm_mon, 11);
  // tm_year counts from 1900, so 100 means the year 2000.
  EXPECT_GE(q.tm_year, 100);
  EXPECT_EQ(Com_RealTime(nullptr) - t <= 2, true);
  int64_t a = Com_Microseconds();
  int64_t b = Com_Microseconds();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
  EXPECT_EQ(Com_AvailableMemory(), 0x40000000);
}
