// The test client game module (native): it prints what the engine hands it so that
// tests read it. On every draw it fetches the snapshots and server commands that are
// new since the last draw and prints one line for each ("cgame: snapshot <server time>
// <entity count> <command time>", "cgame: command <text>"), prints the newest user
// command ("cgame: usercmd <number> <server time> <buttons> <forward>"), and submits
// every entity of the newest snapshot as a render entity at its position. With
// "cg_printEntities" set it also prints every entity that is no player's
// ("cgame: entity <server time> <number> <x> <y> <z>").
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/cgame_abi.h"
#include "api/renderer_abi.h"
#include "api/vm_abi.h"

static vmDllSystemCall_t cg_entry;
static snapshot_t cg_snap;
static int32_t cg_lastSnapshot;
static int32_t cg_lastCommand;
static int32_t cg_haveSnapshot;

// The engine reads nine argument words after the number: pass them all.
static intptr_t cg_syscall(intptr_t n, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) {
  return cg_entry(n, a, b, c, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
                  (intptr_t)0);
}

static void CG_Print(const char *text) { cg_syscall(CG_PRINT, (intptr_t)text); }

static void CG_Commands(int32_t upTo) {
  char line[1100];
  char arg[1024];
  while (cg_lastCommand < upTo) {
    cg_lastCommand++;
    if (!cg_syscall(CG_GETSERVERCOMMAND, cg_lastCommand)) continue;
    cg_syscall(CG_ARGV, 0, (intptr_t)arg, (intptr_t)sizeof(arg));
    char rest[1024];
    cg_syscall(CG_ARGS, (intptr_t)rest, (intptr_t)sizeof(rest));
    std::snprintf(line, sizeof(line), "cgame: command %s %s\n", arg, rest);
    CG_Print(line);
  }
}

static void CG_Draw(int32_t serverTime) {
  int32_t number = 0, time = 0;
  cg_syscall(CG_GETCURRENTSNAPSHOTNUMBER, (intptr_t)&number, (intptr_t)&time);
  char line[256];
  if (cg_lastSnapshot < number - 32) cg_lastSnapshot = number - 32;
  while (cg_lastSnapshot < number) {
    cg_lastSnapshot++;
    if (!cg_syscall(CG_GETSNAPSHOT, cg_lastSnapshot, (intptr_t)&cg_snap)) continue;
    cg_haveSnapshot = 1;
    CG_Commands(cg_snap.serverCommandSequence);
    std::snprintf(line, sizeof(line), "cgame: snapshot %d %d %d\n", cg_snap.serverTime,
                  cg_snap.numEntities, cg_snap.ps.commandTime);
    CG_Print(line);
    char print[8];
    cg_syscall(CG_CVAR_VARIABLESTRINGBUFFER, (intptr_t) "cg_printEntities", (intptr_t)print,
               (intptr_t)sizeof(print));
    if (print[0] && print[0] != '0') {
      for (int32_t i = 0; i < cg_snap.numEntities; i++) {
        const entityState_t &e = cg_snap.entities[i];
        if (e.number < 64) continue;
        std::snprintf(line, sizeof(line), "cgame: entity %d %d %g %g %g\n", cg_snap.serverTime,
                      e.number, (double)e.pos.trBase[0], (double)e.pos.trBase[1],
                      (double)e.pos.trBase[2]);
        CG_Print(line);
      }
    }
  }
  const int32_t cmdNumber = (int32_t)cg_syscall(CG_GETCURRENTCMDNUMBER);
  usercmd_t cmd;
  if (cmdNumber > 0 && cg_syscall(CG_GETUSERCMD, cmdNumber, (intptr_t)&cmd)) {
    std::snprintf(line, sizeof(line), "cgame: usercmd %d %d %d %d\n", cmdNumber, cmd.serverTime,
                  cmd.buttons, cmd.forwardmove);
    CG_Print(line);
  }
  (void)serverTime;
  if (!cg_haveSnapshot) return;
  cg_syscall(CG_R_CLEARSCENE);
  for (int32_t i = 0; i < cg_snap.numEntities; i++) {
    static refEntity_t ent;
    std::memset(&ent, 0, sizeof(ent));
    for (int k = 0; k < 3; k++) ent.origin[k] = cg_snap.entities[i].pos.trBase[k];
    cg_syscall(CG_R_ADDREFENTITYTOSCENE, (intptr_t)&ent);
  }
  static sceneDef_t scene;
  std::memset(&scene, 0, sizeof(scene));
  scene.width = 640;
  scene.height = 480;
  scene.fovX = 90.0f;
  scene.fovY = 73.74f;
  for (int k = 0; k < 3; k++) scene.viewAxis[k][k] = 1.0f;
  scene.time = serverTime;
  // The test module loads no world for drawing: its scene holds only its entities.
  scene.flags = RDF_NOWORLDMODEL;
  cg_syscall(CG_R_RENDERSCENE, (intptr_t)&scene);
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { cg_entry = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  char line[128];
  switch (command) {
    case CG_INIT: {
      static gameState_t gs;
      cg_syscall(CG_GETGAMESTATE, (intptr_t)&gs);
      cg_lastSnapshot = a0 - 1;  // nothing before the gamestate's message
      cg_lastCommand = a1;
      cg_haveSnapshot = 0;
      std::snprintf(line, sizeof(line), "cgame: init %d %d %d\n", a0, a1, a2);
      CG_Print(line);
      return 0;
    }
    case CG_SHUTDOWN:
      CG_Print("cgame: shutdown\n");
      return 0;
    case CG_CONSOLE_COMMAND:
      return 0;
    case CG_DRAW_ACTIVE_FRAME:
      CG_Draw(a0);
      return 0;
    case CG_CROSSHAIR_PLAYER:
    case CG_LAST_ATTACKER:
      return -1;
    default:
      std::snprintf(line, sizeof(line), "cgame: entry %d %d %d\n", command, a0, a1);
      CG_Print(line);
      return 0;
  }
}
