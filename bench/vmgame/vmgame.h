// The game-like benchmark module: what a server game spends a frame on, per entity a
// copy of its 208-byte record, a few vector operations, a trace and a link, both as
// bytecode (vmgame.asm) and native (vmgame.cpp); and the engine side of its two system
// calls, shared by the benchmarks that load it.
#pragma once

#include <cstdint>
#include <cstring>

enum {
  VG_RUN = 0,  // a0 frames over 64 entities set up afresh; returns the sum of the areas
};
enum {
  VGTRAP_TRACE = 1,  // (trace, start, end, passEntity): stops half way below z = 0
  VGTRAP_LINK = 2,   // (entity): stores the entity's area from its origin
};

#define VG_ENTITIES 64
#define VG_RECORD 208
#define VG_TRACE 20

// The two calls on engine pointers; a bytecode module's addresses are translated (and
// range-checked) by the caller.
static inline intptr_t VG_Trace(uint8_t *trace, const uint8_t *start, const uint8_t *end) {
  float s[3], e[3], out[4];
  memcpy(s, start, 12);
  memcpy(e, end, 12);
  out[0] = e[2] < 0.0f ? 0.5f : 1.0f;
  for (int k = 0; k < 3; k++) out[1 + k] = s[k] + (e[k] - s[k]) * out[0];
  memcpy(trace, out, 16);
  const int32_t hit = out[0] < 1.0f ? 0 : 1023;
  memcpy(trace + 16, &hit, 4);
  return 0;
}
static inline intptr_t VG_Link(uint8_t *ent) {
  float o[2];
  memcpy(o, ent + 4, 8);
  const int32_t area = ((int32_t)o[0] ^ (int32_t)o[1]) & 15;
  memcpy(ent + 204, &area, 4);
  return 0;
}
