// Fuzzy weights: small decision trees, read from weight files, that rate a bot's
// inventory (an integer per slot, kept by the game module) with a float. Goal and
// weapon states share the loaded configurations through one cache.
#pragma once

#include <cstdint>

#define MAX_WEIGHTS 128
#define MAX_WEIGHT_FILES 128
#define WT_BALANCE 1
// The case value a default carries.
#define WEIGHT_DEFAULT_CASE 999999
// Inventory slots a weight file may test: the game module's inventory holds this many.
#define MAX_WEIGHT_INVENTORY 256

typedef struct weightSeparator_s {
  int32_t index;  // the inventory slot tested
  int32_t value;  // the case value
  int32_t type;   // 0 plain, WT_BALANCE
  float weight, minWeight, maxWeight;
  struct weightSeparator_s *child;
  struct weightSeparator_s *next;
} weightSeparator_t;

typedef struct {
  char *name;
  weightSeparator_t *firstSeparator;
} weightEntry_t;

typedef struct {
  int32_t numWeights;
  weightEntry_t weights[MAX_WEIGHTS];
  char fileName[64];
} weightConfig_t;

weightConfig_t *LoadWeightFile(const char *fileName);
// Frees the configuration only while "bot_reloadcharacters" is set; otherwise it
// stays cached for the next state that loads the file.
void ReleaseWeightConfig(weightConfig_t *config);
int WeightIndexByName(const weightConfig_t *config, const char *name);
float EvaluateWeight(const int *inventory, const weightConfig_t *config, int weightNum);
float EvaluateWeightRandomised(const int *inventory, const weightConfig_t *config,
                               int weightNum);
void MutateWeightConfig(weightConfig_t *config);
void CrossWeightConfigs(const weightConfig_t *parent1, const weightConfig_t *parent2,
                        weightConfig_t *child);
void BotShutdownWeightFiles(void);
