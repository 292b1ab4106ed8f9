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
// After a fatal error ended the client: the error state forgotten and the client up again.
void RestartClientAfterFatal();

}  // namespace cltest
