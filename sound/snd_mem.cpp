// Registered sounds and the base mixer's sample memory: names found through a hash,
// samples loaded on first use and resampled to the output rate into a pool of equal
// chunks, from which the least recently used sound is evicted when it runs dry.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "sound/snd_dmahd.h"

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
uint32_t s_chunkEpoch;
static sfx_t *sfxHash[SFX_HASH_SIZE];

static cvar_t *com_soundMegs;

// The pool: one heap block of chunks. Chunks never handed out since the last set-up
// are taken from the block's end towards its start, freed ones from the free list
// first; that is the order of a list linked through the whole block, without touching
// every page of a large pool at set-up.
static struct {
  sampleChunk_t *block;
  int64_t count;      // chunks in the block
  int64_t untouched;  // chunks [0, untouched) were never handed out
  sampleChunk_t *freeList;
  int64_t freeBytes;
  int64_t usedBytes;
} pool;

int64_t S_SoundPoolChunks(void) { return pool.count; }
int64_t S_SoundPoolFreeBytes(void) { return pool.freeBytes; }
int64_t S_SoundPoolUsedBytes(void) { return pool.usedBytes; }

// ---------------------------------------------------------------- names
static int S_HashSFXName(const char *name) {
  unsigned hash = 0;
  for (int i = 0; name[i] && name[i] != '.'; i++) {
    int letter = (unsigned char)name[i];
    if (letter >= 'A' && letter <= 'Z') {
      letter += 'a' - 'A';
    }
    if (letter == '\\') {
      letter = '/';
    }
    hash += (unsigned)letter * (unsigned)(i + 119);
  }
  return (int)(hash % SFX_HASH_SIZE);
}

void S_ClearSoundHash(void) { memset(sfxHash, 0, sizeof(sfxHash)); }

// ---------------------------------------------------------------- sample memory
void S_SetupSoundMemory(void) {
  com_soundMegs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
  Cvar_CheckRange(com_soundMegs, "1", "512", CV_INTEGER);

  // 64 bits: at the larger sizes and rates the byte counts pass 32 bits
  const int64_t k = (int64_t)com_soundMegs->integer * dma.speed * 12 / 22050;
  const int64_t count = k < 24 ? 3072 : k * 128;
  if (count != pool.count) {
    S_FreeSoundMemory();
  }
  if (!pool.block) {
    const uint64_t bytes = (uint64_t)count * sizeof(sampleChunk_t);
    pool.block = bytes <= SIZE_MAX ? (sampleChunk_t *)calloc((size_t)count, sizeof(sampleChunk_t))
                                   : nullptr;
    if (!pool.block) {
      Com_Error(ERR_FATAL, "Error allocating %lld bytes for sound buffer", (long long)bytes);
    }
    pool.count = count;
  }
  pool.untouched = count;
  pool.freeList = nullptr;
  s_chunkEpoch++;
  pool.freeBytes = count * (int64_t)sizeof(sampleChunk_t);
  pool.usedBytes = 0;
  Com_Printf("Sound memory manager started\n");
}

void S_FreeSoundMemory(void) {
  free(pool.block);
  memset(&pool, 0, sizeof(pool));
}

static void S_FreeChunk(sampleChunk_t *chunk) {
  chunk->next = pool.freeList;  // free chunks link through their next-chunk field
  pool.freeList = chunk;
  pool.freeBytes += sizeof(sampleChunk_t);
  pool.usedBytes -= sizeof(sampleChunk_t);
}

void S_FreeSoundChunks(sfx_t *sfx) {
  s_chunkEpoch++;
  sampleChunk_t *chunk = sfx->soundData;
  while (chunk) {
    sampleChunk_t *next = chunk->next;
    S_FreeChunk(chunk);
    chunk = next;
  }
  sfx->inMemory = 0;
  sfx->soundData = nullptr;
}

// Evicts the least recently used sound other than the one being loaded; false when
// nothing is left to evict, so that a load never waits for memory for ever.
static bool S_FreeOldestSound(const sfx_t *loading) {
  int used = mixerSampleTime + 2;
  int oldest = 0;
  for (int i = 1; i < s_numSfx; i++) {
    const sfx_t *sfx = &s_knownSfx[i];
    if (sfx->inMemory && sfx->lastTimeUsed < used) {
      used = sfx->lastTimeUsed;
      oldest = i;
    }
  }
  sfx_t *sfx = &s_knownSfx[oldest];
  // each call clears one resident flag or frees chunks, so the caller's loop ends
  if (sfx == loading || (!sfx->inMemory && !sfx->soundData)) {
    return false;
  }
  Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", sfx->soundName);
  S_FreeSoundChunks(sfx);
  return true;
}

static sampleChunk_t *S_AllocChunk(const sfx_t *loading) {
  sampleChunk_t *chunk;
  for (;;) {
    if (pool.freeList) {
      chunk = pool.freeList;
      pool.freeList = chunk->next;
      break;
    }
    if (pool.untouched > 0) {
      chunk = &pool.block[--pool.untouched];
      break;
    }
    if (!S_FreeOldestSound(loading)) {
      return nullptr;
    }
  }
  memset(chunk, 0, sizeof(*chunk));
  pool.freeBytes -= sizeof(sampleChunk_t);
  pool.usedBytes += sizeof(sampleChunk_t);
  return chunk;
}

// ---------------------------------------------------------------- loading
bool S_LoadSound(sfx_t *sfx) {
  if (dmaHD_Active()) {
    return dmaHD_LoadSound(sfx) != 0;
  }
  if (dma.speed <= 0) {
    return false;  // a device without a rate (a failed restart): nothing to resample to
  }
  soundInfo_t info;
  byte *data = (byte *)S_LoadSoundFile(sfx->soundName, &info);
  if (!data) {
    return false;
  }
  if (info.width == 1) {
    Com_DPrintf("^3WARNING: %s is a 8 bit audio file\n", sfx->soundName);
  }
  if (info.rate != 22050) {
    Com_DPrintf("^3WARNING: %s is not a 22kHz audio file\n", sfx->soundName);
  }
  sfx->lastTimeUsed = mixerSampleTime + 1;

  // Resample by stepping, without interpolation, in whole frames so that the channels
  // of a stereo sound stay in place.
  const int channels = info.channels;
  const float step = (float)info.rate / (float)dma.speed;
  const int64_t outFrames = (int64_t)((double)info.samples / (double)step);
  const int64_t chunksNeeded = (outFrames * channels + SND_CHUNK_SIZE - 1) / SND_CHUNK_SIZE;
  if (outFrames > INT_MAX || chunksNeeded > pool.count) {
    Com_Printf("^3WARNING: %s does not fit in the sound memory (%lld bytes)\n", sfx->soundName,
               (long long)(chunksNeeded * (int64_t)sizeof(sampleChunk_t)));
    Hunk_FreeTempMemory(data);
    return false;
  }
  const int fracStep = (int)(256 * step);
  int64_t srcFrame = 0;
  int frac = 0;
  sampleChunk_t *chunk = nullptr;
  sfx->soundData = nullptr;
  for (int64_t i = 0; i < outFrames; i++) {
    srcFrame += frac >> 8;
    frac = (frac & 255) + fracStep;
    for (int j = 0; j < channels; j++) {
      const int64_t at = i * channels + j;
      const int part = (int)(at % SND_CHUNK_SIZE);
      if (part == 0) {
        sampleChunk_t *next = S_AllocChunk(sfx);
        if (!next) {
          Com_Printf("^3WARNING: no sound memory left for %s\n", sfx->soundName);
          S_FreeSoundChunks(sfx);
          Hunk_FreeTempMemory(data);
          return false;
        }
        if (chunk) {
          chunk->next = next;
        } else {
          sfx->soundData = next;
        }
        chunk = next;
      }
      const int64_t src = srcFrame * channels + j;
      chunk->sndChunk[part] = info.width == 1 ? (int16_t)((data[src] - 128) * 256)
                                              : (int16_t)Com_ReadLE16(data + src * 2);
    }
  }
  sfx->soundLength = (int)outFrames;
  sfx->soundChannels = channels;
  Hunk_FreeTempMemory(data);
  return true;
}

// ---------------------------------------------------------------- registration
soundHandle_t S_FindName(const char *name) {
  if (!s_soundStarted) {
    return 0;
  }
  if (!name) {
    name = "";
  }
  if (strlen(name) >= MAX_YPATH) {
    Com_Printf("Sound name exceeds MAX_YPATH\n");
    return 0;
  }
  if (!name[0]) {
    Com_Printf("^3WARNING: Sound name is empty\n");
    return 0;
  }
  if (name[0] == '*') {
    Com_Printf("^3WARNING: Tried to load player sound directly: %s\n", name);
    return 0;
  }

  const int hash = S_HashSFXName(name);
  sfx_t *sfx = sfxHash[hash];
  while (sfx && Y_stricmp(sfx->soundName, name)) {
    sfx = sfx->next;
  }
  if (!sfx) {
    int i;
    for (i = 0; i < s_numSfx; i++) {
      if (!s_knownSfx[i].soundName[0]) {
        break;
      }
    }
    if (i == s_numSfx) {
      if (s_numSfx == MAX_SFX) {
        Com_Error(ERR_FATAL, "S_FindName: out of sfx_t");
      }
      s_numSfx++;
    }
    sfx = &s_knownSfx[i];
    memset(sfx, 0, sizeof(*sfx));
    Y_strncpyz(sfx->soundName, name, sizeof(sfx->soundName));
    sfx->next = sfxHash[hash];
    sfxHash[hash] = sfx;
  }

  if (!sfx->soundData) {
    sfx->inMemory = 0;
    if (S_LoadSound(sfx)) {
      sfx->inMemory = 1;
      sfx->defaultSound = 0;
    } else {
      Com_DPrintf("^3WARNING: couldn't load sound: %s\n", sfx->soundName);
      sfx->defaultSound = 1;
      sfx->inMemory = 1;
    }
  }
  if (sfx->soundData && !sfx->defaultSound) {
    return (soundHandle_t)(sfx - s_knownSfx);
  }
  Com_Printf("^3WARNING: could not find %s - using default\n", sfx->soundName);
  return 0;
}

void S_DmaBeginRegistration(void) {
  s_soundMuted = false;
  if (s_numSfx == 0) {
    S_SetupSoundMemory();
    // the records of the last start go: their high-quality blocks with them
    dmaHD_FreeAllSounds();
    memset(s_knownSfx, 0, sizeof(s_knownSfx));
    S_ClearSoundHash();
    S_FindName("sound/feedback/hit.wav");  // the default sound, handle 0
  }
}

void S_DmaSoundList(void) {
  int64_t total = 0;
  for (int i = 0; i < s_numSfx; i++) {
    const sfx_t *sfx = &s_knownSfx[i];
    total += sfx->soundLength;
    Com_Printf("%6i[%s] : %s[%s]\n", sfx->soundLength, "16bit", sfx->soundName,
               sfx->inMemory ? "resident " : "paged out");
  }
  Com_Printf("Total resident: %lld\n", (long long)total);
  Com_Printf("%lld bytes free sound buffer memory, %lld total used\n", (long long)pool.freeBytes,
             (long long)pool.usedBytes);
}
