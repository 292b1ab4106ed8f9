// The client test program's engine and what its tests share.
#pragma once

#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "tests/support/clenv.h"

namespace cltest {

// Runs one console line; everything it printed.
std::string Console(const std::string &line);
// The lines of text that start with prefix, in order.
std::string LinesStartingWith(const std::string &text, const std::string &prefix);
// Fails the test unless every line occurs in text, in this order.
void ExpectInOrder(const std::string &text, std::initializer_list<const char *> lines);
// How often needle occurs in text.
int Count(const std::string &text, const std::string &needle);
// A fresh renderer of the given size: the next renderer start reports it.
void RestartRenderer(int width, int height);
// The rows of characters a call log drew from the character set at the given height,
// top to bottom, each as text with a column per character width from x 0 (blanks
// between), trailing blanks cut. Each character is a stretched picture of its cell.
std::vector<std::string> ScreenRows(const std::string &log, float charHeight);
// The commands waiting in the command buffer, which is emptied.
std::string TakeCommands();
// One whole frame of the engine (server and client) after the clock moved msec on;
// everything it printed, a drop error's text after "ERROR: ".
std::string GameFrame(int msec);
// The standard output of a program run through the shell (its standard error dropped):
// the independent tools (ffprobe, ffmpeg, cjpeg, djpeg, python3) the tests check with.
std::string Shell(const std::string &command);
// The arguments of a program of the build run as a child: its own home, the network on
// 127.0.0.1 at the port, no pure check, the native test modules, then the words of extra
// (split at blanks; a "set" joins the words after the name).
std::vector<std::string> ProgramArgs(const dvtest::TempDir &home, int port,
                                     const std::string &extra);
// After a fatal error ended the client: the error state forgotten and the client up again.
void RestartClientAfterFatal();

// A drop error's text from fn, the clock moved on first (errors in quick succession
// would become fatal).
template <typename F>
std::string UIDrop(F fn) {
  dvtest::clockNow += 1000;
  return dvtest::CatchDropMessage(fn);
}

// One UI system call with the words given, the rest 0.
inline intptr_t UICall(std::initializer_list<intptr_t> words) {
  intptr_t args[16] = {0};
  int i = 0;
  for (intptr_t w : words) args[i++] = w;
  return CL_UISystemCall(args);
}

// A bytecode module's record over a 8 KB data segment, in place of the loaded module.
// The record has no code, so a drop error must not reach the client's flush (which
// would shut the module down) while it stands in: the engine then sees a client table
// without the flush.
struct BytecodeUI {
  virtualMachine_t vm{};
  virtualMachine_t *saved;
  comClient_t table;
  alignas(16) uint8_t segment[8192 + 1024] = {0};
  BytecodeUI() : saved(uivm), table(*CL_ClientTable()) {
    vm.dataBase = segment;
    vm.dataMask = 8191;
    vm.dataLength = 8192;
    vm.name = "ui";
    vm.privateFlag = CVAR_PRIVATE;
    uivm = &vm;
    table.DisconnectIfRunning = nullptr;
    table.FlushMemory = nullptr;
    Com_SetClient(&table);
  }
  ~BytecodeUI() {
    uivm = saved;
    Com_SetClient(CL_ClientTable());
  }
};

}  // namespace cltest
