// The Windows sound output devices under Wine. With the test's ALSA default a null sink
// (the test's home holds the .asoundrc), Wine's DirectSound gives software buffers and
// its WASAPI a shared stream: each device starts at every rate, reports its format,
// plays what the mixer paints, keeps its cursor moving, survives restarts and
// activation changes and leaves nothing behind. Every creation step refused in turn
// gives its text and its fall-back. Without any device (a second run of this program,
// on an empty ALSA configuration) the start fails and the engine runs on silently.
#include <gtest/gtest.h>
#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "sound/snd_local.h"
#include "sound/snddma.h"
#include "tests/win32/win_test.h"
#include "tools/wavwriter/wavwriter.h"
#include "win32/sound/snd_win.h"

namespace {

std::string printed;
void Capture(const char *text) { printed += text; }

// What the engine printed while fn ran, without the developer lines' colour mark.
template <typename F>
std::string Printed(F &&fn) {
  printed.clear();
  Sys_SetPrintHook(Capture);
  fn();
  Sys_SetPrintHook(nullptr);
  std::string plain;
  for (size_t i = 0; i < printed.size(); i++) {
    if (printed.compare(i, 2, "^5") == 0) {
      i++;
      continue;
    }
    plain += printed[i];
  }
  return plain;
}

// Sound stopped and started again as the client starts it, and as "snd_restart" does:
// shutdown, start, begin registration.
std::string Restart() {
  return Printed([] {
    S_Shutdown();
    CL_SetSoundStarted(true);
    S_Init();
    CL_SetSoundRegistered(true);
    S_BeginRegistration();
  });
}

std::string Exec(const char *command) {
  return Printed([command] { Cmd_ExecuteString(command); });
}

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The refused steps and how often each was asked.
unsigned long long refused;
long refusalCode = E_FAIL;
int asked[WSND_STEP_COUNT];
long Refuse(winSoundStep_t step) {
  asked[step]++;
  return (refused >> step) & 1 ? refusalCode : 0;
}
void RefuseSteps(std::initializer_list<winSoundStep_t> steps, long code = E_FAIL) {
  refused = 0;
  for (winSoundStep_t s : steps) {
    refused |= 1ull << s;
  }
  refusalCode = code;
  memset(asked, 0, sizeof(asked));
  WinSnd_SetTestRefusal(Refuse);
}

// Threads of this process (the feeding thread is ours; the audio system has its own).
int ThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  int n = 0;
  for (BOOL ok = Thread32First(snap, &entry); ok; ok = Thread32Next(snap, &entry)) {
    n += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snap);
  return n;
}

// Open kernel handles, found by asking after each small handle value (the process
// handle count is not kept by every system).
// The thread count once the audio system's own threads have ended (they may take a
// moment after their objects are released).
int ThreadsSettle(int want) {
  int n = ThreadCount();
  for (int i = 0; i < 100 && n != want; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadCount();
  }
  return n;
}

int HandleCount() {
  int n = 0;
  for (uintptr_t h = 4; h < 0x4000; h += 4) {
    DWORD flags;
    n += GetHandleInformation((HANDLE)h, &flags) != 0;
  }
  return n;
}

// The channel playing the sound, once a paint has given it its start.
const soundChannel_t *Playing(soundHandle_t h) {
  for (const soundChannel_t &ch : s_channels) {
    if (ch.thesfx == &s_knownSfx[h] && ch.startSample != START_SAMPLE_NEXT_MIX) {
      return &ch;
    }
  }
  return nullptr;
}

// The sample a local sound's 16-bit sample becomes in the ring: scaled by its volume
// (127) and "s_volume" 0.8 (204), painted, shifted back down and clipped.
int Out16(int sample) {
  const int painted = (sample * 127 * 204) >> 8;
  const int v = painted >> 8;
  return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

// Sample index of the ring as samples of its format, as an int16 or the float's bits
double RingSample(int index) {
  if (dma.samplebits == 32) {
    return reinterpret_cast<const float *>(dma.buffer)[index];
  }
  return reinterpret_cast<const int16_t *>(dma.buffer)[index];
}

double Expected(int sample) {
  if (dma.samplebits == 32) {
    int v = Out16(sample);
    v = v < -32767 ? -32767 : v;
    return (float)v * (1.0f / 32767.0f);
  }
  return Out16(sample);
}

// How far the play position moves (frames) in about ms milliseconds of updates; on a
// busy machine it waits up to two seconds for the first move.
int64_t Moved(int ms) {
  int64_t moved = 0;
  int last = SNDDMA_GetPosition() / dma.channels;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(ms);
  const auto latest = start + std::chrono::seconds(2);
  for (auto now = start; now < until || (moved == 0 && now < latest);
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    S_Update(5);
    if (dma.fullsamples <= 0) {
      return moved;
    }
    const int pos = SNDDMA_GetPosition() / dma.channels;
    moved += (pos - last + dma.fullsamples) % dma.fullsamples;
    last = pos;
  }
  return moved;
}

class WinSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool once;
    if (!once) {
      once = true;
      Cvar_Get("com_hunkMegs", "64", CVAR_ARCHIVE | CVAR_LATCH);
      Com_InitHunkMemory();
      Cvar_Set("dmaHD_enable", "0");  // the base mixer, whose output the tests compute
      WNDCLASSA wc;
      memset(&wc, 0, sizeof(wc));
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "dvsoundtest";
      RegisterClassA(&wc);
      window = CreateWindowExA(0, "dvsoundtest", "sound", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                               nullptr, nullptr, wc.hInstance, nullptr);
      SNDDMA_SetGameWindow(window);
    }
  }
  // WASAPI at every rate: the rate adjustment of Windows 10 (the first test also takes
  // the system's own answer)
  void SetUp() override { WinSnd_SetTestWindowsMajor(10); }
  void TearDown() override {
    WinSnd_SetTestRefusal(nullptr);
    WinSnd_SetTestWindowsMajor(0);
    WASAPI_SetTestOfferedFormat(nullptr);
    windowFocused = 1;
    windowMinimized = 0;
    Cvar_Set("developer", "0");
    Cvar_Set("s_khz", "22");
  }
  // Starts sound on the driver at the rate; true when it runs on that driver.
  static std::string Start(const char *driver, const char *khz = "22") {
    Cvar_Set("s_driver", driver);
    Cvar_Set("s_khz", khz);
    return Restart();
  }
  static HWND window;
};
HWND WinSound::window;

const char *Using(const char *driver) {
  return Y_stricmp(driver, "wasapi") ? "Using DirectSound subsystem\n" : "Using WASAPI subsystem\n";
}

// Both devices at the four rates: DirectSound in 16-bit stereo with a 64 KB buffer, and
// WASAPI, whose shared mode takes the desired 16-bit stereo at each rate here, with a
// ring of eight device buffers within 64 KB. Each reports its format in "s_info" and
// its cursor moves on. (A stream that offers another rate: the offered-format test.)
TEST_F(WinSound, EachDeviceStartsAtEveryRateAndReportsItsFormat) {
  WinSnd_SetTestWindowsMajor(0);  // the system's own answer (Wine's prefix says Windows 7)
  const struct {
    const char *driver, *khz;
    int rate;
    const char *device;
  } rows[] = {{"dsound", "11", 11025, "dsound"},  {"dsound", "22", 22050, "dsound"},
              {"dsound", "44", 44100, "dsound"},  {"nonsense", "48", 48000, "dsound"},
              {"wasapi", "11", 11025, "wasapi"},  {"WASAPI", "22", 22050, "wasapi"},
              {"wasapi", "44", 44100, "wasapi"},  {"wasapi", "48", 48000, "wasapi"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.driver) + " " + r.khz);
    Cvar_Set("developer", "1");
    const std::string out = Start(r.driver, r.khz);
    ASSERT_TRUE(Has(out, "Sound initialization successful.\n")) << out;
    EXPECT_TRUE(Has(out, Using(r.device))) << out;
    EXPECT_EQ(dma.speed, r.rate);
    EXPECT_EQ(dma.samples & (dma.samples - 1), 0);
    EXPECT_EQ(dma.fullsamples * dma.channels, dma.samples);
    EXPECT_EQ(dma.submission_chunk, 1);
    if (Y_stricmp(r.device, "wasapi")) {
      // Wine has no hardware buffers
      EXPECT_TRUE(Has(out, "Initializing DirectSound\nok\n...setting DSSCL_PRIORITY coop level: ok\n"
                           "...creating secondary buffer: forced to software.  ok\n")) << out;
      EXPECT_EQ(dma.channels, 2);
      EXPECT_EQ(dma.samplebits, 16);
      EXPECT_EQ(dma.isfloat, 0);
      EXPECT_EQ(dma.samples, 32768);
      EXPECT_EQ(dma.fullsamples, 16384);
    } else {
      EXPECT_FALSE(Has(out, "Initializing DirectSound")) << out;
      EXPECT_TRUE(Has(out, "WASAPI buffer frame count: ")) << out;
      EXPECT_TRUE(Has(out, "WASAPI buffer duration: 10.0 millisecons\n")) << out;
      EXPECT_FALSE(Has(out, "WASAPI resample from")) << out;
      EXPECT_TRUE(Has(out, "WASAPI stream latency: ")) << out;
      // the ring: eight device buffers or more, unless that passes 64 KB
      const size_t at = out.find("WASAPI buffer frame count: ");
      ASSERT_NE(at, std::string::npos);
      const int bufferFrames = atoi(out.c_str() + at + 27);
      const int frameBytes = dma.channels * dma.samplebits / 8;
      EXPECT_GE(dma.fullsamples, bufferFrames);
      EXPECT_TRUE(dma.fullsamples >= 8 * bufferFrames || dma.fullsamples * frameBytes == 65536)
          << bufferFrames;
      EXPECT_LE(dma.fullsamples * frameBytes, 65536);
      EXPECT_EQ(dma.isfloat, dma.samplebits == 32);
    }
    char line[64];
    const std::string info = Exec("s_info");
    snprintf(line, sizeof(line), "%5d speed\n", r.rate);
    EXPECT_TRUE(Has(info, line)) << info;
    snprintf(line, sizeof(line), "%5d samplebits (%s)\n", dma.samplebits, dma.isfloat ? "float" : "int");
    EXPECT_TRUE(Has(info, line)) << info;
    snprintf(line, sizeof(line), "%5d channels\n", dma.channels);
    EXPECT_TRUE(Has(info, line)) << info;
    EXPECT_TRUE(Has(info, Using(r.device))) << info;
    EXPECT_GT(Moved(120), 0);
  }
  WinSnd_SetTestWindowsMajor(0);
  const cvar_t *var = Cvar_FindVar("s_driver");
  ASSERT_NE(var, nullptr);
  EXPECT_STREQ(var->resetString, WinSnd_WindowsMajor() > 6 ? "wasapi" : "dsound");
  EXPECT_TRUE(Has(var->description, " dsound - DirectSound\n wasapi - WASAPI\n"));
}

// A sound written at the output rate plays on channels the test follows: after the
// first paint the ring holds its samples from the channel's start on, scaled as the
// memory device's tests compute them, then silence; and the device plays on.
TEST_F(WinSound, APlayedSoundReachesTheRingAsTheMixerPaintsIt) {
  WAVEFORMATEXTENSIBLE mix;  // the shared mode's own float format, as Windows offers it
  memset(&mix, 0, sizeof(mix));
  mix.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  mix.Format.nChannels = 2;
  mix.Format.wBitsPerSample = 32;
  mix.Format.nBlockAlign = 8;
  mix.Format.nSamplesPerSec = 48000;
  mix.Format.nAvgBytesPerSec = 48000 * 8;
  mix.Format.cbSize = 22;
  mix.Samples.wValidBitsPerSample = 32;
  mix.dwChannelMask = 3;
  mix.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  const struct {
    const char *driver, *khz;
    bool offerFloat;
  } rows[] = {{"dsound", "22", false}, {"dsound", "48", false}, {"wasapi", "22", false},
              {"wasapi", "48", false}, {"wasapi", "48", true},  {"wasapi", "22", true}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.driver) + " " + r.khz + (r.offerFloat ? " float" : ""));
    WASAPI_SetTestOfferedFormat(r.offerFloat ? &mix.Format : nullptr);
    const std::string out = Start(r.driver, r.khz);
    EXPECT_EQ(dma.samplebits, r.offerFloat ? 32 : 16);
    ASSERT_TRUE(Has(out, Using(r.driver))) << out;
    wavwriter::Spec spec;
    spec.rate = dma.speed;  // no resampling at load
    std::vector<int> noise = wavwriter::Noise(spec, 3000, 7, 0.8);
    noise[0] = 20000;
    const std::string name = std::string("sound/win/noise") + r.khz + ".wav";
    const std::string wav = wavwriter::Wav(spec, noise);
    ASSERT_TRUE(FS_WriteFile(name.c_str(), wav.data(), (int)wav.size()));
    const soundHandle_t h = S_RegisterSound(name.c_str(), 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(s_knownSfx[h].soundLength, 3000);
    S_StartLocalSound(h, 0);
    const soundChannel_t *ch = nullptr;
    for (int i = 0; i < 200 && !ch; i++) {  // the first update once the cursor moved
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      S_Update(2);
      ch = Playing(h);
    }
    ASSERT_NE(ch, nullptr);
    ASSERT_GE(s_paintedtime - ch->startSample, 3100);
    SNDDMA_BeginPainting();
    ASSERT_NE(dma.buffer, nullptr);
    for (int k = 0; k < 3100; k++) {
      const int at = (int)(((int64_t)(ch->startSample + k) * dma.channels) % dma.samples);
      const double want = k < 3000 ? Expected(noise[k]) : 0;
      ASSERT_EQ(RingSample(at), want) << k;
      if (dma.channels == 2) {
        ASSERT_EQ(RingSample(at + 1), want) << k;
      }
    }
    SNDDMA_FinishPainting();
    EXPECT_GT(Moved(100), 0);
  }
}

// Activation, loss of focus, a changed default device and a device that leaves and
// comes back, then repeated sound restarts: each device keeps playing.
TEST_F(WinSound, EachDeviceSurvivesRestartsAndActivationChanges) {
  for (const char *driver : {"dsound", "wasapi"}) {
    SCOPED_TRACE(driver);
    ASSERT_TRUE(Has(Start(driver), Using(driver)));
    SNDDMA_Activate();
    windowFocused = 0;  // muted: painting goes to the mute buffer
    EXPECT_GT(Moved(50), 0);
    windowFocused = 1;
    SNDDMA_Activate();
    EXPECT_GT(Moved(50), 0);
    if (!Y_stricmp(driver, "wasapi")) {
      Cvar_Set("developer", "1");
      IMMNotificationClient *notify = WASAPI_NotificationClient();
      notify->OnDefaultDeviceChanged(eCapture, eMultimedia, L"other");  // not ours
      EXPECT_FALSE(WASAPI_RestartRequested());
      notify->OnDefaultDeviceChanged(eRender, eMultimedia, L"other");
      std::string out = Printed([] { SNDDMA_GetPosition(); });
      EXPECT_TRUE(Has(out, "WASAPI: restart due to device configuration changes\n")) << out;
      EXPECT_TRUE(WASAPI_Running());
      EXPECT_GT(Moved(50), 0);
      // the device leaves: the thread stops at its next wake-up, no restart asked
      notify->OnDeviceStateChanged(WASAPI_DeviceId(), DEVICE_STATE_UNPLUGGED);
      for (int i = 0; i < 100 && WASAPI_Running(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_FALSE(WASAPI_Running());
      EXPECT_FALSE(WASAPI_RestartRequested());
      SNDDMA_Activate();  // the next activation asks for one
      out = Printed([] { SNDDMA_GetPosition(); });
      EXPECT_TRUE(Has(out, "WASAPI: restart due to device configuration changes\n")) << out;
      EXPECT_TRUE(WASAPI_Running());
      // a device that comes back asks for one itself
      notify->OnDeviceStateChanged(WASAPI_DeviceId(), DEVICE_STATE_ACTIVE);
      EXPECT_TRUE(WASAPI_RestartRequested());
      SNDDMA_GetPosition();
      EXPECT_TRUE(WASAPI_Running());
      Cvar_Set("developer", "0");
      // the notification client answers for itself only and is never freed
      void *out2 = nullptr;
      EXPECT_EQ(notify->QueryInterface(__uuidof(IMMNotificationClient), &out2), S_OK);
      EXPECT_EQ(out2, notify);
      notify->Release();
      EXPECT_EQ(notify->QueryInterface(__uuidof(IMMDevice), &out2), E_NOINTERFACE);
      EXPECT_EQ(out2, nullptr);
    }
    for (int i = 0; i < 3; i++) {
      ASSERT_TRUE(Has(Restart(), Using(driver)));
    }
    EXPECT_GT(Moved(60), 0);
  }
}

// Start and stop many times: neither threads nor handles pile up.
TEST_F(WinSound, ShutdownLeavesNothingBehind) {
  for (const char *driver : {"dsound", "wasapi"}) {
    SCOPED_TRACE(driver);
    Start(driver);
    Moved(20);
    S_Shutdown();
    const int threads = ThreadCount(), handles = HandleCount();
    for (int i = 0; i < 8; i++) {
      ASSERT_TRUE(Has(Start(driver), Using(driver)));
      S_Update(16);
      S_Shutdown();
    }
    EXPECT_EQ(ThreadsSettle(threads), threads);
    EXPECT_EQ(HandleCount(), handles);
    EXPECT_EQ(dma.buffer, nullptr);
    EXPECT_EQ(dma.samples, 0);
  }
}

// Each creation step refused in turn. WASAPI's steps fall back to DirectSound in the
// same start; DirectSound's give "failed" (the older object standing in for the
// DirectSound 8 one, software for hardware) or their own texts, and sound stays off.
TEST_F(WinSound, EveryRefusedStepGivesItsTextAndFallsBack) {
  const struct {
    const char *driver;
    std::initializer_list<winSoundStep_t> steps;
    const char *text;
    bool starts;  // on DirectSound
  } rows[] = {
      {"dsound", {WSND_COM_INIT}, "Sound initialization failed.\n", false},
      {"dsound", {WSND_DS8_CREATE}, "Initializing DirectSound\nok\n", true},
      {"dsound", {WSND_DS8_CREATE, WSND_DS_CREATE}, "Initializing DirectSound\nfailed\n", false},
      {"dsound", {WSND_DS_INITIALIZE}, "ok\n...setting DSSCL_PRIORITY coop level: failed\n", false},
      {"dsound", {WSND_DS_COOPERATIVE}, "...setting DSSCL_PRIORITY coop level: failed\n", false},
      {"dsound", {WSND_DS_HARDWARE_BUFFER}, "forced to software.  ok\n", true},
      {"dsound", {WSND_DS_HARDWARE_BUFFER, WSND_DS_SOFTWARE_BUFFER},
       "...creating secondary buffer: failed\n", false},
      {"dsound", {WSND_DS_PLAY}, "*** Looped sound play failed ***\n", false},
      {"dsound", {WSND_DS_GETCAPS}, "*** GetCaps failed ***\n", false},
      {"wasapi", {WSND_WA_ENUMERATOR}, "^3WASAPI: CoCreateInstance() failed\n", true},
      {"wasapi", {WSND_WA_REGISTER}, "^3WASAPI: RegisterEndpointNotificationCallback() failed\n", true},
      {"wasapi", {WSND_WA_ENDPOINT}, "^3WASAPI: GetDefaultAudioEndpoint() failed\n", true},
      {"wasapi", {WSND_WA_ACTIVATE}, "^3WASAPI: audio client activation failed\n", true},
      {"wasapi", {WSND_WA_FORMAT}, "^3WASAPI: desired format is not supported\n", true},
      {"wasapi", {WSND_WA_INITIALIZE}, "^3WASAPI: Initialize() failed\n", true},
      {"wasapi", {WSND_WA_EVENT}, "^3WASAPI: CreateEvent( hEvent ) failed\n", true},
      {"wasapi", {WSND_WA_BUFFER_SIZE}, "^3WASAPI: GetBufferSize() failed\n", true},
      {"wasapi", {WSND_WA_SET_EVENT}, "^3WASAPI: SetEventHandle() failed\n", true},
      {"wasapi", {WSND_WA_SERVICE}, "^3WASAPI: GetService() failed\n", true},
      {"wasapi", {WSND_WA_STARTED_EVENT}, "^3WASAPI: CreateEvent( hInited ) failed\n", true},
      {"wasapi", {WSND_WA_THREAD}, "^3WASAPI: CreateThread( hThread ) failed\n", true},
      {"wasapi", {WSND_WA_PRIORITY},
       "^3WASAPI: thread priority setup failed\n^3WASAPI: mixer thread startup failed\n", true},
      {"wasapi", {WSND_WA_LATENCY},
       "^3WASAPI: GetStreamLatency() failed\n^3WASAPI: mixer thread startup failed\n", true},
      {"wasapi", {WSND_WA_PREFILL_GET},
       "^3WASAPI GetBuffer failed\n^3WASAPI: mixer thread startup failed\n", true},
      {"wasapi", {WSND_WA_PREFILL_RELEASE},
       "^3WASAPI ReleaseBuffer failed\n^3WASAPI: mixer thread startup failed\n", true},
      {"wasapi", {WSND_WA_PLAY},
       "^3WASAPI playback start failed\n^3WASAPI: mixer thread startup failed\n", true},
      {"wasapi", {WSND_WA_INITIALIZE, WSND_DS_GETCAPS}, "*** GetCaps failed ***\n", false},
  };
  const int threads = ThreadCount();
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.driver) + " " + r.text);
    S_Shutdown();
    Cvar_Set("developer", "1");
    RefuseSteps(r.steps);
    const std::string out = Start(r.driver);
    WinSnd_SetTestRefusal(nullptr);
    for (winSoundStep_t s : r.steps) {
      EXPECT_EQ(asked[s], 1) << s;
    }
    EXPECT_TRUE(Has(out, r.text)) << out;
    if (r.starts) {
      EXPECT_TRUE(Has(out, "Using DirectSound subsystem\n")) << out;
      EXPECT_TRUE(Has(out, "Sound initialization successful.\n")) << out;
      EXPECT_FALSE(Has(out, "Using WASAPI")) << out;
    } else {
      // the device's own failure path, except for COM, which fails before any device
      const bool com = *r.steps.begin() == WSND_COM_INIT;
      EXPECT_EQ(Has(out, "Failed\nSound initialization failed.\n"), !com) << out;
      EXPECT_EQ(Has(out, "Initializing DirectSound\n"), !com) << out;
      EXPECT_EQ(dma.channels, 1);
      EXPECT_EQ(dma.buffer, nullptr);
      S_Update(16);  // no device: nothing happens
    }
  }
  // the failed starts left no thread running
  S_Shutdown();
  EXPECT_EQ(ThreadsSettle(threads), threads);
}

// COM started on the main thread already (by the window layer, say) serves as well;
// sound's stop leaves it started.
TEST_F(WinSound, ComStartedBeforeServesAsWell) {
  S_Shutdown();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_TRUE(Has(Start("wasapi"), Using("wasapi")));
  EXPECT_TRUE(Has(Restart(), Using("wasapi")));
  S_Shutdown();
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // still ours
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);  // and balanced
  CoUninitialize();
}

// The format the shared mode offers in place of the desired one: channel counts and
// sample types are checked; a different rate is adjusted on Windows 10 and refused on
// older systems, where DirectSound takes over.
TEST_F(WinSound, TheOfferedFormatIsCheckedAndItsRateAdjusted) {
  auto format = [](WORD tag, int channels, int bits, int rate, const GUID *sub = nullptr) {
    WAVEFORMATEXTENSIBLE f;
    memset(&f, 0, sizeof(f));
    f.Format.wFormatTag = sub ? WAVE_FORMAT_EXTENSIBLE : tag;
    f.Format.nChannels = (WORD)channels;
    f.Format.wBitsPerSample = (WORD)bits;
    f.Format.nBlockAlign = (WORD)(channels * bits / 8);
    f.Format.nSamplesPerSec = (DWORD)rate;
    f.Format.nAvgBytesPerSec = (DWORD)(rate * channels * bits / 8);
    if (sub) {
      f.Format.cbSize = 22;
      f.Samples.wValidBitsPerSample = (WORD)bits;
      f.dwChannelMask = channels == 2 ? 3 : 4;
      f.SubFormat = *sub;
    }
    return f;
  };
  const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM, flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  const struct {
    WAVEFORMATEXTENSIBLE offered;
    int major;
    const char *text;  // of a refused format; null: WASAPI plays it
  } rows[] = {
      {format(0, 6, 32, 48000, &flt), 10, "^3WASAPI: unsupported channel count 6\n"},
      {format(WAVE_FORMAT_PCM, 2, 24, 48000), 10, "^3WASAPI: unsupported sample count 24\n"},
      {format(WAVE_FORMAT_IEEE_FLOAT, 2, 16, 48000), 10,
       "^3WASAPI: unsupported format for 16-bit samples\n"},
      {format(0, 2, 32, 48000, &pcm), 10, "^3WASAPI: unsupported format for 32-bit samples\n"},
      {format(0, 2, 32, 48000, &flt), 6, ""},
      {format(0, 2, 32, 48000, &flt), 10, nullptr},
      {format(WAVE_FORMAT_IEEE_FLOAT, 2, 32, 48000), 10, nullptr},
      {format(0, 2, 16, 22050, &pcm), 10, nullptr},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.offered.Format.nChannels) + " x " +
                 std::to_string(r.offered.Format.wBitsPerSample) + " on " + std::to_string(r.major));
    WASAPI_SetTestOfferedFormat(&r.offered.Format);
    WinSnd_SetTestWindowsMajor(r.major);
    Cvar_Set("developer", "1");
    const std::string out = Start("wasapi", "22");
    if (r.text) {
      EXPECT_TRUE(Has(out, r.text)) << out;
      EXPECT_TRUE(Has(out, "Initializing DirectSound\n")) << out;
      EXPECT_TRUE(Has(out, "Using DirectSound subsystem\n")) << out;
      continue;
    }
    ASSERT_TRUE(Has(out, "Using WASAPI subsystem\n")) << out;
    EXPECT_EQ(dma.speed, 22050);
    EXPECT_EQ(dma.channels, r.offered.Format.nChannels);
    EXPECT_EQ(dma.samplebits, r.offered.Format.wBitsPerSample);
    EXPECT_EQ(dma.isfloat, r.offered.Format.wBitsPerSample == 32);
    EXPECT_EQ(Has(out, "WASAPI resample from 22050Hz to 48000Hz\n"),
              r.offered.Format.nSamplesPerSec == 48000) << out;
    EXPECT_GT(Moved(60), 0);
  }
}

// The ring: a power of two of at least eight device buffers, halved until it fits the
// 64 KB block; the start refuses one below a device buffer.
TEST_F(WinSound, TheRingHoldsEightDeviceBuffersWithin64K) {
  const struct {
    int frames, align, ring;
  } rows[] = {{1056, 4, 16384}, {1056, 8, 8192}, {480, 8, 4096}, {480, 4, 4096},
              {1024, 4, 8192},  {1025, 4, 16384}, {2048, 4, 16384}, {16384, 4, 16384},
              {16385, 4, 16384}, {0, 4, 1},       {441, 2, 4096}};
  for (const auto &r : rows) {
    EXPECT_EQ(WASAPI_RingFrames(r.frames, r.align), r.ring) << r.frames << " x " << r.align;
  }
}

// Lock errors while painting on DirectSound: a lost buffer is restored and locked again,
// three attempts in all, after which the paint is skipped; any other error names itself
// and ends the sound system.
TEST_F(WinSound, LockErrorsWhilePaintingOnDirectSound) {
  ASSERT_TRUE(Has(Start("dsound"), Using("dsound")));
  RefuseSteps({WSND_DS_LOCK}, DSERR_BUFFERLOST);
  SNDDMA_BeginPainting();
  EXPECT_EQ(asked[WSND_DS_LOCK], 3);
  EXPECT_EQ(dma.buffer, nullptr);
  SNDDMA_FinishPainting();
  Moved(30);  // the paints are skipped
  EXPECT_TRUE(s_soundStarted);
  WinSnd_SetTestRefusal(nullptr);
  SNDDMA_BeginPainting();
  EXPECT_NE(dma.buffer, nullptr);
  SNDDMA_FinishPainting();

  const struct {
    long code;
    const char *name;
  } rows[] = {{DSERR_INVALIDCALL, "DSERR_INVALIDCALLS"},
              {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
              {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
              {E_FAIL, "unknown"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(Has(Start("dsound"), Using("dsound")));
    Moved(20);
    RefuseSteps({WSND_DS_LOCK}, r.code);
    const std::string out = Printed([] {
      for (int i = 0; i < 20 && s_soundStarted; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        S_Update(5);
      }
    });
    EXPECT_EQ(asked[WSND_DS_LOCK], 1);
    EXPECT_TRUE(Has(out, std::string("SNDDMA_BeginPainting: Lock failed with error '") + r.name +
                             "'\n")) << out;
    EXPECT_FALSE(s_soundStarted);
    WinSnd_SetTestRefusal(nullptr);
    S_Update(16);
    EXPECT_EQ(Exec("s_info"), "");  // the table is empty
  }
}

// An activation whose cooperative level is refused stops the DirectSound device; the
// mixer runs on without one.
TEST_F(WinSound, ARefusedCooperativeLevelAtActivationLeavesTheMixerRunning) {
  ASSERT_TRUE(Has(Start("dsound"), Using("dsound")));
  RefuseSteps({WSND_DS_COOPERATIVE});
  const std::string out = Printed([] { SNDDMA_Activate(); });
  EXPECT_TRUE(Has(out, "sound SetCooperativeLevel failed\n")) << out;
  EXPECT_EQ(dma.buffer, nullptr);
  WinSnd_SetTestRefusal(nullptr);
  for (int i = 0; i < 5; i++) {
    S_Update(16);
  }
  EXPECT_EQ(SNDDMA_GetPosition(), 0);
  SNDDMA_Activate();  // no device: nothing to do
  ASSERT_TRUE(Has(Restart(), Using("dsound")));
}

// A WASAPI restart that fails leaves sound silent, the clock at 0, until sound is
// restarted.
TEST_F(WinSound, AFailedWasapiRestartLeavesSoundSilentUntilTheNextStart) {
  ASSERT_TRUE(Has(Start("wasapi"), Using("wasapi")));
  RefuseSteps({WSND_WA_ENDPOINT});
  WASAPI_RequestRestart(true);
  const std::string out = Printed([] { EXPECT_EQ(SNDDMA_GetPosition(), 0); });
  EXPECT_TRUE(Has(out, "^3WASAPI: GetDefaultAudioEndpoint() failed\n")) << out;
  WinSnd_SetTestRefusal(nullptr);
  EXPECT_EQ(dma.channels, 1);
  EXPECT_EQ(dma.buffer, nullptr);
  EXPECT_FALSE(WASAPI_RestartRequested());
  for (int i = 0; i < 5; i++) {
    S_Update(16);
  }
  SNDDMA_Activate();
  EXPECT_EQ(SNDDMA_GetPosition(), 0);
  ASSERT_TRUE(Has(Restart(), Using("wasapi")));
  EXPECT_GT(Moved(50), 0);
}

// Run with an empty ALSA configuration: Wine finds no audio device.
TEST(WinSoundNoDevice, TheStartFailsWithTheTextsAndTheEngineRunsOnSilently) {
  Cvar_Get("com_hunkMegs", "64", CVAR_ARCHIVE | CVAR_LATCH);
  Com_InitHunkMemory();
  Cvar_Set("dmaHD_enable", "0");
  Cvar_Set("s_driver", "wasapi");
  Cvar_Set("developer", "1");
  const std::string out = Restart();
  EXPECT_TRUE(Has(out, "^3WASAPI: GetDefaultAudioEndpoint() failed\n")) << out;
  EXPECT_TRUE(Has(out, "Initializing DirectSound\n")) << out;
  EXPECT_TRUE(Has(out, "failed\nShutting down sound system\n")) << out;
  EXPECT_TRUE(Has(out, "Failed\nSound initialization failed.\n")) << out;
  EXPECT_FALSE(s_soundStarted);
  EXPECT_EQ(dma.channels, 1);
  EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", 0), 0);
  const vec3_t origin = {0, 0, 0};
  S_PlaySound(origin, 0, 0, 1);
  S_Update(16);
  EXPECT_EQ(Exec("s_info"), "");
  Cvar_Set("s_driver", "dsound");
  const std::string again = Restart();
  EXPECT_TRUE(Has(again, "Initializing DirectSound\n")) << again;
  EXPECT_TRUE(Has(again, "Sound initialization failed.\n")) << again;
  S_Shutdown();
}

}  // namespace
