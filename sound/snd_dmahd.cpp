// The high-quality mixer's set-up, sample loading and sample memory: each sound is
// resampled once at load with the chosen interpolation and stored as two mono signals
// in heap blocks of its own, evicted least recently used first.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/files/files.h"
#include "sound/snd_dmahd.h"

// Gain by distance step, built once by dmaHD_Init and then only read: entry 0 is 1.0, entry 128
// about 0.26 and entry 255 about 0.0015, so a gain falls towards zero without going negative.
float dmaHD_attenuation[256];

static cvar_t *dmaHD_enable;
cvar_t *dmaHD_mixer;
cvar_t *dmaEX_StereoSeparation;
static cvar_t *dmaHD_interpolation;
static bool attenuationBuilt;
static bool active;
static int interpolationMode = 3;
// Grows in dmaHD_AllocSoundMemory and shrinks in dmaHD_FreeSound, which works the size out again
// from soundLength. A record that holds a block must therefore keep soundLength at the block's
// sample count.
static int64_t usedMemory;

#define DMAHD_MEMORY_LIMIT 0x10000000  // 256 MiB of blocks before eviction starts

int dmaHD_Enabled(void) {
  if (!dmaHD_enable) {
    dmaHD_enable = Cvar_Get("dmaHD_enable", "1", CVAR_ARCHIVE);
  }
  return dmaHD_enable->integer;
}

bool dmaHD_Active(void) { return active; }
void dmaHD_SetActive(bool on) { active = on; }
int64_t dmaHD_UsedMemory(void) { return usedMemory; }
int dmaHD_InterpolationMode(void) { return interpolationMode; }
void dmaHD_SetInterpolationMode(int mode) { interpolationMode = mode; }

int dmaHD_Init(soundBackend_t *si) {
  if (!si) {
    return 0;
  }
  // With the mixer off this still counts as success, and the base handlers already in the table
  // stay in use.
  if (!dmaHD_Enabled()) {
    return 1;
  }
  dmaHD_mixer = Cvar_Get("dmaHD_mixer", "10", CVAR_ARCHIVE);
  switch (dmaHD_mixer->integer) {
    case 10:
    case 11:
    case 20:
    case 21:
    case 30:
      break;
    default:
      // An unlisted number would match no case in the placing and painting switches, leaving the
      // mixer silent.
      Cvar_Set("dmaHD_mixer", "10");
      break;
  }
  dmaEX_StereoSeparation = Cvar_Get("dmaEX_StereoSeparation", "0.9", CVAR_ARCHIVE);
  // Written as a negated test so that a NaN is also replaced by the minimum.
  if (!(dmaEX_StereoSeparation->value >= 0.1f)) {
    Cvar_Set("dmaEX_StereoSeparation", "0.1");
  } else if (dmaEX_StereoSeparation->value > 2.0f) {
    Cvar_Set("dmaEX_StereoSeparation", "2.0");
  }
  dmaHD_interpolation = Cvar_Get("dmaHD_interpolation", "3", CVAR_ARCHIVE);
  // Needs no range check, since dmaHD_Interpolation gives the spline for any number it doesn't
  // list. The filters run at load, so the mode shapes stored sounds and not the painting.
  interpolationMode = dmaHD_interpolation->integer;
  if (!attenuationBuilt) {
    for (int k = 0; k < 256; k++) {
      dmaHD_attenuation[k] = 1.0f - log10f(1.0f + (float)k * 9.0f / 256.0f);
    }
    attenuationBuilt = true;
  }
  dmaHD_ResetMix();
  // These replace base handlers that S_DmaInit has just stored, so this function has to run after
  // those assignments.
  si->SoundInfo = dmaHD_SoundInfo;
  si->Respatialize = dmaHD_Respatialize;
  si->Update = dmaHD_Update;
  si->SoundList = dmaHD_SoundList;
  return 1;
}

// ---------------------------------------------------------------- interpolation
// Indexes wrap modulo the frame count: a sound of one or two frames has its
// neighbours within itself.
static inline int Wrap(int i, int frames) {
  if (i >= 0 && i < frames) {
    return i;
  }
  // The remainder keeps the sign of i, hence the correction: -5 in 3 frames gives -2, then 1. The
  // frame count must be above zero, which dmaHD_ResampleSfx ensures before it filters.
  i %= frames;
  return i < 0 ? i + frames : i;
}

static inline double WrapPosition(double x, int frames) {
  if (x >= 0.0 && x < (double)frames) {
    return x;
  }
  x = fmod(x, (double)frames);
  if (x < 0.0) {
    x += frames;
  }
  return x < (double)frames ? x : 0.0;  // a tiny negative that rounded up to frames
}

// Limits the value before the cast, because converting a double outside int's range is undefined.
// The fraction is dropped towards zero.
static inline int Clamp16(double v) {
  return v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : (int)v;
}

// The four samples at i - 1 .. i + 2 around x, and x's fraction.
struct Neighbours {
  int ym1, y0, y1, y2;
  double f;
};

// Position 1.25 in a two-frame sound gives y0 = src[1] and f = 0.25, with src[0] as both ym1 and
// y1, and src[1] again as y2.
static inline Neighbours Around(const int32_t *src, int frames, double x) {
  x = WrapPosition(x, frames);
  const int i = (int)x;
  Neighbours n;
  n.f = x - i;
  n.ym1 = src[Wrap(i - 1, frames)];
  n.y0 = src[i];
  n.y1 = src[Wrap(i + 1, frames)];
  n.y2 = src[Wrap(i + 2, frames)];
  return n;
}

static int Nearest(const int32_t *src, int frames, double x) {
  x = WrapPosition(x, frames);
  const int i = (int)x;
  // exactly half way stays on the earlier sample
  return x - i > 0.5 ? src[Wrap(i + 1, frames)] : src[i];
}

static int Linear(const int32_t *src, int frames, double x) {
  x = WrapPosition(x, frames);
  const int i = (int)x;
  const double f = x - i;
  const int y0 = src[i];
  const int y1 = src[Wrap(i + 1, frames)];
  // The result lies between two source samples, so it needs no clamp: 100 and 200 at f = 0.25 give
  // 125.
  return (int)((y1 - y0) * f + y0);
}

// The curve passes through y0 at f = 0 and y1 at f = 1 but can overshoot between them: neighbours
// 0, 32767, 32767, 0 at f = 0.5 give about 40959, which the clamp cuts to 32767.
static int Cubic(const int32_t *src, int frames, double x) {
  const Neighbours n = Around(src, frames, x);
  const double a0 = n.y2 - n.y1 - n.ym1 + n.y0;
  const double a1 = n.ym1 - n.y0 - a0;
  const double a2 = n.y1 - n.ym1;
  return Clamp16(((a0 * n.f + a1) * n.f + a2) * n.f + n.y0);
}

// Also runs from y0 to y1, with a slope at y0 of half the difference between its two neighbours.
// It overshoots less than Cubic on the same peak, about 36863, but still needs the clamp.
static int Spline(const int32_t *src, int frames, double x) {
  const Neighbours n = Around(src, frames, x);
  const double a = 0.5 * (n.y2 - n.ym1) + 1.5 * (n.y0 - n.y1);
  const double b = n.ym1 + 2.0 * n.y1 - 2.5 * n.y0 - 0.5 * n.y2;
  const double c = 0.5 * (n.y1 - n.ym1);
  return Clamp16(((a * n.f + b) * n.f + c) * n.f + n.y0);
}

dmaHDInterpolate_t dmaHD_Interpolation(int mode) {
  switch (mode) {
    case 0:
      return Nearest;
    case 1:
      return Linear;
    case 2:
      return Cubic;
    default:
      return Spline;
  }
}

int dmaHD_SourceSample(const byte *data, int channels, int width, int i) {
  if (channels == 2) {
    if (width == 1) {
      // Unsigned bytes centre on 128, so two of them centre on 256; the shift by 7 averages the
      // pair and scales it to 16 bits in one step. Bytes 200 and 100 give 44 << 7 = 5632.
      return (data[2 * i] + data[2 * i + 1] - 256) << 7;
    }
    return ((int)(int16_t)Com_ReadLE16(data + 4 * i) + (int16_t)Com_ReadLE16(data + 4 * i + 2)) / 2;
  }
  if (width == 1) {
    return (data[i] - 128) * 256;
  }
  return (int16_t)Com_ReadLE16(data + 2 * i);
}

// ---------------------------------------------------------------- memory
void dmaHD_FreeSound(sfx_t *sfx) {
  // Only memory from dmaHD_AllocSoundMemory carries this flag, so other sample data is never
  // passed to free, and a second call does nothing.
  if (!sfx->dmaHDBlock) {
    return;
  }
  usedMemory -= (int64_t)sfx->soundLength * 4;
  if (usedMemory < 0) {
    usedMemory = 0;
  }
  free(sfx->soundData);
  sfx->soundData = nullptr;
  sfx->dmaHDBlock = 0;
  sfx->inMemory = 0;
}

bool dmaHD_FreeOldestSound(void) {
  const int limit = Com_Milliseconds();
  int used = limit;
  // Record 0 is left out of the search and serves as the fallback, so its block goes only when no
  // other record qualifies.
  int oldest = 0;
  for (int i = 1; i < s_numSfx; i++) {
    const sfx_t *sfx = &s_knownSfx[i];
    if (sfx->inMemory && sfx->soundData && sfx->lastTimeUsed < used) {
      used = sfx->lastTimeUsed;
      oldest = i;
    }
  }
  sfx_t *sfx = &s_knownSfx[oldest];
  // only a block freed counts, so that a caller's loop ends when none is left
  if (!sfx->soundData || !sfx->dmaHDBlock) {
    return false;
  }
  Com_DPrintf("dmaHD_FreeOldestSound: freeing sound %s\n", sfx->soundName);
  dmaHD_FreeSound(sfx);
  return true;
}

void dmaHD_FreeAllSounds(void) {
  // Walks the whole table and not just the first s_numSfx records, so the result doesn't depend on
  // the count.
  for (sfx_t &sfx : s_knownSfx) {
    dmaHD_FreeSound(&sfx);
  }
  usedMemory = 0;
}

int16_t *dmaHD_AllocSoundMemory(int samples) {
  const int64_t size = (int64_t)samples * 4;
  // The limit is soft: when nothing can be evicted the loop stops and the block is allocated
  // anyway, so one sound larger than the limit still loads.
  while (usedMemory > 0 && size + usedMemory > DMAHD_MEMORY_LIMIT) {
    if (!dmaHD_FreeOldestSound()) {
      break;
    }
  }
  if (s_numSfx > MAX_SFX - 9) {
    dmaHD_FreeOldestSound();
  }
  // Each failed malloc must free one block before the next try, so the retries are bounded by the
  // number of blocks held.
  for (;;) {
    int16_t *block = (int16_t *)malloc((size_t)size);
    if (block) {
      usedMemory += size;
      return block;
    }
    if (!dmaHD_FreeOldestSound()) {
      Com_Error(ERR_FATAL, "Out of Memory");
    }
  }
}

// ---------------------------------------------------------------- loading
bool dmaHD_ResampleSfx(sfx_t *sfx, int channels, int rate, int width, const byte *data) {
  // On entry soundLength counts source frames; on success it counts output samples. On failure it
  // is left as it was, and the caller resets it.
  const int frames = sfx->soundLength;
  // Source frames advanced per output sample: 11025 Hz played at 22050 Hz gives 0.5, so 1000
  // frames become 2000 samples. A rate of 0 makes n infinite, which the upper bound below rejects.
  const double step = (double)((float)rate / (float)dma.speed);
  const double n = frames > 0 ? (double)frames / step : 0.0;
  // two int16 signals of N samples: 4 bytes a sample, within an int's range
  if (!(n >= 1.0) || n > (double)(INT_MAX / 4)) {
    return false;
  }
  const int N = (int)n;
  // The mixer doubles the attenuation divisor for these sounds, so they fade over twice the
  // distance.
  sfx->weaponSound = strncmp(sfx->soundName, "sound/weapons/", 14) == 0;

  // the source mixed to mono once, so that the filters read plain samples
  int32_t *src = (int32_t *)malloc((size_t)frames * sizeof(int32_t));
  if (!src) {
    Com_Error(ERR_FATAL, "Out of Memory");
  }
  for (int i = 0; i < frames; i++) {
    src[i] = dmaHD_SourceSample(data, channels, width, i);
  }
  int16_t *block = dmaHD_AllocSoundMemory(N);
  int16_t *main = block;
  // dmaHD_Bass finds this half at soundData + soundLength, so soundLength has to become N once the
  // block is stored.
  int16_t *bass = block + N;

  const dmaHDInterpolate_t interpolate = dmaHD_Interpolation(interpolationMode);
  // Both filters start from the position one step before the loop's first read at -3 steps.
  // Negative positions wrap to the sound's end: with 1000 frames and a step of 0.5, the first read
  // is at 998.5.
  int p = interpolate(src, frames, -4.0 * step);
  float h = (float)p;
  float z = (float)Nearest(src, frames, -4.0 * step);
  for (int i = 0; i < N; i++) {
    const double x = (double)(i - 3) * step;
    const int s = interpolate(src, frames, x);
    // High-pass: changes in the input pass while a steady level dies away by 5% a sample, 1000
    // becoming 950 and then 902.5.
    h = 0.95f * (h + (float)(s - p));
    p = s;
    main[i] = (int16_t)Clamp16(h);
    // Low-pass: each sample moves 3% of the way to the input, so from 0 towards 1000 it goes 30,
    // then 59.1. It reads the nearest sample whatever the interpolation mode.
    z = 0.97f * z + 0.03f * (float)Nearest(src, frames, x);
    bass[i] = (int16_t)Clamp16(z);
  }
  free(src);
  sfx->soundData = (sampleChunk_t *)block;
  sfx->dmaHDBlock = 1;
  sfx->soundLength = N;
  return true;
}

int dmaHD_LoadSound(sfx_t *sfx) {
  // An output rate of zero would leave dmaHD_ResampleSfx dividing by zero.
  if (sfx->soundName[0] == '*' || dma.speed <= 0) {
    return 0;
  }
  // The extra room holds the six added characters, as in "a.wav" to "a_dmahd.wav". The length test
  // below then turns down a name that the codec code would cut short.
  char variant[MAX_YPATH + 8];
  const char *dot = strrchr(sfx->soundName, '.');
  if (dot) {
    const int stem = (int)(dot - sfx->soundName);
    Com_sprintf(variant, sizeof(variant), "%.*s_dmahd%s", stem, sfx->soundName, dot);
  } else {
    Com_sprintf(variant, sizeof(variant), "%s_dmahd", sfx->soundName);
  }
  soundInfo_t info;
  byte *data = nullptr;
  // Looking for the variant first avoids the codec code's warning about a failed load for each
  // sound that has none.
  if (strlen(variant) < MAX_YPATH && FS_ReadFile(variant, nullptr) >= 0) {
    data = (byte *)S_LoadSoundFile(variant, &info);
  } else {
    data = (byte *)S_LoadSoundFile(sfx->soundName, &info);
  }
  if (!data) {
    return 0;
  }
  // one line in one print: each print of a developer message is marked as one
  char rates[48] = "";
  if (info.rate != dma.speed) {
    Com_sprintf(rates, sizeof(rates), " [%d Hz -> %d Hz]", info.rate, dma.speed);
  }
  Com_DPrintf("Loading sound: %s%s%s\n", sfx->soundName, info.width == 1 ? " [8 bit -> 16 bit]" : "",
              rates);

  // Eviction takes only stamps earlier than the current time, so the extra millisecond keeps a
  // sound just loaded from being picked at once.
  sfx->lastTimeUsed = Com_Milliseconds() + 1;
  // Making room for this sound may evict others; a null pointer keeps this record out of that
  // search.
  sfx->soundData = nullptr;
  sfx->soundLength = info.samples;
  const bool stored = dmaHD_ResampleSfx(sfx, info.channels, info.rate, info.width, data);
  Hunk_FreeTempMemory(data);
  if (!stored) {
    // nothing at the output rate: a default sound, as the base loader makes it
    sfx->soundLength = 0;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- reports
static const char *MixerName(int mixer) {
  switch (mixer) {
    case 10:
      return " dmaHD full 3D sound mixer [10]\n";
    case 11:
      return " dmaHD planar 3D sound mixer [11]\n";
    case 20:
      return " dmaEX2 sound mixer [20]\n";
    case 21:
      return " dmaEX2 sound mixer with no reverb [21]\n";
    case 30:
      return " dmaEX sound mixer [30]\n";
    default:
      return nullptr;
  }
}

static void PrintTotals(void) {
  if (s_numSfx > 0 || usedMemory > 0) {
    // The count covers every record, including sounds whose blocks were evicted, while the size
    // covers only blocks still held.
    Com_Printf(" %d sounds in %.2f MiB\n", s_numSfx, (double)usedMemory / (1024.0 * 1024.0));
  } else {
    Com_Printf(" No sounds loaded yet.\n");
  }
}

void dmaHD_SoundInfo(void) {
  Com_Printf("\n");
  Com_Printf("dmaHD 3D software sound engine\n");
  if (s_soundStarted) {
    // The cvar pointer is null until dmaHD_Init registers it, and a number changed at run time may
    // have no name; either way the mixer line is left out.
    const char *name = dmaHD_mixer ? MixerName(dmaHD_mixer->integer) : nullptr;
    if (name) {
      Com_Printf("%s", name);
    }
    Com_Printf(" %d ch / %d Hz / %d bps\n", dma.channels, dma.speed, dma.samplebits);
    PrintTotals();
  } else {
    Com_Printf(" Engine not started.\n");
  }
  Com_Printf("\n");
}

void dmaHD_SoundList(void) {
  Com_Printf("\n");
  Com_Printf("dmaHD HRTF sound engine\n");
  // Eviction leaves soundLength alone, so a sound marked "!" still shows the size its block had.
  // One second at 22050 Hz is 86.13 KiB.
  for (int i = 0; i < s_numSfx; i++) {
    const sfx_t *sfx = &s_knownSfx[i];
    // what the block takes: two signals of 2 bytes a sample
    Com_Printf(" %s %.2f KiB %s\n", sfx->soundName, (double)sfx->soundLength * 4.0 / 1024.0,
               sfx->inMemory ? "" : "!");
  }
  PrintTotals();
  Com_Printf("\n");
}
