// Test support shared by every test program: temporary directories, captured
// printing, and catching the platform's exits (Sys_Error, Sys_Quit) as exceptions.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace dvtest {

// Thrown by the exit hook the test main installs: Sys_Error (status 1) and Sys_Quit
// (status 0) end up here instead of ending the test program.
struct SysExit {
  int status;
  std::string message;
};

// A whole file's bytes ("" when it can't be read), and a whole file written (false when
// it can't be).
std::string ReadFile(const std::filesystem::path &path);
bool WriteFile(const std::filesystem::path &path, const std::string &bytes);

// A fresh directory below the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path &path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file below the directory, creating folders as needed.
  void write(const std::string &relative, const std::string &contents) const;
  std::string read(const std::string &relative) const;

 private:
  std::filesystem::path path_;
};

// Collects everything passed to Sys_Print while it lives.
class PrintCapture {
 public:
  PrintCapture();
  ~PrintCapture();
  const std::string &text() const;
  void clear();
};

// Runs fn and returns the SysExit it raised; fails the test if it returned normally.
template <typename F>
SysExit ExpectExit(F &&fn) {
  try {
    fn();
  } catch (const SysExit &e) {
    return e;
  }
  ADD_FAILURE() << "expected Sys_Error or Sys_Quit";
  return SysExit{-1, ""};
}

// Runs fn(arg) with the engine's recovery point armed and then restores the point as
// it was; false when a drop error jumped back instead of fn returning.
bool RunUnderRecoveryPoint(void (*fn)(void *), void *arg);

// The text of the last drop error ("com_errorMessage").
std::string LastDropMessage();

// Runs fn; the message of the drop error it raised, or "(no error)" when it returned.
template <typename F>
std::string CatchDropMessage(F &fn) {
  auto thunk = [](void *p) { (*static_cast<F *>(p))(); };
  if (RunUnderRecoveryPoint(thunk, &fn)) {
    return "(no error)";
  }
  return LastDropMessage();
}

// A UDP port on 127.0.0.1 that nothing is bound to at the moment, or -1.
int FreeLoopbackPort();

// Paths of the source and build trees, for tools and fixtures.
std::string SourceDir();
std::string BinaryDir();

}  // namespace dvtest

// A fatal error ends the program: run the statement in a child (a death test) and check
// the text Sys_Error was given.
#define EXPECT_SYS_ERROR(statement, text)                             \
  EXPECT_EXIT(                                                        \
      {                                                               \
        try {                                                         \
          statement;                                                  \
        } catch (const dvtest::SysExit &fatal_) {                     \
          fprintf(stderr, "SYS_ERROR<%s>\n", fatal_.message.c_str()); \
          _exit(fatal_.status == 0 ? 3 : 1);                          \
        }                                                             \
        _exit(2);                                                     \
      },                                                              \
      ::testing::ExitedWithCode(1), ::testing::HasSubstr(text))
