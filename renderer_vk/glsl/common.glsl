// Interfaces every generic and light module shares: the frame's uniform block and the
// specialisation ids the pipelines set.
layout(set = 1, binding = 0) uniform UBO {
  vec4 eyePos;
  vec4 lightPos;
  vec4 fogDistanceVector;
  vec4 fogDepthVector;
  vec4 fogEyeT;
  vec4 lightColor;
  vec4 fogColor;
  vec4 lightVector;
};

// s runs along the fog's distance vector; t is the depth into the fog volume, pressed
// into the texels that hold the fog's edge and body.
vec2 fog_coord(vec3 p) {
  float s = dot(p, fogDistanceVector.xyz) + fogDistanceVector.w;
  float t = dot(p, fogDepthVector.xyz) + fogDepthVector.w;
  if (fogEyeT.y == 1.0) {
    t = t < 0.0 ? 1.0 / 32.0 : 31.0 / 32.0;
  } else {
    t = t < 1.0 ? 1.0 / 32.0 : 1.0 / 32.0 + (30.0 / 32.0) * t / (t - fogEyeT.x);
  }
  return vec2(s, t);
}
