// Curved patch collision: the collision form built from control points, and traces and
// position tests against it, checked against brushes and the analytic curve.
#include <cmath>
#include <random>

#include "common/files/files.h"
#include "tests/common/collision/cm_fixture.h"

namespace {

using cmtest::CatchDrop;
using cmtest::Load;

// Control points for vertex j * width + i.
struct Patch {
  int width, height;
  std::vector<float> points;
};

// A width x height patch over [x0, x0 + size] x [y0, y0 + size] facing +z, its height
// at each control point given by h(i, j). Columns run along +x and rows along +y, which
// makes the surface face up.
template <typename H>
Patch Grid(int width, int height, float x0, float y0, float size, H h) {
  Patch p{width, height, {}};
  for (int j = 0; j < height; j++) {
    for (int i = 0; i < width; i++) {
      p.points.push_back(x0 + size * i / (width - 1));
      p.points.push_back(y0 + size * j / (height - 1));
      p.points.push_back(h(i, j));
    }
  }
  return p;
}

mapwriter::Map PatchMap(const std::vector<Patch> &patches, int flags = 0) {
  mapwriter::Builder b;
  const int shader = b.AddShader("textures/curve/solid", flags, CONTENTS_SOLID);
  for (const Patch &p : patches) b.AddPatch(shader, p.width, p.height, p.points);
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
  return b.Build(2);
}

const patchCollision_t *FirstPatch() {
  for (int i = 0; i < cm.numSurfaces; i++) {
    if (cm.surfaces[i]) return cm.surfaces[i]->collision;
  }
  return nullptr;
}

traceResult_t Trace(const vec3_t a, const vec3_t b, const vec3_t mins, const vec3_t maxs,
                    bool capsule = false) {
  traceResult_t t;
  CM_TraceBox(&t, a, b, mins, maxs, 0, -1, capsule);
  return t;
}

std::string Generate(int width, int height, const vec3_t *points) {
  static int w, h;
  static const vec3_t *p;
  w = width;
  h = height;
  p = points;
  return CatchDrop([] { CM_GeneratePatchFacets(w, h, p); });
}

TEST(CmPatch, RefusesBadShapes) {
  static vec3_t pts[MAX_PATCH_VERTS];
  struct Case {
    int w, h;
    const char *prefix;
  } cases[] = {
      {2, 3, "CM_GeneratePatchFacets: bad parameters: (2, 3, "},
      {3, 1, "CM_GeneratePatchFacets: bad parameters: (3, 1, "},
      {5, 4, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {4, 3, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {131, 3, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
      {3, 131, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Generate(c.w, c.h, pts).rfind(c.prefix, 0), 0u) << c.w << "x" << c.h;
  }
  EXPECT_EQ(Generate(3, 3, nullptr), "CM_GeneratePatchFacets: bad parameters: (3, 3, (nil))");
}

TEST(CmPatch, LoaderChecksSizesAndVerticesBeforeCopying) {
  const Patch flat = Grid(3, 3, 0, 0, 64, [](int, int) { return 0.0f; });
  struct Case {
    int w, h, firstVert;
    const char *error;
  } cases[] = {
      {33, 33, 0, "CMod_LoadPatches: MAX_PATCH_VERTS"},
      // the product wraps to a small number in 32 bits
      {65537, 65537, 0, "CMod_LoadPatches: MAX_PATCH_VERTS"},
      {-33, -33, 0, "CMod_LoadPatches: MAX_PATCH_VERTS"},
      // negative sizes are the builder's bad parameters, whatever the vertex range
      {-3, -3, 0, "CM_GeneratePatchFacets: bad parameters: (-3, -3, "},
      {3, -1, 0, "CM_GeneratePatchFacets: bad parameters: (3, -1, "},
      {-1, -20, 7, "CM_GeneratePatchFacets: bad parameters: (-1, -20, "},
      {3, 5, 0, "CMod_LoadPatches: surface 0 has bad vertices 0+3x5 of 9"},
      {3, 3, 1, "CMod_LoadPatches: surface 0 has bad vertices 1+3x3 of 9"},
      {3, 3, -1, "CMod_LoadPatches: surface 0 has bad vertices -1+3x3 of 9"},
      {2, 3, 0, "CM_GeneratePatchFacets: bad parameters"},
      {3, 3, 0, "(no error)"},
  };
  for (const Case &c : cases) {
    mapwriter::Map m = PatchMap({flat});
    m.surfaces[0].patchWidth = c.w;
    m.surfaces[0].patchHeight = c.h;
    m.surfaces[0].firstVert = c.firstVert;
    EXPECT_EQ(Load(m).rfind(c.error, 0), 0u) << Load(m);
  }
}

TEST(CmPatch, SurfaceLumpOfBrokenRecordsIsRefusedByItsOwnLoader) {
  // the world model names the patch surface, so the models' range check would see a
  // surface count rounded down first
  const Patch flat = Grid(3, 3, 0, 0, 64, [](int, int) { return 0.0f; });
  std::vector<uint8_t> bytes = mapwriter::Serialize(PatchMap({flat}));
  ASSERT_EQ(Load(bytes), "(no error)");
  const int32_t len = (int32_t)Com_ReadLE32(bytes.data() + 12 + 13 * 8);
  ASSERT_EQ(len, 104);
  Com_WriteLE32(bytes.data() + 12 + 13 * 8, (uint32_t)(len - 1));
  EXPECT_EQ(Load(bytes), "CMod_LoadPatches: funny lump size");
}

TEST(CmPatch, RefusalInsideTheBuilderGivesTheMapFileBack) {
  dvtest::TempDir tmp;
  cmtest::StartFileSystem(tmp);
  const Patch flat = Grid(3, 3, 0, 0, 64, [](int, int) { return 0.0f; });
  const Patch even = Grid(4, 3, 0, 0, 64, [](int, int) { return 0.0f; });
  mapwriter::Map tiny = PatchMap({flat});
  tiny.surfaces[0].patchWidth = 2;
  ASSERT_TRUE(mapwriter::WriteFile((tmp.path() / "base/yxdv4/maps/even.bsp").string(),
                                   PatchMap({flat, even})));
  ASSERT_TRUE(mapwriter::WriteFile((tmp.path() / "base/yxdv4/maps/tiny.bsp").string(), tiny));
  int sum = 0;
  EXPECT_EQ(CatchDrop([&] { CM_LoadMap("maps/even.bsp", false, &sum); }),
            "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
  EXPECT_EQ(FS_LoadStackDepth(), 0);
  EXPECT_EQ(CatchDrop([&] { CM_LoadMap("maps/tiny.bsp", false, &sum); })
                .rfind("CM_GeneratePatchFacets: bad parameters: (2, 3, ", 0),
            0u);
  EXPECT_EQ(FS_LoadStackDepth(), 0);
  FS_Shutdown(true);
}

TEST(CmPatch, FlatPatchIsOneClosedFacet) {
  ASSERT_EQ(Load(PatchMap({Grid(3, 3, 0, 0, 128, [](int, int) { return 0.0f; })})), "(no error)");
  const patchCollision_t *pc = FirstPatch();
  ASSERT_NE(pc, nullptr);
  ASSERT_EQ(pc->numFacets, 1);
  const patchFacet_t &f = pc->facets[0];
  ASSERT_EQ(f.numBorders, 5);
  EXPECT_EQ(f.borderPlanes[4], f.surfacePlane);
  EXPECT_EQ(f.borderInward[4], 1);
  const float *n = pc->planes[f.surfacePlane].plane;
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(n[3], 0);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(pc->bounds[0][k], (k == 2 ? 0 : 0) - 1.0f);
    EXPECT_EQ(pc->bounds[1][k], (k == 2 ? 0 : 128) + 1.0f);
  }
}

// The middle control point raised by `lift`: subdivided only when its curve midpoint
// lies 16 or more from the chord.
TEST(CmPatch, SubdividesOnlyCurvesFarFromTheirChords) {
  for (float lift : {30.0f, 40.0f}) {
    const Patch p = Grid(3, 3, 0, 0, 128, [&](int i, int j) { return i == 1 && j == 1 ? lift : 0; });
    ASSERT_EQ(Load(PatchMap({p})), "(no error)");
    const patchCollision_t *pc = FirstPatch();
    // 40 keeps three columns over the two rows the flat row direction leaves
    EXPECT_EQ(pc->numFacets, lift < 32 ? 1 : 2) << lift;
  }
}

// A flat patch and a brush whose top face lies where the patch does: every trace from
// above and every position test near the surface gives the same answer.
TEST(CmPatch, FlatPatchCollidesLikeABrushFace) {
  mapwriter::Builder b;
  const int shader = b.AddShader("textures/curve/solid", 0, CONTENTS_SOLID);
  const float lo[3] = {0, 0, -64}, hi[3] = {128, 128, 0};
  b.AddBox(lo, hi, shader);
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
  const mapwriter::Map brushMap = b.Build(2);
  const mapwriter::Map patchMap =
      PatchMap({Grid(3, 3, 0, 0, 128, [](int, int) { return 0.0f; })});

  struct Move {
    vec3_t a, b, mins, maxs;
    bool capsule;
  };
  std::vector<Move> moves = {
      {{64, 64, 50}, {64, 64, -20}, {0, 0, 0}, {0, 0, 0}, false},
      {{10, 20, 40}, {100, 90, -10}, {0, 0, 0}, {0, 0, 0}, false},
      {{64, 64, 50}, {64, 64, -20}, {-15, -15, -24}, {15, 15, 32}, false},
      {{30, 60, 80}, {90, 40, 10}, {-15, -15, -24}, {15, 15, 32}, false},
      {{64, 64, 50}, {64, 64, 10}, {-8, -8, -8}, {8, 8, 8}, false},
      {{64, 64, 50}, {64, 64, -20}, {-15, -15, -24}, {15, 15, 32}, true},
      {{-100, 64, 10}, {300, 64, 10}, {0, 0, 0}, {0, 0, 0}, false},
      {{64, 64, 30}, {70, 64, 30}, {-8, -8, -8}, {8, 8, 8}, false},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(8, 120), z(10, 90), dz(-60, 5);
  for (int n = 0; n < 40; n++) {
    Move m{{xy(rng), xy(rng), z(rng)}, {xy(rng), xy(rng), dz(rng)}, {-4, -4, -4}, {4, 4, 4}, false};
    if (n & 1) {
      for (int k = 0; k < 3; k++) m.mins[k] = m.maxs[k] = 0;
    }
    moves.push_back(m);
  }
  std::vector<traceResult_t> fromBrush, fromPatch;
  ASSERT_EQ(Load(brushMap), "(no error)");
  for (const Move &m : moves) fromBrush.push_back(Trace(m.a, m.b, m.mins, m.maxs, m.capsule));
  ASSERT_EQ(Load(patchMap), "(no error)");
  for (const Move &m : moves) fromPatch.push_back(Trace(m.a, m.b, m.mins, m.maxs, m.capsule));
  for (size_t i = 0; i < moves.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fromPatch[i].fraction, fromBrush[i].fraction);
    EXPECT_EQ(fromPatch[i].startSolid, fromBrush[i].startSolid);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(fromPatch[i].endPos[k], fromBrush[i].endPos[k]);
      if (fromBrush[i].fraction < 1) {
        EXPECT_EQ(fromPatch[i].plane.normal[k], fromBrush[i].plane.normal[k]);
      }
    }
    if (fromBrush[i].fraction < 1 && moves[i].mins[0] == 0) {
      EXPECT_EQ(fromPatch[i].plane.dist, fromBrush[i].plane.dist);
    }
    EXPECT_EQ(fromPatch[i].contents, fromBrush[i].contents);
  }

  // position tests across the surface: a box straddling the face is in solid in both
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  const float heights[] = {30, 24.5f, 24.0f, 23.9f, 10, -31.9f};
  for (float h : heights) {
    const vec3_t p = {64, 64, h};
    ASSERT_EQ(Load(brushMap), "(no error)");
    const traceResult_t br = Trace(p, p, mins, maxs);
    ASSERT_EQ(Load(patchMap), "(no error)");
    const traceResult_t pa = Trace(p, p, mins, maxs);
    EXPECT_EQ(pa.startSolid, br.startSolid) << h;
    EXPECT_EQ(pa.allSolid, br.allSolid) << h;
  }
}

// z of the quadratic curve through (0, 0), control (64, lift), (128, 0) at x.
float CurveHeight(float x, float lift) {
  const float t = x / 128.0f;
  return 2 * t * (1 - t) * lift;
}

TEST(CmPatch, CurvedPatchFollowsItsCurve) {
  const float lift = 256;
  const Patch p = Grid(3, 3, 0, 0, 128, [&](int i, int) { return i == 1 ? lift : 0; });
  ASSERT_EQ(Load(PatchMap({p})), "(no error)");
  const vec3_t zero = {0, 0, 0};
  for (float x = 2; x < 127; x += 5) {
    const vec3_t a = {x, 64, 400}, b = {x, 64, -50};
    const traceResult_t t = Trace(a, b, zero, zero);
    ASSERT_LT(t.fraction, 1) << x;
    const float want = CurveHeight(x, lift);
    // facets are chords of the curve: below it by less than the subdivision distance
    EXPECT_LE(t.endPos[2], want + 0.5f) << x;
    EXPECT_GE(t.endPos[2], want - 16.0f) << x;
    EXPECT_NEAR(VectorLength(t.plane.normal), 1.0f, 1e-4f);
    // the normal leans away from the top, as the curve's does
    const float slope = 2 * lift / 128 * (1 - 2 * x / 128);
    EXPECT_EQ(t.plane.normal[0] < 0, slope > 0) << x;
  }
}

TEST(CmPatch, CurveCvarsSwitchCollision) {
  const Patch p = Grid(3, 3, 0, 0, 128, [](int i, int) { return i == 1 ? 128.0f : 0.0f; });
  ASSERT_EQ(Load(PatchMap({p})), "(no error)");
  const vec3_t a = {60, 64, 200}, b = {60, 64, -50}, zero = {0, 0, 0};
  const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
  const vec3_t rest = {60, 64, 60};
  struct Case {
    const char *noCurves, *curveClip;
    bool pointHits, boxHits;
  } cases[] = {{"0", "1", true, true}, {"0", "0", false, true}, {"1", "1", false, false}};
  for (const Case &c : cases) {
    Cvar_Set("cm_noCurves", c.noCurves);
    Cvar_Set("cm_playerCurveClip", c.curveClip);
    EXPECT_EQ(Trace(a, b, zero, zero).fraction < 1, c.pointHits) << c.noCurves << c.curveClip;
    EXPECT_EQ(Trace(a, b, mins, maxs).fraction < 1, c.boxHits) << c.noCurves << c.curveClip;
    EXPECT_EQ((bool)Trace(rest, rest, mins, maxs).startSolid, c.boxHits);
  }
  Cvar_Set("cm_noCurves", "0");
  Cvar_Set("cm_playerCurveClip", "1");
}

TEST(CmPatch, TracesFromBehindPassThrough) {
  ASSERT_EQ(Load(PatchMap({Grid(3, 3, 0, 0, 128, [](int, int) { return 0.0f; })})), "(no error)");
  const vec3_t a = {64, 64, -50}, b = {64, 64, 50}, zero = {0, 0, 0};
  const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
  EXPECT_EQ(Trace(a, b, zero, zero).fraction, 1);
  EXPECT_EQ(Trace(a, b, mins, maxs).fraction, 1);
  EXPECT_EQ(Trace(b, a, mins, maxs).fraction < 1, true);
}

TEST(CmPatch, TraceReportsPatchSurfaceAndCounts) {
  ASSERT_EQ(Load(PatchMap({Grid(3, 3, 0, 0, 128, [](int, int) { return 0.0f; })}, SURF_SLICK)),
            "(no error)");
  cm_stats.patchTraceCount = 0;
  const vec3_t a = {64, 64, 50}, b = {64, 64, -50}, zero = {0, 0, 0};
  const traceResult_t t = Trace(a, b, zero, zero);
  EXPECT_EQ(t.surfaceFlags, SURF_SLICK);
  EXPECT_EQ(t.contents, CONTENTS_SOLID);
  EXPECT_EQ(cm_stats.patchTraceCount, 1);
  // contents outside the mask leave the patch alone
  traceResult_t w;
  CM_TraceBox(&w, a, b, zero, zero, 0, CONTENTS_WATER, false);
  EXPECT_EQ(w.fraction, 1);
}

// Strong curvature would grow the grid past its arrays: refinement stops at the limit
// with a message and the patch still loads.
TEST(CmPatch, RefinementStopsAtTheGridLimit) {
  const Patch p = Grid(3, 3, 0, 0, 128, [](int i, int) { return i == 1 ? 4.0e6f : 0.0f; });
  std::vector<vec3_t> pts(9);
  for (int v = 0; v < 9; v++) {
    for (int k = 0; k < 3; k++) pts[v][k] = p.points[v * 3 + k];
  }
  CM_UnloadMap();
  Hunk_Clear();
  dvtest::PrintCapture capture;
  EXPECT_EQ(Generate(3, 3, pts.data()), "(no error)");
  EXPECT_NE(capture.text().find("WARNING: CM_RefineGridColumns: subdivision stopped at "
                                "MAX_GRID_SIZE\n"),
            std::string::npos);
}

// A large 9 x 9 saddle, z = kx x^2 - ky y^2 held exactly by its control points, refines
// to hundreds of twisted cells; neighbouring facets must share their bevel planes for it
// to stay inside the plane table.
TEST(CmPatch, LargeCurvedSurfaceFitsThePlaneTable) {
  const float kx = 0.012f, ky = 0.025f, w = 256;
  // a parabola's control point over [x0, x1] lies at k x0 x1
  auto f = [w](float k, int n) {
    const float x0 = (n / 2) * w - 2 * w, x1 = x0 + w;
    return n & 1 ? k * x0 * x1 : k * x0 * x0;
  };
  Patch p{9, 9, {}};
  for (int j = 0; j < 9; j++) {
    for (int i = 0; i < 9; i++) {
      p.points.push_back(i * w / 2 - 2 * w);
      p.points.push_back(j * w / 2 - 2 * w);
      p.points.push_back(f(kx, i) - f(ky, j));
    }
  }
  ASSERT_EQ(Load(PatchMap({p})), "(no error)");
  const patchCollision_t *pc = FirstPatch();
  EXPECT_EQ(pc->numFacets, 512);
  // rounding the winding points to single precision costs some 2000 planes here,
  // close to the table's 2176; shared bevels keep it near 1400
  EXPECT_LT(pc->numPlanes, 1600);
}

// A bumpy terrain patch of random heights: boxes dropped from above stop on it, never
// below the lowest control point, and rest there without being in solid.
TEST(CmPatch, RandomTerrainHoldsBoxesUp) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> height(-80, 80), where(30, 482), half(1, 24);
  for (int round = 0; round < 12; round++) {
    const int w = 3 + 2 * (round % 3), h = 3 + 2 * ((round / 3) % 3);
    float low = 1e9f;
    std::vector<float> hs;
    for (int k = 0; k < w * h; k++) {
      hs.push_back(height(rng));
      low = std::min(low, hs.back());
    }
    const Patch p = Grid(w, h, 0, 0, 512, [&](int i, int j) { return hs[j * w + i]; });
    ASSERT_EQ(Load(PatchMap({p})), "(no error)");
    for (int n = 0; n < 40; n++) {
      const float s = n % 4 == 0 ? 0 : half(rng);
      const vec3_t mins = {-s, -s, -s}, maxs = {s, s, s};
      const vec3_t a = {where(rng), where(rng), 300}, b = {a[0], a[1], -300};
      const traceResult_t t = Trace(a, b, mins, maxs);
      SCOPED_TRACE(testing::Message() << round << " " << n);
      ASSERT_LT(t.fraction, 1);
      EXPECT_GE(t.endPos[2] - s, low - 1);
      if (s > 0) {
        const traceResult_t rest = Trace(t.endPos, t.endPos, mins, maxs);
        EXPECT_FALSE(rest.startSolid);
        EXPECT_FALSE(rest.allSolid);
      }
    }
  }
}

// A closed tube of random radius: straight traces from outside towards its axis stop
// at its wall from whichever side they come.
TEST(CmPatch, RandomClosedTubeStopsTracesFromEverySide) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> radius(40, 300), angle(0, 6.2831853f), frac(0.1f, 0.9f),
      half(0, 12);
  for (int round = 0; round < 8; round++) {
    const float r = radius(rng), top = 256;
    // eight segments around: interpolated points on the circle, approximating points
    // where the tangents meet
    Patch p{17, 3, {}};
    for (int j = 0; j < 3; j++) {
      for (int i = 0; i < 17; i++) {
        const float a = (i % 16) * 6.2831853f / 16;
        const float rr = i & 1 ? r / std::cos(6.2831853f / 16) : r;
        p.points.push_back(rr * std::cos(a));
        p.points.push_back(rr * std::sin(a));
        p.points.push_back(top * j / 2);
      }
    }
    ASSERT_EQ(Load(PatchMap({p})), "(no error)");
    const patchCollision_t *pc = FirstPatch();
    ASSERT_GE(pc->numFacets, 8);
    for (int n = 0; n < 60; n++) {
      const float a = angle(rng), z = top * frac(rng), s = n % 3 == 0 ? 0 : half(rng);
      const vec3_t mins = {-s, -s, -s}, maxs = {s, s, s};
      const vec3_t from = {(r + 200) * std::cos(a), (r + 200) * std::sin(a), z};
      const vec3_t to = {-from[0], -from[1], z};
      const traceResult_t t = Trace(from, to, mins, maxs);
      SCOPED_TRACE(testing::Message() << round << " " << n << " r " << r);
      ASSERT_LT(t.fraction, 1);
      const float d = std::hypot(t.endPos[0], t.endPos[1]);
      // stopped outside the wall (a chord of the curve at worst), never inside the tube
      EXPECT_GE(d, r * std::cos(6.2831853f / 16) - 1);
      EXPECT_GT(t.endPos[0] * from[0] + t.endPos[1] * from[1], 0);
    }
  }
}

TEST(CmPatch, DebugDrawingShowsTheFacetLastHit) {
  static std::vector<std::pair<int, int>> drawn;
  // colour 2 is the block of mixed plane sides, which any earlier patch may have left
  auto draw = [](int color, int numPoints, float *) {
    if (color != 2) drawn.push_back({color, numPoints});
  };
  ASSERT_EQ(Load(PatchMap({Grid(3, 3, 0, 0, 128, [](int, int) { return 0.0f; })})), "(no error)");
  drawn.clear();
  Cvar_Set("r_debugSurface", "1");
  CM_DebugDrawSurfaces(draw);
  EXPECT_TRUE(drawn.empty());  // nothing hit yet
  const vec3_t a = {64, 64, 50}, b = {64, 64, -50};
  const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
  Trace(a, b, mins, maxs);
  CM_DebugDrawSurfaces(draw);
  // one facet of five borders and its surface: six slabs, all in the hit colour
  ASSERT_EQ(drawn.size(), 6u);
  for (const auto &d : drawn) {
    EXPECT_EQ(d.first, 4);
    EXPECT_GE(d.second, 3);
  }
  drawn.clear();
  Cvar_Set("r_debugSurface", "2");
  CM_DebugDrawSurfaces(draw);
  EXPECT_TRUE(drawn.empty());
  Cvar_Set("r_debugSurface", "1");
  CM_UnloadMap();
  CM_DebugDrawSurfaces(draw);
  EXPECT_TRUE(drawn.empty());
  Cvar_Set("r_debugSurface", "0");
}

}  // namespace
