// Shared set-up of the command and cvar tests: the core started once per program, a
// recording command, and helpers that run text and catch drop errors.
#pragma once

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "common/core/sys.h"
#include <gmock/gmock.h>

#include "tests/support/dvtest.h"

namespace cmdtest {

// Every line the command "L" ran, as the tokenizer saw it.
std::vector<std::string> &Recorded();

// Where the file system reads and writes during the tests (its game directory).
std::string GameDir();
void WriteGameFile(const std::string &name, const std::string &contents);
std::string ReadGameFile(const std::string &name);

// A clean slate for the next test: empty buffer, no error chain.
void Reset();

// Appends text, runs the buffer once and returns what was printed.
std::string Exec(const std::string &text);

// Creates (or replaces) a cvar with the given value and flags, starting clean.
cvar_t *Fresh(const char *name, const char *value, unsigned flags);

// The fake clock the tests run on; every drop error moves it on by a second so that
// errors in a row never count as a chain.
void AdvanceClock(int msec);
int Now();

// Runs fn; returns the message of the drop error it raised, or "(no error)".
template <typename F>
std::string CatchDrop(F &&fn) {
  AdvanceClock(1000);  // well apart from the last error, so errors never chain
  return dvtest::CatchDropMessage(fn);
}

}  // namespace cmdtest

#define EXPECT_FATAL(statement, text) EXPECT_SYS_ERROR(statement, text)
