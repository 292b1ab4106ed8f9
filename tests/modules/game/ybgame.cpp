// The sample server game module as a native library; ybgame.asm is the same logic in
// bytecode, step for step, so both builds move players to the same bits. It hands the
// engine its entities and clients, gives the map's inline models to entities, accepts
// every client, places it in the first room, walks it by its user commands, moves
// one box every frame and sets the bot library up with the level.
#include <cstdint>
#include <cstring>

#include "api/game_abi.h"
#include "api/vm_abi.h"
#include "tests/modules/game/ybgame.h"

static vmDllSystemCall_t yb_syscall;
static gameEntity_t yb_entities[YB_MAX_ENTITIES];
static playerState_t yb_clients[MAX_GAME_CLIENTS];
static usercmd_t yb_cmd;
static char yb_token[YB_TOKEN_SIZE];
static const float yb_mins[3] = {-15.0f, -15.0f, -24.0f};
static const float yb_maxs[3] = {15.0f, 15.0f, 32.0f};
// Working records of one move.
static trace_t yb_tr, yb_up, yb_step;
static float yb_end[3];

static void YB_Link(gameEntity_t *ent) { yb_syscall(G_LINKENTITY, (intptr_t)ent); }

static intptr_t YB_Float(float f) {
  int32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  return (intptr_t)bits;
}

static float YB_FloatResult(intptr_t word) {
  const int32_t bits = (int32_t)word;
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}

static int32_t YB_NextToken(void) {
  return (int32_t)yb_syscall(G_GET_ENTITY_TOKEN, (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
}

static int32_t YB_TokenIs(const char *text) {
  for (int32_t i = 0;; i++) {
    if (yb_token[i] != text[i]) return 0;
    if (!text[i]) return 1;
  }
}

// Every "model" "*N" of the map's entities goes to the next model entity, so a map
// without inline models asks for none.
static void YB_SpawnModels(void) {
  int32_t next = YB_FIRST_MODEL;
  while (YB_NextToken()) {
    if (!YB_TokenIs("model")) continue;
    if (!YB_NextToken()) return;
    if (yb_token[0] != '*' || next >= YB_MAX_ENTITIES) continue;
    gameEntity_t *ent = &yb_entities[next];
    ent->s.number = next;
    yb_syscall(G_SET_BRUSH_MODEL, (intptr_t)ent, (intptr_t)yb_token);
    next++;
  }
}

// The bot library is set up with the level and kept over a restart, as the engine's
// hunk takes blocks only while a level loads; "bot_enable" 0 leaves it alone. Its
// result waits in "yb_botlib" for "addbot", which adds no bot but reports it.
static void YB_BotLibSetup(int32_t restart) {
  if (restart) return;
  if (!yb_syscall(G_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "bot_enable")) return;
  const int32_t result = (int32_t)yb_syscall(BOTLIB_SETUP);
  yb_syscall(G_TESTPRINTINT, (intptr_t)yb_token, (intptr_t)result);
  yb_syscall(G_CVAR_SET, (intptr_t) "yb_botlib", (intptr_t)yb_token);
}

static void YB_BotLibShutdown(int32_t restart) {
  if (restart) return;
  yb_syscall(BOTLIB_SHUTDOWN);
}

static int32_t YB_ConsoleCommand(void) {
  yb_syscall(G_ARGV, (intptr_t)0, (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
  if (!YB_TokenIs("addbot")) return 0;
  yb_syscall(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "yb_botlib", (intptr_t)yb_token,
             (intptr_t)YB_TOKEN_SIZE);
  yb_syscall(G_PRINT, (intptr_t) "addbot: bot library set-up returned ");
  yb_syscall(G_PRINT, (intptr_t)yb_token);
  yb_syscall(G_PRINT, (intptr_t) "\n");
  return 1;
}

static void YB_Init(int32_t restart) {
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
  YB_SpawnModels();
  YB_BotLibSetup(restart);
}

// The entity follows the player state's origin.
static void YB_PlacePlayer(int32_t n) {
  gameEntity_t *ent = &yb_entities[n];
  const float *org = yb_clients[n].origin;
  for (int i = 0; i < 3; i++) {
    ent->r.origin[i] = org[i];
    ent->s.pos.trBase[i] = org[i];
  }
  YB_Link(ent);
}

// Players start in a grid in the first room, a little above the floor.
static void YB_ClientBegin(int32_t n) {
  gameEntity_t *ent = &yb_entities[n];
  playerState_t *ps = &yb_clients[n];
  memset(ps, 0, sizeof(*ps));
  ent->s.number = n;
  ent->r.mins[0] = yb_mins[0];
  ent->r.mins[1] = yb_mins[1];
  ent->r.mins[2] = yb_mins[2];
  ent->r.maxs[0] = yb_maxs[0];
  ent->r.maxs[1] = yb_maxs[1];
  ent->r.maxs[2] = yb_maxs[2];
  ent->r.contents = CONTENTS_BODY;
  ps->clientNum = n;
  ps->groundEntityNum = ENTITYNUM_NONE;
  ps->origin[0] = (float)(YB_SPAWN_X + (n & 7) * YB_SPAWN_GAP);
  ps->origin[1] = (float)(YB_SPAWN_Y + (n >> 3) * YB_SPAWN_GAP);
  ps->origin[2] = (float)YB_SPAWN_Z;
  YB_PlacePlayer(n);
}

static void YB_Trace(trace_t *tr, const float *start, const float *end, int32_t n) {
  yb_syscall(G_TRACE, (intptr_t)tr, (intptr_t)start, (intptr_t)yb_mins, (intptr_t)yb_maxs,
             (intptr_t)end, (intptr_t)n, (intptr_t)YB_MASK);
}

// Moves along one axis as far as the world allows. On the ground a blocked move is
// tried again raised by a step, and kept (set down again) when it got further: that
// climbs ledges up to the step's height and slides along walls axis by axis.
static void YB_MoveAxis(int32_t n, int32_t axis, float d, int32_t onGround) {
  float *org = yb_clients[n].origin;
  if (d == 0.0f) return;
  memcpy(yb_end, org, sizeof(yb_end));
  yb_end[axis] = yb_end[axis] + d;
  YB_Trace(&yb_tr, org, yb_end, n);
  if (yb_tr.fraction < 1.0f && onGround) {
    memcpy(yb_end, org, sizeof(yb_end));
    yb_end[2] = yb_end[2] + (float)YB_STEP;
    YB_Trace(&yb_up, org, yb_end, n);
    memcpy(yb_end, yb_up.endPos, sizeof(yb_end));
    yb_end[axis] = yb_end[axis] + d;
    YB_Trace(&yb_step, yb_up.endPos, yb_end, n);
    if (yb_step.fraction > yb_tr.fraction) {
      memcpy(yb_end, yb_step.endPos, sizeof(yb_end));
      yb_end[2] = yb_end[2] - (float)YB_STEP;
      YB_Trace(&yb_tr, yb_step.endPos, yb_end, n);
    }
  }
  memcpy(org, yb_tr.endPos, sizeof(yb_end));
}

// Walking: on the ground the sticks set the speed along the view's yaw and the up
// stick jumps; gravity always pulls, and a downward move that is stopped stands the
// player on what stopped it.
static void YB_ClientThink(int32_t n) {
  yb_syscall(G_GET_USERCMD, (intptr_t)n, (intptr_t)&yb_cmd);
  playerState_t *ps = &yb_clients[n];
  int32_t msec = yb_cmd.serverTime - ps->commandTime;
  ps->commandTime = yb_cmd.serverTime;
  if (msec < 1) return;
  if (msec > YB_MAX_MSEC) msec = YB_MAX_MSEC;
  const float dt = (float)msec * 0.001f;
  const int32_t yaw = (yb_cmd.angles[1] + ps->delta_angles[1]) & 65535;
  ps->viewangles[1] = (float)yaw * 0.0054931640625f;  // 360 / 65536
  const float radians = (float)yaw * 9.5873799e-05f;  // 2 pi / 65536
  const float c = YB_FloatResult(yb_syscall(G_COS, YB_Float(radians)));
  const float s = YB_FloatResult(yb_syscall(G_SIN, YB_Float(radians)));
  const float fwd = (float)yb_cmd.forwardmove;
  const float right = (float)yb_cmd.rightmove;
  const int32_t onGround = ps->groundEntityNum != ENTITYNUM_NONE;
  if (onGround) {
    ps->velocity[0] = (fwd * c + right * s) * YB_SPEED_SCALE;
    ps->velocity[1] = (fwd * s - right * c) * YB_SPEED_SCALE;
    if (yb_cmd.upmove > 0) ps->velocity[2] = (float)YB_JUMP_SPEED;
  }
  ps->velocity[2] = ps->velocity[2] - (float)YB_GRAVITY * dt;
  YB_MoveAxis(n, 0, ps->velocity[0] * dt, onGround);
  YB_MoveAxis(n, 1, ps->velocity[1] * dt, onGround);
  float *org = ps->origin;
  memcpy(yb_end, org, sizeof(yb_end));
  yb_end[2] = yb_end[2] + ps->velocity[2] * dt;
  YB_Trace(&yb_tr, org, yb_end, n);
  memcpy(org, yb_tr.endPos, sizeof(yb_end));
  ps->groundEntityNum = ENTITYNUM_NONE;
  if (yb_tr.fraction < 1.0f) {
    if (ps->velocity[2] < 0.0f) ps->groundEntityNum = yb_tr.entityNum;
    ps->velocity[2] = 0.0f;
  }
  YB_PlacePlayer(n);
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
  switch (command) {
    case GE_INIT: YB_Init(a2); return 0;
    case GE_SHUTDOWN: YB_BotLibShutdown(a0); return 0;
    case GE_CONSOLE_COMMAND: return YB_ConsoleCommand();
    case GE_CLIENT_CONNECT: return 0;
    case GE_CLIENT_BEGIN: YB_ClientBegin(a0); return 0;
    case GE_CLIENT_THINK: YB_ClientThink(a0); return 0;
    case GE_CLIENT_DISCONNECT: yb_syscall(G_UNLINKENTITY, (intptr_t)&yb_entities[a0]); return 0;
    case GE_RUN_FRAME: YB_RunFrame(a0); return 0;
    default: return 0;
  }
}
