// Traces: the brush sweep against an analytic slab test, the tree walk against a loop
// over all brushes, capsules, transformed traces and position tests.
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "tests/common/collision/cm_fixture.h"

using cmtest::Load;
using mapwriter::Map;

namespace {

traceResult_t Trace(const vec3_t s, const vec3_t e, const vec3_t mins = nullptr,
                    const vec3_t maxs = nullptr, int model = 0, int mask = CONTENTS_SOLID,
                    bool capsule = false) {
  traceResult_t t;
  CM_TraceBox(&t, s, e, mins, maxs, model, mask, capsule);
  return t;
}

float Uniform(std::mt19937 &rng, float lo, float hi) {
  return lo + (hi - lo) * (float)(rng() % 1000000) / 1000000.0f;
}

// The slab method on the box grown by the moving box: the exact entry parameter of the
// segment, -1 for a miss; grow widens (or narrows) the target.
double SlabEntry(const double s[3], const double e[3], const double lo[3], const double hi[3],
                 double grow, int *axis, double *sign) {
  double tin = -1e30, tout = 1e30;
  for (int i = 0; i < 3; i++) {
    const double a = lo[i] - grow, b = hi[i] + grow, d = e[i] - s[i];
    if (d == 0) {
      if (s[i] < a || s[i] > b) return -1;
      continue;
    }
    double t0 = (a - s[i]) / d, t1 = (b - s[i]) / d;
    double sg = -1;
    if (t0 > t1) std::swap(t0, t1), sg = 1;
    if (t0 > tin) tin = t0, *axis = i, *sign = sg;
    tout = std::min(tout, t1);
  }
  if (tin > tout || tin < 0 || tin > 1) return -1;
  return tin;
}

}  // namespace

TEST(CmTrace, BoxSweepsMatchTheSlabMethod) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  std::mt19937 rng(1234);
  int hits = 0, misses = 0, checked = 0;
  for (int n = 0; n < 6000; n++) {
    vec3_t bmin, bmax, tmin, tmax, s, e;
    for (int i = 0; i < 3; i++) {
      bmin[i] = Uniform(rng, -100, 50);
      bmax[i] = bmin[i] + Uniform(rng, 1, 80);
      const float h = n % 4 == 0 ? 0 : Uniform(rng, 0, 16);
      tmin[i] = -h + (n % 3 == 0 ? Uniform(rng, -4, 4) : 0);
      tmax[i] = tmin[i] + 2 * h;
      s[i] = Uniform(rng, -250, 250);
      // half the ends near the box so that many segments reach it
      e[i] = n % 2 ? Uniform(rng, bmin[i] - 20, bmax[i] + 20) : Uniform(rng, -250, 250);
    }
    const clipModelHandle_t h = CM_BoxModelForBounds(bmin, bmax, false);
    const traceResult_t t = Trace(s, e, tmin, tmax, h, CONTENTS_BODY);
    double ds[3], de[3], lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
      const double c = ((double)tmin[i] + tmax[i]) * 0.5, half = tmax[i] - c;
      ds[i] = s[i] + c;
      de[i] = e[i] + c;
      lo[i] = bmin[i] - half;
      hi[i] = bmax[i] + half;
    }
    int axis = 0, axisIn = 0, axisOut = 0;
    double sign = 0, sIn = 0, sOut = 0;
    (void)sign;
    const double exact = SlabEntry(ds, de, lo, hi, 0, &axis, &sign);
    const bool inner = SlabEntry(ds, de, lo, hi, -0.5, &axisIn, &sIn) >= 0;
    const bool outer = SlabEntry(ds, de, lo, hi, 0.5, &axisOut, &sOut) >= 0;
    bool startsInside = true;
    for (int i = 0; i < 3; i++) startsInside &= ds[i] > lo[i] && ds[i] < hi[i];
    if (startsInside || inner != outer) continue;  // grazing or starting inside
    checked++;
    if (!outer) {
      misses++;
      EXPECT_EQ(t.fraction, 1.0f) << n;
      EXPECT_TRUE(VectorCompare(t.endPos, e)) << n;
      continue;
    }
    hits++;
    ASSERT_GE(exact, 0) << n;
    // the move stops 0.125 in front of the face it enters last, measured along the
    // face's normal; a near tie between two faces leaves the plane open
    double want = -1, second = -1;
    int lead = -1;
    double leadSign = 0;
    for (int f = 0; f < 6; f++) {
      const int a = f >> 1;
      const double sg = f & 1 ? 1 : -1;
      const double d1 = sg > 0 ? ds[a] - hi[a] : lo[a] - ds[a];
      const double d2 = sg > 0 ? de[a] - hi[a] : lo[a] - de[a];
      if (d1 <= d2 || (d1 <= 0 && d2 <= 0)) continue;
      const double fr = std::max(0.0, (d1 - 0.125) / (d1 - d2));
      if (fr > want) {
        second = want;
        want = fr, lead = a, leadSign = sg;
      } else if (fr > second) {
        second = fr;
      }
    }
    EXPECT_NEAR(t.fraction, want, 1e-4) << n;
    if (want - second > 1e-3) {
      EXPECT_EQ(t.plane.normal[lead], (float)leadSign) << n;
    }
    EXPECT_EQ(t.contents, CONTENTS_BODY) << n;
    EXPECT_FALSE(t.startSolid) << n;
  }
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 500);
  EXPECT_GT(checked, 4000);
}

TEST(CmTrace, TreeWalkAgreesWithEveryBrushTraced) {
  std::mt19937 rng(99);
  mapwriter::Builder b;
  const int solid = b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
  const int clip = b.AddShader("textures/base/clip", SURF_NODRAW, CONTENTS_PLAYERCLIP);
  for (int n = 0; n < 400; n++) {
    float lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
      lo[i] = std::floor(Uniform(rng, -1000, 1000));
      hi[i] = lo[i] + std::floor(Uniform(rng, 4, 120));
    }
    if (n % 5 == 0) {
      const float r = 0.57735026f;
      const float c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
      b.AddCutBox(lo, hi, solid, {{{r, r, r}, r * (c[0] + c[1] + c[2])}});
    } else {
      b.AddBox(lo, hi, n % 7 == 0 ? clip : solid);
    }
  }
  Map m = b.Build(3);
  // model 1 lists every world brush: traced one by one, no tree
  mapwriter::Model all = m.models[0];
  all.firstBrush = 0;
  all.numBrushes = (int)m.brushes.size();
  m.models.push_back(all);
  ASSERT_EQ(Load(m), "(no error)");
  ASSERT_GT(cm.numNodes, 50);
  const int mask = CONTENTS_SOLID | CONTENTS_PLAYERCLIP;
  int hits = 0, solids = 0;
  for (int n = 0; n < 10000; n++) {
    vec3_t s, e, mins = {0, 0, 0}, maxs = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
      s[i] = Uniform(rng, -1100, 1100);
      e[i] = n % 10 == 0 ? s[i] : s[i] + Uniform(rng, -400, 400);
      if (n % 2) {
        mins[i] = -Uniform(rng, 1, 24);
        maxs[i] = Uniform(rng, 1, 40);
      }
    }
    const traceResult_t tree = Trace(s, e, mins, maxs, 0, mask);
    const traceResult_t brute = Trace(s, e, mins, maxs, 1, mask);
    ASSERT_EQ(tree.fraction, brute.fraction) << n;
    ASSERT_EQ(tree.startSolid, brute.startSolid) << n;
    ASSERT_EQ(tree.allSolid, brute.allSolid) << n;
    ASSERT_TRUE(VectorCompare(tree.endPos, brute.endPos)) << n;
    if (tree.fraction > 0 && tree.fraction < 1) {
      hits++;
      EXPECT_EQ(tree.contents, brute.contents) << n;
      EXPECT_TRUE(VectorCompare(tree.plane.normal, brute.plane.normal)) << n;
      EXPECT_EQ(tree.plane.dist, brute.plane.dist) << n;
      EXPECT_EQ(tree.surfaceFlags, brute.surfaceFlags) << n;
    }
    solids += tree.startSolid;
    // point contents agree with a loop over the brushes too
    if (n % 10 == 0) {
      ASSERT_EQ(CM_ContentsAtPoint(s, 0), CM_ContentsAtPoint(s, 1)) << n;
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(solids, 100);
}

TEST(CmTrace, WhatATraceReportsOfTheRoom) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  // a point falls onto the floor and stops 0.125 above it
  const vec3_t a = {-300, 10, 100}, b = {-300, 10, -100};
  traceResult_t t = Trace(a, b);
  EXPECT_FLOAT_EQ(t.endPos[2], 0.125f);
  EXPECT_EQ(t.plane.normal[2], 1.0f);
  EXPECT_EQ(t.plane.dist, 0.0f);
  EXPECT_EQ(t.plane.type, 2);
  EXPECT_EQ(t.surfaceFlags, 0);
  EXPECT_EQ(t.contents, CONTENTS_SOLID);
  EXPECT_FALSE(t.startSolid);
  // the wall's shader is slick
  const vec3_t c = {200, 0, 100}, d = {300, 0, 100};
  t = Trace(c, d);
  EXPECT_EQ(t.surfaceFlags, SURF_SLICK);
  EXPECT_EQ(t.plane.normal[0], -1.0f);
  EXPECT_FLOAT_EQ(t.endPos[0], 255.875f);
  // water only stops traces that ask for it
  const vec3_t w0 = {-200, -200, 200}, w1 = {-200, -200, 10};
  EXPECT_EQ(Trace(w0, w1).fraction, 1.0f);
  t = Trace(w0, w1, nullptr, nullptr, 0, CONTENTS_WATER);
  EXPECT_EQ(t.contents, CONTENTS_WATER);
  EXPECT_EQ(t.surfaceFlags, SURF_NOMARKS);
  EXPECT_FLOAT_EQ(t.endPos[2], 64.125f);
  // the slope: a box moving down lands on the oblique face
  const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
  const vec3_t s0 = {100, 64, 300}, s1 = {100, 64, 0};
  t = Trace(s0, s1, mins, maxs);
  EXPECT_NEAR(t.plane.normal[0], -0.70710678f, 1e-6);
  EXPECT_NEAR(t.plane.normal[2], 0.70710678f, 1e-6);
  // lowest box corner behind the plane (-x, +z normal): (108, 64, z - 8)
  EXPECT_NEAR(t.endPos[2], 100 + 16 + 0.125f * 1.41421356f, 1e-3);
}

TEST(CmTrace, StartSolidAndAllSolid) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  struct {
    vec3_t s, e;
    int startSolid, allSolid;
    float fraction;
    int contents;
  } cases[] = {
      {{0, 0, -8}, {0, 0, -8}, 1, 1, 0, CONTENTS_SOLID},       // position test inside
      {{0, 0, 50}, {0, 0, 50}, 0, 0, 1, 0},                    // position test in the open
      {{-300, 0, -8}, {-300, 0, 40}, 1, 0, 1, 0},              // leaves the floor
      {{-300, 0, -8}, {-310, 0, -9}, 1, 1, 0, CONTENTS_SOLID},  // stays in it
      {{-300, 0, 0.1f}, {-300, 0, 50}, 0, 0, 1, 0},             // 0.1 in front, moving away
  };
  for (const auto &c : cases) {
    const traceResult_t t = Trace(c.s, c.e);
    EXPECT_EQ(t.startSolid, c.startSolid) << c.s[2] << " " << c.e[2];
    EXPECT_EQ(t.allSolid, c.allSolid) << c.s[2];
    EXPECT_EQ(t.fraction, c.fraction) << c.s[2];
    EXPECT_EQ(t.contents, c.contents) << c.s[2];
    if (c.fraction == 1) {
      EXPECT_TRUE(VectorCompare(t.endPos, c.e));
    }
  }
  // a box position test touching the floor within its bounds
  const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32}, p = {-300, 0, 23};
  EXPECT_EQ(Trace(p, p, mins, maxs).allSolid, 1);
  const vec3_t q = {-300, 0, 24.5f};
  EXPECT_EQ(Trace(q, q, mins, maxs).allSolid, 0);
}

TEST(CmTrace, EmptyMapGivesAnUntouchedResult) {
  CM_UnloadMap();
  const vec3_t a = {1, 2, 3}, b = {4, 5, 6};
  traceResult_t t;
  memset(&t, 0x7f, sizeof(t));
  CM_TraceBox(&t, a, b, nullptr, nullptr, 0, -1, false);
  traceResult_t zero;
  memset(&zero, 0, sizeof(zero));
  zero.fraction = 1;
  EXPECT_EQ(memcmp(&t, &zero, sizeof(t)), 0);
}

TEST(CmTrace, CapsulesAgainstTheTemporaryCapsule) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  const vec3_t cmins = {484, -16, 476}, cmaxs = {516, 16, 532};  // a capsule at (500,0,504)
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  // moving sideways into it
  const vec3_t s = {400, 0, 504}, e = {600, 0, 504};
  clipModelHandle_t h = CM_BoxModelForBounds(cmins, cmaxs, true);
  ASSERT_EQ(h, 254);
  traceResult_t t = Trace(s, e, mins, maxs, h, CONTENTS_BODY, true);
  EXPECT_LT(t.fraction, 0.5f);
  EXPECT_GT(t.fraction, 0.25f);
  EXPECT_EQ(t.contents, CONTENTS_BODY);
  EXPECT_NEAR(VectorLength(t.plane.normal), 1.0f, 1e-3);
  EXPECT_LT(t.plane.normal[0], -0.99f);
  // from above onto its upper sphere
  const vec3_t above = {500, 0, 700}, below = {500, 0, 504};
  t = Trace(above, below, mins, maxs, h, CONTENTS_BODY, true);
  EXPECT_LT(t.fraction, 1.0f);
  EXPECT_NEAR(VectorLength(t.plane.normal), 1.0f, 1e-3);
  EXPECT_GT(t.plane.normal[2], 0.99f);
  // position tests
  const vec3_t inside = {510, 0, 504}, clear = {560, 0, 504};
  EXPECT_EQ(Trace(inside, inside, mins, maxs, h, CONTENTS_BODY, true).allSolid, 1);
  EXPECT_EQ(Trace(clear, clear, mins, maxs, h, CONTENTS_BODY, true).allSolid, 0);
  // a box against the capsule, far from the origin: the roles swap (and the swap
  // reuses the temporary model, so the capsule is set again before each trace)
  t = Trace(s, e, mins, maxs, CM_BoxModelForBounds(cmins, cmaxs, true), CONTENTS_BODY, false);
  EXPECT_LT(t.fraction, 0.5f);
  EXPECT_GT(t.fraction, 0.25f);
  EXPECT_EQ(t.contents, CONTENTS_BODY);
  h = CM_BoxModelForBounds(cmins, cmaxs, true);
  EXPECT_EQ(Trace(inside, inside, mins, maxs, h, CONTENTS_BODY, false).allSolid, 1);
  h = CM_BoxModelForBounds(cmins, cmaxs, true);
  EXPECT_EQ(Trace(clear, clear, mins, maxs, h, CONTENTS_BODY, false).allSolid, 0);
  // a capsule against the world's brushes: rounded ends reach less far into corners
  const vec3_t f0 = {0, -300, 100}, f1 = {0, -300, -100};
  t = Trace(f0, f1, mins, maxs, 0, CONTENTS_SOLID, true);
  EXPECT_NEAR(t.endPos[2], 24.125f, 1e-3);
}

TEST(CmTrace, TransformedTracesTurnIntoTheModel) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  const vec3_t origin = {1000, 0, 0}, yaw90 = {0, 90, 0}, none = {0, 0, 0};
  // the door turned a quarter lies along -x at x = origin - 308 .. -300
  const vec3_t s = {500, 0, 64}, e = {900, 0, 64};
  traceResult_t t;
  CM_TraceBoxTransformed(&t, s, e, nullptr, nullptr, 1, CONTENTS_SOLID, origin, yaw90, false);
  EXPECT_NEAR(t.endPos[0], 1000 - 316 - 0.125f, 1e-3);
  EXPECT_NEAR(t.plane.normal[0], -1.0f, 1e-5);
  EXPECT_NEAR(t.plane.normal[1], 0.0f, 1e-5);
  CM_TraceBoxTransformed(&t, s, e, nullptr, nullptr, 1, CONTENTS_SOLID, origin, none, false);
  EXPECT_EQ(t.fraction, 1.0f);
  // the temporary box is never turned, whatever the angles
  const vec3_t bm = {-100, -4, -100}, bx = {-50, 4, 100};
  CM_BoxModelForBounds(bm, bx, false);
  CM_TraceBoxTransformed(&t, s, e, nullptr, nullptr, 255, CONTENTS_BODY, origin, yaw90, false);
  EXPECT_NEAR(t.endPos[0], 900 - 0.125f, 1e-3);
  // position test through a transformed model
  const vec3_t in = {692, 0, 64};
  CM_TraceBoxTransformed(&t, in, in, nullptr, nullptr, 1, CONTENTS_SOLID, origin, yaw90, false);
  EXPECT_EQ(t.allSolid, 1);
  CM_TraceBoxTransformed(&t, in, in, nullptr, nullptr, 1, CONTENTS_SOLID, origin, none, false);
  EXPECT_EQ(t.allSolid, 0);
}

TEST(CmTrace, BadHandlesDropBeforeTracing) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  const vec3_t a = {0, 0, 0};
  EXPECT_EQ(cmtest::CatchDrop([&] { Trace(a, a, nullptr, nullptr, 100); }),
            "CM_ClipHandleToModel: bad handle 2 < 100 < 256");
}

TEST(CmTrace, CountsTracesBrushesAndPointLookups) {
  ASSERT_EQ(Load(cmtest::SmallRoom()), "(no error)");
  memset(&cm_stats, 0, sizeof(cm_stats));
  const vec3_t a = {-300, 10, 100}, b = {-300, 10, -100}, far = {-300, 10, 200};
  Trace(a, b);
  EXPECT_EQ(cm_stats.traceCount, 1);
  EXPECT_EQ(cm_stats.brushTraceCount, 1);  // only the floor is near
  Trace(a, far);
  EXPECT_EQ(cm_stats.traceCount, 2);
  EXPECT_EQ(cm_stats.brushTraceCount, 1);
  CM_LeafForPoint(a);
  CM_ContentsAtPoint(a, 0);
  EXPECT_EQ(cm_stats.pointLeafLookups, 2);
  EXPECT_EQ(cm_stats.patchTraceCount, 0);
}

TEST(CmTrace, BrushesWithFewerThanSixSides) {
  // a slab x in [-100, -50] of two sides, open along y and z, in the door's model
  Map m = cmtest::SmallRoom();
  const int p = (int)m.planes.size();
  m.planes.push_back({{-1, 0, 0}, 100});
  m.planes.push_back({{1, 0, 0}, -50});
  m.sides.push_back({p, 0});
  m.sides.push_back({p + 1, 0});
  m.brushes.push_back({(int)m.sides.size() - 2, 2, 0});
  m.brushes.push_back({0, 0, 0});  // no sides at all: never hit
  m.models[1].numBrushes = 3;
  ASSERT_EQ(Load(m), "(no error)");
  const vec3_t in = {-75, 3000, -3000}, out = {-40, 0, 0};
  EXPECT_EQ(CM_ContentsAtPoint(in, 1), CONTENTS_SOLID);
  EXPECT_EQ(CM_ContentsAtPoint(out, 1), 0);
  const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
  EXPECT_EQ(Trace(in, in, mins, maxs, 1).allSolid, 1);
  EXPECT_EQ(Trace(out, out, nullptr, nullptr, 1).allSolid, 0);
  const vec3_t s = {-200, 5000, 0}, e = {0, 5000, 0};
  const traceResult_t t = Trace(s, e, nullptr, nullptr, 1);
  EXPECT_FLOAT_EQ(t.endPos[0], -100.125f);
  EXPECT_EQ(t.plane.normal[0], -1.0f);
}
