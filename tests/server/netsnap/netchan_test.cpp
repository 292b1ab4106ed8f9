// The server's side of the channel: the end byte, the legacy scrambling both ways, the
// queue behind fragments and its bound, and the rate that spaces packets.
#include <cstring>

#include "common/core/sys.h"
#include "tests/server/netsnap/netsnap_test.h"

namespace netsnap {
namespace {

// Only the low byte, 0x47, enters the scrambling key; the whole value enters the check word of the
// current protocol.
constexpr int kChallenge = 0x5a3c1247;

class Channel : public SlotTest {
 protected:
  // A message of raw bytes, as the channel sees any message.
  static msg_t Raw(byte *data, const std::vector<byte> &bytes) {
    msg_t msg;
    // Out-of-band mode writes whole bytes without bit packing, so the bytes in the packet can be
    // compared one by one with those given here.
    MSG_InitOOB(&msg, data, MAX_MSGLEN);
    for (byte b : bytes) MSG_WriteByte(&msg, b);
    return msg;
  }
  // Messages point into this buffer instead of owning their bytes, so building a new one
  // overwrites the last.
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
};

// The server's bytes of one legacy packet: the 4-byte sequence, then the message.
std::vector<byte> Payload(const std::string &packet) {
  // Holds for a packet that is not a fragment; a fragment carries its start and length after the
  // sequence as well. Legacy server packets have no check word.
  return std::vector<byte>(packet.begin() + 4, packet.end());
}

TEST_F(Channel, LegacyScramblingLeavesTheFirstWordAndFollowsTheKeyText) {
  struct Case {
    const char *what;
    int bodyLength;  // before the end byte
    const char *keyText;
  };
  // The lengths sit on the boundary: 3 bytes plus the end byte fill the first word exactly and
  // nothing is scrambled, while 4 plus the end byte leave just index 4 to change.
  const Case cases[] = {
      {"four bytes stay as they are", 3, "say hi"},
      {"five bytes: only the fifth changes", 4, "say hi"},
      {"an empty key text keeps the key constant", 20, ""},
      {"high characters and '%' count as '.'", 20, "a%\xe9z"},
  };
  for (const Case &c : cases) {
    serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, true);
    Y_strncpyz(cl->lastClientCommandString, c.keyText, sizeof(cl->lastClientCommandString));
    std::vector<byte> body;
    for (int i = 0; i < c.bodyLength; i++) body.push_back(static_cast<byte>(0x30 + i));
    msg_t msg = Raw(data, body);
    // Read before the transmit, which moves the counter on; the key needs the sequence this packet
    // carries.
    const int sequence = cl->netchan.outgoingSequence;
    SV_Netchan_Transmit(cl, &msg);
    const std::vector<std::string> got = peer.ReceiveRaw();
    ASSERT_EQ(got.size(), 1u) << c.what;
    std::vector<byte> expected = body;
    expected.push_back(svc_EOF);
    // The key of the description: the low byte of sequence XOR challenge, then each
    // character of the key text XORed in, shifted by the parity of the position.
    int key = (sequence ^ kChallenge) & 0xff;
    const std::string text = c.keyText;
    size_t index = 0;
    for (size_t i = 4; i < expected.size(); i++) {
      // The text has its own index, so its first character meets byte 4 of the message, and it
      // starts over when the message is longer. The cast keeps high characters from turning
      // negative and slipping past the test for 128.
      int ch = text.empty() ? 0 : static_cast<byte>(text[index++ % text.size()]);
      if (ch >= 128 || ch == '%') ch = '.';
      key = (key ^ (ch << (i & 1))) & 0xff;
      expected[i] ^= static_cast<byte>(key);
    }
    EXPECT_EQ(Payload(got[0]), expected) << c.what;
    if (c.bodyLength == 3) {
      EXPECT_EQ(Payload(got[0])[3], svc_EOF) << c.what;
    }
    if (c.bodyLength == 4) {
      EXPECT_EQ(std::vector<byte>(expected.begin(), expected.begin() + 4),
                std::vector<byte>(body.begin(), body.begin() + 4));
    }
    // Only the last case gets here. The slot is set up afresh so that the sequence repeats; then
    // the whole packets must match, header included.
    if (!text.empty() && text[0] == 'a') {
      // '%' and the high character are the same '.' for the key.
      FreeSlots();
      cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, true);
      Y_strncpyz(cl->lastClientCommandString, "a..z", sizeof(cl->lastClientCommandString));
      // Built again from body because the transmit adds its end byte to the message it is given.
      msg = Raw(data, body);
      SV_Netchan_Transmit(cl, &msg);
      const std::vector<std::string> again = peer.ReceiveRaw();
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0], got[0]);
    }
    FreeSlots();
  }
}

TEST_F(Channel, CurrentProtocolMessagesGoOutAsWritten) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, false);
  // The key text is set although this protocol has no use for it: if the scrambling ran by
  // mistake, the bytes would come out changed.
  Y_strncpyz(cl->lastClientCommandString, "say hi", sizeof(cl->lastClientCommandString));
  msg_t msg = Raw(data, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  SV_Netchan_Transmit(cl, &msg);
  const std::vector<std::string> got = peer.ReceiveRaw();
  ASSERT_EQ(got.size(), 1u);
  // sequence and check word, then the bytes and the end byte
  EXPECT_EQ(got[0].substr(8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x08", 10));
}

TEST_F(Channel, LegacyClientMessagesAreUnscrambledPastTheirHead) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 321, kChallenge, true);
  // The acknowledge lies past the end of the 128-entry ring, so the text must be looked up in slot
  // 2; using 130 as the index directly would miss it.
  const int relAck = 130;  // the ring slot 130 & 127
  // The text contains a '%' so that the replacement by '.' is tested in this direction too.
  Y_strncpyz(cl->reliableCommands[relAck & 127], "cs 5 \"x%y\"", MAX_STRING_CHARS);
  // What a legacy client writes: server id, message and reliable acknowledges, then
  // its commands; it scrambles from the twelfth byte on.
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_WriteLong(&msg, 777);
  MSG_WriteLong(&msg, 42);
  MSG_WriteLong(&msg, relAck);
  for (int i = 0; i < 40; i++) MSG_WriteByte(&msg, 'A' + i % 26);
  MSG_WriteByte(&msg, clc_EOF);
  const std::vector<byte> plain(data, data + msg.cursize);
  std::vector<byte> scrambled = plain;
  const std::string text = cl->reliableCommands[relAck & 127];
  // The low bytes give 0x09 ^ 0x2a ^ 0x47 = 0x64. The first text character 'c' (0x63) then makes
  // the key 0x07 for byte 12.
  int key = (777 ^ 42 ^ kChallenge) & 0xff;
  size_t index = 0;
  // The 12 counts bytes of the packed message, not decoded values, and the parity of i is counted
  // from the start of the message, without the 6 header bytes.
  for (size_t i = 12; i < scrambled.size(); i++) {
    int ch = static_cast<byte>(text[index++ % text.size()]);
    if (ch >= 128 || ch == '%') ch = '.';
    key = (key ^ (ch << (i & 1))) & 0xff;
    scrambled[i] ^= static_cast<byte>(key);
  }
  // The packet: sequence 1 and the qport, then the message.
  byte packet[MAX_MSGLEN + MSG_SPARE_BYTES];
  Com_WriteLE32(packet, 1);
  packet[4] = 321 & 0xff;
  packet[5] = 321 >> 8;
  memcpy(packet + 6, scrambled.data(), scrambled.size());
  msg_t in;
  MSG_Init(&in, packet, MAX_MSGLEN);
  // MSG_Init starts with an empty message, so the length of the hand-built packet has to be set
  // here: 4 bytes of sequence, 2 of qport, then the body.
  in.cursize = 6 + static_cast<int>(scrambled.size());
  ASSERT_TRUE(SV_Netchan_Process(cl, &in));
  // Finding the key means reading the three head words, so the read position must be put back to
  // the start of the message for the parser.
  EXPECT_EQ(in.readcount, 6);
  EXPECT_EQ(std::vector<byte>(packet + 6, packet + in.cursize), plain);

  // The current protocol leaves the bytes alone.
  cl = SetUpSlot(1, peer, CS_ACTIVE, 322, kChallenge, false);
  Com_WriteLE32(packet, 1);
  packet[4] = 322 & 0xff;
  packet[5] = 322 >> 8;
  // The check word for sequence 1, which comes to 0 for any challenge. It moves the body from
  // offset 6 to 10.
  Com_WriteLE32(packet + 6, (uint32_t)kChallenge ^ ((uint32_t)kChallenge * 1u));
  memcpy(packet + 10, scrambled.data(), scrambled.size());
  in.cursize = 10 + static_cast<int>(scrambled.size());
  // The message struct is used a second time and has to be read from the start again.
  in.readcount = 0;
  ASSERT_TRUE(SV_Netchan_Process(cl, &in));
  // The bytes fed in are the scrambled ones, so an unscrambling pass that ran here would show as a
  // difference.
  EXPECT_EQ(std::vector<byte>(packet + 10, packet + in.cursize), scrambled);
}

TEST_F(Channel, QueuedMessageLeavesAfterTheLastFragmentKeyedByItsOwnText) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, true);
  cl->lastClientCommand = 5;
  Y_strncpyz(cl->lastClientCommandString, "say one", sizeof(cl->lastClientCommandString));
  ClientReader reader(11, kChallenge, true);
  // The reader looks up the key text by the command number the server acknowledges, so it needs
  // both texts: a message keyed with the wrong one decodes to rubbish.
  reader.commands[5] = "say one";
  reader.commands[6] = "say two";
  // The queue's messages checked below are developer prints and appear only with this set.
  Cvar_Set("developer", "1");
  dvtest::PrintCapture out;

  msg_t big = LargeMessage(data, 5, 5000);  // about 3 KB: three fragments
  SV_Netchan_Transmit(cl, &big);
  ASSERT_TRUE(cl->netchan.unsentFragments);
  // The first fragment is already out, but the counter still stands at the large message's number:
  // it moves on only after the last fragment. The queued message therefore takes the next one.
  const int firstSequence = cl->netchan.outgoingSequence;
  byte small[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t next = LargeMessage(small, 5, 3);
  SV_Netchan_Transmit(cl, &next);
  // Copied while the message waits, before any scrambling, and with the end byte the transmit has
  // added.
  const std::vector<byte> nextBytes(small, small + next.cursize);
  EXPECT_EQ(cl->queueLength, 1);
  EXPECT_NE(out.text().find("#462 SV_Netchan_Transmit: unsent fragments, stacked\n"),
            std::string::npos);
  // The client's last command changes before the queued message leaves: it still goes
  // with the text it was queued with.
  cl->lastClientCommand = 6;
  Y_strncpyz(cl->lastClientCommandString, "say two", sizeof(cl->lastClientCommandString));

  // TransmitNextFragment returns a negative value once nothing is left. The limit of 100 keeps a
  // queue that never empties from hanging the test.
  int calls = 0;
  while (SV_Netchan_TransmitNextFragment(cl) >= 0 && calls < 100) calls++;
  EXPECT_EQ(calls, 3) << "two more fragments, then the queued message";
  EXPECT_EQ(cl->queueLength, 0);
  EXPECT_EQ(cl->queueHead, nullptr);
  EXPECT_NE(out.text().find("#462 Netchan_TransmitNextFragment: popping a queued message for "
                            "transmit\n"),
            std::string::npos);
  EXPECT_NE(out.text().find("#462 Netchan_TransmitNextFragment: emptied queue\n"),
            std::string::npos);

  std::vector<int> sequences;
  for (const std::string &p : peer.ReceiveRaw()) {
    if (reader.Feed(p)) sequences.push_back(reader.chan.incomingSequence);
  }
  ASSERT_EQ(sequences.size(), 2u);
  EXPECT_EQ(sequences[0], firstSequence);
  EXPECT_EQ(sequences[1], firstSequence + 1);
  EXPECT_FALSE(reader.parseError);
  EXPECT_EQ(reader.reliableAcknowledge, 5);
  // Both messages acknowledge command 5, so the reader decodes with "say one". Had the queued
  // message been keyed with the newer "say two", these bytes would differ.
  EXPECT_EQ(reader.lastBody, nextBytes);
}

TEST_F(Channel, OverflowingQueueDropsTheClientAndItsDisconnectStillArrives) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, false);
  cl->gentity = nullptr;  // no game entity: the snapshot that follows is empty anyway
  ClientReader reader(11, kChallenge, false);
  // Taken before anything is queued, so that the later comparison finds any queue entry that was
  // not freed.
  const int before = Z_AvailableMemory();
  msg_t big = LargeMessage(data, 0, 5000);
  SV_Netchan_Transmit(cl, &big);
  for (int i = 0; i < 64; i++) {
    // The same buffer is overwritten in each round while earlier messages still wait, which works
    // only because the queue keeps its own copies.
    msg_t m = LargeMessage(data, 0, 10);
    SV_Netchan_Transmit(cl, &m);
  }
  EXPECT_EQ(cl->queueLength, 64);
  EXPECT_EQ(cl->state, CS_ACTIVE) << "64 waiting messages are allowed";
  EXPECT_LT(Z_AvailableMemory(), before);

  dvtest::PrintCapture out;
  msg_t last = LargeMessage(data, 0, 10);
  // With 64 messages waiting behind the fragments, this one is the 65th and does not fit; the
  // client is dropped and the whole queue is discarded.
  SV_Netchan_Transmit(cl, &last);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_EQ(cl->queueLength, 0);
  EXPECT_EQ(cl->queueHead, nullptr);
  EXPECT_EQ(Z_AvailableMemory(), before) << "the queue's memory is given back";
  // reliableSequence numbers the newest command and the mask finds its place in the ring, so this
  // is the last text queued for the client.
  EXPECT_STREQ(cl->reliableCommands[cl->reliableSequence & 127],
               "disconnect \"Outgoing message queue overflow\"");

  // The fragments still go out as the rate allows, then the zombie's snapshot carries
  // the pending commands.
  for (int i = 0; i < 10 && cl->netchan.unsentFragments; i++) SV_MsecUntilNextPacket();
  ASSERT_FALSE(cl->netchan.unsentFragments);
  cl->lastSnapshotTime = svs.time - 9999;
  // Dropping the client leaves the disconnect among its reliable commands. It travels with the
  // next snapshot, which the line above makes due and which is built only after the frame has been
  // closed.
  SV_EndSnapshotFrame();
  SV_SendSnapshots();
  reader.FeedAll(peer);
  EXPECT_FALSE(reader.parseError);
  ASSERT_FALSE(reader.texts.empty());
  EXPECT_EQ(reader.texts.back(), "disconnect \"Outgoing message queue overflow\"");
  EXPECT_TRUE(reader.last.entities.empty());
  EXPECT_EQ(reader.last.flags & 2, 2) << "not active";
}

TEST_F(Channel, ReliableCommandsReachEverySlotFromConnectedOn) {
  struct Case {
    serverClientState_t state;
    int queued;
  };
  const Case cases[] = {
      {CS_FREE, 0}, {CS_ZOMBIE, 0}, {CS_CONNECTED, 1}, {CS_PRIMED, 1}, {CS_ACTIVE, 1}};
  for (const Case &c : cases) {
    // The same slot serves all cases; SetUpSlot clears it, so reliableSequence starts at 0 and
    // equals the number of commands queued.
    serverClient_t *cl = SetUpSlot(2, peer, c.state, 12, kChallenge, false);
    SV_SendReliableText(cl, "print \"hello\n\"");
    EXPECT_EQ(cl->reliableSequence, c.queued) << "state " << c.state;
  }
}

TEST_F(Channel, DroppedConnectedClientReadsItsDisconnectInTheZombieSnapshot) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_CONNECTED, 11, kChallenge, false);
  ClientReader reader(11, kChallenge, false);
  {
    dvtest::PrintCapture quiet;
    // The drop only queues the text and turns the slot into a zombie. The slot must stay in use
    // until a snapshot has delivered it.
    SV_DisconnectClient(cl, "was kicked");
  }
  ASSERT_EQ(cl->state, CS_ZOMBIE);
  SV_EndSnapshotFrame();
  SV_SendSnapshots();
  ASSERT_EQ(reader.FeedAll(peer), 1);
  EXPECT_FALSE(reader.parseError);
  ASSERT_FALSE(reader.texts.empty());
  EXPECT_EQ(reader.texts.back(), "disconnect \"was kicked\"");
  EXPECT_TRUE(reader.last.entities.empty());
}

TEST_F(Channel, RateWaitFollowsTheLastPacket) {
  struct Case {
    int rate;
    int lastSize;
    netadrtype_t type;
    int elapsed;
    const char *timescale;
    int wait;
  };
  // The wait is (size + headers) * 1000 / rate, divided by the timescale, less the time already
  // passed, and not below 0. Headers are 28 bytes for IPv4 with UDP and 48 for IPv6, so 1352 bytes
  // count as 1380 or 1400. Fractions are cut off, hence 55 for 55.2. Half the timescale doubles 56
  // to 112.
  const Case cases[] = {
      {25000, 1372, ADR_IP, 0, "1", 56},   // (1372 + 28) * 1000 / 25000
      {25000, 1372, ADR_IP, 20, "1", 36},  //
      {25000, 1372, ADR_IP, 56, "1", 0},   //
      {25000, 1372, ADR_IP, 500, "1", 0},  //
      {25000, 1352, ADR_IP, 0, "1", 55},   // 1380 * 1000 / 25000 = 55.2
      {25000, 1352, ADR_IP6, 0, "1", 56},  // 1400 over IPv6
      {25000, 1372, ADR_IP, 0, "0.5", 112},
      {0, 1372, ADR_IP, 0, "1", 0},  // unlimited
  };
  for (const Case &c : cases) {
    serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, false);
    cl->rate = c.rate;
    // The fields are written straight into the channel after the setup; no packet is sent, so the
    // table alone decides the size, the time and the address type.
    cl->netchan.remoteAddress.type = c.type;
    cl->netchan.lastSentSize = c.lastSize;
    cl->netchan.lastSentTime = clockNow - c.elapsed;
    Cvar_Set("timescale", c.timescale);
    EXPECT_EQ(SV_MsecUntilRateAllows(cl), c.wait)
        << c.rate << " " << c.lastSize << " " << c.elapsed << " " << c.timescale;
  }
  Cvar_Set("timescale", "1");
}

TEST_F(Channel, FragmentsAreSpacedByTheRate) {
  serverClient_t *cl = SetUpSlot(0, peer, CS_ACTIVE, 11, kChallenge, false);
  cl->rate = 25000;
  msg_t big = LargeMessage(data, 0, 5000);
  SV_Netchan_Transmit(cl, &big);
  // The first fragment goes at once because nothing was sent before it; the rate governs those
  // that follow.
  ASSERT_EQ(peer.ReceiveRaw().size(), 1u);
  // Sequence with its fragment bit, check word, fragment start and length, 1300 bytes.
  EXPECT_EQ(cl->netchan.lastSentSize, 1312);
  // 1340 * 1000 / 25000 is 53.6, cut to 53.
  const int wait = (1312 + 28) * 1000 / 25000;
  EXPECT_EQ(SV_MsecUntilNextPacket(), wait);
  EXPECT_TRUE(peer.ReceiveRaw(0).empty()) << "nothing goes before the rate allows";
  clockNow += wait;
  // The second fragment leaves exactly when the wait has passed, and the value returned is already
  // the wait for the third.
  EXPECT_GT(SV_MsecUntilNextPacket(), 0);
  EXPECT_EQ(peer.ReceiveRaw().size(), 1u);
  clockNow += 1000;
  SV_MsecUntilNextPacket();
  EXPECT_EQ(peer.ReceiveRaw().size(), 1u);
  EXPECT_FALSE(cl->netchan.unsentFragments);
  clockNow += 1000;
  // With no fragment, queued message or download pending, the largest int says that there is no
  // deadline.
  EXPECT_EQ(SV_MsecUntilNextPacket(), 0x7fffffff) << "nothing waits any more";
  EXPECT_TRUE(peer.ReceiveRaw(0).empty());
}

}  // namespace
}  // namespace netsnap
