// Gives arbitrary bytes as a sound file to the whole load, resampled at the four
// output rates by the base loader and by the high-quality one with each of its
// interpolations, and to a stream read to its end in odd-sized pieces.
#include <cstdlib>
#include <cstring>

#include "fuzz/snd_fuzz.h"
#include "sound/snd_dmahd.h"

namespace {

bool Init() {
  sndfuzz::Init("1");
  Cvar_Get("dmaHD_enable", "0", CVAR_ARCHIVE);  // S_LoadSound is the base loader
  static const memDeviceFormat_t format = {2, 16, 22050, 4096};
  return sndfuzz::Start(format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  if (!ready) {
    abort();
  }
  char path[512];
  fsfuzz::Path(path, sizeof(path), "base/yxdv4/sound/fuzz.wav");
  fsfuzz::WriteFile(path, data, size);

  const int64_t usedBefore = S_SoundPoolUsedBytes();
  for (int speed : {11025, 22050, 44100, 48000}) {
    dma.speed = speed;
    sfx_t sfx;
    memset(&sfx, 0, sizeof(sfx));
    Y_strncpyz(sfx.soundName, "sound/fuzz.wav", sizeof(sfx.soundName));
    if (S_LoadSound(&sfx)) {
      if (sfx.soundChannels != 1 && sfx.soundChannels != 2) {
        abort();
      }
      S_FreeSoundChunks(&sfx);
    } else if (sfx.soundData) {
      abort();  // a failed load keeps no chunks
    }
    if (S_SoundPoolUsedBytes() != usedBefore) {
      abort();
    }
  }
  // the high-quality loader: the file or its "_dmahd" variant (none here)
  const int64_t hdBefore = dmaHD_UsedMemory();
  for (int speed : {11025, 48000}) {
    dma.speed = speed;
    for (int mode = 0; mode < 4; mode++) {
      dmaHD_SetInterpolationMode(mode);
      sfx_t sfx;
      memset(&sfx, 0, sizeof(sfx));
      Y_strncpyz(sfx.soundName, "sound/fuzz.wav", sizeof(sfx.soundName));
      if (dmaHD_LoadSound(&sfx)) {
        if (!sfx.soundData || !sfx.dmaHDBlock || sfx.soundLength < 1 ||
            dmaHD_UsedMemory() != hdBefore + (int64_t)sfx.soundLength * 4) {
          abort();
        }
        dmaHD_FreeSound(&sfx);
      } else if (sfx.soundData) {
        abort();
      }
      if (dmaHD_UsedMemory() != hdBefore) {
        abort();
      }
    }
  }
  dma.speed = 22050;

  soundStream_t *stream = S_OpenSoundStream("sound/fuzz.wav");
  if (stream) {
    static const int pieces[] = {1, 7, 333, 4096};
    char buffer[4096];
    int total = 0;
    for (int i = 0;; i++) {
      const int got = S_ReadSoundStream(stream, pieces[i % 4], buffer);
      if (got < 0 || got > pieces[i % 4]) {
        abort();
      }
      if (got == 0) {
        break;
      }
      total += got;
    }
    if (total > stream->info.size) {
      abort();
    }
    S_CloseSoundStream(stream);
  }
  return 0;
}
