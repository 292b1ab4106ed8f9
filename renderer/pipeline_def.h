// The drawing state of one pipeline as the front end asks for it: a fixed record of
// eleven 32-bit fields that the back end compares as a whole to find its pipelines.
// The front end fills shader_kind, state_flags, cull_mode, depth_bias, mirrored,
// fogged and msaa_discard; the other fields are the back end's own.
#pragma once

#include <stdint.h>

typedef struct {
  uint32_t shader_kind;     // picks the shader modules and the vertex layout
  uint32_t state_flags;     // blend codes, depth write/test/compare, polygon mode, alpha test
  uint32_t cull_mode;       // 0 front-sided, 1 back-sided, 2 two-sided
  uint32_t depth_bias;      // non-zero enables depth bias
  uint32_t mirrored;        // non-zero swaps the culled face
  uint32_t stencil_shadow;  // 0 none, 1 shadow-volume edges, 2 darkening quad
  uint32_t topology;        // 0 triangle list, 1 strip, 2 line list, 3 point list
  uint32_t fogged;          // non-zero picks the fogged modules
  uint32_t line_thickness;  // 0 means 1.0
  uint32_t light_absolute;  // light kinds only
  uint32_t msaa_discard;    // permits the multisample discard modes
} vk_pipeline_def_t;

static_assert(sizeof(vk_pipeline_def_t) == 44, "the pipeline definition is 44 bytes");
