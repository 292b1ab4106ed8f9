// The system console window of the Windows programs: a read-only log fed through a
// queue that a timer flushes, an input line with history and completion, a status bar
// with "copy" and "clear", and the error line a fatal error leaves on screen.
#include <windows.h>
#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "win32/win_local.h"

// Turns printed text into edit control text and hands typed lines back to the program; s_wcd holds
// the window state, sysCon the status text, the print hook and the injected lines. Sys_Print gives
// text to the hook or, through Sys_ConvertConsoleText, to the queue, which a timer on the log
// control passes to Con_Write. Enter in the input line fills a buffer that Sys_ConsoleInput
// drains. The three controls are subclassed, so the procedures here see keys and clicks first.
// Timers and keys arrive through a message loop, so without pumping queued text waits and typed
// keys go nowhere.
int windowFocused = 1;
int windowMinimized = 0;
char Sys_GameWindowTitle[SYS_WINDOW_TITLE_CHARS] = "Dravik Velt";

#define CON_CLASS "YX WinConsole"
#define CON_QUEUE_LIMIT 8190
#define CON_MAX_INJECTED 16
// Counts the terminator, so one hand-over of typed text holds at most 511 characters, line breaks
// included.
#define CON_LINE_CHARS 512

enum {
  CON_ID_COPY = 1,
  CON_ID_CLEAR = 3,
  CON_ID_ERROR = 10,
  CON_ID_LOG = 100,
  CON_ID_INPUT = 101,
  CON_TIMER_BLINK = 4,
  CON_TIMER_DRAG = 5,
  CON_TIMER_SCROLL = 6,
  CON_TIMER_FLUSH = 7,
};

// The handles start out null, and much of the code tests input, status and errorLine before use: a
// fatal error removes the input line, and the error line exists from then on.
typedef struct {
  HWND window, log, input, status, copyButton, clearButton, errorLine;
  HFONT logFont, buttonFont;
  HBRUSH logBrush, errorBrush;
  WNDPROC logProc, inputProc, statusProc;
  // 0 is hidden, 1 shown and 2 minimized; it also picks the flush interval when a flush timer
  // starts.
  int visLevel;
  int quitOnClose;
  bool blink;
  int clientWidth, clientHeight;
  // Characters in the log as counted by Con_Write, which spares asking the control for its length
  // before each write.
  int logLength;
  int logLimit;
  char queue[CON_QUEUE_LIMIT + 2];
  int queueLength;
  // Set when the last converted text ended in a line break that has not been written yet; the next
  // text puts it in front.
  bool pendingBreak;
  // Each flag mirrors a running Windows timer, so a timer is neither set twice nor killed when it
  // is not running.
  bool flushTimer, dragTimer, scrollTimer;
  field_t field;
  // Lines typed since the last Sys_ConsoleInput, each ending in a newline.
  char submitted[CON_LINE_CHARS];
  char returned[CON_LINE_CHARS];
} winConsole_t;

static winConsole_t s_wcd;

static struct {
  void (*printHook)(const char *text);
  char status[256];
  char injected[CON_MAX_INJECTED][MAX_STRING_CHARS];
  // A ring: the oldest line is at injectedHead and the next free slot is injectedCount places
  // further on, modulo the array size.
  int injectedHead, injectedCount;
} sysCon;

static int Con_StatusHeight(void) {
  // 22 stands in for the height when there is no status bar, so the layout sums still work.
  if (!s_wcd.status) return 22;
  RECT r;
  GetWindowRect(s_wcd.status, &r);
  return r.bottom - r.top + 1;
}

// ---------------------------------------------------------------- the log
static void Con_Write(const char *text, int length) {
  if (!s_wcd.log) return;
  if (s_wcd.logLength + length >= s_wcd.logLimit) {
    const int lines = (int)SendMessageA(s_wcd.log, EM_GETLINECOUNT, 0, 0);
    // With fewer than four lines, halving by lines may free little, as one line can hold most of
    // the text, so the whole log goes.
    if (lines < 4) {
      SendMessageA(s_wcd.log, WM_SETTEXT, 0, (LPARAM) "");
    } else {
      // the older half of the lines goes
      const int end = (int)SendMessageA(s_wcd.log, EM_LINEINDEX, (WPARAM)(lines / 2), 0);
      SendMessageA(s_wcd.log, EM_SETSEL, 0, end);
      SendMessageA(s_wcd.log, EM_REPLACESEL, FALSE, (LPARAM) "");
    }
    // The count has to be read again after the cut, or the selection below would point past the
    // end.
    s_wcd.logLength = GetWindowTextLengthA(s_wcd.log);
  } else if (s_wcd.logLength == 0) {
    s_wcd.logLength = GetWindowTextLengthA(s_wcd.log);
  }
  DWORD start = 0, end = 0;
  SendMessageA(s_wcd.log, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
  if ((int)start != s_wcd.logLength || (int)end != s_wcd.logLength) {
    // EM_REPLACESEL writes over the selection, so an empty selection at the very end turns it into
    // an append.
    SendMessageA(s_wcd.log, EM_SETSEL, (WPARAM)s_wcd.logLength, (LPARAM)s_wcd.logLength);
  }
  SendMessageA(s_wcd.log, EM_SCROLLCARET, 0, 0);
  static char text0[2 * 8192 + 8];
  // EM_REPLACESEL needs terminated text. The buffer is sized for the longest converted text, 8191
  // characters that each become two plus a held break, 16384 in all.
  memcpy(text0, text, (size_t)length);
  text0[length] = 0;
  SendMessageA(s_wcd.log, EM_REPLACESEL, FALSE, (LPARAM)text0);
  s_wcd.logLength += length;
}

// Empties the queue even when there is no log control; Con_Write then returns at once and the text
// is gone.
static void Con_Flush(void) {
  if (s_wcd.queueLength) {
    Con_Write(s_wcd.queue, s_wcd.queueLength);
    s_wcd.queueLength = 0;
  }
}

static void Con_ClearLog(void) {
  if (s_wcd.log) SendMessageA(s_wcd.log, WM_SETTEXT, 0, (LPARAM) "");
  s_wcd.logLength = 0;
  // The queue and the held break go too, or the next flush would bring old text back and the next
  // text would start with an empty line.
  s_wcd.queueLength = 0;
  s_wcd.pendingBreak = false;
}

// Writes text for an edit control, which needs CR LF, and returns the length without the
// terminator. The result can be twice the input plus a held break, so out needs 16385 bytes. A
// final break is held back so that the log does not end in an empty line: "one\n" gives "one", and
// a following "two\n" gives a break and then "two".
int Sys_ConvertConsoleText(const char *text, char *out, bool *pendingBreak) {
  const int len = (int)strlen(text);
  // Of an overlong text the last 8191 characters are kept.
  if (len > 8191) text += len - 8191;
  int n = 0;
  if (*pendingBreak) {
    out[n++] = '\r';
    out[n++] = '\n';
    *pendingBreak = false;
  }
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      out[n++] = '\r';
      out[n++] = '\n';
    } else if (*p == '\r') {
      out[n++] = '\r';
      out[n++] = '\n';
      // CR LF in the input counts as one break; a lone CR counts as a full one.
      if (p[1] == '\n') p++;
    } else if (*p == '^' && p[1] == '^') {
      out[n++] = *p++;  // two carets stay
      out[n++] = *p;
    } else if (*p == '^' && p[1]) {
      p++;  // a colour code and its character
    } else {
      out[n++] = *p;
    }
  }
  // A text that is just a break leaves n at 0 here and sets the flag. If a break was already held,
  // that one is written and the new one is held, so empty lines between texts survive.
  if (n > 1 && out[n - 2] == '\r' && out[n - 1] == '\n') {
    n -= 2;
    *pendingBreak = true;
  }
  out[n] = 0;
  return n;
}

// Collects small prints so that the edit control is updated once per timer tick and not once per
// print. Without a log control no timer starts, and text waits in the queue until it overflows.
void Sys_AppendConsoleText(const char *text) {
  static char out[2 * 8192 + 4];
  const int n = Sys_ConvertConsoleText(text, out, &s_wcd.pendingBreak);
  // Older text has to be written first to keep the order. A text too big for the queue also passes
  // through here, so its direct write below follows what was queued.
  if (s_wcd.queueLength + n > CON_QUEUE_LIMIT) {
    Con_Flush();
  }
  if (n > CON_QUEUE_LIMIT) {
    Con_Write(out, n);
  } else {
    memcpy(s_wcd.queue + s_wcd.queueLength, out, (size_t)n);
    s_wcd.queueLength += n;
  }
  if (!s_wcd.flushTimer && s_wcd.log) {
    // The timer belongs to the log control, so Sys_ConsoleLogProc gets its ticks. A visible
    // console is refreshed every 25 ms, otherwise 100 ms will do. A running timer keeps its
    // interval when the level changes.
    SetTimer(s_wcd.log, CON_TIMER_FLUSH, s_wcd.visLevel == 1 ? 25 : 100, nullptr);
    s_wcd.flushTimer = true;
  }
}

int Sys_ConsoleQueueLength(void) { return s_wcd.queueLength; }

// ---------------------------------------------------------------- timers of the dedicated program
int Sys_ConsoleTimerInterval(void) {
  if (Cvar_VariableIntegerValue("sv_running")) {
    const int fps = Cvar_VariableIntegerValue("sv_fps");
    return fps > 0 ? 1000 / fps : 0;
  }
  return 50;
}

// Windows runs its own message loop while a window is dragged or a scroll bar is held, and the
// program's main loop stands still meanwhile. In the dedicated program this timer keeps frames
// going until Con_StopTimer.
static void Con_StartTimer(HWND h, int id, bool *running) {
  if (*running || !Com_IsDedicatedProgram()) return;
  const int interval = Sys_ConsoleTimerInterval();
  if (interval < 1) return;
  SetTimer(h, (UINT_PTR)id, (UINT)interval, nullptr);
  *running = true;
}

static void Con_StopTimer(HWND h, int id, bool *running) {
  if (!*running) return;
  KillTimer(h, (UINT_PTR)id);
  *running = false;
}

static void Con_FrameTick(void) {
  // After a fatal error no more frames may run, though the window still gets its messages.
  if (!errorEntered) Com_Frame(false);
}

// ---------------------------------------------------------------- input line
static void Con_TakeInputText(void) {
  char text[MAX_EDIT_LINE];
  GetWindowTextA(s_wcd.input, text, sizeof(text));
  DWORD start = 0;
  SendMessageA(s_wcd.input, EM_GETSEL, (WPARAM)&start, 0);
  Field_Clear(&s_wcd.field);
  Y_strncpyz(s_wcd.field.buffer, text, sizeof(s_wcd.field.buffer));
  s_wcd.field.cursor = (int)start;
}

static void Con_PutField(void) {
  SetWindowTextA(s_wcd.input, s_wcd.field.buffer);
  // Setting the window text puts the caret at the start, so the cursor has to be restored
  // afterwards.
  SendMessageA(s_wcd.input, EM_SETSEL, (WPARAM)s_wcd.field.cursor, (LPARAM)s_wcd.field.cursor);
}

// In page mode only the sign of lines counts and one page is scrolled; otherwise lines is the
// exact number, negative for up.
static void Con_ScrollLog(int lines, bool page) {
  if (page) {
    SendMessageA(s_wcd.log, WM_VSCROLL, lines < 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
  } else {
    SendMessageA(s_wcd.log, EM_LINESCROLL, 0, lines);
  }
}

static LRESULT CALLBACK Sys_ConsoleInputProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  switch (msg) {
    case WM_KEYDOWN:
      if (w == VK_PRIOR || w == VK_NEXT) {
        // Page Up and Page Down move the log by one line, and by a page with Ctrl held.
        Con_ScrollLog(w == VK_PRIOR ? -1 : 1, ctrl);
        return 0;
      }
      if (w == VK_UP || w == VK_DOWN) {
        Con_TakeInputText();
        // The control is rewritten only when the history call reports a change, so at either end
        // the typed text stays as it is.
        if (w == VK_UP ? Hist_Prev(&s_wcd.field) : Hist_Next(&s_wcd.field)) Con_PutField();
        return 0;
      }
      if (w == 'L' && ctrl) {
        Con_ClearLog();
        return 0;
      }
      break;
    case WM_CHAR:
      if (w == '\r') {
        Con_TakeInputText();
        Hist_Add(&s_wcd.field);
        const char *p = s_wcd.field.buffer;
        while (*p == '/' || *p == '\\') p++;
        // Lines add up until Sys_ConsoleInput takes them, so two quick Enters are not lost. The
        // precision keeps two bytes for the newline and the terminator: with 10 characters
        // waiting, up to 500 more fit, and 10 + 500 + 2 is 512.
        const int used = (int)strlen(s_wcd.submitted);
        snprintf(s_wcd.submitted + used, (size_t)(CON_LINE_CHARS - used), "%.*s\n",
                 used < 510 ? 510 - used : 0, p);
        // The echo needs its own copy because the field is cleared before printing. It keeps the
        // leading slashes that the submitted line has lost.
        char typed[MAX_EDIT_LINE];
        Y_strncpyz(typed, s_wcd.field.buffer, sizeof(typed));
        SetWindowTextA(s_wcd.input, "");
        Field_Clear(&s_wcd.field);
        Com_Printf("]%s\n", typed);
        return 0;
      }
      if (w == '\t') {
        Con_TakeInputText();
        Field_AutoComplete(&s_wcd.field);
        Con_PutField();
        return 0;
      }
      if (w > 255) return 0;
      break;
    case WM_MOUSEWHEEL: {
      const int delta = GET_WHEEL_DELTA_WPARAM(w);
      // One wheel notch is 120. A delta of -240 gives two steps down; less than a full notch gives
      // zero steps and is dropped.
      const int steps = delta / 120;
      for (int k = 0; k < (steps < 0 ? -steps : steps); k++) {
        Con_ScrollLog(steps > 0 ? -1 : 1, ctrl);
      }
      return 0;
    }
    case WM_CONTEXTMENU:
      return 0;
  }
  return CallWindowProcA(s_wcd.inputProc, h, msg, w, l);
}

// ---------------------------------------------------------------- log and status bar
static LRESULT CALLBACK Sys_ConsoleLogProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_CHAR:
      // The log is read-only, so typing there moves the focus to the input line and passes the
      // character on. Once a fatal error has removed the input line, the log handles the key
      // itself.
      if (w != 3 && s_wcd.input) {  // Ctrl+C keeps its copy
        SetFocus(s_wcd.input);
        SendMessageA(s_wcd.input, WM_CHAR, w, l);
        return 0;
      }
      break;
    case WM_VSCROLL:
      if (LOWORD(w) == SB_ENDSCROLL) {
        Con_StopTimer(h, CON_TIMER_SCROLL, &s_wcd.scrollTimer);
      } else {
        Con_StartTimer(h, CON_TIMER_SCROLL, &s_wcd.scrollTimer);
      }
      break;
    case WM_CAPTURECHANGED:
      // For this message l is the window that gains the mouse capture. The frame timer runs while
      // that is the log and stops when the capture goes elsewhere.
      if ((HWND)l == h) {
        Con_StartTimer(h, CON_TIMER_SCROLL, &s_wcd.scrollTimer);
      } else {
        Con_StopTimer(h, CON_TIMER_SCROLL, &s_wcd.scrollTimer);
      }
      break;
    case WM_CONTEXTMENU:
      return 0;
    case WM_TIMER:
      if (w == CON_TIMER_FLUSH) {
        // The timer ends on the first tick that finds the queue empty, so steady printing keeps
        // one timer alive. Clearing the flag lets Sys_AppendConsoleText start the next one.
        if (s_wcd.queueLength) {
          Con_Flush();
        } else {
          KillTimer(h, CON_TIMER_FLUSH);
          s_wcd.flushTimer = false;
        }
      } else if (w == CON_TIMER_SCROLL) {
        Con_FrameTick();
      }
      return 0;
  }
  return CallWindowProcA(s_wcd.logProc, h, msg, w, l);
}

// Copies the whole log, whatever is selected; text still in the queue is not included.
static void Con_CopyLog(void) {
  const int len = GetWindowTextLengthA(s_wcd.log);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)len + 1);
  if (!mem) return;
  char *text = (char *)GlobalLock(mem);
  GetWindowTextA(s_wcd.log, text, len + 1);
  GlobalUnlock(mem);
  if (OpenClipboard(s_wcd.window)) {
    EmptyClipboard();
    // After a successful SetClipboardData the system owns the block and it must not be freed here.
    // On failure it is still ours, as it is when the clipboard cannot be opened.
    if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    CloseClipboard();
  } else {
    GlobalFree(mem);
  }
}

// The two buttons are children of the status bar, so their WM_COMMAND messages arrive here and not
// at the console window. Each path gives the focus back to the input line.
static LRESULT CALLBACK Sys_ConsoleStatusProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COMMAND) {
    if (LOWORD(w) == CON_ID_COPY) {
      Con_CopyLog();
    } else if (LOWORD(w) == CON_ID_CLEAR) {
      Con_ClearLog();
    }
    if (s_wcd.input) SetFocus(s_wcd.input);
    return 0;
  }
  const LRESULT r = CallWindowProcA(s_wcd.statusProc, h, msg, w, l);
  if ((msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK) && s_wcd.input) SetFocus(s_wcd.input);
  return r;
}

// ---------------------------------------------------------------- the window
static void Con_Layout(void) {
  RECT rc;
  GetClientRect(s_wcd.window, &rc);
  const int sh = Con_StatusHeight();
  s_wcd.clientWidth = rc.right + 1;
  s_wcd.clientHeight = rc.bottom + 1;
  if (s_wcd.errorLine) {
    MoveWindow(s_wcd.log, 1, 31, rc.right - 2, rc.bottom - sh - 32, TRUE);
    MoveWindow(s_wcd.errorLine, 1, 2, rc.right - 2, 27, TRUE);
  } else {
    MoveWindow(s_wcd.log, 1, 2, rc.right - 2, rc.bottom - sh - 24, TRUE);
  }
  if (s_wcd.input) MoveWindow(s_wcd.input, 1, rc.bottom - sh - 18, rc.right - 2, 16, TRUE);
  if (s_wcd.status) MoveWindow(s_wcd.status, 1, rc.bottom, rc.right - 2, 26, TRUE);
}

// The dedicated program queues a "quit" command, so it shuts down from its normal event handling;
// this comes first even when always is set. After a fatal error, or when closing means quitting, a
// quit message goes to the thread's queue. Otherwise the window is just hidden and viewlog
// follows.
static void Con_Close(bool always) {
  if (Com_IsDedicatedProgram() && !errorEntered) {
    char *cmd = (char *)Z_Malloc(5);
    memcpy(cmd, "quit", 5);
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, 5, cmd);
  } else if (s_wcd.quitOnClose || always) {
    PostQuitMessage(0);
  } else {
    Sys_ShowConsole(0, false);
    Cvar_Set("viewlog", "0");
  }
}

static LRESULT CALLBACK Sys_ConsoleWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_CREATE:
      s_wcd.logBrush = CreateSolidBrush(RGB(0, 0, 16));
      return 0;
    case WM_SIZE:
      // A size message can arrive before the log has been created, and then there is nothing to
      // place.
      if (s_wcd.log) Con_Layout();
      return 0;
    case WM_SIZING: {
      RECT *r = (RECT *)l;
      // The dragged edge is the one corrected, so the opposite edge stays put. Dragging the left
      // edge to 400 with the right at 500 gives a width of 100, and left becomes 500 - 277 = 223.
      if (r->right - r->left < 277) {
        if (w == WMSZ_RIGHT || w == WMSZ_TOPRIGHT || w == WMSZ_BOTTOMRIGHT) {
          r->right = r->left + 277;
        } else if (w == WMSZ_LEFT || w == WMSZ_TOPLEFT || w == WMSZ_BOTTOMLEFT) {
          r->left = r->right - 277;
        }
      }
      if (r->bottom - r->top < 148) {
        if (w == WMSZ_BOTTOM || w == WMSZ_BOTTOMLEFT || w == WMSZ_BOTTOMRIGHT) {
          r->bottom = r->top + 148;
        } else if (w == WMSZ_TOP || w == WMSZ_TOPLEFT || w == WMSZ_TOPRIGHT) {
          r->top = r->bottom - 148;
        }
      }
      return TRUE;
    }
    case WM_ACTIVATE: {
      cvar_t *dedicated = Cvar_FindVar("dedicated");
      cvar_t *viewlog = Cvar_FindVar("viewlog");
      if (dedicated && !dedicated->integer && viewlog) {
        // The high word is nonzero for a minimized window. viewlog follows the user: 1 becomes 2
        // on minimizing, and 2 becomes 1 on return.
        if (HIWORD(w) && viewlog->integer == 1) Cvar_Set("viewlog", "2");
        else if (!HIWORD(w) && viewlog->integer == 2) Cvar_Set("viewlog", "1");
      }
      break;
    }
    case WM_SETFOCUS:
      if (s_wcd.input) SetFocus(s_wcd.input);
      return 0;
    case WM_CLOSE:
      Con_Close(false);
      return 0;
    case WM_QUERYENDSESSION:
      Con_Close(true);
      return TRUE;
    case WM_SYSCOMMAND:
      if (w == SC_KEYMENU || w == 0xF093 || w == 0xF063) return 0;
      break;
    case WM_TIMER:
      if (w == CON_TIMER_BLINK) {
        s_wcd.blink = !s_wcd.blink;
        // Repainting makes the error line ask for its colours again, and the WM_CTLCOLORSTATIC
        // case then answers with yellow or red according to blink.
        if (s_wcd.errorLine) InvalidateRect(s_wcd.errorLine, nullptr, FALSE);
      } else if (w == CON_TIMER_DRAG) {
        Con_FrameTick();
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // A read-only edit control asks for its colours with the static message, so the log is
      // served here along with the error line.
      if ((HWND)l == s_wcd.log) {
        SetBkColor((HDC)w, RGB(0, 0, 16));
        SetTextColor((HDC)w, RGB(64, 238, 32));
        return (LRESULT)s_wcd.logBrush;
      }
      if ((HWND)l == s_wcd.errorLine) {
        SetBkColor((HDC)w, RGB(144, 128, 128));
        SetTextColor((HDC)w, s_wcd.blink ? RGB(255, 255, 0) : RGB(240, 0, 0));
        return (LRESULT)s_wcd.errorBrush;
      }
      break;
    case WM_ENTERSIZEMOVE:
      Con_StartTimer(h, CON_TIMER_DRAG, &s_wcd.dragTimer);
      break;
    case WM_EXITSIZEMOVE:
      Con_StopTimer(h, CON_TIMER_DRAG, &s_wcd.dragTimer);
      break;
    case WM_CONTEXTMENU:
      return 0;
  }
  return DefWindowProcA(h, msg, w, l);
}

// Builds the window and its controls, subclasses them and shows the result. If the class or the
// window cannot be created it returns early, and the handles stay as they were.
void Sys_CreateConsole(const char *title, int x, int y, bool positionGiven) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = Sys_ConsoleWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(INT_PTR)5;
  wc.lpszClassName = CON_CLASS;
  if (!RegisterClassA(&wc)) {
    return;
  }
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_SIZEBOX | WS_MINIMIZEBOX |
                      WS_MAXIMIZEBOX;
  RECT r = {0, 0, 600, 434};
  // 600 by 434 is the wanted client area; this call adds the frame and the caption.
  AdjustWindowRect(&r, style, FALSE);
  const int w = r.right - r.left + 1, hgt = r.bottom - r.top + 1;
  POINT at = {x, y};
  if (!positionGiven) GetCursorPos(&at);
  int wx, wy;
  MONITORINFO mi;
  mi.cbSize = sizeof(mi);
  HMONITOR mon = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
  if (mon && GetMonitorInfoA(mon, &mi)) {
    // Centres the window on the monitor nearest to the point. For a monitor from 1920 to 3840 and
    // a window 620 wide, x is 1920 + (1920 - 620) / 2 = 2570.
    wx = mi.rcMonitor.left + (mi.rcMonitor.right - mi.rcMonitor.left - w) / 2;
    wy = mi.rcMonitor.top + (mi.rcMonitor.bottom - mi.rcMonitor.top - hgt) / 2;
  } else {
    HDC dc = GetDC(nullptr);
    wx = (GetDeviceCaps(dc, HORZRES) - w) / 2;
    wy = (GetDeviceCaps(dc, VERTRES) - hgt) / 2;
    ReleaseDC(nullptr, dc);
  }
  // Just the dedicated program takes the given position as it is; elsewhere it merely chooses the
  // monitor.
  if (positionGiven && Com_IsDedicatedProgram()) {
    wx = x;
    wy = y;
  }
  s_wcd.window = CreateWindowExA(0, CON_CLASS, "Dvk Console", style, wx, wy, w, hgt, nullptr,
                                 nullptr, instance, nullptr);
  if (!s_wcd.window) {
    return;
  }
  // Has to come before the status bar, whose window class belongs to the common controls.
  InitCommonControls();
  s_wcd.logFont = CreateFontA(-12, -8, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                              FIXED_PITCH | FF_MODERN, "Terminal");
  s_wcd.buttonFont = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                 "Tahoma");
  s_wcd.status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 1, 1, 32, 32,
                                 s_wcd.window, nullptr, instance, nullptr);
  if (s_wcd.status) {
    SendMessageA(s_wcd.status, WM_SETFONT, (WPARAM)s_wcd.buttonFont, 0);
    int borders[3] = {0, 0, 0};
    SendMessageA(s_wcd.status, SB_GETBORDERS, 0, (LPARAM)borders);
    // The first part holds the two buttons, and the second, with -1, runs to the right edge and
    // shows the status text. If 140 pixels remain between the borders, each button is (140 - 4) /
    // 2 = 68 wide.
    int parts[2] = {140 + 2 * borders[1], -1};
    SendMessageA(s_wcd.status, SB_SETPARTS, 2, (LPARAM)parts);
    SendMessageA(s_wcd.status, SB_SETTEXTA, 0 | SBT_NOBORDERS, (LPARAM) "");
    RECT pr;
    SendMessageA(s_wcd.status, SB_GETRECT, 0, (LPARAM)&pr);
    pr.left += borders[1];
    pr.right -= borders[1];
    const int bw = (pr.right - pr.left - 4) / 2, bh = pr.bottom - pr.top - 1;
    s_wcd.copyButton = CreateWindowExA(0, "button", "copy", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                       pr.left, pr.top, bw, bh, s_wcd.status,
                                       (HMENU)(INT_PTR)CON_ID_COPY, instance, nullptr);
    s_wcd.clearButton = CreateWindowExA(0, "button", "clear", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                        pr.left + bw + 4, pr.top, bw, bh, s_wcd.status,
                                        (HMENU)(INT_PTR)CON_ID_CLEAR, instance, nullptr);
    SendMessageA(s_wcd.copyButton, WM_SETFONT, (WPARAM)s_wcd.buttonFont, 0);
    SendMessageA(s_wcd.clearButton, WM_SETFONT, (WPARAM)s_wcd.buttonFont, 0);
  }
  const int sh = Con_StatusHeight();
  RECT rc;
  GetClientRect(s_wcd.window, &rc);
  s_wcd.input = CreateWindowExA(0, "edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT |
                                                        ES_AUTOHSCROLL,
                                1, rc.bottom - sh - 18, rc.right - 2, 16, s_wcd.window,
                                (HMENU)(INT_PTR)CON_ID_INPUT, instance, nullptr);
  s_wcd.log = CreateWindowExA(0, "edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL |
                                                      ES_READONLY | ES_NOHIDESEL | ES_AUTOVSCROLL |
                                                      ES_MULTILINE,
                              1, 2, rc.right - 2, rc.bottom - sh - 24, s_wcd.window,
                              (HMENU)(INT_PTR)CON_ID_LOG, instance, nullptr);
  SendMessageA(s_wcd.input, WM_SETFONT, (WPARAM)s_wcd.logFont, 0);
  SendMessageA(s_wcd.log, WM_SETFONT, (WPARAM)s_wcd.logFont, 0);
  // The previous procedure is kept because the replacement must pass on what it does not handle;
  // without that the control would neither draw nor edit.
  s_wcd.inputProc = (WNDPROC)SetWindowLongPtrA(s_wcd.input, GWLP_WNDPROC, (LONG_PTR)Sys_ConsoleInputProc);
  if (s_wcd.status) {
    s_wcd.statusProc = (WNDPROC)SetWindowLongPtrA(s_wcd.status, GWLP_WNDPROC, (LONG_PTR)Sys_ConsoleStatusProc);
  }
  s_wcd.logProc = (WNDPROC)SetWindowLongPtrA(s_wcd.log, GWLP_WNDPROC, (LONG_PTR)Sys_ConsoleLogProc);
  if (title && *title) SetWindowTextA(s_wcd.window, title);
  ShowWindow(s_wcd.window, SW_SHOWDEFAULT);
  UpdateWindow(s_wcd.window);
  SetForegroundWindow(s_wcd.window);
  SendMessageA(s_wcd.log, EM_SETLIMITTEXT, 65536, 0);
  // The limit is read back from the control, so Con_Write trims by the value that really applies.
  s_wcd.logLimit = (int)SendMessageA(s_wcd.log, EM_GETLIMITTEXT, 0, 0);
  SendMessageA(s_wcd.input, EM_SETLIMITTEXT, 512, 0);
  Field_Clear(&s_wcd.field);
  Con_ClearLog();
  Sys_SetStatus("Server is not running");
  // Matches the window just shown, so a later Sys_ShowConsole(1, ...) has nothing to do.
  s_wcd.visLevel = 1;
}

void Sys_DestroyConsole(void) {
  if (s_wcd.window) {
    ShowWindow(s_wcd.window, SW_HIDE);
    CloseWindow(s_wcd.window);
    // The child controls are destroyed along with their parent.
    DestroyWindow(s_wcd.window);
    s_wcd.window = nullptr;
  }
}

// Id 0 gives the main window and an unknown id the status bar. The result is null for a control
// that was not created, such as the error line before a fatal error.
HWND Sys_ConsoleControl(int id) {
  switch (id) {
    case 0: return s_wcd.window;
    case CON_ID_LOG: return s_wcd.log;
    case CON_ID_INPUT: return s_wcd.input;
    case CON_ID_ERROR: return s_wcd.errorLine;
    case CON_ID_COPY: return s_wcd.copyButton;
    case CON_ID_CLEAR: return s_wcd.clearButton;
    default: return s_wcd.status;
  }
}

void Sys_ShowErrorLine(const char *message) {
  // The first message stays; later errors do not replace it.
  if (s_wcd.errorLine) return;
  if (s_wcd.input) {
    DestroyWindow(s_wcd.input);
    // Nulling the handle turns off the focus changes and the forwarding of keys that test it.
    // Ctrl+L goes with the input line, and the clear button is disabled below, so the user can no
    // longer empty the log.
    s_wcd.input = nullptr;
  }
  if (s_wcd.clearButton) EnableWindow(s_wcd.clearButton, FALSE);
  s_wcd.errorBrush = CreateSolidBrush(RGB(144, 128, 128));
  if (s_wcd.window) {
    SetTimer(s_wcd.window, CON_TIMER_BLINK, 1000, nullptr);
    RECT rc;
    GetClientRect(s_wcd.window, &rc);
    const int sh = Con_StatusHeight();
    MoveWindow(s_wcd.log, 1, 31, rc.right - 2, rc.bottom - sh - 32, TRUE);
    s_wcd.errorLine = CreateWindowExA(0, "static", message, WS_CHILD | WS_VISIBLE | SS_SUNKEN, 1, 2,
                                      rc.right - 2, 27, s_wcd.window, (HMENU)(INT_PTR)CON_ID_ERROR,
                                      GetModuleHandleA(nullptr), nullptr);
    SendMessageA(s_wcd.errorLine, WM_SETFONT, (WPARAM)s_wcd.logFont, 0);
  }
  Sys_SetStatus("Fatal error occurred");
}

void Sys_ShowConsole(int visLevel, bool quitOnClose) {
  // Stored before the early return, so the meaning of closing can change while the window stays as
  // it is.
  s_wcd.quitOnClose = quitOnClose;
  if (visLevel == s_wcd.visLevel) return;
  s_wcd.visLevel = visLevel;
  if (!s_wcd.window) return;
  switch (visLevel) {
    case 0:
      ShowWindow(s_wcd.window, SW_HIDE);
      break;
    case 1:
      ShowWindow(s_wcd.window, SW_SHOWNORMAL);
      // Jumps to the newest text on showing, with the length taken afresh from the control.
      s_wcd.logLength = GetWindowTextLengthA(s_wcd.log);
      SendMessageA(s_wcd.log, EM_SETSEL, (WPARAM)s_wcd.logLength, (LPARAM)s_wcd.logLength);
      SendMessageA(s_wcd.log, EM_SCROLLCARET, 0, 0);
      break;
    case 2:
      ShowWindow(s_wcd.window, SW_MINIMIZE);
      break;
    default:
      Sys_Error("Invalid visLevel %d sent to Sys_ShowConsole\n", visLevel);
  }
}

void Sys_SetStatus(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Kept even without a window, so Sys_GetStatus works in either case. Text beyond 255 characters
  // is cut.
  Y_strncpyz(sysCon.status, text, sizeof(sysCon.status));
  if (s_wcd.status) {
    char shown[257];
    snprintf(shown, sizeof(shown), " %s", text);
    SendMessageA(s_wcd.status, SB_SETTEXTA, 1, (LPARAM)shown);
  }
}

const char *Sys_GetStatus(void) { return sysCon.status; }

// ---------------------------------------------------------------- printing and typed lines
void Sys_Print(const char *text) {
  if (!text) return;
  // A hook replaces the console: text given to it never reaches the queue.
  if (sysCon.printHook) {
    sysCon.printHook(text);
    return;
  }
  Sys_AppendConsoleText(text);
}

void Sys_SetPrintHook(void (*hook)(const char *text)) { sysCon.printHook = hook; }

// Adds a line as if it had been typed. When the ring is full the new line is dropped and the
// waiting ones stay. With the head at 14 and 3 waiting, the slot is 17 % 16 = 1.
void Sys_InjectConsoleLine(const char *line) {
  if (!line || sysCon.injectedCount == CON_MAX_INJECTED) return;
  const int slot = (sysCon.injectedHead + sysCon.injectedCount) % CON_MAX_INJECTED;
  snprintf(sysCon.injected[slot], MAX_STRING_CHARS, "%s", line);
  sysCon.injectedCount++;
}

// Injected lines come first, one per call and cut at 511 characters. Typed text comes as one block
// that may hold several lines. The pointer is to a shared buffer that the next returned line
// overwrites; null means nothing is waiting.
const char *Sys_ConsoleInput(void) {
  if (sysCon.injectedCount > 0) {
    snprintf(s_wcd.returned, sizeof(s_wcd.returned), "%s", sysCon.injected[sysCon.injectedHead]);
    sysCon.injectedHead = (sysCon.injectedHead + 1) % CON_MAX_INJECTED;
    sysCon.injectedCount--;
    return s_wcd.returned;
  }
  if (!s_wcd.submitted[0]) return nullptr;
  Y_strncpyz(s_wcd.returned, s_wcd.submitted, sizeof(s_wcd.returned));
  s_wcd.submitted[0] = 0;
  return s_wcd.returned;
}

// A quit message in the thread's queue ends the program as "quit" does.
void Sys_PumpConsoleMessages(void) {
  MSG msg;
  // The message is only looked at here, and GetMessageA removes it, because its zero return is
  // what tells a quit message from the others.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // Drops commands still waiting, so none of them runs ahead of the quit.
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
  // The game window's pump is used just when this is not the dedicated program and the dedicated
  // variable is zero.
  if (windowPump && !Com_IsDedicatedProgram() && !Cvar_VariableIntegerValue("dedicated")) {
    windowPump();
  } else {
    Sys_PumpConsoleMessages();
  }
}

// ---------------------------------------------------------------- clipboard
static char *testClipboard;

void Sys_SetTestClipboardText(const char *text) {
  free(testClipboard);
  testClipboard = text ? _strdup(text) : nullptr;
}

// Takes the first line alone, up to a line break or backspace: "say hi\nquit" gives "say hi". The
// copy is a Z_Malloc block.
char *Sys_ClipboardCopy(const char *text) {
  const size_t len = strcspn(text, "\n\r\b");
  char *data = (char *)Z_Malloc((int)len + 1);
  memcpy(data, text, len);
  data[len] = 0;
  return data;
}

char *Sys_GetClipboardText(void) {
  // A registered clipboard service wins over the test text, even when it returns null.
  if (windowClipboardText) return windowClipboardText();
  return testClipboard ? Sys_ClipboardCopy(testClipboard) : nullptr;
}

// The game window the clipboard bitmap is put on the clipboard for; none in the
// dedicated program.
static HWND clipboardWindow;

void Sys_SetClipboardWindow(HWND window) { clipboardWindow = window; }

// CF_DIB expects data that starts with the bitmap info header, without a file header. The bytes
// are copied, so the caller keeps its buffer.
void Sys_SetClipboardBitmap(const byte *bitmap, int length) {
  if (!clipboardWindow || !bitmap || length <= 0 || !OpenClipboard(clipboardWindow)) {
    return;
  }
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, SIZE_T(length));
  if (block) {
    void *data = GlobalLock(block);
    if (data) {
      memcpy(data, bitmap, SIZE_T(length));
      GlobalUnlock(block);
      // On success the block belongs to the clipboard; it is freed here only if the hand-over
      // fails.
      if (!SetClipboardData(CF_DIB, block)) {
        GlobalFree(block);
      }
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}
