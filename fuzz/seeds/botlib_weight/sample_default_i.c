// Item weights of the default character: any item is worth a detour, health and armour
// most while the bot is low on them.
// The sample game module's bot inventory: the slots of the integer array the weight
// files test. Slot 0 stays unused.
#define INVENTORY_HEALTH     1  // health points
#define INVENTORY_ARMOR      2  // armour points
#define INVENTORY_BLASTER    3  // 1 when the bot carries the blaster
#define INVENTORY_LAUNCHER   4  // 1 when the bot carries the launcher
#define INVENTORY_CELLS      5  // blaster ammunition
#define INVENTORY_ROCKETS    6  // launcher ammunition

weight "item_health"
{
  switch (INVENTORY_HEALTH)
  {
    case 50: return 60;
    case 100: return 30;
    default: return 8;
  }
}

weight "item_health_mega"
{
  switch (INVENTORY_HEALTH)
  {
    case 150: return 80;
    default: return 20;
  }
}

weight "item_armor"
{
  switch (INVENTORY_ARMOR)
  {
    case 50: return 50;
    case 100: return 25;
    default: return 8;
  }
}

weight "weapon_blaster"
{
  switch (INVENTORY_BLASTER)
  {
    case 1: return 70;
    default: return 5;
  }
}

weight "weapon_launcher"
{
  switch (INVENTORY_LAUNCHER)
  {
    case 1: return 80;
    default: return 5;
  }
}

weight "item_cells"
{
  switch (INVENTORY_CELLS)
  {
    case 50: return 20;
    default: return 4;
  }
}

weight "item_rockets"
{
  switch (INVENTORY_ROCKETS)
  {
    case 20: return 25;
    default: return 4;
  }
}
