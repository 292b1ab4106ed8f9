// The reachability computation's framework. A file without reachabilities (or any
// file with "forcereachability" set) gets them computed after the load, a slice per
// frame so the server keeps running: every ordered pair of areas is offered to the
// per-pair passes in a fixed order, then the whole-map passes run and the work lists
// are stored into the world. All working links come from one fixed pool.
#include "botlib/be_aas_reachability.h"

#include <cstring>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

namespace {

struct reachState_t {
  int32_t progress;  // the next area; numAreas + 2 when done or not computing
  float areasPerCall;
  float clockBudget;
  int32_t lastPerMille;
  int32_t ledgeArea;  // the next area of the ledge drops in the storing frames
  int32_t grapple;
  aasReachLink_t *pool;
  aasReachLink_t *freeLinks;
  int32_t inUse;
  int32_t poolSize;
  bool spentReported;
  aasReachLink_t **areaLinks;  // numAreas list heads
};

reachState_t reach;
int reachPoolSize = AAS_MAX_REACHABILITYSIZE;

void AAS_InitReachLinkHeap(void) {
  reach.poolSize = reachPoolSize;
  reach.pool = (aasReachLink_t *)BotMemoryAllocCleared((uint32_t)reach.poolSize * sizeof(aasReachLink_t));
  for (int i = 0; i < reach.poolSize - 1; i++) {
    reach.pool[i].next = &reach.pool[i + 1];
  }
  reach.freeLinks = reach.pool;
  reach.inUse = 0;
  reach.spentReported = false;
}

void AAS_FreeReachLists(void) {
  if (reach.pool) {
    BotMemoryFree(reach.pool);
  }
  if (reach.areaLinks) {
    BotMemoryFree(reach.areaLinks);
  }
  reach.pool = nullptr;
  reach.freeLinks = nullptr;
  reach.areaLinks = nullptr;
  reach.inUse = 0;
}

bool AreaContents(int area, int bits) {
  return (aasworld.areaSettings[area].contents & bits) != 0;
}

void AAS_PrintProgress(float percent) { botimport.Print(PRT_MESSAGE, "\r%6.1f%%", percent); }

// The per-pair passes from one area to every other, in their order; the first that
// makes a reachability ends the chain for that pair.
void AAS_ReachFromArea(int a) {
  const int n = aasworld.numAreas;
  const bool teleporter = AreaContents(a, AREACONT_TELEPORTER);
  for (int b = 1; b < n; b++) {
    if (b == a || (teleporter && !AreaContents(b, AREACONT_TELEPORTER | AREACONT_JUMPPAD))) {
      continue;
    }
    if (AAS_ReachLinkExists(a, b)) {
      continue;
    }
    if (AAS_ReachSwim(a, b) || AAS_ReachEqualFloor(a, b) || AAS_ReachStepBarrierOrDrop(a, b) ||
        AAS_ReachLadder(a, b) || AAS_ReachJump(a, b)) {
      continue;
    }
  }
  if (teleporter) {
    return;
  }
  for (int b = 1; b < n; b++) {
    if (b == a || AAS_ReachLinkExists(a, b)) {
      continue;
    }
    if (reach.grapple) {
      AAS_ReachGrapple(a, b);
    }
    AAS_ReachWeaponJump(a, b);
  }
}

}  // namespace

void AAS_SetReachLinkPoolSize(int size) {
  reachPoolSize = size > 0 ? size : AAS_MAX_REACHABILITYSIZE;
}

void AAS_InitReachability(void) {
  // a computation a new load cuts off gives its pool back first
  AAS_ShutdownReachability();
  if (!aasworld.loaded) {
    return;
  }
  if (aasworld.reachabilitySize > 0 && !(int)LibVarGetValue("forcereachability")) {
    reach.progress = aasworld.numAreas + 2;
    return;
  }
  reach.grapple = (int)LibVarGetValue("grapplereach");
  aasworld.saveFile = 1;
  reach.progress = 1;
  AAS_InitReachLinkHeap();
  reach.areaLinks = (aasReachLink_t **)BotMemoryAllocCleared(
      (uint32_t)(aasworld.numAreas > 0 ? aasworld.numAreas : 1) * sizeof(aasReachLink_t *));
  AAS_MarkWeaponJumpAreas();
}

void AAS_ShutdownReachability(void) {
  AAS_FreeReachLists();
  memset(&reach, 0, sizeof(reach));
}

int AAS_ContinueReachability(void) {
  const int n = aasworld.numAreas;
  if (!aasworld.loaded || reach.progress > n + 1 || !reach.areaLinks) {
    return 0;
  }
  if (reach.progress == 1) {
    botimport.Print(PRT_MESSAGE, "calculating reachability...\n");
    reach.lastPerMille = 0;
    reach.areasPerCall = 2000;
    reach.clockBudget = 1000;
  }
  const int start = BotLibClock();
  const int entry = reach.progress;
  const int last = n < entry + (int)reach.areasPerCall ? n : entry + (int)reach.areasPerCall;
  for (int a = entry; a < last; a++) {
    reach.progress++;
    if (AreaContents(a, AREACONT_JUMPPAD)) {
      continue;  // jump pad areas get theirs from the jump pad pass only
    }
    AAS_ReachFromArea(a);
    if (AreaContents(a, AREACONT_TELEPORTER)) {
      continue;
    }
    if (BotLibClock() - start > reach.clockBudget ||
        (int64_t)reach.progress * 1000 / n > reach.lastPerMille) {
      break;
    }
  }
  if (reach.progress == n) {
    AAS_PrintProgress(100.0f);
    botimport.Print(PRT_MESSAGE, "\nplease wait while storing reachability...\n");
    reach.progress++;
  } else if (reach.progress == n + 1) {
    // Each area's ledge drops read and extend only that area's list, so on a large
    // level they can go on over several frames under the same clock budget, with the
    // same result; the entity passes and storing follow once they are all done.
    if (reach.ledgeArea < 1) reach.ledgeArea = 1;
    for (; reach.ledgeArea < n; reach.ledgeArea++) {
      if (BotLibClock() - start > reach.clockBudget) {
        return 1;
      }
      if (!AreaContents(reach.ledgeArea, AREACONT_JUMPPAD)) {
        AAS_ReachLedgeDrops(reach.ledgeArea);
      }
    }
    AAS_ReachJumpPads();
    AAS_ReachTeleporters();
    AAS_ReachElevators();
    AAS_ReachFuncBobbing();
    AAS_StoreReachability();
    AAS_FreeReachLists();
    reach.progress++;
    botimport.Print(PRT_MESSAGE, "calculating clusters...\n");
  } else {
    reach.lastPerMille = (int32_t)((int64_t)reach.progress * 1000 / n);
    AAS_PrintProgress(reach.lastPerMille * 0.1f);
  }
  return 1;
}

void AAS_StoreReachability(void) {
  aasWorld_t &w = aasworld;
  if (w.reachability) {
    BotMemoryFree(w.reachability);
  }
  w.reachability = (aasReachability_t *)BotMemoryAllocCleared((uint32_t)(reach.inUse + 10) * sizeof(aasReachability_t));
  w.reachabilitySize = 1;
  for (int a = 0; a < w.numAreas; a++) {
    aasAreaSettings_t &s = w.areaSettings[a];
    s.firstReachableArea = w.reachabilitySize;
    s.numReachableAreas = 0;
    for (const aasReachLink_t *l = reach.areaLinks[a]; l; l = l->next) {
      aasReachability_t &r = w.reachability[w.reachabilitySize++];
      r.areaNum = l->areaNum;
      r.faceNum = l->faceNum;
      r.edgeNum = l->edgeNum;
      memcpy(r.start, l->start, sizeof(vec3_t));
      memcpy(r.end, l->end, sizeof(vec3_t));
      r.travelType = l->travelType;
      r.travelTime = l->travelTime;
      s.numReachableAreas++;
    }
  }
}

aasReachLink_t *AAS_AllocReachLink(void) {
  if (!reach.freeLinks) {
    // Said once; the pass that asked makes nothing more, and what the pool holds is
    // what gets stored.
    if (!reach.spentReported) {
      AAS_ErrorPrint("AAS_MAX_REACHABILITYSIZE\n");
      reach.spentReported = true;
    }
    return nullptr;
  }
  aasReachLink_t *link = reach.freeLinks;
  reach.freeLinks = link->next;
  memset(link, 0, sizeof(*link));
  reach.inUse++;
  return link;
}

void AAS_FreeReachLink(aasReachLink_t *link) {
  memset(link, 0, sizeof(*link));
  link->next = reach.freeLinks;
  reach.freeLinks = link;
  reach.inUse--;
}

void AAS_AddReachLink(int area, aasReachLink_t *link) {
  link->next = reach.areaLinks[area];
  reach.areaLinks[area] = link;
}

int AAS_ReachLinkExists(int area1, int area2) {
  for (const aasReachLink_t *l = reach.areaLinks[area1]; l; l = l->next) {
    if (l->areaNum == area2) {
      return 1;
    }
  }
  return 0;
}

aasReachLink_t *AAS_AreaReachLinks(int area) { return reach.areaLinks ? reach.areaLinks[area] : nullptr; }

int AAS_GrappleReachEnabled(void) { return reach.grapple; }

int AAS_NotTeamTravelBits(int ent) {
  int value = 0;
  AAS_BSPEntityInt(ent, "bot_notteam", &value);
  if (value == 1) return TRAV_NOTTEAM1;
  if (value == 2) return TRAV_NOTTEAM2;
  return 0;
}

int AAS_AreaReachability(int areaNum) {
  if (areaNum < 0 || areaNum >= aasworld.numAreas) {
    AAS_ErrorPrint("AAS_AreaReachability: areanum %d out of range\n", areaNum);
    return 0;
  }
  return aasworld.areaSettings[areaNum].numReachableAreas;
}

int AAS_AreaCrouchOnly(int areaNum) { return !(aasworld.areaSettings[areaNum].presenceType & PRES_NORMAL); }
int AAS_AreaLiquid(int areaNum) { return aasworld.areaSettings[areaNum].areaFlags & AREAFL_LIQUID; }
int AAS_AreaJumpPad(int areaNum) { return aasworld.areaSettings[areaNum].contents & AREACONT_JUMPPAD; }
int AAS_AreaDoNotEnter(int areaNum) { return aasworld.areaSettings[areaNum].contents & AREACONT_DONOTENTER; }

