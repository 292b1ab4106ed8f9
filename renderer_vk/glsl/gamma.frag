#version 450
// The picture to the screen: greyscale, gamma, overbright scale and ordered dither.
layout(constant_id = 0) const float gamma = 1.0;
layout(constant_id = 1) const float obScale = 2.0;
layout(constant_id = 2) const float greyscale = 0.0;
layout(constant_id = 5) const int ditherMode = 0;
layout(constant_id = 6) const int depth_r = 255;
layout(constant_id = 7) const int depth_g = 255;
layout(constant_id = 8) const int depth_b = 255;
layout(set = 0, binding = 0) uniform sampler2D texture0;
layout(location = 0) in vec2 frag_tex_coord;
layout(location = 0) out vec4 out_color;

const int dither[64] = int[64](
    0, 32, 8, 40, 2, 34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
    12, 44, 4, 36, 14, 46, 6, 38, 60, 28, 52, 20, 62, 30, 54, 22,
    3, 35, 11, 43, 1, 33, 9, 41, 51, 19, 59, 27, 49, 17, 57, 25,
    15, 47, 7, 39, 13, 45, 5, 37, 63, 31, 55, 23, 61, 29, 53, 21);

float dither_channel(float v, float levels, float limit) {
  float scaled = v * levels;
  float whole = floor(scaled);
  if (scaled - whole >= limit) whole += 1.0;
  return whole / levels;
}

void main() {
  vec3 c = texture(texture0, frag_tex_coord).rgb;
  if (greyscale != 0.0) {
    float grey = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = greyscale == 1.0 ? vec3(grey) : mix(c, vec3(grey), greyscale);
  }
  if (gamma != 1.0) c = pow(c, vec3(gamma));
  c *= obScale;
  if (ditherMode == 1) {
    ivec2 p = ivec2(gl_FragCoord.xy) & 7;
    float limit = (float(dither[p.x + 8 * p.y]) + 0.5) / 64.0;
    c = vec3(dither_channel(c.r, float(depth_r), limit), dither_channel(c.g, float(depth_g), limit),
             dither_channel(c.b, float(depth_b), limit));
  }
  out_color = vec4(c, 1.0);
}
