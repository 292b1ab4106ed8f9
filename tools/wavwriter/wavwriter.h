// Writes RIFF WAV files: sample content (tones, impulses, ramps, noise) at 8 or 16
// bits, mono or stereo, any rate, with extra, odd-length or broken chunks on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavwriter {

// A chunk written between "fmt " and "data" (or after "data"): its id, its bytes and,
// when set, the length its header claims instead of the real one.
struct Chunk {
  std::string id;
  std::string data;
  int64_t claimedLength = -1;
};

struct Spec {
  int rate = 22050;
  int bits = 16;
  int channels = 1;
  int formatTag = 1;
  int fmtExtra = 0;             // bytes after the 16-byte format body (fmt chunks of 18, 40)
  int64_t fmtLength = -1;       // the fmt chunk's claimed length (-1: the real one)
  int64_t dataLength = -1;      // the data chunk's claimed length (-1: the real one)
  bool withFmt = true;
  bool withData = true;
  std::vector<Chunk> before;    // between "fmt " and "data"
  std::vector<Chunk> after;     // after "data"
};

// Interleaved samples in the file's own representation: -32768..32767 for 16 bits,
// 0..255 (128 silence) for 8 bits. Values outside are clamped.
std::string Encode(const Spec &spec, const std::vector<int> &samples);
// The whole file.
std::string Wav(const Spec &spec, const std::vector<int> &samples);
bool WriteFile(const std::string &path, const std::string &bytes);

// Sample content for frames frames at the format's rate, width and channels; amplitude
// is a fraction of full scale. Stereo frames carry the same value on both sides
// unless told otherwise.
std::vector<int> Tone(const Spec &spec, int frames, double hz, double amplitude);
std::vector<int> Impulse(const Spec &spec, int frames, int at, int value);
// Frame i carries start + i * step, the right side of a stereo frame its negation,
// so every sample tells its frame and side.
std::vector<int> Ramp(const Spec &spec, int frames, int start, int step);
std::vector<int> Noise(const Spec &spec, int frames, uint32_t seed, double amplitude);

}  // namespace wavwriter
