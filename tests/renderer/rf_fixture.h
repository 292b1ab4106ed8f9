// Shared set-up of the renderer front-end tests: the core and a file system on a
// temporary home started once per program, and per test a fresh import table with
// recorders, the recording back end and the renderer's operations.
#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/rf_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/recbackend.h"
#include "tests/support/refimports.h"

namespace rftest {

// The game folder of the temporary home screenshots land in.
std::string GameDir();

using refimports::FullScene;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // R_GetRefInterface with a fresh import table; then RE_StartRegistration, returning
  // what it printed.
  const rendererExports_t *Bind(int version = REF_API_VERSION);
  std::string Start();
  // Runs a console command and returns what it printed.
  std::string Run(const std::string &text);
  void Set(const char *name, const char *value);
  // Reads a lump of lightmaps as the world loader does and makes them the world's.
  void LoadLightmaps(const std::vector<uint8_t> &lump);
  // One frame: begin, whatever fn draws, end; returns what it printed.
  template <typename F>
  std::string Frame(F &&fn, int stereo = 0) {
    dvtest::PrintCapture capture;
    re->BeginFrame(stereo);
    fn();
    re->EndFrame(nullptr, nullptr);
    return capture.text();
  }
  std::string Frame() {
    return Frame([] {});
  }
  // The message of the drop error fn raised, or "(no error)".
  template <typename F>
  std::string CatchDrop(F &&fn) {
    refimports::Rec().clock += 1000;
    return dvtest::CatchDropMessage(fn);
  }

  std::vector<std::string> changed_;
  rendererImports_t imports{};
  const rendererExports_t *re = nullptr;
  rendererConfig_t config{};
};

}  // namespace rftest

