// The server's public face: start-up and shutdown, level spawn, configstrings and
// user info, the frame, and the world queries the bot library and the tests use.
#pragma once

#include "api/cm_types.h"
#include "api/entity_state.h"
#include "common/core/common.h"
#include "common/net/net.h"

void SV_Init(void);
void SV_Shutdown(const char *finalmsg);
void SV_SpawnLevel(const char *mapname, bool killBots);
void SV_RestartMap(const char *reason);
void SV_Frame(int msec);
int SV_MsecUntilNextFrame(void);
bool SV_GameConsoleCommand(void);

void SV_SetConfigstring(int index, const char *val);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_SetUserinfo(int index, const char *val);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);
int SV_GamestateSpaceLeft(void);

// The game module.
void SV_StopGameModule(void);
void SV_RestartGameModule(void);
bool SV_GameModuleRunning(void);

// World queries.
void SV_TraceWorld(traceResult_t *results, const vec3_t start, const vec3_t mins,
                   const vec3_t maxs, const vec3_t end, int passEntityNum, int contentmask,
                   bool capsule);
void SV_TraceAgainstEntity(traceResult_t *results, const vec3_t start, const vec3_t mins,
                           const vec3_t maxs, const vec3_t end, int entityNum, int contentmask,
                           bool capsule);
int SV_ContentsAtPoint(const vec3_t p, int passEntityNum);
bool SV_PointsInPVS(const vec3_t p1, const vec3_t p2);

// Debug polygons of the bot library and the game module, drawn by the client programs.
void SV_DrawBotDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points));
