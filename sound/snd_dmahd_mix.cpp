// The high-quality mixer's placing and painting: every channel is placed for two ears
// (or a stereo pair) with a delay per side, then its stored main and bass signals are
// scaled and added into a large paint buffer that the base transfer clips into the
// output ring. Nothing is allocated or filtered here.
#include <cmath>
#include <cstring>

#include "client/cl_avi.h"
#include "sound/snd_dmahd.h"

// Frames painted per piece: the output is the same for any piece length, and short
// pieces keep the sums in the nearest cache while every channel adds to them.
#define DMAHD_PIECE_FRAMES 2048
// Farther sources are heard as if this far: the delay and attenuation figures stay
// within their integer ranges, and a non-finite origin is silent rather than undefined.
#define DMAHD_MAX_DISTANCE 1000000.0f

int dmaHD_inWater;

// 64-bit sums: bass, main and reverb of every channel at full volume pass 32 bits.
typedef struct {
  int64_t left;
  int64_t right;
} dmaHDPair_t;

static dmaHDPair_t paintbuffer[DMAHD_PIECE_FRAMES];
static portable_samplepair_t clipped[DMAHD_PIECE_FRAMES];

static struct {
  int lastMsec;
  int lastSoundTime;
  int volume;  // 256 x "s_volume", taken at the start of each paint
  bool muted;
} hd;

void dmaHD_ResetMix(void) {
  memset(&hd, 0, sizeof(hd));
  hd.lastSoundTime = -1;  // the first update paints even before the device moves
  dmaHD_inWater = 0;
}

// ---------------------------------------------------------------- placing
// A float volume as an int, never negative (also for NaN).
static inline int Volume(float v) {
  if (!(v > 0.0f)) {
    return 0;
  }
  return v > 65535.0f ? 65535 : (int)v;
}

// Scales a volume already an int: products of finite factors below 1 stay in range.
static inline int Scaled(int vol, float factor) {
  const float v = (float)vol * factor;
  return v > 0.0f || v < 0.0f ? (v > 65535.0f ? 65535 : v < -65535.0f ? -65535 : (int)v) : 0;
}

static inline int Distance(float d) {
  return d < DMAHD_MAX_DISTANCE ? (d > 0.0f ? (int)d : 0) : (int)DMAHD_MAX_DISTANCE;
}

// Frames a sound takes to travel d units.
static inline int Delay(int d, int shift) { return (int)(((int64_t)d * dma.speed) >> shift); }

static inline int Index(int d, int divisor) {
  const int k = d / divisor;
  return k > 255 ? 255 : k;
}

static inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// The source's vector in the listener's frame (forward, left, up), its direction and
// distance.
static void Place(const vec3_t origin, soundChannel_t *ch, vec3_t rotated, float *distance) {
  vec3_t v;
  VectorSubtract(origin, s_listener.origin, v);
  VectorRotate(v, s_listener.axis, rotated);
  if (!std::isfinite(rotated[0]) || !std::isfinite(rotated[1]) || !std::isfinite(rotated[2])) {
    // an origin beyond a float's range is heard as far away, straight ahead
    VectorSet(rotated, DMAHD_MAX_DISTANCE, 0.0f, 0.0f);
    VectorSet(ch->sourceDir, 1.0f, 0.0f, 0.0f);
    *distance = DMAHD_MAX_DISTANCE;
    return;
  }
  VectorCopy(rotated, ch->sourceDir);
  VectorNormalize(ch->sourceDir);
  *distance = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);  // clamped where it is used
}

static int Divisor(const soundChannel_t *ch) {
  const bool weapon = ch->thesfx && ch->thesfx->weaponSound;
  if (dmaHD_inWater) {
    return weapon ? 4 : 2;
  }
  return weapon ? 12 : 6;
}

// What every placing starts from.
typedef struct {
  vec3_t r;  // the source in the listener's frame
  float distance;
  int M;        // the channel's master volume
  int divisor;  // of the attenuation index
  int shift;    // of the delay
} dmaHDPlacing_t;

static dmaHDPlacing_t Placing(const vec3_t origin, soundChannel_t *ch) {
  dmaHDPlacing_t p;
  Place(origin, ch, p.r, &p.distance);
  p.M = ch->master_vol;
  p.divisor = Divisor(ch);
  p.shift = dmaHD_inWater ? 19 : 17;
  return p;
}

static void WaterVolumes(soundChannel_t *ch) {
  if (dmaHD_inWater) {
    ch->left.vol = Scaled(ch->left.vol, 0.2f);
    ch->right.vol = Scaled(ch->right.vol, 0.2f);
  }
}

static void SpatializeEars(const vec3_t origin, soundChannel_t *ch, bool height) {
  const dmaHDPlacing_t p = Placing(origin, ch);
  const float *r = p.r;
  const int speed = dma.speed;
  const int M = p.M;
  const int divisor = p.divisor;
  const int shift = p.shift;

  const float l = sqrtf(r[0] * r[0] + (r[1] - 40.0f) * (r[1] - 40.0f) + r[2] * r[2]);
  const float rr = sqrtf(r[0] * r[0] + (r[1] + 40.0f) * (r[1] + 40.0f) + r[2] * r[2]);
  int L = Distance(l);
  int R = Distance(rr);
  const bool far = L >= 80 || R >= 80;
  L = L < 80 ? 0 : L;
  R = R < 80 ? 0 : R;
  const int li = L ? Index(L, divisor) : 0;
  const int ri = R ? Index(R, divisor) : 0;

  ch->left.offset = Delay(L, shift);
  ch->right.offset = Delay(R, shift);
  const int lv = Volume(dmaHD_attenuation[li] * (float)M);
  const int rv = Volume(dmaHD_attenuation[ri] * (float)M);
  ch->left.vol = ch->left.bassvol = lv;
  ch->right.vol = ch->right.bassvol = rv;

  if (far) {
    const float y = ch->sourceDir[1];
    if (y < 0.0f) {
      ch->left.vol = Scaled(ch->left.vol, 1.0f + 0.7f * y);
    } else if (y > 0.0f) {
      ch->right.vol = Scaled(ch->right.vol, 1.0f - 0.7f * y);
    }
    const float x = ch->sourceDir[0];
    if (x < 0.0f) {
      ch->left.vol = Scaled(ch->left.vol, 1.0f + 0.05f * x);
      ch->right.vol = Scaled(ch->right.vol, 1.0f + 0.05f * x);
      ch->left.offset = (int)((float)ch->left.offset - (float)speed * 0.001f);
      ch->right.offset = (int)((float)ch->right.offset + (float)speed * 0.001f);
    }
    if (height) {
      const float z = ch->sourceDir[2];
      ch->left.bassvol = Scaled(lv, (1.0f - z) * 0.5f);
      ch->right.bassvol = Scaled(rv, (1.0f - z) * 0.5f);
    }
  }
  ch->left.vol = Scaled(ch->left.vol, 0.5f);
  ch->right.vol = Scaled(ch->right.vol, 0.5f);
  WaterVolumes(ch);
}

static void SpatializeReverb(const vec3_t origin, soundChannel_t *ch) {
  const dmaHDPlacing_t p = Placing(origin, ch);
  const int M = p.M;
  const int divisor = p.divisor;
  const int shift = p.shift;
  const int D = Distance(p.distance);
  const float x = ch->sourceDir[0];
  const float y = ch->sourceDir[1];
  const float z = ch->sourceDir[2];

  ch->left.offset = Delay(D, shift);
  const int V = Volume(dmaHD_attenuation[Index(D, divisor)] * (float)M);
  ch->left.bassvol = V;
  ch->left.vol = Scaled(V, (1.0f + y) / 2.0f);
  ch->right.vol = Scaled(V, (1.0f - y) / 2.0f);
  if (ch->fixed_origin) {
    const int far = D + 768;
    ch->left.reverboffset = Delay(far, shift);
    const int W = Volume((float)M * dmaHD_attenuation[Index(far, divisor)]);
    // the reverb is fed to the far side
    ch->left.reverbvol = Scaled(W, (1.0f - y) / 2.0f);
    ch->right.reverbvol = Scaled(W, (1.0f + y) / 2.0f);
    if (x < 0.0f) {
      ch->left.reverbvol = Scaled(ch->left.reverbvol, 1.0f + 0.5f * x);
      ch->right.reverbvol = Scaled(ch->right.reverbvol, 1.0f + 0.5f * x);
    } else if (y < 0.0f) {
      ch->right.reverbvol = 0;
    } else if (y > 0.0f) {
      ch->left.reverbvol = 0;
    }
    ch->left.bassvol = Scaled(V, (1.0f - z) * 0.5f);
  } else {
    ch->left.bassvol = Scaled(V, 0.5f);
  }
  WaterVolumes(ch);
}

static void SpatializeSimple(const vec3_t origin, soundChannel_t *ch) {
  const dmaHDPlacing_t p = Placing(origin, ch);
  const float d = (float)Distance(p.distance);
  const float f = d < 80.0f ? 1.0f : 1.0f - (d - 80.0f) * 0.0007f;
  const float s = Finite(dmaEX_StereoSeparation->value);
  const float y = ch->sourceDir[1];
  const float M = (float)ch->master_vol;
  const float rs = (1.0f - s * y) / 2.0f;
  const float ls = (1.0f + s * y) / 2.0f;
  ch->right.vol = Volume((rs > 0.0f ? rs : 0.0f) * f * M);
  ch->left.vol = Volume((ls > 0.0f ? ls : 0.0f) * f * M);
}

void dmaHD_Spatialize(const vec3_t origin, soundChannel_t *ch) {
  switch (dmaHD_mixer->integer) {
    case 10:
      SpatializeEars(origin, ch, true);
      break;
    case 11:
      SpatializeEars(origin, ch, false);
      break;
    case 20:
    case 21:
      SpatializeReverb(origin, ch);
      break;
    case 30:
      SpatializeSimple(origin, ch);
      break;
    default:
      break;  // a mixer changed to an unknown number at run time places nothing
  }
}

static void ClearPlacing(soundChannel_t *ch) {
  memset(&ch->left, 0, sizeof(ch->left));
  memset(&ch->right, 0, sizeof(ch->right));
  VectorClear(ch->sourceDir);
}

static inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void dmaHD_BuildLoopChannels(void) {
  numLoopChannels = 0;
  const int now = Com_Milliseconds();
  for (int i = 0; i < MAX_LOOPSOUNDS && numLoopChannels < MAX_LOOP_CHANNELS; i++) {
    const loopingSound_t *loop = &loopSounds[i];
    if (!loop->active || !loop->sfx) {
      continue;
    }
    soundChannel_t *ch = &loop_channels[numLoopChannels++];
    memset(ch, 0, sizeof(*ch));
    ch->fixed_origin = 1;
    ch->thesfx = loop->sfx;  // the weapon flag sets the attenuation
    ch->master_vol = loop->kill ? 127 : 90;
    dmaHD_Spatialize(loop->origin, ch);
    loop->sfx->lastTimeUsed = now;
    ch->master_vol = 127;
    ch->doppler = 0;
    ch->left.vol = Clamp255(ch->left.vol);
    ch->right.vol = Clamp255(ch->right.vol);
    ch->left.bassvol = Clamp255(ch->left.bassvol);
    ch->right.bassvol = Clamp255(ch->right.bassvol);
  }
}

void dmaHD_Respatialize(int entnum, const vec3_t origin, const vec3_t axis[3], int inWater) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  S_PlaceListener(entnum, origin, axis);
  dmaHD_inWater = inWater;

  const int mixer = dmaHD_mixer->integer;
  for (soundChannel_t &ch : s_channels) {
    if (!ch.thesfx) {
      continue;
    }
    ClearPlacing(&ch);
    if (ch.entnum == entnum) {
      int vol = ch.master_vol;
      if (inWater && (mixer == 10 || mixer == 11 || mixer == 20 || mixer == 21)) {
        vol = (int)((float)vol * 0.2f);
      }
      ch.left.vol = ch.right.vol = vol;
      ch.left.bassvol = ch.right.bassvol = vol;
      continue;
    }
    dmaHD_Spatialize(S_ChannelOrigin(&ch), &ch);
  }
  dmaHD_BuildLoopChannels();
}

// ---------------------------------------------------------------- painting
// Adds (bass gain x bass) >> 8 + (main gain x main) >> 8 of n samples into one side
// or both, in one pass over the buffer.
static inline void AddSide(int64_t *to, const int16_t *bass, const int16_t *main, int n,
                           int bassGain, int mainGain) {
  for (int k = 0; k < n; k++) {
    to[2 * k] += ((bass[k] * bassGain) >> 8) + ((main[k] * mainGain) >> 8);
  }
}

static inline void AddBoth(dmaHDPair_t *to, const int16_t *bass, const int16_t *main, int n,
                           int lbass, int rbass, int lmain, int rmain) {
  for (int k = 0; k < n; k++) {
    to[k].left += ((bass[k] * lbass) >> 8) + ((main[k] * lmain) >> 8);
    to[k].right += ((bass[k] * rbass) >> 8) + ((main[k] * rmain) >> 8);
  }
}

static inline void AddMain(dmaHDPair_t *to, const int16_t *main, int n, int lgain, int rgain) {
  for (int k = 0; k < n; k++) {
    to[k].left += (main[k] * lgain) >> 8;
    to[k].right += (main[k] * rgain) >> 8;
  }
}

// Where a side delayed by delay frames reads: the run of its sound painted into the
// count frames at the buffer offset. A side whose delayed start lies ahead begins
// with silence; a looping sound wraps instead, in up to two runs.
typedef struct {
  int from[2];  // sample index
  int at[2];    // frame in the paint buffer
  int length[2];
  int runs;
} dmaHDRuns_t;

static dmaHDRuns_t Runs(int sampleOffset, int delay, int count, int N, bool loops) {
  dmaHDRuns_t r;
  r.runs = 0;
  int64_t o = (int64_t)sampleOffset - delay;
  if (loops) {
    o %= N;
    if (o < 0) {
      o += N;
    }
    int first = N - (int)o < count ? N - (int)o : count;
    r.from[0] = (int)o;
    r.at[0] = 0;
    r.length[0] = first;
    r.runs = 1;
    if (first < count) {
      r.from[1] = 0;
      r.at[1] = first;
      r.length[1] = count - first;
      r.runs = 2;
    }
    return r;
  }
  int64_t from, at, length;
  if (o >= 0) {
    from = o;
    at = 0;
    length = count < N - o ? count : N - o;
  } else {
    from = 0;
    at = -o;
    length = count + o;
    if (length > N) {
      length = N;
    }
  }
  if (length >= 1) {
    r.from[0] = (int)from;
    r.at[0] = (int)at;
    r.length[0] = (int)length;
    r.runs = 1;
  }
  return r;
}

static void PaintEars(const soundChannel_t *ch, const int16_t *main, const int16_t *bass,
                      dmaHDPair_t *out, int count, int sampleOffset, int N, bool loops) {
  const channelSide_t *sides[2] = {&ch->left, &ch->right};
  for (int side = 0; side < 2; side++) {
    const channelSide_t *s = sides[side];
    const dmaHDRuns_t r = Runs(sampleOffset, s->offset, count, N, loops);
    for (int k = 0; k < r.runs; k++) {
      // a side without volume adds nothing
      const int bassGain = s->bassvol > 0 ? hd.volume * s->bassvol : 0;
      const int mainGain = s->vol > 0 ? hd.volume * s->vol : 0;
      if (bassGain || mainGain) {
        int64_t *to = side ? &out[r.at[k]].right : &out[r.at[k]].left;
        AddSide(to, bass + r.from[k], main + r.from[k], r.length[k], bassGain, mainGain);
      }
    }
  }
}

// The gains of the two sides, the quieter one negated for a placed source behind.
static void PhasedGains(const soundChannel_t *ch, int *lgain, int *rgain) {
  *lgain = hd.volume * ch->left.vol;
  *rgain = hd.volume * ch->right.vol;
  if (ch->fixed_origin && ch->sourceDir[0] < 0.0f) {
    if (ch->left.vol < ch->right.vol) {
      *lgain = -*lgain;
    } else {
      *rgain = -*rgain;
    }
  }
}

static void PaintReverb(const soundChannel_t *ch, const int16_t *main, const int16_t *bass,
                        dmaHDPair_t *out, int count, int sampleOffset, int N, bool loops,
                        bool reverb) {
  const dmaHDRuns_t r = Runs(sampleOffset, ch->left.offset, count, N, loops);
  const bool sounds = ch->left.vol > 0 || ch->right.vol > 0;
  int lgain, rgain;
  PhasedGains(ch, &lgain, &rgain);
  const int bassGain = hd.volume * ch->left.bassvol;
  if (!sounds) {
    lgain = rgain = 0;
  }
  for (int k = 0; k < r.runs; k++) {
    AddBoth(out + r.at[k], bass + r.from[k], main + r.from[k], r.length[k], bassGain, bassGain,
            lgain, rgain);
  }
  if (!reverb || (ch->left.reverbvol <= 0 && ch->right.reverbvol <= 0)) {
    return;
  }
  // the reverb reads the main signal again from its own later start
  const dmaHDRuns_t e = Runs(sampleOffset, ch->left.reverboffset, count, N, loops);
  const int lr = hd.volume * ch->left.reverbvol;
  const int rr = hd.volume * ch->right.reverbvol;
  for (int k = 0; k < e.runs; k++) {
    AddMain(out + e.at[k], main + e.from[k], e.length[k], lr, rr);
  }
}

static void PaintSimple(const soundChannel_t *ch, const int16_t *main, const int16_t *bass,
                        dmaHDPair_t *out, int count, int sampleOffset, int N, bool loops) {
  if (ch->left.vol <= 0 && ch->right.vol <= 0) {
    return;
  }
  int lgain, rgain;
  PhasedGains(ch, &lgain, &rgain);
  const dmaHDRuns_t r = Runs(sampleOffset, ch->left.offset, count, N, loops);
  for (int k = 0; k < r.runs; k++) {
    AddBoth(out + r.at[k], bass + r.from[k], main + r.from[k], r.length[k], lgain, rgain, lgain,
            rgain);
  }
}

// Paints count frames of the channel's sound, from sample sampleOffset on (before 0:
// the sound starts within the run), at bufferOffset.
static void PaintChannel(soundChannel_t *ch, const sfx_t *sfx, int count, int sampleOffset,
                         int bufferOffset, bool loops) {
  const int16_t *main = dmaHD_Main(sfx);
  const int16_t *bass = dmaHD_Bass(sfx);
  const int N = sfx->soundLength;
  dmaHDPair_t *out = paintbuffer + bufferOffset;
  switch (dmaHD_mixer->integer) {
    case 10:
    case 11:
      PaintEars(ch, main, bass, out, count, sampleOffset, N, loops);
      break;
    case 20:
      PaintReverb(ch, main, bass, out, count, sampleOffset, N, loops, true);
      break;
    case 21:
      ch->left.reverbvol = ch->right.reverbvol = 0;
      PaintReverb(ch, main, bass, out, count, sampleOffset, N, loops, false);
      break;
    case 30:
      PaintSimple(ch, main, bass, out, count, sampleOffset, N, loops);
      break;
    default:
      break;
  }
}

static bool Paints(const soundChannel_t *ch) {
  return ch->thesfx && ch->thesfx->soundData && ch->thesfx->dmaHDBlock &&
         ch->thesfx->soundLength > 0;
}

void dmaHD_Mix(int endtime) {
  if (!dma.buffer) {
    return;  // begin painting gave no ring: this write is skipped
  }
  const float volume = s_volume->value * 256.0f;
  hd.volume = volume > 0.0f ? (volume < 256.0f ? (int)volume : 256) : 0;
  byte *target = S_PaintTarget(&hd.muted);

  // a piece is transferred before the next one overwrites the ring: no longer than it
  const int pieceFrames = dma.fullsamples < DMAHD_PIECE_FRAMES ? dma.fullsamples : DMAHD_PIECE_FRAMES;
  while (s_paintedtime < endtime) {
    const int end = endtime - s_paintedtime > pieceFrames ? s_paintedtime + pieceFrames : endtime;
    const int frames = end - s_paintedtime;

    int raw = 0;
    if (rawSamplesWritePosition >= s_paintedtime) {
      const int stop = rawSamplesWritePosition < end ? rawSamplesWritePosition : end;
      for (int t = s_paintedtime; t < stop; t++, raw++) {
        const portable_samplepair_t &s = s_rawsamples[t & (MAX_RAW_SAMPLES - 1)];
        paintbuffer[raw].left = s.left;
        paintbuffer[raw].right = s.right;
      }
    }
    memset(paintbuffer + raw, 0, (size_t)(frames - raw) * sizeof(paintbuffer[0]));

    for (soundChannel_t &ch : s_channels) {
      if (!Paints(&ch)) {
        continue;
      }
      const sfx_t *sfx = ch.thesfx;
      const int64_t soundEnd = (int64_t)ch.startSample + sfx->soundLength;
      const int64_t count = soundEnd > end ? frames : soundEnd - s_paintedtime;
      if (count > 0) {
        PaintChannel(&ch, sfx, (int)count, s_paintedtime - ch.startSample, 0, false);
      }
    }

    for (int i = 0; i < numLoopChannels; i++) {
      soundChannel_t *ch = &loop_channels[i];
      if (!Paints(ch)) {
        continue;
      }
      const int L = ch->thesfx->soundLength;
      for (int t = s_paintedtime; t < end;) {
        const int offset = (int)((unsigned)t % (unsigned)L);
        const int count = end - t < L - offset ? end - t : L - offset;
        PaintChannel(ch, ch->thesfx, count, offset, t - s_paintedtime, true);
        t += count;
      }
    }

    for (int i = 0; i < frames; i++) {
      const int64_t l = paintbuffer[i].left;
      const int64_t r = paintbuffer[i].right;
      clipped[i].left = (int32_t)(l > INT32_MAX ? INT32_MAX : l < INT32_MIN ? INT32_MIN : l);
      clipped[i].right = (int32_t)(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
    }
    S_TransferPaintBuffer(end, target, clipped);
    s_paintedtime = end;
  }
}

void dmaHD_Update(int msec) {
  (void)msec;  // the mixer paints ahead by the time it measures itself
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  // a device restart that failed leaves no ring: nothing to paint into
  if (dma.samples <= 0 || dma.fullsamples <= 0 || dma.channels <= 0 || dma.speed <= 0) {
    return;
  }
  S_UpdateMusicStream();

  const int now = Com_Milliseconds();
  S_GetSoundTime();
  // a clock started over (after hours of play) paints again at once
  if (mixerSampleTime == hd.lastSoundTime) {
    return;
  }
  hd.lastSoundTime = mixerSampleTime;
  S_UpdateChannelStates();

  int elapsed = now - hd.lastMsec;
  if (elapsed < 8) {
    elapsed = 8;
  }
  int ahead = (int)((double)dma.speed * elapsed * 0.001);
  const int mixAhead = (int)((float)dma.speed * s_mixahead->value);
  if (ahead < mixAhead || ahead < 0) {
    ahead = mixAhead;
  }
  if (ahead > dma.fullsamples) {
    ahead = dma.fullsamples;
  }
  int endtime = mixerSampleTime + ahead;
  if (endtime - s_paintedtime > dma.fullsamples) {
    endtime = s_paintedtime + dma.fullsamples;
  }
  // a capture gets its whole video frame, however long that is
  if (CL_AviCapturing() && CL_AviSoundCaptureEnd() > endtime) {
    endtime = CL_AviSoundCaptureEnd();
  }

  SNDDMA_BeginPainting();
  dmaHD_Mix(endtime);
  SNDDMA_FinishPainting();
  hd.lastMsec = now;
}
