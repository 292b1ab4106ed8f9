// Script files served from memory through the renderer's file slots, for the shader
// fuzz target and benchmarks: what the scan lists and reads is whatever was put here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "renderer/backend.h"
#include "renderer/rf_local.h"
#include "tests/support/refimports.h"

namespace memscripts {

struct File {
  std::string name;  // below "scripts"
  std::string text;
};

inline std::vector<File> &Files() {
  static std::vector<File> files;
  return files;
}

inline bool EndsWith(const std::string &s, const char *end) {
  const size_t n = strlen(end);
  return s.size() >= n && !s.compare(s.size() - n, n, end);
}

// One list per kind: the scan holds both at once.
inline char **ListFiles(const char *, const char *extension, int32_t *count) {
  static std::vector<char *> lists[2];
  std::vector<char *> &list = lists[EndsWith(extension, "x") ? 1 : 0];
  list.clear();
  for (File &f : Files()) {
    if (EndsWith(f.name, extension)) list.push_back(&f.name[0]);
  }
  *count = (int32_t)list.size();
  list.push_back(nullptr);
  return list.data();
}

inline void FreeFileList(char **) {}

inline int32_t ReadFile(const char *path, void **buffer) {
  *buffer = nullptr;
  for (const File &f : Files()) {
    if (("scripts/" + f.name) == path) {
      char *copy = (char *)Z_Malloc((int)f.text.size() + 1);
      memcpy(copy, f.text.data(), f.text.size());
      *buffer = copy;
      return (int32_t)f.text.size();
    }
  }
  return -1;
}

inline void FreeFile(void *buffer) { Z_Free(buffer); }

// Only scripts are served: a JPEG asked for is never there.
inline void NoJpeg(const char *, byte **pic, int32_t *width, int32_t *height) {
  *pic = nullptr;
  *width = *height = 0;
}

// Points an import table's file slots (the JPEG reader's too) at the files above.
inline void Install(rendererImports_t *imports) {
  imports->LoadJPG = NoJpeg;
  imports->FS_ListFiles = ListFiles;
  imports->FS_FreeFileList = FreeFileList;
  imports->FS_ReadFile = ReadFile;
  imports->FS_FreeFile = FreeFile;
}

// Brings up the core and binds the renderer on a back end with the import table the
// tests fill, its files the ones above; adjust may change slots first. Once per
// program: the table must outlive the renderer.
inline const rendererExports_t *BindRenderer(const rendererBackEnd_t *backEnd,
                                             void (*adjust)(rendererImports_t *) = nullptr) {
  static rendererImports_t imports;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "96");
  R_SetBackEnd(backEnd);
  imports = refimports::Imports();
  Install(&imports);
  if (adjust) adjust(&imports);
  return R_GetRefInterface(REF_API_VERSION, &imports);
}

}  // namespace memscripts
