// The sample weapons and what they fire. The weapon names are the entries of the
// weapon weight files; the numbers are the game module's weapon numbers.
// The sample game module's bot inventory: the slots of the integer array the weight
// files test. Slot 0 stays unused.
#define INVENTORY_HEALTH     1  // health points
#define INVENTORY_ARMOR      2  // armour points
#define INVENTORY_BLASTER    3  // 1 when the bot carries the blaster
#define INVENTORY_LAUNCHER   4  // 1 when the bot carries the launcher
#define INVENTORY_CELLS      5  // blaster ammunition
#define INVENTORY_ROCKETS    6  // launcher ammunition

weaponinfo
{
  number 1
  name "Blaster"
  model "models/weapons/blaster.md3"
  level 1
  weaponindex 1
  flags 0
  projectile "bolt"
  numprojectiles 1
  hspread 0
  vspread 0
  speed 1800
  acceleration 0
  recoil {0, 0, 0}
  offset {0, 0, 0}
  angleoffset {0, 0, 0}
  extrazvelocity 0
  ammoamount 1
  ammoindex INVENTORY_CELLS
  activate 200
  reload 150
  spinup 0
  spindown 0
}

weaponinfo
{
  number 2
  name "Launcher"
  model "models/weapons/launcher.md3"
  level 2
  weaponindex 2
  flags 0
  projectile "rocket"
  numprojectiles 1
  hspread 0
  vspread 0
  speed 900
  acceleration 0
  recoil {-2, 0, 0}
  offset {8, 0, -4}
  angleoffset {0, 0, 0}
  extrazvelocity 0
  ammoamount 1
  ammoindex INVENTORY_ROCKETS
  activate 400
  reload 800
  spinup 0
  spindown 0
}

projectileinfo
{
  name "bolt"
  model "models/shots/bolt.md3"
  flags 0
  gravity 0
  damage 15
  radius 0
  visdamage 15
  damagetype 1
  healthinc 0
  push 0
  detonation 0
  bounce 0
  bouncefric 0
  bouncestop 0
}

projectileinfo
{
  name "rocket"
  model "models/shots/rocket.md3"
  flags 0
  gravity 0
  damage 100
  radius 120
  visdamage 100
  damagetype 2
  healthinc 0
  push 1
  detonation 0
  bounce 0
  bouncefric 0
  bouncestop 0
}
