// The WASAPI output: the default render endpoint in shared, event-driven mode. The
// mixers paint a static ring in our memory; a feeding thread of our own, woken by the
// audio engine's event, copies frames from the ring at its read position into the
// device's buffer, and that read position is the play position the sound clock follows.
// Endpoint notifications ask for a restart, which the main thread serves at its next
// position query.
#include <initguid.h>  // the audio interface and format identifiers, defined here

#include "win32/sound/snd_win.h"

#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>

#include "common/core/common.h"
#include "sound/sound.h"

// The ring has this fixed size, and WASAPI_RingFrames decides how many frames of it are used.
// Frames of 4 bytes allow at most 16384.
#define RING_BYTES 65536

alignas(16) static byte ring[RING_BYTES];

// Shared by the main thread, the feeding thread and the notification callbacks. The plain members
// the feeding thread uses are set before it is created and released after it has been joined; the
// atomics are what the threads exchange while sound is running.
static struct {
  IMMDeviceEnumerator *enumerator;
  IMMDevice *device;
  // Allocated by the device with the COM task allocator; the callbacks compare it to tell our
  // device from others.
  wchar_t *deviceId;
  IAudioClient *client;
  IAudioRenderClient *render;
  HANDLE audioEvent;
  HANDLE thread;
  bool registered;        // the notification client is registered
  bool lockReady;         // the critical section exists
  CRITICAL_SECTION lock;  // the ring's contents and the read position
  UINT32 bufferFrames;    // the device buffer
  int frameBytes;
  // A power of two, because the read position wraps with a mask.
  int ringFrames;
  std::atomic<int> readPos;  // frames; written by the feeding thread under the lock
  std::atomic<int> running;  // the feeding thread is in its loop
  // Set by the notifications and left set until WASAPI_RequestRestart(false) clears it.
  std::atomic<int> restartRequested;
  WAVEFORMATEXTENSIBLE offered;  // test seam: what the shared mode offers instead
  bool offerSet;
} wa;

void WASAPI_SetTestOfferedFormat(const WAVEFORMATEX *format) {
  wa.offerSet = format != nullptr;
  memset(&wa.offered, 0, sizeof(wa.offered));
  if (format) {
    // Only the extensible tag promises the longer structure; copying that size from a plain format
    // would read past its end.
    memcpy(&wa.offered, format,
           format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                        : sizeof(WAVEFORMATEX));
  }
}

bool WASAPI_Running(void) { return wa.running.load() != 0; }
bool WASAPI_RestartRequested(void) { return wa.restartRequested.load() != 0; }
void WASAPI_RequestRestart(bool requested) { wa.restartRequested.store(requested ? 1 : 0); }
// Pairs with the release store in WASAPI_Feed.
int WASAPI_ReadPosition(void) { return wa.readPos.load(std::memory_order_acquire); }
// The critical section exists only between WASAPI_Open and WASAPI_Release, so the ring may be
// locked only while the output is open.
void WASAPI_LockRing(void) { EnterCriticalSection(&wa.lock); }
void WASAPI_UnlockRing(void) { LeaveCriticalSection(&wa.lock); }
const wchar_t *WASAPI_DeviceId(void) { return wa.deviceId; }

// Picks the smallest power of two that holds eight device buffers, then halves it until it fits
// the static ring. 480 frames of 4 bytes ask for 3840 and get 4096. 4096 frames ask for 32768,
// which would need 131072 bytes, and get 16384. The result can be smaller than one device buffer,
// which WASAPI_Open checks.
int WASAPI_RingFrames(int bufferFrames, int blockAlign) {
  int64_t m = 1;
  while (m < (int64_t)bufferFrames * 8) {
    m *= 2;
  }
  while (m > 1 && m * blockAlign > RING_BYTES) {
    m /= 2;
  }
  return (int)m;
}

// ---- The notification client: a static object, never freed; its count only moves.
namespace {

class NotificationClient : public IMMNotificationClient {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IMMNotificationClient))) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return (ULONG)InterlockedDecrement(&refs_); }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    // Changes of other devices are ignored. The callbacks only set flags and leave the work to the
    // other threads, so they do not block the audio service's call.
    if (id && wa.deviceId && !wcscmp(id, wa.deviceId)) {
      if (state == DEVICE_STATE_ACTIVE) {
        wa.restartRequested.store(1);
      } else {
        wa.running.store(0);  // the thread leaves at its next wake-up; activation restarts
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    // The same flow and role that WASAPI_Open asks for; a new default for another role does not
    // affect this stream.
    if (flow == eRender && role == eMultimedia) {
      wa.restartRequested.store(1);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
    return S_OK;
  }

 private:
  // Starts at 1 for the static object itself.
  LONG refs_ = 1;
};

NotificationClient notifier;

}  // namespace

IMMNotificationClient *WASAPI_NotificationClient(void) { return &notifier; }

// ---- The feeding thread.
typedef HANDLE(WINAPI *avSetMmThreadCharacteristics_t)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI *avRevertMmThreadCharacteristics_t)(HANDLE);

// Copies frames from the ring at the read position into the device, in at most two
// runs split at the ring's end.
static void WASAPI_Feed(BYTE *to, int frames) {
  EnterCriticalSection(&wa.lock);
  int pos = wa.readPos.load(std::memory_order_relaxed);
  while (frames > 0) {
    // With a ring of 4096 frames, a position of 4000 and 480 frames wanted, the first run is 96
    // frames, the position wraps to 0, and the second run is 384.
    const int run = frames < wa.ringFrames - pos ? frames : wa.ringFrames - pos;
    memcpy(to, ring + (size_t)pos * wa.frameBytes, (size_t)run * wa.frameBytes);
    to += (size_t)run * wa.frameBytes;
    frames -= run;
    pos = (pos + run) & (wa.ringFrames - 1);
  }
  // Stored after the copy, so a reader that sees the new position knows the frames before it have
  // been taken.
  wa.readPos.store(pos, std::memory_order_release);
  LeaveCriticalSection(&wa.lock);
}

// The parameter is the event WASAPI_Open waits on. This thread must set it exactly once, on
// success or failure, or the start would wait forever. Its handle is closed by the starter soon
// after, so it must not be touched again; the signalled flag ensures that.
static DWORD WINAPI WASAPI_MixerThread(void *param) {
  HANDLE started = (HANDLE)param;
  bool signalled = false;
  // The thread runs at ordinary priority when the library or its functions cannot be loaded, but a
  // refused priority request ends it.
  HMODULE avrt = LoadLibraryA("avrt");
  HANDLE task = nullptr;
  avRevertMmThreadCharacteristics_t revert = nullptr;

  if (avrt) {
    avSetMmThreadCharacteristics_t join =
        (avSetMmThreadCharacteristics_t)(void *)GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW");
    revert = (avRevertMmThreadCharacteristics_t)(void *)GetProcAddress(
        avrt, "AvRevertMmThreadCharacteristics");
    if (join && revert) {
      DWORD taskIndex = 0;
      task = WinSnd_Refusal(WSND_WA_PRIORITY) ? nullptr : join(L"Pro Audio", &taskIndex);
      if (!task) {
        Com_Printf("^3WASAPI: thread priority setup failed\n");
        goto end;
      }
    } else {
      Com_Printf("^1WASAPI: failed to load avrt.dll\n");
      revert = nullptr;
    }
  }

  if (Cvar_VariableIntegerValue("developer")) {
    REFERENCE_TIME latency = 0;
    HRESULT hr = WinSnd_Refusal(WSND_WA_LATENCY);
    if (hr == S_OK) {
      hr = wa.client->GetStreamLatency(&latency);
    }
    if (FAILED(hr)) {
      Com_Printf("^3WASAPI: GetStreamLatency() failed\n");
      goto end;
    }
    // The latency is in units of 100 ns, so 10000 of them make a millisecond.
    Com_Printf("^5WASAPI stream latency: %ims\n", (int)(latency / 10000));
  }

  // Set before the stream starts. If a step below fails, the code at the end clears it again, and
  // that is how WASAPI_Open learns of the failure.
  wa.running.store(1);
  wa.readPos.store(0);
  {
    // a buffer of silence first, so the stream starts with a full device buffer
    BYTE *data = nullptr;
    HRESULT hr = WinSnd_Refusal(WSND_WA_PREFILL_GET);
    if (hr == S_OK) {
      hr = wa.render->GetBuffer(wa.bufferFrames, &data);
    }
    if (FAILED(hr)) {
      Com_Printf("^3WASAPI GetBuffer failed\n");
      goto end;
    }
    hr = WinSnd_Refusal(WSND_WA_PREFILL_RELEASE);
    if (hr == S_OK) {
      // The silent flag makes the audio engine treat the buffer as silence, so data needs no
      // writing.
      hr = wa.render->ReleaseBuffer(wa.bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    if (FAILED(hr)) {
      Com_Printf("^3WASAPI ReleaseBuffer failed\n");
      goto end;
    }
    hr = WinSnd_Refusal(WSND_WA_PLAY);
    if (hr == S_OK) {
      hr = wa.client->Start();
    }
    if (FAILED(hr)) {
      Com_Printf("^3WASAPI playback start failed\n");
      goto end;
    }
  }

  // Signalled only once playback has started, so a successful start means a running stream.
  SetEvent(started);
  signalled = true;
  for (;;) {
    // The flag is read after the wake-up, because WASAPI_Stop clears it and then sets this same
    // event to end the wait.
    if (WaitForSingleObject(wa.audioEvent, INFINITE) != WAIT_OBJECT_0 || !wa.running.load()) {
      break;
    }
    UINT32 padding = 0;
    if (FAILED(wa.client->GetCurrentPadding(&padding))) {
      continue;
    }
    // The padding is what the device has yet to play, so only the rest may be written: 1056 frames
    // with 576 still queued leave 480. A failed query or GetBuffer skips this round, and the next
    // event tries again.
    const UINT32 frames = wa.bufferFrames - padding;
    if (frames == 0) {
      continue;
    }
    BYTE *data = nullptr;
    if (FAILED(wa.render->GetBuffer(frames, &data))) {
      continue;
    }
    WASAPI_Feed(data, (int)frames);
    // Must give back the buffer GetBuffer handed out, with the same frame count.
    wa.render->ReleaseBuffer(frames, 0);
  }
  wa.client->Stop();

end:
  // Reverting comes before FreeLibrary, because the function pointer leads into that library.
  if (task && revert) {
    revert(task);
  }
  if (avrt) {
    FreeLibrary(avrt);
  }
  // Cleared before the event below is set, since the starter reads it as soon as its wait ends.
  wa.running.store(0);
  wa.readPos.store(0);
  if (!signalled) {
    SetEvent(started);  // the start stops waiting and sees the thread did not run
  }
  return 0;
}

// ---- Start and stop.
static void WASAPI_Release(void) {
  // Each member is tested and reset, so this works after an open that failed at any step, and a
  // second call does nothing. The feeding thread must have ended first, as it uses the client, the
  // render service, the event and the lock without further checks.
  if (wa.render) {
    wa.render->Release();
    wa.render = nullptr;
  }
  if (wa.audioEvent) {
    CloseHandle(wa.audioEvent);
    wa.audioEvent = nullptr;
  }
  if (wa.client) {
    wa.client->Release();
    wa.client = nullptr;
  }
  if (wa.device) {
    wa.device->Release();
    wa.device = nullptr;
  }
  if (wa.deviceId) {
    CoTaskMemFree(wa.deviceId);
    wa.deviceId = nullptr;
  }
  // Goes through the enumerator, so it has to come before the enumerator is released.
  if (wa.registered) {
    wa.enumerator->UnregisterEndpointNotificationCallback(&notifier);
    wa.registered = false;
  }
  if (wa.enumerator) {
    wa.enumerator->Release();
    wa.enumerator = nullptr;
  }
  if (wa.lockReady) {
    DeleteCriticalSection(&wa.lock);
    wa.lockReady = false;
  }
}

// Whether the format's samples are of the subformat (the extensible form) or the tag.
static bool WASAPI_FormatIs(const WAVEFORMATEXTENSIBLE *f, WORD tag, const GUID &subformat) {
  if (f->Format.wFormatTag == tag) {
    return true;
  }
  return f->Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && IsEqualGUID(f->SubFormat, subformat);
}

// Every failure prints its text and returns false; the caller releases everything.
static bool WASAPI_Open(void) {
  InitializeCriticalSection(&wa.lock);
  wa.lockReady = true;
  // WinSnd_Refusal is asked before a step, and any result other than S_OK replaces the real call.
  // The failure paths can thus be taken without a failing device.
  HRESULT hr = WinSnd_Refusal(WSND_WA_ENUMERATOR);
  if (hr == S_OK) {
    hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                          __uuidof(IMMDeviceEnumerator), (void **)&wa.enumerator);
  }
  if (FAILED(hr)) {
    // Kept null on failure so that WASAPI_Release skips it; the other interface pointers are
    // handled the same way.
    wa.enumerator = nullptr;
    Com_Printf("^3WASAPI: CoCreateInstance() failed\n");
    return false;
  }
  hr = WinSnd_Refusal(WSND_WA_REGISTER);
  if (hr == S_OK) {
    hr = wa.enumerator->RegisterEndpointNotificationCallback(&notifier);
  }
  if (FAILED(hr)) {
    Com_Printf("^3WASAPI: RegisterEndpointNotificationCallback() failed\n");
    return false;
  }
  wa.registered = true;
  hr = WinSnd_Refusal(WSND_WA_ENDPOINT);
  if (hr == S_OK) {
    hr = wa.enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &wa.device);
  }
  if (FAILED(hr)) {
    wa.device = nullptr;
    Com_Printf("^3WASAPI: GetDefaultAudioEndpoint() failed\n");
    return false;
  }
  wchar_t *id = nullptr;
  // A missing id does not stop the start. The state callback then matches no device and ignores
  // its notifications.
  if (SUCCEEDED(wa.device->GetId(&id))) {
    if (wa.deviceId) {
      CoTaskMemFree(wa.deviceId);
    }
    wa.deviceId = id;
  }
  hr = WinSnd_Refusal(WSND_WA_ACTIVATE);
  if (hr == S_OK) {
    hr = wa.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, (void **)&wa.client);
  }
  if (FAILED(hr)) {
    wa.client = nullptr;
    Com_Printf("^3WASAPI: audio client activation failed\n");
    return false;
  }

  const int speed = WinSnd_Rate();
  dma.speed = speed;
  WAVEFORMATEXTENSIBLE format;
  memset(&format, 0, sizeof(format));
  format.Format.wFormatTag = WAVE_FORMAT_PCM;
  format.Format.nChannels = 2;
  format.Format.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes per frame; at 44100 Hz that is 176400 bytes per second.
  format.Format.nBlockAlign = 4;
  format.Format.nSamplesPerSec = (DWORD)speed;
  format.Format.nAvgBytesPerSec = (DWORD)speed * 4;

  WAVEFORMATEX *closest = nullptr;
  if (wa.offerSet) {
    // as a device of that format would answer: not the desired one, this one instead
    const size_t size = wa.offered.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE
                            ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    closest = (WAVEFORMATEX *)CoTaskMemAlloc(size);
    memcpy(closest, &wa.offered, size);
    hr = S_FALSE;
  } else {
    hr = WinSnd_Refusal(WSND_WA_FORMAT);
    if (hr == S_OK) {
      hr = wa.client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &format.Format, &closest);
    } else {
      closest = nullptr;
    }
  }
  // S_FALSE comes with the closest format the device supports, allocated for us to free. It
  // replaces the desired one, provided the checks below accept it. Without a suggestion there is
  // nothing to fall back on.
  if (hr != S_OK) {
    if (!closest) {
      Com_Printf("^3WASAPI: desired format is not supported\n");
      return false;
    }
    memset(&format, 0, sizeof(format));
    memcpy(&format, closest,
           closest->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                         : sizeof(WAVEFORMATEX));
    CoTaskMemFree(closest);
  }

  const int channels = format.Format.nChannels;
  const int bits = format.Format.wBitsPerSample;
  if (channels != 1 && channels != 2) {
    Com_Printf("^3WASAPI: unsupported channel count %i\n", channels);
    return false;
  }
  bool isFloat = false;
  // The depth decides the sample type: 8 and 16 bits must be integer PCM, and 32 bits must be
  // float. 32-bit integers and 24-bit samples are refused.
  if (bits == 8 || bits == 16) {
    if (!WASAPI_FormatIs(&format, WAVE_FORMAT_PCM, KSDATAFORMAT_SUBTYPE_PCM)) {
      Com_Printf("^3WASAPI: unsupported format for %i-bit samples\n", bits);
      return false;
    }
  } else if (bits == 32) {
    if (!WASAPI_FormatIs(&format, WAVE_FORMAT_IEEE_FLOAT, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      Com_Printf("^3WASAPI: unsupported format for %i-bit samples\n", bits);
      return false;
    }
    isFloat = true;
  } else {
    Com_Printf("^3WASAPI: unsupported sample count %i\n", bits);
    return false;
  }

  DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  if ((int)format.Format.nSamplesPerSec != speed) {
    if (WinSnd_WindowsMajor() <= 6) {
      return false;  // no rate adjustment before Windows 10: DirectSound takes over
    }
    Com_DPrintf("WASAPI resample from %iHz to %iHz\n", speed, (int)format.Format.nSamplesPerSec);
    // The stream keeps the engine's rate, not the device's, and the byte rate must follow it. At
    // 22050 Hz with 8-byte frames that is 176400.
    format.Format.nSamplesPerSec = (DWORD)speed;
    format.Format.nAvgBytesPerSec = (DWORD)speed * format.Format.nBlockAlign;
    flags |= AUDCLNT_STREAMFLAGS_RATEADJUST;
  }

  if (Cvar_VariableIntegerValue("developer")) {
    REFERENCE_TIME period = 0, minimum = 0;
    if (SUCCEEDED(wa.client->GetDevicePeriod(&period, &minimum))) {
      Com_Printf("^5WASAPI buffer duration: %i.%i millisecons\n", (int)(period / 10000),
                 (int)((period + 500) / 1000 - ((period + 500) / 10000) * 10));
    }
  }

  hr = WinSnd_Refusal(WSND_WA_INITIALIZE);
  if (hr == S_OK) {
    // Both durations are 0, as shared event-driven mode requires. The engine chooses the buffer
    // size, which is why it is queried afterwards.
    hr = wa.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, &format.Format, nullptr);
  }
  if (FAILED(hr)) {
    Com_Printf("^3WASAPI: Initialize() failed\n");
    return false;
  }
  // An auto-reset event: one wait consumes one signal, so the thread sleeps until the next
  // request.
  wa.audioEvent = WinSnd_Refusal(WSND_WA_EVENT) ? nullptr : CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!wa.audioEvent) {
    Com_Printf("^3WASAPI: CreateEvent( hEvent ) failed\n");
    return false;
  }
  hr = WinSnd_Refusal(WSND_WA_BUFFER_SIZE);
  if (hr == S_OK) {
    hr = wa.client->GetBufferSize(&wa.bufferFrames);
  }
  if (FAILED(hr)) {
    Com_Printf("^3WASAPI: GetBufferSize() failed\n");
    return false;
  }
  Com_DPrintf("WASAPI buffer frame count: %i\n", (int)wa.bufferFrames);

  // Describes the ring to the mixers, using the format that was finally accepted and not the one
  // first asked for.
  dma.isfloat = isFloat ? 1 : 0;
  dma.buffer = ring;
  dma.speed = (int)format.Format.nSamplesPerSec;
  dma.submission_chunk = 1;
  dma.channels = channels;
  dma.samplebits = bits;

  const int blockAlign = format.Format.nBlockAlign;
  const int m = WASAPI_RingFrames((int)wa.bufferFrames, blockAlign);
  dma.fullsamples = m;
  // One wake-up can ask for a whole device buffer, so the ring must hold at least that much. 20000
  // frames of 4 bytes would get a ring of 16384 and are refused.
  if (m < (int)wa.bufferFrames) {
    Com_Printf("^3WASAPI: static sound buffer is too small\n");
    return false;
  }
  memset(ring, 0, sizeof(ring));
  wa.readPos.store(0);
  wa.frameBytes = blockAlign;
  wa.ringFrames = m;
  // Counts single samples, while fullsamples counts frames: 4096 stereo frames are 8192 samples.
  dma.samples = channels * m;

  hr = WinSnd_Refusal(WSND_WA_SET_EVENT);
  if (hr == S_OK) {
    // An event-driven stream needs its event before Start, which the feeding thread calls.
    hr = wa.client->SetEventHandle(wa.audioEvent);
  }
  if (FAILED(hr)) {
    Com_Printf("^3WASAPI: SetEventHandle() failed\n");
    return false;
  }
  hr = WinSnd_Refusal(WSND_WA_SERVICE);
  if (hr == S_OK) {
    hr = wa.client->GetService(__uuidof(IAudioRenderClient), (void **)&wa.render);
  }
  if (FAILED(hr)) {
    wa.render = nullptr;
    Com_Printf("^3WASAPI: GetService() failed\n");
    return false;
  }

  HANDLE started = WinSnd_Refusal(WSND_WA_STARTED_EVENT) ? nullptr : CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!started) {
    Com_Printf("^3WASAPI: CreateEvent( hInited ) failed\n");
    return false;
  }
  // 4 KB committed; the thread's stack reserve is the program's default
  wa.thread = WinSnd_Refusal(WSND_WA_THREAD)
                  ? nullptr : CreateThread(nullptr, 4096, WASAPI_MixerThread, started, 0, nullptr);
  if (!wa.thread) {
    // No thread exists to use the event, so it is closed here; WASAPI_Release does not know this
    // handle.
    CloseHandle(started);
    Com_Printf("^3WASAPI: CreateThread( hThread ) failed\n");
    return false;
  }
  // Ends on success and on failure, as the thread sets the event in both cases; the running flag
  // then tells which it was.
  WaitForSingleObject(started, INFINITE);
  CloseHandle(started);
  if (!wa.running.load()) {
    // the thread has ended; joined here so that no handle is left behind
    WaitForSingleObject(wa.thread, INFINITE);
    CloseHandle(wa.thread);
    wa.thread = nullptr;
    Com_Printf("^3WASAPI: mixer thread startup failed\n");
    return false;
  }
  return true;
}

bool WASAPI_Start(void) {
  if (WASAPI_Open()) {
    return true;
  }
  // A failed open has already joined its thread or never created one, so releasing is allowed. The
  // description in dma may be half filled by then and is wiped, with channels left at 1.
  WASAPI_Release();
  memset(&dma, 0, sizeof(dma));
  dma.channels = 1;
  return false;
}

void WASAPI_Stop(void) {
  // The order matters: the flag is cleared first so that the woken thread sees it, and the thread
  // is joined before anything it uses is released. If a notification has already ended the thread,
  // the wait returns at once and the handle is still closed.
  wa.running.store(0);
  if (wa.thread) {
    SetEvent(wa.audioEvent);
    WaitForSingleObject(wa.thread, INFINITE);
    CloseHandle(wa.thread);
    wa.thread = nullptr;
  }
  WASAPI_Release();
}
