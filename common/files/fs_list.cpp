// File listings over the search paths, the mod list, and "dir", "fdir" and "which".
#include "common/files/fs_local.h"

// Scratch table shared by FS_ListFilteredFiles and FS_GetModList. Each resets it on entry, so
// nothing called while one of them is filling or reading it, the list filter callback included,
// may start another listing.
static struct {
  char *names[MAX_FOUND_FILES];
  int count;
} fs_found;

// Keeps its own copy of the name, so callers may free or reuse theirs. Names past MAX_FOUND_FILES
// are dropped silently. Comparison ignores case: after "q1.bsp", a later "Q1.BSP" is skipped.
static void FS_AddFound(const char *name) {
  if (fs_found.count >= MAX_FOUND_FILES) {
    return;
  }
  for (int i = 0; i < fs_found.count; i++) {
    if (!Y_stricmp(fs_found.names[i], name)) {
      return;  // the first search path wins
    }
  }
  fs_found.names[fs_found.count++] = FS_CopyString(name);
}

// Counts separators in the first len characters only, which lets a caller leave out a trailing
// slash: "maps/sub/" with len 8 gives 1.
static int FS_PathDepth(const char *s, int len) {
  int depth = 0;
  for (int i = 0; i < len && s[i]; i++) {
    if (s[i] == '/' || s[i] == '\\') {
      depth++;
    }
  }
  return depth;
}

static bool FS_IsShaderExtension(const char *ext) {
  return !Y_stricmp(ext, ".shader") || !Y_stricmp(ext, ".shaderx") || !Y_stricmp(ext, ".mtr");
}

// Walks the search paths in order and gathers names from paks and directories. The result is null
// when nothing matches, otherwise a null-terminated array that the caller releases with
// FS_FreeFileList.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter,
                            int *numfiles, int flags) {
  FS_CheckInit();
  int dummy;
  if (!numfiles) {
    numfiles = &dummy;
  }
  *numfiles = 0;
  // With pure paks in force, an ordinary extension may still come from directories, but shader
  // files and listings without an extension come from pure paks alone. FS_LIST_IGNORE_PURE leaves
  // the caller's flags untouched.
  if (fs.pureCount && !(flags & FS_LIST_IGNORE_PURE)) {
    if (extension && extension[0] && !FS_IsShaderExtension(extension)) {
      flags &= ~FS_LIST_OTHER_PAKS;
      if (!path) {
        return nullptr;
      }
    } else {
      flags &= ~(FS_LIST_DIRS | FS_LIST_OTHER_PAKS);
    }
  }
  if (!path) {
    return nullptr;
  }
  if (!extension) {
    extension = "";
  }
  const bool wildcard = strchr(extension, '*') || strchr(extension, '?');
  // Wildcards are matched against the text after the last dot, so the leading dot must go: ".dm_*"
  // becomes "dm_*", which can match the "dm_68" of "demo.dm_68".
  if (wildcard && extension[0] == '.' && extension[1]) {
    extension++;
  }
  int pathLength = (int)strlen(path);
  // Drop one trailing separator so that "maps/" and "maps" give the same length, depth and prefix
  // test.
  if (pathLength > 0 && (path[pathLength - 1] == '/' || path[pathLength - 1] == '\\')) {
    pathLength--;
  }
  const int pathDepth = FS_PathDepth(path, pathLength);
  const int extLen = (int)strlen(extension);
  if (filter && !filter[0]) {
    filter = nullptr;
  }
  // Resetting the count without freeing leaks nothing, because the previous user either handed its
  // strings over or freed them.
  fs_found.count = 0;

  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack) {
      const pack_t *pak = sp->pack;
      if (!(flags & (FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS))) {
        continue;
      }
      // With no pure list set, this test passes and either pak flag admits every pak.
      if (fs.pureCount && !FS_PakIsPure(pak) && !(flags & FS_LIST_OTHER_PAKS)) {
        continue;
      }
      for (int i = 0; i < pak->numAllFiles; i++) {
        const char *name = pak->buildBuffer[i].name;
        if (FS_IsCfgName(name)) {
          continue;  // not reachable by name, so not listed
        }
        // A filter is matched against the full name inside the pak, and that name is listed whole.
        // Path, extension, depth and the list filter callback play no part here.
        if (filter) {
          if (Com_FilterPath(filter, name)) {
            FS_AddFound(name);
          }
          continue;
        }
        const int len = (int)strlen(name);
        int lastSep = 0;
        for (int c = 0; c < len; c++) {
          if (name[c] == '/' || name[c] == '\\') {
            lastSep = c;
          }
        }
        // Names may have up to two more separators than the path. For "maps", "maps/a/b.bsp" has
        // depth 2 and stays, while "maps/a/b/c.bsp" has depth 3 and is dropped. The prefix test
        // ignores case.
        if (FS_PathDepth(name, len) > pathDepth + 2 || lastSep < pathLength ||
            Y_stricmpn(name, path, pathLength)) {
          continue;
        }
        // For pak entries an installed callback replaces the extension test, whereas for directory
        // files below it is applied on top of it.
        if (fs.listFilter) {
          if (!fs.listFilter(name, len)) {
            continue;
          }
        } else {
          // Keeps the suffix pointer name + len - extLen from landing before the start of the
          // name.
          if (len < extLen) {
            continue;
          }
          if (wildcard) {
            const char *dot = strrchr(name, '.');
            if (!dot || !Com_WildcardMatch(extension, dot + 1)) {
              continue;
            }
          } else if (Y_stricmp(name + len - extLen, extension)) {
            continue;
          }
        }
        // Results are relative to the requested path. The extra 1 steps over the separator:
        // "maps/q.bsp" listed under "maps" becomes "q.bsp".
        FS_AddFound(pathLength > 0 ? name + pathLength + 1 : name);
      }
    } else if (sp->dir && (flags & FS_LIST_DIRS) && sp->policy != DIR_DENY) {
      char netpath[FS_MAX_OSPATH + 1];
      if (!FS_BuildOSPathChecked(netpath, sizeof(netpath), sp->dir->path, sp->dir->gamedir, path)) {
        continue;
      }
      int n = 0;
      // A wildcard extension is not passed down. All files are requested instead and the pattern
      // is checked in the loop below, unless a filter is doing the selection.
      char **sys = Sys_ListFiles(netpath, wildcard ? "" : extension, filter, &n, false);
      for (int i = 0; i < n; i++) {
        const char *name = sys[i];
        if (wildcard && !filter) {
          const char *dot = strrchr(name, '.');
          if (!dot || !Com_WildcardMatch(extension, dot + 1)) {
            continue;
          }
        }
        if (fs.listFilter && !fs.listFilter(name, (int)strlen(name))) {
          continue;
        }
        FS_AddFound(name);
      }
      Sys_FreeFileList(sys);
    }
  }
  *numfiles = fs_found.count;
  if (!fs_found.count) {
    return nullptr;
  }
  // One extra slot holds the null terminator that FS_FreeFileList relies on to find the end.
  char **list = (char **)Z_Malloc((fs_found.count + 1) * (int)sizeof(char *));
  memcpy(list, fs_found.names, (size_t)fs_found.count * sizeof(char *));
  list[fs_found.count] = nullptr;
  // The strings now belong to the returned list, so the table must forget them.
  fs_found.count = 0;
  return list;
}

char **FS_ListFiles(const char *directory, const char *extension, int *numfiles) {
  return FS_ListFilteredFiles(directory, extension, nullptr, numfiles,
                              FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS);
}

// Releases the strings and the array. Null is accepted, which lets callers pass an empty listing
// straight in.
void FS_FreeFileList(char **list) {
  FS_CheckInit();
  if (!list) {
    return;
  }
  for (int i = 0; list[i]; i++) {
    Z_Free(list[i]);
  }
  Z_Free(list);
}

// The callback stays in force for later listings until it is replaced, and null turns it off.
void FS_SetListFilter(fsListFilter_t filter) { fs.listFilter = filter; }

// Packs the names back to back, each with its terminator, and closes with an empty string. The
// return value counts the names that fitted, not those found.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) {
  if (!listbuf || bufsize <= 0) {
    return 0;
  }
  listbuf[0] = '\0';
  if (path && !Y_stricmp(path, "$modlist")) {
    return FS_GetModList(listbuf, bufsize);
  }
  int count = 0;
  char **list = FS_ListFiles(path, extension, &count);
  int used = 0, packed = 0;
  for (int i = 0; i < count; i++) {
    const int len = (int)strlen(list[i]);
    // Reserves room for the name, its terminator and the closing empty string. With bufsize 16 and
    // five-letter names, two fit (used is 12), and the third stops the loop because 12 + 5 + 2 is
    // 19.
    if (used + len + 2 >= bufsize) {
      break;
    }
    memcpy(listbuf + used, list[i], (size_t)len + 1);
    used += len + 1;
    packed++;
  }
  if (used < bufsize) {
    listbuf[used] = '\0';
  }
  FS_FreeFileList(list);
  return packed;
}

// Reports whether the folder directly holds a .pk3 file or .pk3dir directory. holdsAnything is set
// separately, so the caller can tell a folder with other content from one that is missing or
// empty.
static bool FS_FolderHoldsArchives(const char *root, const char *folder, bool *holdsAnything) {
  char path[FS_MAX_OSPATH + 1];
  *holdsAnything = false;
  if (!FS_BuildOSPathChecked(path, sizeof(path), root, folder, nullptr)) {
    return false;
  }
  int nFiles = 0, nDirs = 0;
  char **files = Sys_ListFiles(path, "", nullptr, &nFiles, false);
  char **dirs = Sys_ListFiles(path, "/", nullptr, &nDirs, false);
  bool found = false;
  for (int i = 0; i < nFiles && !found; i++) {
    const int len = (int)strlen(files[i]);
    found = len >= 4 && !Y_stricmp(files[i] + len - 4, ".pk3");
  }
  for (int i = 0; i < nDirs && !found; i++) {
    const int len = (int)strlen(dirs[i]);
    found = len >= 7 && !Y_stricmp(dirs[i] + len - 7, ".pk3dir");
  }
  *holdsAnything = nFiles > 0 || nDirs > 0;
  Sys_FreeFileList(files);
  Sys_FreeFileList(dirs);
  return found;
}

// Writes pairs of strings, folder name then description, and returns the number of pairs. No
// closing empty string follows the last pair, so readers must go by the count.
int FS_GetModList(char *listbuf, int bufsize) {
  if (!listbuf || bufsize <= 0) {
    return 0;
  }
  listbuf[0] = '\0';
  const char *roots[3] = {fs.basepath ? fs.basepath->string : "",
                          fs.homepath ? fs.homepath->string : "",
                          fs.steampath ? fs.steampath->string : ""};
  fs_found.count = 0;
  for (const char *root : roots) {
    if (!root[0]) {
      continue;
    }
    int n = 0;
    char **dirs = Sys_ListFiles(root, "/", nullptr, &n, false);
    for (int i = 0; i < n; i++) {
      // A folder present under several roots is entered once, since FS_AddFound drops duplicates.
      FS_AddFound(dirs[i]);
    }
    Sys_FreeFileList(dirs);
  }
  int used = 0, count = 0;
  for (int i = 0; i < fs_found.count; i++) {
    const char *name = fs_found.names[i];
    if (!Y_stricmp(name, FS_GetBaseGameDir()) || !strcmp(name, ".") || !strcmp(name, "..")) {
      continue;
    }
    bool isMod = false;
    for (const char *root : roots) {
      if (!root[0]) {
        break;
      }
      bool holds;
      // The first root where the folder has any entries decides. If it holds only loose files
      // there, later roots are not searched for archives.
      isMod = FS_FolderHoldsArchives(root, name, &holds);
      if (holds) {
        break;
      }
    }
    if (!isMod) {
      continue;
    }
    char descPath[MAX_YPATH];
    char desc[260];
    desc[0] = '\0';
    Com_sprintf(descPath, sizeof(descPath), "%s%cdescription.txt", name, '/');
    fileHandle_t f = 0;
    if (FS_SV_FOpenFileRead(descPath, &f) > 0 && f) {
      // At most 259 bytes are read, leaving space for the terminator. A failed or empty read
      // leaves desc empty, and the folder name is then used as the description.
      const int got = FS_Read(desc, sizeof(desc) - 1, f);
      desc[got > 0 ? got : 0] = '\0';
    }
    if (f) {
      FS_FCloseFile(f);
    }
    if (!desc[0]) {
      Y_strncpyz(desc, name, sizeof(desc));
    }
    const int nameLen = (int)strlen(name), descLen = (int)strlen(desc);
    // The pair needs both lengths plus two terminators, and the test keeps a little spare. For
    // "arena" without a description, 5 + 5 + 4 is 14, so bufsize must be at least 15 although 12
    // bytes are written.
    if (nameLen + descLen + used + 4 >= bufsize) {
      break;
    }
    memcpy(listbuf + used, name, (size_t)nameLen + 1);
    used += nameLen + 1;
    memcpy(listbuf + used, desc, (size_t)descLen + 1);
    used += descLen + 1;
    count++;
  }
  // Unlike FS_ListFilteredFiles, this function hands no strings to its caller, so it must free
  // them itself.
  for (int i = 0; i < fs_found.count; i++) {
    Z_Free(fs_found.names[i]);
  }
  fs_found.count = 0;
  return count;
}

static void FS_ConvertPath(char *s) {
  for (; *s; s++) {
    if (*s == '\\' || *s == ':') {
      *s = '/';
    }
  }
}

// Feeds sorted matches to the callback one at a time. The string sits in a local buffer, so the
// callback must copy whatever it wants to keep.
void FS_CompleteFilename(const char *dir, const char *ext, bool stripExt,
                         void (*callback)(const char *s), int flags) {
  int n = 0;
  char **list = FS_ListFilteredFiles(dir, ext, nullptr, &n, flags);
  FS_SortFileList(list, n);
  for (int i = 0; i < n; i++) {
    char name[MAX_STRING_CHARS];
    Y_strncpyz(name, list[i], sizeof(name));
    FS_ConvertPath(name);
    if (stripExt) {
      Com_StripExtension(name, name, sizeof(name));
    }
    callback(name);
  }
  FS_FreeFileList(list);
}

void FS_Dir_f(void) {
  if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
    Com_Printf("usage: dir <directory> [extension]\n");
    return;
  }
  const char *path = Cmd_Argv(1);
  const char *extension = Cmd_Argc() == 3 ? Cmd_Argv(2) : "";
  Com_Printf("Directory of %s %s\n", path, extension);
  Com_Printf("---------------\n");
  int n = 0;
  // All sources are requested, yet the pure rules still narrow them: with a pure list set and no
  // extension given, only pure paks are shown.
  char **list = FS_ListFilteredFiles(path, extension, nullptr, &n,
                                     FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS);
  for (int i = 0; i < n; i++) {
    Com_Printf("%s\n", list[i]);
  }
  FS_FreeFileList(list);
}

void FS_Fdir_f(void) {
  if (Cmd_Argc() < 2) {
    Com_Printf("usage: fdir <filter>\n");
    Com_Printf("example: fdir *yxdm*.bsp\n");
    return;
  }
  Com_Printf("---------------\n");
  int n = 0;
  char **list = FS_ListFilteredFiles("", "", Cmd_Argv(1), &n,
                                     FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS);
  FS_SortFileList(list, n);
  for (int i = 0; i < n; i++) {
    // Changing the string in place is fine because the list belongs to this function and each
    // character is replaced by exactly one other.
    FS_ConvertPath(list[i]);
    Com_Printf("%s\n", list[i]);
  }
  Com_Printf("%d files listed\n", n);
  FS_FreeFileList(list);
}

// Prints every place that holds the file, in search order, up to 32 hits. It applies neither the
// pure list nor the directory policy, so it can report copies that a listing leaves out.
void FS_Which_f(void) {
  const char *name = Cmd_Argv(1);
  if (!name[0]) {
    Com_Printf("Usage: which <file>\n");
    return;
  }
  if (name[0] == '/' || name[0] == '\\') {
    name++;
  }
  if (FS_CheckDirTraversal(name)) {
    Com_Printf("File not found: \"%s\"\n", name);
    return;
  }
  // Computed once and reused for the lookup in each pak.
  const uint32_t hash = Com_HashName(name, FS_MAX_HASH_SIZE);
  int found = 0;
  for (const searchpath_t *sp = fs.searchpaths; sp && found < 32; sp = sp->next) {
    if (sp->pack) {
      if (FS_FindInPak(sp->pack, name, hash)) {
        Com_Printf("File \"%s\" found in \"%s\"\n", name, sp->pack->pakFilename);
        found++;
      }
      continue;
    }
    char ospath[FS_MAX_OSPATH + 1];
    if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), sp->dir->path, sp->dir->gamedir, name)) {
      continue;
    }
    // Opening the file serves only as an existence test, so the handle is closed at once.
    if (FILE *f = Sys_FOpen(ospath, "rb")) {
      fclose(f);
      Com_Printf("File \"%s\" found at \"%s/%s\"\n", name, sp->dir->path, sp->dir->gamedir);
      found++;
    }
  }
  if (!found) {
    Com_Printf("File not found: \"%s\"\n", name);
  }
}

void FS_Which_Completion(const char *args, int argNum) {
  (void)args;
  // Only the file name right after the command word is completed; further arguments get no
  // suggestions.
  if (argNum == 2) {
    Field_CompleteFilename("", "", false, FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS);
  }
}
