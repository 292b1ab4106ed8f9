// The area-system services the movement code asks, reached through one table so that
// the movement tests can script what the areas answer (traces by segment, contents,
// ground, predictions, routes) without a level. The library fills it with its own
// services; a test hands in its table and gives null back to restore them.
#pragma once

#include "api/botlib_abi.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/be_aas_route.h"

typedef struct {
  float (*AAS_Time)(void);
  // map geometry
  botTrace_t (*AAS_Trace)(const vec3_t start, const vec3_t mins, const vec3_t maxs,
                          const vec3_t end, int passEnt, int contentMask);
  int (*AAS_PointContents)(const vec3_t point);
  // areas
  int (*AAS_PointAreaNum)(const vec3_t point);
  int (*AAS_TraceAreas)(const vec3_t start, const vec3_t end, int *areas, vec3_t *points,
                        int maxAreas);
  aasTrace_t (*AAS_TraceBoundingBox)(const vec3_t start, const vec3_t end, int presenceType,
                                     int passEnt);
  int (*AAS_AreaPresenceType)(int areaNum);
  int (*AAS_AreaReachability)(int areaNum);
  int (*AAS_AreaJumpPad)(int areaNum);
  int (*AAS_AreaDoNotEnter)(int areaNum);
  // entities
  void (*AAS_EntityInfo)(int entNum, aasEntityInfo_t *info);
  int (*AAS_NextEntity)(int entNum);
  int (*AAS_EntityModelindex)(int entNum);
  int (*AAS_EntityModelNum)(int entNum);
  int (*AAS_MoverOriginByModel)(int modelNum, vec3_t origin);
  // physics
  int (*AAS_OnGround)(const vec3_t origin, int presenceType, int passEnt);
  int (*AAS_Swimming)(const vec3_t origin);
  int (*AAS_AgainstLadder)(const vec3_t origin);
  int (*AAS_PredictClientMovement)(aasPredictedMove_t *move, int entNum, const vec3_t origin,
                                   int presenceType, int onGround, const vec3_t velocity,
                                   const vec3_t cmdMove, int cmdFrames, int maxFrames,
                                   float frameTime, int stopEvent, int stopAreaNum,
                                   int visualize);
  void (*AAS_JumpRunStart)(const aasReachability_t *reach, vec3_t runStart);
  int (*AAS_HorizontalVelocityForJump)(float zVelocity, const vec3_t start, const vec3_t end,
                                       float *velocity);
  // routing
  int (*AAS_AreaTravelTime)(int areaNum, const vec3_t origin, int goalAreaNum, int travelFlags);
  int (*AAS_TravelFlagForType)(int travelType);
  int (*AAS_AreaContentsTravelFlags)(int areaNum);
  void (*AAS_ReachabilityFromNum)(int num, aasReachability_t *reach);
  int (*AAS_NextAreaReachability)(int areaNum, int reachNum);
  int (*AAS_NextModelReachability)(int num, int modelNum);
} botMoveAreaServices_t;

extern botMoveAreaServices_t moveaas;

void BotSetMoveAreaServices(const botMoveAreaServices_t *services);
