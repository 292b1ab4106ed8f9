// Minimal definitions so that callers link while the file system is built.
#include "common/files/files.h"
#include "common/core/common.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

void FS_InitFilesystem(void) {}
void FS_Startup(int checksumFeed) {}
void FS_Shutdown(bool closeFiles) {}
bool FS_ConditionalRestart(int checksumFeed, bool clientRestart) { return false; }
void FS_Restart(int checksumFeed) {}
void FS_Restart_f(void) {}
bool FS_Initialized(void) { return false; }
bool FS_HasSearchPaths(void) { return false; }
char * FS_BuildOSPath(const char *base, const char *game, const char *qpath) { return nullptr; }
bool FS_BuildOSPathChecked(char *out, int outSize, const char *base, const char *game, const char *qpath) { return false; }
const char * FS_GetCurrentGameDir(void) { return nullptr; }
const char * FS_GetBaseGameDir(void) { return nullptr; }
const char * FS_GetHomePath(void) { return nullptr; }
void * FS_LoadLibrary(const char *name) { return nullptr; }
void FS_Path_f(void) {}
int FS_PathSortCompare(const char *a, const char *b) { return 0; }
void FS_SortFileList(char **list, int count) {}
int FS_PakFileChecksum(const char *ospath) { return -1; }
void FS_GetStats(fsStats_t *out) {}
void FS_ResetCache(void) {}
int FS_FOpenFileRead(const char *qpath, fileHandle_t *file, bool uniqueFILE) { return -1; }
fileHandle_t FS_FOpenFileWrite(const char *qpath) { return 0; }
fileHandle_t FS_FOpenFileAppend(const char *qpath) { return 0; }
fileHandle_t FS_SV_FOpenFileWrite(const char *filename) { return 0; }
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp) { return -1; }
int FS_Home_FOpenFileRead(const char *filename, fileHandle_t *fp) { return -1; }
int FSH_FOpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode) { return -1; }
fileHandle_t FS_PipeOpenWrite(const char *cmd, const char *filename) { return 0; }
void FS_FCloseFile(fileHandle_t f) {}
int FS_Read(void *buffer, int len, fileHandle_t f) { return 0; }
int FS_Write(const void *buffer, int len, fileHandle_t f) { return 0; }
void FS_Printf(fileHandle_t, const char *, ...) {}
int FS_Seek(fileHandle_t f, long offset, int origin) { return 0; }
int FS_FTell(fileHandle_t f) { return 0; }
void FS_Flush(fileHandle_t f) {}
void FS_SetUnbuffered(fileHandle_t f) {}
FILE * FS_FileForHandle(fileHandle_t f) { return nullptr; }
int FS_LastPakIndex(void) { return -1; }
int FS_ReadFile(const char *qpath, void **buffer) { return -1; }
void FS_FreeFile(void *buffer) {}
void FS_WriteFile(const char *qpath, const void *buffer, int size) {}
int FS_LoadStackDepth(void) { return 0; }
bool FS_FileExists(const char *file) { return false; }
bool FS_SV_FileExists(const char *file) { return false; }
void FS_Remove(const char *osPath) {}
void FS_HomeRemove(const char *homePath) {}
void FS_Rename(const char *from, const char *to) {}
void FS_SV_Rename(const char *from, const char *to) {}
void FS_HomeClearReadOnly(const char *homePath) {}
int FS_FilenameCompare(const char *s1, const char *s2) { return 0; }
bool FS_StripExtension(char *filename, const char *ext) { return false; }
bool FS_CreatePath(const char *osPath) { return false; }
char * FS_CopyString(const char *in) { return nullptr; }
bool FS_IsAllowedExtension(const char *fileName, bool allowPk3s, const char **ext) { return false; }
bool FS_CheckDirTraversal(const char *checkdir) { return false; }
void FS_TouchFile_f(void) {}
void FS_Lsof_f(void) {}
int FS_VM_OpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode, handleOwner_t owner) { return 0; }
int FS_VM_ReadFile(void *buffer, int len, fileHandle_t f, handleOwner_t owner) { return 0; }
void FS_VM_WriteFile(const void *buffer, int len, fileHandle_t f, handleOwner_t owner) {}
int FS_VM_SeekFile(fileHandle_t f, long offset, int origin, handleOwner_t owner) { return 0; }
void FS_VM_CloseFile(fileHandle_t f, handleOwner_t owner) {}
void FS_VM_CloseFiles(handleOwner_t owner) {}
bool FS_IsPureRelevantFile(const char *name) { return false; }
void FS_SetPureList(const char *pakSums, const char *pakNames) {}
void FS_ReorderPurePaks(void) {}
void FS_SuspendPure(void) {}
void FS_ResumePure(void) {}
bool FS_PureActive(void) { return false; }
const char * FS_PureValidationString(int maxlen) { return nullptr; }
void FS_SetReferencedPaks(const char *pakSums, const char *pakNames) {}
bool FS_IsReferencedPakFile(const char *ospath) { return false; }
bool FS_ListMissingPaks(char *neededpaks, int len, bool dlstring) { return false; }
const char * FS_AllReferencedPakNames(void) { return nullptr; }
const char * FS_LoadedPakNames(void) { return nullptr; }
const char * FS_LoadedPakChecksums(bool *overflowed) { return nullptr; }
const char * FS_ReferencedPakChecksums(const char *mapName) { return nullptr; }
const char * FS_ReferencedPakNames(const char *mapName) { return nullptr; }
bool FS_FindPakOfFile(const char *name, int *pureChecksum, char *pakName, int pakNameSize) { return false; }
bool FS_ApplyExcludeReference(void) { return false; }
void FS_MarkFileReferenced(const char *name) {}
bool FS_IsLoadedPureChecksum(int value) { return false; }
void FS_ClearPakReferences(int flags) {}
bool FS_IsStockPak(const char *gameDir, const char *baseName) { return false; }
bool FS_IsBadDirName(const char *s) { return false; }
bool FS_IsSafeServerName(const char *name) { return false; }
char ** FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, int flags) { return nullptr; }
char ** FS_ListFiles(const char *directory, const char *extension, int *numfiles) { return nullptr; }
void FS_FreeFileList(char **list) {}
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) { return 0; }
int FS_GetModList(char *listbuf, int bufsize) { return 0; }
void FS_SetListFilter(fsListFilter_t filter) {}
void FS_CompleteFilename(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s), int flags) {}
void FS_Dir_f(void) {}
void FS_Fdir_f(void) {}
void FS_Which_f(void) {}
