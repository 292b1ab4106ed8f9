// Records and state shared by the file system's own sources.
#pragma once

#include <minizip/unzip.h>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"

#define FS_MAX_HASH_SIZE 4096
#define FS_CACHE_BUCKETS 512
#define FS_MAX_GAMEDIR 260     // game directory names, last working values
#define FS_MAX_QUALIFIED 520   // the part of an OS path after its root
#define FS_MAX_OSPATH 780      // a whole OS path
#define FS_CACHE_MAX_PATHLEN 784
#define FS_MAX_REF_NAME 246

typedef struct fileInPack_s {
  char *name;  // lower case, '/' separators
  uint32_t pos;
  uint32_t size;
  struct fileInPack_s *next;
} fileInPack_t;

typedef struct pack_s {
  char *pakFilename;        // OS path
  char *pakBasename;
  const char *pakGamename;  // shared text of the directory node
  unzFile handle;
  int checksum;
  int pureChecksum;
  int numfiles;             // members reachable by name
  int referenced;
  int exclude;
  int hashSize;
  fileInPack_t **hashTable;
  fileInPack_t *buildBuffer;  // every usable member, the configuration files included
  int numAllFiles;
  char *namesBuf;             // the names field as the cache file stores it
  int namesLen;
  int index;
  int handleUsed;
  struct pack_s *ringNext, *ringPrev;
  int cacheBucket;            // -1 while not in the cache
  int64_t size;
  int64_t mtime;
  int64_t ctime;
  int touched;
  int statStamp;              // the start-up whose stat of the archive confirmed the record
  struct pack_s *cacheNext, *cachePrev;
  int checksumFeed;
  int32_t *headerLongs;       // slot 0 the feed, then the member CRCs
  int numHeaderLongs;
} pack_t;

typedef struct {
  char *path;     // root
  char *gamedir;
} directory_t;

typedef enum { DIR_STATIC = 0, DIR_ALLOW = 1, DIR_DENY = 2 } dirPolicy_t;

typedef struct searchpath_s {
  struct searchpath_s *next;
  pack_t *pack;
  directory_t *dir;
  int policy;
} searchpath_t;

typedef struct {
  FILE *o;
  unzFile z;
} fsHandle_t;

typedef struct {
  fsHandle_t handleFiles;
  int unique;
  int handleSync;
  int zipFile;
  uint32_t zipFilePos;
  int zipFileLen;
  char name[256];
  handleOwner_t owner;
  int pakIndex;
  pack_t *pak;
  int isPipe;
  int pipePid;  // the program a pipe feeds
  int keepOpen;  // survives the closing of FS_Shutdown
} fileHandleData_t;

typedef struct {
  searchpath_t *searchpaths;
  int numDirs, numPaks, numPk3dirs;
  int nextPakIndex;
  int packFiles;
  char gamedir[FS_MAX_GAMEDIR];
  int checksumFeed;
  bool reordered;
  int *loadedPureChecksums;
  int numLoadedPureChecksums;
  char lastValidBase[FS_MAX_GAMEDIR];
  char lastValidGame[FS_MAX_GAMEDIR];
  bool lastValidSet;
  bool fallbackFlag;

  cvar_t *debug, *copyfiles, *basepath, *basegame, *steampath, *homepath, *gamedirvar,
      *excludeReference;

  // archive cache
  pack_t *cacheBuckets[FS_CACHE_BUCKETS];
  pack_t *ringHead;
  int ringCount;
  bool cacheRead;        // the cache file was read in this process
  bool cacheWriteFailed;
  int pakReads, cacheSkipped, cacheReleased, cacheLoaded;  // since the last write
  int startupSerial;
  bool mounting;  // between reading the cache file and the end of adding directories
  int totalReads, totalReleased, cacheWrites;

  // handles
  fileHandleData_t fsh[MAX_FILE_HANDLES];
  int lastPakIndex;
  int loadStack;

  // pure lists
  int pureCount, savedPureCount;
  int pureChecksums[MAX_PAKFILES];
  char *pureNames[MAX_PAKFILES];
  int numPureNames;
  int refCount;
  int refChecksums[MAX_PAKFILES];
  char *refNames[MAX_PAKFILES];

  fsListFilter_t listFilter;
} fsState_t;

extern fsState_t fs;

// ---- internal helpers ----
void FS_CheckInit(void);
// Game path checks before any write, rename or remove.
bool FS_SafeWritePath(const char *path, const char *opName, bool allowPk3);
int FS_HandleForFile(void);
pack_t *FS_LoadPak(const char *zipfile);
void FS_FreePak(pack_t *pak);
bool FS_PakOnSearchPath(const pack_t *pak);
void FS_CachePak(pack_t *pak);
void FS_UncachePak(pack_t *pak);
void FS_ParkPak(pack_t *pak);
void FS_UnparkPak(pack_t *pak);
bool FS_ReopenPak(pack_t *pak);
void FS_ReadCacheFile(void);
void FS_SweepCache(void);
void FS_WriteCacheFile(void);
void FS_ClearTouched(void);
bool FS_PakIsPure(const pack_t *pak);
const fileInPack_t *FS_FindInPak(const pack_t *pak, const char *name, uint32_t fullHash);
void FS_AddCommands(void);
void FS_RemoveCommands(void);
bool FS_IsCfgName(const char *lowerName);
