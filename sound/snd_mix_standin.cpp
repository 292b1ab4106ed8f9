// Stand-ins for the music and raw-sample slots until the streams land: each does what
// the mixer does while no stream plays. The raw-sample ring stays silent.
#include "sound/snd_local.h"

portable_samplepair_t s_rawsamples[MAX_RAW_SAMPLES];

const char *S_BackgroundFileName(void) { return nullptr; }

void S_StartBackgroundTrack(const char *intro, const char *loop) {
  (void)intro;
  (void)loop;
}

void S_DmaStopBackgroundTrack(void) {}

void S_UpdateMusicStream(void) {}

void S_DmaRawSamples(int samples, int rate, int width, int channels, const byte *data,
                     float volume) {
  (void)samples;
  (void)rate;
  (void)width;
  (void)channels;
  (void)data;
  (void)volume;
}
