// The alpha test and its alpha-to-coverage form, shared by the single-texture and
// light fragments.
layout(constant_id = 0) const int alpha_test_func = 0;
layout(constant_id = 1) const float alpha_test_value = 0.0;
layout(constant_id = 3) const int alpha_to_coverage = 0;

// Sharpens the alpha edge by the texel footprint so coverage follows the texture.
float correct_alpha(float v, float a, vec2 tc, vec2 size) {
  float dx = max(abs(dFdx(tc.x * size.x)), 0.001);
  float dy = max(abs(dFdy(tc.y * size.y)), 0.001);
  return v + (a - v) * max(1.0 / max(max(dx, dy), 0.001), 1.0);
}

// False when the fragment is to be discarded.
bool alpha_test(inout vec4 c, vec2 tc, vec2 size) {
  if (alpha_to_coverage != 0) {
    if (alpha_test_func == 1) {
      c.a = c.a > 0.0 ? 1.0 : 0.0;
    } else if (alpha_test_func == 2) {
      c.a = correct_alpha(alpha_test_value, 1.0 - c.a, tc, size);
    } else if (alpha_test_func == 3) {
      c.a = correct_alpha(alpha_test_value, c.a, tc, size);
    }
    return true;
  }
  if (alpha_test_func == 1) return c.a != alpha_test_value;
  if (alpha_test_func == 2) return c.a < alpha_test_value;
  if (alpha_test_func == 3) return c.a >= alpha_test_value;
  return true;
}
