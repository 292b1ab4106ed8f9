// The library's copy of the game's entities: what the game module reports each frame,
// kept so bots can look at other players, items and movers, and linked into the areas
// each entity's box touches so that box traces stop at them.
#pragma once

#include "api/botlib_abi.h"

struct aasAreaLink_s;

typedef struct aasEntity_s {
  aasEntityInfo_t i;
  struct aasAreaLink_s *areas;  // the entity's links into areas, none when unlinked
} aasEntity_t;

// The number of an entity that is never linked into areas.
#define AAS_UNLINKED_ENTITY 1022

// 0, or 3 when no file is loaded; the caller checks the number's range.
int AAS_UpdateEntity(int entNum, const botEntityState_t *state);
void AAS_EntityInfo(int entNum, aasEntityInfo_t *info);
int AAS_EntityModelindex(int entNum);
int AAS_EntityType(int entNum);
int AAS_EntityModelNum(int entNum);
int AAS_MoverOriginByModel(int modelNum, vec3_t origin);
int AAS_NextEntity(int entNum);

// The frame step: entities not updated during the last frame leave their areas, then
// every record waits for this frame's update.
void AAS_UnlinkStaleEntities(void);
void AAS_MarkEntitiesInvalid(void);
// Map load: the old map's links go with its link heap, so the lists are dropped.
void AAS_ClearEntityLinks(void);
// Set-up and shutdown of the table (maxEntities records).
void AAS_InitEntities(void);
void AAS_FreeEntities(void);
