// The system console of the Windows programs, in its first form: the output conversion
// and queue, typed lines, the status text and the error line. Until the console
// window is built the converted text goes to standard output.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "win32/win_local.h"

int windowFocused = 1;
int windowMinimized = 0;
char Sys_GameWindowTitle[SYS_WINDOW_TITLE_CHARS] = "Dravik Velt";

#define CON_QUEUE_LIMIT 8190
#define CON_MAX_INJECTED 16

static struct {
  void (*printHook)(const char *text);
  char status[256];
  char errorLine[4096];
  bool errorShown;
  int visLevel;
  bool quitOnClose;
  char queue[CON_QUEUE_LIMIT + 2];
  int queueLength;
  bool pendingBreak;
  char injected[CON_MAX_INJECTED][MAX_STRING_CHARS];
  int injectedHead, injectedCount;
  char returned[512];
} sysCon;

static void Con_Write(const char *text, int length) {
  fwrite(text, 1, (size_t)length, stdout);
  fflush(stdout);
}

static void Con_Flush(void) {
  if (sysCon.queueLength) {
    Con_Write(sysCon.queue, sysCon.queueLength);
    sysCon.queueLength = 0;
  }
}

void Sys_CreateConsole(const char *title, int x, int y, bool positionGiven) {
  (void)title;
  (void)x;
  (void)y;
  (void)positionGiven;
  sysCon.visLevel = 1;
  snprintf(sysCon.status, sizeof(sysCon.status), "Server is not running");
}

void Sys_DestroyConsole(void) { Con_Flush(); }

void Sys_AppendConsoleText(const char *text) {
  static char out[2 * 8192 + 4];
  int len = (int)strlen(text);
  if (len > 8191) {
    text += len - 8191;
  }
  int n = 0;
  if (sysCon.pendingBreak) {
    out[n++] = '\r';
    out[n++] = '\n';
    sysCon.pendingBreak = false;
  }
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      out[n++] = '\r';
      out[n++] = '\n';
    } else if (*p == '\r') {
      out[n++] = '\r';
      out[n++] = '\n';
      if (p[1] == '\n') p++;
    } else if (*p == '^' && p[1] && p[1] != '^') {
      p++;  // a colour code and its character
    } else {
      out[n++] = *p;
    }
  }
  if (n > 1 && out[n - 2] == '\r' && out[n - 1] == '\n') {
    n -= 2;
    sysCon.pendingBreak = true;
  }
  if (sysCon.queueLength + n > CON_QUEUE_LIMIT) {
    Con_Flush();
  }
  if (n > CON_QUEUE_LIMIT) {
    Con_Write(out, n);
  } else {
    memcpy(sysCon.queue + sysCon.queueLength, out, (size_t)n);
    sysCon.queueLength += n;
  }
  Con_Flush();
}

void Sys_Print(const char *text) {
  if (!text) return;
  if (sysCon.printHook) {
    sysCon.printHook(text);
    return;
  }
  Sys_AppendConsoleText(text);
}

void Sys_SetPrintHook(void (*hook)(const char *text)) { sysCon.printHook = hook; }

void Sys_InjectConsoleLine(const char *line) {
  if (!line || sysCon.injectedCount == CON_MAX_INJECTED) return;
  const int slot = (sysCon.injectedHead + sysCon.injectedCount) % CON_MAX_INJECTED;
  snprintf(sysCon.injected[slot], MAX_STRING_CHARS, "%s", line);
  sysCon.injectedCount++;
}

const char *Sys_ConsoleInput(void) {
  if (sysCon.injectedCount == 0) return nullptr;
  snprintf(sysCon.returned, sizeof(sysCon.returned), "%s", sysCon.injected[sysCon.injectedHead]);
  sysCon.injectedHead = (sysCon.injectedHead + 1) % CON_MAX_INJECTED;
  sysCon.injectedCount--;
  return sysCon.returned;
}

void Sys_SetStatus(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  snprintf(sysCon.status, sizeof(sysCon.status), " %s", text);
}

const char *Sys_GetStatus(void) { return sysCon.status[0] == ' ' ? sysCon.status + 1 : sysCon.status; }

void Sys_ShowErrorLine(const char *message) {
  if (sysCon.errorShown) return;
  sysCon.errorShown = true;
  snprintf(sysCon.errorLine, sizeof(sysCon.errorLine), "%s", message);
  Sys_SetStatus("Fatal error occurred");
}

void Sys_ShowConsole(int visLevel, bool quitOnClose) {
  sysCon.quitOnClose = quitOnClose;
  if (visLevel == sysCon.visLevel) return;
  if (visLevel < 0 || visLevel > 2) {
    Sys_Error("Invalid visLevel %d sent to Sys_ShowConsole\n", visLevel);
  }
  sysCon.visLevel = visLevel;
}

// A quit message in the thread's queue ends the program as "quit" does.
void Sys_PumpConsoleMessages(void) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      Cmd_Clear();
      Com_Quit_f();
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

static void (*windowPump)(void);
static char *(*windowClipboardText)(void);

void Sys_SetWindowServices(void (*pump)(void), char *(*clipboardText)(void)) {
  windowPump = pump;
  windowClipboardText = clipboardText;
}

void Sys_PumpEvents(void) {
  if (windowPump && !Cvar_VariableIntegerValue("dedicated")) {
    windowPump();
  } else {
    Sys_PumpConsoleMessages();
  }
}

static char *testClipboard;

void Sys_SetTestClipboardText(const char *text) {
  free(testClipboard);
  testClipboard = text ? _strdup(text) : nullptr;
}

char *Sys_ClipboardCopy(const char *text) {
  const size_t len = strcspn(text, "\n\r\b");
  char *data = (char *)Z_Malloc((int)len + 1);
  memcpy(data, text, len);
  data[len] = 0;
  return data;
}

char *Sys_GetClipboardText(void) {
  if (windowClipboardText) return windowClipboardText();
  return testClipboard ? Sys_ClipboardCopy(testClipboard) : nullptr;
}

void Sys_SetClipboardBitmap(const byte *bitmap, int length) {
  (void)bitmap;
  (void)length;
}
