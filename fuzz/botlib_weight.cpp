// Arbitrary text as a weight file: loaded, every entry evaluated both ways for an
// inventory taken from the input, mutated and crossed with itself.
#include <cstring>

#include "botlib/be_ai_weight.h"
#include "fuzz/botlib_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  // Switches nest by recursion; a few kilobytes already nest deeper than real files.
  if (size > (1 << 12)) {
    return 0;
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/fuzz.c";
  s.fileData = data;
  s.fileSize = size;
  weightConfig_t *config = LoadWeightFile("fuzz.c");
  if (config) {
    if (config->numWeights < 0 || config->numWeights > MAX_WEIGHTS) {
      abort();
    }
    int inventory[MAX_WEIGHT_INVENTORY];
    for (int i = 0; i < MAX_WEIGHT_INVENTORY; i++) {
      inventory[i] = size ? (int)data[i % size] * 7 - 300 : 0;
    }
    for (int i = 0; i < config->numWeights; i++) {
      (void)EvaluateWeight(inventory, config, i);
      (void)EvaluateWeightRandomised(inventory, config, i);
    }
    MutateWeightConfig(config);
    CrossWeightConfigs(config, config, config);
    (void)WeightIndexByName(config, "gun");
  }
  BotShutdownWeightFiles();
  botfuzz::EndInput();
  return 0;
}
