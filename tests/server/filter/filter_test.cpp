// Filter and ban rules as an operator and a connecting player meet them: one dedicated
// engine in this process on the sample level with its socket on 127.0.0.1, a temporary
// home holding "filter.txt", test clients of our own connecting from 127.0.x.y, and the
// rule language itself driven through its parser, writer and checks.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace {

using dvtest::clockNow;
using dvtest::Console;

// The environment is registered during static initialisation, before main runs the tests, and
// GoogleTest takes ownership of the pointer, so nothing here deletes it. Four slots matter to the
// cases below: "filter 3" has to name a slot that exists but is empty.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new dvtest::ServerEnvironment(
    {.settings = "+set sv_maxclients 4", .vmGame = 1, .map = "sample"}));

// A test client that connects under a name with the challenge its address has now.
class Peer : public dvtest::Peer {
 public:
  using dvtest::Peer::Peer;
  // The first connectionless reply.
  std::string Join(const std::string &name) const {
    // The challenge is asked for on every call, so one peer can join again after a test has moved
    // the clock. The socket address holds its port in network byte order, hence ntohs before it
    // goes into the user info.
    return Connect(dvtest::ConnectUserinfo(ChallengeNow(), ntohs(adr().port), name));
  }
  // The slot this peer took, or -1.
  int Slot() const {
    const serverClient_t *cl = dvtest::SlotOf(adr());
    // Subtracting the array base from the slot pointer gives the slot index, which is the number
    // the "filter" command takes.
    return cl ? (int)(cl - svs.clients) : -1;
  }
};

std::string FilterFile() {
  return FS_BuildOSPath(FS_GetHomePath(), FS_GetCurrentGameDir(), "filter.txt");
}

// A missing file gives "(missing)" and an empty one gives "", so a test can tell "never written"
// from "written with no rules". Binary mode keeps each byte, so comparisons with the original text
// are exact.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the server can read it. Opening it this way also cuts off any older, longer
  // content.
  std::ofstream(path, std::ios::binary) << text;
}

// Forgets what was loaded, then reads the file as a game-module start does.
std::string Reload() {
  dvtest::PrintCapture capture;
  // Synchronising with an empty name comes first because a file that has not changed since it was
  // loaded is not read again. Without this step the second call could print nothing and keep the
  // old rules.
  SV_SyncFilters("", nullptr);
  SV_SyncFilters(sv_filter->string, nullptr);
  return capture.text();
}

std::string LastReliable(const serverClient_t &cl) {
  // The command list is a ring indexed by the low bits of the sequence number, so the mask works
  // only while its size is a power of two. In a ring of 64, for example, sequence 65 lies at index
  // 1.
  return cl.reliableCommands[cl.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)];
}

netadr_t Address(const char *ip) {
  netadr_t a{};
  // The type decides whether the filters apply at all, so it must be ADR_IP here even for numbers
  // in 127.x.y.z. The port stays 0 from the value initialisation.
  a.type = ADR_IP;
  inet_pton(AF_INET, ip, a.ip);
  return a;
}

class Filter : public ::testing::Test {
 protected:
  void SetUp() override {
    clockNow += 120000;  // every address bucket has drained
    dvtest::FreeSlots();
    Cvar_Set("sv_filter", "filter.txt");
    Cvar_Set("sv_maxclientsPerIP", "3");
    Cvar_Set("developer", "0");
    // The file has to go before Reload, or rules left by an earlier run would be loaded again. The
    // result is ignored because the file is usually absent already.
    std::remove(FilterFile().c_str());
    Reload();
  }
  void TearDown() override {
    // Some tests empty "sv_filter" or point it elsewhere. The name is put back before Reload,
    // which reads the variable to find out which file to synchronise with.
    Cvar_Set("sv_filter", "filter.txt");
    std::remove(FilterFile().c_str());
    Reload();
  }
};

// Parses text as a rule file, or fails the test with what was printed.
struct Parsed {
  // Owned by this object and freed in the destructor, so hand a Parsed on by reference: a copy
  // would free the same nodes again. It stays null when the text is refused.
  filterNode_s *chain = nullptr;
  bool ok = false;
  std::string printed;
  explicit Parsed(const std::string &text) {
    dvtest::PrintCapture capture;
    ok = SV_ParseFilterText(text.c_str(), "test", &chain);
    printed = capture.text();
  }
  ~Parsed() { SV_FreeFilterNodes(chain); }
  std::string Written() const {
    // Static to keep 64 KiB off the stack. All Parsed objects share it, but the result is copied
    // into a std::string on return, so a later call cannot change an earlier answer. A negative
    // result from the writer means the text did not fit.
    static char buffer[1 << 16];
    return SV_FormatFilterNodes(chain, buffer, sizeof(buffer)) < 0 ? "(overflow)" : buffer;
  }
  // The default address is an ordinary remote one, since loopback and bot addresses pass every
  // rule and would hide the result.
  std::string Check(const std::string &userinfo, const char *ip = "10.0.0.5") const {
    const netadr_t from = Address(ip);
    return SV_CheckFilterChain(chain, userinfo.c_str(), &from);
  }
};

// ---------------------------------------------------------------- the language

TEST_F(Filter, ValidRulesAreWrittenAsNestedBlocks) {
  struct Case {
    const char *text, *written;
  };
  // These pairs fix the normal form. Keys become lower case, a chain on one line becomes nested
  // blocks, 007 becomes 7, and an empty drop reason vanishes. Quotes are kept because they decide
  // between text and number comparison. An "==" is left out for "name" but kept for "date", where
  // a rule without an operator does not mean equality.
  const Case cases[] = {
      {"ip \"10.0.0.5\" date \"2030-01-01 00:00\" drop",
       "ip \"10.0.0.5\" {\n\tdate \"2030-01-01 00:00\" {\n\t\tdrop\n\t}\n}"},
      {"Name == \"Bob\" { drop \"cheater\" }", "name \"Bob\" {\n\tdrop \"cheater\"\n}"},
      {"ip \"1.2.3.4\" { drop }", "ip \"1.2.3.4\" {\n\tdrop\n}"},
      {"rate > 25000 drop", "rate > 25000 {\n\tdrop\n}"},
      {"rate >= 007 drop", "rate >= 7 {\n\tdrop\n}"},
      {"rate < -5 drop", "rate < -5 {\n\tdrop\n}"},
      {"ip 10.0.0.5 drop", "ip 10.0.0.5 {\n\tdrop\n}"},
      {"name * \"b?b*\" drop", "name * \"b?b*\" {\n\tdrop\n}"},
      {"name != $sv_hostname drop", "name != $sv_hostname {\n\tdrop\n}"},
      {"FNAME \"bob\" drop", "fname \"bob\" {\n\tdrop\n}"},
      {"fname <= \"bob\" drop", "fname <= \"bob\" {\n\tdrop\n}"},
      {"date >= \"2020-01-01 00:00\" drop", "date >= \"2020-01-01 00:00\" {\n\tdrop\n}"},
      {"date == \"2020-01-01 00:00\" drop", "date == \"2020-01-01 00:00\" {\n\tdrop\n}"},
      {"drop", "drop"},
      {"drop \"go away\"", "drop \"go away\""},
      {"// a comment\n/* and\nanother */ ip \"1\"\n{\n  drop \"\"\n}\n",
       "ip \"1\" {\n\tdrop\n}"},
      {"ip \"1\" ) name \"x\" drop", "ip \"1\" {\n\tname \"x\" {\n\t\tdrop\n\t}\n}"},
      // Alternatives: rules one after the other, and siblings inside a block.
      {"ip \"1\" drop\nip \"2\" drop \"b\"",
       "ip \"1\" {\n\tdrop\n}\nip \"2\" {\n\tdrop \"b\"\n}"},
      {"ip \"1\" {\n drop\n name \"x\" drop\n}",
       "ip \"1\" {\n\tdrop\n\tname \"x\" {\n\t\tdrop\n\t}\n}"},
      {"drop\ndrop \"two\"", "drop\ndrop \"two\""},
  };
  for (const Case &c : cases) {
    Parsed p(c.text);
    ASSERT_TRUE(p.ok) << c.text << "\n" << p.printed;
    EXPECT_EQ(p.Written(), c.written) << c.text;
    // The written form is parsed and written once more. It has to be a fixed point, because adding
    // a rule rewrites the whole file from the nodes, and a text that drifted would change with
    // each command.
    Parsed again(p.Written());
    ASSERT_TRUE(again.ok) << p.Written();
    EXPECT_EQ(again.Written(), c.written) << "written text reads back differently";
  }
}

TEST_F(Filter, InvalidRulesAreRefusedWithTheirMessages) {
  struct Case {
    const char *text, *message;
  };
  const Case cases[] = {
      {"ip", "ERROR: test, line 1: expecting value for key 'ip' instead of ''\n"},
      {"ip == == drop", "ERROR: test, line 1: expecting value for key 'ip' instead of '=='\n"},
      {"ip { drop }", "ERROR: test, line 1: expecting value for key 'ip' instead of '{'\n"},
      {"{ drop }", "ERROR: test, line 1: unexpected key/action '{'\n"},
      {"\"ip\" drop", "ERROR: test, line 1: unexpected key/action 'ip'\n"},
      {"}", "ERROR: test, line 1: unexpected key/action '}'\n"},
      {"ip \"1\" { }", "ERROR: test, line 1: unexpected key/action '}'\n"},
      {"ip \"1\" drop }", "ERROR: test, line 1: unexpected key/action '}'\n"},
      {"drop drop", "ERROR: test, line 1: unexpected 'drop'\n"},
      {"drop ==", "ERROR: test, line 1: unexpected '=='\n"},
      {"date 2020 drop", "ERROR: test, line 1: expecting quoted string with 'date' key\n"},
      {"fname bob drop", "ERROR: test, line 1: expecting quoted string with 'fname' key\n"},
      {"name * bob drop", "ERROR: test, line 1: expecting quoted string with 'name' key\n"},
      {"ip \"1\"\n\ndrop", "ERROR: test, line 3: expecting new section/action node\n"},
      {"ip \"1\"", "ERROR: test, line 1: expecting new section/action node\n"},
      {"ip \"1\" {\n", "ERROR: test, line 2: expecting new section/action node\n"},
      {"ip \"1\" name \"x\"\n", "ERROR: test, line 2: expecting new section/action node\n"},
  };
  for (const Case &c : cases) {
    Parsed p(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    // Nothing is handed out even when the first part was valid, as in "ip \"1\" drop }", where a
    // complete rule stands before the stray brace.
    EXPECT_EQ(p.chain, nullptr) << c.text;
    EXPECT_EQ(p.printed, c.message) << c.text;
  }
}

TEST_F(Filter, NestingBeyondTheBoundIsRefusedNotRecursedInto) {
  std::string text;
  // The 5000 blocks are also never closed. Getting the nesting message rather than the one for a
  // missing node shows that the parser stops at its bound, before it reaches the end of the text.
  for (int i = 0; i < 5000; i++) text += "ip \"1\" { ";
  Parsed p(text + "drop");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.printed, "ERROR: test, line 1: nesting too deep\n");
}

// ---------------------------------------------------------------- evaluation

TEST_F(Filter, RulesCompareUserinfoKeysNamesAndDates) {
  struct Case {
    const char *rule, *userinfo, *reason;
  };
  // Gives the "$sv_testRateLimit" rules a value to compare with: a rate of 25000 lies above 20000
  // and 15000 below it.
  Cvar_Set("sv_testRateLimit", "20000");
  // An empty reason means the client may enter, and "Banned." is the reason of a drop without
  // text. "name" ignores case but keeps colour codes, while "fname" compares with the codes
  // removed: "b^^7ob" loses "^7" and becomes "b^ob". A pattern must match from the first
  // character, so "b?b*" misses "xbob". A date without an operator holds until that date, so 2020
  // no longer drops and 9999 still does.
  const Case cases[] = {
      {"rate > 25000 drop", "\\rate\\30000", "Banned."},
      {"rate > 25000 drop", "\\rate\\3000", ""},
      // Quoted, the same value is text: "3000" sorts after "25000".
      {"rate > \"25000\" drop", "\\rate\\3000", "Banned."},
      {"rate > \"25000\" drop", "\\rate\\30000", "Banned."},
      {"rate > \"25000\" drop", "\\rate\\1000000", ""},
      {"rate > $sv_testRateLimit drop", "\\rate\\25000", "Banned."},
      {"rate > $sv_testRateLimit drop", "\\rate\\15000", ""},
      {"name \"BOB\" drop \"bye\"", "\\name\\bob", "bye"},
      {"name \"bob\" drop", "\\name\\^4B^7ob", ""},
      {"fname \"bob\" drop", "\\name\\^4B^7ob", "Banned."},
      {"fname \"b^ob\" drop", "\\name\\b^^ob", ""},
      {"fname \"b^ob\" drop", "\\name\\b^^7ob", "Banned."},
      {"name * \"b?b*\" drop", "\\name\\BOBBY", "Banned."},
      {"name * \"b?b*\" drop", "\\name\\xbob", ""},
      {"name bob drop", "\\name\\tester", ""},
      {"name bob drop", "\\name\\Bob", "Banned."},
      // A key the client does not send is the empty text.
      {"country == \"\" drop", "\\name\\x", "Banned."},
      {"country != \"x\" drop", "\\name\\x", "Banned."},
      {"country != \"\" drop", "\\name\\x", ""},
      {"date \"2020-01-01 00:00\" drop", "", ""},
      {"date \"9999-01-01 00:00\" drop", "", "Banned."},
      {"date > \"2020-01-01 00:00\" drop", "", "Banned."},
      // All conditions on a path must hold; alternatives are tried in order.
      {"name \"a\" rate 1 drop \"both\"", "\\name\\a\\rate\\2", ""},
      {"name \"a\" rate 1 drop \"both\"", "\\name\\a\\rate\\1", "both"},
      {"name \"a\" {\n rate 1 drop \"one\"\n rate 2 drop \"two\"\n}", "\\name\\a\\rate\\2", "two"},
      {"name \"z\" drop \"first\"\ndrop \"everyone\"", "\\name\\a", "everyone"},
      {"drop", "", "Banned."},
  };
  for (const Case &c : cases) {
    Parsed p(c.rule);
    ASSERT_TRUE(p.ok) << c.rule << "\n" << p.printed;
    EXPECT_EQ(p.Check(c.userinfo), c.reason) << c.rule << " on " << c.userinfo;
  }
}

TEST_F(Filter, UnquotedAddressesCompareAsAddressesNotAsTheirFirstNumber) {
  struct Case {
    const char *rule, *ip;
    bool dropped;
  };
  const Case cases[] = {
      {"ip 10.0.0.5 drop", "10.0.0.5", true},
      {"ip 10.0.0.5 drop", "10.1.2.3", false},
      {"ip 10.0.0.5 drop", "10.0.0.50", false},
      {"ip != 10.0.0.5 drop", "10.9.9.9", true},
      {"ip >= 10.0.0.0 { ip <= 10.0.0.255 { drop } }", "10.0.0.77", true},
      {"ip >= 10.0.0.0 { ip <= 10.0.0.255 { drop } }", "10.0.1.0", false},
      {"ip >= 10.0.0.0 { ip <= 10.0.0.255 { drop } }", "9.255.255.255", false},
      {"ip \"10.0.0.5\" drop", "10.0.0.5", true},
      {"ip \"10.0.0.5\" drop", "10.7.7.7", false},
  };
  for (const Case &c : cases) {
    Parsed p(c.rule);
    ASSERT_TRUE(p.ok) << c.rule << "\n" << p.printed;
    // The address goes into the user info and into the netadr_t alike, as the two agree for a
    // client that has really connected.
    const std::string userinfo = std::string("\\name\\x\\ip\\") + c.ip;
    EXPECT_EQ(p.Check(userinfo, c.ip), c.dropped ? "Banned." : "") << c.rule << " for " << c.ip;
  }
}

TEST_F(Filter, LoopbackBotsAndBadAddressesAreNeverFiltered) {
  Parsed p("drop \"everyone\"");
  ASSERT_TRUE(p.ok);
  netadr_t a{};
  // A bare drop matches everybody, so an empty answer can come only from the address type.
  for (netadrtype_t type : {ADR_LOOPBACK, ADR_BOT, ADR_BAD}) {
    a.type = type;
    EXPECT_STREQ(SV_CheckFilterChain(p.chain, "\\name\\x", &a), "") << type;
  }
  a = Address("127.0.0.1");
  EXPECT_STREQ(SV_CheckFilterChain(p.chain, "\\name\\x", &a), "everyone");

  // The same through the loaded file: a loopback client still gets in.
  WriteText(FilterFile(), "drop");
  EXPECT_EQ(Reload(), "...1 filter nodes loaded from 'filter.txt'\n");
  a.type = ADR_LOOPBACK;
  EXPECT_STREQ(SV_CheckFilters("\\name\\host", &a), "");
}

// ---------------------------------------------------------------- dates

TEST_F(Filter, MonthsKeepTheDayOrMoveToTheLastDay) {
  struct Case {
    int year, month, day, months;
    int wantYear, wantMonth, wantDay;
  };
  // When the target month is too short the day moves back to its end: 31 January plus one month is
  // 28 February in 2023 and 29 February in 2024. Adding 14 months to December 2023 carries over
  // two year ends into February 2025. The century cases cover the leap rule: 2100 has no 29
  // February, 2000 has one.
  const Case cases[] = {
      {2023, 1, 31, 1, 2023, 2, 28}, {2024, 1, 31, 1, 2024, 2, 29},
      {2023, 1, 30, 1, 2023, 2, 28}, {2024, 1, 30, 1, 2024, 2, 29},
      {2023, 3, 15, 1, 2023, 4, 15}, {2023, 4, 30, 1, 2023, 5, 31},
      {2024, 2, 28, 1, 2024, 3, 31}, {2024, 2, 29, 1, 2024, 3, 29},
      {2023, 11, 15, 3, 2024, 2, 15}, {2023, 12, 31, 14, 2025, 2, 28},
      {2099, 12, 31, 2, 2100, 2, 28}, {1999, 12, 31, 2, 2000, 2, 29},
      {2023, 6, 10, 24, 2025, 6, 10},
  };
  for (const Case &c : cases) {
    qtime_t t{};
    // As in struct tm, years count from 1900 and months from 0. The checks below add both offsets
    // back.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = 13;
    t.tm_min = 7;
    SV_AddMonthsToDate(&t, c.months);
    EXPECT_EQ(t.tm_year + 1900, c.wantYear) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(t.tm_mon + 1, c.wantMonth) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(t.tm_mday, c.wantDay) << c.year << "-" << c.month << "-" << c.day;
    // Adding months must leave the time of day alone.
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(t.tm_min, 7);
  }
}

TEST_F(Filter, MinutesCarryIntoHoursDaysMonthsAndYears) {
  struct Case {
    int year, month, day, hour, minute;
    long long minutes;
    const char *want;
  };
  // Fifty-two weeks are 364 days, which leads from 1 March 2023 to 28 February 2024, just before
  // the leap day. The last case is about 5.27 billion minutes, more than 32 bits hold, so its
  // factor needs the LL suffix. It stops at the last minute of 9999, the latest date that four
  // year digits can write.
  const Case cases[] = {
      {2023, 5, 10, 12, 0, 90, "2023-05-10 13:30"},
      {2023, 5, 10, 23, 59, 1, "2023-05-11 00:00"},
      {2023, 1, 31, 12, 0, 2 * 1440, "2023-02-02 12:00"},
      {2023, 2, 28, 0, 0, 1440, "2023-03-01 00:00"},
      {2024, 2, 28, 0, 0, 1440, "2024-02-29 00:00"},
      {2100, 2, 28, 0, 0, 1440, "2100-03-01 00:00"},
      {2000, 2, 28, 0, 0, 1440, "2000-02-29 00:00"},
      {2023, 12, 31, 23, 30, 60, "2024-01-01 00:30"},
      {2023, 3, 1, 0, 0, 10080 * 52, "2024-02-28 00:00"},
      {2023, 3, 1, 0, 0, 1440LL * 366 * 10000, "9999-12-31 23:59"},
  };
  for (const Case &c : cases) {
    qtime_t t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    SV_AddMinutesToDate(&t, c.minutes);
    char text[32];
    // Formatted in the layout that date rules use, so one string comparison covers all five
    // fields.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    EXPECT_STREQ(text, c.want) << "+" << c.minutes;
  }
}

// ---------------------------------------------------------------- the file and commands

TEST_F(Filter, FileHoldingOnlyDropRefusesEveryRemoteClient) {
  WriteText(FilterFile(), "drop\n");
  EXPECT_EQ(Reload(), "...1 filter nodes loaded from 'filter.txt'\n");
  Peer peer("127.0.8.1");
  EXPECT_EQ(peer.Join("tester"), "print\nBanned.\n");
  // The refusal comes before a slot is given out, so a banned address cannot fill the server.
  EXPECT_EQ(peer.Slot(), -1);
}

// The date two days from the local time t, as the ban command writes it.
std::string TwoDaysFrom(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  // The day may run past the end of the month here, for instance 33 January. timegm below
  // normalises that to 2 February.
  local.tm_mday += 2;
  const time_t shifted = timegm(&local);  // calendar arithmetic only, no time zone
  struct tm out;
  gmtime_r(&shifted, &out);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", out.tm_year + 1900,
                out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min);
  return text;
}

TEST_F(Filter, BanForTwoDaysWritesNestedRuleAndDropsTheClient) {
  Peer peer("127.0.8.2");
  // rfind with position 0 looks only at the start of the string, so this asks whether the reply
  // begins with "connectResponse".
  ASSERT_EQ(peer.Join("tester").rfind("connectResponse", 0), 0u);
  const int slot = peer.Slot();
  ASSERT_GE(slot, 0);
  // The "bancmd" line checked below is developer output, so the variable is on just for this
  // command.
  Cvar_Set("developer", "1");
  // The date is written to the minute, and the minute may change while the command runs. Taking it
  // before and after and accepting either keeps the test from failing at that boundary.
  const std::string before = TwoDaysFrom(time(nullptr));
  const std::string printed = Console("filter " + std::to_string(slot) + " date +2d");
  const std::string after = TwoDaysFrom(time(nullptr));
  Cvar_Set("developer", "0");

  const std::string written = ReadText(FilterFile());
  auto expected = [](const std::string &date) {
    return "ip \"127.0.8.2\" {\n\tdate \"" + date + "\" {\n\t\tdrop\n\t}\n}";
  };
  EXPECT_TRUE(written == expected(before) || written == expected(after)) << written;
  auto banCommand = [](const std::string &date) {
    return "bancmd: ` ip \"127.0.8.2\" date \"" + date + "\" drop`\n";
  };
  EXPECT_TRUE(printed.find(banCommand(before)) != std::string::npos ||
              printed.find(banCommand(after)) != std::string::npos)
      << printed;
  // Three nodes for one ban: the "ip" condition, the "date" condition inside it and the drop.
  EXPECT_NE(printed.find("...3 filter nodes loaded from 'filter.txt'\n"), std::string::npos)
      << printed;
  const serverClient_t &cl = svs.clients[slot];
  EXPECT_EQ(cl.state, CS_ZOMBIE);
  EXPECT_EQ(LastReliable(cl), "disconnect \"Banned.\"");

  // Lets the address bucket drain, so that the refusal comes from the ban and not from rate
  // limiting. Two minutes are far too short for the two-day ban to run out.
  clockNow += 120000;
  EXPECT_EQ(peer.Join("tester"), "print\nBanned.\n") << "the ban holds for the next connect";
}

TEST_F(Filter, BanByNameKeepsItsColourCodesAndTheReason) {
  Peer peer("127.0.8.3");
  ASSERT_EQ(peer.Join("^1Che^7ater").rfind("connectResponse", 0), 0u);
  const int slot = peer.Slot();
  ASSERT_GE(slot, 0);
  // The key may be typed in any case and is written in lower case. The value comes from the
  // client's user info, and without a date the rule has no end.
  Console("filter " + std::to_string(slot) + " Name reason cheater");
  EXPECT_EQ(ReadText(FilterFile()), "name \"^1Che^7ater\" {\n\tdrop \"cheater\"\n}");
  EXPECT_EQ(svs.clients[slot].state, CS_ZOMBIE);
  EXPECT_EQ(LastReliable(svs.clients[slot]), "disconnect \"cheater\"");
  // An address the player never used: the rule names no "ip", so the ban follows the name. Upper
  // case still matches, but the plain "Cheater" does not, because "name" compares the colour codes
  // too.
  const netadr_t other = Address("10.1.1.1");
  EXPECT_STREQ(SV_CheckFilters("\\name\\^1CHE^7ATER", &other), "cheater");
  EXPECT_STREQ(SV_CheckFilters("\\name\\Cheater", &other), "");
}

TEST_F(Filter, CommandErrorsAddNothingAndDropNobody) {
  Peer peer("127.0.8.4");
  ASSERT_EQ(peer.Join("tester").rfind("connectResponse", 0), 0u);
  const int index = peer.Slot();
  ASSERT_GE(index, 0);
  const std::string slot = std::to_string(index);
  struct Case {
    std::string command, printed;
  };
  // Slot 3 is in range but empty, so that case tests the lookup and not the parsing of the number.
  // A duration of zero gets the same answer as a missing one. A bare drop at the top level would
  // shut everybody out, so "filtercmd" refuses it even next to a valid rule.
  const std::vector<Case> cases = {
      {"filter",
       "Usage: filter <id> [key1] [key2] ... [keyN] [date +<duration[h|d|w|m]>|<date> ] "
       "[reason <text>]\nDefault key is \"ip\"\nDefault duration unit is minutes, h(ours), "
       "d(ays), w(eeks), m(onths) suffixes can also be specified.\n"},
      {"filter 3", "Player 3 is not on the server\nUnknown client '3'\n"},
      {"filter " + slot + " date", "^3missing date value\n"},
      {"filter " + slot + " reason", "^3missing reason value\n"},
      {"filter " + slot + " date +0d", "expecting integer value for duration\n"},
      {"filter " + slot + " date +d", "expecting integer value for duration\n"},
      {"filter " + slot + " date +2x", "^3unsupported date suffix 'x'\n"},
      {"filtercmd", "Usage: filtercmd <filter format string>\n"},
      {"filtercmd drop", "^3Standalone \"drop\" nodes is not allowed!\n"},
      {"filtercmd name \"a\" { drop } drop", "^3Standalone \"drop\" nodes is not allowed!\n"},
      {"filtercmd name == == drop",
       "ERROR: command, line 1: expecting value for key 'name' instead of '=='\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Console(c.command), c.printed) << c.command;
    // The file was removed in SetUp, so "(missing)" shows that the failed command did not even
    // create an empty one.
    EXPECT_EQ(ReadText(FilterFile()), "(missing)") << c.command;
    EXPECT_EQ(svs.clients[index].state, CS_CONNECTED) << c.command;
  }

  // A user info value with a double quote would let the player write rule text.
  serverClient_t &cl = svs.clients[index];
  // Written straight into the slot, so that only the command's own check stands between this value
  // and the file. Put between quotes in a rule, the value would end the string after x, and the
  // rest would be read as rule words.
  std::strcpy(cl.userinfo, "\\name\\x\" } drop \"\\ip\\127.0.8.4");
  EXPECT_EQ(Console("filter " + slot + " name"), "^3the value of 'name' contains a double quote\n");
  EXPECT_EQ(ReadText(FilterFile()), "(missing)");
  EXPECT_EQ(cl.state, CS_CONNECTED);
}

TEST_F(Filter, FiltercmdAddsTheRuleWithoutDroppingAnyone) {
  Peer peer("127.0.8.5");
  ASSERT_EQ(peer.Join("x").rfind("connectResponse", 0), 0u);
  const std::string printed = Console("filtercmd name \"x\" drop");
  // Two nodes, the name condition and its drop. The comparison is exact because "developer" is off
  // and no "bancmd" line appears.
  EXPECT_EQ(printed, "...2 filter nodes loaded from 'filter.txt'\n");
  EXPECT_EQ(ReadText(FilterFile()), "name \"x\" {\n\tdrop\n}");
  ASSERT_GE(peer.Slot(), 0);
  // The connected peer is itself called "x". Unlike "filter", which drops the player it names,
  // this command only adds the rule, and the peer keeps its slot.
  EXPECT_EQ(svs.clients[peer.Slot()].state, CS_CONNECTED);
  // The newest rule comes first.
  Console("filtercmd rate 1 drop \"slow\"");
  EXPECT_EQ(ReadText(FilterFile()), "rate 1 {\n\tdrop \"slow\"\n}\nname \"x\" {\n\tdrop\n}");
}

TEST_F(Filter, EmptyFilterNameSwitchesTheRulesOff) {
  Console("filtercmd name \"x\" drop");
  const netadr_t from = Address("10.2.2.2");
  ASSERT_STREQ(SV_CheckFilters("\\name\\x", &from), "Banned.");
  Cvar_Set("sv_filter", "");
  // Slot 0 is empty, yet the answer is about the switched-off system: that check comes before the
  // player lookup.
  EXPECT_EQ(Console("filter 0"), "Filter system is not enabled.\n");
  EXPECT_STREQ(SV_CheckFilters("\\name\\x", &from), "");
  EXPECT_EQ(Console("filtercmd name \"y\" drop"), "Filter system is not enabled.\n");
  // Switching off clears the rules in memory but leaves the file alone, and the refused command
  // for "y" added nothing to it.
  EXPECT_EQ(ReadText(FilterFile()), "name \"x\" {\n\tdrop\n}");
}

TEST_F(Filter, ExpiredRulesArePrunedWhenTheGameModuleRestarts) {
  // Eleven nodes: three for the address, three for "keep" and five for "mixed", which has one
  // expired and one lasting branch.
  WriteText(FilterFile(),
            "ip \"10.3.3.3\" {\n"
            "\tdate \"2020-01-01 00:00\" {\n\t\tdrop\n\t}\n}\n"
            "name \"keep\" {\n\tdate \"9999-01-01 00:00\" {\n\t\tdrop \"later\"\n\t}\n}\n"
            "name \"mixed\" {\n\tdate \"2020-01-01 00:00\" {\n\t\tdrop\n\t}\n"
            "\trate 1 {\n\t\tdrop\n\t}\n}");
  EXPECT_EQ(Reload(), "...11 filter nodes loaded from 'filter.txt'\n");
  const netadr_t from = Address("10.3.3.3");
  EXPECT_STREQ(SV_CheckFilters("\\ip\\10.3.3.3", &from), "") << "an expired ban drops nobody";
  EXPECT_STREQ(SV_CheckFilters("\\name\\keep", &from), "later");

  dvtest::PrintCapture capture;
  SV_RestartGameModule();
  // Pruning takes the whole address rule, three nodes, and only the expired date with its drop
  // from "mixed", two more, so 6 of 11 remain. A condition survives as long as one branch below it
  // does.
  EXPECT_NE(capture.text().find("...6 filter nodes loaded from 'filter.txt'\n"),
            std::string::npos)
      << capture.text();
  // The file itself is rewritten without the expired parts, so they do not come back at the next
  // load.
  EXPECT_EQ(ReadText(FilterFile()),
            "name \"keep\" {\n\tdate \"9999-01-01 00:00\" {\n\t\tdrop \"later\"\n\t}\n}\n"
            "name \"mixed\" {\n\trate 1 {\n\t\tdrop\n\t}\n}");
  EXPECT_STREQ(SV_CheckFilters("\\name\\mixed\\rate\\1", &from), "Banned.");
}

TEST_F(Filter, ChangedFileIsReadAgainAtTheNextSynchronisation) {
  WriteText(FilterFile(), "name \"a\" drop");
  Reload();
  const netadr_t from = Address("10.4.4.4");
  EXPECT_STREQ(SV_CheckFilters("\\name\\a", &from), "Banned.");
  WriteText(FilterFile(), "name \"bb\" drop \"b\"");
  dvtest::PrintCapture capture;
  SV_SyncFilters("filter.txt", nullptr);
  // Both versions of the file have two nodes, so this line alone does not prove the change. The
  // two checks that follow do: the old rule is replaced, not kept beside the new one.
  EXPECT_EQ(capture.text(), "...2 filter nodes loaded from 'filter.txt'\n");
  EXPECT_STREQ(SV_CheckFilters("\\name\\a", &from), "");
  EXPECT_STREQ(SV_CheckFilters("\\name\\bb", &from), "b");
  // Unchanged, it is not read again.
  capture.clear();
  SV_SyncFilters("filter.txt", nullptr);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(Filter, FileNameOutsideTheGameDirectoryIsRefused) {
  const std::string outside = (dvtest::ServerHome().path() / "escape.txt").string();
  const std::string absolute = (dvtest::ServerHome().path() / "absolute.txt").string();
  // The first three names lead out of the game directory, the second by going down one folder and
  // up two. The others stay inside it and are refused for their form: a library or archive ending,
  // or a double colon.
  const std::vector<std::string> names = {"../escape.txt", "sub/../../escape.txt", absolute,
                                          "filter.dll", "filter.pk3", "a::b"};
  for (const std::string &name : names) {
    Cvar_Set("sv_filter", name.c_str());
    EXPECT_EQ(Console("filtercmd name \"x\" drop"),
              "^3WARNING: refusing the filter file name \"" + name + "\"\n")
        << name;
    const netadr_t from = Address("10.5.5.5");
    EXPECT_STREQ(SV_CheckFilters("\\name\\x", &from), "") << name;
  }
  // Looks on disk as well, since a printed refusal alone would not show that nothing had been
  // written.
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  // A folder below the game directory is fine.
  Cvar_Set("sv_filter", "bans/list.txt");
  Console("filtercmd name \"x\" drop");
  const std::string inside = FS_BuildOSPath(FS_GetHomePath(), FS_GetCurrentGameDir(), "bans/list.txt");
  EXPECT_EQ(ReadText(inside), "name \"x\" {\n\tdrop\n}");
  // TearDown removes only "filter.txt", so this test clears its own folder; a list left there
  // would be loaded and added to on the next run.
  std::filesystem::remove_all(std::filesystem::path(inside).parent_path());
}

TEST_F(Filter, FileThatFailsToParseIsNeverRewritten) {
  // The broken rule stands between two good ones. Writing back only what could be parsed would
  // lose text that the operator can still mend.
  const std::string original =
      "ip \"10.6.6.6\" drop\n"
      "name == == drop\n"
      "name \"also kept\" drop\n";
  WriteText(FilterFile(), original);
  EXPECT_EQ(Reload(), "ERROR: " + FilterFile() +
                          ", line 2: expecting value for key 'name' instead of '=='\n");
  Peer peer("127.0.8.6");
  ASSERT_EQ(peer.Join("tester").rfind("connectResponse", 0), 0u);
  const int slot = peer.Slot();
  ASSERT_GE(slot, 0);
  // With no key given the command bans by "ip", its default.
  const std::string printed = Console("filter " + std::to_string(slot));
  EXPECT_EQ(printed.find("^3WARNING: " + FilterFile() +
                         " could not be read and is left as it is; the new rule holds until "
                         "the file is read again\n"),
            0u)
      << printed;
  EXPECT_EQ(ReadText(FilterFile()), original);
  // The command still does its work on the player, although the rule could not be saved.
  EXPECT_EQ(svs.clients[slot].state, CS_ZOMBIE);
  // The ban still holds in memory, and the file's own error is not printed again.
  clockNow += 120000;
  EXPECT_EQ(peer.Join("tester"), "print\nBanned.\n");
  {
    dvtest::PrintCapture capture;
    // The restart synchronises with the same unchanged file, so the parse is not tried a second
    // time.
    SV_RestartGameModule();
    EXPECT_EQ(capture.text().find("ERROR:"), std::string::npos) << capture.text();
  }
  EXPECT_EQ(ReadText(FilterFile()), original);

  // Mended, the file is read again and its rules apply.
  WriteText(FilterFile(), "ip \"10.6.6.6\" drop\nname \"also kept\" drop\n");
  EXPECT_EQ(Console("filtercmd name \"new\" drop"), "...6 filter nodes loaded from 'filter.txt'\n");
  EXPECT_EQ(ReadText(FilterFile()),
            "name \"new\" {\n\tdrop\n}\nip \"10.6.6.6\" {\n\tdrop\n}\nname \"also kept\" {\n\tdrop\n}");
}

TEST_F(Filter, FileWithAZeroByteIsNotRewritten) {
  // The zero byte is added as a character because a string literal converted to std::string would
  // end there. Read as a C string the text would stop after the first rule, and rewriting it would
  // lose the rule for "b".
  const std::string original = std::string("name \"a\" drop\n") + '\0' + "name \"b\" drop";
  WriteText(FilterFile(), original);
  EXPECT_EQ(Reload(), "ERROR: " + FilterFile() + ", line 1: unexpected NUL byte\n");
  Console("filtercmd name \"c\" drop");
  EXPECT_EQ(ReadText(FilterFile()), original);
}

}  // namespace
