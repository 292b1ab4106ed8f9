// Downloads as the server serves them: requests, refusals with their texts, blocks in
// a window of 48 through the client's channel, acknowledgements, resends and the end.
// The commands are run on a slot that a real connect over 127.0.0.1 set up; what the
// server sends is read off the client's socket through the engine's channel code.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/download/download_test.h"

namespace svdownload {
namespace {

// Makes contents in which neighbouring 1024-byte blocks differ. Without the i >> 8 term the bytes
// would repeat every 256, making all full blocks alike and hiding a wrong offset. With it the
// first byte moves by 4 per block: for seed 1, block 0 starts with 7 and block 1 with 11. The
// sequence repeats after 64 blocks, which is more than the window of 48.
std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// The server, its cvars and its slots outlive a single test, so both SetUp and TearDown free the
// slots and put back the reference list recorded when the server started. Tests may therefore
// leave developer at 1 or a client connected.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    clockNow += 120000;  // every bucket has drained
    FreeSlots();
    Cvar_Set("sv_allowDownload", "1");
    Cvar_Set("sv_pure", "0");
    Cvar_Set("developer", "0");
    Cvar_Set("sv_referencedPakNames", LevelReferencedPaks().c_str());
  }
  void TearDown() override {
    FreeSlots();
    Cvar_Set("developer", "0");
    Cvar_Set("sv_referencedPakNames", LevelReferencedPaks().c_str());
  }
  // A file in the home directory that the level claims to reference. It lies outside
  // the game's folders so that no file-system start sees it as an archive.
  void Offer(const std::string &base, const std::string &contents) {
    // The file is written with its extension but listed without it, the form the server's own list
    // uses: "exact" is stored as dltest/exact.pk3 and referenced as dltest/exact. The cvar is
    // rebuilt from the recorded list, so a second call in one test replaces the first entry.
    ServerHome().write("dltest/" + base + ".pk3", contents);
    Cvar_Set("sv_referencedPakNames", (LevelReferencedPaks() + " dltest/" + base).c_str());
  }
  // Sends until the server has nothing more to send now; the number of messages.
  static int SendAll(serverClient_t *cl) {
    // The limit keeps a server that never stops sending from hanging the test; a window of 48
    // stays far below it.
    int n = 0;
    while (n < 1000 && SV_WriteDownloadBlock(cl)) n++;
    return n;
  }
};

TEST_F(Download, LevelReferencesTheArchiveItsMapCameFrom) {
  EXPECT_EQ(LevelReferencedPaks(), "yxdv4/sample");
}

// All rows share one client, so a refusal must also leave the slot fit for the next request. The
// command merely records the name; the following SV_WriteDownloadBlock call makes the decision,
// and the refusal counts as its one sent message.
TEST_F(Download, RefusalsCarryTheirReasons) {
  struct Case {
    const char *name;
    const char *extraRefs;  // added to the level's list
    const char *allow, *pure;
    std::string console;  // "%d" stands for the slot
    std::string refusal;
  };
  const std::string disabled =
      "Could not download \"yxdv4/sample.pk3\" because autodownloading is disabled on the "
      "server.\n\n";
  const Case cases[] = {
      {"yxdv4/other.pk3", "", "1", "0",
       "clientDownload: %d : \"yxdv4/other.pk3\" is not referenced and cannot be downloaded.\n",
       "File \"yxdv4/other.pk3\" is not referenced and cannot be downloaded."},
      {"yxdv4/sample.bsp", "", "1", "0",
       "clientDownload: %d : \"yxdv4/sample.bsp\" is not referenced and cannot be downloaded.\n",
       "File \"yxdv4/sample.bsp\" is not referenced and cannot be downloaded."},
      {"yxdv4/sample", "", "1", "0",
       "clientDownload: %d : \"yxdv4/sample\" is not referenced and cannot be downloaded.\n",
       "File \"yxdv4/sample\" is not referenced and cannot be downloaded."},
      {"yxdv4/zDvk0.pk3", "yxdv4/zDvk0", "1", "0",
       "clientDownload: %d : \"yxdv4/zDvk0.pk3\" cannot download game pk3 files\n",
       "Cannot autodownload game pk3 file \"yxdv4/zDvk0.pk3\""},
      // The file system reads '\\' like '/': the other spelling is the same archive.
      {"yxdv4\\zDvk0.pk3", "yxdv4/zDvk0", "1", "0",
       "clientDownload: %d : \"yxdv4\\zDvk0.pk3\" cannot download game pk3 files\n",
       "Cannot autodownload game pk3 file \"yxdv4\\zDvk0.pk3\""},
      {"yxdv4/sample.pk3", "", "5", "0",
       "clientDownload: %d : \"yxdv4/sample.pk3\" download disabled\n",
       disabled + "The server you are connecting to is not a pure server, set autodownload to "
                  "No in your settings and you might be able to join the game anyway.\n"},
      {"yxdv4/sample.pk3", "", "5", "1",
       "clientDownload: %d : \"yxdv4/sample.pk3\" download disabled\n",
       disabled + "You will need to get this file elsewhere before you can connect to this pure "
                  "server.\n"},
      {"yxdv4/sample.pk3", "", "0", "0",
       "clientDownload: %d : \"yxdv4/sample.pk3\" download disabled\n",
       disabled + "The server you are connecting to is not a pure server, set autodownload to "
                  "No in your settings and you might be able to join the game anyway.\n"},
      {"yxdv4/gone.pk3", "yxdv4/gone", "1", "0",
       "clientDownload: %d : \"yxdv4/gone.pk3\" file not found on server\n",
       "File \"yxdv4/gone.pk3\" not found on server for autodownloading.\n"},
  };
  // With the file present and referenced, the refusal has to come from its name and not from a
  // missing file.
  ServerHome().write("yxdv4/zDvk0.pk3", "stock");
  DownloadClient client("127.0.9.1");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  const int slot = static_cast<int>(cl - svs.clients);
  for (const Case &c : cases) {
    Cvar_Set("sv_referencedPakNames",
             (LevelReferencedPaks() + (c.extraRefs[0] ? " " : "") + c.extraRefs).c_str());
    Cvar_Set("sv_allowDownload", c.allow);
    Cvar_Set("sv_pure", c.pure);
    RunCommand(cl, std::string("download \"") + c.name + "\"");
    EXPECT_STREQ(cl->downloadName, c.name) << "nothing is checked before the next pass";
    EXPECT_TRUE(client.ReceiveRaw(0).empty());
    dvtest::PrintCapture out;
    EXPECT_EQ(SV_WriteDownloadBlock(cl), 1) << c.name;
    char line[512];
    // The expected text serves as the format string here, so a row may contain no percent sign
    // besides its one %d.
    std::snprintf(line, sizeof(line), c.console.c_str(), slot);
    EXPECT_EQ(out.text(), line);
    const std::vector<DownloadMsg> got = client.Receive();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].reliableAck, cl->lastClientCommand);
    EXPECT_EQ(got[0].block, 0);
    EXPECT_EQ(got[0].size, -1);
    EXPECT_EQ(got[0].refusal, c.refusal) << c.name << " allow " << c.allow << " pure " << c.pure;
    EXPECT_TRUE(got[0].ended);
    EXPECT_STREQ(cl->downloadName, "");
    EXPECT_EQ(cl->download, 0);
    EXPECT_EQ(SV_WriteDownloadBlock(cl), 0) << "a refused request is forgotten";
  }
  std::filesystem::remove(ServerHome().path() / "yxdv4" / "zDvk0.pk3");
}

// A length that divides evenly by 1024 has no short last block to show the end, so a third, empty
// block follows the two full ones. The download stays open until that block is acknowledged too.
TEST_F(Download, FileOf2048BytesIsTwoFullBlocksAndAnEmptyEnd) {
  const std::string file = Pattern(2048, 1);
  Offer("exact", file);
  DownloadClient client("127.0.9.2");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  const int slot = static_cast<int>(cl - svs.clients);
  const int zoneBefore = Z_AvailableMemory();
  RunCommand(cl, "download dltest/exact.pk3");
  {
    dvtest::PrintCapture out;
    EXPECT_EQ(SendAll(cl), 3);
    EXPECT_EQ(out.text(), "clientDownload: " + std::to_string(slot) +
                              " : beginning \"dltest/exact.pk3\"\n");
  }
  const std::vector<DownloadMsg> got = client.Receive();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].block, 0);
  EXPECT_TRUE(got[0].hasSize);
  EXPECT_EQ(got[0].size, 2048);
  EXPECT_EQ(got[0].data, file.substr(0, 1024));
  EXPECT_EQ(got[1].block, 1);
  EXPECT_EQ(got[1].data, file.substr(1024));
  EXPECT_EQ(got[2].block, 2);
  EXPECT_EQ(got[2].data, "");
  for (const DownloadMsg &m : got) {
    EXPECT_TRUE(m.ended);
    EXPECT_EQ(m.reliableAck, cl->lastClientCommand);
  }
  Cvar_Set("developer", "1");
  {
    dvtest::PrintCapture out;
    RunCommand(cl, "nextdl 0");
    RunCommand(cl, "nextdl 1");
    EXPECT_STREQ(cl->downloadName, "dltest/exact.pk3") << "open until the end is acknowledged";
    RunCommand(cl, "nextdl 2");
    const std::string s = std::to_string(slot);
    EXPECT_EQ(out.text(), "^5clientDownload: " + s + " : client acknowledge of block 0\n^5" +
                              "clientDownload: " + s + " : client acknowledge of block 1\n^5" +
                              "clientDownload: " + s + " : client acknowledge of block 2\n" +
                              "clientDownload: " + s + " : file \"dltest/exact.pk3\" completed\n");
  }
  EXPECT_STREQ(cl->downloadName, "");
  EXPECT_EQ(cl->download, 0);
  for (int i = 0; i < DOWNLOAD_WINDOW; i++) EXPECT_EQ(cl->downloadBlocks[i], nullptr);
  EXPECT_EQ(Z_AvailableMemory(), zoneBefore) << "the block buffers went back to the zone";
  EXPECT_EQ(SV_WriteDownloadBlock(cl), 0);
  EXPECT_TRUE(client.ReceiveRaw(0).empty());
}

TEST_F(Download, AcknowledgementOutOfOrderDropsTheClient) {
  Offer("exact", Pattern(2048, 2));
  DownloadClient client("127.0.9.3");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download dltest/exact.pk3");
  ASSERT_EQ(SendAll(cl), 3);
  RunCommand(cl, "nextdl 0");
  RunCommand(cl, "nextdl 1");
  dvtest::PrintCapture out;
  RunCommand(cl, "nextdl 3");  // block 2 is expected
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_NE(out.text().find("tester^7 broken download"), std::string::npos) << out.text();
  EXPECT_STREQ(cl->downloadName, "");
  EXPECT_EQ(cl->download, 0);
}

// Being next in sequence is not enough for an acknowledgement; the block must also have been read
// from the file. The 100 blocks of data exceed the window, so one SendAll stops after blocks 0 to
// 47 and leaves 48 unread.
TEST_F(Download, AcknowledgementOfABlockNotYetReadDropsTheClient) {
  Offer("large", Pattern(100 * 1024, 3));
  DownloadClient client("127.0.9.4");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download dltest/large.pk3");
  ASSERT_EQ(SendAll(cl), 48);
  for (int b = 0; b < 48; b++) RunCommand(cl, "nextdl " + std::to_string(b));
  ASSERT_EQ(cl->state, CS_CONNECTED);
  // Block 48 is next in line but was never read, let alone sent.
  dvtest::PrintCapture out;
  RunCommand(cl, "nextdl 48");
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_NE(out.text().find("tester^7 broken download"), std::string::npos) << out.text();
}

// The file has 100 data blocks, so the window and not the end of the file stops the first SendAll
// at 48. With blocks 0 and 1 acknowledged, exactly 48 and 49 may follow.
TEST_F(Download, KeepsAtMost48BlocksInFlight) {
  const std::string file = Pattern(100 * 1024, 4);
  Offer("large", file);
  DownloadClient client("127.0.9.5");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download dltest/large.pk3");
  EXPECT_EQ(SendAll(cl), 48);
  std::vector<DownloadMsg> got = client.Receive();
  ASSERT_EQ(got.size(), 48u);
  for (int b = 0; b < 48; b++) {
    EXPECT_EQ(got[b].block, b);
    EXPECT_EQ(got[b].data, file.substr(b * 1024u, 1024));
  }
  for (int i = 0; i < DOWNLOAD_WINDOW; i++) EXPECT_NE(cl->downloadBlocks[i], nullptr);
  // Each acknowledgement makes room for one more.
  RunCommand(cl, "nextdl 0");
  RunCommand(cl, "nextdl 1");
  EXPECT_EQ(SendAll(cl), 2);
  got = client.Receive(48);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].block, 48);
  EXPECT_FALSE(got[0].hasSize);
  EXPECT_EQ(got[0].data, file.substr(48 * 1024u, 1024));
  EXPECT_EQ(got[1].block, 49);
}

// Resending depends on svs.time, which the test moves by hand. More than 1000 ms must pass without
// progress, and then sending resumes at the oldest unacknowledged block: with block 0 confirmed, 1
// and 2 go out again.
TEST_F(Download, ResendsFromTheFirstUnacknowledgedBlockAfterASecond) {
  const std::string file = Pattern(2048, 5);
  Offer("exact", file);
  DownloadClient client("127.0.9.6");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download dltest/exact.pk3");
  ASSERT_EQ(SendAll(cl), 3);
  client.Receive();
  RunCommand(cl, "nextdl 0");
  svs.time += 1000;
  EXPECT_EQ(SV_WriteDownloadBlock(cl), 0) << "one second is not yet too long";
  svs.time += 1;
  EXPECT_EQ(SendAll(cl), 2);
  std::vector<DownloadMsg> got = client.Receive(1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].block, 1);
  EXPECT_EQ(got[0].data, file.substr(1024));
  EXPECT_EQ(got[1].block, 2);
  // An acknowledgement is progress: the clock starts again from it.
  svs.time += 900;
  RunCommand(cl, "nextdl 1");
  svs.time += 900;
  EXPECT_EQ(SV_WriteDownloadBlock(cl), 0);
  svs.time += 101;
  EXPECT_EQ(SendAll(cl), 1);
  got = client.Receive(2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].block, 2);
  EXPECT_EQ(got[0].data, "");
}

// 1500 bytes make blocks of 1024 and 476 bytes and an empty end. With nothing acknowledged, the
// resend starts over at block 0, whose message must carry the size again because the client may
// have missed the first one.
TEST_F(Download, FirstBlockIsResentWithTheSize) {
  const std::string file = Pattern(1500, 6);
  Offer("small", file);
  DownloadClient client("127.0.9.7");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download dltest/small.pk3");
  ASSERT_EQ(SendAll(cl), 3);
  client.Receive();
  svs.time += 1001;
  ASSERT_EQ(SendAll(cl), 3);
  const std::vector<DownloadMsg> got = client.Receive();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].block, 0);
  EXPECT_EQ(got[0].size, 1500);
  EXPECT_EQ(got[0].data, file.substr(0, 1024));
  EXPECT_EQ(got[1].data, file.substr(1024));
  EXPECT_EQ(got[2].data, "");
}

// The archive's 50000 bytes of noise alone need 49 blocks, so the first download fills the window
// and is still open when the second request arrives. The new file is numbered from 0 again, and
// its 1024 bytes give one full block and the empty end.
TEST_F(Download, NewRequestReplacesTheRunningDownload) {
  const std::string file = Pattern(1024, 7);
  Offer("small", file);
  DownloadClient client("127.0.9.8");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download yxdv4/sample.pk3");
  ASSERT_EQ(SendAll(cl), 48);
  client.Receive();
  const int zoneBefore = Z_AvailableMemory();
  RunCommand(cl, "download dltest/small.pk3");
  EXPECT_EQ(cl->download, 0) << "the old file is closed at once";
  EXPECT_GT(Z_AvailableMemory(), zoneBefore) << "and its blocks freed";
  EXPECT_EQ(SendAll(cl), 2);
  const std::vector<DownloadMsg> got = client.Receive();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].block, 0);
  EXPECT_EQ(got[0].size, 1024);
  EXPECT_EQ(got[0].data, file);
  EXPECT_EQ(got[1].block, 1);
  EXPECT_EQ(got[1].data, "");
}

// With no download running, stopdl must do nothing and print nothing. Developer is off while the
// blocks are sent and on again for the abort line, which is compared in full.
TEST_F(Download, StopdlAbortsTheDownload) {
  Offer("exact", Pattern(2048, 8));
  DownloadClient client("127.0.9.9");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  const int slot = static_cast<int>(cl - svs.clients);
  Cvar_Set("developer", "1");
  {
    dvtest::PrintCapture out;
    RunCommand(cl, "stopdl");
    EXPECT_EQ(out.text(), "") << "nothing to abort";
  }
  RunCommand(cl, "download dltest/exact.pk3");
  Cvar_Set("developer", "0");
  ASSERT_EQ(SendAll(cl), 3);
  client.Receive();
  Cvar_Set("developer", "1");
  dvtest::PrintCapture out;
  RunCommand(cl, "stopdl");
  EXPECT_EQ(out.text(), "^5clientDownload: " + std::to_string(slot) +
                            " : file \"dltest/exact.pk3\" aborted\n");
  EXPECT_STREQ(cl->downloadName, "");
  EXPECT_EQ(cl->download, 0);
  // Twice the resend limit, so silence after it shows that the unacknowledged blocks were dropped
  // with the download.
  svs.time += 2000;
  EXPECT_EQ(SV_WriteDownloadBlock(cl), 0) << "nothing is resent after an abort";
  EXPECT_EQ(cl->state, CS_CONNECTED);
}

TEST_F(Download, DonedlIsRationed) {
  DownloadClient client("127.0.9.10");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  Cvar_Set("developer", "1");
  struct Step {
    int advanceMs;
    bool served;
  };
  // Two calls are served at once and a third is refused. 2999 ms later the answer is still no, and
  // 1 ms more, 3000 in all, buys one further call but not two. The refused calls in between do not
  // push that moment back. The test moves clockNow for this, not svs.time.
  const Step steps[] = {
      {0, true}, {0, true}, {0, false}, {2999, false}, {1, true}, {0, false},
  };
  int n = 0;
  for (const Step &s : steps) {
    clockNow += s.advanceMs;
    // A served donedl moves the client to CS_PRIMED, so the state is set back before each step.
    cl->state = CS_CONNECTED;
    dvtest::PrintCapture out;
    RunCommand(cl, "donedl");
    if (s.served) {
      EXPECT_EQ(out.text().rfind("^5clientDownload: tester Done\n", 0), 0u) << n << out.text();
      EXPECT_EQ(cl->state, CS_PRIMED) << n;
      EXPECT_FALSE(client.ReceiveRaw().empty()) << n << ": the gamestate goes out";
    } else {
      EXPECT_EQ(out.text(), "^5clientDownload: tester : donedl refused, sent too often\n") << n;
      EXPECT_EQ(cl->state, CS_CONNECTED) << n;
      EXPECT_TRUE(client.ReceiveRaw(0).empty()) << n;
    }
    n++;
  }
  clockNow += 60000;
  cl->state = CS_ACTIVE;
  dvtest::PrintCapture out;
  RunCommand(cl, "donedl");
  EXPECT_EQ(out.text(), "") << "an active client has its gamestate";
  EXPECT_TRUE(client.ReceiveRaw(0).empty());
}

// Each pass sends at most one block per downloading client and returns the total sent. 2048 bytes
// take three messages, so three passes return 2; the fourth returns 0 because both clients have
// been sent everything and nothing is due for resending.
TEST_F(Download, SendPassServesEveryDownloadingClientOnce) {
  Offer("exact", Pattern(2048, 9));
  DownloadClient a("127.0.9.11"), b("127.0.9.12"), idle("127.0.9.13");
  ASSERT_TRUE(a.ok() && b.ok() && idle.ok());
  RunCommand(a.slot(), "download dltest/exact.pk3");
  RunCommand(b.slot(), "download dltest/exact.pk3");
  for (int pass = 0; pass < 3; pass++) EXPECT_EQ(SV_SendDownloadBlocks(), 2) << pass;
  EXPECT_EQ(SV_SendDownloadBlocks(), 0);
  EXPECT_EQ(a.Receive().size(), 3u);
  EXPECT_EQ(b.Receive().size(), 3u);
  EXPECT_TRUE(idle.ReceiveRaw(0).empty());
}

// The wire carries 16 bits of the block number; an archive of 64 MB or more has more
// blocks than that and must still arrive whole, acknowledged with the 16 bits (read
// signed, as the message reader gives them).
TEST_F(Download, ArchiveOfMoreThan65535BlocksArrivesWhole) {
  const uint64_t blocks = 65536 + 2;  // data blocks; the end block is number 65538
  std::filesystem::create_directories(ServerHome().path() / "dltest");
  const std::filesystem::path path = ServerHome().path() / "dltest" / "huge.pk3";
  {
    std::ofstream f(path, std::ios::binary);
    // Writing the last byte alone gives the file its full length of 65538 * 1024 = 67110912 bytes
    // without writing the rest.
    f.seekp(static_cast<std::streamoff>(blocks * 1024 - 1));
    f.put('\0');
  }
  // Marks in the blocks around the wrap, so that their contents can be told apart.
  const std::string tail = Pattern(3 * 1024, 10);
  {
    // Opening for both reading and writing keeps the existing contents; out by itself would
    // truncate the file.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    // The three marked blocks are 65535, 65536 and 65537, the last before the wrap and the two
    // after it. They end exactly at the end of the file.
    f.seekp(static_cast<std::streamoff>(65535 * 1024));
    f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  }
  Cvar_Set("sv_referencedPakNames", (LevelReferencedPaks() + " dltest/huge").c_str());
  DownloadClient client("127.0.9.14");
  ASSERT_TRUE(client.ok());
  serverClient_t *cl = client.slot();
  RunCommand(cl, "download dltest/huge.pk3");
  int expected = 0;  // the client's count, in full
  std::string aroundWrap;
  bool done = false;
  // Up to 48 blocks go out in a round, so the 65539 messages need 1366 rounds; the limit stops the
  // test should the transfer never end.
  for (int round = 0; round < 5000 && !done; round++) {
    const int sent = SendAll(cl);
    ASSERT_GT(sent, 0) << "stalled at block " << expected;
    // Just the first round passes 0 and so reads a size. Block 65536 falls in the round that
    // starts at 65520, so its wire number of 0 is not taken for a new start.
    std::vector<DownloadMsg> got = client.Receive(expected, 1000);
    ASSERT_EQ(static_cast<int>(got.size()), sent) << "at block " << expected;
    for (const DownloadMsg &m : got) {
      ASSERT_EQ(m.block, expected & 0xFFFF);
      ASSERT_TRUE(m.ended);
      if (expected >= 65535) aroundWrap += m.data;
      // The number goes back as a signed 16-bit value: block 40000 is acknowledged as -25536 and
      // block 65535 as -1. The server has to match it against its full count.
      RunCommand(cl, "nextdl " + std::to_string(static_cast<int16_t>(m.block)));
      ASSERT_EQ(cl->state, CS_CONNECTED) << "dropped at block " << expected;
      expected++;
      if (m.data.empty()) done = true;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(expected, static_cast<int>(blocks) + 1);
  EXPECT_EQ(aroundWrap, tail);
  EXPECT_STREQ(cl->downloadName, "");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace svdownload
