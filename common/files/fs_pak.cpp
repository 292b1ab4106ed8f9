// pk3 archives: one compact record per archive with a hash table of its members, the
// cache of records across restarts, the parking ring of idle open archives and the
// "pk3cache.dat" file that lets a start-up skip opening archives at all.
#include <cstddef>

#include "common/files/fs_local.h"

// 1,048,576 members and 67,108,864 bytes. Both bounds apply to archives read from disk and to
// records of the cache file, and they keep the size arithmetic below within range.
#define FS_MAX_PAK_MEMBERS (1 << 20)
#define FS_MAX_PAK_BLOCK (64 << 20)

// The head of one "pk3cache.dat" record as it lies in the file (little-endian words);
// the path, names, member entries and CRCs follow.
typedef struct {
  // Counts the terminator and zero padding, and is a multiple of 4.
  uint32_t pathLen;
  // Length of all member names with their terminators, padded to a multiple of 4.
  uint32_t namesLen;
  uint32_t numFiles;
  // Includes slot 0, the feed, which is not stored: a count of 9 is followed by 8 CRCs.
  uint32_t crcCount;
  // Number of bytes after the CRCs that the reader skips; the writer stores 0.
  uint32_t extra;
  uint32_t ctime[2];  // low word first
  uint32_t mtime[2];
  uint32_t size;
} pakCacheHead_t;
// Five words make 20 bytes, the two times 8 each and the size 4, 40 in all. The asserts stop the
// build if a change to the struct would shift the file layout.
static_assert(sizeof(pakCacheHead_t) == 40, "cache record head is 40 bytes");
static_assert(offsetof(pakCacheHead_t, extra) == 16, "cache record layout");
static_assert(offsetof(pakCacheHead_t, ctime) == 20, "cache record layout");
static_assert(offsetof(pakCacheHead_t, mtime) == 28, "cache record layout");
static_assert(offsetof(pakCacheHead_t, size) == 36, "cache record layout");
#define FS_CACHE_RECORD_HEADER ((int)sizeof(pakCacheHead_t))
#define FS_CACHE_MEMBER_SIZE 12  // name offset, size, pos
// Byte offset of a head field; reader and writer both use it, so they cannot disagree on the
// layout.
#define H(field) offsetof(pakCacheHead_t, field)

// Case counts, matching the exact path comparison in FS_LoadPak. The signed char cast gives bytes
// above 127 the same bucket on platforms where plain char is unsigned. For "ab", 97 * 101 + 98 =
// 9895, the upper half adds nothing, and 9895 & 511 is bucket 167.
static int FS_CacheBucket(const char *path) {
  uint32_t h = 0;
  for (const char *s = path; *s; s++) {
    h = h * 101u + (uint32_t)(int32_t)(signed char)*s;
  }
  return (int)((h ^ (h >> 16)) & (FS_CACHE_BUCKETS - 1));
}

bool FS_IsCfgName(const char *lowerName) {
  // Expects a normalised name and compares all of it, so "autoexec.cfg" at the top of an archive
  // matches while "maps/autoexec.cfg" does not.
  if (!strcmp(lowerName, "autoexec.cfg")) {
    return true;
  }
  // decided by the program: the "dedicated" cvar does not exist yet at the first scan
  return !strcmp(lowerName, Com_ConfigName());
}

// Works in place and keeps the length, so name offsets stay valid. Running it again changes
// nothing, which lets names from the cache file pass through it too.
static void FS_NormalizeMemberName(char *s) {
  for (; *s; s++) {
    if (*s == ':' || *s == '\\') {
      *s = '/';
    } else if (*s >= 'A' && *s <= 'Z') {
      *s = (char)(*s - 'A' + 'a');
    }
  }
}

// One zone block: the record, hash table, members, names field, CRC list, path and
// base name. Returns none when the sizes are out of bounds.
static pack_t *FS_AllocPak(const char *path, int numAll, int namesLen, int crcCap) {
  // The hash size is the smallest power of two that holds numAll, from 2 up to 4096: 5 members get
  // 8 slots, 5000 get 4096 and longer chains. A power of two is required because lookups mask with
  // hashSize - 1.
  const int pathLen = (int)strlen(path);
  int hashSize = 2;
  while (hashSize < numAll && hashSize < FS_MAX_HASH_SIZE) {
    hashSize <<= 1;
  }
  // Summed in 64 bits so that large counts cannot wrap before the limits are checked. The last
  // term covers the path and the base name, each with its terminator.
  const int64_t total = (int64_t)sizeof(pack_t) + (int64_t)hashSize * (int64_t)sizeof(fileInPack_t *) +
                        (int64_t)numAll * (int64_t)sizeof(fileInPack_t) + (int64_t)crcCap * 4 +
                        namesLen + 2 * ((int64_t)pathLen + 1);
  if (numAll < 1 || numAll > FS_MAX_PAK_MEMBERS || namesLen < 0 || total > FS_MAX_PAK_BLOCK) {
    return nullptr;
  }
  // A downloaded archive must not exhaust the zone: that failure would end the program.
  if (total > Z_AvailableMemory() / 2) {
    Com_Printf("^3%s: directory too large for the zone memory, archive ignored\n",
               Com_SkipPath(path));
    return nullptr;
  }
  byte *block = (byte *)Z_TagMalloc((int)total, TAG_PACK);
  memset(block, 0, (size_t)total);
  pack_t *pak = (pack_t *)block;
  // Parts are laid out from the strictest alignment to the loosest: pointers, member records,
  // 32-bit words, then text. Text placed earlier could misalign what follows it.
  byte *p = block + sizeof(pack_t);
  pak->hashTable = (fileInPack_t **)p;
  p += (size_t)hashSize * sizeof(fileInPack_t *);
  pak->buildBuffer = (fileInPack_t *)p;
  p += (size_t)numAll * sizeof(fileInPack_t);
  pak->headerLongs = (int32_t *)p;
  p += (size_t)crcCap * 4;
  pak->namesBuf = (char *)p;
  p += namesLen;
  pak->pakFilename = (char *)p;
  memcpy(pak->pakFilename, path, (size_t)pathLen + 1);
  p += pathLen + 1;
  pak->pakBasename = (char *)p;
  const char *slash = strrchr(path, '/');
  Y_strncpyz(pak->pakBasename, slash ? slash + 1 : path, pathLen + 1);
  const int baseLen = (int)strlen(pak->pakBasename);
  // Drops the suffix in either case, so "/q/base/pak0.PK3" gets the base name "pak0".
  if (baseLen >= 4 && !Y_stricmp(pak->pakBasename + baseLen - 4, ".pk3")) {
    pak->pakBasename[baseLen - 4] = '\0';
  }
  pak->hashSize = hashSize;
  pak->numAllFiles = numAll;
  pak->namesLen = namesLen;
  // The zeroed block would read as bucket 0, a valid one; -1 marks a record outside the cache. The
  // stamp of -1 likewise matches no start-up, as the serial is raised before use.
  pak->cacheBucket = -1;
  pak->statStamp = -1;
  pak->pakGamename = "";
  return pak;
}

// Needs just the CRC list, so a new feed is applied without opening the archive. The plain
// checksum leaves out slot 0 and stays the same for any feed; the pure one includes it. The feed
// used is stored so that FS_LoadPak can see when the result is out of date.
static void FS_ComputeChecksums(pack_t *pak) {
  pak->headerLongs[0] = LittleLong(fs.checksumFeed);
  pak->checksum = (int)Com_BlockChecksum(pak->headerLongs + 1, 4 * (pak->numHeaderLongs - 1));
  pak->pureChecksum = (int)Com_BlockChecksum(pak->headerLongs, 4 * pak->numHeaderLongs);
  pak->checksumFeed = fs.checksumFeed;
}

// Names normalised, configuration files taken out of reach, chains built, checksums.
static void FS_FinishPak(pack_t *pak) {
  // Configuration files get no chain, so lookups miss them, but they stay in buildBuffer and their
  // CRCs still count towards the checksums.
  pak->numfiles = 0;
  for (int i = 0; i < pak->numAllFiles; i++) {
    fileInPack_t *f = &pak->buildBuffer[i];
    FS_NormalizeMemberName(f->name);
    if (FS_IsCfgName(f->name)) {
      continue;
    }
    // The hash is taken at the largest table size and then masked, so one hash per name serves
    // archives of any table size; FS_FindInPak masks the same way. A hash of 0xABC in a table of 8
    // falls into slot 4.
    const uint32_t h = Com_HashName(f->name, FS_MAX_HASH_SIZE) & (uint32_t)(pak->hashSize - 1);
    // Put at the head of the chain, so of two members with the same name the later one is found.
    f->next = pak->hashTable[h];
    pak->hashTable[h] = f;
    pak->numfiles++;
  }
  FS_ComputeChecksums(pak);
}

static bool FS_StatArchive(const char *path, int64_t *size, int64_t *mtime, int64_t *ctime) {
  return Sys_FileStat(path, size, mtime, ctime);
}

// Accepts stored (0) and deflated members below the size limit. Both passes of FS_ReadPakFromDisk
// must get the same answers; report is set in the first alone, so a warning is printed once.
static bool FS_UsableEntry(const char *pakName, const char *entry, const unz_file_info64 *info,
                           bool report) {
  if (info->compression_method != 0 && info->compression_method != Z_DEFLATED) {
    if (report) {
      Com_Printf("^3%s|%s: unsupported compression method %i\n", pakName, entry,
                 (int)info->compression_method);
    }
    return false;
  }
  if (info->uncompressed_size >= (ZPOS64_T)FS_MAX_FILE_SIZE) {
    if (report) {
      Com_Printf("^3%s|%s: member of 2 GB or more refused\n", pakName, entry);
    }
    return false;
  }
  return true;
}

static void FS_EntryName(unzFile uf, unz_file_info64 *info, char name[256]) {
  name[0] = '\0';
  if (unzGetCurrentFileInfo64(uf, info, name, 256, nullptr, 0, nullptr, 0) != UNZ_OK) {
    memset(info, 0, sizeof(*info));
    // A zeroed record would pass as a stored, empty member; this method number makes
    // FS_UsableEntry refuse the entry.
    info->compression_method = 0xFFFF;
  }
  name[255] = '\0';  // the reader does not terminate a name that fills the buffer
}

// Walks the archive directory twice: first to count usable members and name bytes, then to fill a
// block of exactly that size. On success the archive stays open and its handle belongs to the
// record; failures after opening close it.
static pack_t *FS_ReadPakFromDisk(const char *zipfile, int64_t size, int64_t mtime, int64_t ctime) {
  const char *pakName = Com_SkipPath(zipfile);
  if (size >= FS_MAX_FILE_SIZE) {
    Com_Printf("^3%s: archives of 2 GB or more are refused\n", pakName);
    return nullptr;
  }
  unzFile uf = unzOpen64(zipfile);
  if (!uf) {
    return nullptr;
  }
  unz_global_info64 gi;
  if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK) {
    unzClose(uf);
    return nullptr;
  }
  char name[256];
  unz_file_info64 info;
  int64_t usable = 0, namesLen = 0;
  int err = unzGoToFirstFile(uf);
  for (uint64_t i = 0; i < gi.number_entry && err == UNZ_OK; i++) {
    FS_EntryName(uf, &info, name);
    if (FS_UsableEntry(pakName, name, &info, true)) {
      usable++;
      namesLen += (int64_t)strlen(name) + 1;
    }
    // No need to go on: the check before the allocation refuses this count.
    if (usable > FS_MAX_PAK_MEMBERS) {
      break;
    }
    err = unzGoToNextFile(uf);
  }
  // Rounded up to a multiple of 4, as the cache reader demands: 13 becomes 16. The block was
  // zeroed, so the padding reads as terminators.
  namesLen = (namesLen + 3) & ~(int64_t)3;
  pack_t *pak = nullptr;
  // An archive without a single usable member is refused here and yields no record.
  if (usable > 0 && usable <= FS_MAX_PAK_MEMBERS && namesLen < FS_MAX_PAK_BLOCK) {
    // Room for the feed in slot 0 plus one CRC per member, the most that can be needed.
    pak = FS_AllocPak(zipfile, (int)usable, (int)namesLen, (int)usable + 1);
  }
  if (!pak) {
    unzClose(uf);
    return nullptr;
  }
  int count = 0, namePos = 0, crcs = 1;
  err = unzGoToFirstFile(uf);
  for (uint64_t i = 0; i < gi.number_entry && err == UNZ_OK && count < usable; i++) {
    FS_EntryName(uf, &info, name);
    if (FS_UsableEntry(pakName, name, &info, false)) {
      const int len = (int)strlen(name);
      if (namePos + len + 1 > pak->namesLen) {
        break;  // the directory changed between the passes
      }
      fileInPack_t *f = &pak->buildBuffer[count++];
      f->name = pak->namesBuf + namePos;
      memcpy(f->name, name, (size_t)len + 1);
      namePos += len + 1;
      // Place of the member in the archive's central directory, kept so that it can be found again
      // without a walk through the entries.
      f->pos = (uint32_t)unzGetOffset(uf);
      f->size = (uint32_t)info.uncompressed_size;
      // Empty members add no CRC, so the list can be shorter than the member list.
      if (info.uncompressed_size != 0) {
        pak->headerLongs[crcs++] = LittleLong((int32_t)info.crc);
      }
    }
    err = unzGoToNextFile(uf);
  }
  // Fewer members than counted means the second pass ended early. The record is not yet in the
  // ring or the cache and holds no handle, so freeing the block is enough.
  if (count != usable) {
    unzClose(uf);
    Z_Free(pak);
    return nullptr;
  }
  pak->numHeaderLongs = crcs;
  pak->handle = uf;
  pak->size = size;
  pak->mtime = mtime;
  pak->ctime = ctime;
  FS_FinishPak(pak);
  return pak;
}

// Returns the cached record if size and both times still match the disk, otherwise reads the
// archive again. The caller does not own the result; the cache or the search path does. Null means
// that the file cannot be stat'ed or is not a usable archive.
pack_t *FS_LoadPak(const char *zipfile) {
  int64_t size = 0, mtime = 0, ctime = 0;
  const int bucket = FS_CacheBucket(zipfile);
  bool statOk = false, statDone = false;
  for (pack_t *p = fs.cacheBuckets[bucket]; p; p = p->cacheNext) {
    if (strcmp(p->pakFilename, zipfile)) {
      continue;
    }
    // A record the cache file gave this very start-up was checked against the disk then.
    const bool fresh = fs.mounting && p->statStamp == fs.startupSerial;
    if (!fresh) {
      statOk = FS_StatArchive(zipfile, &size, &mtime, &ctime);
      statDone = true;
    }
    if (fresh || (statOk && p->size == size && p->mtime == mtime && p->ctime == ctime)) {
      // The record can date from a start-up with another feed; only the checksums depend on it.
      if (p->checksumFeed != fs.checksumFeed) {
        FS_ComputeChecksums(p);
      }
      // Keeps the record through the sweep at the end of the start-up.
      p->touched = 1;
      return p;
    }
    if (p->handleUsed > 0 || FS_PakOnSearchPath(p)) {
      // Files still read from the old record, or the search path still holds it: the
      // last close or the shutdown frees it.
      FS_UncachePak(p);
      break;
    }
    // Out of the chain first, then freed; otherwise the bucket would point to released memory.
    FS_UncachePak(p);
    FS_FreePak(p);
    fs.cacheReleased++;
    fs.totalReleased++;
    break;
  }
  // Already done if a stale record was found above; the values of that stat are used again.
  if (!statDone) {
    statOk = FS_StatArchive(zipfile, &size, &mtime, &ctime);
  }
  if (!statOk) {
    return nullptr;
  }
  pack_t *pak = FS_ReadPakFromDisk(zipfile, size, mtime, ctime);
  if (!pak) {
    return nullptr;
  }
  // The archive was left open by the read and nobody uses it yet, so it joins the idle ones, which
  // may close the oldest of them.
  FS_ParkPak(pak);
  FS_CachePak(pak);
  fs.pakReads++;
  fs.totalReads++;
  return pak;
}

// Goes to the head of its bucket and counts as touched, so a new record survives the sweep of the
// start-up that made it.
static void FS_InsertCache(pack_t *pak) {
  const int bucket = FS_CacheBucket(pak->pakFilename);
  pak->cacheBucket = bucket;
  pak->cachePrev = nullptr;
  pak->cacheNext = fs.cacheBuckets[bucket];
  if (pak->cacheNext) {
    pak->cacheNext->cachePrev = pak;
  }
  fs.cacheBuckets[bucket] = pak;
  pak->touched = 1;
}

// Does nothing for a record already cached. If the stat fails the record stays outside, and
// FS_Shutdown frees it with its search-path node.
void FS_CachePak(pack_t *pak) {
  if (pak->cacheBucket >= 0) {
    return;
  }
  int64_t size, mtime, ctime;
  if (!FS_StatArchive(pak->pakFilename, &size, &mtime, &ctime)) {
    return;
  }
  pak->size = size;
  pak->mtime = mtime;
  pak->ctime = ctime;
  FS_InsertCache(pak);
}

void FS_UncachePak(pack_t *pak) {
  const int bucket = pak->cacheBucket;
  if (bucket < 0) {
    return;
  }
  // The neighbours, or the bucket head, must point back at this record. Unlinking through a broken
  // chain would write to the wrong memory, so a mismatch ends the program.
  if (bucket >= FS_CACHE_BUCKETS || (pak->cachePrev && pak->cachePrev->cacheNext != pak) ||
      (!pak->cachePrev && fs.cacheBuckets[bucket] != pak) ||
      (pak->cacheNext && pak->cacheNext->cachePrev != pak)) {
    Com_Error(ERR_FATAL, "Invalid pak link");
  }
  if (pak->cachePrev) {
    pak->cachePrev->cacheNext = pak->cacheNext;
  } else {
    fs.cacheBuckets[bucket] = pak->cacheNext;
  }
  if (pak->cacheNext) {
    pak->cacheNext->cachePrev = pak->cachePrev;
  }
  pak->cacheNext = pak->cachePrev = nullptr;
  // Marks the record as outside, which makes a second call harmless.
  pak->cacheBucket = -1;
}

void FS_UnparkPak(pack_t *pak) {
  // The ring is circular, so a parked record has a non-null ringNext even when it is alone and
  // points to itself. Null therefore means not parked.
  if (!pak->ringNext) {
    return;
  }
  if (pak->ringNext == pak) {
    fs.ringHead = nullptr;
  } else {
    pak->ringPrev->ringNext = pak->ringNext;
    pak->ringNext->ringPrev = pak->ringPrev;
    if (fs.ringHead == pak) {
      fs.ringHead = pak->ringNext;
    }
  }
  pak->ringNext = pak->ringPrev = nullptr;
  fs.ringCount--;
}

// Puts an open, idle archive at the head of the ring. Records without a handle, such as those from
// the cache file, are ignored, so each ring member has something to close.
void FS_ParkPak(pack_t *pak) {
  if (pak->ringNext || !pak->handle) {
    return;
  }
  while (fs.ringCount >= MAX_PAK_PARKED && fs.ringHead) {
    // The newest is at the head, so the one before it in the circle is the oldest. Closing it
    // frees the system handle but keeps the record usable: FS_ReopenPak opens the file again on
    // demand.
    pack_t *oldest = fs.ringHead->ringPrev;
    FS_UnparkPak(oldest);
    unzClose(oldest->handle);
    oldest->handle = nullptr;
  }
  if (!fs.ringHead) {
    pak->ringNext = pak->ringPrev = pak;
  } else {
    pak->ringNext = fs.ringHead;
    pak->ringPrev = fs.ringHead->ringPrev;
    pak->ringPrev->ringNext = pak;
    fs.ringHead->ringPrev = pak;
  }
  fs.ringHead = pak;
  fs.ringCount++;
}

// Opens the archive again after the ring closed it, or for the first time if the record came from
// the cache file. It does not park the handle.
bool FS_ReopenPak(pack_t *pak) {
  if (pak->handle) {
    return true;
  }
  pak->handle = unzOpen64(pak->pakFilename);
  return pak->handle != nullptr;
}

bool FS_PakOnSearchPath(const pack_t *pak) {
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack == pak) {
      return true;
    }
  }
  return false;
}

// Takes the record out of the ring but not out of a cache chain or the search path; callers must
// see to those first. The one Z_Free also releases the names, tables and path, which share its
// block.
void FS_FreePak(pack_t *pak) {
  FS_UnparkPak(pak);
  if (pak->handle) {
    unzClose(pak->handle);
    pak->handle = nullptr;
  }
  Z_Free(pak);
}

int FS_PakFileChecksum(const char *ospath) {
  // This leaves the archive in the cache, so asking again costs one stat. -1 stands for an archive
  // that could not be loaded.
  pack_t *pak = FS_LoadPak(ospath);
  return pak ? pak->checksum : -1;
}

// fullHash must be the name's hash for FS_MAX_HASH_SIZE, not one already reduced to this archive's
// table. The result points into the record and lasts as long as it does.
const fileInPack_t *FS_FindInPak(const pack_t *pak, const char *name, uint32_t fullHash) {
  for (const fileInPack_t *f = pak->hashTable[fullHash & (uint32_t)(pak->hashSize - 1)]; f;
       f = f->next) {
    if (!FS_FilenameCompare(f->name, name)) {
      return f;
    }
  }
  return nullptr;
}

void FS_ClearTouched(void) {
  for (int b = 0; b < FS_CACHE_BUCKETS; b++) {
    for (pack_t *p = fs.cacheBuckets[b]; p; p = p->cacheNext) {
      p->touched = 0;
      p->referenced = 0;
    }
  }
}

// ---------------------------------------------------------------- the cache file
static bool FS_ReadExact(FILE *f, void *buf, size_t len) { return fread(buf, 1, len, f) == len; }

static bool FS_SkipBytes(FILE *f, int64_t n) {
  if (n <= 0) {
    return true;
  }
  // Seeking past the end succeeds; the next read then fails as a short read.
  return fseeko(f, (off_t)n, SEEK_CUR) == 0;
}

// True means go on, whether the record was loaded or skipped; false ends the reading. Records have
// no marker between them, so after a bad one the start of the next cannot be found. The end of the
// file also shows up as a failed head read.
static bool FS_ReadCachedPak(FILE *f) {
  byte hdr[FS_CACHE_RECORD_HEADER];
  if (!FS_ReadExact(f, hdr, sizeof(hdr))) {
    return false;
  }
  const int32_t pathLen = (int32_t)Com_ReadLE32(hdr + H(pathLen));
  const int32_t namesLen = (int32_t)Com_ReadLE32(hdr + H(namesLen));
  const int32_t numFiles = (int32_t)Com_ReadLE32(hdr + H(numFiles));
  const int32_t crcCount = (int32_t)Com_ReadLE32(hdr + H(crcCount));
  const int32_t extra = (int32_t)Com_ReadLE32(hdr + H(extra));
  const int64_t ctime = (int64_t)((uint64_t)Com_ReadLE32(hdr + H(ctime)) | ((uint64_t)Com_ReadLE32(hdr + H(ctime) + 4) << 32));
  const int64_t mtime = (int64_t)((uint64_t)Com_ReadLE32(hdr + H(mtime)) | ((uint64_t)Com_ReadLE32(hdr + H(mtime) + 4) << 32));
  const int32_t size = (int32_t)Com_ReadLE32(hdr + H(size));
  // Bounds the read into the fixed path buffer below.
  if (pathLen < 1 || pathLen > FS_CACHE_MAX_PATHLEN || (pathLen & 3)) {
    return false;
  }
  // A name takes at least its terminator and at most 256 bytes. numFiles is limited first, so the
  // product stays at or below 268,435,456 and fits an int.
  if (numFiles < 1 || numFiles > FS_MAX_PAK_MEMBERS || namesLen < numFiles || (namesLen & 3) ||
      namesLen > numFiles * 256) {
    return false;
  }
  if (crcCount < 1 || crcCount > numFiles + 1 || extra < 0 || (extra & 3) || size < 0) {
    return false;
  }
  char path[FS_CACHE_MAX_PATHLEN];
  if (!FS_ReadExact(f, path, (size_t)pathLen) || path[pathLen - 1] != '\0') {
    return false;
  }
  // All that follows the path. With 10 members, 120 name bytes and 9 CRC slots that is 120 + 120 +
  // 32 = 272 bytes plus extra.
  const int64_t rest = (int64_t)namesLen + (int64_t)FS_CACHE_MEMBER_SIZE * numFiles + 4ll * (crcCount - 1) + extra;
  int64_t curSize, curMtime, curCtime;
  bool current = path[0] && FS_StatArchive(path, &curSize, &curMtime, &curCtime) &&
                 curSize == size && curMtime == mtime && curCtime == ctime;
  if (current) {
    for (pack_t *p = fs.cacheBuckets[FS_CacheBucket(path)]; p; p = p->cacheNext) {
      if (!strcmp(p->pakFilename, path)) {
        current = false;  // a second record of the same archive
        break;
      }
    }
  }
  if (!current) {
    fs.cacheSkipped++;
    // An outdated record is passed over by its exact length, which leaves the stream at the next
    // head.
    return FS_SkipBytes(f, rest);
  }
  pack_t *pak = FS_AllocPak(path, numFiles, namesLen, crcCount);
  if (!pak) {
    return false;
  }
  // A zero in the last byte guarantees that a name starting anywhere in the field ends inside it;
  // the offset check below relies on this.
  bool ok = FS_ReadExact(f, pak->namesBuf, (size_t)namesLen) && pak->namesBuf[namesLen - 1] == '\0';
  for (int i = 0; ok && i < numFiles; i++) {
    byte e[FS_CACHE_MEMBER_SIZE];
    if (!FS_ReadExact(f, e, sizeof(e))) {
      ok = false;
      break;
    }
    const uint32_t off = Com_ReadLE32(e);
    fileInPack_t *fp = &pak->buildBuffer[i];
    fp->size = Com_ReadLE32(e + 4);
    fp->pos = Com_ReadLE32(e + 8);
    if (off >= (uint32_t)namesLen || fp->size >= (uint32_t)FS_MAX_FILE_SIZE) {
      ok = false;
      break;
    }
    fp->name = pak->namesBuf + off;
  }
  // Starts at 1: slot 0 is filled with the current feed when the checksums are computed.
  for (int i = 1; ok && i < crcCount; i++) {
    byte c[4];
    if (!FS_ReadExact(f, c, 4)) {
      ok = false;
      break;
    }
    pak->headerLongs[i] = (int32_t)Com_ReadLE32(c);
  }
  // The record is neither cached nor open at this point, so the block can simply be freed.
  if (!ok || !FS_SkipBytes(f, extra)) {
    Z_Free(pak);
    return false;
  }
  pak->numHeaderLongs = crcCount;
  FS_FinishPak(pak);
  // The times and size are those recorded, which the stat above confirmed.
  FS_InsertCache(pak);
  pak->size = size;
  pak->mtime = mtime;
  pak->ctime = ctime;
  // Lets FS_LoadPak skip its own stat during this mount. The handle stays null, so the archive
  // itself has not been opened.
  pak->statStamp = fs.startupSerial;
  fs.cacheLoaded++;
  return true;
}

// Runs at most once per process after a success; later start-ups find the records in memory. With
// no file or another header cacheRead stays false, and FS_WriteCacheFile then writes a new file.
void FS_ReadCacheFile(void) {
  if (fs.cacheRead) {
    return;
  }
  char file[FS_MAX_OSPATH + 16];
  Com_sprintf(file, sizeof(file), "%s/%s", fs.homepath->string, FS_CACHE_FILENAME);
  FILE *f = Sys_FOpen(file, "rb");
  if (!f) {
    return;
  }
  static char readBuffer[1 << 18];
  // Must be set before the first read. The buffer is static because the stream uses it until
  // fclose, and 256 KB would be a lot of stack.
  setvbuf(f, readBuffer, _IOFBF, sizeof(readBuffer));
  byte hdr[4];
  if (FS_ReadExact(f, hdr, 4) && Com_ReadLE32(hdr) == (uint32_t)FS_CACHE_HEADER) {
    fs.cacheLoaded = 0;
    while (FS_ReadCachedPak(f)) {
    }
    fs.cacheRead = true;
    Com_Printf("...found %i cached paks\n", fs.cacheLoaded);
  }
  fclose(f);
}

// Frees the records that the last mount did not touch. It must run after mounting, when the
// archives on the search path carry the mark. Records with open members are kept.
void FS_SweepCache(void) {
  for (int b = 0; b < FS_CACHE_BUCKETS; b++) {
    pack_t *next;
    for (pack_t *p = fs.cacheBuckets[b]; p; p = next) {
      // Fetched first, as the record may be freed below.
      next = p->cacheNext;
      if (p->touched || p->handleUsed > 0) {
        continue;
      }
      FS_UncachePak(p);
      FS_FreePak(p);
      fs.cacheReleased++;
      fs.totalReleased++;
    }
  }
}

static bool FS_WriteRecord(FILE *f, const pack_t *pak) {
  const int len = (int)strlen(pak->pakFilename);
  // Rounds up with at least one terminator: 12 and 15 characters both take 16 bytes, 16 take 20.
  const int pathLen = (len / 4) * 4 + 4;
  if (pathLen > FS_CACHE_MAX_PATHLEN || pak->cacheBucket < 0) {
    // Counts as success, so one such record does not make the whole file fail.
    return true;  // never written: the reader would refuse it
  }
  byte hdr[FS_CACHE_RECORD_HEADER];
  Com_WriteLE32(hdr + H(pathLen), (uint32_t)pathLen);
  Com_WriteLE32(hdr + H(namesLen), (uint32_t)pak->namesLen);
  Com_WriteLE32(hdr + H(numFiles), (uint32_t)pak->numAllFiles);
  Com_WriteLE32(hdr + H(crcCount), (uint32_t)pak->numHeaderLongs);
  Com_WriteLE32(hdr + H(extra), 0);
  Com_WriteLE32(hdr + H(ctime), (uint32_t)(uint64_t)pak->ctime);
  Com_WriteLE32(hdr + H(ctime) + 4, (uint32_t)((uint64_t)pak->ctime >> 32));
  Com_WriteLE32(hdr + H(mtime), (uint32_t)(uint64_t)pak->mtime);
  Com_WriteLE32(hdr + H(mtime) + 4, (uint32_t)((uint64_t)pak->mtime >> 32));
  Com_WriteLE32(hdr + H(size), (uint32_t)pak->size);
  if (fwrite(hdr, 1, sizeof(hdr), f) != sizeof(hdr)) {
    return false;
  }
  char path[FS_CACHE_MAX_PATHLEN];
  memset(path, 0, sizeof(path));
  memcpy(path, pak->pakFilename, (size_t)len);
  if (fwrite(path, 1, (size_t)pathLen, f) != (size_t)pathLen ||
      fwrite(pak->namesBuf, 1, (size_t)pak->namesLen, f) != (size_t)pak->namesLen) {
    return false;
  }
  for (int i = 0; i < pak->numAllFiles; i++) {
    const fileInPack_t *fp = &pak->buildBuffer[i];
    byte e[FS_CACHE_MEMBER_SIZE];
    // Stored as an offset into the names field, since the pointer has no meaning in another
    // process.
    Com_WriteLE32(e, (uint32_t)(fp->name - pak->namesBuf));
    Com_WriteLE32(e + 4, fp->size);
    Com_WriteLE32(e + 8, fp->pos);
    if (fwrite(e, 1, sizeof(e), f) != sizeof(e)) {
      return false;
    }
  }
  for (int i = 1; i < pak->numHeaderLongs; i++) {
    byte c[4];
    Com_WriteLE32(c, (uint32_t)pak->headerLongs[i]);
    if (fwrite(c, 1, 4, f) != 4) {
      return false;
    }
  }
  return true;
}

// Rewrites the file if it was not read in this process, if more than 7 archives were read,
// released or skipped, or if the last attempt failed. Five reads, two skips and one release make 8
// and trigger a write; 7 changes do not.
void FS_WriteCacheFile(void) {
  if (!fs.searchpaths) {
    return;
  }
  const int changes = fs.pakReads + fs.cacheSkipped + fs.cacheReleased;
  if (!fs.cacheRead) {
    Com_DPrintf("synced FS cache on startup\n");
  } else if (changes > 7) {
    Com_DPrintf("synced FS cache on readed=%i, released=%i, skipped=%i\n", fs.pakReads,
                fs.cacheReleased, fs.cacheSkipped);
  } else if (!fs.cacheWriteFailed) {
    return;
  }
  char file[FS_MAX_OSPATH + 16];
  Com_sprintf(file, sizeof(file), "%s/%s", fs.homepath->string, FS_CACHE_FILENAME);
  FILE *f = Sys_FOpen(file, "wb");
  if (!f) {
    // The first attempt may fail because the directory does not exist yet, so it is created and
    // the open tried once more.
    FS_CreatePath(file);
    f = Sys_FOpen(file, "wb");
  }
  bool ok = f != nullptr;
  if (ok) {
    byte hdr[4];
    Com_WriteLE32(hdr, (uint32_t)FS_CACHE_HEADER);
    ok = fwrite(hdr, 1, 4, f) == 4;
    // Covers archives on the search path alone; other records still in memory are left out.
    for (const searchpath_t *sp = fs.searchpaths; ok && sp; sp = sp->next) {
      if (sp->pack) {
        ok = FS_WriteRecord(f, sp->pack);
      }
    }
    // Buffered data may reach the disk only now, so a failed close counts as a failed write.
    if (fclose(f) != 0) {
      ok = false;
    }
  }
  fs.cacheWriteFailed = !ok;
  if (ok) {
    // Memory now holds what the file does, so later start-ups need not read it.
    fs.cacheRead = true;
    fs.pakReads = fs.cacheSkipped = fs.cacheReleased = 0;
    fs.cacheWrites++;
  }
}

void FS_GetStats(fsStats_t *out) {
  // Running totals since the last FS_ResetCache, unlike the skipped count, which each successful
  // write sets back to zero.
  out->pakReads = fs.totalReads;
  out->cachedLoaded = fs.cacheLoaded;
  out->cachedSkipped = fs.cacheSkipped;
  out->released = fs.totalReleased;
  out->parked = fs.ringCount;
  out->cacheWrites = fs.cacheWrites;
}

// Returns the cache to its state before the first start-up. It does not look at the search path,
// so it must run after FS_Shutdown, or nodes would keep pointers to freed records. Records with
// open members stay cached.
void FS_ResetCache(void) {
  for (int b = 0; b < FS_CACHE_BUCKETS; b++) {
    pack_t *next;
    for (pack_t *p = fs.cacheBuckets[b]; p; p = next) {
      next = p->cacheNext;
      if (p->handleUsed > 0) {
        continue;
      }
      FS_UncachePak(p);
      FS_FreePak(p);
    }
  }
  fs.cacheRead = false;
  fs.cacheWriteFailed = false;
  // Without a remembered folder, the next start-up that finds no default.cfg is fatal.
  fs.lastValidSet = false;
  fs.fallbackFlag = false;
  fs.lastValidBase[0] = fs.lastValidGame[0] = '\0';
  fs.pakReads = fs.cacheSkipped = fs.cacheReleased = fs.cacheLoaded = 0;
  fs.totalReads = fs.totalReleased = fs.cacheWrites = 0;
}
