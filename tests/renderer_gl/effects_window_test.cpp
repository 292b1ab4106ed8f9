// Shadows and flares on Mesa's software driver, drawn straight into the back buffer and
// read back before any swap: a floor seen from above with a triangle's shadow volume
// darkening the floor where the test's own extrusion puts the shadow and nowhere else,
// and flares above and below the floor seen or hidden by the depth read.
#include "renderer/rf_effects.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

enum : uint32_t { GL_TRIANGLE_STRIP = 0x0005 };

class GLEffectsPicture : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    if (IsSkipped()) return;
    Set("r_fullscreen", "0");
    Set("r_mode", "-1");
    Set("r_customwidth", "160");
    Set("r_customheight", "160");
    Set("r_fbo", "0");
    StartOnWindow();
    memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
    // From (0, 0, 300) looking down, 90 degrees each way: world x to the right, y up.
    const float n = 1, f = 4096;
    const float gl[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    // the front end's form of the projection: GL's clip depth is w - 2z
    float *fe = backEnd.viewParms.projectionMatrix;
    memcpy(fe, gl, sizeof(gl));
    for (int c = 0; c < 4; c++) fe[c * 4 + 2] = (gl[c * 4 + 3] - gl[c * 4 + 2]) / 2;
    float *view = backEnd.viewParms.world.modelMatrix;
    memset(view, 0, 16 * sizeof(float));
    view[0] = 1;
    view[5] = 1;
    view[10] = 1;
    view[14] = -300;
    view[15] = 1;
    backEnd.ori = backEnd.viewParms.world;
    backEnd.viewParms.viewport[2] = backEnd.viewParms.viewport[3] = 160;
    ygl.Viewport(0, 0, 160, 160);
    ygl.Scissor(0, 0, 160, 160);
    GL_LoadViewProjection(fe);
    ygl.LoadMatrixf(view);
    GL_State(0x100);
    ygl.ClearColor(0, 0, 0, 1);
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // the floor at z 0 in grey 200, writing depth
    static const float floor[4][3] = {{-300, -300, 0}, {300, -300, 0}, {-300, 300, 0}, {300, 300, 0}};
    ygl.Disable(GL_TEXTURE_2D);
    GL_Cull(2);
    GL_ClientState(0, 0);
    if (GL_Multitexture()) GL_ClientState(1, 0);
    ygl.Color4f(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
    ygl.VertexPointer(3, GL_FLOAT, 0, floor);
    ygl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ygl.Color4f(1, 1, 1, 1);
    ygl.Enable(GL_TEXTURE_2D);
  }
  // The picture's pixel under a floor point (the view's scale there is 80 / 300).
  static void FloorPixel(float x, float y, uint8_t out[3]) {
    uint8_t p[4] = {0};
    ygl.ReadPixels((int)(80 + x * 80 / 300), (int)(80 + y * 80 / 300), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    memcpy(out, p, 3);
  }
};

TEST_F(GLEffectsPicture, AShadowFallsWhereTheExtrusionCrossesTheFloor) {
  if (glConfig.stencilBits < 4) GTEST_SKIP() << "no stencil";
  Set("cg_shadows", "2");
  Set("r_dlightMode", "0");
  static sceneEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  // towards the light, extruded by -512 times: (-256, 0, -51.2); a triangle 20 above the
  // floor crosses it 100 units away along -x
  VectorSet(ent.lightDir, 0.5f, 0, 0.1f);
  backEnd.currentEntity = &ent;
  const float tri[3][3] = {{-30, -30, 20}, {30, -30, 20}, {0, 30, 20}};
  RB_BeginSurface(tr.shadowShader, 0);
  for (int i = 0; i < 3; i++) {
    VectorCopy(tri[i], tess.xyz[i]);
    tess.xyz[i][3] = 1;
    tess.indexes[i] = (uint32_t)i;
  }
  tess.numVertexes = tess.numIndexes = 3;
  RB_ShadowTessEnd();
  tess.numVertexes = tess.numIndexes = 0;
  RB_ShadowFinish();
  backEnd.currentEntity = &backEnd.worldEntity;
  uint8_t shadow[3], lit[3], beyond[3];
  FloorPixel(-100, -10, shadow);  // the shadow's centre
  FloorPixel(100, -10, lit);      // the other side
  FloorPixel(-200, -10, beyond);  // past the shadow
  for (int c = 0; c < 3; c++) {
    EXPECT_NEAR(shadow[c], 200 * 0.6, 3) << c;
    EXPECT_NEAR(lit[c], 200, 2) << c;
    EXPECT_NEAR(beyond[c], 200, 2) << c;
  }
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

TEST_F(GLEffectsPicture, FlaresAboveTheFloorAreSeenAndBelowItHidden) {
  Set("r_flares", "1");
  Set("r_flareFade", "10");
  R_ResetFlares();
  backEnd.currentEntity = &backEnd.worldEntity;
  backEnd.viewParms.frameSceneNum = 1;
  backEnd.viewParms.frameCount = 3;
  backEnd.refdef.time = 5000;
  static const int above = 0, below = 0;
  const float up[3] = {50, 50, 10}, down[3] = {-50, 50, -200}, white[3] = {1, 1, 1};
  RB_QueueFlare(&above, 0, up, white, nullptr);
  // (the depth read allows half a unit of clip depth: well below the floor)
  RB_QueueFlare(&below, 0, down, white, nullptr);
  ASSERT_NE(r_flareList.active, nullptr);
  RB_RenderFlares();
  // the hidden one faded straight out and was dropped; the seen one starts fading in
  int records = 0;
  for (const lensFlare_t *f = r_flareList.active; f; f = f->next) {
    records++;
    EXPECT_EQ(f->surface, &above);
    EXPECT_GT(f->drawIntensity, 0.0f);
  }
  EXPECT_EQ(records, 1);
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace gltest
