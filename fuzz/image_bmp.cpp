// Hands arbitrary bytes to the BMP decoder as a file's contents; a refusal must come
// with its message and no picture.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageFuzz_Start();
  if (size > 0x7FFFFFFF) return 0;
  byte *pic = nullptr;
  int32_t width = 0, height = 0;
  char error[MAX_STRING_CHARS];
  const qboolean ok = R_DecodeBMP("fuzz.bmp", data, (int32_t)size, &pic, &width, &height, error,
                                 sizeof(error));
  if (!ok && !error[0]) __builtin_trap();
  ImageFuzz_Check(ok, pic, width, height);
  return 0;
}
