// Hunk memory: one large block taken from both ends. The permanent end serves level
// data released all at once; the other end serves temporary memory released in
// reverse order. The ends swap roles so that each use grows where it needs room.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/neighbours.h"
#include "common/vm/vm.h"

namespace {

// Serves allocations from one aligned block, counted separately from its start (hk.low) and its
// end (hk.high). hk.permanent and hk.temporary say which bank plays which role, and Hunk_SwapBanks
// exchanges them only while no temporary memory is held. Until Com_InitHunkMemory has run,
// Hunk_Alloc fails and temporary requests go to the zone instead. Hunk_SetMark records both
// permanent levels, Hunk_ClearToMark falls back to them, and Hunk_Clear empties both banks.
constexpr int32_t HUNK_MAGIC = (int32_t)0x89537892u;
constexpr int32_t HUNK_FREE_MAGIC = (int32_t)0x89537893u;

struct hunkUsed_t {
  // Permanent level saved by Hunk_SetMark; 0 counts as no mark.
  int32_t mark;
  int32_t permanent;
  // A level measured from the bank's end, not a separate count: permanent 128 and temp 168 mean 40
  // temporary bytes. Equal values mean none.
  int32_t temp;
  // Highest temp level so far; only Hunk_Clear lowers it.
  int32_t tempHighwater;
};

struct hunkHeader_t {
  int32_t magic;
  int32_t size;  // the whole allocation, header included
};
static_assert(sizeof(hunkHeader_t) == 8, "temporary memory header is 8 bytes");

struct hunkState_t {
  unsigned char *raw;   // the block as allocated
  unsigned char *data;  // its first 64-byte aligned address
  int32_t total;
  hunkUsed_t low;
  hunkUsed_t high;
  hunkUsed_t *permanent;
  hunkUsed_t *temporary;
};

// The role pointers refer to the object itself, so they are valid even before the block exists.
hunkState_t hk = {nullptr, nullptr, 0, {}, {}, &hk.low, &hk.high};

inline bool Hunk_TempInUse(void) { return hk.temporary->temp != hk.temporary->permanent; }

void Hunk_SwapBanks(void) {
  // Live temporary blocks are freed through hk.temporary, so changing roles now would look for
  // them in the wrong bank.
  if (Hunk_TempInUse()) {
    return;
  }
  // the side whose temporary use reached further goes to permanent allocations
  if (hk.temporary->tempHighwater - hk.temporary->permanent >
      hk.permanent->tempHighwater - hk.permanent->permanent) {
    hunkUsed_t *swap = hk.temporary;
    hk.temporary = hk.permanent;
    hk.permanent = swap;
  }
}

}  // namespace

void Com_InitHunkMemory(void) {
  if (hk.data) {
    return;
  }
  // The start-up registers the size with the program's own default and minimum (the
  // dedicated server needs less); only a caller that did not gets the client's.
  cvar_t *cv = Cvar_FindVar("com_hunkMegs");
  if (!cv) {
    cv = Cvar_Get("com_hunkMegs", "128", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_CheckRange(cv, "64", nullptr, CV_INTEGER);
  }
  Cvar_SetDescription(cv, "The size of the hunk memory segment");
  const int megs = cv->integer;
  const int32_t total = Com_MegabytesToBytes(megs, "com_hunkMegs");
  // The extra 63 bytes let the start move up to a 64-byte boundary without losing usable size:
  // from 0x1010 it moves 48 bytes to 0x1040.
  unsigned char *raw = (unsigned char *)calloc(1, (size_t)total + 63);
  if (!raw) {
    Com_Error(ERR_FATAL, "Hunk data failed to allocate %i megs", megs);
  }
  hk.raw = raw;
  hk.data = (unsigned char *)(((uintptr_t)raw + 63) & ~(uintptr_t)63);
  hk.total = total;
  Hunk_Clear();
}

// The preference only permits a swap; the high-water comparison still decides, so the memory may
// come from the other end. The result is zeroed and aligned in steps of 64 bytes from its end of
// the block.
void *Hunk_Alloc(int size, ha_pref preference) {
  if (!hk.data) {
    Com_Error(ERR_FATAL, "Hunk_Alloc: Hunk memory system not initialized");
  }
  if (size < 0) {
    Com_Error(ERR_DROP, "Hunk_Alloc: bad size %i", size);
  }
  if (!Hunk_TempInUse()) {
    if ((preference == HUNK_PREF_LOW && hk.permanent == &hk.high) ||
        (preference == HUNK_PREF_HIGH && hk.permanent == &hk.low) ||
        preference == HUNK_PREF_DONTCARE) {
      Hunk_SwapBanks();
    }
  }
  // 64-bit sums: a size near the 32-bit limit must fail, not wrap
  const int64_t rounded = ((int64_t)size + 63) & ~(int64_t)63;
  // temp includes permanent, so the two temp levels cover everything in use.
  if ((int64_t)hk.low.temp + hk.high.temp + rounded > hk.total) {
    Com_Error(ERR_DROP,
              "Hunk_Alloc failed on %i - try increasing com_hunkMegs value and restart your game.",
              rounded > INT32_MAX ? size : (int)rounded);
  }
  const int32_t bytes = (int32_t)rounded;
  hunkUsed_t *end = hk.permanent;
  unsigned char *buf;
  if (end == &hk.low) {
    buf = hk.data + end->permanent;
    end->permanent += bytes;
  } else {
    // The high bank grows downward, so the level rises first and the block starts at the new edge.
    end->permanent += bytes;
    buf = hk.data + hk.total - end->permanent;
  }
  // Keeps the bank free of temporary use, which Hunk_TempInUse and the next swap depend on.
  end->temp = end->permanent;
  // Needed because releasing memory only moves levels and leaves old contents behind.
  memset(buf, 0, (size_t)bytes);
  return buf;
}

void *Hunk_AllocateTempMemory(int size) {
  if (!hk.data) {
    // Hunk_FreeTempMemory picks the allocator by the same test, so a block taken before
    // initialization must be freed before it too.
    return Z_Malloc(size);
  }
  if (size < 0) {
    Com_Error(ERR_DROP, "Hunk_AllocateTempMemory: bad size %i", size);
  }
  Hunk_SwapBanks();
  // Rounds to 8 and adds the header: 10 bytes become 16 + 8 = 24.
  const int64_t whole = (((int64_t)size + 7) & ~(int64_t)7) + (int64_t)sizeof(hunkHeader_t);
  if ((int64_t)hk.temporary->temp + hk.permanent->permanent + whole > hk.total) {
    Com_Error(ERR_DROP,
              "Hunk_AllocateTempMemory: failed on %i - try increasing com_hunkMegs value and "
              "restart your game.",
              whole > INT32_MAX ? size : (int)whole);
  }
  const int32_t bytes = (int32_t)whole;
  hunkUsed_t *end = hk.temporary;
  hunkHeader_t *hdr;
  if (end == &hk.low) {
    hdr = (hunkHeader_t *)(hk.data + end->temp);
    end->temp += bytes;
  } else {
    end->temp += bytes;
    hdr = (hunkHeader_t *)(hk.data + hk.total - end->temp);
  }
  if (end->temp > end->tempHighwater) {
    end->tempHighwater = end->temp;
  }
  hdr->magic = HUNK_MAGIC;
  hdr->size = bytes;
  // The contents are not cleared, unlike those from Hunk_Alloc.
  return hdr + 1;
}

void Hunk_FreeTempMemory(void *buf) {
  if (!hk.data) {
    Z_Free(buf);
    return;
  }
  hunkHeader_t *hdr = (hunkHeader_t *)buf - 1;
  // a pointer from outside the hunk has no header to read
  if ((unsigned char *)hdr < hk.data ||
      (unsigned char *)hdr > hk.data + hk.total - sizeof(hunkHeader_t) ||
      hdr->magic != HUNK_MAGIC) {
    Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
  }
  // Makes a second free of the same block fail the magic check while the header is not
  // overwritten.
  hdr->magic = HUNK_FREE_MAGIC;
  hunkUsed_t *end = hk.temporary;
  unsigned char *last;
  if (end == &hk.low) {
    // In the low bank the newest block ends at the level, so its own size is needed to find its
    // start; in the high bank its header sits right at the edge.
    last = hk.data + end->temp - hdr->size;
  } else {
    last = hk.data + hk.total - end->temp;
  }
  if ((unsigned char *)hdr == last) {
    end->temp -= hdr->size;
  } else {
    // The space stays taken until the bank's temporary memory is cleared as a whole.
    Com_Printf("Hunk_FreeTempMemory: not the final block\n");
  }
}

void Hunk_ClearTempMemory(void) {
  if (hk.data) {
    hk.temporary->temp = hk.temporary->permanent;
  }
}

void Hunk_Clear(void) {
  // These shut down before the levels drop, while any hunk memory they use is still reserved.
  Com_ClientShutdownModules();
  SV_StopGameModule();
  Com_ClientStopCinematics();
  memset(&hk.low, 0, sizeof(hk.low));
  memset(&hk.high, 0, sizeof(hk.high));
  hk.permanent = &hk.low;
  hk.temporary = &hk.high;
  Com_Printf("Hunk_Clear: reset the hunk ok\n");
  VM_FreeAll();
}

void Hunk_SetMark(void) {
  hk.low.mark = hk.low.permanent;
  hk.high.mark = hk.high.permanent;
}

void Hunk_ClearToMark(void) {
  // Temporary blocks go as well, since temp must not stay above a lowered permanent level by
  // accident.
  hk.low.permanent = hk.low.temp = hk.low.mark;
  hk.high.permanent = hk.high.temp = hk.high.mark;
}

// A mark set on an empty hunk reads as false, since both levels were 0.
bool Hunk_CheckMark(void) { return hk.low.mark || hk.high.mark; }

int Hunk_MemoryRemaining(void) {
  const int lowUsed = hk.low.permanent > hk.low.temp ? hk.low.permanent : hk.low.temp;
  const int highUsed = hk.high.permanent > hk.high.temp ? hk.high.permanent : hk.high.temp;
  return hk.total - (lowUsed + highUsed);
}

void Hunk_PrintMeminfo(void) {
  Com_Printf("%8i bytes total hunk\n", hk.total);
  Com_Printf("\n");
  Com_Printf("%8i low mark\n", hk.low.mark);
  Com_Printf("%8i low permanent\n", hk.low.permanent);
  if (hk.low.temp != hk.low.permanent) {
    Com_Printf("%8i low temp\n", hk.low.temp);
  }
  Com_Printf("%8i low tempHighwater\n", hk.low.tempHighwater);
  Com_Printf("\n");
  Com_Printf("%8i high mark\n", hk.high.mark);
  Com_Printf("%8i high permanent\n", hk.high.permanent);
  if (hk.high.temp != hk.high.permanent) {
    Com_Printf("%8i high temp\n", hk.high.temp);
  }
  Com_Printf("%8i high tempHighwater\n", hk.high.tempHighwater);
  Com_Printf("\n");
  // Permanent use only; temporary use has its own lines above.
  Com_Printf("%8i total hunk in use\n", hk.low.permanent + hk.high.permanent);
  int unused = 0;
  // Room that temporary use once reached beyond today's permanent level: high water 4096 and
  // permanent 1024 give 3072.
  if (hk.low.tempHighwater > hk.low.permanent) {
    unused += hk.low.tempHighwater - hk.low.permanent;
  }
  if (hk.high.tempHighwater > hk.high.permanent) {
    unused += hk.high.tempHighwater - hk.high.permanent;
  }
  Com_Printf("%8i unused highwater\n", unused);
  Com_Printf("\n");
}
