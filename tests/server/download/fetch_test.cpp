// A client that lacks the level's archive fetches it from the server as a player's
// client does: it connects, reads the referenced archives from the gamestate, asks for
// the archive, acknowledges block by block through its own channel (with packets lost
// both ways), says "donedl" and enters the game on the gamestate that follows.
#include <fstream>
#include <sstream>
#include <string>

#include "download.h"
#include "testclient.h"
#include "tests/server/download/download_test.h"

namespace svdownload {
namespace {

template <typename Done>
bool RunUntil(testclient::Client &c, int maxSteps, Done done) {
  for (int i = 0; i < maxSteps; i++) {
    c.Frame();
    ServerStep();
    c.Poll(0);
    if (done()) return true;
  }
  return false;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    clockNow += 120000;
    FreeSlots();
    Cvar_Set("sv_allowDownload", "1");
    Cvar_Set("sv_pure", "0");
    Cvar_Set("sv_dlRate", "100");
    Cvar_Set("sv_lanForceRate", "1");
    Cvar_Set("sv_reconnectlimit", "0");
    Cvar_Set("sv_referencedPakNames", LevelReferencedPaks().c_str());
  }
  void TearDown() override {
    FreeSlots();
    Cvar_Set("sv_allowDownload", "1");
  }
  // Connects and waits for the first gamestate.
  static bool Prime(testclient::Client &c) {
    c.Connect(ServerPort(), "\\name\\fetcher\\rate\\90000");
    return RunUntil(c, 200, [&] { return c.state() >= testclient::TC_PRIMED; });
  }
  dvtest::PrintCapture quiet_;
};

TEST_F(Fetch, ClientFetchesTheArchiveItLacksUnderPacketLoss) {
  testclient::Client c("127.0.11.1");
  ASSERT_TRUE(c.Ok());
  testclient::Downloader dl(&c);
  ASSERT_TRUE(Prime(c));
  const std::string refs = Info_ValueForKey(c.Configstring(1), "sv_referencedPakNames");
  ASSERT_EQ(refs, "yxdv4/sample");
  c.SetLoss(5, 7);
  dl.Begin({refs + ".pk3"});
  int64_t snapshotsAtStart = -1;
  ASSERT_TRUE(RunUntil(c, 4000, [&] {
    if (snapshotsAtStart < 0 && dl.blocksReceived() > 0) snapshotsAtStart = c.counters().snapshots;
    return dl.complete() || dl.refused() || !dl.failure().empty();
  })) << "received " << dl.blocksReceived() << " blocks";
  ASSERT_TRUE(dl.complete()) << dl.refusal() << dl.failure();
  EXPECT_EQ(c.counters().snapshots, snapshotsAtStart) << "no snapshots while downloading";

  const std::string want = ReadFile(MapArchivePath());
  ASSERT_GT(want.size(), 50000u);
  ASSERT_EQ(dl.files().size(), 1u);
  EXPECT_EQ(dl.files()[0].announcedSize, static_cast<int>(want.size()));
  EXPECT_EQ(dl.files()[0].data.size(), want.size());
  EXPECT_TRUE(dl.files()[0].data == want) << "the archive arrived changed";
  EXPECT_EQ(dl.blocksReceived(), static_cast<int>((want.size() + 1023) / 1024 + 1));
  // The loss was real and the resends made up for it.
  EXPECT_GT(c.counters().droppedIn, 0);
  EXPECT_GT(c.counters().droppedOut, 0);
  EXPECT_GT(dl.outOfOrderBlocks(), 0);

  // "donedl" brings a new gamestate, and with it the game.
  const int64_t gamestates = c.counters().gamestates;
  ASSERT_TRUE(RunUntil(c, 400, [&] { return c.state() == testclient::TC_ACTIVE; }));
  EXPECT_GT(c.counters().gamestates, gamestates);
  EXPECT_EQ(dl.unrequested(), 0);
  EXPECT_STREQ(c.error(), "");
}

TEST_F(Fetch, RefusedDownloadsGetTheirTexts) {
  struct Case {
    const char *allow;
    const char *name;
    const char *text;
  };
  const Case cases[] = {
      {"1", "yxdv4/other.pk3",
       "File \"yxdv4/other.pk3\" is not referenced and cannot be downloaded."},
      {"1", "yxdv4/sample.txt",
       "File \"yxdv4/sample.txt\" is not referenced and cannot be downloaded."},
      {"5", "yxdv4/sample.pk3",
       "Could not download \"yxdv4/sample.pk3\" because autodownloading is disabled on the "
       "server.\n\nThe server you are connecting to is not a pure server, set autodownload to "
       "No in your settings and you might be able to join the game anyway.\n"},
  };
  testclient::Client c("127.0.11.2");
  ASSERT_TRUE(c.Ok());
  testclient::Downloader dl(&c);
  ASSERT_TRUE(Prime(c));
  for (const Case &k : cases) {
    Cvar_Set("sv_allowDownload", k.allow);
    dl.Begin({k.name});
    ASSERT_TRUE(RunUntil(c, 100, [&] { return dl.refused() || dl.complete(); })) << k.name;
    EXPECT_EQ(dl.refusal(), k.text);
    EXPECT_EQ(dl.blocksReceived(), 0);
  }
  EXPECT_STREQ(c.error(), "");
}

}  // namespace
}  // namespace svdownload
