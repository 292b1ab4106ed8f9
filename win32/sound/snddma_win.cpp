// The sound output on Windows: "s_driver" chooses WASAPI (snd_wasapi.cpp) or
// DirectSound, and DirectSound stands in whenever WASAPI does not start. DirectSound
// plays a looping 64 KB secondary buffer that the mixer paints directly, locked for the
// length of each paint.
#include <initguid.h>  // the DirectSound class and interface identifiers, defined here

#include "win32/sound/snd_win.h"

#include <dsound.h>

#include "common/core/common.h"
#include "sound/snddma.h"
#include "sound/sound.h"

#define SECONDARY_BUFFER_SIZE 0x10000

static const snddmaDevice_t *testDevice;
static winSoundRefusal_t testRefusal;
static int testWindowsMajor;

static struct {
  cvar_t *driver;
  bool wasapi;              // WASAPI plays
  bool dsoundReady;         // DirectSound plays
  bool comStarted;          // our COM initialisation, undone by the stop
  IDirectSound *ds;         // the DirectSound 8 object when that was created
  IDirectSoundBuffer *buffer;
  DWORD bufferBytes;
  int sampleShift;          // bytes per sample - 1
  DWORD lockedBytes;        // what begin painting locked
  bool lockFailed;          // a lock error is ending the sound system
  HWND window;
} ds;

void SNDDMA_SetTestDevice(const snddmaDevice_t *device) { testDevice = device; }
void WinSnd_SetTestRefusal(winSoundRefusal_t refusal) { testRefusal = refusal; }
long WinSnd_Refusal(winSoundStep_t step) { return testRefusal ? testRefusal(step) : 0; }
void WinSnd_SetTestWindowsMajor(int major) { testWindowsMajor = major; }
void SNDDMA_SetGameWindow(HWND window) { ds.window = window; }

int WinSnd_WindowsMajor(void) {
  if (testWindowsMajor) {
    return testWindowsMajor;
  }
  // read from ntdll: the version calls of the system answer what the manifest claims
  typedef LONG(WINAPI * rtlGetVersion_t)(OSVERSIONINFOW *);
  HMODULE ntdll = GetModuleHandleA("ntdll");
  rtlGetVersion_t getVersion =
      ntdll ? (rtlGetVersion_t)(void *)GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  OSVERSIONINFOW info;
  memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  if (!getVersion || getVersion(&info) != 0) {
    return 6;
  }
  return (int)info.dwMajorVersion;
}

// Without a game window (a test, or sound started before the window) the cooperative
// level is set for the desktop window, which always exists.
static HWND SNDDMA_Window(void) { return ds.window ? ds.window : GetDesktopWindow(); }

int WinSnd_Rate(void) {
  switch (Cvar_VariableIntegerValue("s_khz")) {
    case 44: return 44100;
    case 48: return 48000;
    case 11: return 11025;
    default: return 22050;
  }
}

static HRESULT SNDDMA_CreateBuffer(DWORD flags, WAVEFORMATEX *format) {
  const winSoundStep_t step =
      (flags & DSBCAPS_LOCHARDWARE) ? WSND_DS_HARDWARE_BUFFER : WSND_DS_SOFTWARE_BUFFER;
  HRESULT hr = WinSnd_Refusal(step);
  if (hr != S_OK) {
    return hr;
  }
  // the first, short layout of the description: every DirectSound version reads it
  DSBUFFERDESC1 desc;
  memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = flags;
  desc.dwBufferBytes = SECONDARY_BUFFER_SIZE;
  desc.lpwfxFormat = format;
  return ds.ds->CreateSoundBuffer((DSBUFFERDESC *)&desc, &ds.buffer, nullptr);
}

static HRESULT SNDDMA_Lock(void **region, DWORD *bytes) {
  HRESULT hr = WinSnd_Refusal(WSND_DS_LOCK);
  if (hr != S_OK) {
    return hr;
  }
  void *region2 = nullptr;
  DWORD bytes2 = 0;
  return ds.buffer->Lock(0, ds.bufferBytes, region, bytes, &region2, &bytes2, 0);
}

static HRESULT SNDDMA_SetPriorityLevel(void) {
  HRESULT hr = WinSnd_Refusal(WSND_DS_COOPERATIVE);
  return hr != S_OK ? hr : ds.ds->SetCooperativeLevel(SNDDMA_Window(), DSSCL_PRIORITY);
}

// Returns 0 when DirectSound plays; else 1 for a failure that prints "failed\n", 2 for
// one that has printed its own text.
static int SNDDMA_StartDirectSound(void) {
  Com_Printf("Initializing DirectSound\n");
  bool ds8 = true;
  HRESULT hr = WinSnd_Refusal(WSND_DS8_CREATE);
  if (hr == S_OK) {
    hr = CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound8,
                          (void **)&ds.ds);
  }
  if (FAILED(hr)) {
    ds.ds = nullptr;
    ds8 = false;
    hr = WinSnd_Refusal(WSND_DS_CREATE);
    if (hr == S_OK) {
      hr = CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                            (void **)&ds.ds);
    }
    if (FAILED(hr)) {
      ds.ds = nullptr;
      return 1;
    }
  }
  // not checked: an object that did not initialise refuses the cooperative level next
  if (WinSnd_Refusal(WSND_DS_INITIALIZE) == S_OK) {
    ds.ds->Initialize(nullptr);
  }
  Com_DPrintf("ok\n");

  Com_DPrintf("...setting DSSCL_PRIORITY coop level: ");
  if (FAILED(SNDDMA_SetPriorityLevel())) {
    return 1;
  }
  Com_DPrintf("ok\n");

  WAVEFORMATEX format;
  memset(&format, 0, sizeof(format));
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.wBitsPerSample = 16;
  format.nSamplesPerSec = (DWORD)WinSnd_Rate();
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
  dma.channels = format.nChannels;
  dma.samplebits = format.wBitsPerSample;
  dma.speed = (int)format.nSamplesPerSec;

  DWORD flags = DSBCAPS_LOCHARDWARE | DSBCAPS_GLOBALFOCUS;
  if (ds8) {
    flags |= DSBCAPS_GETCURRENTPOSITION2;
  }
  Com_DPrintf("...creating secondary buffer: ");
  if (SUCCEEDED(SNDDMA_CreateBuffer(flags, &format))) {
    Com_Printf("locked hardware.  ok\n");
  } else {
    ds.buffer = nullptr;
    flags = (flags & ~(DWORD)DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
    if (FAILED(SNDDMA_CreateBuffer(flags, &format))) {
      ds.buffer = nullptr;
      return 1;
    }
    Com_DPrintf("forced to software.  ok\n");
  }

  hr = WinSnd_Refusal(WSND_DS_PLAY);
  if (hr == S_OK) {
    hr = ds.buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  if (FAILED(hr)) {
    Com_Printf("*** Looped sound play failed ***\n");
    return 2;
  }
  DSBCAPS caps;
  memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(caps);
  hr = WinSnd_Refusal(WSND_DS_GETCAPS);
  if (hr == S_OK) {
    hr = ds.buffer->GetCaps(&caps);
  }
  if (FAILED(hr)) {
    Com_Printf("*** GetCaps failed ***\n");
    return 2;
  }

  dma.isfloat = 0;
  dma.submission_chunk = 1;
  dma.buffer = nullptr;
  ds.bufferBytes = caps.dwBufferBytes;
  ds.sampleShift = dma.samplebits / 8 - 1;
  dma.samples = (int)(caps.dwBufferBytes / (DWORD)(dma.samplebits / 8));
  dma.fullsamples = dma.samples / dma.channels;
  void *region = nullptr;
  DWORD bytes = 0;
  if (SUCCEEDED(SNDDMA_Lock(&region, &bytes)) && region) {
    memset(region, 0, bytes);
    ds.buffer->Unlock(region, bytes, nullptr, 0);
  }
  ds.dsoundReady = true;
  dma.driver = "DirectSound";
  return 0;
}

bool SNDDMA_Init(void) {
  if (testDevice) {
    return testDevice->Init();
  }
  ds.driver = Cvar_Get("s_driver", WinSnd_WindowsMajor() > 6 ? "wasapi" : "dsound",
                       CVAR_ARCHIVE_ND | CVAR_LATCH);
  Cvar_SetDescription(ds.driver,
                      "Specify sound subsystem in win32 environment:\n dsound - DirectSound\n"
                      " wasapi - WASAPI\n");
  ds.wasapi = false;
  ds.dsoundReady = false;
  memset(&dma, 0, sizeof(dma));

  // COM already started on this thread (S_FALSE) serves as well; either wants its stop
  HRESULT hr = WinSnd_Refusal(WSND_COM_INIT);
  if (hr == S_OK) {
    hr = CoInitialize(nullptr);
  }
  if (hr != S_OK && hr != S_FALSE) {
    memset(&dma, 0, sizeof(dma));
    dma.channels = 1;
    return false;
  }
  ds.comStarted = true;

  if (!Y_stricmp(ds.driver->string, "wasapi") && WASAPI_Start()) {
    ds.wasapi = true;
    dma.driver = "WASAPI";
    return true;
  }

  const int failure = SNDDMA_StartDirectSound();
  if (failure == 0) {
    return true;
  }
  if (failure == 1) {
    Com_Printf("failed\n");
  }
  SNDDMA_Shutdown();
  dma.channels = 1;
  Com_DPrintf("Failed\n");
  return false;
}

void SNDDMA_Shutdown(void) {
  if (testDevice) {
    testDevice->Shutdown();
    return;
  }
  Com_DPrintf("Shutting down sound system\n");
  if (ds.wasapi) {
    WASAPI_Stop();
  }
  if (ds.ds) {
    Com_DPrintf("Destroying DS buffers\n");
    Com_DPrintf("...setting NORMAL coop level\n");
    ds.ds->SetCooperativeLevel(SNDDMA_Window(), DSSCL_NORMAL);
    if (ds.buffer) {
      Com_DPrintf("...stopping and releasing sound buffer\n");
      ds.buffer->Stop();
      ds.buffer->Release();
    }
    Com_DPrintf("...releasing DS object\n");
    ds.ds->Release();
  }
  ds.ds = nullptr;
  ds.buffer = nullptr;
  ds.bufferBytes = 0;
  ds.lockedBytes = 0;
  ds.lockFailed = false;
  ds.wasapi = false;
  ds.dsoundReady = false;
  memset(&dma, 0, sizeof(dma));
  if (ds.comStarted) {
    CoUninitialize();
    ds.comStarted = false;
  }
}

int SNDDMA_GetPosition(void) {
  if (testDevice) {
    return testDevice->GetPosition();
  }
  if (ds.wasapi) {
    if (WASAPI_RestartRequested()) {
      WASAPI_Stop();
      Com_DPrintf("WASAPI: restart due to device configuration changes\n");
      ds.wasapi = WASAPI_Start();
      if (ds.wasapi) {
        dma.driver = "WASAPI";
      }
      WASAPI_RequestRestart(false);
    }
    if (!ds.wasapi || dma.samples <= 0) {
      return 0;
    }
    return (dma.channels * WASAPI_ReadPosition()) & (dma.samples - 1);
  }
  if (!ds.dsoundReady) {
    return 0;
  }
  DWORD write = 0;
  ds.buffer->GetCurrentPosition(nullptr, &write);
  return (int)((write >> ds.sampleShift) & (DWORD)(dma.samples - 1));
}

void SNDDMA_BeginPainting(void) {
  if (testDevice) {
    testDevice->BeginPainting();
    return;
  }
  if (ds.wasapi) {
    WASAPI_LockRing();
    return;
  }
  if (!ds.buffer) {
    return;
  }
  if (ds.lockFailed) {
    // the sound system's shutdown clears the ring through here: the lock would fail
    // again and start another shutdown inside this one
    dma.buffer = nullptr;
    return;
  }
  DWORD status = 0;
  if (FAILED(ds.buffer->GetStatus(&status))) {
    Com_Printf("Couldn't get sound buffer status\n");
  }
  if (status & DSBSTATUS_BUFFERLOST) {
    ds.buffer->Restore();
  }
  if (!(status & DSBSTATUS_PLAYING)) {
    ds.buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  dma.buffer = nullptr;
  ds.lockedBytes = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    void *region = nullptr;
    DWORD bytes = 0;
    const HRESULT hr = SNDDMA_Lock(&region, &bytes);
    if (SUCCEEDED(hr)) {
      dma.buffer = (byte *)region;
      ds.lockedBytes = bytes;
      return;
    }
    if (hr == DSERR_BUFFERLOST) {
      ds.buffer->Restore();
      continue;
    }
    const char *name = hr == DSERR_INVALIDCALL       ? "DSERR_INVALIDCALLS"
                       : hr == DSERR_PRIOLEVELNEEDED ? "DSERR_PRIOLEVELNEEDED"
                       : hr == DSERR_INVALIDPARAM    ? "DSERR_INVALIDPARAM"
                                                     : "unknown";
    Com_Printf("SNDDMA_BeginPainting: Lock failed with error '%s'\n", name);
    ds.lockFailed = true;
    S_Shutdown();
    return;
  }
  // three lost buffers in a row: no ring this time, the paint is skipped
}

void SNDDMA_FinishPainting(void) {
  if (testDevice) {
    testDevice->FinishPainting();
    return;
  }
  if (ds.wasapi) {
    WASAPI_UnlockRing();
    return;
  }
  if (ds.buffer && dma.buffer) {
    ds.buffer->Unlock(dma.buffer, ds.lockedBytes, nullptr, 0);
  }
}

void SNDDMA_Activate(void) {
  if (testDevice) {
    testDevice->Activate();
    return;
  }
  if (ds.wasapi) {
    if (!WASAPI_Running()) {
      WASAPI_RequestRestart(true);
    }
    return;
  }
  if (!ds.ds) {
    return;
  }
  if (FAILED(SNDDMA_SetPriorityLevel())) {
    Com_Printf("sound SetCooperativeLevel failed\n");
    SNDDMA_Shutdown();
  }
}
