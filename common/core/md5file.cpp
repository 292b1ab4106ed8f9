// The MD5 of a file outside the search path, as 32 upper-case hex digits.
#include <cstdio>

#include "common/core/common.h"
#if __has_include("common/files/files.h")
#include "common/files/files.h"
#define DV_HAVE_FILES 1
#endif

// Hashes an optional prefix and then the first length bytes of the file, read in chunks. The
// result sits in one static buffer that the next call overwrites; it is empty when the file cannot
// be opened or has no content.
static char md5FileResult[33];

const char *Com_MD5File(const char *filename, int length, const char *prefix, int prefixLen) {
  md5FileResult[0] = '\0';
#ifdef DV_HAVE_FILES
  fileHandle_t f = 0;
  int fileLength = (int)FS_SV_FOpenFileRead(filename, &f);
  if (!f) return md5FileResult;
  if (fileLength < 1) {
    FS_FCloseFile(f);
    return md5FileResult;
  }
  if (length == 0 || length > fileLength) length = fileLength;

  MD5Context_t ctx;
  MD5Init(&ctx);
  if (prefix && prefixLen > 0 && *prefix) MD5Update(&ctx, (const byte *)prefix, (unsigned)prefixLen);
  byte chunk[2048];
  int total = 0;
  for (;;) {
    int r = FS_Read(chunk, sizeof(chunk), f);
    if (r < 0) r = 0;
    // Trims the last chunk to the limit: for a length of 3000 the second read counts 952 bytes
    // after the first 2048.
    if (total + r > length) r = length - total;
    total += r;
    MD5Update(&ctx, chunk, (unsigned)r);
    if (r < (int)sizeof(chunk) || total >= length) break;
  }
  FS_FCloseFile(f);
  byte digest[16];
  MD5Final(&ctx, digest);
  for (int i = 0; i < 16; i++) snprintf(md5FileResult + 2 * i, 3, "%02X", digest[i]);
#else
  (void)filename;
  (void)length;
  (void)prefix;
  (void)prefixLen;
#endif
  return md5FileResult;
}
