#version 450
// Single-colour fragment module: one constant colour per mode.
layout(constant_id = 4) const int color_mode = 0;
layout(location = 0) out vec4 out_color;
void main() {
  if (color_mode == 1) out_color = vec4(0.2, 1.0, 0.2, 1.0);
  else if (color_mode == 2) out_color = vec4(1.0, 0.33, 0.2, 1.0);
  else out_color = vec4(1.0);
}
