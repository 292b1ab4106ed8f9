/*
 * Turns a map's items, named locations and camp spots into goals that bots can travel to, and
 * keeps a goal stack and a list of temporarily avoided goals for each bot. Setup reads the item
 * kinds, and each map load then builds the level item list from the map's entities. Regular
 * updates tie those items to live entities and add or expire dropped ones. A choice rates the
 * listed items with the bot's own fuzzy weights against travel time, then pushes the winner on its
 * stack and avoids it for a while. The item configuration and level items are shared by all bots,
 * while weights, stack and avoid list belong to one goal state handle.
 */
#include "botlib/be_ai_goal.h"

#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/be_aas_reachgeom.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"
#include "common/core/shared.h"

// An item's weight index and every level item hold item info numbers; the pool and
// its lists hold level items. Both live from one map load to the next.
static itemConfig_t *itemconfig;
// The single block behind every level item record. The free list and the level list only link
// records inside it, so one free releases them all and both heads must be cleared with it.
static levelItem_t *levelitemheap;
static levelItem_t *freelevelitems;
static levelItem_t *levelitems;
static int numlevelitems;  // map items: dropped ones are numbered after them
// Locations and camp spots are allocated one by one and pushed at the head, so both lists run in
// the reverse of the map's entity order.
static mapLocation_t *maplocations;
static campSpot_t *campspots;
// A copy taken at setup: a later change of the library variable has no effect here until setup
// runs again.
static int g_gametype;
// The variable itself is kept rather than its number, so a choice reads the value it has at that
// moment. Null outside setup and shutdown, when the choice falls back to 1000.
static libVar_t *droppedweight;
// Indexed directly by handle. Slot 0 stays empty, which lets handle 0 mean that no state was
// allocated.
static botGoalState_t *botgoalstates[MAX_GOALSTATES + 1];

// ---------------------------------------------------------------- area services

static const botGoalServices_t libraryServices = {
    AAS_NextEntity,         AAS_EntityInfo,      AAS_DropToFloor,
    AAS_BestReachableArea,  AAS_BestReachableFromJumpPadArea,
    AAS_AreaTravelTime,     BotReachabilityArea,
};
static botGoalServices_t services = libraryServices;

// Starts from the library's set on every call, so overrides from an earlier call do not linger.
// Null restores the library set, and a null member keeps the library's function for that slot
// alone.
void BotSetGoalServices(const botGoalServices_t *s) {
  services = libraryServices;
  if (!s) {
    return;
  }
  if (s->NextEntity) services.NextEntity = s->NextEntity;
  if (s->EntityInfo) services.EntityInfo = s->EntityInfo;
  if (s->DropToFloor) services.DropToFloor = s->DropToFloor;
  if (s->BestReachableArea) services.BestReachableArea = s->BestReachableArea;
  if (s->BestReachableFromJumpPadArea) {
    services.BestReachableFromJumpPadArea = s->BestReachableFromJumpPadArea;
  }
  if (s->AreaTravelTime) services.AreaTravelTime = s->AreaTravelTime;
  if (s->ReachabilityArea) services.ReachabilityArea = s->ReachabilityArea;
}

// Goal areas come from outside the loaded file's checks (a scripted or stale area):
// only an area of the loaded file can be a jump-pad area.
static int BotGoalAreaJumpPad(int area) {
  if (!AAS_Loaded() || area <= 0 || area >= aasworld.numAreas) {
    return 0;
  }
  return AAS_AreaJumpPad(area);
}

// ---------------------------------------------------------------- item configuration

#define IFIELD(key, member, type, n) {key, (int)offsetof(itemInfo_t, member), type, n}
// Maps the keys of an item definition to offsets in itemInfo_t for PC_ReadStructure, ended by the
// null name. The classname and number members have no key: the loader fills them from the
// definition's heading and its position in the file.
static const structField_t iteminfoFields[] = {
    IFIELD("name", name, FT_STRING, 0),
    IFIELD("model", model, FT_STRING, 0),
    IFIELD("modelindex", modelindex, FT_INT, 0),
    IFIELD("type", type, FT_INT, 0),
    IFIELD("index", index, FT_INT, 0),
    IFIELD("respawntime", respawntime, FT_FLOAT, 0),
    IFIELD("mins", mins, FT_FLOAT | FT_ARRAY, 3),
    IFIELD("maxs", maxs, FT_FLOAT | FT_ARRAY, 3),
    {nullptr, 0, 0, 0},
};
#undef IFIELD
static const structDef_t iteminfoDef = {(int)sizeof(itemInfo_t), iteminfoFields};

// Reads every item definition in the file into one hunk block, and returns null on a missing file,
// a failed allocation or any parse error. A definition is all or nothing for the whole file: one
// bad entry discards the entries before it too. An empty file still succeeds, with a warning.
static itemConfig_t *BotReadItemConfig(const char *filename) {
  int max = BotLibIntegerPart(LibVarGetOrCreateValue("max_iteminfo", "256"));
  if (max < 0) {
    botimport.Print(PRT_ERROR, "max_iteminfo = %d\n", max);
    LibVarSet("max_iteminfo", "256");
    max = 256;
  }
  char path[64];
  Y_strncpyz(path, filename, sizeof(path));
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile(path);
  if (!source) {
    botimport.Print(PRT_ERROR, "couldn't load %s\n", path);
    return nullptr;
  }
  // A limit too large to allocate asks for a size the allocator refuses.
  const uint64_t size = sizeof(itemConfig_t) + (uint64_t)max * sizeof(itemInfo_t);
  itemConfig_t *ic =
      (itemConfig_t *)BotHunkAllocCleared(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size);
  if (!ic) {
    PC_FreeSource(source);
    return nullptr;
  }
  // The records follow the header directly in the same block, which is why the requested size
  // covers both.
  ic->iteminfo = (itemInfo_t *)(ic + 1);
  ic->numiteminfo = 0;
  scriptToken_t token;
  while (PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "iteminfo")) {
      PC_SourceError(source, "unknown definition %s", token.text);
      goto fail;
    }
    if (ic->numiteminfo >= max) {
      PC_SourceError(source, "more than %d item info defined", max);
      goto fail;
    }
    {
      itemInfo_t *ii = &ic->iteminfo[ic->numiteminfo];
      memset(ii, 0, sizeof(*ii));
      if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
        goto fail;
      }
      PS_StripDoubleQuotes(token.text);
      Y_strncpyz(ii->classname, token.text, sizeof(ii->classname));
      if (!PC_ReadStructure(source, &iteminfoDef, ii)) {
        goto fail;
      }
      // The number equals the position in the array. Level items and the per-bot weight index rely
      // on this when they use one in place of the other.
      ii->number = ic->numiteminfo;
      ic->numiteminfo++;
    }
  }
  PC_FreeSource(source);
  if (!ic->numiteminfo) {
    botimport.Print(PRT_WARNING, "no item info loaded\n");
  }
  botimport.Print(PRT_MESSAGE, "loaded %s\n", path);
  return ic;
fail:
  // The configuration's hunk block goes with the engine's hunk.
  PC_FreeSource(source);
  return nullptr;
}

const itemConfig_t *BotItemConfig(void) { return itemconfig; }
// Hands out the live list, not a copy, so a pointer into it is good only until an update frees
// that record.
levelItem_t *BotLevelItems(void) { return levelitems; }

// Builds one entry per item kind that gives its weight's position in this bot's weight
// configuration, so a choice needs no name lookups. A kind without a weight is logged and keeps
// its negative entry, which the choice skips. The caller owns the array.
static int32_t *BotMakeItemWeightIndex(const weightConfig_t *wc) {
  const int n = itemconfig->numiteminfo;
  // With no item kinds, one element is still requested, so that the size is never zero.
  int32_t *index = (int32_t *)BotMemoryAlloc((uint32_t)(n > 0 ? n : 1) * sizeof(int32_t));
  for (int i = 0; i < n; i++) {
    index[i] = WeightIndexByName(wc, itemconfig->iteminfo[i].classname);
    if (index[i] < 0) {
      Log_Write("item info %d \"%s\" has no fuzzy weight\r\n", i, itemconfig->iteminfo[i].classname);
    }
  }
  return index;
}

// ---------------------------------------------------------------- level items

static levelItem_t *AllocLevelItem(void) {
  levelItem_t *li = freelevelitems;
  if (!li) {
    botimport.Print(PRT_FATAL, "out of level items\n");
    return nullptr;
  }
  freelevelitems = li->next;
  // Clearing also wipes the free-list link, so the link has to be read first. The record belongs
  // to neither list until the caller adds it.
  memset(li, 0, sizeof(*li));
  return li;
}

// Only puts the record back on the free list. A record that is still in the level list must be
// unlinked first, because its next pointer is overwritten here.
static void FreeLevelItem(levelItem_t *li) {
  li->next = freelevelitems;
  freelevelitems = li;
}

// Inserts at the head, so the newest item comes first and walks see items in the reverse of the
// order they were added.
static void AddLevelItemToList(levelItem_t *li) {
  if (levelitems) {
    levelitems->prev = li;
  }
  li->prev = nullptr;
  li->next = levelitems;
  levelitems = li;
}

static void RemoveLevelItemFromList(levelItem_t *li) {
  if (li->prev) {
    li->prev->next = li->next;
  } else {
    levelitems = li->next;
  }
  if (li->next) {
    li->next->prev = li->prev;
  }
}

static void BotFreeLevelItemPool(void) {
  if (levelitemheap) {
    BotMemoryFree(levelitemheap);
  }
  levelitemheap = nullptr;
  freelevelitems = nullptr;
  levelitems = nullptr;
  numlevelitems = 0;
}

// A pool of at least one record; a huge setting is held to what a map can use
// (its entities and the dropped items of every entity slot, many times over).
static void BotInitLevelItemHeap(void) {
  BotFreeLevelItemPool();
  int max = BotLibIntegerPart(LibVarGetOrCreateValue("max_levelitems", "256"));
  if (max < 1) {
    max = 1;
  } else if (max > 65536) {
    max = 65536;
  }
  levelitemheap = (levelItem_t *)BotMemoryAllocCleared((uint32_t)max * sizeof(levelItem_t));
  if (!levelitemheap) {
    return;
  }
  // Chains all records into the free list in address order. With a pool of 3 the links run 0 to 1
  // to 2, and the last one ends the chain.
  for (int i = 0; i < max - 1; i++) {
    levelitemheap[i].next = &levelitemheap[i + 1];
  }
  levelitemheap[max - 1].next = nullptr;
  freelevelitems = levelitemheap;
}

static void BotFreeMapInfo(void) {
  while (maplocations) {
    mapLocation_t *next = maplocations->next;
    BotMemoryFree(maplocations);
    maplocations = next;
  }
  while (campspots) {
    campSpot_t *next = campspots->next;
    BotMemoryFree(campspots);
    campspots = next;
  }
}

// Rebuilds both lists from the map's entities, after freeing those of the previous map. Entity 0
// starts the walk and a returned 0 ends it.
static void BotReadMapInfo(void) {
  BotFreeMapInfo();
  int numlocations = 0, numcampspots = 0;
  char classname[128];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!AAS_BSPEntityString(ent, "classname", classname, sizeof(classname))) {
      continue;
    }
    if (!strcmp(classname, "target_location")) {
      mapLocation_t *ml = (mapLocation_t *)BotMemoryAllocCleared(sizeof(mapLocation_t));
      AAS_BSPEntityVector(ent, "origin", ml->origin);
      AAS_BSPEntityString(ent, "message", ml->name, sizeof(ml->name));
      // A location outside every area is kept with area 0, unlike a camp spot, which is dropped
      // below in that case.
      ml->areanum = AAS_PointAreaNum(ml->origin);
      ml->next = maplocations;
      maplocations = ml;
      numlocations++;
    } else if (!strcmp(classname, "info_camp")) {
      campSpot_t *cs = (campSpot_t *)BotMemoryAllocCleared(sizeof(campSpot_t));
      AAS_BSPEntityVector(ent, "origin", cs->origin);
      AAS_BSPEntityString(ent, "message", cs->name, sizeof(cs->name));
      AAS_BSPEntityFloat(ent, "range", &cs->range);
      AAS_BSPEntityFloat(ent, "weight", &cs->weight);
      AAS_BSPEntityFloat(ent, "wait", &cs->wait);
      AAS_BSPEntityFloat(ent, "random", &cs->random);
      cs->areanum = AAS_PointAreaNum(cs->origin);
      if (!cs->areanum) {
        botimport.Print(PRT_MESSAGE, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0],
                        cs->origin[1], cs->origin[2]);
        BotMemoryFree(cs);
        continue;
      }
      cs->next = campspots;
      campspots = cs;
      numcampspots++;
    }
  }
  if (botDeveloper) {
    botimport.Print(PRT_MESSAGE, "%d map locations\n", numlocations);
    botimport.Print(PRT_MESSAGE, "%d camp spots\n", numcampspots);
  }
}

// Tests only the one exclusion flag that belongs to the current game type: 2 looks at the
// single-player flag, 0 and 1 at the free-for-all flag, and 3 and above at the team flag. The
// not-for-bots flag is separate, and callers check it themselves.
int BotGoalItemAllowed(const levelItem_t *li) {
  if (g_gametype == 2) {
    return !(li->flags & IFL_NOTSINGLE);
  }
  if (g_gametype < 2) {
    return !(li->flags & IFL_NOTFREE);
  }
  return !(li->flags & IFL_NOTTEAM);
}

// Builds the level items for a newly loaded map. It needs the item configuration from setup and a
// loaded area file. The old map's lists are released before that is checked, so without either one
// the level list ends up empty instead of holding stale items.
void BotInitLevelItems(void) {
  BotReadMapInfo();
  BotInitLevelItemHeap();
  levelitems = nullptr;
  numlevelitems = 0;
  if (!itemconfig || !AAS_Loaded()) {
    return;
  }
  for (int i = 0; i < itemconfig->numiteminfo; i++) {
    // Updates match entities to items by model index and pass over entities whose index is 0, so
    // an item kind with index 0 can never be tied to an entity.
    if (!itemconfig->iteminfo[i].modelindex) {
      Log_Write("item %s has modelindex 0\n", itemconfig->iteminfo[i].classname);
    }
  }
  char classname[128];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!AAS_BSPEntityString(ent, "classname", classname, sizeof(classname))) {
      continue;
    }
    int spawnflags = 0;
    AAS_BSPEntityInt(ent, "spawnflags", &spawnflags);
    int i = 0;
    // Compares class names exactly, case included. Map entities that are not items also end up
    // here, are logged as unknown and skipped.
    while (i < itemconfig->numiteminfo && strcmp(classname, itemconfig->iteminfo[i].classname)) {
      i++;
    }
    if (i >= itemconfig->numiteminfo) {
      Log_Write("entity %s unknown item\r\n", classname);
      continue;
    }
    const itemInfo_t *ii = &itemconfig->iteminfo[i];
    vec3_t origin;
    if (!AAS_BSPEntityVector(ent, "origin", origin)) {
      botimport.Print(PRT_ERROR, "item %s without origin\n", classname);
      continue;
    }
    int jumppadarea = 0;
    // A floating item that hangs over nothing is reached only by being launched at it.
    if ((spawnflags & 1) && !(AAS_PointContents(origin) & CONTENTS_WATER)) {
      vec3_t end;
      VectorCopy(origin, end);
      end[2] -= 32;
      const botTrace_t trace =
          AAS_Trace(origin, ii->mins, ii->maxs, end, -1, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
      // Nothing solid within 32 units below, so the bot cannot simply walk to the item. It is kept
      // only if some jump pad area leads to it, and that area becomes its goal area.
      if (trace.fraction >= 1) {
        jumppadarea = services.BestReachableFromJumpPadArea(origin, ii->mins, ii->maxs);
        Log_Write("item %s reachable from jumppad area %d\r\n", classname, jumppadarea);
        if (!jumppadarea) {
          continue;
        }
      }
    }
    levelItem_t *li = AllocLevelItem();
    if (!li) {
      return;
    }
    numlevelitems++;
    // Map items are numbered from 1 in map order. No item has number 0, which goals for plain
    // points use.
    li->number = numlevelitems;
    li->timeout = 0;
    // No entity is tied to the item yet. Until an update links one, the choice ignores the item,
    // unless it is a roam spot.
    li->entitynum = 0;
    li->flags = 0;
    int value = 0;
    AAS_BSPEntityInt(ent, "notfree", &value);
    if (value) li->flags |= IFL_NOTFREE;
    AAS_BSPEntityInt(ent, "notteam", &value);
    if (value) li->flags |= IFL_NOTTEAM;
    AAS_BSPEntityInt(ent, "notsingle", &value);
    if (value) li->flags |= IFL_NOTSINGLE;
    AAS_BSPEntityInt(ent, "notbot", &value);
    if (value) li->flags |= IFL_NOTBOT;
    // Roam spots are places to wander to rather than things to pick up. Their own weight later
    // multiplies the fuzzy weight, so a weight of 0 keeps them from being chosen.
    if (!strcmp(classname, "item_botroam")) {
      li->flags |= IFL_ROAM;
      AAS_BSPEntityFloat(ent, "weight", &li->weight);
    }
    if (!(spawnflags & 1)) {
      // The drop comes before the origin is copied into the item and before its area is searched.
      // A failed drop only prints a message, and the item stays in the list.
      if (!services.DropToFloor(origin, ii->mins, ii->maxs)) {
        botimport.Print(PRT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0],
                        origin[1], origin[2]);
      }
    }
    li->iteminfo = i;
    VectorCopy(origin, li->origin);
    if (jumppadarea) {
      li->goalareanum = jumppadarea;
      // For a jump pad goal the area is where the launch starts, while the goal origin remains the
      // item itself.
      VectorCopy(origin, li->goalorigin);
    } else {
      // An item without a reachable area stays in the list with goal area 0. The choice skips it,
      // but an update may still tie it to an entity and search for an area again.
      li->goalareanum = services.BestReachableArea(origin, ii->mins, ii->maxs, li->goalorigin);
      if (!li->goalareanum) {
        botimport.Print(PRT_MESSAGE, "%s not reachable for bots at (%1.1f %1.1f %1.1f)\n",
                        classname, origin[0], origin[1], origin[2]);
      }
    }
    AddLevelItemToList(li);
  }
  botimport.Print(PRT_MESSAGE, "found %d level items\n", numlevelitems);
}

// The item takes the entity's place, and its goal follows.
static void BotMoveLevelItem(levelItem_t *li, const vec3_t origin) {
  const itemInfo_t *ii = &itemconfig->iteminfo[li->iteminfo];
  VectorCopy(origin, li->origin);
  li->goalareanum = services.BestReachableArea(li->origin, ii->mins, ii->maxs, li->goalorigin);
}

// Brings the level items in line with the entities present now. It first expires dropped items.
// Each resting item entity is then matched in turn: to the item already tied to it, to an untied
// item of the same model close by, or else to a new dropped item.
void BotUpdateEntityItems(void) {
  const float now = AAS_Time();
  for (levelItem_t *li = levelitems, *next; li; li = next) {
    // Freeing overwrites the record's link, so the next item is read before the current one may
    // go.
    next = li->next;
    // Only dropped items carry a timeout, so map items never expire. A dropped item whose entity
    // still lies there is removed here and picked up again further down with a fresh timeout.
    if (li->timeout && li->timeout < now) {
      RemoveLevelItemFromList(li);
      FreeLevelItem(li);
    }
  }
  if (!itemconfig) {
    return;
  }
  for (int ent = services.NextEntity(0); ent; ent = services.NextEntity(ent)) {
    aasEntityInfo_t entinfo;
    services.EntityInfo(ent, &entinfo);
    if (entinfo.type != 2) {
      continue;
    }
    const int modelindex = entinfo.modelIndex;
    if (!modelindex) {
      continue;
    }
    // An item still moving (thrown or falling) is taken once it rests.
    if (!VectorCompare(entinfo.origin, entinfo.lastOrigin)) {
      continue;
    }
    // At most one item should hold a given entity number, so the first hit settles it.
    levelItem_t *li = levelitems;
    while (li && !(li->entitynum && li->entitynum == ent)) {
      li = li->next;
    }
    if (li) {
      if (itemconfig->iteminfo[li->iteminfo].modelindex != modelindex) {
        // The entity slot was re-used for another item.
        RemoveLevelItemFromList(li);
        FreeLevelItem(li);
      } else {
        // Same entity and same model: the area search is repeated only if the entity has moved
        // since the last update.
        if (!VectorCompare(li->origin, entinfo.origin)) {
          BotMoveLevelItem(li, entinfo.origin);
        }
        continue;
      }
    }
    for (li = levelitems; li; li = li->next) {
      if (li->entitynum || !BotGoalItemAllowed(li) ||
          itemconfig->iteminfo[li->iteminfo].modelindex != modelindex) {
        continue;
      }
      vec3_t dir;
      VectorSubtract(li->origin, entinfo.origin, dir);
      // Compares squared distances to avoid a root. An offset of 20, 20, 0 gives 800, below 900,
      // and links. An offset of 20, 20, 10 gives exactly 900 and does not.
      if (VectorLengthSquared(dir) < 30 * 30) {
        break;
      }
    }
    if (li) {
      // Tying the item to the entity makes it eligible for choice, and the next update finds it by
      // entity number without a distance test.
      li->entitynum = ent;
      if (!VectorCompare(li->origin, entinfo.origin)) {
        BotMoveLevelItem(li, entinfo.origin);
      }
      continue;
    }
    // No listed item fits, so the entity is taken as dropped. Its kind is the first one in the
    // configuration with this model index, and an unknown model is ignored.
    int i = 0;
    while (i < itemconfig->numiteminfo && itemconfig->iteminfo[i].modelindex != modelindex) {
      i++;
    }
    if (i >= itemconfig->numiteminfo) {
      continue;
    }
    li = AllocLevelItem();
    if (!li) {
      continue;
    }
    // Dropped items do not raise the count of map items, so numbers stay apart: with 40 map items,
    // entity 70 becomes item 110. Entity numbers start above 0, so the result always lies past the
    // last map item.
    li->number = numlevelitems + ent;
    li->iteminfo = i;
    li->entitynum = ent;
    li->flags = 0;
    BotMoveLevelItem(li, entinfo.origin);
    if (BotGoalAreaJumpPad(li->goalareanum)) {
      // The record has not been linked into the level list yet, so it goes straight back to the
      // free list.
      FreeLevelItem(li);
      continue;
    }
    // The nonzero timeout is also the mark of a dropped item: it adds the dropped weight in a
    // choice, shortens the avoid time and sets the dropped flag on goals.
    li->timeout = now + 30;
    AddLevelItemToList(li);
  }
}

static levelItem_t *BotLevelItemForNumber(int number) {
  levelItem_t *li = levelitems;
  while (li && li->number != number) {
    li = li->next;
  }
  return li;
}

// Fills everything except the flags, which differ between callers and are theirs to set.
static void BotGoalFromLevelItem(const levelItem_t *li, botGoal_t *goal) {
  const itemInfo_t *ii = &itemconfig->iteminfo[li->iteminfo];
  VectorCopy(li->goalorigin, goal->origin);
  goal->areanum = li->goalareanum;
  VectorCopy(ii->mins, goal->mins);
  VectorCopy(ii->maxs, goal->maxs);
  goal->entitynum = li->entitynum;
  goal->number = li->number;
  goal->iteminfo = li->iteminfo;
}

// An unknown number gives an empty name. Without an item configuration the buffer is left
// untouched, which is why the dump functions empty theirs before calling.
void BotGoalName(int number, char *name, int size) {
  if (!itemconfig) {
    return;
  }
  const levelItem_t *li = BotLevelItemForNumber(number);
  BotCopyText(name, li ? itemconfig->iteminfo[li->iteminfo].name : "", size);
}

// Steps through the items of one name: a negative index starts at the head, and passing back the
// returned number continues after that item. It returns -1 at the end, and also when the item to
// continue from has been removed meanwhile. The name is the configured item name, not the class
// name, and case is ignored.
int BotGetLevelItemGoal(int index, const char *name, botGoal_t *goal) {
  if (!itemconfig) {
    return -1;
  }
  levelItem_t *li = levelitems;
  if (index >= 0) {
    li = BotLevelItemForNumber(index);
    if (!li) {
      return -1;
    }
    li = li->next;
  }
  for (; li; li = li->next) {
    if (!BotGoalItemAllowed(li) || (li->flags & IFL_NOTBOT)) {
      continue;
    }
    if (!Y_stricmp(itemconfig->iteminfo[li->iteminfo].name, name)) {
      BotGoalFromLevelItem(li, goal);
      goal->flags = li->timeout ? GFL_ITEM | GFL_DROPPED : GFL_ITEM;
      return li->number;
    }
  }
  return -1;
}

// Map locations and camp spots: a point with a small box, no entity, no item.
static void BotGoalFromPoint(const vec3_t origin, int areanum, botGoal_t *goal) {
  VectorCopy(origin, goal->origin);
  goal->areanum = areanum;
  for (int i = 0; i < 3; i++) {
    goal->mins[i] = -8;
    goal->maxs[i] = 8;
  }
  goal->entitynum = 0;
  goal->number = 0;
  goal->flags = 0;
  goal->iteminfo = 0;
}

// When several locations share a name, the one placed last in the map is found, since it stands
// nearest the head of the list.
int BotGetMapLocationGoal(const char *name, botGoal_t *goal) {
  for (const mapLocation_t *ml = maplocations; ml; ml = ml->next) {
    if (!Y_stricmp(ml->name, name)) {
      BotGoalFromPoint(ml->origin, ml->areanum, goal);
      return 1;
    }
  }
  return 0;
}

// The argument counts the camp spots already visited. 0 gives the first spot and returns 1,
// passing 1 gives the second and returns 2, and 0 comes back when the list has run out.
int BotGetNextCampSpotGoal(int num, botGoal_t *goal) {
  if (num < 0) {
    num = 0;
  }
  const campSpot_t *cs = campspots;
  for (int i = 0; i < num && cs; i++) {
    cs = cs->next;
  }
  if (!cs) {
    return 0;
  }
  BotGoalFromPoint(cs->origin, cs->areanum, goal);
  return num + 1;
}

// ---------------------------------------------------------------- goal states

botGoalState_t *BotGoalStateForHandle(int handle) {
  if (handle <= 0 || handle > MAX_GOALSTATES) {
    botimport.Print(PRT_FATAL, "goal state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botgoalstates[handle]) {
    botimport.Print(PRT_FATAL, "invalid goal state %d\n", handle);
    return nullptr;
  }
  return botgoalstates[handle];
}

// Clears both pointers after releasing, so a second call does nothing. The index refers to
// positions in the configuration, so the two are dropped together.
static void BotReleaseItemWeights(botGoalState_t *gs) {
  if (gs->itemweightconfig) {
    ReleaseWeightConfig(gs->itemweightconfig);
  }
  if (gs->itemweightindex) {
    BotMemoryFree(gs->itemweightindex);
  }
  gs->itemweightconfig = nullptr;
  gs->itemweightindex = nullptr;
}

int BotLoadItemWeights(int goalstate, const char *filename) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return BL_ITEM_WEIGHTS;
  }
  // A second load replaces the first; its index array is not kept twice.
  BotReleaseItemWeights(gs);
  // The old weights are already gone at this point: a failed load leaves the bot with none, and it
  // chooses no items until a later load succeeds.
  gs->itemweightconfig = LoadWeightFile(filename);
  if (!gs->itemweightconfig) {
    botimport.Print(PRT_FATAL, "couldn't load weights\n");
    return BL_ITEM_WEIGHTS;
  }
  // Without item kinds there is nothing to index. The weights stay loaded and are released with
  // the state, but the missing index keeps the choice from using them.
  if (!itemconfig) {
    return BL_ITEM_WEIGHTS;
  }
  gs->itemweightindex = BotMakeItemWeightIndex(gs->itemweightconfig);
  return BL_OK;
}

void BotFreeItemWeights(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (gs) {
    BotReleaseItemWeights(gs);
  }
}

// Needs weights loaded in all three states, the child included. If any is missing, nothing
// happens.
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child) {
  botGoalState_t *p1 = BotGoalStateForHandle(parent1);
  botGoalState_t *p2 = BotGoalStateForHandle(parent2);
  botGoalState_t *c = BotGoalStateForHandle(child);
  if (p1 && p2 && c && p1->itemweightconfig && p2->itemweightconfig && c->itemweightconfig) {
    CrossWeightConfigs(p1->itemweightconfig, p2->itemweightconfig, c->itemweightconfig);
  }
}

void BotGoalFuzzyLogicNop(int goalstate, void *unused) {
  (void)goalstate;
  (void)unused;
}

// The range is accepted but not used. The mutation works on this bot's configuration in place.
void BotMutateGoalFuzzyLogic(int goalstate, float range) {
  (void)range;
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (gs && gs->itemweightconfig) {
    MutateWeightConfig(gs->itemweightconfig);
  }
}

// Takes the lowest free slot, so freed handles are used again. Returns 0 when all are taken.
int BotAllocGoalState(int client) {
  for (int i = 1; i <= MAX_GOALSTATES; i++) {
    if (!botgoalstates[i]) {
      botgoalstates[i] = (botGoalState_t *)BotMemoryAllocCleared(sizeof(botGoalState_t));
      botgoalstates[i]->client = client;
      return i;
    }
  }
  return 0;
}

void BotFreeGoalState(int handle) {
  if (handle <= 0 || handle > MAX_GOALSTATES) {
    botimport.Print(PRT_FATAL, "goal state handle %d out of range\n", handle);
    return;
  }
  if (!botgoalstates[handle]) {
    botimport.Print(PRT_FATAL, "invalid goal state handle %d\n", handle);
    return;
  }
  BotReleaseItemWeights(botgoalstates[handle]);
  BotMemoryFree(botgoalstates[handle]);
  botgoalstates[handle] = nullptr;
}

// Must run before the level items are built and before item weights are loaded, as both need the
// configuration. On failure the dropped weight variable is not set up.
int BotSetupGoals(void) {
  g_gametype = BotLibIntegerPart(LibVarGetOrCreateValue("g_gametype", "0"));
  itemconfig = BotReadItemConfig(LibVarGetOrCreateString("itemconfig", "items.c"));
  if (!itemconfig) {
    botimport.Print(PRT_FATAL, "couldn't load item config\n");
    return BL_ITEM_CONFIG;
  }
  droppedweight = LibVarGetOrCreate("droppedweight", "1000");
  return BL_OK;
}

void BotShutdownGoals(void) {
  // The configuration lies in the engine's hunk, so the pointer is only forgotten, not freed. The
  // pool, the map lists and the goal states are this code's own allocations and are freed one by
  // one.
  itemconfig = nullptr;
  BotFreeLevelItemPool();
  BotFreeMapInfo();
  for (int i = 1; i <= MAX_GOALSTATES; i++) {
    if (botgoalstates[i]) {
      BotFreeGoalState(i);
    }
  }
  droppedweight = nullptr;
}

// ---------------------------------------------------------------- goal stack

void BotDumpGoalStack(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  for (int i = 1; i <= gs->goalstacktop; i++) {
    char name[32];
    name[0] = '\0';
    BotGoalName(gs->goalstack[i].number, name, sizeof(name));
    Log_Write("%d: %s", i, name);
  }
}

void BotPushGoal(int goalstate, const botGoal_t *goal) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  // The top index points at the current goal and 0 means empty, so slot 0 is never used and the
  // stack holds one goal fewer than MAX_GOALSTACK. A push on a full stack is dropped and the goals
  // already there are logged.
  if (gs->goalstacktop >= MAX_GOALSTACK - 1) {
    botimport.Print(PRT_ERROR, "goal heap overflow\n");
    BotDumpGoalStack(goalstate);
    return;
  }
  gs->goalstacktop++;
  memcpy(&gs->goalstack[gs->goalstacktop], goal, sizeof(botGoal_t));
}

void BotPopGoal(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (gs && gs->goalstacktop > 0) {
    gs->goalstacktop--;
  }
}

void BotEmptyGoalStack(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (gs) {
    gs->goalstacktop = 0;
  }
}

int BotGetTopGoal(int goalstate, botGoal_t *goal) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs || !gs->goalstacktop) {
    return 0;
  }
  memcpy(goal, &gs->goalstack[gs->goalstacktop], sizeof(botGoal_t));
  return 1;
}

// Needs at least two goals: with a top index of 1 the entry below would be the unused slot 0.
int BotGetSecondGoal(int goalstate, botGoal_t *goal) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs || gs->goalstacktop <= 1) {
    return 0;
  }
  memcpy(goal, &gs->goalstack[gs->goalstacktop - 1], sizeof(botGoal_t));
  return 1;
}

// Clears the stack and the avoid list. The item weights, the client and the last reachable area
// are kept.
void BotResetGoalState(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  memset(gs->goalstack, 0, sizeof(gs->goalstack));
  gs->goalstacktop = 0;
  BotResetAvoidGoals(goalstate);
}

// ---------------------------------------------------------------- avoided goals

void BotAvoidGoalFor(botGoalState_t *gs, int number, float seconds) {
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoals[i] == number) {
      gs->avoidgoaltimes[i] = now + seconds;
      return;
    }
  }
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoaltimes[i] < now) {
      gs->avoidgoals[i] = number;
      gs->avoidgoaltimes[i] = now + seconds;
      return;
    }
  }
}

void BotResetAvoidGoals(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
  memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

void BotRemoveFromAvoidGoals(int goalstate, int number) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] >= now) {
      // A time of 0 counts as expired, so the slot is free for reuse although the number is still
      // in it.
      gs->avoidgoaltimes[i] = 0;
      return;
    }
  }
}

// Gives the seconds left, not the end time, and 0 for a goal that is not avoided or whose time has
// run out.
float BotAvoidGoalTime(int goalstate, int number) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return 0;
  }
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] >= now) {
      return gs->avoidgoaltimes[i] - now;
    }
  }
  return 0;
}

// The respawn time of the item's kind, 30 seconds when it has none, never below 10.
static float BotItemRespawnAvoidTime(const levelItem_t *li) {
  float t = itemconfig->iteminfo[li->iteminfo].respawntime;
  if (!t) {
    t = 30;
  }
  if (t < 10) {
    t = 10;
  }
  return t;
}

// A dropped item will not respawn, so it gets a flat 10 seconds. A map item is avoided for about
// as long as it takes to return.
static float BotItemAvoidTime(const levelItem_t *li) {
  return li->timeout ? 10.0f : BotItemRespawnAvoidTime(li);
}

// A negative time asks for the item's own respawn time, and then the number must belong to a
// listed item or nothing is stored. A time of 0 or more is stored as given for any number.
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  if (avoidtime < 0) {
    if (!itemconfig) {
      return;
    }
    const levelItem_t *li = BotLevelItemForNumber(number);
    if (!li) {
      return;
    }
    avoidtime = BotItemRespawnAvoidTime(li);
  }
  BotAvoidGoalFor(gs, number, avoidtime);
}

void BotDumpAvoidGoals(int goalstate) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs) {
    return;
  }
  const float now = AAS_Time();
  for (int i = 0; i < MAX_AVOIDGOALS; i++) {
    if (gs->avoidgoaltimes[i] >= now) {
      char name[32];
      name[0] = '\0';
      BotGoalName(gs->avoidgoals[i], name, sizeof(name));
      Log_Write("avoid goal %s, number %d for %f seconds", name, gs->avoidgoals[i],
                gs->avoidgoaltimes[i] - now);
    }
  }
}

// ---------------------------------------------------------------- goal choice

// The long-term choice and the nearby one differ only in the travel-time limit and in
// the check that a nearby item does not lead away from the long-term goal.
typedef struct {
  int nearby;
  const botGoal_t *ltg;
  float maxtime;
} botItemChoice_t;

// Rates every usable item as weight over travel time and takes the best. On success the item's
// goal is pushed and 1 is returned. With no weights, no known area or no suitable item, it returns
// 0 and leaves the stack alone.
static int BotChooseItemGoal(int goalstate, const vec3_t origin, const int *inventory,
                             int travelflags, const botItemChoice_t *choice) {
  botGoalState_t *gs = BotGoalStateForHandle(goalstate);
  if (!gs || !gs->itemweightconfig) {
    return 0;
  }
  int areanum = services.ReachabilityArea(origin, gs->client);
  // A bot in the air or in an area without ways out is treated as standing in the last good area,
  // so it can still plan.
  if (areanum && AAS_AreaReachability(areanum) > 0) {
    gs->lastreachabilityarea = areanum;
  } else {
    areanum = gs->lastreachabilityarea;
  }
  if (!areanum) {
    return 0;
  }
  // Nothing was built to rate items with: no index, nothing to choose.
  if (!itemconfig || !gs->itemweightindex) {
    return 0;
  }
  // Without a long-term goal to compare with, this large value lets any way back pass.
  int ltt = 99999;
  if (choice->nearby && choice->ltg) {
    ltt = services.AreaTravelTime(areanum, origin, choice->ltg->areanum, travelflags);
  }
  levelItem_t *best = nullptr;
  float bestweight = 0;
  for (levelItem_t *li = levelitems; li; li = li->next) {
    if (!BotGoalItemAllowed(li) || (li->flags & IFL_NOTBOT) || !li->goalareanum) {
      continue;
    }
    // An untied item has no entity in the world that was seen, so there may be nothing to fetch.
    // Roam spots never need an entity.
    if (!(li->flags & IFL_ROAM) && !li->entitynum) {
      continue;
    }
    const int w = gs->itemweightindex[itemconfig->iteminfo[li->iteminfo].number];
    if (w < 0) {
      continue;
    }
    float weight = EvaluateWeightRandomised(inventory, gs->itemweightconfig, w);
    if (li->timeout) {
      weight += droppedweight ? droppedweight->value : 1000.0f;
    }
    if (li->flags & IFL_ROAM) {
      weight *= li->weight;
    }
    // Written as a negated test so that a weight that is not a number is rejected along with zero
    // and negative ones. The travel and value tests below follow the same form.
    if (!(weight > 0)) {
      continue;
    }
    const int t = services.AreaTravelTime(areanum, origin, li->goalareanum, travelflags);
    // A travel time of 0 means no route, and skipping it here also keeps the division below from
    // dividing by zero.
    if (!(t > 0)) {
      continue;
    }
    if (choice->nearby && !((float)t < choice->maxtime)) {
      continue;
    }
    // Still avoided for longer than most of the way there.
    if ((double)BotAvoidGoalTime(goalstate, li->number) - 0.009 * (double)t > 0) {
      continue;
    }
    // Near items can beat heavier ones: weight 50 at travel time 200 rates 25, while weight 120 at
    // travel time 600 rates only 20.
    const float value = (float)((double)weight * 100.0 / (double)(float)t);
    // Strictly better is required, so on a tie the item earlier in the list wins. This test also
    // comes before the route search below, which is then done only for items that would win.
    if (!(value > bestweight)) {
      continue;
    }
    if (choice->nearby) {
      int backtime = 0;
      // Dropped items skip the detour test, as their way back stays 0.
      if (!li->timeout && choice->ltg) {
        backtime = services.AreaTravelTime(li->goalareanum, li->goalorigin, choice->ltg->areanum,
                                           travelflags);
      }
      // From the item, the long-term goal may be no further than it is from the bot now. If the
      // direct way takes 300, an item with 350 left to go is rejected and one with 280 is
      // accepted.
      if (backtime > ltt) {
        continue;
      }
    }
    bestweight = value;
    best = li;
  }
  if (!best) {
    return 0;
  }
  botGoal_t goal;
  // Clears whatever the fill function does not set, so no stray bytes end up on the stack.
  memset(&goal, 0, sizeof(goal));
  BotGoalFromLevelItem(best, &goal);
  goal.flags = GFL_ITEM;
  if (best->flags & IFL_ROAM) {
    goal.flags |= GFL_ROAM;
  }
  if (best->timeout) {
    goal.flags |= GFL_DROPPED;
  }
  // Avoiding the chosen item at once makes the next choice look elsewhere instead of picking the
  // same one again.
  BotAvoidGoalFor(gs, best->number, BotItemAvoidTime(best));
  BotPushGoal(goalstate, &goal);
  return 1;
}

int BotChooseLongTermItemGoal(int goalstate, const vec3_t origin, const int *inventory,
                              int travelflags) {
  const botItemChoice_t choice = {0, nullptr, 0};
  return BotChooseItemGoal(goalstate, origin, inventory, travelflags, &choice);
}

int BotChooseNearbyItemGoal(int goalstate, const vec3_t origin, const int *inventory,
                            int travelflags, const botGoal_t *ltg, float maxtime) {
  const botItemChoice_t choice = {1, ltg, maxtime};
  return BotChooseItemGoal(goalstate, origin, inventory, travelflags, &choice);
}

// Grows the goal's box by the bot's standing box and tests the bot's origin against the result,
// which is the same as testing whether the two boxes meet. If a goal reaches 8 units up an axis
// and the bot's box starts at -15, the bot touches it up to 23 units away. Exact contact counts.
int BotTouchingGoal(const vec3_t origin, const botGoal_t *goal) {
  vec3_t boxmins, boxmaxs;
  AAS_PresenceTypeBoundingBox(PRES_NORMAL, boxmins, boxmaxs);
  for (int i = 0; i < 3; i++) {
    if (origin[i] < goal->origin[i] + goal->mins[i] - boxmaxs[i]) {
      return 0;
    }
    if (origin[i] > goal->origin[i] + goal->maxs[i] - boxmins[i]) {
      return 0;
    }
  }
  return 1;
}

// Tells whether the bot has a clear view of an item goal whose entity is no longer being updated,
// a sign that the item is gone. View angles play no part, so the bot need not face the spot.
int BotItemGoalSeenButAbsent(int viewer, const vec3_t eye, const vec3_t viewangles,
                             const botGoal_t *goal) {
  (void)viewangles;
  if (!(goal->flags & GFL_ITEM)) {
    return 0;
  }
  vec3_t corner;
  VectorAdd(goal->origin, goal->mins, corner);
  const vec3_t point = {0, 0, 0};
  // The box is a single point, so this is a plain line of sight to the goal box's lower corner.
  // Only solid contents block it, and the viewer's own entity is passed over.
  const botTrace_t trace = AAS_Trace(eye, point, point, corner, viewer, CONTENTS_SOLID);
  if (trace.fraction < 1) {
    return 0;
  }
  // A goal without an entity, such as a roam spot, has no update time to judge by.
  if (goal->entitynum <= 0) {
    return 0;
  }
  aasEntityInfo_t entinfo;
  services.EntityInfo(goal->entitynum, &entinfo);
  // Half a second without an update counts as absent. An item in view that was updated 0.2 seconds
  // ago is still taken to be there.
  return (double)entinfo.lastUpdateTime < (double)AAS_Time() - 0.5;
}

// ---------------------------------------------------------------- export slots
// The game module's arguments arrive untyped; these give them their types. A missing
// name counts as an empty one, a missing output record takes nothing.

static const char *TextOrEmpty(const void *text) { return text ? (const char *)text : ""; }

void Export_BotResetGoalState(int gs) { BotResetGoalState(gs); }
void Export_BotResetAvoidGoals(int gs) { BotResetAvoidGoals(gs); }
void Export_BotRemoveFromAvoidGoals(int gs, int number) { BotRemoveFromAvoidGoals(gs, number); }
void Export_BotPushGoal(int gs, void *goal) {
  if (goal) {
    BotPushGoal(gs, (const botGoal_t *)goal);
  }
}
void Export_BotPopGoal(int gs) { BotPopGoal(gs); }
void Export_BotEmptyGoalStack(int gs) { BotEmptyGoalStack(gs); }
void Export_BotDumpAvoidGoals(int gs) { BotDumpAvoidGoals(gs); }
void Export_BotDumpGoalStack(int gs) { BotDumpGoalStack(gs); }
void Export_BotGoalName(int number, void *name, int size) {
  BotGoalName(number, (char *)name, size);
}
// The goal is fetched into a local first, so the caller's record is written only on success, and
// the result can be asked for without a record. The other getters below work the same way.
int Export_BotGetTopGoal(int gs, void *goal) {
  botGoal_t g;
  if (!BotGetTopGoal(gs, &g)) {
    return 0;
  }
  if (goal) {
    memcpy(goal, &g, sizeof(g));
  }
  return 1;
}
int Export_BotGetSecondGoal(int gs, void *goal) {
  botGoal_t g;
  if (!BotGetSecondGoal(gs, &g)) {
    return 0;
  }
  if (goal) {
    memcpy(goal, &g, sizeof(g));
  }
  return 1;
}
int Export_BotChooseLongTermItemGoal(int gs, void *origin, void *inventory, int travelflags) {
  if (!origin || !inventory) {
    return 0;
  }
  return BotChooseLongTermItemGoal(gs, (const float *)origin, (const int *)inventory, travelflags);
}
// A missing long-term goal is passed on as null, which the choice accepts by leaving out the
// detour test. Origin and inventory are required.
int Export_BotChooseNearbyItemGoal(int gs, void *origin, void *inventory, int travelflags,
                                   void *ltg, float maxtime) {
  if (!origin || !inventory) {
    return 0;
  }
  return BotChooseNearbyItemGoal(gs, (const float *)origin, (const int *)inventory, travelflags,
                                 (const botGoal_t *)ltg, maxtime);
}
int Export_BotTouchingGoal(void *origin, void *goal) {
  if (!origin || !goal) {
    return 0;
  }
  return BotTouchingGoal((const float *)origin, (const botGoal_t *)goal);
}
// The view angles may be null because they are not read.
int Export_BotItemGoalSeenButAbsent(int viewer, void *eye, void *viewangles, void *goal) {
  if (!eye || !goal) {
    return 0;
  }
  return BotItemGoalSeenButAbsent(viewer, (const float *)eye, (const float *)viewangles,
                                  (const botGoal_t *)goal);
}
int Export_BotGetLevelItemGoal(int index, void *name, void *goal) {
  botGoal_t g;
  const int number = BotGetLevelItemGoal(index, TextOrEmpty(name), &g);
  // Only a result of 0 or above means the local goal was filled. At -1 it holds nothing to copy.
  if (number >= 0 && goal) {
    memcpy(goal, &g, sizeof(g));
  }
  return number;
}
int Export_BotGetNextCampSpotGoal(int num, void *goal) {
  botGoal_t g;
  const int next = BotGetNextCampSpotGoal(num, &g);
  if (next && goal) {
    memcpy(goal, &g, sizeof(g));
  }
  return next;
}
int Export_BotGetMapLocationGoal(void *name, void *goal) {
  botGoal_t g;
  const int found = BotGetMapLocationGoal(TextOrEmpty(name), &g);
  if (found && goal) {
    memcpy(goal, &g, sizeof(g));
  }
  return found;
}
int Export_BotLoadItemWeights(int gs, void *filename) {
  return BotLoadItemWeights(gs, TextOrEmpty(filename));
}
