// The shader scripts: every ".shader" and ".shaderx" file under "scripts", checked for
// balanced braces, compressed and joined into one block, with a name index over the
// definitions. Scripts arrive in downloaded archives, so a broken file costs only itself.
#include <cstring>

#include "renderer/rf_shader.h"

namespace {

enum { HUNK_LOW = 1 };

char *shaderText;
const char *shaderTextExtended;  // first byte of the ".shaderx" texts
const char **shaderTextHash[SHADER_TEXT_BUCKETS];
// The file buffers of one scan, ".shader" files first. Static, so a drop error in a
// read leaves nothing behind.
char *fileBuffers[2 * MAX_SHADER_FILES];

// Two stock files ship with faults that are known byte for byte; commenting the bad
// stretches out keeps their other definitions usable.
void PatchStockFile(const char *listed, char *buffer, int32_t length) {
  if (!strcmp(listed, "sky.shader") && length == 35910 &&
      !memcmp(buffer + 15678, "\tcloudparms ", 12)) {
    memcpy(buffer + 10199, "/*", 2);
    memcpy(buffer + 10899, "*/", 2);
    memcpy(buffer + 15529, "/*", 2);
    memcpy(buffer + 16322, "*/", 2);
  } else if (!strcmp(listed, "sfx.shader") && length == 116073 &&
             !memcmp(buffer + 93457, "textures/sfx/xfinalfog\r\n", 24)) {
    memcpy(buffer + 93457, "/*", 2);
    memcpy(buffer + 93663, "*/", 2);
  }
}

// The brace check of one file; false when the whole file is to be ignored. A bad line
// before the first good definition is cut off through *usable.
bool CheckBraces(const char *path, const char *buffer, const char **usable) {
  const char *p = buffer;
  bool passed = false;
  *usable = nullptr;
  for (;;) {
    const char *token = Com_ParseExt(&p, true);
    if (!token[0]) return true;
    char shaderName[64];
    Y_strncpyz(shaderName, token, sizeof(shaderName));
    const int shaderLine = Com_GetCurrentParseLine();
    token = Com_ParseExt(&p, true);
    if (strcmp(token, "{")) {
      ri.Print(PRINT_DEVELOPER, "File %s: shader \"%s\" on line %d missing opening brace",
               path, shaderName, shaderLine);
      if (token[0]) {
        ri.Print(PRINT_DEVELOPER, " (found \"%s\" on line %d)\n", token,
                 Com_GetCurrentParseLine());
      } else {
        ri.Print(PRINT_DEVELOPER, "\n");
      }
      if (!passed && p) {
        Com_SkipRestOfLine(&p);
        *usable = p;
        continue;
      }
      ri.Print(PRINT_WARNING, "Ignoring entire file '%s' due to error.\n", path);
      return false;
    }
    if (!Com_SkipBracedSection(&p, 1)) {
      ri.Print(PRINT_WARNING,
               "WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing closing "
               "brace.\n",
               path, shaderName, shaderLine);
      return false;
    }
    passed = true;
  }
}

// Appends the accepted texts last listed first, each followed by a line break.
char *AppendTexts(char *out, char **buffers, int32_t count) {
  for (int32_t i = count - 1; i >= 0; i--) {
    if (!buffers[i]) continue;
    const size_t length = strlen(buffers[i]);
    memcpy(out, buffers[i], length);
    out += length;
    *out++ = '\n';
    ri.FS_FreeFile(buffers[i]);
    buffers[i] = nullptr;
  }
  *out = '\0';
  return out;
}

// Calls fn(bucket, position) for each definition, position where its name token starts.
template <typename F>
int32_t WalkDefinitions(F &&fn) {
  int32_t count = 0;
  const char *p = shaderText;
  for (;;) {
    // Kept at the name itself: the blanks before the first ".shaderx" name still
    // belong to the ".shader" part, and the name must count as ".shaderx".
    const char *start = p;
    while (*start && (unsigned char)*start <= ' ') start++;
    const char *token = Com_ParseExt(&p, true);
    if (!token[0]) break;
    fn(Com_HashName(token, SHADER_TEXT_BUCKETS), start);
    count++;
    if (!p) break;
    Com_SkipBracedSection(&p, 0);
    if (!p) break;
  }
  return count;
}

char **ListScripts(const char *extension, int32_t *count) {
  *count = 0;
  char **list = ri.FS_ListFiles("scripts", extension, count);
  if (!list) *count = 0;
  if (*count > MAX_SHADER_FILES) *count = MAX_SHADER_FILES;
  return list;
}

}  // namespace

int32_t R_LoadShaderFiles(char **names, int32_t count, char **buffers) {
  int32_t total = 0;
  for (int32_t i = 0; i < count; i++) {
    char path[72];
    Com_sprintf(path, sizeof(path), "scripts/%s", names[i]);
    void *file = nullptr;
    const int32_t length = ri.FS_ReadFile(path, &file);
    buffers[i] = nullptr;
    if (!file) {
      ri.Error(ERR_DROP, "Couldn't load %s", path);
      return total;
    }
    char *buffer = (char *)file;
    PatchStockFile(names[i], buffer, length);
    Com_BeginParseSession(path);
    const char *usable = nullptr;
    if (!CheckBraces(path, buffer, &usable)) {
      ri.FS_FreeFile(buffer);
      continue;
    }
    if (usable && usable != buffer) {
      memmove(buffer, usable, strlen(usable) + 1);
    }
    total += Com_Compress(buffer);
    buffers[i] = buffer;
  }
  return total;
}

void R_ClearShaderText(void) {
  shaderText = nullptr;
  shaderTextExtended = nullptr;
  memset(shaderTextHash, 0, sizeof(shaderTextHash));
}

void R_ScanShaderFiles(void) {
  R_ClearShaderText();
  int32_t numShader = 0, numExtended = 0;
  char **shaderFiles = ListScripts(".shader", &numShader);
  const shaderDeviceSteps_t *steps = R_ShaderDeviceSteps();
  char **extendedFiles = !steps->ReadsExtendedScripts || steps->ReadsExtendedScripts()
                             ? ListScripts(".shaderx", &numExtended)
                             : nullptr;
  if (numShader <= 0 && numExtended <= 0) {
    ri.Print(PRINT_WARNING, "WARNING: no shader files found\n");
    if (shaderFiles) ri.FS_FreeFileList(shaderFiles);
    if (extendedFiles) ri.FS_FreeFileList(extendedFiles);
    return;
  }

  char **shaderBuffers = fileBuffers;
  char **extendedBuffers = fileBuffers + numShader;
  const int32_t extendedTotal = R_LoadShaderFiles(extendedFiles, numExtended, extendedBuffers);
  const int32_t shaderTotal = R_LoadShaderFiles(shaderFiles, numShader, shaderBuffers);

  const int32_t size = shaderTotal + extendedTotal + 2 * numShader + 2 * numExtended + 1;
  shaderText = (char *)ri.Hunk_Alloc(size, HUNK_LOW);
  shaderText[0] = '\0';
  shaderText[size - 1] = '\0';
  char *end = AppendTexts(shaderText, shaderBuffers, numShader);
  shaderTextExtended = end;
  AppendTexts(end, extendedBuffers, numExtended);
  if (shaderFiles) ri.FS_FreeFileList(shaderFiles);
  if (extendedFiles) ri.FS_FreeFileList(extendedFiles);

  int32_t counts[SHADER_TEXT_BUCKETS] = {};
  const int32_t definitions = WalkDefinitions([&](uint32_t bucket, const char *) {
    counts[bucket]++;
  });
  const char **block = (const char **)ri.Hunk_Alloc(
      (int32_t)((definitions + SHADER_TEXT_BUCKETS) * sizeof(char *)), HUNK_LOW);
  memset(block, 0, (definitions + SHADER_TEXT_BUCKETS) * sizeof(char *));
  for (int32_t i = 0; i < SHADER_TEXT_BUCKETS; i++) {
    shaderTextHash[i] = block;
    block += counts[i] + 1;
  }
  // Filled from the back of each run, so the latest definition of a name comes first.
  WalkDefinitions([&](uint32_t bucket, const char *position) {
    shaderTextHash[bucket][--counts[bucket]] = position;
  });
}

const char *R_FindShaderText(const char *name, qboolean *extended) {
  if (extended) *extended = qfalse;
  if (!shaderText || !name) return nullptr;
  const uint32_t bucket = Com_HashName(name, SHADER_TEXT_BUCKETS);
  for (const char **run = shaderTextHash[bucket]; run && *run; run++) {
    const char *p = *run;
    const char *token = Com_ParseExt(&p, true);
    if (!Y_stricmp(token, name)) {
      if (extended) *extended = (*run >= shaderTextExtended) ? qtrue : qfalse;
      return p;
    }
  }
  return nullptr;
}
