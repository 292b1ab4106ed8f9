// The system event queue, the pushed queue and the event loop.
#include <cstring>
#include <string>

#include "common/net/net.h"
#include "tests/common/core/commands/fixture.h"

using cmdtest::Recorded;

namespace {

// The input events go to a client, so these run as a client program would.
const comClient_t inputClient = {};

// Each test starts with no pending events or recorded lines, and with a client set, without which
// the event loop treats a key event as a fatal error.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    cmdtest::Reset();
    Com_ClearEvents();
    Recorded().clear();
    Com_SetClient(&inputClient);
  }
  // The client pointer is global to the process, so it goes back to null, the state of a dedicated
  // program, for the tests of other groups.
  void TearDown() override {
    Com_ClearEvents();
    Com_SetClient(nullptr);
  }
};

// Whoever takes a console event frees its text with Z_Free, so the text must be a zone block of
// its own and never a literal.
char *ZoneText(const char *s) {
  char *b = (char *)Z_Malloc((int)strlen(s) + 1);
  strcpy(b, s);
  return b;
}

// The length passed on counts the terminating zero: "L old" is queued with 6.
void QueueLine(int time, const char *line) {
  Sys_QueEvent(time, SE_CONSOLE, 0, 0, (int)strlen(line) + 1, ZoneText(line));
}

// The loop only moves lines into the command buffer; Cbuf_Execute then splits the second one at
// its semicolon, so two events give three records. The key event between them must not disturb
// their order.
TEST_F(Events, ConsoleLinesReachTheBufferInOrder) {
  QueueLine(10, "L first");
  Sys_QueEvent(11, SE_KEY, 65, 1, 0, nullptr);
  QueueLine(12, "L second;L third");
  int now = Com_EventLoop();
  EXPECT_EQ(now, cmdtest::Now());
  Cbuf_Execute();
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"L first", "L second", "L third"}));
}

TEST_F(Events, DedicatedProgramTakesOnlyConsoleLines) {
  Com_SetClient(nullptr);
  QueueLine(10, "L typed");
  Com_EventLoop();
  Cbuf_Execute();
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"L typed"}));
  // The statement runs in a child process, so the key event it queues never reaches this process's
  // queue.
  EXPECT_DEATH(
      {
        Sys_SetExitHook(nullptr);
        Sys_QueEvent(11, SE_KEY, 65, 1, 0, nullptr);
        Com_EventLoop();
      },
      "Com_EventLoop: bad event type 1");
}

// A time of 0 is replaced by the current clock value, and reading an empty queue returns an
// SE_NONE event.
TEST_F(Events, TimeZeroMeansNow) {
  Sys_QueEvent(0, SE_CHAR, 'a', 0, 0, nullptr);
  sysEvent_t e = Com_GetEvent();
  EXPECT_EQ(e.evType, SE_CHAR);
  EXPECT_EQ(e.evTime, cmdtest::Now());
  EXPECT_EQ(Com_GetEvent().evType, SE_NONE);
}

TEST_F(Events, ConsecutiveMouseMotionMerges) {
  Sys_QueEvent(1, SE_MOUSE, 1, 2, 0, nullptr);
  Sys_QueEvent(2, SE_MOUSE, 10, 20, 0, nullptr);
  Sys_QueEvent(3, SE_MOUSE, 100, 200, 0, nullptr);
  // The key ends the run of motion. The three moves before it add up to 1+10+100=111 and
  // 2+20+200=222 and carry the last time, 3; the two after it form an event of their own,
  // delivered even though its x sum is 0.
  Sys_QueEvent(4, SE_KEY, 13, 1, 0, nullptr);
  Sys_QueEvent(5, SE_MOUSE, 5, 5, 0, nullptr);
  Sys_QueEvent(6, SE_MOUSE, -5, 1, 0, nullptr);

  sysEvent_t e = Com_GetEvent();
  EXPECT_EQ(e.evType, SE_MOUSE);
  EXPECT_EQ(e.evValue, 111);
  EXPECT_EQ(e.evValue2, 222);
  EXPECT_EQ(e.evTime, 3);
  EXPECT_EQ(Com_GetEvent().evType, SE_KEY);
  e = Com_GetEvent();
  EXPECT_EQ(e.evType, SE_MOUSE);
  EXPECT_EQ(e.evValue, 0);
  EXPECT_EQ(e.evValue2, 6);
  EXPECT_EQ(e.evTime, 6);
  EXPECT_EQ(Com_GetEvent().evType, SE_NONE);

  // a drained queue does not merge into the event already taken
  Sys_QueEvent(7, SE_MOUSE, 1, 1, 0, nullptr);
  Com_GetEvent();
  Sys_QueEvent(8, SE_MOUSE, 2, 2, 0, nullptr);
  e = Com_GetEvent();
  EXPECT_EQ(e.evValue, 2);
}

TEST_F(Events, OverflowDropsTheOldestWithAMessage) {
  // Compared again at the end, which shows that the dropped, the taken and the cleared lines all
  // gave their memory back.
  int before = Z_AvailableMemory();
  // 128 events, timed 1000 to 1127, fill the queue. Each of the two queued next pushes out one, so
  // 1002 becomes the oldest; the message describes the newcomer, not the event lost.
  for (int i = 0; i < 128; i++) {
    QueueLine(1000 + i, "L old");
  }
  dvtest::PrintCapture p;
  Sys_QueEvent(5, SE_CHAR, 129, 0, 0, nullptr);
  EXPECT_EQ(p.text(), "Sys_QueEvent(type=SE_CHAR,keys=(129,0),time=5): overflow\n");
  p.clear();
  Sys_QueEvent(6, (sysEventType_t)9, 1, 2, 0, nullptr);
  EXPECT_EQ(p.text(), "Sys_QueEvent(type=SE_UNKNOWN,keys=(1,2),time=6): overflow\n");

  // the two oldest went (their data freed); the rest comes out in order
  sysEvent_t e = Com_GetEvent();
  EXPECT_EQ(e.evTime, 1002);
  Z_Free(e.evPtr);
  Com_ClearEvents();
  EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST_F(Events, TimeQueriesKeepTheEventsTheyPassOver) {
  QueueLine(1, "L kept");
  Sys_QueEvent(2, SE_KEY, 1, 1, 0, nullptr);
  EXPECT_EQ(Com_Milliseconds(), cmdtest::Now());
  // both went to the pushed queue and are dispatched first, in order
  sysEvent_t e = Com_GetEvent();
  EXPECT_EQ(e.evType, SE_CONSOLE);
  Z_Free(e.evPtr);
  EXPECT_EQ(Com_GetEvent().evType, SE_KEY);

  dvtest::PrintCapture p;
  // Com_Milliseconds moves each event to the pushed queue at once, so the smaller system queue
  // never fills. With 258 events pushed and room for 256, times 1 and 2 are lost and 3 comes
  // first. Times start at 1 because 0 would mean now.
  for (int i = 0; i < 257; i++) {
    Sys_QueEvent(i + 1, SE_CHAR, i, 0, 0, nullptr);
    Com_Milliseconds();
  }
  Sys_QueEvent(999, SE_CHAR, 0, 0, 0, nullptr);
  Com_Milliseconds();
  EXPECT_EQ(p.text(), "WARNING: Com_PushEvent overflow\n");  // once, not twice
  EXPECT_EQ(Com_GetEvent().evTime, 3);
}

// One pass of the loop must both pick the line up and put it into the buffer.
TEST_F(Events, SystemConsoleLinesRunInTheSameFrame) {
  Sys_InjectConsoleLine("L typed");
  Com_EventLoop();
  Cbuf_Execute();
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"L typed"}));
}

TEST_F(Events, ServerPacketsAreTimedOnRequest) {
  netadr_t from;
  memset(&from, 0, sizeof(from));
  from.type = ADR_LOOPBACK;
  byte data[16] = {0};
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  dvtest::PrintCapture p;
  // The value 3 turns the timing line on and 1 does not. The time printed is 0 because the test
  // clock moves only through AdvanceClock.
  Cvar_Set("com_speeds", "3");
  Com_RunAndTimeServerPacket(&from, &msg);
  EXPECT_EQ(p.text(), "SV_PacketEvent time: 0\n");
  p.clear();
  Cvar_Set("com_speeds", "1");
  Com_RunAndTimeServerPacket(&from, &msg);
  Cvar_Set("com_speeds", "0");
  EXPECT_EQ(p.text(), "");
}

// Queueing accepts the unknown type; the error comes when the loop dispatches it, even with a
// client set.
TEST_F(Events, UnknownEventTypeIsFatal) {
  EXPECT_FATAL(
      {
        Sys_QueEvent(1, (sysEventType_t)9, 0, 0, 0, nullptr);
        Com_EventLoop();
      },
      "Com_EventLoop: bad event type 9");
}

}  // namespace
