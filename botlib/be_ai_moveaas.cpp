#include "botlib/be_ai_moveaas.h"

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_sample.h"

// The area property tests read the area's settings unchecked, and movement asks them
// about goal areas the game module names: only areas the loaded world has are asked.
static int AreaDoNotEnterInWorld(int areaNum) {
  return areaNum > 0 && areaNum < aasworld.numAreas && AAS_AreaDoNotEnter(areaNum);
}

static const botMoveAreaServices_t libraryServices = {
    AAS_Time,
    AAS_Trace,
    AAS_PointContents,
    AAS_PointAreaNum,
    AAS_TraceAreas,
    AAS_TraceBoundingBox,
    AAS_AreaPresenceType,
    AAS_AreaReachability,
    AAS_AreaJumpPad,
    AreaDoNotEnterInWorld,
    AAS_EntityInfo,
    AAS_NextEntity,
    AAS_EntityModelindex,
    AAS_EntityModelNum,
    AAS_MoverOriginByModel,
    AAS_OnGround,
    AAS_Swimming,
    AAS_AgainstLadder,
    AAS_PredictClientMovement,
    AAS_JumpRunStart,
    AAS_HorizontalVelocityForJump,
    AAS_AreaTravelTime,
    AAS_TravelFlagForType,
    AAS_AreaContentsTravelFlags,
    AAS_ReachabilityFromNum,
    AAS_NextAreaReachability,
    AAS_NextModelReachability,
};

botMoveAreaServices_t moveaas = libraryServices;

void BotSetMoveAreaServices(const botMoveAreaServices_t *services) {
  moveaas = services ? *services : libraryServices;
}
