// The game protocol end to end: test clients connect over 127.0.0.1, receive the
// gamestate, become active and decode the server's delta-compressed snapshots, which
// must hold exactly what the snapshot test module set; under packet loss, with the
// legacy protocol, at a limited rate and with a full server.
#include <cstring>
#include <string>
#include <vector>

#include "tests/server/play/play_env.h"

namespace play {
namespace {

using testclient::Client;
using testclient::Snapshot;
using testclient::SnapshotRecord;

bool HasMover(const Client &c, const Snapshot &s, int k) {
  return c.FindEntity(s, SNAP_FIRST_MOVER + k) != nullptr;
}

TEST_F(Play, ActiveClientDecodesConsecutiveSnapshotsOfWhatTheModuleSet) {
  Cmd_ExecuteString("snap_movers 20");
  Cmd_ExecuteString("snap_door 1");
  Recorder rec;
  Client c("127.0.20.1");
  ASSERT_TRUE(c.Ok());
  ASSERT_TRUE(ConnectActive(&c, "\\name\\viewer", 71, &rec)) << c.error();
  serverClient_t *slot = SlotOf(c);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->state, CS_ACTIVE);
  EXPECT_EQ(c.counters().gamestates, 1);
  EXPECT_EQ(c.clientNum(), (int)(slot - svs.clients));
  EXPECT_EQ(c.checksumFeed(), level.checksumFeed);
  EXPECT_EQ(c.serverId(), level.serverId);
  EXPECT_STREQ(Info_ValueForKey(c.Configstring(0), "mapname"), "play");
  // The gamestate carried every configstring and the baselines of the spawn.
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    EXPECT_STREQ(c.Configstring(i), level.configstrings[i] ? level.configstrings[i] : "") << i;
  }
  ASSERT_TRUE(level.baselineUsed[SNAP_FAR_ALWAYS]);
  EXPECT_EQ(memcmp(&c.Baseline(SNAP_FAR_ALWAYS), &level.svEntities[SNAP_FAR_ALWAYS].baseline,
                   sizeof(entityState_t)),
            0);

  // 100 snapshots in a row, each delta-compressed against the one before, each equal
  // to the module's entities and player state at its time.
  const size_t first = c.snapshotLog().size();
  size_t next = first;
  int compared = 0;
  std::string diff;
  float lastLift = -1;
  int liftChanges = 0, alwaysSeen = 0;
  bool plainSeen = false, selfSeen = false;
  RunUntil({&c}, &rec, 160, [&] {
    const size_t from = next;
    const std::string d = CompareNewSnapshots(c, &next, rec, &compared);
    if (diff.empty()) diff = d;
    for (size_t i = from; i < next; i++) {
      const Snapshot *s = c.SnapshotFor(c.snapshotLog()[i].messageNum);
      if (!s) continue;
      const entityState_t *mover = c.FindEntity(*s, SNAP_FIRST_MOVER);
      if (mover && mover->pos.trBase[2] != lastLift) liftChanges++;
      if (mover) lastLift = mover->pos.trBase[2];
      alwaysSeen += c.FindEntity(*s, SNAP_FAR_ALWAYS) != nullptr;
      plainSeen |= c.FindEntity(*s, SNAP_FAR_PLAIN) != nullptr;
      selfSeen |= c.FindEntity(*s, c.clientNum()) != nullptr;
    }
    return compared >= 100;
  });
  EXPECT_EQ(diff, "");
  ASSERT_GE(compared, 100);
  const auto &log = c.snapshotLog();
  for (size_t i = first + 1; i < first + 100; i++) {
    EXPECT_EQ(log[i].messageNum, log[i - 1].messageNum + 1) << i;
    EXPECT_EQ(log[i].deltaNum, log[i - 1].messageNum) << "not a delta from the last one";
    EXPECT_TRUE(log[i].valid);
    EXPECT_EQ(log[i].serverTime - log[i - 1].serverTime, kFrameMsec);
  }
  EXPECT_GE(liftChanges, 100) << "the mover did not move in every snapshot";
  EXPECT_GE(alwaysSeen, 100) << "the entity sent to everyone was left out";
  EXPECT_FALSE(plainSeen) << "an entity outside the PVS was sent";
  EXPECT_FALSE(selfSeen) << "the client received its own entity";
  EXPECT_STREQ(c.error(), "");
}

TEST_F(Play, EntitiesBehindAClosedDoorAreNotSent) {
  Cmd_ExecuteString("snap_movers 20");
  Recorder rec;
  Client c("127.0.20.2");
  ASSERT_TRUE(ConnectActive(&c, "\\name\\doorman", 71, &rec)) << c.error();
  struct Step {
    const char *door;
    bool secondRoom;
  };
  for (const Step step : {Step{"snap_door 0", false}, Step{"snap_door 1", true},
                          Step{"snap_door 0", false}}) {
    Cmd_ExecuteString(step.door);
    EXPECT_EQ(Settle(c, rec), "") << step.door;
    const Snapshot &s = c.snap();
    for (int k = 0; k < 20; k++) {
      // Even movers stand in the viewer's room, odd ones behind the door.
      EXPECT_EQ(HasMover(c, s, k), k % 2 == 0 || step.secondRoom) << step.door << " mover " << k;
    }
    EXPECT_NE(c.FindEntity(s, SNAP_FAR_ALWAYS), nullptr) << step.door;
    EXPECT_EQ(c.FindEntity(s, SNAP_FAR_PLAIN), nullptr) << step.door;
  }
  EXPECT_STREQ(c.error(), "");
}

TEST_F(Play, ViewConvergesWithEveryThirdPacketLostBothWays) {
  Cmd_ExecuteString("snap_movers 40");
  Cmd_ExecuteString("snap_door 1");
  Recorder rec;
  Client c("127.0.20.3");
  c.SetLoss(3, 3);
  ASSERT_TRUE(ConnectActive(&c, "\\name\\lossy", 71, &rec, 400)) << c.error();
  c.SetMove(50, -20, 0, 1);
  c.AddReliableCommand("tc_echo lossy");
  size_t next = c.snapshotLog().size();
  int compared = 0;
  std::string diff;
  RunUntil({&c}, &rec, 120, [&] {
    const std::string d = CompareNewSnapshots(c, &next, rec, &compared);
    if (diff.empty()) diff = d;
    return false;
  });
  EXPECT_EQ(diff, "");
  EXPECT_GE(compared, 60);
  EXPECT_GT(c.counters().droppedIn, 30);
  EXPECT_GT(c.counters().droppedOut, 30);
  // The newest snapshot is recent and whole, and the moves and the command arrived.
  const Snapshot &s = c.snap();
  EXPECT_GE(s.serverTime, level.time - 3 * kFrameMsec);
  EXPECT_EQ(CompareSnapshot(c, s, rec), "");
  for (int k = 0; k < 40; k++) EXPECT_TRUE(HasMover(c, s, k)) << k;
  EXPECT_EQ(s.ps.stats[1], 50);
  EXPECT_EQ(s.ps.stats[2], -20);
  int replies = 0;
  for (const std::string &cmd : c.serverCommands()) replies += cmd == "tc_reply lossy";
  EXPECT_EQ(replies, 1);
  EXPECT_STREQ(c.error(), "");
}

TEST_F(Play, DeltaBaseOutsideTheWindowFallsBackToAFullSnapshot) {
  Cmd_ExecuteString("snap_movers 10");
  Recorder rec;
  Client c("127.0.20.4");
  ASSERT_TRUE(ConnectActive(&c, "\\name\\silent", 71, &rec)) << c.error();
  RunUntil({&c}, &rec, 5, [] { return false; });
  const serverClient_t *slot = SlotOf(c);
  ASSERT_NE(slot, nullptr);
  const int base = slot->deltaMessage;  // the last snapshot the server knows arrived
  // Nothing the client sends reaches the server for 40 of its messages.
  c.SetLoss(0, 1);
  const size_t first = c.snapshotLog().size();
  RunUntil({&c}, &rec, 40, [] { return false; });
  c.SetLoss(0, 0);
  const auto &log = c.snapshotLog();
  int deltas = 0, full = 0;
  for (size_t i = first; i < log.size(); i++) {
    const SnapshotRecord &r = log[i];
    EXPECT_TRUE(r.valid) << r.messageNum;
    if (r.messageNum - base <= 28) {
      EXPECT_EQ(r.deltaNum, base) << "message " << r.messageNum;
      deltas++;
    } else {
      EXPECT_EQ(r.deltaNum, -1) << "message " << r.messageNum << " still a delta from " << base;
      full++;
    }
  }
  EXPECT_GE(deltas, 25);
  EXPECT_GE(full, 10);
  EXPECT_GE(c.counters().fullSnapshots, 10);
  // Acknowledged again, the client is back on deltas.
  EXPECT_EQ(Settle(c, rec), "");
  EXPECT_EQ(c.snapshotLog().back().deltaNum, c.snapshotLog().back().messageNum - 1);
  EXPECT_STREQ(c.error(), "");
}

TEST_F(Play, LegacyClientGetsScrambledMessagesItReadsBack) {
  Cmd_ExecuteString("snap_movers 20");
  Cmd_ExecuteString("snap_door 1");
  Recorder rec;
  Client legacy("127.0.20.5");
  Client current("127.0.20.6");
  ASSERT_TRUE(ConnectActive(&legacy, "\\name\\old", 68, &rec)) << legacy.error();
  ASSERT_TRUE(ConnectActive(&current, "\\name\\new", 71, &rec)) << current.error();
  ASSERT_NE(SlotOf(legacy), nullptr);
  EXPECT_EQ(SlotOf(legacy)->compat, 1);
  EXPECT_EQ(SlotOf(current)->compat, 0);
  legacy.SetMove(77, -5, 0, 0);
  // The commands change the key texts of both directions.
  legacy.AddReliableCommand("tc_echo scrambled");
  size_t next = legacy.snapshotLog().size();
  int compared = 0;
  std::string diff;
  RunUntil({&legacy, &current}, &rec, 120, [&] {
    const std::string d = CompareNewSnapshots(legacy, &next, rec, &compared);
    if (diff.empty()) diff = d;
    return compared >= 100;
  });
  EXPECT_EQ(diff, "");
  EXPECT_GE(compared, 100);
  EXPECT_GT(legacy.counters().unscrambledBytes, 1000);
  EXPECT_EQ(current.counters().unscrambledBytes, 0);
  ASSERT_FALSE(legacy.serverCommands().empty());
  EXPECT_EQ(legacy.serverCommands().back(), "tc_reply scrambled");
  EXPECT_EQ(legacy.snap().ps.stats[1], 77) << "the scrambled user commands did not arrive whole";
  EXPECT_EQ(legacy.snap().ps.stats[2], -5);
  EXPECT_STREQ(SlotOf(legacy)->lastClientCommandString, "tc_echo scrambled");
  EXPECT_STREQ(legacy.error(), "");
  EXPECT_STREQ(current.error(), "");
}

TEST_F(Play, RateAndSnapshotIntervalLimitWhatAClientReceives) {
  Cvar_Set("sv_lanForceRate", "0");  // loopback counts as a LAN: take the clients' rates
  Cmd_ExecuteString("snap_movers 300");
  Cmd_ExecuteString("snap_door 1");
  Client slow("127.0.20.7");
  Client fast("127.0.20.8");
  ASSERT_TRUE(ConnectActive(&slow, "\\name\\slow\\rate\\8000\\snaps\\20", 71)) << slow.error();
  ASSERT_TRUE(ConnectActive(&fast, "\\name\\fast\\rate\\90000\\snaps\\20", 71)) << fast.error();
  EXPECT_EQ(SlotOf(slow)->rate, 8000);
  EXPECT_EQ(SlotOf(slow)->snapshotMsec, 50);
  RunUntil({&slow, &fast}, nullptr, 20, [] { return false; });
  const int64_t slowBytes = slow.counters().bytesReceived + 28 * slow.counters().packetsReceived;
  const size_t slowFirst = slow.snapshotLog().size(), fastFirst = fast.snapshotLog().size();
  const int start = clockNow;
  RunUntil({&slow, &fast}, nullptr, 480, [] { return false; });
  const int span = clockNow - start;
  const int64_t received =
      slow.counters().bytesReceived + 28 * slow.counters().packetsReceived - slowBytes;
  // What the rate allows over the span, and one packet that may have started it.
  EXPECT_LE(received, 8000LL * span / 1000 + MAX_PACKETLEN + 28);
  // Snapshots leave only at frames, so a little of the rate stays unused.
  EXPECT_GE(received, 8000LL * span / 1000 * 8 / 10) << "the slow client was starved";
  int delayed = 0;
  for (size_t i = slowFirst + 1; i < slow.snapshotLog().size(); i++) {
    const SnapshotRecord &r = slow.snapshotLog()[i];
    EXPECT_GE(r.serverTime - slow.snapshotLog()[i - 1].serverTime, 50);
    delayed += (r.snapFlags & testclient::TC_SNAPFLAG_RATE_DELAYED) != 0;
  }
  EXPECT_GT(delayed, 0) << "the rate never held a snapshot back";
  // Unhindered by the rate, "snaps" 20 gives one snapshot every 50 ms.
  const auto &fastLog = fast.snapshotLog();
  ASSERT_GT(fastLog.size(), fastFirst + 230);
  for (size_t i = fastFirst + 1; i < fastLog.size(); i++) {
    EXPECT_EQ(fastLog[i].serverTime - fastLog[i - 1].serverTime, 50) << i;
  }
  EXPECT_STREQ(slow.error(), "");
  EXPECT_STREQ(fast.error(), "");
}

}  // namespace
}  // namespace play
