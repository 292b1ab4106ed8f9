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
  // the sample content turns bots on: the library sets up from its bot files, quietly,
  // on a level without an area file
  EXPECT_NE(out.find("------- BotLib Initialization -------\nloaded weapons.c\nloaded items.c\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Fatal:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;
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

// With bots on, the sample module sets the bot library up with the level: from the
// sample bot files, or, with a damaged weapon configuration in the home folder, not.
TEST_P(Program, AddbotReportsTheBotLibrarySetupResult) {
  {
    dvtest::TempDir home;
    const std::string out =
        RunDedicated(home.str(), GetParam(), "+set bot_enable 1", "echo addbot; sleep 0.5; ");
    EXPECT_NE(out.find("addbot: bot library set-up returned 0\n"), std::string::npos) << out;
  }
  dvtest::TempDir home;
  home.write("yxdv4/botfiles/weapons.c", "bogus\n");
  const std::string out =
      RunDedicated(home.str(), GetParam(), "+set bot_enable 1", "echo addbot; sleep 0.5; ");
  // (the terminal shows no colour codes)
  EXPECT_NE(out.find("------- BotLib Initialization -------\n"
                     "Error: unknown definition bogus in weapons.c\n"
                     "Fatal: couldn't load the weapon config\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("addbot: bot library set-up returned 12\n"), std::string::npos) << out;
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
