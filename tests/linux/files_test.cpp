/*
 * Checks opening, file details, listing, directory creation, the read-only state and the known
 * directories against real files, mostly in a temporary directory made by the test. Expected
 * values come from stat, std::filesystem or plain tables and not from the code under test. The
 * test that changes environment variables holds an EnvGuard for each, which restores it when the
 * test ends.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace fs = std::filesystem;

namespace {

// Copies a listing into strings and frees it. The list ends at a null pointer, and the count,
// started at -1 to show that it gets written, must agree with that end. An empty result has to be
// a null list with count 0, not an allocated list holding only the end mark.
std::vector<std::string> List(const std::string &dir, const char *ext, const char *filter,
                              bool wantsubs = false) {
  int count = -1;
  char **list = Sys_ListFiles(dir.c_str(), ext, filter, &count, wantsubs);
  std::vector<std::string> names;
  if (list) {
    for (int i = 0; list[i]; i++) names.push_back(list[i]);
  }
  EXPECT_EQ(count, (int)names.size());
  EXPECT_EQ(list == nullptr, names.empty());
  Sys_FreeFileList(list);
  return names;
}

TEST(Files, FOpenRefusesNamesOtherSystemsWouldAlter) {
  dvtest::TempDir dir;
  dir.write("good.cfg", "x");
  dir.write("sub/inner", "y");
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {
      {"", false},
      {dir.str() + "/good.cfg", true},
      {dir.str() + "/good.", false},
      {dir.str() + "/good ", false},
      {dir.str() + "/sub", false},  // a folder is no file
      {dir.str() + "/missing.cfg", false},
  };
  for (const auto &c : cases) {
    FILE *f = Sys_FOpen(c.path.c_str(), "rb");
    EXPECT_EQ(f != nullptr, c.opens) << c.path;
    if (f) fclose(f);
  }
  FILE *w = Sys_FOpen((dir.str() + "/new.txt").c_str(), "w");
  ASSERT_NE(w, nullptr);
  fputs("hello", w);
  fclose(w);
  EXPECT_EQ(dir.read("new.txt"), "hello");
  // The refusal has to come before the open, since mode w would create the file; the next check
  // looks for it.
  EXPECT_EQ(Sys_FOpen((dir.str() + "/trailing.").c_str(), "w"), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "trailing."));
}

TEST(Files, FileStatReportsSizeAndTimesOrZeros) {
  dvtest::TempDir dir;
  dir.write("five.bin", "12345");
  std::string path = dir.str() + "/five.bin";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  int64_t size = -1, mtime = -1, ctime = -1;
  ASSERT_TRUE(Sys_FileStat(path.c_str(), &size, &mtime, &ctime));
  EXPECT_EQ(size, 5);
  EXPECT_EQ(mtime, (int64_t)st.st_mtime);
  EXPECT_EQ(ctime, (int64_t)st.st_ctime);

  // Archives beyond 4 GB keep their true size.
  std::string big = dir.str() + "/big.pk3";
  { std::ofstream(big).put('x'); }
  // 5368709121 is 5 * 2^30 + 1, so a size cut to 32 bits would read 1073741825. The file is
  // extended without writing data, so it takes little disk space where sparse files are supported.
  ASSERT_EQ(truncate(big.c_str(), 5368709121LL), 0);
  ASSERT_TRUE(Sys_FileStat(big.c_str(), &size, &mtime, &ctime));
  EXPECT_EQ(size, 5368709121LL);

  // Nonzero start values show that a failed call writes the zeros itself.
  size = mtime = ctime = 7;
  EXPECT_FALSE(Sys_FileStat((dir.str() + "/none").c_str(), &size, &mtime, &ctime));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(mtime, 0);
  EXPECT_EQ(ctime, 0);
}

TEST(Files, ListFilesSortsAndSelects) {
  dvtest::TempDir dir;
  for (const char *f : {"b.pk3", "A.PK3", "c.txt", "noext", "sub/deep.pk3", "sub/x.txt",
                        "other/y.cfg", "z.pk3dir/inner.txt"}) {
    dir.write(f, "1");
  }
  using V = std::vector<std::string>;
  // Without a filter the extension selects, ignoring case, in the top folder alone, and a slash or
  // wantsubs asks for folders. With a filter the search goes into subfolders and names carry their
  // path. Because the beginning of a name is enough, *.pk3 also selects z.pk3dir/inner.txt: z.pk3
  // matches and the rest is left over.
  struct Case {
    const char *ext;
    const char *filter;
    bool wantsubs;
    V expected;
  } cases[] = {
      {".pk3", nullptr, false, V{"A.PK3", "b.pk3"}},
      {".PK3", nullptr, false, V{"A.PK3", "b.pk3"}},
      {"", nullptr, false, V{"A.PK3", "b.pk3", "c.txt", "noext"}},
      {nullptr, nullptr, false, V{"A.PK3", "b.pk3", "c.txt", "noext"}},
      {"/", nullptr, false, V{"other", "sub", "z.pk3dir"}},
      {"", nullptr, true, V{"other", "sub", "z.pk3dir"}},
      {".zip", nullptr, false, V{}},
      // A filter needs to match only a beginning of the name.
      {"", "*.pk3", false, V{"A.PK3", "b.pk3", "sub/deep.pk3", "z.pk3dir/inner.txt"}},
      {"", "*.pk3dir", false, V{"z.pk3dir/inner.txt"}},
      {"", "sub/*", false, V{"sub/deep.pk3", "sub/x.txt"}},
      {".txt", "sub/*", false, V{"sub/deep.pk3", "sub/x.txt"}},  // the filter decides alone
      {"", "*.txt", false, V{"c.txt", "sub/x.txt", "z.pk3dir/inner.txt"}},
      {"", "SUB\\D*", false, V{"sub/deep.pk3"}},  // separators and case as the filter rules say
      {"/", "*.pk3dir", false, V{"z.pk3dir"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(List(dir.str(), c.ext, c.filter, c.wantsubs), c.expected)
        << "ext " << (c.ext ? c.ext : "(none)") << " filter " << (c.filter ? c.filter : "(none)");
  }
  EXPECT_EQ(List(dir.str() + "/missing", "", nullptr), V{});
}

TEST(Files, ListFilesDoesNotFollowLinkCyclesWhenFiltering) {
  dvtest::TempDir dir;
  dir.write("d/a.cfg", "1");
  // d/loop leads back to d, so a search that followed it would also find d/loop/a.cfg,
  // d/loop/loop/a.cfg and so on.
  fs::create_directory_symlink(dir.path() / "d", dir.path() / "d" / "loop");
  EXPECT_EQ(List(dir.str(), "", "*.cfg"), std::vector<std::string>{"d/a.cfg"});
  // Unfiltered, a linked folder still lists as a folder.
  EXPECT_EQ(List(dir.str() + "/d", "/", nullptr), std::vector<std::string>{"loop"});
}

TEST(Files, ListFilesStopsAtTheCap) {
  dvtest::TempDir dir;
  // Six more than the constant, so the cap is passed. The listing stops at 20479 names, and the
  // null end mark sits at that index.
  const int made = SYS_MAX_FOUND_FILES + 6;
  for (int i = 0; i < made; i++) {
    std::ofstream(dir.path() / ("f" + std::to_string(i) + ".dat"));
  }
  int count = 0;
  char **list = Sys_ListFiles(dir.str().c_str(), ".dat", nullptr, &count, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 20479);
  EXPECT_EQ(list[20479], nullptr);
  // Strictly rising order also rules out a name listed twice.
  for (int i = 1; i < count; i++) {
    ASSERT_LT(strcmp(list[i - 1], list[i]), 0) << i;
  }
  Sys_FreeFileList(list);
  Sys_FreeFileList(nullptr);
}

TEST(Files, MkdirAndWorkingDirectory) {
  dvtest::TempDir dir;
  std::string made = dir.str() + "/newdir";
  EXPECT_TRUE(Sys_Mkdir(made.c_str()));
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_TRUE(Sys_Mkdir(made.c_str()));  // already there
  dir.write("plain", "x");
  // The name is taken, but by a file, so it does not count as an existing folder.
  EXPECT_FALSE(Sys_Mkdir((dir.str() + "/plain").c_str()));
  EXPECT_FALSE(Sys_Mkdir((dir.str() + "/no/such/parent").c_str()));
  EXPECT_EQ(fs::path(Sys_Pwd()), fs::current_path());
}

// A file the owner may not write is the read-only case: clearing it gives the owner the
// write permission and nothing else; everything else reports that nothing was cleared.
TEST(Files, ClearReadOnlyGivesTheOwnerWriteAccess) {
  dvtest::TempDir dir;
  dir.write("ro.cfg", "x");
  dir.write("rw.cfg", "x");
  fs::create_directory(dir.path() / "folder");
  // 0444 plus the owner's write bit 0200 gives the 0644 expected below; the group and others gain
  // nothing.
  chmod((dir.str() + "/ro.cfg").c_str(), 0444);
  chmod((dir.str() + "/rw.cfg").c_str(), 0640);
  chmod((dir.str() + "/folder").c_str(), 0555);
  const struct {
    const char *name;
    bool cleared;
    unsigned modeAfter;
  } cases[] = {{"ro.cfg", true, 0644}, {"rw.cfg", false, 0640}, {"folder", false, 0555},
               {"missing.cfg", false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.str() + "/" + c.name;
    EXPECT_EQ(Sys_ClearReadOnly(path.c_str()), c.cleared);
    struct stat st;
    if (c.modeAfter) {
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
    }
  }
  chmod((dir.str() + "/folder").c_str(), 0755);
}

// Saves one environment variable and puts it back on destruction. A variable that was absent is
// removed again and not set to empty, since code that reads it can tell the two apart. The name is
// kept as a pointer, so it must outlive the guard, as the string literals here do.
class EnvGuard {
 public:
  explicit EnvGuard(const char *name) : name_(name) {
    const char *v = getenv(name);
    had_ = v != nullptr;
    // Copied, because a later setenv or unsetenv may invalidate the pointer from getenv.
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char *name_;
  bool had_;
  std::string old_;
};

TEST(Directories, HomeFollowsXdgDataHomeOrHome) {
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_STREQ(Sys_HomeDirectory(), "/srv/data/dravik-velt");
  // Both trailing slashes go before the name is added.
  setenv("XDG_DATA_HOME", "/srv/data//", 1);
  EXPECT_STREQ(Sys_HomeDirectory(), "/srv/data/dravik-velt");
  setenv("HOME", "/home/op", 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_STREQ(Sys_HomeDirectory(), "/home/op/.local/share/dravik-velt");
  // Empty and relative values count as unset, so the path is built from HOME.
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_STREQ(Sys_HomeDirectory(), "/home/op/.local/share/dravik-velt");
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  EXPECT_STREQ(Sys_HomeDirectory(), "/home/op/.local/share/dravik-velt");
}

TEST(Directories, BaseIsTheProgramsFolderAndFixedValues) {
  EXPECT_EQ(fs::path(Sys_BaseDirectory()), fs::canonical("/proc/self/exe").parent_path());
  // Resolving links on both sides lets the build folder be reached by a different path.
  EXPECT_EQ(fs::canonical(Sys_BaseDirectory()), fs::canonical(dvtest::BinaryDir() + "/tests"));
  EXPECT_STREQ(Sys_SteamPath(), "");
  EXPECT_STREQ(Sys_Arch(), "linux");
  EXPECT_STREQ(Sys_LibraryExtension(), ".so");
  EXPECT_EQ(Sys_GetClipboardText(), nullptr);
  EXPECT_STREQ(Sys_ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(windowFocused, 1);
  EXPECT_EQ(windowMinimized, 0);
  EXPECT_STREQ(Sys_GameWindowTitle, "Dravik Velt");
  EXPECT_FALSE(Sys_IsLowMemory());
}

}  // namespace
