// Server messages as the server could send them, well-formed and crafted: each refused
// message ends with its own drop error, and snapshots decode against their bases.
#include <cstring>
#include <functional>
#include <string>

#include "tests/client/client_env.h"

namespace {

// A server message: the reliable acknowledgement, then what the case writes.
struct ServerMessage {
  // MSG_Init is told of MAX_MSGLEN bytes only; the spare bytes lie beyond that limit. The message
  // writes into this object's own array, so pass a ServerMessage by reference and do not copy it.
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  explicit ServerMessage(int ack = 0) {
    MSG_Init(&msg, data, MAX_MSGLEN);
    MSG_Bitstream(&msg);
    MSG_WriteLong(&msg, ack);
  }
};

// A connection as the parser finds it after a handshake, with nothing received yet.
void FreshConnection() {
  // Swallows whatever the disconnect prints, so that it does not reach the output of the test.
  dvtest::PrintCapture quiet;
  // This has to come before the two memsets, because a disconnect still works with the connection
  // data they wipe.
  if (cls.state != CONN_DISCONNECTED) CL_Disconnect(false);
  memset(&cl, 0, sizeof(cl));
  memset(&clc, 0, sizeof(clc));
  cls.state = CONN_CONNECTED;
}

// Parses the message; what it printed, then "ERROR: " and the drop error's text.
std::string Parse(ServerMessage &m) {
  // Writing and reading share the position in the message, so it goes back to the start before the
  // parser reads the acknowledgement.
  m.msg.readcount = 0;
  m.msg.bit = 0;
  dvtest::clockNow += 200;  // errors close together count as a loop and turn fatal
  dvtest::PrintCapture capture;
  msg_t *msg = &m.msg;
  auto run = [msg]() { CL_ParseServerMessage(msg); };
  // The capture is already open here, so the result also holds what is printed while the drop is
  // handled. A message parsed without a drop yields "(no error)", and then only the printed text
  // is returned.
  const std::string error = dvtest::CatchDropMessage(run);
  if (error == "(no error)") return capture.text();
  return capture.text() + "ERROR: " + error;
}

// Leaves the gamestate open: the caller adds configstrings, then svc_EOF, the client number and
// the checksum feed, and a last svc_EOF for the message.
void WriteGamestateHead(msg_t *msg, int commandSequence) {
  MSG_WriteByte(msg, svc_gamestate);
  MSG_WriteLong(msg, commandSequence);
}

// Writes a snapshot up to its entity list, which the caller must add. The area count goes out as
// given but at most 32 bytes follow it, so a count of 33 is a false claim for the parser to
// refuse. The player state is coded without a base, and its commandTime is 10 below serverTime so
// that a test can recognise it.
void WriteSnapshotHead(msg_t *msg, int serverTime, int delta, int areabytes) {
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, serverTime);
  MSG_WriteByte(msg, delta);
  MSG_WriteByte(msg, 0);  // flags
  MSG_WriteByte(msg, areabytes);
  for (int i = 0; i < areabytes && i < 32; i++) MSG_WriteByte(msg, 0);
  playerState_t ps;
  memset(&ps, 0, sizeof(ps));
  ps.commandTime = serverTime - 10;
  MSG_WriteDeltaPlayerState(msg, nullptr, &ps);
}

// All bytes are cleared first, as the snapshot test compares whole entities with memcmp.
entityState_t Entity(int number, float x) {
  entityState_t e;
  memset(&e, 0, sizeof(e));
  e.number = number;
  e.pos.trBase[0] = x;
  return e;
}

// write appends to a message that already holds its acknowledgement; error is the text the output
// must end with.
struct RefusedCase {
  const char *name;
  std::function<void(msg_t *)> write;
  const char *error;
};

TEST(ServerMessage, EachMalformedMessageEndsWithItsDropError) {
  const std::string big(8000, 'x');
  const RefusedCase cases[] = {
      {"bad command byte 0", [](msg_t *m) { MSG_WriteByte(m, svc_bad); },
       "CL_ParseServerMessage: Illegible server message"},
      {"configstring outside a gamestate", [](msg_t *m) { MSG_WriteByte(m, svc_configstring); },
       "CL_ParseServerMessage: Illegible server message"},
      {"command byte above 10", [](msg_t *m) { MSG_WriteByte(m, 11); },
       "CL_ParseServerMessage: Illegible server message"},
      {"server command cut short",
       [](msg_t *m) {
         // Seven stands in a single byte where a four-byte sequence number is due, so reading it
         // runs off the end of the message.
         MSG_WriteByte(m, svc_serverCommand);
         MSG_WriteBits(m, 7, 8);
       },
       "CL_ParseServerMessage: read past end of server message"},
      {"configstring index 1024",
       [](msg_t *m) {
         WriteGamestateHead(m, 0);
         MSG_WriteByte(m, svc_configstring);
         // Valid indexes run from 0 to 1023, so 1024 is the first one refused.
         MSG_WriteShort(m, 1024);
         MSG_WriteBigString(m, "x");
       },
       "configstring > MAX_CONFIGSTRINGS"},
      {"configstring index 0xffff",
       [](msg_t *m) {
         WriteGamestateHead(m, 0);
         MSG_WriteByte(m, svc_configstring);
         // Taken as a signed 16-bit number this is -1, which a check against the upper bound alone
         // would let through.
         MSG_WriteShort(m, 0xffff);
         MSG_WriteBigString(m, "x");
       },
       "configstring > MAX_CONFIGSTRINGS"},
      {"configstring index 0x8000",
       [](msg_t *m) {
         WriteGamestateHead(m, 0);
         MSG_WriteByte(m, svc_configstring);
         // The lowest signed 16-bit number, -32768, on the same path as -1 above.
         MSG_WriteShort(m, 0x8000);
         MSG_WriteBigString(m, "x");
       },
       "configstring > MAX_CONFIGSTRINGS"},
      {"16001 characters of configstrings",
       [&big](msg_t *m) {
         WriteGamestateHead(m, 0);
         MSG_WriteByte(m, svc_configstring);
         MSG_WriteShort(m, 0);
         MSG_WriteBigString(m, big.c_str());
         MSG_WriteByte(m, svc_configstring);
         MSG_WriteShort(m, 1);
         // The leading zero, 8000 characters and 7998 characters with their terminators make 1 +
         // 8001 + 7999 = 16001, one more than fits.
         MSG_WriteBigString(m, std::string(7998, 'y').c_str());
       },
       "MAX_GAMESTATE_CHARS exceeded: 16001"},
      {"snapshot command inside a gamestate",
       [](msg_t *m) {
         WriteGamestateHead(m, 0);
         MSG_WriteByte(m, svc_snapshot);
       },
       "CL_ParseGamestate: bad command byte"},
      {"area mask of 33 bytes",
       [](msg_t *m) { WriteSnapshotHead(m, 1000, 0, 33); },
       "CL_ParseSnapshot: Invalid size 33 for areamask"},
      {"entity list cut short",
       [](msg_t *m) {
         WriteSnapshotHead(m, 1000, 0, 0);
         // The message stops right after an entity number, with neither the entity's fields nor
         // the ENTITYNUM_NONE that closes a list.
         MSG_WriteBits(m, 5, MAX_GENTITYBITS);
       },
       "CL_ParsePacketEntities: end of message"},
      {"an entity number twice",
       [](msg_t *m) {
         WriteSnapshotHead(m, 1000, 0, 0);
         const entityState_t a = Entity(5, 1.0f), b = Entity(5, 2.0f);
         MSG_WriteDeltaEntity(m, nullptr, &a, true);
         // Entity numbers must rise strictly, so a repeated 5 is refused just as a falling number
         // is. The last argument forces the entity to be written.
         MSG_WriteDeltaEntity(m, nullptr, &b, true);
         MSG_WriteBits(m, ENTITYNUM_NONE, MAX_GENTITYBITS);
         MSG_WriteByte(m, svc_EOF);
       },
       "CL_ParsePacketEntities: entity 5 not above 5"},
      {"entity numbers falling",
       [](msg_t *m) {
         WriteSnapshotHead(m, 1000, 0, 0);
         const entityState_t a = Entity(9, 1.0f), b = Entity(3, 2.0f);
         MSG_WriteDeltaEntity(m, nullptr, &a, true);
         MSG_WriteDeltaEntity(m, nullptr, &b, true);
         MSG_WriteBits(m, ENTITYNUM_NONE, MAX_GENTITYBITS);
         MSG_WriteByte(m, svc_EOF);
       },
       "CL_ParsePacketEntities: entity 3 not above 9"},
  };
  for (const RefusedCase &c : cases) {
    // Each case starts from a cleared connection, because the drop before it may have left a
    // half-read gamestate or snapshot behind.
    FreshConnection();
    ServerMessage m;
    c.write(&m.msg);
    const std::string out = Parse(m);
    const std::string expected = std::string("ERROR: ") + c.error;
    // Without this check a shorter output would make the subtraction below wrap round, and substr
    // would throw instead of reporting the case.
    ASSERT_GE(out.size(), expected.size()) << c.name << ": " << out;
    // Only the end is compared, so other text may be printed before the error.
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << c.name << ": " << out;
  }
  // an acknowledgement half the number space away: refused, and the disconnect that
  // follows repeats only commands that were queued
  FreshConnection();
  // FreshConnection has zeroed the address, so its type is set again for the disconnect that
  // follows the error.
  clc.serverAddress.type = ADR_LOOPBACK;
  ServerMessage wrapped((int)0x80000000);
  MSG_WriteByte(&wrapped.msg, svc_EOF);
  EXPECT_NE(Parse(wrapped).find("incorrect reliable sequence acknowledge number"),
            std::string::npos);
  FreshConnection();
  // Nothing has been sent, so reliableSequence is 0 and the server cannot have seen command 5.
  ServerMessage ahead(5);
  MSG_WriteByte(&ahead.msg, svc_EOF);
  EXPECT_NE(Parse(ahead).find("ERROR: CL_ParseServerMessage: incorrect reliable sequence "
                              "acknowledge number"),
            std::string::npos);
  // Set by hand so that the next FreshConnection skips CL_Disconnect for a connection that was
  // never real.
  cls.state = CONN_DISCONNECTED;
}

TEST(ServerMessage, AnAcknowledgementFarBehindIsReplacedWithAWarning) {
  FreshConnection();
  clc.reliableSequence = 200;
  // 200 - 71 = 129 commands are outstanding. The parser does not drop the connection for this: it
  // warns and moves the acknowledgement up to reliableSequence.
  ServerMessage m(71);
  MSG_WriteByte(&m.msg, svc_EOF);
  EXPECT_EQ(Parse(m), "^3WARNING: dropping 129 commands from server\n");
  EXPECT_EQ(clc.reliableAcknowledge, 200);
  cls.state = CONN_DISCONNECTED;
}

TEST(ServerMessage, VoiceDataEndsTheMessageAndRepeatedCommandsAreDropped) {
  FreshConnection();
  ServerMessage m;
  MSG_WriteByte(&m.msg, svc_serverCommand);
  MSG_WriteLong(&m.msg, 1);
  MSG_WriteString(&m.msg, "print first");
  MSG_WriteByte(&m.msg, svc_serverCommand);
  // The same sequence number again with another text: the first text must stay stored and the
  // sequence must stay at 1.
  MSG_WriteLong(&m.msg, 1);
  MSG_WriteString(&m.msg, "print again");
  MSG_WriteByte(&m.msg, svc_voipOpus);
  // Were this byte read, the parser would end with the "Illegible server message" error and the
  // empty output expected below would fail.
  MSG_WriteByte(&m.msg, svc_bad);  // never read
  EXPECT_EQ(Parse(m), "");
  EXPECT_EQ(clc.serverCommandSequence, 1);
  EXPECT_STREQ(clc.serverCommands[1], "print first");
  EXPECT_EQ(clc.parsedKinds, 4);
  cls.state = CONN_DISCONNECTED;
}

TEST(ServerMessage, ConfigstringsFillExactly16000Characters) {
  FreshConnection();
  ServerMessage m;
  WriteGamestateHead(&m.msg, 0);
  // 1 + 8001 + 7998 = 16000 with the leading zero and both terminators
  MSG_WriteByte(&m.msg, svc_configstring);
  MSG_WriteShort(&m.msg, 5);
  MSG_WriteBigString(&m.msg, std::string(8000, 'x').c_str());
  MSG_WriteByte(&m.msg, svc_configstring);
  MSG_WriteShort(&m.msg, 6);
  MSG_WriteBigString(&m.msg, std::string(7997, 'y').c_str());
  MSG_WriteByte(&m.msg, svc_EOF);
  MSG_WriteLong(&m.msg, 3);   // client number
  MSG_WriteLong(&m.msg, 77);  // checksum feed
  MSG_WriteByte(&m.msg, svc_EOF);
  const std::string out = Parse(m);
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(cl.gameState.dataCount, 16000);
  // Offset 0 is the leading zero, the shared empty text. The first string therefore starts at 1
  // and the second at 1 + 8001 = 8002.
  EXPECT_EQ(cl.gameState.stringOffsets[5], 1);
  EXPECT_EQ(cl.gameState.stringOffsets[6], 8002);
  EXPECT_EQ(clc.clientNum, 3);
  EXPECT_EQ(clc.checksumFeed, 77);
  // the gamestate started the client game module
  EXPECT_EQ(cls.state, CONN_PRIMED);
  EXPECT_NE(cgvm, nullptr);

  // "cs" rebuilds the gamestate: an empty text takes no room, one more character fails
  const auto configstring = [](const std::string &line) {
    // CL_ConfigstringModified takes no parameters; it reads the index and the text from the
    // command tokenized here.
    Cmd_TokenizeString(line.c_str());
    dvtest::clockNow += 200;
    auto run = []() { CL_ConfigstringModified(); };
    return dvtest::CatchDropMessage(run);
  };
  EXPECT_EQ(configstring("cs 6"), "(no error)");
  // The emptied string points back at the leading zero, and its 7998 bytes are given up: 16000 -
  // 7998 = 8002.
  EXPECT_EQ(cl.gameState.stringOffsets[6], 0);
  EXPECT_EQ(cl.gameState.dataCount, 8002);
  EXPECT_EQ(configstring("cs 7 a b"), "(no error)");
  EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[7], "a b");
  // The words after the index are kept as one text, so "a b" takes three characters and a
  // terminator: 8002 + 4 = 8006.
  EXPECT_EQ(cl.gameState.dataCount, 8006);
  // 8006 + 7993 + 1 = 16000 fills the buffer to the last byte, so the single "z" after it has no
  // room.
  EXPECT_EQ(configstring("cs 8 " + std::string(7993, 'z')), "(no error)");
  EXPECT_EQ(cl.gameState.dataCount, 16000);
  EXPECT_EQ(configstring("cs 9 z"), "CL_ConfigstringModified: MAX_GAMESTATE_CHARS exceeded");
  EXPECT_EQ(configstring("cs -5 x"), "CL_ConfigstringModified: bad configstring index -5");
  EXPECT_EQ(configstring("cs 1024 x"), "CL_ConfigstringModified: bad configstring index 1024");
  dvtest::PrintCapture quiet;
  // This test got as far as a running client game module, so it ends with a real disconnect and
  // not just a change of state.
  CL_Disconnect(false);
}

// A snapshot of the given entities coded against base (none: uncompressed).
void WriteSnapshot(msg_t *msg, int serverTime, int delta, const entityState_t *base,
                   int baseCount, const entityState_t *ents, int count) {
  WriteSnapshotHead(msg, serverTime, delta, 0);
  int i = 0, j = 0;
  // Walks both lists side by side by entity number, so both must be sorted upwards. From first to
  // second below, 1 is coded as a change, 4 as a removal, 7 as new and 9 as unchanged.
  while (i < count || j < baseCount) {
    if (j >= baseCount || (i < count && ents[i].number < base[j].number)) {
      MSG_WriteDeltaEntity(msg, nullptr, &ents[i], true);
      i++;
    } else if (i >= count || base[j].number < ents[i].number) {
      // A null new state tells the client that the entity is gone.
      MSG_WriteDeltaEntity(msg, &base[j], nullptr, true);
      j++;
    } else {
      // Not forced, so an entity equal to its base takes no room in the message and the client
      // must carry it over itself.
      MSG_WriteDeltaEntity(msg, &base[j], &ents[i], false);
      i++;
      j++;
    }
  }
  MSG_WriteBits(msg, ENTITYNUM_NONE, MAX_GENTITYBITS);
  MSG_WriteByte(msg, svc_EOF);
}

TEST(Snapshot, DeltasDecodeAgainstTheirBaseAndBadBasesAreDropped) {
  FreshConnection();
  const entityState_t first[] = {Entity(1, 10.0f), Entity(4, 40.0f), Entity(9, 90.0f)};
  const entityState_t second[] = {Entity(1, 11.0f), Entity(7, 70.0f), Entity(9, 90.0f)};
  clc.serverMessageSequence = 10;
  ServerMessage a;
  WriteSnapshot(&a.msg, 1000, 0, nullptr, 0, first, 3);
  EXPECT_EQ(Parse(a), "");
  ASSERT_TRUE(cl.snap.valid);
  // A delta of 0 means no base, which the client records as -1.
  EXPECT_EQ(cl.snap.deltaNum, -1);
  EXPECT_EQ(cl.snap.numEntities, 3);

  clc.serverMessageSequence = 12;
  ServerMessage b;
  // The delta counts back from the message's own sequence: 12 - 2 = 10, the snapshot parsed above.
  // Packet 11 never arrives.
  WriteSnapshot(&b.msg, 1100, 2, first, 3, second, 3);
  EXPECT_EQ(Parse(b), "");
  ASSERT_TRUE(cl.snap.valid);
  EXPECT_EQ(cl.snap.messageNum, 12);
  EXPECT_EQ(cl.snap.deltaNum, 10);
  EXPECT_EQ(cl.snap.serverTime, 1100);
  EXPECT_EQ(cl.snap.ps.commandTime, 1090);
  ASSERT_EQ(cl.snap.numEntities, 3);
  for (int i = 0; i < 3; i++) {
    // Parsed entities live in a ring, and the mask wraps an index that has passed 8191 back to its
    // start.
    const entityState_t &e = cl.parseEntities[(cl.snap.parseEntitiesNum + i) & 8191];
    EXPECT_EQ(memcmp(&e, &second[i], sizeof(e)), 0) << i;
  }
  EXPECT_FALSE(cl.snapshots[11].valid);  // skipped
  EXPECT_EQ(cl.snap.ping, cls.realtime);  // the empty record of packet 0 counts as sent at 0

  // the three bases the client cannot use: the snapshot is printed and dropped
  struct BadBase {
    int sequence;
    int delta;
    const char *text;
  };
  // 14 - 3 = 11 is the skipped packet, whose record is not valid. 45 - 1 = 44 was never received
  // at all.
  const BadBase bad[] = {{14, 3, "Delta from invalid frame (not supposed to happen!).\n"},
                         {45, 1, "Delta frame too old.\n"}};
  for (const BadBase &c : bad) {
    clc.serverMessageSequence = c.sequence;
    ServerMessage m;
    WriteSnapshot(&m.msg, 1200, c.delta, second, 3, second, 3);
    EXPECT_EQ(Parse(m), c.text);
    // A dropped snapshot must leave the last good one, 12, in place.
    EXPECT_EQ(cl.snap.messageNum, 12);
  }
  // a base whose entities the ring has since written over, by 4 and by exactly one;
  // with the ring's last free entries used up to its first one the base still serves
  const int base = cl.snap.parseEntitiesNum;
  struct Written {
    // The new snapshot adds three entities itself. From MAX_PARSE_ENTITIES - 3 they take the
    // ring's last free places; one further on, the third lands on the base's first entity.
    int since;  // entities parsed since the base's first one
    const char *text;
    int messageNum;
  } written[] = {{MAX_PARSE_ENTITIES - 3 + 4, "Delta parseEntitiesNum too old.\n", 12},
                 {MAX_PARSE_ENTITIES - 3 + 1, "Delta parseEntitiesNum too old.\n", 12},
                 {MAX_PARSE_ENTITIES - 3, "", 13}};
  // The row that succeeds has to stay last, since it replaces snapshot 12 as the current one.
  for (const Written &w : written) {
    SCOPED_TRACE(w.since);
    // Moves the write position by hand in place of parsing thousands of entities.
    cl.parseEntitiesNum = base + w.since;
    clc.serverMessageSequence = 13;
    ServerMessage old;
    WriteSnapshot(&old.msg, 1200, 1, second, 3, second, 3);
    EXPECT_EQ(Parse(old), w.text);
    EXPECT_EQ(cl.snap.messageNum, w.messageNum);
  }
  cls.state = CONN_DISCONNECTED;
}

}  // namespace
