// The sound front end: owns the back-end table, the sound commands and the start-up
// and shut-down sequence, and otherwise only forwards to the table.
#include <cstring>

#include "client/client.h"
#include "sound/snd_local.h"

// Forwards the public sound calls to whatever back end has filled this table, and does nothing for
// a slot that is null. S_Init registers the cvars, then the codecs and console commands, and lets
// S_DmaInit fill the table; S_Shutdown stops the back end and zeroes the table again. Because each
// forwarder tests its own slot, the game can call them before start-up, with sound disabled or
// after shutdown. The table is the state that forwarders and commands share, so nothing here may
// keep a copy of a slot across a shutdown.
static soundBackend_t si;

cvar_t *s_volume;
static cvar_t *s_musicVolume;
// Shared with the mixer through snd_local.h; this pointer and the two below are null until S_Init
// has run.
cvar_t *s_doppler;
cvar_t *s_muteWhenUnfocused;
cvar_t *s_muteWhenMinimized;
static cvar_t *s_initsound;

// The removal list for S_Shutdown. It has to name the same commands that S_Init adds, or one would
// outlive the shutdown.
static const char *const soundCommands[] = {"play", "music", "stopmusic", "s_list", "s_stop", "s_info"};

// ---------------------------------------------------------------- forwarders
void S_PlaySound(const vec3_t origin, int entityNum, int entityChannel, soundHandle_t sfx) {
  if (si.StartSound) {
    si.StartSound(origin, entityNum, entityChannel, sfx);
  }
}

void S_PlayLocalSound(soundHandle_t sfx, int entityChannel) {
  if (si.StartLocalSound) {
    si.StartLocalSound(sfx, entityChannel);
  }
}

void S_PlayBackgroundTrack(const char *intro, const char *loop) {
  if (si.StartBackgroundTrack) {
    si.StartBackgroundTrack(intro, loop);
  }
}

void S_StopBackgroundTrack(void) {
  if (si.StopBackgroundTrack) {
    si.StopBackgroundTrack();
  }
}

// A single listener for raw samples, null when none is set; setting another replaces it.
static rawSamplesHook_t rawSamplesHook;

void S_SetRawSamplesHook(rawSamplesHook_t hook) { rawSamplesHook = hook; }

// The hook runs first and does not depend on the back end, so it receives the samples even when
// sound is disabled or failed to start.
void S_QueueRawSamples(int samples, int rate, int width, int channels, const byte *data,
                       float volume) {
  if (rawSamplesHook) {
    rawSamplesHook(samples, rate, width, channels, data, volume);
  }
  if (si.RawSamples) {
    si.RawSamples(samples, rate, width, channels, data, volume);
  }
}

void S_StopAllSounds(void) {
  if (si.StopAllSounds) {
    si.StopAllSounds();
  }
}

void S_ClearLoopingSounds(int killAll) {
  if (si.ClearLoopingSounds) {
    si.ClearLoopingSounds(killAll);
  }
}

void S_AddLoopSound(int entityNum, const vec3_t origin, const vec3_t velocity, soundHandle_t sfx) {
  if (si.AddLoopingSound) {
    si.AddLoopingSound(entityNum, origin, velocity, sfx);
  }
}

void S_AddRealLoopSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                        soundHandle_t sfx) {
  if (si.AddRealLoopingSound) {
    si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
  }
}

void S_StopLoopingSound(int entityNum) {
  if (si.StopLoopingSound) {
    si.StopLoopingSound(entityNum);
  }
}

void S_Respatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inWater) {
  if (si.Respatialize) {
    si.Respatialize(entityNum, origin, axis, inWater);
  }
}

void S_SetEntityPosition(int entityNum, const vec3_t origin) {
  if (si.UpdateEntityPosition) {
    si.UpdateEntityPosition(entityNum, origin);
  }
}

void S_Update(int msec) {
  if (si.Update) {
    si.Update(msec);
  }
}

void S_DisableSounds(void) {
  if (si.DisableSounds) {
    si.DisableSounds();
  }
}

void S_BeginRegistration(void) {
  if (si.BeginRegistration) {
    si.BeginRegistration();
  }
}

// Returns 0 when there is no usable name or no back end. S_FindName also gives 0 for a failed load
// and for the default sound, so callers can't tell these cases apart.
soundHandle_t S_RegisterSound(const char *name, int compressed) {
  if (!name || !name[0]) {
    Com_Printf("NULL sound\n");
    return 0;
  }
  if (!si.RegisterSound) {
    return 0;
  }
  return si.RegisterSound(name, compressed);
}

// ---------------------------------------------------------------- commands
static void S_Play_f(void) {
  // Both slots are tested once here because the loop below calls them directly.
  if (!si.RegisterSound || !si.StartLocalSound) {
    return;
  }
  const int c = Cmd_Argc();
  if (c < 2) {
    Com_Printf("Usage: play <sound filename> [sound filename] [sound filename] ...\n");
    return;
  }
  for (int i = 1; i < c; i++) {
    const soundHandle_t h = si.RegisterSound(Cmd_Argv(i), 0);
    // Handle 0 is skipped, so a name that fails to load stays silent instead of playing the
    // default sound.
    if (h) {
      si.StartLocalSound(h, 6);  // the local sound channel
    }
  }
}

static void S_Music_f(void) {
  if (!si.StartBackgroundTrack) {
    return;
  }
  const int c = Cmd_Argc();
  // The count includes the command itself: "music a" gives 2 and passes a null loop, "music a b"
  // gives 3 and passes both names.
  if (c == 2) {
    si.StartBackgroundTrack(Cmd_Argv(1), nullptr);
  } else if (c == 3) {
    si.StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
  } else {
    Com_Printf("Usage: music <musicfile> [loopfile]\n");
  }
}

static void S_StopMusic_f(void) { S_StopBackgroundTrack(); }

static void S_SoundList_f(void) {
  if (si.SoundList) {
    si.SoundList();
  }
}

static void S_SoundInfo_f(void) {
  if (si.SoundInfo) {
    si.SoundInfo();
  }
}

// ---------------------------------------------------------------- start and stop
static bool S_ValidSoundInterface(const soundBackend_t *s) {
  // A slot added to soundBackend_t must be added here too, otherwise a back end that leaves it
  // null passes unnoticed.
  return s->Shutdown && s->StartSound && s->StartLocalSound && s->StartBackgroundTrack &&
         s->StopBackgroundTrack && s->RawSamples && s->StopAllSounds && s->ClearLoopingSounds &&
         s->AddLoopingSound && s->AddRealLoopingSound && s->StopLoopingSound &&
         s->Respatialize && s->UpdateEntityPosition && s->Update && s->DisableSounds &&
         s->BeginRegistration && s->RegisterSound && s->ClearSoundBuffer && s->SoundInfo &&
         s->SoundList;
}

void S_Init(void) {
  Com_Printf("------ Initializing Sound ------\n");

  // The cvars are set up before s_initsound is tested, so they exist even when sound is disabled.
  s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
  s_musicVolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
  s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE_ND);
  s_muteWhenUnfocused = Cvar_Get("s_muteWhenUnfocused", "1", CVAR_ARCHIVE);
  s_muteWhenMinimized = Cvar_Get("s_muteWhenMinimized", "1", CVAR_ARCHIVE);
  Cvar_CheckRange(s_volume, "0", "1", CV_FLOAT);
  Cvar_CheckRange(s_musicVolume, "0", "1", CV_FLOAT);
  Cvar_CheckRange(s_doppler, "0", "1", CV_INTEGER);
  Cvar_CheckRange(s_muteWhenUnfocused, "0", "1", CV_INTEGER);
  Cvar_CheckRange(s_muteWhenMinimized, "0", "1", CV_INTEGER);

  s_initsound = Cvar_Get("s_initsound", "1", 0);
  if (!s_initsound->integer) {
    Com_Printf("Sound disabled.\n");
  } else {
    S_RegisterCodecs();
    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("music", S_Music_f);
    Cmd_AddCommand("stopmusic", S_StopMusic_f);
    Cmd_AddCommand("s_list", S_SoundList_f);
    // Bound straight to the public forwarder, which already tests its slot.
    Cmd_AddCommand("s_stop", S_StopAllSounds);
    Cmd_AddCommand("s_info", S_SoundInfo_f);
    // On failure the commands and codecs stay registered until S_Shutdown; the handlers check
    // their slots before use.
    if (!S_DmaInit(&si)) {
      Com_Printf("Sound initialization failed.\n");
    } else {
      if (!S_ValidSoundInterface(&si)) {
        Com_Error(ERR_FATAL, "Sound interface invalid");
      }
      // Called without a null test because the table has just been validated.
      si.SoundInfo();
      Com_Printf("Sound initialization successful.\n");
    }
  }
  Com_Printf("--------------------------------\n");
}

void S_Shutdown(void) {
  // Order matters: playback stops while the back end is still up, and the table is cleared only
  // after Shutdown has been called through it.
  if (si.StopAllSounds) {
    si.StopAllSounds();
  }
  if (si.Shutdown) {
    si.Shutdown();
  }
  memset(&si, 0, sizeof(si));
  for (const char *name : soundCommands) {
    Cmd_RemoveCommand(name);
  }
  // Codecs go after the back end, since an open soundStream_t points to its codec.
  S_ReleaseCodecs();
  CL_SetSoundStarted(false);
}
