/*
 * Checks where Com_Error sends control: back to the recovery point that RunFrame armed, or out
 * through the exit that ExpectFatal catches. Frame bodies are plain function pointers, so the
 * level to raise travels in g_level and the proof of a normal run in g_ran. The error state and
 * the clock outlive a single test, so time is moved on between errors that must not count as one
 * chain.
 */
#include <signal.h>

#include <string>

#include "tests/common/core/memory/fixture.h"

namespace memtest {
namespace {

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AdvanceClock(1000);  // far from any earlier error: no chain
    Cvar_Set("com_buildScript", "0");
    Cvar_Set("com_errorMessage", "earlier");
  }
};

int g_level;
bool g_ran;

void RaiseLevel() { Com_Error(g_level, "boom %d", 7); }
void Normal() { g_ran = true; }

TEST_F(ErrorTest, NonFatalLevelsAbandonTheFrameAndTheNextOneRuns) {
  const struct {
    int level;
    const char *errorMessage;
    bool banner;
  } cases[] = {
      {ERR_DROP, "boom 7", true},
      {ERR_SERVER_DISCONNECTED, "boom 7", false},
      {ERR_DISCONNECTED, "earlier", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    AdvanceClock(1000);
    Cvar_Set("com_errorMessage", "earlier");
    // The text is queued ahead of the error and must be gone afterwards; were it still there,
    // Cbuf_Execute below would print it.
    Cbuf_AddText("echo queued before the error\n");
    g_level = c.level;
    dvtest::PrintCapture capture;
    EXPECT_TRUE(RunFrame(RaiseLevel));
    // A value left at 1 would make the next error count as one raised while handling another,
    // which ends the program.
    EXPECT_EQ(errorEntered, 0);
    EXPECT_STREQ(Cvar_VariableString("com_errorCode"), std::to_string(c.level).c_str());
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.errorMessage);
    const std::string banner = "********************\nERROR: boom 7\n********************\n";
    EXPECT_EQ(capture.text(), c.banner ? banner : "");

    capture.clear();
    Cbuf_Execute();
    EXPECT_EQ(capture.text(), "") << "the error emptied the command buffer";
    g_ran = false;
    EXPECT_FALSE(RunFrame(Normal));
    EXPECT_TRUE(g_ran);
  }
}

TEST_F(ErrorTest, FatalAndUnknownLevelsEndTheProgram) {
  // ERR_FATAL leaves the earlier message in place, while the unknown levels 9 and -1 record their
  // text before they exit.
  const struct {
    int level;
    const char *errorMessage;
  } cases[] = {{ERR_FATAL, "earlier"}, {9, "boom 7"}, {-1, "boom 7"}};
  for (const auto &c : cases) {
    Cvar_Set("com_errorMessage", "earlier");
    g_level = c.level;
    dvtest::PrintCapture quiet;
    EXPECT_EQ(ExpectFatal([] { RunFrame(RaiseLevel); }), "boom 7");
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.errorMessage);
    EXPECT_STREQ(Cvar_VariableString("com_errorCode"), std::to_string(c.level).c_str());
    AdvanceClock(1000);
  }
}

TEST_F(ErrorTest, FifthErrorOfAQuickChainIsFatal) {
  dvtest::PrintCapture quiet;
  g_level = ERR_DROP;
  // The errors come 99 ms apart, just inside the 100 ms limit, so the fourth still resumes and the
  // one after the loop is the fifth.
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(RunFrame(RaiseLevel)) << i;
    AdvanceClock(99);
  }
  EXPECT_EQ(ExpectFatal([] { RunFrame(RaiseLevel); }), "boom 7");

  // a pause of 100 ms starts the count again
  AdvanceClock(1000);
  // Gaps of 10, 10, 10 and then 100 ms cut the twelve errors into three chains of four, one short
  // of the fatal fifth.
  for (int i = 0; i < 12; i++) {
    EXPECT_TRUE(RunFrame(RaiseLevel)) << i;
    AdvanceClock(i % 4 == 3 ? 100 : 10);
  }
}

TEST_F(ErrorTest, BuildScriptMakesEveryErrorFatal) {
  Cvar_Set("com_buildScript", "1");
  g_level = ERR_DROP;
  dvtest::PrintCapture quiet;
  EXPECT_EQ(ExpectFatal([] { RunFrame(RaiseLevel); }), "boom 7");
  Cvar_Set("com_buildScript", "0");
}

void DropFirst() { Com_Error(ERR_DROP, "first"); }
void DropWhileHandling() {
  errorEntered = 1;  // as if a shutdown routine failed during the first error
  Com_Error(ERR_DROP, "second");
}

TEST_F(ErrorTest, ErrorWhileHandlingOneEndsTheProgram) {
  dvtest::PrintCapture quiet;
  EXPECT_TRUE(RunFrame(DropFirst));
  AdvanceClock(1000);
  // The exit text quotes the message left by DropFirst, not "second", so the first frame has to
  // run before this one.
  EXPECT_EQ(ExpectFatal([] { RunFrame(DropWhileHandling); }), "recursive error after: first");
}

// Swallows the exit exception so that code goes on running after the fatal exit began, with
// fatalExitStarted still set because the state has not been reset yet.
void FatalThenDrop() {
  try {
    Com_Error(ERR_FATAL, "the end");
  } catch (const dvtest::SysExit &) {
  }
  ASSERT_EQ(fatalExitStarted, 1);
  Com_Error(ERR_DROP, "late");
}

TEST_F(ErrorTest, ErrorAfterTheFatalExitBeganNeverResumesTheFrame) {
  dvtest::PrintCapture quiet;
  EXPECT_EQ(ExpectFatal([] { RunFrame(FatalThenDrop); }), "late");
}

TEST_F(ErrorTest, DropErrorBeforeAnyRecoveryPointEndsStartUp) {
  dvtest::PrintCapture quiet;
  errorRecoveryArmed = false;
  g_level = ERR_DROP;
  // Calls RaiseLevel directly, because RunFrame would arm the recovery point. The exit then
  // carries a fixed text in place of "boom 7".
  EXPECT_EQ(ExpectFatal([] { RaiseLevel(); }), "Error during initialization");
}

void FaultInModuleCode() {
  Sys_EnterModuleCode();
  // The jump to the recovery point leaves from here, so Sys_LeaveModuleCode is not reached in the
  // frames that report an error.
  raise(SIGFPE);
  Sys_LeaveModuleCode();
}

TEST_F(ErrorTest, FaultInModuleCodeBecomesADropErrorAgainAndAgain) {
  Sys_Init();
  dvtest::PrintCapture quiet;
  // the second fault is caught too only if the jump gave the signal mask back
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(RunFrame(FaultInModuleCode)) << i;
    EXPECT_EQ(std::string(Cvar_VariableString("com_errorMessage")).rfind(
                  "Unhandled exception caught\n", 0),
              0u)
        << Cvar_VariableString("com_errorMessage");
    AdvanceClock(1000);
  }
}

}  // namespace
}  // namespace memtest
