// The sample server game module's layout, shared by its native and bytecode builds and
// the tests that load it: how many entities it locates, which ones it moves.
#pragma once

enum {
  YB_MAX_ENTITIES = 72,
  YB_MOVER = 64,       // a solid box the module moves along x every frame
  YB_DOOR = 65,        // the map's first inline model
  YB_MOVER_HALF = 16,  // the mover's half size
};
