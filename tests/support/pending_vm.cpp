// Weak stand-ins the virtual-machine tests need until their owners land them; any
// real definition replaces these at link time.
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"

namespace {
struct {
  unsigned char *base;
  int size;
  int used;
  int mark;
} pendingHunk;
}  // namespace

__attribute__((weak)) cvar_t *com_developer;

__attribute__((weak)) void Com_InitHunkMemory(void) {
  if (!pendingHunk.base) {
    pendingHunk.size = 96 << 20;
    pendingHunk.base = (unsigned char *)std::calloc(1, (size_t)pendingHunk.size);
  }
}

__attribute__((weak)) void *Hunk_Alloc(int size, ha_pref) {
  size = (size + 63) & ~63;
  if (size < 0 || size > pendingHunk.size - pendingHunk.used) {
    Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", size);
  }
  void *p = pendingHunk.base + pendingHunk.used;
  pendingHunk.used += size;
  std::memset(p, 0, (size_t)size);
  return p;
}

__attribute__((weak)) void Hunk_SetMark(void) { pendingHunk.mark = pendingHunk.used; }
__attribute__((weak)) void Hunk_ClearToMark(void) { pendingHunk.used = pendingHunk.mark; }
__attribute__((weak)) int Hunk_MemoryRemaining(void) { return pendingHunk.size - pendingHunk.used; }

__attribute__((weak)) void NET_Sleep(int) {}
