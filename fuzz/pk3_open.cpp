// Opens arbitrary bytes as a pk3 archive on the search path and reads its members, on
// a hunk as a running program has one (members are read into its temporary memory).
// Seeds: fuzz/seeds/pk3_open, written by fuzz/seeds/pk3_open.sh with the pk3 writer.
#include "fuzz/fs_fuzz.h"

namespace {

bool Init() {
  fsfuzz::Init();
  Cvar_Get("com_hunkMegs", "64", CVAR_ARCHIVE | CVAR_LATCH);
  Com_InitHunkMemory();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  char path[512];
  fsfuzz::Path(path, sizeof(path), "home/pk3cache.dat");
  unlink(path);
  fsfuzz::Path(path, sizeof(path), "base/yxdv4/fuzz.pk3");
  FS_Shutdown(true);
  fsfuzz::WriteFile(path, data, size);
  fsfuzz::FreshStart();
  // A member too large for the hunk is refused with a drop error, as in the game; the
  // drop path clears the hunk's temporary memory.
  Com_ResetErrorState();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    fsfuzz::ReadMembers();
  } else {
    Hunk_ClearTempMemory();
  }
  errorRecoveryArmed = false;
  Com_ResetErrorState();
  FS_PakFileChecksum(path);
  return 0;
}
