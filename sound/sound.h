// The sound system's public face: what the client, its module system calls, the
// cinematics and video capture call. Every operation forwards to the active back end
// and does nothing (or answers 0) while none is active.
#pragma once

#include <cstdint>

#include "api/base.h"

struct cvar_s;

// Index of a registered sound; 0 is the default sound and the answer to every failure.
typedef int soundHandle_t;

// The output ring the device fills in and the mixers paint into.
typedef struct {
  int32_t channels;          // 1 or 2
  int32_t samples;           // ring size in single samples (frames x channels), a power of two
  int32_t fullsamples;       // ring size in frames
  int32_t submission_chunk;  // frames the paint end is rounded up to
  int32_t samplebits;        // 8, 16 or 32
  int32_t isfloat;           // 32-bit samples are floats
  int32_t speed;             // output rate in Hz
  byte *buffer;              // the ring while the mixer may paint it, else null
  const char *driver;        // the output device's name
} dmaBuffer_t;

extern dmaBuffer_t dma;

// Start and stop. The client sets its sound-started flag before S_Init and its
// sound-registered flag before S_BeginRegistration; sound only clears them.
void S_Init(void);
void S_Shutdown(void);
void S_BeginRegistration(void);
void S_DisableSounds(void);
void S_StopAllSounds(void);
void S_Update(int msec);

// Sounds and the listener (client game and UI module calls).
soundHandle_t S_RegisterSound(const char *name, int compressed);
void S_PlaySound(const vec3_t origin, int entityNum, int entityChannel, soundHandle_t sfx);
void S_PlayLocalSound(soundHandle_t sfx, int entityChannel);
void S_ClearLoopingSounds(int killAll);
void S_AddLoopSound(int entityNum, const vec3_t origin, const vec3_t velocity, soundHandle_t sfx);
void S_AddRealLoopSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                        soundHandle_t sfx);
void S_StopLoopingSound(int entityNum);
void S_SetEntityPosition(int entityNum, const vec3_t origin);
void S_Respatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inWater);

// Music and raw sample streams.
void S_PlayBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);
void S_QueueRawSamples(int samples, int rate, int width, int channels, const byte *data,
                       float volume);
// Test seam: a hook that sees every S_QueueRawSamples call before the back end does
// (null, the default, for none). Only tests set it.
typedef void (*rawSamplesHook_t)(int samples, int rate, int width, int channels,
                                 const byte *data, float volume);
void S_SetRawSamplesHook(rawSamplesHook_t hook);

// The mixer's current sample time and the raw stream's write position, in frames: the
// cinematics copy the first into the second so that their sound starts at once.
extern int mixerSampleTime;
extern int rawSamplesWritePosition;

// The master volume; cinematic sound plays at its value.
extern struct cvar_s *s_volume;
