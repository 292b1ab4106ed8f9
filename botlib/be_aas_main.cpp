/*
 * Owns the world record and drives its life: AAS_Setup once, AAS_LoadMap for each map,
 * AAS_StartFrame for each frame, AAS_Shutdown at the end. A successful load makes the world loaded
 * but not initialized. The frame step then carries the set-up on, over as many frames as the
 * reachabilities take, through clusters, an optional file write and routing, before it sets
 * initialized.
 */
#include "botlib/be_aas_main.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_cluster.h"
#include "botlib/be_aas_entity.h"
#include "botlib/be_aas_file.h"
#include "botlib/be_aas_move.h"
#include "botlib/be_aas_optimize.h"
#include "botlib/be_aas_reachability.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_aas_routealt.h"
#include "botlib/be_aas_sample.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

aasWorld_t aasworld;

// Null before AAS_Setup and after AAS_Shutdown, which is why the frame step tests the pointer
// before its value.
static libVar_t *saveroutingcache;

void AAS_ErrorPrint(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to fit the buffer. The result is printed through "%s", so a percent sign in
  // a file name is not taken as a format.
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  botimport.Print(PRT_FATAL, "%s", text);
}

int AAS_Loaded(void) { return aasworld.loaded; }
int AAS_Initialized(void) { return aasworld.initialized; }
float AAS_Time(void) { return aasworld.time; }

void AAS_ProjectPointOntoLine(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd,
                              vec3_t out) {
  vec3_t d, v;
  for (int i = 0; i < 3; i++) {
    d[i] = lineEnd[i] - lineStart[i];
    v[i] = point[i] - lineStart[i];
  }
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // With equal end points d stays zero, t becomes 0 and the result is lineStart; the test avoids a
  // division by zero.
  if (len) {
    for (float &c : d) c /= len;
  }
  // The distance is not limited to the segment: for a line from (0,0,0) to (10,0,0), the point
  // (15,4,0) gives t = 15 and lands on (15,0,0), beyond the end.
  const float t = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
  for (int i = 0; i < 3; i++) {
    out[i] = lineStart[i] + d[i] * t;
  }
}

int AAS_Setup(void) {
  aasworld.maxClients = (int32_t)LibVarGetOrCreateValue("maxclients", "128");
  aasworld.maxEntities = (int32_t)LibVarGetOrCreateValue("maxentities", "1024");
  saveroutingcache = LibVarGetOrCreate("saveroutingcache", "0");
  // Needs maxEntities, set just above, for the size of the table.
  AAS_InitEntities();
  aasworld.numFrames = 0;
  return BL_OK;
}

int AAS_LoadMap(const char *mapname) {
  if (!mapname) {
    return BL_OK;
  }
  aasworld.initialized = 0;
  AAS_FreeRoutingData();
  // the old map's links go with its areas, and a computation still running with them
  AAS_FreeAreaEntityLists();
  AAS_ShutdownReachability();
  BotCopyText(aasworld.mapName, mapname, (int)sizeof(aasworld.mapName));
  AAS_ClearEntityLinks();
  AAS_LoadBSPFile();
  char path[64];
  snprintf(path, sizeof(path), "maps/%s.aas", mapname);
  const int errnum = AAS_ReadFile(path);
  if (errnum != BL_OK) {
    aasworld.loaded = 0;
    return errnum;
  }
  botimport.Print(PRT_MESSAGE, "loaded %s\n", path);
  // Kept for AAS_ContinueSetup, which may write the file back under this name many frames later.
  BotCopyText(aasworld.fileName, path, (int)sizeof(aasworld.fileName));
  AAS_ReadPhysicsSettings();
  AAS_InitLinkHeap();
  AAS_InitAreaEntityLists();
  AAS_InitReachability();
  AAS_InitAltRouting();
  return BL_OK;
}

// The set-up that waits for frames after the load. It runs while the level plays, when
// the engine's hunk is already marked: whatever it needs comes from the zone.
static void AAS_ContinueSetup(void) {
  if (!aasworld.loaded || aasworld.initialized) {
    return;
  }
  // A result other than 0 means there is work left, so the steps below wait for a later frame.
  if (AAS_ContinueReachability()) {
    return;
  }
  AAS_BuildClusters();
  if (aasworld.saveFile || LibVarGetValue("forcewrite")) {
    if (LibVarGetValue("aasoptimize")) {
      AAS_OptimizeData();
    }
    // A failed write is only reported; the data in memory is complete and the set-up goes on.
    if (AAS_WriteFile(aasworld.fileName)) {
      botimport.Print(PRT_MESSAGE, "%s written successfully\n", aasworld.fileName);
    } else {
      botimport.Print(PRT_ERROR, "couldn't write %s\n", aasworld.fileName);
    }
  }
  AAS_InitRoutingData();
  aasworld.initialized = 1;
  botimport.Print(PRT_MESSAGE, "AAS initialized.\n");
}

int AAS_StartFrame(float time) {
  aasworld.time = time;
  // only entities updated during this frame stay valid
  AAS_UnlinkStaleEntities();
  AAS_MarkEntitiesInvalid();
  AAS_ContinueSetup();
  if (botDeveloper) {
    if (LibVarGetValue("showcacheupdates")) {
      AAS_PrintRoutingInfo();
      LibVarSet("showcacheupdates", "0");
    }
    static const char *const once[] = {"showmemoryusage", "memorydump"};
    for (const char *name : once) {
      if (LibVarGetValue(name)) {
        LibVarSet(name, "0");
      }
    }
  }
  // the route cache is written only from routing's own data: the request waits until
  // routing is set up
  if (saveroutingcache && saveroutingcache->value && AAS_RoutingInitialized()) {
    AAS_SaveRouteCache();
    LibVarSet("saveroutingcache", "0");
  }
  // Counted at the end, so the updates that follow the first frame step see 1, the value at which
  // AAS_UpdateEntity links every entity.
  aasworld.numFrames++;
  return BL_OK;
}

void AAS_Shutdown(void) {
  AAS_ShutdownAltRouting();
  AAS_ClearBSPData();
  AAS_FreeRoutingData();
  AAS_FreeLinkHeap();
  AAS_FreeAreaEntityLists();
  AAS_ShutdownReachability();
  AAS_DumpAASData();
  AAS_FreeEntities();
  // Wipes the pointers too, so everything the world owns has to be released before this line.
  memset(&aasworld, 0, sizeof(aasworld));
  saveroutingcache = nullptr;
  botimport.Print(PRT_MESSAGE, "AAS shutdown.\n");
}
