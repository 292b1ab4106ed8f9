// Shared set-up of the file-system fuzz targets: the core started once, a base and
// home directory below a fresh temporary folder, and helpers to start and read.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/core/common.h"
#include "common/files/files.h"
#include "common/files/fs_local.h"
#include "fuzz/support/harness.h"

namespace fsfuzz {

inline char g_root[256];

inline void WriteFile(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    abort();
  }
  if (size) {
    fwrite(data, 1, size, f);
  }
  fclose(f);
}

inline void Path(char *out, size_t size, const char *relative) {
  snprintf(out, size, "%s/%s", g_root, relative);
}

inline bool Init() {
  Fuzz_QuietPlatform();
  Harness_InitCore("128", nullptr);
  snprintf(g_root, sizeof(g_root), "/tmp/dvfuzz-fs.XXXXXX");
  if (!mkdtemp(g_root)) {
    abort();
  }
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  });
  char p[512];
  Path(p, sizeof(p), "base");
  mkdir(p, 0700);
  Path(p, sizeof(p), "base/yxdv4");
  mkdir(p, 0700);
  Path(p, sizeof(p), "home");
  mkdir(p, 0700);
  Path(p, sizeof(p), "base/yxdv4/default.cfg");
  WriteFile(p, "//\n", 3);
  Path(p, sizeof(p), "base");
  Cvar_SetEx("fs_basepath", p, true);
  Path(p, sizeof(p), "home");
  Cvar_SetEx("fs_homepath", p, true);
  Cvar_SetEx("fs_steampath", "", true);
  return true;
}

// A fresh process's start-up: nothing cached, the cache file read again.
inline void FreshStart() {
  FS_Shutdown(true);
  FS_ResetCache();
  FS_Startup(0);
}

// Reads every reachable member of the archives whole and through a seeking handle.
inline void ReadMembers() {
  int n = 0;
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (!sp->pack) {
      continue;
    }
    const pack_t *pak = sp->pack;
    for (int i = 0; i < pak->numAllFiles && n < 16; i++, n++) {
      char name[300];
      snprintf(name, sizeof(name), "%s", pak->buildBuffer[i].name);
      if (!name[0]) {
        continue;
      }
      void *buf = nullptr;
      const int len = FS_ReadFile(name, &buf);
      if (len >= 0 && buf) {
        FS_FreeFile(buf);
      }
      fileHandle_t f = 0;
      if (FS_FOpenFileRead(name, &f, true) >= 0 && f) {
        char chunk[64];
        FS_Read(chunk, sizeof(chunk), f);
        FS_Seek(f, -10, FS_SEEK_CUR);
        FS_Seek(f, 5, FS_SEEK_END);
        FS_Read(chunk, sizeof(chunk), f);
        FS_FCloseFile(f);
      }
    }
  }
}

}  // namespace fsfuzz
