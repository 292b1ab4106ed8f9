// The operator commands the level needs: starting a map and listing the world sectors.
#include "server/sv_local.h"

static void SV_Map_f(void) {
  const char *map = Cmd_Argv(1);
  if (!map[0]) {
    Com_Printf("Usage: map <mapname>\n");
    return;
  }
  char expanded[MAX_YPATH];
  Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
  if (FS_ReadFile(expanded, nullptr) == -1) {
    Com_Printf("Can't find map %s\n", expanded);
    return;
  }
  char mapname[MAX_YPATH];
  Y_strncpyz(mapname, map, sizeof(mapname));
  SV_SpawnLevel(mapname, false);
}

void SV_RegisterOperatorCommands(void) {
  static bool registered;
  if (registered) {
    return;
  }
  registered = true;
  Cmd_AddCommand("map", SV_Map_f);
  Cmd_AddCommand("sectorlist", SV_SectorList_f);
}
