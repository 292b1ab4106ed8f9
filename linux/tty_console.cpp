// The terminal console's edit line. Keys are read raw from a private copy of the
// terminal; the line is an edit field with the input history and tab completion.
// Printed text first wipes the line, then the line is drawn again below it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "linux/tty_console.h"

namespace {

struct ttyState_t {
  bool active;
  int fd;                  // the terminal, read raw
  struct termios saved;    // the terminal's settings before we took it
  field_t field;
  bool lineShown;          // the edit line is on screen
  bool midLine;            // printed text has not ended its line yet
  char escape[8];          // an escape sequence being collected
  int escapeLen;
};

ttyState_t tty;

void Tty_Write(const char *text, int len) {
  while (len > 0) {
    ssize_t n = write(1, text, (size_t)len);
    if (n <= 0) {
      return;
    }
    text += n;
    len -= (int)n;
  }
}

void Tty_WriteString(const char *text) { Tty_Write(text, (int)strlen(text)); }

void Tty_Hide(void) {
  if (tty.lineShown) {
    Tty_WriteString("\r\033[K");
    tty.lineShown = false;
  }
}

void Tty_Show(void) {
  if (tty.midLine) {
    return;
  }
  char buf[MAX_EDIT_LINE + 32];
  const int len = (int)strlen(tty.field.buffer);
  int n = 0;
  buf[n++] = '\r';
  memcpy(buf + n, "\033[K]", 4);
  n += 4;
  memcpy(buf + n, tty.field.buffer, (size_t)len);
  n += len;
  Tty_Write(buf, n);
  // put the terminal cursor on the field's cursor
  const int back = len - tty.field.cursor;
  if (back > 0) {
    char move[16];
    const int m = snprintf(move, sizeof(move), "\033[%dD", back);
    Tty_Write(move, m);
  }
  tty.lineShown = true;
}

// Colour codes are not shown on the terminal.
void Tty_Print(const char *text) {
  Tty_Hide();
  char buf[1024];
  int n = 0;
  for (const char *p = text; *p;) {
    if (Y_IsColorString(p)) {
      p += 2;
      continue;
    }
    buf[n++] = *p++;
    if (n == (int)sizeof(buf)) {
      Tty_Write(buf, n);
      n = 0;
    }
  }
  Tty_Write(buf, n);
  const size_t len = strlen(text);
  if (len) {
    tty.midLine = text[len - 1] != '\n';
  }
  Tty_Show();
}

void Tty_Restore(void) {
  if (!tty.active) {
    return;
  }
  Tty_Hide();
  tcsetattr(tty.fd, TCSADRAIN, &tty.saved);
  tty.active = false;
}

// A signal that ends the program gives the terminal back first, then ends it as the
// signal would have.
void Tty_SignalRestore(int sig) {
  Tty_RestoreNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Tty_Submit(void) {
  Tty_Hide();
  // the typed line stays on screen above the output it causes
  Tty_WriteString("]");
  Tty_WriteString(tty.field.buffer);
  Tty_WriteString("\n");
  Hist_Add(&tty.field);
  const char *text = tty.field.buffer;
  // the console runs typed text as commands, with or without a leading slash
  if (*text == '\\' || *text == '/') {
    text++;
  }
  const int len = (int)strlen(text) + 1;
  char *line = (char *)Z_Malloc(len);
  memcpy(line, text, (size_t)len);
  Sys_QueEvent(0, SE_CONSOLE, 0, 0, len, line);
  Field_Clear(&tty.field);
  tty.midLine = false;
  Tty_Show();
}

void Tty_Insert(int c) {
  field_t *f = &tty.field;
  const int len = (int)strlen(f->buffer);
  if (len >= MAX_EDIT_LINE - 2) {
    return;  // typing stops one short of the completion's last character
  }
  memmove(f->buffer + f->cursor + 1, f->buffer + f->cursor, (size_t)(len - f->cursor + 1));
  f->buffer[f->cursor++] = (char)c;
}

void Tty_Backspace(void) {
  field_t *f = &tty.field;
  if (f->cursor <= 0) {
    return;
  }
  const int len = (int)strlen(f->buffer);
  memmove(f->buffer + f->cursor - 1, f->buffer + f->cursor, (size_t)(len - f->cursor + 1));
  f->cursor--;
}

void Tty_Escape(const char *seq) {
  field_t *f = &tty.field;
  const int len = (int)strlen(f->buffer);
  if (!strcmp(seq, "[A")) {
    Hist_Prev(f);
  } else if (!strcmp(seq, "[B")) {
    Hist_Next(f);
  } else if (!strcmp(seq, "[C")) {
    if (f->cursor < len) f->cursor++;
  } else if (!strcmp(seq, "[D")) {
    if (f->cursor > 0) f->cursor--;
  } else if (!strcmp(seq, "[H") || !strcmp(seq, "OH") || !strcmp(seq, "[1~")) {
    f->cursor = 0;
  } else if (!strcmp(seq, "[F") || !strcmp(seq, "OF") || !strcmp(seq, "[4~")) {
    f->cursor = len;
  } else if (!strcmp(seq, "[3~")) {
    if (f->cursor < len) {
      memmove(f->buffer + f->cursor, f->buffer + f->cursor + 1, (size_t)(len - f->cursor));
    }
  }
  if (f->cursor > (int)strlen(f->buffer)) {
    f->cursor = (int)strlen(f->buffer);
  }
}

void Tty_Key(int c) {
  if (tty.escapeLen > 0) {
    if (tty.escapeLen < (int)sizeof(tty.escape) - 1) {
      tty.escape[tty.escapeLen++ - 1] = (char)c;
      tty.escape[tty.escapeLen - 1] = 0;
    }
    // a sequence ends with a letter or '~', past its introducer
    const bool done = tty.escapeLen > 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '~');
    if (done || tty.escapeLen >= (int)sizeof(tty.escape) - 1) {
      Tty_Escape(tty.escape);
      tty.escapeLen = 0;
      // a recalled line or a moved cursor shows at once, not at the next output
      Tty_Hide();
      Tty_Show();
    }
    return;
  }
  switch (c) {
    case 27:
      tty.escapeLen = 1;
      tty.escape[0] = 0;
      return;
    case '\r':
    case '\n':
      Tty_Submit();
      return;
    case '\t':
      Tty_Hide();
      Field_AutoComplete(&tty.field);
      break;
    case 127:
    case 8:
      Tty_Backspace();
      break;
    case 21:  // ^U empties the line
      Field_Clear(&tty.field);
      break;
    default:
      if (c >= ' ' && c < 127) {
        Tty_Insert(c);
      }
      break;
  }
  Tty_Hide();
  Tty_Show();
}

}  // namespace

bool Tty_Active(void) { return tty.active; }

bool Tty_InputWaiting(void) {
  if (!tty.active) {
    return false;
  }
  struct pollfd pfd = {tty.fd, POLLIN, 0};
  return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR));
}

// tcsetattr is safe in a signal handler; the settings are complete since Tty_Init.
void Tty_RestoreNow(void) {
  if (tty.active) {
    tcsetattr(tty.fd, TCSANOW, &tty.saved);
  }
}

void Tty_Init(void) {
  if (tty.active) {
    return;
  }
  const int fd = dup(0);
  if (fd < 0) {
    return;
  }
  if (tcgetattr(fd, &tty.saved) != 0) {
    close(fd);
    return;
  }
  struct termios raw = tty.saved;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  raw.c_iflag &= ~(tcflag_t)(ICRNL | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &raw) != 0) {
    close(fd);
    return;
  }
  const int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) {
    dup2(devnull, 0);
    close(devnull);
  }
  tty.fd = fd;
  tty.active = true;
  tty.field.widthInChars = 80;
  atexit(Tty_Restore);
  // SIGINT, SIGTERM and SIGHUP ask for a quit instead (Sys_InitQuitSignals)
  signal(SIGQUIT, Tty_SignalRestore);
  Sys_SetPrintHook(Tty_Print);
}

void Tty_Poll(void) {
  if (!tty.active) {
    return;
  }
  // a bounded number of keys per frame: pasted text cannot hold the frame up
  for (int reads = 0; reads < 16; reads++) {
    struct pollfd pfd = {tty.fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) {
      return;
    }
    unsigned char buf[64];
    const ssize_t n = read(tty.fd, buf, sizeof(buf));
    if (n <= 0) {
      return;
    }
    for (ssize_t i = 0; i < n; i++) {
      Tty_Key(buf[i]);
    }
  }
}
