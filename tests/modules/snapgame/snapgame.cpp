// The snapshot test module (native only): a level of many moving entities for the
// snapshot and load tests. Players stand in the first room; movers bob in the first
// two rooms every frame; two entities stand in the third room, one of them sent to
// everyone. Console commands from the test set the number of movers and open or shut
// the door between the first two rooms; a client command is echoed back as a server
// command so that the tests see both reliable directions.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/game_abi.h"
#include "api/vm_abi.h"
#include "tests/modules/snapgame/snapgame.h"

static vmDllSystemCall_t sg_syscall;
static gameEntity_t sg_entities[SNAP_MAX_ENTITIES];
static playerState_t sg_clients[MAX_GAME_CLIENTS];
static int sg_movers;
static int sg_doorOpen;
static int32_t sg_time;

// The engine's entry reads a fixed number of arguments whatever the call takes: every
// call passes them all, so that none is read from beyond what was pushed.
static intptr_t SG_Call(intptr_t n, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                        intptr_t a4 = 0, intptr_t a5 = 0) {
  return sg_syscall(n, a1, a2, a3, a4, a5, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
                    (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0);
}

static void SG_Link(gameEntity_t *ent) { SG_Call(G_LINKENTITY, (intptr_t)ent); }
static void SG_Unlink(gameEntity_t *ent) { SG_Call(G_UNLINKENTITY, (intptr_t)ent); }

static void SG_Place(gameEntity_t *ent, const float origin[3], float half) {
  for (int i = 0; i < 3; i++) {
    ent->r.origin[i] = origin[i];
    ent->s.pos.trBase[i] = origin[i];
    ent->r.mins[i] = -half;
    ent->r.maxs[i] = half;
  }
}

static void SG_PlaceMover(int k) {
  gameEntity_t *ent = &sg_entities[SNAP_FIRST_MOVER + k];
  float origin[3];
  SnapMoverBase(k, origin);
  origin[2] += SnapMoverLift(k, sg_time);
  SG_Place(ent, origin, 4.0f);
  SG_Link(ent);
}

static void SG_SetMovers(int count) {
  if (count < 0) count = 0;
  if (count > SNAP_MAX_MOVERS) count = SNAP_MAX_MOVERS;
  for (int k = count; k < sg_movers; k++) {
    SG_Unlink(&sg_entities[SNAP_FIRST_MOVER + k]);
  }
  for (int k = 0; k < count; k++) {
    gameEntity_t *ent = &sg_entities[SNAP_FIRST_MOVER + k];
    ent->s.number = SNAP_FIRST_MOVER + k;
    ent->s.eType = 1;
    ent->s.modelindex = 1 + (k & 7);
    SG_PlaceMover(k);
  }
  sg_movers = count;
}

static void SG_SetDoor(int open) {
  open = open ? 1 : 0;
  if (open != sg_doorOpen) {
    SG_Call(G_ADJUST_AREA_PORTAL_STATE, (intptr_t)&sg_entities[SNAP_DOOR], (intptr_t)open);
    sg_doorOpen = open;
  }
}

static void SG_Init(int32_t time) {
  sg_time = time;
  sg_movers = 0;
  sg_doorOpen = 0;
  memset(sg_entities, 0, sizeof(sg_entities));
  memset(sg_clients, 0, sizeof(sg_clients));
  SG_Call(G_PRINT, (intptr_t) "snapgame: started\n");
  SG_Call(G_LOCATE_GAME_DATA, (intptr_t)sg_entities, (intptr_t)SNAP_MAX_ENTITIES,
             (intptr_t)sizeof(gameEntity_t), (intptr_t)sg_clients, (intptr_t)sizeof(playerState_t));
  const float farAlways[3] = {768.0f, -64.0f, 64.0f};
  const float farPlain[3] = {768.0f, 64.0f, 64.0f};
  gameEntity_t *always = &sg_entities[SNAP_FAR_ALWAYS];
  always->s.number = SNAP_FAR_ALWAYS;
  always->s.eType = 2;
  always->r.serverFlags = SVF_SENDALWAYS;
  SG_Place(always, farAlways, 8.0f);
  SG_Link(always);
  gameEntity_t *plain = &sg_entities[SNAP_FAR_PLAIN];
  plain->s.number = SNAP_FAR_PLAIN;
  plain->s.eType = 2;
  SG_Place(plain, farPlain, 8.0f);
  SG_Link(plain);
  // The door and the gate stand in the doorways; linking them gives each the two
  // areas it joins.
  gameEntity_t *door = &sg_entities[SNAP_DOOR];
  door->s.number = SNAP_DOOR;
  SG_Call(G_SET_BRUSH_MODEL, (intptr_t)door, (intptr_t) "*1");
  SG_Link(door);
  gameEntity_t *gate = &sg_entities[SNAP_GATE];
  gate->s.number = SNAP_GATE;
  SG_Call(G_SET_BRUSH_MODEL, (intptr_t)gate, (intptr_t) "*2");
  SG_Link(gate);
  SG_Call(G_ADJUST_AREA_PORTAL_STATE, (intptr_t)gate, (intptr_t)1);
}

static void SG_ClientBegin(int32_t n) {
  if (n < 0 || n >= MAX_GAME_CLIENTS) return;
  playerState_t *ps = &sg_clients[n];
  memset(ps, 0, sizeof(*ps));
  ps->clientNum = n;
  SnapPlayerOrigin(n, ps->origin);
  ps->viewheight = 0;
  gameEntity_t *ent = &sg_entities[n];
  memset(ent, 0, sizeof(*ent));
  ent->s.number = n;
  ent->s.eType = 3;
  ent->s.clientNum = n;
  SG_Place(ent, ps->origin, 15.0f);
  SG_Link(ent);
}

// A command's movement shows in the player state, so a test sees that the keyed
// command arrived whole.
static void SG_ClientThink(int32_t n) {
  if (n < 0 || n >= MAX_GAME_CLIENTS) return;
  usercmd_t cmd;
  SG_Call(G_GET_USERCMD, (intptr_t)n, (intptr_t)&cmd);
  playerState_t *ps = &sg_clients[n];
  ps->commandTime = cmd.serverTime;
  ps->stats[1] = cmd.forwardmove;
  ps->stats[2] = cmd.rightmove;
  ps->stats[3] = cmd.buttons & 0x7fff;
  ps->stats[4] = (ps->stats[4] + 1) & 0x7fff;  // thinks so far
}

static void SG_ClientCommand(int32_t n) {
  char cmd[64], arg[256], reply[320];
  SG_Call(G_ARGV, (intptr_t)0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
  if (strcmp(cmd, "tc_echo") != 0) return;
  SG_Call(G_ARGV, (intptr_t)1, (intptr_t)arg, (intptr_t)sizeof(arg));
  snprintf(reply, sizeof(reply), "tc_reply %s", arg);
  SG_Call(G_SEND_SERVER_COMMAND, (intptr_t)n, (intptr_t)reply);
}

static int SG_ConsoleCommand(void) {
  char cmd[64], arg[64];
  SG_Call(G_ARGV, (intptr_t)0, (intptr_t)cmd, (intptr_t)sizeof(cmd));
  SG_Call(G_ARGV, (intptr_t)1, (intptr_t)arg, (intptr_t)sizeof(arg));
  int value = 0;
  sscanf(arg, "%d", &value);
  if (!strcmp(cmd, "snap_movers")) {
    SG_SetMovers(value);
    return 1;
  }
  if (!strcmp(cmd, "snap_door")) {
    SG_SetDoor(value);
    return 1;
  }
  return 0;
}

static void SG_RunFrame(int32_t time) {
  sg_time = time;
  for (int k = 0; k < sg_movers; k++) SG_PlaceMover(k);
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { sg_syscall = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  (void)a1;
  (void)a2;
  switch (command) {
    case GE_INIT: SG_Init(a0); return 0;
    case GE_CLIENT_CONNECT: return 0;
    case GE_CLIENT_BEGIN: SG_ClientBegin(a0); return 0;
    case GE_CLIENT_THINK: SG_ClientThink(a0); return 0;
    case GE_CLIENT_COMMAND: SG_ClientCommand(a0); return 0;
    case GE_CLIENT_DISCONNECT:
      if (a0 >= 0 && a0 < MAX_GAME_CLIENTS) SG_Unlink(&sg_entities[a0]);
      return 0;
    case GE_RUN_FRAME: SG_RunFrame(a0); return 0;
    case GE_CONSOLE_COMMAND: return SG_ConsoleCommand();
    default: return 0;
  }
}
