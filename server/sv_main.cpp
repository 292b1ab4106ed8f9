// The running level's clock: game frames in steps of 1000 / "sv_fps" milliseconds, the
// info configstrings kept up to date, and the map restart before the level clock
// could overflow.
#include "server/sv_local.h"

int SV_MsecUntilNextFrame(void) {
  if (!com_sv_running || !com_sv_running->integer || !sv_fps) {
    return 1;
  }
  const int frameMsec = 1000 / sv_fps->integer;
  const int left = frameMsec - level.timeResidual;
  return left > 0 ? left : 0;
}

static bool SV_OnlyBotsOrNobody(void) {
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *cl = &svs.clients[i];
    if (cl->state != CS_FREE && cl->netchan.remoteAddress.type != ADR_BOT) {
      return false;
    }
  }
  return true;
}

void SV_Frame(int msec) {
  if (sv_killserver && sv_killserver->integer) {
    SV_Shutdown("Server was killed");
    Cvar_Set("sv_killserver", "0");
    return;
  }
  if (!com_sv_running || !com_sv_running->integer || level.state != LEVEL_RUNNING || !gvm) {
    return;
  }
  int frameMsec = (int)((float)(1000 / sv_fps->integer) * com_timescale->value);
  if (frameMsec < 1) {
    Cvar_Set("timescale", Com_TempFormat("%f", 0.001 * (double)sv_fps->value));
    Com_DPrintf("timescale adjusted to %f\n", (double)com_timescale->value);
    frameMsec = 1;
  }
  level.timeResidual += msec;
  if (!com_dedicated->integer) {
    SV_BotThinkFrame(level.time + level.timeResidual);
  }
  if (level.time > 0x78000000) {
    SV_RestartMap("Restarting server due to time wrapping");
    return;
  }
  if (level.time > 43200000 && (!sv_levelTimeReset->integer || level.time > 0x40000000) &&
      SV_OnlyBotsOrNobody()) {
    SV_RestartMap("Restarting server");
    return;
  }
  if (cvarModifiedFlags & CVAR_SERVERINFO) {
    SV_SetConfigstring(0, Cvar_InfoString(CVAR_SERVERINFO, nullptr));
    cvarModifiedFlags &= ~(unsigned)CVAR_SERVERINFO;
  }
  if (cvarModifiedFlags & CVAR_SYSTEMINFO) {
    SV_SetConfigstring(1, Cvar_InfoString_Big(CVAR_SYSTEMINFO, nullptr));
    cvarModifiedFlags &= ~(unsigned)CVAR_SYSTEMINFO;
  }
  if (com_dedicated->integer) {
    SV_BotThinkFrame(level.time);
  }
  while (level.timeResidual >= frameMsec) {
    level.timeResidual -= frameMsec;
    svs.time += frameMsec;
    level.time += frameMsec;
    VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
    if (!gvm) {
      return;
    }
  }
}
