// Nova's item weights: she keeps herself healthy first, and her taste for the rest
// varies from one choice to the next (balance weights).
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
    case 50: return 90;
    case 100: return 50;
    default: return 12;
  }
}

weight "item_health_mega"
{
  switch (INVENTORY_HEALTH)
  {
    case 150: return 110;
    default: return 30;
  }
}

weight "item_armor"
{
  switch (INVENTORY_ARMOR)
  {
    case 100: return balance(45, 30, 60);
    default: return 10;
  }
}

weight "weapon_blaster"
{
  switch (INVENTORY_BLASTER)
  {
    case 1: return balance(50, 40, 60);
    default: return 3;
  }
}

weight "weapon_launcher"
{
  switch (INVENTORY_LAUNCHER)
  {
    case 1: return balance(60, 45, 75);
    default: return 3;
  }
}

weight "item_cells"
{
  switch (INVENTORY_BLASTER)
  {
    case 1: return 5;
    default:
    {
      switch (INVENTORY_CELLS)
      {
        case 50: return 25;
        default: return 5;
      }
    }
  }
}

weight "item_rockets"
{
  switch (INVENTORY_LAUNCHER)
  {
    case 1: return 5;
    default:
    {
      switch (INVENTORY_ROCKETS)
      {
        case 20: return 30;
        default: return 5;
      }
    }
  }
}
