#version 450
// A full-screen strip of four vertices made from the vertex index.
layout(location = 0) out vec2 frag_tex_coord;
out gl_PerVertex { vec4 gl_Position; };
void main() {
  vec2 p = vec2(gl_VertexIndex < 2 ? -1.0 : 1.0, (gl_VertexIndex & 1) == 0 ? 1.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
  frag_tex_coord = vec2(p.x * 0.5 + 0.5, p.y * 0.5 + 0.5);
}
