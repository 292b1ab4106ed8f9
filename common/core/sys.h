// The platform layer's services, declared once; linux/ (and win32/) implement them.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "api/base.h"

// The longest command line the entry point hands to Com_Init, terminator included.
#define MAX_SYS_CMDLINE 1024

// Joins argv[1..] into one command line for the start-up splitter: arguments that
// hold a blank, '+' or '"' are quoted (a leading '+' stays outside the quotes).
// At most outSize - 1 characters; an argument that does not fit whole is left out
// together with all after it, and the result is then false.
bool Sys_JoinCommandLine(int argc, char **argv, char *out, int outSize);

// Installs the processor-fault handlers on their own signal stack.
void Sys_Init(void);
// Milliseconds since the first call (which returns 0), from the monotonic clock.
int Sys_Milliseconds(void);
void Sys_InitTimer(void);
void Sys_SetAffinityMask(int mask);
bool Sys_RandomBytes(void *buffer, int length);
void Sys_PumpEvents(void);
// The client programs' window layer hands in its message pump (run by Sys_PumpEvents)
// and its clipboard reader; the dedicated program has neither.
void Sys_SetWindowServices(void (*pump)(void), char *(*clipboardText)(void));
const char *Sys_ConsoleInput(void);
void Sys_Print(const char *text);
void Sys_ShowConsole(int visLevel, bool quitOnClose);
void Sys_SetStatus(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *Sys_GetStatus(void);
[[noreturn]] void Sys_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_Quit(void);
void Sys_Sleep(int msec);
FILE *Sys_FOpen(const char *ospath, const char *mode);
// The status change time stands for the creation time. A missing file gives false
// and zeros.
bool Sys_FileStat(const char *ospath, int64_t *size, int64_t *mtime, int64_t *ctime);
// A sorted, null-terminated list of at most SYS_MAX_FOUND_FILES names from the zone,
// or null when nothing matches. The extension "/" lists folders only; extensions
// compare without case. With a filter the folders below are walked too and each
// name, relative to the directory, must match it (Com_FilterPath); the filter then
// takes the place of the extension.
#define SYS_MAX_FOUND_FILES 20479
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, bool wantsubs);
void Sys_FreeFileList(char **list);
bool Sys_Mkdir(const char *ospath);
const char *Sys_Pwd(void);
const char *Sys_BaseDirectory(void);
const char *Sys_HomeDirectory(void);
const char *Sys_SteamPath(void);
bool Sys_ClearReadOnly(const char *ospath);
// Starts argv[0] (searched on PATH, no shell) with its standard input the returned
// stream and its standard error errorPath (when given); null when it cannot start.
FILE *Sys_SpawnWritePipe(const char *const *argv, const char *errorPath, int *pid);
// Closes the stream and waits for the program to end.
void Sys_CloseWritePipe(FILE *f, int pid);
// Sockets in the platform's terms (the network layer's only system-specific calls).
// Sys_SocketError gives the last socket call's failure as an errno value (E...).
struct sockaddr_storage;
struct pollfd;
int Sys_SocketError(void);
void Sys_CloseSocket(int fd);
bool Sys_SetSocketNonBlocking(int fd);
// Waits up to the given time for the sockets' events; with none, sleeps that long.
int Sys_PollSockets(struct pollfd *fds, int count, int microseconds);
// The machine's interface addresses (IPv4 and IPv6), at most max.
int Sys_LocalAddresses(struct sockaddr_storage *out, int max);
// Memory for compiled module code: read-write until sealed, then read and execute.
void *Sys_AllocCodeMemory(size_t size);
bool Sys_SealCodeMemory(void *block, size_t size);
void Sys_FreeCodeMemory(void *block, size_t size);
// The absolute path of an existing file or folder with links resolved; false when it
// does not exist or does not fit.
bool Sys_RealPath(const char *path, char *out, int size);
// Lets the process keep at least this many files open at once where the system limits it.
void Sys_RaiseOpenFileLimit(int wanted);
void *Sys_LoadLibrary(const char *ospath);
void *Sys_GetProcAddress(void *handle, const char *name);
void Sys_UnloadLibrary(void *handle);
const char *Sys_ErrorText(int code);
bool Sys_IsLowMemory(void);
// The clipboard text up to its first line break, as a zone copy the caller frees;
// none while there is no clipboard.
char *Sys_GetClipboardText(void);
// The zone copy Sys_GetClipboardText answers for a clipboard text: up to the first
// line feed, carriage return or backspace.
char *Sys_ClipboardCopy(const char *text);
// Puts a device-independent bitmap on the clipboard while a game window exists.
void Sys_SetClipboardBitmap(const byte *bitmap, int length);
void Sys_ActivePlayHook(void);
const char *Sys_LibraryExtension(void);  // ".so" here
const char *Sys_Arch(void);              // the forced "arch" value

// Processor faults while module code runs become drop errors. The virtual machine
// marks the stretch in which interpreted or native module code runs; the fault handler
// checks the mark. The mark is a plain counter, so that a system call, which leaves
// module code and enters it again, pays two memory writes for it.
// Compiled module code needs no mark: it lies in blocks registered here, and a fault
// at an instruction inside one is a fault of module code. So a system-call handler it
// calls runs as engine code at no cost to the call.
extern volatile sig_atomic_t sys_moduleCodeDepth;
// False when every place for a block is taken (the block then may not run).
bool Sys_AddModuleCodeBlock(const void *begin, size_t size);
void Sys_RemoveModuleCodeBlock(const void *begin);
inline void Sys_EnterModuleCode(void) { sys_moduleCodeDepth = sys_moduleCodeDepth + 1; }
inline void Sys_LeaveModuleCode(void) {
  if (sys_moduleCodeDepth > 0) sys_moduleCodeDepth = sys_moduleCodeDepth - 1;
}
// An error abandons whatever module calls were under way: no code is module code any more.
void Sys_LeaveAllModuleCode(void);

extern int windowFocused;
extern int windowMinimized;
// The game window's title, set from the command line before the window exists.
#define SYS_WINDOW_TITLE_CHARS 256
extern char Sys_GameWindowTitle[SYS_WINDOW_TITLE_CHARS];

// ---- Test seams: tests and fuzz targets drive these; the programs never do. ----
// Replaces the monotonic clock (null restores it).
void Sys_SetTestClock(int (*clock)(void));
// Receives every Sys_Print text instead of standard output (null restores it).
void Sys_SetPrintHook(void (*hook)(const char *text));
// Queues a line for Sys_ConsoleInput to return, as if typed.
void Sys_InjectConsoleLine(const char *line);
// The text Sys_GetClipboardText answers (null: no clipboard text).
void Sys_SetTestClipboardText(const char *text);
// Makes Sys_RandomBytes report an unavailable source.
void Sys_SetRandomFailure(bool fail);
// Called by Sys_Error (status 1 and the text) and Sys_Quit (status 0, null text) in
// place of ending the process. The hook must not return: it throws or jumps.
typedef void (*sysExitHook_t)(int status, const char *message);
void Sys_SetExitHook(sysExitHook_t hook);
