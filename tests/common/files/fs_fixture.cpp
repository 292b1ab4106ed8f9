/*
 * Starts the engine core once for the test program and gives each test its own base and home
 * directory below tmp_. The file system, pure list, list filter and archive cache are global
 * state, so SetUp and TearDown both shut the file system down and clear what a test could leave to
 * the next. Start sets the path cvars and then scans, so archives written before it are the ones
 * it mounts. Start and Run return the console output that a PrintCapture collected.
 */
#include "tests/common/files/fs_fixture.h"

#include <filesystem>
#include <fstream>

#include "fuzz/support/harness.h"

namespace fstest {
namespace {

// Test time in milliseconds. It moves only through AdvanceClock, so the core sees no time pass
// between two calls unless a test asks for it.
int g_clock = 100000;
int TestClock() { return g_clock; }

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    Sys_SetTestClock(TestClock);
    dvtest::PrintCapture quiet;
    Harness_InitCore("64", nullptr);
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

void AdvanceClock(int msec) { g_clock += msec; }

void FsTest::SetUp() {
  dvtest::PrintCapture quiet;
  FS_Shutdown(true);
  FS_SetPureList("", "");
  FS_ResetCache();
  std::filesystem::create_directories(Base() + "/yxdv4");
  std::filesystem::create_directories(Home());
  Write("base/yxdv4/default.cfg", "// defaults\n");
}

void FsTest::TearDown() {
  dvtest::PrintCapture quiet;
  FS_Shutdown(true);
  FS_SetPureList("", "");
  FS_SetListFilter(nullptr);
  FS_ResetCache();
  Cvar_SetEx("fs_excludeReference", "", true);
}

bool FsTest::Exists(const std::string &relative) const {
  return std::filesystem::exists(tmp_.path() / relative);
}

std::string FsTest::Pak(const std::string &relative,
                        const std::vector<pk3writer::Member> &members) const {
  const std::string path = tmp_.str() + "/" + relative;
  // The parent may not exist yet: ModList writes into base/alpha, which SetUp does not create.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  EXPECT_TRUE(pk3writer::Write(path, members)) << path;
  return path;
}

std::string FsTest::Start(const std::string &game, int feed) {
  dvtest::PrintCapture capture;
  Cvar_SetEx("fs_basepath", Base().c_str(), true);
  Cvar_SetEx("fs_homepath", Home().c_str(), true);
  Cvar_SetEx("fs_steampath", "", true);
  Cvar_SetEx("fs_basegame", "yxdv4", true);
  Cvar_SetEx("fs_game", game.c_str(), true);
  FS_Startup(feed);
  return capture.text();
}

std::string FsTest::Run(const std::string &text) {
  dvtest::PrintCapture capture;
  Cmd_ExecuteString(text.c_str());
  return capture.text();
}

std::string FsTest::Python(const std::string &script) const {
  const std::string file = tmp_.str() + "/check.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 opens it.
  std::ofstream(file) << script;
  std::string out;
  FILE *p = popen(("python3 " + file).c_str(), "r");
  if (!p) {
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
    out.append(buf, n);
  }
  pclose(p);
  return out;
}

std::vector<pk3writer::Member> Members(
    std::initializer_list<std::pair<std::string, std::string>> items, int method) {
  std::vector<pk3writer::Member> out;
  for (const auto &item : items) {
    out.push_back({item.first, item.second, method});
  }
  return out;
}

}  // namespace fstest
