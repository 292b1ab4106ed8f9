// Editing and drawing an edit line: the console input line and the chat line share
// typing, cursor movement, pasting and drawing.
#include <cstring>

#include "client/cl_local.h"
#include "common/core/keys.h"
#include "common/core/sys.h"

namespace {

// A cursor loaded from the history may lie past the text; editing starts from the end.
int Field_Length(field_t *edit) {
  const int len = (int)strlen(edit->buffer);
  // Clamping here is a side effect the callers rely on: the move sizes they compute as len + 1 -
  // cursor stay at least 1 once the cursor lies within 0..len.
  if (edit->cursor > len) edit->cursor = len;
  if (edit->cursor < 0) edit->cursor = 0;
  return len;
}

constexpr int kMaxFieldChars = MAX_EDIT_LINE - 2;  // 510 characters may be typed
constexpr int kColourWhite = 7;

}  // namespace

// Control keys arrive as letter - 'a' + 1, so Ctrl-H is 8, the ASCII backspace. Field_Paste feeds
// its text back through here, so pasted characters obey the same length limit and typing mode as
// typed ones.
void Field_CharEvent(field_t *edit, int ch) {
  if (ch == 'v' - 'a' + 1) {  // Ctrl-V
    Field_Paste(edit);
    return;
  }
  if (ch == 'c' - 'a' + 1) {  // Ctrl-C
    Field_Clear(edit);
    return;
  }
  const int len = Field_Length(edit);
  if (ch == 'h' - 'a' + 1) {  // backspace
    if (edit->cursor > 0) {
      // The count includes the terminator. With "abc" and the cursor at 2, the two bytes "c" and 0
      // move down to index 1 and leave "ac".
      memmove(edit->buffer + edit->cursor - 1, edit->buffer + edit->cursor,
              (size_t)(len + 1 - edit->cursor));
      edit->cursor--;
      if (edit->cursor < edit->scroll) edit->scroll--;
    }
    return;
  }
  if (ch == 'a' - 'a' + 1) {  // Ctrl-A: start of line
    edit->cursor = 0;
    edit->scroll = 0;
    return;
  }
  if (ch == 'e' - 'a' + 1) {  // Ctrl-E: end of line
    edit->cursor = len;
    edit->scroll = len - edit->widthInChars;
    return;
  }
  // The remaining control codes are dropped. Newlines and tabs in pasted text end here too, which
  // joins several pasted lines into one.
  if (ch < 32) {
    return;
  }
  if (Key_GetOverstrikeMode()) {
    // Overstriking replaces a character, so the cursor position is what the limit applies to;
    // inserting lengthens the text and is limited by len instead.
    if (edit->cursor >= kMaxFieldChars) return;
    edit->buffer[edit->cursor] = (char)ch;
  } else {
    if (len >= kMaxFieldChars) return;
    memmove(edit->buffer + edit->cursor + 1, edit->buffer + edit->cursor,
            (size_t)(len + 1 - edit->cursor));
    edit->buffer[edit->cursor] = (char)ch;
  }
  edit->cursor++;
  if (edit->cursor >= edit->widthInChars) edit->scroll++;
  // Overstriking at the end of the text has just replaced the terminator, so a new one is written
  // after the character. After an insertion at the end it is already there and the write changes
  // nothing.
  if (edit->cursor == len + 1) edit->buffer[edit->cursor] = 0;
}

void Field_Paste(field_t *edit) {
  char *cbd = Sys_GetClipboardText();
  if (!cbd) {
    return;
  }
  for (const char *p = cbd; *p; p++) {
    // a paste code inside pasted text would paste again
    if (*p != 'v' - 'a' + 1) Field_CharEvent(edit, *p);
  }
  // The clipboard text is a zone block owned by this function once it has been returned, so it is
  // released after the last character is used.
  Z_Free(cbd);
}

void Field_KeyDownEvent(field_t *edit, int key) {
  // Tested before the switch, because K_INS without shift toggles overstrike mode there.
  if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
    Field_Paste(edit);
    return;
  }
  const int len = Field_Length(edit);
  const bool ctrl = keys[K_CTRL].down != 0;
  char *b = edit->buffer;
  switch (key) {
    case K_DEL:
      if (edit->cursor < len) {
        // len - cursor bytes cover the tail and its terminator: "abc" with the cursor at 1 moves
        // two bytes and becomes "ac".
        memmove(b + edit->cursor, b + edit->cursor + 1, (size_t)(len - edit->cursor));
      }
      break;
    case K_RIGHTARROW:
      // Lands on the start of the next word: in "say hello" from 0, the word ends at 3 and the
      // space is skipped to 4.
      if (ctrl) {
        while (edit->cursor < len && b[edit->cursor] == ' ') edit->cursor++;
        while (edit->cursor < len && b[edit->cursor] != ' ') edit->cursor++;
        while (edit->cursor < len && b[edit->cursor] == ' ') edit->cursor++;
      } else if (edit->cursor < len) {
        edit->cursor++;
      }
      break;
    case K_LEFTARROW:
      // Lands on the start of the word to the left: in "say hello" from 9, the cursor stops at 4.
      if (ctrl) {
        while (edit->cursor > 0 && b[edit->cursor - 1] == ' ') edit->cursor--;
        while (edit->cursor > 0 && b[edit->cursor - 1] != ' ') edit->cursor--;
        // the command prefix is not a word to land before
        if (edit->cursor == 0 && (b[0] == '/' || b[0] == '\\')) edit->cursor = 1;
      } else if (edit->cursor > 0) {
        edit->cursor--;
      }
      break;
    case K_HOME:
      edit->cursor = 0;
      break;
    case K_END:
      edit->cursor = len;
      break;
    case K_INS:
      Key_SetOverstrikeMode(!Key_GetOverstrikeMode());
      break;
    default:
      break;
  }
  // Scrolls just far enough to keep the cursor within the field. With a width of 10, scroll 0 and
  // the cursor at 12, scroll becomes 3 and the cursor sits in the last column.
  if (edit->scroll > edit->cursor) {
    edit->scroll = edit->cursor;
  } else if (edit->scroll + edit->widthInChars <= edit->cursor && edit->cursor <= len) {
    edit->scroll = edit->cursor - edit->widthInChars + 1;
  }
}

void Field_DrawSized(field_t *edit, int x, int y, int width, bool showCursor,
                     bool noColorEscape) {
  // One column is held back for the '>' mark or for a cursor standing after the last character.
  const int drawLen = edit->widthInChars - 1;
  const int len = (int)strlen(edit->buffer);
  int prestep = 0;
  if (drawLen < len) {
    prestep = edit->scroll;
    // Stops the text from scrolling past its end: with 19 drawn columns, 30 characters and scroll
    // 15, prestep becomes 11. The corrected value is stored back in scroll.
    if (prestep + drawLen > len) prestep = len - drawLen;
    if (prestep < 0) prestep = 0;
    edit->scroll = prestep;
  }
  int visible = len - prestep;
  if (visible > drawLen) visible = drawLen;
  if (visible < 0) visible = 0;
  // Checked before the copy, since str must hold the visible characters and a terminator.
  if (visible >= MAX_STRING_CHARS) {
    Com_Error(ERR_DROP, "drawLen >= MAX_STRING_CHARS");
  }
  char str[MAX_STRING_CHARS];
  memcpy(str, edit->buffer + prestep, (size_t)visible);
  str[visible] = 0;

  // the colour in effect where the visible text starts
  int colour = kColourWhite;
  if (prestep > 0) {
    const char *p = edit->buffer;
    for (int step = 0; step < prestep + 1 && *p; step++) {
      if (Y_IsColorString(p)) {
        colour = ColorIndexFromChar(p[1]);
        p += 2;
      } else {
        p++;
      }
    }
    // The mark replaces the first visible character instead of being put before it, so the columns
    // after it do not shift.
    if (visible > 0) str[0] = '<';
  }
  const bool moreRight = len > prestep + drawLen;
  if (width == smallCharWidth) {
    SCR_DrawSmallStringExt(x, y, str, g_color_table[colour], false, noColorEscape);
    if (moreRight) SCR_DrawSmallChar(x + (edit->widthInChars - 1) * width, y, '>');
  } else {
    if (moreRight) {
      SCR_DrawStringExt(x + drawLen * BIGCHAR_WIDTH, y, (float)width, ">",
                        g_color_table[kColourWhite], false, noColorEscape);
    }
    SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, str, g_color_table[colour], false, noColorEscape);
  }

  // the cursor blinks: 256 ms on, 256 ms off
  if (!showCursor || (cls.realtime & 256)) {
    return;
  }
  const char cursorChar = Key_GetOverstrikeMode() ? 11 : 10;
  // Counted from prestep, not scroll, because scroll is not applied while the whole line fits.
  const int column = edit->cursor - prestep;
  if (width == smallCharWidth) {
    SCR_DrawSmallChar(x + column * width, y, cursorChar);
  } else {
    const char cursorText[2] = {cursorChar, 0};
    SCR_DrawBigString(x + column * BIGCHAR_WIDTH, y, cursorText, 1.0f, false);
  }
}

void Field_Draw(field_t *edit, int x, int y, bool showCursor, bool noColorEscape) {
  Field_DrawSized(edit, x, y, smallCharWidth, showCursor, noColorEscape);
}

void Field_BigDraw(field_t *edit, int x, int y, bool showCursor, bool noColorEscape) {
  Field_DrawSized(edit, x, y, bigCharWidth, showCursor, noColorEscape);
}
