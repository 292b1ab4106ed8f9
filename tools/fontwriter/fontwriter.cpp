/*
 * Renders 256 character cells into one RGBA sheet with FreeType. ConsoleSheet opens the font,
 * fills the sheet with transparent white and then goes code by code, either filling a cursor's
 * rows or having PlaceGlyph copy the rendered glyph. Shape is carried by alpha alone, so the
 * colour bytes stay 255. Failure paths release the FreeType objects opened so far, and rgba is
 * left alone until the font is ready.
 */
#include "fontwriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fontwriter {
namespace {

void SetAlpha(std::vector<uint8_t> *rgba, int x, int y, uint8_t alpha) {
  (*rgba)[((size_t)y * kSheetWidth + x) * 4 + 3] = alpha;
}

// Copies the rendered glyph into its cell, cut at the cell's edges.
void PlaceGlyph(const FT_GlyphSlot slot, int cellX, int cellY, std::vector<uint8_t> *rgba) {
  const FT_Bitmap &bitmap = slot->bitmap;
  // bitmap_top counts up from the baseline while rows count down: a glyph with bitmap_top 9 starts
  // at row 12 - 9 = 3.
  const int left = slot->bitmap_left, top = kBaselineRow - slot->bitmap_top;
  for (int row = 0; row < (int)bitmap.rows; row++) {
    const int y = top + row;
    if (y < 0 || y >= kCellHeight) continue;
    for (int column = 0; column < (int)bitmap.width; column++) {
      const int x = left + column;
      if (x < 0 || x >= kCellWidth) continue;
      const uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
      SetAlpha(rgba, cellX + x, cellY + y, coverage);
    }
  }
}

}  // namespace

bool ConsoleSheet(const std::string &fontPath, std::vector<uint8_t> *rgba, std::string *error) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) {
    *error = "cannot start FreeType";
    return false;
  }
  FT_Face face;
  if (FT_New_Face(library, fontPath.c_str(), 0, &face)) {
    FT_Done_FreeType(library);
    *error = "cannot read the font " + fontPath;
    return false;
  }
  if (FT_Set_Pixel_Sizes(face, 0, kPixelsPerEm)) {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    *error = "the font " + fontPath + " has no size of " + std::to_string(kPixelsPerEm) + " pixels";
    return false;
  }
  rgba->assign((size_t)kSheetWidth * kSheetHeight * 4, 0);
  for (size_t i = 0; i < rgba->size(); i += 4) {
    (*rgba)[i] = (*rgba)[i + 1] = (*rgba)[i + 2] = 255;
  }
  for (int code = 0; code < 256; code++) {
    const int cellX = (code % 16) * kCellWidth, cellY = (code / 16) * kCellHeight;
    if (code == kInsertCursor || code == kOverstrikeCursor) {
      const int top = code == kInsertCursor ? kInsertCursorTop : 0;
      const int rows = code == kInsertCursor ? kInsertCursorRows : kCellHeight;
      for (int y = top; y < top + rows; y++)
        for (int x = 0; x < kCellWidth; x++) SetAlpha(rgba, cellX + x, cellY + y, 255);
      continue;
    }
    if (code <= 32 || (code >= 127 && code < 160)) continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, (FT_ULong)code);
    // Index 0 means the font has no glyph for the code; its cell stays empty, as does that of a
    // glyph that fails to load.
    if (!glyph || FT_Load_Glyph(face, glyph, FT_LOAD_RENDER)) continue;
    // PlaceGlyph reads one byte per texel, so a bitmap in another layout, such as one bit per
    // pixel, is left out.
    if (face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    PlaceGlyph(face->glyph, cellX, cellY, rgba);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

}  // namespace fontwriter
