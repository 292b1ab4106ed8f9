// The base back end's start and stop, its shared state and the "s_info" report.
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "sound/snd_dmahd.h"

dmaBuffer_t dma;

bool s_soundStarted;
bool s_soundMuted;
int mixerSampleTime;  // the sound clock
int s_paintedtime;
int rawSamplesWritePosition;

cvar_t *s_khz;
cvar_t *s_mixahead;
cvar_t *s_mixOffset;
cvar_t *s_show;
cvar_t *s_testsound;

// While muted the mixers paint into a buffer of the ring's size that nobody plays; a
// ring of up to 64 KB uses the static one.
#define MUTE_BUFFER_STATIC_BYTES 65536
static byte muteBufferStatic[MUTE_BUFFER_STATIC_BYTES];
byte *dma_buffer2;

// The register slot's compressed flag means nothing here: every sound is 16-bit samples.
static soundHandle_t S_DmaRegisterSound(const char *name, int compressed) {
  (void)compressed;
  return S_FindName(name);
}

bool S_DmaInit(soundBackend_t *si) {
  if (!si) {
    return false;
  }

  s_khz = Cvar_Get("s_khz", "22", CVAR_ARCHIVE_ND | CVAR_LATCH);
  Cvar_CheckRange(s_khz, "0", "48", CV_INTEGER);
  switch (s_khz->integer) {
    case 11:
    case 22:
    case 44:
    case 48:
      break;
    default:
      Com_Printf("WARNING: cvar 's_khz' must be one of (11, 22, 44, 48), setting to '%s'\n",
                 s_khz->resetString);
      Cvar_ForceReset("s_khz");
      break;
  }
  s_mixahead = Cvar_Get("s_mixAhead", "0.2", CVAR_ARCHIVE_ND);
  Cvar_CheckRange(s_mixahead, "0.001", "0.5", CV_FLOAT);
  s_mixOffset = Cvar_Get("s_mixOffset", "0", CVAR_ARCHIVE_ND | CVAR_DEVELOPER);
  Cvar_CheckRange(s_mixOffset, "0", "0.5", CV_FLOAT);
  s_show = Cvar_Get("s_show", "0", CVAR_CHEAT);
  s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT);

  if (!SNDDMA_Init()) {
    return false;
  }

  s_soundStarted = true;
  s_soundMuted = true;
  S_ClearSoundHash();
  S_ResetSoundTime();
  S_DmaStopBackgroundTrack();
  S_ResetChannels();

  const int64_t ringBytes = (int64_t)dma.samples * dma.samplebits / 8;
  if (ringBytes > MUTE_BUFFER_STATIC_BYTES) {
    dma_buffer2 = (byte *)calloc(1, (size_t)ringBytes);
    if (!dma_buffer2) {
      Com_Error(ERR_FATAL, "Error allocating %lld bytes for the mute buffer", (long long)ringBytes);
    }
  } else {
    dma_buffer2 = muteBufferStatic;
    memset(muteBufferStatic, 0, sizeof(muteBufferStatic));
  }

  si->Shutdown = S_DmaShutdown;
  si->StartSound = S_DmaStartSound;
  si->StartLocalSound = S_StartLocalSound;
  si->StartBackgroundTrack = S_StartBackgroundTrack;
  si->StopBackgroundTrack = S_DmaStopBackgroundTrack;
  si->RawSamples = S_DmaRawSamples;
  si->StopAllSounds = S_DmaStopAllSounds;
  si->ClearLoopingSounds = S_DmaClearLoopingSounds;
  si->AddLoopingSound = S_AddLoopingSound;
  si->AddRealLoopingSound = S_AddRealLoopingSound;
  si->StopLoopingSound = S_DmaStopLoopingSound;
  si->Respatialize = S_DmaRespatialize;
  si->UpdateEntityPosition = S_UpdateEntityPosition;
  si->Update = S_DmaUpdate;
  si->DisableSounds = S_DmaDisableSounds;
  si->BeginRegistration = S_DmaBeginRegistration;
  si->RegisterSound = S_DmaRegisterSound;
  si->ClearSoundBuffer = S_DmaClearSoundBuffer;
  si->SoundInfo = S_DmaSoundInfo;
  si->SoundList = S_DmaSoundList;
  // held until shutdown: a change takes effect at the next sound start
  dmaHD_SetActive(dmaHD_Enabled() != 0);
  if (dmaHD_Active()) {
    return dmaHD_Init(si) != 0;
  }
  return true;
}

void S_DmaShutdown(void) {
  if (!s_soundStarted) {
    return;
  }
  SNDDMA_Shutdown();
  // a dedicated server never plays again; a client keeps the pool for the next start
  if (com_dedicated && com_dedicated->integer) {
    S_FreeSoundMemory();
  }
  s_soundStarted = false;
  dmaHD_SetActive(false);
  // the records go with the count, and their high-quality blocks with them, so the next
  // start reports no sound of this one
  dmaHD_FreeAllSounds();
  s_numSfx = 0;
  if (dma_buffer2 != muteBufferStatic) {
    free(dma_buffer2);
  }
  dma_buffer2 = nullptr;
  Cmd_RemoveCommand("s_info");
  CL_SetSoundRegistered(false);
}

void S_DmaSoundInfo(void) {
  Com_Printf("----- Sound Info -----\n");
  if (!s_soundStarted) {
    Com_Printf("sound system not started\n");
  } else {
    Com_Printf("%5d channels\n", dma.channels);
    Com_Printf("%5d samples\n", dma.samples);
    Com_Printf("%5d samplebits (%s)\n", dma.samplebits, dma.isfloat ? "float" : "int");
    Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
    Com_Printf("%5d speed\n", dma.speed);
    Com_Printf("%p dma buffer\n", (void *)dma.buffer);
    if (dma.driver) {
      Com_Printf("Using %s subsystem\n", dma.driver);
    }
    const char *background = S_BackgroundFileName();
    if (background) {
      Com_Printf("Background file: %s\n", background);
    } else {
      Com_Printf("No background file.\n");
    }
  }
  Com_Printf("----------------------\n");
}
