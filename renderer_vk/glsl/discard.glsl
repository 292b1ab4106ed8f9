layout(constant_id = 7) const int discard_mode = 0;

bool discard_test(vec4 c) {
  if (discard_mode == 1) return c.a != 0.0;
  if (discard_mode == 2) return dot(c.rgb, c.rgb) != 0.0;
  return true;
}
