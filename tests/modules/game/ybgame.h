// The sample server game module's layout, shared by its native and bytecode builds and
// the tests that load it: how many entities it locates, which ones it moves, and how
// its players walk.
#pragma once

enum {
  YB_MAX_ENTITIES = 72,
  YB_MOVER = 64,        // a solid box the module moves along x every frame
  YB_DOOR = 65,         // the map's first inline model
  YB_FIRST_MODEL = 65,  // entities from here on hold the map's inline models in order
  YB_MOVER_HALF = 16,   // the mover's half size
  YB_TOKEN_SIZE = 64,
  // Players start on a grid of 8 columns in the first room, feet 40 units up.
  YB_SPAWN_X = -384,
  YB_SPAWN_Y = -192,
  YB_SPAWN_Z = 64,
  YB_SPAWN_GAP = 48,
  YB_MASK = 0x2010001,  // solid, player clip and bodies
  YB_STEP = 18,         // the highest ledge a walking player climbs
  YB_GRAVITY = 800,     // units per second per second
  YB_JUMP_SPEED = 270,  // units per second
  YB_MAX_MSEC = 200,    // the longest step one user command moves
};
// Units per second for each unit of a movement stick (127 gives 317.5).
#define YB_SPEED_SCALE 2.5f
