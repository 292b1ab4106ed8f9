// The play tests' shared set-up: one dedicated engine in this process running the
// snapshot test module on the play level, with its socket on 127.0.0.1 and the clock
// in the test's hands; test clients of our own (tools/testclient) on 127.x.y.z.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/modules/snapgame/snapgame.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"
#include "testclient.h"

namespace play {

using dvtest::clockNow;
using dvtest::ServerPort;
// The server's frame length in ms ("sv_fps" 40).
constexpr int kFrameMsec = 25;

// One server step as the main frame runs it (game frame and snapshots).
inline void ServerStep(int msec = kFrameMsec) { dvtest::ServerStep(msec); }

// What the module held after each step, keyed by level time: the entity states the
// server may send and the player states.
class Recorder {
 public:
  void Record();
  bool Has(int time) const { return states_.count(time) != 0; }
  const entityState_t *Entity(int time, int number) const;
  const playerState_t *Player(int time, int client) const;

 private:
  struct Frame {
    std::map<int, entityState_t> entities;
    std::vector<playerState_t> players;
  };
  std::map<int, Frame> states_;
};

// Steps the server, records it and lets every client take its frame, until done()
// holds or the step budget is used; false when the budget ran out.
template <typename Done>
bool RunUntil(std::vector<testclient::Client *> clients, Recorder *rec, int maxSteps, Done done) {
  for (int i = 0; i < maxSteps; i++) {
    for (testclient::Client *c : clients) c->Frame();
    ServerStep();
    if (rec) rec->Record();
    for (testclient::Client *c : clients) c->Poll(0);
    if (done()) return true;
  }
  return false;
}

// Connects a client and runs until it is active; false when it did not get there.
bool ConnectActive(testclient::Client *client, const std::string &userinfo, int protocol,
                   Recorder *rec = nullptr, int maxSteps = 200);

// Compares every entity and the player state of a snapshot with what the module held
// at its time; returns the differences found ("" when it matches).
std::string CompareSnapshot(const testclient::Client &client, const testclient::Snapshot &s,
                            const Recorder &rec);

// Compares every valid snapshot logged since the given log index and moves the index
// on; returns "" or the first mismatch. Snapshots no longer in the client's ring are
// skipped; *compared (when given) counts the others.
std::string CompareNewSnapshots(const testclient::Client &client, size_t *logIndex,
                                const Recorder &rec, int *compared = nullptr);

// Every play test starts on an empty server: all slots free, no movers, the door shut,
// the rate cvars at their defaults, and a fresh minute on the clock.
class Play : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Steps a while and returns the check of the newest snapshot ("" when it matches).
  std::string Settle(testclient::Client &c, Recorder &rec, int steps = 8);
  // The server's printing (joins, drops) stays out of the test output.
  dvtest::PrintCapture quiet_;
};

// The server slot of a test client, or null.
serverClient_t *SlotOf(const testclient::Client &client);

}  // namespace play
