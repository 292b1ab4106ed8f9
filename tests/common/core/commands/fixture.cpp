/*
 * Starts the core before the first test and lets tests feed it text and see the effect. Exec
 * passes text through the command buffer and returns the printed output, while the command "L"
 * appends its own text to one list that lasts until a test clears it. The file helpers need the
 * temporary directory made in the environment's SetUp, so they work only inside running tests.
 */
#include "tests/common/core/commands/fixture.h"

#include "common/files/files.h"
#include "fuzz/support/harness.h"

namespace cmdtest {
namespace {

int g_clock = 100000;
int TestClock() { return g_clock; }

void Record_f() { Recorded().push_back(Cmd_CommandText()); }

dvtest::TempDir *g_home;

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetTestClock(TestClock);
    dvtest::PrintCapture quiet;
    Harness_InitCore(nullptr, nullptr);
    Cmd_AddCommand("L", Record_f);
    // the error cvars exist before any test fills the cvar table
    Cvar_Set("com_errorMessage", "");
    Cvar_Set("com_errorCode", "0");
    g_home = new dvtest::TempDir;
    // Both paths and the default.cfg must be in place before FS_InitFilesystem looks for them.
    Cvar_Set("fs_basepath", g_home->str().c_str());
    Cvar_Set("fs_homepath", g_home->str().c_str());
    g_home->write("yxdv4/default.cfg", "// the file system wants one\n");
    FS_InitFilesystem();
  }
  void TearDown() override { delete g_home; }
};

// Registered during static initialization, ahead of the test run; the test framework owns and
// deletes the object.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

std::vector<std::string> &Recorded() {
  static std::vector<std::string> lines;
  return lines;
}

std::string Exec(const std::string &text) {
  dvtest::PrintCapture capture;
  Cbuf_AddText(text.c_str());
  Cbuf_Execute();
  return capture.text();
}

// An existing cvar is removed first, since Cvar_Get would otherwise keep its current value.
cvar_t *Fresh(const char *name, const char *value, unsigned flags) {
  if (cvar_t *old = Cvar_FindVar(name)) {
    Cvar_Unset(old);
  }
  return Cvar_Get(name, value, flags);
}

std::string GameDir() { return g_home->str() + "/yxdv4"; }
void WriteGameFile(const std::string &name, const std::string &contents) {
  g_home->write("yxdv4/" + name, contents);
}
std::string ReadGameFile(const std::string &name) { return g_home->read("yxdv4/" + name); }

void Reset() {
  Com_ResetErrorState();
  Cbuf_Init();
  Cvar_Set("dedicated", "0");
}

void AdvanceClock(int msec) { g_clock += msec; }
int Now() { return g_clock; }

}  // namespace cmdtest
