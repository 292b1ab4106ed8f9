// The server's channel and snapshots as a client meets them: one dedicated engine in
// this process on the sample level, client slots filled directly, a UDP socket of our
// own on 127.0.0.1 per client, and a reader that takes the packets apart with the
// engine's own channel and message code the way a client does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace netsnap {

using dvtest::clockNow;
using dvtest::FreeSlots;
using dvtest::Peer;
using dvtest::PumpServer;
using dvtest::ServerAdr;
using dvtest::ServerHome;
using dvtest::ServerPort;

// One snapshot as the client keeps it.
struct Snapshot {
  int messageNum = 0;
  int serverTime = 0;
  int deltaNum = 0;  // the delta byte as sent: 0 for a full snapshot
  int flags = 0;
  std::vector<byte> areabits;
  playerState_t ps{};
  std::vector<entityState_t> entities;  // ascending entity numbers
  bool valid = false;
};

// What a client makes of the server's sequenced packets: the channel, the legacy
// unscrambling, and the parse of server commands and snapshots with their deltas.
class ClientReader {
 public:
  ClientReader(int qport, int challenge, bool compat);
  // The client's own reliable commands by number: the key of the legacy unscrambling.
  std::string commands[MAX_RELIABLE_COMMANDS];
  // Feeds one datagram; true when it completed a message, which is then parsed.
  bool Feed(const std::string &packet);
  // Feeds every datagram the peer has waiting; the number of messages completed.
  int FeedAll(const Peer &peer, int waitMs = 20);

  netchan_t chan{};
  int reliableAcknowledge = 0;     // the first word of the last message
  std::vector<std::string> texts;  // server commands in the order they first arrived
  int serverCommandSequence = 0;
  std::map<int, Snapshot> snapshots;  // by message number
  Snapshot last;
  std::vector<byte> lastBody;  // the last message's bytes after the channel's header
  bool parseError = false;

 private:
  void Parse(msg_t *msg);
  void ParseSnapshot(msg_t *msg);
};

// Fills a client slot directly: state, channel to the peer, rate 0, a snapshot due now.
serverClient_t *SetUpSlot(int slot, const Peer &peer, serverClientState_t state, int qport,
                          int challenge, bool compat);

// A world of our own for the snapshot tests: the level's entities and player states
// point at arrays of this test while it lives, and are given back afterwards.
class TestWorld {
 public:
  TestWorld();
  ~TestWorld();
  gameEntity_t *Entity(int n) { return &entities_[n]; }
  playerState_t *Player(int n) { return &players_[n]; }
  // A small box at the origin, linked, with the given server flags.
  gameEntity_t *Place(int n, float x, float y, float z, int serverFlags = 0);
  // The viewer of slot n stands at the point with its own entity linked there.
  void Stand(int slot, float x, float y, float z);
  // After a drop error ended the level: nothing of it is left to give back.
  void Forget() { forgotten_ = true; }

 private:
  std::vector<gameEntity_t> entities_;
  std::vector<playerState_t> players_;
  gameEntity_t *savedEntities_;
  int savedSize_, savedCount_;
  playerState_t *savedPlayers_;
  int savedPlayerSize_;
  bool forgotten_ = false;
};

// A message that goes out in fragments: the first word, then nops past one fragment.
msg_t LargeMessage(byte *data, int lastCommand, int nops);

// The channel and frame tests start from free slots and a peer of their own, with a
// fresh minute on the clock.
class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clockNow += 60000;
    FreeSlots();
    Cvar_Set("developer", "0");
    ASSERT_TRUE(peer.ok());
  }
  void TearDown() override {
    FreeSlots();
    Cvar_Set("developer", "0");
  }
  Peer peer;
};

// The numbers of the entities of a snapshot.
std::vector<int> Numbers(const Snapshot &s);

}  // namespace netsnap
