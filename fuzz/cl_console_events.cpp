// Arbitrary input events replayed from a journal into the client's event loop with the
// console and the chat line open: key presses and releases of any number, characters
// of any code and console lines. Everything either works inside the key table, the
// edit lines and the console's buffers or is refused; the screen is drawn after each
// input so that the edit lines' drawing sees whatever state the events left.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/core/keys.h"
#include "fuzz/cl_fuzz.h"

namespace {

std::string g_game;

void Init() { g_game = clfuzz::StartClient("conev"); }

void PutLE32(std::string &out, int32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((char)((uint32_t)v >> (8 * i)));
}

void PutRecord(std::string &out, int time, int type, int value, int value2,
               const std::string &data) {
  PutLE32(out, time);
  PutLE32(out, type);
  PutLE32(out, value);
  PutLE32(out, value2);
  PutLE32(out, (int32_t)data.size());
  out.append(12, '\0');
  out += data;
}

int32_t Word(const uint8_t *p) {
  int32_t w;
  memcpy(&w, p, 4);
  return w;
}

// Input records of 9 bytes: a kind (key, character, console line), two words. A key's
// first word is its number (the low byte mostly names a real key, sometimes not), a
// console line takes the following bytes up to a zero as its text.
std::string BuildJournal(const uint8_t *data, size_t size) {
  std::string journal;
  int time = 100;
  for (size_t at = 0; at + 9 <= size && at < 9 * 64; at += 9) {
    const uint8_t kind = data[at] % 3;
    int32_t value = Word(data + at + 1);
    const int32_t value2 = Word(data + at + 5);
    time += 5;
    if (kind == 0) {
      if (!(data[at] & 0x80)) value = (int32_t)((uint32_t)value % 300);
      PutRecord(journal, time, SE_KEY, value, value2 & 1, "");
    } else if (kind == 1) {
      PutRecord(journal, time, SE_CHAR, (data[at] & 0x80) ? value : (value & 0xff), 0, "");
    } else {
      std::string text;
      for (size_t i = at + 1; i < size && i < at + 40 && data[i]; i++) text.push_back((char)data[i]);
      text.push_back('\0');
      PutRecord(journal, time, SE_CONSOLE, 0, 0, text);
    }
  }
  PutRecord(journal, time + 5, SE_NONE, 0, 0, "");
  return journal;
}

void WriteFile(const std::string &path, const std::string &contents) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);
}

void Replay(const uint8_t *data, size_t size) {
  WriteFile(g_game + "/journal.dat", BuildJournal(data, size));
  WriteFile(g_game + "/journaldata.dat", "");
  cls.state = CONN_DISCONNECTED;
  Key_SetCatcher(CATCH_CONSOLE | CATCH_MESSAGE);
  Com_CloseJournal();
  Cvar_SetEx("journal", "2", true);
  Com_InitJournaling();
  Com_EventLoop();
  Com_CloseJournal();
  Cvar_SetEx("journal", "0", true);
  // draw both edit lines as the events left them
  cls.framecount++;
  SCR_UpdateScreen();
  cls.state = CONN_ACTIVE;
  Key_SetCatcher(CATCH_MESSAGE);
  Con_DrawConsole();
  cls.state = CONN_DISCONNECTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  svfuzz::RunGuarded(Replay, data, size);
  // what the events queued is not run: it may name any command
  Cbuf_Init();
  Com_CloseJournal();
  Cvar_SetEx("journal", "0", true);
  Key_ClearStates();
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].down || keys[i].repeats) abort();
  }
  return 0;
}
