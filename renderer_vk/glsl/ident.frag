#version 450
#extension GL_GOOGLE_include_directive : require
// Identity-colour fragment module: the texel scaled by one constant.
#include "discard.glsl"
layout(constant_id = 8) const float identity_color = 1.0;
layout(set = 2, binding = 0) uniform sampler2D texture0;
layout(location = 1) in vec2 frag_tex_coord0;
layout(location = 0) out vec4 out_color;
void main() {
  vec4 c = texture(texture0, frag_tex_coord0) * identity_color;
  if (!discard_test(c)) discard;
  out_color = c;
}
