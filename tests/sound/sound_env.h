// The sound tests' shared set-up: one engine started in this process as a client
// program on the memory sound device, with a temporary base and home directory.
#pragma once

#include <string>
#include <vector>

#include "common/core/common.h"
#include "sound/snd_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/snd_memdevice.h"
#include "wavwriter.h"

namespace sndtest {

// The game folder the engine reads sounds from.
std::string GameDir();
// What the in-process start-up printed from "------ Initializing Sound" on.
const std::string &StartOutput();

// Writes a file below the game folder.
void WriteGameFile(const std::string &relative, const std::string &bytes);
void RemoveGameFile(const std::string &relative);

// Stops sound and starts it again on the memory device in that format, as the
// client does (start, then begin registration). Returns what that printed.
std::string Restart(const memDeviceFormat_t &format);
memDeviceFormat_t DefaultFormat();
// The same on the platform's own output device.
std::string RestartOnPlatformDevice();  // 2 channels, 16 bits, 22050 Hz, 16384 frames

// Moves the engine's millisecond clock on.
void AdvanceClock(int msec);

// Runs a console command now and returns what it printed.
std::string Exec(const std::string &command);

}  // namespace sndtest
