// Listings: merging archives and directories, depth, extensions and wildcards, the
// pure rules, packing into buffers, "dir", "fdir", "which" and the mod list.
#include <algorithm>
#include <filesystem>

#include "tests/common/files/fs_fixture.h"

namespace fstest {
namespace {

// Copies the names into strings before FS_FreeFileList gives the engine's list back, so the result
// outlives it. The count starts at 0, so the loop has a defined bound whatever the call does.
std::vector<std::string> List(const char *path, const char *ext, int flags = 7,
                              const char *filter = nullptr) {
  int n = 0;
  char **list = FS_ListFilteredFiles(path, ext, filter, &n, flags);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    out.push_back(list[i]);
  }
  FS_FreeFileList(list);
  return out;
}

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The tests' expected lists depend on exactly these files, so one added here can change several of
// them. The name dup.bsp is in both archives and, in capitals, on disk. Start comes last because
// its scan has to find the archives already written.
class ListTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    Pak("base/yxdv4/pak0.pk3", Members({{"maps/a.bsp", "a"}, {"maps/dup.bsp", "0"},
                                        {"scripts/base.shader", "s"}, {"models/players/a.md3", "m"},
                                        {"models/a/b/c/deep.md3", "d"}, {"models/top.md3", "t"},
                                        {"gfx/x.tga", "1"}, {"gfx/y.tfa", "2"}, {"gfx/z.tx", "3"},
                                        {"gfx/w.jpg", "4"}}));
    Pak("base/yxdv4/pak1.pk3", Members({{"maps/dup.bsp", "1"}, {"scripts/other.shader", "o"}}));
    Write("base/yxdv4/maps/loose.bsp", "l");
    Write("base/yxdv4/maps/DUP.bsp", "d");
    Write("base/yxdv4/scripts/disk.shader", "d");
    Start();
  }
};

// Search order explains the expected order: pak1 is searched first and gives dup.bsp, pak0 adds
// a.bsp while its own dup.bsp is a duplicate, and the directory adds loose.bsp. With directories
// alone nothing hides DUP.bsp, so it appears in its disk spelling.
TEST_F(ListTest, MergesArchivesAndDirectoriesWithoutDuplicates) {
  // DUP.bsp on disk equals the archived dup.bsp ignoring case: the first search path wins.
  EXPECT_THAT(List("maps", ".bsp"), ElementsAre("dup.bsp", "a.bsp", "loose.bsp"));
  EXPECT_THAT(List("maps/", "bsp", FS_LIST_PURE_PAKS), ElementsAre("dup.bsp", "a.bsp"));
  EXPECT_THAT(List("maps", ".bsp", FS_LIST_DIRS), ElementsAre("DUP.bsp", "loose.bsp"));
  // A file one directory below the listed path is included, but models/a/b/c/deep.md3 lies three
  // below and is left out.
  EXPECT_THAT(List("models", "md3"), UnorderedElementsAre("players/a.md3", "top.md3"));
  EXPECT_THAT(List("", "cfg"), ElementsAre("default.cfg"));
  EXPECT_TRUE(List("nothing", ".bsp").empty());
  EXPECT_TRUE(List(nullptr, ".bsp").empty());
}

TEST_F(ListTest, WildcardExtensions) {
  EXPECT_THAT(List("gfx", ".t?a"), UnorderedElementsAre("x.tga", "y.tfa"));
  // A question mark stands for exactly one character and the dot may be left out, so z.tx matches
  // but w.jpg does not.
  EXPECT_THAT(List("gfx", "?x"), ElementsAre("z.tx"));
  EXPECT_THAT(List("gfx", "*"), UnorderedElementsAre("x.tga", "y.tfa", "z.tx", "w.jpg"));
}

TEST_F(ListTest, PureServerNarrowsListings) {
  pack_t *pak0 = nullptr;
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && !strcmp(sp->pack->pakBasename, "pak0")) {
      pak0 = sp->pack;
    }
  }
  ASSERT_NE(pak0, nullptr);
  // The pure list identifies an archive by its checksum in decimal text, which is why the mounted
  // record is looked up first.
  FS_SetPureList(std::to_string(pak0->checksum).c_str(), "yxdv4/pak0");
  // Shader scripts only from pure archives; maps from pure archives and directories.
  EXPECT_THAT(List("scripts", ".shader"), ElementsAre("base.shader"));
  // With pak1 excluded, dup.bsp now comes from pak0 and follows a.bsp, the order in which they
  // were written there.
  EXPECT_THAT(List("maps", ".bsp"), ElementsAre("a.bsp", "dup.bsp", "loose.bsp"));
  EXPECT_THAT(List("scripts", ".shader", 7 | FS_LIST_IGNORE_PURE),
              UnorderedElementsAre("other.shader", "base.shader", "disk.shader"));
  FS_SetPureList("", "");
}

TEST_F(ListTest, FilterPatternAndListFilter) {
  EXPECT_THAT(List("", "", 7, "*a.bsp"), ElementsAre("maps/a.bsp"));
  // The filter keeps a name by returning true. It is global, so it is cleared again once checked.
  FS_SetListFilter([](const char *name, int) { return strstr(name, "loose") == nullptr; });
  EXPECT_THAT(List("maps", ".bsp"), ElementsAre("dup.bsp", "a.bsp"));
  FS_SetListFilter(nullptr);
}

TEST_F(ListTest, FileListPacksIntoTheBuffer) {
  char buf[64];
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, sizeof(buf)), 3);
  // The length is given because a string built from the pointer alone would end at the first null.
  // The names take 8 + 6 + 10 = 24 bytes.
  EXPECT_EQ(std::string(buf, 24), std::string("dup.bsp\0a.bsp\0loose.bsp\0", 24));
  // "dup.bsp" and "a.bsp" take 14 bytes; the third name needs 9 + 2 more below the size.
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 25), 2);
  // After 14 bytes the third name needs 14 + 9 + 2 = 25 to be below the size, which 26 satisfies
  // and 25 does not.
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 26), 3);
}

TEST_F(ListTest, Commands) {
  EXPECT_EQ(Run("dir"), "usage: dir <directory> [extension]\n");
  EXPECT_EQ(Run("dir maps bsp"),
            "Directory of maps bsp\n---------------\ndup.bsp\na.bsp\nloose.bsp\n");
  EXPECT_EQ(Run("fdir"), "usage: fdir <filter>\nexample: fdir *yxdm*.bsp\n");
  EXPECT_EQ(Run("fdir *dup*"), "---------------\nmaps/dup.bsp\n1 files listed\n");
  EXPECT_EQ(Run("which"), "Usage: which <file>\n");
  const std::string r = Root();
  EXPECT_EQ(Run("which /maps/dup.bsp"),
            "File \"maps/dup.bsp\" found in \"" + r + "/base/yxdv4/pak1.pk3\"\n"
            "File \"maps/dup.bsp\" found in \"" + r + "/base/yxdv4/pak0.pk3\"\n");
  EXPECT_EQ(Run("which maps/loose.bsp"),
            "File \"maps/loose.bsp\" found at \"" + r + "/base/yxdv4\"\n");
  EXPECT_EQ(Run("which nope.txt"), "File not found: \"nope.txt\"\n");
  std::vector<std::string> completed;
  // A lambda that captures nothing converts to a plain function pointer, so the callback reaches
  // the vector through a static pointer.
  static std::vector<std::string> *sink;
  sink = &completed;
  FS_CompleteFilename("maps", "bsp", true, [](const char *s) { sink->push_back(s); }, 7);
  EXPECT_THAT(completed, ElementsAre("a", "dup", "loose"));
}

TEST_F(ListTest, ModList) {
  Pak("base/alpha/a.pk3", Members({{"x.txt", "x"}}));
  Write("base/alpha/description.txt", "Alpha Mod");
  Write("home/beta/zz.pk3dir/readme.txt", "r");
  Write("base/loose/readme.txt", "only loose files");
  Write("home/loose/z.pk3", "an archive under the second root does not count");
  // This differs from base/alpha only in case and must not become a second entry.
  std::filesystem::create_directories(Home() + "/Alpha");
  char buf[256];
  const int n = FS_GetModList(buf, sizeof(buf));
  ASSERT_EQ(n, 2);
  std::vector<std::string> fields;
  // The buffer holds a name and a description for each mod, both null-terminated, so two mods give
  // four strings. The count asserted above keeps this walk inside what was written.
  for (const char *p = buf; fields.size() < 4; p += strlen(p) + 1) {
    fields.push_back(p);
  }
  EXPECT_THAT(fields, ElementsAre("alpha", "Alpha Mod", "beta", "beta"));
  EXPECT_EQ(FS_GetFileList("$modlist", "", buf, sizeof(buf)), 2);
  // The alpha entry takes 6 + 10 = 16 bytes and beta would need 10 more, so only one entry fits in
  // 20.
  EXPECT_EQ(FS_GetModList(buf, 20), 1);
}

}  // namespace
}  // namespace fstest
