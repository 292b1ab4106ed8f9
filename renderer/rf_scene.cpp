// The scene lists: entities, polygons and dynamic lights the modules add between the
// frame's begin and end, and the scene step that turns a scene definition into a view.
#include <cmath>
#include <cstring>

#include "renderer/rf_view.h"

namespace {

// Entities, lights and polygons pile up in arrays shared by the whole frame, and a scene owns the
// span from the first* marks up to the running counters. R_RenderScene points tr.refdef at that
// span, builds the parameters of the main view, calls R_RenderOneView and closes with R_EndScene,
// which moves the marks up to the counters so that the next scene starts empty. The order is
// R_ResetFrameData once, then adding and rendering for each scene in turn. The adders and
// R_RenderScene do nothing until rl.registered is set.
bool nanOriginWarned;  // once per run of the program

bool R_HasNaN(const vec3_t v) { return std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]); }

// The mode scaling comes first, so the saturation step mixes channels that are already scaled.
// With r_dlightMode at 0 the radius stays as given, but saturation still applies.
void R_ScaleLightColor(float *intensity, float *r, float *g, float *b) {
  if (r_dlightMode->integer) {
    *intensity *= r_dlightScale->value;
    *r *= r_dlightIntensity->value;
    *g *= r_dlightIntensity->value;
    *b *= r_dlightIntensity->value;
  }
  if (r_dlightSaturation->value != 1.0f) {
    const float s = r_dlightSaturation->value;
    // The weights sum to 1, so a grey light keeps its value at any saturation. With s = 0.5 and
    // colour (1, 0, 0), l is 0.1063 and the result is (0.6063, 0.1063, 0.1063).
    const float l = (0.2126f * *r + 0.7152f * *g + 0.0722f * *b) * (1.0f - s);
    *r = *r * s + l;
    *g = *g * s + l;
    *b = *b * s + l;
  }
}

// Claims the next slot of the frame's light array. It is zeroed because slots are reused from
// frame to frame, and a point light never writes origin2. On null the counter has not moved.
sceneLight_t *R_NextLight(float intensity) {
  // Also refuses an intensity that is not a number.
  if (!(intensity > 0.0f) || tr.numLights >= MAX_DLIGHTS) {
    return nullptr;
  }
  sceneLight_t *dl = &rl.frame->lights[tr.numLights++];
  memset(dl, 0, sizeof(*dl));
  return dl;
}

// A point light, or with an end point a light along the segment (never additive).
void R_AddLight(const vec3_t origin, const float *end, float radius, float r, float g, float b,
                qboolean additive) {
  if (!rl.registered) {
    return;
  }
  // The test sees the radius before r_dlightScale is applied to it.
  sceneLight_t *dl = R_NextLight(radius);
  if (!dl) {
    return;
  }
  R_ScaleLightColor(&radius, &r, &g, &b);
  VectorCopy(origin, dl->origin);
  if (end) {
    VectorCopy(end, dl->origin2);
  }
  dl->color[0] = r;
  dl->color[1] = g;
  dl->color[2] = b;
  dl->radius = radius;
  dl->additive = (additive && !end) ? qtrue : qfalse;
  dl->linear = end ? qtrue : qfalse;
}

// Clips a rectangle (x, y, width, height) to the rendered image; false when nothing
// of it is left.
bool R_ClipToImage(int32_t rect[4], int64_t x, int64_t y, int64_t w, int64_t h) {
  int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The far edges come from the unclipped corner: x = -10 and w = 100 end at 90, so the clipped
  // width is 90. The 64-bit sums cannot overflow for 32-bit arguments.
  int64_t x1 = x + w, y1 = y + h;
  if (x1 > glConfig.vidWidth) x1 = glConfig.vidWidth;
  if (y1 > glConfig.vidHeight) y1 = glConfig.vidHeight;
  // This also refuses a zero or negative width or height. rect is left unwritten then.
  if (x1 <= x0 || y1 <= y0) {
    return false;
  }
  rect[0] = (int32_t)x0;
  rect[1] = (int32_t)y0;
  rect[2] = (int32_t)(x1 - x0);
  rect[3] = (int32_t)(y1 - y0);
  return true;
}

void R_EndScene(int32_t startTime) {
  tr.numDrawSurfs = tr.refdef.numDrawSurfs;
  tr.numLitSurfs = tr.refdef.numLitSurfs;
  // Needed for skipped scenes too: their entities, lights and polygons would otherwise turn up in
  // the next scene.
  RE_StartScene();
  tr.frontEndMsec += ri.Milliseconds() - startTime;
}

// A scene drawn first in its frame that samples the screen map runs its views twice:
// once into the screen map, then into the main image.
void R_DuplicateForScreenMap(int32_t markerBefore) {
  if (!tr.screenMapNeeded || rf->screenMapFromFrame) {
    tr.screenMapNeeded = qfalse;
    return;
  }
  // The request belongs to one scene, so it is cleared on every path.
  tr.screenMapNeeded = qfalse;
  if (markerBefore != RC_BEGIN_FRAME || tr.numDrawViews == 0) {
    return;
  }
  // View i is found at first + i * stride, which holds only while the commands lie back to back at
  // sizes rounded up to 8 bytes; a size of 20 would give 24.
  const int32_t stride = (int32_t)((sizeof(drawViewCommand_t) + 7) & ~(size_t)7);
  byte *first = (byte *)tr.firstDrawView;
  const int32_t count = tr.numDrawViews;
  // The copies are made before the two flags below are set, so neither flag reaches them: the
  // originals fill the screen map and the copies draw the main image.
  for (int32_t i = 0; i < count; i++) {
    drawViewCommand_t *copy = (drawViewCommand_t *)R_GetCommandBuffer(sizeof(drawViewCommand_t));
    if (copy) {
      memcpy(copy, first + (size_t)i * stride, sizeof(*copy));
    }
  }
  ((drawViewCommand_t *)first)->refdef.needScreenMap = 1;
  ((drawViewCommand_t *)(first + (size_t)(count - 1) * stride))->refdef.switchRenderPass = 1;
}

}  // namespace

// Only the counters are cleared. The arrays keep their old contents, so an adder has to write
// every field of a slot that is read later.
void R_ResetFrameData(void) {
  tr.numEntities = tr.firstSceneEntity = 0;
  tr.numLights = tr.firstSceneLight = 0;
  tr.numPolys = tr.firstScenePoly = 0;
  tr.numPolyVerts = 0;
  tr.numDrawSurfs = 0;
  tr.numLitSurfs = 0;
  tr.drawSurfsDropped = qfalse;
  if (rl.frame) {
    rl.frame->commands.used = 0;
  }
}

void RE_StartScene(void) {
  tr.firstSceneEntity = tr.numEntities;
  tr.firstSceneLight = tr.numLights;
  tr.firstScenePoly = tr.numPolys;
}

void RE_AddRefEntityToScene(const refEntity_t *ent, qboolean intShaderTime) {
  if (!rl.registered || !ent) {
    return;
  }
  if (tr.numEntities >= MAX_REFENTITIES) {
    ri.Print(PRINT_DEVELOPER, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
    return;
  }
  // Comparisons with NaN are false, so such an origin would slip through later range tests. The
  // entity is dropped each time, but the warning is printed once.
  if (R_HasNaN(ent->origin)) {
    if (!nanOriginWarned) {
      nanOriginWarned = true;
      ri.Print(PRINT_WARNING, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
    }
    return;
  }
  // The cast makes a negative type a huge number (-1 becomes 4294967295), so one comparison
  // rejects both ends.
  if ((uint32_t)ent->reType > RT_PORTALSURFACE) {
    ri.Error(ERR_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);
  }
  sceneEntity_t *se = &rl.frame->entities[tr.numEntities];
  memcpy(&se->e, ent, sizeof(se->e));
  se->lightingCalculated = qfalse;
  se->intShaderTime = intShaderTime ? qtrue : qfalse;
  tr.numEntities++;
}

// verts holds numPolys polygons of numVerts vertices each, back to back. The vertices are copied
// into the frame's own array. When a limit is reached, the polygons already added stay and the
// rest are dropped.
void RE_AddPolyToScene(rhandle_t shader, int32_t numVerts, const polyVertex_t *verts,
                       int32_t numPolys) {
  // Fewer than three vertices make no polygon, and a negative count must never be copied.
  if (!rl.registered || numPolys <= 0 || numVerts < 3 || !verts) {
    return;
  }
  for (int32_t j = 0; j < numPolys; j++) {
    // The sum is formed in 64 bits so that a huge numVerts cannot wrap round and pass the test.
    if ((int64_t)tr.numPolyVerts + numVerts > rl.maxPolyVerts || tr.numPolys >= rl.maxPolys) {
      ri.Print(PRINT_DEVELOPER, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
      return;
    }
    scenePoly_t *poly = &rl.frame->polys[tr.numPolys];
    poly->surfaceType = SURF_POLY;
    poly->hShader = shader;
    poly->numVerts = numVerts;
    poly->verts = &rl.frame->polyVerts[tr.numPolyVerts];
    memcpy(poly->verts, &verts[(size_t)numVerts * (size_t)j], (size_t)numVerts * sizeof(polyVertex_t));
    poly->fogIndex = 0;
    // Fog number 0 means no fog, so with one entry there is nothing to look for.
    if (tr.world && tr.numFogs > 1) {
      vec3_t mins, maxs;
      ClearBounds(mins, maxs);
      for (int32_t i = 0; i < numVerts; i++) AddPointToBounds(poly->verts[i].xyz, mins, maxs);
      poly->fogIndex = R_FogNumForBounds(mins, maxs, qtrue);
    }
    tr.numPolys++;
    tr.numPolyVerts += numVerts;
  }
}

void R_AddDynamicLight(const vec3_t origin, float radius, float r, float g, float b,
                       qboolean additive) {
  R_AddLight(origin, nullptr, radius, r, g, b, additive);
}

void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b) {
  R_AddLight(origin, nullptr, intensity, r, g, b, qfalse);
}

void RE_AddAdditiveLightToScene(const vec3_t origin, float intensity, float r, float g,
                                float b) {
  R_AddLight(origin, nullptr, intensity, r, g, b, qtrue);
}

void RE_AddLinearLightToScene(const vec3_t start, const vec3_t end, float intensity, float r,
                              float g, float b) {
  // Equal ends give a segment without length or direction, so it becomes a point light.
  const bool point = start[0] == end[0] && start[1] == end[1] && start[2] == end[2];
  R_AddLight(start, point ? nullptr : end, intensity, r, g, b, qfalse);
}

void R_QueueScenePolys(void) {
  // Polygons belong to no entity, so the world is made the current one before they are queued.
  trv.currentEntity = nullptr;
  trv.currentEntityNum = WORLD_ENTITY_NUM;
  trv.shiftedEntityNum = WORLD_ENTITY_NUM << 6;
  for (int32_t i = 0; i < tr.refdef.numPolys; i++) {
    scenePoly_t *poly = &tr.refdef.polys[i];
    R_QueueDrawSurface(poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
  }
}

void R_RenderScene(const sceneDef_t *fd) {
  // This return leaves the scene marks alone. The returns further down go through R_EndScene.
  if (!rl.registered || r_norefresh->integer || !fd) {
    return;
  }
  const int32_t startTime = ri.Milliseconds();
  if (!tr.world && !(fd->flags & RDF_NOWORLDMODEL)) {
    ri.Error(ERR_DROP, "R_RenderScene: NULL worldmodel");
  }
  // A field of view must be a positive number to make a projection.
  if (!(fd->fovX > 0.0f) || !(fd->fovY > 0.0f) || std::isinf(fd->fovX) || std::isinf(fd->fovY)) {
    ri.Print(PRINT_DEVELOPER, "R_RenderScene: skipping a scene with field of view %f x %f\n",
             fd->fovX, fd->fovY);
    R_EndScene(startTime);
    return;
  }

  memcpy(tr.refdef.text, fd->deformText, sizeof(tr.refdef.text));
  tr.refdef.x = fd->x;
  tr.refdef.y = fd->y;
  tr.refdef.width = fd->width;
  tr.refdef.height = fd->height;
  tr.refdef.fovX = fd->fovX;
  tr.refdef.fovY = fd->fovY;
  VectorCopy(fd->viewOrigin, tr.refdef.viewOrigin);
  VectorCopy(fd->viewAxis[0], tr.refdef.viewAxis[0]);
  VectorCopy(fd->viewAxis[1], tr.refdef.viewAxis[1]);
  VectorCopy(fd->viewAxis[2], tr.refdef.viewAxis[2]);
  tr.refdef.time = fd->time;
  tr.refdef.flags = fd->flags;

  tr.refdef.areaMaskModified = qfalse;
  if (!(fd->flags & RDF_NOWORLDMODEL)) {
    // The comparison is with the mask of the last scene that had a world. A scene without one
    // leaves the stored mask alone, so a model view between two world views does not count as a
    // change.
    if (memcmp(tr.refdef.areaMask, fd->areaMask, sizeof(tr.refdef.areaMask)) != 0) {
      tr.refdef.areaMaskModified = qtrue;
    }
    memcpy(tr.refdef.areaMask, fd->areaMask, sizeof(tr.refdef.areaMask));
  }
  tr.refdef.floatTime = (double)tr.refdef.time * 0.001;

  frameData_t *frame = rl.frame;
  // With 5 entities from earlier scenes and 12 in total, this scene gets 7, starting at
  // entities[5].
  tr.refdef.numEntities = tr.numEntities - tr.firstSceneEntity;
  tr.refdef.entities = &frame->entities[tr.firstSceneEntity];
  tr.refdef.numLights = tr.numLights - tr.firstSceneLight;
  tr.refdef.lights = &frame->lights[tr.firstSceneLight];
  tr.refdef.numPolys = tr.numPolys - tr.firstScenePoly;
  tr.refdef.polys = &frame->polys[tr.firstScenePoly];
  // Starts from the frame's running total, not zero, because drawSurfs points at the start of the
  // whole array.
  tr.refdef.numDrawSurfs = tr.numDrawSurfs;
  tr.refdef.drawSurfs = frame->drawSurfs;
  tr.refdef.numLitSurfs = tr.numLitSurfs;
  tr.refdef.litSurfs = frame->litSurfs;
  tr.refdef.switchRenderPass = 0;
  tr.refdef.needScreenMap = 0;
  // Only the scene's view of the lights is emptied; the frame's array and counter stay as they
  // are.
  if (!r_dynamiclight->integer || glConfig.hardwareClass == 4) {
    tr.refdef.numLights = 0;
  }
  // Every view starts with empty lit-surface lists; a scene without a world never
  // passes the world traversal, which would otherwise empty them.
  for (int32_t i = 0; i < tr.refdef.numLights; i++) {
    tr.refdef.lights[i].head = tr.refdef.lights[i].tail = nullptr;
  }

  tr.frameSceneNum++;
  tr.sceneCount++;

  viewParms_t parms;
  memset(&parms, 0, sizeof(parms));
  VectorCopy(fd->viewOrigin, parms.orientation.origin);
  VectorCopy(fd->viewAxis[0], parms.orientation.axis[0]);
  VectorCopy(fd->viewAxis[1], parms.orientation.axis[1]);
  VectorCopy(fd->viewAxis[2], parms.orientation.axis[2]);
  VectorCopy(fd->viewOrigin, parms.pvsOrigin);
  // The module's rectangle counts y from the top; the device from the bottom. Only
  // what lies on the rendered image is drawn.
  const int64_t bottom = (int64_t)glConfig.vidHeight - ((int64_t)fd->y + fd->height);
  // On an image 480 high, y = 100 and height 200 give a bottom of 480 - 300 = 180.
  if (!R_ClipToImage(parms.viewport, fd->x, bottom, fd->width, fd->height)) {
    R_EndScene(startTime);
    return;
  }
  memcpy(parms.scissor, parms.viewport, sizeof(parms.scissor));
  parms.fovX = fd->fovX;
  parms.fovY = fd->fovY;
  parms.stereoFrame = tr.refdef.stereoFrame;
  parms.numLights = tr.refdef.numLights;
  parms.lights = tr.refdef.lights;

  // Must be read before the view is rendered: R_DuplicateForScreenMap uses it to tell whether any
  // command came before this scene. The two resets below keep an earlier scene's views out of that
  // duplication.
  const int32_t markerBefore = tr.lastRenderCommand;
  tr.firstDrawView = nullptr;
  tr.numDrawViews = 0;
  R_RenderOneView(&parms);
  R_DuplicateForScreenMap(markerBefore);
  R_EndScene(startTime);
}
