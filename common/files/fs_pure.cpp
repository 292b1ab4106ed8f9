// Pure-server lists, archive reference flags and the texts exchanged about archives:
// the "cp" answer, the loaded and referenced lists and the missing-archive list.
#include <cstdlib>

#include "common/files/fs_local.h"

#define FS_PURE_TEXT 8192

// Splits text at blanks into at most max words of at most size - 1 characters each.
static int FS_SplitWords(const char *text, char (*words)[MAX_OSPATH], int max, bool *cut) {
  // Returns the number of words stored; null or blank text gives 0. A word too long for its slot
  // is shortened yet still counted, and words beyond max are left out; cut, when given, reports
  // either case.
  int count = 0;
  if (cut) {
    *cut = false;
  }
  while (text && *text) {
    // The cast keeps bytes above 127 as word characters; where char is signed they would be
    // negative and count as blanks.
    while (*text && (unsigned char)*text <= ' ') {
      text++;
    }
    if (!*text) {
      break;
    }
    const char *start = text;
    while (*text && (unsigned char)*text > ' ') {
      text++;
    }
    if (count >= max) {
      if (cut) {
        *cut = true;
      }
      break;
    }
    int len = (int)(text - start);
    if (len >= MAX_OSPATH) {
      if (cut) {
        *cut = true;
      }
      len = MAX_OSPATH - 1;
    }
    memcpy(words[count], start, (size_t)len);
    words[count][len] = '\0';
    count++;
  }
  return count;
}

// One scratch table shared by the list setters and FS_ApplyExcludeReference. Each split overwrites
// it from the start, so a caller must convert or copy its words before splitting a second text.
static char fs_words[MAX_PAKFILES][MAX_OSPATH];

// Decides whether using a file makes its pak count as PAK_REF_GENERAL in FS_MarkFileReferenced.
// The text after the last dot must equal an ignored extension, without regard to case:
// "scripts/a.shader" gives false, "maps/a.bsp" gives true.
bool FS_IsPureRelevantFile(const char *name) {
  static const char *const ignored[] = {"config", "shader", "shaderx", "mtr", "arena",
                                        "menu",   "bot",    "cfg",     "txt"};
  const char *dot = strrchr(name, '.');
  if (dot) {
    for (const char *ext : ignored) {
      if (!Y_stricmp(dot + 1, ext)) {
        return false;
      }
    }
  }
  if (!Y_stricmp(name, "vm/ybgame.yvm") || strstr(name, "levelshots")) {
    return false;
  }
  return true;
}

// Checks a single directory name, not a path, so either kind of slash makes it bad. Null is bad as
// well, while an empty string is not.
bool FS_IsBadDirName(const char *s) {
  if (!s) {
    return true;
  }
  if (!strcmp(s, ".") || !strcmp(s, "..")) {
    return true;
  }
  return strchr(s, '/') != nullptr || strchr(s, '\\') != nullptr;
}

// '@' is refused because FS_ListMissingPaks uses it as the separator in its download text; a name
// holding one would split into false entries.
bool FS_IsSafeServerName(const char *name) {
  if (!name || strchr(name, '@') || FS_CheckDirTraversal(name)) {
    return false;
  }
  const char *ext;
  return FS_IsAllowedExtension(name, true, &ext);
}

// A prefix test without regard to case: "baseyx/pak0" matches "baseyx/pak", as does every longer
// name that begins that way. Null parts are treated as empty strings.
bool FS_IsStockPak(const char *gameDir, const char *baseName) {
  static const char *const stock[] = {"yxdv4/zDvk", "baseyx/pak", "tolvar/pak"};
  char full[FS_MAX_OSPATH + 1];
  Com_sprintf(full, sizeof(full), "%s/%s", gameDir ? gameDir : "", baseName ? baseName : "");
  for (const char *prefix : stock) {
    if (!Y_stricmpn(full, prefix, (int)strlen(prefix))) {
      return true;
    }
  }
  return false;
}

// Walks all max slots instead of trusting a count, and nulls each freed one, so it may be called
// again on a partly filled table. With a null count the caller has to reset its own.
static void FS_FreeNames(char **names, int *count, int max) {
  for (int i = 0; i < max; i++) {
    if (names[i]) {
      Z_Free(names[i]);
      names[i] = nullptr;
    }
  }
  if (count) {
    *count = 0;
  }
}

// An empty checksum list ends pure mode. Otherwise the checksums are stored first and the names
// after them, because both pass through fs_words.
void FS_SetPureList(const char *pakSums, const char *pakNames) {
  const int count = FS_SplitWords(pakSums, fs_words, MAX_PAKFILES, nullptr);
  fs.pureCount = count;
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    // Directories other than DIR_STATIC ones are denied while a pure list is in force and allowed
    // again once it is empty.
    if (sp->dir && sp->policy != DIR_STATIC) {
      sp->policy = count ? DIR_DENY : DIR_ALLOW;
    }
  }
  for (int i = 0; i < count; i++) {
    fs.pureChecksums[i] = atoi(fs_words[i]);
  }
  FS_FreeNames(fs.pureNames, &fs.numPureNames, MAX_PAKFILES);
  if (count) {
    Com_DPrintf("Connected to a pure server.\n");
  } else {
    // FS_ReorderPurePaks relinks the search path and keeps no record of the earlier order, so
    // leaving pure mode after a reorder goes through FS_Startup. The flag is cleared first, so the
    // restart is requested once per reorder.
    if (fs.reordered) {
      Com_DPrintf("FS search reorder is required\n");
      fs.reordered = false;
      FS_Startup(fs.checksumFeed);
    }
    return;
  }
  const int names = FS_SplitWords(pakNames, fs_words, MAX_PAKFILES, nullptr);
  for (int i = 0; i < names; i++) {
    if (!FS_IsSafeServerName(fs_words[i])) {
      Com_Printf("WARNING: Invalid pure name %s\n", fs_words[i]);
      // An empty entry holds the place of a refused name, so the names after it keep their
      // positions.
      fs.pureNames[fs.numPureNames++] = CopyString("");
      continue;
    }
    fs.pureNames[fs.numPureNames++] = CopyString(fs_words[i]);
  }
}

bool FS_PureActive(void) { return fs.pureCount != 0; }

// Moves paks to the front of the search path in the order of the pure list. With paks A, B, C and
// the list C, A the result is C, A, B: insert marks the end of the part already placed, and each
// search starts there.
void FS_ReorderPurePaks(void) {
  fs.reordered = false;
  if (!fs.pureCount) {
    return;
  }
  searchpath_t **insert = &fs.searchpaths;
  for (int i = 0; i < fs.pureCount; i++) {
    for (searchpath_t **link = insert; *link; link = &(*link)->next) {
      searchpath_t *sp = *link;
      if (sp->pack && sp->pack->checksum == fs.pureChecksums[i]) {
        *link = sp->next;
        // Must follow the unlinking above. When sp already stands at insert, *insert now names its
        // successor; read any earlier it would be sp itself and the list would become a loop.
        sp->next = *insert;
        *insert = sp;
        insert = &sp->next;
        fs.reordered = true;
        break;
      }
    }
  }
}

// Only the count is set aside; checksums and names stay in place for FS_ResumePure. A second call
// in a row finds a count of 0 and leaves the saved value alone.
void FS_SuspendPure(void) {
  if (fs.pureCount) {
    fs.savedPureCount = fs.pureCount;
    fs.pureCount = 0;
  }
}

void FS_ResumePure(void) {
  if (fs.savedPureCount) {
    fs.pureCount = fs.savedPureCount;
    fs.savedPureCount = 0;
  }
}

// With no list loaded every checksum is accepted.
bool FS_IsLoadedPureChecksum(int value) {
  if (!fs.numLoadedPureChecksums) {
    return true;
  }
  for (int i = 0; i < fs.numLoadedPureChecksums; i++) {
    if (fs.loadedPureChecksums[i] == value) {
      return true;
    }
  }
  return false;
}

// Zero stands for all flags: -1 has every bit set, so its complement clears the whole field.
void FS_ClearPakReferences(int flags) {
  if (!flags) {
    flags = -1;
  }
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack) {
      sp->pack->referenced &= ~flags;
    }
  }
}

// Appends to a bounded text; false when it would not fit.
static bool FS_Append(char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// All or nothing: text that does not fit is taken back and buf keeps its earlier content. With
// size 8 and 5 characters used, two more fit, but three would need the terminator's place and are
// refused.
static bool FS_Append(char *buf, int size, const char *fmt, ...) {
  const int used = (int)strlen(buf);
  if (used >= size - 1) {
    return false;
  }
  va_list args;
  va_start(args, fmt);
  const int n = vsnprintf(buf + used, (size_t)(size - used), fmt, args);
  va_end(args);
  if (n < 0 || used + n >= size) {
    buf[used] = '\0';
    return false;
  }
  return true;
}

// Builds the cgame and ui pure checksums, "@", the general ones and a closing check number. With
// feed 5 and general checksums 9 and 3 the last is 5 ^ 9 ^ 3 ^ 2 = 13, where 2 is their count. The
// static buffer is overwritten by the next call.
const char *FS_PureValidationString(int maxlen) {
  static char info[BIG_INFO_STRING];
  if (maxlen <= 0 || maxlen >= (int)sizeof(info)) {
    maxlen = (int)sizeof(info) - 1;
  }
  info[0] = '\0';
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    // The first pak in search order with the flag supplies the number; if none has it, the number
    // is simply absent.
    if (sp->pack && (sp->pack->referenced & PAK_REF_CGAME)) {
      FS_Append(info, sizeof(info), "%i ", sp->pack->pureChecksum);
      break;
    }
  }
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && (sp->pack->referenced & PAK_REF_UI)) {
      FS_Append(info, sizeof(info), "%i ", sp->pack->pureChecksum);
      break;
    }
  }
  FS_Append(info, sizeof(info), "@ ");
  int value = fs.checksumFeed, count = 0;
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (!sp->pack || !(sp->pack->referenced & PAK_REF_GENERAL)) {
      continue;
    }
    // The 16 bytes held back leave room for the closing number, at most 12 characters with its
    // blank. A checksum that was not appended must not enter value or count, hence the break
    // before both.
    if ((int)strlen(info) > maxlen || !FS_Append(info, sizeof(info) - 16, "%i ", sp->pack->pureChecksum)) {
      break;
    }
    value ^= sp->pack->pureChecksum;
    count++;
  }
  value ^= count;
  FS_Append(info, sizeof(info), "%i ", value);
  const int len = (int)strlen(info);
  if (len > maxlen) {
    Com_Printf("^3WARNING: pure checksum list is too long (%i), you might be not able to play on "
               "remote server!\n", len);
    info[maxlen] = '\0';
  }
  return info;
}

// Names and checksums are paired by index. Names beyond the number of checksums are not split off,
// and checksums without a name fall outside refCount and are ignored by the later lookups.
void FS_SetReferencedPaks(const char *pakSums, const char *pakNames) {
  const int sums = FS_SplitWords(pakSums, fs_words, MAX_PAKFILES, nullptr);
  for (int i = 0; i < sums; i++) {
    fs.refChecksums[i] = atoi(fs_words[i]);
  }
  FS_FreeNames(fs.refNames, nullptr, MAX_PAKFILES);
  fs.refCount = 0;
  const int names = FS_SplitWords(pakNames, fs_words, sums, nullptr);
  for (int i = 0; i < names; i++) {
    if ((int)strlen(fs_words[i]) > FS_MAX_REF_NAME) {
      // Set before the error is raised, so the count covers just the entries already stored.
      fs.refCount = i;
      Com_Error(ERR_DROP, "Referenced pak name is too long: %s", fs_words[i]);
    }
    if (!FS_IsSafeServerName(fs_words[i])) {
      // Kept as an empty entry so that names and checksums stay paired; never fetched.
      Com_Printf("WARNING: Invalid download name %s\n", fs_words[i]);
      fs.refNames[i] = CopyString("");
    } else {
      fs.refNames[i] = CopyString(fs_words[i]);
    }
  }
  fs.refCount = names < sums ? names : sums;
}

// Compares the checksum of the loaded pak, so the file's name plays no part. A pak that cannot be
// loaded is not referenced.
bool FS_IsReferencedPakFile(const char *ospath) {
  pack_t *pak = FS_LoadPak(ospath);
  if (!pak) {
    return false;
  }
  for (int i = 0; i < fs.refCount; i++) {
    if (fs.refChecksums[i] == pak->checksum) {
      return true;
    }
  }
  return false;
}

static bool FS_HaveChecksum(int checksum) {
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && sp->pack->checksum == checksum) {
      return true;
    }
  }
  return false;
}

// Returns true when neededpaks received some text. With dlstring it holds "@remote@local" pairs,
// otherwise one readable line per pak. Stock paks, refused names and paks whose checksum is
// already in the search path are left out.
bool FS_ListMissingPaks(char *neededpaks, int len, bool dlstring) {
  if (!neededpaks || len <= 0) {
    return false;
  }
  neededpaks[0] = '\0';
  if (!fs.refCount) {
    return false;
  }
  for (int i = 0; i < fs.refCount; i++) {
    const char *name = fs.refNames[i];
    if (!name || !name[0]) {
      continue;
    }
    const char *slash = strchr(name, '/');
    char game[FS_MAX_GAMEDIR];
    // The size includes the terminator: for "mod/map" it is 4, which leaves "mod". A missing slash
    // or a directory too long for game gives size 1, an empty string.
    Y_strncpyz(game, name, slash && slash - name < (int)sizeof(game) ? (int)(slash - name) + 1 : 1);
    if (FS_IsStockPak(slash ? game : "", slash ? slash + 1 : name)) {
      continue;
    }
    if (FS_CheckDirTraversal(name) || !FS_IsSafeServerName(name)) {
      Com_Printf("WARNING: Invalid download name %s\n", name);
      continue;
    }
    if (FS_HaveChecksum(fs.refChecksums[i])) {
      continue;
    }
    char local[FS_MAX_OSPATH];
    Com_sprintf(local, sizeof(local), "%s.pk3", name);
    // The checksum was not found above, so a file of this name has other content or is not in the
    // search path. The download then gets the checksum in its local name, as in
    // "@mod/map.pk3@mod/map.1234abcd.pk3", and stays apart from that file.
    const bool exists = FS_SV_FileExists(local);
    if (dlstring) {
      const int before = (int)strlen(neededpaks);
      bool ok = FS_Append(neededpaks, len, "@%s.pk3@", name);
      if (ok && exists) {
        ok = FS_Append(neededpaks, len, "%s.%08x.pk3", name, (unsigned)fs.refChecksums[i]);
      } else if (ok) {
        ok = FS_Append(neededpaks, len, "%s.pk3", name);
      }
      // The text is cut back to the state before this pak, so no half pair remains; the list ends
      // there even if a later name would be shorter.
      if (!ok || (int)strlen(neededpaks) >= len - 1) {
        neededpaks[before] = '\0';
        return neededpaks[0] != '\0';
      }
    } else {
      FS_Append(neededpaks, len, "%s.pk3%s\n", name,
                exists ? " (local file exists with wrong checksum)" : "");
    }
  }
  return neededpaks[0] != '\0';
}

const char *FS_AllReferencedPakNames(void) {
  static char info[FS_PURE_TEXT];
  info[0] = '\0';
  const char *basegame = FS_GetBaseGameDir();
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    const pack_t *pak = sp->pack;
    if (!pak || pak->exclude) {
      continue;
    }
    // Paks from outside the base game are listed even when unreferenced; those of the base game
    // need a reference.
    if (pak->referenced || Y_stricmp(pak->pakGamename, basegame)) {
      FS_Append(info, sizeof(info), "%s%s/%s", info[0] ? " " : "", pak->pakGamename, pak->pakBasename);
    }
  }
  return info;
}

// Uses the same filter and order as FS_LoadedPakChecksums, so the nth name belongs to the nth
// checksum as long as both texts fit.
const char *FS_LoadedPakNames(void) {
  static char info[FS_PURE_TEXT];
  info[0] = '\0';
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && !sp->pack->exclude) {
      FS_Append(info, sizeof(info), "%s%s", info[0] ? " " : "", sp->pack->pakBasename);
    }
  }
  return info;
}

const char *FS_LoadedPakChecksums(bool *overflowed) {
  static char info[FS_PURE_TEXT];
  info[0] = '\0';
  if (overflowed) {
    *overflowed = false;
  }
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (!sp->pack || sp->pack->exclude) {
      continue;
    }
    char num[16];
    // The separating blank is part of num, so the length test below counts it too.
    Com_sprintf(num, sizeof(num), info[0] ? " %i" : "%i", sp->pack->checksum);
    if (strlen(info) + strlen(num) > FS_PURE_TEXT - 1) {
      if (overflowed) {
        *overflowed = true;
      }
      // Stopping here, instead of skipping one pak, keeps the text an unbroken beginning of the
      // full list.
      break;
    }
    strcat(info, num);
  }
  return info;
}

// The filter shared by the two functions below, so their lists select the same paks. A pak must be
// referenced or come from outside the base game, and its name must equal the map or contain
// "zDvk"; a null map leaves only the latter.
static bool FS_SelectedReference(const pack_t *pak, const char *mapName) {
  if (pak->exclude) {
    return false;
  }
  if (!pak->referenced && !Y_stricmp(pak->pakGamename, FS_GetBaseGameDir())) {
    return false;
  }
  return (mapName && !Y_stricmp(pak->pakBasename, mapName)) || Y_stristr(pak->pakBasename, "zDvk") != nullptr;
}

const char *FS_ReferencedPakChecksums(const char *mapName) {
  static char info[BIG_INFO_STRING];
  info[0] = '\0';
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && FS_SelectedReference(sp->pack, mapName)) {
      FS_Append(info, sizeof(info), "%i ", sp->pack->checksum);
    }
  }
  return info;
}

const char *FS_ReferencedPakNames(const char *mapName) {
  static char info[BIG_INFO_STRING];
  info[0] = '\0';
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && FS_SelectedReference(sp->pack, mapName)) {
      FS_Append(info, sizeof(info), "%s%s/%s", info[0] ? " " : "", FS_GetBaseGameDir(),
                sp->pack->pakBasename);
    }
  }
  return info;
}

// Marks referenced paks that the cvar lists as "game/pak", without regard to case. The result
// tells whether one matched, including a pak already excluded by an earlier call.
bool FS_ApplyExcludeReference(void) {
  if (!fs.excludeReference || !fs.excludeReference->string[0]) {
    return false;
  }
  const int count = FS_SplitWords(fs.excludeReference->string, fs_words, MAX_PAKFILES, nullptr);
  bool any = false;
  for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    pack_t *pak = sp->pack;
    if (!pak || !pak->referenced) {
      continue;
    }
    char full[FS_MAX_OSPATH + 1];
    Com_sprintf(full, sizeof(full), "%s/%s", pak->pakGamename, pak->pakBasename);
    for (int i = 0; i < count; i++) {
      if (!Y_stricmp(fs_words[i], full)) {
        pak->exclude = 1;
        any = true;
        break;
      }
    }
  }
  return any;
}

// The first pak in search order wins, and excluded paks are passed over. Directories are not
// looked at, and member is written only on success.
static pack_t *FS_PakOfFile(const char *name, const fileInPack_t **member) {
  const uint32_t hash = Com_HashName(name, FS_MAX_HASH_SIZE);
  for (const searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
    if (sp->pack && !sp->pack->exclude) {
      if (const fileInPack_t *f = FS_FindInPak(sp->pack, name, hash)) {
        *member = f;
        return sp->pack;
      }
    }
  }
  return nullptr;
}

bool FS_FindPakOfFile(const char *name, int *pureChecksum, char *pakName, int pakNameSize) {
  if (!name) {
    Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
  }
  // Leading slashes are dropped before hashing, since the lookup uses the name relative to the
  // game directory.
  while (*name == '/' || *name == '\\') {
    name++;
  }
  if (FS_CheckDirTraversal(name)) {
    return false;
  }
  const fileInPack_t *member;
  pack_t *pak = FS_PakOfFile(name, &member);
  if (!pak) {
    return false;
  }
  if (pureChecksum) {
    *pureChecksum = pak->pureChecksum;
  }
  if (pakName && pakNameSize > 0) {
    Com_sprintf(pakName, pakNameSize, "%s/%s", pak->pakGamename, pak->pakBasename);
  }
  return true;
}

void FS_MarkFileReferenced(const char *name) {
  if (!name) {
    return;
  }
  while (*name == '/' || *name == '\\') {
    name++;
  }
  const fileInPack_t *member;
  pack_t *pak = FS_PakOfFile(name, &member);
  if (!pak) {
    return;
  }
  // Tests the name stored in the pak, not the caller's spelling. "vm/cgame.yvm" sets both the
  // general and the cgame flag, while "vm/ybgame.yvm" sets none. FS_PureValidationString later
  // selects paks by these flags.
  if (FS_IsPureRelevantFile(member->name)) {
    pak->referenced |= PAK_REF_GENERAL;
  }
  if (!Y_stricmp(member->name, "vm/cgame.yvm")) {
    pak->referenced |= PAK_REF_CGAME;
  }
  if (!Y_stricmp(member->name, "vm/ui.yvm")) {
    pak->referenced |= PAK_REF_UI;
  }
}
