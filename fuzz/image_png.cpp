// Hands arbitrary bytes to the PNG decoder as a file's contents.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageFuzz_Quiet(R_DecodePNG, data, size);
  return 0;
}
