// The world as the renderer holds it: the map file's records as read, the world
// record, its nodes, leaves and surfaces, fog volumes, patch grids, lightmap atlases
// and the static world buffer. Shared by the world loader's files and the parts that
// walk, light and draw the world.
#pragma once

#include <cstdint>

#include "api/cm_types.h"
#include "renderer/rf_local.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"

// ---------------------------------------------------------------- the file
#define BSP_VERSION 46
#define BSP_HEADER_SIZE 144
#define BSP_LUMPS 17

enum {
  LUMP_ENTITIES = 0,
  LUMP_SHADERS = 1,
  LUMP_PLANES = 2,
  LUMP_NODES = 3,
  LUMP_LEAFS = 4,
  LUMP_LEAFSURFACES = 5,
  LUMP_LEAFBRUSHES = 6,
  LUMP_MODELS = 7,
  LUMP_BRUSHES = 8,
  LUMP_BRUSHSIDES = 9,
  LUMP_DRAWVERTS = 10,
  LUMP_DRAWINDEXES = 11,
  LUMP_FOGS = 12,
  LUMP_SURFACES = 13,
  LUMP_LIGHTMAPS = 14,
  LUMP_LIGHTGRID = 15,
  LUMP_VISIBILITY = 16
};

// Record sizes the loader requires of each lump.
#define BSP_SHADER_SIZE 72
#define BSP_PLANE_SIZE 16
#define BSP_NODE_SIZE 36
#define BSP_LEAF_SIZE 48
#define BSP_MODEL_SIZE 40
#define BSP_BRUSH_SIZE 12
#define BSP_BRUSHSIDE_SIZE 8
#define BSP_VERTEX_SIZE 44
#define BSP_FOG_SIZE 72
#define BSP_SURFACE_SIZE 104
#define LIGHTMAP_BYTES (128 * 128 * 3)

enum { BSP_SURF_PLANAR = 1, BSP_SURF_PATCH = 2, BSP_SURF_TRIANGLES = 3, BSP_SURF_FLARE = 4 };

// The shader lump's records are kept as they are in the file.
typedef struct {
  char name[64];
  int32_t surfaceFlags;
  int32_t contentFlags;
} bspShader_t;
static_assert(sizeof(bspShader_t) == BSP_SHADER_SIZE, "the shader record is a file record");

#define SURF_NODRAW_FLAG 0x80

// ---------------------------------------------------------------- in memory
// The surface records (faceSurface_t, triangleSurface_t, gridSurface_t, flareSurface_t,
// their vertex drawVert_t and the SF_ kinds) are the tessellator's, in rf_tess.h.
typedef int32_t surfaceType_t;

#define MAX_FACE_POINTS 64
#define FACE_POINT_FLOATS 8
#define MAX_GRID_SIZE 65
#define MAX_PATCH_POINTS 1024

// The indexes of a face, behind its points.
inline int32_t *R_FaceIndexes(faceSurface_t *face) {
  return (int32_t *)((byte *)face + face->ofsIndexes);
}

typedef struct worldSurface_s {
  int32_t addedView;
  shader_t *shader;
  int32_t fogIndex;
  int32_t visibleView;
  int32_t litPass;
  surfaceType_t *data;
  // Copies of the data's kind and, for a face, its plane (zero otherwise), made once the
  // surfaces are loaded: a view culls its faces from these records alone.
  int32_t kind;
  vec4_t plane;
} worldSurface_t;

typedef struct worldNode_s {
  int32_t contents;  // -1 a node
  int32_t pvsMark;
  vec3_t mins, maxs;
  struct worldNode_s *parent;
  plane_t *plane;
  struct worldNode_s *children[2];
  int32_t cluster;
  int32_t area;
  worldSurface_t **firstMarkSurface;
  int32_t numMarkSurfaces;
} worldNode_t;

typedef struct brushModel_s {
  vec3_t bounds[2];
  worldSurface_t *firstSurface;
  int32_t numSurfaces;
} brushModel_t;

typedef struct {
  char name[64];
  char shortName[64];
  int32_t hunkBytes;
  int32_t numShaders;
  bspShader_t *shaders;
  int32_t numBrushModels;
  brushModel_t *brushModels;
  int32_t numPlanes;
  plane_t *planes;
  int32_t numNodes;
  int32_t numInnerNodes;
  worldNode_t *nodes;
  int32_t numSurfaces;
  worldSurface_t *surfaces;
  int32_t numMarkSurfaces;
  worldSurface_t **markSurfaces;
  int32_t numFogs;
  worldFog_t *fogs;
  vec3_t lightGridOrigin;
  vec3_t lightGridSize;
  vec3_t lightGridInvSize;
  int32_t lightGridCounts[3];
  byte *lightGridPoints;
  int32_t numClusters;
  int32_t visRowBytes;
  const byte *visRows;
  byte *allVisibleRow;
  char *entityText;
  const char *entityCursor;
} world_t;

// The lightmaps of the world being loaded or drawn.
typedef struct {
  int32_t numImages;
  struct image_s **images;
  int32_t numLightmaps;  // the lightmap numbers surfaces may use: 0 up to this

  float scale[2];  // atlas scale of lightmap coordinates, s then t
  int32_t width, height;
  int32_t tilesPerAtlas, columns, rows;
} lightmapState_t;

// What the world loader keeps besides the world record.
typedef struct {
  world_t world;
  world_t *current;       // the loaded world; null while loading and before
  qboolean mapLoaded;     // a load was attempted since the renderer started
  const byte *externalVis;
  lightmapState_t lightmaps;
  qboolean gridsInZone;   // patch grids not yet moved to the hunk
  // Counts of the last load's closing message.
  int32_t numFaces, numMeshes, numTriSurfs, numFlares;
} worldGlobals_t;

extern worldGlobals_t trw;

// A level whose shader lump must have one texture name replaced: the level's short
// name, the CRC-32 of its 86 shader records and record 72's old and new names.
#define MAX_MAP_SHADER_FIXES 4
#define MAP_SHADER_FIX_COUNT 86
#define MAP_SHADER_FIX_RECORD 72
typedef struct {
  char level[64];
  uint32_t checksum;
  char from[64];
  char to[64];
} mapShaderFix_t;
extern mapShaderFix_t r_mapShaderFixes[MAX_MAP_SHADER_FIXES];
extern int32_t r_numMapShaderFixes;
void R_ApplyMapShaderFix(void);

// ---------------------------------------------------------------- the loader's steps
// The file being loaded, for the readers of its lumps.
typedef struct {
  const byte *base;
  int32_t length;
  int32_t lumpOffset[BSP_LUMPS];
  int32_t lumpLength[BSP_LUMPS];
} bspFile_t;

// A drop error of the world load: frees the file and the grids under construction
// first, so that a refused map leaves no memory behind.
void R_WorldDrop(const char *fmt, ...) DV_PRINTF(1, 2);
// The record count of a lump whose length must be a multiple of size, or the drop
// "funny lump size" naming step.
int32_t R_LumpCount(const bspFile_t *file, int32_t lump, int32_t size, const char *step);
inline int32_t R_ReadInt(const byte *p, int32_t field) {
  return (int32_t)Com_ReadLE32(p + field * 4);
}
inline float R_ReadFloat(const byte *p, int32_t field) { return Com_ReadLEFloat(p + field * 4); }
void *R_WorldAlloc(int64_t bytes);

shader_t *ShaderForShaderNum(int32_t shaderNum, int32_t lightmapIndex);
// The lightmap number of a surface record; a number past the world's lightmaps is none,
// and the surface is lit by its vertexes.
int32_t R_SurfaceLightmapNum(const byte *surfaceRecord);
// Lightmap placement of a surface: the lightmap index its shader is looked up with and
// the tile offset its lightmap coordinates are moved by.
int32_t R_PlaceLightmap(int32_t lightmapNum, float offset[2]);
void R_CopyWorldVertex(const byte *in, drawVert_t *out, int32_t lightmapNum,
                       const float offset[2]);
// The shader of a surface after the single-shader setting, with its tile offset stored;
// offset gets that tile offset for the surface's vertexes. A vertex-lit surface (a
// triangle soup) is looked up without its lightmap but keeps the tile offset.
shader_t *R_SurfaceShader(int32_t shaderNum, int32_t lightmapNum, qboolean vertexLit,
                          float offset[2]);

void R_LoadLightmapLump(const bspFile_t *file);
void R_ExpandLightmapTile(byte *out, const byte *in, qboolean border);
void R_LoadFogs(const bspFile_t *file);
void R_LoadVisibility(const bspFile_t *file);
void R_LoadEntityText(const bspFile_t *file);
void R_LoadLightGrid(const bspFile_t *file);

// Patches (rf_patch.cpp).
void R_LoadPatchSurface(const byte *record, const bspFile_t *file, worldSurface_t *surface);
gridSurface_t *R_BuildPatchGrid(int32_t width, int32_t height, const drawVert_t *points);
void R_DeleteGridSurface(gridSurface_t *grid);
void R_StitchAllPatches(void);
void R_MovePatchSurfacesToHunk(void);
// Frees the zone grids a refused load left behind.
void R_FreePendingGrids(void);

// ---------------------------------------------------------------- the static world buffer
typedef struct {
  int32_t firstIndex;       // within its shader's index region; -1 until written
  int32_t indexCopyOffset;  // bytes into indexCopy
  int32_t numIndexes;
  int32_t numVertexes;
} vboSurface_t;

typedef struct {
  int32_t firstIndex;
  int32_t indexCount;
} vboRun_t;

// Runs of consecutive items with more indexes than this are drawn from the device
// buffer; shorter ones are copied into the frame's geometry buffer.
#define VBO_RUN_COPY_LIMIT 319

typedef struct {
  byte *buffer;
  int32_t used, size;
  uint32_t *indexCopy;
  int32_t indexCopyUsed, indexCopySize;
  int32_t copiedIndexCount, copiedIndexOffset;
  vboRun_t *runs;
  int32_t runCount, maxRuns;
  vboSurface_t *items;
  int32_t itemCount;
  int32_t *queue;
  int32_t queueCount;
} staticBuffer_t;

extern staticBuffer_t vbo;

void R_BuildWorldVBO(worldSurface_t *surfaces, int32_t count);
qboolean R_ShaderFitsStaticBuffer(shader_t *shader, qboolean anyEnvironment = qfalse);
void R_VBOQueuePush(int32_t item);
void R_VBOQueueReset(void);
// Quicksort, parts of up to 32 by insertion.
void R_SortIntArray(int32_t *values, int32_t count);

// Traversal answers.
worldNode_t *R_PointInLeaf(const vec3_t point);
