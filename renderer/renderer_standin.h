// The null renderer: the renderer's whole interface with nothing behind it. It opens
// no window and draws nothing, but answers every operation and writes each call, with
// its arguments, to a call log, so that what the client draws can be read back.
#pragma once

#include "api/renderer_abi.h"

// The renderer's entry: keeps the import table and hands out the 38 operations; null
// (with the mismatch message) for any version but REF_API_VERSION.
const rendererExports_t *RE_NullGetRefInterface(int apiVersion, const rendererImports_t *imports);

// Test seam: the window size, largest texture side and hardware class the next
// registration reports (defaults 640x480, 2048, 0).
void RE_NullSetTestConfig(int width, int height, int maxTextureSize, int hardwareClass);

// The hash the call log gives a cinematic picture (StretchRaw and UploadCinematic end
// with it, as 8 hex digits): 32-bit FNV-1a over its bytes.
uint32_t RE_NullPictureHash(const byte *data, size_t length);

// The call log: one line per call, "Name arg arg ...\n", floats printed with "%g".
const char *RE_NullCallLog(void);
void RE_NullClearLog(void);
// Benchmark seam: with logging off the calls are answered but not written down.
void RE_NullSetLogging(bool on);
// The handle the null renderer gave a registered name, or 0.
rhandle_t RE_NullHandleOf(const char *name);
// The import table the renderer was last handed (null before the first binding).
const rendererImports_t *RE_NullImports(void);

// The picture the capture of video frame number frame (counted from 0 since the
// program started) shows: width x height pixels of red, green, blue, bottom row first.
void RE_NullVideoPicture(int frame, int width, int height, byte *rgb);
// Video frames captured so far.
int RE_NullVideoFramesTaken(void);
