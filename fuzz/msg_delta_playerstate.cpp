// Player-state deltas read one after another, against nothing, a base from the input,
// or the state just read.
#include "fuzz/msg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msgfuzz::Init();
  if (size < 1 || size > MAX_MSGLEN) {
    return 0;
  }
  const int mode = data[0] % 3;
  data++;
  size--;
  playerState_t base;
  memset(&base, 0, sizeof(base));
  const size_t baseBytes = mode == 1 ? (size < sizeof(base) ? size : sizeof(base)) : 0;
  memcpy(&base, data, baseBytes);
  byte *buf = msgfuzz::CopyInput(data + baseBytes, size - baseBytes);
  msg_t msg;
  msgfuzz::Received(&msg, buf, size - baseBytes);
  static playerState_t to;
  memset(&to, 0, sizeof(to));
  MSGFUZZ_GUARDED({
    for (int n = 0; n < 64 && msg.readcount <= msg.cursize; n++) {
      const playerState_t *from = mode == 0 ? nullptr : mode == 1 ? &base : &to;
      MSG_ReadDeltaPlayerState(&msg, from, &to);
    }
  });
  free(buf);
  return 0;
}
