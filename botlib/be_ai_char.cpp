/*
 * Keeps a table of bot characters read from skill blocks in script files and serves their numbered
 * values as numbers or text. BotLoadCharacter loads skills 1, 4 and 5 from files and makes a skill
 * between them by interpolating two of those. Each record counts its references; one without
 * references stays cached until its handle is needed, unless bot_reloadcharacters is set. Callers
 * hold a handle from its load to the matching BotFreeCharacter call.
 */
#include "botlib/be_ai_char.h"

#include <cmath>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "common/core/shared.h"

// Index 0 stays unused, so 0 can mean failure wherever a handle is returned.
static botCharacter_t *botCharacters[MAX_CLIENTS_CHARACTERS + 1];

static char *CopyString(const char *text) {
  size_t len = strlen(text) + 1;
  char *copy = (char *)BotMemoryAlloc((uint32_t)len);
  memcpy(copy, text, len);
  return copy;
}

// Each record owns its strings, which is why values copied between records go through CopyString;
// two records sharing a pointer would free it twice.
static void BotFreeCharacterStrings(botCharacter_t *ch) {
  for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
    if (ch->c[i].type == CT_STRING) {
      BotMemoryFree(ch->c[i].value.string);
    }
  }
}

static void BotFreeCharacterRecord(botCharacter_t *ch) {
  BotFreeCharacterStrings(ch);
  BotMemoryFree(ch);
}

static void BotFreeCharacterHandle(int handle) {
  BotFreeCharacterRecord(botCharacters[handle]);
  botCharacters[handle] = nullptr;
}

static botCharacter_t *BotCharacterFromHandle(int handle) {
  if (handle <= 0 || handle > MAX_CLIENTS_CHARACTERS) {
    botimport.Print(PRT_FATAL, "character handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botCharacters[handle]) {
    botimport.Print(PRT_FATAL, "invalid character %d\n", handle);
    return nullptr;
  }
  return botCharacters[handle];
}

// Reads the entries of a skill block after its "{". 0 after an error.
static int ReadCharacteristics(pcSource_t *source, botCharacter_t *ch) {
  scriptToken_t token;
  while (PC_ReadToken(source, &token)) {
    if (!strcmp(token.text, "}")) {
      break;
    }
    if (token.type != TT_NUMBER || !(token.subtype & TT_INTEGER)) {
      PC_SourceError(source, "expected integer index, found %s", token.text);
      return 0;
    }
    const uint32_t index = token.intValue;
    if (index >= MAX_CHARACTERISTICS) {
      PC_SourceError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS);
      return 0;
    }
    botCharacteristic_t *c = &ch->c[index];
    // The record was cleared when allocated, so type 0 marks an entry not yet set. A second value
    // for the same index fails the whole block, and the caller frees the record with the strings
    // read so far.
    if (c->type) {
      PC_SourceError(source, "characteristic %d already initialized", (int)index);
      return 0;
    }
    if (!PC_ExpectAnyToken(source, &token)) {
      return 0;
    }
    if (token.type == TT_NUMBER && (token.subtype & TT_FLOAT)) {
      c->type = CT_FLOAT;
      c->value._float = token.floatValue;
    } else if (token.type == TT_NUMBER) {
      c->type = CT_INTEGER;
      c->value.integer = (int32_t)token.intValue;
    } else if (token.type == TT_STRING) {
      PS_StripDoubleQuotes(token.text);
      c->type = CT_STRING;
      c->value.string = CopyString(token.text);
    } else {
      PC_SourceError(source, "expected integer, float or string, found %s", token.text);
      return 0;
    }
  }
  return 1;
}

// One skill block of a file (the first when skill is negative), or none.
static botCharacter_t *BotLoadCharacterFromFile(const char *charFile, int skill) {
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile(charFile);
  if (!source) {
    botimport.Print(PRT_ERROR, "couldn't load %s\n", charFile);
    return nullptr;
  }
  botCharacter_t *ch = (botCharacter_t *)BotMemoryAllocCleared(sizeof(botCharacter_t));
  Y_strncpyz(ch->fileName, charFile, sizeof(ch->fileName));
  scriptToken_t token;
  while (PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "skill")) {
      PC_SourceError(source, "unknown definition %s", token.text);
      break;
    }
    if (!PC_ExpectTokenType(source, TT_NUMBER, 0, &token) || !PC_ExpectTokenString(source, "{")) {
      break;
    }
    const int blockSkill = (int)token.intValue;
    // A block of another skill is skipped by counting braces from 1, as its opening brace is
    // already read. A nested pair takes the count to 2 and back, so the loop stops at the block's
    // own closing brace.
    if (skill >= 0 && blockSkill != skill) {
      int depth = 1;
      while (depth > 0 && PC_ReadToken(source, &token)) {
        if (!strcmp(token.text, "{")) {
          depth++;
        } else if (!strcmp(token.text, "}")) {
          depth--;
        }
      }
      continue;
    }
    // The skill of the block actually read, which need not be the one wanted when skill is
    // negative; BotLoadCharacter interpolates from this number.
    ch->skill = (float)blockSkill;
    if (!ReadCharacteristics(source, ch)) {
      break;
    }
    PC_FreeSource(source);
    return ch;
  }
  // An error, or no block of that skill.
  PC_FreeSource(source);
  BotFreeCharacterRecord(ch);
  return nullptr;
}

// A cached character of the file and skill (any skill when skill is negative), or 0.
static int BotFindCachedCharacter(const char *charFile, float skill) {
  for (int h = 1; h <= MAX_CLIENTS_CHARACTERS; h++) {
    const botCharacter_t *ch = botCharacters[h];
    // The tolerance lets fractional skills match despite rounding: a request for 2.5 finds 2.505
    // but not 2.52.
    if (ch && !strcmp(ch->fileName, charFile) && (skill < 0 || fabsf(ch->skill - skill) < 0.01f)) {
      return h;
    }
  }
  return 0;
}

// The first empty handle; when all are taken, the one of the unreferenced character
// released longest ago, freed. 0 when every character is referenced.
static int BotEmptyCharacterHandle(void) {
  for (int h = 1; h <= MAX_CLIENTS_CHARACTERS; h++) {
    if (!botCharacters[h]) {
      return h;
    }
  }
  const int64_t now = botimport.Sys_Milliseconds();
  int oldest = 0;
  int64_t oldestAge = 0;
  // Reached when the table is full, so each entry is set. Referenced characters are passed over;
  // the first candidate is taken whatever its age, and a later one replaces it when it is older.
  for (int h = 1; h <= MAX_CLIENTS_CHARACTERS; h++) {
    const botCharacter_t *ch = botCharacters[h];
    const int64_t age = now - ch->releaseTime;
    if (ch->refCount == 0 && (!oldest || age > oldestAge)) {
      oldest = h;
      oldestAge = age;
    }
  }
  if (oldest) {
    BotFreeCharacterHandle(oldest);
  }
  return oldest;
}

// Tries in turn the wanted skill in charFile, that skill in the default file, any skill in
// charFile and any skill in the default file, looking in the cache before each read. With reload
// set the cache is left out. The result carries no new reference, so the caller must take one
// before another load can reuse the handle.
static int BotFindOrLoadCharacter(const char *charFile, float skill, int reload) {
  const int handle = BotEmptyCharacterHandle();
  if (!handle) {
    return 0;
  }
  int h;
  if (!reload && (h = BotFindCachedCharacter(charFile, skill)) != 0) {
    botimport.Print(PRT_MESSAGE, "loaded cached skill %f from %s\n", botCharacters[h]->skill,
                    charFile);
    return h;
  }
  const int intSkill = (int)(skill + 0.5f);
  botCharacter_t *ch;
  if ((ch = BotLoadCharacterFromFile(charFile, intSkill)) != nullptr) {
    botCharacters[handle] = ch;
    botimport.Print(PRT_MESSAGE, "loaded skill %d from %s\n", intSkill, charFile);
    return handle;
  }
  botimport.Print(PRT_WARNING, "couldn't find skill %d in %s\n", intSkill, charFile);
  if (!reload && (h = BotFindCachedCharacter(DEFAULT_CHARACTER, skill)) != 0) {
    botimport.Print(PRT_MESSAGE, "loaded cached default skill %d from %s\n", intSkill, charFile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, intSkill)) != nullptr) {
    botCharacters[handle] = ch;
    botimport.Print(PRT_MESSAGE, "loaded default skill %d from %s\n", intSkill, charFile);
    return handle;
  }
  if (!reload && (h = BotFindCachedCharacter(charFile, -1)) != 0) {
    botimport.Print(PRT_MESSAGE, "loaded cached skill %f from %s\n", botCharacters[h]->skill,
                    charFile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(charFile, -1)) != nullptr) {
    botCharacters[handle] = ch;
    botimport.Print(PRT_MESSAGE, "loaded skill %f from %s\n", ch->skill, charFile);
    return handle;
  }
  if (!reload && (h = BotFindCachedCharacter(DEFAULT_CHARACTER, -1)) != 0) {
    botimport.Print(PRT_MESSAGE, "loaded cached default skill %f from %s\n",
                    botCharacters[h]->skill, charFile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, -1)) != nullptr) {
    botCharacters[handle] = ch;
    botimport.Print(PRT_MESSAGE, "loaded default skill %f from %s\n", ch->skill, charFile);
    return handle;
  }
  botimport.Print(PRT_WARNING, "couldn't load any skill from %s\n", charFile);
  return 0;
}

static void BotTakeReference(int handle) {
  if (++botCharacters[handle]->refCount == 0) {
    botCharacters[handle]->releaseTime = botimport.Sys_Milliseconds();
  }
}

// Reaching 0 does not free the character; it stays cached, and the time noted here lets
// BotEmptyCharacterHandle choose which one to give up.
static void BotReleaseReference(int handle) {
  if (--botCharacters[handle]->refCount == 0) {
    botCharacters[handle]->releaseTime = botimport.Sys_Milliseconds();
  }
}

// The default character is loaded first and referenced, so that making room for charFile cannot
// free it before its values are copied. Entries that charFile leaves out are filled from it, and
// the caller ends up with a reference on the returned handle alone.
static int BotLoadCharacterWithDefaults(const char *charFile, float skill) {
  const int defaultHandle = BotFindOrLoadCharacter(DEFAULT_CHARACTER, skill, 0);
  if (defaultHandle) {
    BotTakeReference(defaultHandle);
  }
  const int handle =
      BotFindOrLoadCharacter(charFile, skill, LibVarGetValue("bot_reloadcharacters") != 0);
  if (handle) {
    BotTakeReference(handle);
  }
  // The handles are equal when charFile names the default or fell back to it, and then there is
  // nothing to fill in.
  if (handle && defaultHandle && handle != defaultHandle) {
    botCharacter_t *ch = botCharacters[handle];
    const botCharacter_t *def = botCharacters[defaultHandle];
    for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
      if (ch->c[i].type || !def->c[i].type) {
        continue;
      }
      ch->c[i] = def->c[i];
      if (def->c[i].type == CT_STRING) {
        // The struct copy above took over the default's string pointer, so it is replaced by a
        // copy this record owns.
        ch->c[i].value.string = CopyString(def->c[i].value.string);
      }
    }
  }
  if (defaultHandle) {
    BotReleaseReference(defaultHandle);
  }
  return handle;
}

static void BotLogCharacter(const botCharacter_t *ch) {
  Log_Write("%s\n", ch->fileName);
  Log_Write("skill %.1f\n", ch->skill);
  Log_Write("{\n");
  for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
    const botCharacteristic_t *c = &ch->c[i];
    if (c->type == CT_INTEGER) {
      Log_Write(" %4d %d\n", i, c->value.integer);
    } else if (c->type == CT_FLOAT) {
      Log_Write(" %4d %f\n", i, c->value._float);
    } else if (c->type == CT_STRING) {
      Log_Write(" %4d %s\n", i, c->value.string);
    }
  }
  Log_Write("}\n");
}

int BotLoadCharacter(const char *charFile, float skill) {
  if (!(skill >= 1)) {  // a skill that is no number counts as the lowest
    skill = 1;
  } else if (skill > 5) {
    skill = 5;
  }
  if (skill == 1 || skill == 4 || skill == 5) {
    return BotLoadCharacterWithDefaults(charFile, skill);
  }
  // An interpolated character is stored under its fractional skill, so a repeated request ends
  // here without reading or mixing again.
  int handle = BotFindCachedCharacter(charFile, skill);
  if (handle) {
    botimport.Print(PRT_MESSAGE, "loaded cached skill %f from %s\n", skill, charFile);
    BotTakeReference(handle);
    return handle;
  }
  // Skills below 4 lie between 1 and 4, the rest between 4 and 5.
  const int lowHandle = BotLoadCharacterWithDefaults(charFile, skill < 4 ? 1 : 4);
  const int highHandle = BotLoadCharacterWithDefaults(charFile, skill < 4 ? 4 : 5);
  // Each load that succeeded took a reference, so a failure must drop the one not handed out. When
  // just the high one is missing, the low one is returned with its reference kept.
  if (!lowHandle) {
    if (highHandle) {
      BotReleaseReference(highHandle);
    }
    return 0;
  }
  if (!highHandle) {
    return lowHandle;
  }
  // Both neighbours are referenced, so making room here cannot free either of them.
  handle = BotEmptyCharacterHandle();
  if (!handle) {
    BotReleaseReference(lowHandle);
    BotReleaseReference(highHandle);
    return 0;
  }
  const botCharacter_t *low = botCharacters[lowHandle];
  const botCharacter_t *high = botCharacters[highHandle];
  botCharacter_t *out = (botCharacter_t *)BotMemoryAllocCleared(sizeof(botCharacter_t));
  Y_strncpyz(out->fileName, low->fileName, sizeof(out->fileName));
  out->skill = skill;
  // Neighbours of one skill (after fallbacks) leave nothing to interpolate between.
  const float span = high->skill - low->skill;
  // For skill 2.5 between 1 and 4, f is 1.5 / 3 = 0.5, so floats of 0.2 and 0.8 give 0.5.
  const float f = span != 0 ? (skill - low->skill) / span : 0;
  for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
    const botCharacteristic_t *lc = &low->c[i], *hc = &high->c[i];
    botCharacteristic_t *oc = &out->c[i];
    // Floats are mixed, while integers and strings come from the lower character. An entry missing
    // from the lower one stays unset, as does a float without a number opposite it.
    if (lc->type == CT_FLOAT && (hc->type == CT_FLOAT || hc->type == CT_INTEGER)) {
      const float hv = hc->type == CT_INTEGER ? (float)hc->value.integer : hc->value._float;
      oc->type = CT_FLOAT;
      oc->value._float = lc->value._float + (hv - lc->value._float) * f;
    } else if (lc->type == CT_INTEGER) {
      *oc = *lc;
    } else if (lc->type == CT_STRING) {
      oc->type = CT_STRING;
      oc->value.string = CopyString(lc->value.string);
    }
  }
  botCharacters[handle] = out;
  BotReleaseReference(lowHandle);
  BotReleaseReference(highHandle);
  BotTakeReference(handle);
  BotLogCharacter(out);
  return handle;
}

void BotFreeCharacter(int character) {
  botCharacter_t *ch = BotCharacterFromHandle(character);
  if (!ch) {
    return;
  }
  if (ch->refCount > 0) {
    ch->refCount--;
  }
  // With reloading on, the last release frees the record, so a later load reads the file again;
  // otherwise it stays cached.
  if (ch->refCount == 0 && LibVarGetValue("bot_reloadcharacters")) {
    BotFreeCharacterHandle(character);
  }
}

// The characteristic of the handle and index, or null after printing why not.
static const botCharacteristic_t *BotCharacteristic(int character, int index) {
  const botCharacter_t *ch = BotCharacterFromHandle(character);
  if (!ch) {
    return nullptr;
  }
  if (index < 0 || index >= MAX_CHARACTERISTICS) {
    botimport.Print(PRT_ERROR, "characteristic %d does not exist\n", index);
    return nullptr;
  }
  if (!ch->c[index].type) {
    botimport.Print(PRT_ERROR, "characteristic %d is not initialized\n", index);
    return nullptr;
  }
  return &ch->c[index];
}

// Integers are widened to float and strings are refused. On failure value is not written, so
// callers must check the result before they read it.
static int CharacteristicFloat(int character, int index, float *value) {
  const botCharacteristic_t *c = BotCharacteristic(character, index);
  if (!c) {
    return 0;
  }
  if (c->type == CT_INTEGER) {
    *value = (float)c->value.integer;
  } else if (c->type == CT_FLOAT) {
    *value = c->value._float;
  } else {
    botimport.Print(PRT_ERROR, "characteristic %d is not a float\n", index);
    return 0;
  }
  return 1;
}

static int CharacteristicInt(int character, int index, int *value) {
  const botCharacteristic_t *c = BotCharacteristic(character, index);
  if (!c) {
    return 0;
  }
  // The upper limit is the largest float below 2147483648, so the cast stays within the range of
  // int. A stored -2.7 gives -2, and a value that is no number gives 0.
  if (c->type == CT_INTEGER) {
    *value = c->value.integer;
  } else if (c->type == CT_FLOAT) {
    // Truncated toward zero; floats beyond the integers give the nearest end.
    const float f = c->value._float;
    *value = f >= 2147483520.0f ? 2147483647 : f <= -2147483648.0f ? (-2147483647 - 1)
                                                   : f == f ? (int)f : 0;
  } else {
    botimport.Print(PRT_ERROR, "characteristic %d is not an integer\n", index);
    return 0;
  }
  return 1;
}

float BotCharacteristicFloat(int character, int index) {
  float value = 0;
  return CharacteristicFloat(character, index, &value) ? value : 0;
}

// The bounds apply to a value that was found. With bounds 1 to 5 a stored 7 gives 5, but a missing
// entry, a string or swapped bounds give 0, which may lie outside them.
float BotCharacteristicBoundedFloat(int character, int index, float min, float max) {
  if (min > max) {
    botimport.Print(PRT_ERROR, "cannot bound characteristic %d between %f and %f\n", index, min,
                    max);
    return 0;
  }
  float value;
  if (!CharacteristicFloat(character, index, &value)) {
    return 0;
  }
  return value < min ? min : value > max ? max : value;
}

int BotCharacteristicInt(int character, int index) {
  int value = 0;
  return CharacteristicInt(character, index, &value) ? value : 0;
}

// A stored float is truncated before it is bounded: 0.9 with bounds 1 to 5 becomes 0 and then 1.
int BotCharacteristicBoundedInt(int character, int index, int min, int max) {
  if (min > max) {
    botimport.Print(PRT_ERROR, "cannot bound characteristic %d between %d and %d\n", index, min,
                    max);
    return 0;
  }
  int value;
  if (!CharacteristicInt(character, index, &value)) {
    return 0;
  }
  return value < min ? min : value > max ? max : value;
}

// On failure buf is left as it was, so a caller that reads it regardless must fill it beforehand.
void BotCharacteristicString(int character, int index, char *buf, int size) {
  const botCharacteristic_t *c = BotCharacteristic(character, index);
  if (!c) {
    return;
  }
  if (c->type != CT_STRING) {
    botimport.Print(PRT_ERROR, "characteristic %d is not a string\n", index);
    return;
  }
  BotCopyText(buf, c->value.string, size);
}

// Frees the characters whatever their reference counts, so handles given out earlier are invalid
// afterwards.
void BotShutdownCharacters(void) {
  for (int h = 1; h <= MAX_CLIENTS_CHARACTERS; h++) {
    if (botCharacters[h]) {
      BotFreeCharacterHandle(h);
    }
  }
}

int Export_BotLoadCharacter(void *charFile, float skill) {
  return BotLoadCharacter((const char *)charFile, skill);
}
void Export_BotCharacteristicString(int character, int index, void *buf, int size) {
  BotCharacteristicString(character, index, (char *)buf, size);
}
