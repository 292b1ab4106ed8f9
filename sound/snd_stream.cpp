// Music and raw sample streams: cinematic audio and the background music, read a piece
// each frame from a sound file, both land in one ring of stereo frames at the output
// rate that painting copies from before the channels are mixed in.
#include <cstdint>
#include <cstring>

#include "sound/snd_local.h"

portable_samplepair_t s_rawsamples[MAX_RAW_SAMPLES];

#define MUSIC_READ_BYTES 30000

static soundStream_t *musicStream;
static char loopName[MAX_YPATH];
// The open stream is the loop file and has given no frame since it was opened: at its
// end the music stops instead of opening the same empty file again for ever.
static bool loopUnproven;
static byte musicBuffer[MUSIC_READ_BYTES];

const char *S_BackgroundFileName(void) { return musicStream ? loopName : nullptr; }

// Output frame n takes input frame int(n x scale); the number of output frames is the
// first n whose input frame lies past the block. Found by halving, as the product only
// grows with n.
static int64_t S_RawInputFrame(int64_t n, float scale) { return (int64_t)((float)n * scale); }

static int64_t S_RawOutputFrames(int samples, float scale) {
  int64_t lo = 0, hi = (int64_t)1 << 40;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (S_RawInputFrame(mid, scale) >= samples) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

void S_RawSamples(int samples, int rate, int width, int channels, const byte *data,
                  float volume) {
  if (samples <= 0 || !data || rate <= 0 || dma.speed <= 0) {
    return;  // no frames, or a rate that would step through the input for ever
  }
  const bool wide = width == 2 && (channels == 1 || channels == 2);
  const bool narrow = width == 1 && (channels == 1 || channels == 2);
  const int v = (int)(256.0f * volume);
  if (rawSamplesWritePosition < mixerSampleTime) {
    Com_DPrintf("S_RawSamples: resetting minimum: %i < %i\n", rawSamplesWritePosition,
                mixerSampleTime);
    rawSamplesWritePosition = mixerSampleTime;
  }

  if (wide || narrow) {
    const float scale = (float)rate / (float)dma.speed;
    const int64_t total = width == 2 && channels == 2 && scale == 1.0f
                              ? samples
                              : S_RawOutputFrames(samples, scale);
    // frames more than a ring behind the last are overwritten before anyone reads them:
    // a slow block into a fast output is not stepped through frame by frame
    const int64_t first = total > MAX_RAW_SAMPLES ? total - MAX_RAW_SAMPLES : 0;
    const int64_t end = (int64_t)rawSamplesWritePosition;
    for (int64_t n = first; n < total; n++) {
      const int64_t i = total == samples && scale == 1.0f ? n : S_RawInputFrame(n, scale);
      portable_samplepair_t *out = &s_rawsamples[(end + n) & (MAX_RAW_SAMPLES - 1)];
      if (wide) {
        const int16_t *frame = (const int16_t *)data + i * channels;
        out->left = frame[0] * v;
        out->right = frame[channels - 1] * v;
      } else {
        const byte *frame = data + i * channels;
        out->left = (frame[0] - 128) * v * 256;
        out->right = (frame[channels - 1] - 128) * v * 256;
      }
    }
    // the clock's own reset keeps it far below this
    rawSamplesWritePosition = end + total > INT32_MAX ? INT32_MAX : (int)(end + total);
  }

  if (rawSamplesWritePosition - mixerSampleTime > MAX_RAW_SAMPLES) {
    Com_DPrintf("S_RawSamples: overflowed %i > %i\n", rawSamplesWritePosition, mixerSampleTime);
  }
}

void S_DmaRawSamples(int samples, int rate, int width, int channels, const byte *data,
                     float volume) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  S_RawSamples(samples, rate, width, channels, data, volume);
}

static void S_CloseMusicStream(void) {
  if (musicStream) {
    S_CloseSoundStream(musicStream);
    musicStream = nullptr;
  }
}

static void S_StopMusic(void) {
  S_CloseMusicStream();
  rawSamplesWritePosition = 0;
}

static void S_OpenMusicStream(const char *name) {
  S_CloseMusicStream();
  loopUnproven = false;
  musicStream = S_OpenSoundStream(name);
  if (!musicStream) {
    Com_Printf("^3WARNING: couldn't open music file %s\n", name);
    return;
  }
  if (musicStream->info.channels != 2 || musicStream->info.rate != 22050) {
    Com_Printf("^3WARNING: music file %s is not 22k stereo\n", name);
  }
}

void S_StartBackgroundTrack(const char *intro, const char *loop) {
  const char *loopArg = loop && loop[0] ? loop : intro;
  Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro ? intro : "", loopArg ? loopArg : "");
  if (!intro || !intro[0]) {
    S_StopMusic();
    return;
  }
  Y_strncpyz(loopName, loopArg, sizeof(loopName));
  S_OpenMusicStream(intro);
}

void S_DmaStopBackgroundTrack(void) {
  if (musicStream) {
    S_StopMusic();
  }
}

void S_UpdateMusicStream(void) {
  if (!musicStream || Cvar_VariableValue("s_musicvolume") <= 0.0f || dma.speed <= 0) {
    return;
  }
  int ahead = rawSamplesWritePosition - mixerSampleTime;
  if (ahead < 0) {
    rawSamplesWritePosition = mixerSampleTime;
    ahead = 0;
  }
  if (ahead > MAX_RAW_SAMPLES - 1) {
    return;
  }
  for (;;) {
    const soundInfo_t &info = musicStream->info;
    const int frameBytes = info.width * info.channels;
    if (frameBytes <= 0 || info.rate <= 0) {
      S_StopMusic();  // no frame can ever be read
      return;
    }
    // in 64 bits: the space left times a rate above 131071 Hz passes 32 bits
    int frames = (int)((int64_t)(MAX_RAW_SAMPLES - ahead) * info.rate / dma.speed);
    if (frames <= 0) {
      return;
    }
    int bytes = frames * frameBytes;
    if (frames > MUSIC_READ_BYTES / frameBytes) {
      frames = MUSIC_READ_BYTES / frameBytes;
      bytes = MUSIC_READ_BYTES;
    }
    const int got = S_ReadSoundStream(musicStream, bytes, musicBuffer);
    if (got < bytes) {
      frames = got > 0 ? got / frameBytes : 0;
    }
    if (frames <= 0) {
      // the end of this file: on to the loop, unless the loop itself gave nothing
      if (loopUnproven || !loopName[0]) {
        S_StopMusic();
        return;
      }
      S_OpenMusicStream(loopName);
      if (!musicStream) {
        return;
      }
      loopUnproven = true;
      return;
    }
    loopUnproven = false;
    if (s_soundStarted && !s_soundMuted) {
      const float volume = Cvar_VariableValue("s_musicvolume");
      S_RawSamples(frames, info.rate, info.width, info.channels, musicBuffer, volume);
    }
    ahead = rawSamplesWritePosition - mixerSampleTime;
    if (ahead > MAX_RAW_SAMPLES - 1) {
      return;
    }
  }
}
