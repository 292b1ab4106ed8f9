// Drives a running program's system console from outside, as a person at the desktop
// would, for the host-side tests of the Windows programs:
//   dvconsole wait          waits until a console window exists
//   dvconsole type TEXT     types TEXT into the input line and presses Enter
//   dvconsole close         sends the window a close message
//   dvconsole log           prints the log's text
//   dvconsole error         prints the error line's text (nothing while it has none)
//   dvconsole status        prints the status bar's text (its second part)
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

static HWND FindConsole(int waitMs) {
  for (int waited = 0;; waited += 50) {
    HWND h = FindWindowA("YX WinConsole", nullptr);
    if (h || waited >= waitMs) return h;
    Sleep(50);
  }
}

static void PrintText(HWND h) {
  if (!h) return;
  static char text[70000];
  SendMessageA(h, WM_GETTEXT, sizeof(text), (LPARAM)text);
  fputs(text, stdout);
}

// The status bar answers into the caller's memory, so the text is fetched through a
// buffer in the console's own process.
static void PrintStatus(HWND bar) {
  DWORD pid = 0;
  GetWindowThreadProcessId(bar, &pid);
  HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!proc) return;
  void *remote = VirtualAllocEx(proc, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote) {
    SendMessageA(bar, SB_GETTEXTA, 1, (LPARAM)remote);
    char text[4096] = {};
    SIZE_T got = 0;
    ReadProcessMemory(proc, remote, text, sizeof(text) - 1, &got);
    fputs(text, stdout);
    VirtualFreeEx(proc, remote, 0, MEM_RELEASE);
  }
  CloseHandle(proc);
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  HWND console = FindConsole(strcmp(argv[1], "wait") ? 2000 : 30000);
  if (!console) {
    fprintf(stderr, "dvconsole: no console window\n");
    return 1;
  }
  if (!strcmp(argv[1], "type") && argc > 2) {
    HWND input = GetDlgItem(console, 101);
    if (!input) return 1;
    SendMessageA(input, WM_SETTEXT, 0, (LPARAM)argv[2]);
    SendMessageA(input, WM_CHAR, '\r', 0);
  } else if (!strcmp(argv[1], "close")) {
    PostMessageA(console, WM_CLOSE, 0, 0);
  } else if (!strcmp(argv[1], "log")) {
    PrintText(GetDlgItem(console, 100));
  } else if (!strcmp(argv[1], "error")) {
    PrintText(GetDlgItem(console, 10));
  } else if (!strcmp(argv[1], "status")) {
    HWND bar = FindWindowExA(console, nullptr, STATUSCLASSNAMEA, nullptr);
    if (bar) PrintStatus(bar);
  }
  return 0;
}
