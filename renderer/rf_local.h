// What the renderer front end's files share: its copy of the engine services, its
// settings, the per-frame data, the render command records, the front end's record
// (tr) and the back end's frame record (backEnd).
#pragma once

#include <cstdint>

#include "api/renderer_abi.h"
#include "common/core/shared.h"
#include "renderer/backend.h"
#include "renderer/renderer.h"

// The engine's cvar record: the renderer reads its values through the pointers slot 10
// hands back.
#include "common/core/common.h"

extern rendererImports_t ri;
extern rendererBackEnd_t be;

// Print levels of import slot 0 and error levels of slot 1.
enum { PRINT_ALL = 0, PRINT_DEVELOPER = 1, PRINT_WARNING = 2, PRINT_ERROR = 3 };

// ---------------------------------------------------------------- limits
#define MAX_REFENTITIES 4095
#define WORLD_ENTITY_NUM 4095
#define MAX_DLIGHTS 64
#define MAX_DRAWSURFS 0x20000
// The sort key keeps 5 bits of fog number; fogs above it draw unfogged.
#define MAX_SORTED_FOGS 31
#define MAX_RENDER_COMMANDS 0x80000
#define FUNCTABLE_SIZE 1024
#define FUNCTABLE_MASK (FUNCTABLE_SIZE - 1)
#define SHADER_MAX_VERTEXES 1000
#define SHADER_MAX_INDEXES 6000
#define MAX_SHADERS 16384
#define NUM_BATCH_BUNDLES 3

// ---------------------------------------------------------------- shaders
typedef enum { GF_NONE, GF_SIN, GF_SQUARE, GF_TRIANGLE, GF_SAWTOOTH, GF_INVERSE_SAWTOOTH,
               GF_NOISE } genFunc_t;

typedef struct {
  float base, amplitude, phase, frequency;
  genFunc_t func;
} waveForm_t;

#define MAX_SHADER_DEFORMS 3
#define MAX_SHADER_STAGES 8

typedef struct {
  int32_t deformation;  // 0 none, 1 wave, 2 normal, 3 bulge, 4 move, 5 projection shadow,
                        // 6 autosprite, 7 autosprite2, 8..15 text0..text7
  vec3_t moveVector;
  waveForm_t deformationWave;
  float deformationSpread;
  float bulgeWidth, bulgeHeight, bulgeSpeed;
} deform_t;

struct image_s;
struct shaderStage_s;

typedef struct shader_s {
  char name[64];               // without extension
  int32_t lightmapSearchIndex; // the index it was asked for; part of the cache key
  int32_t lightmapIndex;       // in use: 0.. a lightmap, -1 none, -2 white, -3 vertex, -4 2D
  int32_t index;               // the handle
  int32_t sortedIndex;         // bits 18 and up of the sort keys
  float sort;
  int32_t defaultShader;
  int32_t explicitlyDefined;
  int32_t surfaceFlags;
  int32_t contentFlags;
  int32_t entityMergable;
  int32_t isSky;
  float cloudHeight;
  struct image_s *outerBox[6];  // rt, bk, lf, ft, up, dn
  struct image_s *innerBox[6];
  vec3_t fogColor;
  float fogDistance;
  float portalRange;
  int32_t multitextureEnv;
  int32_t cullType;  // 0 front, 1 back, 2 none
  int32_t polygonOffset;
  byte imageFlags;   // 1 no mipmaps, 2 no picmip, 8 no vertex-light collapse
  int32_t fogPass;
  int32_t usesNormals;
  int32_t usesLightmapCoords;
  int32_t numDeforms;
  deform_t deforms[MAX_SHADER_DEFORMS];
  int32_t stageCount;
  struct shaderStage_s *stages[MAX_SHADER_STAGES];
  int32_t dlightStage, dlightBundle;
  int32_t fogPipelines;
  uint32_t vertexInputs;
  int32_t hasScreenMap;
  void (*stageIterator)(void);
  double clampTime;
  double timeOffset;
  struct shader_s *remappedShader;
  struct shader_s *next;
  float lightmapTileOffset[2];  // where the surface's lightmap sits in a merged atlas
  // The static world buffer: whether the shader's surfaces are prebuilt, the bytes a
  // vertex takes beyond position and normal, its region's offsets in the buffer
  // (indexes, positions, normals; -1 until placed) and its counts.
  int32_t vboStatic;
  int32_t vboExtraBytes;
  int32_t vboIndexOffset, vboPositionOffset, vboNormalOffset;
  int32_t vboIndexTotal, vboVertexTotal;
  int32_t vboIndexesWritten, vboVertexesWritten;
} shader_t;

shader_t *R_GetShaderByHandle(rhandle_t handle);
void R_InitShaderSystem(void);
// The font cache, emptied at every start and shutdown.
void R_InitFonts(void);
void R_ResetFonts(void);

// ---------------------------------------------------------------- scene records
enum { SURF_POLY = 5 };

typedef struct drawSurf_s {
  uint32_t sort;
  void *surface;
} drawSurf_t;

typedef struct litSurf_s {
  uint32_t sort;
  void *surface;
  struct litSurf_s *next;
} litSurf_t;

typedef struct {
  vec3_t origin;
  vec3_t origin2;       // end point of a linear light
  vec3_t color;
  float radius;
  vec3_t transformed;   // origin in the current entity's space
  vec3_t transformed2;
  int32_t additive;
  int32_t linear;
  litSurf_t *head;
  litSurf_t *tail;
} sceneLight_t;

typedef struct {
  refEntity_t e;
  int32_t needDlights;
  int32_t lightingCalculated;
  vec3_t lightDir;
  vec3_t ambientLight;
  byte ambientLightRGBA[4];
  vec3_t directedLight;
  vec3_t shadowLightDir;
  int32_t intShaderTime;
} sceneEntity_t;

typedef struct {
  int32_t surfaceType;  // SURF_POLY
  rhandle_t hShader;
  int32_t fogIndex;
  int32_t numVerts;
  polyVertex_t *verts;
} scenePoly_t;

typedef struct {
  byte cmds[MAX_RENDER_COMMANDS];
  int32_t used;
} renderCmdBuffer_t;

typedef struct {
  drawSurf_t drawSurfs[MAX_DRAWSURFS];
  litSurf_t litSurfs[MAX_DRAWSURFS];
  sceneLight_t lights[MAX_DLIGHTS];
  sceneEntity_t entities[MAX_REFENTITIES];
  scenePoly_t *polys;
  polyVertex_t *polyVerts;
  renderCmdBuffer_t commands;
} frameData_t;

// The scene being rendered, copied whole into every draw-view command.
typedef struct {
  int32_t x, y, width, height;
  float fovX, fovY;
  vec3_t viewOrigin;
  vec3_t viewAxis[3];
  int32_t stereoFrame;
  int32_t time;
  int32_t flags;
  byte areaMask[32];
  int32_t areaMaskModified;
  double floatTime;
  char text[8][32];
  int32_t numEntities;
  sceneEntity_t *entities;
  int32_t numLights;
  sceneLight_t *lights;
  int32_t numPolys;
  scenePoly_t *polys;
  int32_t numDrawSurfs;
  drawSurf_t *drawSurfs;
  int32_t numLitSurfs;
  litSurf_t *litSurfs;
  int32_t switchRenderPass;  // after this view the executor begins the main pass
  int32_t needScreenMap;     // the frame begins with the screen-map pass
} renderDef_t;

typedef struct {
  vec3_t origin;
  vec3_t axis[3];
} viewOrientation_t;

// An orientation: origin, axes (forward, left, up), the view origin in this frame and
// the model-view matrix (column-major: [c * 4 + r]).
typedef struct {
  vec3_t origin;
  vec3_t axis[3];
  vec3_t viewOrigin;
  float modelMatrix[16];
} coordFrame_t;

// A fog volume of the world; index 0 stands for no fog.
typedef struct {
  int32_t brushNumber;
  float bounds[2][3];
  byte colorBytes[4];
  float color[4];
  float tcScale;
  vec3_t parmsColor;
  float parmsDistance;
  int32_t hasSurface;
  float surface[4];  // normal and distance of the visible side, facing out of the fog
} worldFog_t;

// The first world fog volume from 1 up that a box overlaps, or 0. Touching counts when
// inclusive is set. Fogs past what the sort key holds are never found: whatever lies in
// them draws unfogged, as the world's own surfaces of those fogs do.
int32_t R_FogNumForBounds(const vec3_t mins, const vec3_t maxs, qboolean inclusive);
// The same for the cube of half-size radius around a point (touching does not count),
// and 0 in a scene without the world.
int32_t R_FogNumForSphere(const vec3_t centre, float radius);

// One view's parameters, as far as the scene step sets them.
typedef struct {
  viewOrientation_t orientation;
  vec3_t pvsOrigin;
  int32_t viewport[4];   // x, y from the bottom left, width, height
  int32_t scissor[4];
  float fovX, fovY;
  int32_t stereoFrame;
  int32_t frameSceneNum;
  int32_t frameCount;
  float zFar;
  int32_t numLights;
  sceneLight_t *lights;
  int32_t isMirror;      // the view shows a mirror: culled faces and sprite sides swap
  // Set up by the view step.
  coordFrame_t world;    // the world as seen from the viewer
  int32_t portalKind;    // 0 main view, 1 portal view, 2 mirror view
  plane_t portalPlane;   // the clipping plane of a portal or mirror view
  float projectionMatrix[16];
  plane_t frustum[5];    // four sides, then the near plane
  vec3_t visBounds[2];   // of the visible world leaves
} viewParms_t;

// ---------------------------------------------------------------- render commands
typedef enum {
  RC_END = 0,
  RC_COLOR = 1,
  RC_STRETCH_PIC = 2,
  RC_DRAW_VIEW = 3,
  RC_BEGIN_FRAME = 4,
  RC_PRESENT = 5,
  RC_POST_PROCESS = 6,
  RC_SKIP = 7,
  RC_CLEAR_DEPTH = 8,
  RC_CLEAR_COLOR = 9,
  // Records only the OpenGL build queues; its back end runs them (DeviceCommand).
  RC_COLOR_MASK = 10,
  RC_CLEAR_COLOR_FLAGS = 11
} renderCmdId_t;

typedef struct {
  int32_t commandId;
  float color[4];
} colorCommand_t;

typedef struct {
  int32_t commandId;
  shader_t *shader;
  float x, y, w, h;
  float s1, t1, s2, t2;
} stretchPicCommand_t;

typedef struct {
  int32_t commandId;
  renderDef_t refdef;
  viewParms_t viewParms;
  drawSurf_t *drawSurfs;
  int32_t numDrawSurfs;
} drawViewCommand_t;

typedef struct {
  int32_t commandId;
  int32_t buffer;  // 0 mono, 17 left eye, 18 right eye
} beginFrameCommand_t;

typedef struct {
  int32_t commandId;
} plainCommand_t;

typedef struct {
  int32_t commandId;
  int32_t ignored[4];
} skipCommand_t;

typedef struct {
  int32_t commandId;  // RC_COLOR_MASK
  byte rgba[4];       // 1 writes the channel, 0 masks it
} colorMaskCommand_t;

typedef struct {
  int32_t commandId;  // RC_CLEAR_COLOR_FLAGS
  int32_t fullViewport;
  int32_t bothStereoBuffers;
  int32_t resetColorMask;
} clearColorFlagsCommand_t;

// ---------------------------------------------------------------- the batch
// Every drawn surface passes through this one batch (renderer/rf_tess.h has its
// operations). xyz holds twice the vertexes so the normals display fits behind them.
typedef struct {
  byte colors[NUM_BATCH_BUNDLES][SHADER_MAX_VERTEXES][4];       // per bundle of the stage
  float texcoords[NUM_BATCH_BUNDLES][SHADER_MAX_VERTEXES][2];
  float (*texcoordPtr[NUM_BATCH_BUNDLES])[2];                  // what the back end reads
} stageVars_t;

typedef struct tessBatch_s {
  uint32_t indexes[SHADER_MAX_INDEXES];
  float xyz[SHADER_MAX_VERTEXES * 2][4];
  float normal[SHADER_MAX_VERTEXES][4];
  float st[SHADER_MAX_VERTEXES][2];          // surface texture coordinates
  float lightSt[SHADER_MAX_VERTEXES][2];     // lightmap coordinates
  float zeroSt[SHADER_MAX_VERTEXES][2];      // always zero
  // The vertex colours; twice the vertexes for the normals display and shadow volumes,
  // which write a colour for each of 2n positions.
  byte color[SHADER_MAX_VERTEXES * 2][4];
  int32_t vertexDlightBits[SHADER_MAX_VERTEXES];
  stageVars_t svars;
  byte constantColor255[SHADER_MAX_VERTEXES][4];  // opaque white for stages that want it
  int32_t vboMark;         // non-zero while queued static-buffer items are drawn
  int32_t currentStage;
  int32_t allowVBO;
  shader_t *shader;
  double shaderTime;
  int32_t fogNum;
  int32_t dlightBits;
  int32_t numIndexes;
  int32_t numVertexes;
  const sceneLight_t *light;  // the light of a light pass
  int32_t dlightPass;
  int32_t dlightUpdateParams;
  int32_t depthRange;
  int32_t numPasses;
  struct shaderStage_s **xstages;
  int32_t surfType;  // the OpenGL build's: the kind of the surface being lit (SF_*)
} tessBatch_t;

extern tessBatch_t tess;

void RB_BeginSurface(shader_t *shader, int fogNum);
void RB_EndSurface(void);
void RB_AddStretchQuad(float x, float y, float w, float h, float s1, float t1, float s2,
                       float t2, const byte color[4]);

// ---------------------------------------------------------------- front-end record
typedef struct {
  int32_t c_leafs;
  int32_t c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
  int32_t c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
  int32_t c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
  int32_t c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
  int32_t c_dlightSurfaces, c_dlightSurfacesCulled;
  int32_t c_texelsBound;
} frontEndCounters_t;

typedef struct {
  int32_t c_surfaces;
  int32_t c_shaders;
  int32_t c_vertexes;
  int32_t c_indexes;
  int32_t c_totalIndexes;
  int32_t c_dlightVertexes;
  int32_t c_dlightIndexes;
  int32_t c_dlightIndexesCulled;  // the OpenGL light pass's triangles outside the light
  int32_t c_flareAdds, c_flareTests, c_flareRenders;
  int32_t msec;
} backEndCounters_t;

// What outlives a restart of the front end: the start-up clears tr, not this.
typedef struct {
  qboolean registered;
  qboolean inited;
  qboolean vertexLightingAllowed;
  int32_t backEndStartTime;
  qboolean hardwareGammaCapable;  // what the window layer reported, before r_ignorehwgamma
  int32_t windowWidth, windowHeight;
  int32_t captureWidth, captureHeight;
  frameData_t *frame;
  int32_t maxPolys, maxPolyVerts;
} rendererLife_t;

extern rendererLife_t rl;

typedef struct {
  int32_t frameCount;
  int32_t frameSceneNum;
  int32_t sceneCount;           // every scene since start
  int32_t frontEndMsec;
  int32_t lastRenderCommand;    // RC_BEGIN_FRAME right after the frame's first record
  drawViewCommand_t *firstDrawView;
  int32_t numDrawViews;
  qboolean screenMapNeeded;
  // A shader of this start samples the screen map: the OpenGL back end copies it after
  // every frame's first scene view.
  qboolean screenMapUsed;
  int32_t viewCluster;
  const void *world;            // the loaded world; none until the world loader lands
  const worldFog_t *fogs;       // the world's fog volumes (0 is none); none without a world
  int32_t numFogs;
  float lightmapScale[2];       // the merged lightmap atlas scale (s, t)
  char worldBaseName[64];       // the world's name without folder and extension

  renderDef_t refdef;
  viewParms_t viewParms;

  // Scene counters of the frame.
  int32_t numEntities, firstSceneEntity;
  int32_t numLights, firstSceneLight;
  int32_t numPolys, firstScenePoly;
  int32_t numPolyVerts;
  int32_t numDrawSurfs, numLitSurfs;
  qboolean drawSurfsDropped;    // the frame's surfaces reached the array's end

  shader_t *shaders[MAX_SHADERS];        // creation order: a handle is an index
  shader_t *sortedShaders[MAX_SHADERS];  // draw order: the sortedIndex of each
  int32_t numShaders;
  shader_t *defaultShader;
  shader_t *whiteShader;
  shader_t *shadowShader;
  shader_t *cinematicShader;
  shader_t *projectionShadowShader;
  shader_t *flareShader;
  shader_t *sunShader;
  int32_t numLightmaps;                  // of the loaded world; lightmap indexes below it
  qboolean mapLoading;                   // a world is being loaded

  byte gammaTable[256];         // software gamma of captures
  int32_t overbrightBits;

  frontEndCounters_t pc;
} trGlobals_t;

extern trGlobals_t tr;
extern rendererConfig_t glConfig;

// The captures the present command runs.
enum {
  CAPTURE_TGA = 0x1,
  CAPTURE_JPEG = 0x2,
  CAPTURE_BMP = 0x4,
  CAPTURE_CLIPBOARD = 0x8,
  CAPTURE_VIDEO = 0x10,
  // A level shot: read from the next frame as screenshots are, since outside a frame
  // the picture may no longer be there to read.
  CAPTURE_LEVELSHOT = 0x20
};
enum { SHOT_TGA, SHOT_JPEG, SHOT_BMP, SHOT_KINDS };

typedef struct {
  int32_t width, height;
  byte *captureBuffer;
  byte *encodeBuffer;
  qboolean motionJpeg;
} videoCapture_t;

typedef struct {
  renderDef_t refdef;
  viewParms_t viewParms;
  coordFrame_t ori;                // the orientation surfaces are drawn in
  sceneEntity_t *currentEntity;    // null when none; &worldEntity for the world
  sceneEntity_t worldEntity;
  qboolean projection2D;
  byte color2D[4];
  int32_t depthRange;           // the frame slot's mode; 4 leaves it unset
  qboolean frameBegun;          // the back end began a frame not ended yet
  qboolean doneSurfaces;        // a 3D view was drawn this frame
  qboolean doneBloom;
  qboolean donePostProcess;
  qboolean doneScreenMap;
  qboolean screenMapPass;       // the frame began with the screen-map pass
  qboolean isHyperspace;        // the view drew the hyperspace quad
  qboolean discard;
  int32_t startTime;
  int32_t backEndMsec;

  int32_t captureBits;
  char captureName[SHOT_KINDS][260];
  qboolean captureSilent[SHOT_KINDS];
  videoCapture_t video;

  backEndCounters_t pc;
} backEndState_t;

extern backEndState_t backEnd;

// ---------------------------------------------------------------- settings
extern cvar_t *r_fullbright, *r_overBrightBits, *r_mapOverBrightBits, *r_intensity,
    *r_singleShader, *r_defaultImage, *r_simpleMipMaps, *r_vertexLight, *r_picmip, *r_nomip,
    *r_neatsky, *r_roundImagesDown, *r_colorMipLevels, *r_detailtextures, *r_texturebits,
    *r_mergeLightmaps, *r_vbo, *r_mapGreyScale, *r_subdivisions, *r_maxpolys,
    *r_maxpolyverts, *r_lodCurveError, *r_lodbias, *r_flares, *r_znear, *r_zproj,
    *r_stereoSeparation, *r_ignoreGLErrors, *r_fastsky, *r_drawSun, *r_dynamiclight,
    *r_dlightMode, *r_dlightScale, *r_dlightIntensity, *r_dlightSaturation, *r_dlightBacks,
    *r_finish, *r_textureMode, *r_gamma, *r_facePlaneCull, *r_railWidth, *r_railCoreWidth,
    *r_railSegmentLength, *r_ambientScale, *r_directedScale, *r_greyscale, *r_dither,
    *r_presentBits, *r_showImages, *r_debuglight, *r_debugSort, *r_printShaders,
    *r_saveFontData, *r_nocurves, *r_drawworld, *r_lightmap, *r_portalOnly, *r_flareSize,
    *r_flareFade, *r_flareCoeff, *r_skipBackEnd, *r_lodscale, *r_norefresh, *r_drawentities,
    *r_nocull, *r_novis, *r_showcluster, *r_speeds, *r_debugSurface, *r_nobind, *r_showtris,
    *r_shownormals, *r_clear, *r_offsetfactor, *r_offsetunits, *r_drawBuffer, *r_lockpvs,
    *r_noportals, *cg_shadows, *r_marksOnTriangleMeshes, *r_aviMotionJpegQuality,
    *r_screenshotJpegQuality, *r_allowExtensions, *r_ext_compressed_textures,
    *r_ext_multitexture, *r_ext_compiled_vertex_array, *r_ext_texture_env_add,
    *r_ext_texture_filter_anisotropic, *r_ext_max_anisotropy, *r_stencilbits,
    *r_ignorehwgamma, *r_showsky, *r_device, *r_fbo, *r_hdr, *r_bloom, *r_bloom_threshold,
    *r_bloom_intensity, *r_ext_multisample, *r_ext_supersample, *r_ext_alpha_to_coverage,
    *r_renderWidth, *r_renderHeight, *r_renderScale;

// ---------------------------------------------------------------- wave tables
extern float tr_sinTable[FUNCTABLE_SIZE];
extern float tr_squareTable[FUNCTABLE_SIZE];
extern float tr_triangleTable[FUNCTABLE_SIZE];
extern float tr_sawToothTable[FUNCTABLE_SIZE];
extern float tr_inverseSawToothTable[FUNCTABLE_SIZE];
void R_BuildWaveTables(void);

// ---------------------------------------------------------------- the device-specific forms
// The front-end operations that depend on the device's build. The entry and the life
// cycle take them from here, so another build replaces them in this one place.
// A setting as the renderer registers it.
typedef struct {
  cvar_t **var;
  const char *name;
  const char *value;  // in a build's own table, null: the build has no such setting
  unsigned flags;
  cvarValidator_t validator;
  const char *minValue;
  const char *maxValue;
  const char *help;
} rendererSetting_t;

typedef struct rendererForms_s {
  void (*StartDevice)(void);              // window, device, gamma and device information
  void (*StopDevice)(int32_t code);       // destroys what the shutdown code says
  void (*FinishRegistration)(void);
  void (*RenderScene)(const sceneDef_t *scene);
  void (*SetDrawColor)(const float *rgba);
  void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2,
                         float t2, rhandle_t shader);
  void (*StretchRaw)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                     const byte *data, int32_t client, qboolean dirty);
  void (*UploadCinematic)(int32_t w, int32_t h, int32_t cols, int32_t rows, const byte *data,
                          int32_t client, qboolean dirty);
  void (*BeginFrame)(int32_t stereoFrame);
  void (*EndFrame)(int32_t *frontEndMsec, int32_t *backEndMsec);
  void (*QueuePostProcess)(void);
  qboolean (*CanMinimizeWindow)(void);
  void (*WaitDeviceIdle)(void);
  void (*QueueDrawViewCommand)(drawSurf_t *drawSurfs, int32_t numDrawSurfs);
  void (*ExecuteRenderCommands)(const void *data);
  // What another build adds; null or 0 in the Vulkan build's forms.
  void (*GfxInfo)(void);  // the "gfxinfo" report, in place of the Vulkan one and "vkinfo"
  void (*InitDone)(void);  // the last step of the start, after fonts
  // The build's settings: a row naming one of the front end's replaces its default,
  // flags and range (a null value leaves it out); other rows are the build's own,
  // registered after the front end's.
  const rendererSetting_t *settings;
  int32_t numSettings;
  qboolean keepsOldDevice;  // a shutdown with code 0 keeps the device however long it ran
  const struct shaderDeviceSteps_s *shaderSteps;  // null: the Vulkan build's
  // Null in the Vulkan build. The image overview in place of the front end's (which it
  // may call); a merged lightmap atlas filled; the "r_showtris" and "r_shownormals"
  // overlays of a batch's end in place of the front end's pipelines.
  void (*ShowImages)(void);
  void (*LightmapAtlasDone)(int32_t atlas, const struct image_s *image);
  void (*BatchOverlays)(void);
  // The screen map is copied from the frame after its first scene view: scenes are
  // never queued a second time for it.
  qboolean screenMapFromFrame;
  // Null in the Vulkan build: a shadow-shader batch's stencil volume.
  void (*ShadowVolume)(void);
  // Flares are tested by reading the depth buffer in the same frame: no device slots
  // are needed for them.
  qboolean readsFlareDepth;
  // The world buffer holds no fog coordinates for this build's fixed-function fog pass,
  // nor geometry for its lit-surface pass: such batches draw the ordinary way.
  qboolean staticBufferUnfogged;
  // Null in the Vulkan build: the start of a world buffer's build; whether a shader may
  // go into the buffer by this build's rule (null: the front end's), making what it
  // needs to draw it from there; and whether fogged batches draw from the buffer after
  // all (its programs fog them).
  void (*StaticBufferStart)(void);
  qboolean (*PrepareStaticShader)(shader_t *shader);
  qboolean (*StaticBufferFogs)(void);
} rendererForms_t;

extern const rendererForms_t *rf;  // the forms in use

// ---------------------------------------------------------------- entry and life cycle
void R_Init(void);
void R_PrintDeviceInfo(void);
void R_PrintRenderSettings(void);
// The start's shared steps: the window, capture and render sizes from the window's
// size (the render scale and supersampling only when drawing off-screen), and the
// display's gamma ramp saved with "r_ignorehwgamma" applied.
void R_SetupRenderSize(bool offscreen);
void R_SaveGammaRamp(void);
// Pieces of the "gfxinfo" report both builds print: the extension text as developer
// prints, and the mode line with the render and window sizes and the refresh rate.
void R_PrintExtensions(void);
void R_PrintModeLine(void);
void R_ApplyGammaToBuffer(byte *buffer, int32_t length);
qboolean RE_CanMinimizeWindow(void);

// ---------------------------------------------------------------- commands and frame
void *R_GetCommandBuffer(int32_t bytes);
void R_FlushRenderCommands(void);
void R_FlushPendingRenderCommands(void);
void R_ReportFrameSpeeds(void);
void RE_SetDrawColor(const float *rgba);
void RE_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2,
                       float t2, rhandle_t shader);
void RE_BeginFrame(int32_t stereoFrame);
// What every build's frame begin does first: the frame's counts and the texture-mode
// and gamma settings changed since the last frame.
void R_BeginFrameState(void);
void RE_EndFrame(int32_t *frontEndMsec, int32_t *backEndMsec);
void RE_QueuePostProcess(void);
void RE_DiscardFrame(void);
void R_QueueDrawViewCommand(drawSurf_t *drawSurfs, int32_t numDrawSurfs);
void RB_ExecuteRenderCommands(const void *data);
// Switches the back end to 2D drawing over the render size.
void RB_Begin2D(void);
byte R_ColorFloatToByte(float f);

// ---------------------------------------------------------------- scenes
void R_ResetFrameData(void);
void RE_StartScene(void);
void RE_AddRefEntityToScene(const refEntity_t *ent, qboolean intShaderTime);
void RE_AddPolyToScene(rhandle_t shader, int32_t numVerts, const polyVertex_t *verts,
                       int32_t numPolys);
void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t origin, float intensity, float r, float g,
                                float b);
void RE_AddLinearLightToScene(const vec3_t start, const vec3_t end, float intensity, float r,
                              float g, float b);
void R_AddDynamicLight(const vec3_t origin, float radius, float r, float g, float b,
                       qboolean additive);
void R_RenderScene(const sceneDef_t *scene);
void R_RenderOneView(const viewParms_t *parms);
void R_QueueScenePolys(void);

// ---------------------------------------------------------------- screenshots and video
void R_ScreenShot_f(void);
void RE_CaptureVideoFrame(int32_t width, int32_t height, byte *captureBuffer,
                          byte *encodeBuffer, qboolean motionJpeg);
void RB_RunCaptures(void);

// ---------------------------------------------------------------- the model table
// Held in 32 bits whatever it holds: a record may carry a kind the renderer does not know.
enum modtype_t : int32_t { MOD_BAD = 0, MOD_BRUSH = 1, MOD_MESH = 2, MOD_MDR = 3, MOD_IQM = 4 };

#define MAX_MOD_KNOWN 1024
#define MD3_MAX_LODS 3

struct brushModel_s;

typedef struct model_s {
  char name[64];
  modtype_t type;
  int32_t index;             // its handle: its place in the table
  int32_t dataSize;          // bytes the loaders copied, for "modellist"
  struct brushModel_s *bmodel;  // MOD_BRUSH: the world's inline model; its bounds first
  void *md3[MD3_MAX_LODS];   // MOD_MESH: the levels of detail, 0 the finest
  void *modelData;           // MOD_MDR and MOD_IQM
  int32_t numLods;
} model_t;
static_assert(sizeof(model_t) <= 128, "model records are 128-byte hunk blocks");

typedef struct {
  model_t *models[MAX_MOD_KNOWN];
  int32_t numModels;
} modelTable_t;
extern modelTable_t trModels;

// Empties the table and makes model 0, the bad model handle 0 stands for (R_Init).
void R_InitModelSystem(void);
// A zeroed record appended to the table, or null when the table is full.
model_t *R_AllocModel(void);
// The record of a handle; model 0 for 0 and for any handle outside the table.
model_t *R_ModelForHandle(rhandle_t handle);

// Forgets the world (R_Init); the external visibility stays.
void R_ClearWorldState(void);

// ---------------------------------------------------------------- operations of later systems
// Safe answers until their systems land: default handles, nothing loaded, nothing found.
rhandle_t RE_RegisterModel(const char *name);
rhandle_t RE_RegisterSkin(const char *name);
rhandle_t RE_RegisterShader(const char *name);
rhandle_t RE_RegisterShaderNoMip(const char *name);
void RE_LoadWorldMap(const char *name);
void RE_SetExternalVis(const byte *vis);
qboolean RE_SampleLightAtPoint(const vec3_t point, vec3_t ambientLight, vec3_t directedLight,
                               vec3_t lightDir);
void RE_StretchRaw(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                   const byte *data, int32_t client, qboolean dirty);
void RE_UploadCinematic(int32_t w, int32_t h, int32_t cols, int32_t rows, const byte *data,
                        int32_t client, qboolean dirty);
// Queues a raw frame's picture with the shader: half a texel in from each edge of the
// cols x rows frame, so the edges do not blend with the other side.
void R_QueueRawFrame(shader_t *shader, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols,
                     int32_t rows);
int32_t RE_BuildMarkFragments(int32_t numPoints, const vec3_t *points, const vec3_t projection,
                              int32_t maxPoints, vec3_t *pointBuffer, int32_t maxFragments,
                              markFragmentSpan_t *fragments);
qboolean RE_InterpolateTag(tagOrientation_t *tag, rhandle_t model, int32_t startFrame,
                           int32_t endFrame, float fraction, const char *tagName);
void RE_GetModelBounds(rhandle_t model, vec3_t mins, vec3_t maxs);
void RE_RegisterFont(const char *fontName, int32_t pointSize, fontGlyphs_t *font);
void RE_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset);
qboolean RE_NextEntityToken(char *buffer, int32_t size);
qboolean RE_PointInPVS(const vec3_t p1, const vec3_t p2);
void RE_ReapplyGamma(void);
