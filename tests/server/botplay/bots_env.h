// The bot tests' shared pieces: the dedicated program of the build run as an operator
// runs it on the bot level (a home of its own, its socket on 127.0.0.1), the level's
// items read from its map, and a test client that watches the bots through its
// snapshots and server commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/dvtest.h"
#include "testclient.h"

namespace bots {

// The dedicated program's arguments: base = the build tree, home = the folder given, the
// network on 127.0.0.1 at the port (off for port 0), no pure check, then extra.
std::vector<std::string> DedicatedArgs(const std::string &home, int port,
                                       const std::vector<std::string> &extra);
std::string DedicatedProgram();
// A file of the sample content in the build tree ("maps/bots.bsp" ...).
std::string ContentPath(const std::string &relative);
using dvtest::ReadFile;
using dvtest::WriteFile;
// The little-endian 32-bit word at a place in a file's bytes (0 past the end).
int32_t Word(const std::string &bytes, size_t at);
// The 124-byte header of an area file with its fields as a reader sees them (a
// version-5 header is scrambled past the version); "" for a shorter file.
std::string AreaHeader(std::string bytes);

// A point entity of a map: its classname and origin.
struct MapItem {
  std::string classname;
  float origin[3];
};
// The entities of a map file whose classname starts with "item_" or "weapon_"; empty
// when the file is not a map.
std::vector<MapItem> MapItems(const std::string &bspBytes);
// The "info_player_start" origins of a map file.
std::vector<MapItem> MapEntities(const std::string &bspBytes, const std::string &classname);

// The slots "status" lists as bots (address "bot"), by name.
std::map<std::string, int> StatusBots(const std::string &statusText);

// Sends a console line and returns what the program printed after it, up to (and
// with) the line that ends the answer; "" when that did not come within waitMs.
std::string Ask(dvtest::ChildProgram &program, const std::string &line, const std::string &until,
                int waitMs = 10000);

// What one test client saw of the bots: how far each ran, the items that vanished
// while a bot stood at them, the bots' chat lines.
class BotWatch {
 public:
  BotWatch(testclient::Client *client, std::vector<MapItem> items) : c_(client), items_(std::move(items)) {}
  // One round: the client's clock moves on, it reads what arrived and sends its frame;
  // every new valid snapshot is looked at.
  void Round();
  // The bot slots to follow.
  void Follow(const std::map<std::string, int> &bots) { bots_ = bots; }

  // Server time of the first snapshot looked at after Follow, or -1.
  int firstTime() const { return firstTime_; }
  int lastTime() const { return lastTime_; }
  // The bot's way across the floor from snapshot to snapshot, and how far it got from
  // where it was first seen.
  float Travelled(int slot) const;
  float Farthest(int slot) const;
  // Items (index into the level's list) picked up: seen in a snapshot, gone in the next,
  // with a bot at it in one of the two.
  const std::vector<int> &picked() const { return picked_; }
  int itemsSeen() const { return (int)itemEntity_.size(); }
  // Chat commands ("chat \"NAME: TEXT\"") from the named bot.
  std::vector<std::string> ChatFrom(const std::string &name) const;
  std::string Describe() const;

 private:
  void Look(const testclient::Snapshot &s);
  bool BotNear(const testclient::Snapshot &s, const float *at) const;

  testclient::Client *c_;
  std::vector<MapItem> items_;
  std::map<std::string, int> bots_;
  size_t logIndex_ = 0;
  int firstTime_ = -1, lastTime_ = -1;
  std::map<int, std::vector<float>> start_;
  std::map<int, float> farthest_, travelled_;
  std::map<int, int> itemEntity_;            // entity number -> item index
  std::map<int, bool> present_;              // item entity numbers in the last snapshot
  std::map<int, std::vector<float>> lastBotAt_;  // bot positions in the last snapshot
  std::vector<int> picked_;
};

}  // namespace bots
