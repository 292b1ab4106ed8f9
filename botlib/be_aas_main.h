// The area awareness world: the one record holding the loaded area file's arrays, and
// its life cycle (set-up at library start, load at map start, the per-frame step that
// finishes the deferred set-up, shutdown).
#pragma once

#include "api/botlib_abi.h"

typedef struct aasWorld_s {
  int32_t loaded;
  int32_t initialized;
  int32_t saveFile;  // computed data was added after the load: write the file
  int32_t bspChecksum;
  float time;
  int32_t numFrames;
  char fileName[64];
  char mapName[64];
  // the lumps, in directory order
  int32_t numBBoxes;
  aasBBox_t *bboxes;
  int32_t numVertexes;
  aasVertex_t *vertexes;
  int32_t numPlanes;
  aasPlane_t *planes;
  int32_t numEdges;
  aasEdge_t *edges;
  int32_t edgeIndexSize;
  aasEdgeIndex_t *edgeIndex;
  int32_t numFaces;
  aasFace_t *faces;
  int32_t faceIndexSize;
  aasFaceIndex_t *faceIndex;
  int32_t numAreas;
  aasArea_t *areas;
  int32_t numAreaSettings;
  aasAreaSettings_t *areaSettings;
  int32_t reachabilitySize;
  aasReachability_t *reachability;
  int32_t numNodes;
  aasNode_t *nodes;
  int32_t numPortals;
  aasPortal_t *portals;
  int32_t portalIndexSize;
  aasPortalIndex_t *portalIndex;
  int32_t numClusters;
  aasCluster_t *clusters;
  // entity links into areas: one heap of links, and a list head for each area
  struct aasAreaLink_s *linkHeap;
  int32_t linkHeapSize;
  struct aasAreaLink_s *freeLinks;
  struct aasAreaLink_s **areaEntityLists;
  int32_t maxEntities, maxClients;
  struct aasEntity_s *entities;  // the entity table, maxEntities records
} aasWorld_t;

extern aasWorld_t aasworld;

int AAS_Setup(void);
int AAS_LoadMap(const char *mapname);
int AAS_StartFrame(float time);
void AAS_Shutdown(void);
int AAS_Loaded(void);
int AAS_Initialized(void);
float AAS_Time(void);
// Prints with the fatal print type; stops nothing.
void AAS_ErrorPrint(const char *fmt, ...);
void AAS_ProjectPointOntoLine(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd,
                              vec3_t out);
