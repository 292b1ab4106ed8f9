// Shared by the bot library's fuzz targets: an import table over plain memory (zone
// blocks counted so a leak aborts, hunk blocks released after each input), one
// in-memory file and the map's entity text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "botlib/be_interface.h"
#include "fuzz/support/harness.h"

namespace botfuzz {

struct State {
  int zoneBlocks = 0;
  void **hunk = nullptr;
  int hunkCount = 0, hunkSize = 0;
  const char *fileName = "";  // what an open for reading finds
  const unsigned char *fileData = nullptr;
  size_t fileSize = 0, filePos = 0;
  const char *entityText = "";
};

inline State &S() {
  static State s;
  return s;
}

inline void Print(int, const char *, ...) {}
inline void *GetMemory(int size) {
  S().zoneBlocks++;
  return aligned_alloc(16, ((size_t)size + 15) & ~(size_t)15);
}
inline void FreeMemory(void *p) {
  S().zoneBlocks--;
  free(p);
}
inline void *HunkAlloc(int size) {
  State &s = S();
  if (s.hunkCount == s.hunkSize) {
    s.hunkSize = s.hunkSize ? s.hunkSize * 2 : 256;
    s.hunk = (void **)realloc(s.hunk, (size_t)s.hunkSize * sizeof(void *));
  }
  void *p = calloc(1, (size_t)size);
  s.hunk[s.hunkCount++] = p;
  return p;
}
inline int Open(const char *name, fileHandle_t *f, fsMode_t mode) {
  State &s = S();
  if (mode != FS_READ || strcmp(name, s.fileName)) {
    *f = 0;
    return -1;
  }
  s.filePos = 0;
  *f = 1;
  return (int)s.fileSize;
}
inline int Read(void *buffer, int len, fileHandle_t) {
  State &s = S();
  size_t n = s.fileSize - s.filePos;
  if ((size_t)len < n) {
    n = (size_t)len;
  }
  memcpy(buffer, s.fileData + s.filePos, n);
  s.filePos += n;
  return (int)n;
}
inline void Close(fileHandle_t) {}
inline const char *EntityData(void) { return S().entityText; }

inline void Init() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  Fuzz_QuietPlatform();
  memset(&botimport, 0, sizeof(botimport));
  botimport.Print = Print;
  botimport.GetMemory = GetMemory;
  botimport.FreeMemory = FreeMemory;
  botimport.HunkAlloc = HunkAlloc;
  botimport.FS_FOpenFile = Open;
  botimport.FS_Read = Read;
  botimport.FS_FCloseFile = Close;
  botimport.BSPEntityData = EntityData;
}

// After an input: every zone block must be back; the hunk starts over.
inline void EndInput() {
  State &s = S();
  if (s.zoneBlocks != 0) {
    abort();
  }
  for (int i = 0; i < s.hunkCount; i++) {
    free(s.hunk[i]);
  }
  s.hunkCount = 0;
}

}  // namespace botfuzz
