// Files, folders, listings, libraries and the program's directories on Windows.
#include <windows.h>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "win32/win_local.h"

// Settings of the build: the store application of the base game and its folder name.
#define SYS_STORE_APP_KEY \
  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 2200"
#define SYS_STORE_GAME_FOLDER "Dravik Velt"

#define SYS_LIST_SLOTS (SYS_MAX_FOUND_FILES + 1)

// One shared state for the whole program, so two listings cannot run at the same time. Names in
// found belong to the listing under way until Sys_ListFiles moves them to the returned array.
// programDir and steamPath keep their answers between calls.
static struct {
  char *found[SYS_LIST_SLOTS];
  char *scratch[SYS_LIST_SLOTS];  // the merge sort's second array
  int numFound;
  int procAddressFailures;
  char programDir[MAX_PATH];
  char steamPath[MAX_PATH];
  char pwd[MAX_OSPATH];
  const char *registryRoot;  // test seam: another key for the store look-ups
} sysFiles;

FILE *Sys_FOpen(const char *ospath, const char *mode) {
  if (!ospath || !mode || !*ospath) {
    return nullptr;
  }
  // Windows drops a final '.' or ' ' from a name: such a name would open another file.
  const char last = ospath[strlen(ospath) - 1];
  if (last == '.' || last == ' ') {
    return nullptr;
  }
  return fopen(ospath, mode);
}

// True also when the folder is already there, but false when a file has that name. One level is
// created, so the parent must exist.
bool Sys_Mkdir(const char *ospath) {
  if (!ospath || !*ospath) {
    return false;
  }
  if (_mkdir(ospath) == 0) {
    return true;
  }
  const DWORD attr = GetFileAttributesA(ospath);
  return errno == EEXIST && attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// True means the attribute was set and has been removed, so a failed write is worth another try. A
// file that was already writable gives false.
bool Sys_ClearReadOnly(const char *ospath) {
  const DWORD attr = GetFileAttributesA(ospath);
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  return SetFileAttributesA(ospath, attr & ~(DWORD)FILE_ATTRIBUTE_READONLY) != 0;
}

bool Sys_FileStat(const char *ospath, int64_t *size, int64_t *mtime, int64_t *ctime) {
  struct _stat64 st;
  if (!ospath || _stat64(ospath, &st) != 0) {
    // The outputs are zeroed on failure so that callers do not read stale values; each pointer may
    // be null.
    if (size) *size = 0;
    if (mtime) *mtime = 0;
    if (ctime) *ctime = 0;
    return false;
  }
  if (size) *size = (int64_t)(uint32_t)st.st_size;
  if (mtime) *mtime = (int64_t)st.st_mtime;
  // On Windows this is the time of creation, not of the last status change.
  if (ctime) *ctime = (int64_t)st.st_ctime;
  return true;
}

bool Sys_RealPath(const char *path, char *out, int size) {
  // GetFullPathNameA works on the text alone and accepts names that do not exist, so existence is
  // tested first.
  if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path, sizeof(full), full, nullptr);
  // When the buffer is too small the call returns the size it needs, which is why a large n means
  // failure.
  if (n == 0 || n >= sizeof(full)) {
    return false;
  }
  const int w = snprintf(out, (size_t)size, "%s", full);
  return w >= 0 && w < size;
}

void Sys_RaiseOpenFileLimit(int wanted) { _setmaxstdio(wanted); }

// ---------------------------------------------------------------- listings
static void Files_Add(const char *name) {
  if (sysFiles.numFound < SYS_MAX_FOUND_FILES) {
    sysFiles.found[sysFiles.numFound++] = FS_CopyString(name);
  }
}

// The recursive walk of a filtered listing. Folders that are links or junctions are
// listed but not entered: one pointing back up would make the walk endless.
static void Files_Walk(const char *directory, const char *subdirs, const char *filter) {
  if (sysFiles.numFound >= SYS_MAX_FOUND_FILES) {
    return;
  }
  char search[520];
  if (subdirs[0]) {
    snprintf(search, sizeof(search), "%s\\%s\\*", directory, subdirs);
  } else {
    snprintf(search, sizeof(search), "%s\\*", directory);
  }
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(search, &fd);
  if (h == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (isDir && strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, "..")) {
      if (!isLink) {
        char sub[519];
        if (subdirs[0]) {
          snprintf(sub, sizeof(sub), "%s\\%s", subdirs, fd.cFileName);
        } else {
          snprintf(sub, sizeof(sub), "%s", fd.cFileName);
        }
        Files_Walk(directory, sub, filter);
      }
    }
    // The recursive call may have filled the list. Leaving by break still reaches FindClose.
    if (sysFiles.numFound >= SYS_MAX_FOUND_FILES) {
      break;
    }
    char path[519];
    // At the top level subdirs is empty, so the name begins with a backslash, as in "\a.cfg"; the
    // filter sees it in that form and the list keeps it.
    snprintf(path, sizeof(path), "%s\\%s", subdirs, fd.cFileName);
    if (Com_FilterPath(filter, path)) {
      Files_Add(path);
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

static bool Files_EndsWithNoCase(const char *name, const char *ext) {
  const size_t n = strlen(name), e = strlen(ext);
  // The length test comes first, or a name shorter than the extension would be read from before
  // its start.
  return n >= e && !Y_stricmp(name + n - e, ext);
}

bool Sys_ListingNameMatches(const char *name, const char *extension) {
  if (!extension[0]) {
    return true;
  }
  if (strchr(extension, '*') || strchr(extension, '?')) {
    const char *pattern = extension;
    if (pattern[0] == '.' && pattern[1]) {
      pattern++;
    }
    const char *dot = strrchr(name, '.');
    return dot && Com_WildcardMatch(pattern, dot + 1);
  }
  return Files_EndsWithNoCase(name, extension);
}

// The order of the list with an empty extension: by the first differing character,
// the greater first; a name that is the start of another keeps its place. A stable
// merge sort gives it in n log n.
static bool Files_Before(const char *b, const char *a) {
  for (int k = 0; a[k] && b[k]; k++) {
    if (a[k] != b[k]) return (signed char)b[k] > (signed char)a[k];
  }
  return false;
}

// Merges runs of 1, 2, 4 and so on, and tmp needs room for count pointers. On a tie the left entry
// is taken, which keeps equal names in order.
static void Files_MergeSort(char **list, char **tmp, int count) {
  for (int width = 1; width < count; width *= 2) {
    for (int lo = 0; lo < count; lo += 2 * width) {
      // Both ends are clamped to count. With 5 entries and width 2, the last round starts at 4
      // with mid and hi at 5, so the single entry is just copied.
      int mid = lo + width < count ? lo + width : count;
      int hi = lo + 2 * width < count ? lo + 2 * width : count;
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = Files_Before(list[j], list[i]) ? list[j++] : list[i++];
      while (i < mid) tmp[k++] = list[i++];
      while (j < hi) tmp[k++] = list[j++];
    }
    memcpy(list, tmp, (size_t)count * sizeof(char *));
  }
}

// With a filter it walks the whole tree, leaves the result unsorted and ignores extension and
// wantsubs. Otherwise it lists one folder, giving either files or folders but never both. The
// result is a null-terminated array for Sys_FreeFileList, or null when nothing was found.
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, bool wantsubs) {
  int dummy;
  if (!numfiles) numfiles = &dummy;
  *numfiles = 0;
  sysFiles.numFound = 0;
  if (!directory) {
    return nullptr;
  }
  if (filter) {
    Files_Walk(directory, "", filter);
  } else {
    if (!extension) extension = "";
    bool dirsOnly = wantsubs;
    // The extension "/" is a request for folders.
    if (extension[0] == '/' && extension[1] == 0) {
      dirsOnly = true;
      extension = "";
    }
    char search[584];
    snprintf(search, sizeof(search), "%s\\*%s", directory, extension);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(search, &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // In this loop continue goes to the condition at the bottom, which fetches the next entry.
        if (isDir != dirsOnly) continue;
        // Windows also matches short 8.3 names, so a search for "*.htm" can return "page.html";
        // the long name is checked again here.
        if (!Sys_ListingNameMatches(fd.cFileName, extension)) continue;
        Files_Add(fd.cFileName);
      } while (sysFiles.numFound < SYS_MAX_FOUND_FILES && FindNextFileA(h, &fd));
      FindClose(h);
    }
    if (extension[0]) {
      Com_SortList(sysFiles.found, sysFiles.numFound, true);
    } else {
      Files_MergeSort(sysFiles.found, sysFiles.scratch, sysFiles.numFound);
    }
  }
  const int count = sysFiles.numFound;
  // The names now belong to the returned array, so the shared list lets go of them without
  // freeing.
  sysFiles.numFound = 0;
  *numfiles = count;
  if (count == 0) {
    return nullptr;
  }
  char **list = (char **)Z_Malloc((int)((count + 1) * sizeof(char *)));
  memcpy(list, sysFiles.found, (size_t)count * sizeof(char *));
  list[count] = nullptr;
  return list;
}

void Sys_FreeFileList(char **list) {
  if (!list) return;
  // The closing null entry is the only mark of the end, so the array must still be as
  // Sys_ListFiles built it.
  for (int i = 0; list[i]; i++) Z_Free(list[i]);
  Z_Free(list);
}

// ---------------------------------------------------------------- libraries
const char *Sys_LibraryExtension(void) { return ".dll"; }

void *Sys_LoadLibrary(const char *ospath) {
  if (!ospath || !*ospath) {
    return nullptr;
  }
  const char *ext;
  // A path whose extension FS_IsAllowedExtension accepts is the one refused, and the error is
  // fatal.
  if (FS_IsAllowedExtension(ospath, false, &ext)) {
    Com_Error(ERR_FATAL, "Sys_LoadLibrary: Unable to load library with '%s' extension", ext);
  }
  return (void *)LoadLibraryA(ospath);
}

// Failures are counted, so a caller can look up many functions and then ask Sys_TakeLoadErrors
// once; that call also resets the count for the next library.
void *Sys_GetProcAddress(void *handle, const char *name) {
  if (!handle || !name || !*name) {
    sysFiles.procAddressFailures++;
    return nullptr;
  }
  void *sym = (void *)GetProcAddress((HMODULE)handle, name);
  if (!sym) sysFiles.procAddressFailures++;
  return sym;
}

int Sys_TakeLoadErrors(void) {
  const int n = sysFiles.procAddressFailures;
  sysFiles.procAddressFailures = 0;
  return n;
}

void Sys_UnloadLibrary(void *handle) {
  if (handle) FreeLibrary((HMODULE)handle);
}

// ---------------------------------------------------------------- directories
const char *Sys_Pwd(void) {
  if (!_getcwd(sysFiles.pwd, sizeof(sysFiles.pwd))) {
    snprintf(sysFiles.pwd, sizeof(sysFiles.pwd), ".");
  }
  return sysFiles.pwd;
}

// "C:\Games\dv.exe" gives "C:\Games". The answer is kept after the first call, so a later change
// of the working directory does not alter it.
const char *Sys_ProgramDirectory(void) {
  if (!sysFiles.programDir[0]) {
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH - 1);
    exe[n < MAX_PATH ? n : MAX_PATH - 1] = 0;
    snprintf(sysFiles.programDir, sizeof(sysFiles.programDir), "%s", exe);
    char *slash = strrchr(sysFiles.programDir, '\\');
    if (slash) {
      *slash = 0;
    } else {
      // A path without a backslash names no folder, so the working directory serves instead.
      snprintf(sysFiles.programDir, sizeof(sysFiles.programDir), "%s", Sys_Pwd());
    }
  }
  return sysFiles.programDir;
}

const char *Sys_BaseDirectory(void) { return Sys_ProgramDirectory(); }

const char *Sys_HomeDirectory(void) { return nullptr; }

// Reads a registry text value of at most 260 bytes into out, terminated.
static bool Files_ReadRegistryText(HKEY root, const char *key, REGSAM view, const char *value,
                                   char *out) {
  HKEY h;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) {
    return false;
  }
  // out must hold MAX_PATH bytes. A longer value makes the query fail and counts as not found.
  DWORD size = MAX_PATH;
  const LONG r = RegQueryValueExA(h, value, nullptr, nullptr, (BYTE *)out, &size);
  RegCloseKey(h);
  if (r != ERROR_SUCCESS) {
    out[0] = 0;
    return false;
  }
  // Registry text may be stored without a terminator, so one is always added; a value that fills
  // the buffer loses its last byte to it.
  out[size < MAX_PATH ? size : MAX_PATH - 1] = 0;
  return true;
}

void Sys_SetTestRegistryRoot(const char *subkey) {
  // The pointer is kept, not the text, so the string must outlive its use. The stored path is
  // dropped so that the next look-up reads the new keys.
  sysFiles.registryRoot = subkey;
  sysFiles.steamPath[0] = 0;
}

// Tries the game's own uninstall entry first and uses its folder as it is. Failing that, it takes
// the store's folder and appends the usual path of the game. It never returns null: an empty
// result means not found, and the next call searches again.
const char *Sys_SteamPath(void) {
  if (sysFiles.steamPath[0]) {
    return sysFiles.steamPath;
  }
  // Tests write their keys below a key of their own under the current user.
  char appKey[512], userKey[512];
  HKEY appRoot = HKEY_LOCAL_MACHINE;
  if (sysFiles.registryRoot) {
    appRoot = HKEY_CURRENT_USER;
    snprintf(appKey, sizeof(appKey), "%s\\%s", sysFiles.registryRoot, SYS_STORE_APP_KEY);
    snprintf(userKey, sizeof(userKey), "%s\\Software\\Valve\\Steam", sysFiles.registryRoot);
  } else {
    snprintf(appKey, sizeof(appKey), "%s", SYS_STORE_APP_KEY);
    snprintf(userKey, sizeof(userKey), "Software\\Valve\\Steam");
  }
  // The flag selects the 32-bit view of the registry, whichever kind of program asks.
  if (Files_ReadRegistryText(appRoot, appKey, KEY_WOW64_32KEY, "InstallLocation",
                             sysFiles.steamPath)) {
    return sysFiles.steamPath;
  }
  if (!Files_ReadRegistryText(HKEY_CURRENT_USER, userKey, 0, "SteamPath", sysFiles.steamPath) &&
      !Files_ReadRegistryText(HKEY_CURRENT_USER, userKey, 0, "InstallPath", sysFiles.steamPath)) {
    sysFiles.steamPath[0] = 0;
    return sysFiles.steamPath;
  }
  Y_strcat(sysFiles.steamPath, MAX_PATH, "\\SteamApps\\common\\" SYS_STORE_GAME_FOLDER);
  return sysFiles.steamPath;
}

// No encoder pipe on Windows yet: the capture says it cannot start the program.
FILE *Sys_SpawnWritePipe(const char *const *argv, const char *errorPath, int *pid) {
  (void)argv;
  (void)errorPath;
  (void)pid;
  return nullptr;
}

void Sys_CloseWritePipe(FILE *f, int pid) {
  (void)pid;
  if (f) fclose(f);
}
