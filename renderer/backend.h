// Everything the renderer front end asks of the graphics device goes through this one
// table. The program (or a test) installs a table before R_GetRefInterface; the Vulkan
// back end fills it for dravik-vk, a null back end stands in until then, and a
// recording back end lets the tests see every call. No device header is included here.
#pragma once

#include "api/renderer_abi.h"
#include "renderer/pipeline_def.h"

struct tessBatch_s;
struct rendererForms_s;
struct image_s;

// What the front end reads of the device. The back end owns the record and keeps it
// current; the front end never writes it.
typedef struct {
  qboolean active;                  // a device exists and can draw
  qboolean instance;                // the instance survived a failed device start
  qboolean offscreen;               // draws into an image of its own, shown afterwards
  qboolean minimizeKeepsRendering;  // the device keeps drawing while the window is minimised
  qboolean fastClear;               // the colour target can be cleared at frame begin
  qboolean captureImage;            // captures come from an image of its own, gamma applied
  qboolean fencePending;            // the last EndFrame submitted the frame's work
  // Format names for "gfxinfo"; equal texts mean equal formats.
  const char *presentFormat;
  const char *colorFormat;
  const char *captureFormat;
  const char *depthFormat;
  // Statistics for "vkinfo".
  int32_t maxVertexUsage;           // bytes of the geometry buffer at its fullest
  int32_t maxPushSize;
  int32_t pipelineHandles;
  int32_t pipelineDescriptors;
  int32_t pipelineBase;
  int32_t imageChunks;
} backEndStatus_t;

typedef struct {
  backEndStatus_t *status;
  // Start and stop.
  void (*Initialize)(rendererConfig_t *config);  // the device; fills the device strings
  // The device, its samplers and image memory; code 1 keeps the instance for a restart.
  void (*Shutdown)(int32_t code);
  void (*ReleaseLevel)(void);                    // per-level objects; device and pipelines stay
  void (*WaitIdle)(void);
  void (*AllocateDescriptorSets)(void);
  void (*CreateStandardPipelines)(void);
  // The frame.
  void (*BeginFrame)(qboolean screenMapFirst);
  void (*EndFrame)(void);                        // post-processing, submission, presentation
  void (*BeginMainPass)(void);                   // leaves the screen-map pass
  void (*ClearColor)(const float rgba[4]);
  void (*ClearDepth)(qboolean stencil);
  void (*Set2D)(int32_t width, int32_t height);  // orthographic projection over the image
  // Viewport and scissor of the next draw, x and y counted from the bottom left.
  void (*SetViewport)(const int32_t viewport[4], const int32_t scissor[4]);
  void (*DrawBatch)(const struct tessBatch_s *batch);
  qboolean (*Bloom)(void);                       // true when it ran this time
  // The presented picture at the capture size: RGB rows, bottom row first.
  void (*ReadPixels)(byte *buffer, int32_t width, int32_t height);
  // Null for the Vulkan forms of the device-specific front-end operations.
  const struct rendererForms_s *forms;

  // ---------------------------------------------------------------- images
  // The device image of an image record (its handle, view and descriptor set land in
  // the record) with the given base size, texel format code and level count.
  void (*CreateImage)(struct image_s *image, int32_t width, int32_t height, int32_t format,
                      int32_t levels);
  // Texels at (x, y) of level 0, width x height; with mipmap the smaller levels follow
  // back to back down to 1 x 1. length is the bytes pixels holds: an upload that needs
  // more is refused.
  void (*UploadImageData)(struct image_s *image, int32_t x, int32_t y, int32_t width,
                          int32_t height, qboolean mipmap, const byte *pixels, int64_t length,
                          int32_t bytesPerTexel);
  // Rewrites the image's descriptor set for its sampler: the filters are the texture
  // mode's minification (0..5) and magnification (0 nearest, 1 linear).
  void (*UpdateImageDescriptor)(struct image_s *image, int32_t minMode, int32_t magFilter);
  void (*DestroyImage)(struct image_s *image);  // the image and its view
  // The descriptor set bound at a descriptor slot for the next draws.
  void (*BindDescriptor)(int32_t slot, uint64_t descriptor);
  void (*RebuildGammaPipelines)(void);
  // Draws the batch with one of the image pipelines below; indexed or as a vertex list.
  void (*DrawImagePipeline)(int32_t pipeline, const struct tessBatch_s *batch, qboolean indexed);

  // ---------------------------------------------------------------- pipelines
  // The index of the first cached definition at or after start equal to def, added
  // when there is none; with createNow its pipeline is built at once.
  int32_t (*FindPipeline)(int32_t start, const vk_pipeline_def_t *def, qboolean createNow);
  // The definition cached at an index.
  void (*GetPipelineDef)(int32_t index, vk_pipeline_def_t *def);
  // How many descriptor sets the device lets one draw bind.
  int32_t (*MaxBoundDescriptorSets)(void);

  // ---------------------------------------------------------------- draw
  // The stage iterator's calls. Pipelines are indexes of the definition cache above or
  // of the standard tables below.
  void (*BindPipeline)(uint32_t pipeline);
  void (*BindIndexes)(const struct tessBatch_s *batch);
  // The streams the flags select: 0x1 positions, 0x2 << b colours of bundle b, 0x10 << b
  // coordinates of bundle b, 0x80 normals.
  void (*BindGeometry)(const struct tessBatch_s *batch, uint32_t flags);
  // Draws the bound streams, by the bound indexes or as a vertex list, with a depth-range
  // mode (0 normal, 1 the wire-frame overlay, 3 depth-hacked entities).
  void (*Draw)(const struct tessBatch_s *batch, int32_t depthRange, qboolean indexed);
  // Copies 128 bytes of stage uniforms into the frame's uniform buffer at the next
  // aligned offset and binds them (descriptor slot 1); -1 when the buffer is full.
  int32_t (*PushUniforms)(const void *uniforms);
  // The screen copy's descriptor; 0 until the frame's screen copy exists.
  uint64_t (*ScreenMapDescriptor)(void);
  // A pipeline of the standard tables (DRAW_PIPELINE_*) by its keys; where the device
  // has none, one that binds nothing, so the draws after it draw nothing.
  uint32_t (*StandardPipeline)(int32_t table, int32_t a, int32_t b, int32_t c, int32_t d);

  // ---------------------------------------------------------------- static buffer
  // The world's static vertex and index data, uploaded once a level into one device
  // buffer that replaces any earlier one. A back end may leave these null: the world
  // is then drawn through ordinary batches.
  void (*CreateStaticBuffer)(const byte *data, int32_t size);
  // Copies indexes into the frame's geometry buffer; their byte offset there, or -1
  // when the buffer is full.
  int32_t (*UploadIndexes)(int32_t count, const uint32_t *indexes);
  // Binds the static buffer or the frame's geometry buffer (STATIC_BUFFER_*) as the
  // index buffer from a byte offset.
  void (*BindIndexBuffer)(int32_t buffer, int32_t offset);
  // Draws count indexes from firstIndex of the bound index buffer (one instance,
  // vertex offset 0).
  void (*DrawIndexed)(int32_t count, int32_t firstIndex);

  // ---------------------------------------------------------------- sky, shadows and flares
  // A back end may leave these null: the sky box, shadow volumes and flares are then
  // not drawn (the clouds still are).
  // A pipeline of the effects (EFFECT_PIPELINE_*) by its keys; when the device has none,
  // one that binds nothing, as for the standard pipelines.
  uint32_t (*EffectPipeline)(int32_t kind, int32_t a, int32_t b);
  // The model-view matrix (column-major) of the next draws, combined with the
  // projection in use; null for the identity.
  void (*UpdateMVP)(const float *modelView);
  // The next draws use an orthographic projection over the viewport in window
  // coordinates, with depth scale and offset; ProjectView returns to the view's own.
  void (*SetOrthoProjection)(const int32_t viewport[4], float depthScale, float depthOffset);
  void (*ProjectView)(void);
  // Descriptor slot 0 of the next draws becomes a flare record's visibility slot.
  void (*BindFlareVisibility)(int32_t record);
  // What the device last wrote into a record's visibility slot; writing 0 clears it.
  uint32_t (*ReadFlareVisibility)(int32_t record);
  void (*ZeroFlareVisibility)(int32_t record);

  // ---------------------------------------------------------------- image formats
  // A back end may leave these null: the front end's formats and their names are used.
  // The format of a new image from its level-0 texels (RGBA; hasPixels false when the
  // image was made without a picture).
  int32_t (*ChooseImageFormat)(const struct image_s *image, const byte *texels,
                               int64_t texelCount, qboolean hasPixels);
  // The "imagelist" type of a format and its size a texel in half bytes.
  const char *(*ImageFormatName)(int32_t format, int32_t *halfBytes);

  // ---------------------------------------------------------------- device commands
  // Null, or called with each record of the command list before the front end runs it:
  // the record's size when the device ran the whole record (its own codes), 0 when the
  // front end runs it (the device may have done its part first).
  int32_t (*DeviceCommand)(const void *record);
} rendererBackEnd_t;

// The effect pipelines and their keys.
enum {
  EFFECT_PIPELINE_SKY = 0,            // no keys
  EFFECT_PIPELINE_SHADOW_EDGES = 1,   // a: 0 front faces, 1 back faces; b: mirror view
  EFFECT_PIPELINE_SHADOW_DARKEN = 2,  // no keys
  EFFECT_PIPELINE_POINT = 3,          // no keys: the flares' visibility test
};

// The standard pipeline tables and their keys.
enum {
  DRAW_PIPELINE_TRIS = 0,      // wire frame: static mark, light pass, mirror view
  DRAW_PIPELINE_NORMALS = 1,   // no keys
  DRAW_PIPELINE_FOG = 2,       // fog pass 1 or 2 (as 0, 1), cull type, polygon offset
  DRAW_PIPELINE_DLIGHT = 3,    // additive, cull type, polygon offset
  DRAW_PIPELINE_LIGHT = 4,     // linear light, cull type, polygon offset, fog, two-sided (d: fog | two-sided << 1)
  DRAW_PIPELINE_BEAM = 5,      // no keys: a triangle strip
  DRAW_PIPELINE_AXIS = 6,      // no keys: lines
};

enum { STATIC_BUFFER_WORLD = 0, STATIC_BUFFER_GEOMETRY = 1 };

// The pipelines of DrawImagePipeline.
enum { IMAGE_PIPELINE_OVERVIEW = 0, IMAGE_PIPELINE_DEBUG_SURFACE = 1, IMAGE_PIPELINE_DEBUG_LINES = 2 };

// Installs the table the next R_GetRefInterface binds; the table must outlive the
// renderer. Null puts the null back end back.
void R_SetBackEnd(const rendererBackEnd_t *backEnd);

// The back end that draws nothing: a windowless device that always submits.
const rendererBackEnd_t *RB_NullBackEnd(void);
