// The Windows system services, run under Wine: names refused by the file opener, the
// listing's name rules, the clock, random bytes, the store path from the registry, and
// the exception text.
#include <gtest/gtest.h>
#include <windows.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "win32/win_local.h"

namespace {

std::string TempDir(const char *name) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

TEST(WinServices, FirstMillisecondsIsZero) { EXPECT_EQ(Sys_Milliseconds(), 0); }

TEST(WinServices, TwoRandomFillsDiffer) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(Sys_RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(Sys_RandomBytes(b, sizeof(b)));
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

TEST(WinServices, OpenRefusesNamesEndingInDotOrBlank) {
  const std::string dir = TempDir("dvwin_fopen");
  for (const char *name : {"a.", "a ", ""}) {
    EXPECT_EQ(Sys_FOpen((dir + "\\" + name).c_str() + (name[0] ? 0 : dir.size() + 1), "wb"),
              nullptr)
        << "'" << name << "'";
  }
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

TEST(WinServices, StorePathFromTheUsersKeyGetsTheGamesFolder) {
  const char *root = "Software\\DravikVeltTest";
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\DravikVeltTest\\Software\\Valve\\Steam",
                            0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const char value[] = "C:\\Store";
  RegSetValueExA(h, "SteamPath", 0, REG_SZ, (const BYTE *)value, sizeof(value));
  RegCloseKey(h);
  Sys_SetTestRegistryRoot(root);
  EXPECT_STREQ(Sys_SteamPath(), "C:\\Store\\SteamApps\\common\\Dravik Velt");
  RegDeleteTreeA(HKEY_CURRENT_USER, root);
  Sys_SetTestRegistryRoot(nullptr);
}

TEST(WinServices, ExceptionTextNamesCodeAndModuleOffset) {
  char text[128];
  Sys_DescribeException(0xC0000005, (const void *)0x401234, (const void *)0x400000, text,
                        sizeof(text));
  EXPECT_STREQ(text, "Exception Code: ACCESS_VIOLATION\nException Address: 0000000000001234 (VMA)");
  Sys_DescribeException(0xE0000001, (const void *)0x1000, (const void *)0x400000, text,
                        sizeof(text));
  EXPECT_STREQ(text, "Exception Code: 0xE0000001\nException Address: 0000000000001000");
}

}  // namespace
