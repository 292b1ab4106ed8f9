// The static world buffer: surfaces whose look never changes (no deformation, colours
// and coordinates that do not depend on time, view or fog) are tessellated once at
// load into one device buffer, region by shader. Per frame their batches queue item
// numbers, which become runs drawn from the device buffer or short index copies.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_shader.h"

staticBuffer_t vbo;

qboolean R_ShaderFitsStaticBuffer(shader_t *shader) {
  if (shader->numDeforms != 0 || shader->stageCount < 1 || shader->stageCount > MAX_SHADER_STAGES) {
    return qfalse;
  }
  int32_t extra = 0;
  for (int s = 0; s < MAX_SHADER_STAGES; s++) {
    const shaderStage_t *stage = shader->stages[s];
    if (!stage || !stage->active) {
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
      const bool environment = gen == 4 && b == 0 && (stage->vertexInputs & 0x200);
      if (!(gen == 0 || gen == 1 || gen == 2 || gen == 3 || gen == 7 || environment)) return qfalse;
      if (bundle->fogAdjust != 0) return qfalse;
      if (!((bundle->rgbGen >= 0 && bundle->rgbGen <= 7) || bundle->rgbGen == 9 || bundle->rgbGen == 11)) {
        return qfalse;
      }
      if (!((bundle->alphaGen >= 0 && bundle->alphaGen <= 5) || bundle->alphaGen == 9)) return qfalse;
    }
    for (uint32_t bit = 0x2; bit <= 0x8; bit <<= 1) extra += (stage->vertexInputs & bit) ? 4 : 0;
    for (uint32_t bit = 0x10; bit <= 0x40; bit <<= 1) extra += (stage->vertexInputs & bit) ? 8 : 0;
  }
  shader->vboExtraBytes = extra;
  shader->vboStatic = 1;
  shader->vboIndexOffset = shader->vboPositionOffset = -1;
  shader->vboIndexTotal = shader->vboVertexTotal = 0;
  shader->vboIndexesWritten = shader->vboVertexesWritten = 0;
  return qtrue;
}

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
    const int32_t pivot = a < b ? (b < c ? b : (a < c ? c : a)) : (a < c ? a : (b < c ? c : b));
    int32_t i = 0, j = count - 1;
    while (i <= j) {
      while (v[i] < pivot) i++;
      while (v[j] > pivot) j--;
      if (i <= j) {
        const int32_t t = v[i];
        v[i++] = v[j];
        v[j--] = t;
      }
    }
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

void R_VBOBuildRuns(void) {
  vbo.queue[vbo.queueCount] = 0;
  R_SortIntArray(vbo.queue, vbo.queueCount);
  vbo.runCount = 0;
  vbo.copiedIndexCount = 0;
  for (int32_t i = 0; i < vbo.queueCount;) {
    const int32_t start = i;
    int32_t total = vbo.items[vbo.queue[i]].numIndexes;
    while (i + 1 < vbo.queueCount && vbo.queue[i + 1] == vbo.queue[i] + 1) {
      i++;
      total += vbo.items[vbo.queue[i]].numIndexes;
    }
    const vboSurface_t *first = &vbo.items[vbo.queue[start]], *last = &vbo.items[vbo.queue[i]];
    i++;
    // a repeated item could make more long runs than the array holds; those are copied
    if (total > VBO_RUN_COPY_LIMIT && vbo.runCount < vbo.maxRuns) {
      vbo.runs[vbo.runCount].firstIndex = first->firstIndex;
      vbo.runs[vbo.runCount].indexCount = last->firstIndex - first->firstIndex + last->numIndexes;
      vbo.runCount++;
      continue;
    }
    for (int32_t k = start; k < i; k++) {
      const vboSurface_t *item = &vbo.items[vbo.queue[k]];
      const int32_t offset =
          be.UploadIndexes(item->numIndexes, vbo.indexCopy + item->indexCopyOffset / 4);
      if (offset < 0) continue;  // the frame's geometry buffer is full: not drawn
      if (vbo.copiedIndexCount == 0) vbo.copiedIndexOffset = offset;
      vbo.copiedIndexCount += item->numIndexes;
    }
  }
}

void R_VBODrawQueued(const shader_t *shader) {
  if (vbo.runCount) {
    be.BindIndexBuffer(STATIC_BUFFER_WORLD, shader->vboIndexOffset);
    for (int32_t i = 0; i < vbo.runCount; i++) {
      be.DrawIndexed(vbo.runs[i].indexCount, vbo.runs[i].firstIndex);
    }
  }
  if (vbo.copiedIndexCount) {
    be.BindIndexBuffer(STATIC_BUFFER_GEOMETRY, vbo.copiedIndexOffset);
    be.DrawIndexed(vbo.copiedIndexCount, 0);
  }
}

void R_BuildWorldVBO(worldSurface_t *, int32_t) {
  memset(&vbo, 0, sizeof(vbo));
}
