/*
 * Loads a small shared library built for the tests, calls into it, and checks two kinds of
 * failure: a missing or damaged file gives null, while a wrong extension ends the program.
 * ExpectExit catches that exit, so the test goes on.
 */
#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace {

TEST(Library, LoadsLooksUpAndUnloads) {
  void *lib = Sys_LoadLibrary(DV_PLAT_TESTLIB);
  ASSERT_NE(lib, nullptr);
  auto fn = reinterpret_cast<int (*)(void)>(Sys_GetProcAddress(lib, "platTestValue"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(Sys_GetProcAddress(lib, "noSuchSymbol"), nullptr);
  EXPECT_EQ(Sys_GetProcAddress(lib, ""), nullptr);
  EXPECT_EQ(Sys_GetProcAddress(lib, nullptr), nullptr);
  // On Linux dlsym can read a null handle as a search through the program's global symbols, so
  // null needs its own refusal.
  EXPECT_EQ(Sys_GetProcAddress(nullptr, "platTestValue"), nullptr);
  Sys_UnloadLibrary(lib);
  Sys_UnloadLibrary(nullptr);
}

TEST(Library, MissingFileGivesNone) {
  dvtest::TempDir dir;
  EXPECT_EQ(Sys_LoadLibrary((dir.str() + "/ybgamex86_64.so").c_str()), nullptr);
  dir.write("broken.so", "not a library");
  EXPECT_EQ(Sys_LoadLibrary((dir.str() + "/broken.so").c_str()), nullptr);
  EXPECT_EQ(Sys_LoadLibrary(""), nullptr);
}

TEST(Library, WrongExtensionIsFatal) {
  // The extension is looked for after the last slash: /tmp/v1.so/game has none there, and the .so
  // of the folder does not count.
  struct Case {
    const char *path;
    const char *text;
  } cases[] = {
      {"/tmp/ybgamex86_64.dll", "Sys_LoadLibrary: Unable to load library with 'dll' extension"},
      {"/tmp/game.so.txt", "Sys_LoadLibrary: Unable to load library with 'txt' extension"},
      {"/tmp/v1.so/game", "Sys_LoadLibrary: Unable to load library with '' extension"},
  };
  for (const auto &c : cases) {
    Com_ResetErrorState();
    dvtest::SysExit e = dvtest::ExpectExit([&] { Sys_LoadLibrary(c.path); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, c.text);
  }
}

}  // namespace
