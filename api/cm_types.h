// Collision records the game modules share with the engine: planes, trace results,
// content and surface flags. Their byte layouts cross the module boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/base.h"

// Plane types: 0..2 axial (normal exactly 1.0 on x, y or z), 3 anything else.
#define PLANE_X 0
#define PLANE_Y 1
#define PLANE_Z 2
#define PLANE_NON_AXIAL 3

typedef struct plane_s {
  vec3_t normal;
  float dist;
  uint8_t type;
  uint8_t signbits;  // bit i set when normal[i] < 0
  uint8_t pad[2];
} plane_t;
static_assert(sizeof(plane_t) == 20, "plane_t is part of the module ABI");
static_assert(offsetof(plane_t, dist) == 12 && offsetof(plane_t, type) == 16 &&
                  offsetof(plane_t, signbits) == 17,
              "plane_t field offsets");

// The result of a swept box, point or capsule trace.
typedef struct {
  qboolean allSolid;    // the whole move lies in a solid; plane unset
  qboolean startSolid;  // the start lies in a solid
  float fraction;       // part of the move completed; 1 = nothing hit
  vec3_t endPos;
  plane_t plane;        // the surface hit
  int32_t surfaceFlags;
  int32_t contents;     // of the brush or patch hit
  int32_t entityNum;    // filled by the server
} traceResult_t;
typedef traceResult_t trace_t;
static_assert(sizeof(traceResult_t) == 56, "traceResult_t is part of the module ABI");
static_assert(offsetof(traceResult_t, fraction) == 8 && offsetof(traceResult_t, endPos) == 12 &&
                  offsetof(traceResult_t, plane) == 24 &&
                  offsetof(traceResult_t, surfaceFlags) == 44 &&
                  offsetof(traceResult_t, contents) == 48 &&
                  offsetof(traceResult_t, entityNum) == 52,
              "traceResult_t field offsets");

// Content flags of brushes and patches (from their shaders).
#define CONTENTS_SOLID 0x1
#define CONTENTS_LAVA 0x8
#define CONTENTS_SLIME 0x10
#define CONTENTS_WATER 0x20
#define CONTENTS_FOG 0x40
#define CONTENTS_AREAPORTAL 0x8000
#define CONTENTS_PLAYERCLIP 0x10000
#define CONTENTS_MONSTERCLIP 0x20000
#define CONTENTS_ORIGIN 0x1000000
#define CONTENTS_BODY 0x2000000  // also what a capsule or sphere hit reports
#define CONTENTS_CORPSE 0x4000000
#define CONTENTS_DETAIL 0x8000000
#define CONTENTS_STRUCTURAL 0x10000000
#define CONTENTS_TRANSLUCENT 0x20000000
#define CONTENTS_TRIGGER 0x40000000
#define CONTENTS_NODROP 0x80000000u

// Surface flags of brush sides and patches.
#define SURF_NODAMAGE 0x1
#define SURF_SLICK 0x2
#define SURF_SKY 0x4
#define SURF_LADDER 0x8
#define SURF_NOIMPACT 0x10
#define SURF_NOMARKS 0x20
#define SURF_FLESH 0x40
#define SURF_NODRAW 0x80
#define SURF_HINT 0x100
#define SURF_NOLIGHTMAP 0x400
#define SURF_POINTLIGHT 0x800
#define SURF_METALSTEPS 0x1000
#define SURF_NOSTEPS 0x2000
#define SURF_NONSOLID 0x4000
#define SURF_LIGHTFILTER 0x8000
#define SURF_ALPHASHADOW 0x10000
#define SURF_NODLIGHT 0x20000
