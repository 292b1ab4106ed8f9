#version 450
// Keeps the texels bright enough to bloom.
layout(constant_id = 3) const float threshold = 0.6;
layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;
void main() {
  vec3 c = texture(texture0, frag_tex_coord).rgb;
  out_color = (c.r >= threshold || c.g >= threshold || c.b >= threshold) ? vec4(c, 1.0)
                                                                          : vec4(0.0);
}
