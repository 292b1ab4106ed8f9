// Shared set-up of the file-system tests: the core started once per program, a fresh
// base and home directory per test, archive writing, and catching errors.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "common/files/fs_local.h"
#include "pk3writer.h"
#include <gmock/gmock.h>

#include "tests/support/dvtest.h"

namespace fstest {

void AdvanceClock(int msec);

// Runs fn; returns the message of the drop error it raised, or "(no error)".
template <typename F>
std::string CatchDrop(F &&fn) {
  AdvanceClock(1000);  // well apart from the last error, so errors never chain
  return dvtest::CatchDropMessage(fn);
}

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Base() const { return tmp_.str() + "/base"; }
  std::string Home() const { return tmp_.str() + "/home"; }
  std::string Root() const { return tmp_.str(); }
  // Writes a file below the temporary directory.
  void Write(const std::string &relative, const std::string &contents) const {
    tmp_.write(relative, contents);
  }
  bool Exists(const std::string &relative) const;
  std::string Read(const std::string &relative) const { return tmp_.read(relative); }
  // Writes an archive below the temporary directory and returns its path.
  std::string Pak(const std::string &relative, const std::vector<pk3writer::Member> &members) const;
  // Starts the file system on base and home with the given game; returns the printing.
  std::string Start(const std::string &game = "", int feed = 0);
  // Runs a console command and returns what it printed.
  std::string Run(const std::string &text);
  // Runs a python script and returns its standard output.
  std::string Python(const std::string &script) const;

  dvtest::TempDir tmp_;
};

// Members with the given names and contents (deflated).
std::vector<pk3writer::Member> Members(
    std::initializer_list<std::pair<std::string, std::string>> items, int method = 8);

}  // namespace fstest

#define EXPECT_FATAL(statement, text) EXPECT_SYS_ERROR(statement, text)
