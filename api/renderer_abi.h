// The renderer's contract with the client and the modules: its interface version, the
// configuration record, the records the modules build for scenes, fonts, tags and marks,
// the table of renderer operations and the table of engine services it is handed. The
// records cross into module memory, so every field keeps its byte place; the two tables
// are bound by slot number, so their order is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/base.h"

// R_GetRefInterface refuses every other version.
#define REF_API_VERSION 8

// A shader, model or skin: an index into the renderer's table of that kind. 0 is the
// default shader, the bad model or the default skin; out-of-range handles resolve to 0.
typedef int32_t rhandle_t;

// The largest picture an image reader hands over, in texels; files that say they are
// larger are refused before anything is decoded.
#define MAX_PICTURE_TEXELS (8192LL * 8192LL)

// The engine's console variable record; the renderer holds pointers to it.
typedef struct cvar_s cvar_t;

// ---------------------------------------------------------------- configuration

// What the renderer and the window layer found out about the device and the mode. The
// client copies it whole to the client game and user-interface modules.
typedef struct {
  char rendererString[1024];    // the graphics device's name
  char vendorString[1024];
  char versionString[1024];     // API and driver version
  char extensionsString[8192];  // space-separated device extensions in use
  int32_t maxTextureSize;       // largest texture side
  int32_t numTextureUnits;
  int32_t colorBits;            // of the presentation surface
  int32_t depthBits;
  int32_t stencilBits;
  int32_t driverKind;           // which driver library the OpenGL build loaded; 0 for Vulkan
  int32_t hardwareClass;        // 4 drops dynamic lights; 3 limits cinematic uploads to 256x256
  int32_t hardwareGamma;        // the display's gamma ramp may be set
  int32_t textureCompression;
  int32_t textureEnvAdd;
  int32_t vidWidth;             // the rendered image, in pixels
  int32_t vidHeight;
  float windowAspect;           // pixel aspect of the video mode
  int32_t displayFrequency;     // Hz, 0 when unknown
  int32_t isFullscreen;
  int32_t stereoEnabled;        // the window takes left and right frames
  int32_t reserved;             // always 0
} rendererConfig_t;
static_assert(sizeof(rendererConfig_t) == 11332, "rendererConfig_t is part of the module ABI");
static_assert(offsetof(rendererConfig_t, vendorString) == 1024 &&
                  offsetof(rendererConfig_t, versionString) == 2048 &&
                  offsetof(rendererConfig_t, extensionsString) == 3072 &&
                  offsetof(rendererConfig_t, maxTextureSize) == 11264 &&
                  offsetof(rendererConfig_t, numTextureUnits) == 11268 &&
                  offsetof(rendererConfig_t, colorBits) == 11272 &&
                  offsetof(rendererConfig_t, depthBits) == 11276 &&
                  offsetof(rendererConfig_t, stencilBits) == 11280 &&
                  offsetof(rendererConfig_t, driverKind) == 11284 &&
                  offsetof(rendererConfig_t, hardwareClass) == 11288 &&
                  offsetof(rendererConfig_t, hardwareGamma) == 11292 &&
                  offsetof(rendererConfig_t, textureCompression) == 11296 &&
                  offsetof(rendererConfig_t, textureEnvAdd) == 11300 &&
                  offsetof(rendererConfig_t, vidWidth) == 11304 &&
                  offsetof(rendererConfig_t, vidHeight) == 11308 &&
                  offsetof(rendererConfig_t, windowAspect) == 11312 &&
                  offsetof(rendererConfig_t, displayFrequency) == 11316 &&
                  offsetof(rendererConfig_t, isFullscreen) == 11320 &&
                  offsetof(rendererConfig_t, stereoEnabled) == 11324 &&
                  offsetof(rendererConfig_t, reserved) == 11328,
              "rendererConfig_t field offsets");

// ---------------------------------------------------------------- scene records

typedef enum {
  RT_MODEL = 0,
  RT_POLY = 1,            // accepted, but a drop error when the scene is drawn
  RT_SPRITE = 2,
  RT_BEAM = 3,
  RT_RAIL_CORE = 4,
  RT_RAIL_RINGS = 5,
  RT_LIGHTNING = 6,
  RT_PORTALSURFACE = 7    // never drawn; marks a portal or mirror
} refEntityType_t;

// Render flags of an entity (refEntity_t.renderFlags).
#define RF_MIRROR_ONLY 0x2         // drawn only in portal and mirror views
#define RF_NOT_IN_PORTALS 0x4      // not drawn in portal and mirror views; first-person entity
#define RF_DEPTH_HACK 0x8          // first-person depth range; skipped while the screen map is drawn
#define RF_CROSSHAIR 0x10          // drawn like the crosshair; no fog lookup for sprites and beams
#define RF_NO_STENCIL_SHADOW 0x40  // no stencil shadow volume
#define RF_LIGHTING_ORIGIN 0x80    // lit at lightOrigin instead of origin
#define RF_PROJECTION_SHADOW 0x100 // flattened onto the ground plane by projection shadows
#define RF_WRAP_FRAMES 0x200       // frame and old frame taken modulo the model's frame count

// One render entity, built by the client game module.
typedef struct {
  int32_t reType;           // refEntityType_t
  int32_t renderFlags;      // RF_*
  rhandle_t model;
  vec3_t lightOrigin;       // with RF_LIGHTING_ORIGIN
  float shadowHeight;       // ground plane of projection shadows
  vec3_t axis[3];           // forward, left, up
  qboolean scaledAxes;      // axis holds scaled, not unit, vectors
  vec3_t origin;            // also where beams, rails and lightning start
  int32_t frame;
  vec3_t prevOrigin;        // where beams end; the point a portal surface shows
  int32_t prevFrame;
  float backLerp;           // 0 shows frame, 1 prevFrame
  int32_t skinIndex;        // skin number inside the model
  rhandle_t skin;           // 0 for none
  rhandle_t shader;         // replaces the model's; the shader of sprites and beams
  uint8_t color[4];         // RGBA for the shaders
  float texCoord[2];        // for the shaders
  // Seconds, or whole milliseconds when the entity was added with the integer-time flag.
  union {
    float seconds;
    int32_t milliseconds;
  } shaderTime;
  float radius;             // sprite radius and fog lookup size
  float rotation;           // sprite rotation in degrees
} refEntity_t;
static_assert(sizeof(refEntity_t) == 140, "refEntity_t is part of the module ABI");
static_assert(offsetof(refEntity_t, model) == 8 && offsetof(refEntity_t, lightOrigin) == 12 &&
                  offsetof(refEntity_t, shadowHeight) == 24 && offsetof(refEntity_t, axis) == 28 &&
                  offsetof(refEntity_t, scaledAxes) == 64 && offsetof(refEntity_t, origin) == 68 &&
                  offsetof(refEntity_t, frame) == 80 && offsetof(refEntity_t, prevOrigin) == 84 &&
                  offsetof(refEntity_t, prevFrame) == 96 && offsetof(refEntity_t, backLerp) == 100 &&
                  offsetof(refEntity_t, skinIndex) == 104 && offsetof(refEntity_t, skin) == 108 &&
                  offsetof(refEntity_t, shader) == 112 && offsetof(refEntity_t, color) == 116 &&
                  offsetof(refEntity_t, texCoord) == 120 &&
                  offsetof(refEntity_t, shaderTime) == 128 && offsetof(refEntity_t, radius) == 132 &&
                  offsetof(refEntity_t, rotation) == 136,
              "refEntity_t field offsets");

// Scene flags (sceneDef_t.flags).
#define RDF_NOWORLDMODEL 0x1  // the scene shows only what was added to it
#define RDF_HYPERSPACE 0x4

// One scene, built by the client modules.
typedef struct {
  int32_t x;                // left edge in pixels of the rendered image
  int32_t y;                // top edge, counted from the top
  int32_t width;
  int32_t height;
  float fovX;               // degrees
  float fovY;
  vec3_t viewOrigin;
  vec3_t viewAxis[3];       // forward, left, up
  int32_t time;             // milliseconds
  int32_t flags;            // RDF_*
  uint8_t areaMask[32];     // a set bit hides the area
  char deformText[8][32];   // texts of the shader deforms text0..text7
} sceneDef_t;
static_assert(sizeof(sceneDef_t) == 368, "sceneDef_t is part of the module ABI");
static_assert(offsetof(sceneDef_t, fovX) == 16 && offsetof(sceneDef_t, viewOrigin) == 24 &&
                  offsetof(sceneDef_t, viewAxis) == 36 && offsetof(sceneDef_t, time) == 72 &&
                  offsetof(sceneDef_t, flags) == 76 && offsetof(sceneDef_t, areaMask) == 80 &&
                  offsetof(sceneDef_t, deformText) == 112,
              "sceneDef_t field offsets");

// One vertex of a polygon added to a scene.
typedef struct {
  vec3_t xyz;               // world coordinates
  float st[2];
  uint8_t color[4];         // RGBA
} polyVertex_t;
static_assert(sizeof(polyVertex_t) == 24, "polyVertex_t is part of the module ABI");
static_assert(offsetof(polyVertex_t, st) == 12 && offsetof(polyVertex_t, color) == 20,
              "polyVertex_t field offsets");

// ---------------------------------------------------------------- fonts, tags, marks

// One glyph of a registered font; also its byte layout in the glyph file.
typedef struct {
  int32_t height;
  int32_t top;              // baseline to top
  int32_t bottom;           // baseline to bottom
  int32_t pitch;            // row pitch of the glyph bitmap
  int32_t xSkip;            // horizontal advance
  int32_t imageWidth;       // size of the glyph's rectangle in its texture
  int32_t imageHeight;
  float s;                  // texture rectangle
  float t;
  float s2;
  float t2;
  rhandle_t glyph;          // shader of the glyph's texture, set at registration
  char shaderName[32];
} glyph_t;
static_assert(sizeof(glyph_t) == 80, "glyph_t is part of the module ABI");
static_assert(offsetof(glyph_t, s) == 28 && offsetof(glyph_t, glyph) == 44 &&
                  offsetof(glyph_t, shaderName) == 48,
              "glyph_t field offsets");

#define GLYPHS_PER_FONT 256

// A registered font, indexed by character code; the glyph file has the same layout.
typedef struct {
  glyph_t glyphs[GLYPHS_PER_FONT];
  float glyphScale;
  char name[64];            // after registration: the glyph file's path
} fontGlyphs_t;
static_assert(sizeof(fontGlyphs_t) == 20548, "fontGlyphs_t is part of the module ABI");
static_assert(offsetof(fontGlyphs_t, glyphScale) == 20480 &&
                  offsetof(fontGlyphs_t, name) == 20484,
              "fontGlyphs_t field offsets");

// Where a model's tag lies between two frames.
typedef struct {
  vec3_t origin;
  vec3_t axis[3];
} tagOrientation_t;
static_assert(sizeof(tagOrientation_t) == 48, "tagOrientation_t is part of the module ABI");
static_assert(offsetof(tagOrientation_t, axis) == 12, "tagOrientation_t field offsets");

// One fragment of a mark: a run of points in the caller's point buffer.
typedef struct {
  int32_t firstPoint;       // index in points, not floats
  int32_t numPoints;
} markFragmentSpan_t;
static_assert(sizeof(markFragmentSpan_t) == 8, "markFragmentSpan_t is part of the module ABI");
static_assert(offsetof(markFragmentSpan_t, numPoints) == 4, "markFragmentSpan_t field offsets");

// ---------------------------------------------------------------- renderer operations

// The 38 operations R_GetRefInterface hands out, in slot order.
typedef struct {
  void (*Shutdown)(int32_t code);                                         // 0
  void (*StartRegistration)(rendererConfig_t *config);                    // 1
  rhandle_t (*RegisterModel)(const char *name);                           // 2
  rhandle_t (*RegisterSkin)(const char *name);                            // 3
  rhandle_t (*RegisterShader)(const char *name);                          // 4
  rhandle_t (*RegisterShaderNoMip)(const char *name);                     // 5
  void (*LoadWorldMap)(const char *name);                                 // 6
  void (*SetExternalVis)(const byte *vis);                                // 7
  void (*FinishRegistration)(void);                                       // 8
  void (*StartScene)(void);                                               // 9
  void (*AddRefEntityToScene)(const refEntity_t *ent, qboolean intShaderTime);  // 10
  void (*AddPolyToScene)(rhandle_t shader, int32_t numVerts, const polyVertex_t *verts,
                         int32_t numPolys);                               // 11
  qboolean (*SampleLightAtPoint)(const vec3_t point, vec3_t ambientLight,
                                 vec3_t directedLight, vec3_t lightDir);  // 12
  void (*AddLightToScene)(const vec3_t origin, float intensity, float r, float g,
                          float b);                                       // 13
  void (*AddAdditiveLightToScene)(const vec3_t origin, float intensity, float r, float g,
                                  float b);                               // 14
  void (*AddLinearLightToScene)(const vec3_t start, const vec3_t end, float intensity,
                                float r, float g, float b);               // 15
  void (*RenderScene)(const sceneDef_t *scene);                           // 16
  void (*SetDrawColor)(const float *rgba);                                // 17: null is opaque white
  void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2,
                         float t2, rhandle_t shader);                     // 18
  void (*StretchRaw)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                     const byte *data, int32_t client, qboolean dirty);   // 19
  void (*UploadCinematic)(int32_t w, int32_t h, int32_t cols, int32_t rows, const byte *data,
                          int32_t client, qboolean dirty);                // 20
  void (*BeginFrame)(int32_t stereoFrame);                                // 21: 0 mono, 1 left, 2 right
  void (*EndFrame)(int32_t *frontEndMsec, int32_t *backEndMsec);          // 22: either may be null
  int32_t (*BuildMarkFragments)(int32_t numPoints, const vec3_t *points,
                                const vec3_t projection, int32_t maxPoints,
                                vec3_t *pointBuffer, int32_t maxFragments,
                                markFragmentSpan_t *fragments);           // 23
  qboolean (*InterpolateTag)(tagOrientation_t *tag, rhandle_t model, int32_t startFrame,
                             int32_t endFrame, float fraction,
                             const char *tagName);                        // 24
  void (*GetModelBounds)(rhandle_t model, vec3_t mins, vec3_t maxs);      // 25
  void (*RegisterFont)(const char *fontName, int32_t pointSize, fontGlyphs_t *font);  // 26
  void (*RemapShader)(const char *oldShader, const char *newShader,
                      const char *timeOffset);                            // 27
  qboolean (*NextEntityToken)(char *buffer, int32_t size);                // 28
  qboolean (*PointInPVS)(const vec3_t p1, const vec3_t p2);               // 29
  void (*CaptureVideoFrame)(int32_t width, int32_t height, byte *captureBuffer,
                            byte *encodeBuffer, qboolean motionJpeg);     // 30
  void (*DiscardFrame)(void);                                             // 31
  void (*QueuePostProcess)(void);                                         // 32: may be null
  void (*ReapplyGamma)(void);                                             // 33
  qboolean (*CanMinimizeWindow)(void);                                    // 34
  const rendererConfig_t *(*GetRendererConfig)(void);                     // 35
  void (*AllowVertexLighting)(qboolean allowed);                          // 36
  void (*WaitDeviceIdle)(void);                                           // 37
} rendererExports_t;
static_assert(sizeof(rendererExports_t) == 38 * sizeof(void *), "rendererExports_t has 38 slots");
static_assert(offsetof(rendererExports_t, AddRefEntityToScene) == 10 * sizeof(void *) &&
                  offsetof(rendererExports_t, RenderScene) == 16 * sizeof(void *) &&
                  offsetof(rendererExports_t, BuildMarkFragments) == 23 * sizeof(void *) &&
                  offsetof(rendererExports_t, RegisterFont) == 26 * sizeof(void *) &&
                  offsetof(rendererExports_t, GetRendererConfig) == 35 * sizeof(void *) &&
                  offsetof(rendererExports_t, WaitDeviceIdle) == 37 * sizeof(void *),
              "rendererExports_t slot order");

// ---------------------------------------------------------------- engine services

// What the Vulkan loader hands back for an entry-point name.
typedef void (*rvkVoidFunction_t)(void);

// The 56 services the client hands the renderer, in slot order. The OpenGL program
// fills slots 0..51 and leaves 52..55 null. Enumerated engine arguments travel as
// int32: the hunk preference (1 low end), the range validator (1 float, 2 integer) and
// the command-buffer mode (2 append).
typedef struct {
  // Level 1 only with developer output, 2 warning, 3 error, anything else plain.
  void (*Print)(int32_t level, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));                              // 0
  // Never returns; not marked so, since the mark would not match Com_Error's type.
  void (*Error)(int32_t level, const char *fmt, ...)
      __attribute__((format(printf, 2, 3)));                              // 1
  int32_t (*Milliseconds)(void);                                          // 2: scaled by timescale
  int64_t (*Microseconds)(void);                                          // 3
  void *(*Hunk_Alloc)(int32_t size, int32_t preference);                  // 4
  void *(*Hunk_AllocateTempMemory)(int32_t size);                         // 5
  void (*Hunk_FreeTempMemory)(void *block);                               // 6
  void *(*Malloc)(int32_t size);                                          // 7: zone, renderer's tag
  void (*Free)(void *block);                                              // 8
  void (*FreeAll)(void);                                                  // 9: every block of slot 7
  cvar_t *(*Cvar_Get)(const char *name, const char *value, uint32_t flags);  // 10
  void (*Cvar_Set)(const char *name, const char *value);                  // 11
  void (*Cvar_SetValue)(const char *name, float value);                   // 12
  void (*Cvar_CheckRange)(cvar_t *cv, const char *minValue, const char *maxValue,
                          int32_t validator);                             // 13
  void (*Cvar_SetDescription)(cvar_t *cv, const char *description);       // 14
  void (*Cvar_SetGroup)(cvar_t *cv, int32_t group);                       // 15
  int32_t (*Cvar_CheckGroup)(int32_t group);                              // 16
  void (*Cvar_ResetGroup)(int32_t group, bool resetModifiedFlags);        // 17
  void (*Cvar_VariableStringBuffer)(const char *name, char *buffer, int32_t size);  // 18
  const char *(*Cvar_VariableString)(const char *name);                   // 19
  int32_t (*Cvar_VariableIntegerValue)(const char *name);                 // 20
  void (*Cmd_AddCommand)(const char *name, void (*function)(void));       // 21
  void (*Cmd_RemoveCommand)(const char *name);                            // 22
  int32_t (*Cmd_Argc)(void);                                              // 23
  const char *(*Cmd_Argv)(int32_t arg);                                   // 24
  void (*Cbuf_ExecuteText)(int32_t mode, const char *text);               // 25
  const byte *(*CM_PVSForCluster)(int32_t cluster);                       // 26
  void (*CM_DebugDrawSurfaces)(void (*drawPoly)(int32_t color, int32_t numPoints,
                                                float *points));          // 27
  int32_t (*FS_ReadFile)(const char *qpath, void **buffer);               // 28
  void (*FS_FreeFile)(void *buffer);                                      // 29
  char **(*FS_ListFiles)(const char *directory, const char *extension,
                         int32_t *numFiles);                              // 30
  void (*FS_FreeFileList)(char **list);                                   // 31
  // True when every byte reached the file.
  bool (*FS_WriteFile)(const char *qpath, const void *buffer, int32_t size);  // 32
  bool (*FS_FileExists)(const char *qpath);                               // 33
  void (*CIN_UploadCinematic)(int32_t handle);                            // 34
  int32_t (*CIN_PlayCinematic)(const char *name, int32_t x, int32_t y, int32_t w, int32_t h,
                               int32_t flags);                            // 35: -1 on failure
  int32_t (*CIN_RunCinematic)(int32_t handle);                            // 36: play state
  void (*CL_WriteAviVideoFrame)(const byte *buffer, int32_t size);        // 37
  int32_t (*JPG_SaveToBuffer)(byte *buffer, int32_t bufferSize, int32_t quality,
                              int32_t width, int32_t height, byte *image,
                              int32_t padding);                           // 38: bytes written
  // True when the compressed image reached the file.
  bool (*JPG_SaveFile)(const char *filename, int32_t quality, int32_t width, int32_t height,
                       byte *image, int32_t padding);                     // 39
  void (*LoadJPG)(const char *filename, byte **pic, int32_t *width, int32_t *height);  // 40
  bool (*CL_WindowMinimized)(void);                                       // 41
  void (*CL_SetScreenScale)(float scale, int32_t width, int32_t height);  // 42
  void (*Sys_SetClipboardBitmap)(const byte *bitmap, int32_t length);     // 43
  bool (*Sys_IsLowMemory)(void);                                          // 44
  int32_t (*Com_RealTime)(qtime_t *qtime);                                // 45
  void (*GLW_StartOpenGL)(rendererConfig_t *config);                      // 46
  void (*GLW_ShutdownOpenGL)(qboolean unloadDriver);                      // 47
  void (*GLimp_EndFrame)(void);                                           // 48
  bool (*GLW_SaveGammaRamp)(rendererConfig_t *config);                    // 49
  void (*GLW_SetGammaRamp)(const byte *red, const byte *green, const byte *blue);  // 50: 256 each
  void *(*GLW_GetProcAddress)(const char *name);                          // 51
  void (*GLW_StartVulkan)(rendererConfig_t *config);                      // 52
  void (*GLW_ShutdownVulkan)(qboolean unloadLoader);                      // 53
  // The instance is a VkInstance or null.
  rvkVoidFunction_t (*GLW_VkGetInstanceProcAddr)(void *instance, const char *name);  // 54
  // Stores the VkSurfaceKHR handle's 64 bits.
  bool (*GLW_CreateVulkanSurface)(void *instance, uint64_t *surface);     // 55
} rendererImports_t;
static_assert(sizeof(rendererImports_t) == 56 * sizeof(void *), "rendererImports_t has 56 slots");
static_assert(offsetof(rendererImports_t, Cvar_Get) == 10 * sizeof(void *) &&
                  offsetof(rendererImports_t, Cmd_AddCommand) == 21 * sizeof(void *) &&
                  offsetof(rendererImports_t, FS_ReadFile) == 28 * sizeof(void *) &&
                  offsetof(rendererImports_t, CL_SetScreenScale) == 42 * sizeof(void *) &&
                  offsetof(rendererImports_t, Com_RealTime) == 45 * sizeof(void *) &&
                  offsetof(rendererImports_t, GLW_SaveGammaRamp) == 49 * sizeof(void *) &&
                  offsetof(rendererImports_t, GLW_StartVulkan) == 52 * sizeof(void *) &&
                  offsetof(rendererImports_t, GLW_CreateVulkanSurface) == 55 * sizeof(void *),
              "rendererImports_t slot order");

