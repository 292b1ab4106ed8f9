#version 450
#extension GL_GOOGLE_include_directive : require
// Fog-only vertex module: position and the fog coordinate.
#include "common.glsl"
layout(push_constant) uniform Transform { mat4 mvp; };
layout(location = 0) in vec3 in_position;
layout(location = 4) out vec2 fog_tex_coord;
out gl_PerVertex { vec4 gl_Position; };
void main() {
  gl_Position = mvp * vec4(in_position, 1.0);
  fog_tex_coord = fog_coord(in_position);
}
