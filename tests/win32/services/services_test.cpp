// The Windows system services, run under Wine: names refused by the file opener, the
// listing rules and limit, the library gate, the clock, random bytes, the store path
// from the registry, and the exception text.
#include <gtest/gtest.h>
#include <windows.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/win32/win_test.h"
#include "win32/win_local.h"

namespace {

// Calls the system services directly and checks what they return, using real files, a real
// registry key and the real clock. Tests that need files each work in a folder of their own under
// the temp directory, which is created if missing and not deleted, so files from an earlier run
// may still be there. Errors that would end the program are caught by swapping the exit hook,
// which the runtime environment otherwise points at a function that stops the test program.
std::string TempDir(const char *name) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

TEST(WinServices, FirstMillisecondsIsZero) {
  // The environment's SetUp stored this value before any test ran; reading the clock here for the
  // first time would be too late.
  EXPECT_EQ(winTestFirstMilliseconds, 0);
  Sleep(20);
  EXPECT_GE(Sys_Milliseconds(), 20);
}

TEST(WinServices, TwoRandomFillsDiffer) {
  // Both buffers start as zeros, so a fill that reports success but writes nothing leaves them
  // equal and fails the comparison.
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(Sys_RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(Sys_RandomBytes(b, sizeof(b)));
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

TEST(WinServices, OpenRefusesNamesEndingInDotOrBlank) {
  const std::string dir = TempDir("dvwin_fopen");
  for (const char *name : {"a.", "a ", ""}) {
    // For the empty name the pointer is moved past the folder and the backslash, dir.size() + 1
    // characters, to the terminator, so the opener receives an empty string. The other names are
    // passed with their full path.
    EXPECT_EQ(Sys_FOpen((dir + "\\" + name).c_str() + (name[0] ? 0 : dir.size() + 1), "wb"),
              nullptr)
        << "'" << name << "'";
  }
  // An ordinary name in the same folder opens, which shows that the refusals come from the names
  // and not from the folder.
  FILE *f = Sys_FOpen((dir + "\\a.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(WinServices, ListingNameRules) {
  struct Row {
    const char *name, *extension;
    bool taken;
  } rows[] = {
      {"a.pk3", ".PK3", true}, {"A.PK3", ".pk3", true},  {"pk3", ".pk3", false},
      {"a.pk3", "pk?", true},  {"a.pk3x", "pk?", false}, {"noext", "pk?", false},
      {"a.b.pk3", "*3", true}, {"a.cfg", "", true},      {"a.cfg", "c?g", true},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(Sys_ListingNameMatches(r.name, r.extension), r.taken) << r.name << " " << r.extension;
  }
}

void Touch(const std::string &path) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fclose(f);
}

std::string Joined(char **list, int n) {
  std::string all;
  // Each name is closed with a semicolon, so a search for "top.cfg;" matches only where a name
  // ends.
  for (int i = 0; i < n; i++) all += std::string(list[i]) + ";";
  return all;
}

TEST(WinServices, FilteredWalkNamesStartWithBackslash) {
  const std::string dir = TempDir("dvwin_walk");
  CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
  Touch(dir + "\\top.cfg");
  Touch(dir + "\\sub\\low.cfg");
  int n = 0;
  // The filter is given in place of an extension, and this makes the listing go down into
  // subfolders.
  char **list = Sys_ListFiles(dir.c_str(), nullptr, "*.cfg", &n, false);
  ASSERT_NE(list, nullptr);
  const std::string all = Joined(list, n);
  EXPECT_NE(all.find("\\top.cfg;"), std::string::npos) << all;
  EXPECT_NE(all.find("sub\\low.cfg;"), std::string::npos) << all;
  Sys_FreeFileList(list);
}

TEST(WinServices, PlainListingSortsAndSelectsByKind) {
  const std::string dir = TempDir("dvwin_plain");
  CreateDirectoryA((dir + "\\folder").c_str(), nullptr);
  for (const char *f : {"\\b.pk3", "\\a.PK3", "\\c.txt"}) Touch(dir + f);
  int n = 0;
  char **list = Sys_ListFiles(dir.c_str(), ".pk3", nullptr, &n, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Joined(list, n), "a.PK3;b.pk3;");
  Sys_FreeFileList(list);
  // A slash as the extension asks for folders instead of files.
  list = Sys_ListFiles(dir.c_str(), "/", nullptr, &n, false);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(Joined(list, n).find("folder;"), std::string::npos);
  EXPECT_EQ(Joined(list, n).find("c.txt"), std::string::npos);
  Sys_FreeFileList(list);
  // no extension: every file, the greater name first
  list = Sys_ListFiles(dir.c_str(), nullptr, nullptr, &n, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Joined(list, n), "c.txt;b.pk3;a.PK3;");
  Sys_FreeFileList(list);
}

TEST(WinServices, ListingStopsAt20479Names) {
  const std::string dir = TempDir("dvwin_many");
  char name[64];
  // One file more than the limit is needed. Files left by an earlier run are kept, which saves
  // creating them all again.
  for (int i = 0; i < 20480; i++) {
    snprintf(name, sizeof(name), "\\f%05d.dat", i);
    const std::string p = dir + name;
    if (GetFileAttributesA(p.c_str()) == INVALID_FILE_ATTRIBUTES) Touch(p);
  }
  int n = 0;
  char **list = Sys_ListFiles(dir.c_str(), ".dat", nullptr, &n, false);
  EXPECT_EQ(n, 20479);
  ASSERT_NE(list, nullptr);
  // The entry after the last name is the null that ends the list.
  EXPECT_EQ(list[20479], nullptr);
  Sys_FreeFileList(list);
  list = Sys_ListFiles(dir.c_str(), nullptr, nullptr, &n, false);
  EXPECT_EQ(n, 20479);
  Sys_FreeFileList(list);
}

TEST(WinServices, LibraryGateRefusesOtherExtensions) {
  // only the extensions the file system keeps from file operations may be loaded
  static const char *const paths[] = {"C:\\game\\module.txt", "C:\\game\\module.cfg"};
  for (const char *path : paths) {
    Com_ResetErrorState();
    Sys_SetExitHook(WinTest_CatchExit);
    winTestExitStatus = -1;
    // The refusal does not return: it reaches the exit hook, which stores the status and message
    // and jumps back here with 1. The status starts at -1, so a load that simply returned would
    // fail the check.
    if (sigsetjmp(winTestExitJump, 1) == 0) {
      Sys_LoadLibrary(path);
    }
    // The usual hook comes back before the checks, so a later exit cannot jump into a frame that
    // is gone.
    Sys_SetExitHook(WinTest_UnexpectedExit);
    EXPECT_EQ(winTestExitStatus, 1) << path;
    const std::string ext = strrchr(path, '.') + 1;
    EXPECT_EQ(winTestExitMessage, "Sys_LoadLibrary: Unable to load library with '" + ext + "' extension");
  }
  Com_ResetErrorState();
  EXPECT_EQ(Sys_LoadLibrary("missing-module.dll"), nullptr);
  EXPECT_EQ(Sys_GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_EQ(Sys_GetProcAddress(GetModuleHandleA("kernel32"), "NoSuchFunction"), nullptr);
  // The three failed calls above leave a count of two, and taking the count sets it back to zero.
  EXPECT_EQ(Sys_TakeLoadErrors(), 2);
  EXPECT_EQ(Sys_TakeLoadErrors(), 0);
}

TEST(WinServices, StorePathFromTheUsersKeyGetsTheGamesFolder) {
  const char *root = "Software\\DravikVeltTest";
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\DravikVeltTest\\Software\\Valve\\Steam",
                            0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const char value[] = "C:\\Store";
  // The size includes the terminator, as a REG_SZ value requires.
  RegSetValueExA(h, "SteamPath", 0, REG_SZ, (const BYTE *)value, sizeof(value));
  RegCloseKey(h);
  // From here the lookup starts below the test's own key, so the user's real settings are neither
  // read nor changed. Both the key and this redirection are removed at the end.
  Sys_SetTestRegistryRoot(root);
  EXPECT_STREQ(Sys_SteamPath(), "C:\\Store\\SteamApps\\common\\Dravik Velt");
  RegDeleteTreeA(HKEY_CURRENT_USER, root);
  Sys_SetTestRegistryRoot(nullptr);
}

TEST(WinServices, ExceptionTextNamesCodeAndModuleOffset) {
  char text[128];
  // 0x401234 less the module base 0x400000 is 0x1234, printed with 16 digits and the (VMA) mark.
  Sys_DescribeException(0xC0000005, (const void *)0x401234, (const void *)0x400000, text,
                        sizeof(text));
  EXPECT_STREQ(text, "Exception Code: ACCESS_VIOLATION\nException Address: 0000000000001234 (VMA)");
  // This address lies below the base, so it is printed as it is and without the mark; a code that
  // has no name appears as its hexadecimal number.
  Sys_DescribeException(0xE0000001, (const void *)0x1000, (const void *)0x400000, text,
                        sizeof(text));
  EXPECT_STREQ(text, "Exception Code: 0xE0000001\nException Address: 0000000000001000");
}

}  // namespace
