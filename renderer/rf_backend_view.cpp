// The back end's drawing of one view: its sorted surfaces walked in order and grouped
// into batches, the entity frames, shader times and depth ranges switched between
// them, the dynamic-light pass at its place in the order, and the view's final passes.
#include <cstring>

#include "renderer/rf_effects.h"
#include "renderer/rf_image.h"
#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"

namespace {

// Draws one view from its command: RB_DrawView copies the scene and view parameters into backEnd,
// then WalkSurfaces turns the sorted surfaces into batches. Each change of entity goes through
// SwitchEntity, which overwrites the shared clock, orientation and depth range, so
// RestoreWorldState must follow a walk before world geometry is drawn. The light pass runs inside
// the main walk or after it, and litPassDone keeps it to once a view. It reuses the same walker
// with each light's own surface list.
double viewShaderTime;  // the view's clock, saved at its start

// The back end combines it with the view's projection; a back end may leave it empty.
void UpdateModelView(void) {
  if (be.UpdateMVP) be.UpdateMVP(backEnd.ori.modelMatrix);
}

// Undoes what the last entity switch left behind: its shifted clock, its orientation and its depth
// range. The matrix is sent after the orientation is replaced, because it is read from there.
void RestoreWorldState(void) {
  backEnd.refdef.floatTime = viewShaderTime;
  backEnd.ori = backEnd.viewParms.world;
  UpdateModelView();
  tess.depthRange = 0;
}

// Makes an entity (or the world, 4095) current for the surfaces that follow.
void SwitchEntity(int32_t entityNum, const sceneLight_t *passLight) {
  RB_SwitchEntity(entityNum, passLight, viewShaderTime);
  tess.depthRange = entityNum != WORLD_ENTITY_NUM &&
                            (backEnd.currentEntity->e.renderFlags & RF_DEPTH_HACK)
                        ? 3 : 0;
  UpdateModelView();
}

// Draws a run of surfaces; with a light, that light's pass (no inner light pass).
template <typename Next>
void WalkSurfaces(const sceneLight_t *passLight, Next next) {
  uint32_t oldSort = ~0u;
  int32_t oldEntity = -1;
  float oldSortValue = -1.0f;
  bool open = false;
  const bool screenMap = backEnd.screenMapPass && !backEnd.doneScreenMap;
  uint32_t sort;
  void *surface;
  while (next(&sort, &surface)) {
    // An equal key means the same shader, entity and fog as the surface before, so it joins the
    // open batch with no decoding.
    if (open && sort == oldSort) {
      rb_surfaceTable[*(const int32_t *)surface](surface);
      continue;
    }
    shader_t *shader;
    int32_t entityNum, fog;
    R_DecodeSortKey(sort, &shader, &entityNum, &fog);
    // The world is tested first because its number is not an index into entities. A skipped
    // surface leaves oldSort alone, so the next one is compared with the last surface drawn.
    if (screenMap && entityNum != WORLD_ENTITY_NUM &&
        (backEnd.refdef.entities[entityNum].e.renderFlags & RF_DEPTH_HACK)) {
      continue;
    }
    // A batch continues only if the keys differ in nothing but bits 6 to 11 and the shader is
    // mergeable. Keys 0x1040 and 0x1080 differ by 0xC0, inside the mask, and may share one; 0x1000
    // and 0x2000 may not.
    if (!open || ((sort ^ oldSort) & ~0xFC0u) || !shader->entityMergable) {
      if (open) RB_EndSurface();
      // Lights go in just before the first shader with a sort of 7 or more: after sort 3, a sort
      // of 9 triggers them. The finished batch was closed above, so it is drawn first.
      if (!passLight && backEnd.refdef.numLitSurfs && oldSortValue < 7.0f && shader->sort >= 7.0f) {
        RB_DrawLitSurfaceLists();
        // The light walks switched entities themselves, so -1 forces this surface's entity to be
        // set again.
        oldEntity = -1;
      }
      RB_BeginSurface(shader, fog);
      open = true;
      oldSortValue = shader->sort;
    }
    oldSort = sort;
    if (entityNum != oldEntity) {
      // Comes after RB_BeginSurface because the switch reads tess.shader for the time offset.
      SwitchEntity(entityNum, passLight);
      oldEntity = entityNum;
    }
    rb_surfaceTable[*(const int32_t *)surface](surface);
  }
  if (open) RB_EndSurface();
}

void DrawHyperspace(void) {
  shader_t *white = tr.whiteShader ? tr.whiteShader : tr.defaultShader;
  if (tess.shader != white) {
    RB_EndSurface();
    RB_BeginSurface(white, 0);
  }
  R_VBOClearBatchMark();
  backEnd.projection2D = qtrue;
  be.Set2D(glConfig.vidWidth, glConfig.vidHeight);
  backEnd.depthRange = 4;
  const int32_t ms = ri.Milliseconds();
  tess.shaderTime = (double)ms * 0.001;
  RB_AddHyperspaceQuad(ms);
  RB_EndSurface();
  backEnd.isHyperspace = qtrue;
  backEnd.projection2D = qfalse;
  backEnd.depthRange = 4;
}

void DrawDebugPolygon(int32_t color, int32_t numPoints, float *points) {
  RB_DrawDebugPolygon(color, numPoints, points);
}

bool litPassDone;  // the view's lights were drawn already

}  // namespace

void RB_AddHyperspaceQuad(int32_t time) {
  // The grey level is the low byte of the time, so it climbs and wraps every 256 ms: at 1000 ms it
  // is 232.
  const byte c = (byte)(time & 255);
  const byte color[4] = {c, c, c, 255};
  RB_AddStretchQuad((float)backEnd.refdef.x, (float)backEnd.refdef.y, (float)backEnd.refdef.width,
                    (float)backEnd.refdef.height, 0.0f, 0.0f, 0.0f, 0.0f, color);
}

void RB_SwitchEntity(int32_t entityNum, const sceneLight_t *passLight, double sceneTime) {
  double time = sceneTime;
  if (entityNum == WORLD_ENTITY_NUM) {
    backEnd.currentEntity = &backEnd.worldEntity;
    backEnd.ori = backEnd.viewParms.world;
    if (!passLight && !r_dlightMode->integer) {
      R_DlightsToLocalSpace(backEnd.viewParms.numLights, backEnd.viewParms.lights, &backEnd.ori);
    }
  } else {
    sceneEntity_t *ent = &backEnd.refdef.entities[entityNum];
    backEnd.currentEntity = ent;
    // intShaderTime selects which member of shaderTime holds the entity's start. With the scene at
    // 10.0 s, a start of 1500 ms leaves a time of 8.5 s.
    time -= ent->intShaderTime ? (double)ent->e.shaderTime.milliseconds * 0.001
                               : (double)ent->e.shaderTime.seconds;
    R_OrientationForEntity(ent, &backEnd.viewParms, &backEnd.ori);
    if (!passLight && !r_dlightMode->integer && ent->needDlights) {
      R_DlightsToLocalSpace(backEnd.viewParms.numLights, backEnd.viewParms.lights, &backEnd.ori);
    }
  }
  if (passLight) {
    // In a light's pass only that light is moved into the entity's space, whatever r_dlightMode
    // says; the cast is there because the callee takes a non-const pointer.
    R_DlightsToLocalSpace(1, (sceneLight_t *)passLight, &backEnd.ori);
  }
  backEnd.refdef.floatTime = time;
  tess.shaderTime = time - tess.shader->timeOffset;
}

void RB_DrawView(const drawViewCommand_t *cmd) {
  // Surfaces still batched belong to the state before this view, so they are drawn before backEnd
  // is overwritten.
  RB_EndSurface();
  backEnd.refdef = cmd->refdef;
  backEnd.viewParms = cmd->viewParms;
  R_VBOClearBatchMark();  // the view starts on ordinary batches
  backEnd.projection2D = qfalse;
  backEnd.depthRange = 4;
  be.SetViewport(backEnd.viewParms.viewport, backEnd.viewParms.scissor);
  be.ClearDepth(qtrue);
  litPassDone = false;

  if (backEnd.refdef.flags & RDF_HYPERSPACE) {
    DrawHyperspace();
  } else {
    backEnd.isHyperspace = qfalse;
  }

  RB_BeginViewEffects();
  rbEffects.screenMapPass = backEnd.screenMapPass && !backEnd.doneScreenMap ? qtrue : qfalse;
  // Saved before the walk, since every entity switch replaces floatTime and later switches must
  // start from the view's own time.
  viewShaderTime = backEnd.refdef.floatTime;
  backEnd.pc.c_surfaces += cmd->numDrawSurfs;
  backEnd.currentEntity = &backEnd.worldEntity;

  int32_t i = 0;
  const drawSurf_t *surfs = cmd->drawSurfs;
  const int32_t count = cmd->numDrawSurfs;
  WalkSurfaces(nullptr, [&](uint32_t *sort, void **surface) {
    if (i >= count) return false;
    *sort = surfs[i].sort;
    *surface = surfs[i].surface;
    i++;
    return true;
  });
  RestoreWorldState();
  R_VBOClearBatchMark();  // the view's final passes draw ordinary geometry

  if (r_drawSun->integer) {
    RB_DrawSunQuad(0.1f, tr.sunShader);
  }
  RB_ShadowDarkenPass();
  RB_DrawFlares();

  // Covers views in which no surface reached sort 7; if the walk already drew the lights, the call
  // returns at once.
  if (backEnd.refdef.numLitSurfs) {
    backEnd.depthRange = 4;
    rbEffects.skyDrawn = qfalse;
    backEnd.projection2D = qfalse;
    RB_DrawLitSurfaceLists();
  }

  if (r_debugSurface->integer && ri.CM_DebugDrawSurfaces) {
    GL_Bind(trImages.whiteImage);
    UpdateModelView();
    ri.CM_DebugDrawSurfaces(DrawDebugPolygon);
  }

  if (cmd->refdef.switchRenderPass) {
    be.BeginMainPass();
    // From here on later views no longer skip depth-hacked entities, as the screen-map test needs
    // this flag clear.
    backEnd.doneScreenMap = qtrue;
  }
  backEnd.doneSurfaces = qtrue;
}

void RB_DrawLitSurfaceLists(void) {
  if (litPassDone) {
    return;
  }
  // The pass counts as done even if no light has surfaces.
  litPassDone = true;
  tess.dlightPass = 1;
  for (int32_t l = 0; l < backEnd.viewParms.numLights; l++) {
    sceneLight_t *light = &backEnd.viewParms.lights[l];
    if (!light->head) continue;
    tess.light = light;
    backEnd.currentEntity = &backEnd.worldEntity;
    const litSurf_t *node = light->head;
    WalkSurfaces(light, [&](uint32_t *sort, void **surface) {
      if (!node) return false;
      *sort = node->sort;
      *surface = node->surface;
      node = node->next;
      return true;
    });
    // The next light must start from the world's frame, not from the last entity this one lit.
    RestoreWorldState();
  }
  tess.dlightPass = 0;
  tess.light = nullptr;
  // With the count at zero, later entity switches in this view have no lights to transform.
  backEnd.viewParms.numLights = 0;
}
