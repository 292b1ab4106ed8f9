// The server's door as a peer meets it: one dedicated engine in this process on the
// sample level with its socket on 127.0.0.1, and test clients of our own (UDP sockets
// bound to 127.x.y.z) that speak the connectionless texts and the compressed connect
// request through the engine's own message code.
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace {

using dvtest::clockNow;
using dvtest::Peer;
using dvtest::PumpServer;

// The initialiser runs before main, so the server is registered before a test starts; the
// framework takes ownership of the object, and the pointer exists just to hold the result. The
// four slots matter: the private-slot test counts on slots 2 and 3 being the last two, and the bot
// test on "bot3" being the last bot.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new dvtest::ServerEnvironment(
    {.settings = "+set sv_maxclients 4", .vmGame = 1, .map = "sample"}));

// Mind the argument order: protocol comes second here but last in ConnectUserinfo. The extra text
// is appended as it stands, so it has to start with a backslash and hold whole key and value
// pairs.
std::string Userinfo(int challenge, int protocol, int qport, const std::string &extra = "") {
  return dvtest::ConnectUserinfo(challenge, qport, "tester", protocol) + extra;
}

// The tests share one running server, so each starts from what SetUp puts back. A cvar that SetUp
// does not set, such as sv_lanForceRate or sv_minRate, keeps its value into the next test unless
// the test that changed it restores it.
class Door : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh minute on the clock: every bucket has drained.
    clockNow += 120000;
    // Clients left connected by the previous test would shift the slot numbers; several tests
    // expect their first client in slot 0.
    dvtest::FreeSlots();
    Cvar_Set("sv_reconnectlimit", "0");
    Cvar_Set("sv_maxclientsPerIP", "3");
    Cvar_Set("sv_privateClients", "0");
    Cvar_Set("rconPassword", "");
    Cvar_Set("sv_clientTLD", "0");
    ClearFilterRules();
  }
  // No filter file, no rules.
  static void ClearFilterRules() {
    // The file has to go before the sync, or the sync would read the old rules back in. A failure
    // because there is no file is ignored.
    std::remove(FS_BuildOSPath(FS_GetHomePath(), FS_GetCurrentGameDir(), "filter.txt"));
    SV_SyncFilters("filter.txt", nullptr);
  }
};

TEST_F(Door, ChallengeResponseCarriesTheClientNumberAndProtocol) {
  Peer peer("127.0.3.1");
  // The challenge depends on the sender's address, so the expected number is asked for this very
  // peer. A request with an argument gets that argument echoed and the protocol added; a bare
  // request gets the challenge alone.
  const int expected = peer.ChallengeNow();
  EXPECT_EQ(peer.Exchange("getchallenge 4242"),
            "challengeResponse " + std::to_string(expected) + " 4242 71");
  EXPECT_EQ(peer.Exchange("getchallenge"), "challengeResponse " + std::to_string(expected));
}

TEST_F(Door, LegitimateClientConnects) {
  Cvar_Set("sv_lanForceRate", "0");  // loopback counts as a LAN; take the client's rate
  Peer peer("127.0.3.2");
  std::string reply = peer.Exchange("getchallenge 7");
  int challenge = 0;
  ASSERT_EQ(sscanf(reply.c_str(), "challengeResponse %d", &challenge), 1);
  EXPECT_EQ(peer.Connect(Userinfo(challenge, 71, 555, "\\client\\yes")),
            "connectResponse " + std::to_string(challenge));
  // SetUp freed the slots and one client has connected since, so the scan can find no more than
  // one match and does not depend on which slot the server chose.
  const serverClient_t *cl = nullptr;
  for (int i = 0; i < svs.numClients; i++) {
    if (svs.clients[i].state == CS_CONNECTED) cl = &svs.clients[i];
  }
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(cl->netchan.qport, 555);
  EXPECT_EQ(cl->challenge, challenge);
  EXPECT_EQ(cl->longCommands, 1);
  EXPECT_EQ(cl->justConnected, 1);
  EXPECT_EQ(cl->gamestateMessageNum, -1);
  EXPECT_STREQ(cl->name, "tester");
  EXPECT_EQ(cl->rate, 25000);
  // The server's keys replace the handshake's.
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), NET_AdrToString(&peer.adr()));
  // Info_ValueForKey returns an empty string for a missing key, so this checks that the handshake
  // keys are gone from the stored userinfo.
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "challenge"), "");
  EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "qport"), "");
  // SetUp leaves this cvar alone, so it is put back here.
  Cvar_Set("sv_lanForceRate", "1");
}

TEST_F(Door, LegacyProtocolGetsShortCommandsAndTheLegacyChannel) {
  Peer peer("127.0.3.3");
  const int c = peer.ChallengeNow();
  EXPECT_EQ(peer.Connect(Userinfo(c, 68, 9)), "connectResponse " + std::to_string(c));
  const serverClient_t &cl = svs.clients[0];
  EXPECT_EQ(cl.compat, 1);
  EXPECT_TRUE(cl.netchan.compat);
  EXPECT_EQ(cl.longCommands, 0);
}

TEST_F(Door, RefusesBadConnectionsWithTheirTexts) {
  // The loop picks what to send by the text in "what", because the right challenge is known only
  // once the peer has its address. The userinfo in the table is sent unchanged just for "missing
  // challenge"; the other rows build theirs in the loop.
  struct Case {
    const char *what;
    std::string userinfo;  // "%c" stands for the right challenge
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"wrong protocol", Userinfo(0, 70, 1),
       "print\nServer uses protocol version 71 (yours is 70).\n"},
      {"bad challenge", "", "print\nIncorrect challenge, please reconnect.\n"},
      {"missing challenge", "\\name\\x\\protocol\\71\\qport\\1",
       "print\nMissing challenge in userinfo.\n"},
      {"missing protocol", "", "print\nMissing protocol in userinfo.\n"},
      {"missing qport", "", "print\nMissing qport in userinfo.\n"},
      {"banned", Userinfo(0, 71, 1), "print\nBanned.\n"},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A new address for each case keeps one case's rate bucket and filter rule from deciding the
    // next.
    Peer peer("127.0.4." + std::to_string(++n));
    const int good = peer.ChallengeNow();
    std::string info = c.userinfo;
    if (std::string(c.what) == "wrong protocol" || std::string(c.what) == "banned") {
      info = Userinfo(good, std::string(c.what) == "banned" ? 71 : 70, 1);
    } else if (std::string(c.what) == "bad challenge") {
      // Flipping fixed bits gives a number that differs from the right challenge whatever that is,
      // so this case cannot pass by chance.
      info = Userinfo(good ^ 0x1234, 71, 1);
    } else if (std::string(c.what) == "missing protocol") {
      info = "\\challenge\\" + std::to_string(good) + "\\qport\\1";
    } else if (std::string(c.what) == "missing qport") {
      info = "\\challenge\\" + std::to_string(good) + "\\protocol\\71";
    }
    if (std::string(c.what) == "banned") {
      dvtest::PrintCapture quiet;
      // The rule names this peer's own address, so it can be added only after the socket is bound.
      // The challenge sent is the right one, which leaves the filter as the reason for the
      // refusal.
      Cmd_ExecuteString(
          (std::string("filtercmd ip \"") + NET_AdrToString(&peer.adr()) + "\" drop").c_str());
    }
    EXPECT_EQ(peer.Connect(info), c.reply) << c.what;
    ClearFilterRules();
  }
  // A refusal must leave no trace in the client table, or repeated bad requests would fill the
  // server.
  for (int i = 0; i < svs.numClients; i++) {
    EXPECT_EQ(svs.clients[i].state, CS_FREE) << "a refusal took slot " << i;
  }
}

TEST_F(Door, FullServerRefusesTheNextRemotePlayer) {
  // Different addresses keep sv_maxclientsPerIP out of play, so the full table is what stops the
  // late peer. That peer reuses qport 1 of the second client, but from another address, so it does
  // not count as a reconnect.
  for (int i = 0; i < svs.numClients; i++) {
    Peer peer("127.0.5." + std::to_string(i + 1));
    const int c = peer.ChallengeNow();
    ASSERT_EQ(peer.Connect(Userinfo(c, 71, i)), "connectResponse " + std::to_string(c));
  }
  Peer late("127.0.5.99");
  EXPECT_EQ(late.Connect(Userinfo(late.ChallengeNow(), 71, 1)), "print\nServer is full.\n");
}

// A challenge belongs to a period of 16384 ms, the time shifted right by 14, and is accepted in
// its own period and the next. Issued at 16383 (period 0) it still works at 32767 (period 1) but
// not at 32768 (period 2). So it lives at least one full period, and nearly two when issued at the
// start of one.
TEST_F(Door, ChallengeHoldsForOneToTwoPeriods) {
  struct Case {
    int issued, used;
    bool accepted;
  };
  const Case cases[] = {{16383, 16383, true}, {16383, 32767, true}, {16383, 32768, false},
                        {32768, 49151, true}, {0, 16384, true}};
  const int savedTime = svs.time;
  int n = 0;
  for (const Case &c : cases) {
    Peer peer("127.0.6." + std::to_string(++n));
    // The challenge is computed straight from the period number, so the time of issue can be
    // chosen without asking the server at that moment.
    const int challenge = SV_ChallengeFor(&peer.adr(), c.issued >> 14);
    svs.time = c.used;
    const std::string reply = peer.Connect(Userinfo(challenge, 71, n));
    // The real time returns before the slots are freed and the next case starts; svs.time is
    // shared by the whole server.
    svs.time = savedTime;
    EXPECT_EQ(reply, c.accepted ? "connectResponse " + std::to_string(challenge)
                                : "print\nIncorrect challenge, please reconnect.\n")
        << c.issued << " -> " << c.used;
    dvtest::FreeSlots();
  }
}

TEST_F(Door, TooManyConnectionsFromOneAddressCountOnlyCompletedOnes) {
  Cvar_Set("sv_maxclientsPerIP", "2");
  // Three sockets on one address have three different ports, so with their different qports the
  // server sees separate players who share an address.
  std::vector<Peer *> peers;
  for (int i = 0; i < 3; i++) peers.push_back(new Peer("127.0.7.1"));
  const int c0 = peers[0]->ChallengeNow();
  ASSERT_EQ(peers[0]->Connect(Userinfo(c0, 71, 1)), "connectResponse " + std::to_string(c0));
  const int c1 = peers[1]->ChallengeNow();
  // The first one has not sent its first message: it does not count yet.
  ASSERT_EQ(peers[1]->Connect(Userinfo(c1, 71, 2)), "connectResponse " + std::to_string(c1));
  // Clearing the flag by hand stands in for each client's first message, which clears it in the
  // translated-port test. Two completed clients now meet the limit of 2, and the third is refused
  // although slots are free.
  for (int i = 0; i < svs.numClients; i++) svs.clients[i].justConnected = 0;
  EXPECT_EQ(peers[2]->Connect(Userinfo(peers[2]->ChallengeNow(), 71, 3)),
            "print\nToo many connections.\n");
  for (Peer *p : peers) delete p;
}

// The same address and qport make the later requests reconnects. The remaining wait is rounded up
// to whole seconds: 2500 ms into a limit of 3 seconds, 500 ms are left and the text says "1
// second", in the singular.
TEST_F(Door, ReconnectTooSoonIsToldToWait) {
  Cvar_Set("sv_reconnectlimit", "3");
  Peer peer("127.0.8.1");
  const int c = peer.ChallengeNow();
  ASSERT_EQ(peer.Connect(Userinfo(c, 71, 1)), "connectResponse " + std::to_string(c));
  EXPECT_EQ(peer.Connect(Userinfo(c, 71, 1)), "print\nReconnecting, please wait 3 seconds.\n");
  const int saved = svs.time;
  svs.time += 2500;
  EXPECT_EQ(peer.Connect(Userinfo(c, 71, 1)), "print\nReconnecting, please wait 1 second.\n");
  svs.time = saved;
}

TEST_F(Door, ReconnectTakingOverASlotReleasesItsQueueAndDownload) {
  Peer peer("127.0.8.2");
  const int c = peer.ChallengeNow();
  ASSERT_EQ(peer.Connect(Userinfo(c, 71, 77)), "connectResponse " + std::to_string(c));
  serverClient_t &cl = svs.clients[0];
  ASSERT_EQ(cl.state, CS_CONNECTED);
  // The baseline is taken with the client connected and before the two blocks below are allocated,
  // so the count matches again only if the takeover frees both.
  const int before = Z_AvailableMemory();
  cl.queueHead = (svQueuedMessage_t *)Z_Malloc(sizeof(svQueuedMessage_t));
  // The tail points at the "next" field of the last message rather than at the message, so
  // appending writes through it. Head and tail have to be set together.
  cl.queueTail = &cl.queueHead->next;
  // Filling an entry other than the first makes the release walk the array instead of looking at
  // entry 0 alone.
  cl.downloadBlocks[3] = (byte *)Z_Malloc(4096);
  dvtest::ServerHome().write("door_hold.txt", "x");  // any file to hold open
  fileHandle_t f = 0;
  FS_SV_FOpenFileRead("door_hold.txt", &f);
  ASSERT_NE(f, 0);
  cl.download = f;
  EXPECT_EQ(peer.Connect(Userinfo(c, 71, 77)), "connectResponse " + std::to_string(c));
  EXPECT_EQ(cl.state, CS_CONNECTED);
  EXPECT_EQ(Z_AvailableMemory(), before);
  // This rests on a closed handle's number being given out again. If the reconnect had left the
  // download open, its number would still be taken and the second open would get another. The test
  // closes just this second handle; the first belonged to the client.
  fileHandle_t again = 0;
  FS_SV_FOpenFileRead("door_hold.txt", &again);
  EXPECT_EQ(again, f) << "the old download handle was left open";
  FS_FCloseFile(again);
}

// A rate that is missing, not a number, zero or negative becomes 10000 first, and the limits apply
// after that: "-1" with a minimum of 20000 ends at 20000, "0" with a maximum of 4000 at 4000. A
// maximum of 0 means no upper limit, while a minimum of 0 still leaves a floor of 1000, as the
// rate "1" shows.
TEST_F(Door, ClientRateIsClampedIntoTheServerRange) {
  struct Case {
    const char *rate, *minRate, *maxRate;
    int expected;
  };
  const Case cases[] = {
      {"0", "0", "25000", 10000},     {"-5", "0", "25000", 10000},
      {"abc", "0", "25000", 10000},   {"1", "0", "0", 1000},
      {"", "0", "0", 10000},          {"90000", "0", "25000", 25000},
      {"0", "5000", "25000", 10000},  {"3000", "5000", "0", 5000},
      {"0", "0", "4000", 4000},       {"-1", "20000", "0", 20000},
      {"0", "0", "0", 10000},         {"abc", "0", "8000", 8000},
  };
  Cvar_Set("sv_lanForceRate", "0");
  serverClient_t &cl = svs.clients[1];
  for (const Case &c : cases) {
    // The slot is built by hand rather than by a connection. Wiping it is possible because SetUp
    // freed it, so it owns no queue or download that would be lost.
    memset(&cl, 0, sizeof(cl));
    cl.netchan.remoteAddress.type = ADR_IP;
    // A public address, so that the LAN treatment of rates cannot take over.
    const byte remote[4] = {8, 8, 4, 4};
    memcpy(cl.netchan.remoteAddress.ip, remote, 4);
    cl.state = CS_CONNECTED;
    Cvar_Set("sv_minRate", c.minRate);
    Cvar_Set("sv_maxRate", c.maxRate);
    // For an empty rate the key is left out altogether, which makes that row the case of a client
    // that sends no rate at all.
    snprintf(cl.userinfo, sizeof(cl.userinfo), "\\name\\r%s", c.rate[0] ? "\\rate\\" : "");
    if (c.rate[0]) Y_strcat(cl.userinfo, sizeof(cl.userinfo), c.rate);
    SV_ApplyUserinfo(&cl, false, false);
    EXPECT_EQ(cl.rate, c.expected) << "rate '" << c.rate << "' min " << c.minRate << " max "
                                   << c.maxRate;
  }
  // The hand-made client must not reach a later test, and SetUp does not reset these three cvars.
  memset(&cl, 0, sizeof(cl));
  Cvar_Set("sv_minRate", "0");
  Cvar_Set("sv_maxRate", "0");
  Cvar_Set("sv_lanForceRate", "1");
}

TEST_F(Door, RconRunsTheCommandAndReturnsItsOutputInChunks) {
  Cvar_Set("rconPassword", "hunter2");
  Peer peer("127.0.9.1");
  dvtest::PrintCapture log;
  EXPECT_EQ(peer.Exchange("rcon hunter2 echo hello there"), "print\nhello there\n");
  EXPECT_NE(log.text().find("Rcon from 127.0.9.1: echo hello there\n"), std::string::npos);
  // Output longer than one chunk arrives in several "print" packets of at most 1007
  // characters each, together the whole text.
  std::string expected;
  // Forty values of 60 characters make 2400 characters before names and line ends are counted,
  // more than two chunks of 1007 can hold, so the reply has to be split.
  for (int i = 0; i < 40; i++) {
    Cvar_Set(("door_chunk_" + std::to_string(i)).c_str(), std::string(60, 'a' + i % 26).c_str());
  }
  // The steps of an exchange are done one by one here, because the test needs each reply packet
  // separately.
  ASSERT_TRUE(peer.SendOOB("rcon hunter2 cvarlist door_chunk_*"));
  PumpServer();
  const std::vector<std::string> got = peer.ReceiveTexts();
  ASSERT_GE(got.size(), 2u);
  std::string all;
  // The "print\n" header is six characters and is repeated in each packet, so it is cut off before
  // joining. A value may be split across two packets, and its run of 60 letters is found only if
  // the chunks join in order with nothing lost.
  for (const std::string &g : got) {
    ASSERT_EQ(g.compare(0, 6, "print\n"), 0);
    EXPECT_LE(g.size() - 6, 1007u);
    all += g.substr(6);
  }
  for (int i = 0; i < 40; i++) {
    EXPECT_NE(all.find(std::string(60, 'a' + i % 26)), std::string::npos);
  }
  EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << "the password reached the log";
}

// Changing a password over rcon must not write the new one into the log.
TEST_F(Door, RconLogHidesNewValuesOfPrivateCvars) {
  Cvar_Set("rconPassword", "hunter2");
  Peer peer("127.0.9.4");
  dvtest::PrintCapture log;
  // This changes the password the server checks, so the next request has to log in with the new
  // one. The two requests also cover both ways to assign a cvar: through "set" and by its bare
  // name.
  peer.Exchange("rcon hunter2 set rconPassword swordfish");
  EXPECT_EQ(Cvar_VariableString("rconPassword"), std::string("swordfish"));
  EXPECT_NE(log.text().find("Rcon from 127.0.9.4: set rconPassword <hidden>\n"), std::string::npos)
      << log.text();
  peer.Exchange("rcon swordfish rconPassword \"hunter2\"");
  EXPECT_EQ(Cvar_VariableString("rconPassword"), std::string("hunter2"));
  // Neither password may appear anywhere in the log, whether sent as the login or as the new
  // value.
  EXPECT_EQ(log.text().find("swordfish"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();
}

TEST_F(Door, RconQuotedPasswordRunsTheTextAfterTheClosingQuote) {
  Cvar_Set("rconPassword", "two words");
  Peer peer("127.0.9.2");
  // The closing quote ends the password even though it contains a space. The quotes around the
  // echoed word are gone because the command text is split into arguments when it runs.
  EXPECT_EQ(peer.Exchange("rcon \"two words\" echo \"quoted\" ok"), "print\nquoted ok\n");
}

TEST_F(Door, RconWrongPasswordIsRefusedAndTheGlobalBucketHolds) {
  Peer none("127.0.9.3");
  EXPECT_EQ(none.Exchange("rcon guess echo x"), "print\nNo rconpassword set on the server.\n");
  // The bucket has to be empty before the guesses start, since the check after the loop wants a
  // burst of exactly 10.
  clockNow += 5000;
  Cvar_Set("rconPassword", "hunter2");
  dvtest::PrintCapture log;
  // Ten wrong guesses from ten addresses are answered; the eleventh, from a fresh
  // address, meets the global bucket and gets nothing.
  for (int i = 0; i < 10; i++) {
    // With one guess per address no single address comes near a limit of its own, so what stops
    // the eleventh guess is the bucket they share.
    Peer p("127.0.10." + std::to_string(i + 1));
    EXPECT_EQ(p.Exchange("rcon wrong" + std::to_string(i) + " quit"), "print\nBad rconpassword.\n");
  }
  EXPECT_EQ(SV_RconBadPasswordBurst(), 10);
  Peer eleventh("127.0.10.11");
  // "(nothing)" is what Exchange returns when no reply came. The silence is deliberate: a refused
  // guess gets no text to tell it apart from a lost packet.
  EXPECT_EQ(eleventh.Exchange("rcon wrong echo x"), "(nothing)");
  // The right password still works while guessers are held back.
  EXPECT_EQ(eleventh.Exchange("rcon hunter2 echo fine"), "print\nfine\n");
  EXPECT_NE(log.text().find("Bad rcon from 127.0.10.1: quit\n"), std::string::npos);
  EXPECT_EQ(log.text().find("wrong"), std::string::npos) << "a guessed password was logged";
  // One second drains enough for at least one more bad guess to be answered.
  clockNow += 1000;
  EXPECT_EQ(eleventh.Exchange("rcon wrong echo x"), "print\nBad rconpassword.\n");
}

TEST_F(Door, AuthPacketsFromStrangersAreRationed) {
  Peer peer("127.0.11.1");
  dvtest::PrintCapture log;
  // The thirty packets wait in the socket and are read with clockNow unchanged, so the bucket has
  // no time to drain between them and the count is exact: ten logged, twenty dropped.
  for (int i = 0; i < 30; i++) ASSERT_TRUE(peer.SendOOB("AUTH:SV hello"));
  PumpServer();
  size_t count = 0;
  // Moving one character past each match keeps the search from finding the same line again.
  for (size_t at = 0; (at = log.text().find("AUTH not from the Auth Server!\n", at)) !=
                      std::string::npos;
       at++) {
    count++;
  }
  EXPECT_EQ(count, 10u);
}

TEST_F(Door, HalfOpenConnectionIsDroppedSilentlyAndPenalised) {
  Peer peer("127.0.12.1");
  const int c = peer.ChallengeNow();
  ASSERT_EQ(peer.Connect(Userinfo(c, 71, 5)), "connectResponse " + std::to_string(c));
  // The bucket is fetched before the frames run, so the penalty before and after can be compared
  // on the same object.
  addressBucket_t *b = SV_BucketForAddress(&peer.adr(), 1000);
  ASSERT_NE(b, nullptr);
  const int penalty = b->penalty;
  dvtest::PrintCapture quiet;
  // Ninety frames of 50 ms are 4500 ms in which the client never sends its first message. It then
  // goes straight to free, and its address pays: the penalty rises by one and the burst is set to
  // ten times the new penalty, 10 for a penalty of 1.
  for (int i = 0; i < 90; i++) SV_Frame(50);
  EXPECT_EQ(svs.clients[0].state, CS_FREE);
  EXPECT_EQ(b->penalty, penalty + 1);
  EXPECT_EQ(b->bucket.burst, 10 * b->penalty);
}

TEST_F(Door, SequencedPacketFromATranslatedPortIsAccepted) {
  Peer peer("127.0.13.1");
  const int c = peer.ChallengeNow();
  // Protocol 68 selects the legacy channel, whose plain header can be written by hand below.
  ASSERT_EQ(peer.Connect(Userinfo(c, 68, 321)), "connectResponse " + std::to_string(c));
  serverClient_t &cl = svs.clients[0];
  // Zeroed so that the later comparison with svs.time proves that this packet was taken as the
  // client's.
  cl.lastPacketTime = 0;
  // A legacy-channel packet: sequence 1, qport, then the message.
  Peer moved("127.0.13.1");
  byte data[64];
  msg_t msg;
  // The out-of-band mode writes whole plain bytes rather than compressed bits, which the channel
  // header needs. The first long is 1 and not the four 0xff bytes of a connectionless packet, so
  // the server treats it as sequenced.
  MSG_InitOOB(&msg, data, sizeof(data) - MSG_SPARE_BYTES);
  MSG_WriteLong(&msg, 1);
  MSG_WriteShort(&msg, 321);
  MSG_WriteLong(&msg, 0);
  MSG_WriteLong(&msg, 0);
  dvtest::PrintCapture log;
  ASSERT_TRUE(moved.SendRaw(std::string(reinterpret_cast<char *>(data), (size_t)msg.cursize)));
  PumpServer();
  EXPECT_NE(log.text().find("SV_PacketEvent: fixing up a translated port\n"), std::string::npos);
  EXPECT_EQ(cl.netchan.remoteAddress.port, moved.adr().port);
  EXPECT_EQ(cl.lastPacketTime, svs.time);
  EXPECT_EQ(cl.justConnected, 0);
}

// A text of up to 1022 characters goes to both kinds of client; one of 1023 goes only to a client
// with longCommands set and is skipped for the other without using a sequence number. A null
// client means a broadcast.
TEST_F(Door, ReliableTextLengthRuleAndOverflowDrop) {
  serverClient_t &shortOnly = svs.clients[0];
  serverClient_t &longOk = svs.clients[1];
  shortOnly.state = CS_PRIMED;
  longOk.state = CS_PRIMED;
  longOk.longCommands = 1;
  SV_SendReliableText(nullptr, std::string(1022, 'x').c_str());
  EXPECT_EQ(shortOnly.reliableSequence, 1);
  EXPECT_EQ(longOk.reliableSequence, 1);
  SV_SendReliableText(nullptr, std::string(1023, 'y').c_str());
  EXPECT_EQ(shortOnly.reliableSequence, 1);
  EXPECT_EQ(longOk.reliableSequence, 2);
  dvtest::PrintCapture log;
  // Nothing acknowledges these commands, so the queue fills until the server drops the client. The
  // state test ends the loop at that drop, and the cap of 130 ends it should no drop come.
  for (int i = 0; i < 130 && shortOnly.state == CS_PRIMED; i++) {
    SV_SendReliableText(&shortOnly, "cmd");
  }
  EXPECT_EQ(shortOnly.state, CS_ZOMBIE);
  EXPECT_NE(log.text().find("===== pending server commands =====\n"), std::string::npos);
  EXPECT_NE(log.text().find("cmd   129: cmd\n"), std::string::npos);
}

TEST_F(Door, BroadcastPrintIsLoggedOnOneLine) {
  dvtest::PrintCapture log;
  SV_SendReliableText(nullptr, "print \"a\nb\n\"");
  // Line ends inside the text are logged as a backslash and an n, so one broadcast stays one log
  // line; just the final line end is real.
  EXPECT_NE(log.text().find("broadcast: print \"a\\nb\\n\"\n"), std::string::npos);
}

TEST_F(Door, FramesRunInStepsOfTheFrameLength) {
  const int residual = level.timeResidual;
  const int start = level.time;
  // Time left over from earlier frames would be added to the 120 ms, so it is cleared first. Whole
  // frames then use up 100 ms, and the remaining 20 ms are carried to the next call.
  level.timeResidual = 0;
  SV_Frame(120);
  EXPECT_EQ(level.time - start, 100);
  EXPECT_EQ(level.timeResidual, 20);
  Cvar_Set("timescale", "0.01");
  dvtest::PrintCapture log;
  // The server frame itself raises a timescale that is too small, here from 0.01 to 0.02, and
  // writes the corrected value back to the cvar.
  SV_Frame(1);
  EXPECT_STREQ(Cvar_VariableString("timescale"), "0.020000");
  Cvar_Set("timescale", "1");
  level.timeResidual = residual;
}

}  // namespace

namespace {

// Builds the file image: first each row's start and end address as big-endian 32-bit numbers, then
// the country codes in the same row order. A row takes ten bytes, so two rows give 16 bytes of
// ranges and 4 of codes. For example 0x51000fff is written as 51 00 0f ff.
std::string Ip4db(const std::vector<std::tuple<uint32_t, uint32_t, std::string>> &rows) {
  std::string out;
  for (const auto &r : rows) {
    for (uint32_t v : {std::get<0>(r), std::get<1>(r)}) {
      out += (char)(v >> 24);
      out += (char)(v >> 16);
      out += (char)(v >> 8);
      out += (char)v;
    }
  }
  for (const auto &r : rows) out += std::get<2>(r);
  return out;
}

// The lookup loads the database if none is in memory, so a call here can also trigger the file
// read. An empty result means that no country was found.
std::string CodeOf(const char *address) {
  netadr_t a{};
  NET_StringToAdr(address, &a, ADR_IP);
  char tld[8];
  SV_CountryForAddress(&a, tld, sizeof(tld));
  return tld;
}

TEST_F(Door, CountryDatabaseFindsRangesAndRefusesBadFiles) {
  // Forgets the loaded table and any earlier refusal, so the next lookup reads the file again.
  SV_FreeIP4DB();
  // 15 bytes: refused, and tried again at the next lookup.
  dvtest::ServerHome().write("ip4db.dat", std::string(15, 'x'));
  EXPECT_EQ(CodeOf("80.1.2.3"), "");
  dvtest::ServerHome().write("ip4db.dat", Ip4db({{0x50000000u, 0x50ffffffu, "DE"},
                                    {0x51000000u, 0x51000fffu, "FR"}}));
  dvtest::PrintCapture log;
  const struct {
    const char *address, *code;
  } cases[] = {{"80.1.2.3", "DE"}, {"80.255.255.255", "DE"}, {"81.0.15.255", "FR"},
               {"81.0.16.0", ""},  {"200.1.1.1", ""},       {"79.255.255.255", ""},
               {"192.168.1.5", "**"}};
  for (const auto &c : cases) EXPECT_EQ(CodeOf(c.address), c.code) << c.address;
  EXPECT_NE(log.text().find("ip4db: 2 entries loaded\n"), std::string::npos);
  EXPECT_STREQ(SV_CountryName("DE"), "Germany");
  EXPECT_STREQ(SV_CountryName("QA"), "Qatar");
  EXPECT_STREQ(SV_CountryName(""), "Unknown Location");
  // Country codes are matched in upper case only.
  EXPECT_STREQ(SV_CountryName("de"), "Unknown Location");

  // Overlapping ranges: the table is refused and not read again this run.
  SV_FreeIP4DB();
  // The second range starts at 0x50800000, before the first ends at 0x50ffffff. Entries are
  // numbered from 0 in the message, so #1 is the second row.
  dvtest::ServerHome().write("ip4db.dat", Ip4db({{0x50000000u, 0x50ffffffu, "DE"},
                                    {0x50800000u, 0x51000fffu, "FR"}}));
  log.clear();
  EXPECT_EQ(CodeOf("80.1.2.3"), "");
  EXPECT_NE(log.text().find("^3invalid ip4db entry #1: range=[50800000..51000fff], tld=FR\n"),
            std::string::npos);
  // A good file alone does not help: the refusal is remembered until SV_FreeIP4DB clears it,
  // unlike the 15-byte file above, which was simply tried again.
  dvtest::ServerHome().write("ip4db.dat", Ip4db({{0x50000000u, 0x50ffffffu, "DE"}}));
  EXPECT_EQ(CodeOf("80.1.2.3"), "");
  SV_FreeIP4DB();
  EXPECT_EQ(CodeOf("80.1.2.3"), "DE");
  SV_FreeIP4DB();
}

TEST_F(Door, PrivateSlotsOpenOnlyWithThePrivatePassword) {
  Cvar_Set("sv_privateClients", "2");
  Cvar_Set("sv_privatePassword", "inner");
  int n = 0;
  // Connects a new peer and returns the slot it got, recognised by its unique qport. The result is
  // -1 for a full server and -2 for any other answer, so an unexpected refusal cannot pass as
  // "full".
  auto slotOf = [&](const std::string &extra) {
    Peer peer("127.0.15." + std::to_string(++n));
    const int c = peer.ChallengeNow();
    const std::string reply = peer.Connect(Userinfo(c, 71, n, extra));
    for (int i = 0; i < svs.numClients; i++) {
      if (svs.clients[i].state == CS_CONNECTED && svs.clients[i].netchan.qport == n) return i;
    }
    return reply == "print\nServer is full.\n" ? -1 : -2;
  };
  // The two private slots are the first ones, so public players start at slot 2. A wrong password
  // is no refusal but makes the player a public one, who takes slot 3. The next public player
  // finds the server full although slots 0 and 1 are still free for the right password.
  EXPECT_EQ(slotOf(""), 2);
  EXPECT_EQ(slotOf("\\password\\wrong"), 3);
  EXPECT_EQ(slotOf(""), -1);
  EXPECT_EQ(slotOf("\\password\\inner"), 0);
  EXPECT_EQ(slotOf("\\password\\inner"), 1);
  Cvar_Set("sv_privatePassword", "");
}

}  // namespace

namespace {

TEST_F(Door, CountryCodeOfALocalNetworkPlayerIsLan) {
  Cvar_Set("sv_clientTLD", "1");
  Peer peer("127.0.16.1");
  const int c = peer.ChallengeNow();
  ASSERT_EQ(peer.Connect(Userinfo(c, 71, 16)), "connectResponse " + std::to_string(c));
  // A loopback address counts as local, so the code is "**" and the name "LAN", whatever the
  // country database holds. The code is also written into the userinfo.
  EXPECT_STREQ(svs.clients[0].tld, "**");
  EXPECT_STREQ(svs.clients[0].countryName, "LAN");
  EXPECT_STREQ(Info_ValueForKey(svs.clients[0].userinfo, "tld"), "**");
}

}  // namespace

namespace {

TEST_F(Door, RconWorksWithoutARunningServerWhileQueriesDoNot) {
  Cvar_Set("rconPassword", "hunter2");
  Peer peer("127.0.17.1");
  Cvar_Set("sv_running", "0");
  const std::string rcon = peer.Exchange("rcon hunter2 echo alive");
  const std::string challenge = peer.Exchange("getchallenge");
  // Both replies are stored first and the server is marked as running again before they are
  // checked, so the flag is off for just the two exchanges.
  Cvar_Set("sv_running", "1");
  EXPECT_EQ(rcon, "print\nalive\n");
  EXPECT_EQ(challenge, "(nothing)");
}

TEST_F(Door, SilentClientsTimeOutAndZombiesAreFreed) {
  serverClient_t &quiet = svs.clients[0];
  serverClient_t &zombie = svs.clients[1];
  quiet.state = CS_CONNECTED;
  quiet.netchan.remoteAddress.type = ADR_LOOPBACK;
  // One millisecond past the limit, so the client is overdue from the first frame on; the frames
  // below add no time.
  quiet.lastPacketTime = svs.time - 1000 * Cvar_VariableIntegerValue("sv_timeout") - 1;
  zombie.state = CS_ZOMBIE;
  zombie.lastPacketTime = svs.time - 1000 * Cvar_VariableIntegerValue("sv_zombietime") - 1;
  dvtest::PrintCapture log;
  // The line about the freed zombie is a developer message and is printed only while this is on.
  Cvar_Set("developer", "1");
  // An overdue client is not dropped at once: each frame raises timeoutCount, and the drop comes
  // on the sixth. It then goes to free directly, without a time as a zombie.
  for (int i = 1; i <= 5; i++) {
    SV_Frame(0);
    EXPECT_EQ(quiet.state, CS_CONNECTED) << "dropped after " << i << " frames";
    EXPECT_EQ(quiet.timeoutCount, i);
  }
  SV_Frame(0);
  Cvar_Set("developer", "0");
  EXPECT_EQ(quiet.state, CS_FREE);
  EXPECT_EQ(zombie.state, CS_FREE);
  EXPECT_NE(log.text().find("Going from CS_ZOMBIE to CS_FREE for client 1\n"), std::string::npos);
}

}  // namespace

namespace {

// The host's own client on a server full of bots takes the last bot's slot.
TEST_F(Door, LocalClientEvictsTheLastBotOfAFullServer) {
  for (int i = 0; i < svs.numClients; i++) {
    svs.clients[i].state = CS_ACTIVE;
    svs.clients[i].netchan.remoteAddress.type = ADR_BOT;
    Y_strncpyz(svs.clients[i].name, ("bot" + std::to_string(i)).c_str(), 32);
  }
  // The test peers speak over UDP, so the local client's request is built by hand and given to the
  // server directly. The challenge 5 was never issued; a loopback client is accepted without a
  // valid one.
  const std::string text = std::string(4, '\xff') +
                           "connect \"\\name\\host\\qport\\44\\protocol\\71\\challenge\\5\"";
  byte data[512 + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_InitOOB(&msg, data, 512);
  MSG_WriteData(&msg, text.c_str(), (int)text.size() + 1);
  // Compression starts at byte 12: the four 0xff bytes and the eight of "connect " stay readable,
  // so the server can recognise the command before it unpacks the rest.
  ASSERT_TRUE(Huff_Compress(&msg, 12));
  netadr_t local{};
  local.type = ADR_LOOPBACK;
  dvtest::PrintCapture log;
  SV_PacketEvent(&local, &msg);
  const int last = svs.numClients - 1;
  EXPECT_EQ(svs.clients[last].state, CS_CONNECTED);
  EXPECT_STREQ(svs.clients[last].name, "host");
  EXPECT_EQ(svs.clients[last].rate, 0) << "the host's own client is never rate-limited";
  EXPECT_STREQ(Info_ValueForKey(svs.clients[last].userinfo, "ip"), "localhost");
  for (int i = 0; i < last; i++) EXPECT_EQ(svs.clients[i].state, CS_ACTIVE);
  // Every other client heard why the bot left.
  EXPECT_STREQ(svs.clients[0].reliableCommands[1], "print \"bot3^7 only bots on server\n\"");
  // The server's answer went into the loopback queue, where nobody reads it; it is cleared so that
  // it does not turn up in a later test.
  NET_ResetQueues();
}

}  // namespace

namespace {

TEST_F(Door, JoinMessageNamesTheNewcomersCountry) {
  struct Case {
    const char *tld, *queued, *expected;
  };
  const Case cases[] = {
      {"DE", "print \"Bob connected\n\"", "print \"Bob ^7connected (^1DE^7, Germany)\n\""},
      {"", "print \"Bob connected\n\"", "print \"Bob ^7connected (Unknown Location)\n\""},
      {"DE", "print \"Bob joined\n\"", "print \"Bob joined\n\""},
  };
  for (const Case &c : cases) {
    serverClient_t &listener = svs.clients[0];
    // Wiping the slot sets its sequence back to 0, so the two texts of each round land at indices
    // 1 and 2.
    memset(&listener, 0, sizeof(listener));
    listener.state = CS_PRIMED;
    int32_t noted[MAX_CLIENTS_LIMIT] = {0};
    SV_SendReliableText(&listener, "print \"earlier connected\n\"");
    // Marks how far the listener's queue had got before the newcomer's texts. SV_AmendJoinMessages
    // changes only what was queued after this number, so the text at index 1 stays as it was
    // although it also ends in "connected". A text of another form, such as "joined", is left
    // alone too.
    noted[0] = listener.reliableSequence;
    SV_SendReliableText(&listener, c.queued);
    serverClient_t &newcomer = svs.clients[1];
    Y_strncpyz(newcomer.tld, c.tld, sizeof(newcomer.tld));
    newcomer.countryName = SV_CountryName(c.tld);
    SV_AmendJoinMessages(noted, &newcomer);
    EXPECT_STREQ(listener.reliableCommands[2], c.expected);
    EXPECT_STREQ(listener.reliableCommands[1], "print \"earlier connected\n\"")
        << "a message queued before the connection was changed";
  }
}

}  // namespace

namespace {

TEST_F(Door, ConnectionlessCommandsAreDispatchedByTheirFirstWordInAnyCase) {
  struct Case {
    const char *sent, *replyStart;
  };
  const Case cases[] = {
      {"GetInfo abc", "infoResponse\n\\challenge\\abc\\"},
      {"getstatus abc", "statusResponse\n"},
      {"GETCHALLENGE 3", "challengeResponse "},
      {"disconnect", "(nothing)"},
      {"nonsense here", "(nothing)"},
  };
  int n = 0;
  for (const Case &c : cases) {
    Peer peer("127.0.18." + std::to_string(++n));
    const std::string reply = peer.Exchange(c.sent);
    // Only the start is compared, because the rest of an info, status or challenge reply depends
    // on the server's state. A reply shorter than the expected start fails as well.
    EXPECT_EQ(reply.compare(0, strlen(c.replyStart), c.replyStart), 0) << c.sent << " -> " << reply;
  }
  // Five bytes or fewer are no packet at all.
  Peer tiny("127.0.18.99");
  ASSERT_TRUE(tiny.SendRaw(std::string(4, '\xff') + "g"));
  PumpServer();
  EXPECT_TRUE(tiny.ReceiveTexts(20).empty());
}

}  // namespace
