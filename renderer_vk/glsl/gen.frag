#version 450
#extension GL_GOOGLE_include_directive : require
// Generic fragment module: NUM_TEX textures, USE_CL a colour per texture, USE_FOG the
// fog blend; DEPTH_ONLY makes the single-texture form write depth and no colour.
#if USE_FOG
#include "common.glsl"
#endif
#include "discard.glsl"
#if NUM_TEX == 1
#include "alpha.glsl"
#else
layout(constant_id = 6) const int tex_mode = 0;
#endif
#if DEPTH_ONLY
layout(constant_id = 2) const float depth_fragment = 0.85;
layout(depth_less) out float gl_FragDepth;
#endif

layout(set = 2, binding = 0) uniform sampler2D texture0;
#if NUM_TEX >= 2
layout(set = 3, binding = 0) uniform sampler2D texture1;
#endif
#if NUM_TEX >= 3
layout(set = 4, binding = 0) uniform sampler2D texture2;
#endif
#if USE_FOG
layout(set = 5, binding = 0) uniform sampler2D fog_texture;
#endif

layout(location = 0) in vec4 frag_color0;
layout(location = 1) in vec2 frag_tex_coord0;
#if NUM_TEX >= 2
layout(location = 2) in vec2 frag_tex_coord1;
#endif
#if NUM_TEX >= 3
layout(location = 3) in vec2 frag_tex_coord2;
#endif
#if USE_FOG
layout(location = 4) in vec2 fog_tex_coord;
#endif
#if USE_CL
layout(location = 5) in vec4 frag_color1;
#if NUM_TEX >= 3
layout(location = 6) in vec4 frag_color2;
#endif
#endif

#if !DEPTH_ONLY
layout(location = 0) out vec4 out_color;
#endif

void main() {
#if NUM_TEX == 1
  vec4 c = texture(texture0, frag_tex_coord0) * frag_color0;
  if (!alpha_test(c, frag_tex_coord0, vec2(textureSize(texture0, 0)))) discard;
#else
  vec4 t0 = texture(texture0, frag_tex_coord0);
  vec4 t1 = texture(texture1, frag_tex_coord1);
#if NUM_TEX >= 3
  vec4 t2 = texture(texture2, frag_tex_coord2);
#endif
  vec4 c;
#if !USE_CL
  vec4 c0 = t0 * frag_color0;
  if (tex_mode == 1 || tex_mode == 2) {
    vec4 c1 = tex_mode == 2 ? t1 * frag_color0 : t1;
    c = vec4(c0.rgb + c1.rgb, c0.a * c1.a);
#if NUM_TEX >= 3
    vec4 c2 = tex_mode == 2 ? t2 * frag_color0 : t2;
    c = vec4(c.rgb + c2.rgb, c.a * c2.a);
#endif
  } else {
    c = c0 * t1;
#if NUM_TEX >= 3
    c *= t2;
#endif
  }
#else
  vec4 c0 = t0 * frag_color0;
  vec4 c1 = t1 * frag_color1;
#if NUM_TEX >= 3
  vec4 c2 = t2 * frag_color2;
#endif
  if (tex_mode >= 1 && tex_mode <= 4) {
    if (tex_mode == 3) {
      c0 *= c0.a; c1 *= c1.a;
#if NUM_TEX >= 3
      c2 *= c2.a;
#endif
    } else if (tex_mode == 4) {
      c0 *= 1.0 - c0.a; c1 *= 1.0 - c1.a;
#if NUM_TEX >= 3
      c2 *= 1.0 - c2.a;
#endif
    }
    c = vec4(c0.rgb + c1.rgb, c0.a * c1.a);
#if NUM_TEX >= 3
    c = vec4(c.rgb + c2.rgb, c.a * c2.a);
#endif
  } else if (tex_mode == 5) {
    c = mix(c0, c1, c1.a);
#if NUM_TEX >= 3
    c = mix(c, c2, c2.a);
#endif
  } else if (tex_mode == 6) {
    c = mix(c1, c0, c1.a);
#if NUM_TEX >= 3
    c = mix(c2, c, c2.a);
#endif
  } else if (tex_mode == 7) {
    c = (c1 + c1.a) * c0;
#if NUM_TEX >= 3
    c = (c2 + c2.a) * c;
#endif
  } else {
    c = c0 * c1;
#if NUM_TEX >= 3
    c *= c2;
#endif
  }
#endif
#endif
#if USE_FOG
  vec4 f = texture(fog_texture, fog_tex_coord);
  c = mix(c, f * fogColor, f.a);
#endif
  if (!discard_test(c)) discard;
#if DEPTH_ONLY
  if (c.a < depth_fragment) discard;
  gl_FragDepth = gl_FragCoord.z;
#else
  out_color = c;
#endif
}
