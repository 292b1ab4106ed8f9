// Views: the projection and its depth terms, the frustum tests, the entity pass, the sort
// keys with the radix and lit-list sorts, entity lighting and the back end's walk of a
// view's surfaces into batches.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"
#include "tests/renderer/rf_fixture.h"

namespace rftest {
namespace {

using ::testing::HasSubstr;

// The default flag draws without a world. Tests that need the world path pass 0 and put a non-null
// pointer in tr.world themselves.
sceneDef_t Scene(int flags = RDF_NOWORLDMODEL) {
  sceneDef_t s = FullScene(flags);
  s.time = 1500;
  return s;
}

// The entity is cleared with memset first, so each field not set here is zero. It sits 100 units
// down +x with unit axes, and its radius of 4 is what the fog test builds its touching case from.
refEntity_t Sprite(rhandle_t shader = 0) {
  refEntity_t e;
  memset(&e, 0, sizeof(e));
  e.reType = RT_SPRITE;
  e.shader = shader;
  e.radius = 4;
  e.origin[0] = 100;
  e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
  return e;
}

class ViewTest : public RendererTest {
 protected:
  // The order matters: the renderer is started by the base fixture and Start, and the recorded
  // calls are cleared last, so the log a test reads holds none of the start-up work.
  void SetUp() override {
    RendererTest::SetUp();
    Start();
    Com_ResetErrorState();
    recbackend::Rec().calls.clear();
  }
  void TearDown() override {
    // Hand-built shaders leave the tables as they were.
    for (const auto &slot : placed_) tr.sortedShaders[slot] = nullptr;
    // Zero in savedShaders_ means that Shader() was not called, so the count stays as it is.
    // Otherwise the hand-built records drop off the end of the shader table.
    tr.numShaders = savedShaders_ ? savedShaders_ : tr.numShaders;
    // Tests aim these globals at local arrays and fixture members, so they are cleared before the
    // base fixture takes the renderer down.
    tr.world = nullptr;
    tr.fogs = nullptr;
    tr.numFogs = 0;
    trv.lightGrid = nullptr;
    RendererTest::TearDown();
  }

  // A shader of a sort value at a sorted index of its own, with a handle.
  shader_t *Shader(int sortedIndex, float sort, bool mergeable = false) {
    // Each shader is allocated on its own because the renderer's tables keep raw pointers to it.
    // Growing the vector then moves the owners and not the shaders.
    shaders_.emplace_back(new shader_t{});
    shader_t *s = shaders_.back().get();
    snprintf(s->name, sizeof(s->name), "hand%d", sortedIndex);
    s->sort = sort;
    s->sortedIndex = sortedIndex;
    s->entityMergable = mergeable ? 1 : 0;
    s->dlightStage = -1;
    // The count is taken before the first hand-built shader is added. Later calls must leave it
    // alone, or TearDown would restore a count that still includes some of them.
    if (!savedShaders_) savedShaders_ = tr.numShaders;
    // The index is the handle that entities carry in their shader field, while sortedIndex is the
    // number that goes into sort keys. The two tables are filled separately and the numbers
    // usually differ.
    s->index = tr.numShaders;
    tr.shaders[tr.numShaders++] = s;
    tr.sortedShaders[sortedIndex] = s;
    placed_.push_back(sortedIndex);
    return s;
  }

  // The view the last frame drew, as the back end holds it.
  const viewParms_t &LastView() { return backEnd.viewParms; }

  std::vector<std::unique_ptr<shader_t>> shaders_;
  std::vector<int> placed_;
  int savedShaders_ = 0;
};

// ---------------------------------------------------------------- projection

TEST_F(ViewTest, TheProjectionFollowsTheFieldOfViewAndTheStereoSeparation) {
  // With the projection distance and the separation both 64, a stereo eye is moved sideways by 64
  // / 64 = 1 unit, which is the offset used in the expected values below.
  Set("r_zproj", "64");
  Set("r_stereoSeparation", "64");
  const sceneDef_t s = Scene();
  Frame([&] { re->RenderScene(&s); });
  const float *m = LastView().projectionMatrix;
  // Half the width of the view window at distance 64: 64 * tan(45 degrees) = 64.
  const double xmax = 64.0 * tan(90.0 * M_PI / 360.0);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  // A vertical field of view of 73.74 degrees has a half-angle tangent of 0.75, so the vertical
  // scale is 1 / 0.75 = 4 / 3.
  EXPECT_NEAR(m[5], 4.0f / 3.0f, 1e-4);
  EXPECT_EQ(m[8], 0.0f);
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[11], -1.0f);
  for (int k : {1, 3, 4, 7, 9, 13, 15}) EXPECT_EQ(m[k], 0.0f) << k;
  // The depth terms for the near plane at 4 and the far distance of a scene without a world.
  EXPECT_EQ(LastView().zFar, 2048.0f);
  // Depth runs backwards, as n / (f - n) and n * f / (f - n). A point at the near plane gets depth
  // 1 and a point at the far distance gets 0.
  EXPECT_FLOAT_EQ(m[10], 4.0f / 2044.0f);
  EXPECT_FLOAT_EQ(m[14], 4.0f * 2048.0f / 2044.0f);
  // A tilted near plane would put values in these two terms. An ordinary view has none, so depth
  // depends on the distance ahead alone.
  EXPECT_EQ(m[2], 0.0f);
  EXPECT_EQ(m[6], 0.0f);

  // Stereo frame 1 moves the eye to +1 along the side axis and frame 2 to -1. The hand-built view
  // avoids the scene path, so the inputs are exactly those set here.
  for (int frame : {1, 2}) {
    viewParms_t vp;
    memset(&vp, 0, sizeof(vp));
    vp.fovX = 90;
    vp.fovY = 73.74f;
    vp.stereoFrame = frame;
    vp.orientation.axis[0][0] = vp.orientation.axis[1][1] = vp.orientation.axis[2][2] = 1;
    R_SetupProjectionMatrix(&vp, 64.0f, qtrue);
    const float sign = frame == 1 ? 1.0f : -1.0f;
    // With xmax at 64 the skew term is 1 / 64 and the shift term is 64 / 64 = 1, both with the
    // sign of the eye.
    EXPECT_FLOAT_EQ(vp.projectionMatrix[8], (float)(sign / xmax)) << frame;
    EXPECT_FLOAT_EQ(vp.projectionMatrix[12], (float)(sign * 64.0 / xmax)) << frame;
    // The eye sits beside the view origin, and the frustum sides start from it.
    EXPECT_FLOAT_EQ(vp.frustum[0].dist, DotProduct(vp.frustum[0].normal, vp.orientation.axis[1]) * sign);
    // Every plane, from an eye one unit to the side of a view away from the origin.
    vp.orientation.origin[0] = 10;
    vp.orientation.origin[1] = 20;
    vp.orientation.origin[2] = 30;
    R_SetupProjectionMatrix(&vp, 64.0f, qtrue);
    // About 48, from 64 * 0.75.
    const double ymax = 64.0 * tan(73.74 * M_PI / 360.0);
    // Normals of the planes through the moved eye and the edges of a window that stays put. For
    // frame 1 the first edge lies at (64, -65) from the eye, and (65, 64) is perpendicular to it;
    // the second edge lies at (64, 63), with normal (63, -64). The top and bottom normals do not
    // depend on the sideways offset.
    const double side[4][3] = {{xmax + sign, 64, 0}, {xmax - sign, -64, 0}, {ymax, 0, 64}, {ymax, 0, -64}};
    const double eye[3] = {10, 20 + sign, 30};
    // Planes 0 to 3 are the sides. Plane 4 is the near plane, which faces straight ahead and lies
    // 4 units past the eye, so its distance here is 10 + 4 = 14.
    for (int p = 0; p < 5; p++) {
      double n[3] = {1, 0, 0};
      if (p < 4) {
        const double len = sqrt(side[p][0] * side[p][0] + side[p][1] * side[p][1] + side[p][2] * side[p][2]);
        for (int k = 0; k < 3; k++) n[k] = side[p][k] / len;
      }
      const double dist = n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] + (p == 4 ? 4.0 : 0.0);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(vp.frustum[p].normal[k], n[k], 1e-6) << frame << " " << p;
      EXPECT_NEAR(vp.frustum[p].dist, dist, 1e-4) << frame << " " << p;
      EXPECT_EQ(vp.frustum[p].type, PLANE_NON_AXIAL);
      int bits = 0;
      // Bit k is set when component k of the normal is negative. The second side, (63, -64, 0)
      // before scaling, gives 2 and the fourth, (48, 0, -64), gives 4.
      for (int k = 0; k < 3; k++) bits |= (vp.frustum[p].normal[k] < 0) << k;
      EXPECT_EQ(vp.frustum[p].signbits, bits) << frame << " " << p;
    }
  }
}

TEST_F(ViewTest, FarDistancesStayBeyondTheNearPlane) {
  // A world view in which no leaf is visible reaches to the corners of the empty box.
  tr.world = &tr;  // any world: the traversal's part sees none of it
  sceneDef_t s = Scene(0);
  Frame([&] { re->RenderScene(&s); });
  // The box reaches 99999 on each axis, so its corner is sqrt(3) * 99999, about 173203 units away.
  // The tolerance of 1 covers float rounding at that size.
  EXPECT_NEAR(LastView().zFar, sqrtf(3.0f) * 99999.0f, 1.0f);
  // The view far away from the box, with the near plane as far as it goes: the far
  // distance keeps a unit beyond it and the terms stay finite.
  Set("r_znear", "200");
  s.viewOrigin[0] = s.viewOrigin[1] = s.viewOrigin[2] = 0;
  Frame([&] { re->RenderScene(&s); });
  // 201 is the near distance of 200 plus the one unit kept beyond it. The depth terms divide by
  // far minus near, so equal distances would give infinities.
  EXPECT_GE(LastView().zFar, 201.0f);
  for (float v : LastView().projectionMatrix) EXPECT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------- culling

class CullTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The view is rebuilt from zero at the origin, looking down +x. A field of view of 90 degrees
    // both ways puts the side planes at 45 degrees, which keeps the points in these tests easy to
    // check by hand.
    memset(&tr.viewParms, 0, sizeof(tr.viewParms));
    tr.viewParms.fovX = tr.viewParms.fovY = 90;
    tr.viewParms.orientation.axis[0][0] = tr.viewParms.orientation.axis[1][1] =
        tr.viewParms.orientation.axis[2][2] = 1;
    // This fills the world model matrix that the window test reads, and the projection call after
    // it derives the frustum planes that the cull tests use.
    R_SetupViewerOrientation();
    R_SetupProjectionMatrix(&tr.viewParms, 4.0f, qtrue);
  }
};

TEST_F(CullTest, BoxesOnAPlaneAreOutsideAndSpheresCrossUpToTheirRadius) {
  // The left side plane passes through (1, -1, z); a box lying in it is outside.
  const vec3_t onMins = {1, -1, -1}, onMaxs = {1, -1, 1};
  // The box has no thickness across the plane, so its corners are at distance 0, apart from
  // rounding. A corner has to be strictly in front of the plane to count as inside.
  EXPECT_EQ(R_CullLocalBounds(onMins, onMaxs), CULL_OUT);
  const vec3_t inMins = {10, -1, -1}, inMaxs = {11, 1, 1};
  EXPECT_EQ(R_CullLocalBounds(inMins, inMaxs), CULL_IN);
  // The corner (10, -20) is beyond the left plane, since 10 - 20 is negative, while (11, 1) is
  // within it. Corners on both sides of one plane give CULL_CLIP.
  const vec3_t crossMins = {10, -20, -1}, crossMaxs = {11, 1, 1};
  EXPECT_EQ(R_CullLocalBounds(crossMins, crossMaxs), CULL_CLIP);

  const vec3_t p = {0, -2, 0};
  const plane_t &side = tr.viewParms.frustum[0];
  // The distance by which p lies outside the left plane, 2 / sqrt(2) or about 1.414. A sphere of
  // exactly this radius touches the plane and counts as crossing; the next smaller float puts it
  // outside.
  const float radius = -(DotProduct(p, side.normal) - side.dist);
  EXPECT_EQ(R_CullWorldSphere(p, radius), CULL_CLIP);
  EXPECT_EQ(R_CullWorldSphere(p, std::nextafter(radius, 0.0f)), CULL_OUT);
  EXPECT_EQ(R_CullLocalSphere(p, std::nextafter(radius, 0.0f)), CULL_OUT);
  const vec3_t ahead = {100, 0, 0};
  EXPECT_EQ(R_CullWorldSphere(ahead, 1), CULL_IN);

  // With r_nocull on, the answer is CULL_CLIP for things outside and things fully inside alike, so
  // callers neither drop a surface nor skip their finer tests.
  Set("r_nocull", "1");
  EXPECT_EQ(R_CullLocalBounds(onMins, onMaxs), CULL_CLIP);
  EXPECT_EQ(R_CullLocalBounds(inMins, inMaxs), CULL_CLIP);
  EXPECT_EQ(R_CullWorldSphere(p, 0.001f), CULL_CLIP);
  EXPECT_EQ(R_CullWorldSphere(ahead, 1), CULL_CLIP);
  sceneLight_t light{};
  light.radius = 1;
  EXPECT_EQ(R_CullSceneLight(&light), CULL_CLIP);
}

TEST_F(CullTest, LinearLightsAreOutsideOnlyWhenBothEndsAre) {
  sceneLight_t light{};
  light.linear = qtrue;
  light.radius = 1;
  const vec3_t behind = {-50, 0, 0}, ahead = {50, 0, 0};
  // The ends are written straight into the transformed fields, because no scene has run here to
  // fill them from the light's origins.
  VectorCopy(behind, light.transformed);
  VectorCopy(behind, light.transformed2);
  EXPECT_EQ(R_CullSceneLight(&light), CULL_OUT);
  // One end is now 50 units ahead of the eye and the other 50 behind it, so the light crosses the
  // near plane and must be kept.
  VectorCopy(ahead, light.transformed2);
  EXPECT_EQ(R_CullSceneLight(&light), CULL_CLIP);
}

TEST_F(CullTest, ScaledAxesOfZeroLengthPutTheViewAtTheEntityOrigin) {
  // The value-initialised entity has axes of zero length. Scaling by the inverse of that length
  // would divide by zero, so the expected result is a view origin of exactly 0.
  sceneEntity_t ent{};
  ent.e.scaledAxes = qtrue;
  ent.e.origin[0] = 30;
  tr.viewParms.orientation.origin[1] = 5;
  coordFrame_t ori;
  R_SetupEntityOrientation(&ent, &tr.viewParms, &ori);
  EXPECT_EQ(ori.viewOrigin[0], 0.0f);
  EXPECT_EQ(ori.viewOrigin[1], 0.0f);
  EXPECT_EQ(ori.viewOrigin[2], 0.0f);
  // Axes twice as long: the view origin in the entity's units.
  for (int i = 0; i < 3; i++) ent.e.axis[i][i] = 2;
  R_SetupEntityOrientation(&ent, &tr.viewParms, &ori);
  // The view at (0, 5, 0) lies at (-30, 5, 0) from the entity at (30, 0, 0). The result equals
  // that offset, so the doubled axes must leave no factor of 2 in it.
  EXPECT_FLOAT_EQ(ori.viewOrigin[0], -30.0f);
  EXPECT_FLOAT_EQ(ori.viewOrigin[1], 5.0f);
}

TEST_F(CullTest, APointGoesThroughTheMatricesToTheWindow) {
  // Straight ahead of the eye lands in the middle of the viewport, at the near plane's depth.
  tr.viewParms.viewport[2] = 640;
  tr.viewParms.viewport[3] = 480;
  const float n = 4.0f, f = 2048.0f;
  // The depth terms are put in by hand with the same reversed mapping that the projection test
  // checks, so the expected depth does not depend on a far distance computed from a scene.
  tr.viewParms.projectionMatrix[10] = n / (f - n);
  tr.viewParms.projectionMatrix[14] = n * f / (f - n);
  const vec3_t p = {n, 0, 0};
  vec4_t eye, clip, ndc, window;
  R_ModelPointToClip(p, tr.viewParms.world.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
  // The eye looks down -z, so 4 units ahead becomes z = -4. Clip z is then (-16 + 8192) / 2044 = 4
  // and w is also 4, which gives the depth of 1 expected below.
  EXPECT_FLOAT_EQ(eye[2], -n);
  R_ClipToWindowCoords(clip, &tr.viewParms, ndc, window);
  EXPECT_EQ(window[0], 320.0f);
  EXPECT_EQ(window[1], 240.0f);
  EXPECT_FLOAT_EQ(ndc[2], 1.0f);
}

// ---------------------------------------------------------------- sorting

TEST(RadixSort, EqualsAStableSortOnWholeKeys) {
  // A fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const int n = 20000;
  std::vector<drawSurf_t> surfs((size_t)n);
  for (int i = 0; i < n; i++) {
    // Few distinct keys so that ties are many; the top bits vary too.
    uint32_t key = rng();
    // The mask leaves 12 bits, or 4096 possible keys for 20000 surfaces, about five surfaces to a
    // key. Bits 8 to 15 are zero in each key, so a pass over that byte has to leave the order as
    // it was.
    key &= 0xF0F0000Fu;
    surfs[(size_t)i].sort = key;
    // The pointer is used as a serial number and is not followed. It tells surfaces with equal
    // keys apart, so the comparison below also proves that ties keep their order.
    surfs[(size_t)i].surface = (void *)(intptr_t)(i + 1);
  }
  std::vector<drawSurf_t> expect = surfs;
  std::stable_sort(expect.begin(), expect.end(),
                   [](const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; });
  R_RadixSort(surfs.data(), n);
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(surfs[(size_t)i].sort, expect[(size_t)i].sort) << i;
    ASSERT_EQ(surfs[(size_t)i].surface, expect[(size_t)i].surface) << i;
  }
}

TEST(LitSurfaceSort, MergedListsAreAscendingWithANullTail) {
  std::mt19937 rng(3);
  // One node needs no merge, the odd sizes leave runs without a partner, and 64 splits evenly all
  // the way down.
  for (int n : {1, 2, 3, 7, 64, 1000}) {
    std::vector<litSurf_t> nodes((size_t)n);
    sceneLight_t light{};
    for (int i = 0; i < n; i++) {
      // Keys below 50 repeat often in the longer lists, which is why the order check accepts equal
      // neighbours.
      nodes[(size_t)i].sort = rng() % 50;
      nodes[(size_t)i].surface = (void *)(intptr_t)(i + 1);
      nodes[(size_t)i].next = i + 1 < n ? &nodes[(size_t)i + 1] : (litSurf_t *)&nodes[0];  // a stale tail
    }
    light.head = &nodes[0];
    light.tail = &nodes[(size_t)n - 1];
    // The loop above linked the last node back to the first. The list must end in null before it
    // is sorted, or a walk along it would not stop.
    nodes[(size_t)n - 1].next = nullptr;
    R_SortLitSurfaces(&light);
    int count = 0;
    const litSurf_t *last = nullptr;
    for (const litSurf_t *p = light.head; p; p = p->next) {
      if (last) {
        ASSERT_LE(last->sort, p->sort) << n;
      }
      last = p;
      count++;
      // More nodes than went in would mean a loop in the links, and this assertion ends the walk
      // instead of letting it run for good.
      ASSERT_LE(count, n);
    }
    EXPECT_EQ(count, n);
    // The node with the greatest key is seldom the one that was last before, so the sort has to
    // move the tail as well as the head.
    EXPECT_EQ(light.tail, last);
  }
}

TEST_F(ViewTest, KeysHoldShaderEntityFogAndFlag) {
  shader_t *s = Shader(900, 3);
  // The entity number is stored already shifted to its place in the key, so queuing a surface can
  // combine it without another shift.
  trv.shiftedEntityNum = 12 << 6;
  // No BeginFrame has run in this test, so the surface arrays of the frame are attached by hand
  // and the counts start at 0.
  tr.refdef.drawSurfs = rl.frame->drawSurfs;
  tr.refdef.litSurfs = rl.frame->litSurfs;
  tr.refdef.numDrawSurfs = 0;
  int dummy = SF_SKIP;
  R_QueueDrawSurface(&dummy, s, 5, 1);
  trv.shiftedEntityNum = WORLD_ENTITY_NUM << 6;
  R_QueueDrawSurface(&dummy, s, 5, 0);
  // The layout is the sorted shader index from bit 18, the entity from bit 6, the fog from bit 1
  // and the flag in bit 0. Here that is 235929600 + 768 + 10 + 1 = 235930379.
  EXPECT_EQ(tr.refdef.drawSurfs[0].sort, (900u << 18) | (12u << 6) | (5u << 1) | 1u);
  shader_t *decoded;
  int entity, fog, flag;
  R_DecodeSortKeyEx(tr.refdef.drawSurfs[0].sort, &decoded, &entity, &fog, &flag);
  EXPECT_EQ(decoded, s);
  EXPECT_EQ(entity, 12);
  EXPECT_EQ(fog, 5);
  EXPECT_EQ(flag, 1);
  // The world sorts after every entity of the same shader.
  EXPECT_GT(tr.refdef.drawSurfs[1].sort, tr.refdef.drawSurfs[0].sort);
  // All five bits of the fog field hold.
  for (int f : {16, 31}) {
    // 31 << 1 is 62, just below the entity field, which begins at 64. Fog 16 sets the top bit of
    // the field, which a four-bit mask would lose.
    R_QueueDrawSurface(&dummy, s, f, 0);
    const uint32_t key = tr.refdef.drawSurfs[tr.refdef.numDrawSurfs - 1].sort;
    EXPECT_EQ(key, (900u << 18) | ((uint32_t)WORLD_ENTITY_NUM << 6) | ((uint32_t)f << 1)) << f;
    R_DecodeSortKeyEx(key, &decoded, &entity, &fog, &flag);
    EXPECT_EQ(fog, f);
    EXPECT_EQ(entity, WORLD_ENTITY_NUM);
  }

  // Lit surfaces stop at the frame's limit.
  sceneLight_t light{};
  trv.currentLight = &light;
  // One place is left, so the first link takes it and the second must change neither the count nor
  // the light's list.
  tr.refdef.numLitSurfs = MAX_DRAWSURFS - 1;
  R_LinkLitSurface(&dummy, s, 2);
  R_LinkLitSurface(&dummy, s, 3);
  EXPECT_EQ(tr.refdef.numLitSurfs, MAX_DRAWSURFS);
  ASSERT_NE(light.head, nullptr);
  EXPECT_EQ(light.head, light.tail);
  // The fog number 2 shows that the surviving node came from the first call. The entity is still
  // the world, as set before the queue calls above.
  EXPECT_EQ(light.head->sort, (900u << 18) | ((uint32_t)WORLD_ENTITY_NUM << 6) | (2u << 1));
  // The light is a local variable, so the global pointer to it must be cleared before the test
  // returns.
  trv.currentLight = nullptr;
  tr.refdef.numDrawSurfs = tr.refdef.numLitSurfs = 0;
}

// A frame whose surfaces fill the array: later scenes lose what does not fit, and the
// views queued before keep their own surfaces.
TEST_F(ViewTest, SurfacesPastTheArrayAreDroppedWithOneWarningAFrame) {
  Cvar_Set("developer", "1");
  const shader_t *early = Shader(700, 3), *late = Shader(701, 3);
  const sceneDef_t s = Scene();
  // The second frame shows that the warning is armed again when a new frame begins.
  for (int frame = 0; frame < 2; frame++) {
    SCOPED_TRACE(frame);
    dvtest::PrintCapture capture;
    capture.clear();
    re->BeginFrame(0);
    for (int i = 0; i < 3; i++) {
      const refEntity_t e = Sprite(early->index);
      re->AddRefEntityToScene(&e, qfalse);
    }
    re->RenderScene(&s);
    // The pointer is kept because the next RenderScene makes tr.firstDrawView refer to a view of
    // its own.
    const drawViewCommand_t *earlier = tr.firstDrawView;
    ASSERT_NE(earlier, nullptr);
    ASSERT_EQ(earlier->numDrawSurfs, 3);
    tr.numDrawSurfs = MAX_DRAWSURFS - 1;  // as if the frame had queued the rest since
    // The first scene finds one free place for its five sprites and the second finds none. Nine
    // surfaces are dropped in all, yet the text check below allows a single warning.
    for (int expected : {1, 0}) {
      for (int i = 0; i < 5; i++) {
        const refEntity_t e = Sprite(late->index);
        re->AddRefEntityToScene(&e, qfalse);
      }
      re->RenderScene(&s);
      ASSERT_NE(tr.firstDrawView, nullptr);
      EXPECT_EQ(tr.firstDrawView->numDrawSurfs, expected);
      EXPECT_EQ(tr.numDrawSurfs, MAX_DRAWSURFS);
    }
    // Keys that still decode to the early shader show that the later scenes wrote no surfaces over
    // the range held by the first view.
    for (int i = 0; i < 3; i++) {
      shader_t *sh;
      int32_t entity, fog;
      R_DecodeSortKey(earlier->drawSurfs[i].sort, &sh, &entity, &fog);
      EXPECT_EQ(sh, early) << i;
    }
    EXPECT_EQ(capture.text(), "^5WARNING: R_QueueDrawSurface: reached MAX_DRAWSURFS, dropping surfaces\n");
    re->EndFrame(nullptr, nullptr);
  }
}

// ---------------------------------------------------------------- the entity pass

TEST_F(ViewTest, TheEntityPassDropsBadTypesAndDrawsUnknownModelsAsPlaceholders) {
  re->BeginFrame(0);
  refEntity_t poly = Sprite();
  poly.reType = RT_POLY;
  re->AddRefEntityToScene(&poly, qfalse);
  const sceneDef_t s = Scene();
  EXPECT_EQ(CatchDrop([&] { re->RenderScene(&s); }), "R_AddEntitySurfaces: Bad reType");
  // The error left RenderScene part way through, so the frame is closed here before the next one
  // begins.
  re->EndFrame(nullptr, nullptr);

  re->BeginFrame(0);
  refEntity_t model = Sprite();
  model.reType = RT_MODEL;
  // No model has this handle. Of the three entities that carry it, the mirror-only one is left out
  // of a main view and the portal one adds no surface, so a single placeholder is expected.
  model.model = 777;
  refEntity_t mirrorOnly = model;
  mirrorOnly.renderFlags = RF_MIRROR_ONLY;
  refEntity_t portal = model;
  portal.reType = RT_PORTALSURFACE;
  re->AddRefEntityToScene(&model, qfalse);
  re->AddRefEntityToScene(&mirrorOnly, qfalse);
  re->AddRefEntityToScene(&portal, qfalse);
  re->RenderScene(&s);
  ASSERT_NE(tr.firstDrawView, nullptr);
  ASSERT_EQ(tr.firstDrawView->numDrawSurfs, 1);
  const drawSurf_t &ds = tr.firstDrawView->drawSurfs[0];
  EXPECT_EQ(ds.surface, &entitySurface);
  // The model was the first entity added, so its number is 0. With no fog and no flag, the key is
  // the shader field alone.
  EXPECT_EQ(ds.sort, (uint32_t)tr.defaultShader->sortedIndex << 18);
  re->EndFrame(nullptr, nullptr);

  // A model record of a kind no loader makes.
  model_t *odd = R_AllocModel();
  ASSERT_NE(odd, nullptr);
  odd->type = (modtype_t)9;
  re->BeginFrame(0);
  model.model = odd->index;
  re->AddRefEntityToScene(&model, qfalse);
  EXPECT_EQ(CatchDrop([&] { re->RenderScene(&s); }), "R_AddEntitySurfaces: Bad modeltype");
  re->EndFrame(nullptr, nullptr);
  // The record is given a known type again and then taken off the end of the table. That works
  // because it was the last one allocated.
  odd->type = MOD_BAD;
  trModels.numModels--;
}

TEST_F(ViewTest, SpritesTakeTheFogTheyTouchUnlessDrawnLikeTheCrosshair) {
  worldFog_t fogs[3]{};
  for (int k = 0; k < 3; k++) {
    // Record 0 stays empty because fog number 0 in a key means no fog. Fog 1 is far from the
    // sprites and fog 2 spans 50 to 200 on each axis, around the sprite at (100, 100, 100).
    fogs[1].bounds[0][k] = 1000;
    fogs[1].bounds[1][k] = 1100;
    fogs[2].bounds[0][k] = 50;
    fogs[2].bounds[1][k] = 200;
  }
  tr.fogs = fogs;
  tr.numFogs = 3;
  tr.world = &tr;
  re->BeginFrame(0);
  refEntity_t inFog = Sprite();
  inFog.origin[1] = inFog.origin[2] = 100;
  refEntity_t crosshair = inFog;
  crosshair.renderFlags = RF_CROSSHAIR;
  refEntity_t touching = inFog;
  touching.origin[0] = 46;  // its cube ends exactly at the fog's side: no overlap
  re->AddRefEntityToScene(&inFog, qfalse);
  re->AddRefEntityToScene(&crosshair, qfalse);
  re->AddRefEntityToScene(&touching, qfalse);
  const sceneDef_t s = Scene(0);
  re->RenderScene(&s);
  ASSERT_NE(tr.firstDrawView, nullptr);
  // The entries start at -1, so an entity that was not drawn at all cannot pass for one drawn
  // without fog.
  std::vector<int> fogOf(3, -1);
  for (int i = 0; i < tr.firstDrawView->numDrawSurfs; i++) {
    const uint32_t key = tr.firstDrawView->drawSurfs[i].sort;
    // The key is taken apart by hand: 12 bits of entity from bit 6 and 5 bits of fog from bit 1.
    // Entities are numbered in the order they were added.
    fogOf[(key >> 6) & 0xFFF] = (int)((key >> 1) & 31);
  }
  EXPECT_EQ(fogOf, (std::vector<int>{2, 0, 0}));
  re->EndFrame(nullptr, nullptr);
}

// ---------------------------------------------------------------- lighting

class LightTest : public ViewTest {
 protected:
  // A 2 x 2 x 2 grid of cells 64 units wide from the origin.
  void Grid() {
    memset(&grid_, 0, sizeof(grid_));
    for (int k = 0; k < 3; k++) {
      // The grid stores the inverse of the cell size, so a position becomes a cell number by
      // multiplication: 64 * (1 / 64) = 1.
      grid_.invSize[k] = 1.0f / 64.0f;
      grid_.bounds[k] = 2;
    }
    grid_.data = data_;
    trv.lightGrid = &grid_;
  }
  byte *Point(int x, int y, int z) { return data_ + 8 * (x + 2 * y + 4 * z); }
  sceneEntity_t At(float x, float y, float z) {
    sceneEntity_t e{};
    e.e.origin[0] = x;
    e.e.origin[1] = y;
    e.e.origin[2] = z;
    e.e.axis[0][0] = e.e.axis[1][1] = e.e.axis[2][2] = 1;
    return e;
  }
  lightGrid_t grid_;
  // Eight points of eight bytes: three of ambient colour, three of directed colour and two for the
  // direction. Along x the points are 1 apart, along y 2 and along z 4.
  byte data_[64]{};
};

TEST_F(LightTest, TheGridIsSampledExactlyClampedAndSkipsDarkPoints) {
  Grid();
  for (int i = 0; i < 8; i++) {
    byte *p = data_ + 8 * i;
    // Point i gets an ambient value of 10 * (i + 1) and a directed value of 20 * (i + 1), so the
    // result tells which points were read. The direction bytes stay 0, which stands for straight
    // up.
    p[0] = p[1] = p[2] = (byte)(10 * (i + 1));
    p[3] = p[4] = p[5] = (byte)(20 * (i + 1));
  }
  // This is exactly grid point (1, 1, 1), number 0 + 1 + 2 + 4 = 7, so no other point has weight
  // and the values are 80 and 160.
  sceneEntity_t e = At(64, 64, 64);
  R_SampleLightGrid(&e);
  EXPECT_FLOAT_EQ(e.ambientLight[0], 80.0f * r_ambientScale->value);
  EXPECT_FLOAT_EQ(e.directedLight[0], 160.0f * r_directedScale->value);
  EXPECT_NEAR(e.lightDir[2], 1.0f, 1e-6);
  // Below the grid the edge cell is taken with the fraction before clamping: -0.5
  // cells down weighs the edge point and the one above it half each.
  sceneEntity_t below = At(0, 0, -32);
  R_SampleLightGrid(&below);
  // The two points are number 0 with 10 and number 4, one step up in z, with 50. Half of each
  // gives 30 before the ambient scale.
  EXPECT_FLOAT_EQ(below.ambientLight[0], (0.5f * 10 + 0.5f * 50) * r_ambientScale->value);
  // Far beyond the last point only the edge point is left.
  sceneEntity_t beyond = At(64, 64, 640);
  // 640 / 64 is cell 10, which is clamped to the last one. Point 7 is again the one that counts,
  // with its value of 80.
  R_SampleLightGrid(&beyond);
  EXPECT_FLOAT_EQ(beyond.ambientLight[0], 80.0f * r_ambientScale->value);

  // A cell of dark points leaves the colours at 0, and the entity gets L x 32 ambient.
  memset(data_, 0, sizeof(data_));
  sceneEntity_t dark = At(10, 10, 10);
  renderDef_t rd{};
  R_ComputeEntityLighting(&rd, &dark);
  const float L = trImages.identityLight;
  EXPECT_FLOAT_EQ(dark.ambientLight[0], L * 32.0f);
  EXPECT_EQ(dark.directedLight[0], 0.0f);
  EXPECT_EQ(dark.ambientLightRGBA[3], 255);
}

TEST_F(LightTest, LightsAddOncePerFrameFromSixteenUnitsAndNotInShadowMode) {
  renderDef_t rd{};
  sceneLight_t light{};
  light.origin[0] = 4;
  light.radius = 10;
  light.color[0] = 1;
  rd.lights = &light;
  rd.numLights = 1;
  const float L = trImages.identityLight;
  sceneEntity_t e = At(0, 0, 0);
  R_ComputeEntityLighting(&rd, &e);
  // No grid: the sun at L x 150, and the light at distance 4 counts as at 16.
  EXPECT_FLOAT_EQ(e.directedLight[0], L * 150.0f + 16.0f * 100.0f / 256.0f);
  // The light is pure red, so green shows the sun's share alone. In red the light adds 16 * 100 /
  // 256 = 6.25, where 100 is the radius squared and 256 the square of the least distance, 16.
  EXPECT_FLOAT_EQ(e.directedLight[1], L * 150.0f);
  EXPECT_TRUE(e.lightingCalculated);
  // If the lighting were computed again, this radius would raise the result by far more than the
  // tolerance. The lightingCalculated flag set by the first call makes the second one keep the old
  // values.
  light.radius = 1000;
  R_ComputeEntityLighting(&rd, &e);  // once per frame
  EXPECT_FLOAT_EQ(e.directedLight[0], L * 150.0f + 16.0f * 100.0f / 256.0f);

  Set("r_dlightMode", "2");
  // A new entity is needed, because the first one is already marked as lit and would show no
  // change of mode.
  sceneEntity_t shadowed = At(0, 0, 0);
  R_ComputeEntityLighting(&rd, &shadowed);
  EXPECT_FLOAT_EQ(shadowed.directedLight[0], L * 150.0f);
}

TEST_F(LightTest, SamplingAPointNeedsAGridAndLeavesTheOutputsOtherwise) {
  // The 7s are markers: they are still there after a call that returns qfalse, so callers can put
  // defaults in the outputs first.
  vec3_t amb = {7, 7, 7}, dir = {7, 7, 7}, ldir = {7, 7, 7};
  const vec3_t p = {1, 2, 3};
  EXPECT_EQ(re->SampleLightAtPoint(p, amb, dir, ldir), qfalse);
  EXPECT_EQ(amb[0], 7.0f);
  EXPECT_EQ(ldir[2], 7.0f);
  Grid();
  // Red has the same value at all eight points, so the weights of the interpolation cannot change
  // the result and the choice of p does not matter.
  for (int i = 0; i < 8; i++) data_[8 * i] = data_[8 * i + 3] = 40;
  EXPECT_EQ(re->SampleLightAtPoint(p, amb, dir, ldir), qtrue);
  EXPECT_FLOAT_EQ(amb[0], 40.0f * r_ambientScale->value);
  EXPECT_FLOAT_EQ(dir[0], 40.0f * r_directedScale->value);
}

TEST_F(LightTest, BrushModelMasksTakeTheLightsThatTouchTheirBox) {
  // The scene definition is global and is about to point at local arrays, so it is put back at the
  // end of the test.
  renderDef_t saved = tr.refdef;
  sceneLight_t lights[3]{};
  lights[0].radius = lights[1].radius = lights[2].radius = 10;
  lights[1].origin[0] = 110;  // just touching the box's side
  lights[2].origin[0] = 111;
  tr.refdef.lights = lights;
  tr.refdef.numLights = 3;
  // An identity frame at the origin makes the model's space the same as the world's, so the light
  // origins can be compared with the box directly.
  memset(&trv.ori, 0, sizeof(trv.ori));
  trv.ori.axis[0][0] = trv.ori.axis[1][1] = trv.ori.axis[2][2] = 1;
  const vec3_t bounds[2] = {{-100, -100, -100}, {100, 100, 100}};
  sceneEntity_t ent{};
  // Light 1 reaches 110 - 10 = 100, the side of the box, and counts as touching. Light 2 stops at
  // 101. Bits 0 and 1 make the mask 3.
  EXPECT_EQ(R_MarkBrushModelLights(&ent, bounds), 3u);
  EXPECT_TRUE(ent.needDlights);
  // Past 32 lights the later ones have no bit of their own and light nothing.
  sceneLight_t many[40]{};
  // Lights 0 to 31 are far away, and lights 32 to 39 sit inside the box. The mask has 32 bits, so
  // a shift that wrapped around would show up as low bits that belong to the distant lights.
  for (int i = 0; i < 40; i++) {
    many[i].radius = 1;
    many[i].origin[0] = i < 32 ? 1000.0f : 0.0f;
  }
  tr.refdef.lights = many;
  tr.refdef.numLights = 40;
  EXPECT_EQ(R_MarkBrushModelLights(&ent, bounds), 0u);
  EXPECT_FALSE(ent.needDlights);
  tr.refdef = saved;
}

// ---------------------------------------------------------------- back-end drawing

class DrawViewTest : public ViewTest {
 protected:
  // A command of hand-built surfaces, drawn through the executor's view step.
  void Draw(std::vector<drawSurf_t> surfs, int numLitSurfs = 0) {
    drawViewCommand_t cmd;
    memset(&cmd, 0, sizeof(cmd));
    cmd.commandId = RC_DRAW_VIEW;
    cmd.refdef.entities = entities_;
    cmd.refdef.numEntities = 4;
    cmd.refdef.numLitSurfs = numLitSurfs;
    // Entity shader times are subtracted from this view time of 10 seconds.
    cmd.refdef.floatTime = 10.0;
    cmd.viewParms.viewport[2] = cmd.viewParms.viewport[3] = 64;
    cmd.viewParms.world.axis[0][0] = cmd.viewParms.world.axis[1][1] = cmd.viewParms.world.axis[2][2] = 1;
    // Elements 0, 5, 10 and 15 are the diagonal, which makes the model matrix an identity.
    for (int k = 0; k < 4; k++) cmd.viewParms.world.modelMatrix[k * 5] = 1;
    cmd.viewParms.lights = lights_;
    cmd.viewParms.numLights = numLights_;
    // The surfaces move into a member, so the array the command points to outlives the call.
    surfs_ = std::move(surfs);
    cmd.drawSurfs = surfs_.data();
    cmd.numDrawSurfs = (int)surfs_.size();
    recbackend::Rec().calls.clear();
    // The times start fresh for each draw but depths_ does not, so a test that draws twice and
    // reads the depths has to clear them itself.
    times_.clear();
    recbackend::Rec().onDraw = [this](const tessBatch_s *b) {
      times_.push_back(b->shaderTime);
      depths_.push_back(b->depthRange);
    };
    RB_DrawView(&cmd);
    // The hook captures this fixture and must not stay installed once the draw is over.
    recbackend::Rec().onDraw = nullptr;
  }
  uint32_t Key(const shader_t *s, int entity) { return ((uint32_t)s->sortedIndex << 18) | ((uint32_t)entity << 6); }
  void SetUp() override {
    ViewTest::SetUp();
    memset(entities_, 0, sizeof(entities_));
    for (auto &e : entities_) {
      e.e.reType = RT_SPRITE;
      e.e.radius = 2;
      e.e.origin[0] = 50;
      e.e.axis[0][0] = e.e.axis[1][1] = e.e.axis[2][2] = 1;
      e.e.color[3] = 255;
    }
    GL_Bind(trImages.whiteImage);
  }
  shader_t *Drawable(int sortedIndex, float sort, bool mergeable) {
    shader_t *s = Shader(sortedIndex, sort, mergeable);
    // Copying the default shader gives usable stages but overwrites the whole record. The index is
    // saved first, and the fields that Shader() set are written again after the copy.
    const int index = s->index;
    *s = *tr.defaultShader;
    s->index = index;
    s->sort = sort;
    s->sortedIndex = sortedIndex;
    s->entityMergable = mergeable ? 1 : 0;
    return s;
  }
  int Batches() { return (int)recbackend::Calls("Draw ").size(); }

  sceneEntity_t entities_[4];
  sceneLight_t lights_[2]{};
  int numLights_ = 0;
  std::vector<drawSurf_t> surfs_;
  std::vector<double> times_;
  std::vector<int> depths_;
};

TEST_F(DrawViewTest, BatchesContinueAcrossEntitiesOnlyForMergeableShaders) {
  shader_t *merge = Drawable(901, 3, true), *single = Drawable(902, 3, false);
  // The shader and fog are the same and only the entity changes. A mergeable shader lets both
  // sprites share one batch, while the other shader needs a batch for each.
  Draw({{Key(merge, 0), &entitySurface}, {Key(merge, 1), &entitySurface}});
  EXPECT_EQ(Batches(), 1);
  Draw({{Key(single, 0), &entitySurface}, {Key(single, 1), &entitySurface}});
  EXPECT_EQ(Batches(), 2);
}

TEST_F(DrawViewTest, EntityShaderTimesRunBehindTheView) {
  shader_t *s = Drawable(903, 3, false);
  // The flag says that the offset is held in milliseconds: 10 - 1500 / 1000 = 8.5. Without it the
  // offset is read as seconds: 10 - 0.25 = 9.75.
  entities_[0].intShaderTime = qtrue;
  entities_[0].e.shaderTime.milliseconds = 1500;
  entities_[1].e.shaderTime.seconds = 0.25f;
  Draw({{Key(s, 0), &entitySurface}, {Key(s, 1), &entitySurface}});
  ASSERT_EQ(times_.size(), 2u);
  EXPECT_DOUBLE_EQ(times_[0], 8.5);
  EXPECT_DOUBLE_EQ(times_[1], 9.75);
}

TEST_F(DrawViewTest, DepthHackedEntitiesSkipTheScreenMapAndDrawWithTheirRange) {
  shader_t *s = Drawable(904, 3, false);
  entities_[1].e.renderFlags = RF_DEPTH_HACK;
  // While the screen map is being made, the depth-hacked sprite is left out, so one batch remains
  // of the two. Once doneScreenMap is set, both are drawn.
  backEnd.screenMapPass = qtrue;
  backEnd.doneScreenMap = qfalse;
  Draw({{Key(s, 0), &entitySurface}, {Key(s, 1), &entitySurface}});
  EXPECT_EQ(Batches(), 1);
  backEnd.doneScreenMap = qtrue;
  // The draw above has already added an entry, and Draw does not clear this list.
  depths_.clear();
  Draw({{Key(s, 0), &entitySurface}, {Key(s, 1), &entitySurface}});
  EXPECT_EQ(depths_, (std::vector<int>{0, 3}));
  backEnd.screenMapPass = qfalse;
  backEnd.doneScreenMap = qfalse;
}

TEST_F(DrawViewTest, TheLightPassRunsBeforeTheFirstBlendedSurfaceOrAtTheEndOnce) {
  shader_t *opaque = Drawable(905, 3, false), *blended = Drawable(906, 9, false);
  // The lit surface belongs to a model entity whose frame the log shows on its own.
  entities_[2].e.reType = RT_MODEL;
  // The other entities stand at x = 50, so a matrix update for (0, 0, 7) can be told apart from
  // theirs in the log.
  entities_[2].e.origin[0] = entities_[2].e.origin[1] = 0;
  entities_[2].e.origin[2] = 7;
  litSurf_t lit{Key(opaque, 2), &entitySurface, nullptr};
  lights_[0].head = lights_[0].tail = &lit;
  lights_[0].radius = 100;
  numLights_ = 1;
  // Where the pass entered the lit entity's frame, counted in draws before it.
  auto passAt = [] {
    // Counts the draws logged before the lit entity's matrix appears. The result is -1 if it does
    // not appear, and a second appearance fails the test.
    int draws = 0, at = -1;
    for (const std::string &line : recbackend::Rec().calls) {
      if (line.rfind("Draw ", 0) == 0) draws++;
      if (line == "UpdateMVP 0 0 7 1") {
        EXPECT_EQ(at, -1) << "the pass ran twice";
        at = draws;
      }
    }
    return at;
  };
  Draw({{Key(opaque, 0), &entitySurface}, {Key(blended, 1), &entitySurface}}, 1);
  EXPECT_EQ(passAt(), 1);  // after the opaque batch, before the blended one
  // The back end's copy of the light count is zeroed once the pass has run, which keeps a later
  // point in the same view from running it again. Draw sets it anew from numLights_.
  EXPECT_EQ(backEnd.viewParms.numLights, 0);
  // Without a blended surface the pass comes after everything, once.
  Draw({{Key(opaque, 0), &entitySurface}, {Key(opaque, 1), &entitySurface}}, 1);
  // Both surfaces are opaque and their shader does not merge entities, so two batches come before
  // the pass.
  EXPECT_EQ(passAt(), 2);
  // A frame with no lit surface never runs it.
  Draw({{Key(opaque, 0), &entitySurface}}, 0);
  EXPECT_EQ(passAt(), -1);
  numLights_ = 0;
}

TEST_F(DrawViewTest, HyperspaceDrawsAGreyQuadByTheClockFirst) {
  shader_t *s = Drawable(907, 3, false);
  // The grey level is the low byte of the millisecond clock: 1077 % 256 = 53.
  refimports::Rec().clock = 1000 + 77;
  std::vector<int> grey;
  drawViewCommand_t cmd;
  memset(&cmd, 0, sizeof(cmd));
  cmd.refdef.flags = RDF_HYPERSPACE;
  cmd.refdef.width = 64;
  cmd.refdef.height = 64;
  cmd.refdef.entities = entities_;
  cmd.refdef.numEntities = 1;
  cmd.viewParms.viewport[2] = cmd.viewParms.viewport[3] = 64;
  drawSurf_t ds{Key(s, 0), &entitySurface};
  cmd.drawSurfs = &ds;
  cmd.numDrawSurfs = 1;
  recbackend::Rec().onDraw = [&](const tessBatch_s *b) { grey.push_back(b->color[0][0]); };
  const int ms = refimports::Rec().clock;
  RB_DrawView(&cmd);
  recbackend::Rec().onDraw = nullptr;
  // The first batch is the full-screen quad and the second is the sprite, which is still drawn
  // afterwards.
  ASSERT_EQ(grey.size(), 2u);
  EXPECT_EQ(grey[0], ms % 256);
  EXPECT_TRUE(backEnd.isHyperspace);
  EXPECT_THAT(recbackend::Log(), HasSubstr("Set2D"));
}

// ---------------------------------------------------------------- portals and mirrors

class PortalTest : public ViewTest {
 protected:
  // A square face at x = 100 facing the viewer at the origin, looking down +x.
  struct Face {
    // The surface comes first and its data follows in the same struct, because ofsIndexes is
    // counted in bytes from the start of the surface.
    faceSurface_t f;
    int32_t indexes[6];
    float points[4][8];
  };
  void SetUp() override {
    ViewTest::SetUp();
    memset(&face_, 0, sizeof(face_));
    face_.f.surfaceType = SF_FACE;
    face_.f.plane[0] = -1;
    // The plane distance is the normal dotted with a point on the face: -1 * 100 = -100.
    face_.f.plane[3] = -100;
    face_.f.numVerts = 4;
    face_.f.numIndexes = 6;
    face_.f.ofsIndexes = (int32_t)offsetof(Face, indexes);
    face_.f.points = &face_.points[0][0];
    const int order[6] = {0, 1, 2, 0, 2, 3};
    memcpy(face_.indexes, order, sizeof(order));
    const float yz[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int i = 0; i < 4; i++) {
      face_.points[i][0] = 100;
      face_.points[i][1] = yz[i][0];
      face_.points[i][2] = yz[i][1];
    }
    portal_ = Shader(950, 1);
    // The viewer is 100 units from the face, well within this range.
    portal_->portalRange = 256;
    // The frame stays open for the whole test and is closed in TearDown.
    re->BeginFrame(0);
    memset(entities_, 0, sizeof(entities_));
    entities_[0].e.reType = RT_PORTALSURFACE;
    entities_[0].e.origin[0] = 100;
    // Equal origins mark the surface as a mirror. MakePortal moves prevOrigin away to turn the
    // same entity into a portal with a camera elsewhere.
    VectorCopy(entities_[0].e.origin, entities_[0].e.prevOrigin);
    for (int i = 0; i < 3; i++) entities_[0].e.axis[i][i] = 1;
    tr.refdef.entities = entities_;
    tr.refdef.numEntities = 1;
    tr.refdef.flags = RDF_NOWORLDMODEL;
    tr.refdef.drawSurfs = rl.frame->drawSurfs;
    tr.refdef.numDrawSurfs = 0;
    memset(&tr.viewParms, 0, sizeof(tr.viewParms));
    tr.viewParms.fovX = tr.viewParms.fovY = 90;
    tr.viewParms.viewport[2] = tr.viewParms.viewport[3] = 64;
    memcpy(tr.viewParms.scissor, tr.viewParms.viewport, sizeof(tr.viewParms.scissor));
    for (int i = 0; i < 3; i++) tr.viewParms.orientation.axis[i][i] = 1;
    R_SetupViewerOrientation();
    R_SetupProjectionMatrix(&tr.viewParms, 4.0f, qtrue);
    // Starting from no views lets a test read from the count whether R_RenderPortalView queued
    // one.
    tr.firstDrawView = nullptr;
    tr.numDrawViews = 0;
  }
  void TearDown() override {
    tr.refdef.numEntities = 0;
    re->EndFrame(nullptr, nullptr);
    ViewTest::TearDown();
  }
  bool Render() {
    const drawSurf_t ds{(uint32_t)portal_->sortedIndex << 18 | (uint32_t)WORLD_ENTITY_NUM << 6, &face_.f};
    return R_RenderPortalView(&ds, WORLD_ENTITY_NUM) != 0;
  }
  void MakePortal() { entities_[0].e.prevOrigin[0] = -500; }
  Face face_;
  shader_t *portal_ = nullptr;
  sceneEntity_t entities_[2];
};

TEST_F(PortalTest, AMirrorRendersTheReflectedViewClippedAtItsPlane) {
  ASSERT_TRUE(Render());
  ASSERT_EQ(tr.numDrawViews, 1);
  const viewParms_t &v = tr.firstDrawView->viewParms;
  EXPECT_EQ(v.portalKind, VIEW_MIRROR);
  EXPECT_TRUE(v.isMirror);
  // The eye at x = 0 is reflected in the plane x = 100, so it lands at 2 * 100 - 0 = 200 and looks
  // back along -x.
  EXPECT_NEAR(v.orientation.origin[0], 200.0f, 1e-3);
  EXPECT_NEAR(v.orientation.axis[0][0], -1.0f, 1e-6);
  EXPECT_NEAR(v.portalPlane.normal[0], -1.0f, 1e-6);
  // The plane keeps the side where -x >= -100, that is x <= 100, so what lies between the
  // reflected eye and the mirror is cut away.
  EXPECT_NEAR(v.portalPlane.dist, -100.0f, 1e-3);
  for (float m : v.projectionMatrix) EXPECT_TRUE(std::isfinite(m));
  // The view it came from is current again.
  EXPECT_EQ(tr.viewParms.portalKind, VIEW_MAIN);
}

TEST_F(PortalTest, NoPortalsKeepsMirrorsAtOneAndDropsBothAtTwo) {
  const struct {
    const char *setting;
    bool mirror, portal;
  } cases[] = {{"0", true, true}, {"1", true, false}, {"2", false, false}};
  for (const auto &c : cases) {
    Set("r_noportals", c.setting);
    // The round before ended with a portal, so equal origins are restored to begin this one with a
    // mirror.
    VectorCopy(entities_[0].e.origin, entities_[0].e.prevOrigin);
    EXPECT_EQ(Render(), c.mirror) << c.setting;
    MakePortal();
    EXPECT_EQ(Render(), c.portal) << c.setting;
  }
  Set("r_noportals", "0");
  // Beyond its range a portal is skipped; a mirror is not.
  portal_->portalRange = 50;
  // The entity is still a portal from the last round, and its surface at 100 units is now beyond
  // the range of 50.
  EXPECT_FALSE(Render());
  VectorCopy(entities_[0].e.origin, entities_[0].e.prevOrigin);
  EXPECT_TRUE(Render());
}

TEST_F(PortalTest, PortalsInsidePortalViewsAreRefusedWithAWarning) {
  Set("developer", "1");
  // Marks the current view as already being a reflection, which is the state in which a nested
  // portal must be refused.
  tr.viewParms.portalKind = VIEW_MIRROR;
  dvtest::PrintCapture capture;
  EXPECT_FALSE(Render());
  EXPECT_THAT(capture.text(), HasSubstr("WARNING: recursive mirror/portal found\n"));
  EXPECT_EQ(tr.numDrawViews, 0);
  Set("developer", "0");
}

TEST_F(PortalTest, PortalsFacingAwayOrOffScreenAndPlanesWithoutAnEntityAreSkipped) {
  face_.f.plane[0] = 1;  // the face's normal points away from the viewer
  EXPECT_FALSE(Render());
  face_.f.plane[0] = -1;
  // At a distance of 100 the view of 90 degrees reaches 100 units to each side, so a face near y =
  // 1000 is off the screen.
  for (auto &p : face_.points) p[1] += 1000;  // far to the side
  EXPECT_FALSE(Render());
  for (auto &p : face_.points) p[1] -= 1000;
  // The entity is now 100 units from the plane of the face, so no entity claims the surface and
  // there is no camera to render from.
  entities_[0].e.origin[0] = 200;  // no portal entity within 64 units
  EXPECT_FALSE(Render());
  EXPECT_EQ(tr.numDrawViews, 0);
}

TEST_F(PortalTest, ADegeneratePortalPlaneKeepsTheOrdinaryNearPlane) {
  // A plane without a normal through the eye: the oblique terms would divide by zero.
  viewParms_t vp = tr.viewParms;
  vp.portalKind = VIEW_PORTAL;
  Set("r_znear", "200");
  R_RenderOneView(&vp);
  ASSERT_EQ(tr.numDrawViews, 1);
  const float *m = tr.firstDrawView->viewParms.projectionMatrix;
  for (int k = 0; k < 16; k++) EXPECT_TRUE(std::isfinite(m[k])) << k;
  const float zFar = tr.firstDrawView->viewParms.zFar;
  // The term is the ordinary n / (f - n) for a near distance of 200, so the portal plane had no
  // part in it.
  EXPECT_FLOAT_EQ(m[10], 200.0f / (zFar - 200.0f));
}

TEST_F(ViewTest, AViewOfNoWidthQueuesNothing) {
  viewParms_t vp;
  memset(&vp, 0, sizeof(vp));
  // The height is set and the width stays 0, so one empty dimension is enough for the view to be
  // refused.
  vp.viewport[3] = 10;
  re->BeginFrame(0);
  tr.firstDrawView = nullptr;
  tr.numDrawViews = 0;
  R_RenderOneView(&vp);
  EXPECT_EQ(tr.numDrawViews, 0);
  re->EndFrame(nullptr, nullptr);
}

}  // namespace
}  // namespace rftest
