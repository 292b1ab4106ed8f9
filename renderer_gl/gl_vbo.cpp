// The world buffer through GL: the front end lays the static world surfaces out in one
// image (per shader its indexes, positions, normals and each stage's colours and
// coordinates), which goes into one buffer object bound both as the vertex array and as
// the index buffer. A buffer batch's queued items become runs: long ones drawn from the
// buffer's indexes, short ones gathered into client memory and drawn in one call.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t {
  GL_ARRAY_BUFFER_ARB = 0x8892,
  GL_ELEMENT_ARRAY_BUFFER_ARB = 0x8893,
  GL_STATIC_DRAW_ARB = 0x88E4,
};

uint32_t bufferId;
// The batch's gathered short runs (client memory) and the draw's index source.
uint32_t *softIndexes;
int32_t softCapacity, softFill;
bool fromBuffer;
intptr_t indexBase;

const void *At(intptr_t offset) { return (const void *)offset; }

void Forget(void) {
  // The front end's items are dropped: every surface draws the ordinary way.
  vbo.items = nullptr;
  vbo.itemCount = 0;
}

void GB_CreateStaticBuffer(const byte *data, int32_t size) {
  VBO_Destroy();
  if (!ygl.GenBuffersARB || !glExt.bufferObjects) {
    Forget();
    return;
  }
  while (ygl.GetError() != GL_NO_ERROR) {
  }
  ygl.GenBuffersARB(1, &bufferId);
  ygl.BindBufferARB(GL_ARRAY_BUFFER_ARB, bufferId);
  ygl.BufferDataARB(GL_ARRAY_BUFFER_ARB, size, data, GL_STATIC_DRAW_ARB);
  const uint32_t error = ygl.GetError();
  ygl.BindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  if (error != GL_NO_ERROR) {
    if (error == GL_OUT_OF_MEMORY) {
      ri.Print(PRINT_WARNING, "%s: out of memory\n", "R_BuildWorldVBO");
    } else {
      ri.Print(PRINT_ERROR, "%s: error %i\n", "R_BuildWorldVBO", (int32_t)error);
    }
    VBO_Destroy();
    Forget();
    return;
  }
  softCapacity = vbo.indexCopySize / 4;
  softIndexes = (uint32_t *)R_WorldAlloc(vbo.indexCopySize > 0 ? vbo.indexCopySize : 4);
  softFill = 0;
}

// Short runs go into the batch's client array; their byte offset there.
int32_t GB_UploadIndexes(int32_t count, const uint32_t *indexes) {
  if (count < 0 || softFill + count > softCapacity) return -1;
  memcpy(softIndexes + softFill, indexes, (size_t)count * 4);
  const int32_t offset = softFill * 4;
  softFill += count;
  return offset;
}

void GB_BindIndexBuffer(int32_t buffer, int32_t offset) {
  fromBuffer = buffer == STATIC_BUFFER_WORLD;
  ygl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, fromBuffer ? bufferId : 0);
  indexBase = fromBuffer ? (intptr_t)offset : (intptr_t)softIndexes + offset;
}

void GB_DrawIndexed(int32_t count, int32_t firstIndex) {
  if (count <= 0) return;
  ygl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, At(indexBase + (intptr_t)firstIndex * 4));
}

}  // namespace

void VBO_Destroy(void) {
  if (bufferId && ygl.DeleteBuffersARB) {
    VBO_UnBind();
    ygl.DeleteBuffersARB(1, &bufferId);
  }
  bufferId = 0;
  softIndexes = nullptr;
  softCapacity = softFill = 0;
}

void VBO_UnBind(void) {
  if (!ygl.BindBufferARB || !bufferId) return;
  ygl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  ygl.BindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void GL_FillStaticBufferSlots(rendererBackEnd_t *table) {
  table->CreateStaticBuffer = GB_CreateStaticBuffer;
  table->UploadIndexes = GB_UploadIndexes;
  table->BindIndexBuffer = GB_BindIndexBuffer;
  table->DrawIndexed = GB_DrawIndexed;
}

void RB_DrawStaticVBO(void) {
  shader_t *shader = tess.shader;
  softFill = 0;
  R_VBOBuildRuns();
  GL_Cull(shader->cullType);
  if (shader->polygonOffset) {
    ygl.Enable(GL_POLYGON_OFFSET_FILL);
    ygl.PolygonOffset(r_offsetfactor->value, r_offsetunits->value);
  }
  const bool multi = GL_Multitexture();
  int32_t vertexes = 0;
  for (int32_t i = 0; i < vbo.queueCount; i++) vertexes += vbo.items[vbo.queue[i]].numVertexes;
  ygl.BindBufferARB(GL_ARRAY_BUFFER_ARB, bufferId);
  ygl.VertexPointer(3, GL_FLOAT, 16, At(shader->vboPositionOffset));
  for (int32_t i = 0; i < MAX_SHADER_STAGES; i++) {
    const shaderStage_t *stage = tess.xstages ? tess.xstages[i] : nullptr;
    if (!stage) break;
    GL_State(stage->stateBits);
    GL_ClientState(0, CLS_COLOR_ARRAY | CLS_TEXCOORD_ARRAY);
    ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, At(stage->vboOffsets[0]));
    ygl.TexCoordPointer(2, GL_FLOAT, 0, At(stage->vboOffsets[3]));
    trImages.currentTextureUnit = 0;
    if (multi) GL_SelectUnit(0);
    R_BindAnimatedImage(&stage->bundle[0]);
    if (stage->mtEnv && multi) {
      GL_ClientState(1, CLS_TEXCOORD_ARRAY);
      ygl.TexCoordPointer(2, GL_FLOAT, 0, At(stage->vboOffsets[4]));
      GL_SelectUnit(1);
      ygl.Enable(GL_TEXTURE_2D);
      trImages.currentTextureUnit = 1;
      R_BindAnimatedImage(&stage->bundle[1]);
      trImages.currentTextureUnit = 0;
      GL_SelectUnit(1);
      GL_TexEnv(r_lightmap->integer ? (int32_t)GL_REPLACE : stage->mtEnv);
      R_VBODrawQueued(shader);
      ygl.Disable(GL_TEXTURE_2D);
      GL_SelectUnit(0);
    } else {
      if (multi) GL_ClientState(1, 0);
      R_VBODrawQueued(shader);
    }
    if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap)) break;
  }
  if (multi) GL_ClientState(1, 0);
  // Ordinary client arrays follow: neither buffer stays bound.
  VBO_UnBind();
  if (shader->polygonOffset) ygl.Disable(GL_POLYGON_OFFSET_FILL);
  if (r_speeds->integer == 1) {
    backEnd.pc.c_vertexes += vertexes;
  }
  R_VBOQueueReset();
}
