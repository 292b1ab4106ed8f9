// Skins: surface names of a model mapped to shaders, from ".skin" files or, for any
// other name, one shader for every surface.
#include <cstring>

#include "renderer/rf_model.h"

namespace {

// Handles are indexes into skins. Slot 0 holds the default skin, so handle 0 can stand for both
// failure and the default.
struct skinTable_t {
  int32_t numSkins;
  skin_t *skins[MAX_SKINS];
};
skinTable_t trSkins;

constexpr int MAX_SKIN_TOKEN = 1024;

// The surfaces of the file being read, kept at their count once it is read.
skinSurface_t parsedSurfaces[MAX_SKIN_SURFACES];
char skinToken[MAX_SKIN_TOKEN];

}  // namespace

// Reads one token and moves the cursor just past it. The token buffer must hold MAX_SKIN_TOKEN
// bytes. A comma ends a bare token and is not consumed: "head,path" yields "head" with the cursor
// on the comma. An empty token also marks the end of the text.
void R_SkinToken(const char **cursor, char *token) {
  token[0] = '\0';
  if (!cursor || !*cursor) {
    if (cursor) *cursor = nullptr;
    return;
  }
  const char *p = *cursor;
  for (;;) {
    while (*p && (byte)*p <= ' ') p++;
    if (!*p) return;  // end of text: cursor stays
    if (p[0] == '/' && p[1] == '/') {
      while (*p && *p != '\n') p++;
      continue;
    }
    if (p[0] == '/' && p[1] == '*') {
      p += 2;
      while (*p && !(p[0] == '*' && p[1] == '/')) p++;
      if (*p) p += 2;
      continue;
    }
    break;
  }
  int len = 0;
  if (*p == '"') {
    p++;
    while (*p && *p != '"') {
      // Characters past the limit are dropped but still consumed, so the cursor ends up after the
      // whole token. Quotes let spaces and commas into a token.
      if (len < MAX_SKIN_TOKEN - 1) token[len++] = *p;
      p++;
    }
    if (*p == '"') p++;
  } else {
    // The cast keeps bytes above 127 from turning negative where char is signed, which would end
    // the token early. The terminating zero also stops the loop.
    while ((byte)*p > ' ' && *p != ',') {
      if (len < MAX_SKIN_TOKEN - 1) token[len++] = *p;
      p++;
    }
  }
  token[len] = '\0';
  *cursor = p;
}

rhandle_t RE_RegisterSkin(const char *name) {
  if (!rl.registered) return 0;
  if (!name || !name[0]) {
    ri.Print(PRINT_DEVELOPER, "Empty name passed to RE_RegisterSkin\n");
    return 0;
  }
  if (strlen(name) >= 64) {
    ri.Print(PRINT_DEVELOPER, "Skin name exceeds MAX_YPATH\n");
    return 0;
  }
  // Starts at 1, so the default skin is never matched by name. The comparison ignores case, and a
  // known name without surfaces answers 0.
  for (int32_t h = 1; h < trSkins.numSkins; h++) {
    const skin_t *skin = trSkins.skins[h];
    if (!Y_stricmp(skin->name, name)) return skin->numSurfaces > 0 ? h : 0;
  }
  if (trSkins.numSkins == MAX_SKINS) {
    ri.Print(PRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
    return 0;
  }
  const rhandle_t handle = trSkins.numSkins;
  skin_t *skin = (skin_t *)ri.Hunk_Alloc(sizeof(skin_t), 1);
  // The slot is taken before the contents are known, so failures use up slots too.
  trSkins.skins[trSkins.numSkins++] = skin;
  Y_strncpyz(skin->name, name, sizeof(skin->name));
  skin->numSurfaces = 0;
  skin->surfaces = nullptr;

  const size_t len = strlen(name);
  // The suffix test is case sensitive. Other names become a single surface with an empty name,
  // using the shader of that name.
  if (len < 5 || strcmp(name + len - 5, ".skin")) {
    skin->surfaces = (skinSurface_t *)ri.Hunk_Alloc(sizeof(skinSurface_t), 1);
    skin->surfaces[0].name[0] = '\0';
    skin->surfaces[0].shader = R_FindShaderOrDefault(name, -1, qtrue);
    skin->numSurfaces = 1;
    return handle;
  }
  void *buffer = nullptr;
  ri.FS_ReadFile(name, &buffer);
  if (!buffer) return 0;  // the slot keeps the name: later requests answer 0 at once

  skinSurface_t *parsed = parsedSurfaces;
  char *token = skinToken;
  int32_t stored = 0, seen = 0;
  const char *cursor = (const char *)buffer;
  while (cursor && *cursor) {
    R_SkinToken(&cursor, token);
    if (!token[0]) break;
    // Copied out because the next R_SkinToken call reuses the token buffer. The name is lowercased
    // and cut to 63 characters.
    char surfName[64];
    Y_strncpyz(surfName, token, sizeof(surfName));
    Y_strlwr(surfName);
    if (cursor && *cursor == ',') cursor++;
    // Tested after the comma is stepped over, so a line such as "tag_head," is finished and
    // reading resumes on the next one.
    if (strstr(token, "tag_")) continue;  // tags name no surface
    R_SkinToken(&cursor, token);
    if (stored < MAX_SKIN_SURFACES) {
      Y_strncpyz(parsed[stored].name, surfName, sizeof(parsed[stored].name));
      parsed[stored].shader = R_FindShaderOrDefault(token, -1, qtrue);
      stored++;
    }
    // Counts past the storage limit as well, so the warning can give the real total.
    seen++;
  }
  ri.FS_FreeFile(buffer);
  if (seen > MAX_SKIN_SURFACES) {
    ri.Print(PRINT_WARNING, "WARNING: Ignoring excess surfaces (found %d, max is %d) in skin '%s'!\n", seen,
             MAX_SKIN_SURFACES, name);
  }
  // Copies just the stored surfaces into permanent memory, since the shared parse array is
  // overwritten by the next skin.
  if (stored) {
    skin->surfaces = (skinSurface_t *)ri.Hunk_Alloc((int32_t)sizeof(skinSurface_t) * stored, 1);
    memcpy(skin->surfaces, parsed, sizeof(skinSurface_t) * (size_t)stored);
    skin->numSurfaces = stored;
  }
  return stored ? handle : 0;
}

// Must run before skins are registered, or the first one would land in slot 0. tr.defaultShader
// has to be set by then.
void R_InitSkinSystem(void) {
  trSkins.numSkins = 1;
  skin_t *skin = (skin_t *)ri.Hunk_Alloc(sizeof(skin_t), 1);
  trSkins.skins[0] = skin;
  Y_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
  skin->surfaces = (skinSurface_t *)ri.Hunk_Alloc(sizeof(skinSurface_t), 1);
  skin->surfaces[0].name[0] = '\0';
  skin->surfaces[0].shader = tr.defaultShader;
  skin->numSurfaces = 1;
}

// Out-of-range handles, including 0, get the default skin, so callers need no null check after
// initialisation.
skin_t *R_GetSkinByHandle(rhandle_t handle) {
  if (handle < 1 || handle >= trSkins.numSkins) return trSkins.skins[0];
  return trSkins.skins[handle];
}

int32_t R_NumSkins(void) { return trSkins.numSkins; }

// Failed registrations are listed too, with 0 surfaces.
void R_SkinList_f(void) {
  ri.Print(PRINT_ALL, "------------------\n");
  for (int32_t i = 0; i < trSkins.numSkins; i++) {
    const skin_t *skin = trSkins.skins[i];
    ri.Print(PRINT_ALL, "%3i:%s (%d surfaces)\n", i, skin->name, skin->numSurfaces);
    for (int32_t j = 0; j < skin->numSurfaces; j++) {
      ri.Print(PRINT_ALL, "       %s = %s\n", skin->surfaces[j].name, skin->surfaces[j].shader->name);
    }
  }
  ri.Print(PRINT_ALL, "------------------\n");
}
