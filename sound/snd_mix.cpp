// Painting: once per client frame the sound clock follows the device (or a video
// capture), and every channel, loop channel and raw sample from the play position up
// to the mix-ahead point is painted into an integer buffer, then clipped and converted
// into the output ring (and handed to a running capture).
#include <cmath>
#include <cstring>

#include "client/cl_avi.h"
#include "common/core/sys.h"
#include "sound/snd_local.h"

static portable_samplepair_t paintbuffer[PAINTBUFFER_SIZE];

static struct {
  int buffers;        // times the device position wrapped
  int oldSamplePos;   // the device position at the last look
  int lastUpdateMsec;
  int lastSoundTime;  // the clock of the last update that painted
  int volume;         // "s_volume" x 255, taken at the start of each paint
  bool muted;         // the previous paint went to the mute buffer
} mix;

void S_ResetSoundTime(void) {
  mixerSampleTime = 0;
  s_paintedtime = 0;
  mix.buffers = 0;
  mix.oldSamplePos = 0;
  mix.lastSoundTime = -1;  // the first update paints even before the device moves
  mix.muted = false;
}

// ---------------------------------------------------------------- the clock
void S_GetSoundTime(void) {
  if (CL_AviCapturing()) {
    // a video frame's worth of sound per update, the fraction carried on
    float rate = CL_AviFrameRate();
    rate = rate > 1000.0f ? 1000.0f : rate < 1.0f ? 1.0f : rate;
    float perFrame = (float)dma.speed / rate;
    if (perFrame < 1.0f) {
      perFrame = 1.0f;
    }
    float carried = CL_AviSoundFrameRemainder() + perFrame;
    const int whole = (int)carried;
    carried -= (float)whole;
    CL_SetAviSoundFrameRemainder(carried);
    mixerSampleTime += whole;
    // in doubles: clock values pass a float's exact integers within minutes
    s_paintedtime = (int)((double)dma.speed * s_mixOffset->value + mixerSampleTime);
    CL_SetAviSoundCaptureEnd((int)((double)s_paintedtime + perFrame + carried));
    return;
  }

  const int samplepos = SNDDMA_GetPosition();
  if (samplepos < mix.oldSamplePos) {
    mix.buffers++;  // the device wrapped its ring
    if (s_paintedtime > 0x40000000) {
      // start the clock over long before it overflows; the music plays on and refills
      // the raw ring from the new clock
      mix.buffers = 0;
      s_paintedtime = dma.fullsamples;
      if (s_soundStarted) {
        S_ResetChannels();
      }
    }
  }
  mix.oldSamplePos = samplepos;
  mixerSampleTime = mix.buffers * dma.fullsamples + (int)((unsigned)samplepos / (unsigned)dma.channels);
  if (dma.submission_chunk < 256) {
    s_paintedtime = (int)((double)dma.speed * s_mixOffset->value + mixerSampleTime);
  } else {
    s_paintedtime = mixerSampleTime + dma.submission_chunk;
  }
}

void S_DmaUpdate(int msec) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  if (s_show->integer == 2) {
    int total = 0;
    for (const soundChannel_t &ch : s_channels) {
      if (ch.thesfx && (ch.left.vol || ch.right.vol)) {
        Com_Printf("%d %d %s\n", ch.left.vol, ch.right.vol, ch.thesfx->soundName);
        total++;
      }
    }
    Com_Printf("----(%i)---- painted: %i\n", total, s_paintedtime);
  }
  // a device restart that failed leaves no ring: nothing to paint into
  if (dma.samples <= 0 || dma.fullsamples <= 0 || dma.submission_chunk <= 0 || dma.channels <= 0) {
    return;
  }

  const int now = Com_Milliseconds();
  S_GetSoundTime();
  if (mixerSampleTime == mix.lastSoundTime) {
    return;  // the device has not moved
  }
  mix.lastSoundTime = mixerSampleTime;
  S_UpdateChannelStates();

  // paint ahead far enough to cover this frame's length again, at least the mix-ahead
  int elapsed = now - mix.lastUpdateMsec;
  if (elapsed < msec) {
    elapsed = msec;
  }
  double ahead = (double)elapsed * (0.0015 * dma.speed);
  const int mixAhead = (int)((float)dma.speed * s_mixahead->value);
  if (!(ahead > mixAhead)) {
    ahead = mixAhead;
  }
  const int aheadFrames = ahead > dma.fullsamples ? dma.fullsamples : (int)ahead;
  const int chunk = dma.submission_chunk;
  int endtime = (int)(((int64_t)s_paintedtime + aheadFrames + chunk - 1) / chunk * chunk);
  if ((unsigned)(endtime - s_paintedtime) > (unsigned)dma.fullsamples) {
    endtime = s_paintedtime + dma.fullsamples;
  }
  // a capture gets its whole video frame, however long that is
  if (CL_AviCapturing() && CL_AviSoundCaptureEnd() > endtime) {
    endtime = CL_AviSoundCaptureEnd();
  }

  S_UpdateMusicStream();
  SNDDMA_BeginPainting();
  S_PaintChannels(endtime);
  SNDDMA_FinishPainting();
  mix.lastUpdateMsec = now;
}

// ---------------------------------------------------------------- channels
// The chunk holding single sample pos of the channel's sound, and pos within it. The
// walk starts where the channel's last paint began when that lies before it: painting
// moves on through a sound, and long sounds have long lists.
static const sampleChunk_t *S_ChunkAt(soundChannel_t *ch, const sfx_t *sfx, int *pos) {
  const int index = *pos / SND_CHUNK_SIZE;
  const sampleChunk_t *chunk = sfx->soundData;
  int at = 0;
  if (ch->walkSfx == sfx && ch->walkEpoch == s_chunkEpoch && ch->walkIndex <= index &&
      ch->walkChunk) {
    chunk = ch->walkChunk;
    at = ch->walkIndex;
  }
  for (; at < index; at++) {
    chunk = chunk->next ? chunk->next : sfx->soundData;
  }
  *pos -= index * SND_CHUNK_SIZE;
  ch->walkChunk = chunk;
  ch->walkSfx = sfx;
  ch->walkIndex = index;
  ch->walkEpoch = s_chunkEpoch;
  return chunk;
}

// Adds count frames of the channel's sound, from frame sampleOffset on, to the paint
// buffer from bufferOffset on.
static void S_PaintChannel16(soundChannel_t *ch, const sfx_t *sfx, int count,
                             int sampleOffset, int bufferOffset) {
  const int leftvol = ch->left.vol * mix.volume;
  const int rightvol = ch->right.vol * mix.volume;
  const int chans = sfx->soundChannels;
  portable_samplepair_t *out = paintbuffer + bufferOffset;

  if (!ch->doppler || ch->dopplerScale == 1.0f) {
    int pos = sampleOffset * chans;
    const sampleChunk_t *chunk = S_ChunkAt(ch, sfx, &pos);
    // runs within one chunk, so the inner loops have nothing to check
    for (int i = 0; i < count;) {
      int run = (SND_CHUNK_SIZE - pos) / chans;
      if (run > count - i) {
        run = count - i;
      }
      const int16_t *samples = chunk->sndChunk + pos;
      // a sound's chunks lie apart: fetch the next one while this one is mixed
      if (chunk->next && i + run < count) {
        for (int line = 0; line < (int)sizeof(chunk->sndChunk); line += 64) {
          __builtin_prefetch((const byte *)chunk->next->sndChunk + line);
        }
      }
      portable_samplepair_t *to = out + i;
      if (chans == 2) {
        for (int k = 0; k < run; k++) {
          to[k].left += (samples[2 * k] * leftvol) >> 8;
          to[k].right += (samples[2 * k + 1] * rightvol) >> 8;
        }
      } else {
        for (int k = 0; k < run; k++) {
          const int s = samples[k];
          to[k].left += (s * leftvol) >> 8;
          to[k].right += (s * rightvol) >> 8;
        }
      }
      i += run;
      pos += run * chans;
      if (pos >= SND_CHUNK_SIZE) {
        chunk = chunk->next ? chunk->next : sfx->soundData;
        pos = 0;
      }
    }
    return;
  }

  // Doppler: each output frame averages the whole frames its faster walk passes,
  // wrapping at the sound's end, not at a chunk's.
  const int length = sfx->soundLength;
  int frame = sampleOffset % length;
  int pos = frame * chans;
  const sampleChunk_t *chunk = S_ChunkAt(ch, sfx, &pos);
  const float step = ch->dopplerScale;
  float fraction = 0.0f;
  for (int i = 0; i < count; i++) {
    fraction += step;
    const int n = (int)fraction;
    fraction -= (float)n;
    int64_t left = 0;
    int64_t right = 0;
    for (int k = 0; k < n; k++) {
      left += chunk->sndChunk[pos];
      right += chunk->sndChunk[pos + chans - 1];
      pos += chans;
      if (++frame == length) {
        frame = 0;
        pos = 0;
        chunk = sfx->soundData;
      } else if (pos >= SND_CHUNK_SIZE) {
        chunk = chunk->next ? chunk->next : sfx->soundData;
        pos = 0;
      }
    }
    if (n > 0) {
      const int64_t d = (int64_t)n * 256;
      out[i].left += (int)(left * leftvol / d);
      out[i].right += (int)(right * rightvol / d);
    }
  }
}

static bool S_ChannelPaints(const soundChannel_t *ch) {
  return ch->thesfx && (ch->left.vol || ch->right.vol) && ch->thesfx->soundData &&
         !ch->thesfx->dmaHDBlock && ch->thesfx->soundLength > 0;
}

// ---------------------------------------------------------------- painting
static bool S_OutputMuted(void) {
  if (windowMinimized) {
    return s_muteWhenMinimized->integer != 0;
  }
  return !windowFocused && s_muteWhenUnfocused->integer;
}

static void S_ClearRing(byte *ring) {
  memset(ring, dma.samplebits == 8 ? 0x80 : 0, (size_t)dma.samples * dma.samplebits / 8);
}

byte *S_PaintTarget(bool *muted) {
  if (!S_OutputMuted()) {
    if (*muted) {
      S_ClearRing(dma.buffer);
      S_ClearRing(dma_buffer2);
    }
    *muted = false;
    return dma.buffer;
  }
  if (!*muted) {
    S_ClearRing(dma.buffer);
  }
  *muted = true;
  return dma_buffer2;
}

void S_PaintChannels(int endtime) {
  if (!dma.buffer) {
    return;  // begin painting gave no ring: this write is skipped
  }
  float volume = s_volume->value * 255.0f;
  mix.volume = volume > 0.0f ? (volume < 255.0f ? (int)volume : 255) : 0;
  byte *target = S_PaintTarget(&mix.muted);

  if (endtime - s_paintedtime < 1) {
    return;
  }
  // a piece is painted and transferred before the next overwrites the ring
  const int pieceFrames = dma.fullsamples < PAINTBUFFER_SIZE ? dma.fullsamples : PAINTBUFFER_SIZE;
  while (s_paintedtime < endtime) {
    const int end = endtime - s_paintedtime > pieceFrames ? s_paintedtime + pieceFrames : endtime;
    const int frames = end - s_paintedtime;
    memset(paintbuffer, 0, (size_t)frames * sizeof(paintbuffer[0]));

    if (rawSamplesWritePosition >= s_paintedtime) {
      const int stop = rawSamplesWritePosition < end ? rawSamplesWritePosition : end;
      for (int t = s_paintedtime; t < stop; t++) {
        paintbuffer[t - s_paintedtime] = s_rawsamples[t & (MAX_RAW_SAMPLES - 1)];
      }
    }

    for (soundChannel_t &ch : s_channels) {
      if (!S_ChannelPaints(&ch)) {
        continue;
      }
      const sfx_t *sfx = ch.thesfx;
      int offset = s_paintedtime - ch.startSample;
      int at = 0;
      if (offset < 0) {
        // starts within the piece (a smaller mix offset than when it was started)
        at = -offset;
        offset = 0;
      }
      int count = (int64_t)ch.startSample + sfx->soundLength < end ? sfx->soundLength - offset
                                                                    : end - s_paintedtime - at;
      if (count > frames - at) {
        count = frames - at;
      }
      if (count > 0) {
        S_PaintChannel16(&ch, sfx, count, offset, at);
      }
    }

    for (int i = 0; i < numLoopChannels; i++) {
      soundChannel_t *ch = &loop_channels[i];
      if (!S_ChannelPaints(ch)) {
        continue;
      }
      const int length = ch->thesfx->soundLength;
      for (int t = s_paintedtime; t < end;) {
        const int offset = (int)((unsigned)t % (unsigned)length);
        int count = length - offset;
        if (count > end - t) {
          count = end - t;
        }
        S_PaintChannel16(ch, ch->thesfx, count, offset, t - s_paintedtime);
        t += count;
      }
    }

    S_TransferPaintBuffer(end, target, paintbuffer);
    s_paintedtime = end;
  }
}

// ---------------------------------------------------------------- transfer
static inline int S_Clip16(int v) {
  v >>= 8;
  return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

void S_TransferPaintBuffer(int endtime, byte *target, portable_samplepair_t *painted) {
  const int frames = endtime - s_paintedtime;
  if (frames <= 0 || !target) {
    return;
  }
  if (s_testsound->integer) {
    for (int i = 0; i < frames; i++) {
      const int v = (int)(sin((double)(s_paintedtime + i) * 0.1) * 5120000);
      painted[i].left = v;
      painted[i].right = v;
    }
  }

  const unsigned mask = (unsigned)dma.samples - 1;
  const unsigned chans = (unsigned)dma.channels;
  const unsigned start = (unsigned)s_paintedtime * chans & mask;

  if (dma.samplebits == 16 && chans == 2) {
    // in runs that end at the ring's end, without masking every sample
    int16_t *ring = (int16_t *)target;
    unsigned at = start;
    for (int i = 0; i < frames;) {
      int run = (int)((mask + 1 - at) / 2);
      if (run > frames - i) {
        run = frames - i;
      }
      int16_t *to = ring + at;
      for (int k = 0; k < run; k++) {
        const int l = painted[i + k].left;
        const int r = painted[i + k].right;
        to[2 * k] = (int16_t)(l > 0x7fffff ? 32767 : l < -0x800000 ? -32768 : l >> 8);
        to[2 * k + 1] = (int16_t)(r > 0x7fffff ? 32767 : r < -0x800000 ? -32768 : r >> 8);
      }
      i += run;
      at = (at + (unsigned)run * 2) & mask;
    }
  } else {
    unsigned at = start;
    for (int i = 0; i < frames; i++) {
      for (unsigned c = 0; c < chans; c++) {
        const int v = c == 0 ? painted[i].left : painted[i].right;
        if (dma.samplebits == 16) {
          ((int16_t *)target)[at] = (int16_t)S_Clip16(v);
        } else if (dma.samplebits == 8) {
          target[at] = (byte)((S_Clip16(v) >> 8) + 128);
        } else {
          int s = v >> 8;
          s = s > 32767 ? 32767 : s < -32767 ? -32767 : s;
          ((float *)target)[at] = (float)s * (1.0f / 32767.0f);
        }
        at = (at + 1) & mask;
      }
    }
  }

  if (!CL_AviCapturing()) {
    return;
  }
  // this piece's own frames up to the capture end
  const int captureEnd = CL_AviSoundCaptureEnd() < endtime ? CL_AviSoundCaptureEnd() : endtime;
  const int n = (captureEnd - s_paintedtime) * (int)chans;
  if (n <= 0) {
    return;
  }
  const int bytesPerSample = dma.samplebits / 8;
  const int first = n < (int)(mask + 1 - start) ? n : (int)(mask + 1 - start);
  CL_WriteAviAudio(target + (size_t)start * bytesPerSample, first * bytesPerSample);
  if (n > first) {
    CL_WriteAviAudio(target, (n - first) * bytesPerSample);
  }
}
