// Files, folders and the program's directories on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"

#define HOME_SUBDIR "dravik-velt"

static struct {
  // Names found by the listing in progress, before they are sorted into the result.
  char *found[SYS_MAX_FOUND_FILES];
  int numFound;
  char pwd[MAX_OSPATH];
  char baseDir[MAX_OSPATH];
  char homeDir[MAX_OSPATH];
} sysFiles;

FILE *Sys_FOpen(const char *ospath, const char *mode) {
  if (!ospath || !mode || !*ospath) {
    return nullptr;
  }
  // Names ending in '.' or ' ' are refused on every platform, so a name that one
  // system would silently change means the same file nowhere.
  char last = ospath[strlen(ospath) - 1];
  if (last == '.' || last == ' ') {
    return nullptr;
  }
  FILE *f = fopen(ospath, mode);
  if (!f) {
    return nullptr;
  }
  // A directory opens as a stream here but is no file to read or write.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

bool Sys_FileStat(const char *ospath, int64_t *size, int64_t *mtime, int64_t *ctime) {
  struct stat st;
  if (!ospath || stat(ospath, &st) != 0) {
    if (size) *size = 0;
    if (mtime) *mtime = 0;
    if (ctime) *ctime = 0;
    return false;
  }
  if (size) *size = (int64_t)st.st_size;
  if (mtime) *mtime = (int64_t)st.st_mtime;
  if (ctime) *ctime = (int64_t)st.st_ctime;
  return true;
}

// ASCII comparison of a name's end with an extension, without case.
static bool Files_HasExtension(const char *name, const char *ext) {
  size_t nlen = strlen(name);
  size_t elen = strlen(ext);
  if (elen > nlen) {
    return false;
  }
  const char *tail = name + nlen - elen;
  for (size_t i = 0; i < elen; i++) {
    char a = tail[i], b = ext[i];
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
    if (a != b) {
      return false;
    }
  }
  return true;
}

// Whether an entry is a folder (links followed), and whether it is one itself.
static bool Files_IsDir(int dirFd, const struct dirent *d, bool *realDir) {
  struct stat st;
  *realDir = d->d_type == DT_DIR ||
             (d->d_type == DT_UNKNOWN &&
              fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode));
  if (*realDir) {
    return true;
  }
  if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
    return false;
  }
  return fstatat(dirFd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

static void Files_Add(const char *name) {
  if (sysFiles.numFound < SYS_MAX_FOUND_FILES) {
    sysFiles.found[sysFiles.numFound++] = FS_CopyString(name);
  }
}

// Lists one directory. With a filter, relative names ("sub/name") of the whole tree
// below are matched; folders reached through symbolic links are not entered, so a
// link cycle cannot make the walk endless.
static void Files_ListDir(const char *base, const char *relative, const char *extension,
                          const char *filter, bool dirsOnly) {
  char path[MAX_OSPATH];
  int n = relative[0] ? snprintf(path, sizeof(path), "%s/%s", base, relative)
                      : snprintf(path, sizeof(path), "%s", base);
  if (n < 0 || n >= (int)sizeof(path)) {
    return;
  }
  DIR *dir = opendir(path);
  if (!dir) {
    return;
  }
  int dirFd = dirfd(dir);
  struct dirent *d;
  while ((d = readdir(dir)) != nullptr && sysFiles.numFound < SYS_MAX_FOUND_FILES) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) {
      continue;
    }
    char name[MAX_OSPATH];
    n = relative[0] ? snprintf(name, sizeof(name), "%s/%s", relative, d->d_name)
                    : snprintf(name, sizeof(name), "%s", d->d_name);
    if (n < 0 || n >= (int)sizeof(name)) {
      continue;  // a path the engine could not use anyway
    }
    bool realDir;
    bool isDir = Files_IsDir(dirFd, d, &realDir);
    if (filter && realDir) {
      Files_ListDir(base, name, extension, filter, dirsOnly);
    }
    if (isDir != dirsOnly) {
      continue;
    }
    if (extension[0] && !Files_HasExtension(d->d_name, extension)) {
      continue;
    }
    if (filter && !Com_FilterPath(filter, name)) {
      continue;
    }
    Files_Add(name);
  }
  closedir(dir);
}

static int Files_CompareNames(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, bool wantsubs) {
  int dummy;
  if (!numfiles) {
    numfiles = &dummy;
  }
  *numfiles = 0;
  if (!directory || !*directory) {
    return nullptr;
  }
  if (!extension) {
    extension = "";
  }
  bool dirsOnly = wantsubs;
  if (extension[0] == '/' && extension[1] == '\0') {
    dirsOnly = true;
    extension = "";
  }
  if (filter && !*filter) {
    filter = nullptr;
  }
  if (filter) {
    // A pattern decides alone, as it does for the members of an archive.
    extension = "";
  }
  sysFiles.numFound = 0;
  Files_ListDir(directory, "", extension, filter, dirsOnly);
  int count = sysFiles.numFound;
  sysFiles.numFound = 0;
  if (count == 0) {
    return nullptr;
  }
  qsort(sysFiles.found, (size_t)count, sizeof(char *), Files_CompareNames);
  char **list = (char **)Z_Malloc((int)((count + 1) * sizeof(char *)));
  memcpy(list, sysFiles.found, (size_t)count * sizeof(char *));
  list[count] = nullptr;
  *numfiles = count;
  return list;
}

void Sys_FreeFileList(char **list) {
  if (!list) {
    return;
  }
  for (int i = 0; list[i]; i++) {
    Z_Free(list[i]);
  }
  Z_Free(list);
}

bool Sys_Mkdir(const char *ospath) {
  if (!ospath || !*ospath) {
    return false;
  }
  if (mkdir(ospath, 0750) == 0) {
    return true;
  }
  struct stat st;
  return errno == EEXIST && stat(ospath, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *Sys_Pwd(void) {
  if (!getcwd(sysFiles.pwd, sizeof(sysFiles.pwd))) {
    snprintf(sysFiles.pwd, sizeof(sysFiles.pwd), ".");
  }
  return sysFiles.pwd;
}

const char *Sys_BaseDirectory(void) {
  char exe[MAX_OSPATH];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0 || n >= (ssize_t)sizeof(exe) - 1) {
    // Unknown or too long for the engine's paths: the working directory stands in.
    return Sys_Pwd();
  }
  exe[n] = '\0';
  char *slash = strrchr(exe, '/');
  if (!slash) {
    return Sys_Pwd();
  }
  if (slash == exe) {
    slash[1] = '\0';  // the program lives in "/"
  } else {
    *slash = '\0';
  }
  snprintf(sysFiles.baseDir, sizeof(sysFiles.baseDir), "%s", exe);
  return sysFiles.baseDir;
}

const char *Sys_HomeDirectory(void) {
  int n;
  const char *data = getenv("XDG_DATA_HOME");
  // Relative values are to be ignored: they would follow the working directory.
  if (data && data[0] == '/') {
    int len = (int)strlen(data);
    while (len > 1 && data[len - 1] == '/') {
      len--;
    }
    n = snprintf(sysFiles.homeDir, sizeof(sysFiles.homeDir), "%.*s/" HOME_SUBDIR, len, data);
  } else {
    const char *home = getenv("HOME");
    if (!home || !*home) {
      struct passwd *pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home) {
      return nullptr;
    }
    n = snprintf(sysFiles.homeDir, sizeof(sysFiles.homeDir), "%s/.local/share/" HOME_SUBDIR, home);
  }
  if (n < 0 || n >= (int)sizeof(sysFiles.homeDir)) {
    return nullptr;
  }
  return sysFiles.homeDir;
}

const char *Sys_SteamPath(void) { return ""; }

// A file is read-only here when its owner may not write it; clearing that gives the
// owner the write permission back. False when there was nothing to clear or the change
// was refused.
bool Sys_ClearReadOnly(const char *ospath) {
  struct stat st;
  if (!ospath || stat(ospath, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR)) {
    return false;
  }
  return chmod(ospath, (st.st_mode & 07777) | S_IWUSR) == 0;
}
