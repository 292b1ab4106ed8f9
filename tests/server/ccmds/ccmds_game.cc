// A native server game module for the operator-command tests. It locates its entities
// and clients, and prints what the engine tells it (connects, begins, user-info
// changes, client commands) so the tests read the calls from the console. A client
// whose user info carries "refuse" is refused when it is offered again after the
// first connect.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/game_abi.h"
#include "api/vm_abi.h"

static vmDllSystemCall_t cg_syscall;
static gameEntity_t cg_entities[MAX_GAME_CLIENTS + 8];
static playerState_t cg_clients[MAX_GAME_CLIENTS];

// The engine reads a fixed number of arguments behind every call number: pass them all.
static intptr_t CG_Sys(intptr_t num, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                       intptr_t a4 = 0, intptr_t a5 = 0) {
  return cg_syscall(num, a1, a2, a3, a4, a5, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
                    (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0);
}

static void CG_Print(const char *text) { CG_Sys(G_PRINT, (intptr_t)text); }

static void CG_Init(int32_t restart) {
  CG_Sys(G_LOCATE_GAME_DATA, (intptr_t)cg_entities,
             (intptr_t)(sizeof(cg_entities) / sizeof(cg_entities[0])),
             (intptr_t)sizeof(gameEntity_t), (intptr_t)cg_clients,
             (intptr_t)sizeof(playerState_t));
  char line[64];
  snprintf(line, sizeof(line), "ccmdsgame: init %d\n", (int)restart);
  CG_Print(line);
}

static intptr_t CG_ClientConnect(int32_t n, int32_t firstTime, int32_t isBot) {
  char info[1024];
  CG_Sys(G_GET_USERINFO, (intptr_t)n, (intptr_t)info, (intptr_t)sizeof(info));
  char line[128];
  snprintf(line, sizeof(line), "ccmdsgame: connect %d %d %d\n", (int)n, (int)firstTime,
           (int)isBot);
  CG_Print(line);
  if (!firstTime && strstr(info, "\\refuse\\")) {
    return (intptr_t) "Refused by the game.";
  }
  return 0;
}

static void CG_UserinfoChanged(int32_t n) {
  char info[1024];
  CG_Sys(G_GET_USERINFO, (intptr_t)n, (intptr_t)info, (intptr_t)sizeof(info));
  char line[1200];
  snprintf(line, sizeof(line), "ccmdsgame: userinfo %d %s\n", (int)n, info);
  CG_Print(line);
}

static void CG_ClientCommand(int32_t n) {
  char line[1200];
  int used = snprintf(line, sizeof(line), "ccmdsgame: command %d", (int)n);
  const int argc = (int)CG_Sys(G_ARGC);
  for (int i = 0; i < argc && used < (int)sizeof(line) - 2; i++) {
    char arg[256];
    CG_Sys(G_ARGV, (intptr_t)i, (intptr_t)arg, (intptr_t)sizeof(arg));
    used += snprintf(line + used, sizeof(line) - (size_t)used, "|%s", arg);
  }
  snprintf(line + used, sizeof(line) - (size_t)used, "\n");
  CG_Print(line);
}

static void CG_Print1(const char *what, int32_t n) {
  char line[64];
  snprintf(line, sizeof(line), "ccmdsgame: %s %d\n", what, (int)n);
  CG_Print(line);
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { cg_syscall = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  switch (command) {
    case GE_INIT: CG_Init(a2); return 0;
    case GE_CLIENT_CONNECT: return CG_ClientConnect(a0, a1, a2);
    case GE_CLIENT_BEGIN: CG_Print1("begin", a0); return 0;
    case GE_CLIENT_USERINFO_CHANGED: CG_UserinfoChanged(a0); return 0;
    case GE_CLIENT_DISCONNECT: CG_Print1("disconnect", a0); return 0;
    case GE_CLIENT_COMMAND: CG_ClientCommand(a0); return 0;
    default: return 0;
  }
}
