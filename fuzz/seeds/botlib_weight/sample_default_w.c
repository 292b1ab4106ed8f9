// Weapon weights of the default character: a weapon is worth firing only with
// ammunition for it; the launcher over the blaster.
// The sample game module's bot inventory: the slots of the integer array the weight
// files test. Slot 0 stays unused.
#define INVENTORY_HEALTH     1  // health points
#define INVENTORY_ARMOR      2  // armour points
#define INVENTORY_BLASTER    3  // 1 when the bot carries the blaster
#define INVENTORY_LAUNCHER   4  // 1 when the bot carries the launcher
#define INVENTORY_CELLS      5  // blaster ammunition
#define INVENTORY_ROCKETS    6  // launcher ammunition

weight "Blaster"
{
  switch (INVENTORY_BLASTER)
  {
    case 1: return 0;
    default:
    {
      switch (INVENTORY_CELLS)
      {
        case 1: return 0;
        default: return 40;
      }
    }
  }
}

weight "Launcher"
{
  switch (INVENTORY_LAUNCHER)
  {
    case 1: return 0;
    default:
    {
      switch (INVENTORY_ROCKETS)
      {
        case 1: return 0;
        default: return 70;
      }
    }
  }
}
