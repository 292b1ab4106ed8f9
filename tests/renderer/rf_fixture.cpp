/*
 * Runs the renderer front end against recorders in place of a real window and graphics device. A
 * global environment brings up the core and file system before the first test. Around each test,
 * SetUp resets both recorders and installs the recording back end, and TearDown shuts the renderer
 * down and resets the settings changed through Set. Bind fills re, which Frame uses directly;
 * Start calls Bind itself when the test has not.
 */
#include "tests/renderer/rf_fixture.h"

#include <filesystem>

#include "common/core/sys.h"
#include "common/files/files.h"
#include "fuzz/support/harness.h"
#include "renderer/rf_bsp.h"

namespace rftest {
namespace {

int TestClock() { return refimports::Rec().clock; }

dvtest::TempDir *g_home;

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Time comes from the recorder, so it moves only when a test changes Rec().clock, as CatchDrop
    // does.
    Sys_SetTestClock(TestClock);
    dvtest::PrintCapture quiet;
    Harness_InitCore("64", "96");
    Cvar_Get("developer", "0", CVAR_TEMP);
    g_home = new dvtest::TempDir();
    g_home->write("base/yxdv4/default.cfg", "// defaults\n");
    std::filesystem::create_directories(g_home->path() / "home");
    // The paths have to be set before FS_Startup below, which looks for its folders through them.
    Cvar_SetEx("fs_basepath", (g_home->str() + "/base").c_str(), true);
    Cvar_SetEx("fs_homepath", (g_home->str() + "/home").c_str(), true);
    Cvar_SetEx("fs_steampath", "", true);
    Cvar_SetEx("fs_basegame", "yxdv4", true);
    FS_Startup(0);
  }
  void TearDown() override {
    dvtest::PrintCapture quiet;
    FS_Shutdown(true);
    delete g_home;
  }
};

// Googletest takes ownership of the environment and deletes it, so nothing here frees it.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace

std::string GameDir() { return g_home->str() + "/home/yxdv4"; }

void RendererTest::SetUp() {
  refimports::Reset();
  recbackend::Reset();
  R_SetBackEnd(recbackend::Table());
  dvtest::PrintCapture quiet;
  Hunk_Clear();
  std::filesystem::remove_all(GameDir() + "/screenshots");
  std::filesystem::remove_all(GameDir() + "/levelshots");
}

void RendererTest::TearDown() {
  dvtest::PrintCapture quiet;
  if (re && re->Shutdown) {
    re->Shutdown(3);  // forgets the window, so the next test starts afresh
  }
  // The settings a test changed go back to their defaults for the next one.
  for (const std::string &name : changed_) {
    Cvar_ForceReset(name.c_str());
  }
  Cvar_Set("developer", "0");
  R_SetBackEnd(nullptr);
}

const rendererExports_t *RendererTest::Bind(int version) {
  imports = refimports::Imports();
  re = R_GetRefInterface(version, &imports);
  return re;
}

std::string RendererTest::Start() {
  if (!re) {
    Bind();
  }
  dvtest::PrintCapture capture;
  re->StartRegistration(&config);
  return capture.text();
}

std::string RendererTest::Run(const std::string &text) {
  dvtest::PrintCapture capture;
  Cmd_ExecuteString(text.c_str());
  return capture.text();
}

void RendererTest::Set(const char *name, const char *value) {
  changed_.push_back(name);
  Cvar_SetEx(name, value, true);
}

void RendererTest::LoadLightmaps(const std::vector<uint8_t> &lump) {
  // The zeroed offsets make the lightmap lump begin at the first byte of the data.
  bspFile_t file{};
  file.base = lump.data();
  file.length = (int32_t)lump.size();
  file.lumpLength[LUMP_LIGHTMAPS] = (int32_t)lump.size();
  recbackend::Rec().uploads.clear();
  dvtest::PrintCapture quiet;
  R_LoadLightmapLump(&file);
  tr.numLightmaps = trw.lightmaps.numImages;
}

}  // namespace rftest
