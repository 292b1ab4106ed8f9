// The state cache on the fake table: a call reaches the driver only when the value
// changes, in the order the state word's groups are applied.
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

// Each test starts on a running renderer over the fake driver, with the start-up calls already cut
// from the log. Issued() hands back the calls since the previous Issued() or Mark(), so an empty
// string means the cache swallowed the request.
class GLState : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    Start();
    Mark();
  }
};

TEST_F(GLState, BindingTheBoundTextureAgainIssuesNothing) {
  GL_BindTexNum(5);
  GL_BindTexNum(5);
  EXPECT_EQ(Issued(), "glBindTexture(0xDE1, 0x5)\n");
  // another unit selects it first, and a unit switch alone is one call
  GL_BindToUnit(1, 5);
  // Unit 1 keeps its own record of the bound texture, so 5 was bound again there although unit 0
  // already held it; this repeat then adds nothing.
  GL_BindToUnit(1, 5);
  EXPECT_EQ(Issued(), "glActiveTextureARB(0x84C1)\nglBindTexture(0xDE1, 0x5)\n");
  GL_SelectUnit(1);
  EXPECT_EQ(Issued(), "");
  GL_SelectUnit(0);
  EXPECT_EQ(Issued(), "glActiveTextureARB(0x84C0)\n");
  EXPECT_EQ(glState.currenttextures[1], 5u);
  EXPECT_EQ(GL_VerifyState(), nullptr);
}

TEST_F(GLState, AUnitAtTheCountIsADropError) {
  EXPECT_EQ(CatchDrop([] { GL_SelectUnit(8); }), "GL_SelectTexture: unit = 8");
  EXPECT_EQ(Issued(), "");
}

TEST_F(GLState, NoBindBindsTheDlightImage) {
  image_t dlight{};
  dlight.descriptor = 42;
  trImages.dlightImage = &dlight;
  Set("r_nobind", "1");
  GL_BindTexNum(5);
  EXPECT_EQ(Issued(), "glBindTexture(0xDE1, 0x2A)\n");
  // The image lives on this test's stack, so the global pointer is cleared before it goes out of
  // scope.
  trImages.dlightImage = nullptr;
}

TEST_F(GLState, TheStateWordAppliesOnlyTheGroupsThatChanged) {
  // The rows form one chain: the calls of a row depend on the word the row before it left, so a
  // row cannot be moved or removed alone. From 0x500 to 0x465 the blend bits 0x65 appear and 0x100
  // goes, giving a blend function and glDepthMask(0), while 0x400 stays and the depth test is left
  // alone.
  struct Step {
    uint32_t bits;
    const char *calls;
  } steps[] = {
      {0x500, ""},  // the start-up word
      {0x465,
       "glEnable(0xBE2)\nglBlendFunc(0x302, 0x303)\nglDepthMask(0)\n"},
      {0x465, ""},
      {0x445, "glEnable(0xBE2)\nglBlendFunc(0x302, 0x301)\n"},  // only the destination changed
      {0x100, "glDisable(0xBE2)\nglDepthMask(1)\nglEnable(0xB71)\n"},
      {0xB00, "glDepthFunc(0x202)\nglPolygonMode(0x408, 0x1B01)\n"},
      {0x1100, "glDepthFunc(0x203)\nglPolygonMode(0x408, 0x1B02)\nglEnable(0xBC0)\nglAlphaFunc(0x204, 0)\n"},
      {0x2100, "glEnable(0xBC0)\nglAlphaFunc(0x201, 0.5)\n"},
      {0x3100, "glEnable(0xBC0)\nglAlphaFunc(0x206, 0.5)\n"},
      {0x0500, "glDisable(0xB71)\nglDisable(0xBC0)\n"},
      {0x0100, "glEnable(0xB71)\n"},
      {0x4100, ""},  // bits above the known ones drive nothing
      {0x4122, "glEnable(0xBE2)\nglBlendFunc(0x1, 0x1)\n"},
  };
  for (const Step &s : steps) {
    GL_State(s.bits);
    EXPECT_EQ(Issued(), s.calls) << std::hex << s.bits;
    // The whole word is stored, including bits such as 0x4000 that cause no call.
    EXPECT_EQ(glState.glStateBits, s.bits);
  }
}

TEST_F(GLState, InvalidBlendFactorsAreDropErrors) {
  EXPECT_EQ(CatchDrop([] { GL_State(0x520); }), "GL_State: invalid src blend state bits");
  // The source nibble is checked first: 0xA is reported although the destination nibble is empty
  // as well.
  EXPECT_EQ(CatchDrop([] { GL_State(0x50A); }), "GL_State: invalid src blend state bits");
  EXPECT_EQ(CatchDrop([] { GL_State(0x592); }), "GL_State: invalid dst blend state bits");
  EXPECT_EQ(CatchDrop([] { GL_State(0x502); }), "GL_State: invalid dst blend state bits");
  // A refused word is not stored, so the cache still describes what the driver has.
  EXPECT_EQ(glState.glStateBits, 0x500u);
}

TEST_F(GLState, CullingSwapsInAMirrorView) {
  GL_Cull(0);
  GL_Cull(0);
  EXPECT_EQ(Issued(), "glEnable(0xB44)\nglCullFace(0x404)\n");
  GL_Cull(2);
  EXPECT_EQ(Issued(), "glDisable(0xB44)\n");
  // Culling was switched off just before, so the next GL_Cull(0) is a real change and shows the
  // swapped face, 0x405 in place of 0x404.
  backEnd.viewParms.portalKind = 2;
  GL_Cull(0);
  EXPECT_EQ(Issued(), "glEnable(0xB44)\nglCullFace(0x405)\n");
  GL_Cull(1);
  EXPECT_EQ(Issued(), "glEnable(0xB44)\nglCullFace(0x404)\n");
  backEnd.viewParms.portalKind = 0;
}

TEST_F(GLState, TextureEnvironmentPerUnit) {
  GL_TexEnv(GL_MODULATE);
  EXPECT_EQ(Issued(), "");
  GL_TexEnv(GL_ADD);
  EXPECT_EQ(Issued(), "glTexEnvi(0x2300, 0x2200, 260)\n");
  EXPECT_EQ(CatchDrop([] { GL_TexEnv(7); }), "GL_TexEnv: invalid env '7' passed");
}

TEST_F(GLState, ClientArraysSelectTheirUnit) {
  GL_ClientState(0, CLS_TEXCOORD_ARRAY);
  EXPECT_EQ(Issued(), "glEnableClientState(0x8078)\n");
  GL_ClientState(1, CLS_TEXCOORD_ARRAY);
  EXPECT_EQ(Issued(), "glClientActiveTextureARB(0x84C1)\nglEnableClientState(0x8078)\n");
  GL_ClientState(0, CLS_TEXCOORD_ARRAY);
  EXPECT_EQ(Issued(), "glClientActiveTextureARB(0x84C0)\n");
  // equal bits on another unit only select it
  GL_ClientState(1, CLS_TEXCOORD_ARRAY);
  EXPECT_EQ(Issued(), "glClientActiveTextureARB(0x84C1)\n");
  // colour, normal, then coordinates
  GL_ClientState(1, CLS_COLOR_ARRAY | CLS_NORMAL_ARRAY);
  EXPECT_EQ(Issued(),
            "glEnableClientState(0x8076)\nglEnableClientState(0x8075)\nglDisableClientState(0x8078)\n");
  EXPECT_EQ(CatchDrop([] { GL_ClientState(8, 1); }), "GL_SelectClientTexture: unit = 8");
}

TEST_F(GLState, TheOrthographicMatrix) {
  // Bottom is 480 and top is 0, so the y scale is 2 / (0 - 480) and y grows downwards: the point
  // (640, 480) maps to (1, -1).
  const float *m = GL_SetOrthoMatrix(0, 640, 480, 0, 0, 1);
  const float want[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, -2, 0, -1, 1, -1, 1};
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
}

TEST_F(GLState, TheFrameCheckFindsAStateChangedBehindTheCache) {
  gl_verifyState = qtrue;
  // A frame with matching state must stay silent, so that the report below can be put down to the
  // changed binding.
  EXPECT_THAT(Frame(), ::testing::Not(::testing::HasSubstr("differs from the cache")));
  fakegl::D().bound[0] = 9;  // changed behind the cache's back
  EXPECT_THAT(Frame(), ::testing::HasSubstr("GL state differs from the cache: unit 0 binds 9, cache 0\n"));
  gl_verifyState = qfalse;
  EXPECT_GE(fakegl::D().swaps, 2);
}

}  // namespace
}  // namespace gltest
