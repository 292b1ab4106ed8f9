// "getstatus" and "getinfo" as a peer sees them over UDP on 127.0.0.1: the exact reply
// texts, key order, player lines, the cut that keeps a status reply in one packet,
// the echoed token, and the limits that leave requests unanswered.
#include <cstring>

#include "tests/server/limits/limits_test.h"

namespace {

using svlimits::clockNow;
using svlimits::Payload;
using svlimits::Peer;

// One made-up client. Fill writes these values straight into the engine's slot num, so no
// connection is needed.
struct Slot {
  int num;
  serverClientState_t state;
  const char *name;
  int ping;
  int score;
  bool bot;
};

class Query : public ::testing::Test {
 protected:
  void SetUp() override {
    SV_ResetRateLimits();
    clockNow = 7000000;
    ASSERT_NE(svs.clients, nullptr);
    // The expected texts and the eight-player table are worked out for exactly eight slots.
    ASSERT_EQ(SV_ClientCount(), 8);
  }
  // Also called in the middle of the status test to empty the server, so it must stand being run
  // twice.
  void TearDown() override {
    for (int i = 0; i < SV_ClientCount(); i++) {
      serverClient_t *cl = &svs.clients[i];
      cl->state = CS_FREE;
      cl->name[0] = '\0';
      cl->ping = 0;
      cl->netchan.remoteAddress.type = ADR_BAD;
      SV_PlayerStateForClient(i)->persistant[0] = 0;
    }
    for (const auto &[name, value] : saved_) {
      Cvar_SetEx(name.c_str(), value.c_str(), true);
    }
    SV_ResetRateLimits();
  }
  void Fill(const std::vector<Slot> &slots) {
    for (const Slot &s : slots) {
      serverClient_t *cl = &svs.clients[s.num];
      cl->state = s.state;
      Y_strncpyz(cl->name, s.name, sizeof(cl->name));
      cl->ping = s.ping;
      // The address type alone makes a slot count as a bot in the replies.
      cl->netchan.remoteAddress.type = s.bot ? ADR_BOT : ADR_IP;
      SV_PlayerStateForClient(s.num)->persistant[0] = s.score;
    }
  }
  void Set(const char *name, const char *value) {
    saved_.emplace_back(name, Cvar_VariableString(name));
    Cvar_SetEx(name, value, true);
  }
  // Runs one query as the dispatcher would and returns the replies.
  static std::vector<std::string> Ask(const Peer &peer, const char *line,
                                      void (*query)(const netadr_t *)) {
    // The handlers take the token from the tokenized command, so this must come before the call.
    // No request is sent over the wire; only the reply travels to the peer's socket. The first
    // word is not what picks the handler, the query argument is. An empty result means the request
    // got no answer.
    Cmd_TokenizeString(line);
    query(&peer.adr());
    std::vector<std::string> out;
    for (const std::string &d : peer.ReceiveRaw()) out.push_back(Payload(d));
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Four of the five count: connected, primed and active slots do, the zombie in slot 3 does not.
// Two of the four are bots.
const std::vector<Slot> kPlayers = {
    {0, CS_ACTIVE, "Alpha", 50, 7, false},
    {2, CS_CONNECTED, "^1Red Baron", 999, -3, false},
    {3, CS_ZOMBIE, "Ghost", 10, 1, false},
    {4, CS_PRIMED, "Bot", 0, 12, true},
    {6, CS_ACTIVE, "Delta", 20, 0, true},
};

TEST_F(Query, InfoResponseListsItsKeysInOrder) {
  Peer peer("127.0.0.1");
  ASSERT_TRUE(peer.ok());
  Fill(kPlayers);
  // One private slot takes slot 0 out of the reply: four clients become three, and eight slots
  // become seven.
  Set("sv_privateClients", "1");
  Set("sv_hostname", "Limits Test");
  Set("g_needpass", "1");
  Set("auth", "0");
  Set("g_modversion", "1.2");
  Set("fs_game", "");
  std::vector<std::string> got = Ask(peer, "getinfo abc123", SVC_Info);
  ASSERT_EQ(got.size(), 1u);
  // Slot 0 is private and not counted.
  EXPECT_EQ(got[0],
            "infoResponse\n\\challenge\\abc123\\protocol\\68\\hostname\\Limits Test"
            "\\mapname\\sample\\clients\\3\\bots\\2\\sv_maxclients\\7\\gametype\\0\\pure\\0"
            "\\g_needpass\\1\\auth\\0\\modversion\\1.2");

  // A mod's name is there when one runs; empty settings leave their keys out.
  Set("fs_game", "limitsmod");
  Set("auth", "");
  Set("g_modversion", "");
  // With no private slots slot 0 counts again, which raises clients to 4 and sv_maxclients to 8.
  Set("sv_privateClients", "0");
  got = Ask(peer, "getinfo", SVC_Info);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0],
            "infoResponse\n\\protocol\\68\\hostname\\Limits Test\\mapname\\sample"
            "\\clients\\4\\bots\\2\\sv_maxclients\\8\\gametype\\0\\pure\\0\\g_needpass\\1"
            "\\game\\limitsmod");
}

TEST_F(Query, StatusResponseCarriesTheSettingsTheTokenAndConnectedPlayers) {
  Peer peer("127.0.0.1");
  ASSERT_TRUE(peer.ok());
  Fill(kPlayers);
  const std::string info = Cvar_InfoString(CVAR_SERVERINFO, nullptr);
  // The settings must not hold such a key themselves, or the last check of this test could not
  // show that a request without a token adds none.
  ASSERT_EQ(info.find("challenge"), std::string::npos);
  const std::vector<std::string> got = Ask(peer, "getstatus 77-token", SVC_Status);
  ASSERT_EQ(got.size(), 1u);
  // Each player line is score, ping and quoted name, in slot order; the zombie Ghost is left out.
  EXPECT_EQ(got[0], "statusResponse\n" + info + "\\challenge\\77-token\n" +
                        "7 50 \"Alpha\"\n-3 999 \"^1Red Baron\"\n12 0 \"Bot\"\n0 20 \"Delta\"\n");

  // No token: no key, and an empty server lists nobody.
  TearDown();
  SV_ResetRateLimits();
  const std::vector<std::string> empty = Ask(peer, "getstatus", SVC_Status);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], "statusResponse\n" + info + "\n");
}

TEST_F(Query, StatusStopsListingPlayersWhereTheReplyWouldPassTheLimit) {
  Peer peer("127.0.0.1");
  ASSERT_TRUE(peer.ok());
  // Eight lines of 58 characters each.
  std::vector<Slot> full;
  static const char *const names[8] = {
      "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa0", "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1",
      "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3",
      "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa4", "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa5",
      "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa6", "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa7"};
  for (int i = 0; i < 8; i++) {
    // The smallest integer gives the longest number, 11 characters. With two of them, two spaces,
    // a 31-character name, its quotes and the newline, a line has 58.
    full.push_back({i, CS_ACTIVE, names[i], -2147483647 - 1, -2147483647 - 1, false});
  }
  Fill(full);
  std::string lines[8];
  for (int i = 0; i < 8; i++) {
    lines[i] = std::string("-2147483648 -2147483648 \"") + names[i] + "\"\n";
    ASSERT_EQ(lines[i].size(), 58u);
  }
  const std::string token = "t";
  // Info text length (with the token) 973: seven lines fill the reply exactly; one
  // character more and the seventh stays out too.
  const struct {
    int infoLength;
    // For 973: 15 characters of heading, the info text, a newline and seven lines of 58 make 1395,
    // or 1399 with the four-byte packet prefix. At 974 seven lines would make 1400, and only six
    // are sent.
    int listed;
  } cases[] = {{973, 7}, {974, 6}, {1000, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.infoLength);
    SV_ResetRateLimits();
    // Emptied so that the length measured next does not include the padding of the previous case.
    // An empty setting leaves its key out too, which is why the 13 characters of the key are
    // subtracted separately.
    Set("sv_keywords", "");
    const int bare = static_cast<int>(strlen(Cvar_InfoString(CVAR_SERVERINFO, nullptr)));
    // The key and the token part take 13 and 12 characters. If the bare settings were 300 long,
    // 973 would need 973 - 300 - 25 = 648 letters of padding.
    const int pad = c.infoLength - bare - static_cast<int>(strlen("\\sv_keywords\\")) -
                    static_cast<int>(strlen("\\challenge\\") + token.size());
    // Fails here if the settings alone have grown too long for the case to be built.
    ASSERT_GT(pad, 0);
    Set("sv_keywords", std::string(static_cast<size_t>(pad), 'k').c_str());
    std::string info = Cvar_InfoString(CVAR_SERVERINFO, nullptr);
    info += "\\challenge\\" + token;
    ASSERT_EQ(static_cast<int>(info.size()), c.infoLength);
    const std::vector<std::string> got =
        Ask(peer, ("getstatus " + token).c_str(), SVC_Status);
    ASSERT_EQ(got.size(), 1u);
    std::string expected = "statusResponse\n" + info + "\n";
    for (int i = 0; i < c.listed; i++) expected += lines[i];
    EXPECT_EQ(got[0], expected);
    // Payload has stripped the four-byte out-of-band prefix, which counts towards the packet size.
    EXPECT_LE(got[0].size() + 4, static_cast<size_t>(MAX_PACKETLEN));
  }
}

TEST_F(Query, ATokenOfMoreThan128CharactersGetsNoAnswer) {
  Peer peer("127.0.0.1");
  ASSERT_TRUE(peer.ok());
  const std::string t128(128, 'x');
  const std::string t129(129, 'x');
  for (auto query : {SVC_Status, SVC_Info}) {
    // Both handlers get the same text, since neither depends on the command's own name. One
    // character over the limit drops the whole request; the token is not cut to fit.
    EXPECT_TRUE(Ask(peer, ("getinfo " + t129).c_str(), query).empty());
    const std::vector<std::string> got = Ask(peer, ("getinfo " + t128).c_str(), query);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\\challenge\\" + t128), std::string::npos);
  }
}

TEST_F(Query, TenAnswersASecondPerAddressAndTenPerTenthOfASecondInAll) {
  Peer a("127.0.0.1");
  ASSERT_TRUE(a.ok());
  int answered = 0;
  for (int i = 0; i < 10; i++) {
    // The two kinds take turns, so ten answers in all show that they draw on one bucket for the
    // address.
    answered += static_cast<int>(Ask(a, "getinfo", i % 2 ? SVC_Info : SVC_Status).size());
  }
  EXPECT_EQ(answered, 10);
  EXPECT_TRUE(Ask(a, "getinfo", SVC_Info).empty());
  EXPECT_TRUE(Ask(a, "getstatus", SVC_Status).empty());
  // One second gives back one token and not the whole ten: the first request passes and the second
  // is refused again.
  clockNow += 1000;
  EXPECT_EQ(Ask(a, "getinfo", SVC_Info).size(), 1u);
  EXPECT_TRUE(Ask(a, "getinfo", SVC_Info).empty());

  // Eleven addresses within 100 ms: the shared bucket answers ten.
  clockNow += 5000;
  SV_ResetRateLimits();
  std::vector<std::unique_ptr<Peer>> peers;
  answered = 0;
  for (int i = 0; i < 11; i++) {
    peers.push_back(std::make_unique<Peer>("127.0.3." + std::to_string(i + 1)));
    ASSERT_TRUE(peers.back()->ok());
    // Eleven steps of 9 ms come to 99 ms, so the shared bucket has not yet regained a token when
    // the last address asks. Each address asks once, so its own limit plays no part.
    clockNow += 9;
    answered += static_cast<int>(Ask(*peers.back(), "getstatus", SVC_Status).size());
  }
  EXPECT_EQ(answered, 10);
  clockNow += 100;
  EXPECT_EQ(Ask(*peers.back(), "getstatus", SVC_Status).size(), 1u);
}

TEST_F(Query, ASinglePlayerGameOfAClientProgramAnswersNoQueries) {
  Peer peer("127.0.0.1");
  ASSERT_TRUE(peer.ok());
  // Static because the engine is given a pointer to it. Only its presence matters here, so it
  // stays empty.
  static const comClient_t clientProgram{};
  const struct {
    bool client;
    const char *gametype;
    const char *singlePlayer;
    // Silence needs a client program together with either gametype 2 or an active single-player
    // game. The dedicated server answers even with both set.
    bool answered;
  } cases[] = {
      {false, "2", "1", true},  {true, "2", "0", false}, {true, "0", "1", false},
      {true, "0", "0", true},   {true, "3", "0", true},
  };
  // Set records the values from before the test once; the loop then changes the cvars directly, so
  // that the cases add no further entries to saved_.
  Set("g_gametype", "0");
  Set("ui_singlePlayerActive", "0");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.client ? "client" : "dedicated") + " gametype " + c.gametype +
                 " single player " + c.singlePlayer);
    SV_ResetRateLimits();
    Cvar_SetEx("g_gametype", c.gametype, true);
    Cvar_SetEx("ui_singlePlayerActive", c.singlePlayer, true);
    Com_SetClient(c.client ? &clientProgram : nullptr);
    const size_t info = Ask(peer, "getinfo", SVC_Info).size();
    const size_t status = Ask(peer, "getstatus", SVC_Status).size();
    // Removed right after the two requests, so nothing later runs with the empty client structure
    // installed.
    Com_SetClient(nullptr);
    EXPECT_EQ(info, c.answered ? 1u : 0u);
    EXPECT_EQ(status, c.answered ? 1u : 0u);
  }
}

TEST_F(Query, LimitedRequestsPrintOnlyForDevelopers) {
  Peer a("127.0.0.9");
  ASSERT_TRUE(a.ok());
  // Uses up the address's ten tokens, so each request below is a refused one.
  for (int i = 0; i < 10; i++) {
    Ask(a, "getinfo", SVC_Info);
  }
  {
    // The inner scope ends this capture before the second one starts, so the two texts stay
    // separate.
    dvtest::PrintCapture capture;
    EXPECT_TRUE(Ask(a, "getinfo", SVC_Info).empty());
    EXPECT_TRUE(Ask(a, "getstatus", SVC_Status).empty());
    EXPECT_EQ(capture.text(), "");
  }
  Set("developer", "1");
  dvtest::PrintCapture capture;
  EXPECT_TRUE(Ask(a, "getinfo", SVC_Info).empty());
  EXPECT_TRUE(Ask(a, "getstatus", SVC_Status).empty());
  EXPECT_EQ(capture.text(),
            "SVC_Info: rate limit from 127.0.0.9 exceeded, dropping request\n"
            "SVC_Status: rate limit from 127.0.0.9 exceeded, dropping request\n");
}

}  // namespace
