/*
 * Keeps the map's entity text as numbered lists of key/value pairs and passes geometry queries on
 * to the engine's import table. Loading clears the old store, copies the text and parses it; the
 * lookups then walk the lists in bspWorld, the state they all share. The vector, float and int
 * lookups go through the string lookup, so range checks and missing keys are handled in one place.
 * A lookup made before a load finds no entities and returns 0.
 */
#include "botlib/be_aas_bsp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "botlib/l_script.h"
#include "common/core/shared.h"

namespace {

// Valid entities run from 1 to numEntities - 1. Zeroed memory is the empty store, since
// numEntities 0 puts every entity number out of range. entityTextSize counts the terminating zero.
struct bspEntityStore_t {
  int loaded;
  int entityTextSize;
  char *entityText;
  int numEntities;
  bspKeyValue_t *entities[MAX_BSPENTITIES];  // each entity's pairs, the last read first
};

bspEntityStore_t bspWorld;

// The copy belongs to the caller, here a pair in the store, and is null when the allocation fails.
char *HunkCopy(const char *text) {
  const size_t len = strlen(text);
  char *copy = (char *)BotHunkAlloc((uint32_t)len + 1);
  if (copy) {
    memcpy(copy, text, len + 1);
  }
  return copy;
}

// Releases the pairs but not the entity text, so a failed parse can call it while the text stays
// in place.
void AAS_FreeBSPEntities(void) {
  for (int i = 1; i < bspWorld.numEntities; i++) {
    bspKeyValue_t *pair = bspWorld.entities[i];
    while (pair) {
      // The link is read before the pair holding it is released.
      bspKeyValue_t *next = pair->next;
      BotMemoryFree(pair->key);
      BotMemoryFree(pair->value);
      BotMemoryFree(pair);
      pair = next;
    }
    bspWorld.entities[i] = nullptr;
  }
  bspWorld.numEntities = 0;
}

// A parse error drops every entity of the map.
void AAS_FailBSPParse(script_t *script) {
  AAS_FreeBSPEntities();
  FreeScript(script);
}

void AAS_ParseBSPEntities(void) {
  // The stored size includes the terminating zero, which is left out of the script.
  script_t *script = LoadScriptMemory(bspWorld.entityText, bspWorld.entityTextSize - 1, "entdata");
  if (!script) {
    return;
  }
  // entity strings hold map paths with backslashes, and a key and its value are
  // always two strings
  SetScriptFlags(script, SCFL_NOSTRINGWHITESPACES | SCFL_NOSTRINGESCAPECHARS);
  // Set before the first entity is read, so numbering starts at 1 and 0 can mean "none" for the
  // lookups.
  bspWorld.numEntities = 1;
  scriptToken_t token;
  while (PS_ReadToken(script, &token)) {
    if (strcmp(token.text, "{")) {
      PS_ErrorMessage(script, "invalid %s", token.text);
      AAS_FailBSPParse(script);
      return;
    }
    if (bspWorld.numEntities >= MAX_BSPENTITIES) {
      botimport.Print(PRT_MESSAGE, "too many entities in BSP file\n");
      // Unlike a parse error, reaching the limit keeps the entities read so far, numbers 1 to
      // 2047.
      break;
    }
    const int ent = bspWorld.numEntities++;
    bspWorld.entities[ent] = nullptr;
    for (;;) {
      if (!PS_ReadToken(script, &token)) {
        PS_ErrorMessage(script, "missing }");
        AAS_FailBSPParse(script);
        return;
      }
      if (!strcmp(token.text, "}")) {
        break;
      }
      // Cleared so that a pair abandoned half way holds null fields instead of stray pointers.
      bspKeyValue_t *pair = (bspKeyValue_t *)BotHunkAllocCleared(sizeof(bspKeyValue_t));
      if (!pair) {
        AAS_FailBSPParse(script);
        return;
      }
      // Linked in before its strings are read, so that a failure further down releases this pair
      // along with the rest. Adding at the head also means the last duplicate wins: after "a" "1"
      // and "a" "2" a lookup of "a" gives "2".
      pair->next = bspWorld.entities[ent];
      bspWorld.entities[ent] = pair;
      if (token.type != TT_STRING) {
        PS_ErrorMessage(script, "invalid %s", token.text);
        AAS_FailBSPParse(script);
        return;
      }
      PS_StripDoubleQuotes(token.text);
      pair->key = HunkCopy(token.text);
      if (!PS_ExpectTokenType(script, TT_STRING, 0, &token)) {
        AAS_FailBSPParse(script);
        return;
      }
      PS_StripDoubleQuotes(token.text);
      pair->value = HunkCopy(token.text);
      if (!pair->key || !pair->value) {
        AAS_FailBSPParse(script);
        return;
      }
    }
  }
  FreeScript(script);
}

// The value of the key read into a 128-byte buffer, as the number forms read it.
int ReadNumberText(int ent, const char *key, char *buf) {
  return AAS_BSPEntityString(ent, key, buf, 128);
}

}  // namespace

int AAS_LoadBSPFile(void) {
  AAS_ClearBSPData();
  const char *text = botimport.BSPEntityData ? botimport.BSPEntityData() : nullptr;
  if (!text) {
    text = "";
  }
  const size_t size = strlen(text) + 1;
  // The size is stored as an int, so a longer text is not loaded and the store stays empty.
  if (size <= (size_t)INT_MAX) {
    bspWorld.entityText = (char *)BotHunkAllocCleared((uint32_t)size);
  }
  if (bspWorld.entityText) {
    bspWorld.entityTextSize = (int)size;
    memcpy(bspWorld.entityText, text, size);
    AAS_ParseBSPEntities();
  }
  // Set even when there was no text or the parse failed: it says that loading was done, not that
  // entities exist.
  bspWorld.loaded = 1;
  return 0;
}

void AAS_ClearBSPData(void) {
  AAS_FreeBSPEntities();
  BotMemoryFree(bspWorld.entityText);
  memset(&bspWorld, 0, sizeof(bspWorld));
}

int AAS_BSPLoaded(void) { return bspWorld.loaded; }

// Starts from 0 and ends by returning 0. With numEntities at 4, successive calls give 1, 2, 3 and
// then 0. The upper check keeps the increment from overflowing.
int AAS_NextBSPEntity(int ent) {
  if (ent < 0 || ent >= INT_MAX) {
    return 0;
  }
  ent++;
  return ent >= 1 && ent < bspWorld.numEntities ? ent : 0;
}

int AAS_BSPEntityString(int ent, const char *key, char *value, int size) {
  // the buffer and its size come from the game module: nothing fits in less than a byte
  if (!value || size < 1) {
    return 0;
  }
  // Emptied before the remaining checks, so a failed lookup leaves an empty string in the buffer.
  value[0] = '\0';
  if (ent <= 0 || ent >= bspWorld.numEntities) {
    botimport.Print(PRT_MESSAGE, "bsp entity out of range\n");
    return 0;
  }
  if (!key) {
    return 0;
  }
  for (const bspKeyValue_t *pair = bspWorld.entities[ent]; pair; pair = pair->next) {
    if (!strcmp(pair->key, key)) {
      Y_strncpyz(value, pair->value, size);
      return 1;
    }
  }
  return 0;
}

// The vector is zeroed first, so it is (0, 0, 0) whenever the result is 0.
int AAS_BSPEntityVector(int ent, const char *key, vec3_t v) {
  v[0] = v[1] = v[2] = 0;
  char buf[128];
  if (!ReadNumberText(ent, key, buf)) {
    return 0;
  }
  char *fields[3];
  Com_Split(buf, fields, 3, ' ');
  for (int i = 0; i < 3; i++) {
    v[i] = Y_atof(fields[i]);
  }
  return 1;
}

// The result tells whether the key exists, not whether it held a number: text that is no number
// gives 0 with a result of 1.
int AAS_BSPEntityFloat(int ent, const char *key, float *value) {
  *value = 0;
  char buf[128];
  if (!ReadNumberText(ent, key, buf)) {
    return 0;
  }
  *value = (float)strtod(buf, nullptr);
  return 1;
}

// Reads decimal digits up to the first other character, so "12.7" gives 12.
int AAS_BSPEntityInt(int ent, const char *key, int *value) {
  *value = 0;
  char buf[128];
  if (!ReadNumberText(ent, key, buf)) {
    return 0;
  }
  // a value past the 32 bits gives the nearest limit rather than its low bits
  const long long v = strtoll(buf, nullptr, 10);
  *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
  return 1;
}

botTrace_t AAS_Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int passEnt, int contentMask) {
  botTrace_t trace;
  // Zeroed so that a field the engine doesn't write reads as 0.
  memset(&trace, 0, sizeof(trace));
  botimport.Trace(&trace, start, mins, maxs, end, passEnt, contentMask);
  return trace;
}

int AAS_EntityTrace(int entNum, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                    const vec3_t end, int contentMask, botTrace_t *trace) {
  botTrace_t entTrace;
  memset(&entTrace, 0, sizeof(entTrace));
  botimport.EntityTrace(&entTrace, start, mins, maxs, end, entNum, contentMask);
  // The caller must have filled *trace already, as its fraction is the one to beat. A hit at 0.25
  // replaces one at 0.5, while an equal fraction keeps the earlier result.
  if (entTrace.fraction < trace->fraction) {
    memcpy(trace, &entTrace, sizeof(botTrace_t));
    return 1;
  }
  return 0;
}

int AAS_PointContents(const vec3_t point) { return botimport.PointContents(point); }

void AAS_BSPModelBounds(int modelNum, const vec3_t angles, vec3_t mins, vec3_t maxs,
                        vec3_t origin) {
  botimport.BSPModelMinsMaxsOrigin(modelNum, angles, mins, maxs, origin);
}

bspLink_t *AAS_BSPLinkEntity(const vec3_t absMins, const vec3_t absMaxs, int entNum,
                             int modelNum) {
  (void)absMins;
  (void)absMaxs;
  (void)entNum;
  (void)modelNum;
  return nullptr;
}

void AAS_UnlinkFromBSPLeaves(bspLink_t *leaves) { (void)leaves; }
