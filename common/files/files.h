// The file system: search paths over game directories, ".pk3dir" folders and pk3
// archives (with their cache file), file handles for the engine and the modules,
// pure-server lists and archive references, listings and the mod list.
#pragma once

#include <cstdint>
#include <cstdio>

#include "api/base.h"

// ---------------------------------------------------------------- handles and modes
#define MAX_FILE_HANDLES 64  // slot 0 is never used: handles are 1..63
// Members and archives of 2 GB or more do not fit the 32-bit lengths of the interface.
#define FS_MAX_FILE_SIZE 0x7FFFFFFFll


// Seek origins as the modules pass them.
typedef enum { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 } fsOrigin_t;

typedef enum { H_SYSTEM = 0, H_YBGAME = 1, H_CGAME = 2, H_Y3UI = 3 } handleOwner_t;

// Reference flags of an archive: what the running game read from it.
typedef enum { PAK_REF_GENERAL = 1, PAK_REF_UI = 2, PAK_REF_CGAME = 4 } pakRefFlags_t;

// Listing flags.
typedef enum {
  FS_LIST_DIRS = 1,
  FS_LIST_PURE_PAKS = 2,
  FS_LIST_OTHER_PAKS = 4,
  FS_LIST_IGNORE_PURE = 8
} fsListFlags_t;

#define MAX_FOUND_FILES 20479
#define MAX_PAKFILES 1024           // pure list and referenced list entries
#define MAX_LOADED_PAK_CHECKSUMS 20480
#define MAX_PAK_PARKED 384          // open archives without open files
#define FS_CACHE_FILENAME "pk3cache.dat"
#define FS_CACHE_HEADER 0x375C0000

typedef bool (*fsListFilter_t)(const char *name, int length);

// ---------------------------------------------------------------- start-up, search paths
void FS_InitFilesystem(void);
void FS_Startup(int checksumFeed);
void FS_Shutdown(bool closeFiles);
bool FS_ConditionalRestart(int checksumFeed, bool clientRestart);
void FS_Restart(int checksumFeed);
void FS_Restart_f(void);
bool FS_Initialized(void);
bool FS_HasSearchPaths(void);
// root\game\path in one of two rotating static buffers. An over-long result is
// refused: the text is then empty and FS_BuildOSPathChecked gives false.
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);
bool FS_BuildOSPathChecked(char *out, int outSize, const char *base, const char *game,
                           const char *qpath);
const char *FS_GetCurrentGameDir(void);
const char *FS_GetBaseGameDir(void);
const char *FS_GetHomePath(void);
void *FS_LoadLibrary(const char *name);
void FS_Path_f(void);
int FS_PathSortCompare(const char *a, const char *b);
void FS_SortFileList(char **list, int count);

// ---------------------------------------------------------------- archives and the cache
// Checksum of the archive at an OS path, or -1 when it does not load.
int FS_PakFileChecksum(const char *ospath);
// Counters of the current process, for diagnostics and tests.
typedef struct {
  int pakReads;        // archives read from their zip directory (ever)
  int cachedLoaded;    // records taken from the cache file at its reading
  int cachedSkipped;
  int released;        // records released by sweeps (ever)
  int parked;          // archives open in the parking ring now
  int cacheWrites;     // successful writes of the cache file
} fsStats_t;
void FS_GetStats(fsStats_t *out);
// Forgets the process-wide state (cache records, the once-per-process reading of the
// cache file, the last working configuration): benchmarks and tests simulate a fresh
// process with it. The file system must be down.
void FS_ResetCache(void);

// ---------------------------------------------------------------- opening and handles
int FS_FOpenFileRead(const char *qpath, fileHandle_t *file, bool uniqueFILE);
fileHandle_t FS_FOpenFileWrite(const char *qpath);
fileHandle_t FS_FOpenFileAppend(const char *qpath);
fileHandle_t FS_SV_FOpenFileWrite(const char *filename);
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp);
int FS_Home_FOpenFileRead(const char *filename, fileHandle_t *fp);
int FSH_FOpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode);
// A write pipe into the program argv (no shell), its standard error into errorPath,
// for the game path filename (checked as any written file is).
fileHandle_t FS_PipeOpenWrite(const char *const *argv, const char *errorPath,
                              const char *filename);
void FS_FCloseFile(fileHandle_t f);
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int FS_Seek(fileHandle_t f, long offset, int origin);
int FS_FTell(fileHandle_t f);
void FS_Flush(fileHandle_t f);
void FS_SetUnbuffered(fileHandle_t f);
// The handle stays open when a restart of the file system closes every other one: the
// console log and the journal keep writing (or reading) the same file across it.
void FS_KeepOpenAcrossRestarts(fileHandle_t f);
FILE *FS_FileForHandle(fileHandle_t f);
// Archive index the last FS_FOpenFileRead opened from; -1 for a directory file.
int FS_LastPakIndex(void);

// ---------------------------------------------------------------- whole files and names
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
// True when every byte reached the file; a failure is also printed.
bool FS_WriteFile(const char *qpath, const void *buffer, int size);
int FS_LoadStackDepth(void);
bool FS_FileExists(const char *file);
bool FS_SV_FileExists(const char *file);
void FS_Remove(const char *osPath);
void FS_HomeRemove(const char *homePath);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to);
// True when the file in the current game directory of the home path was read-only
// and now may be written.
bool FS_HomeClearReadOnly(const char *homePath);
int FS_FilenameCompare(const char *s1, const char *s2);
bool FS_StripExtension(char *filename, const char *ext);
bool FS_CreatePath(const char *osPath);
char *FS_CopyString(const char *in);
bool FS_IsAllowedExtension(const char *fileName, bool allowPk3s, const char **ext);
bool FS_CheckDirTraversal(const char *checkdir);
void FS_TouchFile_f(void);
void FS_Lsof_f(void);

// ---------------------------------------------------------------- module-facing calls
int FS_VM_OpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode, handleOwner_t owner);
int FS_VM_ReadFile(void *buffer, int len, fileHandle_t f, handleOwner_t owner);
void FS_VM_WriteFile(const void *buffer, int len, fileHandle_t f, handleOwner_t owner);
int FS_VM_SeekFile(fileHandle_t f, long offset, int origin, handleOwner_t owner);
void FS_VM_CloseFile(fileHandle_t f, handleOwner_t owner);
void FS_VM_CloseFiles(handleOwner_t owner);

// ---------------------------------------------------------------- pure lists, references
bool FS_IsPureRelevantFile(const char *name);
void FS_SetPureList(const char *pakSums, const char *pakNames);
void FS_ReorderPurePaks(void);
void FS_SuspendPure(void);
void FS_ResumePure(void);
bool FS_PureActive(void);
const char *FS_PureValidationString(int maxlen);
void FS_SetReferencedPaks(const char *pakSums, const char *pakNames);
bool FS_IsReferencedPakFile(const char *ospath);
bool FS_ListMissingPaks(char *neededpaks, int len, bool dlstring);
const char *FS_AllReferencedPakNames(void);
const char *FS_LoadedPakNames(void);
const char *FS_LoadedPakChecksums(bool *overflowed);
const char *FS_ReferencedPakChecksums(const char *mapName);
const char *FS_ReferencedPakNames(const char *mapName);
bool FS_FindPakOfFile(const char *name, int *pureChecksum, char *pakName, int pakNameSize);
bool FS_ApplyExcludeReference(void);
void FS_MarkFileReferenced(const char *name);
bool FS_IsLoadedPureChecksum(int value);
void FS_ClearPakReferences(int flags);
bool FS_IsStockPak(const char *gameDir, const char *baseName);
bool FS_IsBadDirName(const char *s);
// A name sent by a server (pure list, download): no '@', no traversal, no refused
// extension.
bool FS_IsSafeServerName(const char *name);

// ---------------------------------------------------------------- listings
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter,
                            int *numfiles, int flags);
char **FS_ListFiles(const char *directory, const char *extension, int *numfiles);
void FS_FreeFileList(char **list);
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
void FS_SetListFilter(fsListFilter_t filter);
void FS_CompleteFilename(const char *dir, const char *ext, bool stripExt,
                         void (*callback)(const char *s), int flags);
void FS_Dir_f(void);
void FS_Fdir_f(void);
void FS_Which_f(void);
void FS_Which_Completion(const char *args, int argNum);
