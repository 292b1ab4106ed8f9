// Stand-in sound front end: registers the sound cvars and reports sound off. It goes
// when the sound system lands.
#include "common/core/common.h"
#include "sound/sound_standin.h"

void S_Init(void) {
  Com_Printf("------ Initializing Sound ------\n");
  Cvar_CheckRange(Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE), "0", "1", CV_FLOAT);
  Cvar_CheckRange(Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE), "0", "1", CV_FLOAT);
  Cvar_CheckRange(Cvar_Get("s_doppler", "1", CVAR_ARCHIVE), "0", "1", CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("s_muteWhenUnfocused", "1", CVAR_ARCHIVE), "0", "1", CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("s_muteWhenMinimized", "1", CVAR_ARCHIVE), "0", "1", CV_INTEGER);
  Cvar_Get("s_initsound", "1", 0);
  // there is no back end to start
  Com_Printf("Sound disabled.\n");
}

// Without a back end every operation has nothing to do.
void S_Shutdown(void) {}
void S_BeginRegistration(void) {}
void S_DisableSounds(void) {}
void S_StopAllSounds(void) {}
void S_Update(int msec) { (void)msec; }
void S_PlayLocalSound(int sfx, int channel) {
  (void)sfx;
  (void)channel;
}

int S_RegisterSound(const char *name, bool compressed) {
  (void)compressed;
  if (!name || !name[0]) {
    Com_Printf("NULL sound\n");
  }
  return 0;
}
