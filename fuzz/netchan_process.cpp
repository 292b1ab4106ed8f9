// Arbitrary packets to a net channel of either side, in either protocol form: the
// header, sequencing and reassembly must read only inside each packet and write
// only inside the receiver's buffer, whatever the headers claim.
#include "fuzz/msg_fuzz.h"

static netchan_t chan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  msgfuzz::Init();
  if (size < 5 || size > 64 * 1024) {
    return 0;
  }
  const int flags = data[0];
  int challenge;
  memcpy(&challenge, data + 1, 4);
  netadr_t from;
  memset(&from, 0, sizeof(from));
  from.type = ADR_LOOPBACK;
  Netchan_Setup((flags & 1) ? NETSRC_SERVER : NETSRC_CLIENT, &chan, &from, 0x1234, challenge,
                (flags & 2) != 0);
  // The rest is packets, each a 16-bit length and its bytes.
  size_t at = 5;
  for (int n = 0; n < 64 && at + 2 <= size; n++) {
    size_t len = static_cast<size_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (len > size - at) {
      len = size - at;
    }
    // The receiver's buffer: the packet at least, sometimes less room than a message.
    const int maxsize = (flags & 4) ? static_cast<int>(len) : MAX_MSGLEN;
    const size_t room = len > static_cast<size_t>(maxsize) ? len : static_cast<size_t>(maxsize);
    byte *buf = static_cast<byte *>(malloc(room ? room : 1));
    memcpy(buf, data + at, len);
    at += len;
    msg_t msg;
    MSG_Init(&msg, buf, static_cast<int>(room));
    msg.cursize = static_cast<int>(len);
    if (Netchan_Process(&chan, &msg)) {
      if (msg.cursize < 0 || msg.cursize > msg.maxsize || msg.readcount > msg.cursize) {
        abort();
      }
      MSGFUZZ_GUARDED({
        MSG_Bitstream(&msg);
        for (int k = 0; k < 8; k++) (void)MSG_ReadLong(&msg);
      });
      errorRecoveryArmed = false;
    }
    free(buf);
  }
  if (chan.fragmentLength < 0 || chan.fragmentLength > MAX_MSGLEN) {
    abort();
  }
  return 0;
}
