// Draws the console's character sheet ("gfx/2d/bigchars") from a TrueType font through
// FreeType. The console addresses the sheet as 16 x 16 cells of 256 characters: the
// cell of code c is column c % 16, row c / 16, counted from the top left, each 1/16 of
// the image's width and height. It draws a cell 8 pixels wide and 16 high at the
// default scale, so the cells here are 8 x 16 texels and the sheet 128 x 256: the
// console's characters meet the texels one to one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fontwriter {

constexpr int kCellWidth = 8, kCellHeight = 16;
constexpr int kSheetWidth = 16 * kCellWidth, kSheetHeight = 16 * kCellHeight;
// Each glyph is drawn at this many pixels per em, its pen at the cell's left edge and
// its baseline this many rows below the cell's top; what falls outside the cell is cut.
constexpr int kPixelsPerEm = 13;
constexpr int kBaselineRow = 12;
// The edit line's cursors: code 10 a bar under the character (insert), code 11 the
// whole cell (overstrike).
constexpr int kInsertCursor = 10, kOverstrikeCursor = 11;
constexpr int kInsertCursorTop = 13, kInsertCursorRows = 2;

// The sheet as RGBA texels, rows top to bottom: white, with the glyph's coverage as
// alpha. Codes 32..126 and 160..255 are the font's characters of those code points
// (Latin-1), the cursors as above; every other cell is empty. False, with the reason in
// error, when the font cannot be read.
bool ConsoleSheet(const std::string &fontPath, std::vector<uint8_t> *rgba, std::string *error);

}  // namespace fontwriter
