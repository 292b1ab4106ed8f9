// Draw surfaces: the sort key, the ring every surface is appended to, the entity pass,
// the radix sort of a view's surfaces and the merge sort of the lit-surface lists.
#include <cstring>

#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"

// Packs shader, entity, fog and a flag bit into one 32-bit key per surface, so that sorting by
// plain integer value groups surfaces that can be drawn together. R_AddEntitySurfaces sets the
// current entity number before anything is queued, because the key takes the entity from that
// shared state. R_QueueDrawSurface fills the view's array, which R_RadixSort orders, while
// R_LinkLitSurface builds a linked list per light, which R_SortLitSurfaces orders. All sprite-like
// entities share this one marker as their surface, so only the key tells them apart.
int32_t entitySurface = SF_ENTITY;

namespace {

// Shared by every call to R_RadixSort, so two sorts must not run at the same time.
drawSurf_t sortScratch[MAX_DRAWSURFS];

// Bits 18 and up hold the shader's sorted index, 6 to 17 the entity, 1 to 5 the fog; bit 0 stays
// clear for the caller's flag. Shader 3, entity 2 and fog 1 give 786432 + 128 + 2 = 786562.
uint32_t MakeKey(const shader_t *shader, int32_t fogIndex) {
  return ((uint32_t)shader->sortedIndex << 18) | (uint32_t)trv.shiftedEntityNum |
         ((uint32_t)(fogIndex & 31) << 1);
}

shader_t *EntityShader(rhandle_t handle) {
  if (handle < 0 || handle >= tr.numShaders) return tr.defaultShader;
  return R_GetShaderByHandle(handle);
}

// Moves the first node of *list to the front of *out.
inline litSurf_t *PopFront(litSurf_t **list) {
  litSurf_t *node = *list;
  *list = node->next;
  // The node still points into its old list, so callers overwrite next before using it. The list
  // must not be empty.
  return node;
}

}  // namespace

// Returns the lowest-numbered fog whose box overlaps on all three axes, or 0 for none; this is why
// the search starts at 1. With inclusive set, boxes that merely touch count as overlapping.
int32_t R_FogNumForBounds(const vec3_t mins, const vec3_t maxs, qboolean inclusive) {
  if (!tr.fogs) return 0;
  const int32_t last = tr.numFogs - 1 < MAX_SORTED_FOGS ? tr.numFogs - 1 : MAX_SORTED_FOGS;
  for (int32_t f = 1; f <= last; f++) {
    const worldFog_t *fog = &tr.fogs[f];
    int k = 0;
    for (; k < 3; k++) {
      const bool overlaps = inclusive
                                ? mins[k] <= fog->bounds[1][k] && maxs[k] >= fog->bounds[0][k]
                                : mins[k] < fog->bounds[1][k] && maxs[k] > fog->bounds[0][k];
      if (!overlaps) break;
    }
    if (k == 3) return f;
  }
  return 0;
}

// Tests the cube around the sphere, so a fog that reaches only a corner of that cube still counts.
int32_t R_FogNumForSphere(const vec3_t centre, float radius) {
  if (tr.refdef.flags & RDF_NOWORLDMODEL) return 0;
  vec3_t mins, maxs;
  for (int k = 0; k < 3; k++) {
    mins[k] = centre[k] - radius;
    maxs[k] = centre[k] + radius;
  }
  return R_FogNumForBounds(mins, maxs, qfalse);
}

void R_QueueDrawSurface(void *surface, const shader_t *shader, int32_t fogIndex, int32_t flag) {
  // Past the end of the array the records would be another view's, which that view
  // then draws with its own matrices: the rest of the frame's surfaces are dropped.
  if (tr.refdef.numDrawSurfs >= MAX_DRAWSURFS) {
    if (!tr.drawSurfsDropped) {
      tr.drawSurfsDropped = qtrue;
      ri.Print(PRINT_DEVELOPER, "WARNING: R_QueueDrawSurface: reached MAX_DRAWSURFS, dropping surfaces\n");
    }
    return;
  }
  drawSurf_t *ds = &tr.refdef.drawSurfs[tr.refdef.numDrawSurfs];
  // Only the lowest bit of flag is kept; a wider value would spill into the fog number.
  ds->sort = MakeKey(shader, fogIndex) | (uint32_t)(flag & 1);
  ds->surface = surface;
  tr.refdef.numDrawSurfs++;
}

// Undoes MakeKey. The index is looked up in the sorted table, so that table must still be in the
// order it had when the key was made. Using MAX_SHADERS - 1 as a mask requires a power of two.
void R_DecodeSortKey(uint32_t sort, shader_t **shader, int32_t *entityNum, int32_t *fogNum) {
  *shader = tr.sortedShaders[(sort >> 18) & (MAX_SHADERS - 1)];
  if (!*shader) *shader = tr.defaultShader;
  *entityNum = (int32_t)((sort >> 6) & 0xFFF);
  *fogNum = (int32_t)((sort >> 1) & 0x1F);
}

void R_DecodeSortKeyEx(uint32_t sort, shader_t **shader, int32_t *entityNum, int32_t *fogNum,
                       int32_t *flag) {
  R_DecodeSortKey(sort, shader, entityNum, fogNum);
  *flag = (int32_t)(sort & 1);
}

// Takes a record from a pool shared by all of the view's lights and appends it to the current
// light's list. With no current light or a full pool, the surface is silently left out.
void R_LinkLitSurface(void *surface, const shader_t *shader, int32_t fogIndex) {
  sceneLight_t *light = trv.currentLight;
  if (!light || tr.refdef.numLitSurfs >= MAX_DRAWSURFS) {
    return;
  }
  litSurf_t *ls = &tr.refdef.litSurfs[tr.refdef.numLitSurfs++];
  ls->sort = MakeKey(shader, fogIndex);
  ls->surface = surface;
  ls->next = nullptr;
  if (light->tail) {
    light->tail->next = ls;
  } else {
    light->head = ls;
  }
  light->tail = ls;
}

void R_AddEntitySurfaces(void) {
  const bool portalView = tr.viewParms.portalKind != VIEW_MAIN;
  for (int32_t i = 0; i < tr.refdef.numEntities; i++) {
    sceneEntity_t *ent = &tr.refdef.entities[i];
    trv.currentEntity = ent;
    trv.currentEntityNum = i;
    // Already shifted to its place in the key; the field is twelve bits wide, so it holds numbers
    // up to 4095.
    trv.shiftedEntityNum = i << 6;
    ent->needDlights = qfalse;
    const refEntity_t &e = ent->e;
    if ((e.renderFlags & RF_NOT_IN_PORTALS) && portalView) {
      continue;
    }
    // Holds back only the marker surfaces queued in this function. The brush, MD3, MDR and IQM
    // functions are called regardless.
    const bool mirrorOnlySkipped = (e.renderFlags & RF_MIRROR_ONLY) && !portalView;
    switch (e.reType) {
      case RT_MODEL: {
        R_SetupEntityOrientation(ent, &tr.viewParms, &trv.ori);
        switch (R_ModelKindForHandle(e.model)) {
          case MODEL_KIND_BAD:
            if (mirrorOnlySkipped) break;
            R_QueueDrawSurface(&entitySurface, tr.defaultShader, 0, 0);
            break;
          case MODEL_KIND_BRUSH: R_AddBrushEntitySurfaces(ent); break;
          case MODEL_KIND_MD3: R_AddMD3Surfaces(ent); break;
          case MODEL_KIND_MDR: R_AddMDRSurfaces(ent); break;
          case MODEL_KIND_IQM: R_AddIQMSurfaces(ent); break;
          default: ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad modeltype");
        }
        break;
      }
      case RT_SPRITE:
      case RT_BEAM:
      case RT_RAIL_CORE:
      case RT_RAIL_RINGS:
      case RT_LIGHTNING: {
        if (mirrorOnlySkipped) break;
        const int32_t fog = (e.renderFlags & RF_CROSSHAIR) ? 0 : R_FogNumForSphere(e.origin, e.radius);
        R_QueueDrawSurface(&entitySurface, EntityShader(e.shader), fog, 0);
        break;
      }
      case RT_PORTALSURFACE:
        break;
      default:
        ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad reType");
    }
  }
}

namespace {

// Turns counts into starting positions.
void PrefixSums(int32_t counts[256]) {
  // Counts 2, 0, 3 become starts 0, 2, 2, and the next bucket starts at 5.
  int32_t start = 0;
  for (int32_t b = 0; b < 256; b++) {
    const int32_t c = counts[b];
    counts[b] = start;
    start += c;
  }
}

// Reading forward and advancing each start keeps records with equal bytes in their earlier order,
// which the later passes rely on. source and dest must not overlap.
void Scatter(int32_t byteIndex, int32_t count, int32_t starts[256], const drawSurf_t *source,
             drawSurf_t *dest) {
  const int shift = byteIndex * 8;
  for (int32_t i = 0; i < count; i++) dest[starts[(source[i].sort >> shift) & 0xFF]++] = source[i];
}

}  // namespace

void R_RadixSortPass(int32_t byteIndex, int32_t count, const drawSurf_t *source,
                     drawSurf_t *dest) {
  int32_t counts[256];
  memset(counts, 0, sizeof(counts));
  const int shift = byteIndex * 8;
  for (int32_t i = 0; i < count; i++) counts[(source[i].sort >> shift) & 0xFF]++;
  PrefixSums(counts);
  Scatter(byteIndex, count, counts, source, dest);
}

void R_RadixSort(drawSurf_t *surfs, int32_t count) {
  if (count > MAX_DRAWSURFS) count = MAX_DRAWSURFS;
  if (count <= 1) return;
  // All four bytes are counted in one read; the moves then go list, scratch, list,
  // scratch, list as the four passes do one by one.
  int32_t counts[4][256];
  memset(counts, 0, sizeof(counts));
  // Moving records does not change how often each byte value occurs, so all four counts stay valid
  // through the passes.
  for (int32_t i = 0; i < count; i++) {
    const uint32_t k = surfs[i].sort;
    counts[0][k & 0xFF]++;
    counts[1][(k >> 8) & 0xFF]++;
    counts[2][(k >> 16) & 0xFF]++;
    counts[3][k >> 24]++;
  }
  for (int b = 0; b < 4; b++) PrefixSums(counts[b]);
  // The lowest byte goes first, and each later pass keeps the order within equal bytes: 0x0201,
  // 0x0102, 0x0101 becomes 0x0201, 0x0101, 0x0102, then 0x0101, 0x0102, 0x0201. An even number of
  // passes leaves the result in surfs.
  Scatter(0, count, counts[0], surfs, sortScratch);
  Scatter(1, count, counts[1], sortScratch, surfs);
  Scatter(2, count, counts[2], surfs, sortScratch);
  Scatter(3, count, counts[3], sortScratch, surfs);
}

// Sorts by relinking the nodes, without recursion or extra memory. Dealing reverses the order, so
// surfaces with equal keys may not keep the order they were linked in.
void R_SortLitSurfaces(sceneLight_t *light) {
  litSurf_t *list = light->head;
  if (!list) {
    light->tail = nullptr;
    return;
  }
  // Deal the nodes alternately onto two lists.
  litSurf_t *in[2] = {nullptr, nullptr};
  for (int side = 0; list; side ^= 1) {
    litSurf_t *node = PopFront(&list);
    node->next = in[side];
    in[side] = node;
  }
  // Merge runs of 1, 2, 4, ... pairwise into two output lists in turn.
  for (int32_t run = 1; in[1]; run <<= 1) {
    litSurf_t *outHead[2] = {nullptr, nullptr}, *outTail[2] = {nullptr, nullptr};
    for (int side = 0; in[0] || in[1]; side ^= 1) {
      int32_t left[2] = {run, run};
      while ((left[0] && in[0]) || (left[1] && in[1])) {
        int from;
        // A side is finished when its run is used up or its list is empty; the other side then
        // supplies the rest of its run.
        if (!(left[0] && in[0])) from = 1;
        else if (!(left[1] && in[1])) from = 0;
        else from = in[0]->sort <= in[1]->sort ? 0 : 1;
        litSurf_t *node = PopFront(&in[from]);
        left[from]--;
        node->next = nullptr;
        if (outTail[side]) outTail[side]->next = node; else outHead[side] = node;
        outTail[side] = node;
      }
    }
    in[0] = outHead[0];
    in[1] = outHead[1];
  }
  light->head = in[0];
  // Sorting moved the last node, and R_LinkLitSurface appends through tail, so it must be found
  // again.
  litSurf_t *last = in[0];
  while (last->next) last = last->next;
  light->tail = last;
}
