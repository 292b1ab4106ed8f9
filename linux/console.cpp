// The system console of the Linux programs is the terminal: text goes to standard
// output, typed lines come from standard input without blocking the frame.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "linux/linux_local.h"
#include "linux/tty_console.h"

int windowFocused = 1;
int windowMinimized = 0;
char Sys_GameWindowTitle[SYS_WINDOW_TITLE_CHARS] = "Dravik Velt";

#define CON_MAX_INJECTED 16
#define CON_LINE_CHARS MAX_STRING_CHARS

static struct {
  void (*printHook)(const char *text);
  char status[256];
  // Lines queued by tests, returned before anything typed.
  char injected[CON_MAX_INJECTED][CON_LINE_CHARS];
  int injectedHead;
  int injectedCount;
  // Bytes read from standard input that do not yet end a line.
  char pending[CON_LINE_CHARS];
  int pendingLen;
  bool discarding;  // a line was too long: skip up to its end
  char line[CON_LINE_CHARS];  // the line last returned
  // Standard input reached its end: stop polling it until fd 0 is another file.
  bool inputClosed;
  dev_t closedDev;
  ino_t closedIno;
} sysCon;

// Terminals show no colour codes: a caret and its colour character are dropped.
static void Con_WriteStripped(const char *text) {
  char buf[1024];
  int n = 0;
  for (const char *p = text; *p;) {
    if (Y_IsColorString(p)) {
      p += 2;
      continue;
    }
    buf[n++] = *p++;
    if (n == (int)sizeof(buf)) {
      fwrite(buf, 1, (size_t)n, stdout);
      n = 0;
    }
  }
  if (n) {
    fwrite(buf, 1, (size_t)n, stdout);
  }
  fflush(stdout);
}

void Sys_Print(const char *text) {
  if (!text) {
    return;
  }
  if (sysCon.printHook) {
    sysCon.printHook(text);
    return;
  }
  Con_WriteStripped(text);
}

void Sys_SetPrintHook(void (*hook)(const char *text)) { sysCon.printHook = hook; }

void Sys_InjectConsoleLine(const char *line) {
  if (!line || sysCon.injectedCount == CON_MAX_INJECTED) {
    return;
  }
  int slot = (sysCon.injectedHead + sysCon.injectedCount) % CON_MAX_INJECTED;
  std::snprintf(sysCon.injected[slot], CON_LINE_CHARS, "%s", line);
  sysCon.injectedCount++;
}

// Whether standard input may be read: after its end it stays closed until fd 0 is
// replaced by another file.
static bool Con_InputOpen(void) {
  if (!sysCon.inputClosed) {
    return true;
  }
  struct stat st;
  if (fstat(0, &st) != 0) {
    return false;
  }
  if (st.st_dev == sysCon.closedDev && st.st_ino == sysCon.closedIno) {
    return false;
  }
  sysCon.inputClosed = false;
  sysCon.pendingLen = 0;
  sysCon.discarding = false;
  return true;
}

static void Con_MarkInputClosed(void) {
  struct stat st;
  sysCon.inputClosed = true;
  if (fstat(0, &st) == 0) {
    sysCon.closedDev = st.st_dev;
    sysCon.closedIno = st.st_ino;
  } else {
    sysCon.closedDev = 0;
    sysCon.closedIno = 0;
  }
}

// Takes one complete line out of the pending bytes into sysCon.line.
static bool Con_TakeLine(void) {
  for (int i = 0; i < sysCon.pendingLen; i++) {
    if (sysCon.pending[i] != '\n') {
      continue;
    }
    int len = i;
    if (len > 0 && sysCon.pending[len - 1] == '\r') {
      len--;
    }
    bool skip = sysCon.discarding;
    if (!skip) {
      std::memcpy(sysCon.line, sysCon.pending, (size_t)len);
      sysCon.line[len] = '\0';
    }
    sysCon.discarding = false;
    std::memmove(sysCon.pending, sysCon.pending + i + 1, (size_t)(sysCon.pendingLen - i - 1));
    sysCon.pendingLen -= i + 1;
    if (!skip) {
      return true;
    }
    i = -1;  // look again from the start of what is left
  }
  return false;
}

static bool Con_InputReadable(int timeoutMsec) {
  if (!Con_InputOpen()) {
    return false;
  }
  struct pollfd pfd = {0, POLLIN, 0};
  int r = poll(&pfd, 1, timeoutMsec);
  return r > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR));
}

const char *Sys_ConsoleInput(void) {
  if (Sys_TakeQuitRequest()) {
    std::snprintf(sysCon.line, CON_LINE_CHARS, "quit");
    return sysCon.line;
  }
  if (sysCon.injectedCount > 0) {
    std::snprintf(sysCon.line, CON_LINE_CHARS, "%s", sysCon.injected[sysCon.injectedHead]);
    sysCon.injectedHead = (sysCon.injectedHead + 1) % CON_MAX_INJECTED;
    sysCon.injectedCount--;
    return sysCon.line;
  }
  if (Con_TakeLine()) {
    return sysCon.line;
  }
  // A bounded number of reads per call: input that never ends a line cannot hold
  // the frame up.
  for (int reads = 0; reads < 16 && Con_InputReadable(0); reads++) {
    int space = CON_LINE_CHARS - 1 - sysCon.pendingLen;
    if (space <= 0) {
      // A line longer than a command line can be: drop it up to its end rather
      // than running its tail as a command of its own.
      sysCon.pendingLen = 0;
      sysCon.discarding = true;
      space = CON_LINE_CHARS - 1;
    }
    ssize_t got = read(0, sysCon.pending + sysCon.pendingLen, (size_t)space);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      }
      Con_MarkInputClosed();
      break;
    }
    if (got == 0) {
      Con_MarkInputClosed();
      break;
    }
    sysCon.pendingLen += (int)got;
    if (Con_TakeLine()) {
      return sysCon.line;
    }
  }
  return nullptr;
}

void Sys_SetStatus(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(sysCon.status, sizeof(sysCon.status), format, args);
  va_end(args);
}

const char *Sys_GetStatus(void) { return sysCon.status; }

void Sys_ShowConsole(int visLevel, bool quitOnClose) {
  (void)quitOnClose;
  // The terminal is always shown; the levels are still checked for callers' mistakes.
  if (visLevel < 0 || visLevel > 2) {
    Com_Error(ERR_FATAL, "Invalid visLevel %d sent to Sys_ShowConsole\n", visLevel);
  }
}

static void (*windowPump)(void);
static char *(*windowClipboardText)(void);

void Sys_SetWindowServices(void (*pump)(void), char *(*clipboardText)(void)) {
  windowPump = pump;
  windowClipboardText = clipboardText;
}

void Sys_PumpEvents(void) {
  if (windowPump) {
    windowPump();
  }
}

bool Con_InputWaiting(void) {
  return Sys_QuitRequestWaiting() || sysCon.injectedCount > 0 ||
         memchr(sysCon.pending, '\n', (size_t)sysCon.pendingLen) ||
         Con_InputReadable(0) || Tty_InputWaiting();
}

// The terminal has no clipboard; the game window's comes from the window layer, and
// tests hand a text in.
static char *testClipboard;

void Sys_SetTestClipboardText(const char *text) {
  free(testClipboard);
  testClipboard = text ? strdup(text) : nullptr;
}

char *Sys_ClipboardCopy(const char *text) {
  const size_t len = strcspn(text, "\n\r\b");  // up to the first line break
  char *data = (char *)Z_Malloc((int)len + 1);
  memcpy(data, text, len);
  data[len] = 0;
  return data;
}

char *Sys_GetClipboardText(void) {
  if (windowClipboardText) {
    return windowClipboardText();
  }
  return testClipboard ? Sys_ClipboardCopy(testClipboard) : nullptr;
}

// SDL2 has no image clipboard: a screenshot stays a file.
void Sys_SetClipboardBitmap(const byte *bitmap, int length) {
  (void)bitmap;
  (void)length;
}

void Sys_ActivePlayHook(void) {}
