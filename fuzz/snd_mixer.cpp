// Drives the sound calls the way module system calls and the client frame reach them,
// with any entity numbers, handles and floats, on the memory device in one of four
// formats, with the base mixer or each high-quality mixer, moving the device on,
// capturing video and muting in between.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "client/cl_avi.h"
#include "common/core/sys.h"
#include "fuzz/snd_fuzz.h"
#include "wavwriter.h"

namespace {

const memDeviceFormat_t kFormats[4] = {
    {2, 16, 22050, 4096}, {1, 8, 11025, 1024}, {2, 32, 48000, 16384}, {1, 16, 44100, 2048}};
const char *const kNames[] = {"sound/feedback/hit.wav", "sound/f/mono.wav", "sound/f/stereo.wav",
                              "sound/f/short.wav", "sound/f/missing.wav"};
// Music: 22 kHz stereo, 11 kHz 8-bit stereo, an empty file, and the sounds above.
const char *const kMusic[] = {"sound/f/music.wav", "sound/f/music8.wav", "sound/f/empty.wav",
                              "sound/f/mono.wav", "sound/f/short.wav", "sound/f/missing.wav"};
// The base mixer, then the high-quality one's mixer values (15 an unknown one set
// while sound runs).
const char *const kMixers[] = {"base", "10", "11", "20", "21", "30", "15"};
// No format matches -1, so the first input to get past the size checks starts sound, whatever g_hd
// holds.
int g_format = -1;
int g_hd = -1;  // whether the running start has the high-quality mixer
// Parallel to kNames and filled again by StartOn, because each start registers the sounds anew.
soundHandle_t g_handles[5];

void WriteSound(const char *name, const wavwriter::Spec &spec, const std::vector<int> &samples) {
  sndfuzz::WriteGameFile(name, wavwriter::Wav(spec, samples));
}

// Writes the sound files once per process. The specs are reused and changed on the way: low is
// mono for kNames[3] and becomes stereo only for kMusic[1]. "sound/f/missing.wav" is deliberately
// not written, so the absent-file path is exercised too.
bool Init() {
  sndfuzz::Init("1");
  Cvar_Get("dmaEX_StereoSeparation", "0.9", CVAR_ARCHIVE);
  wavwriter::Spec mono, stereo, low;
  stereo.channels = 2;
  low.rate = 11025;
  low.bits = 8;
  WriteSound(kNames[0], mono, wavwriter::Tone(mono, 900, 880, 0.5));
  WriteSound(kNames[1], mono, wavwriter::Ramp(mono, 3000, -30000, 20));
  WriteSound(kNames[2], stereo, wavwriter::Noise(stereo, 1700, 7, 0.9));
  WriteSound(kNames[3], low, wavwriter::Tone(low, 3, 440, 1.0));
  low.channels = 2;
  WriteSound(kMusic[0], stereo, wavwriter::Noise(stereo, 9000, 3, 0.5));
  WriteSound(kMusic[1], low, wavwriter::Ramp(low, 5000, 0, 1));
  WriteSound(kMusic[2], stereo, {});
  return true;
}

// Starts sound on the format, as the client does.
void StartOn(int format, bool hd) {
  // Set ahead of Start, so that the S_Init inside it already sees the choice.
  Cvar_Set("dmaHD_enable", hd ? "1" : "0");
  if (!sndfuzz::Start(kFormats[format])) {
    abort();
  }
  for (int i = 0; i < 5; i++) {
    g_handles[i] = S_RegisterSound(kNames[i], 0);
  }
  g_format = format;
  g_hd = hd;
}

// Decodes the input into call arguments. Past the end u8 gives 0 and at stays put, so a step cut
// short still gets all its arguments.
struct Reader {
  const uint8_t *data;
  size_t size, at;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  int32_t i32() {
    // Little-endian: bytes 1, 2, 0, 0 give 513.
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      v |= (uint32_t)u8() << (8 * i);
    }
    return (int32_t)v;
  }
  // Mostly numbers near the table's range, sometimes any 32-bit value.
  int entity() {
    const uint8_t kind = u8();
    // The 15-bit value wraps into 0 to 1099: bytes 0x04, 0x4C make 1100, which becomes 0.
    return kind & 0x80 ? i32() : (int)(int16_t)(((kind & 0x7f) << 8) | u8()) % 1100;
  }
  soundHandle_t handle() {
    const uint8_t kind = u8();
    // Lands from one below a registered handle to two above it. Kind 8 takes g_handles[3] with
    // offset 0; kind 0 gives g_handles[0] - 1.
    return kind & 0x80 ? i32() : g_handles[kind % 5] + (kind >> 3 & 3) - 1;
  }
  float f32() {
    const uint8_t kind = u8();
    if (kind & 0x80) {
      // Raw bits, so NaN, infinities and denormals come through as well.
      const uint32_t bits = (uint32_t)i32();
      float f;
      memcpy(&f, &bits, sizeof(f));
      return f;
    }
    // Multiples of 4 up to 65024 in size: kind 2 with byte 0xFF gives -1 * 2 * 4 = -8.
    return (float)((int)(int8_t)u8() * (kind & 0x7f)) * 4.0f;
  }
  void vec(vec3_t v) {
    for (int i = 0; i < 3; i++) {
      v[i] = f32();
    }
  }
};

// Volatile, so the compiler cannot drop the reads in TakeAudio.
volatile byte g_sink;

void TakeAudio(const byte *data, int bytes) {
  // whole samples, never more than the ring holds, and all of them readable
  const int sampleBytes = dma.samplebits / 8;
  if (bytes <= 0 || bytes % sampleBytes || bytes > dma.samples * sampleBytes) {
    abort();
  }
  byte x = 0;
  // A stride of 61 keeps this cheap; the last byte is read separately below, so both ends of the
  // block are touched.
  for (int i = 0; i < bytes; i += 61) {
    x ^= data[i];
  }
  g_sink = x ^ data[bytes - 1];
}

// Makes one sound call picked by the first byte. Two cases share a body where a call should come
// up twice as often.
void Step(Reader &r) {
  vec3_t a, b, axis[3];
  char text[32];
  switch (r.u8() % 21) {
    case 0: {
      const bool withOrigin = r.u8() & 1;
      // Read even when the origin is not passed, so the flag does not shift the bytes that follow.
      r.vec(a);
      const int ent = r.entity();
      const int channel = r.i32();
      S_PlaySound(withOrigin ? a : nullptr, ent, channel, r.handle());
      break;
    }
    case 1: {
      // Read before the call: C++ leaves the order of argument evaluation open, and two reads
      // inside one call could swap their bytes.
      const soundHandle_t h = r.handle();
      S_PlayLocalSound(h, r.i32());
      break;
    }
    case 2:
      S_ClearLoopingSounds(r.u8() & 1);
      break;
    case 3:
    case 4: {
      const bool real = r.u8() & 1;
      const int ent = r.entity();
      r.vec(a);
      r.vec(b);
      const soundHandle_t h = r.handle();
      real ? S_AddRealLoopSound(ent, a, b, h) : S_AddLoopSound(ent, a, b, h);
      break;
    }
    case 5:
      S_StopLoopingSound(r.entity());
      break;
    case 6: {
      const int ent = r.entity();
      r.vec(a);
      S_SetEntityPosition(ent, a);
      break;
    }
    case 7: {
      const int ent = r.entity();
      r.vec(a);
      for (vec3_t &row : axis) {
        r.vec(row);
      }
      S_Respatialize(ent, a, axis, r.u8());
      break;
    }
    case 8:
    case 9: {
      const int frames = r.u8() | r.u8() << 8;
      MemDevice_Play(frames, nullptr);
      S_Update((int)(int16_t)(r.u8() | r.u8() << 8));
      break;
    }
    case 10:
      S_StopAllSounds();
      break;
    case 11: {
      const uint8_t v = r.u8();
      CL_AviSetTestCapture(v & 1, TakeAudio);
      // Bit 0 switches capture and the rest is the rate: 61 means on at 30.
      Com_sprintf(text, sizeof(text), "%d", v >> 1);
      Cvar_Set("cl_aviFrameRate", text);
      break;
    }
    case 12: {
      const uint8_t v = r.u8();
      windowMinimized = v & 1;
      windowFocused = v >> 1 & 1;
      Cvar_Set("s_muteWhenMinimized", v & 4 ? "1" : "0");
      Cvar_Set("s_muteWhenUnfocused", v & 8 ? "1" : "0");
      break;
    }
    case 13: {
      static const char *const cvars[] = {"s_volume", "s_doppler", "s_mixAhead", "s_mixOffset",
                                          "s_testsound", "s_show", "dmaEX_StereoSeparation"};
      const char *name = cvars[r.u8() % 7];
      // The text may be "nan" or "inf", since f32 can return either.
      Com_sprintf(text, sizeof(text), "%g", r.f32());
      Cvar_Set(name, text);
      break;
    }
    case 14:
      S_RegisterSound(kNames[r.u8() % 5], 0);
      break;
    case 15:
      MemDevice_NoBuffer(r.u8() & 1);
      break;
    case 16:
      (r.u8() & 1) ? S_DisableSounds() : S_BeginRegistration();
      break;
    case 17:
      S_Update(r.i32());
      break;
    case 18: {
      // a raw block of any rate, width and channel count, its data within the input
      const int rate = r.u8() & 1 ? r.i32() : 1000 * (r.u8() + 1);
      const int width = r.u8() % 4;
      const int channels = r.u8() % 4;
      const size_t left = r.size - r.at;
      // Width or channels may be 0; the 1 avoids dividing by zero.
      const int frameBytes = width * channels > 0 ? width * channels : 1;
      const int samples = (int)(left / (size_t)frameBytes);
      // Gives 16-bit samples their alignment, which the input pointer may lack. It holds 4098
      // bytes, enough because longer inputs than 4096 are refused.
      static int16_t aligned[4096 / 2 + 1];
      memcpy(aligned, r.data + r.at, left);
      const float volume = (float)r.u8() / 255.0f;
      S_QueueRawSamples(samples, rate, width, channels, (const byte *)aligned, volume);
      // With 101 bytes left, width 2 and 2 channels, 25 samples are queued and 50 bytes skipped.
      r.at += (size_t)samples * frameBytes / 2;  // leave some input for later steps
      break;
    }
    case 19: {
      const uint8_t v = r.u8();
      if (v & 0x80) {
        S_StopBackgroundTrack();
      } else {
        // The two names are picked apart: v = 10 gives kMusic[4] and kMusic[1].
        S_PlayBackgroundTrack(v & 0x40 ? nullptr : kMusic[v % 6], v & 0x20 ? "" : kMusic[(v >> 3) % 6]);
      }
      break;
    }
    case 20:
      Com_sprintf(text, sizeof(text), "%g", (float)r.u8() / 200.0f);
      Cvar_Set("s_musicvolume", text);
      break;
  }
}

// Runs one step with drop errors caught. The read position lives in the caller's Reader, so after
// a drop the next step goes on behind the bytes already taken.
void RunStep(Reader &r) {
  // Static storage keeps its value across the jump back to sigsetjmp, unlike a local that may sit
  // in a register.
  static Reader *current;
  current = &r;
  Com_ResetErrorState();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    Step(*current);
  }
  errorRecoveryArmed = false;
  Com_ResetErrorState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  if (!ready || size < 1) {
    return 0;
  }
  // This limit must not exceed the copy buffer in case 18 of Step.
  if (size > 4096) {
    return 0;
  }
  const int format = data[0] % 4;
  // Byte 13 gives format 1 and mixer 3, which is "20".
  const int mixer = data[0] / 4 % 7;
  // Restarts only when the format changes or the base and high-quality mixers trade places;
  // between high-quality mixers the cvar below is enough.
  if (format != g_format || (mixer > 0) != (g_hd == 1)) {
    StartOn(format, mixer > 0);
  }
  if (mixer > 0) {
    Cvar_Set("dmaHD_mixer", kMixers[mixer]);
  }
  // every input starts from the same mixer state
  S_StopBackgroundTrack();
  for (const char *name : {"s_volume", "s_musicvolume", "s_doppler", "s_mixAhead", "s_mixOffset", "s_testsound",
                           "s_show", "s_muteWhenMinimized", "s_muteWhenUnfocused", "dmaEX_StereoSeparation"}) {
    Cvar_ForceReset(name);
  }
  // These are not cvars, so the loop above leaves them as the previous input set them.
  CL_AviSetTestCapture(false, nullptr);
  MemDevice_NoBuffer(false);
  windowMinimized = 0;
  windowFocused = 1;
  S_BeginRegistration();
  S_StopAllSounds();
  const vec3_t zero = {0, 0, 0};
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  S_Respatialize(0, zero, axis, 0);

  // Starts at 1, as byte 0 has already chosen format and mixer.
  Reader r{data, size, 1};
  // Ends because each step takes at least its selector byte.
  while (r.at < size) {
    RunStep(r);
  }
  // Moves the device on and updates once more, so what the last step queued also reaches the
  // mixer.
  MemDevice_Play(kFormats[format].frames / 2, nullptr);
  S_Update(16);
  return 0;
}
