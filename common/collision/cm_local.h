// What the collision files share among themselves: the clip map record and the
// trace work record.
#pragma once

#include "common/collision/cm.h"

typedef struct {
  char shader[64];
  int32_t surfaceFlags;
  int32_t contents;
} cmShader_t;
static_assert(sizeof(cmShader_t) == 72, "shader lump record");

typedef struct {
  plane_t *plane;
  int32_t surfaceFlags;
  int32_t shaderNum;
} cmBrushSide_t;

typedef struct {
  plane_t *plane;
  int32_t children[2];  // >= 0 a node, v < 0 leaf -1-v; child 0 in front
} cmNode_t;

typedef struct {
  int32_t cluster;
  int32_t area;
  int32_t firstLeafBrush;
  int32_t numLeafBrushes;
  int32_t firstLeafSurface;
  int32_t numLeafSurfaces;
} cmLeaf_t;

typedef struct {
  vec3_t mins, maxs;
  cmLeaf_t leaf;
} cmModel_t;

typedef struct {
  int32_t shaderNum;
  int32_t contents;
  vec3_t bounds[2];
  int32_t numSides;
  cmBrushSide_t *sides;
  int32_t checkCount;
} cmBrush_t;

typedef struct {
  int32_t floodNum;
  int32_t floodValid;
} cmArea_t;

#define MAX_PATCH_VERTS 1024
#define MAX_GRID_SIZE 129
#define MAX_FACETS 1024
#define MAX_PATCH_PLANES 2176
// 4 edges, 6 axial bevels and 16 edge bevels
#define MAX_FACET_BORDERS 26

typedef struct {
  float plane[4];  // normal and dist
  int32_t signbits;
} facetPlane_t;

typedef struct {
  int32_t surfacePlane;  // -1: none
  int32_t numBorders;
  int32_t borderPlanes[MAX_FACET_BORDERS];
  int32_t borderInward[MAX_FACET_BORDERS];  // 1: the plane is used negated
  int32_t borderNoAdjust[MAX_FACET_BORDERS];
} patchFacet_t;

typedef struct patchCollision_s {
  vec3_t bounds[2];
  int32_t numPlanes;
  facetPlane_t *planes;
  int32_t numFacets;
  patchFacet_t *facets;
} patchCollision_t;

typedef struct cmPatchSurface_s {
  int32_t checkCount;
  int32_t surfaceFlags;
  int32_t contents;
  patchCollision_t *collision;
} cmPatchSurface_t;

typedef struct {
  char name[64];
  int numShaders;
  cmShader_t *shaders;
  int numBrushSides;
  cmBrushSide_t *brushSides;
  int numPlanes;
  plane_t *planes;
  int numNodes;
  cmNode_t *nodes;
  int numLeafs;
  cmLeaf_t *leafs;
  int numLeafBrushes;
  int32_t *leafBrushes;
  int numLeafSurfaces;
  int32_t *leafSurfaces;
  int numSubmodels;
  cmModel_t *submodels;
  int numBrushes;
  cmBrush_t *brushes;
  int numClusters;
  int clusterBytes;
  byte *visibility;
  int vised;
  int numEntityChars;
  char *entityString;
  int numAreas;
  cmArea_t *areas;
  int32_t *areaPortals;
  int numSurfaces;
  cmPatchSurface_t **surfaces;
  int floodValid;
  int checkCount;
  int checksum;
} collisionMap_t;

extern collisionMap_t cm;

// The work record of one trace, zeroed at the start of every trace.
typedef struct {
  vec3_t start;
  vec3_t end;
  vec3_t size[2];
  vec3_t offsets[8];
  vec3_t extents;
  vec3_t bounds[2];
  vec3_t modelOrigin;
  int contents;
  int isPoint;
  traceResult_t trace;
  capsuleShape_t sphere;
} traceState_t;
extern cvar_t *cm_noAreas;
extern cvar_t *cm_noCurves;
extern cvar_t *cm_playerCurveClip;

cmModel_t *CM_ClipHandleToModel(clipModelHandle_t handle);
void CM_CollectBoxLeaves(const vec3_t mins, const vec3_t maxs, int *list, int maxCount,
                         int *count, int *lastLeaf, bool *overflowed);
int CM_PointLeafFromNode(const vec3_t p, int num);

// Curved patches: the collision form of one patch, built at load time, and the tests
// the traces run against it.
patchCollision_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points);
// Gives back the map file a load is reading, before an error leaves the load.
void CMod_ReleaseFile(void);
void CM_TraceAgainstPatch(traceState_t *tw, const patchCollision_t *pc);
void CM_TracePointAgainstPatch(traceState_t *tw, const patchCollision_t *pc);
bool CM_TestPositionInPatch(traceState_t *tw, const patchCollision_t *pc);
// Forgets the patch remembered for debug drawing.
void CM_ClearPatchDebug(void);
