// The reachability computation's framework: the working links and their pool, the
// per-area work lists, the driver that spreads the passes over frames, storing into
// the world, and the area property queries that routing and the bots use.
#pragma once

#include "api/botlib_abi.h"

// The working form of a reachability, kept on its source area's list.
typedef struct aasReachLink_s {
  int32_t areaNum;  // destination
  int32_t faceNum;
  int32_t edgeNum;
  vec3_t start;
  vec3_t end;
  int32_t travelType;
  uint16_t travelTime;
  struct aasReachLink_s *next;
} aasReachLink_t;

enum { AAS_MAX_REACHABILITYSIZE = 65536 };

// Called after a successful load: starts the computation, or skips it when the file
// has reachabilities and "forcereachability" is 0.
void AAS_InitReachability(void);
// One frame's slice; 1 while work remains (the storing frame included).
int AAS_ContinueReachability(void);
// Gives back the pool and work lists of a computation that a load or a shutdown cut off.
void AAS_ShutdownReachability(void);
// The work lists into the world's reachability array.
void AAS_StoreReachability(void);

// A cleared working link off the pool, or none when it is spent; the passes give up
// at once on none.
aasReachLink_t *AAS_AllocReachLink(void);
void AAS_FreeReachLink(aasReachLink_t *link);
// Puts a new link at the head of its source area's list.
void AAS_AddReachLink(int area, aasReachLink_t *link);
// Whether the source area's list already has a link to the destination.
int AAS_ReachLinkExists(int area1, int area2);
// The computation's work list of an area (newest first), for the passes.
aasReachLink_t *AAS_AreaReachLinks(int area);
// Whether the grapple pass runs in this computation ("grapplereach" at its start).
int AAS_GrappleReachEnabled(void);
// TRAV_NOTTEAM1 or TRAV_NOTTEAM2 from an entity's "bot_notteam" key 1 or 2, else 0.
int AAS_NotTeamTravelBits(int ent);

int AAS_AreaReachability(int areaNum);
int AAS_AreaCrouchOnly(int areaNum);
int AAS_AreaLiquid(int areaNum);
int AAS_AreaJumpPad(int areaNum);
int AAS_AreaDoNotEnter(int areaNum);

// The passes the driver runs. Per pair of areas: non-zero when a reachability was
// made. The whole-map passes run once, in the storing frame.
int AAS_ReachSwim(int area1, int area2);
int AAS_ReachEqualFloor(int area1, int area2);
int AAS_ReachStepBarrierOrDrop(int area1, int area2);
int AAS_ReachLadder(int area1, int area2);
int AAS_ReachJump(int area1, int area2);
int AAS_ReachGrapple(int area1, int area2);
int AAS_ReachWeaponJump(int area1, int area2);
void AAS_ReachLedgeDrops(int area);
void AAS_ReachJumpPads(void);
void AAS_ReachTeleporters(void);
void AAS_ReachElevators(void);
void AAS_ReachFuncBobbing(void);
void AAS_MarkWeaponJumpAreas(void);

// A jump pad's launch point, absolute box and launch velocity; 0 when the entity
// describes no usable pad (the message says why).
int AAS_JumpPadLaunchInfo(int ent, vec3_t launch, vec3_t absMins, vec3_t absMaxs, vec3_t velocity);
// The jump pad area whose launch lands in the box origin + mins .. origin + maxs, or 0.
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs);

// Tests only: the pool's size for the next computation (0 restores the full size).
void AAS_SetReachLinkPoolSize(int size);
