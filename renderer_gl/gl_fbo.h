// Off-screen drawing of the OpenGL back end: the framebuffer records and their binding
// cache, render scale, multisampling, the blits to the window and the capture target,
// the full-screen quad and blur kernel, the screen map, the end-of-frame gamma pass and
// bloom.
#pragma once

#include "renderer_gl/gl_local.h"

enum : uint32_t {
  GL_FRAMEBUFFER = 0x8D40,
  GL_READ_FRAMEBUFFER = 0x8CA8,
  GL_DRAW_FRAMEBUFFER = 0x8CA9,
  GL_RENDERBUFFER = 0x8D41,
  GL_COLOR_ATTACHMENT0 = 0x8CE0,
  GL_DEPTH_ATTACHMENT = 0x8D00,
  GL_DEPTH_STENCIL_ATTACHMENT = 0x821A,
  GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
  GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT = 0x8CD6,
  GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT = 0x8CD7,
  GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER = 0x8CDB,
  GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER = 0x8CDC,
  GL_FRAMEBUFFER_UNSUPPORTED = 0x8CDD,
  GL_MAX_SAMPLES = 0x8D57,

  GL_BYTE = 0x1400,
  GL_SHORT = 0x1402,
  GL_UNSIGNED_SHORT = 0x1403,
  GL_INT = 0x1404,
  GL_DOUBLE = 0x140A,
  GL_RGBA = 0x1908,
  GL_DEPTH_COMPONENT = 0x1902,
  GL_UNSIGNED_SHORT_4_4_4_4 = 0x8033,
  GL_UNSIGNED_INT_8_8_8_8 = 0x8035,
  GL_UNSIGNED_INT_10_10_10_2 = 0x8036,
  GL_RGBA4 = 0x8056,
  GL_RGBA8 = 0x8058,
  GL_RGB10_A2 = 0x8059,
  GL_RGBA12 = 0x805A,
  GL_RGBA16 = 0x805B,
  GL_BGR = 0x80E0,
  GL_BGRA = 0x80E1,
  GL_UNSIGNED_SHORT_4_4_4_4_REV = 0x8365,
  GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367,
  GL_UNSIGNED_INT_2_10_10_10_REV = 0x8368,
  GL_UNSIGNED_NORMALIZED = 0x8C17,
  GL_R11F_G11F_B10F = 0x8C3A,
  GL_DEPTH24_STENCIL8 = 0x88F0,
  GL_DEPTH_STENCIL = 0x84F9,
  GL_UNSIGNED_INT_24_8 = 0x84FA,
  GL_DEPTH_COMPONENT24 = 0x81A6,
  GL_TEXTURE_IMAGE_FORMAT = 0x828F,
  GL_TEXTURE_IMAGE_TYPE = 0x8290,
  GL_TEXTURE_WRAP_S = 0x2802,
  GL_TEXTURE_WRAP_T = 0x2803,
  GL_TRIANGLE_STRIP = 0x0005,
};

// One framebuffer with its attachments.
typedef struct {
  uint32_t fbo;
  uint32_t color;         // a texture, or a renderbuffer in the multisample record
  uint32_t depthStencil;  // 0 none
  int32_t width, height;
  int32_t multiSampled;   // the attachments are renderbuffers
} glFbo_t;

enum {
  FBO_MAIN = 0,         // the scene image
  FBO_POST = 1,         // post-processing output when it cannot go to the window
  FBO_SCREENMAP = 2,    // 128 x 64, and its blur partner
  FBO_SCREENMAP_BLUR = 3,
  FBO_CAPTURE = 4,      // supersampled captures at the capture size
  FBO_BLOOM = 5,        // level k is 5 + 2k and its partner 6 + 2k
  FBO_BLOOM_LEVELS = 8,
  FBO_RECORDS = 21,
};

typedef struct {
  glFbo_t records[FBO_RECORDS];
  glFbo_t multisample;
  uint32_t sharedDepth;        // the one depth-stencil texture of the records with depth
  int32_t colorFormat;         // internal format of records 0 to 4
  uint32_t pixelFormat, pixelType;  // what record 0 was made with, for the start-up line
  qboolean available;          // the framebuffer path is on
  qboolean multisampleActive;
  qboolean resolvePending;     // the multisample image holds drawing the main one lacks
  int32_t currentImage;        // 0, 1 or 5: the record holding the latest finished image
  int32_t x0, y0, x1, y1;      // the render-scale rectangle in window pixels
  uint32_t blitFilter;
  qboolean renderScaleActive;
  qboolean supersample;
  int32_t windowClears;        // clears of the window still to do (the black bars)
  uint32_t drawBound, readBound;  // 0 the window
  int32_t blurTaps;            // the kernel cache; -1 none yet
  float blurWeights[20];
  qboolean screenMapBuilt;     // record 2 holds this frame's screen map
  qboolean bloomReady;
  int32_t bloomLevels;
} fboState_t;

extern fboState_t fboState;

void GL_InitPostProcess(void);
void GL_ShutdownPostProcess(void);
void GL_SetupRenderScale(int32_t verbose);
void FBO_Init(void);
// 1 when made; depth asks for the shared depth attachment; format and type, when not
// null, receive what the colour texture was made with.
int32_t FBO_Create(int32_t index, int32_t width, int32_t height, int32_t depth,
                   uint32_t *format, uint32_t *type);
void FBO_Delete(glFbo_t *record);
void FBO_Clean(void);
void FBO_Bind(uint32_t target, uint32_t fbo);  // through the two-id cache
void FBO_Unbind(void);
void FBO_BindMain(void);
void FBO_ResolveMultisample(int32_t depth);
void FBO_BlitToScreen(int32_t index);
void FBO_CopyToCapture(void);
void FBO_BuildScreenMap(void);
uint32_t FBO_ScreenMapTexture(void);
void FBO_PostProcess(void);
void FBO_DrawQuad(int32_t width, int32_t height);
void ARB_SetBlurParams(int32_t width, int32_t height, int32_t taps, int32_t horizontal);
void FBO_BlurLevel(const glFbo_t *source, const glFbo_t *partner, const glFbo_t *destination);
const char *GL_EnumName(uint32_t value);
void GL_RestoreViewport(void);
// Viewport and scissor together: the scissor test stays on in this back end.
void FBO_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// The offset (x or y, in texels) and weight of tap j of a blur of the tap count.
void FBO_BlurTap(int32_t taps, int32_t j, float *offset, float *weight);

// The OpenGL form of the end of a frame: the front end's, then the rebuilds the
// renderer's settings ask for.
void GL_EndFrame(int32_t *frontEndMsec, int32_t *backEndMsec);
// The executor's commands where the framebuffer path has its part (begin frame, post-
// processing, the screen map after the first view); 0 when the front end runs the rest.
int32_t FBO_DeviceCommand(const void *record);
// The back end's present: the end-of-frame pass, the captures from the right target,
// the swap and the next frame's target.
void FBO_Present(void);

// ---------------------------------------------------------------- bloom
int32_t FBO_Bloom(float gammaInv, float overbrightScale, int32_t finalStage);
// The first 2D drawing's bloom (mode 1); true when it ran.
qboolean FBO_BloomBefore2D(void);
void FBO_DrawReflection(float strength);
// Deletes the 16 bloom records.
void FBO_DeleteBloom(void);
