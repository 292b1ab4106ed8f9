// One scene view in GL: its projection and viewport, the depth clear, the hyperspace
// quad, then its sorted surfaces walked in order into batches, with the model-view
// matrix and the shader clock switched per entity and the near depth range for the
// player's own weapon; the lit-surface pass of the programmable lights at its place in
// the order; and the projected-texture lights of an opaque batch.
#include <cmath>
#include <cstring>

#include "renderer/rf_effects.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"
#include "renderer_gl/gl_local.h"

namespace {

// Walk stores the scene's time here before its first surface, SwitchEntity passes it to
// RB_SwitchEntity on each switch, and Walk writes it back to the refdef when the run ends.
double savedSceneTime;

// Replaces the refdef's time with the system clock, in milliseconds and in seconds, so 2500 ms
// gives 2.5. Only the back end's copy of the refdef changes, not the one in the draw command.
void Enter2D(void) {
  backEnd.projection2D = qtrue;
  be.Set2D(glConfig.vidWidth, glConfig.vidHeight);
  backEnd.refdef.time = ri.Milliseconds();
  backEnd.refdef.floatTime = (double)backEnd.refdef.time * 0.001;
}

void RestoreViewport(void) {
  GL_LoadViewProjection(backEnd.viewParms.projectionMatrix);
  ygl.Viewport(backEnd.viewParms.viewport[0], backEnd.viewParms.viewport[1],
               backEnd.viewParms.viewport[2], backEnd.viewParms.viewport[3]);
  ygl.Scissor(backEnd.viewParms.scissor[0], backEnd.viewParms.scissor[1],
              backEnd.viewParms.scissor[2], backEnd.viewParms.scissor[3]);
}

void DrawHyperspace(void) {
  shader_t *white = tr.whiteShader ? tr.whiteShader : tr.defaultShader;
  // The batch in progress is drawn before the entity and the projection change, or its vertices
  // would go out under the 2D state.
  RB_EndSurface();
  backEnd.currentEntity = &backEnd.worldEntity;
  RB_BeginSurface(white, 0);
  Enter2D();
  RB_AddHyperspaceQuad(backEnd.refdef.time);
  RB_EndSurface();
  backEnd.isHyperspace = qtrue;
  backEnd.projection2D = qfalse;
  RestoreViewport();
}

// The view's projection rebuilt with "r_znear" as its near plane and no eye offset; its
// depth terms stay the view's.
void LoadNearProjection(void) {
  // Works on a copy, so that Walk can reload the untouched projection from backEnd.viewParms when
  // the depth hack ends.
  viewParms_t temp = backEnd.viewParms;
  temp.stereoFrame = 0;
  R_SetupProjectionMatrix(&temp, r_znear->value, qfalse);
  // Indices 2, 6, 10 and 14 are the z row of the column-major matrix. GL_LoadViewProjection
  // computes depth from that row, so it has to stay the view's own.
  for (int32_t k = 2; k < 16; k += 4) temp.projectionMatrix[k] = backEnd.viewParms.projectionMatrix[k];
  GL_LoadViewProjection(temp.projectionMatrix);
}

// The matrix is read from backEnd.ori after the switch, so the two calls can't be swapped. For
// surfaces outside a light's pass, passLight is null.
void SwitchEntity(int32_t entityNum, sceneLight_t *passLight) {
  RB_SwitchEntity(entityNum, passLight, savedSceneTime);
  ygl.LoadMatrixf(backEnd.ori.modelMatrix);
}

// Walks a run of surfaces; with a light, that light's lit surfaces (no inner lit pass).
template <typename Next>
void Walk(sceneLight_t *passLight, Next next) {
  savedSceneTime = backEnd.refdef.floatTime;
  backEnd.currentEntity = &backEnd.worldEntity;
  uint32_t oldSort = 0;
  // No decoded entity matches -1, so the first surface always goes through SwitchEntity, even when
  // it belongs to the world.
  int32_t oldEntity = -1;
  float oldShaderSort = -1.0f;
  bool open = false, depthHack = false, oldCrosshair = false;
  uint32_t sort;
  void *surface;
  while (next(&sort, &surface)) {
    // Surfaces with equal keys share shader, fog and entity, so decoding and state changes are
    // needed only where the key changes.
    if (!open || sort != oldSort) {
      shader_t *shader;
      int32_t entityNum, fogNum, flag;
      if (passLight) {
        R_DecodeSortKey(sort, &shader, &entityNum, &fogNum);
      } else {
        R_DecodeSortKeyEx(sort, &shader, &entityNum, &fogNum, &flag);
      }
      // The mask leaves out bits 6 to 17. Keys 0x100040 and 0x100080 differ by 0xC0, wholly inside
      // those bits, so the batch goes on if the shader is entityMergable; a difference in any
      // other bit starts a new one.
      if (!open || ((sort ^ oldSort) & ~0x3FFC0u) || !shader->entityMergable) {
        if (open) RB_EndSurface();
        // The lit pass runs where the order crosses sort 7, for example from 3 to 8, or at the
        // first surface if that is already 7 or more. A light's own walk never enters here, which
        // stops the recursion.
        if (!passLight && backEnd.refdef.numLitSurfs && oldShaderSort < 7.0f && shader->sort >= 7.0f) {
          if (depthHack) ygl.DepthRange(0, 1);
          RB_RenderLitSurfs();
          if (depthHack) ygl.DepthRange(0, 0.3);
          // The inner walks end with the world's matrix and entity loaded, so the current entity
          // must be switched to again even if its number is unchanged.
          oldEntity = -1;
        }
        RB_BeginSurface(shader, fogNum);
        if (tess.shader->cullType != arbLightCullType) tess.dlightUpdateParams = 1;
        open = true;
        oldShaderSort = shader->sort;
      }
      oldSort = sort;
      if (entityNum != oldEntity) {
        SwitchEntity(entityNum, passLight);
        const int32_t flags = entityNum == WORLD_ENTITY_NUM ? 0 : backEnd.currentEntity->e.renderFlags;
        const bool wants = (flags & RF_DEPTH_HACK) != 0;
        const bool crosshair = wants && (flags & RF_CROSSHAIR);
        // The depth range and projection are touched only on a change. In stereo, a depth-hacked
        // entity gets the near projection without eye offset, while a crosshair keeps the view's
        // projection; in mono only the depth range differs.
        if (wants != depthHack || crosshair != oldCrosshair) {
          const bool stereo = backEnd.viewParms.stereoFrame != 0;
          if (wants) {
            if (stereo) {
              if (!crosshair) {
                LoadNearProjection();
              } else if (depthHack) {
                GL_LoadViewProjection(backEnd.viewParms.projectionMatrix);
              }
            }
            // Window depth 0 is the near end, so the hacked entity is squeezed into the nearest
            // three tenths of the depth buffer and is not cut by walls it pokes into.
            if (!depthHack) ygl.DepthRange(0, 0.3);
          } else {
            if (stereo && !oldCrosshair) GL_LoadViewProjection(backEnd.viewParms.projectionMatrix);
            ygl.DepthRange(0, 1);
          }
          depthHack = wants;
          oldCrosshair = crosshair;
        }
        oldEntity = entityNum;
      }
    }
    // Every surface structure must begin with its type as a 32-bit integer. A value outside the
    // table is skipped, since it would index past rb_surfaceTable.
    const int32_t type = *(const int32_t *)surface;
    if (type < 0 || type >= SF_NUM_SURFACE_TYPES) continue;
    tess.surfType = type;
    if (type == SF_ENTITY) {
      RB_TessellateEntity(surface);
    } else {
      rb_surfaceTable[type](surface);
    }
  }
  // The last batch is drawn while its entity, clock and depth range are still in force; only then
  // are the world's put back.
  if (open) RB_EndSurface();
  backEnd.refdef.floatTime = savedSceneTime;
  backEnd.currentEntity = &backEnd.worldEntity;
  backEnd.ori = backEnd.viewParms.world;
  ygl.LoadMatrixf(backEnd.viewParms.world.modelMatrix);
  if (depthHack) ygl.DepthRange(0, 1);
}

void DrawDebugPolygon(int32_t color, int32_t numPoints, float *points) {
  RB_DrawDebugPolygon(color, numPoints, points);
}

}  // namespace

void GL_LoadViewProjection(const float *m) {
  // The front end's depth runs from 1 at the near plane to 0 at the far one; GL's
  // clip depth from -1 to 1 the other way: z' = w - 2z.
  float gl[16];
  memcpy(gl, m, sizeof(gl));
  // Entry c * 4 + 2 is z and c * 4 + 3 is w. With w = 1, the near plane's z = 1 becomes -1 and the
  // far plane's z = 0 becomes 1.
  for (int32_t c = 0; c < 4; c++) gl[c * 4 + 2] = m[c * 4 + 3] - 2.0f * m[c * 4 + 2];
  ygl.MatrixMode(GL_PROJECTION);
  ygl.LoadMatrixf(gl);
  // Model-view is left as the current matrix mode because the callers load entity matrices with no
  // mode change of their own.
  ygl.MatrixMode(GL_MODELVIEW);
}

void RB_RenderDrawSurfList(const drawSurf_t *surfs, int32_t count) {
  backEnd.pc.c_surfaces += count;
  backEnd.currentEntity = &backEnd.worldEntity;
  // Walk, which otherwise leaves the world's matrix loaded, is not run for an empty list, so the
  // matrix is loaded here.
  if (count < 1) {
    ygl.LoadMatrixf(backEnd.viewParms.world.modelMatrix);
    return;
  }
  int32_t i = 0;
  Walk(nullptr, [&](uint32_t *sort, void **surface) {
    if (i >= count) return false;
    *sort = surfs[i].sort;
    *surface = surfs[i].surface;
    i++;
    return true;
  });
}

void RB_RenderLitSurfList(sceneLight_t *light) {
  tess.dlightUpdateParams = 1;
  const litSurf_t *node = light->head;
  Walk(light, [&](uint32_t *sort, void **surface) {
    if (!node) return false;
    *sort = node->sort;
    *surface = node->surface;
    node = node->next;
    return true;
  });
}

void RB_RenderLitSurfs(void) {
  tess.dlightPass = 1;
  tess.allowVBO = 0;
  // The light programs draw the lit surfaces; without them (not built yet, or failed)
  // the lists are dropped rather than drawn again as plain textures.
  const int32_t lights = ARB_ProgramsAvailable() ? backEnd.viewParms.numLights : 0;
  for (int32_t l = 0; l < lights; l++) {
    sceneLight_t *light = &backEnd.viewParms.lights[l];
    if (!light->head) continue;
    tess.light = light;
    RB_RenderLitSurfList(light);
  }
  tess.dlightPass = 0;
  tess.light = nullptr;
  // Marks the lights as done: when the pass has already run inside Walk, the test near the end of
  // GL_DrawView finds no lights and does not add them a second time.
  backEnd.viewParms.numLights = 0;
  ARB_ProgramDisableIfActive();
}

void RB_ProjectDlightTexture(void) {
  static float st[SHADER_MAX_VERTEXES][2];
  static float colors[SHADER_MAX_VERTEXES][4];
  static byte clip[SHADER_MAX_VERTEXES];
  static uint32_t kept[SHADER_MAX_INDEXES];
  if (!backEnd.refdef.lights) return;
  // dlightBits has one bit for each light, so no more than 32 lights can be told apart.
  for (int32_t l = 0; l < backEnd.refdef.numLights && l < 32; l++) {
    if (!(tess.dlightBits & (1 << l))) continue;
    const sceneLight_t *dl = &backEnd.refdef.lights[l];
    const float r = dl->radius;
    // Written as a negated comparison so that a NaN radius is skipped along with zero and negative
    // ones.
    if (!(r > 0.0f)) continue;
    for (int32_t v = 0; v < tess.numVertexes; v++) {
      // a face turned away keeps level 0
      const float m = RB_DlightVertex(dl, v, st[v], &clip[v]) * (1.0f / 255.0f);
      for (int32_t k = 0; k < 3; k++) colors[v][k] = dl->color[k] * m;
      colors[v][3] = 1.0f;
    }
    backEnd.pc.c_dlightVertexes += tess.numVertexes;
    const int32_t numKept = RB_KeepUnclippedTriangles(clip, kept);
    // With no triangle left, the light is dropped before any GL state is changed for it.
    if (!numKept) continue;
    if (GL_Multitexture()) GL_ClientState(1, 0);
    GL_ClientState(0, CLS_TEXCOORD_ARRAY | CLS_COLOR_ARRAY);
    ygl.TexCoordPointer(2, GL_FLOAT, 0, st);
    ygl.ColorPointer(4, GL_FLOAT, 0, colors);
    trImages.currentTextureUnit = 0;
    GL_Bind(trImages.dlightImage);
    if (GL_Multitexture()) GL_SelectUnit(0);
    GL_State(dl->additive ? 0x822 : 0x823);
    R_DrawElements(numKept, kept);
    backEnd.pc.c_totalIndexes += numKept;
    backEnd.pc.c_dlightIndexes += numKept;
  }
}

void GL_DrawView(const drawViewCommand_t *cmd) {
  RB_EndSurface();
  backEnd.refdef = cmd->refdef;
  backEnd.viewParms = cmd->viewParms;
  R_VBOClearBatchMark();
  if (r_finish->integer == 1 && !glState.finishCalled) {
    ygl.Finish();
  }
  glState.finishCalled = 1;
  backEnd.projection2D = qfalse;
  RestoreViewport();
  GL_State(0x100);
  ygl.Clear(cg_shadows->integer == 2 ? (uint32_t)(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)
                                     : (uint32_t)GL_DEPTH_BUFFER_BIT);
  if (backEnd.refdef.flags & RDF_HYPERSPACE) {
    DrawHyperspace();
  } else {
    backEnd.isHyperspace = qfalse;
  }
  glState.faceCulling = -1;
  RB_BeginViewEffects();
  rbEffects.skyDrawn = qfalse;
  RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
  if (r_drawSun->integer) {
    RB_DrawSun(0.1f, tr.sunShader);
  }
  RB_ShadowFinish();
  RB_RenderFlares();
  // Reached with lights left when no surface had a sort of 7 or more, so the walk never ran the
  // pass. The viewport and projection are reloaded because the sun, shadow and flare steps come in
  // between.
  if (backEnd.viewParms.numLights && backEnd.refdef.numLitSurfs) {
    rbEffects.skyDrawn = qfalse;
    backEnd.projection2D = qfalse;
    RestoreViewport();
    glState.faceCulling = -1;
    RB_RenderLitSurfs();
  }
  if (r_debugSurface->integer && ri.CM_DebugDrawSurfaces) {
    trImages.currentTextureUnit = 0;
    GL_Bind(trImages.whiteImage);
    GL_Cull(0);
    ri.CM_DebugDrawSurfaces(DrawDebugPolygon);
  }
  backEnd.doneSurfaces = qtrue;
}
