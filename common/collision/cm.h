// The collision model: one loaded clip map, model handles, point/box/PVS/area queries
// and swept traces. The server, the client game module and the renderer's import use it.
#pragma once

#include "api/cm_types.h"
#include "common/core/common.h"

typedef int32_t clipModelHandle_t;

#define CM_BOX_MODEL_HANDLE 255
#define CM_CAPSULE_MODEL_HANDLE 254
#define MAX_SUBMODELS 256
// Handles 254 and 255 belong to the temporary capsule and box, so a map may bring
// at most this many models of its own.
#define CM_MAX_MAP_MODELS 254
// The snapshot carries the connected areas as 32 bytes of bits.
#define CM_MAX_AREAS 256
#define BSP_VERSION 46
#define BSP_HEADER_SIZE 144

// ---------------------------------------------------------------- loading
void CM_LoadMap(const char *name, bool clientLoad, int *checksum);
// The same steps on a file already in memory (tests, the fuzz target); name is what
// the messages show and what a later client load compares.
void CM_LoadMapFromBuffer(const char *name, const void *data, int length, bool clientLoad,
                          int *checksum);
void CM_UnloadMap(void);
clipModelHandle_t CM_InlineModel(int index);
int CM_InlineModelCount(void);
const char *CM_EntityText(void);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
void CM_GetModelBounds(clipModelHandle_t model, vec3_t mins, vec3_t maxs);
clipModelHandle_t CM_BoxModelForBounds(const vec3_t mins, const vec3_t maxs, bool capsule);
int CM_NumClusters(void);
int CM_NumAreas(void);
int CM_ClusterBytes(void);
int CM_MapChecksum(void);

// ---------------------------------------------------------------- queries
int CM_LeafForPoint(const vec3_t p);
int CM_LeavesInBox(const vec3_t mins, const vec3_t maxs, int *list, int maxCount, int *lastLeaf);
int CM_ContentsAtPoint(const vec3_t p, clipModelHandle_t model);
int CM_TransformedContentsAtPoint(const vec3_t p, clipModelHandle_t model, const vec3_t origin,
                                  const vec3_t angles);
const byte *CM_PVSForCluster(int cluster);
void CM_AdjustAreaPortalState(int area1, int area2, bool open);
bool CM_AreasLinked(int area1, int area2);
int CM_ConnectedAreaBits(byte *buffer, int area);
void CM_FloodAreaGroups(void);
bool CM_BoundsTouch(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2,
                    const vec3_t maxs2);
bool CM_PointTouchesBounds(const vec3_t mins, const vec3_t maxs, const vec3_t point);

// ---------------------------------------------------------------- traces
typedef struct {
  qboolean use;  // the moving volume is an upright capsule
  float radius;
  float halfHeight;
  vec3_t offset;  // centre to the upper end sphere's centre
} capsuleShape_t;

void CM_TraceBox(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipModelHandle_t model, int contentsMask, bool capsule);
void CM_TraceBoxTransformed(traceResult_t *results, const vec3_t start, const vec3_t end,
                            const vec3_t mins, const vec3_t maxs, clipModelHandle_t model,
                            int contentsMask, const vec3_t origin, const vec3_t angles,
                            bool capsule);
void CM_TraceCore(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                  const vec3_t maxs, clipModelHandle_t model, const vec3_t modelOrigin,
                  int contentsMask, bool capsule, const capsuleShape_t *shape);

// Per-frame statistics, printed and reset by the frame while "com_showtrace" is set.
typedef struct {
  int traceCount;
  int brushTraceCount;
  int patchTraceCount;
  int pointLeafLookups;
} cmStats_t;
extern cmStats_t cm_stats;

// ---------------------------------------------------------------- curved patches
// Draws the facets of the patch a trace last hit; the renderer's back end calls it once
// a frame while "r_debugSurface" is set, with its polygon routine.
void CM_DebugDrawSurfaces(void (*drawPoly)(int color, int numPoints, float *points));

// ---------------------------------------------------------------- windings
#define MAX_POINTS_ON_WINDING 64
#define WINDING_FREED_MARK ((int)0xdeaddead)

typedef struct {
  int numPoints;
  vec3_t p[];  // room for as many points as were asked for
} polyWinding_t;

polyWinding_t *NewWinding(int points);
void FreeWinding(polyWinding_t *w);
polyWinding_t *DuplicateWinding(const polyWinding_t *w);
polyWinding_t *BaseWindingForPlane(const vec3_t normal, float dist);
void WindingExtents(const polyWinding_t *w, vec3_t mins, vec3_t maxs);
void ChopWindingByPlane(polyWinding_t **inout, const vec3_t normal, float dist, float epsilon);
