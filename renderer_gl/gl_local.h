// The OpenGL back end's own header: the GL numbers it uses, the one table of entry
// points every GL call goes through (filled by name through the window layer, never
// linked), the extension state found at start-up and the state cache.
#pragma once

#include "renderer/backend.h"
#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"

// ---------------------------------------------------------------- GL numbers
enum : uint32_t {
  GL_NO_ERROR = 0,
  GL_INVALID_ENUM = 0x0500,
  GL_INVALID_VALUE = 0x0501,
  GL_INVALID_OPERATION = 0x0502,
  GL_STACK_OVERFLOW = 0x0503,
  GL_STACK_UNDERFLOW = 0x0504,
  GL_OUT_OF_MEMORY = 0x0505,

  GL_ZERO = 0,
  GL_ONE = 1,
  GL_SRC_COLOR = 0x0300,
  GL_ONE_MINUS_SRC_COLOR = 0x0301,
  GL_SRC_ALPHA = 0x0302,
  GL_ONE_MINUS_SRC_ALPHA = 0x0303,
  GL_DST_ALPHA = 0x0304,
  GL_ONE_MINUS_DST_ALPHA = 0x0305,
  GL_DST_COLOR = 0x0306,
  GL_ONE_MINUS_DST_COLOR = 0x0307,
  GL_SRC_ALPHA_SATURATE = 0x0308,

  GL_LESS = 0x0201,
  GL_EQUAL = 0x0202,
  GL_LEQUAL = 0x0203,
  GL_GREATER = 0x0204,
  GL_GEQUAL = 0x0206,

  GL_FRONT = 0x0404,
  GL_BACK = 0x0405,
  GL_FRONT_AND_BACK = 0x0408,
  GL_LINE = 0x1B01,
  GL_FILL = 0x1B02,
  GL_SMOOTH = 0x1D01,

  GL_CULL_FACE = 0x0B44,
  GL_DEPTH_TEST = 0x0B71,
  GL_DEPTH_WRITEMASK = 0x0B72,
  GL_ALPHA_TEST = 0x0BC0,
  GL_BLEND = 0x0BE2,
  GL_SCISSOR_TEST = 0x0C11,
  GL_TEXTURE_2D = 0x0DE1,
  GL_TEXTURE_BINDING_2D = 0x8069,
  GL_CLIP_PLANE0 = 0x3000,

  GL_VERTEX_ARRAY = 0x8074,
  GL_NORMAL_ARRAY = 0x8075,
  GL_COLOR_ARRAY = 0x8076,
  GL_TEXTURE_COORD_ARRAY = 0x8078,

  GL_DEPTH_BUFFER_BIT = 0x0100,
  GL_STENCIL_BUFFER_BIT = 0x0400,
  GL_COLOR_BUFFER_BIT = 0x4000,

  GL_BACK_LEFT = 0x0402,
  GL_BACK_RIGHT = 0x0403,

  GL_VENDOR = 0x1F00,
  GL_RENDERER = 0x1F01,
  GL_VERSION = 0x1F02,
  GL_EXTENSIONS = 0x1F03,

  GL_MAX_TEXTURE_SIZE = 0x0D33,
  GL_MAX_TEXTURE_UNITS_ARB = 0x84E2,
  GL_MAX_TEXTURE_IMAGE_UNITS = 0x8872,
  GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS = 0x8B4D,
  GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT = 0x84FF,
  GL_ACTIVE_TEXTURE_ARB = 0x84E0,
  GL_TEXTURE0_ARB = 0x84C0,

  GL_TEXTURE_ENV = 0x2300,
  GL_TEXTURE_ENV_MODE = 0x2200,
  GL_MODULATE = 0x2100,
  GL_DECAL = 0x2101,
  GL_REPLACE = 0x1E01,
  GL_ADD = 0x0104,

  GL_TEXTURE_MAG_FILTER = 0x2800,
  GL_TEXTURE_MIN_FILTER = 0x2801,
  GL_NEAREST = 0x2600,
  GL_LINEAR = 0x2601,
  GL_NEAREST_MIPMAP_NEAREST = 0x2700,
  GL_LINEAR_MIPMAP_NEAREST = 0x2701,
  GL_NEAREST_MIPMAP_LINEAR = 0x2702,
  GL_LINEAR_MIPMAP_LINEAR = 0x2703,
  GL_CLAMP = 0x2900,
  GL_CLAMP_TO_EDGE = 0x812F,

  GL_PROJECTION = 0x1701,
  GL_MODELVIEW = 0x1700,

  GL_RGB = 0x1907,
  GL_UNSIGNED_BYTE = 0x1401,
  GL_PACK_ALIGNMENT = 0x0D05,
};

// ---------------------------------------------------------------- entry points
// Our own function types: on this platform GL calls use the ordinary C convention.
typedef struct {
  // core, in table order
  void (*AlphaFunc)(uint32_t func, float ref);
  void (*BindTexture)(uint32_t target, uint32_t texture);
  void (*BlendFunc)(uint32_t src, uint32_t dst);
  void (*Clear)(uint32_t mask);
  void (*ClearColor)(float r, float g, float b, float a);
  void (*ClearDepth)(double depth);
  void (*Color4f)(float r, float g, float b, float a);
  void (*ColorMask)(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void (*ColorPointer)(int32_t size, uint32_t type, int32_t stride, const void *pointer);
  void (*CullFace)(uint32_t mode);
  void (*DeleteTextures)(int32_t n, const uint32_t *textures);
  void (*DepthFunc)(uint32_t func);
  void (*DepthMask)(uint8_t flag);
  void (*DepthRange)(double zNear, double zFar);
  void (*Disable)(uint32_t cap);
  void (*DisableClientState)(uint32_t array);
  void (*DrawArrays)(uint32_t mode, int32_t first, int32_t count);
  void (*DrawBuffer)(uint32_t mode);
  void (*DrawElements)(uint32_t mode, int32_t count, uint32_t type, const void *indices);
  void (*Enable)(uint32_t cap);
  void (*EnableClientState)(uint32_t array);
  void (*Finish)(void);
  void (*GenTextures)(int32_t n, uint32_t *textures);
  void (*GetBooleanv)(uint32_t pname, uint8_t *params);
  uint32_t (*GetError)(void);
  void (*GetIntegerv)(uint32_t pname, int32_t *params);
  const uint8_t *(*GetString)(uint32_t name);
  void (*LineWidth)(float width);
  void (*LoadIdentity)(void);
  void (*LoadMatrixf)(const float *m);
  void (*MatrixMode)(uint32_t mode);
  void (*NormalPointer)(uint32_t type, int32_t stride, const void *pointer);
  void (*PolygonMode)(uint32_t face, uint32_t mode);
  void (*PolygonOffset)(float factor, float units);
  void (*PopMatrix)(void);
  void (*PushMatrix)(void);
  void (*ReadPixels)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                     uint32_t type, void *pixels);
  void (*Scissor)(int32_t x, int32_t y, int32_t width, int32_t height);
  void (*ShadeModel)(uint32_t mode);
  void (*StencilFunc)(uint32_t func, int32_t ref, uint32_t mask);
  void (*StencilOp)(uint32_t fail, uint32_t zfail, uint32_t zpass);
  void (*TexCoordPointer)(int32_t size, uint32_t type, int32_t stride, const void *pointer);
  void (*TexEnvi)(uint32_t target, uint32_t pname, int32_t param);
  void (*TexImage2D)(uint32_t target, int32_t level, int32_t internalFormat, int32_t width,
                     int32_t height, int32_t border, uint32_t format, uint32_t type,
                     const void *pixels);
  void (*TexParameteri)(uint32_t target, uint32_t pname, int32_t param);
  void (*TexSubImage2D)(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t width,
                        int32_t height, uint32_t format, uint32_t type, const void *pixels);
  void (*VertexPointer)(int32_t size, uint32_t type, int32_t stride, const void *pointer);
  void (*Viewport)(int32_t x, int32_t y, int32_t width, int32_t height);

  // multitexture and locked arrays
  void (*MultiTexCoord2fARB)(uint32_t target, float s, float t);
  void (*ActiveTextureARB)(uint32_t texture);
  void (*ClientActiveTextureARB)(uint32_t texture);
  void (*LockArraysEXT)(int32_t first, int32_t count);
  void (*UnlockArraysEXT)(void);

  // ARB programs; the first doubles as the group's flag
  void (*GenProgramsARB)(int32_t n, uint32_t *programs);
  void (*DeleteProgramsARB)(int32_t n, const uint32_t *programs);
  void (*ProgramStringARB)(uint32_t target, uint32_t format, int32_t len, const void *string);
  void (*BindProgramARB)(uint32_t target, uint32_t program);
  void (*ProgramLocalParameter4fARB)(uint32_t target, uint32_t index, float x, float y, float z,
                                     float w);
  void (*ProgramLocalParameter4fvARB)(uint32_t target, uint32_t index, const float *params);

  // buffer objects; the first doubles as the group's flag
  void (*GenBuffersARB)(int32_t n, uint32_t *buffers);
  void (*DeleteBuffersARB)(int32_t n, const uint32_t *buffers);
  void (*BindBufferARB)(uint32_t target, uint32_t buffer);
  void (*BufferDataARB)(uint32_t target, intptr_t size, const void *data, uint32_t usage);

  // framebuffer objects; the first doubles as the group's flag
  void (*BindRenderbuffer)(uint32_t target, uint32_t renderbuffer);
  void (*DeleteFramebuffers)(int32_t n, const uint32_t *framebuffers);
  void (*DeleteRenderbuffers)(int32_t n, const uint32_t *renderbuffers);
  void (*GenRenderbuffers)(int32_t n, uint32_t *renderbuffers);
  void (*RenderbufferStorage)(uint32_t target, uint32_t internalformat, int32_t width,
                              int32_t height);
  void (*GetRenderbufferParameteriv)(uint32_t target, uint32_t pname, int32_t *params);
  uint8_t (*IsFramebuffer)(uint32_t framebuffer);
  void (*BindFramebuffer)(uint32_t target, uint32_t framebuffer);
  void (*GenFramebuffers)(int32_t n, uint32_t *framebuffers);
  uint32_t (*CheckFramebufferStatus)(uint32_t target);
  void (*FramebufferTexture2D)(uint32_t target, uint32_t attachment, uint32_t textarget,
                               uint32_t texture, int32_t level);
  void (*FramebufferRenderbuffer)(uint32_t target, uint32_t attachment,
                                  uint32_t renderbuffertarget, uint32_t renderbuffer);
  void (*GetFramebufferAttachmentParameteriv)(uint32_t target, uint32_t attachment,
                                              uint32_t pname, int32_t *params);
  void (*BlitFramebuffer)(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                          int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1,
                          uint32_t mask, uint32_t filter);

  // multisampling
  void (*RenderbufferStorageMultisample)(uint32_t target, int32_t samples,
                                         uint32_t internalformat, int32_t width, int32_t height);
  void (*GetInternalformativ)(uint32_t target, uint32_t internalformat, uint32_t pname,
                              int32_t bufSize, int32_t *params);
} yglTable_t;

extern yglTable_t ygl;

// One entry of a group: where the pointer goes and the name it is looked up by.
typedef struct {
  void *cell;
  const char *name;
} yglEntry_t;

enum { YGL_CORE_COUNT = 48 };
extern const yglEntry_t yglCore[YGL_CORE_COUNT];

void GL_ClearEntryPoints(void);
// Looks one entry up through the window layer; false when it is not there.
bool GL_Resolve(const yglEntry_t *entry);
// Resolves a group in order; the first entry that fails, or null when all resolved.
const yglEntry_t *GL_ResolveGroup(const yglEntry_t *group, int32_t count);
void GL_ResolveCore(void);

// ---------------------------------------------------------------- extensions
typedef struct {
  int32_t clampMode;          // GL_CLAMP or GL_CLAMP_TO_EDGE
  qboolean anisotropy;        // anisotropic filtering available
  int32_t maxAnisotropy;      // the level used: the driver's maximum within the setting
  qboolean lockArrays;        // glLockArraysEXT in use
  int32_t version;            // the GL version times 10, 46 for "4.6"
  qboolean programs;          // ARB vertex and fragment programs
  qboolean bufferObjects;
  qboolean framebuffers;
} glExtState_t;

extern glExtState_t glExt;

// Present when the first occurrence of the name in the text (ignoring case) ends there
// or before a space.
bool GL_ExtensionPresent(const char *extensions, const char *name);
void GL_InitExtensions(void);
void GL_PrintInfo(void);
void GL_PrintRenderSettings(void);
void GL_CheckErrors(void);
void GL_SetDefaultState(void);
qboolean GL_Multitexture(void);  // both unit entry points are there

// ---------------------------------------------------------------- shader finishing
struct shaderStage_s;
// Merges the second stage into the first as a pass of two units when the pair's blends
// have a texture environment that gives the same picture; count is the number of
// stage slots from the first one to the end (the later ones move down). 1 on a merge.
int32_t R_CollapseMultitexture(struct shaderStage_s *a, struct shaderStage_s *b, int32_t count);
extern const struct shaderDeviceSteps_s glShaderSteps;

// ---------------------------------------------------------------- ARB programs
enum : uint32_t {
  GL_VERTEX_PROGRAM_ARB = 0x8620,
  GL_FRAGMENT_PROGRAM_ARB = 0x8804,
  GL_PROGRAM_FORMAT_ASCII_ARB = 0x8875,
  GL_PROGRAM_ERROR_POSITION_ARB = 0x864B,
  GL_PROGRAM_ERROR_STRING_ARB = 0x8874,
  GL_POLYGON_OFFSET_FILL = 0x8037,
  GL_TRIANGLES = 0x0004,
  GL_UNSIGNED_INT = 0x1405,
  GL_FLOAT = 0x1406,
};

enum {
  PROGRAM_BASE_VP = 2,
  PROGRAM_LIGHT_VP = 3,  // then 4 fogged with the eye inside, 5 with the eye outside
  PROGRAM_LIGHT_FP = 6,  // + 2 two-sided, + 4 linear, + 1 fogged
  PROGRAM_DEPTH_FP = 14,
  PROGRAM_GAMMA_FP = 15,
  PROGRAM_BLOOM_THRESHOLD_FP = 16,
  PROGRAM_BLUR_FP = 17,
  PROGRAM_BLUR6_FP = 18,
  PROGRAM_BLOOM_SUM_FP = 19,
  PROGRAM_BLOOM_BLEND_FP = 20,
  PROGRAM_BLOOM_BLEND_GAMMA_FP = 21,
  PROGRAM_COUNT = 22
};

typedef struct {
  uint32_t ids[PROGRAM_COUNT];  // slots 0 and 1 unused
} arbProgramSet_t;

extern arbProgramSet_t arbPrograms;
// Captured when the texts were built, for bloom.
extern int32_t arbBlurTaps, arbBloomBlendBase;
// The shader cull type the light parameters were last loaded for; the batch's start
// compares it to know when to load them again.
extern int32_t arbLightCullType;
enum { ARB_TEXT_SIZE = 8192, ARB_GREYSCALE_SIZE = 256, ARB_FOG_TEXT_SIZE = 1024 };  // what the text buffers hold

int32_t ARB_BuildPrograms(void);
// kind 1 a fragment program, else a vertex program; 0 on failure, which turns the
// whole programmable path off.
int32_t ARB_CompileProgram(int32_t kind, const char *text, uint32_t id);
void ARB_ProgramEnable(uint32_t vertexProgram, uint32_t fragmentProgram);
void ARB_ProgramDisable(void);
void ARB_ProgramDisableIfActive(void);
void ARB_ProgramEnableIfAvailable(uint32_t vertexProgram, uint32_t fragmentProgram);
void ARB_EnableDepthProgram(void);
int32_t ARB_ProgramsAvailable(void);
// Deletes the set and turns the path off (renderer shutdown).
void ARB_DeletePrograms(void);
// buffer holds ARB_TEXT_SIZE bytes.
char *ARB_BuildBlurProgram(char *buffer, int32_t taps);
// buffer holds ARB_GREYSCALE_SIZE bytes.
char *ARB_GreyscaleText(char *buffer);
// The vertex-program lines that put the fog coordinate into texture coordinate 4, for
// the eye inside or outside the fog volume; buffer holds ARB_FOG_TEXT_SIZE bytes.
char *ARB_FogVertexText(char *buffer, qboolean eyeOutside);
// The text of a program slot as the build makes it from the current settings; null
// for an unused slot.
const char *ARB_ProgramText(int32_t slot);
void ARB_SetupLightParams(void);
void ARB_LightingPass(void);
void ARB_DlightClipDraw(const struct shaderStage_s *stage);

// ---------------------------------------------------------------- the state cache
typedef struct {
  uint32_t currenttextures[8];
  int32_t currenttmu;
  int32_t finishCalled;
  int32_t texEnv[2];
  int32_t faceCulling;
  uint32_t glStateBits;
  uint32_t glClientStateBits[8];
} glStateCache_t;

extern glStateCache_t glState;
extern int32_t glClientUnit;

enum { CLS_COLOR_ARRAY = 1, CLS_TEXCOORD_ARRAY = 2, CLS_NORMAL_ARRAY = 4 };

void GL_ClearState(void);
void GL_BindTexNum(uint32_t name);
void GL_BindToUnit(int32_t unit, uint32_t name);
// Makes a texture unit active; a unit beyond the configured count is a drop error.
void GL_SelectUnit(int32_t unit);
void GL_ClientState(int32_t unit, uint32_t bits);
// 0 front-sided, 1 back-sided, 2 two-sided (culling off).
void GL_Cull(int32_t cullType);
void GL_TexEnv(int32_t mode);
void GL_State(uint32_t bits);
const float *GL_SetOrthoMatrix(float left, float right, float bottom, float top, float zNear,
                               float zFar);
// Reads bindings, blending, depth writes and the active unit back from the driver; the
// first difference from the cache, or null when they agree.
const char *GL_VerifyState(void);
// When set, every frame's end compares the driver's state with the cache and warns
// about the first difference (the window tests turn it on).
extern qboolean gl_verifyState;

// The OpenGL forms of the front end's device-specific operations.
extern const rendererForms_t glForms;

// This build's own settings.
extern cvar_t *r_anaglyphMode, *r_bloom_blend_base, *r_bloom_filter_size, *r_bloom_modulate,
    *r_bloom_passes, *r_bloom_reflection, *r_bloom_threshold_mode, *r_dlightSpecColor,
    *r_dlightSpecPower;

// ---------------------------------------------------------------- images
// The GL internal format of a new image by its flags, texels, "r_texturebits" and the
// texture compression found at start-up.
int32_t GL_ChooseImageFormat(const image_t *image, const byte *texels, int64_t texelCount,
                             qboolean hasPixels);
const char *GL_ImageFormatName(int32_t format, int32_t *halfBytes);
// The image slots of the back-end table: texture names, uploads, filters and deletion.
void GL_FillImageSlots(rendererBackEnd_t *table);
// The pipeline-definition table and the 2D draw slots of the back-end table.
void GL_FillDrawSlots(rendererBackEnd_t *table);
// Export slot 19: a raw cinematic frame drawn through the cinematic shader.
void GL_StretchRaw(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                   const byte *data, int32_t client, qboolean dirty);
// Export slot 21: the frame's draw buffer, its clears and the anaglyph colour masks.
void GL_BeginFrame(int32_t stereoFrame);
// The colour channels an eye of an anaglyph mode writes (frame 0: all); alpha always.
void R_AnaglyphColorMask(byte mask[4], int32_t frame, int32_t mode);
// The back end's part of the command records (the back-end table's DeviceCommand).
int32_t GL_DeviceCommand(const void *record);
// The frame at (x, y) as GL_RGB rows into temporary memory (freed by the caller): offset
// holds the header room wanted in front of the pixels and comes back as the pixels'
// offset in the allocation; padding is the bytes after each row. Null for an empty or
// impossible size.
byte *RB_ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t *offset,
                    int32_t *padding, int32_t rowAlign);
// The back-end table's read-back: packed rows, bottom row first.
void GL_ReadPackedPixels(byte *buffer, int32_t width, int32_t height);

// ---------------------------------------------------------------- scene views
// A draw-view record: projection, viewport, depth clear, the surfaces, the view's passes.
void GL_DrawView(const drawViewCommand_t *cmd);
// Loads the front end's projection (depth 1 near to 0 far) as GL's.
void GL_LoadViewProjection(const float *projection);
void RB_RenderDrawSurfList(const drawSurf_t *surfs, int32_t count);
void RB_RenderLitSurfs(void);
void RB_RenderLitSurfList(sceneLight_t *light);
void RB_ProjectDlightTexture(void);

// ---------------------------------------------------------------- stages
void RB_StageIteratorGeneric(void);
void RB_CalcStageColors(const shaderStage_t *stage);
// Binds at the current texture unit: a video frame, the screen map, or the animation
// image of the batch's shader time.
void R_BindAnimatedImage(const stageBundle_t *bundle);
void R_DrawElements(int32_t count, const uint32_t *indexes);
// "r_showtris" and "r_shownormals" at a batch's end.
void RB_DrawBatchOverlays(void);
// Entity surfaces: beams and axes drawn here, the rest batched by the front end.
void RB_TessellateEntity(void *surface);
void GL_ShowImages(void);
void GL_LightmapAtlasDone(int32_t atlas, const image_t *image);

// ---------------------------------------------------------------- shadows, sky and flares
// A shadow-shader batch's stencil volume (the batch end's form of this build).
void RB_ShadowTessEnd(void);
// After the view's surfaces: darkens where the volumes left stencil counts ("cg_shadows" 2).
void RB_ShadowFinish(void);
// The sky shader's stage iterator: the outer box at the far end of the depth range, the
// cloud layer through the generic iterator.
void RB_StageIteratorSky(void);
// The sun, when this view drew the sky.
void RB_DrawSun(float scale, shader_t *shader);
// 0.999 on Windows' generic software driver, else 1: where the sky's depth range starts.
float GL_SkyDepthFactor(void);
struct lensFlare_s;
// The window depth a flare's point must be behind of the read depth to be seen.
float GL_FlareDrawDepth(const struct lensFlare_s *f, int32_t portalKind);
// Tests the view's flares by reading depth, fades them, draws the visible ones.
void RB_RenderFlares(void);

// ---------------------------------------------------------------- the world buffer
// The back-end table's world-buffer slots.
void GL_FillStaticBufferSlots(rendererBackEnd_t *table);
// Draws the queued items of a buffer batch stage by stage (the generic iterator's form
// for such a batch).
void RB_DrawStaticVBO(void);
void VBO_UnBind(void);
// Deletes the buffer (a new level, the renderer's shutdown).
void VBO_Destroy(void);
// The buffer's generated programs: their numbers, texts and build. A vertex program's
// number from the stage's multitexture mode (0 a single texture, GL_ADD, GL_MODULATE or
// GL_REPLACE), its environment-mapped bundles (bit 0 bundle 0, bit 1 bundle 1) and fog
// (0 none, 1 the eye inside the fog volume, 2 outside); a fragment program's from the
// mode, the alpha-test state bits and fog (0 none, 1 fogged stage, 2 fog only). An
// unknown mode is a drop error.
int32_t R_VBOVertexNumber(int32_t mode, int32_t fogType, int32_t environment);
int32_t R_VBOProgramKey(int32_t mode, uint32_t alphaBits, int32_t fogType);
// buffer holds ARB_TEXT_SIZE bytes.
char *R_VBOVertexProgramText(char *buffer, int32_t mode, int32_t fogType, int32_t environment);
char *R_VBOFragmentProgramText(char *buffer, int32_t mode, uint32_t alphaBits, int32_t fogType);
// The program of a number, made and compiled when it is not there yet; its id.
uint32_t R_VBOVertexProgram(int32_t number, int32_t mode, int32_t fogType, int32_t environment);
uint32_t R_VBOFragmentProgram(int32_t number, int32_t mode, uint32_t alphaBits, int32_t fogType);
// Deletes every generated program (the buffer destroyed, the renderer's shutdown).
void VBO_DeletePrograms(void);
// The forms' world-buffer steps of this build.
void GL_StaticBufferStart(void);
qboolean GL_PrepareStaticShader(shader_t *shader);
qboolean GL_StaticBufferFogs(void);
// At a frame's start: a buffer built to draw through programs is destroyed once the
// programmable path has turned off, so the world draws the ordinary way.
void VBO_CheckPrograms(void);
// The last build made programs for the buffer: it fogs, and draws through them.
bool VBO_BuiltWithPrograms(void);
// Binds the fog programs of the numbers for the batch's fog volume and their parameters.
void RB_VBOSetupFog(int32_t vertexNumber, int32_t fragmentNumber);
enum { VBO_PROGRAM_SLOTS = 65 };
extern uint32_t vboVertexPrograms[VBO_PROGRAM_SLOTS], vboFragmentPrograms[VBO_PROGRAM_SLOTS];
