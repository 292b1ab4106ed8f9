// The event journal: a recorded session replays to the same frame times, the same
// commands and the same configuration contents; bad records end the replay.
#include <cstring>
#include <fstream>

#include "common/core/startup_local.h"
#include "common/files/files.h"
#include "tests/common/core/startup/startup_env.h"

namespace {

// Closes the journal that is open before changing the mode, so that Com_InitJournaling starts
// afresh with the new value. The tests use 1 to record, 2 to replay and 0 to switch journaling
// off.
void SetJournal(int mode) {
  Com_CloseJournal();
  Cvar_SetEx("journal", std::to_string(mode).c_str(), true);
  Com_InitJournaling();
}

// Gives an empty string for a missing file as well as for an empty one. The buffer is freed only
// if FS_ReadFile handed one out.
std::string ReadCfg(const char *name) {
  void *buf = nullptr;
  const int len = FS_ReadFile(name, &buf);
  std::string s = len > 0 ? std::string((const char *)buf, (size_t)len) : "";
  if (buf) FS_FreeFile(buf);
  return s;
}

void QueueLine(const char *text) {
  // The length counts the closing zero, so the event carries a complete C string. The block goes
  // with the event and is not freed here; whoever takes the event releases it with Z_Free.
  const int len = (int)strlen(text) + 1;
  char *b = (char *)Z_Malloc(len);
  memcpy(b, text, (size_t)len);
  Sys_QueEvent(0, SE_CONSOLE, 0, 0, len, b);
}

// What one run leaves behind for comparison, filled the same way by a recording and a replay.
struct Session {
  std::vector<int> frameTimes;
  std::vector<std::string> cfg;
  std::string output;
};

// Runs the same frames whether recording or replaying; only a recording queues input
// and moves the clock unevenly.
Session RunSession(bool recording) {
  Session s;
  dvtest::PrintCapture cap;
  for (int i = 0; i < 6; i++) {
    if (recording) {
      // The steps are 1, 4, 7, 10, 13 and 16 ms, so a replay that merely ran evenly paced frames
      // would not arrive at the same times.
      startup::SetClock(startup::Clock() + 3 * i + 1);
      if (i == 1) QueueLine("echo journal one");
      if (i == 4) QueueLine("echo journal two");
    }
    Com_Frame(false);
    s.frameTimes.push_back(com_frameStartTime);
    if (i == 2) s.cfg.push_back(ReadCfg("startup_j.cfg"));
  }
  s.output = cap.text();
  return s;
}

TEST(Journal, ReplayRepeatsFrameTimesCommandsAndConfigReads) {
  std::ofstream(startup::GameDir() + "/startup_j.cfg") << "recorded contents";
  {
    dvtest::PrintCapture cap;
    SetJournal(1);
    EXPECT_NE(cap.text().find("Journaling events\n"), std::string::npos);
  }
  // a replay starts from the state the recording started from, as a program does
  startup::SetClock(70000);
  // The previous frame times and the bias feed into the next frame's length, so they are saved
  // here and put back before the replay. Without that the first replayed frame would start from
  // other values.
  const int start[3] = {com_frameStartTime, com_previousFrameStartTime, com_frameBias};
  const Session rec = RunSession(true);
  ASSERT_NE(rec.output.find("journal one"), std::string::npos);
  ASSERT_NE(rec.output.find("journal two"), std::string::npos);

  // The file on disk now differs from what was recorded, so "recorded contents" can reach the
  // replay only through the journal.
  std::ofstream(startup::GameDir() + "/startup_j.cfg") << "changed since";
  {
    dvtest::PrintCapture cap;
    SetJournal(2);
    EXPECT_NE(cap.text().find("Replaying journaled events\n"), std::string::npos);
  }
  startup::SetClock(900000);  // another machine's clock
  com_frameStartTime = start[0];
  com_previousFrameStartTime = start[1];
  com_frameBias = start[2];
  const Session rep = RunSession(false);
  SetJournal(0);

  EXPECT_EQ(rep.frameTimes, rec.frameTimes);
  EXPECT_EQ(rep.cfg, rec.cfg);
  EXPECT_EQ(rep.cfg[0], "recorded contents");
  EXPECT_NE(rep.output.find("journal one"), std::string::npos);
  EXPECT_NE(rep.output.find("journal two"), std::string::npos);
}

// journal.dat records: 32 bytes (time, type, value, value2, length, reserved) and data.
std::string Record(int time, int type, int length, const std::string &data) {
  // Five 32-bit values go in least significant byte first at offsets 0 to 19, and bytes 20 to 31
  // stay zero. A length of -8 becomes f8 ff ff ff, the cast to unsigned keeping the shift well
  // defined. The length is passed apart from the data so that a test can make the two disagree.
  std::string r(32, '\0');
  const int v[5] = {time, type, 0, 0, length};
  for (int i = 0; i < 5; i++) {
    for (int b = 0; b < 4; b++) r[i * 4 + b] = (char)(((unsigned)v[i] >> (8 * b)) & 0xff);
  }
  return r + data;
}

void StartReplay(const std::string &journal) {
  // Each temporary stream is closed at the end of its statement, so both files are complete before
  // SetJournal opens them.
  std::ofstream(startup::GameDir() + "/journal.dat", std::ios::binary) << journal;
  std::ofstream(startup::GameDir() + "/journaldata.dat", std::ios::binary) << "";
  SetJournal(2);
}

// The record holds the four bytes "abcd" without a closing zero, so the replay has to supply one:
// the block must be at least 5 bytes long and end in zero.
TEST(Journal, ReplayTerminatesConsoleText) {
  StartReplay(Record(5, SE_CONSOLE, 4, "abcd") + Record(6, SE_NONE, 0, ""));
  sysEvent_t ev = Com_GetRealEvent();
  SetJournal(0);
  EXPECT_EQ(ev.evType, SE_CONSOLE);
  ASSERT_NE(ev.evPtr, nullptr);
  ASSERT_GE(ev.evPtrLength, 5);
  EXPECT_STREQ((const char *)ev.evPtr, "abcd");
  EXPECT_EQ(((const char *)ev.evPtr)[ev.evPtrLength - 1], '\0');
  // The test took the event itself, so it has to free the block.
  Z_Free(ev.evPtr);
}

// Covers types outside the known range, a negative length, the largest int, 10 announced bytes
// with 5 present, and a 20-byte file that is too short for the 32-byte header.
TEST(Journal, BadRecordsEndTheReplayWithAMessage) {
  struct {
    std::string journal;
    const char *message;
  } cases[] = {
      {Record(1, 9, 0, ""), "Journal record has bad event type 9"},
      {Record(1, -1, 0, ""), "Journal record has bad event type -1"},
      {Record(1, SE_CONSOLE, -8, ""), "Journal record has bad data length -8"},
      {Record(1, SE_CONSOLE, 0x7fffffff, "x"), "Journal record has bad data length 2147483647"},
      {Record(1, SE_CONSOLE, 10, "short"), "Error reading from journal file"},
      {std::string(20, '\0'), "Error reading from journal file"},
  };
  for (const auto &c : cases) {
    StartReplay(c.journal);
    dvtest::PrintCapture quiet;
    auto exit = dvtest::ExpectExit([] { Com_GetRealEvent(); });
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.message, c.message);
    // The exit is caught and the same process goes on to the next case, so the error state is
    // reset and the journal closed first.
    Com_ResetErrorState();
    SetJournal(0);
  }
}

// With journal.dat gone, the replay must force the cvar back to 0 and leave both handles at 0, not
// just the one whose file is missing.
TEST(Journal, FilesThatDoNotOpenSwitchJournalingOff) {
  std::remove((startup::GameDir() + "/journal.dat").c_str());
  dvtest::PrintCapture cap;
  SetJournal(2);
  EXPECT_NE(cap.text().find("Couldn't open journal files\n"), std::string::npos);
  EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);
  EXPECT_EQ(com_journalFile, 0);
  EXPECT_EQ(com_journalDataFile, 0);
}

}  // namespace
