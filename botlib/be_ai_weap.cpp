/*
 * Loads weapon and projectile definitions from a script into one shared table and picks the best
 * weapon for a bot by weighing its inventory. Setup has to succeed before weights are loaded,
 * because the weight lookup of each state is built from the weapon names in that table. Bots refer
 * to their state by a small integer handle, which is checked on its way to the state array.
 * Choosing a weapon then combines the shared table with the state's own weights. Shutdown drops
 * the table and frees the states still in use.
 */
#include "botlib/be_ai_weap.h"

#include <cstddef>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"
#include "common/core/shared.h"

// Ties a script key to the byte offset of a member. The last argument is the element count for
// FT_ARRAY fields and 0 for plain ones.
#define WFIELD(key, member, type, n) {key, (int)offsetof(weaponInfo_t, member), type, n}
// A structDef_t carries no field count, so the row with the null key marks the end.
static const structField_t weaponInfoFields[] = {
    WFIELD("number", number, FT_INT, 0),
    WFIELD("name", name, FT_STRING, 0),
    WFIELD("level", level, FT_INT, 0),
    WFIELD("model", model, FT_STRING, 0),
    WFIELD("weaponindex", weaponindex, FT_INT, 0),
    WFIELD("flags", flags, FT_INT, 0),
    WFIELD("projectile", projectile, FT_STRING, 0),
    WFIELD("numprojectiles", numprojectiles, FT_INT, 0),
    WFIELD("hspread", hspread, FT_FLOAT, 0),
    WFIELD("vspread", vspread, FT_FLOAT, 0),
    WFIELD("speed", speed, FT_FLOAT, 0),
    WFIELD("acceleration", acceleration, FT_FLOAT, 0),
    WFIELD("recoil", recoil, FT_FLOAT | FT_ARRAY, 3),
    WFIELD("offset", offset, FT_FLOAT | FT_ARRAY, 3),
    WFIELD("angleoffset", angleoffset, FT_FLOAT | FT_ARRAY, 3),
    WFIELD("extrazvelocity", extrazvelocity, FT_FLOAT, 0),
    WFIELD("ammoamount", ammoamount, FT_INT, 0),
    WFIELD("ammoindex", ammoindex, FT_INT, 0),
    WFIELD("activate", activate, FT_FLOAT, 0),
    WFIELD("reload", reload, FT_FLOAT, 0),
    WFIELD("spinup", spinup, FT_FLOAT, 0),
    WFIELD("spindown", spindown, FT_FLOAT, 0),
    {nullptr, 0, 0, 0},
};
#undef WFIELD

#define PFIELD(key, member, type) {key, (int)offsetof(projectileInfo_t, member), type, 0}
static const structField_t projectileInfoFields[] = {
    PFIELD("name", name, FT_STRING),
    PFIELD("model", model, FT_STRING),
    PFIELD("flags", flags, FT_INT),
    PFIELD("gravity", gravity, FT_FLOAT),
    PFIELD("damage", damage, FT_INT),
    PFIELD("radius", radius, FT_FLOAT),
    PFIELD("visdamage", visdamage, FT_INT),
    PFIELD("damagetype", damagetype, FT_INT),
    PFIELD("healthinc", healthinc, FT_INT),
    PFIELD("push", push, FT_FLOAT),
    PFIELD("detonation", detonation, FT_FLOAT),
    PFIELD("bounce", bounce, FT_FLOAT),
    PFIELD("bouncefric", bouncefric, FT_FLOAT),
    PFIELD("bouncestop", bouncestop, FT_FLOAT),
    {nullptr, 0, 0, 0},
};
#undef PFIELD

static const structDef_t weaponInfoDef = {(int)sizeof(weaponInfo_t), weaponInfoFields};
static const structDef_t projectileInfoDef = {(int)sizeof(projectileInfo_t),
                                              projectileInfoFields};

static weaponConfig_t *weaponConfig;
// Indexed directly by handle. Slot 0 stays empty, so 0 can report a failed allocation.
static weaponState_t *botWeaponStates[MAX_WEAPONSTATES + 1];

// A limit from its library variable; a negative one is reset to the default.
static int WeaponLimit(const char *name) {
  // Converting a float beyond the int range is undefined, so large values are capped first.
  // 2147483520 is the largest float below 2^31; a setting of 3000000000 therefore yields
  // 2147483520.
  const float f = LibVarGetOrCreateValue(name, "32");
  int value = f > 2147483520.0f ? 2147483520 : (int)f;
  if (value < 0) {
    botimport.Print(PRT_ERROR, "%s = %d\n", name, value);
    LibVarSet(name, "32");
    value = 32;
  }
  return value;
}

// Builds the configuration in a single block laid out as header, projectile array, weapon array.
// Returns null on any parse, range or lookup error, so callers never see a partly resolved table.
static weaponConfig_t *LoadWeaponConfig(const char *fileName) {
  const int maxWeapons = WeaponLimit("max_weaponinfo");
  const int maxProjectiles = WeaponLimit("max_projectileinfo");
  char path[64];
  Y_strncpyz(path, fileName, sizeof(path));
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile(path);
  if (!source) {
    botimport.Print(PRT_ERROR, "couldn't load %s\n", path);
    return nullptr;
  }
  // Limits too large to allocate ask for a size the allocator refuses.
  const uint64_t size = sizeof(weaponConfig_t) + (uint64_t)maxProjectiles * sizeof(projectileInfo_t) +
                        (uint64_t)maxWeapons * sizeof(weaponInfo_t);
  weaponConfig_t *wc =
      (weaponConfig_t *)BotHunkAllocCleared(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size);
  if (!wc) {
    PC_FreeSource(source);
    return nullptr;
  }
  // This is the number of slots, not of weapons read. Weapons sit at their own number, and gaps
  // keep valid at 0 from the cleared allocation.
  wc->numWeapons = maxWeapons;
  wc->projectileInfo = (projectileInfo_t *)(wc + 1);
  // Weapons start after the full projectile capacity: with a limit of 32 they follow 32 projectile
  // slots, even if the script defines only 5.
  wc->weaponInfo = (weaponInfo_t *)(wc->projectileInfo + maxProjectiles);
  scriptToken_t token;
  while (PC_ReadToken(source, &token)) {
    if (!strcmp(token.text, "weaponinfo")) {
      // Parsed into a local first, since the destination slot is known only once the number has
      // been read.
      weaponInfo_t weapon;
      memset(&weapon, 0, sizeof(weapon));
      if (!PC_ReadStructure(source, &weaponInfoDef, &weapon)) {
        goto fail;
      }
      // The unsigned comparison also rejects negatives: -1 becomes 4294967295. With a limit of 32,
      // numbers 0 to 31 pass.
      if ((unsigned)weapon.number >= (unsigned)maxWeapons) {
        botimport.Print(PRT_ERROR, "weapon info number %d out of range in %s\n", weapon.number,
                        path);
        goto fail;
      }
      // A repeated number replaces the earlier definition. The valid mark must follow the copy,
      // which would otherwise overwrite it.
      wc->weaponInfo[weapon.number] = weapon;
      wc->weaponInfo[weapon.number].valid = 1;
    } else if (!strcmp(token.text, "projectileinfo")) {
      // Checked before parsing because the structure is read straight into the next array slot.
      if (wc->numProjectiles >= maxProjectiles) {
        botimport.Print(PRT_ERROR, "more than %d projectiles defined in %s\n", maxProjectiles,
                        path);
        goto fail;
      }
      if (!PC_ReadStructure(source, &projectileInfoDef, &wc->projectileInfo[wc->numProjectiles])) {
        goto fail;
      }
      wc->numProjectiles++;
    } else {
      botimport.Print(PRT_ERROR, "unknown definition %s in %s\n", token.text, path);
      goto fail;
    }
  }
  PC_FreeSource(source);
  // The source is already released, so failures from here on return directly instead of jumping to
  // fail, which would free it again.
  source = nullptr;
  // Projectiles are matched once the whole file is read, so either may come first.
  for (int i = 0; i < wc->numWeapons; i++) {
    weaponInfo_t *weapon = &wc->weaponInfo[i];
    if (!weapon->valid) {
      continue;
    }
    if (!weapon->name[0]) {
      botimport.Print(PRT_ERROR, "weapon %d has no name in %s\n", i, path);
      return nullptr;
    }
    if (!weapon->projectile[0]) {
      botimport.Print(PRT_ERROR, "weapon %s has no projectile in %s\n", weapon->name, path);
      return nullptr;
    }
    int j = 0;
    // The match is case-sensitive, and the first of several projectiles with the same name wins.
    // Reaching numProjectiles means none matched.
    while (j < wc->numProjectiles && strcmp(wc->projectileInfo[j].name, weapon->projectile)) {
      j++;
    }
    if (j == wc->numProjectiles) {
      botimport.Print(PRT_ERROR, "weapon %s uses undefined projectile in %s\n", weapon->name,
                      path);
      return nullptr;
    }
    // Copied by value, so a weapon record handed out later carries its projectile data with it.
    weapon->proj = wc->projectileInfo[j];
  }
  if (!wc->numWeapons) {
    botimport.Print(PRT_WARNING, "no weapon info loaded\n");
  }
  botimport.Print(PRT_MESSAGE, "loaded %s\n", path);
  return wc;
fail:
  // Hunk memory goes with the engine's hunk; the configuration is simply dropped.
  PC_FreeSource(source);
  return nullptr;
}

int BotSetupWeapons(void) {
  weaponConfig = LoadWeaponConfig(LibVarGetOrCreateString("weaponconfig", "weapons.c"));
  if (!weaponConfig) {
    botimport.Print(PRT_FATAL, "couldn't load the weapon config\n");
    return BL_WEAPON_CONFIG;
  }
  return BL_OK;
}

static weaponState_t *BotWeaponStateFromHandle(int handle) {
  if (handle <= 0 || handle > MAX_WEAPONSTATES) {
    botimport.Print(PRT_FATAL, "weapon state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botWeaponStates[handle]) {
    botimport.Print(PRT_FATAL, "invalid weapon state %d\n", handle);
    return nullptr;
  }
  return botWeaponStates[handle];
}

// Nulling both pointers lets this run again on the same state without a double release.
static void BotFreeWeaponWeights(weaponState_t *ws) {
  if (ws->weaponWeightConfig) {
    ReleaseWeightConfig(ws->weaponWeightConfig);
    ws->weaponWeightConfig = nullptr;
  }
  if (ws->weaponWeightIndex) {
    BotMemoryFree(ws->weaponWeightIndex);
    ws->weaponWeightIndex = nullptr;
  }
}

// The old weights go first, so a failed load leaves the state with none and the chooser returns 0.
// The index array is sized and ordered by the current weapon table, so that table must be loaded
// beforehand.
int BotLoadWeaponWeights(int weaponState, const char *fileName) {
  weaponState_t *ws = BotWeaponStateFromHandle(weaponState);
  if (!ws) {
    return BL_WEAPON_WEIGHTS;
  }
  BotFreeWeaponWeights(ws);
  ws->weaponWeightConfig = LoadWeightFile(fileName);
  if (!ws->weaponWeightConfig) {
    botimport.Print(PRT_FATAL, "couldn't load weapon config %s\n", fileName);
    return BL_WEAPON_WEIGHTS;
  }
  if (!weaponConfig) {
    return BL_WEAPON_CONFIG;
  }
  const int n = weaponConfig->numWeapons;
  // Asks for at least one element, so an empty table does not lead to a zero-byte request.
  ws->weaponWeightIndex = (int32_t *)BotMemoryAllocCleared((uint32_t)(n ? n : 1) * sizeof(int32_t));
  for (int i = 0; i < n; i++) {
    ws->weaponWeightIndex[i] = WeightIndexByName(ws->weaponWeightConfig,
                                                 weaponConfig->weaponInfo[i].name);
  }
  return BL_OK;
}

// Returns the number of the highest-scoring weapon, or 0 if the setup is incomplete or nothing
// scores above zero.
int BotChooseBestFightWeapon(int weaponState, const int *inventory) {
  weaponState_t *ws = BotWeaponStateFromHandle(weaponState);
  if (!ws || !weaponConfig || !ws->weaponWeightConfig || !ws->weaponWeightIndex ||
      weaponConfig->numWeapons <= 0) {
    return 0;
  }
  float bestWeight = 0;
  int best = 0;
  for (int i = 0; i < weaponConfig->numWeapons; i++) {
    // Skips empty slots and weapons with no entry in the weight file, marked by a negative index.
    if (!weaponConfig->weaponInfo[i].valid || ws->weaponWeightIndex[i] < 0) {
      continue;
    }
    const float weight = EvaluateWeight(inventory, ws->weaponWeightConfig, ws->weaponWeightIndex[i]);
    // The strict comparison keeps the lowest number on a tie: if weapons 1 to 4 score 10, 50, 50
    // and 20, the result is 2.
    if (weight > bestWeight) {
      bestWeight = weight;
      best = i;
    }
  }
  return best;
}

// Number 0 is refused along with those past the table. On failure the caller's buffer is left
// untouched. An unfilled slot is still copied, so valid tells whether the record is real.
void BotGetWeaponInfo(int weaponState, int weapon, weaponInfo_t *weaponInfo) {
  if (!weaponConfig || weapon < 1 || weapon >= weaponConfig->numWeapons) {
    botimport.Print(PRT_ERROR, "weapon number out of range\n");
    return;
  }
  if (!BotWeaponStateFromHandle(weaponState)) {
    return;
  }
  memcpy(weaponInfo, &weaponConfig->weaponInfo[weapon], sizeof(weaponInfo_t));
}

// Hands out the lowest free handle, or 0 when all slots are taken; handle lookup rejects 0.
int BotAllocWeaponState(void) {
  for (int i = 1; i <= MAX_WEAPONSTATES; i++) {
    if (!botWeaponStates[i]) {
      botWeaponStates[i] = (weaponState_t *)BotMemoryAllocCleared(sizeof(weaponState_t));
      return i;
    }
  }
  return 0;
}

void BotFreeWeaponState(int weaponState) {
  weaponState_t *ws = BotWeaponStateFromHandle(weaponState);
  if (!ws) {
    return;
  }
  // The weights are reachable only through the state, so they must be released before it. Clearing
  // the slot afterwards makes the handle available again.
  BotFreeWeaponWeights(ws);
  BotMemoryFree(ws);
  botWeaponStates[weaponState] = nullptr;
}

void BotWeaponStateNop(int weaponState) { (void)weaponState; }

void BotShutdownWeapons(void) {
  weaponConfig = nullptr;
  for (int i = 1; i <= MAX_WEAPONSTATES; i++) {
    // Tested here because the handle lookup would print a fatal message for each empty slot.
    if (botWeaponStates[i]) {
      BotFreeWeaponState(i);
    }
  }
}

// The Export_ functions take untyped pointers and only cast them; inventory must point to ints
// indexed as the weight file expects.
int Export_BotChooseBestFightWeapon(int weaponState, void *inventory) {
  return BotChooseBestFightWeapon(weaponState, (const int *)inventory);
}
void Export_BotGetWeaponInfo(int weaponState, int weapon, void *weaponInfo) {
  BotGetWeaponInfo(weaponState, weapon, (weaponInfo_t *)weaponInfo);
}
int Export_BotLoadWeaponWeights(int weaponState, void *fileName) {
  return BotLoadWeaponWeights(weaponState, (const char *)fileName);
}
