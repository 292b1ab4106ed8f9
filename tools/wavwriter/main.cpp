// wavwriter <folder>: writes the sample sounds below the folder (the base game
// folder): the default sound, a looping hum and a music intro and loop.
// wavwriter --seeds <folder>: writes small files, good and broken, as fuzz seeds.
#include <cstdio>
#include <filesystem>
#include <string>

#include "wavwriter.h"

using namespace wavwriter;

namespace {

bool Put(const std::filesystem::path &dir, const std::string &name, const Spec &spec,
         const std::vector<int> &samples) {
  const std::filesystem::path p = dir / name;
  std::filesystem::create_directories(p.parent_path());
  if (!WriteFile(p.string(), Wav(spec, samples))) {
    std::fprintf(stderr, "wavwriter: cannot write %s\n", p.string().c_str());
    return false;
  }
  return true;
}

bool SampleContent(const std::filesystem::path &dir) {
  Spec hit;  // a short falling blip, 22050 Hz mono
  std::vector<int> blip = Tone(hit, 2205, 880, 0.5);
  for (size_t i = 0; i < blip.size(); i++) {
    blip[i] = static_cast<int>(blip[i] * (1.0 - static_cast<double>(i) / blip.size()));
  }
  Spec hum;  // 105 Hz divides 22050 Hz: one second loops without a seam
  Spec music;
  music.channels = 2;
  return Put(dir, "sound/feedback/hit.wav", hit, blip) &&
         Put(dir, "sound/world/hum.wav", hum, Tone(hum, 22050, 105, 0.3)) &&
         Put(dir, "music/intro.wav", music, Tone(music, 44100, 441, 0.25)) &&
         Put(dir, "music/loop.wav", music, Tone(music, 88200, 210, 0.25));
}

bool Seeds(const std::filesystem::path &dir) {
  Spec mono;
  Spec stereo8;
  stereo8.channels = 2;
  stereo8.bits = 8;
  stereo8.rate = 11025;
  Spec extra;
  extra.rate = 44100;
  extra.fmtExtra = 2;
  extra.before = {{"LIST", "INFOabc", -1}, {"fact", "\x10\0\0\0", -1}};
  Spec broken;
  broken.dataLength = 100000;
  Spec huge;
  huge.before = {{"junk", "", 0x7fffffff}};
  return Put(dir, "mono16.wav", mono, Ramp(mono, 64, 0, 500)) &&
         Put(dir, "stereo8.wav", stereo8, Noise(stereo8, 50, 7, 0.5)) &&
         Put(dir, "extra_chunks.wav", extra, Impulse(extra, 40, 3, 20000)) &&
         Put(dir, "data_past_end.wav", broken, Tone(broken, 30, 1000, 0.5)) &&
         Put(dir, "huge_chunk.wav", huge, Tone(huge, 8, 1000, 0.5));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--seeds") {
    return Seeds(argv[2]) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: wavwriter <folder> | wavwriter --seeds <folder>\n");
    return 2;
  }
  return SampleContent(argv[1]) ? 0 : 1;
}
