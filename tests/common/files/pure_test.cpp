// Pure-server lists and archive references: the pure list and its re-order, reference
// flags, the "cp" answer, the referenced and missing lists, server names, exclusions.
#include <filesystem>

#include "tests/common/files/fs_fixture.h"

namespace fstest {
namespace {

// Builds small archives on disk, starts the global file system over them and checks how the pure
// list, the reference flags and the server's lists react. Lookups walk the linked search path,
// where an entry is either an archive or a directory, so entries without a pack are skipped. State
// lives in the shared fs object, so each test works through a sequence whose later checks depend
// on the earlier calls. Pack pointers are borrowed from that search path and are looked up again
// after a restart.
pack_t *FindPack(const std::string &basename) {
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && basename == sp->pack->pakBasename) {
      return sp->pack;
    }
  }
  return nullptr;
}

// Walks from the head of the search path, so the answer is the archive that is searched first.
// Directory entries are passed over, and an empty string means no archive is loaded.
std::string FirstPakName() {
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack) {
      return sp->pack->pakBasename;
    }
  }
  return "";
}

// Both base-game archives hold shared.txt, with the archive's own name as content, so a read shows
// which one won the search. The mymod archive matters once a test restarts with that game folder.
class PureTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    Pak("base/yxdv4/aa.pk3", Members({{"vm/cgame.yvm", "cg"}, {"maps/a.bsp", "a"}, {"shared.txt", "aa"}}));
    Pak("base/yxdv4/zz.pk3", Members({{"vm/ui.yvm", "ui"}, {"maps/z.bsp", "z"}, {"shared.txt", "zz"},
                                      {"scripts/z.shader", "s"}, {"levelshots/z.jpg", "j"}}));
    Pak("base/mymod/mymap.pk3", Members({{"maps/mymap.bsp", "m"}}));
    Write("base/yxdv4/extra.pk3dir/only_in_dir.txt", "d");
    // The feed is fixed at 4242 because ValidationString computes its expected numbers from it.
    Start("", 4242);
    // The lookup has to follow Start, which builds the search path. A missing archive leaves a
    // null pointer.
    aa_ = FindPack("aa");
    zz_ = FindPack("zz");
  }
  std::string Sum(const pack_t *p) const { return std::to_string(p->checksum); }
  pack_t *aa_ = nullptr, *zz_ = nullptr;
};

// Results are file lengths: 1 for the one-byte members and -1 when the file is hidden or not
// found.
TEST_F(PureTest, PureListHidesOtherArchivesAndFolders) {
  ASSERT_NE(aa_, nullptr);
  ASSERT_NE(zz_, nullptr);
  EXPECT_EQ(FS_FOpenFileRead("only_in_dir.txt", nullptr, false), 1);
  FS_SetPureList(Sum(aa_).c_str(), "yxdv4/aa");
  EXPECT_TRUE(FS_PureActive());
  EXPECT_EQ(FS_FOpenFileRead("only_in_dir.txt", nullptr, false), -1);
  EXPECT_EQ(FS_FOpenFileRead("maps/z.bsp", nullptr, false), -1);
  EXPECT_EQ(FS_FOpenFileRead("default.cfg", nullptr, false), 12);  // plain directories stay
  // Suspending lifts the restriction without dropping the list, which is why the resume below
  // hides maps/z.bsp again with no new list.
  FS_SuspendPure();
  EXPECT_EQ(FS_FOpenFileRead("maps/z.bsp", nullptr, false), 1);
  FS_ResumePure();
  EXPECT_EQ(FS_FOpenFileRead("maps/z.bsp", nullptr, false), -1);
  FS_SetPureList("", "");
  EXPECT_EQ(FS_FOpenFileRead("only_in_dir.txt", nullptr, false), 1);

  // 1100 checksums go in and the surplus is dropped: 1024 are kept, and since the numbers count
  // from 1, the last slot, 1023, holds 1024.
  std::string many;
  for (int i = 0; i < 1100; i++) {
    many += std::to_string(i + 1) + " ";
  }
  FS_SetPureList(many.c_str(), "");
  EXPECT_EQ(fs.pureCount, 1024);
  EXPECT_EQ(fs.pureChecksums[1023], 1024);
  FS_SetPureList("", "");
}

TEST_F(PureTest, ReorderIsUndoneWhenTheListIsCleared) {
  // With no pure list zz is searched before aa, so a list that names aa first makes the re-order
  // visible.
  EXPECT_EQ(FirstPakName(), "zz");
  FS_SetPureList((Sum(aa_) + " " + Sum(zz_)).c_str(), "yxdv4/aa yxdv4/zz");
  EXPECT_FALSE(FS_ConditionalRestart(4242, false));  // same feed: only the re-order
  EXPECT_EQ(FirstPakName(), "aa");
  void *buf;
  // Reading the shared name proves that lookups follow the new order too, not just the list walk.
  ASSERT_EQ(FS_ReadFile("shared.txt", &buf), 2);
  EXPECT_STREQ((const char *)buf, "aa");
  FS_FreeFile(buf);
  dvtest::PrintCapture quiet;
  // From here on the checks go by archive name, as the fixture's pointers were taken before this
  // restart.
  FS_SetPureList("", "");  // restarts the file system to restore the order
  EXPECT_EQ(FirstPakName(), "zz");
  // A feed other than 4242 forces a real restart, reported by true.
  EXPECT_TRUE(FS_ConditionalRestart(99, false));
  EXPECT_EQ(fs.checksumFeed, 99);
}

TEST_F(PureTest, ReferenceFlagsFollowWhatIsRead) {
  const struct {
    const char *file;
    const char *pak;
    int flags;
  } cases[] = {
      {"scripts/z.shader", "zz", 0},           {"levelshots/z.jpg", "zz", 0},
      {"maps/z.bsp", "zz", PAK_REF_GENERAL},   {"vm/ui.yvm", "zz", PAK_REF_GENERAL | PAK_REF_UI},
      {"vm/cgame.yvm", "aa", PAK_REF_GENERAL | PAK_REF_CGAME},
  };
  // Flags pile up over the opens, so the expectation does too: slot 0 is aa, slot 1 is zz. After
  // vm/ui.yvm, zz holds 0 | 0 | GENERAL | GENERAL | UI.
  int expected[2] = {0, 0};
  for (const auto &c : cases) {
    fileHandle_t f = 0;
    ASSERT_GT(FS_FOpenFileRead(c.file, &f, false), 0) << c.file;
    FS_FCloseFile(f);
    const bool isZz = std::string(c.pak) == "zz";
    expected[isZz] |= c.flags;
    EXPECT_EQ((isZz ? zz_ : aa_)->referenced, expected[isZz]) << c.file;
  }
  // The extension decides, whatever its case: a.CONFIG and VM/YBGAME.YVM are both irrelevant. A
  // name without an extension is relevant.
  const struct {
    const char *name;
    bool relevant;
  } names[] = {{"a.cfg", false}, {"a.CONFIG", false}, {"x.menu", false}, {"b.bot", false},
               {"m.arena", false}, {"t.txt", false}, {"s.shaderx", false}, {"s.mtr", false},
               {"VM/YBGAME.YVM", false}, {"maps/a.bsp", true}, {"vm/cgame.yvm", true}, {"noext", true}};
  for (const auto &n : names) {
    EXPECT_EQ(FS_IsPureRelevantFile(n.name), n.relevant) << n.name;
  }
  // A mask removes just its own bits, leaving GENERAL on zz. Zero, used next, wipes all flags on
  // every archive.
  FS_ClearPakReferences(PAK_REF_UI);
  EXPECT_EQ(zz_->referenced, PAK_REF_GENERAL);
  FS_ClearPakReferences(0);
  EXPECT_EQ(zz_->referenced, 0);
  EXPECT_EQ(aa_->referenced, 0);
}

TEST_F(PureTest, ValidationString) {
  char want[256];
  // With nothing referenced there are no checksums, and the closing number is the feed XOR a count
  // of 0, giving "@ 4242 ".
  snprintf(want, sizeof(want), "@ %i ", 4242 ^ 0);
  EXPECT_STREQ(FS_PureValidationString(1024), want);

  FS_MarkFileReferenced("vm/cgame.yvm");
  FS_MarkFileReferenced("maps/z.bsp");
  // The closing number is the feed XOR each referenced archive's pure checksum XOR their count,
  // here 2.
  const int final = 4242 ^ zz_->pureChecksum ^ aa_->pureChecksum ^ 2;
  // The checksum before the @ belongs to the archive holding the cgame module. Those after it
  // follow the search order, zz then aa.
  snprintf(want, sizeof(want), "%i @ %i %i %i ", aa_->pureChecksum, zz_->pureChecksum,
           aa_->pureChecksum, final);
  EXPECT_STREQ(FS_PureValidationString(1024), want);
  // The ui module's archive adds a second checksum before the @. The closing number stays the same
  // because zz was already referenced.
  FS_MarkFileReferenced("vm/ui.yvm");
  snprintf(want, sizeof(want), "%i %i @ %i %i %i ", aa_->pureChecksum, zz_->pureChecksum,
           zz_->pureChecksum, aa_->pureChecksum, final);
  EXPECT_STREQ(FS_PureValidationString(1024), want);
  dvtest::PrintCapture capture;
  // The limit counts characters without the terminator: an over-long answer is cut to exactly 10
  // and a warning is printed.
  EXPECT_EQ((int)strlen(FS_PureValidationString(10)), 10);
  EXPECT_THAT(capture.text(), ::testing::HasSubstr("^3WARNING: pure checksum list is too long ("));
  EXPECT_TRUE(FS_IsLoadedPureChecksum(aa_->pureChecksum));
  EXPECT_FALSE(FS_IsLoadedPureChecksum(aa_->pureChecksum + 1));
}

TEST_F(PureTest, MissingArchivesAndServerNames) {
  // A local mymod/have.pk3 whose content differs from the referenced one.
  Write("home/mymod/have.pk3", "not this one");
  dvtest::PrintCapture capture;
  // Checksums and names pair up by position: aa is loaded, zDvk0 is a stock archive and is not
  // reported, need gets 12 and have gets 13.
  const std::string sums = Sum(aa_) + " 11 12 13 14 15 16";
  FS_SetReferencedPaks(sums.c_str(),
                       "yxdv4/aa yxdv4/zDvk0 mymod/need mymod/have ../evil bad@name lib.so");
  char buf[1024];
  ASSERT_TRUE(FS_ListMissingPaks(buf, sizeof(buf), true));
  // Each missing archive is a pair, remote name then local name. As have.pk3 already exists with
  // other content, its local name carries the wanted checksum in hex, 13 becoming 0000000d.
  EXPECT_STREQ(buf, "@mymod/need.pk3@mymod/need.pk3@mymod/have.pk3@mymod/have.0000000d.pk3");
  ASSERT_TRUE(FS_ListMissingPaks(buf, sizeof(buf), false));
  EXPECT_STREQ(buf, "mymod/need.pk3\nmymod/have.pk3 (local file exists with wrong checksum)\n");
  // A download string that does not fit loses its last pair.
  ASSERT_TRUE(FS_ListMissingPaks(buf, 60, true));
  EXPECT_STREQ(buf, "@mymod/need.pk3@mymod/need.pk3");
  // Rejected names keep their slot as empty strings, so the checksums still line up with the
  // names.
  EXPECT_EQ(fs.refCount, 7);
  EXPECT_STREQ(fs.refNames[4], "");
  EXPECT_STREQ(fs.refNames[5], "");
  EXPECT_STREQ(fs.refNames[6], "");
  EXPECT_THAT(capture.text(), ::testing::HasSubstr("WARNING: Invalid download name bad@name\n"));

  const std::string longName(247, 'n');
  const std::string err = CatchDrop([&] { FS_SetReferencedPaks("1", longName.c_str()); });
  EXPECT_EQ(err, "Referenced pak name is too long: " + longName);
  FS_SetReferencedPaks("", "");
  EXPECT_FALSE(FS_ListMissingPaks(buf, sizeof(buf), true));
  EXPECT_TRUE(FS_IsReferencedPakFile(aa_->pakFilename) == false);
}

TEST_F(PureTest, ServerListsAndExclusions) {
  FS_Shutdown(true);
  Start("mymod", 4242);
  // The shutdown ended the old search path, so both pointers must be fetched again.
  aa_ = FindPack("aa");
  zz_ = FindPack("zz");
  pack_t *mymap = FindPack("mymap");
  ASSERT_NE(mymap, nullptr);
  // Starts as true so that the check below proves the call writes it.
  bool overflow = true;
  const std::string loaded = FS_LoadedPakChecksums(&overflow);
  EXPECT_FALSE(overflow);
  // Search order again: the game folder's archive first, then the base game's zz and aa.
  EXPECT_EQ(loaded, Sum(mymap) + " " + Sum(zz_) + " " + Sum(aa_));
  EXPECT_STREQ(FS_LoadedPakNames(), "mymap zz aa");
  // The map's own archive lies outside the base game: selected without references.
  EXPECT_EQ(std::string(FS_ReferencedPakChecksums("mymap")), Sum(mymap) + " ");
  EXPECT_STREQ(FS_ReferencedPakNames("mymap"), "yxdv4/mymap");
  EXPECT_STREQ(FS_AllReferencedPakNames(), "mymod/mymap");
  FS_MarkFileReferenced("maps/z.bsp");
  EXPECT_STREQ(FS_AllReferencedPakNames(), "mymod/mymap yxdv4/zz");

  // Marks the archive as referenced first, so the exclusion is shown to win over a reference. The
  // folder in the cvar matches in capitals as well.
  FS_MarkFileReferenced("maps/mymap.bsp");
  Cvar_SetEx("fs_excludeReference", "MYMOD/mymap", true);
  EXPECT_TRUE(FS_ApplyExcludeReference());
  EXPECT_STREQ(FS_LoadedPakNames(), "zz aa");
  EXPECT_STREQ(FS_ReferencedPakNames("mymap"), "");
  EXPECT_STREQ(FS_AllReferencedPakNames(), "yxdv4/zz");
  int pure = 0;
  char name[64];
  EXPECT_FALSE(FS_FindPakOfFile("maps/mymap.bsp", &pure, name, sizeof(name)));
  // Leading slashes are ignored, while a path with ".." is refused even though the file exists.
  EXPECT_TRUE(FS_FindPakOfFile("//maps/z.bsp", &pure, name, sizeof(name)));
  EXPECT_STREQ(name, "yxdv4/zz");
  EXPECT_EQ(pure, zz_->pureChecksum);
  EXPECT_FALSE(FS_FindPakOfFile("../maps/z.bsp", &pure, name, sizeof(name)));

  // Folder and archive name must both fit, ignoring case: zDvk0 is stock in yxdv4 but not in
  // mymod, and pak0 is not stock in yxdv4.
  const struct {
    const char *game, *base;
    bool stock;
  } stock[] = {{"yxdv4", "zDvk0", true}, {"YXDV4", "zdvk3", true}, {"baseyx", "pak2", true},
               {"tolvar", "pak0x", true}, {"yxdv4", "pak0", false}, {"mymod", "zDvk0", false}};
  for (const auto &s : stock) {
    EXPECT_EQ(FS_IsStockPak(s.game, s.base), s.stock) << s.game << "/" << s.base;
  }
}

}  // namespace
}  // namespace fstest
