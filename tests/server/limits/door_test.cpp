// The limits as strangers meet them at the server's door: real datagrams from
// loopback source addresses through the packet dispatcher, under the hand-set clock.
// One address gets ten requests a second whatever it asks; a connection left
// half-open costs its address a penalty; and a bounded flood from a thousand
// addresses is answered only as far as the limits allow while the level runs on and a
// real player still gets in.
#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/server/limits/limits_test.h"

namespace {

using svlimits::clockNow;
using svlimits::Payload;
using svlimits::Peer;
using svlimits::PumpServer;

class Door : public ::testing::Test {
 protected:
  void SetUp() override {
    SV_ResetRateLimits();
    clockNow = 9000000;
    ASSERT_EQ(level.state, LEVEL_RUNNING);
  }
  void TearDown() override {
    for (int i = 0; i < SV_ClientCount(); i++) {
      if (svs.clients[i].state != CS_FREE) {
        SV_DisconnectClient(&svs.clients[i], nullptr);
        svs.clients[i].state = CS_FREE;
      }
    }
    SV_ResetRateLimits();
  }
  // Runs the level on by msec, the clock with it.
  static void RunFrames(int msec, int step = 50) {
    for (int t = 0; t < msec; t += step) {
      clockNow += step;
      SV_Frame(step);
    }
  }
  // Asks for a challenge and connects with it; returns the server's last reply.
  static std::string Connect(const Peer &peer, int qport) {
    peer.SendOOB("getchallenge 0");
    PumpServer();
    std::vector<std::string> got = peer.ReceiveRaw();
    if (got.size() != 1) return "no challenge";
    int challenge = 0;
    if (sscanf(Payload(got[0]).c_str(), "challengeResponse %d", &challenge) != 1) {
      return "bad challenge reply: " + Payload(got[0]);
    }
    peer.SendRaw(svlimits::ConnectPacket("\\challenge\\" + std::to_string(challenge) +
                                         "\\qport\\" + std::to_string(qport) +
                                         "\\protocol\\71\\name\\Player\\client\\test"));
    PumpServer();
    got = peer.ReceiveRaw();
    return got.empty() ? "no reply" : Payload(got.back());
  }
};

TEST_F(Door, OneAddressGetsTenRequestsASecondAcrossKinds) {
  Peer peer("127.0.5.1");
  ASSERT_TRUE(peer.ok());
  const char *const kinds[] = {"getinfo x", "getstatus x", "getchallenge 1"};
  for (int i = 0; i < 12; i++) {
    ASSERT_TRUE(peer.SendOOB(kinds[i % 3]));
  }
  PumpServer();
  std::vector<std::string> got = peer.ReceiveRaw();
  ASSERT_EQ(got.size(), 10u);
  // In the order asked: info, status, challenge, info, ...
  for (size_t i = 0; i < got.size(); i++) {
    static const char *const replies[] = {"infoResponse\n", "statusResponse\n",
                                          "challengeResponse "};
    EXPECT_EQ(Payload(got[i]).rfind(replies[i % 3], 0), 0u) << i << ": " << Payload(got[i]);
  }
  // A refused connection request counts as well.
  peer.SendRaw(svlimits::ConnectPacket("\\challenge\\1\\qport\\1\\protocol\\71"));
  PumpServer();
  EXPECT_TRUE(peer.ReceiveRaw().empty());

  clockNow += 1000;
  peer.SendOOB("getchallenge 1");
  peer.SendOOB("getinfo");
  PumpServer();
  got = peer.ReceiveRaw();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Payload(got[0]).rfind("challengeResponse ", 0), 0u);

  // Another address is not held back by this one.
  Peer other("127.0.5.2");
  ASSERT_TRUE(other.ok());
  other.SendOOB("getinfo");
  PumpServer();
  EXPECT_EQ(other.ReceiveRaw().size(), 1u);
}

TEST_F(Door, AHalfOpenConnectionCostsItsAddressAPenalty) {
  Peer peer("127.0.6.1");
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(Connect(peer, 101).rfind("connectResponse ", 0), 0u);
  // The client never sends its first message: after four seconds its slot goes
  // silently, and its address is held off for a second.
  RunFrames(4100);
  addressBucket_t *b = SV_BucketForAddress(&peer.adr(), 1000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->penalty, 1);
  for (int i = 0; i < SV_ClientCount(); i++) {
    EXPECT_NE(svs.clients[i].state, CS_CONNECTED) << i;
  }
  peer.ReceiveRaw(0);
  peer.SendOOB("getinfo");
  PumpServer();
  EXPECT_TRUE(peer.ReceiveRaw().empty());

  clockNow += 2000;
  peer.SendOOB("getinfo");
  PumpServer();
  EXPECT_EQ(peer.ReceiveRaw().size(), 1u);
}

TEST_F(Door, HalfOpenConnectionsTogetherHoldTheirAddressOffLonger) {
  // Three connections from three ports of one address, none of which goes on: three
  // penalty points, a burst of thirty, twenty-one seconds before it drains below ten.
  std::vector<std::unique_ptr<Peer>> ports;
  for (int i = 0; i < 3; i++) {
    ports.push_back(std::make_unique<Peer>("127.0.6.2"));
    ASSERT_TRUE(ports.back()->ok());
    const std::string reply = Connect(*ports.back(), 110 + i);
    ASSERT_EQ(reply.rfind("connectResponse ", 0), 0u) << reply;
  }
  RunFrames(4100);
  // The snapshots the connections were sent before their drop are not the point here.
  for (auto &p : ports) {
    p->ReceiveRaw(10);
  }
  addressBucket_t *b = SV_BucketForAddress(&ports[0]->adr(), 1000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->penalty, 3);
  EXPECT_EQ(b->bucket.burst, 30);
  const int dropped = b->bucket.lastTime;
  clockNow = dropped + 20999;
  ports[0]->SendOOB("getinfo");
  PumpServer();
  EXPECT_TRUE(ports[0]->ReceiveRaw().empty());
  clockNow = dropped + 21000;
  ports[1]->SendOOB("getinfo");
  PumpServer();
  EXPECT_EQ(ports[1]->ReceiveRaw().size(), 1u);

  // A connection that comes through forgives one point.
  clockNow += 2000;
  const std::string reply = Connect(*ports[2], 120);
  ASSERT_EQ(reply.rfind("connectResponse ", 0), 0u) << reply;
  EXPECT_EQ(b->penalty, 2);
}

TEST_F(Door, AFloodFromAThousandAddressesIsAnsweredOnlyWithinTheLimits) {
  const int kAddresses = 1000;
  const int kRounds = 100;     // one request from every address per round
  const int kRoundMsec = 30;   // 100 rounds: three seconds of the server's clock
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kAddresses; i++) {
    peers.push_back(std::make_unique<Peer>("127.20." + std::to_string(i / 200) + "." +
                                           std::to_string(i % 200 + 1)));
    ASSERT_TRUE(peers.back()->ok()) << i;
  }
  Peer player("127.0.7.1");
  ASSERT_TRUE(player.ok());

  const int levelStart = level.time;
  long long sentBytes = 0;
  long long sentPackets = 0;
  std::string playerReply;
  for (int round = 0; round < kRounds; round++) {
    const std::string request = round % 2 ? "getchallenge 1" : "getstatus 1";
    for (int i = 0; i < kAddresses; i++) {
      if (peers[static_cast<size_t>(i)]->SendOOB(request)) {
        sentBytes += static_cast<long long>(request.size()) + 4;
        sentPackets++;
      }
      // Small batches, so that the socket's own buffer never drops any.
      if (i % 100 == 99) PumpServer();
    }
    if (round == kRounds / 2) playerReply = Connect(player, 201);
    clockNow += kRoundMsec;
    SV_Frame(kRoundMsec);
  }
  EXPECT_EQ(sentPackets, static_cast<long long>(kAddresses) * kRounds);

  long long receivedBytes = 0;
  long long statusReplies = 0;
  long long replies = 0;
  int mostForOne = 0;
  for (const auto &p : peers) {
    const std::vector<std::string> got = p->ReceiveRaw(0);
    mostForOne = std::max(mostForOne, static_cast<int>(got.size()));
    for (const std::string &d : got) {
      receivedBytes += static_cast<long long>(d.size());
      replies++;
      if (Payload(d).rfind("statusResponse\n", 0) == 0) statusReplies++;
    }
  }
  // Each address: ten at once and one a second after; status and info together: ten
  // at once and one each 100 ms.
  const int seconds = kRounds * kRoundMsec / 1000;
  EXPECT_LE(mostForOne, 10 + seconds);
  EXPECT_LE(statusReplies, 10 + kRounds * kRoundMsec / 100);
  EXPECT_LE(replies, static_cast<long long>(kAddresses) * (10 + seconds));
  EXPECT_GT(replies, 0);
  // The level ran every frame meanwhile, and a real player got in.
  EXPECT_EQ(level.time - levelStart, kRounds * kRoundMsec);
  EXPECT_EQ(playerReply.rfind("connectResponse ", 0), 0u) << playerReply;

  const double ratio = static_cast<double>(receivedBytes) / static_cast<double>(sentBytes);
  EXPECT_LT(ratio, 1.0);
  RecordProperty("amplification", std::to_string(ratio));
  std::printf("flood: %lld requests, %lld bytes in; %lld replies (%lld status), %lld bytes out; "
              "amplification %.3f\n",
              sentPackets, sentBytes, replies, statusReplies, receivedBytes, ratio);
}

}  // namespace
