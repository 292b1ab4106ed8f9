#version 450
// Adds the four blurred levels onto the picture.
layout(constant_id = 4) const float factor = 0.5;
layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(set = 1, binding = 0) uniform sampler2D texture1;
layout(set = 2, binding = 0) uniform sampler2D texture2;
layout(set = 3, binding = 0) uniform sampler2D texture3;
layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;
void main() {
  vec3 s = texture(texture0, frag_tex_coord).rgb + texture(texture1, frag_tex_coord).rgb +
           texture(texture2, frag_tex_coord).rgb + texture(texture3, frag_tex_coord).rgb;
  if (dot(s, s) == 0.0) discard;
  out_color = vec4(s * factor, 0.0);
}
