// The dedicated program started as an operator starts it, on the sample map, in each
// module mode, and stopped with "quit".
#include <cstdio>
#include <string>

#include "tests/support/child.h"
#include "tests/support/dvtest.h"

namespace {

// Runs the program with the given extra arguments and console lines before "quit".
std::string RunDedicated(const std::string &home, int vmMode, const std::string &args = "",
                         const std::string &console = "") {
  const std::string cmd = "(sleep 1; " + console + "echo quit) | '" +
                          std::string(DV_DED_PROGRAM) + "' +set fs_basepath '" +
                          dvtest::BinaryDir() + "' +set fs_homepath '" + home +
                          "' +set net_enabled 0 +set sv_pure 0 +set vm_game " +
                          std::to_string(vmMode) + " " + args + " +map sample 2>&1";
  return dvtest::CommandOutput(cmd);
}

class Program : public ::testing::TestWithParam<int> {};

TEST_P(Program, StartsTheSampleMapAndQuitsWithTheShutdownMessage) {
  dvtest::TempDir home;
  const std::string out = RunDedicated(home.str(), GetParam());
  // the sample content has no bot files and leaves bots off
  EXPECT_EQ(out.find("BotLib Initialization"), std::string::npos) << out;
  const char *const inOrder[] = {
      "------ Server Initialization ------\n", "Server: sample\n", "ybgame: started\n",
      "-----------------------------------\n", "----- Server Shutdown (Server quit) -----\n",
      "---------------------------\n"};
  size_t at = 0;
  for (const char *line : inOrder) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found;
  }
}

// With bots on, the sample level (which has no area file) starts as quietly as without,
// and "addbot" says there are no bots there.
TEST_P(Program, AddbotOnALevelWithoutAreaFileSaysThereAreNoBots) {
  dvtest::TempDir home;
  const std::string out = RunDedicated(home.str(), GetParam(), "+set bot_enable 1",
                                       "echo addbot nova 4; sleep 0.5; ");
  EXPECT_EQ(out.find("BotLib"), std::string::npos) << out;
  EXPECT_NE(out.find("addbot: no bots on this level (no bot library or area file)\n"),
            std::string::npos)
      << out;
}

TEST(ProgramRates, CommandLineRateLimitsAreCheckedAtStart) {
  dvtest::TempDir home;
  const std::string out =
      RunDedicated(home.str(), 0, "+set sv_maxRate 500 +set sv_minRate 20",
                   "echo serverinfo; sleep 0.5; ");
  const size_t info = out.find("Server info settings:\n");
  ASSERT_NE(info, std::string::npos) << out;
  // keys are padded to 20 columns
  EXPECT_NE(out.find("\nsv_maxRate           1000\n", info), std::string::npos) << out;
  EXPECT_NE(out.find("\nsv_minRate           1000\n", info), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Server, Program, ::testing::Values(0, 1, 2));

}  // namespace
