// Geometric queries on the loaded areas: the area holding a point, the areas a line or
// a box crosses, a box traced until area boundaries or entities stop it, and the links
// that say which areas each entity touches.
#pragma once

#include "api/botlib_abi.h"

typedef struct aasAreaLink_s {
  int32_t entNum;
  int32_t areaNum;
  struct aasAreaLink_s *nextArea, *prevArea;      // in the area's list
  struct aasAreaLink_s *nextEntity, *prevEntity;  // in the entity's list
} aasAreaLink_t;

int AAS_PointAreaNum(const vec3_t point);
void AAS_PresenceTypeBoundingBox(int presenceType, vec3_t mins, vec3_t maxs);
int AAS_AreaCluster(int areaNum);
int AAS_AreaPresenceType(int areaNum);
int AAS_PresenceAtPoint(const vec3_t point);
aasPlane_t *AAS_PlaneByNum(int planeNum);
int AAS_PointReachabilityAreaIndex(const vec3_t point);
aasTrace_t AAS_TraceBoundingBox(const vec3_t start, const vec3_t end, int presenceType, int passEnt);
int AAS_TraceAreas(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxAreas);
int AAS_PointInFace(int faceNum, const vec3_t point, float epsilon);
int AAS_AreaInfo(int areaNum, aasAreaInfo_t *info);
aasAreaLink_t *AAS_LinkEntity(const vec3_t absMins, const vec3_t absMaxs, int entNum);
aasAreaLink_t *AAS_LinkEntityBox(const vec3_t absMins, const vec3_t absMaxs, int entNum,
                                 int presenceType);
void AAS_UnlinkAreaList(aasAreaLink_t *list);
int AAS_BBoxAreas(const vec3_t absMins, const vec3_t absMaxs, int *areas, int maxAreas);
// Free links left in the heap.
int AAS_FreeLinkCount(void);

void AAS_InitLinkHeap(void);
void AAS_FreeLinkHeap(void);
void AAS_InitAreaEntityLists(void);
void AAS_FreeAreaEntityLists(void);
