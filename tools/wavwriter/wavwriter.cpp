/*
 * Builds WAV files in memory from a Spec and a list of integer samples, then stores them on disk.
 * The content generators return interleaved samples, Wav encodes them and wraps them in chunks,
 * and WriteFile saves the bytes. The same Spec has to go to the generator and to Wav, because
 * width and channel count decide both the sample values and the frame layout.
 */
#include "wavwriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace wavwriter {
namespace {

void Le16(std::string &out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Le32(std::string &out, uint32_t v) {
  Le16(out, v & 0xffff);
  Le16(out, v >> 16);
}

// A claimed length of 0 or more goes into the header in place of the real one. The pad byte
// follows the real size and is not counted: three bytes of data give a length of 3 and occupy four
// bytes.
void PutChunk(std::string &out, const std::string &id, const std::string &data, int64_t claimed) {
  out += id.substr(0, 4);
  out.append(4 - std::min<size_t>(4, id.size()), ' ');
  Le32(out, static_cast<uint32_t>(claimed >= 0 ? claimed : static_cast<int64_t>(data.size())));
  out += data;
  if (data.size() & 1) {
    out.push_back('\0');  // pad to an even length
  }
}

int FullScale(const Spec &spec) { return spec.bits == 8 ? 127 : 32767; }
int Silence(const Spec &spec) { return spec.bits == 8 ? 128 : 0; }

}  // namespace

std::string Encode(const Spec &spec, const std::vector<int> &samples) {
  std::string out;
  for (int v : samples) {
    if (spec.bits == 8) {
      out.push_back(static_cast<char>(std::clamp(v, 0, 255)));
    } else {
      Le16(out, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767))));
    }
  }
  return out;
}

std::string Wav(const Spec &spec, const std::vector<int> &samples) {
  std::string body = "WAVE";
  if (spec.withFmt) {
    std::string fmt;
    const int block = spec.channels * spec.bits / 8;
    Le16(fmt, static_cast<uint32_t>(spec.formatTag));
    Le16(fmt, static_cast<uint32_t>(spec.channels));
    Le32(fmt, static_cast<uint32_t>(spec.rate));
    Le32(fmt, static_cast<uint32_t>(spec.rate * block));
    Le16(fmt, static_cast<uint32_t>(block));
    Le16(fmt, static_cast<uint32_t>(spec.bits));
    // A fmtExtra of 24 makes a 40-byte body whose size field holds 22. A single extra byte has no
    // room for that field and is written as a plain zero.
    if (spec.fmtExtra >= 2) {
      Le16(fmt, static_cast<uint32_t>(spec.fmtExtra - 2));  // the extension's size field
      fmt.append(spec.fmtExtra - 2, '\0');
    } else {
      fmt.append(spec.fmtExtra, '\0');
    }
    PutChunk(body, "fmt ", fmt, spec.fmtLength);
  }
  for (const Chunk &c : spec.before) {
    PutChunk(body, c.id, c.data, c.claimedLength);
  }
  if (spec.withData) {
    PutChunk(body, "data", Encode(spec, samples), spec.dataLength);
  }
  for (const Chunk &c : spec.after) {
    PutChunk(body, c.id, c.data, c.claimedLength);
  }
  std::string out = "RIFF";
  // Counts the real bytes from "WAVE" on, so a false chunk length does not change the RIFF size.
  Le32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

bool WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::vector<int> Tone(const Spec &spec, int frames, double hz, double amplitude) {
  std::vector<int> out;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < frames; i++) {
    // With 8 bits and amplitude 1 the values run from 128 - 127 = 1 to 128 + 127 = 255.
    const int v = Silence(spec) + static_cast<int>(std::lround(
                      amplitude * FullScale(spec) * std::sin(2 * pi * hz * i / spec.rate)));
    out.insert(out.end(), spec.channels, v);
  }
  return out;
}

std::vector<int> Impulse(const Spec &spec, int frames, int at, int value) {
  std::vector<int> out(static_cast<size_t>(frames) * spec.channels, Silence(spec));
  if (at >= 0 && at < frames) {
    for (int c = 0; c < spec.channels; c++) {
      out[static_cast<size_t>(at) * spec.channels + c] = value;
    }
  }
  return out;
}

std::vector<int> Ramp(const Spec &spec, int frames, int start, int step) {
  std::vector<int> out;
  for (int i = 0; i < frames; i++) {
    const int v = start + i * step;
    out.push_back(v);
    if (spec.channels == 2) {
      // Mirrors the left side within the sample range: 0 pairs with 255 in 8 bits, and 32767 with
      // -32768 in 16.
      out.push_back(spec.bits == 8 ? 255 - v : -v - 1);
    }
  }
  return out;
}

std::vector<int> Noise(const Spec &spec, int frames, uint32_t seed, double amplitude) {
  std::vector<int> out;
  // A zero state would stay zero through the shifts and xors below.
  uint32_t x = seed ? seed : 1;
  const int range = static_cast<int>(amplitude * FullScale(spec));
  for (size_t i = 0; i < static_cast<size_t>(frames) * spec.channels; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // For a range of 127 the remainder is 0..254, which the subtraction centres to -127..127.
    const int v = range ? static_cast<int>(x % (2 * range + 1)) - range : 0;
    out.push_back(Silence(spec) + v);
  }
  return out;
}

}  // namespace wavwriter
