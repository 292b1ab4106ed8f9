/*
 * Checks where printed text goes: into a redirect buffer that is handed to a flush callback, or to
 * the console. Flushed pieces are gathered in g_flushed, which the tests that inspect it clear
 * first, since it is shared. Further tests cover developer output and the length limit.
 */
#include <string>
#include <vector>

#include "tests/common/core/memory/fixture.h"

namespace memtest {
namespace {

std::vector<std::string> g_flushed;
void Collect(const char *text) { g_flushed.push_back(text); }
void CollectAndPrint(const char *text) {
  g_flushed.push_back(text);
  // Prints from inside the flush. This text must go to the console and not back into the buffer
  // being flushed.
  Com_Printf("flushing %zu\n", std::string(text).size());
}

TEST(Redirect, FlushesBeforeOverflowAndOnEnd) {
  g_flushed.clear();
  char buffer[1008];
  dvtest::PrintCapture capture;
  Com_BeginRedirect(buffer, sizeof(buffer), Collect);
  const std::string thousand(1000, 'a');
  Com_Printf("%s", thousand.c_str());
  EXPECT_TRUE(g_flushed.empty());
  // 1000 + 20 characters and the terminator do not fit in 1008 bytes, so the old text is flushed
  // first and the new text starts an empty buffer.
  Com_Printf("%s", "twenty characters!!\n");
  ASSERT_EQ(g_flushed.size(), 1u);
  EXPECT_EQ(g_flushed[0], thousand);
  EXPECT_STREQ(buffer, "twenty characters!!\n");
  Com_EndRedirect();
  ASSERT_EQ(g_flushed.size(), 2u);
  EXPECT_EQ(g_flushed[1], "twenty characters!!\n");
  EXPECT_EQ(capture.text(), "") << "redirected text is not shown";
  Com_Printf("shown\n");
  EXPECT_EQ(capture.text(), "shown\n");
}

TEST(Redirect, PrintingInsideTheFlushIsShown) {
  g_flushed.clear();
  char buffer[64];
  dvtest::PrintCapture capture;
  Com_BeginRedirect(buffer, sizeof(buffer), CollectAndPrint);
  Com_Printf("%s", std::string(40, 'b').c_str());
  // 40 + 30 characters exceed the 63 that fit, so the first 40 are flushed here and the last 30
  // when the redirect ends.
  Com_Printf("%s", std::string(30, 'c').c_str());
  EXPECT_EQ(capture.text(), "flushing 40\n");
  Com_EndRedirect();
  EXPECT_EQ(capture.text(), "flushing 40\nflushing 30\n");
  ASSERT_EQ(g_flushed.size(), 2u);
}

TEST(Redirect, IncompleteRequestsAreIgnored) {
  char buffer[64] = "untouched";
  dvtest::PrintCapture capture;
  Com_BeginRedirect(nullptr, 64, Collect);
  Com_BeginRedirect(buffer, 0, Collect);
  Com_BeginRedirect(buffer, 64, nullptr);
  Com_Printf("visible\n");
  EXPECT_EQ(capture.text(), "visible\n");
  EXPECT_STREQ(buffer, "untouched");
  Com_EndRedirect();
}

void DropWhileRedirected() {
  Com_Printf("partial ");
  Com_Error(ERR_DROP, "gone");
}

TEST(Redirect, AnErrorEndsTheRedirectAndSendsTheBanner) {
  g_flushed.clear();
  char buffer[1008];
  // There is no fixture here to move the clock, so this keeps the error apart from those of
  // earlier tests.
  AdvanceClock(1000);
  dvtest::PrintCapture capture;
  Com_BeginRedirect(buffer, sizeof(buffer), Collect);
  EXPECT_TRUE(RunFrame(DropWhileRedirected));
  ASSERT_EQ(g_flushed.size(), 1u);
  // The redirect is not ended by the test: the error itself flushes the pending text and the
  // banner in one piece.
  EXPECT_EQ(g_flushed[0], "partial ********************\nERROR: gone\n********************\n");
  Com_Printf("after\n");
  EXPECT_EQ(capture.text(), "after\n");
}

TEST(Printing, DeveloperTextOnlyWithDeveloperSet) {
  const struct {
    const char *developer;
    const char *shown;
  } cases[] = {{"0", ""}, {"1", "^5dev 3\n"}, {"2", "^5dev 3\n"}};
  for (const auto &c : cases) {
    Cvar_Set("developer", c.developer);
    dvtest::PrintCapture capture;
    Com_DPrintf("dev %d\n", 3);
    EXPECT_EQ(capture.text(), c.shown) << c.developer;
  }
  Cvar_Set("developer", "0");
}

TEST(Printing, LongTextsAreCutTo8191Characters) {
  const std::string longText(10000, 'z');
  dvtest::PrintCapture capture;
  Com_Printf("%s", longText.c_str());
  // 8191 characters and the terminator fill 8192 bytes.
  EXPECT_EQ(capture.text(), longText.substr(0, 8191));
  capture.clear();
  Cvar_Set("developer", "1");
  Com_DPrintf("%s", longText.c_str());
  Cvar_Set("developer", "0");
  // The two characters of the colour prefix count towards the same limit, which leaves 8189 for
  // the text.
  EXPECT_EQ(capture.text(), "^5" + longText.substr(0, 8189));
}

}  // namespace
}  // namespace memtest
