// Shadows, sky and flares on the fake table: the stencil volume's extrusion, silhouettes
// and index cap, its two counting draws and the darkening quad by "cg_shadows"; the
// cloud and box coordinates at grid points the test computes, the box sides' image order
// and depth ranges; flares fading by the depth read in the same frame.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "renderer/rf_effects.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;

int Count(const std::string &calls, const std::string &what) {
  int n = 0;
  for (size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1)) n++;
  return n;
}

class GLEffects : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    std::filesystem::create_directories(rftest::GameDir() + "/scripts");
    std::ofstream(rftest::GameDir() + "/scripts/glfx.shader", std::ios::binary)
        << "glfx/glow\n{\n {\n  map $whiteimage\n  blendfunc add\n }\n}\n";
    Start();
    {
      dvtest::PrintCapture capture;
      glow = R_FindOrCreateShader("glfx/glow", -1, qtrue);
    }
    savedFlare = tr.flareShader;
    tr.flareShader = glow;
    glConfig.stencilBits = 8;
    memset(&light, 0, sizeof(light));
    backEnd.currentEntity = &light;
    Set("cg_shadows", "2");
    Set("r_dlightMode", "0");
  }
  void TearDown() override {
    backEnd.currentEntity = &backEnd.worldEntity;
    tess.numVertexes = tess.numIndexes = 0;
    tr.flareShader = savedFlare;
    OpenGLTest::TearDown();
    std::filesystem::remove_all(rftest::GameDir() + "/scripts");
  }
  // Appends a triangle of new vertexes.
  static void Triangle(const float a[3], const float b[3], const float c[3]) {
    for (const float *p : {a, b, c}) {
      VectorCopy(p, tess.xyz[tess.numVertexes]);
      tess.xyz[tess.numVertexes][3] = 1;
      tess.indexes[tess.numIndexes++] = (uint32_t)tess.numVertexes++;
    }
  }
  // The GL calls of one volume.
  std::string Volume() {
    Mark();
    RB_ShadowTessEnd();
    return Issued();
  }
  sceneEntity_t light;
  shader_t *glow = nullptr, *savedFlare = nullptr;
};

// A unit cube as 8 shared corners and 12 outward triangles (counter-clockwise seen from
// outside).
void Cube(void) {
  tess.numVertexes = tess.numIndexes = 0;
  for (int i = 0; i < 8; i++) {
    tess.xyz[i][0] = (float)(i & 1);
    tess.xyz[i][1] = (float)(i >> 1 & 1);
    tess.xyz[i][2] = (float)(i >> 2 & 1);
    tess.xyz[i][3] = 1;
  }
  tess.numVertexes = 8;
  static const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &f : faces) {
    const uint32_t tri[6] = {f[0], f[1], f[2], f[0], f[2], f[3]};
    for (uint32_t v : tri) tess.indexes[tess.numIndexes++] = v;
  }
}

TEST_F(GLEffects, TheVolumeExtrudesAwayFromTheLightWithItsZClampedToATenth) {
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
  struct Row {
    vec3_t dir;
    vec3_t offset;  // of the extruded copy
  } rows[] = {
      {{0, 0, 1}, {0, 0, -51.2f}},        // z 1 scaled down to 0.1
      {{0.5f, 0, 0.2f}, {-128, 0, -51.2f}},  // the whole vector scales with it
      {{0.3f, 0, 0.05f}, {-153.6f, 0, -25.6f}},  // at most 0.1: as it is
  };
  for (const Row &row : rows) {
    VectorCopy(row.dir, light.lightDir);
    tess.numVertexes = tess.numIndexes = 0;
    Triangle(a, b, c);
    Volume();
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(tess.xyz[4][k], b[k] + row.offset[k], 1e-3) << row.dir[0] << " " << k;
    }
  }
  // "r_dlightMode" 2 with "cg_shadows" 2 take the second light direction
  VectorSet(light.lightDir, 0, 0, 1);
  VectorSet(light.shadowLightDir, 0.1f, 0, 0.1f);
  Set("r_dlightMode", "2");
  tess.numVertexes = tess.numIndexes = 0;
  Triangle(a, b, c);
  Volume();
  EXPECT_NEAR(tess.xyz[3][0], -51.2f, 1e-3);
}

TEST_F(GLEffects, SilhouettesOfAClosedCubeATriangleAndTheIndexCap) {
  VectorSet(light.lightDir, 0, 0, 1);
  // the cube: only the top's two triangles face the light; its four outer edges are the
  // silhouette (the diagonal is shared by two facing triangles)
  Cube();
  std::string calls = Volume();
  EXPECT_EQ(rbEffects.shadowsDrawn, qtrue);
  EXPECT_EQ(Count(calls, "glDrawElements(0x4, 24,"), 2) << calls;
  // a lone triangle facing the light: its three edges; facing away: nothing
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
  tess.numVertexes = tess.numIndexes = 0;
  Triangle(a, b, c);
  calls = Volume();
  EXPECT_EQ(Count(calls, "glDrawElements(0x4, 18,"), 2) << calls;
  tess.numVertexes = tess.numIndexes = 0;
  Triangle(a, c, b);
  calls = Volume();
  EXPECT_EQ(Count(calls, "glDrawElements(0x4, 0,"), 2) << calls;
  // 333 triangles listed twice would make 11988 indexes: the quads stop at 6000
  tess.numVertexes = tess.numIndexes = 0;
  for (int i = 0; i < 333; i++) {
    const float p[3] = {(float)i * 20, 0, 0}, q[3] = {(float)i * 20 + 10, 0, 0}, r[3] = {(float)i * 20, 10, 0};
    Triangle(p, q, r);
  }
  for (int i = 0; i < 999; i++) tess.indexes[999 + i] = tess.indexes[i];
  tess.numIndexes = 1998;
  calls = Volume();
  EXPECT_EQ(Count(calls, "glDrawElements(0x4, 6000,"), 2) << calls;
  // the quads wind through the extruded vertex: (i, i', j, j, i', j')
  tess.numVertexes = tess.numIndexes = 0;
  Triangle(a, b, c);
  Volume();
  const uint32_t first[6] = {0, 3, 1, 1, 3, 4};
  for (int k = 0; k < 6; k++) EXPECT_EQ(tess.indexes[k], first[k]) << k;
}

TEST_F(GLEffects, TheVolumeCountsBackFacesUpThenFrontFacesDownWithoutColour) {
  VectorSet(light.lightDir, 0, 0, 1);
  Cube();
  const std::string calls = Volume();
  const size_t incr = calls.find("glStencilOp(0x1E00, 0x1E00, 0x1E02)");
  const size_t decr = calls.find("glStencilOp(0x1E00, 0x1E00, 0x1E03)");
  ASSERT_NE(incr, std::string::npos) << calls;
  ASSERT_NE(decr, std::string::npos) << calls;
  EXPECT_LT(calls.find("glColorMask(0, 0, 0, 0)"), incr);
  EXPECT_LT(calls.find("glStencilFunc(0x207, 1, 0xFF)"), incr);
  EXPECT_LT(incr, calls.find("glDrawElements("));
  EXPECT_LT(decr, calls.rfind("glDrawElements("));
  EXPECT_GT(calls.find("glColorMask(1, 1, 1, 1)"), calls.rfind("glDrawElements("));
  // the two culled sides differ, and the second pass follows the first
  EXPECT_LT(calls.find("glCullFace(0x405)"), calls.find("glCullFace(0x404)")) << calls;
  EXPECT_THAT(calls, HasSubstr("glLockArraysEXT(0, 16)"));
}

TEST_F(GLEffects, TheDarkeningQuadFollowsOnlyWithShadowsTwoAndEnoughStencil) {
  VectorSet(light.lightDir, 0, 0, 1);
  struct Row {
    const char *shadows;
    int32_t stencil;
    int volumeDraws, quads;
  } rows[] = {{"2", 8, 2, 1}, {"1", 16, 2, 0}, {"2", 2, 0, 0}};
  for (const Row &row : rows) {
    Set("cg_shadows", row.shadows);
    glConfig.stencilBits = row.stencil;
    rbEffects.shadowsDrawn = qfalse;
    Cube();
    const std::string volume = Volume();
    EXPECT_EQ(Count(volume, "glDrawElements("), row.volumeDraws) << row.shadows << row.stencil;
    Mark();
    RB_ShadowFinish();
    const std::string finish = Issued();
    EXPECT_EQ(Count(finish, "glDrawArrays(0x5, 0, 4)"), row.quads) << finish;
    EXPECT_EQ(rbEffects.shadowsDrawn, qfalse);
    if (row.quads) {
      EXPECT_THAT(finish, HasSubstr("glStencilFunc(0x205, 0, 0xFF)"));
      EXPECT_THAT(finish, HasSubstr("glColor4f(0.6, 0.6, 0.6, 1)"));
      EXPECT_THAT(finish, HasSubstr("glBlendFunc(0x306, 0x0)"));  // the screen times the grey
    }
  }
  // no volume since the last finish: nothing
  Set("cg_shadows", "2");
  glConfig.stencilBits = 8;
  Mark();
  RB_ShadowFinish();
  EXPECT_EQ(Count(Issued(), "glDrawArrays("), 0);
}

// ---------------------------------------------------------------- sky

// The cloud coordinates the layer's sphere gives a sky vector, as the test computes it.
void CloudCoord(double x, double y, double z, double h, float out[2]) {
  const double len2 = x * x + y * y + z * z;
  const double p = (2 * sqrt(8192 * h * len2 + z * z * (16777216 + h * h) + h * h * (x * x + y * y)) - 8192 * z) *
                   0.5 / len2;
  double w[3] = {x * p, y * p, z * p + 4096};
  const double l = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  out[0] = (float)acos(w[0] / l);
  out[1] = (float)acos(w[1] / l);
}

TEST_F(GLEffects, CloudAndBoxCoordinatesAtGridPoints) {
  R_PrepareSkyTexCoords(512);
  // far distance 1024: a side's half-size is 1024 * 4 / 7; side 4 is the top, where the
  // grid's s runs along -y and t along -x
  const double half = 1024.0 * 4.0 / 7.0;
  const int points[3][2] = {{0, 0}, {4, 4}, {-4, 2}};
  for (const auto &pt : points) {
    const int s = pt[0], t = pt[1];
    float want[2];
    CloudCoord(-t / 4.0 * half, -s / 4.0 * half, half, 512, want);
    const float *got = RB_CloudTexCoord(4, s, t);
    EXPECT_NEAR(got[0], want[0], 1e-4) << s << "," << t;
    EXPECT_NEAR(got[1], want[1], 1e-4) << s << "," << t;
    const float *box = RB_SkyBoxTexCoords()[t + 4][s + 4];
    EXPECT_FLOAT_EQ(box[0], (s / 4.0f + 1) / 2);
    EXPECT_FLOAT_EQ(box[1], 1 - (t / 4.0f + 1) / 2);
  }
}

class GLSky : public GLEffects {
 protected:
  void SetUp() override {
    GLEffects::SetUp();
    memset(&sky, 0, sizeof(sky));
    sky.isSky = 1;
    image_t *images[6] = {trImages.whiteImage, trImages.blackImage, trImages.identityLightImage,
                          trImages.dlightImage, trImages.fogImage, trImages.defaultImage};
    for (int i = 0; i < 6; i++) sky.outerBox[i] = images[i];
    R_PrepareSkyTexCoords(0);
    backEnd.viewParms.zFar = 1024;
    Set("r_nocull", "1");
    Set("r_fastsky", "0");
  }
  // Sky triangles all round the viewer: the faces of a cube around the origin.
  std::string DrawSky() {
    tess.shader = &sky;
    Cube();
    for (int i = 0; i < 8; i++) {
      for (int k = 0; k < 3; k++) tess.xyz[i][k] = tess.xyz[i][k] * 200 - 100;
    }
    Mark();
    RB_StageIteratorSky();
    return Issued();
  }
  shader_t sky;
};

TEST_F(GLSky, TheBoxSidesBindTheirImagesInSideOrderAtTheFarDepthRange) {
  const std::string calls = DrawSky();
  // sides rt, lf, bk, ft, up, dn take stored images 0, 2, 1, 3, 4, 5
  const int order[6] = {0, 2, 1, 3, 4, 5};
  size_t at = 0;
  for (int side = 0; side < 6; side++) {
    const std::string bind =
        Com_TempFormat("glBindTexture(0xDE1, 0x%X)", (uint32_t)sky.outerBox[order[side]]->descriptor);
    size_t found = calls.find(bind, at);
    // a side whose image is already bound binds nothing
    if (side > 0 && order[side] == order[side - 1]) continue;
    ASSERT_NE(found, std::string::npos) << side << "\n" << calls;
    at = found;
  }
  EXPECT_EQ(Count(calls, "glDrawElements("), 6) << calls;
  EXPECT_LT(calls.find("glDepthRange(1, 1)"), calls.find("glDrawElements("));
  EXPECT_GT(calls.rfind("glDepthRange(0, 1)"), calls.rfind("glDrawElements("));
  EXPECT_EQ(rbEffects.skyDrawn, qtrue);
  // "r_showsky" draws it in front of everything
  Set("r_showsky", "1");
  EXPECT_THAT(DrawSky(), HasSubstr("glDepthRange(0, 0)"));
  Set("r_showsky", "0");
  // "r_fastsky": nothing
  Set("r_fastsky", "1");
  EXPECT_EQ(Count(DrawSky(), "glDrawElements("), 0);
}

TEST_F(GLSky, OnWindowsGenericDriverTheSkyAndSunStartAtPoint999) {
  EXPECT_FLOAT_EQ(GL_SkyDepthFactor(), 1.0f);
  Y_strncpyz(glConfig.rendererString, "gdi generic", sizeof(glConfig.rendererString));
  Y_strncpyz(glConfig.versionString, "1.1.0", sizeof(glConfig.versionString));
  EXPECT_FLOAT_EQ(GL_SkyDepthFactor(), 0.999f);
  EXPECT_THAT(DrawSky(), HasSubstr("glDepthRange(0.999, 1)"));
  backEnd.currentEntity = &backEnd.worldEntity;
  Mark();
  RB_DrawSun(0.1f, glow);
  const std::string sun = Issued();
  EXPECT_THAT(sun, HasSubstr("glDepthRange(0.999, 1)"));
  EXPECT_EQ(Count(sun, "glDrawElements(0x4, 6,"), 1) << sun;
  // without the sky in this view the sun is not drawn
  rbEffects.skyDrawn = qfalse;
  Mark();
  RB_DrawSun(0.1f, glow);
  EXPECT_EQ(Count(Issued(), "glDrawElements("), 0);
}

// ---------------------------------------------------------------- flares

class GLFlares : public GLEffects {
 protected:
  void SetUp() override {
    GLEffects::SetUp();
    R_ResetFlares();
    Set("r_flares", "1");
    Set("r_flareFade", "10");
    backEnd.currentEntity = &backEnd.worldEntity;
    memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
    backEnd.viewParms.viewport[2] = backEnd.viewParms.viewport[3] = 64;
    backEnd.viewParms.frameSceneNum = 1;
    backEnd.viewParms.frameCount = 5;
    memset(&backEnd.ori, 0, sizeof(backEnd.ori));
    for (int k = 0; k < 4; k++) backEnd.ori.modelMatrix[k * 5] = 1;
    backEnd.viewParms.world = backEnd.ori;
    // x and y as they are, clip z = -eye z - 2 (the front end's: w at the near plane,
    // falling to 0 far away), clip w = -eye z
    float *p = backEnd.viewParms.projectionMatrix;
    p[0] = p[5] = 1;
    p[10] = -1;
    p[11] = -1;
    p[14] = -2;
    backEnd.refdef.time = 1000;
  }
  void Add() {
    static const int surface = 0;
    const float point[3] = {0, 0, -10}, color[3] = {1, 1, 1};
    RB_QueueFlare(&surface, 0, point, color, nullptr);
  }
  std::string Render() {
    Mark();
    RB_RenderFlares();
    return Issued();
  }
};

TEST_F(GLFlares, AHiddenNewFlareIsDroppedAtItsFirstTestAndAVisibleOneFadesInOver100ms) {
  // the point at eye z -10: clip z 8 and w 10, GL's clip z 10 - 16; its window depth
  // (-6 + 10 - 0.5) / 20
  fakegl::D().depth = 0.175f;  // the surface right at it: hidden
  Add();
  ASSERT_NE(r_flareList.active, nullptr);
  EXPECT_FLOAT_EQ(GL_FlareDrawDepth(r_flareList.active, 0), 0.175f);
  std::string calls = Render();
  EXPECT_THAT(calls, HasSubstr("glReadPixels(32, 32, 1, 1, 0x1902, 0x1406"));
  EXPECT_EQ(r_flareList.active, nullptr);
  EXPECT_EQ(Count(calls, "glDrawElements("), 0);

  fakegl::D().depth = 0.2f;  // behind the point: seen
  Add();
  calls = Render();
  ASSERT_NE(r_flareList.active, nullptr);
  EXPECT_NEAR(r_flareList.active->drawIntensity, 0.01f, 1e-5);
  EXPECT_EQ(Count(calls, "glDrawElements("), 1) << calls;
  backEnd.viewParms.frameCount++;
  backEnd.refdef.time += 100;
  Add();
  Render();
  ASSERT_NE(r_flareList.active, nullptr);
  EXPECT_FLOAT_EQ(r_flareList.active->drawIntensity, 1.0f);
  // hidden again: it starts fading out; not added for two frames: gone
  fakegl::D().depth = 0.1f;
  backEnd.viewParms.frameCount++;
  backEnd.refdef.time += 50;
  Add();
  Render();
  ASSERT_NE(r_flareList.active, nullptr);
  EXPECT_NEAR(r_flareList.active->drawIntensity, 0.99f, 1e-5);
  backEnd.viewParms.frameCount += 2;
  Render();
  EXPECT_EQ(r_flareList.active, nullptr);
}

TEST_F(GLFlares, PortalViewsTestAFullUnitNearerAndFlaresOffDrawNothing) {
  Add();
  EXPECT_FLOAT_EQ(GL_FlareDrawDepth(r_flareList.active, 1), (-6 + 10 - 1.5f) / 20);
  Set("r_flares", "0");
  EXPECT_EQ(Count(Render(), "glReadPixels("), 0);
}

}  // namespace
}  // namespace gltest
