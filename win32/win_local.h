// What the files of the Windows platform layer share among themselves.
#pragma once

#include <cwchar>

// Ends the 1 ms multimedia timer period Sys_InitTimer took.
void Sys_EndTimerPeriod(void);
// The system message of an error code as wide text, without inserts or line breaks.
const wchar_t *Sys_FormatMessage(int code);
// The program's own directory (cached), the executable's folder.
const char *Sys_ProgramDirectory(void);
// The failed symbol look-ups since the last call; resets the count.
int Sys_TakeLoadErrors(void);
// The rules of the plain (unfiltered) listing: whether a name of the right kind is
// taken for an extension ("" takes all; "*"/"?" match the text after the last dot).
bool Sys_ListingNameMatches(const char *name, const char *extension);
// Starts Winsock; the entry point calls it before the network starts.
void Sys_StartSockets(void);
// Test seam: the store look-ups read their keys below this key of the current user.
void Sys_SetTestRegistryRoot(const char *subkey);
// The unhandled-exception filter (installed by the entry point).
long __stdcall Sys_ExceptionFilter(struct _EXCEPTION_POINTERS *info);
// Marks the calling thread as the main one: faults there become drop errors.
void Sys_SetMainThread(void);
// The text of an exception record: "Exception Code: %s\nException Address: %p%s".
void Sys_DescribeException(unsigned long code, const void *address, const void *moduleBase,
                           char *out, int size);
// The system console window.
void Sys_CreateConsole(const char *title, int x, int y, bool positionGiven);
void Sys_DestroyConsole(void);
void Sys_AppendConsoleText(const char *text);
void Sys_ShowErrorLine(const char *message);
void Sys_PumpConsoleMessages(void);
// The game window the clipboard bitmap goes on the clipboard for (null: none).
void Sys_SetClipboardWindow(struct HWND__ *window);
// The console's output conversion: line ends to "\r\n", colour codes dropped, a final
// line end held back (pendingBreak) for the next output. Returns the length of out.
int Sys_ConvertConsoleText(const char *text, char *out, bool *pendingBreak);
// The console's controls for tests: 0 the window, 100 the log, 101 the input line,
// 10 the error line, 1 and 3 the buttons, anything else the status bar.
struct HWND__ *Sys_ConsoleControl(int id);
// Characters waiting in the output queue.
int Sys_ConsoleQueueLength(void);
// Dedicated program: the drag and scroll timers' interval; below 1 means no timer.
int Sys_ConsoleTimerInterval(void);
