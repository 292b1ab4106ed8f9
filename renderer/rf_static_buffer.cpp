// The static world buffer: surfaces whose look never changes (no deformation, colours
// and coordinates that do not depend on time, view or fog) are tessellated once at
// load into one device buffer, region by shader. Per frame their batches queue item
// numbers, which become runs drawn from the device buffer or short index copies.
#include <cstdlib>
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"

// Holds the static buffer's layout together with the frame's queue and draw runs. At load,
// R_BuildWorldVBO totals the sizes, numbers the surfaces by shader and pushes each one through the
// ordinary batch into its shader's region. While drawing, R_VBOQueueSurface collects item numbers,
// R_VBOBuildRuns sorts them into long runs and copied indexes, and R_VBODrawQueued draws both, in
// that order. Items count from 1; 0 means a surface is not in the buffer.
staticBuffer_t vbo;

// Besides answering, it prepares an accepted shader for counting and layout. A refused shader is
// left unchanged, since the fields are written only after every stage has passed.
qboolean R_ShaderFitsStaticBuffer(shader_t *shader, qboolean anyEnvironment) {
  const bool mergeLightmaps = r_mergeLightmaps && r_mergeLightmaps->integer;
  if (shader->numDeforms != 0 || shader->stageCount < 1 || shader->stageCount > MAX_SHADER_STAGES) {
    return qfalse;
  }
  int32_t extra = 0;
  for (int s = 0; s < MAX_SHADER_STAGES; s++) {
    const shaderStage_t *stage = shader->stages[s];
    if (!stage || !stage->active) {
      // A shader without a first stage is refused; a later gap simply ends the list.
      if (s == 0) return qfalse;
      break;
    }
    if (stage->depthFragment) return qfalse;
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      const stageBundle_t *bundle = &stage->bundle[b];
      for (int m = 0; m < bundle->numTexMods && bundle->texMods; m++) {
        const int32_t type = bundle->texMods[m].type;
        if (type != 0 && type != 1 && type != 4) return qfalse;
      }
      const int32_t gen = bundle->tcGen;
      // Environment maps made on the device: bundle 0's, marked when the stage was
      // finished; or, where the device's programs make them from the stored normals,
      // any bundle's without texture modifiers that is not a merged lightmap.
      const bool environment =
          gen == 4 && (anyEnvironment ? bundle->numTexMods == 0 && !(bundle->isLightmap && mergeLightmaps)
                                      : b == 0 && (stage->vertexInputs & 0x200));
      if (!(gen == 0 || gen == 1 || gen == 2 || gen == 3 || gen == 7 || environment)) return qfalse;
      if (bundle->fogAdjust != 0) return qfalse;
      if (!((bundle->rgbGen >= 0 && bundle->rgbGen <= 7) || bundle->rgbGen == 9 || bundle->rgbGen == 11)) {
        return qfalse;
      }
      if (!((bundle->alphaGen >= 0 && bundle->alphaGen <= 5) || bundle->alphaGen == 9)) return qfalse;
    }
    // Adds up the stage's bytes per vertex: 4 for each colour array and 8 for each coordinate
    // array, so inputs 0x12 need 12. R_VBOPushSurface lays out its arrays by the same bits, and
    // the two must agree.
    for (uint32_t bit = 0x2; bit <= 0x8; bit <<= 1) extra += (stage->vertexInputs & bit) ? 4 : 0;
    for (uint32_t bit = 0x10; bit <= 0x40; bit <<= 1) extra += (stage->vertexInputs & bit) ? 8 : 0;
  }
  shader->vboExtraBytes = extra;
  shader->vboStatic = 1;
  // -1 marks a region without a place yet, which R_VBOPushSurface looks for on the shader's first
  // surface.
  shader->vboIndexOffset = shader->vboPositionOffset = -1;
  shader->vboIndexTotal = shader->vboVertexTotal = 0;
  shader->vboIndexesWritten = shader->vboVertexesWritten = 0;
  return qtrue;
}

// Repeated items take a slot each, so the limit can be reached even though no more than itemCount
// different items exist.
void R_VBOQueuePush(int32_t item) {
  if (vbo.queueCount >= vbo.itemCount) {
    ri.Error(ERR_DROP, "VBO queue overflow");
  }
  vbo.queue[vbo.queueCount++] = item;
}

void R_VBOQueueReset(void) { vbo.queueCount = 0; }

namespace {

void R_InsertionSort(int32_t *v, int32_t count) {
  for (int32_t i = 1; i < count; i++) {
    const int32_t x = v[i];
    int32_t j = i - 1;
    while (j >= 0 && v[j] > x) {
      v[j + 1] = v[j];
      j--;
    }
    v[j + 1] = x;
  }
}

}  // namespace

void R_SortIntArray(int32_t *v, int32_t count) {
  // the larger part is looped over, the smaller recursed into: depth stays logarithmic
  while (count > 32) {
    const int32_t a = v[0], b = v[count / 2], c = v[count - 1];
    // The median of the three samples: 9, 4 and 7 give 7. As the pivot is a value from the array,
    // both scans below are sure to stop.
    const int32_t pivot = a < b ? (b < c ? b : (a < c ? c : a)) : (a < c ? a : (b < c ? c : b));
    int32_t i = 0, j = count - 1;
    while (i <= j) {
      while (v[i] < pivot) i++;
      while (v[j] > pivot) j--;
      // Values equal to the pivot are swapped too, and both indexes then move on, so the loop
      // always advances.
      if (i <= j) {
        const int32_t t = v[i];
        v[i++] = v[j];
        v[j--] = t;
      }
    }
    // By now j is below i, and anything between them equals the pivot and is already in place.
    if (j + 1 < count - i) {
      R_SortIntArray(v, j + 1);
      v += i;
      count -= i;
    } else {
      R_SortIntArray(v + i, count - i);
      count = j + 1;
    }
  }
  R_InsertionSort(v, count);
}

// Turns the queue into draws: runs of consecutive items above the copy limit are drawn straight
// from the static buffer, while the rest have their indexes uploaded for one joint draw.
void R_VBOBuildRuns(void) {
  // The queue was allocated with one slot more than itemCount, so this write fits even when the
  // queue is full.
  vbo.queue[vbo.queueCount] = 0;
  R_SortIntArray(vbo.queue, vbo.queueCount);
  vbo.runCount = 0;
  vbo.copiedIndexCount = 0;
  for (int32_t i = 0; i < vbo.queueCount;) {
    const int32_t start = i;
    int32_t total = vbo.items[vbo.queue[i]].numIndexes;
    // After sorting, 7, 3, 4 reads 3, 4, 7 and gives the runs 3-4 and 7. A repeated number is not
    // one higher, so it ends a run.
    while (i + 1 < vbo.queueCount && vbo.queue[i + 1] == vbo.queue[i] + 1) {
      i++;
      total += vbo.items[vbo.queue[i]].numIndexes;
    }
    const vboSurface_t *first = &vbo.items[vbo.queue[start]], *last = &vbo.items[vbo.queue[i]];
    i++;
    // a repeated item could make more long runs than the array holds; those are copied
    if (total > VBO_RUN_COPY_LIMIT && vbo.runCount < vbo.maxRuns) {
      vbo.runs[vbo.runCount].firstIndex = first->firstIndex;
      // Consecutive items of a shader are stored back to back, so one span covers them all. Starts
      // of 100 and 160 with 30 indexes in the last item give 160 - 100 + 30 = 90.
      vbo.runs[vbo.runCount].indexCount = last->firstIndex - first->firstIndex + last->numIndexes;
      vbo.runCount++;
      continue;
    }
    for (int32_t k = start; k < i; k++) {
      const vboSurface_t *item = &vbo.items[vbo.queue[k]];
      // indexCopyOffset is in bytes while indexCopy points to 32-bit values, hence the division by
      // 4.
      const int32_t offset =
          be.UploadIndexes(item->numIndexes, vbo.indexCopy + item->indexCopyOffset / 4);
      if (offset < 0) continue;  // the frame's geometry buffer is full: not drawn
      // Only the first offset is kept, because R_VBODrawQueued draws all copied indexes in one
      // call. This relies on the uploads following each other without gaps.
      if (vbo.copiedIndexCount == 0) vbo.copiedIndexOffset = offset;
      vbo.copiedIndexCount += item->numIndexes;
    }
  }
}

void R_VBODrawQueued(const shader_t *shader) {
  if (vbo.runCount) {
    // Run starts are relative to the shader's region, so the region's offset is bound first.
    be.BindIndexBuffer(STATIC_BUFFER_WORLD, shader->vboIndexOffset);
    for (int32_t i = 0; i < vbo.runCount; i++) {
      be.DrawIndexed(vbo.runs[i].indexCount, vbo.runs[i].firstIndex);
    }
  }
  // The copied indexes were already rebased to the shader's region at load, so they refer to the
  // same vertex arrays as the runs.
  if (vbo.copiedIndexCount) {
    be.BindIndexBuffer(STATIC_BUFFER_GEOMETRY, vbo.copiedIndexOffset);
    be.DrawIndexed(vbo.copiedIndexCount, 0);
  }
}

// Returns qtrue once the surface is queued, and qfalse when it has to go through the batch as
// ordinary geometry, for example when it has no item or is touched by dynamic lights.
qboolean R_VBOQueueSurface(int32_t item, int32_t dlightBits) {
  if (!tess.allowVBO || !item || dlightBits || !vbo.items) return qfalse;
  if (rf && rf->staticBufferUnfogged &&
      (tess.dlightPass ||
       (tess.fogNum && tess.shader->fogPass && !(rf->StaticBufferFogs && rf->StaticBufferFogs())))) {
    return qfalse;
  }
  // The first queued surface closes the open batch, since queued items and tessellated geometry
  // cannot share one. Shader and fog are read beforehand so that the new batch continues with the
  // same ones.
  if (!tess.vboMark) {
    shader_t *shader = tess.shader;
    const int32_t fog = tess.fogNum;
    RB_EndSurface();
    RB_BeginSurface(shader, fog);
    tess.numIndexes = 1;  // so that the batch is drawn; its geometry is the queue
    tess.numVertexes = 0;
    R_VBOQueueReset();
  }
  // Any nonzero value tells the next surface that a queue is already open.
  tess.vboMark = item;
  R_VBOQueuePush(item);
  return qtrue;
}

void R_VBOClearBatchMark(void) { tess.vboMark = 0; }

namespace {

// Rounds up to a multiple of 32: 33 becomes 64, and 64 stays 64.
int32_t R_Round32(int64_t v) { return (int32_t)((v + 31) & ~(int64_t)31); }

// A copy into the buffer image, refused past its end.
void R_VBOCopy(int64_t offset, const void *data, int64_t bytes, const char *what) {
  // The sum is taken in 64 bits, so a large offset cannot wrap around and pass the test.
  if (offset < 0 || offset + bytes > vbo.size) {
    ri.Error(ERR_DROP, "%s", what);
  }
  memcpy(vbo.buffer + offset, data, (size_t)bytes);
}

// Surface data begins with its kind, so it can be read before the real type is known. A surface
// without data counts as bad.
int32_t R_SurfaceKind(const worldSurface_t *surf) { return surf->data ? *surf->data : SF_BAD; }

int32_t *R_SurfaceItem(worldSurface_t *surf) {
  switch (R_SurfaceKind(surf)) {
    case SF_FACE: return &((faceSurface_t *)surf->data)->vboItem;
    case SF_TRIANGLES: return &((triangleSurface_t *)surf->data)->vboItem;
    case SF_GRID: return &((gridSurface_t *)surf->data)->vboItem;
    default: return nullptr;
  }
}

// The counts a surface puts into the buffer; false for a surface that cannot be
// prebuilt (not a face, soup or grid, or more than one batch holds).
bool R_StaticCounts(worldSurface_t *surf, int32_t *verts, int32_t *indexes) {
  switch (R_SurfaceKind(surf)) {
    case SF_FACE: {
      const faceSurface_t *f = (const faceSurface_t *)surf->data;
      *verts = f->numVerts;
      *indexes = f->numIndexes;
      return f->numVerts > 0 && f->numIndexes > 0;
    }
    case SF_TRIANGLES: {
      const triangleSurface_t *t = (const triangleSurface_t *)surf->data;
      *verts = t->numVerts;
      *indexes = t->numIndexes;
      // a soup larger than a batch is refused by the batch itself, not prebuilt
      return t->numVerts > 0 && t->numIndexes > 0 && t->numVerts < SHADER_MAX_VERTEXES &&
             t->numIndexes < SHADER_MAX_INDEXES;
    }
    case SF_GRID: {
      gridSurface_t *g = (gridSurface_t *)surf->data;
      tess.numVertexes = tess.numIndexes = 0;
      // The expected sizes are kept in the grid so that R_BuildWorldVBO can compare them with what
      // tessellation really produces.
      R_GridTessellatedSize(g, &g->vboExpectedVertexes, &g->vboExpectedIndexes);
      *verts = g->vboExpectedVertexes;
      *indexes = g->vboExpectedIndexes;
      return *verts > 0 && *indexes > 0;
    }
    default:
      return false;
  }
}

// Shaders in registration order, then surfaces in world order: one shader's surfaces
// get consecutive items, and the order is the same every load.
int R_CompareVBOItems(const void *a, const void *b) {
  const worldSurface_t *sa = *(const worldSurface_t *const *)a;
  const worldSurface_t *sb = *(const worldSurface_t *const *)b;
  if (sa->shader->index != sb->shader->index) return sa->shader->index < sb->shader->index ? -1 : 1;
  // Surfaces come from one array, so their addresses give the world order. No two compare equal,
  // which matters because qsort does not keep the order of ties.
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

}  // namespace

// Appends the current batch to the region of its shader, placing that region first if this is the
// shader's first surface. Item counts add up over calls, while the start is set only once.
void R_VBOPushSurface(int32_t item) {
  shader_t *s = tess.shader;
  if (s->vboIndexOffset == -1 || s->vboPositionOffset == -1) {
    // The region: indexes, positions, normals, then each stage's arrays. It takes its
    // index bytes too: the next region must start past them.
    const int32_t start = vbo.used;
    s->vboIndexOffset = start;
    s->vboPositionOffset = start + s->vboIndexTotal * 4;
    s->vboNormalOffset = s->vboPositionOffset + s->vboVertexTotal * 16;
    // With 6 indexes, 4 vertices and 12 extra bytes from offset 0: positions start at 24, normals
    // at 88, stage arrays at 152, and the region ends at 24 + 4 * 44 = 200.
    vbo.used += s->vboIndexTotal * 4 + s->vboVertexTotal * (32 + s->vboExtraBytes);
    int32_t offset = s->vboNormalOffset + s->vboVertexTotal * 16;
    for (int st = 0; st < MAX_SHADER_STAGES && s->stages[st] && s->stages[st]->active; st++) {
      shaderStage_t *stage = s->stages[st];
      for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
        // Offsets 0 and up belong to the colours, 3 and up to the coordinates. Each array has room
        // for all of the shader's vertices, not just this surface's.
        if (stage->vertexInputs & (0x2u << b)) {
          stage->vboOffsets[b] = offset;
          offset += s->vboVertexTotal * 4;
        }
      }
      for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
        if (stage->vertexInputs & (0x10u << b)) {
          stage->vboOffsets[3 + b] = offset;
          offset += s->vboVertexTotal * 8;
        }
      }
    }
    s->vboIndexesWritten = s->vboVertexesWritten = 0;
  }
  const int32_t numIndexes = tess.numIndexes, numVertexes = tess.numVertexes;
  // Batch indexes start at 0 for each surface. After 10 earlier vertices, 0, 1, 2 become 10, 11,
  // 12. This must come before both index copies below.
  for (int32_t i = 0; i < numIndexes; i++) tess.indexes[i] += (uint32_t)s->vboVertexesWritten;
  vboSurface_t *it = &vbo.items[item];
  if (it->firstIndex == -1) {
    // Counted in indexes from the region's start, whereas indexCopyOffset is a byte offset into
    // the copy shared by all shaders.
    it->firstIndex = s->vboIndexesWritten;
    it->indexCopyOffset = vbo.indexCopyUsed;
  }
  R_VBOCopy((int64_t)s->vboIndexOffset + (int64_t)s->vboIndexesWritten * 4, tess.indexes,
            (int64_t)numIndexes * 4, "Index0 overflow");
  if ((int64_t)vbo.indexCopyUsed + numIndexes * 4 > vbo.indexCopySize) {
    ri.Error(ERR_DROP, "Index1 overflow");
  }
  // This second copy stays in main memory, where R_VBOBuildRuns takes the indexes of short runs
  // from it.
  memcpy((byte *)vbo.indexCopy + vbo.indexCopyUsed, tess.indexes, (size_t)numIndexes * 4);
  vbo.indexCopyUsed += numIndexes * 4;
  R_VBOCopy((int64_t)s->vboPositionOffset + (int64_t)s->vboVertexesWritten * 16, tess.xyz,
            (int64_t)numVertexes * 16, "Vertex overflow");
  R_VBOCopy((int64_t)s->vboNormalOffset + (int64_t)s->vboVertexesWritten * 16, tess.normal,
            (int64_t)numVertexes * 16, "Normals overflow");
  it->numIndexes += numIndexes;
  it->numVertexes += numVertexes;
  for (int st = 0; st < MAX_SHADER_STAGES && s->stages[st] && s->stages[st]->active; st++) {
    const shaderStage_t *stage = s->stages[st];
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      if (!(stage->vertexInputs & (0x2u << b))) continue;
      RB_ComputeStageColors(b, tess.svars.colors[b], stage);
      R_VBOCopy((int64_t)stage->vboOffsets[b] + (int64_t)s->vboVertexesWritten * 4,
                tess.svars.colors[b], (int64_t)numVertexes * 4, "Color overflow");
    }
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      if (!(stage->vertexInputs & (0x10u << b))) continue;
      RB_ComputeStageTexCoords(b, &stage->bundle[b]);
      R_VBOCopy((int64_t)stage->vboOffsets[3 + b] + (int64_t)s->vboVertexesWritten * 8,
                tess.svars.texcoordPtr[b], (int64_t)numVertexes * 8, "TexCoord overflow");
    }
  }
  // Moved on only at the end, because every copy above places its data by the old counts.
  s->vboVertexesWritten += numVertexes;
  s->vboIndexesWritten += numIndexes;
}

// Works in two passes: the first decides which surfaces qualify and adds up their sizes, the
// second tessellates them in sorted order into memory of exactly that size. On the early returns
// vbo.items stays null, which makes R_VBOQueueSurface refuse everything.
void R_BuildWorldVBO(worldSurface_t *surfaces, int32_t count) {
  memset(&vbo, 0, sizeof(vbo));
  if (!r_vbo->integer) return;
  if (rf && rf->StaticBufferStart) rf->StaticBufferStart();
  if (glConfig.numTextureUnits < 3) {
    ri.Print(PRINT_WARNING, "... not enough texture units for VBO\n");
    return;
  }
  if (!be.CreateStaticBuffer) return;  // a device without the buffer draws every batch
  // Shaders outlast a world, so marks and offsets from an earlier build are cleared before they
  // are tested again.
  for (int32_t i = 0; i < tr.numShaders; i++) {
    tr.shaders[i]->vboStatic = 0;
    tr.shaders[i]->vboIndexOffset = tr.shaders[i]->vboPositionOffset = -1;
  }

  int64_t vertexTotal = 0, indexTotal = 0, bytes = 0;
  int32_t items = 0;
  for (int32_t i = 0; i < count; i++) {
    worldSurface_t *surf = &surfaces[i];
    int32_t *item = R_SurfaceItem(surf);
    if (!item) continue;
    *item = 0;
    shader_t *shader = surf->shader;
    int32_t verts, indexes;
    if (!R_StaticCounts(surf, &verts, &indexes)) continue;
    // An accepted shader is not tested again, which also keeps its totals from being zeroed
    // halfway through the count.
    if (!shader->vboStatic &&
        (shader->isSky || shader->remappedShader ||
         !(rf && rf->PrepareStaticShader ? rf->PrepareStaticShader(shader) : R_ShaderFitsStaticBuffer(shader)))) {
      continue;
    }
    *item = ++items;
    vertexTotal += verts;
    indexTotal += indexes;
    shader->vboVertexTotal += verts;
    shader->vboIndexTotal += indexes;
    // The 32 bytes are 16 for the position and 16 for the normal; the shader's stage arrays come
    // on top.
    bytes += (int64_t)verts * (32 + shader->vboExtraBytes);
  }
  tess.numVertexes = tess.numIndexes = 0;
  if (!items) {
    ri.Print(PRINT_ALL, "...no static surfaces for VBO\n");
    return;
  }
  vbo.itemCount = items;
  // One entry more than there are items, because numbering starts at 1.
  vbo.items = (vboSurface_t *)R_WorldAlloc((int64_t)(items + 1) * sizeof(vboSurface_t));
  vbo.queue = (int32_t *)R_WorldAlloc((int64_t)(items + 1) * sizeof(int32_t));
  ri.Print(PRINT_ALL, "...found %i VBO surfaces (%i vertexes, %i indexes)\n", items,
           (int32_t)vertexTotal, (int32_t)indexTotal);
  const int64_t size = (int64_t)R_Round32(bytes) + R_Round32(indexTotal * 4);
  if (size > 0x7FFFFFFF - 64) {
    memset(&vbo, 0, sizeof(vbo));
    return;  // out of reach of one device buffer: the world draws through batches
  }
  vbo.size = (int32_t)size;
  // Needed only until the upload, so it is temporary; the index copy, items, queue and runs are
  // used while drawing and live with the world.
  vbo.buffer = (byte *)ri.Hunk_AllocateTempMemory(vbo.size);
  memset(vbo.buffer, 0, (size_t)vbo.size);
  vbo.indexCopySize = R_Round32(indexTotal * 4);
  vbo.indexCopy = (uint32_t *)R_WorldAlloc(vbo.indexCopySize);
  // Limits how many long runs a frame can record: 3200 indexes allow 11. R_VBOBuildRuns copies
  // whatever goes beyond that.
  vbo.maxRuns = (int32_t)(indexTotal / 320 + 1);
  vbo.runs = (vboRun_t *)R_WorldAlloc((int64_t)vbo.maxRuns * sizeof(vboRun_t));

  worldSurface_t **list =
      (worldSurface_t **)ri.Hunk_AllocateTempMemory(items * (int32_t)sizeof(worldSurface_t *));
  int32_t listed = 0;
  for (int32_t i = 0; i < count; i++) {
    const int32_t *item = R_SurfaceItem(&surfaces[i]);
    if (item && *item) {
      if (listed == items) break;
      list[listed++] = &surfaces[i];
    }
  }
  // The list was sized from the first pass, so both passes must agree on the number of surfaces.
  if (listed != items) {
    ri.Error(ERR_DROP, "Invalid VBO surface count");
  }
  qsort(list, (size_t)items, sizeof(*list), R_CompareVBOItems);

  memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
  backEnd.currentEntity = &backEnd.worldEntity;
  // Replaces the provisional numbers with positions in the sorted list, so that one shader's items
  // are consecutive and can merge into runs.
  for (int32_t j = 1; j <= items; j++) {
    worldSurface_t *surf = list[j - 1];
    int32_t *item = R_SurfaceItem(surf);
    if (!item) ri.Error(ERR_DROP, "Unexpected surface type");
    *item = j;
    // A start of -1 tells R_VBOPushSurface that the item has not been placed yet.
    vbo.items[j] = {-1, -1, 0, 0};
    RB_BeginSurface(surf->shader, 0);
    // The surface already carries its item number, so without this its function could queue the
    // item instead of writing the geometry that is to be stored.
    tess.allowVBO = 0;
    rb_surfaceTable[*surf->data](surf->data);
    R_VBOPushSurface(j);
    if (*surf->data == SF_GRID) {
      const gridSurface_t *g = (const gridSurface_t *)surf->data;
      // The buffer was sized from the predicted counts, so a grid that comes out differently would
      // not match the layout.
      if (vbo.items[j].numVertexes != g->vboExpectedVertexes ||
          vbo.items[j].numIndexes != g->vboExpectedIndexes) {
        ri.Error(ERR_DROP, "Unexpected grid vertexes/indexes count");
      }
    }
    // The geometry has been copied out, so the batch is dropped here instead of being drawn.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
  }
  // Temporary memory is released in the reverse order of its allocation: the list first, then the
  // buffer image.
  ri.Hunk_FreeTempMemory(list);
  be.CreateStaticBuffer(vbo.buffer, vbo.size);
  ri.Hunk_FreeTempMemory(vbo.buffer);
  vbo.buffer = nullptr;
}
