// Search paths: their order, the game-directory values, home equal to base, the
// start-up failure and the fall-back to the last working game folder, OS paths.
#include <filesystem>

#include "tests/common/files/fs_fixture.h"

namespace fstest {
namespace {

// Lays out home and base folders on disk, starts the file system with chosen cvars and compares
// the resulting search path, cvar values and printed text with exact expectations. The search path
// lives in the global fs object, so tests that start repeatedly shut it down between rounds.
// Failure tests depend on order: a start-up that fails is fatal when nothing worked before, but
// returns to the earlier settings when a good start came first.
class SearchPathTest : public FsTest {};

TEST_F(SearchPathTest, PathListsArchivesBeforeDirectoriesInOrder) {
  const auto one = Members({{"x.txt", "x"}});
  for (const char *dir : {"home/mymod", "base/mymod", "home/yxdv4", "base/yxdv4", "home/mymod/download"}) {
    Pak(std::string(dir) + "/aa.pk3", one);
    Pak(std::string(dir) + "/zz.pk3", one);
  }
  // The name mm sorts between aa and zz, so the listing shows that a pk3dir folder takes its place
  // among the archives.
  Write("base/yxdv4/mm.pk3dir/readme.txt", "r");
  Write("base/yxdv4/notes/n.txt", "n");  // a plain folder is no search path
  Start("mymod");
  const std::string r = Root();
  std::string expected = "Current search path:\n";
  // Game folder before base game, home before base, downloads last. Within a folder the names run
  // backwards, zz before aa, so the later name is searched first.
  for (const char *dir : {"home/mymod", "base/mymod", "home/yxdv4", "base/yxdv4", "home/mymod/download"}) {
    expected += r + "/" + dir + "/zz.pk3 (1 files)\n";
    if (std::string(dir) == "base/yxdv4") {
      expected += r + "/base/yxdv4/mm.pk3dir\n";
    }
    expected += r + "/" + dir + "/aa.pk3 (1 files)\n";
  }
  // Plain directories follow in the same folder order, but only after the archives of all folders.
  // A loose file therefore loses to an archived one.
  for (const char *dir : {"home/mymod", "base/mymod", "home/yxdv4", "base/yxdv4", "home/mymod/download"}) {
    expected += r + "/" + dir + "\n";
  }
  expected += "\n";
  EXPECT_EQ(Run("path"), expected);
  EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");
  // Relative writes go to the game directory of the last one added.
  EXPECT_STREQ(fs.gamedir, "mymod");
}

TEST_F(SearchPathTest, PathSortOrder) {
  // Letters compare as capitals: in "aB" against "a_b", B is 66 and '_' is 95, so the first is
  // lower. Folded to small letters, b would be 98 and the order would flip. Slash, backslash and
  // colon count as equal, and a prefix sorts before the longer name.
  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"aa.pk3", "zz.pk3", -1},   {"aB.pk3", "a_b.pk3", -1},  // '_' is above the capitals
      {"AB.pk3", "ab.pk3", 0},    {"a\\b", "a/b", 0},         {"a:b", "a/b", 0},
      {"pak", "pak0", -1},        {"pak1", "pak0", 1},        {"a.pk3dir", "a.pk3", 1},
  };
  for (const auto &c : cases) {
    const int got = FS_PathSortCompare(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// Naming the base game, in any case, empties fs_game, yet the current folder still reads yxdv4.
TEST_F(SearchPathTest, GameValues) {
  const struct {
    const char *set, *value, *current;
  } cases[] = {
      {"", "", "yxdv4"}, {"yxdv4", "", "yxdv4"}, {"YXDV4", "", "yxdv4"}, {"mymod", "mymod", "mymod"}};
  for (const auto &c : cases) {
    Start(c.set);
    EXPECT_STREQ(Cvar_VariableString("fs_game"), c.value) << c.set;
    EXPECT_STREQ(FS_GetCurrentGameDir(), c.current) << c.set;
    FS_Shutdown(true);
  }
  // A name is bad if it holds a separator or is exactly "." or "..". Leading dots alone are fine,
  // as in "..mod", and so is an empty name.
  const struct {
    const char *name;
    bool bad;
  } names[] = {{"mymod", false}, {"", false}, {".", true},    {"..", true},
               {"a/b", true},    {"a\\b", true}, {"..mod", false}, {"/", true}};
  for (const auto &n : names) {
    EXPECT_EQ(FS_IsBadDirName(n.name), n.bad) << n.name;
  }
}

TEST_F(SearchPathTest, HomeEqualToBaseAddsEachDirectoryOnce) {
  Pak("base/yxdv4/pak0.pk3", Members({{"x.txt", "x"}}));
  std::filesystem::create_directory_symlink(Base(), Root() + "/alias");
  // Three spellings of one folder: identical, with a trailing "/.", and through a symbolic link.
  // Comparing the text would catch only the first.
  for (const std::string &home : {Base(), Base() + "/.", Root() + "/alias"}) {
    dvtest::PrintCapture quiet;
    Cvar_SetEx("fs_basepath", Base().c_str(), true);
    Cvar_SetEx("fs_homepath", home.c_str(), true);
    Cvar_SetEx("fs_game", "", true);
    FS_Startup(0);
    // Adding the folder twice would load pak0.pk3 twice and give 2.
    EXPECT_EQ(fs.numPaks, 1) << home;
    EXPECT_EQ(fs.numDirs, 2) << home;  // the base game and the download folder
    FS_Shutdown(true);
  }
}

TEST_F(SearchPathTest, FirstStartWithoutDefaultCfgIsFatal) {
  // Removed before any start, so there is no working configuration to return to.
  std::filesystem::remove(Base() + "/yxdv4/default.cfg");
  EXPECT_FATAL(Start(), "Couldn't load default.cfg");
}

TEST_F(SearchPathTest, BrokenGameFolderFallsBackToTheLastWorkingOne) {
  // This successful start supplies the settings that the failed one falls back to.
  Start();
  // A new base path without default.cfg: the start-up falls back and reports it.
  std::filesystem::create_directories(Root() + "/empty/yxdv4");
  dvtest::PrintCapture quiet;  // outside: the error jumps past the lambda's frame
  std::string err = CatchDrop([&] {
    // Base path and game folder are both changed, so the checks below show that both are put back.
    Cvar_SetEx("fs_basepath", (Root() + "/empty").c_str(), true);
    Cvar_SetEx("fs_game", "brokenmod", true);
    FS_Startup(0);
  });
  EXPECT_EQ(err, "Invalid game folder");
  EXPECT_EQ(std::string(Cvar_VariableString("fs_basepath")), Base());
  EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
  // The error is raised only after the old setup is running again, so files can be read straight
  // away.
  EXPECT_TRUE(FS_Initialized());
  EXPECT_GT(FS_ReadFile("default.cfg", nullptr), 0);
}

TEST_F(SearchPathTest, OverLongPathsAreRefused) {
  Start();
  const std::string longName(600, 'a');
  {
    dvtest::PrintCapture capture;
    // The path is refused with an empty string instead of being cut, as a cut path could name
    // another file. Opening for write then gives handle 0.
    EXPECT_STREQ(FS_BuildOSPath(Home().c_str(), "yxdv4", longName.c_str()), "");
    EXPECT_EQ(FS_FOpenFileWrite(longName.c_str()), 0);
    EXPECT_THAT(capture.text(), ::testing::HasSubstr("WARNING: refusing over-long path"));
  }
  // Two results may be used together.
  const char *a = FS_BuildOSPath("/r", "g", "a\\b.txt");
  // A null game stands for the base game, and a null file name adds no trailing slash. The first
  // result must survive this call.
  const char *b = FS_BuildOSPath("/r", nullptr, nullptr);
  EXPECT_STREQ(a, "/r/g/a/b.txt");
  EXPECT_STREQ(b, "/r/yxdv4");
}

TEST_F(SearchPathTest, CvarsAndRestarts) {
  Start("", 7);
  const struct {
    const char *name;
    unsigned flags;
  } cvars[] = {
      {"fs_debug", 0},
      {"fs_copyfiles", CVAR_INIT},
      {"fs_basepath", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE},
      {"fs_basegame", CVAR_INIT | CVAR_PROTECTED},
      {"fs_steampath", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE},
      {"fs_homepath", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE},
      {"fs_game", CVAR_INIT | CVAR_SYSTEMINFO},
      {"fs_excludeReference", CVAR_ARCHIVE | CVAR_NODEFAULT | CVAR_LATCH},
  };
  for (const auto &c : cvars) {
    // Limits the comparison to the flags listed here, so other bits on a cvar do not fail the
    // test.
    const unsigned mask = CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE | CVAR_SYSTEMINFO | CVAR_ARCHIVE |
                          CVAR_NODEFAULT | CVAR_LATCH;
    EXPECT_EQ(Cvar_Flags(c.name) & mask, c.flags) << c.name;
  }
  {
    dvtest::PrintCapture quiet;
    // The feed is still 7, so nothing restarts. With 8 the restart happens and the new feed is
    // stored.
    EXPECT_FALSE(FS_ConditionalRestart(7, false));
    EXPECT_TRUE(FS_ConditionalRestart(8, false));
    EXPECT_EQ(fs.checksumFeed, 8);
  }
  const std::string out = Run("fs_restart");
  EXPECT_THAT(out, ::testing::HasSubstr("----- FS_Startup -----\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("0 files in 0 pk3 files\n"));
  // The console command keeps the feed of the last restart.
  EXPECT_EQ(fs.checksumFeed, 8);
  FS_Shutdown(true);
  EXPECT_FALSE(FS_Initialized());
  EXPECT_EQ(Run("path"), "");  // gone: nothing takes it in the dedicated program
}

TEST_F(SearchPathTest, LibrariesComeOnlyFromPlainGameDirectories) {
  Start();
  EXPECT_EQ(FS_LoadLibrary("yxdv4/none.so"), nullptr);
  EXPECT_EQ(FS_LoadLibrary("../yxdv4/none.so"), nullptr);
}

}  // namespace
}  // namespace fstest
