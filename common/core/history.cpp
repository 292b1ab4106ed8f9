// The input history: the last 32 lines entered, browsed with up and down, kept
// across runs in "yxhistory" ("yxhistory_server" in the dedicated program).
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/files/files.h"

namespace {

// The file is one line of "%d %d %d %s " entries; longer files are refused.
constexpr int MAX_HISTORY_TEXT = 16799;

struct historyState_t {
  field_t lines[COMMAND_HISTORY];
  int next;     // lines added so far
  int current;  // browse position
  bool loaded;
};

historyState_t hs;

void Hist_EnsureLoaded(void) {
  if (!hs.loaded) {
    Hist_Load();
  }
}

// A whole number token, refusing anything else (a missing or non-numeric token).
bool Hist_ParseInt(const char **cursor, int *out) {
  const char *token = Com_Parse(cursor);
  if (!token[0]) {
    return false;
  }
  char *end = nullptr;
  const long v = strtol(token, &end, 10);
  if (*end || v < -2147483647L || v > 2147483647L) {
    return false;
  }
  *out = (int)v;
  return true;
}

}  // namespace

const char *Hist_FileName(void) {
  return Com_IsDedicatedProgram() ? "yxhistory_server" : "yxhistory";
}

void Hist_Reset(void) { hs.loaded = false; }

void Hist_Load(void) {
  memset(hs.lines, 0, sizeof(hs.lines));
  hs.next = 0;
  hs.current = 0;
  hs.loaded = true;

  const char *name = Hist_FileName();
  fileHandle_t f;
  const int len = FS_Home_FOpenFileRead(name, &f);
  if (!f) {
    return;  // no history yet, as in every fresh home
  }
  if (len < 0 || len > MAX_HISTORY_TEXT) {
    FS_FCloseFile(f);
    Com_Printf("Couldn't read %s.\n", name);
    return;
  }
  char buffer[MAX_HISTORY_TEXT + 1];
  const int got = FS_Read(buffer, len, f);
  FS_FCloseFile(f);
  if (got != len) {
    Com_Printf("Couldn't read %s.\n", name);
    return;
  }
  buffer[len] = 0;

  field_t read[COMMAND_HISTORY];
  int count = 0;
  const char *text = buffer;
  while (count < COMMAND_HISTORY) {
    int cursor, scroll, length;
    if (!Hist_ParseInt(&text, &cursor) || !Hist_ParseInt(&text, &scroll) ||
        !Hist_ParseInt(&text, &length) || !text) {
      break;
    }
    // the text starts one character behind the length
    const int remaining = (int)strlen(text);
    if (length < 0 || length > MAX_EDIT_LINE - 1 || remaining < 1 || length > remaining - 1) {
      Com_DPrintf("^3WARNING: probable corrupt history\n");
      break;
    }
    field_t *fl = &read[count];
    memset(fl, 0, sizeof(*fl));
    memcpy(fl->buffer, text + 1, (size_t)length);
    fl->buffer[length] = 0;
    text += 1 + length;
    // positions come from the file: the cursor stays inside the text (which also
    // keeps it below 512) and never goes negative, the scroll stays behind it
    if (cursor > length) cursor = length;
    if (cursor < 0) cursor = 0;
    if (scroll > cursor) scroll = cursor;
    if (scroll < 0) scroll = 0;
    fl->cursor = cursor;
    fl->scroll = scroll;
    count++;
  }
  // the file holds the newest first; the slots hold the oldest first
  for (int i = 0; i < count; i++) {
    hs.lines[i] = read[count - 1 - i];
  }
  hs.next = count;
  hs.current = count;
}

void Hist_Save(void) {
  char buffer[MAX_HISTORY_TEXT + 1];
  int used = 0;
  buffer[0] = 0;
  for (int i = 0; i < COMMAND_HISTORY; i++) {
    const field_t *fl = &hs.lines[(unsigned)(hs.next - 1 - i) % COMMAND_HISTORY];
    if (!fl->buffer[0]) {
      continue;
    }
    const int length = (int)strlen(fl->buffer);
    if (used + length + 13 > MAX_HISTORY_TEXT) {
      break;
    }
    Com_sprintf(buffer + used, (int)sizeof(buffer) - used, "%d %d %d %s ", fl->cursor,
                fl->scroll, length, fl->buffer);
    used += (int)strlen(buffer + used);
  }
  const char *name = Hist_FileName();
  fileHandle_t f = FS_FOpenFileWrite(name);
  if (!f) {
    Com_Printf("Couldn't write %s.\n", name);
    return;
  }
  if (FS_Write(buffer, used, f) != used) {
    Com_Printf("Couldn't write %s.\n", name);
  }
  FS_FCloseFile(f);
}

void Hist_Add(const field_t *field) {
  if (!field || !field->buffer[0]) {
    return;
  }
  Hist_EnsureLoaded();
  if (hs.next > 0) {
    const field_t *newest = &hs.lines[(hs.next - 1) % COMMAND_HISTORY];
    if (newest->cursor == field->cursor && newest->scroll == field->scroll &&
        !strcmp(newest->buffer, field->buffer)) {
      hs.current = hs.next;
      return;
    }
  }
  hs.lines[hs.next % COMMAND_HISTORY] = *field;
  hs.next++;
  hs.current = hs.next;
  Hist_Save();
}

bool Hist_Prev(field_t *field) {
  Hist_EnsureLoaded();
  bool moved = false;
  if (hs.next - hs.current < COMMAND_HISTORY && hs.current > 0) {
    hs.current--;
    moved = true;
  }
  *field = hs.lines[hs.current % COMMAND_HISTORY];
  return moved;
}

bool Hist_Next(field_t *field) {
  Hist_EnsureLoaded();
  hs.current++;
  if (hs.current < hs.next) {
    *field = hs.lines[hs.current % COMMAND_HISTORY];
    return true;
  }
  const bool moved = hs.current - 1 < hs.next;
  hs.current = hs.next;
  Field_Clear(field);
  return moved;
}
