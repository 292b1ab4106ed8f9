// The tessellator: the batch's operations, the stage iterator and what it computes per
// stage (waves, deforms, colours, fog and texture coordinates), and the surface routines
// that append geometry to the batch.
#pragma once

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"

// vertexInputs bits as the iterator reads them.
enum {
  VI_POSITIONS = 0x1,
  VI_COLORS0 = 0x2,       // << bundle
  VI_TEXCOORDS0 = 0x10,   // << bundle
  VI_NORMALS = 0x80,
  VI_EYE_UNIFORM = 0x100,
};

// The 128 bytes of uniforms a stage pushes.
typedef struct {
  float eyePos[4];
  float lightPos[4];
  float fogDistanceVector[4];
  float fogDepthVector[4];
  float fogEyeT[4];       // eyeT, 1 when the eye is inside the fog, two spare
  float lightColor[4];    // r, g, b, 1 / radius squared
  float fogColor[4];
  float lightVector[4];   // end minus origin of a linear light, 1 / its squared length
} stageUniforms_t;
static_assert(sizeof(stageUniforms_t) == 128, "stage uniforms are 128 bytes");

typedef struct {
  float eyeT;
  uint32_t eyeOutside;
  float fogDistanceVector[4];
  float fogDepthVector[4];
  const float *fogColor;
} fogPassParams_t;

// ---------------------------------------------------------------- waves and deforms
float RB_WaveValue(const waveForm_t *wave);
// The table index of a wave argument (in periods): the fraction of a period in 1024 steps.
int32_t RB_WaveIndex(double periods);
float R_NoiseValue(float x, float y, float z, double t);
void R_BuildNoiseTables(void);
void RB_DeformGeometry(void);
void R_WorldVectorToLocal(const vec3_t world, vec3_t local);

// ---------------------------------------------------------------- colours and fog
void RB_ColorFromEntity(byte (*colors)[4]);
void RB_ColorFromOneMinusEntity(byte (*colors)[4]);
void RB_AlphaFromEntity(byte (*colors)[4]);
void RB_AlphaFromOneMinusEntity(byte (*colors)[4]);
void RB_ColorFromWave(const waveForm_t *wave, byte (*colors)[4]);
void RB_AlphaFromWave(const waveForm_t *wave, byte (*colors)[4]);
void RB_DiffuseLightingColors(byte (*colors)[4]);
void RB_SpecularAlpha(byte (*colors)[4]);
void RB_FogTexCoords(float (*st)[2]);
void RB_FogModulateColors(byte (*colors)[4]);
void RB_FogModulateRGBA(byte (*colors)[4]);
void RB_FogModulateAlphas(byte (*colors)[4]);
const fogPassParams_t *RB_SetupFogPassParams(void);

// ---------------------------------------------------------------- texture coordinates
void RB_EnvironmentTexCoords(float (*st)[2]);
void RB_EnvironmentTexCoordsFirstPerson(float (*st)[2], int32_t isScreenMap);
void RB_TurbTexCoords(const waveForm_t *wave, float (*in)[2], float (*out)[2]);
void RB_ScaleTexCoords(const float scale[2], float (*in)[2], float (*out)[2]);
void RB_ScrollTexCoords(const float speed[2], float (*in)[2], float (*out)[2]);
void RB_TransformTexCoords(const tcMod_t *mod, float (*in)[2], float (*out)[2]);
void RB_StretchTexCoords(const waveForm_t *wave, float (*in)[2], float (*out)[2]);
void RB_RotateTexCoords(float degsPerSecond, float (*in)[2], float (*out)[2]);

// ---------------------------------------------------------------- the batch and iterator
void RB_CheckOverflow(int32_t verts, int32_t indexes);
void RB_IterateStages(void);
void RB_ComputeStageTexCoords(int32_t b, const stageBundle_t *bundle);
void RB_ComputeStageColors(int32_t b, byte (*colors)[4], const shaderStage_t *stage);
void RB_BindBundleImage(const stageBundle_t *bundle);
// The animation image a bundle of count images shows at a shader time: the frame count
// wrapped by count, 0 for a negative or undefined time.
int32_t R_AnimationFrame(double shaderTime, double speed, int32_t count);
void RB_ProjectDlights(void);
// Copies the batch's triangles whose three vertexes share no bit of clipBits (one byte
// a vertex) into out; the number of indexes copied.
int32_t RB_KeepUnclippedTriangles(const byte *clipBits, uint32_t *out);
void RB_DrawLightPass(void);
// The walk's entity switch (4095 the world): the current entity, its orientation, the
// lights moved into it (a pass's light, or the scene's for the projected lights) and
// the shader clock behind the scene's time by the entity's own. The matrix and depth
// range are the device's.
void RB_SwitchEntity(int32_t entityNum, const sceneLight_t *passLight, double sceneTime);
// The hyperspace quad over the scene's rectangle, grey by the low byte of the time.
void RB_AddHyperspaceQuad(int32_t time);
// One batch vertex against a light for the projected lights: its texture coordinates,
// its clip bits (63 for a face turned away unless "r_dlightBacks"), and its light level
// 0..255 by the height above or below the light.
float RB_DlightVertex(const sceneLight_t *light, int32_t vertex, float st[2], byte *clip);
void RB_SetupFogUniforms(stageUniforms_t *uniforms, int32_t *fogApplies);
int32_t RB_PushUniforms(const stageUniforms_t *uniforms);
// The fog of the batch, or null when it has none.
const worldFog_t *RB_BatchFog(void);
// When the batch holds queued static-buffer items, ends it and begins it again.
void R_VBOEndBatch(void);
// The static-buffer path of faces, soups and grids: queues the item instead of copying
// when the batch may draw from the buffer and no dynamic light touches the surface.
qboolean R_VBOQueueSurface(int32_t item, int32_t dlightBits);
// Writes what the batch holds into the static buffer as (a piece of) item item.
void R_VBOPushSurface(int32_t item);
void R_VBOClearBatchMark(void);
// A static batch's queued items as runs drawn from the device buffer and copied indexes
// (the stage iterator), and their draws (the back end's geometry draw).
void R_VBOBuildRuns(void);
void R_VBODrawQueued(const shader_t *shader);

extern stageUniforms_t tess_uniforms;
extern int32_t tess_lightUniformOffset;  // -1 when the light pass's push failed
extern int32_t tess_lightFogApplies;

// ---------------------------------------------------------------- surfaces
enum {
  SF_BAD = 0, SF_SKIP, SF_FACE, SF_GRID, SF_TRIANGLES, SF_POLY, SF_MD3, SF_MDR, SF_IQM,
  SF_FLARE, SF_ENTITY, SF_NUM_SURFACE_TYPES
};

// A world vertex as faces' soups and grids hold it (44 bytes).
typedef struct {
  vec3_t xyz;
  float st[2];
  float lightmap[2];
  vec3_t normal;
  byte color[4];
} drawVert_t;
static_assert(sizeof(drawVert_t) == 44, "a world vertex is 44 bytes");

typedef struct {
  int32_t surfaceType;  // SF_FACE
  float plane[4];
  int32_t dlightBits;
  int32_t vboItem;
  const float *normals;  // 3 per vertex, or null for the plane normal
  int32_t numVerts;
  int32_t numIndexes;
  int32_t ofsIndexes;    // bytes from the record to its int32 indexes
  float *points;         // 8 values a vertex: xyz, st, lightmap st, colour bytes
} faceSurface_t;

typedef struct {
  int32_t surfaceType;  // SF_TRIANGLES
  int32_t dlightBits;
  int32_t vboItem;
  int32_t numIndexes;
  int32_t numVerts;
  const int32_t *indexes;
  const drawVert_t *verts;
  vec3_t bounds[2];  // of its vertexes
} triangleSurface_t;

typedef struct {
  int32_t surfaceType;  // SF_GRID
  int32_t dlightBits;
  vec3_t lodOrigin;
  float lodRadius;
  int32_t vboItem;
  int32_t width, height;
  float *widthLodError;     // one per column
  float *heightLodError;    // one per row
  drawVert_t *verts;        // width x height, row after row
  // What the world loader keeps of a grid: the bounds of its vertexes, their middle and
  // radius, the load's stitching and error-sharing marks, and the counts its full-detail
  // tessellation gives the static buffer.
  vec3_t gridBounds[2];
  vec3_t gridCentre;
  float gridRadius;
  int32_t errorsShared;
  int32_t stitched;
  int32_t vboExpectedIndexes, vboExpectedVertexes;
} gridSurface_t;

typedef struct {
  int32_t surfaceType;  // SF_FLARE
  vec3_t origin;
  vec3_t normal;
  vec3_t color;
} flareSurface_t;

typedef void (*tessRoutine_t)(void *surface);
extern tessRoutine_t rb_surfaceTable[SF_NUM_SURFACE_TYPES];

void RB_AddBillboardQuadTexCoords(const vec3_t origin, const vec3_t left, const vec3_t up,
                                  const byte color[4], float s1, float t1, float s2, float t2);
void RB_AddBillboardQuad(const vec3_t origin, const vec3_t left, const vec3_t up,
                         const byte color[4]);
void RB_AddRailCoreStrip(const vec3_t start, const vec3_t end, const vec3_t up, float length,
                         int32_t width);
void R_GridTessellatedSize(const gridSurface_t *grid, int32_t *numVertexes, int32_t *numIndexes);
void RB_TessGrid(void *surface);
void RB_TessMesh(void *surface);
// Skeletal model surfaces (renderer/rf_model_mdr.cpp, rf_model_iqm.cpp).
void RB_TessMDRSurface(void *surface);
void RB_TessIQMSurface(void *surface);
void RB_TessEntity(void *surface);
