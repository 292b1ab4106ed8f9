#version 450
#extension GL_GOOGLE_include_directive : require
// Dynamic-light vertex module; USE_FOG adds the fog coordinate.
#include "common.glsl"
layout(push_constant) uniform Transform { mat4 mvp; };
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec2 in_tex_coord;
layout(location = 2) in vec3 in_normal;
layout(location = 0) out vec2 frag_tex_coord;
layout(location = 1) out vec3 N;
layout(location = 2) out vec4 L;
layout(location = 3) out vec4 V;
#if USE_FOG
layout(location = 4) out vec2 fog_tex_coord;
#endif
out gl_PerVertex { vec4 gl_Position; };
void main() {
  gl_Position = mvp * vec4(in_position, 1.0);
  frag_tex_coord = in_tex_coord;
  N = in_normal;
  L = lightPos - vec4(in_position, 1.0);
  V = eyePos - vec4(in_position, 1.0);
#if USE_FOG
  fog_tex_coord = fog_coord(in_position);
#endif
}
