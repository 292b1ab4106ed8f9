// The mixer's sound sources: the channels of one-shot sounds, the looping sounds kept
// per entity number (which also hold every entity's last known position), and the loop
// channels built from them whenever the listener is placed.
#include <cmath>
#include <cstring>

#include "sound/snd_dmahd.h"

soundChannel_t s_channels[MAX_CHANNELS];
soundChannel_t loop_channels[MAX_LOOP_CHANNELS];
int numLoopChannels;
loopingSound_t loopSounds[MAX_LOOPSOUNDS];
soundListener_t s_listener;

// The free channels as a stack: the most recently freed one is taken first.
static soundChannel_t *freeChannels[MAX_CHANNELS];
static int numFreeChannels;
static int loopMergeFrame;

// Module floats may be anything: only a clamped value becomes an int.
static int S_VolumeToInt(float v) {
  if (!(v > 0.0f)) {
    return 0;  // also NaN
  }
  return v > 255.0f ? 255 : (int)v;
}

static void S_ChannelFree(soundChannel_t *ch) {
  ch->thesfx = nullptr;
  if (numFreeChannels < MAX_CHANNELS) {
    freeChannels[numFreeChannels++] = ch;
  }
}

static soundChannel_t *S_ChannelMalloc(void) {
  return numFreeChannels > 0 ? freeChannels[--numFreeChannels] : nullptr;
}

void S_ResetChannels(void) {
  memset(loopSounds, 0, sizeof(loopSounds));
  memset(loop_channels, 0, sizeof(loop_channels));
  numLoopChannels = 0;
  memset(s_channels, 0, sizeof(s_channels));
  // channel 95 on top, so channels are handed out from the highest index down
  for (int i = 0; i < MAX_CHANNELS; i++) {
    freeChannels[i] = &s_channels[i];
  }
  numFreeChannels = MAX_CHANNELS;
  Com_DPrintf("Channel memory manager started\n");
  rawSamplesWritePosition = 0;
  SNDDMA_BeginPainting();
  if (dma.buffer) {
    memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, (size_t)dma.samples * dma.samplebits / 8);
  }
  SNDDMA_FinishPainting();
}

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

int S_SoundStamp(void) { return dmaHD_Active() ? Com_Milliseconds() : mixerSampleTime; }

// ---------------------------------------------------------------- sounds of a handle
static sfx_t *S_SoundForHandle(soundHandle_t handle, const char *caller) {
  if (handle < 0 || handle >= s_numSfx) {
    Com_Printf("^3%s: handle %i out of range\n", caller, handle);
    return nullptr;
  }
  return &s_knownSfx[handle];
}

// Loads an evicted sound again; one that does not load stays a default sound.
static void S_MakeResident(sfx_t *sfx) {
  if (sfx->inMemory) {
    return;
  }
  if (!S_LoadSound(sfx)) {
    Com_DPrintf("^3WARNING: couldn't load sound: %s\n", sfx->soundName);
    sfx->defaultSound = 1;
  }
  sfx->inMemory = 1;
}

// ---------------------------------------------------------------- placing
void S_SpatializePoint(const vec3_t origin, int master_vol, int *left, int *right) {
  vec3_t v;
  VectorSubtract(origin, s_listener.origin, v);
  const float dist = VectorNormalize(v);
  const float distMult = dist < 80.0f ? 1.0f : 1.0f - (dist - 80.0f) * 0.0008f;
  vec3_t rotated;
  VectorRotate(v, s_listener.axis, rotated);
  float lscale = 1.0f;
  float rscale = 1.0f;
  if (dma.channels != 1) {
    rscale = 0.5f * (1.0f - rotated[1]);
    lscale = 0.5f * (1.0f + rotated[1]);
    if (rscale < 0.0f) {
      rscale = 0.0f;
    }
    if (lscale < 0.0f) {
      lscale = 0.0f;
    }
  }
  *right = S_VolumeToInt((float)master_vol * distMult * rscale);
  *left = S_VolumeToInt((float)master_vol * distMult * lscale);
}

// ---------------------------------------------------------------- one-shot sounds
// Picks the channel taken longest ago among those the filter allows; none when every
// allowed channel was taken in this very mix.
static soundChannel_t *S_OldestChannel(int time, int entnum, bool anyEntity, bool anyChannel) {
  soundChannel_t *chosen = nullptr;
  int oldest = time;
  for (int i = 0; i < MAX_CHANNELS; i++) {
    soundChannel_t *ch = &s_channels[i];
    if (!anyChannel) {
      if (ch->entnum == s_listener.entnum || ch->entchannel == 7) {
        continue;
      }
      if (!anyEntity && ch->entnum != entnum) {
        continue;
      }
    }
    if (ch->allocTime < oldest) {
      oldest = ch->allocTime;
      chosen = ch;
    }
  }
  return chosen;
}

static void S_StartSound(const vec3_t origin, int entnum, int entchannel, soundHandle_t handle) {
  sfx_t *sfx = S_SoundForHandle(handle, "S_StartSound");
  if (!sfx) {
    return;
  }
  S_MakeResident(sfx);
  if (s_show->integer == 1) {
    Com_Printf("%i : %s\n", s_paintedtime, sfx->soundName);
  }

  const int time = mixerSampleTime;
  if (entnum != ENTITYNUM_LOCAL) {
    for (const soundChannel_t &ch : s_channels) {
      if (ch.thesfx == sfx && ch.entnum == entnum && ch.allocTime == time) {
        sfx->lastTimeUsed = S_SoundStamp();  // the same start within one mix
        return;
      }
    }
  }

  const int limit = entnum == s_listener.entnum ? 16 : 8;
  int count = 0;
  for (const soundChannel_t &ch : s_channels) {
    if (ch.thesfx != sfx || ch.entnum != entnum) {
      continue;
    }
    count++;
    // the clock counts output frames; the guard is 20 ms of them
    const int64_t since = (int64_t)time - ch.allocTime;
    if (since >= 0 && since * 1000 < (int64_t)20 * dma.speed) {
      Com_DPrintf("^3S_StartSound: Double start (%d ms < 20 ms) for %s\n",
                  (int)(since * 1000 / dma.speed), sfx->soundName);
      return;
    }
  }
  if (count > limit) {
    Com_DPrintf("^3S_StartSound: %s hit the concurrent channels limit (%d)\n", sfx->soundName,
                limit);
    return;
  }

  sfx->lastTimeUsed = S_SoundStamp();
  soundChannel_t *ch = S_ChannelMalloc();
  if (!ch) {
    ch = S_OldestChannel(time, entnum, false, false);
    if (!ch) {
      ch = S_OldestChannel(time, entnum, true, false);
    }
    // the listener's own channels go only when the listener holds channel 0
    if (!ch && s_channels[0].entnum == s_listener.entnum) {
      ch = S_OldestChannel(time, entnum, true, true);
    }
    if (!ch) {
      Com_DPrintf("^3S_StartSound: No more channels free for %s\n", sfx->soundName);
      return;
    }
    Com_DPrintf("^3S_StartSound: No more channels free for %s, dropping earliest sound: %s\n",
                sfx->soundName, ch->thesfx ? ch->thesfx->soundName : "");
  }
  ch->allocTime = time;

  if (origin) {
    VectorCopy(origin, ch->origin);
    ch->fixed_origin = 1;
  } else {
    ch->fixed_origin = 0;
  }
  ch->master_vol = 127;
  ch->entnum = entnum;
  ch->thesfx = sfx;
  ch->startSample = START_SAMPLE_NEXT_MIX;
  ch->entchannel = entchannel;
  ch->left.vol = 127;  // until the next placing of the listener
  ch->right.vol = 127;
  ch->doppler = 0;
}

void S_DmaStartSound(const vec3_t origin, int entnum, int entchannel, soundHandle_t sfx) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  if (!origin && (entnum < 0 || entnum >= MAX_LOOPSOUNDS)) {
    Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", entnum);
  }
  S_StartSound(origin, entnum, entchannel, sfx);
}

void S_StartLocalSound(soundHandle_t sfx, int entityChannel) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  if (sfx < 0 || sfx >= s_numSfx) {
    Com_Printf("^3S_StartLocalSound: handle %i out of range\n", sfx);
    return;
  }
  if (s_listener.entnum < 0 || s_listener.entnum >= MAX_LOOPSOUNDS) {
    Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", s_listener.entnum);
  }
  S_StartSound(nullptr, s_listener.entnum, entityChannel, sfx);
}

void S_UpdateChannelStates(void) {
  for (soundChannel_t &ch : s_channels) {
    if (!ch.thesfx) {
      continue;
    }
    if (ch.startSample == START_SAMPLE_NEXT_MIX) {
      ch.startSample = s_paintedtime;
    } else if ((int64_t)mixerSampleTime >= (int64_t)ch.startSample + ch.thesfx->soundLength) {
      S_ChannelFree(&ch);
    }
  }
}

// ---------------------------------------------------------------- looping sounds
// Entity numbers from the modules index the records: a bad one is refused.
static loopingSound_t *S_LoopRecord(int entnum, const char *caller) {
  if (entnum < 0 || entnum >= MAX_LOOPSOUNDS) {
    Com_Error(ERR_DROP, "%s: bad entitynum %i", caller, entnum);
  }
  return &loopSounds[entnum];
}

// The sound of a looping-sound request, or null. A sound without samples (a missing
// file, also the default sound when its own file is missing) is left out rather
// than ending the game.
static sfx_t *S_LoopingSfx(soundHandle_t handle, const char *caller) {
  sfx_t *sfx = S_SoundForHandle(handle, caller);
  if (!sfx) {
    return nullptr;
  }
  S_MakeResident(sfx);
  if (!sfx->soundData || sfx->soundLength <= 0) {
    Com_DPrintf("^3%s: %s has length 0\n", caller, sfx->soundName);
    return nullptr;
  }
  return sfx;
}

// Sets the entity's record from a looping-sound request; null when it is refused.
static loopingSound_t *S_SetLoopingSound(const char *caller, int entnum, const vec3_t origin,
                                         const vec3_t velocity, soundHandle_t handle, int kill) {
  if (!s_soundStarted || s_soundMuted) {
    return nullptr;
  }
  loopingSound_t *loop = S_LoopRecord(entnum, caller);
  sfx_t *sfx = S_LoopingSfx(handle, caller);
  if (!sfx) {
    return nullptr;
  }
  VectorCopy(origin, loop->origin);
  VectorCopy(velocity, loop->velocity);
  loop->sfx = sfx;
  loop->active = 1;
  loop->kill = kill;
  loop->doppler = 0;
  return loop;
}

void S_AddLoopingSound(int entnum, const vec3_t origin, const vec3_t velocity, soundHandle_t handle) {
  loopingSound_t *loop = S_SetLoopingSound("S_AddLoopingSound", entnum, origin, velocity, handle, 1);
  if (!loop) {
    return;
  }
  loop->dopplerScale = 1.0f;
  if (s_doppler->integer && VectorLengthSquared(velocity) > 0.0f) {
    // how much farther the next position is from the listener's entity than this one
    const float *listener = loopSounds[s_listener.entnum].origin;
    vec3_t next, now, later;
    VectorAdd(origin, velocity, next);
    VectorSubtract(origin, listener, now);
    VectorSubtract(next, listener, later);
    const float a = VectorLengthSquared(now);
    const float b = VectorLengthSquared(later);
    const float scale = (b * 0.01f) / a;
    // at the listener's own position, or with values beyond a float: no Doppler
    if (a > 0.0f && std::isfinite(a) && std::isfinite(b) && std::isfinite(scale)) {
      loop->doppler = scale > 1.0f;
      loop->dopplerScale = scale > 50.0f ? 50.0f : scale;
    }
  }
}

// Stays until a full clear or a stop for its entity; no Doppler.
void S_AddRealLoopingSound(int entnum, const vec3_t origin, const vec3_t velocity,
                           soundHandle_t handle) {
  S_SetLoopingSound("S_AddRealLoopingSound", entnum, origin, velocity, handle, 0);
}

void S_DmaStopLoopingSound(int entnum) {
  loopingSound_t *loop = S_LoopRecord(entnum, "S_StopLoopingSound");
  loop->active = 0;
  loop->kill = 0;
}

void S_DmaClearLoopingSounds(int killAll) {
  for (loopingSound_t &loop : loopSounds) {
    if (killAll || loop.kill == 1 || !loop.sfx || loop.sfx->soundLength == 0) {
      loop.active = 0;
      loop.kill = 0;
    }
  }
  numLoopChannels = 0;
}

void S_UpdateEntityPosition(int entnum, const vec3_t origin) {
  loopingSound_t *loop = S_LoopRecord(entnum, "S_UpdateEntityPosition");
  VectorCopy(origin, loop->origin);
}

// One loop channel per sound, with the volumes of every record playing it summed,
// except that a record moving fast enough for Doppler keeps its own channel.
static void S_MergeLoopSounds(void) {
  loopMergeFrame++;
  numLoopChannels = 0;
  const int time = mixerSampleTime;
  for (int i = 0; i < MAX_LOOPSOUNDS; i++) {
    loopingSound_t *loop = &loopSounds[i];
    if (!loop->active || loop->mergeFrame == loopMergeFrame || !loop->sfx) {
      continue;
    }
    int left, right;
    S_SpatializePoint(loop->origin, loop->kill ? 127 : 90, &left, &right);
    loop->sfx->lastTimeUsed = time;
    for (int j = i + 1; j < MAX_LOOPSOUNDS; j++) {
      loopingSound_t *other = &loopSounds[j];
      if (!other->active || other->doppler || other->sfx != loop->sfx) {
        continue;
      }
      other->mergeFrame = loopMergeFrame;
      int l, r;
      S_SpatializePoint(other->origin, other->kill ? 127 : 90, &l, &r);
      left += l;
      right += r;
      other->sfx->lastTimeUsed = time;
    }
    if (left == 0 && right == 0) {
      continue;
    }
    soundChannel_t *ch = &loop_channels[numLoopChannels];
    ch->master_vol = 127;
    ch->left.vol = left > 255 ? 255 : left;
    ch->right.vol = right > 255 ? 255 : right;
    ch->thesfx = loop->sfx;
    ch->doppler = loop->doppler;
    ch->dopplerScale = loop->dopplerScale;
    if (++numLoopChannels == MAX_LOOP_CHANNELS) {
      return;
    }
  }
}

void S_PlaceListener(int entnum, const vec3_t origin, const vec3_t axis[3]) {
  // the listener's number indexes the records (local sounds, Doppler, channel choice)
  if (entnum < 0 || entnum >= MAX_LOOPSOUNDS) {
    Com_Error(ERR_DROP, "S_Respatialize: bad entitynum %i", entnum);
  }
  s_listener.entnum = entnum;
  VectorCopy(origin, s_listener.origin);
  VectorCopy(axis[0], s_listener.axis[0]);
  VectorCopy(axis[1], s_listener.axis[1]);
  VectorCopy(axis[2], s_listener.axis[2]);
}

const float *S_ChannelOrigin(const soundChannel_t *ch) {
  // a channel without a fixed origin was started on a checked entity number
  return ch->fixed_origin || ch->entnum < 0 || ch->entnum >= MAX_LOOPSOUNDS
             ? ch->origin
             : loopSounds[ch->entnum].origin;
}

void S_DmaRespatialize(int entnum, const vec3_t origin, const vec3_t axis[3], int inWater) {
  (void)inWater;  // the base mixer has no underwater sound
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  S_PlaceListener(entnum, origin, axis);

  for (soundChannel_t &ch : s_channels) {
    if (!ch.thesfx) {
      continue;
    }
    if (ch.entnum == entnum) {
      ch.left.vol = ch.master_vol;
      ch.right.vol = ch.master_vol;
      continue;
    }
    S_SpatializePoint(S_ChannelOrigin(&ch), ch.master_vol, &ch.left.vol, &ch.right.vol);
  }
  S_MergeLoopSounds();
}
