// The high-quality mixer: every sound stored at the output rate as a high-passed main
// signal and a low-passed bass signal, sources heard at two ears (or a stereo pair)
// with per-side delays, head shadow and reverb. It takes over four back-end slots and
// the loading of sounds; registration, channels, loops, raw samples and the transfer
// stay the base mixer's.
#pragma once

#include <cstdint>

#include "sound/snd_local.h"

// ---------------------------------------------------------------- set-up
// Registers "dmaHD_enable" on first use and answers its value.
int dmaHD_Enabled(void);
// Whether the running sound system was started with this mixer: "dmaHD_enable" is read
// once at sound start and held until shutdown, so that sounds are never stored for
// one mixer while the other paints.
bool dmaHD_Active(void);
void dmaHD_SetActive(bool active);
// Takes over the slots; 0 for a null table.
int dmaHD_Init(soundBackend_t *si);
// Registered and checked at set-up; the mixer reads them at every use, so that a change
// while sound runs takes effect at once.
extern cvar_t *dmaHD_mixer;
extern cvar_t *dmaEX_StereoSeparation;

// ---------------------------------------------------------------- samples
// A sound's two signals, main then bass, each soundLength samples (null when none).
inline const int16_t *dmaHD_Main(const sfx_t *sfx) { return (const int16_t *)sfx->soundData; }
inline const int16_t *dmaHD_Bass(const sfx_t *sfx) {
  return (const int16_t *)sfx->soundData + sfx->soundLength;
}

// The interpolators work on a sound's source samples already mixed to mono.
typedef int (*dmaHDInterpolate_t)(const int32_t *src, int frames, double x);
// 0 nearest, 1 linear, 2 cubic, any other value the four-point spline.
dmaHDInterpolate_t dmaHD_Interpolation(int mode);
// The one chosen at sound start (the spline before any start).
int dmaHD_InterpolationMode(void);
void dmaHD_SetInterpolationMode(int mode);

// Source sample i of raw sound data (8 or 16 bits, mono or stereo) mixed to mono.
int dmaHD_SourceSample(const byte *data, int channels, int width, int i);

int dmaHD_LoadSound(sfx_t *sfx);
// Builds the two signals of sfx->soundLength source frames; false (nothing stored)
// when the sound has no frames at the output rate or is too long to store.
bool dmaHD_ResampleSfx(sfx_t *sfx, int channels, int rate, int width, const byte *data);
// A block for the two signals of samples samples; evicts as needed.
int16_t *dmaHD_AllocSoundMemory(int samples);
// Evicts the least recently used sound; false when nothing is left to evict.
bool dmaHD_FreeOldestSound(void);
// Frees the sound's block, when it has one, and marks it not in memory.
void dmaHD_FreeSound(sfx_t *sfx);
// Frees every record's block (the registration reset after a shutdown).
void dmaHD_FreeAllSounds(void);
int64_t dmaHD_UsedMemory(void);  // bytes held by blocks

void dmaHD_SoundInfo(void);
void dmaHD_SoundList(void);

// Entry k: 1 - log10(1 + k x 9/256).
extern float dmaHD_attenuation[256];

// ---------------------------------------------------------------- placing and mixing
extern int dmaHD_inWater;  // the flag of the last placing
void dmaHD_Respatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inWater);
void dmaHD_Update(int msec);
void dmaHD_Spatialize(const vec3_t origin, soundChannel_t *ch);
void dmaHD_BuildLoopChannels(void);
void dmaHD_Mix(int endtime);
// A fresh start: the mixer's own clock and mute state.
void dmaHD_ResetMix(void);
