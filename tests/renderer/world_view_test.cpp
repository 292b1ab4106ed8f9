// The world's share of a view on generated maps: what the leaf marks let through, the
// light limit, the area mask, the cluster report, and a view of the sample level that
// reaches the back end.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "renderer/rf_view.h"
#include "tests/renderer/world_fixture.h"
#include "tools/modelwriter/modelwriter.h"

namespace {

using namespace worldtest;
using ::testing::HasSubstr;

class WorldViewTest : public WorldTest {
 protected:
  sceneDef_t Scene(float x, float y, float z) {
    sceneDef_t s = rftest::FullScene(0);
    s.viewOrigin[0] = x;
    s.viewOrigin[1] = y;
    s.viewOrigin[2] = z;
    return s;
  }
  // Renders the scene in a frame of its own; the surfaces of its first view.
  int Surfaces(const sceneDef_t &s, std::string *printed = nullptr) {
    dvtest::PrintCapture capture;
    capture.clear();  // an enclosing capture keeps what came before
    re->BeginFrame(0);
    re->RenderScene(&s);
    const int n = tr.firstDrawView ? tr.firstDrawView->numDrawSurfs : -1;
    re->EndFrame(nullptr, nullptr);
    if (printed) *printed = capture.text();
    return n;
  }
};

// One box around a round face at height 5 facing up, on a front-sided shader.
Bytes RoundFace() {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-128, -128, -128}, maxs[3] = {128, 128, 128};
  b.AddBox(mins, maxs, 0);
  mapwriter::DrawSurface d;
  d.surface.type = 1;
  d.surface.vectors[2][2] = 1;
  for (int i = 0; i < 6; i++) {
    mapwriter::DrawVert v;
    v.xyz[0] = std::cos(i * 6.2831853f / 6) * 64;
    v.xyz[1] = std::sin(i * 6.2831853f / 6) * 64;
    v.xyz[2] = 5;
    d.verts.push_back(v);
  }
  d.indexes = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
  b.AddSurface(d);
  return mapwriter::Serialize(b.Build());
}

TEST_F(WorldViewTest, FacesBehindTheViewAreCulledBeyondEightUnitsUnlessTwoSided) {
  ASSERT_EQ(Load(RoundFace()), "(no error)") << printed_;
  EXPECT_EQ(Surfaces(Scene(-100, 0, 20)), 1);
  EXPECT_EQ(Surfaces(Scene(-100, 0, 5 - 7)), 1);
  EXPECT_EQ(Surfaces(Scene(-100, 0, 5 - 9)), 0);
  shader_t *shader = trw.current->surfaces[0].shader;
  const int cull = shader->cullType;
  shader->cullType = 2;
  EXPECT_EQ(Surfaces(Scene(-100, 0, 5 - 9)), 1);
  shader->cullType = cull;
  Set("r_facePlaneCull", "0");
  EXPECT_EQ(Surfaces(Scene(-100, 0, 5 - 9)), 1);
  Set("r_facePlaneCull", "1");
}

TEST_F(WorldViewTest, ALightTouchingAFacesPlaneKeepsItsBit) {
  ASSERT_EQ(Load(RoundFace()), "(no error)") << printed_;
  Set("r_dlightMode", "0");
  const struct {
    float height;
    uint32_t flag;
  } cases[] = {{15.0f, 1}, {-5.0f, 1}, {15.5f, 0}};
  for (const auto &c : cases) {
    re->BeginFrame(0);
    const vec3_t origin = {0, 0, c.height};
    re->AddLightToScene(origin, 10, 1, 1, 1);
    const sceneDef_t s = Scene(-100, 0, 20);
    re->RenderScene(&s);
    ASSERT_NE(tr.firstDrawView, nullptr);
    ASSERT_EQ(tr.firstDrawView->numDrawSurfs, 1);
    EXPECT_EQ(tr.firstDrawView->drawSurfs[0].sort & 1, c.flag) << c.height;
    const faceSurface_t *face = (const faceSurface_t *)tr.firstDrawView->drawSurfs[0].surface;
    EXPECT_EQ(face->dlightBits, (int32_t)c.flag) << c.height;
    re->EndFrame(nullptr, nullptr);
  }
}

TEST_F(WorldViewTest, ATinyVisibleWorldKeepsTheFarPlaneBeyondAFarNearPlane) {
  // A 16-unit box in the smallest world the writer makes: every visible leaf lies
  // within 150 units of the eye above it.
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
  b.AddBox(mins, maxs, 0);
  b.DrawBrushFaces();
  ASSERT_EQ(Load(mapwriter::Serialize(b.Build())), "(no error)") << printed_;
  const sceneDef_t s = Scene(0, 0, 40);
  auto render = [&](viewParms_t *view) {
    re->BeginFrame(0);
    re->RenderScene(&s);
    ASSERT_NE(tr.firstDrawView, nullptr);
    EXPECT_GT(tr.firstDrawView->numDrawSurfs, 0);
    *view = tr.firstDrawView->viewParms;
    re->EndFrame(nullptr, nullptr);
  };
  viewParms_t v;
  render(&v);
  EXPECT_LT(v.zFar, 150.0f);
  EXPECT_GT(v.zFar, 100.0f);
  Set("r_znear", "200");
  render(&v);
  EXPECT_EQ(v.zFar, 201.0f);
  EXPECT_EQ(v.projectionMatrix[10], 200.0f);
  EXPECT_EQ(v.projectionMatrix[14], 200.0f * 201.0f);
  for (int k = 0; k < 16; k++) EXPECT_TRUE(std::isfinite(v.projectionMatrix[k])) << k;
  Set("r_znear", "4");
}

// Two square faces side by side at x = 100 facing the origin, on one shader.
Bytes TwoMirrors() {
  mapwriter::Builder b;
  b.AddShader("textures/test/mirror", 0, 1);
  const float mins[3] = {-128, -128, -128}, maxs[3] = {128, 128, 128};
  b.AddBox(mins, maxs, 0);
  for (float y0 : {-60.0f, 10.0f}) {
    mapwriter::DrawSurface d;
    d.surface.type = 1;
    d.surface.vectors[2][0] = -1;
    const float yz[4][2] = {{y0, -20}, {y0 + 50, -20}, {y0 + 50, 20}, {y0, 20}};
    for (const auto &c : yz) {
      mapwriter::DrawVert v;
      v.xyz[0] = 100;
      v.xyz[1] = c[0];
      v.xyz[2] = c[1];
      v.normal[0] = -1;
      v.normal[2] = 0;
      d.verts.push_back(v);
    }
    d.indexes = {0, 1, 2, 0, 2, 3};
    b.AddSurface(d);
  }
  return mapwriter::Serialize(b.Build());
}

TEST_F(WorldViewTest, FastSkyRendersEveryVisibleMirrorInItsScissorAndPortalOnlyDropsTheMain) {
  ASSERT_EQ(Load(TwoMirrors()), "(no error)") << printed_;
  shader_t *mirror = trw.current->surfaces[0].shader;
  const float sort = mirror->sort;
  mirror->sort = 1;  // the portal class, as a "portal" shader has it
  auto views = [&](std::vector<std::vector<int>> *scissors) {
    re->BeginFrame(0);
    refEntity_t portal;
    memset(&portal, 0, sizeof(portal));
    portal.reType = RT_PORTALSURFACE;
    portal.origin[0] = portal.prevOrigin[0] = 100;
    re->AddRefEntityToScene(&portal, qfalse);
    const sceneDef_t s = Scene(0, 0, 0);
    re->RenderScene(&s);
    const int n = tr.numDrawViews;
    const byte *at = (const byte *)tr.firstDrawView;
    const size_t stride = (sizeof(drawViewCommand_t) + 7) & ~(size_t)7;
    for (int i = 0; i < n && scissors; i++) {
      const viewParms_t &v = ((const drawViewCommand_t *)(at + i * stride))->viewParms;
      scissors->push_back({v.portalKind, v.scissor[0], v.scissor[2]});
    }
    re->EndFrame(nullptr, nullptr);
    return n;
  };
  Set("r_fastsky", "0");
  EXPECT_EQ(views(nullptr), 2);
  Set("r_fastsky", "1");
  std::vector<std::vector<int>> scissors;
  ASSERT_EQ(views(&scissors), 3);
  EXPECT_EQ(scissors[0][0], VIEW_MIRROR);
  EXPECT_EQ(scissors[1][0], VIEW_MIRROR);
  EXPECT_EQ(scissors[2][0], VIEW_MAIN);
  // Each mirror's view is narrowed to its own side of the image.
  EXPECT_LT(scissors[0][2], 640);
  EXPECT_LT(scissors[1][2], 640);
  EXPECT_NE(scissors[0][1], scissors[1][1]);
  Set("r_fastsky", "0");
  Set("r_portalOnly", "1");
  EXPECT_EQ(views(nullptr), 1);
  Set("r_portalOnly", "0");
  mirror->sort = sort;
}

TEST_F(WorldViewTest, AreaMasksHideTheirLeavesAndTheClusterIsReportedOncePerChange) {
  ASSERT_EQ(Load(ManyRooms()), "(no error)") << printed_;
  sceneDef_t s = Scene(-100, 145, 30);
  const int all = Surfaces(s);
  EXPECT_GT(all, 0);
  memset(s.areaMask, 0xFF, sizeof(s.areaMask));
  EXPECT_LT(Surfaces(s), all);
  memset(s.areaMask, 0, sizeof(s.areaMask));
  EXPECT_EQ(Surfaces(s), all);

  Set("r_showcluster", "1");
  std::string printed;
  Surfaces(s, &printed);
  EXPECT_THAT(printed, HasSubstr("cluster:"));
  Surfaces(s, &printed);
  EXPECT_EQ(printed.find("cluster:"), std::string::npos) << printed;
  Set("r_showcluster", "0");

  // Locked marks stay while the view moves; the walk still culls by the frustum.
  Set("r_lockpvs", "1");
  EXPECT_EQ(Surfaces(s), all);
  Set("r_lockpvs", "0");
  // No leaves at all: the world draws nothing, polygons and entities stay.
  Set("r_drawworld", "0");
  EXPECT_EQ(Surfaces(s), 0);
  Set("r_drawworld", "1");
}

// The rooms with every leaf's cluster or area replaced.
Bytes RoomsWithLeaves(int32_t cluster, int32_t area) {
  mapwriter::Map m = ManyRoomsMap();
  for (auto &leaf : m.leaves) {
    if (cluster != 0) leaf.cluster = cluster;
    if (area != 0) leaf.area = area;
  }
  return mapwriter::Serialize(m);
}

TEST_F(WorldViewTest, ClusterMinusOneMarksEverythingWhateverTheAreaMask) {
  ASSERT_EQ(Load(RoomsWithLeaves(-1, 0)), "(no error)") << printed_;
  sceneDef_t s = Scene(-100, 145, 30);
  Set("r_novis", "1");
  const int everything = Surfaces(s);
  Set("r_novis", "0");
  EXPECT_GT(everything, 0);
  EXPECT_EQ(Surfaces(s), everything);
  memset(s.areaMask, 0xFF, sizeof(s.areaMask));
  EXPECT_EQ(Surfaces(s), everything);
}

TEST_F(WorldViewTest, LeavesOfAreaMinusOneAreNeverHidden) {
  ASSERT_EQ(Load(RoomsWithLeaves(0, -1)), "(no error)") << printed_;
  sceneDef_t s = Scene(-100, 145, 30);
  const int open = Surfaces(s);
  EXPECT_GT(open, 0);
  memset(s.areaMask, 0xFF, sizeof(s.areaMask));
  EXPECT_EQ(Surfaces(s), open);
}

TEST_F(WorldViewTest, AWorldViewLightsWithTheFirstThirtyTwoLights) {
  ASSERT_EQ(Load(ManyRooms()), "(no error)") << printed_;
  Set("r_dlightMode", "0");
  const sceneDef_t s = Scene(-100, 145, 30);
  re->BeginFrame(0);
  for (int i = 0; i < 40; i++) {
    const vec3_t origin = {(float)(i * 40), 145, 30};
    re->AddLightToScene(origin, 100, 1, 1, 1);
  }
  re->RenderScene(&s);
  ASSERT_NE(tr.firstDrawView, nullptr);
  EXPECT_EQ(tr.refdef.numLights, 32);
  // Some surfaces carry light bits, and they are flagged in their keys.
  int flagged = 0;
  for (int i = 0; i < tr.firstDrawView->numDrawSurfs; i++) flagged += tr.firstDrawView->drawSurfs[i].sort & 1;
  EXPECT_GT(flagged, 0);
  re->EndFrame(nullptr, nullptr);
}

TEST_F(WorldViewTest, TheSampleLevelDrawsItsVisibleSurfacesThroughTheBackEnd) {
  ASSERT_EQ(Load(SampleLevel(), "sample"), "(no error)") << printed_;
  const brushModel_t *world = &trw.current->brushModels[0];
  vec3_t mid;
  for (int k = 0; k < 3; k++) mid[k] = (world->bounds[0][k] + world->bounds[1][k]) * 0.5f;
  const sceneDef_t s = Scene(mid[0], mid[1], mid[2]);
  recbackend::Rec().calls.clear();
  re->BeginFrame(0);
  re->RenderScene(&s);
  ASSERT_NE(tr.firstDrawView, nullptr);
  const int n = tr.firstDrawView->numDrawSurfs;
  EXPECT_GT(n, 0);
  // Sorted, and each surface one of the world's.
  for (int i = 1; i < n; i++) EXPECT_LE(tr.firstDrawView->drawSurfs[i - 1].sort, tr.firstDrawView->drawSurfs[i].sort);
  for (int i = 0; i < n; i++) EXPECT_EQ((tr.firstDrawView->drawSurfs[i].sort >> 6) & 0xFFF, (uint32_t)WORLD_ENTITY_NUM);
  re->EndFrame(nullptr, nullptr);
  EXPECT_FALSE(recbackend::Calls("Draw").empty());
  // A point outside the level is seen from nowhere.
  const vec3_t outside = {1e6f, 1e6f, 1e6f};
  EXPECT_EQ(re->PointInPVS(mid, outside), qfalse);
  // The grid lights a point inside the level.
  vec3_t amb, dir, ldir;
  EXPECT_EQ(re->SampleLightAtPoint(mid, amb, dir, ldir), qtrue);
}

// Fog volumes 1 to 34 in a row down +x in front of the eye: fog f spans x from 100 f to
// 100 f + 50, y and z from -25 to 25.
Bytes FogRow() {
  mapwriter::Builder b;
  b.AddShader("textures/test/floor", 0, 1);
  const float mins[3] = {-64, -64, -100}, maxs[3] = {4000, 64, -90};
  b.AddBox(mins, maxs, 0);
  for (int f = 1; f <= 34; f++) {
    const float f0[3] = {100.0f * f, -25, -25}, f1[3] = {100.0f * f + 50, 25, 25};
    b.AddFog("textures/test/fog" + std::to_string(f), f0, f1);
  }
  return mapwriter::Serialize(b.Build());
}

float FogMiddle(int f) { return 100.0f * f + 25; }

// Polygons take the first fog their bounds touch, sprites and models the first their
// cube reaches into; fogs past the sort key's five bits draw unfogged, as the world's
// surfaces of those fogs do.
TEST_F(WorldViewTest, PolygonsSpritesAndModelsTakeTheFogVolumeTheyAreIn) {
  ASSERT_EQ(Load(FogRow()), "(no error)") << printed_;
  ASSERT_EQ(tr.numFogs, 35);
  const std::string md3 = rftest::GameDir() + "/models/fogtest.md3";
  std::filesystem::create_directories(rftest::GameDir() + "/models");
  const modelwriter::Bytes file = modelwriter::WriteMD3(modelwriter::SampleMD3());  // radius 4
  std::ofstream(md3, std::ios::binary).write((const char *)file.data(), (std::streamsize)file.size());
  const rhandle_t model = re->RegisterModel("models/fogtest.md3");
  ASSERT_NE(model, 0);

  const struct {
    float x0, x1;
    int fog;
  } polys[] = {
      {FogMiddle(2) - 5, FogMiddle(2) + 5, 2},
      {290, 300, 3},  // touches fog 3's side
      {260, 290, 0},  // between fogs 2 and 3
      {440, 510, 4},  // reaches into fogs 4 and 5
      {FogMiddle(31) - 5, FogMiddle(31) + 5, 31},
      {FogMiddle(32) - 5, FogMiddle(32) + 5, 0},
      {FogMiddle(33) - 5, FogMiddle(33) + 5, 0},
  };
  const struct {
    int reType;
    float x;
    int fog;
  } entities[] = {
      {RT_SPRITE, FogMiddle(2), 2},  {RT_SPRITE, 254, 0},  // its cube ends at fog 2's side
      {RT_SPRITE, FogMiddle(31), 31}, {RT_SPRITE, FogMiddle(32), 0},
      {RT_SPRITE, FogMiddle(33), 0},  {RT_MODEL, FogMiddle(2), 2},
      {RT_MODEL, 254, 0},             {RT_MODEL, FogMiddle(32), 0},
      {RT_MODEL, FogMiddle(33), 0},
  };
  re->BeginFrame(0);
  for (const auto &p : polys) {
    polyVertex_t v[3];
    memset(v, 0, sizeof(v));
    v[0].xyz[0] = p.x0;
    v[1].xyz[0] = p.x1;
    v[2].xyz[0] = p.x1;
    v[1].xyz[1] = -5;
    v[2].xyz[1] = 5;
    re->AddPolyToScene(0, 3, v, 1);
  }
  for (const auto &e : entities) {
    refEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.reType = e.reType;
    ent.model = e.reType == RT_MODEL ? model : 0;
    ent.radius = 4;
    ent.origin[0] = e.x;
    ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
    re->AddRefEntityToScene(&ent, qfalse);
  }
  ASSERT_EQ(tr.numPolys, (int)(sizeof(polys) / sizeof(polys[0])));
  for (int i = 0; i < tr.numPolys; i++) EXPECT_EQ(rl.frame->polys[i].fogIndex, polys[i].fog) << "polygon " << i;

  const sceneDef_t s = Scene(0, 0, 0);
  re->RenderScene(&s);
  ASSERT_NE(tr.firstDrawView, nullptr);
  std::map<int, int> polyFog, entityFog;  // what the keys hold
  for (int i = 0; i < tr.firstDrawView->numDrawSurfs; i++) {
    const drawSurf_t &ds = tr.firstDrawView->drawSurfs[i];
    shader_t *sh;
    int32_t entity, fog;
    R_DecodeSortKey(ds.sort, &sh, &entity, &fog);
    const scenePoly_t *poly = (const scenePoly_t *)ds.surface;
    if (entity == WORLD_ENTITY_NUM && poly >= rl.frame->polys && poly < rl.frame->polys + tr.numPolys) {
      polyFog[(int)(poly - rl.frame->polys)] = fog;
    } else if (entity != WORLD_ENTITY_NUM) {
      entityFog[entity] = fog;
    }
  }
  re->EndFrame(nullptr, nullptr);
  for (int i = 0; i < (int)(sizeof(polys) / sizeof(polys[0])); i++) {
    ASSERT_EQ(polyFog.count(i), 1u) << "polygon " << i;
    EXPECT_EQ(polyFog[i], polys[i].fog) << "polygon " << i;
  }
  for (int i = 0; i < (int)(sizeof(entities) / sizeof(entities[0])); i++) {
    ASSERT_EQ(entityFog.count(i), 1u) << "entity " << i;
    EXPECT_EQ(entityFog[i], entities[i].fog) << "entity " << i;
  }
  std::filesystem::remove_all(rftest::GameDir() + "/models");
}

}  // namespace
