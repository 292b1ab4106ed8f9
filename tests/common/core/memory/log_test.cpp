/*
 * Drives Com_Printf with the logfile cvar set to its different modes and compares the console
 * output with the file on disk. The log is opened by the first print after the cvar is set, not by
 * setting it, and it needs running file system search paths. The fixture gives each test a fresh
 * temporary home directory.
 */
#include <filesystem>
#include <regex>
#include <string>

#include "common/files/files.h"
#include "tests/common/core/memory/fixture.h"

namespace memtest {
namespace {

// The console log against the real file system, in a home directory of its own.
class ConsoleLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::PrintCapture quiet;
    tmp_.write("base/yxdv4/default.cfg", "// defaults\n");
    std::filesystem::create_directories(tmp_.path() / "home/yxdv4");
    Cvar_SetEx("fs_basepath", (tmp_.str() + "/base").c_str(), true);
    Cvar_SetEx("fs_homepath", (tmp_.str() + "/home").c_str(), true);
    Cvar_SetEx("fs_steampath", "", true);
    Cvar_SetEx("fs_game", "", true);
    FS_Startup(0);
  }
  void TearDown() override {
    dvtest::PrintCapture quiet;
    // Logging goes off and the log is closed before the file system shuts down; the directory
    // itself goes last, when the fixture object is destroyed.
    Cvar_Set("logfile", "0");
    Com_CloseLogFile();
    FS_Shutdown(true);
  }
  std::string Log() const { return tmp_.read("home/yxdv4/yconsole.log"); }
  bool LogExists() const {
    return std::filesystem::exists(tmp_.path() / "home/yxdv4/yconsole.log");
  }

  dvtest::TempDir tmp_;
};

// The stamp has the layout of asctime, where a day below 10 is padded with a space, hence the [
// 0-9].
const std::regex kOpened("logfile opened on \\w{3} \\w{3} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n\n");

TEST_F(ConsoleLog, ModesOverwriteOrAppendAndSyncedModesFlushAtOnce) {
  const struct {
    const char *mode;
    bool append;
    bool synced;
  } cases[] = {{"1", false, false}, {"2", false, true}, {"3", true, false}, {"4", true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    tmp_.write("home/yxdv4/yconsole.log", "old line\n");
    dvtest::PrintCapture capture;
    Cvar_Set("logfile", c.mode);
    Com_Printf("line one\n");
    Com_Printf("line %s\n", "two");
    // the console shows the line before the log opens; the log starts with the stamp
    const std::string shown = capture.text();
    ASSERT_EQ(shown.rfind("line one\n", 0), 0u) << shown;
    const size_t two = shown.find("line two\n");
    ASSERT_NE(two, std::string::npos);
    // "line one\n" is 9 characters long, so this cuts out what the console showed between the two
    // lines, which must be the stamp alone.
    EXPECT_TRUE(std::regex_match(shown.substr(9, two - 9), kOpened)) << shown;
    // In the other modes the lines may still sit in a buffer at this point, so nothing is claimed
    // about the file until it is closed.
    if (c.synced) {
      EXPECT_NE(Log().find("line one\nline two\n"), std::string::npos) << Log();
    }
    Cvar_Set("logfile", "0");
    Com_Printf("not logged\n");
    Com_CloseLogFile();

    std::string log = Log();
    // In an overwriting mode the prefix is empty and the check below passes at once; a leftover
    // old line would then fail the match of the stamp.
    const std::string prefix = c.append ? "old line\n" : "";
    ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
    log = log.substr(prefix.size());
    const size_t body = log.find("line one\n");
    ASSERT_NE(body, std::string::npos) << log;
    EXPECT_TRUE(std::regex_match(log.substr(0, body), kOpened)) << log;
    EXPECT_EQ(log.substr(body), "line one\nline two\n");
  }
}

TEST_F(ConsoleLog, OffWritesNothing) {
  Cvar_Set("logfile", "0");
  dvtest::PrintCapture quiet;
  Com_Printf("quiet\n");
  EXPECT_FALSE(LogExists());
}

TEST_F(ConsoleLog, FailedOpenSwitchesLoggingOff) {
  // A directory under the log's own name makes the open fail.
  std::filesystem::create_directories(tmp_.path() / "home/yxdv4/yconsole.log");
  dvtest::PrintCapture capture;
  Cvar_Set("logfile", "2");
  Com_Printf("first\n");
  EXPECT_EQ(capture.text(), "first\nOpening yconsole.log failed!\n");
  // With the cvar back at 0 the next print does not try to open the log again, so the failure is
  // reported once.
  EXPECT_STREQ(Cvar_VariableString("logfile"), "0");
  capture.clear();
  Com_Printf("second\n");
  EXPECT_EQ(capture.text(), "second\n");
}

TEST_F(ConsoleLog, NothingIsLoggedBeforeSearchPathsExist) {
  {
    dvtest::PrintCapture quiet;
    FS_Shutdown(true);
    Cvar_Set("logfile", "2");
    Com_Printf("too early\n");
  }
  EXPECT_FALSE(LogExists());
  // Starts the file system again in the same directory. The logfile cvar still holds 2, so the
  // next print opens the log, and that mode flushes at once, so the text can be read while the
  // file is open.
  SetUp();
  dvtest::PrintCapture quiet;
  Com_Printf("in time\n");
  EXPECT_NE(Log().find("in time\n"), std::string::npos);
  EXPECT_EQ(Log().find("too early"), std::string::npos);
}

}  // namespace
}  // namespace memtest
