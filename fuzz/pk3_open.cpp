// Opens arbitrary bytes as a pk3 archive on the search path and reads its members.
#include "fuzz/fs_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = fsfuzz::Init();
  (void)ready;
  char path[512];
  fsfuzz::Path(path, sizeof(path), "home/pk3cache.dat");
  unlink(path);
  fsfuzz::Path(path, sizeof(path), "base/yxdv4/fuzz.pk3");
  FS_Shutdown(true);
  fsfuzz::WriteFile(path, data, size);
  fsfuzz::FreshStart();
  fsfuzz::ReadMembers();
  FS_PakFileChecksum(path);
  return 0;
}
