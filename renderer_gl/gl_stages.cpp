// Drawing a batch stage by stage with fixed-function GL: each stage's colours and
// texture coordinates (the front end's helpers compute them) as client arrays, a
// collapsed stage's second texture on unit 1, blending and depth through the state
// cache, the depth-writing second pass of an alpha-tested stage, the projected dynamic
// lights and the fog pass. Also the wire-frame and normal overlays of a batch's end.
#include <cstring>

#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t { GL_LINES = 0x0001 };

void Lock(void) {
  if (ygl.LockArraysEXT) ygl.LockArraysEXT(0, tess.numVertexes);
}

void Unlock(void) {
  if (ygl.UnlockArraysEXT) ygl.UnlockArraysEXT();
}

// Unit 0's colours and coordinates of one stage's bundle 0 (computed first).
void SetUnit0Arrays(const shaderStage_t *stage) {
  RB_CalcStageColors(stage);
  RB_ComputeStageTexCoords(0, &stage->bundle[0]);
  GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
  ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors[0]);
  ygl.TexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoordPtr[0]);
}

void SetUnit1Arrays(const shaderStage_t *stage) {
  RB_ComputeStageTexCoords(1, &stage->bundle[1]);
  GL_ClientState(1, CLS_TEXCOORD_ARRAY);
  ygl.TexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoordPtr[1]);
}

void BindAt(int32_t unit, const stageBundle_t *bundle) {
  trImages.currentTextureUnit = unit;
  R_BindAnimatedImage(bundle);
  trImages.currentTextureUnit = 0;
}

void DrawCollapsed(const shaderStage_t *stage, bool arraysSet) {
  GL_State(stage->stateBits);
  if (!arraysSet) {
    SetUnit0Arrays(stage);
    SetUnit1Arrays(stage);
  }
  BindAt(0, &stage->bundle[0]);
  GL_SelectUnit(1);
  ygl.Enable(GL_TEXTURE_2D);
  BindAt(1, &stage->bundle[1]);
  GL_SelectUnit(1);
  GL_TexEnv(r_lightmap->integer ? (int32_t)GL_REPLACE : stage->mtEnv);
  R_DrawElements(tess.numIndexes, tess.indexes);
  ygl.Disable(GL_TEXTURE_2D);
  GL_SelectUnit(0);
}

void DrawSingle(const shaderStage_t *stage, bool arraysSet) {
  if (!arraysSet) {
    if (GL_Multitexture()) GL_ClientState(1, 0);
    SetUnit0Arrays(stage);
  }
  BindAt(0, &stage->bundle[0]);
  if (GL_Multitexture()) GL_SelectUnit(0);
  GL_State(stage->stateBits);
  R_DrawElements(tess.numIndexes, tess.indexes);
  if (stage->depthFragment) {
    GL_State(stage->stateBits | 0x100);
    ARB_EnableDepthProgram();
    R_DrawElements(tess.numIndexes, tess.indexes);
    ARB_ProgramDisableIfActive();
  }
}

void DrawFogPass(void) {
  const worldFog_t *fog = RB_BatchFog();
  if (!fog) return;
  for (int32_t i = 0; i < tess.numVertexes; i++) memcpy(tess.svars.colors[0][i], fog->colorBytes, 4);
  RB_FogTexCoords(tess.svars.texcoords[0]);
  if (GL_Multitexture()) GL_ClientState(1, 0);
  GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
  ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors[0]);
  ygl.TexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
  trImages.currentTextureUnit = 0;
  GL_Bind(trImages.fogImage);
  if (GL_Multitexture()) GL_SelectUnit(0);
  GL_State(tess.shader->fogPass == 1 ? 0x865 : 0x65);
  R_DrawElements(tess.numIndexes, tess.indexes);
}

}  // namespace

void R_DrawElements(int32_t count, const uint32_t *indexes) {
  ygl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indexes);
}

void R_BindAnimatedImage(const stageBundle_t *bundle) {
  if (bundle->isScreenMap) {
    // The screen copy in the frame's first scene view, once the framebuffer path made
    // one (its table slot); otherwise the stage's own image stands in.
    const uint64_t screen = backEnd.viewParms.frameSceneNum == 1 && be.ScreenMapDescriptor
                                ? be.ScreenMapDescriptor() : 0;
    if (screen) {
      GL_BindToUnit(trImages.currentTextureUnit, (uint32_t)screen);
    } else {
      GL_Bind(bundle->images[0]);
    }
    return;
  }
  // Video frames and animations as the front end binds them.
  RB_BindBundleImage(bundle);
}

void RB_CalcStageColors(const shaderStage_t *stage) {
  RB_ComputeStageColors(0, tess.svars.colors[0], stage);
}

void RB_StageIteratorGeneric(void) {
  shader_t *shader = tess.shader;
  if (tess.dlightPass) {
    ARB_LightingPass();
    return;
  }
  ARB_ProgramDisableIfActive();
  if (tess.vboMark) {
    RB_DrawStaticVBO();
    return;
  }
  RB_DeformGeometry();
  GL_Cull(shader->cullType);
  if (shader->polygonOffset) {
    ygl.Enable(GL_POLYGON_OFFSET_FILL);
    ygl.PolygonOffset(r_offsetfactor->value, r_offsetunits->value);
  }
  const bool multi = GL_Multitexture();
  const shaderStage_t *first = tess.xstages ? tess.xstages[0] : nullptr;
  bool arraysSet = false;
  if (tess.numPasses <= 1 && first) {
    // One pass: its arrays are set once, before the positions are locked.
    SetUnit0Arrays(first);
    if (multi) {
      if (shader->multitextureEnv && first->mtEnv) {
        SetUnit1Arrays(first);
      } else {
        GL_ClientState(1, 0);
      }
    }
    arraysSet = true;
  } else {
    if (multi) GL_ClientState(1, 0);
    GL_ClientState(0, 0);
  }
  ygl.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
  Lock();
  for (int32_t i = 0; i < MAX_SHADER_STAGES; i++) {
    const shaderStage_t *stage = tess.xstages ? tess.xstages[i] : nullptr;
    if (!stage) break;
    tess.currentStage = i;
    if (stage->mtEnv && multi) {
      DrawCollapsed(stage, arraysSet);
    } else {
      DrawSingle(stage, arraysSet);
    }
    if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap)) {
      break;
    }
  }
  if (r_dlightMode->integer == 0 && tess.dlightBits && shader->sort <= 3.0f &&
      !(shader->surfaceFlags & (0x4 | 0x20000))) {
    RB_ProjectDlightTexture();
  }
  if (tess.fogNum && shader->fogPass) {
    DrawFogPass();
  }
  Unlock();
  if (multi) GL_ClientState(1, 0);
  if (shader->polygonOffset) ygl.Disable(GL_POLYGON_OFFSET_FILL);
}

// The overlays of a batch's end: its triangles as wire frame in front of everything, and
// a line from each vertex along its normal.
void RB_DrawBatchOverlays(void) {
  if (r_showtris->integer && !(r_showtris->integer == 1 && backEnd.donePostProcess)) {
    ARB_ProgramDisableIfActive();
    tess.dlightUpdateParams = 1;
    if (GL_Multitexture()) GL_SelectUnit(0);
    GL_ClientState(0, 0);
    ygl.Disable(GL_TEXTURE_2D);
    if (tess.dlightPass) {
      ygl.Color4f(1, 0.33f, 0.2f, 1);
    } else {
      ygl.Color4f(1, 1, 1, 1);
    }
    GL_State(0x300);
    ygl.DepthRange(0, 0);
    ygl.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
    Lock();
    R_DrawElements(tess.numIndexes, tess.indexes);
    Unlock();
    ygl.Enable(GL_TEXTURE_2D);
    ygl.DepthRange(0, 1);
  }
  if (r_shownormals->integer) {
    static float lines[SHADER_MAX_VERTEXES * 2][3];
    const int32_t n = tess.numVertexes;
    for (int32_t i = 0; i < n; i++) {
      for (int32_t k = 0; k < 3; k++) {
        lines[2 * i][k] = tess.xyz[i][k];
        lines[2 * i + 1][k] = tess.xyz[i][k] + 2.0f * tess.normal[i][k];
      }
    }
    if (GL_Multitexture()) GL_SelectUnit(0);
    GL_ClientState(0, 0);
    ygl.Disable(GL_TEXTURE_2D);
    ygl.Color4f(1, 1, 1, 1);
    GL_State(0x100);
    ygl.DepthRange(0, 0);
    ygl.VertexPointer(3, GL_FLOAT, 0, lines);
    ygl.DrawArrays(GL_LINES, 0, 2 * n);
    ygl.DepthRange(0, 1);
    ygl.Enable(GL_TEXTURE_2D);
  }
}
