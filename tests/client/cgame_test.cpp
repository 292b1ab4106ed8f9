// The client game module's interface: the snapshot, server-command and user-command
// rings it reads, the big configstrings, its extension names, and the server-time
// clock with its nudge and delta adjustments.
#include <cstring>
#include <string>

#include "tests/client/client_env.h"

using cltest::Console;

namespace {

// Takes a plain function pointer, so callers can pass only lambdas that capture nothing; what
// those need must be global, static or made inside the lambda. Gives the text of the drop error
// that fn raises, while the capture holds back whatever it prints.
std::string DropOf(void (*fn)()) {
  dvtest::clockNow += 200;  // errors close together count as a loop and turn fatal
  dvtest::PrintCapture quiet;
  auto run = [fn]() { fn(); };
  return dvtest::CatchDropMessage(run);
}

// Of cls only the state is reset; its other fields carry over from test to test. Fields of cl and
// clc must be set after this call.
void FreshState() {
  memset(&cl, 0, sizeof(cl));
  memset(&clc, 0, sizeof(clc));
  cls.state = CONN_DISCONNECTED;
}

// One record, allocated on first use and kept for the whole run, which a lambda without captures
// can reach as well as the test body.
snapshot_t *SnapshotRecord() {
  static snapshot_t *record = new snapshot_t;
  return record;
}

TEST(CGameSnapshots, TheRingAnswersForItsLast32Messages) {
  FreshState();
  // Messages 70 to 100 fill every slot but 5, which stays zeroed: 70 lands in slot 6 and 100 in
  // slot 4.
  for (int n = 70; n <= 100; n++) {
    clientSnapshot_t &s = cl.snapshots[n & 31];
    memset(&s, 0, sizeof(s));
    s.valid = 1;
    s.messageNum = n;
    s.serverTime = n * 10;
    // The start index has to be taken before the loop below moves the counter. All messages
    // together add 330 entities, so the ring of 8192 never wraps here.
    s.parseEntitiesNum = cl.parseEntitiesNum;
    s.numEntities = n == 100 ? 300 : 1;
    s.serverCommandNum = n + 1000;
    for (int i = 0; i < s.numEntities; i++) {
      cl.parseEntities[cl.parseEntitiesNum++ & 8191].number = i;
    }
  }
  // The newest snapshot is a copy, so it is taken once its slot is filled; its messageNum is the
  // upper limit for requests.
  cl.snap = cl.snapshots[100 & 31];
  snapshot_t *rec = SnapshotRecord();
  {
    dvtest::PrintCapture capture;
    Cvar_Set("developer", "1");
    EXPECT_TRUE(CL_GetSnapshot(100, rec));
    Cvar_Set("developer", "0");
    EXPECT_NE(capture.text().find("CL_GetSnapshot: truncated 300 entities to 256\n"),
              std::string::npos);
  }
  EXPECT_EQ(rec->numEntities, 256);
  EXPECT_EQ(rec->entities[255].number, 255);
  EXPECT_EQ(rec->serverTime, 1000);
  EXPECT_EQ(rec->serverCommandSequence, 1100);
  EXPECT_TRUE(CL_GetSnapshot(69 + 1, rec));
  // Message 68 shares slot 4 with message 100, which has replaced it, so the request fails without
  // an error. A number above the newest is a drop error instead.
  EXPECT_FALSE(CL_GetSnapshot(100 - 32, rec));
  EXPECT_EQ(DropOf([] { CL_GetSnapshot(101, SnapshotRecord()); }),
            "CL_GetSnapshot: snapshotNumber (101) > cl.snapshot.messageNum (100)");
}

TEST(CGameUserCommands, SixtyFourCommandsAreKept) {
  FreshState();
  cl.cmdNumber = 500;
  // 437 is the oldest command kept, in slot 53. One further back, 436 would share slot 52 with
  // command 500.
  cl.cmds[(500 - 63) & 63].serverTime = 77;
  usercmd_t cmd;
  EXPECT_TRUE(CL_GetUserCmd(500 - 63, &cmd));
  EXPECT_EQ(cmd.serverTime, 77);
  EXPECT_FALSE(CL_GetUserCmd(500 - 64, &cmd));
  EXPECT_EQ(DropOf([] {
              usercmd_t c;
              CL_GetUserCmd(501, &c);
            }),
            "CL_GetUserCmd: cmdNumber (501) > cl.cmdNumber (500)");
}

// Makes n the newest command, even when it jumps ahead. The stale mark is cleared because slots
// are reused, so a test that wants it must set it after this call.
void StoreServerCommand(int n, const char *text) {
  Y_strncpyz(clc.serverCommands[n & 127], text, sizeof(clc.serverCommands[0]));
  clc.serverCommandStale[n & 127] = 0;
  clc.serverCommandSequence = n;
}

TEST(CGameServerCommands, BigConfigstringsArriveInThreeParts) {
  FreshState();
  // Data starts at 1, so offset 0 can stand for a string that was never set, as the stale case
  // below expects.
  cl.gameState.dataCount = 1;
  StoreServerCommand(1, "bcs0 5 abc");
  StoreServerCommand(2, "bcs1 5 def");
  StoreServerCommand(3, "bcs2 5 ghi");
  // The parts must run in order. The first two only gather text and give the module nothing; the
  // last stores the joined string and leaves a rebuilt "cs" command in the arguments.
  EXPECT_FALSE(CL_GetServerCommand(1));
  EXPECT_FALSE(CL_GetServerCommand(2));
  EXPECT_TRUE(CL_GetServerCommand(3));
  EXPECT_STREQ(Cmd_Argv(0), "cs");
  EXPECT_STREQ(Cmd_Argv(1), "5");
  EXPECT_STREQ(Cmd_Argv(2), "abcdefghi");
  EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[5], "abcdefghi");
  EXPECT_EQ(clc.lastExecutedServerCommand, 3);

  // a stale configstring update is skipped; others go to the module as they are
  StoreServerCommand(4, "cs 6 old");
  clc.serverCommandStale[4] = 1;
  EXPECT_FALSE(CL_GetServerCommand(4));
  EXPECT_EQ(cl.gameState.stringOffsets[6], 0);
  StoreServerCommand(5, "print hello");
  EXPECT_TRUE(CL_GetServerCommand(5));
  EXPECT_STREQ(Cmd_Argv(1), "hello");

  EXPECT_EQ(DropOf([] { CL_GetServerCommand(6); }),
            "CL_GetServerCommand: requested a command not received");
  // With 200 as the newest, 72 is exactly 128 behind and falls in the same slot, so its text
  // counts as lost.
  EXPECT_EQ(DropOf([] {
              clc.serverCommandSequence = 200;
              CL_GetServerCommand(72);
            }),
            "CL_GetServerCommand: a reliable command was cycled out");
  EXPECT_EQ(DropOf([] {
              StoreServerCommand(300, "disconnect");
              CL_GetServerCommand(300);
            }),
            "Server disconnected");
  EXPECT_EQ(DropOf([] {
              StoreServerCommand(301, "disconnect \"kicked out\"");
              CL_GetServerCommand(301);
            }),
            "Server disconnected - kicked out");
}

// Arguments not given reach the system call as zero; pointers travel as integers.
intptr_t Call(intptr_t n, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) {
  intptr_t args[16] = {n, a, b, c};
  return CL_CGameSystemCall(args);
}

TEST(CGameSystemCalls, ExtensionNamesAndUnknownNumbers) {
  char buffer[16] = "untouched";
  EXPECT_EQ(Call(CG_TRAP_GETVALUE, (intptr_t)buffer, sizeof(buffer),
                 (intptr_t) "TRAP_ISRECORDINGDEMO"),
            1);
  EXPECT_STREQ(buffer, "115");
  strcpy(buffer, "untouched");
  EXPECT_EQ(Call(CG_TRAP_GETVALUE, (intptr_t)buffer, sizeof(buffer), (intptr_t) "trap_Nothing"),
            0);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(Call(CG_TRAP_GETVALUE, (intptr_t)buffer, sizeof(buffer),
                 (intptr_t) "trap_R_ForceFixedDLights"),
            1);
  EXPECT_STREQ(buffer, "113");
  // The return value is the length of the text written, here 3 for "-42".
  EXPECT_EQ(Call(CG_TESTPRINTINT, (intptr_t)buffer, -42), 3);
  EXPECT_STREQ(buffer, "-42");
  for (const intptr_t n : {21, 90, 99, 116, 699, 701}) {
    std::string expected = "Bad cgame system trap: " + std::to_string(n);
    // Static, so the lambda can read it without a capture; it is assigned anew on each pass.
    static intptr_t number;
    number = n;
    EXPECT_EQ(DropOf([] { Call(number); }), expected);
  }
}

// The clock as one active frame sets it, with the given snapshot time and ring pings.
void ActiveClock(int realtime, int snapTime, int delta) {
  // Wipes the pings, oldServerTime and newSnapshots too, so tests set those after this call.
  memset(&cl, 0, sizeof(cl));
  cls.state = CONN_ACTIVE;
  cls.realtime = realtime;
  cl.snap.valid = 1;
  cl.snap.serverTime = snapTime;
  cl.serverTimeDelta = delta;
}

TEST(CGameClock, AutoNudgeAddsAShareOfTheMedianPing) {
  Cvar_Set("cl_autoNudge", "0.5");
  ActiveClock(10000, 20000, 0);
  const int four[] = {40, 60, 80, 100};
  // The median of 40, 60, 80 and 100 is 70, and half of it adds 35. The slots are spread out, and
  // the empty ones between them don't count.
  for (int i = 0; i < 4; i++) cl.snapshots[i * 5].ping = four[i];
  cl.snapshots[30].ping = 999;  // not a measured ping
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 10000 + 35);
  ActiveClock(10000, 20000, 0);
  // With three pings the middle one, 60, is the median, which adds 30.
  for (int i = 0; i < 3; i++) cl.snapshots[i].ping = four[i];
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 10000 + 30);
  Cvar_Set("cl_autoNudge", "0");
  // The fixed nudge works the other way round: a positive value is taken off the time.
  Cvar_Set("cl_timeNudge", "10");
  ActiveClock(10000, 20000, 0);
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 10000 - 10);
  Cvar_Set("cl_timeNudge", "0");
  // time never runs backwards
  ActiveClock(10000, 20000, 0);
  cl.oldServerTime = 15000;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 15000);
  cls.state = CONN_DISCONNECTED;
}

TEST(CGameClock, ANewSnapshotMovesTheDeltaByHowFarItIsOff) {
  struct Case {
    int off;
    int delta;
    const char *shown;
  };
  // The old delta is 0, so off is also the delta the snapshot asks for. At 500 the two are
  // averaged to 250; at 501 the new one is taken whole. Smaller gaps only drift, by 1 up or 2
  // down.
  const Case cases[] = {{500, 250, "<FAST> 250 "}, {501, 501, "<RESET> 501 "},
                        {100, 1, "1 "}, {-100, -2, "-2 "}};
  Cvar_Set("cl_showTimeDelta", "1");
  for (const Case &c : cases) {
    ActiveClock(10000, 10000 + c.off, 0);
    cl.newSnapshots = 1;
    dvtest::PrintCapture capture;
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTimeDelta, c.delta) << c.off;
    EXPECT_EQ(capture.text(), c.shown) << c.off;
  }
  // an extrapolated frame pulls the delta back by two
  ActiveClock(10000, 10003, 0);
  // The clock, at 10000, is still 3 ms short of the snapshot, yet this already counts as
  // extrapolated, so the delta goes to -2 and not up by 1.
  cl.newSnapshots = 1;
  dvtest::PrintCapture quiet;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTimeDelta, -2);
  Cvar_Set("cl_showTimeDelta", "0");
  cls.state = CONN_DISCONNECTED;
}

}  // namespace
