// Shared set-up of the collision tests: the core started once per program, maps
// written by the map writer and loaded from memory, and catching drop errors.
#pragma once

#include <csetjmp>
#include <string>
#include <vector>

#include "common/collision/cm_local.h"
#include "common/core/common.h"
#include "mapwriter.h"
#include "tests/support/dvtest.h"

namespace cmtest {

// Runs fn; returns the message of the drop error it raised, or "(no error)".
template <typename F>
std::string CatchDrop(F &&fn) {
  static F *pending;
  pending = &fn;
  Com_ResetErrorState();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    (*pending)();
    errorRecoveryArmed = false;
    return "(no error)";
  }
  errorRecoveryArmed = false;
  Com_ResetErrorState();
  return Cvar_VariableString("com_errorMessage");
}

// Clears the hunk and loads the bytes as the server would; returns the error text or
// "(no error)".
std::string Load(const std::vector<uint8_t> &bytes, const char *name = "maps/test.bsp",
                 bool clientLoad = false, int *checksum = nullptr);
std::string Load(const mapwriter::Map &map, const char *name = "maps/test.bsp");

// Starts the file system on base/yxdv4 and home below the directory (with a default
// configuration), the clip map empty and the hunk clear. Stop it with FS_Shutdown(true).
void StartFileSystem(const dvtest::TempDir &dir);

// A few boxes: a floor, a wall with a slick flagged shader, a water pool and a
// sloped block; one inline model (a door).
mapwriter::Map SmallRoom();

inline float Frac(const traceResult_t &t) { return t.fraction; }

}  // namespace cmtest
