// The area system's window on the map: the map's entities, parsed from the entity text
// into numbered entities with key/value pairs, and the map geometry services of the
// import table (traces, contents, inline model bounds).
#pragma once

#include "api/botlib_abi.h"

// One more than the most entities kept: entity 0 is never used.
#define MAX_BSPENTITIES 2048

typedef struct bspKeyValue_s {
  char *key;
  char *value;
  struct bspKeyValue_s *next;
} bspKeyValue_t;

// The leaf list an entity would be linked into; the area system links none.
typedef struct bspLink_s bspLink_t;

// Map load: replaces the store with the current map's entities; returns 0.
int AAS_LoadBSPFile(void);
// Area-system shutdown: empties the store.
void AAS_ClearBSPData(void);
// 1 once the current map's entity text has been read.
int AAS_BSPLoaded(void);

int AAS_NextBSPEntity(int ent);
int AAS_BSPEntityString(int ent, const char *key, char *value, int size);
int AAS_BSPEntityVector(int ent, const char *key, vec3_t v);
int AAS_BSPEntityFloat(int ent, const char *key, float *value);
int AAS_BSPEntityInt(int ent, const char *key, int *value);

botTrace_t AAS_Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int passEnt, int contentMask);
// Traces against one entity; replaces *trace and gives 1 when that hit comes sooner.
int AAS_EntityTrace(int entNum, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                    const vec3_t end, int contentMask, botTrace_t *trace);
int AAS_PointContents(const vec3_t point);
void AAS_BSPModelBounds(int modelNum, const vec3_t angles, vec3_t mins, vec3_t maxs,
                        vec3_t origin);
bspLink_t *AAS_BSPLinkEntity(const vec3_t absMins, const vec3_t absMaxs, int entNum,
                             int modelNum);
void AAS_UnlinkFromBSPLeaves(bspLink_t *leaves);
