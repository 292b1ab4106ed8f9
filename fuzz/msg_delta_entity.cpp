// A packet's entity list as a snapshot carries it: numbers and deltas until 1023,
// each against a base taken from the input's first bytes.
#include "fuzz/msg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msgfuzz::Init();
  if (size > MAX_MSGLEN) {
    return 0;
  }
  entityState_t base;
  memset(&base, 0, sizeof(base));
  const size_t baseBytes = size < sizeof(base) ? size : sizeof(base);
  memcpy(&base, data, baseBytes);
  byte *buf = msgfuzz::CopyInput(data + baseBytes, size - baseBytes);
  msg_t msg;
  msgfuzz::Received(&msg, buf, size - baseBytes);
  static entityState_t to;
  MSGFUZZ_GUARDED({
    for (int n = 0; n < MAX_GENTITIES && msg.readcount <= msg.cursize; n++) {
      const int number = MSG_ReadBits(&msg, MAX_GENTITYBITS);
      if (number == ENTITYNUM_NONE) {
        break;
      }
      MSG_ReadDeltaEntity(&msg, (n & 1) ? &to : &base, &to, number);
    }
  });
  free(buf);
  return 0;
}
