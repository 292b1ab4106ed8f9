// What the server frame and the packet door do around the channel and the snapshots:
// pings, sequenced packets handed to their slot, pacing of queued data and downloads,
// heartbeats to masters, and the final message at shutdown.
#include <arpa/inet.h>

#include <cstring>

#include "common/core/sys.h"
#include "tests/server/netsnap/netsnap_test.h"

namespace netsnap {
namespace {

constexpr int kChallenge = 0x2468ace1;

class Frame : public SlotTest {
 protected:
  // The base teardown runs first. The server settings are then put back by hand because cvars
  // outlive a test: a leftover "dedicated" 2 or master name would make later tests send
  // heartbeats.
  void TearDown() override {
    SlotTest::TearDown();
    Cvar_Set("dedicated", "1");
    for (int i = 1; i <= 5; i++) Cvar_Set(("sv_master" + std::to_string(i)).c_str(), "");
  }
};

// The bytes of a sequenced client packet of the current protocol.
std::string ClientPacket(int sequence, int qport, int challenge, const std::vector<int> &words) {
  // The spare bytes lie beyond the MAX_MSGLEN the message is told about, as in the other message
  // buffers of these tests.
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  for (int w : words) MSG_WriteLong(&msg, w);
  MSG_WriteByte(&msg, clc_EOF);
  // Ten header bytes come before the message: sequence in 0 to 3, qport in 4 and 5 with the low
  // byte first, check word in 6 to 9.
  std::string p(10, '\0');
  Com_WriteLE32(reinterpret_cast<byte *>(&p[0]), static_cast<uint32_t>(sequence));
  p[4] = static_cast<char>(qport & 0xff);
  p[5] = static_cast<char>(qport >> 8);
  const uint32_t c = static_cast<uint32_t>(challenge);
  // The check word is the challenge XOR (challenge * sequence), computed unsigned so that the
  // product wraps instead of overflowing. For sequence 1 the two halves are equal and the word is
  // 0; from sequence 2 on it depends on the challenge.
  Com_WriteLE32(reinterpret_cast<byte *>(&p[6]), c ^ (c * static_cast<uint32_t>(sequence)));
  p.append(reinterpret_cast<char *>(data), static_cast<size_t>(msg.cursize));
  return p;
}

TEST_F(Frame, PingIsTheMeanTimeTheClientTookToAcknowledge) {
  struct Acked {
    int sent, acked;
  };
  struct Case {
    std::vector<Acked> frames;
    int ping;
  };
  // No acknowledged frame gives 999. The second case is (100 + 50 + 30) / 3 = 60. The third took
  // 2500 ms and is capped at 999, and an acknowledgement in the same millisecond is a true 0, not
  // a missing value.
  const Case cases[] = {
      {{}, 999},
      {{{1000, 1100}, {2000, 2050}, {3000, 3030}}, 60},
      {{{1000, 3500}}, 999},
      {{{5000, 5000}}, 0},
  };
  for (const Case &c : cases) {
    serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 7, kChallenge, false);
    int k = 0;
    for (const Acked &a : c.frames) {
      cl->frames[k].messageSent = a.sent;
      cl->frames[k].messageAcked = a.acked;
      // Leaving gaps between the filled frames shows that the mean divides by the acknowledged
      // frames alone: the untouched ones between them are zero and must not pull it down.
      k += 5;
    }
    SV_Frame(0);
    EXPECT_EQ(cl->ping, c.ping);
    // The ping has to reach the game's player state too, not just the server's slot.
    EXPECT_EQ(SV_PlayerStateForClient(0)->ping, c.ping);
  }
  // A client not yet in the world: 999, and the game's player state is left alone.
  SV_PlayerStateForClient(1)->ping = 123;
  serverClient_t *cl = SetUpSlot(1, peer, CS_CONNECTED, 8, kChallenge, false);
  cl->frames[0].messageSent = 1000;
  cl->frames[0].messageAcked = 1010;
  SV_Frame(0);
  EXPECT_EQ(cl->ping, 999);
  EXPECT_EQ(SV_PlayerStateForClient(1)->ping, 123);
  // The player states belong to the running level, not to this test, so the values written here
  // are cleared again.
  SV_PlayerStateForClient(0)->ping = 0;
  SV_PlayerStateForClient(1)->ping = 0;
}

TEST_F(Frame, SequencedPacketsReachTheirSlotThroughTheChannel) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 901, kChallenge, false);
  // A message the parser ignores: it acknowledges a sequence never sent.
  const std::vector<int> words = {level.serverId, 1000, 0};
  // Set into the past so that the packet's arrival is visible: an accepted packet moves it to
  // svs.time, a refused one leaves the 5000 ms gap.
  cl->lastPacketTime = svs.time - 5000;
  peer.SendRaw(ClientPacket(1, 901, kChallenge, words));
  PumpServer();
  EXPECT_EQ(cl->netchan.incomingSequence, 1);
  EXPECT_EQ(cl->lastPacketTime, svs.time);

  // A wrong check word is not the client's: nothing changes.
  cl->lastPacketTime = svs.time - 5000;
  // Sequence 2 is newer than 1, so only the check word, built from a challenge with one bit
  // flipped, can be the reason for the refusal.
  peer.SendRaw(ClientPacket(2, 901, kChallenge ^ 1, words));
  PumpServer();
  EXPECT_EQ(cl->netchan.incomingSequence, 1);
  EXPECT_EQ(cl->lastPacketTime, svs.time - 5000);

  // The same client behind a translator that changed its port.
  cl->netchan.remoteAddress.port = htons(static_cast<uint16_t>(ntohs(peer.adr().port) + 1));
  dvtest::PrintCapture out;
  // The stored port is now one off the sender's, so the slot has to be recognised by its qport
  // 901. Sequence 3 skips the refused 2; the channel accepts a gap as long as the number grows.
  peer.SendRaw(ClientPacket(3, 901, kChallenge, words));
  PumpServer();
  EXPECT_EQ(cl->netchan.incomingSequence, 3);
  EXPECT_EQ(cl->netchan.remoteAddress.port, peer.adr().port);
  // The text is part of the check, so rewording this print in the server breaks the test.
  EXPECT_NE(out.text().find("SV_PacketEvent: fixing up a translated port\n"), std::string::npos);

  // A zombie's packets pass its channel and are then ignored.
  cl->state = CS_ZOMBIE;
  cl->lastPacketTime = svs.time - 5000;
  peer.SendRaw(ClientPacket(4, 901, kChallenge, words));
  PumpServer();
  EXPECT_EQ(cl->netchan.incomingSequence, 4);
  EXPECT_EQ(cl->lastPacketTime, svs.time - 5000);
}

TEST_F(Frame, DownloadPassesArePacedToTheDownloadRate) {
  // The file must outlast the table: five of the seven calls send a block of about 1 KB, well
  // under 40000 bytes.
  ServerHome().write("dltest/paced.pk3", std::string(40000, 'p'));
  const std::string refs = Cvar_VariableString("sv_referencedPakNames");
  // The pak is added to the referenced list without its extension, while downloadName below
  // carries the full file name. The old list is kept in refs and put back at the end.
  Cvar_Set("sv_referencedPakNames", (refs + " dltest/paced").c_str());
  serverClient_t *cl = SetUpSlot(0, peer, CS_CONNECTED, 9, kChallenge, false);
  Y_strncpyz(cl->downloadName, "dltest/paced.pk3", sizeof(cl->downloadName));
  struct Case {
    const char *dlRate;
    int advance;  // ms before the call
    int wait;
    int blocks;  // messages the call sent
  };
  // 100 KB a second: one block of 1 KB every 10 ms.
  const Case cases[] = {
      {"100", 0, 10, 1}, {"100", 0, 11, 0}, {"100", 9, 2, 0}, {"100", 1, 10, 1},
      {"50", 20, 20, 1}, {"0", 0, 0, 1},    {"0", 0, 0, 1},
  };
  // The due time is server-wide, so a value left by an earlier download could hold back the first
  // block.
  svs.nextDownloadTime = 0;
  dvtest::PrintCapture quiet;
  for (const Case &c : cases) {
    Cvar_Set("sv_dlRate", c.dlRate);
    // Time moves only through clockNow, which keeps the expected waits exact however slow the
    // machine is.
    clockNow += c.advance;
    const int wait = SV_MsecUntilNextPacket();
    EXPECT_EQ(wait, c.wait) << "rate " << c.dlRate << " after " << c.advance;
    EXPECT_EQ(peer.ReceiveRaw(5).size(), static_cast<size_t>(c.blocks))
        << "rate " << c.dlRate << " after " << c.advance;
  }
  Cvar_Set("sv_dlRate", "100");
  Cvar_Set("sv_referencedPakNames", refs.c_str());
}

TEST_F(Frame, HeartbeatsGoToTheMastersOnlyForAPublicServer) {
  // An ordinary local socket plays the master, so the heartbeat can be read back byte for byte.
  // Its port is in network order and needs ntohs before it goes into the name.
  Peer master("127.0.0.1");
  ASSERT_TRUE(master.ok());
  const std::string name = "127.0.0.1:" + std::to_string(ntohs(master.adr().port));
  Cvar_Set("sv_master1", name.c_str());
  // The .invalid domain is reserved and does not resolve, which covers a failed lookup beside a
  // working one.
  Cvar_Set("sv_master2", "master.invalid");
  const std::string heartbeat = std::string(4, '\xff') + "heartbeat YorvelBrask-1\n";

  // The heartbeat is made due now, so that "dedicated" is the only thing left that can hold it
  // back.
  svs.nextHeartbeatTime = svs.time;
  SV_SendHeartbeats();
  EXPECT_TRUE(master.ReceiveRaw().empty()) << "\"dedicated\" 1 sends none";

  Cvar_Set("dedicated", "2");
  {
    dvtest::PrintCapture out;
    svs.nextHeartbeatTime = svs.time;
    SV_Frame(0);
    EXPECT_EQ(master.ReceiveRaw(), std::vector<std::string>{heartbeat});
    EXPECT_NE(out.text().find("Resolving " + name + " (IPv4)\n" + name + " resolved to " + name +
                              "\n"),
              std::string::npos)
        << out.text();
    EXPECT_NE(out.text().find("Sending heartbeat to " + name + "\n"), std::string::npos);
    EXPECT_NE(out.text().find("Resolving master.invalid (IPv4)\n"), std::string::npos);
    EXPECT_NE(out.text().find("master.invalid has no IPv4 address.\n"), std::string::npos);
    // A master that failed to resolve is passed over without stopping the heartbeat to the other
    // one.
    EXPECT_EQ(out.text().find("Sending heartbeat to master.invalid"), std::string::npos);
    EXPECT_EQ(out.text().find("IPv6"), std::string::npos) << "IPv6 is not enabled";
  }
  EXPECT_EQ(svs.nextHeartbeatTime, svs.time + 300000);
  SV_SendHeartbeats();
  EXPECT_TRUE(master.ReceiveRaw().empty()) << "the next one is due in five minutes";
  {
    // Names are resolved again only when changed or after a day.
    dvtest::PrintCapture out;
    // Forcing the due time again separates the two timers: a heartbeat leaves, yet the address
    // found before is reused.
    svs.nextHeartbeatTime = svs.time;
    SV_SendHeartbeats();
    EXPECT_EQ(master.ReceiveRaw().size(), 1u);
    EXPECT_EQ(out.text().find("Resolving"), std::string::npos);
  }
  {
    // A name without a port gets the master port.
    dvtest::PrintCapture out;
    // The changed cvar text is what triggers a new lookup here; no day has passed.
    Cvar_Set("sv_master1", "127.0.0.1");
    svs.nextHeartbeatTime = svs.time;
    SV_SendHeartbeats();
    EXPECT_NE(out.text().find("127.0.0.1 resolved to 127.0.0.1:27900\n"), std::string::npos);
    EXPECT_EQ(svs.masterAdr[0][0].port, htons(27900));
  }
  Cvar_Set("sv_master1", name.c_str());
  dvtest::PrintCapture quiet;
  // The regular heartbeat has just been sent and is not due, so these two copies show that the
  // final call does not look at nextHeartbeatTime.
  SV_SendFinalHeartbeats();
  EXPECT_EQ(master.ReceiveRaw(), std::vector<std::string>(2, heartbeat)) << "two at the end";
}

TEST_F(Frame, ShutdownMessageReachesEveryClientEvenBehindFragments) {
  Peer second("127.0.0.1");
  ASSERT_TRUE(second.ok());
  // The two slots differ in state, protocol and load, so one shutdown covers a connected client
  // with fragments pending and an active legacy client with none.
  serverClient_t *busy = SetUpSlot(0, peer, CS_CONNECTED, 21, kChallenge, false);
  serverClient_t *idle = SetUpSlot(1, second, CS_ACTIVE, 22, kChallenge, true);
  ClientReader busyReader(21, kChallenge, false);
  ClientReader idleReader(22, kChallenge, true);
  // The busy client is in the middle of a large message and its rate holds it back.
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t big = LargeMessage(data, 0, 8000);
  SV_Netchan_Transmit(busy, &big);
  // The rate is lowered only after the first fragment has left. A packet of 1312 bytes plus 28 of
  // headers then costs 1340 * 1000 / 1000 = 1340 ms, so the shutdown must push the rest out
  // without waiting.
  busy->rate = 1000;
  // Both checks guard the setup: without pending fragments and a real wait the rest of the test
  // would pass without proving anything.
  ASSERT_TRUE(busy->netchan.unsentFragments);
  ASSERT_GT(SV_MsecUntilRateAllows(busy), 0);
  (void)idle;

  Peer master("127.0.0.1");
  ASSERT_TRUE(master.ok());
  Cvar_Set("sv_master1", ("127.0.0.1:" + std::to_string(ntohs(master.adr().port))).c_str());
  Cvar_Set("dedicated", "2");
  {
    dvtest::PrintCapture quiet;
    SV_Shutdown("Test over");
  }
  const std::vector<std::string> expected = {"print \"Test over\n\"\n",
                                             "disconnect \"Test over\""};
  // FeedAll counts completed messages, not packets, so the fragments of the large message add up
  // to one.
  EXPECT_GE(busyReader.FeedAll(peer), 2) << "the large message and the last snapshot";
  EXPECT_FALSE(busyReader.parseError);
  EXPECT_EQ(busyReader.texts, expected);
  EXPECT_EQ(idleReader.FeedAll(second), 1);
  EXPECT_FALSE(idleReader.parseError);
  EXPECT_EQ(idleReader.texts, expected);
  EXPECT_TRUE(idleReader.last.entities.empty());
  EXPECT_EQ(master.ReceiveRaw().size(), 2u) << "the final heartbeats";

  // The settings go back before the map starts, so that the new server does not send heartbeats to
  // the closing socket. The map itself is needed because SV_Shutdown ended the server the other
  // tests share.
  Cvar_Set("dedicated", "1");
  Cvar_Set("sv_master1", "");
  dvtest::PrintCapture quiet;
  Cmd_ExecuteString("map sample");
  ASSERT_EQ(level.state, LEVEL_RUNNING);
}

}  // namespace
}  // namespace netsnap
