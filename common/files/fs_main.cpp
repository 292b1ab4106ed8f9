// Search paths: the ordered list of archives, ".pk3dir" folders and game directories,
// the file system's cvars, start-up, shutdown, restarts and the fall-back to the last
// working game folder.
#include <climits>
#include <cstdlib>


#include "common/files/fs_local.h"

// Static storage starts zeroed, so a null searchpaths means not started. FS_CheckInit and
// FS_Initialized both rely on that, and FS_Shutdown restores it by setting the pointer back to
// null.
fsState_t fs;

void FS_CheckInit(void) {
  if (!fs.searchpaths) {
    Com_Error(ERR_FATAL, "Filesystem call made without initialization");
  }
}

bool FS_Initialized(void) { return fs.searchpaths != nullptr; }
bool FS_HasSearchPaths(void) { return fs.searchpaths != nullptr; }

// ---------------------------------------------------------------- OS paths
bool FS_BuildOSPathChecked(char *out, int outSize, const char *base, const char *game,
                           const char *qpath) {
  // Joins root, game directory and name into out, which is emptied first so that a refused path
  // never leaves old text behind. With base "/opt/q", game "mod" and qpath "maps\a.bsp" the result
  // is "/opt/q/mod/maps/a.bsp". A null qpath gives the directory itself, and a missing game means
  // fs.gamedir, the directory mounted last.
  out[0] = '\0';
  if (!base) {
    base = "";
  }
  if (!game || !*game) {
    game = fs.gamedir;
  }
  char temp[FS_MAX_QUALIFIED + 1];
  int n;
  if (qpath) {
    n = snprintf(temp, sizeof(temp), "/%s/%s", game, qpath);
  } else {
    n = snprintf(temp, sizeof(temp), "/%s", game);
  }
  // snprintf returns the length the whole text would have had, so a result above the limit means
  // truncation. The path is refused, since a shortened one would name a different file.
  if (n < 0 || n > FS_MAX_QUALIFIED) {
    Com_Printf("WARNING: refusing over-long path \"%.64s...\"\n", qpath ? qpath : game);
    return false;
  }
  // The separators are changed in the part after the root; the root is used as it was given.
  for (char *s = temp; *s; s++) {
    if (*s == '\\') {
      *s = '/';
    }
  }
  n = snprintf(out, (size_t)outSize, "%s%s", base, temp);
  if (n < 0 || n >= outSize || n > FS_MAX_OSPATH) {
    Com_Printf("WARNING: refusing over-long path \"%.64s...\"\n", base);
    out[0] = '\0';
    return false;
  }
  return true;
}

char *FS_BuildOSPath(const char *base, const char *game, const char *qpath) {
  // Two buffers take turns, so one expression can hold two results. The second call after a given
  // one overwrites its text, so longer-lived paths need a copy. A path that is too long comes back
  // as an empty string.
  static char ospath[2][FS_MAX_OSPATH + 1];
  static int toggle;
  toggle ^= 1;
  FS_BuildOSPathChecked(ospath[toggle], sizeof(ospath[0]), base, game, qpath);
  return ospath[toggle];
}

const char *FS_GetCurrentGameDir(void) {
  // The cvar pointers are tested because these getters may run before FS_RegisterCvars has filled
  // them.
  if (fs.gamedirvar && fs.gamedirvar->string[0]) {
    return fs.gamedirvar->string;
  }
  return fs.basegame ? fs.basegame->string : "";
}

const char *FS_GetBaseGameDir(void) { return fs.basegame ? fs.basegame->string : ""; }

const char *FS_GetHomePath(void) {
  if (fs.homepath && fs.homepath->string[0]) {
    return fs.homepath->string;
  }
  if (fs.basepath && fs.basepath->string[0]) {
    return fs.basepath->string;
  }
  return "";
}

// Two directories are the same when their real paths are; a folder that does not
// exist compares by its text.
static bool FS_SameDirectory(const char *a, const char *b) {
  char ra[MAX_OSPATH], rb[MAX_OSPATH];
  // Real paths let a link and its target count as one directory. If either side cannot be
  // resolved, both are compared as text.
  if (Sys_RealPath(a, ra, sizeof(ra)) && Sys_RealPath(b, rb, sizeof(rb))) {
    return strcmp(ra, rb) == 0;
  }
  return strcmp(a, b) == 0;
}

// ---------------------------------------------------------------- path order
static int FS_PathChar(int c) {
  // Folds letter case and treats '\' and ':' as '/', for comparison only; the strings themselves
  // are not changed.
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 'A';
  }
  if (c == '\\' || c == ':') {
    return '/';
  }
  return c;
}

// Orders names without regard to case, a name that ends first coming before a longer one.
// "pak1.pk3" sorts before "PAK10.pk3" because '.' (46) is less than '0' (48). Bytes are read as
// unsigned, so those above 127 sort after ASCII.
int FS_PathSortCompare(const char *a, const char *b) {
  for (;; a++, b++) {
    const int ca = FS_PathChar((unsigned char)*a);
    const int cb = FS_PathChar((unsigned char)*b);
    if (ca != cb) {
      if (!ca) {
        return -1;
      }
      if (!cb) {
        return 1;
      }
      return ca < cb ? -1 : 1;
    }
    if (!ca) {
      return 0;
    }
  }
}

static int FS_PathSortQ(const void *a, const void *b) {
  // qsort passes pointers to the array slots, hence the extra level of indirection.
  return FS_PathSortCompare(*(char *const *)a, *(char *const *)b);
}

void FS_SortFileList(char **list, int count) {
  if (list && count > 1) {
    qsort(list, (size_t)count, sizeof(char *), FS_PathSortQ);
  }
}

// ---------------------------------------------------------------- search-path nodes
static searchpath_t *FS_NewDirNode(const char *root, const char *game, int policy) {
  // Node, directory record and both strings share one block, so a single Z_Free in FS_Shutdown
  // releases them all. Both lengths include the terminator: with root "/q" rootLen is 3 and
  // gamedir starts 3 bytes after path.
  const int rootLen = (int)strlen(root) + 1;
  const int gameLen = (int)strlen(game) + 1;
  const int size = (int)(sizeof(searchpath_t) + sizeof(directory_t)) + rootLen + gameLen;
  byte *block = (byte *)Z_TagMalloc(size, policy == DIR_STATIC ? TAG_SEARCH_PATH : TAG_SEARCH_DIR);
  memset(block, 0, (size_t)size);
  searchpath_t *sp = (searchpath_t *)block;
  sp->dir = (directory_t *)(block + sizeof(searchpath_t));
  sp->dir->path = (char *)(block + sizeof(searchpath_t) + sizeof(directory_t));
  memcpy(sp->dir->path, root, (size_t)rootLen);
  sp->dir->gamedir = sp->dir->path + rootLen;
  memcpy(sp->dir->gamedir, game, (size_t)gameLen);
  sp->policy = policy;
  return sp;
}

static bool FS_HasExtension(const char *name, const char *ext) {
  const int n = (int)strlen(name), e = (int)strlen(ext);
  // The length test comes first so that a name shorter than the extension is not read from before
  // its start.
  return n >= e && !Y_stricmp(name + n - e, ext);
}

// Mounts one directory with its archives and ".pk3dir" folders. Each node is put at the head of
// the list, so whatever is added later is found earlier: the archives land ahead of their
// directory, and "pak1.pk3" ahead of "pak0.pk3".
static void FS_AddGameDirectory(const char *root, const char *game) {
  char gamePath[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(gamePath, sizeof(gamePath), root, game, nullptr)) {
    return;
  }
  // A directory already mounted is skipped, whether named by the same text or reached through
  // another path. The cheap text test runs before the one that asks the system for real paths.
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->dir && sp->policy == DIR_STATIC &&
        ((!strcmp(sp->dir->path, root) && !strcmp(sp->dir->gamedir, game)) ||
         FS_SameDirectory(FS_BuildOSPath(sp->dir->path, sp->dir->gamedir, nullptr), gamePath))) {
      return;
    }
  }
  // Each mounted directory replaces this name, so after start-up it is the last one added, and
  // path building uses it when no game is given.
  Y_strncpyz(fs.gamedir, game, sizeof(fs.gamedir));
  searchpath_t *dirNode = FS_NewDirNode(root, game, DIR_STATIC);
  dirNode->next = fs.searchpaths;
  fs.searchpaths = dirNode;
  fs.numDirs++;

  int numPaks = 0, numFolders = 0;
  char **paks = Sys_ListFiles(gamePath, ".pk3", nullptr, &numPaks, false);
  FS_SortFileList(paks, numPaks);
  char **folders = nullptr;
  // While a pure list is set no folders are listed, so no ".pk3dir" is mounted.
  if (!fs.pureCount) {
    folders = Sys_ListFiles(gamePath, "/", nullptr, &numFolders, false);
    FS_SortFileList(folders, numFolders);
  }
  int ip = 0, id = 0;
  // Merges the two sorted lists so that archives and folders are mounted in one common order.
  // "a.pk3" compares below "a.pk3dir", so the archive is added first and the folder ends up ahead
  // of it. When one list runs out its index is no longer used.
  while (ip < numPaks || id < numFolders) {
    const char *name;
    bool isPak;
    if (ip < numPaks && (id >= numFolders || FS_PathSortCompare(paks[ip], folders[id]) < 0)) {
      name = paks[ip++];
      isPak = true;
    } else {
      name = folders[id++];
      isPak = false;
    }
    const int len = (int)strlen(name);
    if (isPak && len >= 4 && FS_HasExtension(name, ".pk3")) {
      char path[FS_MAX_OSPATH + 1];
      if (!FS_BuildOSPathChecked(path, sizeof(path), root, game, name)) {
        continue;
      }
      pack_t *pak = FS_LoadPak(path);
      if (!pak) {
        continue;
      }
      // The record may come from the cache with values of an earlier mount, so everything that
      // belongs to this mount is set again.
      pak->referenced = 0;
      pak->exclude = 0;
      // Borrowed from the directory node, not copied. FS_Shutdown redirects the pointer because
      // the record can outlive the node.
      pak->pakGamename = dirNode->dir->gamedir;
      pak->index = fs.nextPakIndex++;
      fs.packFiles += pak->numfiles;
      searchpath_t *sp = (searchpath_t *)Z_TagMalloc(sizeof(searchpath_t), TAG_SEARCH_PACK);
      memset(sp, 0, sizeof(*sp));
      sp->pack = pak;
      sp->next = fs.searchpaths;
      fs.searchpaths = sp;
      fs.numPaks++;
    } else if (!isPak && len >= 7 && FS_HasExtension(name, ".pk3dir")) {
      // The folder's parent directory serves as root and the folder name as game, so paths inside
      // it are built as for a plain directory. DIR_ALLOW tells it apart from a static one.
      searchpath_t *sp = FS_NewDirNode(gamePath, name, DIR_ALLOW);
      sp->next = fs.searchpaths;
      fs.searchpaths = sp;
      fs.numPk3dirs++;
    }
  }
  Sys_FreeFileList(paks);
  Sys_FreeFileList(folders);
}

// Archives and ".pk3dir" folders before plain directories, each group in its order.
static void FS_ReorderArchivesFirst(void) {
  // A stable split into two lists; each tail points at the link where the next node goes. The
  // order pak1, dirB, pak0, dirA becomes pak1, pak0, dirB, dirA.
  searchpath_t *first = nullptr, **firstTail = &first;
  searchpath_t *dirs = nullptr, **dirsTail = &dirs;
  for (searchpath_t *sp = fs.searchpaths, *next; sp; sp = next) {
    next = sp->next;
    // Cut before relinking, or the last node of a list would still point to its old neighbour.
    sp->next = nullptr;
    if (sp->pack || sp->policy != DIR_STATIC) {
      *firstTail = sp;
      firstTail = &sp->next;
    } else {
      *dirsTail = sp;
      dirsTail = &sp->next;
    }
  }
  *firstTail = dirs;
  // The directories were hung on the tail of the archives; with no archives that tail is first
  // itself, so the list still starts correctly.
  fs.searchpaths = first;
}

static void FS_RegisterCvars(void) {
  fs.debug = Cvar_Get("fs_debug", "0", 0);
  fs.copyfiles = Cvar_Get("fs_copyfiles", "0", CVAR_INIT);
  const char *base = Sys_BaseDirectory();
  // Must be registered before fs_homepath, whose default falls back to this value when the system
  // reports no home directory.
  fs.basepath = Cvar_Get("fs_basepath", base ? base : "", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
  fs.basegame = Cvar_Get("fs_basegame", "yxdv4", CVAR_INIT | CVAR_PROTECTED);
  const char *steam = Sys_SteamPath();
  fs.steampath = Cvar_Get("fs_steampath", steam ? steam : "", CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
  const char *home = Sys_HomeDirectory();
  if (!home || !*home) {
    home = fs.basepath->string;
  }
  fs.homepath = Cvar_Get("fs_homepath", home, CVAR_INIT | CVAR_PROTECTED | CVAR_PRIVATE);
  Cvar_SetDescription(fs.homepath, "Directory to store user configuration and downloaded files.");
  fs.gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);
  Cvar_CheckRange(fs.gamedirvar, nullptr, nullptr, CV_FSPATH);
  fs.excludeReference =
      Cvar_Get("fs_excludeReference", "", CVAR_ARCHIVE | CVAR_NODEFAULT | CVAR_LATCH);
  Cvar_SetDescription(fs.excludeReference,
                      "Exclude specified pak files from download list on client side.\n"
                      "Format is <moddir>/<pakname> (without .pk3 suffix), you may list multiple "
                      "entries separated by space.");
}

// Tears down the old search path, mounts the directories anew, then brings the cache in line with
// the result. Files that are open stay open. At the end default.cfg must be readable; if not, the
// last working folder is mounted again through a nested call.
void FS_Startup(int checksumFeed) {
  FS_Shutdown(false);
  fs.checksumFeed = checksumFeed;
  // Stamps the records that this start-up's cache read confirms, so stamps of earlier start-ups no
  // longer count as fresh.
  fs.startupSerial++;
  Com_Printf("----- FS_Startup -----\n");

  FS_RegisterCvars();
  if (!fs.basegame->string[0]) {
    Com_Error(ERR_FATAL, "* fs_basegame is not set *");
  }
  if (!Y_stricmp(fs.gamedirvar->string, fs.basegame->string)) {
    Cvar_SetEx("fs_game", "", true);
  }

  // While this is set, FS_LoadPak accepts records stamped by the cache read without a second stat.
  fs.mounting = true;
  FS_ReadCacheFile();
  // cacheSkipped is left alone, because the read just above adds to it.
  fs.pakReads = fs.cacheReleased = 0;

  const int start = Sys_Milliseconds();
  const char *home = fs.homepath->string;
  const char *base = fs.basepath->string;
  const char *steam = fs.steampath->string;
  const char *basegame = fs.basegame->string;
  // When home and base are one directory it is mounted once per game, as base.
  const bool homeDiffers = home[0] && !(base[0] && FS_SameDirectory(home, base));

  char download[FS_MAX_GAMEDIR + 16];
  if (fs.gamedirvar->string[0]) {
    Com_sprintf(download, sizeof(download), "%s/download", fs.gamedirvar->string);
  } else {
    Y_strncpyz(download, "download", sizeof(download));
  }
  // Added first, so the download directory ends up last among its kind and cannot hide a file of a
  // regular game directory.
  if (home[0]) {
    FS_AddGameDirectory(home, download);
  }
  // Base game first, then the mod, and within each the Steam, base and home roots. As later
  // additions are found earlier, the mod wins over the base game and home wins over the other
  // roots.
  const char *games[2] = {basegame, fs.gamedirvar->string};
  for (int g = 0; g < 2; g++) {
    const char *game = games[g];
    if (!game[0] || (g == 1 && !Y_stricmp(game, basegame))) {
      continue;
    }
    if (steam[0]) {
      FS_AddGameDirectory(steam, game);
    }
    if (base[0]) {
      FS_AddGameDirectory(base, game);
    }
    if (homeDiffers) {
      FS_AddGameDirectory(home, game);
    }
  }

  // From here on FS_LoadPak checks the disk again, as an archive may change once mounting is over.
  fs.mounting = false;
  FS_ReorderArchivesFirst();
  // Runs after the general reorder so that the order of the pure list has the last word.
  if (fs.pureCount) {
    FS_ReorderPurePaks();
  }

  // The pure checksums of the loaded archives, for checking a client's answer.
  fs.numLoadedPureChecksums = 0;
  // Too many archives leave the list empty instead of cut short.
  if (fs.numPaks > MAX_LOADED_PAK_CHECKSUMS) {
    Com_DPrintf("WARNING: pure checksums overflowed\n");
  } else if (fs.numPaks > 0) {
    fs.loadedPureChecksums = (int *)Z_Malloc(fs.numPaks * (int)sizeof(int));
    for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
      if (sp->pack) {
        fs.loadedPureChecksums[fs.numLoadedPureChecksums++] = sp->pack->pureChecksum;
      }
    }
  }

  if (!fs.searchpaths) {
    // Nothing was found at all: keep an empty node so that the system counts as up.
    fs.searchpaths = FS_NewDirNode(home[0] ? home : base, basegame, DIR_STATIC);
    fs.numDirs++;
  }

  FS_AddCommands();
  Com_Printf("...loaded in %i milliseconds\n", Sys_Milliseconds() - start);
  Com_Printf("----------------------\n");
  Com_Printf("%d files in %d pk3 files\n", fs.packFiles, fs.numPaks);
  // FS_ConditionalRestart treats a set flag as a pending game change, so it is cleared once the
  // folder is mounted.
  fs.gamedirvar->modified = false;

  // Must follow mounting, which marks the records in use. It also precedes the write, because
  // released records count towards the decision to rewrite the file.
  FS_SweepCache();
  FS_WriteCacheFile();

  // The test of a usable game folder: a missing or empty default.cfg fails it. Without an earlier
  // working folder to return to, the error is fatal.
  if (FS_ReadFile("default.cfg", nullptr) <= 0) {
    if (!fs.lastValidSet) {
      Com_Error(ERR_FATAL, "Couldn't load default.cfg");
    }
    FS_SetPureList("", "");
    Cvar_SetEx("fs_basepath", fs.lastValidBase, true);
    Cvar_SetEx("fs_game", fs.lastValidGame, true);
    // Both must be cleared before the nested call. If the old folder fails too, that call finds
    // nothing to go back to and stops with the fatal error instead of recursing again.
    fs.lastValidBase[0] = fs.lastValidGame[0] = '\0';
    fs.lastValidSet = false;
    Cvar_Set("fs_restrict", "0");
    fs.fallbackFlag = true;
    FS_Startup(checksumFeed);
    // Reached after the nested call has mounted the old folder, so the error is raised with a
    // working file system.
    Com_Error(ERR_DROP, "Invalid game folder");
  }
  // Ordinary start-ups queue nothing here. In the nested call of a fall-back the flag is set and
  // lastValidGame was blanked, so returning to "mod1" compares as different and its configuration
  // is run.
  if (Y_stricmp(fs.gamedirvar->string, fs.lastValidGame) && fs.fallbackFlag &&
      !Com_SafeMode()) {
    Cbuf_AddText(Com_TempFormat("exec %s\n", Com_ConfigName()));
  }
  fs.fallbackFlag = false;
  // Recorded only after default.cfg was found, so the pair always names a folder that worked.
  Y_strncpyz(fs.lastValidBase, fs.basepath->string, sizeof(fs.lastValidBase));
  Y_strncpyz(fs.lastValidGame, fs.gamedirvar->string, sizeof(fs.lastValidGame));
  fs.lastValidSet = true;
}

void FS_InitFilesystem(void) {
  static const char *const names[] = {"fs_basepath", "fs_homepath", "fs_game",
                                      "fs_basegame", "fs_copyfiles", "fs_restrict"};
  // Must come before FS_Startup, which registers these cvars and reads their values at once to
  // choose the directories.
  for (const char *name : names) {
    Com_StartupVariable(name);
  }
  // Thousands of archives may be opened over a run; the parking ring bounds the idle ones.
  Sys_RaiseOpenFileLimit(2048);
  FS_Startup(0);
}

// Drops the search path but keeps cached archive records, so that the next start-up can reuse
// them. FS_Startup calls it with closeFiles false, which leaves open files readable across a
// restart.
void FS_Shutdown(bool closeFiles) {
  if (closeFiles) {
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
      // An archive member kept open also keeps its archive record: the record's
      // handle count protects it from the shutdown and from the next start-up's sweep.
      if ((fs.fsh[i].handleFiles.o || fs.fsh[i].handleFiles.z) && !fs.fsh[i].keepOpen) {
        FS_FCloseFile(i);
      }
    }
  }
  // Done while the search path still exists. The first start-up has none yet and so writes
  // nothing.
  if (fs.searchpaths) {
    Com_WriteConfiguration();
  }
  // Marks are cleared so that FS_SweepCache can later tell which records the next mount really
  // used.
  FS_ClearTouched();
  for (searchpath_t *sp = fs.searchpaths, *next; sp; sp = next) {
    next = sp->next;
    if (pack_t *pak = sp->pack) {
      // The text it pointed to lies in a directory node that this loop frees.
      pak->pakGamename = "";
      // A record the cache could not take belongs to no one else: free it now. Parked
      // archives stay in the ring so that its bound holds across restarts.
      if (pak->cacheBucket < 0 && pak->handleUsed == 0) {
        FS_FreePak(pak);
      }
    }
    // For a directory this also frees its strings; for an archive just the node, as the record is
    // a separate block.
    Z_Free(sp);
  }
  fs.searchpaths = nullptr;
  if (fs.loadedPureChecksums) {
    Z_Free(fs.loadedPureChecksums);
    fs.loadedPureChecksums = nullptr;
  }
  fs.numLoadedPureChecksums = 0;
  fs.numDirs = fs.numPaks = fs.numPk3dirs = 0;
  fs.nextPakIndex = 0;
  fs.packFiles = 0;
  FS_RemoveCommands();
}

void FS_Restart(int checksumFeed) { FS_Startup(checksumFeed); }

void FS_Restart_f(void) { FS_Restart(fs.checksumFeed); }

// Returns true when a restart was made. A changed game folder comes first, since that restart
// carries the new feed along. With the same feed the mounted archives stay, and at most a pure
// list not yet applied reorders them.
bool FS_ConditionalRestart(int checksumFeed, bool clientRestart) {
  if (fs.gamedirvar && fs.gamedirvar->modified) {
    Com_GameRestart(checksumFeed, clientRestart);
    return true;
  }
  if (checksumFeed == fs.checksumFeed) {
    if (fs.pureCount && !fs.reordered) {
      FS_ReorderPurePaks();
    }
    return false;
  }
  FS_Startup(checksumFeed);
  return true;
}

void FS_Path_f(void) {
  Com_Printf("Current search path:\n");
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack) {
      Com_Printf("%s (%i files)\n", sp->pack->pakFilename, sp->pack->numfiles);
      if (fs.pureCount) {
        if (FS_PakIsPure(sp->pack)) {
          Com_Printf("    on the pure list\n");
        } else {
          Com_Printf("^3    not on the pure list\n");
        }
      }
    } else {
      Com_Printf("%s%c%s\n", sp->dir->path, '/', sp->dir->gamedir);
    }
  }
  Com_Printf("\n");
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (fs.fsh[i].handleFiles.o || fs.fsh[i].handleFiles.z) {
      Com_Printf("handle %i: %s\n", i, fs.fsh[i].name);
    }
  }
}

// Tries the library directly under each root, not in the game directory: the name takes the game
// argument, so root "/q" and "ui.so" give "/q/ui.so". An empty name is refused early, as path
// building would replace it with fs.gamedir.
void *FS_LoadLibrary(const char *name) {
  if (!name || !*name || FS_CheckDirTraversal(name)) {
    return nullptr;
  }
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    // The root of a ".pk3dir" node is a game directory, so such nodes are passed over along with
    // the archives.
    if (!sp->dir || sp->policy != DIR_STATIC) {
      continue;
    }
    char path[FS_MAX_OSPATH + 1];
    if (!FS_BuildOSPathChecked(path, sizeof(path), sp->dir->path, name, nullptr)) {
      continue;
    }
    if (void *lib = Sys_LoadLibrary(path)) {
      return lib;
    }
  }
  return nullptr;
}

void FS_AddCommands(void) {
  Cmd_AddCommand("path", FS_Path_f);
  Cmd_AddCommand("fs_restart", FS_Restart_f);
  Cmd_AddCommand("touchFile", FS_TouchFile_f);
  Cmd_AddCommand("lsof", FS_Lsof_f);
  Cmd_AddCommand("dir", FS_Dir_f);
  Cmd_AddCommand("fdir", FS_Fdir_f);
  Cmd_AddCommand("which", FS_Which_f);
  Cmd_SetCommandCompletionFunc("which", FS_Which_Completion);
}

void FS_RemoveCommands(void) {
  // Must list the same names as FS_AddCommands; each shutdown removes them and the next start-up
  // adds them again.
  static const char *const names[] = {"path", "fs_restart", "touchFile", "lsof",
                                      "dir",  "fdir",       "which"};
  for (const char *name : names) {
    Cmd_RemoveCommand(name);
  }
}
