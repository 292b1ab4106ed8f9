// Bots end to end: the dedicated program of the build on the bot level, as an operator
// runs it, with two bots added at its console; a test client of our own on 127.0.0.1
// joins and sees through its snapshots that the bots run about and pick items up, and
// hears their chat.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/botlib_abi.h"
#include "tests/server/botplay/bots_env.h"
#include "tests/support/svpeer.h"

namespace {

using bots::BotWatch;
using dvtest::ChildProgram;

// The test client needs the engine's message code set up; the server it talks to is
// the child program.
class BotsEnvironment : public dvtest::ServerEnvironment {
 public:
  BotsEnvironment() : ServerEnvironment(Options()) {}

 private:
  static dvtest::ServerOptions Options() {
    dvtest::ServerOptions o;
    o.network = false;
    return o;
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new BotsEnvironment);

// The server runs faster than the wall clock while its game keeps the frames of
// "sv_fps" 20: 125 frames a second, each scaled by "timescale" 6.25 to 50 ms of game
// time. The bots think and move on the game's time, so what they do in a minute of it
// is what they do in a minute at the normal pace.
const std::vector<std::string> kFastFrames = {"+set", "sv_fps", "125", "+set", "timescale", "6.25"};
constexpr int kServerTimeBudget = 60000;
constexpr int kWallClockBudgetMs = 45000;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Fails the test unless every text occurs in out, each after the one before.
void ExpectInOrder(const std::string &out, const std::vector<std::string> &texts) {
  size_t at = 0;
  for (const std::string &t : texts) {
    const size_t found = out.find(t, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << t << "\n" << out;
    at = found + t.size();
  }
}

class BotPlay : public ::testing::Test {
 protected:
  // Starts the server on the bot level with bots on, and waits until the library has
  // the level's areas.
  void Start(const std::vector<std::string> &extra = {},
             const std::string &ready = "AAS initialized.\n") {
    port_ = dvtest::FreeLoopbackPort();
    ASSERT_GT(port_, 0);
    std::vector<std::string> args = kFastFrames;
    for (const char *w : {"+set", "bot_enable", "1", "+set", "sv_clientTLD", "1"}) args.push_back(w);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("+map");
    args.push_back("bots");
    server_ = std::make_unique<ChildProgram>(bots::DedicatedProgram(),
                                             bots::DedicatedArgs(home_.str(), port_, args));
    ASSERT_TRUE(server_->ok());
    ASSERT_TRUE(server_->WaitFor(ready, 60000)) << server_->Output();
  }

  // Joins the test client, adds the two bots and waits until "status" lists both.
  void JoinAndAddBots() {
    ASSERT_TRUE(client_.Ok());
    client_.Connect(port_, "\\name\\watcher");
    const int64_t until = WallMs() + 20000;
    while (client_.state() != testclient::TC_ACTIVE && WallMs() < until) {
      dvtest::clockNow += 8;
      client_.Poll(8);
      client_.Frame();
      server_->Output();
    }
    ASSERT_EQ(client_.state(), testclient::TC_ACTIVE) << client_.error() << server_->Output();
    ASSERT_TRUE(server_->Send("addbot nova 4"));
    ASSERT_TRUE(server_->Send("addbot rook 5"));
    const int64_t listed = WallMs() + 10000;
    while (WallMs() < listed) {
      const std::string status = bots::Ask(*server_, "status", "\n\n");
      bots_ = bots::StatusBots(status);
      if (bots_.size() == 2) break;
      for (int i = 0; i < 10; i++) Keep();
    }
    ASSERT_EQ(bots_.size(), 2u) << server_->Output();
    ASSERT_TRUE(bots_.count("nova") && bots_.count("rook")) << server_->Output();
    // the country column calls them bots
    const size_t mark = server_->Output().size();
    ASSERT_TRUE(server_->Send("locations"));
    for (const auto &[name, slot] : bots_) {
      const std::string line = std::to_string(slot) + " " + name;
      EXPECT_TRUE(server_->WaitFor(line, 5000, mark)) << server_->Output().substr(mark);
      const std::string &out = server_->Output();
      const size_t at = out.find(line, mark);
      const size_t end = at == std::string::npos ? at : out.find('\n', at);
      if (end == std::string::npos) continue;
      EXPECT_EQ(out.substr(end - 3, 3), "BOT") << out.substr(at, end - at);
    }
  }

  // The client keeps up with the server while the test waits for something else.
  void Keep() {
    dvtest::clockNow += 8;
    client_.Poll(8);
    client_.Frame();
    server_->Output();
  }

  // Watches until each bot ran more than 512 units and got more than 512 away from where
  // it started (running on the spot in a pit counts for the one, not the other), an item
  // vanished under one and both said something, or the budgets ran out.
  void WatchTheBots() {
    const std::vector<bots::MapItem> items =
        bots::MapItems(bots::ReadFile(bots::ContentPath("maps/bots.bsp")));
    BotWatch watch(&client_, items);
    watch.Follow(bots_);
    const int64_t until = WallMs() + kWallClockBudgetMs;
    auto done = [&] {
      for (const auto &[name, slot] : bots_) {
        if (watch.Travelled(slot) <= 512.0f || watch.Farthest(slot) <= 512.0f || watch.ChatFrom(name).empty())
          return false;
      }
      return !watch.picked().empty();
    };
    while (!done() && WallMs() < until &&
           (watch.firstTime() < 0 || watch.lastTime() - watch.firstTime() < kServerTimeBudget)) {
      watch.Round();
      server_->Output();
    }
    for (const auto &[name, slot] : bots_) {
      EXPECT_GT(watch.Travelled(slot), 512.0f) << name << ": " << watch.Describe();
      EXPECT_GT(watch.Farthest(slot), 512.0f) << name << ": " << watch.Describe();
      EXPECT_FALSE(watch.ChatFrom(name).empty()) << name << ": " << watch.Describe();
    }
    EXPECT_GT(watch.itemsSeen(), 0) << watch.Describe();
    EXPECT_FALSE(watch.picked().empty()) << watch.Describe();
    // the game tells the console of the same pick-up
    for (int item : watch.picked()) {
      EXPECT_TRUE(server_->WaitFor(" picked up " + items[item].classname + "\n", 5000))
          << items[item].classname << "\n" << server_->Output();
    }
    EXPECT_LE(watch.lastTime() - watch.firstTime(), kServerTimeBudget) << watch.Describe();
  }

  void Quit() {
    client_.Disconnect();
    ASSERT_TRUE(server_->Send("quit"));
    EXPECT_EQ(server_->Wait(15000), 0) << server_->Output();
  }

  dvtest::TempDir home_;
  int port_ = 0;
  std::unique_ptr<ChildProgram> server_;
  testclient::Client client_{"127.0.40.1"};
  std::map<std::string, int> bots_;
};

// In the operator's module form (the compiled bytecode, "vm_game" 2, by default) and in
// the native and interpreted ones.
class BotPlayForms : public BotPlay, public ::testing::WithParamInterface<int> {};

TEST_P(BotPlayForms, TwoBotsRunToItemsPickThemUpAndGreetTheClient) {
  std::vector<std::string> form;
  if (GetParam() != 2) form = {"+set", "vm_game", std::to_string(GetParam())};
  ASSERT_NO_FATAL_FAILURE(Start(form));
  // the library's set-up reads the sample bot files, then the level's area file
  ExpectInOrder(server_->Output(),
                {"------- BotLib Initialization -------\n", "loaded weapons.c\n",
                 "loaded items.c\n", "loaded maps/bots.aas\n", "AAS initialized.\n"});
  // the level's area file carries its reachabilities: nothing is computed
  EXPECT_EQ(server_->Output().find("calculating reachability"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(JoinAndAddBots());
  ASSERT_NO_FATAL_FAILURE(WatchTheBots());
  Quit();
}

TEST_F(BotPlay, AreasWithoutReachabilitiesAreComputedOverTheFramesThenTheBotsMove) {
  // the bot level written again, its area file without reachabilities, into the home
  const std::string maps = home_.str() + "/yxdv4/maps";
  std::filesystem::create_directories(maps);
  const std::string wrote = dvtest::CommandOutput(std::string(DV_AASWRITER_PROGRAM) +
                                                  " --no-reach bots " + maps + " 2>&1; echo status $?");
  ASSERT_NE(wrote.find("status 0"), std::string::npos) << wrote;
  const std::string plain = bots::AreaHeader(bots::ReadFile(maps + "/bots.aas"));
  ASSERT_FALSE(plain.empty()) << wrote;
  ASSERT_EQ(bots::Word(plain, 16 + 8 * AASLUMP_REACHABILITY), 0) << "the reachabilities are still there";

  ASSERT_NO_FATAL_FAILURE(Start({}, "calculating reachability...\n"));
  // the server's frames go on while the library computes: a console line sent now is
  // answered before the computation ends
  ASSERT_TRUE(server_->Send("echo the console answers"));
  ASSERT_TRUE(server_->WaitFor("AAS initialized.\n", 60000)) << server_->Output();
  ExpectInOrder(server_->Output(),
                {"------- BotLib Initialization -------\n", "loaded maps/bots.aas\n",
                 "calculating reachability...\n", "the console answers\n", " 100.0%",
                 "\nplease wait while storing reachability...\n", "calculating clusters...\n",
                 "maps/bots.aas written successfully\n", "AAS initialized.\n"});
  // what the library stored in the home has its reachabilities
  const std::string stored = bots::AreaHeader(bots::ReadFile(maps + "/bots.aas"));
  ASSERT_FALSE(stored.empty());
  EXPECT_GT(bots::Word(stored, 16 + 8 * AASLUMP_REACHABILITY), 0);
  ASSERT_NO_FATAL_FAILURE(JoinAndAddBots());
  ASSERT_NO_FATAL_FAILURE(WatchTheBots());
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Modules, BotPlayForms, ::testing::Values(2, 0, 1));

}  // namespace
