// Pre-rendered bitmap fonts: a glyph file per point size, decoded field by field and
// kept in a small cache; the glyph textures are shaders registered by name.
#include <cstring>

#include "renderer/rf_local.h"

namespace {

// Loads a font by point size from a fixed-size glyph file and keeps the decoded result in a small
// cache. RE_RegisterFont builds the path from the size alone, looks for it in the cache, and
// otherwise reads the file, decodes it, registers a shader for each glyph and stores a copy.
enum { MAX_FONTS = 6, GLYPH_FILE_SIZE = 20548 };

fontGlyphs_t registeredFont[MAX_FONTS];
int32_t registeredFontCount;

int32_t ReadInt(const byte *p) { return (int32_t)Com_ReadLE32(p); }
float ReadFloat(const byte *p) { return Com_ReadLEFloat(p); }

void DecodeGlyphFile(const byte *p, fontGlyphs_t *font) {
  for (int i = 0; i < GLYPHS_PER_FONT; i++) {
    glyph_t *g = &font->glyphs[i];
    g->height = ReadInt(p);
    g->top = ReadInt(p + 4);
    g->bottom = ReadInt(p + 8);
    g->pitch = ReadInt(p + 12);
    g->xSkip = ReadInt(p + 16);
    g->imageWidth = ReadInt(p + 20);
    g->imageHeight = ReadInt(p + 24);
    g->s = ReadFloat(p + 28);
    g->t = ReadFloat(p + 32);
    g->s2 = ReadFloat(p + 36);
    g->t2 = ReadFloat(p + 40);
    g->glyph = ReadInt(p + 44);
    char name[33];
    // The name field in the file may fill all 32 bytes, so the terminator is added in a 33rd.
    memcpy(name, p + 48, 32);
    name[32] = '\0';
    Y_strncpyz(g->shaderName, name, sizeof(g->shaderName));
    // The step relies on glyph_t being as large as the file's record: 48 bytes of numbers and 32
    // of name, 80 in all.
    p += sizeof(glyph_t);
  }
  font->glyphScale = ReadFloat(p);
  char name[65];
  memcpy(name, p + 4, 64);
  name[64] = '\0';
  Y_strncpyz(font->name, name, sizeof(font->name));
}

}  // namespace

void R_InitFonts(void) { registeredFontCount = 0; }

void R_ResetFonts(void) { registeredFontCount = 0; }

void RE_RegisterFont(const char *fontName, int32_t pointSize, fontGlyphs_t *font) {
  if (!fontName) {
    ri.Print(PRINT_WARNING, "RE_RegisterFont: called with empty name\n");
    return;
  }
  if (pointSize <= 0) pointSize = 12;
  if (registeredFontCount >= MAX_FONTS) {
    ri.Print(PRINT_WARNING, "RE_RegisterFont: Too many fonts registered already.\n");
    return;
  }
  char name[1024];
  Com_sprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
  for (int i = 0; i < registeredFontCount; i++) {
    if (!Y_stricmp(name, registeredFont[i].name)) {
      memcpy(font, &registeredFont[i], sizeof(fontGlyphs_t));
      return;
    }
  }
  // Asks for the length alone, so a missing or odd-sized file is turned down before it is loaded.
  if (ri.FS_ReadFile(name, nullptr) != GLYPH_FILE_SIZE) {
    ri.Print(PRINT_WARNING, "RE_RegisterFont: FreeType code not available\n");
    return;
  }
  void *file = nullptr;
  const int32_t length = ri.FS_ReadFile(name, &file);
  if (!file || length != GLYPH_FILE_SIZE) {  // changed between the two reads
    if (file) ri.FS_FreeFile(file);
    ri.Print(PRINT_WARNING, "RE_RegisterFont: FreeType code not available\n");
    return;
  }
  DecodeGlyphFile((const byte *)file, font);
  // The path replaces the name stored in the file because the cache lookup compares paths.
  Y_strncpyz(font->name, name, sizeof(font->name));
  for (int i = 0; i < GLYPHS_PER_FONT; i++) {
    // The handle read from the file is replaced by one valid in this run, before the font is
    // copied into the cache.
    font->glyphs[i].glyph = RE_RegisterShaderNoMip(font->glyphs[i].shaderName);
  }
  memcpy(&registeredFont[registeredFontCount++], font, sizeof(fontGlyphs_t));
  ri.FS_FreeFile(file);
}
