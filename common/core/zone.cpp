// Zone memory: the tagged general-purpose heap. A small zone in a static block serves
// short strings and command records, the main zone everything else; both grow by
// segments from the C heap. Blocks carry guard words, free blocks sit on three
// size-classed lists and merge with free neighbours.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"

namespace {

// Hands out memory by searching size-classed free lists, splitting what it finds and adding a
// segment when nothing fits. All blocks of a zone form a circular list closed by the zone's
// blocklist, which lets Z_Free find neighbours and merge them; two neighbouring free blocks never
// remain. Only free blocks are on the free lists, linked through their own user bytes. The tag
// chooses the zone both when allocating and when freeing, so it must not change in between. There
// is no locking, so callers must not use a zone from several threads at once.
struct zoneBlock_t {
  zoneBlock_t *next;  // address order
  zoneBlock_t *prev;
  int32_t size;  // header and trailer included
  int32_t tag;   // TAG_FREE for a free block
  int32_t id;    // ZONEID, or -ZONEID for a sentinel
  int32_t pad;
};
// Holds only with 8-byte pointers: two of them and four 32-bit fields. User data starts right
// behind the header.
static_assert(sizeof(zoneBlock_t) == 32, "zone block header is 32 bytes");
static_assert(offsetof(zoneBlock_t, size) == 16 && offsetof(zoneBlock_t, tag) == 20 &&
                  offsetof(zoneBlock_t, id) == 24,
              "zone block header layout");

// A free block keeps its free-list links in the first bytes of its user data.
struct freeLinks_t {
  zoneBlock_t *prev;
  zoneBlock_t *next;
};

// A free-list head: a dummy block followed by its links, laid out like a free block.
struct freeHead_t {
  // Z_Links steps over one header to find the links, so nothing may come between these two fields.
  zoneBlock_t block;
  freeLinks_t links;
};

// Sits at the start of the memory it manages; the first block follows at ZONE_RECORD.
struct zone_t {
  int32_t size;  // all segments and their headers
  int32_t used;  // used block sizes plus 32 per added segment
  zoneBlock_t blocklist;
  freeHead_t freeSmall, freeMedium, freeLarge;
  const char *name;
};

// A freed block needs 48 bytes, 32 for the header and 16 for the links. Without this floor, a
// request of 0 bytes would round to 40.
constexpr int MIN_BLOCK = 56;
// A smaller remainder stays part of the allocated block instead of becoming a free one.
constexpr int MIN_FRAGMENT = 64;
constexpr int SEGMENT_GRANULE = 2 * 1024 * 1024;
constexpr int ZONE_RECORD = (int)((sizeof(zone_t) + 15) & ~(size_t)15);
constexpr int SMALL_ZONE_BYTES = 512 * 1024;
// The largest request whose block and segment sizes still fit a signed 32-bit count.
constexpr int MAX_REQUEST = INT_MAX - SEGMENT_GRANULE - 64;

// Indexed by tag, so the order must follow the tag values.
const char *const tagNames[TAG_COUNT] = {"FREE",        "GENERAL",    "PACK",     "SEARCH-PATH",
                                         "SEARCH-PACK", "SEARCH-DIR", "BOTLIB",   "RENDERER",
                                         "CLIENTS",     "SMALL",      "STATIC"};

// Imitates an allocated block, so Z_Free can step back from text to a valid header and recognise
// TAG_STATIC.
struct staticString_t {
  zoneBlock_t hdr;
  char text[8];
};
static_assert(sizeof(staticString_t) == 40, "static string block is 40 bytes");

#define DV_STATIC_STRING(s) {{nullptr, nullptr, 40, TAG_STATIC, ZONEID, 0}, s}
// Index 0 is the empty string; digit d is at d + 1.
staticString_t staticStrings[11] = {
    DV_STATIC_STRING(""),  DV_STATIC_STRING("0"), DV_STATIC_STRING("1"), DV_STATIC_STRING("2"),
    DV_STATIC_STRING("3"), DV_STATIC_STRING("4"), DV_STATIC_STRING("5"), DV_STATIC_STRING("6"),
    DV_STATIC_STRING("7"), DV_STATIC_STRING("8"), DV_STATIC_STRING("9")};
#undef DV_STATIC_STRING

struct zoneState_t {
  zone_t *smallZone;
  zone_t *mainZone;
};

zoneState_t zs;
alignas(64) unsigned char smallZoneBlock[SMALL_ZONE_BYTES];

// Valid only for a free block or a list head; in a used block these bytes belong to the caller.
inline freeLinks_t *Z_Links(zoneBlock_t *b) { return (freeLinks_t *)(b + 1); }

inline bool Z_IsSentinel(const zoneBlock_t *b) { return b->size == 0 && b->id == -ZONEID; }

// Where the block after b should start: a segment sentinel is a bare header.
inline const unsigned char *Z_BlockEnd(const zoneBlock_t *b) {
  return (const unsigned char *)b + (Z_IsSentinel(b) ? (int)sizeof(zoneBlock_t) : b->size);
}

// The limits must agree with the starting list in Z_SearchFree, or blocks that fit would be
// overlooked.
freeHead_t *Z_FreeListFor(zone_t *zone, int size) {
  if (size <= 64) {
    return &zone->freeSmall;
  }
  if (size <= 128) {
    return &zone->freeMedium;
  }
  return &zone->freeLarge;
}

// An empty list points at itself, so inserting and removing need no null checks.
void Z_InitFreeHead(freeHead_t *h) {
  memset(h, 0, sizeof(*h));
  h->block.tag = TAG_FREE;
  h->links.prev = &h->block;
  h->links.next = &h->block;
}

// The size picks the list, so it must be final before the call. New blocks go to the front and are
// found first.
void Z_InsertFree(zone_t *zone, zoneBlock_t *b) {
  zoneBlock_t *head = &Z_FreeListFor(zone, b->size)->block;
  freeLinks_t *l = Z_Links(b);
  l->prev = head;
  l->next = Z_Links(head)->next;
  Z_Links(l->next)->prev = b;
  Z_Links(head)->next = b;
}

void Z_RemoveFree(zoneBlock_t *b) {
  freeLinks_t *l = Z_Links(b);
  Z_Links(l->prev)->next = l->next;
  Z_Links(l->next)->prev = l->prev;
}

void Z_InitZone(zone_t *zone, int size, const char *name) {
  memset(zone, 0, sizeof(*zone));
  zone->name = name;
  // the whole block is under the zone's control, so meminfo and Z_AvailableMemory
  // report it from the start
  zone->size = size;
  zone->blocklist.size = 0;
  // Any tag but TAG_FREE keeps Z_Free from merging a block with the list head.
  zone->blocklist.tag = TAG_GENERAL;
  zone->blocklist.id = -ZONEID;
  Z_InitFreeHead(&zone->freeSmall);
  Z_InitFreeHead(&zone->freeMedium);
  Z_InitFreeHead(&zone->freeLarge);

  // Everything behind the zone record starts as one free block, linked both ways to the list head.
  zoneBlock_t *first = (zoneBlock_t *)((unsigned char *)zone + ZONE_RECORD);
  zone->blocklist.next = first;
  zone->blocklist.prev = first;
  first->next = &zone->blocklist;
  first->prev = &zone->blocklist;
  first->size = size - ZONE_RECORD;
  first->tag = TAG_FREE;
  first->id = ZONEID;
  Z_InsertFree(zone, first);
}

// TAG_SMALL is the only tag served by the small zone.
zone_t *Z_ZoneFor(int tag) { return tag == TAG_SMALL ? zs.smallZone : zs.mainZone; }

zoneBlock_t *Z_SearchFree(zone_t *zone, int size) {
  freeHead_t *lists[3] = {&zone->freeSmall, &zone->freeMedium, &zone->freeLarge};
  // Lists of smaller classes cannot hold a fit and are skipped. Within a list the first block
  // large enough is taken, not the tightest.
  int start = size <= 64 ? 0 : (size <= 128 ? 1 : 2);
  for (int i = start; i < 3; i++) {
    zoneBlock_t *head = &lists[i]->block;
    for (zoneBlock_t *b = Z_Links(head)->next; b != head; b = Z_Links(b)->next) {
      if (b->size >= size) {
        return b;
      }
    }
  }
  return nullptr;
}

// Returns the new block without putting it on a free list, so Z_TagMalloc must not unlink it.
// Sizes round up to whole 2 MiB units: 3000000 bytes give 4194304, plus 32 for the sentinel.
zoneBlock_t *Z_AddSegment(zone_t *zone, int blockSize) {
  const int64_t segSize =
      ((int64_t)blockSize + SEGMENT_GRANULE - 1) / SEGMENT_GRANULE * SEGMENT_GRANULE;
  unsigned char *mem = nullptr;
  // The zone's total is a signed 32-bit count; a segment that would overflow it is treated like a
  // failed allocation.
  if ((int64_t)zone->size + segSize + 32 <= INT_MAX) {
    mem = (unsigned char *)calloc(1, (size_t)segSize + 32);
  }
  if (!mem) {
    Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone",
              (int)segSize, zone->name);
  }
  zoneBlock_t *sentinel = (zoneBlock_t *)mem;
  zoneBlock_t *block = sentinel + 1;
  zoneBlock_t *last = zone->blocklist.prev;

  sentinel->size = 0;
  // Not free, so blocks of separate segments never merge across the gap between them.
  sentinel->tag = TAG_GENERAL;
  sentinel->id = -ZONEID;
  sentinel->prev = last;
  sentinel->next = block;
  last->next = sentinel;

  block->size = (int)segSize;
  block->tag = TAG_FREE;
  block->id = ZONEID;
  block->prev = sentinel;
  block->next = &zone->blocklist;
  zone->blocklist.prev = block;

  zone->size += (int)segSize + 32;
  // The sentinel counts as used, so Z_AvailableMemory does not offer it.
  zone->used += 32;
  return block;
}

struct zoneStats_t {
  int segments;
  int usedBlocks, usedBytes;
  int botlibBytes, rendererBytes;
  int freeBlocks, freeBytes;
  int largestFree, smallestFree;
};

// Gathers the totals and checks the links on the way. Damage is only printed here, while
// Com_TouchMemory makes it fatal.
void Z_ZoneReport(zone_t *zone, bool details, zoneStats_t *st) {
  memset(st, 0, sizeof(*st));
  // The zone's original area has no sentinel, so it is counted beforehand.
  st->segments = 1;
  st->smallestFree = INT_MAX;
  for (zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next) {
    if (Z_IsSentinel(b)) {
      st->segments++;
      if (details) {
        Com_Printf("---------- %s zone segment #%i ----------\n", zone->name, st->segments);
      }
    } else {
      if (details) {
        if (b->tag >= 0 && b->tag < TAG_COUNT) {
          Com_Printf("block:%p  size:%8i  tag: %s\n", (void *)b, b->size, tagNames[b->tag]);
        } else {
          Com_Printf("block:%p  size:%8i  tag: %i\n", (void *)b, b->size, b->tag);
        }
      }
      if (b->tag != TAG_FREE) {
        st->usedBlocks++;
        st->usedBytes += b->size;
        if (b->tag == TAG_BOTLIB) {
          st->botlibBytes += b->size;
        } else if (b->tag == TAG_RENDERER) {
          st->rendererBytes += b->size;
        }
      } else {
        st->freeBlocks++;
        st->freeBytes += b->size;
        if (b->size > st->largestFree) {
          st->largestFree = b->size;
        }
        if (b->size < st->smallestFree) {
          st->smallestFree = b->size;
        }
      }
    }
    // The last block is followed by the list head, which does not touch it in memory, so the
    // checks below do not apply.
    if (b->next == &zone->blocklist) {
      break;
    }
    if (Z_BlockEnd(b) != (unsigned char *)b->next && !Z_IsSentinel(b->next)) {
      Com_Printf("ERROR: block size does not touch the next block\n");
    }
    if (b->next->prev != b) {
      Com_Printf("ERROR: next block doesn't have proper back link\n");
    }
    if (b->tag == TAG_FREE && b->next->tag == TAG_FREE) {
      Com_Printf("ERROR: two consecutive free blocks\n");
    }
  }
}

}  // namespace

int Com_MegabytesToBytes(int megs, const char *what) {
  // 2047 megabytes leave room for the hunk's alignment slack and a zone's first segment
  if (megs < 1 || megs > 2047) {
    Com_Error(ERR_FATAL, "%s %i is out of range: 1 to 2047 megabytes fit", what, megs);
  }
  // 2047 gives 2146435072, just inside a signed 32-bit int; 2048 would overflow.
  return megs * 1024 * 1024;
}

void Com_InitSmallZoneMemory(void) {
  if (zs.smallZone) {
    return;
  }
  memset(smallZoneBlock, 0, sizeof(smallZoneBlock));
  zs.smallZone = (zone_t *)smallZoneBlock;
  Z_InitZone(zs.smallZone, SMALL_ZONE_BYTES, "small");
}

void Com_InitZoneMemory(void) {
  if (zs.mainZone) {
    return;
  }
  cvar_t *cv = Cvar_Get("com_zoneMegs", "12", CVAR_ARCHIVE | CVAR_LATCH);
  Cvar_CheckRange(cv, "1", nullptr, CV_INTEGER);
  const int megs = cv->integer < 1 ? 1 : cv->integer;
  const int bytes = Com_MegabytesToBytes(megs, "com_zoneMegs");
  void *mem = calloc(1, (size_t)bytes);
  if (!mem) {
    Com_Error(ERR_FATAL, "Zone data failed to allocate %i megs", megs);
  }
  zs.mainZone = (zone_t *)mem;
  Z_InitZone(zs.mainZone, bytes, "main");
}

// The memory is not cleared and may still hold the 0xaa fill of an earlier Z_Free.
void *Z_TagMalloc(int size, memtag_t tag) {
  if (tag == TAG_FREE) {
    Com_Error(ERR_FATAL, "Z_TagMalloc: tried to use with TAG_FREE");
  }
  if (size < 0 || size > MAX_REQUEST) {
    Com_Error(ERR_DROP, "Z_TagMalloc: bad allocation size %i", size);
  }
  zone_t *zone = Z_ZoneFor(tag);
  if (!zone) {
    Com_Error(ERR_FATAL, "Z_TagMalloc: the %s zone is not set up",
              tag == TAG_SMALL ? "small" : "main");
  }
  // Adds 32 for the header and 4 for the trailing guard, then rounds up to 8: 100 bytes need a
  // block of 136.
  const int blockSize = size <= 15 ? MIN_BLOCK : (size + 36 + 7) & ~7;

  zoneBlock_t *b = Z_SearchFree(zone, blockSize);
  if (!b) {
    b = Z_AddSegment(zone, blockSize);
  } else {
    Z_RemoveFree(b);
  }

  const int extra = b->size - blockSize;
  // For a block of 136, a free one of 200 leaves 64 and is split; one of 192 leaves 56 and is
  // handed out whole. The remainder needs no merging, since the neighbour of a free block is never
  // free.
  if (extra >= MIN_FRAGMENT) {
    zoneBlock_t *rest = (zoneBlock_t *)((unsigned char *)b + blockSize);
    rest->size = extra;
    rest->tag = TAG_FREE;
    rest->id = ZONEID;
    rest->prev = b;
    rest->next = b->next;
    rest->next->prev = rest;
    b->next = rest;
    b->size = blockSize;
    Z_InsertFree(zone, rest);
  }

  zone->used += b->size;
  b->tag = tag;
  b->id = ZONEID;
  const int32_t trailer = ZONEID;
  // The guard goes at the end of the final size, where Z_Free looks for it, so this must follow
  // the split.
  memcpy((unsigned char *)b + b->size - 4, &trailer, 4);
  return b + 1;
}

void *Z_Malloc(int size) {
  void *p = Z_TagMalloc(size, TAG_GENERAL);
  memset(p, 0, (size_t)size);
  return p;
}

void *Z_SmallMalloc(int size) { return Z_TagMalloc(size, TAG_SMALL); }

void Z_Free(void *ptr) {
  if (!ptr) {
    Com_Error(ERR_DROP, "Z_Free: NULL pointer");
  }
  zoneBlock_t *b = (zoneBlock_t *)ptr - 1;
  if (b->id != ZONEID) {
    Com_Error(ERR_FATAL, "Z_Free: freed a pointer without ZONEID");
  }
  // The tag survives in the old header even after a merge, so a second free is noticed until those
  // bytes are reused.
  if (b->tag == TAG_FREE) {
    Com_Error(ERR_FATAL, "Z_Free: freed a freed pointer");
  }
  // Must come before the guard check, because static strings carry no guard.
  if (b->tag == TAG_STATIC) {
    return;
  }
  int32_t trailer;
  memcpy(&trailer, (unsigned char *)b + b->size - 4, 4);
  if (trailer != ZONEID) {
    Com_Error(ERR_FATAL, "Z_Free: memory block wrote past end");
  }

  // The zone has to be found before the tag is overwritten with TAG_FREE, which would always lead
  // to the main zone.
  zone_t *zone = Z_ZoneFor(b->tag);
  zone->used -= b->size;
  // Covers the guard too, and must run before Z_InsertFree writes its links into the same bytes.
  memset(ptr, 0xaa, (size_t)b->size - sizeof(zoneBlock_t));
  b->tag = TAG_FREE;

  // Merging backward makes the earlier header the block's header. Sentinels and the list head are
  // never TAG_FREE, so both merges stop at a segment's edge.
  zoneBlock_t *other = b->prev;
  if (other->tag == TAG_FREE) {
    Z_RemoveFree(other);
    other->size += b->size;
    other->next = b->next;
    other->next->prev = other;
    b = other;
  }
  other = b->next;
  if (other->tag == TAG_FREE) {
    Z_RemoveFree(other);
    b->size += other->size;
    b->next = other->next;
    b->next->prev = b;
  }
  // Comes last because the merged size decides the list: 56 joined with 136 makes 192, a large
  // block.
  Z_InsertFree(zone, b);
}

int Z_FreeTags(memtag_t tag) {
  if (tag == TAG_STATIC) {
    Com_Error(ERR_FATAL, "Z_FreeTags( TAG_STATIC )");
  }
  zone_t *zone = Z_ZoneFor(tag);
  if (tag == TAG_FREE || !zone) {
    return 0;  // free blocks are not anybody's to release
  }
  int count = 0;
  zoneBlock_t *b = zone->blocklist.next;
  while (b != &zone->blocklist) {
    // The id test passes over sentinels, which carry TAG_GENERAL and would otherwise match that
    // tag.
    if (b->tag == tag && b->id == ZONEID) {
      zoneBlock_t *before = b->prev;
      const bool mergesBack = before->tag == TAG_FREE;
      Z_Free(b + 1);
      count++;
      // After a backward merge b is no longer a block, so the walk resumes behind the one that
      // absorbed it. Otherwise b is still in the list and its next already skips a merged
      // neighbour.
      b = mergesBack ? before->next : b->next;
    } else {
      b = b->next;
    }
  }
  return count;
}

// A sum over all free space, so a single request of this size may still need a new segment.
int Z_AvailableMemory(void) { return zs.mainZone ? zs.mainZone->size - zs.mainZone->used : 0; }

// The empty string and single digits come back as shared static text, which callers must not write
// to but may pass to Z_Free. "7" gives entry 8.
char *Z_CopyString(const char *in) {
  if (!in[0]) {
    return staticStrings[0].text;
  }
  if (!in[1] && in[0] >= '0' && in[0] <= '9') {
    return staticStrings[in[0] - '0' + 1].text;
  }
  const size_t len = strlen(in);
  if (len >= (size_t)MAX_REQUEST) {
    Com_Error(ERR_DROP, "Z_CopyString: text of %zu characters is too long", len);
  }
  char *out = (char *)Z_SmallMalloc((int)len + 1);
  memcpy(out, in, len + 1);
  return out;
}

char *CopyString(const char *in) { return Z_CopyString(in); }

// Blocks must be freed while their own zone is installed, since Z_Free books them on the current
// main zone. The caller keeps the returned pointer for Z_RestoreMainZone.
void *Z_InstallTestZone(void *memory, int size) {
  zone_t *previous = zs.mainZone;
  zs.mainZone = (zone_t *)memory;
  Z_InitZone(zs.mainZone, size, "main");
  return previous;
}

void Z_RestoreMainZone(void *previous) { zs.mainZone = (zone_t *)previous; }

void Com_TouchMemory(void) {
  zone_t *zone = zs.mainZone;
  if (!zone) {
    return;
  }
  for (zoneBlock_t *b = zone->blocklist.next; b->next != &zone->blocklist; b = b->next) {
    if (Z_BlockEnd(b) != (unsigned char *)b->next) {
      const zoneBlock_t *n = b->next;
      // A gap is allowed only in front of a segment's sentinel.
      if (n->size != 0 || n->id != -ZONEID || n->tag != TAG_GENERAL) {
        Com_Error(ERR_FATAL, "Z_CheckHeap: block size does not touch the next block");
      }
    }
    if (b->next->prev != b) {
      Com_Error(ERR_FATAL, "Z_CheckHeap: next block doesn't have proper back link");
    }
    if (b->tag == TAG_FREE && b->next->tag == TAG_FREE) {
      Com_Error(ERR_FATAL, "Z_CheckHeap: two consecutive free blocks");
    }
  }

  const int start = Sys_Milliseconds();
  // Volatile, so the reads below cannot be optimised away.
  volatile uint32_t sum = 0;
  for (zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next) {
    const uint32_t *words = (const uint32_t *)(b + 1);
    // Negative for a sentinel, whose size is 0, so the loop passes it by. Otherwise one word in
    // every 64 bytes is read.
    const int count = (b->size - (int)sizeof(zoneBlock_t)) / 4;
    uint32_t s = 0;
    for (int i = 0; i < count; i += 16) {
      s += words[i];
    }
    sum = sum + s;
  }
  Com_Printf("Com_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

void Com_Meminfo_f(void) {
  const char *arg = Cmd_Argv(1);
  const bool all = !Y_stricmp(arg, "all");
  const bool mainDetails = all || !Y_stricmp(arg, "main");
  const bool smallDetails = all || !Y_stricmp(arg, "small");

  Hunk_PrintMeminfo();

  zoneStats_t st;
  if (zs.mainZone) {
    Z_ZoneReport(zs.mainZone, mainDetails, &st);
    char segs[32] = "";
    if (st.segments > 1) {
      Com_sprintf(segs, sizeof(segs), " and %i segments", st.segments);
    }
    Com_Printf("%8i bytes total main zone\n\n", zs.mainZone->size);
    Com_Printf("%8i bytes in %i main zone blocks%s\n", st.usedBytes, st.usedBlocks, segs);
    Com_Printf("        %8i bytes in botlib\n", st.botlibBytes);
    Com_Printf("        %8i bytes in renderer\n", st.rendererBytes);
    // The botlib and renderer bytes are already within usedBytes, so the rest is what remains
    // after both.
    Com_Printf("        %8i bytes in other\n", st.usedBytes - st.botlibBytes - st.rendererBytes);
    Com_Printf("        %8i bytes in %i free blocks\n", st.freeBytes, st.freeBlocks);
    if (st.freeBlocks > 1) {
      Com_Printf("        (largest: %i bytes, smallest: %i bytes)\n\n", st.largestFree,
                 st.smallestFree);
    }
  }
  if (zs.smallZone) {
    Z_ZoneReport(zs.smallZone, smallDetails, &st);
    char segs[32] = "";
    if (st.segments > 1) {
      Com_sprintf(segs, sizeof(segs), " and %i segments", st.segments);
    }
    Com_Printf("%8i bytes total small zone\n\n", zs.smallZone->size);
    Com_Printf("%8i bytes in %i small zone blocks%s\n", st.usedBytes, st.usedBlocks, segs);
    Com_Printf("        %8i bytes in %i free blocks\n", st.freeBytes, st.freeBlocks);
    if (st.freeBlocks > 1) {
      Com_Printf("        (largest: %i bytes, smallest: %i bytes)\n\n", st.largestFree,
                 st.smallestFree);
    }
  }
}
