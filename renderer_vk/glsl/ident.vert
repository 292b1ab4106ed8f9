#version 450
// Identity-colour vertex module: position and the first coordinate only.
layout(push_constant) uniform Transform { mat4 mvp; };
layout(location = 0) in vec3 in_position;
layout(location = 2) in vec2 in_tex_coord0;
layout(location = 1) out vec2 frag_tex_coord0;
out gl_PerVertex { vec4 gl_Position; };
void main() {
  gl_Position = mvp * vec4(in_position, 1.0);
  frag_tex_coord0 = in_tex_coord0;
}
