// Shared set-up of the Vulkan back-end tests: the front end's test fixture (core, file
// system, import table with recorders) with the Vulkan back end installed, and import
// slots 54 and 55 on the fake driver or on the window layer.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "renderer_vk/vk_local.h"
#include "tests/renderer/rf_fixture.h"
#include "tests/renderer_vk/fake_driver.h"

namespace vktest {

class VulkanTest : public rftest::RendererTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Binds the front end (slots 54 and 55 on the fake driver) and starts it; returns
  // what the start printed.
  std::string Start();
  // Stops the renderer and gives the next Start a fresh driver.
  void Restart();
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
