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
  // Made for programs that failed on the way: the world draws the ordinary way.
  if (!ygl.GenBuffersARB || !glExt.bufferObjects || (VBO_BuiltWithPrograms() && !ARB_ProgramsAvailable())) {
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

namespace {

// The active stages the batch draws.
int32_t BatchStages(void) {
  int32_t n = 0;
  while (n < MAX_SHADER_STAGES && tess.xstages && tess.xstages[n]) n++;
  return n;
}

// One stage from the buffer: its programs (those of the fog when it fogs in the same
// pass), then fixed-function GL for whatever they leave.
void DrawStage(const shader_t *shader, const shaderStage_t *stage, bool multi, bool fogSamePass) {
  const bool programs = ARB_ProgramsAvailable() != 0;
  uint32_t fragment;
  if (fogSamePass) {
    fragment = vboFragmentPrograms[stage->vboPrograms[3]];
  } else {
    fragment = vboFragmentPrograms[stage->vboPrograms[2]];
    ARB_ProgramEnableIfAvailable(vboVertexPrograms[stage->vboPrograms[0]], fragment);
  }
  const bool fragmentBound = programs && fragment != 0;
  // A fragment program does its own alpha test.
  GL_State(fragmentBound ? stage->stateBits & ~(uint32_t)GLS_ATEST_BITS : stage->stateBits);
  const uint32_t environment = (stage->tessFlags >> 2) & 3;
  if (environment) {
    const float *eye = backEnd.ori.viewOrigin;
    ygl.ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, eye[0], eye[1], eye[2], 0);
  }
  uint32_t arrays = CLS_COLOR_ARRAY;
  if (environment) arrays |= CLS_NORMAL_ARRAY;
  if (!(environment & 1)) arrays |= CLS_TEXCOORD_ARRAY;
  GL_ClientState(0, arrays);
  if (environment) ygl.NormalPointer(GL_FLOAT, 16, At(shader->vboNormalOffset));
  ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, At(stage->vboOffsets[0]));
  if (!(environment & 1)) ygl.TexCoordPointer(2, GL_FLOAT, 0, At(stage->vboOffsets[3]));
  trImages.currentTextureUnit = 0;
  if (multi) GL_SelectUnit(0);
  R_BindAnimatedImage(&stage->bundle[0]);
  if (!(stage->mtEnv && multi)) {
    if (multi) GL_ClientState(1, 0);
    R_VBODrawQueued(shader);
    return;
  }
  GL_ClientState(1, (environment & 2) ? 0u : (uint32_t)CLS_TEXCOORD_ARRAY);
  if (!(environment & 2)) ygl.TexCoordPointer(2, GL_FLOAT, 0, At(stage->vboOffsets[4]));
  GL_SelectUnit(1);
  if (!fragmentBound) ygl.Enable(GL_TEXTURE_2D);
  trImages.currentTextureUnit = 1;
  R_BindAnimatedImage(&stage->bundle[1]);
  trImages.currentTextureUnit = 0;
  GL_SelectUnit(1);
  if (!fragmentBound && !fogSamePass) GL_TexEnv(r_lightmap->integer ? (int32_t)GL_REPLACE : stage->mtEnv);
  R_VBODrawQueued(shader);
  if (!fragmentBound) ygl.Disable(GL_TEXTURE_2D);
  GL_SelectUnit(0);
}

}  // namespace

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
  const int32_t stages = BatchStages();
  // Fog from the buffer comes from its programs: in the same pass as a single stage,
  // or as a pass of its own after several.
  bool fogSamePass = false, fogPass = false;
  if (tess.fogNum && shader->fogPass && GL_StaticBufferFogs()) {
    if (stages == 1 && tess.xstages[0]->vboPrograms[1]) {
      RB_VBOSetupFog(tess.xstages[0]->vboPrograms[1], tess.xstages[0]->vboPrograms[3]);
      fogSamePass = true;
    } else {
      fogPass = true;
    }
  }
  int32_t vertexes = 0;
  for (int32_t i = 0; i < vbo.queueCount; i++) vertexes += vbo.items[vbo.queue[i]].numVertexes;
  ygl.BindBufferARB(GL_ARRAY_BUFFER_ARB, bufferId);
  ygl.VertexPointer(3, GL_FLOAT, 16, At(shader->vboPositionOffset));
  for (int32_t i = 0; i < stages; i++) {
    const shaderStage_t *stage = tess.xstages[i];
    DrawStage(shader, stage, multi, fogSamePass);
    if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap)) break;
  }
  if (multi) GL_ClientState(1, 0);
  if (fogPass) {
    GL_ClientState(0, 0);
    RB_VBOSetupFog(2, 3);
    GL_State(shader->fogPass == 1 ? 0x865 : 0x65);
    R_VBODrawQueued(shader);
  }
  ARB_ProgramDisableIfActive();
  // Ordinary client arrays follow: neither buffer stays bound.
  VBO_UnBind();
  if (shader->polygonOffset) ygl.Disable(GL_POLYGON_OFFSET_FILL);
  if (r_speeds->integer == 1) {
    backEnd.pc.c_vertexes += vertexes;
  }
  R_VBOQueueReset();
}

void VBO_CheckPrograms(void) {
  if (!bufferId || !VBO_BuiltWithPrograms() || ARB_ProgramsAvailable()) return;
  // The buffer's environment maps and fog need the programs that are gone.
  VBO_Destroy();
  Forget();
  VBO_DeletePrograms();
  for (int32_t i = 0; i < tr.numShaders; i++) {
    tr.shaders[i]->vboStatic = 0;
    tr.shaders[i]->vboIndexOffset = -1;
  }
}
