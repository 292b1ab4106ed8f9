// Shared by the client test programs: a client program's engine started in this
// process (temporary home, the base game folder of the build with the test UI module,
// the tests' hand-set clock, a socket on 127.0.0.1 only), the null renderer's call log,
// and the steps that move the client on. A test program registers a ClientEnvironment.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/dvtest.h"

namespace dvtest {

// The hand-set clock Sys_Milliseconds answers (shared with the server's test support).
extern int clockNow;

struct ClientOptions {
  int clockStart = 1000;   // clockNow before the start
  int width = 640;         // the null renderer's window
  int height = 480;
  std::string settings;    // more "+set name value" pairs
  bool quiet = true;       // the start's printing is kept (ClientStartText) instead of shown
};

class ClientEnvironment : public ::testing::Environment {
 public:
  explicit ClientEnvironment(ClientOptions options) : options_(std::move(options)) {}
  void SetUp() override;
  void TearDown() override;

 private:
  ClientOptions options_;
};

// The engine's home directory ("fs_homepath").
const TempDir &ClientHome();
// What the start printed while it was quiet.
const std::string &ClientStartText();

// One client frame of msec milliseconds: the clock moves on and the frame runs under
// the recovery point. Everything it printed; a drop error's text follows "ERROR: ".
std::string ClientFrame(int msec);

// The null renderer's calls since the last ClearCallLog, one per line.
std::string CallLog();
void ClearCallLog();

}  // namespace dvtest
