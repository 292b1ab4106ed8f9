// Reads arbitrary bytes as "pk3cache.dat". The first record is made to describe the
// fixture archive (its path, times and size), so that its names, members and CRCs
// from the input are rebuilt into a record and then used to read files.
#include <minizip/zip.h>

#include "fuzz/fs_fuzz.h"

namespace {

char g_pak[512];

void MakeArchive() {
  fsfuzz::Path(g_pak, sizeof(g_pak), "base/yxdv4/fixture.pk3");
  zipFile zf = zipOpen(g_pak, APPEND_STATUS_CREATE);
  const char *names[] = {"maps/a.bsp", "scripts/b.shader", "c.txt"};
  for (const char *name : names) {
    zip_fileinfo zi;
    memset(&zi, 0, sizeof(zi));
    zipOpenNewFileInZip(zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
    zipWriteInFileInZip(zf, name, (unsigned)strlen(name));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

void Put32(byte *p, uint64_t v) { Com_WriteLE32(p, (uint32_t)v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (fsfuzz::Init(), MakeArchive(), true);
  (void)ready;
  if (size > (1 << 20)) {
    return 0;
  }
  int64_t pakSize = 0, mtime = 0, ctime = 0;
  Sys_FileStat(g_pak, &pakSize, &mtime, &ctime);
  const int pathLen = ((int)strlen(g_pak) / 4) * 4 + 4;
  // header, then the first record: 20 bytes from the input (pathLen is ours, the next
  // four fields theirs), our times, size and path, then the rest of the input.
  const size_t fixed = size < 16 ? size : 16;
  const size_t total = 4 + 40 + (size_t)pathLen + (size - fixed);
  byte *file = (byte *)calloc(1, total);
  Put32(file, FS_CACHE_HEADER);
  byte *rec = file + 4;
  Put32(rec, (uint32_t)pathLen);
  memcpy(rec + 4, data, fixed);
  Put32(rec + 20, (uint64_t)ctime);
  Put32(rec + 24, (uint64_t)ctime >> 32);
  Put32(rec + 28, (uint64_t)mtime);
  Put32(rec + 32, (uint64_t)mtime >> 32);
  Put32(rec + 36, (uint64_t)pakSize);
  memcpy(rec + 40, g_pak, strlen(g_pak));
  memcpy(rec + 40 + pathLen, data + fixed, size - fixed);
  char cache[512];
  fsfuzz::Path(cache, sizeof(cache), "home/pk3cache.dat");
  FS_Shutdown(true);
  fsfuzz::WriteFile(cache, file, total);
  free(file);
  fsfuzz::FreshStart();
  fsfuzz::ReadMembers();
  return 0;
}
