// Vector, angle, plane and bounds helpers shared by collision, server, client and
// renderer. Degrees to radians runs in double precision on purpose: both sides of a
// connection must get bit-identical results.
#include <cmath>
#include <cstdlib>

#include <xmmintrin.h>

#include "common/core/common.h"

// Does the geometry on plain float arrays: lengths, angle conversion, rotation, plane tests and
// bounding boxes. Results go into arrays owned by the caller, and no function keeps state between
// calls. Angles are in degrees, ordered pitch, yaw, roll. The larger helpers build on the smaller
// ones: rotation about an axis needs a perpendicular vector, which in turn needs projection and
// normalizing. BoxOnPlaneSide depends on sign bits that SetPlaneSignbits must have stored for a
// sloped plane.
const vec3_t vec3_origin = {0, 0, 0};
const vec3_t axisDefault[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

#define DEG2RAD_D 0.017453292519943295
#define RAD2DEG_D 57.29577951308232

vec_t VectorLength(const vec3_t v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
vec_t VectorLengthSquared(const vec3_t v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
vec_t Distance(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(b, a, d);
  return VectorLength(d);
}
vec_t DistanceSquared(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(b, a, d);
  return VectorLengthSquared(d);
}

// Positive pitch points forward downwards, hence the -sp. Angles (0, 90, 0) give forward (0, 1,
// 0), right (1, 0, 0) and up (0, 0, 1), apart from rounding. An output passed as null is skipped.
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
  double a = angles[1] * DEG2RAD_D;
  float sy = (float)sin(a), cy = (float)cos(a);
  a = angles[0] * DEG2RAD_D;
  float sp = (float)sin(a), cp = (float)cos(a);
  a = angles[2] * DEG2RAD_D;
  float sr = (float)sin(a), cr = (float)cos(a);
  if (forward) {
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
  }
  if (right) {
    right[0] = -1 * sr * sp * cy + -1 * cr * -sy;
    right[1] = -1 * sr * sp * sy + -1 * cr * cy;
    right[2] = -1 * sr * cp;
  }
  if (up) {
    up[0] = cr * sp * cy + -sr * -sy;
    up[1] = cr * sp * sy + -sr * cy;
    up[2] = cr * cp;
  }
}

// Yaw is raised into 0 to 360 and pitch is stored negated, so it is 0 or below: (1, 0, -1) has an
// elevation of -45, raised to 315 and stored as -315, the same direction as 45 down. Roll cannot
// be told from one vector and is 0. A zero vector takes the straight-down branch.
void VectorToAngles(const vec3_t value, vec3_t angles) {
  float yaw, pitch;
  if (value[1] == 0 && value[0] == 0) {
    yaw = 0;
    pitch = value[2] > 0 ? -90.0f : -270.0f;
    angles[0] = pitch;
  } else {
    if (value[0] != 0) {
      yaw = (float)(atan2(value[1], value[0]) * RAD2DEG_D);
      if (yaw < 0) yaw += 360;
    } else {
      yaw = value[1] > 0 ? 90.0f : 270.0f;
    }
    float forward = sqrtf(value[0] * value[0] + value[1] * value[1]);
    pitch = (float)(atan2(value[2], forward) * RAD2DEG_D);
    if (pitch < 0) pitch += 360;
    angles[0] = -pitch;
  }
  angles[1] = yaw;
  angles[2] = 0;
}

// Integer arithmetic on the float's bits gives a first guess at 1/sqrt(x), and one Newton step
// refines it; x must be positive. For 4 the result is about 0.499.
float Y_rsqrt(float x) {
  uint32_t bits;
  memcpy(&bits, &x, 4);
  bits = 0x5f3759df - (bits >> 1);
  float y;
  memcpy(&y, &bits, 4);
  return y * (1.5f - 0.5f * x * y * y);
}

// The processor's reciprocal-square-root estimate refined by one Newton step.
static inline float NormalizeScale(float lengthSq) {
  float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(lengthSq)));
  return y * (1.5f - 0.5f * lengthSq * y * y);
}

vec_t VectorNormalize(vec3_t v) {
  float lengthSq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // The estimate for 0 is infinite and would turn the vector into NaN, so a zero vector is left as
  // it is.
  if (lengthSq == 0) return 0;
  float inv = NormalizeScale(lengthSq);
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
  // Squared length times inverse length is the length, without a square root: (3, 4, 0) gives 25 *
  // 0.2, about 5.
  return lengthSq * inv;
}

vec_t VectorNormalize2(const vec3_t v, vec3_t out) {
  float lengthSq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (lengthSq == 0) {
    VectorClear(out);
    return 0;
  }
  float inv = NormalizeScale(lengthSq);
  out[0] = v[0] * inv;
  out[1] = v[1] * inv;
  out[2] = v[2] * inv;
  return lengthSq * inv;
}

// out must not be the same array as in, whose components are all read again after out[0] is
// written.
void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out) {
  out[0] = DotProduct(in, matrix[0]);
  out[1] = DotProduct(in, matrix[1]);
  out[2] = DotProduct(in, matrix[2]);
}

void MatrixMultiply(const vec3_t a[3], const vec3_t b[3], vec3_t out[3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void AxisClear(vec3_t axis[3]) {
  for (int i = 0; i < 3; i++) VectorCopy(axisDefault[i], axis[i]);
}

void AxisCopy(const vec3_t from[3], vec3_t to[3]) {
  for (int i = 0; i < 3; i++) VectorCopy(from[i], to[i]);
}

// Projects point p onto the plane through the origin with the given normal.
static void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
  float invDenom = DotProduct(normal, normal);
  if (invDenom == 0) {
    VectorCopy(p, dst);
    return;
  }
  invDenom = 1.0f / invDenom;
  float d = DotProduct(normal, p) * invDenom;
  vec3_t n;
  VectorScale(normal, invDenom, n);
  dst[0] = p[0] - d * n[0];
  dst[1] = p[1] - d * n[1];
  dst[2] = p[2] - d * n[2];
}

// src should have length 1. The axis on which src is smallest is the one farthest from its
// direction, so enough of it remains after the projection to be normalized; (0, 0, 1) picks the x
// axis.
void PerpendicularVector(vec3_t dst, const vec3_t src) {
  int pos = 0;
  float minelem = 1.0f;
  for (int i = 0; i < 3; i++) {
    if (fabsf(src[i]) < minelem) {
      pos = i;
      minelem = fabsf(src[i]);
    }
  }
  vec3_t e = {0, 0, 0};
  e[pos] = 1.0f;
  ProjectPointOnPlane(dst, e, src);
  VectorNormalize(dst);
}

// Moves the point into a basis whose third axis is dir, turns it there and moves it back. dir must
// have length 1, since the transpose im stands in for the inverse of m. Turning (1, 0, 0) by 90
// about (0, 0, 1) gives (0, 1, 0). dst must not be point.
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
  vec3_t vf, vr, vup;
  VectorCopy(dir, vf);
  PerpendicularVector(vr, dir);
  CrossProduct(vr, vf, vup);

  vec3_t m[3], im[3], zrot[3], tmp[3], rot[3];
  for (int i = 0; i < 3; i++) {
    m[i][0] = vr[i];
    m[i][1] = vup[i];
    m[i][2] = vf[i];
  }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
  double rad = degrees * DEG2RAD_D;
  float c = (float)cos(rad), s = (float)sin(rad);
  AxisClear(zrot);
  zrot[0][0] = c;
  zrot[0][1] = s;
  zrot[1][0] = -s;
  zrot[1][1] = c;
  MatrixMultiply(m, zrot, tmp);
  MatrixMultiply(tmp, im, rot);
  for (int i = 0; i < 3; i++) dst[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
}

void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
  right[1] = -forward[0];
  right[2] = forward[1];
  right[0] = forward[2];
  float d = DotProduct(right, forward);
  VectorMA(right, -d, forward, right);
  VectorNormalize(right);
  CrossProduct(right, forward, up);
}

// The points run clockwise seen from the side the normal faces: (0,0,0), (0,1,0), (1,0,0) give (0,
// 0, 1). Points on one line return false with dist not set; type and signbits are left to the
// caller.
bool PlaneFromPoints(plane_t *plane, const vec3_t a, const vec3_t b, const vec3_t c) {
  vec3_t d1, d2;
  VectorSubtract(b, a, d1);
  VectorSubtract(c, a, d2);
  CrossProduct(d2, d1, plane->normal);
  if (VectorNormalize(plane->normal) == 0) return false;
  plane->dist = DotProduct(a, plane->normal);
  return true;
}

void SetPlaneSignbits(plane_t *plane) {
  int bits = 0;
  for (int j = 0; j < 3; j++)
    if (plane->normal[j] < 0) bits |= 1 << j;
  plane->signbits = (byte)bits;
}

// Returns 1 for a box in front, 2 for one behind and 3 for one that crosses. Types below 3 name
// the axis the normal runs along, so one coordinate decides.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane) {
  if (plane->type < 3) {
    if (plane->dist <= mins[plane->type]) return 1;
    if (plane->dist >= maxs[plane->type]) return 2;
    return 3;
  }
  float dist[2] = {0, 0};
  if (plane->signbits < 8) {
    // The sign bit picks the corner for each axis, so dist[0] collects the corner farthest along
    // the normal and dist[1] the nearest.
    for (int i = 0; i < 3; i++) {
      int b = (plane->signbits >> i) & 1;
      dist[b] += plane->normal[i] * maxs[i];
      dist[!b] += plane->normal[i] * mins[i];
    }
  }
  int sides = 0;
  if (dist[0] >= plane->dist) sides = 1;
  if (dist[1] < plane->dist) sides |= 2;
  return sides;
}

// Measured from the origin, not the middle of the box: mins (-3, 0, 0) and maxs (1, 4, 0) give
// corner (3, 4, 0) and radius 5.
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
  vec3_t corner;
  for (int i = 0; i < 3; i++) {
    float a = fabsf(mins[i]), b = fabsf(maxs[i]);
    corner[i] = a > b ? a : b;
  }
  return VectorLength(corner);
}

// An inside-out box, so that the first AddPointToBounds sets both ends.
void ClearBounds(vec3_t mins, vec3_t maxs) {
  mins[0] = mins[1] = mins[2] = 99999;
  maxs[0] = maxs[1] = maxs[2] = -99999;
}

void AddPointToBounds(const vec3_t point, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    if (!(point[i] >= mins[i])) mins[i] = point[i];
    if (point[i] > maxs[i]) maxs[i] = point[i];
  }
}

int ClampMoveChar(int value) {
  if (value < -127) return -127;
  if (value > 127) return 127;
  return value;
}

// Rounds down: 9 gives 3, while 0 and 1 both give 0.
int Y_log2(int value) {
  // Shifted unsigned so a negative argument cannot loop forever.
  uint32_t v = (uint32_t)value;
  int answer = 0;
  while ((v >>= 1) != 0) answer++;
  return answer;
}

// Null, text without a number, infinity and NaN all become 0.
float Y_atof(const char *text) {
  if (!text) return 0;
  float f = strtof(text, nullptr);
  if (std::isinf(f) || std::isnan(f)) return 0;
  return f;
}

float Y_acos(float x) {
  float r = (float)acos(x);
  if (std::isnan(r) || r > (float)M_PI || r < -(float)M_PI) return (float)M_PI;
  return r;
}

void Com_SnapVector(float *v) {
  // Rounds half to even through the current rounding mode; large values are whole.
  for (int i = 0; i < 3; i++)
    if (fabsf(v[i]) < 8388608.0f) v[i] = copysignf(nearbyintf(v[i]), v[i]);
}
