// Shared by the image reader fuzz targets: brings up the core and binds the renderer's
// import table once (the readers allocate and print through it), then hands each
// input to one decoder. Every picture a decoder returns is read whole and freed, so a
// size that does not match its buffer shows under the sanitizers.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "renderer/rf_image.h"
#include "tests/support/refimports.h"

inline void ImageFuzz_Start(void) {
  static bool started = false;
  if (started) return;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", nullptr);
  static rendererImports_t imports = refimports::Imports();
  R_GetRefInterface(REF_API_VERSION, &imports);
  started = true;
}

inline void ImageFuzz_Check(qboolean ok, byte *pic, int32_t width, int32_t height);

// PNG and PCX: a refusal is no picture.
inline void ImageFuzz_Quiet(qboolean (*decode)(const char *, const byte *, int32_t, byte **,
                                               int32_t *, int32_t *),
                            const uint8_t *data, size_t size) {
  ImageFuzz_Start();
  if (size > 0x7FFFFFFF) return;
  byte *pic = nullptr;
  int32_t width = 0, height = 0;
  const qboolean ok = decode("fuzz.img", data, (int32_t)size, &pic, &width, &height);
  ImageFuzz_Check(ok, pic, width, height);
}

// TGA and BMP: a refusal is no picture and the text of its drop error.
inline void ImageFuzz_Loud(qboolean (*decode)(const char *, const byte *, int32_t, byte **,
                                              int32_t *, int32_t *, char *, int32_t),
                           const uint8_t *data, size_t size) {
  ImageFuzz_Start();
  if (size > 0x7FFFFFFF) return;
  byte *pic = nullptr;
  int32_t width = 0, height = 0;
  char error[MAX_STRING_CHARS];
  const qboolean ok =
      decode("fuzz.img", data, (int32_t)size, &pic, &width, &height, error, sizeof(error));
  if (!ok && !error[0]) __builtin_trap();
  ImageFuzz_Check(ok, pic, width, height);
}

inline void ImageFuzz_Check(qboolean ok, byte *pic, int32_t width, int32_t height) {
  if (!ok) {
    if (pic) __builtin_trap();  // a failure hands no picture
    return;
  }
  uint32_t sum = 0;
  const int64_t bytes = (int64_t)width * height * 4;
  for (int64_t i = 0; i < bytes; i++) sum += pic[i];
  volatile uint32_t sink = sum;
  (void)sink;
  ri.Free(pic);
}
