// Arbitrary text as the default character file, loaded at an interpolated skill (so
// the fall-back chain and interpolation both run), every characteristic read back.
#include <cstring>

#include "botlib/be_ai_char.h"
#include "fuzz/botlib_fuzz.h"

namespace {
int Clock() { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  botimport.Sys_Milliseconds = Clock;
  if (size > (1 << 16)) {
    return 0;
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/bots/default_c.c";
  s.fileData = data;
  s.fileSize = size;
  const float skill = size ? 1 + (data[0] % 9) * 0.5f : 2;
  const int h = BotLoadCharacter("bots/default_c.c", skill);
  if (h < 0 || h > MAX_CLIENTS_CHARACTERS) {
    abort();
  }
  if (h) {
    char buf[16];
    for (int i = -1; i <= MAX_CHARACTERISTICS; i++) {
      (void)BotCharacteristicFloat(h, i);
      (void)BotCharacteristicBoundedInt(h, i, -5, 5);
      memset(buf, 0, sizeof(buf));
      BotCharacteristicString(h, i, buf, sizeof(buf));
      if (buf[sizeof(buf) - 1]) {
        abort();
      }
    }
    BotFreeCharacter(h);
  }
  BotShutdownCharacters();
  botfuzz::EndInput();
  return 0;
}
