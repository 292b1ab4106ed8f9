#version 450
// One direction of the separable blur: three taps weighted 0.3125, 0.375, 0.3125.
layout(constant_id = 0) const float texoffset_x = 0.0;
layout(constant_id = 1) const float texoffset_y = 0.0;
layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;
void main() {
  vec2 o = vec2(texoffset_x, texoffset_y);
  vec3 c = 0.375 * texture(texture0, frag_tex_coord).rgb +
           0.3125 * texture(texture0, frag_tex_coord + o).rgb +
           0.3125 * texture(texture0, frag_tex_coord - o).rgb;
  out_color = vec4(c, 1.0);
}
