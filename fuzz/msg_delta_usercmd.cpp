// A client's command block: a key from the input, then commands each against the one
// before, as the server reads them.
#include "fuzz/msg_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msgfuzz::Init();
  if (size < 4 || size > MAX_MSGLEN) {
    return 0;
  }
  int key;
  memcpy(&key, data, 4);
  byte *buf = msgfuzz::CopyInput(data + 4, size - 4);
  msg_t msg;
  msgfuzz::Received(&msg, buf, size - 4);
  usercmd_t cmds[33];
  memset(cmds, 0, sizeof(cmds));
  MSGFUZZ_GUARDED({
    for (int n = 1; n < 33 && msg.readcount <= msg.cursize; n++) {
      MSG_ReadDeltaUsercmdKey(&msg, key, &cmds[n - 1], &cmds[n]);
      if (cmds[n].forwardmove == -128 || cmds[n].rightmove == -128 || cmds[n].upmove == -128) {
        abort();  // never produced by the reader
      }
    }
  });
  free(buf);
  return 0;
}
