// The sky through GL: the front end clips the batch's sky triangles onto the six box
// sides; here the visible cells of the outer box are drawn with their images pushed
// to the far end of the depth range, then the cloud layer through the stage iterator,
// and after the view's surfaces the sun at the same depth.
#include "renderer/rf_effects.h"
#include "renderer_gl/gl_local.h"

namespace {

void EmptyBatch(void) {
  tess.numIndexes = 0;
  tess.numVertexes = 0;
}

void DrawOuterBox(const shader_t *shader) {
  if (GL_Multitexture()) GL_ClientState(1, 0);
  GL_ClientState(0, CLS_TEXCOORD_ARRAY);
  const float light = trImages.identityLight;
  ygl.Color4f(light, light, light, 1.0f);
  GL_State(0);
  GL_Cull(0);
  for (int32_t side = 0; side < 6; side++) {
    int32_t mins[2], maxs[2];
    if (!RB_SkySideRange(side, mins, maxs)) continue;
    RB_SkyGridPoints(side, mins, maxs);
    EmptyBatch();
    RB_FillSkySide(mins, maxs, RB_SkyBoxTexCoords());
    if (tess.numIndexes) {
      trImages.currentTextureUnit = 0;
      GL_Bind(RB_SkyBoxImage(shader, side));
      ygl.TexCoordPointer(2, GL_FLOAT, 0, tess.st);
      ygl.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
      R_DrawElements(tess.numIndexes, tess.indexes);
    }
    EmptyBatch();
  }
}

}  // namespace

float GL_SkyDepthFactor(void) {
  // Windows' generic software driver loses the sky at the very far end of the range.
  return Y_stricmp(glConfig.rendererString, "GDI Generic") == 0 &&
                 Y_stricmp(glConfig.versionString, "1.1.0") == 0
             ? 0.999f
             : 1.0f;
}

void RB_StageIteratorSky(void) {
  shader_t *shader = tess.shader;
  if (r_dlightMode->integer) ARB_ProgramDisableIfActive();
  if (r_fastsky->integer) return;  // the frame's clear paints the sky
  R_VBOClearBatchMark();
  RB_ClipSkyTriangles(&tess);
  if (r_showsky->integer) {
    ygl.DepthRange(0, 0);
  } else {
    ygl.DepthRange(GL_SkyDepthFactor(), 1);
  }
  if (shader->outerBox[0] && shader->outerBox[0] != trImages.defaultImage) {
    DrawOuterBox(shader);
  }
  EmptyBatch();
  if (shader->cloudHeight != 0.0f && shader->stages[0]) {
    RB_BuildSkySides();
    if (tess.numVertexes) RB_StageIteratorGeneric();
  }
  ygl.DepthRange(0, 1);
  rbEffects.skyDrawn = qtrue;
}

void RB_DrawSun(float scale, shader_t *shader) {
  if (!rbEffects.skyDrawn || !shader) return;
  ygl.LoadMatrixf(backEnd.viewParms.world.modelMatrix);
  ygl.DepthRange(GL_SkyDepthFactor(), 1);
  RB_DrawSunQuad(scale, shader);  // the quad around the sun's point, as one batch
  ygl.DepthRange(0, 1);
}
