// What the sound system's own files share: the back-end table, the sound table and
// its sample memory, the codecs, and the base mixer's state.
#pragma once

#include <cstdint>

#include "common/core/common.h"
#include "sound/snddma.h"
#include "sound/sound.h"

// ---------------------------------------------------------------- back-end table
// Every public operation goes through these 20 slots, in this order.
typedef struct {
  void (*Shutdown)(void);
  void (*StartSound)(const vec3_t origin, int entityNum, int entityChannel, soundHandle_t sfx);
  void (*StartLocalSound)(soundHandle_t sfx, int entityChannel);
  void (*StartBackgroundTrack)(const char *intro, const char *loop);
  void (*StopBackgroundTrack)(void);
  void (*RawSamples)(int samples, int rate, int width, int channels, const byte *data,
                     float volume);
  void (*StopAllSounds)(void);
  void (*ClearLoopingSounds)(int killAll);
  void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity,
                          soundHandle_t sfx);
  void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity,
                              soundHandle_t sfx);
  void (*StopLoopingSound)(int entityNum);
  void (*Respatialize)(int entityNum, const vec3_t origin, const vec3_t axis[3], int inWater);
  void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);
  void (*Update)(int msec);
  void (*DisableSounds)(void);
  void (*BeginRegistration)(void);
  soundHandle_t (*RegisterSound)(const char *name, int compressed);
  void (*ClearSoundBuffer)(void);
  void (*SoundInfo)(void);
  void (*SoundList)(void);
} soundBackend_t;

// The base back end's start: fills the table; false when no output device starts.
bool S_DmaInit(soundBackend_t *si);

// ---------------------------------------------------------------- codecs, WAV files
typedef struct {
  int32_t rate;      // Hz
  int32_t width;     // bytes per sample
  int32_t channels;
  int32_t samples;   // frames
  int32_t size;      // bytes of sample data
  int32_t dataofs;   // always 0
} soundInfo_t;

struct soundStream_s;
typedef struct soundCodec_s {
  const char *ext;
  void *(*load)(const char *name, soundInfo_t *info);
  struct soundStream_s *(*open)(const char *name);
  int (*read)(struct soundStream_s *stream, int bytes, void *buffer);
  void (*close)(struct soundStream_s *stream);
  struct soundCodec_s *next;
} soundCodec_t;

typedef struct soundStream_s {
  soundCodec_t *codec;
  fileHandle_t file;
  int32_t length;  // of the file
  soundInfo_t info;
  int32_t pos;     // read position within the sample data
} soundStream_t;

void S_RegisterCodecs(void);
void S_ReleaseCodecs(void);
// The sample data in temporary hunk memory (the caller frees it), or null.
void *S_LoadSoundFile(const char *name, soundInfo_t *info);
soundStream_t *S_OpenSoundStream(const char *name);
int S_ReadSoundStream(soundStream_t *stream, int bytes, void *buffer);
void S_CloseSoundStream(soundStream_t *stream);

extern soundCodec_t wav_codec;
void *WAV_Load(const char *name, soundInfo_t *info);
soundStream_t *WAV_OpenStream(const char *name);
int WAV_ReadStream(soundStream_t *stream, int bytes, void *buffer);
void WAV_CloseStream(soundStream_t *stream);
soundStream_t *S_StreamOpenFile(const char *name, soundCodec_t *codec);
void S_StreamCloseFile(soundStream_t *stream);

// ---------------------------------------------------------------- sounds and samples
#define MAX_SFX 4096
#define SFX_HASH_SIZE 128
#define SND_CHUNK_SIZE 1024  // single samples per chunk

typedef struct sampleChunk_s {
  int16_t sndChunk[SND_CHUNK_SIZE];
  struct sampleChunk_s *next;
  byte reserved[8];
} sampleChunk_t;
static_assert(sizeof(sampleChunk_t) == 2064, "a sample chunk is 2064 bytes");

typedef struct sfx_s {
  sampleChunk_t *soundData;  // first chunk; null while not in memory
  int32_t defaultSound;      // loading failed: never plays, registers as 0
  int32_t inMemory;          // loaded (or failed to), 0 after eviction
  int32_t soundLength;       // frames at the output rate
  int32_t soundChannels;     // 1 or 2
  char soundName[MAX_YPATH];
  int32_t lastTimeUsed;      // sound clock stamp for eviction
  struct sfx_s *next;        // hash bucket link
  int32_t weaponSound;
  int32_t dmaHDBlock;        // soundData is the high-quality mixer's block, not chunks
} sfx_t;

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;

soundHandle_t S_FindName(const char *name);
void S_DmaBeginRegistration(void);
void S_DmaSoundList(void);
bool S_LoadSound(sfx_t *sfx);
void S_ClearSoundHash(void);
void S_SetupSoundMemory(void);
void S_FreeSoundMemory(void);
// Returns every chunk of the sound to the free list and marks it not in memory.
void S_FreeSoundChunks(sfx_t *sfx);
// Counts the times chunks changed hands: a position remembered in a chunk list holds
// only while it stays the same.
extern uint32_t s_chunkEpoch;
// Chunk pool figures, for "s_list" and the tests.
int64_t S_SoundPoolChunks(void);
int64_t S_SoundPoolFreeBytes(void);
int64_t S_SoundPoolUsedBytes(void);

// ---------------------------------------------------------------- channels and loops
#define MAX_CHANNELS 96        // one-shot sounds playing at once
#define MAX_LOOPSOUNDS 1024    // looping-sound records, one per entity number
#define MAX_LOOP_CHANNELS 96   // loop channels built from them at each placing
#define ENTITYNUM_LOCAL 1022   // starts on this entity are never merged within a mix

typedef struct {
  int32_t vol;  // 0..255; the base mixer uses only this one
  int32_t offset;
  int32_t bassvol;
  int32_t bassoffset;
  int32_t reverbvol;
  int32_t reverboffset;
} channelSide_t;

typedef struct {
  int32_t allocTime;     // sound clock when the channel was taken
  int32_t startSample;   // clock frame of the sound's first frame; START_SAMPLE_NEXT_MIX
  int32_t entnum;
  int32_t entchannel;    // 7 keeps the channel from the first two stealing passes
  int32_t master_vol;
  float dopplerScale;
  vec3_t origin;
  int32_t fixed_origin;  // placed at origin, else at its entity's position
  sfx_t *thesfx;         // null while free
  int32_t doppler;
  channelSide_t left;
  channelSide_t right;
  vec3_t sourceDir;
  // Where the channel's last paint began in its sound's chunk list, so that the next
  // need not walk the list from its start; good while the sound and epoch match.
  const sampleChunk_t *walkChunk;
  const sfx_t *walkSfx;
  int32_t walkIndex;  // of walkChunk in the list
  uint32_t walkEpoch;
} soundChannel_t;

#define START_SAMPLE_NEXT_MIX 0x7fffffff

typedef struct {
  vec3_t origin;  // also the entity's position for channels without a fixed origin
  vec3_t velocity;
  sfx_t *sfx;
  int32_t mergeFrame;
  int32_t active;
  int32_t kill;  // 1: added again every frame; 0: stays until cleared or stopped
  int32_t doppler;
  float dopplerScale;
} loopingSound_t;

typedef struct {
  int32_t entnum;
  vec3_t origin;
  vec3_t axis[3];  // forward, left, up
} soundListener_t;

extern soundChannel_t s_channels[MAX_CHANNELS];
extern soundChannel_t loop_channels[MAX_LOOP_CHANNELS];
extern int numLoopChannels;
extern loopingSound_t loopSounds[MAX_LOOPSOUNDS];
extern soundListener_t s_listener;

// Left and right volume of a point for the listener, each 0..master volume.
void S_SpatializePoint(const vec3_t origin, int master_vol, int *left, int *right);
void S_UpdateChannelStates(void);
// Places the listener; a bad entity number is a drop error (it indexes the records).
void S_PlaceListener(int entnum, const vec3_t origin, const vec3_t axis[3]);
// Where a channel not the listener's own sounds from: its fixed origin, or its entity's
// last known position.
const float *S_ChannelOrigin(const soundChannel_t *ch);

// ---------------------------------------------------------------- painting
#define PAINTBUFFER_SIZE 4096  // frames painted per piece
#define MAX_RAW_SAMPLES 16384  // frames of the raw-sample ring

typedef struct {
  int32_t left;
  int32_t right;
} portable_samplepair_t;

// The raw-sample ring (music and cinematics), 16-bit samples scaled by volume x 256,
// indexed by clock frame modulo its size; its end is rawSamplesWritePosition.
extern portable_samplepair_t s_rawsamples[MAX_RAW_SAMPLES];

// Advances the sound clock from the device (or a video capture) and sets the paint time.
void S_GetSoundTime(void);
// The ring painting goes to now, the output's or the mute buffer: a change of the mute
// decision since the paint that left *muted clears the rings as it must.
byte *S_PaintTarget(bool *muted);
// A last-used stamp for a sound played now: the sound clock for the base mixer,
// milliseconds for the high-quality one (its loader and eviction count in those).
int S_SoundStamp(void);
// Paints every source from the paint time to endtime into the target ring.
void S_PaintChannels(int endtime);
// Clips and converts the painted frames from the paint time to endtime into the target
// (the output ring or the mute buffer), and hands them to a running video capture.
void S_TransferPaintBuffer(int endtime, byte *target, portable_samplepair_t *paintbuffer);
// The sound clock starts again from 0 (a start of the mixer).
void S_ResetSoundTime(void);
// Feeds the raw-sample ring from the music stream before painting.
void S_UpdateMusicStream(void);
// Appends samples of any rate to the raw-sample ring at the output rate: 16-bit or
// 8-bit (unsigned), mono or stereo; other forms write nothing.
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data,
                  float volume);

// ---------------------------------------------------------------- base mixer state
extern bool s_soundStarted;
extern bool s_soundMuted;   // sounds disabled until the next registration
extern int s_paintedtime;   // the sound clock itself is mixerSampleTime
extern byte *dma_buffer2;   // the mute buffer painting goes to while muted

extern cvar_t *s_doppler;
extern cvar_t *s_muteWhenUnfocused;
extern cvar_t *s_muteWhenMinimized;
extern cvar_t *s_khz;
extern cvar_t *s_mixahead;
extern cvar_t *s_mixOffset;
extern cvar_t *s_show;
extern cvar_t *s_testsound;

// Base mixer operations.
void S_DmaShutdown(void);
void S_DmaSoundInfo(void);
void S_ResetChannels(void);
const char *S_BackgroundFileName(void);  // the loop file while music plays, else null
void S_DmaStartSound(const vec3_t origin, int entityNum, int entityChannel, soundHandle_t sfx);
void S_StartLocalSound(soundHandle_t sfx, int entityChannel);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_DmaStopBackgroundTrack(void);
void S_DmaRawSamples(int samples, int rate, int width, int channels, const byte *data,
                     float volume);
void S_DmaStopAllSounds(void);
void S_DmaClearLoopingSounds(int killAll);
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                       soundHandle_t sfx);
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity,
                           soundHandle_t sfx);
void S_DmaStopLoopingSound(int entityNum);
void S_DmaRespatialize(int entityNum, const vec3_t origin, const vec3_t axis[3], int inWater);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
void S_DmaUpdate(int msec);
void S_DmaDisableSounds(void);
void S_DmaClearSoundBuffer(void);
