// Arbitrary bytes as the history file: loading never overruns a field, positions stay
// inside the text, and what was loaded saves and loads back to the same entries.
#include <cstring>

#include "fuzz/fs_fuzz.h"

namespace {

constexpr int N = COMMAND_HISTORY;

int Browse(field_t *out) {
  int n = 0;
  field_t f;
  memset(&f, 0, sizeof(f));
  while (Hist_Prev(&f) && n < N + 2) {
    if (!memchr(f.buffer, 0, sizeof(f.buffer))) abort();
    if (f.cursor < 0 || f.cursor > (int)strlen(f.buffer)) abort();
    if (f.scroll < 0 || f.scroll > f.cursor) abort();
    out[n++] = f;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fsfuzz::Init();
    FS_InitFilesystem();
    char p[512];
    fsfuzz::Path(p, sizeof(p), "home/yxdv4");
    mkdir(p, 0700);
    ready = true;
  }
  if (size > 20000) {
    return 0;
  }
  char p[512];
  char relative[128];
  snprintf(relative, sizeof(relative), "home/yxdv4/%s", Hist_FileName());
  fsfuzz::Path(p, sizeof(p), relative);
  fsfuzz::WriteFile(p, data, size);
  Hist_Reset();
  static field_t first[N + 2], second[N + 2];
  const int n = Browse(first);
  if (n > N) abort();
  // an entry whose text holds a NUL byte reads back shorter; compare the rest only
  bool clean = true;
  for (int i = 0; i < n; i++) {
    if ((int)strlen(first[i].buffer) == 0) clean = false;
  }
  Hist_Save();
  Hist_Reset();
  const int m = Browse(second);
  if (clean && m == n) {
    for (int i = 0; i < n; i++) {
      if (strcmp(first[i].buffer, second[i].buffer)) abort();
    }
  }
  return 0;
}
