// The back end that draws nowhere: a device that is always there, renders off-screen
// (so minimising never stops it) and submits every frame. Read-backs are black.
#include <cstring>

#include "renderer/backend.h"
#include "common/core/shared.h"

namespace {

// Implements the device table with functions that issue no graphics work, so the front end can run
// with no device at all. The functions share one status record: Initialize and Shutdown switch its
// device flags, and the frame calls switch fencePending. RB_NullBackEnd fills in the constant
// fields and returns the table, whose first member points at that record. Queries answer with
// values that let the caller carry on.
backEndStatus_t nullStatus;

void NB_Initialize(rendererConfig_t *config) {
  Y_strncpyz(config->rendererString, "null device", sizeof(config->rendererString));
  Y_strncpyz(config->vendorString, "none", sizeof(config->vendorString));
  Y_strncpyz(config->versionString, "0", sizeof(config->versionString));
  // An empty string rather than stale text: the record belongs to the caller and is not cleared
  // here.
  config->extensionsString[0] = '\0';
  config->maxTextureSize = 2048;
  config->numTextureUnits = 8;
  config->textureEnvAdd = 1;
  nullStatus.active = qtrue;
  nullStatus.instance = qtrue;
}

void NB_Shutdown(int32_t code) {
  nullStatus.active = qfalse;
  // Code 1 keeps the instance flag, so the front end sees a device that is gone but an instance
  // ready for a restart; other codes drop both.
  nullStatus.instance = code == 1 ? qtrue : qfalse;
}

void NB_Nothing(void) {}
void NB_BeginFrame(qboolean) { nullStatus.fencePending = qfalse; }
// Set here and cleared by BeginFrame, so between frames the status reads as work submitted.
void NB_EndFrame(void) { nullStatus.fencePending = qtrue; }
void NB_ClearColor(const float *) {}
void NB_ClearDepth(qboolean) {}
void NB_Set2D(int32_t, int32_t) {}
void NB_SetViewport(const int32_t *, const int32_t *) {}
void NB_DrawBatch(const struct tessBatch_s *) {}
qboolean NB_Bloom(void) { return qfalse; }

void NB_CreateImage(struct image_s *, int32_t, int32_t, int32_t, int32_t) {}
void NB_UploadImageData(struct image_s *, int32_t, int32_t, int32_t, int32_t, qboolean,
                        const byte *, int64_t, int32_t) {}
void NB_UpdateImageDescriptor(struct image_s *, int32_t, int32_t) {}
void NB_DestroyImage(struct image_s *) {}
void NB_BindDescriptor(int32_t, uint64_t) {}
void NB_DrawImagePipeline(int32_t, const struct tessBatch_s *, qboolean) {}

// A cache that keeps nothing: every definition is index 0 and reads back empty.
int32_t NB_FindPipeline(int32_t, const vk_pipeline_def_t *, qboolean) { return 0; }
void NB_GetPipelineDef(int32_t, vk_pipeline_def_t *def) { memset(def, 0, sizeof(*def)); }
int32_t NB_MaxBoundDescriptorSets(void) { return 0; }

void NB_BindPipeline(uint32_t) {}
void NB_BindIndexes(const struct tessBatch_s *) {}
void NB_BindGeometry(const struct tessBatch_s *, uint32_t) {}
void NB_Draw(const struct tessBatch_s *, int32_t, qboolean) {}
// Uniforms have nowhere to go, so every push lands at offset 0.
int32_t NB_PushUniforms(const void *) { return 0; }
uint64_t NB_ScreenMapDescriptor(void) { return 0; }
uint32_t NB_StandardPipeline(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void NB_CreateStaticBuffer(const byte *, int32_t) {}
// Zero is a valid byte offset; -1 would tell the caller that the buffer is full.
int32_t NB_UploadIndexes(int32_t, const uint32_t *) { return 0; }
void NB_BindIndexBuffer(int32_t, int32_t) {}
void NB_DrawIndexed(int32_t, int32_t) {}
uint32_t NB_EffectPipeline(int32_t, int32_t, int32_t) { return 0; }
void NB_UpdateMVP(const float *) {}
void NB_SetOrthoProjection(const int32_t *, float, float) {}
void NB_BindFlareVisibility(int32_t) {}
// Nothing is drawn, so no flare ever passes its test.
uint32_t NB_ReadFlareVisibility(int32_t) { return 0; }
void NB_ZeroFlareVisibility(int32_t) {}

void NB_ReadPixels(byte *buffer, int32_t width, int32_t height) {
  if (width > 0 && height > 0) {
    // Three bytes a pixel with no row padding: 640 x 480 clears 921600 bytes. Widening to size_t
    // before multiplying keeps large sizes from overflowing 32 bits.
    memset(buffer, 0, (size_t)width * (size_t)height * 3);
  }
}

// The initialiser is positional, so its entries must follow the member order of rendererBackEnd_t.
// NB_Nothing serves the slots that take no arguments and need no effect. The image format hooks
// and DeviceCommand at the end are omitted and therefore null, which the table allows.
const rendererBackEnd_t nullBackEnd = {
    &nullStatus,   NB_Initialize, NB_Shutdown,    NB_Nothing,     NB_Nothing,   NB_Nothing,
    NB_Nothing,    NB_BeginFrame, NB_EndFrame,    NB_Nothing,     NB_ClearColor, NB_ClearDepth,
    NB_Set2D,      NB_SetViewport, NB_DrawBatch,  NB_Bloom,       NB_ReadPixels, nullptr,
    // images
    NB_CreateImage, NB_UploadImageData, NB_UpdateImageDescriptor, NB_DestroyImage,
    NB_BindDescriptor, NB_Nothing, NB_DrawImagePipeline,
    // pipelines
    NB_FindPipeline, NB_GetPipelineDef, NB_MaxBoundDescriptorSets,
    // draw
    NB_BindPipeline, NB_BindIndexes, NB_BindGeometry, NB_Draw, NB_PushUniforms,
    NB_ScreenMapDescriptor, NB_StandardPipeline,
    // static buffer
    NB_CreateStaticBuffer, NB_UploadIndexes, NB_BindIndexBuffer, NB_DrawIndexed,
    // sky, shadows and flares
    NB_EffectPipeline, NB_UpdateMVP, NB_SetOrthoProjection, NB_Nothing, NB_BindFlareVisibility,
    NB_ReadFlareVisibility, NB_ZeroFlareVisibility,
};

}  // namespace

// Must run before the format names are read, since they are null until then; calling it again just
// stores the same values.
const rendererBackEnd_t *RB_NullBackEnd(void) {
  nullStatus.offscreen = qtrue;
  nullStatus.fastClear = qtrue;
  nullStatus.presentFormat = nullStatus.colorFormat = nullStatus.captureFormat = "none";
  nullStatus.depthFormat = "none";
  return &nullBackEnd;
}
