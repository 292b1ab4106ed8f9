// Rook's weapon weights: he would rather keep firing the blaster while he has plenty
// of cells for it.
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
