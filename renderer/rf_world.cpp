// The world's share of a view: the leaves the view's cluster and the scene's area mask
// allow, the walk of the tree against the frustum, each surrounding surface queued once
// with the dynamic lights that may touch it, and the brush models placed as entities.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_view.h"

namespace {

// Decides which world surfaces a view draws and which lights reach them. MarkLeaves stamps the
// visible leaves and their parents with pvsMarkCount, WalkWorldNode follows only nodes with that
// stamp, and its leaves pass through a ring to QueueWorldSurface, which culls and queues. With
// r_dlightMode set, a second walk per light links the surfaces the first one left visible, so the
// first must be finished and flushed by then. Stamps compared with running counters replace the
// clearing of flags between views and lights.
int32_t pvsMarkCount;
int32_t markedCluster = -1;
const world_t *markedWorld;  // the marks belong to this world
lightGrid_t worldGrid;

// Area -1 (outside every area) is never hidden; areas past the mask's 256 bits neither.
bool AreaHidden(int32_t area) {
  if (area < 0 || area >= 256) return false;
  // Eight areas share a byte and a set bit hides its area: area 10 is bit 2 of byte 1.
  return (tr.refdef.areaMask[area >> 3] & (1 << (area & 7))) != 0;
}

// Restamps the tree only when the world, the cluster, the area mask or r_showcluster has changed;
// otherwise the earlier stamps still equal pvsMarkCount and serve again. Raising the count makes
// the older stamps stale at once.
void MarkLeaves(const world_t *w) {
  const worldNode_t *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
  const int32_t cluster = leaf->cluster;
  if (markedWorld == w && cluster == markedCluster && !tr.refdef.areaMaskModified &&
      !r_showcluster->modified) {
    return;
  }
  r_showcluster->modified = false;
  if (r_showcluster->integer) {
    ri.Print(PRINT_ALL, "cluster:%i  area:%i\n", cluster, leaf->area);
  }
  markedCluster = cluster;
  markedWorld = w;
  pvsMarkCount++;
  if (r_novis->integer || cluster == -1) {
    for (int32_t i = 0; i < w->numNodes; i++) {
      if (w->nodes[i].contents != 1) w->nodes[i].pvsMark = pvsMarkCount;
    }
    return;
  }
  // This row stands in when the world has no visibility rows or the cluster lies past their end.
  const byte *row = w->allVisibleRow;
  if (w->visRows && cluster >= 0 && cluster < w->numClusters) {
    row = w->visRows + (int64_t)cluster * w->visRowBytes;
  }
  for (int32_t i = 0; i < w->numNodes; i++) {
    worldNode_t *node = &w->nodes[i];
    if (node->contents == -1) continue;
    const int32_t c = node->cluster;
    if (c < 0 || c >= w->numClusters) continue;
    if (!(row[c >> 3] & (1 << (c & 7)))) continue;
    if (AreaHidden(node->area)) continue;
    // The climb stops at the first parent already stamped, since the leaf that stamped it went on
    // to the root. Without stamped parents the walk from the root would not get down to the leaf.
    for (; node && node->pvsMark != pvsMarkCount; node = node->parent) {
      node->pvsMark = pvsMarkCount;
    }
  }
}

// Clears the bits of the lights whose sphere misses a face's plane.
uint32_t FaceLights(const float plane[4], uint32_t mask) {
  for (int32_t i = 0; i < tr.refdef.numLights && i < 32; i++) {
    if (!(mask & (1u << i))) continue;
    const sceneLight_t *dl = &tr.refdef.lights[i];
    // Signed distance from the plane: with radius 50, a light at 60 or -60 loses its bit and one
    // at 50 keeps it.
    const float d = DotProduct(dl->transformed, plane) - plane[3];
    if (d < -dl->radius || d > dl->radius) mask &= ~(1u << i);
  }
  return mask;
}

uint32_t GridLights(const gridSurface_t *grid, uint32_t mask) {
  for (int32_t i = 0; i < tr.refdef.numLights && i < 32; i++) {
    if (!(mask & (1u << i))) continue;
    const sceneLight_t *dl = &tr.refdef.lights[i];
    for (int k = 0; k < 3; k++) {
      if (dl->origin[k] - dl->radius > grid->gridBounds[1][k] ||
          dl->origin[k] + dl->radius < grid->gridBounds[0][k]) {
        mask &= ~(1u << i);
        break;
      }
    }
  }
  return mask;
}

void QueueWorldSurface(worldSurface_t *surf, uint32_t mask) {
  // Several leaves can list the same surface. The stamp is set ahead of the culling, so a culled
  // surface is not tested again from the next leaf.
  if (surf->addedView == trv.viewCount) return;
  surf->addedView = trv.viewCount;
  const int32_t kind = surf->kind;
  if (!r_nocull->integer) {
    if (kind == SF_GRID) {
      if (r_nocurves->integer) return;
      const gridSurface_t *g = (const gridSurface_t *)surf->data;
      const int32_t sphere = trv.currentEntityNum == WORLD_ENTITY_NUM
                                 ? R_CullWorldSphere(g->gridCentre, g->gridRadius)
                                 : R_CullLocalSphere(g->gridCentre, g->gridRadius);
      if (sphere == CULL_OUT) {
        tr.pc.c_sphere_cull_patch_out++;
        return;
      }
      if (sphere == CULL_CLIP) {
        tr.pc.c_sphere_cull_patch_clip++;
        // The box is tested only when the sphere straddles the frustum; a sphere wholly in or out
        // settles it.
        const int32_t box = R_CullLocalBounds(g->gridBounds[0], g->gridBounds[1]);
        if (box == CULL_OUT) {
          tr.pc.c_box_cull_patch_out++;
          return;
        }
        if (box == CULL_CLIP) tr.pc.c_box_cull_patch_clip++; else tr.pc.c_box_cull_patch_in++;
      } else {
        tr.pc.c_sphere_cull_patch_in++;
      }
    } else if (kind == SF_TRIANGLES) {
      const triangleSurface_t *t = (const triangleSurface_t *)surf->data;
      if (R_CullLocalBounds(t->bounds[0], t->bounds[1]) == CULL_OUT) return;
    } else if (kind == SF_FACE && surf->shader->cullType != 2 && r_facePlaneCull->integer) {
      // Eight units of slack keep faces seen nearly edge-on: for a plane at 100 and cullType 0, an
      // eye at 95 keeps the face and one at 90 drops it.
      const float d = DotProduct(trv.ori.viewOrigin, surf->plane);
      if (surf->shader->cullType == 0 && d < surf->plane[3] - 8.0f) return;
      if (surf->shader->cullType == 1 && d > surf->plane[3] + 8.0f) return;
    }
  }
  if (r_dlightMode->integer) {
    // Set only after the culling has passed, because the per-light passes take just the surfaces
    // with this stamp.
    surf->visibleView = trv.viewCount;
    R_QueueDrawSurface(surf->data, surf->shader, surf->fogIndex, 0);
    return;
  }
  if (!mask) {
    R_QueueDrawSurface(surf->data, surf->shader, surf->fogIndex, 0);
    return;
  }
  // The coarse mask from the tree is narrowed against the surface itself for faces and grids;
  // triangle surfaces keep it whole. The result is stored even when it is 0, so that bits of an
  // earlier view do not linger.
  int32_t *bits;
  switch (kind) {
    case SF_FACE:
      mask = FaceLights(surf->plane, mask);
      bits = &((faceSurface_t *)surf->data)->dlightBits;
      break;
    case SF_GRID:
      mask = GridLights((const gridSurface_t *)surf->data, mask);
      bits = &((gridSurface_t *)surf->data)->dlightBits;
      break;
    case SF_TRIANGLES:
      bits = &((triangleSurface_t *)surf->data)->dlightBits;
      break;
    default:
      R_QueueDrawSurface(surf->data, surf->shader, surf->fogIndex, 0);
      return;
  }
  *bits = (int32_t)mask;
  if (mask) tr.pc.c_dlightSurfaces++; else tr.pc.c_dlightSurfacesCulled++;
  R_QueueDrawSurface(surf->data, surf->shader, surf->fogIndex, mask ? 1 : 0);
}

// The walk hands its leaves through a short queue: a leaf's surface records are fetched
// from memory when it enters and queued when it leaves, so that the fetches of several
// leaves overlap instead of each stalling the walk. The order is the walk's.
constexpr int32_t kLeafWindow = 16;
// The mask is kept with the leaf because the walk has moved on by the time the surfaces are
// queued.
struct PendingLeaf {
  const worldNode_t *leaf;
  uint32_t mask;
};
// A ring: the oldest leaf is at pendingFirst, the next free slot pendingCount further, modulo 16.
// With first 14 and count 3 the next leaf goes into slot 1.
PendingLeaf pendingLeaves[kLeafWindow];
int32_t pendingFirst, pendingCount;

void QueueLeafSurfaces(const PendingLeaf &p) {
  worldSurface_t *const *marks = p.leaf->firstMarkSurface;
  for (int32_t i = 0; i < p.leaf->numMarkSurfaces; i++) QueueWorldSurface(marks[i], p.mask);
}

void PushLeaf(const worldNode_t *leaf, uint32_t mask) {
  if (pendingCount == kLeafWindow) {
    QueueLeafSurfaces(pendingLeaves[pendingFirst]);
    pendingFirst = (pendingFirst + 1) % kLeafWindow;
    pendingCount--;
  }
  worldSurface_t *const *marks = leaf->firstMarkSurface;
  // The 1 announces a write, as QueueWorldSurface stamps addedView in the record.
  for (int32_t i = 0; i < leaf->numMarkSurfaces; i++) __builtin_prefetch(marks[i], 1);
  pendingLeaves[(pendingFirst + pendingCount) % kLeafWindow] = {leaf, mask};
  pendingCount++;
}

// Has to follow the walk: up to 16 leaves are still waiting when it returns, and their surfaces
// would be missing from the view.
void FlushLeaves(void) {
  for (; pendingCount; pendingCount--) {
    QueueLeafSurfaces(pendingLeaves[pendingFirst]);
    pendingFirst = (pendingFirst + 1) % kLeafWindow;
  }
}

// Recurses into child 0 and loops on child 1, which saves stack. The plane bits and the mask are
// passed by value, so each subtree narrows its own copy.
void WalkWorldNode(worldNode_t *node, int32_t planeBits, uint32_t mask) {
  for (;;) {
    if (node->pvsMark != pvsMarkCount) return;
    if (!r_nocull->integer) {
      for (int i = 0; i < 4; i++) {
        if (!(planeBits & (1 << i))) continue;
        const int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i]);
        if (side == 2) return;
        // A box wholly in front of a plane settles that plane for everything beneath it, so the
        // test is dropped for the children.
        if (side == 1) planeBits &= ~(1 << i);
      }
    }
    if (node->contents != -1) {
      tr.pc.c_leafs++;
      AddPointToBounds(node->mins, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
      AddPointToBounds(node->maxs, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
      PushLeaf(node, mask);
      return;
    }
    // A light nearer to the splitting plane than its radius goes down both sides: radius 50 at
    // distance 10 sets both bits, at distance 80 only the front one. A child with an empty mask is
    // still walked, since its surfaces must be drawn unlit.
    uint32_t front = 0, back = 0;
    if (!r_dlightMode->integer && mask) {
      for (int32_t i = 0; i < tr.refdef.numLights && i < 32; i++) {
        if (!(mask & (1u << i))) continue;
        const sceneLight_t *dl = &tr.refdef.lights[i];
        const float d = DotProduct(dl->origin, node->plane->normal) - node->plane->dist;
        if (d > -dl->radius) front |= 1u << i;
        if (d < dl->radius) back |= 1u << i;
      }
    }
    WalkWorldNode(node->children[0], planeBits, front);
    node = node->children[1];
    mask = back;
  }
}

void AddSurfaceToLight(worldSurface_t *surf, sceneLight_t *dl) {
  if (surf->shader->dlightStage < 0 || surf->litPass == trv.lightPassCount) return;
  // Stamped before the miss tests, so a surface found in several leaves is tested and linked at
  // most once per light.
  surf->litPass = trv.lightPassCount;
  const int32_t kind = surf->kind;
  if (kind == SF_GRID || kind == SF_TRIANGLES) {
    const vec3_t *bounds = kind == SF_GRID ? ((const gridSurface_t *)surf->data)->gridBounds
                                           : ((const triangleSurface_t *)surf->data)->bounds;
    if (R_DlightMissesBounds(dl, bounds[0], bounds[1])) {
      tr.pc.c_dlightSurfacesCulled++;
      return;
    }
  } else if (kind == SF_FACE) {
    const float *plane = surf->plane;
    const float r = dl->radius;
    const float d1 = DotProduct(dl->transformed, plane) - plane[3];
    const float d2 = dl->linear ? DotProduct(dl->transformed2, plane) - plane[3] : d1;
    // A linear light misses only with both ends beyond the radius on the same side: with radius
    // 50, ends at -60 and 70 straddle the plane and keep the face.
    if ((d1 < -r && d2 < -r) || (d1 > r && d2 > r)) {
      tr.pc.c_dlightSurfacesCulled++;
      return;
    }
  }
  tr.pc.c_dlightSurfaces++;
  R_LinkLitSurface(surf->data, surf->shader, surf->fogIndex);
}

void WalkLightNode(worldNode_t *node, sceneLight_t *dl) {
  for (;;) {
    if (node->pvsMark != pvsMarkCount) return;
    if (node->contents != -1) {
      tr.pc.c_leafs++;
      for (int32_t i = 0; i < node->numMarkSurfaces; i++) {
        worldSurface_t *surf = node->firstMarkSurface[i];
        if (surf->visibleView == trv.viewCount) AddSurfaceToLight(surf, dl);
      }
      return;
    }
    const float d1 = DotProduct(dl->origin, node->plane->normal) - node->plane->dist;
    const float d2 = dl->linear ? DotProduct(dl->origin2, node->plane->normal) - node->plane->dist : d1;
    // The end farther forward decides the front child, the end farther back the back child. With
    // radius 50 and ends at 60 and 80, the smaller is not below 50, so only child 0 is taken.
    const bool front = (d1 > d2 ? d1 : d2) > -dl->radius;
    const bool back = (d1 < d2 ? d1 : d2) < dl->radius;
    if (front && back) {
      WalkLightNode(node->children[0], dl);
      node = node->children[1];
    } else if (front) {
      node = node->children[0];
    } else if (back) {
      node = node->children[1];
    } else {
      return;
    }
  }
}

}  // namespace

// A light (a line for linear ones) whose sphere lies wholly outside the box on an axis.
bool R_DlightMissesBounds(const sceneLight_t *dl, const vec3_t mins, const vec3_t maxs) {
  // The positions read here are the transformed ones, so R_DlightsToLocalSpace must have run for
  // the frame the box is in.
  const float r = dl->radius;
  for (int k = 0; k < 3; k++) {
    const float t = dl->transformed[k];
    if (!dl->linear) {
      if (t - r > maxs[k] || t + r < mins[k]) return true;
    } else {
      const float t2 = dl->transformed2[k];
      // Both ends must clear the same side of the box. Each axis is judged alone, so a line
      // passing a corner diagonally can still count as a hit.
      if ((t - r > maxs[k] && t2 - r > maxs[k]) || (t + r < mins[k] && t2 + r < mins[k])) return true;
    }
  }
  return false;
}

// Makes the next MarkLeaves do its work even if a new world lands at the old one's address. The
// count itself runs on.
void R_ResetWorldMarks(void) {
  markedCluster = -1;
  markedWorld = nullptr;
}

// The view's kinds are the model table's types.
static_assert(MODEL_KIND_BAD == (int)MOD_BAD && MODEL_KIND_BRUSH == (int)MOD_BRUSH &&
                  MODEL_KIND_MD3 == (int)MOD_MESH && MODEL_KIND_MDR == (int)MOD_MDR &&
                  MODEL_KIND_IQM == (int)MOD_IQM,
              "model kinds follow the model table");
int32_t R_ModelKindForHandle(rhandle_t handle) { return R_ModelForHandle(handle)->type; }

// A grid set in trv comes first. Otherwise the world's numbers are copied into the one static
// worldGrid, so the next call rewrites what an earlier result points to; the points stay the
// world's own. Null means there is no grid.
const lightGrid_t *R_CurrentLightGrid(void) {
  if (trv.lightGrid) return trv.lightGrid;
  const world_t *w = trw.current;
  if (!w || !w->lightGridPoints) return nullptr;
  VectorCopy(w->lightGridOrigin, worldGrid.origin);
  VectorCopy(w->lightGridInvSize, worldGrid.invSize);
  for (int k = 0; k < 3; k++) worldGrid.bounds[k] = w->lightGridCounts[k];
  worldGrid.data = w->lightGridPoints;
  return &worldGrid;
}

void R_AddWorldSurfacesForView(void) {
  const world_t *w = trw.current;
  if (!r_drawworld->integer || (tr.refdef.flags & RDF_NOWORLDMODEL) || !w) {
    return;
  }
  trv.currentEntityNum = WORLD_ENTITY_NUM;
  trv.shiftedEntityNum = WORLD_ENTITY_NUM << 6;
  trv.currentEntity = nullptr;
  // When locked, the walk goes on with the stamps of the last marking, whatever the eye does.
  if (!r_lockpvs->integer) {
    MarkLeaves(w);
  }
  // Inside-out bounds, so that the first leaf's corners replace them; they stay so if no leaf is
  // reached.
  for (int k = 0; k < 3; k++) {
    tr.viewParms.visBounds[0][k] = 99999.0f;
    tr.viewParms.visBounds[1][k] = -99999.0f;
  }
  // The light masks are 32 bits: a world view lights with the first 32 lights only.
  if (tr.refdef.numLights > 32) tr.refdef.numLights = 32;
  if (tr.viewParms.numLights > 32) tr.viewParms.numLights = 32;
  // One bit per light: 5 lights give 31. A count of 32 is handled apart because shifting a 32-bit
  // value by 32 is undefined.
  const uint32_t mask = tr.refdef.numLights >= 32 ? 0xFFFFFFFFu : (1u << tr.refdef.numLights) - 1u;
  if (!r_dlightMode->integer) {
    // Faces test the lights where they are; the world's frame leaves them in place.
    R_DlightsToLocalSpace(tr.refdef.numLights, tr.refdef.lights, &tr.viewParms.world);
  }
  pendingFirst = pendingCount = 0;  // nothing left over from a view a drop cut short
  // 15 sets the bits of all four frustum planes.
  WalkWorldNode(w->nodes, 15, r_dlightMode->integer ? 0u : mask);
  FlushLeaves();

  if (r_dlightMode->integer) {
    R_DlightsToLocalSpace(tr.viewParms.numLights, tr.viewParms.lights, &tr.viewParms.world);
    for (int32_t i = 0; i < tr.viewParms.numLights; i++) {
      sceneLight_t *dl = &tr.viewParms.lights[i];
      // Cleared ahead of the cull, so a culled light is left with an empty list and not with old
      // links.
      dl->head = dl->tail = nullptr;
      if (R_CullSceneLight(dl) == CULL_OUT) {
        tr.pc.c_dlightSurfacesCulled++;
        continue;
      }
      // A new number per light lets a surface linked for the last light be linked again for this
      // one.
      trv.lightPassCount++;
      trv.currentLight = dl;
      WalkLightNode(w->nodes, dl);
    }
    trv.currentLight = nullptr;
  }
}

// Brush models need no tree walk: their surfaces are one array, gone through whole once the
// model's bounds pass. trv.ori must already hold the entity's frame, as the lights are converted
// with it.
void R_AddBrushEntitySurfaces(sceneEntity_t *ent) {
  const model_t *model = R_ModelForHandle(ent->e.model);
  const brushModel_t *brush = model->bmodel;
  if (!brush || R_CullLocalBounds(brush->bounds[0], brush->bounds[1]) == CULL_OUT) {
    return;
  }
  if (r_dlightMode->integer) {
    for (int32_t i = 0; i < brush->numSurfaces; i++) QueueWorldSurface(&brush->firstSurface[i], 0);
    R_ComputeEntityLighting(&tr.refdef, ent);
    // The lights are shared with the world and the other entities, so each entity converts them
    // again before testing.
    R_DlightsToLocalSpace(tr.viewParms.numLights, tr.viewParms.lights, &trv.ori);
    for (int32_t l = 0; l < tr.viewParms.numLights; l++) {
      sceneLight_t *dl = &tr.viewParms.lights[l];
      if (R_DlightMissesBounds(dl, brush->bounds[0], brush->bounds[1])) continue;
      trv.lightPassCount++;
      trv.currentLight = dl;
      for (int32_t i = 0; i < brush->numSurfaces; i++) {
        worldSurface_t *surf = &brush->firstSurface[i];
        if (surf->visibleView == trv.viewCount) AddSurfaceToLight(surf, dl);
      }
    }
    trv.currentLight = nullptr;
    return;
  }
  R_ComputeEntityLighting(&tr.refdef, ent);
  const uint32_t mask = R_MarkBrushModelLights(ent, brush->bounds);
  for (int32_t i = 0; i < brush->numSurfaces; i++) QueueWorldSurface(&brush->firstSurface[i], mask);
}
