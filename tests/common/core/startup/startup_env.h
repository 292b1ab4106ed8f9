// The start-up tests' shared set-up: one engine started in this process as a client
// program (a recording client table) with a temporary base and home directory, a
// clock the tests move, and a helper that runs the dedicated program.
#pragma once

#include <string>
#include <vector>

#include "common/core/common.h"
#include "tests/support/dvtest.h"

namespace startup {

// The base and home directory of the in-process engine (one folder for both).
const std::string &HomeDir();
// The game folder below it, where configuration and history files live.
std::string GameDir();

// The test clock: milliseconds the tests set and advance.
void SetClock(int ms);
int Clock();
// The waits the frame asked for, in microseconds.
std::vector<int> &Sleeps();

// Calls the client table received, in order.
std::vector<std::string> &ClientCalls();
// The client calls and the printing of the in-process start-up.
const std::vector<std::string> &InitClientCalls();
const std::string &InitOutput();

// What the dedicated program printed and its exit status.
struct ProgramRun {
  int status;
  std::string output;
};
// Runs the dedicated program with the arguments (its home and base set to dir and the
// network off) and standard input from the text.
ProgramRun RunDedicated(const std::string &dir, const std::vector<std::string> &args,
                        const std::string &input = "");

}  // namespace startup
