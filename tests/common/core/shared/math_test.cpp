/*
 * Checks the vector, angle, matrix, bounds and plane helpers on inputs whose answers can be worked
 * out by hand. Results are compared by component, with a tolerance where rounding is expected and
 * with none where the arithmetic is exact. Several cases fix conventions that callers depend on,
 * such as the sign of pitch, the side codes of a box against a plane, and what zero or
 * out-of-range input gives.
 */
#include <cmath>

#include "tests/common/core/shared/shared_test.h"

namespace {
// An eps of 0 demands equal values, though it still treats 0 and -0 as the same.
void ExpectVec(const vec3_t v, float x, float y, float z, float eps = 1e-5f) {
  EXPECT_NEAR(v[0], x, eps);
  EXPECT_NEAR(v[1], y, eps);
  EXPECT_NEAR(v[2], z, eps);
}
}  // namespace

// Pitch is the negated climb angle taken from 0 to 360, so straight up is -90 and straight down is
// -270, not 90. Yaw also stays in 0 to 360: the direction (1, -1, 0) gives 315.
TEST(Math, VectorToAnglesTable) {
  struct {
    vec3_t v, angles;
  } cases[] = {
      {{0, 0, 5}, {-90, 0, 0}},   {{0, 0, -5}, {-270, 0, 0}}, {{0, -1, 0}, {-0.0f, 270, 0}},
      {{0, 3, 0}, {-0.0f, 90, 0}}, {{1, 0, 0}, {-0.0f, 0, 0}}, {{-1, 0, 0}, {-0.0f, 180, 0}},
      {{1, -1, 0}, {-0.0f, 315, 0}}, {{1, 0, 1}, {-45, 0, 0}}, {{1, 0, -1}, {-315, 0, 0}},
  };
  for (auto &c : cases) {
    vec3_t a;
    VectorToAngles(c.v, a);
    ExpectVec(a, c.angles[0], c.angles[1], c.angles[2], 1e-4f);
  }
  vec3_t a;
  VectorToAngles(cases[2].v, a);
  // The table cannot catch a lost sign, since 0 and -0 compare as near, so the sign bit is tested
  // by itself.
  EXPECT_TRUE(std::signbit(a[0]));  // pitch negative zero
}

TEST(Math, AngleVectorsGivesTheOrientation) {
  vec3_t f, r, u;
  const vec3_t yaw90 = {0, 90, 0};
  AngleVectors(yaw90, f, r, u);
  ExpectVec(f, 0, 1, 0);
  ExpectVec(r, 1, 0, 0);
  ExpectVec(u, 0, 0, 1);
  // Positive pitch looks down. Outputs that are not wanted may be passed as null, here and in the
  // roll case.
  const vec3_t pitchDown = {90, 0, 0};
  AngleVectors(pitchDown, f, nullptr, nullptr);
  ExpectVec(f, 0, 0, -1);
  const vec3_t roll = {0, 0, 90};
  AngleVectors(roll, nullptr, r, u);
  ExpectVec(r, 0, 0, -1);
  ExpectVec(u, 0, -1, 0);
}

TEST(Math, NormalizeAndRsqrt) {
  vec3_t v = {3, 0, 4};
  EXPECT_NEAR(VectorNormalize(v), 5.0f, 1e-3f);
  ExpectVec(v, 0.6f, 0, 0.8f, 1e-3f);
  // A zero vector has no direction: it stays zero and the returned length is 0, with no division
  // by zero.
  vec3_t z = {0, 0, 0};
  EXPECT_EQ(VectorNormalize(z), 0.0f);
  ExpectVec(z, 0, 0, 0, 0);
  // The 9s show that the output is really written for a zero input and not just left alone.
  vec3_t out = {9, 9, 9};
  EXPECT_EQ(VectorNormalize2(z, out), 0.0f);
  ExpectVec(out, 0, 0, 0, 0);
  const vec3_t w = {0, 2, 0};
  EXPECT_NEAR(VectorNormalize2(w, out), 2.0f, 1e-3f);
  ExpectVec(out, 0, 1, 0, 1e-3f);
  // The estimate with one refinement step is within about 0.2 percent.
  for (float x : {0.25f, 1.0f, 2.0f, 100.0f, 12345.0f})
    EXPECT_NEAR(Y_rsqrt(x), 1.0f / std::sqrt(x), 0.002f / std::sqrt(x)) << x;
  // An exact match holds the function to its own estimate. The true value is 0.5, so a more
  // precise formula would fail here.
  EXPECT_EQ(Y_rsqrt(4.0f), 0.49915358f);
}

TEST(Math, MatricesAndRotation) {
  vec3_t axis[3];
  AxisClear(axis);
  vec3_t rot[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  vec3_t prod[3];
  MatrixMultiply(rot, axis, prod);
  for (int i = 0; i < 3; i++) ExpectVec(prod[i], rot[i][0], rot[i][1], rot[i][2], 0);
  const vec3_t in = {1, 2, 3};
  vec3_t out;
  // Each output component is the dot product of the input with one row: (1, 2, 3) with (0, 1, 0)
  // is 2, with (-1, 0, 0) is -1, and with (0, 0, 1) is 3.
  VectorRotate(in, rot, out);
  ExpectVec(out, 2, -1, 3, 0);

  const vec3_t zAxis = {0, 0, 1}, px = {1, 0, 0};
  RotatePointAroundVector(out, zAxis, px, 90);
  ExpectVec(out, 0, 1, 0);

  const vec3_t src = {0, 0, 1};
  vec3_t perp;
  PerpendicularVector(perp, src);
  // Many vectors are perpendicular to the source, so the test asks for a right angle and unit
  // length, not for one particular answer.
  EXPECT_NEAR(DotProduct(perp, src), 0, 1e-6f);
  EXPECT_NEAR(VectorLength(perp), 1, 1e-3f);

  const vec3_t fwd = {0, 1, 0};
  vec3_t right, up;
  MakeNormalVectors(fwd, right, up);
  EXPECT_NEAR(DotProduct(right, fwd), 0, 1e-6f);
  EXPECT_NEAR(DotProduct(up, fwd), 0, 1e-6f);
  EXPECT_NEAR(DotProduct(up, right), 0, 1e-6f);
}

TEST(Math, BoundsAndSmallHelpers) {
  vec3_t mins, maxs;
  // Cleared bounds are inside out, so the first point added replaces both the minimum and the
  // maximum.
  ClearBounds(mins, maxs);
  ExpectVec(mins, 99999, 99999, 99999, 0);
  ExpectVec(maxs, -99999, -99999, -99999, 0);
  const vec3_t p1 = {1, -2, 3}, p2 = {-4, 5, 0};
  AddPointToBounds(p1, mins, maxs);
  AddPointToBounds(p2, mins, maxs);
  ExpectVec(mins, -4, -2, 0, 0);
  ExpectVec(maxs, 1, 5, 3, 0);
  // The radius takes the larger magnitude on each axis: 4, 5 and 3, giving the root of 50, about
  // 7.07.
  EXPECT_NEAR(RadiusFromBounds(mins, maxs), std::sqrt(16.0f + 25 + 9), 1e-4f);

  struct {
    int in, out;
  } clamp[] = {{-200, -127}, {-128, -127}, {-127, -127}, {0, 0}, {127, 127}, {200, 127}};
  for (auto &c : clamp) EXPECT_EQ(ClampMoveChar(c.in), c.out) << c.in;
  struct {
    // The result is the index of the highest set bit, so 1025 gives 10 and -1, with its top bit
    // set, gives 31. Zero has no set bit and gives 0.
    int in, out;
  } log2s[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {-1, 31}};  // negative: no endless loop
  for (auto &c : log2s) EXPECT_EQ(Y_log2(c.in), c.out) << c.in;

  // Out-of-range input gives pi on both sides; 1.5 does not become the 0 that clamping to 1 would
  // produce.
  EXPECT_FLOAT_EQ(Y_acos(1.5f), (float)M_PI);
  EXPECT_FLOAT_EQ(Y_acos(-2.0f), (float)M_PI);
  EXPECT_FLOAT_EQ(Y_acos(0.0f), (float)(M_PI / 2));
  // Overflow, infinity and not-a-number turn into 0, so they cannot spread through later
  // arithmetic.
  EXPECT_EQ(Y_atof("1e999"), 0.0f);
  EXPECT_EQ(Y_atof("-1e999"), 0.0f);
  EXPECT_EQ(Y_atof("nan"), 0.0f);
  EXPECT_EQ(Y_atof("abc"), 0.0f);
  EXPECT_EQ(Y_atof("2.5"), 2.5f);
}

TEST(Math, PlanesAndBoxSides) {
  plane_t pl;
  memset(&pl, 0, sizeof(pl));
  // The order of the points sets the facing: swapping b and c would turn the normal to -z.
  const vec3_t a = {0, 0, 8}, b = {0, 1, 8}, c = {1, 0, 8};
  ASSERT_TRUE(PlaneFromPoints(&pl, a, b, c));
  ExpectVec(pl.normal, 0, 0, 1);
  EXPECT_NEAR(pl.dist, 8, 1e-5f);
  const vec3_t d = {2, 0, 8};
  EXPECT_FALSE(PlaneFromPoints(&pl, a, c, d));  // collinear

  plane_t ax;
  memset(&ax, 0, sizeof(ax));
  ax.normal[2] = 1;
  ax.dist = 0;
  ax.type = 2;
  SetPlaneSignbits(&ax);
  EXPECT_EQ(ax.signbits, 0);
  const vec3_t mins = {-1, -1, 0}, maxs = {1, 1, 2};
  // The codes are 1 for in front, 2 for behind and 3 for both. A box that just touches the plane
  // counts as lying wholly on the side where its body is.
  EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &ax), 1);  // touching with its minimum
  const vec3_t lowMins = {-1, -1, -2}, lowMaxs = {1, 1, 0};
  EXPECT_EQ(BoxOnPlaneSide(lowMins, lowMaxs, &ax), 2);
  const vec3_t midMins = {-1, -1, -1};
  EXPECT_EQ(BoxOnPlaneSide(midMins, maxs, &ax), 3);

  plane_t diag;
  memset(&diag, 0, sizeof(diag));
  diag.normal[0] = -0.70710678f;
  diag.normal[1] = 0.70710678f;
  diag.type = 3;
  // The sign bits are derived from the normal, so this call must come after the normal is set.
  // Here x alone is negative, which gives 1.
  SetPlaneSignbits(&diag);
  EXPECT_EQ(diag.signbits, 1);
  // The corner nearest the plane is (-2, 2), at a distance of about 2.83 in front, so the whole
  // box is in front.
  const vec3_t fMins = {-3, 2, 0}, fMaxs = {-2, 3, 1};
  EXPECT_EQ(BoxOnPlaneSide(fMins, fMaxs, &diag), 1);
  const vec3_t bMins = {2, -3, 0}, bMaxs = {3, -2, 1};
  EXPECT_EQ(BoxOnPlaneSide(bMins, bMaxs, &diag), 2);
  EXPECT_EQ(BoxOnPlaneSide(midMins, maxs, &diag), 3);
}
