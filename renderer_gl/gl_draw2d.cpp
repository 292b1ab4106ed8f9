// The pipeline definitions the front end's shader finishing asks for, kept as a table
// the draws index, and the draw of a batch in 2D: the stage's state word through the
// cache, its first texture bundle on unit 0, positions, colours and texture coordinates
// as client arrays. Batches of a scene view stay undrawn here. Also the image overview
// of "r_showImages" and the collision model's debug polygons.
#include <cstring>

#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t {
  GL_LINES = 0x0001,
  GL_TRIANGLES = 0x0004,
  GL_TRIANGLE_STRIP = 0x0005,
  GL_UNSIGNED_INT = 0x1405,
  GL_FLOAT = 0x1406
};

constexpr int32_t MAX_GL_PIPELINES = 4096;
// The index the standard and effect tables answer: draws after it draw nothing.
constexpr uint32_t NO_PIPELINE = 0xFFFFFFFFu;

vk_pipeline_def_t pipelines[MAX_GL_PIPELINES];
int32_t numPipelines;
uint32_t boundPipeline = NO_PIPELINE;
uint32_t boundInputs;

int32_t GD_FindPipeline(int32_t start, const vk_pipeline_def_t *def, qboolean) {
  if (start < 0) start = 0;
  for (int32_t i = start; i < numPipelines; i++) {
    if (!memcmp(&pipelines[i], def, sizeof(*def))) {
      return i;
    }
  }
  if (numPipelines == MAX_GL_PIPELINES) {
    ri.Error(ERR_DROP, "FindPipeline: MAX_GL_PIPELINES hit");
  }
  pipelines[numPipelines] = *def;
  return numPipelines++;
}

void GD_GetPipelineDef(int32_t index, vk_pipeline_def_t *def) {
  if (index >= 0 && index < numPipelines) {
    *def = pipelines[index];
  } else {
    memset(def, 0, sizeof(*def));
  }
}

int32_t GD_MaxBoundDescriptorSets(void) { return 0; }

uint32_t GD_NoPipeline(int32_t, int32_t, int32_t, int32_t, int32_t) { return NO_PIPELINE; }

void GD_BindPipeline(uint32_t pipeline) { boundPipeline = pipeline; }

void GD_BindIndexes(const tessBatch_t *) {}

void GD_BindGeometry(const tessBatch_t *, uint32_t flags) { boundInputs = flags; }

void GD_Draw(const tessBatch_t *batch, int32_t, qboolean indexed) {
  if (!backEnd.projection2D || boundPipeline >= (uint32_t)numPipelines || batch->numVertexes <= 0) {
    return;
  }
  const vk_pipeline_def_t &def = pipelines[boundPipeline];
  GL_State(def.state_flags);
  GL_Cull((int32_t)(def.cull_mode <= 2 ? def.cull_mode : 2));
  if (GL_Multitexture()) {
    GL_SelectUnit(0);
  }
  const bool colors = (boundInputs & VI_COLORS0) != 0;
  GL_ClientState(0, CLS_TEXCOORD_ARRAY | (colors ? CLS_COLOR_ARRAY : 0));
  if (colors) {
    ygl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, batch->svars.colors[0]);
  } else {
    // stages lit by the identity light keep no colours of their own
    const shaderStage_t *stage = batch->xstages ? batch->xstages[batch->currentStage] : nullptr;
    const float c = stage && stage->bundle[0].rgbGen == 1 ? trImages.identityLight : 1.0f;
    ygl.Color4f(c, c, c, 1);
  }
  const void *st = batch->svars.texcoordPtr[0] ? (const void *)batch->svars.texcoordPtr[0]
                                                : (const void *)batch->svars.texcoords[0];
  ygl.TexCoordPointer(2, GL_FLOAT, 0, st);
  ygl.VertexPointer(3, GL_FLOAT, 16, batch->xyz);
  if (indexed) {
    ygl.DrawElements(GL_TRIANGLES, batch->numIndexes, GL_UNSIGNED_INT, batch->indexes);
  } else {
    ygl.DrawArrays(GL_TRIANGLES, 0, batch->numVertexes);
  }
}

// The image overview's quads (textured strips, white) and the collision model's debug
// polygons (filled in their colour without texture, then outlined in front of everything).
void GD_DrawImagePipeline(int32_t pipeline, const tessBatch_t *batch, qboolean indexed) {
  if (batch->numVertexes <= 0) {
    return;
  }
  if (GL_Multitexture()) {
    GL_SelectUnit(0);
  }
  ygl.VertexPointer(3, GL_FLOAT, 16, batch->xyz);
  switch (pipeline) {
    case IMAGE_PIPELINE_OVERVIEW:
      GL_ClientState(0, CLS_TEXCOORD_ARRAY);
      ygl.TexCoordPointer(2, GL_FLOAT, 0, batch->st);
      ygl.Color4f(1, 1, 1, 1);
      ygl.DrawArrays(GL_TRIANGLE_STRIP, 0, batch->numVertexes);
      break;
    case IMAGE_PIPELINE_DEBUG_SURFACE:
      GL_ClientState(0, 0);
      ygl.Disable(GL_TEXTURE_2D);
      GL_State(0x122);
      ygl.Color4f(batch->color[0][0] / 255.0f, batch->color[0][1] / 255.0f, batch->color[0][2] / 255.0f, 1);
      if (indexed) {
        ygl.DrawElements(GL_TRIANGLES, batch->numIndexes, GL_UNSIGNED_INT, batch->indexes);
      } else {
        ygl.DrawArrays(GL_TRIANGLES, 0, batch->numVertexes);
      }
      break;
    case IMAGE_PIPELINE_DEBUG_LINES:
      GL_ClientState(0, 0);
      ygl.Disable(GL_TEXTURE_2D);
      ygl.DepthRange(0, 0);
      ygl.Color4f(1, 1, 1, 1);
      ygl.DrawArrays(GL_LINES, 0, batch->numVertexes);
      ygl.DepthRange(0, 1);
      ygl.Enable(GL_TEXTURE_2D);
      break;
    default:
      break;
  }
}

}  // namespace

void GL_FillDrawSlots(rendererBackEnd_t *table) {
  numPipelines = 0;
  boundPipeline = NO_PIPELINE;
  table->FindPipeline = GD_FindPipeline;
  table->GetPipelineDef = GD_GetPipelineDef;
  table->MaxBoundDescriptorSets = GD_MaxBoundDescriptorSets;
  table->StandardPipeline = GD_NoPipeline;
  table->BindPipeline = GD_BindPipeline;
  table->BindIndexes = GD_BindIndexes;
  table->BindGeometry = GD_BindGeometry;
  table->Draw = GD_Draw;
  table->DrawImagePipeline = GD_DrawImagePipeline;
}
