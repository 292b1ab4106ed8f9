/*
 * Holds a record for each entity number, filled from the game's reports, and keeps the entity's
 * box linked into the areas it touches. AAS_UpdateEntity stores a report and relinks only when the
 * box may have moved; the query functions read the stored records and change nothing. A frame
 * begins with AAS_UnlinkStaleEntities, then AAS_MarkEntitiesInvalid, and the updates follow, so
 * the valid flag tells who was reported since the last marking. The table hangs off aasworld, and
 * loops and range checks also test its pointer, so a missing table tracks nothing.
 */
#include "botlib/be_aas_entity.h"

#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

// An entity type the game reports for movers.
#define ET_MOVER 4
// Values of the solid field.
#define SOLID_BBOX 2
#define SOLID_BSP 3

// Covers a missing table as well as a bad number, so a caller that gets true may index
// aasworld.entities directly.
static bool AAS_EntityInRange(int entNum) {
  return entNum >= 0 && entNum < aasworld.maxEntities && aasworld.entities;
}

static bool VectorsDiffer(const vec3_t a, const vec3_t b) {
  return a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
}

static void Copy(const vec3_t from, vec3_t to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

int AAS_UpdateEntity(int entNum, const botEntityState_t *state) {
  if (!aasworld.loaded) {
    botimport.Print(PRT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
    return BL_NO_AREAS;
  }
  if (!AAS_EntityInRange(entNum)) {
    return BL_OK;  // a table that could not be had tracks nothing
  }
  aasEntity_t *ent = &aasworld.entities[entNum];
  // A null report only takes the entity out of its areas; the rest of the record, the valid flag
  // included, stays as it was.
  if (!state) {
    AAS_UnlinkAreaList(ent->areas);
    ent->areas = nullptr;
    return BL_OK;
  }
  aasEntityInfo_t &i = ent->i;
  i.type = state->type;
  i.flags = state->flags;
  // The interval needs the old update time, so it comes before the overwrite: updates at 10.0 and
  // 10.5 give 0.5. In the same way lastOrigin is saved while origin still holds the previous
  // position.
  i.updateInterval = aasworld.time - i.lastUpdateTime;
  i.lastUpdateTime = aasworld.time;
  Copy(i.origin, i.lastOrigin);
  Copy(state->oldOrigin, i.oldOrigin);
  i.groundEnt = state->groundEnt;
  i.solid = state->solid;
  i.modelIndex = state->modelIndex;
  i.modelIndex2 = state->modelIndex2;
  i.frame = state->frame;
  memcpy(i.further, state->further, sizeof(i.further));
  i.number = entNum;
  i.valid = 1;

  // in the first frame after set-up every entity is linked
  bool relink = aasworld.numFrames == 1;
  if (i.solid == SOLID_BSP) {
    if (VectorsDiffer(state->angles, i.angles)) {
      Copy(state->angles, i.angles);
      relink = true;
    }
    // a turned brush model has other bounds
    AAS_BSPModelBounds(i.modelIndex, i.angles, i.mins, i.maxs, nullptr);
  } else if (i.solid == SOLID_BBOX) {
    // For a plain box only the size counts here; new angles are stored without relinking, because
    // the linked box is not turned by them.
    if (VectorsDiffer(state->mins, i.mins) || VectorsDiffer(state->maxs, i.maxs)) {
      Copy(state->mins, i.mins);
      Copy(state->maxs, i.maxs);
      relink = true;
    }
    Copy(state->angles, i.angles);
  }
  if (VectorsDiffer(state->origin, i.origin)) {
    Copy(state->origin, i.origin);
    relink = true;
  }
  if (!relink || entNum == AAS_UNLINKED_ENTITY) {
    return BL_OK;
  }
  vec3_t absMins, absMaxs;
  for (int k = 0; k < 3; k++) {
    absMins[k] = i.origin[k] + i.mins[k];
    absMaxs[k] = i.origin[k] + i.maxs[k];
  }
  // The old links must go first, since the next line overwrites the only pointer this record has
  // to them.
  AAS_UnlinkAreaList(ent->areas);
  ent->areas = AAS_LinkEntityBox(absMins, absMaxs, entNum, PRES_NORMAL);
  return BL_OK;
}

void AAS_EntityInfo(int entNum, aasEntityInfo_t *info) {
  if (!info) {
    return;
  }
  if (!aasworld.initialized) {
    botimport.Print(PRT_FATAL, "AAS_EntityInfo: aasworld not initialized\n");
    // A failed query hands back zeros, so the caller reads valid as 0 and not leftovers of its own
    // memory.
    memset(info, 0, sizeof(*info));
    return;
  }
  if (!AAS_EntityInRange(entNum)) {
    botimport.Print(PRT_FATAL, "AAS_EntityInfo: entnum %d out of range\n", entNum);
    memset(info, 0, sizeof(*info));
    return;
  }
  memcpy(info, &aasworld.entities[entNum].i, sizeof(*info));
}

int AAS_EntityModelindex(int entNum) {
  if (!AAS_EntityInRange(entNum)) {
    botimport.Print(PRT_FATAL, "AAS_EntityModelindex: entnum %d out of range\n", entNum);
    return 0;
  }
  return aasworld.entities[entNum].i.modelIndex;
}

int AAS_EntityType(int entNum) {
  if (!aasworld.initialized) {
    return 0;
  }
  if (!AAS_EntityInRange(entNum)) {
    botimport.Print(PRT_FATAL, "AAS_EntityType: entnum %d out of range\n", entNum);
    return 0;
  }
  return aasworld.entities[entNum].i.type;
}

int AAS_EntityModelNum(int entNum) {
  if (!aasworld.initialized) {
    return 0;
  }
  if (!AAS_EntityInRange(entNum)) {
    botimport.Print(PRT_FATAL, "AAS_EntityModelNum: entnum %d out of range\n", entNum);
    return 0;
  }
  return aasworld.entities[entNum].i.modelIndex;
}

int AAS_MoverOriginByModel(int modelNum, vec3_t origin) {
  for (int i = 0; i < aasworld.maxEntities && aasworld.entities; i++) {
    const aasEntityInfo_t &info = aasworld.entities[i].i;
    // The first mover with this model wins; origin is left untouched when there is none.
    if (info.type == ET_MOVER && info.modelIndex == modelNum) {
      Copy(info.origin, origin);
      return 1;
    }
  }
  return 0;
}

int AAS_NextEntity(int entNum) {
  if (!aasworld.loaded || !aasworld.entities) {
    return 0;
  }
  // The search begins after the given entity, or at 0 for a negative number. With 3 and 7 valid, 3
  // leads to 7 and 7 leads to 0, the end.
  for (int i = entNum < 0 ? 0 : entNum + 1; i < aasworld.maxEntities; i++) {
    if (aasworld.entities[i].i.valid) {
      return i;
    }
  }
  return 0;
}

void AAS_UnlinkStaleEntities(void) {
  for (int i = 0; i < aasworld.maxEntities && aasworld.entities; i++) {
    aasEntity_t &ent = aasworld.entities[i];
    // The valid flag still speaks of the previous frame here, so this must run before
    // AAS_MarkEntitiesInvalid; the other way round every linked entity would be unlinked.
    if (!ent.i.valid && ent.areas) {
      AAS_UnlinkAreaList(ent.areas);
      ent.areas = nullptr;
    }
  }
}

void AAS_MarkEntitiesInvalid(void) {
  for (int i = 0; i < aasworld.maxEntities && aasworld.entities; i++) {
    aasworld.entities[i].i.valid = 0;
    aasworld.entities[i].i.number = i;
  }
}

void AAS_ClearEntityLinks(void) {
  for (int i = 0; i < aasworld.maxEntities && aasworld.entities; i++) {
    aasworld.entities[i].areas = nullptr;
  }
}

void AAS_InitEntities(void) {
  // A negative count is treated as 0, and even then room for one record is taken, so a null table
  // means that the allocation failed or was not tried.
  const int count = aasworld.maxEntities > 0 ? aasworld.maxEntities : 0;
  const uint64_t bytes = (uint64_t)(count ? count : 1) * sizeof(aasEntity_t);
  // a size the memory services cannot express gets no table
  aasworld.entities =
      bytes < 0x7fff0000u ? (aasEntity_t *)BotHunkAllocCleared((uint32_t)bytes) : nullptr;
  if (!aasworld.entities) {
    aasworld.maxEntities = 0;
  }
  AAS_MarkEntitiesInvalid();
}

void AAS_FreeEntities(void) {
  if (aasworld.entities) {
    BotMemoryFree(aasworld.entities);
  }
  aasworld.entities = nullptr;
}
