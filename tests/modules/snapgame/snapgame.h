// The snapshot test module's layout, shared by the module and the tests and benchmark
// that load it: which entity numbers it uses, where it puts them and how they move.
#pragma once

#include <cstdint>

enum {
  SNAP_MAX_ENTITIES = 1016,  // entities the module locates
  SNAP_FIRST_MOVER = 64,     // movers follow the 64 client entities
  SNAP_MAX_MOVERS = 900,
  SNAP_FAR_ALWAYS = 1000,  // in the third room, sent to everyone (SVF_SENDALWAYS)
  SNAP_FAR_PLAIN = 1001,   // beside it without the flag: outside the first room's PVS
  SNAP_DOOR = 1010,        // inline model *1 in the doorway at x = 0; its portal starts shut
  SNAP_GATE = 1011,        // inline model *2 in the doorway at x = 512; its portal stays open
};

// Where mover k rests: half of them in the first room (x < 0), half in the second,
// on a grid of 10 x 14 per room and layer.
inline void SnapMoverBase(int k, float out[3]) {
  const int col = (k / 2) % 10;
  const int row = (k / 20) % 14;
  const int layer = k / 280;
  out[0] = (float)((k & 1 ? 64 : -448) + col * 36);
  out[1] = (float)(-208 + row * 32);
  out[2] = (float)(48 + (layer % 3) * 48);
}

// The height a mover bobs to above its rest at a level time: a new value every frame
// at 20 or 40 frames per second.
inline float SnapMoverLift(int k, int32_t time) { return (float)(((time >> 3) + k) & 15); }

// Where the player of slot n stands (and looks from): the first room, eight to a row.
inline void SnapPlayerOrigin(int n, float out[3]) {
  out[0] = (float)(-424 + (n % 8) * 24);
  out[1] = (float)(-100 + (n / 8) * 24);
  out[2] = 40.0f;
}
