// A full server: 64 test clients on 64 loopback addresses against a level of 512
// moving entities, for a bounded number of frames. Every client must become active
// and keep decoding snapshots that hold what the module set. (The speed of the same
// load is measured by bench/sv_snapshots.cpp.)
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/server/play/play_env.h"

namespace play {
namespace {

using testclient::Client;

TEST_F(Play, SixtyFourClientsKeepUpWithFiveHundredTwelveMovers) {
  Cmd_ExecuteString("snap_movers 512");
  Cmd_ExecuteString("snap_door 1");
  std::vector<std::unique_ptr<Client>> owned;
  std::vector<Client *> clients;
  for (int i = 0; i < 64; i++) {
    owned.push_back(std::make_unique<Client>(("127.0.40." + std::to_string(i + 1)).c_str()));
    ASSERT_TRUE(owned.back()->Ok()) << i;
    clients.push_back(owned.back().get());
    clients.back()->Connect(ServerPort(), "\\name\\load" + std::to_string(i));
  }
  Recorder rec;
  const bool allActive = RunUntil(clients, &rec, 200, [&] {
    for (Client *c : clients) {
      if (c->state() != testclient::TC_ACTIVE) return false;
    }
    return true;
  });
  ASSERT_TRUE(allActive);
  int active = 0;
  for (int i = 0; i < SV_ClientCount(); i++) active += svs.clients[i].state == CS_ACTIVE;
  EXPECT_EQ(active, 64);

  // One second of play: every snapshot of every client is checked against the module.
  std::vector<size_t> next;
  for (Client *c : clients) next.push_back(c->snapshotLog().size());
  std::vector<int> compared(clients.size(), 0);
  std::string diff;
  RunUntil(clients, &rec, 40, [&] {
    for (size_t i = 0; i < clients.size(); i++) {
      const std::string d = CompareNewSnapshots(*clients[i], &next[i], rec, &compared[i]);
      if (diff.empty() && !d.empty()) diff = "client " + std::to_string(i) + ": " + d;
    }
    return false;
  });
  EXPECT_EQ(diff, "");
  for (size_t i = 0; i < clients.size(); i++) {
    const Client &c = *clients[i];
    EXPECT_GE(compared[i], 35) << "client " << i;
    EXPECT_STREQ(c.error(), "") << "client " << i;
    // More is visible than a snapshot holds: the first 256 in entity order are sent.
    EXPECT_EQ(c.snap().numEntities, 256) << "client " << i;
    EXPECT_EQ(c.SnapshotEntity(c.snap(), 0).number, c.clientNum() == 0 ? 1 : 0);
  }
  for (Client *c : clients) c->Disconnect();
  RunUntil({}, nullptr, 2, [] { return false; });
  for (int i = 0; i < SV_ClientCount(); i++) {
    EXPECT_NE(svs.clients[i].state, CS_ACTIVE) << "slot " << i << " stayed after disconnecting";
  }
}

}  // namespace
}  // namespace play
