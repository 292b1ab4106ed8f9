// Bloom: the pixels above a threshold, a chain of halved and blurred copies of them,
// a chosen range of those added together (with an optional tinted reflection) and
// blended back onto the scene, into an off-screen record or straight to the window
// with the gamma pass.
#include <cmath>
#include <cstring>

#include "renderer/rf_tess.h"
#include "renderer_gl/gl_fbo.h"

namespace {

// Runs bloom once the scene is drawn. FBO_Bloom creates its records on first use, draws the bright
// parts of FBO_MAIN into level 0, passes them down the chain with FBO_BlurLevel, sums the chosen
// levels into level 0's partner and blends that with the scene. FBO_BloomBefore2D and the
// end-of-frame code both come through FBO_Bloom, and backEnd.doneBloom keeps the second call from
// repeating the work. The return value tells the caller whether the window already holds the
// finished, gamma-corrected picture.
fboState_t &F = fboState;

glFbo_t *Level(int32_t k) { return &F.records[FBO_BLOOM + 2 * k]; }
glFbo_t *Partner(int32_t k) { return &F.records[FBO_BLOOM + 2 * k + 1]; }

bool CreateLevels(void) {
  F.bloomLevels = 0;
  const int32_t passes = r_bloom_passes->integer;
  // The summing pass binds one level per texture unit, so a pass count above the unit count is
  // refused here.
  if (glConfig.numTextureUnits < passes) {
    ri.Print(PRINT_WARNING, "...not enough texture units (%i) for %i-pass bloom\n", glConfig.numTextureUnits, passes);
    return false;
  }
  int32_t w = glConfig.vidWidth, h = glConfig.vidHeight;
  for (int32_t i = 0; i < passes && i < FBO_BLOOM_LEVELS; i++) {
    // Level 0 has the full render size, so it alone of the levels takes the shared depth
    // attachment.
    if (!FBO_Create(FBO_BLOOM + 2 * i, w, h, i == 0, nullptr, nullptr) ||
        !FBO_Create(FBO_BLOOM + 2 * i + 1, w, h, 0, nullptr, nullptr)) {
      return false;
    }
    // Only complete pairs are counted. At 1920x1080 the pairs measure 1920x1080, 960x540, 480x270,
    // 240x135 and so on, until the passes run out or a side falls below 4.
    F.bloomLevels++;
    if (w < 4 || h < 4) break;
    w /= 2;
    h /= 2;
  }
  ri.Print(PRINT_ALL, "...%i bloom passes\n", F.bloomLevels);
  F.bloomReady = qtrue;
  ri.Print(PRINT_ALL, "...bloom framebuffers created\n");
  return true;
}

// The 16 tints of the reflection's rings.
const float kTints[16][3] = {
    {0.78f, 0.23f, 0.34f}, {0.78f, 0.39f, 0.21f}, {0.78f, 0.59f, 0.21f}, {0.71f, 0.75f, 0.21f},
    {0.52f, 0.78f, 0.21f}, {0.32f, 0.78f, 0.21f}, {0.21f, 0.78f, 0.28f}, {0.21f, 0.78f, 0.47f},
    {0.21f, 0.77f, 0.66f}, {0.21f, 0.67f, 0.78f}, {0.21f, 0.47f, 0.78f}, {0.21f, 0.28f, 0.78f},
    {0.35f, 0.21f, 0.78f}, {0.53f, 0.21f, 0.78f}, {0.72f, 0.21f, 0.75f}, {0.78f, 0.21f, 0.59f},
};

}  // namespace

void FBO_DeleteBloom(void) {
  // Records that were never made are only zeroed by FBO_Delete, so this also cleans up after
  // CreateLevels stopped halfway.
  for (int32_t i = FBO_BLOOM; i < FBO_RECORDS; i++) FBO_Delete(&F.records[i]);
  F.bloomReady = qfalse;
  F.bloomLevels = 0;
}

// Draws 16 enlarged, tinted copies of the texture on unit 0 in one call. The quads use render-size
// coordinates, and the caller's viewport scales them to the target.
void FBO_DrawReflection(float strength) {
  static float xyz[96][3], st[96][2], colours[96][4];
  const float W = (float)glConfig.vidWidth, H = (float)glConfig.vidHeight;
  for (int32_t k = 1; k <= 16; k++) {
    // Ring k reaches 144 * k units past every edge. At a width of 1920 the first quad is 2208
    // wide, so the visible part runs from s = 0.935 to 0.065 and the rest is clipped.
    const float e = 144.0f * (float)k;
    // Mirrored in both axes: s runs from 1 at the left, t from 0 at the top.
    const float corners[6][4] = {{-e, -e, 1, 0},       {W + e, -e, 0, 0},    {W + e, H + e, 0, 1},
                                 {W + e, H + e, 0, 1}, {-e, H + e, 1, 1},    {-e, -e, 1, 0}};
    for (int32_t v = 0; v < 6; v++) {
      const int32_t n = (k - 1) * 6 + v;
      xyz[n][0] = corners[v][0];
      xyz[n][1] = corners[v][1];
      xyz[n][2] = 0;
      st[n][0] = corners[v][2];
      st[n][1] = corners[v][3];
      colours[n][0] = kTints[k - 1][0];
      colours[n][1] = kTints[k - 1][1];
      colours[n][2] = kTints[k - 1][2];
      // Each ring carries a sixteenth of the strength, so the 16 alphas add up to the strength
      // passed in.
      colours[n][3] = strength * 0.0625f;
    }
  }
  if (GL_Multitexture()) GL_ClientState(1, 0);
  GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
  ygl.ColorPointer(4, GL_FLOAT, 0, colours);
  ygl.TexCoordPointer(2, GL_FLOAT, 0, st);
  ygl.VertexPointer(3, GL_FLOAT, 0, xyz);
  ygl.DrawArrays(GL_TRIANGLES, 0, 96);
}

int32_t FBO_Bloom(float gammaInv, float overbrightScale, int32_t finalStage) {
  if (backEnd.doneBloom || !backEnd.doneSurfaces) return 0;
  // Set before anything can fail, so a failed set-up is not tried again while the flag stands.
  backEnd.doneBloom = qtrue;
  if (!F.bloomReady && !CreateLevels()) {
    F.bloomReady = qfalse;
    ri.Print(PRINT_WARNING, "...error creating framebuffers for bloom\n");
    // Switching the setting off keeps later frames from repeating the failed allocation.
    ri.Cvar_Set("r_bloom", "0");
    FBO_DeleteBloom();
    return 0;
  }
  if (F.resolvePending) {
    // The threshold pass samples FBO_MAIN, which holds the multisampled scene only after this
    // resolve.
    FBO_ResolveMultisample(0);
    F.resolvePending = qfalse;
  }
  const bool programs = ARB_ProgramsAvailable() != 0;
  const uint32_t baseVP = arbPrograms.ids[PROGRAM_BASE_VP];
  const int32_t rw = glConfig.vidWidth, rh = glConfig.vidHeight;
  const int32_t count = F.bloomLevels;

  // the bright parts of the scene
  GL_State(0x412);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, Level(0)->fbo);
  GL_BindToUnit(0, F.records[FBO_MAIN].color);
  FBO_SetViewport(0, 0, Level(0)->width, Level(0)->height);
  if (programs) {
    ARB_ProgramEnable(baseVP, arbPrograms.ids[PROGRAM_BLOOM_THRESHOLD_FP]);
    const float t = r_bloom_threshold->value;
    ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, t, t, t, 1);
  }
  // The quad keeps the render size for every target, because the projection spans that size; the
  // viewport does the scaling.
  FBO_DrawQuad(rw, rh);

  // each level a linear copy of the one above, then blurred
  ygl.Color4f(1, 1, 1, 1);
  for (int32_t i = 1; i < count; i++) {
    // FBO_BlurLevel leaves its program enabled, and the copy that opens the next round must run
    // without it.
    ARB_ProgramDisable();
    FBO_Bind(GL_DRAW_FRAMEBUFFER, Level(i)->fbo);
    GL_BindToUnit(0, Level(i - 1)->color);
    GL_State(0x412);
    FBO_SetViewport(0, 0, Level(i)->width, Level(i)->height);
    FBO_DrawQuad(rw, rh);
    FBO_BlurLevel(Level(i), Partner(i), Level(i));
  }

  // the sum of the chosen levels into level 0's partner
  FBO_SetViewport(0, 0, rw, rh);
  GL_State(0x412);
  FBO_Bind(GL_DRAW_FRAMEBUFFER, Partner(0)->fbo);
  if (programs) ARB_ProgramEnable(baseVP, arbPrograms.ids[PROGRAM_BLOOM_SUM_FP]);
  const int32_t base = arbBloomBlendBase;
  // The sum reads as many units as it was built for; on small render sizes fewer
  // levels exist, and their units hold nothing rather than some earlier texture.
  int32_t reads = r_bloom_passes->integer - base;
  if (reads > glConfig.numTextureUnits) reads = glConfig.numTextureUnits;
  for (int32_t j = reads - 1; j >= 0; j--) {
    const int32_t level = base + j;
    GL_BindToUnit(j, level >= 0 && level < count ? Level(level)->color : 0);
  }
  GL_SelectUnit(0);
  FBO_DrawQuad(rw, rh);

  if (r_bloom_reflection->value != 0.0f && count > 2) {
    ARB_ProgramDisable();
    glFbo_t *mirror = Level(2), *mirrorPartner = Partner(2);
    FBO_Bind(GL_READ_FRAMEBUFFER, Partner(0)->fbo);
    FBO_Bind(GL_DRAW_FRAMEBUFFER, mirror->fbo);
    // The scissor rectangle still has the render size and would otherwise not match the blit's
    // smaller target.
    ygl.Scissor(0, 0, mirror->width, mirror->height);
    ygl.BlitFramebuffer(0, 0, Partner(0)->width, Partner(0)->height, 0, 0, mirror->width, mirror->height,
                        GL_COLOR_BUFFER_BIT, GL_LINEAR);
    FBO_Bind(GL_DRAW_FRAMEBUFFER, mirrorPartner->fbo);
    GL_BindToUnit(0, mirror->color);
    GL_State(0x425);
    FBO_SetViewport(0, 0, mirror->width, mirror->height);
    FBO_DrawReflection(std::fabs(r_bloom_reflection->value));
    // Drawing with a colour array leaves the current colour undefined, so white is set again for
    // the quads that follow.
    ygl.Color4f(1, 1, 1, 1);
    GL_State(0x412);
    // Level 2 serves as scratch space here; its own picture is already in the sum, so it may be
    // overwritten.
    FBO_BlurLevel(mirrorPartner, mirror, mirrorPartner);
    ARB_ProgramDisable();
    FBO_Bind(GL_DRAW_FRAMEBUFFER, Partner(0)->fbo);
    if (r_bloom_reflection->value > 0.0f) GL_State(0x422);  // added to the sum; else it replaces it
    FBO_SetViewport(0, 0, rw, rh);
    GL_BindToUnit(0, mirrorPartner->color);
    FBO_DrawQuad(rw, rh);
    GL_State(0x412);
  }

  // back onto the scene
  const float intensity = r_bloom_intensity->value;
  if (backEnd.captureBits || F.renderScaleActive || !finalStage) {
    // The scene texture is being sampled and cannot be the target too, so the blend goes into
    // level 0, whose bright parts are no longer needed. Binding it for reading and drawing makes
    // it the target for whatever is drawn next.
    FBO_Bind(GL_FRAMEBUFFER, Level(0)->fbo);
    GL_BindToUnit(1, Partner(0)->color);
    GL_BindToUnit(0, F.records[FBO_MAIN].color);
    if (programs) {
      ARB_ProgramEnable(baseVP, arbPrograms.ids[PROGRAM_BLOOM_BLEND_FP]);
      ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 1, intensity, 0, 0, 0);
    }
    FBO_DrawQuad(rw, rh);
    ARB_ProgramDisable();
    // FBO_BLOOM is level 0's index, and the later gamma pass reads the image named here.
    F.currentImage = FBO_BLOOM;
    return 0;
  }
  FBO_Unbind();
  ygl.DrawBuffer(GL_BACK);
  GL_BindToUnit(1, Partner(0)->color);
  GL_BindToUnit(0, F.records[FBO_MAIN].color);
  if (programs) {
    ARB_ProgramEnable(baseVP, arbPrograms.ids[PROGRAM_BLOOM_BLEND_GAMMA_FP]);
    // Gamma and overbright are applied together with the blend, so this path needs no separate
    // gamma pass.
    ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, gammaInv, gammaInv, gammaInv, overbrightScale);
    ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 1, intensity, 0, 0, 0);
  }
  FBO_DrawQuad(rw, rh);
  ARB_ProgramDisable();
  F.currentImage = FBO_MAIN;
  // Nonzero here, which tells FBO_PostProcess that the window is already drawn.
  return finalStage;
}

qboolean FBO_BloomBefore2D(void) {
  // Only the value 1 blooms before the 2D drawing; other nonzero values wait for FBO_DeviceCommand
  // or FBO_PostProcess.
  if (r_bloom->integer != 1 || !F.available || !GL_Multitexture() || backEnd.doneBloom || !backEnd.doneSurfaces) {
    return qfalse;
  }
  if (!backEnd.projection2D) RB_Begin2D();
  ygl.Color4f(1, 1, 1, 1);
  // A final stage of 0 keeps the result off-screen without gamma, so the 2D drawing lands on top
  // of it and both get the gamma pass later.
  FBO_Bloom(0, 0, 0);
  return qtrue;
}
