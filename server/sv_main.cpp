// The running level's clock: game frames in steps of 1000 / "sv_fps" milliseconds, and
// the map restart before the level clock could overflow.
#include "server/sv_local.h"

int SV_MsecUntilNextFrame(void) {
  if (!com_sv_running || !com_sv_running->integer || !sv_fps) {
    return 1;
  }
  const int frameMsec = 1000 / sv_fps->integer;
  const int left = frameMsec - level.timeResidual;
  return left > 0 ? left : 0;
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
  const int frameMsec = 1000 / sv_fps->integer;
  // Restart the map well before the level clock or the server clock could wrap.
  if (svs.time > 0x78000000 || level.time > 0x70000000) {
    SV_RestartMap("Restarting server due to time wrapping");
    return;
  }
  level.timeResidual += msec;
  while (level.timeResidual >= frameMsec) {
    level.timeResidual -= frameMsec;
    svs.time += frameMsec;
    level.time += frameMsec;
    VM_Call(gvm, 1, GE_RUN_FRAME, level.time);
    SV_BotThinkFrame(level.time);
    if (!gvm) {
      return;
    }
  }
}
