// The game window's procedure, as far as the window itself needs one: its rectangle
// kept for the monitor look-ups, a close asks the program to quit. Keys, characters,
// the mouse, activation and the clipboard join here with the input code.
#include "common/core/common.h"
#include "common/core/sys_window.h"
#include "win32/win_local.h"
#include "win32/window/win_glw.h"

LRESULT WINAPI WIN_WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
      if (hWnd == g_wv.hWnd && GetWindowRect(hWnd, &g_wv.winRect)) {
        g_wv.winRectValid = 1;
      }
      break;
    case WM_CLOSE:
      Cbuf_ExecuteText(EXEC_APPEND, "quit\n");
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// The console's pump dispatches every window of the main thread, the game window's too.
void WIN_PumpMessages(void) { Sys_PumpConsoleMessages(); }
