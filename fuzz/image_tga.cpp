// Hands arbitrary bytes to the TGA decoder as a file's contents.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ImageFuzz_Loud(R_DecodeTGA, data, size);
  return 0;
}
