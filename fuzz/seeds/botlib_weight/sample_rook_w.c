// Rook's weapon weights: he would rather keep firing the blaster while he has plenty
// of cells for it.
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
        case 50: return 60;
        default: return 90;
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
        default: return 75;
      }
    }
  }
}
