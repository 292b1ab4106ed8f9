#version 450
#extension GL_GOOGLE_include_directive : require
// Generic vertex module: NUM_TEX textures, USE_CL a colour per texture, USE_ENV an
// environment-mapped first coordinate, USE_FOG the fog coordinate.
#if USE_ENV || USE_FOG
#include "common.glsl"
#endif

layout(push_constant) uniform Transform { mat4 mvp; };

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec4 in_color0;
#if !USE_ENV
layout(location = 2) in vec2 in_tex_coord0;
#endif
#if NUM_TEX >= 2
layout(location = 3) in vec2 in_tex_coord1;
#endif
#if NUM_TEX >= 3
layout(location = 4) in vec2 in_tex_coord2;
#endif
#if USE_ENV
layout(location = 5) in vec3 in_normal;
#endif
#if USE_CL
layout(location = 6) in vec4 in_color1;
#if NUM_TEX >= 3
layout(location = 7) in vec4 in_color2;
#endif
#endif

layout(location = 0) out vec4 frag_color0;
layout(location = 1) out vec2 frag_tex_coord0;
#if NUM_TEX >= 2
layout(location = 2) out vec2 frag_tex_coord1;
#endif
#if NUM_TEX >= 3
layout(location = 3) out vec2 frag_tex_coord2;
#endif
#if USE_FOG
layout(location = 4) out vec2 fog_tex_coord;
#endif
#if USE_CL
layout(location = 5) out vec4 frag_color1;
#if NUM_TEX >= 3
layout(location = 6) out vec4 frag_color2;
#endif
#endif

out gl_PerVertex { vec4 gl_Position; };

void main() {
  gl_Position = mvp * vec4(in_position, 1.0);
  frag_color0 = in_color0;
#if USE_ENV
  vec3 viewer = normalize(eyePos.xyz - in_position);
  float d = dot(in_normal, viewer);
  vec2 r = 2.0 * d * in_normal.yz - viewer.yz;
  frag_tex_coord0 = vec2(0.5 + 0.5 * r.x, 0.5 - 0.5 * r.y);
#else
  frag_tex_coord0 = in_tex_coord0;
#endif
#if NUM_TEX >= 2
  frag_tex_coord1 = in_tex_coord1;
#endif
#if NUM_TEX >= 3
  frag_tex_coord2 = in_tex_coord2;
#endif
#if USE_CL
  frag_color1 = in_color1;
#if NUM_TEX >= 3
  frag_color2 = in_color2;
#endif
#endif
#if USE_FOG
  fog_tex_coord = fog_coord(in_position);
#endif
}
