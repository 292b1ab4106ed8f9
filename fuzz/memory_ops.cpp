// Drives the zone, the hunk's temporary memory and the print redirect with a byte
// program: allocations of any size and tag, frees in any order, tag sweeps, string
// copies and printed text. Every block is filled and checked, and the zone chain is
// verified after each input, so a split or merge fault shows as a crash or an abort.
#include <cstdint>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"

namespace {

constexpr int kSlots = 64;

struct slot_t {
  unsigned char *p;
  int size;
  unsigned char fill;
  bool string;
};

slot_t g_slots[kSlots];
char g_redirect[1008];
int g_flushed;

void Flush(const char *text) { g_flushed += (int)strlen(text); }

bool Init() {
  Fuzz_QuietPlatform();
  Harness_InitCore(nullptr, "64");
  return true;
}

const memtag_t kTags[] = {TAG_GENERAL, TAG_PACK, TAG_CLIENTS, TAG_SMALL, TAG_BOTLIB};

void Release(slot_t &s) {
  if (!s.p) {
    return;
  }
  if (!s.string) {
    for (int i = 0; i < s.size; i++) {
      if (s.p[i] != s.fill) {
        __builtin_trap();  // another block's data ran into this one
      }
    }
  }
  Z_Free(s.p);
  s = slot_t{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  size_t at = 0;
  auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };

  Com_BeginRedirect(g_redirect, sizeof(g_redirect), Flush);
  void *temps[8];
  int numTemps = 0;
  while (at < size) {
    const unsigned op = next() % 7;
    slot_t &s = g_slots[next() % kSlots];
    switch (op) {
      case 0:
      case 1: {  // allocate up to 64 KB with a tag
        Release(s);
        const int n = (int)((next() << 8 | next()) & 0xffff);
        const memtag_t tag = kTags[next() % 5];
        s.p = (unsigned char *)Z_TagMalloc(n, tag);
        s.size = n;
        s.fill = (unsigned char)(at & 0xff);
        memset(s.p, s.fill, (size_t)n);
        break;
      }
      case 2:
        Release(s);
        break;
      case 3: {  // copy a string taken from the input
        Release(s);
        char text[64];
        const unsigned len = next() % sizeof(text);
        unsigned i = 0;
        for (; i < len && at < size; i++) {
          text[i] = (char)(next() | 1);
        }
        text[i] = '\0';
        s.p = (unsigned char *)CopyString(text);
        s.string = true;
        break;
      }
      case 4: {  // print input text through the redirect
        char text[300];
        const unsigned len = next() % sizeof(text);
        unsigned i = 0;
        for (; i < len && at < size; i++) {
          text[i] = (char)(next() | 1);
        }
        text[i] = '\0';
        Com_Printf("%s", text);
        break;
      }
      case 5:
        if (numTemps < 8) {
          temps[numTemps++] = Hunk_AllocateTempMemory((int)(next() << 6));
        }
        break;
      default:
        if (numTemps > 0) {
          Hunk_FreeTempMemory(temps[--numTemps]);
        }
        break;
    }
  }
  while (numTemps > 0) {
    Hunk_FreeTempMemory(temps[--numTemps]);
  }
  Com_EndRedirect();
  for (slot_t &s : g_slots) {
    Release(s);
  }
  Com_TouchMemory();
  return 0;
}
