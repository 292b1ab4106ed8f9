// The edit line as a player types into it: inserting and overstriking up to 510
// characters, the control characters, cursor movement by character and word, pasting,
// and drawing with its '<' and '>' marks and the blinking cursor.
#include <cstring>

#include "common/core/keys.h"
#include "common/core/sys.h"
#include "renderer/renderer_standin.h"
#include "tests/client/client_env.h"

namespace {

field_t Field(const std::string &text, int cursor, int width = 20) {
  field_t f{};
  std::memcpy(f.buffer, text.data(), text.size());
  f.cursor = cursor;
  f.widthInChars = width;
  return f;
}

const int kKey = 1000;  // an action above this is a key, below a character

struct EditCase {
  const char *what;
  std::string text;
  int cursor;
  bool overstrike;
  bool ctrl;
  int action;
  std::string expected;
  int expectedCursor;
};

TEST(EditLine, TypingAndKeysChangeTextAndCursor) {
  const std::string full(510, 'a');
  const std::string full509 = std::string(509, 'a') + "b";
  const EditCase cases[] = {
      {"insert into 510 characters", full, 510, false, false, 'b', full, 510},
      {"insert at the start of 510", full, 0, false, false, 'b', full, 0},
      {"overstrike at 509 replaces", full, 509, true, false, 'b', full509, 510},
      {"overstrike at 510 is refused", full, 510, true, false, 'b', full, 510},
      {"insert in the middle", "abc", 1, false, false, 'X', "aXbc", 2},
      {"overstrike in the middle", "abc", 1, true, false, 'X', "aXc", 2},
      {"overstrike at the end appends", "abc", 3, true, false, 'X', "abcX", 4},
      {"backspace", "abc", 3, false, false, 8, "ab", 2},
      {"backspace at the start", "abc", 0, false, false, 8, "abc", 0},
      {"ctrl-a", "abc", 2, false, false, 1, "abc", 0},
      {"ctrl-e", "abc", 1, false, false, 5, "abc", 3},
      {"ctrl-c clears", "abc", 1, false, false, 3, "", 0},
      {"other control codes", "abc", 1, false, false, 31, "abc", 1},
      {"negative codes", "abc", 1, false, false, -5, "abc", 1},
      {"a cursor past the text", "abc", 400, false, false, 'd', "abcd", 4},
      {"delete", "abc", 1, false, false, kKey + K_DEL, "ac", 1},
      {"delete at the end", "abc", 3, false, false, kKey + K_DEL, "abc", 3},
      {"left", "abc", 1, false, false, kKey + K_LEFTARROW, "abc", 0},
      {"left at the start", "abc", 0, false, false, kKey + K_LEFTARROW, "abc", 0},
      {"right at the end", "abc", 3, false, false, kKey + K_RIGHTARROW, "abc", 3},
      {"home", "abc", 2, false, false, kKey + K_HOME, "abc", 0},
      {"end", "abc", 0, false, false, kKey + K_END, "abc", 3},
      {"ctrl-left to the word", "/map q3dm1", 10, false, true, kKey + K_LEFTARROW,
       "/map q3dm1", 5},
      {"ctrl-left stops after '/'", "/map q3dm1", 5, false, true, kKey + K_LEFTARROW,
       "/map q3dm1", 1},
      {"ctrl-left stops after '\\'", "\\map", 1, false, true, kKey + K_LEFTARROW, "\\map", 1},
      {"ctrl-left to 0", "map q", 3, false, true, kKey + K_LEFTARROW, "map q", 0},
      {"ctrl-right to the next word", "ab  cd ef", 0, false, true, kKey + K_RIGHTARROW,
       "ab  cd ef", 4},
      {"ctrl-right from blanks", "ab  cd ef", 2, false, true, kKey + K_RIGHTARROW,
       "ab  cd ef", 7},
      {"ctrl-right to the end", "ab  cd ef", 7, false, true, kKey + K_RIGHTARROW,
       "ab  cd ef", 9},
  };
  for (const EditCase &c : cases) {
    field_t f = Field(c.text, c.cursor);
    Key_SetOverstrikeMode(c.overstrike);
    keys[K_CTRL].down = c.ctrl;
    if (c.action >= kKey) {
      Field_KeyDownEvent(&f, c.action - kKey);
    } else {
      Field_CharEvent(&f, c.action);
    }
    EXPECT_EQ(std::string(f.buffer), c.expected) << c.what;
    EXPECT_EQ(f.cursor, c.expectedCursor) << c.what;
  }
  keys[K_CTRL].down = 0;
  Key_SetOverstrikeMode(false);
}

TEST(EditLine, InsertTogglesOverstrikeAndTheScrollFollowsTheCursor) {
  field_t f = Field("0123456789abcdef", 16, 5);
  Field_KeyDownEvent(&f, K_INS);
  EXPECT_TRUE(Key_GetOverstrikeMode());
  Field_KeyDownEvent(&f, K_INS);
  EXPECT_FALSE(Key_GetOverstrikeMode());
  Field_KeyDownEvent(&f, K_END);
  EXPECT_EQ(f.scroll, 12);
  Field_KeyDownEvent(&f, K_HOME);
  EXPECT_EQ(f.scroll, 0);
}

TEST(EditLine, PastingFeedsTheClipboardTextUpToTheFirstLineBreak) {
  field_t f = Field("", 0);
  // a paste code inside pasted text does not paste again; other control codes act
  Sys_SetTestClipboardText("ab\x16" "cd\x01" "e\nnot this line");
  Field_CharEvent(&f, 22);
  EXPECT_STREQ(f.buffer, "eabcd");
  EXPECT_EQ(f.cursor, 1);
  // shift and insert paste too
  keys[K_SHIFT].down = 1;
  Field_KeyDownEvent(&f, K_INS);
  keys[K_SHIFT].down = 0;
  EXPECT_STREQ(f.buffer, "eeabcdabcd");
  EXPECT_FALSE(Key_GetOverstrikeMode());
  Sys_SetTestClipboardText(nullptr);
  Field_CharEvent(&f, 22);
  EXPECT_STREQ(f.buffer, "eeabcdabcd");
}

// The characters one draw put on the row at y, and whether the cursor was among them.
struct Drawn {
  std::string row;
  bool cursor;
};

Drawn DrawField(field_t *f, int realtime) {
  cls.realtime = realtime;
  dvtest::ClearCallLog();
  Field_DrawSized(f, 0, 100, smallCharWidth, true, false);
  const std::string log = dvtest::CallLog();
  // the cursor is character 10: row 0, column 10 of the character set
  const bool cursor = log.find(" 0.625 0 0.6875 0.0625 ") != std::string::npos;
  const auto rows = cltest::ScreenRows(log, (float)smallCharHeight);
  return {rows.empty() ? "" : rows[0], cursor};
}

TEST(EditLine, DrawingMarksHiddenTextAndBlinksTheCursor) {
  field_t f = Field("0123456789abcdef", 16, 10);
  Key_SetOverstrikeMode(false);
  f.scroll = 3;
  f.cursor = 0;  // left of the visible part: the cursor is not on the row's cells
  Drawn d = DrawField(&f, 0);
  EXPECT_EQ(d.row, "<456789ab>");
  EXPECT_EQ(f.scroll, 3);
  // scrolled past the end: the scroll comes back so that the last characters show
  f.scroll = 14;
  f.cursor = 16;
  d = DrawField(&f, 0);
  EXPECT_EQ(d.row.substr(0, 9), "<89abcdef");
  EXPECT_EQ(f.scroll, 7);
  EXPECT_TRUE(d.cursor);
  EXPECT_FALSE(DrawField(&f, 256).cursor);
  EXPECT_FALSE(DrawField(&f, 256 + 255).cursor);
  EXPECT_TRUE(DrawField(&f, 512).cursor);
  // a text that fits shows whole, without marks
  field_t shortField = Field("short", 5, 10);
  EXPECT_EQ(DrawField(&shortField, 256).row, "short");
  cls.realtime = 0;
}

TEST(EditLine, DrawingStartsInTheColourInEffect) {
  field_t f = Field("^1abcdefghijklmnop", 18, 10);
  f.scroll = 6;
  dvtest::ClearCallLog();
  Field_DrawSized(&f, 0, 100, smallCharWidth, false, false);
  const std::string log = dvtest::CallLog();
  EXPECT_EQ(log.rfind("SetDrawColor 1 0 0 1\n", 0), 0u) << log;
}

}  // namespace
