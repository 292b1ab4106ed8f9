// The test client game module (native): it prints what the engine hands it so that
// tests read it. On every draw it fetches the snapshots and server commands that are
// new since the last draw and prints one line for each ("cgame: snapshot <server time>
// <entity count> <command time>", "cgame: command <text>"), prints the newest user
// command ("cgame: usercmd <number> <server time> <buttons> <forward>"), and submits
// every entity of the newest snapshot as a render entity at its position. The lines of
// every frame (snapshots and user commands) come only with "developer" or
// "cg_printFrames" set: a player of the sample level reads no stream of them. With
// "cg_printEntities" set it also prints every entity that is no player's
// ("cgame: entity <server time> <number> <x> <y> <z>").
//
// It draws the level the server named, from the player's eyes, or from the view its
// cvars set: "cg_viewOrigin" "x y z", "cg_viewAngles" "pitch yaw roll" (degrees) and
// "cg_viewFov" (horizontal degrees; the vertical one follows from the picture's shape).
// With "cg_entityShader" naming a shader, every entity without a model is drawn as a
// sprite of that shader, 16 units across each way from its origin; with
// "cg_printSubmits" set it prints every entity it submits, in the frame it does
// ("cgame: submit <server time> <number> <x> <y> <z>").
#include <cmath>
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
static int32_t cg_world;  // a level was loaded for drawing
static rendererConfig_t cg_config;

// The engine reads nine argument words after the number: pass them all.
static intptr_t cg_syscall(intptr_t n, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0) {
  return cg_entry(n, a, b, c, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
                  (intptr_t)0);
}

static void CG_Print(const char *text) { cg_syscall(CG_PRINT, (intptr_t)text); }

static void CG_Cvar(const char *name, char *out, int32_t size) {
  out[0] = '\0';
  cg_syscall(CG_CVAR_VARIABLESTRINGBUFFER, (intptr_t)name, (intptr_t)out, (intptr_t)size);
}

static bool CG_CvarSet(const char *name) {
  char value[8];
  CG_Cvar(name, value, (int32_t)sizeof(value));
  return value[0] && value[0] != '0';
}

// Reads up to three numbers of a cvar into v; false when it holds none.
static bool CG_CvarVector(const char *name, float v[3]) {
  char text[128];
  CG_Cvar(name, text, (int32_t)sizeof(text));
  return text[0] && std::sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]) >= 1;
}

// Forward, left and up of pitch, yaw and roll in degrees.
static void CG_AnglesToAxis(const float angles[3], float axis[3][3]) {
  const float d = 3.14159265358979f / 180.0f;
  const float sp = std::sin(angles[0] * d), cp = std::cos(angles[0] * d);
  const float sy = std::sin(angles[1] * d), cy = std::cos(angles[1] * d);
  const float sr = std::sin(angles[2] * d), cr = std::cos(angles[2] * d);
  axis[0][0] = cp * cy;
  axis[0][1] = cp * sy;
  axis[0][2] = -sp;
  axis[1][0] = sr * sp * cy - cr * sy;
  axis[1][1] = sr * sp * sy + cr * cy;
  axis[1][2] = sr * cp;
  axis[2][0] = cr * sp * cy + sr * sy;
  axis[2][1] = cr * sp * sy - sr * cy;
  axis[2][2] = cr * cp;
}

// The level the server runs, from its info string in the gamestate, loaded for drawing.
static void CG_LoadWorld(const gameState_t &gs) {
  cg_world = 0;
  const int32_t at = gs.stringOffsets[0];
  if (at <= 0 || at >= MAX_GAMESTATE_CHARS) return;
  const char *info = gs.stringData + at;
  const char *key = std::strstr(info, "\\mapname\\");
  if (!key) return;
  key += 9;
  char name[64];
  int32_t n = 0;
  while (key[n] && key[n] != '\\' && n < 63) {
    name[n] = key[n];
    n++;
  }
  name[n] = '\0';
  if (!n) return;
  char path[96];
  std::snprintf(path, sizeof(path), "maps/%s.bsp", name);
  cg_syscall(CG_R_LOADWORLDMAP, (intptr_t)path);
  cg_world = 1;
}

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
  const bool printFrames = CG_CvarSet("developer") || CG_CvarSet("cg_printFrames");
  int32_t number = 0, time = 0;
  cg_syscall(CG_GETCURRENTSNAPSHOTNUMBER, (intptr_t)&number, (intptr_t)&time);
  char line[256];
  if (cg_lastSnapshot < number - 32) cg_lastSnapshot = number - 32;
  while (cg_lastSnapshot < number) {
    cg_lastSnapshot++;
    if (!cg_syscall(CG_GETSNAPSHOT, cg_lastSnapshot, (intptr_t)&cg_snap)) continue;
    cg_haveSnapshot = 1;
    CG_Commands(cg_snap.serverCommandSequence);
    if (printFrames) {
      std::snprintf(line, sizeof(line), "cgame: snapshot %d %d %d\n", cg_snap.serverTime,
                    cg_snap.numEntities, cg_snap.ps.commandTime);
      CG_Print(line);
    }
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
  if (printFrames && cmdNumber > 0 && cg_syscall(CG_GETUSERCMD, cmdNumber, (intptr_t)&cmd)) {
    std::snprintf(line, sizeof(line), "cgame: usercmd %d %d %d %d\n", cmdNumber, cmd.serverTime,
                  cmd.buttons, cmd.forwardmove);
    CG_Print(line);
  }
  if (!cg_haveSnapshot) return;
  char shaderName[64];
  CG_Cvar("cg_entityShader", shaderName, (int32_t)sizeof(shaderName));
  const int32_t sprite = shaderName[0] ? (int32_t)cg_syscall(CG_R_REGISTERSHADER, (intptr_t)shaderName) : 0;
  const bool printSubmits = CG_CvarSet("cg_printSubmits");
  cg_syscall(CG_R_CLEARSCENE);
  for (int32_t i = 0; i < cg_snap.numEntities; i++) {
    static refEntity_t ent;
    const entityState_t &e = cg_snap.entities[i];
    std::memset(&ent, 0, sizeof(ent));
    for (int k = 0; k < 3; k++) ent.origin[k] = e.pos.trBase[k];
    if (sprite && !e.modelindex) {
      ent.reType = RT_SPRITE;
      ent.shader = sprite;
      ent.radius = 16.0f;
      std::memset(ent.color, 255, sizeof(ent.color));
    }
    cg_syscall(CG_R_ADDREFENTITYTOSCENE, (intptr_t)&ent);
    if (printSubmits) {
      std::snprintf(line, sizeof(line), "cgame: submit %d %d %g %g %g\n", cg_snap.serverTime,
                    e.number, (double)ent.origin[0], (double)ent.origin[1], (double)ent.origin[2]);
      CG_Print(line);
    }
  }
  cg_syscall(CG_GETGLCONFIG, (intptr_t)&cg_config);
  static sceneDef_t scene;
  std::memset(&scene, 0, sizeof(scene));
  scene.width = cg_config.vidWidth > 0 ? cg_config.vidWidth : 640;
  scene.height = cg_config.vidHeight > 0 ? cg_config.vidHeight : 480;
  float angles[3] = {cg_snap.ps.viewangles[0], cg_snap.ps.viewangles[1], cg_snap.ps.viewangles[2]};
  for (int k = 0; k < 3; k++) scene.viewOrigin[k] = cg_snap.ps.origin[k];
  scene.viewOrigin[2] += (float)cg_snap.ps.viewheight;
  CG_CvarVector("cg_viewOrigin", scene.viewOrigin);
  CG_CvarVector("cg_viewAngles", angles);
  float fov[3] = {90.0f, 0.0f, 0.0f};
  CG_CvarVector("cg_viewFov", fov);
  const float d = 3.14159265358979f / 360.0f;
  scene.fovX = fov[0];
  scene.fovY = std::atan(std::tan(fov[0] * d) * (float)scene.height / (float)scene.width) / d;
  CG_AnglesToAxis(angles, scene.viewAxis);
  scene.time = serverTime;
  // Without a level of its own the scene holds only the entities.
  scene.flags = cg_world ? 0 : RDF_NOWORLDMODEL;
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
      CG_LoadWorld(gs);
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
