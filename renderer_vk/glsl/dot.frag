#version 450
// A fragment that passes the depth test marks the storage word; nothing is drawn.
layout(early_fragment_tests) in;
layout(set = 0, binding = 0) buffer SSBO { int sampled; };
void main() {
  sampled = 1;
  discard;
}
