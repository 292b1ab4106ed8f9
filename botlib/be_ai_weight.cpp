/*
 * Parses weight files into trees of switch cases, caches them by file name, and walks them to turn
 * an inventory into a float. LoadWeightFile builds one entry per named weight, with ReadBody and
 * ReadFuzzySeparators_r calling each other for nested switches. Cases of one switch hang on next
 * in file order and nested switches on child; evaluating, mutating, crossing and freeing follow
 * the same links. WeightIndexByName gives the number the evaluating functions take. Cached trees
 * are shared, so a change by MutateWeightConfig or CrossWeightConfigs shows in every state holding
 * that configuration.
 */
#include "botlib/be_ai_weight.h"

#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_random.h"
#include "common/core/shared.h"

// Loaded configurations, shared by every state that loads the same file.
static weightConfig_t *weightFileList[MAX_WEIGHT_FILES];

// Only children recurse, so stack depth follows the nesting of switches and not the number of
// cases. next is read before the node is freed. A null list frees nothing.
static void FreeWeightSeparators(weightSeparator_t *fs) {
  while (fs) {
    weightSeparator_t *next = fs->next;
    FreeWeightSeparators(fs->child);
    BotMemoryFree(fs);
    fs = next;
  }
}

// Frees the entries counted so far, which lets LoadWeightFile call it on a half-read
// configuration. It leaves weightFileList alone, so whoever frees a cached one must clear its
// slot.
static void FreeWeightConfig(weightConfig_t *config) {
  for (int i = 0; i < config->numWeights; i++) {
    FreeWeightSeparators(config->weights[i].firstSeparator);
    BotMemoryFree(config->weights[i].name);
  }
  BotMemoryFree(config);
}

// A number; a minus sign in front makes it 0, with a warning.
static int ReadValue(pcSource_t *source, float *value) {
  scriptToken_t token;
  if (!PC_ExpectAnyToken(source, &token)) {
    return 0;
  }
  // The minus sign is a token of its own and a number must still follow: "- 5" gives 0, while "-
  // ;" fails.
  int negative = 0;
  if (!strcmp(token.text, "-")) {
    PC_SourceWarning(source, "negative value set to zero");
    negative = 1;
    if (!PC_ReadToken(source, &token)) {
      PC_SourceError(source, "Missing return value");
      return 0;
    }
  }
  if (token.type != TT_NUMBER) {
    PC_SourceError(source, "invalid return value %s", token.text);
    return 0;
  }
  *value = negative ? 0.0f : token.floatValue;
  return 1;
}

// After "return": a value, or balance ( weight, minimum, maximum ); then ";".
static int ReadFuzzyWeight(pcSource_t *source, weightSeparator_t *fs) {
  if (PC_CheckTokenString(source, "balance")) {
    fs->type = WT_BALANCE;
    if (!PC_ExpectTokenString(source, "(") || !ReadValue(source, &fs->weight) ||
        !PC_ExpectTokenString(source, ",") || !ReadValue(source, &fs->minWeight) ||
        !PC_ExpectTokenString(source, ",") || !ReadValue(source, &fs->maxWeight) ||
        !PC_ExpectTokenString(source, ")")) {
      return 0;
    }
  } else {
    fs->type = 0;
    if (!ReadValue(source, &fs->weight)) {
      return 0;
    }
    // Equal bounds let RandomWeight treat plain and balanced weights alike: return 40 stores 40
    // three times, and any random draw gives 40 back.
    fs->minWeight = fs->maxWeight = fs->weight;
  }
  return PC_ExpectTokenString(source, ";");
}

static int ReadInteger(pcSource_t *source, int32_t *value) {
  scriptToken_t token;
  if (!PC_ExpectTokenType(source, TT_NUMBER, TT_INTEGER, &token)) {
    return 0;
  }
  *value = (int32_t)token.intValue;
  return 1;
}

// Declared ahead because ReadBody and this function call each other.
static weightSeparator_t *ReadFuzzySeparators_r(pcSource_t *source);

// The body of an entry or a case: return or a nested switch, optionally in braces.
// Fills fs's weight, or its child.
static int ReadBody(pcSource_t *source, weightSeparator_t *fs) {
  scriptToken_t token;
  // Remembered because a closing brace is demanded only after an opening one.
  int indent = PC_CheckTokenString(source, "{");
  if (!PC_ExpectAnyToken(source, &token)) {
    return 0;
  }
  if (!strcmp(token.text, "switch")) {
    fs->child = ReadFuzzySeparators_r(source);
    // Null can only mean failure, since even a switch without cases comes back with an appended
    // default.
    if (!fs->child) {
      return 0;
    }
  } else if (!strcmp(token.text, "return")) {
    if (!ReadFuzzyWeight(source, fs)) {
      return 0;
    }
  } else {
    PC_SourceError(source, "invalid name %s", token.text);
    return 0;
  }
  return !indent || PC_ExpectTokenString(source, "}");
}

// After "switch": ( index ) { cases }. The cases in file order; a default is appended
// when the file gives none.
static weightSeparator_t *ReadFuzzySeparators_r(pcSource_t *source) {
  scriptToken_t token;
  int32_t index;
  weightSeparator_t *first = nullptr, *last = nullptr;
  int foundDefault = 0;
  if (!PC_ExpectTokenString(source, "(") || !ReadInteger(source, &index)) {
    return nullptr;
  }
  // The index reads the game module's inventory.
  if (index < 0 || index >= MAX_WEIGHT_INVENTORY) {
    PC_SourceError(source, "inventory index %d out of range [0, %d]", index,
                   MAX_WEIGHT_INVENTORY - 1);
    return nullptr;
  }
  if (!PC_ExpectTokenString(source, ")") || !PC_ExpectTokenString(source, "{")) {
    return nullptr;
  }
  // Cases are linked as they come and are not sorted. Evaluation stops at the first case above the
  // slot's value, so it counts on rising case values with the default last.
  for (;;) {
    if (!PC_ExpectAnyToken(source, &token)) {
      goto error;
    }
    if (!strcmp(token.text, "}")) {
      break;
    }
    int isDefault = !strcmp(token.text, "default");
    if (!isDefault && strcmp(token.text, "case")) {
      PC_SourceError(source, "invalid name %s", token.text);
      goto error;
    }
    if (isDefault && foundDefault) {
      PC_SourceError(source, "switch already has a default");
      goto error;
    }
    // The node joins the list before its value and body are read, so that a failure further on
    // finds it through first and frees it.
    weightSeparator_t *fs = (weightSeparator_t *)BotMemoryAllocCleared(sizeof(*fs));
    fs->index = index;
    if (last) {
      last->next = fs;
    } else {
      first = fs;
    }
    last = fs;
    if (isDefault) {
      fs->value = WEIGHT_DEFAULT_CASE;
      foundDefault = 1;
    } else if (!ReadInteger(source, &fs->value)) {
      goto error;
    }
    if (!PC_ExpectTokenString(source, ":") || !ReadBody(source, fs)) {
      goto error;
    }
  }
  if (!foundDefault) {
    PC_SourceWarning(source, "switch without default");
    // Cleared memory makes this default weigh 0. With only "case 5: return 20;" in the file, a
    // slot holding 4 gives 20 and one holding 5 gives 0.
    weightSeparator_t *fs = (weightSeparator_t *)BotMemoryAllocCleared(sizeof(*fs));
    fs->index = index;
    fs->value = WEIGHT_DEFAULT_CASE;
    if (last) {
      last->next = fs;
    } else {
      first = fs;
    }
  }
  return first;
error:
  FreeWeightSeparators(first);
  return nullptr;
}

// Returns the cached configuration of the same name, or parses the file. While
// "bot_reloadcharacters" is set the cache is neither searched nor filled, so each caller gets a
// tree of its own and hands it back through ReleaseWeightConfig. Null means a full cache, a file
// that could not be loaded, or an error in it.
weightConfig_t *LoadWeightFile(const char *fileName) {
  int avail = -1;
  const int reload = LibVarGetValue("bot_reloadcharacters") != 0;
  if (!reload) {
    for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
      weightConfig_t *config = weightFileList[n];
      if (!config) {
        // The first free slot is noted, but the search goes on because a match may sit in a later
        // one.
        if (avail == -1) {
          avail = n;
        }
      } else if (!strcmp(config->fileName, fileName)) {
        return config;
      }
    }
    if (avail == -1) {
      botimport.Print(PRT_ERROR, "weightFileList was full trying to load %s\n", fileName);
      return nullptr;
    }
  }
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile(fileName);
  if (!source) {
    botimport.Print(PRT_ERROR, "couldn't load %s\n", fileName);
    return nullptr;
  }
  weightConfig_t *config = (weightConfig_t *)BotMemoryAllocCleared(sizeof(*config));
  Y_strncpyz(config->fileName, fileName, sizeof(config->fileName));
  scriptToken_t token;
  while (PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "weight")) {
      PC_SourceError(source, "invalid name %s", token.text);
      goto error;
    }
    // The load still succeeds, with the first 128 entries; WeightIndexByName answers -1 for names
    // after them.
    if (config->numWeights >= MAX_WEIGHTS) {
      PC_SourceWarning(source, "too many fuzzy weights");
      break;
    }
    if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
      goto error;
    }
    PS_StripDoubleQuotes(token.text);
    weightEntry_t *entry = &config->weights[config->numWeights];
    size_t len = strlen(token.text) + 1;
    entry->name = (char *)BotMemoryAlloc((uint32_t)len);
    memcpy(entry->name, token.text, len);
    // A top-level return always applies: the node is its own default.
    entry->firstSeparator = (weightSeparator_t *)BotMemoryAllocCleared(sizeof(weightSeparator_t));
    // index stays 0 from the cleared memory, so evaluation looks at slot 0 but returns this weight
    // whatever the slot holds.
    entry->firstSeparator->value = WEIGHT_DEFAULT_CASE;
    // Counted before the body is read, so that FreeWeightConfig reaches this name and node if the
    // body fails.
    config->numWeights++;
    if (!ReadBody(source, entry->firstSeparator)) {
      goto error;
    }
    // A top-level switch replaces the holder node.
    if (entry->firstSeparator->child) {
      // Only the holder is freed. FreeWeightSeparators would follow child and take the cases
      // along.
      weightSeparator_t *holder = entry->firstSeparator;
      entry->firstSeparator = holder->child;
      BotMemoryFree(holder);
    }
  }
  PC_FreeSource(source);
  botimport.Print(PRT_MESSAGE, "loaded %s\n", fileName);
  // Stored only after the reading loop has ended without an error, so the cache never gets a
  // configuration that the error path frees.
  if (!reload) {
    weightFileList[avail] = config;
  }
  return config;
error:
  PC_FreeSource(source);
  FreeWeightConfig(config);
  return nullptr;
}

void ReleaseWeightConfig(weightConfig_t *config) {
  if (!config || !LibVarGetValue("bot_reloadcharacters")) {
    return;
  }
  // One loaded before the setting changed sits in the cache, shared with other states:
  // it stays until shutdown.
  for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
    if (weightFileList[n] == config) {
      return;
    }
  }
  FreeWeightConfig(config);
}

// Names compare case-sensitively and the first of two equal ones wins. The -1 for an unknown name
// may go straight to EvaluateWeight, which answers 0 for it.
int WeightIndexByName(const weightConfig_t *config, const char *name) {
  for (int i = 0; i < config->numWeights; i++) {
    if (!strcmp(config->weights[i].name, name)) {
      return i;
    }
  }
  return -1;
}

// With bounds 10 and 30, a random 0.25 gives 15.
static float RandomWeight(const weightSeparator_t *fs) {
  return fs->minWeight + BotRandom() * (fs->maxWeight - fs->minWeight);
}

// Weights between two adjacent cases are interpolated; below the first case the first
// case's weight applies; the step to a default is not interpolated.
static float EvaluateSeparators(const int *inventory, const weightSeparator_t *fs,
                                int randomised) {
  // Read once from the head of the list, since all cases of a switch carry the same index.
  const float v = (float)inventory[fs->index];
  for (; fs; fs = fs->next) {
    // This can hold for the first node only: the loop moves on only when v has reached the next
    // node's value.
    if (v < fs->value) {
      if (fs->child) {
        return EvaluateSeparators(inventory, fs->child, randomised);
      }
      return randomised ? RandomWeight(fs) : fs->weight;
    }
    const weightSeparator_t *next = fs->next;
    if (!next) {
      return fs->weight;
    }
    if (v < next->value) {
      float w1 = fs->child ? EvaluateSeparators(inventory, fs->child, randomised)
                           : (randomised ? RandomWeight(fs) : fs->weight);
      float w2 = next->child ? EvaluateSeparators(inventory, next->child, 0)
                             : (randomised ? RandomWeight(next) : next->weight);
      // A case's number is therefore the first value it no longer covers. With case 1 returning 5
      // and a default returning 50, a slot holding 0 gives 5 and a slot holding 1 gives 50.
      if (next->value == WEIGHT_DEFAULT_CASE) {
        return w2;
      }
      // Here fs->value <= v < next->value, so the divisor is above zero. With cases 0 and 10
      // returning 10 and 30, a slot holding 4 gives s = 0.4 and 0.6 * 10 + 0.4 * 30 = 18.
      float s = (v - fs->value) / (float)(next->value - fs->value);
      return (1 - s) * w1 + s * w2;
    }
  }
  return 0;
}

// Holds the guards for both public forms: a null configuration, a number out of range or an entry
// without nodes weighs 0.
static float Evaluate(const int *inventory, const weightConfig_t *config, int weightNum,
                      int randomised) {
  if (!config || weightNum < 0 || weightNum >= config->numWeights ||
      !config->weights[weightNum].firstSeparator) {
    return 0;
  }
  return EvaluateSeparators(inventory, config->weights[weightNum].firstSeparator, randomised);
}

float EvaluateWeight(const int *inventory, const weightConfig_t *config, int weightNum) {
  return Evaluate(inventory, config, weightNum, 0);
}

float EvaluateWeightRandomised(const int *inventory, const weightConfig_t *config,
                               int weightNum) {
  return Evaluate(inventory, config, weightNum, 1);
}

// Changes balanced leaves only; plain weights stay as the file gave them.
static void MutateSeparators(weightSeparator_t *fs) {
  for (; fs; fs = fs->next) {
    if (fs->child) {
      MutateSeparators(fs->child);
    } else if (fs->type == WT_BALANCE) {
      const float r = BotRandom();
      const float c = 2 * (BotRandom() - 0.5f);
      const float range = fs->maxWeight - fs->minWeight;
      // With bounds 10 and 30 and c at 0.5 the weight moves by 5, or by 10 when r falls below
      // 0.01.
      fs->weight += r < 0.01f ? c * range : c * range * 0.5f;
      // A weight that leaves its bounds pushes the bound out instead of being clamped, so later
      // mutations of this node work with a wider range.
      if (fs->weight < fs->minWeight) {
        fs->minWeight = fs->weight;
      } else if (fs->weight > fs->maxWeight) {
        fs->maxWeight = fs->weight;
      }
    }
  }
}

void MutateWeightConfig(weightConfig_t *config) {
  for (int i = 0; i < config->numWeights; i++) {
    MutateSeparators(config->weights[i].firstSeparator);
  }
}

// 1 when the three trees had the same shape.
static int CrossSeparators(const weightSeparator_t *p1, const weightSeparator_t *p2,
                           weightSeparator_t *c) {
  // The three lists advance together, led by p1. The check on next at the bottom is what allows
  // the following round to read p2 and c.
  for (; p1; p1 = p1->next, p2 = p2->next, c = c->next) {
    if (p1->child) {
      if (!p2->child || !c->child) {
        botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal child\n");
        return 0;
      }
      if (!CrossSeparators(p1->child, p2->child, c->child)) {
        return 0;
      }
    }
    if (p1->type == WT_BALANCE) {
      if (p2->type != WT_BALANCE || c->type != WT_BALANCE) {
        botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal balance\n");
        return 0;
      }
      // Parents weighing 20 and 40 give 30; a child maximum of 25 then rises to 30.
      c->weight = (p1->weight + p2->weight) / 2;
      if (c->weight > c->maxWeight) {
        c->maxWeight = c->weight;
      }
      if (c->weight < c->minWeight) {
        c->minWeight = c->weight;
      }
    }
    if (p1->next && (!p2->next || !c->next)) {
      botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal next\n");
      return 0;
    }
  }
  return 1;
}

// The child must already be a loaded configuration, since only weights and bounds are written and
// no nodes are made. Entries are paired by number, not by name. A mismatch ends the work on its
// own entry; averages already written stay and the next entry is still tried.
void CrossWeightConfigs(const weightConfig_t *parent1, const weightConfig_t *parent2,
                        weightConfig_t *child) {
  if (parent1->numWeights != parent2->numWeights || parent1->numWeights != child->numWeights) {
    botimport.Print(PRT_ERROR, "cannot interbreed weight configs, unequal numweights\n");
    return;
  }
  for (int i = 0; i < parent1->numWeights; i++) {
    CrossSeparators(parent1->weights[i].firstSeparator, parent2->weights[i].firstSeparator,
                    child->weights[i].firstSeparator);
  }
}

// Clearing each slot lets a later load start from an empty cache. States must have let go of their
// configurations by now, as their pointers would dangle.
void BotShutdownWeightFiles(void) {
  for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
    if (weightFileList[n]) {
      FreeWeightConfig(weightFileList[n]);
      weightFileList[n] = nullptr;
    }
  }
}
