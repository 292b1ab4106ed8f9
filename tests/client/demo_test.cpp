// Demos: recording a game on the local level, playing it back through the same cgame,
// the file search, the framing of our own format and what damaged files do.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/client/client_env.h"

using cltest::Console;
using cltest::GameFrame;

namespace {

std::string DemoPath(const std::string &name) {
  return dvtest::ClientHome().str() + "/yxdv4/demos/" + name;
}

void PutInt(std::string *out, int32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((char)((uint32_t)v >> (8 * i)));
}

// Another program's reading of our own format (python3, from the framing alone):
// the number of records, or -1 when the framing is wrong.
int CheckedRecords(const std::string &name) {
  const std::string out = cltest::Shell("python3 " + dvtest::SourceDir() + "/tests/client/demo_framing.py check '" +
                                        DemoPath(name) + "'");
  if (out.rfind("records ", 0) != 0) {
    ADD_FAILURE() << name << ": " << out;
    return -1;
  }
  return atoi(out.c_str() + 8);
}

// Plays a demo to its end; the states it went through and the cgame's snapshot lines.
std::string PlayToEnd(const std::string &command, std::string *states) {
  std::string out = Console(command);
  states->clear();
  auto note = [states] {
    const char s = (char)('0' + cls.state);
    if (states->empty() || states->back() != s) *states += s;
  };
  note();
  for (int i = 0; i < 2000 && clc.demoplaying; i++) {
    out += GameFrame(16);
    note();
  }
  return out;
}

std::string SnapshotLines(const std::string &text) {
  return cltest::LinesStartingWith(text, "cgame: snapshot ");
}

TEST(DemoRecording, ALocalGamePlaysBackAsItWasSeenInEveryFormat) {
  Console("map sample");
  std::string out;
  for (int i = 0; i < 300 && cls.state != CONN_ACTIVE; i++) out += GameFrame(16);
  ASSERT_EQ(cls.state, CONN_ACTIVE) << out;
  for (int i = 0; i < 20; i++) GameFrame(16);

  out = Console("record first");
  EXPECT_NE(out.find("recording to demos/first.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("^3WARNING: You should set 'g_synchronousClients 1'"), std::string::npos);
  EXPECT_EQ(Console("record again"), "Already recording.\n");
  // the indicator is drawn over the cgame's scene, centred at the top
  dvtest::ClearCallLog();
  std::string live = GameFrame(16);
  const std::string frameLog = dvtest::CallLog();
  bool shown = false;
  for (const std::string &row : cltest::ScreenRows(frameLog, 8.0f)) {
    shown = shown || row.find("RECORDING demos/first: ") != std::string::npos;
  }
  EXPECT_TRUE(shown) << frameLog;
  EXPECT_LT(frameLog.find("RenderScene"), frameLog.rfind("DrawStretchPic"));
  for (int i = 0; i < 624; i++) live += GameFrame(16);
  EXPECT_EQ(Console("stoprecord"), "Stopped demo recording.\n");
  EXPECT_EQ(Console("stoprecord"), "Not recording a demo.\n");

  // an automatic name that exists gets "-01", then "-02" (the names of the next seconds
  // are taken too, so a clock that ticks over in between changes nothing)
  for (int ahead = 0; ahead < 3; ahead++) {
    const time_t when = time(nullptr) + ahead;
    struct tm t;
    localtime_r(&when, &t);
    char base[64];
    strftime(base, sizeof(base), "yxdv4/demos/demo-%Y%m%d-%H%M%S", &t);
    dvtest::ClientHome().write(std::string(base) + ".dvkdemo", "x");
    dvtest::ClientHome().write(std::string(base) + "-01.dvkdemo", "x");
  }
  const std::string autoName = Console("record");
  const size_t from = autoName.find("demos/demo-");
  ASSERT_NE(from, std::string::npos) << autoName;
  const std::string stem = autoName.substr(from, autoName.find(".\n") - from);
  Console("stoprecord");
  EXPECT_TRUE(std::filesystem::exists(DemoPath(stem.substr(6) + "-02.dvkdemo"))) << stem;

  // automatic recording names the server address with every ':' turned into '.'
  char realName[sizeof(cls.servername)];
  Y_strncpyz(realName, cls.servername, sizeof(realName));
  Y_strncpyz(cls.servername, "[::1]:27960", sizeof(cls.servername));
  Console("set cl_autoRecordDemo 1");
  const std::string autoRecord = GameFrame(16);
  Console("set cl_autoRecordDemo 0");
  Y_strncpyz(cls.servername, realName, sizeof(cls.servername));
  EXPECT_NE(autoRecord.find("-[..1].27960-sample.\n"), std::string::npos) << autoRecord;
  EXPECT_TRUE(clc.demorecording);
  const size_t autoFrom = autoRecord.find("demos/");
  ASSERT_NE(autoFrom, std::string::npos);
  const std::string autoStem = autoRecord.substr(autoFrom, autoRecord.find(".\n") - autoFrom);
  Console("stoprecord");
  EXPECT_TRUE(std::filesystem::exists(DemoPath(autoStem.substr(6) + ".dvkdemo"))) << autoStem;

  Console("disconnect");
  GameFrame(16);

  ASSERT_GT(CheckedRecords("first.dvkdemo"), 100);
  EXPECT_FALSE(std::filesystem::exists(DemoPath("first.tmp")));

  const std::string liveLines = SnapshotLines(live);
  ASSERT_FALSE(liveLines.empty());
  std::string states;
  out = PlayToEnd("demo first", &states);
  // connected, loading and primed pass inside "demo"; the frames make it active
  EXPECT_EQ(states, "781") << states;
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  const std::string played = SnapshotLines(out);
  ASSERT_FALSE(played.empty()) << out;
  // the live log may hold the snapshots of the frames before the first recorded one
  EXPECT_NE(liveLines.find(played), std::string::npos) << played << "----\n" << liveLines;
  EXPECT_GT(played.size() * 10, liveLines.size() * 9);

  // "timedemo" moves the server time 50 ms a frame and prints the rate at the end
  Console("set timedemo 1");
  out = Console("demo first");
  int steps = 0, fifties = 0, last = -1;
  for (int i = 0; i < 2000 && clc.demoplaying; i++) {
    out += GameFrame(16);
    if (cls.state == CONN_ACTIVE && last >= 0) {
      steps++;
      fifties += cl.serverTime - last == 50;
    }
    last = cls.state == CONN_ACTIVE ? cl.serverTime : -1;
  }
  Console("set timedemo 0");
  EXPECT_GT(steps, 100);
  EXPECT_GE(fifties, steps - 2);
  const size_t rate = out.find(" frames, ");
  ASSERT_NE(rate, std::string::npos) << out;
  EXPECT_NE(out.find(" seconds: ", rate), std::string::npos);
  EXPECT_NE(out.find(" fps\n", rate), std::string::npos);

  // a plain file of the same messages plays the same, and recording while it plays
  // converts it into our own format, which plays the same again
  cltest::Shell("python3 " + dvtest::SourceDir() + "/tests/client/demo_framing.py plain '" + DemoPath("first.dvkdemo") +
                "' '" + DemoPath("plain.dm_71") + "'");
  out = Console("demo plain.dm_71");
  std::string converted;
  ASSERT_TRUE(clc.demoplaying) << out;
  for (int i = 0; i < 100 && cls.state != CONN_ACTIVE; i++) converted += GameFrame(16);
  ASSERT_EQ(cls.state, CONN_ACTIVE);
  // the gamestate went by inside "demo"; the recording writes its own first
  converted += Console("record converted");
  for (int i = 0; i < 2000 && clc.demoplaying; i++) converted += GameFrame(16);
  Console("stoprecord");
  const std::string plainLines = SnapshotLines(converted);
  ASSERT_FALSE(plainLines.empty()) << converted;
  EXPECT_NE(played.find(plainLines), std::string::npos);
  EXPECT_GT(CheckedRecords("converted.dvkdemo"), 0);
  out = PlayToEnd("demo converted", &states);
  const std::string reencoded = SnapshotLines(out);
  ASSERT_FALSE(reencoded.empty()) << out;
  EXPECT_NE(plainLines.find(reencoded), std::string::npos) << reencoded << "----\n" << plainLines;
}

TEST(DemoPlayback, TheNameSearchTriesTheProtocolsInOrder) {
  dvtest::ClientHome().write("yxdv4/demos/order.dm_68", "");
  dvtest::ClientHome().write("yxdv4/demos/order.dvkdemo", "");
  std::string out = Console("demo order");
  cltest::ExpectInOrder(out, {"Not found: demos/order.dm_66\n", "Not found: demos/order.dm_67\n",
                              "Demo file: demos/order.dm_68\n"});
  EXPECT_EQ(out.find("order.dvkdemo"), std::string::npos);
  GameFrame(16);
  out = Console("demo order.dm_69");
  cltest::ExpectInOrder(out, {"Protocol 69 not supported for demos\n",
                              "Demo file: demos/order.dm_68\n"});
  GameFrame(16);
  out = Console("demo nothing");
  EXPECT_NE(out.find("^3couldn't open demos/nothing.dm_71\n"), std::string::npos) << out;
  EXPECT_EQ(Console("demo"), "demo <demoname>\n");
  EXPECT_EQ(Console("record"), "You must be in a level to record.\n");
}

TEST(DemoPlayback, DamagedFilesEndQuietlyOrDrop) {
  std::string header;
  PutInt(&header, 3);
  header += "abc";
  PutInt(&header, 70);
  PutInt(&header, 0);
  PutInt(&header, 0);
  std::string record;  // sequence 1, 4 bytes, a differing repeated length
  PutInt(&record, 1);
  PutInt(&record, 4);
  record += "wxyz";
  PutInt(&record, 5);
  auto withHeader = [](int32_t l, int32_t protocol, int32_t reserved) {
    std::string h;
    PutInt(&h, l);
    PutInt(&h, protocol);
    PutInt(&h, 0);
    PutInt(&h, reserved);
    return h;
  };
  auto plainRecord = [](int32_t length) {
    std::string r;
    PutInt(&r, 1);
    PutInt(&r, length);
    return r + "abcd";
  };
  struct Case {
    const char *name;
    std::string contents;
    const char *expected;  // printed text, or the drop's text after "ERROR: "
  } cases[] = {
      {"trunc.dm_71", plainRecord(100), "Demo file was truncated.\n"},
      {"repeat.dvkdemo", header + record, ""},
      {"proto.dvkdemo", withHeader(0, 69, 0), "DvkDemo: Protocol 69 not supported for demos\n"},
      {"reserved.dvkdemo", withHeader(0, 70, 1), ""},
      {"big.dm_71", plainRecord(16385), "ERROR: CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
      {"negative.dm_71", plainRecord(-5), "ERROR: CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
      {"minusone.dvkdemo", withHeader(-1, 70, 0), ""},
      {"pastend.dvkdemo", withHeader(1000, 70, 0), ""},
  };
  for (const Case &c : cases) {
    dvtest::ClientHome().write(std::string("yxdv4/demos/") + c.name, c.contents);
    std::string out;
    {
      dvtest::PrintCapture capture;
      dvtest::clockNow += 200;
      const std::string line = std::string("demo ") + c.name;
      auto run = [&line] { Cmd_ExecuteString(line.c_str()); };
      const std::string drop = dvtest::CatchDropMessage(run);
      out = capture.text();
      if (drop != "(no error)") out += "ERROR: " + drop;
    }
    EXPECT_FALSE(clc.demoplaying) << c.name;
    const std::string expected = c.expected;
    if (expected.empty()) {
      EXPECT_EQ(out.find("Demo file was truncated"), std::string::npos) << c.name << out;
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.name << out;
    } else {
      EXPECT_NE(out.find(expected), std::string::npos) << c.name << "\n" << out;
    }
    if (clc.demoplaying) Cmd_ExecuteString("disconnect");
    GameFrame(16);
  }
}

}  // namespace

namespace {

TEST(DemoCommands, DemoCompletionOffersOnlyPlayableNames) {
  for (const char *name : {"pick.dvkdemo", "pick.dm_68", "pick.dm_72", "pick.txt", "pick.dm_6x"}) {
    dvtest::ClientHome().write(std::string("yxdv4/demos/") + name, "x");
  }
  field_t field;
  Field_Clear(&field);
  Y_strncpyz(field.buffer, "demo pi", sizeof(field.buffer));
  field.cursor = (int)strlen(field.buffer);
  std::string out;
  {
    dvtest::PrintCapture capture;
    Field_AutoComplete(&field);
    out = capture.text();
  }
  EXPECT_NE(out.find("pick.dvkdemo"), std::string::npos) << out << "|" << field.buffer;
  EXPECT_NE(out.find("pick.dm_68"), std::string::npos) << out;
  EXPECT_EQ(out.find("pick.dm_72"), std::string::npos) << out;
  EXPECT_EQ(out.find("pick.txt"), std::string::npos) << out;
  EXPECT_EQ(out.find("pick.dm_6x"), std::string::npos) << out;
}

}  // namespace
