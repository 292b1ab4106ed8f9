#version 450
#extension GL_GOOGLE_include_directive : require
// Dynamic-light fragment module; LINEAR lights along a segment, USE_FOG fades the light
// inside a fog volume.
#include "common.glsl"
#include "alpha.glsl"
layout(constant_id = 5) const int abs_light = 0;
layout(set = 2, binding = 0) uniform sampler2D texture0;
#if USE_FOG
layout(set = 3, binding = 0) uniform sampler2D fogtexture;
#endif
layout(location = 0) in vec2 frag_tex_coord;
layout(location = 1) in vec3 N;
layout(location = 2) in vec4 L;
layout(location = 3) in vec4 V;
#if USE_FOG
layout(location = 4) in vec2 fog_tex_coord;
#endif
layout(location = 0) out vec4 out_color;
void main() {
  vec4 base = texture(texture0, frag_tex_coord);
  if (!alpha_test(base, frag_tex_coord, vec2(textureSize(texture0, 0)))) discard;
  vec3 l = L.xyz;
#if LINEAR
  // The nearest point of the segment lights the fragment.
  float s = clamp(dot(-l, lightVector.xyz) * lightVector.w, 0.0, 1.0);
  l = l + lightVector.xyz * s;
#endif
#if USE_FOG
  base.rgb *= 1.0 - texture(fogtexture, fog_tex_coord).a;
#endif
  float factor = 1.0 - dot(l, l) * lightColor.w;
  if (factor <= 0.0) discard;
  vec3 intensity = lightColor.rgb * factor;
  vec3 nL = normalize(l);
  vec3 nV = normalize(V.xyz);
  float diffuse = dot(N, nL);
  float spec = dot(N, normalize(nL + nV));
  if (abs_light != 0) {
    if (diffuse * dot(N, nV) <= 0.0) discard;
    diffuse = abs(diffuse);
    spec = abs(spec);
  }
  // pow is undefined below zero.
  float sp = pow(max(spec, 0.0), 10.0);
  out_color = (base * diffuse + sp * 0.25 * base * 0.8) * vec4(intensity, 1.0);
}
