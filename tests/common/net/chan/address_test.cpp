// Parsing, printing and comparing addresses, and the local-network test.
#include <arpa/inet.h>

#include "tests/common/net/chan/chan_test.h"

using chantest::Adr;

namespace {

// Runs tables of address texts through the parser, the two printers and the comparison functions,
// and checks a few hand-built addresses for types that no text gives. A row holds the input and
// everything expected from it, and a trace with its text names the row that failed. The shared
// test environment switches the resolver to numeric addresses, so no test waits for a name server.
struct ParseCase {
  const char *text;
  // ADR_UNSPEC accepts either family; a specific one rejects text of the other.
  netadrtype_t family;
  // 0 is failure, 1 means a port was given or the address is loopback, and 2 means no port was
  // given, so 27960 is filled in.
  int result;
  netadrtype_t type;
  const char *plain;      // NET_AdrToString
  // IPv6 gains brackets here so that the port's colon stands apart from those of the address.
  // Loopback shows no port.
  const char *withPort;   // NET_AdrToStringWithPort
};

TEST(Address, ParsesAndPrintsTheTable) {
  const ParseCase cases[] = {
      {"localhost", ADR_UNSPEC, 1, ADR_LOOPBACK, "loopback", "loopback"},
      {"127.0.0.1", ADR_UNSPEC, 2, ADR_IP, "127.0.0.1", "127.0.0.1:27960"},
      {"127.0.0.1:28000", ADR_UNSPEC, 1, ADR_IP, "127.0.0.1", "127.0.0.1:28000"},
      {"10.1.2.3:0", ADR_UNSPEC, 1, ADR_IP, "10.1.2.3", "10.1.2.3:0"},
      {"10.1.2.3:65537", ADR_UNSPEC, 1, ADR_IP, "10.1.2.3", "10.1.2.3:1"},  // kept to 16 bits
      {"[::1]:27961", ADR_UNSPEC, 1, ADR_IP6, "::1", "[::1]:27961"},
      {"::1", ADR_UNSPEC, 2, ADR_IP6, "::1", "[::1]:27960"},
      {"[2001:db8::7]", ADR_UNSPEC, 2, ADR_IP6, "2001:db8::7", "[2001:db8::7]:27960"},
      {"2001:db8::7", ADR_IP6, 2, ADR_IP6, "2001:db8::7", "[2001:db8::7]:27960"},
      {"127.0.0.1", ADR_IP, 2, ADR_IP, "127.0.0.1", "127.0.0.1:27960"},
      // bad input
      {"127.0.0.1", ADR_IP6, 0, ADR_BAD, "", ""},
      {"::1", ADR_IP, 0, ADR_BAD, "", ""},
      {"", ADR_UNSPEC, 0, ADR_BAD, "", ""},
      {":27960", ADR_UNSPEC, 0, ADR_BAD, "", ""},
      {"[]:5", ADR_UNSPEC, 0, ADR_BAD, "", ""},
      {"1.2.3.999", ADR_UNSPEC, 0, ADR_BAD, "", ""},
      {"LocalHost", ADR_UNSPEC, 0, ADR_BAD, "", ""},  // only the exact word
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.text);
    dvtest::PrintCapture quiet;
    netadr_t a;
    // Filled with junk so that a field the parser leaves unset shows up. On failure it must still
    // write ADR_BAD, or the printers would see a random type.
    memset(&a, 0x5A, sizeof(a));
    EXPECT_EQ(NET_StringToAdr(c.text, &a, c.family), c.result);
    EXPECT_EQ(a.type, c.type);
    EXPECT_STREQ(NET_AdrToString(&a), c.plain);
    EXPECT_STREQ(NET_AdrToStringWithPort(&a), c.withPort);
  }
}

TEST(Address, KeepsPortInNetworkOrderAndScopeOfLinkLocal) {
  netadr_t a = Adr("127.0.0.1:258");
  // 258 is 0x0102, two different bytes, so a missing swap to network order would be noticed on a
  // little-endian machine.
  EXPECT_EQ(a.port, htons(258));
  EXPECT_EQ(a.ip[0], 127);
  EXPECT_EQ(a.ip[3], 1);

  netadr_t l;
  ASSERT_EQ(NET_StringToAdr("[fe80::1%1]:5", &l, ADR_UNSPEC), 1);
  EXPECT_EQ(l.type, ADR_IP6);
  EXPECT_EQ(l.scope_id, 1u);
  EXPECT_EQ(l.port, htons(5));
  // Only the start is compared, because the scope after the % may print as a number or as an
  // interface name.
  EXPECT_EQ(std::string(NET_AdrToString(&l)).rfind("fe80::1%", 0), 0u) << NET_AdrToString(&l);
}

TEST(Address, ReportsWhyANameDoesNotResolve) {
  dvtest::PrintCapture capture;
  netadr_t a;
  EXPECT_EQ(NET_StringToAdr("no-such-host:5", &a, ADR_UNSPEC), 0);
  // The port is split off before the lookup, so the message names the host without ":5".
  EXPECT_EQ(capture.text(), "Sys_StringToSockaddr: Error resolving no-such-host: Unknown host.\n");
}

TEST(Address, PrintsBotBroadcastAndBadTypes) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = ADR_BOT;
  EXPECT_STREQ(NET_AdrToString(&a), "bot");
  EXPECT_STREQ(NET_AdrToStringWithPort(&a), "bot");
  a.type = ADR_BROADCAST;
  a.port = htons(27960);
  EXPECT_STREQ(NET_AdrToStringWithPort(&a), "255.255.255.255:27960");
  a.type = ADR_BAD;
  EXPECT_STREQ(NET_AdrToString(&a), "");
}

TEST(Address, ComparesWholeBaseAndMaskedAddresses) {
  struct Case {
    const char *a;
    const char *b;
    // Counts the leading bits that must agree, so 0 matches any two addresses of the same family.
    int bits;  // -1: whole address
    bool base;
    bool whole;
  };
  // At 25 bits the top bit of the last byte decides: 3 and 127 have it clear, 130 has it set. In
  // the IPv6 rows the fifth group is 1 or 2, which differ first at bit 79, so 78 bits match and 79
  // do not.
  const Case cases[] = {
      {"10.1.2.3:5", "10.1.2.3:5", -1, true, true},
      {"10.1.2.3:5", "10.1.2.3:6", -1, true, false},
      {"10.1.2.3:5", "10.1.2.4:5", -1, false, false},
      {"10.1.2.3", "10.1.9.9", 16, true, false},
      {"10.1.2.3", "10.1.9.9", 24, false, false},
      {"10.1.2.3", "10.1.2.130", 25, false, false},
      {"10.1.2.3", "10.1.2.127", 25, true, false},
      {"10.1.2.3", "99.9.9.9", 0, true, false},
      {"[2001:db8::1]:5", "[2001:db8::1]:5", -1, true, true},
      {"[2001:db8::1]:5", "[2001:db8::1]:6", -1, true, false},
      {"2001:db8:0:0:1::", "2001:db8:0:0:2::", 64, true, false},
      {"2001:db8:0:0:1::", "2001:db8:0:0:2::", 78, true, false},
      {"2001:db8:0:0:1::", "2001:db8:0:0:2::", 79, false, false},
      {"10.1.2.3", "::1", -1, false, false},
      {"localhost", "localhost", -1, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const netadr_t a = Adr(c.a);
    const netadr_t b = Adr(c.b);
    EXPECT_EQ(NET_CompareBaseAdrMask(&a, &b, c.bits), c.base);
    // Only whole-address rows apply to the functions without a mask. The base comparison ignores
    // the port, the full one includes it.
    if (c.bits == -1) {
      EXPECT_EQ(NET_CompareBaseAdr(&a, &b), c.base);
      EXPECT_EQ(NET_CompareAdr(&a, &b), c.whole);
    }
  }
  netadr_t bot;
  memset(&bot, 0, sizeof(bot));
  bot.type = ADR_BOT;
  dvtest::PrintCapture capture;
  // A bot address does not even equal itself: the type is unsupported, which gives false and a
  // message.
  EXPECT_FALSE(NET_CompareBaseAdr(&bot, &bot));
  EXPECT_EQ(capture.text(), "NET_CompareBaseAdrMask: bad address type\n");
  const netadr_t loop = chantest::Loopback();
  EXPECT_TRUE(NET_IsLocalAddress(&loop));
  EXPECT_FALSE(NET_IsLocalAddress(&bot));
}

TEST(Address, ClassifiesLocalNetworkRanges) {
  // The rows sit on both sides of the range edges: 172.16 to 172.31 is local but 172.15 and 172.32
  // are not, fe80 to febf is link-local but fec0 is not, and fc and fd are local but fe00 is not.
  const std::pair<const char *, bool> cases[] = {
      {"localhost", true},      {"10.0.0.1", true},        {"10.255.255.255", true},
      {"127.5.5.5", true},      {"172.16.0.1", true},      {"172.31.0.1", true},
      {"172.32.0.1", false},    {"172.15.255.255", false}, {"192.168.1.7", true},
      {"192.169.1.7", false},   {"11.0.0.1", false},       {"fe80::1", true},
      {"febf::1", true},        {"fec0::1", false},        {"fc00::1", true},
      {"fd12:3456::1", true},   {"fe00::1", false},        {"2001:db8::1", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    const netadr_t a = Adr(c.first);
    EXPECT_EQ(NET_IsLANAddress(&a), c.second);
  }
}

}  // namespace
