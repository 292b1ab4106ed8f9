// File handles and file operations: reading along the search paths, writing under
// the home path only, whole-file reads and writes, renames and removals, the module
// calls that tie a handle to its owner, and "touchFile" and "lsof".
#include <cerrno>
#include <cstdlib>

#include "common/files/fs_local.h"

// Set while a module's call runs: its faults are drop errors, never fatal.
static bool fs_moduleCall;
static byte fs_seekScratch[65536];

[[noreturn]] static void FS_CallerError(const char *fmt, const char *a, const char *b,
                                        const char *c) {
  const int level = fs_moduleCall ? ERR_DROP : ERR_FATAL;
  fs_moduleCall = false;
  Com_Error(level, fmt, a, b, c);
}

static const char *FS_OwnerTag(handleOwner_t owner) {
  switch (owner) {
    case H_SYSTEM: return "SY";
    case H_YBGAME: return "YB";
    case H_CGAME: return "CG";
    case H_Y3UI: return "UI";
  }
  return "??";
}

static bool FS_HandleOpen(int f) {
  return f > 0 && f < MAX_FILE_HANDLES && (fs.fsh[f].handleFiles.o || fs.fsh[f].handleFiles.z);
}

// ---------------------------------------------------------------- guards
bool FS_CheckDirTraversal(const char *checkdir) {
  if (!checkdir) {
    return false;
  }
  if (strstr(checkdir, "../") || strstr(checkdir, "..\\") || strstr(checkdir, "::")) {
    return true;
  }
  // A last component of ".." climbs as well.
  const int n = (int)strlen(checkdir);
  return n >= 2 && checkdir[n - 1] == '.' && checkdir[n - 2] == '.' &&
         (n == 2 || checkdir[n - 3] == '/' || checkdir[n - 3] == '\\');
}

bool FS_IsAllowedExtension(const char *fileName, bool allowPk3s, const char **ext) {
  static const char *const refused[] = {"dll", "exe", "so", "dylib", "yvm", "pk3"};
  const int n = (int)strlen(fileName);
  if (n > 0 && fileName[n - 1] == '.') {
    *ext = fileName + n - 1;
    return false;
  }
  // Versioned libraries: "so", a dot and one digit.
  if (n >= 4 && fileName[n - 1] >= '0' && fileName[n - 1] <= '9' && fileName[n - 2] == '.' &&
      !Y_stricmpn(fileName + n - 4, "so", 2)) {
    *ext = fileName + n - 4;
    return false;
  }
  const char *dot = strrchr(fileName, '.');
  if (!dot) {
    *ext = "";
    return true;
  }
  *ext = dot + 1;
  const int count = (int)(sizeof(refused) / sizeof(refused[0])) - (allowPk3s ? 1 : 0);
  for (int i = 0; i < count; i++) {
    if (!Y_stricmp(dot + 1, refused[i])) {
      return false;
    }
  }
  return true;
}

// Everything that writes, renames or removes passes here before touching the disk.
bool FS_SafeWritePath(const char *path, const char *opName, bool allowPk3) {
  if (FS_CheckDirTraversal(path)) {
    Com_Printf("WARNING: refusing to create relative path \"%s\"\n", path);
    return false;
  }
  const char *ext;
  if (!FS_IsAllowedExtension(path, allowPk3, &ext)) {
    FS_CallerError("%s: Not allowed to manipulate '%s' due to %s extension", opName, path, ext);
  }
  return true;
}

// ---------------------------------------------------------------- slots
int FS_HandleForFile(void) {
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (!fs.fsh[i].handleFiles.o && !fs.fsh[i].handleFiles.z) {
      fileHandleData_t *fh = &fs.fsh[i];
      memset(fh, 0, sizeof(*fh));
      fh->pakIndex = -1;
      fs.lastPakIndex = -1;
      return i;
    }
  }
  fs_moduleCall = false;
  Com_Error(ERR_DROP, "FS_HandleForFile: none free");
}

FILE *FS_FileForHandle(fileHandle_t f) {
  if (f < 1 || f >= MAX_FILE_HANDLES) {
    fs_moduleCall = false;
    Com_Error(ERR_DROP, "FS_FileForHandle: out of range");
  }
  if (fs.fsh[f].zipFile) {
    fs_moduleCall = false;
    Com_Error(ERR_DROP, "FS_FileForHandle: can't get FILE on zip file");
  }
  if (!fs.fsh[f].handleFiles.o) {
    fs_moduleCall = false;
    Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
  }
  return fs.fsh[f].handleFiles.o;
}

int FS_LastPakIndex(void) { return fs.lastPakIndex; }

// Length of an open stream, or -1 for 2 GB or more.
static int FS_StreamLength(FILE *f, const char *name) {
  const off_t pos = ftello(f);
  fseeko(f, 0, SEEK_END);
  const off_t end = ftello(f);
  fseeko(f, pos, SEEK_SET);
  if (end < 0 || (int64_t)end >= FS_MAX_FILE_SIZE) {
    Com_Printf("^3%s: files of 2 GB or more are refused\n", name);
    return -1;
  }
  return (int)end;
}

// Opens an OS path for reading into a new slot (or only measures it).
static int FS_OpenOSRead(const char *ospath, const char *name, fileHandle_t *fp) {
  FILE *o = Sys_FOpen(ospath, "rb");
  if (!o) {
    return -1;
  }
  const int len = FS_StreamLength(o, name);
  if (len < 0 || !fp) {
    fclose(o);
    return len;
  }
  const int h = FS_HandleForFile();
  fileHandleData_t *fh = &fs.fsh[h];
  fh->handleFiles.o = o;
  Y_strncpyz(fh->name, name, sizeof(fh->name));
  *fp = h;
  return len;
}

// ---------------------------------------------------------------- reading
bool FS_PakIsPure(const pack_t *pak) {
  if (!fs.pureCount) {
    return true;
  }
  for (int i = 0; i < fs.pureCount; i++) {
    if (fs.pureChecksums[i] == pak->checksum) {
      return true;
    }
  }
  return false;
}

static void FS_MarkReferenced(pack_t *pak, const char *member) {
  if (FS_IsPureRelevantFile(member)) {
    pak->referenced |= PAK_REF_GENERAL;
  }
  if (!Y_stricmp(member, "vm/cgame.yvm")) {
    pak->referenced |= PAK_REF_CGAME;
  }
  if (!Y_stricmp(member, "vm/ui.yvm")) {
    pak->referenced |= PAK_REF_UI;
  }
}

static int FS_OpenMember(pack_t *pak, const fileInPack_t *member, fileHandle_t *file, bool unique) {
  if (!pak->handle && !FS_ReopenPak(pak)) {
    Com_Printf("^1Error opening %s@%s\n", pak->pakBasename, member->name);
    return -1;
  }
  const int h = FS_HandleForFile();
  unzFile z = pak->handle;
  if (unique) {
    z = unzOpen64(pak->pakFilename);
    if (!z) {
      Com_Printf("^1Couldn't reopen %s", pak->pakFilename);
      return -1;
    }
  }
  if (unzSetOffset(z, member->pos) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) {
    Com_Printf("^1Error opening %s@%s\n", pak->pakBasename, member->name);
    if (unique) {
      unzClose(z);
    }
    return -1;
  }
  fileHandleData_t *fh = &fs.fsh[h];
  fh->handleFiles.z = z;
  fh->unique = unique;
  fh->zipFile = 1;
  fh->zipFilePos = member->pos;
  fh->zipFileLen = (int)member->size;
  fh->pak = pak;
  fh->pakIndex = pak->index;
  Y_strncpyz(fh->name, member->name, sizeof(fh->name));
  fs.lastPakIndex = pak->index;
  FS_UnparkPak(pak);
  pak->handleUsed++;
  if (fs.debug->integer) {
    Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", member->name, pak->pakFilename);
  }
  *file = h;
  return (int)member->size;
}

int FS_FOpenFileRead(const char *filename, fileHandle_t *file, bool uniqueFILE) {
  FS_CheckInit();
  if (!filename) {
    Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
  }
  if (file) {
    *file = 0;
  }
  if (filename[0] == '/' || filename[0] == '\\') {
    filename++;
  }
  if (FS_CheckDirTraversal(filename) || !filename[0]) {
    return -1;
  }
  const uint32_t hash = Com_HashName(filename, FS_MAX_HASH_SIZE);
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack) {
      pack_t *pak = sp->pack;
      if (!FS_PakIsPure(pak)) {
        continue;
      }
      const fileInPack_t *member = FS_FindInPak(pak, filename, hash);
      if (!member) {
        continue;
      }
      FS_MarkReferenced(pak, member->name);
      if (!file) {
        return (int)member->size;
      }
      return FS_OpenMember(pak, member, file, uniqueFILE);
    }
    if (sp->policy == DIR_DENY) {
      continue;
    }
    char ospath[FS_MAX_OSPATH + 1];
    if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), sp->dir->path, sp->dir->gamedir, filename)) {
      continue;
    }
    FILE *o = Sys_FOpen(ospath, "rb");
    if (!o) {
      continue;
    }
    const int len = FS_StreamLength(o, filename);
    if (len < 0) {
      fclose(o);
      continue;
    }
    if (!file) {
      fclose(o);
      return len;
    }
    const int h = FS_HandleForFile();
    fileHandleData_t *fh = &fs.fsh[h];
    fh->handleFiles.o = o;
    Y_strncpyz(fh->name, filename, sizeof(fh->name));
    if (fs.debug->integer) {
      Com_Printf("FS_FOpenFileRead: %s (found in '%s/%s')\n", filename, sp->dir->path,
                 sp->dir->gamedir);
    }
    *file = h;
    return len;
  }
  return -1;
}

int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp) {
  FS_CheckInit();
  if (fp) {
    *fp = 0;
  }
  if (!filename || !*filename) {
    return -1;
  }
  char ospath[FS_MAX_OSPATH + 1];
  const char *home = fs.homepath->string, *base = fs.basepath->string, *steam = fs.steampath->string;
  if (FS_BuildOSPathChecked(ospath, sizeof(ospath), home, filename, nullptr)) {
    if (fs.debug->integer) {
      Com_Printf("FS_SV_FOpenFileRead (fs_homepath): %s\n", ospath);
    }
    const int len = FS_OpenOSRead(ospath, filename, fp);
    if (len >= 0) {
      return len;
    }
  }
  if (base[0] && strcmp(home, base) &&
      FS_BuildOSPathChecked(ospath, sizeof(ospath), base, filename, nullptr)) {
    if (fs.debug->integer) {
      Com_Printf("FS_SV_FOpenFileRead (fs_basepath): %s\n", ospath);
    }
    const int len = FS_OpenOSRead(ospath, filename, fp);
    if (len >= 0) {
      return len;
    }
  }
  if (steam[0] && FS_BuildOSPathChecked(ospath, sizeof(ospath), steam, filename, nullptr)) {
    if (fs.debug->integer) {
      Com_Printf("FS_SV_FOpenFileRead (fs_steampath): %s\n", ospath);
    }
    const int len = FS_OpenOSRead(ospath, filename, fp);
    if (len >= 0) {
      return len;
    }
  }
  return -1;
}

int FS_Home_FOpenFileRead(const char *filename, fileHandle_t *fp) {
  FS_CheckInit();
  if (fp) {
    *fp = 0;
  }
  if (!filename || !*filename) {
    return -1;
  }
  char ospath[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, fs.gamedir, filename)) {
    return -1;
  }
  if (fs.debug->integer) {
    Com_Printf("%s: %s\n", "FS_Home_FOpenFileRead", ospath);
  }
  return FS_OpenOSRead(ospath, filename, fp);
}

// ---------------------------------------------------------------- writing
static fileHandle_t FS_OpenOSWrite(const char *ospath, const char *name, const char *mode) {
  const int h = FS_HandleForFile();
  FILE *o = Sys_FOpen(ospath, mode);
  if (!o) {
    FS_CreatePath(ospath);
    o = Sys_FOpen(ospath, mode);
  }
  if (!o) {
    return 0;
  }
  fileHandleData_t *fh = &fs.fsh[h];
  fh->handleFiles.o = o;
  Y_strncpyz(fh->name, name, sizeof(fh->name));
  return h;
}

static fileHandle_t FS_OpenHomeWrite(const char *filename, const char *mode, const char *opName) {
  FS_CheckInit();
  if (!filename || !*filename) {
    return 0;
  }
  if (!FS_SafeWritePath(filename, opName, false)) {
    return 0;
  }
  char ospath[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, fs.gamedir, filename)) {
    return 0;
  }
  if (fs.debug->integer) {
    Com_Printf("%s: %s\n", opName, ospath);
  }
  return FS_OpenOSWrite(ospath, filename, mode);
}

fileHandle_t FS_FOpenFileWrite(const char *filename) {
  return FS_OpenHomeWrite(filename, "wb", "FS_FOpenFileWrite");
}

fileHandle_t FS_FOpenFileAppend(const char *filename) {
  return FS_OpenHomeWrite(filename, "ab", "FS_FOpenFileAppend");
}

fileHandle_t FS_SV_FOpenFileWrite(const char *filename) {
  FS_CheckInit();
  if (!filename || !*filename) {
    return 0;
  }
  if (!FS_SafeWritePath(filename, "FS_SV_FOpenFileWrite", true)) {
    return 0;
  }
  char ospath[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, filename, nullptr)) {
    return 0;
  }
  if (fs.debug->integer) {
    Com_Printf("FS_SV_FOpenFileWrite: %s\n", ospath);
  }
  Com_DPrintf("writing to: %s\n", ospath);
  return FS_OpenOSWrite(ospath, filename, "wb");
}

fileHandle_t FS_PipeOpenWrite(const char *const *argv, const char *errorPath,
                              const char *filename) {
  FS_CheckInit();
  if (!argv || !argv[0] || !*argv[0] || !filename || !*filename) {
    return 0;
  }
  if (!FS_SafeWritePath(filename, "FS_PipeOpenWrite", false)) {
    return 0;
  }
  char ospath[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, fs.gamedir, filename)) {
    return 0;
  }
  if (fs.debug->integer) {
    Com_Printf("FS_PipeOpenWrite: %s\n", ospath);
  }
  FS_CreatePath(ospath);
  const int h = FS_HandleForFile();
  int pid = 0;
  FILE *o = Sys_SpawnWritePipe(argv, errorPath, &pid);
  if (!o) {
    return 0;
  }
  fileHandleData_t *fh = &fs.fsh[h];
  fh->handleFiles.o = o;
  fh->isPipe = 1;
  fh->pipePid = pid;
  Y_strncpyz(fh->name, filename, sizeof(fh->name));
  return h;
}

int FSH_FOpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode) {
  if (!qpath || !*qpath) {
    if (f) {
      *f = 0;
    }
    return -1;
  }
  fileHandle_t h = 0;
  switch (mode) {
    case FS_READ:
      return FS_FOpenFileRead(qpath, f, true);
    case FS_WRITE:
      h = FS_FOpenFileWrite(qpath);
      break;
    case FS_APPEND:
    case FS_APPEND_SYNC:
      h = FS_FOpenFileAppend(qpath);
      if (h && mode == FS_APPEND_SYNC) {
        fs.fsh[h].handleSync = 1;
      }
      break;
    default: {
      const int level = fs_moduleCall ? ERR_DROP : ERR_FATAL;
      fs_moduleCall = false;
      Com_Error(level, "FSH_FOpenFile: bad mode %i", (int)mode);
    }
  }
  if (f) {
    *f = h;
  } else if (h) {
    FS_FCloseFile(h);  // nowhere to hand the handle to
    return -1;
  }
  return h ? 0 : -1;
}

// ---------------------------------------------------------------- using and closing
void FS_FCloseFile(fileHandle_t f) {
  FS_CheckInit();
  if (!FS_HandleOpen(f)) {
    return;
  }
  fileHandleData_t *fh = &fs.fsh[f];
  if (fh->zipFile) {
    unzCloseCurrentFile(fh->handleFiles.z);
    if (fh->unique) {
      unzClose(fh->handleFiles.z);
    }
    if (pack_t *pak = fh->pak) {
      if (--pak->handleUsed <= 0) {
        pak->handleUsed = 0;
        if (pak->cacheBucket >= 0 || FS_PakOnSearchPath(pak)) {
          FS_ParkPak(pak);
        } else {
          FS_FreePak(pak);  // a record no cache or search path holds any more
        }
      }
    }
  } else if (fh->handleFiles.o) {
    if (fh->isPipe) {
      Sys_CloseWritePipe(fh->handleFiles.o, fh->pipePid);
    } else {
      fclose(fh->handleFiles.o);
    }
  }
  memset(fh, 0, sizeof(*fh));
  fh->pakIndex = -1;
}

int FS_Read(void *buffer, int len, fileHandle_t f) {
  FS_CheckInit();
  if (!FS_HandleOpen(f) || !buffer || len <= 0) {
    return 0;
  }
  fileHandleData_t *fh = &fs.fsh[f];
  if (fh->zipFile) {
    int total = 0;
    while (total < len) {
      const int r = unzReadCurrentFile(fh->handleFiles.z, (byte *)buffer + total, (unsigned)(len - total));
      if (r <= 0) {
        break;  // the end, or a damaged member
      }
      total += r;
    }
    return total;
  }
  int total = 0;
  bool tried = false;
  while (total < len) {
    const size_t r = fread((byte *)buffer + total, 1, (size_t)(len - total), fh->handleFiles.o);
    if (r == 0) {
      if (tried || ferror(fh->handleFiles.o)) {
        break;
      }
      tried = true;
      continue;
    }
    total += (int)r;
  }
  return total;
}

int FS_Write(const void *buffer, int len, fileHandle_t h) {
  FS_CheckInit();
  FILE *f = FS_FileForHandle(h);
  if (!buffer || len <= 0) {
    return 0;
  }
  const byte *p = (const byte *)buffer;
  int remaining = len;
  bool tried = false;
  while (remaining) {
    const size_t w = fwrite(p, 1, (size_t)remaining, f);
    if (w == 0) {
      if (tried) {
        Com_Printf("FS_Write: 0 bytes written\n");
        return 0;
      }
      tried = true;
      continue;
    }
    remaining -= (int)w;
    p += w;
  }
  if (fs.fsh[h].handleSync) {
    fflush(f);
  }
  // A flush that failed (a full disk, a closed pipe) may have dropped bytes the stream
  // had taken earlier; the stream then goes on taking new ones as if nothing happened.
  if (ferror(f)) {
    clearerr(f);
    Com_Printf("FS_Write: write failed\n");
    return 0;
  }
  return len;
}

void FS_Printf(fileHandle_t h, const char *fmt, ...) {
  char msg[8192];
  va_list args;
  va_start(args, fmt);
  Y_vsnprintf(msg, sizeof(msg), fmt, args);
  va_end(args);
  FS_Write(msg, (int)strlen(msg), h);
}

static void FS_ReopenMember(fileHandleData_t *fh) {
  unzCloseCurrentFile(fh->handleFiles.z);
  unzSetOffset(fh->handleFiles.z, fh->zipFilePos);
  unzOpenCurrentFile(fh->handleFiles.z);
}

static void FS_SkipForward(fileHandleData_t *fh, int64_t count) {
  while (count > 0) {
    const int piece = count > (int64_t)sizeof(fs_seekScratch) ? (int)sizeof(fs_seekScratch) : (int)count;
    const int r = unzReadCurrentFile(fh->handleFiles.z, fs_seekScratch, (unsigned)piece);
    if (r <= 0) {
      break;
    }
    count -= r;
  }
}

int FS_Seek(fileHandle_t f, long offset, int origin) {
  FS_CheckInit();
  if (!FS_HandleOpen(f)) {
    return -1;
  }
  fileHandleData_t *fh = &fs.fsh[f];
  if (!fh->zipFile) {
    int whence;
    switch (origin) {
      case FS_SEEK_CUR: whence = SEEK_CUR; break;
      case FS_SEEK_END: whence = SEEK_END; break;
      case FS_SEEK_SET: whence = SEEK_SET; break;
      default: {
        const int level = fs_moduleCall ? ERR_DROP : ERR_FATAL;
        fs_moduleCall = false;
        Com_Error(level, "Bad origin in FS_Seek");
      }
    }
    return fseeko(fh->handleFiles.o, (off_t)offset, whence);
  }
  const int64_t cur = (int64_t)unztell64(fh->handleFiles.z);
  const int64_t len = fh->zipFileLen;
  int64_t target;
  if (offset < 0) {
    if (origin == FS_SEEK_CUR || origin == FS_SEEK_END) {
      target = (origin == FS_SEEK_CUR ? cur : len) + offset;
      if (target < 0) {
        target = 0;
      }
    } else {
      target = 0;
    }
  } else {
    switch (origin) {
      case FS_SEEK_CUR: target = cur + offset; break;
      case FS_SEEK_END: target = len + offset; break;
      case FS_SEEK_SET: target = offset; break;
      default: {
        const int level = fs_moduleCall ? ERR_DROP : ERR_FATAL;
        fs_moduleCall = false;
        Com_Error(level, "Bad origin in FS_Seek");
      }
    }
  }
  if (offset >= 0 && (origin == FS_SEEK_CUR || origin == FS_SEEK_END)) {
    FS_SkipForward(fh, target - cur);
  } else if (target != cur) {
    FS_ReopenMember(fh);
    FS_SkipForward(fh, target);
  }
  return (int)offset;
}

int FS_FTell(fileHandle_t f) {
  FS_CheckInit();
  if (!FS_HandleOpen(f)) {
    return -1;
  }
  if (fs.fsh[f].zipFile) {
    return (int)unztell64(fs.fsh[f].handleFiles.z);
  }
  return (int)ftello(fs.fsh[f].handleFiles.o);
}

void FS_Flush(fileHandle_t f) {
  if (FS_HandleOpen(f) && !fs.fsh[f].zipFile) {
    fflush(fs.fsh[f].handleFiles.o);
  }
}

void FS_SetUnbuffered(fileHandle_t f) {
  FILE *o = FS_FileForHandle(f);
  setvbuf(o, nullptr, _IONBF, 0);
}

void FS_KeepOpenAcrossRestarts(fileHandle_t f) {
  if (FS_HandleOpen(f)) {
    fs.fsh[f].keepOpen = 1;
  }
}

// ---------------------------------------------------------------- whole files
static int FS_ReadFromJournal(const char *qpath, void **buffer) {
  Com_DPrintf("Loading %s from journal file.\n", qpath);
  int32_t len = 0;
  if (FS_Read(&len, 4, com_journalDataFile) != 4) {
    if (buffer) {
      *buffer = nullptr;
    }
    return -1;
  }
  len = LittleLong(len);
  if (len <= 0 || len >= FS_MAX_FILE_SIZE) {
    if (!buffer) {
      return len == 0 ? 1 : -1;
    }
    *buffer = nullptr;
    return -1;
  }
  if (!buffer) {
    return len;
  }
  byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
  if (FS_Read(buf, len, com_journalDataFile) != len) {
    Com_Error(ERR_FATAL, "Read from journalDataFile failed");
  }
  buf[len] = 0;
  fs.loadStack++;
  *buffer = buf;
  return len;
}

int FS_ReadFile(const char *qpath, void **buffer) {
  FS_CheckInit();
  if (!qpath || !qpath[0]) {
    Com_Error(ERR_FATAL, "FS_ReadFile with empty name");
  }
  const bool journal = com_journal && com_journalDataFile && strstr(qpath, ".cfg");
  if (journal && com_journal->integer == 2) {
    return FS_ReadFromJournal(qpath, buffer);
  }
  if (buffer) {
    *buffer = nullptr;
  }
  fileHandle_t h = 0;
  int len = FS_FOpenFileRead(qpath, &h, false);
  byte *buf = nullptr;
  if (len >= 0 && buffer) {
    buf = (byte *)Hunk_AllocateTempMemory(len + 1);
    const int got = FS_Read(buf, len, h);
    if (got != len) {
      Com_Printf("^3WARNING: short read of %s (%i of %i bytes)\n", qpath, got, len);
      Hunk_FreeTempMemory(buf);
      buf = nullptr;
      len = -1;
    } else {
      buf[len] = 0;
      fs.loadStack++;
      *buffer = buf;
    }
  }
  if (h) {
    FS_FCloseFile(h);
  }
  if (journal && com_journal->integer == 1) {
    int32_t out = LittleLong(len < 0 ? 0 : len);
    if (len < 0) {
      Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
      FS_Write(&out, 4, com_journalDataFile);
    } else if (buffer) {
      Com_DPrintf("Writing %s to journal file.\n", qpath);
      FS_Write(&out, 4, com_journalDataFile);
      FS_Write(buf, len, com_journalDataFile);
    } else {
      Com_DPrintf("Writing len for %s to journal file.\n", qpath);
      FS_Write(&out, 4, com_journalDataFile);
    }
    FS_Flush(com_journalDataFile);
  }
  return len;
}

void FS_FreeFile(void *buffer) {
  FS_CheckInit();
  if (!buffer) {
    Com_Error(ERR_FATAL, "FS_FreeFile( NULL )");
  }
  fs.loadStack--;
  Hunk_FreeTempMemory(buffer);
  if (fs.loadStack == 0) {
    Hunk_ClearTempMemory();
  }
}

int FS_LoadStackDepth(void) { return fs.loadStack; }

bool FS_WriteFile(const char *qpath, const void *buffer, int size) {
  FS_CheckInit();
  if (!qpath || !buffer) {
    Com_Error(ERR_FATAL, "FS_WriteFile: NULL parameter");
  }
  const fileHandle_t f = FS_FOpenFileWrite(qpath);
  if (!f) {
    Com_Printf("Failed to open %s\n", qpath);
    return false;
  }
  bool written = true;
  if (size > 0) {
    written = FS_Write(buffer, size, f) == size;
  }
  FS_FCloseFile(f);
  return written;
}

bool FS_FileExists(const char *file) {
  if (!file || !*file || !fs.homepath) {
    return false;
  }
  char ospath[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, fs.gamedir, file)) {
    return false;
  }
  FILE *f = Sys_FOpen(ospath, "rb");
  if (f) {
    fclose(f);
  }
  return f != nullptr;
}

bool FS_SV_FileExists(const char *file) {
  if (!file || !*file || !fs.homepath) {
    return false;
  }
  char ospath[FS_MAX_OSPATH + 1];
  const char *roots[2] = {fs.homepath->string, fs.basepath->string};
  for (int i = 0; i < 2; i++) {
    if (i == 1 && (!roots[1][0] || !strcmp(roots[0], roots[1]))) {
      break;
    }
    if (FS_BuildOSPathChecked(ospath, sizeof(ospath), roots[i], file, nullptr)) {
      FILE *f = Sys_FOpen(ospath, "rb");
      if (f) {
        fclose(f);
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- names, copies, removal
int FS_FilenameCompare(const char *s1, const char *s2) {
  for (;; s1++, s2++) {
    int c1 = (unsigned char)*s1, c2 = (unsigned char)*s2;
    if (c1 >= 'a' && c1 <= 'z') {
      c1 -= 'a' - 'A';
    }
    if (c2 >= 'a' && c2 <= 'z') {
      c2 -= 'a' - 'A';
    }
    if (c1 == '\\' || c1 == ':') {
      c1 = '/';
    }
    if (c2 == '\\' || c2 == ':') {
      c2 = '/';
    }
    if (c1 != c2) {
      return 1;
    }
    if (!c1) {
      return 0;
    }
  }
}

bool FS_StripExtension(char *filename, const char *ext) {
  const int n = (int)strlen(filename), e = (int)strlen(ext);
  if (e > 0 && n > e && !Y_stricmp(filename + n - e, ext)) {
    filename[n - e] = '\0';
    return true;
  }
  return false;
}

bool FS_CreatePath(const char *osPath) {
  if (!osPath || FS_CheckDirTraversal(osPath)) {
    Com_Printf("WARNING: refusing to create relative path \"%s\"\n", osPath ? osPath : "");
    return false;
  }
  char path[FS_MAX_OSPATH + 1];
  if ((int)strlen(osPath) > FS_MAX_OSPATH) {
    return false;
  }
  Y_strncpyz(path, osPath, sizeof(path));
  for (char *s = path; *s; s++) {
    if (*s == '\\') {
      *s = '/';
    }
  }
  for (char *ofs = path + 1; *ofs; ofs++) {
    if (*ofs == '/') {
      *ofs = '\0';
      Sys_Mkdir(path);
      *ofs = '/';
    }
  }
  return true;
}

char *FS_CopyString(const char *in) { return CopyString(in); }

static void FS_Copyfiles(const char *from, const char *to) {
  Com_Printf("copy %s to %s\n", from, to);
  if (strstr(from, "journal.dat") || strstr(from, "journaldata.dat")) {
    Com_Printf("Ignoring journal files\n");
    return;
  }
  FILE *f = Sys_FOpen(from, "rb");
  if (!f) {
    return;
  }
  const int len = FS_StreamLength(f, from);
  if (len < 0) {
    fclose(f);
    return;
  }
  byte *buf = (byte *)malloc((size_t)len + 1);
  if (!buf) {
    fclose(f);
    Com_Error(ERR_FATAL, "Memory alloc error in FS_Copyfiles()\n");
  }
  if (fread(buf, 1, (size_t)len, f) != (size_t)len) {
    free(buf);
    fclose(f);
    Com_Error(ERR_FATAL, "Short read in FS_Copyfiles()\n");
  }
  fclose(f);
  if (FS_CheckDirTraversal(to)) {
    Com_Printf("WARNING: refusing to create relative path \"%s\"\n", to);
    free(buf);
    return;
  }
  FILE *o = Sys_FOpen(to, "wb");
  if (!o) {
    FS_CreatePath(to);
    o = Sys_FOpen(to, "wb");
  }
  if (!o) {
    free(buf);
    return;
  }
  const bool ok = fwrite(buf, 1, (size_t)len, o) == (size_t)len;
  fclose(o);
  free(buf);
  if (!ok) {
    Com_Error(ERR_FATAL, "Short write in FS_Copyfiles()\n");
  }
}

void FS_Remove(const char *osPath) {
  FS_CheckInit();
  if (!osPath || !*osPath || !FS_SafeWritePath(osPath, "FS_Remove", true)) {
    return;
  }
  remove(osPath);
}

void FS_HomeRemove(const char *homePath) {
  FS_CheckInit();
  if (!homePath || !*homePath || !FS_SafeWritePath(homePath, "FS_HomeRemove", false)) {
    return;
  }
  char ospath[FS_MAX_OSPATH + 1];
  if (FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, fs.gamedir, homePath)) {
    remove(ospath);
  }
}

static void FS_RenameOS(const char *fromOS, const char *toOS, const char *from, const char *to,
                        bool removeTarget) {
  FILE *probe = Sys_FOpen(fromOS, "rb");
  if (probe) {
    fclose(probe);
    if (removeTarget) {
      FS_SafeWritePath(to, "FS_Remove", true);
      remove(toOS);
    }
  }
  if (rename(fromOS, toOS) != 0) {
    FS_Copyfiles(fromOS, toOS);
    FS_SafeWritePath(from, "FS_Remove", true);
    remove(fromOS);
  }
}

// Both names are checked for climbing out before anything on disk changes.
static bool FS_RenameNamesInside(const char *from, const char *to) {
  const char *names[2] = {from, to};
  for (const char *name : names) {
    if (FS_CheckDirTraversal(name)) {
      Com_Printf("WARNING: refusing to create relative path \"%s\"\n", name);
      return false;
    }
  }
  return true;
}

void FS_Rename(const char *from, const char *to) {
  FS_CheckInit();
  if (!from || !to || !*from || !*to || !FS_RenameNamesInside(from, to)) {
    return;
  }
  char fromOS[FS_MAX_OSPATH + 1], toOS[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(fromOS, sizeof(fromOS), fs.homepath->string, fs.gamedir, from) ||
      !FS_BuildOSPathChecked(toOS, sizeof(toOS), fs.homepath->string, fs.gamedir, to)) {
    return;
  }
  if (fs.debug->integer) {
    Com_Printf("FS_Rename: %s --> %s\n", fromOS, toOS);
  }
  FS_RenameOS(fromOS, toOS, from, to, true);
}

void FS_SV_Rename(const char *from, const char *to) {
  FS_CheckInit();
  if (!from || !to || !*from || !*to || !FS_RenameNamesInside(from, to)) {
    return;
  }
  // Renaming creates the target: it must not become a library or a program.
  FS_SafeWritePath(to, "FS_SV_Rename", true);
  char fromOS[FS_MAX_OSPATH + 1], toOS[FS_MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(fromOS, sizeof(fromOS), fs.homepath->string, from, nullptr) ||
      !FS_BuildOSPathChecked(toOS, sizeof(toOS), fs.homepath->string, to, nullptr)) {
    return;
  }
  if (fs.debug->integer) {
    Com_Printf("FS_SV_Rename: %s --> %s\n", fromOS, toOS);
  }
  FS_RenameOS(fromOS, toOS, from, to, false);
}

bool FS_HomeClearReadOnly(const char *homePath) {
  FS_CheckInit();
  if (!homePath || !*homePath || FS_CheckDirTraversal(homePath)) {
    return false;
  }
  char ospath[FS_MAX_OSPATH + 1];
  return FS_BuildOSPathChecked(ospath, sizeof(ospath), fs.homepath->string, fs.gamedir,
                               homePath) &&
         Sys_ClearReadOnly(ospath);
}

// ---------------------------------------------------------------- module calls
int FS_VM_OpenFile(const char *qpath, fileHandle_t *f, fsMode_t mode, handleOwner_t owner) {
  // A module's handle word may sit at any byte address: it is written as bytes.
  fileHandle_t h = 0;
  fs_moduleCall = true;
  const int r = FSH_FOpenFile(qpath, f ? &h : nullptr, mode);
  fs_moduleCall = false;
  if (f) {
    if (h) {
      fs.fsh[h].owner = owner;
    }
    memcpy(f, &h, sizeof(h));
  }
  return r;
}

static bool FS_OwnedBy(fileHandle_t f, handleOwner_t owner) {
  return FS_HandleOpen(f) && fs.fsh[f].owner == owner;
}

int FS_VM_ReadFile(void *buffer, int len, fileHandle_t f, handleOwner_t owner) {
  if (!FS_OwnedBy(f, owner)) {
    return 0;
  }
  return FS_Read(buffer, len, f);
}

void FS_VM_WriteFile(const void *buffer, int len, fileHandle_t f, handleOwner_t owner) {
  if (!FS_OwnedBy(f, owner) || fs.fsh[f].zipFile) {
    return;
  }
  FS_Write(buffer, len, f);
}

int FS_VM_SeekFile(fileHandle_t f, long offset, int origin, handleOwner_t owner) {
  if (!FS_OwnedBy(f, owner)) {
    return -1;
  }
  fs_moduleCall = true;
  const int r = FS_Seek(f, offset, origin);
  fs_moduleCall = false;
  return r;
}

void FS_VM_CloseFile(fileHandle_t f, handleOwner_t owner) {
  if (FS_OwnedBy(f, owner)) {
    FS_FCloseFile(f);
  }
}

void FS_VM_CloseFiles(handleOwner_t owner) {
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (FS_OwnedBy(i, owner)) {
      Com_Printf("^3%s:%i:%s leaked filehandle\n", FS_OwnerTag(owner), i, fs.fsh[i].name);
      FS_FCloseFile(i);
    }
  }
}

// ---------------------------------------------------------------- commands
void FS_TouchFile_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: touchFile <file>\n");
    return;
  }
  fileHandle_t f = 0;
  FS_FOpenFileRead(Cmd_Argv(1), &f, false);
  if (f) {
    FS_FCloseFile(f);
  }
}

void FS_Lsof_f(void) {
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (FS_HandleOpen(i)) {
      Com_Printf("%2i %2s %s\n", i, FS_OwnerTag(fs.fsh[i].owner), fs.fsh[i].name);
    }
  }
}
