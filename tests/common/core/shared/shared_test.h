// Helpers for the shared-helper tests.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace sharedtest {

inline void PrintToStderr(const char *text) { fputs(text, stderr); }

// Runs fn in a child and ends it whichever way the error path leaves: an exit
// through the platform, a jump to the recovery point, or an abort. Everything
// printed goes to stderr so the death test can match the error text.
template <typename F>
void RunExpectingError(F &&fn) {
  Sys_SetPrintHook(PrintToStderr);
  try {
    if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
      errorRecoveryArmed = true;
      fn();
      fputs("returned normally\n", stderr);
      exit(0);
    }
    // Back at the recovery point: a drop error leaves its text in a cvar.
    fputs(Cvar_VariableString("com_errorMessage"), stderr);
  } catch (const dvtest::SysExit &e) {
    fputs(e.message.c_str(), stderr);
  }
  abort();
}

}  // namespace sharedtest

// The statement must raise Com_Error with text matching regex.
#define EXPECT_COM_ERROR(statement, regex) \
  EXPECT_DEATH(sharedtest::RunExpectingError([&] { statement; }), regex)
