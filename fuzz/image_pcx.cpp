// Hands arbitrary bytes to the PCX decoder as a file's contents.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageFuzz_Start();
  if (size > 0x7FFFFFFF) return 0;
  byte *pic = nullptr;
  int32_t width = 0, height = 0;
  const qboolean ok = R_DecodePCX("fuzz.pcx", data, (int32_t)size, &pic, &width, &height);
  ImageFuzz_Check(ok, pic, width, height);
  return 0;
}
