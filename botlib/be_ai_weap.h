// Weapons: the weapon and projectile configuration read once at setup, and per-bot
// weapon states that rate weapons with the bot's weapon weights.
#pragma once

#include "api/botlib_abi.h"
#include "botlib/be_ai_weight.h"

#define MAX_WEAPONSTATES 64

typedef struct {
  int32_t numWeapons;      // weapon slots, "max_weaponinfo"
  int32_t numProjectiles;  // projectiles read
  projectileInfo_t *projectileInfo;
  weaponInfo_t *weaponInfo;  // indexed by the weapon's number
} weaponConfig_t;

typedef struct {
  weightConfig_t *weaponWeightConfig;
  int32_t *weaponWeightIndex;  // per weapon slot: its weight entry, or -1
} weaponState_t;

int BotSetupWeapons(void);
void BotShutdownWeapons(void);

int BotChooseBestFightWeapon(int weaponState, const int *inventory);
void BotGetWeaponInfo(int weaponState, int weapon, weaponInfo_t *weaponInfo);
int BotLoadWeaponWeights(int weaponState, const char *fileName);
int BotAllocWeaponState(void);
void BotFreeWeaponState(int weaponState);
void BotWeaponStateNop(int weaponState);

// The export slots' forms.
int Export_BotChooseBestFightWeapon(int weaponState, void *inventory);
void Export_BotGetWeaponInfo(int weaponState, int weapon, void *weaponInfo);
int Export_BotLoadWeaponWeights(int weaponState, void *fileName);
