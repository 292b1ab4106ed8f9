// Stand-ins for the mixer's slots until channels, painting and music streams land:
// each does what the mixer does while nothing plays. Disabling sets its flag,
// stopping everything and clearing the buffer silence the ring, the rest do nothing.
#include <cstring>

#include "sound/snd_local.h"

void S_ResetChannels(void) {
  Com_DPrintf("Channel memory manager started\n");
  rawSamplesWritePosition = 0;
  SNDDMA_BeginPainting();
  if (dma.buffer) {
    memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, (size_t)dma.samples * dma.samplebits / 8);
  }
  SNDDMA_FinishPainting();
}

const char *S_BackgroundFileName(void) { return nullptr; }

void S_DmaStopAllSounds(void) {
  if (!s_soundStarted) {
    return;
  }
  S_DmaStopBackgroundTrack();
  S_ResetChannels();
}

void S_DmaClearSoundBuffer(void) {
  if (!s_soundStarted) {
    return;
  }
  S_ResetChannels();
}

void S_DmaDisableSounds(void) {
  S_DmaStopAllSounds();
  s_soundMuted = true;
}

void S_DmaStartSound(const vec3_t origin, int entityNum, int entityChannel, soundHandle_t sfx) {
  (void)origin;
  (void)entityNum;
  (void)entityChannel;
  (void)sfx;
}

void S_StartLocalSound(soundHandle_t sfx, int entityChannel) {
  (void)sfx;
  (void)entityChannel;
}

void S_StartBackgroundTrack(const char *intro, const char *loop) {
  (void)intro;
  (void)loop;
}

void S_DmaStopBackgroundTrack(void) {}

void S_DmaRawSamples(int samples, int rate, int width, int channels, const byte *data,
                     float volume) {
  (void)samples;
  (void)rate;
  (void)width;
  (void)channels;
  (void)data;
  (void)volume;
}

void S_DmaClearLoopingSounds(int killAll) { (void)killAll; }

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                       soundHandle_t sfx) {
  (void)entityNum;
  (void)origin;
  (void)velocity;
  (void)sfx;
}

void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                           soundHandle_t sfx) {
  (void)entityNum;
  (void)origin;
  (void)velocity;
  (void)sfx;
}

void S_DmaStopLoopingSound(int entityNum) { (void)entityNum; }

void S_DmaRespatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inWater) {
  (void)entityNum;
  (void)origin;
  (void)axis;
  (void)inWater;
}

void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
  (void)entityNum;
  (void)origin;
}

void S_DmaUpdate(int msec) { (void)msec; }
