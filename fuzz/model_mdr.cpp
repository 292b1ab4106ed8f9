// Loads its input as an MDR model and draws what loads (see model_fuzz.h).
#include "fuzz/model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return modelfuzz::LoadAndDraw("models/fuzz.mdr", data, size);
}
