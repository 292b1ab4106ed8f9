// Alternative route goals: groups of areas roughly between a start and a goal but off
// the direct route, so bots can spread over different ways to one goal.
#pragma once

#include "api/botlib_abi.h"

void AAS_InitAltRouting(void);
void AAS_ShutdownAltRouting(void);
int AAS_AlternativeRouteGoals(const vec3_t start, int startAreaNum, const vec3_t goal, int goalAreaNum,
                              int travelFlags, aasAltRouteGoal_t *altRouteGoals, int maxAltRouteGoals,
                              int type);
