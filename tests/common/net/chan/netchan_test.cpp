// The net channel between a client and a server side over the loopback rings:
// header bytes, sequencing, fragmentation and reassembly, the legacy form, and the
// connectionless packets.
#include <memory>

#include "tests/common/net/chan/chan_test.h"

using chantest::DrainLoop;
using chantest::Packet;

namespace {

// Both ends are set up with this value, and CheckWord mixes it into the word that guards a packet.
// Changing it here changes both sides together.
constexpr int kChallenge = 0x5eed1234;
// Has to fit 16 bits, because the header carries it in two bytes: 0x4321 goes out as 21 43.
constexpr int kQport = 0x4321;

// The pattern steps by 7 modulo 256, so it repeats after 256 bytes and not sooner. As 1300 is not
// a multiple of 256, neighbouring fragments start with different bytes (0 and 140 for seed 0), and
// a swapped or doubled fragment shows up in a payload comparison. The seed tells one message from
// the next.
std::vector<byte> Bytes(int n, int seed) {
  std::vector<byte> v(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<byte>(i * 7 + seed);
  return v;
}

// The work is done in unsigned arithmetic, where the product wraps modulo 2^32; a signed product
// could overflow. For sequence 1 both sides of the xor are equal and the word is 0, so sequence 2
// is the first whose word depends on the challenge: 0x5eed1234 ^ 0xbdda2468 = 0xe337365c.
uint32_t CheckWord(uint32_t seq) {
  return static_cast<uint32_t>(kChallenge) ^ (static_cast<uint32_t>(kChallenge) * seq);
}

// Appends the lowest byte first whatever the host's byte order: 2 becomes 02 00 00 00.
void PutLE32(std::vector<byte> &v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<byte>(x >> (8 * i)));
}
// Keeps the low 16 bits in two's complement, so a negative length can be written too: -5 becomes
// FB FF.
void PutLE16(std::vector<byte> &v, int x) {
  v.push_back(static_cast<byte>(x));
  v.push_back(static_cast<byte>(x >> 8));
}

// Holds both ends of one connection in a single process. What one end transmits waits in a
// loopback ring until DrainLoop takes it out, and a test then decides which packets reach the
// other end, in what order and how often. Loss and reordering are therefore exact and need no
// timing.
class Netchan : public ::testing::Test {
 protected:
  std::unique_ptr<netchan_t> client{new netchan_t};
  std::unique_ptr<netchan_t> server{new netchan_t};
  // The spare bytes lie behind MAX_MSGLEN because a reassembled message is stored with its 4-byte
  // sequence in front and may so end past the nominal size.
  std::vector<byte> buf = std::vector<byte>(MAX_MSGLEN + MSG_SPARE_BYTES);
  // Points into buf, so its contents last until the next Receive overwrites them.
  msg_t msg;

  // Also called in the middle of a test to start afresh: the next packet is sequence 1 again and
  // the server's incoming sequence is 0. The queues are emptied first, or packets left from an
  // earlier case would be drained as if they belonged to the new one. Port, challenge and compat
  // must be the same on both ends, since they settle the header's layout and its check word.
  void SetUpChannels(bool compat) {
    NET_ResetQueues();
    const netadr_t loop = chantest::Loopback();
    Netchan_Setup(NETSRC_CLIENT, client.get(), &loop, kQport, kChallenge, compat);
    Netchan_Setup(NETSRC_SERVER, server.get(), &loop, kQport, kChallenge, compat);
  }
  void SetUp() override {
    SetUpChannels(false);
    Cvar_Set("showdrop", "0");
    Cvar_Set("showpackets", "0");
  }
  // Tests switch the printing cvars on and leave them on; they are put back here so that a later
  // test's captured text holds nothing unexpected.
  void TearDown() override {
    Cvar_Set("showdrop", "0");
    Cvar_Set("showpackets", "0");
    NET_ResetQueues();
  }

  // Sends one whole message from the client, all its fragments included.
  std::vector<Packet> SendFromClient(const std::vector<byte> &data) {
    // Transmit sends a short message whole, or the first fragment of a long one; the remaining
    // fragments wait for the loop below.
    Netchan_Transmit(client.get(), static_cast<int>(data.size()), data.data());
    // The bound stops a channel that keeps reporting unsent fragments from hanging the test. The
    // longest message used, 16384 bytes, makes 13 fragments (12 * 1300 + 784), which also fits the
    // 16 packets a loopback ring keeps.
    for (int i = 0; i < 20 && client->unsentFragments; i++) {
      Netchan_TransmitNextFragment(client.get());
    }
    return DrainLoop(NETSRC_SERVER);
  }

  // Hands a packet to the server side; true when a whole message came out.
  bool Receive(const std::vector<byte> &packet, int maxsize = MAX_MSGLEN) {
    std::copy(packet.begin(), packet.end(), buf.begin());
    // maxsize limits the message that comes out of reassembly; the packet has already been copied
    // and is not held to it.
    MSG_Init(&msg, buf.data(), maxsize);
    // Set after MSG_Init, which is told the room in the buffer but not how many bytes of it are
    // filled.
    msg.cursize = static_cast<int>(packet.size());
    return Netchan_Process(server.get(), &msg);
  }

  // What is left behind the header that Netchan_Process has read. It means something only after
  // Receive returned true; for a message of length 0 both positions are equal and the result is
  // empty.
  std::vector<byte> Payload() const {
    return std::vector<byte>(msg.data + msg.readcount, msg.data + msg.cursize);
  }
};

TEST_F(Netchan, WritesTheHeaderOfEachSide) {
  const std::vector<byte> data = {'a', 'b', 'c'};
  // The check word of sequence 1 is 0 for whatever challenge, so the header is examined on the
  // second packet.
  SendFromClient(data);  // sequence 1
  std::vector<Packet> sent = SendFromClient(data);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<byte> expect;
  PutLE32(expect, 2);
  PutLE16(expect, kQport);
  PutLE32(expect, CheckWord(2));
  expect.insert(expect.end(), data.begin(), data.end());
  EXPECT_EQ(sent[0].bytes, expect);
  EXPECT_EQ(client->outgoingSequence, 3);
  // Counts the header too: 4 sequence + 2 qport + 4 check word + 3 payload = 13.
  EXPECT_EQ(client->lastSentSize, 13);
  EXPECT_EQ(client->lastSentTime, chantest::clockNow);

  // the server's packets carry no qport
  Netchan_Transmit(server.get(), 3, data.data());
  std::vector<Packet> back = DrainLoop(NETSRC_CLIENT);
  ASSERT_EQ(back.size(), 1u);
  std::vector<byte> expectBack;
  // The server counts its own packets from 1, although the client has already reached 3.
  PutLE32(expectBack, 1);
  PutLE32(expectBack, CheckWord(1));
  expectBack.insert(expectBack.end(), data.begin(), data.end());
  EXPECT_EQ(back[0].bytes, expectBack);
  EXPECT_EQ(back[0].from.type, ADR_LOOPBACK);
}

TEST_F(Netchan, DeliversInOrderAndDropsLateAndRepeatedPackets) {
  std::vector<std::vector<byte>> packets;
  // All five packets are built before the first is delivered, so packets[i] carries sequence i +
  // 1.
  for (int i = 0; i < 5; i++) {
    packets.push_back(SendFromClient(Bytes(10, i))[0].bytes);
  }
  Cvar_Set("showdrop", "1");
  dvtest::PrintCapture capture;
  ASSERT_TRUE(Receive(packets[0]));
  EXPECT_EQ(Payload(), Bytes(10, 0));
  EXPECT_EQ(server->dropped, 0);
  ASSERT_TRUE(Receive(packets[1]));
  ASSERT_TRUE(Receive(packets[3]));  // sequence 4: one lost
  // The gap is the arriving sequence less the one expected: 4 - (2 + 1) = 1.
  EXPECT_EQ(server->dropped, 1);
  EXPECT_EQ(Payload(), Bytes(10, 3));
  EXPECT_FALSE(Receive(packets[2]));  // late
  EXPECT_FALSE(Receive(packets[3]));  // repeated
  // Neither refused packet moved the sequence back or forward, so packet 5 below follows 4 without
  // a gap and adds no line to the captured text.
  EXPECT_EQ(server->incomingSequence, 4);
  ASSERT_TRUE(Receive(packets[4]));
  EXPECT_EQ(capture.text(),
            "loopback:Dropped 1 packets at 4\n"
            "loopback:Out of order packet 3 at 4\n"
            "loopback:Out of order packet 4 at 4\n");
}

TEST_F(Netchan, RefusesAWrongCheckWordSilentlyUnlessLegacy) {
  std::vector<byte> p = SendFromClient(Bytes(8, 1))[0].bytes;
  // Offset 6 is behind the 4-byte sequence and the 2-byte qport, so those two stay valid and the
  // check word alone is wrong.
  p[6] ^= 1;  // first byte of the check word
  Cvar_Set("showdrop", "1");
  dvtest::PrintCapture capture;
  EXPECT_FALSE(Receive(p));
  EXPECT_EQ(capture.text(), "");
  // A packet with a bad check word must not advance the sequence; otherwise a forged high number
  // would make the genuine packets look old.
  EXPECT_EQ(server->incomingSequence, 0);

  // the legacy form has no check word at all: sequence, qport, payload
  SetUpChannels(true);
  std::vector<Packet> sent = SendFromClient(Bytes(8, 2));
  ASSERT_EQ(sent.size(), 1u);
  std::vector<byte> expect;
  PutLE32(expect, 1);
  PutLE16(expect, kQport);
  const std::vector<byte> data = Bytes(8, 2);
  expect.insert(expect.end(), data.begin(), data.end());
  EXPECT_EQ(sent[0].bytes, expect);
  ASSERT_TRUE(Receive(sent[0].bytes));
  EXPECT_EQ(Payload(), data);
}

TEST_F(Netchan, SplitsAtTheFragmentSizeAndEndsWithAShortFragment) {
  // fragments lists the payload length expected in each fragment, in sending order.
  struct Case {
    int length;
    std::vector<int> fragments;  // empty: one unfragmented packet
  };
  // The receiver knows the last fragment by its being shorter than 1300. A length that is an exact
  // multiple therefore needs an empty fragment at the end: 1300 gives 1300 and 0, while 1299 still
  // goes as one plain packet. 16380 is 12 * 1300 + 780.
  const Case cases[] = {
      {0, {}},          {1299, {}},          {1300, {1300, 0}},
      {1301, {1300, 1}}, {2600, {1300, 1300, 0}}, {16380, {1300, 1300, 1300, 1300, 1300, 1300,
                                                           1300, 1300, 1300, 1300, 1300, 1300, 780}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    SetUpChannels(false);
    const std::vector<byte> data = Bytes(c.length, 3);
    std::vector<Packet> sent = SendFromClient(data);
    const size_t expected = c.fragments.empty() ? 1 : c.fragments.size();
    ASSERT_EQ(sent.size(), expected);
    for (size_t i = 0; i < sent.size(); i++) {
      const std::vector<byte> &b = sent[i].bytes;
      // The top byte is widened to unsigned before the shift, because a fragment has bit 31 set
      // and 0x80 << 24 does not fit a signed int.
      const uint32_t seq = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
      if (c.fragments.empty()) {
        EXPECT_EQ(seq, 1u);
        // The plain header takes 4 + 2 + 4 = 10 bytes.
        EXPECT_EQ(b.size(), 10u + c.length);
      } else {
        EXPECT_EQ(seq, 0x80000001u);  // every fragment carries the same sequence
        // A fragment's start and length, 16 bits apiece, follow the 10 header bytes and make its
        // header 14 bytes long.
        const int start = b[10] | b[11] << 8;
        const int len = b[12] | b[13] << 8;
        EXPECT_EQ(start, static_cast<int>(i) * 1300);
        EXPECT_EQ(len, c.fragments[i]);
        EXPECT_EQ(b.size(), 14u + static_cast<size_t>(len));
      }
      const bool whole = Receive(b);
      // Processing a fragment yields false until the last one completes the message.
      EXPECT_EQ(whole, i + 1 == sent.size()) << "fragment " << i;
    }
    EXPECT_EQ(Payload(), data);
    // A message uses up one sequence number however many fragments it took, so the counter goes
    // from 1 to 2 in every case.
    EXPECT_EQ(client->outgoingSequence, 2);
    EXPECT_FALSE(client->unsentFragments);
    if (!c.fragments.empty()) {
      // rebuilt as the sequence, then the message; read position behind the sequence
      EXPECT_EQ(msg.cursize, c.length + 4);
      EXPECT_EQ(msg.readcount, 4);
      // The bit position has to agree with the byte position: 4 bytes are 32 bits.
      EXPECT_EQ(msg.bit, 32);
    }
  }
}

TEST_F(Netchan, ReassemblesA16KMessageThroughLossReorderingAndRepeats) {
  Cvar_Set("showdrop", "1");
  const std::vector<byte> first = Bytes(16000, 5);
  std::vector<Packet> f = SendFromClient(first);
  // 16000 = 12 * 1300 + 400, hence 13 fragments.
  ASSERT_EQ(f.size(), 13u);

  dvtest::PrintCapture capture;
  // fragment 1 arrives before fragment 0: it is dropped as a gap
  EXPECT_FALSE(Receive(f[1].bytes));
  // every fragment then arrives twice; the repeats are gaps too
  for (size_t i = 0; i < f.size(); i++) {
    const bool whole = Receive(f[i].bytes);
    EXPECT_EQ(whole, i + 1 == f.size());
    // The last fragment is not repeated here: once it completes the message its sequence counts as
    // received, and a repeat is refused for that reason and not as a gap. A refused repeat leaves
    // the gathered bytes alone, so the next fragment still joins on.
    if (i + 1 < f.size()) {
      EXPECT_FALSE(Receive(f[i].bytes));
    }
  }
  EXPECT_EQ(Payload(), first);
  EXPECT_NE(capture.text().find("loopback:Dropped a message fragment\n"), std::string::npos);
  // the last fragment repeated after completion is an old packet
  EXPECT_FALSE(Receive(f.back().bytes));

  // a message that loses a fragment is lost; the next one still comes through
  std::vector<Packet> g = SendFromClient(Bytes(3000, 6));
  ASSERT_EQ(g.size(), 3u);
  EXPECT_FALSE(Receive(g[0].bytes));
  // Starts at 2600 with 1300 bytes gathered, so it does not fit on, and sequence 2 stays
  // incomplete.
  EXPECT_FALSE(Receive(g[2].bytes));
  const std::vector<byte> third = Bytes(4000, 7);
  // The new sequence number starts the gathering again from 0. Without that, the 1300 bytes left
  // from the lost message would make fragment 0 look like a gap.
  std::vector<Packet> h = SendFromClient(third);
  ASSERT_EQ(h.size(), 4u);
  for (size_t i = 0; i < h.size(); i++) {
    EXPECT_EQ(Receive(h[i].bytes), i + 1 == h.size());
  }
  EXPECT_EQ(Payload(), third);
  // The server completed sequence 1 and then 3: 3 - (1 + 1) = 1.
  EXPECT_EQ(server->dropped, 1);  // the lost message's sequence
}

TEST_F(Netchan, LegacyChannelRoundTripsFragmentedMessages) {
  SetUpChannels(true);
  const std::vector<byte> data = Bytes(5000, 8);
  std::vector<Packet> sent = SendFromClient(data);
  // 5000 = 3 * 1300 + 1100, hence 4 fragments.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].bytes.size(), 4u + 2 + 4 + 1300);  // no check word
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(Receive(sent[i].bytes), i + 1 == sent.size());
  }
  EXPECT_EQ(Payload(), data);
  // and back from the server
  Netchan_Transmit(server.get(), 9, data.data());
  std::vector<Packet> back = DrainLoop(NETSRC_CLIENT);
  ASSERT_EQ(back.size(), 1u);
  // Receive feeds the server channel, so the client's side is done by hand with the same steps.
  memcpy(buf.data(), back[0].bytes.data(), back[0].bytes.size());
  MSG_Init(&msg, buf.data(), MAX_MSGLEN);
  msg.cursize = static_cast<int>(back[0].bytes.size());
  ASSERT_TRUE(Netchan_Process(client.get(), &msg));
  // The server's legacy header is the bare sequence, with neither qport nor check word, so reading
  // stops after 4 bytes.
  EXPECT_EQ(msg.readcount, 4);
  EXPECT_EQ(Payload(), std::vector<byte>(data.begin(), data.begin() + 9));
}

// Fragment headers whatever they claim: only bytes inside the packet are read.
TEST_F(Netchan, RefusesFragmentsThatClaimMoreThanThePacketHolds) {
  // Builds a fragment by hand so that the length it claims (len) can differ from the bytes it
  // holds (carried). The check word is made from the sequence without the fragment bit and is
  // valid, so a refusal comes from the fragment fields and not from the check word.
  auto fragment = [](uint32_t seq, int start, int len, int carried) {
    std::vector<byte> p;
    PutLE32(p, seq | 0x80000000u);
    PutLE16(p, kQport);
    PutLE32(p, CheckWord(seq));
    PutLE16(p, start);
    PutLE16(p, len);
    const std::vector<byte> d = Bytes(carried, 9);
    p.insert(p.end(), d.begin(), d.end());
    return p;
  };
  Cvar_Set("showdrop", "1");
  const std::vector<byte> whole = fragment(1, 0, 10, 10);
  // 12 bytes reach to the end of the start field and leave out the length field.
  const std::vector<byte> cut(whole.begin(), whole.begin() + 12);
  struct Case {
    const char *what;
    std::vector<byte> packet;
    const char *printed;
  };
  // The first two packets carry 20 bytes but claim 1300 and -5. The gap case is sound in itself
  // but starts at 1300 with nothing gathered. Packets too short for their header are refused
  // without a line, even with showdrop on.
  const Case cases[] = {
      {"runs past the end", fragment(1, 0, 1300, 20), "loopback:illegal fragment length\n"},
      {"negative length", fragment(1, 0, -5, 20), "loopback:illegal fragment length\n"},
      {"gap", fragment(1, 1300, 10, 10), "loopback:Dropped a message fragment\n"},
      {"header cut short", cut, ""},
      {"three bytes", {1, 0, 0}, ""},
      {"empty", {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUpChannels(false);
    dvtest::PrintCapture capture;
    EXPECT_FALSE(Receive(c.packet));
    EXPECT_EQ(capture.text(), c.printed);
    EXPECT_EQ(server->incomingSequence, 0);
  }

  // fragments that add up past the reassembly buffer
  SetUpChannels(false);
  dvtest::PrintCapture capture;
  for (int i = 0; i < 12; i++) {
    ASSERT_FALSE(Receive(fragment(1, i * 1300, 1300, 1300)));
  }
  EXPECT_FALSE(Receive(fragment(1, 12 * 1300, 1300, 1300)));  // 16900 > 16384
  EXPECT_EQ(capture.text(), "loopback:illegal fragment length\n");
  // The refused fragment added nothing; the total stays at 15600.
  EXPECT_EQ(server->fragmentLength, 12 * 1300);
}

// The rebuilt message is the sequence and the bytes: a message larger than the receiver's
// buffer is refused; one of the buffer's full size fits, its sequence taking 4 bytes of
// the spare room behind the buffer.
TEST_F(Netchan, RefusesAReassembledMessageLargerThanTheBuffer) {
  struct Case {
    int length;
    int maxsize;
    bool fits;
  };
  // The limit is compared with the message length alone: 2000 bytes fit a maxsize of 2000 although
  // 2004 are stored, and 1999 is one too few. At 16384 the stored message ends at 16388, inside
  // the spare room.
  const Case cases[] = {{2000, 1500, false}, {2000, 1999, false}, {2000, 2000, true},
                        {16380, MAX_MSGLEN, true}, {16381, MAX_MSGLEN, true},
                        {16384, MAX_MSGLEN, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    SetUpChannels(false);
    const std::vector<byte> data = Bytes(c.length, 4);
    std::vector<Packet> sent = SendFromClient(data);
    dvtest::PrintCapture capture;  // printed even without showdrop
    bool whole = false;
    // Keeps the answer of the last fragment, the one that can complete the message.
    for (const Packet &p : sent) whole = Receive(p.bytes, c.maxsize);
    EXPECT_EQ(whole, c.fits);
    if (whole) {
      EXPECT_EQ(Payload(), data);
      EXPECT_EQ(msg.cursize, c.length + 4);
    }
    // The comparison is of the full text, so a refused message prints a single line, with its
    // total length of 2000 and not a fragment's.
    EXPECT_EQ(capture.text(), c.fits ? std::string()
                                     : Com_TempFormat("loopback:fragmentLength %i > msg->maxsize\n",
                                                      c.length));
  }
}

TEST_F(Netchan, TransmitOfAnOversizedMessageIsADropError) {
  const std::vector<byte> data = Bytes(MAX_MSGLEN + 1, 0);
  chantest::clockNow += 10000;  // keeps the error from looking like a chain
  // The error leaves Netchan_Transmit by a jump and not by a return, so a recovery point of the
  // test's own takes the place of the current one for this call. The state before is saved first,
  // with memcpy because sigjmp_buf is an array type and cannot be assigned.
  const std::string text = [&] {
    dvtest::PrintCapture capture;
    const bool wasArmed = errorRecoveryArmed;
    sigjmp_buf saved;
    memcpy(&saved, &errorRecoveryPoint, sizeof(saved));
    volatile bool raised = false;
    errorRecoveryArmed = true;
    // sigsetjmp gives 0 when the point is set and something else when the error jumps back to it,
    // so the second branch runs only if the error was raised.
    if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
      Netchan_Transmit(client.get(), MAX_MSGLEN + 1, data.data());
    } else {
      raised = true;
    }
    // Restored before the lambda returns; a later error would otherwise jump into a stack frame
    // that no longer exists.
    memcpy(&errorRecoveryPoint, &saved, sizeof(saved));
    errorRecoveryArmed = wasArmed;
    EXPECT_TRUE(raised);
    return std::string(Cvar_VariableString("com_errorMessage"));
  }();
  Com_ResetErrorState();
  EXPECT_EQ(text, "Netchan_Transmit: length = 16385");
  // The length is checked before anything is sent, so no first fragment is left in the ring.
  EXPECT_TRUE(DrainLoop(NETSRC_SERVER).empty());
}

TEST_F(Netchan, ShowPacketsPrintsEverySendAndReceive) {
  Cvar_Set("showpackets", "1");
  dvtest::PrintCapture capture;
  std::vector<Packet> small = SendFromClient(Bytes(6, 1));
  Receive(small[0].bytes);
  std::vector<Packet> big = SendFromClient(Bytes(1300, 1));
  // Hands over the first of the two fragments, which is why the expected text has two sends but
  // one receive for sequence 2.
  Receive(big[0].bytes);
  // The sizes include the header: 10 + 6 = 16 for the plain packet, 14 + 1300 = 1314 for the full
  // fragment and 14 + 0 for the empty one that ends the message.
  EXPECT_EQ(capture.text(),
            "client send   16 : s=1 ack=0\n"
            "server recv   16 : s=1\n"
            "client send 1314 : s=2 fragment=0,1300\n"
            "client send   14 : s=2 fragment=1300,0\n"
            "server recv 1314 : s=2 fragment=0,1300\n");
}

TEST(Loopback, KeepsTheSixteenNewestPackets) {
  NET_ResetQueues();
  const netadr_t loop = chantest::Loopback();
  // One packet more than the ring holds, each numbered in its first byte.
  for (int i = 0; i < 17; i++) {
    const byte b[2] = {static_cast<byte>(i), 0xAA};
    NET_SendPacket(NETSRC_CLIENT, 2, b, &loop);
  }
  std::vector<Packet> got = DrainLoop(NETSRC_SERVER);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[0].bytes[0], 1);  // the first was pushed out
  EXPECT_EQ(got[15].bytes[0], 16);
  netadr_t zero = chantest::Loopback();
  // Compares the whole structure, so stale bytes in fields other than the type would be noticed as
  // well.
  EXPECT_EQ(memcmp(&got[0].from, &zero, sizeof(zero)), 0);
  EXPECT_TRUE(DrainLoop(NETSRC_CLIENT).empty());  // nothing crossed to the client

  // a packet longer than a loopback slot is refused, not cut
  const std::vector<byte> big(MAX_PACKETLEN + 1, 1);
  NET_SendPacket(NETSRC_SERVER, static_cast<int>(big.size()), big.data(), &loop);
  const std::vector<byte> full(MAX_PACKETLEN, 2);
  NET_SendPacket(NETSRC_SERVER, static_cast<int>(full.size()), full.data(), &loop);
  got = DrainLoop(NETSRC_CLIENT);
  // A packet of exactly MAX_PACKETLEN passes. That it is the only one shows the longer packet left
  // nothing behind, not even a shortened copy.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, full);
}

TEST(Loopback, BotAndBadAddressesSendNothing) {
  NET_ResetQueues();
  netadr_t a;
  memset(&a, 0, sizeof(a));
  const byte b[4] = {1, 2, 3, 4};
  // Both rings are looked at afterwards, so a packet put on the wrong side would be found too.
  for (netadrtype_t t : {ADR_BOT, ADR_BAD}) {
    a.type = t;
    NET_SendPacket(NETSRC_SERVER, 4, b, &a);
  }
  EXPECT_TRUE(DrainLoop(NETSRC_CLIENT).empty());
  EXPECT_TRUE(DrainLoop(NETSRC_SERVER).empty());
}

TEST(OutOfBand, PrintSendsTheMarkerAndTextWithinOnePacket) {
  NET_ResetQueues();
  const netadr_t loop = chantest::Loopback();
  struct Case {
    int chars;
    size_t bytes;
    bool terminated;
  };
  // The marker takes 4 bytes and a packet ends at 1400. 1395 characters make 1399 bytes and go
  // without a terminator; with 1396 the text is cut to 1395 characters and a zero takes the last
  // byte, and 3000 characters end the same way.
  const Case cases[] = {{0, 4, false}, {1395, 1399, false}, {1396, 1400, true}, {3000, 1400, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chars);
    const std::string text(static_cast<size_t>(c.chars), 'x');
    NET_OutOfBandPrint(NETSRC_SERVER, &loop, "%s", text.c_str());
    std::vector<Packet> got = DrainLoop(NETSRC_CLIENT);
    ASSERT_EQ(got.size(), 1u);
    const std::vector<byte> &b = got[0].bytes;
    ASSERT_EQ(b.size(), c.bytes);
    // The conjunction is 0xFF only if all four marker bytes are.
    EXPECT_EQ(b[0] & b[1] & b[2] & b[3], 0xFF);
    if (c.terminated) {
      EXPECT_EQ(b.back(), 0);
      EXPECT_EQ(b[b.size() - 2], 'x');
    } else if (c.chars) {
      EXPECT_EQ(b.back(), 'x');
    }
  }
  NET_OutOfBandPrint(NETSRC_CLIENT, &loop, "print\n%s %i\n", "hello", 7);
  std::vector<Packet> got = DrainLoop(NETSRC_SERVER);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].bytes.begin() + 4, got[0].bytes.end()), "print\nhello 7\n");
}

// The marker (bytes 0 to 3) and "connect " (bytes 4 to 11) stay readable, so a receiver can tell
// the command before it decompresses the rest from offset 12.
TEST(OutOfBand, DataIsCompressedFromTheTwelfthByte) {
  NET_ResetQueues();
  const netadr_t loop = chantest::Loopback();
  const std::string request = "connect \"\\challenge\\-12345\\qport\\4321\\protocol\\71\"";
  NET_OutOfBandData(NETSRC_CLIENT, &loop, reinterpret_cast<const byte *>(request.data()),
                    static_cast<int>(request.size()));
  std::vector<Packet> got = DrainLoop(NETSRC_SERVER);
  ASSERT_EQ(got.size(), 1u);
  std::vector<byte> &b = got[0].bytes;
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 12), "connect ");
  EXPECT_EQ(b[0] & b[1] & b[2] & b[3], 0xFF);
  // Decompression works in place and makes the message longer, so it needs a full-size buffer and
  // not one of the packet's length.
  std::vector<byte> room(MAX_MSGLEN + MSG_SPARE_BYTES);
  memcpy(room.data(), b.data(), b.size());
  msg_t m;
  MSG_InitOOB(&m, room.data(), MAX_MSGLEN);
  // Must be the compressed length going in; Huff_Decompress replaces it with the full length,
  // which the comparison below uses as its end.
  m.cursize = static_cast<int>(b.size());
  Huff_Decompress(&m, 12);
  EXPECT_EQ(std::string(room.begin() + 4, room.begin() + m.cursize), request);

  dvtest::PrintCapture capture;
  const std::vector<byte> huge(3000, 'a');
  NET_OutOfBandData(NETSRC_CLIENT, &loop, huge.data(), static_cast<int>(huge.size()));
  EXPECT_TRUE(DrainLoop(NETSRC_SERVER).empty());
  // The size reported is that of the data before compression, and nothing is sent.
  EXPECT_EQ(capture.text(), "NET_OutOfBandData: 3000 bytes do not fit a packet\n");
}

}  // namespace
