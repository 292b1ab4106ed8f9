// Snapshots as the client reads them: which entities are seen, the delta base within
// its window, the shared storage, the sending schedule.
#include <algorithm>
#include <cstring>

#include "common/core/sys.h"
#include "tests/server/netsnap/netsnap_test.h"

namespace netsnap {
namespace {

constexpr int kChallenge = 0x13572468;
constexpr int kQport = 4040;

// The sample level: the first room (area 0) around x = -256, the last (area 2, not
// connected to it) around x = 800.
constexpr float kNearX = -256, kFarX = 800, kZ = 40;

class Snap : public ::testing::Test {
 protected:
  void SetUp() override {
    clockNow += 60000;
    FreeSlots();
    ASSERT_TRUE(peer.ok());
    world = std::make_unique<TestWorld>();
    cl = SetUpSlot(0, peer, CS_ACTIVE, kQport, kChallenge, false);
    world->Stand(0, kNearX, 0, kZ);
  }
  void TearDown() override {
    world.reset();
    FreeSlots();
  }
  // One server frame's sending to the slot: fresh entity copies, a snapshot due now.
  void SendNow(serverClient_t *c = nullptr) {
    if (!c) c = cl;
    SV_EndSnapshotFrame();
    c->lastSnapshotTime = svs.time - 9999;
    SV_SendSnapshots();
    // A large snapshot goes out in fragments; the rate is no part of these tests.
    for (int i = 0; i < 64 && c->netchan.unsentFragments; i++) SV_Netchan_TransmitNextFragment(c);
  }
  // Sends one snapshot and reads it; the client acknowledges it as its delta base.
  const Snapshot &Exchange(bool ack = true) {
    SendNow();
    EXPECT_EQ(reader.FeedAll(peer), 1);
    EXPECT_FALSE(reader.parseError);
    if (ack) cl->deltaMessage = reader.chan.incomingSequence;
    return reader.last;
  }
  Peer peer;
  std::unique_ptr<TestWorld> world;
  serverClient_t *cl = nullptr;
  ClientReader reader{kQport, kChallenge, false};
};

TEST_F(Snap, VisibilityFollowsFlagsAreasAndTargets) {
  struct Case {
    int number;
    float x;
    int flags;
    int target;
    bool sent;
    const char *what;
  };
  const Case cases[] = {
      {100, kNearX + 50, 0, 0, true, "in the viewer's room"},
      {101, kFarX, 0, 0, false, "behind the closed area portal"},
      {102, kFarX, SVF_SENDALWAYS, 0, true, "send-always, far away"},
      {103, kNearX + 50, SVF_NOTSENT, 0, false, "not-sent"},
      {104, kNearX + 50, SVF_NOTSENT | SVF_SENDALWAYS, 0, false, "not-sent beats send-always"},
      {105, kNearX + 50, SVF_ONLYTARGET, 0, true, "only for the viewer"},
      {106, kNearX + 50, SVF_ONLYTARGET, 1, false, "only for another"},
      {107, kNearX + 50, SVF_ONLYTARGET | SVF_EXCEPTTARGET, 0, false, "only and except"},
      {108, kNearX + 50, SVF_EXCEPTTARGET, 0, false, "for all but the viewer"},
      {109, kNearX + 50, SVF_EXCEPTTARGET, 1, true, "for all but another"},
      {110, kNearX + 50, SVF_CLIENTMASK, 1 << 0, true, "mask with the viewer's bit"},
      {111, kNearX + 50, SVF_CLIENTMASK, 1 << 1, false, "mask without it"},
      {112, kFarX, SVF_CLIENTMASK | SVF_SENDALWAYS, 1 << 1, false, "mask beats send-always"},
      {113, kNearX + 50, 0, 0, false, "in no cluster (set below)"},
  };
  for (const Case &c : cases) {
    gameEntity_t *e = world->Place(c.number, c.x, 0, kZ, c.flags);
    e->r.targetClient = c.target;
  }
  // What the world links for an entity in solid: no cluster at all.
  level.svEntities[113].numClusters = 0;
  world->Place(114, kNearX + 60, 0, kZ);
  SV_UnlinkEntity(world->Entity(114));

  const Snapshot &s = Exchange();
  const std::vector<int> got = Numbers(s);
  auto sent = [&](int n) { return std::find(got.begin(), got.end(), n) != got.end(); };
  for (const Case &c : cases) {
    EXPECT_EQ(sent(c.number), c.sent) << c.number << ": " << c.what << " (areas "
                                      << level.svEntities[c.number].areanum << " "
                                      << level.svEntities[c.number].areanum2 << ", clusters "
                                      << level.svEntities[c.number].numClusters << ")";
  }
  EXPECT_FALSE(sent(114)) << "unlinked";
  EXPECT_FALSE(sent(0)) << "the viewer's own entity";
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // The area bits the client gets: bit set = area not visible; only area 0 is seen.
  ASSERT_EQ(s.areabits.size(), 1u);
  EXPECT_EQ(s.areabits[0], 0xfe);
  // What arrives is what the world holds.
  for (const entityState_t &e : s.entities) {
    EXPECT_EQ(memcmp(&e, &world->Entity(e.number)->s, sizeof(e)), 0) << e.number;
  }
}

TEST_F(Snap, ClientMaskMatchesNoClientAbove31AndRefusesAbove63) {
  world->Place(100, kNearX + 50, 0, kZ, SVF_CLIENTMASK)->r.targetClient = -1;
  world->Place(101, kNearX + 50, 0, kZ);
  world->Place(40, kNearX + 50, 0, kZ);
  world->Player(0)->clientNum = 40;
  EXPECT_EQ(Numbers(Exchange()), std::vector<int>({0, 101}))
      << "client 40: no bit of the mask is its own, and entity 40 is its own";

  world->Player(0)->clientNum = 64;
  SV_EndSnapshotFrame();
  cl->lastSnapshotTime = svs.time - 9999;
  auto send = [] { SV_SendSnapshots(); };
  dvtest::PrintCapture quiet;
  EXPECT_EQ(dvtest::CatchDropMessage(send), "SVF_CLIENTMASK: clientNum >= 64");
  // The drop ended the level: bring it back for the tests that follow.
  world->Forget();
  world.reset();
  Cmd_ExecuteString("map sample");
  ASSERT_EQ(level.state, LEVEL_RUNNING);
  cl = nullptr;
}

TEST_F(Snap, At300VisibleEntitiesTheFirst256AreSent) {
  for (int i = 0; i < 300; i++) {
    world->Place(100 + i, kNearX - 200 + (float)(i % 20) * 20, -150 + (float)(i / 20) * 20, kZ);
  }
  const Snapshot &s = Exchange();
  ASSERT_EQ(s.entities.size(), 256u);
  EXPECT_EQ(s.entities.front().number, 100);
  EXPECT_EQ(s.entities.back().number, 355);
  for (const entityState_t &e : s.entities) {
    EXPECT_EQ(e.origin[0], world->Entity(e.number)->s.origin[0]) << e.number;
    EXPECT_EQ(e.origin[1], world->Entity(e.number)->s.origin[1]) << e.number;
  }
}

TEST_F(Snap, PortalsAddWhatTheirSecondViewPointSeesInOrder) {
  world->Place(80, kFarX, 0, kZ);
  gameEntity_t *portal = world->Place(90, kNearX + 30, 0, kZ, SVF_PORTALVIEW);
  portal->s.origin2[0] = kFarX - 50;
  portal->s.origin2[2] = kZ;
  world->Place(100, kNearX + 40, 0, kZ);
  // Entity 80 is found through the portal after 90 was listed: the list is sorted.
  const Snapshot &s = Exchange();
  EXPECT_EQ(Numbers(s), std::vector<int>({80, 90, 100}));
  ASSERT_EQ(s.areabits.size(), 1u);
  EXPECT_EQ(s.areabits[0], 0xfa) << "areas 0 and 2 are seen";
  EXPECT_EQ(s.entities[0].origin[0], kFarX);

  // Out of the portal's range: only what the viewer sees itself.
  portal->s.generic1 = 29;
  EXPECT_EQ(Numbers(Exchange()), std::vector<int>({90, 100}));
  portal->s.generic1 = 31;
  EXPECT_EQ(Numbers(Exchange()), std::vector<int>({80, 90, 100}));
  portal->r.serverFlags = 0;
  EXPECT_EQ(Numbers(Exchange()), std::vector<int>({90, 100}));

  // The viewer's own second view point.
  gameEntity_t *self = world->Entity(0);
  self->r.serverFlags = SVF_SELF_PORTAL2_YXR;
  self->r.portalState.origin2[0] = kFarX - 50;
  self->r.portalState.origin2[2] = kZ;
  EXPECT_EQ(Numbers(Exchange()), std::vector<int>({80, 90, 100}));
  EXPECT_FALSE(reader.parseError);
}

TEST_F(Snap, EntityMovedEveryFrameArrivesAsDeltasOfWhatTheClientHas) {
  gameEntity_t *mover = world->Place(100, kNearX, 50, kZ);
  world->Place(101, kNearX, -50, kZ);
  int full = 0;
  for (int frame = 0; frame < 40; frame++) {
    mover->s.pos.trBase[0] = kNearX + (float)frame;
    mover->s.pos.trTime = frame * 50;
    // The client acknowledges only every third snapshot.
    const Snapshot &s = Exchange(frame % 3 == 0);
    if (s.deltaNum == 0) full++;
    ASSERT_TRUE(s.valid) << frame;
    ASSERT_EQ(Numbers(s), std::vector<int>({100, 101})) << frame;
    EXPECT_EQ(s.entities[0].pos.trBase[0], kNearX + (float)frame) << frame;
    EXPECT_EQ(s.entities[0].pos.trTime, frame * 50) << frame;
    EXPECT_EQ(s.deltaNum, frame == 0 ? 0 : 1 + (frame - 1) % 3) << frame;
  }
  EXPECT_EQ(full, 1);
}

// Deltas encoded once for every client that needs the same one: each client's message
// must hold the bytes its own plain encoding gives. Five viewers over overlapping sets:
// two on the same bases, one acknowledging every third snapshot, one never (every
// entity from its baseline, on the legacy protocol), one in the far room; entities
// move, leave and arrive, and each viewer sees the others' entities but not its own.
TEST_F(Snap, SharedEntityDeltasLeaveEveryClientsMessageAsItsOwnEncoding) {
  struct Viewer {
    float x;
    int ackEvery;  // 0: never
    bool compat;
  };
  const Viewer viewers[] = {{kNearX, 1, false}, {kNearX + 20, 1, false}, {kNearX - 20, 3, false},
                            {kNearX + 10, 0, true}, {kFarX, 1, false}};
  constexpr int kViewers = 5;
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<std::unique_ptr<ClientReader>> readers;
  std::vector<serverClient_t *> slots;
  for (int v = 0; v < kViewers; v++) {
    if (v == 0) {
      slots.push_back(cl);
      readers.emplace_back(nullptr);
      peers.emplace_back(nullptr);
    } else {
      peers.push_back(std::make_unique<Peer>());
      ASSERT_TRUE(peers.back()->ok());
      readers.push_back(std::make_unique<ClientReader>(kQport + v, kChallenge, viewers[v].compat));
      slots.push_back(SetUpSlot(v, *peers.back(), CS_ACTIVE, kQport + v, kChallenge, viewers[v].compat));
    }
    world->Stand(v, viewers[v].x, 30, kZ);
  }
  for (int n = 100; n < 130; n++) world->Place(n, kNearX + (float)(n % 6) * 12, (float)(n % 5) * 12 - 60, kZ);
  world->Place(130, kFarX, 0, kZ, SVF_SENDALWAYS);
  world->Place(131, kFarX + 20, 0, kZ);
  world->Place(132, kNearX, 0, kZ, SVF_ONLYTARGET)->r.targetClient = 1;
  // Baselines that differ from what the entities hold by then.
  for (int n = 100; n < 140; n++) {
    level.svEntities[n].baseline = world->Entity(n)->s;
    level.svEntities[n].baseline.number = n;
  }
  SV_ForgetEntityDeltas();
  // A ring of four frames of 38: the fifth frame's copies take the very places of the
  // first's.
  const int savedRing = svs.numSnapshotEntities;
  svs.numSnapshotEntities = 152;
  SV_ResetSnapshotStorage();
  for (int frame = 0; frame < 12; frame++) {
    for (int n = 100; n < 132; n += 2) {
      gameEntity_t *e = world->Entity(n);
      e->s.pos.trBase[2] = kZ + (float)frame;
      e->s.pos.trTime = frame * 50 + n;
      e->s.event = frame % 3 == 0 ? n : 0;
    }
    if (frame == 4) {
      for (int n = 110; n < 114; n++) SV_UnlinkEntity(world->Entity(n));
    }
    if (frame == 7) {
      for (int n = 133; n < 137; n++) world->Place(n, kNearX + 30, (float)(n - 133) * 10, kZ);
      world->Place(110, kNearX + 40, 0, kZ);
    }
    SV_EndSnapshotFrame();
    for (serverClient_t *c : slots) c->lastSnapshotTime = svs.time - 9999;
    SV_SendSnapshots();
    for (int v = 0; v < kViewers; v++) {
      serverClient_t *c = slots[v];
      for (int i = 0; i < 64 && c->netchan.unsentFragments; i++) SV_Netchan_TransmitNextFragment(c);
      ClientReader &r = v == 0 ? reader : *readers[v];
      ASSERT_EQ(r.FeedAll(v == 0 ? peer : *peers[v]), 1) << "viewer " << v << " frame " << frame;
      ASSERT_FALSE(r.parseError);
      ASSERT_TRUE(r.last.valid);
      if (frame > 0) {
        EXPECT_EQ(r.last.deltaNum != 0, viewers[v].ackEvery != 0) << v << " " << frame;
      }
      // The same snapshot written again with every delta encoded in place.
      static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
      msg_t plain;
      MSG_Init(&plain, data, MAX_MSGLEN);
      SV_ShareEntityDeltas(false);
      SV_WriteSnapshot(&plain, c, c->netchan.outgoingSequence - 1);
      SV_ShareEntityDeltas(true);
      MSG_WriteByte(&plain, svc_EOF);  // as the channel ends every message
      ASSERT_FALSE(plain.overflowed);
      // A message ending on a byte's edge counts one byte more, which nothing writes.
      const size_t written = (size_t)(plain.bit + 7) >> 3;
      ASSERT_EQ(r.lastBody.size(), (size_t)plain.cursize) << "viewer " << v << " frame " << frame;
      EXPECT_TRUE(std::equal(data, data + written, r.lastBody.begin()))
          << "viewer " << v << " frame " << frame << ", " << written << " bytes";
      if (viewers[v].ackEvery && frame % viewers[v].ackEvery == 0) c->deltaMessage = r.chan.incomingSequence;
    }
    // A delta serves only the two states it was made from: the previous snapshot of
    // the viewer on the same bases, written after this frame's, is its own again.
    if (frame > 0) {
      serverClient_t *c = slots[1];
      const int previous = c->netchan.outgoingSequence - 2;
      static byte shared[MAX_MSGLEN + MSG_SPARE_BYTES], alone[MAX_MSGLEN + MSG_SPARE_BYTES];
      msg_t a, b;
      MSG_Init(&a, shared, MAX_MSGLEN);
      SV_WriteSnapshot(&a, c, previous);
      SV_ShareEntityDeltas(false);
      MSG_Init(&b, alone, MAX_MSGLEN);
      SV_WriteSnapshot(&b, c, previous);
      SV_ShareEntityDeltas(true);
      ASSERT_EQ(a.bit, b.bit) << frame;
      EXPECT_TRUE(std::equal(shared, shared + ((a.bit + 7) >> 3), alone)) << frame;
    }
  }
  const std::vector<int> far = Numbers(readers[4]->last);
  EXPECT_EQ(far, std::vector<int>({130, 131})) << "the far room's viewer sees its own set";
  const std::vector<int> near = Numbers(readers[1]->last);
  EXPECT_TRUE(std::find(near.begin(), near.end(), 132) != near.end()) << "the one targeted";
  EXPECT_TRUE(std::find(near.begin(), near.end(), 1) == near.end()) << "not its own entity";
  EXPECT_TRUE(std::find(near.begin(), near.end(), 0) != near.end()) << "another viewer's";
  for (int v = 1; v < kViewers; v++) SV_FreeClient(slots[v]);
  svs.numSnapshotEntities = savedRing;
  SV_ResetSnapshotStorage();
}

TEST_F(Snap, DeltaBaseIsHonouredUpTo28SequencesBack) {
  gameEntity_t *mover = world->Place(100, kNearX, 50, kZ);
  const Snapshot first = Exchange();
  const int base = reader.chan.incomingSequence;
  for (int i = 0; i < 26; i++) Exchange(false);
  struct Case {
    int age;
    int deltaNum;
  };
  for (const Case &c : {Case{28, 28}, Case{29, 0}}) {
    // The acknowledged snapshot is c.age sequences behind the one being built.
    cl->deltaMessage = base;
    cl->netchan.outgoingSequence = base + c.age;
    reader.chan.incomingSequence = base + c.age - 1;
    mover->s.pos.trBase[2] = 1000.0f + (float)c.age;
    const Snapshot &s = Exchange(false);
    EXPECT_EQ(s.deltaNum, c.deltaNum) << c.age;
    ASSERT_TRUE(s.valid);
    ASSERT_EQ(Numbers(s), std::vector<int>({100}));
    EXPECT_EQ(s.entities[0].pos.trBase[2], 1000.0f + (float)c.age);
  }
  EXPECT_TRUE(first.valid);
}

TEST_F(Snap, StorageGivesUpOldFramesAndRefusesWhatNeverFits) {
  const int saved = svs.numSnapshotEntities;
  svs.numSnapshotEntities = 100;
  SV_ResetSnapshotStorage();
  auto place = [&](int from, int to) {
    for (int i = from; i < to; i++) {
      world->Place(100 + i, kNearX + (float)(i % 10) * 10, (float)(i / 10) * 10, kZ);
    }
  };
  // Each frame copies 30 entities (29 and the viewer's own) into a ring of 100.
  place(0, 29);
  Exchange();
  EXPECT_EQ(Exchange(false).deltaNum, 1);
  EXPECT_EQ(Exchange(false).deltaNum, 2);
  EXPECT_EQ(svs.freeSnapshotEntities, 10);
  EXPECT_EQ(svs.oldestFrameNum, 0);
  dvtest::PrintCapture out;
  Cvar_Set("developer", "1");
  const Snapshot &s = Exchange();
  Cvar_Set("developer", "0");
  EXPECT_EQ(svs.oldestFrameNum, 1) << "the first frame was given up for the fourth";
  EXPECT_EQ(svs.freeSnapshotEntities, 10);
  EXPECT_EQ(s.deltaNum, 0) << "its base lived in the frame given up";
  EXPECT_EQ(s.entities.size(), 29u);
  EXPECT_NE(out.text().find("viewer0: Delta request from out of date frame.\n"),
            std::string::npos);
  EXPECT_EQ(Exchange().deltaNum, 1) << "the next one has a live base again";
  EXPECT_EQ(svs.oldestFrameNum, 2);

  place(29, 149);
  SV_EndSnapshotFrame();
  cl->lastSnapshotTime = svs.time - 9999;
  auto send = [] { SV_SendSnapshots(); };
  EXPECT_EQ(dvtest::CatchDropMessage(send), "Not enough snapshot storage: 100 < 150");
  world->Forget();
  world.reset();
  svs.numSnapshotEntities = saved;
  Cmd_ExecuteString("map sample");
  ASSERT_EQ(level.state, LEVEL_RUNNING);
  EXPECT_EQ(svs.freeSnapshotEntities, saved);
  cl = nullptr;
}

TEST_F(Snap, ScheduleWaitsForTheIntervalTheRateAndTheFragments) {
  world->Place(100, kNearX + 50, 0, kZ);
  cl->snapshotMsec = 50;
  SV_EndSnapshotFrame();
  cl->lastSnapshotTime = svs.time - 49;
  SV_SendSnapshots();
  EXPECT_TRUE(peer.ReceiveRaw(5).empty()) << "the interval has not passed";
  EXPECT_EQ(cl->rateDelayed, 0);
  cl->lastSnapshotTime = svs.time - 50;
  SV_SendSnapshots();
  EXPECT_EQ(reader.FeedAll(peer), 1);
  EXPECT_EQ(cl->lastSnapshotTime, svs.time);
  EXPECT_EQ(reader.last.flags & 3, 0);

  // While a large message is going out in fragments the snapshot waits and is then
  // marked as delayed.
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t big = LargeMessage(data, 0, 3000);
  SV_Netchan_Transmit(cl, &big);
  SendNow();
  EXPECT_EQ(cl->rateDelayed, 1);
  while (cl->netchan.unsentFragments) SV_Netchan_TransmitNextFragment(cl);
  reader.FeedAll(peer);
  SendNow();
  EXPECT_EQ(reader.FeedAll(peer), 1);
  EXPECT_EQ(reader.last.flags & 1, 1) << "rate delayed";
  EXPECT_EQ(cl->rateDelayed, 0);

  // The rate holds it back the same way.
  cl->rate = 1000;
  cl->netchan.lastSentTime = clockNow;
  SendNow();
  EXPECT_EQ(cl->rateDelayed, 1);
  EXPECT_TRUE(peer.ReceiveRaw(5).empty());
  cl->rate = 0;

  // A download in progress: no snapshots at all.
  Y_strncpyz(cl->downloadName, "some.pk3", sizeof(cl->downloadName));
  cl->rateDelayed = 0;
  SendNow();
  EXPECT_TRUE(peer.ReceiveRaw(5).empty());
  EXPECT_EQ(cl->rateDelayed, 0);
  cl->downloadName[0] = '\0';

  // A client not yet in the world is told so in the flags.
  cl->state = CS_PRIMED;
  SendNow();
  EXPECT_EQ(reader.FeedAll(peer), 1);
  EXPECT_EQ(reader.last.flags & 2, 2);
  EXPECT_EQ(reader.last.deltaNum, 0) << "only an active client gets deltas";
  EXPECT_EQ(reader.last.flags & 4, svs.snapFlagServerCount & 4);
}

TEST_F(Snap, BotsGetTheirSnapshotBuiltButNeverSent) {
  world->Place(100, kNearX + 50, 0, kZ);
  cl->netchan.remoteAddress.type = ADR_BOT;
  const int sequence = cl->netchan.outgoingSequence;
  SendNow();
  EXPECT_EQ(cl->netchan.outgoingSequence, sequence);
  EXPECT_EQ(cl->frames[sequence & PACKET_MASK].num_entities, 1);
  EXPECT_EQ(SV_BotSnapshotEntity(0, 0), 100);
  EXPECT_TRUE(peer.ReceiveRaw(5).empty());
}

TEST_F(Snap, GamestateAndSnapshotsAreRecordedForPings) {
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t msg;
  MSG_Init(&msg, data, MAX_MSGLEN);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_nop);
  const int size = msg.cursize;
  const int sequence = cl->netchan.outgoingSequence;
  cl->frames[sequence & PACKET_MASK].messageAcked = 77;
  SV_SendGamestateMessage(&msg, cl);
  const clientFrame_t &f = cl->frames[sequence & PACKET_MASK];
  EXPECT_EQ(f.messageSize, size);
  EXPECT_EQ(f.messageAcked, 0);
  EXPECT_EQ(f.messageSent, svs.msgTime);
  EXPECT_EQ(reader.FeedAll(peer), 1);

  Exchange();
  const clientFrame_t &g = cl->frames[(sequence + 1) & PACKET_MASK];
  EXPECT_EQ(g.messageSent, clockNow);
  EXPECT_EQ(g.messageAcked, 0);
  EXPECT_GT(g.messageSize, 0);
}

TEST_F(Snap, PaddingAndOverflowFollowTheCvarAndTheMessageSize) {
  world->Place(100, kNearX + 50, 0, kZ);
  Exchange();
  Exchange();
  const int plain = cl->frames[(cl->netchan.outgoingSequence - 1) & PACKET_MASK].messageSize;
  Cvar_Set("sv_padPackets", "40");
  Exchange();
  const int padded = cl->frames[(cl->netchan.outgoingSequence - 1) & PACKET_MASK].messageSize;
  EXPECT_GT(padded, plain + 20) << "40 nops of 5 bits";
  EXPECT_LT(padded, plain + 30);
  // Far more padding than a message holds: the snapshot goes out empty with a warning.
  Cvar_Set("sv_padPackets", "100000");
  dvtest::PrintCapture out;
  SendNow();
  Cvar_Set("sv_padPackets", "0");
  EXPECT_NE(out.text().find("WARNING: msg overflowed for viewer0\n"), std::string::npos);
  const std::vector<std::string> got = peer.ReceiveRaw();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 4u + 4u + 1u) << "sequence, check word and the end byte";
}

}  // namespace
}  // namespace netsnap
