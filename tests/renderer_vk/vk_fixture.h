// Shared set-up of the Vulkan back-end tests: the core and a file system on a temporary
// home once per program; per test the renderer front end bound on the Vulkan back end,
// with import slots 54 and 55 on the fake driver or on the window layer.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "renderer_vk/vk_local.h"
#include "tests/renderer_vk/fake_driver.h"
#include "tests/support/dvtest.h"
#include "tests/support/refimports.h"

namespace vktest {

class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Binds the front end (slots 54 and 55 on the fake driver) and starts it; returns
  // what the start printed.
  std::string Start();
  void Set(const char *name, const char *value);

  std::vector<std::string> changed_;
  rendererImports_t imports{};
  const rendererExports_t *re = nullptr;
  rendererConfig_t config{};
};

// The start of a failing fatal run: what it printed, then the fatal text, both on the
// child's error output so a death test can match them together.
#define EXPECT_START_FATAL(statement, matcher)                                              \
  EXPECT_EXIT(                                                                              \
      {                                                                                     \
        dvtest::PrintCapture capture_;                                                      \
        try {                                                                               \
          statement;                                                                        \
        } catch (const dvtest::SysExit &fatal_) {                                           \
          fprintf(stderr, "%sSYS_ERROR<%s>\n", capture_.text().c_str(), fatal_.message.c_str()); \
          _exit(1);                                                                         \
        }                                                                                   \
        _exit(2);                                                                           \
      },                                                                                    \
      ::testing::ExitedWithCode(1), matcher)

}  // namespace vktest
