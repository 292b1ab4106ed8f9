// Weapon weights of the default character: a weapon is worth firing only with
// ammunition for it; the launcher over the blaster.
#include "inv.h"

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
