// The sample server game module as a native library; ybgame.asm is the same logic in
// bytecode. It hands the engine its entities and clients, accepts every client, places
// it in the map, moves it by its user commands and moves one box every frame.
#include <cstdint>
#include <cstring>

#include "api/game_abi.h"
#include "api/vm_abi.h"
#include "tests/modules/game/ybgame.h"

static vmDllSystemCall_t yb_syscall;
static gameEntity_t yb_entities[YB_MAX_ENTITIES];
static playerState_t yb_clients[MAX_GAME_CLIENTS];
static usercmd_t yb_cmd;

static void YB_Link(gameEntity_t *ent) { yb_syscall(G_LINKENTITY, (intptr_t)ent); }

static void YB_Init(void) {
  yb_syscall(G_PRINT, (intptr_t) "ybgame: started\n");
  yb_syscall(G_LOCATE_GAME_DATA, (intptr_t)yb_entities, (intptr_t)YB_MAX_ENTITIES,
             (intptr_t)sizeof(gameEntity_t), (intptr_t)yb_clients, (intptr_t)sizeof(playerState_t));
  gameEntity_t *mover = &yb_entities[YB_MOVER];
  mover->s.number = YB_MOVER;
  for (int i = 0; i < 3; i++) {
    mover->r.mins[i] = -(float)YB_MOVER_HALF;
    mover->r.maxs[i] = (float)YB_MOVER_HALF;
  }
  mover->r.contents = CONTENTS_SOLID;
  mover->r.origin[2] = 64.0f;
  YB_Link(mover);
  gameEntity_t *door = &yb_entities[YB_DOOR];
  door->s.number = YB_DOOR;
  yb_syscall(G_SET_BRUSH_MODEL, (intptr_t)door, (intptr_t) "*1");
}

static void YB_ClientBegin(int32_t n) {
  gameEntity_t *ent = &yb_entities[n];
  ent->s.number = n;
  ent->r.mins[0] = ent->r.mins[1] = -15.0f;
  ent->r.mins[2] = -24.0f;
  ent->r.maxs[0] = ent->r.maxs[1] = 15.0f;
  ent->r.maxs[2] = 32.0f;
  ent->r.contents = CONTENTS_BODY;
  ent->r.origin[0] = (float)(n * 40);
  ent->r.origin[1] = 0.0f;
  ent->r.origin[2] = 24.0f;
  YB_Link(ent);
}

static void YB_ClientThink(int32_t n) {
  yb_syscall(G_GET_USERCMD, (intptr_t)n, (intptr_t)&yb_cmd);
  gameEntity_t *ent = &yb_entities[n];
  ent->r.origin[0] = ent->r.origin[0] + (float)yb_cmd.forwardmove * 0.125f;
  ent->r.origin[1] = ent->r.origin[1] - (float)yb_cmd.rightmove * 0.125f;
  YB_Link(ent);
}

static void YB_RunFrame(int32_t time) {
  gameEntity_t *mover = &yb_entities[YB_MOVER];
  const float x = (float)((time >> 3) & 127);
  mover->r.origin[0] = x;
  mover->s.pos.trBase[0] = x;
  YB_Link(mover);
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { yb_syscall = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  (void)a1;
  (void)a2;
  switch (command) {
    case GE_INIT: YB_Init(); return 0;
    case GE_CLIENT_CONNECT: return 0;
    case GE_CLIENT_BEGIN: YB_ClientBegin(a0); return 0;
    case GE_CLIENT_THINK: YB_ClientThink(a0); return 0;
    case GE_CLIENT_DISCONNECT: yb_syscall(G_UNLINKENTITY, (intptr_t)&yb_entities[a0]); return 0;
    case GE_RUN_FRAME: YB_RunFrame(a0); return 0;
    default: return 0;
  }
}
