// The audio output device on SDL: the mixers paint into a static ring in our memory and
// SDL's audio callback, its own thread, copies frames from the ring at the read
// position, which is the play position the sound clock follows. A restart asked for
// (the device stopped playing) is served by the next position query.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "common/core/common.h"
#include "linux/sdl/snddma_sdl.h"
#include "sound/snddma.h"
#include "sound/sound.h"

// Half a second of 16-bit stereo at 48 kHz, rounded up to frames of a power of two
#define RING_BYTES 131072

static const snddmaDevice_t *testDevice;

static struct {
  cvar_t *driverVar;
  bool subsystem;             // SDL's audio subsystem is up
  SDL_AudioDeviceID device;   // 0 while none is open
  int frameBytes;
  int ringFrames;             // the part of the ring in use; what the callback wraps at
  std::atomic<int> readPos;   // frames; written by the callback under the device lock
  bool restartRequested;
  char driverName[64];
  char description[1024];
} sdlAudio;

alignas(16) static byte ring[RING_BYTES];

void SNDDMA_SetTestDevice(const snddmaDevice_t *device) { testDevice = device; }

// The mixer paints up to one and a half frames ahead, at least "s_mixAhead" (0.5 s at
// most); a ring shorter than that paint hands the device sound from a ring ago.
int SNDDMA_RingFrames(int bufferFrames, int frameBytes, int rate) {
  if (bufferFrames <= 0 || frameBytes <= 0) {
    return 0;
  }
  int64_t m = 2;
  while (m < (int64_t)bufferFrames * 8 || m * 2 < (int64_t)rate) {
    m *= 2;
  }
  while (m * frameBytes > RING_BYTES) {
    m /= 2;
  }
  return m < bufferFrames ? 0 : (int)m;
}

// The feeding thread: only copies and moves the read position; SDL holds the device
// lock around it, which painting also takes.
static void SNDDMA_AudioCallback(void *userdata, Uint8 *stream, int len) {
  (void)userdata;
  const int frameBytes = sdlAudio.frameBytes;
  const int ringFrames = sdlAudio.ringFrames;
  int frames = len / frameBytes;
  int pos = sdlAudio.readPos.load(std::memory_order_relaxed);
  while (frames > 0) {
    const int run = frames < ringFrames - pos ? frames : ringFrames - pos;
    memcpy(stream, ring + (size_t)pos * frameBytes, (size_t)run * frameBytes);
    stream += (size_t)run * frameBytes;
    frames -= run;
    pos = (pos + run) & (ringFrames - 1);
  }
  sdlAudio.readPos.store(pos, std::memory_order_release);
}

static int SNDDMA_Rate(void) {
  switch (Cvar_VariableIntegerValue("s_khz")) {
    case 44: return 44100;
    case 48: return 48000;
    case 11: return 11025;
    default: return 22050;
  }
}

// The power of two nearest 20 ms of frames.
static int SNDDMA_BufferRequest(int rate) {
  const double want = rate * 0.02;
  int p = 1;
  while (p * 2 <= want) {
    p *= 2;
  }
  return want - p < p * 2 - want ? p : p * 2;
}

// Brings up SDL's audio subsystem on the named driver, or on SDL's own choice when
// name is null or empty.
static bool SNDDMA_StartSubsystem(const char *name) {
  if (name && name[0]) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, name, SDL_HINT_OVERRIDE);
  } else {
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // back to SDL_AUDIODRIVER or SDL's own order
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return false;
  }
  sdlAudio.subsystem = true;
  return true;
}

static void SNDDMA_StopSubsystem(void) {
  if (sdlAudio.subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio.subsystem = false;
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

static void SNDDMA_CloseDevice(void) {
  if (sdlAudio.device) {
    SDL_CloseAudioDevice(sdlAudio.device);
    sdlAudio.device = 0;
  }
}

// Opens the device in 16-bit stereo at the dma rate and fills in the ring; the callback
// starts playing last, from a silent ring.
static bool SNDDMA_OpenDevice(void) {
  SDL_AudioSpec want, have;
  memset(&want, 0, sizeof(want));
  want.freq = dma.speed;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = (Uint16)SNDDMA_BufferRequest(dma.speed);
  want.callback = SNDDMA_AudioCallback;
  // no format change: SDL converts for the hardware
  sdlAudio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!sdlAudio.device) {
    Com_Printf("^3SDL: couldn't open audio device: %s\n", SDL_GetError());
    return false;
  }
  const int frameBytes = 4;
  const int frames = SNDDMA_RingFrames(have.samples, frameBytes, dma.speed);
  Com_DPrintf("SDL audio buffer frame count: %i\n", (int)have.samples);
  if (!frames) {
    Com_Printf("^3SDL: static sound buffer is too small\n");
    SNDDMA_CloseDevice();
    return false;
  }
  memset(ring, 0, sizeof(ring));
  sdlAudio.frameBytes = frameBytes;
  sdlAudio.ringFrames = frames;
  sdlAudio.readPos.store(0);
  dma.channels = 2;
  dma.samplebits = 16;
  dma.isfloat = 0;
  dma.submission_chunk = 1;
  dma.fullsamples = frames;
  dma.samples = frames * 2;
  dma.buffer = ring;
  dma.driver = sdlAudio.driverName;
  SDL_PauseAudioDevice(sdlAudio.device, 0);
  return true;
}

static void SNDDMA_DescribeDrivers(void) {
  Y_strncpyz(sdlAudio.description,
             "Specify SDL audio driver, empty for SDL's own choice:\n", sizeof(sdlAudio.description));
  for (int i = 0; i < SDL_GetNumAudioDrivers(); i++) {
    Y_strcat(sdlAudio.description, sizeof(sdlAudio.description), " ");
    Y_strcat(sdlAudio.description, sizeof(sdlAudio.description), SDL_GetAudioDriver(i));
    Y_strcat(sdlAudio.description, sizeof(sdlAudio.description), "\n");
  }
}

bool SNDDMA_Init(void) {
  if (testDevice) {
    return testDevice->Init();
  }
  sdlAudio.driverVar = Cvar_Get("s_driver", "", CVAR_ARCHIVE_ND | CVAR_LATCH);
  SNDDMA_DescribeDrivers();
  Cvar_SetDescription(sdlAudio.driverVar, sdlAudio.description);
  memset(&dma, 0, sizeof(dma));
  sdlAudio.restartRequested = false;
  dma.speed = SNDDMA_Rate();

  const char *named = sdlAudio.driverVar->string;
  bool opened = false;
  if (named[0]) {
    opened = SNDDMA_StartSubsystem(named);
    if (opened) {
      opened = SNDDMA_OpenDevice();
      if (!opened) {
        SNDDMA_StopSubsystem();
      }
    } else {
      Com_Printf("^3SDL: audio driver %s did not start: %s\n", named, SDL_GetError());
    }
  }
  if (!opened) {
    // SDL's own choice
    opened = SNDDMA_StartSubsystem(nullptr);
    if (!opened) {
      Com_Printf("^3SDL: audio did not start: %s\n", SDL_GetError());
    } else {
      Com_sprintf(sdlAudio.driverName, sizeof(sdlAudio.driverName), "SDL %s",
                  SDL_GetCurrentAudioDriver());
      opened = SNDDMA_OpenDevice();
    }
  }
  if (!opened) {
    SNDDMA_StopSubsystem();
    memset(&dma, 0, sizeof(dma));
    dma.channels = 1;
    return false;
  }
  Com_sprintf(sdlAudio.driverName, sizeof(sdlAudio.driverName), "SDL %s",
              SDL_GetCurrentAudioDriver());
  return true;
}

void SNDDMA_Shutdown(void) {
  if (testDevice) {
    testDevice->Shutdown();
    return;
  }
  Com_DPrintf("Shutting down sound system\n");
  SNDDMA_CloseDevice();
  SNDDMA_StopSubsystem();
  sdlAudio.restartRequested = false;
  memset(&dma, 0, sizeof(dma));
}

// Close and open again on the same driver. A failed reopen keeps the format, so loads
// keep their rate, with no ring: sound is silent until an activation tries again.
static void SNDDMA_Restart(void) {
  sdlAudio.restartRequested = false;
  SNDDMA_CloseDevice();
  Com_DPrintf("SDL: restart due to device changes\n");
  if (!SNDDMA_OpenDevice()) {
    dma.samples = 0;
    dma.fullsamples = 0;
    dma.buffer = nullptr;
  }
}

int SNDDMA_GetPosition(void) {
  if (testDevice) {
    return testDevice->GetPosition();
  }
  if (sdlAudio.restartRequested && sdlAudio.subsystem) {
    SNDDMA_Restart();
  }
  if (!sdlAudio.device || dma.samples <= 0) {
    return 0;
  }
  return (dma.channels * sdlAudio.readPos.load(std::memory_order_acquire)) & (dma.samples - 1);
}

void SNDDMA_BeginPainting(void) {
  if (testDevice) {
    testDevice->BeginPainting();
    return;
  }
  if (sdlAudio.device) {
    SDL_LockAudioDevice(sdlAudio.device);
  }
}

void SNDDMA_FinishPainting(void) {
  if (testDevice) {
    testDevice->FinishPainting();
    return;
  }
  if (sdlAudio.device) {
    SDL_UnlockAudioDevice(sdlAudio.device);
  }
}

void SNDDMA_Activate(void) {
  if (testDevice) {
    testDevice->Activate();
    return;
  }
  if (!sdlAudio.subsystem) {
    return;
  }
  if (!sdlAudio.device || SDL_GetAudioDeviceStatus(sdlAudio.device) != SDL_AUDIO_PLAYING) {
    sdlAudio.restartRequested = true;
  }
}

unsigned SNDDMA_SdlDevice(void) { return sdlAudio.device; }
