// File handles and file operations: the handle table and its owners, reading and
// seeking archive members and streams, whole files, refused extensions and paths.
#include <filesystem>
#include <functional>

#include "tests/common/files/fs_fixture.h"

namespace fstest {
namespace {

// Makes text in which a read from a slightly wrong place shows up. The letters begin "afk", and
// the i / 7 term stretches the repeat from 26 to 91 bytes. No byte is zero, so the text also
// survives being read as a C string.
std::string Pattern(int n) {
  std::string s((size_t)n, '\0');
  for (int i = 0; i < n; i++) {
    s[(size_t)i] = (char)('a' + (i * 31 + i / 7) % 26);
  }
  return s;
}

// Offers the same 200000 bytes in three forms: a deflated archive member (method 8), a stored one
// (method 0) and a loose file. The files are written before Start so that they are in place when
// the search path is built.
class FileTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    data_ = Pattern(200000);
    Pak("base/yxdv4/pak0.pk3", {{"maps/deflated.bsp", data_, 8}, {"maps/stored.bsp", data_, 0},
                                 {"vm/cgame.yvm", "cg", 8}, {"scripts/a.shader", "s", 8}});
    Write("base/yxdv4/maps/loose.bsp", data_);
    Start();
  }
  std::string data_;
};

// Valid handles run from 1 to 63, as 0 stands for no file. With all of them taken, the next open
// must raise a drop error instead of returning a handle.
TEST_F(FileTest, HandleTableHoldsSixtyThreeFiles) {
  std::vector<fileHandle_t> open;
  for (int i = 0; i < 63; i++) {
    fileHandle_t f = 0;
    ASSERT_EQ(FS_FOpenFileRead("maps/loose.bsp", &f, false), (int)data_.size());
    ASSERT_GE(f, 1);
    ASSERT_LE(f, 63);
    open.push_back(f);
  }
  {
    dvtest::PrintCapture quiet;  // outside: the error jumps past the lambda's frame
    const std::string err = CatchDrop([] {
      fileHandle_t f = 0;
      FS_FOpenFileRead("maps/loose.bsp", &f, false);
    });
    EXPECT_EQ(err, "FS_HandleForFile: none free");
  }
  EXPECT_THAT(Run("lsof"), ::testing::HasSubstr(" 1 SY maps/loose.bsp\n"));
  for (fileHandle_t f : open) {
    FS_FCloseFile(f);
  }
  char byte;
  // Reading from 64, just past the table, or from 0 gives no bytes and raises no error.
  EXPECT_EQ(FS_Read(&byte, 1, 64), 0);
  EXPECT_EQ(FS_Read(&byte, 1, 0), 0);
  EXPECT_EQ(Run("lsof"), "");
}

TEST_F(FileTest, ModulesUseOnlyTheirOwnHandles) {
  fileHandle_t f = 0;
  ASSERT_EQ(FS_VM_OpenFile("maps/stored.bsp", &f, FS_READ, H_CGAME), (int)data_.size());
  char buf[8] = {0};
  // A module that does not own the handle gets 0 from a read and -1 from a seek. The later read by
  // the owner returns the first four bytes, which shows that neither call moved the position.
  EXPECT_EQ(FS_VM_ReadFile(buf, 4, f, H_Y3UI), 0);
  EXPECT_EQ(FS_VM_SeekFile(f, 10, FS_SEEK_SET, H_YBGAME), -1);
  FS_VM_CloseFile(f, H_Y3UI);  // not the owner: stays open
  EXPECT_EQ(FS_VM_ReadFile(buf, 4, f, H_CGAME), 4);
  EXPECT_EQ(std::string(buf, 4), data_.substr(0, 4));
  fileHandle_t w = 0;
  EXPECT_EQ(FS_VM_OpenFile("notes.txt", &w, FS_WRITE, H_Y3UI), 0);
  FS_VM_WriteFile("abc", 3, w, H_CGAME);  // another owner's handle: nothing written
  FS_VM_WriteFile("xyz", 3, w, H_Y3UI);
  dvtest::PrintCapture capture;
  // Closes what each module left open and names the owner, handle and file in a warning. The
  // written text is checked only afterwards, since this close is what finishes notes.txt.
  FS_VM_CloseFiles(H_CGAME);
  FS_VM_CloseFiles(H_Y3UI);
  EXPECT_EQ(capture.text(), "^3CG:1:maps/stored.bsp leaked filehandle\n^3UI:2:notes.txt leaked filehandle\n");
  EXPECT_EQ(Read("home/yxdv4/notes.txt"), "xyz");
}

// Runs each case against all three forms of the data. Besides plain moves, the table has a jump of
// 70000 bytes, moves back to an earlier position, and a move to before the start (5000 - 6000),
// which an archive member turns into position 0.
TEST_F(FileTest, SeekTable) {
  const int len = (int)data_.size();
  const struct {
    long start;  // bytes read before seeking
    long offset;
    int origin;
    long expected;  // position afterwards
  } cases[] = {
      {0, 100, FS_SEEK_SET, 100},        {1000, -10, FS_SEEK_CUR, 990},
      {1000, 0, FS_SEEK_CUR, 1000},      {1000, 70000, FS_SEEK_CUR, 71000},
      {0, -10, FS_SEEK_END, len - 10},   {5000, -6000, FS_SEEK_CUR, 0},
      {5000, 150000, FS_SEEK_SET, 150000}, {100, 0, FS_SEEK_SET, 0},
  };
  for (const char *name : {"maps/deflated.bsp", "maps/stored.bsp", "maps/loose.bsp"}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(name) + " start " + std::to_string(c.start) + " offset " +
                   std::to_string(c.offset) + " origin " + std::to_string(c.origin));
      fileHandle_t f = 0;
      ASSERT_EQ(FS_FOpenFileRead(name, &f, true), len);
      if (!fs.fsh[f].zipFile && c.start + c.offset < 0) {
        FS_FCloseFile(f);  // a stream refuses to seek before its start
        continue;
      }
      std::string skip((size_t)c.start, '\0');
      ASSERT_EQ(FS_Read(skip.data(), (int)c.start, f), (int)c.start);
      const int r = FS_Seek(f, c.offset, c.origin);
      // The return values differ by kind: an archive member gives back the offset it was passed, a
      // stream gives 0. Going back 10 from 1000 therefore returns -10 for a member, while FS_FTell
      // reports 990 for both.
      if (fs.fsh[f].zipFile) {
        EXPECT_EQ(r, (int)c.offset);
      } else {
        EXPECT_EQ(r, 0);
      }
      EXPECT_EQ(FS_FTell(f), (int)c.expected);
      char buf[16];
      // Near the end the read comes up short: from len - 10 it yields 10 bytes, not 16.
      const int want = (int)std::min<long>(16, len - c.expected);
      ASSERT_EQ(FS_Read(buf, 16, f), want);
      EXPECT_EQ(std::string(buf, (size_t)want), data_.substr((size_t)c.expected, (size_t)want));
      FS_FCloseFile(f);
    }
  }
}

TEST_F(FileTest, UniqueHandlesReadIndependently) {
  fileHandle_t a = 0, b = 0;
  ASSERT_GT(FS_FOpenFileRead("maps/deflated.bsp", &a, true), 0);
  ASSERT_GT(FS_FOpenFileRead("maps/deflated.bsp", &b, true), 0);
  char x[100], y[100];
  // The reads are interleaved on purpose. If both handles shared one position or one decompression
  // state, the last 40 bytes of x would not continue from byte 60.
  ASSERT_EQ(FS_Read(x, 60, a), 60);
  ASSERT_EQ(FS_Read(y, 100, b), 100);
  ASSERT_EQ(FS_Read(x + 60, 40, a), 40);
  EXPECT_EQ(std::string(x, 100), data_.substr(0, 100));
  EXPECT_EQ(std::string(y, 100), data_.substr(0, 100));
  EXPECT_EQ(FS_LastPakIndex(), fs.fsh[b].pakIndex);
  FS_FCloseFile(a);
  FS_FCloseFile(b);
}

// The console log and the journal live through "game_restart": their handles stay open
// across the shutdown's closing, even an archive member whose archive the new search
// path no longer holds; every other handle is closed.
TEST_F(FileTest, HandlesKeptOpenLiveThroughARestart) {
  // The archive lies in the mod folder, so it is on the search path only while "mod" is the game.
  // The first shutdown and start bring it in.
  Pak("base/mod/m.pk3", {{"journal.dat", data_, 8}});
  FS_Shutdown(true);
  Start("mod");
  fileHandle_t member = 0;
  ASSERT_EQ(FS_FOpenFileRead("journal.dat", &member, true), (int)data_.size());
  char head[100];
  ASSERT_EQ(FS_Read(head, 100, member), 100);
  const fileHandle_t written = FS_FOpenFileWrite("kept.txt");
  ASSERT_NE(written, 0);
  FS_Write("before ", 7, written);
  // This handle is not marked to be kept, so it must be missing from the list after the restart.
  const fileHandle_t other = FS_FOpenFileWrite("other.txt");
  ASSERT_NE(other, 0);
  FS_KeepOpenAcrossRestarts(member);
  FS_KeepOpenAcrossRestarts(written);

  FS_Shutdown(true);
  // Starts without the mod, so the archive behind the open member is no longer on the search path.
  Start("");
  EXPECT_EQ(Run("lsof"), Com_TempFormat("%2i SY journal.dat\n%2i SY kept.txt\n", member, written));
  char next[100];
  // Reading goes on at byte 100, where it stopped before the restart, so the position in the
  // compressed data has survived too.
  ASSERT_EQ(FS_Read(next, 100, member), 100);
  EXPECT_EQ(std::string(next, 100), data_.substr(100, 100));
  EXPECT_EQ(FS_Write("after", 5, written), 5);
  FS_FCloseFile(member);
  FS_FCloseFile(written);
  EXPECT_EQ(Read("home/mod/kept.txt"), "before after");
  EXPECT_EQ(Run("lsof"), "");
}

// The configuration writer retries only when clearing the read-only state succeeded.
TEST_F(FileTest, HomeClearReadOnlyReportsWhatItCleared) {
  Write("home/yxdv4/ro.cfg", "x");
  // Takes away write permission, so that the first call has something to clear.
  chmod((Home() + "/yxdv4/ro.cfg").c_str(), 0444);
  EXPECT_TRUE(FS_HomeClearReadOnly("ro.cfg"));
  EXPECT_FALSE(FS_HomeClearReadOnly("ro.cfg"));  // writable now
  EXPECT_FALSE(FS_HomeClearReadOnly("missing.cfg"));
  // The path leads to the same existing file, but the ".." in it is reason enough to refuse.
  EXPECT_FALSE(FS_HomeClearReadOnly("../yxdv4/ro.cfg"));
}

TEST_F(FileTest, WholeFilesRoundTrip) {
  void *buf = nullptr;
  // A leading slash is accepted and the file is still found.
  ASSERT_EQ(FS_ReadFile("/maps/stored.bsp", &buf), (int)data_.size());
  // The string is built without a length, so this also checks that FS_ReadFile puts a zero after
  // the data.
  EXPECT_EQ(std::string((const char *)buf), data_);
  // The depth rises with a loaded file and falls again when it is freed, so a forgotten
  // FS_FreeFile would show here.
  EXPECT_EQ(FS_LoadStackDepth(), 1);
  FS_FreeFile(buf);
  EXPECT_EQ(FS_LoadStackDepth(), 0);
  EXPECT_EQ(FS_ReadFile("missing.txt", &buf), -1);
  EXPECT_EQ(buf, nullptr);
  // default.cfg does exist, so the -1 comes from the ".." in the path. A null buffer asks for the
  // length alone.
  EXPECT_EQ(FS_ReadFile("../base/yxdv4/default.cfg", nullptr), -1);
  EXPECT_EQ(FS_ReadFile("maps/../default.cfg", nullptr), -1);

  FS_WriteFile("cfg/out.cfg", "bind x y\n", 9);
  EXPECT_EQ(Read("home/yxdv4/cfg/out.cfg"), "bind x y\n");
  EXPECT_TRUE(FS_FileExists("cfg/out.cfg"));
  ASSERT_EQ(FS_ReadFile("cfg/out.cfg", &buf), 9);
  FS_FreeFile(buf);
  // Appending keeps the 9 bytes already there and adds "more 5" after them.
  fileHandle_t f = FS_FOpenFileAppend("cfg/out.cfg");
  ASSERT_NE(f, 0);
  FS_Printf(f, "%s %d\n", "more", 5);
  FS_FCloseFile(f);
  EXPECT_EQ(Read("home/yxdv4/cfg/out.cfg"), "bind x y\nmore 5\n");
  FS_Rename("cfg/out.cfg", "cfg/moved.cfg");
  EXPECT_EQ(Read("home/yxdv4/cfg/moved.cfg"), "bind x y\nmore 5\n");
  EXPECT_FALSE(FS_FileExists("cfg/out.cfg"));
  FS_HomeRemove("cfg/moved.cfg");
  EXPECT_FALSE(FS_FileExists("cfg/moved.cfg"));
  // Opening a directory is never opening a file.
  EXPECT_EQ(FS_FOpenFileRead("maps", nullptr, false), -1);
}

// Each row gives the name, whether pk3 is allowed, the verdict and the extension reported.
// Matching ignores case but the report keeps the spelling, as "DLL" shows. A versioned library
// such as x.so.1 is refused with "so.1" as its extension, while so.1x passes with "1x". A name
// ending in a dot is refused and a name without one passes with an empty extension.
TEST_F(FileTest, RefusedExtensions) {
  const struct {
    const char *name;
    bool allowPk3, allowed;
    const char *ext;
  } cases[] = {
      {"a.dll", true, false, "dll"},   {"X.DLL", true, false, "DLL"},  {"a.exe", true, false, "exe"},
      {"lib.so", true, false, "so"},   {"x.so.1", true, false, "so.1"}, {"a.dylib", true, false, "dylib"},
      {"vm/ui.yvm", true, false, "yvm"}, {"maps/x.pk3", false, false, "pk3"}, {"x.pk3", true, true, "pk3"},
      {"trail.", true, false, "."},    {"readme", true, true, ""},     {"a.cfg", false, true, "cfg"},
      {"so.1x", true, true, "1x"},
  };
  for (const auto &c : cases) {
    const char *ext = nullptr;
    EXPECT_EQ(FS_IsAllowedExtension(c.name, c.allowPk3, &ext), c.allowed) << c.name;
    EXPECT_STREQ(ext, c.ext) << c.name;
  }
  EXPECT_FATAL(FS_FOpenFileWrite("maps/x.pk3"),
               "FS_FOpenFileWrite: Not allowed to manipulate 'maps/x.pk3' due to pk3 extension");
  EXPECT_FATAL(FS_SV_FOpenFileWrite("x.so.1"),
               "FS_SV_FOpenFileWrite: Not allowed to manipulate 'x.so.1' due to so.1 extension");
  // The server's variant lets pk3 files through, unlike FS_FOpenFileWrite above, and writes
  // directly under the home directory instead of in the game folder.
  const fileHandle_t f = FS_SV_FOpenFileWrite("download/x.pk3");
  EXPECT_NE(f, 0);
  FS_FCloseFile(f);
  EXPECT_TRUE(Exists("home/download/x.pk3"));
}

// Errors raised on behalf of a module must be drops, which can be caught and survived, and must
// not end the program. The cases are a refused extension, an unknown open mode and an unknown seek
// origin.
TEST_F(FileTest, ModuleFaultsAreDropErrors) {
  const struct {
    const char *what;
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {"extension", [] { fileHandle_t f; FS_VM_OpenFile("ui.yvm", &f, FS_WRITE, H_Y3UI); },
       "FS_FOpenFileWrite: Not allowed to manipulate 'ui.yvm' due to yvm extension"},
      {"mode", [] { fileHandle_t f; FS_VM_OpenFile("a.txt", &f, (fsMode_t)7, H_CGAME); },
       "FSH_FOpenFile: bad mode 7"},
      {"origin", [] {
         fileHandle_t f = 0;
         FS_VM_OpenFile("maps/stored.bsp", &f, FS_READ, H_YBGAME);
         FS_VM_SeekFile(f, 5, 9, H_YBGAME);
       }, "Bad origin in FS_Seek"},
  };
  for (const auto &c : cases) {
    dvtest::PrintCapture quiet;  // outside: the error jumps past the lambda's frame
    const std::string err = CatchDrop([&] { c.call(); });
    EXPECT_EQ(err, c.message) << c.what;
  }
  {
    dvtest::PrintCapture quiet;
    // The origin case opened its file before the error cut it short, so that handle is still open
    // and is released here through its owner.
    FS_VM_CloseFiles(H_YBGAME);
  }
  // After a module's fault the engine's own faults are fatal again.
  EXPECT_FATAL(FSH_FOpenFile("a.txt", nullptr, (fsMode_t)9), "FSH_FOpenFile: bad mode 9");
}

TEST_F(FileTest, NothingLandsOutsideTheHomeDirectory) {
  Write("outside.txt", "keep");
  Write("home/yxdv4/inside.txt", "in");
  // Besides plain "../", the list has backslashes, a path that climbs out after first going down,
  // a double colon, and names that end in "..".
  const char *bad[] = {"../outside.txt", "..\\outside.txt", "a/../../outside.txt", "x::y",
                       "../../outside.txt", "sub/..", ".."};
  for (const char *path : bad) {
    SCOPED_TRACE(path);
    dvtest::PrintCapture capture;
    EXPECT_EQ(FS_FOpenFileWrite(path), 0);
    EXPECT_EQ(FS_FOpenFileAppend(path), 0);
    EXPECT_EQ(FS_SV_FOpenFileWrite(path), 0);
    // Starts at 1 so that the 0 checked below must have been written by the failed open.
    fileHandle_t f = 1;
    EXPECT_EQ(FS_VM_OpenFile(path, &f, FS_APPEND, H_CGAME), -1);
    EXPECT_EQ(f, 0);
    FS_WriteFile(path, "x", 1);
    FS_HomeRemove(path);
    // Renames are tried with the bad path as target and then as source, so that files can neither
    // be moved out of the home directory nor be pulled in from outside.
    FS_Rename("inside.txt", path);
    FS_Rename(path, "stolen.txt");
    FS_SV_Rename("yxdv4/inside.txt", path);
    FS_SV_Rename(path, "stolen.txt");
    EXPECT_THAT(capture.text(), ::testing::HasSubstr("WARNING: refusing to create relative path"));
  }
  EXPECT_EQ(Read("outside.txt"), "keep");
  EXPECT_EQ(Read("home/yxdv4/inside.txt"), "in");
  EXPECT_FALSE(Exists("home/yxdv4/stolen.txt"));
  EXPECT_FALSE(Exists("home/stolen.txt"));
  // Nothing new appeared next to the home directory.
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(Root())) {
    (void)e;
    entries++;
  }
  EXPECT_EQ(entries, 3);  // base, home, outside.txt
}

TEST_F(FileTest, TouchFileMarksTheArchiveReferenced) {
  EXPECT_EQ(Run("touchFile"), "Usage: touchFile <file>\n");
  Run("touchFile scripts/a.shader");
  // The test relies on pak0 being the first entry of the search path.
  pack_t *pak = fs.searchpaths->pack;
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->referenced, 0);
  Run("touchFile maps/stored.bsp");
  EXPECT_EQ(pak->referenced, PAK_REF_GENERAL);
  Run("touchFile vm/cgame.yvm");
  // The flags add up: a shader sets none, a map sets the general one, and the module file adds its
  // own without clearing the first.
  EXPECT_EQ(pak->referenced, PAK_REF_GENERAL | PAK_REF_CGAME);
}

}  // namespace
}  // namespace fstest

namespace fstest {
namespace {

TEST_F(FileTest, JournalRecordsAndReplaysConfigurationFiles) {
  cvar_t *journal = Cvar_Get("journal", "0", CVAR_INIT);
  // The file code consults these globals, so the test sets them by hand to switch journaling on
  // without the event journal.
  com_journal = journal;
  Cvar_SetEx("journal", "1", true);
  com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
  ASSERT_NE(com_journalDataFile, 0);
  void *buf = nullptr;
  EXPECT_EQ(FS_ReadFile("missing.cfg", &buf), -1);
  ASSERT_EQ(FS_ReadFile("default.cfg", &buf), 12);
  FS_FreeFile(buf);
  ASSERT_EQ(FS_ReadFile("maps/stored.bsp", &buf), (int)data_.size());  // not a .cfg: not journaled
  FS_FreeFile(buf);
  FS_FCloseFile(com_journalDataFile);
  // Each record is a 4-byte length, low byte first, and then the contents. The missing file gives
  // a length of 0 with no data, and default.cfg gives 12 and its 12 bytes, so 4 + 4 + 12 = 20. The
  // size has to be passed to the string because the first byte is already zero.
  EXPECT_EQ(Read("home/yxdv4/journaldata.dat"), std::string("\0\0\0\0\x0c\0\0\0// defaults\n", 20));

  Cvar_SetEx("journal", "2", true);
  ASSERT_GT(FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, false), 0);
  // Replay goes by order and not by name: the first .cfg read gets the recorded miss and the
  // second gets the contents of default.cfg, whatever they are called.
  EXPECT_EQ(FS_ReadFile("whatever.cfg", &buf), -1);
  EXPECT_EQ(buf, nullptr);
  ASSERT_EQ(FS_ReadFile("other.cfg", &buf), 12);
  EXPECT_STREQ((const char *)buf, "// defaults\n");
  FS_FreeFile(buf);
  EXPECT_EQ(FS_ReadFile("more.cfg", &buf), -1);  // the journal is used up
  FS_FCloseFile(com_journalDataFile);
  // These globals outlive the test, so they are put back or later .cfg reads would still look at
  // the journal.
  com_journalDataFile = 0;
  Cvar_SetEx("journal", "0", true);
  com_journal = nullptr;
}

TEST_F(FileTest, PipeFeedsTheCommand) {
  const std::string out = Home() + "/piped.txt", of = "of=" + out;
  const std::string log = Home() + "/piped-log.txt";
  // no shell: the program's words reach it as they are, standard error goes to the log
  const char *const argv[] = {"dd", of.c_str(), "status=none", nullptr};
  const fileHandle_t f = FS_PipeOpenWrite(argv, log.c_str(), "videos/clip.avi");
  ASSERT_NE(f, 0);
  FS_Printf(f, "frame %d\n", 1);
  FS_FCloseFile(f);
  // Reading right after the close works only because closing the handle waits for the program to
  // finish.
  EXPECT_EQ(Read("home/piped.txt"), "frame 1\n");
  EXPECT_TRUE(std::filesystem::exists(log));
  // The third argument makes only the folder of the output file, under the home game folder.
  // Nothing writes clip.avi itself, as dd was given another target.
  EXPECT_TRUE(std::filesystem::is_directory(Home() + "/yxdv4/videos"));
  dvtest::PrintCapture quiet;
  const char *const cat[] = {"cat", nullptr};
  // The ".." in the output path is refused, so no handle comes back.
  EXPECT_EQ(FS_PipeOpenWrite(cat, nullptr, "../x.avi"), 0);
}

}  // namespace
}  // namespace fstest

namespace fstest {
namespace {

TEST_F(FileTest, ServerReadsSearchHomeThenBaseThenSteam) {
  Write("steam/only_steam.txt", "steam");
  Write("base/both.txt", "base");
  // The contents differ in length, so the length shows which copy was opened: 5 for home, 4 for
  // base.
  Write("home/both.txt", "home!");
  Write("base/only_base.txt", "b");
  Write("home/yxdv4/mine.txt", "mine");
  // The file system is shut down and started again so that the new steam path takes part in the
  // search.
  FS_Shutdown(true);
  {
    dvtest::PrintCapture quiet;
    Cvar_SetEx("fs_steampath", (Root() + "/steam").c_str(), true);
    FS_Startup(0);
  }
  const struct {
    const char *name;
    int length;
  } cases[] = {{"both.txt", 5}, {"only_base.txt", 1}, {"only_steam.txt", 5}, {"none.txt", -1}};
  for (const auto &c : cases) {
    fileHandle_t f = 0;
    EXPECT_EQ(FS_SV_FOpenFileRead(c.name, &f), c.length) << c.name;
    // A failed open must leave the handle at 0, and a successful one must set it.
    EXPECT_EQ(f != 0, c.length >= 0) << c.name;
    if (f) {
      FS_FCloseFile(f);
    }
  }
  EXPECT_TRUE(FS_SV_FileExists("only_base.txt"));
  // The existence check does not look in the steam folder, although FS_SV_FOpenFileRead has just
  // found this same file there.
  EXPECT_FALSE(FS_SV_FileExists("only_steam.txt"));
  fileHandle_t f = 0;
  EXPECT_EQ(FS_Home_FOpenFileRead("mine.txt", &f), 4);
  // The file is still open at this point, because the "path" command lists open handles.
  EXPECT_THAT(Run("path"), ::testing::HasSubstr("\nhandle " + std::to_string(f) + ": mine.txt\n"));
  FS_FCloseFile(f);
  EXPECT_EQ(FS_Home_FOpenFileRead("default.cfg", nullptr), -1);  // not under the home path
  Cvar_SetEx("fs_steampath", "", true);
}

}  // namespace
}  // namespace fstest
