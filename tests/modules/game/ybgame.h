// The sample server game module's layout, shared by its native and bytecode builds and
// the tests that load it: how many entities it locates, which ones it moves, how its
// players walk and how its bots are kept.
#pragma once

enum {
  YB_MAX_ENTITIES = 104,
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
  // Bots: the level's items are entities from 72 on, boxes of 15 each way.
  YB_FIRST_ITEM = 72,
  YB_MAX_ITEMS = 32,
  YB_ITEM_HALF = 15,
  YB_ET_PLAYER = 1,  // entity types the library is told
  YB_ET_ITEM = 2,
  YB_NAME_SIZE = 32,
  YB_TEXT_SIZE = 256,
  YB_INVENTORY = 256,  // the inventory the library weighs items by (all zero)
  // The characteristics of a bot character the module reads (botfiles/bots/chars.h).
  YB_CHAR_ITEMWEIGHTS = 2,
  YB_CHAR_CHAT_FILE = 4,
  YB_CHAR_CHAT_NAME = 5,
  // Routes the module's walking can follow: walks, crouches, barrier jumps, jumps,
  // drops off ledges, through air.
  YB_TRAVEL_FLAGS = 0x8009E,
  YB_GOAL_MSEC = 10000,  // a goal not reached in this time is given up for another
};
// Units per second for each unit of a movement stick (127 gives 317.5).
#define YB_SPEED_SCALE 2.5f
